// Term case forms and dictionary entries (see aticase.h): how a term is
// written and what the user dictionary and the knowledge catalogue say of
// it.
//
// "The dictionary" here is the match list of the user-dictionary runtime
// (atiu.h), which holds the user dictionary's terms and the catalogue's.
// A match covers a text when it spans all of it.  The runtime's match list
// is overwritten by every lookup (a category lookup may look up too), so the steps
// that read matches while they ask for categories take the covering
// records out of the list first (Covers).
//
// The character classes are those of atchar.h.  A test whether a
// character is one of a list (consonants, vowels, roman digits) counts
// the term's NUL as a member, and a rule that would read past the NUL
// does not apply.
#include "linguistic/aticase.h"

#include <cstring>
#include <initializer_list>

#include "linguistic/atchar.h"
#include "linguistic/atiacc.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"

namespace {

constexpr const char* kDelete = "$delete";
constexpr const char* kConsonants = "bcdfghjklmnpqrstvwxzBCDFGHJKLMNPQRSTVWXZ";
constexpr const char* kVowels = "AEIOUaeiou";
constexpr const char* kRoman = "ivxlcdmIVXLCDM";

bool member(const char* list, char c) { return c == '\0' || std::strchr(list, c) != nullptr; }
bool upper(char c) { return atchar::upper(static_cast<unsigned char>(c)); }
bool lower(char c) { return atchar::lower(static_cast<unsigned char>(c)); }
// A printable character that is no digit.
bool print_nondigit(char c) {
  const auto u = static_cast<unsigned char>(c);
  return atchar::print(u) && !atchar::digit(u);
}
bool concept_on(const AtiTermWork& t) { return (t.settings->thmctr_atis & atist_CONCEPT) != 0; }

// Whether the dictionary has any match for `text`.
bool has_match(AtiTermWork& t, const char* text) { return text[0] != '\0' && atiuMatch(t.d, text)->count > 0; }

// The records of the matches that cover a text, in list order.
struct Covers {
  const AtiuProp* record[kAtiuMaxMatches];
  std::uint32_t n = 0;
  Covers(AtiuDict* d, const char* text) {
    if (text[0] == '\0') return;
    const std::size_t len = std::strlen(text);
    const AtiuMatchList* list = atiuMatch(d, text);
    for (std::uint32_t i = 0; i < list->count && n < kAtiuMaxMatches; ++i)
      if (list->match[i].end - list->match[i].start == len) record[n++] = list->match[i].record;
  }
};

// The catalogue concept (the category) of a text.  The remembered form:
// no step reads the match list that a category lookup leaves.
void cat_path(AtiTermWork& t, const char* text, char* out) {
  out[0] = '\0';
  if (text[0] != '\0') atiuCatPathRemembered(t.d, text, out, kAtiTermText);
}

// The concept of the matches that cover `text`: the first, from the last
// match back, whose record names one; "$delete" gives the empty text.
// Whether one was named.
bool match_concept(AtiTermWork& t, const char* text, char* out) {
  out[0] = '\0';
  const Covers c(t.d, text);
  for (std::uint32_t i = c.n; i-- > 0;) {
    if (atiuConcept(t.d, c.record[i], out, kAtiTermText, nullptr, nullptr) == 1) {
      if (std::strcmp(out, kDelete) == 0) out[0] = '\0';
      return true;
    }
  }
  return false;
}

// The concept of the first match that covers `text` (empty when that
// match names none).
void first_concept(AtiTermWork& t, const char* text, char* out) {
  out[0] = '\0';
  const Covers c(t.d, text);
  if (c.n > 0) atiuConcept(t.d, c.record[0], out, kAtiTermText, nullptr, nullptr);
}

void set_slots(std::uint8_t* f, std::initializer_list<int> slots, std::uint8_t v) {
  for (int s : slots) f[s] = v;
}

// The term becomes the term text, and takes the proper-name form.
void proper_name(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  atiCopy(r.term, t.term);
  atiCopy(r.display, t.term);
  atiCopy(r.index_form, t.term);
  r.plural_form[0] = '\0';
  r.nominal_form[0] = '\0';
  set_slots(t.f, {3, 7}, 3);
  set_slots(t.f, {2, 4, 5, 6, 8, 9}, 0);
}

void underscores_to_blanks(char* text) {
  for (char* p = text; *p != '\0'; ++p)
    if (*p == '_') *p = ' ';
}

// A text of the dictionary becomes the term (the buffer holds 79 characters).
void take_term(AtiTermWork& t, const char* text) { atiCopy(t.term, text, kAtiTermMax + 1); }

// The case rules of an unknown word (atist_ALLLOW); each rule that applies
// changes the term and gives it the proper-name form.
void unknown_case(AtiTermWork& t) {
  char* term = t.term;
  char copy[kAtiTermMax + 1];
  // 1. The dictionary knows the term with a capital first letter.
  bool last_found = has_match(t, term);
  if (!last_found && print_nondigit(term[0])) {
    atiCopy(copy, term, sizeof copy);
    copy[0] = atchar::to_upper(copy[0]);
    last_found = has_match(t, copy);
    if (last_found) {
      take_term(t, copy);
      proper_name(t);
    }
  }
  // 2. The dictionary knows it in capitals, as one whole match.
  if (!last_found) {
    atiCopy(copy, term, sizeof copy);
    for (char* p = copy; *p != '\0'; ++p)
      if (print_nondigit(*p)) *p = atchar::to_upper(*p);
    const AtiuMatchList* list = atiuMatch(t.d, copy);
    if (list->count > 0 && list->match[0].end - list->match[0].start == std::strlen(copy)) {
      take_term(t, copy);
      proper_name(t);
    }
  }
  std::size_t len = std::strlen(term);
  // 3. Ampersand acronyms: at&t, a&p.
  if (len == 3 && term[1] == '&' && print_nondigit(term[0]) && print_nondigit(term[2])) {
    term[0] = atchar::to_upper(term[0]);
    term[2] = atchar::to_upper(term[2]);
    proper_name(t);
  } else if (len == 4 && term[2] == '&' && print_nondigit(term[0]) && print_nondigit(term[1]) &&
             print_nondigit(term[3])) {
    term[0] = atchar::to_upper(term[0]);
    term[1] = atchar::to_upper(term[1]);
    term[3] = atchar::to_upper(term[3]);
    proper_name(t);
  }
  // 4. mc, a consonant and a vowel: McDonald.
  if (len >= 3 && term[0] == 'm' && term[1] == 'c' && member(kConsonants, term[2]) && member(kVowels, term[3])) {
    term[0] = 'M';
    term[2] = atchar::to_upper(term[2]);
    proper_name(t);
  }
  // 5. Three consonants at the start (not sch, scr, str): a name, or an
  // acronym of three letters.
  if (len >= 2 && member(kConsonants, term[0]) && member(kConsonants, term[1]) && member(kConsonants, term[2]) &&
      std::strncmp(term, "sch", 3) != 0 && std::strncmp(term, "scr", 3) != 0 && std::strncmp(term, "str", 3) != 0) {
    term[0] = atchar::to_upper(term[0]);
    if (len == 3) {
      term[1] = atchar::to_upper(term[1]);
      term[2] = atchar::to_upper(term[2]);
    }
    proper_name(t);
  }
  // 6. Roman numerals.
  bool roman = len > 0;
  for (std::size_t i = 0; i < len; ++i) roman = roman && member(kRoman, term[i]);
  if (roman) {
    for (std::size_t i = 0; i < len; ++i) term[i] = atchar::to_upper(term[i]);
    proper_name(t);
  }
  // 7. Capitals at the start and after each '-': the dictionary's form.
  atiCopy(copy, term, sizeof copy);
  copy[0] = atchar::to_upper(copy[0]);
  for (std::size_t i = 1; copy[i] != '\0'; ++i)
    if (copy[i - 1] == '-' && print_nondigit(copy[i])) copy[i] = atchar::to_upper(copy[i]);
  if (has_match(t, copy)) {
    take_term(t, copy);
    proper_name(t);
  }
  // 8. The part before the first hyphen is a known name.
  atiCopy(copy, term, sizeof copy);
  len = std::strlen(copy);
  for (std::size_t i = 0; i + 1 < len; ++i)
    if (copy[i] == '-' && print_nondigit(copy[i + 1])) {
      copy[i] = '\0';
      break;
    }
  copy[0] = atchar::to_upper(copy[0]);
  if (has_match(t, copy)) {
    term[0] = atchar::to_upper(term[0]);
    proper_name(t);
  }
}

// Possessive endings, and a hyphenated unknown word analysed by its last
// part (the head).  Leaves in t.looked the text whose matches the entry
// step reads.
void possessive_and_head(AtiTermWork& t) {
  char* term = t.term;
  AtiTermRecord& r = *t.rec;
  atiCopy(t.looked, term);
  if (has_match(t, term)) return;
  std::size_t len = std::strlen(term);
  if (len > 0 && (term[len - 1] == '\'' || term[len - 1] == '*')) term[--len] = '\0';
  if (len > 1 && (term[len - 2] == '\'' || term[len - 2] == '*') && (term[len - 1] == 's' || term[len - 1] == 'S')) {
    len -= 2;
    term[len] = '\0';
  }
  atiCopy(r.display, term);
  atiCopy(r.term, term);
  atiCopy(t.looked, term);
  if (!concept_on(t) || upper(term[0]) || has_match(t, term) || t.f[451] == 0) return;
  const char* hyphen = len > 1 ? std::strrchr(term + 1, '-') : nullptr;
  if (hyphen == nullptr) return;
  char head[kAtiTermMax + 1];
  atiCopy(head, hyphen + 1, sizeof head);

  // The head with a capital wins when the document weighs it three times
  // as much as the head in lower case.
  t.reads_document = true;
  char cpt[kAtiTermText];
  char text[kAtiTermText];
  first_concept(t, head, cpt);
  if (std::strcmp(cpt, kDelete) == 0) cpt[0] = '\0';
  atiSubst(cpt, ' ', '_');
  atiPair(text, head, cpt);
  std::int32_t w1 = 0;
  if (atiaccGet(text, &w1) != 1) w1 = 0;
  if (lower(term[0])) {
    char capital[kAtiTermMax + 1];
    atiCopy(capital, head, sizeof capital);
    capital[0] = atchar::to_upper(capital[0]);
    cat_path(t, capital, cpt);
    if (cpt[0] == '\0') first_concept(t, capital, cpt);
    atiSubst(cpt, ' ', '_');
    atiPair(text, capital, cpt);
    std::int32_t w2 = 0;
    if (atiaccGet(text, &w2) == 1 && 3 * static_cast<std::int64_t>(w1) < w2) term[0] = atchar::to_upper(term[0]);
  }

  // The head's own features, when the lexicon has it.
  std::uint8_t kept[kAtSlots];
  std::memcpy(kept, t.f, kAtSlots);
  AtWork& w = atWork();
  atiCopy(w.word, head, kAtWord);
  at2Lookup(kAt2Full, t.h);
  if (w.not_found != 0) std::memcpy(t.f, kept, kAtSlots);

  r.plural_form[0] = '\0';
  r.nominal_form[0] = '\0';
  atiCopy(t.looked, head);
  t.by_head = true;
  if (upper(head[0])) {
    r.term[0] = atchar::to_upper(r.term[0]);
    set_slots(t.f, {3, 7}, 3);
    set_slots(t.f, {2, 4, 5, 6, 8, 9}, 0);
  }
}

// A text of an entry into a form: "$delete" empties the form.
void entry_text(char* form, const char* text) { atiCopy(form, std::strcmp(text, kDelete) == 0 ? "" : text); }

// What the dictionary's entries for the looked-up text say: attributes
// (after the replacement's own features), plural, index, nominal, concept.
void entries(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  const Covers c(t.d, t.looked);
  char text[kAtiTermText];
  for (std::uint32_t i = c.n; i-- > 0;) {
    const AtiuProp* e = c.record[i];
    if (e->flags & kAtiuPropAttr) {
      if (atiuReplaceText(t.d, e, text, sizeof text) == 1) {
        atiCopy(atWork().word, text, kAtWord);
        at2Lookup(kAt2Full, t.h);
      }
      atiAttrFeatures(t.f, e);
    }
    if (atiuPluralText(t.d, e, text, sizeof text) == 1) entry_text(r.plural_form, text);
    if (const char* index = atiuIndexText(t.d, e)) entry_text(r.index_form, index);
    if (atiuNominalText(t.d, e, text, sizeof text) == 1) entry_text(r.nominal_form, text);
    if (concept_on(t) && atiuConcept(t.d, e, text, sizeof text, nullptr, nullptr) == 1)
      entry_text(r.concept_name, text);
  }
}

// The phrase rule: the last word of a multi-word term, when the
// dictionary makes it a weak index head (or no index head), makes the
// term a weak index head.
void phrase(AtiTermWork& t) {
  const char* blank = std::strrchr(t.term, ' ');
  if (blank == nullptr) return;
  char last[kAtiTermMax + 1];
  atiCopy(last, blank + 1, sizeof last);
  const Covers c(t.d, last);
  constexpr std::uint32_t kWeak = 0x1000;  // WEAKINDEXHEAD
  constexpr std::uint32_t kIndex = 0x400;  // INDEXHEAD
  for (std::uint32_t i = 0; i < c.n; ++i) {
    const AtiuProp* e = c.record[i];
    if (!(e->flags & kAtiuPropAttr)) continue;
    const std::uint32_t given = e->attr_mask;
    const std::uint32_t value = e->attr_values;
    if (((given & kWeak) && (value & kWeak)) || ((given & kIndex) && !(value & kIndex))) t.f[327] = 3;
    if (((given & kWeak) && !(value & kWeak)) || ((given & kIndex) && (value & kIndex))) t.f[327] = 0;
  }
}

// The concepts of the term and of its nominal form (atist_CONCEPT).
void concepts(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  std::uint8_t* f = t.f;
  char text[kAtiTermText];
  // 1. From the plural, nominal and index forms.
  const char* sources[] = {r.plural_form, (f[2] || f[3] || f[348]) ? r.nominal_form : "", r.index_form};
  for (const char* s : sources)
    if (r.concept_name[0] == '\0' && s[0] != '\0') match_concept(t, s, r.concept_name);
  // 2. A concept that is one of the term's forms becomes its category.
  if (r.concept_name[0] != '\0') {
    char lowered[kAtiTermMax + 1];
    atiCopy(lowered, t.term, sizeof lowered);
    lowered[0] = atchar::to_lower(lowered[0]);
    if (std::strcmp(r.concept_name, t.term) == 0)
      cat_path(t, t.term, r.concept_name);
    else if (std::strcmp(r.concept_name, r.index_form) == 0)
      cat_path(t, r.index_form, r.concept_name);
    else if (upper(t.term[0]) && std::strcmp(r.concept_name, lowered) == 0)
      cat_path(t, lowered, r.concept_name);
    else if (std::strcmp(r.concept_name, r.plural_form) == 0)
      cat_path(t, r.plural_form, r.concept_name);
  }
  // 3. A verb's nominal.
  if (f[5] && f[193] && !f[2] && r.nominal_form[0] != '\0' && r.concept_name[0] == '\0')
    atiCopy(r.concept_name, r.nominal_form);
  // 4. The concept's parent.
  if (r.concept_name[0] != '\0') {
    cat_path(t, r.concept_name, r.concept_parent);
    if (r.concept_parent[0] == '\0') {
      char before[kAtiTermText];
      atiCopy(before, r.concept_name);
      const Covers c(t.d, r.concept_name);
      for (std::uint32_t i = 0; i < c.n; ++i) {
        if (atiuConcept(t.d, c.record[i], text, sizeof text, nullptr, nullptr) != 1) continue;
        if (std::strcmp(text, kDelete) == 0) {
          atiCopy(r.concept_name, before);
          r.concept_parent[0] = '\0';
          continue;
        }
        atiCopy(r.concept_parent, text);
        char q[kAtiTermText];
        cat_path(t, text, q);
        if (q[0] != '\0') {
          atiCopy(r.concept_name, text);
          atiCopy(r.concept_parent, q);
        }
      }
    }
  }
  // 5. A concept that is the term itself gives way to its parent.
  if (r.concept_name[0] != '\0' && r.concept_parent[0] != '\0' && std::strcmp(r.concept_name, t.term) == 0 &&
      std::strcmp(r.concept_name, r.concept_parent) != 0) {
    atiCopy(r.concept_name, r.concept_parent);
    match_concept(t, r.concept_name, r.concept_parent);
  }
  // 6. The nominal form's concept and its parent.
  if (r.nominal_form[0] != '\0') {
    match_concept(t, r.nominal_form, r.nominal_concept);
    cat_path(t, r.nominal_concept, r.nominal_concept_parent);
    if (std::strcmp(r.nominal_form, r.nominal_concept) == 0 && r.nominal_concept_parent[0] != '\0') {
      atiCopy(r.nominal_concept, r.nominal_concept_parent);
      cat_path(t, r.nominal_concept, r.nominal_concept_parent);
    }
  }
}

}  // namespace

void atiCopy(char* dst, const char* src, std::size_t size) {
  if (size == 0) return;
  const std::size_t n = strnlen(src, size - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

void atiPair(char* out, const char* a, const char* b) {
  char text[kAtiTermText];
  std::size_t n = 0;
  const auto put = [&](const char* s) {
    for (; *s != '\0' && n + 1 < sizeof text; ++s) text[n++] = *s;
  };
  put(a);
  put(" <");
  put(b);
  put(">");
  text[n] = '\0';
  std::memcpy(out, text, n + 1);
}

void atiAttrFeatures(std::uint8_t* f, const AtiuProp* entry) {
  static constexpr struct {
    std::uint32_t bit;
    int slot;
  } kAttributes[] = {
      {0x2, 5},         {0x4, 6},        {0x8, 7},        {0x10, 16},     {0x20, 15},     {0x40, 33},
      {0x80, 32},       {0x100, 28},     {0x200, 37},     {0x400, 239},   {0x800, 240},   {0x1000, 327},
      {0x2000, 485},    {0x4000, 487},   {0x8000, 318},   {0x10000, 488}, {0x20000, 510}, {0x40000, 280},
      {0x80000, 283},   {0x100000, 518}, {0x200000, 528}, {0x400000, 34}, {0x800000, 2},  {0x1000000, 3},
      {0x2000000, 464}, {0x4000000, 53},
  };
  constexpr std::uint32_t kIndexHead = 0x400;  // works inverted on slot 239
  constexpr std::uint32_t kPlace = 0x4000000;  // a place is no unknown word
  if (entry == nullptr || !(entry->flags & kAtiuPropAttr)) return;
  const std::uint32_t given = entry->attr_mask;
  const std::uint32_t value = entry->attr_values;
  for (const auto& a : kAttributes)
    if ((given & a.bit) && (value & a.bit)) {
      f[a.slot] = a.bit == kIndexHead ? 0 : 3;
      if (a.bit == kPlace) f[451] = 0;
    }
  for (const auto& a : kAttributes)
    if ((given & a.bit) && !(value & a.bit)) f[a.slot] = a.bit == kIndexHead ? 3 : 0;
}

void aticaseAllCaps(AtiTermWork& t) {
  if (!(t.settings->thmctr_atis & atist_ALLCAP) || (t.f[451] == 0 && atWork().not_found == 0)) return;
  char* term = t.term;
  if (term[0] == '\0') return;
  for (const char* p = term; *p != '\0'; ++p)
    if (!upper(*p)) return;
  if (has_match(t, term)) return;
  char copy[kAtiTermMax + 1];
  atiCopy(copy, term, sizeof copy);
  for (char* p = copy + 1; *p != '\0'; ++p) *p = atchar::to_lower(*p);
  if (!has_match(t, copy)) return;
  take_term(t, copy);
  atiCopy(t.rec->term, copy);
  atiCopy(t.rec->display, copy);
  atiCopy(t.rec->index_form, copy);
}

void aticaseForms(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  std::uint8_t* f = t.f;
  // Blanks back.
  underscores_to_blanks(r.index_form);
  underscores_to_blanks(r.nominal_form);
  underscores_to_blanks(r.plural_form);
  underscores_to_blanks(r.term);
  underscores_to_blanks(t.term);
  atiCopy(r.display, t.term);

  // A proper noun written in lower case.
  if (f[30] || (f[3] && !f[2] && !f[5] && !f[6] && lower(t.term[0]))) {
    t.term[0] = atchar::to_upper(t.term[0]);
    proper_name(t);
  }
  if (f[451] && (t.settings->thmctr_atis & atist_ALLLOW)) unknown_case(t);
  possessive_and_head(t);
  entries(t);

  // Plural and phrase.
  if (f[34] || (!f[15] && std::strcmp(t.term, r.plural_form) != 0) || !f[32]) r.plural_form[0] = '\0';
  if (t.settings->thmctr_atis & atist_PHRASE) phrase(t);
  if (concept_on(t)) concepts(t);
}

void aticaseLate(AtiTermWork& t) {
  AtiTermRecord& r = *t.rec;
  if (concept_on(t) && r.concept_name[0] == '\0') {
    cat_path(t, r.display, r.concept_name);
    if (r.concept_name[0] == '\0') cat_path(t, r.plural_form, r.concept_name);
    if (r.concept_name[0] != '\0') {
      cat_path(t, r.concept_name, r.concept_parent);
      if (r.concept_parent[0] == '\0') atiCopy(r.concept_parent, r.concept_name);
    }
  }
  for (char* form : {r.concept_name, r.nominal_form, r.index_form, r.plural_form})
    if (std::strcmp(form, kDelete) == 0) form[0] = '\0';
  if (t.f[23] && r.concept_parent[0] == '\0') r.concept_name[0] = '\0';
}
