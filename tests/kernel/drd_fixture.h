// Fixture of the dictionary cache and component factory tests: the
// database of DbTest (user SCOTT), a session of ZYNSYS that writes the
// dictionary rows a test needs, and a kernel handle logged on as SCOTT with
// its dictionary cache made.  The handle's messages go to a log file the
// test can read.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "platform/db/db_fixture.h"

namespace drdtest {

class DrdTest : public dbtest::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    unsetenv("NLS_LANG");
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "ZYNSYS", "zyn-Pw12", 8, true, &detail), 0) << detail;
    ASSERT_EQ(logon(&zyn_, "zynsys/zyn-Pw12"), 0);
    ASSERT_EQ(dracncreate(&kh_), 0);
    const std::string connect = "scott/tiger-Pw1@" + path_;
    ASSERT_EQ(vcilogon(&kh_->lda, &kh_->host, connect.c_str(), -1, 0, -1, -1), 0);
    kh_->connection = &kh_->lda;
    ASSERT_EQ(dracnfopen(kh_, dir_.c_str(), dir_.size(), "log.txt", kDracnWrite, 1, 2, 1080, 1, &kh_->out), 0);
    ASSERT_EQ(drdmcreate(kh_), 0) << stack_text();
  }
  void TearDown() override {
    if (kh_ != nullptr) {
      drdmfree(kh_);
      if (kh_->out) dracnfclose(kh_, kh_->out);
      kh_->out = nullptr;
      if (kh_->connection != nullptr) vcilogoff(kh_->connection);
      dracndestroy(&kh_);
    }
    if (zyn_.session) vcilogoff(&zyn_);
    DbTest::TearDown();
  }

  // Runs dictionary statements as ZYNSYS and commits them.
  void dictionary(const std::vector<std::string>& sql) {
    for (const std::string& s : sql) ASSERT_EQ(exec(&zyn_, s), 0) << s;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }

  // Numbers of the error stack's entries, oldest first.
  std::vector<int> stack() {
    std::vector<int> out;
    for (int i = 1; i <= druecount(kh_); ++i) {
      int n = 0;
      int k = 0;
      druenum(kh_, i, &n, &k);
      out.push_back(n);
    }
    return out;
  }

  // The texts of the error stack, one line each.
  std::string stack_text() {
    std::string out;
    for (int i = 1; i <= druecount(kh_); ++i) {
      char buf[600] = {};
      druetext(kh_, i, buf, sizeof buf);
      out += std::string(buf) + "\n";
    }
    return out;
  }

  // What the handle's output stream holds so far.
  std::string log() {
    std::ifstream in(dir_ + "/log.txt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs `script` through the real `vlm sql` as user/password; answers the
  // exit status, with standard error in *err.
  int vlm_sql(const std::string& userpw, const std::string& script, std::string* err = nullptr) {
    const char* bin = std::getenv("DOVRANE_BIN");
    if (bin == nullptr) return -1;
    std::ofstream(dir_ + "/script.sql") << script;
    const std::string cmd = std::string(bin) + "/vlm sql " + userpw + "@" + path_ + " < " + dir_ + "/script.sql > " +
                            dir_ + "/vlm.out 2> " + dir_ + "/vlm.err";
    const int status = std::system(cmd.c_str());
    if (err != nullptr) {
      std::ifstream in(dir_ + "/vlm.err");
      std::stringstream ss;
      ss << in.rdbuf();
      *err = ss.str();
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  KernelHandle* kh_ = nullptr;  // logged on as SCOTT, with its dictionary cache
  vci::LogonArea zyn_;          // session of ZYNSYS, owner of the dictionary
};

}  // namespace drdtest
