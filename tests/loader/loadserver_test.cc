// The load server's components driven through their operations, as the
// factory makes them for a policy: the directory reader's queue, two
// readers of one folder and files written, replaced or left unremovable
// while they load, the attributes each takes, a second open, the command
// translator going on to the next file within one call and stopping a
// program at its limit, the engine's run answers and the file it reads.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "loader/drbg.h"
#include "loader/folder_seal.h"
#include "support/cursor.h"
#include "support/drd_fixture.h"
#include "support/env.h"

namespace {

namespace fs = std::filesystem;

class LoadServerTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    drbgregister();
    inbox_ = dir_.path() + "/inbox";
    fs::create_directory(inbox_);
    // Policy 1: the reader on the inbox and the command translator; 2:
    // preferences with attributes their components do not take; 3: the
    // reader on the inbox and the default translator and engine.
    dictionary({
        "insert into dr$object_attribute values (1, 10, 'other', 2, 'STRING', 'Y', NULL, NULL)",
        "insert into dr$object_attribute values (1, 9, 'other', 2, 'NUMBER', 'Y', NULL, NULL)",
        "insert into dr$object_attribute values (1, 8, 'anything', 1, 'NUMBER', 'Y', NULL, NULL)",
        "insert into dr$preference values (21, 'INBOX', 'SCOTT', 1, 10)",
        "insert into dr$preference_attribute values (21, 'directory', '" + inbox_ + "', 1)",
        "insert into dr$preference values (22, 'ODD_READER', 'SCOTT', 1, 10)",
        "insert into dr$preference_attribute values (22, 'other', 'x', 1)",
        "insert into dr$preference values (23, 'ODD_PASS', 'SCOTT', 1, 9)",
        "insert into dr$preference_attribute values (23, 'other', '1', 1)",
        "insert into dr$preference values (24, 'ODD_ENGINE', 'SCOTT', 1, 8)",
        "insert into dr$preference_attribute values (24, 'anything', '1', 1)",
        "insert into dr$preference values (25, 'CONV', 'SCOTT', 2, 9)",
        "insert into dr$preference_attribute values (25, 'program', 'conv.sh', 1)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (1, 'P1', 'SCOTT', 'DOCS', 'TEXT', 'ID')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (2, 'P2', 'SCOTT', 'DOCS', 'TITLE', 'ID')",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
        "values (3, 'P3', 'SCOTT', 'DOCS', 'NOTE', 'ID')",
        "insert into dr$policy_preference values (1, 9, 21)",
        "insert into dr$policy_preference values (1, 8, 25)",
        "insert into dr$policy_preference values (2, 9, 22)",
        "insert into dr$policy_preference values (2, 8, 23)",
        "insert into dr$policy_preference values (2, 7, 24)",
        "insert into dr$policy_preference values (3, 9, 21)",
    });
    for (int i = 0; i < 3; ++i) {
      policy_[i] = drdcpolicy(kh_, i + 1);
      ASSERT_NE(policy_[i], nullptr) << stack_text();
    }
  }
  void TearDown() override {
    drdobjclear();
    DrdTest::TearDown();
  }

  // The policy's component of class `cls`, made through the factory.
  template <class T>
  T* get(int policy, std::uint32_t cls) {
    if (drdobjget(kh_, kh_->session_heap, policy_[policy - 1], cls) != 0) return nullptr;
    return static_cast<T*>(policy_[policy - 1]->comp[cls - 1].object);
  }

  void put(const std::string& name, const std::string& content) { dir_.write("inbox/" + name, content); }

  // The files left in the inbox, sorted.
  std::vector<std::string> left() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(inbox_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string inbox_;          // the reader's folder
  DrdPolicy* policy_[3] = {};  // policies 1, 2 and 3
};

TEST_F(LoadServerTest, TheReaderHandsOutThePlainFilesInNameOrder) {
  put("c.load", "c");
  put("a.load", "a");
  put("b.load", "b");
  fs::create_directory(inbox_ + "/d");
  // A name whose full path does not fit the 260-byte field is kept with
  // 12103, never cut (a cut name could name another file, which done
  // deletes) nor passed over without a word.
  const std::string longname(260 - inbox_.size(), 'x');  // inbox_ "/" longname: 261 bytes
  put(longname, "e");
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  ASSERT_NE(r, nullptr) << stack_text();
  ASSERT_EQ(r->scan(r), 0) << stack_text();
  EXPECT_NE(log().find("scanning directory: " + inbox_ + "\n"), std::string::npos) << log();
  EXPECT_EQ(stack(), (std::vector<int>{12103, 12100}));
  EXPECT_NE(stack_text().find("longer than 259 bytes: " + inbox_ + "/xxx"), std::string::npos) << stack_text();
  EXPECT_EQ(r->kept, 1);
  drueclear(kh_);

  char name[kDrbgPathSize];
  ASSERT_EQ(r->name(r, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/a.load");
  EXPECT_EQ(r->done(r), 0);
  ASSERT_EQ(r->name(r, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/b.load");
  EXPECT_EQ(r->reject(r), 0);
  EXPECT_EQ(stack(), std::vector<int>{12100});
  EXPECT_NE(stack_text().find(inbox_ + "/b.load"), std::string::npos) << stack_text();
  drueclear(kh_);
  ASSERT_EQ(r->name(r, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/c.load");
  EXPECT_EQ(r->done(r), 2);
  EXPECT_EQ(r->name(r, name), 2);
  EXPECT_EQ(r->done(r), 2);
  EXPECT_EQ(left(), (std::vector<std::string>{"b.load", "d", longname}));
  EXPECT_TRUE(stack().empty()) << stack_text();
}

// Two loads of one folder (policies 1 and 3 read the same inbox): each
// file goes to one reader only, whichever takes it first; the other passes
// over a file taken, and over one deleted since its scan, without a word.
// A FIFO is kept (12100), never handed out to an open that would wait.
TEST_F(LoadServerTest, TwoReadersOfOneFolderTakeEachFileOnce) {
  put("a.load", "a");
  put("b.load", "b");
  put("c.load", "c");
  ASSERT_EQ(::mkfifo((inbox_ + "/d.fifo").c_str(), 0600), 0);
  put("e.load", "e");
  auto* one = get<DrbgdReader>(1, kDrdClassReader);
  auto* two = get<DrbgdReader>(3, kDrdClassReader);
  ASSERT_TRUE(one != nullptr && two != nullptr && one != two) << stack_text();
  ASSERT_EQ(one->scan(one), 0);
  ASSERT_EQ(two->scan(two), 0);

  char name[kDrbgPathSize];
  ASSERT_EQ(one->name(one, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/a.load");
  ASSERT_EQ(two->name(two, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/b.load");
  EXPECT_EQ(one->done(one), 0);  // a.load deleted
  ASSERT_EQ(one->name(one, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/c.load");
  EXPECT_EQ(one->done(one), 0);
  EXPECT_EQ(two->done(two), 0);  // b.load deleted; c.load is gone too
  ASSERT_EQ(two->name(two, name), 0);
  EXPECT_EQ(std::string(name), inbox_ + "/e.load");
  EXPECT_EQ(stack(), std::vector<int>{12100});
  EXPECT_NE(stack_text().find(inbox_ + "/d.fifo"), std::string::npos) << stack_text();
  drueclear(kh_);
  EXPECT_EQ(one->name(one, name), 2);  // d.fifo kept, e.load held by two
  EXPECT_EQ(stack(), std::vector<int>{12100});
  drueclear(kh_);
  EXPECT_EQ(two->done(two), 2);
  EXPECT_EQ(left(), std::vector<std::string>{"d.fifo"});
  EXPECT_TRUE(stack().empty()) << stack_text();
}

// A file is deleted only when it is as it was when the reader took it: one
// written since (a program still writing it when the load began) is kept
// with 12102 and 12100, since its later rows would go with it.  A program
// that holds an exclusive lock on the file while it writes keeps the load
// away from it until it is done.
TEST_F(LoadServerTest, AFileWrittenWhileItLoadsIsKept) {
  struct Case {
    const char* name;
    bool append;             // more is written after the reader took the file
    bool locked;             // the writer holds the file locked while the reader scans and names
    std::vector<int> stack;  // after done
    bool kept;
  };
  const std::vector<Case> cases = {
      {"untouched", false, false, {}, false},
      {"appended to", true, false, {12102, 12100}, true},
      {"locked by its writer", false, true, {}, true},
  };
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  ASSERT_NE(r, nullptr) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& e : fs::directory_iterator(inbox_)) fs::remove(e.path());
    put("a.load", "<TEXTSTART: ID=1>\nx\n<TEXTEND>\n");
    const std::string path = inbox_ + "/a.load";
    const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    if (c.locked) {
      ASSERT_EQ(::flock(writer, LOCK_EX), 0);
    }
    ASSERT_EQ(r->scan(r), 0);
    char name[kDrbgPathSize];
    if (c.locked) {
      EXPECT_EQ(r->name(r, name), 2);
    } else {
      ASSERT_EQ(r->name(r, name), 0);
      if (c.append) {
        const std::string more = "<TEXTSTART: ID=2>\ny\n<TEXTEND>\n";
        ASSERT_EQ(::write(writer, more.data(), more.size()), static_cast<ssize_t>(more.size()));
      }
      EXPECT_EQ(r->done(r), 2);
    }
    ::close(writer);
    EXPECT_EQ(stack(), c.stack);
    if (!c.stack.empty()) {
      EXPECT_NE(stack_text().find(path), std::string::npos) << stack_text();
    }
    drueclear(kh_);
    EXPECT_EQ(fs::exists(path), c.kept);
  }
}

// Done removes the file taken and nothing else: a file moved in over the
// name while the taken one loaded (a writer that writes elsewhere and
// moves in) stays for the next load with 12108; it was deleted unloaded.
TEST_F(LoadServerTest, DoneRemovesOnlyTheFileTaken) {
  struct Case {
    const char* name;
    const char* meanwhile;   // what happens to the name between name and done
    std::vector<int> stack;  // after done
    const char* left;        // the content under the name afterwards; null: no file
  };
  const std::vector<Case> cases = {
      {"nothing", "", {}, nullptr},
      {"a new file moved in over it", "moved", {12108}, "new"},
      {"removed by someone else", "removed", {12108}, nullptr},
  };
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  ASSERT_NE(r, nullptr) << stack_text();
  const std::string path = inbox_ + "/a.load";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("a.load", "old");
    ASSERT_EQ(r->scan(r), 0);
    char name[kDrbgPathSize];
    ASSERT_EQ(r->name(r, name), 0);
    if (std::string(c.meanwhile) == "moved") {
      dir_.write("new.load", "new");
      ASSERT_EQ(::rename(dir_.file("new.load").c_str(), path.c_str()), 0);
    } else if (std::string(c.meanwhile) == "removed") {
      ASSERT_EQ(::unlink(path.c_str()), 0);
    }
    EXPECT_EQ(r->done(r), 2);
    EXPECT_EQ(stack(), c.stack);
    drueclear(kh_);
    EXPECT_EQ(r->kept, 0);
    ASSERT_EQ(fs::exists(path), c.left != nullptr);
    if (c.left != nullptr) {
      EXPECT_EQ(dir_.read("inbox/a.load"), c.left);
    }
    // Nothing is left beside it: the name moved aside to be removed is gone.
    EXPECT_EQ(left(), c.left != nullptr ? std::vector<std::string>{"a.load"} : std::vector<std::string>{});
    fs::remove(path);
  }
}

// A file the load could not remove once loaded is not handed out at all
// (12104, 12100): loaded and left, every load would load it again.  One
// whose removal fails all the same after its load is the error 12105,
// counted, so that the run fails.
TEST_F(LoadServerTest, AFileTheLoadCannotRemoveIsKeptAndSaidSo) {
  struct Case {
    const char* name;
    bool before;             // the folder is sealed before the file is named, else between name and done
    std::vector<int> stack;  // after name (before) or done
    int unremoved;
  };
  const std::vector<Case> cases = {
      {"sealed before it is named", true, {12104, 12100}, 0},
      {"sealed while it loads", false, {12105}, 1},
  };
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  ASSERT_NE(r, nullptr) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("a.load", "a");
    loadertest::FolderSeal seal(inbox_);
    ASSERT_EQ(r->scan(r), 0);
    char name[kDrbgPathSize];
    if (c.before) {
      if (!seal.seal()) GTEST_SKIP() << "the folder cannot be sealed here";
      EXPECT_EQ(r->name(r, name), 2);
    } else {
      ASSERT_EQ(r->name(r, name), 0);
      if (!seal.seal()) GTEST_SKIP() << "the folder cannot be sealed here";
      EXPECT_EQ(r->done(r), 2);
    }
    EXPECT_EQ(stack(), c.stack);
    EXPECT_NE(stack_text().find(inbox_ + "/a.load"), std::string::npos) << stack_text();
    drueclear(kh_);
    EXPECT_EQ(r->kept, 1);
    EXPECT_EQ(r->unremoved, c.unremoved);
    seal.open();
    EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
  }
}

TEST_F(LoadServerTest, AFolderWithoutPlainFilesOrNoFolderAtAll) {
  struct Case {
    const char* name;
    std::string folder;
    int answer;
    std::vector<int> stack;
  };
  fs::create_directories(inbox_ + "/only/sub");
  put("plain", "x");
  const std::vector<Case> cases = {
      {"only subfolders", inbox_ + "/only", 2, {}},
      {"a plain file", inbox_ + "/plain", 1, {51805}},
      {"a missing path", inbox_ + "/none", 1, {51805}},
  };
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  ASSERT_NE(r, nullptr) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::snprintf(r->directory, sizeof r->directory, "%s", c.folder.c_str());
    EXPECT_EQ(r->scan(r), c.answer);
    EXPECT_EQ(stack(), c.stack);
    EXPECT_NE(stack_text().find(c.stack.empty() ? "" : c.folder), std::string::npos) << stack_text();
    char name[kDrbgPathSize];
    EXPECT_EQ(r->name(r, name), 2);
    drueclear(kh_);
  }
  EXPECT_EQ(left(), (std::vector<std::string>{"only", "plain"}));
}

// Each component takes only its own attribute code (the engine none):
// anything else fails the open with internal error 100.  A second open is
// accepted for the same policy and refused for another, pushing nothing.
TEST_F(LoadServerTest, OpenTakesOnlyTheComponentsOwnAttributes) {
  for (std::uint32_t cls : {kDrdClassReader, kDrdClassTranslator, kDrdClassLoaderEngine}) {
    SCOPED_TRACE(cls);
    EXPECT_EQ(get<void>(2, cls), nullptr);
    EXPECT_EQ(stack(), std::vector<int>{100});
    drueclear(kh_);
    void* object = get<void>(3, cls);
    ASSERT_NE(object, nullptr) << stack_text();
    auto open = drdslot<DrdBindPolicy>(object, cls, 0);
    EXPECT_EQ(open(object, 3, 99), 0);
    EXPECT_EQ(open(object, 1, 99), 1);
    EXPECT_TRUE(stack().empty()) << stack_text();
  }
}

TEST_F(LoadServerTest, TheCommandTranslatorGoesOnWithTheNextFileWithinOneCall) {
  support::ScopedEnv home("VELMOR_HOME");
  home.set(dir_.path() + "/home");
  support::ScopedEnv tmp("TMPDIR");
  tmp.set(dir_.path() + "/tmp");
  fs::create_directories(dir_.path() + "/home/bin");
  fs::create_directories(dir_.path() + "/tmp");
  dir_.write("home/bin/conv.sh", "#!/bin/sh\ncase \"$1\" in *skip*) exit 0;; esac\ncat \"$1\" > \"$2\"\n", 0755);
  put("0-empty.load", "");
  put("1-skip.load", "one");
  put("2.load", "two");
  put("3-skip.load", "three");

  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  auto* t = get<DrbxTranslator>(1, kDrdClassTranslator);
  ASSERT_NE(r, nullptr) << stack_text();
  ASSERT_NE(t, nullptr) << stack_text();
  EXPECT_EQ(t->tmpl.obj, 2u);
  ASSERT_EQ(r->scan(r), 0);
  ASSERT_EQ(t->names(t, "SCOTT.DOCS", ""), 0);

  char out[kDrbgPathSize], table[kDrbgTableSize], second[kDrbgTableSize];
  std::uint8_t separate = 9;
  // The empty file gives an empty output: done.  The next gives none:
  // 12005 and rejected.  The third is converted.
  ASSERT_EQ(t->run(t, r, out, table, second, &separate), 0) << stack_text();
  EXPECT_EQ(stack(), (std::vector<int>{12005, 12100}));
  drueclear(kh_);
  EXPECT_EQ(dir_.read(std::string(out).substr(dir_.path().size() + 1)), "two");
  EXPECT_EQ(std::string(out).rfind(dir_.path() + "/tmp/drbx", 0), 0u) << out;
  EXPECT_EQ(std::string(table), "SCOTT.DOCS");
  EXPECT_EQ(separate, 0);
  EXPECT_EQ(left(), (std::vector<std::string>{"1-skip.load", "2.load", "3-skip.load"}));
  EXPECT_EQ(t->done(t, r), 0);
  EXPECT_FALSE(fs::exists(out));

  // The last file is rejected inside the call: nothing is left.
  EXPECT_EQ(t->run(t, r, out, table, second, &separate), 2);
  EXPECT_EQ(stack(), (std::vector<int>{12005, 12100}));
  EXPECT_EQ(left(), (std::vector<std::string>{"1-skip.load", "3-skip.load"}));
  EXPECT_TRUE(fs::is_empty(dir_.path() + "/tmp"));
}

// A conversion program that hangs or loops on a file is stopped at the
// limit of ZYN_CONVERT_SECONDS: that file is rejected (never loaded in
// part) and the next one is converted; a failing program's words on
// standard error come before its status.
TEST_F(LoadServerTest, TheCommandTranslatorStopsAProgramAtItsLimit) {
  support::ScopedEnv limit("ZYN_CONVERT_SECONDS");
  limit.set("1");
  support::ScopedEnv home("VELMOR_HOME");
  home.set(dir_.path() + "/home");
  support::ScopedEnv tmp("TMPDIR");
  tmp.set(dir_.path() + "/tmp");
  fs::create_directories(dir_.path() + "/home/bin");
  fs::create_directories(dir_.path() + "/tmp");
  dir_.write("home/bin/conv.sh",
             "#!/bin/sh\n"
             "cat \"$1\" > \"$2\"\n"
             "case \"$1\" in\n"
             "  *sleep*) exec sleep 1000 ;;\n"
             "  *spin*) while :; do :; done ;;\n"
             "  *talk*) : > \"$2\"; echo 'no rows in here' >&2; exit 4 ;;\n"
             "esac\n",
             0755);
  put("1-sleep.load", "one");
  put("2-spin.load", "two");
  put("3-talk.load", "three");
  put("4.load", "four");
  auto* r = get<DrbgdReader>(1, kDrdClassReader);
  auto* t = get<DrbxTranslator>(1, kDrdClassTranslator);
  ASSERT_TRUE(r != nullptr && t != nullptr) << stack_text();
  ASSERT_EQ(r->scan(r), 0);
  ASSERT_EQ(t->names(t, "SCOTT.DOCS", ""), 0);
  char out[kDrbgPathSize], table[kDrbgTableSize], second[kDrbgTableSize];
  std::uint8_t separate = 9;
  ASSERT_EQ(t->run(t, r, out, table, second, &separate), 0) << stack_text();
  EXPECT_EQ(stack(), (std::vector<int>{11130, 12007, 12100, 11130, 12007, 12100, 11131, 12003, 12005, 12100}))
      << stack_text();
  EXPECT_EQ(support::error_text(kh_, 1),
            "DRG-11130: program conv.sh was stopped at its limit of 1 seconds (ZYN_CONVERT_SECONDS)");
  EXPECT_EQ(support::error_text(kh_, 7), "DRG-11131: conv.sh said: no rows in here");
  drueclear(kh_);
  EXPECT_EQ(dir_.read(std::string(out).substr(dir_.path().size() + 1)), "four");
  EXPECT_EQ(t->done(t, r), 2);  // the last file
  EXPECT_EQ(left(), (std::vector<std::string>{"1-sleep.load", "2-spin.load", "3-talk.load"}));
  EXPECT_TRUE(fs::is_empty(dir_.path() + "/tmp"));
}

// The engine's run: 2 when every file loaded (or none was there), 0 when it
// rejected at least one.
TEST_F(LoadServerTest, TheEngineAnswersWhetherItRejectedAFile) {
  ASSERT_EQ(support::exec(kh_->connection, "create table docs (id number primary key, text long)"), 0);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    int answer;
  };
  const std::vector<Case> cases = {
      {"no file", {}, 2},
      {"every file loads", {{"a.load", "<TEXTSTART: ID=1>\nx\n<TEXTEND>\n"}}, 2},
      {"one is rejected",
       {{"b.load", "<TEXTSTART: ID=2>\nx\n<TEXTEND>\n"}, {"c.load", "<TEXTSTART: ID=2>\nagain\n"}},
       0},
  };
  auto* r = get<DrbgdReader>(3, kDrdClassReader);
  auto* t = get<DrbxTranslator>(3, kDrdClassTranslator);
  auto* e = get<DrbegEngine>(3, kDrdClassLoaderEngine);
  ASSERT_TRUE(r != nullptr && t != nullptr && e != nullptr) << stack_text();
  ASSERT_EQ(t->names(t, "SCOTT.DOCS", ""), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, content] : c.files) put(name, content);
    EXPECT_NE(r->scan(r), 1);
    EXPECT_EQ(e->run(e, t, r), c.answer) << stack_text();
    drueclear(kh_);
  }
  EXPECT_EQ(left(), std::vector<std::string>{"c.load"});
}

// A table name is written into SQL only when it is [owner.]identifier:
// anything else rejects the file before a statement is made.
TEST_F(LoadServerTest, ATableNameThatIsNoIdentifierRejectsTheFile) {
  ASSERT_EQ(support::exec(kh_->connection, "create table docs (id number primary key, text long)"), 0);
  put("a.load", "<TEXTSTART: ID=1>\nx\n<TEXTEND>\n");
  auto* r = get<DrbgdReader>(3, kDrdClassReader);
  auto* t = get<DrbxTranslator>(3, kDrdClassTranslator);
  auto* e = get<DrbegEngine>(3, kDrdClassLoaderEngine);
  ASSERT_TRUE(r != nullptr && t != nullptr && e != nullptr) << stack_text();
  ASSERT_EQ(t->names(t, "docs where 1=0 --", ""), 0);
  ASSERT_EQ(r->scan(r), 0);
  EXPECT_EQ(e->run(e, t, r), 0);
  EXPECT_NE(log().find("DRG-12101: table name docs where 1=0 -- is not [owner.]name"), std::string::npos) << log();
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
  EXPECT_EQ(support::column(kh_->connection, "select count(*) from docs"), "0");
}

// The engine reads only the file the reader took: one moved in over the
// name between the taking and the engine's open is not read (12109), and
// stays for the next load.
TEST_F(LoadServerTest, TheEngineReadsOnlyTheFileTaken) {
  ASSERT_EQ(support::exec(kh_->connection, "create table docs (id number primary key, text long)"), 0);
  put("a.load", "<TEXTSTART: ID=1>\nold\n<TEXTEND>\n");
  auto* r = get<DrbgdReader>(3, kDrdClassReader);
  auto* e = get<DrbegEngine>(3, kDrdClassLoaderEngine);
  ASSERT_TRUE(r != nullptr && e != nullptr) << stack_text();
  ASSERT_EQ(r->scan(r), 0);
  char name[kDrbgPathSize];
  ASSERT_EQ(r->name(r, name), 0);
  EXPECT_EQ(drbegload(e, name, "SCOTT.DOCS", 0, &r->claim), 0) << log();  // the file taken
  dir_.write("new.load", "<TEXTSTART: ID=2>\nnew\n<TEXTEND>\n");
  ASSERT_EQ(::rename(dir_.file("new.load").c_str(), name), 0);
  EXPECT_EQ(drbegload(e, name, "SCOTT.DOCS", 0, &r->claim), 1);
  EXPECT_NE(log().find("DRG-12109: file " + std::string(name) + " is not the file taken for this load"),
            std::string::npos)
      << log();
  EXPECT_EQ(support::column(kh_->connection, "select count(*) from docs"), "1");
  EXPECT_EQ(r->reject(r), 2);
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
}

// A table name longer than its field is refused with the limit named,
// by the translator (97 bytes) and by the engine (63), never cut.
TEST_F(LoadServerTest, ATableNameLongerThanItsFieldIsRefused) {
  auto* t = get<DrbxTranslator>(3, kDrdClassTranslator);
  auto* e = get<DrbegEngine>(3, kDrdClassLoaderEngine);
  ASSERT_TRUE(t != nullptr && e != nullptr) << stack_text();
  struct Case {
    const char* name;
    std::size_t length;
    bool engine;          // handed to the engine, else to the translator
    const char* message;  // the limit's part of the message
  };
  const std::vector<Case> cases = {
      {"the translator's field", 98, false, "DRG-12107: the table name is longer than 97 bytes: SSS"},
      {"the engine's field", 64, true, "DRG-12107: the table name is longer than 63 bytes: SSS"},
  };
  put("a.load", "<TEXTSTART: ID=1>\nx\n<TEXTEND>\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string table(c.length, 'S');
    if (c.engine) {
      EXPECT_EQ(drbegload(e, (inbox_ + "/a.load").c_str(), table.c_str(), 0), 1);
      EXPECT_NE(log().find(c.message), std::string::npos) << log();
    } else {
      EXPECT_EQ(t->names(t, table.c_str(), ""), 1);
      EXPECT_EQ(stack(), std::vector<int>{12107});
      EXPECT_NE(stack_text().find(c.message), std::string::npos) << stack_text();
      EXPECT_EQ(t->table[0], '\0');
    }
    drueclear(kh_);
  }
  EXPECT_EQ(left(), std::vector<std::string>{"a.load"});
}

}  // namespace
