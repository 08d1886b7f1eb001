// A load killed with SIGKILL in its middle: every row it committed is in
// the table, nothing of an uncommitted batch is, and the database file
// passes SQLite's integrity check.
#include <signal.h>
#include <sqlite3.h>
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
    while (sqlite3_step(st) == SQLITE_ROW)
      result += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return result;
}

TEST_F(DurabilityTest, KilledLoadKeepsEveryCommittedRow) {
  sql("CREATE TABLE docs (id NUMBER PRIMARY KEY, text LONG);\n");
  constexpr int kRows = 40000;
  constexpr long kCommit = 7;  // -longsize 4 makes batches of 7: a commit after each
  std::string file;
  for (int i = 1; i <= kRows; ++i)
    file += "<TEXTSTART: ID=" + std::to_string(i) + ">\nrow " + std::to_string(i) + "\n<TEXTEND>\n";
  write("big.load", file);

  support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "big.load",
                                                        "-commitafter", "7", "-longsize", "4"}),
                        {}, dir_.path());
  ASSERT_TRUE(load.started()) << load.failure();

  // Rows a reader sees are committed; the load is killed once there are
  // some and it is still running.
  long seen = 0;
  for (int i = 0; i < 6000 && seen < 10 * kCommit; ++i) {
    usleep(10000);
    seen = count("SELECT count(*) FROM docs");
  }
  ASSERT_TRUE(load.running()) << "the load ended before it was killed";
  load.signal(SIGKILL);
  load.wait();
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

}  // namespace
}  // namespace loadertest
