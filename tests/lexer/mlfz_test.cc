// Tests of Fuzzy Match: the LIKE patterns of every rule, their statuses,
// the two measures of the ranking with hand-checked values, and the result
// slots and threshold of mlfzmatch.
#include "lexer/words/mlfz.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/kernel_handle.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"
#include "wordexp_fixture.h"

namespace {

using V = std::vector<std::string>;

class MlfzTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(kernel_.create(), 0);
    kh = kernel_.get();
    int status = 1;
    fz = mlfzcreate(kh->heaps, kh->session_heap, "DEFAULT", &status);
    ASSERT_NE(fz, nullptr);
    ASSERT_EQ(status, kMlfzOk);
  }
  void TearDown() override {
    plat::HeapManager::fail_never();
    mlfzfree(fz);
    kernel_.destroy();
    kh = nullptr;
  }

  // The LIKE patterns of `word` (status in *status).
  V like(const char* word, int* status, std::size_t size = 4096) {
    std::vector<char> buf(size);
    int count = -1;
    *status = mlfzlike(fz, word, buf.data(), size, &count);
    V out;
    const char* p = buf.data();
    for (int i = 0; *status == kMlfzOk && i < count; ++i) {
      out.emplace_back(p);
      p += out.back().size() + 1;
    }
    return out;
  }

  // Ranks `cands` against `word`: "candidate score" per result, best first.
  V match(const char* word, int minimum, int maximum, const V& cands) {
    std::vector<char*> in;
    for (const std::string& c : cands) in.push_back(const_cast<char*>(c.c_str()));
    std::vector<char*> words(static_cast<std::size_t>(maximum > 0 ? maximum : 1));
    std::vector<std::uint16_t> scores(words.size());
    int n = -1;
    EXPECT_EQ(
        mlfzmatch(fz, word, minimum, maximum, in.data(), static_cast<int>(in.size()), words.data(), scores.data(), &n),
        kMlfzOk);
    V out;
    for (int i = 0; i < n; ++i) out.push_back(std::string(words[i]) + " " + std::to_string(scores[i]));
    return out;
  }

  // Score of one candidate: bonus + similarity.
  int score(const char* a, const char* b) { return mlfzbonus(&fz->tables, a, b) + mlfzsimilarity(fz, a, b); }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh = nullptr;
  MlfzObject* fz = nullptr;
};

TEST_F(MlfzTest, LikePatternsOfEachRule) {
  const struct {
    const char* word;
    V patterns;
  } cases[] = {
      // Rule 1 (similar first letters), 2, 3, 4, 5 and 11 (s -> ps).
      {"smith", {"sm%", "cm%", "zm%", "xm%", "am%", "dm%", "smi%", "sni%", "mi%", "wsm%", "shm%", "psm%"}},
      // Rule 7 (ph -> f, then letter 3); rule 6 (f -> ph) does not apply.
      {"phone", {"ph%", "bh%", "oh%", "pho%", "pgo%", "pjo%", "ho%", "wph%", "phh%", "fo%"}},
      // Rule 6 (f -> ph, then letter 2), upper case folded to lower.
      {"FONE",
       {"fo%", "vo%", "go%", "do%", "fon%", "fun%", "fen%", "fan%", "fin%", "fpn%", "on%", "wfo%", "fho%", "pho%"}},
      // Rules 8 (sh -> ch), 9 and 10 (n -> pn, kn).
      {"shoe",
       {"sh%", "ch%", "zh%", "xh%", "ah%", "dh%", "sho%", "sgo%", "sjo%", "ho%", "wsh%", "shh%", "cho%", "psh%"}},
      {"nab", {"na%", "ma%", "ba%", "nab%", "neb%", "nob%", "nsb%", "ab%", "wna%", "nha%", "pna%", "kna%"}},
      // A byte without a class: itself, in its own slot.
      {"a-b", {"a-%", "e-%", "o-%", "s-%", "a-b%", "-b%", "wa-%", "ah-%"}},
  };
  for (const auto& c : cases) {
    int status = 1;
    EXPECT_EQ(like(c.word, &status), c.patterns) << c.word;
    EXPECT_EQ(status, kMlfzOk) << c.word;
  }
}

TEST_F(MlfzTest, LikeStatuses) {
  int status = 0;
  EXPECT_TRUE(like("ab", &status).empty());
  EXPECT_EQ(status, kMlfzTooShort);
  like("", &status);
  EXPECT_EQ(status, kMlfzTooShort);
  // smith needs 12 patterns of 4 or 5 bytes with their terminators: 53 bytes.
  like("smith", &status, 52);
  EXPECT_EQ(status, kMlfzTooLong);
  EXPECT_EQ(like("smith", &status, 53).size(), 12u);
  EXPECT_EQ(status, kMlfzOk);
}

TEST_F(MlfzTest, LetterCountBonus) {
  // The bonus falls with the letter-count difference D: 16, 13, 11, 9, 6,
  // 4, 2 for D = 0 to 6, and 0 from 7 on.
  const std::string base = "abcdefgh";
  const int expected[] = {16, 13, 11, 9, 6, 4, 2, 0, 0};
  for (int d = 0; d <= 8; ++d) {
    const std::string other = base + std::string(static_cast<std::size_t>(d), 'z');
    EXPECT_EQ(mlfzbonus(&fz->tables, base.c_str(), other.c_str()), expected[d]) << d;
  }
  // Digits 0 to 8 count, 9 does not; a byte of class 0 ends the word;
  // accented letters fold onto their base letter.
  EXPECT_EQ(mlfzbonus(&fz->tables, "abc", "abc9"), 16);
  EXPECT_EQ(mlfzbonus(&fz->tables, "abc", "abc8"), 13);
  EXPECT_EQ(mlfzbonus(&fz->tables, "abc", "abc-xyz"), 16);
  EXPECT_EQ(mlfzbonus(&fz->tables, "cafe", "CAF\xc9"), 16);
}

TEST_F(MlfzTest, ScoresOfKnownPairs) {
  // smith / smyth, worked out from the profiles: the words differ in one
  // letter (i, y), a letter-count difference of 2, so the bonus is
  // (7 - 2) x 16 / 7 = 11.  Letters sit at positions 10 i / 6 = 1, 3, 5, 6,
  // 8; their spread similar-letter profiles give totals TP = 15103 (smith)
  // and TQ = 14400 (smyth) and a cell difference D = 1865, so the
  // similarity is 64 x (29503 - 1865) / 29503 = 59.95, truncated to 59.
  EXPECT_EQ(mlfzbonus(&fz->tables, "smith", "smyth"), 11);
  EXPECT_EQ(mlfzsimilarity(fz, "smith", "smyth"), 59);
  EXPECT_EQ(score("smith", "smyth"), 70);
  // Equal words: bonus 16, similarity 64, whatever their case.
  EXPECT_EQ(score("smith", "smith"), 80);
  EXPECT_EQ(score("smith", "SMITH"), 80);
  // Digits have no similar list: no profile, similarity 0.
  EXPECT_EQ(mlfzsimilarity(fz, "123", "123"), 0);
}

TEST_F(MlfzTest, MatchRanksBestFirstAboveTheThreshold) {
  // Scores against smith: smith 80, smyth 70, smithe 69, schmidt 59,
  // smit 56; jones differs by 8 letters and is never scored.
  const V cands = {"smit", "schmidt", "smyth", "jones", "smith", "smithe"};
  EXPECT_EQ(match("smith", 0, 10, cands), (V{"smith 80", "smyth 70", "smithe 69", "schmidt 59", "smit 56"}));
  EXPECT_EQ(match("smith", 50, 10, cands), (V{"smith 80", "smyth 70", "smithe 69", "schmidt 59", "smit 56"}));
  EXPECT_EQ(match("smith", 59, 10, cands), (V{"smith 80", "smyth 70", "smithe 69"}));
  // Below 50 and above 20: kept with no minimum, dropped with 50.  Seven
  // letters more (a letter-count bonus of 0) is never scored, six is.
  const V weak = {"mist", "with", "smithaaaaaa", "smithaaaaaaa", "smash"};
  EXPECT_EQ(match("smith", 0, 10, weak), (V{"smash 56", "mist 48", "smithaaaaaa 45", "with 40"}));
  EXPECT_EQ(match("smith", 50, 10, weak), (V{"smash 56"}));
  EXPECT_EQ(match("smith", 0, 0, cands), V{});
  EXPECT_EQ(match("smith", 0, 10, {}), V{});
  // Equal scores: the most recently inserted first.
  EXPECT_EQ(match("smith", 0, 10, {"smith", "SMITH"}), (V{"SMITH 80", "smith 80"}));
}

TEST_F(MlfzTest, FullSlotsRaiseTheThreshold) {
  // From the floor (minimum 20 or below), the threshold follows the lowest
  // score held: a better candidate takes the place of the worst.
  EXPECT_EQ(match("smith", 0, 2, {"smit", "schmidt", "smyth", "smith"}), (V{"smith 80", "smyth 70"}));
  // Ties leave together: both 56s go when a better one needs a slot, and
  // the freed slot takes the next candidate above the old threshold.
  EXPECT_EQ(match("smith", 0, 2, {"smit", "smit", "smyth"}), (V{"smyth 70"}));
  EXPECT_EQ(match("smith", 0, 2, {"smit", "smit", "smyth", "schmidt"}), (V{"smyth 70", "schmidt 59"}));
  // With a larger minimum the threshold becomes the minimum plus the
  // lowest score held less 20: once the slots are full nothing enters, so
  // the first qualifying candidates stay.
  EXPECT_EQ(match("smith", 50, 2, {"smit", "schmidt", "smyth", "smith"}), (V{"schmidt 59", "smit 56"}));
}

TEST_F(MlfzTest, MemoryFailuresAndMessages) {
  plat::HeapManager::fail_after(0);
  std::vector<char*> words(1);
  std::vector<std::uint16_t> scores(1);
  char cand[] = "smith";
  char* in[] = {cand};
  int n = -1;
  EXPECT_EQ(mlfzmatch(fz, "smith", 0, 1, in, 1, words.data(), scores.data(), &n), kMlfzNoMemory);
  EXPECT_EQ(n, 0);
  int status = 0;
  EXPECT_EQ(mlfzcreate(kh->heaps, kh->session_heap, "DEFAULT", &status), nullptr);
  EXPECT_EQ(status, kMlfzNoObject);
  plat::HeapManager::fail_never();

  // Any table-set name gives the built-in tables.
  MlfzObject* other = mlfzcreate(kh->heaps, kh->session_heap, "OTHER", &status);
  ASSERT_NE(other, nullptr);
  EXPECT_STREQ(other->name, "OTHER");
  EXPECT_EQ(other->tables.fold, fz->tables.fold);
  EXPECT_EQ(other->top_score, 64);
  EXPECT_EQ(other->floor_score, 20);
  mlfzfree(other);

  lexer_test::expect_messages(
      mlfzmsg, {
                   {0, 0, "No error occurred."},
                   {-1, 0, "Unspecified error occurred in Fuzzy Match."},
                   {-2, 0,
                    "The file cannot be opened, either because it cannot be found or because it is "
                    "protected or locked."},
                   {-3, 0, "The file is of the wrong type, or is damaged."},
                   {-4, 0, "Insufficient memory is available to complete the function."},
                   {-5, 0, "The output of the function is too long to fit in the provided buffer."},
                   {-6, 0, "No memory available to create object."},
                   {-7, 0, "Strings of less than three characters can not be used to generate LIKE forms."},
                   {-8, -1, "No valid message for this error code."},
               });
}

}  // namespace
