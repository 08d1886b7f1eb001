// Texts that differ only in their integer literals share one translation
// (the kernel writes a session's and a statement's numbers into the texts
// that release a rewritten statement): the second text is not translated
// again, and what it gets is exactly what it would get on its own.
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/call/session.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"

namespace dbtest {
namespace {

class ShapesTest : public DialectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    static const char* const kRows[] = {
        "insert into DOCS (id, title) values (1, 'one')",
        "insert into DOCS (id, title) values (2, 'two')",
        "insert into DR_00042_RDTOPT values ('a', 'b', 'F', 1)",
        "insert into DR_00042_RDTOPT values ('c', 'd', 'F', 1)",
        "insert into DR_00042_RDTOPT values ('e', 'f', 'F', 1)",
    };
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }

  // The translation of `sql` (with the session's cache, or alone), every
  // field that the cursor reads written out; "ERR n" when it fails.
  std::string translated(const std::string& sql, bool alone = false) {
    vci::Session* s = zyn_.session;
    const std::size_t limit = s->cache_limit;
    if (alone) s->cache_limit = 0;
    std::vector<vdb::Token> toks;
    vdb::Translation tr;
    int rc = vdb::lex(sql, &toks);
    if (rc == 0) rc = vdb::translate_dml(s, toks, &tr);
    s->cache_limit = limit;
    if (rc != 0) return "ERR " + std::to_string(rc);
    std::string out = tr.sql + " |binds";
    for (const vdb::BindSlot& b : tr.binds) out += " " + b.name + ":" + std::to_string(b.column_type);
    out += " |row " + std::to_string(tr.row_begin) + "-" + std::to_string(tr.row_end);
    for (const vdb::ParamUse& p : tr.row_params)
      out += " " + std::to_string(p.offset) + "/" + std::to_string(p.length) + "/" + std::to_string(p.slot);
    return out + (tr.for_update ? " |for update" : "");
  }
};

struct ShapeCase {
  const char* what;    // the trap the row shows
  std::string first;   // translated first
  std::string second;  // the same shape with other literals
  bool shared;         // the second takes the first's translation
  const char* rows;    // the second's rows (see DialectTest::run), "" for a change
};

TEST_F(ShapesTest, TextsOfOneShapeShareATranslation) {
  const std::vector<ShapeCase> cases = {
      {"the release's delete", "DELETE FROM DR$CONTAINS WHERE con_session = 17 AND con_queryid = 3 ",
       "DELETE FROM DR$CONTAINS WHERE con_session = 123456 AND con_queryid = 0 ", true, ""},
      {"literals in the select list and the condition", "select id, 10 from docs where id = 1 order by 1",
       "select id, 2000 from docs where id = 2 order by 1", true, "2,2000"},
      {"a position in ORDER BY", "select id, title from docs order by 1", "select id, title from docs order by 2", true,
       "1,one|2,two"},
      {"sums of literals", "select 1+2 from dual", "select 10+200 from dual", true, "210"},
      {"the row of an insert moves with the literals' lengths", "insert into R0 values (:k, 5, 0)",
       "insert into R0 values (:k, 123456789, 77)", true, ""},
      {"ROWNUM's bound is no literal of the text", "select lowval from DR_00042_RDTOPT where ROWNUM < 2",
       "select lowval from DR_00042_RDTOPT where ROWNUM < 3", false, "a|c"},
      {"ROWNUM = 1 and ROWNUM = 2", "select lowval from DR_00042_RDTOPT where ROWNUM = 1",
       "select lowval from DR_00042_RDTOPT where ROWNUM = 2", false, ""},
      {"digits in a string stay the string's", "select '7' from dual where 1 = 1", "select '7' from dual where 2 = 2",
       true, "7"},
      {"a string holding the number that stands for a literal", "select '700000000000000000' from dual where 1 = 1",
       "select '700000000000000000' from dual where 3 = 3", false, "700000000000000000"},
      {"decimals and long numbers are part of the shape", "select 1.5, 12345678901234567890 from dual",
       "select 2.5, 12345678901234567890 from dual", false, ""},
  };
  for (const ShapeCase& c : cases) {
    vci::Session* s = zyn_.session;
    const std::size_t entries = s->translations.size();
    const std::string first = translated(c.first);
    ASSERT_EQ(first, translated(c.first, true)) << c.what;
    // The first keeps the shape, the second finds it.
    EXPECT_EQ(s->translations.size(), entries + (c.shared ? 1 : 0)) << c.what << ": " << first;
    const std::string second = translated(c.second);
    EXPECT_EQ(second, translated(c.second, true)) << c.what;
    EXPECT_EQ(s->translations.size(), entries + (c.shared ? 1 : 0)) << c.what << ": " << second;
    if (*c.rows != '\0') {
      EXPECT_EQ(rows(c.second), c.rows) << c.what;
    }
  }
}

// The backend statements that `run` prepared on the fixture's ZYNSYS session.
template <class F>
uint64_t prepared(vci::LogonArea* lda, F run) {
  const uint64_t before = vciprepares(lda);
  run();
  return vciprepares(lda) - before;
}

struct SharedCase {
  const char* what;    // the trap the row shows
  std::string first;   // run first
  std::string second;  // the same shape with other literals, run next
  bool shared;         // the second runs on the first's prepared statement
  const char* rows;    // what the second gives: its rows, or "n rows" for a change
};

// Where every literal of a shape is a value, its texts run on one
// prepared statement with the literals bound; where a parameter would
// change the statement (a select list's column names, ORDER BY's
// position, ROWNUM's bound, an IN list, the row of an insert) each text
// is prepared on its own.  Either way a text gives what it gives alone.
TEST_F(ShapesTest, TextsWhoseLiteralsAreValuesShareAPreparedStatement) {
  const std::vector<Bind> k1 = {{":k", "#1"}};
  const std::vector<SharedCase> cases = {
      {"a query's condition", "select id, title from docs where id = 1", "select id, title from docs where id = 2",
       true, "2,two"},
      {"two comparisons", "select id from docs where id >= 1 and id <= 1",
       "select id from docs where id >= 1 and id <= 2", true, "1|2"},
      {"a subquery's condition", "select title from docs where id in (select id from docs where id = 1)",
       "select title from docs where id in (select id from docs where id = 2)", true, "two"},
      {"a literal after a bind", "select title from docs where id >= :k and id < 2",
       "select title from docs where id >= :k and id < 3", true, "one|two"},
      {"a change's SET and WHERE", "update DR_00042_RDTOPT set server = 2 where server = 1",
       "update DR_00042_RDTOPT set server = 3 where server = 2", true, "3 rows"},
      {"a delete", "delete from DR_00042_RDTOPT where server = 9", "delete from DR_00042_RDTOPT where server = 3", true,
       "3 rows"},
      {"a literal in the select list", "select id, 10 from docs where id = 1", "select id, 20 from docs where id = 1",
       false, "1,20"},
      {"a position in ORDER BY", "select id, title from docs where id > 0 order by 1",
       "select id, title from docs where id > 0 order by 2", false, "1,one|2,two"},
      {"ROWNUM's bound", "select id from docs where ROWNUM <= 1", "select id from docs where ROWNUM <= 2", false,
       "1|2"},
      {"an IN list", "select title from docs where id in (1, 5)", "select title from docs where id in (2, 5)", false,
       "two"},
      {"a literal in a sum", "select title from docs where id = 0 + 1", "select title from docs where id = 0 + 2",
       false, "two"},
      {"the row of an insert", "insert into R0 values (:k, 5, 0)", "insert into R0 values (:k, 6, 0)", false, "1 rows"},
  };
  for (const SharedCase& c : cases) {
    const std::vector<Bind> binds = c.first.find(":k") != std::string::npos ? k1 : std::vector<Bind>{};
    std::string got;
    uint32_t processed = 0;
    ASSERT_EQ(run(c.first, binds), 0) << c.what;
    int rc = 0;
    const uint64_t n = prepared(&zyn_, [&] { rc = run(c.second, binds, &got, &processed); });
    ASSERT_EQ(rc, 0) << c.what;
    if (c.first.rfind("select", 0) != 0) got = std::to_string(processed) + " rows";
    EXPECT_EQ(got, c.rows) << c.what;
    if (c.shared) {
      EXPECT_EQ(n, 0u) << c.what;
    } else {
      EXPECT_GT(n, 0u) << c.what;
    }
  }
  EXPECT_EQ(rows("select count(*) from DR_00042_RDTOPT"), "0");
}

// The release of a rewritten statement: its block's cursor and its
// DELETEs, session and statement numbers written in, run on the
// statements prepared for the release before and reach the rows of their
// own numbers only.
TEST_F(ShapesTest, TheReleaseOfAStatementPreparesNothingTheSecondTime) {
  const std::string session = std::to_string(zyn_.session->audsid);
  auto where = [&](const char* prefix, int query) {
    return std::string("WHERE ") + prefix + "_session = " + session + " AND " + prefix +
           "_queryid = " + std::to_string(query);
  };
  auto release_block = [&](int query) {
    return "DECLARE    CURSOR get_rtname IS SELECT DISTINCT con_restab FROM DR$CONTAINS " + where("con", query) +
           "; BEGIN    FOR C IN get_rtname LOOP       dr_rtm.deallocate(C.con_restab);    END LOOP; "
           "EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";
  };
  // Statements 3 and 4 name a result table that is no table of the
  // session's: their release finds the row and is refused.
  for (int query : {3, 4}) {
    const std::string sql =
        "insert into DR$CONTAINS (con_username, con_session, con_queryid, con_restab) values "
        "('ZYNSYS', " +
        session + ", " + std::to_string(query) + ", 'NOSUCH')";
    ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
  }
  ASSERT_EQ(vcicommit(&zyn_), 0);
  Io io;
  std::string message;
  EXPECT_NE(block(&zyn_, release_block(3), io, &message), 0);
  EXPECT_NE(message.find("NOSUCH"), std::string::npos) << message;
  int rc = 0;
  message.clear();
  EXPECT_EQ(prepared(&zyn_, [&] { rc = block(&zyn_, release_block(4), io, &message); }), 0u);
  EXPECT_NE(rc, 0);
  EXPECT_NE(message.find("NOSUCH"), std::string::npos) << message;
  EXPECT_EQ(block(&zyn_, release_block(5), io), 0);

  uint32_t processed = 0;
  ASSERT_EQ(run("DELETE FROM DR$CONTAINS " + where("con", 3), {}, nullptr, &processed), 0);
  EXPECT_EQ(processed, 1u);
  EXPECT_EQ(prepared(&zyn_, [&] { rc = run("DELETE FROM DR$CONTAINS " + where("con", 5), {}, nullptr, &processed); }),
            0u);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(processed, 0u);
  EXPECT_EQ(rows("select con_queryid from DR$CONTAINS"), "4");
}

// A native routine's statement of a shape runs on the shape's prepared
// statement too, with its own literals: a structured view's keys are
// those of its own SELECT.
TEST_F(ShapesTest, ARoutinesStatementBindsItsOwnLiterals) {
  auto view = [&](int id, std::string* name) {
    Io io = {{"sid", "0"}, {"vname", "~"}, {"query", "select id from docs where id = " + std::to_string(id)}};
    const int rc = block(&zyn_, "begin dr_rtm.allocate(:sid, 'STRUCT_VIEW', :vname, 1, :query); end;", io);
    *name = io["vname"];
    return rc;
  };
  auto free = [&](const std::string& name) {
    Io io = {{"vname", name}};
    return block(&zyn_, "begin dr_rtm.deallocate(:vname); end;", io);
  };
  std::string name;
  for (int id : {1, 2}) {
    ASSERT_EQ(view(id, &name), 0) << id;
    EXPECT_EQ(rows("select textkey from " + name), std::to_string(id));
    ASSERT_EQ(free(name), 0);
  }
  int rc = 0;
  // The table handed back is taken again; the third SELECT is the shape's.
  EXPECT_EQ(prepared(&zyn_, [&] { rc = view(7, &name); }), 0u);
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(rows("select textkey from " + name), "");
  ASSERT_EQ(free(name), 0);
  ASSERT_EQ(view(2, &name), 0);
  EXPECT_EQ(rows("select textkey from " + name), "2");
}

// A kept shape is the catalogue's as it was: a table made again with other
// columns is read as it is now.
TEST_F(ShapesTest, ACatalogueChangeEndsTheShape) {
  ASSERT_EQ(rows("select * from docs where id = 1"), "1,one,~,~");
  ASSERT_EQ(exec(&zyn_, "drop table DOCS"), 0);
  ASSERT_EQ(exec(&zyn_, "create table DOCS (id number, body varchar2(10))"), 0);
  ASSERT_EQ(exec(&zyn_, "insert into DOCS values (2, 'b')"), 0);
  EXPECT_EQ(rows("select * from docs where id = 2"), "2,b");
  EXPECT_EQ(rows("select title from docs where id = 2"), "ERR 904");
}

}  // namespace
}  // namespace dbtest
