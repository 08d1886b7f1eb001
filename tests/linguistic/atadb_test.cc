// The database side of a session on the real embedded database: the case
// conversion cursor and the concept-sense lookup over AT$LN_sense.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"
#include "support/db_fixture.h"

namespace {

class AtaDb : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DbZynsysTest::SetUp());
    // Forty senses of "bank", weights 1 to 40 in no order; one sense
    // written as the catalogue writes blanks and commas.
    for (int i = 0; i < 40; ++i) {
      const int weight = (i * 17) % 40 + 1;
      ASSERT_EQ(exec(&zyn_,
                     "insert into AT$LN_sense (Concept_Sense, Concept_Weight, Usage, Lexicon_word) "
                     "values ('sense_" +
                         std::to_string(weight) + "', " + std::to_string(weight) + ", 'A', 'bank')"),
                0);
    }
    ASSERT_EQ(exec(&zyn_,
                   "insert into AT$LN_sense (Concept_Sense, Concept_Weight, Usage, Lexicon_word) "
                   "values ('bank_of_issue@ central', 5, 'n', 'issue')"),
              0);
    ASSERT_EQ(vcicommit(&zyn_), 0);
    ASSERT_EQ(lib_.code(), kAtaDone);
    s_ = lingtest::frame_session();
    ASSERT_NE(s_, nullptr);
    ASSERT_EQ(atadbOpen(s_, &lda_), 0);
    ASSERT_NE(s_->db, nullptr);
    ASSERT_NE(s_->db->senses, nullptr);
  }
  void TearDown() override {
    if (s_ != nullptr) atadbClose(s_);
    DbZynsysTest::TearDown();
  }

  lingtest::Library lib_;
  AtiSession* s_ = nullptr;
  char senses_[kAtaldMaxSenses][kAtaldText] = {};
  std::uint32_t weights_[kAtaldMaxSenses] = {};
  std::uint32_t usages_[kAtaldMaxSenses] = {};
};

TEST_F(AtaDb, SensesHeaviestFirst) {
  std::uint32_t count = 99;
  ataldSense(s_, "bank", senses_, weights_, usages_, &count);
  ASSERT_EQ(count, 32u);  // the 32 heaviest of 40
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_EQ(weights_[i], 40 - i) << i;
    EXPECT_EQ(std::string(senses_[i]), "sense " + std::to_string(40 - i)) << i;
    EXPECT_EQ(usages_[i], static_cast<std::uint32_t>('A')) << i;
  }

  ataldSense(s_, "issue", senses_, weights_, usages_, &count);
  ASSERT_EQ(count, 1u);
  EXPECT_STREQ(senses_[0], "bank of issue, central");
  EXPECT_EQ(usages_[0], static_cast<std::uint32_t>('n'));

  ataldSense(s_, "nothing", senses_, weights_, usages_, &count);
  EXPECT_EQ(count, 0u);

  // The word is read up to 80 bytes, never past a shorter buffer.
  char word[4] = {'b', 'a', 'n', 'k'};  // no terminator within 4 bytes ...
  char padded[kAtaldText + 8] = {};
  std::memcpy(padded, word, 4);
  std::memset(padded + 4, 'x', kAtaldText + 2);  // ... and a word longer than 80
  ataldSense(s_, padded, senses_, weights_, usages_, &count);
  EXPECT_EQ(count, 0u);
}

TEST_F(AtaDb, CaseConversion) {
  char word[] = "The MIXED Case";
  EXPECT_EQ(atadbCase(s_->db, word), 0);
  EXPECT_STREQ(word, "the mixed case");
  EXPECT_EQ(std::strlen(word), 14u);
}

TEST_F(AtaDb, CloseAndNoDatabase) {
  EXPECT_EQ(atadbClose(s_), 0);
  EXPECT_EQ(s_->db, nullptr);
  std::uint32_t count = 99;
  ataldSense(s_, "bank", senses_, weights_, usages_, &count);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(atadbClose(s_), 0);  // nothing left to close

  // A connection that is not logged on: the open fails with its code and
  // leaves no record.
  vci::LogonArea none{};
  EXPECT_NE(atadbOpen(s_, &none), 0);
  EXPECT_EQ(s_->db, nullptr);
}

}  // namespace
