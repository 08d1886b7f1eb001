// bench_optfloor: the floor of bench/optimize.  Runs again, through
// SQLite's C API alone, the database work that one drserver run asked of
// SQLite, as bench/optimize_capture.cc recorded it: the same statements
// (prepared once each, as the run prepared them), the same bound values,
// the same steps (every column of every row read), resets, commits and
// checkpoints, in the same order, on connections to a copy of the database
// as it was before that run, with the same pragmas.  No list is decoded or
// encoded: the lists the run wrote are bound as it bound them.
//
//   bench_optfloor [-engine PREFIX] [-user NAME] [-report FILE] DB CAPTURE
//   bench_optfloor -sketch PREFIX [-report FILE] DB CAPTURE (of mode 3)
//
// Without -engine every call is run again: SQLite's own share of the run.
// With -engine only the engine's statements are, those naming an object
// whose name holds PREFIX (the policy's "DR_nnnnn_"), with the connections'
// pragmas, transaction control (BEGIN, COMMIT, ROLLBACK and the
// optimizer's savepoint DREBI_BATCH) and the checkpoints: what remains
// when the database layer's own statements (session registry, catalogue
// reads, a savepoint per array execute) and everything that is not SQLite
// are taken away.  -user names the session user the dialect's functions
// answer (the run's, for the checks of the rows its logon writes).  Prints
// "WALL CPU" (seconds, the replay alone); -report writes where the time
// went, per statement, to FILE (each call then timed: a slower replay).
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/db/backend/backend_sqlite_functions.h"

namespace {

// Set by -report: each call timed (the clock's reads cost the replay about
// a twentieth, so a timed replay runs without).
bool g_timing = false;

double now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The clock of one call's cost: 0 unless each call is timed.
double tick() { return g_timing ? now(CLOCK_MONOTONIC) : 0; }

// The capture file, read in order.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), end_(p + n) {}
  bool done() const { return p_ >= end_; }
  char tag() { return static_cast<char>(*p_++); }
  std::uint64_t u64() {
    std::uint64_t v = 0;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return v;
  }
  std::string_view bytes() {
    const std::uint64_t n = u64();
    std::string_view v(reinterpret_cast<const char*>(p_), n);
    p_ += n;
    return v;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

bool starts(std::string_view s, std::string_view with) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\n' || s[i] == '\t')) ++i;
  if (s.size() - i < with.size()) return false;
  for (std::size_t k = 0; k < with.size(); ++k)
    if (std::toupper(static_cast<unsigned char>(s[i + k])) != with[k]) return false;
  return true;
}

// Kept under -engine: a statement naming the policy's objects, a pragma,
// or transaction control other than the layer's own savepoints.
bool engine_text(std::string_view sql, const std::string& prefix) {
  if (sql.find(prefix) != std::string_view::npos) return true;
  if (starts(sql, "PRAGMA")) return true;
  if (starts(sql, "BEGIN") || starts(sql, "COMMIT") || starts(sql, "END")) return true;
  if (starts(sql, "SAVEPOINT") || starts(sql, "RELEASE") || starts(sql, "ROLLBACK"))
    return starts(sql, "ROLLBACK") && !starts(sql, "ROLLBACK TO") ? true
                                                                  : sql.find("DREBI_BATCH") != std::string_view::npos;
  return false;
}

// Where the time went, by statement text.
struct Cost {
  double seconds = 0;
  std::int64_t calls = 0;
};

std::string shorten(std::string_view sql) {
  std::string s;
  bool blank = false;
  for (char c : sql) {
    const bool b = c == ' ' || c == '\n' || c == '\t';
    if (b && (blank || s.empty())) continue;
    s += b ? ' ' : c;
    blank = b;
    if (s.size() >= 110) break;
  }
  return s;
}

struct Stmt {
  sqlite3_stmt* st = nullptr;
  Cost* cost = nullptr;
  const std::string* text = nullptr;  // its text, shortened (the key of its cost)
};

// The catalogue's liveness of a session: every session counts as live
// (the run's own answers are not what is timed).
void session_live_fn(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 1); }

// -sketch: what a two-table rewrite costs SQLite when it is not bound to
// the engine's statements.  From a capture of mode 3 it takes the rows the
// run inserted into the other table and the texts of its CREATE TABLE,
// CREATE UNIQUE INDEX and DROP TABLE; then, on a copy of the database in
// the state that run started from, in one transaction: every row of the
// current table read in table order (no index seek per row), their keys
// sorted in memory into (word, first_doc) order, the other table made and
// the rows inserted, its unique index made, the current table dropped,
// one commit (SQLite's own checkpoint every 1000 pages, as FTS5 has it).
// Prints "WALL CPU"; -report writes the phases, and times beside it the
// same rows written as blocks of 4,000 bytes or more keyed by number.
int sketch(const std::string& path, const std::string& prefix, Reader in, const char* report) {
  std::string create;
  std::string index;
  std::string drop;
  std::vector<std::string> pragmas;
  struct Row {
    std::string_view word;
    sqlite3_int64 first = 0;
    sqlite3_int64 size = 0;
    std::string_view info;
  };
  std::vector<Row> rows;
  std::uint64_t insert = 0;  // the insert statement's id
  Row pending;
  while (!in.done()) {
    const char tag = in.tag();
    switch (tag) {
      case 'O': in.u64(), in.bytes(); break;
      case 'Q':
      case 'F':
      case 'R':
      case 'K': in.u64(); break;
      case 'P': {
        in.u64();
        const std::uint64_t id = in.u64();
        const std::string_view sql = in.bytes();
        if (starts(sql, "INSERT") && sql.find(prefix + "I1T") != std::string_view::npos) insert = id;
        break;
      }
      case 'B': {
        const std::uint64_t id = in.u64();
        const auto i = in.u64();
        in.u64();
        const std::string_view v = in.bytes();
        if (id != insert) break;
        sqlite3_int64 x = 0;
        if (v.size() == 8) std::memcpy(&x, v.data(), 8);
        if (i == 1) pending.word = v;
        if (i == 2) pending.first = x;
        if (i == 3) pending.size = x;
        if (i == 4) pending.info = v;
        break;
      }
      case 'S': {
        const std::uint64_t id = in.u64();
        in.u64();
        if (id == insert) rows.push_back(pending);
        break;
      }
      case 'E': {
        in.u64();
        const std::string_view sql = in.bytes();
        if (starts(sql, "PRAGMA") && pragmas.size() < 2) pragmas.emplace_back(sql);
        if (sql.find(prefix) == std::string_view::npos) break;
        if (starts(sql, "CREATE TABLE")) create = sql;
        if (starts(sql, "CREATE UNIQUE INDEX")) index = sql;
        if (starts(sql, "DROP TABLE")) drop = sql;
        break;
      }
      default: std::fprintf(stderr, "capture damaged (record '%c')\n", tag); return 1;
    }
  }
  if (create.empty() || index.empty() || drop.empty() || rows.empty()) {
    std::fprintf(stderr, "bench_optfloor -sketch: the capture holds no two-table optimization\n");
    return 1;
  }
  const std::string old = drop.substr(drop.find('"'));
  std::vector<std::pair<const char*, double>> phases;
  const double w0 = now(CLOCK_MONOTONIC);
  const double c0 = now(CLOCK_PROCESS_CPUTIME_ID);
  double t = w0;
  auto phase = [&](const char* what) {
    const double n = now(CLOCK_MONOTONIC);
    phases.emplace_back(what, n - t);
    t = n;
  };
  sqlite3* db = nullptr;
  auto run = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s: %s\n", sqlite3_errmsg(db), sql.c_str());
    return false;
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  for (const std::string& p : pragmas)
    if (!run(p)) return 1;
  if (!run("BEGIN IMMEDIATE")) return 1;
  phase("open");
  // The current table in table order, every column read; the keys kept.
  struct Key {
    std::string word;
    sqlite3_int64 first;
  };
  std::vector<Key> keys;
  sqlite3_stmt* st = nullptr;
  const std::string scan = "SELECT word_text, first_doc, doclsize, word_info FROM " + old;
  if (sqlite3_prepare_v2(db, scan.c_str(), -1, &st, nullptr) != SQLITE_OK) return 1;
  std::uint64_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* w = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    keys.push_back(
        Key{std::string(w, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))), sqlite3_column_int64(st, 1)});
    sqlite3_column_int64(st, 2);
    sqlite3_column_blob(st, 3);
    bytes += static_cast<std::uint64_t>(sqlite3_column_bytes(st, 3));
  }
  sqlite3_finalize(st);
  phase("read in table order");
  std::vector<const Key*> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(&k);
  std::sort(order.begin(), order.end(),
            [](const Key* x, const Key* y) { return x->word != y->word ? x->word < y->word : x->first < y->first; });
  phase("keys sorted");
  if (!run(create)) return 1;
  const std::string ins =
      "INSERT INTO " + create.substr(create.find('"'), create.find('"', create.find('"') + 1) - create.find('"') + 1) +
      " (word_text, first_doc, doclsize, word_info) VALUES (?1, ?2, ?3, ?4)";
  if (sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sqlite3_errmsg(db), ins.c_str());
    return 1;
  }
  for (const Row& r : rows) {
    sqlite3_bind_text64(st, 1, r.word.data(), r.word.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(st, 2, r.first);
    sqlite3_bind_int64(st, 3, r.size);
    sqlite3_bind_blob64(st, 4, r.info.data(), r.info.size(), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  phase("rows inserted");
  if (!run(index)) return 1;
  phase("unique index made");
  if (!run(drop)) return 1;
  phase("current table dropped");
  if (!run("COMMIT")) return 1;
  phase("commit");
  sqlite3_close_v2(db);
  phase("close (checkpoint)");
  const double wall = now(CLOCK_MONOTONIC) - w0;
  std::printf("%.3f %.3f\n", wall, now(CLOCK_PROCESS_CPUTIME_ID) - c0);
  if (report == nullptr) return 0;
  // With -report, beside it: the same rows (word, first_doc, doclsize and
  // list one after the other) written as blocks of 4,000 bytes or more into
  // a table keyed by number with no second index, one transaction: the
  // writing of a stored form of few long rows, as FTS5's segments are.
  const double p0 = now(CLOCK_MONOTONIC);
  const double pc0 = now(CLOCK_PROCESS_CPUTIME_ID);
  std::size_t blocks = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
  for (const std::string& p : pragmas)
    if (!run(p)) return 1;
  if (!run("BEGIN IMMEDIATE") || !run("CREATE TABLE sketch_blocks (id INTEGER PRIMARY KEY, block BLOB)")) return 1;
  if (sqlite3_prepare_v2(db, "INSERT INTO sketch_blocks (id, block) VALUES (?1, ?2)", -1, &st, nullptr) != SQLITE_OK)
    return 1;
  std::string block;
  auto put = [&]() {
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(++blocks));
    sqlite3_bind_blob64(st, 2, block.data(), block.size(), SQLITE_STATIC);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    block.clear();
    return ok;
  };
  for (const Row& r : rows) {
    block.append(r.word);
    block.append(reinterpret_cast<const char*>(&r.first), 4);
    block.append(reinterpret_cast<const char*>(&r.size), 4);
    block.append(r.info);
    if (block.size() >= 4000 && !put()) return 1;
  }
  if (!block.empty() && !put()) return 1;
  sqlite3_finalize(st);
  if (!run("COMMIT")) return 1;
  sqlite3_close_v2(db);
  const double pw = now(CLOCK_MONOTONIC) - p0;
  const double pc = now(CLOCK_PROCESS_CPUTIME_ID) - pc0;
  std::FILE* f = std::fopen(report, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%zu rows read (%llu list bytes), %zu rows written\n", keys.size(),
               static_cast<unsigned long long>(bytes), rows.size());
  for (const auto& [what, sec] : phases) std::fprintf(f, "%8.3f s %5.1f%%  %s\n", sec, 100 * sec / wall, what);
  std::fprintf(f, "beside it: the same rows as %zu blocks of 4,000 bytes or more in a table keyed by number, one\n",
               blocks);
  std::fprintf(f, "transaction and the close: %.3f s (processor %.3f s)\n", pw, pc);
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string prefix;
  const char* report = nullptr;
  const char* user = "SYS";
  bool sketched = false;
  int a = 1;
  for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
    if (std::strcmp(argv[a], "-engine") == 0) {
      prefix = argv[a + 1];
    } else if (std::strcmp(argv[a], "-report") == 0) {
      report = argv[a + 1];
      g_timing = true;
    } else if (std::strcmp(argv[a], "-user") == 0) {
      user = argv[a + 1];
    } else if (std::strcmp(argv[a], "-sketch") == 0) {
      prefix = argv[a + 1];
      sketched = true;
    } else {
      break;
    }
  }
  if (argc - a != 2) {
    std::fprintf(stderr,
                 "usage: bench_optfloor [-engine PREFIX | -sketch PREFIX] [-user NAME] [-report FILE] DB CAPTURE\n");
    return 2;
  }
  const std::string path = argv[a];
  const int fd = ::open(argv[a + 1], O_RDONLY);
  struct stat sb {};
  if (fd < 0 || fstat(fd, &sb) != 0) {
    std::perror(argv[a + 1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(sb.st_size);
  void* map = size > 0 ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : nullptr;
  if (size > 0 && map == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }
  // Read once before the clock starts: the replay pays no page faults of
  // the capture.
  const auto* base = static_cast<const std::uint8_t*>(map);
  volatile std::uint8_t sink = 0;
  for (std::size_t i = 0; i < size; i += 4096) sink = static_cast<std::uint8_t>(sink + base[i]);

  if (sketched) return sketch(path, prefix, Reader(base, size), report);
  const bool engine = !prefix.empty();
  std::unordered_map<std::uint64_t, sqlite3*> dbs;
  std::unordered_map<std::uint64_t, Stmt> stmts;
  std::unordered_set<std::uint64_t> skipped;  // statements left out (-engine)
  std::map<std::string, Cost> costs;
  Cost checkpoints;
  Cost opens;
  std::int64_t mismatches = 0;
  std::int64_t failures = 0;

  const double w0 = now(CLOCK_MONOTONIC);
  const double c0 = now(CLOCK_PROCESS_CPUTIME_ID);
  Reader in(base, size);
  while (!in.done()) {
    const char tag = in.tag();
    switch (tag) {
      case 'O': {
        const std::uint64_t id = in.u64();
        in.bytes();
        const double t = tick();
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
          std::fprintf(stderr, "cannot open %s\n", path.c_str());
          return 1;
        }
        sqlite3_extended_result_codes(db, 1);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        sqlite3_busy_timeout(db, 60000);
        // The run's connections checkpoint by their own WAL hook, recorded
        // as the checkpoints below: SQLite's own is off.
        sqlite3_wal_autocheckpoint(db, 0);
        vdb::SqlFunctionContext ctx;
        ctx.user = user;
        vdb::register_sql_functions(db, ctx);
        sqlite3_create_function_v2(db, "vlm_session_live", 1, SQLITE_UTF8, nullptr, session_live_fn, nullptr, nullptr,
                                   nullptr);
        dbs[id] = db;
        opens.seconds += tick() - t;
        ++opens.calls;
        break;
      }
      case 'Q': {
        const std::uint64_t id = in.u64();
        auto it = dbs.find(id);
        if (it != dbs.end()) {
          const double t = tick();
          sqlite3_close_v2(it->second);
          opens.seconds += tick() - t;
          dbs.erase(it);
        }
        break;
      }
      case 'P': {
        const std::uint64_t db = in.u64();
        const std::uint64_t id = in.u64();
        const std::string_view sql = in.bytes();
        stmts.erase(id);
        skipped.erase(id);
        if (engine && !engine_text(sql, prefix)) {
          skipped.insert(id);
          break;
        }
        auto it = dbs.find(db);
        if (it == dbs.end()) {
          skipped.insert(id);
          break;
        }
        Stmt s;
        auto at = costs.try_emplace(shorten(sql)).first;
        s.cost = &at->second;
        s.text = &at->first;
        const double t = tick();
        if (sqlite3_prepare_v3(it->second, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &s.st,
                               nullptr) != SQLITE_OK) {
          std::fprintf(stderr, "prepare: %s: %s\n", sqlite3_errmsg(it->second), std::string(sql).c_str());
          ++failures;
          skipped.insert(id);
          break;
        }
        s.cost->seconds += tick() - t;
        stmts[id] = s;
        break;
      }
      case 'F': {
        const std::uint64_t id = in.u64();
        auto it = stmts.find(id);
        if (it != stmts.end()) {
          sqlite3_finalize(it->second.st);
          stmts.erase(it);
        }
        skipped.erase(id);
        break;
      }
      case 'B': {
        const std::uint64_t id = in.u64();
        const int i = static_cast<int>(in.u64());
        const int kind = static_cast<int>(in.u64());
        const std::string_view v = in.bytes();
        auto it = stmts.find(id);
        if (it == stmts.end()) break;
        sqlite3_stmt* st = it->second.st;
        const double t = tick();
        switch (kind) {
          case SQLITE_INTEGER: {
            sqlite3_int64 x = 0;
            std::memcpy(&x, v.data(), 8);
            sqlite3_bind_int64(st, i, x);
            break;
          }
          case SQLITE_FLOAT: {
            double x = 0;
            std::memcpy(&x, v.data(), 8);
            sqlite3_bind_double(st, i, x);
            break;
          }
          case SQLITE_TEXT: sqlite3_bind_text64(st, i, v.data(), v.size(), SQLITE_STATIC, SQLITE_UTF8); break;
          case SQLITE_BLOB: sqlite3_bind_blob64(st, i, v.data(), v.size(), SQLITE_STATIC); break;
          default: sqlite3_bind_null(st, i); break;
        }
        it->second.cost->seconds += tick() - t;
        break;
      }
      case 'S': {
        const std::uint64_t id = in.u64();
        const int want = static_cast<int>(in.u64());
        auto it = stmts.find(id);
        if (it == stmts.end()) break;
        sqlite3_stmt* st = it->second.st;
        const double t = tick();
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
          // Every column read, as the run's fetch defines them all.
          const int n = sqlite3_column_count(st);
          for (int c = 0; c < n; ++c) {
            switch (sqlite3_column_type(st, c)) {
              case SQLITE_INTEGER: sink = static_cast<std::uint8_t>(sink + sqlite3_column_int64(st, c)); break;
              case SQLITE_FLOAT: sink = static_cast<std::uint8_t>(sink + (sqlite3_column_double(st, c) > 0)); break;
              case SQLITE_TEXT: {
                const unsigned char* p = sqlite3_column_text(st, c);
                const int k = sqlite3_column_bytes(st, c);
                if (k > 0) sink = static_cast<std::uint8_t>(sink + p[k - 1]);
                break;
              }
              case SQLITE_BLOB: {
                const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
                const int k = sqlite3_column_bytes(st, c);
                if (k > 0) sink = static_cast<std::uint8_t>(sink + p[k - 1]);
                break;
              }
              default: break;
            }
          }
        } else if (rc != SQLITE_DONE) {
          sqlite3_reset(st);
        }
        it->second.cost->seconds += tick() - t;
        ++it->second.cost->calls;
        if ((rc == SQLITE_ROW) != (want == SQLITE_ROW) || (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != want)) {
          if (++mismatches <= 3)
            std::fprintf(stderr, "bench_optfloor: a step answered %d, in the run %d: %s\n", rc, want,
                         it->second.text->c_str());
        }
        break;
      }
      case 'R': {
        const std::uint64_t id = in.u64();
        auto it = stmts.find(id);
        if (it == stmts.end()) break;
        const double t = tick();
        sqlite3_reset(it->second.st);
        it->second.cost->seconds += tick() - t;
        break;
      }
      case 'E': {
        const std::uint64_t id = in.u64();
        const std::string_view sql = in.bytes();
        if (engine && !engine_text(sql, prefix)) break;
        auto it = dbs.find(id);
        if (it == dbs.end()) break;
        Cost* cost = &costs[shorten(sql)];
        const std::string text(sql);
        const double t = tick();
        if (sqlite3_exec(it->second, text.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) ++failures;
        cost->seconds += tick() - t;
        ++cost->calls;
        break;
      }
      case 'K': {
        const std::uint64_t id = in.u64();
        auto it = dbs.find(id);
        if (it == dbs.end()) break;
        const double t = tick();
        sqlite3_wal_checkpoint_v2(it->second, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        checkpoints.seconds += tick() - t;
        ++checkpoints.calls;
        break;
      }
      default: std::fprintf(stderr, "capture damaged (record '%c')\n", tag); return 1;
    }
  }
  for (auto& [id, s] : stmts) sqlite3_finalize(s.st);
  for (auto& [id, db] : dbs) {
    const double t = tick();
    sqlite3_close_v2(db);
    opens.seconds += tick() - t;
  }
  const double wall = now(CLOCK_MONOTONIC) - w0;
  const double cpu = now(CLOCK_PROCESS_CPUTIME_ID) - c0;
  std::printf("%.3f %.3f\n", wall, cpu);
  if (mismatches > 0 || failures > 0)
    std::fprintf(stderr, "bench_optfloor: %lld steps answered otherwise than in the run, %lld calls failed\n",
                 static_cast<long long>(mismatches), static_cast<long long>(failures));
  if (report != nullptr) {
    std::FILE* f = std::fopen(report, "w");
    if (f == nullptr) {
      std::perror(report);
      return 1;
    }
    std::vector<std::pair<std::string, Cost>> all(costs.begin(), costs.end());
    all.emplace_back("(checkpoints)", checkpoints);
    all.emplace_back("(opens and closes)", opens);
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.second.seconds > y.second.seconds; });
    for (const auto& [text, c] : all)
      if (c.seconds >= 0.001)
        std::fprintf(f, "%8.3f s %5.1f%% %9lld  %s\n", c.seconds, 100 * c.seconds / wall,
                     static_cast<long long>(c.calls), text.c_str());
    std::fclose(f);
  }
  munmap(map, size);
  ::close(fd);
  return 0;
}
