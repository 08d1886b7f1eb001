// The writers' helpers: the key split (escapes, part limits, a long key of
// one part) and the point-of-view tables over paragraph results put into a
// session by hand.
#include "linguistic/kernel/drxr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_filter.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

// Builds a key of n comma-joined parts, each the stem followed by its number; parts_of(3, "k")
// gives "k1,k2,k3", so 16 reaches the part limit and 17 passes it.
std::string parts_of(int n, const std::string& stem) {
  std::string key;
  for (int i = 1; i <= n; ++i) key += (i > 1 ? "," : "") + stem + std::to_string(i);
  return key;
}

// Each case pairs a key with drxrkeys' return code and the parts it should yield: a lone trailing
// backslash is dropped, an empty key still yields one empty part, and a part over 64 bytes fails
// only when the key has several parts.
TEST(DrxrKeys, SplitsAtUnescapedCommas) {
  struct Case {
    std::string key;
    int rc;
    std::vector<std::string> parts;
  } cases[] = {
      {"1", 0, {"1"}},
      {"", 0, {""}},
      {"a\\,b,c", 0, {"a,b", "c"}},
      {"a\\\\b", 0, {"a\\b"}},
      {"a,,b", 0, {"a", "", "b"}},
      {"tail\\", 0, {"tail"}},
      {parts_of(16, "k"), 0, {}},
      {parts_of(17, "k"), 1, {}},
      {std::string(200, 'x'), 0, {std::string(64, 'x')}},  // one part: bound whole, not limited here
      {std::string(64, 'y') + ",z", 0, {std::string(64, 'y'), "z"}},
      {std::string(65, 'y') + ",z", 1, {}},
      {"z," + std::string(65, 'y'), 1, {}},
  };
  for (const auto& c : cases) {
    char parts[kDrxrKeyParts][kDrxrKeyPart];
    // Count starts at 99 so a call that never sets it shows up as a wrong part count.
    std::uint32_t count = 99;
    ASSERT_EQ(drxrkeys(nullptr, c.key.c_str(), parts, &count), c.rc) << c.key;
    if (c.rc != 0) continue;
    // The sixteen-part cases leave their expected list empty and are checked part by part here;
    // rfind at position 0 is a prefix test.
    if (c.key.rfind("k1,", 0) == 0) {
      ASSERT_EQ(count, 16U);
      for (std::uint32_t i = 0; i < count; ++i) EXPECT_EQ(parts[i], "k" + std::to_string(i + 1));
      continue;
    }
    // Each row of parts is read as a C string, so every part must end in a null inside its row.
    std::vector<std::string> got(parts, parts + count);
    EXPECT_EQ(got, c.parts) << c.key;
  }
}

using lingtest::TextFilter;

// drxrtext appends the text read at an offset to gist and advances len; the cases cover appending,
// reads in pieces, the byte bound and a failing seek or read.
TEST(DrxrText, CopiesFromTheOffsetInPiecesUpToTheBound) {
  std::string text;
  // A repeating alphabet lets any expected substring be written down directly, such as offset 6
  // giving "ghijk".
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('a' + i % 26);
  std::vector<char> gist(kDrxrGist);
  {
    TextFilter f(text);
    std::uint32_t len = 0;
    ASSERT_EQ(drxrtext(&f, 6, 5, gist.data(), &len), 0);
    EXPECT_EQ(std::string(gist.data(), len), "ghijk");
    // The second call writes after the five bytes already held instead of overwriting them.
    ASSERT_EQ(drxrtext(&f, 0, 3, gist.data(), &len), 0);
    EXPECT_EQ(std::string(gist.data(), len), "ghijkabc") << "appended";
  }
  {
    TextFilter f(text);
    std::uint32_t len = 0;
    ASSERT_EQ(drxrtext(&f, 1, 25000, gist.data(), &len), 0);
    // A read of 25,000 bytes is asked of the filter as 10,000, 10,000 and then the 5,000 left
    // over.
    EXPECT_EQ(f.asked, (std::vector<std::int32_t>{10000, 10000, 5000}));
    EXPECT_EQ(std::string(gist.data(), len), text.substr(1, 25000));
  }
  {
    // The bound holds per byte: 63,990 bytes held, 20 read, 8 taken.
    TextFilter f(text);
    std::uint32_t len = kDrxrGistBound - 8;
    ASSERT_EQ(drxrtext(&f, 0, 20, gist.data(), &len), 0);
    EXPECT_EQ(len, kDrxrGistBound);
    EXPECT_EQ(std::string(gist.data() + kDrxrGistBound - 8, 8), "abcdefgh");
    // Already at the bound, a further call adds nothing and len stays put, yet the call still
    // returns 0.
    ASSERT_EQ(drxrtext(&f, 0, 20, gist.data(), &len), 0);
    EXPECT_EQ(len, kDrxrGistBound);
  }
  // Making either the seek (0) or the read (1) fail turns the result into 1.
  for (int which : {0, 1}) {
    TextFilter f(text);
    (which == 0 ? f.seek_rc : f.read_rc) = 2;
    std::uint32_t len = 0;
    EXPECT_EQ(drxrtext(&f, 0, 10, gist.data(), &len), 1) << (which == 0 ? "seek" : "read");
  }
}

// Each test starts from a one-word builder image and an opened, refreshed session, then adds
// paragraph results by hand; TearDown closes the session only if it was opened.
class PointOfView : public ::testing::Test {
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
    if (s_ != nullptr) ataClose(&s_);
  }
  void result(const std::vector<std::pair<std::string, std::uint16_t>>& themes, std::uint32_t total) {
    lingtest::add_result(s_, themes, total);
  }
  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
};

TEST_F(PointOfView, CandidatesScoresAndRanking) {
  // score = weight x (share x 100 / 255) / 100.
  result({{"boats sub", 255}}, 200);                // 0: 200
  result({{"boats", 51}}, 200);                     // 1: 200 x 20 / 100 = 40
  result({{"planes", 255}}, 50);                    // 2: planes 50
  result({{"boats", 255}}, 300);                    // 3: 300
  result({{"boats", 51}}, 400);                     // 4: 80
  result({{"none", 255}}, 900);                     // 5: no document theme
  result({{"boats", 255}, {"planes", 255}}, 1000);  // 6: boats and planes 1,000 (planes matched through the tail)
  // Integer division makes 1 x 100 / 255 zero, so this paragraph scores 0.
  result({{"boats", 1}}, 10);                       // 7: 10 x 0 / 100 = 0: never a candidate
  result({{"boats cat", 200}, {"planes", 100}, {"trains", 50}}, 500);
  DrxrPov pov;
  drxrpov(s_, &pov);
  EXPECT_STREQ(pov.names[0], "boats");
  EXPECT_STREQ(pov.names[1], "planes");
  EXPECT_STREQ(pov.names[2], "") << "a theme no paragraph matched keeps no name";
  // Only the first five paragraph slots are compared; the scores include a sixth slot that holds
  // 0.
  const std::vector<std::uint32_t> paras(pov.paragraphs[0], pov.paragraphs[0] + 5);
  const std::vector<std::uint32_t> scores(pov.scores[0], pov.scores[0] + 6);
  EXPECT_EQ(paras, (std::vector<std::uint32_t>{0, 1, 3, 4, 6}));
  EXPECT_EQ(scores, (std::vector<std::uint32_t>{200, 40, 300, 80, 1000, 0}));
  const std::vector<int> rank(pov.rankings[0], pov.rankings[0] + 6);
  EXPECT_EQ(rank, (std::vector<int>{5, 3, 1, 4, 2, 0}));
  EXPECT_EQ(pov.rankings[1][0], 2);  // paragraph 6 before paragraph 2
  EXPECT_EQ(pov.rankings[1][1], 1);
  EXPECT_EQ(pov.rankings[2][0], 0);
}

TEST_F(PointOfView, ElevenCandidatesKeepTheTenBestAndTiesGoToTheHeavierParagraph) {
  // Paragraphs 0..10 score 10, 20, ... 110: the first (10) is replaced.
  for (std::uint32_t i = 0; i < 11; ++i) result({{"boats", 255}}, (i + 1) * 10);
  // Paragraph 11 ties the lowest (20) with weight 20: not heavier, no change.
  result({{"boats", 255}}, 20);
  result({{"boats", 100}}, 100);
  DrxrPov pov;
  drxrpov(s_, &pov);
  // Paragraph 10, scoring 110, took slot 0 from paragraph 0, which scored 10.
  EXPECT_EQ(pov.paragraphs[0][0], 10U) << "the 11th paragraph took the slot of the lowest";
  EXPECT_EQ(pov.scores[0][0], 110U);
  // Slots 1 to 9 still hold paragraphs 1 to 9, so neither of the two later paragraphs replaced any
  // of them.
  for (std::uint32_t s = 1; s < kDrxrPovSlots; ++s) EXPECT_EQ(pov.paragraphs[0][s], s);
  EXPECT_EQ(pov.rankings[0][0], 1);
  EXPECT_EQ(pov.rankings[0][9], 2);
}
}  // namespace
