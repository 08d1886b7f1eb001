// Tests of the lexicon compiler's sources on tiny fixtures: WordNet's
// morphology (rules, exceptions, spelling limits, derivational links), a
// spelling dictionary (affix flags, continuation, cross products, what the
// spelling library refuses, characters outside ISO-8859-1) and the plain
// pairs format with its errors.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "lexer/tools/lexsource.h"
#include "platform/lexicon/lexicon.h"
#include "platform/lexicon/lexicon_writer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using V = std::vector<std::string>;

const std::string kFixtures = DOVRANE_TEST_FIXTURES;

class LexcTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lexinit(), 0); }
  void TearDown() override {
    lexfree(h);
    lexterm();
  }

  // Writes what the source gave and opens it.
  void open_written(lex::LexiconWriter& w) {
    std::string error;
    ASSERT_TRUE(w.write((dir / "out.is").string(), &error)) << error;
    h = lexopen((dir / "out.is").c_str());
    ASSERT_EQ(lexstatus(h), lex::kLexOk);
  }

  // Compiles the WordNet fixture folder `name` (its word list "words"
  // beside it), with derivational links when `derive`, and opens it.
  void open_wordnet(const std::string& name, bool derive, lexc::Counts* counts) {
    lex::LexiconWriter w;
    std::string error;
    const std::string folder = kFixtures + "/" + name;
    ASSERT_TRUE(lexc::lexc_wordnet(folder, folder + "/words", derive, w, counts, &error)) << error;
    open_written(w);
  }

  V look(const std::string& word, lex::Mode mode) {
    char buf[4096];
    const int n = lexlookup(word.c_str(), buf, sizeof buf, static_cast<int>(mode), h);
    V out;
    const char* p = buf;
    for (int i = 0; i < n; ++i) {
      out.emplace_back(p);
      p += out.back().size() + 1;
    }
    return out;
  }

  support::TempDir tmp_;       // the test's files, removed afterwards
  fs::path dir = tmp_.path();  // its path
  lex::Handle* h = nullptr;
};

TEST_F(LexcTest, WordNetRulesAndExceptions) {
  lexc::Counts counts;
  ASSERT_NO_FATAL_FAILURE(open_wordnet("wordnet", false, &counts));
  const struct {
    const char* word;
    V stems;
  } cases[] = {
      {"runs", {"run"}},     // noun and verb -s
      {"ran", {"run"}},      // exception
      {"running", {"run"}},  // exception (the doubled n is no rule)
      {"runes", {"rune"}},   // not "run": -es only after s, x, z, ch, sh or o
      {"boxes", {"box"}},    // noun -xes, verb -es
      {"cities", {"city"}},  // -ies -> -y
      {"baked", {"bake"}},   // -ed -> -e
      {"baking", {"bake"}},  // -ing -> -e
      {"goes", {"go"}},      // -es after o
      {"tries", {"try"}},     {"tried", {"try"}},         {"mice", {"mouse"}},          {"indexes", {"index"}},
      {"indices", {"index"}}, {"analyses", {"analysis"}}, {"better", {"good", "well"}},  // adjective and adverb exceptions
      {"paler", {"pale"}},                                                               // -er -> -e
      {"bigger", {"big"}},    {"run", {"run"}},                                          // a lemma is its own stem
      {"runner", {"runner"}}, {"short_cut", {}},                                         // phrases are left out
      {"trys", {}},                                                                      // not in the word list
  };
  for (const auto& c : cases) EXPECT_EQ(look(c.word, lex::Mode::stems), c.stems) << c.word;
  EXPECT_EQ(look("run", lex::Mode::forms), (V{"ran", "run", "running", "runs"}));
  EXPECT_EQ(look("good", lex::Mode::forms), (V{"better", "good"}));
  EXPECT_EQ(counts.roots, 17u);  // 8 nouns (no phrase), 5 verbs, 3 adjectives, 1 adverb
}

// A form the exception list of a part of speech names takes its lemmas
// from the list alone, as in WordNet's own lookup: the list names "bed",
// "seed" and "number" so that no rule reads them as "be" + d, "see" + d or
// "numb" + er (a stem query for BED found IS and WAS).  Forms the list does
// not name keep their rules.
TEST_F(LexcTest, WordNetExceptionListedFormsTakeNoRule) {
  lexc::Counts counts;
  ASSERT_NO_FATAL_FAILURE(open_wordnet("wordnet_listed", false, &counts));
  const struct {
    const char* word;
    V stems;
  } cases[] = {
      {"bed", {"bed"}},     {"seed", {"seed"}},      {"number", {"number"}},  // listed: no rule
      {"is", {"be"}},       {"saw", {"see"}},                                 // listed with their lemmas
      {"beds", {"bed"}},    {"seeds", {"seed"}},     {"sees", {"see"}},       // not listed: the rules
      {"numbed", {"numb"}}, {"numbers", {"number"}},
  };
  for (const auto& c : cases) EXPECT_EQ(look(c.word, lex::Mode::stems), c.stems) << c.word;
  EXPECT_EQ(look("be", lex::Mode::forms), (V{"be", "is"}));
  EXPECT_EQ(look("see", lex::Mode::forms), (V{"saw", "see", "sees"}));
  EXPECT_EQ(look("numb", lex::Mode::forms), (V{"numb", "numbed"}));
}

TEST_F(LexcTest, WordNetDerivationalLinksAddStems) {
  lexc::Counts counts;
  ASSERT_NO_FATAL_FAILURE(open_wordnet("wordnet", true, &counts));
  EXPECT_EQ(look("running", lex::Mode::stems), (V{"run", "runner"}));
  EXPECT_EQ(look("runners", lex::Mode::stems), (V{"run", "runner"}));
  // Forms stay inflections: the family comes from the stems.
  EXPECT_EQ(look("runner", lex::Mode::forms), (V{"runner", "runners"}));

  lex::LexiconWriter w;
  std::string error;
  EXPECT_FALSE(
      lexc::lexc_wordnet(kFixtures + "/no-such-folder", kFixtures + "/wordnet/words", false, w, &counts, &error));
  EXPECT_NE(error.find("no-such-folder"), std::string::npos);
}

TEST_F(LexcTest, SpellingDictionaryFormsCheckedByTheLibrary) {
  lex::LexiconWriter w;
  lexc::Counts counts;
  std::string error;
  for (int threads : {1, 3}) {
    lex::LexiconWriter each;
    ASSERT_TRUE(lexc::lexc_hunspell(kFixtures + "/hunspell/tiny.aff", kFixtures + "/hunspell/tiny.dic", threads, true,
                                    each, &counts, &error))
        << error;
    if (threads == 3) open_written(each);
  }
  const struct {
    const char* stem;
    V forms;
  } cases[] = {
      // Suffix, prefix, cross product, continuation (walking + s).
      {"walk", {"rewalk", "rewalking", "rewalks", "walk", "walking", "walkings", "walks"}},
      // "boxs" is made by the first rule but forbidden; "boxes" by the second.
      {"box", {"box", "boxes"}},
      // Suffix and prefix, neither allowing the cross product.
      {"city", {"cities", "city", "uncity"}},
      {"caf\xe9", {"caf\xe9", "caf\xe9s"}},  // kept in ISO-8859-1
      {"\xc4\xb3s", {}},                     // U+0133 has no ISO-8859-1 form
  };
  for (const auto& c : cases) EXPECT_EQ(look(c.stem, lex::Mode::forms), c.forms) << c.stem;
  EXPECT_EQ(look("rewalks", lex::Mode::stems), V{"walk"});
  EXPECT_EQ(look("l'walk", lex::Mode::stems), V{});  // elisions are never made

  // Without continuation, walking takes no further suffix.
  lex::LexiconWriter flat;
  ASSERT_TRUE(lexc::lexc_hunspell(kFixtures + "/hunspell/tiny.aff", kFixtures + "/hunspell/tiny.dic", 1, false, flat,
                                  &counts, &error));
  lexfree(h);
  open_written(flat);
  EXPECT_EQ(look("walk", lex::Mode::forms), (V{"rewalk", "rewalking", "rewalks", "walk", "walking", "walks"}));
}

TEST_F(LexcTest, PairsAndTheirErrors) {
  const struct {
    const char* text;
    bool ok;
    const char* error;  // part of the message
  } cases[] = {
      {"# comment\nmice\tmouse\n\nmouse\tmouse\n", true, ""},
      {"mice mouse\n", false, ":1: expected form<TAB>stem"},
      {"mice\tmouse\n\tmouse\n", false, ":2: empty or overlong text"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "in.pairs";
    ASSERT_NO_FATAL_FAILURE(support::write_file(file.string(), c.text));
    lex::LexiconWriter w;
    lexc::Counts counts;
    std::string error;
    EXPECT_EQ(lexc::lexc_pairs(file.string(), w, &counts, &error), c.ok) << c.text;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  lex::LexiconWriter w;
  lexc::Counts counts;
  std::string error;
  EXPECT_FALSE(lexc::lexc_pairs((dir / "absent").string(), w, &counts, &error));
}

}  // namespace
