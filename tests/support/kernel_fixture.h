// A real kernel handle for tests: made by dracncreate under the default
// language or one the test names (NLS_LANG is unset while the handle lives
// and put back after, so a developer's own setting changes no result),
// with the notice that creation prints kept out of the test's output.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "kernel/kernel_handle.h"
#include "support/env.h"

namespace support {

// Owns one kernel handle; for fixtures that already derive from another
// fixture.  The handle is destroyed at destroy() or when the owner ends.
class ScopedKernelHandle {
 public:
  ScopedKernelHandle() = default;
  ~ScopedKernelHandle() { destroy(); }
  ScopedKernelHandle(const ScopedKernelHandle&) = delete;
  ScopedKernelHandle& operator=(const ScopedKernelHandle&) = delete;

  // Makes the handle under the language `nls_lang` (an NLS_LANG value; the
  // default language when empty); dracncreate's answer (0 success).
  int create(const std::string& nls_lang = {});
  // Logs the handle on with `connect` ("user/password@database") into its
  // own logon area, which becomes its connection, as a server session's
  // handle is; vcilogon's answer.
  int connect(const std::string& connect);
  // Destroys the handle, logging its connection off first (nothing when
  // there is no handle).
  void destroy();
  // The handle, null before create() and after destroy().
  KernelHandle* get() const { return kh_; }

 private:
  ScopedEnv nls_lang_{"NLS_LANG"};  // unset while the handle lives
  KernelHandle* kh_ = nullptr;      // the handle
};

// Fixture of a test on one kernel handle, `kh_`.
class KernelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  ScopedKernelHandle kernel_;   // owner of the handle
  KernelHandle* kh_ = nullptr;  // the handle, for the test's calls
};

}  // namespace support
