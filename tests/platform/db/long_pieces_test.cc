// What reading a long value in pieces costs: the pieces are copied from
// the fetched row, so a value of 3 MB read in pieces of 16,000 bytes
// allocates less than one copy of it in all, not a copy for every piece.
// And what fetching many rows costs: a cursor keeps the values of its row
// and fills them again, so rows of texts and binaries allocate nothing
// once the first has given each column room enough.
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

TEST_F(LongPiecesTest, RowsFetchedAfterTheFirstReuseItsValues) {
  // Texts and binaries of 200 bytes, 300 rows, fetched one and ten at a
  // time and over two executes: each fetched row was a copy of its values
  // in memory of its own, 60 KB a pass.  Each row holds its own bytes, so
  // a value left over from an earlier row would show in the texts read.
  constexpr int kRows = 300;
  constexpr std::size_t kLen = 200;
  ASSERT_EQ(exec("create table rows_t (id number, t varchar2(400), b raw(400))"), 0);
  {
    support::Cursor ins(&lda_);
    ASSERT_EQ(ins.code(), 0);
    ASSERT_EQ(VPARSE(ins.get(), "insert into rows_t values (:i, :t, :b)"), 0);
    std::int32_t id = 0;
    char text[kLen + 1];
    unsigned char bytes[kLen];
    std::int16_t bytes_ind = 0;
    ASSERT_EQ(VBNDRV(ins.get(), ":i", -1, &id, 4, 3), 0);
    ASSERT_EQ(VBNDRV(ins.get(), ":t", -1, text, sizeof text, 5), 0);
    ASSERT_EQ(VBNDRV(ins.get(), ":b", -1, bytes, sizeof bytes, 24, -1, &bytes_ind), 0);
    for (id = 1; id <= kRows; ++id) {
      // Row 7 holds a shorter text and no binary: the rows after it must
      // not show what it left.
      const std::size_t len = id == 7 ? 3 : kLen;
      for (std::size_t i = 0; i < len; ++i) text[i] = static_cast<char>('a' + (id + i) % 26);
      text[len] = '\0';
      for (std::size_t i = 0; i < kLen; ++i) bytes[i] = static_cast<unsigned char>((id * 3 + i) % 256);
      bytes_ind = id == 7 ? -1 : 0;
      ASSERT_EQ(VEXN(ins.get(), 1, 0), 0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
  }
  for (const int per_fetch : {1, 10}) {
    SCOPED_TRACE(per_fetch);
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "select t, b from rows_t order by id"), 0);
    std::vector<char> texts(static_cast<std::size_t>(per_fetch) * (kLen + 1));
    std::vector<unsigned char> bins(static_cast<std::size_t>(per_fetch) * kLen);
    std::vector<std::int16_t> tind(per_fetch), bind(per_fetch);
    std::vector<std::uint16_t> blen(per_fetch);
    ASSERT_EQ(VDEFIN(cur.get(), 1, texts.data(), kLen + 1, 5, -1, tind.data()), 0);
    ASSERT_EQ(VDEFIN(cur.get(), 2, bins.data(), kLen, 24, -1, bind.data(), nullptr, -1, -1, blen.data()), 0);
    for (int pass = 0; pass < 2; ++pass) {
      ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
      allocated = 0;
      counting = true;
      int id = 0;
      bool same = true;
      for (int rc = 0; rc == 0;) {
        const std::uint32_t before = cur.get()->rows_processed;
        rc = VFEN(cur.get(), per_fetch);
        const auto got = static_cast<int>(cur.get()->rows_processed - before);
        for (int r = 0; r < got; ++r) {
          ++id;
          const char* t = texts.data() + static_cast<std::size_t>(r) * (kLen + 1);
          const std::size_t len = id == 7 ? 3 : kLen;
          for (std::size_t i = 0; i < len && same; ++i) same = t[i] == static_cast<char>('a' + (id + i) % 26);
          same = same && t[len] == '\0';
          if (id == 7) {
            same = same && bind[r] == -1;
            continue;
          }
          same = same && blen[r] == kLen && bind[r] == 0;
          for (std::size_t i = 0; i < kLen && same; ++i)
            same = bins[static_cast<std::size_t>(r) * kLen + i] == static_cast<unsigned char>((id * 3 + i) % 256);
        }
        if (rc != 0) {
          EXPECT_EQ(rc, 1403);
        }
      }
      counting = false;
      EXPECT_EQ(id, kRows);
      EXPECT_TRUE(same) << "a fetched row differs from the row stored";
      EXPECT_LT(allocated.load(), 2 * kLen * 4) << "bytes allocated fetching " << kRows << " rows, pass " << pass;
    }
  }
}

}  // namespace
}  // namespace dbtest
