// A preload library of bench/index and bench/optimize: every call a
// process makes of SQLite's connections, statements, binds, steps, resets,
// execs and checkpoints, written in order to the file $DOVRANE_SQL_CAPTURE
// (the records of bench/sql_record.h), so that bench_sql_replay can run the
// same database work again through SQLite's C API alone.  Not part of any
// program; LD_PRELOAD it into one run (the system's SQLite is a shared
// library).  Nothing here changes what SQLite does: the process runs as
// without it, only slower, so a capture is never the run that is timed.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_mu;
std::FILE* g_out = nullptr;
bool g_tried = false;
std::uint64_t g_threads = 0;          // threads numbered so far
std::uint64_t g_last = 0;             // the thread of the last record
thread_local std::int64_t t_no = -1;  // this thread's number, at its first record
thread_local int t_depth = 0;         // wrapped calls in progress on this thread
// Checkpoints a WAL hook ran inside a call of this thread (connection and
// mode): written after that call's record, so that a replay runs them
// after it.
struct Hooked {
  sqlite3* db;
  int mode;
};
thread_local Hooked t_hooked[8];
thread_local int t_nhooked = 0;

// The real function `name` of the library after this one.
template <typename F>
F real(F* slot, const char* name) {
  if (*slot == nullptr) *slot = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
  return *slot;
}

// The capture file, opened at the first record; null without the variable.
std::FILE* out() {
  if (!g_tried) {
    g_tried = true;
    const char* path = std::getenv("DOVRANE_SQL_CAPTURE");
    if (path != nullptr && *path != '\0') {
      g_out = std::fopen(path, "wb");
      if (g_out != nullptr) std::setvbuf(g_out, nullptr, _IOFBF, 1 << 20);
    }
  }
  return g_out;
}

void put(std::FILE* f, const void* p, std::size_t n) { std::fwrite(p, 1, n, f); }
void put64(std::FILE* f, std::uint64_t v) { put(f, &v, 8); }
void put32(std::FILE* f, int v) {
  const auto w = static_cast<std::uint32_t>(v);
  put(f, &w, 4);
}
void putid(std::FILE* f, const void* p) { put64(f, reinterpret_cast<std::uintptr_t>(p)); }
void putbytes(std::FILE* f, const void* p, std::uint64_t n) {
  put64(f, n);
  if (n > 0) put(f, p, n);
}

// Writes one record under the lock: a 'T' record first where the thread
// is not the last record's, then the tag and what `body` writes.
template <typename Body>
void record(char tag, Body body) {
  std::lock_guard<std::mutex> lock(g_mu);
  std::FILE* f = out();
  if (f == nullptr) return;
  if (t_no < 0) t_no = static_cast<std::int64_t>(g_threads++);
  const auto no = static_cast<std::uint64_t>(t_no);
  if (no != g_last) {
    put(f, "T", 1);
    put64(f, no);
    g_last = no;
  }
  put(f, &tag, 1);
  body(f);
}

void checkpointed(sqlite3* db, int mode) {
  record('K', [&](std::FILE* f) {
    putid(f, db);
    put32(f, mode);
  });
}

// Keeps the calls below this one (SQLite's own) out of the record; the
// outermost writes the checkpoints hooked inside it after its own record.
struct Depth {
  bool outer;
  Depth() : outer(t_depth++ == 0) {}
  ~Depth() {
    --t_depth;
    if (!outer) return;
    for (int i = 0; i < t_nhooked; ++i) checkpointed(t_hooked[i].db, t_hooked[i].mode);
    t_nhooked = 0;
  }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;
};

using OpenFn = int (*)(const char*, sqlite3**, int, const char*);
using CloseFn = int (*)(sqlite3*);
using PrepareFn = int (*)(sqlite3*, const char*, int, unsigned, sqlite3_stmt**, const char**);
using Prepare2Fn = int (*)(sqlite3*, const char*, int, sqlite3_stmt**, const char**);
using StmtFn = int (*)(sqlite3_stmt*);
using BindNullFn = int (*)(sqlite3_stmt*, int);
using BindInt64Fn = int (*)(sqlite3_stmt*, int, sqlite3_int64);
using BindIntFn = int (*)(sqlite3_stmt*, int, int);
using BindDoubleFn = int (*)(sqlite3_stmt*, int, double);
using BindText64Fn = int (*)(sqlite3_stmt*, int, const char*, sqlite3_uint64, void (*)(void*), unsigned char);
using BindBlob64Fn = int (*)(sqlite3_stmt*, int, const void*, sqlite3_uint64, void (*)(void*));
using BindTextFn = int (*)(sqlite3_stmt*, int, const char*, int, void (*)(void*));
using BindBlobFn = int (*)(sqlite3_stmt*, int, const void*, int, void (*)(void*));
using ExecFn = int (*)(sqlite3*, const char*, int (*)(void*, int, char**, char**), void*, char**);
using CheckpointFn = int (*)(sqlite3*, const char*, int, int*, int*);

OpenFn r_open = nullptr;
CloseFn r_close = nullptr;
CloseFn r_close2 = nullptr;
PrepareFn r_prepare3 = nullptr;
Prepare2Fn r_prepare2 = nullptr;
StmtFn r_step = nullptr;
StmtFn r_reset = nullptr;
StmtFn r_finalize = nullptr;
BindNullFn r_null = nullptr;
BindInt64Fn r_int64 = nullptr;
BindIntFn r_int = nullptr;
BindDoubleFn r_double = nullptr;
BindText64Fn r_text64 = nullptr;
BindBlob64Fn r_blob64 = nullptr;
BindTextFn r_text = nullptr;
BindBlobFn r_blob = nullptr;
ExecFn r_exec = nullptr;
CheckpointFn r_checkpoint = nullptr;

void prepared(sqlite3* db, sqlite3_stmt* st) {
  if (st == nullptr) return;
  const char* sql = sqlite3_sql(st);
  record('P', [&](std::FILE* f) {
    putid(f, db);
    putid(f, st);
    putbytes(f, sql, sql != nullptr ? std::strlen(sql) : 0);
  });
}

// A bind of an integer or a real: its 8 bytes.
void bound(sqlite3_stmt* st, int i, int kind, const void* eight) {
  record('B', [&](std::FILE* f) {
    putid(f, st);
    put32(f, i);
    const auto k = static_cast<std::uint8_t>(kind);
    put(f, &k, 1);
    if (eight != nullptr) put(f, eight, 8);
  });
}

// A bind of a text or a blob.
void bound_bytes(sqlite3_stmt* st, int i, int kind, const void* p, std::uint64_t n) {
  record('B', [&](std::FILE* f) {
    putid(f, st);
    put32(f, i);
    const auto k = static_cast<std::uint8_t>(kind);
    put(f, &k, 1);
    putbytes(f, p, p != nullptr ? n : 0);
  });
}

void closed(sqlite3* db) {
  record('Q', [&](std::FILE* f) { putid(f, db); });
}

}  // namespace

extern "C" {

int sqlite3_open_v2(const char* path, sqlite3** db, int flags, const char* vfs) {
  Depth d;
  const int rc = real(&r_open, "sqlite3_open_v2")(path, db, flags, vfs);
  if (d.outer && rc == SQLITE_OK)
    record('O', [&](std::FILE* f) {
      putid(f, *db);
      putbytes(f, path, std::strlen(path));
    });
  return rc;
}

int sqlite3_close_v2(sqlite3* db) {
  Depth d;
  if (d.outer) closed(db);
  return real(&r_close2, "sqlite3_close_v2")(db);
}

int sqlite3_close(sqlite3* db) {
  Depth d;
  if (d.outer) closed(db);
  return real(&r_close, "sqlite3_close")(db);
}

int sqlite3_prepare_v3(sqlite3* db, const char* sql, int n, unsigned flags, sqlite3_stmt** st, const char** tail) {
  Depth d;
  const int rc = real(&r_prepare3, "sqlite3_prepare_v3")(db, sql, n, flags, st, tail);
  if (d.outer && rc == SQLITE_OK) prepared(db, *st);
  return rc;
}

int sqlite3_prepare_v2(sqlite3* db, const char* sql, int n, sqlite3_stmt** st, const char** tail) {
  Depth d;
  const int rc = real(&r_prepare2, "sqlite3_prepare_v2")(db, sql, n, st, tail);
  if (d.outer && rc == SQLITE_OK) prepared(db, *st);
  return rc;
}

int sqlite3_step(sqlite3_stmt* st) {
  Depth d;
  const int rc = real(&r_step, "sqlite3_step")(st);
  if (d.outer)
    record('S', [&](std::FILE* f) {
      putid(f, st);
      put32(f, rc);
    });
  return rc;
}

int sqlite3_reset(sqlite3_stmt* st) {
  Depth d;
  if (d.outer) record('R', [&](std::FILE* f) { putid(f, st); });
  return real(&r_reset, "sqlite3_reset")(st);
}

int sqlite3_finalize(sqlite3_stmt* st) {
  Depth d;
  if (d.outer && st != nullptr) record('F', [&](std::FILE* f) { putid(f, st); });
  return real(&r_finalize, "sqlite3_finalize")(st);
}

int sqlite3_bind_null(sqlite3_stmt* st, int i) {
  Depth d;
  if (d.outer) bound(st, i, SQLITE_NULL, nullptr);
  return real(&r_null, "sqlite3_bind_null")(st, i);
}

int sqlite3_bind_int64(sqlite3_stmt* st, int i, sqlite3_int64 v) {
  Depth d;
  if (d.outer) bound(st, i, SQLITE_INTEGER, &v);
  return real(&r_int64, "sqlite3_bind_int64")(st, i, v);
}

int sqlite3_bind_int(sqlite3_stmt* st, int i, int v) {
  Depth d;
  const sqlite3_int64 w = v;
  if (d.outer) bound(st, i, SQLITE_INTEGER, &w);
  return real(&r_int, "sqlite3_bind_int")(st, i, v);
}

int sqlite3_bind_double(sqlite3_stmt* st, int i, double v) {
  Depth d;
  if (d.outer) bound(st, i, SQLITE_FLOAT, &v);
  return real(&r_double, "sqlite3_bind_double")(st, i, v);
}

int sqlite3_bind_text64(sqlite3_stmt* st, int i, const char* p, sqlite3_uint64 n, void (*keep)(void*),
                        unsigned char enc) {
  Depth d;
  if (d.outer) bound_bytes(st, i, SQLITE_TEXT, p, n);
  return real(&r_text64, "sqlite3_bind_text64")(st, i, p, n, keep, enc);
}

int sqlite3_bind_blob64(sqlite3_stmt* st, int i, const void* p, sqlite3_uint64 n, void (*keep)(void*)) {
  Depth d;
  if (d.outer) bound_bytes(st, i, SQLITE_BLOB, p, n);
  return real(&r_blob64, "sqlite3_bind_blob64")(st, i, p, n, keep);
}

int sqlite3_bind_text(sqlite3_stmt* st, int i, const char* p, int n, void (*keep)(void*)) {
  Depth d;
  if (d.outer)
    bound_bytes(st, i, SQLITE_TEXT, p, p == nullptr ? 0 : n >= 0 ? static_cast<std::uint64_t>(n) : std::strlen(p));
  return real(&r_text, "sqlite3_bind_text")(st, i, p, n, keep);
}

int sqlite3_bind_blob(sqlite3_stmt* st, int i, const void* p, int n, void (*keep)(void*)) {
  Depth d;
  if (d.outer) bound_bytes(st, i, SQLITE_BLOB, p, n > 0 ? static_cast<std::uint64_t>(n) : 0);
  return real(&r_blob, "sqlite3_bind_blob")(st, i, p, n, keep);
}

int sqlite3_exec(sqlite3* db, const char* sql, int (*cb)(void*, int, char**, char**), void* arg, char** err) {
  Depth d;
  if (d.outer)
    record('E', [&](std::FILE* f) {
      putid(f, db);
      putbytes(f, sql, std::strlen(sql));
    });
  return real(&r_exec, "sqlite3_exec")(db, sql, cb, arg, err);
}

int sqlite3_wal_checkpoint_v2(sqlite3* db, const char* name, int mode, int* log, int* done) {
  Depth d;
  if (d.outer) {
    checkpointed(db, mode);
  } else if (t_nhooked < 8) {
    t_hooked[t_nhooked++] = Hooked{db, mode};
  }
  return real(&r_checkpoint, "sqlite3_wal_checkpoint_v2")(db, name, mode, log, done);
}

}  // extern "C"

namespace {
// The records still buffered reach the file at the process's end.
struct Flush {
  ~Flush() {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_out != nullptr) std::fflush(g_out);
  }
} g_flush;
}  // namespace
