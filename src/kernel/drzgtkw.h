// Keyword tables of the SQL scanner.
//
// The scanner turns identifiers into keyword codes and one-character symbols
// into symbol codes by looking them up in a keyword table: an array of
// 16-byte rows {text, length, code}.  Rows 0 to 3 name the token kinds (end,
// identifier, number, string); the keywords follow in ascending order, all
// upper case and beginning with A to Z; then a row "&" and the symbols.  A
// first-letter index of 27 entries makes a lookup one index step and a short
// scan of the rows that share the first letter: entry 0 is the row of "&"
// (where the symbols begin), entry k (1..26) the first row of the k-th
// letter, 0 when there is none.
//
// Three built-in tables live here, each as data in one place: the reserved
// words of SQL (132 rows, used by default), the non-reserved words that only
// drzgtkeyword consults (156 rows grouped by first letter, then an empty
// row), and the expectation table that maps the token a parser expected to
// the database message number raised when it is missing.  Callers (the
// loader) may bring their own keyword table in the same row format.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of a keyword table (16 bytes, the layout callers build tables in).
struct DrzgtKeyword {
  char text[13];        // keyword or symbol, blank-padded, not NUL-terminated
  std::uint8_t length;  // bytes of the keyword (0 for the kind rows)
  std::int16_t code;    // token code the keyword gives
};
static_assert(sizeof(DrzgtKeyword) == 16, "keyword rows are 16 bytes");

// Builds a row from a literal at compile time: the text padded with blanks.
template <std::size_t N>
constexpr DrzgtKeyword drzgtrow(const char (&text)[N], int code) {
  static_assert(N - 1 <= 13, "a keyword has at most 13 characters");
  DrzgtKeyword row{};
  for (std::size_t i = 0; i < 13; ++i) row.text[i] = i < N - 1 ? text[i] : ' ';
  row.length = static_cast<std::uint8_t>(N - 1);
  row.code = static_cast<std::int16_t>(code);
  return row;
}

// Token codes of the token kinds, of the pair "<<" and of the one-character
// symbols of the reserved table (a caller's table gives its symbols the
// same codes).
inline constexpr int kDrzgtTokEnd = 0;         // end of the text
inline constexpr int kDrzgtTokIdent = 1;       // identifier (or hint comment)
inline constexpr int kDrzgtTokNumber = 2;      // number
inline constexpr int kDrzgtTokString = 3;      // quoted string
inline constexpr int kDrzgtTokShiftLeft = 96;  // the pair "<<"
inline constexpr int kDrzgtTokAmp = 216;       // "&" (the first symbol row)
inline constexpr int kDrzgtTokBar = 217;       // "|"
inline constexpr int kDrzgtTokColon = 218;     // ":"
inline constexpr int kDrzgtTokComma = 219;     // ","
inline constexpr int kDrzgtTokMinus = 220;     // "-"
inline constexpr int kDrzgtTokEquals = 221;    // "="
inline constexpr int kDrzgtTokGreater = 222;   // ">"
inline constexpr int kDrzgtTokOpenSq = 223;    // "["
inline constexpr int kDrzgtTokLess = 224;      // "<"
inline constexpr int kDrzgtTokOpen = 225;      // "("
inline constexpr int kDrzgtTokPeriod = 226;    // "."
inline constexpr int kDrzgtTokPlus = 227;      // "+"
inline constexpr int kDrzgtTokCloseSq = 228;   // "]"
inline constexpr int kDrzgtTokClose = 229;     // ")"
inline constexpr int kDrzgtTokBang = 230;      // "!"
inline constexpr int kDrzgtTokSlash = 231;     // "/"
inline constexpr int kDrzgtTokStar = 232;      // "*"
inline constexpr int kDrzgtTokCaret = 233;     // "^"
inline constexpr int kDrzgtTokAt = 234;        // "@"

// Entries of a first-letter index.
inline constexpr int kDrzgtIndexEntries = 27;

// Rows of the built-in tables.
inline constexpr int kDrzgtReservedRows = 132;     // reserved words, kinds and symbols
inline constexpr int kDrzgtNonReservedRows = 156;  // non-reserved words (the end row follows)
inline constexpr int kDrzgtExpectRows = 48;        // expectation table

// The built-in tables and their first-letter indexes (27 entries each).
extern const DrzgtKeyword drzgtreserved[kDrzgtReservedRows];
extern const std::uint16_t* const drzgtreservedidx;
extern const DrzgtKeyword drzgtnonreserved[kDrzgtNonReservedRows + 1];
extern const std::uint16_t* const drzgtnonreservedidx;

// One row of the expectation table.
struct DrzgtExpect {
  std::int16_t message;  // database message number raised when the token is missing
  std::int16_t code;     // token code that was expected
};
extern const DrzgtExpect drzgtexpecttab[kDrzgtExpectRows];

// drzgtindex: builds the first-letter index of `table` (`rows` rows) into
// `index` (27 entries, OUT).  Rows are walked with a letter starting at 'A':
// the first row whose text begins with "&" ends the walk and gives entry 0;
// every other row whose first character is a letter at or past the current
// one gives that letter's entry when it is the letter's first row.  Rows
// whose first character is below 'A' (the kind rows) are passed over.  A
// table without a "&" row leaves entry 0 at 0.  The walk never passes
// `rows`.
void drzgtindex(const DrzgtKeyword* table, int rows, std::uint16_t* index);

// drzgtlookup: the code of the row of `table` whose text equals the `len`
// bytes at `word` (an upper-case word beginning with A to Z), searching from
// the index entry of its first letter while the rows' first character
// matches; -1 when no row matches.
int drzgtlookup(const DrzgtKeyword* table, int rows, const std::uint16_t* index, const char* word, std::size_t len);

// drzgtsymbol: the code of the first symbol row (from index entry 0 to the
// last row) whose first character is `ch`; -1 when there is none.
int drzgtsymbol(const DrzgtKeyword* table, int rows, const std::uint16_t* index, char ch);

// drzgtexpectnum: the database message number raised when token `code` was
// expected and is missing: the expectation table's number, or 905 (missing
// keyword) for a code the table does not hold.
int drzgtexpectnum(int code);
