// Smoke test of stem expansion over the real English lexicon the build
// makes (from WordNet and the American word list): irregular and regular
// inflections come back together, through the stemmer's default folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "lexer/words/drwas.h"
#include "wordexp_fixture.h"

namespace {

class StemSmokeTest : public lexer_test::LexerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LexerTest::SetUp());
    unset_zyn73();  // the folder the build made the lexicons in
  }
  void TearDown() override {
    if (ex.data != nullptr) {
      EXPECT_EQ(ex.destroy(&ex), 0);
    }
    LexerTest::TearDown();
  }
  DrwaExpander ex{};
};

TEST_F(StemSmokeTest, EnglishInflectionsShareTheirStem) {
  ASSERT_EQ(drwasinit(kh, &ex, 0, 1), 0) << errors();
  const struct {
    const char* word;
    std::vector<std::string> among;  // forms that must come back
  } cases[] = {
      {"RUNNING", {"RAN", "RUN", "RUNNING", "RUNS"}},
      {"went", {"GO", "GOES", "GONE", "WENT"}},
      {"MICE", {"MICE", "MOUSE"}},
      {"better", {"GOOD", "BETTER", "BEST"}},
      {"INDICES", {"INDEX", "INDICES"}},
      {"analyses", {"ANALYSIS", "ANALYSES"}},
  };
  for (const auto& c : cases) {
    char** forms = nullptr;
    int count = 0;
    ASSERT_EQ(ex.expand(&ex, c.word, &forms, &count), 0) << c.word;
    const std::vector<std::string> got(forms, forms + count);
    for (const std::string& want : c.among) {
      EXPECT_NE(std::find(got.begin(), got.end(), want), got.end()) << c.word << " lacks " << want;
    }
    EXPECT_TRUE(std::is_sorted(got.begin(), got.end())) << c.word;
  }
  EXPECT_EQ(ex.end_batch(&ex), 0);
}

}  // namespace
