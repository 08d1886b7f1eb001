// Fuzzy expander: the word expander that turns a query word into the index
// words spelled like it.
//
// The word list makes one when it opens (drwafinit through the hook that
// drlregister sets with drwafuzzyreg), over the policy's engine and with
// the word list's fuzzy variant, and keeps it as its expander of operation
// 2.  Expansion runs in three steps:
//
//   1. Fuzzy Match (mlfz.h) writes LIKE patterns for the word: short
//      prefixes with letter variants, each ending in '%';
//   2. the engine's LIKE expansion (engine slot 17) turns them into the
//      index words that match, at most 5,000 (more give the expansion up
//      with the indexer's 50400: the word is too broad a query);
//   3. Fuzzy Match ranks the candidates: at most 1,000 come back, each
//      scoring above 50, best first.
//
// Variant 2 sends a word whose first character is multi-byte through the
// kana path instead (drwafkana.cc): patterns built from tables of Japanese
// writing variants, whose matches all come back, sorted and unranked.  A
// word of at most two bytes expands to itself alone, without a query.
//
// Results of a batch live in the session heap until end of batch: one
// result node per expanded word, holding the block buffer with the words'
// texts and the array handed back.
#pragma once

#include <cstdint>

#include "kernel/drub.h"
#include "kernel/kernel_handle.h"
#include "lexer/words/drwaexpander.h"

struct MlfzObject;

// Error numbers of the fuzzy expander (facility DRG, kind 0).
inline constexpr int kDrwafNoBuffer = 51017;  // internal: no block buffer for the matching words
inline constexpr int kDrwafDestroy = 51018;   // internal: the expander could not be freed
inline constexpr int kDrwafTables = 51019;    // the matcher's tables cannot be opened or are damaged (text: the name)
inline constexpr int kDrwafNoMemory = 51020;  // internal: the matcher ran out of memory (status, name)
inline constexpr int kDrwafMatcher = 51021;   // internal: any other matcher status (status, its message)
inline constexpr int kDrwafTooMany = 50400;   // the engine's: more index words match than the maximum

// Sizes and limits.
inline constexpr std::size_t kDrwafPatternBuffer = 4096;  // first size of a pattern buffer; doubles as needed
inline constexpr std::int32_t kDrwafMaxMatches = 5000;    // most index words the LIKE expansion may find
inline constexpr int kDrwafMaxRanked = 1000;              // most words a ranking hands back
inline constexpr int kDrwafMinScore = 50;                 // a ranked word scores above this
inline constexpr std::uint32_t kDrwafWordBytes = 65;      // largest index word with its terminator
inline constexpr int kDrwafLikeSlot = 17;                 // the engine's LIKE expansion
// Longest kana pattern in JA16EUC, the '%' included: the stem of a long
// word is cut (on a character boundary) so that every pattern stays
// within it.
inline constexpr std::size_t kDrwafKanaPattern = 32;
// Longest pattern the LIKE expansion binds (a stored word's width); a kana
// pattern whose form in the session's character set is longer is skipped.
inline constexpr std::size_t kDrwafLikeBind = 64;

// The engine's LIKE expansion (slot 17): (engine, patterns, pattern count,
// block buffer, word array, OUT word count, maximum) -> 0, or 1 with the
// error pushed (more matches than the maximum among them).
using DrwafLikeFn = int (*)(void* engine, const char* const* patterns, std::int32_t npatterns, void* buffer,
                            void* words, std::int32_t* nwords, std::int32_t max);

// The results of one expanded word.
struct DrwafNode {
  DrubBuffer* texts;  // the words' texts
  char** words;       // the words handed back
  DrwafNode* next;    // next word of the batch
};

// The fuzzy expander's private record.
struct DrwafPrivate {
  KernelHandle* kh;     // kernel handle of the word list
  void* engine;         // the policy's engine object (slot 17: LIKE expansion)
  plat::Heap* heap;     // the session heap: buffers and arrays of the batch
  MlfzObject* matcher;  // Fuzzy Match with the table set "DEFAULT"
  DrwafNode* head;      // first result of the current batch
  DrwafNode* tail;      // last result of the current batch
};

// Makes the fuzzy expander in `ex` over `engine` for fuzzy `variant` (1:
// drwafexpand, 2: drwafkana): fills its operations, takes its private
// record from the session heap and creates the matcher with the table-set
// name "DEFAULT".  0; 1 with the error pushed (a failed creation reports
// its status through drwaferror with the name).
int drwafinit(KernelHandle* kh, DrwaExpander* ex, void* engine, std::int32_t variant);

// Expand, variant 1: the ranked index words spelled like `word` into
// *words / *count (valid until the end of the batch; null and 0 when none).
// 0; 1 with the error pushed; kDrwaExpandTooMany with 50400 pushed when
// the patterns match more than 5,000 index words.
int drwafexpand(DrwaExpander* ex, const char* word, char*** words, int* count);

// Expand, variant 2: a word whose first character is multi-byte gets the
// kana patterns and every matching index word, sorted; any other word goes
// to drwafexpand.  0; 1 with the error pushed; kDrwaExpandTooMany as for
// drwafexpand.
int drwafkana(DrwaExpander* ex, const char* word, char*** words, int* count);

// End of batch: frees every result node of the batch.  0; 1 when a block
// could not be freed.
int drwafend(DrwaExpander* ex);

// Destroy: end of batch, the matcher, the private record.  0; 1 with
// internal error 51018 pushed.
int drwaffree(DrwaExpander* ex);

// Pushes the error of a matcher status: nothing for 0 (answers 0); -2 and
// -3 51019 with `text` (empty when null); -4 and -6 internal 51020; any
// other internal 51021.  Answers 1 after a push.
int drwaferror(KernelHandle* kh, int status, const char* text);

// The kana patterns of `word` (text of the session's character set) into
// a buffer of the session heap: *buf holds them NUL-separated, *patterns
// (session heap) points at each, *count of them.  The caller frees both.
// 0; 1 with the error pushed.
int drwafkpat(KernelHandle* kh, const char* word, char** buf, char*** patterns, int* count);
