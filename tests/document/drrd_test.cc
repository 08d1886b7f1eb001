// The result-document writer, the highlight writer and the highlight
// buffer on real tables.
#include "document/drrd.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drs_fixture.h"

namespace {

using drstest::DrsTest;

// Each case appends its total through one writer in fixed-size pieces and stores it as row `id`.
// The capacities seen along the way are compared in order, then the stored length is checked.
TEST_F(DrsTest, DocumentWriterGrowsItsBufferAndStoresOneRow) {
  ASSERT_EQ(exec("create table results (id number, document long)"), 0);
  struct Case {
    const char* what;
    int id;
    std::int64_t total;                    // bytes appended
    std::int32_t piece;                    // in pieces of this size
    std::vector<std::int32_t> capacities;  // capacities passed, in order
  };
  const Case cases[] = {
      {"20000 bytes", 1, 20000, 2000, {16384, 65536}},
      {"5 MiB", 2, 5 << 20, 1 << 16, {65536, 262144, 1048576, 4194304, 8388608}},
      {"nothing", 3, 0, 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrrdWriter* w = drrdcreate(kh_, kh_->session_heap, 0);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->open(w, "results", c.id), 0) << stack_text();
    std::string doc;
    std::vector<std::int32_t> caps;
    for (std::int64_t at = 0; at < c.total; at += c.piece) {
      std::string piece(static_cast<std::size_t>(c.piece), static_cast<char>('a' + (at / c.piece) % 26));
      doc += piece;
      ASSERT_EQ(w->append(w, piece.data(), c.piece), 0);
      // A capacity is recorded only when it differs from the last one, so caps lists the growths.
      // For 20000 bytes in 2000-byte pieces, 16384 holds the first eight pieces, and the ninth
      // (18000 bytes) brings 65536.
      if (caps.empty() || caps.back() != w->capacity) caps.push_back(w->capacity);
    }
    EXPECT_EQ(caps, c.capacities);
    ASSERT_EQ(w->close(w), 0) << stack_text();
    // With nothing appended the loop never runs and no capacity is seen; the stored length then
    // reads back as "~" rather than 0.
    EXPECT_EQ(column(&lda_, "select length(document) from results where id = " + std::to_string(c.id)),
              c.total == 0 ? "~" : std::to_string(c.total));
  }
  EXPECT_EQ(column(&lda_, "select count(*) from results"), "3");
  // Piece letters advance per piece, so bytes 1..2000 are 'a' and 2001..4000 are 'b'. The three
  // bytes from 1999 straddle that boundary, giving "aab".
  EXPECT_EQ(column(&lda_, "select substr(document, 1999, 3) from results where id = 1"), "aab");
}

TEST_F(DrsTest, DocumentWriterRefusesPast64MiB) {
  ASSERT_EQ(exec("create table results (id number, document long)"), 0);
  std::string big(static_cast<std::size_t>(kDrrdMaxDoc) + 1, 'x');
  DrrdWriter* w = drrdcreate(kh_, kh_->session_heap, 0);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->open(w, "results", 1), 0) << stack_text();
  ASSERT_EQ(w->append(w, "start", 5), 0);
  // Only kDrrdMaxDoc bytes of the buffer are passed, but with the 5 already held the document
  // would exceed the limit, so the append fails with 10005.
  EXPECT_EQ(w->append(w, big.data(), kDrrdMaxDoc), 1);  // 64 MiB + 5 bytes
  EXPECT_EQ(stack(), std::vector<int>{10005});
  EXPECT_EQ(w->append(w, "more", 4), 1);  // a document given up takes nothing more
  EXPECT_EQ(w->close(w), 0);
  // Close still answers 0, yet a given-up document in mode 0 leaves no row.
  EXPECT_EQ(column(&lda_, "select count(*) from results"), "0");
  // Mode 1: the text so far is stored at once and the caller told with 6.
  w = drrdcreate(kh_, kh_->session_heap, 1);
  ASSERT_EQ(w->open(w, "results", 2), 0) << stack_text();
  ASSERT_EQ(w->append(w, "start", 5), 0);
  EXPECT_EQ(w->append(w, big.data(), kDrrdMaxDoc), kDrrdComplete);
  EXPECT_EQ(w->close(w), 0);
  // Row 1 was never stored, so this single row is mode 1's "start".
  EXPECT_EQ(column(&lda_, "select document from results"), "start");
}

TEST_F(DrsTest, HighlightWriterInsertsInArraysOf512) {
  ASSERT_EQ(exec("create table hl (id number, offset number, length number, strength number)"), 0);
  DrrhWriter* w = drrhcreate(kh_, kh_->session_heap);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(w->open(w, "hl", 9), 0) << stack_text();
  std::vector<std::int32_t> off(1000), len(1000), str(1000);
  for (int i = 0; i < 1000; ++i) {
    off[static_cast<std::size_t>(i)] = i + 1;
    len[static_cast<std::size_t>(i)] = 3;
    str[static_cast<std::size_t>(i)] = 7;
  }
  // One add of 1000 inserts one full array of 512 at once and keeps the other 488.
  ASSERT_EQ(w->add(w, 1000, off.data(), len.data(), str.data()), 0);
  EXPECT_EQ(column(&lda_, "select count(*) from hl"), "512");
  ASSERT_EQ(w->add(w, 25, off.data(), len.data(), nullptr), 0);
  // 488 held plus 25 makes 513, so a second array of 512 goes in and one row waits for close.
  EXPECT_EQ(column(&lda_, "select count(*) from hl"), "1024");
  ASSERT_EQ(w->close(w), 0) << stack_text();
  EXPECT_EQ(column(&lda_, "select count(*) from hl where id = 9"), "1025");
  // Passing null strengths stores 0 in each of the 25 rows of the second add.
  EXPECT_EQ(column(&lda_, "select count(*) from hl where strength = 0"), "25");

  // The table name is checked before it is formatted into a statement.
  for (const char* bad : {"hl; drop table hl", "hl x", "", "1hl", "a.b.c", "\"hl\" x", "\"a:b\"",
                          "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\".\"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb\""}) {
    SCOPED_TRACE(bad);
    drueclear(kh_);
    w = drrhcreate(kh_, kh_->session_heap);
    EXPECT_EQ(w->open(w, bad, 1), 1);
    // Every bad name fails open with 10009, followed by 10007 from the highlight writer and 10004
    // from the document writer. Close is still called on each refused writer.
    EXPECT_EQ(stack(), (std::vector<int>{10009, 10007}));
    w->close(w);
    DrrdWriter* d = drrdcreate(kh_, kh_->session_heap, 0);
    drueclear(kh_);
    EXPECT_EQ(d->open(d, bad, 1), 1);
    EXPECT_EQ(stack(), (std::vector<int>{10009, 10004}));
    d->close(d);
  }
  // A quoted name is a plain name too.
  drueclear(kh_);
  w = drrhcreate(kh_, kh_->session_heap);
  ASSERT_EQ(w->open(w, "SCOTT.\"HL\"", 4), 0) << stack_text();
  ASSERT_EQ(w->add(w, 1, off.data(), len.data(), str.data()), 0);
  ASSERT_EQ(w->close(w), 0) << stack_text();
  EXPECT_EQ(column(&lda_, "select count(*) from hl where id = 4"), "1");
  // The SCOTT."HL" row is deleted and committed, so the final count again sees only id 9's 1025
  // rows.
  ASSERT_EQ(exec("delete from hl where id = 4"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  drueclear(kh_);
  w = drrhcreate(kh_, kh_->session_heap);
  EXPECT_EQ(w->open(w, "scott.no_such_table", 1), 1);
  // This name passes the check, so the database's 50850 comes with 10007 in place of 10009.
  EXPECT_EQ(stack(), (std::vector<int>{50850, 10007}));
  w->close(w);
  EXPECT_EQ(column(&lda_, "select count(*) from hl"), "1025");
}

TEST_F(DrsTest, HighlightBufferHoldsTenThousand) {
  DrrhiBuffer* b = drrhicreate(kh_, kh_->session_heap);
  ASSERT_NE(b, nullptr);
  std::vector<std::int32_t> off(1000, 1), len(1000, 2);
  // Ten adds of 1000 fill the buffer to 10000. The five more are answered with 0 but not held, as
  // count shows.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(b->add(b, 1000, off.data(), len.data(), nullptr), 0);
  ASSERT_EQ(b->add(b, 5, off.data(), len.data(), nullptr), 0);
  EXPECT_EQ(b->count, 10000u);
  EXPECT_EQ(b->strengths[9999], 0);
  b->clear(b);
  EXPECT_EQ(b->count, 0u);
  EXPECT_EQ(b->destroy(b), 0);
}

}  // namespace
