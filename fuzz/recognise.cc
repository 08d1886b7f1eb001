// libFuzzer target: the converter kit's recogniser.  Each input is the
// first bytes of a document; the recogniser is handed an exact-size copy,
// so that AddressSanitizer reports any read past its length.  Its answer
// must be 0 or a code of the binary filter's format table, with a
// sub-version only for WordPerfect; the binary test must agree with the
// plain-text answer (text is never binary).  A difference aborts the run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/drgb.h"
#include "document/drgk.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::size_t len = size < kDrgkRecogBytes ? size : kDrgkRecogBytes;
  std::vector<unsigned char> bytes(data, data + len);
  DrgkRecogniser* r = drgkrcreate();
  if (r == nullptr) std::abort();
  std::int32_t sub = -1;
  const std::int32_t code = drgkridentify(r, bytes.data(), bytes.size(), 0, &sub);
  drgkrdestroy(r);
  if (code < 0 || (code > 0 && drgbsrow(code) < 0)) std::abort();
  if (sub != 0 && code != kDrgkWp5 && code != kDrgkWp6) std::abort();
  if (sub < 0 || sub > 255) std::abort();
  if (code == kDrgkAscii && drgkbinary(bytes.data(), bytes.size())) std::abort();
  return 0;
}
