// Word plausibility (see atpa7b.h).
#include "linguistic/atpa7b.h"

#include <cctype>
#include <cstring>
#include <string>

#include "linguistic/atdat.h"
#include "linguistic/sat.h"

namespace {

constexpr const char* kSeparators = " .;-,:!?/\n\t\r\v\f'\"*";
constexpr const char* kVowels = "aeiouyAEIOUY";

bool lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool separator(unsigned char c) { return c != 0 && std::strchr(kSeparators, c) != nullptr; }
bool punct(unsigned char c) { return c < 128 && std::ispunct(c); }
bool control(unsigned char c) { return c < 128 && std::iscntrl(c); }
char upper(char c) { return lower(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'a' + 'A') : c; }

// The table entries; 1 and 7 (a word, every bit) without an image.
int trigram(const char* w) {
  const AtdatImage* img = atdatImage();
  if (img == nullptr) return 1;
  // The three letters index the table as base-26 digits, e.g. "cat" gives 676·2 + 26·0 + 19 =
  // 1371; any byte outside 'a' to 'z' counts as 'a'.
  return img->trigrams.data[676 * atpa7bLetter(w[0]) + 26 * atpa7bLetter(w[1]) + atpa7bLetter(w[2])];
}
int tetragram(const char* w) {
  const AtdatImage* img = atdatImage();
  if (img == nullptr) return 7;
  return img->tetragrams
      .data[17576 * atpa7bLetter(w[0]) + 676 * atpa7bLetter(w[1]) + 26 * atpa7bLetter(w[2]) + atpa7bLetter(w[3])];
}

// Reads exactly four bytes, so callers pass it only words of four or more characters.
bool lower4(const char* w) {
  for (int i = 0; i < 4; ++i)
    if (!lower(static_cast<unsigned char>(w[i]))) return false;
  return true;
}

}  // namespace

int atpa7bLetter(int c) { return c >= 'a' && c <= 'z' ? c - 'a' : 0; }

int atpa7bWord(const char* word) {
  std::size_t n = std::strlen(word);
  for (std::size_t i = 0; i < n; ++i)
    if (word[i] >= '0' && word[i] <= '9') return 1;
  // The "'s" is dropped only from the length: "cat's" is judged on its first three letters, "cat".
  if (n >= 2 && word[n - 2] == '\'' && word[n - 1] == 's') n -= 2;
  if (n <= 2) return 0;
  if (n == 3) {
    for (int i = 0; i < 3; ++i)
      if (!lower(static_cast<unsigned char>(word[i]))) return 0;
    return trigram(word) != 1 ? 1 : 0;
  }
  // For n = 4 the last four letters are the word itself; for longer words they are its final four
  // before any dropped "'s".
  const char* last = word + n - 4;
  if (!lower4(word) || !lower4(last)) return 0;
  if (n == 4) return (tetragram(word) & 1) == 0 ? 1 : 0;
  // A longer word is implausible when its first four letters begin no word, else when its last
  // four end no word.
  if ((tetragram(word) & 2) == 0) return 1;
  return (tetragram(last) & 4) == 0 ? 1 : 0;
}

void atpa7bText(AtiSession*, char* text, std::size_t n) {
  if (n == 0) return;
  auto* copy = static_cast<char*>(satAlloc(n + 1, __FILE__, __LINE__));
  if (copy == nullptr) return;
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(copy[i]); };
  // The first word must be followed by a separator.
  std::size_t i = 0;
  while (i < n && separator(at(i))) ++i;
  std::size_t e = i;
  while (e < n && at(e) != 0 && !separator(at(e))) ++e;
  // A text that ends before any separator follows its first word is left untouched.
  if (e >= n || !separator(at(e))) {
    satFree(copy);
    return;
  }
  while (i < n) {
    std::size_t m = 0;
    while (i + m < n && at(i + m) != 0 && !separator(at(i + m))) ++m;
    if (m == 0) {  // a NUL inside the text: step over it
      ++i;
      while (i < n && separator(at(i))) ++i;
      continue;
    }
    const unsigned char after = at(i + m);
    // A word followed by '*' or an apostrophe is skipped as a contraction ("don't"), unless an 's'
    // comes next ("cat's").
    const bool skipped = (after == '*' || after == '\'') && at(i + m + 1) != 's';
    if (!skipped && lower(at(i))) {
      std::string t(copy + i, m);
      // Drops one final mark, or a mark followed by a control byte, before judging.
      if (punct(static_cast<unsigned char>(t.back())))
        t.pop_back();
      else if (m > 2 && punct(static_cast<unsigned char>(t[m - 2])) && control(static_cast<unsigned char>(t[m - 1])))
        t.resize(m - 2);
      if (atpa7bWord(t.c_str()) == 1) {
        const std::size_t tl = t.size();
        bool vowel = false;
        for (std::size_t j = 0; j < m && !vowel; ++j)
          vowel = j >= tl || std::strchr(kVowels, t[j]) != nullptr;  // a trimmed end counts as a vowel
        if (tl == 3 || (tl > 3 && !vowel)) {
          // The changes go to `text` while the scanning reads the copy, so capitals written here
          // do not affect later words.
          for (std::size_t j = 0; j < m; ++j) text[i + j] = upper(text[i + j]);
        } else if (tl > 3) {
          text[i] = upper(text[i]);
          // "mcdonald" becomes "McDonald": the initial and the letter after "mc" are raised.
          if (m > 2 && at(i) == 'm' && at(i + 1) == 'c') text[i + 2] = upper(text[i + 2]);
        }
      }
    }
    i += m;
    while (i < n && separator(at(i))) ++i;
  }
  satFree(copy);
}
