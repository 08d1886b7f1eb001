// HTML to plain text through the HTML filter's rendering: each page is read
// through a virtual file over a datastore double (as the filter reads its
// datastore), rendered as plain text into a block-chain virtual file and
// read back, as drghnext and the lexer's reads do for a direct filter.
//
//   bench_html OUTFILE ROUNDS FILE...
//
// The pages are read into memory first; the rendering of all of them is
// timed ROUNDS times and the best round (by wall time) is kept.  Prints
// the input bytes, the round's wall and CPU seconds and MB/s
// ("html_filter BYTES SECONDS MBS CPU_SECONDS") and writes the plain text
// of the last round to OUTFILE.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "document/drgm.h"
#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"

namespace {

struct Page {
  const std::string* text;
  std::int32_t pos;
};

int page_read(void* o, void* buf, std::int32_t size, std::int32_t* n) {
  auto* p = static_cast<Page*>(o);
  const auto left = static_cast<std::int32_t>(p->text->size()) - p->pos;
  *n = std::max(0, std::min(size, left));
  std::memcpy(buf, p->text->data() + p->pos, static_cast<std::size_t>(*n));
  p->pos += *n;
  return size >= 1 && *n == 0 ? 2 : 0;
}
int page_seek(void* o, std::int32_t off, int origin) {
  auto* p = static_cast<Page*>(o);
  p->pos = origin == 0 ? off : p->pos + off;
  return 0;
}
int page_tell(void* o, std::int32_t* pos) {
  *pos = static_cast<Page*>(o)->pos;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: bench_html OUTFILE ROUNDS FILE...\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[2]));
  std::vector<std::string> pages;
  std::size_t bytes = 0;
  for (int i = 3; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    pages.push_back(s.str());
    bytes += pages.back().size();
  }
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 1;
  DrgmRenderer* r = drgcopen(kh);
  Druvf raw;
  Druvf plain;
  druvfinit(&plain, kh, kh->session_heap, nullptr);
  std::string out;
  std::vector<char> buf(8192);
  double best = 1e30;
  double best_cpu = 0;
  for (int round = 0; round < rounds; ++round) {
    out.clear();
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    for (const std::string& text : pages) {
      Page page{&text, 0};
      const DruvfSource src{&page, page_read, page_seek, page_tell};
      druvfinit(&raw, kh, kh->session_heap, &src);
      druvfopen(&raw, kDruvfRead);
      druvfopen(&plain, kDruvfWrite);
      if (drgctext(r, &raw, &plain, true) != 0) {
        std::fprintf(stderr, "rendering failed\n");
        return 1;
      }
      druvfclose(&plain);
      druvfclose(&raw);
      druvfopen(&plain, kDruvfRead);
      int n = 0;
      while ((n = druvfread(&plain, buf.data(), static_cast<std::int32_t>(buf.size()))) > 0)
        out.append(buf.data(), static_cast<std::size_t>(n));
      druvfclose(&plain);
    }
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = static_cast<double>(std::clock() - c0) / CLOCKS_PER_SEC;
    if (secs < best) {
      best = secs;
      best_cpu = cpu;
    }
  }
  std::ofstream(argv[1], std::ios::binary) << out;
  std::printf("html_filter %zu %.6f %.2f %.6f\n", bytes, best, static_cast<double>(bytes) / best / 1e6, best_cpu);
  druvffree(&plain);
  drgcclose(r);
  dracndestroy(&kh);
  return 0;
}
