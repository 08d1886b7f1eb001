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
