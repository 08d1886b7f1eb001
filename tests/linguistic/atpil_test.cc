// Word lookup with contractions and suffixes over a builder lexicon: the
// form each rule finds and its result, the order of the rules, the
// all-capitals rule under its two settings, a two-letter word that must
// not be read before its start, and the feature corrections of
// atpilAdjust.
#include "linguistic/atpil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/ling_term.h"
#include "linguistic/tools/atdatb.h"

namespace {

// Words only: the lookups test presence.
AtdatBuilder lexicon(const std::vector<std::string>& words) {
  AtdatBuilder b;
  for (const auto& w : words) b.word(w, {0}, "");
  return b;
}

class WordLookup : public ::testing::Test {
 public:
  struct Got {
    std::string form;
    int result;
    int not_found;
    bool operator==(const Got&) const = default;
  };

 protected:
  void use(const std::vector<std::string>& words) {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon(words).build()), "");
    ASSERT_EQ(rig_.open("", 0), "");
    exact_.emplace();
  }

  Got lookup(const std::string& word, std::uint32_t u2l = 0, std::uint32_t nou2l = 0) {
    atWork().u2l = u2l;
    atWork().nou2l = nou2l;
    atWork().not_found = 7;  // shows whether the flag was touched
    std::snprintf(atWork().word, kAtWord, "%s", word.c_str());
    const int r = atpilLookup(rig_.parser);
    return {atWork().word, r, atWork().not_found};
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  lingtest::TermRig rig_;
  std::optional<lingtest::ExactWord> exact_;  // the parser word in a block of exactly its size
};

std::ostream& operator<<(std::ostream& os, const WordLookup::Got& g) {
  return os << g.form << " " << g.result << " nf=" << g.not_found;
}

TEST_F(WordLookup, FormsAndResults) {
  use({"fly", "stop", "run", "make", "can*t", "enter", "nasa", "box", "bake", "hope", "wish"});
  const struct {
    const char* word;
    Got got;
  } cases[] = {
      {"flies", {"fly", 1, 0}},  // flie, fli, fl absent: ies made y
      {"boxes", {"box", 1, 0}},  // without es
      {"wishes", {"wish", 1, 0}},
      {"stops", {"stop", 1, 0}},    // without s
      {"stopped", {"stop", 2, 0}},  // a doubled consonant's ed
      {"baked", {"bake", 2, 0}},    // without d
      {"wished", {"wish", 2, 0}},   // without ed
      {"running", {"run", 3, 0}},   // a doubled consonant's ing
      {"making", {"make", 3, 0}},   // ing made e
      {"wishing", {"wish", 3, 0}},  // without ing
      {"can't", {"can*t", 0, 0}},   // the contraction marked, as a whole
      {"re-enter", {"enter", 100, 0}},
      {"NASA", {"NASA", 0, 1}},  // no lower case without u2l_atis
      {"zebra", {"zebra", 0, 1}},
      {"s", {"s", 0, 1}},  // one letter: nothing before it is read
      {"d", {"d", 0, 1}},
      {"ing", {"ing", 0, 1}},
      {"", {"", 0, 7}},  // an empty word leaves the flag alone
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.word), c.got) << c.word;
}

TEST_F(WordLookup, AllCapitalsInLowerCase) {
  use({"nasa", "fly", "nasa's"});
  const struct {
    const char* word;
    std::uint32_t u2l, nou2l;
    Got got;
  } cases[] = {
      {"NASA", 1, 0, {"nasa", 99, 0}},    {"NASA", 1, 1, {"NASA", 0, 1}},  // nou2l_atis forbids it
      {"NASA", 0, 0, {"NASA", 0, 1}},     {"FLIES", 1, 0, {"fly", 1, 0}},  // through the rules again: their result
      {"NASA's", 1, 0, {"NASA's", 0, 1}},                                  // the apostrophe is no capital: not lowered
      {"NAS4", 1, 0, {"NAS4", 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.word, c.u2l, c.nou2l), c.got) << c.word << " " << c.u2l << c.nou2l;
}

// "es" is tried as "e" and as the empty word, and nothing before the
// word's first byte is read (the fixture's parser word is a block of
// exactly its size).
TEST_F(WordLookup, TwoLetterWordStaysInsideTheWord) {
  use({"e", "es1"});
  EXPECT_EQ(lookup("es"), (Got{"e", 1, 0}));
  EXPECT_EQ(lookup("ed"), (Got{"ed", 0, 1}));  // no past of a one-letter stem
  EXPECT_EQ(lookup("xs"), (Got{"xs", 0, 1}));
  EXPECT_EQ(lookup("is"), (Got{"is", 0, 1}));
}

// Past and "ing" forms leave a stem of three characters or more: a short
// name is not taken for the past or "ing" form of a symbol or a letter.
TEST_F(WordLookup, PastAndIngLeaveAStemOfThree) {
  use({"se", "Se", "S", "L", "ax", "axe", "ac", "ace", "eb", "ebb", "bob", "ru"});
  const struct {
    const char* word;
    Got got;
  } cases[] = {
      {"sed", {"sed", 0, 1}},     {"Sed", {"Sed", 0, 1}},    // not "se", "Se", "S"
      {"Sing", {"Sing", 0, 1}},   {"Ling", {"Ling", 0, 1}},  // not "S", "L"
      {"axed", {"axe", 2, 0}},    {"axing", {"axe", 3, 0}},  // "ax" is never reached
      {"acing", {"ace", 3, 0}},   {"ebbed", {"ebb", 2, 0}}, {"ebbing", {"ebb", 3, 0}},
      {"bobbing", {"bob", 3, 0}}, {"rued", {"rued", 0, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.word), c.got) << c.word;
}

// The plural rule takes no stem of a capital and a lower-case letter: a
// chemical symbol or an abbreviation is no singular.
TEST_F(WordLookup, NoPluralOfASymbol) {
  use({"Tl", "Re", "Cs", "Cy", "ad", "CD", "B", "Sun", "R", "x"});
  const struct {
    const char* word;
    Got got;
  } cases[] = {
      {"Tls", {"Tls", 0, 1}}, {"Res", {"Res", 0, 1}},   {"Css", {"Css", 0, 1}}, {"Cies", {"Cies", 0, 1}},
      {"ads", {"ad", 1, 0}},  {"CDs", {"CD", 1, 0}},    {"Bs", {"B", 1, 0}},    {"Suns", {"Sun", 1, 0}},
      {"Res", {"Res", 0, 1}}, {"xies", {"xies", 0, 1}},  // one letter before "es" or "ies"
  };
  for (const auto& c : cases) EXPECT_EQ(lookup(c.word), c.got) << c.word;
}

// Each rule runs only while nothing was found: the plural rule's "fl"
// wins over "fly" when the lexicon has both.
TEST_F(WordLookup, FirstFormFoundWins) {
  use({"fl", "fly", "stopp", "stop", "re-enter", "enter"});
  EXPECT_EQ(lookup("flies"), (Got{"fl", 1, 0}));
  EXPECT_EQ(lookup("stopped"), (Got{"stopp", 2, 0}));
  EXPECT_EQ(lookup("re-enters"), (Got{"re-enter", 1, 0}));  // the plural rule comes before the prefix
}

TEST(WordLookupCompare, NCompare) {
  const struct {
    const char *a, *b;
    std::size_t n;
    int want;
  } cases[] = {
      {"ing", "ing", 3, 0}, {"ing", "inx", 2, 0},    {"ing", "inx", 3, -1},
      {"inz", "ing", 3, 1}, {"in\xe9", "ing", 3, 1},  // bytes compare unsigned
      {"a", "a", 5, 0},                               // stops at the NUL of both
      {"", "a", 1, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(atpilNCompare(c.a, c.b, c.n), c.want) << c.a << " " << c.b;
}

class Adjust : public WordLookup {};

TEST_F(Adjust, SlotsByResult) {
  use({"x"});
  const struct {
    int r;
    std::vector<int> before;
    std::map<int, int> after;  // slot -> value after (slots not named keep theirs)
  } cases[] = {
      // Plural of a count noun: 16 set, 15 cleared, 7 cleared, 10 set.
      {1, {2, 32, 15, 7, 105, 116, 117}, {{2, 1}, {16, 1}, {15, 0}, {7, 0}, {10, 1}, {105, 0}, {116, 0}, {117, 0}}},
      // Not count: the plural and the noun go.
      {1, {2, 15}, {{2, 0}, {16, 0}, {10, 1}, {482, 0}}},
      // A mass noun counted: a count noun in the plural.
      {1, {2, 33, 15}, {{2, 1}, {16, 1}, {32, 1}, {33, 0}, {15, 0}}},
      // Invariable or found as written: 482.
      {1, {2, 34}, {{2, 1}, {16, 1}, {482, 1}}},
      {1, {3, 64}, {{3, 1}, {16, 1}, {482, 1}}},
      {1, {4}, {{482, 1}}},
      {1, {5}, {{104, 1}, {115, 1}, {108, 1}}},
      {1, {141}, {{482, 1}}},
      // Past.
      {2,
       {2, 6, 7, 116, 117, 182},
       {{192, 1}, {189, 1}, {104, 1}, {105, 1}, {2, 0}, {6, 0}, {7, 0}, {116, 0}, {117, 0}, {182, 0}, {482, 0}}},
      {2, {141}, {{482, 1}}},
      // ing.
      {3,
       {2, 6, 7, 192, 182, 116, 117},
       {{193, 1},
        {15, 1},
        {104, 1},
        {105, 1},
        {32, 1},
        {33, 1},
        {2, 0},
        {6, 0},
        {7, 0},
        {192, 0},
        {182, 0},
        {116, 0},
        {117, 0}}},
      {3, {141}, {{482, 1}}},
      // Other results change nothing.
      {0, {2, 15}, {{2, 1}, {15, 1}, {16, 0}}},
      {99, {2, 15}, {{2, 1}, {15, 1}, {16, 0}}},
      {100, {2, 15}, {{2, 1}, {15, 1}, {16, 0}}},
  };
  for (const auto& c : cases) {
    std::uint8_t* f = atWork().features;
    std::memset(f, 0, kAtSlots);
    for (int s : c.before) f[s] = 1;
    atpilAdjust(static_cast<std::uint8_t>(c.r));
    for (const auto& [slot, value] : c.after) EXPECT_EQ(f[slot], value) << "result " << c.r << " slot " << slot;
  }
}

}  // namespace
