// A server session of the test's own process, started as drserver starts
// one, whose commands run through the server program's routines: a fault
// armed in the process reaches their statements.  Header only; a program
// that includes it links dovrane_server and dovrane_test_kernel.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "components/drcregister.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "server/drsv.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace support {

class InProcessServer {
 public:
  InProcessServer() = default;
  ~InProcessServer() { stop(); }
  InProcessServer(const InProcessServer&) = delete;
  InProcessServer& operator=(const InProcessServer&) = delete;

  // Starts the session as `connect`, its output into the file "server.log"
  // of `dir`.
  void start(const std::string& connect, const std::string& dir) {
    static const bool registered = drcregister() == 0;
    ASSERT_TRUE(registered);
    ASSERT_EQ(handle_.create(), 0);
    kh_ = handle_.get();
    ASSERT_EQ(dracnfopen(kh_, dir.c_str(), dir.size(), "server.log", kDracnWrite, 1, 2, 1080, 1, &kh_->out), 0);
    connect_ = connect;
    kh_->connect_text = connect_.c_str();
    const int rc = dracnstart(kh_);
    kh_->connect_text = nullptr;
    ASSERT_EQ(rc, 0) << error_stack_text(kh_);
    started_ = true;
  }

  // Runs `word P` through `routine` (drsvpolicy, drsvoptimize ...), with
  // `mode` for the commands that take one; the routine's answer, the error
  // stack left in *errors and then emptied.
  int command(int (*routine)(KernelHandle*, DrsvRun*), DrsvCommand command, const char* word, const char* policy,
              std::string* errors, int mode = 0) {
    DrsvRun run{};
    run.command = command;
    run.word = word;
    run.operands[0] = policy;
    run.noperands = 1;
    run.mode = mode;
    const int rc = routine(kh_, &run);
    *errors = error_stack_text(kh_);
    drueclear(kh_);
    return rc;
  }

  KernelHandle* kh() { return kh_; }

  void stop() {
    if (kh_ == nullptr) return;
    if (started_) dracnstop(kh_);
    started_ = false;
    if (kh_->out != nullptr) dracnfclose(kh_, kh_->out);
    kh_->out = nullptr;
    handle_.destroy();
    kh_ = nullptr;
  }

 private:
  ScopedKernelHandle handle_;  // the session's kernel handle
  KernelHandle* kh_ = nullptr;
  std::string connect_;   // its connect text while it starts
  bool started_ = false;  // dracnstart succeeded
};

}  // namespace support
