// Tests of the list managers: the factory and its defaults, and the
// light-weight manager's chunk progression, reading back, appending after
// a reopen and interleaved lists.
#include "kernel/dreul.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/dreull.h"
#include "kernel/drue.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"

namespace {

class DreulTest : public support::KernelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::KernelTest::SetUp());
    DreulSettings s{kDreulLight, 0};
    ASSERT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &m_), 0);
    ASSERT_NE(m_, nullptr);
  }
  void TearDown() override {
    if (m_ != nullptr) m_->methods.free(m_);
    support::KernelTest::TearDown();
  }

  // Writes `n` chunks, each filled with its number; their usable sizes.
  std::vector<int> write(DreullList* list, int n, std::uint8_t from = 0) {
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i) {
      std::uint16_t usable = 0;
      void* data = nullptr;
      EXPECT_EQ(m_->methods.next(kh_, m_, list, &usable, &data), 0);
      std::memset(data, from + i, usable);
      sizes.push_back(usable);
    }
    return sizes;
  }

  // Reads the list back, checking each chunk's fill; the usable sizes.
  std::vector<int> read(DreullList* list, std::uint8_t from = 0) {
    DreullList* l = nullptr;
    EXPECT_EQ(m_->methods.open(kh_, m_, list, 1, &l), 0);
    std::vector<int> sizes;
    std::uint16_t usable = 0;
    void* data = nullptr;
    for (int i = 0; m_->methods.next(kh_, m_, l, &usable, &data) == 0; ++i) {
      auto* p = static_cast<std::uint8_t*>(data);
      for (int k = 0; k < usable; ++k) EXPECT_EQ(p[k], static_cast<std::uint8_t>(from + i));
      sizes.push_back(usable);
    }
    return sizes;
  }

  DreullList* new_list() {
    DreullList* l = nullptr;
    EXPECT_EQ(m_->methods.open(kh_, m_, nullptr, 0, &l), 0);
    return l;
  }

  DreulManager* m_ = nullptr;
};

TEST_F(DreulTest, ThreeChunksHaveSizes12_20_28AndReadBack) {
  DreullList* l = new_list();
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(write(l, 3), (std::vector<int>{8, 16, 24}));
  EXPECT_EQ(read(l), (std::vector<int>{8, 16, 24}));
  EXPECT_EQ(m_->type, kDreulLight);
  EXPECT_STREQ(m_->name, "Light-weight list");
  EXPECT_STREQ(m_->description, "Manages disjoint lists in memory");
}

TEST_F(DreulTest, ChunkSizeGrowsBy8UpTo1028AndStaysThere) {
  DreullList* l = new_list();
  std::vector<int> usable = write(l, 130);
  std::vector<int> want;
  for (int s = 12; s <= 1020; s += 8) want.push_back(s - 4);  // 127 growing chunks
  want.push_back(1024);                                       // 1028 after 1020
  want.push_back(1024);
  want.push_back(1024);
  EXPECT_EQ(usable, want);
  EXPECT_EQ(read(l), want);
  auto* lm = reinterpret_cast<DreullManager*>(m_);
  EXPECT_EQ(lm->bytes_held, static_cast<std::int32_t>(4096 * lm->buffer->blocks));
}

// Beside the bytes it holds the manager counts the bytes the same lists
// take with 4-byte pointers: a head of 72, a list head of 12 and a chunk
// of its own size, carved at 4-byte boundaries into 4096-byte blocks.  400
// lists of one 12-byte chunk are 72 + 400 x 24 bytes there: three blocks
// (170 pairs fill the first one); with 8-byte links and list heads of 24
// bytes they take four.
TEST_F(DreulTest, CountsTheBytesOfFourBytePointersBesideThoseItHolds) {
  auto* lm = reinterpret_cast<DreullManager*>(m_);
  EXPECT_EQ(lm->bytes_counted, 4096);
  for (int i = 0; i < 400; ++i) {
    DreullList* l = new_list();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(write(l, 1), std::vector<int>{8});
  }
  EXPECT_EQ(lm->bytes_counted, 3 * 4096);
  EXPECT_EQ(lm->bytes_held, static_cast<std::int32_t>(4096 * lm->buffer->blocks));
  if (sizeof(void*) == 8) {
    EXPECT_EQ(lm->bytes_held, 4 * 4096);
  }
  // A chunk that the last block has no room left for opens the next one:
  // the third block holds 1,488 bytes after the 400 pairs; a list head of
  // 12 and chunks of 12, 20, ... 196 (24 of them) fill it to 3,996, and
  // the next chunk (204) goes to a fourth.
  DreullList* l = new_list();
  write(l, 24);
  EXPECT_EQ(lm->bytes_counted, 3 * 4096);
  write(l, 1);
  EXPECT_EQ(lm->bytes_counted, 4 * 4096);
}

TEST_F(DreulTest, ReadingAnEmptyListGives2) {
  DreullList* l = new_list();
  DreullList* out = nullptr;
  EXPECT_EQ(m_->methods.open(kh_, m_, l, 1, &out), 2);
  // Opening it to write hands it back unchanged.
  EXPECT_EQ(m_->methods.open(kh_, m_, l, 0, &out), 0);
  EXPECT_EQ(out, l);
  EXPECT_EQ(write(l, 1), std::vector<int>{8});
}

TEST_F(DreulTest, ReopeningForAppendingContinuesTheProgression) {
  DreullList* l = new_list();
  write(l, 2);
  EXPECT_EQ(read(l), (std::vector<int>{8, 16}));
  DreullList* out = nullptr;
  ASSERT_EQ(m_->methods.open(kh_, m_, l, 0, &out), 0);
  EXPECT_EQ(write(l, 2, 2), (std::vector<int>{24, 32}));
  EXPECT_EQ(read(l), (std::vector<int>{8, 16, 24, 32}));
}

TEST_F(DreulTest, InterleavedListsStayApart) {
  DreullList* a = new_list();
  DreullList* b = new_list();
  for (int i = 0; i < 40; ++i) {
    write(i % 2 == 0 ? a : b, 1, static_cast<std::uint8_t>(i / 2));
    // Continue each list where it stopped: reopen for appending.
    DreullList* out = nullptr;
    m_->methods.open(kh_, m_, i % 2 == 0 ? a : b, 0, &out);
  }
  EXPECT_EQ(read(a).size(), 20u);
  EXPECT_EQ(read(b).size(), 20u);
}

TEST_F(DreulTest, EmptySlotsGetTheDefaultMethods) {
  DreulOp slots[] = {m_->methods.slot1, m_->methods.slot2, m_->methods.slot4, m_->methods.slot6,
                     m_->methods.slot7, m_->methods.slot8, m_->methods.slot9, m_->methods.slot10};
  for (DreulOp op : slots) {
    ASSERT_NE(op, nullptr);
    EXPECT_EQ(op(m_), 0);
  }
}

TEST_F(DreulTest, FactoryRefusesMissingSettingsAndTypesWithoutConstructor) {
  DreulManager* m = m_;
  EXPECT_EQ(dreulcreate(kh_, kh_->session_heap, nullptr, &m), 1);
  EXPECT_EQ(m, nullptr);
  EXPECT_TRUE(druefind(kh_, 51700));
  for (std::uint16_t type : {0, 1, 3, 4}) {
    DreulSettings s{type, 0};
    m = m_;
    EXPECT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &m), 1) << type;
    EXPECT_EQ(m, nullptr);
  }
  EXPECT_TRUE(druefind(kh_, 100));
}

TEST_F(DreulTest, ChunksLargerThanABlockCannotBeCarved) {
  DreulSettings s{kDreulLight, 5000};
  DreulManager* m = nullptr;
  ASSERT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &m), 0);
  DreullList* l = nullptr;
  ASSERT_EQ(m->methods.open(kh_, m, nullptr, 0, &l), 0);
  std::uint16_t usable = 0;
  void* data = nullptr;
  EXPECT_EQ(m->methods.next(kh_, m, l, &usable, &data), 1);
  EXPECT_TRUE(druefind(kh_, 50600));
  m->methods.free(m);
}

TEST_F(DreulTest, ExhaustedMemoryFailsCreationAndCarving) {
  DreulSettings s{kDreulLight, 0};
  DreulManager* m = m_;
  plat::HeapManager::fail_after(0);
  EXPECT_EQ(dreulcreate(kh_, kh_->session_heap, &s, &m), 1);
  plat::HeapManager::fail_never();
  EXPECT_EQ(m, nullptr);

  // Chunks fit in the block the manager already has, until one does not.
  DreullList* l = new_list();
  plat::HeapManager::fail_after(0);
  int rc = 0;
  for (int i = 0; i < 1000 && rc == 0; ++i) {
    std::uint16_t usable = 0;
    void* data = nullptr;
    rc = m_->methods.next(kh_, m_, l, &usable, &data);
  }
  plat::HeapManager::fail_never();
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(druefind(kh_, 10900));
  EXPECT_TRUE(druefind(kh_, 50600));
}

}  // namespace
