// Text routines in the session character set: lengths and character counts,
// copies that never split a character, byte-order comparison, ASCII
// case-blind equality, upper-case conversion, and small number and search
// helpers.
//
// All of them walk texts with the set's sequence reader (an invalid or
// cut-short sequence is a one-byte character), so a routine never steps into
// the middle of a multi-byte character; conversions are byte-length
// preserving (single-byte sets translate through the upper-case table,
// multi-byte sets change only one-byte ASCII letters), which is why every
// conversion may work in place.
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform/nls/nls_tables_internal.h"

namespace {

using lang::detail::read_seq;

const unsigned char* ubytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

void set_status(lang::Area* area, int status) {
  if (area) area->status = status;
}

// Bytes of the longest whole-character prefix of text (of `len` bytes) that
// is at most `limit` bytes long.
size_t whole_prefix(const lang::Charset* cs, const char* text, size_t len, size_t limit) {
  size_t i = 0;
  while (i < len) {
    size_t step = read_seq(cs, ubytes(text) + i, len - i).len;
    if (i + step > limit) break;
    i += step;
  }
  return i;
}

// Upper case of n bytes of src into dest (dest may be src).
void upper_bytes(const lang::Handle* h, char* dest, const char* src, size_t n) {
  const lang::Charset* cs = h->charset;
  if (cs->property & lang::kSingleByte) {
    for (size_t i = 0; i < n; ++i) dest[i] = static_cast<char>(cs->upper[ubytes(src)[i]]);
    return;
  }
  size_t i = 0;
  while (i < n) {
    size_t step = read_seq(cs, ubytes(src) + i, n - i).len;
    if (step == 1)
      dest[i] = static_cast<char>(cs->upper[ubytes(src)[i]]);
    else if (dest != src)
      std::memcpy(dest + i, src + i, step);
    i += step;
  }
}

// Upper case of src_len bytes of src into dest of `size` bytes, terminated;
// the shared body of langcase2, langcase and langcasebuf.
int case_into(const lang::Handle* h, char* dest, size_t size, const char* src, size_t src_len, lang::Area* area) {
  if (!dest || !src || size == 0) {
    set_status(area, lang::kBadArgument);
    return 0;
  }
  const lang::Handle* hd = lang::resolve(h);
  size_t n = src_len;
  int status = lang::kOk;
  if (n > size - 1) {
    n = whole_prefix(hd->charset, src, src_len, size - 1);
    status = lang::kTooSmall;
  }
  upper_bytes(hd, dest, src, n);
  dest[n] = '\0';
  set_status(area, status);
  return static_cast<int>(n);
}

// Text length, looking at no more than `max` bytes.
size_t bounded_len(const char* s, size_t max) { return s ? strnlen(s, max) : 0; }

bool ascii_upper_eq(unsigned char a, unsigned char b) {
  if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 'a' + 'A');
  if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 'a' + 'A');
  return a == b;
}

// ASCII case-blind equality of a[0..alen) and b[0..blen), character by
// character: one-byte characters compare folded, longer ones byte for byte.
bool eq_blind(const lang::Charset* cs, const char* a, size_t alen, const char* b, size_t blen) {
  size_t i = 0;
  while (i < alen && i < blen) {
    size_t la = read_seq(cs, ubytes(a) + i, alen - i).len;
    size_t lb = read_seq(cs, ubytes(b) + i, blen - i).len;
    if (la != lb) return false;
    if (la == 1) {
      if (!ascii_upper_eq(ubytes(a)[i], ubytes(b)[i])) return false;
    } else if (std::memcmp(a + i, b + i, la) != 0) {
      return false;
    }
    i += la;
  }
  return alen == blen;
}

}  // namespace

// ---- Lengths ----

size_t langblen(const lang::Handle* h, const char* text, size_t n) {
  if (!text) return 0;
  const lang::Charset* cs = lang::resolve(h)->charset;
  size_t i = 0;
  while (i < n) {
    lang::detail::Seq s = read_seq(cs, ubytes(text) + i, n - i);
    if (s.incomplete) break;
    i += s.len;
  }
  return i;
}

size_t langcharcount(const lang::Handle* h, const char* text, size_t n) {
  if (!text) return 0;
  const lang::Charset* cs = lang::resolve(h)->charset;
  if (cs->property & lang::kSingleByte) return n;
  size_t i = 0, count = 0;
  while (i < n) {
    i += read_seq(cs, ubytes(text) + i, n - i).len;
    ++count;
  }
  return count;
}

size_t langcharbytes(const lang::Handle* h, const char* text, size_t len, size_t count) {
  if (!text) return 0;
  const lang::Charset* cs = lang::resolve(h)->charset;
  size_t i = 0;
  for (size_t c = 0; c < count && i < len; ++c) i += read_seq(cs, ubytes(text) + i, len - i).len;
  return i;
}

size_t langiterr(const lang::Handle* h, const char* p, size_t avail) {
  if (!p) return 0;
  return read_seq(lang::resolve(h)->charset, ubytes(p), avail).len;
}

// ---- Copies ----

size_t langcopy(const lang::Handle* h, char* dest, size_t size, const char* src) {
  if (!dest || size == 0) return 0;
  size_t len = bounded_len(src, SIZE_MAX);
  size_t n = len <= size - 1 ? len : whole_prefix(lang::resolve(h)->charset, src, len, size - 1);
  if (n) std::memmove(dest, src, n);
  dest[n] = '\0';
  return n;
}

size_t langbcopy(const lang::Handle* h, char* dest, size_t size, const char* src, size_t max_src) {
  if (!dest || size == 0) return 0;
  size_t limit = max_src < size - 1 ? max_src : size - 1;
  // Look a few bytes past the limit so that a character straddling it is
  // seen whole (and left out) rather than as a cut-short sequence.
  size_t seen = bounded_len(src, limit + 4);
  size_t n = seen <= limit ? seen : whole_prefix(lang::resolve(h)->charset, src, seen, limit);
  if (n) std::memmove(dest, src, n);
  dest[n] = '\0';
  return n + 1;
}

// ---- Comparison ----

int langcmp(const lang::Handle*, const char* a, const char* b) {
  int r = std::strcmp(a ? a : "", b ? b : "");
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

int langncmp(const lang::Handle*, const char* a, size_t alen, const char* b, size_t blen) {
  for (size_t i = 0;; ++i) {
    unsigned ca = (a && i < alen) ? ubytes(a)[i] : 0;
    unsigned cb = (b && i < blen) ? ubytes(b)[i] : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int langncmp(const lang::Handle* h, const char* a, const char* b, size_t n) { return langncmp(h, a, n, b, n); }

bool langeq2(const lang::Handle* h, const char* a, const char* b) {
  return eq_blind(lang::resolve(h)->charset, a ? a : "", bounded_len(a, SIZE_MAX), b ? b : "",
                  bounded_len(b, SIZE_MAX));
}

bool langeqn(const lang::Handle* h, const char* a, const char* b, size_t n) {
  const lang::Charset* cs = lang::resolve(h)->charset;
  // Bytes of the first n characters of each (a character has at most 4 bytes).
  size_t most = n > SIZE_MAX / 4 ? SIZE_MAX : n * 4;
  size_t alen = langcharbytes(h, a, bounded_len(a, most), n);
  size_t blen = langcharbytes(h, b, bounded_len(b, most), n);
  return eq_blind(cs, a ? a : "", alen, b ? b : "", blen);
}

// ---- Case conversion ----

int langcase2(const lang::Handle* h, char* dest, size_t size, const char* src, lang::Area* area) {
  return case_into(h, dest, size, src, bounded_len(src, SIZE_MAX), area);
}

int langcase(const lang::Handle* h, char* dest, size_t size, const char* src, lang::Area* area) {
  return case_into(h, dest, size, src, bounded_len(src, SIZE_MAX), area);
}

int langcasech(const lang::Handle* h, int ch) {
  if (ch < 0 || ch > 255) return ch;
  return lang::resolve(h)->upper[ch];
}

int langcasen(const lang::Handle* h, char* buf, size_t len) {
  if (buf) upper_bytes(lang::resolve(h), buf, buf, len);
  return 0;
}

int langcasebuf(const lang::Handle* h, char* dest, size_t size, const char* src, size_t src_len, lang::Area* area) {
  return case_into(h, dest, size, src, src_len, area);
}

// ---- Numbers and searching ----

int32_t langtoint(const lang::Handle*, const char* text, size_t n, lang::Area* area) {
  size_t len = bounded_len(text, n);
  size_t i = 0;
  while (i < len && text[i] == ' ') ++i;
  bool negative = false;
  if (i < len && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t first = i;
  int64_t value = 0;
  bool overflow = false;
  for (; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > int64_t{INT32_MAX} + 1) overflow = true, value = int64_t{INT32_MAX} + 1;
  }
  bool digits = i > first;
  while (i < len && text[i] == ' ') ++i;
  if (!digits || i < len) {
    set_status(area, lang::kNoDigits);
    return 0;
  }
  if (negative) value = -value;
  if (overflow || value > INT32_MAX || value < INT32_MIN) {
    set_status(area, lang::kOverflow);
    return 0;
  }
  set_status(area, lang::kOk);
  return static_cast<int32_t>(value);
}

int32_t langatoin(const lang::Handle*, const char* text, size_t n) {
  size_t len = bounded_len(text, n);
  int64_t value = 0;
  for (size_t i = 0; i < len && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > INT32_MAX) return INT32_MAX;
  }
  return static_cast<int32_t>(value);
}

long langspan(const lang::Handle* h, const char* text, size_t len, const char* pattern) {
  if (!text || !pattern) return -1;
  const lang::Charset* cs = lang::resolve(h)->charset;
  size_t n = bounded_len(text, len);
  for (size_t i = 0; i < n;) {
    size_t step = read_seq(cs, ubytes(text) + i, n - i).len;
    if (step == 1 && std::strchr(pattern, text[i])) return static_cast<long>(i);
    i += step;
  }
  return -1;
}
