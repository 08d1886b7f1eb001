// Helpers of the Korean lexer's tests: EUC-KR text from UTF-8 literals,
// and the fixture dictionary's folder.
#pragma once

#include <unicode/ucnv.h>

#include <string>

namespace kotest {

// `utf8` in EUC-KR (ASCII passes unchanged).
inline std::string euc(const std::string& utf8) {
  UErrorCode st = U_ZERO_ERROR;
  std::string out(utf8.size() * 2 + 4, '\0');
  const int32_t n = ucnv_convert("EUC-KR", "UTF-8", out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                                 static_cast<int32_t>(utf8.size()), &st);
  out.resize(U_SUCCESS(st) ? static_cast<std::size_t>(n) : 0);
  return out;
}

// The folder VELMOR_HOME names for the fixture dictionary, and the data
// folder under it.
inline std::string home() { return DOVRANE_TEST_KOHOME; }
inline std::string data(const std::string& file) { return home() + "/zyn73/data/" + file; }

}  // namespace kotest
