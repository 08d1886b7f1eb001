// A database file named wrong, through the real programs: a name that
// does not exist is refused at logon with a message that says so and
// names it (never as an internal error), nothing is made under that name,
// and `vlm create` still makes it afterwards.  A file that exists but is
// no database is not called missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

class DatabaseFileTest : public ::testing::Test {
 protected:
  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the test's folder
};

TEST_F(DatabaseFileTest, AMistypedFileIsNamedAsMissing) {
  cost_.set(support::kTestHashCost);
  const std::string missing = tmp_.file("demo.bd");
  const std::string said = "VLM-16001: the database file does not exist: " + missing;
  struct Case {
    const char* what;
    const char* program;            // vlm or drserver
    std::vector<std::string> args;  // its arguments
    std::string input;              // its standard input
    int status;                     // its exit status
  };
  const Case cases[] = {
      {"vlm sql", "vlm", {"sql", "DEMO/demo@" + missing}, "select 1 from dual;\n", 1},
      {"vlm adduser", "vlm", {"adduser", missing, "DEMO"}, "demo\n", 1},
      {"drserver query", "drserver", {"-user", "DEMO/demo@" + missing, "query", "DOCS_TEXT", "water"}, "", 3},
      {"drserver index", "drserver", {"-user", "DEMO/demo@" + missing, "index", "DOCS_TEXT"}, "", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const support::ProgramRun run = support::run_built_program(c.program, c.args, c.input, tmp_.path());
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("VLM-00600"), std::string::npos) << run.err;
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "a file was made under the name";
  }
  // The name is free for the database it was meant to be.
  ASSERT_EQ(support::run_vlm({"create", missing}, ""), 0);
  ASSERT_EQ(support::run_vlm({"adduser", missing, "DEMO"}, "demo\n"), 0);
  std::string out, err;
  EXPECT_EQ(support::run_vlm({"sql", "DEMO/demo@" + missing}, "select 1 from dual;\n", &out, &err), 0) << err;
  EXPECT_EQ(out, "1\n");

  // A file that is there but holds no database is not missing.
  tmp_.write("notes.txt", "not a database, but long enough to be read as a header of one: ........\n");
  const support::ProgramRun notes =
      support::run_built_program("vlm", {"sql", "DEMO/demo@" + tmp_.file("notes.txt")}, "select 1 from dual;\n");
  EXPECT_EQ(notes.status, 1);
  EXPECT_EQ(notes.err.find("does not exist"), std::string::npos) << notes.err;
}

}  // namespace
