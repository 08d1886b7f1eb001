// Fuzzy Match: the word matcher behind fuzzy query expansion.
//
// From a query word it writes LIKE patterns (short prefixes with letter
// variants, each ending in '%') that pick candidate words out of the index
// cheaply; it then ranks candidate words by similarity to the query word.
// A letter-count check first passes over words whose letters differ too
// much; the survivors are compared by positional letter profiles, spread
// over neighbouring positions and over similar letters.  Scores run from 0
// to 80: a letter-count bonus of up to 16 plus a similarity of up to 64.
//
// The matcher is a self-contained object with its own table set (only the
// built-in "DEFAULT" exists) and its own statuses (MlfzStatus).  It
// allocates through the heap manager it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {
class HeapManager;
class Heap;
}  // namespace plat

// Statuses of the matcher.
enum MlfzStatus : int {
  kMlfzOk = 0,
  kMlfzFailed = -1,      // unspecified failure
  kMlfzCannotOpen = -2,  // a table file cannot be opened
  kMlfzBadFile = -3,     // a table file is of the wrong type or damaged
  kMlfzNoMemory = -4,    // no memory for the work arrays of a call
  kMlfzTooLong = -5,     // the patterns do not fit the caller's buffer
  kMlfzNoObject = -6,    // no memory for the object
  kMlfzTooShort = -7,    // a word of fewer than three bytes has no patterns
};

// Classes below this take part in profiles and letter counts (class 49,
// the digit 9, does not).
inline constexpr std::uint16_t kMlfzClassCount = 49;
// Classes of the fold map: 0 ends a word, 1..26 letters, 40..49 digits.
inline constexpr int kMlfzClasses = 50;
// Positions of a profile row: ten word positions, spread five either side.
inline constexpr int kMlfzProfileWidth = 20;
// Most (class, weight) pairs of a similar list.
inline constexpr int kMlfzMaxSimilar = 6;

// A table set.  The built-in one is shared by every matcher and never freed.
struct MlfzTables {
  const std::uint8_t* fold;                           // 256 bytes: the class of each byte
  const char* const* class_text;                      // per class: its text in patterns, or null
  std::uint16_t class_count;                          // classes below it make profiles
  const std::uint8_t* similar_count;                  // per class: pairs in its similar list
  const std::uint8_t (*similar)[kMlfzMaxSimilar][2];  // per class: (class, weight) pairs
  const std::uint8_t* const* rules;                   // null-ended list of LIKE rules
};

// The built-in table set "DEFAULT".
const MlfzTables* mlfzdefault();

struct MlfzObject;

using MlfzMatchFn = int (*)(MlfzObject* fz, const char* word, int minimum, int maximum, char* const* candidates,
                            int candidate_count, char** result_words, std::uint16_t* result_scores, int* result_count);
using MlfzLikeFn = int (*)(MlfzObject* fz, const char* word, char* buf, std::size_t size, int* count);
using MlfzFreeFn = void (*)(MlfzObject* fz);

struct MlfzObject {
  MlfzMatchFn match;          // slot 0: mlfzmatch
  MlfzLikeFn like;            // slot 1: mlfzlike
  MlfzFreeFn free;            // slot 2: mlfzfree
  char name[256];             // table-set name given at creation
  MlfzTables tables;          // the table set (always the built-in one)
  plat::HeapManager* memory;  // heap manager it allocates through
  plat::Heap* heap;           // heap it allocates from
  std::uint16_t top_score;    // 64: the largest similarity
  std::uint16_t floor_score;  // 20: the lowest threshold
};

// Creates a matcher with the built-in tables, whatever `name` says (at most
// 255 bytes of it are kept).  The object, or null with *status
// kMlfzNoObject.
MlfzObject* mlfzcreate(plat::HeapManager* memory, plat::Heap* heap, const char* name, int* status);

// Slot 0: ranks `candidate_count` candidates against `word`.  Up to
// `maximum` of them, best first, go into result_words (the candidates' own
// pointers) and result_scores, *result_count of them; every score is above
// the threshold (the larger of `minimum` and the floor score).  0, or
// kMlfzNoMemory when the work arrays cannot be had.
int mlfzmatch(MlfzObject* fz, const char* word, int minimum, int maximum, char* const* candidates, int candidate_count,
              char** result_words, std::uint16_t* result_scores, int* result_count);

// Slot 1: the LIKE patterns of `word`, NUL-separated, into buf (size
// bytes); *count patterns.  0; kMlfzTooShort for fewer than three bytes;
// kMlfzTooLong when they do not fit (the caller grows the buffer).
int mlfzlike(MlfzObject* fz, const char* word, char* buf, std::size_t size, int* count);

// Slot 2: frees the object.
void mlfzfree(MlfzObject* fz);

// The message of a status into buf (at most size bytes, always ended by a
// NUL when size > 0).  0, or -1 for a status without a message.
int mlfzmsg(int status, char* buf, std::size_t size);

// The two measures the ranking adds up, for tests and tools: the
// letter-count bonus (0..16) and the profile similarity (0..64) of two
// words, each folded first.
int mlfzbonus(const MlfzTables* t, const char* a, const char* b);
int mlfzsimilarity(const MlfzObject* fz, const char* a, const char* b);
