// The library frame: start and stop with the service record, the library
// heap and its failures, the settings record, result handles.
#include "linguistic/ata.h"

#include <gtest/gtest.h>

#include "linguistic/ling_session.h"
#include "platform/core/heap.h"
#include "platform/core/root.h"

namespace {

// Turns failure injection off whatever a test does.
struct NoInjection {
  ~NoInjection() { plat::HeapManager::fail_never(); }
};

TEST(AtaProlog, WithoutRecordFillsEveryWord) {
  plat::Root* mine = plat::platroot(0);  // keeps the root alive between the cases
  const long refs = plat::platrootrefs();
  ASSERT_EQ(ataProlog(nullptr), kAtaDone);
  const AtaServices& s = satServices();
  EXPECT_EQ(s.root, mine);
  EXPECT_EQ(s.heaps, &mine->heaps());
  EXPECT_EQ(s.parent, mine->heaps().top());
  ASSERT_NE(s.heap, nullptr);
  EXPECT_EQ(plat::platrootrefs(), refs + 1);  // the library's own reference

  // A block taken is in the library heap; stopping destroys the heap.
  ASSERT_NE(satAlloc(64, __FILE__, __LINE__), nullptr);
  EXPECT_EQ(mine->heaps().block_count(s.heap), 1u);
  const std::size_t heaps = mine->heaps().child_count(mine->heaps().top());
  EXPECT_EQ(ataEpilog(), kAtaDone);
  EXPECT_EQ(mine->heaps().child_count(mine->heaps().top()), heaps - 1);
  EXPECT_EQ(satServices().heap, nullptr);
  EXPECT_EQ(plat::platrootrefs(), refs);
  EXPECT_EQ(satAlloc(8, __FILE__, __LINE__), nullptr);  // nothing after the stop
  EXPECT_EQ(ataEpilog(), kAtaHeapFail);                 // nothing to stop
  plat::platrelease(mine);
}

TEST(AtaProlog, CallerRecordIsUsedAndItsRootNotReleased) {
  plat::Root* root = plat::platroot(0);
  plat::HeapManager& heaps = root->heaps();
  plat::Heap* parent = nullptr;
  ASSERT_EQ(heaps.create_heap(&parent, heaps.top(), __FILE__, __LINE__, "caller"), 0);
  const long refs = plat::platrootrefs();
  AtaServices mine{root, &heaps, nullptr, parent};
  ASSERT_EQ(ataProlog(&mine), kAtaDone);
  EXPECT_EQ(satServices().parent, parent);
  EXPECT_EQ(heaps.child_count(parent), 1u);  // "Dovrane heap" below the caller's heap
  EXPECT_EQ(mine.heap, nullptr);             // the caller's record is not written
  EXPECT_EQ(plat::platrootrefs(), refs);     // no reference taken
  const plat::Heap* first = satServices().heap;
  EXPECT_EQ(ataProlog(nullptr), kAtaDone);  // a second start changes nothing
  EXPECT_EQ(satServices().heap, first);
  EXPECT_EQ(satServices().parent, parent);
  EXPECT_EQ(ataEpilog(), kAtaDone);
  EXPECT_EQ(heaps.child_count(parent), 0u);
  EXPECT_EQ(plat::platrootrefs(), refs);  // the caller's root stays the caller's
  heaps.destroy_heap(parent);
  plat::platrelease(root);
}

TEST(AtaProlog, HeapFailures) {
  NoInjection guard;
  plat::Root* root = plat::platroot(0);
  const long refs = plat::platrootrefs();
  const std::size_t heaps = root->heaps().child_count(root->heaps().top());
  const std::size_t blocks = root->heaps().block_count(root->heaps().top());
  struct Case {
    long fail_after;  // successful allocations or creations before the failure
    int result;
  } cases[] = {
      {0, kAtaNoMemory},  // the heap's storage
      {1, kAtaHeapFail},  // the heap itself
  };
  for (const Case& c : cases) {
    plat::HeapManager::fail_after(c.fail_after);
    EXPECT_EQ(ataProlog(nullptr), c.result) << c.fail_after;
    plat::HeapManager::fail_never();
    EXPECT_EQ(satServices().heap, nullptr) << c.fail_after;
    EXPECT_EQ(plat::platrootrefs(), refs) << c.fail_after;
    EXPECT_EQ(root->heaps().child_count(root->heaps().top()), heaps) << c.fail_after;
    EXPECT_EQ(root->heaps().block_count(root->heaps().top()), blocks) << c.fail_after;
  }
  // Started after all.
  EXPECT_EQ(ataProlog(nullptr), kAtaDone);
  EXPECT_EQ(ataEpilog(), kAtaDone);
  plat::platrelease(root);
}

TEST(AtaInit, ClearedRecordWithStyleSubRecord) {
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  atis* record = nullptr;
  ASSERT_EQ(ataInit(&record), kAtaDone);
  ASSERT_NE(record, nullptr);
  ASSERT_NE(record->aties, nullptr);
  EXPECT_EQ(record->atits, nullptr);
  EXPECT_EQ(record->given, 0u);
  EXPECT_EQ(record->output_atis, 0u);
  EXPECT_EQ(record->aties->AdjsInRow_aties, 0);
  EXPECT_EQ(record->aties->VerbsInPhr_aties, 0);

  NoInjection guard;
  for (long n : {0L, 1L}) {
    atis* none = nullptr;
    plat::HeapManager::fail_after(n);
    EXPECT_EQ(ataInit(&none), kAtaNoMemory) << n;
    plat::HeapManager::fail_never();
    EXPECT_EQ(none, nullptr) << n;
  }
}

int g_released = 0;
void count_release(AtaHandle*) { ++g_released; }

TEST(AtaRelease, Handles) {
  AtaHandle with{nullptr, nullptr, 0, 0, count_release, nullptr};
  with.self = &with;
  AtaHandle without{nullptr, nullptr, 0, 0, nullptr, nullptr};
  without.self = &without;
  AtaHandle stranger{nullptr, nullptr, 0, 0, count_release, nullptr};  // first word not its address
  struct Case {
    const char* what;
    AtaHandle* handle;
    int result;
    bool cleared;  // the variable is 0 afterwards
    int released;  // release operations run
  } cases[] = {
      {"a variable holding 0", nullptr, kAtaNothing, true, 0},
      {"no handle", &stranger, kAtaNothing, false, 0},
      {"a handle without release operation", &without, kAtaNoRelease, false, 0},
      {"a handle", &with, kAtaDone, true, 1},
  };
  for (const Case& c : cases) {
    g_released = 0;
    AtaHandle* variable = c.handle;
    EXPECT_EQ(ataRelease(&variable), c.result) << c.what;
    EXPECT_EQ(variable == nullptr, c.cleared) << c.what;
    EXPECT_EQ(g_released, c.released) << c.what;
  }
}

TEST(AtaGCount, OnlySelectorOne) {
  AtaHandle gist{nullptr, nullptr, 0, 7, nullptr, nullptr};
  gist.self = &gist;
  AtaHandle stranger{nullptr, nullptr, 0, 7, nullptr, nullptr};
  struct Case {
    AtaHandle* handle;
    int selector;
    int result;
    std::uint32_t count;  // 99 when nothing is stored
  } cases[] = {
      {&gist, 1, kAtaDone, 7},         {&gist, 2, kAtaNothing, 99},   {&gist, 0, kAtaNothing, 99},
      {&stranger, 1, kAtaNothing, 99}, {nullptr, 1, kAtaNothing, 99},
  };
  for (const Case& c : cases) {
    std::uint32_t count = 99;
    EXPECT_EQ(ataGCount(c.handle, c.selector, &count), c.result) << c.selector;
    EXPECT_EQ(count, c.count) << c.selector;
  }
}

TEST(AtaParaCount, ResultsLessTheDocumentsOwn) {
  AtiSession s{};
  EXPECT_EQ(ataParaCount(nullptr), 0u);
  EXPECT_EQ(ataParaCount(&s), 0u);
  s.result_count = 1;
  EXPECT_EQ(ataParaCount(&s), 0u);
  s.result_count = 4;
  EXPECT_EQ(ataParaCount(&s), 3u);
}

}  // namespace
