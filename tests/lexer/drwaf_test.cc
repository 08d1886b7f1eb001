// The fuzzy expander over a real index table: a policy of SCOTT whose
// indexer (the one the Base engine's LIKE expansion runs) is bound and its
// table made, index words inserted as rows, and an engine stand-in whose
// slot 17 notes the patterns it is given and runs that indexer's LIKE
// expansion on the real database.
#include "lexer/words/drwaf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "index/drebi.h"
#include "kernel/drd.h"
#include "kernel/drub.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/words/mlfz.h"
#include "platform/core/heap.h"
#include "platform/nls/lang.h"
#include "support/drd_fixture.h"
#include "support/sql_trace.h"

namespace {

using Words = std::vector<std::string>;

// The engine as the expander sees it: a template and twenty slots, of
// which only slot 17 (LIKE expansion) is called.
struct LikeEngine {
  DrdTemplate head;
  void* slots[20];
  DrebiIndexer* ix;          // the indexer whose LIKE expansion runs
  std::vector<Words> calls;  // the patterns of each call, as given
};

int engine_like(void* e, const char* const* patterns, std::int32_t n, void* buffer, void* words, std::int32_t* nwords,
                std::int32_t max) {
  auto* eng = static_cast<LikeEngine*>(e);
  eng->calls.emplace_back(patterns, patterns + n);
  return drebilik(eng->ix, patterns, n, static_cast<DrubBuffer*>(buffer), static_cast<const char**>(words), nwords,
                  max);
}

class FuzzyTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    kh_->lang = langdefault();
    dictionary({"insert into dr$preference values (100, 'PREF100', 'SCOTT', 1, 7)",
                "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
                "values (101, 'POL101', 'SCOTT', 'DOCS', 'BODY', 'ID')",
                "insert into dr$policy_preference values (101, 6, 100)"});
    ASSERT_NE(drdcpolicy(kh_, 101), nullptr) << stack_text();
    ix_ = drebicreate(kh_, kh_->session_heap);
    ASSERT_NE(ix_, nullptr);
    ASSERT_EQ(drebibnd(ix_, 101, 100, 1, 0), 0) << stack_text();
    ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
    engine_.head = DrdTemplate{kDrdClassEngine, 1, "Base engine"};
    engine_.slots[kDrwafLikeSlot] = reinterpret_cast<void*>(&engine_like);
    engine_.ix = ix_;
  }
  void TearDown() override {
    plat::HeapManager::fail_never();
    if (made_) drwaffree(&ex_);
    if (ix_ != nullptr) drebifree(ix_);
    DrdTest::TearDown();
  }

  // The index words, one row each, committed.
  void index(const Words& words) {
    std::uint32_t doc = 1;
    for (const std::string& w : words)
      ASSERT_EQ(exec(kh_->connection,
                     "insert into DR_00101_I1T1 values ('" + w + "', " + std::to_string(doc++) + ", 1, NULL)"),
                0)
          << w;
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }

  void make(std::int32_t variant) {
    ASSERT_EQ(drwafinit(kh_, &ex_, &engine_, variant), 0) << stack_text();
    made_ = true;
  }

  // The words `word` expands to, in the order handed back; the result in *rc.
  Words expand(const std::string& word, int* rc) {
    char** words = nullptr;
    int count = 0;
    *rc = ex_.expand(&ex_, word.c_str(), &words, &count);
    Words out;
    for (int i = 0; *rc == 0 && i < count; ++i) out.emplace_back(words[i]);
    if (*rc == 0 && count == 0) {
      EXPECT_EQ(words, nullptr);
    }
    return out;
  }

  // The score the matcher gives `candidate` for `word`: the letter-count
  // bonus and, when there is one, the similarity.
  static int score(MlfzObject* fz, const std::string& word, const std::string& candidate) {
    const int bonus = mlfzbonus(&fz->tables, word.c_str(), candidate.c_str());
    return bonus == 0 ? 0 : bonus + mlfzsimilarity(fz, word.c_str(), candidate.c_str());
  }

  std::size_t blocks() { return kh_->heaps->block_count(kh_->session_heap); }
  std::string trace_path() { return support::sql_trace_path(dir_, kh_->connection); }
  void trace_on() { ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0); }
  MlfzObject* matcher() { return static_cast<DrwafPrivate*>(ex_.data)->matcher; }

  DrebiIndexer* ix_ = nullptr;
  LikeEngine engine_{};
  DrwaExpander ex_{};
  bool made_ = false;
};

const Words kSmiths = {"SMITH", "SMYTH", "SMITHERS", "SMOTE", "DOG"};

TEST_F(FuzzyTest, AWordOfAtMostTwoBytesIsItselfWithoutAQuery) {
  ASSERT_NO_FATAL_FAILURE(index(kSmiths));
  const struct {
    std::int32_t variant;
    const char* word;
    const char* result;
  } cases[] = {
      {1, "ab", "AB"},
      {1, "x", "X"},
      {1, "S9", "S9"},
      {2, "do", "DO"},  // a Latin word takes the ordinary path in variant 2 too
  };
  trace_on();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    if (made_) drwaffree(&ex_);
    ASSERT_NO_FATAL_FAILURE(make(c.variant));
    int rc = 0;
    EXPECT_EQ(expand(c.word, &rc), Words{c.result});
    EXPECT_EQ(rc, 0) << stack_text();
    EXPECT_EQ(drwafend(&ex_), 0);
  }
  EXPECT_TRUE(engine_.calls.empty());
  EXPECT_TRUE(support::exec_rows(trace_path(), "LIKE").empty());
}

// Variant 1, and variant 2 with a Latin word: the candidates the patterns
// find, ranked; only those scoring above 50 come back, best first.
TEST_F(FuzzyTest, RankedWordsScoreAboveFiftyBestFirst) {
  ASSERT_NO_FATAL_FAILURE(index(kSmiths));
  for (std::int32_t variant : {1, 2}) {
    SCOPED_TRACE(variant);
    if (made_) drwaffree(&ex_);
    ASSERT_NO_FATAL_FAILURE(make(variant));
    int rc = 0;
    const Words got = expand("SMITH", &rc);
    ASSERT_EQ(rc, 0) << stack_text();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "SMITH");
    EXPECT_NE(std::find(got.begin(), got.end(), "SMYTH"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "DOG"), got.end());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_GT(score(matcher(), "SMITH", got[i]), kDrwafMinScore) << got[i];
      if (i > 0) {
        EXPECT_GE(score(matcher(), "SMITH", got[i - 1]), score(matcher(), "SMITH", got[i])) << got[i];
      }
    }
    for (const std::string& w : kSmiths) {
      if (std::find(got.begin(), got.end(), w) == got.end()) {
        EXPECT_LE(score(matcher(), "SMITH", w), kDrwafMinScore) << w;
      }
    }
    // The matcher's patterns went to the engine, all in one call.
    ASSERT_FALSE(engine_.calls.empty());
    EXPECT_EQ(engine_.calls.back().front(), "sm%");
    EXPECT_EQ(drwafend(&ex_), 0);
  }
  // A word the patterns find nothing for: nothing.
  int rc = 0;
  EXPECT_EQ(expand("QUUX", &rc), Words{});
  EXPECT_EQ(rc, 0);
}

// The expander gives the word up (the query is too broad; nothing failed)
// with the engine's 50400 as its reason.
TEST_F(FuzzyTest, MoreThan5000MatchingIndexWordsFailWith50400AndLeaveNothing) {
  Words many;
  for (int i = 0; i < 5001; ++i) many.push_back("SMA" + std::to_string(10000 + i));
  ASSERT_NO_FATAL_FAILURE(index(many));
  ASSERT_NO_FATAL_FAILURE(make(1));
  const std::size_t before = blocks();
  int rc = 0;
  expand("SMITH", &rc);
  EXPECT_EQ(rc, kDrwaExpandTooMany);
  EXPECT_EQ(stack(), std::vector<int>{kDrebiTooMany}) << stack_text();
  EXPECT_EQ(blocks(), before);  // what was made for the word is freed at once
}

TEST_F(FuzzyTest, EndOfBatchAndDestroyFreeEverything) {
  ASSERT_NO_FATAL_FAILURE(index(kSmiths));
  const std::size_t start = blocks();
  ASSERT_NO_FATAL_FAILURE(make(1));
  const std::size_t made = blocks();
  int rc = 0;
  for (const char* w : {"SMITH", "DOG", "AB", "SMOTE"}) {
    expand(w, &rc);
    ASSERT_EQ(rc, 0) << w << stack_text();
  }
  EXPECT_GT(blocks(), made);
  EXPECT_EQ(drwafend(&ex_), 0);
  EXPECT_EQ(blocks(), made);
  expand("SMITH", &rc);
  EXPECT_EQ(drwaffree(&ex_), 0);  // ends the batch too
  made_ = false;
  EXPECT_EQ(ex_.data, nullptr);
  EXPECT_EQ(blocks(), start);
}

TEST_F(FuzzyTest, MatcherStatusesMapToTheirErrors) {
  const struct {
    int status;
    const char* text;
    int number;
    const char* shown;  // in the entry's text
  } cases[] = {
      {-2, "TABLES", kDrwafTables, "TABLES"},
      {-3, nullptr, kDrwafTables, "tables  cannot"},
      {-4, nullptr, kDrwafNoMemory, "-4"},
      {-6, nullptr, kDrwafNoMemory, "-6"},
      {-7, nullptr, kDrwafMatcher, "three characters"},
      {-1, nullptr, kDrwafMatcher, "-1"},
      {-99, nullptr, kDrwafMatcher, "-99"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    drueclear(kh_);
    EXPECT_EQ(drwaferror(kh_, c.status, c.text), 1);
    EXPECT_EQ(stack(), std::vector<int>{c.number});
    EXPECT_EQ(support::error_stack(kh_).at(0).second, 0);  // kind 0
    EXPECT_NE(support::error_text(kh_, 1).find(c.shown), std::string::npos) << support::error_text(kh_, 1);
  }
  drueclear(kh_);
  EXPECT_EQ(drwaferror(kh_, 0, "X"), 0);
  EXPECT_TRUE(stack().empty());
}

TEST_F(FuzzyTest, AFailedMatcherCreationReportsItsStatusWithTheTableSet) {
  const std::size_t start = blocks();
  plat::HeapManager::fail_after(1);  // the private record is made, the matcher is not
  EXPECT_EQ(drwafinit(kh_, &ex_, &engine_, 1), 1);
  plat::HeapManager::fail_never();
  EXPECT_EQ(stack(), std::vector<int>{kDrwafNoMemory}) << stack_text();
  const std::string text = support::error_text(kh_, 1);
  EXPECT_NE(text.find("-6"), std::string::npos) << text;
  EXPECT_NE(text.find("DEFAULT"), std::string::npos) << text;
  EXPECT_EQ(ex_.data, nullptr);
  EXPECT_EQ(blocks(), start);
}

// ---- kana ----------------------------------------------------------------

class KanaTest : public FuzzyTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(FuzzyTest::SetUp());
    kh_->lang = langfind("JAPANESE_JAPAN.UTF8");
    ASSERT_NE(kh_->lang, nullptr);
  }
  Words patterns(const std::string& word) {
    char* buf = nullptr;
    char** array = nullptr;
    int n = 0;
    EXPECT_EQ(drwafkpat(kh_, word.c_str(), &buf, &array, &n), 0) << stack_text();
    Words out(array, array + n);
    drumfree(kh_, kh_->heaps, kh_->session_heap, &array);
    drumfree(kh_, kh_->heaps, kh_->session_heap, &buf);
    return out;
  }
  // Bytes of a text in JA16EUC.
  static std::size_t euc_bytes(const std::string& s) {
    char out[256];
    lang::Area area{};
    return static_cast<std::size_t>(langconvert(out, sizeof out, langcsfind("JA16EUC"), s.data(), s.size(),
                                                langcsget(langfind("JAPANESE_JAPAN.UTF8")), &area));
  }
};

TEST_F(KanaTest, PatternsFollowThePrefixSuffixSmallKanaAndVariableTables) {
  const struct {
    const char* what;
    const char* word;
    Words patterns;
  } cases[] = {
      {"prefix row 1 (A5D0)", "バイオリン", {"バイオリン%", "バーイオリン%", "ヴァイオリン%", "ヴァーイオリン%"}},
      {"its other alternative is the longer prefix",
       "ヴァイオリン",
       {"バイオリン%", "バーイオリン%", "ヴァイオリン%", "ヴァーイオリン%"}},
      {"small kana after the prefix form the stem",
       "チョコ",
       {"チョコ%", "チョーコ%", "テョコ%", "テョーコ%", "ツィョコ%", "ツィョーコ%", "ティョコ%", "ティョーコ%"}},
      {"a suffix row, the long-vowel mark passed over",
       "サーブ",
       {"サヴ%", "サバ%", "サビ%", "サブ%", "サベ%", "サボ%", "サーヴ%", "サーバ%", "サービ%", "サーブ%", "サーベ%",
        "サーボ%"}},
      {"hiragana rows", "ずっと", {"ずっと%", "ずーっと%", "づっと%", "づーっと%"}},
      {"not kana: the first character, variable list 1", "日本", {"日本%", "日ッ本%", "日ヵ本%", "日ヶ本%"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(patterns(c.word), c.patterns);
  }
}

// A word too long for its parts keeps its first characters: cut where a
// character starts, so that no pattern passes 32 bytes in JA16EUC and
// every pattern is whole characters.
TEST_F(KanaTest, ALongWordIsCutOnACharacterBoundaryWithin32Bytes) {
  std::string word = "バ";
  for (int i = 0; i < 19; ++i) word += "イ";  // 40 bytes in JA16EUC
  std::string kept = "バ";
  for (int i = 0; i < 13; ++i) kept += "イ";  // 14 characters: 28 bytes
  EXPECT_EQ(patterns(word), (Words{kept + "%", kept + "ー%"}));
  std::string kanji;  // not kana: 21 characters, 42 bytes in JA16EUC
  for (int i = 0; i < 21; ++i) kanji += "日";
  const std::string first = kanji.substr(0, 14 * std::strlen("日"));
  const Words got = patterns(kanji);
  EXPECT_EQ(got, (Words{first + "%", first + "ッ%", first + "ヵ%", first + "ヶ%"}));
  for (const std::string& p : got) EXPECT_LE(euc_bytes(p), kDrwafKanaPattern) << p;
}

TEST_F(KanaTest, AKanaWordGetsEveryMatchingWordSortedUnranked) {
  ASSERT_NO_FATAL_FAILURE(
      index({"バイオリン", "ヴァイオリンケース", "ヴァイオリン", "バーイオリン", "バス", "ピアノ", "SMITH"}));
  ASSERT_NO_FATAL_FAILURE(make(2));
  int rc = 0;
  const Words got = expand("バイオリン", &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  EXPECT_EQ(got, (Words{"バイオリン", "バーイオリン", "ヴァイオリン", "ヴァイオリンケース"}));
  ASSERT_EQ(engine_.calls.size(), 1u);
  const Words& sent = engine_.calls[0];
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& p) { return p.rfind("バ", 0) == 0; }));
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](const std::string& p) { return p.rfind("ヴァ", 0) == 0; }));
  EXPECT_EQ(drwafend(&ex_), 0);
}

}  // namespace
