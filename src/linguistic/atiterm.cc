// Term analysis (see atiterm.h): the fifteen steps of atiTerm, the flags
// and the score, and the texts of the record.
//
// Feature slots read here (slot s holds feature s - 2):
//   2 common noun, 3 proper noun, 5 verb, 6 adverb, 7 adjective,
//   15 singular, 16 plural, 28 abstract, 32 count, 33 mass, 34 invariable,
//   37 concrete, 64 found as written (2 from here), 239 not an index head,
//   240 global index, 280 needs support, 283 strong noun, 318 weak word,
//   323 and 324 comparative and superlative ending, 327 weak index head,
//   451 not in the lexicon, 485 unclear, 487 useless, 488 weak adjective,
//   510 meaningless, 518 orienter, 528 topicalizer; the others are
//   lexicon features without a name here.
//
// The score starts at 1,000 and is summed in unsigned 32-bit arithmetic:
// a sum that falls below 0 wraps past 3,000, and a score above 3,000
// comes out 0, so both ends give 0 and nothing passes through a signed
// type.
#include "linguistic/atiterm.h"

#include <sys/mman.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "linguistic/atchar.h"
#include "linguistic/atdat.h"
#include "linguistic/athash.h"
#include "linguistic/ati.h"
#include "linguistic/aticase.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atpil.h"
#include "linguistic/atwork.h"

namespace {

// Slots whose feature makes a word no theme candidate.
constexpr int kExclusionSlots[] = {4,   8,   9,   39,  40,  165, 166, 167, 168, 169, 170, 171, 172, 173, 194,
                                   226, 257, 421, 422, 423, 424, 431, 432, 433, 434, 435, 436, 437, 438};

bool excluding(const std::uint8_t* f) {
  for (int s : kExclusionSlots)
    if (f[s]) return true;
  return false;
}

bool upper(char c) { return atchar::upper(static_cast<unsigned char>(c)); }

bool ends_with(const char* word, std::size_t length, const char* ending) {
  const std::size_t n = std::strlen(ending);
  return length >= n && std::strcmp(word + length - n, ending) == 0;
}

// A line of the lexical lines (up to its line break, at most 79
// characters) into `out`; empty when there is none.
void line_of(char key, char* out) {
  out[0] = '\0';
  const char* at = atFindLine(key, atWork().lines);
  if (at == nullptr) return;
  std::size_t n = 0;
  while (at[n] != '\0' && at[n] != '\n' && n < kAtiTermMax) ++n;
  std::memcpy(out, at, n);
  out[n] = '\0';
}

// Tries a base form of the parser word (presence lookup, or full when
// asked) and puts the word back: whether it was found.
bool base_found(const AtlxHandle* h, std::size_t keep, const char* append, bool full) {
  AtWork& w = atWork();
  char kept[kAtWord];
  std::memcpy(kept, w.word, kAtWord);
  w.word[keep] = '\0';
  std::strncat(w.word, append, kAtWord - 1 - keep);
  at2Lookup(full ? kAt2Full : kAt2Presence, h);
  const bool found = w.not_found == 0;
  std::memcpy(w.word, kept, kAtWord);
  return found;
}

// The comparative and superlative rules, tried in order while no base
// form is found; each tries one base form: the word less `cut` characters
// with `append` after them.
struct Comparative {
  std::size_t longer_than;  // the rule applies to words longer than this
  const char* ending;       // the ending it takes off
  bool doubled;             // the two characters before the ending are equal
  std::size_t cut;          // characters removed from the end
  const char* append;       // characters put in their place
  bool full;                // a full lookup rather than a presence lookup
  bool superlative;         // a superlative is seen when the ending is
};
constexpr Comparative kComparatives[] = {
    {3, "ier", false, 3, "y", false, false},                                         // happier, happy
    {4, "iest", false, 4, "y", false, true}, {4, "er", true, 3, "", true, false},    // bigger, big
    {5, "est", true, 4, "", false, true},    {2, "er", false, 1, "", false, false},  // nicer, nice
    {3, "est", false, 2, "", false, true},   {2, "er", false, 2, "", false, false},  // taller, tall
    {3, "est", false, 3, "", false, true},
};

// Whether the word is a comparative or superlative (a base form was found,
// or a superlative ending was seen).  A comparative ending without a base
// makes the word a noun: slot 2 set, slot 323 cleared.
bool comparative(const AtlxHandle* h, std::uint8_t* f) {
  const char* word = atWork().word;
  const std::size_t L = std::strlen(word);
  bool superlative = false;
  for (const Comparative& c : kComparatives) {
    const std::size_t n = std::strlen(c.ending);
    if (L <= c.longer_than || !ends_with(word, L, c.ending)) continue;
    if (c.doubled && word[L - n - 1] != word[L - n - 2]) continue;
    if (base_found(h, L - c.cut, c.append, c.full)) return true;
    if (c.superlative) {
      superlative = true;
    } else {
      f[2] = 2;
      f[323] = 0;
    }
  }
  return superlative;
}

// The plural of a count noun that has no 'n' line: city cities, boy boys,
// box boxes, month months, aBC aBCS.
void regular_plural(const char* word, char* out) {
  const std::size_t n = std::strlen(word);
  atiCopy(out, word);
  if (n < 2) return;
  const char c = word[n - 1];
  const char before = word[n - 2];
  const char* ending = "s";
  if (c == 'h' && before == 't')
    ending = "s";
  else if (std::strchr("szhx", c) != nullptr)
    ending = "es";
  else if (c == 'y') {
    if (std::strchr("AEIOUaeiou", before) == nullptr) {
      out[n - 1] = '\0';
      ending = "ies";
    }
  } else if (upper(before)) {
    ending = "S";
  }
  std::strncat(out, ending, kAtiTermText - 1 - std::strlen(out));
}

// The record's texts, each read up to its NUL.
constexpr char (AtiTermRecord::*kTexts[])[kAtiTermText] = {&AtiTermRecord::term,
                                                           &AtiTermRecord::display,
                                                           &AtiTermRecord::theme,
                                                           &AtiTermRecord::mass_text,
                                                           &AtiTermRecord::nominal_text,
                                                           &AtiTermRecord::nominal_concept_text,
                                                           &AtiTermRecord::nominal_concept_parent_text,
                                                           &AtiTermRecord::concept_parent_text,
                                                           &AtiTermRecord::plural_form,
                                                           &AtiTermRecord::index_form,
                                                           &AtiTermRecord::nominal_form,
                                                           &AtiTermRecord::concept_name,
                                                           &AtiTermRecord::concept_parent,
                                                           &AtiTermRecord::nominal_concept,
                                                           &AtiTermRecord::nominal_concept_parent};

// The numeric fields that the score step sets (all but the mode and the
// score): every field from `common` to `invariable`, which lie one after
// the other in the record, so that the memo keeps and gives them back as
// one block.
constexpr std::size_t kNumberBytes =
    offsetof(AtiTermRecord, invariable) + sizeof(std::int32_t) - offsetof(AtiTermRecord, common);
static_assert(kNumberBytes == 25 * sizeof(std::int32_t));

// Clears the record's texts: each is made empty (its first byte a NUL),
// which is all any reader of them looks at; the 12 KB of the texts are not
// written over for every term.
void clear_texts(AtiTermRecord* r) {
  for (const auto text : kTexts) (r->*text)[0] = '\0';
  for (std::size_t k = 0; k < kAtiTermChain; ++k) r->chain[k][0] = r->further[k][0] = '\0';
}

// Flags and score.
void score(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  std::uint8_t* f = t.f;
  r.common = f[2] + f[348];
  r.proper = f[3];
  r.verb = f[5];
  r.adverb = f[6];
  r.adjective = f[7];
  std::uint32_t s = 1000;
  if (r.common || r.proper) s += 20;
  if (r.verb) s += 2;
  if (r.adverb) s += 1;
  if (r.adjective) s += 2;
  const bool some = r.common || r.proper || r.verb || r.adverb || r.adjective;
  const bool strong = r.common || r.proper || r.verb || r.adjective || f[518];
  r.excluded = some && strong && !(f[56] && f[5] && f[146]) && !excluding(f) ? 0 : 1;
  if (r.excluded && f[451]) r.excluded = 0;
  if (r.excluded) s -= 100;

  r.singular = f[15];
  r.plural = f[16];
  r.mass = f[33];
  r.count = f[32];
  if (r.common && !r.count && !r.mass && std::strchr(r.term, ' ') != nullptr) {
    f[33] = 2;
    f[32] = 2;
    r.mass = 2;
    r.count = 2;
  }
  if (!r.common && !r.proper && f[348] && !f[193]) r.singular = r.plural = r.mass = r.count = 0;

  r.abstract = f[28];
  r.concrete = f[37];
  r.index_head = (r.common || r.proper) && !f[239] ? 1 : 0;
  r.global_index = f[240];
  r.weak_index_head = f[327];
  r.unclear = f[485];
  r.useless = f[487];
  r.weak_word = f[318];
  r.weak_adjective = f[488];
  r.meaningless = f[510];
  r.needs_support = f[280];
  r.strong_noun = f[283];
  if (r.abstract) s -= 4;
  if (r.concrete) s += 20;
  if (r.index_head) s += 40;
  if (r.global_index) s += 80;
  if (r.weak_index_head) s -= 30;
  if (r.unclear) s -= 100;
  if (r.useless) s -= 300;
  if (r.weak_word) s -= 50;
  if (r.weak_adjective) s -= 50;
  if (r.meaningless) s -= 300;
  if (r.needs_support) s -= 200;
  if (r.strong_noun) s += 50;

  r.orienter = f[518];
  if ((r.concept_name[0] != '\0' || r.nominal_concept[0] != '\0' || f[240]) && r.excluded == 0 && !f[488] && !f[280] &&
      !f[528] && !f[318] && !f[327] && !f[487] && !f[33] && !f[510])
    r.orienter = 1;
  if (r.orienter) {
    s += 200;
    if (!f[451])
      s += 400;
    else if (r.proper)
      s += 200;
  } else if (r.proper) {
    s += 200;
  }
  r.topicalizer = f[528];
  if (r.topicalizer) s -= 500;
  if (r.nominal_form[0] != '\0' || r.concept_name[0] != '\0') s += 50;
  if (r.concept_name[0] != '\0' || r.nominal_concept[0] != '\0') s += 400;
  if (r.plural_form[0] == '\0' && r.plural && r.common) atiCopy(r.plural_form, t.term);
  if (r.meaningless || r.useless || r.topicalizer) r.excluded = 1;
  if (!f[2] && !f[3] && r.nominal_form[0] == '\0' && r.nominal_concept[0] == '\0' && r.concept_name[0] == '\0') {
    s -= 300;
    r.excluded = 1;
  }
  r.score = s > 3000 ? 0 : s;
  r.invariable = f[34];
  if (r.index_form[0] != '\0') atiCopy(r.nominal_form, r.index_form);
}

// atiSubst(text, ' ', '_') and then atiSubst(text, '@', ',') in one pass:
// neither changes a '<' or makes one, so both passes skip the same bytes.
void blanks_and_ats(char* text) {
  for (char* p = text; *p != '\0'; ++p) {
    if (*p != ' ' && *p != '@') continue;
    if (p[1] != '<') *p = *p == ' ' ? '_' : ',';
  }
}

// The texts "A <B>" of the record, and the translation of blanks and at
// signs.
void texts(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  const std::uint8_t* f = t.f;
  const auto or_self = [](const char* cpt, const char* self) { return cpt[0] != '\0' ? cpt : self; };
  if (f[5] && f[193] && !f[2] && r.concept_name[0] != '\0') atiPair(r.theme, r.nominal_form, r.concept_name);
  if (r.index_form[0] != '\0')
    atiPair(r.theme, r.index_form, or_self(r.concept_name, r.index_form));
  else if (r.plural_form[0] != '\0')
    atiPair(r.theme, r.plural_form, or_self(r.concept_name, r.plural_form));
  else if (r.nominal_form[0] == '\0')
    atiPair(r.theme, t.term, or_self(r.concept_name, t.term));
  if (r.nominal_form[0] != '\0') {
    const char* b = r.nominal_concept[0] != '\0'                          ? r.nominal_concept
                    : (r.concept_name[0] == '\0' || r.common || r.proper) ? r.nominal_form
                                                                          : r.concept_name;
    atiPair(r.nominal_text, r.nominal_form, b);
  }
  if (r.mass && r.common && r.singular) {
    const char* form = r.index_form[0] != '\0' ? r.index_form : t.term;
    atiPair(r.mass_text, form, or_self(r.concept_name, form));
  }
  if (r.nominal_concept[0] != '\0') atiPair(r.nominal_concept_text, r.nominal_form, r.nominal_concept);
  if (r.concept_parent[0] != '\0') atiPair(r.concept_parent_text, r.concept_name, r.concept_parent);
  if (r.nominal_concept_parent[0] != '\0')
    atiPair(r.nominal_concept_parent_text, r.nominal_concept, r.nominal_concept_parent);
  if (t.by_head) {
    atiCopy(r.display, r.term);
    atiCopy(t.term, r.term, kAtiTermMax + 1);
    r.index_form[0] = '\0';
  }
  if (!r.common && !r.proper && r.nominal_form[0] != '\0' && r.theme[0] != '\0' && r.nominal_text[0] != '\0' &&
      r.index_form[0] == '\0' && r.concept_name[0] == '\0')
    atiCopy(r.theme, r.nominal_text);

  char* translated[] = {r.nominal_concept_text,
                        r.nominal_concept_parent_text,
                        r.concept_parent_text,
                        r.theme,
                        r.nominal_text,
                        r.mass_text,
                        r.plural_form,
                        r.term,
                        r.display,
                        r.nominal_concept,
                        r.nominal_concept_parent,
                        r.index_form,
                        r.nominal_form,
                        r.concept_name,
                        r.concept_parent};
  for (char* text : translated) blanks_and_ats(text);
  for (auto& text : r.chain) blanks_and_ats(text);
}

}  // namespace

int atSuffixIndex(const char* list, const char* word) {
  const std::size_t wl = std::strlen(word);
  int position = 1;
  for (const char* s = list; *s != '\0'; ++position) {
    const char* comma = std::strchr(s, ',');
    if (comma == nullptr) break;
    const std::size_t sl = static_cast<std::size_t>(comma - s);
    // Compared from the end of both; the word's start ends the comparison.
    std::size_t k = 0;
    while (k < sl && k < wl && word[wl - 1 - k] == s[sl - 1 - k]) ++k;
    if (k == sl || k == wl) return position;
    s = comma + 1;
  }
  return 99;
}

const char* atFindLine(char key, const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* line = text; *line != '\0';) {
    if (*line == key) return line[1] == '\0' ? line + 1 : line + 2;
    const char* next = std::strchr(line, '\n');
    if (next == nullptr) break;
    line = next + 1;
  }
  return nullptr;
}

void atiSubst(char* text, char from, char to) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p == from && p[1] != '<') *p = to;
}

namespace {

// How an analysis ended: what of the record it set.
enum class Outcome {
  kNotSetUp,  // nothing to work with: the record untouched
  kEmpty,     // an empty term: the texts cleared
  kExcluded,  // no theme candidate, seen early: the texts, and excluded 1
  kScored,    // the whole analysis: the texts and every numeric field
};

int result_of(Outcome o) { return o == Outcome::kExcluded || o == Outcome::kScored ? 1 : 0; }

// Whether the session's analysis can be had (the parser and dictionary
// are set up).
bool set_up(const AtiSession* session) {
  return session != nullptr && session->settings != nullptr && session->settings->udict != nullptr &&
         atWork().word != nullptr;
}

// atiTerm's fifteen steps.  With `reads_document` given, *reads_document
// says whether the document's theme weights decided a step (the analysis
// of the same term may come out otherwise in another document).
Outcome analyse(AtiSession* session, char* term, AtiTermRecord* rec, bool* reads_document = nullptr) {
  AtWork& w = atWork();
  if (reads_document != nullptr) *reads_document = false;
  // Nothing to work with before a session's parser and dictionary are set up.
  if (!set_up(session) || term == nullptr || rec == nullptr) return Outcome::kNotSetUp;
  AtiTermWork t{session->settings, session->settings->udict, session->parser, rec, term, w.features, false, false, {}};
  struct Tell {
    const AtiTermWork& t;
    bool* out;
    ~Tell() {
      if (out != nullptr) *out = t.reads_document;
    }
  } tell{t, reads_document};
  std::uint8_t* f = t.f;
  const AtlxHandle* h = t.h;

  // 1. The term: cut to 79 characters, at its first '|'; blanks as '_'.
  clear_texts(rec);
  std::memset(w.lines, 0, kAtLines);
  term[kAtiTermMax] = '\0';
  if (char* bar = std::strchr(term, '|')) *bar = '\0';
  if (term[0] == '\0') return Outcome::kEmpty;
  bool compound = false;
  for (char* p = term; *p != '\0'; ++p) {
    if (*p == ' ') *p = '_';
    if (*p == '_') compound = true;
  }
  atiCopy(rec->term, term);
  atiCopy(w.word, term, kAtWord);

  // 2. The lexicon.
  std::memset(f, 0, kAtSlots);
  at2Lookup(kAt2Full, h);
  const bool found = w.not_found == 0;

  // 3. Function words.
  if (found && !((f[2] || f[3] || f[5] || f[7]) && !(f[56] && f[5] && f[146]) && !excluding(f) && !f[54] && !f[66]) &&
      !f[518]) {
    rec->excluded = 1;
    return Outcome::kExcluded;
  }

  // 4. Forms of a word not found as written.
  if (!found) {
    std::uint8_t r = atpilLookup(h);
    if (std::strcmp(w.word, term) != 0 && upper(term[0]) && atiuMatch(t.d, term)->count == 0) {
      at2Lookup(kAt2Presence, h);
      if (w.not_found == 0) {
        atiCopy(term, w.word, kAtiTermMax + 1);
        r = kAtpilNone;
      } else {
        atiCopy(w.word, term, kAtWord);
      }
    }
    at2Lookup(kAt2Full, h);
    atpilAdjust(r);
  } else {
    f[64] = 2;
  }

  // 5. Unknown words get default features.
  atiCopy(w.word, term, kAtWord);
  if (w.not_found != 0) {
    rec->nominal_form[0] = '\0';
    rec->concept_name[0] = '\0';
    std::memset(f, 0, kAtSlots);
    int ending = 99;
    if (!compound && atSuffixIndex(kAtiAdverbEndings, term) != 99) {
      f[6] = 2;
    } else if (!compound && (ending = atSuffixIndex(kAtiAdjectiveEndings, term)) != 99) {
      f[7] = 2;
      if (ending == 1) f[323] = 2;
      if (ending == 2) f[324] = 2;
    }
    const std::size_t n = std::strlen(term);
    if (n >= 2) f[(term[n - 1] == 's' || term[n - 1] == 'S') ? 16 : 15] = 2;
    if (upper(term[0])) {
      f[3] = 2;
      f[6] = 0;
    }
    if (!f[7] && !f[6] && !f[3]) f[2] = f[32] = f[37] = f[518] = 2;
    f[451] = 2;
  }

  // 6. All-capitals terms.
  aticaseAllCaps(t);

  // 7. Comparatives and superlatives of unknown words.
  if (w.lines[0] == '\0' && !f[431] && !f[4] && !f[333] && !upper(w.word[0]) && (f[7] || f[6]) &&
      (f[207] || f[208] || f[323] || f[324]) && comparative(h, f)) {
    rec->excluded = 1;
    return Outcome::kExcluded;
  }

  // 8. The nominal form, or the concept taken from it.
  const bool concept_on = (t.settings->thmctr_atis & atist_CONCEPT) != 0;
  line_of('m', rec->nominal_form);
  if ((!f[7] && !f[5] && !f[6]) || ((f[2] || f[3]) && !f[5] && !f[6] && f[64] != 1)) {
    if (concept_on) atiCopy(rec->concept_name, rec->nominal_form);
    rec->nominal_form[0] = '\0';
  }

  // 9. The plural form.  A word the lexicon lacks (slot 451) keeps its
  // singular: its plural is no word the image knows ("copyleft", not
  // "copylefts"), as a noun whose plural the word list lacks is marked
  // invariable (slot 34).
  char plural_line[kAtiTermMax + 1];
  line_of('n', plural_line);
  if (atFindLine('n', w.lines) != nullptr && (!f[16] || (f[17] && !f[18])) && (f[2] || f[3] || f[348] || f[193])) {
    atiCopy(rec->plural_form, plural_line);
  } else if (f[32] && !f[34] && !f[451] && (f[2] || f[348]) && !f[16] && !upper(w.word[0]) &&
             std::strchr(w.word, '-') == nullptr) {
    regular_plural(w.word, rec->plural_form);
    atiCopy(w.word, term, kAtWord);
  }

  // 10. The index form.
  line_of('i', rec->index_form);
  if (std::strcmp(rec->index_form, "ASIS") == 0 || std::strcmp(rec->index_form, "OMIT") == 0) rec->index_form[0] = '\0';

  // 11. A verb's nominal as its concept.
  if (concept_on && f[5] && f[193] && !f[2] && rec->nominal_form[0] != '\0' && rec->concept_name[0] == '\0')
    atiCopy(rec->concept_name, rec->nominal_form);

  // 12. Case forms and dictionary entries.
  aticaseForms(t);

  // 13. A concept that is only the term itself.
  if (rec->concept_name[0] != '\0' && std::strcmp(rec->concept_name, term) == 0 &&
      (rec->plural_form[0] == '\0' || std::strcmp(rec->plural_form, term) == 0)) {
    rec->concept_name[0] = '\0';
    rec->concept_parent[0] = '\0';
  }

  // 14. Concepts of the display form and plural; deletions.
  aticaseLate(t);

  // 15. Flags, score and texts.
  score(t);
  texts(t);
  return Outcome::kScored;
}

// The remembered analyses: entries kept one after the other in an arena,
// found through an open-addressed index by the hash of the term (linear
// probing; a slot keeps the hash, so a probe reads no entry of another
// term).  All are forgotten when what an analysis reads changes (the
// stamp), and when the arena or the index is full: bounded memory, at most
// kMemoArena bytes of entries and 8 bytes a slot.  Not remembered: the
// analyses while a user dictionary holds words (its tables can change
// under the same record), and an analysis that the document's theme
// weights decided (possessive_and_head in aticase.cc).
constexpr std::size_t kMemoSlots = 65536;             // a power of two
constexpr std::size_t kMemoEntries = kMemoSlots / 2;  // entries at most
constexpr std::size_t kMemoArena = std::size_t{12} << 20;

// What an analysis reads besides the term: the settings' flags, the
// parser's lexicon handle and the data image.
struct Stamp {
  std::uint32_t flags;       // thmctr_atis
  const AtlxHandle* parser;  // the session's lexicon handle
  const AtdatImage* image;   // the image and the sections the handle and catalogue read
  const std::uint8_t* records;
  const std::uint8_t* nodes;
  std::uint32_t records_size, nodes_size;
  bool operator==(const Stamp&) const = default;
};

// An entry's fixed part; the term (with its NUL), the record's texts that
// are not empty (each with its NUL, in the order of kTexts) and, for an
// analysis that was scored, its numbers (the block of kNumberBytes) follow
// it in the arena.  The fixed part is 32 bytes, so that it and the term
// compared after it mostly share a cache line.
struct Remembered {
  std::uint32_t size;  // bytes of the entry, its padding included
  std::uint32_t score;
  Outcome outcome;
  bool weak;  // slot 239 or 327 set when the analysis ended
  std::uint8_t term_length;
  std::uint16_t nonempty;                   // bit k: text k of kTexts is not empty
  std::uint8_t lengths[std::size(kTexts)];  // of the texts, in the order of kTexts
};
static_assert(sizeof(Remembered) == 32);

struct Slot {
  std::uint32_t hash;
  std::uint32_t at;  // the entry's offset in the arena plus 1; 0 for a free slot
};

// The memo's memory, one mapping taken on first use: the slot index
// (zero pages from the system are free slots), the list of the slots
// taken, and the arena (not cleared: every byte of an entry is written
// before it is read).  It is asked of the system in large pages where it
// gives them, so that filling it does not fault in one small page after
// the other, and a probe of the index seldom misses the address cache.
class MemoMemory {
 public:
  MemoMemory() = default;
  MemoMemory(const MemoMemory&) = delete;
  MemoMemory& operator=(const MemoMemory&) = delete;
  MemoMemory(MemoMemory&& o) noexcept : map_(std::exchange(o.map_, nullptr)), data_(std::exchange(o.data_, nullptr)) {}
  MemoMemory& operator=(MemoMemory&& o) noexcept {
    if (this != &o) {
      release();
      map_ = std::exchange(o.map_, nullptr);
      data_ = std::exchange(o.data_, nullptr);
    }
    return *this;
  }
  ~MemoMemory() { release(); }

  // Maps the memory unless it is mapped: false when the system gives none.
  bool map() {
    if (data_ != nullptr) return true;
    void* m = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (m == MAP_FAILED) return false;
    map_ = m;
    const auto at = reinterpret_cast<std::uintptr_t>(m);
    data_ = reinterpret_cast<char*>((at + kLarge - 1) & ~(kLarge - 1));
#ifdef MADV_HUGEPAGE
    ::madvise(data_, kUsed, MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
    return true;
  }
  bool mapped() const { return data_ != nullptr; }
  Slot* slots() const { return reinterpret_cast<Slot*>(data_); }
  std::uint32_t* used() const { return reinterpret_cast<std::uint32_t*>(data_ + kSlotBytes); }
  char* arena() const { return data_ + kSlotBytes + kUsedBytes; }

 private:
  static constexpr std::size_t kSlotBytes = kMemoSlots * sizeof(Slot);
  static constexpr std::size_t kUsedBytes = kMemoEntries * sizeof(std::uint32_t);
  static constexpr std::size_t kUsed = kSlotBytes + kUsedBytes + kMemoArena;
  static constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;  // a large page
  static constexpr std::size_t kMapped = kUsed + kLarge;             // room to align the start
  void release() {
    if (map_ != nullptr) ::munmap(map_, kMapped);
    map_ = nullptr;
    data_ = nullptr;
  }
  void* map_ = nullptr;
  char* data_ = nullptr;
};

struct Memo {
  Stamp stamp{};
  MemoMemory memory;        // the slots (kMemoSlots), the slots taken in the order taken, the entries
  std::size_t filled = 0;   // bytes of the arena in use
  std::size_t entries = 0;  // entries in the arena, as many as slots taken

  // Only the slots taken are freed: the analysis of a query changes the
  // settings' flags and back, and so forgets what it found for a few terms.
  void forget() {
    Slot* slots = memory.slots();
    const std::uint32_t* used = memory.used();
    for (std::size_t k = 0; k < entries; ++k) slots[used[k]] = Slot{0, 0};
    filled = 0;
    entries = 0;
  }
};
Memo g_memo;

Stamp stamp_of(const AtiSession* session) {
  const AtdatImage* img = atdatImage();
  Stamp s{session->settings->thmctr_atis, session->parser, img, nullptr, nullptr, 0, 0};
  if (img != nullptr) {
    s.records = img->records.data;
    s.records_size = img->records.size;
    s.nodes = img->nodes.data;
    s.nodes_size = img->nodes.size;
  }
  return s;
}

// The record as the remembered analysis (fixed part `m`, its term and
// texts from `term` on) left it: the texts cleared, those that were not
// empty copied, then the numbers of a scored analysis in one block.
void replay(const Remembered& m, const char* term, AtiTermRecord* rec) {
  clear_texts(rec);
  const char* text = term + m.term_length + 1;
  for (std::uint32_t left = m.nonempty; left != 0; left &= left - 1) {
    const int k = std::countr_zero(left);
    std::memcpy(rec->*kTexts[k], text, m.lengths[k] + 1u);
    text += m.lengths[k] + 1u;
  }
  if (m.outcome == Outcome::kExcluded) rec->excluded = 1;
  if (m.outcome == Outcome::kScored) {
    std::memcpy(&rec->common, text, kNumberBytes);
    rec->score = m.score;
  }
}

// Keeps the analysis of `term` (at most 79 characters) that left `rec`
// so, in the free slot `slot` (found by the hash: it stays free when a
// full memo is forgotten first).
void remember(Slot& slot, std::uint32_t hash, const char* term, std::size_t term_length, Outcome outcome, bool weak,
              const AtiTermRecord* rec) {
  Remembered m{};
  std::size_t size = sizeof m + term_length + 1;
  for (std::size_t k = 0; k < std::size(kTexts); ++k) {
    const std::size_t n = std::strlen(rec->*kTexts[k]);  // below kAtiTermText: a text holds its NUL
    m.lengths[k] = static_cast<std::uint8_t>(n);
    if (n == 0) continue;
    m.nonempty = static_cast<std::uint16_t>(m.nonempty | (1u << k));
    size += n + 1;
  }
  if (outcome == Outcome::kScored) size += kNumberBytes;
  size = (size + alignof(Remembered) - 1) / alignof(Remembered) * alignof(Remembered);
  Memo& memo = g_memo;
  if (memo.entries >= kMemoEntries || memo.filled + size > kMemoArena) memo.forget();
  char* arena = memo.memory.arena();
  m.size = static_cast<std::uint32_t>(size);
  m.outcome = outcome;
  m.weak = weak;
  m.term_length = static_cast<std::uint8_t>(term_length);
  m.score = rec->score;
  const std::size_t at = memo.filled;
  memo.filled += size;
  char* out = arena + at;
  std::memcpy(out, &m, sizeof m);
  out += sizeof m;
  std::memcpy(out, term, term_length + 1);
  out += term_length + 1;
  for (std::size_t k = 0; k < std::size(kTexts); ++k) {
    if (m.lengths[k] == 0) continue;
    std::memcpy(out, rec->*kTexts[k], m.lengths[k] + 1u);
    out += m.lengths[k] + 1u;
  }
  if (outcome == Outcome::kScored) std::memcpy(out, &rec->common, kNumberBytes);
  slot = Slot{hash, static_cast<std::uint32_t>(at + 1)};
  memo.memory.used()[memo.entries++] = static_cast<std::uint32_t>(&slot - memo.memory.slots());
}

// Whether the work state's features have slot 239 or 327 set.
bool weak_slots() {
  const std::uint8_t* f = atWork().features;
  return f != nullptr && (f[239] != 0 || f[327] != 0);
}

}  // namespace

int atiTerm(AtiSession* session, char* term, AtiTermRecord* rec) { return result_of(analyse(session, term, rec)); }

int atiTermRemembered(AtiSession* session, char* term, AtiTermRecord* rec, bool* weak) {
  if (!set_up(session) || term == nullptr || rec == nullptr || session->settings->udict->words != 0) {
    const int result = atiTerm(session, term, rec);
    if (weak != nullptr) *weak = weak_slots();
    return result;
  }
  Memo& memo = g_memo;
  const Stamp stamp = stamp_of(session);
  if (!memo.memory.mapped()) {
    if (!memo.memory.map()) {  // nothing to remember in: every analysis is made afresh
      const int result = atiTerm(session, term, rec);
      if (weak != nullptr) *weak = weak_slots();
      return result;
    }
    memo.stamp = stamp;
  } else if (!(memo.stamp == stamp)) {
    memo.forget();
    memo.stamp = stamp;
  }
  Slot* slots = memo.memory.slots();
  const char* arena = memo.memory.arena();
  // The first 79 characters, as the analysis reads them: copied, measured
  // and hashed (atHash's hash) in one pass.
  char given[kAtiTermMax + 1];
  std::uint32_t hash = kAtHashStart;
  std::size_t length = 0;
  for (; length < kAtiTermMax && term[length] != '\0'; ++length) {
    given[length] = term[length];
    hash = atHashByte(hash, term[length]);
  }
  given[length] = '\0';
  std::size_t i = hash & (kMemoSlots - 1);
  for (; slots[i].at != 0; i = (i + 1) & (kMemoSlots - 1)) {
    if (slots[i].hash != hash) continue;
    const char* entry = arena + slots[i].at - 1;
    Remembered m;
    std::memcpy(&m, entry, sizeof m);
    const char* kept = entry + sizeof(Remembered);
    if (m.term_length != length || std::memcmp(kept, given, length) != 0) continue;
    replay(m, kept, rec);
    if (weak != nullptr) *weak = m.weak;
    return result_of(m.outcome);
  }
  bool reads_document = false;
  const Outcome outcome = analyse(session, term, rec, &reads_document);
  const bool weak_now = weak_slots();
  if (weak != nullptr) *weak = weak_now;
  if (outcome != Outcome::kNotSetUp && !reads_document) remember(slots[i], hash, given, length, outcome, weak_now, rec);
  return result_of(outcome);
}

void atiTermForget() { g_memo = Memo{}; }

void atiTermClear(AtiTermRecord* rec) {
  std::memset(rec, 0, offsetof(AtiTermRecord, term));
  clear_texts(rec);
}
