// The kernel-handle fixture of the test support library.
#include "support/kernel_fixture.h"

#include "kernel/kernel_handle.h"

namespace support {

int ScopedKernelHandle::create(const std::string& nls_lang) {
  // Any earlier handle is destroyed first, so a second create() leaves only the new handle.
  destroy();
  if (nls_lang.empty())
    nls_lang_.unset();
  else
    nls_lang_.set(nls_lang);
  // The capture is started and its text thrown away, so the notice creation prints never reaches
  // the test's output.
  testing::internal::CaptureStdout();  // "NLS_LANG not set - using defaults."
  const int rc = dracncreate(&kh_);
  testing::internal::GetCapturedStdout();
  // NLS_LANG is left unset once the handle exists, whether or not a language was named.
  nls_lang_.unset();
  return rc;
}

int ScopedKernelHandle::connect(const std::string& connect) {
  const int rc = vcilogon(&kh_->lda, &kh_->host, connect.c_str(), -1, 0, -1, -1);
  // Only a successful logon makes the logon area the connection, so destroy() logs off nothing
  // that never logged on.
  if (rc == 0) kh_->connection = &kh_->lda;
  return rc;
}

void ScopedKernelHandle::destroy() {
  if (kh_ == nullptr) return;
  if (kh_->connection != nullptr) vcilogoff(kh_->connection);
  kh_->connection = nullptr;
  dracndestroy(&kh_);
}

void KernelTest::SetUp() {
  ASSERT_EQ(kernel_.create(), 0);
  kh_ = kernel_.get();
}

void KernelTest::TearDown() {
  kernel_.destroy();
  kh_ = nullptr;
}

}  // namespace support
