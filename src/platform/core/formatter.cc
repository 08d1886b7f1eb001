// The "lsf" message formatter: fills numbered and plain placeholders with
// typed arguments into a bounded buffer.
//
// The template is read once, left to right.  Literal text is copied; each
// placeholder is parsed into a Spec (argument, flags, width, precision,
// conversion) and rendered.  Numbers are rendered by snprintf with a format
// string this file builds itself from the parsed spec and the argument's
// real type, so no caller-supplied text ever reaches a printf format and a
// wrong argument type can never read the wrong variadic slot.
#include "platform/core/formatter.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/core/number.h"

namespace plat {
namespace {

// Width and precision are bounded so a template cannot ask for gigabytes.
constexpr int kMaxWidth = 65535;

// One parsed placeholder.
struct Spec {
  int arg;        // argument index (0-based)
  bool minus;     // '-': left-justify
  bool zero;      // '0': pad numbers with zeros
  bool plus;      // '+': sign always
  bool space;     // ' ': blank for a missing sign
  bool alt;       // '#': alternate form
  int width;      // minimum width, -1 none
  int precision;  // precision, -1 none
  char conv;      // conversion character
};

// Output into the caller's buffer, remembering whether it overflowed.
struct Out {
  char* buf;         // destination
  std::size_t size;  // its size, NUL included
  std::size_t len;   // bytes written so far
  bool full;         // something did not fit

  void put(const char* s, std::size_t n) {
    if (full) return;
    if (n >= size - len) {  // the NUL must fit after the text
      full = true;
      return;
    }
    std::memcpy(buf + len, s, n);
    len += n;
  }
  void pad(char c, std::size_t n) {
    if (full) return;
    if (n >= size - len) {
      full = true;
      return;
    }
    std::memset(buf + len, c, n);
    len += n;
  }
};

// What an argument holds once read through its address.
enum class Kind { kSigned, kUnsigned, kDouble, kText, kAddress, kNull };

struct Value {
  Kind kind;             // which field holds the value
  long long s;           // signed integers
  unsigned long long u;  // unsigned integers
  double d;              // floating point
  const char* text;      // text (not NUL-terminated when len given)
  std::size_t len;       // text length
  const void* addr;      // address for code 23
};

// Reads argument `a` (false for an unknown code).
bool read_value(const Arg& a, Value* v) {
  *v = Value{Kind::kNull, 0, 0, 0.0, nullptr, 0, nullptr};
  if (a.code == kArgInt) {
    v->kind = Kind::kSigned;
    v->s = a.value;
    return true;
  }
  if (a.code == kArgAddr) {
    v->kind = Kind::kAddress;
    v->addr = a.ptr;
    return true;
  }
  switch (a.code) {
    case kArgU16Ptr:
    case kArgS16Ptr:
    case kArgS32PtrId:
    case kArgS32Ptr:
    case kArgU32Ptr13:
    case kArgU32Ptr:
    case kArgDblPtr:
    case kArgText:
    case kArgTextLen:
    case kArgNumPtr:
    case kArgNumPtr36: break;
    default: return false;
  }
  if (a.ptr == nullptr) return true;  // rendered as "(null)"
  switch (a.code) {
    case kArgU16Ptr:
      v->kind = Kind::kUnsigned;
      v->u = *static_cast<const std::uint16_t*>(a.ptr);
      break;
    case kArgS16Ptr:
      v->kind = Kind::kSigned;
      v->s = *static_cast<const std::int16_t*>(a.ptr);
      break;
    case kArgS32PtrId:
    case kArgS32Ptr:
      v->kind = Kind::kSigned;
      v->s = *static_cast<const std::int32_t*>(a.ptr);
      break;
    case kArgU32Ptr13:
    case kArgU32Ptr:
      v->kind = Kind::kUnsigned;
      v->u = *static_cast<const std::uint32_t*>(a.ptr);
      break;
    case kArgDblPtr:
      v->kind = Kind::kDouble;
      v->d = *static_cast<const double*>(a.ptr);
      break;
    case kArgNumPtr:
    case kArgNumPtr36: {
      double d = platnumtodbl(static_cast<const Number*>(a.ptr));
      if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e18) {
        v->kind = Kind::kSigned;
        v->s = static_cast<long long>(d);
      } else {
        v->kind = Kind::kDouble;
        v->d = d;
      }
      break;
    }
    case kArgText:
      v->kind = Kind::kText;
      v->text = static_cast<const char*>(a.ptr);
      v->len = std::strlen(v->text);
      break;
    case kArgTextLen: {
      v->kind = Kind::kText;
      v->text = static_cast<const char*>(a.ptr);
      std::int32_t n = a.len ? *a.len : static_cast<std::int32_t>(std::strlen(v->text));
      v->len = n > 0 ? static_cast<std::size_t>(n) : 0;
      break;
    }
    default: break;
  }
  return true;
}

// Integer value of an argument for '*' widths and %c; false when none.
bool int_of(const Value& v, long long* out) {
  switch (v.kind) {
    case Kind::kSigned: *out = v.s; return true;
    case Kind::kUnsigned: *out = static_cast<long long>(v.u); return true;
    case Kind::kDouble:
      if (!std::isfinite(v.d)) return false;
      *out = static_cast<long long>(v.d);
      return true;
    default: return false;
  }
}

// The printf flags, width and precision of a placeholder, as text.  '#' is passed
// on only for the conversions where printf defines it.
std::string flags_of(const Spec& s, bool with_precision, char conv) {
  std::string f = "%";
  if (s.minus) f += '-';
  if (s.zero && !s.minus) f += '0';
  if (s.plus) f += '+';
  if (s.space) f += ' ';
  if (s.alt && std::strchr("xXoeEfFgG", conv) != nullptr) f += '#';
  if (s.width >= 0) f += std::to_string(s.width);
  if (with_precision && s.precision >= 0) f += '.' + std::to_string(s.precision);
  return f;
}

// snprintf into a std::string with a format built here.
template <class T>
std::string render(const std::string& fmt, T value) {
  int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
  if (n < 0) return std::string();
  std::string s(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(s.data(), s.size(), fmt.c_str(), value);
  s.resize(static_cast<std::size_t>(n));
  return s;
}

// Pads `text` to the placeholder's width with blanks (text never takes '0').
void put_padded(Out& out, const Spec& s, const char* text, std::size_t n) {
  std::size_t w = s.width > 0 ? static_cast<std::size_t>(s.width) : 0;
  std::size_t padn = w > n ? w - n : 0;
  if (!s.minus) out.pad(' ', padn);
  out.put(text, n);
  if (s.minus) out.pad(' ', padn);
}

// Renders a number under an integer conversion (d i u x X o).
int put_integer(Out& out, const Spec& s, const Value& v, char conv) {
  std::string fmt = flags_of(s, true, conv);
  std::string text;
  if (conv == 'd' || conv == 'i') {
    long long x;
    if (v.kind == Kind::kUnsigned) {
      fmt += "llu";
      text = render(fmt, v.u);
      out.put(text.data(), text.size());
      return 0;
    }
    if (!int_of(v, &x)) return kFmtBadArgument;
    fmt += "lld";
    text = render(fmt, x);
  } else {
    unsigned long long x;
    if (v.kind == Kind::kUnsigned) {
      x = v.u;
    } else {
      long long y;
      if (!int_of(v, &y)) return kFmtBadArgument;
      // 32-bit values keep their 32-bit unsigned form ("%u" of -1 is 4294967295).
      x = (y >= INT32_MIN && y <= INT32_MAX) ? static_cast<std::uint32_t>(y) : static_cast<unsigned long long>(y);
    }
    fmt += "ll";
    fmt += conv;
    text = render(fmt, x);
  }
  out.put(text.data(), text.size());
  return 0;
}

// Renders a floating-point conversion (e E f F g G).
int put_double(Out& out, const Spec& s, const Value& v, char conv) {
  double d;
  if (v.kind == Kind::kDouble)
    d = v.d;
  else if (v.kind == Kind::kSigned)
    d = static_cast<double>(v.s);
  else if (v.kind == Kind::kUnsigned)
    d = static_cast<double>(v.u);
  else
    return kFmtBadArgument;
  std::string fmt = flags_of(s, true, conv);
  fmt += conv;
  std::string text = render(fmt, d);
  out.put(text.data(), text.size());
  return 0;
}

// Renders an address ("0x..." as the run-time shows it).
void put_address(Out& out, const Spec& s, const void* p) {
  std::string text = render("%p", p);
  put_padded(out, s, text.data(), text.size());
}

// Renders one placeholder.
int put_spec(Out& out, const Spec& s, const Value& v) {
  static const char kNull[] = "(null)";
  if (v.kind == Kind::kNull) {
    put_padded(out, s, kNull, sizeof kNull - 1);
    return 0;
  }
  switch (s.conv) {
    case 's':
      switch (v.kind) {
        case Kind::kText: {
          std::size_t n = v.len;
          if (s.precision >= 0 && static_cast<std::size_t>(s.precision) < n) n = s.precision;
          // Stop at a NUL inside a counted text.
          const void* nul = std::memchr(v.text, '\0', n);
          if (nul) n = static_cast<std::size_t>(static_cast<const char*>(nul) - v.text);
          put_padded(out, s, v.text, n);
          return 0;
        }
        case Kind::kSigned:
        case Kind::kUnsigned: return put_integer(out, s, v, 'd');
        case Kind::kDouble:
          if (s.precision >= 0) return put_double(out, s, v, 'f');
          return put_double(out, s, v, 'g');
        case Kind::kAddress: put_address(out, s, v.addr); return 0;
        default: return kFmtBadArgument;
      }
    case 'd':
    case 'i':
    case 'u':
    case 'x':
    case 'X':
    case 'o':
      if (v.kind == Kind::kText || v.kind == Kind::kAddress) return kFmtBadArgument;
      return put_integer(out, s, v, s.conv);
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G': return put_double(out, s, v, s.conv);
    case 'c': {
      char c;
      long long x;
      if (v.kind == Kind::kText) {
        if (v.len == 0) return kFmtBadArgument;
        c = v.text[0];
      } else if (int_of(v, &x)) {
        c = static_cast<char>(x);
      } else {
        return kFmtBadArgument;
      }
      put_padded(out, s, &c, 1);
      return 0;
    }
    case 'p':
      if (v.kind == Kind::kAddress)
        put_address(out, s, v.addr);
      else if (v.kind == Kind::kText)
        put_address(out, s, v.text);
      else
        return kFmtBadArgument;
      return 0;
    default: return kFmtBadTemplate;
  }
}

// Reads a decimal number at *p (bounded); -1 when too large.
int read_decimal(const char** p) {
  long n = 0;
  while (**p >= '0' && **p <= '9') {
    n = n * 10 + (**p - '0');
    if (n > kMaxWidth) return -1;
    ++*p;
  }
  return static_cast<int>(n);
}

}  // namespace

int format(char* buf, std::size_t size, const char* tmpl, ArgList args) {
  if (buf == nullptr || size == 0) return kFmtNoRoom;
  buf[0] = '\0';
  if (tmpl == nullptr) return kFmtBadTemplate;
  Out out{buf, size, 0, false};
  std::size_t next_plain = 0;  // index of the next plain argument
  int rc = 0;

  // Takes the next plain argument as an integer (for '*').
  auto star = [&](int* into) -> int {
    if (next_plain >= args.size()) return kFmtNoArgument;
    Value v;
    long long x;
    if (!read_value(args[next_plain++], &v) || !int_of(v, &x)) return kFmtBadArgument;
    if (x > kMaxWidth) return kFmtBadTemplate;
    *into = static_cast<int>(x);
    return 0;
  };

  const char* p = tmpl;
  while (*p && rc == 0 && !out.full) {
    const char* lit = std::strchr(p, '%');
    if (lit == nullptr) {
      out.put(p, std::strlen(p));
      break;
    }
    out.put(p, static_cast<std::size_t>(lit - p));
    p = lit + 1;
    if (*p == '%') {
      out.put("%", 1);
      ++p;
      continue;
    }
    Spec s{-1, false, false, false, false, false, -1, -1, 0};
    bool numbered = false;
    if (*p == '(') {
      ++p;
      int n = read_decimal(&p);
      if (n < 1 || *p != ')') {
        rc = kFmtBadTemplate;
        break;
      }
      ++p;
      s.arg = n - 1;
      numbered = true;
    }
    for (;; ++p) {
      if (*p == '-')
        s.minus = true;
      else if (*p == '0')
        s.zero = true;
      else if (*p == '+')
        s.plus = true;
      else if (*p == ' ')
        s.space = true;
      else if (*p == '#')
        s.alt = true;
      else
        break;
    }
    if (*p == '*') {
      ++p;
      rc = star(&s.width);
      if (s.width < 0) {
        s.minus = true;
        s.width = -s.width;
      }
    } else if (*p >= '0' && *p <= '9') {
      s.width = read_decimal(&p);
      if (s.width < 0) rc = kFmtBadTemplate;
    }
    if (rc == 0 && *p == '.') {
      ++p;
      if (*p == '*') {
        ++p;
        rc = star(&s.precision);
        if (s.precision < 0) s.precision = -1;
      } else {
        s.precision = read_decimal(&p);
        if (s.precision < 0) rc = kFmtBadTemplate;
      }
    }
    if (rc != 0) break;
    while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'q' || *p == 'j' || *p == 'z' || *p == 't')
      ++p;  // length modifiers: the argument's code already says its width
    if (*p == '\0') {
      rc = kFmtBadTemplate;
      break;
    }
    s.conv = *p++;
    if (!numbered) s.arg = static_cast<int>(next_plain++);
    if (static_cast<std::size_t>(s.arg) >= args.size()) {
      rc = kFmtNoArgument;
      break;
    }
    Value v;
    if (!read_value(args[static_cast<std::size_t>(s.arg)], &v)) {
      rc = kFmtBadArgument;
      break;
    }
    rc = put_spec(out, s, v);
  }
  if (rc == 0 && out.full) rc = kFmtNoRoom;
  if (rc != 0) {
    buf[0] = '\0';
    return rc;
  }
  buf[out.len] = '\0';
  return static_cast<int>(out.len);
}

}  // namespace plat
