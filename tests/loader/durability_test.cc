// A load killed with SIGKILL in its middle: every row it committed is in
// the table, nothing of an uncommitted batch is, and the database file
// passes SQLite's integrity check.  A load whose commits fail counts only
// the rows in the table.
//
// The load reads its file from a named pipe that the test feeds, so it
// cannot reach the end of its input while the test holds the pipe open:
// the test writes rows until it sees committed rows in the table and then
// kills the load, however fast or slow the build runs.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "loader/loader_fixture.h"
#include "support/program.h"

namespace loadertest {
namespace {

class DurabilityTest : public LoaderTest {};

// SQLite's own check of the database file: "ok", or what it found.
std::string integrity(const std::string& db) {
  sqlite3* h = nullptr;
  if (sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(h);
    return "cannot open";
  }
  std::string result;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(h, "PRAGMA integrity_check", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return result;
}

// SIGPIPE ignored while it lives, so that a write to a pipe whose reader
// is gone fails with EPIPE instead of ending the test program.
class NoSigpipe {
 public:
  NoSigpipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &saved_);
  }
  ~NoSigpipe() { sigaction(SIGPIPE, &saved_, nullptr); }
  NoSigpipe(const NoSigpipe&) = delete;
  NoSigpipe& operator=(const NoSigpipe&) = delete;

 private:
  struct sigaction saved_ {};
};

// Writes all of `text` to `fd`; false when the reader is gone.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Most polls (10 ms each) for the load to open its file: a bound on a wait.
constexpr int kMostPolls = 6000;

TEST_F(DurabilityTest, KilledLoadKeepsEveryCommittedRow) {
  sql("CREATE TABLE docs (id NUMBER PRIMARY KEY, text LONG);\n");
  constexpr int kRows = 40000;  // most rows the test writes
  constexpr int kBlock = 200;   // rows a write
  constexpr long kCommit = 7;   // -longsize 4 makes batches of 7: a commit after each
  const std::string fifo = path("big.load");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << errno;
  NoSigpipe no_sigpipe;

  support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "big.load",
                                                        "-commitafter", "7", "-longsize", "4"}),
                        {}, dir_.path());
  ASSERT_TRUE(load.started()) << load.failure();

  // The write end opens once the load has opened the read end.
  int fd = -1;
  for (int i = 0; i < kMostPolls && fd < 0 && load.running(); ++i) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0) {
      ASSERT_EQ(errno, ENXIO);
      usleep(10000);
    }
  }
  ASSERT_GE(fd, 0) << "the load never opened its file\n" << load.out() << load.err();
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK), 0);

  // Rows a reader sees are committed.  Rows are written until some are
  // seen; the load, still waiting for the rest of its file, is then
  // killed wherever it is.
  long seen = 0;
  bool fed = true;
  for (int next = 1; next <= kRows && seen < 10 * kCommit && fed;) {
    std::string block;
    for (int k = 0; k < kBlock && next <= kRows; ++k, ++next)
      block += "<TEXTSTART: ID=" + std::to_string(next) + ">\nrow " + std::to_string(next) + "\n<TEXTEND>\n";
    fed = write_all(fd, block);
    seen = count("SELECT count(*) FROM docs");
  }
  ASSERT_TRUE(load.running()) << "the load ended before it was killed\n" << load.out() << load.err();
  load.signal(SIGKILL);
  load.wait();
  ::close(fd);
  ASSERT_EQ(load.end_signal(), SIGKILL);
  ASSERT_GE(seen, 10 * kCommit);

  const long after = count("SELECT count(*) FROM docs");
  EXPECT_GE(after, seen);
  EXPECT_LT(after, kRows);
  EXPECT_EQ(after % kCommit, 0) << "part of a batch survived";
  EXPECT_EQ(count("SELECT max(id) FROM docs"), after);  // rows 1 .. after, none missing
  Rows last = query("SELECT text FROM docs WHERE id = " + std::to_string(after), 1);
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(*last[0][0], "row " + std::to_string(after) + "\n");
  vcilogoff(&lda_);
  EXPECT_EQ(integrity(db_), "ok");
}

// Files the process and the programs it starts write may grow to `bytes`
// while it lives; a write past that fails (EFBIG) instead of raising
// SIGXFSZ.  The database's write-ahead log then cannot take the next
// commit: a disk that is full.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &saved_signal_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &saved_signal_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct rlimit saved_ {};
  struct sigaction saved_signal_ {};
};

// The row count of "N lines processed, M row(s) inserted"; -1 when the
// text has none.
long printed_rows(const std::string& out) {
  const std::string mark = " lines processed, ";
  const std::size_t at = out.find(mark);
  return at == std::string::npos ? -1 : std::stol(out.substr(at + mark.size()));
}

// A commit that fails, during the file, at its end or at the log-off,
// ends the run with status 3, and the count printed is the rows the table
// holds: it counted the rows of every batch sent, also those the failed
// commit took back.
TEST_F(DurabilityTest, FailedCommitsAreNotCounted) {
  sql("CREATE TABLE docs (id NUMBER PRIMARY KEY, text LONG);\n");
  std::string rows;
  for (int i = 1; i <= 60; ++i)
    rows += "<TEXTSTART: ID=" + std::to_string(i) + ">\n" + std::string(3000, 'x') + "\n<TEXTEND>\n";
  write("full.load", rows);
  const std::vector<std::string> modes[] = {
      {},                                       // a commit after every row
      {"-commitafter", "5"},                    // after every fifth
      {"-commitafter", "7", "-longsize", "4"},  // after every batch of seven
      {"-commitafter", "255"},                  // at the log-off alone
  };
  for (const std::vector<std::string>& mode : modes) {
    std::string name;
    for (const std::string& m : mode) name += m + " ";
    SCOPED_TRACE(name);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    std::vector<std::string> args = {"-user", connect(), "-name", "docs", "-file", "full.load", "-verbose"};
    args.insert(args.end(), mode.begin(), mode.end());
    Result r;
    {
      // The log-on's commit fits, the 180 KB of rows do not.
      FileSizeLimit limit(48 * 1024);
      r = loader(args);
    }
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("Insert Statement Built"), std::string::npos) << r.out;
    const long in = count("SELECT count(*) FROM docs");
    EXPECT_LT(in, 60);
    EXPECT_EQ(printed_rows(r.out), in) << r.out;
    vcilogoff(&lda_);
  }
}

}  // namespace
}  // namespace loadertest
