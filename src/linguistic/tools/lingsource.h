// What the image generator drlingc reads: WordNet, the American word list
// and the hand lists of data/linguistic (README.md beside this file).
#pragma once

#include <string>

#include "linguistic/tools/atdatb.h"

// Feature numbers the generator sets (a feature k sits in slot k + 2 of
// the analysis's feature vector).
inline constexpr int kLingCommonNoun = 0;   // slot 2
inline constexpr int kLingProperNoun = 1;   // slot 3
inline constexpr int kLingVerb = 3;         // slot 5
inline constexpr int kLingAdverb = 4;       // slot 6
inline constexpr int kLingAdjective = 5;    // slot 7
inline constexpr int kLingSingular = 13;    // slot 15
inline constexpr int kLingPlural = 14;      // slot 16
inline constexpr int kLingAbstract = 26;    // slot 28
inline constexpr int kLingCount = 30;       // slot 32
inline constexpr int kLingMass = 31;        // slot 33
inline constexpr int kLingInvariable = 32;  // slot 34
inline constexpr int kLingConcrete = 35;    // slot 37
inline constexpr int kLingPlace = 51;       // slot 53
inline constexpr int kLingWeakWord = 316;   // slot 318

// Enters the word lexicon, the knowledge catalogue and the concept senses
// made from WordNet's files in `wordnet` (index.*, data.*, *.exc,
// cntlist.rev), the American word list `word_list` and the hand lists in
// `lists` (closed.txt, generic.txt, roots.txt, subjects.txt).  Throws
// AtdatbError with the file and line of what it cannot read.
void lingWordNet(const std::string& wordnet, const std::string& word_list, const std::string& lists, AtdatBuilder* b);

// Enters the trigram and tetragram tables made from the lower-case words
// of the word list, then the overrides of `lists`/plausibility.txt.
void lingLetters(const std::string& word_list, const std::string& lists, AtdatBuilder* b);
