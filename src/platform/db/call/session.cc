// Sessions: logon, log-off and transaction control (see session.h).
//
// The password of a connect text is copied once, into memory that libsodium
// locks against swapping, checked against the stored Argon2id hash and
// wiped; it is never put into a string, a log, a trace, an error text or
// the session registry.
#include "platform/db/call/session.h"

#include <sodium.h>

#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/db/call/ascii.h"
#include "platform/db/call/cursor.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session_lock.h"
#include "platform/db/call/trace.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/catalogue/password.h"

namespace vdb {
namespace {

// Every open session of the process, owned here, so that a stale logon
// area is recognised (1012) instead of being followed.  Never destroyed: a
// session still open when the process exits is left as a crash would
// leave it (its uncommitted work rolls back when the database is next
// opened), not torn down while other static objects may be gone already.
LiveSet<vci::Session>& live_sessions() {
  static auto* const sessions = new LiveSet<vci::Session>;
  return *sessions;
}

// Cursors that left their session's set, counted (a session's end counts
// too): every call on a cursor asks whether it is live, and a thread that
// found a cursor live while the count stood where it stands now knows it
// still is, without the locks and lookups of the sets (a key lookup's 40
// binds asked 40 times).  A query takes turns on a few cursors (the word
// list's, the index readers', the key lookup), so the thread remembers the
// last few it found; and the session it found live last, alike.
std::atomic<uint64_t> cursors_ended{0};
constexpr int kLiveCursors = 4;
thread_local const vci::Cursor* live_cursors[kLiveCursors] = {};  // cursors this thread found live lately
thread_local uint64_t live_cursors_ended = 0;                     // cursors_ended when it did
thread_local unsigned live_cursor_next = 0;                       // the entry the next one replaces
thread_local const vci::Session* live_session = nullptr;          // the session this thread found live last
thread_local uint64_t live_session_ended = 0;                     // cursors_ended when it did

// A user name as the dialect reads it: trimmed, upper-cased unless quoted.
std::string user_name(const char* p, size_t n) {
  while (n > 0 && std::isspace(static_cast<unsigned char>(*p))) ++p, --n;
  while (n > 0 && std::isspace(static_cast<unsigned char>(p[n - 1]))) --n;
  if (n >= 2 && p[0] == '"' && p[n - 1] == '"') return std::string(p + 1, n - 2);
  return ascii_upper(std::string_view(p, n));
}

// Checks that a savepoint name is a plain identifier.
bool plain_name(const char* name) {
  if (name == nullptr || *name == '\0' || std::strlen(name) > 30) return false;
  for (const char* p = name; *p; ++p)
    if (!(std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$' || *p == '#')) return false;
  return true;
}

int open_session(const std::string& path, vci::Session** out, std::string* detail, std::unique_ptr<Connection>* conn) {
  BackendError err;
  *conn = backend_open(path, &err);
  if (!*conn) {
    *detail = err.detail;
    return err.code == kReadOnly || err.code == kNoDatabase ? err.code : kInternal;
  }
  if (!catalogue_present(**conn)) {
    *detail = "not a database of this system: " + path;
    conn->reset();
    return kInternal;
  }
  (void)out;
  return 0;
}

// A session with its connection, user and audit session id.
vci::Session* adopt_session(std::unique_ptr<Connection> conn, const std::string& path, const std::string& user,
                            bool admin, uint32_t audsid, int lock_fd) {
  // The session's character set is the one of NLS_LANG at logon, for its
  // read connections as well (opened later).
  const char* nls = std::getenv("NLS_LANG");
  std::string nls_lang = nls ? nls : "";
  conn->set_session(user, audsid, nls_lang);
  auto s = std::make_unique<vci::Session>();
  s->read_only = conn->read_only();
  s->conn = std::move(conn);
  s->db_path = path;
  s->user = user;
  s->admin = admin;
  s->rights_user = user;
  s->rights_admin = admin;
  s->nls_lang = nls_lang;
  s->audsid = audsid;
  s->lock_fd = lock_fd;
  s->cache_limit = statement_cache_limit();
  s->translations.set_limit(s->cache_limit);
  s->statements.set_limit(s->cache_limit);
  vci::Session* out = live_sessions().adopt(std::move(s));
  // The version the session's cached translations are made under from now
  // on; a session that cannot read it finds out at its first execute.
  uint64_t version = 0;
  session_catalogue_version(out, &version);
  return out;
}

int start_session(std::unique_ptr<Connection> conn, const std::string& path, const std::string& user, bool admin,
                  vci::Session** out, std::string* detail) {
  // A database that cannot be written registers no session: the session
  // only reads, and the registry (V$SESSION, the audit session ids) is
  // for sessions that may leave something behind.
  if (conn->read_only()) {
    *out = adopt_session(std::move(conn), path, user, admin, 0, -1);
    return 0;
  }
  BackendError err;
  uint32_t audsid = 0;
  // The registry row does not wait for the disk: a row lost to a crash of
  // the machine belongs to a session that ended with it, and the session's
  // first durable commit syncs the row with its own work.
  if (!conn->set_durable(false, &err)) {
    *detail = err.detail;
    return err.code ? err.code : kInternal;
  }
  if (conn->begin(&err)) {
    // Under the write lock: the rows and lock files of sessions whose
    // process died go, then this session's row and lock come together.
    catalogue_purge_sessions(*conn, [&](uint32_t id) { return session_lock_held(path, id); });
    session_lock_sweep(path);
    audsid = catalogue_register_session(*conn, user, &err);
    const int lock_fd = audsid != 0 ? session_lock_take(path, audsid) : -1;
    if (audsid != 0 && conn->commit(&err) && conn->set_durable(true, &err)) {
      *out = adopt_session(std::move(conn), path, user, admin, audsid, lock_fd);
      return 0;
    }
    session_lock_release(path, audsid, lock_fd);
    conn->rollback(nullptr);
  }
  *detail = err.detail;
  return err.code ? err.code : kInternal;
}

// Where the parts of the connect text "user/password[@database]" of n bytes
// begin: its first '/' and the last '@' after it (null when there is none).
// False when it has no '/' or an '@' stands before it: no logon takes it.
bool connect_parts(const char* connect, size_t n, const char** slash, const char** at) {
  *slash = nullptr;
  *at = nullptr;
  for (size_t i = 0; i < n && *slash == nullptr; ++i) {
    if (connect[i] == '@') return false;
    if (connect[i] == '/') *slash = connect + i;
  }
  if (*slash == nullptr) return false;
  for (const char* p = connect + n; p > *slash + 1; --p)
    if (p[-1] == '@') {
      *at = p - 1;
      break;
    }
  return true;
}

// The database file of a connect text that ends at `end`, whose '@' is `at`
// (null when none): the text after it, else VLM_DATABASE, else velmor.db.
std::string connect_path(const char* at, const char* end) {
  if (at != nullptr && at + 1 < end) return std::string(at + 1, static_cast<size_t>(end - at - 1));
  if (const char* env = std::getenv("VLM_DATABASE"); env && *env) return env;
  return "velmor.db";
}

}  // namespace

bool session_database_path(const char* connect, int len, std::string* path) {
  if (connect == nullptr) return false;
  const size_t n = len < 0 ? std::strlen(connect) : static_cast<size_t>(len);
  const char* slash = nullptr;
  const char* at = nullptr;
  if (!connect_parts(connect, n, &slash, &at)) return false;
  *path = connect_path(at, connect + n);
  return true;
}

int session_logon(const char* connect, int len, vci::Session** out, std::string* detail) {
  *out = nullptr;
  if (connect == nullptr) return kLogonDenied;
  size_t n = len < 0 ? std::strlen(connect) : static_cast<size_t>(len);
  // user ends at the first '/'; a connect text with no password ("user" or
  // "user@database") is refused like a wrong password.
  const char* slash = nullptr;
  const char* at = nullptr;
  if (!connect_parts(connect, n, &slash, &at)) return kLogonDenied;
  const char* rest = slash + 1;
  size_t rest_n = n - static_cast<size_t>(rest - connect);
  size_t pw_n = at ? static_cast<size_t>(at - rest) : rest_n;
  std::string user = user_name(connect, static_cast<size_t>(slash - connect));
  const std::string path = connect_path(at, rest + rest_n);

  std::unique_ptr<Connection> conn;
  int rc = open_session(path, out, detail, &conn);
  if (rc != 0) return rc;

  // The password goes into locked memory only, and is wiped after the check.
  if (sodium_init() < 0) return kInternal;
  char* pw = static_cast<char*>(sodium_malloc(pw_n + 1));
  if (pw == nullptr) return kInternal;
  std::memcpy(pw, rest, pw_n);
  pw[pw_n] = '\0';
  std::string hash;
  bool admin = false;
  bool known = catalogue_user(*conn, user, &hash, &admin) == 0;
  bool ok = password_verify(known ? hash : std::string(), pw, pw_n) && known && pw_n > 0;
  sodium_memzero(pw, pw_n + 1);
  sodium_free(pw);
  if (!ok) return kLogonDenied;
  return start_session(std::move(conn), path, user, admin, out, detail);
}

int session_open_internal(const std::string& path, const std::string& user, vci::Session** out, std::string* detail) {
  *out = nullptr;
  std::unique_ptr<Connection> conn;
  int rc = open_session(path, out, detail, &conn);
  if (rc != 0) return rc;
  std::string hash;
  bool admin = false;
  if (catalogue_user(*conn, user, &hash, &admin) != 0) return kLogonDenied;
  return start_session(std::move(conn), path, user, admin, out, detail);
}

int session_logon_as(vci::Session* s, const std::string& user, vci::Session** out, std::string* detail) {
  *out = nullptr;
  if (!s->admin || s->companion) {
    *detail = "only an administrator's session may open a session for another user";
    return kNoPrivilege;
  }
  const int rc = session_open_internal(s->db_path, user_name(user.data(), user.size()), out, detail);
  if (rc != 0) return rc;
  BackendError err;
  if (s->cache_kib > 0 && (*out)->conn->set_cache_size(s->cache_kib, &err)) (*out)->cache_kib = s->cache_kib;
  return 0;
}

int session_companion(vci::Session* s, vci::Session** out, std::string* detail) {
  *out = nullptr;
  if (s->read_only || s->trace || s->companion) {
    *detail = "no second connection for a read-only, traced or second session";
    return kInternal;
  }
  std::unique_ptr<Connection> conn;
  int rc = open_session(s->db_path, out, detail, &conn);
  if (rc != 0) return rc;
  vci::Session* c = adopt_session(std::move(conn), s->db_path, s->user, s->admin, s->audsid, -1);
  c->companion = true;
  c->durable = s->durable;
  BackendError err;
  if (s->cache_kib > 0 && c->conn->set_cache_size(s->cache_kib, &err)) c->cache_kib = s->cache_kib;
  if ((rc = session_apply_durable(c)) != 0) {
    session_logoff(c);
    *detail = "durability of a second connection";
    return rc;
  }
  *out = c;
  return 0;
}

int session_logoff(vci::Session* s, std::string* detail) {
  int rc = 0;
  while (vci::Cursor* c = s->cursors.any()) cursor_close(c);
  s->snapshot_depth = 0;
  session_snapshot_release(s);
  // The registry row goes with the pending work when there is some (the
  // lock is held already); otherwise it is removed only if the database is
  // free at once: log-off never waits on another session's transaction.
  BackendError err;
  if (s->read_only) {
    // Never registered, nothing to commit.
  } else if (s->companion) {
    // The registry row is the other session's: only the pending work.
    if (s->conn->in_transaction()) rc = session_commit(s);
  } else if (s->conn->in_transaction()) {
    catalogue_unregister_session(*s->conn, s->audsid);
    rc = session_commit(s);
  } else {
    // The row alone: one lost to a crash is removed at the next logon, so
    // its commit does not pay a sync of its own.  Durable again before the
    // close, whose checkpoint must sync what it copies.
    s->conn->set_busy_timeout(0);
    if (s->conn->set_durable(false, &err)) {
      if (s->conn->begin(&err)) {
        catalogue_unregister_session(*s->conn, s->audsid);
        if (!s->conn->commit(&err)) s->conn->rollback(nullptr);
      }
      if (!s->conn->set_durable(true, &err)) rc = session_fail(s, err.code, err.detail);
    }
  }
  if (rc != 0 && detail != nullptr && s->last_code == rc) *detail = s->last_detail;
  trace_close(s);
  if (!s->companion) session_lock_release(s->db_path, s->audsid, s->lock_fd);
  live_sessions().release(s);  // ends the session, its package states with it
  session_cursor_ended();      // and any cursor it still held
  return rc;
}

bool session_live(const vci::Session* s) {
  // Read before the set is asked, as for a cursor (below).
  const uint64_t ended = cursors_ended.load(std::memory_order_acquire);
  if (s != nullptr && s == live_session && ended == live_session_ended) return true;
  if (!live_sessions().contains(s)) return false;
  live_session = s;
  live_session_ended = ended;
  return true;
}

bool session_cursor_live(const vci::Cursor* c) {
  // Read before the sets are asked: a cursor that ends after this read
  // moves the count on, and the next call asks the sets again.
  const uint64_t ended = cursors_ended.load(std::memory_order_acquire);
  if (ended != live_cursors_ended) {
    for (const vci::Cursor*& k : live_cursors) k = nullptr;
    live_cursors_ended = ended;
  }
  if (c != nullptr)
    for (const vci::Cursor* k : live_cursors)
      if (k == c) return true;
  if (!live_sessions().any_of([c](const vci::Session& s) { return s.cursors.contains(c); })) return false;
  if (c != nullptr) live_cursors[live_cursor_next++ % kLiveCursors] = c;
  return true;
}

void session_cursor_ended() { cursors_ended.fetch_add(1, std::memory_order_acq_rel); }

int session_fail(vci::Session* s, int code, std::string detail) {
  if (s != nullptr) {
    s->last_code = code;
    s->last_detail = std::move(detail);
  }
  return code;
}

// Refuses a change in a session that can only read.
static int refuse_read_only(vci::Session* s) { return session_fail(s, kReadOnly, "database " + s->db_path); }

int session_begin(vci::Session* s) {
  if (s->conn->in_transaction()) return 0;
  if (s->read_only) return refuse_read_only(s);
  // A setting asked for in a transaction that the backend ended on its own
  // (a failure) takes effect before the next one begins.
  if (session_apply_durable(s) != 0) return s->last_code;
  BackendError err;
  if (!s->conn->begin(&err)) return session_fail(s, err.code, err.detail);
  return 0;
}

void session_after_error(vci::Session*) {
  // The backend aborts only the failing statement; a failure that ended the
  // whole transaction (disk full, I/O error) shows as no open transaction,
  // which the next change notices through session_begin.
}

namespace {

// A read connection keeps the page cache the session asked for its read
// connections (vcireadcachesize), else the one it asked for itself
// (vcicachesize): its queries then read the same pages the session's own
// connection would.  A failure leaves it the cache it has.
void reader_cache(vci::Session* s, ReadConnection* r) {
  const int32_t kib = s->read_cache_kib > 0 ? s->read_cache_kib : s->cache_kib;
  if (r->cache_kib == kib) return;
  BackendError err;
  if (kib > 0 && r->conn->set_cache_size(kib, &err)) r->cache_kib = kib;
}

}  // namespace

namespace {

// The last number given to a read connection (ReadConnection::serial).
std::atomic<uint64_t> next_reader_serial{0};

}  // namespace

std::unique_ptr<ReadConnection> session_take_reader(vci::Session* s) {
  if (!s->readers.empty()) {
    auto r = std::move(s->readers.back());
    s->readers.pop_back();
    reader_cache(s, r.get());
    return r;
  }
  if (s->readers_open >= kMaxReaders) return nullptr;
  BackendError err;
  auto conn = backend_open(s->db_path, &err);
  if (!conn) return nullptr;
  conn->set_session(s->user, s->audsid, s->nls_lang);
  ++s->readers_open;
  auto r = std::make_unique<ReadConnection>();
  r->conn = std::move(conn);
  r->serial = next_reader_serial.fetch_add(1, std::memory_order_relaxed) + 1;
  r->statements.set_limit(s->cache_limit);
  r->generation = s->generation;
  reader_cache(s, r.get());
  return r;
}

void session_return_reader(vci::Session* s, std::unique_ptr<ReadConnection> reader) {
  if (reader) s->readers.push_back(std::move(reader));
}

namespace {

// Ends the read transaction of the snapshot's connection.  A connection
// still used by a cursor (whose statement holds the old state until it is
// reset) cannot serve a new read transaction: it waits among the
// lingering ones until its last cursor leaves it, and the next read of the
// snapshot takes another.  With `keep`, an unused connection stays the
// snapshot's; otherwise it goes back to the pool.
void finish_snapshot(vci::Session* s, bool keep) {
  if (!s->snapshot) return;
  BackendError err;
  if (s->snapshot->conn->in_transaction() && !s->snapshot->conn->commit(&err)) s->snapshot->conn->rollback(nullptr);
  if (s->snapshot->users > 0)
    s->snapshot_lingering.push_back(std::move(s->snapshot));
  else if (!keep)
    session_return_reader(s, std::move(s->snapshot));
}

}  // namespace

void session_snapshot_begin(vci::Session* s) { ++s->snapshot_depth; }

void session_snapshot_end(vci::Session* s) {
  if (s->snapshot_depth == 0) return;
  if (--s->snapshot_depth == 0) finish_snapshot(s, false);
}

void session_snapshot_release(vci::Session* s) {
  if (s->snapshot && (s->snapshot->conn->in_transaction() || s->snapshot->users > 0)) finish_snapshot(s, true);
}

ReadConnection* session_snapshot_reader(vci::Session* s) {
  if (s->snapshot_depth == 0) return nullptr;
  // A read transaction the backend ended on its own (a failure) while a
  // cursor still reads: that connection cannot begin the next one.
  if (s->snapshot && s->snapshot->users > 0 && !s->snapshot->conn->in_transaction()) finish_snapshot(s, true);
  if (!s->snapshot) s->snapshot = session_take_reader(s);
  if (!s->snapshot) return nullptr;
  if (!s->snapshot->conn->in_transaction()) {
    BackendError err;
    if (!s->snapshot->conn->begin_read(&err)) {
      session_return_reader(s, std::move(s->snapshot));
      return nullptr;
    }
    ++s->snapshot_reads;
  }
  return s->snapshot.get();
}

void session_snapshot_leave(vci::Session* s, ReadConnection* r) {
  if (r->users > 0) --r->users;
  if (r->users > 0 || r == s->snapshot.get()) return;
  for (auto it = s->snapshot_lingering.begin(); it != s->snapshot_lingering.end(); ++it)
    if (it->get() == r) {
      auto done = std::move(*it);
      s->snapshot_lingering.erase(it);
      session_return_reader(s, std::move(done));
      return;
    }
}

void session_forget_statements(vci::Session* s) {
  s->translations.clear();
  ++s->generation;
  s->statements.clear();
  s->statements_generation = s->generation;
  for (auto& r : s->readers) {
    r->statements.clear();
    r->generation = s->generation;
  }
}

namespace {

// A version as vlm_meta holds it: an integer, or its decimal digits.
uint64_t version_value(const Value& v) {
  uint64_t version = 0;
  if (v.kind == Value::kInt) {
    version = static_cast<uint64_t>(v.i);
  } else if (v.kind == Value::kText) {
    for (char ch : v.bytes())
      if (ch >= '0' && ch <= '9') version = version * 10 + static_cast<uint64_t>(ch - '0');
  }
  return version;
}

}  // namespace

// The two statements a connection reads the version with are the layer's
// own, made once per connection: they are not among the statements
// prepared for the session's cursors (vciprepares), so that a text run
// again prepares nothing even when its execute is the first to check the
// version on a read connection.
int session_version_in_snapshot(vci::Session*, Connection& conn, VersionReader* vr, uint64_t* out, Statement** held) {
  *held = nullptr;
  BackendError err;
  // The file's change count (SQLite's data_version: it moves on whenever
  // another connection commits), read first: when it has not moved since
  // the version was read on this connection, neither has the version.
  if (!vr->changes && !vr->changes_missing) {
    vr->changes = conn.prepare("PRAGMA data_version", &err);
    if (!vr->changes) vr->changes_missing = true;
  }
  bool counted = false;
  int64_t count = 0;
  if (vr->changes) {
    Statement& st = *vr->changes;
    st.reset();
    if (st.step(&err) == Step::kRow) {
      const Value v = st.column(0);
      counted = v.kind == Value::kInt;
      count = v.i;
      *held = &st;  // on its row: the read transaction stays open
    } else {
      st.reset();
    }
  }
  if (counted && vr->known && count == vr->count) {
    *out = vr->value;
    return 0;
  }
  vr->known = false;
  if (!vr->version) {
    // One row whether or not a DDL has recorded a version yet, so that the
    // statement can hold the snapshot when the change count cannot.
    vr->version = conn.prepare("SELECT max(value) FROM vlm_meta WHERE key='catalogue'", &err);
    if (!vr->version) {
      if (*held != nullptr) (*held)->reset();
      *held = nullptr;
      return err.code != 0 ? err.code : kInternal;
    }
  }
  Statement& st = *vr->version;
  st.reset();
  if (st.step(&err) != Step::kRow) {
    st.reset();
    if (*held != nullptr) (*held)->reset();
    *held = nullptr;
    return err.code != 0 ? err.code : kInternal;
  }
  const uint64_t version = version_value(st.column(0));
  if (*held == nullptr)
    *held = &st;
  else
    st.reset();
  vr->known = counted;
  vr->count = count;
  vr->value = version;
  *out = version;
  return 0;
}

void session_version_seen(vci::Session* s, uint64_t version) {
  if (version == s->catalogue_version) return;
  session_forget_statements(s);
  s->catalogue_version = version;
}

int session_catalogue_version(vci::Session* s, uint64_t* out) {
  if (s->catalogue_conn != nullptr) {
    *out = s->catalogue_conn_version;
    return 0;
  }
  Statement* held = nullptr;
  const int rc = session_version_in_snapshot(s, *s->conn, &s->version, out, &held);
  if (held != nullptr) held->reset();  // no snapshot is held between calls
  if (rc != 0) return rc;              // the caller goes without the cache: no failure is recorded
  session_version_seen(s, *out);
  return 0;
}

int session_snapshot_version(vci::Session* s, ReadConnection* r, uint64_t* out) {
  if (r->checked_read == s->snapshot_reads) {
    *out = r->checked_version;
    return 0;
  }
  Statement* held = nullptr;
  const int rc = session_version_in_snapshot(s, *r->conn, &r->version, out, &held);
  if (held != nullptr) held->reset();  // the read transaction holds the snapshot
  if (rc != 0) return rc;
  r->checked_read = s->snapshot_reads;
  r->checked_version = *out;
  return 0;
}

int session_snapshot_changes(vci::Session* s, ReadConnection* r, int64_t* out) {
  if (r->changes_read != 0 && r->changes_read == s->snapshot_reads) {
    *out = r->changes;
    return 0;
  }
  VersionReader& vr = r->version;
  BackendError err;
  if (!vr.changes && !vr.changes_missing) {
    vr.changes = r->conn->prepare("PRAGMA data_version", &err);
    if (!vr.changes) vr.changes_missing = true;
  }
  if (!vr.changes) return kInternal;
  Statement& st = *vr.changes;
  st.reset();
  const bool row = st.step(&err) == Step::kRow;
  const Value v = row ? st.column(0) : Value{};
  st.reset();  // the snapshot's read transaction stays open
  if (!row || v.kind != Value::kInt) return err.code != 0 ? err.code : kInternal;
  r->changes_read = s->snapshot_reads;
  r->changes = v.i;
  *out = v.i;
  return 0;
}

CachedLookup session_cache_find(vci::Session* s, std::string_view text) {
  CachedLookup at;
  at.usable = s->cache_limit > 0 && session_catalogue_version(s, &at.version) == 0;
  if (!at.usable) return at;
  at.key = TranslationCache::key(text, s->rights_user, s->rights_admin);
  at.hit = s->translations.find(at.key, at.version);
  return at;
}

CachedLookup session_cache_find_unchecked(vci::Session* s, std::string_view text) {
  CachedLookup at;
  at.usable = s->cache_limit > 0;
  if (!at.usable) return at;
  at.version = s->catalogue_version;
  // The key is built in the session's buffer; a miss, whose translation
  // is put under it later, takes a copy.
  TranslationCache::key_into(&s->cache_key, text, s->rights_user, s->rights_admin);
  at.hit = s->translations.find(s->cache_key, at.version);
  if (at.hit == nullptr) at.key = s->cache_key;
  return at;
}

void session_cache_put(vci::Session* s, const CachedLookup& at, StatementKind kind, const Translation& tr) {
  if (at.usable) s->translations.put(at.key, kind, tr, at.version);
}

std::unique_ptr<Statement> session_statement(vci::Session* s, Connection& conn, StatementPool& pool,
                                             uint64_t* generation, const std::string& sql, BackendError* err) {
  if (*generation != s->generation) {
    pool.clear();
    *generation = s->generation;
  }
  if (auto st = pool.take(sql)) return st;
  auto st = conn.prepare(sql, err);
  if (st) ++s->prepares;
  return st;
}

int session_apply_durable(vci::Session* s) {
  if (s->durable == s->durable_set || s->read_only || s->conn->in_transaction()) return 0;
  BackendError err;
  if (!s->conn->set_durable(s->durable, &err)) return session_fail(s, err.code, err.detail);
  s->durable_set = s->durable;
  return 0;
}

namespace {

// The test's watch of commits (session_commit_watch) and its guard.
std::mutex commit_watch_mutex;
std::function<void(vci::Session*)> commit_watch;
std::atomic<bool> commit_watched{false};

}  // namespace

void session_commit_watch(std::function<void(vci::Session*)> watch) {
  std::lock_guard<std::mutex> hold(commit_watch_mutex);
  commit_watch = std::move(watch);
  commit_watched = static_cast<bool>(commit_watch);
}

int session_commit(vci::Session* s) {
  s->savepoints.clear();
  session_snapshot_release(s);
  if (!s->conn->in_transaction()) return session_apply_durable(s);
  BackendError err;
  // A commit that does not wait for the disk (vcidurable) is still in
  // order with the others; the next durable commit syncs it with its own.
  if (!s->conn->commit(&err)) return session_fail(s, err.code, err.detail);
  const int rc = session_apply_durable(s);
  if (commit_watched) {
    std::function<void(vci::Session*)> watch;
    {
      std::lock_guard<std::mutex> hold(commit_watch_mutex);
      watch = commit_watch;
    }
    if (watch) watch(s);
  }
  return rc;
}

int session_rollback(vci::Session* s) {
  s->savepoints.clear();
  session_snapshot_release(s);
  BackendError err;
  if (!s->conn->rollback(&err)) return session_fail(s, err.code, err.detail);
  return session_apply_durable(s);
}

// Forgets the savepoints of a transaction that has ended.
static void forget_savepoints(vci::Session* s) {
  if (!s->conn->in_transaction()) s->savepoints.clear();
}

int session_savepoint(vci::Session* s, const char* name) {
  if (!plain_name(name)) return session_fail(s, kInvalidIdentifier, "savepoint name");
  forget_savepoints(s);
  int rc = session_begin(s);
  if (rc != 0) return rc;
  BackendError err;
  std::string n = ascii_upper(name);
  // Taking a savepoint again moves it: the earlier one is released (its
  // work kept), so a loop of batches does not pile savepoints up.
  for (size_t i = 0; i < s->savepoints.size(); ++i)
    if (s->savepoints[i] == n) {
      if (!s->conn->release(n, &err)) return session_fail(s, err.code, err.detail);
      s->savepoints.resize(i);
      break;
    }
  if (!s->conn->savepoint(n, &err)) return session_fail(s, err.code, err.detail);
  s->savepoints.push_back(n);
  return 0;
}

int session_rollback_to(vci::Session* s, const char* name) {
  if (!plain_name(name)) return session_fail(s, kNoSavepoint, "savepoint name");
  forget_savepoints(s);
  std::string n = ascii_upper(name);
  size_t i = 0;
  while (i < s->savepoints.size() && s->savepoints[i] != n) ++i;
  if (i == s->savepoints.size()) return session_fail(s, kNoSavepoint, n);
  BackendError err;
  if (!s->conn->rollback_to(n, &err)) return session_fail(s, err.code, n);
  s->savepoints.resize(i + 1);  // the savepoint itself stays
  return 0;
}

int session_mark(vci::Session* s, StatementMark* m) {
  forget_savepoints(s);
  m->savepoint.clear();
  if (s->conn->in_transaction()) {
    // The depth makes the name unique among the marks held.  Marks exist
    // only while a block runs, when no savepoint of the kernel's is taken.
    std::string name = "VLM$STMT" + std::to_string(s->statement_marks);
    BackendError err;
    if (!s->conn->savepoint(name, &err)) return session_fail(s, err.code, err.detail);
    s->savepoints.push_back(name);
    m->savepoint = std::move(name);
  }
  ++s->statement_marks;
  return 0;
}

int session_unmark(vci::Session* s, const StatementMark& m, bool undo) {
  if (s->statement_marks > 0) --s->statement_marks;
  forget_savepoints(s);
  size_t i = 0;
  while (!m.savepoint.empty() && i < s->savepoints.size() && s->savepoints[i] != m.savepoint) ++i;
  BackendError err;
  if (!m.savepoint.empty() && i < s->savepoints.size()) {
    // The savepoint is still there: the statement's changes follow it.
    const bool ok = (!undo || s->conn->rollback_to(m.savepoint, &err)) && s->conn->release(m.savepoint, &err);
    s->savepoints.resize(i);
    if (ok) return 0;
    // When the statement cannot be taken back alone, the transaction goes
    // with it rather than keep a part of it.
    if (undo) session_rollback(s);
    return session_fail(s, err.code, err.detail);
  }
  // No transaction was open at the mark, or one ended inside the statement
  // (a commit): what the open transaction holds is the statement's alone.
  if (undo && s->conn->in_transaction()) return session_rollback(s);
  return 0;
}

int session_ddl(vci::Session* s, const std::function<int(BackendError*)>& work) {
  if (s->read_only) return refuse_read_only(s);
  int rc = session_commit(s);
  if (rc != 0) return rc;
  BackendError err;
  if (!s->conn->begin(&err)) return session_fail(s, err.code, err.detail);
  // Whatever the DDL changes, no statement prepared or translated before
  // it is used after it; other sessions see the catalogue's version move.
  session_forget_statements(s);
  rc = work(&err);
  if (rc == 0 && !catalogue_bump_version(*s->conn, &err)) rc = err.code;
  s->version.known = false;  // this connection's own bump does not move its change count
  // The version this DDL moved the catalogue to: what the session's next
  // translations are made under (read in the DDL's own transaction).
  uint64_t version = 0;
  Statement* held = nullptr;
  const bool read = rc == 0 && session_version_in_snapshot(s, *s->conn, &s->version, &version, &held) == 0;
  if (held != nullptr) held->reset();
  if (rc != 0) {
    s->conn->rollback(nullptr);
    return session_fail(s, rc, err.detail);
  }
  if (!s->conn->commit(&err)) {
    s->conn->rollback(nullptr);
    return session_fail(s, err.code, err.detail);
  }
  if (read) s->catalogue_version = version;
  return 0;
}

}  // namespace vdb
