// A correlated NOT EXISTS whose subquery also holds conditions on its own
// table alone is split so that the backend checks those once per
// statement.  Each case is run as written and with its subquery's WHERE in
// parentheses (one condition: never split), with the list table holding no
// 'R' row and then one; both forms must give the same rows, and the backend
// text shows whether the split was made.
#include <cctype>
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"

namespace dbtest {
namespace {

class NotExistsSplitTest : public DialectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    // The key table's docid 5 has a null textkey, which only the first case filters out; the lone
    // list row has ltype 'I', so no 'R' condition matches until the second pass adds one.
    static const char* const kRows[] = {
        "insert into DR_00042_KTB (textkey, docid) values ('a', 1)",
        "insert into DR_00042_KTB (textkey, docid) values ('b', 2)",
        "insert into DR_00042_KTB (textkey, docid) values ('c', 3)",
        "insert into DR_00042_KTB (textkey, docid) values ('d', 4)",
        "insert into DR_00042_KTB (textkey, docid) values (null, 5)",
        "insert into DR_00042_LST (sid, idcount, ltype, contiguous, data) values (1, 5, 'I', 1, '1')",
    };
    // Every insert must succeed before the commit, so each case starts from these six rows.
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }
};

// Each char goes through unsigned char because std::toupper is undefined for negative values other
// than EOF; the backend text is upper-cased before the split marker is looked for.
std::string upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

struct SplitCase {
  const char* what;
  const char* sql;      // braces around the subquery's WHERE condition
  bool split;           // the backend text holds the split
  const char* absent;   // rows with no 'R' row in the list table
  const char* present;  // rows with 'R' over ids 2 and 3
};

// Each SplitCase's two forms must give the same rows in both passes, and only the as-written form
// may show the split; the rows are written with '|' between rows and ',' between columns, and an
// empty text means no row.
TEST_F(NotExistsSplitTest, ConditionsOnTheSubqueryTableAloneAreCheckedOnce) {
  const std::vector<SplitCase> cases = {
      {"the key map's reverse lookup",
       "select k.textkey,docid from DR_00042_KTB k where docid >= :lo and not exists(  select * from DR_00042_LST r  "
       "where {ltype='R' and docid between data and (data+idcount-1)}) and k.textkey is not null order by docid",
       true, "a,1|b,2|c,3|d,4", "a,1|d,4"},
      {"qualified names, a bind among the table's own conditions",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{r.ltype = :t and k.docid between r.data and r.data + r.idcount - 1}) order by 1",
       true, "1|2|3|4|5", "1|4|5"},
      {"the correlated condition first, two on the table alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select r.sid from DR_00042_LST r where "
       "{k.docid >= r.data and r.ltype = 'R' and k.docid < r.data + r.idcount and upper(r.ltype) like 'R%'}) order by "
       "1",
       true, "1|2|3|4|5", "1|4|5"},
      {"BETWEEN's AND in a condition on the table alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select * from DR_00042_LST r where "
       "{r.idcount between 1 and 2 and r.ltype = 'R' and k.docid between r.data and r.data + r.idcount - 1}) order by "
       "1",
       true, "1|2|3|4|5", "1|4|5"},
      {"an aggregate makes a row whatever the WHERE: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select count(*) from DR_00042_LST r where "
       "{r.ltype = 'R' and k.docid between r.data and r.data + r.idcount - 1}) order by 1",
       false, "", ""},
      {"GROUP BY and HAVING: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select r.ltype from DR_00042_LST r where "
       "{r.ltype = 'R' and k.docid between r.data and r.data + r.idcount - 1} group by r.ltype having count(*) > 1) "
       "order by 1",
       false, "1|2|3|4|5", "1|2|3|4|5"},
      {"ORDER BY in the subquery: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{r.ltype = 'R' and k.docid between r.data and r.data + r.idcount - 1} order by r.sid) order by 1",
       false, "1|2|3|4|5", "1|4|5"},
      {"OR at the top of the WHERE: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{r.ltype = 'R' and k.docid = 2 or r.ltype = 'R' and k.docid = 3}) order by 1",
       false, "1|2|3|4|5", "1|4|5"},
      {"two tables in the subquery: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r, "
       "DR_00042_KTB x where {r.ltype = 'R' and x.docid = k.docid and x.docid between r.data and r.data + r.idcount "
       "- 1}) order by 1",
       false, "1|2|3|4|5", "1|4|5"},
      {"a subquery in the other condition: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{r.ltype in (select 'R' from dual) and k.docid between r.data and r.data + r.idcount - 1}) order by 1",
       false, "1|2|3|4|5", "1|4|5"},
      {"no condition names the outer row: left alone",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{r.ltype = 'R' and r.idcount > 0}) order by 1",
       false, "1|2|3|4|5", ""},
      {"an unqualified name of the outer table stays in the correlated part",
       "select docid from DR_00042_KTB k where docid >= :lo and not exists (select 1 from DR_00042_LST r where "
       "{docid > 2 and docid between r.data and r.data + r.idcount - 1 and r.ltype = 'R'}) order by 1",
       true, "1|2|3|4|5", "1|2|4|5"},
  };
  // ":lo" is bound in every case, while ":t" appears only in the qualified-names case.
  const std::vector<Bind> binds = {{":lo", "#1"}, {":t", "R"}};
  // The order matters: the 'R' row is inserted once, before the second pass, and never removed, so
  // the pass without it has to run first.
  for (bool deleted : {false, true}) {
    if (deleted) {
      // This row covers docids 2 to 3 (data 2 to 2 + 2 - 1), which is why most present lists drop
      // 2 and 3, e.g. "1|4|5". The aggregate case expects no rows either way because count(*)
      // always yields a row. The case with no outer reference expects no rows once any 'R' row
      // exists. The last case keeps docid 2, since docid > 2 still holds against the outer row.
      ASSERT_EQ(exec(&zyn_,
                     "insert into DR_00042_LST (sid, idcount, ltype, contiguous, data) values (2, 2, 'R', 1, "
                     "'2')"),
                0);
      ASSERT_EQ(vcicommit(&zyn_), 0);
    }
    for (const SplitCase& c : cases) {
      // A bind is passed only when its name occurs somewhere in the statement text.
      std::vector<Bind> used;
      for (const Bind& b : binds)
        if (std::string(c.sql).find(b.first) != std::string::npos) used.push_back(b);
      const std::string as_written = braced(c.sql, false);
      const std::string whole = braced(c.sql, true);
      const std::string want = deleted ? c.present : c.absent;
      // Both forms must agree with the same expected rows, so splitting never changes the result.
      EXPECT_EQ(rows(as_written, used), want) << c.what << (deleted ? " (R row)" : "");
      EXPECT_EQ(rows(whole, used), want) << c.what << " in parentheses" << (deleted ? " (R row)" : "");
      const std::string backend = upper(translated(as_written));
      // The split is recognised solely by the text ") OR NOT EXISTS" in the upper-cased backend
      // text.
      EXPECT_EQ(backend.find(") OR NOT EXISTS") != std::string::npos, c.split) << c.what << ": " << backend;
      // The parenthesized WHERE is one condition, so its translation must never contain the
      // marker.
      EXPECT_EQ(upper(translated(whole)).find(") OR NOT EXISTS"), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace dbtest
