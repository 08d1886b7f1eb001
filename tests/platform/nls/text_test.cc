// Text routines: copies that never split a character or overrun their
// destination, byte-order comparison, ASCII case-blind equality, the number
// readers and the character search.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "nls_fixture.h"
#include "platform/nls/lang.h"

namespace {

using nlstest::in_set;

struct CopyRow {
  const char* set;     // character set
  std::string src;     // source text
  size_t size;         // destination size
  size_t max_src;      // langbcopy's source bound
  std::string copied;  // what ends up in the destination
};

const CopyRow kCopies[] = {
    {"WE8ISO8859P1", "stop", 16, 250, "stop"},
    {"WE8ISO8859P1", "stopword", 5, 250, "stop"},  // cut by the destination
    {"WE8ISO8859P1", "stopword", 16, 3, "sto"},    // cut by the source bound
    {"WE8ISO8859P1", "", 4, 250, ""},
    {"JA16SJIS", "a\x93\xfa\x96\x7b", 5, 250, "a\x93\xfa"},  // never half a character
    {"JA16SJIS", "a\x93\xfa\x96\x7b", 16, 4, "a\x93\xfa"},
    {"JA16SJIS", "a\x93\xfa\x96\x7b", 3, 250, "a"},
    {"UTF8", "\xe6\x97\xa5\xe6\x9c\xac", 6, 250, "\xe6\x97\xa5"},
    {"JA16EUC", "\x8f\xb0\xa1x", 3, 250, ""},
};

TEST(Copies, WholeCharactersOnlyAndAlwaysTerminated) {
  for (const CopyRow& r : kCopies) {
    SCOPED_TRACE(std::string(r.set) + " [" + r.src + "] size " + std::to_string(r.size));
    const lang::Handle* h = in_set(r.set);
    std::string dest(r.size + 4, '#');
    size_t n = langbcopy(h, dest.data(), r.size, r.src.c_str(), r.max_src);
    EXPECT_EQ(n, r.copied.size() + 1);
    EXPECT_EQ(std::string(dest.c_str()), r.copied);
    EXPECT_EQ(dest.substr(r.size), "####");
    if (r.max_src >= r.src.size()) {
      std::string d2(r.size + 4, '#');
      EXPECT_EQ(langcopy(h, d2.data(), r.size, r.src.c_str()), r.copied.size());
      EXPECT_EQ(std::string(d2.c_str()), r.copied);
      EXPECT_EQ(d2.substr(r.size), "####");
    }
  }
  char none[1] = {'#'};
  EXPECT_EQ(langbcopy(nullptr, none, 0, "abc", 10), 0u);
  EXPECT_EQ(langcopy(nullptr, none, 0, "abc"), 0u);
  EXPECT_EQ(none[0], '#');
}

// The key-buffer use: at most 250 source bytes into 256, and a word longer
// than the bound is recognisable from the returned count.
TEST(Copies, BoundedCopyTellsALongWord) {
  std::string word(300, 'w');
  char key[260];
  EXPECT_EQ(langbcopy(nullptr, key, sizeof key, word.c_str(), 256), 257u);
  std::string fits(255, 'w');
  EXPECT_EQ(langbcopy(nullptr, key, sizeof key, fits.c_str(), 256), 256u);
  EXPECT_EQ(langbcopy(nullptr, key, 256, word.c_str(), 250), 251u);
}

struct CompareRow {
  const char* a;
  const char* b;
  int sign;  // expected sign of langcmp
};

const CompareRow kCompares[] = {
    {"abc", "abc", 0}, {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1},    {"", "", 0},
    {"", "a", -1},     {"a\xe9", "az", 1}, {"Z", "a", -1},    {"\x7f", "\x80", -1},
};

TEST(Compare, UnsignedByteOrder) {
  for (const CompareRow& r : kCompares) {
    SCOPED_TRACE(std::string(r.a) + " / " + r.b);
    EXPECT_EQ(langcmp(nullptr, r.a, r.b), r.sign);
    EXPECT_EQ(langcmp(nullptr, r.b, r.a), -r.sign);
    EXPECT_EQ(langncmp(nullptr, r.a, 100, r.b, 100), r.sign);
  }
  // Lengths: only the given bytes count, and a NUL ends a text early.
  EXPECT_EQ(langncmp(nullptr, "abcX", 3, "abcY", 3), 0);
  EXPECT_EQ(langncmp(nullptr, "abc", 3, "abcd", 4), -1);
  EXPECT_EQ(langncmp(nullptr, "ab", 4, "abcd", 4), -1);
  EXPECT_EQ(langncmp(nullptr, "url:x", "url:", 4), 0);
  EXPECT_EQ(langncmp(nullptr, "ur", "url:", 4), -1);
}

struct EqualRow {
  const char* set;
  std::string a;
  std::string b;
  size_t n;  // bytes for langeqn
  bool eq2;  // expected langeq2
  bool eqn;  // expected langeqn
};

const EqualRow kEquals[] = {
    {"WE8ISO8859P1", "http", "HTTP", 4, true, true},
    {"WE8ISO8859P1", "Title", "tITLE", 5, true, true},
    {"WE8ISO8859P1", "HTMLx", "html", 4, false, true},
    {"WE8ISO8859P1", "src", "href", 4, false, false},
    {"WE8ISO8859P1", "\xe9", "\xc9", 1, false, false},  // ASCII only
    {"WE8ISO8859P1", "ab", "abc", 4, false, false},
    {"WE8ISO8859P1", "", "", 4, true, true},
    // A trail byte that looks like 'a' does not equal one that looks like 'A'.
    {"JA16SJIS", "\x83\x61", "\x83\x41", 2, false, false},
    {"JA16SJIS", "\x83\x61x", "\x83\x61X", 3, true, true},
    // n counts characters: the two-byte character and one letter.
    {"JA16SJIS", "\x83\x61xA", "\x83\x61XB", 2, false, true},
};

TEST(Compare, AsciiCaseBlindEquality) {
  for (const EqualRow& r : kEquals) {
    SCOPED_TRACE(r.a + " / " + r.b);
    const lang::Handle* h = in_set(r.set);
    EXPECT_EQ(langeq2(h, r.a.c_str(), r.b.c_str()), r.eq2);
    EXPECT_EQ(langeqn(h, r.a.c_str(), r.b.c_str(), r.n), r.eqn);
  }
}

struct IntRow {
  const char* text;
  size_t n;
  int32_t value;
  int status;
};

const IntRow kInts[] = {
    {"42", 10, 42, 0},
    {" 7 ", 10, 7, 0},
    {"-15", 10, -15, 0},
    {"+3", 10, 3, 0},
    {"2147483647", 10, INT32_MAX, 0},
    {"2147483648", 10, 0, lang::kOverflow},
    {"99999999999", 11, 0, lang::kOverflow},
    {"12345678901", 10, 1234567890, 0},  // only the first 10 characters count
    {"", 10, 0, lang::kNoDigits},
    {"abc", 10, 0, lang::kNoDigits},
    {"12a", 10, 0, lang::kNoDigits},
    {"-", 10, 0, lang::kNoDigits},
};

TEST(Numbers, ToIntWithStatus) {
  for (const IntRow& r : kInts) {
    SCOPED_TRACE(r.text);
    lang::Area area{};
    area.status = -1;
    EXPECT_EQ(langtoint(nullptr, r.text, r.n, &area), r.value);
    EXPECT_EQ(area.status, r.status);
  }
}

TEST(Numbers, LeadingDigits) {
  EXPECT_EQ(langatoin(nullptr, "8080/x", 6), 8080);
  EXPECT_EQ(langatoin(nullptr, "12345678", 6), 123456);
  EXPECT_EQ(langatoin(nullptr, "x1", 6), 0);
  EXPECT_EQ(langatoin(nullptr, "", 6), 0);
  EXPECT_EQ(langatoin(nullptr, "99999999999999", 14), INT32_MAX);
}

TEST(Search, FirstCharacterOfAPattern) {
  EXPECT_EQ(langspan(nullptr, "12,prog", 7, ","), 2);
  EXPECT_EQ(langspan(nullptr, "12prog", 6, ","), -1);
  EXPECT_EQ(langspan(nullptr, "12prog,", 4, ","), -1);  // beyond the length
  EXPECT_EQ(langspan(nullptr, "ab\0,", 4, ","), -1);    // a NUL ends the text
  EXPECT_EQ(langspan(nullptr, "a;b,c", 5, ",;"), 1);
}

}  // namespace
