// Word lookup with contractions and suffixes (atpil): a lexicon form of a
// word that is not in the word lexicon as written.
//
// atpilLookup tries, in order and until one is found: the word with each
// apostrophe before a 't' written '*' ("can't" as "can*t"), the stem
// without a plural ending, without a past ending, without "ing", without
// a doubled consonant's "ed", without a leading "re-", and (when the
// settings allow it) an all-capitals word in lower case.  It only tests
// presence; the form found stays in the parser word, and the result says
// which kind of ending went.  The caller unpacks that form and lets
// atpilAdjust correct the feature vector for the ending.
#pragma once

#include <cstddef>
#include <cstdint>

struct AtlxHandle;

// Results of atpilLookup: which form was found.
inline constexpr std::uint8_t kAtpilNone = 0;      // nothing, or the word with its contractions marked
inline constexpr std::uint8_t kAtpilPlural = 1;    // without s, es, ies, or ies made y
inline constexpr std::uint8_t kAtpilPast = 2;      // without d, ed, or a doubled consonant's ed
inline constexpr std::uint8_t kAtpilIng = 3;       // without ing, ing made e, or a doubled consonant's ing
inline constexpr std::uint8_t kAtpilLower = 99;    // the all-capitals word in lower case
inline constexpr std::uint8_t kAtpilPrefix = 100;  // without a leading "re-"

// Looks for a lexicon form of the parser word (work state, atwork.h) by
// presence lookups.  Found: the form in the parser word, the not-found
// flag 0, the result of the rule that found it (kAtpilNone for the word
// with its contractions marked).  Not found: kAtpilNone, the flag 1, and
// the parser word holding the last form tried.  An empty parser word
// gives kAtpilNone and leaves the flag as it was.  No byte before the
// word's first is ever read.
std::uint8_t atpilLookup(const AtlxHandle* handle);

// Corrects the feature vector after the caller unpacked the form that
// atpilLookup found with result r (1, 2 and 3 change slots; any other
// result nothing).
void atpilAdjust(std::uint8_t r);

// Compares the first n bytes (unsigned, stopping at a NUL of both): 0
// when equal, else -1 or 1 by the first unequal byte.
int atpilNCompare(const char* text, const char* other, std::size_t n);
