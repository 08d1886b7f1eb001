// The translator's own tokenizer for the dialect's SQL.
//
// It splits a statement into tokens and keeps every byte (white space and
// comments too), so that the rewriter can copy what it does not change and
// the backend still sees hints and layout.  It knows quoted names, strings
// with doubled quotes, numbers, bind names (":name", ":1"), comments
// ("--" and "/* */", hints included) and the multi-character operators.
// It is deliberately separate from the kernel's SQL scanner: the database
// layer must stand on its own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vdb {

// One token of a statement.
struct Token {
  enum Kind { kSpace, kComment, kIdent, kQuoted, kString, kNumber, kBind, kOp, kEnd };
  Kind kind = kEnd;       // what the token is
  std::string_view text;  // its bytes in the statement
  std::string upper;      // kIdent: upper-cased; kQuoted: the name inside; kBind: name upper-cased
};

// Splits `sql` into tokens (the last one kEnd).  Answers 0, or a return
// code: 1756 unterminated string, 1740 unterminated quoted name, 1741 empty
// quoted name, 1742 unterminated comment, 911 a character that forms no
// token.  The tokens point into `sql`, which must outlive them.
int lex(std::string_view sql, std::vector<Token>* out);

// True for tokens that carry meaning (not white space or comments).
inline bool significant(const Token& t) { return t.kind != Token::kSpace && t.kind != Token::kComment; }

// Index of the first significant token at or after i (the kEnd token at worst).
size_t next_significant(const std::vector<Token>& toks, size_t i);

// True when token t is the identifier (keyword) `kw`, given in upper case.
inline bool is_kw(const Token& t, std::string_view kw) { return t.kind == Token::kIdent && t.upper == kw; }

// True when token t is one of the identifiers (keywords) `kws`, given in
// upper case.
inline bool is_kw_in(const Token& t, std::initializer_list<std::string_view> kws) {
  if (t.kind != Token::kIdent) return false;
  for (std::string_view kw : kws)
    if (t.upper == kw) return true;
  return false;
}

// True when token t is the operator `op`.
inline bool is_op(const Token& t, std::string_view op) { return t.kind == Token::kOp && t.text == op; }

// The name a name token stands for: upper-cased when unquoted, as written
// inside the quotes otherwise.  Empty for other tokens.
std::string name_of(const Token& t);

// True for a name token: an identifier or a quoted name.
inline bool is_name(const Token& t) { return t.kind == Token::kIdent || t.kind == Token::kQuoted; }

// The content of a string token, its doubled quotes undone.
std::string string_value(const Token& t);

// Lexes `text` into its significant tokens (white space, comments and kEnd
// dropped).  False when the text does not lex.  The tokens point into
// `text`, which must outlive them.
bool significant_tokens(std::string_view text, std::vector<Token>* out);

// The conditions AND-ed at the top of a WHERE clause in significant
// tokens [b, e) (token k is at(k)): each as [first, last] into *out, the
// AND of a BETWEEN kept within its condition.  The clause ends at e or at
// the first identifier at its top for which stop(token) holds (*end its
// index, else e).  False when unsure(token, depth) holds for a token
// (depth 0 at the top), an identifier at the top is OR, a statement ends
// (';'), a condition is empty or the parentheses do not pair (CASE ...
// END counted as a pair).
template <class At, class Unsure, class Stop>
bool and_conditions(At at, std::size_t b, std::size_t e, Unsure unsure, Stop stop, std::size_t* end,
                    std::vector<std::pair<std::size_t, std::size_t>>* out) {
  out->clear();
  int depth = 0;
  bool between = false;
  std::size_t first = b;
  std::size_t i = b;
  for (; i < e; ++i) {
    const Token& t = at(i);
    if (is_op(t, ";") || unsure(t, depth)) return false;
    if (is_op(t, "(") || is_kw(t, "CASE")) {
      ++depth;
    } else if (is_op(t, ")") || is_kw(t, "END")) {
      if (--depth < 0) return false;
    } else if (depth == 0 && t.kind == Token::kIdent) {
      if (stop(t)) break;
      if (t.upper == "OR") return false;
      if (t.upper == "BETWEEN") {
        between = true;
      } else if (t.upper == "AND" && between) {
        between = false;
      } else if (t.upper == "AND") {
        if (i == first) return false;
        out->emplace_back(first, i - 1);
        first = i + 1;
      }
    }
  }
  if (depth != 0 || first >= i) return false;
  out->emplace_back(first, i - 1);
  *end = i;
  return true;
}

}  // namespace vdb
