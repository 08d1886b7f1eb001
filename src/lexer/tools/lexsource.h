// Sources of the stemming lexicons, read by the lexicon compiler (drlexc).
//
// Each reader turns one kind of source into links of a LexiconWriter:
//   - WordNet's morphology for English: the lemma lists (index.*), the
//     exception lists (*.exc) and the detachment rules, with every form
//     checked against a word list; optionally the derivational links of
//     the synset files (data.*);
//   - a spelling dictionary (.aff/.dic pair): the forms each root's own
//     affix flags make, kept only when the spelling library accepts them;
//   - a plain list of "form<TAB>stem" lines (fixtures).
// Texts go into the lexicon in ISO-8859-1; a word that has no form there,
// or that holds anything but letters, is left out (forms with an
// apostrophe would be dropped by the stem expander anyway).
#pragma once

#include <cstddef>
#include <string>

namespace lex {
class LexiconWriter;
}

namespace lexc {

// What a reader did, for the compiler's report.
struct Counts {
  std::size_t roots = 0;       // lemmas or roots read
  std::size_t candidates = 0;  // forms tried (checked against the source)
  std::size_t kept = 0;        // links added
};

// True when the ISO-8859-1 text is made of letters only.
bool lexc_word_ok(const std::string& latin1);

// WordNet morphology from the folder `dir` with the word list at
// `wordlist` (one word a line).  With `derivational`, every word also gets
// the lemmas derivationally related to its own lemmas as stems.  True on
// success; false with *error.
bool lexc_wordnet(const std::string& dir, const std::string& wordlist, bool derivational, lex::LexiconWriter& out,
                  Counts* counts, std::string* error);

// A spelling dictionary's affix file and word file.  `threads` spelling
// checkers work side by side (at least 1).  With `continuation`, the
// affixes named by an affix's continuation flags are applied too.  True on
// success; false with *error.
bool lexc_hunspell(const std::string& aff, const std::string& dic, int threads, bool continuation,
                   lex::LexiconWriter& out, Counts* counts, std::string* error);

// "form<TAB>stem" lines, ISO-8859-1; '#' starts a comment line.  A line
// "form<TAB>stem<TAB>stem-only" adds only the stem link.  True on success;
// false with *error naming the line.
bool lexc_pairs(const std::string& file, lex::LexiconWriter& out, Counts* counts, std::string* error);

}  // namespace lexc
