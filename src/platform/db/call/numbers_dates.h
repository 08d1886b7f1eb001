// Numbers and dates as the dialect reads and writes them in text.
//
// One way of reading and printing numbers and DATE values for the whole
// layer: the application functions (to_number, to_char, to_date, sysdate),
// the conversions of binds and defines (convert.h), and the native packages'
// values all use these routines, so a number or a date prints the same
// wherever it comes from.
//
// Numbers print with integral values without a fraction and no exponent
// below 1e15 (format_number).  A DATE value is the text
// 'YYYY-MM-DD HH24:MI:SS'.  Date masks know the elements YYYY YY MM MON
// MONTH DD HH HH12 HH24 MI SS AM PM (A.M. P.M.), punctuation and "quoted"
// literals; MON and MONTH print in the case of the element's first two
// letters ("Mon": Jan).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vdb {

// A number read from text.
struct ParsedNumber {
  bool integral = false;     // written without '.' or exponent, and fits 64 bits
  std::int64_t integer = 0;  // the value when integral
  double real = 0;           // the value (always set)
};

// Reads a decimal number: optional blanks, sign, digits with an optional
// '.', optional exponent, optional blanks.  Returns false when text is not
// such a number (the caller answers 1722).
bool parse_number(std::string_view text, ParsedNumber& out);

// Writes x the way the dialect prints numbers: integral values without a
// fraction, fractions with up to 15 significant digits and no trailing
// zeros, no exponent when 1e-20 <= |x| < 1e15, else "1.5E+20" style.
std::string format_number(double x);

// Converts text to the DATE text 'YYYY-MM-DD HH24:MI:SS' under mask (an
// empty mask means 'YYYY-MM-DD HH24:MI:SS').  Fields the input ends before
// default to the current year and month, day 1, time 00:00:00.  Returns 0,
// or 1821 / 1830 / 1841 / 1843 / 1847 / 1849 / 1850 / 1851 / 1852 / 1855 /
// 1858 / 1861; OUT out.
int to_date_text(std::string_view text, std::string_view mask, std::string& out);

// True when text is a valid DATE text 'YYYY-MM-DD HH24:MI:SS'.
bool is_date_text(std::string_view text);

// Writes the DATE text `date` under mask, appending to out.  Returns 0,
// 1858 when `date` is not a valid DATE text, or 1821 when the mask holds an
// element it does not know.
int format_date_text(std::string_view date, std::string_view mask, std::string& out);

// The current local date and time as a DATE text (SYSDATE).
std::string sysdate_text();

}  // namespace vdb
