// The indexing loop's word table: lookups across many growths of the probe
// array with entries that never move, the key-length limit, and the order
// of the write-out checked against the kernel hash table's own iteration
// (druh) over the same words inserted, removed and inserted again.
#include "index/dreupw.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/druh.h"
#include "support/kernel_fixture.h"

namespace {

class DreupwTest : public support::KernelTest {
 protected:
  void TearDown() override {
    dreupwfree(table_);
    for (DruhTable* t : druhs_) druhdestroy(t);
    support::KernelTest::TearDown();
  }

  DreupwTable* make(std::uint32_t expected) {
    EXPECT_EQ(dreupwcreate(kh_, kh_->session_heap, expected, &table_), 0);
    return table_;
  }

  DreupwEntry* get(const std::string& word) {
    DreupwEntry* e = nullptr;
    EXPECT_EQ(dreupwget(table_, word.data(), word.size(), &e), 0) << word;
    return e;
  }

  // The word entered (or entered anew) into both tables.
  void enter(DruhTable* t, const std::string& word) {
    DreupwEntry* e = get(word);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->seq, 0u) << word;
    dreupwenter(table_, e);
    void* elem = nullptr;
    ASSERT_EQ(druhinsert(t, word.c_str(), static_cast<std::uint32_t>(word.size() + 1), &elem), 0);
  }

  // The word gone from both tables, as after a write of its large list.
  void drop(DruhTable* t, const std::string& word) {
    get(word)->seq = 0;
    ASSERT_EQ(druhremove(t, word.c_str()), 0);
  }

  DruhTable* druh(std::uint32_t size) {
    DruhTable* t = nullptr;
    EXPECT_EQ(druhcreate(kh_, kh_->session_heap, size, 8, kDruhKindText, &t), 0);
    druhs_.push_back(t);
    return t;
  }

  // The keys of a kernel hash table in its iteration order.
  static std::vector<std::string> walk(DruhTable* t) {
    std::vector<std::string> out;
    void* e = nullptr;
    const char* key = nullptr;
    while (druhmatch(
               t, "", [](const char*, const char*) { return 1; }, &key, &e) == 0)
      out.emplace_back(key);
    return out;
  }

  // The entries of `words` (present ones), put in order by dreupwsort.
  std::vector<std::string> sorted(const std::vector<std::string>& words, std::uint32_t buckets, std::uint32_t outer) {
    std::vector<DreupwEntry*> list;
    for (const std::string& w : words) {
      DreupwEntry* e = get(w);
      if (e->seq != 0) list.push_back(e);
    }
    EXPECT_EQ(dreupwsort(table_, list.data(), static_cast<std::uint32_t>(list.size()), buckets, outer), 0);
    std::vector<std::string> out;
    for (const DreupwEntry* e : list) out.emplace_back(e->key);
    return out;
  }

  DreupwTable* table_ = nullptr;
  std::vector<DruhTable*> druhs_;
};

// Words "W0".."Wn-1" and words of one letter repeated 1 to 32 times: every
// one is found again after the table grew past it, at the same address,
// with its key and length kept.
TEST_F(DreupwTest, EveryWordIsFoundAgainAtItsAddressAfterGrowth) {
  const struct {
    std::uint32_t expected;  // the size hint
    int words;               // distinct words
  } cases[] = {{0, 1}, {0, 5000}, {10, 200000}, {300000, 200000}};
  for (const auto& c : cases) {
    ASSERT_NE(make(c.expected), nullptr);
    std::vector<std::string> words;
    for (int i = 0; i < c.words; ++i) words.push_back(i < 32 ? std::string(i + 1, 'A') : "W" + std::to_string(i));
    std::vector<DreupwEntry*> first;
    for (const std::string& w : words) {
      DreupwEntry* e = get(w);
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->seq, 0u);  // new: not yet entered
      dreupwenter(table_, e);
      e->writer.prevdoc = static_cast<std::uint32_t>(first.size());
      first.push_back(e);
    }
    EXPECT_EQ(table_->count, static_cast<std::uint32_t>(c.words));
    EXPECT_GE(table_->mask + 1, 2u * table_->count);  // at most half the slots used
    for (std::size_t i = 0; i < words.size(); ++i) {
      DreupwEntry* e = get(words[i]);
      ASSERT_EQ(e, first[i]) << words[i];
      EXPECT_EQ(std::string(e->key, e->len), words[i]);
      EXPECT_EQ(e->key[e->len], '\0');
      EXPECT_EQ(e->writer.prevdoc, i);
      EXPECT_EQ(e->writer.cur, e->writer.first);  // a new writer that never moved
    }
    EXPECT_EQ(table_->count, static_cast<std::uint32_t>(c.words));  // lookups added nothing
    dreupwfree(table_);
    table_ = nullptr;
  }
}

// Keys of 1 to 254 bytes are taken whole, as the kernel hash table takes
// them; none and 255 bytes are refused with internal error 50010.
TEST_F(DreupwTest, KeyLengthLimitIsTheKernelTables) {
  ASSERT_NE(make(0), nullptr);
  const struct {
    std::size_t len;
    bool taken;
  } cases[] = {{1, true}, {31, true}, {32, true}, {254, true}, {255, false}, {0, false}};
  for (const auto& c : cases) {
    const std::string word(c.len, 'K');
    DreupwEntry* e = nullptr;
    EXPECT_EQ(dreupwget(table_, word.data(), word.size(), &e), c.taken ? 0 : 1) << c.len;
    if (c.taken) {
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->len, c.len);
    } else {
      EXPECT_EQ(e, nullptr);
      EXPECT_EQ(druecount(kh_), 1);
      drueclear(kh_);
    }
  }
}

// The write-out order is the kernel table's iteration: a table of 49152
// requested buckets for a whole batch (dreupworder, and dreupwsort of the
// same words), and a table of 100 filled in that order for a write of
// large lists; words that went and came back go after the words of their
// bucket that stayed, and words that went are left out.
TEST_F(DreupwTest, OrderIsTheKernelTablesIteration) {
  ASSERT_NE(make(0), nullptr);
  DruhTable* batch = druh(49152);
  std::mt19937 rng(7);
  std::vector<std::string> words;
  // Enough words for many chains of several words in one bucket.
  for (int i = 0; i < 120000; ++i) {
    std::string w;
    const int len = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) w += static_cast<char>('A' + rng() % 26);
    DreupwEntry* e = get(w);
    if (e->seq != 0) continue;  // drawn before
    words.push_back(w);
    ASSERT_NO_FATAL_FAILURE(enter(batch, w));
  }
  // Every 7th word goes and every 14th comes back.
  for (std::size_t i = 0; i < words.size(); i += 7) ASSERT_NO_FATAL_FAILURE(drop(batch, words[i]));
  for (std::size_t i = 0; i < words.size(); i += 14) ASSERT_NO_FATAL_FAILURE(enter(batch, words[i]));
  const std::vector<std::string> expect = walk(batch);
  EXPECT_EQ(sorted(words, druhsize(49152), 0), expect);
  std::vector<DreupwEntry*> all(table_->count);
  std::uint32_t n = 0;
  ASSERT_EQ(dreupworder(table_, druhsize(49152), all.data(), &n), 0);
  std::vector<std::string> got;
  for (std::uint32_t i = 0; i < n; ++i) got.emplace_back(all[i]->key);
  EXPECT_EQ(got, expect);

  // A write of large lists: some of the words, moved into a table of 100
  // requested buckets in the batch's order.
  DruhTable* moved = druh(100);
  std::vector<std::string> some;
  for (std::size_t i = 0; i < expect.size(); i += 97) {
    some.push_back(expect[i]);
    void* elem = nullptr;
    ASSERT_EQ(druhinsert(moved, expect[i].c_str(), static_cast<std::uint32_t>(expect[i].size() + 1), &elem), 0);
  }
  EXPECT_EQ(sorted(some, druhsize(49152), druhsize(100)), walk(moved));
}

}  // namespace
