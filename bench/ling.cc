// Analysis benchmark: documents through the document stream with the
// whole paragraph and document analysis (atstDoc with ataText, the data
// image the build made), in MB/s and documents/s.  Not a test: bench/ling
// runs it beside its peer and the basic lexer's token pass.
//
//   bench_ling NAME LOADFILE ROUNDS
//
// The documents are the LONG values of a load file (the lines between a
// row header and the closing tag).  Each round analyses every document
// once in a session of its own; the figures of the rounds are printed as
// minimum, median and maximum, and a last line "figure NAME MBPS DOCS"
// gives the medians for the script's ratios.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "linguistic/ata.h"
#include "linguistic/ati.h"
#include "linguistic/atst.h"
#include "load_documents.h"

namespace {

using Clock = std::chrono::steady_clock;

using benchload::read_documents;

struct Source {
  const std::string* text;
  std::size_t pos;
};

int reader(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* s = static_cast<Source*>(user);
  const std::size_t n = std::min<std::size_t>(size, s->text->size() - s->pos);
  std::memcpy(buffer, s->text->data() + s->pos, n);
  s->pos += n;
  *count = static_cast<std::uint32_t>(n);
  return s->pos < s->text->size() ? 1 : 0;
}

void ignore_places(void*, const std::uint32_t*, const std::uint32_t*, std::uint32_t) {}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_ling NAME LOADFILE ROUNDS\n");
    return 2;
  }
  const std::vector<std::string> docs = read_documents(argv[2]);
  const int rounds = std::max(1, std::atoi(argv[3]));
  if (docs.empty()) {
    std::fprintf(stderr, "no documents in %s\n", argv[2]);
    return 1;
  }
  double bytes = 0;
  for (const std::string& d : docs) bytes += static_cast<double>(d.size());
  const double mb = bytes / 1e6;
  if (ataProlog(nullptr) != kAtaDone) {
    std::fprintf(stderr, "the analysis library did not start\n");
    return 1;
  }
  std::vector<double> secs, cpus;
  std::uint64_t themes = 0;
  for (int r = 0; r < rounds; ++r) {
    AtiSession* s = nullptr;
    if (ataOpen(&s, nullptr) != kAtaDone) {
      std::fprintf(stderr, "no session (is the data image built?)\n");
      return 1;
    }
    themes = 0;
    benchtime::Stopwatch watch;
    for (const std::string& d : docs) {
      ataRefresh(s, nullptr);
      Source src{&d, 0};
      atstDoc(s, &src, 0, 0, reader, ignore_places, 0, 1);
      if (s->result_count > 0) themes += s->results[s->result_count - 1]->theme_count;
    }
    secs.push_back(watch.wall());
    cpus.push_back(watch.cpu());
    ataClose(&s);
  }
  ataEpilog();
  std::sort(secs.begin(), secs.end());
  std::sort(cpus.begin(), cpus.end());
  const double med = secs[secs.size() / 2], cpu_med = cpus[cpus.size() / 2];
  std::printf("%s: %zu documents, %.2f MB, %llu document themes a round\n", argv[1], docs.size(), mb,
              static_cast<unsigned long long>(themes));
  std::printf("  analysis MB/s  min %8.3f  median %8.3f  max %8.3f\n", mb / secs.back(), mb / med, mb / secs.front());
  std::printf("  documents/s    min %8.1f  median %8.1f  max %8.1f\n", docs.size() / secs.back(), docs.size() / med,
              docs.size() / secs.front());
  std::printf("  cpu s/round    min %8.3f  median %8.3f  max %8.3f\n", cpus.front(), cpu_med, cpus.back());
  std::printf("figure %s %.6f %.3f %.6f %.3f\n", argv[1], mb / med, docs.size() / med, mb / cpu_med,
              docs.size() / cpu_med);
  return 0;
}
