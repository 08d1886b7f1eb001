// Fixture of the tests of the kernel's server-side services (builders, index
// log, dispatcher, registry, service queue, server session): a fresh
// database with user SCOTT (the base fixture's session is a client of the
// server), and a kernel handle connected as SCOTT like a server process.
// The handle's SQL trace can be read back to see the exact texts the
// kernel sent.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/db/db_fixture.h"
#include "platform/db/fault.h"

namespace servertest {

class ServerTest : public dbtest::DbTest {
 protected:
  void SetUp() override {
    dbtest::DbTest::SetUp();
    setenv("VLM_TRACE_DIR", dir_.c_str(), 1);
    ASSERT_EQ(dracncreate(&kh_), 0);
    connect_ = "scott/tiger-Pw1@" + path_;
  }

  void TearDown() override {
    vdb::fault_clear();
    if (kh_->connection != nullptr) vcilogoff(kh_->connection);
    dracndestroy(&kh_);
    unsetenv("VLM_TRACE_DIR");
    dbtest::DbTest::TearDown();
  }

  // Connects the handle as SCOTT (no registration).
  void connect(bool trace = false) {
    testing::internal::CaptureStdout();
    const int rc = dracnconnect(kh_, connect_.c_str(), trace ? 1 : 0);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(rc, 0) << stack_text();
  }

  // Number and kind of every entry of the error stack, oldest first.
  std::vector<std::pair<int, int>> stack() {
    std::vector<std::pair<int, int>> out;
    for (int i = 1; i <= druecount(kh_); ++i) {
      int n = 0;
      int k = 0;
      druenum(kh_, i, &n, &k);
      out.emplace_back(n, k);
    }
    return out;
  }

  // The numbers on the error stack, oldest first.
  std::vector<int> numbers() {
    std::vector<int> out;
    for (const auto& [n, k] : stack()) out.push_back(n);
    return out;
  }

  // The text of entry i.
  std::string entry_text(int i) {
    char buf[600] = {};
    druetext(kh_, i, buf, sizeof buf);
    return buf;
  }

  // Every entry's text, one per line.
  std::string stack_text() {
    std::string out;
    for (int i = 1; i <= druecount(kh_); ++i) out += entry_text(i) + "\n";
    return out;
  }

  // The SQL trace of the handle's session so far.
  std::string trace() {
    std::ifstream in(dir_ + "/vlm_" + std::to_string(vcisessionid(&kh_->lda)) + ".trc");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // True when the trace holds `sql` as one statement text exactly.
  bool traced(const std::string& sql) { return trace().find("\n  " + sql + "\n") != std::string::npos; }

  // The first column of a query on the client session, '|'-joined.
  std::string client(const std::string& sql) { return column(sql); }

  KernelHandle* kh_ = nullptr;  // the server's kernel handle
  std::string connect_;         // its connect text
};

}  // namespace servertest
