// Posting-list readers (drebc): walking a stored list in place, document by
// document and occurrence by occurrence, without copying it.
//
// The reader always holds the selector of the next item.  Its position is
// a byte pointer and a phase: phase 0 means the next nibble is the low half
// of the current byte, phase 1 its high half.  An item of N data nibbles is
// read together with the selector that follows it, N + 1 nibbles from the
// current one on:
//
//   nibble index  phase, phase+1, ..., phase+N-1 | phase+N
//                 data nibbles (lowest first)    | next selector
//
// so the item lies in bytes cur[0] .. cur[(phase + N) / 2].  That one
// bound is checked against the list's stored length before the item is
// touched: a list cut short, or one whose nibbles say otherwise than the
// writer would have, gives internal error 50600 and never a read beyond
// the value.
#include <bit>
#include <cstring>

#include "index/drebc.h"
#include "kernel/drue.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebc";

// Pushes the error of a list that cannot be read on and marks the reader
// failed.  Answers 1.
int broken(DrebcReader* r, int line, const char* what) {
  r->broken = 1;
  return druepushint(r->kh, 0, kDrgInternal, 2, kSrc, line, {plat::arg_text(what)});
}

DrebcClass cls_of(const DrebcReader* r, int scheme) { return kDrebcSelectors[scheme][r->sel].cls; }

// Reads the current item's data nibbles into *v (when given) and the next
// selector.  False when they would lie past the list's end.
bool take(DrebcReader* r, int scheme, std::uint32_t* v) {
  const unsigned n = kDrebcSelectors[scheme][r->sel].nibbles;
  const unsigned last = r->phase + n;  // nibble index of the next selector
  if (static_cast<std::size_t>(last / 2) >= static_cast<std::size_t>(r->end - r->cur)) {
    return false;
  }
  // At most 1 + 8 + 1 nibbles: five bytes, lowest first.  Far from the
  // end one load takes eight; near it the bytes are gathered one by one.
  std::uint64_t bits = 0;
  if (r->end - r->cur >= 8) {
    std::memcpy(&bits, r->cur, 8);
    if constexpr (std::endian::native == std::endian::big) bits = __builtin_bswap64(bits);
  } else {
    for (unsigned b = 0; b <= last / 2; ++b) bits |= std::uint64_t{r->cur[b]} << (8 * b);
  }
  bits >>= 4 * r->phase;
  if (v != nullptr) *v = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << (4 * n)) - 1));
  r->sel = static_cast<std::uint8_t>((bits >> (4 * n)) & 0xF);
  r->cur += (last + 1) / 2;
  r->phase = static_cast<std::uint16_t>((last + 1) & 1);
  return true;
}

// Checks the reader and the scheme before any walk.  0; 1 pushed.
int usable(DrebcReader* r, int scheme) {
  if (scheme != 0 && scheme != 1) return broken(r, __LINE__, "posting list scheme");
  if (r->broken != 0) return broken(r, __LINE__, "posting list already failed");
  return 0;
}

constexpr bool in_document(DrebcClass c) {
  return c == DrebcClass::kPosition || c == DrebcClass::kList1 || c == DrebcClass::kList2;
}

// The selectors of a scheme whose items belong to the current document
// (positions and attached values), and those of positions, as bit masks.
constexpr std::uint16_t selector_mask(int scheme, bool positions_only) {
  std::uint16_t mask = 0;
  for (unsigned sel = 0; sel < 16; ++sel) {
    const DrebcClass c = kDrebcSelectors[static_cast<std::size_t>(scheme)][sel].cls;
    if (positions_only ? c == DrebcClass::kPosition : in_document(c))
      mask = static_cast<std::uint16_t>(mask | 1u << sel);
  }
  return mask;
}
constexpr std::uint16_t kInDocument[kDrebcSchemes] = {selector_mask(0, false), selector_mask(1, false)};
constexpr std::uint16_t kPositions[kDrebcSchemes] = {selector_mask(0, true), selector_mask(1, true)};

// drebcskip without the checks of usable(): one walk by nibble index over
// the documents it passes, their items passed by their selectors alone and
// each document delta assembled in place, the reader's state written back
// once at the end.  With `kCount`, the walk goes on over the items of the
// document it stops at (its positions and attached values), by their
// selectors alone since a count needs no value, and counts its positions
// into *positions: the reader stands after them, the state written back
// once for both.
template <bool kCount>
int skip(DrebcReader* r, int scheme, std::uint32_t target, std::uint32_t* positions) {
  const std::uint16_t inside = kInDocument[scheme];
  const auto& table = kDrebcSelectors[static_cast<std::size_t>(scheme)];
  const std::uint8_t* cur = r->cur;
  const auto bytes = static_cast<std::size_t>(r->end - r->cur);
  std::size_t at = r->phase;  // nibble index, from cur, of the current item's first data nibble
  unsigned sel = r->sel;
  std::uint32_t doc = r->doc;
  bool moved = false;  // a document was passed: the position starts again
  auto keep = [&] {
    r->cur = cur + (at >> 1);
    r->phase = static_cast<std::uint16_t>(at & 1u);
    r->sel = static_cast<std::uint8_t>(sel);
  };
  do {
    while ((inside >> sel) & 1u) {
      const std::size_t next = at + table[sel].nibbles;  // the nibble of the next selector
      if ((next >> 1) >= bytes) return broken(r, __LINE__, "posting list cut short");
      sel = (cur[next >> 1] >> ((next & 1u) << 2)) & 0xFu;
      at = next + 1;
    }
    if (table[sel].cls == DrebcClass::kEnd) {
      keep();
      r->doc = doc;
      if (moved) r->pos = 0;
      return 2;
    }
    // A document delta of n nibbles (at most 8), lowest first, then the
    // next selector: bytes (at >> 1) .. (next >> 1).
    const unsigned n = table[sel].nibbles;
    const std::size_t next = at + n;
    if ((next >> 1) >= bytes) return broken(r, __LINE__, "posting list cut short");
    const std::size_t first = at >> 1;
    std::uint64_t word = 0;
    if (bytes - first >= 8) {
      std::memcpy(&word, cur + first, 8);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    } else {
      for (std::size_t b = first; b <= (next >> 1); ++b) word |= std::uint64_t{cur[b]} << (8 * (b - first));
    }
    word >>= 4 * (at & 1u);
    doc += static_cast<std::uint32_t>(word & ((std::uint64_t{1} << (4 * n)) - 1));  // modulo 2^32, as written
    sel = static_cast<unsigned>(word >> (4 * n)) & 0xFu;
    at = next + 1;
    moved = true;
  } while (doc < target);
  r->doc = doc;
  r->pos = 0;
  if constexpr (kCount) {
    const std::uint16_t position = kPositions[scheme];
    std::uint32_t count = 0;
    std::size_t item = at;  // the document's items, passed by their selectors alone
    unsigned s = sel;
    while ((inside >> s) & 1u) {
      count += (position >> s) & 1u;
      const std::size_t next = item + table[s].nibbles;
      if ((next >> 1) >= bytes) {
        keep();  // at the document, its items unread
        return broken(r, __LINE__, "posting list cut short");
      }
      s = (cur[next >> 1] >> ((next & 1u) << 2)) & 0xFu;
      item = next + 1;
    }
    at = item;
    sel = s;
    *positions = count;
  }
  keep();
  return 0;
}

// Passes the current document's items: *count the position items, *sum
// the list-2 values.
int pass_document(DrebcReader* r, int scheme, std::uint32_t* count, std::uint32_t* sum) {
  *count = 0;
  *sum = 0;
  for (DrebcClass c = cls_of(r, scheme); in_document(c); c = cls_of(r, scheme)) {
    std::uint32_t v = 0;
    if (!take(r, scheme, c == DrebcClass::kList2 ? &v : nullptr)) {
      return broken(r, __LINE__, "posting list cut short");
    }
    if (c == DrebcClass::kPosition) ++*count;
    *sum += v;
  }
  return 0;
}

// What drebcfreq and drebcwgt give as a document's second word.
enum class Tally { kOccurrences, kList2Sum };

// drebcskip, then passes the document's items: result[0] the document id,
// result[1] its occurrence count or the sum of its list-2 values, as
// `what` says.  0; 2 end; 1 on a broken list.
int tally(DrebcReader* r, int scheme, std::uint32_t result[2], std::uint32_t target, Tally what) {
  if (usable(r, scheme) != 0) return 1;
  std::uint32_t count = 0;
  std::uint32_t sum = 0;
  if (what == Tally::kOccurrences) {
    // Only the positions are counted, in the same walk: no value is needed.
    const int rc = skip<true>(r, scheme, target, &count);
    if (rc != 0) return rc;
  } else {
    const int rc = skip<false>(r, scheme, target, nullptr);
    if (rc != 0) return rc;
    if (pass_document(r, scheme, &count, &sum) != 0) return 1;
  }
  result[0] = r->doc;
  result[1] = what == Tally::kOccurrences ? count : sum;
  return 0;
}

}  // namespace

int drebcopen(KernelHandle* kh, DrebcReader* r, const std::uint8_t* bytes, std::uint32_t length) {
  *r = DrebcReader{};
  r->kh = kh;
  r->cur = bytes;
  r->end = bytes + length;
  if (length == 0) return broken(r, __LINE__, "posting list of no bytes");
  r->sel = bytes[0] & 0xF;
  r->phase = 1;
  return 0;
}

int drebcskip(DrebcReader* r, int scheme, std::uint32_t* doc, std::uint32_t target) {
  if (usable(r, scheme) != 0) return 1;
  int rc = skip<false>(r, scheme, target, nullptr);
  if (rc == 0 && doc != nullptr) *doc = r->doc;
  return rc;
}

int drebcfreq(DrebcReader* r, int scheme, std::uint32_t result[2], std::uint32_t target) {
  return tally(r, scheme, result, target, Tally::kOccurrences);
}

int drebcwgt(DrebcReader* r, int scheme, std::uint32_t result[2], std::uint32_t target) {
  return tally(r, scheme, result, target, Tally::kList2Sum);
}

int drebcpos(DrebcReader* r, int scheme, DrebcEntry* entry, std::uint32_t target) {
  if (usable(r, scheme) != 0) return 1;
  do {
    DrebcClass c = cls_of(r, scheme);
    if (c == DrebcClass::kEnd || c == DrebcClass::kDocument) return 2;
    // An occurrence starts with its position; attached values without one
    // were never written.
    if (c != DrebcClass::kPosition) return broken(r, __LINE__, "posting list item out of order");
    std::uint32_t delta = 0;
    if (!take(r, scheme, &delta)) return broken(r, __LINE__, "posting list cut short");
    r->pos += delta;
    entry->pos = r->pos;
    if (entry->list1 != nullptr) entry->list1->count = 0;
    if (entry->list2 != nullptr) entry->list2->count = 0;
    // Each run of attached items fills its list from the start.
    for (c = cls_of(r, scheme); c == DrebcClass::kList1 || c == DrebcClass::kList2; c = cls_of(r, scheme)) {
      DrebcAttached* list = c == DrebcClass::kList1 ? entry->list1 : entry->list2;
      std::int32_t k = 0;
      while (cls_of(r, scheme) == c) {
        std::uint32_t v = 0;
        if (list != nullptr && k == kDrebcAttachedMax) {
          return broken(r, __LINE__, "posting list attached run too long");
        }
        if (!take(r, scheme, &v)) return broken(r, __LINE__, "posting list cut short");
        if (list != nullptr) list->values[k++] = static_cast<std::uint16_t>(v);
      }
      if (list != nullptr) list->count = k;
    }
  } while (entry->pos < target);
  return 0;
}
