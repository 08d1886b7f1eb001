// Fixture of the dictionary cache and component factory tests, and the
// base of the document, lexer, index and engine fixtures: the database of
// support::DbZynsysTest (user SCOTT, and a session of ZYNSYS that writes
// the dictionary rows a test needs), and a kernel handle logged on as
// SCOTT with its dictionary cache made (or again as ZYNSYS, an
// administrator, by as_administrator).  The handle's messages go to a log
// file the test can read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "support/db_fixture.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/program.h"

namespace drdtest {

class DrdTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    ASSERT_EQ(kernel_.create(), 0);
    kh_ = kernel_.get();
    ASSERT_EQ(kernel_.connect("scott/tiger-Pw1@" + path_), 0);
    ASSERT_EQ(
        dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "log.txt", kDracnWrite, 1, 2, 1080, 1, &kh_->out), 0);
    ASSERT_EQ(drdmcreate(kh_), 0) << stack_text();
  }
  void TearDown() override {
    if (kh_ != nullptr) {
      drdmfree(kh_);
      if (kh_->out) dracnfclose(kh_, kh_->out);
      kh_->out = nullptr;
      kernel_.destroy();
      kh_ = nullptr;
    }
    support::DbZynsysTest::TearDown();
  }

  // Logs the handle on again as ZYNSYS, with a new dictionary cache: an
  // administrator, as a server process that serves every user is, reads
  // the policies of any owner (SCOTT's handle reads only SCOTT's).
  void as_administrator() {
    drdmfree(kh_);
    vcilogoff(&kh_->lda);
    kh_->connection = nullptr;
    ASSERT_EQ(kernel_.connect("zynsys/zyn-Pw12@" + path_), 0);
    ASSERT_EQ(drdmcreate(kh_), 0) << stack_text();
  }

  // Runs dictionary statements as ZYNSYS and commits them.
  void dictionary(const std::vector<std::string>& sql) {
    for (const std::string& s : sql) ASSERT_EQ(exec(&zyn_, s), 0) << s;
    ASSERT_EQ(vcicommit(&zyn_), 0);
  }

  // Numbers of the error stack's entries, oldest first.
  std::vector<int> stack() { return support::error_numbers(kh_); }

  // The texts of the error stack, one line each.
  std::string stack_text() { return support::error_stack_text(kh_); }

  // What the handle's output stream holds so far.
  std::string log() { return dir_.read("log.txt"); }

  // Runs `script` through the real `vlm sql` as user/password; answers the
  // exit status, with standard error in *err.
  int vlm_sql(const std::string& userpw, const std::string& script, std::string* err = nullptr) {
    return support::run_vlm({"sql", userpw + "@" + path_}, script, nullptr, err);
  }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh_ = nullptr;          // logged on as SCOTT, with its dictionary cache
};

}  // namespace drdtest
