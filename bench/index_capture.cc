// bench/index: the database work of one drserver run, recorded for
// bench_index_floor.  Loaded with LD_PRELOAD into a drserver process (the
// system's SQLite is a shared library), it passes every call on to SQLite
// and writes into the file $DOVRANE_CAPTURE, in the order they happen:
//
//   O conn thread path            a connection opened
//   X conn thread sql             sqlite3_exec (pragmas, transaction control)
//   S conn thread id sql binds    an execution begins (its binds)
//   E conn thread id steps rc     it ends (reset, finalize, or a step that
//                                 answered no row): how often it was stepped
//   K conn thread mode            a checkpoint
//   Q conn thread                 a connection closed
//
// Numbers are 8 bytes, little-endian; a text or blob its length, then its
// bytes; a bind a type byte (0 NULL, 1 integer, 2 real, 3 text, 4 blob) and
// its value.  conn numbers connections in the order they were opened,
// thread the threads in the order they first called (0 the first).
// Nothing here changes what SQLite does: the process runs as without it,
// only slower, so a capture is never the run that is timed.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace {

struct Bind {
  int type = 0;        // 0 NULL, 1 integer, 2 real, 3 text, 4 blob
  std::string bytes;   // text or blob
  std::int64_t i = 0;  // integer
  double d = 0;        // real
};

struct Exec {
  bool active = false;
  std::uint64_t id = 0;
  std::uint64_t steps = 0;
  std::vector<Bind> binds;  // by parameter number - 1
};

std::mutex mu;
FILE* out = nullptr;
std::map<sqlite3*, std::uint64_t> conns;
std::unordered_map<sqlite3_stmt*, Exec> stmts;
std::map<std::thread::id, std::uint64_t> threads;
std::uint64_t next_conn = 0;
std::uint64_t next_exec = 0;
// Inside sqlite3_exec, whose own statements (which SQLite may run through
// these same entry points) belong to its one X record.
thread_local bool in_exec = false;
// Inside a prepare or a step, where SQLite runs statements of its own
// (the schema's load through sqlite3_exec), which are no part of the run.
thread_local bool in_call = false;

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

void put(std::uint64_t v) { std::fwrite(&v, 8, 1, out); }
void put_bytes(const void* p, std::size_t n) {
  put(n);
  if (n) std::fwrite(p, 1, n, out);
}
void put_text(const char* s) { put_bytes(s, s ? std::strlen(s) : 0); }

// Opens the file at the first call; false without DOVRANE_CAPTURE.
bool open_out() {
  if (out) return true;
  const char* path = std::getenv("DOVRANE_CAPTURE");
  if (!path || !*path) return false;
  out = std::fopen(path, "wb");
  return out != nullptr;
}

std::uint64_t thread_no() {
  auto it = threads.find(std::this_thread::get_id());
  if (it != threads.end()) return it->second;
  std::uint64_t n = threads.size();
  threads.emplace(std::this_thread::get_id(), n);
  return n;
}

// The record's head: its letter, connection and thread.  False when
// nothing is recorded (no file, or a connection opened before it).
bool head(char what, sqlite3* db) {
  if (!open_out()) return false;
  auto it = conns.find(db);
  if (it == conns.end()) return false;
  std::fputc(what, out);
  put(it->second);
  put(thread_no());
  return true;
}

void end_exec(sqlite3_stmt* st, Exec& e, int rc) {
  if (!e.active) return;
  e.active = false;
  if (!head('E', sqlite3_db_handle(st))) return;
  put(e.id);
  put(e.steps);
  put(static_cast<std::uint64_t>(static_cast<std::int64_t>(rc)));
}

Bind* bind_slot(sqlite3_stmt* st, int i) {
  if (i < 1) return nullptr;
  Exec& e = stmts[st];
  if (e.binds.size() < static_cast<std::size_t>(i)) e.binds.resize(static_cast<std::size_t>(i));
  return &e.binds[static_cast<std::size_t>(i - 1)];
}

}  // namespace

extern "C" {

int sqlite3_open_v2(const char* path, sqlite3** db, int flags, const char* vfs) {
  static auto f = real<int (*)(const char*, sqlite3**, int, const char*)>("sqlite3_open_v2");
  int rc = f(path, db, flags, vfs);
  std::lock_guard<std::mutex> lock(mu);
  if (rc == SQLITE_OK && *db) {
    conns[*db] = next_conn++;
    if (head('O', *db)) put_text(path);
  }
  return rc;
}

int sqlite3_close_v2(sqlite3* db) {
  static auto f = real<int (*)(sqlite3*)>("sqlite3_close_v2");
  {
    std::lock_guard<std::mutex> lock(mu);
    head('Q', db);
    conns.erase(db);
  }
  return f(db);
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*cb)(void*, int, char**, char**), void* arg, char** err) {
  static auto f =
      real<int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**)>("sqlite3_exec");
  if (!in_call && !in_exec) {
    std::lock_guard<std::mutex> lock(mu);
    if (head('X', db)) put_text(sql);
  }
  const bool outer = !in_exec;
  in_exec = true;
  int rc = f(db, sql, cb, arg, err);
  if (outer) in_exec = false;
  return rc;
}

int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* log, int* ckpt) {
  static auto f = real<int (*)(sqlite3*, const char*, int, int*, int*)>("sqlite3_wal_checkpoint_v2");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (head('K', db)) put(static_cast<std::uint64_t>(mode));
  }
  return f(db, name, mode, log, ckpt);
}

int sqlite3_step(sqlite3_stmt* st) {
  static auto f = real<int (*)(sqlite3_stmt*)>("sqlite3_step");
  if (in_exec || in_call) return f(st);
  {
    std::lock_guard<std::mutex> lock(mu);
    Exec& e = stmts[st];
    if (!e.active) {
      e.active = true;
      e.steps = 0;
      e.id = next_exec++;
      if (head('S', sqlite3_db_handle(st))) {
        put(e.id);
        put_text(sqlite3_sql(st));
        put(e.binds.size());
        for (const Bind& b : e.binds) {
          std::fputc(b.type, out);
          if (b.type == 1) put(static_cast<std::uint64_t>(b.i));
          if (b.type == 2) std::fwrite(&b.d, 8, 1, out);
          if (b.type >= 3) put_bytes(b.bytes.data(), b.bytes.size());
        }
      }
    }
    ++e.steps;
  }
  const bool outer = !in_call;
  in_call = true;
  int rc = f(st);
  if (outer) in_call = false;
  if (rc != SQLITE_ROW) {
    std::lock_guard<std::mutex> lock(mu);
    end_exec(st, stmts[st], rc);
  }
  return rc;
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int n, unsigned flags, sqlite3_stmt** st, const char** tail) {
  static auto f =
      real<int (*)(sqlite3*, const char*, int, unsigned, sqlite3_stmt**, const char**)>("sqlite3_prepare_v3");
  const bool outer = !in_call;
  in_call = true;
  int rc = f(db, sql, n, flags, st, tail);
  if (outer) in_call = false;
  return rc;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st, const char** tail) {
  static auto f = real<int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**)>("sqlite3_prepare_v2");
  const bool outer = !in_call;
  in_call = true;
  int rc = f(db, sql, n, st, tail);
  if (outer) in_call = false;
  return rc;
}

int sqlite3_reset(sqlite3_stmt* st) {
  static auto f = real<int (*)(sqlite3_stmt*)>("sqlite3_reset");
  if (in_exec || in_call) return f(st);
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = stmts.find(st);
    if (it != stmts.end()) end_exec(st, it->second, SQLITE_ROW);
  }
  return f(st);
}

int sqlite3_finalize(sqlite3_stmt* st) {
  static auto f = real<int (*)(sqlite3_stmt*)>("sqlite3_finalize");
  if (in_exec || in_call) return f(st);
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = stmts.find(st);
    if (it != stmts.end()) {
      end_exec(st, it->second, SQLITE_ROW);
      stmts.erase(it);
    }
  }
  return f(st);
}

int sqlite3_bind_null(sqlite3_stmt* st, int i) {
  static auto f = real<int (*)(sqlite3_stmt*, int)>("sqlite3_bind_null");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{};
  }
  return f(st, i);
}

int sqlite3_bind_int64(sqlite3_stmt* st, int i, sqlite3_int64 v) {
  static auto f = real<int (*)(sqlite3_stmt*, int, sqlite3_int64)>("sqlite3_bind_int64");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{1, {}, v, 0};
  }
  return f(st, i, v);
}

int sqlite3_bind_int(sqlite3_stmt* st, int i, int v) {
  static auto f = real<int (*)(sqlite3_stmt*, int, int)>("sqlite3_bind_int");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{1, {}, v, 0};
  }
  return f(st, i, v);
}

int sqlite3_bind_double(sqlite3_stmt* st, int i, double v) {
  static auto f = real<int (*)(sqlite3_stmt*, int, double)>("sqlite3_bind_double");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{2, {}, 0, v};
  }
  return f(st, i, v);
}

int sqlite3_bind_text64(sqlite3_stmt* st, int i, const char* p, sqlite3_uint64 n, void (*d)(void*), unsigned char enc) {
  static auto f = real<int (*)(sqlite3_stmt*, int, const char*, sqlite3_uint64, void (*)(void*), unsigned char)>(
      "sqlite3_bind_text64");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{3, std::string(p ? p : "", p ? n : 0), 0, 0};
  }
  return f(st, i, p, n, d, enc);
}

int sqlite3_bind_text(sqlite3_stmt* st, int i, const char* p, int n, void (*d)(void*)) {
  static auto f = real<int (*)(sqlite3_stmt*, int, const char*, int, void (*)(void*))>("sqlite3_bind_text");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i))
      *b = Bind{3, std::string(p ? p : "", p ? (n < 0 ? std::strlen(p) : static_cast<std::size_t>(n)) : 0), 0, 0};
  }
  return f(st, i, p, n, d);
}

int sqlite3_bind_blob64(sqlite3_stmt* st, int i, const void* p, sqlite3_uint64 n, void (*d)(void*)) {
  static auto f =
      real<int (*)(sqlite3_stmt*, int, const void*, sqlite3_uint64, void (*)(void*))>("sqlite3_bind_blob64");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i)) *b = Bind{4, std::string(static_cast<const char*>(p ? p : ""), p ? n : 0), 0, 0};
  }
  return f(st, i, p, n, d);
}

int sqlite3_bind_blob(sqlite3_stmt* st, int i, const void* p, int n, void (*d)(void*)) {
  static auto f = real<int (*)(sqlite3_stmt*, int, const void*, int, void (*)(void*))>("sqlite3_bind_blob");
  {
    std::lock_guard<std::mutex> lock(mu);
    if (Bind* b = bind_slot(st, i))
      *b = Bind{4, std::string(static_cast<const char*>(p ? p : ""), p ? static_cast<std::size_t>(n) : 0), 0, 0};
  }
  return f(st, i, p, n, d);
}

int sqlite3_clear_bindings(sqlite3_stmt* st) {
  static auto f = real<int (*)(sqlite3_stmt*)>("sqlite3_clear_bindings");
  {
    std::lock_guard<std::mutex> lock(mu);
    auto it = stmts.find(st);
    if (it != stmts.end()) it->second.binds.clear();
  }
  return f(st);
}

}  // extern "C"
