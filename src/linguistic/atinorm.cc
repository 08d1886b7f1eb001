// Paragraph text normalisation (see atipara.h): the paragraph becomes a
// clean, sentence-marked text in the paragraph text buffer.
//
// While the stage runs '|' marks a sentence end; the marks end as ','.
// Every pass is bounded: at most 14,000 bytes of the buffer are read (it
// holds fewer), the text is cut at 4,999 bytes (before a word the cut
// would split), and the words of the
// sentence-start rule are copied at most 85 bytes at a time.
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "linguistic/atadb.h"
#include "linguistic/atchar.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atpa7b.h"
#include "linguistic/atprep.h"
#include "linguistic/atwork.h"

namespace {

constexpr std::size_t kWork = 14000;  // bytes of the buffer the passes read at most
constexpr std::size_t kCut = 4999;    // length of the normalised text at most
constexpr std::size_t kWord = 85;     // bytes of a sentence-start word or copy

constexpr const char* kSetB = "`#$)}@%^*+=|]([{:\\;~";

// Byte classes of the character pass, one table lookup a byte.
constexpr std::uint8_t kB = 1;     // a separator that becomes ','
constexpr std::uint8_t kA = 2;     // a separator (kSetB, blanks, '_')
constexpr std::uint8_t kMark = 4;  // ends a sentence before a capital: . : > ! ?
constexpr auto kClasses = [] {
  std::array<std::uint8_t, 256> t{};
  for (const char* p = kSetB; *p != '\0'; ++p) t[static_cast<unsigned char>(*p)] |= kB | kA;
  for (const char* p = " _\n\t\r\v\f"; *p != '\0'; ++p) t[static_cast<unsigned char>(*p)] |= kA;
  for (const char* p = ".:>!?"; *p != '\0'; ++p) t[static_cast<unsigned char>(*p)] |= kMark;
  return t;
}();
bool in_b(unsigned char c) { return (kClasses[c] & kB) != 0; }
bool in_a(unsigned char c) { return (kClasses[c] & kA) != 0; }
bool mark(unsigned char c) { return (kClasses[c] & kMark) != 0; }
bool gap(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// Words after which a '.' ends no sentence ("Rev" stands twice, as kept).
constexpr const char* kAbbrev[] = {
    "Mr",  "Mrs",    "St",    "Prof", "Sen", "mr",   "mrs",   "st",  "prof", "sen",    "Gov", "Rep", "Rev",
    "Ms",  "Dr",     "gov",   "rep",  "rev", "ms",   "dr",    "Jr",  "vs",   "Messrs", "Lt",  "Sec", "jr",
    "vv",  "messrs", "lt",    "sec",  "Gen", "Capt", "Maj",   "Mt",  "gen",  "capt",   "maj", "mt",  "Pres",
    "Adm", "Sgt",    "Secty", "pres", "adm", "sgt",  "secty", "Inc", "Corp", "Ltd",    "Co",  "inc", "corp",
    "ltd", "co",     "Sr",    "sr",   "Sra", "sra",  "No",    "no",  "So",   "so",     "Rev", "A",   "B",
    "C",   "D",      "E",     "F",    "G",   "H",    "I",     "J",   "K",    "L",      "M",   "N",   "O",
    "P",   "Q",      "R",     "S",    "T",   "U",    "V",     "W",   "X",    "Y",      "Z",   "a",   "b",
    "c",   "d",      "e",     "f",    "g",   "h",    "i",     "j",   "k",    "l",      "m",   "n",   "o",
    "p",   "q",      "r",     "s",    "t",   "u",    "v",     "w",   "x",    "y",      "z"};
static_assert(sizeof(kAbbrev) / sizeof(kAbbrev[0]) == 115);

unsigned char at(const char* s, std::size_t i) { return static_cast<unsigned char>(s[i]); }

// Markup and entities become blanks.
void blank_markup(char* t, std::size_t len) {
  const std::size_t end = len < kWork ? len : kWork;
  for (std::size_t i = 0; i < end; ++i) {
    if (t[i] == '&') {
      for (std::size_t d = 0; d <= 9 && i + d < len; ++d)
        if (t[i + d] == ';') std::memset(t + i, ' ', d + 1);
    } else if (t[i] == '<') {
      std::size_t j = i;
      while (j < end && t[j] != '>') t[j++] = ' ';
      if (j < end) t[j] = ' ';
    }
  }
}

// The abbreviations by length and first byte: entry i of kAbbrev is among
// order[start[n][c]] .. order[start[n][c + 1]] for its length n and first
// byte c, in the list's order.
constexpr std::size_t kAbbrevLongest = 6;
struct AbbrevIndex {
  std::array<std::size_t, std::size(kAbbrev)> length{};
  std::array<std::array<std::uint8_t, 257>, kAbbrevLongest + 1> start{};
  std::array<std::uint8_t, std::size(kAbbrev)> order{};
};
constexpr AbbrevIndex kAbbrevIndex = [] {
  AbbrevIndex x{};
  std::array<std::array<std::uint8_t, 256>, kAbbrevLongest + 1> count{};
  for (std::size_t i = 0; i < std::size(kAbbrev); ++i) {
    while (kAbbrev[i][x.length[i]] != '\0') ++x.length[i];
    ++count[x.length[i]][static_cast<unsigned char>(kAbbrev[i][0])];
  }
  std::size_t at = 0;
  for (std::size_t n = 0; n <= kAbbrevLongest; ++n)
    for (std::size_t c = 0; c <= 256; ++c) {
      x.start[n][c] = static_cast<std::uint8_t>(at);
      if (c < 256) at += count[n][c];
    }
  std::array<std::array<std::uint8_t, 256>, kAbbrevLongest + 1> filled{};
  for (std::size_t i = 0; i < std::size(kAbbrev); ++i) {
    const std::size_t n = x.length[i];
    const auto c = static_cast<unsigned char>(kAbbrev[i][0]);
    x.order[x.start[n][c] + filled[n][c]++] = static_cast<std::uint8_t>(i);
  }
  return x;
}();
static_assert(std::size(kAbbrev) < 256, "the index holds entry numbers in a byte");

// Whether the output ending at k (exclusive) holds an abbreviation before
// its ". X": raises its first letter when so.  Of the abbreviations that
// end there (after a blank or at the start), the first in the list's order
// is taken; each length asks only those with the byte found where it would
// begin.
bool abbreviation(char* out, std::size_t k) {
  const AbbrevIndex& x = kAbbrevIndex;
  std::size_t best = std::size(kAbbrev);
  for (std::size_t n = 1; n <= kAbbrevLongest && n + 3 < k; ++n) {
    const std::size_t s = k - n - 3;
    if (s != 0 && !gap(at(out, s - 1))) continue;
    const unsigned char c = at(out, s);
    for (std::size_t j = x.start[n][c]; j < x.start[n][c + 1]; ++j) {
      const std::size_t i = x.order[j];
      if (i >= best) break;
      if (std::memcmp(out + s, kAbbrev[i], n) == 0) {
        best = i;
        break;
      }
    }
  }
  if (best == std::size(kAbbrev)) return false;
  const std::size_t s = k - x.length[best] - 3;
  out[s] = atchar::to_upper(out[s]);
  return true;
}

// The character pass: separators collapse, sentence ends are marked.
// `out` holds at least len + 1 bytes.
std::size_t character_pass(const char* in, std::size_t len, char* out) {
  const std::size_t end = len < kWork ? len : kWork;
  std::size_t k = 0;
  int state = 0;
  std::size_t i = 0;
  while (i < end) {
    unsigned char c = at(in, i);
    if (k > 1 && out[k - 2] == '"' && atchar::letter(at(out, k - 1)) && !atchar::upper(c))
      out[k - 1] = atchar::to_lower(out[k - 1]);
    if (state == 1 && k > 0 && atchar::letter(at(out, k - 1))) {
      if (!abbreviation(out, k) && k >= 3 && (out[k - 3] == '\0' || mark(at(out, k - 3))) && c != '.') {
        if (!(k > 3 && atchar::upper(at(out, k - 4)))) {
          if (!atchar::upper(c) && c != '.') out[k - 1] = atchar::to_lower(out[k - 1]);
          out[k - 3] = '|';
        }
      }
      state = 0;
    }
    if (k > 0 && mark(at(out, k - 1))) state = 1;
    if (c == '-' && (i + 1 >= len || in[i + 1] == ' ')) c = ' ';
    if (in_a(c)) {
      out[k++] = in_b(c) ? ',' : ' ';
      ++i;
      while (i < end && in_a(at(in, i))) ++i;
    }
    if (i < end) {
      if (in[i] == '-' && i + 1 < len && in[i + 1] == '_') {
        i += 2;
      } else {
        out[k++] = in[i] == '!' ? '?' : in[i];
        ++i;
      }
    }
  }
  out[k] = '\0';
  return k;
}

// Whether a match of the catalogue may begin at byte 0 of `copy` (no
// blank, '_', ',' or ';' there, and its first word a word of the
// catalogue): else no match list is needed to know that none does.  With
// a user dictionary that holds words, always (a match of its terms marks
// them, so the list is made as it was).
bool may_match_at_start(const AtiuDict* d, const char* copy) {
  if (d->words != 0) return true;
  char first[kWord + 1];
  std::size_t n = 0;
  while (copy[n] != '\0' && std::strchr(" _,;", copy[n]) == nullptr) {
    first[n] = copy[n];
    ++n;
  }
  first[n] = '\0';
  return n > 0 && atiuKnows(d, first);
}

// The first copy of the sentence start at s that the dictionary knows as a
// name raises byte s.
void dictionary_capital(AtiSession* session, char* t, std::size_t s, std::size_t copy_end) {
  AtiuDict* d = session->settings->udict;
  if (d == nullptr) return;
  char copy[kWord + 1];
  const std::size_t n = copy_end - s;
  std::memcpy(copy, t + s, n);
  copy[n] = '\0';
  copy[0] = atchar::to_upper(copy[0]);
  if (!may_match_at_start(d, copy)) return;
  const AtiuMatchList* list = atiuMatch(d, copy);
  if (list == nullptr) return;
  for (std::uint32_t m = 0; m < list->count; ++m) {
    const AtiuMatch& match = list->match[m];
    if (match.start != 0) continue;
    const char* index = atiuIndexText(d, match.record);
    if (index == nullptr || index[0] == '\0' || atchar::upper(static_cast<unsigned char>(index[0]))) {
      t[s] = atchar::to_upper(t[s]);
      return;
    }
  }
}

void sentence_starts(AtiSession* session, char* t, bool starts_lower) {
  const std::size_t len = std::strlen(t);
  std::size_t pos = 0;  // where the next mark is looked for
  bool first = true;
  while (true) {
    std::size_t s = 0;
    bool check_word = true;
    if (first) {
      s = t[0] == ' ' ? 1 : 0;
      first = false;
    } else {
      const char* mark = std::strchr(t + pos, '|');
      if (mark == nullptr) return;
      const std::size_t m = static_cast<std::size_t>(mark - t);
      t[m] = ',';
      s = m + 2;
      check_word = m + 1 < len && t[m + 1] == ' ';
      pos = m + 1;
    }
    if (s >= len) continue;
    if (check_word) {
      for (std::size_t j = s; j < len && j - s < kWord && t[j] != ' ' && t[j] != '|'; ++j)
        if (atchar::upper(at(t, j))) {
          t[s] = atchar::to_upper(t[s]);
          break;
        }
    }
    if (!atchar::upper(at(t, s))) {
      std::size_t e = s;
      while (e < len && e - s < kWord && t[e] != '|') ++e;
      if (!starts_lower && e > s) dictionary_capital(session, t, s, e);
      if (e > pos) pos = e;
    }
  }
}

}  // namespace

void atiNormalize(AtiSession* session, char* text, std::uint32_t length, bool* starts_lower) {
  AtWork& w = atWork();
  char* t = w.para;
  std::memset(t, 0, 6);
  text[length] = '\0';
  const atis* settings = session->settings;
  if (length != 0) atTextPrep(text, settings);
  if (std::strncmp(t, "http:", 5) == 0) t[4] = '\0';
  std::size_t len = ::strnlen(t, kAtPara - 1);
  blank_markup(t, len);
  char out[kAtPara];
  len = character_pass(t, len, out);
  std::memcpy(t, out, len + 1);
  *starts_lower = !atchar::upper(at(t, 0));
  if (len > 1 && !atchar::upper(at(t, 1)) && t[1] != '.') t[0] = atchar::to_lower(t[0]);
  if ((settings->thmctr_atis & atist_ALLLOW) != 0) {
    if (session->db != nullptr) atadbCase(session->db, t);
    atpa7bText(session, t, std::strlen(t));
    for (char* p = std::strstr(t + 1 < t + len ? t + 1 : t + len, "The "); p != nullptr; p = std::strstr(p + 1, "The "))
      *p = 't';
  }
  len = std::strlen(t);
  if (len > 2 && t[0] == ' ' && atchar::upper(at(t, 1)) && !atchar::upper(at(t, 2))) t[1] = atchar::to_lower(t[1]);
  if (len > kCut) {
    // The cut ends before a word it would split (one of at most kWord
    // bytes), so that no piece of a word is taken for a word of its own.
    std::size_t end = kCut;
    if (!gap(at(t, kCut))) {
      std::size_t e = kCut;
      while (e > kCut - kWord && !gap(at(t, e - 1))) --e;
      if (gap(at(t, e - 1))) end = e;
    }
    t[end] = '\0';
    len = end;
  }
  while (len > 1 && gap(at(t, len - 1))) t[--len] = '\0';
  if (len > 0 && std::strchr(".?|!", t[len - 1]) != nullptr) t[len - 1] = ',';
  sentence_starts(session, t, *starts_lower);
}
