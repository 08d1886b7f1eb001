// Shared fixture of the stemming and Fuzzy Match tests: a real kernel handle, the
// lexicon folder pointed at the fixture lexicons (ZYN73), a scratch folder,
// and readers of NUL-separated results and of the error stack.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "platform/core/errors.h"
#include "platform/core/heap.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace lexer_test {

// The fixture lexicons live in FIXTURE_ZYN73/admin (made by the build from
// tests/lexer/fixtures/*.pairs).
inline const char* fixture_zyn73() { return DOVRANE_TEST_ZYN73; }

// The texts of `count` NUL-separated results at buf.
inline std::vector<std::string> split(const char* buf, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(buf);
    buf += out.back().size() + 1;
  }
  return out;
}

// One case of a message routine: the status asked for, the routine's
// answer and the text it gives.
struct MessageCase {
  int status;
  int rc;
  const char* text;
};

// Checks message routine `msg` (mlfzmsg, mlstmsg) against `cases`.
inline void expect_messages(int (*msg)(int, char*, std::size_t), const std::vector<MessageCase>& cases) {
  for (const MessageCase& c : cases) {
    char buf[256];
    EXPECT_EQ(msg(c.status, buf, sizeof buf), c.rc) << c.status;
    EXPECT_STREQ(buf, c.text) << c.status;
  }
}

class LexerTest : public ::testing::Test {
 protected:
  support::ScopedEnv zyn73_{"ZYN73"};   // the lexicon folder; put back after the test
  support::ScopedKernelHandle kernel_;  // owner of the handle
  support::TempDir scratch_dir_;        // a fresh folder, removed afterwards
  KernelHandle* kh = nullptr;
  std::filesystem::path scratch = scratch_dir_.path();  // its path

  void SetUp() override {
    ASSERT_EQ(kernel_.create(), 0);
    kh = kernel_.get();
    drueclear(kh);
    zyn73_.set(fixture_zyn73());
  }
  void TearDown() override {
    plat::HeapManager::fail_never();
    kernel_.destroy();
    kh = nullptr;
  }

  // Points ZYN73 at `root` (its lexicons are looked for in root/admin).
  void use_zyn73(const std::filesystem::path& root) { zyn73_.set(root.string()); }
  // Sets ZYN73 to `value` as it stands, or unsets it.
  void set_zyn73(const std::string& value) { zyn73_.set(value); }
  void unset_zyn73() { zyn73_.unset(); }

  // Error numbers on the stack, oldest first, joined by blanks.
  std::string errors() const { return support::error_numbers_text(kh); }

  // Text of entry i of the error stack.
  std::string error_text(int i) const { return support::error_text(kh, i); }
};

}  // namespace lexer_test
