// Linguistic data benchmark: the image generator's time and output, the
// cost of opening the image, and word-lexicon lookups against a hash set
// of the same words.  Not a test: bench/lingdata runs it.
//
//   bench_lingdata DRLINGC WORDNET_DIR WORD_LIST LISTS_DIR CORPUS ROUNDS
//
// Every figure is taken ROUNDS times and printed as minimum, median and
// maximum:
//   - drlingc's whole run (a process, as the build runs it) and the size
//     of the image it writes;
//   - opening the image: finding, mapping and the checks of opening
//     (atdatImage after atdatRelease);
//   - lookups/s of atlxLookup in the word lexicon (record copied out) over
//     the words of CORPUS (runs of letters, as written), and, in the same
//     run, lookups/s of a std::unordered_set<std::string> holding the same
//     words, the physical limit of a lookup by whole word; their ratio
//     (the target is at least 0.25).
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "cpu_time.h"
#include "linguistic/ata.h"
#include "linguistic/atdat.h"
#include "linguistic/atlx.h"
#include "linguistic/atwork.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Processor time of the children waited for so far (user + system), seconds.
double children_cpu() {
  rusage ru{};
  getrusage(RUSAGE_CHILDREN, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2], v.back()};
}

void print(const char* what, const Spread& s, const char* unit) {
  std::printf("%-34s min %12.3f  median %12.3f  max %12.3f  %s\n", what, s.min, s.median, s.max, unit);
}

// Runs of letters of the corpus, as written.
std::vector<std::string> corpus_words(const char* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> words;
  std::string w;
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      if (w.size() < 79) w += c;
    } else if (!w.empty()) {
      words.push_back(w);
      w.clear();
    }
  }
  if (!w.empty()) words.push_back(w);
  return words;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bench_lingdata DRLINGC WORDNET_DIR WORD_LIST LISTS_DIR CORPUS ROUNDS\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[6]));
  const std::string image = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_lingdata_" +
                            std::to_string(::getpid()) + ".img";

  // The generator.
  std::vector<double> gen, gen_cpu;
  const std::string cmd = std::string(argv[1]) + " " + argv[2] + " " + argv[3] + " " + argv[4] + " " + image;
  for (int r = 0; r < rounds; ++r) {
    const auto t0 = Clock::now();
    const double c0 = children_cpu();
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "bench_lingdata: %s failed\n", cmd.c_str());
      return 1;
    }
    gen.push_back(seconds_since(t0));
    gen_cpu.push_back(children_cpu() - c0);
  }
  struct stat st {};
  ::stat(image.c_str(), &st);
  std::printf("drlingc: image of %lld bytes (%.1f MB)\n", static_cast<long long>(st.st_size),
              static_cast<double>(st.st_size) / (1 << 20));
  print("drlingc run", spread(gen), "s");
  print("drlingc run cpu", spread(gen_cpu), "s");

  // Opening.
  ::setenv("VLM_VDO_DATA", image.c_str(), 1);
  if (ataProlog(nullptr) != kAtaDone) return 1;
  std::vector<double> open, open_cpu;
  for (int r = 0; r < rounds; ++r) {
    atdatRelease();
    benchtime::Stopwatch watch;
    if (atdatImage() == nullptr) {
      std::fprintf(stderr, "bench_lingdata: the image does not open\n");
      return 1;
    }
    open.push_back(watch.wall() * 1e3);
    open_cpu.push_back(watch.cpu() * 1e3);
  }
  print("image open", spread(open), "ms");
  print("image open cpu", spread(open_cpu), "ms");

  // Lookups.
  const std::vector<std::string> words = corpus_words(argv[5]);
  const std::unordered_set<std::string> set(words.begin(), words.end());
  AtlxHandle* h = atlxOpen(nullptr, 0);
  if (h == nullptr || words.empty()) return 1;
  std::printf("corpus: %zu words, %zu distinct\n", words.size(), set.size());
  std::vector<char> dest(kAtRecord);
  std::vector<double> ours, limit, ratio, ours_cpu, limit_cpu;
  std::size_t found = 0, in_set = 0;
  for (int r = 0; r < rounds; ++r) {
    found = 0;
    benchtime::Stopwatch watch;
    for (const std::string& w : words) found += atlxLookup(h, w.c_str(), dest.data(), dest.size()) >= 0;
    const double n = static_cast<double>(words.size());
    const double a = n / watch.wall();
    ours_cpu.push_back(n / watch.cpu() / 1e6);
    in_set = 0;
    watch.restart();
    for (const std::string& w : words) in_set += set.count(w);
    const double b = n / watch.wall();
    limit_cpu.push_back(n / watch.cpu() / 1e6);
    ours.push_back(a / 1e6);
    limit.push_back(b / 1e6);
    ratio.push_back(a / b);
  }
  std::printf("found in the word lexicon: %zu of %zu (%zu in the set)\n", found, words.size(), in_set);
  print("atlxLookup", spread(ours), "M lookups/s");
  print("unordered_set (limit)", spread(limit), "M lookups/s");
  print("atlxLookup by cpu time", spread(ours_cpu), "M lookups/s");
  print("unordered_set by cpu time", spread(limit_cpu), "M lookups/s");
  print("ratio (target >= 0.25)", spread(ratio), "x");
  atlxClose(nullptr, h);
  ataEpilog();
  std::remove(image.c_str());
  return 0;
}
