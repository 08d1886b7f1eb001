// Queries in a FROM list that select "x.*": the backend builds each row of
// such a query whole, long columns included, when it cannot merge it into
// the query around it, so the translator lists only the columns of x's
// table that the statement names.  Every case checks the rows (which must
// not change) and whether the inner "x.*" was cut down, and to what.
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"

namespace dbtest {
namespace {

class DerivedTest : public DialectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    static const char* const kRows[] = {
        "insert into DOCS (id, title, text) values (1, 'one', 'water and fire')",
        "insert into DOCS (id, title, text) values (2, 'two', 'earth')",
        "insert into DOCRES (id, document) values (1, 'first')",
        "insert into R0 values (1, 5, 0)",
    };
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }
};

// The rewrite's join view of a table with a text predicate, over a result
// table of its own (R0) and over a shared one (grouped).
const std::string kOwnTable =
    "(SELECT  docs.*, R0.SCORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL (SELECT  docs.*, 0 FROM "
    "docs WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))";
const std::string kShared =
    "(SELECT  docs.*, SCORE0 FROM docs, (SELECT TEXTKEY , SUM(DECODE(CONID,0,SCORE,0)) SCORE0 FROM R0 GROUP BY "
    "TEXTKEY) R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL (SELECT  docs.*, 0 FROM docs WHERE NOT EXISTS (SELECT NULL "
    "FROM R0 WHERE  docs.ID = R0.TEXTKEY))";

struct DerivedCase {
  const char* what;  // the shape the row shows
  std::string sql;   // statement
  const char* list;  // what each inner "docs.*" becomes; "" when it stays
  const char* rows;  // rows (see DialectTest::run)
};

TEST_F(DerivedTest, StarOfAQueryInAFromListListsTheNamedColumns) {
  const std::vector<DerivedCase> cases = {
      {"own result table: the columns named outside and inside",
       "select title , docs.SCORE0 from (" + kOwnTable + ") docs where SCORE0 > 0 ", "docs.\"ID\", docs.\"TITLE\"",
       "one,5"},
      {"shared result table, ordered by the score",
       "select id , docs.SCORE0 from (" + kShared + ") docs where SCORE0 > 0 order by docs.SCORE0 desc ", "docs.\"ID\"",
       "1,5"},
      {"rows without hits are kept", "select id, title, SCORE0 from (" + kShared + ") docs order by id",
       "docs.\"ID\", docs.\"TITLE\"", "1,one,5|2,two,0"},
      {"the long column named by a condition is kept",
       "select id from (" + kOwnTable + ") docs where SCORE0 > 0 and text like 'water%'", "docs.\"ID\", docs.\"TEXT\"",
       "1"},
      {"names compare without case", "select Title from (select d.* from docs d) x where x.iD = 2",
       "d.\"ID\", d.\"TITLE\"", "two"},
      {"the key named by the join alone", "select count(*) from (" + kOwnTable + ") docs", "docs.\"ID\"", "2"},
      {"no column named: the first one, for the count", "select count(*) from (select docs.*, 0 s from docs) d",
       "docs.\"ID\"", "2"},
      {"a plain query in a FROM list, beside a table",
       "select r0.score, t.title from R0, (select docs.*, 1 k from docs) t where t.id = r0.textkey",
       "docs.\"ID\", docs.\"TITLE\"", "5,one"},
      {"every column named: as written", "select id, title, created, text from (select docs.* from docs) d order by 1",
       "", "1,one,~,water and fire|2,two,~,earth"},
      {"SELECT * reads every column", "select * from (" + kOwnTable + ") docs where SCORE0 > 0", "",
       "1,one,~,water and fire,5"},
      {"x.* of the outer query reads every column", "select docs.* from (" + kOwnTable + ") docs where SCORE0 > 0", "",
       "1,one,~,water and fire,5"},
      {"a product: the '*' is left alone", "select id * 2 from (select docs.* from docs) d order by 1", "", "2|4"},
      {"DISTINCT rows depend on every column",
       "select count(*) from (select distinct docs.* from docs, R0 where docs.id >= r0.textkey) d", "", "2"},
      {"UNION (not ALL) compares every column",
       "select count(*) from (select docs.* from docs union select docs.* from docs) d", "", "2"},
      {"a position in ORDER BY", "select title from (select docs.*, 0 s from docs order by 2, 1) d where rownum < 2",
       "", "one"},
      {"members of different tables",
       "select id from (select docs.id, docs.title from docs union all select docres.* from docres)", "", "1|2|1"},
      {"NATURAL joins by every common name", "select count(*) from (select docs.* from docs) d natural join docres", "",
       "1"},
      {"x.* of a query in a FROM list reads the columns of the one inside",
       "select count(*) from (select y.* from (select x.* from docs x) y union all select z.* from docs z) w", "", "4"},
      {"x.* of a query that is no FROM item",
       "select count(*) from (select docs.id from docs where exists (select docres.* from docres)) d", "", "2"},
  };
  for (const DerivedCase& c : cases) {
    EXPECT_EQ(rows(c.sql), c.rows) << c.what;
    const std::string backend = translated(c.sql);
    if (*c.list == '\0') {
      EXPECT_EQ(backend.find(".\""), std::string::npos) << c.what << ": " << backend;
      continue;
    }
    // Each member lists the columns, and no more of them.
    const std::string list = c.list;
    const std::string more = ", " + list.substr(0, list.find('.')) + ".\"";
    EXPECT_EQ(backend.find(".*"), std::string::npos) << c.what << ": " << backend;
    const size_t at = backend.find(list);
    ASSERT_NE(at, std::string::npos) << c.what << ": " << backend;
    EXPECT_NE(backend.compare(at + list.size(), more.size(), more), 0) << c.what << ": " << backend;
  }
}

// ROWID names the row id of a table.  A query in a FROM list and a view
// have none: a ROWID that reaches one is refused with 904 instead of giving
// NULL for every row (the backend's answer), unless the query has a column
// named ROWID.  Rows of DOCS 1 and 2 have row ids 1 and 2.
TEST_F(DerivedTest, RowIdsAreThoseOfTablesAndAQueryWithoutThemIsRefused) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"select rowid from docs order by 1", "1|2"},
      {"select d.rowid, zynsys.docs.rowid from docs d, docs where d.id = docs.id order by 1", "1,1|2,2"},
      {"select rowid from docs union select rowid from docs", "1|2"},
      {"select d.rowid from docs d, (select id from docs) x where d.id = x.id and x.id = 2", "2"},
      {"select x.id from (select id from docs) x, docs d where x.id = d.id order by d.rowid desc", "2|1"},
      {"select id from docs d where exists (select 1 from R0 where R0.textkey = d.rowid)", "1"},
      {"select (select max(rowid) from docs) from dual", "2"},
      // A column named ROWID: the row id selected, or an alias.
      {"select rowid from (select rowid, id from docs) order by 1", "1|2"},
      {"select x.rowid from (select d.rowid, id from docs d) x where x.id = 2", "2"},
      {"select x.rowid from (select id rowid from docs) x order by 1", "1|2"},
      // No row ids to give.
      {"select rowid from (select id from docs)", "ERR 904"},
      {"select x.rowid, x.id from (select id from docs) x", "ERR 904"},
      {"select x.id from (select id from docs) x order by x.rowid", "ERR 904"},
      {"select rowid from docs union select rowid from (select id from docs)", "ERR 904"},
      {"select (select x.rowid from dual) from (select id from docs) x", "ERR 904"},
      {"select x.rowid from (select rowid r from docs) x", "ERR 904"},
      {"select rowid from all_objects", "ERR 904"},
      {"select docs.rowid, id from (" + kOwnTable + ") docs union select docs.rowid, id from (" + kOwnTable + ") docs",
       "ERR 904"},
  };
  for (const auto& [sql, expected] : cases) EXPECT_EQ(rows(sql), expected) << sql;
}

}  // namespace
}  // namespace dbtest
