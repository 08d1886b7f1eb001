// The Korean dictionary generator as the build runs it: lists it refuses
// (writing nothing, never a cut file) and what it writes from a good one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/program.h"
#include "support/temp_dir.h"

namespace {

// UTF-8 of a code point of the Basic Multilingual Plane.
std::string utf8(char32_t c) {
  std::string s;
  s += static_cast<char>(0xE0 | (c >> 12));
  s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  s += static_cast<char>(0x80 | (c & 0x3F));
  return s;
}

// Word number k of three syllables, each one of the 19 initials with the
// vowel a and no final (all of them KS X 1001 syllables).
std::string word(int k) {
  std::string w;
  for (int i = 0; i < 3; ++i, k /= 19) w += utf8(0xAC00 + static_cast<char32_t>(k % 19) * 588);
  return w;
}

const std::string kSets = "set 1 1 1\nset 2 460 460\nset 3 3 3\n";

std::string many_sets() {
  std::string list = kSets;
  for (int k = 0; k < 1100; ++k)
    list += "morph " + word(k) + " " + std::to_string(k % 400 + 1) + " " + std::to_string(k / 400 + 1) + "\n";
  return list;
}

struct Case {
  const char* name;
  std::string list;
  std::string kind;
  int status;
  std::string message;  // part of what standard error says
};

const Case kCases[] = {
    {"more than 1,023 tag sets", many_sets(), "sdic", 1, "more than 1023"},
    {"a tag above 499", kSets + "morph " + word(1) + " 500 500\n", "sdic", 1, "outside 0 to 499"},
    {"a fixed set not given", "set 1 1 1\nset 2 460 460\nmorph " + word(1) + " 10 10\n", "sdic", 1, "tag set 3"},
    {"a morpheme outside the Hangul syllables", kSets + "morph abc 10 10\n", "sdic", 1, "not Hangul syllables"},
    {"an entry it does not know", kSets + "noun " + word(1) + "\n", "sdic", 1, "unknown entry"},
    {"a kind it does not know", kSets, "other", 1, "unknown file kind"},
    {"a good list", kSets + "morph " + word(1) + " 10 10\ngram 1 10\ngram 10 460\n", "sdic", 0, ""},
};

TEST(Drkogen, RefusesWhatItCannotWriteWhole) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    support::TempDir dir;
    dir.write("list", c.list);
    const std::string out = dir.file("out.dat");
    const support::ProgramRun r = support::run_program({DOVRANE_DRKOGEN, "fixture", dir.file("list"), c.kind, out});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(std::filesystem::exists(out), c.status == 0);
  }
}

// The word lists come out sorted by bytes compared as signed values (Hangul
// before ASCII), one a line.
TEST(Drkogen, WordListsAreSortedBySignedBytes) {
  support::TempDir dir;
  dir.write("list", kSets + "exclude zebra\nexclude " + word(2) + "\nexclude apple\nexclude " + word(1) + "\n");
  const support::ProgramRun r =
      support::run_program({DOVRANE_DRKOGEN, "fixture", dir.file("list"), "xdic", dir.file("x.dat")});
  ASSERT_EQ(r.status, 0) << r.err;
  // 까가가 is B1EE..., 나가가 B3AA...: both below 'a' as signed bytes.
  EXPECT_EQ(dir.read("x.dat"), "\xB1\xEE\xB0\xA1\xB0\xA1\n\xB3\xAA\xB0\xA1\xB0\xA1\napple\nzebra\n");
}

}  // namespace
