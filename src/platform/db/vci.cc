// The call interface's entry points (see vci.h): each checks its area,
// hands the work to the session or the cursor engine, and leaves the
// function code and the return code in the area.
#include "platform/db/vci.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/db/call/cursor.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/call/trace.h"

namespace {

using Clock = std::chrono::steady_clock;

// Microseconds since t0.
long long since(Clock::time_point t0) {
  // The cast truncates, so a call that takes under one microsecond is recorded as 0.
  return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
}

// Records a cursor call in the session's SQL trace (when it is on); answers rc.
int traced(vci::Cursor* c, const char* call, int rc, Clock::time_point t0, std::string_view sql = {}) {
  // A default t0 means the clock was not read when the call began, because the trace was off then;
  // the duration is written as 0 rather than the time since the clock's epoch.
  if (c != nullptr && c->session->trace)
    vdb::trace_call(c->session, call, c->id, rc, c->area->rows_processed, t0 == Clock::time_point{} ? 0 : since(t0),
                    sql);
  // rc passes through unchanged, so a call can wrap the engine's result inside finish and still
  // answer it.
  return rc;
}

// The start of a cursor call for its trace line: the clock is read only
// while the session's trace is on, since a load executes once a batch or a
// row and a query fetches and closes many times.
Clock::time_point exec_start(const vci::Cursor* c) { return c->session->trace ? Clock::now() : Clock::time_point{}; }

// The area keeps the code as 16 bits, while the caller gets the int as the engine gave it.
int finish(vci::CursorArea* cda, uint8_t fn, int rc) {
  cda->function_code = fn;
  cda->return_code = static_cast<uint16_t>(rc);
  return rc;
}

// Every logon-area call in this file passes 0 as the function code.
int finish(vci::LogonArea* lda, uint8_t fn, int rc) {
  lda->function_code = fn;
  lda->return_code = static_cast<uint16_t>(rc);
  return rc;
}

// A session pointer still in an area is used only while session_live accepts it, so an area whose
// session has ended reads as not logged on.
vci::Session* session_of(vci::LogonArea* lda) {
  if (lda == nullptr || lda->session == nullptr || !vdb::session_live(lda->session)) return nullptr;
  return lda->session;
}

// The open cursor of an area, or null for a closed, stale or foreign area.
vci::Cursor* cursor_of(vci::CursorArea* cda) {
  // A closed area, or one whose cursor has ended, answers null here and so reports kInvalidCursor.
  if (cda == nullptr || cda->cursor == nullptr || !vdb::cursor_live(cda->cursor)) return nullptr;
  // The cursor must point back to this very area: an area whose bytes were copied from another
  // carries that area's cursor and is treated as foreign.
  if (cda->cursor->area != cda) return nullptr;
  return cda->cursor;
}

// Packs a bind's or define's program-side buffers for the engine; max_count and cur_count keep the
// Slot's own values unless VBNDRA sets them.
vdb::Slot slot(void* data, int32_t size, int type, int16_t* ind, uint16_t* lens, uint16_t* rcodes, bool array) {
  vdb::Slot s;
  s.data = data;
  s.size = size;
  s.type = type;
  s.indicators = ind;
  s.lengths = lens;
  s.rcodes = rcodes;
  s.array = array;
  return s;
}

// Where a file opened for writing under `path` lies: its folder resolved
// (links, "." and "..") and its last name.  A link is followed, also one
// that names no file yet, since opening it would make its target.  With
// `follow` false the last name is kept even when it is a link.  False when
// the folder cannot be resolved or the links go round.
bool written_at(const std::string& path, bool follow, std::string* out) {
  constexpr int kMaxLinks = 40;  // links followed before giving up, as the system does
  std::string p = path;
  // links runs from 0 to 40, so up to 40 links are followed and the next pass resolves the folder;
  // a chain of 41 links ends the loop with false.
  for (int links = 0; links <= kMaxLinks; ++links) {
    struct stat st {};
    // lstat fails for a name that does not exist yet, which then counts as no link; with follow
    // false the last name is never examined.
    if (follow && ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      char target[PATH_MAX];
      // readlink writes no terminator, so n bytes are taken as they are; n <= 0 (an error or an
      // empty target) gives up.
      const ssize_t n = ::readlink(p.c_str(), target, sizeof target - 1);
      if (n <= 0) return false;
      std::string next(target, static_cast<std::size_t>(n));
      const std::size_t slash = p.rfind('/');
      // A relative target is relative to the link's folder: link "/a/b/log" to "x/y" becomes
      // "/a/b/x/y". A link without a slash lies in the current folder, where its target resolves
      // as it stands.
      if (next[0] != '/' && slash != std::string::npos) next = p.substr(0, slash + 1) + next;
      p = next;
      continue;
    }
    const std::size_t slash = p.rfind('/');
    // "/tmp/out.txt" gives "/tmp", "out.txt" gives ".", and "/x" gives "/".
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    // realpath resolves links, "." and ".." in the folder and allocates its answer, which
    // std::free releases below; a missing folder fails here.
    char* real = ::realpath(dir.c_str(), nullptr);
    if (real == nullptr) return false;
    std::string folder(real);
    std::free(real);
    // realpath answers "/" for the root alone, so the slash is added only when missing, keeping
    // the join single.
    if (folder.back() != '/') folder += '/';
    *out = folder + (slash == std::string::npos ? p : p.substr(slash + 1));
    return true;
  }
  return false;
}

}  // namespace

// An area still logged on is logged off first, so its session is ended rather than dropped.
int vcilogon(vci::LogonArea* lda, vci::HostArea*, const char* connect, int len, int, int, int) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  if (session_of(lda) != nullptr) vcilogoff(lda);
  lda->session = nullptr;
  lda->rows_processed = 0;
  vci::Session* s = nullptr;
  std::string detail;
  int rc = vdb::session_logon(connect, len, &s, &detail);
  // Called on success too, with a null area and an empty detail; on failure the area gets the code
  // and the detail.
  vdb::note_logon_failure(rc != 0 ? lda : nullptr, rc, rc != 0 ? std::move(detail) : std::string());
  // A failed logon leaves the area's session null.
  if (rc != 0) return finish(lda, 0, rc);
  lda->session = s;
  return finish(lda, 0, 0);
}

bool vcinamesdatabase(const char* connect, int len, const char* path) {
  std::string db;
  // False when path is null or the connect text names no database path.
  if (path == nullptr || !vdb::session_database_path(connect, len, &db)) return false;
  struct stat target {};
  // Device and inode match any name of an existing file, hard links and other spellings included.
  if (::stat(path, &target) == 0) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
      struct stat st {};
      if (::stat((db + suffix).c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
        return true;
    }
  }
  // The -wal and -shm files are not there while no session has the
  // database open: a file written under such a name would be taken for
  // them by the next logon.  The names are compared, the database's both
  // as written and with its links followed.
  std::string written;
  // The path's own links are followed, since writing through a link makes or changes its target.
  if (!written_at(path, true, &written)) return false;
  for (bool follow : {false, true}) {
    std::string name;
    // A database folder that cannot be resolved skips that form and leaves the other to be tried.
    if (!written_at(db, follow, &name)) continue;
    // Run in /srv with db "/srv/velmor.db", path "./velmor.db-shm" resolves to
    // "/srv/velmor.db-shm", which equals name + "-shm".
    for (const char* suffix : {"", "-wal", "-shm"})
      if (written == name + suffix) return true;
  }
  return false;
}

int vcilogoff(vci::LogonArea* lda) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  // The code goes on the area, with function code 0, like any other logon-area call.
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // The area is detached before the session ends, so it never holds an ended session, even when
  // the logoff fails.
  lda->session = nullptr;
  std::string detail;
  const int rc = vdb::session_logoff(s, &detail);
  // The session has gone with what made its last commit fail (a full
  // disk, say): the area keeps it, as a failed logon's.
  if (rc != 0) vdb::note_logon_failure(lda, rc, std::move(detail));
  return finish(lda, 0, rc);
}

int VOPEN(vci::CursorArea* cda, vci::LogonArea* lda, const char*, int, int, const char*, int) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Session* s = session_of(lda);
  // The error is left on the cursor area, since the logon area may be null.
  if (s == nullptr) return finish(cda, vci::kFnOpen, vdb::kNotLoggedOn);
  // Reopening an area that is still open closes its old cursor first.
  if (vci::Cursor* old = cursor_of(cda)) vdb::cursor_close(old);
  // Reset before the open, so on failure the area reads as closed with 0 rows.
  cda->cursor = nullptr;
  cda->rows_processed = 0;
  vci::Cursor* c = nullptr;
  int rc = vdb::cursor_open(s, cda, &c);
  if (rc != 0) return finish(cda, vci::kFnOpen, rc);
  cda->cursor = c;
  return finish(cda, vci::kFnOpen, 0);
}

int VCLOSE(vci::CursorArea* cda) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnClose, vdb::kInvalidCursor);
  // Traced before the close, because traced reads the cursor's session and area, which the close
  // may end.
  traced(c, "CLOSE", 0, exec_start(c));
  vdb::cursor_close(c);
  cda->cursor = nullptr;
  return finish(cda, vci::kFnClose, 0);
}

int VPARSE(vci::CursorArea* cda, const char* sql, int len, int, int) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnParse, vdb::kInvalidCursor);
  // rows_processed restarts at every parse.
  cda->rows_processed = 0;
  // The clock is read whether or not the trace is on, unlike the cursor calls that use exec_start.
  auto t0 = Clock::now();
  int rc = vdb::cursor_parse(c, sql, len);
  std::string_view text;
  // len below 0 means NUL-terminated text; the text serves only the trace line.
  if (sql != nullptr) text = len < 0 ? std::string_view(sql) : std::string_view(sql, static_cast<size_t>(len));
  return finish(cda, vci::kFnParse, traced(c, "PARSE", rc, t0, text));
}

int VDESCR(vci::CursorArea* cda, int position, int32_t* size, int16_t* type, char* name, int32_t* name_len,
           int32_t* display_size, int16_t* precision, int16_t* scale, int16_t* null_ok) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnDescribe, vdb::kInvalidCursor);
  int rc = vdb::cursor_describe(c, position, size, type, name, name_len, null_ok);
  if (rc == 0) {
    // Filled only on success: the display size is the described size (0 when size is null), and
    // precision and scale are always 0.
    if (display_size) *display_size = size ? *size : 0;
    if (precision) *precision = 0;
    if (scale) *scale = 0;
  }
  return finish(cda, vci::kFnDescribe, rc);
}

int VBNDRV(vci::CursorArea* cda, const char* name, int name_len, void* value, int32_t size, int type, int,
           int16_t* indicator, const char*, int, int) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnBindValue, vdb::kInvalidCursor);
  // scale and the format arguments are ignored; a single value has no lengths or per-row codes and
  // is no array.
  return finish(cda, vci::kFnBindValue,
                vdb::cursor_bind(c, name, name_len, slot(value, size, type, indicator, nullptr, nullptr, false)));
}

int VBNDRA(vci::CursorArea* cda, const char* name, int name_len, void* data, int32_t size, int type, int,
           int16_t* indicators, uint16_t* lengths, uint16_t* rcodes, int32_t max_count, uint32_t* cur_count,
           const char*, int, int) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnBindArray, vdb::kInvalidCursor);
  vdb::Slot s = slot(data, size, type, indicators, lengths, rcodes, true);
  // Capacity and returned count matter for block out-binds only.
  s.max_count = max_count;
  s.cur_count = cur_count;
  return finish(cda, vci::kFnBindArray, vdb::cursor_bind(c, name, name_len, s));
}

int VDEFIN(vci::CursorArea* cda, int position, void* data, int32_t size, int type, int, int16_t* indicators,
           const char*, int, int, uint16_t* lengths, uint16_t* rcodes) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnDefine, vdb::kInvalidCursor);
  // A define is always an array slot; one row is an array of one.
  return finish(cda, vci::kFnDefine,
                vdb::cursor_define(c, position, slot(data, size, type, indicators, lengths, rcodes, true)));
}

int VEXN(vci::CursorArea* cda, int n, int offset) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnExecute, vdb::kInvalidCursor);
  // VEXN and VEXNALL both leave kFnExecute in the area.
  auto t0 = exec_start(c);
  return finish(cda, vci::kFnExecute, traced(c, "EXEC", vdb::cursor_execute(c, n, offset), t0));
}

int VEXNALL(vci::CursorArea* cda, int n, int offset) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnExecute, vdb::kInvalidCursor);
  auto t0 = exec_start(c);
  return finish(cda, vci::kFnExecute, traced(c, "EXEC", vdb::cursor_execute_all(c, n, offset), t0));
}

int VEXFET(vci::CursorArea* cda, int n, int cancel, int) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnExecFetch, vdb::kInvalidCursor);
  auto t0 = exec_start(c);
  // Executes once, for row 0 of the binds; only a query then fetches, so a DML statement answers
  // its execute's code.
  int rc = vdb::cursor_execute(c, 1, 0);
  if (rc == 0 && c->kind == vdb::StatementKind::kQuery) rc = vdb::cursor_fetch(c, n);
  // The cancel runs whatever rc is, and its own code is not answered.
  if (cancel) vdb::cursor_cancel(c);
  return finish(cda, vci::kFnExecFetch, traced(c, "EXECFETCH", rc, t0));
}

int VFEN(vci::CursorArea* cda, int n) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnFetch, vdb::kInvalidCursor);
  auto t0 = exec_start(c);
  return finish(cda, vci::kFnFetch, traced(c, "FETCH", vdb::cursor_fetch(c, n), t0));
}

// Leaves kFnFetch in the area through VFEN.
int VFETCH(vci::CursorArea* cda) { return VFEN(cda, 1); }

int VFLNG(vci::CursorArea* cda, int position, void* buf, int32_t size, int, uint32_t* ret_len, int32_t offset) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnLongFetch, vdb::kInvalidCursor);
  auto t0 = exec_start(c);
  // The type argument is ignored.
  return finish(cda, vci::kFnLongFetch,
                traced(c, "LONGFETCH", vdb::cursor_long(c, position, buf, size, ret_len, offset), t0));
}

int VCAN(vci::CursorArea* cda) {
  if (cda == nullptr) return vdb::kInvalidCursor;
  vci::Cursor* c = cursor_of(cda);
  if (c == nullptr) return finish(cda, vci::kFnCancel, vdb::kInvalidCursor);
  auto t0 = exec_start(c);
  // The trace records the cancel's own result.
  return finish(cda, vci::kFnCancel, traced(c, "CANCEL", vdb::cursor_cancel(c), t0));
}

int vcicommit(vci::LogonArea* lda) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // The trace line has cursor id 0 and 0 rows, since no cursor takes part.
  auto t0 = Clock::now();
  int rc = vdb::session_commit(s);
  if (s->trace) vdb::trace_call(s, "COMMIT", 0, rc, 0, since(t0));
  return finish(lda, 0, rc);
}

int vcirollback(vci::LogonArea* lda) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  auto t0 = Clock::now();
  int rc = vdb::session_rollback(s);
  if (s->trace) vdb::trace_call(s, "ROLLBACK", 0, rc, 0, since(t0));
  return finish(lda, 0, rc);
}

int vcisavepoint(vci::LogonArea* lda, const char* name) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // Savepoints write no trace line.
  return finish(lda, 0, vdb::session_savepoint(s, name));
}

int vcirollbackto(vci::LogonArea* lda, const char* name) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  return finish(lda, 0, vdb::session_rollback_to(s, name));
}

uint32_t vcisessionid(vci::LogonArea* lda) {
  vci::Session* s = session_of(lda);
  // Reads the session without touching the area's codes.
  return s ? s->audsid : 0;
}

int vcisessionuser(vci::LogonArea* lda, char* out, std::size_t size) {
  vci::Session* s = lda != nullptr ? session_of(lda) : nullptr;
  if (s == nullptr) return vdb::kNotLoggedOn;
  // The name needs size bytes for its characters plus the NUL: "SCOTT" needs 6. The area's codes
  // are left as they were.
  if (s->user.size() >= size) return vdb::kTruncated;
  std::memcpy(out, s->user.c_str(), s->user.size() + 1);
  return 0;
}

int vcicachesize(vci::LogonArea* lda, int32_t kib) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // Unlike the read cache, 0 is out of range here.
  if (kib < 1 || kib > vci::kCacheMostKib) return finish(lda, 0, vdb::kInvalidOption);
  vdb::BackendError err;
  // The backend's code is answered, or kInternal when it gave none; cache_kib changes only once
  // the connection has taken the size.
  if (!s->conn->set_cache_size(kib, &err)) return finish(lda, 0, err.code != 0 ? err.code : vdb::kInternal);
  s->cache_kib = kib;
  return finish(lda, 0, 0);
}

int vcireadcachesize(vci::LogonArea* lda, int32_t kib) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // 0 is accepted and stored like any other size; the value is only recorded here, not applied.
  if (kib < 0 || kib > vci::kCacheMostKib) return finish(lda, 0, vdb::kInvalidOption);
  s->read_cache_kib = kib;
  return finish(lda, 0, 0);
}

int vcidurable(vci::LogonArea* lda, int durable) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // Stored before apply, so session_apply_durable acts on the new value, and its code is the
  // result.
  s->durable = durable != 0;
  return finish(lda, 0, vdb::session_apply_durable(s));
}

int vcicompanion(vci::LogonArea* lda, vci::LogonArea* out) {
  if (lda == nullptr || out == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // out is logged off first when it still holds a session; a failure below leaves out with no
  // session and its code.
  if (session_of(out) != nullptr) vcilogoff(out);
  out->session = nullptr;
  vci::Session* c = nullptr;
  std::string detail;
  const int rc = vdb::session_companion(s, &c, &detail);
  if (rc != 0) return finish(out, 0, rc);
  out->session = c;
  return finish(out, 0, 0);
}

int vcilogonas(vci::LogonArea* lda, vci::LogonArea* out, const char* user) {
  if (lda == nullptr || out == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  if (session_of(out) != nullptr) vcilogoff(out);
  out->session = nullptr;
  vci::Session* as = nullptr;
  std::string detail;
  // A null user is passed as the empty name.
  const int rc = vdb::session_logon_as(s, user != nullptr ? user : "", &as, &detail);
  // As in vcilogon, the failure and its detail go on out, not on lda.
  vdb::note_logon_failure(rc != 0 ? out : nullptr, rc, rc != 0 ? std::move(detail) : std::string());
  if (rc != 0) return finish(out, 0, rc);
  out->session = as;
  return finish(out, 0, 0);
}

int vcireadonly(vci::LogonArea* lda) {
  vci::Session* s = session_of(lda);
  // 0 also when not logged on; the area's codes are untouched.
  return s != nullptr && s->read_only ? 1 : 0;
}

int vcitransaction(vci::LogonArea* lda) {
  vci::Session* s = session_of(lda);
  // Asks the session's own connection, not a read connection.
  return s != nullptr && s->conn->in_transaction() ? 1 : 0;
}

int vcienvexpand(const char* in, char* out, std::size_t size) {
  if (in == nullptr || out == nullptr || size == 0) return -1;
  std::string r;
  for (const char* p = in; *p;) {
    const char* close = *p == '%' ? std::strchr(p + 1, '%') : nullptr;
    // A reference needs a closing % and at least one character between: "%HOME%/x" becomes HOME's
    // value then "/x", an unset name gives nothing, and "%%" is copied as "%%".
    if (close != nullptr && close > p + 1) {
      std::string name(p + 1, static_cast<size_t>(close - p - 1));
      const char* v = std::getenv(name.c_str());
      r += v ? v : "";
      p = close + 1;
    } else {
      r += *p++;
    }
  }
  // The result must fit with its NUL; when it does not, out is left as an empty string.
  if (r.size() >= size) {
    out[0] = '\0';
    return -1;
  }
  std::memcpy(out, r.c_str(), r.size() + 1);
  return static_cast<int>(r.size());
}

uint64_t vciprepares(vci::LogonArea* lda) {
  vci::Session* s = session_of(lda);
  return s != nullptr ? s->prepares : 0;
}

int vcisnapshot(vci::LogonArea* lda, int begin) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // Any nonzero begin opens a use.
  if (begin != 0)
    vdb::session_snapshot_begin(s);
  else
    vdb::session_snapshot_end(s);
  return finish(lda, 0, 0);
}

int vcireadstate(vci::LogonArea* lda, uint64_t* reader, int64_t* changes) {
  *reader = 0;
  *changes = 0;
  // Both numbers are zeroed before any check, so every way out leaves them set.
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  // Inside the session's own transaction there is no snapshot state: zeros with code 0.
  if (s->conn->in_transaction()) return finish(lda, 0, 0);
  vdb::ReadConnection* r = vdb::session_snapshot_reader(s);
  if (r == nullptr) return finish(lda, 0, 0);
  int64_t count = 0;
  // A count that cannot be read also gives zeros with code 0.
  if (vdb::session_snapshot_changes(s, r, &count) != 0) return finish(lda, 0, 0);
  *reader = r->serial;
  *changes = count;
  return finish(lda, 0, 0);
}

int vcicatalogue(vci::LogonArea* lda, uint64_t* version) {
  if (lda == nullptr) return vdb::kNotLoggedOn;
  vci::Session* s = session_of(lda);
  if (s == nullptr) return finish(lda, 0, vdb::kNotLoggedOn);
  *version = 0;
  // Where the session's next query reads: in its read snapshot, when one
  // is open and no transaction of its own; else on its connection.
  if (!s->conn->in_transaction()) {
    // Only outside the session's own transaction does the snapshot's reader serve.
    if (vdb::ReadConnection* r = vdb::session_snapshot_reader(s); r != nullptr) {
      vdb::Statement* held = nullptr;
      const int rc = vdb::session_version_in_snapshot(s, *r->conn, &r->version, version, &held);
      if (held != nullptr) held->reset();  // the snapshot's read transaction stays
      return finish(lda, 0, rc);
    }
  }
  // With no snapshot open or a transaction of its own, the version is read on the session's
  // connection.
  return finish(lda, 0, vdb::session_catalogue_version(s, version));
}
