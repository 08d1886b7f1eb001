// Gists over paragraph results put into a session by hand: the index
// sort, the four modes, the position options, the settings that replace
// the caller's values, the reader and the handle's life after a refresh.
#include "linguistic/atagist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

using Themes = std::vector<std::pair<std::string, std::uint16_t>>;

TEST(GistIndexSort, AscendingWithTheBestLast) {
  struct Case {
    std::vector<std::uint32_t> values, index;
  } cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{3, 1, 2}, {1, 2, 0}},
      {{5, 5}, {0, 1}},
      {{1, 2, 1}, {0, 2, 1}},
      {{0, 9, 4, 9, 0}, {0, 4, 2, 1, 3}},
  };
  for (const auto& c : cases) {
    std::vector<std::uint32_t> index(c.values.size() + 1, 77);
    atkaindx(static_cast<std::uint32_t>(c.values.size()), c.values.data(), index.data());
    index.pop_back();
    EXPECT_EQ(index, c.index) << ::testing::PrintToString(c.values);
  }
}

// A sort of the top places only settles them exactly as the whole sort
// does, ties included, and leaves the index a permutation.
TEST(GistIndexSort, TopPlacesAsTheWholeSort) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245U + 12345U;
    return (seed >> 16) & 0x7FFFU;
  };
  for (std::uint32_t n : {1U, 2U, 7U, 100U, 1000U}) {
    for (std::uint32_t spread : {1U, 4U, 1000U}) {
      std::vector<std::uint32_t> values(n);
      for (std::uint32_t& v : values) v = next() % spread;
      std::vector<std::uint32_t> whole(n);
      atkaindx(n, values.data(), whole.data());
      for (std::uint32_t places : {0U, 1U, 3U, n - 1, n, n + 5}) {
        SCOPED_TRACE(::testing::Message() << "n " << n << " spread " << spread << " places " << places);
        std::vector<std::uint32_t> top(n);
        atkaindx(n, values.data(), top.data(), places);
        for (std::uint32_t i = 0; i < std::min(places, n); ++i) ASSERT_EQ(top[n - 1 - i], whole[n - 1 - i]) << i;
        std::vector<bool> seen(n, false);
        for (std::uint32_t p : top) {
          ASSERT_LT(p, n);
          EXPECT_FALSE(seen[p]) << p;
          seen[p] = true;
        }
      }
    }
  }
}

class Gists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    AtdatBuilder b;
    b.word("x", {0}, "");
    ASSERT_EQ(lingtest::use_image(&image_, b.build()), "");
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
  }
  void TearDown() override {
    if (h_ != nullptr) ataRelease(&h_);
    if (s_ != nullptr) ataClose(&s_);
  }

  void result(const Themes& themes, std::uint32_t total) { lingtest::add_result(s_, themes, total); }

  // Paragraphs, then the document's result.
  void document(const std::vector<Themes>& paras, const Themes& doc, std::uint32_t total = 1000) {
    for (const auto& p : paras) result(p, p.empty() ? 0 : 100);
    result(doc, total);
  }

  // The gist's paragraph numbers (1-based).
  std::vector<std::uint32_t> gist(int formula, int topics, int options, int percent, int depth) {
    if (h_ != nullptr) ataRelease(&h_);
    EXPECT_EQ(ataGGen(s_, &h_, formula, topics, options, percent, depth), kAtaDone);
    std::vector<std::uint32_t> out;
    if (h_ == nullptr) return out;
    std::vector<std::uint32_t> numbers(h_->count + 1);
    std::uint32_t got = 0;
    EXPECT_EQ(ataGGet(h_, h_->count + 1, numbers.data(), &got), kAtaDone);
    out.assign(numbers.begin(), numbers.begin() + got);
    return out;
  }

  std::vector<std::uint32_t> select(atkasw sw) {
    std::vector<std::uint32_t> out(s_->result_count + 1);
    const std::uint32_t n = s_->result_count - 1;
    out.resize(atkaSelect(s_, s_->results, n, &sw, out.data()));
    return out;
  }

  static atkasw switches(std::uint8_t cutoff, std::uint8_t mode, std::uint8_t nofm, std::uint8_t fpar,
                         std::int32_t bnum) {
    atkasw sw{};
    sw.cutoff_atkasw = cutoff;
    sw.mdid_atkasw = mode;
    sw.nofm_atkasw = nofm;
    sw.fpar_atkasw = fpar;
    sw.bnum_atkasw = bnum;
    std::memset(sw.use_atkasw, 1, sizeof(sw.use_atkasw));
    return sw;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  AtaHandle* h_ = nullptr;
};

// Five document themes; each of the first four has one best paragraph, the
// fifth (past the default four topics) the heaviest paragraph of all.
const std::vector<Themes> kEight = {
    {{"other", 100}}, {{"alpha", 50}}, {{"alpha sub", 90}},
    {{"beta", 100}},  {{"gamma", 70}}, {{"delta", 60}, {"beta", 10}},
    {{"eps", 255}},   {{"gamma", 10}},
};
const Themes kFive = {{"alpha cat", 200}, {"beta", 150}, {"gamma", 100}, {"delta", 80}, {"eps", 60}};

TEST_F(Gists, DefaultSettingsTakeTheBestParagraphOfFourThemes) {
  document(kEight, kFive);
  // The caller's values are replaced by the settings (formula 2, four
  // topics, one per topic, depth 1).
  EXPECT_EQ(gist(8, 16, 0x1f, 10, 50), (std::vector<std::uint32_t>{3, 4, 5, 6}));
  // The document's theme texts are cut at their first blank for good.
  EXPECT_STREQ(s_->results[8]->themes[0].text, "alpha");
  // The paragraph's own text is left as it was.
  EXPECT_STREQ(s_->results[2]->themes[0].text, "alpha sub");
}

TEST_F(Gists, CallerValuesWhenTheSettingsGiveNoFormula) {
  document(kEight, kFive);
  s_->settings->atits->AbsFormula_atits = 0;
  struct Case {
    int formula, topics, options, percent, depth;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {2, 5, 0, 1, 0, {3, 4, 5, 6, 7}},  // five topics: eps's paragraph joins
      {2, 1, 0, 2, 0, {2, 3}},           // two per topic
      {3, 2, 0, 1, 0, {}},               // formula 3 is taken as 1: a tenth of 8 paragraphs is none
      {3, 2, 0, 3, 0, {3, 4}},           // three tenths of 8: the two best totals
      {1, 4, 0, 5, 0, {2, 3, 4, 5}},     // mode 1: half of the paragraphs by total
      {1, 4, 0, 5, 2, {3, 4}},           // at most depth
  };
  for (const auto& c : cases)
    EXPECT_EQ(gist(c.formula, c.topics, c.options, c.percent, c.depth), c.want) << c.formula << " " << c.topics;
}

TEST_F(Gists, OptionBit0x10IgnoresThemesBelowTwiceParMin) {
  document(kEight, kFive);
  s_->settings->atits->AbsFormula_atits = 0;
  s_->settings->atits->ParMin_atits = 75000;  // 2 x 75,000: alpha (200 x 1,000) and beta (150 x 1,000) pass
  EXPECT_EQ(gist(2, 4, 0x10, 1, 0), (std::vector<std::uint32_t>{3, 4}));
}

TEST_F(Gists, ModeOneTakesTenthsOfTheParagraphsUpToTheLimit) {
  std::vector<Themes> paras;
  for (int i = 0; i < 20; ++i) paras.push_back({{"alpha", static_cast<std::uint16_t>(i + 1)}});
  document(paras, {{"alpha", 200}});
  EXPECT_EQ(select(switches(1, 1, 3, 0, 99)), (std::vector<std::uint32_t>{14, 15, 16, 17, 18, 19}));
  EXPECT_EQ(select(switches(1, 1, 3, 0, 4)), (std::vector<std::uint32_t>{16, 17, 18, 19}));
  EXPECT_EQ(select(switches(1, 4, 3, 0, 99)).size(), 6U) << "mode 4 takes tenths as mode 1";
}

TEST_F(Gists, NothingToChoose) {
  struct Case {
    const char* name;
    std::vector<Themes> paras;
    Themes doc;
  } cases[] = {
      {"one paragraph", {{{"alpha", 50}}}, {{"alpha", 200}}},
      {"document without themes", {{{"alpha", 50}}, {{"beta", 50}}}, {}},
      {"every paragraph chosen", {{{"alpha", 50}}, {{"beta", 50}}}, {{"alpha", 200}, {"beta", 100}}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    document(c.paras, c.doc);
    EXPECT_EQ(gist(2, 4, 1, 1, 1), std::vector<std::uint32_t>{}) << c.name;
    ASSERT_NE(h_, nullptr);
    std::uint32_t count = 9;
    EXPECT_EQ(ataGCount(h_, 1, &count), kAtaDone);
    EXPECT_EQ(count, 0U) << c.name;
  }
}

TEST_F(Gists, PositionOptions) {
  // Paragraph 0 matches nothing, 1 a little, 2 nothing, 7 the most, the
  // last a little.
  auto paras = [](int n) {
    std::vector<Themes> p(static_cast<std::size_t>(n), Themes{{"other", 10}});
    p[1] = {{"alpha", 5}};
    p[7] = {{"alpha", 200}};
    p[static_cast<std::size_t>(n - 1)] = {{"alpha", 1}};
    return p;
  };
  struct Case {
    int paragraphs;
    std::uint8_t fpar;
    std::vector<std::uint32_t> want;
  } cases[] = {
      {12, 99, {1, 2, 7}},                 // automatic on 11 or more: first with a total and the next, not the last
      {11, 99, {1, 2, 7}}, {10, 99, {7}},  // automatic below 11: none
      {12, 8, {7, 11}},                    // the last, its total not 0
      {12, 2, {1, 7}},     {12, 4, {2, 7}}, {12, 0, {7}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    document(paras(c.paragraphs), {{"alpha", 200}});
    EXPECT_EQ(select(switches(1, 2, 1, c.fpar, 0)), c.want) << c.paragraphs << " fpar " << int{c.fpar};
  }
}

TEST_F(Gists, ReaderHandsOutFromTheCursorAndOutlivesTheResults) {
  document(kEight, kFive);
  s_->settings->atits->AbsMaxTopics_atits = 3;
  ASSERT_EQ(ataGGen(s_, &h_, 0, 0, 0, 0, 0), kAtaDone);
  ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);  // the handle keeps its own numbers
  std::uint32_t numbers[4] = {}, got = 9;
  EXPECT_EQ(ataGGet(h_, 2, numbers, &got), kAtaMore);
  EXPECT_EQ(got, 2U);
  EXPECT_EQ(numbers[0], 3U);
  EXPECT_EQ(numbers[1], 4U);
  EXPECT_EQ(ataGGet(h_, 2, numbers, &got), kAtaDone);
  EXPECT_EQ(got, 1U);
  EXPECT_EQ(numbers[0], 5U);
  EXPECT_EQ(ataGGet(h_, 2, numbers, &got), kAtaDone);
  EXPECT_EQ(got, 0U);

  AtaHandle fake{};
  EXPECT_EQ(ataGGet(nullptr, 2, numbers, &got), kAtaNothing);
  EXPECT_EQ(ataGGet(&fake, 2, numbers, &got), kAtaNothing);
  EXPECT_EQ(ataGGet(h_, 2, nullptr, &got), kAtaNothing);
  EXPECT_EQ(ataRelease(&h_), kAtaDone);
  EXPECT_EQ(h_, nullptr);
}

TEST(GistsWithoutSession, NoSessionOrSettings) {
  AtaHandle* h = nullptr;
  EXPECT_EQ(ataGGen(nullptr, &h, 2, 4, 1, 1, 1), kAtaNothing);
  AtiSession bare{};
  EXPECT_EQ(ataGGen(&bare, &h, 2, 4, 1, 1, 1), kAtaNothing);
  EXPECT_EQ(h, nullptr);
}
}  // namespace
