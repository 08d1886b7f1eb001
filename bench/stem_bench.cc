// Stemming benchmark: the quality and speed of the English lexicon
// ("mlen.is") against the Snowball English stemmer (libstemmer), both run
// here on the same words.  Not a test: bench/stem runs it.
//
// Quality, over a table of English inflection groups:
//   - shared stem: every word of the group has a stem (mode 3, case retry
//     on) that the group's first word has too; for Snowball, every word of
//     the group gets the same stem key;
//   - forms back: how many of the group's words stem expansion of its first
//     word hands back (Snowball makes no forms: its column says so).
// Speed: stems of every word of the system word list, looked up in a loop,
// in lookups per second for both, and their ratio.
#include <libstemmer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "cpu_time.h"
#include "lexer/words/mlst.h"

namespace {

struct Group {
  std::vector<std::string> words;  // the first is the base form
};

const std::vector<Group> kGroups = {
    {{"run", "runs", "running", "ran"}},
    {{"go", "goes", "going", "went", "gone"}},
    {{"mouse", "mice"}},
    {{"good", "better", "best"}},
    {{"index", "indexes", "indices", "indexing", "indexed"}},
    {{"analysis", "analyses"}},
    {{"child", "children"}},
    {{"woman", "women"}},
    {{"city", "cities"}},
    {{"try", "tries", "tried", "trying"}},
    {{"stop", "stops", "stopped", "stopping"}},
    {{"bake", "bakes", "baked", "baking"}},
    {{"see", "sees", "saw", "seen", "seeing"}},
    {{"write", "writes", "wrote", "written", "writing"}},
    {{"big", "bigger", "biggest"}},
    {{"happy", "happier", "happiest"}},
    {{"knife", "knives"}},
    {{"datum", "data"}},
    {{"criterion", "criteria"}},
    {{"be", "is", "are", "was", "were", "been", "being"}},
    {{"have", "has", "had", "having"}},
    {{"box", "boxes", "boxed", "boxing"}},
    {{"study", "studies", "studied", "studying"}},
    {{"goose", "geese"}},
    {{"fly", "flies", "flew", "flown", "flying"}},
};

std::vector<std::string> split(const char* buf, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    out.emplace_back(buf);
    buf += out.back().size() + 1;
  }
  return out;
}

std::set<std::string> stems_of(MlstObject* st, const std::string& w) {
  char buf[512];
  int n = 0;
  if (mlststem(st, w.c_str(), buf, sizeof buf, &n) != kMlstOk) return {};
  const std::vector<std::string> v = split(buf, n);
  return std::set<std::string>(v.begin(), v.end());
}

std::string snowball(sb_stemmer* sb, const std::string& w) {
  const sb_symbol* s = sb_stemmer_stem(sb, reinterpret_cast<const sb_symbol*>(w.data()), static_cast<int>(w.size()));
  return std::string(reinterpret_cast<const char*>(s), static_cast<std::size_t>(sb_stemmer_length(sb)));
}

}  // namespace

int main(int argc, char** argv) {
  const char* wordlist = argc > 1 ? argv[1] : "/usr/share/dict/american-english";
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const MlstSettings settings{0, kMlstModeStems, 0, 1};
  int status = 0;
  MlstObject* st = mlstcreate(nullptr, nullptr, &settings, &status);
  if (st == nullptr) {
    std::fprintf(stderr, "stem_bench: the English lexicon cannot be opened (status %d)\n", status);
    return 1;
  }
  sb_stemmer* sb = sb_stemmer_new("english", nullptr);
  if (sb == nullptr) {
    std::fprintf(stderr, "stem_bench: no Snowball English stemmer\n");
    return 1;
  }

  std::printf("%-12s %-14s %-12s %-16s\n", "group", "lexicon stem", "forms back", "Snowball key");
  int shared = 0, sb_shared = 0, forms_back = 0, forms_total = 0;
  for (const Group& g : kGroups) {
    std::set<std::string> common = stems_of(st, g.words[0]);
    for (const std::string& w : g.words) {
      const std::set<std::string> s = stems_of(st, w);
      std::set<std::string> both;
      std::set_intersection(common.begin(), common.end(), s.begin(), s.end(), std::inserter(both, both.end()));
      common = both;
    }
    const bool ok = !common.empty();
    shared += ok;
    std::vector<char> buf(1 << 16);
    int n = 0;
    std::vector<std::string> forms;
    if (mlstexpand(st, g.words[0].c_str(), buf.data(), buf.size(), &n) == kMlstOk) {
      forms = split(buf.data(), n);
    }
    int back = 0;
    for (const std::string& w : g.words) {
      back += std::find(forms.begin(), forms.end(), w) != forms.end();
    }
    forms_back += back;
    forms_total += static_cast<int>(g.words.size());
    std::set<std::string> keys;
    for (const std::string& w : g.words) keys.insert(snowball(sb, w));
    sb_shared += keys.size() == 1;
    std::printf("%-12s %-14s %2d of %-6zu %s\n", g.words[0].c_str(), ok ? common.begin()->c_str() : "(none)", back,
                g.words.size(), keys.size() == 1 ? keys.begin()->c_str() : "(split)");
  }
  std::printf("\nshared stem: lexicon %d of %zu groups, Snowball %d of %zu\n", shared, kGroups.size(), sb_shared,
              kGroups.size());
  std::printf("forms back:  lexicon %d of %d words, Snowball makes no forms\n", forms_back, forms_total);

  std::vector<std::string> words;
  {
    std::ifstream in(wordlist);
    for (std::string w; std::getline(in, w);) {
      if (!w.empty()) words.push_back(w);
    }
  }
  if (words.empty()) {
    std::fprintf(stderr, "stem_bench: no words in %s\n", wordlist);
    return 1;
  }
  char buf[512];
  long found = 0;
  benchtime::Stopwatch watch;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& w : words) {
      int n = 0;
      found += mlststem(st, w.c_str(), buf, sizeof buf, &n) == kMlstOk && n > 0;
    }
  }
  const double ours_s = watch.wall(), ours_cpu = watch.cpu();
  watch.restart();
  std::size_t keys = 0;
  for (int r = 0; r < rounds; ++r) {
    for (const std::string& w : words) keys += snowball(sb, w).size();
  }
  const double peer_s = watch.wall(), peer_cpu = watch.cpu();
  const double lookups = double(words.size()) * rounds;
  const double ours = lookups / ours_s;
  const double peer = lookups / peer_s;
  std::printf("\nlookups: %zu words x %d rounds (%ld found by the lexicon, %zu key bytes)\n", words.size(), rounds,
              found, keys);
  std::printf(
      "lexicon  %12.0f lookups/s  (%.3f s, cpu %.3f s)\nSnowball %12.0f lookups/s  (%.3f s, cpu %.3f s)\n"
      "ratio    %12.2f  (cpu Snowball / lexicon %.2f)\n",
      ours, ours_s, ours_cpu, peer, peer_s, peer_cpu, ours / peer, peer_cpu / ours_cpu);

  // Opening cost: the stem expander frees the lexicon at every end of a
  // batch and the next lookup opens it again.
  const int opens = 200;
  watch.restart();
  for (int i = 0; i < opens; ++i) {
    mlstreset(st);
    int n = 0;
    mlststem(st, "running", buf, sizeof buf, &n);
  }
  std::printf("reopen and one lookup: %.3f ms (cpu %.3f ms)\n", watch.wall() * 1e3 / opens, watch.cpu() * 1e3 / opens);
  sb_stemmer_delete(sb);
  mlstfree(st);
  return 0;
}
