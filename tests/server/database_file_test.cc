// A database file named wrong, through the real programs: a name that
// does not exist is refused at logon with a message that says so and
// names it (never as an internal error), nothing is made under that name,
// and `vlm create` still makes it afterwards.  A file that exists but is
// no database is not called missing, and is left as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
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

// A file that is no database of this system is refused at every logon
// and left byte for byte as it was, with nothing made beside it: another
// program's SQLite database kept its journal (a logon had switched it to
// WAL for good), and an empty file stays empty (a logon had made it a
// database file without a catalogue).  Only `vlm create` makes a database.
TEST_F(DatabaseFileTest, AFileOfAnotherKindIsLeftAsItWas) {
  cost_.set(support::kTestHashCost);
  const std::string other = tmp_.file("other.sqlite");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(
      sqlite3_exec(db, "create table notes (body text); insert into notes values ('kept');", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_close(db);
  tmp_.write("empty.db", "");
  struct Case {
    const char* what;
    const char* program;            // vlm or drserver
    std::vector<std::string> args;  // its arguments, FILE for the file
    std::string input;              // its standard input
    int status;                     // its exit status
  };
  const Case cases[] = {
      {"vlm sql", "vlm", {"sql", "DEMO/demo@FILE"}, "select 1 from dual;\n", 1},
      {"vlm adduser", "vlm", {"adduser", "FILE", "DEMO"}, "demo\n", 1},
      {"drserver query", "drserver", {"-user", "DEMO/demo@FILE", "query", "DOCS_TEXT", "water"}, "", 3},
  };
  for (const std::string& file : {other, tmp_.file("empty.db")}) {
    const std::string before = tmp_.read(std::filesystem::path(file).filename().string());
    for (const Case& c : cases) {
      SCOPED_TRACE(file + ": " + c.what);
      std::vector<std::string> args = c.args;
      for (std::string& a : args)
        if (const std::size_t at = a.find("FILE"); at != std::string::npos) a.replace(at, 4, file);
      const support::ProgramRun run = support::run_built_program(c.program, args, c.input, tmp_.path());
      EXPECT_EQ(run.status, c.status) << run.out << run.err;
      EXPECT_NE(run.err.find("not a database of this system: " + file), std::string::npos) << run.err;
      EXPECT_TRUE(tmp_.read(std::filesystem::path(file).filename().string()) == before) << "the file was changed";
      for (const char* beside : {"-wal", "-shm", ".sessions"})
        EXPECT_NE(access((file + beside).c_str(), F_OK), 0) << beside << " was made";
    }
  }
  // The other program still reads its database as it wrote it.
  ASSERT_EQ(sqlite3_open(other.c_str(), &db), SQLITE_OK);
  std::string mode;
  sqlite3_exec(
      db, "pragma journal_mode;",
      [](void* to, int, char** values, char**) {
        *static_cast<std::string*>(to) = values[0];
        return 0;
      },
      &mode, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(mode, "delete");
}

}  // namespace
