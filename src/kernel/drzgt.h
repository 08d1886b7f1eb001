// The SQL scanner: a tokenizer over SQL-like text and the small parsing
// routines built on it.
//
// drzgtnext cuts the text into tokens one at a time: keywords (by a keyword
// table, see drzgtkw.h), identifiers (upper-cased by the session language),
// quoted names, numbers (read into the database number format), quoted
// strings and one-character symbols, skipping white space and comments.
// It is national-language aware: for a single-byte character set it works
// on bytes with the session's class and upper-case tables; for a multi-byte
// set it steps character by character with the national-language iterator.
// Both ways give the same tokens for the same text.
//
// Malformed input is reported the way the database server would report it:
// the scanner raises the database's own message number (drzgtraise with
// 0x10000 plus the number), which pushes 50850 with the database's text and
// unwinds to the innermost error frame.  Every routine here that can fail
// raises, so callers hold an error frame (drueframe).  All memory comes from
// the request heap; running out of it raises 10900.
//
// Around the tokenizer sit the routines the loader and the SQL rewrite parse
// with: expect a token, take a name, read a dotted column name, read a table
// reference with an optional database link, and free what they made.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drzgtkw.h"
#include "kernel/kernel_handle.h"
#include "platform/core/number.h"
#include "platform/nls/lang.h"

// Flags of the scanner record.
inline constexpr std::uint16_t kDrzgtEnd = 0x02;        // end of text reached (set with token 0)
inline constexpr std::uint16_t kDrzgtHint = 0x20;       // return the next hint comment as a token
inline constexpr std::uint16_t kDrzgtName = 0x40;       // a name is being read
inline constexpr std::uint16_t kDrzgtQuoted = 0x80;     // the current identifier was quoted
inline constexpr std::uint16_t kDrzgtDotted = 0x200;    // dotted names allowed for drzgtcolumn
inline constexpr std::uint16_t kDrzgtLongName = 0x400;  // a quoted name may have 128 bytes
inline constexpr std::uint16_t kDrzgtNoLetter = 0x800;  // no letter directly after a number

// Limits of the scanner, in bytes.
inline constexpr std::size_t kDrzgtMaxName = 30;       // identifier or quoted name
inline constexpr std::size_t kDrzgtMaxLongName = 128;  // quoted name with kDrzgtLongName
inline constexpr std::size_t kDrzgtMaxString = 2000;   // quoted string
inline constexpr std::size_t kDrzgtMaxNumber = 255;    // number as written
inline constexpr std::size_t kDrzgtMaxHint = 255;      // hint body after its plus sign
inline constexpr std::size_t kDrzgtMaxLink = 256;      // dotted link name
inline constexpr std::size_t kDrzgtMaxText = 255;      // token text copied by drzgttext

// Database message numbers the scanner raises (as kDrgRaiseDb + number).
inline constexpr int kDrzgtDbNoColumn = 904;       // column name expected
inline constexpr int kDrzgtDbNoKeyword = 905;      // missing keyword
inline constexpr int kDrzgtDbBadChar = 911;        // a character that forms no token
inline constexpr int kDrzgtDbPastEnd = 921;        // reading past the end of the text
inline constexpr int kDrzgtDbNameLong = 972;       // identifier too long
inline constexpr int kDrzgtDbOverflow = 1426;      // number overflow
inline constexpr int kDrzgtDbStringLong = 1704;    // string longer than 2000 bytes
inline constexpr int kDrzgtDbLetterAfter = 1722;   // letter directly after a number
inline constexpr int kDrzgtDbOpenName = 1740;      // unterminated quoted name
inline constexpr int kDrzgtDbEmptyName = 1741;     // empty quoted name
inline constexpr int kDrzgtDbOpenComment = 1742;   // unterminated comment
inline constexpr int kDrzgtDbBadColumn = 1747;     // bad dotted column name (too many parts)
inline constexpr int kDrzgtDbNoDot = 1748;         // dotted column name not allowed here
inline constexpr int kDrzgtDbOpenString = 1756;    // unterminated string
inline constexpr int kDrzgtDbNumberLong = 1768;    // number longer than 255 bytes
inline constexpr int kDrzgtDbLongNameLong = 2086;  // quoted long name over 128 bytes

// Number of caller words in the scanner record.  The SQL rewrite keeps its
// six counters of a pass there (clause state, query-block counter,
// parenthesis depth, CONID counter, HANDLE counter, bind counter).
inline constexpr int kDrzgtCallerWords = 6;

// The scanner record (request heap, zero-filled at open).
struct DrzgtScanner {
  const DrzgtKeyword* table;              // the caller's keyword table or the built-in reserved one
  std::int32_t rows;                      // rows of that table
  const std::uint16_t* index;             // its first-letter index (27 entries)
  bool own_index;                         // index allocated at open (freed at close)
  lang::Iter cursor;                      // text cursor: just after the current token
  lang::Iter start;                       // where the current token begins
  std::int16_t code;                      // code of the current token
  std::uint16_t length;                   // bytes of the token (a hint: the whole comment)
  std::uint16_t flags;                    // kDrzgt* flags
  char token[kDrzgtMaxString + 1];        // the token's characters, NUL-terminated
  plat::Number number;                    // the current number's value
  const char* text;                       // the scanned text
  std::int32_t text_length;               // its length in bytes
  const lang::Handle* lang;               // session language (never null)
  lang::Area* area;                       // national-language area of the handle
  char charset_name[53];                  // the session character set's name
  char bar;                               // character of token 217
  char at;                                // character of token 234
  std::int32_t words[kDrzgtCallerWords];  // caller words, 0 at open
};

// A name taken from the text (request heap, one block with its text).
struct DrzgtNode {
  std::uint32_t offset;  // byte offset of the name's token in the text
  std::int32_t length;   // bytes of the text
  char* text;            // the text, NUL-terminated, in the same block
};

// A column name of one to three dotted parts, filled from the right.
struct DrzgtColumn {
  DrzgtNode* table;   // middle part: the table qualifier, or null
  DrzgtNode* column;  // last part: the column
  DrzgtNode* schema;  // first part: the schema qualifier, or null
};

// Kinds of a table reference.
inline constexpr std::int32_t kDrzgtTabName = 0;      // plain name
inline constexpr std::int32_t kDrzgtTabOwner = 1;     // owner-qualified name
inline constexpr std::int32_t kDrzgtTabBind = 2;      // bind variable
inline constexpr std::int32_t kDrzgtTabSubquery = 3;  // subquery at the current "("

// A table reference of a FROM list.
struct DrzgtTable {
  std::int32_t kind;      // kDrzgtTab*
  DrzgtNode* owner;       // owner (schema), or null
  DrzgtNode* name;        // table name or bind variable name, or null
  DrzgtNode* alias;       // alias; the name node itself when there is none
  std::int32_t bangs;     // count of "!" marks after the at sign
  DrzgtNode* link;        // database link, "!" when only marks follow, or null
  DrzgtNode* link_owner;  // with a link: the owner node again
  DrzgtNode* link_name;   // with a link: the name node again
};

// drzgtopen: a new scanner over text[0..len) (NUL-terminated at len), before
// its first token.  `table` with rows > 0 is the caller's keyword table, for
// which a first-letter index is built; a null table (or rows <= 0) selects
// the built-in reserved-word table.  Raises 10900 when memory runs out.
DrzgtScanner* drzgtopen(KernelHandle* kh, const DrzgtKeyword* table, int rows, const char* text, int len);

// drzgtrestart: points an open scanner at text[0..len) (NUL-terminated at
// len), before its first token, as drzgtopen would leave a new one over the
// same table; its table, index and language stay.  Reading many short
// texts, a caller keeps one scanner instead of making one for each.
void drzgtrestart(DrzgtScanner* s, const char* text, int len);

// drzgtclose: frees the scanner (and the index it built) and clears *sp.
// A null *sp is left alone.  0.
int drzgtclose(KernelHandle* kh, DrzgtScanner** sp);

// drzgtnext: scans the next token; its code (also in the record), its text
// and length, and for a number its value.  Raises on malformed input and
// when called again after the end (921).
int drzgtnext(KernelHandle* kh, DrzgtScanner* s);

// drzgtkeyword: for an unquoted identifier beginning with A to Z, the code
// of the non-reserved keyword it spells, which replaces the token code;
// answers the token code.
int drzgtkeyword(KernelHandle* kh, DrzgtScanner* s);

// drzgtexpect: returns when the current token has code `code`; otherwise
// raises the expectation table's message for `code` (905 when it has none).
void drzgtexpect(KernelHandle* kh, DrzgtScanner* s, int code);

// drzgtskip: drzgtexpect, then drzgtnext.
void drzgtskip(KernelHandle* kh, DrzgtScanner* s, int code);

// drzgttext: copies the current token's text into dest (its bytes and a
// NUL; dest holds 256 bytes) and OUT *length = its length as one byte.  A
// hint comment, whose token text is one character while its length counts
// the whole comment, is copied as written.  A token longer than 255 bytes
// does not fit the length byte and is refused rather than cut: a string
// raises 1704, any other token 972 (a number is never that long); dest and
// *length are then left as they were.
void drzgttext(KernelHandle* kh, DrzgtScanner* s, char* dest, std::uint8_t* length);

// drzgtpos: OUT *result = the address in the text just after the current
// token.
void drzgtpos(KernelHandle* kh, DrzgtScanner* s, const char** result);

// drzgtoffset: byte offset of the current token's start in the text.
std::uint32_t drzgtoffset(const DrzgtScanner* s);

// drzgtnode: a name node of text[0..length) at `offset` (request heap);
// null for length 0 or below.  Raises 10900 when memory runs out.
DrzgtNode* drzgtnode(KernelHandle* kh, const char* text, int length, std::uint32_t offset);

// drzgtname: the name node of the current identifier, then advances.
// Raises `error` (a raise number, see drzgtraise) when the token is no
// identifier.
DrzgtNode* drzgtname(KernelHandle* kh, DrzgtScanner* s, int error);

// drzgtcopy: the current identifier's text copied into a new request-heap
// block (OUT *copy, NUL-terminated; OUT *length; OUT *offset when not
// null), then advances.  Raises `error` when the token is no identifier.
void drzgtcopy(KernelHandle* kh, DrzgtScanner* s, char** copy, int* length, std::uint32_t* offset, int error);

// drzgtlink: the name node of a dotted name (identifiers joined with
// periods, at most 256 bytes), whose offset is that of the token after the
// name.  Raises `error` when a part is no identifier or the name grows past
// 256 bytes.
DrzgtNode* drzgtlink(KernelHandle* kh, DrzgtScanner* s, int error);

// drzgtcolumn: reads a column name of one to three dotted parts into a new
// record stored at *out (stored before the first part is read, so that the
// caller can free it with drzgtfreecol after a raise).  With `qualified` 0
// a period is allowed only under flag kDrzgtDotted (else 1748); a fourth
// part raises 1747; a part that is no name raises 1747 when qualified, else
// 904.  The scanner stands after the name.
void drzgtcolumn(KernelHandle* kh, DrzgtScanner* s, DrzgtColumn** out, int qualified);

// drzgttable: reads one table reference into a new record stored at *out
// (stored first, as in drzgtcolumn).  A part that is no name raises `error`.
void drzgttable(KernelHandle* kh, DrzgtScanner* s, DrzgtTable** out, int error);

// drzgtfreecol, drzgtfreetab: free the record and its nodes; clear *pp.  0.
int drzgtfreecol(KernelHandle* kh, DrzgtColumn** pp);
int drzgtfreetab(KernelHandle* kh, DrzgtTable** pp);
