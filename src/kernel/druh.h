// The kernel's general-purpose hash table (druh).
//
// A table maps keys to fixed-size elements chosen by the caller.  Keys are
// either 4-byte unsigned integers or NUL-terminated texts; the kind is fixed
// when the table is made.  Each table lives in a sub-heap of its own, so
// destroying the table returns every entry at once.  The bucket count is
// one of a fixed list of primes, the bucket of a key and the order of
// iteration are fixed too (ascending bucket, then chain order: ascending
// keys for integer tables, insertion order for text tables), because they
// show in the statistics dumps and in the order callers see their entries.
//
// The dictionary cache keeps its policies in an integer-keyed table; the
// stop list, the word expansion and the document word index keep words in
// text-keyed ones.  The indexing loop keeps its words in a table of its own
// (index/dreupw.h) and hands them out in the order a text-keyed table
// would (druhtextcode, druhsize).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"

struct DruhEntry;  // one entry: element, chain link, key (druh.cc)

// A hash table.  Made by druhcreate, released by druhdestroy.
struct DruhTable {
  KernelHandle* kh;          // kernel handle of the creator
  plat::Heap* heap;          // sub-heap holding the record, the buckets and every entry
  DruhEntry** buckets;       // bucket count + 1 chain heads; the last is always null
  DruhEntry* current;        // entry returned last by the iteration, null when none
  std::uint16_t size;        // bucket count (a tabled prime)
  std::uint16_t head_size;   // element size + 4, as the statistics show it
  std::uint16_t elem_size;   // caller's element size raised to a multiple of 4
  std::uint16_t cur_bucket;  // bucket of the current entry of the iteration
  std::uint8_t max_key;      // largest key length stored so far (4 for integer keys)
  std::uint8_t flags;        // kDruhIntKeys when the keys are integers
  std::uint8_t resume;       // 1: druhdelcur removed a bucket's head; go on at cur_bucket
};

inline constexpr std::uint8_t kDruhIntKeys = 0x01;    // flags: integer keys
inline constexpr int kDruhKindInt = 1;                // key kind of druhcreate: integer keys
inline constexpr int kDruhKindText = 0;               // any other value: text keys
inline constexpr std::uint32_t kDruhMaxSize = 65521;  // largest bucket count
inline constexpr int kDruhMaxKey = 255;               // longest key, terminator included

// Comparison of druhmatch: a non-zero low byte of the result means "matches".
using DruhCompare = int (*)(const char* text, const char* key);

// Makes a table of at least `requested` buckets (raised to the next tabled
// prime) whose elements are `elem_size` bytes, with integer keys when
// `key_kind` is 1 and text keys otherwise.  The table gets a sub-heap of
// `heap`.  0 with *out set; 1 with *out null: memory exhausted (10900
// pushed by the allocator) or more than 65521 buckets requested (nothing
// pushed; the caller reports it).
int druhcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t requested, std::uint32_t elem_size, int key_kind,
               DruhTable** out);

// Frees every entry, the buckets and the record by destroying the table's
// heap.  0; 1 when the heap could not be destroyed.  A null table gives 0.
int druhdestroy(DruhTable* table);

// Find-or-insert.  `key` is the address of a 4-byte unsigned integer
// (key_len 4) or of a NUL-terminated text (key_len counts the terminator,
// at most 255).  0 with *elem (OUT) the element of that key: the existing
// one when the key is present (nothing changes), else a new zero-filled
// one.  1 when memory is exhausted (10900 pushed) or when the key length is
// 0 or above 255 (internal error 50010 pushed; the key is refused rather
// than stored cut short).
int druhinsert(DruhTable* table, const void* key, std::uint32_t key_len, void** elem);

// 0 with *elem (OUT) the element of `key`, or null when it is absent.
int druhfind(DruhTable* table, const void* key, void** elem);

// Unlinks and frees the entry of `key`; an absent key is no error.  0.
int druhremove(DruhTable* table, const void* key);

// Next element of the iteration (ascending bucket, then chain order).  0
// with *elem (OUT) set; 2 with *elem null at the end, after which the next
// call starts a new iteration.  Inserting or removing other than through
// druhdelcur during an iteration is not supported.
int druhnext(DruhTable* table, void** elem);

// Removes the entry druhnext returned last; the next druhnext gives the
// entry that followed it.  0 (also when there is no current entry).
int druhdelcur(DruhTable* table);

// Next entry of the iteration (shared with druhnext) whose key satisfies
// cmp(text, key).  0 with *key (OUT) the stored key and *elem (OUT) its
// element; 2 at the end and 1 for an integer-keyed table, both with null
// outputs and nothing pushed.
int druhmatch(DruhTable* table, const char* text, DruhCompare cmp, const char** key, void** elem);

// Prints the table's statistics (layout, then each non-empty bucket with its
// chain length, then the total) on `stream` (standard output when null).
// 0; 1 when printing failed.
int druhprint(DruhTable* table, plat::File* stream);

// druhprint on the standard output stream of the core services.
int druhprintout(DruhTable* table);

// The 16-bit code of the first n bytes of a text from which a text-keyed
// table takes a key's bucket (the code modulo the bucket count).  A caller
// that keeps words elsewhere uses it with druhsize to hand them out in the
// order a table would iterate them.
std::uint32_t druhtextcode(const char* text, std::size_t n);

// The bucket count druhcreate makes for a request of `requested` buckets;
// 0 when more than 65521 are requested.
std::uint32_t druhsize(std::uint32_t requested);
