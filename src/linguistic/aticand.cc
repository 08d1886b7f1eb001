// Paragraph theme candidates (see atipara.h): dictionary matches of the
// normalised text and, when the settings ask for them, its words and
// joined proper names, each analysed by atiTerm; every accepted candidate
// adds its weight to the accumulator and to the paragraph theme table.
//
// Bounds: at most 256 matches; a candidate is analysed as its first 79
// bytes in a buffer of the term record's text size; a word of the word
// pass ends the pass when it reaches 1,400 bytes.  atiTerm overwrites the
// dictionary's match list, so the spans of the matches are copied first.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

#include "linguistic/atchar.h"
#include "linguistic/atiacc.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atiterm.h"
#include "linguistic/atiu.h"
#include "linguistic/atpa7b.h"
#include "linguistic/atwork.h"

namespace {

constexpr std::size_t kWordMax = 1400;  // a word of this length ends the word pass

// Candidates of fewer than 9 bytes that do not begin with a capital and
// are one of these are no themes ("may" stands twice, as kept).
constexpr const char* kStop[] = {
    "is",      "are",   "was",     "were", "be",    "been",  "or",      "and",   "a",      "an",     "the",
    "these",   "those", "in",      "with", "from",  "as",    "like",    "it",    "he",     "she",    "they",
    "them",    "its",   "not",     "to",   "but",   "said",  "will",    "at",    "also",   "by",     "had",
    "have",    "has",   "one",     "two",  "three", "first", "second",  "third", "may",    "that",   "no",
    "you",     "other", "between", "make", "made",  "last",  "next",    "day",   "week",   "hour",   "month",
    "quarter", "year",  "do",      "does", "doing", "did",   "new",     "old",   "says",   "ready",  "what",
    "when",    "which", "where",   "how",  "who",   "why",   "because", "all",   "here",   "saying", "some",
    "few",     "ago",   "thanks",  "so",   "good",  "bad",   "may",     "seem",  "appear", "appears"};
static_assert(sizeof(kStop) / sizeof(kStop[0]) == 87);

bool up(const char* s, std::size_t i) { return atchar::upper(static_cast<unsigned char>(s[i])); }
bool dig(const char* s, std::size_t i) { return atchar::digit(static_cast<unsigned char>(s[i])); }

bool stop_word(const char* c) {
  const std::size_t n = strnlen(c, 9);
  if (n >= 9 || up(c, 0)) return false;
  // The words by their first byte, each group compared whole: a candidate
  // is compared with the two or three words of its letter at most.
  static const std::array<std::vector<std::string_view>, 256> by_first = [] {
    std::array<std::vector<std::string_view>, 256> a;
    for (const char* w : kStop) a[static_cast<unsigned char>(w[0])].emplace_back(w);
    return a;
  }();
  const std::string_view word(c, n);
  for (const std::string_view w : by_first[static_cast<unsigned char>(c[0])])
    if (w == word) return true;
  return false;
}

// The work of one call: the flags, the term record and the tables fed.
struct Work {
  AtiSession* session;
  AtiTally* table;
  std::uint32_t paragraph;
  std::uint32_t flags;  // thmctr_atis
  AtiTermRecord* rec;
  bool on(std::uint32_t f) const { return (flags & f) != 0; }
};

// Analyses `text` (at most 79 bytes of it) into the record, in a buffer
// of its own: the caller's copy is kept.
void analyse(Work& w, const char* text) {
  char buf[kAtiTermText];
  std::strncpy(buf, text, kAtiTermMax);
  buf[kAtiTermMax] = '\0';
  w.rec->mode = 1;
  atiTermRemembered(w.session, buf, w.rec);
}

// The score with the paragraph's boost: x3, x2.75, x2.5, then x2 to the
// sixth paragraph.
std::uint32_t paragraph_boost(std::uint32_t score, std::uint32_t paragraph) {
  switch (paragraph) {
    case 0: return score * 3;
    case 1: return static_cast<std::uint32_t>(score * 2.75);
    case 2: return static_cast<std::uint32_t>(score * 2.5);
    case 3:
    case 4:
    case 5: return score * 2;
    default: return score;
  }
}

// Adds the text with score / 7, then the concept's parent text (unless
// atist_UCONC) with half of that.
void add(Work& w, const char* text, std::uint32_t score) {
  if (text[0] == '\0') return;  // nothing to add (an empty text would free its table slot)
  const auto weight = static_cast<std::int32_t>(score / 7);
  atiaccAdd(text, weight, kAtiaccParagraph);
  atiTally(w.table, text, weight);
  const char* parent = w.rec->concept_parent_text;
  if (parent[0] != '\0' && !w.on(atist_UCONC)) {
    atiaccAdd(parent, static_cast<std::int32_t>(score / 14), kAtiaccParagraph);
    atiTally(w.table, parent, weight / 2);
  }
}

// The drop rules both passes share; `nominal` adds the nominal text to
// the texts whose absence drops a candidate (the word pass).
bool dropped(const Work& w, bool nominal) {
  const AtiTermRecord& r = *w.rec;
  if (w.on(atist_UCONC) && !up(r.theme, 0)) return true;
  if (r.excluded != 0) return true;
  const bool has_concept = r.concept_name[0] != '\0';
  if (!w.on(atist_PNCONC) && (has_concept || r.nominal_concept[0] != '\0')) return true;
  const bool topical = r.topicalizer != 0 && r.index_head != 0;
  if (!w.on(atist_STATS) && !topical) {
    if (!has_concept && r.nominal_concept[0] == '\0' && (!nominal || r.nominal_text[0] == '\0')) return true;
    if (r.concept_parent_text[0] == '\0' && (!nominal || r.nominal_concept_parent_text[0] == '\0')) return true;
  }
  if (r.orienter == 0 && r.global_index == 0 && r.proper == 0 && r.score < (has_concept ? 1025u : 1050u)) return true;
  return false;
}

void fill_empty_theme(AtiTermRecord& r) {
  if (r.theme[0] != '\0') return;
  std::strcpy(r.theme, r.mass_text[0] != '\0' ? r.mass_text : r.nominal_text);
}

// Joins the words of proper names: «Bank of America» becomes
// «Bank_of_America», «Windows 95» «Windows_95».  A name at position 0 is
// not joined.
void join_names(char* t) {
  const std::size_t len = std::strlen(t);
  for (std::size_t i = 1; i + 1 < len; ++i) {
    if (t[i - 1] != ' ' || !up(t, i) || up(t, i + 1)) continue;
    for (std::size_t p = i; p < len && t[p] != '_'; ++p) {
      if (t[p] != ' ' || p + 1 >= len) continue;
      if (t[p - 1] == ',' || t[p - 1] == ':' || t[p - 1] == ';') break;
      if (!up(t, p + 1)) {
        const bool of = std::strncmp(t + p + 1, "of ", 3) == 0 && up(t, p + 4);
        if (!of && !dig(t, p + 1)) break;
      }
      if ((t[p + 1] == 'I' && t[p + 2] == ' ') || (dig(t, p - 1) && dig(t, p + 1))) break;
      std::size_t e = p + 1;
      while (t[e] != '\0' && t[e] != ' ' && t[e] != '_') ++e;
      if (t[e] == '_') continue;
      if (p >= 3 && (t[p - 2] == '\'' || t[p - 2] == '*') && t[p - 1] == 's') continue;
      t[p] = '_';
    }
  }
}

// The case of the word next to bytes s..e of t on one side (before when
// `before`): past the marks and blanks between, its run of letters and
// digits.  kNone at the text's edge; kCapitals for two letters or more,
// all capitals; kLower for lower-case letters only; kOther for any other
// run (a name such as "Portland", a number).
enum class Side { kNone, kCapitals, kLower, kOther };
Side side_case(const char* t, std::size_t len, std::size_t s, std::size_t e, bool before) {
  const auto alnum = [t](std::size_t i) { return atchar::alnum(static_cast<unsigned char>(t[i])); };
  std::size_t upper = 0;
  std::size_t lower = 0;
  std::size_t other = 0;
  const auto count = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    ++(atchar::upper(c) ? upper : atchar::lower(c) ? lower : other);
  };
  if (before) {
    std::size_t i = s;
    while (i > 0 && !alnum(i - 1)) --i;
    for (; i > 0 && alnum(i - 1); --i) count(i - 1);
  } else {
    std::size_t i = e + 1;
    while (i < len && !alnum(i)) ++i;
    for (; i < len && alnum(i); ++i) count(i);
  }
  if (upper + lower + other == 0) return Side::kNone;
  if (lower + other == 0) return upper >= 2 ? Side::kCapitals : Side::kOther;
  return upper + other == 0 ? Side::kLower : Side::kOther;
}

// Whether the word at bytes s..e of t (its text `word`) is a function
// word written in capitals because the text around it is: a word of
// capitals next to a word of capitals, with no name or number on either
// side, whose lower-case form the analysis excludes.  In "IN NO EVENT ...
// AS IS ... EXPRESS OR IMPLIED" the words are "in", "as" and "or", not
// Indiana, American Samoa and Oregon; "Portland, OR" and "SALEM, OR 97301"
// keep their state.
bool shouted_function_word(Work& w, const char* t, std::size_t s, std::size_t e, const char* word) {
  const std::size_t n = std::strlen(word);
  if (n < 2 || n > kAtiTermMax) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (!up(word, i)) return false;
  const std::size_t len = std::strlen(t);
  const Side before = side_case(t, len, s, e, true);
  const Side after = side_case(t, len, s, e, false);
  if (before == Side::kOther || after == Side::kOther || (before != Side::kCapitals && after != Side::kCapitals))
    return false;
  char low[kAtiTermText];
  for (std::size_t i = 0; i <= n; ++i) low[i] = atchar::to_lower(word[i]);
  analyse(w, low);
  return w.rec->excluded != 0;
}

// Step 4: the kept matches as candidates.
void match_candidates(Work& w, const char* t, const std::uint32_t* start, const std::uint32_t* end,
                      const std::uint8_t* keep, std::uint32_t count) {
  const std::size_t len = std::strlen(t);
  AtiTermRecord& r = *w.rec;
  for (std::uint32_t m = 0; m < count; ++m) {
    if (keep[m] == 0 || start[m] >= len) continue;
    char c[kAtiTermText];
    std::size_t n = 0;
    for (std::size_t i = start[m]; i <= end[m] && i < len && n < kAtiTermMax; ++i) c[n++] = t[i];
    c[n] = '\0';
    if (n > 0 && (c[n - 1] == '_' || c[n - 1] == ',')) c[--n] = '\0';
    for (std::size_t i = 0; i < n; ++i)
      if (c[i] == ' ') c[i] = '_';
    if (stop_word(c) || n < 2 || (w.on(atist_UCONC) && !up(c, 0))) continue;
    if (shouted_function_word(w, t, start[m], start[m] + n - 1, c)) continue;
    analyse(w, c);
    if (r.common == 0 && r.proper == 0 && r.concept_name[0] == '\0' && r.nominal_form[0] != '\0') {
      std::strcpy(r.concept_name, r.nominal_concept);
      std::strcpy(r.concept_parent, r.nominal_concept_parent);
      std::strcpy(r.theme, r.nominal_concept_text);
      std::strcpy(r.concept_parent_text, r.nominal_concept_parent_text);
      fill_empty_theme(r);
    }
    if (dropped(w, false)) continue;
    const bool noun_like = r.common != 0 || r.proper != 0 || r.orienter != 0 || r.nominal_form[0] != '\0';
    if (r.score <= 1000 || r.unclear != 0 || r.useless != 0 || r.weak_adjective != 0 ||
        (r.weak_word != 0 && r.score <= 1499) || !noun_like)
      continue;
    if (r.concept_name[0] == '\0' && r.common == 0 && r.proper == 0 && r.nominal_form[0] != '\0' &&
        r.nominal_text[0] != '\0')
      std::strcpy(r.theme, r.mass_text[0] != '\0' ? r.mass_text : r.nominal_text);
    std::uint32_t score = r.score;
    if (start[m] < 40) score = static_cast<std::uint32_t>(score * 1.25);
    if (start[m] < 100) score = static_cast<std::uint32_t>(score * 1.12);
    score = paragraph_boost(score, w.paragraph);
    fill_empty_theme(r);
    add(w, r.theme, score);
  }
}

// The bytes that end a word of the word pass wherever they stand: the
// NUL, the marks, the blank and the digits.
constexpr auto kEnders = [] {
  std::array<bool, 256> t{};
  t[0] = true;
  for (const char* p = ",\"'#/$)><}@%^'*+=|]([{,:;&\\ ~?!0123456789"; *p != '\0'; ++p)
    t[static_cast<unsigned char>(*p)] = true;
  return t;
}();

// Whether byte i of t ends a word of the word pass.
bool ends_word(const char* t, std::size_t i, std::size_t word_len) {
  const char c = t[i];
  if (kEnders[static_cast<unsigned char>(c)]) return true;
  const char next = t[i + 1];  // c is no NUL
  if (c == '.') {
    if (i > 1 && next != '_' && t[i - 2] != ' ' && t[i - 2] != '_' && t[i - 2] != '.') return true;
    if (i > 0 && !up(t, i - 1) && next == ' ') return true;
    if (next == '.') return true;
  }
  if (c == '-' && !atchar::upper(static_cast<unsigned char>(next))) return true;
  if (c == '-' && (i == 0 || t[i - 1] == ' ' || word_len == 0 || next == ' ')) return true;
  return false;
}

bool only_number_bytes(const char* s) {
  for (; *s != '\0'; ++s)
    if (!atchar::digit(static_cast<unsigned char>(*s)) && std::strchr("._$%-", *s) == nullptr) return false;
  return true;
}

// Whether a match with a non-zero end covers byte `last` and is at least
// `n` bytes long.
bool covered(std::size_t last, std::size_t n, const std::uint32_t* start, const std::uint32_t* end,
             std::uint32_t count) {
  for (std::uint32_t m = 0; m < count; ++m)
    if (end[m] != 0 && start[m] <= last && last <= end[m] && end[m] - start[m] + 1 >= n) return true;
  return false;
}

// Steps 5a-5j for one word that ended at byte `last` of the text (the
// word's bytes are `word`, which this changes).
void word_candidate(Work& w, const char* t, char* word, char ender, std::size_t last, const std::uint32_t* start,
                    const std::uint32_t* end, std::uint32_t count) {
  AtiTermRecord& r = *w.rec;
  r.concept_name[0] = '\0';  // no concept of an earlier word is read
  std::size_t n = std::strlen(word);
  const std::size_t first_byte = last + 1 - n;
  if (ender == '>') return;
  // Letters glued to digits are a piece of one name ("IPv6", "argon2",
  // "bzip2", "64bit"): read alone they would be another word ("argon" the
  // gas) or none ("IPv"), so they are no theme.  A name joined to a
  // number by the joining of names ("Chapter_11") ends in '_' and stays.
  const auto letter_at = [&](std::size_t i) { return atchar::letter(static_cast<unsigned char>(t[i])); };
  if (atchar::digit(static_cast<unsigned char>(ender)) && letter_at(last)) return;
  if (first_byte > 0 && dig(t, first_byte - 1) && letter_at(first_byte)) return;
  if (n > 0 && word[n - 1] == '-') word[--n] = '\0';
  if (n == 0) return;
  if (stop_word(word) || only_number_bytes(word) || dig(word, 0)) return;
  if (shouted_function_word(w, t, first_byte, first_byte + n - 1, word)) return;
  if (n >= 2 && up(word, 0) && up(word, 1)) {
    analyse(w, word);
    if (r.concept_name[0] == '\0' && r.nominal_form[0] == '\0' && r.index_form[0] == '\0') {
      char low[kAtiTermText];
      std::strncpy(low, word, kAtiTermMax);
      low[kAtiTermMax] = '\0';
      for (char* p = low; *p != '\0'; ++p) *p = atchar::to_lower(*p);
      analyse(w, low);
      if (r.excluded != 0) return;
      if (r.concept_name[0] != '\0' || r.nominal_form[0] != '\0') {
        std::strcpy(word, low);
      } else {
        low[0] = atchar::to_upper(low[0]);
        analyse(w, low);
        if (r.concept_name[0] != '\0') std::strcpy(word, low);
      }
      n = std::strlen(word);
    }
  }
  if (n >= 3 && covered(last, n, start, end, count)) return;
  const auto first = static_cast<unsigned char>(word[0]);
  if (word[0] == '_' || word[0] == ' ' || !(atchar::alnum(first) || atchar::punct(first))) return;
  if (word[n - 1] == '_') word[--n] = '\0';
  std::size_t parts = 1;
  for (std::size_t i = 0; i < n; ++i)
    if (word[i] == ' ' || word[i] == '_') {
      word[i] = '_';
      ++parts;
    }
  if (parts == 1 && atchar::lower(first) && r.concept_name[0] == '\0' && atpa7bWord(word) == 1)
    word[0] = atchar::to_upper(word[0]);
  if (n < 3 || word[1] == '_') return;
  if (word[1] == '.' && word[2] == '_' && !(up(word, 0) && n > 3 && up(word, 3))) return;
  if (parts > 4 || (w.on(atist_UCONC) && !up(word, 0))) return;
  analyse(w, word);
  if (std::strchr(word, '-') != nullptr) {
    r.excluded = 0;
    r.common = 1;
    if (r.score < 1060) r.score = 1060;
  }
  if (dropped(w, true)) return;
  const bool noun_like = r.common != 0 || r.proper != 0 || r.orienter != 0 || r.concept_name[0] != '\0' ||
                         r.nominal_text[0] != '\0' || r.nominal_concept[0] != '\0';
  if (r.score <= 1000 || r.weak_index_head != 0 || r.unclear != 0 || r.useless != 0 || r.weak_word != 0 ||
      r.weak_adjective != 0 || !noun_like)
    return;
  if (std::strlen(r.theme) < 5) {
    r.theme[0] = '\0';
    if (std::strlen(r.nominal_text) > 4) {
      std::strcpy(r.theme, r.nominal_text);
      if (r.nominal_concept_parent_text[0] != '\0') std::strcpy(r.concept_parent_text, r.nominal_concept_parent_text);
    }
  }
  if (std::strlen(r.mass_text) < 5) r.mass_text[0] = '\0';
  if (r.theme[0] != '\0') r.mass_text[0] = '\0';
  if (r.theme[0] == '\0' && r.mass_text[0] == '\0') return;
  add(w, r.theme[0] != '\0' ? r.theme : r.mass_text, paragraph_boost(r.score, w.paragraph));
}

// Step 5: the words of the text.
void word_pass(Work& w, const char* t, const std::uint32_t* start, const std::uint32_t* end, std::uint32_t count) {
  char word[kWordMax + 1];
  std::size_t n = 0;
  for (std::size_t i = 0;; ++i) {
    if (ends_word(t, i, n)) {
      word[n] = '\0';
      if (n > 0) word_candidate(w, t, word, t[i], i - 1, start, end, count);
      n = 0;
    } else {
      word[n++] = t[i];
      if (n >= kWordMax) return;
    }
    if (t[i] == '\0') return;
  }
}

// The term record of the candidates, kept for the process (one analysis
// at a time) rather than taken from the heap for every paragraph.
AtiTermRecord g_record;

}  // namespace

void atiCandidates(AtiSession* session, AtiTally* table, std::uint32_t paragraph) {
  AtiuDict* d = session->settings->udict;
  if (d == nullptr) return;
  char* t = atWork().para;
  Work w{session, table, paragraph, session->settings->thmctr_atis, nullptr};
  atiTermClear(&g_record);  // as zero-filled for what is read: no term's numbers from the last paragraph
  w.rec = &g_record;
  std::uint32_t start[kAtiuMaxMatches];
  std::uint32_t end[kAtiuMaxMatches];
  std::uint8_t keep[kAtiuMaxMatches];
  std::uint32_t count = 0;
  if (const AtiuMatchList* list = atiuMatch(d, t)) {
    count = list->count < kAtiuMaxMatches ? list->count : kAtiuMaxMatches;
    for (std::uint32_t m = 0; m < count; ++m) {
      start[m] = list->match[m].start;
      end[m] = list->match[m].end;
      keep[m] = 255;
    }
    atiRunning().matches += list->count;
  }
  if (w.on(atist_STATS) || !w.on(atist_PNCONC) || w.on(atist_UCONC)) join_names(t);
  for (std::uint32_t a = 0; a < count; ++a)
    for (std::uint32_t b = a + 1; b < count; ++b) {
      if (keep[a] == 0 || keep[b] == 0 || end[a] == 0 || end[b] == 0) continue;
      if (start[b] >= start[a] && end[b] <= end[a])
        keep[b] = 0;
      else if (start[a] >= start[b] && end[a] <= end[b])
        keep[a] = 0;
    }
  match_candidates(w, t, start, end, keep, count);
  if (w.on(atist_FOCUS) || w.on(atist_FRCPLC)) word_pass(w, t, start, end, count);
}
