// Tests of the stop list: numbering in preference order, words that convert
// to nothing, lookup in the lexer's case form (with the lexer that emits the
// words), the sizes that decide the posting coding, the 4095-word limit,
// long values and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/drebc.h"
#include "lexer/drwsa.h"
#include "lexer/lexer_fixture.h"

namespace {

using namespace lexertest;

class StopListTest : public LexerTest {
 protected:
  void TearDown() override {
    for (DrwsaStopList* sl : lists_) sl->ops.destroy(sl);
    LexerTest::TearDown();
  }

  // The stop list of preference `pref` for a basic lexer of preference
  // `lexer_pref`; null when creation fails.
  DrwsaStopList* stoplist(std::int32_t pref, std::int32_t lexer_pref = 1) {
    DrlLexer* lx = make(lexer_pref);
    if (!lx) return nullptr;
    DrwsaStopList* sl = drwsacreate(kh_, kh_->session_heap, pref, lx);
    if (sl) lists_.push_back(sl);
    return sl;
  }

  static std::int32_t number_of(DrwsaStopList* sl, const char* word) {
    std::int32_t n = -1;
    EXPECT_EQ(sl->ops.lookup(sl, word, &n), 0);
    return n;
  }

  static std::vector<std::string> words_of(DrwsaStopList* sl) {
    std::vector<char*> dest(static_cast<std::size_t>(sl->ops.count(sl)));
    EXPECT_EQ(sl->ops.words(sl, dest.data()), 0);
    return {dest.begin(), dest.end()};
  }

  std::vector<DrwsaStopList*> lists_;
};

TEST_F(StopListTest, WordsAreNumberedInPreferenceOrder) {
  prefs_.empty(1);
  prefs_.text(10, kDrwsaAttrWord, "the");
  prefs_.text(10, kDrwsaAttrWord, "");  // converts to nothing: no number
  prefs_.text(10, kDrwsaAttrWord, "Of");
  prefs_.text(10, kDrwsaAttrWord, "\xfc" "ber");  // a Latin-1 letter
  DrwsaStopList* sl = stoplist(10);
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ(sl->cls, kDrwsaClass);
  EXPECT_EQ(sl->ops.count(sl), 3);
  EXPECT_EQ(words_of(sl), (std::vector<std::string>{"THE", "OF", "\xdc" "BER"}));
  const struct {
    const char* word;
    std::int32_t number;
  } lookups[] = {{"THE", 1}, {"OF", 2}, {"\xdc" "BER", 3}, {"the", 0}, {"Of", 0}, {"CAT", 0}, {"", 0}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.word);
    EXPECT_EQ(number_of(sl, l.word), l.number);
  }
}

TEST_F(StopListTest, EmptyPreferenceGivesAnEmptyList) {
  prefs_.empty(1);
  prefs_.empty(10);
  DrwsaStopList* sl = stoplist(10);
  ASSERT_NE(sl, nullptr);
  EXPECT_EQ(sl->ops.count(sl), 0);
  EXPECT_EQ(number_of(sl, "THE"), 0);
  EXPECT_TRUE(words_of(sl).empty());
}

// The words the lexer emits are the words the stop list holds, whatever
// case either was written in, with and without the lexer's mixed case.
TEST_F(StopListTest, LexerWordsFindTheirStopWords) {
  prefs_.empty(1);
  prefs_.number(2, kDrlaAttrMixedCase, 1);
  for (const char* w : {"The", "\xe0", "SO"}) prefs_.text(10, kDrwsaAttrWord, w);
  for (std::int32_t lexer_pref : {1, 2}) {
    SCOPED_TRACE(lexer_pref);
    TestFilter f;
    f.add("K", "the cat sat \xc0 so THE \xe0 So");
    DrlLexer* lx = make(lexer_pref, f.filter());
    ASSERT_NE(lx, nullptr);
    EXPECT_EQ(drlamixed(lx), lexer_pref == 2);
    DrwsaStopList* sl = drwsacreate(kh_, kh_->session_heap, 10, lx);
    ASSERT_NE(sl, nullptr);
    lists_.push_back(sl);
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    std::vector<std::int32_t> numbers;
    for (const Tok& t : document(lx))
      if (t.type == kDrlTypeWord) numbers.push_back(number_of(sl, t.text.c_str()));
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 0, 0, 2, 3, 1, 2, 3}));
  }
}

// The engine codes posting lists with scheme 1 from 256 stop words on, and
// every number the list gives must fit the attached values of its scheme.
TEST_F(StopListTest, SizesAroundTheCodingThresholdAndTheLimit) {
  prefs_.empty(1);
  const struct {
    std::int32_t pref;
    int words;
    int scheme;  // -1: the list is refused
  } cases[] = {{10, 255, 0}, {11, 256, 1}, {12, kDrwsaMaxWords, 1},
               {13, kDrwsaMaxWords + 1, -1}, {14, 4097, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    for (int i = 0; i < c.words; ++i) prefs_.text(c.pref, kDrwsaAttrWord, "w" + std::to_string(i));
    drueclear(kh_);
    DrwsaStopList* sl = stoplist(c.pref);
    if (c.scheme < 0) {
      EXPECT_EQ(sl, nullptr);
      EXPECT_EQ(top_error(), kDrwsaErrStopList);
      continue;
    }
    ASSERT_NE(sl, nullptr);
    const int count = sl->ops.count(sl);
    EXPECT_EQ(count, c.words);
    EXPECT_EQ(count >= kDrebcStopScheme1 ? 1 : 0, c.scheme);
    const std::string last = "W" + std::to_string(c.words - 1);
    const std::int32_t largest = number_of(sl, last.c_str());
    EXPECT_EQ(largest, c.words);
    EXPECT_LE(static_cast<std::uint32_t>(largest), kDrebcAttachedLimit[c.scheme]);
    EXPECT_EQ(number_of(sl, "W0"), 1);
  }
}

TEST_F(StopListTest, LongValuesAndRefusals) {
  prefs_.empty(1);
  const std::string longest(1024, 'x');
  prefs_.text(10, kDrwsaAttrWord, longest);
  prefs_.text(10, kDrwsaAttrWord, "and");
  prefs_.text(11, kDrwsaAttrWord, std::string(1025, 'x'));
  prefs_.text(12, kDrwsaAttrWord, "and");
  prefs_.number(12, 3, 0);

  DrwsaStopList* sl = stoplist(10);
  ASSERT_NE(sl, nullptr);
  ASSERT_EQ(sl->ops.count(sl), 2);
  EXPECT_EQ(words_of(sl)[0], std::string(1024, 'X'));
  EXPECT_EQ(number_of(sl, "AND"), 2);

  const struct {
    const char* name;
    std::int32_t pref;
    int error;
  } refused[] = {
      {"value longer than the work buffer", 11, kDrwsaErrStopList},
      {"attribute other than a stop word", 12, kDrlaErrUnknownAttr},
      {"preference not loaded", 99, kDrlErrPrefNotLoaded},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name);
    drueclear(kh_);
    EXPECT_EQ(stoplist(r.pref), nullptr);
    EXPECT_EQ(top_error(), r.error);
  }
}

}  // namespace
