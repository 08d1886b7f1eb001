// Access rights between users: each privilege grants its own change only
// (and ALL every one), and a change reaches its target only as the
// statement's first word.  Three users besides SCOTT: ALICE owns tables,
// BOB is another ordinary user, BOSS an administrator.
#include <string>

#include "support/db_fixture.h"

namespace dbtest {
namespace {

class RightsTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "alice", "alice-Pw1", 9, false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "bob", "bob-Pw12", 8, false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "boss", "boss-Pw1", 8, true, &detail), 0) << detail;
    ASSERT_EQ(logon(&alice_, "alice/alice-Pw1"), 0);
    ASSERT_EQ(logon(&bob_, "bob/bob-Pw12"), 0);
    ASSERT_EQ(logon(&boss_, "boss/boss-Pw1"), 0);
  }
  void TearDown() override {
    for (vci::LogonArea* lda : {&alice_, &bob_, &boss_})
      if (lda->session) vcilogoff(lda);
    support::DbZynsysTest::TearDown();
  }

  // Runs one statement on `lda` and ends its transaction (commit when it
  // succeeded, else rollback), so that the next session may write; answers
  // the statement's code.
  static int run(vci::LogonArea* lda, const std::string& sql) {
    const int rc = exec(lda, sql);
    if (rc == 0) EXPECT_EQ(vcicommit(lda), 0) << sql;
    else vcirollback(lda);
    return rc;
  }

  // The first column of a query's rows on `lda`, '|'-joined, with the
  // error code in the text when it fails.
  static std::string rows(vci::LogonArea* lda, const std::string& sql) {
    int rc = 0;
    std::string out = column(lda, sql, &rc);
    vcicommit(lda);
    return rc == 0 ? out : "error " + std::to_string(rc);
  }

  vci::LogonArea alice_;  // owner of the tables
  vci::LogonArea bob_;    // another ordinary user
  vci::LogonArea boss_;   // an administrator
};

// Each privilege grants its own change; reading needs SELECT; ALL grants
// every change and an index; several privileges in one grant each hold.
// Every case has a table of its own with rows 1:a and 2:b and a unique
// key on ID; the rows afterwards show that a refused statement changed
// nothing and an allowed one did its change.
TEST_F(RightsTest, EachPrivilegeGrantsItsOwnChangeOnly) {
  struct Case {
    const char* grant;  // privileges ALICE grants BOB on her table ("" none)
    const char* sql;    // BOB's statement: %T is ALICE's table, %N its bare name
    int code;           // its answer
    const char* after;  // "ID:TEXT" of the table's rows afterwards
  };
  const Case cases[] = {
      {"select", "select count(*) from %T", 0, "1:a|2:b"},
      {"select", "insert into %T values (3, 'c')", 942, "1:a|2:b"},
      {"select", "update %T set text = 'x'", 942, "1:a|2:b"},
      {"select", "delete from %T", 942, "1:a|2:b"},
      {"insert", "insert into %T values (3, 'c')", 0, "1:a|2:b|3:c"},
      {"insert", "select count(*) from %T", 942, "1:a|2:b"},
      {"insert", "delete from %T", 942, "1:a|2:b"},
      {"insert", "delete %T where id = 1", 942, "1:a|2:b"},
      {"insert", "update %T set text = 'x'", 942, "1:a|2:b"},
      {"insert", "truncate table %T", 942, "1:a|2:b"},
      {"insert", "insert into %T select id + 10, text from %T", 942, "1:a|2:b"},
      {"insert", "create unique index %N_X on %T (text)", 942, "1:a|2:b"},
      // The backend's conflict clauses would delete or update on INSERT.
      {"insert", "insert or replace into %T values (1, 'x')", 925, "1:a|2:b"},
      {"insert", "insert into %T values (1, 'x') on conflict (id) do update set text = 'x'", 900, "1:a|2:b"},
      {"update", "update %T set text = 'x' where id = 2", 0, "1:a|2:x"},
      {"update", "update or replace %T set id = 1", 900, "1:a|2:b"},
      {"update", "delete from %T", 942, "1:a|2:b"},
      {"update", "insert into %T values (3, 'c')", 942, "1:a|2:b"},
      {"delete", "delete from %T where id = 1", 0, "2:b"},
      {"delete", "truncate table %T", 0, ""},
      {"delete", "update %T set text = 'x'", 942, "1:a|2:b"},
      {"select, insert", "insert into %T select id + 10, text from %T", 0, "1:a|2:b|11:a|12:b"},
      {"insert, update", "update %T set text = 'y' where id = 1", 0, "1:y|2:b"},
      {"insert, update", "delete from %T", 942, "1:a|2:b"},
      {"all", "delete from %T where id = 2", 0, "1:a"},
      {"all privileges", "create unique index %N_X on %T (text)", 0, "1:a|2:b"},
      // A change that is not the statement's first word is no statement of
      // the dialect: the backend would write its target unresolved.
      {"", "with x as (select 1 from dual) update \"ALICE.%N\" set text = 'x'", 900, "1:a|2:b"},
      {"", "with x as (select 1 from dual) delete from %T", 900, "1:a|2:b"},
      {"select", "with x as (select 1 from dual) insert into %T values (3, 'c')", 900, "1:a|2:b"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string t = "T" + std::to_string(++n);
    std::string sql = c.sql;
    for (size_t at; (at = sql.find("%T")) != std::string::npos;) sql.replace(at, 2, "ALICE." + t);
    for (size_t at; (at = sql.find("%N")) != std::string::npos;) sql.replace(at, 2, t);
    SCOPED_TRACE(sql + " after grant " + c.grant);
    ASSERT_EQ(run(&alice_, "create table " + t + " (id number, text varchar2(10))"), 0);
    ASSERT_EQ(run(&alice_, "create unique index " + t + "_ID on " + t + " (id)"), 0);
    ASSERT_EQ(run(&alice_, "insert into " + t + " values (1, 'a')"), 0);
    ASSERT_EQ(run(&alice_, "insert into " + t + " values (2, 'b')"), 0);
    if (c.grant[0] != '\0') {
      ASSERT_EQ(run(&alice_, std::string("grant ") + c.grant + " on " + t + " to bob"), 0);
    }
    EXPECT_EQ(run(&bob_, sql), c.code);
    EXPECT_EQ(rows(&alice_, "select id || ':' || text from " + t + " order by id"), c.after);
  }
  // Nobody reaches the catalogue through a change that is not first, an
  // administrator neither: BOB stays an ordinary user.
  EXPECT_EQ(run(&boss_, "with x as (select 1 from dual) update vlm_user set is_admin = 1 where name = 'BOB'"), 900);
  EXPECT_EQ(run(&bob_, "with x as (select 1 from dual) update vlm_user set is_admin = 1 where name = 'BOB'"), 900);
  EXPECT_EQ(rows(&bob_, "select count(*) from dba_objects"), "error 942");
}

}  // namespace
}  // namespace dbtest
