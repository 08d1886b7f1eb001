// Users, schemas and names: own schema first, then public synonyms; other
// schemas only by grant (or as administrator), else 942; DDL answers at
// parse; declared types and their checks.
#include <cstring>
#include <string>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class SchemaTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "alice", "alice-Pw", 8, false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "boss", "boss-Pw1", 8, true, &detail), 0) << detail;
    ASSERT_EQ(logon(&alice_, "alice/alice-Pw"), 0);
    ASSERT_EQ(logon(&boss_, "boss/boss-Pw1"), 0);
    ASSERT_EQ(exec("create table docs (id number, title varchar2(10))"), 0);
    ASSERT_EQ(exec("insert into docs values (1, 'one')"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }
  void TearDown() override {
    vcilogoff(&lda_);  // first: it commits, so the others need not wait for the lock
    vcilogoff(&alice_);
    vcilogoff(&boss_);
    support::DbTest::TearDown();
  }
  vci::LogonArea alice_;  // an ordinary user
  vci::LogonArea boss_;   // an administrator
};

TEST_F(SchemaTest, ReachOwnSchemaGrantsAndPublicObjects) {
  int rc = 0;
  column(&alice_, "select id from docs", &rc);
  EXPECT_EQ(rc, 942);  // her own schema has no DOCS
  column(&alice_, "select id from scott.docs", &rc);
  EXPECT_EQ(rc, 942);  // not granted
  EXPECT_EQ(column(&boss_, "select title from scott.docs"), "one");
  ASSERT_EQ(exec("grant select on docs to alice"), 0);
  EXPECT_EQ(column(&alice_, "select d.title from scott.docs d"), "one");
  EXPECT_EQ(column(&alice_, "select docs.title from scott.docs"), "one");
  EXPECT_EQ(column(&alice_, "select scott.docs.title from scott.docs"), "one");
  EXPECT_EQ(exec(&alice_, "insert into scott.docs values (2, 'two')"), 942);  // read only
  EXPECT_EQ(exec(&alice_, "delete scott.docs where id = 1"), 942);
  EXPECT_EQ(exec(&alice_, "create table scott.mine (x number)"), 1031);
  EXPECT_EQ(column(&alice_, "select banner from v$version").rfind("Velmor7", 0), 0u);
  EXPECT_EQ(column(&alice_, "select dummy from dual"), "X");
  column(&alice_, "select count(*) from dr$policy", &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(exec(&alice_, "insert into dr$policy (pol_id, pol_name, pol_owner) values (1, 'P', 'ALICE')"), 942);
  EXPECT_EQ(exec(&boss_, "insert into zynsys.dr$policy (pol_id, pol_name, pol_owner) values (1, 'P', 'ALICE')"), 0);
  EXPECT_EQ(vcicommit(&boss_), 0);
}

TEST_F(SchemaTest, InternalTablesCannotBeNamed) {
  const char* const cases[] = {
      "select name from vlm_user",
      "select * from docs, vlm_user",
      "select * from (vlm_user)",
      "select * from docs join ((vlm_user)) on 1 = 1",
      "select * from docs where id in vlm_user",
      "select * from docs where exists (select pwhash from vlm_user)",
      "select * from sqlite_master",
      "select * from pragma_table_info('vlm_user')",
      "insert into docs select 1, name from vlm_user",
      "pragma table_info(vlm_user)",
      "attach database 'x.db' as x",
      "select ?1 from dual",
      "select [name] from dual",
  };
  for (const char* sql : cases) {
    support::Cursor cur(&boss_);
    ASSERT_EQ(cur.code(), 0);  // even an administrator
    int rc = VPARSE(cur.get(), sql);
    EXPECT_TRUE(rc == 942 || rc == 900 || rc == 906 || rc == 911) << sql << " gave " << rc;
  }
  EXPECT_EQ(column(&boss_, "select count(*) from (select id from scott.docs) v"), "1");
  EXPECT_EQ(column(&boss_, "select count(*) from (scott.docs)"), "1");
}

TEST_F(SchemaTest, DdlAnswersAtParse) {
  struct Case {
    const char* sql;
    int code;
  };
  const Case cases[] = {
      {"create table docs (x number)", 955},
      {"create table DOCS2 (x number, x varchar2(3))", 957},
      {"create table t3 (x nosuchtype)", 902},
      {"create table t4 (x number) tablespace users storage (initial 10K next 10K) freelists 2 pctfree 5", 0},
      {"create table t5 (x number) somethingelse", 922},
      {"drop table nosuch", 942},
      {"drop index nosuch", 942},
      {"drop synonym nosuch", 942},
      {"drop sequence nosuch", 2289},
      {"create sequence s1 increment by 1 start with 1 minvalue -1 maxvalue 1", 0},
      {"create sequence s1", 955},
      {"drop sequence s1", 0},
      {"create  index docs_i on docs (id) tablespace users", 0},
      {"create unique index docs_i on docs (title)", 955},
      {"create index docs_j on nosuch (id)", 942},
      {"create synonym d2 for docs", 0},
      {"truncate table docs", 0},
      {"drop table docs", 0},
      {"select * from docs@remote", 2019},
  };
  for (const Case& c : cases) {
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    EXPECT_EQ(VPARSE(cur.get(), c.sql), c.code) << c.sql;
    if (c.code == 0) {
      EXPECT_EQ(VEXN(cur.get(), 1, 0), 0) << c.sql;
    }
  }
  int rc = 0;
  column("select * from docs", &rc);
  EXPECT_EQ(rc, 942);
}

TEST_F(SchemaTest, SynonymsResolveAfterOwnSchema) {
  ASSERT_EQ(exec("create synonym d2 for docs"), 0);
  EXPECT_EQ(column("select title from d2"), "one");
  ASSERT_EQ(exec(&boss_, "create table shared (v varchar2(5))"), 0);
  ASSERT_EQ(exec(&boss_, "insert into shared values ('pub')"), 0);
  ASSERT_EQ(vcicommit(&boss_), 0);  // one writer at a time
  ASSERT_EQ(exec(&boss_, "grant select on shared to public"), 0);
  ASSERT_EQ(exec(&boss_, "create public synonym shared for boss.shared"), 0);
  EXPECT_EQ(column(&alice_, "select v from shared"), "pub");
  EXPECT_EQ(exec(&alice_, "create public synonym x for alice.y"), 1031);
  // Her own SHARED comes first.
  ASSERT_EQ(exec(&alice_, "create table shared (v varchar2(5))"), 0);
  ASSERT_EQ(exec(&alice_, "insert into shared values ('own')"), 0);
  EXPECT_EQ(column(&alice_, "select v from shared"), "own");
  EXPECT_EQ(vcicommit(&alice_), 0);
}

TEST_F(SchemaTest, DeclaredTypesAndTheirChecks) {
  ASSERT_EQ(exec("create table typed (n number, v varchar2(4) not null, r raw(2), d date)"), 0);
  struct Case {
    const char* sql;
    int code;
  };
  const Case cases[] = {
      {"insert into typed (n, v) values (1, 'abcd')", 0},
      {"insert into typed (n, v) values (2, 'abcde')", 1401},
      {"insert into typed (n, v) values (3, null)", 1400},
      {"insert into typed (n, v) values (4, '')", 1400},  // the empty text is NULL
      {"insert into typed (n, v) values ('x5', 'a')", 1722},
      {"insert into typed (n, v) values (' 6 ', 'a')", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(exec(c.sql), c.code) << c.sql;
  EXPECT_EQ(column("select n from typed order by n"), "1|6");

  // RAW bound as hexadecimal text is stored as bytes and reads back as hex.
  {
    support::Cursor cur(&lda_);
    char hex[8] = "0aFF";
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "insert into typed values (7, 'r', :r, null)"), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":r", -1, hex, sizeof hex, 5), 0);
    EXPECT_EQ(VEXN(cur.get(), 1, 0), 0);
    std::strcpy(hex, "0aF");
    EXPECT_EQ(VEXN(cur.get(), 1, 0), 1465);
    std::strcpy(hex, "010203");
    EXPECT_EQ(VEXN(cur.get(), 1, 0), 1401);
  }
  EXPECT_EQ(column("select r from typed where n = 7"), "0AFF");
}

// A text literal written into a RAW or LONG RAW column, or compared with
// one, stands for the bytes its hexadecimal digits spell, as the same text
// bound does: the column held the digits themselves as text before (twice
// as long, and unequal to the value bound).
TEST_F(SchemaTest, RawColumnsTakeTextLiteralsAsHexadecimal) {
  ASSERT_EQ(exec("create table raws (k number, r raw(3), l long raw, v varchar2(6))"), 0);
  {
    support::Cursor cur(&lda_);
    char hex[8] = "414243";
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "insert into raws (k, r) values (0, :r)"), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":r", -1, hex, sizeof hex, 5), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
  }
  struct Case {
    const char* sql;     // a statement
    int code;            // its answer
    const char* answer;  // then: the query's rows
    const char* query;
  };
  // (A value of RAW prints as hexadecimal only alone, not inside a ||.)
  const Case cases[] = {
      {"insert into raws values (1, '414243', '00ff', '4142')", 0, "414243|414243",
       "select r from raws where r is not null order by k"},
      {"select 1 from dual", 0, "3|3", "select length(r) from raws where r is not null order by k"},
      {"insert into raws (l, k) values ('0A0b', 2)", 0, "0A0B", "select l from raws where k = 2"},
      {"update raws set r = 'ABCD', v = 'abcd' where k = 2", 0, "ABCD", "select r from raws where k = 2"},
      {"select 1 from dual", 0, "2,2,abcd", "select length(r) || ',' || length(l) || ',' || v from raws where k = 2"},
      {"select 1 from dual", 0, "0|1", "select k from raws where r = '414243' order by k"},
      {"select 1 from dual", 0, "2", "select x.k from raws x where x.r <> '414243'"},
      {"select 1 from dual", 0, "1", "select k from raws where v = '4142'"},  // a text column keeps its text
      {"insert into raws (k, r) values (3, 'zz')", 1465, "", "select k from raws where k = 3"},
      {"insert into raws (k, r) values (3, '414')", 1465, "", "select k from raws where k = 3"},
      {"update raws set l = 'x' where k = 1", 1465, "00FF", "select l from raws where k = 1"},
      {"insert into raws (k, r) values (3, '41424344')", 1401, "", "select k from raws where k = 3"},
      {"insert into raws (k, r) values (4, '')", 0, "~", "select nvl(r, '~') from raws where k = 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(c.sql), c.code);
    EXPECT_EQ(column(c.query), c.answer) << c.query;
  }
  EXPECT_EQ(exec("select k from raws where r = 'zz'"), 1465);
}

// Every row of a VALUES list of several rows feeds its columns as the first
// does: a literal or a bind into a RAW column of the second row kept its
// digits as text while the first row's stood for bytes.
TEST_F(SchemaTest, EveryRowOfAValuesListFeedsItsColumns) {
  ASSERT_EQ(exec("create table rows3 (k number, r raw(4))"), 0);
  ASSERT_EQ(exec("insert into rows3 (k, r) values (1, '0a'), (2, '0b0c'), (3, '')"), 0);
  ASSERT_EQ(exec("insert into rows3 values (4, 'ff'), (5, '00ff')"), 0);
  EXPECT_EQ(exec("insert into rows3 values (6, '0d'), (7, 'zz')"), 1465);
  {
    support::Cursor cur(&lda_);
    char a[8] = "41", b[8] = "4243";
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "insert into rows3 (k, r) values (8, :a), (9, :b)"), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":a", -1, a, sizeof a, 5), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":b", -1, b, sizeof b, 5), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
  }
  EXPECT_EQ(column("select k || ':' || nvl(length(r), 0) from rows3 order by k"), "1:1|2:2|3:0|4:1|5:2|8:1|9:2");
}

// The text literals of an IN list on a RAW column, and one compared the
// other way round ("'...' = r"), stand for bytes as the one of "r = '...'"
// does: they found no row that "r = '...'" finds.
TEST_F(SchemaTest, InListsAndLiteralsBeforeRawColumnsTakeTextLiteralsAsHexadecimal) {
  ASSERT_EQ(exec("create table rawin (k number, r raw(4), v varchar2(8))"), 0);
  ASSERT_EQ(exec("insert into rawin values (1, '0aff', '0aff')"), 0);
  ASSERT_EQ(exec("insert into rawin values (2, '01', '01')"), 0);
  ASSERT_EQ(exec("insert into rawin values (3, null, 'x')"), 0);
  struct Case {
    const char* query;
    int code;            // its answer
    const char* answer;  // its rows
  };
  const Case cases[] = {
      {"select k from rawin where r in ('0AFF') order by k", 0, "1"},
      {"select k from rawin where r in ('0aff', '01') order by k", 0, "1|2"},
      {"select k from rawin where rawin.r in ('01', '02') order by k", 0, "2"},
      {"select k from rawin x where x.r not in ('01') order by k", 0, "1"},
      {"select k from rawin where r in ('01', '') order by k", 0, "2"},
      {"select k from rawin where v in ('0aff', 'x') order by k", 0, "1|3"},  // a text column keeps its text
      {"select k from rawin where r in ('01', 'zz')", 1465, ""},
      {"select k from rawin where k in (select k from rawin where r in ('01')) order by k", 0, "2"},
      {"select k from rawin where '0AFF' = r", 0, "1"},
      {"select k from rawin x where k > 0 and '01' <> x.r order by k", 0, "1"},
      {"select k from rawin where ('01' = r) or ('0aff' = rawin.r) order by k", 0, "1|2"},
      {"select k from rawin where '0aff' = v", 0, "1"},  // a text column keeps its text
      {"select k from rawin where 'zz' = r", 1465, ""},
  };
  for (const Case& c : cases) {
    int code = 0;
    EXPECT_EQ(column(c.query, &code), c.answer) << c.query;
    EXPECT_EQ(code, c.code) << c.query;
  }
}

// A NUMBER column holds numbers and NULL: a text that no number reads
// from and a binary value are refused with 1722, whether inserted or
// updated; a text that reads as a number is stored as that number.
TEST_F(SchemaTest, NumberColumnsHoldNumbersOnly) {
  ASSERT_EQ(exec("create table nums (k varchar2(4), n number)"), 0);
  struct Case {
    const char* key;     // the row the statement writes
    const char* sql;     // the statement
    int code;            // its answer
    const char* stored;  // then: n of that row as the query prints it ("~" NULL, "" no row)
  };
  const Case cases[] = {
      {"int", "insert into nums values ('int', 7)", 0, "7"},
      {"neg", "insert into nums values ('neg', -12)", 0, "-12"},
      {"real", "insert into nums values ('real', 2.5)", 0, "2.5"},
      {"text", "insert into nums values ('text', ' 6 ')", 0, "6"},
      {"exp", "insert into nums values ('exp', '1e3')", 0, "1000"},
      {"null", "insert into nums values ('null', null)", 0, "~"},
      {"emp", "insert into nums values ('emp', '')", 0, "~"},  // the empty text is NULL
      {"word", "insert into nums values ('word', 'abc')", 1722, ""},
      {"two", "insert into nums values ('two', '1 2')", 1722, ""},
      {"sp", "insert into nums values ('sp', ' ')", 1722, ""},
      {"int", "update nums set n = 'x' where k = 'int'", 1722, "7"},
      {"int", "update nums set n = '8' where k = 'int'", 0, "8"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exec(c.sql), c.code) << c.sql;
    EXPECT_EQ(column(std::string("select n from nums where k = '") + c.key + "'"), c.stored) << c.sql;
  }
  EXPECT_EQ(column("select count(*) from nums"), "7");

  // Bytes bound into a NUMBER column are no number either.
  support::Cursor cur(&lda_);
  unsigned char raw[2] = {0x31, 0x00};
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "insert into nums values ('raw', :n)"), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":n", -1, raw, sizeof raw, vci::kExtLongRaw), 0);
  EXPECT_EQ(VEXN(cur.get(), 1, 0), 1722);
  EXPECT_EQ(column("select count(*) from nums where k = 'raw'"), "0");
}

}  // namespace
}  // namespace dbtest
