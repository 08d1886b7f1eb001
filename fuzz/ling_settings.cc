// libFuzzer target: settings text of the analysis library.  The input is
// read by atstUSet twice, in chunks of 1 byte and of 1,024 bytes; both
// readings must give the same result and, when they succeed, the same
// record.  Each input runs in a library started for it alone, so the
// library heap takes everything with it at the end.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"

namespace {

int read(const std::string& text, std::uint32_t chunk, atis* record) {
  lingtest::TextSource src{text, chunk};
  return atstUSet(record, &src, lingtest::text_reader, chunk);
}

[[noreturn]] void wrong(const char* what, int one, int many) {
  std::fprintf(stderr, "settings text: %s (chunks of 1: %d, of 1,024: %d)\n", what, one, many);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lingtest::Library lib;
  if (lib.code() != kAtaDone) wrong("the library does not start", lib.code(), 0);
  const std::string text(reinterpret_cast<const char*>(data), size);
  atis one{}, many{};
  const int r1 = read(text, 1, &one);
  const int r2 = read(text, 1024, &many);
  if (r1 != r2) wrong("the results differ", r1, r2);
  if (r1 == kAtisDone && lingtest::settings_text(one) != lingtest::settings_text(many))
    wrong("the records differ", r1, r2);
  return 0;
}
