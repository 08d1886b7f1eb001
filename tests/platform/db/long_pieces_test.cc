// What reading a long value in pieces costs: the pieces are copied from
// the fetched row, so a value of 3 MB read in pieces of 16,000 bytes
// allocates less than one copy of it in all, not a copy for every piece.
// This program counts the bytes its operator new hands out, and so
// replaces every non-aligned form of it (malloc and free underneath).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace {

std::atomic<bool> counting{false};      // operator new counts while set
std::atomic<std::size_t> allocated{0};  // bytes handed out while counting

void* allocate(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(n, std::memory_order_relaxed);
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}

void* allocate_nothrow(std::size_t n) noexcept {
  if (counting.load(std::memory_order_relaxed)) allocated.fetch_add(n, std::memory_order_relaxed);
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate_nothrow(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace dbtest {
namespace {

class LongPiecesTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table docs (id number, body long)"), 0);
    ASSERT_EQ(exec("create table bins (id number, body long raw)"), 0);
  }

  // Inserts row 1 of `table` with `v` in a 4-byte-prefixed slot of type
  // `type` (94 or 95).  Its assertions are fatal: call it under
  // ASSERT_NO_FATAL_FAILURE.
  void insert(const std::string& table, int type, const std::string& v) {
    std::vector<char> slot(4 + v.size());
    const auto n = static_cast<std::uint32_t>(v.size());
    std::memcpy(slot.data(), &n, 4);
    std::memcpy(slot.data() + 4, v.data(), v.size());
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    const std::string sql = "insert into " + table + " values (1, :body)";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":body", -1, slot.data(), -1, type, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }
};

TEST_F(LongPiecesTest, PiecesAreCopiedFromTheRowNotFromACopyOfTheValue) {
  struct Case {
    const char* what;
    const char* table;
    int in_type;     // type of the insert's bind
    int piece_type;  // type of the piece fetch
    bool binary;     // every byte value, else letters
  };
  const Case cases[] = {
      {"LONG", "docs", 94, 8, false},
      {"LONG RAW", "bins", 95, 24, true},
  };
  constexpr std::size_t kLen = 3'000'000;
  constexpr std::int32_t kPiece = 16'000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string v(kLen, '\0');
    for (std::size_t i = 0; i < kLen; ++i)
      v[i] = c.binary ? static_cast<char>(i * 7 % 256) : static_cast<char>('a' + i % 26);
    ASSERT_NO_FATAL_FAILURE(insert(c.table, c.in_type, v));

    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    const std::string sql = std::string("select body from ") + c.table + " where id = 1";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    ASSERT_EQ(VFETCH(cur.get()), 0);

    std::string got(kLen, '\0');
    std::size_t at = 0;
    int rc = 1406;
    int pieces = 0;
    allocated = 0;
    counting = true;
    while (rc == 1406 && at < kLen) {
      std::uint32_t n = 0;
      rc = VFLNG(cur.get(), 1, got.data() + at, kPiece, c.piece_type, &n, static_cast<std::int32_t>(at));
      at += n;
      ++pieces;
    }
    counting = false;
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(pieces, static_cast<int>((kLen + kPiece - 1) / kPiece));
    EXPECT_EQ(at, kLen);
    EXPECT_TRUE(got == v);
    EXPECT_LT(allocated.load(), kLen) << "bytes allocated by " << pieces << " pieces";
  }
}

}  // namespace
}  // namespace dbtest
