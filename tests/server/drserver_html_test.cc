// The HTML filter end to end: a policy whose filter preference is an
// HTML_FILTER over a table of HTML pages is indexed by the real drserver,
// queried, and `drserver test` writes the page with its hits marked (the
// title left alone) into the markup table and the plain text the filter
// gives into the filter table; the HTML table is refused with 11210.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

class DrserverHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set("interactive");
    db_ = tmp_.file("h.db");
    ASSERT_EQ(support::run_vlm({"create", db_}, ""), 0);
    ASSERT_EQ(support::run_vlm({"adduser", db_, "U"}, "pw\n"), 0);
    sql("create table pages (id number primary key, body long);\n"
        "insert into pages values (1, '<html><head><title>Robin page</title></head><body><p>The <b>robin</b> "
        "&amp; the wren.</p><a href=\"c.html\">next</a></body></html>');\n"
        "insert into pages values (2, '<HTML><BODY>snow falls<TD>on</TD>robin &#65;</BODY></HTML>');\n"
        "commit;\n"
        "begin\n  dr_admin.create_preference('HTMLF', 'HTML_FILTER');\n"
        "  dr_admin.create_policy('PAGES_TEXT', 'PAGES.BODY', 'ID', filter => 'HTMLF');\nend;\n/\ncommit;\n"
        "create table mk (id number, document long);\ncreate table ft (id number, document long);\n"
        "create table ds (id number, document long);\ncreate table ht (id number, document long);\n");
    const support::ProgramRun index = drserver({"index", "PAGES_TEXT"});
    ASSERT_EQ(index.status, 0) << index.out << index.err;
  }

  support::ProgramRun drserver(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", "U/pw@" + db_};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, tmp_.path());
  }

  std::string sql(const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", "U/pw@" + db_}, script, &out, &err), 0) << script << err;
    return out;
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};
  support::TempDir tmp_;
  std::string db_;
};

TEST_F(DrserverHtmlTest, IndexesQueriesAndMarksHtmlPages) {
  // The words of the pages are found, not their tags or entities' names.
  EXPECT_EQ(drserver({"query", "PAGES_TEXT", "robin"}).out, "1|20\n2|10\n");
  EXPECT_EQ(drserver({"query", "PAGES_TEXT", "href or amp or body"}).out, "");

  struct Case {
    const char* what;
    std::vector<std::string> args;  // after "test PAGES_TEXT"
    std::string markup;             // rows of mk
    std::string filter;             // rows of ft
  };
  const Case cases[] = {
      {"default marks, none in the title",
       {"1", "ds", "ft", "-query", "robin or wren", "-markup", "mk"},
       "1|<html><head><title>Robin page</title></head><body><p>The <b><FONT SIZE=+4>robin</FONT></b> &amp; the "
       "<FONT SIZE=+4>wren</FONT>.</p><a href=\"c.html\">next</a></body></html>\n",
       "1|Robin pageThe robin & the wren.next\n"},
      {"given marks, a cell and an entity",
       {"2", "ds", "ft", "-query", "robin or snow or fallson", "-markup", "mk", "-tags", "[,]"},
       "1|<HTML><BODY>[snow] [falls<TD>on]</TD>[robin] &#65;</BODY></HTML>\n",
       "1|snow fallson robin A\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sql("delete from mk;\ndelete from ft;\ndelete from ds;\ncommit;\n");
    std::vector<std::string> args{"test", "PAGES_TEXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const support::ProgramRun run = drserver(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(sql("select id, document from mk;\n"), c.markup);
    EXPECT_EQ(sql("select id, document from ft;\n"), c.filter);
  }

  // The HTML filter has no display form of its own.
  const support::ProgramRun html = drserver({"test", "PAGES_TEXT", "1", "-query", "robin", "-html", "ht"});
  EXPECT_EQ(html.status, 3);
  EXPECT_NE(html.err.find("DRG-11210"), std::string::npos) << html.err;
}

}  // namespace
