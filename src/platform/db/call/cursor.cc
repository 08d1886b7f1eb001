// The cursor engine (see cursor.h).
//
// Execute for n rows runs the prepared statement once per array row, each
// row its own backend statement: a failing row is undone alone, the rows
// before it stay, and rows processed counts them.  Execute of all n rows
// (cursor_execute_all) runs an INSERT ... VALUES as one statement that
// inserts them all, any other DML row by row after a savepoint: all rows
// go in or none does.  A query's first row is
// stepped at execute, so that errors of the run surface there; fetch then
// delivers it and steps on.  A statement is reset as soon as its rows run
// out or it is cancelled, so that it holds no lock it no longer needs.
#include "platform/db/call/cursor.h"

#include <cstring>

#include "platform/db/blocks/cursor_block.h"
#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/fault.h"
#include "platform/db/call/session.h"
#include "platform/db/call/trace.h"
#include "platform/db/translator/ddl.h"
#include "platform/db/translator/translate_lex.h"

namespace vdb {
namespace {

// Savepoint of an all-or-nothing execute that runs row by row.
constexpr const char* kAllRowsSavepoint = "VDB_ALL_ROWS";

// Rows one statement inserts at most: compiling a statement of many rows
// costs more than in proportion to them (a statement of 8,000 rows takes
// about 25 times as long as one of 1,000), while a few hundred already
// share the cost of a statement among them.  The to-table result handler
// inserts 512 rows an execute; row by row they took several times as long.
constexpr size_t kMaxRowsAtOnce = 512;

// Rows a statement of an array execute inserts at a time (cursor_execute)
// into a table of no index: a statement of 16 to 64 rows already takes
// about half the processor time of as many one-row executes (an index's
// 556,000 rows: 0.29 s against 0.52 s), and a small one is prepared once
// and found again in the cache.  Into a table whose unique index the rows
// land all over, 32 rows a statement took 0.42 s against 0.24 s (13,722
// rows).
constexpr size_t kChunkRows = 32;

int fail(vci::Cursor* c, int code, std::string detail = {}) {
  return session_fail(c->session, code, std::move(detail));
}

// The read connection a query runs on: its own, or the session's read
// snapshot's; null on the session's connection.
ReadConnection* reader_of(vci::Cursor* c) { return c->reader ? c->reader.get() : c->shared; }

// Gives a kept statement (Cursor::parked) back to its connection's pool,
// unless the session dropped its statements since it was kept.
void give_parked(vci::Cursor* c) {
  ReadConnection* r = c->parked;
  if (r == nullptr) return;
  c->parked = nullptr;
  if (!c->read_stmt) return;
  if (c->parked_generation == c->session->generation && r->generation == c->session->generation)
    r->statements.give(c->tr.run_sql(), std::move(c->read_stmt));
  c->read_stmt.reset();
}

// Ends a query's use of its read connection, which goes back to the pool
// with the statement reset (its snapshot ends) among its idle ones; a
// query on the session's read snapshot leaves the connection to the
// snapshot.
void release_reader(vci::Cursor* c) {
  give_parked(c);
  ReadConnection* r = reader_of(c);
  if (c->read_stmt) {
    c->read_stmt->reset();
    if (r != nullptr && r->generation == c->session->generation)
      r->statements.give(c->tr.run_sql(), std::move(c->read_stmt));
    c->read_stmt.reset();
  }
  if (c->reader) session_return_reader(c->session, std::move(c->reader));
  if (c->shared != nullptr) {
    session_snapshot_leave(c->session, c->shared);
    c->shared = nullptr;
  }
  c->run = c->stmt.get();
}

// Ends a query whose rows ran out or which was cancelled: on the session's
// read snapshot connection its statement, reset, stays with the cursor
// (Cursor::parked) while the cursor leaves the connection, so that an
// execute of the cursor there again (a key lookup, a word's rows) takes
// nothing from the pool; elsewhere as release_reader.
void finish_rows(vci::Cursor* c) {
  if (c->parked != nullptr) return;  // kept already
  ReadConnection* r = c->shared;
  if (r == nullptr || c->reader || !c->read_stmt) {
    release_reader(c);
    return;
  }
  c->read_stmt->reset();
  c->shared = nullptr;
  session_snapshot_leave(c->session, r);
  c->parked = r;
  c->parked_generation = c->session->generation;
  c->run = c->stmt.get();
}

// The same after the query failed: a failure ends the read snapshot's
// transaction as well (the next query of the snapshot begins another).
void release_after_error(vci::Cursor* c) {
  const bool shared = c->shared != nullptr;
  release_reader(c);
  if (shared) session_snapshot_release(c->session);
}

// Gives the many-row statement back to the session's cache.
void give_rows(vci::Cursor* c) {
  if (c->rows_stmt) {
    c->rows_stmt->reset();
    if (c->rows_generation == c->session->generation) c->session->statements.give(c->rows_sql, std::move(c->rows_stmt));
  }
  c->rows_stmt.reset();
  c->rows_count = 0;
  c->rows_sql.clear();
}

// Gives prepared statement `stmt` (of backend text `sql`), reset, to the
// pool of the connection it was had on (`home`, the session's own when
// null) at statement generation `generation`, unless the session dropped
// its statements since.
void give_statement(vci::Session* s, std::unique_ptr<Statement> stmt, ReadConnection* home, uint64_t generation,
                    std::string&& sql) {
  if (!stmt) return;
  stmt->reset();
  if (generation == s->generation && (home == nullptr || home->generation == s->generation))
    (home != nullptr ? home->statements : s->statements).give(std::move(sql), std::move(stmt));
}

// Gives the cursor's prepared statement back (above).
void give_statement(vci::Cursor* c, std::string&& sql) {
  give_statement(c->session, std::move(c->stmt), c->stmt_home, c->stmt_generation, std::move(sql));
  c->stmt.reset();
}

// Gives the cursor's statements back to the session's cache: a query's or
// DML's prepared statement, reset, unless the session dropped its
// statements since it was had.  Only when its translation goes (a parse or
// the close): the statement's text goes to the pool with it.
void give_back(vci::Cursor* c) {
  release_reader(c);
  if (c->stmt && (c->kind == StatementKind::kQuery || c->kind == StatementKind::kDml)) {
    std::string& sql = c->tr.shared_sql.empty() ? c->tr.sql : c->tr.shared_sql;
    give_statement(c, std::move(sql));
  }
  c->stmt.reset();
  c->stmt_home = nullptr;
  c->run = nullptr;
  give_rows(c);
}

void reset_statement(vci::Cursor* c) {
  give_back(c);
  c->parsed = false;
  c->unverified = false;
  c->tr = Translation{};
  c->rows_only = -1;
  c->binds.clear();
  c->bound.clear();
  c->defines.clear();
  c->state = vci::Cursor::State::kIdle;
  c->pending = false;
  c->done = false;
  c->current.clear();
  c->has_current = false;
  c->plan.reset();
}

// ALTER SESSION SET SQL_TRACE = TRUE | FALSE.
int alter_session(vci::Cursor* c, const std::vector<Token>& toks) {
  std::vector<const Token*> w;
  for (const Token& t : toks)
    if (significant(t) && t.kind != Token::kEnd && !is_op(t, ";")) w.push_back(&t);
  if (w.size() == 6 && is_kw(*w[2], "SET") && is_kw(*w[3], "SQL_TRACE") && is_op(*w[4], "=") &&
      (is_kw(*w[5], "TRUE") || is_kw(*w[5], "FALSE"))) {
    std::string detail;
    const int rc = trace_switch(c->session, is_kw(*w[5], "TRUE"), &detail);
    return rc == 0 ? 0 : fail(c, rc, detail);
  }
  return fail(c, 2248);
}

// Binds array row `row` of every slot to parameters first + 1 ... of the
// statement.  The values are read into the cursor's own c->row (from
// c->row[first], which the caller has sized), reused from execute to
// execute, and bound by reference: every execute resets the statement and
// binds all its parameters again before stepping it.  A DML statement
// runs to its end within the execute, so its text and binary values are
// bound straight from the caller's memory (`in_place`); a query's are
// copied, since its rows are stepped to after the execute returns.
// An integer is read and bound as it is, without the general conversion;
// a query executed again on the statement its last execute bound (which
// keeps its bindings) binds again only the integers that changed (a key
// lookup's forty ids, a word's rows after the same first_doc).
int bind_row(vci::Cursor* c, vdb::Statement* st, size_t row, size_t first, bool in_place) {
  const bool kept = !in_place && c->bound_on == st;
  c->bound_on = nullptr;
  // Read once for the row: the stores into the values below could be any
  // memory to the compiler, which would read these again for every bind.
  const size_t count = c->binds.size();
  const Slot* const slots = c->binds.data();
  Value* const values = c->row.data() + first;
  BackendError err;  // set only by a bind that fails, which ends the row
  for (size_t i = 0; i < count; ++i) {
    if (!c->bound[i]) return fail(c, kNotAllBound, ":" + c->tr.binds[i].name);
    Value& v = values[i];
    const Slot& s = slots[i];
    // A single-value bind (no stride) reads its one value for every row.
    const size_t element = s.array ? row : 0;
    int64_t number = 0;
    int rc = bind_read_int(s, element, &number);
    if (rc == 0) {
      if (kept && v.kind == Value::kInt && v.i == number) continue;
      v.kind = Value::kInt;
      v.i = number;
      v.ref = {};
      if (!st->bind_int(static_cast<int>(first + i) + 1, number, &err)) return fail(c, err.code, err.detail);
      continue;
    }
    if (rc > 0) return fail(c, rc, ":" + c->tr.binds[i].name);
    const int16_t column_type = c->tr.binds[i].column_type;
    // A DML's text or binary that binds as it lies: read here, without the
    // general conversion.
    if (in_place && bind_read_ref(s, element, column_type, &v) == 0) {
      if (!st->bind_ref(static_cast<int>(first + i) + 1, v, &err)) return fail(c, err.code, err.detail);
      continue;
    }
    rc = bind_read(s, element, column_type, &v, in_place);
    if (rc != 0) return fail(c, rc, ":" + c->tr.binds[i].name);
    if (!st->bind_ref(static_cast<int>(first + i) + 1, v, &err)) return fail(c, err.code, err.detail);
  }
  // A text that runs on its shape's statement: its literals, in the
  // parameters after the binds (never a statement of many rows), which a
  // statement that kept its bindings holds already.
  if (!kept) {
    for (size_t k = 0; k < c->tr.values.size(); ++k) {
      if (!st->bind(static_cast<int>(c->binds.size() + k) + 1, int_value(c->tr.values[k]), &err))
        return fail(c, err.code, err.detail);
    }
  }
  if (!in_place) c->bound_on = st;
  return 0;
}

// True when the cursor's DML writes only its table's rows
// (Connection::writes_rows_only), asked once for each statement
// generation of the session.  A stale answer (another session's index
// made since) costs only speed: a statement of many rows does what its
// rows one at a time do.
bool writes_rows_only(vci::Cursor* c) {
  if (c->rows_only < 0 || c->rows_only_generation != c->session->generation) {
    c->rows_only = c->session->conn->writes_rows_only(c->tr.run_sql()) ? 1 : 0;
    c->rows_only_generation = c->session->generation;
  }
  return c->rows_only == 1;
}

// Binds the rows of the prepared c->rows_stmt from array row `offset` on
// and runs it.
int run_rows(vci::Cursor* c, int offset) {
  const size_t rows = c->rows_count;
  int rc = session_begin(c->session);
  if (rc != 0) return rc;
  vdb::Statement* st = c->rows_stmt.get();
  st->reset();
  c->row.resize(rows * c->binds.size());
  for (size_t r = 0; r < rows; ++r) {
    rc = bind_row(c, st, static_cast<size_t>(offset) + r, r * c->binds.size(), true);
    if (rc != 0) return rc;
  }
  BackendError err;
  Step s = st->step(&err);
  while (s == Step::kRow) s = st->step(&err);
  if (s == Step::kError) {
    st->reset();
    return fail(c, err.code, err.detail);
  }
  c->area->rows_processed = static_cast<uint32_t>(st->changes());
  st->reset();
  return 0;
}

// Runs a DML statement for array rows offset .. offset+n-1 as one
// statement that inserts them all (multi_row_sql), taken from the
// session's statement cache (or prepared) for each count of rows, kept
// for the next execute of the same count and given back to the cache when
// the cursor is parsed again or closed.  The
// backend's statement atomicity makes it all or nothing.  False (nothing
// done) for more than kMaxRowsAtOnce rows, or when that statement would
// hold more parameters or text than the backend takes in one; else true
// with *rc the result.
bool execute_rows(vci::Cursor* c, int n, int offset, int* rc) {
  const size_t rows = static_cast<size_t>(n);
  Connection& conn = *c->session->conn;
  if (rows > kMaxRowsAtOnce || rows * c->binds.size() > conn.max_parameters()) return false;
  if (!c->rows_stmt || c->rows_count != rows) {
    give_rows(c);
    std::string sql = multi_row_sql(c->tr, rows, conn.dialect());
    if (sql.size() > conn.max_statement_bytes()) return false;
    vci::Session* s = c->session;
    BackendError err;
    c->bound_on = nullptr;
    c->rows_stmt = session_statement(s, conn, s->statements, &s->statements_generation, sql, &err);
    if (!c->rows_stmt) {
      *rc = fail(c, err.code, err.detail);
      return true;
    }
    c->rows_generation = s->generation;
    c->rows_count = rows;
    c->rows_sql = std::move(sql);
  }
  *rc = run_rows(c, offset);
  return true;
}

}  // namespace

int cursor_open(vci::Session* s, vci::CursorArea* cda, vci::Cursor** out) {
  if (s->cursors.size() >= kMaxCursors) return session_fail(s, kTooManyCursors);
  auto c = std::make_unique<vci::Cursor>();
  c->session = s;
  c->id = ++s->next_cursor_id;
  c->area = cda;
  *out = s->cursors.adopt(std::move(c));
  return 0;
}

void cursor_close(vci::Cursor* c) {
  give_back(c);
  // Ends the cursor; the caller's area is not touched: it may be gone already.
  vci::Session* s = c->session;
  std::unique_ptr<vci::Cursor> ended = s->cursors.release(c);
  session_cursor_ended();
}

bool cursor_live(const vci::Cursor* c) { return session_cursor_live(c); }

namespace {

// The prepared statement of the cursor's translation on the session's
// connection, or on read connection `home` (the read snapshot's, for a
// query translated against its catalogue), from the connection's pool or
// prepared now.
int home_statement(vci::Cursor* c, ReadConnection* home) {
  vci::Session* s = c->session;
  BackendError err;
  c->bound_on = nullptr;
  c->stmt = home != nullptr
                ? session_statement(s, *home->conn, home->statements, &home->generation, c->tr.run_sql(), &err)
                : session_statement(s, *s->conn, s->statements, &s->statements_generation, c->tr.run_sql(), &err);
  if (!c->stmt) return fail(c, err.code, err.detail);
  c->stmt_home = home;
  c->stmt_generation = s->generation;
  c->run = c->stmt.get();
  return 0;
}

// The read snapshot's connection, its read transaction begun, when a query
// parsed now runs there (a snapshot is open and the session's transaction
// is not), with the catalogue's version in it (*version, which the session
// takes note of); null otherwise.
ReadConnection* snapshot_catalogue(vci::Session* s, uint64_t* version) {
  if (s->snapshot_depth == 0 || s->conn->in_transaction()) return nullptr;
  ReadConnection* r = session_snapshot_reader(s);
  if (r == nullptr || session_snapshot_version(s, r, version) != 0) return nullptr;
  session_version_seen(s, *version);
  return r;
}

// The prepared statement of the cursor's translation (see home_statement);
// the cursor is then parsed.
int take_statement(vci::Cursor* c, ReadConnection* home) {
  if (int rc = home_statement(c, home); rc != 0) return rc;
  c->binds.assign(c->tr.binds.size(), Slot{});
  c->bound.assign(c->tr.binds.size(), false);
  c->parsed = true;
  return 0;
}

// Translates the cursor's text again for the catalogue at `version` (kept
// in the session's cache when `keep`), and takes the statement of the new
// translation; the binds given so far carry over by name.  With `home`
// (the read snapshot's connection, its transaction at `version`) the
// catalogue is read there and the statement had there.  On a failure the
// cursor keeps its old translation, still to be checked.
int retranslate(vci::Cursor* c, uint64_t version, bool keep, ReadConnection* home) {
  vci::Session* s = c->session;
  std::vector<Token> toks;
  int rc = lex(c->text, &toks);
  if (rc != 0) return fail(c, rc);
  Translation tr;
  {
    CatalogueOf catalogue(s, home, version);
    rc = translate_dml(s, toks, &tr);
  }
  if (rc != 0) return fail(c, rc, tr.detail);
  CachedLookup at;
  at.usable = keep && s->cache_limit > 0;
  at.version = version;
  if (at.usable) at.key = TranslationCache::key(c->text, s->rights_user, s->rights_admin);
  session_cache_put(s, at, c->kind, tr);
  give_rows(c);
  give_statement(c, std::string(c->tr.run_sql()));
  const Translation old = std::move(c->tr);
  const std::vector<Slot> binds = std::move(c->binds);
  const std::vector<bool> bound = std::move(c->bound);
  c->tr = std::move(tr);
  c->tr_version = version;
  c->unverified = false;
  c->parsed = false;
  rc = take_statement(c, home);
  if (rc != 0) return rc;
  for (size_t i = 0; i < c->tr.binds.size(); ++i)
    for (size_t j = 0; j < old.binds.size() && j < binds.size(); ++j)
      if (bound[j] && old.binds[j].name == c->tr.binds[i].name) {
        c->binds[i] = binds[j];
        c->bound[i] = true;
        break;
      }
  return 0;
}

// Checks a translation taken from the cache against the catalogue as the
// session's connection reads it now (outside a transaction: a snapshot of
// its own), translating again when the version moved.  For the calls that
// answer from the statement before it runs (describe, define).
int verify_now(vci::Cursor* c) {
  if (!c->unverified) return 0;
  uint64_t version = 0;
  if (session_catalogue_version(c->session, &version) != 0) return retranslate(c, version, false, nullptr);
  if (version == c->tr_version) {
    c->unverified = false;
    return 0;
  }
  return retranslate(c, version, true, nullptr);
}

// Hands a query's statement on the read connection back (to the
// connection's pool, reset) before its text changes.
void drop_read_statement(vci::Cursor* c) {
  give_parked(c);
  if (!c->read_stmt) return;
  c->read_stmt->reset();
  ReadConnection* r = reader_of(c);
  if (r != nullptr && r->generation == c->session->generation)
    r->statements.give(c->tr.run_sql(), std::move(c->read_stmt));
  c->read_stmt.reset();
}

// Checks a translation taken from the cache against the catalogue in the
// snapshot the statement is about to run in: the version is read on the
// statement's connection and that read is left open (*held), so that the
// statement's first step, taken before *held is reset, reads the same
// snapshot; a transaction open on the connection is that snapshot
// already.  When the version moved, the text is translated again and the
// check is made again in a new snapshot.
int verify_in_snapshot(vci::Cursor* c, Statement** held) {
  vci::Session* s = c->session;
  *held = nullptr;
  for (;;) {
    ReadConnection* r = reader_of(c);
    // In the session's read snapshot, whose read transaction is open, the
    // version read there once holds for every statement of that
    // transaction.
    const bool in_snapshot = r != nullptr && r == s->snapshot.get() && r->conn->in_transaction();
    if (in_snapshot && r->checked_read == s->snapshot_reads && r->checked_version == c->tr_version) {
      c->unverified = false;
      return 0;
    }
    Connection& conn = r != nullptr ? *r->conn : *s->conn;
    VersionReader* vr = r != nullptr ? &r->version : &s->version;
    uint64_t version = 0;
    Statement* snapshot = nullptr;
    const bool read = session_version_in_snapshot(s, conn, vr, &version, &snapshot) == 0;
    if (read && in_snapshot) {
      r->checked_read = s->snapshot_reads;
      r->checked_version = version;
    }
    if (read && version == c->tr_version) {
      c->unverified = false;
      *held = snapshot;
      return 0;
    }
    if (snapshot != nullptr) snapshot->reset();
    if (read) session_version_seen(s, version);
    drop_read_statement(c);
    // In the read snapshot the text is translated against the catalogue
    // the snapshot holds, which the version was read in.
    int rc = retranslate(c, read ? version : s->catalogue_version, read, read && in_snapshot ? r : nullptr);
    if (rc != 0) return rc;
    if (r != nullptr) {
      BackendError err;
      c->bound_on = nullptr;
      c->read_stmt = session_statement(s, *r->conn, r->statements, &r->generation, c->tr.run_sql(), &err);
      if (c->read_stmt) c->run = c->read_stmt.get();
    }
    if (!c->read_stmt && r != nullptr) release_reader(c);
    if (!read) return 0;   // no version to check against: run as translated now
    c->unverified = true;  // the new translation is checked in a snapshot of its own
  }
}

}  // namespace

int cursor_parse(vci::Cursor* c, const char* sql, int len) {
  reset_statement(c);
  if (sql == nullptr) return fail(c, kInvalidSql);
  std::string_view text(sql, len < 0 ? std::strlen(sql) : static_cast<size_t>(len));
  vci::Session* s = c->session;
  // A text translated before, under the catalogue as it is now and for the
  // same rights holder, is not lexed, translated or prepared again.  When
  // the version cannot be read the statement is translated as if new.
  CachedLookup cached = session_cache_find_unchecked(s, text);
  // A query that will run in the session's read snapshot is translated
  // and prepared against the catalogue that snapshot holds (a table another
  // session dropped since is still there for it), its translation kept
  // under the version read there.
  ReadConnection* home = nullptr;
  uint64_t home_version = 0;
  if (cached.hit != nullptr && cached.hit->kind == StatementKind::kQuery) {
    home = snapshot_catalogue(s, &home_version);
    if (home != nullptr && home_version != cached.version) {
      cached.hit = nullptr;  // made under another version: gone with it
      cached.version = home_version;
      cached.key = s->cache_key;
    }
  }
  if (cached.hit != nullptr) {
    c->kind = cached.hit->kind;
    c->tr = cached.hit->tr;
    c->text.assign(text);
    c->tr_version = cached.version;
    c->unverified = true;
    return take_statement(c, home);
  }
  std::vector<Token> toks;
  int rc = lex(text, &toks);
  if (rc != 0) return fail(c, rc);
  c->kind = classify(toks);
  switch (c->kind) {
    case StatementKind::kBlock:
      rc = block_parse(c, text);
      if (rc != 0) return rc;
      break;
    case StatementKind::kDdl:
      rc = ddl_run(c->session, toks);
      if (rc != 0) return rc;
      break;
    case StatementKind::kSession:
      rc = alter_session(c, toks);
      if (rc != 0) return rc;
      break;
    case StatementKind::kCommit:
    case StatementKind::kRollback: break;
    case StatementKind::kQuery:
    case StatementKind::kDml: {
      if (c->kind == StatementKind::kQuery && home == nullptr) {
        home = snapshot_catalogue(s, &home_version);
        if (home != nullptr) cached.version = home_version;
      }
      {
        CatalogueOf catalogue(s, home, home_version);
        rc = translate_dml(c->session, toks, &c->tr);
      }
      if (rc != 0) return fail(c, rc, c->tr.detail);
      session_cache_put(s, cached, c->kind, c->tr);
      c->text.assign(text);
      c->tr_version = cached.version;
      // Checked where it runs (free in the snapshot it was translated in).
      c->unverified = home != nullptr;
      return take_statement(c, home);
    }
  }
  c->parsed = true;
  return 0;
}

int cursor_describe(vci::Cursor* c, int position, int32_t* size, int16_t* type, char* name, int32_t* name_len,
                    int16_t* null_ok) {
  if (!c->parsed) return fail(c, kNoStatement);
  if (int rc = verify_now(c); rc != 0) return rc;
  if (c->kind != StatementKind::kQuery || position < 1 || position > c->stmt->column_count())
    return fail(c, kEndOfSelectList);
  int i = position - 1;
  int16_t t = 1;
  int32_t sz = 4000;
  c->stmt->describe_column(i, &t, &sz);  // an expression describes as text of 4000
  if (size) *size = sz;
  if (type) *type = t;
  if (null_ok) *null_ok = 1;
  std::string n = ascii_upper(c->stmt->column_name(i));
  if (name && name_len && *name_len > 0) {
    size_t cap = static_cast<size_t>(*name_len);
    size_t k = n.size() < cap ? n.size() : cap;
    std::memcpy(name, n.data(), k);
    if (k < cap) name[k] = '\0';
    *name_len = static_cast<int32_t>(k);
  } else if (name_len) {
    *name_len = static_cast<int32_t>(n.size());
  }
  return 0;
}

int cursor_bind(vci::Cursor* c, const char* name, int name_len, const Slot& slot) {
  if (!c->parsed) return fail(c, kNoStatement);
  if (name == nullptr) return fail(c, kBadBindName);
  if (slot_check(slot, false) != 0) return fail(c, 932, "bind type or size");
  std::string_view n(name, name_len < 0 ? std::strlen(name) : static_cast<size_t>(name_len));
  if (!n.empty() && n[0] == ':') n.remove_prefix(1);
  // Binds usually come in the order of their slots: the search starts
  // after the slot bound last (a statement of 40 binds looked each up
  // from the first).
  const size_t count = c->tr.binds.size();
  for (size_t k = 0, i = c->bind_next < count ? c->bind_next : 0; k < count; ++k, i = i + 1 < count ? i + 1 : 0)
    if (ascii_iequal(c->tr.binds[i].name, n)) {
      c->binds[i] = slot;
      c->bound[i] = true;
      c->bind_next = i + 1;
      return 0;
    }
  return fail(c, kBadBindName, ":" + ascii_upper(n));
}

int cursor_define(vci::Cursor* c, int position, const Slot& slot) {
  if (!c->parsed) return fail(c, kNoStatement);
  // A position past the columns of a translation not yet checked may lie
  // within those of the catalogue as it is now.
  if (c->kind == StatementKind::kQuery && position > c->stmt->column_count() && c->unverified) {
    if (int rc = verify_now(c); rc != 0) return rc;
  }
  if (c->kind != StatementKind::kQuery || position < 1 || position > c->stmt->column_count())
    return fail(c, kEndOfSelectList);
  if (slot.data == nullptr) return fail(c, kInvalidSql, "define without a buffer");
  if (slot_check(slot, true) != 0) return fail(c, 932, "define type or size");
  if (c->defines.size() < static_cast<size_t>(position)) c->defines.resize(static_cast<size_t>(position));
  c->defines[static_cast<size_t>(position) - 1] = slot;
  return 0;
}

int cursor_execute(vci::Cursor* c, int n, int offset) {
  if (!c->parsed) return fail(c, kNoStatement);
  vci::CursorArea* a = c->area;
  if (n < 0 || offset < 0) return fail(c, kInvalidSql, "row count");
  if (int injected = fault_take(FaultPoint::kExecute); injected != 0) {
    a->rows_processed = 0;
    return fail(c, injected, "injected fault");
  }
  switch (c->kind) {
    case StatementKind::kDdl:
    case StatementKind::kSession: a->rows_processed = 0; return 0;  // ran at parse
    case StatementKind::kBlock: a->rows_processed = 0; return block_execute(c);
    case StatementKind::kCommit: a->rows_processed = 0; return session_commit(c->session);
    case StatementKind::kRollback: a->rows_processed = 0; return session_rollback(c->session);
    case StatementKind::kQuery: {
      a->rows_processed = 0;
      c->stmt->reset();
      // A statement kept on a snapshot connection is put aside: it runs
      // again when this execute runs on that connection, else goes back.
      ReadConnection* parked = c->parked;
      const uint64_t parked_generation = c->parked_generation;
      std::unique_ptr<Statement> kept;
      if (parked != nullptr) {
        kept = std::move(c->read_stmt);
        c->parked = nullptr;
      }
      release_reader(c);
      c->state = vci::Cursor::State::kIdle;
      c->pending = false;
      c->done = false;
      // The row's values are kept, so that their buffers serve the next
      // rows; no row is current until one is delivered.
      c->has_current = false;
      if (c->tr.for_update) {
        // FOR UPDATE: the write lock first (the backend locks the whole
        // database for writing); the query then runs in that transaction.
        int rc = session_begin(c->session);
        if (rc != 0) return rc;
      }
      if (!c->session->conn->in_transaction()) {
        // Nothing uncommitted to see: run on the session's read snapshot,
        // else on a snapshot of its own.
        c->shared = session_snapshot_reader(c->session);
        if (c->shared != nullptr)
          ++c->shared->users;
        else
          c->reader = session_take_reader(c->session);
        if (ReadConnection* r = reader_of(c); r != nullptr) {
          const uint64_t generation = c->session->generation;
          if (kept && r == parked && parked_generation == generation && r->generation == generation) {
            c->read_stmt = std::move(kept);
          } else {
            BackendError perr;
            c->bound_on = nullptr;
            c->read_stmt =
                session_statement(c->session, *r->conn, r->statements, &r->generation, c->tr.run_sql(), &perr);
          }
          if (c->read_stmt)
            c->run = c->read_stmt.get();
          else
            release_reader(c);
        }
      }
      if (kept) {
        // Not run here: back to its connection's pool.
        const uint64_t generation = c->session->generation;
        if (parked_generation == generation && parked->generation == generation)
          parked->statements.give(c->tr.run_sql(), std::move(kept));
        kept.reset();
      }
      Statement* version = nullptr;  // holds the snapshot the version was read in
      if (c->unverified) {
        if (int rc = verify_in_snapshot(c, &version); rc != 0) {
          release_after_error(c);
          return rc;
        }
      }
      if (c->run == c->stmt.get() && c->stmt_home != nullptr) {
        // Parsed in a read snapshot, run on the session's connection: its
        // statement there, and the snapshot's goes back to its pool.  When
        // none can be had there (another session dropped the table since)
        // the cursor keeps the snapshot's, as it was before this execute:
        // a cancel, a describe or another execute find a statement.
        std::unique_ptr<Statement> parsed_stmt = std::move(c->stmt);
        ReadConnection* parsed_home = c->stmt_home;
        const uint64_t parsed_generation = c->stmt_generation;
        if (int rc = home_statement(c, nullptr); rc != 0) {
          c->stmt = std::move(parsed_stmt);
          c->stmt_home = parsed_home;
          c->stmt_generation = parsed_generation;
          c->run = c->stmt.get();
          if (version != nullptr) version->reset();
          return rc;
        }
        give_statement(c->session, std::move(parsed_stmt), parsed_home, parsed_generation,
                       std::string(c->tr.run_sql()));
      }
      c->row.resize(c->binds.size());
      int rc = bind_row(c, c->run, static_cast<size_t>(offset), 0, false);
      if (rc != 0) {
        if (version != nullptr) version->reset();
        release_after_error(c);
        return rc;
      }
      BackendError err;
      Step s = c->run->step(&err);
      if (version != nullptr) version->reset();  // the statement holds its snapshot now, or is done
      if (s == Step::kError) {
        release_after_error(c);
        return fail(c, err.code, err.detail);
      }
      c->pending = s == Step::kRow;
      c->done = s == Step::kDone;  // no rows: the first fetch reports 1403
      if (c->done) finish_rows(c);
      c->state = vci::Cursor::State::kActive;
      return 0;
    }
    case StatementKind::kDml: {
      a->rows_processed = 0;
      if (n == 0) return 0;
      int rc = session_begin(c->session);
      if (rc != 0) return rc;
      if (c->unverified) {
        // The write transaction holds the catalogue still.
        Statement* version = nullptr;
        rc = verify_in_snapshot(c, &version);
        if (version != nullptr) version->reset();
        if (rc != 0) return rc;
      }
      // An INSERT ... VALUES of many rows into a table that has no index or
      // trigger (an index's table while an index run fills it) goes
      // kChunkRows rows a statement (the same statement each time, from the
      // session's cache), which the backend runs at a fraction of the cost
      // of as many one-row executes; the rows that do not fill one go one
      // at a time.  Rows that land all over an index go one at a time:
      // there a statement of many rows costs more.  A statement of rows is
      // all or nothing: where one fails and the transaction stands, its
      // rows go again one at a time, which stops at the failing row with
      // the rows before it in, as row by row does.
      int r = 0;
      if (n >= static_cast<int>(kChunkRows) && c->tr.row_begin < c->tr.row_end && writes_rows_only(c)) {
        uint32_t done = 0;
        for (; n - r >= static_cast<int>(kChunkRows); r += static_cast<int>(kChunkRows)) {
          int chunk_rc = 0;
          if (!execute_rows(c, static_cast<int>(kChunkRows), offset + r, &chunk_rc)) break;
          if (chunk_rc != 0) {
            if (!c->session->conn->in_transaction()) {
              a->rows_processed = done;
              return chunk_rc;
            }
            break;
          }
          done += a->rows_processed;
        }
        a->rows_processed = done;
      }
      c->row.resize(c->binds.size());
      for (; r < n; ++r) {
        c->stmt->reset();
        rc = bind_row(c, c->stmt.get(), static_cast<size_t>(offset + r), 0, true);
        if (rc != 0) return rc;
        BackendError err;
        Step s = c->stmt->step(&err);
        if (s == Step::kError) {
          c->stmt->reset();
          return fail(c, err.code, err.detail);
        }
        while (s == Step::kRow) s = c->stmt->step(&err);  // a DML with RETURNING rows
        if (s == Step::kError) return fail(c, err.code, err.detail);
        a->rows_processed += static_cast<uint32_t>(c->stmt->changes());
      }
      c->stmt->reset();
      return 0;
    }
  }
  return 0;
}

int cursor_execute_all(vci::Cursor* c, int n, int offset) {
  // One row, and every statement but DML, is one backend statement
  // already: a failure undoes only itself.
  if (!c->parsed || c->kind != StatementKind::kDml || n <= 1 || offset < 0) return cursor_execute(c, n, offset);
  c->area->rows_processed = 0;
  if (int injected = fault_take(FaultPoint::kExecute); injected != 0) return fail(c, injected, "injected fault");
  if (c->unverified) {
    // Checked in the write transaction, which holds the catalogue still.
    if (int rc = session_begin(c->session); rc != 0) return rc;
    Statement* version = nullptr;
    const int rc = verify_in_snapshot(c, &version);
    if (version != nullptr) version->reset();
    if (rc != 0) return rc;
  }
  if (int rc = 0; c->tr.row_begin < c->tr.row_end && execute_rows(c, n, offset, &rc)) return rc;
  // Any other DML: row by row after a savepoint, back to it on a failure.
  int rc = session_savepoint(c->session, kAllRowsSavepoint);
  if (rc != 0) return rc;
  rc = cursor_execute(c, n, offset);
  if (rc == 0) return 0;
  const std::string detail = c->session->last_detail;
  c->area->rows_processed = 0;
  if (int undo = session_rollback_to(c->session, kAllRowsSavepoint); undo != 0) {
    // Rather none of this transaction than part of the rows; the failure
    // to undo them is the answer, since more than the rows went.
    session_rollback(c->session);
    return undo;
  }
  return fail(c, rc, detail);
}

namespace {

// Copies the values of the last delivered row that went whole into their
// defines (Cursor::in_define) from there into the cursor's row, as they
// were fetched: a long column's pieces, asked for after the fetch, are
// read from the row.
void keep_row(vci::Cursor* c) {
  for (size_t p = 0; p < c->in_define.size(); ++p) {
    vci::Cursor::InDefine& at = c->in_define[p];
    if (!at.pending) continue;
    at.pending = false;
    const Slot& d = c->defines[p];
    const size_t stride = d.size > 0 ? static_cast<size_t>(d.size) : 0;
    c->current[p].s.assign(static_cast<const char*>(d.data) + at.row * stride, at.length);
  }
}

}  // namespace

int cursor_fetch(vci::Cursor* c, int n) {
  if (!c->parsed || c->kind != StatementKind::kQuery) return fail(c, kFetchSequence);
  if (c->state != vci::Cursor::State::kActive) return fail(c, kFetchSequence);
  vci::CursorArea* a = c->area;
  if (int injected = fault_take(FaultPoint::kFetch); injected != 0) {
    cursor_cancel(c);  // the query is over, as after a real failure
    return fail(c, injected, "injected fault");
  }
  int result = 0;
  bool end = false;
  int k = 0;
  // The statement's columns and the defines among them, the same for
  // every row of the fetch.
  const auto cols = static_cast<size_t>(c->run->column_count());
  c->current.resize(cols);
  vdb::Value* current = c->current.data();
  const Slot* defines = c->defines.data();
  const size_t defined = c->defines.size() < cols ? c->defines.size() : cols;
  c->in_define.resize(defined);
  vci::Cursor::InDefine* in_define = c->in_define.data();
  BackendError err;  // written only by a step that fails, which ends the fetch
  for (; k < n; ++k) {
    if (!c->pending && c->done) {
      end = true;
      break;
    }
    if (!c->pending) {
      Step s = c->run->step(&err);
      if (s == Step::kError) {
        keep_row(c);
        release_after_error(c);
        c->state = vci::Cursor::State::kExhausted;
        a->rows_processed += static_cast<uint32_t>(k);
        return fail(c, err.code, err.detail);
      }
      if (s == Step::kDone) {
        end = true;
        break;
      }
    }
    c->pending = false;
    c->has_current = true;
    for (size_t p = 0; p < cols; ++p) {
      const Slot* d = p < defined && defines[p].data != nullptr ? &defines[p] : nullptr;
      // An integer, text or binary value its define takes as it is goes
      // there straight from the backend; the row keeps an integer at
      // once, the bytes once the fetch ends (keep_row).
      Statement::ColumnRef ref;
      if (d != nullptr && c->run->column_ref(static_cast<int>(p), &ref) &&
          define_write_ref(*d, static_cast<size_t>(k), ref) == 0) {
        Value& v = current[p];
        v.kind = ref.kind;
        v.ref = {};
        if (ref.kind == Value::kInt) {
          v.i = ref.i;
          in_define[p].pending = false;
        } else {
          in_define[p] = {true, static_cast<size_t>(k), ref.bytes.size()};
        }
        continue;
      }
      if (p < defined) in_define[p].pending = false;
      c->run->column_into(static_cast<int>(p), &current[p]);
      if (d == nullptr) continue;
      int code = define_write(*d, static_cast<size_t>(k), current[p]);
      // Null and truncation are reported per row; a number that overflows
      // its integer define fails the fetch all the same.
      if (code == 0 || (d->rcodes != nullptr && code != kIntegerOverflow)) continue;
      if (code == kNullFetched && d->indicators != nullptr) continue;  // indicator says NULL
      if (result == 0) result = code;
    }
    if (result != 0) {
      ++k;  // the row arrived, with its fault
      break;
    }
  }
  keep_row(c);
  a->rows_processed += static_cast<uint32_t>(k);
  if (end) {
    c->run->reset();
    finish_rows(c);
    c->state = vci::Cursor::State::kExhausted;
    if (result == 0) return fail(c, kNoData);
  }
  if (result != 0) return fail(c, result, "select-list item");
  return 0;
}

int cursor_long(vci::Cursor* c, int position, void* buf, int32_t size, uint32_t* ret_len, int32_t offset) {
  if (ret_len) *ret_len = 0;
  if (!c->parsed || c->kind != StatementKind::kQuery || !c->has_current) return fail(c, kFetchSequence);
  if (position < 1 || static_cast<size_t>(position) > c->current.size()) return fail(c, kEndOfSelectList);
  if (offset < 0 || size < 0 || (buf == nullptr && size > 0)) return fail(c, kInvalidSql, "piece");
  // A text or binary value is read where the fetched row holds it: a value
  // read in many pieces is never copied whole for each of them.
  const Value& v = c->current[static_cast<size_t>(position) - 1];
  std::string printed;
  std::string_view bytes;
  if (v.kind == Value::kText || v.kind == Value::kBlob) {
    bytes = v.bytes();
  } else {
    printed = value_text(v, false);
    bytes = printed;
  }
  size_t off = static_cast<size_t>(offset);
  if (off >= bytes.size()) return fail(c, kNoData);
  size_t rest = bytes.size() - off;
  size_t n = rest < static_cast<size_t>(size) ? rest : static_cast<size_t>(size);
  if (n > 0) std::memcpy(buf, bytes.data() + off, n);
  if (ret_len) *ret_len = static_cast<uint32_t>(n);
  return rest > n ? fail(c, kTruncated) : 0;
}

int cursor_cancel(vci::Cursor* c) {
  if (c->run) c->run->reset();
  finish_rows(c);
  c->state = vci::Cursor::State::kIdle;
  c->pending = false;
  return 0;
}

}  // namespace vdb
