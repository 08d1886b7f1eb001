// The database call interface, under the names the kernel calls it by.
//
// Everything the kernel sends to the database goes through these calls; the
// kernel never talks to the storage engine itself.  A connection is a logon
// area, a statement is a cursor area; each call answers 0 on success and
// otherwise the database return code (1403 no more rows, 1007 end of the
// select list, 942 no such table ...), which it also leaves in the area's
// `return_code` together with the call's `function_code`.
//
// Names: the records live in namespace `vci` (the kernel handle holds a
// `vci::LogonArea*`); the calls are global functions, as the kernel writes
// them (`VPARSE(area, text, -1, 0, 2)`).  Arguments the kernel passes as 0 or
// -1 that have no meaning here are accepted and ignored.
//
// Values are bound and defined by address: a bind is read at every execute,
// a define is written at every fetch.  External types: 1 text with a length,
// 3 signed 32-bit integer, 5 NUL-terminated text, 8 LONG text, 24 LONG RAW,
// 68 unsigned integer (2 or 4 bytes), 94 long varchar and 95 long varraw
// (4-byte length in front of the value), 96 character text of a given length.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vci {

struct Session;  // one logged-on session (session.h)
struct Cursor;   // one statement of a session (cursor.h)

// Function codes left in the areas by each call.
enum FunctionCode : uint8_t {
  kFnExecute = 4,     // VEXN
  kFnDefine = 8,      // VDEFIN
  kFnFetch = 12,      // VFETCH, VFEN
  kFnOpen = 14,       // VOPEN
  kFnClose = 16,      // VCLOSE; a cursor whose last code is 16 counts as closed
  kFnBindValue = 28,  // VBNDRV
  kFnCancel = 52,     // VCAN
  kFnParse = 54,      // VPARSE
  kFnExecFetch = 56,  // VEXFET
  kFnLongFetch = 58,  // VFLNG
  kFnDescribe = 60,   // VDESCR
  kFnBindArray = 62,  // VBNDRA
};

// External (program-side) data types of binds and defines.
enum ExternalType : int {
  kExtText = 1,          // text of the given length, no terminator
  kExtInteger = 3,       // signed integer of 1, 2, 4 or 8 bytes
  kExtString = 5,        // NUL-terminated text
  kExtLong = 8,          // LONG text
  kExtLongRaw = 24,      // LONG RAW bytes
  kExtUnsigned = 68,     // unsigned integer of 1, 2, 4 or 8 bytes
  kExtLongVarchar = 94,  // 4-byte length, then the text
  kExtLongVarraw = 95,   // 4-byte length, then the bytes
  kExtChar = 96,         // character text of the given length
};

// Internal (described) column types answered by VDESCR.
enum InternalType : int16_t {
  kTypeVarchar2 = 1,  // VARCHAR2(n), VARCHAR(n): size n
  kTypeNumber = 2,    // NUMBER: size 22
  kTypeLong = 8,      // LONG
  kTypeDate = 12,     // DATE: size 7
  kTypeRaw = 23,      // RAW(n): size n
  kTypeLongRaw = 24,  // LONG RAW
  kTypeChar = 96,     // CHAR(n): size n
};

// The connection.  Zero-initialise before vcilogon.
struct LogonArea {
  uint32_t rows_processed = 0;  // unused on the logon area, kept for symmetry
  uint8_t function_code = 0;    // function code of the last call
  uint16_t return_code = 0;     // return code of the last call (0 ok)
  Session* session = nullptr;   // the session, null when not logged on
};

// The largest page cache a session may be given (vcicachesize), KiB: 1 TiB.
inline constexpr int32_t kCacheMostKib = 1073741824;

// Passed to the logon only; holds nothing this layer needs.
struct HostArea {
  unsigned char reserved[256] = {};  // untouched
};

// One statement.  Zero-initialise before VOPEN.
struct CursorArea {
  uint32_t rows_processed = 0;  // rows so far, cumulative over executes and fetches
  uint8_t function_code = 0;    // function code of the last call
  uint16_t return_code = 0;     // return code of the last call (0 ok)
  Cursor* cursor = nullptr;     // the open statement, null when closed
};

}  // namespace vci

// Logs on with connect text "user/password[@database]" (len -1 or the
// text's length); database names the database file, else VLM_DATABASE,
// else velmor.db in the current directory.  An unknown user and a wrong
// password give the same code, 1017.  The password is wiped after the check.
int vcilogon(vci::LogonArea* lda, vci::HostArea* hda, const char* connect, int len, int mode = 0, int reserved1 = -1,
             int reserved2 = -1);

// True when the file `path` is, under any name, the database file a logon
// with `connect` opens (the rule of vcilogon) or that file's -wal or -shm
// file, also one not there yet (no session has the database open), which
// writing `path` would make.  A program checks a file it is told to write with this before
// it opens it: writing there would destroy the database.  Nothing of the
// password is read.
bool vcinamesdatabase(const char* connect, int len, const char* path);

// Logs off: commits pending work, closes the session's cursors.
int vcilogoff(vci::LogonArea* lda);

// Opens a cursor on the connection.  The further arguments are ignored.
int VOPEN(vci::CursorArea* cda, vci::LogonArea* lda, const char* dbn = nullptr, int dbnl = -1, int arsize = -1,
          const char* uid = nullptr, int uidl = -1);

// Closes the cursor; function code 16 afterwards.
int VCLOSE(vci::CursorArea* cda);

// Parses a statement (len -1: NUL-terminated).  DDL runs here and commits;
// a query or DML is compiled here, so that 942 and 904 surface at parse.
// A procedural block without a recogniser answers 6550.
int VPARSE(vci::CursorArea* cda, const char* sql, int len = -1, int defer = 0, int lang = 2);

// Describes select-list item `position` (from 1): its internal type, size
// and name (IN: *name_len the buffer size; OUT: the name's length).  1007
// past the last item.  Any OUT pointer may be null.
int VDESCR(vci::CursorArea* cda, int position, int32_t* size, int16_t* type, char* name, int32_t* name_len,
           int32_t* display_size = nullptr, int16_t* precision = nullptr, int16_t* scale = nullptr,
           int16_t* null_ok = nullptr);

// Binds one value by name (":name" or "name", name_len -1: NUL-terminated).
// The value is read at each execute (by address); indicator -1 binds NULL.
// 1036 when the statement has no such name (the cursor stays usable).
int VBNDRV(vci::CursorArea* cda, const char* name, int name_len, void* value, int32_t size, int type, int scale = -1,
           int16_t* indicator = nullptr, const char* fmt = nullptr, int fmt_len = -1, int fmt_type = -1);

// Binds an array by name: element i of an execute for n rows is at
// data + i*size, with indicators[i] and lengths[i] when given (lengths null:
// text up to its NUL, 94/95 by their prefix).  For block out-binds
// max_count/cur_count give the array's capacity and returned element count.
int VBNDRA(vci::CursorArea* cda, const char* name, int name_len, void* data, int32_t size, int type, int scale = -1,
           int16_t* indicators = nullptr, uint16_t* lengths = nullptr, uint16_t* rcodes = nullptr,
           int32_t max_count = 0, uint32_t* cur_count = nullptr, const char* fmt = nullptr, int fmt_len = -1,
           int fmt_type = -1);

// Defines select-list item `position` (from 1) over arrays: row i goes to
// data + i*size, its indicator (-1 null, else 0 or the original length when
// truncated), length and per-row return code (1405 null, 1406 truncated).
// With per-row codes, the fetch itself reports neither.
int VDEFIN(vci::CursorArea* cda, int position, void* data, int32_t size, int type, int scale = -1,
           int16_t* indicators = nullptr, const char* fmt = nullptr, int fmt_len = -1, int fmt_type = -1,
           uint16_t* lengths = nullptr, uint16_t* rcodes = nullptr);

// Executes for array rows offset .. offset+n-1 (a query or DDL: once),
// stopping at the first failing row, whose error is the result; the rows
// before it stay and rows_processed counts them.  n = 0 does nothing.
int VEXN(vci::CursorArea* cda, int n, int offset = 0);

// As VEXN, but the rows of a DML statement go in together or not at all:
// on a failure (the first failing row's error is the result) none of them
// stays, while the earlier work of the transaction does, and rows_processed
// is 0.  The array insert of the row buffer uses it.
int VEXNALL(vci::CursorArea* cda, int n, int offset = 0);

// Executes a query and fetches up to n rows; with cancel the rest of the
// result is discarded afterwards.
int VEXFET(vci::CursorArea* cda, int n, int cancel = 0, int exact = 0);

// Fetches up to n rows into the defines.  1403 when the end was reached
// during the call (rows may have arrived: see rows_processed); 1002 after.
int VFEN(vci::CursorArea* cda, int n);

// Fetches one row.
int VFETCH(vci::CursorArea* cda);

// Copies up to `size` bytes of long column `position` of the current row,
// from byte `offset`, into buf (*ret_len the bytes copied; may be null).
// 0 when the rest fitted, 1406 when more follows, 1403 nothing left.
int VFLNG(vci::CursorArea* cda, int position, void* buf, int32_t size, int type, uint32_t* ret_len, int32_t offset);

// Cancels the current query: the next execute starts afresh.
int VCAN(vci::CursorArea* cda);

// Commits / rolls back the session's transaction.  Cursors stay open.
int vcicommit(vci::LogonArea* lda);
int vcirollback(vci::LogonArea* lda);

// Savepoints for the kernel's own use: a savepoint `name` (letters, digits,
// '_', '$', '#') inside the transaction, and a rollback of the work after it.
int vcisavepoint(vci::LogonArea* lda, const char* name);
int vcirollbackto(vci::LogonArea* lda, const char* name);

// Message text of a return code as "VLM-NNNNN: text" into buf (always
// NUL-terminated when size > 0); answers the text's length.  lda may be
// null; with a session, the last detailed text of that code is given.
int vcimsgtext(vci::LogonArea* lda, int16_t code, char* buf, std::size_t size);

// Expands %NAME% environment references of `in` into out (size bytes);
// answers the length, or -1 when the result does not fit.
int vcienvexpand(const char* in, char* out, std::size_t size);

// The audit session id of the session (userenv('SESSIONID')), 0 when not
// logged on.
uint32_t vcisessionid(vci::LogonArea* lda);

// The session user's name (upper case, as USER answers it) into out (size
// bytes, with its NUL), without a statement: it never changes while the
// session is logged on.  0; 1012 when not logged on; 1406 when it does
// not fit.
int vcisessionuser(vci::LogonArea* lda, char* out, std::size_t size);

// Sets the page cache of the session's connection (the one its changes
// go through) to `kib` KiB of database pages, from 1 to vci::kCacheMostKib;
// its second connections (vcicompanion) take the same, and so do its read
// connections unless vcireadcachesize gave them one of their own.  A
// session's cache starts at the backend's default (2 MiB); a session that
// changes many pages in one transaction (a large sync's inserts all over
// the index) keeps them in memory with a larger one.  0,
// or 922 ("missing or invalid option") for a size out of range, or 1012
// when not logged on.
int vcicachesize(vci::LogonArea* lda, int32_t kib);

// Sets the page cache of the session's read connections (those its
// queries run on while it has no transaction open: an index run's
// documents among them) to `kib` KiB, whatever vcicachesize gives the
// connections that write; 0 makes them follow vcicachesize again.  A read
// connection takes it when it next serves a query.  0, 922 for a size out
// of range (below 0 or above vci::kCacheMostKib), or 1012 when not logged
// on.
int vcireadcachesize(vci::LogonArea* lda, int32_t kib);

// Whether the session's commits wait for the disk: 1 (every session
// starts so) or 0.  At 0 a commit returns once its pages are in the log
// file, and a crash of the machine (not of the process) may take back the
// last such commits, never more and never half of one; the database stays
// whole.  The next commit at 1 makes them durable with its own.  For work
// that nobody reads until a later durable commit publishes it, and that a
// new run redoes when it is lost.  Asked inside a transaction, the setting
// holds from the end of that transaction on (commit or rollback).  0, or
// 1012 when not logged on.
int vcidurable(vci::LogonArea* lda, int durable);

// Logs `out` on as a second connection of the session of `lda`, for work
// on another thread beside it (vdb::session_companion): the same user,
// rights and audit session id, its own connection, cursors, statement
// cache and error state; vcilogoff ends it and leaves `lda`'s session as
// it is.  0; 1012 when `lda` is not logged on; another code (on `out`)
// when no second connection can be had (a read-only or traced session).
int vcicompanion(vci::LogonArea* lda, vci::LogonArea* out);

// Logs `out` on to the database of `lda`'s session as user `user`
// (case-blind), without a password, for the work a server does for the
// user who asked for it (drserver serve): a session of its own, with that
// user's rights and schema, its own audit session id and registration, the
// page cache of `lda`'s session.  Only an administrator's session may:
// administrators reach every schema already (vdb::session_logon_as).  0;
// 1012 when `lda` is not logged on; on `out`: 1031 when `lda`'s user is no
// administrator, 1017 for a user that does not exist.
int vcilogonas(vci::LogonArea* lda, vci::LogonArea* out, const char* user);

// 1 when the session's database can only be read (its file or medium is
// not writable): the session was not registered (audit session id 0) and
// every change answers 16000.  0 otherwise, and when not logged on.
int vcireadonly(vci::LogonArea* lda);

// 1 when the session has a transaction open (changes, a savepoint or FOR
// UPDATE since its last commit or rollback), 0 otherwise, and when not
// logged on.
int vcitransaction(vci::LogonArea* lda);

// The backend statements prepared so far for the session's cursors and
// native routines (the statement cache serves a text run before without
// one); 0 when not logged on.
uint64_t vciprepares(vci::LogonArea* lda);

// The catalogue's version into *version as the session's next query reads
// it (in the session's read snapshot when one is open and the session has
// no transaction of its own, else now): every DDL of any session (a table
// made or dropped, a grant) moves it on, so a caller that keeps what it
// read of the catalogue knows whether to read it again.  Cheap while
// nothing was committed since it was last read (the file's change count
// alone is read).  0; the database's code when it cannot be read; 1012
// when not logged on.
int vcicatalogue(vci::LogonArea* lda, uint64_t* version);

// The state of the database that the session's read snapshot reads, as
// two numbers that stay the same while nothing is committed to the
// database (by any session or process, the session's own commits
// included): *reader names the snapshot's read connection (a number no
// other connection of the process is given) and *changes is its change
// count, read in the snapshot's read transaction (begun by this call when
// none is open).  Both 0 when there is no such state: no snapshot is open,
// the session has a transaction of its own open (its queries then read
// its changes, committed or not, on its own connection), or the count
// cannot be read.  For a caller that keeps what it read in one state for
// the next queries of the session.  0; 1012 when not logged on.
int vcireadstate(vci::LogonArea* lda, uint64_t* reader, int64_t* changes);

// The session's read snapshot: `begin` 1 opens one (or one more use of the
// one open: uses nest), 0 ends a use.  While one is open, the queries the
// session executes outside a transaction of its own all read one state of
// the database, in one read transaction begun at the first of them and
// ended with the last use (also at the session's commit or rollback, and
// after a query fails: the next query then begins another).  For an
// operation that runs many statements, so that they see one consistent
// state and pay the begin and end of a read once.  An end with none open
// does nothing.  0, or 1012 when not logged on.
int vcisnapshot(vci::LogonArea* lda, int begin);

namespace vci {

// One use of the session's read snapshot for the guard's scope (vcisnapshot
// 1 at construction, 0 at destruction, on every way out).  A null area, or
// one not logged on, holds nothing.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(LogonArea* lda) : lda_(lda) { held_ = lda_ != nullptr && vcisnapshot(lda_, 1) == 0; }
  ~ReadSnapshot() {
    if (held_) vcisnapshot(lda_, 0);
  }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

 private:
  LogonArea* lda_;
  bool held_ = false;
};

}  // namespace vci
