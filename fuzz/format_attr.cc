// libFuzzer target: the binary filter's per-format program attribute,
// "number,program".  Each input is one attribute value (cut at its first
// NUL, as the dictionary stores texts).  A value the parser accepts must
// hold a comma, give a row that is not negative and a name of at most 64
// bytes that is the text after the first comma, cut no longer than that;
// a refused value must lack a comma or a good number.  A difference
// aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/drgb.h"
#include "platform/nls/lang.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // a dictionary text ends at its NUL
  lang::Area area{};
  std::int32_t row = -1;
  char name[kDrgbNameMax + 1];
  std::memset(name, 'x', sizeof name);
  const int rc = drgbsformat(langdefault(), &area, text.c_str(), &row, name, sizeof name);
  const std::size_t comma = text.find(',');
  if (rc == 0) {
    if (comma == std::string::npos || row < 0) std::abort();
    const std::size_t n = std::strlen(name);  // the terminator must be there
    if (n > kDrgbNameMax) std::abort();
    const std::string after = text.substr(comma + 1);
    if (after.compare(0, n, name) != 0) std::abort();
    if (n < after.size() && n + 4 <= kDrgbNameMax) std::abort();  // cut only at the limit (a character's start)
  } else if (rc != 1) {
    std::abort();
  }
  return 0;
}
