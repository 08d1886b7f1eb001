// The database-with-user fixture of the test support library.
#include "support/db_fixture.h"

#include "support/cursor.h"

namespace support {

void DbTest::SetUp() {
  cost_.set(support::kTestHashCost);
  busy_.set("5000");
  path_ = dir_.file("test.db");
  std::string detail;
  ASSERT_EQ(vdb::admin_create_database(path_, &detail), 0) << detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "scott", "tiger-Pw1", 9, false, &detail), 0) << detail;
  ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
}

void DbTest::TearDown() {
  if (lda_.session) vcilogoff(&lda_);
}

void DbZynsysTest::SetUp() {
  ASSERT_NO_FATAL_FAILURE(DbTest::SetUp());
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "ZYNSYS", "zyn-Pw12", 8, true, &detail), 0) << detail;
  ASSERT_EQ(logon(&zyn_, "zynsys/zyn-Pw12"), 0);
}

void DbZynsysTest::TearDown() {
  if (zyn_.session) vcilogoff(&zyn_);
  DbTest::TearDown();
}

int DbTest::logon(vci::LogonArea* lda, const std::string& userpw) {
  vci::HostArea hda;
  std::string connect = userpw + "@" + path_;
  return vcilogon(lda, &hda, connect.c_str(), -1, 0, -1, -1);
}

int exec(vci::LogonArea* lda, const std::string& sql) {
  Cursor cur(lda);
  int rc = cur.code();
  if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VEXN(cur.get(), 1, 0);
  return rc;
}

std::string column(vci::LogonArea* lda, const std::string& sql, int* code) {
  Cursor cur(lda);
  char buf[4096];
  int16_t ind = 0;
  std::string out;
  int rc = cur.code();
  if (rc == 0) rc = VPARSE(cur.get(), sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VDEFIN(cur.get(), 1, buf, sizeof buf, 5, -1, &ind);
  if (rc == 0) rc = VEXN(cur.get(), 1, 0);
  while (rc == 0 && (rc = VFETCH(cur.get())) == 0) {
    if (!out.empty()) out += "|";
    out += ind == -1 ? std::string("~") : std::string(buf);
  }
  if (code) *code = rc == 1403 ? 0 : rc;
  return out;
}

void ClientSession::logon(const std::string& connect) {
  if (lda.session != nullptr) return;
  vci::HostArea hda;
  ASSERT_EQ(vcilogon(&lda, &hda, connect.c_str(), -1, 0, -1, -1), 0);
}

void ClientSession::logoff() {
  if (lda.session != nullptr) vcilogoff(&lda);
}

void ClientSession::run(const std::string& connect, const std::string& sql) {
  logon(connect);
  if (sql == "commit") {
    ASSERT_EQ(vcicommit(&lda), 0);
    return;
  }
  ASSERT_EQ(exec(&lda, sql), 0) << sql;
}

std::string ClientSession::query(const std::string& connect, const std::string& sql) {
  logon(connect);
  std::string out = column(&lda, sql);
  vcicommit(&lda);
  return out;
}

}  // namespace support
