// libFuzzer target: user-dictionary text of the analysis library.  The
// input is read by atstUDict (the reader handing out 7 bytes a call, so
// lines cross chunks), then every node's parent, child and sibling index,
// every word id and root entry, every node index and every pool offset of
// the tables must lie in range and the word texts be in byte order
// (lingtest::dictionary_fault).  Each input runs in a library started for
// it alone.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lingtest::Library lib;
  AtiSession* s = lib.code() == kAtaDone ? lingtest::frame_session() : nullptr;
  if (s == nullptr) {
    std::fprintf(stderr, "user dictionary: no session\n");
    std::abort();
  }
  lingtest::TextSource src{std::string(reinterpret_cast<const char*>(data), size), 7};
  const int rc = atstUDict(s, &src, lingtest::text_reader, 0);
  const std::string fault = lingtest::dictionary_fault(s->settings->udict);
  if (rc != kAtiucDone || !fault.empty()) {
    std::fprintf(stderr, "user dictionary: result %d, %s\n", rc, fault.c_str());
    std::abort();
  }
  return 0;
}
