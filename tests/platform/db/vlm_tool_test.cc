// The `vlm` tool through its real executable: create, adduser, sql.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using support::run_vlm;

class VlmTool : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string vlm = support::built_program("vlm");
    ASSERT_FALSE(vlm.empty()) << "DOVRANE_BIN must name the apps build folder";
    ASSERT_TRUE(std::filesystem::exists(vlm)) << vlm;
    db_ = dir_.file("tool.db");
    cost_.set(support::kTestHashCost);
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir dir_;                        // temporary directory
  std::string db_;                              // database file
};

TEST_F(VlmTool, CreateAddUserAndRunStatements) {
  ASSERT_EQ(run_vlm({"create", db_}, ""), 0);
  std::string err;
  EXPECT_EQ(run_vlm({"create", db_}, "", nullptr, &err), 1);  // refuses an existing file
  EXPECT_FALSE(err.empty());
  ASSERT_EQ(run_vlm({"adduser", db_, "loader"}, "Load-Pw9\n"), 0);
  EXPECT_EQ(run_vlm({"adduser", db_, "loader"}, "Other-Pw\n"), 1);  // exists

  std::string out;
  const std::string script =
      "create table docs (id number, title varchar2(20),\n"
      "  body long);\n"
      "insert into docs values (1, 'first', 'text');\n"
      "insert into docs values (2, null, '0042');\n"
      "select id, title, body from docs order by id;\n"
      "select banner from v$version;\n";
  ASSERT_EQ(run_vlm({"sql", "loader/Load-Pw9@" + db_}, script, &out, &err), 0) << err;
  EXPECT_EQ(out.substr(0, out.find("Velmor7")), "1|first|text\n2||0042\n");
  EXPECT_NE(out.find("\nVelmor7"), std::string::npos);
  EXPECT_EQ(err, "");

  // A failing statement prints its message and the run goes on; exit 1.
  ASSERT_EQ(run_vlm({"sql", "loader/Load-Pw9@" + db_},
                    "select * from nosuch;\nbegin\n  null;\nend;\n/\nselect count(*) from docs;\n", &out, &err),
            1);
  EXPECT_EQ(out, "2\n");
  EXPECT_NE(err.find("VLM-00942: "), std::string::npos) << err;
  EXPECT_NE(err.find("VLM-06550: "), std::string::npos) << err;

  EXPECT_EQ(run_vlm({"sql", "loader/wrong@" + db_}, "select 1 from dual;\n", &out, &err), 1);
  EXPECT_NE(err.find("VLM-01017: "), std::string::npos) << err;
}

// A plain user reaches the dialect's functions and nothing else of the
// engine's: extension loading, the FTS3 tokenizer (which hands out a
// library address) and random blobs are refused by name, and no value may
// grow past the largest the database holds.
TEST_F(VlmTool, PlainUserReachesOnlyTheDialectsFunctions) {
  ASSERT_EQ(run_vlm({"create", db_}, ""), 0);
  ASSERT_EQ(run_vlm({"adduser", db_, "plain"}, "Plain-Pw9\n"), 0);
  struct Case {
    std::string sql;    // one statement
    int status;         // exit status of vlm sql
    std::string out;    // standard output
    std::string error;  // text standard error holds ("" for none)
  };
  const Case cases[] = {
      {"select nvl(null, 'a'), upper('b'), length('abc'), substr('abcd', 2, 2), count(*) from dual;", 0, "a|B|3|bc|1\n",
       ""},
      {"select fts3_tokenizer('simple') from dual;", 1, "",
       "VLM-00904: invalid identifier: function fts3_tokenizer is not available"},
      {"select FTS3_TOKENIZER('simple', x'00') from dual;", 1, "",
       "VLM-00904: invalid identifier: function FTS3_TOKENIZER is not available"},
      {"select load_extension('/nonexistent/lib.so') from dual;", 1, "",
       "VLM-00904: invalid identifier: function load_extension is not available"},
      {"select length(randomblob(900000000)) from dual;", 1, "", "function randomblob is not available"},
      {"select length(rpad('x', 268435457)) from dual;", 1, "", "VLM-01489: "},
      {"select length(rpad('x', 1000)) from dual;", 0, "1000\n", ""},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(run_vlm({"sql", "plain/Plain-Pw9@" + db_}, c.sql + "\n", &out, &err), c.status) << c.sql << err;
    EXPECT_EQ(out, c.out) << c.sql;
    if (c.error.empty()) {
      EXPECT_EQ(err, "") << c.sql;
    } else {
      EXPECT_NE(err.find(c.error), std::string::npos) << c.sql << "\n" << err;
    }
  }
}

// Statements end at every ';' outside quotes and comments, so several on
// one line run in turn (as a line pasted from the README does); a ';' in a
// quoted text, a quoted name or a comment ends nothing, a text may run over
// a line end after a ';', and a block may follow a statement on its line.
TEST_F(VlmTool, SeveralStatementsOnOneLineRunInTurn) {
  ASSERT_EQ(run_vlm({"create", db_}, ""), 0);
  ASSERT_EQ(run_vlm({"adduser", db_, "plain"}, "Plain-Pw9\n"), 0);
  struct Case {
    const char* what;
    std::string script;  // standard input of vlm sql
    int status;          // its exit status
    std::string out;     // standard output
    std::string error;   // text standard error holds ("" for none)
  };
  const Case cases[] = {
      {"two on a line", "select 1 from dual; select 2 from dual;\n", 0, "1\n2\n", ""},
      {"a line without its last ';' goes on", "select 1 from dual; select\n2 from dual;\n", 0, "1\n2\n", ""},
      {"';' inside a quoted text", "select 'a;b' from dual; select 'c' from dual;\n", 0, "a;b\nc\n", ""},
      {"a quoted text over a line end after ';'", "select 'a;\nb' from dual;\n", 0, "a;\nb\n", ""},
      {"';' inside a quoted name", "select 1 \"x;y\" from dual; select 2 from dual;\n", 0, "1\n2\n", ""},
      {"a comment after the last", "select 1 from dual; -- the end; really\nselect 2 from dual;\n", 0, "1\n2\n", ""},
      {"a block after a statement",
       "select 1 from dual; begin dr_admin.create_preference('S', 'STOP_LIST'); end;\n/\n"
       "select pre_name from dr$preference where pre_name = 'S';\n",
       0, "1\nS\n", ""},
      {"a failing one between", "select 1 from dual; select * from nosuch; select 2 from dual;\n", 1, "1\n2\n",
       "VLM-00942: "},
      {"empty statements", "; ;select 1 from dual;;\n", 0, "1\n", ""},
      {"not ended at the end", "select 1 from dual; select 2 from dual\n", 1, "1\n",
       "vlm: statement not ended at end of input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out, err;
    EXPECT_EQ(run_vlm({"sql", "plain/Plain-Pw9@" + db_}, c.script, &out, &err), c.status) << err;
    EXPECT_EQ(out, c.out);
    if (c.error.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.error), std::string::npos) << err;
    }
  }
}

// The transaction left open at the end of the input is committed at
// log-off; a commit that fails there (the write-ahead log cannot grow: a
// full disk, here a limit of 600 KB on the size of vlm's files, past which
// a write fails, SIGXFSZ being ignored, rather than ending the program)
// fails the run with the database's reason, as a failing statement's
// message gives it, and keeps no row.
TEST_F(VlmTool, ACommitThatFailsAtLogOffSaysWhy) {
  ASSERT_EQ(run_vlm({"create", db_}, ""), 0);
  ASSERT_EQ(run_vlm({"adduser", db_, "loader"}, "Load-Pw9\n"), 0);
  const std::string user = "loader/Load-Pw9@" + db_;
  ASSERT_EQ(run_vlm({"sql", user}, "create table t (id number, txt varchar2(4000));\ncommit;\n"), 0);
  std::string rows;  // about 1 MB, no commit
  for (int i = 0; i < 1000; ++i)
    rows += "insert into t values (" + std::to_string(i) + ", '" + std::string(1000, 'x') + "');\n";
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);  // an ignored signal stays ignored in vlm
  const support::ProgramRun run = support::run_program(
      {"/usr/bin/prlimit", "--fsize=614400", "--", support::built_program("vlm"), "sql", user}, rows);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("VLM-00600: internal error of the database layer: disk I/O error"), std::string::npos)
      << run.err;
  std::string out, err;
  ASSERT_EQ(run_vlm({"sql", user}, "select count(*) from t;\n", &out, &err), 0) << err;
  EXPECT_EQ(out, "0\n");
}

}  // namespace
