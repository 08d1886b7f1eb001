// The kernel's general-purpose hash table (druh): creation, lookup,
// insertion, removal, iteration and the statistics dump.
//
// An entry is one zero-filled allocation from the table's heap:
//
//   +--------------------+-----------+--------------------------+
//   | element            | chain     | key bytes (text keys end |
//   | (elem_size bytes,  | link (the | with their NUL; an extra |
//   |  padded so the     | next      | NUL follows so a stored  |
//   |  link is aligned)  | entry)    | key is always ended)     |
//   +--------------------+-----------+--------------------------+
//
// The caller's element sits at the start of the entry and immediately
// before the link word.  Bucket chains link entries through their link
// words; the bucket array has one extra, always null, slot that ends every
// scan of it.
#include "kernel/druh.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/core/heap.h"

namespace {

// Source name of this module in internal errors.
constexpr const char* kSrc = "src\\dr\\dru\\druh";

// Internal error: a key of 0 or more than 255 bytes was given.
constexpr int kDrgKeyLength = 50010;

// The bucket counts: a request is raised to the smallest of these that is
// not smaller; nothing above 65521 is served.
constexpr std::uint16_t kPrimes[] = {
    7,     19,    29,    37,    47,    59,    67,    79,    89,    97,    109,   127,   139,   149,   157,   167,
    179,   181,   199,   211,   229,   239,   241,   257,   269,   277,   283,   293,   307,   317,   337,   349,
    359,   367,   379,   389,   397,   409,   419,   421,   439,   449,   457,   467,   479,   487,   499,   509,
    521,   541,   557,   569,   571,   577,   587,   599,   601,   631,   659,   677,   691,   719,   739,   757,
    773,   797,   811,   839,   859,   877,   907,   919,   937,   953,   977,   997,   1049,  1097,  1151,  1201,
    1249,  1297,  1361,  1399,  1447,  1499,  1549,  1597,  1657,  1699,  1747,  1801,  1861,  1901,  1949,  1999,
    2053,  2099,  2153,  2203,  2251,  2297,  2351,  2399,  2447,  2503,  2549,  2593,  2647,  2699,  2749,  2797,
    2851,  2897,  2953,  2999,  3049,  3089,  3137,  3191,  3251,  3299,  3347,  3391,  3449,  3499,  3593,  3697,
    3797,  3889,  3989,  4099,  4201,  4297,  4397,  4493,  4597,  4691,  4799,  4903,  4999,  5099,  5197,  5297,
    5399,  5501,  5591,  5701,  5801,  5897,  6007,  6199,  6397,  6599,  6803,  7001,  7207,  7393,  7603,  7793,
    7993,  8191,  8389,  8599,  8783,  8999,  9199,  9397,  9587,  9791,  9973,  10499, 10993, 11497, 11987, 12497,
    12983, 13597, 13999, 14489, 14983, 15583, 15991, 16573, 16993, 17497, 17989, 18493, 18979, 19489, 19997, 21001,
    21997, 23003, 24001, 24989, 25999, 26993, 28001, 29009, 29989, 31013, 31991, 32749, 34501, 36497, 38501, 40499,
    42499, 44501, 46499, 48497, 50497, 52501, 54499, 56501, 58511, 60497, 62501, 64499, 65521,
};
static_assert(sizeof(kPrimes) / sizeof(kPrimes[0]) == 221);

// The permutation of 0..255 that drives the text-key hash.
constexpr std::uint8_t kPerm[256] = {
    0x01, 0x57, 0x31, 0x0c, 0xb0, 0xb2, 0x66, 0xa6, 0x79, 0xc1, 0x06, 0x54, 0xf9, 0xe6, 0x2c, 0xa3, 0x0e, 0xc5, 0xd5,
    0xb5, 0xa1, 0x55, 0xda, 0x50, 0x40, 0xef, 0x18, 0xe2, 0xec, 0x8e, 0x26, 0xc8, 0x6e, 0xb1, 0x68, 0x67, 0x8d, 0xfd,
    0xff, 0x32, 0x4d, 0x65, 0x51, 0x12, 0x2d, 0x60, 0x1f, 0xde, 0x19, 0x6b, 0xbe, 0x46, 0x56, 0xed, 0xf0, 0x22, 0x48,
    0xf2, 0x14, 0xd6, 0xf4, 0xe3, 0x95, 0xeb, 0x61, 0xea, 0x39, 0x16, 0x3c, 0xfa, 0x52, 0xaf, 0xd0, 0x05, 0x7f, 0xc7,
    0x6f, 0x3e, 0x87, 0xf8, 0xae, 0xa9, 0xd3, 0x3a, 0x42, 0x9a, 0x6a, 0xc3, 0xf5, 0xab, 0x11, 0xbb, 0xb6, 0xb3, 0x00,
    0xf3, 0x84, 0x38, 0x94, 0x4b, 0x80, 0x85, 0x9e, 0x64, 0x82, 0x7e, 0x5b, 0x0d, 0x99, 0xf6, 0xd8, 0xdb, 0x77, 0x44,
    0xdf, 0x4e, 0x53, 0x58, 0xc9, 0x63, 0x7a, 0x0b, 0x5c, 0x20, 0x88, 0x72, 0x34, 0x0a, 0x8a, 0x1e, 0x30, 0xb7, 0x9c,
    0x23, 0x3d, 0x1a, 0x8f, 0x4a, 0xfb, 0x5e, 0x81, 0xa2, 0x3f, 0x98, 0xaa, 0x07, 0x73, 0xa7, 0xf1, 0xce, 0x03, 0x96,
    0x37, 0x3b, 0x97, 0xdc, 0x5a, 0x35, 0x17, 0x83, 0x7d, 0xad, 0x0f, 0xee, 0x4f, 0x5f, 0x59, 0x10, 0x69, 0x89, 0xe1,
    0xe0, 0xd9, 0xa0, 0x25, 0x7b, 0x76, 0x49, 0x02, 0x9d, 0x2e, 0x74, 0x09, 0x91, 0x86, 0xe4, 0xcf, 0xd4, 0xca, 0xd7,
    0x45, 0xe5, 0x1b, 0xbc, 0x43, 0x7c, 0xa8, 0xfc, 0x2a, 0x04, 0x1d, 0x6c, 0x15, 0xf7, 0x13, 0xcd, 0x27, 0xcb, 0xe9,
    0x28, 0xba, 0x93, 0xc6, 0xc0, 0x9b, 0x21, 0xa4, 0xbf, 0x62, 0xcc, 0xa5, 0xb4, 0x75, 0x4c, 0x8c, 0x24, 0xd2, 0xac,
    0x29, 0x36, 0x9f, 0x08, 0xb9, 0xe8, 0x71, 0xc4, 0xe7, 0x2f, 0x92, 0x78, 0x33, 0x41, 0x1c, 0x90, 0xfe, 0xdd, 0x5d,
    0xbd, 0xc2, 0x8b, 0x70, 0x2b, 0x47, 0x6d, 0xb8, 0xd1,
};

// Bytes before the link word: the element padded to the link's alignment.
std::size_t elem_span(const DruhTable* t) {
  constexpr std::size_t a = alignof(DruhEntry*);
  return (std::size_t{t->elem_size} + a - 1) / a * a;
}

// The link word of entry e.
DruhEntry** link_of(const DruhTable* t, DruhEntry* e) {
  return reinterpret_cast<DruhEntry**>(reinterpret_cast<char*>(e) + elem_span(t));
}

// The stored key of entry e.
char* key_of(const DruhTable* t, DruhEntry* e) {
  return reinterpret_cast<char*>(e) + elem_span(t) + sizeof(DruhEntry*);
}

// The integer key of entry e (stored unaligned-safe).
std::uint32_t int_key_of(const DruhTable* t, DruhEntry* e) {
  std::uint32_t k;
  std::memcpy(&k, key_of(t, e), sizeof k);
  return k;
}

bool int_keys(const DruhTable* t) { return (t->flags & kDruhIntKeys) != 0; }

// Bucket of the first n bytes of a text (druhtextcode modulo the size).
std::uint32_t text_bucket(const DruhTable* t, const char* text, std::size_t n) {
  return druhtextcode(text, n) % t->size;
}

// Bucket of a key given by the caller (an integer or a NUL-terminated text).
std::uint32_t bucket_of(const DruhTable* t, const void* key) {
  if (int_keys(t)) {
    std::uint32_t k;
    std::memcpy(&k, key, sizeof k);
    return k % t->size;
  }
  const char* text = static_cast<const char*>(key);
  return text_bucket(t, text, std::strlen(text));
}

// Address of the link that points at the entry of `key` in bucket b (the
// bucket head or a predecessor's link word); *at (OUT) is null when the key
// is absent.  For integer chains the search stops at the first larger key,
// and the returned link is where the key belongs.
DruhEntry** locate(const DruhTable* t, std::uint32_t b, const void* key, DruhEntry** at) {
  DruhEntry** pp = &t->buckets[b];
  if (int_keys(t)) {
    std::uint32_t k;
    std::memcpy(&k, key, sizeof k);
    while (*pp != nullptr) {
      std::uint32_t ek = int_key_of(t, *pp);
      if (ek >= k) {
        *at = ek == k ? *pp : nullptr;
        return pp;
      }
      pp = link_of(t, *pp);
    }
  } else {
    const char* text = static_cast<const char*>(key);
    while (*pp != nullptr) {
      if (std::strcmp(key_of(t, *pp), text) == 0) {
        *at = *pp;
        return pp;
      }
      pp = link_of(t, *pp);
    }
  }
  *at = nullptr;
  return pp;
}

// Unlinks entry e (found through link *pp) and returns it to the heap.
void unlink_entry(DruhTable* t, DruhEntry** pp, DruhEntry* e) {
  *pp = *link_of(t, e);
  drumfree(t->kh, t->kh->heaps, t->heap, &e);
}

}  // namespace

// Two 8-bit running values through the permutation, h1 from 255 and h2
// from 0, combined as h2 * 256 + h1.
std::uint32_t druhtextcode(const char* text, std::size_t n) {
  std::uint8_t h1 = 255;
  std::uint8_t h2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<std::uint8_t>(text[i]);
    h1 = kPerm[c ^ h1];
    h2 = kPerm[c ^ h2];
  }
  return (std::uint32_t{h2} << 8) + h1;
}

std::uint32_t druhsize(std::uint32_t requested) {
  if (requested > kDruhMaxSize) return 0;
  return *std::lower_bound(std::begin(kPrimes), std::end(kPrimes), requested);
}

int druhcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t requested, std::uint32_t elem_size, int key_kind,
               DruhTable** out) {
  *out = nullptr;
  if (requested > kDruhMaxSize) return 1;  // the caller reports it
  // The element size is held in 16 bits together with its link word.
  if (elem_size > 0xFFFFu - 7u) {
    return druepushint(kh, 0, kDrgInternal, 0, kSrc, __LINE__, {plat::arg_int(static_cast<std::int32_t>(elem_size))});
  }
  const auto size = static_cast<std::uint16_t>(druhsize(requested));

  plat::Heap* own = nullptr;
  if (drumheap(kh, kh->heaps, &own, heap, DRUM_HERE) != 0) return 1;
  auto* t = static_cast<DruhTable*>(drumalloc(kh, kh->heaps, own, 1, sizeof(DruhTable), DRUM_HERE));
  if (t == nullptr) {
    drumheapfree(kh, kh->heaps, own);
    return 1;
  }
  t->kh = kh;
  t->heap = own;
  t->size = size;
  t->elem_size = static_cast<std::uint16_t>((elem_size + 3u) / 4u * 4u);
  t->head_size = static_cast<std::uint16_t>(t->elem_size + 4u);
  t->flags = key_kind == kDruhKindInt ? kDruhIntKeys : 0;
  t->max_key = int_keys(t) ? 4 : 0;
  t->buckets =
      static_cast<DruhEntry**>(drumalloc(kh, kh->heaps, own, std::size_t{size} + 1, sizeof(DruhEntry*), DRUM_HERE));
  if (t->buckets == nullptr) {
    druhdestroy(t);
    return 1;
  }
  *out = t;
  return 0;
}

int druhdestroy(DruhTable* table) {
  if (table == nullptr) return 0;
  KernelHandle* kh = table->kh;
  // Destroying the heap frees every entry, the buckets and the record.
  return drumheapfree(kh, kh->heaps, table->heap) == 0 ? 0 : 1;
}

int druhinsert(DruhTable* table, const void* key, std::uint32_t key_len, void** elem) {
  *elem = nullptr;
  DruhTable* t = table;
  std::size_t stored;  // key bytes kept in the entry
  std::uint32_t b;
  if (int_keys(t)) {
    stored = sizeof(std::uint32_t);
    b = bucket_of(t, key);
  } else {
    // A key must fit the 8-bit length; it is refused, never kept cut short.
    if (key_len == 0 || key_len > static_cast<std::uint32_t>(kDruhMaxKey)) {
      return druepushint(t->kh, 0, kDrgKeyLength, 2, kSrc, __LINE__,
                         {plat::arg_int(static_cast<std::int32_t>(key_len))});
    }
    // The bytes up to the terminator, but never more than the caller said.
    stored = strnlen(static_cast<const char*>(key), key_len);
    b = text_bucket(t, static_cast<const char*>(key), stored);
  }

  DruhEntry* found = nullptr;
  DruhEntry** pp;
  if (int_keys(t)) {
    pp = locate(t, b, key, &found);
  } else {
    // Compare against the (possibly shortened) stored form of the key.
    char probe[kDruhMaxKey + 1];
    std::memcpy(probe, key, stored);
    probe[stored] = '\0';
    pp = locate(t, b, probe, &found);
    // Text chains keep insertion order: a new key goes at the end.
    while (found == nullptr && *pp != nullptr) pp = link_of(t, *pp);
  }
  if (found != nullptr) {
    *elem = found;
    return 0;
  }

  std::size_t bytes = elem_span(t) + sizeof(DruhEntry*) + stored + 1;
  auto* e = static_cast<DruhEntry*>(drumalloc(t->kh, t->kh->heaps, t->heap, 1, bytes, DRUM_HERE));
  if (e == nullptr) return 1;
  std::memcpy(key_of(t, e), key, stored);  // the allocation is zero-filled: the key ends in NUL
  *link_of(t, e) = *pp;
  *pp = e;
  std::size_t kept = int_keys(t) ? stored : stored + 1;
  t->max_key = static_cast<std::uint8_t>(std::max<std::size_t>(t->max_key, kept));
  *elem = e;
  return 0;
}

int druhfind(DruhTable* table, const void* key, void** elem) {
  DruhEntry* found = nullptr;
  locate(table, bucket_of(table, key), key, &found);
  *elem = found;
  return 0;
}

int druhremove(DruhTable* table, const void* key) {
  DruhTable* t = table;
  DruhEntry* found = nullptr;
  std::uint32_t b = bucket_of(t, key);
  DruhEntry** pp = locate(t, b, key, &found);
  if (found == nullptr) return 0;
  if (found == t->current) return druhdelcur(t);  // keep a running iteration sound
  unlink_entry(t, pp, found);
  return 0;
}

int druhnext(DruhTable* table, void** elem) {
  DruhTable* t = table;
  DruhEntry* e = nullptr;
  std::uint32_t b = 0;
  if (t->current != nullptr) {
    b = t->cur_bucket;
    e = *link_of(t, t->current);
    if (e == nullptr) ++b;
  } else if (t->resume) {
    // druhdelcur removed the head of the current bucket: go on from there.
    b = t->cur_bucket;
  }
  t->resume = 0;
  if (e == nullptr) {
    // The slot after the last bucket is always null and ends the scan.
    while (b < t->size && t->buckets[b] == nullptr) ++b;
    if (b >= t->size) {
      t->current = nullptr;
      t->cur_bucket = 0;
      *elem = nullptr;
      return 2;
    }
    e = t->buckets[b];
  }
  t->current = e;
  t->cur_bucket = static_cast<std::uint16_t>(b);
  *elem = e;
  return 0;
}

int druhdelcur(DruhTable* table) {
  DruhTable* t = table;
  DruhEntry* cur = t->current;
  if (cur == nullptr) return 0;
  DruhEntry* prev = nullptr;
  DruhEntry** pp = &t->buckets[t->cur_bucket];
  while (*pp != cur) {
    prev = *pp;
    pp = link_of(t, *pp);
  }
  unlink_entry(t, pp, cur);
  // The iteration goes on after the predecessor, or at the bucket's head.
  t->current = prev;
  t->resume = prev == nullptr ? 1 : 0;
  return 0;
}

int druhmatch(DruhTable* table, const char* text, DruhCompare cmp, const char** key, void** elem) {
  *key = nullptr;
  *elem = nullptr;
  if (int_keys(table)) return 1;
  void* e = nullptr;
  while (druhnext(table, &e) == 0) {
    const char* k = key_of(table, static_cast<DruhEntry*>(e));
    if ((cmp(text, k) & 0xFF) != 0) {
      *key = k;
      *elem = e;
      return 0;
    }
  }
  return 2;
}

int druhprint(DruhTable* table, plat::File* stream) {
  DruhTable* t = table;
  KernelHandle* kh = t->kh;
  const std::int32_t size = t->size;
  const std::int32_t head = t->head_size;
  const std::int32_t type = int_keys(t) ? 1 : 0;
  int rc = 0;
  // The formatter's "%p" already writes the "0x" of the pointer form.
  rc |= dracnprint(kh, stream, "\n");
  rc |= dracnprint(kh, stream, "Hash table %p\n", {plat::arg_addr(t)});
  rc |= dracnprint(kh, stream, "Elements of the table:\n");
  rc |= dracnprint(kh, stream, "\tTable address:\t%p\n", {plat::arg_addr(t->buckets)});
  rc |= dracnprint(kh, stream, "\tTable size:\t%d\n", {plat::arg_int(size)});
  rc |= dracnprint(kh, stream, "\tElement size:\t%d\n", {plat::arg_int(head)});
  rc |= dracnprint(kh, stream, "\tKey type:\t%d\n", {plat::arg_int(type)});
  rc |= dracnprint(kh, stream, "\tKernel handle:\t%p\n", {plat::arg_addr(kh)});
  rc |= dracnprint(kh, stream, "\tHeap handle:\t%p\n", {plat::arg_addr(t->heap)});
  rc |= dracnprint(kh, stream, "\n");
  rc |= dracnprint(kh, stream, "Index\tKey\tAddr\tData\n");
  rc |= dracnprint(kh, stream, "-----\t---\t----\t----\n");
  std::int32_t total = 0;
  for (std::int32_t b = 0; b < size; ++b) {
    std::int32_t n = 0;
    for (DruhEntry* e = t->buckets[b]; e != nullptr; e = *link_of(t, e)) ++n;
    if (n == 0) continue;
    total += n;
    rc |= dracnprint(kh, stream, "%d\t%d\n", {plat::arg_int(b), plat::arg_int(n)});
  }
  rc |= dracnprint(kh, stream, "---------------------------\n");
  rc |= dracnprint(kh, stream, "Total %d entries.\n", {plat::arg_int(total)});
  rc |= dracnprint(kh, stream, "---------------------------\n");
  return rc != 0 ? 1 : 0;
}

int druhprintout(DruhTable* table) { return druhprint(table, nullptr); }
