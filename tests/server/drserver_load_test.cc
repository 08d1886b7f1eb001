// `drserver load P` through the real programs: a folder of small load
// files, a policy whose directory reader names it (and a translator where
// a case needs one), the rows of the table and the files left afterwards.
// Conversion programs are shell scripts in a temporary VELMOR_HOME/bin.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

// A row of ID n with `text` as its value.
std::string row(int id, const std::string& text, const std::string& more = "") {
  return "<TEXTSTART: ID=" + std::to_string(id) + more + ">\n" + text + "\n<TEXTEND>\n";
}

class DrserverLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    ASSERT_NO_FATAL_FAILURE(fresh());
  }

  // A new database with DEMO's table DOCS and BOB, and an empty inbox.
  void fresh() {
    db_ = tmp_.file("t" + std::to_string(++made_) + ".db");
    inbox_ = tmp_.file("inbox");
    fs::remove_all(inbox_);
    fs::create_directory(inbox_);
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"DEMO", "demo"}, {"BOB", "bob"}}, &detail), 0) << detail;
    sql("DEMO",
        "create table docs (id number primary key, title varchar2(80), use varchar2(10), published date, "
        "text long);\n");
  }

  std::string user(const std::string& name) const { return name + "/" + (name == "DEMO" ? "demo" : "bob") + "@" + db_; }

  // The output of `script` run by vlm sql as `name` (its errors fail the test).
  std::string sql(const std::string& name, const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user(name)}, script, &out, &err), 0) << script << err;
    return out;
  }

  // Policy DOCS_TEXT of DEMO on DOCS.TEXT, its directory reader on
  // `folder` (the inbox when empty); with `object`, a translator
  // preference of that object whose attribute `attr` is `value`.
  void policy(const std::string& folder = "", const std::string& object = "", const std::string& attr = "",
              const std::string& value = "") {
    std::string s =
        "begin\n  dr_admin.create_preference('INBOX', 'DIRECTORY_READER');\n"
        "  dr_admin.create_preference('ENGINE', 'LOADER_ENGINE');\n"
        "  dr_admin.set_attribute('INBOX', 'DIRECTORY', '" +
        (folder.empty() ? inbox_ : folder) + "');\n";
    if (!object.empty())
      s += "  dr_admin.create_preference('CONV', '" + object + "');\n  dr_admin.set_attribute('CONV', '" + attr +
           "', '" + value + "');\n";
    s += "  dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID', reader => 'INBOX', loader_engine => 'ENGINE'" +
         std::string(object.empty() ? "" : ", translator => 'CONV'") + ");\nend;\n/\ncommit;\n";
    sql("DEMO", s);
  }

  void put(const Files& files) {
    for (const auto& [name, content] : files) tmp_.write("inbox/" + name, content);
  }

  // drserver as `name` with `args`; standard output and error together.
  support::ProgramRun drserver(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", user(name)};
    all.insert(all.end(), args.begin(), args.end());
    support::ProgramRun r = support::run_built_program("drserver", all, {}, tmp_.path());
    r.err = r.out + r.err;
    return r;
  }

  // The files left in the inbox, sorted.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inbox_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The ids of the table's rows, in order, one a line.
  std::string ids() { return sql("DEMO", "select id from docs order by id;\n"); }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // database, inbox and programs
  std::string db_;                              // the database file
  std::string inbox_;                           // the folder of load files
  int made_ = 0;                                // databases made so far
};

// Expects the texts in `want` in `text` in that order.
void in_order(const std::string& text, const std::vector<std::string>& want) {
  std::size_t at = 0;
  for (const std::string& w : want) {
    const std::size_t found = text.find(w, at);
    ASSERT_NE(found, std::string::npos) << "missing (in order): " << w << "\n" << text;
    at = found + w.size();
  }
}

TEST_F(DrserverLoadTest, EachFileIsLoadedAndDeletedOrRejectedAndKept) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> messages;  // in this order on the output
    std::vector<std::string> kept;      // files left in the folder
    std::string ids;                    // rows of the table afterwards
  };
  const std::vector<Case> cases = {
      {"the second of three files names a column the table lacks",
       {{"a.load", row(1, "one") + row(2, "two")},
        {"b.load", row(3, "three") + row(4, "four", ", NOPE=1") + row(5, "five")},
        {"c.load", row(6, "six")}},
       {"scanning directory: " + inbox_ + "\n", "DRG-11509: row not loaded at line 4\n",
        "DRG-11502: column NOPE does not exist in the table (line 4)\n", "DRG-11509: row not loaded at line 4\n",
        "DRG-11514: load ended at line 4\n", "DRG-12100: file " + inbox_ + "/b.load is not loaded"},
       {"b.load"},
       "1\n2\n3\n6\n"},
      {"every file loads", {{"a.load", row(1, "one")}, {"b.load", row(2, "two")}}, {}, {}, "1\n2\n"},
      {"an empty folder", {}, {"scanning directory: " + inbox_ + "\n"}, {}, ""},
      {"an empty load file",
       {{"e.load", ""}},
       {"DRG-11514: load ended at line 0\n", "DRG-12100: file " + inbox_ + "/e.load"},
       {"e.load"},
       ""},
      {"a file ending after a header",
       {{"f.load", row(1, "one") + "<TEXTSTART: ID=2>\nhalf a row\n"}},
       {"DRG-11500: end of file inside a row or thesaurus entry at line 5\n", "DRG-11514: load ended at line 5\n",
        "DRG-12100: file " + inbox_ + "/f.load"},
       {"f.load"},
       "1\n"},
      {"a pair without its '='",
       {{"h.load", row(1, "one") + row(2, "two", ", TITLE 'x'") + row(3, "three")}},
       {"DRG-11509: row not loaded at line 4\n", "DRG-11511", "DRG-11509: row not loaded at line 4\n",
        "DRG-11514: load ended at line 4\n"},
       {"h.load"},
       "1\n"},
      {"a value too long for its column",
       {{"i.load", row(1, "one", ", TITLE='" + std::string(81, 't') + "'") + row(2, "two")}},
       {"DRG-11509: row not loaded at line 1\n", "DRG-11515", "DRG-11509: row not loaded at line 1\n",
        "DRG-11514: load ended at line 1\n"},
       {"i.load"},
       ""},
      {"a key the table has already: that row alone is refused",
       {{"j.load", row(1, "one") + row(1, "again") + row(2, "two")}},
       {"DRG-11509: row not loaded at line 6\n"},
       {},
       "1\n2\n"},
      {"a closing tag without its '>': the next row is not taken into this one",
       {{"k.load", row(1, "one") + "<TEXTSTART: ID=2>\ntwo\n<TEXTEND\n" + row(3, "three")}},
       {"DRG-11513: misplaced tag at line 7\n", "DRG-11514: load ended at line 7\n",
        "DRG-12100: file " + inbox_ + "/k.load"},
       {"k.load"},
       "1\n"},
      {"a LONG value one byte too long",
       {{"g.load", row(1, std::string(65535, 'x'))}},
       {"DRG-11505", "DRG-11508", "DRG-11514", "DRG-12100"},
       {"g.load"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh());
    policy();
    put(c.files);
    const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
    EXPECT_EQ(r.status, 0) << r.err;
    in_order(r.err, c.messages);
    if (c.messages.empty()) {
      EXPECT_EQ(r.err.find("DRG-"), std::string::npos) << r.err;
    }
    EXPECT_EQ(left(), c.kept);
    EXPECT_EQ(ids(), c.ids);
  }
}

// A file its writer holds locked (flock) is passed over and stays for the
// next load, which takes it once the writer is done: neither run loads a
// row of it twice or deletes it early.
TEST_F(DrserverLoadTest, AFileItsWriterHoldsLockedWaitsForTheNextLoad) {
  policy();
  put({{"a.load", row(1, "one")}, {"b.load", row(2, "two")}, {"c.load", row(3, "three")}});
  const int writer = ::open((inbox_ + "/b.load").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(::flock(writer, LOCK_EX), 0);
  support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("DRG-"), std::string::npos) << r.err;
  EXPECT_EQ(left(), std::vector<std::string>{"b.load"});
  EXPECT_EQ(ids(), "1\n3\n");
  const std::string more = row(4, "four");
  ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
  ::close(writer);
  r = drserver("DEMO", {"load", "DOCS_TEXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(left().empty());
  EXPECT_EQ(ids(), "1\n2\n3\n4\n");
}

// The engine knows only the two tags: USE is a plain column name; a DATE
// column is bound without a mask; a LONG value of 65,535 bytes loads whole.
TEST_F(DrserverLoadTest, ColumnsAreBoundAsTheyStand) {
  policy();
  std::string value;
  while (value.size() + 100 <= 65535) value += std::string(99, 'w') + "\n";
  value += std::string(65535 - value.size() - 1, 'z');  // row() adds the last newline
  put({{"a.load", row(1, "x", ", USE='u', TITLE='t', PUBLISHED='2001-02-03'")}, {"b.load", row(2, value)}});
  const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("DEMO", "select id, use, title, published, length(text) from docs order by id;\n"),
            "1|u|t|2001-02-03 00:00:00|2\n2||||65535\n");
  EXPECT_TRUE(left().empty());
}

TEST_F(DrserverLoadTest, AFolderThatCannotBeListedFailsTheRun) {
  struct Case {
    const char* name;
    std::string folder;
    int status;
    std::string message;
  };
  tmp_.write("plain", "not a folder");
  fs::create_directories(tmp_.file("subs/one"));
  const std::vector<Case> cases = {
      {"a plain file", tmp_.file("plain"), 3, "DRG-51805: cannot read folder " + tmp_.file("plain") + "\n"},
      {"a missing path", tmp_.file("nowhere"), 3, "DRG-51805: cannot read folder " + tmp_.file("nowhere") + "\n"},
      {"only subfolders", tmp_.file("subs"), 0, "scanning directory: " + tmp_.file("subs") + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh());
    policy(c.folder);
    const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  EXPECT_TRUE(fs::is_directory(tmp_.file("subs/one")));
}

class DrserverCommandTest : public DrserverLoadTest {
 protected:
  void SetUp() override {
    DrserverLoadTest::SetUp();
    home_ = tmp_.file("home");
    fs::create_directories(home_ + "/bin");
    fs::create_directories(tmp_.file("tmp"));
    // Logs each input name, writes nothing for names with "skip", copies
    // the input otherwise and then fails for names with "fail".
    tmp_.write("home/bin/conv.sh",
               "#!/bin/sh\n"
               "printf '%s\\n' \"$1\" >> \"$VELMOR_HOME/args.txt\"\n"
               "case \"$1\" in *skip*) exit 0;; esac\n"
               "cat \"$1\" > \"$2\"\n"
               "case \"$1\" in *fail*) exit 1;; esac\n"
               "exit 0\n",
               0755);
    home_env_.set(home_);
    tmpdir_.set(tmp_.file("tmp"));
  }

  std::string home_;
  support::ScopedEnv home_env_{"VELMOR_HOME"};
  support::ScopedEnv tmpdir_{"TMPDIR"};
};

TEST_F(DrserverCommandTest, TheProgramConvertsEachFileFromAnArgumentVector) {
  policy("", "COMMAND_TRANSLATOR", "PROGRAM", "conv.sh");
  put({{"a b;$(x).load", row(1, "one")}, {"e.load", ""}, {"fail.load", row(2, "two")}, {"skip.load", row(3, "three")}});
  const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
  EXPECT_EQ(r.status, 0) << r.err;
  in_order(r.err, {"executing command: " + home_ + "/bin/conv.sh " + inbox_ + "/fail.load " + tmp_.file("tmp/drbx"),
                   "DRG-12003: conversion program ended with status 1\n",
                   "DRG-12005: conversion of " + inbox_ + "/skip.load gave no output\n",
                   "DRG-12100: file " + inbox_ + "/skip.load is not loaded"});
  EXPECT_EQ(ids(), "1\n2\n");
  EXPECT_EQ(left(), std::vector<std::string>{"skip.load"});
  // The odd name reached the program as it stands; no output file is left.
  EXPECT_EQ(tmp_.read("home/args.txt"),
            inbox_ + "/a b;$(x).load\n" + inbox_ + "/e.load\n" + inbox_ + "/fail.load\n" + inbox_ + "/skip.load\n");
  EXPECT_TRUE(fs::is_empty(tmp_.file("tmp")));
}

TEST_F(DrserverCommandTest, AProgramThatCannotBeRunFailsTheRunAndReadsNothing) {
  struct Case {
    const char* name;
    std::string program;
    bool home;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"no home",
       "conv.sh",
       false,
       {"DRG-12004: VELMOR_HOME is not set\n", "DRG-12002: conversion program not available: conv.sh\n", "DRG-51501"}},
      {"a path in the name",
       "../bin/conv.sh",
       true,
       {"DRG-12002: conversion program not available: ../bin/conv.sh\n", "DRG-51501"}},
      {"no such program", "none.sh", true, {"DRG-12002: conversion program not available: ", "/bin/none.sh\n"}},
      {"a path too long for its field",
       std::string(770, 'p'),
       true,
       {"DRG-12002: conversion program not available: " + std::string(100, 'p'), "DRG-51501"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh());
    home_env_.set(home_);
    if (!c.home) home_env_.unset();
    policy("", "COMMAND_TRANSLATOR", "PROGRAM", c.program);
    put({{"a.load", row(1, "one")}});
    const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
    EXPECT_EQ(r.status, 3) << r.err;
    in_order(r.err, c.messages);
    EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
    EXPECT_EQ(ids(), "");
  }
}

// The pass-through translator with attribute 1 = 1: each row's value is
// the content of the file its load file names.
TEST_F(DrserverLoadTest, SeparateValuesComeFromTheNamedFiles) {
  tmp_.write("v1.txt", "first value\nwith two lines\n");
  tmp_.write("v2.txt", "");  // an empty value is stored as NULL
  policy("", "PASS_THROUGH_TRANSLATOR", "SEPARATE", "1");
  put({{"a.load", row(1, tmp_.file("v1.txt")) + row(2, tmp_.file("v2.txt"))}});
  const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(sql("DEMO", "select id, length(text) from docs order by id;\n"), "1|27\n2|\n");
  EXPECT_EQ(sql("DEMO", "select text from docs where id = 1;\n"), "first value\nwith two lines\n\n");
}

// A reader preference that names an object this program does not carry
// (an administrator's change of the dictionary) is said as such: the
// policy exists, so the run never answers that it does not.
TEST_F(DrserverLoadTest, AComponentThatCannotBeMadeIsNotAMissingPolicy) {
  policy();
  put({{"a.load", row(1, "one")}});
  ASSERT_EQ(support::run_vlm({"adduser", db_, "ADM", "--admin"}, "adm\n"), 0);
  std::string out, err;
  ASSERT_EQ(
      support::run_vlm({"sql", "ADM/adm@" + db_},
                       "update dr$preference set pre_obj_id = 7 where pre_name = 'INBOX';\ncommit;\n", &out, &err),
      0)
      << err;
  const support::ProgramRun r = drserver("DEMO", {"load", "DOCS_TEXT"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_NE(r.err.find("DRG-10831: the component of class 10 of policy 1 cannot be made"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("DRG-50607"), std::string::npos) << r.err;
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
  EXPECT_EQ(ids(), "");
}

// Sync then indexes exactly the rows that were loaded; someone else's
// policy is refused before anything is read or deleted.
TEST_F(DrserverLoadTest, SyncIndexesTheLoadedRowsAndOnlyTheOwnerLoads) {
  policy();
  support::ProgramRun r = drserver("DEMO", {"index", "DOCS_TEXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  put({{"a.load", row(1, "river stone") + row(2, "lamp")},
       {"b.load", row(3, "river") + row(4, "river", ", NOPE=1") + row(5, "river")}});

  r = drserver("BOB", {"load", "DEMO.DOCS_TEXT"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("DRG-50607: policy DEMO.DOCS_TEXT does not exist"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("scanning directory"), std::string::npos) << r.err;
  EXPECT_EQ(left(), (std::vector<std::string>{"a.load", "b.load"}));

  r = drserver("DEMO", {"load", "DOCS_TEXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = drserver("DEMO", {"sync", "DOCS_TEXT"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The text keys of the hits, sorted.
  auto keys = [&](const char* text) {
    const support::ProgramRun q = drserver("DEMO", {"query", "DOCS_TEXT", text});
    EXPECT_EQ(q.status, 0) << q.err;
    std::vector<std::string> found;
    for (std::size_t at = 0; at < q.out.size();) {
      const std::size_t end = q.out.find('\n', at);
      const std::string line = q.out.substr(at, end - at);
      found.push_back(line.substr(0, line.find('|')));
      at = end == std::string::npos ? q.out.size() : end + 1;
    }
    std::sort(found.begin(), found.end());
    return found;
  };
  EXPECT_EQ(keys("river"), (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(keys("lamp"), std::vector<std::string>{"2"});
}

}  // namespace
