// Character classes of the analysis (atchar): the English character set
// the term analysis and the text preparation work in.
//
// The analysis is English-only: the classes are those of 7-bit ASCII, and
// a byte above 127 belongs to none of them (the text preparation turns
// such bytes into blanks before anything else reads them).  The tests
// take no locale into account, and neither do these.
#pragma once

namespace atchar {

inline bool upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool letter(unsigned char c) { return upper(c) || lower(c); }
inline bool alnum(unsigned char c) { return letter(c) || digit(c); }
// Punctuation: the printable characters that are neither letters, digits
// nor the blank.
inline bool punct(unsigned char c) { return c > ' ' && c < 127 && !alnum(c); }
// Printable: letter, digit, punctuation or blank.
inline bool print(unsigned char c) { return c >= ' ' && c < 127; }
// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
inline bool space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline char to_upper(char c) { return lower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c; }
inline char to_lower(char c) { return upper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace atchar
