// Posting-list writer (drebc): appending occurrences as nibble items to a
// list held in the writer's inline bytes and a chain of list-manager
// pieces, ending the list, and flattening it into one buffer.
//
// An item is a selector nibble and N data nibbles, value lowest nibble
// first.  Nibbles fill each piece to its last half-byte, so an item may be
// split between two pieces at any nibble:
//
//   piece k                                 piece k+1
//   ... | lo:s  hi:v0 | lo:v1 hi:v2 ||  lo:v3 hi:v4 | lo:v5 hi:0 |
//                                                        ^ cur, free odd
//
// While the free nibble count of the current piece is odd, the byte at the
// current pointer has its low half written and its high half still 0; the
// writer keeps that low half in its `sel` byte too, so that the next
// nibble completes the byte without reading it back (a list written to
// rarely is seldom in the cache).  The list's length is the sum of
// the pieces' sizes until drebcend takes off the whole bytes left unused.
#include <algorithm>
#include <bit>
#include <cstring>

#include "index/drebc.h"
#include "kernel/drue.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebc";

constexpr std::uint16_t kInlineNibbles = 2 * kDrebcInline;  // free nibbles of a new writer

// Makes sure the current piece has a free nibble: obtains pieces (mode 0)
// until one with room arrives.  0; 1 when no piece can be had.
int room(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, std::uint32_t* large) {
  while (w->free == 0) {
    int rc = drebcpiece(kh, lm, w, 0, large);
    if (rc != 0) {
      // Writing never ends a chain; an answer 2 would be the manager's fault.
      if (rc == 2) druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_int(2)});
      return 1;
    }
  }
  return 0;
}

// Writes selector `s` with its data nibbles holding v.  0; 1 when a piece
// cannot be obtained.
int put_item(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, int s, std::uint32_t v,
             std::uint32_t* large) {
  int n = kDrebcSelectors[scheme][s].nibbles;
  // Most items fit the current piece whole: no piece checks on the way.
  const bool fits = w->free > n;
  if (w->free & 1) {
    // The selector takes the free high half of the current byte.
    *w->cur = static_cast<std::uint8_t>(w->sel | (s << 4));
    ++w->cur;
    --w->free;
  } else {
    // Selector and lowest value nibble share a byte (every selector the
    // writer uses has at least one data nibble).
    if (!fits && room(kh, lm, w, large) != 0) return 1;
    *w->cur++ = static_cast<std::uint8_t>(s | ((v & 0xF) << 4));
    v >>= 4;
    --n;
    w->free -= 2;
  }
  while (n >= 2) {
    if (!fits && room(kh, lm, w, large) != 0) return 1;
    *w->cur++ = static_cast<std::uint8_t>(v & 0xFF);
    v >>= 8;
    n -= 2;
    w->free -= 2;
  }
  if (n == 1) {
    // The last nibble goes in a low half; the high half stays 0 for the
    // next selector and the pointer stays on this byte.
    if (!fits && room(kh, lm, w, large) != 0) return 1;
    *w->cur = static_cast<std::uint8_t>(v & 0xF);
    w->sel = static_cast<std::uint8_t>(v & 0xF);
    --w->free;
  }
  return 0;
}

// Checks an attached list before anything is written, so a refused entry
// leaves the list as it was.  0; 1 after pushing 50600.
int check_attached(KernelHandle* kh, int scheme, const DrebcAttached* l) {
  if (l == nullptr || l->count <= 0) return 0;
  if (l->count > kDrebcAttachedMax) {
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                       {plat::arg_text("attached values"), plat::arg_int(l->count)});
  }
  for (int i = 0; i < l->count; ++i) {
    if (l->values[i] > kDrebcAttachedLimit[scheme]) {
      return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                         {plat::arg_text("attached value"), plat::arg_int(l->values[i]), plat::arg_int(scheme)});
    }
  }
  return 0;
}

int put_attached(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, DrebcClass cls, const DrebcAttached* l,
                 std::uint32_t* large) {
  if (l == nullptr) return 0;
  for (int i = 0; i < l->count; ++i) {
    if (drebcvalue(kh, lm, w, scheme, cls, l->values[i], large) != 0) return 1;
  }
  return 0;
}

}  // namespace

int drebcputitem(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, int sel, std::uint32_t v,
                 std::uint32_t* large) {
  return put_item(kh, lm, w, scheme, sel, v, large);
}

void drebcsetup(DrebcWriter* w) {
  std::memset(static_cast<void*>(w), 0, sizeof *w);
  w->cur = w->first;
  w->free = kInlineNibbles;
  w->length = kDrebcInline;
}

int drebcput(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, const DrebcEntry* entry,
             std::uint32_t* large) {
  if (scheme != 0 && scheme != 1) {
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("scheme"), plat::arg_int(scheme)});
  }
  const bool attached =
      (entry->list1 != nullptr && entry->list1->count > 0) || (entry->list2 != nullptr && entry->list2->count > 0);
  if (attached && (check_attached(kh, scheme, entry->list1) != 0 || check_attached(kh, scheme, entry->list2) != 0)) {
    return 1;
  }
  if (entry->doc != w->prevdoc) {
    // Unsigned subtraction: the delta modulo 2^32.
    if (drebcvalue(kh, lm, w, scheme, DrebcClass::kDocument, entry->doc - w->prevdoc, large) != 0) {
      return 1;
    }
    w->prevdoc = entry->doc;
    w->prevpos = 0;
  }
  if (drebcvalue(kh, lm, w, scheme, DrebcClass::kPosition, entry->pos - w->prevpos, large) != 0) {
    return 1;
  }
  w->prevpos = entry->pos;
  if (!attached) return 0;
  if (put_attached(kh, lm, w, scheme, DrebcClass::kList1, entry->list1, large) != 0) return 1;
  return put_attached(kh, lm, w, scheme, DrebcClass::kList2, entry->list2, large);
}

int drebcend(KernelHandle* kh, DreulManager* lm, DrebcWriter* w) {
  if (w->free & 1) {
    // The end selector is the high half of the current byte, already 0.
    ++w->cur;
  } else {
    if (room(kh, lm, w, nullptr) != 0) return 1;
    *w->cur = 0;
  }
  --w->free;
  // The whole bytes left empty in the last piece are not part of the list.
  w->length -= w->free / 2;
  w->free &= 1;
  if (w->chain != nullptr && lm->methods.slot4(lm) != 0) return 1;
  return 0;
}

int drebcrst(KernelHandle* kh, DreulManager* lm, DrebcWriter* w) {
  w->cur = w->first;
  w->free = kInlineNibbles;
  w->prevdoc = 0;
  w->prevpos = 0;
  w->sel = 0;
  if (w->chain == nullptr) return 0;
  int rc = lm->methods.open(kh, lm, w->chain, 1, &w->chain);
  if (rc == 2) {
    // A chain without pieces: its first piece was never obtained, so the
    // list was abandoned.
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("posting list has no pieces")});
  }
  return rc == 0 ? 0 : 1;
}

int drebcpiece(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int mode, std::uint32_t* large) {
  if (w->chain == nullptr) {
    if (mode != 0) return 2;
    if (lm->methods.slot1(lm) != 0) return 1;
    if (lm->methods.open(kh, lm, nullptr, 0, &w->chain) != 0) {
      w->chain = nullptr;
      return 1;
    }
  }
  std::uint16_t usable = 0;
  void* data = nullptr;
  int rc = lm->methods.next(kh, lm, w->chain, &usable, &data);
  if (rc != 0) return rc;
  if (usable > 0x7FFF) {
    // The free count holds nibbles in 16 bits.
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_int(usable)});
  }
  w->cur = static_cast<std::uint8_t*>(data);
  if (mode == 0) w->length += usable;
  w->free = static_cast<std::uint16_t>(usable * 2);
  if (mode == 0 && w->length > kDrebcLargeList && large != nullptr) ++*large;
  return 0;
}

int drebcflat(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, std::span<std::uint8_t> dest,
              std::uint32_t* length, std::uint32_t* firstdoc) {
  if (drebcrst(kh, lm, w) != 0) return 1;
  const std::uint32_t total = w->length;
  *length = total;
  if (total > dest.size()) {
    return druepushint(
        kh, 0, kDrgInternal, 2, kSrc, __LINE__,
        {plat::arg_text("posting list larger than its buffer"), plat::arg_int(static_cast<std::int32_t>(total)),
         plat::arg_int(static_cast<std::int32_t>(dest.size()))});
  }
  std::uint32_t copied = 0;
  for (;;) {
    std::uint32_t n = std::min<std::uint32_t>(w->free / 2, total - copied);
    std::memcpy(dest.data() + copied, w->cur, n);
    copied += n;
    if (copied == total) break;
    int rc = drebcpiece(kh, lm, w, 1, nullptr);
    if (rc == 2) {
      return druepushint(
          kh, 0, kDrgInternal, 2, kSrc, __LINE__,
          {plat::arg_text("posting list pieces end early"), plat::arg_int(static_cast<std::int32_t>(copied))});
    }
    if (rc != 0) return 1;
  }
  if (w->chain != nullptr && lm->methods.slot4(lm) != 0) return 1;
  // A list starts with its first document's delta from 0, the id itself:
  // read here when that item and the selector after it lie in the list,
  // else (a list of other items first, or cut short) by the reader, which
  // answers for those.
  if (scheme == 0 || scheme == 1) {
    const std::uint8_t* b = dest.data();
    const DrebcSelector& first = kDrebcSelectors[scheme][b[0] & 0xF];
    const std::uint32_t n = first.nibbles;
    if (first.cls == DrebcClass::kDocument && 1 + n < 2 * total) {
      std::uint32_t doc = 0;
      for (std::uint32_t k = n; k >= 1; --k) {
        const std::uint8_t byte = b[k >> 1];
        doc = doc << 4 | ((k & 1) != 0 ? byte >> 4 : byte & 0xF);
      }
      *firstdoc = doc;
      return 0;
    }
  }
  DrebcReader r;
  if (drebcopen(kh, &r, dest.data(), total) != 0) return 1;
  // An empty list has no first document: 1 without an error of its own.
  return drebcskip(&r, scheme, firstdoc, 0) == 0 ? 0 : 1;
}

int drebcdoc(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, int scheme, std::uint32_t doc, std::uint32_t* large) {
  if (scheme != 0 && scheme != 1) {
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("scheme"), plat::arg_int(scheme)});
  }
  if (drebcvalue(kh, lm, w, scheme, DrebcClass::kDocument, doc - w->prevdoc, large) != 0) return 1;
  w->prevdoc = doc;
  w->prevpos = 0;
  return 0;
}

int drebcraw(KernelHandle* kh, DreulManager* lm, DrebcWriter* w, const std::uint8_t* bytes, std::uint32_t from,
             std::uint32_t count, std::uint32_t* large) {
  auto nibble = [bytes](std::uint32_t n) {
    const std::uint8_t b = bytes[n >> 1];
    return static_cast<std::uint8_t>((n & 1) != 0 ? b >> 4 : b & 0xF);
  };
  while (count > 0) {
    if (room(kh, lm, w, large) != 0) return 1;
    if ((w->free & 1) != 0) {
      // The free high half of the current byte.
      *w->cur = static_cast<std::uint8_t>(w->sel | nibble(from) << 4);
      ++w->cur;
      --w->free;
      ++from;
      --count;
      continue;
    }
    // Whole bytes: copied as they are when the source is on a byte
    // boundary, else each made of two source halves.
    const std::uint32_t n = std::min<std::uint32_t>(w->free / 2, count / 2);
    const std::uint8_t* src = bytes + (from >> 1);
    if ((from & 1) == 0) {
      std::memcpy(w->cur, src, n);
    } else {
      for (std::uint32_t i = 0; i < n; ++i) w->cur[i] = static_cast<std::uint8_t>(src[i] >> 4 | src[i + 1] << 4);
    }
    w->cur += n;
    w->free = static_cast<std::uint16_t>(w->free - 2 * n);
    from += 2 * n;
    count -= 2 * n;
    if (count == 1 && w->free > 0) {
      // The last nibble goes in a low half, the high half left 0.
      w->sel = nibble(from);
      *w->cur = w->sel;
      --w->free;
      ++from;
      --count;
    }
  }
  return 0;
}
