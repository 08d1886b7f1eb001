// The checkpoints of a backend connection: a WAL that a reader's snapshot
// held past 4000 frames is copied once the reader has gone, and a
// connection closed while its checkpointer's thread copies it loses
// nothing: every committed row is in the file once the last connection
// has closed, and the file is whole.
#include <sqlite3.h>

#include <memory>
#include <string>

#include "platform/db/backend/backend.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class CheckpointTest : public support::DbTest {
 protected:
  // A database of 1 KiB pages in WAL mode (made with SQLite itself), so
  // that 4000 frames are 4 MB.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    file_ = path_ + ".small";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "PRAGMA page_size=1024; PRAGMA journal_mode=WAL; "
                           "CREATE TABLE ck (id INTEGER, pad BLOB);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }

  std::unique_ptr<vdb::Connection> open() {
    vdb::BackendError err;
    auto conn = vdb::backend_open(file_, &err);
    EXPECT_NE(conn, nullptr) << err.detail;
    return conn;
  }
  // Commits `rows` rows of about a page each, numbered from `first`.
  void commit_rows(vdb::Connection* c, int first, int rows) {
    vdb::BackendError err;
    const std::string pad(900, 'p');
    ASSERT_TRUE(c->exec("BEGIN", &err)) << err.detail;
    for (int i = 0; i < rows; ++i)
      ASSERT_TRUE(c->exec("INSERT INTO ck VALUES (" + std::to_string(first + i) + ", '" + pad + "')", &err))
          << err.detail;
    ASSERT_TRUE(c->exec("COMMIT", &err)) << err.detail;
  }
  std::string first_column(vdb::Connection* c, const std::string& sql) {
    vdb::BackendError err;
    auto st = c->prepare(sql, &err);
    if (st == nullptr || st->step(&err) != vdb::Step::kRow) return "error: " + err.detail;
    const vdb::Value v = st->column(0);
    return v.kind == vdb::Value::kInt ? std::to_string(v.i) : std::string(v.bytes());
  }

  std::string file_;  // the database of 1 KiB pages
};

TEST_F(CheckpointTest, AWalHeldByAReaderIsCopiedAfterItAndAClosingWriterLosesNothing) {
  auto writer = open();
  auto reader = open();
  ASSERT_TRUE(writer && reader);
  vdb::BackendError err;
  ASSERT_TRUE(reader->exec("BEGIN", &err)) << err.detail;
  EXPECT_EQ(first_column(reader.get(), "SELECT count(*) FROM ck"), "0");  // its snapshot holds the WAL
  int rows = 0;
  for (int commit = 0; commit < 45; ++commit, rows += 100)
    ASSERT_NO_FATAL_FAILURE(commit_rows(writer.get(), rows, 100));
  EXPECT_EQ(first_column(reader.get(), "SELECT count(*) FROM ck"), "0");
  ASSERT_TRUE(reader->exec("COMMIT", &err)) << err.detail;
  // The reader has gone: these commits have the WAL copied, and the writer
  // closes right after them, while that copy may be running.
  for (int commit = 0; commit < 3; ++commit, rows += 10) ASSERT_NO_FATAL_FAILURE(commit_rows(writer.get(), rows, 10));
  writer.reset();
  EXPECT_EQ(first_column(reader.get(), "SELECT count(*) || ' ' || max(id) FROM ck"),
            std::to_string(rows) + " " + std::to_string(rows - 1));
  EXPECT_EQ(first_column(reader.get(), "PRAGMA integrity_check"), "ok");
  reader.reset();
  // The last close copied the whole WAL into the file: a new connection
  // finds every row in it.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA wal_checkpoint(PASSIVE)", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 1), 0);  // frames in the WAL
  sqlite3_finalize(st);
  sqlite3_close(db);
}

}  // namespace
}  // namespace dbtest
