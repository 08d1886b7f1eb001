// Internal tables of the national-language runtime, shared by its source
// files: the character-set table with its per-byte tables, the multi-byte
// letter test, the language and territory tables and the sequence reader
// that every length, count and iterator routine rests on.
#pragma once

#include <cstddef>

#include "platform/nls/lang.h"

namespace lang::detail {

// All character sets, in table order (index = Charset::index), built once
// on first use.  A set's class and upper-case tables (from ICU character
// properties) are filled only by charset_ready: every set or handle handed
// out of this folder goes through it first.
const Charset* charset_table(size_t* count);
// Set `index` with its class and upper-case tables built (once, on the
// first call for the set; any thread).
const Charset* charset_ready(size_t index);
// Index of the default set, WE8ISO8859P1.
constexpr int kDefaultCharset = 1;

// All languages and territories, in table order.
const Language* language_table(size_t* count);
const Territory* territory_table(size_t* count);

// What the bytes at p (avail of them, avail >= 1) hold.
struct Seq {
  size_t len;       // bytes of the character (>= 1; 1 for invalid or cut short)
  bool incomplete;  // a valid start whose remaining bytes lie beyond avail
};
Seq read_seq(const Charset* cs, const unsigned char* p, size_t avail);

// True when the multi-byte character of `len` bytes at p is a letter.
// (Single bytes are answered by the class table.)
bool mb_is_letter(const Charset* cs, const unsigned char* p, size_t len);

}  // namespace lang::detail
