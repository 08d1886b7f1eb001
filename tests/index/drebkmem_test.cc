// The keys a session holds from a key map (drebkmem) on a real database:
// what is put is got back while the state and the table stay; a commit,
// another table, no read snapshot or the session's own transaction
// forget it or hold nothing; the bounds on ids and on key bytes hold.
#include "index/drebkmem.h"

#include <gtest/gtest.h>

#include <string>

#include "index_fixture.h"

namespace indextest {
namespace {

using HeldKeysTest = IndexTest;

// What is held for `id`: its key, "-" for no key, "?" for nothing held.
std::string held(const DrebkmemTable* t, std::uint32_t id) {
  const char* key = nullptr;
  const int rc = drebkmemget(t, id, &key);
  return rc < 0 ? "?" : rc == 0 ? "-" : key;
}

TEST_F(HeldKeysTest, KeysAreHeldForOneStateAndOneTable) {
  vci::LogonArea* lda = kh_->connection;
  drebkmemforget();
  EXPECT_EQ(drebkmemopen(lda, "T", "L"), nullptr) << "no read snapshot";
  {
    vci::ReadSnapshot snapshot(lda);
    DrebkmemTable* t = drebkmemopen(lda, "T", "L");
    ASSERT_NE(t, nullptr);
    const std::uint64_t state = drebkmemstate(t);
    EXPECT_NE(state, 0u);
    drebkmemput(t, 7, "k7");
    drebkmemput(t, 8, nullptr);
    drebkmemput(t, 7, "other");  // held already: kept as it was
    drebkmemput(t, 4000000000u, "far");
    const struct {
      std::uint32_t id;
      const char* want;
    } cases[] = {{7, "k7"}, {8, "-"}, {9, "?"}, {0, "?"}, {4000000000u, "far"}};
    for (const auto& c : cases) EXPECT_EQ(held(t, c.id), c.want) << c.id;
    // The same state and table: still held.
    EXPECT_EQ(drebkmemopen(lda, "T", "L"), t);
    EXPECT_TRUE(drebkmemsame(t, state));
    EXPECT_EQ(held(t, 7), "k7");
    // Another table (or id pool): forgotten, and a new state number.
    ASSERT_EQ(drebkmemopen(lda, "T", "M"), t);
    EXPECT_FALSE(drebkmemsame(t, state));
    EXPECT_EQ(held(t, 7), "?");
    drebkmemput(t, 7, "m7");
  }
  {
    vci::ReadSnapshot snapshot(lda);
    DrebkmemTable* t = drebkmemopen(lda, "T", "M");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(held(t, 7), "m7") << "nothing committed since";
  }
  // The session's own commit moves the state on.
  sql("create table moved (n number)");
  {
    vci::ReadSnapshot snapshot(lda);
    DrebkmemTable* t = drebkmemopen(lda, "T", "M");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(held(t, 7), "?");
    drebkmemput(t, 7, "m7");
  }
  // Inside the session's own transaction nothing is held.
  ASSERT_EQ(druostmt(kh_, "insert into moved values (1)"), 0) << stack_text();
  {
    vci::ReadSnapshot snapshot(lda);
    EXPECT_EQ(drebkmemopen(lda, "T", "M"), nullptr);
  }
  ASSERT_EQ(vcirollback(lda), 0);
  drebkmemforget();
}

TEST_F(HeldKeysTest, NothingMoreIsHeldPastTheBounds) {
  vci::LogonArea* lda = kh_->connection;
  drebkmemforget();
  vci::ReadSnapshot snapshot(lda);
  DrebkmemTable* t = drebkmemopen(lda, "T", "L");
  ASSERT_NE(t, nullptr);
  // Ids without a key up to the bound on ids.
  for (std::size_t id = 1; id <= kDrebkmemEntries; ++id) drebkmemput(t, static_cast<std::uint32_t>(id), nullptr);
  EXPECT_EQ(held(t, static_cast<std::uint32_t>(kDrebkmemEntries)), "-");
  drebkmemput(t, static_cast<std::uint32_t>(kDrebkmemEntries + 1), "k");
  EXPECT_EQ(held(t, static_cast<std::uint32_t>(kDrebkmemEntries + 1)), "?");
  // Keys of 255 bytes up to the bound on their bytes (256 with the NUL).
  drebkmemforget();
  t = drebkmemopen(lda, "T", "L");
  ASSERT_NE(t, nullptr);
  const std::string key(255, 'k');
  const std::size_t fit = kDrebkmemBytes / (key.size() + 1);
  for (std::size_t id = 1; id <= fit; ++id) drebkmemput(t, static_cast<std::uint32_t>(id), key.c_str());
  EXPECT_EQ(held(t, static_cast<std::uint32_t>(fit)), key);
  drebkmemput(t, static_cast<std::uint32_t>(fit + 1), key.c_str());
  EXPECT_EQ(held(t, static_cast<std::uint32_t>(fit + 1)), "?");
  // An id without a key takes no key bytes: still held.
  drebkmemput(t, static_cast<std::uint32_t>(fit + 2), nullptr);
  EXPECT_EQ(held(t, static_cast<std::uint32_t>(fit + 2)), "-");
  drebkmemforget();
}

}  // namespace
}  // namespace indextest
