// Word lookup with contractions and suffixes (see atpil.h).
//
// Every attempt is a presence lookup of the parser word (at2Lookup in
// presence mode): a found form stays in the parser word, a form not found
// is put back as it was tried.  The attempts cut the word only by writing
// NULs at or after its first byte, and every rule checks the length it
// reads back from, so a short word such as "es" is tried as "e" and as the
// empty word and nothing before it is read.
#include "linguistic/atpil.h"

#include <cstring>
#include <initializer_list>

#include "linguistic/atchar.h"
#include "linguistic/atwork.h"

namespace {

// One attempt: the parser word looked up by presence; true when found.
bool found(const AtlxHandle* h) {
  at2Lookup(kAt2Presence, h);
  return atWork().not_found == 0;
}

bool ends_with(const char* word, std::size_t length, const char* ending) {
  const std::size_t n = std::strlen(ending);
  return length >= n && atpilNCompare(word + length - n, ending, n) == 0;
}

}  // namespace

int atpilNCompare(const char* text, const char* other, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char a = static_cast<unsigned char>(text[i]);
    const unsigned char b = static_cast<unsigned char>(other[i]);
    if (a != b) return a < b ? -1 : 1;
    if (a == '\0') break;
  }
  return 0;
}

std::uint8_t atpilLookup(const AtlxHandle* h) {
  AtWork& w = atWork();
  if (w.word == nullptr) return kAtpilNone;
  char* word = w.word;
  word[kAtWord - 1] = '\0';
  const std::size_t L = std::strlen(word);
  if (L == 0) return kAtpilNone;
  char entry[kAtWord];
  std::memcpy(entry, word, kAtWord);
  const auto restore = [&] { std::memcpy(word, entry, kAtWord); };

  // Contractions: "don't" as "don*t".
  bool marked = false;
  for (std::size_t i = 0; i + 1 < L; ++i)
    if (word[i] == '\'' && word[i + 1] == 't') {
      word[i] = '*';
      marked = true;
    }
  if (marked && found(h)) return kAtpilNone;

  // Plurals, on the word with its contractions marked: flies, flie, fli, fl, fly.
  // A stem of a capital and a lower-case letter is a chemical symbol or an
  // abbreviation, no singular: "Tls", "Res", "Als" (words the letter
  // statistics gave a capital) are no plurals of thallium, rhenium and
  // aluminium; nor is one letter before "es" or "ies" ("Res" is no plural
  // of R, the roentgen).  "CDs", "ads" and "Bs" keep theirs.
  const auto symbol = [word](std::size_t n) {
    return n == 2 && atchar::upper(static_cast<unsigned char>(word[0])) &&
           atchar::lower(static_cast<unsigned char>(word[1]));
  };
  if (word[L - 1] == 's') {
    word[L - 1] = '\0';
    if (!symbol(L - 1) && found(h)) return kAtpilPlural;
    if (L > 1 && word[L - 2] == 'e') {
      word[L - 2] = '\0';
      if (L - 2 >= 2 && !symbol(L - 2) && found(h)) return kAtpilPlural;
      if (L > 2 && word[L - 3] == 'i') {
        word[L - 3] = '\0';
        if (L - 3 >= 2 && !symbol(L - 3) && found(h)) return kAtpilPlural;
        word[L - 3] = 'y';
        if (!symbol(L - 2) && found(h)) return kAtpilPlural;
      }
    }
  }

  // Past and "ing" forms leave a stem of at least kStem characters: no
  // English verb of one or two letters makes its past or "ing" form so
  // ("be", "do", "go" have their own; "ax" takes "axe"), while a name such
  // as "Sed", "Ned" or "Sing" would become a chemical symbol or a letter
  // ("Se", "Ne", "S").
  constexpr std::size_t kStem = 3;

  // Past: without d, then without ed.
  restore();
  if (L >= kStem + 1 && word[L - 1] == 'd') {
    word[L - 1] = '\0';
    if (found(h)) return kAtpilPast;
    if (L >= kStem + 2 && word[L - 2] == 'e') {
      word[L - 2] = '\0';
      if (found(h)) return kAtpilPast;
    }
  }

  // "ing": removed, made 'e', or removed with a doubled consonant's second.
  restore();
  if (L >= kStem + 2 && ends_with(word, L, "ing")) {
    word[L - 3] = '\0';
    if (L >= kStem + 3 && found(h)) return kAtpilIng;
    restore();
    word[L - 3] = 'e';
    word[L - 2] = '\0';
    if (found(h)) return kAtpilIng;
    restore();
    if (L >= kStem + 4 && word[L - 4] == word[L - 5]) {
      word[L - 4] = '\0';
      if (found(h)) return kAtpilIng;
    }
  }

  // A doubled consonant's "ed": stopped, stop.
  restore();
  if (L >= kStem + 3 && ends_with(word, L, "ed") && word[L - 3] == word[L - 4]) {
    word[L - 3] = '\0';
    if (found(h)) return kAtpilPast;
  }

  // A leading "re-".
  restore();
  if (L >= 3 && std::strncmp(word, "re-", 3) == 0) {
    std::memmove(word, word + 3, L - 3 + 1);
    if (found(h)) return kAtpilPrefix;
  }

  // An all-capitals word in lower case, directly or through the rules.
  if (w.u2l != 0 && w.nou2l == 0) {
    restore();
    bool capitals = true;
    for (std::size_t i = 0; i < L; ++i) capitals = capitals && atchar::upper(static_cast<unsigned char>(word[i]));
    if (capitals) {
      for (std::size_t i = 0; i < L; ++i) word[i] = atchar::to_lower(word[i]);
      if (found(h)) return kAtpilLower;
      return atpilLookup(h);
    }
  }

  w.not_found = 1;
  return kAtpilNone;
}

void atpilAdjust(std::uint8_t r) {
  std::uint8_t* f = atWork().features;
  if (f == nullptr) return;
  const auto set = [f](std::initializer_list<int> slots) {
    for (int s : slots) f[s] = 1;
  };
  const auto clear = [f](std::initializer_list<int> slots) {
    for (int s : slots) f[s] = 0;
  };
  switch (r) {
    case kAtpilPlural:
      if (f[4]) set({482});
      if (f[2] || f[3]) {
        clear({7});
        set({10});
        clear({15});
        set({16});
        // A mass noun in the plural is counted ("vegetables", "chemicals",
        // "wines": kinds or pieces of it): it stays a noun, as a count one.
        if (f[34] || f[64]) {
          set({482});
        } else if (!f[32] && f[33]) {
          set({32});
          clear({33});
        } else if (!f[32]) {
          clear({16, 2});
        }
      }
      if (f[5]) set({104, 115, 108});
      if (f[141]) set({482});
      clear({15, 105, 116, 117});
      break;
    case kAtpilPast:
      set({192, 189});
      clear({116, 117, 182});
      set({104, 105});
      clear({2, 6, 7});
      if (f[141]) set({482});
      break;
    case kAtpilIng:
      set({193, 15});
      clear({192, 182, 116, 117});
      set({104, 105, 32, 33});
      clear({2, 6, 7});
      if (f[141]) set({482});
      break;
    default: break;
  }
}
