// Tests of the Korean morphology: romanisation, the word trees, the trie,
// the loading of damaged files, and segmentation with its analysis and
// fallbacks over the fixture dictionary (fixtures/ko.list, made by
// drkogen).
#include "lexer/drlkm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/drue.h"
#include "ko_support.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using kotest::data;
using kotest::euc;

// ---- Romanisation ----

struct RomanCase {
  const char* name;
  std::string text;  // EUC-KR
  int result;
  std::string letters;
  std::vector<int> offsets;  // with the two closing entries
};

const RomanCase kRoman[] = {
    {"two syllables with finals", "\xC7\xD1\xB1\xB9", 1, "haNguG", {0, 0, 0, 2, 2, 2, 4, 5}},
    {"a syllable without a final", euc("가"), 1, "ga", {0, 0, 2, 3}},
    {"initial code 21 begins with the vowel letters", euc("의"), 1, "yi", {0, 0, 2, 3}},
    {"a compound medial and a compound final", euc("괜찮"), 1, "gw8NcaNH", {0, 0, 0, 0, 2, 2, 2, 2, 4, 5}},
    {"single bytes pass unchanged", "a" + euc("한"), 1, "ahaN", {0, 1, 1, 1, 3, 4}},
    {"a lone compatibility consonant is one upper-case letter", euc("ㄱ"), 1, "G", {0, 2, 3}},
    {"a lone compatibility vowel gives its medial letters", euc("ㅑ"), 1, "ya", {0, 0, 2, 3}},
    {"a compound compatibility consonant fails", euc("ㄳ"), 0, "", {}},
    {"a two-byte character that is no Hangul fails", "\xA1\xA1", 0, "", {}},
    {"a code of the Hangul range outside the syllables fails", "\xC9\xA1", 0, "", {}},
};

TEST(DrlkmRomanize, Cases) {
  for (const RomanCase& c : kRoman) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.text.empty());
    std::vector<char> letters(3 * c.text.size() + 2, 'x');
    std::vector<std::int32_t> offsets(3 * c.text.size() + 4, -1);
    EXPECT_EQ(drlkmromanize(c.text.c_str(), letters.data(), offsets.data()), c.result);
    EXPECT_EQ(std::string(letters.data()), c.letters);
    if (c.result == 1) {
      std::vector<int> got(offsets.begin(), offsets.begin() + static_cast<long>(c.letters.size()) + 2);
      EXPECT_EQ(got, c.offsets);
    }
    // The same with the letters counted (0 when it fails).
    int count = -1;
    EXPECT_EQ(drlkmromanizecount(c.text.c_str(), letters.data(), offsets.data(), &count), c.result);
    EXPECT_EQ(count, static_cast<int>(c.letters.size()));
  }
}

// ---- Loading ----

class DrlkmTest : public support::KernelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::KernelTest::SetUp());
    m_ = drlkmcreate(kh_);
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override {
    drlkmfree(kh_, m_);
    support::KernelTest::TearDown();
  }

  // Loads with the fixture's files, any of them replaced by a path given.
  int load(std::string u = "", std::string s = "", std::string x = "", std::string g = "") {
    if (u.empty()) u = data("drkoudic.dat");
    if (s.empty()) s = data("drkosdic.dat");
    if (x.empty()) x = data("drkoxdic.dat");
    if (g.empty()) g = data("drkogram.dat");
    return drlkmload(kh_, m_, u.c_str(), s.c_str(), x.c_str(), g.c_str());
  }

  std::string errors() { return support::error_stack_text(kh_); }

  DrlkmMorph* m_ = nullptr;
};

TEST_F(DrlkmTest, FixtureLoads) { ASSERT_EQ(load(), 0) << errors(); }

// A minimal drkosdic.dat: E records, N, the set text, '*', the records
// {letter, offset} (offsets relative to the first node) and the nodes.
std::string sdic(int records, int n, const std::string& sets, const std::string& tail) {
  std::string s;
  s.push_back(static_cast<char>(records));
  s.push_back(static_cast<char>(n >> 8));
  s.push_back(static_cast<char>(n & 0xFF));
  s.append(2, '\0');
  return s + sets + tail;
}

// One index record for letter `l` at file offset `o`.
std::string record(char l, int o) {
  return std::string{l, static_cast<char>(o >> 16), static_cast<char>(o >> 8 & 0xFF), static_cast<char>(o & 0xFF)};
}

// A trie node with fragment `f`, tag set `id`, children flag and sibling.
std::string node(const std::string& f, int id, bool children, int sibling) {
  std::string s;
  s.push_back(static_cast<char>(4 + f.size()));
  s += f;
  s.push_back(static_cast<char>(id >> 2));
  s.push_back(static_cast<char>((id & 3) << 6 | (children ? 0x20 : 0) | (sibling >> 16 & 0x1F)));
  s.push_back(static_cast<char>(sibling >> 8 & 0xFF));
  s.push_back(static_cast<char>(sibling & 0xFF));
  return s;
}

// A small valid tag dictionary: sets 1 to 3, keys "ab" (set 2) and "abc"
// (set 3) under letter 'a'.
std::string small_sdic() {
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  return sdic(1, 4, sets, record('a', first) + node("ab", 2, true, 0) + node("c", 3, false, 0));
}

// A trie of the key "\x01" (set 2) whose child list holds `count`
// siblings, the bytes 1, 2, ... (set 3).
std::string wide_sdic(int count) {
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  std::string nodes = node("\x01", 2, true, 0);
  for (int k = 0; k < count; ++k) {
    const int at = first + static_cast<int>(nodes.size());
    nodes += node(std::string(1, static_cast<char>(k + 1)), 3, false, k + 1 < count ? at + 6 : 0);
  }
  return sdic(1, 4, sets, record('\x01', first) + nodes);
}

// A trie whose child list links on into the top list: "a" (with a child)
// and "x" at the top, and the child "b" whose next sibling is "x".
std::string meeting_sdic() {
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  const int x = first + 12;
  return sdic(1, 4, sets, record('a', first) + node("a", 2, true, x) + node("b", 3, false, x) + node("x", 3, false, 0));
}

// A trie whose first node's next sibling is also its first child: "a"
// (with a child) and then "x", both at the top.
std::string child_met_before_sdic() {
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  return sdic(1, 4, sets, record('a', first) + node("a", 2, true, first + 6) + node("x", 3, false, 0));
}

TEST_F(DrlkmTest, SmallTagDictionaryLoadsAndItsTrieIsWalked) {
  support::TempDir dir;
  dir.write("s.dat", small_sdic());
  ASSERT_EQ(load("", dir.file("s.dat")), 0) << errors();
  std::int32_t values[8];
  EXPECT_EQ(drlkmtrie(m_, "abcd", values), 2);
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1], 2);
  EXPECT_EQ(values[2], 3);
  EXPECT_EQ(values[3], 0);
  EXPECT_EQ(drlkmtrie(m_, "b", values), 0);
}

TEST_F(DrlkmTest, AListOf255SiblingsLoadsAndItsLastIsFound) {
  support::TempDir dir;
  dir.write("s.dat", wide_sdic(255));
  ASSERT_EQ(load("", dir.file("s.dat")), 0) << errors();
  std::int32_t values[2];
  EXPECT_EQ(drlkmtrie(m_, "\x01\xFF", values), 2);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], 3);
}

// Every child of a wide first list is found from the first letter and
// no other byte is: lists whose letters the walk looks up by a table (up
// to 63 letters, the first letter among them) and lists with more
// letters than the table holds.
TEST_F(DrlkmTest, EveryChildOfAWideFirstListIsFound) {
  for (const int count : {1, 9, 63, 64, 255}) {
    SCOPED_TRACE(count);
    support::TempDir dir;
    dir.write("s.dat", wide_sdic(count));
    ASSERT_EQ(load("", dir.file("s.dat")), 0) << errors();
    std::int32_t values[3];
    for (int b = 1; b < 256; ++b) {
      const char key[] = {'\x01', static_cast<char>(b), '\x01', '\0'};
      const bool child = b <= count;
      ASSERT_EQ(drlkmtrie(m_, key, values), child ? 2 : 1) << b;
      EXPECT_EQ(values[0], 2);
      EXPECT_EQ(values[1], child ? 3 : 0) << b;
      EXPECT_EQ(values[2], 0);
    }
    drlkmfree(kh_, m_);
    m_ = drlkmcreate(kh_);
  }
}

struct DamageCase {
  const char* name;
  std::string sdic;  // empty: the fixture's
  std::string gram;  // empty: the fixture's
};

std::string with_sets(const std::string& sets) { return sdic(0, 2, sets, "*"); }

const DamageCase kDamage[] = {
    {"no '*' after the tag sets", sdic(0, 2, "1 1 1\n", ""), ""},
    {"more than 40 index records", sdic(41, 2, "1 1 1\n*", std::string(41 * 4, 'a')), ""},
    {"N above 1024", sdic(0, 1025, "1 1 1\n*", ""), ""},
    {"a tag above 499", with_sets("1 1 500\n"), ""},
    {"a number of more than ten digits", with_sets("1 1 00000000001\n"), ""},
    {"a pair count of 0", with_sets("0\n"), ""},
    {"a pair count beyond the data", with_sets("99999 1 1\n"), ""},
    {"a byte that is no digit in a set", with_sets("1 1 x\n"), ""},
    {"the tag sets cut short", with_sets("2 1 1\n"), ""},
    {"an index offset past the data", sdic(1, 2, "1 1 1\n*", record('a', 5000)), ""},
    {"index records past the data", sdic(2, 2, "1 1 1\n*", record('a', 9)), ""},
    {"a list of more than 255 siblings", wide_sdic(256), ""},
    {"a sibling link into a list met before", meeting_sdic(), ""},
    {"a child link to a node met before", child_met_before_sdic(), ""},
    {"a file shorter than its header", std::string("\x00\x00", 2), ""},
    {"a connection tag above 499", "", "1 500 0\n"},
    {"a connection that is no number", "", "1 2x 0\n"},
    {"a connection of more than ten digits", "", "1 12345678901 0\n"},
};

TEST_F(DrlkmTest, DamagedFilesFailWith11101AndThePath) {
  for (const DamageCase& c : kDamage) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    std::string s, g;
    if (!c.sdic.empty()) {
      dir.write("s.dat", c.sdic);
      s = dir.file("s.dat");
    }
    if (!c.gram.empty()) {
      dir.write("g.dat", c.gram);
      g = dir.file("g.dat");
    }
    drlkmfree(kh_, m_);
    m_ = drlkmcreate(kh_);
    ASSERT_NE(m_, nullptr);
    EXPECT_EQ(load("", s, "", g), 1);
    const std::string text = errors();
    EXPECT_EQ(support::error_numbers(kh_), std::vector<int>{11101}) << text;
    EXPECT_NE(text.find(s.empty() ? g : s), std::string::npos) << text;
    drueclear(kh_);
  }
}

TEST_F(DrlkmTest, AMissingFileFailsWithItsPath) {
  for (int which = 0; which < 4; ++which) {
    SCOPED_TRACE(which);
    const std::string missing = "/nonexistent/ko/file" + std::to_string(which) + ".dat";
    drlkmfree(kh_, m_);
    m_ = drlkmcreate(kh_);
    std::string p[4];
    p[which] = missing;
    EXPECT_EQ(load(p[0], p[1], p[2], p[3]), 1);
    EXPECT_EQ(support::error_numbers(kh_), std::vector<int>{11101});
    EXPECT_NE(errors().find(missing), std::string::npos) << errors();
    drueclear(kh_);
  }
}

// A trie walk over nodes whose links lead outside the data or backwards
// ends instead of reading outside or looping.
TEST_F(DrlkmTest, TrieLinksOutsideTheDataEndTheWalk) {
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  const std::string cases[] = {
      node("ab", 2, true, 0),          // a child promised, none there
      node("x", 2, false, first),      // a sibling pointing at itself
      node("x", 2, false, 1),          // a sibling pointing backwards
      node("x", 2, false, 0x1FFFFF),   // a sibling far past the data
      std::string("\x02\x61", 2),      // a node shorter than its 4 bytes
      std::string("\xFF\x61\x62", 3),  // a node longer than the data
  };
  for (const std::string& nodes : cases) {
    support::TempDir dir;
    dir.write("s.dat", sdic(1, 4, sets, record('a', first) + nodes));
    drlkmfree(kh_, m_);
    m_ = drlkmcreate(kh_);
    ASSERT_EQ(load("", dir.file("s.dat")), 0) << errors();
    std::int32_t values[8];
    drlkmtrie(m_, "abcdefg", values);
    drlkmtrie(m_, "xyz", values);
  }
}

// ---- Word trees ----

struct TreeCase {
  const char* name;
  std::string lines;
  std::vector<std::pair<std::string, int>> probes;  // text, longest word prefix
};

std::string many_words() {
  std::string s;
  for (char c = 'z'; c >= 'a'; --c) s += std::string(1, c) + "word\n";
  return s;
}

const TreeCase kTrees[] = {
    {"unsorted lines still find every word",
     "mango\napple\nzebra\nbanana\napricot\n",
     {{"mango", 5}, {"apple", 5}, {"zebra", 5}, {"banana", 6}, {"apricot", 7}, {"apples", 5}, {"cherry", 0}}},
    {"a prefix added after a longer word is found",
     "abcdef\nabc\n",
     {{"abcdef", 6}, {"abcxyz", 3}, {"ab", 0}, {"abcde", 3}}},
    {"a longer word added after its prefix is found", "abc\nabcdef\n", {{"abcdefg", 6}, {"abcd", 3}}},
    {"a split keeps both branches in order", "abx\naby\nabz\nab\n", {{"abx", 3}, {"aby", 3}, {"abz", 3}, {"ab!", 2}}},
    {"more than 20 words at the top use the index",
     many_words(),
     {{"aword", 5}, {"mword", 5}, {"zword", 5}, {"qwords", 5}, {"0word", 0}, {"~word", 0}}},
    {"Hangul words (bytes compared as signed)",
     euc("학교\n학\n한국\n") + "abc\n",
     {{euc("학교에"), 4}, {euc("학생"), 2}, {euc("한국"), 4}, {"abc", 3}, {euc("가"), 0}}},
    {"empty lines are skipped and a last line without a newline is read", "\n\nabc\n\nxyz", {{"xyz", 3}, {"abc", 3}}},
    {"an empty file finds nothing", "", {{"abc", 0}}},
};

TEST_F(DrlkmTest, WordTreesFindTheLongestWordPrefix) {
  for (const TreeCase& c : kTrees) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    dir.write("w.dat", c.lines);
    drlkmfree(kh_, m_);
    m_ = drlkmcreate(kh_);
    ASSERT_EQ(load(dir.file("w.dat"), "", dir.file("w.dat")), 0) << errors();
    for (const auto& [text, want] : c.probes) {
      EXPECT_EQ(drlkmxfind(m_, text.c_str()), want) << text;
      EXPECT_EQ(drlkmufind(m_, text.c_str()), want) << text;
      // drlkmxis answers whether drlkmxfind gives a length, for every
      // length the text holds (and none).
      for (int len = -1; len <= static_cast<int>(text.size()); ++len)
        EXPECT_EQ(drlkmxis(m_, text.c_str(), len), want == len) << text << " " << len;
    }
  }
}

TEST_F(DrlkmTest, AWordLineOver1024BytesIsDamage) {
  support::TempDir dir;
  dir.write("w.dat", "abc\n" + std::string(1025, 'q') + "\n");
  EXPECT_EQ(load("", "", dir.file("w.dat")), 1);
  EXPECT_EQ(support::error_numbers(kh_), std::vector<int>{11101});
}

// ---- Trie of the fixture ----

TEST_F(DrlkmTest, ATrieKeyThatPrefixesAnotherYieldsBothSets) {
  ASSERT_EQ(load(), 0) << errors();
  // 은 is "_N" and 는 "n_N": reversed, "N_" prefixes "N_n".
  std::int32_t values[4];
  EXPECT_EQ(drlkmtrie(m_, "N_n", values), 2);
  EXPECT_EQ(values[0], 0);
  EXPECT_NE(values[1], 0);
  EXPECT_NE(values[2], 0);
  EXPECT_NE(values[1], values[2]);
  std::int32_t shorter[2];
  EXPECT_EQ(drlkmtrie(m_, "N_", shorter), 1);
  EXPECT_EQ(shorter[1], values[1]);
}

// ---- Segmentation ----

struct Seg {
  int start, end, kind;
  bool operator==(const Seg& o) const { return start == o.start && end == o.end && kind == o.kind; }
};
std::ostream& operator<<(std::ostream& os, const Seg& s) {
  return os << "{" << s.start << ", " << s.end << ", " << s.kind << "}";
}

struct SegCase {
  const char* name;
  std::string text;
  int boundary;  // the flag before the call
  int consumed;
  std::vector<Seg> segs;
  int boundary_after;
};

const SegCase kSegs[] = {
    {"one syllable gives no segment", euc("학"), 1, 2, {}, 1},
    {"one syllable before a blank", euc("학 교"), 0, 3, {}, 1},
    {"a hyphen inside a Latin word", "e-mail x", 1, 7, {{0, 5, 2}}, 1},
    {"a full stop between letters and digits", "v1.2", 1, 4, {{0, 3, 2}}, 1},
    {"two separators end the Latin run", "abc--def", 1, 8, {{0, 2, 2}, {5, 7, 2}}, 1},
    {"a two-letter Latin word is no segment", "ab", 1, 2, {}, 1},
    {"full-width digits and capitals are Latin", "\xA3\xC1\xA3\xB1\xA3\xC2", 1, 6, {{0, 5, 2}}, 1},
    {"blanks only: one byte a call", "   ", 0, 1, {}, 1},
    {"a full-width space", "\xA1\xA1" + euc("한국"), 0, 2, {}, 1},
    {"another two-byte character ends the stretch", "\xA1\xA2" + euc("한국"), 1, 2, {}, 0},
    {"a 0 byte consumes nothing", "", 0, 0, {}, 1},
    {"noun + particle gives the noun", euc("학교에서"), 1, 8, {{0, 3, 2}}, 0},
    {"two nouns and a particle", euc("한국사람은"), 1, 10, {{0, 3, 2}, {4, 7, 2}}, 0},
    {"a noun with a suffix tagged 408 is one segment", euc("과학적"), 1, 6, {{0, 5, 2}}, 0},
    {"a noun tagged 13 before 하", euc("공부하다"), 1, 8, {{0, 3, 2}}, 0},
    {"a morpheme tagged 7 is kind 6", euc("우리는"), 1, 6, {{0, 3, 6}}, 0},
    {"a morpheme tagged 4 is kind 7", euc("때문에"), 1, 6, {{0, 3, 7}}, 0},
    {"a run found whole in the exclusion tree gives no segment for its stem", euc("거기에"), 1, 6, {}, 0},
    {"an attaching tag after a Hanja run extends its segment", euc("韓國인은"), 1, 8, {{0, 5, 2}}, 0},
    {"a Hanja run alone", euc("韓國"), 1, 4, {{0, 3, 2}}, 1},
    {"Latin then a Hangul run", "abc" + euc("한국"), 1, 7, {{0, 2, 2}, {3, 6, 2}}, 0},
    {"a user word is taken whole", euc("유니코드를"), 1, 8, {{0, 7, 1}}, 0},
    {"fallback: a {402} suffix chain cuts the stem", euc("고양이들을"), 1, 10, {{0, 5, 4}}, 0},
    {"fallback: table A (an ending after a vowel)", euc("달리다"), 1, 6, {{0, 3, 4}}, 0},
    {"fallback: table B gives the run and the stem", euc("나무를"), 1, 6, {{0, 5, 3}, {0, 3, 4}}, 0},
    {"fallback: a {190, 191} chain cuts the stem", euc("달리었어요"), 1, 10, {{0, 3, 4}}, 0},
    {"fallback: the whole run as kind 3", euc("바나나"), 1, 6, {{0, 5, 3}}, 0},
    {"a code outside the 2,350 syllables makes the run one kind-3 segment",
     euc("한") + "\xC9\xA1",
     1,
     4,
     {{0, 3, 3}},
     0},
};

TEST_F(DrlkmTest, Segmentation) {
  ASSERT_EQ(load(), 0) << errors();
  for (const SegCase& c : kSegs) {
    SCOPED_TRACE(c.name);
    m_->boundary = static_cast<std::uint8_t>(c.boundary);
    DrlkmSeg list[kDrlkmSegMax];
    const int k = drlkmsegment(kh_, m_, c.text.c_str(), list);
    EXPECT_EQ(k, c.consumed);
    std::vector<Seg> got;
    for (int i = 0; i < kDrlkmSegMax && list[i].end != 0; ++i)
      got.push_back({list[i].start, list[i].end, list[i].kind});
    EXPECT_EQ(got, c.segs);
    EXPECT_EQ(m_->boundary, c.boundary_after);
  }
}

// The morphology keeps the segments of the Hangul runs it has analysed; a
// run met again, after a blank or inside a word, gives what a morphology
// that never met it gives, and so does every run after drlkmforget.  "인은"
// finds a path only from the stretch-start set (inside a word), so it
// tells the two flags apart.
TEST_F(DrlkmTest, ARunMetAgainGivesWhatItsFirstMeetingGave) {
  ASSERT_EQ(load(), 0) << errors();
  struct Result {
    int consumed;
    std::vector<Seg> segs;
    int boundary;
    bool operator==(const Result& o) const {
      return consumed == o.consumed && segs == o.segs && boundary == o.boundary;
    }
  };
  const auto segment = [&](const std::string& text, int boundary) {
    m_->boundary = static_cast<std::uint8_t>(boundary);
    DrlkmSeg list[kDrlkmSegMax];
    Result r{drlkmsegment(kh_, m_, text.c_str(), list), {}, 0};
    for (int i = 0; i < kDrlkmSegMax && list[i].end != 0; ++i)
      r.segs.push_back({list[i].start, list[i].end, list[i].kind});
    r.boundary = m_->boundary;
    return r;
  };
  std::vector<std::string> texts{euc("인은"), euc("인은 인은")};
  for (const SegCase& c : kSegs) texts.push_back(c.text);
  for (const std::string& t : texts) {
    SCOPED_TRACE(t);
    Result fresh[2];
    for (int b = 0; b < 2; ++b) {
      drlkmforget(m_);
      fresh[b] = segment(t, b);
    }
    for (int b = 0; b < 2; ++b) {
      drlkmforget(m_);
      EXPECT_EQ(segment(t, b), fresh[b]);
      EXPECT_EQ(segment(t, b), fresh[b]);
      EXPECT_EQ(segment(t, 1 - b), fresh[1 - b]);
      EXPECT_EQ(segment(t, b), fresh[b]);
    }
  }
  // "인은" after a blank and inside a word are two analyses.
  const std::string run = euc("인은");
  drlkmforget(m_);
  EXPECT_FALSE(segment(run, 0) == segment(run, 1));
}

// A morphology without user words takes a Hangul run or a word of ASCII
// letters and digits at the start of a stretch by shorter paths; each
// stretch gives it what the full classification gives the fixture's
// morphology (which has a user word): the bytes consumed, the segments
// and the boundary flag, after a blank and inside a word.
TEST_F(DrlkmTest, WithoutUserWordsAStretchIsSegmentedAsByTheFullClassification) {
  ASSERT_EQ(load(), 0) << errors();
  support::TempDir dir;
  dir.write("u.dat", "");
  DrlkmMorph* plain = drlkmcreate(kh_);
  ASSERT_NE(plain, nullptr);
  ASSERT_EQ(drlkmload(kh_, plain, dir.file("u.dat").c_str(), data("drkosdic.dat").c_str(), data("drkoxdic.dat").c_str(),
                      data("drkogram.dat").c_str()),
            0)
      << errors();
  const auto segment = [&](DrlkmMorph* m, const std::string& text, int boundary) {
    m->boundary = static_cast<std::uint8_t>(boundary);
    DrlkmSeg list[kDrlkmSegMax];
    std::vector<int> r{drlkmsegment(kh_, m, text.c_str(), list)};
    for (int i = 0; i < kDrlkmSegMax && list[i].end != 0; ++i)
      r.insert(r.end(), {list[i].start, list[i].end, list[i].kind});
    r.push_back(m->boundary);
    return r;
  };
  std::vector<std::string> texts{"abc def",
                                 "abc\tdef",
                                 "abc\ndef",
                                 "abc\rdef",
                                 "abc",
                                 "a",
                                 "a b",
                                 "ab ",
                                 "A1b2C3 x",
                                 "e-mail x",
                                 "abc- x",
                                 "abc-",
                                 "abc--def ",
                                 "a.b.c d",
                                 "12,345 ",
                                 "3.14\n",
                                 "x86_64 ",
                                 "abc(def) ",
                                 "abc" + euc("한국"),
                                 "abc\xA3\xC1 ",
                                 "abc-\xA3\xC1 ",
                                 "abc\xA1\xA1",
                                 "abc\xB0",
                                 std::string(70, 'z') + " ",
                                 std::string(1022, 'a') + " ",
                                 std::string(1023, 'a') + " ",
                                 std::string(1024, 'a') + " ",
                                 std::string(1022, 'a') + "-b ",
                                 std::string(1021, 'a') + "-b ",
                                 euc("학교에서 학교"),
                                 euc("한국사람은") + "abc",
                                 euc("학") + "\xB0"};
  for (const SegCase& c : kSegs) texts.push_back(c.text);
  for (const std::string& t : texts) {
    if (t == euc("유니코드를")) continue;  // the fixture's user word
    SCOPED_TRACE(t.substr(0, 40));
    for (int b = 0; b < 2; ++b) EXPECT_EQ(segment(plain, t, b), segment(m_, t, b)) << "flag " << b;
  }
  drlkmfree(kh_, plain);
}

// A run that continues a word (no blank before it) is searched again from
// the stretch-start set 3 when set 1 finds no path.
TEST_F(DrlkmTest, ARetryFromSet3WhenTheRunContinuesAWord) {
  ASSERT_EQ(load(), 0) << errors();
  const std::string run = euc("인은");
  DrlkmSeg list[kDrlkmSegMax] = {};
  list[0] = DrlkmSeg{0, 3, kDrlkmKindWord};  // a Hanja segment before the run
  m_->boundary = 0;
  EXPECT_EQ(drlkmanalyze(kh_, m_, run.c_str(), list, 1, 4, 1), 0);
  EXPECT_EQ(list[0].end, 5);
  EXPECT_EQ(m_->boundary, 1);
  // Without a retry nothing is found.
  list[0] = DrlkmSeg{0, 3, kDrlkmKindWord};
  m_->boundary = 0;
  EXPECT_EQ(drlkmanalyze(kh_, m_, run.c_str(), list, 1, 4, 0), 0);
  EXPECT_EQ(list[0].end, 3);
}

// Runs longer than the work areas hold stay inside them.
TEST_F(DrlkmTest, LongRunsStayInsideTheWorkAreas) {
  ASSERT_EQ(load(), 0) << errors();
  struct Case {
    const char* name;
    std::string text;
  };
  std::string nouns, syllables, latin;
  for (int i = 0; i < 60; ++i) nouns += euc("학교");
  for (int i = 0; i < 700; ++i) syllables += euc("괜");
  latin = std::string(3000, 'a');
  const Case cases[] = {
      {"a path of 60 morphemes", nouns}, {"a run of 700 syllables", syllables}, {"a Latin run of 3000 bytes", latin}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrlkmSeg list[kDrlkmSegMax];
    const int k = drlkmsegment(kh_, m_, c.text.c_str(), list);
    EXPECT_GT(k, 0);
    EXPECT_LE(k, kDrlkmClasses);
    for (int i = 0; i < kDrlkmSegMax && list[i].end != 0; ++i) EXPECT_LE(list[i].end - list[i].start, 61);
  }
}

// A morpheme whose set has 30 pairs (a level keeps 20), repeated into
// paths of up to 50 levels with the start (found) and of more (not found:
// the run is longer than a segment, so nothing comes of it).
TEST_F(DrlkmTest, DeepPathsAndWidePairSetsStayInsideTheStack) {
  std::string wide = "30";
  std::string gram = "1";
  for (int t = 5; t < 35; ++t) {
    wide += " " + std::to_string(t) + " " + std::to_string(t);
    gram += " " + std::to_string(t);
  }
  gram += " 0\n";
  for (int t = 5; t < 35; ++t) {
    gram += std::to_string(t);
    for (int u = 5; u < 35; ++u) gram += " " + std::to_string(u);
    gram += " 460 0\n";
  }
  const std::string sets = "1 1 1\n1 460 460\n1 3 3\n" + wide + "\n*";
  const int first = 5 + static_cast<int>(sets.size()) + 4;
  // 아이 romanises as "ai", its key is "ia".
  support::TempDir dir;
  dir.write("s.dat", sdic(1, 5, sets, record('i', first) + node("ia", 4, false, 0)));
  dir.write("g.dat", gram);
  ASSERT_EQ(load("", dir.file("s.dat"), "", dir.file("g.dat")), 0) << errors();
  struct Case {
    int words;     // times 아이
    int segments;  // found
  };
  for (const Case& c : {Case{24, 24}, Case{49, 49}, Case{50, 0}, Case{60, 0}}) {
    SCOPED_TRACE(c.words);
    std::string run;
    for (int i = 0; i < c.words; ++i) run += euc("아이");
    m_->boundary = 1;
    DrlkmSeg list[kDrlkmSegMax];
    EXPECT_EQ(drlkmsegment(kh_, m_, run.c_str(), list), static_cast<int>(run.size()));
    int n = 0;
    while (n < kDrlkmSegMax && list[n].end != 0) {
      EXPECT_EQ(list[n].start, 4 * n);
      EXPECT_EQ(list[n].end, 4 * n + 3);
      ++n;
    }
    EXPECT_EQ(n, c.segments);
  }
}

TEST(DrlkmAddSeg, OnlyThreeTo62Bytes) {
  DrlkmSeg list[kDrlkmSegMax] = {};
  EXPECT_EQ(drlkmaddseg(list, 0, 0, 1, 2), 0);
  EXPECT_EQ(drlkmaddseg(list, 0, 0, 62, 2), 0);
  EXPECT_EQ(drlkmaddseg(list, 0, 5, 7, 2), 1);
  EXPECT_EQ(drlkmaddseg(list, 1, 0, 61, 3), 2);
  EXPECT_EQ(list[1].kind, 3);
  EXPECT_EQ(list[2].end, 0);
}

}  // namespace
