// National-language runtime: session language, character sets, character
// classes, case conversion, character iteration and conversion between sets.
//
// Everything here is a pure function over immutable tables that are built
// once per process (the first call builds them, thread-safely), so any call
// may be made from several threads at once.  The only mutable state is the
// caller's national-language area (`lang::Area`), whose `status` word holds
// the status of the last call that reports one; each kernel handle owns its
// own area.
//
// Handles
//   `lang::Handle`  a session language: language, territory and character set
//                   (LANGUAGE_TERRITORY.CHARSET).  Handles are interned: the
//                   runtime owns them, they live for the whole process and
//                   callers hold plain `const lang::Handle*`.  A null handle
//                   stands for the default, AMERICAN_AMERICA.WE8ISO8859P1.
//   `lang::Charset` a character set ("set handle"): name, id, property byte,
//                   lead-byte table, class table and upper-case table.
//
// Character sets (name, id, property 0x02 = single-byte):
//   US7ASCII 1 sb, WE8ISO8859P1 2 sb (the default), ISO-8859-15 3 sb,
//   WINDOWS-1252 4 sb, UTF8 900, JA16EUC 830, JA16SJIS 832, EUC-KR 840,
//   GB2312 850, GBK 852, BIG5 865.
//
// NLS_LANG is LANGUAGE_TERRITORY.CHARSET: the language runs to the first '_',
// the character set follows the last '.', the territory lies between.  Names
// may hold blanks ("SIMPLIFIED CHINESE") and are matched exactly (upper case).
// Any part may be empty and then takes its default: language AMERICAN, the
// language's own territory, character set WE8ISO8859P1.  An unknown part gives
// status 18 (language), 19 (territory) or 20 (character set), tested in that
// order.  An unset or empty NLS_LANG gives status 1.
//
// Character classes (per byte of the session set; the class table):
//   0x40 white space (bytes 0x09-0x0D and 0x20), 0x20 digit ('0'..'9' only),
//   0x800 letter, 0x08 lower-case letter.  In a multi-byte set the table
//   describes only the bytes that are characters by themselves; multi-byte
//   characters are classified through the iterator (`lang::Iter`).
//
// Case: every conversion produces upper case.  In a single-byte set a byte is
//   translated through the set's upper-case table (a letter whose upper case
//   is not a single byte of the set stays as it is); in a multi-byte set only
//   the ASCII letters 'a'..'z' change, and bytes inside multi-byte characters
//   (SJIS trail bytes 0x61..0x7A among them) are never touched.
//
// Characters: a character's length comes from the set's lead-byte table
//   (UTF-8 through ICU's U8 macros).  A sequence that is invalid, or that is
//   cut short by the end of the text, counts as a one-byte character, so
//   iteration always advances.  `langblen` alone treats a valid but unfinished
//   sequence at the end as not yet there (more bytes may follow).
//
// Comparison is unsigned byte order (memcmp order), the order in which the
//   database sorts text; `langeq2`/`langeqn` are ASCII case-blind.
//
// Statuses in `Area::status` (set by langenv, langfind, langcase, langcase2,
//   langcasebuf, langtoint, langconvert; other calls leave it alone): see
//   `lang::Status`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lang {

// Status codes left in `Area::status`.
enum Status : int {
  kOk = 0,              // success
  kNotSet = 1,          // NLS_LANG is unset or empty: defaults apply
  kNoDigits = 9,        // langtoint: no number in the text
  kOverflow = 10,       // langtoint: number out of the 32-bit range
  kBadLanguage = 18,    // NLS_LANG language invalid
  kBadTerritory = 19,   // NLS_LANG territory invalid
  kBadCharset = 20,     // NLS_LANG character set invalid
  kTooSmall = 21,       // destination too small: result cut at a character
  kConvertFailed = 22,  // the converter could not be opened or failed
  kBadArgument = 23,    // null pointer or unknown set where one is required
};

// Character-class bits of the class table.
constexpr uint16_t kLower = 0x08;    // lower-case letter
constexpr uint16_t kDigit = 0x20;    // '0'..'9'
constexpr uint16_t kSpace = 0x40;    // 0x09-0x0D, 0x20
constexpr uint16_t kLetter = 0x800;  // letter

// Property-byte bits of a character set.
constexpr uint8_t kSingleByte = 0x02;  // one byte per character; accepted by the single-byte lexers

// How the bytes of a set form characters.
enum class Encoding : uint8_t {
  single,  // one byte per character
  utf8,    // UTF-8
  euc_jp,  // 8E xx half-width kana, 8F xx xx, A1-FE xx
  sjis,    // leads 81-9F, E0-FC; trails 40-7E, 80-FC
  euc,     // leads A1-FE; trails A1-FE (EUC-KR, GB2312)
  gbk,     // leads 81-FE; trails 40-7E, 80-FE
  big5,    // leads 81-FE; trails 40-7E, A1-FE
};

// A character set ("set handle").  Immutable; owned by the runtime.
struct Charset {
  const char* name;         // session name, e.g. "WE8ISO8859P1"
  int id;                   // numeric id, e.g. 830 for JA16EUC
  uint8_t property;         // bit kSingleByte for single-byte sets
  Encoding encoding;        // how bytes form characters
  uint8_t min_bytes;        // fewest bytes of one character
  uint8_t max_bytes;        // most bytes of one character
  const char* converter;    // ICU converter name
  int index;                // position in the runtime's set table
  const uint16_t* classes;  // 256 class words (kSpace, kDigit, kLetter, kLower)
  const uint8_t* upper;     // 256 bytes: upper case of each byte
  const uint8_t* lead;      // 256 bytes: length of a character from its first byte
                            // (0 = cannot start a multi-byte character: one byte)
};

// A language of NLS_LANG.
struct Language {
  const char* name;  // e.g. "AMERICAN", "SIMPLIFIED CHINESE"
  int territory;     // index of its default territory
  int case_kind;     // property item 107: 1 written with letter case, 2 without
};

// A territory of NLS_LANG with its single-byte number punctuation.
struct Territory {
  const char* name;      // e.g. "AMERICA", "UNITED KINGDOM"
  char decimal_point;    // e.g. '.'
  char group_separator;  // e.g. ','
};

// A session language ("language handle").  Immutable; interned by the runtime.
struct Handle {
  const Language* language;    // language part
  const Territory* territory;  // territory part
  const Charset* charset;      // character-set part
  uint8_t property;            // = charset->property (bit kSingleByte)
  const uint16_t* classes;     // = charset->classes
  const uint8_t* upper;        // = charset->upper
  char decimal_point;          // = territory->decimal_point
  char group_separator;        // = territory->group_separator
};

// National-language area: one per kernel handle (or per thread that wants
// statuses).  Plain data; a zero-filled area is a valid, initialised one.
struct Area {
  int status;             // status of the last call that reports one
  const Handle* current;  // handle in effect (langcurrent); null = default
};

// ---- Character classes of single bytes (C++ helpers) ----
// Each takes a handle (null = default) and a byte value 0..255.

// The handle itself, or the default handle for null.
const Handle* resolve(const Handle* h);
// Class word of byte `ch` in the set of `h`.
inline uint16_t class_of(const Handle* h, unsigned char ch) { return resolve(h)->classes[ch]; }
inline bool is_letter(const Handle* h, unsigned char ch) { return class_of(h, ch) & kLetter; }
inline bool is_digit(const Handle* h, unsigned char ch) { return class_of(h, ch) & kDigit; }
inline bool is_space(const Handle* h, unsigned char ch) { return class_of(h, ch) & kSpace; }
inline bool is_lower(const Handle* h, unsigned char ch) { return class_of(h, ch) & kLower; }
// Upper case of byte `ch` (the byte itself when it has none in the set).
inline unsigned char to_upper(const Handle* h, unsigned char ch) { return resolve(h)->upper[ch]; }
// True when the session set has one byte per character (property bit 0x02).
inline bool single_byte(const Handle* h) { return resolve(h)->property & kSingleByte; }

// Bytes of the character that starts at `p`, at most `avail` (>= 1 when
// avail > 0; 0 when avail is 0).  Invalid or truncated sequences give 1.
size_t char_len(const Charset* cs, const char* p, size_t avail);

// ---- Read iterator over a text of the session set ----
// Plain data: may live in a zero-filled record; set up with `start` or
// `langiter`.  `pos` is always at the first byte of a character.
struct Iter {
  const Handle* h;    // session language (never null after start)
  const char* begin;  // first byte of the text
  const char* pos;    // current character
  const char* end;    // one past the last byte of the text

  // Start over `len` bytes of `text` (the current character is the first).
  void start(const Handle* hd, const char* text, size_t len);
  // True when no character is left.
  bool at_end() const { return pos >= end; }
  // Byte offset of the current character from the start of the text.
  size_t offset() const { return static_cast<size_t>(pos - begin); }
  // Bytes of the current character (0 at the end).
  size_t len() const;
  // Step to the next character; false (and no move) at the end.
  bool next();
  // Step over up to n characters; returns how many were passed.
  size_t advance(size_t n);
  // Bytes taken by the next n characters from the current one (fewer at the end).
  size_t bytes_of(size_t n) const;
  // True when the current character is the single-byte ASCII character c.
  bool is(char c) const;
  // True when the character after the current one is the single-byte ASCII character c.
  bool next_is(char c) const;
  // True when the current character is one byte long.
  bool is_single() const { return len() == 1; }
  // Class tests of the current character (false at the end).
  bool is_letter() const;
  bool is_digit() const;
  bool is_space() const;
  // First byte of the current character (0 at the end).
  unsigned char byte() const { return at_end() ? 0 : static_cast<unsigned char>(*pos); }
};

// ---- Write iterator into a caller's buffer ----
// Never splits a character and always leaves room for a terminator.
struct Writer {
  const Handle* h;  // session language (never null after start)
  char* buf;        // destination
  size_t cap;       // bytes of the destination, terminator included
  size_t len;       // bytes written so far

  // Start writing into `size` bytes of `dest` (len 0, dest[0] = NUL when size > 0).
  void start(const Handle* hd, char* dest, size_t size);
  // Bytes still free for characters (one byte is kept for the terminator).
  size_t room() const { return cap > len + 1 ? cap - len - 1 : 0; }
  // Append the current character of `it`, upper-cased when `upper`; false
  // (nothing written) when it does not fit or `it` is at its end.
  bool put(const Iter& it, bool upper);
  // Append one byte; false when it does not fit.
  bool put_byte(char c);
  // Write the terminator after the text (buf[len] = NUL); no-op when cap is 0.
  void finish();
};

}  // namespace lang

// ---- Session set-up ----

// Prepare an area: status 0, no current handle.  The three numbers are
// reserved and must be 0.  Returns 0.
int langinit(lang::Area* area, int, int, int);

// Language handle from NLS_LANG.  Null with area->status 1 (unset or empty),
// 18, 19 or 20; otherwise the handle with status 0.
const lang::Handle* langenv(lang::Area* area);

// Make `h` the handle in effect (null = the defaults,
// AMERICAN_AMERICA.WE8ISO8859P1) and return it.
const lang::Handle* langcurrent(lang::Area* area, const lang::Handle* h);

// Default handle, AMERICAN_AMERICA.WE8ISO8859P1.
const lang::Handle* langdefault();

// Language handle for a LANGUAGE_TERRITORY.CHARSET text; null when a part is
// unknown (area->status 18/19/20 when an area is given, else 0 on success).
// Empty or null text gives the default handle.
const lang::Handle* langfind(const char* nls_lang, lang::Area* area = nullptr);

// Character set by name ("JA16EUC"); null when unknown.
const lang::Charset* langcsfind(const char* set_name);
// Character set by id (830); null when unknown.
const lang::Charset* langcsbyid(int id);
// Character set of a handle (null = default).
const lang::Charset* langcsget(const lang::Handle* h);
// Id of a character set; -1 for null.
int langcsnum(const lang::Charset* cs);
// Id of the handle's character set.
int langcsid(const lang::Handle* h);

// Name of the handle's character set into buf (NUL-terminated, cut to
// size - 1 bytes); returns the bytes written without the terminator.
int langcsname(const lang::Handle* h, char* buf, size_t size, lang::Area* area);
// Full name "LANGUAGE_TERRITORY.CHARSET" into buf, as langcsname.
int langname(const lang::Handle* h, char* buf, size_t size);

// Property item of the language.  Item 107 tells whether the language's
// writing has letter case: 1 when it has (the Latin-script languages), 2 when
// it has none (Japanese, Korean, Chinese), whatever the character set; a
// lexer refuses to keep mixed case for the second kind.  Unknown items
// answer -1.
int langitem(const lang::Handle* h, int item);

// ---- Conversion between character sets ----

// Growth factor for converting from `from` into `to`: the most bytes of a
// character of `to` divided by the fewest of `from`, rounded up; 0 when
// either set is null.
int langratio(const lang::Charset* to, const lang::Charset* from);

// Convert src_len bytes of `src` in set `from` into `dest` (dest_size bytes)
// in set `to`; no terminator is written.  Characters without a form in `to`
// become '?'.  Returns the output length; -1 with area->status kTooSmall when
// the output does not fit, kConvertFailed or kBadArgument on other failures.
// Opens its own converters on every call, so it is safe from any thread.
int langconvert(char* dest, size_t dest_size, const lang::Charset* to, const char* src, size_t src_len,
                const lang::Charset* from, lang::Area* area);

// ---- Lengths and characters ----

// Bytes of the longest prefix of whole characters within the first n bytes
// (a valid but unfinished last sequence is left out).
size_t langblen(const lang::Handle* h, const char* text, size_t n);
// Characters in the first n bytes.
size_t langcharcount(const lang::Handle* h, const char* text, size_t n);
// Bytes of the first `count` characters of a text of `len` bytes (at most len).
size_t langcharbytes(const lang::Handle* h, const char* text, size_t len, size_t count);
// Bytes of the character that starts at p (at most avail; 1 for invalid).
size_t langiterr(const lang::Handle* h, const char* p, size_t avail);

// ---- Copies (never split a character; always NUL-terminate when size > 0) ----

// Copy the NUL-terminated src into dest of `size` bytes; returns the bytes
// copied without the terminator (src is cut at a character when too long).
size_t langcopy(const lang::Handle* h, char* dest, size_t size, const char* src);
// Copy at most max_src bytes of the NUL-terminated src into dest of `size`
// bytes; returns the bytes used including the terminator (0 when size is 0).
size_t langbcopy(const lang::Handle* h, char* dest, size_t size, const char* src, size_t max_src);

// ---- Comparison ----

// Unsigned byte order of two NUL-terminated texts (<0, 0, >0).
int langcmp(const lang::Handle* h, const char* a, const char* b);
// Unsigned byte order of a[0..alen) and b[0..blen), each also ending at a NUL.
int langncmp(const lang::Handle* h, const char* a, size_t alen, const char* b, size_t blen);
// Unsigned byte order of at most n bytes of each (ending at a NUL), like strncmp.
int langncmp(const lang::Handle* h, const char* a, const char* b, size_t n);
// ASCII case-blind equality of two NUL-terminated texts.
bool langeq2(const lang::Handle* h, const char* a, const char* b);
// ASCII case-blind equality of at most n characters of each (ending at a NUL).
bool langeqn(const lang::Handle* h, const char* a, const char* b, size_t n);

// ---- Case conversion (all produce upper case) ----

// Upper case of the NUL-terminated src into dest of `size` bytes (dest may be
// src).  Returns the length without the terminator; area->status 0, or
// kTooSmall when the result had to be cut (at a character).
int langcase2(const lang::Handle* h, char* dest, size_t size, const char* src, lang::Area* area);
// Word case conversion; the same conversion as langcase2.
int langcase(const lang::Handle* h, char* dest, size_t size, const char* src, lang::Area* area);
// Upper case of one byte value (0..255); agrees with langcase byte by byte.
int langcasech(const lang::Handle* h, int ch);
// Upper-case len bytes of buf in place; returns 0.
int langcasen(const lang::Handle* h, char* buf, size_t len);
// Upper case of src_len bytes of src into dest of `size` bytes (dest may be
// src), NUL-terminated; returns the length, cut at a character (status
// kTooSmall) when it does not fit.
int langcasebuf(const lang::Handle* h, char* dest, size_t size, const char* src, size_t src_len, lang::Area* area);

// ---- Numbers and searching ----

// Integer from at most n bytes of text (stops at a NUL): optional blanks, an
// optional sign, decimal digits, optional blanks.  Status 0; kNoDigits (9)
// when there are no digits or other characters follow; kOverflow (10) out of
// the 32-bit range.  Returns the value (0 on failure).
int32_t langtoint(const lang::Handle* h, const char* text, size_t n, lang::Area* area);
// Decimal value of the leading digits among at most n bytes (0 when none;
// stops at the first non-digit; saturates at INT32_MAX).
int32_t langatoin(const lang::Handle* h, const char* text, size_t n);
// Byte offset of the first character among len bytes of text (stopping at a
// NUL) that is one of the single-byte characters of `pattern`; -1 when none.
long langspan(const lang::Handle* h, const char* text, size_t len, const char* pattern);

// ---- Iterators (C-style names over lang::Iter / lang::Writer) ----

// Start a read iterator over len bytes of text; returns 0.
int langiter(lang::Iter* it, const lang::Handle* h, const char* text, size_t len);
// Start a write iterator over size bytes of dest; returns 0.
int langwiter(lang::Writer* w, const lang::Handle* h, char* dest, size_t size);
// Step to the next character: 0, or 1 at the end.
int langnext(lang::Iter* it);
