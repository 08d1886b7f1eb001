// Tokenizer of the dialect (see translate_lex.h).
#include "platform/db/translator/translate_lex.h"

#include <cctype>

#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"

namespace vdb {
namespace {

// Bytes at or above 0x80 count as letters, so a name in a multibyte encoding such as UTF-8 lexes
// as one identifier rather than failing as a bad character.
bool ident_start(unsigned char c) { return std::isalpha(c) || c >= 0x80; }
bool ident_char(unsigned char c) { return std::isalnum(c) || c == '_' || c == '$' || c == '#' || c >= 0x80; }

}  // namespace

int lex(std::string_view sql, std::vector<Token>* out) {
  out->clear();
  size_t i = 0;
  const size_t n = sql.size();
  // Each token's text is a view into sql, so the caller's buffer must outlive the vector; upper is
  // filled only for identifiers, quoted names and binds.
  auto push = [&](Token::Kind k, size_t start, size_t end, std::string upper = {}) {
    Token t;
    t.kind = k;
    t.text = sql.substr(start, end - start);
    t.upper = std::move(upper);
    out->push_back(std::move(t));
  };
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(sql[i]);
    size_t start = i;
    if (std::isspace(c)) {
      while (i < n && std::isspace(static_cast<unsigned char>(sql[i]))) ++i;
      push(Token::kSpace, start, i);
    } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
      while (i < n && sql[i] != '\n') ++i;
      // A "--" comment ends before the newline, which then lexes as white space; at the end of the
      // text it simply stops.
      push(Token::kComment, start, i);
    } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return kBadComment;
      i = end + 2;
      push(Token::kComment, start, i);
    } else if (c == '\'') {
      ++i;
      for (;;) {
        if (i >= n) return kUnterminatedString;
        // A doubled quote inside a string is an escaped quote, so 'it''s' stays one token of seven
        // bytes.
        if (sql[i] == '\'') {
          if (i + 1 < n && sql[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(Token::kString, start, i);
    } else if (c == '"') {
      size_t end = sql.find('"', i + 1);
      if (end == std::string_view::npos) return kUnterminatedName;
      // An empty quoted name is refused here rather than lexed as a name with no bytes.
      if (end == i + 1) return kEmptyName;
      i = end + 1;
      push(Token::kQuoted, start, i, std::string(sql.substr(start + 1, end - start - 1)));
    } else if (ident_start(c)) {
      while (i < n && ident_char(static_cast<unsigned char>(sql[i]))) ++i;
      push(Token::kIdent, start, i, ascii_upper(sql.substr(start, i - start)));
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(sql[i + 1])))) {
      while (i < n && (std::isdigit(static_cast<unsigned char>(sql[i])) || sql[i] == '.')) ++i;
      // "1e5" and "2E-3" take their exponent, but for "1e" or "1e+" the scan stops before the e,
      // which then starts an identifier.
      if (i < n && (sql[i] == 'e' || sql[i] == 'E')) {
        size_t j = i + 1;
        if (j < n && (sql[j] == '+' || sql[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(sql[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(sql[i]))) ++i;
        }
      }
      push(Token::kNumber, start, i);
    } else if (c == ':' && i + 1 < n && (ident_char(static_cast<unsigned char>(sql[i + 1])))) {
      // The colon is skipped so upper holds the bind's name alone; ":=" never gets here, since '='
      // is no identifier character, and lexes as an operator.
      ++i;
      while (i < n && ident_char(static_cast<unsigned char>(sql[i]))) ++i;
      push(Token::kBind, start, i, ascii_upper(sql.substr(start + 1, i - start - 1)));
    } else {
      // Two-character operators are tried first, so "<=" is one token rather than "<" followed by
      // "=".
      static const char* const kTwo[] = {"||", "<=", ">=", "<>", "!=", "^=", ":=", "=>", ".."};
      bool two = false;
      if (i + 1 < n)
        for (const char* op : kTwo)
          if (sql[i] == op[0] && sql[i + 1] == op[1]) two = true;
      if (two) {
        i += 2;
      } else {
        static const std::string_view kOne = "(),.;=<>+-*/%@|!&[]{}?^~";
        if (kOne.find(static_cast<char>(c)) == std::string_view::npos) return kBadCharacter;
        ++i;
      }
      push(Token::kOp, start, i);
    }
  }
  // The closing kEnd token sits at offset n with empty text, so next_significant always has an
  // index to fall back on.
  push(Token::kEnd, n, n);
  return 0;
}

size_t next_significant(const std::vector<Token>& toks, size_t i) {
  while (i < toks.size() && !significant(toks[i])) ++i;
  return i < toks.size() ? i : toks.size() - 1;
}

std::string name_of(const Token& t) {
  if (t.kind == Token::kIdent || t.kind == Token::kQuoted) return t.upper;
  return {};
}

std::string string_value(const Token& t) {
  std::string out;
  // The enclosing quotes are stripped, then each doubled quote yields one quote: 'it''s' gives
  // it's.
  std::string_view s = t.text.substr(1, t.text.size() - 2);
  for (size_t i = 0; i < s.size(); ++i) {
    out.push_back(s[i]);
    if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') ++i;
  }
  return out;
}

bool significant_tokens(std::string_view text, std::vector<Token>* out) {
  std::vector<Token> all;
  // Any lex error makes the caller's rewrite give up; the error code itself is dropped.
  if (lex(text, &all) != 0) return false;
  out->clear();
  // Moving a token keeps its text view, which points into text rather than into all, so the views
  // stay valid after all is destroyed.
  for (Token& t : all)
    if (significant(t) && t.kind != Token::kEnd) out->push_back(std::move(t));
  return true;
}

}  // namespace vdb
