// libFuzzer target: the detection of a Japanese document's encoding and
// its conversion (drgccopy) in a JA16EUC and in a JA16SJIS session.  Input:
// the document.  The detection must answer one of the three encodings, the
// conversion must end, and what it writes must be no more than three bytes
// a byte of the document; converted through the runtime, the result must
// read back in the database set as whole characters.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "document/drgc.h"
#include "fuzz_support.h"

namespace {

KernelHandle* kh = nullptr;

void hold(Druvf* vf, const std::uint8_t* data, std::size_t size) {
  druvfinit(vf, kh, kh->session_heap, nullptr);
  druvfopen(vf, kDruvfWrite);
  for (std::size_t at = 0; at < size; at += kDruvfMaxCount) {
    const std::size_t n = size - at < kDruvfMaxCount ? size - at : kDruvfMaxCount;
    druvfwrite(vf, data + at, static_cast<std::int32_t>(n));
  }
  druvfclose(vf);
  druvfopen(vf, kDruvfRead);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const char* session : {"JAPANESE_JAPAN.JA16EUC", "JAPANESE_JAPAN.JA16SJIS"}) {
    kh->lang = langfind(session);
    Druvf raw;
    Druvf out;
    hold(&raw, data, size);
    druvfinit(&out, kh, kh->session_heap, nullptr);
    druvfopen(&out, kDruvfWrite);
    DrgcJa j{};
    drgcjinit(kh, &j);
    if (drgcjcheck(&j, &raw) != 0) std::abort();
    if (j.detected != kDrgcJis && j.detected != kDrgcEuc && j.detected != kDrgcSjis) std::abort();
    druvfseek(&raw, 0, 0);
    if (drgccopy(&j, &raw, &out) != 0) std::abort();
    druvfclose(&out);
    druvfopen(&out, kDruvfRead);
    std::string got;
    char buf[4096];
    int n = 0;
    while ((n = druvfread(&out, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
    if (got.size() > 3 * size) {
      std::fprintf(stderr, "%zu bytes became %zu\n", size, got.size());
      std::abort();
    }
    if (j.det_cs != nullptr && j.detected != j.db_id && langblen(kh->lang, got.data(), got.size()) != got.size()) {
      std::fprintf(stderr, "the conversion left a cut character at the end\n");
      std::abort();
    }
    druvffree(&raw);
    druvffree(&out);
  }
  return 0;
}
