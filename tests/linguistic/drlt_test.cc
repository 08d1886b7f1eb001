// The theme lexer made by the factory (row 4 of the lexer class) on the
// real embedded database, over the image the build made: documents and
// queries as theme tokens, the batch limits, the modes and binds, and the
// failures of creation.
#include "linguistic/kernel/drlt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/kernel/drxf.h"
#include "linguistic/ling_image.h"
#include "support/env.h"
#include "support/lexer_fixture.h"
#include "support/program.h"

namespace {

using lexertest::Attr;
using lexertest::TestFilter;

struct Theme {
  std::string text;
  int offset, value, weight, type;
  bool operator==(const Theme& o) const {
    return text == o.text && offset == o.offset && value == o.value && weight == o.weight && type == o.type;
  }
};
std::ostream& operator<<(std::ostream& os, const Theme& t) {
  return os << "{" << t.text << " o" << t.offset << " v" << t.value << " w" << t.weight << " t" << t.type << "}";
}

class ThemeLexer : public lexertest::LexerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LexerTest::SetUp());
    lset_.unset();
    ldic_.unset();
    data_.set(lingtest::built_image_path());
  }
  void TearDown() override {
    if (kh_ != nullptr && kh_->ling_session != nullptr) drxfclose(kh_);
    LexerTest::TearDown();
  }

  // A theme lexer of a new policy, over filter `f`.
  DrlLexer* make(TestFilter* f) {
    const std::int32_t id = next_id_++;
    dictionary({"insert into dr$preference values (" + std::to_string(id) + ", 'THEMES" + std::to_string(id) +
                "', 'SCOTT', 4, 4)"});
    return lexer_of(policy(id), f);
  }

  // Every token of one batch; *rc its result.
  static std::vector<Theme> batch(DrlLexer* lx, int max = 0, int* rc = nullptr) {
    DrlToken* toks = nullptr;
    int n = 0;
    const int r = lx->ops.tokens(lx, max, &toks, &n);
    if (rc != nullptr) *rc = r;
    std::vector<Theme> out;
    for (int i = 0; i < n; ++i)
      out.push_back({toks[i].text != nullptr ? std::string(toks[i].text, toks[i].length) : "", toks[i].offset,
                     toks[i].value, toks[i].weight, toks[i].type});
    return out;
  }

  // What every theme batch must be: type-11 tokens with texts of at most
  // 64 bytes and one offset, theme numbers from 1 up by at most one, the
  // offset the total of each number's first share, then one type-7 token.
  static ::testing::AssertionResult well_formed(const std::vector<Theme>& b, int most) {
    if (b.empty() || b.back().type != kDrlTypeEnd) return ::testing::AssertionFailure() << "no type-7 token at the end";
    int number = 0, total = 0;
    for (std::size_t k = 0; k + 1 < b.size(); ++k) {
      const Theme& t = b[k];
      if (t.type != kDrlTypeTheme) return ::testing::AssertionFailure() << "type at " << k;
      if (t.text.empty() || t.text.size() > 64) return ::testing::AssertionFailure() << "text at " << k;
      if (t.value != number && t.value != number + 1) return ::testing::AssertionFailure() << "number at " << k;
      if (t.value == number + 1) total += t.weight;
      number = t.value;
      if (t.offset != b[0].offset) return ::testing::AssertionFailure() << "offset at " << k;
    }
    if (number > most) return ::testing::AssertionFailure() << number << " themes";
    if (b.size() > 1 && b[0].offset != total)
      return ::testing::AssertionFailure() << "offset " << b[0].offset << " total " << total;
    return ::testing::AssertionSuccess();
  }

  support::ScopedEnv lset_{"VLM_VDO_LSET"};
  support::ScopedEnv ldic_{"VLM_VDO_LDIC"};
  support::ScopedEnv data_{"VLM_VDO_DATA"};
};

const char* kRates =
    "The central bank raised interest rates on Tuesday, saying that inflation in the economy had risen faster than "
    "expected.\n\nBanks across the country followed with higher rates on loans and mortgages. Economists expect "
    "the bank to raise rates again if prices keep rising.\n";

TEST_F(ThemeLexer, Documents) {
  TestFilter* f = filter();
  f->add("1", kRates);
  f->add("2", "");
  f->add("3", "the of and");
  DrlLexer* lx = make(f);
  ASSERT_NE(lx, nullptr) << stack_text();
  EXPECT_EQ(lx->head.cls, kDrdClassLexer);
  EXPECT_EQ(lx->head.obj, kDrlTemplateTheme);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  EXPECT_STREQ(key, "1");
  int rc = 0;
  const std::vector<Theme> rates = batch(lx, 0, &rc);
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(well_formed(rates, 32));
  ASSERT_GT(rates.size(), 2u);
  bool inflation = false;
  for (const Theme& t : rates) inflation = inflation || t.text.rfind("inflation", 0) == 0;
  EXPECT_TRUE(inflation) << ::testing::PrintToString(rates);
  // Themes of a paragraph are the texts the first level of each group
  // begins with; deeper entries carry the number before them.
  EXPECT_EQ(rates[0].value, 1);
  // Documents without themes: the type-7 token alone.
  for (const char* k : {"2", "3"}) {
    ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
    EXPECT_STREQ(key, k);
    EXPECT_EQ(batch(lx, 0, &rc), (std::vector<Theme>{{"", 0, 0, 0, kDrlTypeEnd}})) << k;
    EXPECT_EQ(rc, 2);
  }
  EXPECT_EQ(lx->ops.start(lx, &op, &key), 2);
  // Each batch leaves the session without results.
  EXPECT_EQ(static_cast<AtiSession*>(kh_->ling_session)->result_count, 0u);
}

TEST_F(ThemeLexer, LimitOfThemes) {
  TestFilter* f = filter();
  f->add("1", kRates);
  DrlLexer* lx = make(f);
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  EXPECT_TRUE(well_formed(batch(lx, 2), 2));
}

// 200 dictionary entries (Debian package dict-gcide, made into a load
// file by bench/gcide_docs.py): every batch is well formed with at most 32
// themes.
TEST_F(ThemeLexer, DictionaryEntriesHaveAtMost32Themes) {
  support::Program docs({"/usr/bin/python3", std::string(DOVRANE_LINGUISTIC_LISTS) + "/../../bench/gcide_docs.py",
                         "200", "4000", "docs.load", "docs.csv"},
                        {}, dir_.path());
  ASSERT_EQ(docs.wait(), 0) << docs.err();
  const std::string load = dir_.read("docs.load");
  TestFilter* f = filter();
  for (std::size_t at = 0; (at = load.find("<TEXTSTART: ID=", at)) != std::string::npos;) {
    const std::size_t body = load.find(">\n", at) + 2, end = load.find("<TEXTEND>", body);
    f->add(load.substr(at + 15, load.find(',', at) - at - 15), load.substr(body, end - body));
    at = end;
  }
  ASSERT_EQ(f->texts.size(), 200u);
  DrlLexer* lx = make(f);
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  int themed = 0;
  while (lx->ops.start(lx, &op, &key) == 0) {
    int rc = 0;
    const std::vector<Theme> b = batch(lx, 0, &rc);
    ASSERT_EQ(rc, 2) << key << stack_text();
    EXPECT_TRUE(well_formed(b, 32)) << key;
    if (b.size() > 1) ++themed;
  }
  EXPECT_GT(themed, 100);
}

TEST_F(ThemeLexer, Queries) {
  DrlLexer* lx = make(filter());
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  // Expansion off: the squeezed text, cut at 64 bytes, is the one theme.
  std::string text = "  alpha  beta\t\tgamma";
  while (text.size() < 100) text += "  word";
  std::string want = "alpha beta gamma";
  while (want.size() < 64) want += " word";
  want.resize(64);
  ASSERT_EQ(lx->ops.query(lx, text.c_str(), 0), 0);
  EXPECT_EQ(batch(lx), (std::vector<Theme>{{want, 255, 1, 255, kDrlTypeTheme}, {"", 0, 0, 0, kDrlTypeEnd}}));
  // A cut that falls on the blank between two words ends before it.
  const std::string word63(63, 'a'), cut = word63 + "  of America";
  ASSERT_EQ(lx->ops.query(lx, cut.c_str(), 0), 0);
  EXPECT_EQ(batch(lx), (std::vector<Theme>{{word63, 255, 1, 255, kDrlTypeTheme}, {"", 0, 0, 0, kDrlTypeEnd}}));
  // Expansion on (turned back on by the batch): the query's themes.
  int rc = 0;
  ASSERT_EQ(lx->ops.query(lx, "inflation", 1), 0);
  const std::vector<Theme> got = batch(lx, 0, &rc);
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(well_formed(got, 16));
  ASSERT_GT(got.size(), 1u);
  EXPECT_GE(got[0].offset, 1);
  bool inflation = false;
  for (const Theme& t : got) inflation = inflation || t.text.rfind("inflation", 0) == 0;
  EXPECT_TRUE(inflation) << ::testing::PrintToString(got);
  // A word whose themes have no category passes the filters only when all
  // three are off: its head comes back all the same.
  ASSERT_EQ(lx->ops.query(lx, "Zorblax", 1), 0);
  const std::vector<Theme> odd = batch(lx, 0, &rc);
  EXPECT_EQ(rc, 2);
  EXPECT_TRUE(well_formed(odd, 16));
  EXPECT_EQ(static_cast<AtiSession*>(kh_->ling_session)->result_count, 0u);
}

TEST_F(ThemeLexer, ModesAndBinds) {
  TestFilter* f = filter();
  DrlLexer* lx = make(f);
  ASSERT_NE(lx, nullptr) << stack_text();
  const struct {
    const char* name;
    int mode;
    int rc;
  } modes[] = {{"3", 3, 1}, {"0", 0, 1}, {"index", kDrlModeIndex, 0}, {"query", kDrlModeQuery, 0}};
  for (const auto& m : modes) {
    drueclear(kh_);
    EXPECT_EQ(lx->ops.mode(lx, m.mode), m.rc) << m.name;
    EXPECT_EQ(top_error(), m.rc == 1 ? 50601 : 0) << m.name;
  }
  // Query mode: start is refused; index mode: query is refused.
  drueclear(kh_);
  std::int32_t op = 0;
  char* key = nullptr;
  EXPECT_EQ(lx->ops.start(lx, &op, &key), 1);
  EXPECT_EQ(top_error(), 50601);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  drueclear(kh_);
  EXPECT_EQ(lx->ops.query(lx, "x", 1), 1);
  EXPECT_EQ(top_error(), 50601);
  drueclear(kh_);
  EXPECT_EQ(lx->ops.start(lx, &op, nullptr), 1) << "a null key address";
  // A second bind: the same policy replaces the filter, another is refused.
  auto* t = reinterpret_cast<DrltLexer*>(lx);
  const std::int32_t bound = t->policy;
  TestFilter* g = filter();
  EXPECT_EQ(lx->ops.bind(lx, bound + 1000, &g->head, 7), 1);
  EXPECT_EQ(t->policy, bound);
  EXPECT_EQ(t->filter, &f->head);
  EXPECT_EQ(lx->ops.bind(lx, bound, &g->head, 7), 0);
  EXPECT_EQ(t->filter, &g->head);
  EXPECT_TRUE(stack().empty()) << stack_text();
}

TEST_F(ThemeLexer, CreationFailures) {
  // A multi-byte session: 11102 naming the character set (the session
  // opens first).
  kh_->lang = langfind("AMERICAN_AMERICA.UTF8");
  ASSERT_NE(kh_->lang, nullptr);
  drueclear(kh_);
  EXPECT_EQ(make(filter()), nullptr);
  EXPECT_EQ(top_error(), 11102);
  EXPECT_NE(stack_text().find("UTF8"), std::string::npos) << stack_text();
  ASSERT_EQ(drxfclose(kh_), 0);
  // No image: the session cannot be opened.
  kh_->lang = langdefault();
  data_.set(dir_.file("no-such-image.img"));
  drueclear(kh_);
  EXPECT_EQ(make(filter()), nullptr);
  const std::vector<int> s = stack();
  ASSERT_GE(s.size(), 2u) << stack_text();
  EXPECT_EQ(s[s.size() - 2], kDrxErrUnexpected);
  EXPECT_EQ(s.back(), kDrltErrNoSession);
}

TEST_F(ThemeLexer, NoSessionAtTheBatch) {
  DrlLexer* lx = make(filter());
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  ASSERT_EQ(drxfclose(kh_), 0);
  const std::string before = log();
  ASSERT_EQ(lx->ops.query(lx, "x", 1), 0);
  EXPECT_EQ(batch(lx).size(), 0u);
  EXPECT_EQ(log().substr(before.size()), "Dovrane functionality error\n");
}

}  // namespace
