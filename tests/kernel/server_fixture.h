// Fixture of the tests of the kernel's server-side services (builders, index
// log, dispatcher, registry, service queue, server session): a fresh
// database with user SCOTT (the base fixture's session is a client of the
// server), and a kernel handle connected as SCOTT like a server process.
// The handle's SQL trace can be read back to see the exact texts the
// kernel sent.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/db/call/fault.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace servertest {

class ServerTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    trace_dir_.set(dir_.path());
    ASSERT_EQ(kernel_.create(), 0);
    kh_ = kernel_.get();
    connect_ = "scott/tiger-Pw1@" + path_;
  }

  void TearDown() override {
    vdb::fault_clear();
    kernel_.destroy();
    kh_ = nullptr;
    support::DbTest::TearDown();
  }

  // Connects the handle as SCOTT (no registration).
  void connect(bool trace = false) {
    testing::internal::CaptureStdout();
    const int rc = dracnconnect(kh_, connect_.c_str(), trace ? 1 : 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << stack_text();
  }

  // Number and kind of every entry of the error stack, oldest first.
  std::vector<std::pair<int, int>> stack() { return support::error_stack(kh_); }

  // The numbers on the error stack, oldest first.
  std::vector<int> numbers() { return support::error_numbers(kh_); }

  // The text of entry i.
  std::string entry_text(int i) { return support::error_text(kh_, i); }

  // Every entry's text, one per line.
  std::string stack_text() { return support::error_stack_text(kh_); }

  // The SQL trace of the handle's session so far.
  std::string trace() { return dir_.read("vlm_" + std::to_string(vcisessionid(&kh_->lda)) + ".trc"); }

  // True when the trace holds `sql` as one statement text exactly.
  bool traced(const std::string& sql) { return trace().find("\n  " + sql + "\n") != std::string::npos; }

  // The first column of a query on the client session, '|'-joined.
  std::string client(const std::string& sql) { return column(sql); }

  support::ScopedEnv trace_dir_{"VLM_TRACE_DIR"};  // the test directory while the test runs
  support::ScopedKernelHandle kernel_;             // owner of the server's kernel handle
  KernelHandle* kh_ = nullptr;                     // the server's kernel handle
  std::string connect_;                            // its connect text
};

}  // namespace servertest
