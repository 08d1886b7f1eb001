// Tests of the block buffer: creation defaults and limits, adding texts
// across blocks, the two kinds of reset, record reservation and the
// refusal of texts longer than the largest string.
#include "kernel/drub.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"

namespace {

using DrubTest = support::KernelTest;

TEST_F(DrubTest, CreateAppliesDefaultsAndRefusesLargestOverBlock) {
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 0, 0, 0);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->block_size, 4096u);
  EXPECT_EQ(b->largest, 64u);
  EXPECT_EQ(b->blocks, 0u);  // no block until the first addition
  drubdestroy(b);

  EXPECT_EQ(drubcreate(kh_, kh_->session_heap, 2048, 0, 1024), nullptr);
  EXPECT_TRUE(druefind(kh_, 50000));
}

TEST_F(DrubTest, TextsFillABlockUntilLessThanTheLargestStringIsLeft) {
  // Block 64, largest 16: a 10-byte text fits while 16 bytes remain.
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 16, 0, 64);
  ASSERT_NE(b, nullptr);
  std::vector<char*> kept;
  for (int i = 0; i < 20; ++i) {
    std::string text = "text-" + std::to_string(1000 + i);  // 9 bytes + NUL
    char* p = drubadd(b, text.c_str());
    ASSERT_NE(p, nullptr);
    kept.push_back(p);
  }
  // Offsets 0, 10, 20, 30, 40 fit (40 + 16 <= 64), 50 does not: 5 per block.
  EXPECT_EQ(b->blocks, 4u);
  EXPECT_EQ(kept[1] - kept[0], 10);
  EXPECT_EQ(kept[4] - kept[0], 40);
  // Earlier addresses stay valid after the buffer moved on.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(std::string(kept[i]), "text-" + std::to_string(1000 + i));

  // A largest string equal to the block size keeps one text per block.
  DrubBuffer* one = drubcreate(kh_, kh_->session_heap, 32, 0, 32);
  for (const char* t : {"a", "b", "c"}) ASSERT_NE(drubadd(one, t), nullptr);
  EXPECT_EQ(one->blocks, 3u);
  drubdestroy(one);
  drubdestroy(b);
}

TEST_F(DrubTest, ResetKeepsOrFreesTheBlocks) {
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 16, 0, 64);
  auto fill = [&] {
    char* first = nullptr;
    for (int i = 0; i < 12; ++i) {
      char* p = drubadd(b, "123456789");
      if (i == 0) first = p;
    }
    return first;
  };
  char* first = fill();
  ASSERT_EQ(b->blocks, 3u);

  drubreset(b, 0);  // blocks kept and reused in chain order
  EXPECT_EQ(b->blocks, 3u);
  EXPECT_EQ(fill(), first);
  EXPECT_EQ(b->blocks, 3u);

  drubreset(b, 1);  // blocks freed
  EXPECT_EQ(b->blocks, 0u);
  EXPECT_EQ(b->first, nullptr);
  ASSERT_NE(drubadd(b, "x"), nullptr);
  EXPECT_EQ(b->blocks, 1u);

  drubfreeall(b);
  EXPECT_EQ(b->blocks, 0u);
  ASSERT_NE(drubadd(b, "y"), nullptr);
  drubdestroy(b);
}

TEST_F(DrubTest, ReserveAlignsToFourAndStartsANewBlockWhenTooLittleIsLeft) {
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 8, 0, 64);
  auto* base = static_cast<char*>(drubreserve(b, 1));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(base) % 4, 0u);
  const struct {
    std::size_t n;
    std::ptrdiff_t offset;  // from the start of the block; -1: start of a new block
    unsigned blocks;
  } cases[] = {
      {4, 4, 1},                // position 1 raised to 4
      {3, 8, 1},   {4, 12, 1},  // position 11 raised to 12
      {48, 16, 1},              // exactly 48 bytes left: still fits
      {1, -1, 2},               // nothing left
      {60, 4, 2},               // position 1 raised to 4, 60 bytes left
      {1, -1, 3},
  };
  char* block = base;
  for (const auto& c : cases) {
    auto* p = static_cast<char*>(drubreserve(b, c.n));
    ASSERT_NE(p, nullptr) << c.n;
    if (c.offset < 0) {
      block = p;
    } else {
      EXPECT_EQ(p - block, c.offset) << c.n;
    }
    EXPECT_EQ(b->blocks, c.blocks) << c.n;
  }
  EXPECT_EQ(drubreserve(b, 65), nullptr);  // larger than a block
  EXPECT_NE(drubreserve(b, 64), nullptr);
  drubdestroy(b);
}

TEST_F(DrubTest, TextLongerThanTheLargestStringIsRefused) {
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 8, 0, 64);
  EXPECT_NE(drubadd(b, "1234567"), nullptr);  // 8 bytes with the terminator
  EXPECT_EQ(drubadd(b, "12345678"), nullptr);
  EXPECT_TRUE(druefind(kh_, 50011));
  EXPECT_EQ(b->blocks, 1u);
  drubdestroy(b);
}

TEST_F(DrubTest, ABlockThatCannotBeHadFailsTheAddition) {
  DrubBuffer* b = drubcreate(kh_, kh_->session_heap, 0, 0, 0);
  plat::HeapManager::fail_after(0);
  EXPECT_EQ(drubadd(b, "word"), nullptr);
  EXPECT_EQ(drubreserve(b, 16), nullptr);
  plat::HeapManager::fail_never();
  EXPECT_TRUE(druefind(kh_, 10900));
  EXPECT_EQ(b->blocks, 0u);
  EXPECT_NE(drubadd(b, "word"), nullptr);  // usable again
  drubdestroy(b);
}

}  // namespace
