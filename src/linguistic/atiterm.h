// Term analysis (atiterm): what one candidate term of a text is.
//
// atiTerm looks a word or multi-word term up in the word lexicon, falls
// back on the suffix rules (atpil.h) and on default features for unknown
// words, rejects function words and comparatives, reads the lexical lines
// of the term's record (its nominal, plural and index forms), settles its
// case and what the user dictionary and the knowledge catalogue say of it
// (aticase.cc), and fills a term record: parts of speech and attribute
// flags copied from the feature vector, an excluded flag, a score, and
// texts of the form "A <B>" (a form, a blank, its concept between '<' and
// '>') from which the callers build theme entries.
//
// The decisions rest on the feature vector of the work state (atwork.h):
// slot s holds feature s - 2 of the last lexical record unpacked (1), or a
// default of this analysis (2), or a user-dictionary attribute (3).  The
// slots read are named in atiterm.cc.  The work state is process-wide:
// one analysis at a time in a process.
#pragma once

#include <cstddef>
#include <cstdint>

struct AtiSession;

inline constexpr std::size_t kAtiTermText = 256;  // bytes of each text of the record
inline constexpr std::size_t kAtiTermChain = 16;  // texts of the concept chain and the further texts
inline constexpr std::size_t kAtiTermMax = 79;    // characters of a term that are analysed

// The verdict on one term.  The flags are copies of feature slots (0 to
// 3, non-zero meaning true) unless stated.  One record serves every term
// of a caller; the numeric fields are set only when a term is analysed.
struct AtiTermRecord {
  std::int32_t common;                             // common noun: slot 2 plus slot 348
  std::int32_t proper;                             // proper noun: slot 3
  std::int32_t verb;                               // slot 5
  std::int32_t adverb;                             // slot 6
  std::int32_t adjective;                          // slot 7
  std::int32_t singular;                           // slot 15
  std::int32_t plural;                             // slot 16
  std::int32_t mass;                               // slot 33
  std::int32_t count;                              // slot 32
  std::int32_t excluded;                           // 1 when the term is no theme candidate, else 0
  std::int32_t abstract;                           // slot 28
  std::int32_t concrete;                           // slot 37
  std::int32_t index_head;                         // 1 when a noun and slot 239 is clear, else 0
  std::int32_t global_index;                       // slot 240
  std::int32_t weak_index_head;                    // slot 327 (also set by the phrase rule)
  std::int32_t unclear;                            // slot 485
  std::int32_t useless;                            // slot 487
  std::int32_t weak_word;                          // slot 318
  std::int32_t weak_adjective;                     // slot 488
  std::int32_t meaningless;                        // slot 510
  std::int32_t needs_support;                      // slot 280
  std::int32_t orienter;                           // slot 518, or 1 for a term with a concept (score step 4)
  std::int32_t topicalizer;                        // slot 528
  std::int32_t strong_noun;                        // slot 283
  std::int32_t invariable;                         // slot 34
  std::uint8_t mode;                               // set by the caller (1)
  std::uint32_t score;                             // 0 .. 3,000
  char term[kAtiTermText];                         // the term as passed in, with its case changes
  char display[kAtiTermText];                      // the term as shown
  char theme[kAtiTermText];                        // form <concept>
  char mass_text[kAtiTermText];                    // index form or term <concept>, for a singular mass noun
  char nominal_text[kAtiTermText];                 // nominal form <concept>
  char nominal_concept_text[kAtiTermText];         // nominal form <nominal concept>
  char nominal_concept_parent_text[kAtiTermText];  // nominal concept <its parent>
  char concept_parent_text[kAtiTermText];          // concept <its parent>
  char plural_form[kAtiTermText];                  // plural form
  char index_form[kAtiTermText];                   // index form
  char nominal_form[kAtiTermText];                 // nominal form
  char concept_name[kAtiTermText];                 // concept
  char concept_parent[kAtiTermText];               // concept's parent
  char nominal_concept[kAtiTermText];              // nominal concept
  char nominal_concept_parent[kAtiTermText];       // nominal concept's parent
  char chain[kAtiTermChain][kAtiTermText];         // concept chain: cleared, not used
  char further[kAtiTermChain][kAtiTermText];       // further texts: cleared, not used
};

// Analyses `term` (NUL-terminated, in a caller buffer of at least 80
// bytes, which this changes: case, blanks, endings) for `session` (its
// settings, user dictionary and parser lexicon handle) into `record`,
// whose mode the caller has set.  1 when the term was analysed (a
// rejection too, with excluded 1); 0 for an empty term, or while the
// work state or the session's dictionary is not set up, the numeric
// fields left as they were.  Only the first 79 characters count.
int atiTerm(AtiSession* session, char* term, AtiTermRecord* record);

// As atiTerm, for a caller that reads only the record: the analysis of a
// term already analysed under the same settings, lexicon and catalogue is
// taken from memory (a bounded table; only while the user dictionary holds
// no words, and not an analysis that the document's theme weights decided).  Unlike atiTerm, the term buffer is left as it is and the
// work state (parser word, features, lexical lines) does not follow the
// term when it was remembered.  With `weak` given, *weak says whether the
// features had slot 239 or 327 set when the analysis ended (what the work
// state's features say after atiTerm).
int atiTermRemembered(AtiSession* session, char* term, AtiTermRecord* record, bool* weak = nullptr);

// Empties `record` for every reader of it: its numbers, mode and score 0
// and each text empty (its first byte a NUL), as a zero-filled record
// reads, without writing the 12 KB of its texts.
void atiTermClear(AtiTermRecord* record);

// Forgets the remembered analyses: the library is being closed (ataEpilog).
void atiTermForget();

// Suffix lists of the unknown-word rules, each suffix ended by ','.
inline constexpr const char* kAtiAdverbEndings = "ward,wards,ly,ise,";
inline constexpr const char* kAtiAdjectiveEndings =
    "er,est,ful,less,like,y,ish,some,worth,arian,al,ic,ive,ous,ary,ory,ate,able,ible,ed,";

// The 1-based position in `list` of the first suffix that ends `word`,
// compared from the end of both and stopping at the word's start (a word
// shorter than a suffix ends with it when it equals the suffix's last
// characters); 99 when none does.
int atSuffixIndex(const char* list, const char* word);

// The text after `key` and the character that follows it, on the first
// line of `text` whose first character is the key; null when none.
const char* atFindLine(char key, const char* text);

// Replaces every `from` character of `text` by `to`, except one directly
// followed by '<'.
void atiSubst(char* text, char from, char to);

struct AtiuProp;
// Applies a dictionary entry's attributes to the feature vector `f`:
// those given with value 1 first (slot 3), then those given with value 0
// (slot cleared); INDEXHEAD works inverted on slot 239, and PLACENOUN
// with value 1 also clears slot 451.
void atiAttrFeatures(std::uint8_t* f, const AtiuProp* entry);
