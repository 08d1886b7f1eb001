// Paragraph theme candidates over a builder image of a few dozen words and
// a small catalogue: proper names joined, overlapping matches, every one of
// 256 matches used, the weak-word threshold, sums in the paragraph table,
// and the word pass (numbers discarded, all-capital words tried in lower
// case and with a capital).
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiacc.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/ling_term.h"
#include "linguistic/tools/atdatb.h"

namespace {

constexpr int kNoun = 0, kProper = 1, kSingular = 13, kCount = 30;
constexpr int kGlobalIndex = 238, kWeakWord = 316, kOrienter = 516;

AtdatBuilder lexicon() {
  AtdatBuilder b;
  for (const char* w : {"the", "and", "we", "saw", "in", "to", "paid", "today", "of"}) b.word(w, {}, "");
  for (const char* w : {"bank", "river", "loan"}) b.word(w, {kNoun, kSingular, kCount}, "");
  b.word("dud", {kNoun, kSingular, kCount, kWeakWord, kGlobalIndex}, "");  // weak, score 1,090
  b.word("ace", {kNoun, kSingular, kCount, kWeakWord, kOrienter}, "");     // weak, score 1,610
  AtdatbEntry place;
  place.category = "places";
  b.term("New York", place);
  b.term("York", place);
  b.term("places", AtdatbEntry{});
  AtdatbEntry money;
  money.category = "finance";
  for (const char* w : {"bank", "dud", "ace", "loan"}) b.term(w, money);
  b.term("finance", AtdatbEntry{});
  AtdatbEntry firm;
  firm.category = "companies";
  b.term("Ibm", firm);
  b.term("companies", AtdatbEntry{});
  return b;
}

class Candidates : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    ASSERT_EQ(rig_.open("", 0), "");
    atNewDoc();
    atiResetRunning();
  }

  // Runs the candidates over `text` as normalised text; the table.
  const AtiTally& run(const std::string& text, std::uint32_t thmctr) {
    atNewDoc();
    rig_.session->settings->thmctr_atis = thmctr;
    std::snprintf(atWork().para, kAtPara, "%s", text.c_str());
    table_ = std::make_unique<AtiTally>();
    atiCandidates(rig_.session, table_.get(), 0);
    return *table_;
  }
  // The weight the table holds for the theme whose text begins with
  // `prefix` (0 when none).
  std::int32_t weight(const std::string& prefix) const {
    for (std::uint32_t i = 0; i < kAtiTallySlots && table_->text[i][0] != '\0'; ++i)
      if (std::strncmp(table_->text[i], prefix.c_str(), prefix.size()) == 0) return table_->weight[i];
    return 0;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < kAtiTallySlots && table_->text[i][0] != '\0'; ++i) out.push_back(table_->text[i]);
    return out;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  lingtest::TermRig rig_;
  std::unique_ptr<AtiTally> table_;
};

constexpr std::uint32_t kMatchesOnly = atist_STATS | atist_PNCONC;

TEST_F(Candidates, ProperNamesJoined) {
  const struct {
    const char* in;
    std::uint32_t thmctr;
    const char* out;
  } cases[] = {
      {"we use Bank of America daily", kMatchesOnly, "we use Bank_of_America daily"},
      {"Bank of America is big", kMatchesOnly, "Bank of America is big"},  // position 0
      {"then Smith said so", kMatchesOnly, "then Smith said so"},
      {"on Windows 95 now", kMatchesOnly, "on Windows_95 now"},
      {"on Windows 95 98 now", kMatchesOnly, "on Windows_95 98 now"},  // digits on both sides
      {"met Tom I think", kMatchesOnly, "met Tom I think"},
      {"a Big, Red dog", kMatchesOnly, "a Big, Red dog"},
      {"see John's Bank now", kMatchesOnly, "see John's Bank now"},                    // after a possessive
      {"we use Bank of America daily", atist_PNCONC, "we use Bank of America daily"},  // not asked for
      {"we use Bank of America daily", atist_PNCONC | atist_UCONC, "we use Bank_of_America daily"},
  };
  for (const auto& c : cases) {
    run(c.in, c.thmctr);
    EXPECT_STREQ(atWork().para, c.out) << c.in;
  }
}

TEST_F(Candidates, ShorterMatchInsideLongerDropped) {
  run("we saw New York today", kMatchesOnly);
  EXPECT_GT(weight("New_York <"), 0);
  EXPECT_EQ(weight("York <"), 0);
  run("we saw York today", kMatchesOnly);
  EXPECT_GT(weight("York <"), 0);
}

TEST_F(Candidates, EveryMatchOfAFullListIsUsed) {
  auto banks = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "bank ";
    return s;
  };
  run(std::string(100, 'x') + " bank", kMatchesOnly);
  const std::int32_t one = weight("banks <");  // a match past the position boosts
  ASSERT_GT(one, 0);
  atiResetRunning();
  run(banks(255), kMatchesOnly);
  const std::int32_t w255 = weight("banks <");
  run(banks(256), kMatchesOnly);
  EXPECT_EQ(weight("banks <") - w255, one);
  EXPECT_EQ(atiRunning().matches, 255u + 256u);
  const std::int32_t w256 = weight("banks <");
  run(banks(300), kMatchesOnly);
  EXPECT_EQ(weight("banks <"), w256);  // the list holds 256
}

TEST_F(Candidates, ThresholdsOfWeakWords) {
  const struct {
    const char* text;
    const char* theme;
    bool accepted;
  } cases[] = {
      {"the bank", "banks <", true},
      {"the dud", "duds <", false},  // weak, 1,090: below 1,500
      {"the ace", "aces <", true},   // weak, 1,610
  };
  for (const auto& c : cases) {
    run(c.text, kMatchesOnly);
    EXPECT_EQ(weight(c.theme) > 0, c.accepted) << c.text;
  }
}

TEST_F(Candidates, SameThemeTwiceSums) {
  const std::string filler(100, 'x');
  run(filler + " bank", kMatchesOnly);
  const std::int32_t one = weight("banks <");
  std::int32_t acc1 = 0;
  ASSERT_EQ(atiaccGet(table_->text[0], &acc1), 1);
  run(filler + " bank bank", kMatchesOnly);
  EXPECT_EQ(weight("banks <"), 2 * one);
  std::int32_t acc2 = 0;
  ASSERT_EQ(atiaccGet(table_->text[0], &acc2), 1);
  EXPECT_EQ(acc2, 2 * acc1);
}

TEST_F(Candidates, PositionAndParagraphBoosts) {
  const std::string filler(100, 'x');
  run(filler + " bank", kMatchesOnly);
  const std::int32_t late = weight("banks <");
  run("bank", kMatchesOnly);
  EXPECT_GT(weight("banks <"), late);
  atNewDoc();
  table_ = std::make_unique<AtiTally>();
  std::snprintf(atWork().para, kAtPara, "%s bank", filler.c_str());
  atiCandidates(rig_.session, table_.get(), 9);  // the tenth paragraph: no boost
  EXPECT_LT(weight("banks <"), late);
}

TEST_F(Candidates, WordPass) {
  const std::uint32_t words = atist_FOCUS | kMatchesOnly | atist_CONCEPT;
  run("in 1996 we paid $5.00 to IBM for river", words);
  for (const std::string& t : texts()) {
    EXPECT_EQ(t.find("1996"), std::string::npos) << t;
    EXPECT_EQ(t.find('5'), std::string::npos) << t;
  }
  EXPECT_GT(weight("Ibm <"), 0);  // tried as ibm, then Ibm, which the catalogue knows
  // The image's letter tables are empty: every lower-case word unknown
  // to them is implausible and gets a capital.
  EXPECT_GT(weight("River <"), 0);
  run("in 1996 we paid $5.00 to IBM for river", kMatchesOnly | atist_CONCEPT);  // no word pass
  EXPECT_EQ(weight("River <"), 0);
  // A word that a match as long covers is no second candidate.
  run("we saw the bank", words);
  EXPECT_GT(weight("banks <"), 0);
  EXPECT_EQ(weight("Bank"), 0);
}

}  // namespace
