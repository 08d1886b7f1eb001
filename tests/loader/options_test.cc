// The loader's command line: option matching, values, prompts, the log
// file, and the exit statuses that follow.
#include <unistd.h>

#include <string>
#include <vector>

#include "loader/loader_fixture.h"

namespace loadertest {
namespace {

class OptionsTest : public LoaderTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoaderTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(sql("CREATE TABLE docs (id NUMBER PRIMARY KEY, text LONG);\n"));
    std::string s;
    for (int i = 1; i <= 10; ++i) s += "<TEXTSTART: ID=" + std::to_string(i) + ">\nrow\n<TEXTEND>\n";
    write("ten.load", s);
    write("t.ths", "cat\nSYN feline\n");
  }
  // The "Inserting"/"Committing" lines of a -verbose run, in order.
  static std::string batches(const std::string& out) {
    std::string b;
    std::istringstream s(out);
    for (std::string line; std::getline(s, line);)
      if (line.rfind("Inserting", 0) == 0 || line == "Committing") b += line + "|";
    return b;
  }
};

// Each case: the arguments after the user, the exit status, and a text
// that the output must hold.
TEST_F(OptionsTest, OptionTable) {
  struct Case {
    std::vector<std::string> args;  // the command line after the connect text's option
    const char* user_option;        // how -user is spelled
    int status;                     // exit status
    std::string expect;             // text the output (or batch trace) must hold
  };
  const Case cases[] = {
      {{"-name", "docs", "-file", "ten.load"}, "-u", 0, ""},
      {{"-name", "docs", "-file", "ten.load"}, "-us", 0, ""},
      {{"-name", "docs", "-file", "ten.load", "-t"}, "-user", 0, ""},
      {{"-name", "TH1", "-file", "t.ths", "-th", "-verbose"}, "-user", 0, "2 lines processed\n"},
      {{"-name", "docs", "-file", "ten.load", "-x"}, "-user", 3, "DRG-10100: no option matches argument -x"},
      {{"-name", "docs", "-file", "ten.load", "-"}, "-user", 3, "DRG-10100: no option matches argument -\n"},
      {{"-name", "docs", "-file"}, "-user", 3, "DRG-10101"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "-1"}, "-user", 3, "DRG-10101"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "0", "-verbose"},
       "-user",
       3,
       "DRG-11507: invalid LONG buffer size 0 bytes"},
      // A size past the largest buffer is refused with the value as typed
      // and the range, also past what 32 bits hold.
      {{"-name", "docs", "-file", "ten.load", "-longsize", "12000000"},
       "-user",
       3,
       "DRG-11522: value of option -longsize refused: 12000000 kilobytes is not from 1 to 2097151\n"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "2097152"},
       "-user",
       3,
       "DRG-11522: value of option -longsize refused: 2097152 kilobytes is not from 1 to 2097151\n"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "99999999999"},
       "-user",
       3,
       "DRG-11522: value of option -longsize refused: 99999999999 kilobytes is not from 1 to 2097151\n"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "1", "-verbose"},
       "-user",
       0,
       "Inserting 10 Row(s)|Committing|"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "4", "-commitafter", "256", "-verbose"},
       "-user",
       0,
       "Inserting 7 Row(s)|Committing|Inserting 3 Row(s)|Committing|"},
      {{"-name", "docs", "-file", "ten.load", "-longsize", "4", "-commitafter", "300", "-verbose"},
       "-user",
       0,
       "Inserting 7 Row(s)|Inserting 3 Row(s)|Committing|"},
      {{"-name", "docs", "-file", "nosuch.load"}, "-user", 3, "DRG-11516"},
      {{"-name", "docs", "-file", std::string(70, 'f')}, "-user", 3, "DRG-11522"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    std::vector<std::string> args = {c.user_option, connect()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = loader(args);
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, c.status) << shown << r.out << r.err;
    EXPECT_TRUE(r.out.find(c.expect) != std::string::npos || batches(r.out).find(c.expect) != std::string::npos)
        << shown << "\n"
        << r.out;
    if (c.status == 0 && c.args[1] == "docs") {
      EXPECT_EQ(count("SELECT count(*) FROM docs"), 10);
    }
  }
}

// Every text option has a field of fixed size: a value that fills it is
// taken, a longer one is refused with the limit named, given on the
// command line or at the prompt, never cut.
TEST_F(OptionsTest, EachTextOptionsLimitIsNamed) {
  const std::string file63(63, 'f');
  write(file63, read("ten.load"));
  struct Case {
    std::vector<std::string> args;  // after -user and its value
    std::string input;              // answers to the prompts
    int status;
    std::string expect;
  };
  const Case cases[] = {
      {{"-name", "docs", "-file", file63}, "", 0, ""},
      {{"-name", "docs", "-file", file63 + "f"},
       "",
       3,
       "DRG-11522: value of option -file refused: longer than 63 bytes"},
      {{"-name", "docs"}, file63 + "f\n", 3, "DRG-11522: value of option -file refused: longer than 63 bytes"},
      {{"-name", std::string(64, 'n'), "-file", "ten.load"},
       "",
       3,
       "DRG-11522: value of option -name refused: longer than 63 bytes"},
      {{"-name", "docs", "-file", "ten.load", "-log", std::string(64, 'l')},
       "",
       3,
       "DRG-11522: value of option -log refused: longer than 63 bytes"},
      {{"-name", "docs", "-file", "ten.load", "-date", std::string(23, 'D')},
       "",
       3,
       "DRG-11522: value of option -date refused: longer than 22 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    std::vector<std::string> args = {"-user", connect()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Result r = loader(args, c.input);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
    EXPECT_EQ(count("SELECT count(*) FROM docs"), c.status == 0 ? 10 : 0);
  }
  Result r = loader({"-user", std::string(128, 'u'), "-name", "docs", "-file", "ten.load"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("DRG-11522: value of option -user refused: longer than 127 bytes"), std::string::npos) << r.out;
}

// A value error on the command line ends before the logon.
TEST_F(OptionsTest, BadValueIsNotConnected) {
  Result r = loader({"-verbose", "-user", connect(), "-name", "docs", "-file", "ten.load", "-longsize", "0"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Not Connected\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Disconnected"), std::string::npos);
}

// Missing required options are prompted for in table order, after every
// argument was read; no answer is 10102.
TEST_F(OptionsTest, PromptsInOrder) {
  Result r = loader({"-verbose"}, connect() + "\ndocs\nten.load\n");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("Enter user: Enter name: Enter file: "), std::string::npos) << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM docs"), 10);

  r = loader({"-user", connect(), "-file", "ten.load"}, "\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("Enter name: "), std::string::npos);
  EXPECT_NE(r.out.find("DRG-10102"), std::string::npos) << r.out;
}

// The password is never shown, and a wrong one ends with the database's
// message and status 3.
TEST_F(OptionsTest, WrongPassword) {
  Result r = loader({"-user", std::string(kUser) + "/wrong@" + db_, "-name", "docs", "-file", "ten.load", "-verbose"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.out.find("VLM-01017"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("wrong"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Disconnected"), std::string::npos);
}

// A database file named wrong is refused at logon with the database's
// message that names it, as drserver and vlm refuse it, in each job; no
// file is made under the name.
TEST_F(OptionsTest, AMistypedDatabaseFileIsNamed) {
  const std::string missing = path("test.bd");
  const std::string user = std::string(kUser) + "/" + kPassword + "@" + missing;
  write("thes.txt", "cat\nSYN feline\n");
  const std::vector<std::vector<std::string>> jobs = {
      {"-user", user, "-name", "docs", "-file", "ten.load"},
      {"-user", user, "-name", "docs", "-file", "ten.load", "-verbose"},
      {"-user", user, "-name", "PETS", "-file", "thes.txt", "-thes"},
      {"-user", user, "-name", "PETS", "-file", "dump.txt", "-thesdump"},
  };
  for (const auto& args : jobs) {
    SCOPED_TRACE(args.back());
    Result r = loader(args);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(lines_with(r.out, "VLM-16001: the database file does not exist: " + missing), 1) << r.out;
    EXPECT_EQ(r.out.find("VLM-00600"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Disconnected"), std::string::npos) << r.out;
    EXPECT_NE(access(missing.c_str(), F_OK), 0) << "a file was made under the name";
  }
}

// With -log the error stack goes to the log file; prompts, "Disconnected"
// and the counts stay on standard output.
TEST_F(OptionsTest, LogFileTakesTheErrorStack) {
  write("bad.load", "<TEXTSTART: ID=1, NOPE=1>\nx\n<TEXTEND>\n<TEXTSTART: ID=2>\ny\n<TEXTEND>\n");
  Result r = loader({"-user", connect(), "-file", "bad.load", "-log", "run.log", "-verbose"}, "docs\n");
  EXPECT_EQ(r.status, 0) << r.out;
  const std::string log = read("run.log");
  EXPECT_EQ(lines_with(log, "DRG-11509"), 1) << log;
  EXPECT_EQ(lines_with(log, "DRG-11502"), 1) << log;
  EXPECT_EQ(r.out.find("DRG-"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Enter name: "), std::string::npos);
  EXPECT_NE(r.out.find("Disconnected\n"), std::string::npos);
  EXPECT_NE(r.out.find("6 lines processed, 1 row(s) inserted\n"), std::string::npos) << r.out;
}

// A log file that is the file of -file is refused before anything is
// opened, under its own name or another: it emptied the load file.
TEST_F(OptionsTest, LogFileIsNotTheInput) {
  for (const char* log : {"ten.load", "./ten.load"}) {
    const std::string before = read("ten.load");
    Result r = loader({"-user", connect(), "-name", "docs", "-file", "ten.load", "-log", log});
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(lines_with(r.out, "DRG-11522: value of option -log refused: names the file of -file"), 1) << r.out;
    EXPECT_EQ(read("ten.load"), before) << log;
    EXPECT_EQ(count("SELECT count(*) FROM docs"), 0);
  }
}

// The log, and the dump of -thesdump, may not be the database file (under
// any name, also the one VLM_DATABASE gives) nor its -wal or -shm file:
// opening the log for writing, or putting the dump in place, destroyed the
// database.  Each is refused before anything is opened.
TEST_F(OptionsTest, NoFileTheLoaderWritesIsTheDatabase) {
  ASSERT_EQ(loader({"-user", connect(), "-name", "t", "-file", "t.ths", "-thes"}).status, 0);
  // A session of the test stays open, so the -wal and -shm files exist.
  ASSERT_EQ(count("SELECT count(*) FROM docs"), 0);
  const std::string base = db_.substr(db_.rfind('/') + 1);
  ASSERT_EQ(access((db_ + "-wal").c_str(), F_OK), 0);
  support::ScopedEnv database("VLM_DATABASE");
  database.set(db_);
  const std::string bare = std::string(kUser) + "/" + kPassword;  // the database from VLM_DATABASE
  struct Case {
    std::vector<std::string> args;  // the whole command line
    const char* option;             // the option refused
  };
  const Case cases[] = {
      {{"-user", connect(), "-name", "docs", "-file", "ten.load", "-log", db_}, "-log"},
      {{"-user", connect(), "-name", "docs", "-file", "ten.load", "-log", "./" + base}, "-log"},
      {{"-user", bare, "-name", "docs", "-file", "ten.load", "-log", base}, "-log"},
      {{"-user", connect(), "-name", "docs", "-file", "ten.load", "-log", base + "-wal"}, "-log"},
      {{"-user", connect(), "-name", "t", "-file", "t.ths", "-thes", "-log", base + "-shm"}, "-log"},
      {{"-user", connect(), "-name", "t", "-file", db_, "-thesdump"}, "-file"},
      {{"-user", bare, "-name", "t", "-file", "./" + base, "-thesdump", "-log", "run.log"}, "-file"},
      {{"-user", connect(), "-name", "t", "-file", base + "-wal", "-thesdump"}, "-file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
    Result r = loader(c.args);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(
        lines_with(r.out, std::string("DRG-11522: value of option ") + c.option + " refused: names the database file"),
        1)
        << r.out;
    // The database is whole: a new session reads it and the thesaurus
    // dumps.
    vcilogoff(&lda_);
    EXPECT_EQ(count("SELECT count(*) FROM docs"), 0);
    EXPECT_EQ(loader({"-user", connect(), "-name", "t", "-file", "dump.ths", "-thesdump"}).status, 0);
    EXPECT_EQ(read("dump.ths"), "cat\nSYN feline\n");
  }
  // A log or dump beside the database, under another name, is written.
  EXPECT_EQ(loader({"-user", connect(), "-name", "docs", "-file", "ten.load", "-log", db_ + ".log"}).status, 0);
  EXPECT_EQ(count("SELECT count(*) FROM docs"), 10);
}

}  // namespace
}  // namespace loadertest
