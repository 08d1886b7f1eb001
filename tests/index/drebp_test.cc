// The document id pool on a real database: reservations, deleted-id lists,
// list reading, the pending check, the high-water mark and two sessions
// reserving at once.
#include "index/drebp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>
#include <utility>

#include "index_fixture.h"
#include "kernel/dracn.h"
#include "support/kernel_fixture.h"

namespace indextest {
namespace {

using PoolTest = IndexTest;

// A fresh pool holds a single free ('F') row: one contiguous range of 4000000000 ids starting at
// 1.
TEST_F(PoolTest, NewPoolReservesFromOne) {
  DrebpPool* p = dm_->pool;
  EXPECT_STREQ(drebpname(p), "SCOTT.DR_00042_LST");
  EXPECT_EQ(rows("select ltype, contiguous, idcount, data from DR_00042_LST"), "F,1,4000000000,1");
  std::uint32_t first = 0;
  // Reserving 100 from that row gives first id 1. The free row then starts at 101 with 4000000000
  // - 100 = 3999999900 ids left, and an 'R' row of 100 ids from 1 carries this session's id.
  ASSERT_EQ(p->alloc(p, 100, &first), 0) << stack_text();
  EXPECT_EQ(first, 1u);
  const std::string sid = std::to_string(vcisessionid(kh_->connection));
  EXPECT_EQ(rows("select ltype, idcount, data, sid from DR_00042_LST order by ltype"),
            "F,3999999900,101,~|R,100,1," + sid);
  // The second reservation continues where the first ended: ids 101..105. After the release below,
  // the free row therefore starts at 106.
  ASSERT_EQ(p->alloc(p, 5, &first), 0);
  EXPECT_EQ(first, 101u);
  // Seeded with 9 so a check that never writes it cannot pass. It reads 1 while 'R' rows exist and
  // 0 once release has deleted them.
  std::uint8_t pending = 9;
  ASSERT_EQ(p->pending(p, &pending), 0);
  EXPECT_EQ(pending, 1);
  // Released: the 'R' rows go, the ids stay used.
  ASSERT_EQ(p->release(p), 0);
  EXPECT_EQ(rows("select ltype, data from DR_00042_LST"), "F,106");
  ASSERT_EQ(p->pending(p, &pending), 0);
  EXPECT_EQ(pending, 0);
}

TEST_F(PoolTest, AskingForTheRemainderRunsOutOfIds) {
  DrebpPool* p = dm_->pool;
  // The free row is left with 50 ids from 900.
  sql("update DR_00042_LST set idcount = 50, data = '900'");
  std::uint32_t first = 0;
  // Asking for all 50 remaining ids is refused, and kDrebpErrExecute is on the stack. Asking for
  // 49 succeeds, so a reservation must leave at least one id in the free row.
  EXPECT_EQ(p->alloc(p, 50, &first), 1);
  const std::vector<int> s = stack();
  EXPECT_NE(std::find(s.begin(), s.end(), kDrebpErrExecute), s.end());
  EXPECT_NE(stack_text().find("run out of doc id"), std::string::npos) << stack_text();
  // The refused reservation leaves the free row as it was.
  EXPECT_EQ(rows("select ltype, idcount, data from DR_00042_LST"), "F,50,900");
  drueclear(kh_);
  ASSERT_EQ(p->alloc(p, 49, &first), 0) << stack_text();
  EXPECT_EQ(first, 900u);
  // A table without a free row gives no ids, and says so.
  sql("delete from DR_00042_LST where ltype = 'F'");
  // With no 'F' row at all, the failure and its message are the same as when too few ids are left.
  EXPECT_EQ(p->alloc(p, 1, &first), 1);
  EXPECT_NE(stack_text().find("run out of doc id"), std::string::npos) << stack_text();
}

// A statement of the pool that fails (here the database answers 600 on its
// execute, as it does when the disk is full) is pushed after the
// database's message with the statement; the source only with the trace.
TEST_F(PoolTest, AFailingStatementNamesItself) {
  DrebpPool* p = dm_->pool;
  std::uint32_t first = 0;
  // Only the first two slots are set, for delrec's two ids. The read case uses all four slots as
  // its output.
  std::uint32_t ids[4] = {3, 4};
  std::int32_t n = 0;
  std::uint8_t pending = 0;
  struct Case {
    const char* what;
    std::function<int()> op;
    const char* text;  // the internal error's whole text
  };
  // Each expected text ends with the failing statement. Long statements are cut off with "...",
  // and the reservation adds the count it was asked for.
  const Case cases[] = {
      {"reservation", [&] { return p->alloc(p, 5, &first); },
       "DRG-50853: could not execute or fetch: [declare Cursor lock_free_c is select idcount, contiguous, data from "
       "SCOTT.DR_00042_LST where ltype = 'F' and contiguous ...] [5 ids asked]"},
      {"release", [&] { return p->release(p); },
       "DRG-50853: could not execute or fetch: [delete from SCOTT.DR_00042_LST where sid = userenv('SESSIONID') and "
       "ltype = 'R']"},
      {"reserved ids deleted", [&] { return p->delres(p); },
       "DRG-50853: could not execute or fetch: [update SCOTT.DR_00042_LST set sid = null, ltype = 'D' where sid = "
       "userenv('SESSIONID') and ltype = 'R']"},
      {"deleted-id list", [&] { return p->delrec(p, 2, ids); },
       "DRG-50853: could not execute or fetch: [insert into SCOTT.DR_00042_LST ( sid, ltype, contiguous, idcount, "
       "data ) values (0, 'D', 0, :idcount, :listdata)]"},
      {"deleted ids read", [&] { return p->read(p, 4, &n, ids); },
       "DRG-50853: could not execute or fetch: [select idcount, contiguous, data from SCOTT.DR_00042_LST where ltype "
       "= 'D' order by to_number(substr(data,1,instr(data,'...]"},
      {"purge", [&] { return p->purge(p); },
       "DRG-50853: could not execute or fetch: [delete from SCOTT.DR_00042_LST where ltype = 'D']"},
      {"pending check", [&] { return p->pending(p, &pending); },
       "DRG-50851: could not execute the attribute query: [select 1 from dual where exists (select null from "
       "SCOTT.DR_00042_LST where ltype = 'R')]"},
      {"high-water mark", [&] { return p->minid(p, &first); },
       "DRG-50853: could not execute or fetch: [select min(to_number(data)) - 1 from SCOTT.DR_00042_LST where ltype "
       "in ('R', 'F')]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drueclear(kh_);
    // Armed just before each operation and cleared just after it, so no statement of the test's
    // own meets the fault.
    vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 600);
    EXPECT_EQ(c.op(), 1);
    vdb::fault_clear();
    // The stack holds exactly two entries: the database's error first, then the pool's internal
    // error, which druetext reads at index 2.
    ASSERT_EQ(stack().size(), 2u) << stack_text();
    EXPECT_EQ(stack()[0], kDrgDatabase);
    char text[512];
    ASSERT_EQ(druetext(kh_, 2, text, sizeof text), 0);
    EXPECT_EQ(std::string(text), c.text);
  }
  drueclear(kh_);
  // With the trace on, the source and line come before the statement.
  druetrace(kh_, true);
  vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 600);
  EXPECT_EQ(p->purge(p), 1);
  vdb::fault_clear();
  char text[512];
  ASSERT_EQ(druetext(kh_, 2, text, sizeof text), 0);
  // rfind at position 0 tests that the text starts with this prefix: the source path and line come
  // before the statement.
  EXPECT_EQ(std::string(text).rfind("DRG-50853: could not execute or fetch, in src\\dr\\drebp, line ", 0), 0u) << text;
  EXPECT_NE(std::string(text).find(": [delete from SCOTT.DR_00042_LST where ltype = 'D']"), std::string::npos) << text;
}

TEST_F(PoolTest, FirstIdsAbove2To31) {
  DrebpPool* p = dm_->pool;
  // The free range starts 48 ids below 2^31 (2147483648) and ends where a fresh pool's does:
  // 2147483600 + 1852516400 = 4000000000.
  sql("update DR_00042_LST set data = '2147483600', idcount = 1852516400");
  std::uint32_t first = 0;
  ASSERT_EQ(p->alloc(p, 100, &first), 0) << stack_text();
  EXPECT_EQ(first, 2147483600u);
  // This second range, 2147483700..2147483799, crosses 2^31. It must still come back as unsigned
  // ids.
  ASSERT_EQ(p->alloc(p, 100, &first), 0) << stack_text();
  EXPECT_EQ(first, 2147483700u);
  EXPECT_EQ(rows("select data from DR_00042_LST where ltype = 'F'"), "2147483800");
  // The reserved range is read back as the same unsigned ids.
  std::uint32_t ids[300];
  std::int32_t n = 0;
  // Return code 2 with 200 ids: both 'R' ranges were read whole and in order, and the 300-slot
  // buffer was not filled.
  EXPECT_EQ(p->readr(p, 300, &n, ids), 2);
  ASSERT_EQ(n, 200);
  EXPECT_EQ(ids[0], 2147483600u);
  EXPECT_EQ(ids[199], 2147483799u);
}

TEST_F(PoolTest, DeletedListRowsAndTheirReading) {
  DrebpPool* p = dm_->pool;
  // 300 ids of seven digits: "1000000," is 8 bytes, so 127 fit below 1024.
  std::vector<std::uint32_t> ids(300);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = 1000000 + static_cast<std::uint32_t>(i);
  ASSERT_EQ(p->delrec(p, 300, ids.data()), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  // The 300 ids are split into rows of 127, 127 and 46 ids (127 * 8 = 1016 bytes, 46 * 8 = 368).
  // Each row's idcount holds the whole list's 300.
  EXPECT_EQ(rows("select idcount, sid, contiguous, length(data) from "
                 "DR_00042_LST where ltype = 'D' order by data"),
            "300,0,0,1016|300,0,0,1016|300,0,0,368");
  std::vector<std::uint32_t> back(400);
  std::int32_t n = 0;
  // All 300 ids come back in the order they were given, with code 2 since the rows ran out before
  // the 400 slots.
  EXPECT_EQ(p->read(p, 400, &n, back.data()), 2);
  ASSERT_EQ(n, 300);
  back.resize(300);
  EXPECT_EQ(back, ids);
}

TEST_F(PoolTest, IdsAbove2To31TravelAsNegativeTexts) {
  DrebpPool* p = dm_->pool;
  const std::uint32_t ids[] = {3000000000u, 2147483648u, 4000000000u, 7};
  ASSERT_EQ(p->delrec(p, 4, ids), 0) << stack_text();
  // Each id is written as its signed 32-bit value followed by a comma. For example, 3000000000 -
  // 4294967296 = -1294967296, while 7 is unchanged. Reading turns the values back into the
  // unsigned ids.
  EXPECT_EQ(rows("select data from DR_00042_LST where ltype = 'D'"), "-1294967296,-2147483648,-294967296,7,");
  std::uint32_t back[4] = {};
  std::int32_t n = 0;
  EXPECT_EQ(p->read(p, 10, &n, back), 2);
  ASSERT_EQ(n, 4);
  EXPECT_TRUE(std::equal(back, back + 4, ids));
}

TEST_F(PoolTest, ReadingInPiecesStartsAgainAfterTheEnd) {
  DrebpPool* p = dm_->pool;
  std::vector<std::uint32_t> ids(50000);
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<std::uint32_t>(i + 1);
  ASSERT_EQ(p->delrec(p, 25000, ids.data()), 0);
  // A failed run's range: a contiguous 'D' row.
  sql("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (null, 'D', 1, 25000, '25001')");
  std::vector<std::uint32_t> got(20000);
  const struct {
    int rc;
    std::int32_t n;
  } calls[] = {{0, 20000}, {0, 20000}, {2, 10000}, {0, 20000}};
  std::vector<std::uint32_t> all;
  for (const auto& c : calls) {
    std::int32_t n = 0;
    EXPECT_EQ(p->read(p, 20000, &n, got.data()), c.rc) << stack_text();
    EXPECT_EQ(n, c.n);
    all.insert(all.end(), got.begin(), got.begin() + n);
  }
  // Every id once in the first three calls, then from the start again.
  std::vector<std::uint32_t> first(all.begin(), all.begin() + 50000);
  // Sorted first, since only the set of ids is checked, not the order across list rows and the
  // range.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, ids);
  // The fourth call repeats the first call's 20000 ids exactly.
  EXPECT_EQ(std::vector<std::uint32_t>(all.begin() + 50000, all.end()),
            std::vector<std::uint32_t>(all.begin(), all.begin() + 20000));
  // Closing the 'D' reader (code 1) starts it afresh too; purge empties.
  ASSERT_EQ(p->cls(p, 1), 0);
  std::int32_t n = 0;
  EXPECT_EQ(p->read(p, 5, &n, got.data()), 0);
  ASSERT_EQ(p->purge(p), 0);
  EXPECT_EQ(rows("select count(*) from DR_00042_LST where ltype = 'D'"), "0");
  std::uint8_t pending = 9;
  // Purge deletes only 'D' rows, and this test reserved nothing, so nothing is pending.
  ASSERT_EQ(p->pending(p, &pending), 0);
  EXPECT_EQ(pending, 0);
}

TEST_F(PoolTest, CorruptListRowIsAnInternalError) {
  DrebpPool* p = dm_->pool;
  const struct {
    const char* what;
    int contiguous;
    const char* idcount;
    const char* data;
  } cases[] = {
      {"a list value that is no number", 0, "2", "5,x,"},
      {"a range starting at id 0", 1, "10", "0"},
      {"a range past the largest id", 1, "2", "4000000000"},
      {"a range whose last id would wrap round", 1, "2147483647", "2147483648"},
      {"a range of no ids", 1, "0", "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case leaves a single 'D' row in the table: the corrupt one.
    sql("delete from DR_00042_LST where ltype = 'D'");
    sql(std::string("insert into DR_00042_LST (sid, ltype, contiguous, idcount, data) values (0, 'D', ") +
        std::to_string(c.contiguous) + ", " + c.idcount + ", '" + c.data + "')");
    // The reader is closed so the read starts on the new row rather than continuing an earlier
    // pass.
    ASSERT_EQ(p->cls(p, 1), 0);
    drueclear(kh_);
    std::uint32_t got[4];
    std::int32_t n = 0;
    EXPECT_EQ(p->read(p, 4, &n, got), 1);
    const std::vector<int> s = stack();
    // Whatever comes before it, the last entry on the stack is the internal error.
    EXPECT_EQ(s.empty() ? 0 : s.back(), kDrgInternal);
  }
}

TEST_F(PoolTest, HighWaterMarkComparesIdsAsNumbers) {
  DrebpPool* p = dm_->pool;
  std::uint32_t first = 0;
  std::uint32_t mark = 0;
  // A fresh pool has only the free row at 1, so the mark is 1 - 1 = 0.
  ASSERT_EQ(p->minid(p, &mark), 0);
  EXPECT_EQ(mark, 0u);
  ASSERT_EQ(p->alloc(p, 98, &first), 0);
  // Release drops the 'R' row for 1..98, and the free row now starts at 99.
  ASSERT_EQ(p->release(p), 0);
  // 'R' at "99", 'F' at "100": as texts "100" would be the smaller.
  ASSERT_EQ(p->alloc(p, 1, &first), 0);
  EXPECT_EQ(first, 99u);
  ASSERT_EQ(p->minid(p, &mark), 0) << stack_text();
  // min(99, 100) - 1 = 98, with 99 from the new 'R' row and 100 from the free row.
  EXPECT_EQ(mark, 98u);
}

TEST_F(PoolTest, TableSteps) {
  DrebpPool* p = dm_->pool;
  // The pool's list table comes with an index object of its own.
  EXPECT_EQ(rows("select object_type from all_objects where object_name = 'DR_00042_LIX'"), "INDEX");
  EXPECT_EQ(p->ddl(p, 3), 0);
  // Mode 7 fails with kDrebpErrBadMode on the stack. The stack is cleared before the next steps.
  EXPECT_EQ(p->ddl(p, 7), 1);
  EXPECT_EQ(stack().back(), kDrebpErrBadMode);
  drueclear(kh_);
  ASSERT_EQ(p->cls(p, 3), 0);
  // Mode 2 drops the list table, after the reader of code 3 is closed.
  ASSERT_EQ(p->ddl(p, 2), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from all_objects where object_name = 'DR_00042_LST'"), "0");
}

// Two sessions reserving at once: every range is whole and no two overlap.
TEST_F(PoolTest, TwoSessionsGetDisjointRanges) {
  // The second session has its own handle, connection, document id manager and pool over the same
  // policy, so the two pools share one list table.
  support::ScopedKernelHandle second;
  ASSERT_EQ(second.create(), 0);
  ASSERT_EQ(second.connect("scott/tiger-Pw1@" + path_), 0);
  KernelHandle* other = second.get();
  ASSERT_EQ(drdmcreate(other), 0);
  DrebpPool* p2 = drebpcreate(other, other->session_heap, kPolicy, nullptr);
  ASSERT_NE(p2, nullptr);
  constexpr int kEach = 25;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges[2];
  int failures[2] = {0, 0};
  auto work = [&](DrebpPool* p, int who) {
    for (int i = 0; i < kEach; ++i) {
      std::uint32_t first = 0;
      // Session 0 asks for 7..31 ids and session 1 for 10..34 ids, one more on each of the 25
      // calls.
      const std::uint32_t n = static_cast<std::uint32_t>(7 + who * 3 + i);
      if (p->alloc(p, n, &first) != 0) {
        ++failures[who];
        continue;
      }
      ranges[who].emplace_back(first, n);
    }
  };
  std::thread t1(work, dm_->pool, 0);
  std::thread t2(work, p2, 1);
  t1.join();
  t2.join();
  EXPECT_EQ(failures[0] + failures[1], 0);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> all(ranges[0]);
  all.insert(all.end(), ranges[1].begin(), ranges[1].end());
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), 2u * kEach);
  EXPECT_EQ(all.front().first, 1u);
  // Sorted by first id, each range starts exactly where the one before it ends. The ranges
  // therefore neither overlap nor leave gaps, beginning at 1.
  for (std::size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i - 1].first + all[i - 1].second, all[i].first) << i;
  // Nothing was released, so all 50 reservations are still 'R' rows under two session ids.
  EXPECT_EQ(rows("select count(distinct sid), count(*) from DR_00042_LST where ltype = 'R'"), "2,50");
  // Freed in the reverse order of creation: the pool first, then the session's document id
  // manager.
  p2->free(p2);
  drdmfree(other);
}

}  // namespace
}  // namespace indextest
