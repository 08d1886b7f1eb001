// bench_sql_replay: the floor of bench/index and bench/optimize.  Runs
// again, through SQLite's C API alone, the database work one drserver run
// asked of SQLite, as the preload library bench/sql_capture.cc recorded it
// (bench/sql_record.h): the same statements, the same bound values, the
// same steps (every column of every row read), resets, execs (pragmas,
// transaction control) and checkpoints, in the same order, on connections
// to a copy of the database as that run found it.  Nothing of the run's
// own is left: no lexing, no lists decoded or encoded (the lists the run
// wrote are bound as it bound them), no call interface.  Each statement
// text is prepared once per connection and kept: a finalize keeps it for
// the next prepare of the same text.  The records of the run's other
// threads (its checkpoint threads) run on a thread of their own each.
//
//   bench_sql_replay [-engine PREFIX] [-user NAME] [-report FILE] DB CAPTURE
//   bench_sql_replay -sketch PREFIX [-report FILE] DB CAPTURE (of mode 3)
//
// Without -engine every call is run again: SQLite's own share of the run.
// With -engine only the engine's statements are, those naming an object
// whose name holds PREFIX (the policy's "DR_nnnnn_"), with the connections'
// pragmas, transaction control (BEGIN, COMMIT, ROLLBACK and the
// optimizer's savepoint DREBI_BATCH) and the checkpoints: what remains
// when the database layer's own statements (session registry, catalogue
// reads, a savepoint per array execute) are taken away.  -user names the
// session user the dialect's functions answer (SYS unless given).  Prints
// "WALL CPU" (seconds, the replay through its last close, whose checkpoint
// copies the WAL into the file as the end of the run did); -report writes
// where the time went, per statement, to FILE (each call then timed: a
// slower replay): wall seconds, the share of the replay's wall time,
// calls, the statement, and for the calls that may wait for the disk
// (transaction control, pragmas, checkpoints, opens and closes) the
// processor time of the thread that made them.  A step that answers otherwise than in the run, and a
// call that fails, are counted on standard error.
#include "sql_replay.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/backend/backend_sqlite_functions.h"

namespace {

using sqlrec::Record;

// What the replay was asked to do.
struct Options {
  std::string path;    // the database
  std::string prefix;  // -engine: the policy's objects
  const char* user = "SYS";
  bool timing = false;  // -report: each call timed
};

// Kept under -engine: a statement naming the policy's objects, a pragma,
// or transaction control other than the layer's own savepoints.
bool engine_text(std::string_view sql, const std::string& prefix) {
  using sqlrec::starts;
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
  double seconds = 0;  // wall time
  double cpu = 0;      // processor time of the thread that made the calls (when `waits`)
  std::int64_t calls = 0;
  bool waits = false;  // calls that may wait for the disk: their processor time is read too
};

// Calls whose wall time may be mostly a wait for the disk (a commit's
// sync, a checkpoint's, an open's recovery): transaction control, pragmas
// and execs.  Only theirs is the processor time read, as reading the
// thread's clock is a system call: around each of a build's half a
// million row inserts it would swamp what is timed.
bool waits(std::string_view sql) {
  using sqlrec::starts;
  return starts(sql, "COMMIT") || starts(sql, "END") || starts(sql, "BEGIN") || starts(sql, "ROLLBACK") ||
         starts(sql, "RELEASE") || starts(sql, "SAVEPOINT") || starts(sql, "PRAGMA");
}

// When a timed call began: wall and thread processor time.
struct Tick {
  double wall = 0;
  double cpu = 0;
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

// The catalogue's liveness of a session: every session counts as live
// (the run's own answers are not what is timed).
void session_live_fn(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 1); }

// The connections and statements of one recorded thread, run on one
// thread here: a connection is used by the thread that opened it.
class Lane {
 public:
  explicit Lane(const Options& opt) : opt_(opt) {}
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  // Runs one record; false on a failure that ends the replay.
  bool run(const Record& r) {
    switch (r.tag) {
      case 'O': return open(r.db);
      case 'Q': close(r.db); return true;
      case 'P': prepare(r); return true;
      case 'F': finalize(r.st); return true;
      case 'B': bind(r); return true;
      case 'S': step(r); return true;
      case 'R': {
        auto it = stmts_.find(r.st);
        if (it == stmts_.end()) return true;
        const Tick t = tick(it->second.cost);
        sqlite3_reset(it->second.st);
        add(it->second.cost, t, false);
        return true;
      }
      case 'E': exec(r); return true;
      case 'K': {
        auto it = dbs_.find(r.db);
        if (it == dbs_.end()) {
          ++unknown_;
          return true;
        }
        const Tick t = tick(&checkpoints_);
        sqlite3_wal_checkpoint_v2(it->second, nullptr, r.i, nullptr, nullptr);
        add(&checkpoints_, t, true);
        return true;
      }
      default: return true;
    }
  }

  // Closes what the run left open.
  void finish() {
    while (!dbs_.empty()) close(dbs_.begin()->first);
  }

  // Adds this lane's costs and counts to `all` and the totals.
  void collect(std::map<std::string, Cost>& all, Cost& checkpoints, Cost& opens, std::int64_t& mismatches,
               std::int64_t& failures, std::int64_t& unknown) const {
    for (const auto& [text, c] : costs_) {
      all[text].seconds += c.seconds;
      all[text].cpu += c.cpu;
      all[text].calls += c.calls;
      all[text].waits = c.waits;
    }
    checkpoints.seconds += checkpoints_.seconds;
    checkpoints.cpu += checkpoints_.cpu;
    checkpoints.calls += checkpoints_.calls;
    opens.seconds += opens_.seconds;
    opens.cpu += opens_.cpu;
    opens.calls += opens_.calls;
    mismatches += mismatches_;
    failures += failures_;
    unknown += unknown_;
  }

 private:
  struct Stmt {
    sqlite3_stmt* st = nullptr;
    std::uint64_t db = 0;
    std::string_view sql;  // its text, in the capture
    Cost* cost = nullptr;  // with -report
  };

  // The clocks of one call's cost to `c`: 0 unless each call is timed;
  // the processor time (the lane's thread's own) only for calls that may
  // wait for the disk (Cost::waits), whose wall time is mostly that wait.
  Tick tick(const Cost* c) const {
    if (!opt_.timing) return {};
    return {sqlrec::now(CLOCK_MONOTONIC), c != nullptr && c->waits ? sqlrec::now(CLOCK_THREAD_CPUTIME_ID) : 0};
  }
  // The cost of the text `sql`, made at its first call.
  Cost* cost_of(std::string_view sql) {
    Cost* c = &costs_[shorten(sql)];
    c->waits = waits(sql);
    return c;
  }
  void add(Cost* c, Tick t, bool call) {
    if (!opt_.timing || c == nullptr) return;
    const Tick end = tick(c);
    c->seconds += end.wall - t.wall;
    c->cpu += end.cpu - t.cpu;
    if (call) ++c->calls;
  }

  bool open(std::uint64_t id) {
    const Tick t = tick(&opens_);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(opt_.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "cannot open %s\n", opt_.path.c_str());
      return false;
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_busy_timeout(db, 60000);
    // The run's connections checkpoint by their own WAL hook, recorded as
    // the checkpoints that are run again: SQLite's own is off.
    sqlite3_wal_autocheckpoint(db, 0);
    vdb::SqlFunctionContext ctx;
    ctx.user = opt_.user;
    vdb::register_sql_functions(db, ctx);
    sqlite3_create_function_v2(db, "vlm_session_live", 1, SQLITE_UTF8, nullptr, session_live_fn, nullptr, nullptr,
                               nullptr);
    dbs_[id] = db;
    add(&opens_, t, true);
    return true;
  }

  void close(std::uint64_t id) {
    auto it = dbs_.find(id);
    if (it == dbs_.end()) return;
    const Tick t = tick(&opens_);
    for (auto s = stmts_.begin(); s != stmts_.end();) {
      if (s->second.db == id) {
        sqlite3_finalize(s->second.st);
        s = stmts_.erase(s);
      } else {
        ++s;
      }
    }
    for (auto& [text, list] : idle_[id])
      for (sqlite3_stmt* st : list) sqlite3_finalize(st);
    idle_.erase(id);
    sqlite3_close_v2(it->second);
    add(&opens_, t, false);
    dbs_.erase(it);
  }

  void prepare(const Record& r) {
    stmts_.erase(r.st);
    if (!opt_.prefix.empty() && !engine_text(r.text, opt_.prefix)) return;
    auto db = dbs_.find(r.db);
    if (db == dbs_.end()) {
      ++unknown_;
      return;
    }
    Stmt s;
    s.db = r.db;
    s.sql = r.text;
    if (opt_.timing) s.cost = cost_of(r.text);
    const Tick t = tick(s.cost);
    auto& list = idle_[r.db][std::string(r.text)];
    if (!list.empty()) {
      s.st = list.back();
      list.pop_back();
    } else if (sqlite3_prepare_v3(db->second, r.text.data(), static_cast<int>(r.text.size()), SQLITE_PREPARE_PERSISTENT,
                                  &s.st, nullptr) != SQLITE_OK) {
      fail("prepare", sqlite3_errmsg(db->second), r.text);
      return;
    }
    add(s.cost, t, false);
    if (s.st != nullptr) stmts_[r.st] = s;  // null: a text of no statement
  }

  // The run finalized it: kept, cleared, for the next prepare of its text.
  void finalize(std::uint64_t id) {
    auto it = stmts_.find(id);
    if (it == stmts_.end()) return;
    sqlite3_reset(it->second.st);
    sqlite3_clear_bindings(it->second.st);
    idle_[it->second.db][std::string(it->second.sql)].push_back(it->second.st);
    stmts_.erase(it);
  }

  void bind(const Record& r) {
    auto it = stmts_.find(r.st);
    if (it == stmts_.end()) return;
    sqlite3_stmt* st = it->second.st;
    const Tick t = tick(it->second.cost);
    switch (r.kind) {
      case SQLITE_INTEGER: sqlite3_bind_int64(st, r.i, sqlrec::as_int(r)); break;
      case SQLITE_FLOAT: sqlite3_bind_double(st, r.i, sqlrec::as_real(r)); break;
      case SQLITE_TEXT: sqlite3_bind_text64(st, r.i, r.text.data(), r.text.size(), SQLITE_STATIC, SQLITE_UTF8); break;
      case SQLITE_BLOB: sqlite3_bind_blob64(st, r.i, r.text.data(), r.text.size(), SQLITE_STATIC); break;
      default: sqlite3_bind_null(st, r.i); break;
    }
    add(it->second.cost, t, false);
  }

  void step(const Record& r) {
    auto it = stmts_.find(r.st);
    if (it == stmts_.end()) return;
    sqlite3_stmt* st = it->second.st;
    const Tick t = tick(it->second.cost);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
      // Every column read, as the run's fetch defines them all.
      const int n = sqlite3_column_count(st);
      for (int c = 0; c < n; ++c) {
        switch (sqlite3_column_type(st, c)) {
          case SQLITE_INTEGER: sink_ += static_cast<std::uint64_t>(sqlite3_column_int64(st, c)); break;
          case SQLITE_FLOAT: sink_ += sqlite3_column_double(st, c) > 0; break;
          case SQLITE_TEXT: {
            const unsigned char* p = sqlite3_column_text(st, c);
            const int k = sqlite3_column_bytes(st, c);
            if (k > 0) sink_ += p[k - 1];
            break;
          }
          case SQLITE_BLOB: {
            const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, c));
            const int k = sqlite3_column_bytes(st, c);
            if (k > 0) sink_ += p[k - 1];
            break;
          }
          default: break;
        }
      }
    } else if (rc != SQLITE_DONE) {
      sqlite3_reset(st);
    }
    add(it->second.cost, t, true);
    if ((rc == SQLITE_ROW) != (r.i == SQLITE_ROW) || (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != r.i)) {
      if (++mismatches_ <= 3)
        std::fprintf(stderr, "bench_sql_replay: a step answered %d, in the run %d: %s\n", rc, r.i,
                     shorten(it->second.sql).c_str());
    }
  }

  void exec(const Record& r) {
    if (!opt_.prefix.empty() && !engine_text(r.text, opt_.prefix)) return;
    auto it = dbs_.find(r.db);
    if (it == dbs_.end()) {
      ++unknown_;
      return;
    }
    Cost* cost = opt_.timing ? cost_of(r.text) : nullptr;
    const std::string text(r.text);
    const Tick t = tick(cost);
    char* err = nullptr;
    if (sqlite3_exec(it->second, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK)
      fail("exec", err != nullptr ? err : "", r.text);
    sqlite3_free(err);
    add(cost, t, true);
  }

  void fail(const char* what, const char* why, std::string_view sql) {
    if (++failures_ <= 3) std::fprintf(stderr, "bench_sql_replay: %s: %s: %s\n", what, why, shorten(sql).c_str());
  }

  const Options& opt_;
  std::unordered_map<std::uint64_t, sqlite3*> dbs_;  // by the run's connection
  std::unordered_map<std::uint64_t, Stmt> stmts_;    // by the run's statement
  // Finalized statements kept, by the run's connection and their text.
  std::unordered_map<std::uint64_t, std::unordered_map<std::string, std::vector<sqlite3_stmt*>>> idle_;
  std::map<std::string, Cost> costs_;
  Cost checkpoints_{.waits = true};
  Cost opens_{.waits = true};
  std::int64_t mismatches_ = 0;
  std::int64_t failures_ = 0;
  std::int64_t unknown_ = 0;  // records of a connection this thread did not open
  std::uint64_t sink_ = 0;    // the columns read
};

// A lane of another recorded thread: its records run in their order on a
// thread of its own.
class Worker {
 public:
  explicit Worker(const Options& opt) : lane_(opt), thread_([this] { loop(); }) {}
  ~Worker() { stop(); }
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  void post(const Record& r) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(r);
    }
    cv_.notify_one();
  }
  Lane& lane() { return lane_; }

  // Waits until its records have run and its connections are closed.
  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !q_.empty(); });
      if (q_.empty()) break;
      const Record r = q_.front();
      q_.pop_front();
      lock.unlock();
      lane_.run(r);
      lock.lock();
    }
    lock.unlock();
    lane_.finish();
  }

  Lane lane_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Record> q_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  std::string sketch_prefix;
  const char* report = nullptr;
  int a = 1;
  for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
    if (std::strcmp(argv[a], "-engine") == 0) {
      opt.prefix = argv[a + 1];
    } else if (std::strcmp(argv[a], "-report") == 0) {
      report = argv[a + 1];
      opt.timing = true;
    } else if (std::strcmp(argv[a], "-user") == 0) {
      opt.user = argv[a + 1];
    } else if (std::strcmp(argv[a], "-sketch") == 0) {
      sketch_prefix = argv[a + 1];
    } else {
      break;
    }
  }
  if (argc - a != 2) {
    std::fprintf(stderr,
                 "usage: bench_sql_replay [-engine PREFIX | -sketch PREFIX] [-user NAME] [-report FILE] DB CAPTURE\n");
    return 2;
  }
  opt.path = argv[a];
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
  volatile std::uint8_t touched = 0;
  for (std::size_t i = 0; i < size; i += 4096) touched = static_cast<std::uint8_t>(touched + base[i]);

  if (!sketch_prefix.empty()) return sqlrec::sketch(opt.path, sketch_prefix, sqlrec::Reader(base, size), report);

  Lane first(opt);
  std::map<std::uint64_t, std::unique_ptr<Worker>> others;
  const double w0 = sqlrec::now(CLOCK_MONOTONIC);
  const double c0 = sqlrec::now(CLOCK_PROCESS_CPUTIME_ID);
  sqlrec::Reader in(base, size);
  std::uint64_t thread = 0;
  Record r;
  int status = 0;
  while (!in.done() && status == 0) {
    if (!in.next(r)) {
      std::fprintf(stderr, "capture damaged (record '%c')\n", r.tag);
      status = 1;
    } else if (r.tag == 'T') {
      thread = r.num;
      if (thread != 0 && others.find(thread) == others.end()) others[thread] = std::make_unique<Worker>(opt);
    } else if (thread != 0) {
      others[thread]->post(r);
    } else if (!first.run(r)) {
      status = 1;
    }
  }
  // The other threads end their records and close their connections, then
  // the first closes what is left open.
  for (auto& [no, w] : others) w->stop();
  first.finish();
  const double wall = sqlrec::now(CLOCK_MONOTONIC) - w0;
  const double cpu = sqlrec::now(CLOCK_PROCESS_CPUTIME_ID) - c0;
  std::map<std::string, Cost> costs;
  Cost checkpoints{.waits = true};
  Cost opens{.waits = true};
  std::int64_t mismatches = 0;
  std::int64_t failures = 0;
  std::int64_t unknown = 0;
  first.collect(costs, checkpoints, opens, mismatches, failures, unknown);
  for (auto& [no, w] : others) w->lane().collect(costs, checkpoints, opens, mismatches, failures, unknown);
  if (status != 0) return status;
  std::printf("%.6f %.6f\n", wall, cpu);
  if (mismatches > 0 || failures > 0 || unknown > 0)
    std::fprintf(stderr,
                 "bench_sql_replay: %lld steps answered otherwise than in the run, %lld calls failed, %lld records "
                 "of a connection not open on their thread\n",
                 static_cast<long long>(mismatches), static_cast<long long>(failures), static_cast<long long>(unknown));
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
    for (const auto& [text, c] : all) {
      if (c.seconds < 0.001) continue;
      if (c.waits)
        std::fprintf(f, "%8.3f s %5.1f%% %9lld  %s (processor time %.3f s)\n", c.seconds, 100 * c.seconds / wall,
                     static_cast<long long>(c.calls), text.c_str(), c.cpu);
      else
        std::fprintf(f, "%8.3f s %5.1f%% %9lld  %s\n", c.seconds, 100 * c.seconds / wall,
                     static_cast<long long>(c.calls), text.c_str());
    }
    std::fclose(f);
  }
  munmap(map, size);
  ::close(fd);
  return 0;
}
