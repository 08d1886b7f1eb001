// The HTML filter end to end: a policy whose filter preference is an
// HTML_FILTER over a table of HTML pages is indexed by the real drserver,
// queried, and `drserver test` writes the page with its hits marked (the
// title left alone) into the markup table and the plain text the filter
// gives into the filter table; the HTML table is refused with 11210.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

class DrserverHtmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    db_ = tmp_.file("h.db");
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"U", "pw"}}, &detail), 0) << detail;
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

  // The keys of the documents a query of policy finds, in order of key,
  // joined by blanks.
  std::string found(const std::string& policy, const std::string& query) {
    const support::ProgramRun run = drserver({"query", policy, query});
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<int> keys;
    for (std::size_t at = 0; at < run.out.size();) {
      const std::size_t eol = run.out.find('\n', at);
      const std::string line = run.out.substr(at, eol - at);
      if (line.find('|') != std::string::npos) keys.push_back(std::stoi(line));
      at = eol == std::string::npos ? run.out.size() : eol + 1;
    }
    std::sort(keys.begin(), keys.end());
    std::string got;
    for (const int k : keys) got += (got.empty() ? "" : " ") + std::to_string(k);
    return got;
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
       "1| Robin page  The robin & the wren. next\n"},
      {"given marks, a cell and an entity",
       {"2", "ds", "ft", "-query", "robin or snow or falls", "-markup", "mk", "-tags", "[,]"},
       "1|<HTML><BODY>[snow] [falls]<TD>on</TD>[robin] &#65;</BODY></HTML>\n",
       "1|snow falls on robin A\n"},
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

// Pages written as real ones are: a page made from DocBook (an XML
// declaration before its doctype, a heading and a paragraph per section)
// and an HTML5 page with entities, a style sheet and a script in its head.
// Through the HTML filter and through the chaining filter alike, the
// words of separate blocks are separate words, the entities are
// characters, and no markup, style or script is indexed.
TEST_F(DrserverHtmlTest, IndexesPagesAsAReaderSeesThem) {
  sql("create table docs (id number primary key, direct long, chained long);\n"
      "insert into docs values (1, '<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html "
      "PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">"
      "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>SELECT</title><link rel=\"stylesheet\" "
      "type=\"text/css\" href=\"stylesheet.css\" /></head><body><div class=\"refsynopsisdiv\"><h2>Synopsis</h2>"
      "<pre class=\"synopsis\">SELECT [ ALL | DISTINCT ]</pre></div><div class=\"refsect1\"><h2>Description</h2>"
      "<p>SELECT retrieves rows from zero or more tables.</p></div></body></html>', null);\n"
      "insert into docs values (2, '<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Reference</title>"
      "<style type=\"text/css\">body { font-family: serif; color: navy }</style><script>var quokka = 1;</script>"
      "</head><body><h1>Synopsis</h1><p>one&nbsp;two &mdash; the syst&egrave;me</p><ul><li>first</li>"
      "<li>second</li></ul></body></html>', null);\n"
      "update docs set chained = direct;\ncommit;\n"
      "begin\n  dr_admin.create_preference('CHAIN', 'CHAINING_FILTER');\n"
      "  dr_admin.set_attribute('CHAIN', 'FORMAT', '997');\n"
      "  dr_admin.create_policy('DOCS_DIRECT', 'DOCS.DIRECT', 'ID', filter => 'HTMLF');\n"
      "  dr_admin.create_policy('DOCS_CHAINED', 'DOCS.CHAINED', 'ID', filter => 'CHAIN');\nend;\n/\ncommit;\n");
  struct Case {
    std::string query;
    std::string keys;  // the documents found, in order of key
  };
  const std::vector<Case> cases = {
      {"synopsis", "1 2"},
      {"description", "1"},
      {"retrieves", "1"},
      {"one and two", "2"},
      {"first and second", "2"},
      {"reference", "2"},
      {"synopsisdescription or descriptionselect or onenbsp or firstsecond", ""},
      {"nbsp or mdash or egrave or href or stylesheet or xmlns or doctype", ""},
      {"navy or serif or quokka", ""},
  };
  for (const std::string policy : {"DOCS_DIRECT", "DOCS_CHAINED"}) {
    const support::ProgramRun index = drserver({"index", policy});
    ASSERT_EQ(index.status, 0) << index.out << index.err;
    for (const Case& c : cases) EXPECT_EQ(found(policy, c.query), c.keys) << policy << ": " << c.query;
  }
}

// Pages written in UTF-8 that say so (a meta element, an XML declaration)
// are read in a Latin-9 session as the session's own text: a no-break
// space parts the words it stands between, "système" is the word a
// Latin-9 query writes, and a mark of `drserver test` falls on it.
TEST_F(DrserverHtmlTest, PagesInUtf8ReadInALatin9Session) {
  tmp_.write("a.html",
             "<html><head><meta charset=\"utf-8\"><title>Sun</title></head><body><p>The syst\xC3\xA8me "
             "held\xC2\xA0"
             "fast, \xE2\x80\x9Csolar\xE2\x80\x9D.</p></body></html>");
  tmp_.write("b.html",
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html><html><body><p>Un "
             "syst\xC3\xA8me nerveux \xE2\x82\xAC"
             "5</p></body></html>");
  sql("create table files (id number primary key, name varchar2(400));\n"
      "insert into files values (1, '" +
      tmp_.file("a.html") + "');\ninsert into files values (2, '" + tmp_.file("b.html") +
      "');\ncommit;\n"
      "begin\n  dr_admin.create_preference('PAGE_FILES', 'FILE_DATASTORE');\n"
      "  dr_admin.create_policy('FILES_TEXT', 'FILES.NAME', 'ID', 'PAGE_FILES', 'HTMLF');\nend;\n/\ncommit;\n");
  support::ScopedEnv nls("NLS_LANG");
  nls.set("AMERICAN_AMERICA.ISO-8859-15");
  const support::ProgramRun index = drserver({"index", "FILES_TEXT"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  struct Case {
    std::string query;
    std::string keys;  // the documents found, in order of key
  };
  const std::vector<Case> cases = {
      {"syst\xE8me", "1 2"}, {"held and fast", "1"}, {"solar", "1"}, {"nerveux", "2"}, {"5", "2"},
  };
  for (const Case& c : cases) EXPECT_EQ(found("FILES_TEXT", c.query), c.keys) << c.query;
  const support::ProgramRun test =
      drserver({"test", "FILES_TEXT", "1", "ds", "ft", "-query", "syst\xE8me", "-markup", "mk", "-tags", "[,]"});
  ASSERT_EQ(test.status, 0) << test.out << test.err;
  EXPECT_NE(sql("select document from mk;\n").find("The [syst\xE8me] held\xA0"), std::string::npos)
      << sql("select document from mk;\n");
}

}  // namespace
