// One logged-on session: its user, its connection to the database, its
// transaction and its cursors.
//
// Transactions follow the dialect: the first change opens a transaction
// implicitly, commit and rollback end it, a failing statement undoes only
// itself (the backend aborts the statement, never the transaction), DDL
// commits what is pending and then commits itself, and log-off commits.
// Commit and rollback leave cursors open.  Savepoints are for the kernel's
// own use (the row buffer rolls back a failed batch alone).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/call/live_set.h"
#include "platform/db/call/statement_cache.h"
#include "platform/db/native/package_state.h"

namespace vdb {

// A read connection of a session's pool with its idle prepared statements.
// What a connection reads the catalogue's version with, and what it read
// last: the backend's change count (where it has one), which moves
// whenever another connection commits, and the version read at that
// count.  A connection's own commits do not move its count, so its own
// DDL forgets what it read (`known`).
struct VersionReader {
  std::unique_ptr<Statement> changes;  // reads the change count; null when the backend has none
  bool changes_missing = false;        // the backend has no change count: read the version each time
  std::unique_ptr<Statement> version;  // reads the version
  bool known = false;                  // `value` is current as of `count`
  int64_t count = 0;                   // the change count when the version was last read
  uint64_t value = 0;                  // the version read then
};

struct ReadConnection {
  std::unique_ptr<Connection> conn;  // the connection
  StatementPool statements;          // its idle statements (finalized before the connection closes)
  uint64_t generation = 0;           // the session's statement generation the pool was filled under
  VersionReader version;             // reads the catalogue version in a query's snapshot
  int32_t cache_kib = 0;             // page cache set on it, KiB; 0: the backend's default
  uint32_t users = 0;                // cursors whose statements run on it as a read snapshot's connection
  // The catalogue version read in the snapshot's read transaction, which
  // cannot move within it: checked_read is the session's snapshot_reads
  // at that read (0: none read yet).
  uint64_t checked_read = 0;
  uint64_t checked_version = 0;
  // The connection's number, never given to another connection of the
  // process, and its change count (SQLite's data_version) as the read
  // transaction numbered changes_read (the session's snapshot_reads; 0:
  // none) read it: the count cannot move within a read transaction.
  uint64_t serial = 0;
  uint64_t changes_read = 0;
  int64_t changes = 0;
};

}  // namespace vdb

namespace vci {

struct Cursor;

struct Session {
  std::unique_ptr<vdb::Connection> conn;  // the backend connection
  std::string db_path;                    // database file
  std::string user;                       // user name (schema), upper case
  bool admin = false;                     // administrators reach every schema
  bool read_only = false;                 // the database can only be read: the session is not registered
  bool companion = false;                 // a second connection of another session (session_companion):
                                          //   the registry row and lock file are that session's
  // The rights holder: the user whose schema resolves unqualified names and
  // whose privileges are checked.  The session user, except while a native
  // routine with definer's rights prepares a statement (its package's owner).
  std::string rights_user;      // upper case
  bool rights_admin = false;    // the rights holder is an administrator
  std::string nls_lang;         // NLS_LANG at logon: the character set texts are read in
  uint32_t audsid = 0;          // audit session id
  bool trace = false;           // SQL trace switched on
  int trace_fd = -1;            // trace file, open once the trace was switched on
  int lock_fd = -1;             // lock file held while the session lives (V$SESSION)
  uint32_t next_cursor_id = 0;  // number given to the last cursor opened (for the trace)
  int last_code = 0;            // return code of the last failure
  std::string last_detail;      // its detailed text (never a secret)
  // The statement cache (statement_cache.h); declared after `conn`, so
  // that its statements are finalized before the connection closes.
  size_t cache_limit = vdb::kStatementCacheDefault;  // bound of each store
  vdb::TranslationCache translations;                // translations by text and rights holder
  std::string cache_key;                             // buffer of the key a parse looks its text up by
  vdb::StatementPool statements;                     // idle statements prepared on `conn`
  uint64_t statements_generation = 0;                // the generation `statements` was filled under
  uint64_t generation = 0;                           // moves on when every prepared statement must go
  uint64_t catalogue_version = 0;                    // the catalogue version last read
  vdb::VersionReader version;                        // reads it on `conn`
  uint64_t prepares = 0;                             // backend statements prepared for the session's cursors
  uint64_t prepares_traced = 0;                      // of them, those the trace has reported
  vdb::LiveSet<Cursor> cursors;                      // open cursors, owned by the session, closed at log-off
  vdb::PackageStates packages;                       // what native packages keep between calls, dropped at log-off
  std::vector<std::unique_ptr<vdb::ReadConnection>> readers;  // idle read connections
  size_t readers_open = 0;                                    // read connections in existence
  std::vector<std::string> savepoints;                        // savepoints of the open transaction, oldest first
  uint32_t statement_marks = 0;                               // statement marks held (session_mark), innermost last
  int32_t cache_kib = 0;       // page cache set by vcicachesize, KiB; 0: the backend's default
  int32_t read_cache_kib = 0;  // the read connections' (vcireadcachesize), KiB; 0: cache_kib
  bool durable = true;         // commits wait for the disk (vcidurable)
  bool durable_set = true;     // what the connection runs at: `durable` once no transaction is open

  // The read snapshot (session_snapshot_begin): its nesting depth, its
  // read connection (once a query read in it), and the connections of
  // ended snapshots on which a cursor's statement still runs.
  uint32_t snapshot_depth = 0;
  std::unique_ptr<vdb::ReadConnection> snapshot;
  std::vector<std::unique_ptr<vdb::ReadConnection>> snapshot_lingering;
  uint64_t snapshot_reads = 0;  // read transactions begun for snapshots
  // While a query that runs in the read snapshot is translated: the
  // snapshot's connection, whose catalogue the translator reads, and the
  // version read in its read transaction (CatalogueOf); null: `conn`.
  vdb::Connection* catalogue_conn = nullptr;
  uint64_t catalogue_conn_version = 0;
};

}  // namespace vci

namespace vdb {

// Most cursors one session may hold open.
constexpr size_t kMaxCursors = 1000;
// Most read connections of one session; queries beyond run on the
// session's own connection.
constexpr size_t kMaxReaders = 32;

// A read connection for a query (from the pool, or new); null when the
// limit is reached or the database cannot be opened.
std::unique_ptr<ReadConnection> session_take_reader(vci::Session* s);
// Gives a read connection back (its statements reset or given to its pool).
void session_return_reader(vci::Session* s, std::unique_ptr<ReadConnection> reader);

// The session's read snapshot.  While one is open (begun and not yet
// ended; uses nest, counted), every query the session executes outside a
// transaction of its own runs on one read connection, inside one read
// transaction begun at the first such query: they all read one state of
// the database, and pay the begin and end of a read once.  A query
// executed while the session's transaction is open runs on the session's
// connection as ever.  The read transaction ends with the outermost end,
// and also at the session's commit or rollback (whose changes the next
// query then sees) and after a query's failure (session_snapshot_release);
// the next query of a snapshot still open begins a new one.  A cursor
// whose query still runs when the read transaction ends keeps its own rows
// (and its connection, which goes back to the pool after it).
void session_snapshot_begin(vci::Session* s);
void session_snapshot_end(vci::Session* s);
// The open snapshot's read connection, its read transaction begun; null
// when no snapshot is open or no connection can be had (the query then
// takes a read connection of its own).  The caller counts itself among
// its `users` and leaves with session_snapshot_leave.
ReadConnection* session_snapshot_reader(vci::Session* s);
// A cursor is done with snapshot connection `r`.
void session_snapshot_leave(vci::Session* s, ReadConnection* r);
// Ends the snapshot's read transaction, keeping the snapshot open.
void session_snapshot_release(vci::Session* s);

// The catalogue's version as the database holds it now into *out: every
// DDL transaction (tables, indexes, synonyms, sequences, grants) moves it
// on.  A version other than the one last read drops the session's cached
// translations and prepared statements.  0, or a return code.  While the
// translator reads the read snapshot's catalogue (CatalogueOf): the
// version read there.
int session_catalogue_version(vci::Session* s, uint64_t* out);
// The catalogue's version as a read of `conn` (through `vr`, its reader)
// sees it, into *out: in the transaction open on `conn`, or in the read
// transaction this read begins and keeps: *held is left on its row, so
// that a statement of `conn` stepped before the caller resets *held reads
// the same snapshot as the version.  0, or a return code (nothing held).
int session_version_in_snapshot(vci::Session* s, Connection& conn, VersionReader* vr, uint64_t* out, Statement** held);
// The catalogue's version in the read transaction of the session's read
// snapshot connection `r` into *out: read once in each such transaction
// (the version cannot move within it).  0, or a return code.
int session_snapshot_version(vci::Session* s, ReadConnection* r, uint64_t* out);
// The change count (SQLite's data_version, which moves on whenever another
// connection commits) in the read transaction of the session's read
// snapshot connection `r` into *out: read once in each such transaction.
// 0, or a return code (kInternal when the backend has no change count).
int session_snapshot_changes(vci::Session* s, ReadConnection* r, int64_t* out);
// The connection whose catalogue the translator reads: the read
// snapshot's while a query that runs there is translated (CatalogueOf),
// else the session's own.
inline Connection& session_catalogue_conn(vci::Session* s) {
  return s->catalogue_conn != nullptr ? *s->catalogue_conn : *s->conn;
}
// Makes the translator read the catalogue on `r` (the read snapshot's
// connection, at `version`) for its lifetime; null `r` changes nothing.
class CatalogueOf {
 public:
  CatalogueOf(vci::Session* s, ReadConnection* r, uint64_t version) : s_(s), conn_(s->catalogue_conn) {
    if (r == nullptr) return;
    s->catalogue_conn = r->conn.get();
    s->catalogue_conn_version = version;
  }
  ~CatalogueOf() { s_->catalogue_conn = conn_; }
  CatalogueOf(const CatalogueOf&) = delete;
  CatalogueOf& operator=(const CatalogueOf&) = delete;

 private:
  vci::Session* s_;
  Connection* conn_;
};
// Takes note of a version read in a snapshot: one other than the version
// last read drops the session's cached translations and prepared
// statements, as session_catalogue_version does.
void session_version_seen(vci::Session* s, uint64_t version);
// A text's place in the session's translation cache, looked up before it
// is parsed: `usable` when the cache is on and the catalogue's version
// could be read (else the text is translated as if new), then the key and
// the entry made under that version for the same rights holder, if any.
struct CachedLookup {
  bool usable = false;
  uint64_t version = 0;
  std::string key;
  const CachedTranslation* hit = nullptr;
};
CachedLookup session_cache_find(vci::Session* s, std::string_view text);
// The same place looked up without reading the catalogue: an entry made
// under the version the session read last, which the caller checks in the
// snapshot its statement then runs in (a cursor at its execute).
CachedLookup session_cache_find_unchecked(vci::Session* s, std::string_view text);
// Keeps the translation of the text looked up as `at` (nothing when the
// cache was not usable).
void session_cache_put(vci::Session* s, const CachedLookup& at, StatementKind kind, const Translation& tr);
// Drops the session's cached translations and, on every connection, its
// idle prepared statements (those cursors hold go when given back).
void session_forget_statements(vci::Session* s);
// An idle statement of `sql` from `pool`, else one prepared on `conn`
// (counted in the session's prepares); null with *err set on failure.
// `generation` is the pool's: a pool filled under an older generation of
// the session is emptied first.
std::unique_ptr<Statement> session_statement(vci::Session* s, Connection& conn, StatementPool& pool,
                                             uint64_t* generation, const std::string& sql, BackendError* err);

// Logs on with "user/password[@database]" (len -1: NUL-terminated).  Answers
// 0 and the session, or a return code (1017 for an unknown user and for a
// wrong password alike).  Every copy of the password is wiped.  A database
// that can only be read (its file or medium is not writable) gives a
// read-only session: it is not registered (audit session id 0, not in
// V$SESSION, no lock file), it reads as any session does, and every change
// (DML, DDL, a savepoint, a writing block) answers 16000.
int session_logon(const char* connect, int len, vci::Session** out, std::string* detail);

// The database file a logon with the connect text "user/password[@database]"
// opens (len -1: NUL-terminated): the text after the '@', else VLM_DATABASE,
// else velmor.db.  False for a text no logon takes.  Nothing of the password
// is copied.
bool session_database_path(const char* connect, int len, std::string* path);

// Opens a session for `user` without a password check: for the setup tool
// (database creation) and for an administrator's session_logon_as, never
// reachable from a connect text.
int session_open_internal(const std::string& path, const std::string& user, vci::Session** out, std::string* detail);

// A session of user `user` (case-blind) on the database of session `s`,
// opened without a password because `s` is an administrator's: the
// session a server runs a request in for the user who sent it.  It is a
// session like one from a logon (registered, its own audit session id,
// that user's rights), with the page cache of `s`.  0; kNoPrivilege when
// `s`'s user is no administrator (or `s` is a second connection);
// kLogonDenied for a user that does not exist.
int session_logon_as(vci::Session* s, const std::string& user, vci::Session** out, std::string* detail);

// A second connection of session `s` for work on another thread beside
// it: the same user, rights, audit session id, character set, page cache
// and durability, with a backend connection, statement cache, cursors and
// error state of its own.  It is not registered (the registry row and the
// lock file stay `s`'s; its log-off leaves them).  Refused (answers
// kInternal with *detail) while `s` is read-only or traced: a traced
// session's statements go through its one trace, in order.  0 with *out.
int session_companion(vci::Session* s, vci::Session** out, std::string* detail);

// Commits pending work, closes the cursors and ends the session (with
// the state its packages kept).  On a failure, *detail (when given) gets
// the failure's detailed text, which goes with the session.
int session_logoff(vci::Session* s, std::string* detail = nullptr);

// True while `s` is an open session of this process.
bool session_live(const vci::Session* s);
// True while `c` is an open cursor of an open session of this process.
bool session_cursor_live(const vci::Cursor* c);
// Takes note that a cursor left its session's set (after it left): the
// next liveness check of every thread asks the sets again.
void session_cursor_ended();

// Records a failure in the session (for vcimsgtext) and answers its code.
int session_fail(vci::Session* s, int code, std::string detail = {});

// Makes sure a transaction is open before a change.
int session_begin(vci::Session* s);
// Notes that a backend failure may have ended the transaction.
void session_after_error(vci::Session* s);

// Ends the transaction; while the session is not durable (vcidurable) the
// commit does not wait for the disk: the next durable commit carries it
// there.
int session_commit(vci::Session* s);
// Puts the connection at the session's durability (vcidurable) when no
// transaction is open; the backend cannot change it inside one, so commit
// and rollback apply it once their transaction has ended.  0, or a code.
int session_apply_durable(vci::Session* s);
int session_rollback(vci::Session* s);
// For tests: `watch` runs after every commit of a session's transaction
// (on the committing thread, once the transaction has ended), so that a
// test can look at what each commit of a run leaves, which is what a kill
// right after it leaves.  Process-wide; an empty function ends the watch.
void session_commit_watch(std::function<void(vci::Session*)> watch);
int session_savepoint(vci::Session* s, const char* name);
int session_rollback_to(vci::Session* s, const char* name);

// Statement-level atomicity of a procedural block: a mark is taken before
// one statement of the block (the block itself, or one native call in it)
// and ended after it; ending it with `undo` takes back every change since
// the mark and nothing before it.  Inside an open transaction the mark is
// a savepoint; outside one it is the fact that no transaction was open, so
// the undo rolls back whatever transaction the statement opened.  Work a
// commit inside the statement made durable (COMMIT in a block, DDL) stays:
// after it the undo rolls back only what followed.  Marks nest: end the
// innermost first.
struct StatementMark {
  std::string savepoint;  // the savepoint taken; empty when no transaction was open
};
// Takes a mark.  Answers 0, or a return code (the mark is then not held).
int session_mark(vci::Session* s, StatementMark* m);
// Ends the innermost mark, undoing the statement's changes when `undo`.
// Answers 0 or a return code.
int session_unmark(vci::Session* s, const StatementMark& m, bool undo);

// Runs DDL work: commits pending work, runs `work` in a transaction of its
// own and commits it (rolls it back when work answers a code).
int session_ddl(vci::Session* s, const std::function<int(BackendError*)>& work);

}  // namespace vdb
