// The built-in table set "DEFAULT" of Fuzzy Match: fold map, class texts,
// similar lists and LIKE rules.
//
// Classes: 0 ends a word; 1 to 26 are the letters a to z (with the accented
// ISO-8859-1 letters folded onto their base letter); 40 + d is the digit d.
// A similar list names the letters a letter is often confused with, each
// with a weight, the letter itself first at weight 8.
//
// A LIKE rule is a list of 5-byte elements {type, four operands} ended by a
// 0 byte:
//   1 (0, 0, 0, k)  the letter at word position k (1-based)
//   2 (0, 0, 0, k)  that letter and every letter of its similar list
//   3 (c, 0, 0, 0)  the literal letter c
//   4 (a, b, c, d)  when the word reads a (then b, when b is not 0) here:
//                   the letters c and d (d only when not 0); else the rule
//                   gives nothing
#include "lexer/words/mlfz.h"

namespace {

using Pairs = std::uint8_t[kMlfzMaxSimilar][2];

constexpr std::uint8_t L(char c) { return static_cast<std::uint8_t>(c - 'a' + 1); }

struct FoldMap {
  std::uint8_t map[256];
  constexpr FoldMap() : map() {
    for (int c = 'a'; c <= 'z'; ++c) {
      map[c] = L(static_cast<char>(c));
      map[c - 0x20] = L(static_cast<char>(c));
    }
    for (int d = 0; d <= 9; ++d) map['0' + d] = static_cast<std::uint8_t>(40 + d);
    // Accented letters of ISO-8859-1, upper (C0-DF) and lower (E0-FF) case.
    const struct {
      int from, to;
      char letter;
    } ranges[] = {{0xC0, 0xC6, 'a'}, {0xC7, 0xC7, 'c'}, {0xD0, 0xD0, 'd'}, {0xC8, 0xCB, 'e'},
                  {0xCC, 0xCF, 'i'}, {0xD1, 0xD1, 'n'}, {0xD2, 0xD6, 'o'}, {0xD8, 0xD8, 'o'},
                  {0xDF, 0xDF, 's'}, {0xDE, 0xDE, 't'}, {0xD9, 0xDC, 'u'}, {0xDD, 0xDD, 'y'}};
    for (const auto& r : ranges) {
      for (int b = r.from; b <= r.to; ++b) {
        map[b] = L(r.letter);
        if (b != 0xDF) map[b + 0x20] = L(r.letter);  // DF (sharp s) has no partner
      }
    }
    map[0xFF] = L('y');
  }
};
constexpr FoldMap kFold;

constexpr const char* kClassText[kMlfzClasses] = {
    nullptr, "a",     "b",     "c",     "d",     "e",     "f",     "g",     "h",     "i",     "j",     "k",     "l",
    "m",     "n",     "o",     "p",     "q",     "r",     "s",     "t",     "u",     "v",     "w",     "x",     "y",
    "z",     nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "0",     "1",     "2",     "3",     "4",     "5",     "6",     "7",     "8",     "9"};

// Similar lists by letter, as (letter, weight) pairs.
struct Similar {
  char letter;
  const char* list;     // letters, in order
  const char* weights;  // weight digits, in order
};
constexpr Similar kSimilarSource[26] = {
    {'a', "aeos", "8422"},   {'b', "bvnp", "8223"},   {'c', "cskxvz", "844222"}, {'d', "dsft", "8222"},
    {'e', "eaiwr", "83322"}, {'f', "fvgd", "8422"},   {'g', "gjfhk", "84223"},   {'h', "hgj", "822"},
    {'i', "iyeou", "84322"}, {'j', "jgkh", "8422"},   {'k', "kcxqjl", "844421"}, {'l', "lrk", "822"},
    {'m', "mn", "84"},       {'n', "nmb", "822"},     {'o', "oueaip", "823222"}, {'p', "pbo", "822"},
    {'q', "qkw", "842"},     {'r', "rlet", "8222"},   {'s', "sczxad", "844422"}, {'t', "try", "822"},
    {'u', "uoiew", "82224"}, {'v', "vwfbc", "84422"}, {'w', "wvqeu", "84224"},   {'x', "xkszc", "84422"},
    {'y', "yuti", "8224"},   {'z', "zsxc", "8422"},
};

struct SimilarTables {
  std::uint8_t count[kMlfzClasses];
  Pairs pairs[kMlfzClasses];
  constexpr SimilarTables() : count(), pairs() {
    for (const Similar& s : kSimilarSource) {
      const std::uint8_t cls = L(s.letter);
      std::uint8_t n = 0;
      for (const char* p = s.list; *p; ++p, ++n) {
        pairs[cls][n][0] = L(*p);
        pairs[cls][n][1] = static_cast<std::uint8_t>(s.weights[n] - '0');
      }
      count[cls] = n;
    }
  }
};
constexpr SimilarTables kSimilar;

#define MLFZ_POS(t, k) t, 0, 0, 0, k
#define MLFZ_LIT(c) 3, c, 0, 0, 0
#define MLFZ_READS(a, b, c, d) 4, a, b, c, d

constexpr std::uint8_t kRule1[] = {MLFZ_POS(2, 1), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule2[] = {MLFZ_POS(1, 1), MLFZ_POS(2, 2), MLFZ_POS(1, 3), 0};
constexpr std::uint8_t kRule3[] = {MLFZ_POS(1, 2), MLFZ_POS(1, 3), 0};
constexpr std::uint8_t kRule4[] = {MLFZ_LIT('w'), MLFZ_POS(1, 1), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule5[] = {MLFZ_POS(1, 1), MLFZ_LIT('h'), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule6[] = {MLFZ_READS('f', 0, 'p', 'h'), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule7[] = {MLFZ_READS('p', 'h', 'f', 0), MLFZ_POS(1, 3), 0};
constexpr std::uint8_t kRule8[] = {MLFZ_READS('s', 'h', 'c', 'h'), MLFZ_POS(1, 3), 0};
constexpr std::uint8_t kRule9[] = {MLFZ_READS('n', 0, 'p', 'n'), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule10[] = {MLFZ_READS('n', 0, 'k', 'n'), MLFZ_POS(1, 2), 0};
constexpr std::uint8_t kRule11[] = {MLFZ_READS('s', 0, 'p', 's'), MLFZ_POS(1, 2), 0};

#undef MLFZ_POS
#undef MLFZ_LIT
#undef MLFZ_READS

constexpr const std::uint8_t* kRules[] = {kRule1, kRule2, kRule3, kRule4,  kRule5,  kRule6,
                                          kRule7, kRule8, kRule9, kRule10, kRule11, nullptr};

constexpr MlfzTables kDefault = {kFold.map, kClassText, kMlfzClassCount, kSimilar.count, kSimilar.pairs, kRules};

}  // namespace

const MlfzTables* mlfzdefault() { return &kDefault; }
