// Kernel handle life: the NLS_LANG table, creation failing at every step
// without leaking, the request heap made anew, and the memory routines.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/kernel_handle.h"
#include "platform/core/heap.h"
#include "platform/core/root.h"
#include "support/env.h"
#include "support/kernel_fixture.h"

namespace {

// Restores NLS_LANG and the failure switch after each test.
class DracnTest : public ::testing::Test {
 protected:
  void SetUp() override { nls_lang_.unset(); }
  void TearDown() override { plat::HeapManager::fail_never(); }

  support::ScopedEnv nls_lang_{"NLS_LANG"};  // put back after the test
};

struct NlsCase {
  const char* value;    // NLS_LANG, null for unset
  int created;          // dracncreate's answer
  const char* printed;  // exact output
  const char* charset;  // charset name when created
};

TEST_F(DracnTest, NlsLangTable) {
  const NlsCase cases[] = {
      {nullptr, 0, "NLS_LANG not set - using defaults.\n", "WE8ISO8859P1"},
      {"", 0, "NLS_LANG not set - using defaults.\n", "WE8ISO8859P1"},
      {"AMERICAN_AMERICA.UTF8", 0, "", "UTF8"},
      {"KLINGON_AMERICA.UTF8", 1, "NLS_LANG language invalid.\n", nullptr},
      {"AMERICAN_NOWHERE.UTF8", 1, "NLS_LANG territory invalid.\n", nullptr},
      {"AMERICAN_AMERICA.NOSUCHSET", 1, "NLS_LANG character set invalid.\n", nullptr},
  };
  for (const NlsCase& c : cases) {
    if (c.value)
      nls_lang_.set(c.value);
    else
      nls_lang_.unset();
    KernelHandle* kh = nullptr;
    testing::internal::CaptureStdout();
    int rc = dracncreate(&kh);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, c.created) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(out, c.printed) << (c.value ? c.value : "(unset)");
    if (rc == 0) {
      ASSERT_NE(kh, nullptr);
      EXPECT_STREQ(kh->charset_name, c.charset);
      EXPECT_NE(kh->lang, nullptr);
      EXPECT_EQ(dracndestroy(&kh), 0);
      EXPECT_EQ(kh, nullptr);
    } else {
      EXPECT_EQ(kh, nullptr);
    }
    EXPECT_EQ(plat::platrootrefs(), 0);  // the root was given back either way
  }
}

// Creation fails at each of its allocations in turn; every failure must
// release what was made and leave the caller's pointer alone.  The test
// holds its own reference to the services root, so heaps and blocks left
// behind would stay visible in it (and objects outside the heaps would be
// reported by AddressSanitizer).
TEST_F(DracnTest, CreationFailingAtEachStepReleasesEverything) {
  plat::Root* root = plat::platroot(0);
  ASSERT_NE(root, nullptr);
  plat::HeapManager& hm = root->heaps();
  const std::size_t heaps_before = hm.child_count(hm.top());
  const std::size_t blocks_before = hm.block_count(hm.top());
  int failures = 0;
  for (long n = 0; n < 50; ++n) {
    KernelHandle* kh = nullptr;
    plat::HeapManager::fail_after(n);
    testing::internal::CaptureStdout();
    int rc = dracncreate(&kh);
    testing::internal::GetCapturedStdout();
    plat::HeapManager::fail_never();
    EXPECT_EQ(plat::platrootrefs(), rc == 0 ? 2 : 1);
    if (rc == 0) {
      dracndestroy(&kh);
      break;
    }
    EXPECT_EQ(kh, nullptr);
    EXPECT_EQ(hm.child_count(hm.top()), heaps_before) << "failing at allocation " << n;
    EXPECT_EQ(hm.block_count(hm.top()), blocks_before) << "failing at allocation " << n;
    EXPECT_EQ(root->errors(), nullptr) << "failing at allocation " << n;
    ++failures;
  }
  EXPECT_GE(failures, 6);  // handle, two heaps, formatter, area, error service, facility
  EXPECT_EQ(hm.child_count(hm.top()), heaps_before);
  EXPECT_EQ(plat::platrelease(root), 0);
  EXPECT_EQ(plat::platrootrefs(), 0);
}

// A handle made under the defaults; the failure switch off after each test.
class HandleTest : public support::KernelTest {
 protected:
  void TearDown() override {
    plat::HeapManager::fail_never();
    support::KernelTest::TearDown();
  }
};

TEST_F(HandleTest, HandleStartsZeroedWithItsParts) {
  EXPECT_EQ(kh_->out, nullptr);
  EXPECT_EQ(kh_->connection, nullptr);
  EXPECT_EQ(kh_->ling_session, nullptr);
  EXPECT_EQ(kh_->user_dict_flag, 0);
  EXPECT_EQ(kh_->timestamp, 0);
  EXPECT_EQ(kh_->session_id[0], '\0');
  EXPECT_NE(kh_->formatter, nullptr);
  EXPECT_NE(kh_->errors, nullptr);
  EXPECT_NE(kh_->facility[0], nullptr);
  EXPECT_EQ(kh_->facility[1], nullptr);
  EXPECT_NE(kh_->session_heap, nullptr);
  EXPECT_NE(kh_->request_heap, nullptr);
  EXPECT_EQ(kh_->root->errors(), kh_->errors);
}

TEST_F(HandleTest, ResetHeapThrowsTheRequestHeapAway) {
  void* p = drumalloc(kh_, kh_->heaps, kh_->request_heap, 4, 100, DRUM_HERE);
  ASSERT_NE(p, nullptr);
  plat::Heap* before = kh_->request_heap;
  EXPECT_EQ(dracnresetheap(kh_), 0);
  EXPECT_NE(kh_->request_heap, nullptr);
  EXPECT_EQ(kh_->heaps->block_count(kh_->request_heap), 0u);
  (void)before;
  plat::HeapManager::fail_after(0);
  EXPECT_EQ(dracnresetheap(kh_), 1);
  plat::HeapManager::fail_never();
  EXPECT_EQ(kh_->request_heap, nullptr);
  EXPECT_TRUE(druefind(kh_, 10900));
  EXPECT_TRUE(druesevere(kh_));
  EXPECT_EQ(dracnresetheap(kh_), 0);
}

TEST_F(HandleTest, MemoryRoutines) {
  auto* z = static_cast<unsigned char*>(drumalloc(kh_, kh_->heaps, kh_->session_heap, 8, 8, DRUM_HERE));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(z[i], 0);
  auto* r = static_cast<char*>(drumrealloc(kh_, kh_->heaps, kh_->request_heap, nullptr, 3, DRUM_HERE));
  ASSERT_NE(r, nullptr);  // a null block is allocated afresh
  std::memcpy(r, "ab", 3);
  r = static_cast<char*>(drumrealloc(kh_, kh_->heaps, kh_->request_heap, r, 5000, DRUM_HERE));
  ASSERT_NE(r, nullptr);
  EXPECT_STREQ(r, "ab");
  EXPECT_EQ(drumfree(kh_, kh_->heaps, kh_->request_heap, &r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(drumfree(kh_, kh_->heaps, kh_->session_heap, &z), 0);
  EXPECT_EQ(druecount(kh_), 0);

  plat::Heap* sub = nullptr;
  ASSERT_EQ(drumheap(kh_, kh_->heaps, &sub, kh_->session_heap, DRUM_HERE), 0);
  ASSERT_NE(drumget(kh_, kh_->heaps, sub, 10, DRUM_HERE), nullptr);
  EXPECT_EQ(drumheapfree(kh_, kh_->heaps, sub), 0);

  plat::HeapManager::fail_after(0);
  EXPECT_EQ(drumalloc(kh_, kh_->heaps, kh_->session_heap, 1, 1, DRUM_HERE), nullptr);
  plat::HeapManager::fail_never();
  ASSERT_EQ(druecount(kh_), 1);
  int number = 0, kind = 0;
  druenum(kh_, 1, &number, &kind);
  EXPECT_EQ(number, 10900);
  EXPECT_EQ(kind, 3);
}

}  // namespace
