// A chaining filter end to end through the real programs: a file datastore
// folder holding a text, an HTML page, a WordPerfect 5.1 file and a PDF
// (all made by the test), a chaining preference (format 997, PDF by the
// per-format program pdftotext in $VELMOR_HOME/bin), `drserver index`, a
// query for a word all four hold, and `drserver test` with its HTML table
// (the binary filter's intermediate form in the pipeline test); PDF words
// past ASCII in a Latin-9 session, and a PDF program that hangs on one
// document.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/drgf_docs.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

class DrserverFiltersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    home_env_.set(home_.path());
    tmp_env_.set(tmp_.path());
    ASSERT_EQ(::mkdir(home_.file("bin").c_str(), 0755), 0);
    ASSERT_EQ(::symlink("/usr/bin/pdftotext", home_.file("bin/pdftotext").c_str()), 0);
    ASSERT_EQ(::mkdir(dir_.file("docs").c_str(), 0755), 0);
    dir_.write("docs/a.txt", "A plain text file about the quokka and its island home.\n");
    dir_.write("docs/b.html", "<html><head><title>t</title></head><body><p>A page on the quokka.</p></body></html>\n");
    dir_.write("docs/c.wpd", drgftest::wp51("WordPerfect words on a quokka"));
    dir_.write("docs/d.pdf", drgftest::pdf("Portable quokka document"));
    db_ = dir_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"APP", "app-Pw1"}}, &detail), 0) << detail;
    sql("create table docs (id number primary key, fname varchar2(200));\n"
        "insert into docs values (1, 'a.txt');\ninsert into docs values (2, 'b.html');\n"
        "insert into docs values (3, 'c.wpd');\ninsert into docs values (4, 'd.pdf');\n"
        "create table t1 (id number, document long);\ncreate table t2 (id number, document long);\n"
        "create table h (id number, document long);\ncommit;\n"
        "begin\n"
        "  dr_admin.create_preference('MY_FILES', 'FILE_DATASTORE');\n"
        "  dr_admin.set_attribute('MY_FILES', 'PATH', '" +
        dir_.file("docs") +
        "');\n"
        "  dr_admin.create_preference('MY_CHAIN', 'CHAINING_FILTER');\n"
        "  dr_admin.set_attribute('MY_CHAIN', 'FORMAT', '997');\n"
        "  dr_admin.set_attribute('MY_CHAIN', 'FORMAT_PROGRAM', '57,pdftotext');\n"
        "  dr_admin.create_policy('DOCS_IDX', 'DOCS.FNAME', 'ID', 'MY_FILES', 'MY_CHAIN');\n"
        "end;\n/\ncommit;\n");
  }

  std::string user() const { return "APP/app-Pw1@" + db_; }

  // Policy `policy` over a new table `table` whose rows 1, 2 ... name the
  // files `files` of the documents' folder, filtered by a chaining
  // preference `chain` whose PDF program (row 57) is `program`.
  void pdf_policy(const std::string& policy, const std::string& table, const std::string& chain,
                  const std::string& program, const std::vector<std::string>& files) {
    std::string script = "create table " + table + " (id number primary key, fname varchar2(200));\n";
    for (std::size_t i = 0; i < files.size(); ++i)
      script += "insert into " + table + " values (" + std::to_string(i + 1) + ", '" + files[i] + "');\n";
    sql(script + "commit;\nbegin\n  dr_admin.create_preference('" + chain + "', 'CHAINING_FILTER');\n" +
        "  dr_admin.set_attribute('" + chain + "', 'FORMAT_PROGRAM', '57," + program + "');\n" +
        "  dr_admin.create_policy('" + policy + "', '" + table + ".FNAME', 'ID', 'MY_FILES', '" + chain + "');\n" +
        "end;\n/\ncommit;\n");
  }

  // The keys of the hits of `drserver query` on `policy` for `words`, sorted.
  std::vector<std::string> found(const std::string& policy, const std::string& words) {
    const support::ProgramRun query = drserver({"query", policy, words});
    EXPECT_EQ(query.status, 0) << query.out << query.err;
    std::vector<std::string> keys;
    std::size_t at = 0;
    while (at < query.out.size()) {
      const std::size_t eol = query.out.find('\n', at);
      const std::string line = query.out.substr(at, eol - at);
      if (const std::size_t bar = line.find('|'); bar != std::string::npos) keys.push_back(line.substr(0, bar));
      at = eol == std::string::npos ? query.out.size() : eol + 1;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  support::ProgramRun drserver(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", user()};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, dir_.path());
  }

  // Installs program `name` in $VELMOR_HOME/bin: a shell script of `body`.
  void program(const std::string& name, const std::string& body) {
    home_.write("bin/" + name, "#!/bin/sh\n" + body + "\n", 0755);
  }

  std::string sql(const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user()}, script, &out, &err), 0) << script << err;
    return out;
  }

  support::TempDir dir_;   // the database and the documents
  support::TempDir home_;  // VELMOR_HOME
  support::TempDir tmp_;   // TMPDIR
  support::ScopedEnv cost_{"VLM_PWHASH_COST"};
  support::ScopedEnv home_env_{"VELMOR_HOME"};
  support::ScopedEnv tmp_env_{"TMPDIR"};
  std::string db_;
};

TEST_F(DrserverFiltersTest, ChainIndexesTextHtmlWordPerfectAndPdf) {
  const support::ProgramRun index = drserver({"index", "DOCS_IDX"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  EXPECT_NE((index.out + index.err).find("4 documents indexed"), std::string::npos) << index.out << index.err;
  const support::ProgramRun query = drserver({"query", "DOCS_IDX", "quokka"});
  ASSERT_EQ(query.status, 0) << query.out << query.err;
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < query.out.size()) {
    const std::size_t eol = query.out.find('\n', at);
    const std::string line = query.out.substr(at, eol - at);
    if (const std::size_t bar = line.find('|'); bar != std::string::npos) keys.push_back(line.substr(0, bar));
    at = eol == std::string::npos ? query.out.size() : eol + 1;
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "2", "3", "4"})) << query.out;
  // Words only one of them holds: each found in its own document.
  for (const auto& [word, key] : std::vector<std::pair<std::string, std::string>>{
           {"island", "1"}, {"page", "2"}, {"wordperfect", "3"}, {"portable", "4"}}) {
    const support::ProgramRun q = drserver({"query", "DOCS_IDX", word});
    EXPECT_EQ(q.out.substr(0, key.size() + 1), key + "|") << word << ": " << q.out << q.err;
  }
}

TEST_F(DrserverFiltersTest, PipelineTestHandsOutTheIntermediateForm) {
  struct Case {
    const char* key;
    std::string text;  // the filter's text (table T2)
    std::string html;  // the HTML form (table H); "" none
    std::string err;   // found in the run's messages
  };
  const std::vector<Case> cases = {
      {"3", "WordPerfect words on a quokka\n", "<HTML><BODY><PRE>WordPerfect words on a quokka\n</PRE></BODY></HTML>",
       ""},
      {"1", "A plain text file about the quokka and its island home.\n",
       "<HTML><BODY><PRE>A plain text file about the quokka and its island home.\n</PRE></BODY></HTML>", ""},
      {"4", "Portable quokka document", "",
       "DRG-50942: stored-procedure call failed: ICF is not supported for those documents which are indexed via a "
       "user-defined filter"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    sql("delete from t1;\ndelete from t2;\ndelete from h;\ncommit;\n");
    const support::ProgramRun t = drserver({"test", "DOCS_IDX", c.key, "T1", "T2", "-html", "H"});
    EXPECT_NE((t.out + t.err).find(c.err), std::string::npos) << t.out << t.err;
    EXPECT_NE(sql("select document from t2;\n").find(c.text), std::string::npos);
    const std::string h = sql("select count(*) from h;\nselect document from h;\n");
    if (c.html.empty()) {
      EXPECT_EQ(h.find("<HTML>"), std::string::npos) << h;
    } else {
      EXPECT_NE(h.find(c.html), std::string::npos) << h;
    }
  }
}

// A query reads the index only: it needs none of the programs the chain
// runs over documents, so it answers with VELMOR_HOME unset (or naming a
// folder without them), and so do a stored query, a query in SQL, an
// optimize and a drop of the index.  The pipeline test, which reads the
// document, still needs them.
TEST_F(DrserverFiltersTest, QueriesNeedNoFilterPrograms) {
  const support::ProgramRun index = drserver({"index", "DOCS_IDX"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  support::TempDir empty;
  for (const char* home : {"", "unset", "empty"}) {
    SCOPED_TRACE(home);
    if (std::string(home) == "unset")
      home_env_.unset();
    else
      home_env_.set(std::string(home) == "empty" ? empty.path() : std::string());
    EXPECT_EQ(found("DOCS_IDX", "quokka"), (std::vector<std::string>{"1", "2", "3", "4"}));
    EXPECT_EQ(found("DOCS_IDX", "portable"), std::vector<std::string>{"4"});
    EXPECT_EQ(sql("select id from docs where contains(fname, 'island') > 0;\n"), "1\n");
    for (const char* mode : {"5", "3"}) {
      const support::ProgramRun opt = drserver({"optimize", "DOCS_IDX", "-mode", mode});
      EXPECT_EQ(opt.status, 0) << mode << opt.out << opt.err;
    }
  }
  home_env_.unset();
  const support::ProgramRun t = drserver({"test", "DOCS_IDX", "4", "T1", "T2"});
  EXPECT_EQ(t.status, 3);
  // The first use without VELMOR_HOME says where the programs are looked for.
  EXPECT_NE(t.err.find("DRG-11208: VELMOR_HOME is not set: the filter runs its programs from $VELMOR_HOME/bin/"),
            std::string::npos)
      << t.err;
  const support::ProgramRun drop = drserver({"drop", "DOCS_IDX"});
  EXPECT_EQ(drop.status, 0) << drop.out << drop.err;
  const support::ProgramRun gone = drserver({"query", "DOCS_IDX", "quokka"});
  EXPECT_NE(gone.err.find("DRG-11447"), std::string::npos) << gone.err;
}

// pdftotext writes UTF-8: in a Latin-9 session its "système" is the
// session's own word, found by a query written in Latin-9.
TEST_F(DrserverFiltersTest, PdfWordsInALatin9Session) {
  dir_.write("docs/e.pdf", drgftest::pdf("Le syst\xE8me solaire"));
  dir_.write("docs/f.pdf", drgftest::pdf("Un syst\xE8me nerveux"));
  pdf_policy("PDFS_IDX", "PDFS", "PDF_CHAIN", "pdftotext", {"e.pdf", "f.pdf"});
  support::ScopedEnv nls("NLS_LANG");
  nls.set("AMERICAN_AMERICA.ISO-8859-15");
  const support::ProgramRun index = drserver({"index", "PDFS_IDX"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  EXPECT_EQ(found("PDFS_IDX", "syst\xE8me"), (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(found("PDFS_IDX", "solaire"), std::vector<std::string>{"1"});
}

// A PDF program that hangs on one document is stopped at the limit of
// ZYN_CONVERT_SECONDS and the run goes on with the next; what the program
// says about a broken PDF does not leak onto the run's standard error.
TEST_F(DrserverFiltersTest, AHangingProgramStopsOneDocumentOnly) {
  program("stuck", "if grep -q Frozen \"$1\"; then exec sleep 1000; fi\nexec /usr/bin/pdftotext \"$1\" \"$2\"");
  dir_.write("docs/g.pdf", drgftest::pdf("Orchard pears"));
  dir_.write("docs/h.pdf", drgftest::pdf("Frozen orchard"));
  dir_.write("docs/i.pdf", "%PDF-1.4\nnot really a PDF orchard\n");
  dir_.write("docs/j.pdf", drgftest::pdf("Orchard apples"));
  pdf_policy("STUCK_IDX", "STUCK", "STUCK_CHAIN", "stuck", {"g.pdf", "h.pdf", "i.pdf", "j.pdf"});
  support::ScopedEnv limit("ZYN_CONVERT_SECONDS");
  limit.set("1");
  const support::ProgramRun index = drserver({"index", "STUCK_IDX"});
  EXPECT_EQ(found("STUCK_IDX", "orchard"), (std::vector<std::string>{"1", "4"})) << index.out << index.err;
  EXPECT_EQ(found("STUCK_IDX", "apples"), std::vector<std::string>{"4"});
  // The two documents that failed are named with their errors, and the
  // run says so by its status.
  EXPECT_EQ(index.status, 2) << index.err;
  EXPECT_NE(index.err.find("DRG-11130: program stuck was stopped at its limit of 1 seconds"), std::string::npos)
      << index.err;
  for (const char* key : {"2", "3"})
    EXPECT_NE(index.err.find(std::string("the document of text key ") + key + " could not be read"), std::string::npos)
        << index.err;
  // pdftotext's complaints about i.pdf appear only as entries of its error.
  for (const std::string& text : {index.out, index.err}) {
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t eol = text.find('\n', at);
      const std::string line = text.substr(at, eol - at);
      if (line.find("Syntax ") != std::string::npos) {
        EXPECT_EQ(line.rfind("DRG-11131: stuck said: ", 0), 0u) << line;
      }
      at = eol == std::string::npos ? text.size() : eol + 1;
    }
  }
}

}  // namespace
