// Query-side expansion of the word list on a real database: wildcard
// patterns over a policy's index table (the current one of its suffix),
// soundex codes over the word table, stem forms from the fixture lexicon,
// fuzzy forms from a stand-in expander, and the neighbours of a word.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "kernel/drdobj.h"
#include "lexer/words/drwa.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "wordlist_fixture.h"

namespace {

using lexertest::Attr;
using Runs = std::vector<std::vector<std::string>>;

// A stand-in fuzzy expander: "WATER" gives two forms and itself, "FAIL"
// fails; every end of batch is counted.
int g_fuzzy_ends = 0;
char g_waiter[] = "WAITER";
char g_water[] = "WATER";
char g_waters[] = "WATERS";
char* g_forms[] = {g_waiter, g_water, g_waters};
int fuzzy_expand(DrwaExpander*, const char* word, char*** forms, int* count) {
  if (std::string(word) == "FAIL") return 1;
  const bool known = std::string(word) == "WATER";
  *forms = known ? g_forms : nullptr;
  *count = known ? 3 : 0;
  return 0;
}
int fuzzy_end(DrwaExpander*) { return ++g_fuzzy_ends, 0; }
int fuzzy_init(KernelHandle*, DrwaExpander* ex, void*, std::int32_t) {
  *ex = DrwaExpander{nullptr, fuzzy_expand, fuzzy_end, fuzzy_end};
  return 0;
}

// A filter that drops one text.
struct Drop {
  DrwaFilter head;
  std::string text;
};
int drop_filter(DrwaFilter* f, const char* text, std::uint8_t* keep) {
  *keep = reinterpret_cast<Drop*>(f)->text == text ? 0 : 1;
  return 0;
}

class WordQueryTest : public lexertest::WordListFixture {
 protected:
  // A policy whose word list has `attrs` and whose index suffix is
  // `suffix`; its word list, made by the factory and opened with mode 0.
  DrwaWordList* make(const std::vector<Attr>& attrs, const char* suffix = nullptr) {
    const std::int32_t wpref = pref(kDrdClassWordList, attrs);
    id_ = next_id_++;
    const std::string pid = std::to_string(id_);
    std::vector<std::string> sql{
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) values (" +
            pid + ", 'POL" + pid + "', 'SCOTT', 'DOCS', 'BODY', 'ID')",
        "insert into dr$policy_preference values (" + pid + ", 4, " + std::to_string(wpref) + ")"};
    if (suffix != nullptr) sql.push_back("insert into dr$text_index values (" + pid + ", '" + suffix + "')");
    dictionary(sql);
    DrdPolicy* policy = drdcpolicy(kh_, id_);
    EXPECT_NE(policy, nullptr) << stack_text();
    if (policy == nullptr) return nullptr;
    lexertest::g_next_filter = filter();
    if (drdobjget(kh_, kh_->session_heap, policy, kDrdClassWordList) != 0) return nullptr;
    auto* wl = static_cast<DrwaWordList*>(policy->comp[kDrdClassWordList - 1].object);
    if (wl->ops.mode(wl, 0, kDrwaModeQuery) != 0) return nullptr;
    return wl;
  }

  std::string index(char number = '1') const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "DR_%05d_I1T%c", id_, number);
    return buf;
  }

  // An index table of the policy holding `words`.
  void index_table(const std::vector<std::string>& words, char number = '1') {
    ASSERT_EQ(
        exec("create table " + index(number) + " (word_text varchar2(64) not null, first_doc number(38) not null)"), 0);
    int doc = 1;
    for (const std::string& w : words)
      ASSERT_EQ(exec("insert into " + index(number) + " values (" + quoted(w) + ", " + std::to_string(doc++) + ")"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  // Slot 4 over `words`: its answer, with the runs in *runs.
  int expand(DrwaWordList* wl, const std::vector<std::string>& words, std::int32_t op, Runs* runs,
             DrwaFilter* f = nullptr) {
    std::vector<const char*> p;
    for (const std::string& w : words) p.push_back(w.c_str());
    const char** result = nullptr;
    const int rc = wl->ops.expand(wl, p.data(), static_cast<int>(p.size()), op, f, &result);
    runs->clear();
    if (rc != 0) return rc;
    for (std::size_t i = 0; i < words.size(); ++i) {
      std::vector<std::string> run;
      for (; *result != nullptr; ++result) run.emplace_back(*result);
      ++result;
      runs->push_back(run);
    }
    return rc;
  }

  // Slot 5: the neighbours, or {"(failed)"}.
  std::vector<std::string> neighbours(DrwaWordList* wl, const char* word, std::int32_t n, DrwaFilter* f = nullptr) {
    std::vector<const char*> out(static_cast<std::size_t>(std::abs(n)) + 1, "(unset)");
    if (wl->ops.neighbours(wl, word, n, f, out.data()) != 0) return {"(failed)"};
    std::vector<std::string> words;
    for (const char** p = out.data(); *p != nullptr; ++p) words.emplace_back(*p);
    return words;
  }

  // A soundex word list whose word table holds `words` (added as an
  // index build adds them, SOUNDEX computed by the database).
  DrwaWordList* soundex_list(const std::vector<std::string>& words) {
    DrwaWordList* wl = make({{"soundex", "1"}});
    EXPECT_NE(wl, nullptr) << stack_text();
    if (wl == nullptr) return nullptr;
    EXPECT_EQ(wl->ops.mode(wl, 0, kDrwaModeAdd), 0) << stack_text();
    std::vector<const char*> p;
    for (const std::string& w : words) p.push_back(w.c_str());
    EXPECT_EQ(wl->ops.add(wl, p.data(), static_cast<int>(p.size())), 0) << stack_text();
    EXPECT_EQ(wl->ops.mode(wl, 0, kDrwaModeQuery), 0) << stack_text();
    return wl;
  }

  std::int32_t id_ = 0;
};

// ---- wildcard ----------------------------------------------------------------

TEST_F(WordQueryTest, WildcardPatternsExpandToTheIndexWords) {
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_NO_FATAL_FAILURE(index_table({"AB", "ABC", "ABD", "B", "AB", "A'B"}));
  const struct {
    std::vector<std::string> words;
    Runs runs;
  } cases[] = {
      {{"AB%"}, {{"AB%", "AB", "ABC", "ABD"}}},  // each index word once, however many rows hold it
      {{"ZZ%"}, {{"ZZ%"}}},
      {{"AB"}, {{"AB"}}},  // the pattern's only match is the pattern itself
      {{"B%", "A_C", "ZZ%"}, {{"B%", "B"}, {"A_C", "ABC"}, {"ZZ%"}}},
      {{"A'%"}, {{"A'%", "A'B"}}},  // the pattern is a bind value, quotes and all
      {{"%' OR word_text LIKE '%"}, {{"%' OR word_text LIKE '%"}}},
      // A pattern given twice is looked up once and each run lists its words once.
      {{"AB_", "AB_"}, {{"AB_", "ABC", "ABD"}, {"AB_", "ABC", "ABD"}}},
      {{std::string(100, 'Q') + "%"}, {{std::string(100, 'Q') + "%"}}},  // longer than any index word
      {{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words.empty() ? "(none)" : c.words[0]);
    Runs runs;
    ASSERT_EQ(expand(wl, c.words, kDrwaOpWildcard, &runs), 0) << stack_text();
    for (auto& r : runs) std::sort(r.begin() + 1, r.end());
    EXPECT_EQ(runs, c.runs);
  }
  // A filter drops what it refuses.
  Drop drop{{nullptr, drop_filter}, "ABC"};
  Runs runs;
  ASSERT_EQ(expand(wl, {"AB_"}, kDrwaOpWildcard, &runs, &drop.head), 0) << stack_text();
  EXPECT_EQ(runs, (Runs{{"AB_", "ABD"}}));
  EXPECT_EQ(stack(), std::vector<int>{});
}

TEST_F(WordQueryTest, WildcardReadsTheTableOfTheIndexSuffix) {
  DrwaWordList* wl = make({}, "2");
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_NO_FATAL_FAILURE(index_table({"OLDWORD"}, '1'));
  ASSERT_NO_FATAL_FAILURE(index_table({"NEWWORD"}, '2'));
  Runs runs;
  ASSERT_EQ(expand(wl, {"%WORD"}, kDrwaOpWildcard, &runs), 0) << stack_text();
  EXPECT_EQ(runs, (Runs{{"%WORD", "NEWWORD"}}));
  // Without the table the expansion fails with the database's error.
  DrwaWordList* bare = make({});
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(expand(bare, {"A%"}, kDrwaOpWildcard, &runs), 1);
  const std::vector<int> s = stack();
  EXPECT_NE(std::find(s.begin(), s.end(), kDrwaErrDatabase), s.end()) << stack_text();
  EXPECT_EQ(s.back(), kDrwaErrFailed);
}

TEST_F(WordQueryTest, AWordOfManyRowsTakesOneEntryOfTheResult) {
  // A fresh index holds a common word once for each batch that met it:
  // 16,384 rows of COMMON would fill the result (8,190 entries) many times
  // over, and the query would fail as too large until an optimize.
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_NO_FATAL_FAILURE(index_table({"COMMON", "COMMA"}));
  for (int i = 0; i < 14; ++i)
    ASSERT_EQ(exec("insert into " + index() + " select word_text, first_doc + 100000 from " + index() +
                   " where word_text = 'COMMON'"),
              0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  Runs runs;
  ASSERT_EQ(expand(wl, {"COMM%", "%ON"}, kDrwaOpWildcard, &runs), 0) << stack_text();
  for (auto& r : runs) std::sort(r.begin() + 1, r.end());
  EXPECT_EQ(runs, (Runs{{"COMM%", "COMMA", "COMMON"}, {"%ON", "COMMON"}}));
}

// A table of 1000 index words W0000 .. W0999.
class ThousandWords : public WordQueryTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(WordQueryTest::SetUp());
    wl_ = make({});
    ASSERT_NE(wl_, nullptr) << stack_text();
    ASSERT_EQ(exec("create table " + index() + " (word_text varchar2(64) not null, first_doc number(38) not null)"), 0);
    for (int i = 0; i < 1000; ++i) {
      char w[8];
      std::snprintf(w, sizeof w, "W%04d", i);
      ASSERT_EQ(exec("insert into " + index() + " values ('" + w + "', " + std::to_string(i + 1) + ")"), 0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
  }
  DrwaWordList* wl_ = nullptr;
};

TEST_F(ThousandWords, SixHundredPatternsGiveOneRunEachInOrder) {
  // Two batches (512 and 88); the patterns come in descending order.
  std::vector<std::string> words;
  for (int i = 599; i >= 0; --i) {
    char w[8];
    std::snprintf(w, sizeof w, "W0%03d%%", i);
    words.push_back(w);
  }
  Runs runs;
  ASSERT_EQ(expand(wl_, words, kDrwaOpWildcard, &runs), 0) << stack_text();
  ASSERT_EQ(runs.size(), 600u);
  for (int k = 0; k < 600; ++k) {
    char w[8];
    std::snprintf(w, sizeof w, "W0%03d", 599 - k);
    EXPECT_EQ(runs[static_cast<std::size_t>(k)], (std::vector<std::string>{words[static_cast<std::size_t>(k)], w}));
  }
  // A pattern matching all 1000 words takes two fetches.
  ASSERT_EQ(expand(wl_, {"W%"}, kDrwaOpWildcard, &runs), 0) << stack_text();
  EXPECT_EQ(runs[0].size(), 1001u);
}

TEST_F(ThousandWords, AResultOverTheLimitIsASoftFailure) {
  // Each pattern matches all 1000 words: eight give 8016 pointers, nine 9018.
  const std::vector<std::string> all = {"W%", "W0%", "W0___", "W____", "%", "_%", "__%", "W%%", "%0%"};
  Runs runs;
  ASSERT_EQ(expand(wl_, std::vector<std::string>(all.begin(), all.end() - 1), kDrwaOpWildcard, &runs), 0)
      << stack_text();
  EXPECT_EQ(runs.size(), 8u);
  EXPECT_EQ(expand(wl_, all, kDrwaOpWildcard, &runs), kDrwaSoft);
  EXPECT_EQ(stack(), std::vector<int>{});
  // So do 4096 words without any expansion (8192 pointers).
  EXPECT_EQ(expand(wl_, std::vector<std::string>(4096, "NONE"), kDrwaOpWildcard, &runs), kDrwaSoft);
  ASSERT_EQ(expand(wl_, std::vector<std::string>(4095, "NONE"), kDrwaOpWildcard, &runs), 0);
  EXPECT_EQ(runs.size(), 4095u);
}

// ---- soundex -------------------------------------------------------------------

TEST_F(WordQueryTest, SoundexExpandsToTheWordsOfTheSameCode) {
  DrwaWordList* wl = soundex_list({"SMITH", "SMYTH", "JONES", "JONAS", "ROBERT", "RUPERT", "TYMCZAK"});
  ASSERT_NE(wl, nullptr);
  // Forty-four words that are not in the table, then one that is: words
  // past the fortieth still take part.
  std::vector<std::string> many;
  for (int i = 0; i < 44; ++i) many.push_back("NOPE" + std::to_string(i));
  many.push_back("RUPERT");
  const struct {
    std::vector<std::string> words;
    Runs runs;
  } cases[] = {
      {{"SMITH"}, {{"SMITH", "SMYTH"}}},
      {{"XQZW"}, {{"XQZW"}}},        // not in the table
      {{"TYMCZAK"}, {{"TYMCZAK"}}},  // no other word of its code
      {{"JONES", "SMYTH", "JONES"}, {{"JONES", "JONAS"}, {"SMYTH", "SMITH"}, {"JONES", "JONAS"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    Runs runs;
    ASSERT_EQ(expand(wl, c.words, kDrwaOpSoundex, &runs), 0) << stack_text();
    EXPECT_EQ(runs, c.runs);
  }
  Runs runs;
  ASSERT_EQ(expand(wl, many, kDrwaOpSoundex, &runs), 0) << stack_text();
  ASSERT_EQ(runs.size(), 45u);
  EXPECT_EQ(runs[0], std::vector<std::string>{"NOPE0"});
  EXPECT_EQ(runs[44], (std::vector<std::string>{"RUPERT", "ROBERT"}));
  Drop drop{{nullptr, drop_filter}, "SMYTH"};
  ASSERT_EQ(expand(wl, {"SMITH"}, kDrwaOpSoundex, &runs, &drop.head), 0) << stack_text();
  EXPECT_EQ(runs, (Runs{{"SMITH"}}));
  EXPECT_EQ(stack(), std::vector<int>{});
}

TEST_F(WordQueryTest, SoundexOffIsASoftFailureWithAWarning) {
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  Runs runs;
  EXPECT_EQ(expand(wl, {"SMITH"}, kDrwaOpSoundex, &runs), kDrwaSoft);
  EXPECT_EQ(stack(), std::vector<int>{kDrwaWarnSoundex});
  EXPECT_EQ(support::error_text(kh_, 1).find("no message text"), std::string::npos) << support::error_text(kh_, 1);
}

// ---- stem and fuzzy ------------------------------------------------------------

TEST_F(WordQueryTest, StemAndFuzzyGoThroughTheExpanders) {
  drwafuzzyreg(fuzzy_init);
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  const struct {
    std::int32_t op;
    std::vector<std::string> words;
    Runs runs;
  } cases[] = {
      {kDrwaOpStem, {"XYZZY"}, {{"XYZZY"}}},  // its only form is itself
      {kDrwaOpStem, {"RUNNING", "MICE"}, {{"RUNNING", "RAN", "RUN", "RUNS"}, {"MICE", "MOUSE"}}},
      {kDrwaOpFuzzy, {"WATER", "FIRE"}, {{"WATER", "WAITER", "WATERS"}, {"FIRE"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.words[0]);
    g_fuzzy_ends = 0;
    Runs runs;
    ASSERT_EQ(expand(wl, c.words, c.op, &runs), 0) << stack_text();
    EXPECT_EQ(runs, c.runs);
    if (c.op == kDrwaOpFuzzy) {
      EXPECT_EQ(g_fuzzy_ends, 1);
    }
  }
  // A failing expansion still ends the batch.
  g_fuzzy_ends = 0;
  Runs runs;
  EXPECT_EQ(expand(wl, {"WATER", "FAIL"}, kDrwaOpFuzzy, &runs), 1);
  EXPECT_EQ(g_fuzzy_ends, 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrFailed, kDrwaErrFailed})) << stack_text();
  // The word the failed call stored is looked up afresh by the next one.
  drueclear(kh_);
  ASSERT_EQ(expand(wl, {"WATER"}, kDrwaOpFuzzy, &runs), 0) << stack_text();
  EXPECT_EQ(runs, (Runs{{"WATER", "WAITER", "WATERS"}}));
  // Without a fuzzy expander the expansion fails.
  drueclear(kh_);
  drwafuzzyreg(nullptr);
  DrwaWordList* plain = make({});
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(expand(plain, {"WATER"}, kDrwaOpFuzzy, &runs), 1);
  EXPECT_EQ(stack().back(), kDrwaErrFailed);
}

// ---- neighbours ------------------------------------------------------------------

TEST_F(WordQueryTest, NeighboursAreTheNearestWordsOnEitherSide) {
  DrwaWordList* wl = soundex_list({"APPLE", "BANANA", "CHERRY", "DATE", "ELDER", "FIG", "GRAPE"});
  ASSERT_NE(wl, nullptr);
  const struct {
    const char* word;
    std::int32_t n;
    std::vector<std::string> words;
  } cases[] = {
      {"CHERRY", 3, {"DATE", "ELDER", "FIG"}},
      {"ELDER", -3, {"DATE", "CHERRY", "BANANA"}},
      {"CHERRY", -10, {"BANANA", "APPLE"}},
      {"COCONUT", 2, {"DATE", "ELDER"}},  // need not be in the table
      {"GRAPE", 5, {}},
      {"CHERRY", 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + std::to_string(c.n));
    EXPECT_EQ(neighbours(wl, c.word, c.n), c.words) << stack_text();
  }
  Drop drop{{nullptr, drop_filter}, "DATE"};
  EXPECT_EQ(neighbours(wl, "CHERRY", 3, &drop.head), (std::vector<std::string>{"ELDER", "FIG", "GRAPE"}));
  EXPECT_EQ(stack(), std::vector<int>{});
}

TEST_F(WordQueryTest, SixHundredNeighboursComeInTwoFetches) {
  std::vector<std::string> words;
  for (int i = 0; i < 700; ++i) {
    char w[8];
    std::snprintf(w, sizeof w, "N%04d", i);
    words.push_back(w);
  }
  DrwaWordList* wl = soundex_list(words);
  ASSERT_NE(wl, nullptr);
  const std::vector<std::string> got = neighbours(wl, "N0010", 600);
  ASSERT_EQ(got.size(), 600u);
  EXPECT_EQ(got.front(), "N0011");
  EXPECT_EQ(got.back(), "N0610");
}

// ---- errors and the work area --------------------------------------------------------

TEST_F(WordQueryTest, ErrorsAndTheWorkAreasLife) {
  DrwaWordList* wl = make({{"soundex", "1"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  Runs runs;
  // An operation past the number of groups.
  EXPECT_EQ(expand(wl, {"A"}, 4, &runs), 1);
  EXPECT_EQ(stack().back(), kDrwaErrFailed);
  ASSERT_NE(wl->query, nullptr);
  // Closing frees the work area; a closed word list refuses both slots.
  drueclear(kh_);
  ASSERT_EQ(wl->ops.close(wl, 2), 0) << stack_text();
  EXPECT_EQ(wl->query, nullptr);
  ASSERT_EQ(wl->ops.mode(wl, 0, kDrwaModeDrop), 0) << stack_text();
  EXPECT_EQ(expand(wl, {"A%"}, kDrwaOpWildcard, &runs), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrNotOpen, kDrwaErrPrepare}));
  drueclear(kh_);
  EXPECT_EQ(neighbours(wl, "A", 2), std::vector<std::string>{"(failed)"});
  EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrNotOpen, kDrwaErrPrepare}));
  // Neighbours of a word list whose table is gone: the database's error.
  drueclear(kh_);
  wl->open = 1;
  EXPECT_EQ(neighbours(wl, "A", 2), std::vector<std::string>{"(failed)"});
  const std::vector<int> s = stack();
  EXPECT_NE(std::find(s.begin(), s.end(), kDrwaErrDatabase), s.end()) << stack_text();
  EXPECT_EQ(s.back(), kDrwaErrFailed);
}

}  // namespace
