// libFuzzer target: the Korean morphology's tag dictionary and connection
// matrix as read from files (drkosdic.dat, drkogram.dat), then walked.
//
// An input is the bytes of drkosdic.dat, then "\n%%\n" and the bytes of
// drkogram.dat (without the separator everything is drkosdic.dat and the
// connections are empty).  Both are written to files of the run's folder
// and loaded beside empty word lists.  A load that fails must have pushed
// 11101 (and only that); a load that succeeds is walked: trie lookups of
// keys taken from the input and of fixed keys, and the segmentation of a
// few Korean words, whose lattice search and fallbacks then run over
// whatever tag sets and connections the input gave.  The sanitizers catch
// any read or write outside the object; the segments must stay inside the
// text and within 3 to 62 bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "lexer/drlkm.h"

namespace {

KernelHandle* kh = nullptr;
std::string sdic, gram, empty;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "Korean dictionaries: %s\n", what);
  std::abort();
}

void write(const std::string& path, const char* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(n));
  if (!out) fuzzsupport::die("write " + path);
}

// EUC-KR words: nouns with particles, a verb with endings, Hanja with an
// attached syllable, unknown stems with suffix chains and particles.
const char* const kWords[] = {"\xc7\xd1\xb1\xb9\xbb\xe7\xb6\xf7\xc0\xba",
                              "\xc7\xd0\xb1\xb3\xbf\xa1\xbc\xad",
                              "\xb0\xf8\xba\xce\xc7\xcf\xb4\xd9",
                              "\xf9\xdb\xcf\xd0\xc0\xce\xc0\xba",
                              "\xb0\xed\xbe\xe7\xc0\xcc\xb5\xe9\xc0\xbb",
                              "\xb4\xde\xb8\xae\xbe\xfa\xbe\xee\xbf\xe4",
                              "\xb3\xaa\xb9\xab\xb8\xa6",
                              "\xb0\xfa\xc7\xd0\xc0\xfb",
                              "\xbf\xec\xb8\xae\xb4\xc2",
                              "\xb9\xd9\xb3\xaa\xb3\xaa abc v1.2"};

void segment_all(DrlkmMorph* m, const char* text) {
  const std::size_t len = std::strlen(text);
  std::size_t at = 0;
  DrlkmSeg list[kDrlkmSegMax];
  while (at < len) {
    const int k = drlkmsegment(kh, m, text + at, list);
    if (k < 0 || static_cast<std::size_t>(k) > len - at) wrong("a segmentation consumed more than the text");
    for (int i = 0; i < kDrlkmSegMax && list[i].end != 0; ++i) {
      const DrlkmSeg& s = list[i];
      if (s.start < 0 || s.end - s.start < 2 || s.end - s.start > 61 || static_cast<std::size_t>(s.end) >= len - at)
        wrong("a segment outside the text or its bounds");
    }
    at += k > 0 ? static_cast<std::size_t>(k) : 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  sdic = fuzzsupport::folder() + "/drkosdic.dat";
  gram = fuzzsupport::folder() + "/drkogram.dat";
  empty = fuzzsupport::folder() + "/empty.dat";
  write(empty, "", 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t sep = input.find("\n%%\n");
  const std::string s = sep == std::string::npos ? input : input.substr(0, sep);
  const std::string g = sep == std::string::npos ? std::string() : input.substr(sep + 4);
  write(sdic, s.data(), s.size());
  write(gram, g.data(), g.size());
  DrlkmMorph* m = drlkmcreate(kh);
  if (m == nullptr) fuzzsupport::die("morphology");
  if (drlkmload(kh, m, empty.c_str(), sdic.c_str(), empty.c_str(), gram.c_str()) != 0) {
    if (druecount(kh) != 1 || !druefind(kh, 11101)) wrong("a failed load without 11101 alone");
  } else {
    std::vector<std::int32_t> values(s.size() + 8);
    // Keys: every suffix of the input's first 64 bytes, and fixed ones.
    const std::string head = s.substr(0, std::min<std::size_t>(64, s.size()));
    for (std::size_t i = 0; i < head.size(); ++i) {
      const std::string key(head.c_str() + i);
      const int n = drlkmtrie(m, key.c_str(), values.data());
      if (n < 0 || static_cast<std::size_t>(n) > key.size()) wrong("more keys than letters");
    }
    for (const char* key : {"N_n", "L_", "ad", "oy9V9ilLad", "GuGah"}) drlkmtrie(m, key, values.data());
    for (const char* w : kWords) {
      m->boundary = 0;
      segment_all(m, w);
      m->boundary = 1;
      segment_all(m, w);
    }
  }
  drlkmfree(kh, m);
  fuzzsupport::reset(kh);
  return 0;
}
