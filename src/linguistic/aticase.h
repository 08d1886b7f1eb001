// The steps of the term analysis that settle a term's case and what the
// user dictionary and the knowledge catalogue say of it (aticase.cc);
// atiTerm (atiterm.cc) runs them at fixed points of its own steps.  Not
// an interface of the library: only the two files share it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linguistic/atiterm.h"

struct atis;
struct AtiuDict;
struct AtlxHandle;

// What the steps of one atiTerm call share.
struct AtiTermWork {
  const atis* settings;       // the session's settings (thmctr_atis)
  AtiuDict* d;                // the session's user dictionary and the catalogue
  const AtlxHandle* h;        // the parser's lexicon handle
  AtiTermRecord* rec;         // the record being filled
  char* term;                 // the caller's term buffer: at most 79 characters
  std::uint8_t* f;            // the feature vector of the work state
  bool by_head;               // analysed by the last part of a hyphenated term
  bool reads_document;        // the document's theme weights decided a step (no analysis to remember)
  char looked[kAtiTermText];  // the text whose dictionary matches the entry step reads
};

// Copies `src` into a text of `size` bytes, cut to fit.
void atiCopy(char* dst, const char* src, std::size_t size = kAtiTermText);

// "a <b>" into `out` (a text of the record), cut to fit.
void atiPair(char* out, const char* a, const char* b);

// The all-capitals rule: an unknown IBM that the dictionary knows only as
// Ibm becomes Ibm (atist_ALLCAP).
void aticaseAllCaps(AtiTermWork& t);

// Blanks back, proper nouns in lower case, the case rules of unknown
// words, possessives and hyphenated heads, the dictionary's entries, the
// plural and phrase rules and the concepts.
void aticaseForms(AtiTermWork& t);

// After the concept check: the concepts of the display form and the
// plural, and the dictionary's deletions.
void aticaseLate(AtiTermWork& t);
