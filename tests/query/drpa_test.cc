// The parse block: layout of a new block, growth by doubling with every
// node index and text offset kept, the 1,048,576-byte cap, the stored-query
// table's limits.
#include <string>
#include <vector>

#include "kernel/drum.h"
#include "query_fixture.h"

namespace {

using query_test::QueryTest;

class ParseBlock : public QueryTest {
 protected:
  DrpBlock* fresh() {
    auto* b = static_cast<DrpBlock*>(drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
    EXPECT_EQ(drpminit(b, kDrpFirstBlock, kh_), 0);
    return b;
  }
  // Builds a 254-character word, distinct for each i, so a few hundred words force growth. For
  // example, i = 3 gives "w3-" followed by 251 'd's.
  static std::string word(int i) {
    std::string w = "w" + std::to_string(i) + "-";
    return w + std::string(254 - w.size(), 'a' + i % 26);
  }
};

TEST_F(ParseBlock, NewBlockLayout) {
  // One byte below kDrpMinBlock is too small, so drpminit refuses it with -1.
  char small[kDrpMinBlock - 1] = {};
  EXPECT_EQ(drpminit(reinterpret_cast<DrpBlock*>(small), sizeof small, kh_), -1);
  DrpBlock* b = fresh();
  EXPECT_EQ(b->error.code, 0);
  EXPECT_EQ(b->error.line, 1u);
  EXPECT_EQ(b->error.column, 1u);
  std::int32_t node = 0, text = 0;
  ASSERT_EQ(drpanode(&node, &b), 0);
  EXPECT_EQ(node, 1);
  // The first node sits in the last 32 bytes of the 65536-byte block.
  EXPECT_EQ(reinterpret_cast<char*>(drpnode(b, 1)), reinterpret_cast<char*>(b) + 65536 - 32);
  ASSERT_EQ(drpaword(&text, "first", &b), 0);
  EXPECT_EQ(text, 1);
  // Text offset 0 gives no text, so the first word is stored at offset 1.
  EXPECT_EQ(drptext(b, 0), nullptr);
  EXPECT_EQ(drpaneed(b), 6u + 32u + 4264u);
}

TEST_F(ParseBlock, GrowthKeepsEveryIndexAndOffset) {
  DrpBlock* b = fresh();
  // These header fields and the stored query get non-default values, so the checks after growth
  // show the copy carried them over.
  b->error = DrpErrorPos{50901, 7, 1, 1};
  b->max_doc = 5;
  b->root = 2;
  b->shared_counter = 4;
  b->first_doc = 2;
  b->last_doc = 9;
  int entry = -1;
  ASSERT_EQ(drpasqeadd(b, "stored1", 3, &entry), 0);
  std::vector<std::int32_t> nodes, texts;
  // Words and nodes are added in pairs until the first doubling changes the size.
  for (int i = 0; b->size == kDrpFirstBlock; ++i) {
    std::int32_t n = 0, t = 0;
    ASSERT_EQ(drpaword(&t, word(i).c_str(), &b), 0);
    ASSERT_EQ(drpanode(&n, &b), 0);
    drpnode(b, n)->value = static_cast<std::uint32_t>(i);
    drpnode(b, n)->text = t;
    nodes.push_back(n);
    texts.push_back(t);
  }
  EXPECT_EQ(b->size, 131072u);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ASSERT_EQ(drpnode(b, nodes[i])->value, i);
    ASSERT_EQ(drptext(b, drpnode(b, nodes[i])->text), word(static_cast<int>(i)));
    ASSERT_EQ(drptext(b, texts[i]), word(static_cast<int>(i)));
  }
  EXPECT_EQ(b->error.code, 50901);
  EXPECT_EQ(b->error.offset, 7);
  EXPECT_EQ(b->max_doc, 5u);
  EXPECT_EQ(b->root, 2);
  EXPECT_EQ(b->shared_counter, 4);
  EXPECT_EQ(b->first_doc, 2u);
  EXPECT_EQ(b->last_doc, 9u);
  EXPECT_EQ(b->sqe_count, 1);
  EXPECT_STREQ(b->sqe[0].name, "stored1");
  EXPECT_EQ(b->sqe[0].root, 3);
  EXPECT_EQ(errors(), "");
}

TEST_F(ParseBlock, AtTheCapTheBlockIsNotDoubled) {
  DrpBlock* b = fresh();
  // Four doublings take the size through 131072, 262144 and 524288 to 1048576, the cap.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(drpagrow(&b), 0);
  EXPECT_EQ(b->size, kDrpBlockCap);
  DrpBlock* before = b;
  EXPECT_EQ(drpagrow(&b), 1);
  EXPECT_EQ(b, before);
  EXPECT_EQ(errors(), "50937");
  // The error list is cleared so that the later checks see only the errors of filling the block.
  drueclear(kh_);

  std::int32_t first = 0, t = 0;
  ASSERT_EQ(drpaword(&first, word(0).c_str(), &b), 0);
  int stored = 1;
  while (drpaword(&t, word(stored).c_str(), &b) == 0) ++stored;
  EXPECT_EQ(b, before);
  EXPECT_EQ(b->size, kDrpBlockCap);
  EXPECT_TRUE(druefind(kh_, kDrpBlockLimit));
  EXPECT_TRUE(druefind(kh_, kDrpInternal));
  EXPECT_EQ(drptext(b, first), word(0));
  EXPECT_GT(stored, 4000);
}

TEST_F(ParseBlock, StoredQueryTableRefusesWhatItCannotHold) {
  DrpBlock* b = fresh();
  int entry = -1;
  // A 32-character name is refused, while 31 characters fit.
  EXPECT_EQ(drpasqeadd(b, std::string(32, 'n').c_str(), 1, &entry), 1);
  EXPECT_EQ(errors(), "50938");
  ASSERT_EQ(drpasqeadd(b, std::string(31, 'n').c_str(), 1, &entry), 0);
  for (int i = 1; i < kDrpSqeMax; ++i) ASSERT_EQ(drpasqeadd(b, ("q" + std::to_string(i)).c_str(), i, &entry), 0);
  // The last add fills place 99, the last place of the table.
  EXPECT_EQ(entry, 99);
  drueclear(kh_);
  EXPECT_EQ(drpasqeadd(b, "one too many", 1, &entry), 1);
  EXPECT_EQ(errors(), "50936");
  EXPECT_EQ(b->sqe_count, kDrpSqeMax);
}

}  // namespace
