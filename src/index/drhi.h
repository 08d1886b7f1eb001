// The document word index (drhi): an in-memory inverted index of the words
// of one document, component class 17, object 1.
//
// The Base engine's one-document query builds it from the lexer's tokens of
// the current document and hands it to the evaluation tree in one-document
// mode, whose readers look words up here instead of in the index table; the
// occurrences found drive highlighting.  It lives on the kernel handle's
// request heap for one query.
//
// The object begins with the head the evaluation tree reads (DryDocIndex,
// drebeval.h): template {17, 1, no name} and the operations in slot
// order, slot 0 stored as the head's untyped entry (drhibuild is called by
// name) and slot 6 right after the head.
//
//   slot 0  drhibuild    (lexer): enter the current document's tokens
//   slot 1  drhilook     one word's occurrences (count 0: one list)
//   slot 2  drhilookn    the occurrences of several words
//   slot 3  drhiprefix   the occurrences of every word with a prefix
//   slot 4  drhinext     next occurrence of a lookup, in document order
//   slot 5  drhirelease  frees a lookup
//   slot 6  drhifree     frees the index
//
// A word's first occurrence is kept inside its hash element, so the many
// words that occur once need no other memory; further occurrences come from
// blocks of 1024 records, chained to the word's previous one.  Tokens of
// types 1, 2, 4, 8, 9 and 10 are entered and numbered from 0; theme tokens
// (type 11) and all other types are skipped.
#pragma once

#include <cstdint>

#include "index/drebeval.h"
#include "kernel/drd.h"
#include "kernel/druh.h"
#include "kernel/kernel_handle.h"

inline constexpr std::uint32_t kDrhiClass = 17;        // component class
inline constexpr std::uint32_t kDrhiObject = 1;        // object number
inline constexpr std::uint32_t kDrhiHashSize = 49152;  // requested buckets of the word hash
inline constexpr int kDrhiBlock = 1024;                // occurrence records per block
inline constexpr int kDrhiHeadsGrowth = 256;           // growth of a prefix lookup's heads
inline constexpr std::int32_t kDrhiScore = 100;        // score of every occurrence

// A word's hash element: its first occurrence, inline, and its last one
// (null while the word has none).
struct DrhiWord {
  DryOccur first;  // first occurrence
  DryOccur* last;  // last occurrence (the inline one, or a block record)
};

// A further block of the chain.
struct DrhiLink {
  DrhiLink* next;   // next link, or null
  DryOccur* block;  // kDrhiBlock records
};

// A lookup result: the heads of the words' occurrence lists and their
// count.  A count of 0 means one list, in heads[0] (null: no occurrence).
struct DryDocLookup {
  DryOccur** heads;       // list heads, advanced as occurrences are taken
  std::int32_t count;     // lists in `heads`, or 0 for the single list
  std::int32_t capacity;  // entries allocated in `heads`
};

struct DrhiIndex;

// The document word index.
struct DrhiIndex {
  DryDocIndex head;               // {17, 1, null} and slots 0 to 5 (slot 0 holds drhibuild)
  int (*free)(DrhiIndex* index);  // slot 6
  KernelHandle* kh;               // kernel handle
  std::int32_t policy_id;         // policy whose document this is
  DruhTable* words;               // word hash: token text -> DrhiWord
  plat::Heap* heap;               // request heap
  DrdPolicy* policy;              // policy record
  DrhiLink* chain;                // further occurrence blocks, newest first
  DryOccur* first_block;          // first occurrence block
  DryOccur* current;              // block records are taken from
  std::int32_t used;              // records used in `current`
  std::int32_t tokens;            // tokens entered so far (the next token number)
};

// Makes the object for `policy_id` on the request heap.  Null when the
// policy cannot be had (its error pushed) or memory runs out (10900).
DrhiIndex* drhicreate(KernelHandle* kh, std::int32_t policy_id);

// Slot 0: enters the tokens of the lexer's current document (lexer slot 3
// with no key, then slot 5 until the end token).  0; 1 with the hash
// table's, allocator's or lexer's error.
int drhibuild(DrhiIndex* index, void* lexer);

// Slot 1: the occurrences of `word` (text with NUL) into a new result with
// count 0.  An absent word gives an empty list.  0; 1 (memory).
int drhilook(DryDocIndex* index, const char* word, DryDocLookup** result);

// Slot 2: the occurrence lists of the `count` words that occur, in the
// given order.  0; 1.
int drhilookn(DryDocIndex* index, char** words, int count, DryDocLookup** result);

// Slot 3: the occurrence lists of every word that begins with `prefix`.
// 0; 1.
int drhiprefix(DryDocIndex* index, const char* prefix, DryDocLookup** result);

// Slot 4: the next occurrence: with count 0 the single list's head; else
// the head with the smallest token number (the earliest list on a tie).
// The list taken from advances.  *occ null when none is left.  0 always.
int drhinext(DryDocIndex* index, DryDocLookup* result, DryOccur** occ);

// Slot 5: frees *result and clears it.  0.
int drhirelease(DryDocIndex* index, DryDocLookup** result);

// Slot 6: destroys the word hash, every block and the object.  0; 1 when
// a free failed (every step still runs).
int drhifree(DrhiIndex* index);

// The comparison of a prefix walk: non-zero when `key` is at least as long
// as `prefix` and begins with it.
int drhicmp(const char* prefix, const char* key);
