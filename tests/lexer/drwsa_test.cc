// Tests of the stop list, made by the factory from dictionary rows after
// the policy's basic lexer: numbering in preference order, words that
// convert to nothing, lookup in the lexer's case form (with the lexer that
// emits the words), the sizes that decide the posting coding, the
// 4095-word limit, long values and the refusals.
#include "lexer/drwsa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/drebc.h"
#include "support/lexer_fixture.h"

namespace {

using namespace lexertest;

class StopListTest : public LexerTest {
 protected:
  // The stop list of a new policy whose stop-list preference is `stop` and
  // whose lexer preference holds `lexer_attrs`; null when the factory fails.
  DrwsaStopList* stoplist(std::int32_t stop, const std::vector<Attr>& lexer_attrs = {}) {
    DrdPolicy* p = policy(pref(kDrdClassLexer, lexer_attrs), stop);
    if (!p || !lexer_of(p, filter())) return nullptr;
    return stoplist_of(p);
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

  // A stop-list preference of `count` words "w0", "w1", ... written in
  // one statement per 64 words.
  std::int32_t many_words(int count) {
    const std::int32_t id = next_id_++;
    std::vector<std::string> sql{"insert into dr$preference values (" + std::to_string(id) + ", 'PREF" +
                                 std::to_string(id) + "', 'SCOTT', 1, 6)"};
    for (int first = 0; first < count; first += 64) {
      std::string values;
      for (int i = first; i < count && i < first + 64; ++i) {
        if (!values.empty()) values += " union all ";
        values += "select " + std::to_string(id) + ", 'stop_word', 'w" + std::to_string(i) + "', " +
                  std::to_string(i + 1) + " from dual";
      }
      sql.push_back("insert into dr$preference_attribute " + values);
    }
    dictionary(sql);
    return id;
  }
};

TEST_F(StopListTest, WordsAreNumberedInPreferenceOrder) {
  // A value stored as NULL reads as an empty text and takes no number.
  std::vector<Attr> words{{"stop_word", "the"},
                          {"stop_word", nullptr},
                          {"stop_word", "Of"},
                          {"stop_word",
                           "\xfc"
                           "ber"}};
  DrwsaStopList* sl = stoplist(pref(kDrdClassStopList, words));
  ASSERT_NE(sl, nullptr) << stack_text();
  EXPECT_EQ(sl->head.cls, kDrdClassStopList);
  EXPECT_EQ(sl->ops.count(sl), 3);
  EXPECT_EQ(words_of(sl), (std::vector<std::string>{"THE", "OF",
                                                    "\xdc"
                                                    "BER"}));
  const struct {
    const char* word;
    std::int32_t number;
  } lookups[] = {{"THE", 1},
                 {"OF", 2},
                 {"\xdc"
                  "BER",
                  3},
                 {"the", 0},
                 {"Of", 0},
                 {"CAT", 0},
                 {"", 0}};
  for (const auto& l : lookups) {
    SCOPED_TRACE(l.word);
    EXPECT_EQ(number_of(sl, l.word), l.number);
  }
}

TEST_F(StopListTest, DefaultPreferenceGivesAnEmptyList) {
  DrwsaStopList* sl = stoplist(0);
  ASSERT_NE(sl, nullptr) << stack_text();
  EXPECT_EQ(sl->ops.count(sl), 0);
  EXPECT_EQ(number_of(sl, "THE"), 0);
  EXPECT_TRUE(words_of(sl).empty());
}

// The words the lexer emits are the words the stop list holds, whatever
// case either was written in, with and without the lexer's mixed case.
TEST_F(StopListTest, LexerWordsFindTheirStopWords) {
  const std::int32_t stop = stop_pref({"The", "\xe0", "SO"});
  for (const char* mixed : {"0", "1"}) {
    SCOPED_TRACE(mixed);
    DrdPolicy* p = policy(pref(kDrdClassLexer, {{"mixed_case", mixed}}), stop);
    TestFilter* f = filter();
    f->add("K", "the cat sat \xc0 so THE \xe0 So");
    DrlLexer* lx = lexer_of(p, f);
    ASSERT_NE(lx, nullptr) << stack_text();
    EXPECT_EQ(drlamixed(lx), mixed[0] == '1');
    DrwsaStopList* sl = stoplist_of(p);
    ASSERT_NE(sl, nullptr) << stack_text();
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    std::vector<std::int32_t> numbers;
    for (const Tok& t : document(lx))
      if (t.type == kDrlTypeWord) numbers.push_back(number_of(sl, t.text.c_str()));
    EXPECT_EQ(numbers, (std::vector<std::int32_t>{1, 0, 0, 2, 3, 1, 2, 3}));
  }
}

// The engine codes posting lists with scheme 1 from 256 stop words on, and
// every number the list gives must fit the attached values of its scheme.
// The dictionary keeps at most 4096 attributes of a preference, so 4097
// rows reach the stop list as 4096 words.
TEST_F(StopListTest, SizesAroundTheCodingThresholdAndTheLimit) {
  const struct {
    int words;
    int scheme;  // -1: the list is refused
  } cases[] = {{255, 0}, {256, 1}, {kDrwsaMaxWords, 1}, {kDrwsaMaxWords + 1, -1}, {4097, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words);
    const std::int32_t stop = many_words(c.words);
    drueclear(kh_);
    DrwsaStopList* sl = stoplist(stop);
    if (c.scheme < 0) {
      EXPECT_EQ(sl, nullptr);
      EXPECT_EQ(top_error(), kDrwsaErrStopList);
      continue;
    }
    ASSERT_NE(sl, nullptr) << stack_text();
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

// The longest value the dictionary holds for an attribute (1023 bytes) is
// a stop word whole.
TEST_F(StopListTest, LongValuesAndRefusals) {
  const std::string longest(1023, 'x');
  DrwsaStopList* sl = stoplist(stop_pref({longest, "and"}));
  ASSERT_NE(sl, nullptr) << stack_text();
  ASSERT_EQ(sl->ops.count(sl), 2);
  EXPECT_EQ(words_of(sl)[0], std::string(1023, 'X'));
  EXPECT_EQ(number_of(sl, "AND"), 2);

  // An attribute the dictionary knows for the stop list and the stop list
  // does not.
  dictionary({"insert into dr$object_attribute values (1, 6, 'extra_word', 3, 'STRING', 'Y', NULL, NULL)"});
  drueclear(kh_);
  EXPECT_EQ(stoplist(pref(kDrdClassStopList, {{"stop_word", "and"}, {"extra_word", "x"}})), nullptr);
  EXPECT_EQ(top_error(), kDrlaErrUnknownAttr);

  // A preference the cache has not loaded.
  drueclear(kh_);
  DrlLexer* lx = make({}, filter());
  ASSERT_NE(lx, nullptr);
  EXPECT_EQ(drwsacreate(kh_, kh_->session_heap, 999, lx), nullptr);
  EXPECT_EQ(top_error(), kDrdErrPrefNotLoaded);
}

}  // namespace
