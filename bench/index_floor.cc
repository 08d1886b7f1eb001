// bench/index's floor: the database work a drserver run did, done again
// through SQLite's C API alone on a copy of the database as that run found
// it.  The run was recorded by bench_index_capture (LD_PRELOAD, see
// bench/index_capture.cc): every connection it opened, every sqlite3_exec
// (the pragmas of the server's connection: page size, WAL, synchronous,
// its cache size), every execution of a statement with its binds and how
// often it was stepped (the engine's array inserts into the index table,
// the key map's inserts and deletes, the dead-id rows, the reads of the
// documents and of the queue, the commits as the run committed), every
// checkpoint and close.  This program does them again in the same order,
// each statement prepared once per connection and kept, the binds pointing
// into the recording; what the run's own checkpoint thread did runs on a
// thread here too.  What is left out is everything of the run's own: the
// lexing, the lists, the call interface and its translation of statements.
//
//   bench_index_floor CAPTURE DB [-v]
//
// prints "REAL CPU" seconds from the first record to the last connection's
// close (whose checkpoint copies the WAL into the file, as the end of the
// run did); -v adds, on standard error, the time of each statement text
// (by its first 70 bytes), most first.  A statement that answers otherwise
// than in the run is counted and reported on standard error.
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/db/backend/backend_sqlite_functions.h"

namespace {

struct Bind {
  int type = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string_view bytes;
};

struct Record {
  char what = 0;
  std::uint64_t conn = 0, thread = 0, id = 0, steps = 0, mode = 0;
  std::int64_t rc = 0;
  std::string_view text;
  std::vector<Bind> binds;
};

class Reader {
 public:
  explicit Reader(const std::string& data) : p_(data.data()), end_(data.data() + data.size()) {}
  bool more() const { return p_ < end_; }
  char letter() { return *p_++; }
  std::uint64_t num() {
    std::uint64_t v;
    std::memcpy(&v, p_, 8);
    p_ += 8;
    return v;
  }
  std::string_view bytes() {
    std::size_t n = num();
    std::string_view s(p_, n);
    p_ += n;
    return s;
  }

 private:
  const char* p_;
  const char* end_;
};

std::vector<Record> load(const std::string& data) {
  std::vector<Record> recs;
  Reader r(data);
  while (r.more()) {
    Record rec;
    rec.what = r.letter();
    rec.conn = r.num();
    rec.thread = r.num();
    switch (rec.what) {
      case 'O':
      case 'X': rec.text = r.bytes(); break;
      case 'K': rec.mode = r.num(); break;
      case 'Q': break;
      case 'S': {
        rec.id = r.num();
        rec.text = r.bytes();
        std::uint64_t n = r.num();
        for (std::uint64_t k = 0; k < n; ++k) {
          Bind b;
          b.type = r.letter();
          if (b.type == 1) b.i = static_cast<std::int64_t>(r.num());
          if (b.type == 2) {
            std::uint64_t v = r.num();
            std::memcpy(&b.d, &v, 8);
          }
          if (b.type >= 3) b.bytes = r.bytes();
          rec.binds.push_back(b);
        }
        break;
      }
      case 'E':
        rec.id = r.num();
        rec.steps = r.num();
        rec.rc = static_cast<std::int64_t>(r.num());
        break;
      default: std::fprintf(stderr, "bad record %d\n", rec.what); std::exit(1);
    }
    recs.push_back(std::move(rec));
  }
  return recs;
}

void session_live(sqlite3_context* ctx, int, sqlite3_value**) { sqlite3_result_int(ctx, 0); }

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

class Replay {
 public:
  Replay(std::string path, bool verbose) : path_(std::move(path)), verbose_(verbose) {}

  // Runs one record (on the thread that owns its connection).
  void run(const Record& r, const std::unordered_map<std::uint64_t, const Record*>& ends) {
    auto t0 = std::chrono::steady_clock::now();
    std::string_view label;
    switch (r.what) {
      case 'O': {
        sqlite3* db = nullptr;
        sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 60000);
        vdb::SqlFunctionContext ctx;
        ctx.user = "SYS";
        vdb::register_sql_functions(db, ctx);
        sqlite3_create_function_v2(db, "vlm_session_live", 1, SQLITE_UTF8, nullptr, session_live, nullptr, nullptr,
                                   nullptr);
        std::lock_guard<std::mutex> lock(mu_);
        conns_[r.conn] = db;
        return;
      }
      case 'X': {
        char* err = nullptr;
        std::string sql(r.text);
        if (sqlite3_exec(conn(r.conn), sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
          note_fault(sql, err ? err : "");
        }
        sqlite3_free(err);
        label = r.text;
        break;
      }
      case 'K':
        sqlite3_wal_checkpoint_v2(conn(r.conn), nullptr, static_cast<int>(r.mode), nullptr, nullptr);
        label = "(checkpoint)";
        break;
      case 'Q': {
        sqlite3* db = conn(r.conn);
        std::lock_guard<std::mutex> lock(stmts_mu_);
        for (auto& [key, list] : idle_)
          if (key.first == r.conn)
            for (sqlite3_stmt* st : list) sqlite3_finalize(st);
        std::erase_if(idle_, [&](const auto& kv) { return kv.first.first == r.conn; });
        sqlite3_close_v2(db);
        label = "(close)";
        break;
      }
      case 'S': {
        sqlite3* db = conn(r.conn);
        std::lock_guard<std::mutex> lock(stmts_mu_);
        auto& list = idle_[{r.conn, std::string(r.text)}];
        sqlite3_stmt* st = nullptr;
        if (!list.empty()) {
          st = list.back();
          list.pop_back();
        } else if (sqlite3_prepare_v3(db, r.text.data(), static_cast<int>(r.text.size()), SQLITE_PREPARE_PERSISTENT,
                                      &st, nullptr) != SQLITE_OK) {
          note_fault(std::string(r.text), sqlite3_errmsg(db));
          return;
        }
        if (st == nullptr) return;  // a text of no statement
        for (std::size_t k = 0; k < r.binds.size(); ++k) {
          const Bind& b = r.binds[k];
          int i = static_cast<int>(k + 1);
          if (b.type == 0) sqlite3_bind_null(st, i);
          if (b.type == 1) sqlite3_bind_int64(st, i, b.i);
          if (b.type == 2) sqlite3_bind_double(st, i, b.d);
          if (b.type == 3) sqlite3_bind_text64(st, i, b.bytes.data(), b.bytes.size(), SQLITE_STATIC, SQLITE_UTF8);
          if (b.type == 4) sqlite3_bind_blob64(st, i, b.bytes.data(), b.bytes.size(), SQLITE_STATIC);
        }
        auto e = ends.find(r.id);
        std::uint64_t steps = e == ends.end() ? 1 : e->second->steps;
        std::int64_t want = e == ends.end() ? SQLITE_DONE : e->second->rc;
        int rc = SQLITE_ROW;
        for (std::uint64_t k = 0; k < steps && rc == SQLITE_ROW; ++k) rc = sqlite3_step(st);
        if ((rc == SQLITE_DONE || rc == SQLITE_ROW) != (want == SQLITE_DONE || want == SQLITE_ROW))
          note_fault(std::string(r.text), sqlite3_errmsg(db));
        active_[r.id] = {r.conn, st};
        label = r.text;
        break;
      }
      case 'E': {
        std::lock_guard<std::mutex> lock(stmts_mu_);
        auto it = active_.find(r.id);
        if (it == active_.end()) return;
        sqlite3_reset(it->second.second);
        idle_[{it->second.first, std::string(sqlite3_sql(it->second.second))}].push_back(it->second.second);
        active_.erase(it);
        return;
      }
    }
    if (verbose_) {
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::string key(label.substr(0, 70));
      std::lock_guard<std::mutex> lock(mu_);
      auto& [n, t] = times_[key];
      ++n;
      t += s;
    }
  }

  void report() const {
    if (faults_)
      std::fprintf(stderr, "%d statements answered otherwise than in the run; first: %s\n", faults_,
                   first_fault_.c_str());
    if (!verbose_) return;
    std::vector<std::pair<double, std::pair<std::string, int>>> v;
    for (const auto& [k, nt] : times_) v.push_back({nt.second, {k, nt.first}});
    std::sort(v.rbegin(), v.rend());
    for (std::size_t i = 0; i < v.size() && i < 20; ++i)
      std::fprintf(stderr, "  %8.3f s %7d x  %s\n", v[i].first, v[i].second.second, v[i].second.first.c_str());
  }

 private:
  sqlite3* conn(std::uint64_t n) {
    std::lock_guard<std::mutex> lock(mu_);
    return conns_[n];
  }
  void note_fault(const std::string& sql, const std::string& err) {
    std::lock_guard<std::mutex> lock(mu_);
    if (faults_++ == 0) first_fault_ = sql.substr(0, 200) + " -> " + err;
  }

  std::string path_;
  bool verbose_;
  std::mutex mu_;        // conns_, times_, the faults
  std::mutex stmts_mu_;  // idle_, active_
  std::map<std::uint64_t, sqlite3*> conns_;
  // Prepared statements by connection and text; the ones in use by execution.
  std::map<std::pair<std::uint64_t, std::string>, std::vector<sqlite3_stmt*>> idle_;
  std::unordered_map<std::uint64_t, std::pair<std::uint64_t, sqlite3_stmt*>> active_;
  std::map<std::string, std::pair<int, double>> times_;
  int faults_ = 0;
  std::string first_fault_;
};

// The records of the run's other threads (its checkpoint thread), run in
// their order on a thread of their own.
class Worker {
 public:
  explicit Worker(std::function<void(const Record&)> run) : run_(std::move(run)), thread_([this] { loop(); }) {}
  ~Worker() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  void post(const Record* r) {
    {
      std::lock_guard<std::mutex> lock(m_);
      q_.push_back(r);
    }
    cv_.notify_one();
  }

 private:
  void loop() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || !q_.empty(); });
      if (q_.empty()) return;
      const Record* r = q_.front();
      q_.pop_front();
      lock.unlock();
      run_(*r);
      lock.lock();
    }
  }
  std::function<void(const Record&)> run_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<const Record*> q_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_index_floor CAPTURE DB [-v]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<Record> recs = load(data);
  std::unordered_map<std::uint64_t, const Record*> ends;
  for (const Record& r : recs)
    if (r.what == 'E') ends[r.id] = &r;
  Replay replay(argv[2], argc > 3 && std::strcmp(argv[3], "-v") == 0);

  auto t0 = std::chrono::steady_clock::now();
  double c0 = cpu_seconds();
  {
    Worker other([&](const Record& r) { replay.run(r, ends); });
    for (const Record& r : recs) {
      if (r.thread == 0)
        replay.run(r, ends);
      else
        other.post(&r);
    }
  }
  double real = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%.6f %.6f\n", real, cpu_seconds() - c0);
  replay.report();
  return 0;
}
