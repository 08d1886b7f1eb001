// Numbers and dates as the dialect reads and writes them in text (see
// numbers_dates.h).
//
// A DATE is held as its text 'YYYY-MM-DD HH24:MI:SS' (DateParts while it is
// being read or written).  A mask is split into elements once (parse_mask)
// and then read against the input or written from the date, element by
// element.
#include "platform/db/call/numbers_dates.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/db/call/ascii.h"

namespace vdb {
namespace {

// The fields of a DATE value.
struct DateParts {
  int year = 0, month = 0, day = 0;      // calendar date
  int hour = 0, minute = 0, second = 0;  // time of day (24-hour clock)
};

// Indexed by month - 1. read_month_name accepts a full name or its first three letters, and
// format_date lowers the letters to follow the mask's case.
const char* const kMonthNames[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                     "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12 because it indexes kDays directly; days_in(2024, 2) gives 29,
  // days_in(2023, 2) gives 28.
  return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

std::string date_text(const DateParts& d) {
  // Room for six fields of any int value (11 bytes each) and the separators:
  // the fields are checked before they get here, but the buffer does not
  // rely on it.
  char buf[80];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute, d.second);
  return buf;
}

// Accepts only the 19-character form, checked character by character against the shape and then by
// value; "2023-02-29 10:00:00" has the shape but fails because day 29 exceeds days_in(2023, 2).
bool split_date(std::string_view s, DateParts& d) {
  if (s.size() != 19) return false;
  static const char kShape[] = "9999-99-99 99:99:99";
  for (size_t i = 0; i < 19; ++i) {
    bool digit = s[i] >= '0' && s[i] <= '9';
    if (kShape[i] == '9' ? !digit : s[i] != kShape[i]) return false;
  }
  // Reads n decimal digits starting at `at`; the shape check above already ensured they are
  // digits, so at most 9999 results.
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  d.year = num(0, 4);
  d.month = num(5, 2);
  d.day = num(8, 2);
  d.hour = num(11, 2);
  d.minute = num(14, 2);
  d.second = num(17, 2);
  // No lower bound is needed for hour, minute or second: they are built from digits and cannot be
  // negative.
  return d.year >= 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in(d.year, d.month) &&
         d.hour <= 23 && d.minute <= 59 && d.second <= 59;
}

// localtime_r (POSIX) gives local time, with tm_year counted from 1900 and tm_mon from 0, hence
// the offsets below.
DateParts now_local() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  DateParts d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

// One element of a date mask.
struct MaskItem {
  enum Kind { kYYYY, kYY, kMM, kMON, kMONTH, kDD, kHH12, kHH24, kMI, kSS, kMeridian, kPunct, kLiteral };
  Kind kind;              // what the element is
  // A view into the mask, so items must not outlive the mask's storage.
  std::string_view text;  // its text in the mask (case decides MON/MONTH output)
};

bool is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits a mask into elements; answers 0 or 1821.
int parse_mask(std::string_view mask, std::vector<MaskItem>& items) {
  // The first match wins, so longer names precede their prefixes (YYYY before YY, MONTH before
  // MON, HH24 and HH12 before HH, A.M. before AM); otherwise "MONTH" would match MON and then fail
  // on "TH".
  static const struct {
    const char* name;
    MaskItem::Kind kind;
  } kElements[] = {
      {"YYYY", MaskItem::kYYYY},     {"YY", MaskItem::kYY},       {"MONTH", MaskItem::kMONTH},
      {"MON", MaskItem::kMON},       {"MM", MaskItem::kMM},       {"DD", MaskItem::kDD},
      {"HH24", MaskItem::kHH24},     {"HH12", MaskItem::kHH12},   {"HH", MaskItem::kHH12},
      {"MI", MaskItem::kMI},         {"SS", MaskItem::kSS},       {"A.M.", MaskItem::kMeridian},
      {"P.M.", MaskItem::kMeridian}, {"AM", MaskItem::kMeridian}, {"PM", MaskItem::kMeridian},
  };
  size_t i = 0;
  while (i < mask.size()) {
    unsigned char c = static_cast<unsigned char>(mask[i]);
    // Text between double quotes is kept verbatim as one literal; an unclosed quote rejects the
    // mask.
    if (c == '"') {
      size_t end = mask.find('"', i + 1);
      if (end == std::string_view::npos) return 1821;
      items.push_back({MaskItem::kLiteral, mask.substr(i + 1, end - i - 1)});
      i = end + 1;
      continue;
    }
    // Each character that is neither letter nor digit, blanks included, becomes its own
    // one-character punctuation item.
    if (!ascii_alpha(c) && !ascii_digit(c)) {
      items.push_back({MaskItem::kPunct, mask.substr(i, 1)});
      ++i;
      continue;
    }
    bool found = false;
    for (const auto& e : kElements) {
      size_t n = std::strlen(e.name);
      if (i + n <= mask.size() && ascii_iequal(mask.substr(i, n), e.name)) {
        items.push_back({e.kind, mask.substr(i, n)});
        i += n;
        found = true;
        break;
      }
    }
    // An alphanumeric run that starts no known element, such as "Q" or a digit, rejects the whole
    // mask.
    if (!found) return 1821;
  }
  return 0;
}

// Reads a month name (full or three letters) at in[i]; answers 1..12 or 0.
int read_month_name(std::string_view in, size_t& i) {
  // The whole alphabetic run is consumed and then compared, so "SEPT" matches neither "SEPTEMBER"
  // nor "SEP" and gives 0.
  size_t start = i;
  while (i < in.size() && ascii_alpha(static_cast<unsigned char>(in[i]))) ++i;
  std::string_view word = in.substr(start, i - start);
  for (int m = 0; m < 12; ++m) {
    std::string_view full = kMonthNames[m];
    if (ascii_iequal(word, full) || ascii_iequal(word, full.substr(0, 3))) return m + 1;
  }
  return 0;
}

// Writes date d under mask; answers 0 or 1821.
int format_date(const DateParts& d, std::string_view mask, std::string& out) {
  // Appends to out without clearing it first.
  std::vector<MaskItem> items;
  int rc = parse_mask(mask, items);
  if (rc != 0) return rc;
  char buf[16];  // one field of at most 11 bytes ("-2147483648")
  for (const MaskItem& it : items) {
    switch (it.kind) {
      case MaskItem::kYYYY:
        std::snprintf(buf, sizeof buf, "%04d", d.year);
        out += buf;
        break;
      case MaskItem::kYY:
        // Keeps the last two digits: 2024 gives "24", 2005 gives "05".
        std::snprintf(buf, sizeof buf, "%02d", d.year % 100);
        out += buf;
        break;
      case MaskItem::kMM:
        std::snprintf(buf, sizeof buf, "%02d", d.month);
        out += buf;
        break;
      case MaskItem::kDD:
        std::snprintf(buf, sizeof buf, "%02d", d.day);
        out += buf;
        break;
      case MaskItem::kHH12:
        // 0 gives 12, 13 gives 01, 12 stays 12.
        std::snprintf(buf, sizeof buf, "%02d", d.hour % 12 == 0 ? 12 : d.hour % 12);
        out += buf;
        break;
      case MaskItem::kHH24:
        std::snprintf(buf, sizeof buf, "%02d", d.hour);
        out += buf;
        break;
      case MaskItem::kMI:
        std::snprintf(buf, sizeof buf, "%02d", d.minute);
        out += buf;
        break;
      case MaskItem::kSS:
        std::snprintf(buf, sizeof buf, "%02d", d.second);
        out += buf;
        break;
      case MaskItem::kMeridian: {
        bool pm = d.hour >= 12;
        // The element's length alone chooses the dotted form: "A.M." and "P.M." are 4 long, "AM"
        // and "PM" are 2.
        bool dots = it.text.size() == 4;
        out += dots ? (pm ? "P.M." : "A.M.") : (pm ? "PM" : "AM");
        break;
      }
      case MaskItem::kMON:
      case MaskItem::kMONTH: {
        // The case of the element's first two letters decides the output:
        // "MON" JAN, "Mon" Jan, "mon" jan.  MONTH is blank-padded to 9.
        std::string name = kMonthNames[d.month - 1];
        if (it.kind == MaskItem::kMON) name.resize(3);
        bool first_upper = it.text[0] >= 'A' && it.text[0] <= 'Z';
        bool second_upper = it.text[1] >= 'A' && it.text[1] <= 'Z';
        // Adding 32 lowers an ASCII capital. For March, "Mon" gives "Mar" and "mON" gives "mAR".
        for (size_t k = 0; k < name.size(); ++k)
          if ((k == 0 && !first_upper) || (k > 0 && !second_upper)) name[k] = static_cast<char>(name[k] + 32);
        // 9 is the length of "SEPTEMBER", the longest name, so every MONTH output has the same
        // width.
        if (it.kind == MaskItem::kMONTH) name.resize(9, ' ');
        out += name;
        break;
      }
      case MaskItem::kPunct:
      case MaskItem::kLiteral: out += it.text; break;
    }
  }
  return 0;
}
}  // namespace

int to_date_text(std::string_view in, std::string_view mask, std::string& out) {
  std::vector<MaskItem> items;
  // An empty mask means the canonical stored form.
  int rc = parse_mask(mask.empty() ? std::string_view("YYYY-MM-DD HH24:MI:SS") : mask, items);
  if (rc != 0) return rc;
  // The current date supplies the default year and month and the century for YY.
  DateParts now = now_local();
  // -1 marks a field the input did not give.
  int year = -1, month = -1, day = -1, hour = -1, minute = -1, second = -1;
  bool twelve = false;  // the hour came from HH / HH12
  int meridian = -1;    // 0 AM, 1 PM, -1 not given
  size_t i = 0;
  for (const MaskItem& it : items) {
    // For example, "2024-03" under the default mask gives 2024-03-01 00:00:00.
    if (i >= in.size()) break;  // fields the input does not reach keep their defaults
    switch (it.kind) {
      case MaskItem::kPunct:
        // The same character is consumed; a mask blank may match nothing; any other punctuation in
        // the input stands in for the mask's; a letter or digit there is an error.
        if (in[i] == it.text[0]) {
          ++i;
        } else if (is_blank(static_cast<unsigned char>(it.text[0]))) {
          // a blank in the mask may stand for no blank in the input
        } else if (!ascii_alpha(static_cast<unsigned char>(in[i])) && !ascii_digit(static_cast<unsigned char>(in[i]))) {
          ++i;  // any punctuation matches punctuation
        } else {
          return 1861;
        }
        break;
      case MaskItem::kLiteral:
        // Literals are compared case-sensitively.
        if (in.substr(i, it.text.size()) != it.text) return 1861;
        i += it.text.size();
        break;
      case MaskItem::kMON:
      case MaskItem::kMONTH: {
        while (i < in.size() && is_blank(static_cast<unsigned char>(in[i]))) ++i;
        month = read_month_name(in, i);
        if (month == 0) return 1843;
        break;
      }
      case MaskItem::kMeridian: {
        while (i < in.size() && is_blank(static_cast<unsigned char>(in[i]))) ++i;
        std::string_view rest = in.substr(i);
        // The dotted form is tried first, so "P.M." is not read as a bare "P" followed by
        // leftovers; both forms ignore case.
        if (rest.size() >= 4 && (ascii_iequal(rest.substr(0, 4), "A.M.") || ascii_iequal(rest.substr(0, 4), "P.M."))) {
          meridian = ascii_iequal(rest.substr(0, 1), "P") ? 1 : 0;
          i += 4;
        } else if (rest.size() >= 2 &&
                   (ascii_iequal(rest.substr(0, 2), "AM") || ascii_iequal(rest.substr(0, 2), "PM"))) {
          meridian = ascii_iequal(rest.substr(0, 1), "P") ? 1 : 0;
          i += 2;
        } else {
          return 1855;
        }
        break;
      }
      default: {
        // A field takes up to its width in digits but accepts fewer, so "2024-3-5" reads month 3
        // and day 5; leading blanks are skipped.
        size_t width = it.kind == MaskItem::kYYYY ? 4 : 2;
        while (i < in.size() && is_blank(static_cast<unsigned char>(in[i]))) ++i;
        int v = 0;
        size_t got = 0;
        while (got < width && i < in.size() && ascii_digit(static_cast<unsigned char>(in[i]))) {
          v = v * 10 + (in[i] - '0');
          ++i;
          ++got;
        }
        if (got == 0) return 1858;
        switch (it.kind) {
          case MaskItem::kYYYY:
            if (v == 0) return 1841;
            year = v;
            break;
          // Takes the current century: in 2024, "99" gives 2099.
          case MaskItem::kYY: year = now.year / 100 * 100 + v; break;
          case MaskItem::kMM:
            if (v < 1 || v > 12) return 1843;
            month = v;
            break;
          case MaskItem::kDD:
            // Checked only against 31 here; the month's real length is checked at the end, once
            // year and month are known.
            if (v < 1 || v > 31) return 1847;
            day = v;
            break;
          case MaskItem::kHH12:
            if (v < 1 || v > 12) return 1849;
            hour = v;
            twelve = true;
            break;
          case MaskItem::kHH24:
            if (v > 23) return 1850;
            hour = v;
            // An HH24 after an HH12 turns off the meridian adjustment below.
            twelve = false;
            break;
          case MaskItem::kMI:
            if (v > 59) return 1851;
            minute = v;
            break;
          case MaskItem::kSS:
            if (v > 59) return 1852;
            second = v;
            break;
          default: break;
        }
      }
    }
  }
  while (i < in.size() && is_blank(static_cast<unsigned char>(in[i]))) ++i;
  // Non-blank input left over after the last mask item is an error.
  if (i < in.size()) return 1830;
  DateParts d;
  d.year = year < 0 ? now.year : year;
  d.month = month < 0 ? now.month : month;
  // An unspecified day defaults to 1, and an unspecified time to midnight.
  d.day = day < 0 ? 1 : day;
  // Catches days the month lacks, such as 31 in April or 29 in February of 2023.
  if (d.day > days_in(d.year, d.month)) return 1847;
  d.hour = hour < 0 ? 0 : hour;
  // Converts from the 12-hour clock: 12 AM gives 0, 12 PM gives 12, 3 PM gives 15; when no
  // meridian was read, the hour is taken as AM.
  if (twelve) d.hour = d.hour % 12 + (meridian == 1 ? 12 : 0);
  d.minute = minute < 0 ? 0 : minute;
  d.second = second < 0 ? 0 : second;
  out = date_text(d);
  return 0;
}

// True only for the canonical 19-character form with valid field values.
bool is_date_text(std::string_view text) {
  DateParts d;
  return split_date(text, d);
}

int format_date_text(std::string_view date, std::string_view mask, std::string& out) {
  DateParts d;
  // A stored value that is not in canonical form answers 1858.
  if (!split_date(date, d)) return 1858;
  return format_date(d, mask, out);
}

std::string sysdate_text() { return date_text(now_local()); }

// Accepts blanks, an optional sign, digits with an optional fraction and an optional exponent;
// needs a digit in the mantissa, so ".5" and "5." pass while "." and "1e" fail.
bool parse_number(std::string_view s, ParsedNumber& out) {
  size_t i = 0, n = s.size();
  while (i < n && is_blank(static_cast<unsigned char>(s[i]))) ++i;
  while (n > i && is_blank(static_cast<unsigned char>(s[n - 1]))) --n;
  std::string body(s.substr(i, n - i));
  size_t k = 0;
  if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
  size_t digits = 0;
  bool integral = true;
  while (k < body.size() && ascii_digit(static_cast<unsigned char>(body[k]))) ++k, ++digits;
  if (k < body.size() && body[k] == '.') {
    integral = false;
    ++k;
    while (k < body.size() && ascii_digit(static_cast<unsigned char>(body[k]))) ++k, ++digits;
  }
  if (digits == 0) return false;
  if (k < body.size() && (body[k] == 'e' || body[k] == 'E')) {
    integral = false;
    ++k;
    if (k < body.size() && (body[k] == '+' || body[k] == '-')) ++k;
    size_t exp_digits = 0;
    while (k < body.size() && ascii_digit(static_cast<unsigned char>(body[k]))) ++k, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  if (k != body.size()) return false;
  // real is always filled, from the already validated text.
  out.real = std::strtod(body.c_str(), nullptr);
  out.integral = false;
  // integral only when there is neither fraction nor exponent and the value fits a long long;
  // "9223372036854775808" keeps only real. errno is cleared first because strtoll sets it only on
  // failure.
  if (integral) {
    errno = 0;
    long long v = std::strtoll(body.c_str(), nullptr, 10);
    if (errno != ERANGE) {
      out.integral = true;
      out.integer = v;
    }
  }
  return true;
}

std::string format_number(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-~" : "~";
  if (x == 0) return "0";
  double ax = std::fabs(x);
  // Whole values under 1e15 print exactly, without a point: 100.0 gives "100".
  if (ax < 1e15 && x == std::trunc(x)) return std::to_string(static_cast<long long>(x));
  // 15 significant digits: the decimal value the double stands for, without
  // the binary noise of its last bits (0.1 + 0.2 prints as 0.3).
  char buf[64];
  // One digit before the point and 14 after give 15 significant digits; 0.1 + 0.2 gives
  // "3.00000000000000e-01".
  std::snprintf(buf, sizeof buf, "%.14e", ax);
  std::string mant;
  for (char ch : std::string_view(buf, std::strchr(buf, 'e') - buf))
    if (ch != '.') mant.push_back(ch);
  int exp = std::atoi(std::strchr(buf, 'e') + 1);
  while (mant.size() > 1 && mant.back() == '0') mant.pop_back();
  std::string out = x < 0 ? "-" : "";
  // Scientific form for very large or very small values: 1.5e20 gives "1.5E+20".
  if (ax >= 1e15 || exp < -20) {
    out += mant.substr(0, 1);
    if (mant.size() > 1) out += "." + mant.substr(1);
    char e[16];
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + e;
  }
  if (exp < 0) {
    // -exp - 1 zeros follow "0.": 0.3 (exp -1) gives "0.3", and 0.005 (exp -3) gives "0.005".
    out += "0." + std::string(static_cast<size_t>(-exp - 1), '0') + mant;
  } else if (static_cast<size_t>(exp) + 1 >= mant.size()) {
    // The digits reach the units place or beyond, so zeros pad it out; for example,
    // 123456789012345.6 rounds to mant "123456789012346" with exp 14, giving "123456789012346".
    out += mant + std::string(static_cast<size_t>(exp) + 1 - mant.size(), '0');
  } else {
    // The point goes after exp + 1 digits: 12.5 (mant "125", exp 1) gives "12.5".
    out += mant.substr(0, static_cast<size_t>(exp) + 1) + "." + mant.substr(static_cast<size_t>(exp) + 1);
  }
  return out;
}

}  // namespace vdb
