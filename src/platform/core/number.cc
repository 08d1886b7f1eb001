// The database number format: a double and a state byte in a 22-byte
// record.
//
// Record layout: bytes 0-7 the value (a double, native order), byte 8 the
// state (0 empty, 1 finite, 2 plus infinity, 3 minus infinity), the rest
// zero.
#include "platform/core/number.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace plat {
namespace {

enum State : unsigned char { kEmpty = 0, kFinite = 1, kPlusInf = 2, kMinusInf = 3 };

// Clears all 22 bytes first, so the bytes after the state byte stay zero and a NaN leaves an empty
// record (state 0). An overflowed read such as "-1e400" arrives as minus infinity and is stored
// with state 3.
void store(Number* n, double v) {
  std::memset(n->bytes, 0, sizeof n->bytes);
  if (std::isnan(v)) return;  // stays empty
  unsigned char st = kFinite;
  if (std::isinf(v)) st = v > 0 ? kPlusInf : kMinusInf;
  std::memcpy(n->bytes, &v, sizeof v);
  n->bytes[8] = st;
}

// A null record reads as empty, so platnumtodbl(nullptr) gives 0.0 and platnumtest(nullptr) gives
// 0.
unsigned char state(const Number* n) { return n ? n->bytes[8] : static_cast<unsigned char>(kEmpty); }

double value(const Number* n) {
  double v;
  // Copied out with memcpy because the byte array carries no double alignment.
  std::memcpy(&v, n->bytes, sizeof v);
  return v;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the number at the start of text[0..len), 0 when none.
std::size_t scan(const char* text, std::size_t len) {
  // Worked trace: "12.5e+3x" takes the two digits, the point with one digit (i = 4), then 'e', '+'
  // and one digit, and answers 7.
  std::size_t i = 0;
  if (i < len && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < len && is_digit(text[i])) ++i, ++digits;
  if (i < len && text[i] == '.') {
    std::size_t j = i + 1, frac = 0;
    while (j < len && is_digit(text[j])) ++j, ++frac;
    // The point counts only when digits stand on one side of it: "5." gives 2, ".5" gives 2, a
    // lone "." gives 0.
    if (digits + frac > 0) {
      i = j;
      digits += frac;
    }
  }
  if (digits == 0) return 0;
  if (i < len && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < len && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exp = 0;
    while (j < len && is_digit(text[j])) ++j, ++exp;
    // An exponent with no digits is left unread: "5e" and "5e+" both give 1.
    if (exp > 0) i = j;
  }
  return i;
}

}  // namespace

int platnumfromtext(const lang::Handle*, const char* text, std::size_t len, Number* out, std::size_t* used) {
  if (text == nullptr || out == nullptr) return 1;
  std::size_t n = scan(text, len);
  if (n == 0) return 1;
  // The text is not NUL-terminated, so strtod reads a bounded copy of exactly the scanned bytes.
  std::string copy(text, n);
  errno = 0;
  double v = std::strtod(copy.c_str(), nullptr);  // overflow gives +-HUGE_VAL, an infinity
  store(out, v);
  if (used) *used = n;
  return 0;
}

bool platnumcheck(const char* text, std::size_t len) { return text != nullptr && len > 0 && scan(text, len) == len; }

int platnumtrunc(const Number* in, Number* out) {
  if (state(in) != kFinite || out == nullptr) return 1;
  store(out, std::trunc(value(in)));
  return 0;
}

void platnumfromdbl(double v, Number* out) {
  if (out) store(out, v);
}

double platnumtodbl(const Number* n) {
  switch (state(n)) {
    case kFinite: return value(n);
    case kPlusInf: return HUGE_VAL;
    case kMinusInf: return -HUGE_VAL;
    default: return 0.0;
  }
}

int platnumcmp(const Number* a, const Number* b) {
  // Empty records compare as 0 and infinities as HUGE_VAL, so an empty record equals a finite
  // zero.
  double x = platnumtodbl(a), y = platnumtodbl(b);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int platnumtoint(const Number* n, std::int32_t* out) {
  if (state(n) != kFinite || out == nullptr) return 1;
  double t = std::trunc(value(n));
  // The check is on the truncated value: -2147483648.9 becomes -2147483648 and passes, while
  // 2147483648.0 fails.
  if (t < -2147483648.0 || t > 2147483647.0) return 1;
  *out = static_cast<std::int32_t>(t);
  return 0;
}

int platnumtest(const Number* n) { return state(n) == kFinite ? 1 : 0; }

int platnuminf(const Number* n) {
  switch (state(n)) {
    case kPlusInf: return 1;
    case kMinusInf: return -1;
    default: return 0;
  }
}

}  // namespace plat
