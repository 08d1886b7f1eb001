// Query latency program, run by the script bench/query/run:
//
//   bench_query CONNECT POLICY FTSDB QUERYFILE ROUNDS OUTFILE
//
// Starts one server session as CONNECT ("user/password@database"), as
// drserver does, and opens the FTS5 file FTSDB.  QUERYFILE holds one query
// a line, tab-separated: a name, our query text, FTS5's match expression
// and a row limit (0 for none; with a limit FTS5 orders by its rank).  Each
// query is run once on each side to warm the caches, then ROUNDS times on
// each side in turns, every run timed on its own from the query text to
// the last hit.
//
// Our side runs the query of POLICY as the engine's whole-index query runs
// it: a query-parser component set up with the policy's lexer, stop list
// and engine, the evaluation tree over the policy's index table, every hit
// taken; with MAX_DOC the best hits are kept as the engine keeps them.
// FTS5's side steps a prepared statement over every row of its match.
//
// Writes per query "name ours-hits fts-hits ours-median ours-p95
// fts-median fts-p95" (microseconds), tab-separated, into OUTFILE for the
// script; errors go to standard output and standard error.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "document/drsx.h"
#include "index/dre.h"
#include "index/drep.h"
#include "kernel/dracnsrv.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drlreg.h"
#include "lexer/drwa.h"
#include "platform/core/root.h"
#include "query/dreby.h"
#include "query/dry.h"
#include "query/drpz.h"
#include "query/drywire.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Query {
  std::string name, ours, fts;
  int limit = 0;
};

struct Hit {
  std::uint32_t doc;
  std::uint8_t score;
};

// Our side: the session, the policy's components and its index tables.
struct Ours {
  KernelHandle* kh = nullptr;
  std::int32_t policy = 0;
  std::string table, sqr;
};

int fail(const char* what, KernelHandle* kh) {
  std::fprintf(stderr, "bench_query: %s\n", what);
  if (kh != nullptr) drueprint(kh);
  return 1;
}

// The id of policy `name` of the session user.
int policy_id(KernelHandle* kh, const char* name, std::int32_t* id) {
  vci::CursorArea c{};
  std::int16_t ind = 0;
  int rc = VOPEN(&c, kh->connection);
  if (rc == 0) rc = VPARSE(&c, "select pol_id from dr$policy where pol_name = :n and pol_owner = user");
  if (rc == 0) rc = VBNDRV(&c, ":n", -1, const_cast<char*>(name), -1, vci::kExtString);
  if (rc == 0) rc = VDEFIN(&c, 1, id, sizeof *id, vci::kExtInteger, -1, &ind);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  if (rc == 0) rc = VFETCH(&c);
  VCLOSE(&c);
  return rc == 0 && ind == 0 ? 0 : 1;
}

// Runs `q` on our side; its hits into *hits.  0; 1 with the error pushed.
int run_ours(Ours& o, const Query& q, std::vector<Hit>* hits) {
  hits->clear();
  KernelHandle* kh = o.kh;
  if (drepload(kh, o.policy) != 0) return 1;
  DrdPolicy* p = drdcpolicy(kh, o.policy);
  if (p == nullptr) return 1;
  auto* lexer = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  if (lexer->ops.mode(lexer, kDrlModeQuery) != 0) return 1;
  plat::Heap* heap = nullptr;
  if (drumheap(kh, kh->heaps, &heap, nullptr, DRUM_HERE) != 0) return 1;
  DrebyIndex ix{o.table.c_str(), "word_text", "first_doc", "word_info", vci::kExtUnsigned, 0,
                o.sqr.c_str(), "query_name", "session_id", "first_doc", "query_result"};
  DrpzParser* parser = drpzcreate(kh, kDrpzReady);
  DryTree* tree = nullptr;
  int rc = parser == nullptr ? 1 : 0;
  if (rc == 0)
    rc = drpzsetup(parser, kDrpzFlagsQuery, "BENCH", kh->session_id, nullptr, nullptr, lexer,
                   p->comp[kDrdClassStopList - 1].object, p->comp[kDrdClassEngine - 1].object, 0);
  if (rc == 0) rc = drpzparse(parser, q.ours.c_str());
  if (rc == 0)
    rc = drymcreate(kh, heap, parser, &tree, drebytnew, drebypnew, drebyenew, drebysnew, &ix, kDryModeIndex, 0,
                    nullptr);
  const std::uint32_t maxdoc = rc == 0 ? drpzmaxdoc(parser) : 0;
  if (rc == 0)
    rc = drymhits(tree, 0, [](void* u, std::uint32_t doc, std::uint8_t score) {
      if (doc != 0) static_cast<std::vector<Hit>*>(u)->push_back({doc, score});
      return 0;
    }, hits);
  if (tree != nullptr) drymfree(tree);
  if (parser != nullptr) drpzdestroy(parser);
  drumheapfree(kh, kh->heaps, heap);
  // MAX_DOC n: the n best, best first (ties by the earlier document).
  if (rc == 0 && maxdoc > 0 && hits->size() > maxdoc) {
    std::partial_sort(hits->begin(), hits->begin() + maxdoc, hits->end(),
                      [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score > b.score : a.doc < b.doc; });
    hits->resize(maxdoc);
  }
  return rc;
}

// Runs `st` (the match bound) to its last row; the rows' count.
long run_fts(sqlite3_stmt* st, const Query& q) {
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, q.fts.c_str(), -1, SQLITE_STATIC);
  long n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    volatile sqlite3_int64 id = sqlite3_column_int64(st, 0);
    (void)id;
    ++n;
  }
  return n;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const double at = p * static_cast<double>(v.size() - 1);
  const auto lo = static_cast<std::size_t>(at);
  const std::size_t hi = std::min(lo + 1, v.size() - 1);
  return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

std::vector<Query> read_queries(const char* path) {
  std::vector<Query> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f;
    std::stringstream ss(line);
    for (std::string part; std::getline(ss, part, '\t');) f.push_back(part);
    if (f.size() < 4) continue;
    out.push_back({f[0], f[1], f[2], std::atoi(f[3].c_str())});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: bench_query CONNECT POLICY FTSDB QUERYFILE ROUNDS OUTFILE\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[6], "w");
  if (out == nullptr) return fail("cannot write the output file", nullptr);
  const std::vector<Query> queries = read_queries(argv[4]);
  const int rounds = std::atoi(argv[5]);
  if (queries.empty() || rounds < 1) return fail("no queries or no rounds", nullptr);

  plat::platregister("bench_query", {"lsf"});
  Ours o;
  if (dracncreate(&o.kh) != 0) return fail("no kernel handle", nullptr);
  drsregister();
  if (drlregister() != 0 || drwaregister() != 0 || dreregister() != 0) return fail("registration", o.kh);
  dryregister();
  o.kh->connect_text = argv[1];
  if (dracnstart(o.kh) != 0) return fail("logon", o.kh);
  o.kh->connect_text = nullptr;
  std::snprintf(o.kh->session_id, sizeof o.kh->session_id, "%s", "1");
  if (policy_id(o.kh, argv[2], &o.policy) != 0) return fail("no such policy", o.kh);
  char name[64], suffix[32];
  if (drdcsuffix(o.kh, o.policy, suffix) != 0) return fail("policy suffix", o.kh);
  const std::string table = std::string("I1T") + suffix;
  if (drdcname(o.kh, o.policy, table.c_str(), name, sizeof name) != 0) return fail("policy names", o.kh);
  o.table = name;
  if (drdcname(o.kh, o.policy, "SQR", name, sizeof name) != 0) return fail("policy names", o.kh);
  o.sqr = name;

  sqlite3* fts = nullptr;
  if (sqlite3_open_v2(argv[3], &fts, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail("FTS5 file", nullptr);
  sqlite3_stmt* all = nullptr;
  sqlite3_stmt* ranked = nullptr;
  if (sqlite3_prepare_v2(fts, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1", -1, &all, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(fts, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT ?2", -1,
                         &ranked, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(fts), nullptr);

  int status = 0;
  std::vector<Hit> hits;
  for (const Query& q : queries) {
    sqlite3_stmt* st = q.limit > 0 ? ranked : all;
    if (q.limit > 0) sqlite3_bind_int(ranked, 2, q.limit);
    std::vector<double> ours_us, fts_us;
    long fts_hits = 0;
    for (int r = -1; r < rounds; ++r) {
      const auto t0 = Clock::now();
      if (run_ours(o, q, &hits) != 0) {
        std::fprintf(stderr, "bench_query: %s: our query failed\n", q.name.c_str());
        drueprint(o.kh);
        drueclear(o.kh);
        status = 1;
        break;
      }
      const auto t1 = Clock::now();
      fts_hits = run_fts(st, q);
      const auto t2 = Clock::now();
      if (r < 0) continue;  // the warm-up run
      ours_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      fts_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    if (ours_us.empty()) continue;
    std::fprintf(out, "%s\t%zu\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), hits.size(), fts_hits,
                percentile(ours_us, 0.5), percentile(ours_us, 0.95), percentile(fts_us, 0.5),
                percentile(fts_us, 0.95));
    std::fflush(out);
  }
  std::fclose(out);
  sqlite3_finalize(all);
  sqlite3_finalize(ranked);
  sqlite3_close(fts);
  dracnstop(o.kh);
  dracndestroy(&o.kh);
  return status;
}
