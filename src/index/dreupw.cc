// The indexing loop's word table (dreupw): creation, the insertion with
// the growth of the probe array, and the order of the write-out (see
// dreupw.h).
//
// Entries are carved one after the other from chunks of the table's heap,
// each chunk headed by its link and the bytes used:
//
//   +------------+------+---------+---------+-----+--------+
//   | next chunk | used | entry 1 | entry 2 | ... | unused |
//   +------------+------+---------+---------+-----+--------+
//
// so that the entries can be read again in the order they were made.  An
// entry is:
//
//   +-----------------------------+------+-----+-----+-------+---------------+
//   | writer (DrebcWriter)        | hash | seq | len | large | key bytes NUL |
//   +-----------------------------+------+-----+-----+-------+---------------+
//
// and takes offsetof(key) + len + 1 bytes rounded up to 8, so that the
// next entry's writer is aligned.  The longest key (254 bytes) makes an
// entry of 320 bytes, far below a chunk.
#include "index/dreupw.h"

#include <algorithm>
#include <cstddef>

#include "kernel/drue.h"
#include "kernel/druh.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dreupw";

constexpr std::size_t kChunk = 65536;    // bytes of an entry chunk, its head included
constexpr std::uint32_t kFewest = 1024;  // fewest slots of a table

// Bytes of the entry of a key of n bytes.
std::size_t entry_bytes(std::size_t n) {
  constexpr std::size_t a = alignof(DreupwEntry);
  return (offsetof(DreupwEntry, key) + n + 1 + a - 1) / a * a;
}

// A probe array of `slots` empty slots (a power of two) from the table's
// heap.  Null after 10900.
DreupwSlot* make_slots(DreupwTable* t, std::uint32_t slots) {
  return static_cast<DreupwSlot*>(drumalloc(t->kh, t->kh->heaps, t->heap, slots, sizeof(DreupwSlot), DRUM_HERE));
}

// Doubles the probe array and places every entry anew by its stored hash.
// 0; 1 after 10900 (the table then stays as it was).
int grow(DreupwTable* t) {
  const std::uint32_t slots = (t->mask + 1) * 2;
  DreupwSlot* fresh = make_slots(t, slots);
  if (fresh == nullptr) return 1;
  const std::uint32_t mask = slots - 1;
  for (std::uint32_t i = 0; i <= t->mask; ++i) {
    const DreupwSlot& s = t->slots[i];
    if (s.entry == nullptr) continue;
    std::uint32_t j = s.hash & mask;
    while (fresh[j].entry != nullptr) j = (j + 1) & mask;
    fresh[j] = s;
  }
  drumfree(t->kh, t->kh->heaps, t->heap, &t->slots);
  t->slots = fresh;
  t->mask = mask;
  return 0;
}

}  // namespace

// A chunk's head; its entries follow.
struct DreupwChunk {
  DreupwChunk* next;  // the chunk made after this one, null for the last
  std::size_t used;   // bytes of entries carved, from the end of the head
};

namespace {

// The first entry of chunk c.
char* entries_of(DreupwChunk* c) { return reinterpret_cast<char*>(c) + sizeof(DreupwChunk); }

// Room for an entry of `bytes` from the last chunk, or a new chunk.  Null
// after 10900.
DreupwEntry* carve(DreupwTable* t, std::size_t bytes) {
  DreupwChunk* c = t->last;
  if (c == nullptr || kChunk - sizeof(DreupwChunk) - c->used < bytes) {
    c = static_cast<DreupwChunk*>(drumget(t->kh, t->kh->heaps, t->heap, kChunk, DRUM_HERE));
    if (c == nullptr) return nullptr;
    *c = DreupwChunk{nullptr, 0};
    (t->last != nullptr ? t->last->next : t->first) = c;
    t->last = c;
  }
  auto* e = reinterpret_cast<DreupwEntry*>(entries_of(c) + c->used);
  c->used += bytes;
  return e;
}

}  // namespace

int dreupwcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t expected, DreupwTable** out) {
  *out = nullptr;
  plat::Heap* own = nullptr;
  if (drumheap(kh, kh->heaps, &own, heap, DRUM_HERE) != 0) return 1;
  auto* t = static_cast<DreupwTable*>(drumalloc(kh, kh->heaps, own, 1, sizeof(DreupwTable), DRUM_HERE));
  if (t == nullptr) {
    drumheapfree(kh, kh->heaps, own);
    return 1;
  }
  t->kh = kh;
  t->heap = own;
  t->nextseq = 1;
  // Twice the expected words, so that they fit without a growth; the
  // request is capped where a doubling would pass 32 bits.
  std::uint32_t slots = kFewest;
  while (slots < (1u << 30) && slots / 2 < expected) slots *= 2;
  t->slots = make_slots(t, slots);
  if (t->slots == nullptr) {
    dreupwfree(t);
    return 1;
  }
  t->mask = slots - 1;
  *out = t;
  return 0;
}

int dreupwfree(DreupwTable* table) {
  if (table == nullptr) return 0;
  KernelHandle* kh = table->kh;
  // Destroying the heap frees every chunk, the slots and the record.
  return drumheapfree(kh, kh->heaps, table->heap) == 0 ? 0 : 1;
}

int dreupwadd(DreupwTable* table, const char* text, std::size_t n, std::uint32_t hash, DreupwEntry** entry) {
  DreupwTable* t = table;
  *entry = nullptr;
  // A key must fit the 8-bit length; it is refused, never kept cut short.
  if (n == 0 || n > kDreupwMaxKey) {
    return druepushint(t->kh, 0, kDreupwErrKey, 2, kSrc, __LINE__, {plat::arg_int(static_cast<std::int32_t>(n + 1))});
  }
  // At most half the slots are used, so every probe ends at an empty one.
  if ((t->count + 1) * 2 > t->mask + 1 && grow(t) != 0) return 1;
  DreupwEntry* e = carve(t, entry_bytes(n));
  if (e == nullptr) return 1;
  std::memset(static_cast<void*>(e), 0, offsetof(DreupwEntry, key));
  e->hash = hash;
  e->len = static_cast<std::uint8_t>(n);
  std::memcpy(e->key, text, n);
  e->key[n] = '\0';
  std::uint32_t i = hash & t->mask;
  while (t->slots[i].entry != nullptr) i = (i + 1) & t->mask;
  t->slots[i] = DreupwSlot{hash, e};
  ++t->count;
  *entry = e;
  return 0;
}

void dreupwenter(DreupwTable* table, DreupwEntry* entry) {
  drebcsetup(&entry->writer);
  entry->seq = table->nextseq++;
}

int dreupworder(DreupwTable* table, std::uint32_t buckets, DreupwEntry** out, std::uint32_t* n) {
  KernelHandle* kh = table->kh;
  *n = 0;
  // The entries as they were made, each with its bucket and seq.  They
  // come in seq order but for words that went and came back, which took
  // a later seq in their old place.
  struct Item {
    std::uint32_t bucket;
    std::uint32_t seq;
    DreupwEntry* entry;
  };
  auto* items = static_cast<Item*>(
      drumget(kh, kh->heaps, table->heap, (std::size_t{table->count} + 1) * sizeof(Item), DRUM_HERE));
  auto* counts = static_cast<std::uint32_t*>(
      drumalloc(kh, kh->heaps, table->heap, std::size_t{buckets} + 1, sizeof(std::uint32_t), DRUM_HERE));
  if (items == nullptr || counts == nullptr) {
    if (items != nullptr) drumfree(kh, kh->heaps, table->heap, &items);
    return 1;
  }
  std::uint32_t k = 0;
  bool ascending = true;
  for (DreupwChunk* c = table->first; c != nullptr; c = c->next) {
    for (std::size_t at = 0; at < c->used;) {
      auto* e = reinterpret_cast<DreupwEntry*>(entries_of(c) + at);
      at += entry_bytes(e->len);
      if (e->seq == 0) continue;
      if (k > 0 && e->seq < items[k - 1].seq) ascending = false;
      items[k++] = Item{druhtextcode(e->key, e->len) % buckets, e->seq, e};
    }
  }
  if (!ascending) std::sort(items, items + k, [](const Item& a, const Item& b) { return a.seq < b.seq; });
  // A stable counting sort by bucket.
  for (std::uint32_t i = 0; i < k; ++i) ++counts[items[i].bucket + 1];
  for (std::uint32_t b = 0; b < buckets; ++b) counts[b + 1] += counts[b];
  for (std::uint32_t i = 0; i < k; ++i) out[counts[items[i].bucket]++] = items[i].entry;
  *n = k;
  drumfree(kh, kh->heaps, table->heap, &counts);
  drumfree(kh, kh->heaps, table->heap, &items);
  return 0;
}

int dreupwsort(DreupwTable* table, DreupwEntry** list, std::uint32_t n, std::uint32_t buckets, std::uint32_t outer) {
  KernelHandle* kh = table->kh;
  // Each entry's place as one key: bucket of the outer table (0 without
  // one), bucket of the inner, seq, in 16, 16 and 32 bits; sorted beside
  // the entries, so that the sort reads no entry.
  struct Ranked {
    std::uint64_t rank;
    DreupwEntry* entry;
  };
  auto* ranked =
      static_cast<Ranked*>(drumget(kh, kh->heaps, table->heap, (std::size_t{n} + 1) * sizeof(Ranked), DRUM_HERE));
  if (ranked == nullptr) return 1;
  for (std::uint32_t i = 0; i < n; ++i) {
    DreupwEntry* e = list[i];
    const std::uint32_t code = druhtextcode(e->key, e->len);
    const std::uint64_t o = outer != 0 ? code % outer : 0;
    ranked[i] = Ranked{o << 48 | std::uint64_t{code % buckets} << 32 | e->seq, e};
  }
  std::sort(ranked, ranked + n, [](const Ranked& a, const Ranked& b) { return a.rank < b.rank; });
  for (std::uint32_t i = 0; i < n; ++i) list[i] = ranked[i].entry;
  drumfree(kh, kh->heaps, table->heap, &ranked);
  return 0;
}
