// Recogniser of procedural blocks (see blocks.h).
//
// Both families are matched on the layer's tokens (translate_lex.h), white
// space and comments dropped: the kernel's own procedural code first
// (block_templates.h), then call blocks (block_calls.h).
#include "platform/db/blocks/blocks.h"

#include <algorithm>
#include <cstddef>

#include "platform/db/blocks/block_calls.h"
#include "platform/db/blocks/block_templates.h"
#include "platform/db/call/errors.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {

std::string BlockStep::routine_name() const {
  std::string out;
  for (const std::string& part : name) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// The loop test i + 1 < name.size() keeps the index from wrapping when name is empty. For example
// {"S","P","R"} gives "S.P", and a one-part name gives "".
std::string BlockStep::package() const {
  std::string out;
  for (size_t i = 0; i + 1 < name.size(); ++i) {
    if (!out.empty()) out += '.';
    out += name[i];
  }
  return out;
}

// An empty name gives "" rather than calling back() on an empty vector.
std::string BlockStep::routine() const { return name.empty() ? std::string() : name.back(); }

std::string QualifiedName::joined() const {
  std::string out;
  for (const std::string& part : parts) {
    if (!out.empty()) out += '.';
    out += part;
  }
  return out;
}

// Linear search that returns the first hole with that number.
const BlockHole* BlockPlan::hole(int n) const {
  for (const BlockHole& h : holes)
    if (h.number == n) return &h;
  return nullptr;
}

int parse_block(std::string_view text, BlockPlan* plan, std::string* detail) {
  *plan = BlockPlan{};
  std::vector<Token> toks;
  if (!significant_tokens(text, &toks)) {
    if (detail != nullptr) *detail = "text that does not form tokens";
    return kBlockUnsupported;
  }
  // Every bind outside strings, first use first.
  auto collect_binds = [&] {
    for (const Token& t : toks)
      if (t.kind == Token::kBind && std::find(plan->binds.begin(), plan->binds.end(), t.upper) == plan->binds.end())
        plan->binds.push_back(t.upper);
  };
  // Templates are tried before the '@' scan, so the link-resolving templates answer their code
  // (2019) with the template's name in detail, the plan filled and binds collected.
  if (int answer = 0; match_template(toks, plan, &answer)) {
    collect_binds();
    if (answer != 0 && detail != nullptr)
      *detail = std::string("no database links: ") + block_template_name(plan->templ);
    return answer;
  }
  // Outside the templates, any '@' token means a database link, and the block is refused before
  // call-block parsing.
  for (const Token& t : toks) {
    if (is_op(t, "@")) {
      if (detail != nullptr) *detail = "no database links";
      return kRemoteDb;
    }
  }
  std::string why;
  int rc = parse_call_block(toks, plan, &why);
  // On failure the plan is replaced by an empty one, so callers never see a half-built list of
  // steps.
  if (rc != 0) {
    BlockPlan empty;
    *plan = std::move(empty);
    if (detail != nullptr) *detail = why;
    return rc;
  }
  // Binds are collected only from a recognised block; each name appears once, in order of first
  // use.
  collect_binds();
  return 0;
}

std::string normalise_block(std::string_view text) {
  std::vector<Token> all;
  std::string out;
  bool gap = false;
  // This fallback is used when lexing fails. gap is set only once output exists, and a blank is
  // written only before a following character, so leading and trailing space vanish: "  a \n b "
  // becomes "a b".
  if (lex(text, &all) != 0) {
    // Not lexable: collapse white space only.
    for (char ch : text) {
      bool space = ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
      if (space) {
        gap = !out.empty();
        continue;
      }
      if (gap) out += ' ';
      gap = false;
      out += ch;
    }
    return out;
  }
  for (const Token& t : all) {
    // Nothing after the end token is emitted.
    if (t.kind == Token::kEnd) break;
    if (!significant(t)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    // Only identifier and bind tokens are lower-cased, and only ASCII A to Z; every other token is
    // copied as written.
    if (t.kind == Token::kIdent || t.kind == Token::kBind) {
      for (char ch : t.text) out += (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch + 32) : ch;
    } else {
      out += t.text;
    }
  }
  return out;
}

const char* block_template_name(BlockTemplate t) {
  switch (t) {
    case BlockTemplate::kNone: return "call block";
    case BlockTemplate::kInstallCallback: return "install callback";
    case BlockTemplate::kCallbackInsert: return "callback insert";
    case BlockTemplate::kDropStoredQuery: return "drop stored query";
    case BlockTemplate::kClearStoredQuery: return "clear stored query";
    case BlockTemplate::kPurgeStoredQueries: return "purge stored queries";
    case BlockTemplate::kReserveDocIds: return "reserve document ids";
    case BlockTemplate::kReleaseResultTables: return "release result tables";
    case BlockTemplate::kResolveLinkUser: return "resolve link user";
    case BlockTemplate::kResolveRemotePolicy: return "resolve remote policy";
    case BlockTemplate::kUserCompletion: return "user completion procedure";
    case BlockTemplate::kUserError: return "user error procedure";
  }
  // Reached only for a value outside the enumerators, since the switch returns for each one.
  return "block";
}

}  // namespace vdb
