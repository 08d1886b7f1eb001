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

// The data nibbles of a scheme's selectors, four bits each, selector 0
// lowest: (lengths >> 4 * sel) & 0xF is a shift where a table would be a
// load in the chain from one selector to the next.
constexpr std::uint64_t nibble_lengths(int scheme) {
  std::uint64_t packed = 0;
  for (unsigned sel = 0; sel < 16; ++sel)
    packed |= std::uint64_t{kDrebcSelectors[static_cast<std::size_t>(scheme)][sel].nibbles} << (4 * sel);
  return packed;
}
constexpr std::uint64_t kLengths[kDrebcSchemes] = {nibble_lengths(0), nibble_lengths(1)};

// The end selectors of a scheme, as a bit mask.
constexpr std::uint16_t end_mask(int scheme) {
  std::uint16_t mask = 0;
  for (unsigned sel = 0; sel < 16; ++sel)
    if (kDrebcSelectors[static_cast<std::size_t>(scheme)][sel].cls == DrebcClass::kEnd)
      mask = static_cast<std::uint16_t>(mask | 1u << sel);
  return mask;
}
constexpr std::uint16_t kEnds[kDrebcSchemes] = {end_mask(0), end_mask(1)};

// drebcskip without the checks of usable(): one walk by nibble index over
// the documents it passes, their items passed by their selectors alone and
// each document delta assembled in place, the reader's state written back
// once at the end.  With `kCount`, the walk goes on over the items of the
// document it stops at (its positions and attached values), by their
// selectors alone since a count needs no value, and counts its positions
// into *positions: the reader stands after them, the state written back
// once for both.
//
// The walk reads the list through a window: the 16 nibbles of the 8 bytes
// from the current item's byte on, loaded at once, so that going from one
// selector to the next, or taking a document delta, is a few shifts of a
// register and no load.  The window is loaded again from the item whose
// next selector lies past it.  Within 8 bytes of the list's end it holds
// only the bytes that are left (the rest zero), and an item whose next
// selector lies past them is a list cut short: nothing past the stored
// length is read.
template <bool kCount>
int skip(DrebcReader* r, int scheme, std::uint32_t target, std::uint32_t* positions) {
  const std::uint16_t inside = kInDocument[scheme];
  const std::uint16_t position = kPositions[scheme];
  const std::uint64_t lengths = kLengths[scheme];
  const std::uint16_t ends = kEnds[scheme];
  const auto& table = kDrebcSelectors[static_cast<std::size_t>(scheme)];
  const std::uint8_t* cur = r->cur;
  const auto bytes = static_cast<std::size_t>(r->end - r->cur);
  std::size_t at = r->phase;  // nibble index, from cur, of the current item's first data nibble
  unsigned sel = r->sel;
  std::uint32_t doc = r->doc;
  std::uint32_t count = 0;
  bool moved = false;  // a document was passed: the position starts again
  bool found = false;  // the document at or after the target is reached (kCount: its items are counted)
  for (;;) {
    const std::size_t base = at >> 1;
    const std::size_t left = bytes - base;
    std::uint64_t window = 0;
    std::memcpy(&window, cur + base, left >= 8 ? 8 : left);
    if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
    const unsigned limit = left >= 8 ? 16u : static_cast<unsigned>(2 * left);  // nibbles the window holds
    unsigned rel = static_cast<unsigned>(at & 1u);  // the current item's first data nibble in the window
    bool done = false;
    // Each item is taken without a branch on its class (the classes of a
    // list's items alternate unpredictably); the loop is left at the end
    // selector, at the next selector past the window, or at the target.
    for (;;) {
      const unsigned in_doc = (inside >> sel) & 1u;
      const unsigned n = static_cast<unsigned>((lengths >> (4 * sel)) & 0xFu);
      const unsigned next = rel + n;  // the nibble of the next selector
      if (((ends >> sel) & 1u) != 0 || next >= limit || (found && in_doc == 0)) break;
      // A document delta of n nibbles (at most 8), lowest first, added
      // modulo 2^32 as written; a position or attached value adds 0.
      const auto delta = static_cast<std::uint32_t>((window >> (4 * rel)) & ((std::uint64_t{1} << (4 * n)) - 1));
      doc += delta & (in_doc - 1u);
      found = found || (in_doc == 0 && doc >= target);
      if constexpr (kCount) count += found ? (position >> sel) & in_doc : 0u;  // the target's positions
      sel = static_cast<unsigned>(window >> (4 * next)) & 0xFu;
      rel = next + 1;
      moved = moved || in_doc == 0;
      if (!kCount && found) break;
    }
    if (found && (!kCount || ((inside >> sel) & 1u) == 0)) {
      done = true;
    } else if (table[sel].cls == DrebcClass::kEnd) {
      r->cur = cur + base + (rel >> 1);
      r->phase = static_cast<std::uint16_t>(rel & 1u);
      r->sel = static_cast<std::uint8_t>(sel);
      r->doc = doc;
      if (moved) r->pos = 0;
      return 2;
    }
    at = 2 * base + rel;
    if (done) break;
    if (limit < 16) return broken(r, __LINE__, "posting list cut short");
  }
  r->cur = cur + (at >> 1);
  r->phase = static_cast<std::uint16_t>(at & 1u);
  r->sel = static_cast<std::uint8_t>(sel);
  r->doc = doc;
  r->pos = 0;
  if constexpr (kCount) *positions = count;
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
