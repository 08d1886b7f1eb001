// Tests of the Korean lexer over the fixture dictionary: the tokens of
// documents and query texts, batches across calls and refills, binding
// (the session character set, missing dictionaries, the folder), and the
// Hanja reading table.
#include "lexer/drlk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ko_support.h"
#include "platform/nls/lang.h"
#include "support/env.h"
#include "support/lexer_fixture.h"
#include "support/temp_dir.h"

namespace {

using kotest::euc;
using namespace lexertest;

class DrlkTest : public LexerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LexerTest::SetUp());
    kh_->lang = langfind("KOREAN_KOREA.EUC-KR");
    ASSERT_NE(kh_->lang, nullptr);
    home_.set(kotest::home());
  }

  // A policy whose lexer preference is the Korean lexer (object 3).
  DrdPolicy* korean_policy() {
    const std::int32_t id = next_id_++;
    dictionary({"insert into dr$preference values (" + std::to_string(id) + ", 'KPREF" + std::to_string(id) +
                "', 'SCOTT', 3, 4)"});
    return policy(id);
  }

  DrlLexer* korean(TestFilter* f) { return lexer_of(korean_policy(), f); }

  // The tokens of one document `text` in index mode, `max` a call.
  std::vector<Tok> tokens_of(const std::string& text, int max = 0, int chunk = 8192) {
    TestFilter* f = filter();
    f->chunk = chunk;
    f->add("1", text);
    DrlLexer* lx = korean(f);
    EXPECT_NE(lx, nullptr) << stack_text();
    if (!lx) return {};
    EXPECT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    return document(lx, max);
  }

  support::ScopedEnv home_{"VELMOR_HOME"};
};

// A word token of EUC-KR text with its character offset and span.
Tok kword(const std::string& utf8, int offset, int span) { return Tok{kDrlTypeWord, euc(utf8), offset, span}; }
Tok end_at(int offset) { return Tok{kDrlTypeEnd, "", offset, 0}; }

struct DocCase {
  const char* name;
  std::string text;
  std::vector<Tok> tokens;
};

const DocCase kDocs[] = {
    {"an empty document gives one type-7 token", "", {end_at(0)}},
    {"nouns before particles", euc("한국은 학교에서"), {kword("한국", 0, 2), kword("학교", 4, 2), end_at(8)}},
    {"a Hanja word reads in Hangul with the Hanja's span", euc("韓國인은"), {kword("한국인", 0, 3), end_at(4)}},
    {"a Hanja run alone", euc("學校 韓國"), {kword("학교", 0, 2), kword("한국", 3, 2), end_at(5)}},
    {"Latin words are upper-cased",
     "abc e-mail " + euc("한국"),
     {word("ABC", 0), word("E-MAIL", 4), kword("한국", 11, 2), end_at(13)}},
    {"one syllable and a two-letter Latin word give no token",
     euc("학 ") + "ab " + euc("사람"),
     {kword("사람", 5, 2), end_at(7)}},
    {"an inner 0 byte is stepped over",
     euc("한국") + std::string(1, '\0') + euc("학교에서"),
     {kword("한국", 0, 2), kword("학교", 3, 2), end_at(7)}},
    {"two segments of one run", euc("한국사람은"), {kword("한국", 0, 2), kword("사람", 2, 2), end_at(5)}},
};

TEST_F(DrlkTest, DocumentTokens) {
  for (const DocCase& c : kDocs) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tokens_of(c.text), c.tokens);
  }
}

// With one token asked for at a time, a run of two segments takes two
// calls, and nothing is lost or repeated.
TEST_F(DrlkTest, OneTokenAtATime) {
  const std::vector<Tok> want = {kword("한국", 0, 2), kword("사람", 2, 2), kword("학교", 6, 2), end_at(10)};
  EXPECT_EQ(tokens_of(euc("한국사람은 학교에서"), 1), want);
}

// A long document crosses many refills (also in small reads that split
// two-byte characters); every token keeps its character offset.
TEST_F(DrlkTest, RefillsKeepOffsets) {
  std::string text;
  std::vector<Tok> want;
  int chars = 0;
  for (int i = 0; i < 3000; ++i) {
    const bool latin = i % 7 == 0;
    text += latin ? std::string("xyz ") : euc("한국은 ");
    want.push_back(latin ? word("XYZ", chars) : kword("한국", chars, 2));
    chars += latin ? 4 : 4;
  }
  want.push_back(end_at(chars));
  for (int chunk : {8192, 4099, 7}) {
    SCOPED_TRACE(chunk);
    EXPECT_EQ(tokens_of(text, 0, chunk), want);
  }
}

// A stretch longer than the 33 bytes left at a refill that runs across the
// end of a read is segmented whole, not cut there (nor a two-byte
// character split), whatever the size of the reads.
TEST_F(DrlkTest, AStretchAcrossAReadIsNotCut) {
  struct Case {
    const char* name;
    int at;                  // where the stretch begins
    std::string stretch;     // EUC-KR or ASCII
    std::vector<Tok> after;  // its tokens, offsets counted from the stretch
  };
  std::string korean, ks;
  std::vector<Tok> koreans;
  for (int i = 0; i < 10; ++i) {
    korean += euc("한국");
    koreans.push_back(kword("한국", 2 * i, 2));
  }
  const Case cases[] = {
      {"a Latin word", 8191 - 36, std::string(40, 'x'), {word(std::string(40, 'X'), 0)}},
      {"a Hangul run starting at an odd byte", 8191 - 37, korean, koreans},
  };
  for (const Case& c : cases) {
    for (int chunk : {8192, 1000}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(chunk));
      std::string text(static_cast<std::size_t>(c.at), ' ');
      text += c.stretch + " ";
      std::vector<Tok> want;
      const int base = c.at;
      for (Tok t : c.after) {
        t.offset += base;
        want.push_back(t);
      }
      const int chars = base + static_cast<int>(c.stretch[0] < 0 ? c.stretch.size() / 2 : c.stretch.size()) + 1;
      want.push_back(end_at(chars));
      EXPECT_EQ(tokens_of(text, 0, chunk), want);
    }
  }
}

TEST_F(DrlkTest, BatchesEndWithinTheLimits) {
  std::string text;
  for (int i = 0; i < 600; ++i) text += euc("한국사람은 ");
  TestFilter* f = filter();
  f->add("1", text);
  DrlLexer* lx = korean(f);
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  int total = 0, rc = 0;
  while (rc != 2) {
    DrlToken* toks = nullptr;
    int n = 0;
    rc = lx->ops.tokens(lx, 0, &toks, &n);
    ASSERT_NE(rc, 1);
    ASSERT_LE(n, kDrlBatchMax);
    for (int i = 0; i < n; ++i)
      if (toks[i].type == kDrlTypeWord) ++total;
  }
  EXPECT_EQ(total, 1200);
}

struct QueryCase {
  const char* name;
  std::string text;
  bool wildcard;
  std::vector<Tok> tokens;
};

const QueryCase kQueries[] = {
    {"a query word with '%' comes whole",
     euc("한국") + "%",
     true,
     {Tok{kDrlTypeWord, euc("한국") + "%", 0, 3}, end_at(3)}},
    {"without the wildcard flag '%' is no letter", euc("한국") + "%", false, {kword("한국", 0, 2), end_at(3)}},
    {"a query word is segmented", euc("학교에서"), false, {kword("학교", 0, 2), end_at(4)}},
    {"Latin in a query is upper-cased", "abc", true, {word("ABC", 0), end_at(3)}},
};

TEST_F(DrlkTest, QueryTexts) {
  DrlLexer* lx = korean(filter());
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  for (const QueryCase& c : kQueries) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(query(lx, c.text.c_str(), c.wildcard), c.tokens);
  }
}

// The basic lexer's attributes are accepted and change nothing: Latin is
// upper-cased even with mixed case asked for.
TEST_F(DrlkTest, AttributesAreAcceptedWithoutEffect) {
  const std::int32_t id = next_id_++;
  const std::string pid = std::to_string(id);
  dictionary({"insert into dr$preference values (" + pid + ", 'KPREF" + pid + "', 'SCOTT', 3, 4)",
              "insert into dr$preference_attribute values (" + pid + ", 'mixed_case', '1', 1)",
              "insert into dr$preference_attribute values (" + pid + ", 'join_chars', '-', 2)"});
  TestFilter* f = filter();
  f->add("1", "Mixed Case " + euc("한국"));
  DrlLexer* lx = lexer_of(policy(id), f);
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("MIXED", 0), word("CASE", 6), kword("한국", 11, 2), end_at(13)}));
}

TEST_F(DrlkTest, ASessionSetOtherThanEucKrGives11102) {
  kh_->lang = langdefault();
  EXPECT_EQ(drlkcreate(kh_, kh_->session_heap), nullptr);
  EXPECT_EQ(top_error(), 11102);
}

TEST_F(DrlkTest, AMissingDictionaryFailsBindWith11101AndItsPath) {
  support::TempDir empty;
  home_.set(empty.path() + "/");
  EXPECT_EQ(korean(filter()), nullptr);
  EXPECT_EQ(top_error(), 11101);
  EXPECT_NE(stack_text().find(empty.path() + "/zyn73/data/drkoxdic.dat"), std::string::npos) << stack_text();
}

// Without VELMOR_HOME (unset, or set but empty) the dictionaries come
// from the folder the build made them in, as the stemming lexicons come
// from the build's folder without ZYN73.
TEST_F(DrlkTest, WithoutAHomeTheBuildsDictionariesAreRead) {
  for (const char* how : {"unset", "empty"}) {
    SCOPED_TRACE(how);
    if (std::string(how) == "unset")
      home_.unset();
    else
      home_.set("");
    TestFilter* f = filter();
    f->add("1", euc("한국"));
    DrlLexer* lx = korean(f);
    ASSERT_NE(lx, nullptr) << stack_text();
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    EXPECT_EQ(document(lx), (std::vector<Tok>{kword("한국", 0, 2), end_at(2)}));
  }
}

TEST_F(DrlkTest, AHomeTooLongForItsBufferGives11101) {
  home_.set("/" + std::string(300, 'k'));
  EXPECT_EQ(korean(filter()), nullptr);
  EXPECT_EQ(top_error(), 11101);
  EXPECT_EQ(stack_text().find(std::string(300, 'k')), std::string::npos) << stack_text();
}

// ---- The Hanja reading table ----

TEST(DrlkHanja, TheGivenRowsAscendingAndClosed) {
  const DrlkHanjaRow given_first[] = {
      {0xCAA1, 0xB0A1}, {0xCABD, 0xB0A2}, {0xCAC9, 0xB0A3}, {0xCAE1, 0xB0A5}, {0xCAEB, 0xB0A8}};
  const DrlkHanjaRow given_last[] = {{0xFDE9, 0xC8EF}, {0xFDEA, 0xC8F1}, {0xFDFE, 0xC8F3}, {0xFDFF, 0}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(kDrlkHanja[i].start, given_first[i].start) << i;
    EXPECT_EQ(kDrlkHanja[i].reading, given_first[i].reading) << i;
  }
  for (int i = 0; i < 4; ++i) {
    const DrlkHanjaRow& r = kDrlkHanja[kDrlkHanjaRows - 4 + i];
    EXPECT_EQ(r.start, given_last[i].start) << i;
    EXPECT_EQ(r.reading, given_last[i].reading) << i;
  }
  for (int i = 1; i < kDrlkHanjaRows; ++i) EXPECT_LT(kDrlkHanja[i - 1].start, kDrlkHanja[i].start) << i;
}

struct HanjaCase {
  const char* name;
  std::string text;
  std::string reading;
};

const HanjaCase kHanja[] = {
    {"the first Hanja of a run", "\xCA\xA1", euc("가")},
    {"a Hanja inside a run", "\xCA\xA5", euc("가")},
    {"the row kept as given: CABD reads 각", "\xCA\xBD", euc("각")},
    {"the last row kept as given: FDFE reads 흴", "\xFD\xFE", euc("흴")},
    {"Hangul and ASCII stay", euc("한") + "a", euc("한") + "a"},
    {"a word of Hanja", euc("韓國學校"), euc("한국학교")},
};

TEST(DrlkHanja, Readings) {
  for (const HanjaCase& c : kHanja) {
    SCOPED_TRACE(c.name);
    std::string buf(c.text.size() + 1, '\0');
    drlkhanja(buf.data(), c.text.c_str());
    EXPECT_EQ(std::string(buf.c_str()), c.reading);
  }
}

}  // namespace
