// DDL of the dialect: answered at parse (942, 955, 2260, 2289), storage and
// other physical clauses checked against the accepted forms (922 for
// anything else), indexes in their own namespace, sequences and synonyms
// in the catalogue, primary keys added later, and the implicit commits.
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class DdlTest : public support::DbTest {
 protected:
  // Parses only: DDL runs and answers here.
  int parse(const std::string& sql) {
    support::Cursor cur(&lda_);
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
    return rc;
  }
};

struct DdlCase {
  const char* sql;  // statement, run in table order
  int code;         // return code of its parse
};

TEST_F(DdlTest, StatementsAnswerAtParse) {
  const std::vector<DdlCase> cases = {
      {"create table t1 (a number, b varchar2(10))", 0},
      {"create table t1 (a number)", 955},
      {"create table T1 (x varchar2(5))", 955},
      {"create table t2 (a number) storage (initial 10K colour red)", 922},
      {"create table t2 (a number) storage (initial 10K) compress for all", 922},
      {"create table t2 (a number) tablespace users; drop table t1", 922},
      {"create table t2 (a number) tablespace users storage (initial 10K next 1M minextents 1 maxextents unlimited "
       "pctincrease 0 freelists 1 freelist groups 1 buffer_pool keep) pctfree 10 initrans 2 nologging",
       0},
      {"create table t3 (a number) freelists 4 ", 0},
      {"create index t1_a on t1 (a) tablespace users storage (initial 1M) nosort", 0},
      {"create index t1_a on t1 (b)", 955},
      {"create index t1 on t1 (b)", 0},  // indexes have a namespace of their own
      // A table's name and an index's that the database file keeps under
      // one name (the index's with a suffix) cannot both be made.
      {"create table t1#i (x number)", 955},
      {"create table \"T6#I\" (x number)", 0},
      {"create index t6 on t1 (a)", 955},
      {"create index t1_c on t1 (a) storage (maxsize 5)", 922},
      {"create index t1_d on nosuch (a)", 942},
      {"create sequence s1 increment by 1 start with 1 minvalue -1 maxvalue 1", 0},
      {"create sequence s1", 955},
      {"create sequence s2 increment by 1 start with 1 minvalue 1 maxvalue 10 nocycle cache 20 order", 0},
      {"create sequence s3 colour 1", 922},
      {"drop sequence s1", 0},
      {"drop sequence s1", 2289},
      {"alter table t1 add primary key (a)", 0},
      {"alter table t1 add primary key (a)", 2260},
      {"create table t1#pk (x number)", 955},
      {"alter table t2 add primary key (zz)", 904},
      {"alter table nosuch add primary key (a)", 942},
      {"create table t4 (a number primary key)", 0},
      {"alter table t4 add primary key (a)", 2260},
      {"create synonym s for t1", 0},
      {"create synonym s for t2", 955},
      {"drop synonym nosuch", 942},
      {"drop index nosuch", 942},
      {"drop table nosuch", 942},
      {"truncate table nosuch", 942},
      {"truncate table t1", 0},
      {"alter session set sql_trace = true", 0},
      {"alter session set sql_trace = false", 0},
      {"alter session set nls_date_format = 'YYYY'", 2248},
      {"drop index t1", 0},
      {"drop table t1", 0},
      {"create table t1 (a number)", 0},
      {"alter table t1 add primary key (a)", 0},  // the dropped table's key went with it
  };
  for (const DdlCase& c : cases) {
    char msg[300] = "";
    int rc = parse(c.sql);
    if (rc != 0) vcimsgtext(&lda_, static_cast<int16_t>(rc), msg, sizeof msg);
    EXPECT_EQ(rc, c.code) << c.sql << "\n  " << msg;
  }
}

TEST_F(DdlTest, AddedPrimaryKeyRefusesNullAndDuplicates) {
  ASSERT_EQ(exec("create table w (word varchar2(10), group1 varchar(10))"), 0);
  ASSERT_EQ(exec("insert into w values ('a', 'x')"), 0);
  ASSERT_EQ(exec("alter table w add primary key (word)"), 0);
  EXPECT_EQ(exec("insert into w values ('a', 'y')"), 1);
  EXPECT_EQ(exec("insert into w values (NULL, 'y')"), 1400);
  EXPECT_EQ(exec("update w set word = NULL"), 1400);
  EXPECT_EQ(exec("insert into w values ('b', 'y')"), 0);
  EXPECT_EQ(column("select word from w order by 1"), "a|b");
  // A key over rows with NULL cannot be added.
  ASSERT_EQ(exec("create table v (k number)"), 0);
  ASSERT_EQ(exec("insert into v values (NULL)"), 0);
  EXPECT_EQ(exec("alter table v add primary key (k)"), 1400);
}

// A table name with a quote in it is a name, never SQL: the refusal of
// NULL the key adds carries it as text, and whatever the name spells runs
// nowhere (here it would empty the catalogue's users).
TEST_F(DdlTest, AddedPrimaryKeyTakesTheTableNameAsText) {
  const std::string table = "\"');END;DELETE FROM vlm_user;--\"";
  ASSERT_EQ(exec("create table " + table + " (k number)"), 0);
  ASSERT_EQ(exec("alter table " + table + " add primary key (k)"), 0);
  EXPECT_EQ(exec("insert into " + table + " values (NULL)"), 1400);
  EXPECT_EQ(exec("insert into " + table + " values (1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  vci::LogonArea again;
  EXPECT_EQ(logon(&again, "scott/tiger-Pw1"), 0);  // the users are all there
  if (again.session) vcilogoff(&again);
}

TEST_F(DdlTest, DdlCommitsPendingWork) {
  ASSERT_EQ(exec("create table t (x number)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(exec("create table u (y number)"), 0);  // commits the row
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "1");
  ASSERT_EQ(exec("insert into t values (2)"), 0);
  EXPECT_EQ(exec("create table u (y number)"), 955);  // a failing DDL commits too
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "2");
  ASSERT_EQ(exec("insert into t values (3)"), 0);
  ASSERT_EQ(exec("truncate table t"), 0);
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "0");
}

// A unique index over more keys than the sort holds in one piece (its
// pieces sorted and merged by threads of the backend): the keys in order
// and each once, and a duplicate refused wherever it lies.
TEST_F(DdlTest, UniqueIndexOverManyKeys) {
  ASSERT_EQ(exec("create table big (word varchar2(64), first_doc number)"), 0);
  ASSERT_EQ(exec("insert into big values ('a-word-long-enough-to-fill-the-sort-s-pieces-sooner', 1)"), 0);
  for (int rows = 1; rows < (1 << 17); rows *= 2)
    ASSERT_EQ(exec("insert into big select word, first_doc + " + std::to_string(rows) + " from big"), 0) << rows;
  ASSERT_EQ(exec("insert into big select word, 77 from big where first_doc = 131000"), 0);
  EXPECT_EQ(exec("create unique index big_i on big (word, first_doc)"), 1);
  ASSERT_EQ(exec("delete from big where first_doc = 77"), 0);
  ASSERT_EQ(exec("insert into big select word, 77 from big where first_doc = 78"), 0);
  ASSERT_EQ(exec("create unique index big_i on big (word, first_doc)"), 0);
  EXPECT_EQ(exec("insert into big select word, 5 from big where first_doc = 6"), 1);
  EXPECT_EQ(column("select count(*) || ' ' || min(first_doc) || ' ' || max(first_doc) from big"), "131072 1 131072");
}

}  // namespace
}  // namespace dbtest
