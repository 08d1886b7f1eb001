// A query that seeks a NUMBER column's index for an IN list of binds and
// is ordered by that column reads the list through the backend's ordered
// number list instead of a sorted copy made at each execution; one whose
// condition is such a list or a lower bound on the column gets the bound
// it implies, which the backend seeks by.  Each case runs as written and
// with the condition in parentheses (never rewritten); both must give the
// same rows in the same order, and the backend text shows whether the
// statement was rewritten.
#include <sqlite3.h>

#include <cctype>
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/backend/backend_sqlite_functions.h"
#include "platform/db/backend/backend_sqlite_numbers.h"

namespace dbtest {
namespace {

class InListSeekTest : public DialectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    static const char* const kRows[] = {
        "create unique index DR_00042_KID on DR_00042_KTB (docid, textkey)",
        "create table NOINDEX (id number, name varchar2(20))",
        "create table BYNAME (id number, name varchar2(20))",
        "create index BYNAME_N on BYNAME (name)",
        "insert into DR_00042_KTB (textkey, docid) values ('a', 1)",
        "insert into DR_00042_KTB (textkey, docid) values ('b', 2)",
        "insert into DR_00042_KTB (textkey, docid) values ('c2', 3)",
        "insert into DR_00042_KTB (textkey, docid) values ('c1', 3)",
        "insert into DR_00042_KTB (textkey, docid) values ('d', 4)",
        "insert into DR_00042_KTB (textkey, docid) values (null, 5)",
        "insert into DR_00042_KTB (textkey, docid) values ('half', 2.5)",
        "insert into DR_00042_KTB (textkey, docid) values ('big', 4000000000)",
        "insert into DR_00042_KTB (textkey, docid) values ('none', null)",
        "insert into DR_00042_LST (sid, idcount, ltype, contiguous, data) values (1, 1, 'R', 1, '4')",
        "insert into NOINDEX (id, name) values (1, 'x')",
        "insert into NOINDEX (id, name) values (3, 'y')",
        "insert into BYNAME (id, name) values (1, '3')",
        "insert into BYNAME (id, name) values (3, '1')",
    };
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }

  // A table of binds and the rows they give.
  struct RowsCase {
    const char* what;
    std::vector<Bind> binds;
    const char* want;
  };

  void expect_cases(const std::string& sql, const std::vector<RowsCase>& cases) {
    for (const RowsCase& c : cases) expect_rows(c.what, sql, c.binds, c.want);
  }

  // The rows of `sql` (its condition braced), bare and in parentheses.
  void expect_rows(const std::string& what, const std::string& sql, const std::vector<Bind>& binds,
                   const std::string& want) {
    EXPECT_EQ(rows(braced(sql, false), binds), want) << what;
    EXPECT_EQ(rows(braced(sql, true), binds), want) << what << " in parentheses";
  }

  // Runs `sql` (its condition braced) bare and in parentheses with those
  // of `binds` it names, against `want`, and checks that the backend's
  // text holds `marker` exactly when `rewritten`.
  void expect_shape(const char* what, const std::string& sql, const std::vector<Bind>& binds, const char* want,
                    const char* marker, bool rewritten) {
    std::vector<Bind> used;
    for (const Bind& b : binds)
      if (sql.find(b.first) != std::string::npos) used.push_back(b);
    expect_rows(what, sql, used, want);
    const std::string backend = translated(braced(sql, false));
    EXPECT_EQ(backend.find(marker) != std::string::npos, rewritten) << what << ": " << backend;
  }
};

// Four binds :b0 .. :b3, "#n" an integer, "" NULL, else a text.
std::vector<Bind> four(const char* b0, const char* b1, const char* b2, const char* b3) {
  return {{":b0", b0}, {":b1", b1}, {":b2", b2}, {":b3", b3}};
}

TEST_F(InListSeekTest, BoundValuesGiveTheRowsOfTheInListInItsOrder) {
  // The key map's reverse lookup shape: rows of ids not in a removed
  // range ('R' over id 4), with a key.
  const std::string lookup =
      "select k.textkey,docid from DR_00042_KTB k where {docid in( :b0,:b1,:b2,:b3)} and not exists(  select * "
      "from DR_00042_LST r  where ltype='R' and docid between data and (data+idcount-1)) and k.textkey is not null "
      "order by docid";
  const std::vector<RowsCase> cases = {
      {"ascending ids", four("#1", "#2", "#3", "#5"), "a,1|b,2|c1,3|c2,3"},
      {"scattered ids", four("#3", "#1", "#5", "#2"), "a,1|b,2|c1,3|c2,3"},
      {"duplicated ids", four("#3", "#3", "#1", "#3"), "a,1|c1,3|c2,3"},
      {"NULL among the ids", four("", "#2", "", "#3"), "b,2|c1,3|c2,3"},
      {"every id NULL", four("", "", "", ""), ""},
      {"an id in a removed range, an id not in the map", four("#4", "#99", "#1", "#2"), "a,1|b,2"},
      {"texts that read as numbers", four("3", " 2 ", "3.0", "1e0"), "a,1|b,2|c1,3|c2,3"},
      {"a fraction", four("2.5", "#2", "", ""), "b,2|half,2.5"},
      {"texts that are no numbers", four("x", "3x", "", "#1"), "a,1"},
      {"an id past the signed 32-bit range", four("4000000000", "#1", "", ""), "a,1|big,4000000000"},
  };
  expect_cases(lookup, cases);
  EXPECT_NE(translated(braced(lookup, false)).find("VLM$IN"), std::string::npos) << translated(braced(lookup, false));
  EXPECT_EQ(translated(braced(lookup, true)).find("VLM$IN"), std::string::npos);

  // A list longer than the backend reads in place: 70 ids from 70 down,
  // each twice but the last ones.
  std::string list;
  std::vector<Bind> many;
  for (int k = 0; k < 70; ++k) {
    const std::string name = ":m" + std::to_string(k);
    list += (k > 0 ? ", " : "") + name;
    many.emplace_back(name, "#" + std::to_string(70 - k / 2));
  }
  const std::string longer = "select textkey, docid from DR_00042_KTB k where {docid in (" + list + ")} order by docid";
  EXPECT_EQ(rows(braced(longer, false), many), "");
  many.back().second = "#3";
  many.front().second = "4000000000";
  expect_rows("70 ids", longer, many, "c1,3|c2,3|big,4000000000");
  EXPECT_NE(translated(braced(longer, false)).find("VLM$IN"), std::string::npos);
}

TEST_F(InListSeekTest, OnlyTheSeekOfAnIndexedNumberColumnInItsOrderIsRewritten) {
  struct Case {
    const char* what;
    const char* sql;  // braces around the IN condition
    bool list;        // the backend text reads the number list
    const char* want;
  };
  const std::vector<Case> cases = {
      {"qualified column, ASC",
       "select textkey from DR_00042_KTB k where {k.docid in (:b0, :b1, :b2, :b3)} order by k.docid asc", true,
       "a|b|c1|c2|~"},
      {"another condition first",
       "select textkey from DR_00042_KTB k where textkey > 'b' and {docid in (:b0, :b1, :b2, :b3)} order by docid",
       true, "c1|c2"},
      {"no ORDER BY: left alone", "select textkey from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)}", false,
       "a|b|c1|c2|~"},
      {"ORDER BY DESC: left alone",
       "select textkey from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} order by docid desc", false,
       "~|c2|c1|b|a"},
      {"ordered by another column: left alone",
       "select textkey from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} order by textkey", false,
       "~|a|b|c1|c2"},
      {"a select-list item named as the column: left alone",
       "select textkey docid from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} order by docid", false,
       "~|a|b|c1|c2"},
      {"OR at the top: left alone",
       "select textkey from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} or docid = 4 order by docid", false,
       "a|b|c1|c2|d|~"},
      {"a literal in the list: left alone",
       "select textkey from DR_00042_KTB k where {docid in (:b0, :b1, 4)} order by docid", false, "a|d|~"},
      {"one bind: left alone", "select textkey from DR_00042_KTB k where {docid in (:b0)} order by docid", false, "~"},
      {"every column: left alone", "select * from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} order by docid",
       false, "a,1|b,2|c1,3|c2,3|~,5"},
      {"a text column: left alone", "select id from BYNAME where {name in (:b0, :b1, :b2, :b3)} order by name", false,
       "3|1"},
      {"a column without an index: left alone",
       "select name from NOINDEX where {id in (:b0, :b1, :b2, :b3)} order by id", false, "x|y"},
      {"a count: left alone",
       "select count(*) from DR_00042_KTB k where {docid in (:b0, :b1, :b2, :b3)} order by docid", false, "5"},
  };
  const std::vector<Bind> binds = four("#5", "#1", "#3", "#2");
  for (const Case& c : cases) expect_shape(c.what, c.sql, binds, c.want, "VLM$IN", c.list);
}

// The reverse lookup's open-ended form: the ids of a list or every id from
// a lower bound on.  The bound "docid >= the least of the values" is added
// (VLM$N in the backend's text); the rows are those of the condition as
// written, whatever the values, NULL and texts included.
TEST_F(InListSeekTest, AListOrALowerBoundGivesTheRowsOfTheConditionAsWritten) {
  const std::string lookup =
      "select /*+ ALL_ROWS */ k.textkey,docid from DR_00042_KTB k  where {(docid in ( :b0,:b1,:b2) or "
      "docid>=:b3)} and not exists(  select * from DR_00042_LST r  where ltype='R' and docid between data and "
      "(data+idcount-1)) and k.textkey is not null order by docid";
  // The list's three values, then the bound.
  const std::vector<RowsCase> cases = {
      {"ascending ids, the bound above them", four("#1", "#2", "#3", "#4"), "a,1|b,2|c1,3|c2,3|big,4000000000"},
      {"the bound below the list", four("#3", "#5", "#4", "#2"), "b,2|half,2.5|c1,3|c2,3|big,4000000000"},
      {"NULL among the list", four("", "#1", "", "#3"), "a,1|c1,3|c2,3|big,4000000000"},
      {"a NULL bound", four("#2", "#1", "#3", ""), "a,1|b,2|c1,3|c2,3"},
      {"every value NULL", four("", "", "", ""), ""},
      {"a text that reads as a number, least as a number, not as a text", four("3", "#10", "", "#20"),
       "c1,3|c2,3|big,4000000000"},
      {"texts that read as numbers", four(" 1 ", "2.5", "3.0", "4e9"), "a,1|half,2.5|c1,3|c2,3|big,4000000000"},
      {"texts that are no numbers", four("x", "3x", "#2", "y"), "b,2"},
      {"a text that is no number as the only value but one", four("x", "", "", "#3"), "c1,3|c2,3|big,4000000000"},
      {"an id past the signed 32-bit range", four("4000000000", "#1", "", ""), "a,1|big,4000000000"},
      {"a fraction as the bound", four("#1", "", "", "2.5"), "a,1|half,2.5|c1,3|c2,3|big,4000000000"},
      {"every id below the map", four("#-3", "#-2", "#-1", "#0"), "a,1|b,2|half,2.5|c1,3|c2,3|big,4000000000"},
  };
  expect_cases(lookup, cases);
  EXPECT_NE(translated(braced(lookup, false)).find("VLM$N"), std::string::npos) << translated(braced(lookup, false));
  EXPECT_EQ(translated(braced(lookup, true)).find("VLM$N"), std::string::npos) << translated(braced(lookup, true));
}

// The bound is added only where the condition implies it and the backend
// can seek by it: the list and a lower bound (">=", or "<=" with the
// column on the right) of one NUMBER column that leads an index, as a
// condition AND-ed at the top of the query's WHERE.  Under NOT, beside
// another OR or with a third part the rows of an unknown condition would
// differ; an upper bound, "greater than" or NOT IN imply no such bound.
TEST_F(InListSeekTest, OnlyAListOrALowerBoundOnASeekableNumberColumnIsBounded) {
  struct Case {
    const char* what;
    const char* sql;  // braces around the condition
    bool bound;       // the backend text holds the bound
    const char* want;
  };
  const std::vector<Case> cases = {
      {"the parts the other way round",
       "select textkey from DR_00042_KTB k where {(docid >= :b3 or docid in (:b0, :b1))} order by docid", true,
       "a|c1|c2|d|~|big"},
      {"the bound's column on the right",
       "select textkey from DR_00042_KTB k where {(:b3 <= docid or docid in (:b0, :b1))} order by docid", true,
       "a|c1|c2|d|~|big"},
      {"qualified columns",
       "select textkey from DR_00042_KTB k where {(k.docid in (:b0, :b1) or k.docid >= :b3)} order by docid", true,
       "a|c1|c2|d|~|big"},
      {"one column qualified, the other not",
       "select textkey from DR_00042_KTB k where {(k.docid in (:b0, :b1) or docid >= :b3)} order by docid", true,
       "a|c1|c2|d|~|big"},
      {"literals and NULL",
       "select textkey from DR_00042_KTB k where {(docid in (2, -7, null) or docid >= 4.5)} order by docid", true,
       "b|~|big"},
      {"literals and binds",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, 2) or docid >= +5)} order by docid", true,
       "a|b|~|big"},
      {"a NULL bound",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, :b1) or docid >= null)} order by docid", true,
       "a|c1|c2"},
      {"among other conditions, two tables",
       "select textkey, name from DR_00042_KTB k, NOINDEX n where n.id = 1 and {(docid in (:b0, :b1) or docid >= "
       ":b3)} and textkey is not null order by docid",
       true, "a,x|c1,x|c2,x|d,x|big,x"},
      {"the first block of a union",
       "select docid from DR_00042_KTB where {(docid in (:b0, :b1) or docid >= :b3)} union select id from NOINDEX",
       true, "1|3|4|5|4000000000"},
      {"an upper bound: left alone",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, :b1) or docid <= :b3)} order by docid", false,
       "a|b|half|c1|c2|d"},
      {"greater than: left alone",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, :b1) or docid > :b3)} order by docid", false,
       "a|c1|c2|~|big"},
      {"NOT IN: left alone",
       "select textkey from DR_00042_KTB k where {(docid not in (:b0, :b1) or docid >= :b3)} order by docid", false,
       "b|half|d|~|big"},
      {"under NOT: left alone",
       "select textkey from DR_00042_KTB k where not {(docid in (:b0, :b1) or docid >= :b3)} order by docid", false,
       "b|half"},
      {"another OR beside it: left alone",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, :b1) or docid >= :b3)} or textkey = 'b' order by "
       "docid",
       false, "a|b|c1|c2|d|~|big"},
      {"a third part: left alone",
       "select textkey from DR_00042_KTB k where {(docid in (:b0, :b1) or docid >= :b3 or docid = 2)} order by docid",
       false, "a|b|c1|c2|d|~|big"},
      {"two columns: left alone",
       "select textkey, id from DR_00042_KTB k, NOINDEX n where {(docid in (:b0, :b1) or id >= :b3)} order by docid, "
       "id, textkey",
       false, "a,1|a,3|c1,1|c2,1|c1,3|c2,3"},
      {"an expression in the list: left alone",
       "select textkey from DR_00042_KTB k where {(docid in (:b0 + 1, :b1) or docid >= :b3)} order by docid", false,
       "b|c1|c2|d|~|big"},
      {"a column without an index: left alone",
       "select name from NOINDEX where {(id in (:b0, :b1) or id >= :b3)} order by id", false, "x|y"},
      {"a text column: left alone", "select id from BYNAME where {(name in ('3', '9') or name >= 'z')} order by id",
       false, "1"},
      {"in a subquery: left alone",
       "select count(*) from NOINDEX where exists (select 1 from DR_00042_KTB where {(docid in (:b0, :b1) or docid >= "
       ":b3)})",
       false, "2"},
  };
  const std::vector<Bind> binds = four("#1", "#3", "#0", "#4");
  for (const Case& c : cases) expect_shape(c.what, c.sql, binds, c.want, "VLM$N", c.bound);
}

// The reverse lookup's open-ended form as the key map runs it: SQLite
// seeks the (DOCID, TEXTKEY) index to the bound and reads on from there in
// the index's order, where the condition alone made it read the index
// from its start.
TEST_F(InListSeekTest, TheBoundIsASeekInTheIndex) {
  std::string list;
  for (int k = 0; k < 39; ++k) list += (k > 0 ? "," : "") + std::string(":b") + (k < 10 ? "0" : "") + std::to_string(k);
  const std::string lookup = "select /*+ ALL_ROWS */ k.textkey,docid from DR_00042_KTB k  where {(docid in ( " + list +
                             ") or docid>=:b39)} and not exists(  select * from DR_00042_LST r  where ltype='R' and "
                             "docid between data and (data+idcount-1)) and k.textkey is not null order by docid";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(vdb::register_sql_functions(db, {}), SQLITE_OK);
  ASSERT_TRUE(vdb::register_number_list(db));
  const auto plan = [db](const std::string& text) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db, ("EXPLAIN QUERY PLAN " + text).c_str(), -1, 0, &st, nullptr) != SQLITE_OK)
      return std::string("ERR ") + sqlite3_errmsg(db);
    while (sqlite3_step(st) == SQLITE_ROW)
      out += reinterpret_cast<const char*>(sqlite3_column_text(st, 3)) + std::string("|");
    sqlite3_finalize(st);
    return out;
  };
  const std::string bounded = plan(translated(braced(lookup, false)));
  const std::string unbounded = plan(translated(braced(lookup, true)));
  sqlite3_close(db);
  EXPECT_NE(bounded.find("SEARCH K USING COVERING INDEX"), std::string::npos) << bounded;
  EXPECT_NE(bounded.find("DR_00042_KID#I (DOCID>?)"), std::string::npos) << bounded;
  EXPECT_EQ(bounded.find("SCAN K"), std::string::npos) << bounded;
  EXPECT_EQ(bounded.find("TEMP B-TREE"), std::string::npos) << bounded;
  // The form without the bound, for contrast: the whole index.
  EXPECT_NE(unbounded.find("SCAN K"), std::string::npos) << unbounded;
}

// A list of more values than a function of the backend takes (127 in
// SQLite; the bounded form packs the lower bound too) is not packed into
// the number list: both rewrites leave it as written, which the backend
// runs.
TEST_F(InListSeekTest, AListLongerThanAFunctionTakesStaysAsWritten) {
  for (const int values : {126, 127, 130}) {
    std::string list;
    std::vector<Bind> binds;
    for (int k = 0; k < values; ++k) {
      const std::string name = ":m" + std::to_string(k);
      list += (k > 0 ? ", " : "") + name;
      binds.emplace_back(name, "#" + std::to_string(values - k));
    }
    const std::string seek = "select textkey, docid from DR_00042_KTB k where {docid in (" + list + ")} order by docid";
    const std::string bounded =
        "select textkey, docid from DR_00042_KTB k where {(docid in (" + list + ") or docid >= :hi)} order by docid";
    const std::string want = "a,1|b,2|c1,3|c2,3|d,4|~,5";
    expect_rows(std::to_string(values), seek, binds, want);
    EXPECT_EQ(translated(braced(seek, false)).find("VLM$") != std::string::npos, values <= 127) << values;
    binds.emplace_back(":hi", "4000000000");
    expect_rows(std::to_string(values), bounded, binds, want + "|big,4000000000");
    EXPECT_EQ(translated(braced(bounded, false)).find("VLM$") != std::string::npos, values + 1 <= 127) << values;
  }
}

// The list's table and function are the backend's own: a statement cannot
// name the table, and the function's value answers nothing by itself.
TEST_F(InListSeekTest, TheListIsNoTableOfTheDialect) {
  EXPECT_EQ(rows("select * from vlm_numbers"), "ERR 942");
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB where docid in (select 1 from vlm_numbers)"), "ERR 942");
}

}  // namespace
}  // namespace dbtest
