// A query that seeks a NUMBER column's index for an IN list of binds and
// is ordered by that column reads the list through the backend's ordered
// number list instead of a sorted copy made at each execution.  Each case
// runs as written and with the IN condition in parentheses (never
// rewritten); both must give the same rows in the same order, and the
// backend text shows whether the list was used.
#include <cctype>
#include <string>
#include <vector>

#include "dialect_fixture.h"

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
  struct Case {
    const char* what;
    std::vector<Bind> binds;
    const char* want;
  };
  const std::vector<Case> cases = {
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
  for (const Case& c : cases) {
    EXPECT_EQ(rows(braced(lookup, false), c.binds), c.want) << c.what;
    EXPECT_EQ(rows(braced(lookup, true), c.binds), c.want) << c.what << " in parentheses";
  }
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
  EXPECT_EQ(rows(braced(longer, false), many), "c1,3|c2,3|big,4000000000");
  EXPECT_EQ(rows(braced(longer, true), many), "c1,3|c2,3|big,4000000000");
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
  for (const Case& c : cases) {
    std::vector<Bind> used;
    for (const Bind& b : binds)
      if (std::string(c.sql).find(b.first) != std::string::npos) used.push_back(b);
    EXPECT_EQ(rows(braced(c.sql, false), used), c.want) << c.what;
    EXPECT_EQ(rows(braced(c.sql, true), used), c.want) << c.what << " in parentheses";
    const std::string backend = translated(braced(c.sql, false));
    EXPECT_EQ(backend.find("VLM$IN") != std::string::npos, c.list) << c.what << ": " << backend;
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
