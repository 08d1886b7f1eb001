// Heap manager: blocks, sub-heaps destroyed whole, resizing, refusals and
// the failure-injection switch.  Leaks show up under AddressSanitizer.
#include "platform/core/heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// Every test leaves the failure switch off, whatever happens.
class HeapTest : public ::testing::Test {
 protected:
  // The switch is set on the class, not on hm; TearDown still runs when an ASSERT ends a test
  // early.
  void TearDown() override { plat::HeapManager::fail_never(); }
  plat::HeapManager hm;
};

TEST_F(HeapTest, SubHeapIsDestroyedWhole) {
  plat::Heap* h = nullptr;
  ASSERT_EQ(hm.create_heap(&h, nullptr, __FILE__, __LINE__), 0);
  plat::Heap* child = nullptr;
  ASSERT_EQ(hm.create_heap(&child, h, __FILE__, __LINE__, "child"), 0);
  // A heap made with a null parent hangs under hm.top(); the child counts under h only.
  EXPECT_EQ(hm.child_count(hm.top()), 1u);
  EXPECT_EQ(hm.child_count(h), 1u);
  for (int i = 0; i < 10; ++i) ASSERT_NE(hm.allocate(h, 100, __FILE__, __LINE__), nullptr);
  ASSERT_NE(hm.allocate(child, 7, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(hm.block_count(h), 10u);
  EXPECT_EQ(hm.destroy_heap(h), 0);  // blocks and the child go too (no leak under ASan)
  EXPECT_EQ(hm.child_count(hm.top()), 0u);
  // The top heap and a null heap are refused with 1, where destroying a sub-heap answers 0.
  EXPECT_EQ(hm.destroy_heap(hm.top()), 1);
  EXPECT_EQ(hm.destroy_heap(nullptr), 1);
}

TEST_F(HeapTest, ZeroedAllocationIsZeroAndOverflowRefused) {
  auto* p = static_cast<unsigned char*>(hm.allocate_zeroed(hm.top(), 16, 8, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 128; ++i) EXPECT_EQ(p[i], 0);
  // SIZE_MAX / 2 elements of 4 bytes overflow size_t, and the call answers null.
  EXPECT_EQ(hm.allocate_zeroed(hm.top(), SIZE_MAX / 2, 4, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(hm.free(hm.top(), p), 0);
  EXPECT_EQ(hm.block_count(hm.top()), 0u);
}

TEST_F(HeapTest, ResizeKeepsContentAndNullAllocates) {
  // A null block makes resize allocate; 4 bytes hold "abc" and its NUL.
  auto* p = static_cast<char*>(hm.resize(hm.top(), nullptr, 4, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  std::memcpy(p, "abc", 4);
  p = static_cast<char*>(hm.resize(hm.top(), p, 100000, __FILE__, __LINE__));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "abc");
  // The block may move when grown to 100000 bytes, yet the content survives and one block, not
  // two, is counted.
  EXPECT_EQ(hm.block_count(hm.top()), 1u);
  EXPECT_EQ(hm.free(hm.top(), p), 0);
}

TEST_F(HeapTest, BlockOfAnotherHeapIsRefused) {
  plat::Heap* a = nullptr;
  plat::Heap* b = nullptr;
  ASSERT_EQ(hm.create_heap(&a, nullptr, __FILE__, __LINE__), 0);
  ASSERT_EQ(hm.create_heap(&b, nullptr, __FILE__, __LINE__), 0);
  void* p = hm.allocate(a, 8, __FILE__, __LINE__);
  // A block belongs to the heap that allocated it: b refuses to free or resize it, and a still
  // frees it.
  EXPECT_EQ(hm.free(b, p), 1);
  EXPECT_EQ(hm.resize(b, p, 16, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(hm.free(a, p), 0);
  EXPECT_EQ(hm.free(a, nullptr), 1);
}

TEST_F(HeapTest, FailureInjectionFailsAfterN) {
  // The first two allocations succeed; then allocate, create_heap and resize all fail until
  // fail_never.
  plat::HeapManager::fail_after(2);
  void* p1 = hm.allocate(hm.top(), 8, __FILE__, __LINE__);
  void* p2 = hm.allocate(hm.top(), 8, __FILE__, __LINE__);
  EXPECT_NE(p1, nullptr);
  EXPECT_NE(p2, nullptr);
  EXPECT_EQ(hm.allocate(hm.top(), 8, __FILE__, __LINE__), nullptr);
  plat::Heap* h = nullptr;
  EXPECT_EQ(hm.create_heap(&h, nullptr, __FILE__, __LINE__), 1);
  EXPECT_EQ(h, nullptr);
  void* old = p1;
  EXPECT_EQ(hm.resize(hm.top(), p1, 64, __FILE__, __LINE__), nullptr);  // old block kept
  // Only p1 and p2 are counted: neither the refused allocation nor the refused resize added a
  // block.
  EXPECT_EQ(hm.block_count(hm.top()), 2u);
  plat::HeapManager::fail_never();
  EXPECT_NE(hm.allocate(hm.top(), 8, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(hm.free(hm.top(), old), 0);
}

}  // namespace
