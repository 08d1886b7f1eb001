// The parser work state over a builder image: the parser word's cuts and
// restores, the unpacking of a record into the feature vector and the
// lexical lines, the process-wide state that a second session shares and
// resets, the document reset, and the settings copies that atstReset
// refreshes.
#include "linguistic/atwork.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

const std::string kLong(200, 'x');  // a field 2 longer than the lexical lines hold

AtdatBuilder lexicon() {
  AtdatBuilder b;
  b.word("alpha", {0, 13}, "first~m alphas|n alphae~third");
  b.word("base", {3}, "~mbasis");
  b.word("empty", {}, "~");
  b.word("long", {0}, "~" + kLong + "~after");
  b.word("edge", {0, 316, 997}, "");
  return b;
}

class WorkState : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    s_ = lingtest::frame_session();
    ASSERT_NE(s_, nullptr);
    h_ = atOpen(s_, s_->settings->aties, s_->settings);
    ASSERT_NE(h_, nullptr);
  }
  void TearDown() override { atClose(s_, h_); }

  // Looks `word` up in `mode`; the feature slots that are set.
  std::set<int> lookup(const std::string& word, int mode) {
    std::snprintf(atWork().word, kAtWord, "%s", word.c_str());
    at2Lookup(mode, h_);
    std::set<int> slots;
    for (std::size_t s = 0; s < kAtSlots; ++s)
      if (atWork().features[s] != 0) slots.insert(static_cast<int>(s));
    return slots;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  AtlxHandle* h_ = nullptr;
};

TEST_F(WorkState, LookupCutsAndRestoresTheParserWord) {
  const struct {
    const char* word;
    int mode;
    int not_found;
    const char* after;  // the parser word afterwards
    std::set<int> slots;
    const char* lines;
  } cases[] = {
      {"alpha|tag", kAt2Full, 0, "alpha|tag", {2, 15}, "m alphas\nn alphae"},
      {"alpha|tag", kAt2Presence, 0, "alpha", {}, ""},
      {"base+ing", kAt2Presence, 0, "base", {}, ""},  // presence: the cut form stays
      {"base+ing", 1, 0, "base+ing", {5}, "mbasis"},  // mode 1 is a full lookup
      {"base|x+y", kAt2Full, 0, "base|x+y", {5}, "mbasis"},
      {"empty", kAt2Full, 0, "empty", {}, ""},      // an empty feature code: every slot 0
      {"long", kAt2Full, 0, "long", {2}, nullptr},  // lines: the first 149 characters of field 2
      {"edge", kAt2Full, 0, "edge", {2, 318, 999}, ""},
      {"+base", kAt2Full, 1, "", {}, ""},  // nothing before '+': not found, empty
      {"|alpha", kAt2Presence, 1, "", {}, ""},
      {"gamma|tag", kAt2Full, 1, "gamma|tag", {}, ""},  // not found: put back
      {"alp", kAt2Presence, 1, "alp", {}, ""},
  };
  for (const auto& c : cases) {
    // A full lookup of "alpha" first, so that every slot and line that
    // should be cleared is set.
    lookup("alpha", kAt2Full);
    const bool full = c.mode != kAt2Presence && c.not_found == 0;
    const std::set<int> got = lookup(c.word, c.mode);
    EXPECT_EQ(atWork().not_found, c.not_found) << c.word;
    EXPECT_STREQ(atWork().word, c.after) << c.word;
    if (!full) continue;  // a lookup that unpacks nothing leaves the last record's state
    EXPECT_EQ(got, c.slots) << c.word;
    EXPECT_EQ(std::string(atWork().lines), c.lines == nullptr ? kLong.substr(0, 149) : c.lines) << c.word;
  }
}

TEST_F(WorkState, FieldsOfAText) {
  const struct {
    const char* text;
    int k;
    std::size_t size;
    const char* field;
  } cases[] = {
      {"one~two|lines~three", 2, 150, "two\nlines"},
      {"one~two~three", 3, 150, "three"},
      {"one~two", 3, 150, ""},  // no such field
      {"one~~three", 2, 150, ""},
      {"one~abcdef", 2, 4, "abc"},  // at most size - 1 characters
      {"one~abcdef", 2, 1, ""},
  };
  for (const auto& c : cases) {
    char buf[200];
    std::memset(buf, '#', sizeof buf);
    at2Field(c.text, buf, c.k, c.size);
    EXPECT_STREQ(buf, c.field) << c.text << " " << c.k;
  }
  char untouched[4] = "abc";
  at2Field("one~two", untouched, 2, 0);  // size 0: nothing happens
  EXPECT_STREQ(untouched, "abc");
}

TEST_F(WorkState, NewDocumentEmptiesTheAccumulator) {
  AtWork& w = atWork();
  w.acc_count = kAtAccSlots;  // full: every slot below the count was written
  w.acc_texts[0] = 'a';
  w.acc_texts[4999 * kAtAccText] = 'z';
  w.acc_texts[kAtAccText + 1] = 'q';  // past a slot's first byte: not cleared
  w.acc_weights[4999] = 9;
  w.acc_entries[3] = 2;
  w.acc_keys[4] = 1;
  w.top_texts[31 * kAtAccText] = 't';
  w.top_weights[31] = 5;
  w.top_shares[0] = 255;
  w.top_count = 3;
  w.top_total = 99;
  atNewDoc();
  EXPECT_EQ(w.acc_count, 0u);
  EXPECT_EQ(w.acc_texts[0], '\0');
  EXPECT_EQ(w.acc_texts[4999 * kAtAccText], '\0');
  EXPECT_EQ(w.acc_texts[kAtAccText + 1], 'q');
  EXPECT_EQ(w.acc_weights[4999], 0);
  EXPECT_EQ(w.acc_entries[3], 0);
  EXPECT_EQ(w.acc_keys[4], 0);
  EXPECT_EQ(w.top_texts[31 * kAtAccText], '\0');
  EXPECT_EQ(w.top_weights[31], 0u);
  EXPECT_EQ(w.top_shares[0], 0);
  EXPECT_EQ(w.top_count, 0);
  EXPECT_EQ(w.top_total, 0);
}

// A second session shares the state and resets it; the first one's close
// leaves the arrays to the second, whose lookups go on.
TEST_F(WorkState, ASecondSessionSharesAndResetsTheState) {
  lookup("alpha", kAt2Full);
  atWork().acc_count = 4;
  char* para = atWork().para;
  AtiSession* second = lingtest::frame_session();
  ASSERT_NE(second, nullptr);
  second->settings->u2l_atis = 1;
  AtlxHandle* h2 = atOpen(second, second->settings->aties, second->settings);
  ASSERT_NE(h2, nullptr);
  EXPECT_EQ(atWork().para, para);  // the same arrays
  EXPECT_EQ(atWork().acc_count, 0u);
  EXPECT_EQ(atWork().features[2], 0);
  EXPECT_STREQ(atWork().lines, "");
  EXPECT_EQ(atWork().u2l, 1u);
  atClose(second, h2);
  ASSERT_NE(atWork().word, nullptr);  // the first session still reads them
  EXPECT_EQ(lookup("base", kAt2Full), std::set<int>{5});
}

TEST_F(WorkState, SettingsTextRefreshesTheCopies) {
  lingtest::TextSource on{"u2l_atis 1 ;"};
  EXPECT_EQ(atstReset(s_, &on, lingtest::text_reader, 0), kAtisDone);
  EXPECT_EQ(atWork().u2l, 1u);
  // A failure before the end leaves the copies as they were, although the
  // record took the value stored before the failure.
  lingtest::TextSource bad{"u2l_atis 0 ; bogus 1 ; u2l_atis 1 ;"};
  EXPECT_EQ(atstReset(s_, &bad, lingtest::text_reader, 0), kAtisSyntax);
  EXPECT_EQ(s_->settings->u2l_atis, 0u);
  EXPECT_EQ(atWork().u2l, 1u);
  // A text that ends inside a statement still gives its values.
  lingtest::TextSource open{"u2l_atis 0 ; nou2l_atis"};
  atstReset(s_, &open, lingtest::text_reader, 0);
  EXPECT_EQ(atWork().u2l, 0u);
}

TEST(WorkStateOpen, FailsWithoutAnImage) {
  lingtest::Library lib;
  alignas(8) const std::uint8_t junk[8] = {'n', 'o', 't', ' ', 'o', 'n', 'e', 0};
  EXPECT_NE(atdatUse(junk, sizeof junk), "");
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(atOpen(s, s->settings->aties, s->settings), nullptr);
  EXPECT_EQ(atWork().word, nullptr);  // nothing was allocated
}

}  // namespace
