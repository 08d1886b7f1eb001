// Tests of the kernel's cursor routines and the row buffer, on a real
// database file in a temporary directory: statements run once, cursors
// parsed on a heap, the row buffer's layout, array inserts (including a
// batch refused for a duplicate key, which must roll back only itself) and
// array fetches.
#include "kernel/drze.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/core/heap.h"
#include "support/db_fixture.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace {

class DrzeTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(kernel_.create(), 0);
    kh_ = kernel_.get();
    ASSERT_EQ(kernel_.connect("scott/tiger-Pw1@" + path_), 0);
    ASSERT_EQ(druostmt(kh_, "CREATE TABLE t (k NUMBER PRIMARY KEY, v VARCHAR2(20))"), 0);
  }
  void TearDown() override {
    plat::HeapManager::fail_never();
    if (kh_ != nullptr) druofree(kh_, kh_->session_heap, &cursor_);
    kernel_.destroy();
    support::DbTest::TearDown();
  }

  // Number and kind of every entry of the error stack, oldest first.
  std::vector<std::pair<int, int>> stack() { return support::error_stack(kh_); }

  // The text of entry i.
  std::string entry_text(int i) { return support::error_text(kh_, i); }

  // True when entry i holds the database's own message for a return code
  // (the session may add a detail after it).
  bool is_db_message(int i, int code) {
    char buf[600] = {};
    vcimsgtext(nullptr, static_cast<std::int16_t>(code), buf, sizeof buf);
    const std::string text = entry_text(i);
    EXPECT_EQ(text.rfind(buf, 0), 0u) << text << " / " << buf;
    return text.rfind(buf, 0) == 0;
  }

  // A row buffer for the (k, v) columns of t, as NUL-terminated texts.
  DrzeBuffer* make_buffer(int rows) {
    static const DrzeColumn cols[] = {{":k", 5, 32}, {":v", 5, 21}};
    DrzeBuffer* buf = nullptr;
    EXPECT_EQ(drueframe(kh_,
                        [&] {
                          drzebuf(kh_, &buf, rows, cols, 2);
                          return 0;
                        }),
              0);
    return buf;
  }

  // Places one row in the buffer's next free slot.
  static void put_row(DrzeBuffer* buf, int k, const char* v) {
    const int r = buf->filled++;
    char* key = reinterpret_cast<char*>(buf->data[0] + r * buf->sizes[0]);
    std::snprintf(key, static_cast<std::size_t>(buf->sizes[0]), "%d", k);
    buf->lengths[0][r] = static_cast<std::uint16_t>(std::strlen(key) + 1);
    buf->indicators[0][r] = 0;
    char* val = reinterpret_cast<char*>(buf->data[1] + r * buf->sizes[1]);
    std::snprintf(val, static_cast<std::size_t>(buf->sizes[1]), "%s", v);
    buf->lengths[1][r] = static_cast<std::uint16_t>(std::strlen(val) + 1);
    buf->indicators[1][r] = 0;
  }

  // The keys of t in order, '|'-joined, read through a second session so
  // that only committed rows count.
  std::string committed_keys() {
    vci::LogonArea other;
    EXPECT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
    std::string keys = column(&other, "SELECT k FROM t ORDER BY k");
    vcilogoff(&other);
    return keys;
  }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh_ = nullptr;          // the handle
  vci::CursorArea* cursor_ = nullptr;
};

TEST_F(DrzeTest, StatementsRunOnceAndReportTheDatabaseMessage) {
  EXPECT_EQ(druostmt(kh_, "INSERT INTO t VALUES (1, 'one')"), 0);
  EXPECT_EQ(druecount(kh_), 0);
  EXPECT_EQ(druostmt(kh_, "INSERT INTO nosuch VALUES (1)"), 1);
  ASSERT_EQ(stack(), (std::vector<std::pair<int, int>>{{50850, 2}}));
  EXPECT_TRUE(is_db_message(1, 942));
  drueclear(kh_);
  EXPECT_EQ(druostmt(kh_, "INSERT INTO t VALUES (1, 'again')"), 1);  // duplicate key at execute
  EXPECT_TRUE(is_db_message(1, 1));
}

TEST_F(DrzeTest, ParsedCursorsAndTheirFailures) {
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "SELECT k FROM t", &cursor_), 0);
  ASSERT_NE(cursor_, nullptr);
  EXPECT_EQ(cursor_->function_code, 54);  // the parse was the last call
  EXPECT_EQ(druofree(kh_, kh_->session_heap, &cursor_), 0);
  EXPECT_EQ(cursor_, nullptr);
  EXPECT_EQ(druofree(kh_, kh_->session_heap, &cursor_), 0);  // null: nothing to do

  vci::CursorArea* bad = reinterpret_cast<vci::CursorArea*>(0x1);
  EXPECT_EQ(druoprs(kh_, kh_->session_heap, "SELEC k FRM t", &bad), 1);
  EXPECT_EQ(bad, nullptr);
  const auto entries = stack();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0], (std::pair<int, int>{50850, 2}));
  EXPECT_EQ(entries[1].first, 50801);

  // Without a connection the open fails: 50850, then 50800.
  drueclear(kh_);
  vci::LogonArea* lda = kh_->connection;
  kh_->connection = nullptr;
  EXPECT_EQ(druoprs(kh_, kh_->session_heap, "SELECT k FROM t", &bad), 1);
  kh_->connection = lda;
  ASSERT_EQ(druecount(kh_), 2);
  EXPECT_EQ(stack()[1].first, 50800);
}

TEST_F(DrzeTest, RowBufferLayout) {
  // N = 1 and two columns of odd sizes: (size + 4 + 9) bytes per column,
  // every slice on a 4-byte boundary inside the block.
  const DrzeColumn cols[] = {{":a", 5, 5}, {":b", 1, 7}};
  DrzeBuffer* buf = nullptr;
  ASSERT_EQ(drueframe(kh_,
                      [&] {
                        drzebuf(kh_, &buf, 1, cols, 2);
                        return 0;
                      }),
            0);
  ASSERT_NE(buf, nullptr);
  const unsigned char* b = buf->block;
  const std::ptrdiff_t size = (5 + 4 + 9) + (7 + 4 + 9);
  const std::ptrdiff_t offsets[] = {
      buf->data[0] - b,
      reinterpret_cast<const unsigned char*>(buf->lengths[0]) - b,
      reinterpret_cast<const unsigned char*>(buf->indicators[0]) - b,
      buf->data[1] - b,
      reinterpret_cast<const unsigned char*>(buf->lengths[1]) - b,
      reinterpret_cast<const unsigned char*>(buf->indicators[1]) - b,
  };
  const std::ptrdiff_t expected[] = {0, 8, 12, 16, 24, 28};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(offsets[i], expected[i]) << i;
    EXPECT_EQ(offsets[i] % 4, 0) << i;
  }
  EXPECT_LE(offsets[5] + 2, size);
  EXPECT_EQ(buf->capacity, 1);
  EXPECT_EQ(buf->columns, 2);
  EXPECT_STREQ(buf->names[1], ":b");
  EXPECT_EQ(buf->types[1], 1);
  EXPECT_EQ(buf->sizes[0], 5);
  EXPECT_EQ(buf->filled, 0);
  EXPECT_EQ(drzefree(kh_, &buf), 0);
  EXPECT_EQ(buf, nullptr);
  EXPECT_EQ(drzefree(kh_, &buf), 0);
}

TEST_F(DrzeTest, RowBufferOutOfMemoryRaises) {
  const DrzeColumn cols[] = {{":a", 5, 5}};
  DrzeBuffer* buf = nullptr;
  for (long after : {0L, 1L, 3L, 7L}) {
    drueclear(kh_);
    plat::HeapManager::fail_after(after);
    const int rc = drueframe(kh_, [&] {
      drzebuf(kh_, &buf, 10, cols, 1);
      return 0;
    });
    plat::HeapManager::fail_never();
    EXPECT_EQ(rc, 1) << after;
    EXPECT_EQ(buf, nullptr);
    EXPECT_EQ(stack(), (std::vector<std::pair<int, int>>{{10900, 3}, {10900, 2}})) << after;
  }
}

TEST_F(DrzeTest, ArrayInsertReportsTheRowsProcessed) {
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "INSERT INTO t VALUES (:k, :v)", &cursor_), 0);
  DrzeBuffer* buf = make_buffer(4);
  ASSERT_NE(buf, nullptr);
  EXPECT_EQ(drzeinsert(kh_, cursor_, buf), 0);  // nothing filled: executes for 0 rows
  EXPECT_EQ(buf->processed, 0);
  put_row(buf, 1, "one");
  put_row(buf, 2, "two");
  put_row(buf, 3, "three");
  ASSERT_EQ(drzeinsert(kh_, cursor_, buf), 0);
  EXPECT_EQ(buf->processed, 3);
  EXPECT_EQ(buf->filled, 0);
  put_row(buf, 4, "four");
  ASSERT_EQ(drzeinsert(kh_, cursor_, buf), 0);
  EXPECT_EQ(buf->processed, 1);  // this batch only
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(committed_keys(), "1|2|3|4");
  drzefree(kh_, &buf);
}

TEST_F(DrzeTest, RefusedBatchRollsBackOnlyItself) {
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "INSERT INTO t VALUES (:k, :v)", &cursor_), 0);
  DrzeBuffer* buf = make_buffer(3);
  put_row(buf, 1, "one");
  put_row(buf, 2, "two");
  put_row(buf, 3, "three");
  ASSERT_EQ(drzeinsert(kh_, cursor_, buf), 0);  // sent, not committed

  // A batch whose second row repeats a key: its first row went in before
  // the failure and must be undone with it.
  put_row(buf, 4, "four");
  put_row(buf, 2, "dup");
  put_row(buf, 5, "five");
  EXPECT_EQ(drzeinsert(kh_, cursor_, buf), 1);
  EXPECT_EQ(cursor_->return_code, 1);
  EXPECT_EQ(buf->filled, 3);  // left as it was
  ASSERT_EQ(stack(), (std::vector<std::pair<int, int>>{{50850, 2}}));
  EXPECT_TRUE(is_db_message(1, 1));

  // The next batch goes on in the same transaction.
  buf->filled = 0;
  put_row(buf, 6, "six");
  ASSERT_EQ(drzeinsert(kh_, cursor_, buf), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(committed_keys(), "1|2|3|6");
  drzefree(kh_, &buf);
}

TEST_F(DrzeTest, ArrayFetch) {
  for (const char* sql :
       {"INSERT INTO t VALUES (1, 'one')", "INSERT INTO t VALUES (2, NULL)", "INSERT INTO t VALUES (3, 'three')"}) {
    ASSERT_EQ(druostmt(kh_, sql), 0);
  }
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "SELECT k, v FROM t WHERE k <= 2 ORDER BY k", &cursor_), 0);
  DrzeBuffer* buf = make_buffer(5);
  ASSERT_EQ(drzefetch(kh_, cursor_, buf), 0);
  EXPECT_EQ(buf->processed, 2);
  EXPECT_EQ(buf->filled, 0);
  EXPECT_STREQ(reinterpret_cast<char*>(buf->data[0]), "1");
  EXPECT_STREQ(reinterpret_cast<char*>(buf->data[1]), "one");
  EXPECT_STREQ(reinterpret_cast<char*>(buf->data[0] + buf->sizes[0]), "2");
  EXPECT_EQ(buf->indicators[1][1], -1);
  EXPECT_EQ(druecount(kh_), 0);
  drzefree(kh_, &buf);

  // A fetch the database refuses (a text that is no number, defined as an
  // integer) pushes the database's message.
  druofree(kh_, kh_->session_heap, &cursor_);
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "SELECT v FROM t WHERE k = 1", &cursor_), 0);
  const DrzeColumn one[] = {{":x", 3, 4}};
  ASSERT_EQ(drueframe(kh_,
                      [&] {
                        drzebuf(kh_, &buf, 5, one, 1);
                        return 0;
                      }),
            0);
  EXPECT_EQ(drzefetch(kh_, cursor_, buf), 1);
  ASSERT_EQ(stack(), (std::vector<std::pair<int, int>>{{50850, 2}}));
  EXPECT_TRUE(is_db_message(1, cursor_->return_code));
  EXPECT_NE(cursor_->return_code, 1403);
  drzefree(kh_, &buf);
}

TEST_F(DrzeTest, LongValueWithoutLengthsArray) {
  // A batch of one row binds its LONG value without a lengths array: the
  // value's 4-byte length prefix alone gives its length.
  ASSERT_EQ(druostmt(kh_, "CREATE TABLE d (id NUMBER, body LONG)"), 0);
  ASSERT_EQ(druoprs(kh_, kh_->session_heap, "INSERT INTO d VALUES (:id, :body)", &cursor_), 0);
  const DrzeColumn cols[] = {{":id", 5, 32}, {":body", 94, 104}};
  DrzeBuffer* buf = nullptr;
  ASSERT_EQ(drueframe(kh_,
                      [&] {
                        drzebuf(kh_, &buf, 1, cols, 2);
                        return 0;
                      }),
            0);
  buf->sizes[1] = -1;
  std::strcpy(reinterpret_cast<char*>(buf->data[0]), "7");
  buf->lengths[0][0] = 2;
  const char text[] = "long text value";
  const std::uint32_t len = sizeof text - 1;
  std::memcpy(buf->data[1], &len, 4);
  std::memcpy(buf->data[1] + 4, text, len);
  buf->filled = 1;
  ASSERT_EQ(drzeinsert(kh_, cursor_, buf), 0) << entry_text(1);
  EXPECT_EQ(buf->processed, 1);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column("SELECT body FROM d WHERE id = 7"), "long text value");
  drzefree(kh_, &buf);
}

}  // namespace
