// A database that cannot be written, used through the real programs by a
// user who may only read it: the logon succeeds without registering the
// session, what only reads works (`vlm sql` queries, `drserver query`),
// and every change, from `vlm sql`, `drserver` and `rirozav` alike,
// answers that the database is read-only instead of an internal error.
// Three ways of being read-only: the file's mode (its folder writable, so
// the reader makes the -wal and -shm files it reads through), a folder
// that cannot be written either, and a read-only mount; in the last two
// the file is read as it stands, unless a -wal file beside it may hold
// commits, which are never passed over: the logon then says it is
// read-only.
//
// The programs run as a user the modes stop: the test's own when it is
// not root; when it is, an unprivileged uid (root may write any file).
// The mount is a read-only bind mount of the test's folder over itself,
// made in a mount namespace of the program's own (root only; skipped
// where the system allows none).
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw7-secret";
constexpr uid_t kReaderId = 65534;  // the unprivileged uid (and gid) a root test runs the programs as

// Everything written into `fd` from its start.
std::string read_all(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

// How a reader meets the database.
enum class Reader {
  kUnprivileged,  // as the test's own user, or kReaderId when the test is root
  kMounted,       // as root, with `dir` a read-only bind mount of itself
};

// In a forked child: makes folder `dir` a read-only bind mount of itself in
// a mount namespace of the child's own.  Only calls that are safe between
// fork and exec; true when it worked.
bool mount_read_only(const char* dir) {
  return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(dir, dir, nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, dir, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// True when this test may make read-only bind mounts (see mount_read_only).
bool can_mount(const std::string& dir) {
  if (geteuid() != 0) return false;
  const pid_t pid = fork();
  if (pid == 0) _exit(mount_read_only(dir.c_str()) && access(dir.c_str(), W_OK) != 0 && errno == EROFS ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs argv[0] (a path) with `input` on its standard input in folder `dir`
// as a reader of kind `how`.
support::ProgramRun run_as_reader(const std::vector<std::string>& argv, const std::string& input,
                                  const std::string& dir, Reader how) {
  support::ProgramRun run;
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const int in = memfd_create("stdin", MFD_CLOEXEC), out = memfd_create("stdout", MFD_CLOEXEC),
            err = memfd_create("stderr", MFD_CLOEXEC);
  if (in < 0 || out < 0 || err < 0 || write(in, input.data(), input.size()) != static_cast<ssize_t>(input.size()) ||
      lseek(in, 0, SEEK_SET) != 0) {
    run.err = std::string("cannot set up the streams: ") + std::strerror(errno);
    return run;
  }
  const bool root = geteuid() == 0;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(dir.c_str()) != 0) _exit(126);
    if (how == Reader::kMounted && !mount_read_only(dir.c_str())) _exit(125);
    if (how == Reader::kUnprivileged && root &&
        (setgroups(0, nullptr) != 0 || setgid(kReaderId) != 0 || setuid(kReaderId) != 0))
      _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  run.out = read_all(out);
  run.err = read_all(err);
  run.status = pid > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  close(in);
  close(out);
  close(err);
  return run;
}

class ReadOnlyDatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}}, &detail), 0) << detail;
    std::string out, err;
    ASSERT_EQ(support::run_vlm({"sql", connect()},
                               "create table docs (id number primary key, body varchar2(200));\n"
                               "create table ldocs (id number primary key, text long);\n"
                               "insert into docs values (1, 'the lighthouse keeper');\n"
                               "insert into docs values (2, 'bread and water');\n"
                               "commit;\n"
                               "begin dr_admin.create_policy('P', 'DOCS.BODY', 'ID'); end;\n/\n",
                               &out, &err),
              0)
        << out << err;
    support::ProgramRun index =
        support::run_built_program("drserver", {"-user", connect(), "index", "P"}, {}, tmp_.path());
    ASSERT_EQ(index.status, 0) << index.out << index.err;
    tmp_.write("docs.load", "<TEXTSTART: ID=5>\nfive\n<TEXTEND>\n");
    // Every session has ended: the file holds all, and no -wal or -shm
    // file is left beside it.
    ASSERT_EQ(access((db_ + "-wal").c_str(), F_OK), -1);
    ASSERT_EQ(chmod(db_.c_str(), 0444), 0);
  }
  void TearDown() override { chmod(tmp_.path().c_str(), 0700); }

  std::string connect() const { return "APP/" + std::string(kPassword) + "@" + db_; }

  // Runs program `name` with `args` as a reader of kind `how`, in the
  // test's folder.
  support::ProgramRun reader(const char* name, const std::vector<std::string>& args, const std::string& input = {},
                             Reader how = Reader::kUnprivileged) {
    return run_as_reader(support::built_argv(name, args), input, tmp_.path(), how);
  }

  // Every program a reader of kind `how` runs: the reads work, each change
  // says the database is read-only.
  void reads_work_and_changes_are_refused(Reader how);

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the test's folder
  std::string db_;                              // database file
};

void ReadOnlyDatabaseTest::reads_work_and_changes_are_refused(Reader how) {
  const std::string read_only = "VLM-16000: the database is read-only";
  struct {
    const char* what;               // the run
    const char* program;            // vlm, drserver or rirozav
    std::vector<std::string> args;  // after the program's connect argument
    std::string input;              // its standard input
    int status;                     // its exit status
    std::string printed;            // what it prints (standard output and error), in part
  } const cases[] = {
      {"a query",
       "vlm",
       {},
       "select id, body from docs order by id;\n",
       0,
       "1|the lighthouse keeper\n2|bread and water\n"},
      {"an unregistered session",
       "vlm",
       {},
       "select userenv('SESSIONID') from dual;\nselect count(*) from v$session;\n",
       0,
       "0\n0\n"},
      {"an insert", "vlm", {}, "insert into docs values (3, 'x');\n", 1, read_only},
      {"DDL", "vlm", {}, "create table more (x number);\n", 1, read_only},
      {"a block that writes",
       "vlm",
       {},
       "begin dr_admin.create_preference('LEX', 'BASIC_LEXER'); end;\n/\n",
       1,
       read_only},
      {"a text query", "drserver", {"query", "P", "lighthouse"}, "", 0, "1|"},
      {"a counted text query", "drserver", {"query", "P", "-count", "water"}, "", 0, "\n1\n"},
      {"indexing", "drserver", {"index", "P"}, "", 3, read_only},
      {"the change queue", "drserver", {"sync", "P"}, "", 3, read_only},
      {"a server", "drserver", {"serve"}, "", 3, read_only},
      {"a load", "rirozav", {"-name", "ldocs", "-file", "docs.load"}, "", 3, read_only},
      {"a text query in SQL, which needs a result table",
       "vlm",
       {},
       "select id from docs where contains(body, 'lighthouse') > 0;\n",
       1,
       read_only},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args;
    if (std::string(c.program) == "vlm") {
      args = {"sql", connect()};
    } else {
      args = {"-user", connect()};
      args.insert(args.end(), c.args.begin(), c.args.end());
    }
    const support::ProgramRun run = reader(c.program, args, c.input, how);
    const std::string printed =
        run.err + run.out;  // drserver: start-up notes and errors on standard error, results after
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << printed;
    EXPECT_NE(printed.find(c.printed), std::string::npos) << c.what << "\n" << printed;
    EXPECT_EQ(printed.find("VLM-00600"), std::string::npos) << c.what << "\n" << printed;
  }
}

TEST_F(ReadOnlyDatabaseTest, ReadsWorkAndEveryChangeSaysTheDatabaseIsReadOnly) {
  // The folder lets the reader make the database's -wal and -shm files.
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0777), 0);
  reads_work_and_changes_are_refused(Reader::kUnprivileged);
}

// No -wal or -shm file can be made: the file is read as it stands.
TEST_F(ReadOnlyDatabaseTest, AFolderThatCannotBeWrittenEitherIsReadAsItStands) {
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
  reads_work_and_changes_are_refused(Reader::kUnprivileged);
}

TEST_F(ReadOnlyDatabaseTest, AReadOnlyMountIsReadAsItStands) {
  if (!can_mount(tmp_.path()))
    GTEST_SKIP() << "no read-only bind mount can be made here (needs root and mount namespaces)";
  reads_work_and_changes_are_refused(Reader::kMounted);
}

// A -wal file beside the database may hold commits the file does not:
// where no reader can make the -shm file to read them through, the logon
// says the database is read-only rather than read the file without them.
TEST_F(ReadOnlyDatabaseTest, AFolderThatCannotBeWrittenWithAWalFileSaysSoAtLogon) {
  tmp_.write("t.db-wal", std::string(4096, 'w'));
  ASSERT_EQ(chmod(tmp_.path().c_str(), 0555), 0);
  const support::ProgramRun sql = reader("vlm", {"sql", connect()}, "select count(*) from docs;\n");
  EXPECT_EQ(sql.status, 1);
  EXPECT_EQ(sql.out, "");
  EXPECT_NE(sql.err.find("VLM-16000: the database is read-only"), std::string::npos) << sql.out << sql.err;
  const support::ProgramRun query = reader("drserver", {"-user", connect(), "query", "P", "lighthouse"});
  EXPECT_EQ(query.status, 3);
  EXPECT_NE(query.err.find("VLM-16000: the database is read-only"), std::string::npos) << query.out << query.err;
  EXPECT_NE(query.err.find("DRG-11100"), std::string::npos) << query.out << query.err;
}

}  // namespace
