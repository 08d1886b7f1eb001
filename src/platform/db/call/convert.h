// Conversions between the program's external types and backend values.
//
// In (binds): a bound element becomes a backend value, read from the
// caller's memory at execute time.  Indicator -1 and an empty text bind
// NULL (the dialect's empty string is NULL).  Types 94 and 95 carry their
// length in a 4-byte prefix; with size -1 the prefix alone gives it.  Text
// bound for a RAW column is hexadecimal and is decoded (1465 otherwise).
//
// Out (defines): a backend value is written into a define's row slot.
// Numbers print as the dialect prints them (integers without ".0"), bytes
// into text types print as hexadecimal, texts into integer types are parsed
// (1722 when they are no number).  NULL and truncation are reported per row
// (1405, 1406) in the row's code, indicator and length.  A number that does
// not fit an integer define of its width and sign is never cut: the row's
// code is 1455, and the fetch fails with it even where the define keeps
// per-row codes (a cut number would read as another, valid one).  An
// unsigned 8-byte bind above the largest signed 8-byte value, which the
// backend cannot hold, answers 1426.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/db/backend/backend.h"
#include "platform/db/call/errors.h"
#include "platform/db/vci.h"

namespace vdb {

// A bind or define as the caller gave it.
struct Slot {
  void* data = nullptr;           // first element
  int32_t size = 0;               // bytes per element (-1: see the type rules)
  int type = 0;                   // external type
  int16_t* indicators = nullptr;  // per element, may be null
  uint16_t* lengths = nullptr;    // per element, may be null
  uint16_t* rcodes = nullptr;     // per element (defines), may be null
  bool array = false;             // element i lies at data + i*size (else one value)
  int32_t max_count = 0;          // block array out-binds: capacity in elements
  uint32_t* cur_count = nullptr;  // block array out-binds: elements returned
};

// Checks that a slot can be used safely: a known external type, integers
// of 1, 2, 4 or 8 bytes, prefixed types with room for their prefix (binds
// may give -1), defines with a buffer and a positive size.  Answers 0 or
// 932.
int slot_check(const Slot& s, bool define);

// Reads element `row` of bind slot `b` into `out`.  `column_type` is the
// internal type of the column the bind feeds (0 unknown).  With
// `by_reference` a text or binary value that needs no conversion is left
// in the caller's memory (out->ref), for Statement::bind_ref.  Answers 0
// or a return code (1465 bad hexadecimal, 1722 bad number text for an
// integer type, 1426 an unsigned 8-byte value beyond the backend's
// integers, 932 unknown external type).
int bind_read(const Slot& b, size_t row, int16_t column_type, Value* out, bool by_reference = false);

// Writes `v` into element `row` of define slot `d`.  Answers 0 or the row's
// code: 1405 NULL, 1406 truncated, 1722 not a number, 1455 a number beyond
// the integer define's range (nothing written), 932 unknown type.
// Indicator: -1 NULL, the value's full length when truncated, else 0.
int define_write(const Slot& d, size_t row, const Value& v);

// Writes the integer `i` into an integer define of `size` bytes (1, 2, 4
// or 8; signed or not).  False, with nothing written, when it does not
// fit: a value cut to the define's width would be another number, so the
// caller fails the fetch instead.
inline bool write_whole(unsigned char* p, int32_t size, bool is_signed, int64_t i) {
  const int bits = 8 * size;
  if (!is_signed && i < 0) return false;
  if (size < 8) {
    const int64_t top = is_signed ? (int64_t{1} << (bits - 1)) - 1 : (int64_t{1} << bits) - 1;
    const int64_t bottom = is_signed ? -(int64_t{1} << (bits - 1)) : 0;
    if (i < bottom || i > top) return false;
  }
  switch (size) {
    case 1: {
      const uint8_t x = static_cast<uint8_t>(i);
      std::memcpy(p, &x, 1);
      break;
    }
    case 2: {
      const uint16_t x = static_cast<uint16_t>(i);
      std::memcpy(p, &x, 2);
      break;
    }
    case 8: std::memcpy(p, &i, 8); break;
    default: {
      const uint32_t x = static_cast<uint32_t>(i);
      std::memcpy(p, &x, 4);
      break;
    }
  }
  return true;
}

// Writes column value `v`, read where the backend holds it, into element
// `row` of define slot `d` when they pair without a conversion: an integer
// into an integer define, a text into a string, text or long define, a
// text or binary into a long raw define, an integer's digits into a string
// define, each whole (a text or digits that a string define holds with
// its terminating NUL).  Answers 0 with the define's
// indicator, length and code set as define_write sets them, or -1 with
// nothing written for any other value or define, and for a value the
// define would cut or a number beyond its range: define_write reports
// those from the value read as usual.  Inline: a fetch writes every
// column of every row through it.
inline int define_write_ref(const Slot& d, size_t row, const Statement::ColumnRef& v) {
  const size_t stride = d.size > 0 ? static_cast<size_t>(d.size) : 0;
  unsigned char* p = static_cast<unsigned char*>(d.data) + row * stride;
  size_t reported = 0;
  switch (d.type) {
    case vci::kExtInteger:
    case vci::kExtUnsigned: {
      if (v.kind != Value::kInt || !write_whole(p, d.size, d.type == vci::kExtInteger, v.i)) return -1;
      reported = static_cast<size_t>(d.size);
      break;
    }
    case vci::kExtString:
    case vci::kExtText:
    case vci::kExtLong:
    case vci::kExtLongRaw: {
      if (v.kind == Value::kInt && d.type == vci::kExtString) {
        // An integer into a string define (a document's numeric key): its
        // digits as define_write prints them, whole with their NUL.
        char digits[24];
        const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, v.i).ptr - digits);
        if (d.size <= 0 || n >= static_cast<size_t>(d.size)) return -1;
        std::memcpy(p, digits, n);
        p[n] = '\0';
        reported = n;
        break;
      }
      // Binary into a text define prints as hexadecimal: not here.
      if (v.kind != Value::kText && !(v.kind == Value::kBlob && d.type == vci::kExtLongRaw)) return -1;
      const size_t n = v.bytes.size();
      const size_t cap = d.size < 0 ? 0 : static_cast<size_t>(d.size);
      if (d.type == vci::kExtString ? n >= cap : n > cap) return -1;
      if (n > 0) std::memcpy(p, v.bytes.data(), n);
      if (d.type == vci::kExtString) p[n] = '\0';
      reported = n;
      break;
    }
    default: return -1;
  }
  if (d.indicators) d.indicators[row] = 0;
  if (d.lengths) d.lengths[row] = static_cast<uint16_t>(reported > 0xffff ? 0xffff : reported);
  if (d.rcodes) d.rcodes[row] = 0;
  return 0;
}

// Reads an integer of `size` bytes into *out.  False for an unsigned
// 8-byte value above the largest signed one, which the backend's integers
// cannot hold.
inline bool read_int(const unsigned char* p, int32_t size, bool is_signed, int64_t* out) {
  switch (size) {
    case 1: *out = is_signed ? static_cast<int64_t>(static_cast<int8_t>(*p)) : *p; return true;
    case 2: {
      uint16_t u;
      std::memcpy(&u, p, 2);
      *out = is_signed ? static_cast<int16_t>(u) : u;
      return true;
    }
    case 8: {
      uint64_t u;
      std::memcpy(&u, p, 8);
      if (!is_signed && u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
      *out = static_cast<int64_t>(u);
      return true;
    }
    default: {
      uint32_t u;
      std::memcpy(&u, p, 4);
      *out = is_signed ? static_cast<int32_t>(u) : static_cast<int64_t>(u);
      return true;
    }
  }
}

// Reads element `row` of bind slot `b` when it binds an integer (external
// integer or unsigned type, not NULL by its indicator) into *out: 0, 1426
// as bind_read answers it, or -1 for any other bind (read with bind_read).
// Inline, as bind_read_ref: an array insert reads every element of every
// row through them.
inline int bind_read_int(const Slot& b, size_t row, int64_t* out) {
  if ((b.type != vci::kExtInteger && b.type != vci::kExtUnsigned) || b.data == nullptr) return -1;
  if (b.indicators && b.indicators[row] == -1) return -1;
  const size_t stride = b.size > 0 ? static_cast<size_t>(b.size) : 0;
  const unsigned char* p = static_cast<const unsigned char*>(b.data) + row * stride;
  return read_int(p, b.size, b.type == vci::kExtInteger, out) ? 0 : kNumericOverflow;
}

// The length of element `row` of a string, text, long, char or long raw
// bind slot `b` whose bytes start at `from` (a string up to its NUL, the
// others by their lengths, none beyond the slot's size); *binary says
// whether it is a long raw.  False for any other type.
inline bool bind_text_extent(const Slot& b, size_t row, const char* from, size_t* n, bool* binary) {
  *binary = false;
  switch (b.type) {
    case vci::kExtString: *n = b.size < 0 ? std::strlen(from) : strnlen(from, static_cast<size_t>(b.size)); return true;
    case vci::kExtText:
    case vci::kExtLong:
    case vci::kExtChar:
    case vci::kExtLongRaw:
      *n = b.lengths ? b.lengths[row] : static_cast<size_t>(b.size < 0 ? 0 : b.size);
      if (b.size >= 0 && *n > static_cast<size_t>(b.size)) *n = static_cast<size_t>(b.size);
      *binary = b.type == vci::kExtLongRaw;
      return true;
    default: return false;
  }
}

// Reads element `row` of bind slot `b` by reference, as bind_read does with
// `by_reference`, when it is a text or binary of the caller's memory that
// binds as it lies: a string, text, long, char or long raw, not NULL by its
// indicator, of at least one byte, into a column that converts no text (not
// RAW, not DATE).  0 with `out` as bind_read sets it; -1 for any other bind
// (read with bind_read).
inline int bind_read_ref(const Slot& b, size_t row, int16_t column_type, Value* out) {
  if (b.data == nullptr || (b.indicators && b.indicators[row] == -1)) return -1;
  const size_t stride = b.size > 0 ? static_cast<size_t>(b.size) : 0;
  const char* from = static_cast<const char*>(b.data) + row * stride;
  size_t n = 0;
  bool binary = false;
  if (!bind_text_extent(b, row, from, &n, &binary)) return -1;
  if (n == 0 || (!binary && (column_type == vci::kTypeRaw || column_type == vci::kTypeDate))) return -1;
  out->kind = binary || column_type == vci::kTypeLongRaw ? Value::kBlob : Value::kText;
  out->i = 0;
  out->d = 0;
  out->s.clear();
  out->ref = std::string_view(from, n);
  return 0;
}

// The text a value gives when read as text (numbers as the dialect prints
// them, bytes as hexadecimal when `hex_blobs`).
std::string value_text(const Value& v, bool hex_blobs);

}  // namespace vdb
