// Access rights between users: each privilege grants its own change only
// (and ALL every one), a change reaches its target only as the statement's
// first word, and the dictionary's shared tables show an ordinary user its
// own rows only, for reading and for changing, while the rows written
// into the index log are checked against the policy's owner.  Three users
// besides SCOTT: ALICE owns tables and a policy, BOB is another ordinary
// user, BOSS an administrator.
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
    if (rc == 0)
      EXPECT_EQ(vcicommit(lda), 0) << sql;
    else
      vcirollback(lda);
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

  vci::LogonArea alice_;  // owner of the tables and of policy 1
  vci::LogonArea bob_;    // another ordinary user, owner of policy 2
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
      // Nor are a merge, a lock or the backend's REPLACE.
      {"all", "merge into %T t using dual on (1 = 1) when matched then update set text = 'x'", 900, "1:a|2:b"},
      {"all", "lock table %T in exclusive mode", 900, "1:a|2:b"},
      {"all", "replace into %T values (1, 'x')", 900, "1:a|2:b"},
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

// REVOKE takes back what GRANT gave, seen at once by the statements of
// BOB's session, open all along: each privilege named, ALL every one; a
// privilege that was not granted (one of a grant of ALL among them, or
// any for a user who holds none) answers 1927 and the statement takes
// back nothing.
// The steps run in order on one table of ALICE's (rows 1 and 2), after
// she granted BOB SELECT and DELETE.
TEST_F(RightsTest, RevokeTakesBackWhatGrantGave) {
  ASSERT_EQ(run(&alice_, "create table T (id number)"), 0);
  ASSERT_EQ(run(&alice_, "insert into T values (1)"), 0);
  ASSERT_EQ(run(&alice_, "insert into T values (2)"), 0);
  ASSERT_EQ(run(&alice_, "grant select, delete on T to bob"), 0);
  const struct Step {
    vci::LogonArea* who;
    const char* sql;
    int code;
  } steps[] = {
      {&bob_, "select count(*) from alice.T", 0},
      {&bob_, "delete from alice.T where id = 2", 0},
      {&alice_, "revoke select on T from bob", 0},
      {&bob_, "select count(*) from alice.T", 942},
      {&bob_, "delete from alice.T", 0},  // DELETE stays his
      {&alice_, "revoke select on T from bob", 1927},
      {&alice_, "revoke delete, insert on T from bob", 1927},  // no INSERT: DELETE stays too
      {&bob_, "delete from alice.T", 0},
      {&alice_, "revoke delete on T from bob", 0},
      {&bob_, "delete from alice.T", 942},
      {&alice_, "grant all on T to bob", 0},
      {&alice_, "revoke select on T from bob", 1927},  // ALL is taken back as a whole
      {&alice_, "revoke all on T from bob, scott", 1927},
      {&bob_, "insert into alice.T values (3)", 0},
      {&alice_, "revoke all privileges on T from bob", 0},
      {&bob_, "insert into alice.T values (4)", 942},
      {&bob_, "select count(*) from alice.T", 942},
      {&alice_, "grant select on T to public", 0},
      {&bob_, "select count(*) from alice.T", 0},
      {&alice_, "revoke select on T from public", 0},
      {&bob_, "select count(*) from alice.T", 942},
      {&alice_, "revoke select on T to bob", 923},
      {&alice_, "revoke select on NOSUCH from bob", 942},
      {&bob_, "revoke select on alice.T from bob", 942},  // only the owner revokes
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(st.sql);
    EXPECT_EQ(run(st.who, st.sql), st.code);
  }
  EXPECT_EQ(rows(&alice_, "select id from T order by id"), "3");
}

// The dictionary's rows of two users' policies and sessions, written by
// ZYNSYS: policy 1 with its rows is ALICE's, policy 2 BOB's; the change
// run's keys in progress are their sessions'.
class SharedRowsTest : public RightsTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RightsTest::SetUp());
    const std::string a = std::to_string(vcisessionid(&alice_)), b = std::to_string(vcisessionid(&bob_));
    for (const std::string& sql : {
             std::string("insert into dr$policy (pol_id, pol_name, pol_owner) values (1, 'PA', 'ALICE')"),
             std::string("insert into dr$policy (pol_id, pol_name, pol_owner) values (2, 'PB', 'BOB')"),
             std::string("insert into dr$pending values (1, 'a1', 'I', null)"),
             std::string("insert into dr$pending values (2, 'b1', 'I', null)"),
             "insert into DRQ_INPROG values (" + a + ", 'a1')",
             "insert into DRQ_INPROG values (" + b + ", 'b1')",
             std::string(
                 "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
                 "txil_server_id, txil_first_doc, txil_last_doc) values (1, 'C', 'P', 1, 1, 'a-first', 'a-last')"),
             std::string(
                 "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
                 "txil_server_id, txil_first_doc, txil_last_doc) values (2, 'C', 'P', 1, 1, 'b-first', 'b-last')"),
             std::string("insert into DR$SQE (pol_id, query_name, session_id, query_text) values (1, 'QA', 'SYSTEM', "
                         "'alice query')"),
             std::string("insert into DR$SQE (pol_id, query_name, session_id, query_text) values (2, 'QB', 'SYSTEM', "
                         "'bob query')"),
             "insert into DR$CONTAINS (con_username, con_session, con_text) values ('ALICE', " + a + ", 'a text')",
             "insert into DR$CONTAINS (con_username, con_session, con_text) values ('BOB', " + b + ", 'b text')",
             "insert into DR$BIND (bin_username, bin_session, bin_bind) values ('ALICE', " + a + ", 'A')",
             "insert into DR$BIND (bin_username, bin_session, bin_bind) values ('BOB', " + b + ", 'B')",
             std::string("insert into DR$SERVER (ser_name, ser_audsid, ser_user) values ('SA', 1, 'ALICE')"),
             std::string("insert into DR$SERVER (ser_name, ser_audsid, ser_user) values ('SB', 2, 'BOB')"),
         })
      ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }
};

// Every shared table shows ALICE and BOB their own rows only, whatever the
// form of the query; an administrator sees all.
TEST_F(SharedRowsTest, EachUserReadsItsOwnRowsAndAnAdministratorAll) {
  struct Case {
    const char* sql;    // the query
    const char* alice;  // first column of its rows for ALICE
    const char* bob;    // for BOB
    const char* boss;   // for the administrator
  };
  const Case cases[] = {
      {"select pol_name from dr$policy order by 1", "PA", "PB", "PA|PB"},
      {"select pnd_key from dr$pending order by 1", "a1", "b1", "a1|b1"},
      {"select pkey from DRQ_INPROG order by 1", "a1", "b1", "a1|b1"},
      {"select txil_first_doc || '-' || txil_last_doc from DR$TEXT_INDEX_LOG order by 1", "a-first-a-last",
       "b-first-b-last", "a-first-a-last|b-first-b-last"},
      {"select query_text from DR$SQE order by 1", "alice query", "bob query", "alice query|bob query"},
      {"select con_text from DR$CONTAINS order by 1", "a text", "b text", "a text|b text"},
      {"select bin_bind from DR$BIND order by 1", "A", "B", "A|B"},
      {"select ser_name from DR$SERVER order by 1", "SA", "SB", "SA|SB"},
      // The owner written, a join, subqueries, a compound, parentheses.
      {"select count(*) from zynsys.dr$pending", "1", "1", "2"},
      {"select p.pol_name || q.pnd_key from dr$policy p, dr$pending q where q.pnd_pol_id = p.pol_id order by 1", "PAa1",
       "PBb1", "PAa1|PBb1"},
      {"select count(*) from dual where exists (select 1 from DR$SQE where pol_id = 1)", "1", "0", "1"},
      {"select (select count(*) from DR$SERVER) from dual", "1", "1", "2"},
      {"select pnd_key from dr$pending union select pkey from DRQ_INPROG order by 1", "a1", "b1", "a1|b1"},
      {"select count(*) from (dr$pending)", "1", "1", "2"},
      {"select count(*) from dr$pending group by pnd_oper having count(*) > 0", "1", "1", "2"},
      {"select count(*) from dr$pending -- every row", "1", "1", "2"},
      {"select count(*) from dr$pending where pnd_oper = 'I' -- every row", "1", "1", "2"},
      // The dictionary cache's outer join, and an outer join whose other
      // side keeps its rows when the shared table has none of the user's.
      {"select pol_name || '/' || nvl(txi_suffix, '1') from dr$text_index, dr$policy where txi_pol_id(+) = pol_id "
       "order by 1",
       "PA/1", "PB/1", "PA/1|PB/1"},
      {"select p.pol_name || ':' || count(q.pnd_key) from dr$policy p left join dr$pending q on q.pnd_pol_id = 1 "
       "group by p.pol_name order by 1",
       "PA:1", "PB:0", "PA:1|PB:1"},
      // Row ids stay the table's own (the stored queries' check uses them).
      {"select count(*) from DR$SQE q where q.rowid is not null", "1", "1", "2"},
      {"select count(*) from DR$SQE a, DR$SQE b where a.rowid < b.rowid", "0", "0", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(rows(&alice_, c.sql), c.alice);
    EXPECT_EQ(rows(&bob_, c.sql), c.bob);
    EXPECT_EQ(rows(&boss_, c.sql), c.boss);
  }
}

// A change of a shared table by an ordinary user reaches its own rows only,
// even with a privilege on the whole table.  Of DR$SQE's columns an
// ordinary user changes the mark alone (what a stored query is stays an
// administrator's, whatever the grants).
TEST_F(SharedRowsTest, AChangeReachesTheUsersOwnRowsOnly) {
  ASSERT_EQ(run(&zyn_, "grant update, delete on DR$SQE to bob"), 0);
  struct Case {
    const char* sql;    // BOB's statement
    int code;           // its answer
    const char* after;  // "policy:text:mark" of DR$SQE's rows afterwards, as the administrator sees them
  };
  const Case cases[] = {
      {"update DR$SQE set query_text = 'changed'", 1031, "1:alice query:0|2:bob query:0"},
      {"update DR$SQE set hwmark = 7", 0, "1:alice query:0|2:bob query:7"},
      {"update DR$SQE s set hwmark = 8 where s.pol_id = 1 or 1 = 1", 0, "1:alice query:0|2:bob query:8"},
      {"delete from DR$SQE where hwmark = 0 or pol_id = 1", 0, "1:alice query:0|2:bob query:8"},
      {"delete DR$SQE", 0, "1:alice query:0"},
      {"truncate table zynsys.DR$SQE", 0, "1:alice query:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(run(&bob_, c.sql), c.code);
    EXPECT_EQ(rows(&boss_, "select pol_id || ':' || query_text || ':' || hwmark from DR$SQE order by 1"), c.after);
  }
}

// The index log takes rows from the users' own statements (the kernel
// writes it as the session user): each writes the rows of its own
// policies only, an administrator those of every policy.  A row of
// another user's policy is refused whether it is new, changed or moved
// there, and rows not one's own are out of a change's reach, so that no
// answer tells of them.
TEST_F(SharedRowsTest, TheIndexLogTakesTheRowsOfTheWritersOwnPolicies) {
  const std::string insert =
      "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, txil_server_id) "
      "values ";
  struct Case {
    vci::LogonArea* who;  // the writer
    std::string sql;      // its statement
    int code;             // the answer
  };
  const Case cases[] = {
      {&alice_, insert + "(1, 'C', 'P', 2, 1)", 0},
      {&bob_, insert + "(1, 'C', 'P', 3, 1)", 1031},
      {&bob_, insert + "(99, 'C', 'P', 3, 1)", 1031},
      {&bob_, "update DR$TEXT_INDEX_LOG set txil_run_seq = 9 where txil_pol_id = 1", 0},
      {&bob_, "update DR$TEXT_INDEX_LOG set txil_pol_id = 1 where txil_pol_id = 2", 1031},
      {&bob_, "update DR$TEXT_INDEX_LOG set txil_mid_flush_flag = 'Y' where txil_first_doc like 'a%'", 0},
      {&bob_, "delete from DR$TEXT_INDEX_LOG", 942},
      {&alice_, "update DR$TEXT_INDEX_LOG set txil_run_seq = 5 where txil_run_seq = 1", 0},
      {&alice_, "update DR$TEXT_INDEX_LOG set txil_pol_id = 2 where txil_run_seq = 2", 1031},
      {&boss_, insert + "(2, 'C', 'P', 7, 1)", 0},
      {&boss_, "update DR$TEXT_INDEX_LOG set txil_server_id = 2 where txil_pol_id = 1 and txil_run_seq = 2", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.who, c.sql), c.code) << c.sql;
  EXPECT_EQ(rows(&boss_,
                 "select txil_pol_id || ':' || txil_run_seq || ':' || txil_server_id || ':' || "
                 "nvl(txil_mid_flush_flag, '-') from DR$TEXT_INDEX_LOG order by 1"),
            "1:2:2:-|1:5:1:-|2:1:1:-|2:7:1:-");
}

}  // namespace
}  // namespace dbtest
