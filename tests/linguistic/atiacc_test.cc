// The theme accumulator: texts of one key kept apart, capacity limits of
// the paragraph and the document stages, the top list's selection of the
// heaviest tagged texts, and the exact shares of 255.
#include "linguistic/atiacc.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/ling_term.h"

namespace {

class Accumulator : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::open_bare(&image_, &rig_), "");
    atNewDoc();
  }

  static std::int32_t weight_of(const std::string& text) {
    std::int32_t w = -1;
    return atiaccGet(text.c_str(), &w) == 1 ? w : -1;
  }
  // The top list as (text, share) pairs, in order.
  static std::vector<std::pair<std::string, int>> top() {
    atiaccTop();
    const AtWork& w = atWork();
    std::vector<std::pair<std::string, int>> got;
    for (int k = 0; k < w.top_count; ++k) got.emplace_back(w.top_texts + k * kAtAccText, w.top_shares[k]);
    return got;
  }
  // The n-th distinct tagged text.
  static std::string text(int n) { return "t" + std::to_string(n) + " <c>"; }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  lingtest::TermRig rig_;
};

TEST_F(Accumulator, TextsOfOneKeyAreTwoEntries) {
  atiaccAdd("ab", 5, kAtiaccParagraph);
  atiaccAdd("ba", 7, kAtiaccParagraph);
  atiaccAdd("ab", 1, kAtiaccParagraph);
  atiaccAdd("zz", 2, kAtiaccParagraph);  // a higher key: in front
  EXPECT_EQ(atWork().acc_count, 3u);
  EXPECT_EQ(weight_of("ab"), 6);
  EXPECT_EQ(weight_of("ba"), 7);
  EXPECT_EQ(weight_of("zz"), 2);
  EXPECT_EQ(weight_of("aa"), -1);  // absent: the weight is left alone
  std::uint32_t pos = 99;
  EXPECT_EQ(atiaccFind(&pos, "ab", kAtiaccDocument), 1);
  const std::uint32_t ab = pos;
  EXPECT_EQ(atiaccFind(&pos, "ba", kAtiaccDocument), 1);
  EXPECT_NE(pos, ab);
  EXPECT_EQ(atWork().acc_keys[0], 'z' + 'z');
  EXPECT_EQ(atWork().acc_keys[1], 'a' + 'b');
  EXPECT_EQ(atWork().acc_keys[2], 'a' + 'b');
  // A text of the same key that is not stored: not found, at the run's end.
  EXPECT_EQ(atiaccFind(&pos, "\x61\x62", 0), 0);  // capacity 0: nothing searched
  EXPECT_EQ(atiaccFind(&pos, "c\x60", kAtiaccDocument), 0);
  EXPECT_EQ(pos, 2u);
}

TEST_F(Accumulator, KeysStayDescendingAsTextsArrive) {
  const char* texts[] = {"m", "a", "zz", "q", "b", "zzz", "c", "a"};
  for (const char* t : texts) atiaccAdd(t, 1, kAtiaccParagraph);
  const AtWork& w = atWork();
  ASSERT_EQ(w.acc_count, 7u);
  for (std::uint32_t p = 1; p < w.acc_count; ++p) EXPECT_GE(w.acc_keys[p - 1], w.acc_keys[p]) << p;
  EXPECT_EQ(weight_of("a"), 2);
  for (const char* t : texts) EXPECT_GT(weight_of(t), 0) << t;
}

TEST_F(Accumulator, CapacityOfTheParagraphAndTheDocument) {
  for (int i = 0; i < kAtiaccParagraph; ++i) atiaccAdd(("p" + std::to_string(i)).c_str(), 1, kAtiaccParagraph);
  ASSERT_EQ(atWork().acc_count, 4750u);
  atiaccAdd("late <c>", 9, kAtiaccParagraph);  // the 4,751st new text: dropped
  EXPECT_EQ(weight_of("late <c>"), -1);
  atiaccAdd("p7", 4, kAtiaccParagraph);  // a stored text still gains
  EXPECT_EQ(weight_of("p7"), 5);
  atiaccAdd("late <c>", 9, kAtiaccDocument);  // at the document's end there is room
  EXPECT_EQ(weight_of("late <c>"), 9);
  for (int i = 0; i < 300; ++i) atiaccAdd(("d" + std::to_string(i)).c_str(), 1, kAtiaccDocument);
  EXPECT_EQ(atWork().acc_count, 4999u);
  atiaccAdd("past", 1, 6000);  // no capacity passes the slots
  EXPECT_EQ(atWork().acc_count, 5000u);
  atiaccAdd("more", 1, 6000);
  EXPECT_EQ(atWork().acc_count, 5000u);
}

TEST_F(Accumulator, LongTextsAreCutToTheSlot) {
  const std::string long_text = std::string(250, 'x') + " <c>";
  atiaccAdd(long_text.c_str(), 3, kAtiaccParagraph);
  EXPECT_EQ(std::string(atWork().acc_texts).size(), kAtiaccTextMax);
  EXPECT_EQ(weight_of(long_text), 3);  // found again by the same cut
  EXPECT_EQ(weight_of(std::string(199, 'x')), 3);
}

TEST_F(Accumulator, Shares) {
  using Top = std::vector<std::pair<std::string, int>>;
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::int32_t>> adds;
    Top want;
    std::int32_t total;
  } cases[] = {
      {"three equal", {{"a <x>", 4}, {"b <x>", 4}, {"c <x>", 4}}, {{"c <x>", 85}, {"b <x>", 85}, {"a <x>", 85}}, 12},
      {"1 and 2", {{"a <x>", 1}, {"b <x>", 2}}, {{"b <x>", 170}, {"a <x>", 85}}, 3},
      {"zero raised to 1", {{"a <x>", 1000}, {"b <x>", 1}}, {{"a <x>", 254}, {"b <x>", 1}}, 1001},
      // 255 / 7 = 36.4: shares 36 each, sum 252; the first three get one more.
      {"rest to the leaders",
       {{"a <x>", 1}, {"b <x>", 1}, {"c <x>", 1}, {"d <x>", 1}, {"e <x>", 1}, {"f <x>", 1}, {"g <x>", 1}},
       {{"g <x>", 37}, {"f <x>", 37}, {"e <x>", 37}, {"d <x>", 36}, {"c <x>", 36}, {"b <x>", 36}, {"a <x>", 36}},
       7},
      {"untagged only", {{"a", 5}, {".b <x>", 9}}, {}, 0},
      {"untagged never selected", {{"heavy", 900}, {"a <x>", 1}}, {{"a <x>", 255}}, 1},
      // Weights whose product with 255 passes 32 bits.
      {"large weights", {{"a <x>", 2000000000}, {"b <x>", 100000000}}, {{"a <x>", 243}, {"b <x>", 12}}, 2100000000},
  };
  for (const auto& c : cases) {
    atNewDoc();
    for (const auto& [t, w] : c.adds) atiaccAdd(t.c_str(), w, kAtiaccParagraph);
    EXPECT_EQ(top(), c.want) << c.name;
    EXPECT_EQ(atWork().top_total, c.total) << c.name;
  }
}

TEST_F(Accumulator, TheHeaviestThirtyTwo) {
  for (int i = 0; i < 40; ++i) atiaccAdd(text(i).c_str(), 100 + i, kAtiaccParagraph);
  atiaccAdd("untagged", 100000, kAtiaccParagraph);
  const auto got = top();
  ASSERT_EQ(got.size(), 32u);
  for (int k = 0; k < 32; ++k) EXPECT_EQ(got[k].first, text(39 - k)) << k;
  std::int64_t total = 0;
  int sum = 0;
  for (int i = 8; i < 40; ++i) total += 100 + i;
  for (const auto& g : got) sum += g.second;
  EXPECT_EQ(atWork().top_total, total);
  EXPECT_EQ(sum, 255);
}

}  // namespace
