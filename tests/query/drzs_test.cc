// The statement rewrite (drzsrewrite) on the real embedded database: user
// RIVERA with table docs (text key ID) and its policy, a table with a key
// of three columns, a table without policy, a second table with the same
// text column, APP's tables (one granted to RIVERA, one not) and OWN's
// table KEY (granted).  The
// policies are resolved by the database's DR_REWRITE.RESOLVE_POLICY; the
// result-table manager is faked where the texts must name R0, R1 or R, and
// the database's own dr_rtm is used where tables must come and go.
#include "query/drzs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "support/db_fixture.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/sql_trace.h"

namespace {

using Stack = std::vector<int>;

// A result-table manager that hands out the names it is given and keeps
// count of what is allocated.
struct FakeTables {
  std::vector<std::string> names;  // names to hand out, in order (then R0, R1 ...)
  std::size_t next = 0;            // the next name
  std::vector<std::string> live;   // tables allocated and not given back
  std::vector<std::string> log;    // "alloc NAME KEYS" and "free NAME" in order

  static int alloc(KernelHandle*, void* user, std::int32_t, const char* type, char name[32], std::int32_t keys) {
    auto* f = static_cast<FakeTables*>(user);
    EXPECT_STREQ(type, "RESULT");
    const std::string n = f->next < f->names.size() ? f->names[f->next] : "R" + std::to_string(f->next);
    ++f->next;
    std::snprintf(name, 32, "%s", n.c_str());
    f->live.push_back(n);
    f->log.push_back("alloc " + n + " " + std::to_string(keys));
    return 0;
  }
  static int free(KernelHandle*, void* user, const char* name) {
    auto* f = static_cast<FakeTables*>(user);
    auto it = std::find(f->live.begin(), f->live.end(), name);
    EXPECT_NE(it, f->live.end()) << name << " freed but not allocated";
    if (it != f->live.end()) f->live.erase(it);
    f->log.push_back(std::string("free ") + name);
    return 0;
  }
  DrzsTables tables() { return DrzsTables{alloc, free, this}; }
};

class DrzsTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "rivera", "Rivera-Pw1", 10, false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "app", "App-Pw1234", 10, false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "own", "Own-Pw1234", 10, false, &detail), 0) << detail;
    ASSERT_NO_FATAL_FAILURE(
        run_as("app/App-Pw1234", {
                                     "create table docs (id number, title varchar2(80), text varchar2(2000))",
                                     "create table secret (id number, text varchar2(2000))",
                                     "begin dr_admin.create_policy('APP_DOCS', 'DOCS.TEXT', 'ID'); end;",
                                     "begin dr_admin.create_policy('APP_SECRET', 'SECRET.TEXT', 'ID'); end;",
                                     "grant select on docs to rivera",
                                 }));
    // An owner and a table spelt like non-reserved keywords.
    ASSERT_NO_FATAL_FAILURE(
        run_as("own/Own-Pw1234", {
                                     "create table key (id number, text varchar2(2000))",
                                     "begin dr_admin.create_policy('KEY_TEXT', 'KEY.TEXT', 'ID'); end;",
                                     "grant select on key to rivera",
                                 }));
    ASSERT_NO_FATAL_FAILURE(
        run_as("rivera/Rivera-Pw1", {
                                        "create table docs (id number, title varchar2(80), text varchar2(2000))",
                                        "create table docs3 (k1 number, k2 number, k3 number, text varchar2(2000))",
                                        "create table notes (id number, text varchar2(2000))",
                                        "create table other (id number, text varchar2(2000))",
                                        "begin dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID'); end;",
                                        "begin dr_admin.create_policy('DOCS3_TEXT', 'DOCS3.TEXT', 'K1,K2,K3'); end;",
                                        "begin dr_admin.create_policy('OTHER_TEXT', 'OTHER.TEXT', 'ID'); end;",
                                    }));
    ASSERT_EQ(kernel_.create(), 0);
    kh_ = kernel_.get();
    ASSERT_EQ(kernel_.connect("rivera/Rivera-Pw1@" + path_), 0);
  }
  // Runs each statement as `userpw` in one session of its own.
  void run_as(const std::string& userpw, std::initializer_list<const char*> statements) {
    vci::LogonArea lda;
    ASSERT_EQ(logon(&lda, userpw), 0) << userpw;
    for (const char* sql : statements) EXPECT_EQ(exec(&lda, sql), 0) << userpw << ": " << sql;
    vcilogoff(&lda);
  }
  void TearDown() override {
    kernel_.destroy();
    support::DbZynsysTest::TearDown();
  }

  // Rewrites `sql` over `fake` (names R0, R1 ... unless set); the answer,
  // the text in *out and the error stack in *stack.
  int rewrite(const std::string& sql, int mode, std::string* out, Stack* stack, FakeTables* fake,
              DrzsStop stop = DrzsStop::kComplete, std::size_t capacity = 8192, int run_now = 0) {
    drueclear(kh_);
    std::vector<char> buf(capacity + 1, '\x7f');
    const DrzsTables t = fake->tables();
    const int rc =
        drzsrewritewith(kh_, "RIVERA", session(), 3, sql.c_str(), buf.data(), capacity, mode, run_now, t, stop);
    EXPECT_EQ(buf[capacity], '\x7f') << "written past the capacity";
    *out = rc == 0 ? std::string(buf.data()) : std::string();
    *stack = support::error_numbers(kh_);
    return rc;
  }

  // The handle's database session id (the registry keeps a session to its own rows).
  std::int32_t session() { return static_cast<std::int32_t>(vcisessionid(kh_->connection)); }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh_ = nullptr;          // logged on as RIVERA
};

// ---- the exact texts -------------------------------------------------------

TEST_F(DrzsTest, CheckListTextsHoldByteForByte) {
  struct Case {
    const char* sql;
    int mode;
    DrzsStop stop;
    std::vector<std::string> names;  // result tables handed out
    const char* text;                // the whole rewritten text
  };
  const std::string view0 =
      "((SELECT  docs.*, R0.SCORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL (SELECT  docs.*, 0 FROM "
      "docs WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs";
  const std::string row1 = "SELECT title FROM " + view0 + " WHERE SCORE0 > 0 ";
  const std::string row2 =
      "SELECT d.SCORE0 , title FROM ((SELECT  d.*, SCORE0, SCORE1 FROM docs d, (SELECT TEXTKEY , "
      "SUM(DECODE(CONID,0,SCORE,0)) SCORE0, SUM(DECODE(CONID,1,SCORE,0)) SCORE1 FROM R GROUP BY TEXTKEY) R WHERE  "
      "d.ID = R.TEXTKEY) UNION ALL (SELECT  d.*, 0, 0 FROM docs d WHERE NOT EXISTS (SELECT NULL FROM R WHERE  d.ID = "
      "R.TEXTKEY))) d WHERE SCORE0 > 0 OR SCORE1 > 0 ORDER BY d.SCORE1 DESC ";
  const std::string rowid =
      "SELECT docs . DR$ROWID \"ROWID\" , title FROM ((SELECT  docs.ROWID DR$ROWID,  docs.*, R0.SCORE SCORE0 FROM "
      "docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL (SELECT  docs.ROWID DR$ROWID,  docs.*, 0 FROM docs WHERE NOT "
      "EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs WHERE SCORE0 > 0 ";
  const std::string handle =
      "SELECT ':RIVERA.docs:text:ID:'||TO_CHAR(docs.ID) , title FROM " + view0 + " WHERE SCORE0 > 0 ";
  const std::string three =
      "SELECT title FROM ((SELECT  d.*, R0.SCORE SCORE0 FROM docs3 d, R0 WHERE ( d.K1 = R0.TEXTKEY AND  d.K2 = "
      "R0.TEXTKEY2 AND  d.K3 = R0.TEXTKEY3)) UNION ALL (SELECT  d.*, 0 FROM docs3 d WHERE NOT EXISTS (SELECT NULL "
      "FROM R0 WHERE ( d.K1 = R0.TEXTKEY AND  d.K2 = R0.TEXTKEY2 AND  d.K3 = R0.TEXTKEY3)))) d WHERE SCORE0 > 0 ";
  const Case cases[] = {
      {"SELECT title FROM docs WHERE CONTAINS(text, 'dog') > 0",
       0,
       DrzsStop::kFirstForm,
       {},
       "SELECT title FROM docs WHERE SCORE0 > 0 "},
      {"SELECT title FROM docs WHERE CONTAINS(text, 'dog') > 0", 0, DrzsStop::kComplete, {}, row1.c_str()},
      {"SELECT SCORE(1), title FROM docs d WHERE CONTAINS(text, 'dog', 1) > 0 OR CONTAINS(text, 'cat', 2) > 0 "
       "ORDER BY SCORE(2) DESC",
       1,
       DrzsStop::kComplete,
       {"R"},
       row2.c_str()},
      {"SELECT title FROM docs WHERE CONTAINS(text, :q) > 0",
       0,
       DrzsStop::kFirstForm,
       {},
       "SELECT title FROM docs WHERE :q IS NOT NULL AND SCORE0 > 0 "},
      {"SELECT SCORE(10) FROM docs WHERE CONTAINS(text, 'dog', 10) > 0",
       0,
       DrzsStop::kFirstForm,
       {},
       "SELECT %S012:000.10FROM docs WHERE SCORE0 > 0 "},
      {"SELECT docs.ROWID, title FROM docs WHERE CONTAINS(text, 'dog') > 0", 0, DrzsStop::kComplete, {}, rowid.c_str()},
      {"SELECT HANDLE(text), title FROM docs WHERE CONTAINS(text, 'dog') > 0",
       0,
       DrzsStop::kComplete,
       {},
       handle.c_str()},
      {"SELECT title FROM docs3 d WHERE CONTAINS(text, 'dog') > 0", 0, DrzsStop::kComplete, {}, three.c_str()},
  };
  for (const Case& c : cases) {
    FakeTables fake;
    fake.names = c.names;
    std::string out;
    Stack stack;
    EXPECT_EQ(rewrite(c.sql, c.mode, &out, &stack, &fake, c.stop), 0) << c.sql << "\n"
                                                                      << support::error_stack_text(kh_);
    EXPECT_EQ(out, c.text) << c.sql;
    // The complete form keeps its tables (the statement reads them); the
    // first form keeps none.
    EXPECT_EQ(fake.live.size(), c.stop == DrzsStop::kComplete ? std::size_t{1} : 0u) << c.sql;
  }
}

TEST_F(DrzsTest, OtherTextsComeBackAsWrittenWithOneBlankAfterEachToken) {
  struct Case {
    const char* sql;
    const char* text;
  };
  const Case cases[] = {
      // Literals holding a predicate's name, comments, quoted names, "%".
      {"select id, 'a contains(b' from docs /* c% */ where \"Title\" = 'x%y'",
       "select id , 'a contains(b' from docs /* c% */ where \"Title\" = 'x%y' "},
      {"select 'it''s' -- a remark\n, id from docs", "select 'it''s' -- a remark\n, id from docs "},
      // A link name as written, its doubled quotes kept.
      {"select id from docs@\"li\"\"nk\"", "select id from docs@\"li\"\"nk\" "},
      {"SELECT x FROM docs WHERE id = &v AND title = :w", "SELECT x FROM docs WHERE id = :v AND title = :w "},
      // Operators written as one stay one.
      {"select id from docs where id>=1 and id <> 2 and title||'x' = 'y' and id < = 3",
       "select id from docs where id >= 1 and id <> 2 and title || 'x' = 'y' and id < = 3 "},
      {"select /*+ ALL_ROWS */ id from scott.docs s, docs", "select /*+ ALL_ROWS */ id from scott.docs s,docs "},
      // Predicates among them: a literal and a comment stay as they were.
      {"select id from docs where contains(text, 'contains(') > 0 and title <> 'score(1)' /* handle(x) */",
       "select id from ((SELECT  docs.*, R0.SCORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL "
       "(SELECT  docs.*, 0 FROM docs WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs "
       "where SCORE0 > 0 and title <> 'score(1)' /* handle(x) */ "},
      // A ROWID item qualified by the alias reads the view's row id.
      {"select d.rowid from docs d where contains(text, 'x') > 0",
       "select d . DR$ROWID \"ROWID\" from ((SELECT  d.ROWID DR$ROWID,  d.*, R0.SCORE SCORE0 FROM docs d, R0 WHERE  "
       "d.ID = R0.TEXTKEY) UNION ALL (SELECT  d.ROWID DR$ROWID,  d.*, 0 FROM docs d WHERE NOT EXISTS (SELECT NULL "
       "FROM R0 WHERE  d.ID = R0.TEXTKEY))) d where SCORE0 > 0 "},
      // HANDLE on another schema's table names that schema.
      {"select handle(a.text) from app.docs a where contains(a.text, 'x') > 0",
       "select ':app.docs:text:ID:'||TO_CHAR(a.ID) from ((SELECT  a.*, R0.SCORE SCORE0 FROM app.docs a, R0 WHERE  "
       "a.ID = R0.TEXTKEY) UNION ALL (SELECT  a.*, 0 FROM app.docs a WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  "
       "a.ID = R0.TEXTKEY))) a where SCORE0 > 0 "},
      // Owners, tables and aliases spelt like a non-reserved keyword (OWN,
      // KEY, MAX) are names wherever the FROM list holds them; a CONTAINS
      // over such an owner's table reads its policy.
      {"select id from own.key", "select id from own.key "},
      {"select id from docs, max m, key", "select id from docs,max m,key "},
      {"select id from cluster own.key", "select id from cluster own.key "},
      // A table after a subquery entry of a FROM list is an entry too: its
      // predicate gets its view there, never in an enclosing block whose
      // table has the same column.
      {"select id from (select id from other) t, docs d where contains(d.text, 'x') > 0",
       "select id from  ( select id from other ) t ,((SELECT  d.*, R0.SCORE SCORE0 FROM docs d, R0 WHERE  d."
       "ID = R0.TEXTKEY) UNION ALL (SELECT  d.*, 0 FROM docs d WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  "
       "d.ID = R0.TEXTKEY))) d where SCORE0 > 0 "},
      {"select id from docs where exists (select 1 from (select id from other) t, docs where contains(text, 'x') > 0)",
       "select id from docs where exists ( select 1 from  ( select id from other ) t ,((SELECT  docs.*, R0.S"
       "CORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL (SELECT  docs.*, 0 FROM docs WHERE "
       "NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs where SCORE0 > 0 ) "},
      {"select id from other o, (select id from other) t, (select id from notes) u, docs d where contains(d.text, 'x') "
       "> 0",
       "select id from other o, ( select id from other ) t , ( select id from notes ) u ,((SELECT  d.*, R0.S"
       "CORE SCORE0 FROM docs d, R0 WHERE  d.ID = R0.TEXTKEY) UNION ALL (SELECT  d.*, 0 FROM docs d WHERE NO"
       "T EXISTS (SELECT NULL FROM R0 WHERE  d.ID = R0.TEXTKEY))) d where SCORE0 > 0 "},
      {"select id from own.key k where contains(k.text, 'x') > 0",
       "select id from ((SELECT  k.*, R0.SCORE SCORE0 FROM own.key k, R0 WHERE  k.ID = R0.TEXTKEY) UNION ALL "
       "(SELECT  k.*, 0 FROM own.key k WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  k.ID = R0.TEXTKEY))) k where "
       "SCORE0 > 0 "},
  };
  for (const Case& c : cases) {
    FakeTables fake;
    std::string out;
    Stack stack;
    EXPECT_EQ(rewrite(c.sql, 0, &out, &stack, &fake), 0) << c.sql << "\n" << support::error_stack_text(kh_);
    EXPECT_EQ(out, c.text) << c.sql;
  }
}

// ---- refusals ----------------------------------------------------------------

TEST_F(DrzsTest, RefusalsPushTheirErrorsAndKeepNoResultTable) {
  struct Case {
    const char* sql;
    int mode;
    Stack stack;
    const char* text;  // a text the stack must hold, or null
  };
  const Case cases[] = {
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a') > 0 AND CONTAINS(text, 'b') > 0",
       1,
       {11303, 11307, 11307, 11300},
       nullptr},
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 1000) > 0", 1, {11304, 11307, 11307, 11300}, nullptr},
      // A label past every integer is out of range as 1000 is, named as written.
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 4294967297) > 0",
       1,
       {11304, 11307, 11307, 11300},
       "label 4294967297 is too large"},
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 1) > 0 AND SCORE(99999999999) > 0",
       1,
       {11304, 11308, 11308, 11300},
       "label 99999999999 is too large"},
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 1) > 0 AND SCORE(1000) > 0",
       1,
       {11304, 11308, 11308, 11300},
       nullptr},
      {"SELECT CONTAINS(text, 'a') FROM docs", 0, {11313, 11307, 11300}, nullptr},
      {"SELECT v.id FROM (SELECT id FROM docs) v SCORE(1)", 0, {11314, 11308, 11300}, nullptr},
      {"SELECT id FROM docs WHERE HANDLE(text) = 'x'", 0, {11315, 11309, 11300}, nullptr},
      {"VALUES SCORE(1)", 0, {11305, 11308, 11308, 11300}, nullptr},
      {"SELECT id FROM docs START WITH id = 1", 0, {11320, 11318, 11300}, nullptr},
      {"SELECT id FROM docs WHERE CONTAINS(text, 5) > 0", 0, {11302, 11307, 11300}, nullptr},
      {"SELECT SCORE(3) FROM docs WHERE CONTAINS(text, 'a', 1) > 0 OR CONTAINS(text, 'b', 2) > 0",
       1,
       {11305, 11310, 11300},
       nullptr},
      {"SELECT HANDLE(text) FROM docs3 WHERE CONTAINS(text, 'a') > 0", 0, {11495, 11310, 11300}, "K1,K2,K3"},
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 1) > 0 AND CONTAINS(text, 'b', 2) > 0",
       0,
       {11496, 11307, 11307, 11300},
       nullptr},
      {"SELECT ROWID FROM docs WHERE ROWID = 'x'", 0, {50850, 11319, 11300}, "invalid user.table.column"},
      // Resolution.
      {"SELECT id FROM docs, other WHERE CONTAINS(text, 'a') > 0", 0, {11327, 11307, 11307, 11300}, "text"},
      {"SELECT id FROM docs WHERE CONTAINS(body, 'a') > 0", 0, {50850, 11307, 11300}, "invalid identifier"},
      {"SELECT id FROM notes WHERE CONTAINS(notes.text, 'a') > 0", 0, {11306, 11307, 11307, 11300}, "notes.text"},
      {"SELECT id FROM docs WHERE CONTAINS(text, 'a', 1, 'nope') > 0", 0, {10502, 11307, 11307, 11300}, "nope"},
      {"SELECT id FROM docs@far WHERE CONTAINS(text, 'a') > 0", 0, {50850, 11307, 11300}, "remote database"},
      {"SELECT id FROM app.secret WHERE CONTAINS(text, 'a') > 0", 0, {50850, 11307, 11300}, "does not exist"},
      // A column qualified by the table's name while it has an alias.
      {"SELECT id FROM docs d WHERE CONTAINS(docs.text, 'a') > 0", 0, {50850, 11307, 11300}, "invalid identifier"},
  };
  for (const Case& c : cases) {
    FakeTables fake;
    std::string out;
    Stack stack;
    EXPECT_EQ(rewrite(c.sql, c.mode, &out, &stack, &fake), 1) << c.sql;
    EXPECT_EQ(stack, c.stack) << c.sql << "\n" << support::error_stack_text(kh_);
    if (c.text != nullptr) {
      EXPECT_NE(support::error_stack_text(kh_).find(c.text), std::string::npos) << c.sql;
    }
    EXPECT_TRUE(fake.live.empty()) << c.sql;
  }
}

TEST_F(DrzsTest, ModesAndRunNowAreRefusedBeforeAnythingIsAllocated) {
  const std::string sql = "SELECT id FROM docs WHERE CONTAINS(text, 'a') > 0";
  struct Case {
    int mode;
    int run_now;
    Stack stack;
  };
  // Run now over a fake table the database lacks: the query's own error,
  // then 11311 and 11300.
  const Case cases[] = {{2, 0, {11329, 11300}}, {0, 1, {11311, 11300}}};
  for (const Case& c : cases) {
    FakeTables fake;
    std::string out;
    Stack stack;
    EXPECT_EQ(rewrite(sql, c.mode, &out, &stack, &fake, DrzsStop::kComplete, 8192, c.run_now), 1);
    ASSERT_GE(stack.size(), c.stack.size());
    EXPECT_EQ(Stack(stack.end() - static_cast<std::ptrdiff_t>(c.stack.size()), stack.end()), c.stack)
        << c.mode << " " << c.run_now;
    EXPECT_TRUE(fake.live.empty());
  }
}

TEST_F(DrzsTest, FiftySelectsFailAndFortyNinePass) {
  for (int n : {49, 50}) {
    std::string sql = "SELECT id FROM docs";
    for (int i = 1; i < n; ++i) sql += " UNION SELECT id FROM docs";
    FakeTables fake;
    std::string out;
    Stack stack;
    EXPECT_EQ(rewrite(sql, 0, &out, &stack, &fake), n == 50 ? 1 : 0) << n;
    if (n == 50) {
      EXPECT_EQ(stack, (Stack{11300, 11318, 11300}));
    }
  }
}

TEST_F(DrzsTest, CapacityOneByteShortFailsWith11301Then11300) {
  const std::string sql = "SELECT title FROM docs WHERE CONTAINS(text, 'dog') > 0";
  FakeTables fake;
  std::string out;
  Stack stack;
  ASSERT_EQ(rewrite(sql, 0, &out, &stack, &fake), 0);
  const std::size_t need = out.size() + 1;  // with the terminator
  struct Case {
    std::size_t capacity;
    Stack stack;
  };
  const Case cases[] = {
      {need, {}},
      {need - 1, {11301, 11300}},   // the completion overflows
      {20, {11301, 11318, 11300}},  // the scan overflows in the FROM clause
  };
  for (const Case& c : cases) {
    FakeTables f;
    EXPECT_EQ(rewrite(sql, 0, &out, &stack, &f, DrzsStop::kComplete, c.capacity), c.stack.empty() ? 0 : 1)
        << c.capacity;
    EXPECT_EQ(stack, c.stack) << c.capacity;
    EXPECT_EQ(f.live.size(), c.stack.empty() ? 1u : 0u) << c.capacity;
  }
}

TEST_F(DrzsTest, SharedTableGrowsToTheLongestKeyByASecondPass) {
  struct Case {
    const char* sql;
    std::vector<std::string> log;
  };
  const Case cases[] = {
      {"SELECT id FROM docs, docs3 d WHERE CONTAINS(docs.text, 'a', 1) > 0 AND CONTAINS(d.text, 'b', 2) > 0",
       {"alloc R 1", "free R", "alloc R3 3"}},
      {"SELECT id FROM docs, docs3 d WHERE CONTAINS(d.text, 'b', 2) > 0 AND CONTAINS(docs.text, 'a', 1) > 0",
       {"alloc R 3"}},
  };
  for (const Case& c : cases) {
    FakeTables fake;
    fake.names = {"R", "R3"};
    std::string out;
    Stack stack;
    ASSERT_EQ(rewrite(c.sql, 1, &out, &stack, &fake), 0) << c.sql << "\n" << support::error_stack_text(kh_);
    EXPECT_EQ(fake.log, c.log) << c.sql;
    EXPECT_EQ(fake.live.size(), 1u);
    EXPECT_NE(out.find("FROM docs, (SELECT TEXTKEY , SUM"), std::string::npos) << out;
    EXPECT_NE(out.find("FROM docs3 d, (SELECT TEXTKEY,TEXTKEY2,TEXTKEY3 , SUM"), std::string::npos) << out;
  }
}

// ---- the database's result-table manager --------------------------------------

TEST_F(DrzsTest, DatabaseResultTablesStayAfterSuccessAndGoAfterFailure) {
  auto allocated = [&] {
    return column(&zyn_, "select count(*) from DR$RESULT_TABLE where rtb_owner = 'RIVERA' and rtb_state = 'A'");
  };
  struct Case {
    const char* sql;
    int rc;
    const char* held;  // tables allocated afterwards
  };
  const Case cases[] = {
      {"SELECT SCORE(3) FROM docs WHERE CONTAINS(text, 'a', 1) > 0", 1, "0"},
      {"SELECT SCORE(1) FROM docs WHERE CONTAINS(text, 'a', 1) > 0", 0, "1"},
  };
  for (const Case& c : cases) {
    std::vector<char> buf(8192);
    drueclear(kh_);
    EXPECT_EQ(drzsrewrite(kh_, "RIVERA", session(), 3, c.sql, buf.data(), buf.size(), 0, 0), c.rc) << c.sql;
    EXPECT_EQ(allocated(), c.held) << c.sql;
    if (c.rc == 0) {
      EXPECT_NE(std::string(buf.data()).find(".SCORE0 FROM ((SELECT"), std::string::npos) << buf.data();
    }
  }
}

// ---- the registry and the release -------------------------------------------------

TEST_F(DrzsTest, RegistryRowsInBatchesOfSixteenAndTheReleaseTexts) {
  ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0);
  const std::string trace = support::sql_trace_path(dir_, kh_->connection);
  const std::string sid = std::to_string(session());
  auto rows = [&](const std::string& table) {
    return column(&zyn_, "select count(*) from " + table + " where " + (table == "DR$BIND" ? "bin" : "con") +
                             "_session = " + sid);
  };
  // Seventeen predicates, labelled 1 to 17, in sharing mode 1.
  std::string many = "SELECT id FROM docs WHERE CONTAINS(text, 'a', 1) > 0";
  for (int i = 2; i <= 17; ++i) many += " OR CONTAINS(text, 'a', " + std::to_string(i) + ") > 0";
  struct Case {
    const char* name;
    std::string sql;
    int mode;
    std::vector<unsigned> bind_inserts;      // rows of each DR$BIND insert
    std::vector<unsigned> contains_inserts;  // rows of each DR$CONTAINS insert
    const char* binds;                       // DR$BIND rows afterwards
    const char* contains;                    // DR$CONTAINS rows afterwards
  };
  const Case cases[] = {
      {"two binds, no CONTAINS", "SELECT id FROM docs WHERE id = :a OR id = &b", 0, {2}, {}, "2", "0"},
      {"seventeen predicates", many, 1, {}, {16, 1}, "0", "17"},
  };
  int query = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    drueclear(kh_);
    std::vector<char> buf(16384);
    const std::size_t binds_before = support::exec_rows(trace, "INSERT INTO DR$BIND").size();
    const std::size_t contains_before = support::exec_rows(trace, "INSERT INTO DR$CONTAINS").size();
    ASSERT_EQ(drzsrewrite(kh_, "RIVERA", session(), ++query, c.sql.c_str(), buf.data(), buf.size(), c.mode, 0), 0)
        << support::error_stack_text(kh_);
    std::vector<unsigned> b = support::exec_rows(trace, "INSERT INTO DR$BIND");
    std::vector<unsigned> k = support::exec_rows(trace, "INSERT INTO DR$CONTAINS");
    EXPECT_EQ(std::vector<unsigned>(b.begin() + static_cast<std::ptrdiff_t>(binds_before), b.end()), c.bind_inserts);
    EXPECT_EQ(std::vector<unsigned>(k.begin() + static_cast<std::ptrdiff_t>(contains_before), k.end()),
              c.contains_inserts);
    // Committed: another session sees them.
    EXPECT_EQ(rows("DR$BIND"), c.binds);
    EXPECT_EQ(rows("DR$CONTAINS"), c.contains);
    // The release gives back the shared table once and deletes the rows.
    ASSERT_EQ(drzsrelease(kh_, "RIVERA", session(), query), 0) << support::error_stack_text(kh_);
    EXPECT_EQ(rows("DR$BIND"), "0");
    EXPECT_EQ(rows("DR$CONTAINS"), "0");
    EXPECT_EQ(column(&zyn_, "select count(*) from DR$RESULT_TABLE where rtb_owner = 'RIVERA' and rtb_state = 'A'"),
              "0");
  }
  // The release's statements, as the check list writes them for (RIVERA, 17, 3).
  ASSERT_EQ(drzsrelease(kh_, "RIVERA", 17, 3), 0) << support::error_stack_text(kh_);
  const std::vector<std::string> parsed = support::parsed_texts(trace);
  for (const char* text : {"DELETE FROM DR$CONTAINS WHERE con_session = 17 AND con_queryid = 3 ",
                           "DELETE FROM DR$BIND WHERE bin_session = 17 AND bin_queryid = 3 "}) {
    EXPECT_NE(std::find(parsed.begin(), parsed.end(), std::string(text)), parsed.end()) << text;
  }
}

TEST_F(DrzsTest, RegistryValuesLongerThanTheirColumnsAreRefused) {
  // The scanner keeps names, bind names and query texts within their
  // columns; the caller's user name is not read by it.
  const std::string user(31, 'U');
  for (const std::string& sql : {std::string("SELECT id FROM docs WHERE id = :a")}) {
    SCOPED_TRACE(sql);
    drueclear(kh_);
    std::vector<char> buf(16384);
    EXPECT_EQ(drzsrewrite(kh_, user.c_str(), session(), 9, sql.c_str(), buf.data(), buf.size(), 0, 0), 1);
    const Stack stack = support::error_numbers(kh_);
    EXPECT_EQ(stack, (Stack{kDrzsErrTooLong, kDrzsErrRegister, kDrzsErrFailed})) << support::error_stack_text(kh_);
    EXPECT_EQ(column(&zyn_, "select count(*) from DR$BIND"), "0");
    EXPECT_EQ(column(&zyn_, "select count(*) from DR$CONTAINS"), "0");
    EXPECT_EQ(column(&zyn_, "select count(*) from DR$RESULT_TABLE where rtb_owner = 'RIVERA' and rtb_state = 'A'"),
              "0");
  }
}

// ---- structured views --------------------------------------------------------------

TEST_F(DrzsTest, StructuredViewSelectsAndRefusals) {
  struct Case {
    const char* keys;
    std::string cond;
    const char* query;  // the SELECT, or null when refused
    Stack stack;        // the errors of a refusal
  };
  const Case cases[] = {
      {"ID",
       "status = 'open' AND owner = USER",
       "SELECT ID FROM APP.DOCS WHERE status = 'open' AND owner = 'RIVERA'",
       {}},
      {"K1,K2",
       "k1 > 2",
       "SELECT replace(replace(K1,'\\','\\\\'),',','\\,') || ',' || replace(replace(K2,'\\','\\\\'),',',"
       "'\\,')  FROM APP.DOCS WHERE k1 > 2 ",
       {}},
      {"ID", "name = 'it''s'", "SELECT ID FROM APP.DOCS WHERE name = 'it''s' ", {}},
      // An operator's characters stay joined as written; apart they stay apart.
      {"ID", "a >= 1 and b<=2", "SELECT ID FROM APP.DOCS WHERE a >= 1 and b <= 2 ", {}},
      {"ID", "a <> 1 or a != 2 or a ^= 3", "SELECT ID FROM APP.DOCS WHERE a <> 1 or a != 2 or a ^= 3 ", {}},
      {"ID", "a || 'x' = 'kx'", "SELECT ID FROM APP.DOCS WHERE a || 'x' = 'kx' ", {}},
      {"ID", "a > = 1", "SELECT ID FROM APP.DOCS WHERE a > = 1 ", {}},
      {"ID", "a >'1'", "SELECT ID FROM APP.DOCS WHERE a > '1' ", {}},
      {"ID", "CONTAINS(text, 'x') > 0", nullptr, {kDrzsErrFailed}},
      {"ID", "score(1) > 0", nullptr, {kDrzsErrFailed}},
      {"ID", "display = 1", nullptr, {kDrzsErrFailed}},
      {"ID", "ROWNUM < 3", nullptr, {kDrzsErrFailed}},
      {"ID", "userenv('SESSIONID') = 1", nullptr, {kDrzsErrFailed}},
      {"ID",
       "id IN (1" +
           [] {
             std::string more;
             for (int i = 0; i < 400; ++i) more += ", 1";
             return more;
           }() +
           ")",
       nullptr,
       {kDrzsErrOverflow, kDrzsErrFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cond.substr(0, 60));
    drueclear(kh_);
    std::string query;
    const int rc = drzsviewquery(kh_, "RIVERA", "APP", "DOCS", c.keys, c.cond.c_str(), &query);
    EXPECT_EQ(rc, c.query != nullptr ? 0 : 1);
    if (c.query != nullptr) {
      EXPECT_EQ(query, c.query);
    }
    EXPECT_EQ(support::error_numbers(kh_), c.stack);
  }
}

}  // namespace
