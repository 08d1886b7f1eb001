// `drserver load P` through the real programs, for what a run over a
// real folder meets: files that are no load files, links, names too long,
// a file moved in over the name being loaded, a folder the load may not
// remove files from, and every text field that has a limit.  Each run
// ends with the counts of files loaded, rows inserted and files kept.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "loader/folder_seal.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace loadertest {
namespace {

namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // name, content

// A row of ID n with `text` as its value.
std::string row(int id, const std::string& text, const std::string& more = "") {
  return "<TEXTSTART: ID=" + std::to_string(id) + more + ">\n" + text + "\n<TEXTEND>\n";
}

// A header line of exactly `length` bytes (at least 47) built of pairs:
// ID and five columns of up to 2000 bytes each.
std::string pairs_line(std::size_t length) {
  const std::size_t text = length - 47;  // "<TEXTSTART: ID=1", five ", X=''", ">"
  std::string line = "<TEXTSTART: ID=1";
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t n = text / 5 + (k < text % 5 ? 1 : 0);
    line += ", " + std::string(1, static_cast<char>('A' + k)) + "='" + std::string(n, 'x') + "'";
  }
  return line + ">";
}

class FolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    ASSERT_NO_FATAL_FAILURE(fresh());
  }

  // A new database with DEMO's table DOCS (no key, so that a row loaded
  // twice shows) and an empty inbox.
  void fresh() {
    db_ = tmp_.file("t" + std::to_string(++made_) + ".db");
    inbox_ = tmp_.file("inbox");
    fs::remove_all(inbox_);
    fs::create_directory(inbox_);
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"DEMO", "demo"}}, &detail), 0) << detail;
    sql("create table docs (id number, title varchar2(80), a varchar2(2000), b varchar2(2000), c varchar2(2000), "
        "d varchar2(2000), e varchar2(2000), text long);\n");
  }

  std::string user() const { return "DEMO/demo@" + db_; }

  // The output of `script` run by vlm sql (its errors fail the test).
  std::string sql(const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user()}, script, &out, &err), 0) << script << err;
    return out;
  }

  // Policy DOCS_TEXT on DOCS.TEXT, its directory reader on `folder` (the
  // inbox when empty); with `program`, the command translator running it.
  void policy(const std::string& folder = "", const std::string& program = "") {
    std::string s =
        "begin\n  dr_admin.create_preference('INBOX', 'DIRECTORY_READER');\n"
        "  dr_admin.set_attribute('INBOX', 'DIRECTORY', '" +
        (folder.empty() ? inbox_ : folder) + "');\n";
    if (!program.empty())
      s += "  dr_admin.create_preference('CONV', 'COMMAND_TRANSLATOR');\n"
           "  dr_admin.set_attribute('CONV', 'PROGRAM', '" +
           program + "');\n";
    s += "  dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID', reader => 'INBOX'" +
         std::string(program.empty() ? "" : ", translator => 'CONV'") + ");\nend;\n/\ncommit;\n";
    sql(s);
  }

  void put(const Files& files) {
    for (const auto& [name, content] : files) tmp_.write("inbox/" + name, content);
  }

  // drserver load DOCS_TEXT; standard output and error together.
  support::ProgramRun load() {
    support::ProgramRun r =
        support::run_built_program("drserver", {"-user", user(), "load", "DOCS_TEXT"}, {}, tmp_.path());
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
  std::string ids() { return sql("select id from docs order by id;\n"); }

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

// What one run says about each kind of file, the files it leaves and the
// rows it inserts; the last line counts them.
TEST_F(FolderTest, EachFileIsReportedAndTheRunCounted) {
  struct Case {
    const char* name;
    Files files;
    std::vector<std::string> messages;  // in this order on the output
    std::vector<std::string> kept;      // files left in the folder
    std::string ids;                    // rows of the table afterwards
    std::string link = {};              // a link of this name in the folder to a load file outside it
  };
  tmp_.write("outside.load", row(9, "from outside the folder"));
  const std::string longname(259 - inbox_.size(), 'n');  // inbox_ "/" longname: 260 bytes
  const std::string value(65536, 'v');
  const std::vector<Case> cases = {
      {"every file loads",
       {{"a.load", row(1, "one") + row(2, "two")}, {"b.load", row(3, "three")}},
       {"2 file(s) loaded, 3 row(s) inserted, 0 file(s) kept\n"},
       {},
       "1\n2\n3\n"},
      {"a note beside the load files holds no row: it stays",
       {{"a.load", row(1, "one")}, {"notes.txt", "Load these on Monday, then sync\n"}},
       {"DRG-12106: file " + inbox_ + "/notes.txt holds no row\n",
        "DRG-12100: file " + inbox_ + "/notes.txt is not loaded and stays in the folder\n",
        "1 file(s) loaded, 1 row(s) inserted, 1 file(s) kept\n"},
       {"notes.txt"},
       "1\n"},
      {"a link to a load file outside the folder is not followed",
       {{"a.load", row(1, "one")}},
       {"DRG-12100: file " + inbox_ + "/link.load is not loaded and stays in the folder\n",
        "1 file(s) loaded, 1 row(s) inserted, 1 file(s) kept\n"},
       {"link.load"},
       "1\n",
       "link.load"},
      {"a name too long for its field is said so",
       {{longname, row(1, "one")}},
       // (A message shows the first 200 bytes or so of a long text.)
       {"DRG-12103: a file name is longer than 259 bytes: " + inbox_ + "/nnnnnnnn",
        "DRG-12100: file " + inbox_ + "/nnnnnnnn", "0 file(s) loaded, 0 row(s) inserted, 1 file(s) kept\n"},
       {longname},
       ""},
      {"a column given twice is a row problem",
       {{"a.load", row(1, "one") + "<TEXTSTART: ID=79, ID=80>\ntwo\n<TEXTEND>\n"}},
       {"DRG-11509: row not loaded at line 4\n", "DRG-11524: column ID is given twice (line 4)\n",
        "DRG-11514: load ended at line 4\n", "DRG-12100: file " + inbox_ + "/a.load is not loaded",
        "0 file(s) loaded, 1 row(s) inserted, 1 file(s) kept\n"},
       {"a.load"},
       "1\n"},
      {"a header line over the line buffer, though built of pairs",
       {{"a.load", row(1, "one") + pairs_line(8153).replace(15, 1, "2") + "\nv\n<TEXTEND>\n"}},
       {"DRG-11523: line 4 does not fit the line buffer of 8152 bytes\n", "DRG-11514: load ended at line 4\n",
        "0 file(s) loaded, 1 row(s) inserted, 1 file(s) kept\n"},
       {"a.load"},
       "1\n"},
      {"a LONG value too long names the buffer, not an option of rirozav",
       {{"a.load", row(1, value)}},
       {"DRG-11505: LONG value at line 2 does not fit the LONG buffer of 65535 bytes\n"},
       {"a.load"},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh());
    policy();
    put(c.files);
    if (!c.link.empty()) fs::create_symlink(tmp_.file("outside.load"), inbox_ + "/" + c.link);
    const support::ProgramRun r = load();
    EXPECT_EQ(r.status, 0) << r.err;
    in_order(r.err, c.messages);
    EXPECT_EQ(r.err.find("-longsize"), std::string::npos) << r.err;
    EXPECT_EQ(left(), c.kept);
    EXPECT_EQ(ids(), c.ids);
  }
  EXPECT_TRUE(fs::exists(tmp_.file("outside.load")));
}

// A writer that writes each file elsewhere and moves it in may move a new
// version in over the name while the load reads the one before (here the
// conversion program does it, during the load): the new version stays
// for the next load, which loads it; it was deleted unloaded.
TEST_F(FolderTest, AFileMovedInOverTheNameBeingLoadedStays) {
  const std::string home = tmp_.file("home");
  fs::create_directories(home + "/bin");
  fs::create_directories(tmp_.file("tmp"));
  tmp_.write("home/bin/swap.sh",
             "#!/bin/sh\ncat \"$1\" > \"$2\"\n"
             "if [ -f \"$VELMOR_HOME/next.load\" ]; then mv \"$VELMOR_HOME/next.load\" \"$1\"; fi\n",
             0755);
  support::ScopedEnv home_env("VELMOR_HOME");
  home_env.set(home);
  support::ScopedEnv tmpdir("TMPDIR");
  tmpdir.set(tmp_.file("tmp"));
  policy("", "swap.sh");
  put({{"a.load", row(1, "first version")}});
  tmp_.write("home/next.load", row(2, "second version"));

  support::ProgramRun r = load();
  EXPECT_EQ(r.status, 0) << r.err;
  in_order(r.err, {"DRG-12108: file " + inbox_ + "/a.load was replaced or removed while it loaded",
                   "1 file(s) loaded, 1 row(s) inserted, 0 file(s) kept\n"});
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
  EXPECT_EQ(ids(), "1\n");

  r = load();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err.find("DRG-"), std::string::npos) << r.err;
  EXPECT_TRUE(left().empty());
  EXPECT_EQ(ids(), "1\n2\n");
}

// A file the load could not remove once loaded would be loaded again by
// every run (three copies after three runs): it is not loaded at all,
// and every run says why.
TEST_F(FolderTest, AFileTheLoadCannotRemoveIsNotLoaded) {
  policy();
  put({{"a.load", row(1, "one")}});
  FolderSeal seal(inbox_);
  if (!seal.seal()) GTEST_SKIP() << "the folder cannot be sealed here";
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    const support::ProgramRun r = load();
    EXPECT_EQ(r.status, 0) << r.err;
    in_order(r.err, {"DRG-12104: file " + inbox_ + "/a.load could not be removed from the folder after its load (",
                     "DRG-12100: file " + inbox_ + "/a.load is not loaded",
                     "0 file(s) loaded, 0 row(s) inserted, 1 file(s) kept\n"});
  }
  seal.open();
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
  EXPECT_EQ(ids(), "");
}

// Every text the load server keeps in a field of fixed size is refused
// with the limit named when it does not fit, never cut or passed over.
TEST_F(FolderTest, ATextLongerThanItsFieldIsRefusedWithItsLimit) {
  const std::string home = tmp_.file("home");
  fs::create_directories(home + "/bin");
  tmp_.write("home/bin/conv.sh", "#!/bin/sh\ncat \"$1\" > \"$2\"\n", 0755);
  // A temporary folder whose files' names (its path, "/drbx" and six
  // more) pass 259 bytes.
  std::string deep = tmp_.file("t");
  while (deep.size() < 250) deep += "/" + std::string(std::min<std::size_t>(40, 250 - deep.size()), 'd');
  fs::create_directories(deep);
  struct Case {
    const char* name;
    std::string folder;   // the reader's folder; the inbox when empty
    std::string program;  // the command translator's program; none when empty
    std::string home;     // VELMOR_HOME
    std::string tmpdir;   // TMPDIR
    std::string message;
  };
  const std::string folder = "/" + std::string(299, 'f');
  const std::string program = std::string(776 - home.size(), 'p');  // its path: 781 bytes
  const std::vector<Case> cases = {
      {"the folder", folder, "", home, "", "DRG-12107: the folder name is longer than 259 bytes: /fffffffff"},
      {"the home", "", "conv.sh", "/" + std::string(300, 'h'), "",
       "DRG-12107: VELMOR_HOME is longer than 259 bytes: /hhhhhhhhh"},
      {"the program's path", "", program, home, "",
       "DRG-12107: the program's path is longer than 779 bytes: " + home + "/bin/ppppppppp"},
      {"a temporary file", "", "conv.sh", home, deep,
       "DRG-12107: the temporary file name is longer than 259 bytes: " + deep.substr(0, 80)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(fresh());
    support::ScopedEnv home_env("VELMOR_HOME");
    home_env.set(c.home);
    support::ScopedEnv tmpdir("TMPDIR");
    if (!c.tmpdir.empty()) tmpdir.set(c.tmpdir);
    policy(c.folder, c.program);
    put({{"a.load", row(1, "one")}});
    const support::ProgramRun r = load();
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
    EXPECT_EQ(ids(), "");
  }
  EXPECT_TRUE(fs::is_empty(deep));
}

}  // namespace
}  // namespace loadertest
