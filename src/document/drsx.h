// Datastores: the class-1 components that select a policy's documents and
// hand out one document at a time (text key, operation, text).
//
// Every member shares one record (DrsxStore) and the operations open,
// opendml, openkeys, count and close; next, read, seek, tell and free are
// the member's own.  The selection (drsxselect) prepares one SELECT on the
// selection cursor; drsxfetch brings its rows in arrays into the fetch
// buffer, and drsxnext takes them one at a time.  A text key is the key
// column's value, or with several key columns the values each escaped
// (a backslash before every single-byte '\' and ',') and joined by ','.
//
// A long value longer than the fetch buffer is cut there; read continues
// past the buffer on the piece cursor, which selects the current row once
// and hands out every further piece from that row at the read position, so
// a document costs one execution however long it is and however often it
// is seeked and read again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/drdobj.h"
#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Sizes of the record.
inline constexpr std::size_t kDrsxKeySize = 257;    // text key with its NUL
inline constexpr int kDrsxMaxKeys = 16;             // key columns at most
inline constexpr std::size_t kDrsxNameSize = 65;    // key column name / split value slot
inline constexpr std::size_t kDrsxEscSize = 130;    // one escaped value at most
inline constexpr int kDrsxMaxRows = 100;            // rows per fetch at most
inline constexpr int kDrsxGroup = 50;               // single-column keys bound per execution
inline constexpr std::size_t kDrsxTextBuf = 65535;  // the fetch buffer of the text column
inline constexpr std::size_t kDrsxPathSize = 1024;  // path, http_proxy, no_proxy (with the NUL)
inline constexpr std::size_t kDrsxTableSize = 98;   // owner.table

// Datastore members (object numbers of class 1).
enum class DrsxKind : std::int32_t { kDirect = 1, kDetail = 2, kUrl = 4 };

// Attribute codes of a "Data Store" preference, read once by drsxcreate;
// the names are the attributes' own (code 1 has none).  Numbers out of
// their range are clamped with warnings 10704 and 10705, and creation
// fails; a text of 1024 bytes or more fails with 10706.
inline constexpr std::int32_t kDrsxAttrJoin = 1;        // detail rows: 0 ends each row with a line feed (low byte)
inline constexpr std::int32_t kDrsxAttrBufsize = 2;     // fetch buffer bytes per row, 2048 to 65535
inline constexpr std::int32_t kDrsxAttrPath = 3;        // file datastore: the folder file names are relative to
inline constexpr std::int32_t kDrsxAttrTimeout = 4;     // URL datastore: seconds, 15 to 3600
inline constexpr std::int32_t kDrsxAttrMaxthreads = 5;  // URL datastore: fetches at once, 1 to 1024
inline constexpr std::int32_t kDrsxAttrUrlsize = 6;     // URL datastore: bytes of a URL, 32 to 65535
inline constexpr std::int32_t kDrsxAttrMaxurls = 7;     // URL datastore: rows of a batch, 1 and up
inline constexpr std::int32_t kDrsxAttrMaxdocsize = 8;  // URL datastore: bytes of a document, 256 and up
inline constexpr std::int32_t kDrsxAttrHttpProxy = 9;   // URL datastore: the proxy, text
inline constexpr std::int32_t kDrsxAttrNoProxy = 10;    // URL datastore: hosts fetched without the proxy, text

// Defaults of the number attributes.
inline constexpr std::int32_t kDrsxDefaultBufsize = 2001;  // 16000 for a LONG or LONG RAW text column
inline constexpr std::int32_t kDrsxDefaultLongBufsize = 16000;
inline constexpr std::int32_t kDrsxDefaultTimeout = 30;
inline constexpr std::int32_t kDrsxDefaultMaxthreads = 8;
inline constexpr std::int32_t kDrsxDefaultUrlsize = 256;
inline constexpr std::int32_t kDrsxDefaultMaxurls = 256;
inline constexpr std::int32_t kDrsxDefaultMaxdocsize = 2097152;

// Selection modes.
enum class DrsxMode : std::int32_t {
  kNone = 0,
  kAll = 1,      // every row of the slice
  kChanged = 2,  // the pending inserts and updates of the session
  kDeleted = 3,  // the pending deletions of the session
  kKeys = 4,     // the rows of a key list
  kResume = 5,   // like kAll, without what the resumed run indexed
};

// Operations delivered by next.
inline constexpr std::int32_t kDrsxOpOther = 0;
inline constexpr std::int32_t kDrsxOpInsert = 1;
inline constexpr std::int32_t kDrsxOpUpdate = 2;
inline constexpr std::int32_t kDrsxOpDelete = 3;
inline constexpr std::int32_t kDrsxOpEnd = 4;

// Error numbers of the datastores.
inline constexpr int kDrsxErrDatastore = 10000;  // (table, text column) after every failure
inline constexpr int kDrsxErrRange = 10704;      // ("Data Store", attribute, min, max)
inline constexpr int kDrsxErrValue = 10705;      // ("Data Store", attribute, given value)
inline constexpr int kDrsxErrTextLong = 10706;   // ("Data Store", attribute, 1024)
inline constexpr int kDrsxErrAttr = 100;         // unknown attribute code (internal)
inline constexpr int kDrsxErrKey = 50854;        // a key column came back null or cut (internal)
inline constexpr int kDrsxErrLimits = 50856;  // key columns, names or statements beyond the record's limits (internal)
// The database's "snapshot too old": the selection runs again after the
// last row delivered (the other answers are vdb's, platform/db/call/errors.h).
inline constexpr int kDrsxSnapshotTooOld = 1555;

struct DrsxStore;

// The datastore operations, in slot order; the object comes first.
using DrsxOpen = int (*)(void* ds, std::int32_t p, std::int32_t q, char letter, std::int32_t run_seq);
using DrsxOpenDml = int (*)(void* ds);
using DrsxOpenKeys = int (*)(void* ds, const char (*keys)[kDrsxKeySize], std::int32_t nkeys);
using DrsxCount = int (*)(void* ds, std::int32_t* count);
using DrsxNext = int (*)(void* ds, std::int32_t* op, char* key);
using DrsxRead = int (*)(void* ds, char* buf, std::int32_t size, std::int32_t* count);
using DrsxSeek = int (*)(void* ds, std::int32_t offset, std::int32_t origin);
using DrsxTell = int (*)(void* ds, std::int32_t* pos);
using DrsxClose = int (*)(void* ds, std::int32_t code);
using DrsxFree = int (*)(void* ds);

// Rows of one array fetch.
struct DrsxFetch {
  std::uint16_t bufsize;  // text bytes per row
  std::int32_t rows;      // rows per fetch (at most 100)
  bool exec_pending;      // the next fetch executes the statement first
  std::int32_t held;      // rows in the buffer
  std::int32_t cur;       // current row (1-based once next has taken one)
  std::int32_t pos;       // read position in the current document
  bool end_seen;          // the cursor reported its end
  bool piece_held;        // the piece cursor holds the current row's long value
  std::int32_t long_len;  // length of that value once its end was seen, else -1
  char* text;             // rows x bufsize bytes, made at the first selection
  std::uint16_t text_len[kDrsxMaxRows];
  std::uint16_t text_rc[kDrsxMaxRows];
  std::int16_t text_ind[kDrsxMaxRows];
  std::int32_t doc_len;  // bytes of the current row's value in the fetch buffer
  char key[kDrsxMaxKeys][kDrsxMaxRows][kDrsxKeySize];
  std::uint16_t key_len[kDrsxMaxKeys][kDrsxMaxRows];
  std::uint16_t key_rc[kDrsxMaxKeys][kDrsxMaxRows];
  char line[kDrsxMaxRows][kDrsxKeySize];
  std::uint16_t line_len[kDrsxMaxRows];
  std::uint16_t line_rc[kDrsxMaxRows];
  std::int16_t line_ind[kDrsxMaxRows];
  char oper[kDrsxMaxRows][2];
};

// The datastore record.
struct DrsxStore {
  DrdTemplate tmpl;  // class 1, member's object number
  DrsxOpen open;
  DrsxOpenDml opendml;
  DrsxOpenKeys openkeys;
  DrsxCount count;
  DrsxNext next;
  DrsxRead read;
  DrsxSeek seek;
  DrsxTell tell;
  DrsxClose close;
  DrsxFree free;

  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t policy_id;
  std::int32_t pref_id;
  DrsxMode mode;
  DrsxKind kind;
  std::int32_t doc_count;                               // documents of the open selection
  std::uint8_t attr1;                                   // detail rows: 0 ends every row with a line feed
  const char (*keylist)[kDrsxKeySize];                  // the caller's key list (not owned)
  char bind1[kDrsxGroup][kDrsxKeySize];                 // single-column key binds
  char bindn[kDrsxGroup][kDrsxMaxKeys][kDrsxNameSize];  // multi-column key binds
  std::int32_t nkeys;                                   // keys in the key list
  std::int32_t keys_bound;                              // keys bound so far
  std::int32_t group;                                   // keys per execution
  std::int32_t p, q;                                    // server count and number (":p", ":q")
  std::int32_t run_seq;                                 // run resumed in mode 5
  std::int32_t coltype;                                 // 8 LONG, 24 LONG RAW, 1 characters
  std::int32_t keytype;                                 // 2 numeric
  char table[kDrsxTableSize];
  char column[2000];
  char keycols[kDrsxKeySize];
  char linecol[33];
  std::uint16_t nkeycols;  // 1 to 16
  std::uint16_t saved_nkeycols;
  char keyname[kDrsxMaxKeys][kDrsxNameSize];
  vci::CursorArea sel;    // selection cursor
  vci::CursorArea piece;  // piece cursor of long values
  DrsxFetch f;
  char last[kDrsxMaxKeys][kDrsxKeySize];  // keys of the last row delivered (":lp1" ...)
  char last_line[kDrsxKeySize];           // its line value (":last_lineno")
  char path[kDrsxPathSize];
  std::int32_t timeout, maxthreads, urlsize, maxurls, maxdocsize;
  char http_proxy[kDrsxPathSize];
  char no_proxy[kDrsxPathSize];
  Druvf vf;                                 // current document of the detail and file datastores
  std::int32_t sid;                         // audit session id bound as ":sid"
  char keybuf2[kDrsxKeySize];               // look-ahead key of the detail datastore
  char curkey[kDrsxMaxKeys][kDrsxKeySize];  // keys of the current row, bound to the piece statement
  char curline[kDrsxKeySize];               // its line value
  bool fresh_selection;                     // set by every selection; the URL datastore starts its batches over
  void* url;                                // the URL datastore's batch state (drsurl.h), else null
};

// ---- shared operations (slots 0 to 3 and 8) --------------------------------

// What sets a member apart: its factory row (the template's object
// number) and its own operations, slots 4 to 7 and 9.
struct DrsxMember {
  std::uint32_t obj;  // object number of class 1
  DrsxNext next;      // slot 4
  DrsxRead read;      // slot 5
  DrsxSeek seek;      // slot 6
  DrsxTell tell;      // slot 7
  DrsxFree free;      // slot 9
};

// Makes the record of a member of kind `kind` for policy `policy_id`, its
// template and slots filled (the shared operations and `member`'s), and
// reads preference `pref_id`'s attributes.  Null on failure (10900 for
// memory; otherwise the specific entry and 10000).
DrsxStore* drsxcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id, DrsxKind kind,
                      const DrsxMember& member);
int drsxopen(void* ds, std::int32_t p, std::int32_t q, char letter, std::int32_t run_seq);
int drsxopendml(void* ds);
int drsxopenkeys(void* ds, const char (*keys)[kDrsxKeySize], std::int32_t nkeys);
int drsxcount(void* ds, std::int32_t* count);
int drsxclose(void* ds, std::int32_t code);

// ---- the direct datastore (slots 4 to 7 and 9) -----------------------------
int drsxnext(void* ds, std::int32_t* op, char* key);
int drsxread(void* ds, char* buf, std::int32_t size, std::int32_t* count);
int drsxseek(void* ds, std::int32_t offset, std::int32_t origin);
int drsxtell(void* ds, std::int32_t* pos);
int drsxfree(void* ds);

// ---- keys -------------------------------------------------------------------

// Escapes `value` into out (size bytes with the NUL): 0; 1 when the
// escaped value is longer than 130 bytes or does not fit (nothing pushed).
int drsxkeyesc(DrsxStore* ds, const char* value, char* out, std::size_t size);
// Splits a text key into values: 0; 1 when a value is longer than 64
// bytes or there are more than 16 values (nothing pushed).  *n gets the
// number of values when not null.
int drsxkeysplit(DrsxStore* ds, const char* key, char (*values)[kDrsxNameSize], int* n = nullptr);

// ---- selection and fetch ------------------------------------------------------
int drsxselect(DrsxStore* ds, DrsxMode mode, std::int32_t p, std::int32_t q, const char (*keys)[kDrsxKeySize],
               std::int32_t nkeys);
int drsxfetch(DrsxStore* ds);
int drsxunread(DrsxStore* ds);
// The restart condition of a resumed run (mode 5) into *cond: 0, or 1 with
// the error pushed.
int drsxrestart(DrsxStore* ds, std::string* cond);
// The parts of it made from the index log's values, appended to *cond:
// "and KEY > v " for the lowest last document `v` of the unfinished rows
// (nothing for the null mark " " or several key columns), and the range
// [first, last] that one population row delivered, left out.  0, or 1
// with the error pushed for a value that cannot be used.
int drsxrestlast(DrsxStore* ds, const char* v, std::string* cond);
int drsxrestrange(DrsxStore* ds, const char* first, const char* last, std::string* cond);

// Pushes 10000 with the table name and the text column; answers 1.
int drsxfail(DrsxStore* ds);

// ---- members -----------------------------------------------------------------
// The spooling members' document in the virtual file: drsxspoolstart
// empties it for writing, drsxspoolend closes it and reopens it for reading
// at 0.  0, or 1.
int drsxspoolstart(DrsxStore* ds);
int drsxspoolend(DrsxStore* ds);
// Results of drsxspoolfile other than 0.
inline constexpr int kDrsxFileOpen = 1;  // not opened, or no regular file: its error pushed
inline constexpr int kDrsxFileSize = 2;  // longer than `maxdocsize`: nothing pushed
inline constexpr int kDrsxFileCopy = 3;  // reading or spooling failed: nothing pushed
// Error number of a name that is no regular file (a directory, a FIFO, a
// device), pushed with the name.
inline constexpr int kDrsxErrNotRegular = 11624;
// Spools the local file `name` (one trailing newline dropped; inside
// directory `dir` unless that is empty) into the virtual file: 0, or one
// of the results above.  The file is opened without blocking and read only
// when it is a regular file (a FIFO would wait for a writer for ever, a
// device would never end), and at most `maxdocsize` bytes of it.  A
// directory that cannot be used pushes 11107, a name that cannot 11108, a
// file that cannot be opened 11101, anything but a regular file 11624.
int drsxspoolfile(DrsxStore* ds, const char* dir, const char* name);
void* drsdircreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id);
// The detail datastore: one document of the consecutive rows of one key, in
// line order.
void* drsdetcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id);
int drsdetnext(void* ds, std::int32_t* op, char* key);
int drsdetread(void* ds, char* buf, std::int32_t size, std::int32_t* count);
int drsdetseek(void* ds, std::int32_t offset, std::int32_t origin);
int drsdettell(void* ds, std::int32_t* pos);
int drsdetfree(void* ds);
// The file datastore: the text column names a file, relative to `path`; a
// file longer than `maxdocsize` fails with 11618 (with its name).
void* drsfilecreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id);
int drsfilenext(void* ds, std::int32_t* op, char* key);
int drsfileread(void* ds, char* buf, std::int32_t size, std::int32_t* count);
int drsfileseek(void* ds, std::int32_t offset, std::int32_t origin);
int drsfiletell(void* ds, std::int32_t* pos);
int drsfilefree(void* ds);
