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
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  int n = 0, i = 0;
  while (t[i]) {
    if (t[i] < 0x80) {
      letters[n] = static_cast<char>(t[i]);
      offsets[n++] = i++;
      continue;
    }
    const int code = t[i + 1] ? drlkmcode(t[i] << 8 | t[i + 1]) : 0;
    if (code == 0) {
      letters[0] = '\0';
      return 0;
    }
    const int ini = code >> 10 & 31, med = code >> 5 & 31, fin = code & 31;
    const char* il = kInitialLetters[ini] ? kInitialLetters[ini] : "";
    if (med == 16 && fin == 1) {
      if (*il) {
        letters[n] = static_cast<char>(*il - 'a' + 'A');
        offsets[n++] = i;
      }
    } else {
      append(letters, offsets, &n, il, i);
      append(letters, offsets, &n, medial_letters(med), i);
      append(letters, offsets, &n, fin <= 28 ? kFinalLetters[fin] : "", i);
    }
    i += 2;
  }
  letters[n] = '\0';
  offsets[n] = i;
  offsets[n + 1] = i + 1;
  return 1;
}
