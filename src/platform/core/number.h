// The database number format of the core services.
//
// A number is kept in a 22-byte record, the width the database's own
// number format has.  Inside, a double carries the value (every value the
// system tests fits one), and a state byte says whether the record holds a
// finite number, plus or minus infinity (a value too large to hold), or
// nothing.  The scanner reads numbers with platnumfromtext; the query
// parser tests and converts them with the other routines.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lang {
struct Handle;
}

namespace plat {

struct Number {
  unsigned char bytes[22];  // the value (a double) and its state byte; use the routines
};
static_assert(sizeof(Number) == 22);

// Reads a number from the start of text[0..len): [+-]digits[.digits]
// [(e|E)[+-]digits] (digits may also start after the point: ".5").  The
// language handle may be null.  0 with *out set and *used the count of
// bytes that form the number; 1 when no number starts there.  A value too
// large for the format is read as plus or minus infinity (platnuminf).
int platnumfromtext(const lang::Handle* h, const char* text, std::size_t len, Number* out, std::size_t* used = nullptr);

// True when the whole of text[0..len) is one number (after which it may be
// converted with platnumfromtext).
bool platnumcheck(const char* text, std::size_t len);

// *out = `in` truncated toward zero.  0; 1 when `in` holds no finite number.
int platnumtrunc(const Number* in, Number* out);

// *out = the double `v` (infinities stay infinities).
void platnumfromdbl(double v, Number* out);

// The value as a double (infinity for infinities, 0 for an empty record).
double platnumtodbl(const Number* n);

// -1, 0, 1 as a < b, a == b, a > b.
int platnumcmp(const Number* a, const Number* b);

// The value truncated toward zero as a 32-bit integer: 0 with *out set;
// 1 when not finite or out of range.
int platnumtoint(const Number* n, std::int32_t* out);

// 1 when `n` holds a finite number, else 0.
int platnumtest(const Number* n);

// +1 or -1 when `n` holds plus or minus infinity, else 0.
int platnuminf(const Number* n);

}  // namespace plat
