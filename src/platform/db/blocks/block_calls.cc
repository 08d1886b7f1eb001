// Parser of call blocks (see block_calls.h): a small recursive-descent
// parser over the block's significant tokens.
#include "platform/db/blocks/block_calls.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>

#include "platform/db/blocks/block_templates.h"
#include "platform/db/call/errors.h"

namespace vdb {
namespace {

// Reads a call block; answers 0, 6550 or 2019 with a reason.
class CallParser {
 public:
  CallParser(const std::vector<Token>& toks, BlockPlan* plan) : t_(toks), plan_(plan) {}

  int parse(std::string* why) {
    int rc = parse_all();
    if (rc != 0 && why != nullptr) *why = why_;
    return rc;
  }

 private:
  // Indexes past the last token answer one static empty token, so lookahead such as at(p_ + 3)
  // near the end of the block stays in range.
  const Token& at(size_t k) const {
    static const Token kEnd;
    return k < t_.size() ? t_[k] : kEnd;
  }
  bool end() const { return p_ >= t_.size(); }
  // Every refusal of the block's form goes through here; only the database-link case in parse_call
  // answers another code.
  int fail(std::string why) {
    why_ = std::move(why);
    return kBlockUnsupported;
  }
  bool accept_op(std::string_view op) {
    if (!is_op(at(p_), op)) return false;
    ++p_;
    return true;
  }
  bool accept_kw(std::string_view kw) {
    if (!is_kw(at(p_), kw)) return false;
    ++p_;
    return true;
  }
  // Scans only the locals declared so far, by upper-case name, so a local is known only after its
  // declaration.
  bool is_local(const Token& t) const {
    if (t.kind != Token::kIdent) return false;
    for (const BlockLocal& l : plan_->locals)
      if (l.name == t.upper) return true;
    return false;
  }

  // Order is fixed: optional DECLARE section up to BEGIN, statements up to EXCEPTION or END, then
  // either an exception clause or "END;" as the very last tokens.
  int parse_all() {
    if (accept_kw("DECLARE")) {
      // Each successful parse_local consumes at least the name and ';', so this loop always
      // advances or returns a refusal.
      while (!is_kw(at(p_), "BEGIN")) {
        int rc = parse_local();
        if (rc != 0) return rc;
      }
    }
    if (!accept_kw("BEGIN")) return fail("a block opens with DECLARE or BEGIN");
    while (!end() && !is_kw(at(p_), "EXCEPTION") && !is_kw(at(p_), "END")) {
      int rc = parse_statement();
      if (rc != 0) return rc;
    }
    if (plan_->steps.empty()) return fail("a block without statements");
    if (is_kw(at(p_), "EXCEPTION")) {
      // The clause is matched on everything from EXCEPTION to the last token, END included, so no
      // separate END check follows on this path.
      std::vector<Token> rest(t_.begin() + static_cast<std::ptrdiff_t>(p_), t_.end());
      plan_->tail = match_exception_clause(rest);
      if (plan_->tail == ExceptionTail::kNone) return fail("an exception clause other than the standard ones");
      // The error-text clause assigns its stack to :err, so the plan records that bind as the one
      // receiving the error.
      if (plan_->tail == ExceptionTail::kErrorText) plan_->error_bind = "ERR";
      return 0;
    }
    if (!accept_kw("END") || !accept_op(";") || !end()) return fail("text after the block's END");
    return 0;
  }

  int parse_local() {
    const Token& name = at(p_);
    // A name already declared is refused here, through is_local, as a duplicate.
    if (name.kind != Token::kIdent || is_local(name)) return fail("a malformed declaration");
    ++p_;
    const Token& type = at(p_);
    static const char* const kTypes[] = {"NUMBER", "INTEGER", "VARCHAR2", "VARCHAR", "CHAR"};
    if (type.kind != Token::kIdent ||
        std::none_of(std::begin(kTypes), std::end(kTypes), [&](const char* k) { return type.upper == k; }))
      return fail("a declaration of an unsupported type");
    ++p_;
    BlockLocal local{name.upper, type.upper};
    // An optional size is folded into the type text, e.g. VARCHAR2 ( 30 ) becomes "VARCHAR2(30)".
    if (accept_op("(")) {
      if (at(p_).kind != Token::kNumber) return fail("a malformed declaration");
      local.type += "(" + std::string(at(p_).text) + ")";
      ++p_;
      if (!accept_op(")")) return fail("a malformed declaration");
    }
    if (!accept_op(";")) return fail("a malformed declaration");
    plan_->locals.push_back(std::move(local));
    return 0;
  }

  int parse_statement() {
    const Token& first = at(p_);
    BlockStep step;
    // The alternatives are tried in this order: a lone local before ';', a literal, TO_NUMBER of a
    // local, and only then a routine call. So ":x := n;" with n declared assigns n, while ":x :=
    // f;" with f undeclared becomes a call whose result goes to :x.
    if (first.kind == Token::kBind) {
      step.out_bind = first.upper;
      ++p_;
      if (!accept_op(":=")) return fail("a bind that is not assigned");
      // :bind := literal | local | TO_NUMBER(local), else a function call
      if (is_local(at(p_)) && is_op(at(p_ + 1), ";")) {
        step.kind = StepKind::kAssignBind;
        step.value.kind = ArgKind::kLocal;
        step.value.text = at(p_).upper;
        ++p_;
      } else if (read_literal(&step.value)) {
        step.kind = StepKind::kAssignBind;
      } else if (is_kw(at(p_), "TO_NUMBER") && is_op(at(p_ + 1), "(") && is_local(at(p_ + 2)) &&
                 is_op(at(p_ + 3), ")")) {
        step.kind = StepKind::kBindToNumber;
        step.value.kind = ArgKind::kLocal;
        step.value.text = at(p_ + 2).upper;
        p_ += 4;
      } else {
        return parse_call(std::move(step));
      }
      if (!accept_op(";")) return fail("a statement not ended by ';'");
      plan_->steps.push_back(std::move(step));
      return 0;
    }
    // A local is assigned only when it is already declared and followed by ":="; anything else
    // falls through to a call.
    if (is_local(first) && is_op(at(p_ + 1), ":=")) {
      step.kind = StepKind::kAssignLocal;
      step.local = first.upper;
      p_ += 2;
      int rc = read_value(&step.value);
      if (rc != 0) return rc;
      if (!accept_op(";")) return fail("a statement not ended by ';'");
      plan_->steps.push_back(std::move(step));
      return 0;
    }
    return parse_call(std::move(step));
  }

  // [:bind :=] name[.name[.name]] [(args)];
  int parse_call(BlockStep step) {
    step.kind = StepKind::kCall;
    // These words can never start a routine name, so a bare "NULL;" or a misplaced END is refused
    // rather than read as a call.
    static const char* const kReserved[] = {"BEGIN", "END", "DECLARE", "EXCEPTION", "NULL", "TRUE", "FALSE"};
    for (;;) {
      const Token& t = at(p_);
      if (!is_name(t) || (t.kind == Token::kIdent && std::any_of(std::begin(kReserved), std::end(kReserved),
                                                                 [&](const char* k) { return t.upper == k; })))
        return fail("a statement that is not a call");
      step.name.push_back(name_of(t));
      ++p_;
      // The count is checked after each part is pushed, so "a.b.c.d" fails on its fourth part.
      if (step.name.size() > 3) return fail("a routine name of more than three parts");
      if (!accept_op(".")) break;
    }
    // A '@' after the name answers kRemoteDb, the database-link code, instead of a refusal.
    if (is_op(at(p_), "@")) {
      why_ = "a call over a database link";
      return kRemoteDb;
    }
    if (accept_op("(")) {
      step.parenthesised = true;
      // At least one value is read before any ',' or ')', so an empty list "()" is refused as not
      // a value.
      do {
        BlockArg arg;
        // Named notation: an identifier followed by "=>" names the parameter, and the value
        // follows it.
        if (at(p_).kind == Token::kIdent && is_op(at(p_ + 1), "=>")) {
          arg.param = at(p_).upper;
          p_ += 2;
        }
        int rc = read_value(&arg);
        if (rc != 0) return rc;
        step.args.push_back(std::move(arg));
      } while (accept_op(","));
      if (!accept_op(")")) return fail("a malformed argument list");
    }
    if (!accept_op(";")) return fail("a statement not ended by ';'");
    plan_->steps.push_back(std::move(step));
    return 0;
  }

  // A literal: string, number (with a sign), NULL, TRUE, FALSE.
  bool read_literal(BlockArg* v) {
    const Token& t = at(p_);
    if (t.kind == Token::kString) {
      v->text = string_value(t);
      // An empty string literal is NULL in the dialect, so it is stored as kNull with the text
      // "NULL".
      v->kind = v->text.empty() ? ArgKind::kNull : ArgKind::kString;  // '' is NULL
      if (v->kind == ArgKind::kNull) v->text = "NULL";
      ++p_;
      return true;
    }
    if (t.kind == Token::kNumber) {
      v->kind = ArgKind::kNumber;
      v->text = std::string(t.text);
      ++p_;
      return true;
    }
    // A sign before a number is folded into it; '+' is dropped, e.g. "- 5" gives "-5" and "+ 5"
    // gives "5".
    if ((is_op(t, "-") || is_op(t, "+")) && at(p_ + 1).kind == Token::kNumber) {
      v->kind = ArgKind::kNumber;
      v->text = (is_op(t, "-") ? "-" : "") + std::string(at(p_ + 1).text);
      p_ += 2;
      return true;
    }
    if (is_kw(t, "NULL")) {
      v->kind = ArgKind::kNull;
      v->text = "NULL";
      ++p_;
      return true;
    }
    if (is_kw(t, "TRUE") || is_kw(t, "FALSE")) {
      v->kind = ArgKind::kBoolean;
      v->text = t.upper;
      ++p_;
      return true;
    }
    return false;
  }

  // A value: bind, literal, local or package constant.
  int read_value(BlockArg* v) {
    const Token& t = at(p_);
    if (t.kind == Token::kBind) {
      v->kind = ArgKind::kBind;
      v->text = t.upper;
      ++p_;
      return 0;
    }
    // Literals are tried before identifiers, so NULL, TRUE and FALSE never reach the local lookup.
    if (read_literal(v)) return 0;
    if (t.kind != Token::kIdent) return fail("an argument that is not a value");
    if (!is_op(at(p_ + 1), ".")) {
      if (!is_local(t)) return fail("identifier " + t.upper + " must be declared");
      v->kind = ArgKind::kLocal;
      v->text = t.upper;
      ++p_;
      return 0;
    }
    // A dotted identifier is a package constant of up to three parts, e.g. PKG.C gives "PKG.C";
    // the fourth part of "A.B.C.D" makes ++parts exceed 3 and fails.
    v->kind = ArgKind::kConstant;
    v->text = t.upper;
    ++p_;
    size_t parts = 1;
    while (accept_op(".")) {
      if (at(p_).kind != Token::kIdent || ++parts > 3) return fail("a malformed package constant");
      v->text += "." + at(p_).upper;
      ++p_;
    }
    return 0;
  }

  // A reference: the caller's token vector must outlive the parser, and the tokens returned by
  // at() point into it.
  const std::vector<Token>& t_;  // the block's significant tokens
  BlockPlan* plan_;              // the plan being filled
  size_t p_ = 0;                 // next token
  std::string why_;              // reason of a refusal
};

}  // namespace

// A fresh parser is used for each block, and the plan is filled in place, so after a refusal it
// may still hold the locals and steps read so far.
int parse_call_block(const std::vector<Token>& toks, BlockPlan* plan, std::string* why) {
  return CallParser(toks, plan).parse(why);
}

}  // namespace vdb
