// Theme query latency program, run by the script bench/theme:
//
//   bench_theme CONNECT THEMEPOLICY WORDPOLICY QUERYFILE ROUNDS
//
// Starts one server session as CONNECT ("user/password@database"), as
// drserver does, and runs each word of QUERYFILE (one a line) as a query
// of the theme policy (its lexer the theme lexer: the word is analysed and
// its themes looked up) and of the word policy (the basic lexer over the
// same rows), once each to warm up, then ROUNDS times each in turns.  Every
// run is timed alone, from the query text through the policy's query
// operation (drepqry into the counting handler: every hit evaluated and
// turned into its text key) to its last hit.  Prints per word the hits,
// median and 95th percentile of both sides and the ratio of the medians
// (theme / word), then the minimum, median and maximum of those ratios and
// the ratio of the medians of all runs.  Target: theme median <= 3x word.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "cpu_time.h"
#include "kernel/dracnsrv.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "linguistic/kernel/drxf.h"
#include "percentile.h"
#include "platform/core/root.h"
#include "policy_id.h"
#include "query/drepq.h"
#include "query/drr.h"
#include "server_session.h"

namespace {

using Clock = std::chrono::steady_clock;

int fail(const char* what, KernelHandle* kh) {
  std::fprintf(stderr, "bench_theme: %s\n", what);
  if (kh != nullptr) drueprint(kh);
  return 1;
}

using benchpolicy::policy_id;

long hits_of(const DrmMessage& msg) {
  const DrmSlot& s = msg.args[2];
  if (s.indicator == -1 || s.length == 0) return 0;
  return std::strtol(std::string(s.data, std::min<std::size_t>(s.length, kDrmSlotSize)).c_str(), nullptr, 10);
}

// One query of `policy`; its hits into *hits.  0; 1 with the error pushed.
int run(KernelHandle* kh, std::int32_t policy, const std::string& text, DrmMessage* reply, long* hits) {
  *reply = DrmMessage{};
  for (DrmSlot& s : reply->args) s.indicator = -1;
  if (drepqry(kh, "BENCH", kh->session_id, policy, text.c_str(), reply, 0, 0, 0, kDrrKindCount, 0, 0, 0, "NULL") != 0)
    return 1;
  *hits = hits_of(*reply);
  return 0;
}

using benchstats::percentile;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: bench_theme CONNECT THEMEPOLICY WORDPOLICY QUERYFILE ROUNDS\n");
    return 2;
  }
  std::vector<std::string> words;
  std::ifstream in(argv[4]);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') words.push_back(line);
  const int rounds = std::atoi(argv[5]);
  if (words.empty() || rounds < 1) return fail("no words or no rounds", nullptr);

  plat::platregister("bench_theme", {"lsf"});
  KernelHandle* kh = nullptr;
  if (const char* what = benchsession::start(argv[1], &kh)) return fail(what, kh);
  std::snprintf(kh->session_id, sizeof kh->session_id, "%s", "1");
  std::int32_t theme = 0, word = 0;
  if (policy_id(kh, argv[2], &theme) != 0 || policy_id(kh, argv[3], &word) != 0) return fail("no such policy", kh);

  int status = 0;
  auto reply = std::make_unique<DrmMessage>();
  std::vector<double> ratios, all_theme, all_word;
  std::printf("%-16s %8s %8s %12s %12s %12s %12s %12s %12s %7s\n", "word", "themehit", "wordhit", "theme med",
              "theme p95", "theme cpu", "word med", "word p95", "word cpu", "ratio");
  for (const std::string& w : words) {
    std::vector<double> t_us, w_us, t_cpu, w_cpu;
    long t_hits = 0, w_hits = 0;
    bool ok = true;
    for (int r = -1; r < rounds && ok; ++r) {
      benchtime::Stopwatch watch;
      ok = run(kh, theme, w, reply.get(), &t_hits) == 0;
      const double tw = watch.wall(), tc = watch.cpu();
      watch.restart();
      ok = ok && run(kh, word, w, reply.get(), &w_hits) == 0;
      const double ww = watch.wall(), wc = watch.cpu();
      if (r < 0) continue;
      t_us.push_back(tw * 1e6);
      w_us.push_back(ww * 1e6);
      t_cpu.push_back(tc * 1e6);
      w_cpu.push_back(wc * 1e6);
    }
    if (!ok) {
      std::fprintf(stderr, "bench_theme: %s failed\n", w.c_str());
      drueprint(kh);
      drueclear(kh);
      status = 1;
      continue;
    }
    const double tm = percentile(t_us, 0.5), wm = percentile(w_us, 0.5);
    std::printf("%-16s %8ld %8ld %10.0fus %10.0fus %10.0fus %10.0fus %10.0fus %10.0fus %7.2f\n", w.c_str(), t_hits,
                w_hits, tm, percentile(t_us, 0.95), percentile(t_cpu, 0.5), wm, percentile(w_us, 0.95),
                percentile(w_cpu, 0.5), tm / wm);
    ratios.push_back(tm / wm);
    all_theme.insert(all_theme.end(), t_us.begin(), t_us.end());
    all_word.insert(all_word.end(), w_us.begin(), w_us.end());
  }
  if (!ratios.empty()) {
    std::printf("theme/word ratio of medians per word: min %.2f median %.2f max %.2f\n",
                *std::min_element(ratios.begin(), ratios.end()), percentile(ratios, 0.5),
                *std::max_element(ratios.begin(), ratios.end()));
    std::printf(
        "all runs: theme median %.0fus p95 %.0fus, word (peer) median %.0fus p95 %.0fus, ratio %.2f "
        "(target <= 3)\n",
        percentile(all_theme, 0.5), percentile(all_theme, 0.95), percentile(all_word, 0.5), percentile(all_word, 0.95),
        percentile(all_theme, 0.5) / percentile(all_word, 0.5));
  }
  if (kh->ling_session != nullptr) drxfclose(kh);
  dracnstop(kh);
  dracndestroy(&kh);
  return status;
}
