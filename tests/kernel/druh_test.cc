// Tests of the kernel hash table: bucket counts, the text-key bucket
// function (checked against values worked out from the permutation table
// outside this code), chain and iteration order, find-or-insert, removal
// during iteration, matching, the statistics dump and the key-length limit.
#include "kernel/druh.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

class DruhTest : public support::KernelTest {
 protected:
  void TearDown() override {
    for (DruhTable* t : tables_) druhdestroy(t);
    support::KernelTest::TearDown();
  }

  DruhTable* make(std::uint32_t size, std::uint32_t elem, int kind) {
    DruhTable* t = nullptr;
    EXPECT_EQ(druhcreate(kh_, kh_->session_heap, size, elem, kind, &t), 0);
    if (t != nullptr) tables_.push_back(t);
    return t;
  }

  // Inserts a text key and records its text in the element.  Its assertion
  // is fatal: call it under ASSERT_NO_FATAL_FAILURE.
  void put(DruhTable* t, const char* word) {
    void* e = nullptr;
    ASSERT_EQ(druhinsert(t, word, static_cast<std::uint32_t>(std::strlen(word) + 1), &e), 0);
    std::strncpy(static_cast<char*>(e), word, 15);
  }

  // The texts of a text table in iteration order.
  static std::vector<std::string> walk(DruhTable* t) {
    std::vector<std::string> out;
    void* e = nullptr;
    while (druhnext(t, &e) == 0) out.emplace_back(static_cast<char*>(e));
    return out;
  }

  // druhprint of the table, as text.
  std::string dump(DruhTable* t) {
    support::TempDir dir;
    plat::File* f = nullptr;
    EXPECT_EQ(dracnfopen(kh_, dir.path().c_str(), dir.path().size(), "dump.txt", kDracnWrite, 0, 0, 0, 0, &f), 0);
    EXPECT_EQ(druhprint(t, f), 0);
    dracnfclose(kh_, f);
    return dir.read("dump.txt");
  }

  std::vector<DruhTable*> tables_;
};

TEST_F(DruhTest, RequestedSizeIsRaisedToTheNextTabledPrime) {
  const struct {
    std::uint32_t requested;
    int buckets;
  } cases[] = {{0, 7}, {1, 7}, {7, 7}, {8, 19}, {100, 109}, {1000, 1049}, {1049, 1049}, {64500, 65521}, {65521, 65521}};
  for (const auto& c : cases) {
    DruhTable* t = make(c.requested, 4, kDruhKindInt);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->size, c.buckets) << "requested " << c.requested;
  }
}

TEST_F(DruhTest, RequestAbove65521FailsWithoutAnErrorEntry) {
  DruhTable* t = reinterpret_cast<DruhTable*>(this);
  EXPECT_EQ(druhcreate(kh_, kh_->session_heap, 65522, 4, kDruhKindInt, &t), 1);
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(druecount(kh_), 0);
}

// Buckets worked out by hand / by a separate script from the permutation
// table: h1 from 255, h2 from 0, h = T[c ^ h] per byte, bucket =
// (h2 * 256 + h1) mod size.  E.g. "a": h1 = T[0x61 ^ 0xff] = T[0x9e] = 0x17,
// h2 = T[0x61] = 0x38, so 0x3817 = 14359, and 14359 mod 1049 = 722.
TEST_F(DruhTest, TextKeysLandInTheBucketsOfThePermutationHash) {
  const struct {
    const char* word;
    int bucket1049;
    int bucket65521;
  } cases[] = {{"a", 722, 14359},      {"the", 536, 40398},   {"dovrane", 865, 41776}, {"index", 508, 12047},
               {"policy", 337, 64326}, {"Zebra", 509, 16244}, {"", 255, 255}};
  for (std::uint32_t size : {1049u, 65521u}) {
    for (const auto& c : cases) {
      DruhTable* t = make(size, 16, kDruhKindText);
      ASSERT_NE(t, nullptr);
      ASSERT_NO_FATAL_FAILURE(put(t, c.word));
      int want = size == 1049 ? c.bucket1049 : c.bucket65521;
      std::string line = "\n" + std::to_string(want) + "\t1\n";
      EXPECT_NE(dump(t).find(line), std::string::npos) << c.word << " in " << size;
    }
  }
}

// The code and the bucket count that make a text key's bucket, given out
// for callers that order words as a table would.
TEST_F(DruhTest, TextCodeAndSizeGiveTheBucket) {
  const struct {
    const char* word;
    std::uint32_t code;
    std::uint32_t bucket1049;
  } codes[] = {{"a", 14359, 722}, {"the", 40398, 536}, {"policy", 64326, 337}, {"", 255, 255}};
  for (const auto& c : codes) {
    EXPECT_EQ(druhtextcode(c.word, std::strlen(c.word)), c.code) << c.word;
    EXPECT_EQ(druhtextcode(c.word, std::strlen(c.word)) % druhsize(1049), c.bucket1049) << c.word;
  }
  // Only the first n bytes count.
  EXPECT_EQ(druhtextcode("the cat", 3), 40398u);
  const struct {
    std::uint32_t requested;
    std::uint32_t size;
  } sizes[] = {{0, 7}, {7, 7}, {8, 19}, {100, 109}, {49152, 50497}, {65521, 65521}, {65522, 0}};
  for (const auto& c : sizes) EXPECT_EQ(druhsize(c.requested), c.size) << c.requested;
}

TEST_F(DruhTest, DumpShowsLayoutBucketsAndTotal) {
  DruhTable* t = make(100, 5, kDruhKindText);
  ASSERT_NE(t, nullptr);
  ASSERT_NO_FATAL_FAILURE(put(t, "a"));
  ASSERT_NO_FATAL_FAILURE(put(t, "the"));
  ASSERT_NO_FATAL_FAILURE(put(t, "dovrane"));  // buckets 80, 68, 29 of 109
  std::string d = dump(t);
  EXPECT_NE(d.find("\tTable size:\t109\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\tElement size:\t12\n"), std::string::npos) << d;  // 5 -> 8, plus 4
  EXPECT_NE(d.find("\tKey type:\t0\n"), std::string::npos) << d;
  EXPECT_NE(d.find("\tTable address:\t0x"), std::string::npos) << d;
  EXPECT_EQ(d.find("0x0x"), std::string::npos) << d;
  EXPECT_NE(d.find("Index\tKey\tAddr\tData\n-----\t---\t----\t----\n29\t1\n68\t1\n80\t1\n"
                   "---------------------------\nTotal 3 entries.\n"
                   "---------------------------\n"),
            std::string::npos)
      << d;
}

TEST_F(DruhTest, InsertReturnsTheExistingElementOfAPresentKey) {
  DruhTable* t = make(10, 8, kDruhKindText);
  void* first = nullptr;
  ASSERT_EQ(druhinsert(t, "abc", 4, &first), 0);
  std::memcpy(first, "payload", 8);
  void* again = nullptr;
  ASSERT_EQ(druhinsert(t, "abc", 4, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_STREQ(static_cast<char*>(again), "payload");
  void* found = nullptr;
  ASSERT_EQ(druhfind(t, "abc", &found), 0);
  EXPECT_EQ(found, first);
  ASSERT_EQ(druhfind(t, "abd", &found), 0);
  EXPECT_EQ(found, nullptr);
}

TEST_F(DruhTest, IntegerKeysOfOneBucketIterateAscending) {
  DruhTable* t = make(7, 4, kDruhKindInt);
  // All in bucket 0 of 7, inserted out of order; 4294967285 checks the
  // comparison is unsigned.  3 and 10 sit in bucket 3.
  const std::uint32_t keys[] = {35, 4294967285u, 0, 14, 10, 7, 3, 21};
  for (std::uint32_t k : keys) {
    void* e = nullptr;
    ASSERT_EQ(druhinsert(t, &k, 4, &e), 0);
    std::memcpy(e, &k, 4);
  }
  std::vector<std::uint32_t> seen;
  void* e = nullptr;
  while (druhnext(t, &e) == 0) {
    std::uint32_t k;
    std::memcpy(&k, e, 4);
    seen.push_back(k);
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0, 7, 14, 21, 35, 4294967285u, 3, 10}));
}

// Bucket 2 of 7: zeta iota nu omicron rho; bucket 4: gamma delta epsilon
// theta xi sigma (worked out from the table, see above).
TEST_F(DruhTest, TextKeysOfOneBucketIterateInInsertionOrder) {
  DruhTable* t = make(1, 16, kDruhKindText);
  for (const char* w : {"sigma", "rho", "gamma", "zeta", "xi", "nu", "delta"}) ASSERT_NO_FATAL_FAILURE(put(t, w));
  EXPECT_EQ(walk(t), (std::vector<std::string>{"rho", "zeta", "nu", "sigma", "gamma", "xi", "delta"}));
  // walk() ended on 2 (null element); the next call starts again.
  void* e = nullptr;
  ASSERT_EQ(druhnext(t, &e), 0);
  EXPECT_STREQ(static_cast<char*>(e), "rho");
}

TEST_F(DruhTest, DeletingTheCurrentEntryVisitsEachOnceAndCanEmptyTheTable) {
  DruhTable* t = make(1, 16, kDruhKindText);
  const std::vector<std::string> words = {"sigma", "rho", "gamma", "zeta", "xi", "nu", "delta", "pi", "lambda"};
  for (const auto& w : words) ASSERT_NO_FATAL_FAILURE(put(t, w.c_str()));
  std::vector<std::string> order = walk(t);

  // Remove every other entry: the rest of the iteration is unchanged.
  std::vector<std::string> visited;
  void* e = nullptr;
  for (int i = 0; druhnext(t, &e) == 0; ++i) {
    visited.emplace_back(static_cast<char*>(e));
    if (i % 2 == 0) {
      ASSERT_EQ(druhdelcur(t), 0);
    }
  }
  EXPECT_EQ(visited, order);
  EXPECT_EQ(walk(t).size(), order.size() / 2);

  // Remove all: each visited once, nothing left.
  visited.clear();
  while (druhnext(t, &e) == 0) {
    visited.emplace_back(static_cast<char*>(e));
    ASSERT_EQ(druhdelcur(t), 0);
  }
  EXPECT_EQ(visited.size(), order.size() / 2);
  EXPECT_EQ(druhnext(t, &e), 2);
  for (const auto& w : words) {
    ASSERT_EQ(druhfind(t, w.c_str(), &e), 0);
    EXPECT_EQ(e, nullptr) << w;
  }
}

TEST_F(DruhTest, RemoveUnlinksTheKeyAndIgnoresAnAbsentOne) {
  DruhTable* t = make(7, 4, kDruhKindInt);
  for (std::uint32_t k : {0u, 7u, 14u}) {
    void* e = nullptr;
    ASSERT_EQ(druhinsert(t, &k, 4, &e), 0);
  }
  std::uint32_t k = 7;
  EXPECT_EQ(druhremove(t, &k), 0);
  EXPECT_EQ(druhremove(t, &k), 0);
  void* e = nullptr;
  EXPECT_EQ(druhfind(t, &k, &e), 0);
  EXPECT_EQ(e, nullptr);
  k = 14;
  EXPECT_EQ(druhfind(t, &k, &e), 0);
  EXPECT_NE(e, nullptr);
}

int prefix_of(const char* text, const char* key) {
  return std::strncmp(text, key, std::strlen(text)) == 0 ? 1 : 0x100;  // 0x100: low byte 0
}

TEST_F(DruhTest, MatchWalksTheIterationAndRefusesIntegerTables) {
  DruhTable* ints = make(7, 4, kDruhKindInt);
  const char* key = "x";
  void* e = this;
  EXPECT_EQ(druhmatch(ints, "a", prefix_of, &key, &e), 1);
  EXPECT_EQ(key, nullptr);
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(druecount(kh_), 0);

  DruhTable* t = make(1, 16, kDruhKindText);
  for (const char* w : {"sigma", "rho", "gamma", "zeta", "xi", "nu", "delta"}) ASSERT_NO_FATAL_FAILURE(put(t, w));
  std::vector<std::string> got;
  while (druhmatch(t, "ze", prefix_of, &key, &e) == 0) got.emplace_back(key);
  EXPECT_EQ(got, std::vector<std::string>{"zeta"});
  EXPECT_EQ(druhmatch(t, "q", prefix_of, &key, &e), 2);
  EXPECT_EQ(key, nullptr);
}

TEST_F(DruhTest, KeysOf256BytesOrMoreAreRefusedNotCut) {
  DruhTable* t = make(100, 4, kDruhKindText);
  std::string longest(254, 'k');  // 255 bytes with the terminator
  void* e = nullptr;
  ASSERT_EQ(druhinsert(t, longest.c_str(), 255, &e), 0);
  ASSERT_EQ(druhfind(t, longest.c_str(), &e), 0);
  EXPECT_NE(e, nullptr);
  EXPECT_EQ(t->max_key, 255);

  std::string too_long(255, 'k');  // 256 bytes with the terminator
  EXPECT_EQ(druhinsert(t, too_long.c_str(), 256, &e), 1);
  EXPECT_EQ(e, nullptr);
  EXPECT_TRUE(druefind(kh_, 50010));
  // The 255-byte key is not taken for it (no key cut to 256 mod 256).
  ASSERT_EQ(druhfind(t, too_long.c_str(), &e), 0);
  EXPECT_EQ(e, nullptr);
  EXPECT_NE(dump(t).find("Total 1 entries."), std::string::npos);
}

TEST_F(DruhTest, ExhaustedMemoryLeavesNoHalfMadeTable) {
  // 0: the table's heap, 1: the record, 2: the buckets cannot be had.
  for (long n : {0L, 1L, 2L}) {
    drueclear(kh_);
    std::size_t heaps = kh_->heaps->child_count(kh_->session_heap);
    DruhTable* t = reinterpret_cast<DruhTable*>(this);
    plat::HeapManager::fail_after(n);
    int rc = druhcreate(kh_, kh_->session_heap, 10, 4, kDruhKindText, &t);
    plat::HeapManager::fail_never();
    EXPECT_EQ(rc, 1) << n;
    EXPECT_EQ(t, nullptr) << n;
    EXPECT_TRUE(druefind(kh_, 10900)) << n;
    EXPECT_EQ(kh_->heaps->child_count(kh_->session_heap), heaps) << n;
  }
  DruhTable* t = make(10, 4, kDruhKindText);
  void* e = this;
  plat::HeapManager::fail_after(0);
  EXPECT_EQ(druhinsert(t, "word", 5, &e), 1);
  plat::HeapManager::fail_never();
  EXPECT_EQ(e, nullptr);
  ASSERT_EQ(druhfind(t, "word", &e), 0);
  EXPECT_EQ(e, nullptr);
}

}  // namespace
