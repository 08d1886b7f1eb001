// The session's statement cache: a text parsed again is neither translated
// nor prepared again, a schema change or a grant gone with its table is
// seen at the next parse (by this session or another), and a full cache
// evicts without failing anything.
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"

namespace dbtest {
namespace {

class StatementCacheTest : public support::DbTest {
 protected:
  void SetUp() override {
    support::DbTest::SetUp();
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "bob", "bob-Pw12", 8, false, &detail), 0) << detail;
  }
  void TearDown() override {
    for (vci::LogonArea* l : {&bob_, &small_})
      if (l->session != nullptr) vcilogoff(l);
    support::DbTest::TearDown();
  }

  // The backend statements that `run` prepared on session `lda`.
  template <class F>
  static uint64_t prepared(vci::LogonArea* lda, F run) {
    const uint64_t before = vciprepares(lda);
    run();
    return vciprepares(lda) - before;
  }

  // Runs `sql` with :x bound to `x` on one cursor (parsed `parses` times
  // with the same text), the first column of each row '|'-joined, and the
  // select list's width into *width.  A failing call gives "error N".
  static std::string rows(vci::LogonArea* lda, const std::string& sql, int x, int* width = nullptr, int parses = 1) {
    support::Cursor cur(lda);
    int rc = cur.code();
    for (int i = 0; i < parses && rc == 0; ++i) rc = VPARSE(cur.get(), sql.c_str());
    if (rc == 0 && sql.find(":x") != std::string::npos) rc = VBNDRV(cur.get(), ":x", -1, &x, sizeof x, 3);
    int n = 0;
    while (rc == 0 && sql.rfind("select", 0) == 0) {
      int32_t size = 0;
      int16_t type = 0;
      char name[32];
      int32_t len = sizeof name;
      if (VDESCR(cur.get(), n + 1, &size, &type, name, &len) != 0) break;
      ++n;
    }
    if (width != nullptr) *width = n;
    char out[64] = {};
    int16_t ind = 0;
    if (rc == 0 && n > 0) rc = VDEFIN(cur.get(), 1, out, sizeof out, 5, -1, &ind);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    std::string got;
    while (rc == 0 && n > 0 && (rc = VFETCH(cur.get())) == 0)
      got += (got.empty() ? "" : "|") + std::string(ind == -1 ? "~" : out);
    return rc == 0 || rc == 1403 ? got : "error " + std::to_string(rc);
  }

  vci::LogonArea bob_;    // a second user's session
  vci::LogonArea small_;  // a session with a small cache
};

// A statement parsed before in the session runs on a statement prepared
// before, whether it is a query outside a transaction (on a read
// connection), a query inside one, a DML statement, or one cursor parsed
// twice with the same text.
TEST_F(StatementCacheTest, ATextParsedAgainPreparesNothing) {
  ASSERT_EQ(exec("create table t (id number, word varchar2(20))"), 0);
  ASSERT_EQ(exec("insert into t values (1, 'one')"), 0);
  ASSERT_EQ(exec("insert into t values (2, 'two')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  struct Case {
    const char* name;
    std::string sql;
    bool in_transaction;  // a change is pending while it runs
    int parses;           // parses of the one cursor
    std::string rows;
  };
  const Case cases[] = {
      {"query on a snapshot", "select word from t where id = :x", false, 1, "two"},
      {"query in a transaction", "select word from t where id <= :x order by id", true, 1, "one|two"},
      {"DML", "update t set word = word where id = :x", true, 1, ""},
      {"one cursor parsed twice", "select word from t where id >= :x order by id", false, 2, "two"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.in_transaction) {
      ASSERT_EQ(exec("insert into t values (9, 'pending')"), 0);
    }
    const uint64_t first = prepared(&lda_, [&] { EXPECT_EQ(rows(&lda_, c.sql, 2, nullptr, c.parses), c.rows); });
    EXPECT_GT(first, 0u);
    EXPECT_EQ(prepared(&lda_, [&] { EXPECT_EQ(rows(&lda_, c.sql, 2, nullptr, c.parses), c.rows); }), 0u);
    ASSERT_EQ(vcirollback(&lda_), 0);
  }
  // Two cursors of one text open together each have a statement of their own.
  support::Cursor a(&lda_), b(&lda_);
  int x = 1, y = 2;
  char out_a[16] = {}, out_b[16] = {};
  for (auto [cur, v, out] : {std::tuple{&a, &x, out_a}, std::tuple{&b, &y, out_b}}) {
    ASSERT_EQ(VPARSE(cur->get(), "select word from t where id = :x"), 0);
    ASSERT_EQ(VBNDRV(cur->get(), ":x", -1, v, sizeof *v, 3), 0);
    ASSERT_EQ(VDEFIN(cur->get(), 1, out, 16, 5), 0);
    ASSERT_EQ(VEXN(cur->get(), 1, 0), 0);
  }
  ASSERT_EQ(VFETCH(a.get()), 0);
  ASSERT_EQ(VFETCH(b.get()), 0);
  EXPECT_STREQ(out_a, "one");
  EXPECT_STREQ(out_b, "two");
}

// A table dropped and made again with other columns between two runs of
// the same text: the second run reads the new table, whether this session
// or another one changed it.  A grant that went with its table answers 942
// at the next parse of the grantee's text.
TEST_F(StatementCacheTest, ASchemaChangeIsSeenAtTheNextParse) {
  ASSERT_EQ(logon(&bob_, "bob/bob-Pw12"), 0);
  const std::string remake[] = {"drop table t", "create table t (a varchar2(9), b varchar2(9), c varchar2(9))",
                                "insert into t values ('new', 'b', 'c')", "commit"};
  struct Case {
    const char* name;
    vci::LogonArea* reader;  // runs the text
    std::string sql;
  };
  const Case cases[] = {
      {"changed by the same session", &lda_, "select * from t"},
      {"changed by another session", &bob_, "select * from scott.t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("create table t (x varchar2(9))"), 0);
    ASSERT_EQ(exec("insert into t values ('old')"), 0);
    ASSERT_EQ(exec("grant select on t to bob"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    int width = 0;
    EXPECT_EQ(rows(c.reader, c.sql, 0, &width), "old");
    EXPECT_EQ(width, 1);
    for (const std::string& sql : remake) ASSERT_EQ(exec(sql), 0) << sql;
    EXPECT_EQ(rows(c.reader, c.sql, 0, &width), c.reader == &lda_ ? "new" : "error 942");
    EXPECT_EQ(width, c.reader == &lda_ ? 3 : 0);
    ASSERT_EQ(exec("grant select on t to bob"), 0);
    EXPECT_EQ(rows(c.reader, c.sql, 0, &width), "new");
    EXPECT_EQ(width, 3);
    ASSERT_EQ(exec("drop table t"), 0);
  }
}

// A text parsed from the cache is checked against the catalogue when it
// runs: a table dropped and made again by another session between the
// parse and the execute is the one the statement reaches, and a grant
// gone with the old table answers 942 at the execute, for a query and for
// a change alike.
TEST_F(StatementCacheTest, ACatalogueChangeBetweenParseAndExecuteIsSeenAtTheExecute) {
  ASSERT_EQ(logon(&bob_, "bob/bob-Pw12"), 0);
  struct Case {
    const char* name;
    std::string sql;
    bool regrant;  // the table made again is granted to bob again
    std::string want;
  };
  const Case cases[] = {
      {"query, grant gone", "select * from scott.t", false, "error 942"},
      {"query, granted again", "select * from scott.t", true, "new"},
      {"change, grant gone", "insert into scott.t (x) values ('bob')", false, "error 942"},
      {"change, granted again", "insert into scott.t (x) values ('bob')", true, "1 row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("create table t (x varchar2(9))"), 0);
    ASSERT_EQ(exec("insert into t values ('old')"), 0);
    ASSERT_EQ(exec("grant select, insert on t to bob"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    const bool query = c.sql.rfind("select", 0) == 0;
    {
      // Run once, so that the text's translation is in bob's cache.
      support::Cursor first(&bob_);
      ASSERT_EQ(VPARSE(first.get(), c.sql.c_str()), 0);
      ASSERT_EQ(VEXN(first.get(), 1, 0), 0);
    }
    ASSERT_EQ(vcirollback(&bob_), 0);
    support::Cursor cur(&bob_);
    ASSERT_EQ(VPARSE(cur.get(), c.sql.c_str()), 0);
    char out[16] = {};
    if (query) {
      ASSERT_EQ(VDEFIN(cur.get(), 1, out, sizeof out, 5), 0);
    }
    // Another session makes the table again, its first column another.
    for (const char* sql :
         {"drop table t", "create table t (b varchar2(9), x varchar2(9))", "insert into t values ('new', 'x')"})
      ASSERT_EQ(exec(sql), 0) << sql;
    if (c.regrant) {
      ASSERT_EQ(exec("grant select, insert on t to bob"), 0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
    int rc = VEXN(cur.get(), 1, 0);
    std::string got;
    if (rc == 0 && query) rc = VFETCH(cur.get());
    if (rc != 0) {
      got = "error " + std::to_string(rc);
    } else if (query) {
      got = out;
    } else {
      got = std::to_string(cur.get()->rows_processed) + " row";
    }
    EXPECT_EQ(got, c.want);
    cur.close();
    ASSERT_EQ(vcirollback(&bob_), 0);
    ASSERT_EQ(exec("drop table t"), 0);
  }
}

// A cache smaller than the statements a session runs evicts the least
// recently used ones: every run still answers right, and a text run again
// after the others pushed it out is prepared again.  A cache of 0 keeps
// nothing.
TEST_F(StatementCacheTest, AFullCacheEvictsWithoutError) {
  ASSERT_EQ(exec("create table t (id number, word varchar2(20))"), 0);
  for (int i = 1; i <= 5; ++i)
    ASSERT_EQ(exec("insert into t values (" + std::to_string(i) + ", 'w" + std::to_string(i) + "')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::ScopedEnv limit("VLM_STATEMENT_CACHE");
  for (const char* size : {"2", "0"}) {
    SCOPED_TRACE(size);
    limit.set(size);
    ASSERT_EQ(logon(&small_, "scott/tiger-Pw1"), 0);
    std::vector<std::string> texts;
    for (int i = 1; i <= 5; ++i)
      texts.push_back("select word from t where id = :x and " + std::to_string(i) + " = " + std::to_string(i));
    for (int round = 0; round < 3; ++round)
      for (int i = 0; i < 5; ++i) {
        const uint64_t n =
            prepared(&small_, [&] { EXPECT_EQ(rows(&small_, texts[i], i + 1), "w" + std::to_string(i + 1)); });
        EXPECT_GT(n, 0u) << "round " << round << " text " << i;  // five texts never fit two places
      }
    // The last text is still held (at a bound above 0).
    const uint64_t again = prepared(&small_, [&] { EXPECT_EQ(rows(&small_, texts[4], 5), "w5"); });
    EXPECT_EQ(again, std::string(size) == "0" ? 2u : 0u);
    ASSERT_EQ(vcilogoff(&small_), 0);
  }
}

// An array execute of all rows or none runs one statement inserting the
// rows: a cursor parsed again with the same text, or another cursor of it,
// runs the same number of rows on the statement prepared before.
TEST_F(StatementCacheTest, AnArrayInsertRunAgainPreparesNothing) {
  ASSERT_EQ(exec("create table t (id number, word varchar2(20))"), 0);
  const char* sql = "insert into t (id, word) values (:id, :word)";
  int32_t ids[3] = {1, 2, 3};
  char words[3][8] = {"one", "two", "three"};
  // One cursor parsed `parses` times, each parse bound and run for the rows.
  auto run = [&](int parses, int rows) {
    support::Cursor cur(&lda_);
    int rc = cur.code();
    for (int i = 0; i < parses && rc == 0; ++i) {
      rc = VPARSE(cur.get(), sql);
      if (rc == 0) rc = VBNDRA(cur.get(), ":id", -1, ids, 4, 3);
      if (rc == 0) rc = VBNDRA(cur.get(), ":word", -1, words, 8, 5);
      if (rc == 0) rc = VEXNALL(cur.get(), rows, 0);
    }
    return rc;
  };
  EXPECT_GT(prepared(&lda_, [&] { EXPECT_EQ(run(1, 3), 0); }), 0u);
  struct Case {
    const char* name;
    int parses;
    int rows;
    uint64_t prepares;
  };
  const Case cases[] = {
      {"another cursor, same rows", 1, 3, 0},
      {"one cursor parsed twice", 2, 3, 0},
      {"another number of rows", 1, 2, 1},
      {"that number again", 1, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(prepared(&lda_, [&] { EXPECT_EQ(run(c.parses, c.rows), 0); }), c.prepares);
  }
  EXPECT_EQ(column("select count(*) from t"), "16");
  ASSERT_EQ(vcirollback(&lda_), 0);
}

}  // namespace
}  // namespace dbtest
