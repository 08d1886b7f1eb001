// The morpheme trie of drkosdic.dat as the loader lays it out for its walk
// (drlkmdic.cc), and the walk, shared by the loader, the lookups of
// drlkmdic.cc and the analysis (drlkmseg.cc).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lexer/drlkm.h"

// The morpheme trie as the walk reads it:
//
//   leads    | a | g | n | u | ... |   first byte of each entry's fragment
//   entries  | rest, children, id, length, count | ...
//   rest     the fragments' other bytes of more than four, one after another
//
// The entries of a list of siblings are neighbours, in the file's order;
// an entry's children are the list of `count` entries from `children` on.
// A start takes the walk of the keys that begin with its letter to a list
// (the file's index record: the list of siblings from the node it names).
struct DrlkmTrie {
  struct Entry {
    std::uint32_t rest;     // the fragment's bytes after its first: up to four here, low
                            // byte first; more from this offset in `rest`
    std::int32_t children;  // entry of the first child
    std::uint16_t id;       // tag-set id of the key that ends here (0 none)
    std::uint8_t length;    // bytes of the fragment (1 to 251)
    std::uint8_t count;     // children (0 none)
  };
  struct Start {
    unsigned char letter;  // first letter of the keys (0 ends the starts)
    std::int32_t first;    // entry of the list's first node
    std::uint8_t count;    // nodes of the list
  };
  std::vector<unsigned char> leads;
  std::vector<Entry> entries;
  std::vector<unsigned char> rest;
  Start starts[kDrlkmTrieIndex] = {};
  std::int8_t start_of[256];  // by first letter: the first start of that letter before one of letter 0; -1 none
  // Where a walk begins and takes its second step without reading a list
  // of leads (most of them are the longest lists): by a key's first
  // letter, the entry the walk from its start reaches (-1 none); and,
  // when that entry's fragment is that one letter, by the letter after it,
  // 1 + the index of the child the walk goes on to (0 none).  The second
  // table is by the letters' classes (`letter_class`, 1 to 63 for the
  // letters of those entries and of their children's leads, 0 for every
  // other), and is left out (`by_class` false) when more letters than
  // that are met.
  std::int32_t top[256];
  std::uint8_t letter_class[256] = {};
  bool by_class = false;
  std::uint8_t second[64 * 64] = {};
};

// The index of the first of the `count` bytes at `leads` that is c;
// count when none.  Eight bytes at a time: a byte of word ^ (c in every
// byte) is 0 where the lead is c, and (v - 0x01..01) & ~v & 0x80..80 sets
// the high bit of the lowest such byte (and maybe of bytes above it, which
// the lowest hides).  Reads up to 7 bytes past the last lead: the leads end
// with 8 bytes of padding.
inline std::int32_t drlkmfindlead(const unsigned char* leads, std::int32_t count, unsigned char c) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const std::uint64_t pattern = kOnes * c;
  for (std::int32_t at = 0; at < count; at += 8) {
    std::uint64_t word;
    std::memcpy(&word, leads + at, sizeof word);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);  // lead `at` low
    const std::uint64_t v = word ^ pattern;
    const std::uint64_t zero = (v - kOnes) & ~v & kHighs;
    if (zero != 0) return std::min(count, at + std::countr_zero(zero) / 8);
  }
  return count;
}

// Walks the trie along the first n letters of `key`, calling
// found(length, id) at each node it reaches, shortest first: the id of the
// key of the trie that prefixes them with that length, or 0.  Here, not in
// drlkmdic.cc, so that the analysis's walks, one for each place of a run,
// take no call and hand their keys straight to the lattice.
template <typename Found>
inline void drlkmwalk(const DrlkmMorph* m, const unsigned char* key, std::int32_t n, Found found) {
  if (n <= 0 || !m->trie) return;
  const DrlkmTrie& t = *m->trie;
  std::int32_t at = t.top[key[0]], pos = 0;
  if (at < 0) return;
  for (;;) {
    // The rest of the fragment of the sibling that begins with the next
    // letter.
    const DrlkmTrie::Entry& e = t.entries[static_cast<std::size_t>(at)];
    if (e.length > n - pos) return;
    if (e.length - 1 <= 4) {
      std::uint32_t rest = e.rest;
      for (int k = 1; k < e.length; ++k, rest >>= 8)
        if ((rest & 0xFF) != key[pos + k]) return;
    } else if (std::memcmp(t.rest.data() + e.rest, key + pos + 1, e.length - 1u) != 0) {
      return;
    }
    pos += e.length;
    found(pos, static_cast<std::int32_t>(e.id));  // 0: no key ends here
    if (pos == n || e.count == 0) return;
    if (pos == 1 && t.by_class) {
      // The first letter's entry with that letter alone: its child by the
      // table.
      const int i = t.second[t.letter_class[key[0]] * 64 + t.letter_class[key[1]]] - 1;
      if (i < 0) return;
      at = e.children + i;
      continue;
    }
    // The child's entry is wanted as soon as the leads are read: ask for
    // the entries of the first 21 children now (the lines of most lists),
    // so that the reads overlap.
    // The first two lines are asked for whatever the count (most lists
    // lie in them, and a branch on the count would often be guessed
    // wrong; asking for a line past the entries is harmless).
    const auto first = reinterpret_cast<std::uintptr_t>(t.entries.data() + e.children);
    const auto end = first + sizeof(DrlkmTrie::Entry) * static_cast<std::size_t>(std::min<int>(e.count, 21));
    const std::uintptr_t line = first & ~std::uintptr_t{63};
    __builtin_prefetch(reinterpret_cast<const void*>(line));
    __builtin_prefetch(reinterpret_cast<const void*>(line + 64));
    for (std::uintptr_t more = line + 128; more < end; more += 64)
      __builtin_prefetch(reinterpret_cast<const void*>(more));
    const std::int32_t i = drlkmfindlead(t.leads.data() + e.children, e.count, key[pos]);
    if (i == e.count) return;
    at = e.children + i;
  }
}

// Asks for the entry a walk of the n letters of `key` reaches at its
// second step through the tables (DrlkmTrie::top, ::second), without
// reading it: the analysis asks for those of every place of a run before
// it walks from any, so that their reads overlap instead of each walk
// waiting for its own.
inline void drlkmprefetch(const DrlkmMorph* m, const unsigned char* key, std::int32_t n) {
  const DrlkmTrie& t = *m->trie;
  const std::int32_t at = t.top[key[0]];
  if (n < 2 || at < 0 || !t.by_class) return;
  const int i = t.second[t.letter_class[key[0]] * 64 + t.letter_class[key[1]]] - 1;
  if (i >= 0)
    __builtin_prefetch(&t.entries[static_cast<std::size_t>(t.entries[static_cast<std::size_t>(at)].children + i)]);
}
