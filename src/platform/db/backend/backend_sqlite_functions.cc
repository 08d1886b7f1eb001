// The dialect's application functions over SQLite (see backend_sqlite_functions.h).
//
// Each function is a plain SQLite callback.  The session facts some of them
// need (user, audit session id, character set) travel as the function's
// user data: one shared copy of the context per connection, each
// registration holding a reference, so the copy lives exactly as long as the
// last function that uses it.
#include "platform/db/backend/backend_sqlite_functions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/db/call/ascii.h"
#include "platform/db/call/numbers_dates.h"

namespace vdb {
namespace {

// Per-connection state shared by the functions.
struct FunctionState {
  SqlFunctionContext ctx;  // copy of the session facts
};

using StatePtr = std::shared_ptr<const FunctionState>;

const FunctionState& state_of(sqlite3_context* c) { return **static_cast<const StatePtr*>(sqlite3_user_data(c)); }

// Sets the error "VLM-nnnnn: detail" on the call.
void fail(sqlite3_context* c, int code, const char* detail) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "VLM-%05d: %s", code, detail);
  sqlite3_result_error(c, buf, -1);
}

// NULL in the dialect's sense: SQL NULL or a text of no bytes.
bool is_null(sqlite3_value* v) {
  int t = sqlite3_value_type(v);
  return t == SQLITE_NULL || (t == SQLITE_TEXT && sqlite3_value_bytes(v) == 0);
}

// The value as the dialect writes it in text (numbers by format_number).
std::string text_of(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT: return format_number(sqlite3_value_double(v));
    case SQLITE_NULL: return {};
    default: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return p == nullptr ? std::string() : std::string(static_cast<const char*>(p), static_cast<size_t>(n));
    }
  }
}

// The value as a number; false when it is a text that is no number.
bool number_of(sqlite3_value* v, ParsedNumber& out) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      out.integral = true;
      out.integer = sqlite3_value_int64(v);
      out.real = static_cast<double>(out.integer);
      return true;
    case SQLITE_FLOAT:
      out.integral = false;
      out.real = sqlite3_value_double(v);
      return true;
    default: return parse_number(text_of(v), out);
  }
}

void result_text(sqlite3_context* c, const std::string& s) {
  if (s.empty())
    sqlite3_result_null(c);  // the dialect's empty text is NULL
  else
    sqlite3_result_text(c, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

void result_number(sqlite3_context* c, const ParsedNumber& n) {
  if (n.integral)
    sqlite3_result_int64(c, n.integer);
  else
    sqlite3_result_double(c, n.real);
}

// Byte length of the character that starts rest (rest not empty).
size_t char_len(const FunctionState& st, std::string_view rest) {
  if (st.ctx.charset != CharsetKind::kMultibyte) return 1;
  size_t n = 1;
  if (st.ctx.char_length) {
    n = st.ctx.char_length(rest);
  } else {
    unsigned char b = static_cast<unsigned char>(rest[0]);
    if (b >= 0xC2 && b <= 0xDF)
      n = 2;
    else if (b >= 0xE0 && b <= 0xEF)
      n = 3;
    else if (b >= 0xF0 && b <= 0xF4)
      n = 4;
  }
  if (n < 1) n = 1;
  return n < rest.size() ? n : rest.size();
}

// Splits s into its characters.
std::vector<std::string_view> chars_of(const FunctionState& st, std::string_view s) {
  std::vector<std::string_view> out;
  while (!s.empty()) {
    size_t n = char_len(st, s);
    out.push_back(s.substr(0, n));
    s.remove_prefix(n);
  }
  return out;
}

// ---- nvl, decode ---------------------------------------------------------

void fn_nvl(sqlite3_context* c, int, sqlite3_value** v) { sqlite3_result_value(c, is_null(v[0]) ? v[1] : v[0]); }

// Equality as decode compares: NULL matches NULL; numbers compare by value,
// also against a text that reads as a number; texts compare by bytes.
bool decode_equal(sqlite3_value* a, sqlite3_value* b) {
  bool an = is_null(a), bn = is_null(b);
  if (an || bn) return an && bn;
  int ta = sqlite3_value_type(a), tb = sqlite3_value_type(b);
  bool anum = ta == SQLITE_INTEGER || ta == SQLITE_FLOAT;
  bool bnum = tb == SQLITE_INTEGER || tb == SQLITE_FLOAT;
  if (anum || bnum) {
    ParsedNumber x, y;
    if (!number_of(a, x) || !number_of(b, y)) return false;
    if (x.integral && y.integral) return x.integer == y.integer;
    return x.real == y.real;
  }
  return text_of(a) == text_of(b);
}

void fn_decode(sqlite3_context* c, int argc, sqlite3_value** v) {
  if (argc < 3) return fail(c, 909, "decode");
  int i = 1;
  for (; i + 1 < argc; i += 2) {
    if (decode_equal(v[0], v[i])) {
      sqlite3_result_value(c, v[i + 1]);
      return;
    }
  }
  if (i < argc)
    sqlite3_result_value(c, v[i]);  // the default
  else
    sqlite3_result_null(c);
}

// ---- dates ---------------------------------------------------------------

void fn_to_char(sqlite3_context* c, int argc, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  int type = sqlite3_value_type(v[0]);
  if (argc == 1) return result_text(c, text_of(v[0]));
  if (is_null(v[1])) return sqlite3_result_null(c);
  if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return fail(c, 1481, "to_char");
  std::string out;
  int rc = format_date_text(text_of(v[0]), text_of(v[1]), out);
  if (rc != 0) return fail(c, rc, "to_char");
  result_text(c, out);
}

void fn_to_number(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  ParsedNumber n;
  if (!number_of(v[0], n)) return fail(c, 1722, "to_number");
  result_number(c, n);
}

void fn_to_date(sqlite3_context* c, int argc, sqlite3_value** v) {
  if (is_null(v[0]) || (argc == 2 && is_null(v[1]))) return sqlite3_result_null(c);
  std::string out;
  int rc = to_date_text(text_of(v[0]), argc == 2 ? text_of(v[1]) : std::string(), out);
  if (rc != 0) return fail(c, rc, "to_date");
  result_text(c, out);
}

void fn_sysdate(sqlite3_context* c, int, sqlite3_value**) { result_text(c, sysdate_text()); }

// ---- texts ---------------------------------------------------------------

void fn_rpad(sqlite3_context* c, int argc, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || (argc == 3 && is_null(v[2]))) return sqlite3_result_null(c);
  ParsedNumber len;
  if (!number_of(v[1], len)) return fail(c, 1722, "rpad");
  double want = len.integral ? static_cast<double>(len.integer) : std::trunc(len.real);
  if (!(want >= 1)) return sqlite3_result_null(c);
  const FunctionState& st = state_of(c);
  std::string s = text_of(v[0]);
  std::string pad = argc == 3 ? text_of(v[2]) : std::string(" ");
  double limit = sqlite3_limit(sqlite3_context_db_handle(c), SQLITE_LIMIT_LENGTH, -1);
  if (want > limit) return sqlite3_result_error_toobig(c);
  size_t n = static_cast<size_t>(want);
  std::vector<std::string_view> chars = chars_of(st, s);
  std::string out;
  if (chars.size() >= n) {
    for (size_t k = 0; k < n; ++k) out += chars[k];
  } else {
    out = s;
    std::vector<std::string_view> pads = chars_of(st, pad);
    for (size_t k = 0; chars.size() + k < n; ++k) {
      out += pads[k % pads.size()];
      if (out.size() > limit) return sqlite3_result_error_toobig(c);
    }
  }
  result_text(c, out);
}

void fn_chr(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  ParsedNumber num;
  if (!number_of(v[0], num)) return fail(c, 1722, "chr");
  double x = num.integral ? static_cast<double>(num.integer) : std::trunc(num.real);
  if (!(x >= 0) || x >= 4294967296.0) return sqlite3_result_null(c);
  uint32_t code = static_cast<uint32_t>(x);
  std::string out;
  if (state_of(c).ctx.charset != CharsetKind::kMultibyte) {
    out.push_back(static_cast<char>(code & 0xFF));
  } else {
    // A multi-byte character is given by its bytes read as one number.
    bool started = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
      unsigned char b = static_cast<unsigned char>((code >> shift) & 0xFF);
      if (b != 0 || started || shift == 0) {
        out.push_back(static_cast<char>(b));
        started = true;
      }
    }
  }
  // A NUL byte is a character too: return it with its length.
  sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void fn_ascii(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  std::string s = text_of(v[0]);
  size_t n = char_len(state_of(c), s);
  int64_t code = 0;
  for (size_t k = 0; k < n; ++k) code = code * 256 + static_cast<unsigned char>(s[k]);
  sqlite3_result_int64(c, code);
}

// dmlq_get_textkey(pkey, n): key value n (from 1) of a queued composite
// key.  The keys are joined by ',', with '\' and ',' inside a key escaped
// by a '\' in front; NULL when the key has fewer values.
void fn_get_textkey(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(c);
  std::string s = text_of(v[0]);
  int64_t want = sqlite3_value_int64(v[1]);
  int64_t field = 1;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '\\' && i + 1 < s.size()) {
      ch = s[++i];
    } else if (ch == ',') {
      if (field++ == want) break;
      continue;
    }
    if (field == want) out += ch;
  }
  if (field < want || out.empty()) return sqlite3_result_null(c);
  sqlite3_result_text(c, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void fn_translate(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1]) || is_null(v[2])) return sqlite3_result_null(c);
  const FunctionState& st = state_of(c);
  std::string s = text_of(v[0]), from = text_of(v[1]), to = text_of(v[2]);
  std::vector<std::string_view> fc = chars_of(st, from), tc = chars_of(st, to);
  std::string out;
  for (std::string_view ch : chars_of(st, s)) {
    size_t k = 0;
    while (k < fc.size() && fc[k] != ch) ++k;
    if (k == fc.size())
      out += ch;
    else if (k < tc.size())
      out += tc[k];  // characters of `from` beyond `to` are removed
  }
  result_text(c, out);
}

// The standard four-character sound code: the first letter, then the
// digits of the following consonants (B F P V 1, C G J K Q S X Z 2, D T 3,
// L 4, M N 5, R 6); a repeated digit is written once unless a vowel (A E I
// O U Y) stands between; H and W separate nothing; other characters are
// skipped; zeros fill up to four.
void fn_soundex(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  static const char kCodes[] = "01230120022455012623010202";  // A..Z
  std::string s = text_of(v[0]);
  std::string out;
  char last = 0;
  for (char ch : s) {
    unsigned char u = static_cast<unsigned char>(ch);
    if (!ascii_alpha(u)) continue;
    char up = ascii_upper(ch);
    char code = kCodes[up - 'A'];
    if (out.empty()) {
      out.push_back(up);
      last = code;
      continue;
    }
    if (up == 'H' || up == 'W') continue;
    if (code == '0') {
      last = '0';
      continue;
    }
    if (code != last) out.push_back(code);
    last = code;
    if (out.size() == 4) break;
  }
  if (out.empty()) return sqlite3_result_null(c);
  out.resize(4, '0');
  result_text(c, out);
}

// Changes the case of s in place for the session's set.
void change_case(const FunctionState& st, std::string& s, bool to_upper) {
  size_t i = 0;
  while (i < s.size()) {
    size_t n = char_len(st, std::string_view(s).substr(i));
    if (n == 1) {
      unsigned char b = static_cast<unsigned char>(s[i]);
      bool latin1 = st.ctx.charset == CharsetKind::kLatin1;
      if (to_upper) {
        if ((b >= 'a' && b <= 'z') || (latin1 && b >= 0xE0 && b <= 0xFE && b != 0xF7)) s[i] = static_cast<char>(b - 32);
      } else {
        if ((b >= 'A' && b <= 'Z') || (latin1 && b >= 0xC0 && b <= 0xDE && b != 0xD7)) s[i] = static_cast<char>(b + 32);
      }
    }
    i += n;
  }
}

void fn_upper(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  std::string s = text_of(v[0]);
  change_case(state_of(c), s, true);
  result_text(c, s);
}

void fn_lower(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  std::string s = text_of(v[0]);
  change_case(state_of(c), s, false);
  result_text(c, s);
}

void fn_userenv(sqlite3_context* c, int, sqlite3_value** v) {
  if (!is_null(v[0]) && ascii_iequal(text_of(v[0]), "SESSIONID"))
    return sqlite3_result_int64(c, state_of(c).ctx.audit_session_id);
  fail(c, 2003, "userenv");
}

// vlm_user(): the session user, for the catalogue views that show each user
// what it may reach.
void fn_vlm_user(sqlite3_context* c, int, sqlite3_value**) {
  const std::string& u = state_of(c).ctx.user;
  sqlite3_result_text(c, u.data(), static_cast<int>(u.size()), SQLITE_TRANSIENT);
}

// One unit of a LIKE pattern.
struct LikeUnit {
  enum Kind { kAny, kOne, kChar } kind;  // '%', '_', or a character to match
  std::string_view ch;                   // kChar: its bytes
};

// LIKE with '%' and '_', comparing bytes (so case-sensitive), stepping by
// whole characters of the session set.
bool like_match(const FunctionState& st, const std::vector<LikeUnit>& pat, std::string_view text) {
  size_t p = 0, t = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pat.size()) {
      const LikeUnit& u = pat[p];
      if (u.kind == LikeUnit::kAny) {
        star_p = ++p;
        star_t = t;
        continue;
      }
      size_t n = char_len(st, text.substr(t));
      if (u.kind == LikeUnit::kOne || text.substr(t, n) == u.ch) {
        ++p;
        t += n;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    star_t += char_len(st, text.substr(star_t));
    t = star_t;
    p = star_p;
  }
  while (p < pat.size() && pat[p].kind == LikeUnit::kAny) ++p;
  return p == pat.size();
}

// LIKE in a single-byte set: every byte one character, compared as it is
// (case-sensitive); `esc` the escape byte, or -1.  A trailing escape
// matches nothing.
bool like_bytes(std::string_view pat, std::string_view text, int esc) {
  size_t p = 0, t = 0;
  size_t star_p = std::string_view::npos, star_t = 0;
  while (t < text.size()) {
    if (p < pat.size()) {
      const int u = static_cast<unsigned char>(pat[p]);
      if (u == esc) {
        if (p + 1 < pat.size() && pat[p + 1] == text[t]) {
          p += 2;
          ++t;
          continue;
        }
      } else if (u == '%') {
        star_p = ++p;
        star_t = t;
        continue;
      } else if (u == '_' || pat[p] == text[t]) {
        ++p;
        ++t;
        continue;
      }
    }
    if (star_p == std::string_view::npos) return false;
    t = ++star_t;
    p = star_p;
  }
  while (p < pat.size() && pat[p] == '%' && static_cast<unsigned char>(pat[p]) != esc) ++p;
  return p == pat.size();
}

void fn_like(sqlite3_context* c, int argc, sqlite3_value** v) {
  // like(pattern, text [, escape]) stands for "text LIKE pattern [ESCAPE e]".
  if (is_null(v[0]) || is_null(v[1]) || (argc == 3 && is_null(v[2]))) return sqlite3_result_null(c);
  const FunctionState& st = state_of(c);
  std::string esc;
  if (argc == 3) {
    esc = text_of(v[2]);
    if (chars_of(st, esc).size() != 1) return fail(c, 1425, "like");
  }
  if (st.ctx.charset != CharsetKind::kMultibyte) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v[0]));
    const int pn = sqlite3_value_bytes(v[0]);
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v[1]));
    const int tn = sqlite3_value_bytes(v[1]);
    const bool match =
        like_bytes(std::string_view(p, static_cast<size_t>(pn)), std::string_view(t, static_cast<size_t>(tn)),
                   esc.empty() ? -1 : static_cast<unsigned char>(esc[0]));
    return sqlite3_result_int(c, match ? 1 : 0);
  }
  std::string pattern = text_of(v[0]), text = text_of(v[1]);
  std::vector<LikeUnit> units;
  std::vector<std::string_view> pc = chars_of(st, pattern);
  for (size_t k = 0; k < pc.size(); ++k) {
    if (!esc.empty() && pc[k] == esc) {
      if (k + 1 == pc.size()) return sqlite3_result_int(c, 0);  // a trailing escape matches nothing
      units.push_back({LikeUnit::kChar, pc[++k]});
    } else if (pc[k] == "%") {
      units.push_back({LikeUnit::kAny, {}});
    } else if (pc[k] == "_") {
      units.push_back({LikeUnit::kOne, {}});
    } else {
      units.push_back({LikeUnit::kChar, pc[k]});
    }
  }
  sqlite3_result_int(c, like_match(st, units, text) ? 1 : 0);
}

// The bytes of a LIKE pattern without escape before its first '%' or '_':
// every text the pattern matches begins with them.
std::string_view like_prefix(sqlite3_value* pattern) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(pattern));
  if (p == nullptr) return {};
  std::string_view all(p, static_cast<size_t>(sqlite3_value_bytes(pattern)));
  return all.substr(0, std::min(all.find('%'), all.find('_')));
}

// vlm_like_low(pattern): the least text a match of the pattern can be,
// its fixed prefix.
void fn_like_low(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  std::string_view prefix = like_prefix(v[0]);
  sqlite3_result_text(c, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
}

// vlm_like_high(pattern): a value above every match of the pattern, the
// first text after all those beginning with its fixed prefix (its last
// byte below FF raised by one, the FF bytes after it dropped); without
// such a byte an empty BLOB, which sorts after every text.
void fn_like_high(sqlite3_context* c, int, sqlite3_value** v) {
  if (sqlite3_value_type(v[0]) == SQLITE_NULL) return sqlite3_result_null(c);
  std::string high(like_prefix(v[0]));
  while (!high.empty() && static_cast<unsigned char>(high.back()) == 0xFF) high.pop_back();
  if (high.empty()) return sqlite3_result_zeroblob(c, 0);
  high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);
  sqlite3_result_text(c, high.data(), static_cast<int>(high.size()), SQLITE_TRANSIENT);
}

// ---- numbers -------------------------------------------------------------

void fn_floor(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0])) return sqlite3_result_null(c);
  ParsedNumber n;
  if (!number_of(v[0], n)) return fail(c, 1722, "floor");
  if (n.integral) return sqlite3_result_int64(c, n.integer);
  double f = std::floor(n.real);
  if (f >= -9.2e18 && f <= 9.2e18)
    sqlite3_result_int64(c, static_cast<int64_t>(f));
  else
    sqlite3_result_double(c, f);
}

// mod(a, b) = a - b * trunc(a / b): the sign follows a; mod(a, 0) = a.
void fn_mod(sqlite3_context* c, int, sqlite3_value** v) {
  if (is_null(v[0]) || is_null(v[1])) return sqlite3_result_null(c);
  ParsedNumber a, b;
  if (!number_of(v[0], a) || !number_of(v[1], b)) return fail(c, 1722, "mod");
  if (a.integral && b.integral) {
    if (b.integer == 0) return sqlite3_result_int64(c, a.integer);
    if (b.integer == -1) return sqlite3_result_int64(c, 0);  // avoids INT64_MIN % -1
    return sqlite3_result_int64(c, a.integer % b.integer);
  }
  if (b.real == 0) return sqlite3_result_double(c, a.real);
  sqlite3_result_double(c, std::fmod(a.real, b.real));
}

void release_state(void* p) { delete static_cast<StatePtr*>(p); }

}  // namespace

int register_sql_functions(sqlite3* db, const SqlFunctionContext& ctx) {
  using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);
  static const struct {
    const char* name;    // SQL name
    int args;            // argument count, -1 for any
    Fn fn;               // implementation
    bool deterministic;  // same arguments, same result (within the session)
  } kFunctions[] = {
      {"nvl", 2, fn_nvl, true},
      {"decode", -1, fn_decode, true},
      {"to_char", 1, fn_to_char, true},
      {"to_char", 2, fn_to_char, true},
      {"to_number", 1, fn_to_number, true},
      {"to_date", 1, fn_to_date, true},
      {"to_date", 2, fn_to_date, true},
      {"rpad", 2, fn_rpad, true},
      {"rpad", 3, fn_rpad, true},
      {"chr", 1, fn_chr, true},
      {"ascii", 1, fn_ascii, true},
      {"translate", 3, fn_translate, true},
      {"soundex", 1, fn_soundex, true},
      {"upper", 1, fn_upper, true},
      {"lower", 1, fn_lower, true},
      {"userenv", 1, fn_userenv, false},
      {"sysdate", 0, fn_sysdate, false},
      {"floor", 1, fn_floor, true},
      {"mod", 2, fn_mod, true},
      {"like", 2, fn_like, true},
      {"like", 3, fn_like, true},
      {"dmlq_get_textkey", 2, fn_get_textkey, true},
      {"vlm_user", 0, fn_vlm_user, false},
      {"vlm_like_low", 1, fn_like_low, true},
      {"vlm_like_high", 1, fn_like_high, true},
  };
  // like() of our own wherever SQLite cannot read the session's
  // characters (see the file comment): every set but UTF-8.
  bool own_like = ctx.charset != CharsetKind::kMultibyte || ctx.char_length;
  auto state = std::make_shared<const FunctionState>(FunctionState{ctx});
  for (const auto& f : kFunctions) {
    if (!own_like && std::strcmp(f.name, "like") == 0) continue;
    int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
    // Each registration owns one reference; SQLite releases it (also when
    // the registration itself fails).
    auto* ref = new StatePtr(state);
    int rc = sqlite3_create_function_v2(db, f.name, f.args, flags, ref, f.fn, nullptr, nullptr, release_state);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

int sql_function_error(const char* text, std::string* detail) {
  if (text == nullptr || std::strncmp(text, "VLM-", 4) != 0) return 0;
  int code = 0;
  for (int k = 4; k < 9; ++k) {
    if (!ascii_digit(static_cast<unsigned char>(text[k]))) return 0;
    code = code * 10 + (text[k] - '0');
  }
  if (text[9] != ':') return 0;
  if (detail != nullptr) *detail = text[10] == ' ' ? text + 11 : text + 10;
  return code;
}

}  // namespace vdb
