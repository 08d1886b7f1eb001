// Tests of the stem expander: creation from the word list's attribute and
// its failures on the error stack, expansion (upper case, sorted, each form
// once, no apostrophes, a word not found as its own form), the output
// buffer growing past 4096 bytes, and the end of a batch freeing the
// results and the lexicon, which the next lookup reopens.
#include "lexer/words/drwas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "lexer/words/mlst.h"
#include "platform/lexicon/lexicon_writer.h"
#include "wordexp_fixture.h"

namespace {

class DrwasTest : public lexer_test::LexerTest {
 protected:
  void TearDown() override {
    if (ex.data != nullptr) {
      EXPECT_EQ(ex.destroy(&ex), 0);
    }
    LexerTest::TearDown();
  }

  // Expands `word` through the record's operation: the forms, or {"(failed)"}.
  std::vector<std::string> expand(const char* word) {
    char** forms = nullptr;
    int count = -1;
    if (ex.expand(&ex, word, &forms, &count) != 0) return {"(failed)"};
    return std::vector<std::string>(forms, forms + count);
  }

  DrwaExpander ex{};
};

TEST_F(DrwasTest, ExpandsToSortedUpperCaseFormsEachOnce) {
  ASSERT_EQ(drwasinit(kh, &ex, 0, 1), 0);
  EXPECT_EQ(ex.expand, drwasexpand);
  EXPECT_EQ(ex.end_batch, drwasend);
  EXPECT_EQ(ex.destroy, drwasfree);
  const struct {
    const char* word;
    std::vector<std::string> forms;
  } cases[] = {
      {"RUNNING", {"RAN", "RUN", "RUNNING", "RUNS"}},
      {"went", {"GO", "GOES", "GOING", "GONE", "WENT"}},
      {"MICE", {"MICE", "MOUSE"}},
      // Two stems (saw, see): the forms of both, "saw" once.
      {"SAW", {"SAW", "SAWING", "SAWS", "SEE", "SEEING", "SEEN", "SEES"}},
      // "rock's" is a form of rock, but never handed back.
      {"ROCK", {"ROCK", "ROCKS"}},
      // Not in the lexicon in any case: its own only form, upper-cased too.
      {"Xyzzy", {"XYZZY"}},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.word), c.forms) << c.word;
  EXPECT_EQ(errors(), "");
}

TEST_F(DrwasTest, MissingLexiconFailsCreationWithTheFolderSearched) {
  // Attribute 4 selects the French lexicon, which the fixture folder lacks.
  EXPECT_EQ(drwasinit(kh, &ex, 0, 4), 1);
  EXPECT_EQ(ex.data, nullptr);
  EXPECT_EQ(errors(), "51023");
  const std::string text = error_text(1);
  EXPECT_NE(text.find(std::string(lexer_test::fixture_zyn73()) + "/admin/"), std::string::npos) << text;
}

TEST_F(DrwasTest, StemmerStatusesBecomeErrors) {
  const struct {
    int status;
    const char* stack;
  } cases[] = {
      {0, ""},        {-1, "51023"},  {-2, "51023"},   {-103, "51023"}, {-3, "51024"},   {-101, "51024"},
      {-10, "51025"}, {-12, "51022"}, {-100, "51022"}, {-104, "51022"}, {-102, "51022"},
  };
  for (const auto& c : cases) {
    drueclear(kh);
    EXPECT_EQ(drwaserror(kh, c.status), c.status == 0 ? 0 : 1) << c.status;
    EXPECT_EQ(errors(), c.stack) << c.status;
  }
}

TEST_F(DrwasTest, FormsOverTheFirstBufferGrowIt) {
  // A lexicon whose stem "big" has 40 forms of 200 bytes: 8040 bytes of
  // forms, past the first 4096-byte buffer.
  lex::LexiconWriter w;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {
    std::string form = "big" + std::string(195, static_cast<char>('a' + i % 26)) + std::to_string(10 + i);
    ASSERT_TRUE(w.add(form, "big"));
    for (char& c : form) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    expected.push_back(form);
  }
  ASSERT_TRUE(w.add("big", "big"));
  expected.push_back("BIG");
  std::sort(expected.begin(), expected.end());
  std::filesystem::create_directories(scratch / "admin");
  std::string error;
  ASSERT_TRUE(w.write((scratch / "admin" / "mlen.is").string(), &error)) << error;
  use_zyn73(scratch);

  ASSERT_EQ(drwasinit(kh, &ex, 0, 1), 0);
  EXPECT_EQ(expand("BIG"), expected);
  EXPECT_EQ(expected.size(), 41u);
}

TEST_F(DrwasTest, EndOfBatchFreesResultsAndTheNextLookupReopens) {
  // Two lexicons for the same file name: the second replaces the first
  // between batches, and the lookup after the end of the batch reads it.
  std::filesystem::create_directories(scratch / "admin");
  const std::filesystem::path live = scratch / "admin" / "mlen.is";
  std::string error;
  lex::LexiconWriter first, second;
  ASSERT_TRUE(first.add("cats", "cat") && first.add("cat", "cat"));
  ASSERT_TRUE(second.add("cats", "cat") && second.add("cat", "cat") && second.add("kitty", "cat"));
  ASSERT_TRUE(first.write(live.string(), &error)) << error;
  use_zyn73(scratch);

  ASSERT_EQ(drwasinit(kh, &ex, 0, 1), 0);
  auto* priv = static_cast<DrwasPrivate*>(ex.data);
  const std::size_t blocks_before = kh->heaps->block_count(kh->session_heap);
  EXPECT_EQ(expand("CATS"), (std::vector<std::string>{"CAT", "CATS"}));
  EXPECT_EQ(expand("CAT"), (std::vector<std::string>{"CAT", "CATS"}));
  EXPECT_EQ(kh->heaps->block_count(kh->session_heap), blocks_before + 6);  // 2 x (buffer, array, node)
  ASSERT_TRUE(second.write(live.string(), &error)) << error;
  // Still the lexicon opened for this batch.
  EXPECT_EQ(expand("CAT"), (std::vector<std::string>{"CAT", "CATS"}));

  EXPECT_EQ(ex.end_batch(&ex), 0);
  EXPECT_EQ(priv->head, nullptr);
  EXPECT_EQ(priv->stemmer->lexicon, nullptr);
  EXPECT_EQ(kh->heaps->block_count(kh->session_heap), blocks_before);
  EXPECT_EQ(expand("CAT"), (std::vector<std::string>{"CAT", "CATS", "KITTY"}));
  EXPECT_NE(priv->stemmer->lexicon, nullptr);

  // Destroy ends the batch too and leaves nothing in the session heap.
  EXPECT_EQ(ex.destroy(&ex), 0);
  EXPECT_EQ(ex.data, nullptr);
  EXPECT_EQ(kh->heaps->block_count(kh->session_heap), blocks_before - 1);  // less the private record
}

}  // namespace
