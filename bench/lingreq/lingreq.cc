// Linguistic request program, run by the script bench/lingreq/run:
//
//   bench_lingreq CONNECT POLICY TABLE ROUNDS
//
// Starts one server session as CONNECT ("user/password@database"), as
// drserver does, opens its linguistic session, and runs a request
// (drxfzyn) with the options "-t THM -c CAT -g GIST" for every row of
// TABLE (its column ID is the text key) of policy POLICY, ROUNDS times.
// Each round starts from empty result tables (emptied outside the timing)
// and times all its requests together, from the option text through the
// analysis to the request's commit.  The progress lines go to /dev/null.
// A request whose only errors are the rating warnings 11417 and 11418
// counts as done; any other error stops the program.  Prints the minimum,
// median and maximum of requests/s, and a last line "figure lingreq RPS"
// with the median for the script's ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "cpu_time.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "linguistic/kernel/drxf.h"
#include "platform/core/root.h"
#include "platform/db/vci.h"
#include "policy_id.h"
#include "server_session.h"

namespace {

using Clock = std::chrono::steady_clock;

int fail(const char* what, KernelHandle* kh) {
  std::fprintf(stderr, "bench_lingreq: %s\n", what);
  if (kh != nullptr) {
    kh->out = nullptr;
    drueprint(kh);
  }
  return 1;
}

// The text keys of the table's rows, in order.
int keys_of(KernelHandle* kh, const std::string& table, std::vector<std::string>* keys) {
  vci::CursorArea c{};
  char key[64] = {};
  std::int16_t ind = 0;
  const std::string sql = "select id from " + table + " order by id";
  int rc = VOPEN(&c, kh->connection);
  if (rc == 0) rc = VPARSE(&c, sql.c_str());
  if (rc == 0) rc = VDEFIN(&c, 1, key, sizeof key, vci::kExtString, -1, &ind);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  while (rc == 0 && (rc = VFETCH(&c)) == 0) keys->push_back(key);
  VCLOSE(&c);
  return rc == 1403 ? 0 : 1;
}

int run_sql(KernelHandle* kh, const char* sql) {
  vci::CursorArea c{};
  int rc = VOPEN(&c, kh->connection);
  if (rc == 0) rc = VPARSE(&c, sql);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  VCLOSE(&c);
  return rc;
}

// Whether the stack holds nothing but rating warnings.
bool only_warnings(KernelHandle* kh) {
  for (int i = 1; i <= druecount(kh); ++i) {
    int number = 0, kind = 0;
    if (druenum(kh, i, &number, &kind) != 0 || (number != kDrxfErrRating && number != kDrxfErrRatingOut)) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: bench_lingreq CONNECT POLICY TABLE ROUNDS\n");
    return 2;
  }
  const int rounds = std::atoi(argv[4]);
  if (rounds < 1) return fail("no rounds", nullptr);
  plat::platregister("bench_lingreq", {"lsf"});
  KernelHandle* kh = nullptr;
  if (const char* what = benchsession::start(argv[1], &kh)) return fail(what, kh);
  plat::File* sink = nullptr;
  if (dracnfopen(kh, nullptr, 0, "/dev/null", kDracnWrite, 1, 2, 1080, 1, &sink) != 0) return fail("/dev/null", kh);
  kh->out = sink;
  std::int32_t policy = 0;
  if (benchpolicy::policy_id(kh, argv[2], &policy) != 0) return fail("no such policy", kh);
  std::vector<std::string> keys;
  if (keys_of(kh, argv[3], &keys) != 0 || keys.empty()) return fail("no rows", kh);
  DrxfInit init{kh, kh->session_heap};
  if (drxfinit(&init) != 0) return fail("no linguistic session (is the data image built?)", kh);

  std::vector<double> secs, cpus;
  for (int r = 0; r < rounds; ++r) {
    for (const char* sql : {"delete from thm", "delete from cat", "delete from gist", "commit"})
      if (run_sql(kh, sql) != 0) return fail(sql, kh);
    benchtime::Stopwatch watch;
    for (const std::string& k : keys) {
      if (drxfzyn(kh, nullptr, policy, k.c_str(), "-t THM -c CAT -g GIST", kh->settings_label) != 0 &&
          !only_warnings(kh))
        return fail(("request of key " + k).c_str(), kh);
      drueclear(kh);
    }
    secs.push_back(watch.wall());
    cpus.push_back(watch.cpu());
  }
  std::sort(secs.begin(), secs.end());
  std::sort(cpus.begin(), cpus.end());
  const double n = static_cast<double>(keys.size());
  std::printf("lingreq: %zu requests a round, %d rounds\n", keys.size(), rounds);
  std::printf("  requests/s     min %8.1f  median %8.1f  max %8.1f\n", n / secs.back(), n / secs[secs.size() / 2],
              n / secs.front());
  std::printf("  cpu s/round    min %8.3f  median %8.3f  max %8.3f\n", cpus.front(), cpus[cpus.size() / 2],
              cpus.back());
  std::printf("figure lingreq %.3f %.3f\n", n / secs[secs.size() / 2], n / cpus[cpus.size() / 2]);
  drxfclose(kh);
  kh->out = nullptr;
  dracnfclose(kh, sink);
  dracnstop(kh);
  dracndestroy(&kh);
  return 0;
}
