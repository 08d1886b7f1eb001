// The session's read snapshot (vcisnapshot, vci::ReadSnapshot): the
// queries run while it is open read one state of the database in one read
// transaction; another session's commit is seen once it ends, or once the
// session commits, rolls back or a query fails; uses nest; the read
// transaction never outlives the snapshot, whatever way it ends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/call/session.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class SnapshotTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table t (id number not null, name varchar2(20))"), 0);
    ASSERT_EQ(exec("insert into t values (1, 'a')"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    ASSERT_EQ(logon(&other_, "scott/tiger-Pw1"), 0);
  }
  void TearDown() override {
    vcilogoff(&other_);
    support::DbTest::TearDown();
  }

  // Another session inserts row `id` and commits.
  void other_inserts(int id) {
    ASSERT_EQ(exec(&other_, "insert into t values (" + std::to_string(id) + ", 'o')"), 0);
    ASSERT_EQ(vcicommit(&other_), 0);
  }
  std::string ids() { return column("select id from t order by id"); }
  vci::Session* session() { return lda_.session; }
  // True while any read connection of SCOTT's session holds a read
  // transaction.
  bool reading() {
    vci::Session* s = session();
    if (s->snapshot && s->snapshot->conn->in_transaction()) return true;
    for (const auto& r : s->readers)
      if (r->conn->in_transaction()) return true;
    return false;
  }
  // A passive checkpoint on a connection of its own copies every frame of
  // the log into the file: no reader holds an older state.
  void checkpoint_copies_all() {
    vdb::BackendError err;
    auto conn = vdb::backend_open(path_, &err);
    ASSERT_NE(conn, nullptr) << err.detail;
    auto st = conn->prepare("PRAGMA wal_checkpoint(PASSIVE)", &err);
    ASSERT_NE(st, nullptr) << err.detail;
    ASSERT_EQ(st->step(&err), vdb::Step::kRow);
    EXPECT_GT(st->column(1).i, 0);                // frames in the log
    EXPECT_EQ(st->column(2).i, st->column(1).i);  // all of them copied
  }

  vci::LogonArea other_;  // a second session of SCOTT
};

// Several queries in one snapshot: one read transaction, one state; the
// other session's commit is seen after the snapshot ends.
TEST_F(SnapshotTest, QueriesOfASnapshotReadOneStateUntilItEnds) {
  const uint64_t before = session()->snapshot_reads;
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");
    ASSERT_NO_FATAL_FAILURE(other_inserts(2));
    EXPECT_EQ(ids(), "1");
    EXPECT_EQ(column("select count(*) from t"), "1");
    EXPECT_EQ(session()->snapshot_reads, before + 1);  // one read transaction for the three
    EXPECT_TRUE(reading());
  }
  EXPECT_FALSE(reading());
  EXPECT_EQ(ids(), "1|2");
  EXPECT_EQ(session()->snapshot_reads, before + 1);  // outside: a read of its own
}

// Uses nest: the state holds until the outermost use ends.  An end with
// none open does nothing; a session not logged on answers 1012.
TEST_F(SnapshotTest, NestedUsesEndWithTheOutermost) {
  ASSERT_EQ(vcisnapshot(&lda_, 1), 0);
  ASSERT_EQ(vcisnapshot(&lda_, 1), 0);
  EXPECT_EQ(ids(), "1");
  ASSERT_NO_FATAL_FAILURE(other_inserts(2));
  ASSERT_EQ(vcisnapshot(&lda_, 0), 0);
  EXPECT_EQ(ids(), "1");
  ASSERT_EQ(vcisnapshot(&lda_, 0), 0);
  EXPECT_FALSE(reading());
  EXPECT_EQ(ids(), "1|2");
  EXPECT_EQ(vcisnapshot(&lda_, 0), 0);
  EXPECT_EQ(ids(), "1|2");
  EXPECT_FALSE(reading());

  vci::LogonArea none;
  EXPECT_EQ(vcisnapshot(&none, 1), 1012);
  EXPECT_EQ(vcisnapshot(nullptr, 1), 1012);
  vci::ReadSnapshot nothing(&none);  // holds nothing, ends nothing
}

// The session's own transaction: its queries see its changes on its own
// connection; its commit (and a rollback) ends the snapshot's read
// transaction, and the next query of the snapshot reads the state after.
TEST_F(SnapshotTest, CommitAndRollbackEndTheReadTransaction) {
  vci::ReadSnapshot snapshot(&lda_);
  EXPECT_EQ(ids(), "1");
  ASSERT_NO_FATAL_FAILURE(other_inserts(2));
  ASSERT_EQ(exec("insert into t values (3, 'own')"), 0);
  EXPECT_EQ(ids(), "1|2|3");  // in the session's transaction: the latest state and its own row
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_FALSE(reading());
  EXPECT_EQ(ids(), "1|2|3");
  ASSERT_NO_FATAL_FAILURE(other_inserts(4));
  EXPECT_EQ(ids(), "1|2|3");
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(ids(), "1|2|3|4");
}

// A query that fails ends the read transaction: the next query of the
// snapshot reads the state after it; once the snapshot ends nothing holds
// the log.
TEST_F(SnapshotTest, AFailedQueryEndsTheReadTransaction) {
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");
    ASSERT_NO_FATAL_FAILURE(other_inserts(2));
    int code = 0;
    column("select to_number(name) from t where id = 1", &code);
    EXPECT_EQ(code, 1722);
    EXPECT_FALSE(reading());
    EXPECT_EQ(ids(), "1|2");
    ASSERT_NO_FATAL_FAILURE(other_inserts(3));
    // A failure at a later row, in the fetch.
    column("select to_number(decode(id, 1, '5', name)) from t order by id", &code);
    EXPECT_EQ(code, 1722);
    EXPECT_FALSE(reading());
    EXPECT_EQ(ids(), "1|2|3");
    ASSERT_NO_FATAL_FAILURE(other_inserts(4));
  }
  EXPECT_FALSE(reading());
  ASSERT_NO_FATAL_FAILURE(checkpoint_copies_all());
}

// A query still running when the snapshot ends keeps its rows, and its
// connection, until it is done; the connection then goes back to the pool
// and holds nothing.  The next snapshot reads on another connection.
TEST_F(SnapshotTest, AQueryRunningPastTheSnapshotKeepsItsRows) {
  ASSERT_NO_FATAL_FAILURE(other_inserts(2));
  support::Cursor q(&lda_);
  int32_t id = 0;
  {
    vci::ReadSnapshot snapshot(&lda_);
    ASSERT_EQ(VPARSE(q.get(), "select id from t order by id"), 0);
    ASSERT_EQ(VDEFIN(q.get(), 1, &id, 4, 3), 0);
    ASSERT_EQ(VEXFET(q.get(), 1, 0), 0);
    EXPECT_EQ(id, 1);
  }
  ASSERT_NO_FATAL_FAILURE(other_inserts(3));
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1|2|3");  // not the running query's state
  }
  EXPECT_EQ(session()->snapshot_lingering.size(), 1u);
  ASSERT_EQ(VFETCH(q.get()), 0);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(VFETCH(q.get()), 1403);  // its own state: row 3 came after it
  EXPECT_TRUE(session()->snapshot_lingering.empty());
  EXPECT_FALSE(reading());
  ASSERT_NO_FATAL_FAILURE(checkpoint_copies_all());
}

// A statement of the cache serves a text inside and outside a snapshot;
// another session's DDL is seen at the first query after the snapshot,
// not within it (its query reads the table as the snapshot holds it).
TEST_F(SnapshotTest, CachedStatementsAndTheCatalogueAcrossSnapshots) {
  const std::string q = "select name from t where id = 1";
  EXPECT_EQ(column(q), "a");
  const uint64_t prepared = vciprepares(&lda_);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(column(q), "a");
    EXPECT_EQ(column(q), "a");
  }
  EXPECT_EQ(column(q), "a");
  EXPECT_LE(vciprepares(&lda_), prepared + 1);  // at most once more, on the snapshot's connection
  const uint64_t again = vciprepares(&lda_);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(column(q), "a");
    EXPECT_EQ(vciprepares(&lda_), again);
    ASSERT_EQ(exec(&other_, "drop table t"), 0);
    ASSERT_EQ(exec(&other_, "create table t (id number, name varchar2(20), extra number)"), 0);
    ASSERT_EQ(exec(&other_, "insert into t values (1, 'new', 7)"), 0);
    ASSERT_EQ(vcicommit(&other_), 0);
    EXPECT_EQ(column(q), "a");
    EXPECT_EQ(column("select count(*) from t"), "1");
  }
  EXPECT_EQ(column(q), "new");
  EXPECT_EQ(column("select extra from t"), "7");
  EXPECT_FALSE(reading());
}

// The catalogue's version is read once in a snapshot's read transaction
// and holds for its other statements: a table another session drops and
// makes again with other columns is the old one until the snapshot ends
// (the old state, its old translations), and the new one from the next
// snapshot on, for cursors parsed before the change as for new ones.
TEST_F(SnapshotTest, AnotherSessionsDdlIsSeenFromTheNextSnapshotOn) {
  ASSERT_EQ(exec("create table u (a number)"), 0);
  ASSERT_EQ(exec("insert into u values (1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor kept(&lda_);
  ASSERT_EQ(VPARSE(kept.get(), "select count(*) from u", -1, 0, 2), 0);
  int count = 0;
  ASSERT_EQ(VDEFIN(kept.get(), 1, &count, 4, 3), 0);
  auto counted = [&]() {
    count = -1;
    return VEXN(kept.get(), 1, 0) == 0 && VFETCH(kept.get()) == 0 ? count : -1;
  };
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");
    EXPECT_EQ(column("select a from u"), "1");
    ASSERT_EQ(exec(&other_, "drop table u"), 0);
    ASSERT_EQ(exec(&other_, "create table u (b varchar2(5), a number)"), 0);
    ASSERT_EQ(exec(&other_, "insert into u values ('x', 7)"), 0);
    ASSERT_EQ(exec(&other_, "insert into u values ('y', 8)"), 0);
    ASSERT_EQ(vcicommit(&other_), 0);
    EXPECT_EQ(column("select a from u"), "1");
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(ids(), "1");
  }
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");
    EXPECT_EQ(column("select a from u order by a"), "7|8");
    EXPECT_EQ(counted(), 2);
    EXPECT_EQ(column("select b from u order by a"), "x|y");
  }
  // Gone with no table in its place: the next snapshot's query answers 942.
  ASSERT_EQ(exec(&other_, "drop table u"), 0);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");
    int code = 0;
    column("select a from u", &code);
    EXPECT_EQ(code, 942);
    EXPECT_EQ(VEXN(kept.get(), 1, 0), 942);
  }
}

// A query whose rows ran out (or which was cancelled) on the snapshot's
// connection keeps its statement there for its next execute.  Whatever
// happens in between (another session's commit, a cancel, the snapshot's
// end, the session's own DDL or another session's that makes the table
// again with other columns), the next execute reads what a statement
// prepared afresh would, and no read transaction is left behind.
TEST_F(SnapshotTest, AQueryRunAgainAfterItsRowsEndedReadsAsAFreshOne) {
  support::Cursor q(&lda_);
  ASSERT_EQ(VPARSE(q.get(), "select id from t order by id", -1, 0, 2), 0);
  int32_t got[8] = {};
  ASSERT_EQ(VDEFIN(q.get(), 1, got, 4, 3), 0);
  auto run = [&]() {
    if (VEXN(q.get(), 1, 0) != 0) return "execute " + std::to_string(q.get()->return_code);
    const int rc = VFEN(q.get(), 8);
    std::string out = rc == 1403 ? "" : "fetch " + std::to_string(rc) + ":";
    for (uint32_t i = 0; i < q.get()->rows_processed; ++i) out += (i > 0 ? "|" : "") + std::to_string(got[i]);
    return out;
  };
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(run(), "1");
    const uint64_t prepared = vciprepares(&lda_);
    EXPECT_EQ(run(), "1");
    EXPECT_EQ(vciprepares(&lda_), prepared);
    ASSERT_NO_FATAL_FAILURE(other_inserts(2));
    EXPECT_EQ(run(), "1");  // the snapshot's state
    ASSERT_EQ(VEXN(q.get(), 1, 0), 0);
    ASSERT_EQ(VCAN(q.get()), 0);
    EXPECT_EQ(run(), "1");
    EXPECT_EQ(ids(), "1");  // another cursor of the same text
  }
  EXPECT_FALSE(reading());
  EXPECT_EQ(run(), "1|2");  // outside: a snapshot of its own
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(run(), "1|2");
  }
  // The session's own DDL: the table made again with its columns moved.
  ASSERT_EQ(exec("drop table t"), 0);
  ASSERT_EQ(exec("create table t (name varchar2(20), id number)"), 0);
  ASSERT_EQ(exec("insert into t values ('c', 3)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(run(), "3");
    EXPECT_EQ(run(), "3");
  }
  // Another session's DDL, seen from the next snapshot on.
  ASSERT_EQ(exec(&other_, "drop table t"), 0);
  ASSERT_EQ(exec(&other_, "create table t (extra varchar2(5), name varchar2(20), id number)"), 0);
  ASSERT_EQ(exec(&other_, "insert into t values ('x', 'd', 4)"), 0);
  ASSERT_EQ(exec(&other_, "insert into t values ('y', 'e', 5)"), 0);
  ASSERT_EQ(vcicommit(&other_), 0);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(run(), "4|5");
    EXPECT_EQ(run(), "4|5");
  }
  EXPECT_FALSE(reading());
  EXPECT_TRUE(session()->snapshot_lingering.empty());
  ASSERT_NO_FATAL_FAILURE(checkpoint_copies_all());
}

}  // namespace
}  // namespace dbtest

namespace dbtest {
namespace {

// A text the session never parsed, parsed while its snapshot is open after
// another session's DDL, is translated and prepared against the catalogue
// as the snapshot holds it: it reads the snapshot's table (a table dropped
// meanwhile, or dropped and made again with other columns, is the old one;
// one made meanwhile is not there yet).  After the snapshot the next parse
// sees the new state.  Each text is new to the session: `n` keeps it so.
TEST_F(SnapshotTest, AStatementParsedInASnapshotSeesTheSnapshotsCatalogue) {
  struct Case {
    const char* name;
    std::vector<std::string> ddl;  // the other session's, committed inside the snapshot
    const char* query;             // parsed first inside the snapshot, then after it
    const char* inside;            // its rows inside ("942", "904": the code)
    const char* after;             // and after
  };
  const Case cases[] = {
      {"dropped", {"drop table u"}, "select a from u", "1", "942"},
      {"dropped and made again with other columns",
       {"drop table u", "create table u (b varchar2(5), a number)", "insert into u values ('x', 7)"},
       "select a from u",
       "1",
       "7"},
      {"a column the old table had, gone",
       {"drop table u", "create table u (b varchar2(5))"},
       "select a from u",
       "1",
       "904"},
      {"made meanwhile", {"create table v (c number)", "insert into v values (5)"}, "select c from v", "942", "5"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("drop table u");
    exec("drop table v");
    ASSERT_EQ(exec("create table u (a number)"), 0);
    ASSERT_EQ(exec("insert into u values (1)"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    // A comment makes the text one the session has not parsed.
    const std::string text = std::string(c.query) + " /* " + std::to_string(++n) + " */";
    const auto rows = [&](const std::string& query) {
      int code = 0;
      const std::string got = column(query, &code);
      return code == 0 || code == 1403 ? got : std::to_string(code);
    };
    {
      vci::ReadSnapshot snapshot(&lda_);
      EXPECT_EQ(ids(), "1");  // the snapshot's read transaction begun
      for (const std::string& ddl : c.ddl) ASSERT_EQ(exec(&other_, ddl), 0) << ddl;
      ASSERT_EQ(vcicommit(&other_), 0);
      EXPECT_EQ(rows(text), c.inside);
      EXPECT_EQ(rows(text), c.inside);  // parsed again
    }
    EXPECT_EQ(rows(text), c.after);
    {
      vci::ReadSnapshot snapshot(&lda_);
      EXPECT_EQ(rows(text), c.after);
      EXPECT_EQ(rows(text + " "), c.after);  // a text new to the session
    }
    EXPECT_FALSE(reading());
  }
}

// A cursor of a text the session translated before, run in a snapshot
// that begins after another session made its table again with other
// columns and before a second session's drop, is translated again against
// the catalogue the snapshot holds (the table made again: `*` is its two
// columns), not the one the session's connection reads (the table gone).
TEST_F(SnapshotTest, ACursorTranslatedAgainInASnapshotReadsTheSnapshotsCatalogue) {
  ASSERT_EQ(exec("create table u (a number)"), 0);
  ASSERT_EQ(exec("insert into u values (1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  const std::string q = "select * from u";
  ASSERT_EQ(column(q), "1");
  support::Cursor kept(&lda_);
  ASSERT_EQ(VPARSE(kept.get(), q.c_str(), -1, 0, 2), 0);  // from the cache: checked where it runs
  char first[8] = {};
  ASSERT_EQ(VDEFIN(kept.get(), 1, first, sizeof first, 5), 0);
  ASSERT_EQ(exec(&other_, "drop table u"), 0);
  ASSERT_EQ(exec(&other_, "create table u (b varchar2(5), a number)"), 0);
  ASSERT_EQ(exec(&other_, "insert into u values ('x', 7)"), 0);
  ASSERT_EQ(vcicommit(&other_), 0);
  {
    vci::ReadSnapshot snapshot(&lda_);
    EXPECT_EQ(ids(), "1");  // the read transaction begun: u made again
    ASSERT_EQ(exec(&other_, "drop table u"), 0);
    EXPECT_EQ(VEXN(kept.get(), 1, 0), 0);
    EXPECT_EQ(VFETCH(kept.get()), 0);
    EXPECT_STREQ(first, "x");
  }
  EXPECT_EQ(VEXN(kept.get(), 1, 0), 942);  // gone, from the next snapshot on
  EXPECT_FALSE(reading());
}

// A cursor parsed and run in a snapshot, then run inside the session's own
// transaction, runs on the session's connection.  When another session
// dropped its table meanwhile, that run answers 942 and the cursor keeps
// the statement it had: a cancel, a describe and another run find it, and
// a run once the table is made again reads it (a query of `drserver query
// -` cancelled a statement given up there, and crashed, while another run
// dropped the policy's index and built it again).
TEST_F(SnapshotTest, ACursorWhoseTableWentBeforeItRanOnTheSessionsConnection) {
  ASSERT_EQ(exec("create table u (a number)"), 0);
  ASSERT_EQ(exec("insert into u values (1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor kept(&lda_);
  char a[8] = {};
  {
    vci::ReadSnapshot snapshot(&lda_);
    ASSERT_EQ(VPARSE(kept.get(), "select a from u /* kept */", -1, 0, 2), 0);
    ASSERT_EQ(VDEFIN(kept.get(), 1, a, sizeof a, 5), 0);
    ASSERT_EQ(VEXN(kept.get(), 1, 0), 0);
    ASSERT_EQ(VFETCH(kept.get()), 0);
    EXPECT_STREQ(a, "1");
  }
  ASSERT_EQ(exec(&other_, "drop table u"), 0);
  ASSERT_EQ(vcicommit(&other_), 0);
  ASSERT_EQ(exec("create table w (x number)"), 0);        // the statements prepared before go
  ASSERT_EQ(exec("insert into t values (9, 'own')"), 0);  // the session's transaction
  EXPECT_EQ(VEXN(kept.get(), 1, 0), 942);
  EXPECT_EQ(VCAN(kept.get()), 0);
  int32_t size = 0;
  int16_t type = 0;
  EXPECT_EQ(VDESCR(kept.get(), 1, &size, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(VEXN(kept.get(), 1, 0), 942);
  ASSERT_EQ(vcirollback(&lda_), 0);
  ASSERT_EQ(exec(&other_, "create table u (a number)"), 0);
  ASSERT_EQ(exec(&other_, "insert into u values (5)"), 0);
  ASSERT_EQ(vcicommit(&other_), 0);
  ASSERT_EQ(exec("insert into t values (9, 'own')"), 0);
  ASSERT_EQ(VEXN(kept.get(), 1, 0), 0);
  ASSERT_EQ(VFETCH(kept.get()), 0);
  EXPECT_STREQ(a, "5");
  ASSERT_EQ(vcirollback(&lda_), 0);
}

// The state a read snapshot reads (vcireadstate): none without a snapshot
// or inside the session's own transaction; within a snapshot the same
// numbers while nothing is committed, and others after any commit to the
// file, another session's or the session's own, and after a DDL; a
// rollback leaves them as they were.
TEST_F(SnapshotTest, TheReadStateMovesOnWithEveryCommitAndIsNoneInTheSessionsTransaction) {
  struct State {
    std::uint64_t reader = 0;
    std::int64_t changes = 0;
    bool operator==(const State&) const = default;
  };
  const auto state = [&] {
    State st;
    EXPECT_EQ(vcireadstate(&lda_, &st.reader, &st.changes), 0);
    return st;
  };
  // The state in a snapshot of its own.
  const auto in_snapshot = [&] {
    vci::ReadSnapshot snapshot(&lda_);
    return state();
  };
  EXPECT_EQ(state(), State{}) << "no snapshot open";
  State last = in_snapshot();
  ASSERT_NE(last.reader, 0u);
  struct Case {
    const char* name;
    std::function<void()> between;  // what happens between two snapshots
    bool moves;                     // the state differs after it
  };
  const Case cases[] = {
      {"nothing", [] {}, false},
      {"a query", [&] { EXPECT_EQ(ids(), "1"); }, false},
      {"another session's commit", [&] { other_inserts(2); }, true},
      {"another session's rollback",
       [&] {
         ASSERT_EQ(exec(&other_, "insert into t values (9, 'r')"), 0);
         ASSERT_EQ(vcirollback(&other_), 0);
       },
       false},
      {"the session's own commit",
       [&] {
         ASSERT_EQ(exec("insert into t values (3, 's')"), 0);
         ASSERT_EQ(vcicommit(&lda_), 0);
       },
       true},
      {"the session's own rollback",
       [&] {
         ASSERT_EQ(exec("insert into t values (4, 's')"), 0);
         ASSERT_EQ(vcirollback(&lda_), 0);
       },
       false},
      {"another session's DDL", [&] { ASSERT_EQ(exec(&other_, "create table u (n number)"), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(c.between());
    const State now = in_snapshot();
    EXPECT_NE(now.reader, 0u);
    EXPECT_EQ(now != last, c.moves);
    last = now;
  }
  // One snapshot: the same state at every read, whatever is committed
  // meanwhile (the snapshot does not see it).
  {
    vci::ReadSnapshot snapshot(&lda_);
    const State first = state();
    other_inserts(5);
    EXPECT_EQ(state(), first);
  }
  // In the session's own transaction: none, in a snapshot or not.
  ASSERT_EQ(exec("insert into t values (6, 's')"), 0);
  EXPECT_EQ(state(), State{});
  EXPECT_EQ(in_snapshot(), State{});
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_NE(in_snapshot(), State{});
}

}  // namespace
}  // namespace dbtest
