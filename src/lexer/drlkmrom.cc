// Hangul combination codes and romanisation.
//
// A two-byte KS X 1001 Hangul syllable becomes a 16-bit combination code
// 1 iiiii mmmmm fffff (initial 10-28, medial 2-29, final 1 none or 2-28),
// found from its place in the syllable table (drlktables.cc); the
// compatibility letters A4A1..A4D3 get a code of their own (a consonant
// that can begin a syllable: its initial with medial 16 and final 1; a
// vowel: initial 9).  Romanisation writes each code as Latin letters from
// the tables below, so the analysis can work on one byte per letter.
//
// This file needs nothing of the kernel: the dictionary generator
// (tools/drkogen) compiles it to write the trie's keys the same way.
#include <cstring>

#include "lexer/drlk.h"
#include "lexer/drlkm.h"

namespace {

// Medial codes of the 21 vowels in the standard order.
constexpr std::uint8_t kMedial[21] = {2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, 17, 18, 19, 21, 22, 23, 25, 26, 27, 29};

// Initial index (0 to 18) of each of the 30 compatibility consonants
// A4A1..A4BE, -1 for the compound ones that cannot begin a syllable.
constexpr std::int8_t kCompatInitial[30] = {0,  1, -1, 2, -1, -1, 3,  4,  5,  -1, -1, -1, -1, -1, -1,
                                            -1, 6, 7,  8, -1, 9,  10, 11, 12, 13, 14, 15, 16, 17, 18};

const char* const kInitialLetters[32] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr, "",      "g",     "q",     "n",     "d",     "f",     "l",
                                         "m",     "b",     "r",     "s",     "v",     "",      "j",     "z",
                                         "c",     "k",     "t",     "p",     "h",     nullptr, nullptr, nullptr};

const char* medial_letters(int code) {
  switch (code) {
    case 2: return "a";
    case 3: return "8";
    case 5: return "ya";
    case 6: return "y8";
    case 7: return "e";
    case 9: return "9";
    case 10: return "ye";
    case 11: return "y9";
    case 13: return "o";
    case 14: return "wa";
    case 15: return "w8";
    case 17: return "wi";
    case 18: return "yo";
    case 19: return "u";
    case 21: return "we";
    case 22: return "w9";
    case 23: return "wu";
    case 25: return "yu";
    case 26: return "_";
    case 27: return "yi";
    case 29: return "i";
    default: return "";
  }
}

const char* const kFinalLetters[29] = {"",   "",   "G",  "Q",  "GS", "N",  "NJ", "NH", "D", "L",
                                       "LG", "LM", "LB", "LS", "LP", "LT", "LH", "M",  "B", "BS",
                                       "S",  "V",  "*",  "J",  "C",  "K",  "T",  "P",  "H"};

void append(char* letters, std::int32_t* offsets, int* n, const char* s, int at) {
  for (; *s; ++s) {
    letters[*n] = *s;
    offsets[(*n)++] = at;
  }
}

// The letters of one character's combination code (never 0): at most 5
// (an initial, two of a medial and two of a final).
struct Letters {
  std::uint8_t count;
  char text[5];
};

Letters letters_of(int code) {
  Letters l{};
  std::int32_t unused[5];
  int n = 0;
  const int ini = code >> 10 & 31, med = code >> 5 & 31, fin = code & 31;
  const char* il = kInitialLetters[ini] ? kInitialLetters[ini] : "";
  if (med == 16 && fin == 1) {
    if (*il) {
      l.text[n] = static_cast<char>(*il - 'a' + 'A');
      ++n;
    }
  } else {
    append(l.text, unused, &n, il, 0);
    append(l.text, unused, &n, medial_letters(med), 0);
    append(l.text, unused, &n, fin <= 28 ? kFinalLetters[fin] : "", 0);
  }
  l.count = static_cast<std::uint8_t>(n);
  return l;
}

// The letters of the 2,350 syllables B0A1..C8FE (rows of 94 codes), worked
// out once: the text of a run is nearly all syllables.
const Letters* syllable_letters() {
  static const auto* table = [] {
    static Letters t[kDrlkmSyllableCount];
    for (int k = 0; k < kDrlkmSyllableCount; ++k) t[k] = letters_of(drlkmcode((0xB0 + k / 94) << 8 | (0xA1 + k % 94)));
    return t;
  }();
  return table;
}

}  // namespace

int drlkmcode(int ks) {
  const int hi = ks >> 8, lo = ks & 0xFF;
  if (lo < 0xA1 || lo > 0xFE) return 0;
  if (ks >= 0xB0A1 && ks <= 0xC8FE) {
    const int s = kDrlkmSyllables[(hi - 0xB0) * 94 + (lo - 0xA1)];
    return 0x8000 | (10 + s / 588) << 10 | kMedial[s % 588 / 28] << 5 | (s % 28 + 1);
  }
  if (hi == 0xA4 && lo <= 0xD3) {
    const int k = lo - 0xA1;
    if (k < 30) return kCompatInitial[k] < 0 ? 0 : 0x8000 | (10 + kCompatInitial[k]) << 10 | 16 << 5 | 1;
    return 0x8000 | 9 << 10 | kMedial[k - 30] << 5 | 1;
  }
  return 0;
}

int drlkmromanize(const char* text, char* letters, std::int32_t* offsets) {
  int count = 0;
  return drlkmromanizecount(text, letters, offsets, &count);
}

int drlkmromanizecount(const char* text, char* letters, std::int32_t* offsets, int* count) {
  *count = 0;
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  const Letters* syllables = syllable_letters();
  int n = 0, i = 0;
  while (t[i]) {
    if (t[i] < 0x80) {
      letters[n] = static_cast<char>(t[i]);
      offsets[n++] = i++;
      continue;
    }
    Letters l;
    if (t[i] >= 0xB0 && t[i] <= 0xC8 && t[i + 1] >= 0xA1 && t[i + 1] <= 0xFE) {
      l = syllables[(t[i] - 0xB0) * 94 + (t[i + 1] - 0xA1)];
    } else {
      const int code = t[i + 1] ? drlkmcode(t[i] << 8 | t[i + 1]) : 0;
      if (code == 0) {
        letters[0] = '\0';
        return 0;
      }
      l = letters_of(code);
    }
    // All five places written (the ones past the character's letters are
    // written again by the next character, or ended below): no loop over
    // a count that changes from character to character.  A character of
    // two bytes leaves room for 6 letters, so the writes stay in the
    // buffers' bounds.
    std::memcpy(letters + n, l.text, sizeof l.text);
    for (int k = 0; k < 5; ++k) offsets[n + k] = i;
    n += l.count;
    i += 2;
  }
  letters[n] = '\0';
  offsets[n] = i;
  offsets[n + 1] = i + 1;
  *count = n;
  return 1;
}
