// The indexing loop's word table (dreupw): every word of a batch with its
// posting-list writer.
//
// The loop looks a word up once per token, so the table is built for that
// lookup alone: open addressing with linear probing over a power-of-two
// slot array that doubles whenever it is half full, each slot holding a
// 32-bit hash of its word beside the entry, so that a probe compares hashes
// first and a word's bytes only when hash and length agree.  Entries live
// in chunks of the table's own sub-heap and never move (a writer whose
// current byte lies in its inline bytes must not move); the whole table
// goes at once with the sub-heap.
//
// The write-out receives the lists in a fixed order, which decides the
// order of the index rows: the order in which a text-keyed kernel hash
// table (druh) of a given bucket count iterates its words, that is by the
// bucket of druhtextcode, then by when the word entered the table.  Every
// entry carries that moment (`seq`); dreupworder lists the whole table in
// that order and dreupwsort puts a few entries in it.  A word whose list the loop wrote out early (a large list)
// counts as gone: its `seq` is 0 until its next occurrence enters it anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "index/drebc.h"
#include "kernel/kernel_handle.h"

// One word of the table.  Allocated with room for the key after the record.
struct DreupwEntry {
  DrebcWriter writer;  // the word's posting-list writer (first: handed to the write-out)
  std::uint32_t hash;  // dreupwhash of the key
  std::uint32_t seq;   // when the word (re)entered the table, from 1; 0 while it is gone
  std::uint8_t len;    // key bytes without the terminator
  std::uint8_t large;  // 1 while the loop holds the word on its list of large lists
  char key[2];         // the key and its terminator (the entry is as long as needed)
};

struct DreupwChunk;  // a chunk of entries (dreupw.cc)

// One slot of the probe array: empty while entry is null.
struct DreupwSlot {
  std::uint32_t hash;  // the entry's hash, compared before its key
  DreupwEntry* entry;  // the word, or null
};

// The table.  Made by dreupwcreate, released by dreupwfree.
struct DreupwTable {
  KernelHandle* kh;       // kernel handle of the creator
  plat::Heap* heap;       // sub-heap of the table: the record, the slots and every chunk
  DreupwSlot* slots;      // the probe array, mask + 1 slots
  std::uint32_t mask;     // slot count - 1 (the count is a power of two)
  std::uint32_t count;    // entries in the table
  std::uint32_t nextseq;  // seq of the next word to enter
  DreupwChunk* first;     // the first chunk of entries, null before the first entry
  DreupwChunk* last;      // the chunk entries are carved from
};

// Longest key, its terminator not counted (as the kernel hash table).
inline constexpr std::uint32_t kDreupwMaxKey = 254;
// Internal error of a key of no bytes or longer than kDreupwMaxKey.
inline constexpr int kDreupwErrKey = 50010;

// Makes a table sized for about `expected` words (it grows past that), in
// a sub-heap of `heap`.  0 with *out set; 1 with *out null (10900 pushed).
int dreupwcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t expected, DreupwTable** out);

// Frees the table and every entry.  0; 1 when the heap could not be
// destroyed.  A null table gives 0.
int dreupwfree(DreupwTable* table);

// 8 and 4 bytes at q, as they lie in memory.
inline std::uint64_t dreupwload8(const char* q) {
  std::uint64_t v;
  std::memcpy(&v, q, 8);
  return v;
}
inline std::uint64_t dreupwload4(const char* q) {
  std::uint32_t v;
  std::memcpy(&v, q, 4);
  return v;
}

// The hash of a key of n bytes.
inline std::uint32_t dreupwhash(const char* p, std::size_t n) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  auto load8 = dreupwload8;
  auto load4 = dreupwload4;
  std::uint64_t h = kMul ^ n;
  std::uint64_t v;
  if (n >= 8) {
    // Whole 8-byte words, then the last 8 bytes (overlapping the previous
    // word when n is no multiple of 8).
    const char* const end = p + n;
    for (; end - p > 8; p += 8) {
      h = (h ^ load8(p)) * kMul;
      h ^= h >> 29;
    }
    v = load8(end - 8);
  } else if (n >= 4) {
    v = load4(p) | load4(p + n - 4) << 32;
  } else if (n > 0) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    v = std::uint64_t{u[0]} | std::uint64_t{u[n / 2]} << 8 | std::uint64_t{u[n - 1]} << 16;
  } else {
    v = 0;
  }
  h = (h ^ v) * kMul;
  h ^= h >> 32;
  h *= 0xD6E8FEB86659FD93ull;
  return static_cast<std::uint32_t>(h ^ h >> 32);
}

// Inserts `text` (n bytes, no terminator needed) when it is missing.
// Out of line: the slow path of dreupwget.
int dreupwadd(DreupwTable* table, const char* text, std::size_t n, std::uint32_t hash, DreupwEntry** entry);

// True when the n bytes at a and at b are the same (n at most 254).
inline bool dreupwsame(const char* a, const char* b, std::size_t n) {
  if (n >= 8) {
    // Whole 8-byte words, then the last 8 bytes.
    const char* const end = a + n;
    for (; end - a > 8; a += 8, b += 8)
      if (dreupwload8(a) != dreupwload8(b)) return false;
    return dreupwload8(end - 8) == dreupwload8(b + (end - a) - 8);
  }
  if (n >= 4) return dreupwload4(a) == dreupwload4(b) && dreupwload4(a + n - 4) == dreupwload4(b + n - 4);
  // 0 to 3 bytes: the first, the middle and the last cover them all.
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

// Find-or-insert of a key whose hash (dreupwhash) the caller has.  0 with
// *entry (OUT) the word's entry: the existing one (also when the word is
// gone: the caller sees seq 0 and enters it anew with dreupwenter), else a
// new one whose writer is all zeros and whose seq is 0 too.  1 when memory
// is exhausted (10900 pushed) or the key is empty or longer than 254 bytes
// (internal error 50010 pushed).
inline int dreupwgeth(DreupwTable* table, const char* text, std::size_t n, std::uint32_t hash, DreupwEntry** entry) {
  for (std::uint32_t i = hash & table->mask;; i = (i + 1) & table->mask) {
    const DreupwSlot& slot = table->slots[i];
    if (slot.entry == nullptr) break;
    if (slot.hash == hash && slot.entry->len == n && dreupwsame(slot.entry->key, text, n)) {
      *entry = slot.entry;
      return 0;
    }
  }
  return dreupwadd(table, text, n, hash, entry);
}

// dreupwgeth with the hash worked out here.
inline int dreupwget(DreupwTable* table, const char* text, std::size_t n, DreupwEntry** entry) {
  return dreupwgeth(table, text, n, dreupwhash(text, n), entry);
}

// Fetches the first slot of a hash into the cache, for a caller that
// knows its next keys some lookups ahead; a hint only (a table that grows
// meanwhile is no fault).
inline void dreupwfetch(const DreupwTable* table, std::uint32_t hash) {
  __builtin_prefetch(&table->slots[hash & table->mask]);
}

// Fetches into the cache the entry that the first slot of a hash names
// (its writer and its key), once that slot is in the cache; a hint only,
// like dreupwfetch (an empty slot or another word's entry is no fault:
// a fetch never faults).
inline void dreupwfetchentry(const DreupwTable* table, std::uint32_t hash) {
  const DreupwEntry* e = table->slots[hash & table->mask].entry;
  __builtin_prefetch(e);
  __builtin_prefetch(reinterpret_cast<const char*>(e) + offsetof(DreupwEntry, len));
}

// Enters a new or gone word: its writer becomes a new writer (drebcsetup)
// and it takes the next seq.
void dreupwenter(DreupwTable* table, DreupwEntry* entry);

// Every entry of `table` that is not gone, into `out` (room for the
// table's count) in the order a text-keyed kernel hash table of `buckets`
// buckets (as druhsize gives it) iterates them when each was inserted at
// its seq: by bucket, then by seq.  *n (OUT) the entries placed.  0; 1
// after 10900.
int dreupworder(DreupwTable* table, std::uint32_t buckets, DreupwEntry** out, std::uint32_t* n);

// Puts `list` (n entries of `table`, none gone) in the order a text-keyed
// kernel hash table of `buckets` buckets iterates them when each was
// inserted at its seq.  With `outer` non-zero: the order of a table of
// `outer` buckets into which they were inserted in that order.  Bucket
// counts as druhsize gives them.  0; 1 after 10900 (the list unchanged).
int dreupwsort(DreupwTable* table, DreupwEntry** list, std::uint32_t n, std::uint32_t buckets, std::uint32_t outer);
