// The SQLite backend: one database file in WAL mode with durable commits.
//
// Every connection is set up the same way: WAL journal, synchronous FULL
// (a commit that returned survives a crash of the process or the machine;
// VLM_SYNCHRONOUS=NORMAL trades that for speed), case-sensitive LIKE as the
// dialect has it, foreign keys off, and a busy timeout (VLM_BUSY_TIMEOUT in
// milliseconds, default 60 s) after which a locked database answers 54.
// Committed WAL pages are copied into the database file by a passive
// checkpoint on a thread of the connection's own, asked for each time the
// WAL passes a further 1000 pages; the committing thread copies the few
// pages committed meanwhile once that checkpoint is done (so the WAL starts
// over at about 1000 pages, as with SQLite's own checkpoints), and
// everything past 4000 (so the WAL stays bounded).
// Every connection is also closed to what the dialect does not need: no
// FTS3 tokenizer pointers, no extension loading, defensive mode (no writes
// to the schema or to shadow tables by SQL), values and statement texts no
// longer than the dialect's largest, and an authorizer that lets a
// statement call only the functions of an allow-list.
// SQLite failures become dialect return codes here and nowhere else; the
// CHECK constraints of backend_sqlite_dialect.cc carry their code in their
// name ("VLM1401_COL"), so a failing check maps to exactly that code.
//
// A database is one file: creating it makes the file (refused when it
// exists), removing it takes the file and its -wal and -shm companions.
#include "platform/db/backend/backend_sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "platform/db/backend/backend_sqlite_functions.h"
#include "platform/db/backend/backend_sqlite_numbers.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session_lock.h"
#include "platform/nls/lang.h"

namespace vdb {
namespace {

bool contains(const char* text, const char* what) { return text && std::strstr(text, what); }

// vlm_session_live(audsid): 1 while the session's lock file is locked by a
// live process (V$SESSION lists only those).  The function's data is the
// database path.
void fn_session_live(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const auto* path = static_cast<const std::string*>(sqlite3_user_data(ctx));
  int64_t audsid = sqlite3_value_int64(argv[0]);
  sqlite3_result_int(ctx, session_lock_held(*path, audsid) ? 1 : 0);
}

void free_path(void* p) { delete static_cast<std::string*>(p); }

// The largest text or binary value a statement may make or bind: the
// largest LONG value the loader loads in practice and more (a -longsize
// buffer of 256 MB), far below what a user's rpad() or concatenation
// could otherwise make the process allocate.  A longer value fails with
// 1489.  Statement texts stop at 1 MB, many times the longest the system
// writes.
constexpr int kMaxValueBytes = 256 * 1024 * 1024;
constexpr int kMaxSqlBytes = 1024 * 1024;

// The functions a statement may call: the dialect's own (registered by
// backend_sqlite_functions.cc and on the connection below) and the SQLite built-ins
// the dialect shares, with the aggregates.  Everything else (extension
// loading, FTS3 tokenizer pointers, random blobs, SQLite's own
// introspection ...) is refused at prepare with 904 naming the function.
const char* const kAllowedFunctions[] = {
    // the dialect's functions, ours
    "nvl",
    "decode",
    "to_char",
    "to_number",
    "to_date",
    "rpad",
    "chr",
    "ascii",
    "translate",
    "soundex",
    "upper",
    "lower",
    "userenv",
    "sysdate",
    "floor",
    "mod",
    "like",
    "dmlq_get_textkey",
    "vlm_user",
    "vlm_session_live",
    "vlm_like_low",
    "vlm_like_high",
    "vlm_number_list",
    // SQLite built-ins with the dialect's meaning, and what the layer's own
    // statements and checks call
    "abs",
    "avg",
    "ceil",
    "ceiling",
    "coalesce",
    "count",
    "exp",
    "glob",
    "ifnull",
    "instr",
    "length",
    "ln",
    "ltrim",
    "max",
    "min",
    "nullif",
    "power",
    "replace",
    "round",
    "rtrim",
    "sign",
    "sqrt",
    "strftime",
    "substr",
    "sum",
    "trim",
    "trunc",
    "typeof",
};

// Authorizer of every connection: function calls outside the allow-list
// are denied (the prepare fails with "not authorized to use function:
// NAME"); every other action is left to the translator's checks.
int authorize(void*, int action, const char*, const char* name, const char*, const char*) {
  if (action != SQLITE_FUNCTION || name == nullptr) return SQLITE_OK;
  for (const char* allowed : kAllowedFunctions)
    if (strcasecmp(allowed, name) == 0) return SQLITE_OK;
  return SQLITE_DENY;
}

// How the application functions read texts: the character set of the
// session's NLS_LANG, else the default set.  upper/lower then change case
// the way that set does, and multi-byte sets are stepped by whole
// characters.
void charset_context(const std::string& nls_lang, SqlFunctionContext* ctx) {
  const lang::Handle* h = nls_lang.empty() ? nullptr : langfind(nls_lang.c_str());
  if (h == nullptr) h = langdefault();
  const lang::Charset* cs = langcsget(h);
  if (lang::single_byte(h)) {
    ctx->charset = std::strcmp(cs->name, "US7ASCII") == 0 ? CharsetKind::kAscii : CharsetKind::kLatin1;
    return;
  }
  ctx->charset = CharsetKind::kMultibyte;
  if (std::strcmp(cs->name, "UTF8") != 0)
    ctx->char_length = [h](std::string_view rest) { return langiterr(h, rest.data(), rest.size()); };
}

// The dialect return code for a failed SQLite call on `db`.
BackendError map_error(sqlite3* db, int rc) {
  BackendError e;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int ext = db ? sqlite3_extended_errcode(db) : rc;
  e.detail = msg ? msg : "";
  // An application function (or a trigger's RAISE) failed with a dialect
  // code of its own.
  if (int code = sql_function_error(msg, &e.detail); code != 0) {
    e.code = code;
    return e;
  }
  // A function outside the allow-list (authorize).
  if (const char* fn = msg ? std::strstr(msg, "not authorized to use function: ") : nullptr) {
    e.code = 904;
    e.detail = std::string("function ") + (fn + std::strlen("not authorized to use function: ")) + " is not available";
    return e;
  }
  switch (rc & 0xff) {
    case SQLITE_TOOBIG: e.code = 1489; return e;
    case SQLITE_CONSTRAINT: {
      // The detail names what failed: "OWNER.TABLE.COLUMN", or the column
      // of a check ("VLM1401_TITLE" gives "column TITLE").
      const char* colon = msg ? std::strstr(msg, ": ") : nullptr;
      if (colon) e.detail = colon + 2;
      if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
        e.code = 1;
      } else if (ext == SQLITE_CONSTRAINT_NOTNULL) {
        e.code = 1400;
      } else if (ext == SQLITE_CONSTRAINT_CHECK) {
        const char* p = msg ? std::strstr(msg, "VLM") : nullptr;
        e.code = p ? std::atoi(p + 3) : 0;
        const char* col = p ? std::strchr(p, '_') : nullptr;
        if (col) e.detail = std::string("column ") + (col + 1);
        if (e.code <= 0) e.code = 600;
      } else {
        e.code = 600;
      }
      return e;
    }
    case SQLITE_BUSY:
    case SQLITE_LOCKED: e.code = 54; return e;
    case SQLITE_INTERRUPT: e.code = 1013; return e;
    case SQLITE_READONLY:
      e.code = 16000;  // the file, or its medium, cannot be written
      return e;
    case SQLITE_ERROR:
      if (contains(msg, "no such table"))
        e.code = 942;
      else if (contains(msg, "no such column") || contains(msg, "has no column named") ||
               contains(msg, "no such function"))
        e.code = 904;  // "has no column named": an INSERT's column list
      else if (contains(msg, "ambiguous column"))
        e.code = 918;
      else if (contains(msg, "already exists") || contains(msg, "there is already"))
        e.code = 955;  // the second: an index's name is taken by a table, or a table's by an index
      else if (contains(msg, "no such savepoint"))
        e.code = 1086;
      else if (contains(msg, "syntax error") || contains(msg, "incomplete input"))
        e.code = 900;
      else
        e.code = 600;
      return e;
    default: e.code = 600; return e;
  }
}

// The synchronous setting every connection takes (see the file comment).
const char* synchronous_pragma() {
  const char* sync = std::getenv("VLM_SYNCHRONOUS");
  return (sync && std::strcmp(sync, "NORMAL") == 0) ? " PRAGMA synchronous=NORMAL;" : " PRAGMA synchronous=FULL;";
}

// Copies a connection's committed WAL frames into the database file on a
// thread of its own, so that a writer that commits often does not stop at
// every 1000 pages to copy them all.  The checkpoint is SQLite's passive
// one on a connection of its own at the writer's synchronous level: it
// never waits for a lock and never touches a frame that is not committed,
// so every committed transaction stays as durable as before.  What is left
// when the writer closes is copied by its close, as before; a checkpoint
// the thread is making then is interrupted (it gives up what it has not
// yet recorded as copied, which stays in the WAL), so that a close never
// waits for one.
class Checkpointer {
 public:
  // `path` is the database file's full name (the process may change its
  // working directory before the thread opens it).
  explicit Checkpointer(const char* path) : path_(path ? path : "") {}
  ~Checkpointer() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
      // The thread closes its connection only after it has seen stop_.
      if (busy_ && db_ != nullptr) sqlite3_interrupt(db_);
    }
    cv_.notify_one();
    thread_.join();
  }

  // After a commit that leaves `frames` frames in the WAL: asks for a
  // checkpoint each time the WAL grows past a further 1000 frames (1000,
  // 2000, ...), not after every commit past them, so that a writer that
  // commits after every row does not have the database file copied and
  // flushed after every row.  A WAL that started over is counted afresh.
  //
  // Answers true, once for each checkpoint asked for, at the first commit
  // after that checkpoint has finished having copied every frame it found:
  // the writer then copies the frames committed while it ran (a few), so
  // that its next write starts the WAL over from its beginning.  The WAL
  // starts over only when a write begins with every frame copied, which the
  // thread alone never sees while the writer keeps committing; without this
  // the WAL file would grow to kMost frames, and every commit that makes
  // the file longer also flushes the file's new size.
  //
  // A checkpoint that a reader's older snapshot held back (it copies no
  // frame past the snapshot) is asked for again at each commit past kMost
  // frames, by the thread as well: once the reader is gone the WAL may hold
  // thousands of frames, which the writer would otherwise copy at its next
  // commit while its caller waits.  Without a thread the writer copies past
  // kMost frames itself (answers true).  Called on the writer's thread only.
  bool committed(int frames) {
    if (frames < frames_) {
      next_ = kFrames;
      catch_up_ = false;
    }
    frames_ = frames;
    if (catch_up_) {
      if (done_.load(std::memory_order_acquire) != asked_) return false;
      catch_up_ = false;
      if (complete_.load(std::memory_order_relaxed)) return true;
    }
    if (frames < next_ && frames < kMost) return false;
    next_ = (frames / kFrames + 1) * kFrames;
    catch_up_ = request();
    return !catch_up_ && frames >= kMost;
  }

  static constexpr int kMost = 4000;  // frames past which the WAL is copied at every commit

 private:
  // Asks for a checkpoint; starts the thread the first time.  False when
  // there is no thread, or it could not open its connection (the writer
  // then copies past kMost frames itself).
  bool request() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (failed_) return false;
      wanted_ = true;
      ++asked_;
    }
    if (!thread_.joinable()) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::system_error&) {
        return false;
      }
    }
    cv_.notify_one();
    return true;
  }

  void run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, synchronous_pragma(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close_v2(db);
      // No checkpoint will come from here: the requests so far count as
      // done, none of them complete, and no further one is taken.
      std::lock_guard<std::mutex> lock(m_);
      failed_ = true;
      complete_.store(false, std::memory_order_relaxed);
      done_.store(asked_, std::memory_order_release);
      return;
    }
    std::unique_lock<std::mutex> lock(m_);
    db_ = db;
    for (;;) {
      cv_.wait(lock, [this] { return wanted_ || stop_; });
      if (stop_) break;
      wanted_ = false;
      busy_ = true;
      const unsigned taken = asked_;  // every request up to this one
      lock.unlock();
      int log = 0;
      int copied = 0;
      const int rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
      complete_.store(rc == SQLITE_OK && copied >= log, std::memory_order_relaxed);
      done_.store(taken, std::memory_order_release);
      lock.lock();
      busy_ = false;
    }
    db_ = nullptr;
    lock.unlock();
    sqlite3_close_v2(db);
  }

  static constexpr int kFrames = 1000;  // frames between two requests
  int frames_ = 0;                      // frames in the WAL after the last commit (writer's thread)
  int next_ = kFrames;                  // frames at which the next request falls (writer's thread)
  bool catch_up_ = false;               // the writer copies the rest after the last request (writer's thread)
  std::string path_;                    // the database file
  std::thread thread_;                  // runs run(), started at the first request
  std::mutex m_;                        // guards wanted_, asked_, stop_, busy_, failed_ and db_
  std::condition_variable cv_;
  bool wanted_ = false;               // a checkpoint was asked for
  unsigned asked_ = 0;                // requests made so far (written by the writer)
  std::atomic<unsigned> done_{0};     // the last request whose checkpoint has finished
  std::atomic<bool> complete_{true};  // that checkpoint copied every frame it found
  bool stop_ = false;                 // the writer is closing
  bool busy_ = false;                 // the thread is making a checkpoint
  bool failed_ = false;               // the thread could not open its connection
  sqlite3* db_ = nullptr;             // the thread's connection, while open
};

// WAL hook of a connection: after a commit that leaves `frames` frames in
// the WAL, asks its checkpointer for a checkpoint at every further 1000 of
// them (the size at which SQLite would checkpoint in the committing
// thread), and copies the few frames left after each such checkpoint
// itself, so that the WAL starts over at about that size.  Past 4000
// frames (a reader's snapshot kept the WAL from starting over) the
// checkpointer is asked at every commit, and the writer copies them itself
// only when no thread could start, so that the WAL stays bounded.
int wal_hook(void* checkpointer, sqlite3* db, const char*, int frames) {
  if (static_cast<Checkpointer*>(checkpointer)->committed(frames))
    sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  return SQLITE_OK;
}

class SqliteStatement final : public Statement {
 public:
  SqliteStatement(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  ~SqliteStatement() override { sqlite3_finalize(st_); }

  bool bind(int i, const Value& v, BackendError* err) override { return bind_as(i, v, SQLITE_TRANSIENT, err); }
  bool bind_ref(int i, const Value& v, BackendError* err) override { return bind_as(i, v, SQLITE_STATIC, err); }

  // Binds v to parameter i; `keep` says whether SQLite copies the bytes.
  bool bind_as(int i, const Value& v, sqlite3_destructor_type keep, BackendError* err) {
    int rc = SQLITE_OK;
    switch (v.kind) {
      case Value::kNull: rc = sqlite3_bind_null(st_, i); break;
      case Value::kInt: rc = sqlite3_bind_int64(st_, i, v.i); break;
      case Value::kReal: rc = sqlite3_bind_double(st_, i, v.d); break;
      case Value::kText: rc = sqlite3_bind_text64(st_, i, v.bytes().data(), v.bytes().size(), keep, SQLITE_UTF8); break;
      case Value::kBlob: rc = sqlite3_bind_blob64(st_, i, v.bytes().data(), v.bytes().size(), keep); break;
    }
    if (rc != SQLITE_OK) {
      if (err) *err = map_error(db_, rc);
      return false;
    }
    return true;
  }

  bool bind_int(int i, int64_t v, BackendError* err) override {
    const int rc = sqlite3_bind_int64(st_, i, v);
    if (rc == SQLITE_OK) return true;
    if (err) *err = map_error(db_, rc);
    return false;
  }

  Step step(BackendError* err) override {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return Step::kRow;
    if (rc == SQLITE_DONE) {
      changes_ = sqlite3_changes64(db_);
      return Step::kDone;
    }
    if (err) *err = map_error(db_, rc);
    sqlite3_reset(st_);
    return Step::kError;
  }

  void reset() override { sqlite3_reset(st_); }
  int64_t changes() const override { return changes_; }
  int column_count() const override { return sqlite3_column_count(st_); }

  std::string column_name(int i) const override {
    const char* n = sqlite3_column_name(st_, i);
    return n ? n : "";
  }

  bool describe_column(int i, int16_t* type, int32_t* size) const override {
    const char* t = sqlite3_column_decltype(st_, i);
    return t != nullptr && sqlite_describe_decl(t, type, size);
  }

  Value column(int i) const override {
    Value v;
    column_into(i, &v);
    return v;
  }

  void column_into(int i, Value* v) const override {
    v->i = 0;
    v->d = 0;
    v->ref = {};
    // The column's value is looked up once and read through the value
    // calls (each column call looks the column up again).
    sqlite3_value* col = sqlite3_column_value(st_, i);
    switch (sqlite3_value_type(col)) {
      case SQLITE_INTEGER:
        v->kind = Value::kInt;
        v->i = sqlite3_value_int64(col);
        v->s.clear();
        break;
      case SQLITE_FLOAT:
        v->kind = Value::kReal;
        v->d = sqlite3_value_double(col);
        v->s.clear();
        break;
      case SQLITE_TEXT: {
        v->kind = Value::kText;
        const unsigned char* p = sqlite3_value_text(col);
        v->s.assign(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(col)));
        break;
      }
      case SQLITE_BLOB: {
        v->kind = Value::kBlob;
        const void* p = sqlite3_value_blob(col);
        const auto n = static_cast<size_t>(sqlite3_value_bytes(col));
        if (p != nullptr)
          v->s.assign(static_cast<const char*>(p), n);
        else
          v->s.clear();
        break;
      }
      default:
        v->kind = Value::kNull;
        v->s.clear();
        break;
    }
  }

  bool column_ref(int i, ColumnRef* out) const override {
    sqlite3_value* col = sqlite3_column_value(st_, i);
    switch (sqlite3_value_type(col)) {
      case SQLITE_INTEGER:
        out->kind = Value::kInt;
        out->i = sqlite3_value_int64(col);
        return true;
      case SQLITE_TEXT: {
        // The pointer first, then the length (SQLite's order: the bytes
        // of the form the pointer was had in).
        const unsigned char* p = sqlite3_value_text(col);
        if (p == nullptr) return false;
        out->kind = Value::kText;
        out->bytes = std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(col)));
        return true;
      }
      case SQLITE_BLOB: {
        const void* p = sqlite3_value_blob(col);
        if (p == nullptr) return false;  // an empty blob: read as usual
        out->kind = Value::kBlob;
        out->bytes = std::string_view(static_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(col)));
        return true;
      }
      default: return false;
    }
  }

 private:
  sqlite3* db_;          // connection the statement belongs to
  sqlite3_stmt* st_;     // the prepared statement, finalized with this object
  int64_t changes_ = 0;  // rows changed by the last completed step
};

class SqliteConnection final : public Connection {
 public:
  explicit SqliteConnection(sqlite3* db)
      : db_(db), checkpointer_(std::make_unique<Checkpointer>(sqlite3_db_filename(db, "main"))) {
    sqlite3_wal_hook(db_, wal_hook, checkpointer_.get());
  }
  ~SqliteConnection() override {
    drop_kept();
    for (auto& [text, st] : control_) sqlite3_finalize(st);
    sqlite3_wal_hook(db_, nullptr, nullptr);
    checkpointer_.reset();  // its thread ends before the close's own checkpoint
    sqlite3_close_v2(db_);
  }

  const SqlDialect& dialect() const override { return sqlite_dialect(); }
  // The engine's connection, for the set-up of sqlite_open.
  sqlite3* handle() const { return db_; }

  std::unique_ptr<Statement> prepare(std::string_view sql, BackendError* err) override {
    sqlite3_stmt* st = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, &tail);
    if (rc != SQLITE_OK) {
      if (err) *err = map_error(db_, rc);
      return nullptr;
    }
    if (st == nullptr) {  // only white space or comments
      if (err) *err = BackendError{900, "empty statement"};
      return nullptr;
    }
    return std::make_unique<SqliteStatement>(db_, st);
  }

  bool exec(std::string_view sql, BackendError* err) override {
    std::string text(sql);
    int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      if (err) *err = map_error(db_, rc);
      return false;
    }
    return true;
  }

  bool begin(BackendError* err) override { return control("BEGIN IMMEDIATE", err); }
  bool commit(BackendError* err) override { return control("COMMIT", err); }
  bool begin_read(BackendError* err) override { return control("BEGIN DEFERRED", err); }
  bool set_durable(bool durable, BackendError* err) override {
    // NORMAL, not OFF: a commit does not wait for the disk, but a
    // checkpoint this connection runs still syncs the log before it
    // copies and the file after, so a crash of the machine loses the last
    // commits at most and never leaves the file torn.
    return exec(durable ? synchronous_pragma() : "PRAGMA synchronous=NORMAL", err);
  }
  bool rollback(BackendError* err) override { return in_transaction() ? control("ROLLBACK", err) : true; }
  bool savepoint(const std::string& name, BackendError* err) override {
    return control("SAVEPOINT \"" + name + "\"", err);
  }
  bool rollback_to(const std::string& name, BackendError* err) override {
    return control("ROLLBACK TO \"" + name + "\"", err);
  }
  bool release(const std::string& name, BackendError* err) override { return control("RELEASE \"" + name + "\"", err); }
  bool in_transaction() const override { return sqlite3_get_autocommit(db_) == 0; }
  bool read_only() const override { return sqlite3_db_readonly(db_, "main") == 1; }
  std::size_t max_parameters() const override {
    return static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  }
  std::size_t max_statement_bytes() const override {
    return static_cast<std::size_t>(sqlite3_limit(db_, SQLITE_LIMIT_SQL_LENGTH, -1));
  }
  // Read off the statement's program: an index entry written (IdxInsert),
  // a trigger run (Program) or a foreign key checked (FkCheck, FkCounter)
  // is more than the table's rows.
  bool writes_rows_only(std::string_view sql) override {
    const std::string text = "EXPLAIN " + std::string(sql);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, text.c_str(), static_cast<int>(text.size()), &st, nullptr) != SQLITE_OK ||
        st == nullptr) {
      sqlite3_finalize(st);
      return false;
    }
    int rc = SQLITE_OK;
    bool only = true;
    while (only && (rc = sqlite3_step(st)) == SQLITE_ROW) {
      const auto* op = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      const std::string_view code = op != nullptr ? op : "";
      only = code != "IdxInsert" && code != "Program" && code != "FkCheck" && code != "FkCounter";
    }
    sqlite3_finalize(st);
    return only && rc == SQLITE_DONE;
  }
  void set_session(const std::string& user, int64_t audsid, const std::string& nls_lang) override {
    SqlFunctionContext ctx;
    ctx.user = user;
    ctx.audit_session_id = audsid;
    charset_context(nls_lang, &ctx);
    register_sql_functions(db_, ctx);
  }
  void set_busy_timeout(int milliseconds) override { sqlite3_busy_timeout(db_, milliseconds); }
  bool set_cache_size(int32_t kib, BackendError* err) override {
    // A negative size counts KiB rather than pages.
    return exec("PRAGMA cache_size=-" + std::to_string(kib), err);
  }
  bool number_seek(const std::string& table, const std::string& column) override {
    // The column as the dialect declares NUMBER (column_type), and an
    // index, not partial, whose first column it is.
    static constexpr std::string_view kSql =
        "SELECT 1 FROM pragma_table_info(?1) AS c WHERE c.name = ?2 COLLATE NOCASE AND c.type = 'NUMBER' AND "
        "EXISTS (SELECT 1 FROM pragma_index_list(?1) AS l, pragma_index_info(l.name) AS i WHERE l.partial = 0 "
        "AND i.seqno = 0 AND i.name = c.name)";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, kSql.data(), static_cast<int>(kSql.size()), &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return false;
    }
    sqlite3_bind_text(st, 1, table.data(), static_cast<int>(table.size()), SQLITE_STATIC);
    sqlite3_bind_text(st, 2, column.data(), static_cast<int>(column.size()), SQLITE_STATIC);
    const bool found = sqlite3_step(st) == SQLITE_ROW;
    sqlite3_finalize(st);
    return found;
  }

 private:
  // Runs one transaction-control statement, prepared once per connection
  // and kept: a load takes a savepoint for every batch and commits often,
  // and would otherwise compile the same text each time.
  bool control(const std::string& sql, BackendError* err) {
    auto it = control_.find(sql);
    if (it == control_.end()) {
      if (control_.size() >= kMaxControl) return exec(sql, err);
      sqlite3_stmt* st = nullptr;
      int rc =
          sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr);
      if (rc != SQLITE_OK || st == nullptr) {
        sqlite3_finalize(st);
        return exec(sql, err);  // reports the failure as before
      }
      it = control_.emplace(sql, st).first;
    }
    int rc = sqlite3_step(it->second);
    if (rc != SQLITE_DONE && err) *err = map_error(db_, rc);
    sqlite3_reset(it->second);
    return rc == SQLITE_DONE;
  }

  static constexpr size_t kMaxControl = 16;                 // kept statements at most
  sqlite3* db_;                                             // the open database connection
  std::unordered_map<std::string, sqlite3_stmt*> control_;  // transaction control, by text
  std::unique_ptr<Checkpointer> checkpointer_;              // copies the WAL into the database
};

// The URI that opens file `path` read-only as a database nothing changes
// (SQLite's immutable: no locks, no -wal or -shm file), its '%', '?' and
// '#' escaped.
std::string unchanging_uri(const std::string& path) {
  std::string uri = path.empty() || path[0] != '/' ? "file:" : "file://";
  for (const char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      uri += hex;
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// True when this process can write neither database file `path` nor the
// folder it lies in (a read-only mount, or rights that allow reading only),
// and no -wal file beside it holds commits: then no writer can open it
// either (each needs its -wal file), and what the file holds is all the
// database is, to be read as it stands.
bool read_as_it_stands(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct stat wal;
  const bool no_wal = ::stat((path + "-wal").c_str(), &wal) != 0 ? errno == ENOENT : wal.st_size == 0;
  return ::access(path.c_str(), W_OK) != 0 && ::access(dir.c_str(), W_OK) != 0 && no_wal;
}

// What a file opened on `db` holds: nothing yet (no page), a database of
// this system (its catalogue's table is there), or something else.
enum class FileHolds { kNothing, kOurs, kOther };

// Reads what the file of `db` holds into *holds: true, or false with *err
// set (a file that is no SQLite database, or a damaged one).
bool file_holds(sqlite3* db, FileHolds* holds, BackendError* err) {
  int pages = -1;
  bool ours = false;
  for (const char* sql :
       {"PRAGMA page_count", "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vlm_meta'"}) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && pages < 0)
      pages = sqlite3_column_int(st, 0);
    else if (rc == SQLITE_ROW)
      ours = true;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
      if (err) *err = map_error(db, rc);
      return false;
    }
    if (pages == 0) break;
  }
  *holds = pages == 0 ? FileHolds::kNothing : ours ? FileHolds::kOurs : FileHolds::kOther;
  return true;
}

// Opens the database of `path` (`unchanging`: read-only, as it stands, see
// unchanging_uri) as a connection set up as every connection is: answers
// it, or null with *err set.  An empty file becomes a new database only
// when `fresh` (vlm create); another program's database is left as it is,
// its journal unchanged, for the catalogue check to refuse.
std::unique_ptr<SqliteConnection> sqlite_connect(const std::string& path, bool unchanging, bool fresh,
                                                 BackendError* err) {
  sqlite3* db = nullptr;
  const int rc = unchanging ? sqlite3_open_v2(unchanging_uri(path).c_str(), &db,
                                              SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr)
                            : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A name mistyped is the common case: say so, naming it.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
      if (err) *err = BackendError{kNoDatabase, path};
    } else if (err) {
      *err = BackendError{600, "cannot open database file " + path};
    }
    sqlite3_close_v2(db);
    return nullptr;
  }
  sqlite3_extended_result_codes(db, 1);
  // A double-quoted name is always a name: without this, SQLite reads a
  // quoted name that matches no column as a string literal, and a misspelt
  // column would compare with its own name instead of failing with 904.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  // Closed to what the dialect does not need (see the file comment).
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, kMaxSqlBytes);
  sqlite3_set_authorizer(db, authorize, nullptr);
  const char* timeout = std::getenv("VLM_BUSY_TIMEOUT");
  sqlite3_busy_timeout(db, timeout && *timeout ? std::atoi(timeout) : 60000);
  auto conn = std::make_unique<SqliteConnection>(db);
  // Nothing is written into a file before it is known to be a database of
  // this system, or a new one: the journal mode below is kept in the file,
  // and an empty file would become a database.
  // A file that can only be read is read in WAL mode through its -wal and
  // -shm files; where its directory lets nobody make them and its -wal
  // file holds commits, it cannot be read at all.  Say that it is
  // read-only, not that something broke.
  const auto refused = [&]() {
    if (err && sqlite3_db_readonly(db, "main") == 1)
      *err = BackendError{16000, "a reader of " + path +
                                     " needs its -wal and -shm files beside it, and its "
                                     "directory lets nobody make them"};
    return nullptr;
  };
  FileHolds holds = FileHolds::kOurs;
  if (!unchanging && !file_holds(db, &holds, err)) return refused();
  if (holds == FileHolds::kNothing && !fresh) {
    if (err) *err = BackendError{600, "not a database of this system: " + path};
    return nullptr;
  }
  // A new, still empty database takes 8 KiB pages (an existing one keeps
  // its own): a bulk load of text writes about a tenth less CPU time's
  // worth of WAL frames and checkpoint copies than with 4 KiB.  A database
  // read as it stands keeps the journal its file names, and so does a
  // file that is no database of this system.
  std::string setup = unchanging || holds == FileHolds::kOther ? ""
                      : holds == FileHolds::kNothing           ? "PRAGMA page_size=8192; PRAGMA journal_mode=WAL; "
                                                               : "PRAGMA journal_mode=WAL; ";
  setup += "PRAGMA foreign_keys=OFF; PRAGMA case_sensitive_like=ON;";
  setup += synchronous_pragma();
  if (!conn->exec(setup, err)) return refused();
  return conn;
}

// The three calls of the embedded engine (backend.h).

// Opens the database of `path` (see sqlite_connect for `fresh`).
std::unique_ptr<Connection> open_database(const std::string& path, bool fresh, BackendError* err) {
  // No memory statistics: with them every allocation of the engine takes
  // one process-wide lock, which the threads of a session (an index run's
  // write-out beside its lexing, the checkpointer) then wait on; nothing
  // here reads them.  Set once, before the engine's first open initializes
  // it (later the call is refused and changes nothing).
  static const int no_memstatus = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_memstatus;
  BackendError failed;
  std::unique_ptr<SqliteConnection> conn = sqlite_connect(path, false, fresh, &failed);
  // A database that nobody can write (a read-only mount) is read as it
  // stands: a reader in WAL mode would need -wal and -shm files that its
  // folder lets nobody make.
  if (!conn && failed.code == 16000 && read_as_it_stands(path)) conn = sqlite_connect(path, true, false, &failed);
  if (!conn) {
    if (err) *err = failed;
    return nullptr;
  }
  sqlite3* db = conn->handle();
  sqlite3_create_function_v2(db, "vlm_session_live", 1, SQLITE_UTF8, new std::string(path), fn_session_live, nullptr,
                             nullptr, free_path);
  if (!register_number_list(db)) {
    if (err) *err = BackendError{600, "cannot register the number list on " + path};
    return nullptr;
  }
  conn->set_session("SYS", 0, "");
  return conn;
}

std::unique_ptr<Connection> sqlite_create(const std::string& path, BackendError* err) {
  // The file must not exist: O_EXCL makes the check and the creation one
  // step.  SQLite takes an empty file for a new database.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (fd < 0) {
    if (err) *err = {kNameUsed, "cannot create " + path + " (it exists or the directory is not writable)"};
    return nullptr;
  }
  ::close(fd);
  auto conn = open_database(path, true, err);
  if (!conn) ::unlink(path.c_str());
  return conn;
}

std::unique_ptr<Connection> sqlite_open(const std::string& path, BackendError* err) {
  return open_database(path, false, err);
}

void sqlite_remove(const std::string& path) {
  ::unlink(path.c_str());
  ::unlink((path + "-wal").c_str());
  ::unlink((path + "-shm").c_str());
}

// The embedded engine serves every database text that another kind does
// not claim: the text is the database file's name.
bool sqlite_claims(const std::string&) { return true; }

}  // namespace

extern const BackendKind kSqliteBackend;
const BackendKind kSqliteBackend{"sqlite", sqlite_claims, sqlite_create, sqlite_open, sqlite_remove};

}  // namespace vdb
