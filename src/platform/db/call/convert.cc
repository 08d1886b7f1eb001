// External-type conversions (see convert.h).
#include "platform/db/call/convert.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "platform/core/hex.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/numbers_dates.h"
#include "platform/db/vci.h"

namespace vdb {
namespace {

bool hex_decode(const std::string& in, std::string* out) {
  out->clear();
  if (in.size() % 2 != 0) return false;
  for (size_t i = 0; i < in.size(); i += 2) {
    int a = plat::hex_value(in[i]), b = plat::hex_value(in[i + 1]);
    if (a < 0 || b < 0) return false;
    out->push_back(static_cast<char>(a * 16 + b));
  }
  return true;
}

std::string hex_encode(const std::string& in) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(in.size() * 2);
  for (unsigned char c : in) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Writes the whole number `v` into an integer define as write_whole does;
// a real is rounded to the nearest whole number first.
bool write_int(unsigned char* p, int32_t size, bool is_signed, const Value& v) {
  if (v.kind != Value::kReal) return write_whole(p, size, is_signed, v.i);
  // The range of the define, as reals for the test of a real (2^63 and
  // 2^64 are exact there; the largest values themselves are not).
  const int bits = 8 * size;
  const double r = std::round(v.d);
  const double top = std::ldexp(1.0, is_signed ? bits - 1 : bits);  // first value above the range
  const double bottom = is_signed ? -top : 0.0;
  if (!(r >= bottom && r < top)) return false;  // also NaN
  if (!is_signed && size == 8) {
    const uint64_t u = static_cast<uint64_t>(r);
    std::memcpy(p, &u, 8);
    return true;
  }
  return write_whole(p, size, is_signed, static_cast<int64_t>(r));
}

// Parses a decimal text as the dialect reads numbers (surrounding blanks
// allowed).  False when it is no number.
bool parse_decimal(const std::string& s, Value* out) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  if (b == e) return false;
  std::string t = s.substr(b, e - b);
  errno = 0;
  char* end = nullptr;
  long long i = std::strtoll(t.c_str(), &end, 10);
  if (*end == '\0' && errno == 0) {
    out->kind = Value::kInt;
    out->i = i;
    return true;
  }
  double d = std::strtod(t.c_str(), &end);
  if (*end != '\0' || !std::isfinite(d)) return false;
  for (char c : t)  // strtod also takes "inf", "nan" and hexadecimal
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  out->kind = Value::kReal;
  out->d = d;
  return true;
}

}  // namespace

std::string value_text(const Value& v, bool hex_blobs) {
  char buf[64];
  switch (v.kind) {
    case Value::kNull: return {};
    case Value::kInt: std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v.i)); return buf;
    case Value::kReal: return format_number(v.d);  // one way of printing numbers for the whole layer
    case Value::kText: return v.s;
    case Value::kBlob: return hex_blobs ? hex_encode(v.s) : v.s;
  }
  return {};
}

int slot_check(const Slot& s, bool define) {
  switch (s.type) {
    case vci::kExtInteger:
    case vci::kExtUnsigned: return s.size == 1 || s.size == 2 || s.size == 4 || s.size == 8 ? 0 : 932;
    case vci::kExtLongVarchar:
    case vci::kExtLongVarraw:
      if (!define && s.size == -1) return 0;
      return s.size >= 4 ? 0 : 932;
    case vci::kExtString:
      if (!define && s.size == -1) return 0;  // NUL-terminated, any length
      return s.size > 0 ? 0 : 932;
    case vci::kExtText:
    case vci::kExtLong:
    case vci::kExtChar:
    case vci::kExtLongRaw: return s.size >= 0 && !(define && s.size == 0) ? 0 : 932;
    default: return 932;
  }
}

int bind_read(const Slot& b, size_t row, int16_t column_type, Value* out, bool by_reference) {
  // The bytes go into out->s, whose capacity is kept: a caller that reads
  // every row into the same Value allocates only for growth.  By reference
  // they stay where they are, unless a conversion makes new ones.
  out->kind = Value::kNull;
  out->i = 0;
  out->d = 0;
  out->ref = {};
  std::string& bytes = out->s;
  bytes.clear();
  if (b.indicators && b.indicators[row] == -1) return 0;  // NULL
  if (b.data == nullptr) return 0;
  size_t stride = b.size > 0 ? static_cast<size_t>(b.size) : 0;
  const unsigned char* p = static_cast<const unsigned char*>(b.data) + row * stride;
  const char* from = nullptr;  // the value's bytes in the caller's memory
  size_t n = 0;
  bool binary = false;
  switch (b.type) {
    case vci::kExtInteger:
    case vci::kExtUnsigned:
      if (!read_int(p, b.size, b.type == vci::kExtInteger, &out->i)) return kNumericOverflow;
      out->kind = Value::kInt;
      return 0;
    case vci::kExtString:
    case vci::kExtText:
    case vci::kExtLong:
    case vci::kExtChar:
    case vci::kExtLongRaw:
      from = reinterpret_cast<const char*>(p);
      bind_text_extent(b, row, from, &n, &binary);
      break;
    case vci::kExtLongVarchar:
    case vci::kExtLongVarraw: {
      // 4-byte length, then the value; the prefix alone gives the length.
      uint32_t len;
      std::memcpy(&len, p, 4);
      if (b.size >= 4 && len > static_cast<uint32_t>(b.size) - 4) len = static_cast<uint32_t>(b.size) - 4;
      from = reinterpret_cast<const char*>(p) + 4;
      n = len;
      binary = b.type == vci::kExtLongVarraw;
      break;
    }
    default: return 932;
  }
  if (n == 0) return 0;  // empty text is NULL
  const bool converted = !binary && (column_type == vci::kTypeRaw || column_type == vci::kTypeDate);
  if (by_reference && !converted) {
    out->ref = std::string_view(from, n);
    out->kind = binary || column_type == vci::kTypeLongRaw ? Value::kBlob : Value::kText;
    return 0;
  }
  bytes.assign(from, n);
  if (!binary && column_type == vci::kTypeRaw) {
    std::string hex;
    hex.swap(bytes);
    if (!hex_decode(hex, &out->s)) {
      out->s.clear();
      return kBadHex;
    }
    out->kind = Value::kBlob;
    return 0;
  }
  if (!binary && column_type == vci::kTypeDate) {
    // Text into a DATE column is read in the default format
    // ('YYYY-MM-DD HH24:MI:SS'; fields the text ends before take their
    // defaults), so the column only ever holds well-formed dates.
    out->kind = Value::kText;
    return to_date_text(bytes, "", out->s);
  }
  out->kind = binary || column_type == vci::kTypeLongRaw ? Value::kBlob : Value::kText;
  return 0;
}

int define_write(const Slot& d, size_t row, const Value& v) {
  size_t stride = d.size > 0 ? static_cast<size_t>(d.size) : 0;
  unsigned char* p = static_cast<unsigned char*>(d.data) + row * stride;
  auto finish = [&](int code, int16_t ind, size_t len) {
    if (d.indicators) d.indicators[row] = ind;
    if (d.lengths) d.lengths[row] = static_cast<uint16_t>(len > 0xffff ? 0xffff : len);
    if (d.rcodes) d.rcodes[row] = static_cast<uint16_t>(code);
    return code;
  };
  if (v.kind == Value::kNull) {
    if (d.type == vci::kExtString && d.size > 0) p[0] = '\0';
    if (d.type == vci::kExtLongVarchar || d.type == vci::kExtLongVarraw) std::memset(p, 0, d.size >= 4 ? 4 : 0);
    return finish(kNullFetched, -1, 0);
  }
  switch (d.type) {
    case vci::kExtInteger:
    case vci::kExtUnsigned: {
      // A number is written as it is; a text or binary is read as one first.
      const bool is_signed = d.type == vci::kExtInteger;
      if (v.kind == Value::kText || v.kind == Value::kBlob) {
        Value parsed;
        if (!parse_decimal(v.s, &parsed)) return finish(kInvalidNumber, 0, 0);
        if (!write_int(p, d.size, is_signed, parsed)) return finish(kIntegerOverflow, 0, 0);
      } else if (!write_int(p, d.size, is_signed, v)) {
        return finish(kIntegerOverflow, 0, 0);
      }
      return finish(0, 0, static_cast<size_t>(d.size));
    }
    case vci::kExtString:
    case vci::kExtText:
    case vci::kExtLong:
    case vci::kExtChar:
    case vci::kExtLongRaw:
    case vci::kExtLongVarchar:
    case vci::kExtLongVarraw: {
      bool raw_out = d.type == vci::kExtLongRaw || d.type == vci::kExtLongVarraw;
      // A text, and a binary into a binary define, are copied from the
      // value itself; only numbers and hex-printed binaries are printed.
      std::string printed;
      std::string_view s;
      if (v.kind == Value::kText || (v.kind == Value::kBlob && raw_out)) {
        s = v.s;
      } else {
        printed = value_text(v, !raw_out);
        s = printed;
      }
      bool prefixed = d.type == vci::kExtLongVarchar || d.type == vci::kExtLongVarraw;
      size_t cap = d.size < 0 ? 0 : static_cast<size_t>(d.size);
      if (d.type == vci::kExtString) cap = cap > 0 ? cap - 1 : 0;
      if (prefixed) cap = cap >= 4 ? cap - 4 : 0;
      size_t n = s.size() < cap ? s.size() : cap;
      unsigned char* dst = prefixed ? p + 4 : p;
      std::memcpy(dst, s.data(), n);
      if (d.type == vci::kExtString && d.size > 0) dst[n] = '\0';
      if (d.type == vci::kExtChar && n < cap) std::memset(dst + n, ' ', cap - n);
      if (prefixed) {
        uint32_t len = static_cast<uint32_t>(n);
        std::memcpy(p, &len, 4);
      }
      size_t reported = d.type == vci::kExtChar ? cap : n;
      if (n < s.size()) {
        int16_t ind = s.size() > 32767 ? -2 : static_cast<int16_t>(s.size());
        return finish(kTruncated, ind, reported);
      }
      return finish(0, 0, reported);
    }
    default: return finish(932, 0, 0);
  }
}

}  // namespace vdb
