// Array execute and transactions: a batch in one execute, the stop at a
// failing row, the execute of all rows or none, rollback, savepoints,
// implicit DDL commits, log-off commits.
#include <cstring>
#include <string>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/call/session.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class TxTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table t (id number not null, name varchar2(20))"), 0);
    ASSERT_EQ(exec("create unique index t_id on t (id)"), 0);
  }

  // Inserts rows with ids `ids` in one array execute (VEXNALL with `all`)
  // of `sql`; answers the code and the rows processed.
  int insert_ids(const std::vector<int32_t>& ids, uint32_t* processed,
                 const char* sql = "INSERT into T values(:ID, :NAME)", bool all = false) {
    support::Cursor cur(&lda_);
    std::vector<int32_t> v = ids;
    std::vector<char> names(ids.size() * 8, '\0');
    std::vector<uint16_t> lens(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      lens[i] = static_cast<uint16_t>(std::snprintf(&names[i * 8], 8, "n%d", ids[i]));
    }
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), sql);
    if (rc == 0) rc = VBNDRA(cur.get(), ":ID", -1, v.data(), 4, 3, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1);
    if (rc == 0 && std::strstr(sql, ":NAME") != nullptr)
      rc = VBNDRA(cur.get(), ":NAME", -1, names.data(), 8, 1, -1, nullptr, lens.data(), 0, 0, nullptr, 0, -1, -1);
    if (rc == 0)
      rc = all ? VEXNALL(cur.get(), static_cast<int>(ids.size()), 0) : VEXN(cur.get(), static_cast<int>(ids.size()), 0);
    *processed = cur->rows_processed;
    return rc;
  }
  std::string count() { return column("select count(*) from t"); }

  // The backend's setting `name` on SCOTT's session connection ("?" when
  // it cannot be read).
  std::string pragma(const char* name) { return pragma(*lda_.session->conn, name); }
  static std::string pragma(vdb::Connection& conn, const char* name) {
    vdb::BackendError err;
    auto st = conn.prepare(std::string("PRAGMA ") + name, &err);
    EXPECT_NE(st, nullptr) << err.detail;
    if (st == nullptr || st->step(&err) != vdb::Step::kRow) return "?";
    return std::to_string(st->column(0).i);
  }

  // Runs the scan of t's ids in order on `q`, each row's id read into *id,
  // and fetches the first row.  Its assertions are fatal: call it under
  // ASSERT_NO_FATAL_FAILURE.
  static void scan_ids(support::Cursor& q, int32_t* id) {
    ASSERT_EQ(q.code(), 0);
    ASSERT_EQ(VPARSE(q.get(), "select id from t order by id"), 0);
    ASSERT_EQ(VDEFIN(q.get(), 1, id, 4, 3), 0);
    ASSERT_EQ(VEXFET(q.get(), 1, 0), 0);
  }
};

TEST_F(TxTest, ArrayInsertOf512RowsInOneExecute) {
  std::vector<int32_t> ids(512);
  for (int i = 0; i < 512; ++i) ids[static_cast<size_t>(i)] = i;
  uint32_t processed = 0;
  ASSERT_EQ(insert_ids(ids, &processed), 0);
  EXPECT_EQ(processed, 512u);
  EXPECT_EQ(count(), "512");
  EXPECT_EQ(column("select name from t where id = 511"), "n511");
}

TEST_F(TxTest, UniqueViolationStopsAtTheFailingRow) {
  std::vector<int32_t> ids = {0, 1, 2, 3, 4, 5, 6, 3, 8, 9};  // row 7 repeats id 3
  uint32_t processed = 0;
  EXPECT_EQ(insert_ids(ids, &processed), 1);
  EXPECT_EQ(processed, 7u);
  EXPECT_EQ(count(), "7");
  EXPECT_EQ(column("select max(id) from t"), "6");
  char msg[200];
  vcimsgtext(&lda_, 1, msg, sizeof msg);
  EXPECT_EQ(std::string(msg).rfind("VLM-00001: ", 0), 0u) << msg;
}

// An execute of all rows (the row buffer's array insert) puts the rows in
// together or not at all, both ways the layer runs it: one statement for
// all rows of an INSERT ... VALUES (a bind used twice, a function, a
// column list), row by row after a savepoint for any other statement and
// for more rows than one statement takes.  Work done before it in the
// transaction stays either way.
TEST_F(TxTest, ExecuteOfAllRowsIsAllOrNothing) {
  struct Case {
    const char* sql;
    int rows;          // rows of the good batch; the bad one repeats id 1 at its end
    const char* name;  // NAME of row 2 afterwards
  } cases[] = {
      {"INSERT into T values(:ID, :NAME)", 6, "n2"},   {"INSERT into T (name, id) values(upper(:NAME), :ID)", 6, "N2"},
      {"INSERT into T values(:ID, :ID)", 6, "2"},      {"INSERT into T select :ID, :NAME from dual", 6, "n2"},
      {"INSERT into T values(:ID, :NAME)", 512, "n2"}, {"INSERT into T values(:ID, :NAME)", 513, "n2"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(exec("delete from t"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    uint32_t p = 0;
    ASSERT_EQ(insert_ids({-1}, &p), 0);  // uncommitted work before
    std::vector<int32_t> ids(static_cast<size_t>(c.rows));
    for (int i = 0; i < c.rows; ++i) ids[static_cast<size_t>(i)] = i;
    std::vector<int32_t> bad = ids;
    bad.back() = 1;
    EXPECT_EQ(insert_ids(bad, &p, c.sql, true), 1) << c.sql << " " << c.rows;
    EXPECT_EQ(p, 0u) << c.sql;
    EXPECT_EQ(count(), "1") << c.sql << " " << c.rows;
    ASSERT_EQ(insert_ids(ids, &p, c.sql, true), 0) << c.sql << " " << c.rows;
    EXPECT_EQ(p, static_cast<uint32_t>(c.rows)) << c.sql;
    ASSERT_EQ(vcicommit(&lda_), 0);
    EXPECT_EQ(count(), std::to_string(c.rows + 1)) << c.sql;
    EXPECT_EQ(column("select name from t where id = 2"), c.name) << c.sql;
    EXPECT_EQ(column("select max(id) from t"), std::to_string(c.rows - 1)) << c.sql;
  }
}

TEST_F(TxTest, RollbackDropsUncommittedRowsOnly) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1, 2}, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  ASSERT_EQ(insert_ids({3, 4}, &p), 0);
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(count(), "2");
}

TEST_F(TxTest, SavepointRollbackDropsOnlyTheRowsAfterIt) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1, 2}, &p), 0);
  ASSERT_EQ(vcisavepoint(&lda_, "batch"), 0);
  ASSERT_EQ(insert_ids({3, 4, 5}, &p), 0);
  ASSERT_EQ(vcirollbackto(&lda_, "batch"), 0);
  EXPECT_EQ(count(), "2");
  // Taken again, the savepoint moves: a rollback keeps the batch before it.
  ASSERT_EQ(insert_ids({6}, &p), 0);
  ASSERT_EQ(vcisavepoint(&lda_, "BATCH"), 0);
  ASSERT_EQ(insert_ids({7}, &p), 0);
  ASSERT_EQ(vcirollbackto(&lda_, "batch"), 0);
  ASSERT_EQ(vcirollbackto(&lda_, "batch"), 0);  // still there after a rollback to it
  EXPECT_EQ(column("select id from t order by id"), "1|2|6");
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(vcirollbackto(&lda_, "batch"), 1086);  // gone with the commit
  EXPECT_EQ(vcisavepoint(&lda_, "bad name;drop"), 904);
  EXPECT_EQ(count(), "3");
}

TEST_F(TxTest, FailingStatementUndoesOnlyItself) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1}, &p), 0);
  EXPECT_EQ(exec("update t set id = null where id = 1"), 1400);
  ASSERT_EQ(insert_ids({2}, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(column("select id from t order by id"), "1|2");
}

TEST_F(TxTest, LogOffCommitsAndDdlCommitsImplicitly) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1}, &p), 0);
  ASSERT_EQ(exec("create table other (x number)"), 0);  // commits the row
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(count(), "1");
  ASSERT_EQ(insert_ids({2}, &p), 0);
  ASSERT_EQ(vcilogoff(&lda_), 0);  // commits the second row
  ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
  EXPECT_EQ(count(), "2");
}

TEST_F(TxTest, ZeroRowsExecuteDoesNothing) {
  uint32_t p = 99;
  ASSERT_EQ(insert_ids({}, &p), 0);
  EXPECT_EQ(p, 0u);
  EXPECT_EQ(count(), "0");
}

TEST_F(TxTest, CommitKeepsQueriesFetching) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1, 2, 3}, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor q(&lda_);
  int32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(scan_ids(q, &id));
  ASSERT_EQ(exec("update t set name = 'x' where id = 3"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(VFETCH(q.get()), 0);
  EXPECT_EQ(id, 2);
}

TEST_F(TxTest, OpenQueryKeepsItsSnapshotAcrossOwnWritesAndCommits) {
  uint32_t p;
  ASSERT_EQ(insert_ids({1, 2, 3, 4}, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor q(&lda_);
  int32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(scan_ids(q, &id));
  EXPECT_EQ(id, 1);
  // Rewrite the rows being scanned and commit, as the optimizer does.
  ASSERT_EQ(exec("delete from t where id > 1"), 0);
  ASSERT_EQ(insert_ids({10, 11}, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  std::string seen;
  while (VFETCH(q.get()) == 0) seen += std::to_string(id) + " ";
  EXPECT_EQ(seen, "2 3 4 ");
  EXPECT_EQ(q->return_code, 1403);
  q.close();
  EXPECT_EQ(column("select id from t order by id"), "1|10|11");
}

TEST_F(TxTest, ScanThatDeletesAndCommitsEachRowItReadsSeesEveryRow) {
  std::vector<int32_t> ids(1000);
  for (int i = 0; i < 1000; ++i) ids[static_cast<size_t>(i)] = i;
  uint32_t p;
  ASSERT_EQ(insert_ids(ids, &p), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor q(&lda_), del(&lda_);
  int32_t id = -1;
  ASSERT_EQ(q.code(), 0);
  ASSERT_EQ(VPARSE(q.get(), "select id from t order by id"), 0);
  ASSERT_EQ(VDEFIN(q.get(), 1, &id, 4, 3), 0);
  ASSERT_EQ(VEXN(q.get(), 1, 0), 0);
  ASSERT_EQ(del.code(), 0);
  ASSERT_EQ(VPARSE(del.get(), "delete from t where id = :id"), 0);
  ASSERT_EQ(VBNDRV(del.get(), ":id", -1, &id, 4, 3), 0);
  int seen = 0, rc;
  while ((rc = VFETCH(q.get())) == 0) {
    EXPECT_EQ(id, seen);
    ++seen;
    ASSERT_EQ(VEXN(del.get(), 1, 0), 0);
    ASSERT_EQ(del->rows_processed, 1u);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }
  EXPECT_EQ(rc, 1403);
  EXPECT_EQ(seen, 1000);
  EXPECT_EQ(q->rows_processed, 1000u);
  q.close();
  del.close();
  EXPECT_EQ(count(), "0");
}

TEST_F(TxTest, SecondWriterWaitsThenGets54) {
  busy_.set("100");  // the second session's wait, read at its logon
  vci::LogonArea other;
  ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
  busy_.set("5000");
  uint32_t p;
  ASSERT_EQ(insert_ids({1}, &p), 0);  // holds the write lock until commit
  EXPECT_EQ(exec(&other, "insert into t values (2, 'b')"), 54);
  EXPECT_EQ(column(&other, "select count(*) from t"), "0");  // readers do not wait
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(exec(&other, "insert into t values (2, 'b')"), 0);
  ASSERT_EQ(vcicommit(&other), 0);
  // FOR UPDATE takes the write lock before it reads.
  EXPECT_EQ(column("select id from t where id = 1 for update"), "1");
  EXPECT_EQ(exec(&other, "update t set name = 'x' where id = 2"), 54);
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(exec(&other, "update t set name = 'x' where id = 2"), 0);
  ASSERT_EQ(vcilogoff(&other), 0);
  EXPECT_EQ(column("select name from t where id = 2"), "x");
}

TEST_F(TxTest, QueryInsideTransactionSeesItsChanges) {
  uint32_t p;
  ASSERT_EQ(insert_ids({5}, &p), 0);  // not committed
  EXPECT_EQ(column("select count(*) from t"), "1");
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "0");
}

// A session's page cache is set in KiB on the connection its changes go
// through; a size out of range is refused and leaves the cache as it was.
TEST_F(TxTest, PageCacheOfASession) {
  // The cache as the backend reports it (negative: KiB).
  auto cache = [&] { return pragma("cache_size"); };
  const std::string backend_default = cache();
  struct Case {
    int32_t kib;        // asked for
    int code;           // answer
    std::string after;  // the cache then
  };
  const Case cases[] = {
      {65536, 0, "-65536"},
      {1, 0, "-1"},
      {0, 922, "-1"},
      {-4096, 922, "-1"},
      {vci::kCacheMostKib, 0, "-" + std::to_string(vci::kCacheMostKib)},
      {2048, 0, "-2048"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vcicachesize(&lda_, c.kib), c.code) << c.kib;
    EXPECT_EQ(lda_.return_code, c.code) << c.kib;
    EXPECT_EQ(cache(), c.after) << c.kib;
  }
  EXPECT_EQ(backend_default, "-2000");
  // The rows of a transaction larger than the cache still go in whole.
  ASSERT_EQ(vcicachesize(&lda_, 1), 0);
  std::vector<int32_t> ids(3000);
  for (size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int32_t>(i);
  uint32_t processed = 0;
  EXPECT_EQ(insert_ids(ids, &processed), 0);
  EXPECT_EQ(processed, 3000u);
  EXPECT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "3000");

  // An index is sorted under a cache of its own; the session has its
  // cache back after it, whether the index was made or refused.
  ASSERT_EQ(vcicachesize(&lda_, 65536), 0);
  EXPECT_EQ(exec("create index t_name on t (name)"), 0);
  EXPECT_EQ(cache(), "-65536");
  ASSERT_EQ(exec("insert into t values (1, 'again')"), 1);  // the unique index on id
  EXPECT_EQ(exec("drop index t_id"), 0);
  ASSERT_EQ(exec("insert into t values (1, 'again')"), 0);
  EXPECT_EQ(exec("create unique index t_id on t (id)"), 1);  // id 1 twice
  EXPECT_EQ(cache(), "-65536");
  EXPECT_EQ(column("select count(*) from t"), "3001");

  vci::LogonArea none;
  EXPECT_EQ(vcicachesize(&none, 1024), 1012);
  EXPECT_EQ(vcicachesize(nullptr, 1024), 1012);
}

// The queries of a session run on read connections, under the page cache
// the session asked for: one that was idle when it was asked as well as
// one made after.
TEST_F(TxTest, QueriesReadUnderTheSessionsPageCache) {
  ASSERT_EQ(exec("insert into t values (1, 'a')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  auto readers = [&] {
    std::string out;
    for (const auto& r : lda_.session->readers) out += (out.empty() ? "" : " ") + pragma(*r->conn, "cache_size");
    return out;
  };
  EXPECT_EQ(column("select name from t"), "a");  // a read connection, idle again
  EXPECT_EQ(readers(), "-2000");
  ASSERT_EQ(vcicachesize(&lda_, 4096), 0);
  // Two queries at once: the idle connection and a new one.
  support::Cursor a(&lda_), b(&lda_);
  for (support::Cursor* cur : {&a, &b}) {
    ASSERT_EQ(VPARSE(cur->get(), "select name from t"), 0);
    ASSERT_EQ(VEXN(cur->get(), 1, 0), 0);
  }
  a.close();
  b.close();
  EXPECT_EQ(readers(), "-4096 -4096");
}

// The read connections take a page cache of their own once one is asked
// for (vcireadcachesize), whatever the session's connection keeps; 0 makes
// them follow the session's again; a size out of range is refused.
TEST_F(TxTest, ReadConnectionsKeepACacheOfTheirOwn) {
  ASSERT_EQ(exec("insert into t values (1, 'a')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  auto cache = [&] { return pragma("cache_size"); };
  auto readers = [&] {
    std::string out;
    for (const auto& r : lda_.session->readers) out += (out.empty() ? "" : " ") + pragma(*r->conn, "cache_size");
    return out;
  };
  struct Case {
    int32_t session, read;  // vcicachesize, vcireadcachesize
    std::string own, read_after;
  };
  const Case cases[] = {
      {65536, 2048, "-65536", "-2048"},
      {4096, 2048, "-4096", "-2048"},
      {4096, 0, "-4096", "-4096"},
      {1, 8192, "-1", "-8192"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.session) + " " + std::to_string(c.read));
    ASSERT_EQ(vcicachesize(&lda_, c.session), 0);
    ASSERT_EQ(vcireadcachesize(&lda_, c.read), 0);
    EXPECT_EQ(column("select name from t"), "a");  // on a read connection
    EXPECT_EQ(cache(), c.own);
    EXPECT_EQ(readers(), c.read_after);
  }
  EXPECT_EQ(vcireadcachesize(&lda_, -1), 922);
  EXPECT_EQ(vcireadcachesize(&lda_, vci::kCacheMostKib + 1), 922);
  vci::LogonArea none;
  EXPECT_EQ(vcireadcachesize(&none, 1024), 1012);
}

// Commits that do not wait for the disk (vcidurable 0): a transaction
// that begins while the session is not durable runs at the backend's sync
// level 1 (in WAL mode: synced at checkpoints only, the file never at
// risk); a transaction already open when it is asked for keeps the durable
// level (2) to its end, and so does one open when durability is asked back.
// Committed rows are there for another session.
TEST_F(TxTest, NonDurableWorkCommitsWithoutASyncAndNothingElseDoes) {
  auto level = [&] { return pragma("synchronous"); };
  const std::string durable = level();
  ASSERT_EQ(durable, "2");
  struct Case {
    const char* name;
    bool open_before;  // a change is pending when durability is switched off
    bool commit;       // the transaction ends by commit (else rollback)
    std::string during;
    std::string rows;  // count(*) of t after the end, read by another session
  };
  const Case cases[] = {
      {"transaction committed", false, true, "1", "1"},
      {"transaction rolled back", false, false, "1", "0"},
      {"transaction open before", true, true, "2", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("delete from t"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    if (c.open_before) {
      ASSERT_EQ(exec("insert into t values (1, 'before')"), 0);
    }
    ASSERT_EQ(vcidurable(&lda_, 0), 0);
    ASSERT_EQ(exec("insert into t values (2, 'not durable')"), 0);
    EXPECT_EQ(level(), c.during);
    // Asked back inside the transaction: it keeps its level to its end.
    ASSERT_EQ(vcidurable(&lda_, 1), 0);
    EXPECT_EQ(level(), c.during);
    ASSERT_EQ(c.commit ? vcicommit(&lda_) : vcirollback(&lda_), 0);
    EXPECT_EQ(level(), durable);
    ASSERT_EQ(exec("insert into t values (3, 'after')"), 0);
    EXPECT_EQ(level(), durable);
    ASSERT_EQ(vcirollback(&lda_), 0);
    vci::LogonArea other;
    ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
    EXPECT_EQ(column(&other, "select count(*) from t"), c.rows);
    ASSERT_EQ(vcilogoff(&other), 0);
  }
  vci::LogonArea none;
  EXPECT_EQ(vcidurable(&none, 0), 1012);
}

}  // namespace
}  // namespace dbtest
