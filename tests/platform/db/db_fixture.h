// Test fixture for the database layer: a fresh database file in a temporary
// directory, users made through the setup functions, and small helpers to
// run statements through the call interface.  Real embedded database, no
// mocks; the password cost is libsodium's interactive limit so tests stay
// fast.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/db/admin.h"
#include "platform/db/vci.h"

namespace dbtest {

class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VLM_PWHASH_COST", "interactive", 1);
    setenv("VLM_BUSY_TIMEOUT", "5000", 1);  // a test that waits on a lock fails soon
    char tmpl[] = "/tmp/vlmtestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ + "/test.db";
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(path_, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "scott", "tiger-Pw1", 9, false, &detail), 0) << detail;
    ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
  }

  void TearDown() override {
    if (lda_.session) vcilogoff(&lda_);
    std::filesystem::remove_all(dir_);
  }

  // Logs on with "user/password" to the test database.
  int logon(vci::LogonArea* lda, const std::string& userpw) {
    vci::HostArea hda;
    std::string connect = userpw + "@" + path_;
    return vcilogon(lda, &hda, connect.c_str(), -1, 0, -1, -1);
  }

  // Opens, parses and executes one statement on `lda`; answers the code.
  static int exec(vci::LogonArea* lda, const std::string& sql) {
    vci::CursorArea cda;
    int rc = VOPEN(&cda, lda);
    if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
    if (rc == 0) rc = VEXN(&cda, 1, 0);
    VCLOSE(&cda);
    return rc;
  }
  int exec(const std::string& sql) { return exec(&lda_, sql); }

  // The first column of every row of a query, '|'-joined (NULL as "~").
  static std::string column(vci::LogonArea* lda, const std::string& sql, int* code = nullptr) {
    vci::CursorArea cda;
    char buf[4096];
    int16_t ind = 0;
    std::string out;
    int rc = VOPEN(&cda, lda);
    if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
    if (rc == 0) rc = VDEFIN(&cda, 1, buf, sizeof buf, 5, -1, &ind);
    if (rc == 0) rc = VEXN(&cda, 1, 0);
    while (rc == 0 && (rc = VFETCH(&cda)) == 0) {
      if (!out.empty()) out += "|";
      out += ind == -1 ? std::string("~") : std::string(buf);
    }
    if (code) *code = rc == 1403 ? 0 : rc;
    VCLOSE(&cda);
    return out;
  }
  std::string column(const std::string& sql, int* code = nullptr) { return column(&lda_, sql, code); }

  std::string dir_;        // temporary directory of the test
  std::string path_;       // database file
  vci::LogonArea lda_;     // session of user SCOTT
};

}  // namespace dbtest
