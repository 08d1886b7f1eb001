// Kana patterns of the fuzzy expander (variant 2): LIKE patterns that
// find the other ways Japanese writing spells a word.
//
// The word is converted to JA16EUC (E, L bytes), where hiragana are A4xx
// and katakana A5xx, and cut into five parts:
//
//   | prefix | stem | variable marks | tail | suffix |
//
//   prefix  the longest entry of the prefix table E begins with (row 0:
//           none); every alternative of its row takes its place;
//   stem    kana words: from the prefix to the end of the small kana that
//           follow the first character (often empty); other words: the
//           first character (its first two bytes);
//   marks   characters of the variable list (the long-vowel mark for kana
//           words; small tsu and small ka/ke for others) passed over, so
//           that each alternative of the list, the empty one first, can
//           stand there instead;
//   tail    what is left up to the suffix;
//   suffix  kana words: the last character when the suffix table holds it
//           (the last matching row wins); every alternative of its row
//           takes its place.
//
// Pattern = prefix alternative + stem + variable alternative + tail +
// suffix alternative + '%', for every combination in table order, each
// converted back into the session's character set.
//
// Sizes.  A prefix alternative has at most 4 bytes, a variable or suffix
// alternative 2, so a pattern takes at most tail + stem + suffix + 6 bytes
// and its '%' (the prefix's 4 left out when there is none).  When that
// reaches 32 the word is too long for its parts: the patterns become the
// word's first bytes + each variable alternative + '%'.  Those first bytes
// are cut on a character boundary so that the longest such pattern still
// takes at most 32 bytes (kDrwafKanaPattern); so no kana pattern exceeds
// 32 bytes in JA16EUC, at most 48 in UTF-8, within the 64 the LIKE
// expansion binds.  A pattern whose converted form would still not fit
// that bind is left out rather than cut.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/words/drwaf.h"
#include "lexer/words/mlsplit.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drw\\drwafkana";

// A row of alternatives that stand for one another (JA16EUC bytes).
using Row = std::vector<std::string>;

// Prefix table; row 0 holds the single empty alternative.
const std::vector<Row>& prefixes() {
  static const std::vector<Row> rows = {
      {""},
      {"\xA5\xD0", "\xA5\xF4\xA5\xA1"},
      {"\xA5\xD3", "\xA5\xF4\xA5\xA3"},
      {"\xA5\xD6", "\xA5\xF4", "\xA5\xF4\xA5\xA5"},
      {"\xA5\xD9", "\xA5\xF4\xA5\xA7"},
      {"\xA5\xDC", "\xA5\xF4\xA5\xA9"},
      {"\xA5\xC1", "\xA5\xC6", "\xA5\xC4\xA5\xA3", "\xA5\xC6\xA5\xA3"},
      {"\xA5\xC4", "\xA5\xC8\xA5\xA5"},
      {"\xA5\xC2\xA5\xE7", "\xA5\xB8\xA5\xE7"},
      {"\xA5\xC2", "\xA5\xC7", "\xA5\xB8", "\xA5\xC2\xA5\xA3", "\xA5\xC7\xA5\xA3"},
      {"\xA4\xBA", "\xA4\xC5"},
      {"\xA4\xB8", "\xA4\xC2"},
  };
  return rows;
}

// Suffix table (two-byte alternatives); row 0 the empty alternative.
const std::vector<Row>& suffixes() {
  static const std::vector<Row> rows = {
      {""},
      {"\xA5\xF4", "\xA5\xD0", "\xA5\xD3", "\xA5\xD6", "\xA5\xD9", "\xA5\xDC"},
      {"\xA5\xC1", "\xA5\xC6", "\xA5\xC4", "\xA5\xC8"},
      {"\xA5\xC2", "\xA5\xC7", "\xA5\xB8"},
      {"\xA4\xBA", "\xA4\xC5"},
      {"\xA4\xB8", "\xA4\xC2"},
  };
  return rows;
}

// Small kana.
const Row& small_kana() {
  static const Row row = {"\xA4\xA1", "\xA4\xA3", "\xA4\xA5", "\xA4\xA7", "\xA4\xA9", "\xA4\xE3",
                          "\xA4\xE5", "\xA4\xE7", "\xA5\xA1", "\xA5\xA3", "\xA5\xA5", "\xA5\xA7",
                          "\xA5\xA9", "\xA5\xE3", "\xA5\xE5", "\xA5\xE7"};
  return row;
}

// Variable lists: 0 for words that begin with kana, 1 for the others.
const std::vector<Row>& variables() {
  static const std::vector<Row> lists = {
      {"", "\xA1\xBC"},
      {"", "\xA5\xC3", "\xA5\xF5", "\xA5\xF6"},
  };
  return lists;
}

bool is_kana_lead(unsigned char b) { return b == 0xA4 || b == 0xA5; }

// True when the two bytes at `at` are one of the row's non-empty entries.
bool holds(const Row& row, const std::string& e, std::size_t at) {
  for (const std::string& alt : row)
    if (!alt.empty() && e.compare(at, alt.size(), alt) == 0) return true;
  return false;
}

// The word's parts (byte ranges of E; see the file comment).
struct Parts {
  std::size_t prefix_row = 0;
  std::size_t suffix_row = 0;
  std::size_t list = 1;  // variable list
  std::size_t stem_from = 0, stem_to = 0;
  std::size_t tail_from = 0, tail_to = 0;
};

// Cuts E into its parts.  `starts` marks the first byte of each character.
Parts cut(const std::string& e, const std::vector<bool>& starts) {
  const std::size_t len = e.size();
  auto boundary = [&](std::size_t at) { return at >= len || starts[at]; };
  Parts p;
  std::size_t prefix_len = 0, suffix_len = 0;
  if (len > 0 && is_kana_lead(static_cast<unsigned char>(e[0]))) {
    const std::vector<Row>& pre = prefixes();
    for (std::size_t r = 1; r < pre.size(); ++r)
      for (const std::string& alt : pre[r])
        if (len >= alt.size() && alt.size() > prefix_len && e.compare(0, alt.size(), alt) == 0) {
          prefix_len = alt.size();
          p.prefix_row = r;
        }
    if (len >= 2 && len - 2 >= prefix_len && boundary(len - 2) &&
        is_kana_lead(static_cast<unsigned char>(e[len - 2]))) {
      const std::vector<Row>& suf = suffixes();
      for (std::size_t r = 1; r < suf.size(); ++r)
        if (holds(suf[r], e, len - 2)) p.suffix_row = r;
      if (p.suffix_row != 0) suffix_len = 2;
    }
    std::size_t run = 2;  // the small kana after the first character
    while (run + 2 <= len && boundary(run) && boundary(run + 2) && holds(small_kana(), e, run)) run += 2;
    p.stem_from = prefix_len;
    p.stem_to = run > prefix_len ? run : prefix_len;
    p.list = 0;
  } else {
    // The first two bytes, never less than the first character.
    std::size_t end = 0;
    while (end < len && end < 2) {
      std::size_t next = end + 1;
      while (!boundary(next)) ++next;
      if (end > 0 && next > 2) break;
      end = next;
    }
    p.stem_from = 0;
    p.stem_to = len < 2 ? 0 : end;
    p.list = 1;
  }
  const std::size_t tail_end = len - suffix_len;
  std::size_t at = p.stem_to;
  while (at + 2 <= tail_end && boundary(at) && boundary(at + 2) && holds(variables()[p.list], e, at)) at += 2;
  p.tail_from = at < tail_end ? at : tail_end;
  p.tail_to = tail_end > p.tail_from ? tail_end : p.tail_from;

  const std::size_t stem = p.stem_to - p.stem_from, tail = p.tail_to - p.tail_from;
  const std::size_t longest = tail + stem + suffix_len + 6 - (p.prefix_row == 0 ? 4 : 0);
  if (longest >= kDrwafKanaPattern) {
    // Too long for its parts: the first bytes + each variable alternative
    // + '%', within kDrwafKanaPattern, cut where a character starts.
    std::size_t keep = std::min<std::size_t>(len, kDrwafKanaPattern - 1 - 2);
    while (keep > 0 && !boundary(keep)) --keep;
    p.prefix_row = p.suffix_row = 0;
    p.stem_from = 0;
    p.stem_to = keep;
    p.tail_from = p.tail_to = keep;
  }
  return p;
}

}  // namespace

int drwafkpat(KernelHandle* kh, const char* word, char** buf, char*** patterns, int* count) {
  *buf = nullptr;
  *patterns = nullptr;
  *count = 0;
  const lang::Charset* euc = langcsfind("JA16EUC");
  const lang::Charset* session = langcsget(kh->lang);
  const std::size_t wlen = std::strlen(word);

  // E: the word in JA16EUC.
  std::string e(static_cast<std::size_t>(langratio(euc, session)) * wlen + 1, '\0');
  const int elen = wlen == 0 ? 0 : langconvert(e.data(), e.size(), euc, word, wlen, session, kh->nls_area);
  if (elen < 0)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("JA16EUC"), plat::arg_text(word)});
  e.resize(static_cast<std::size_t>(elen));
  std::vector<bool> starts(e.size(), false);
  for (std::size_t at = 0; at < e.size(); at += lang::char_len(euc, e.data() + at, e.size() - at)) starts[at] = true;

  const Parts p = cut(e, starts);
  const std::string stem = e.substr(p.stem_from, p.stem_to - p.stem_from);
  const std::string tail = e.substr(p.tail_from, p.tail_to - p.tail_from);
  const std::size_t growth = static_cast<std::size_t>(langratio(session, euc));

  for (std::size_t size = kDrwafPatternBuffer;; size *= 2) {
    char* out = static_cast<char*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, size, DRUM_HERE));
    if (out == nullptr) return 1;
    std::size_t used = 0;
    int n = 0;
    bool full = false;
    for (const std::string& pre : prefixes()[p.prefix_row]) {
      for (const std::string& var : variables()[p.list]) {
        for (const std::string& suf : suffixes()[p.suffix_row]) {
          const std::string pattern = pre + stem + var + tail + suf + "%";
          if (pattern.size() > kDrwafKanaPattern) continue;  // never reached: cut() keeps them within
          if (size - used < growth * pattern.size() + 1) {
            full = true;
            break;
          }
          const int got =
              langconvert(out + used, size - used - 1, session, pattern.data(), pattern.size(), euc, kh->nls_area);
          if (got < 0) {
            drumfree(kh, kh->heaps, kh->session_heap, &out);
            return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                               {plat::arg_text("JA16EUC"), plat::arg_text(word)});
          }
          if (static_cast<std::size_t>(got) > kDrwafLikeBind) continue;  // would not fit the bind: left out
          out[used + static_cast<std::size_t>(got)] = '\0';
          used += static_cast<std::size_t>(got) + 1;
          ++n;
        }
        if (full) break;
      }
      if (full) break;
    }
    if (full) {
      drumfree(kh, kh->heaps, kh->session_heap, &out);
      continue;
    }
    char** array = mlsplit(kh, kh->session_heap, out, n);
    if (array == nullptr) {
      drumfree(kh, kh->heaps, kh->session_heap, &out);
      return 1;
    }
    *buf = out;
    *patterns = array;
    *count = n;
    return 0;
  }
}
