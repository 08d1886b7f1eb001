// The analysis session and the paragraph analysis: open with a caller's
// settings, refresh and the debug file; ataText's LEARN rule and the
// rating of a themeless document; the normalised paragraph text; the
// paragraph ranking; the document end, and documents with nothing in
// them through the document stream.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    AtdatBuilder b;
    for (const char* w : {"x", "the", "one", "and", "other", "so"}) b.word(w, {0}, "");
    for (const char* w : {"the", "one", "and", "end"}) b.trigram(w, 1);  // plausible words
    ASSERT_EQ(lingtest::use_image(&image_, b.build()), "");
    atiResetRunning();
  }
  void TearDown() override {
    if (s_ != nullptr) ataClose(&s_);
  }
  // Opens s_ over `caller` (null: the defaults).
  void open(const atis* caller = nullptr) { ASSERT_EQ(ataOpen(&s_, caller), kAtaDone); }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
};

TEST_F(Session, CallerRecordWithoutGivenValues) {
  atis* caller = nullptr;
  ASSERT_EQ(ataInit(&caller), kAtaDone);
  caller->output_atis = 0x7;   // not given: the default stays
  caller->thmctr_atis = 0x40;  // not given
  caller->aties->ChoppyWrds_aties = 77;
  open(caller);
  EXPECT_EQ(s_->settings->given, 0u);
  EXPECT_EQ(s_->settings->output_atis, 59u);
  EXPECT_NE(s_->settings->thmctr_atis, 0x40u);
  EXPECT_EQ(s_->settings->aties->ChoppyWrds_aties, 77);  // copied: the default output has 0x1
  EXPECT_NE(s_->settings->udict, nullptr);               // the session's own dictionary
  EXPECT_NE(s_->parser, nullptr);
  EXPECT_EQ(s_->result_capacity, 2u);
}

TEST_F(Session, GivenValuesAreCopied) {
  atis* caller = nullptr;
  ASSERT_EQ(ataInit(&caller), kAtaDone);
  caller->given = kAtisGivenOutput | kAtisGivenThmctr;
  caller->output_atis = 0x22;  // no 0x1: the aties stay the session's
  caller->thememask_atis = 5;
  caller->thmctr_atis = 0x40;
  caller->aties->ChoppyWrds_aties = 77;
  open(caller);
  EXPECT_EQ(s_->settings->output_atis, 0x22u);
  EXPECT_EQ(s_->settings->thememask_atis, 5u);
  EXPECT_EQ(s_->settings->thmctr_atis, 0x40u);
  EXPECT_NE(s_->settings->aties->ChoppyWrds_aties, 77);
}

TEST_F(Session, RefreshWithoutResults) {
  open();
  s_->counters[4] = 9;
  s_->reserved = 3;
  atWork().top_count = 5;
  AtiParaResult** array = s_->results;
  ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
  EXPECT_EQ(s_->results, array);  // kept: there were no results
  EXPECT_EQ(s_->result_count, 0u);
  EXPECT_EQ(s_->result_capacity, 2u);
  EXPECT_EQ(s_->counters[4], 0u);
  EXPECT_EQ(s_->reserved, 0u);
  EXPECT_EQ(atWork().top_count, 0);
  EXPECT_EQ(ataRefresh(nullptr, nullptr), kAtaNothing);
}

// Runs in a directory of its own, which it leaves.
class DebugFile : public Session {
 protected:
  void SetUp() override {
    Session::SetUp();
    ASSERT_NE(getcwd(old_, sizeof old_), nullptr);
    char dir[] = "/tmp/atisessXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    ASSERT_EQ(chdir(dir), 0);
  }
  void TearDown() override {
    Session::TearDown();
    ASSERT_EQ(chdir(old_), 0);
    std::remove((dir_ + "/atio.tmp").c_str());
    std::remove((dir_ + "/elsewhere").c_str());
    rmdir(dir_.c_str());
  }
  char old_[PATH_MAX];
  std::string dir_;
};

TEST_F(DebugFile, CreatedEmptyAndKept) {
  atis* caller = nullptr;
  ASSERT_EQ(ataInit(&caller), kAtaDone);
  caller->given = kAtisGivenDebug;
  open(caller);
  ASSERT_NE(s_->debug, nullptr);
  ataClose(&s_);
  struct stat st {};
  ASSERT_EQ(stat("atio.tmp", &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(DebugFile, SymbolicLinkRefused) {
  ASSERT_EQ(symlink("elsewhere", "atio.tmp"), 0);
  atis* caller = nullptr;
  ASSERT_EQ(ataInit(&caller), kAtaDone);
  caller->given = kAtisGivenDebug;
  EXPECT_EQ(ataOpen(&s_, caller), kAtaNoSession);
  EXPECT_EQ(s_, nullptr);
  struct stat st {};
  EXPECT_NE(stat("elsewhere", &st), 0);  // nothing made through the link
}

TEST_F(Session, LearnRule) {
  open();
  s_->settings->thmctr_atis |= atist_LEARN;
  const struct {
    const char* text;
    const char* after;
  } cases[] = {
      {"no full sto", "It is it."},    // 11 bytes without end punctuation
      {"no stops", ""},                // 8 bytes
      {"Full stop. ", "Full stop. "},  // a full stop then a blank
      {"Asked? \n", "Asked? \n"},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(c.text, c.text + std::strlen(c.text) + 1);
    EXPECT_EQ(ataText(s_, buf.data(), static_cast<std::uint32_t>(std::strlen(c.text))), kAtaDone) << c.text;
    EXPECT_STREQ(buf.data(), c.after) << c.text;
  }
}

TEST_F(Session, RatingOfThemelessDocument) {
  open();
  for (std::uint32_t thmctr : {atist_THMGRM, 0u}) {
    s_->settings->thmctr_atis = thmctr;
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    ASSERT_EQ(ataText(s_, nullptr, 0), kAtaDone);
    int flag = -1;
    std::uint8_t r[16];
    std::memset(r, 7, sizeof r);
    EXPECT_EQ(ataRating(s_, &flag, r), kAtaDone);
    const int byte = thmctr != 0 ? 15 : 14;
    EXPECT_EQ(flag, thmctr != 0 ? 1 : 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r[i], i == byte ? 255 : 0) << i;
  }
}

TEST_F(Session, Normalisation) {
  open();
  const struct {
    const char* in;
    std::uint32_t thmctr;
    const char* out;
  } cases[] = {
      {"he said Mr. Smith came", 0, "he said Mr. Smith came"},
      {"Mr. Smith came", 0, "mr, smith came"},  // the start is lowered as any other
      {"It rained. The roads were wet", 0, "it rained, the roads were wet"},
      {"near the U.S. Army base", 0, "near the U.S. Army base"},
      {"a &quot;b<b>c</b> d", 0, "a b c d"},
      {"a b <c d e", 0, "a b"},
      {"a,  b", 0, "a, b"},
      // The separator sets hold no ',': a run of blanks stops at it, and the
      // ';' after it is a run of its own.
      {"a  ,;b", 0, "a ,,b"},
      {"a  - b", 0, "a - b"},  // the '-' after a run of blanks is copied
      {"a -b c- d", 0, "a -b c d"},
      {"The one and The end", atist_ALLLOW, "the one and the end"},
      {"The one and The end", 0, "the one and The end"},
      {"http://x.org/y", 0, "http"},
      {"it ends.", 0, "it ends,"},
      {"it asks?", 0, "it asks,"},
      {"it shouts!", 0, "it shouts,"},
      // After an abbreviation a '.' ends no sentence, and the abbreviation
      // takes a capital; only after a blank or at the start, and the
      // abbreviation whole.
      {"he met dr. Jones there", 0, "he met Dr. Jones there"},
      {"he met Messrs. Smith and Jones", 0, "he met Messrs. Smith and Jones"},
      {"he met messrs. Smith", 0, "he met Messrs. Smith"},
      {"a secty. Smith came", 0, "a Secty. Smith came"},
      {"by j. Smith today", 0, "by J. Smith today"},
      {"the xdr. Jones came", 0, "the xdr, jones came"},
      {"the adr. Jones came", 0, "the adr, jones came"},
      {"he met drs. Jones", 0, "he met drs, jones"},
      {"go no. Five", 0, "go No. Five"},
      {"see co. Ltd. Works", 0, "see Co. Ltd. Works"},
  };
  for (const auto& c : cases) {
    s_->settings->thmctr_atis = c.thmctr;
    std::vector<char> buf(c.in, c.in + std::strlen(c.in) + 1);
    bool lower = false;
    atiNormalize(s_, buf.data(), static_cast<std::uint32_t>(std::strlen(c.in)), &lower);
    EXPECT_STREQ(atWork().para, c.out) << c.in;
  }
}

TEST_F(Session, NormalisationBounds) {
  open();
  std::string big(10239, 'a');
  for (std::size_t i = 7; i < big.size(); i += 8) big[i] = ' ';
  std::vector<char> buf(big.begin(), big.end());
  buf.push_back('\0');
  bool lower = false;
  atiNormalize(s_, buf.data(), static_cast<std::uint32_t>(big.size()), &lower);
  EXPECT_LE(std::strlen(atWork().para), 4999u);

  // The cut at 4,999 bytes ends before a word it would split; a word of
  // more than 85 bytes is cut where the text ends.
  const struct {
    std::size_t lead;  // bytes of the first word, which place the others
    std::string word;  // the word repeated, each with a blank after it
    const char* end;   // what the normalised text ends with
  } cases[] = {
      {1, "abcdefghi", " abcdefghi"}, {3, "abcdefghi", " abcdefghi"},    {6, "abcdefghi", " abcdefghi"},
      {9, "abcdefghi", " abcdefghi"}, {1, std::string(99, 'w'), "wwww"},
  };
  for (const auto& c : cases) {
    std::string text(c.lead, 'x');
    while (text.size() < 6000) text += " " + c.word;
    std::vector<char> cut(text.begin(), text.end());
    cut.push_back('\0');
    atiNormalize(s_, cut.data(), static_cast<std::uint32_t>(text.size()), &lower);
    const std::string para = atWork().para;
    EXPECT_LE(para.size(), 4999u) << c.lead;
    EXPECT_GT(para.size(), 4999u - 100) << c.lead;
    EXPECT_EQ(para.substr(para.size() - std::strlen(c.end)), c.end) << c.lead << " " << c.word.size();
  }
}

// The paragraph ranking over a table of weights.
struct Ranked {
  std::vector<std::uint16_t> shares;
  std::uint32_t total = 0;
};
Ranked rank(const std::vector<std::int32_t>& weights) {
  AtiTally t{};
  for (std::size_t i = 0; i < weights.size(); ++i) atiTally(&t, ("t" + std::to_string(i) + " <c>").c_str(), weights[i]);
  AtiParaResult r{};
  Ranked out;
  if (atiRank(&r, &t) != 1) return out;
  out.total = r.total;
  for (std::uint32_t k = 0; k < r.theme_count; ++k) out.shares.push_back(r.themes[k].share);
  satFree(r.themes);
  satFree(r.texts);
  return out;
}

TEST_F(Session, ParagraphRanking) {
  EXPECT_EQ(rank({}).shares, std::vector<std::uint16_t>{});
  EXPECT_EQ(rank({9}).shares, std::vector<std::uint16_t>{255});
  EXPECT_EQ(rank({1, 2}).shares, (std::vector<std::uint16_t>{170, 85}));
  std::vector<std::int32_t> forty;
  std::uint32_t top32 = 0;
  for (int i = 1; i <= 40; ++i) forty.push_back(i);
  for (int i = 9; i <= 40; ++i) top32 += static_cast<std::uint32_t>(i);
  const Ranked r = rank(forty);
  ASSERT_EQ(r.shares.size(), 32u);
  EXPECT_EQ(r.total, top32);
  std::uint32_t sum = 0;
  for (std::uint16_t s : r.shares) sum += s;
  EXPECT_EQ(sum, 255u);
}

TEST_F(Session, TallySumsAndBounds) {
  AtiTally t{};
  atiTally(&t, "a <b>", 3);
  atiTally(&t, "a <b>", 4);
  atiTally(&t, "z <b>", 0);
  atiTally(&t, std::string(200, 'q').c_str(), 5);
  EXPECT_EQ(t.weight[0], 7);
  EXPECT_EQ(t.weight[1], 0);
  for (int i = 0; i < 300; ++i) atiTally(&t, ("w" + std::to_string(i)).c_str(), 1);
  EXPECT_STREQ(t.text[199], "w198");
}

TEST_F(Session, LongParagraphIsCut) {
  open();
  std::vector<char> buf(10300, 'a');
  buf.back() = '\0';
  ASSERT_EQ(atiPara(s_, buf.data(), 10299), 1);
  EXPECT_EQ(buf[10239], '\0');
  EXPECT_EQ(atiRunning().bytes, 10240u);
}

TEST_F(Session, ParagraphWithEveryCandidateRejected) {
  open();
  char text[] = "the and of it is was";
  ASSERT_EQ(atiPara(s_, text, static_cast<std::uint32_t>(std::strlen(text))), 1);
  ASSERT_EQ(s_->result_count, 1u);
  const AtiParaResult* r = s_->results[0];
  EXPECT_EQ(r->theme_count, 0);
  EXPECT_EQ(r->text_size, 0);
  EXPECT_EQ(r->themes, nullptr);
  EXPECT_EQ(r->total, 0u);
}

TEST_F(Session, DocumentEndWithoutThemeOutput) {
  atis* caller = nullptr;
  ASSERT_EQ(ataInit(&caller), kAtaDone);
  caller->given = kAtisGivenOutput;
  caller->output_atis = 0x19;
  open(caller);
  ASSERT_EQ(ataText(s_, nullptr, 0), kAtaDone);
  ASSERT_EQ(s_->result_count, 1u);
  EXPECT_EQ(s_->results[0]->theme_count, 0);
  EXPECT_EQ(s_->results[0]->rating, nullptr);
}

void ignore_places(void*, const std::uint32_t*, const std::uint32_t*, std::uint32_t) {}

// Documents with nothing to find succeed through the stream: one result
// per paragraph, and the document's own without themes.
TEST_F(Session, EmptyDocumentsSucceed) {
  open();
  for (const char* doc : {"", "     \n   \n", "the and of it is was\n"}) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    lingtest::TextSource src{doc};
    EXPECT_EQ(atstDoc(s_, &src, 0, 0, lingtest::text_reader, ignore_places, 0, 1), kAtstDone) << doc;
    ASSERT_GE(s_->result_count, 1u) << doc;
    const AtiParaResult* last = s_->results[s_->result_count - 1];
    EXPECT_EQ(last->theme_count, 0) << doc;
    int flag = 0;
    std::uint8_t r[16];
    ataRating(s_, &flag, r);
    EXPECT_EQ(r[14], 255) << doc;
  }
}

}  // namespace
