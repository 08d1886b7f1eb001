// Shared fixture of the stemming and Fuzzy Match tests: a real kernel handle, the
// lexicon folder pointed at the fixture lexicons (ZYN73), a scratch folder,
// and readers of NUL-separated results and of the error stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "platform/core/errors.h"
#include "platform/core/heap.h"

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

class LexerTest : public ::testing::Test {
 protected:
  KernelHandle* kh = nullptr;
  std::filesystem::path scratch;  // a fresh folder, removed afterwards

  void SetUp() override {
    ASSERT_EQ(dracncreate(&kh), 0);
    drueclear(kh);
    setenv("ZYN73", fixture_zyn73(), 1);
    char tmpl[] = "/tmp/dovrane-lexer-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
  }
  void TearDown() override {
    plat::HeapManager::fail_never();
    unsetenv("ZYN73");
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
    dracndestroy(&kh);
  }

  // Points ZYN73 at `root` (its lexicons are looked for in root/admin).
  void use_zyn73(const std::filesystem::path& root) { setenv("ZYN73", root.c_str(), 1); }

  // Error numbers on the stack, oldest first, joined by blanks.
  std::string errors() const {
    std::string out;
    for (int i = 1; i <= druecount(kh); ++i) {
      int number = 0, kind = 0;
      druenum(kh, i, &number, &kind);
      out += (out.empty() ? "" : " ") + std::to_string(number);
    }
    return out;
  }

  // Text of entry i of the error stack.
  std::string error_text(int i) const {
    char buf[1024];
    if (druetext(kh, i, buf, sizeof buf) != 0) return "(unreadable)";
    return buf;
  }
};

}  // namespace lexer_test
