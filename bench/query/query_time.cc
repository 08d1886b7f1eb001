// Query latency program, run by the script bench/query/run:
//
//   bench_query CONNECT POLICY FTSDB QUERYFILE ROUNDS OUTFILE [SQLFILE [XAPIANDB XAPIANFILE]]
//
// Starts one server session as CONNECT ("user/password@database"), as
// drserver does (with its allocator settings, drsvmemory, and its default
// page cache, -cache), and opens the
// FTS5 file FTSDB.  QUERYFILE holds one query
// a line, tab-separated: a name, our query text, FTS5's match expression
// and a row limit (0 for none; with a limit FTS5 orders by its rank), and
// optionally FTS5's own statements for the three forms (below), each taking
// the expression as ?1 and the page's limit as ?2 ("-" for no such form),
// for a query that reads another table of the FTS5 file (a porter or
// trigram one) or asks it with LIKE instead of MATCH.  Each
// query is run once on each side to warm the caches, then ROUNDS times on
// each side in turns, every run timed on its own from the query text to
// the last hit.
//
// Every query is timed in three forms, each side answering alike:
//
//   keys   ours: the policy's query operation (drepqry) into the counting
//          handler without the id flag, so every hit is evaluated and
//          turned into its text key, and MAX_DOC keeps the best; FTS5:
//          the text key of every row of the match read from the content
//          table through the rowid (SELECT d.id FROM docs_fts JOIN docs d
//          ON d.id = docs_fts.rowid ...), or with a limit the best rows by
//          rank
//   ids    ours: the counting handler with the id flag (every hit's id,
//          checked against the key map for documents replaced or deleted
//          since the index was optimized); FTS5: the rowid of every row of
//          the match.  Not for a query with a limit.
//   page   ours: drepqry into the sorted-page handler from the cursor
//          (100, 0) with the id flag: the best 250 hits; FTS5: the match
//          ordered by its rank, LIMIT 250.  Not for a query with a limit:
//          with the id flag the engine ignores MAX_DOC.
//
// SQLFILE, when given, holds queries of the SQL form, one a line,
// tab-separated: a name, our statement (CONTAINS and SCORE, as a user
// writes it to vlm sql) and FTS5's match expression.  Ours runs as vlm
// sql runs it: the statement rewrite on the session (drepsqlx, its text
// queries run at once), the rewritten statement parsed, executed and its
// first 10 rows fetched, then released (drepsqlfin); FTS5: SELECT rowid,
// rank FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT 10.
// They are timed alike, as form "sql".
//
// Writes per query and form "name form ours-hits fts-hits ours-median
// ours-p95 fts-median fts-p95 ours-cpu fts-cpu" (microseconds; the cpu
// figures the medians of each run's processor time, every thread of the
// process counted), tab-separated, into OUTFILE for the script; errors go
// to standard output and standard error.  The keys form is also timed
// against FTS5's rowid form, in the same turns: for a table keyed by an
// integer the rowid is the text key, so FTS5 gives the keys without the
// join (the ids form's statement, with a limit the page form's); written
// after its line as "name keys-rowid ..." alike.  The session holds the
// text keys it read while the database does not change (drebkmem.h), so
// from the second run on our keys come from memory; each turn therefore
// also times our keys form cold, the held keys forgotten just before it
// (every key read from the key map, as in a session's first run of the
// query), written as "name keys-cold ours-hits cold-hits ours-median
// ours-p95 cold-median cold-p95 ours-cpu cold-cpu".
//
// Each query of one wildcard word ("agg%") or one stem ("$run") also has
// its floor timed in the keys form, in turns with the others (floor.h):
// our query's statements alone through SQLite's C API, learnt from the SQL
// trace of one cold run of ours (every key read from the key map).
// Written after its line as "name floor-keys ours-hits floor-hits
// ours-median ours-p95 floor-median floor-p95", ours the cold runs, and
// before it the traced statements, one a line: "name trace parses
// executes fetches 0 0 text".  A wildcard's floor is also timed with its
// words' rows read by one statement, the LIKE's own with the rows'
// columns (not what the engine runs: what it would cost), as "name
// floor1-keys ..." alike.
//
// With BENCH_QUERY_PROFILE set in the environment, only our side runs, in
// the keys form, and nothing is compared: a loop of our queries alone for
// a profiler (perf record -g bench_query ...); set to "floor", only the
// floor of each wildcard and stem query runs, for the profile to compare;
// set to "both", ours and the floor run in turns (keys form, no FTS5).
//
// XAPIANDB, when given, is a Xapian database of the same rows (made by
// bench_xapian, bench/xapian_index.cc) and XAPIANFILE its form of the
// queries, one a line, tab-separated: a query's name and its Xapian query
// text ("-" for none).  Each query of QUERYFILE that has one is run on the
// Xapian side too, in turns with the other two (xapian_peer.h), and written
// after its line as "name xapian-FORM ours-hits xapian-hits ours-median
// ours-p95 xapian-median xapian-p95".  Without Xapian in the build, or
// without the database, it says so and runs the other two alone.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../percentile.h"
#include "../policy_id.h"
#include "../server_session.h"
#include "components/drcregister.h"
#include "document/drsx.h"
#include "floor.h"
#include "index/dre.h"
#include "index/drebkmem.h"
#include "kernel/dracnsrv.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/kernel_handle.h"
#include "platform/core/root.h"
#include "query/drepq.h"
#include "query/drr.h"
#include "server/drsv.h"
#include "xapian_peer.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPageHits = 250;  // hits of a sorted page

// The forms of a query.
enum class Form { kKeys, kIds, kPage };
constexpr Form kForms[] = {Form::kKeys, Form::kIds, Form::kPage};
const char* form_name(Form f) { return f == Form::kKeys ? "keys" : f == Form::kIds ? "ids" : "page"; }

struct Query {
  std::string name, ours, fts;
  int limit = 0;
  std::string sql[3];  // FTS5's own statements by form; empty: the default ones on docs_fts
};

// Our side: the session and the policy.
struct Ours {
  KernelHandle* kh = nullptr;
  std::int32_t policy = 0;
};

int fail(const char* what, KernelHandle* kh) {
  std::fprintf(stderr, "bench_query: %s\n", what);
  if (kh != nullptr) drueprint(kh);
  return 1;
}

using benchpolicy::policy_id;

// The number in argument slot `slot` of a reply (0 when NULL).
long slotnum(const DrmMessage& msg, int slot) {
  const DrmSlot& s = msg.args[slot];
  if (s.indicator == -1 || s.length == 0) return 0;
  return std::strtol(std::string(s.data, std::min<std::size_t>(s.length, kDrmSlotSize)).c_str(), nullptr, 10);
}

// The hits of a sorted page's slots 5 and 6 ("<id><score as two digits>:"
// each).
long pagehits(const DrmMessage& msg) {
  long n = 0;
  for (int slot = 5; slot <= 6; ++slot) {
    const DrmSlot& s = msg.args[slot];
    if (s.indicator == -1) continue;
    for (std::size_t i = 0; i < s.length && i < kDrmSlotSize; ++i) n += s.data[i] == ':' ? 1 : 0;
  }
  return n;
}

// Runs `q` on our side in `form`; the hits it gave into *hits.  0; 1 with
// the error pushed.
int run_ours(Ours& o, const Query& q, Form form, DrmMessage* reply, long* hits) {
  *reply = DrmMessage{};
  for (DrmSlot& s : reply->args) s.indicator = -1;
  const bool page = form == Form::kPage;
  if (drepqry(o.kh, "BENCH", o.kh->session_id, o.policy, q.ours.c_str(), reply, page ? 100 : 0, 0, 0,
              page ? kDrrKindPage : kDrrKindCount, form == Form::kKeys ? 0 : 1, 0, 0, "NULL") != 0)
    return 1;
  *hits = page ? pagehits(*reply) : slotnum(*reply, 2);
  return 0;
}

constexpr int kSqlRows = 10;  // rows fetched of an SQL-form query

// Runs the SQL-form statement `sql` as vlm sql does, fetching its first
// rows; their count into *rows.  0; 1 with the error pushed or printed.
int run_sql(Ours& o, const std::string& sql, std::int32_t cursor, long* rows) {
  const auto session = static_cast<std::int32_t>(vcisessionid(o.kh->connection));
  std::vector<char> rewritten(32768);
  if (drepsqlx(o.kh, "BENCH", session, cursor, sql.c_str(), 1, 1, rewritten.data(), rewritten.size()) != 0) return 1;
  vci::CursorArea c{};
  char id[64];
  char score[64];
  int rc = VOPEN(&c, o.kh->connection);
  if (rc == 0) rc = VPARSE(&c, rewritten.data());
  if (rc == 0) rc = VDEFIN(&c, 1, id, sizeof id, vci::kExtString);
  if (rc == 0) rc = VDEFIN(&c, 2, score, sizeof score, vci::kExtString);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  *rows = 0;
  while (rc == 0 && *rows < kSqlRows) {
    rc = VFETCH(&c);
    if (rc == 0) ++*rows;
  }
  if (rc == 1403) rc = 0;
  if (rc != 0) std::fprintf(stderr, "bench_query: the rewritten statement failed with %d\n", rc);
  VCLOSE(&c);
  if (drepsqlfin(o.kh, "BENCH", session, cursor) != 0) return 1;
  return rc == 0 ? 0 : 1;
}

// Runs `st` (the match bound, and the limit when it takes one) to its
// last row; the rows' count.
long run_fts(sqlite3_stmt* st, const Query& q, int limit) {
  sqlite3_reset(st);
  sqlite3_bind_text(st, 1, q.fts.c_str(), -1, SQLITE_STATIC);
  if (limit > 0 && sqlite3_bind_parameter_count(st) >= 2) sqlite3_bind_int(st, 2, limit);
  long n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    volatile sqlite3_int64 key = sqlite3_column_int64(st, 0);
    (void)key;
    ++n;
  }
  return n;
}

using benchstats::percentile;

// One timed run: its wall time and the processor time of the whole process
// (every thread: a query may use more than one), microseconds.
class Span {
 public:
  void start() {
    cpu0_ = cpu_now();
    t0_ = Clock::now();
  }
  void stop() {
    t1_ = Clock::now();
    cpu1_ = cpu_now();
  }
  void keep(std::vector<double>* wall, std::vector<double>* cpu) const {
    wall->push_back(std::chrono::duration<double, std::micro>(t1_ - t0_).count());
    cpu->push_back(cpu1_ - cpu0_);
  }

 private:
  static double cpu_now() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  }
  Clock::time_point t0_{}, t1_{};
  double cpu0_ = 0, cpu1_ = 0;
};

// Whether our query is one wildcard word ("agg%") or one stem ("$run"):
// the queries the floor (floor.h) is measured for.
bool floor_query(const std::string& q) {
  const bool stem = q.size() >= 2 && q[0] == '$';
  const bool wildcard = q.size() >= 2 && q.back() == '%';
  if (stem == wildcard) return false;
  return std::all_of(q.begin() + (stem ? 1 : 0), q.end() - (wildcard ? 1 : 0),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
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
    Query q{f[0], f[1], f[2], std::atoi(f[3].c_str()), {}};
    for (std::size_t i = 0; i < 3; ++i) q.sql[i] = f.size() > 4 + i ? f[4 + i] : "";
    out.push_back(std::move(q));
  }
  return out;
}

// The SQL-form queries of `path`: name, our statement, FTS5's match.
std::vector<Query> read_sql_queries(const char* path) {
  std::vector<Query> out;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    const std::size_t a = line.find('\t');
    const std::size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (line.empty() || line[0] == '#' || b == std::string::npos) continue;
    out.push_back(Query{line.substr(0, a), line.substr(a + 1, b - a - 1), line.substr(b + 1), kSqlRows, {}});
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8 && argc != 10) {
    std::fprintf(stderr,
                 "usage: bench_query CONNECT POLICY FTSDB QUERYFILE ROUNDS OUTFILE [SQLFILE [XAPIANDB XAPIANFILE]]\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[6], "w");
  if (out == nullptr) return fail("cannot write the output file", nullptr);
  const std::vector<Query> queries = read_queries(argv[4]);
  const int rounds = std::atoi(argv[5]);
  if ((queries.empty() && argc < 8) || rounds < 1) return fail("no queries or no rounds", nullptr);

  drsvmemory();  // the allocator as drserver sets it
  plat::platregister("bench_query", {"lsf"});
  Ours o;
  if (const char* what = benchsession::start(argv[1], &o.kh)) return fail(what, o.kh);
  // The session's page caches as drserver sets them when -cache is not given.
  if (vcicachesize(o.kh->connection, kDrsvCacheDefault * 1024) != 0 ||
      vcireadcachesize(o.kh->connection, kDrsvReadCache * 1024) != 0)
    return fail("page cache", o.kh);
  std::snprintf(o.kh->session_id, sizeof o.kh->session_id, "%s", "1");
  if (policy_id(o.kh, argv[2], &o.policy) != 0) return fail("no such policy", o.kh);
  sqlite3* fts = nullptr;
  if (sqlite3_open_v2(argv[3], &fts, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return fail("FTS5 file", nullptr);
  // FTS5's default statements: by form, without and with a limit.
  const char* const defaults[3][2] = {
      {"SELECT d.id FROM docs_fts JOIN docs d ON d.id = docs_fts.rowid WHERE docs_fts MATCH ?1",
       "SELECT d.id FROM docs_fts JOIN docs d ON d.id = docs_fts.rowid WHERE docs_fts MATCH ?1 "
       "ORDER BY docs_fts.rank LIMIT ?2"},
      {"SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1", nullptr},
      {nullptr, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT ?2"},
  };
  sqlite3_stmt* prepared[3][2] = {};
  for (int f = 0; f < 3; ++f)
    for (int l = 0; l < 2; ++l)
      if (defaults[f][l] != nullptr &&
          sqlite3_prepare_v2(fts, defaults[f][l], -1, &prepared[f][l], nullptr) != SQLITE_OK)
        return fail(sqlite3_errmsg(fts), nullptr);

  // The Xapian peer and its form of the queries by name.
  std::unique_ptr<benchxapian::Peer> xapian;
  std::map<std::string, std::string> xapian_queries;
  if (argc == 10) {
    std::string why;
    xapian = benchxapian::open(argv[8], &why);
    if (xapian == nullptr) std::fprintf(stderr, "bench_query: no Xapian peer: %s\n", why.c_str());
    std::ifstream in(argv[9]);
    for (std::string line; std::getline(in, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos && line.compare(tab + 1, std::string::npos, "-") != 0)
        xapian_queries[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }

  // The floor of the wildcard and stem queries: our database's statements
  // on a connection of their own.
  std::string floor_why;
  std::unique_ptr<benchfloor::Floor> floor = benchfloor::Floor::open(o.kh, &floor_why);
  if (floor == nullptr) std::fprintf(stderr, "bench_query: no floor: %s\n", floor_why.c_str());

  const char* const profiling = std::getenv("BENCH_QUERY_PROFILE");
  const bool profile = profiling != nullptr;
  const bool profile_floor = profile && std::strcmp(profiling, "floor") == 0;
  const bool profile_both = profile && std::strcmp(profiling, "both") == 0;
  int status = 0;
  auto reply = std::make_unique<DrmMessage>();
  // The floor of each wildcard word and stem in the keys form, learnt from
  // the trace of one run of ours, all of them before any other query runs:
  // the session keeps its cursors parsed from one query to the next (the
  // word list's, the index readers' statement, the key lookup), and a
  // trace shows a cursor's text only where it is parsed, so every parse
  // must fall in a traced run.
  struct Learnt {
    std::unique_ptr<benchfloor::Plan> plan;
    std::vector<benchfloor::TracedStatement> traced;
  };
  std::map<std::string, Learnt> learnt;  // by the query's name
  if (floor != nullptr && (!profile || profile_floor || profile_both)) {
    for (const Query& q : queries) {
      if (!floor_query(q.ours) || learnt.count(q.name) != 0) continue;
      Learnt& l = learnt[q.name];
      std::string why;
      long h = 0;
      // Learnt cold: the keys held from the queries before forgotten, so
      // that the trace shows every key lookup of the query.
      drebkmemforget();
      l.plan = floor->learn(
          q.ours, [&] { return run_ours(o, q, Form::kKeys, reply.get(), &h); }, &l.traced, &why);
      if (l.plan == nullptr) std::fprintf(stderr, "bench_query: %s: no floor: %s\n", q.name.c_str(), why.c_str());
    }
  }
  for (const Query& q : queries) {
    for (const Form form : kForms) {
      const int fi = static_cast<int>(form);
      if (form != Form::kKeys && (profile || q.limit > 0 || q.sql[fi] == "-")) continue;
      const int limit = form == Form::kPage ? kPageHits : q.limit;
      sqlite3_stmt* st = prepared[fi][limit > 0 ? 1 : 0];
      std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> custom(nullptr, sqlite3_finalize);
      if (!q.sql[fi].empty()) {
        sqlite3_stmt* c = nullptr;
        if (sqlite3_prepare_v2(fts, q.sql[fi].c_str(), -1, &c, nullptr) != SQLITE_OK) {
          std::fprintf(stderr, "bench_query: %s: %s\n", q.name.c_str(), sqlite3_errmsg(fts));
          status = 1;
          continue;
        }
        custom.reset(c);
        st = c;
      }
      // The keys form against FTS5's rowid form too: for a table keyed by
      // an integer, FTS5's rowid is the text key, so the rowids of the
      // match (the ids form's statement, or with a limit the page form's)
      // are the keys without the join to the content table.
      sqlite3_stmt* rowid_st = nullptr;
      std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> rowid_custom(nullptr, sqlite3_finalize);
      if (form == Form::kKeys && !profile) {
        const int rf = limit > 0 ? static_cast<int>(Form::kPage) : static_cast<int>(Form::kIds);
        rowid_st = prepared[rf][limit > 0 ? 1 : 0];
        if (q.sql[rf] == "-") {
          rowid_st = nullptr;
        } else if (!q.sql[rf].empty()) {
          sqlite3_stmt* c = nullptr;
          if (sqlite3_prepare_v2(fts, q.sql[rf].c_str(), -1, &c, nullptr) != SQLITE_OK) {
            std::fprintf(stderr, "bench_query: %s: %s\n", q.name.c_str(), sqlite3_errmsg(fts));
            status = 1;
            continue;
          }
          rowid_custom.reset(c);
          rowid_st = c;
        }
      }
      std::vector<double> ours_us, fts_us, rowid_us, xapian_us, floor_us, one_us, cold_us;
      std::vector<double> ours_cpu, fts_cpu, rowid_cpu, xapian_cpu, floor_cpu, one_cpu, cold_cpu;
      long ours_hits = 0, fts_hits = 0, rowid_hits = 0, xapian_hits = 0, floor_hits = 0, one_hits = 0, cold_hits = 0;
      // The keys form is also timed cold: the text keys the session holds
      // from earlier runs forgotten first, so that every key is read from
      // the key map as a session's first run of a query reads it.
      const bool cold = form == Form::kKeys && !profile;
      const auto xq = xapian == nullptr ? xapian_queries.end() : xapian_queries.find(q.name);
      // The floor of a wildcard word or a stem in the keys form (learnt
      // above); the statements that run printed.
      std::unique_ptr<benchfloor::Plan> plan;
      if (const auto l = learnt.find(q.name); l != learnt.end() && form == Form::kKeys) {
        plan = std::move(l->second.plan);
        for (const benchfloor::TracedStatement& t : l->second.traced) {
          std::string text = t.text;
          std::replace(text.begin(), text.end(), '\n', ' ');
          std::replace(text.begin(), text.end(), '\t', ' ');
          std::fprintf(out, "%s\ttrace\t%d\t%d\t%d\t0\t0\t%s\n", q.name.c_str(), t.parses, t.executes, t.fetches,
                       text.c_str());
        }
      }
      for (int r = -1; r < rounds; ++r) {
        Span ours_t, fts_t, rowid_t, xapian_t, floor_t, one_t, cold_t;
        ours_t.start();
        if (!profile_floor && run_ours(o, q, form, reply.get(), &ours_hits) != 0) {
          std::fprintf(stderr, "bench_query: %s: our query failed\n", q.name.c_str());
          drueprint(o.kh);
          drueclear(o.kh);
          status = 1;
          break;
        }
        ours_t.stop();
        fts_t.start();
        if (!profile) fts_hits = run_fts(st, q, limit);
        fts_t.stop();
        rowid_t.start();
        if (rowid_st != nullptr) rowid_hits = run_fts(rowid_st, q, limit);
        rowid_t.stop();
        xapian_t.start();
        if (!profile && xq != xapian_queries.end() && xapian_hits >= 0)
          xapian_hits = xapian->run(xq->second, fi, limit);
        xapian_t.stop();
        floor_t.start();
        if (plan != nullptr) floor_hits = plan->run();
        floor_t.stop();
        one_t.start();
        if (!profile && plan != nullptr && plan->joins()) one_hits = plan->run(true);
        one_t.stop();
        if (cold) {
          drebkmemforget();
          cold_t.start();
          if (run_ours(o, q, form, reply.get(), &cold_hits) != 0) {
            drueprint(o.kh);
            drueclear(o.kh);
            status = 1;
          }
          cold_t.stop();
        }
        if (r < 0) continue;  // the warm-up run
        if (plan != nullptr) floor_t.keep(&floor_us, &floor_cpu);
        if (!profile && plan != nullptr && plan->joins()) one_t.keep(&one_us, &one_cpu);
        ours_t.keep(&ours_us, &ours_cpu);
        fts_t.keep(&fts_us, &fts_cpu);
        if (rowid_st != nullptr) rowid_t.keep(&rowid_us, &rowid_cpu);
        if (cold) cold_t.keep(&cold_us, &cold_cpu);
        if (xq != xapian_queries.end() && xapian_hits >= 0) xapian_t.keep(&xapian_us, &xapian_cpu);
      }
      if (ours_us.empty()) break;
      // "name form ours-hits peer-hits ours-median ours-p95 peer-median
      // peer-p95 ours-cpu-median peer-cpu-median"
      // The floor reads every key, as a cold run of ours does: it is
      // written against the cold runs where there are any.
      auto emit = [&](const std::string& f, long peer_hits, const std::vector<double>& us,
                      const std::vector<double>& cpu, bool against_cold = false) {
        const bool c = against_cold && !cold_us.empty();
        const std::vector<double>& mine = c ? cold_us : ours_us;
        const std::vector<double>& mine_cpu = c ? cold_cpu : ours_cpu;
        std::fprintf(out, "%s\t%s\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), f.c_str(),
                     ours_hits, peer_hits, percentile(mine, 0.5), percentile(mine, 0.95), percentile(us, 0.5),
                     percentile(us, 0.95), percentile(mine_cpu, 0.5), percentile(cpu, 0.5));
      };
      const std::string fname = form_name(form);
      emit(fname, fts_hits, fts_us, fts_cpu);
      if (!rowid_us.empty()) emit(fname + "-rowid", rowid_hits, rowid_us, rowid_cpu);
      if (!cold_us.empty()) emit(fname + "-cold", cold_hits, cold_us, cold_cpu);
      if (!floor_us.empty()) emit("floor-" + fname, floor_hits, floor_us, floor_cpu, true);
      if (!one_us.empty()) emit("floor1-" + fname, one_hits, one_us, one_cpu, true);
      if (!xapian_us.empty() && xapian_hits >= 0) emit("xapian-" + fname, xapian_hits, xapian_us, xapian_cpu);
      std::fflush(out);
    }
  }
  // The SQL form: our rewritten statement against FTS5's best rows.
  const std::vector<Query> sqlqueries = argc >= 8 ? read_sql_queries(argv[7]) : std::vector<Query>{};
  sqlite3_stmt* best = nullptr;
  if (!sqlqueries.empty() &&
      sqlite3_prepare_v2(fts, "SELECT rowid, rank FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT ?2", -1,
                         &best, nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(fts), nullptr);
  std::int32_t cursor = 0;
  for (const Query& q : sqlqueries) {
    std::vector<double> ours_us, fts_us, ours_cpu, fts_cpu;
    long ours_rows = 0, fts_rows = 0;
    for (int r = -1; r < rounds; ++r) {
      Span ours_t, fts_t;
      ours_t.start();
      if (run_sql(o, q.ours, ++cursor, &ours_rows) != 0) {
        std::fprintf(stderr, "bench_query: %s: our statement failed\n", q.name.c_str());
        drueprint(o.kh);
        drueclear(o.kh);
        status = 1;
        break;
      }
      ours_t.stop();
      fts_t.start();
      fts_rows = run_fts(best, q, kSqlRows);
      fts_t.stop();
      if (r < 0) continue;
      ours_t.keep(&ours_us, &ours_cpu);
      fts_t.keep(&fts_us, &fts_cpu);
    }
    if (ours_us.empty()) continue;
    std::fprintf(out, "%s\tsql\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), ours_rows, fts_rows,
                 percentile(ours_us, 0.5), percentile(ours_us, 0.95), percentile(fts_us, 0.5), percentile(fts_us, 0.95),
                 percentile(ours_cpu, 0.5), percentile(fts_cpu, 0.5));
    std::fflush(out);
  }
  sqlite3_finalize(best);
  std::fclose(out);
  for (auto& row : prepared)
    for (sqlite3_stmt* st : row) sqlite3_finalize(st);
  sqlite3_close(fts);
  dracnstop(o.kh);
  dracndestroy(&o.kh);
  return status;
}
