// libFuzzer target: splitting URLs (drgmurl) and resolving links against a
// base (drgmpath).  Input: a base URL, a line feed, a link.  Resolving
// writes within the limit it is given (a few bytes past it hold a guard
// that must stay) and answers a length within it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "document/drgm.h"
#include "fuzz_support.h"

namespace {
KernelHandle* kh = nullptr;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = in.find('\n');
  const std::string base = in.substr(0, nl).c_str();
  const std::string link = nl == std::string::npos ? std::string() : std::string(in.substr(nl + 1).c_str());
  DrgmUrl parts;
  drgmurl(kh, base.c_str(), &parts);
  drgmurl(kh, link.c_str(), &parts);
  // Limits of every size up to a full buffer; a guard behind each.
  for (const std::size_t room : {std::size_t{0}, std::size_t{13}, std::size_t{100}, std::size_t{5000}}) {
    std::string out(room + 16, '\x5A');
    std::size_t len = 0;
    const int rc = drgmpath(kh, base.c_str(), link.c_str(), &len, out.data(), out.data() + room);
    for (std::size_t i = room; i < out.size(); ++i) {
      if (out[i] != '\x5A' && !(rc == 0 && i < len)) {
        std::fprintf(stderr, "drgmpath wrote past its limit of %zu\n", room);
        std::abort();
      }
    }
    if (rc != 0) continue;
    if (len > room) std::abort();
  }
  return 0;
}
