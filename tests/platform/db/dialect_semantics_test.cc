// The dialect's meaning, not only its syntax: statements run on small
// fixtures and their rows are compared, including the places where the
// backend would quietly answer differently (integer division, '' as a
// value, LIKE ignoring case, unchecked column types, nested aggregates,
// MINUS, the old outer join, ROWNUM in UPDATE, dates under a mask).
#include <sqlite3.h>

#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/backend/backend_sqlite_functions.h"
#include "support/env.h"

namespace dbtest {
namespace {

// Adds rows on top of the shared schema: 'cat' on first_doc 1, 2 and 3 with doclsize 20000 each
// and 'dog' once, two word-list rows, two policies of which only the second has a text-index row,
// three RDTOPT rows all with status 'F' on server 1, one saved query, two DOCS and one R0 hit for
// document 1.
class SemanticsTest : public DialectTest {
 protected:
  void SetUp() override {
    // The base SetUp creates the tables these inserts need, so it must run first and a failure
    // there must stop this one.
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    static const char* const kRows[] = {
        "insert into DR_00042_I1T1 values ('cat', 1, 20000, NULL)",
        "insert into DR_00042_I1T1 values ('cat', 2, 20000, NULL)",
        "insert into DR_00042_I1T1 values ('cat', 3, 20000, NULL)",
        "insert into DR_00042_I1T1 values ('dog', 1, 10, NULL)",
        "insert into DR_00042_I1W values ('cat', 'C300')",
        "insert into DR_00042_I1W values ('cow', 'C000')",
        "insert into dr$policy (pol_id, pol_name, pol_owner) values (1, 'P1', 'SCOTT')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_ln_type) values (2, 'P2', 'SCOTT', 3)",
        "insert into dr$text_index values (2, '2')",
        "insert into DR_00042_RDTOPT values ('a', 'b', 'F', 1)",
        "insert into DR_00042_RDTOPT values ('c', 'd', 'F', 1)",
        "insert into DR_00042_RDTOPT values ('e', 'f', 'F', 1)",
        "insert into DR$SQE (pol_id, query_name, session_id, query_text, tstamp) values (1, 'Q1', '7', 'text1', "
        "sysdate)",
        "insert into DOCS (id, title) values (1, 'one')",
        "insert into DOCS (id, title) values (2, 'two')",
        "insert into R0 values (1, 5, 0)",
    };
    // Each insert must answer 0; the statement is streamed into the failure message so a broken
    // row is named.
    for (const char* sql : kRows) ASSERT_EQ(exec(&zyn_, sql), 0) << sql;
    // Committed so the rollbacks that later cases issue after each statement cannot remove the
    // fixture's rows.
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }
};

// One query with its binds and the text that rows() must give back for it, NULL shown as "~" and a
// failure as "ERR n".
struct RowCase {
  const char* what;         // the trap or form the row shows
  std::string sql;          // statement
  std::vector<Bind> binds;  // binds
  const char* expected;     // rows (see DialectTest::run), or "ERR n"
};

// Worked numbers for :thold 50: 'cat' has count 3, min 1 + max 3 = 4, and sum 60000 / 60000 = 1
// against floor((50/100)*3) = floor(1.5) = 1, so 1 <= 1 keeps it. Integer division would make
// 50/100 zero and drop it. At 0 the right side is 0 and nothing passes; 'dog' fails count(*) > 1.
const std::string kOptimizer =
    "SELECT word_text\n  FROM DR_00042_I1T1\n GROUP BY word_text\nHAVING count(*) > 1\n   AND (min(first_doc) + "
    "max(first_doc)) < 60000\n   AND (sum(doclsize) / 60000) <= floor(((:thold/100) * count(*)))\n ORDER BY 1";
// Old outer-join syntax: txi_pol_id(+) keeps policy 1 even with no text-index row, and the nvl
// calls then give 0 and '1'. Policy 2 finds its row and gives 3 and its suffix '2'.
const std::string kPolicy =
    "   Select      pol_id     ,pol_name     ,nvl(pol_ln_type,  0)     ,nvl(txi_suffix, '1')    FROM     "
    "dr$text_index, dr$policy    where txi_pol_id(+) = pol_id and pol_id = :cid  union  select    src_id     "
    ",src_name     ,nvl(src_sid, 0)     ,src_name   from dr$source    where src_id = :cid ";
// With :outer bound empty, the dialect's '' is NULL makes ":outer IS NULL" true, so the row is
// found without the tstamp subquery. An empty text that is not NULL would leave only the subquery
// branch, which finds no 'Q1' row to compare with.
const std::string kSqeCheck =
    "SELECT query_text FROM DR$SQE WHERE POL_ID = :cid   AND query_name = UPPER(:qname) AND session_id IN (:sid, "
    "'SYSTEM') AND (:outer IS NULL OR tstamp < (SELECT tstamp FROM DR$SQE WHERE POL_ID = :cid   AND query_name = "
    "UPPER(:outer)))";

// Each case is run on the ZYNSYS session and its whole result text compared, so one wrong row,
// order or NULL fails the case.
TEST_F(SemanticsTest, QueriesGiveTheDialectsRows) {
  const std::vector<RowCase> cases = {
      {"exact division: 3 rows of 20000 bytes are picked at threshold 50", kOptimizer, {{":thold", "#50"}}, "cat"},
      {"exact division: none at threshold 0", kOptimizer, {{":thold", "#0"}}, ""},
      {"division of integers", "select 1/4, 10/4, 6/3 from dual", {}, "0.25,2.5,2"},
      {"'' is NULL: the empty outer name finds the query",
       kSqeCheck,
       {{":cid", "#1"}, {":qname", "q1"}, {":sid", "7"}, {":outer", ""}},
       "text1"},
      {"'' literal is NULL", "select nvl('', 'x'), count(*) from dual where '' is null", {}, "x,1"},
      {"LIKE is case-sensitive", "select count(*) from dual where 'ABC' LIKE 'abc'", {}, "0"},
      {"LIKE with a bind", "select word from DR_00042_I1W where word like :w order by 1", {{":w", "c%"}}, "cat|cow"},
      {"LIKE with a bind, other case", "select word from DR_00042_I1W where word like :w", {{":w", "C%"}}, ""},
      {"count(count(*)) counts the groups", "select count(count(*)) from DR_00042_I1T1 group by word_text", {}, "2"},
      {"UNIQUE(x) and MINUS",
       "SELECT UNIQUE(word_text) from DR_00042_I1T1 where word_text >= (select min(word_text) from DR_00042_I1T1) "
       "minus select word from DR_00042_I1W",
       {},
       "dog"},
      {"outer join: policy without a text index row", kPolicy, {{":cid", "#1"}}, "1,P1,0,1"},
      {"outer join: policy with one", kPolicy, {{":cid", "#2"}}, "2,P2,3,2"},
      {"ROWNUM < 2 in SELECT", "select lowval from DR_00042_RDTOPT where status = 'F' and ROWNUM < 2", {}, "a"},
      {"ROWNUM as the only condition", "select lowval from DR_00042_RDTOPT where ROWNUM <= 2", {}, "a|c"},
      {"decode matches NULL with NULL",
       "select decode(NULL, NULL, 'n', 'x'), decode(2, 1, 'a', 2, 'b') from dual",
       {},
       "n,b"},
      {"USER and SYSDATE", "select user, count(*) from dual where sysdate like '____-__-__ __:__:__'", {}, "ZYNSYS,1"},
      {"outer and inner as aliases",
       "SELECT word_text, first_doc\n  FROM DR_00042_I1T1 outer\n WHERE (first_doc BETWEEN :lo AND :hi\n OR "
       "first_doc = (SELECT max(first_doc) FROM DR_00042_I1T1 inner WHERE inner.word_text = outer.word_text AND "
       "inner.first_doc <= :lo))\n ORDER BY 1, 2",
       {{":lo", "#2"}, {":hi", "#2"}},
       "cat,2|dog,1"},
      {"parenthesised UNION ALL members",
       "SELECT title FROM ((SELECT  docs.*, R0.SCORE SCORE0 FROM docs, R0 WHERE  docs.ID = R0.TEXTKEY) UNION ALL "
       "(SELECT  docs.*, 0 FROM docs WHERE NOT EXISTS (SELECT NULL FROM R0 WHERE  docs.ID = R0.TEXTKEY))) docs "
       "WHERE SCORE0 > 0",
       {},
       "one"},
      {"three-part column names", "select zynsys.docs.title from zynsys.docs where zynsys.docs.id = 2", {}, "two"},
      {"queued composite keys",
       "select dmlq.get_textkey(:k, 1), dmlq.get_textkey(:k, 2) from dual",
       {{":k", "a\\,b,c\\\\"}},
       "a,b,c\\"},
      {"functions",
       "select rpad('ab', 4, chr(120)), ascii('A'), translate('a b', ' ', '_'), soundex('Robert'), "
       "upper('abc') from dual",
       {},
       "abxx,65,a_b,R163,ABC"},
      {"FOR UPDATE reads the rows", "select count(*) from DR$SQE where pol_id = 1 for update", {}, "1"},
      {"hierarchical queries are refused", "select 1 from dual connect by 1 = 0", {}, "ERR 900"},
      {"ROWNUM inside an OR is refused",
       "select lowval from DR_00042_RDTOPT where status = 'X' or ROWNUM < 2",
       {},
       "ERR 900"},
      {"(+) on a column of no table",
       "select pol_id from dr$text_index, dr$policy where nosuch(+) = pol_id",
       {},
       "ERR 904"},
      {"(+) written on the right",
       "select pol_id, txi_suffix from dr$text_index, dr$policy where pol_id = "
       "txi_pol_id(+) order by 1",
       {},
       "1,~|2,2"},
  };
  for (const RowCase& c : cases) {
    EXPECT_EQ(rows(c.sql, c.binds), c.expected) << c.what;
    // Rolling back after each case ends any transaction a statement opened; the committed fixture
    // rows stay, so every case sees the same data.
    vcirollback(&zyn_);  // FOR UPDATE opened a transaction
  }
}

// One change statement with the code it must return and, only for code 0, the rows it must report
// as processed.
struct CodeCase {
  const char* what;         // the check or form the row shows
  std::string sql;          // statement
  std::vector<Bind> binds;  // binds
  int code;                 // expected return code
  uint32_t processed;       // rows processed when the code is 0
};

// The cases run in order and are never rolled back, so their effects build up and are checked
// after the loop: the ROWNUM update, the two stored dates, the NULL title of id 6 and the deleted
// 'dog'.
TEST_F(SemanticsTest, ChangesAndTheirCodes) {
  const std::vector<CodeCase> cases = {
      {"value too large for its column",
       "insert into DOCS (id, title) values (3, :t)",
       {{":t", std::string(81, 'x')}},
       1401,
       0},
      {"not a number for a NUMBER column", "insert into DOCS (id) values (:id)", {{":id", "abc"}}, 1722, 0},
      {"a number as text is a number", "insert into DOCS (id) values (:id)", {{":id", "12"}}, 0, 1},
      {"TO_DATE with a mask",
       "insert into DOCS (id, created) values (4, TO_DATE(:d, 'YYYY-MM-DD'))",
       {{":d", "2024-02-29"}},
       0,
       1},
      {"TO_DATE with a bad date",
       "insert into DOCS (id, created) values (5, TO_DATE(:d, 'YYYY-MM-DD'))",
       {{":d", "2023-02-29"}},
       1847,
       0},
      {"TO_DATE with text for a number",
       "insert into DOCS (id, created) values (5, TO_DATE(:d, 'YYYY-MM-DD'))",
       {{":d", "2023-xx-01"}},
       1858,
       0},
      {"UPDATE with ROWNUM < 2 changes one row of three",
       "UPDATE DR_00042_RDTOPT SET STATUS = :osts WHERE STATUS = :ists AND SERVER = :svr AND ROWNUM < 2",
       {{":osts", "I"}, {":ists", "F"}, {":svr", "#1"}},
       0,
       1},
      {"DELETE without FROM", "delete DR_00042_I1T1\n where word_text = :w", {{":w", "dog"}}, 0, 1},
      {"empty text binds NULL", "insert into DOCS (id, title) values (6, :t)", {{":t", ""}}, 0, 1},
      {"a DATE column holds dates only",
       "insert into DOCS (id, created) values (7, '2024-13-01 00:00:00')",
       {},
       1858,
       0},
      {"text bound into DATE reads in the default format",
       "insert into DOCS (id, created) values (8, :d)",
       {{":d", "2024-03-05"}},
       0,
       1},
      {"text bound into DATE that is no date",
       "insert into DOCS (id, created) values (9, :d)",
       {{":d", "soon"}},
       1858,
       0},
  };
  for (const CodeCase& c : cases) {
    // run() writes the processed count whether or not the statement succeeds, so this starting
    // value is always overwritten.
    uint32_t processed = 99;
    int rc = run(c.sql, c.binds, nullptr, &processed);
    EXPECT_EQ(rc, c.code) << c.what;
    // Failing cases carry 0 for processed, which is not compared.
    if (c.code == 0) {
      EXPECT_EQ(processed, c.processed) << c.what;
    }
  }
  // Only the row with lowval 'a' changed to 'I': ROWNUM < 2 limited the update to one of the three
  // matching rows.
  EXPECT_EQ(rows("select status from DR_00042_RDTOPT order by lowval"), "I|F|F");
  // The date built with the 'YYYY-MM-DD' mask is read back in the default format with a midnight
  // time.
  EXPECT_EQ(rows("select created from DOCS where id = 4"), "2024-02-29 00:00:00");
  // The bare date text bound into the DATE column was read in the default format, so it too comes
  // back at midnight.
  EXPECT_EQ(rows("select created from DOCS where id = 8"), "2024-03-05 00:00:00");
  EXPECT_EQ(rows("select count(*) from DOCS where title is null and id = 6"), "1");
  // The DELETE without FROM removed the one 'dog' row, leaving only 'cat' groups.
  EXPECT_EQ(rows("select word_text from DR_00042_I1T1 group by word_text"), "cat");
}

// "column LIKE :bind" on a column of text runs in the dialect's form: the
// rows of the LIKE for every pattern, whatever its fixed prefix (none, bytes
// FF that have no successor, the whole text), case-sensitive, '%' and '_'
// in the data matched as any character.
TEST_F(SemanticsTest, ALikeOnATextColumnGivesTheLikesRows) {
  // Seven more words on first_doc 9: near prefixes of 'cat', an upper-case 'Cat', a '%' inside the
  // data, and words that start with one or two FF bytes.
  for (const char* w : {"ca", "cab", "cb", "Cat", "c%t",
                        "\xff"
                        "a",
                        "\xff\xff"
                        "z"})
    ASSERT_EQ(exec(&zyn_, "insert into DR_00042_I1T1 values ('" + std::string(w) + "', 9, 1, NULL)"), 0) << w;
  // Committed so the rows are visible to every following query on this session.
  ASSERT_EQ(vcicommit(&zyn_), 0);
  // DISTINCT folds the three 'cat' rows into one, so each word appears once in the expected text.
  const std::string all = "select distinct word_text from DR_00042_I1T1 where word_text like :w order by 1";
  // Each pattern with the words it must find in byte order: 'C' sorts before 'c', and 'c%t' before
  // 'ca' because '%' is a lower byte than 'a'.
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"ca%", "ca|cab|cat"},
      {"c_t", "c%t|cat"},
      {"%t", "Cat|c%t|cat"},
      {"cat", "cat"},
      {"C%", "Cat"},
      {"%",
       "Cat|c%t|ca|cab|cat|cb|dog|\xff"
       "a|\xff\xff"
       "z"},
      {"\xff%",
       "\xff"
       "a|\xff\xff"
       "z"},
      {"\xff\xff%",
       "\xff\xff"
       "z"},
      {"c\xff%", ""},
      {"", ""},  // NULL
  };
  // Trace of "c_t": '_' matches the '%' byte of 'c%t' as an ordinary character, so both 'c%t' and
  // 'cat' come back. The empty bind is NULL, and LIKE NULL matches nothing.
  for (const auto& c : cases) EXPECT_EQ(rows(all, {{":w", c.pattern}}), c.expected) << c.pattern;
  // Of the first_doc 9 rows, 'ca', 'cab', 'cb' and 'c%t' start with 'c'; 'Cat' does not, giving 4.
  EXPECT_EQ(rows("select count(*) from DR_00042_I1T1 t where first_doc = 9 and t.word_text like :w", {{":w", "c%"}}),
            "4");
  // Of 11 rows, 'c%' matches the three 'cat' rows plus ca, cab, cb and c%t; NOT LIKE leaves dog,
  // Cat and the two FF words, 4 in all.
  EXPECT_EQ(rows("select count(*) from DR_00042_I1T1 where not word_text like :w", {{":w", "c%"}}), "4");
}

// The dialect's form of "column LIKE :bind" stands only where it is the
// same condition: a column of text of the block's own tables, the bind
// alone, no ESCAPE.
TEST_F(SemanticsTest, TheLikeFormStandsOnlyForATextColumnAndABind) {
  // Each statement with whether its translation must carry the dialect's form; nothing is run,
  // only the translated text is checked.
  const struct {
    const char* sql;
    bool form;  // the dialect's form is in the backend's text
  } cases[] = {
      {"select word_text from DR_00042_I1T1 where word_text like :w", true},
      {"select t.word_text from DR_00042_I1T1 t where first_doc > 1 and t.word_text like :w order by 1", true},
      {"select word from DR_00042_I1W where (word like :w or word = 'x')", true},
      {"select 1 from dual where exists (select 1 from DR_00042_I1W where word like :w)", true},
      {"select word_text from DR_00042_I1T1 where word_text like :w escape '!'", false},
      {"select word_text from DR_00042_I1T1 where word_text not like :w", false},
      {"select word_text from DR_00042_I1T1 where word_text like :w || '%'", false},
      {"select word_text from DR_00042_I1T1 where word_text like 'ca%'", false},
      {"select word_text from DR_00042_I1T1 where first_doc like :w", false},
      {"select id from DOCS where text like :w", false},
      {"select 1 from DR_00042_I1T1 where doclsize between 1 and word_text like :w", false},
      {"select 1 from DR_00042_I1T1, DR_00042_I1T2 where word_text like :w", false},
      {"select word from DR_00042_I1W w where exists (select 1 from DOCS where w.word like :w)", false},
  };
  for (const auto& c : cases) {
    const std::string text = translated(c.sql);
    // The form is recognised by the helper function name in the backend's text; the expected flags
    // show it appearing only for a bare bind on a text column of the block's own single table.
    EXPECT_EQ(text.find("vlm_like_low") != std::string::npos, c.form) << c.sql << "\n" << text;
  }
}

// The word list's pattern statement is planned once: new patterns bound to
// it run on the plan made at prepare (SQLite would otherwise plan the LIKE
// on the value bound and prepare it again for every other value), and
// that plan is a range on the index.
TEST_F(SemanticsTest, ThePatternStatementIsPreparedOnceForEveryPattern) {
  // The translation of the word list's pattern statement is prepared straight in SQLite so its
  // plan and re-prepare count can be read.
  const std::string text = translated("SELECT word_text FROM DR_00042_I1T1 WHERE word_text LIKE :word");
  sqlite3* db = nullptr;
  // path_ is the fixture's database file; opened read-only, beside the test's own sessions.
  ASSERT_EQ(sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  // Case-sensitive LIKE matches the dialect's LIKE, which the rows below depend on.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr), SQLITE_OK);
  // The translated text calls the backend's SQL functions, so they must be registered on this
  // connection before it can be prepared.
  ASSERT_EQ(vdb::register_sql_functions(db, {}), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v3(db, text.c_str(), -1, 0, &st, nullptr), SQLITE_OK) << text;
  std::string got;
  // Three patterns on one statement, reset between them; SQLITE_TRANSIENT makes SQLite copy each
  // pattern.
  for (const char* pattern : {"ca%", "d%", "c_t"}) {
    sqlite3_bind_text(st, 1, pattern, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW)
      got += reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) + std::string("|");
    sqlite3_reset(st);
  }
  // "ca%" gives the three 'cat' rows, "d%" gives 'dog', "c_t" gives the three 'cat' rows again.
  EXPECT_EQ(got, "cat|cat|cat|dog|cat|cat|cat|");
  // A zero re-prepare count shows that every new pattern ran on the plan made at prepare time.
  EXPECT_EQ(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0), 0) << text;
  sqlite3_finalize(st);
  std::string plan;
  // Column 3 of EXPLAIN QUERY PLAN is the detail text of each plan step; they are joined into one
  // string.
  ASSERT_EQ(sqlite3_prepare_v3(db, ("EXPLAIN QUERY PLAN " + text).c_str(), -1, 0, &st, nullptr), SQLITE_OK);
  while (sqlite3_step(st) == SQLITE_ROW) plan += reinterpret_cast<const char*>(sqlite3_column_text(st, 3));
  sqlite3_finalize(st);
  sqlite3_close(db);
  // The plan must bound WORD_TEXT from both sides, a range scan on the index rather than a full
  // scan.
  EXPECT_NE(plan.find("WORD_TEXT>? AND WORD_TEXT<?"), std::string::npos) << plan;
}

// Differential: "column LIKE :bind" (the dialect's form) gives the rows of
// the plain LIKE ("column LIKE nvl(:bind, NULL)", which stays as written) for
// every value and pattern, on VARCHAR2 and CHAR columns with and without
// an index, in queries, joins, subqueries, a catalogue view and changes,
// the bind used twice or by position, one cached text for every pattern.
TEST_F(SemanticsTest, ALikeOnATextColumnMatchesThePlainLike) {
  // Three text columns: v VARCHAR2 with an index, c CHAR(6) with an index, n VARCHAR2 without one.
  ASSERT_EQ(exec(&zyn_, "create table LK (id number, v varchar2(20), c char(6), n varchar2(20))"), 0);
  ASSERT_EQ(exec(&zyn_, "create index LK_V on LK (v)"), 0);
  ASSERT_EQ(exec(&zyn_, "create index LK_C on LK (c)"), 0);
  // Values chosen around the edges: trailing blanks, case, '%' and '_' as data, UTF-8 é and è, FF
  // bytes, 7F and 01 bytes, a blank, and the empty value.
  const std::vector<std::string> values = {
      "a",           "ab",          "ab ",  "abc",   "aB",        "Ab",   "a_b",   "a%b",    "b",   "\xc3\xa9",
      "caf\xc3\xa9", "caf\xc3\xa8", "cafe", "a\xff", "a\xff\xff", "\xff", "a\x7f", "ab\x01", "abz", "",
      " ",           "%",           "_"};
  int id = 0;
  for (const std::string& v : values) {
    // The empty value goes in as NULL in all three columns, matching the dialect's '' is NULL.
    std::string lit = v.empty() ? "NULL" : "'" + v + "'";
    ASSERT_EQ(
        exec(&zyn_, "insert into LK values (" + std::to_string(++id) + ", " + lit + ", " + lit + ", " + lit + ")"), 0)
        << v;
  }
  ASSERT_EQ(vcicommit(&zyn_), 0);
  // Patterns include trailing blanks against CHAR padding, a cut UTF-8 sequence, FF with no
  // successor byte, catalogue names, and two with an embedded NUL byte, built with an explicit
  // length.
  const std::vector<std::string> patterns = {"%",
                                             "%%",
                                             "_",
                                             "__",
                                             "a",
                                             "a%",
                                             "a_",
                                             "_b%",
                                             "ab",
                                             "ab%",
                                             "ab _",
                                             "ab ",
                                             "ab    ",
                                             "ab____",
                                             "a\xff%",
                                             "a\xff",
                                             "\xff%",
                                             "caf\xc3%",
                                             "caf\xc3\xa9",
                                             "caf_",
                                             "caf__",
                                             "A%",
                                             "%b",
                                             "%b%",
                                             "a%b",
                                             "a_b",
                                             "",
                                             " %",
                                             "ab\x01%",
                                             "a\x7f%",
                                             "%\xc3\xa9",
                                             "DR%",
                                             "LK%",
                                             "%S",
                                             std::string("ab\0%", 4),
                                             std::string("a\0", 2)};
  // Each pair holds the same query twice: first with the bare bind, which takes the form, then
  // with nvl(:w, NULL), which the translator leaves as a plain LIKE.
  const char* const shapes[][2] = {
      {"select id from LK where v like :w order by 1", "select id from LK where v like nvl(:w, NULL) order by 1"},
      {"select id from LK where c like :w order by 1", "select id from LK where c like nvl(:w, NULL) order by 1"},
      {"select id from LK where n like :w order by 1", "select id from LK where n like nvl(:w, NULL) order by 1"},
      {"select a.id from LK a, LK b where a.id = b.id and b.v like :w order by 1",
       "select a.id from LK a, LK b where a.id = b.id and b.v like nvl(:w, NULL) order by 1"},
      {"select id from LK where id in (select id from LK where c like :w) order by 1",
       "select id from LK where id in (select id from LK where c like nvl(:w, NULL)) order by 1"},
      {"select id from LK where v like :w or c like :w order by 1",
       "select id from LK where v like nvl(:w, NULL) or c like nvl(:w, NULL) order by 1"},
      {"select id from LK where v like :w and :w is not null order by 1",
       "select id from LK where v like nvl(:w, NULL) and :w is not null order by 1"},
      {"select id from LK where not v like :w order by 1",
       "select id from LK where not v like nvl(:w, NULL) order by 1"},
      {"select id from LK where v like :1 order by 1", "select id from LK where v like nvl(:1, NULL) order by 1"},
      {"select id from LK where id > 0 and (v like :w) order by 1",
       "select id from LK where id > 0 and (v like nvl(:w, NULL)) order by 1"},
      {"select object_name from all_objects where object_name like :w order by 1",
       "select object_name from all_objects where object_name like nvl(:w, NULL) order by 1"},
      {"select owner, object_name from all_objects where object_type like :w order by 1, 2",
       "select owner, object_name from all_objects where object_type like nvl(:w, NULL) order by 1, 2"},
  };
  for (const auto& s : shapes) {
    // The catalogue's views keep the plain LIKE; the tables' columns take the form.
    if (std::strstr(s[0], "all_objects") == nullptr) {
      ASSERT_NE(translated(s[0]).find("vlm_like_low"), std::string::npos) << s[0];
    }
    for (const std::string& p : patterns) {
      // The positional shape binds by ":1"; every other shape binds ":w".
      const std::string bind = std::strstr(s[0], ":1 ") != nullptr ? ":1" : ":w";
      // Both sides are compared as text, so matching rows or an identical error code both pass.
      EXPECT_EQ(rows(s[0], {{bind, p}}), rows(s[1], {{bind, p}})) << s[0] << " / '" << p << "'";
    }
  }
  // A UTF-8 session (SQLite's own LIKE) gives the plain LIKE's rows too.
  ASSERT_EQ(exec(&zyn_, "grant select on LK to scott"), 0);
  // NLS_LANG is set only for the logon, which takes the session's character set from it, and unset
  // straight after so later logons see no setting.
  support::ScopedEnv nls_lang("NLS_LANG");
  nls_lang.set("AMERICAN_AMERICA.UTF8");
  vci::LogonArea utf8;
  // SCOTT reads ZYNSYS.LK through the grant made just above.
  ASSERT_EQ(logon(&utf8, "scott/tiger-Pw1"), 0);
  nls_lang.unset();
  for (const char* column : {"v", "c"})
    for (const std::string& p : patterns) {
      const std::string form = std::string("select id from ZYNSYS.LK where ") + column + " like :w order by 1";
      const std::string plain =
          std::string("select id from ZYNSYS.LK where ") + column + " like nvl(:w, NULL) order by 1";
      std::string a, b;
      // Both texts must run without error before their rows are compared.
      EXPECT_EQ(run(&utf8, form, {{":w", p}}, &a), 0);
      EXPECT_EQ(run(&utf8, plain, {{":w", p}}, &b), 0);
      EXPECT_EQ(a, b) << form << " / '" << p << "'";
    }
  // Logged off before the change checks, which use the ZYNSYS session.
  vcilogoff(&utf8);
  // Changes: the rows a DELETE and an UPDATE touch.
  for (const std::string& p : patterns) {
    // a and b receive the processed counts of the form and of the plain statement.
    uint32_t a = 0, b = 0;
    // "set id = id" changes no value, so the update only counts the rows its LIKE picks.
    ASSERT_EQ(run("update LK set id = id where c like :w", {{":w", p}}, nullptr, &a), 0);
    ASSERT_EQ(run("update LK set id = id where c like nvl(:w, NULL)", {{":w", p}}, nullptr, &b), 0);
    EXPECT_EQ(a, b) << "update '" << p << "'";
    ASSERT_EQ(run("delete from LK where v like :w", {{":w", p}}, nullptr, &a), 0);
    // Each delete is rolled back at once, so the next statement and the next pattern see every
    // committed row again.
    ASSERT_EQ(vcirollback(&zyn_), 0);
    ASSERT_EQ(run("delete from LK where v like nvl(:w, NULL)", {{":w", p}}, nullptr, &b), 0);
    ASSERT_EQ(vcirollback(&zyn_), 0);
    EXPECT_EQ(a, b) << "delete '" << p << "'";
  }
}

// In a single-byte set every byte is a character of its own: Latin-1
// letters (bytes C0-FF, which SQLite's own LIKE read as one and the same
// character) match only themselves, in the plain LIKE and in the form of
// "column LIKE :bind" alike, with and without ESCAPE.
TEST_F(SemanticsTest, ALikeInASingleByteSetMatchesEachByteAsItself) {
  // One indexed text column, granted to SCOTT so a Latin-1 session can read it.
  ASSERT_EQ(exec(&zyn_, "create table LK (id number, v varchar2(20))"), 0);
  ASSERT_EQ(exec(&zyn_, "create index LK_V on LK (v)"), 0);
  ASSERT_EQ(exec(&zyn_, "grant select on LK to scott"), 0);
  int id = 0;
  // Ids 1 to 8 in order: café, cafè, cafe, été, FE, FF, a%é, aé in Latin-1 bytes.
  for (const char* v : {"caf\xe9", "caf\xe8", "cafe", "\xe9t\xe9", "\xfe", "\xff", "a%\xe9", "a\xe9"})
    ASSERT_EQ(exec(&zyn_, "insert into LK values (" + std::to_string(++id) + ", '" + v + "')"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  support::ScopedEnv nls_lang("NLS_LANG");
  // The session's set is fixed at logon, so NLS_LANG is set only around this logon.
  nls_lang.set("AMERICAN_AMERICA.WE8ISO8859P1");
  vci::LogonArea s;
  ASSERT_EQ(logon(&s, "scott/tiger-Pw1"), 0);
  nls_lang.unset();
  // Each pattern with the ids it must find: "caf\xe8" finds only id 2, so é and è stay distinct
  // bytes, and "_" finds only the one-byte rows 5 and 6.
  const struct {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"caf\xe8", "2"}, {"caf\xe8%", "2"}, {"%\xe8", "2"},       {"\xe9%", "4"}, {"\xff%", "6"},
      {"\xfe", "5"},    {"caf_", "1|2|3"}, {"%\xe9", "1|4|7|8"}, {"_", "5|6"},
  };
  // The form and the plain LIKE must both answer the same expected ids in this session.
  for (const auto& c : cases)
    for (const char* sql : {"select id from ZYNSYS.LK where v like :w order by 1",
                            "select id from ZYNSYS.LK where v like nvl(:w, NULL) order by 1"}) {
      std::string out;
      EXPECT_EQ(run(&s, sql, {{":w", c.pattern}}, &out), 0) << sql;
      EXPECT_EQ(out, c.expected) << sql << " / " << c.pattern;
    }
  std::string out;
  // '!' makes the first '%' literal, so only 'a%é' (id 7) matches; 'aé' (id 8) has no '%' after
  // 'a'.
  EXPECT_EQ(run(&s, "select id from ZYNSYS.LK where v like 'a!%%' escape '!' order by 1", {}, &out), 0);
  EXPECT_EQ(out, "7");
  // The escaped è must not match the é of row 8, so the query succeeds with no rows.
  EXPECT_EQ(run(&s, "select id from ZYNSYS.LK where v like 'a!\xe8' escape '!' order by 1", {}, &out), 0);
  EXPECT_EQ(out, "");
  vcilogoff(&s);
}

// lda_ is the SCOTT session; its session id is the value that userenv must give there.
TEST_F(SemanticsTest, UserAndSessionIdAreTheSessions) {
  std::string sid = std::to_string(vcisessionid(&lda_));
  // rows() runs on the ZYNSYS session, so USER there is ZYNSYS.
  EXPECT_EQ(rows("select user from dual"), "ZYNSYS");
  std::string out;
  // The same query on lda_ must name SCOTT and that session's own id.
  ASSERT_EQ(run(&lda_, "select user, userenv('SESSIONID') from dual", {}, &out), 0);
  EXPECT_EQ(out, "SCOTT," + sid);
}

// The same upper() call is run under two character sets chosen at logon, with the same bytes bound
// each time.
TEST_F(SemanticsTest, CaseFollowsTheSessionCharacterSet) {
  struct {
    const char* nls_lang;  // the session's NLS_LANG at logon
    const char* upper;     // upper('\xe9t\xe9') in that set
  } const cases[] = {
      {"AMERICAN_AMERICA.WE8ISO8859P1", "\xc9T\xc9"},  // Latin-1 letters change case
      {"AMERICAN_AMERICA.US7ASCII", "\xe9T\xe9"},      // only a-z do
  };
  support::ScopedEnv nls_lang("NLS_LANG");
  for (const auto& c : cases) {
    // Each case logs on with its own NLS_LANG, then clears it so the next case starts from its own
    // setting.
    nls_lang.set(c.nls_lang);
    vci::LogonArea s;
    ASSERT_EQ(logon(&s, "scott/tiger-Pw1"), 0);
    nls_lang.unset();
    std::string out;
    // lower('ABC') is 'abc' in both sets; only the Latin-1 bytes of the bound text show a
    // difference.
    EXPECT_EQ(run(&s, "select upper(:x), lower('ABC') from dual", {{":x", "\xe9t\xe9"}}, &out), 0);
    EXPECT_EQ(out, std::string(c.upper) + ",abc") << c.nls_lang;
    vcilogoff(&s);
  }
}

}  // namespace
}  // namespace dbtest
