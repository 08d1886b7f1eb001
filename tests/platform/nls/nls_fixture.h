// Shared helper of the national-language tests: the handle of a character
// set under the default language and territory.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/nls/lang.h"

namespace nlstest {

// The handle of AMERICAN_AMERICA.<set>; a test failure (and null) when the
// set is unknown.
inline const lang::Handle* in_set(const char* set) {
  std::string text = std::string("AMERICAN_AMERICA.") + set;
  const lang::Handle* h = langfind(text.c_str());
  EXPECT_NE(h, nullptr) << set;
  return h;
}

}  // namespace nlstest
