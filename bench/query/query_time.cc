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
// ours-p95 fts-median fts-p95" (microseconds), tab-separated, into OUTFILE for the
// script; errors go to standard output and standard error.
//
// Each query of one wildcard word ("agg%") or one stem ("$run") also has
// its floor timed in the keys form, in turns with the others (floor.h):
// our query's statements alone through SQLite's C API, learnt from the SQL
// trace of one run of ours.  Written after its line as "name floor-keys
// ours-hits floor-hits ours-median ours-p95 floor-median floor-p95", and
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
  // The session's page cache as drserver sets it when -cache is not given.
  if (vcicachesize(o.kh->connection, kDrsvCacheDefault * 1024) != 0) return fail("page cache", o.kh);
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
      std::vector<double> ours_us, fts_us, xapian_us, floor_us, one_us;
      long ours_hits = 0, fts_hits = 0, xapian_hits = 0, floor_hits = 0, one_hits = 0;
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
        const auto t0 = Clock::now();
        if (!profile_floor && run_ours(o, q, form, reply.get(), &ours_hits) != 0) {
          std::fprintf(stderr, "bench_query: %s: our query failed\n", q.name.c_str());
          drueprint(o.kh);
          drueclear(o.kh);
          status = 1;
          break;
        }
        const auto t1 = Clock::now();
        if (!profile) fts_hits = run_fts(st, q, limit);
        const auto t2 = Clock::now();
        if (!profile && xq != xapian_queries.end() && xapian_hits >= 0)
          xapian_hits = xapian->run(xq->second, fi, limit);
        const auto t3 = Clock::now();
        if (plan != nullptr) floor_hits = plan->run();
        const auto t4 = Clock::now();
        if (!profile && plan != nullptr && plan->joins()) one_hits = plan->run(true);
        const auto t5 = Clock::now();
        if (r < 0) continue;  // the warm-up run
        if (plan != nullptr) floor_us.push_back(std::chrono::duration<double, std::micro>(t4 - t3).count());
        if (!profile && plan != nullptr && plan->joins())
          one_us.push_back(std::chrono::duration<double, std::micro>(t5 - t4).count());
        ours_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        fts_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        if (xq != xapian_queries.end() && xapian_hits >= 0)
          xapian_us.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
      }
      if (ours_us.empty()) break;
      std::fprintf(out, "%s\t%s\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), form_name(form), ours_hits,
                   fts_hits, percentile(ours_us, 0.5), percentile(ours_us, 0.95), percentile(fts_us, 0.5),
                   percentile(fts_us, 0.95));
      if (!floor_us.empty())
        std::fprintf(out, "%s\tfloor-%s\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), form_name(form),
                     ours_hits, floor_hits, percentile(ours_us, 0.5), percentile(ours_us, 0.95),
                     percentile(floor_us, 0.5), percentile(floor_us, 0.95));
      if (!one_us.empty())
        std::fprintf(out, "%s\tfloor1-%s\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), form_name(form),
                     ours_hits, one_hits, percentile(ours_us, 0.5), percentile(ours_us, 0.95), percentile(one_us, 0.5),
                     percentile(one_us, 0.95));
      if (!xapian_us.empty() && xapian_hits >= 0)
        std::fprintf(out, "%s\txapian-%s\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), form_name(form),
                     ours_hits, xapian_hits, percentile(ours_us, 0.5), percentile(ours_us, 0.95),
                     percentile(xapian_us, 0.5), percentile(xapian_us, 0.95));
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
    std::vector<double> ours_us, fts_us;
    long ours_rows = 0, fts_rows = 0;
    for (int r = -1; r < rounds; ++r) {
      const auto t0 = Clock::now();
      if (run_sql(o, q.ours, ++cursor, &ours_rows) != 0) {
        std::fprintf(stderr, "bench_query: %s: our statement failed\n", q.name.c_str());
        drueprint(o.kh);
        drueclear(o.kh);
        status = 1;
        break;
      }
      const auto t1 = Clock::now();
      fts_rows = run_fts(best, q, kSqlRows);
      const auto t2 = Clock::now();
      if (r < 0) continue;
      ours_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      fts_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    if (ours_us.empty()) continue;
    std::fprintf(out, "%s\tsql\t%ld\t%ld\t%.1f\t%.1f\t%.1f\t%.1f\n", q.name.c_str(), ours_rows, fts_rows,
                 percentile(ours_us, 0.5), percentile(ours_us, 0.95), percentile(fts_us, 0.5),
                 percentile(fts_us, 0.95));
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
