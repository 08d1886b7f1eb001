// Errors of a parse with their place: the error-position record of the
// parse block, the pushing of a recorded error with its line and column, and
// the parse engine's error-report operation.
//
// Only the first error of a parse is recorded: its code stays in the
// block's record and is pushed once with the line and the column (counted in
// bytes) of the offending token's first character.  A syntax error the
// grammar finds is followed by what stands there and what the grammar could
// have taken instead (50949), so a user need not count columns.
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "query/bs_internal.h"
#include "query/drp.h"

namespace {

constexpr std::size_t kFoundMost = 40;  // bytes of a found token shown
// Characters that stand alone as a token (the lexer's operators and brackets).
constexpr char kOperatorChars[] = "},|&~-*>:#$?!^@;=[](){";

// What a user writes for the terminal of token code `code`, as a syntax
// error names it; several terminals share one text.
const char* drpeshown(int code) {
  switch (code) {
    case kDrpTokWord:
    case kDrpTokWcWord:
    case kDrpTokParam: return "a word";
    case kDrpTokSqeName: return "a stored query name";
    case kDrpTokOParen: return "(";
    case kDrpTokCParen: return ")";
    case kDrpTokOSquare: return "[";
    case kDrpTokCSquare: return "]";
    case kDrpTokOEscape: return "{";
    case kDrpTokCEscape: return "}";
    case kDrpTokPlSep: return ",";
    case kDrpTokStem:
    case kDrpTokFuzzy:
    case kDrpTokSoundex:
    case kDrpTokThemeNoExp: return "a modifier ($ ? ! ^)";
    case kDrpTokExecute: return "@";
    case kDrpTokSqe:
    case kDrpTokSyn:
    case kDrpTokNt:
    case kDrpTokBt:
    case kDrpTokPt:
    case kDrpTokTt:
    case kDrpTokRt:
    case kDrpTokBtp:
    case kDrpTokBtg:
    case kDrpTokNtp:
    case kDrpTokNtg: return "a call (SQE, SYN, NT ...)";
    case kDrpTokAny:
    case kDrpTokOr:
    case kDrpTokAnd:
    case kDrpTokNot:
    case kDrpTokMinus:
    case kDrpTokNear:
    case kDrpTokEquiv:
    case kDrpTokThresh:
    case kDrpTokWeight:
    case kDrpTokMaxDoc:
    case kDrpTokFirstDoc: return "an operator";
    default: return nullptr;
  }
}

// The token that starts at byte `offset` of the query, quoted as written
// (a word up to its end, an operator alone), or "the end of the query".
std::string drpefound(KernelHandle* kh, const char* text, std::int32_t offset) {
  const std::size_t len = text != nullptr ? std::strlen(text) : 0;
  std::size_t at = offset > 0 ? static_cast<std::size_t>(offset) : 0;
  while (at < len && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) ++at;
  if (at >= len) return "the end of the query";
  std::size_t end = at + 1;
  if (std::strchr(kOperatorChars, text[at]) == nullptr) {
    end = at;
    while (end < len && std::strchr(kOperatorChars, text[end]) == nullptr && text[end] != ' ' && text[end] != '\t' &&
           text[end] != '\n' && text[end] != '\r') {
      const std::size_t step = langiterr(kh->lang, text + end, len - end);
      if (end - at + step > kFoundMost) break;
      end += step > 0 ? step : 1;
    }
  }
  return "\"" + std::string(text + at, end - at) + "\"";
}

// What the grammar could take where the error stands: the texts of the
// acceptable terminals, each once, as "a, b or c"; empty when none.
std::string drpeexpected(bs::Report* report) {
  bs::Engine* e = report->engine;
  std::vector<const char*> texts;
  for (int t : bs::bsacceptable(e)) {
    const char* shown = drpeshown(t + 256);
    if (shown == nullptr) continue;
    bool seen = false;
    for (const char* s : texts) seen = seen || std::strcmp(s, shown) == 0;
    if (!seen) texts.push_back(shown);
  }
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += i + 1 == texts.size() ? " or " : ", ";
    out += texts[i];
  }
  return out;
}

}  // namespace

void drpeinit(DrpErrorPos* pos) {
  pos->code = 0;
  pos->offset = 0;
  pos->column = 1;
  pos->line = 1;
}

void drpesetcode(DrpErrorPos* pos, std::int32_t code) {
  if (pos->code == 0) pos->code = code;
}

void drpesetoffset(DrpErrorPos* pos, std::int32_t offset) { pos->offset = offset; }

void drpeposition(KernelHandle* kh, const DrpErrorPos* pos, const char* text) {
  std::uint32_t line = pos->line;
  std::uint32_t column = pos->column;
  for (std::int32_t i = 0; text != nullptr && i < pos->offset && text[i] != '\0'; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  druepush(kh, 0, pos->code, plat::kKindWarning, {plat::arg_u32p(&line), plat::arg_u32p(&column)});
}

void drperecord(DrpState* ps, std::int32_t code) {
  if (ps->error_flagged) return;
  drpesetcode(&ps->block->error, code);
  drpeposition(ps->kh, &ps->block->error, ps->text);
  ps->error_flagged = 1;
}

void drpeerror(void* state, int, int, bs::Token*, bs::Report* report) {
  auto* ps = static_cast<DrpState*>(state);
  if (druecount(ps->kh) == 0) {
    drpesetcode(&ps->block->error, kDrpSyntax);
    drpeposition(ps->kh, &ps->block->error, ps->text);
    ps->error_flagged = 1;
    // An empty query is said to be empty (11484): nothing stands there.
    bool blank = true;
    for (const char* c = ps->text; c != nullptr && *c != '\0' && blank; ++c)
      blank = *c == ' ' || *c == '\t' || *c == '\n' || *c == '\r';
    const std::string found = drpefound(ps->kh, ps->text, ps->block->error.offset);
    const std::string expected = blank ? std::string() : drpeexpected(report);
    if (!expected.empty())
      druepush(ps->kh, 0, kDrpSyntaxFound, plat::kKindWarning,
               {plat::arg_text(found.c_str()), plat::arg_text(expected.c_str())});
  }
  bs::bsrelease(report);
}
