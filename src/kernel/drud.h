// DDL and DML builders, the statement runner, work partitions and the index
// log (drud).
//
// The kernel creates, fills and drops its per-policy objects (index tables,
// indexes, sequences, synonyms, stored-query tables) from descriptions in
// memory.  The builders turn a description into one statement text and run
// it through drudrun, which knows the server answers that mean "the name is
// taken" (955) or "the object is gone" (942, 2289): such an answer is no
// failure, it clears the caller's done flag.  A create with replace drops
// the object of that name and runs the statement once more.
//
// Every name a builder formats into a statement (object, owner, column,
// partition table) must be a plain name "[owner.]name", each part a letter
// followed by letters, digits, '_', '$' or '#' (at most 30 bytes) or a
// quoted name of 1 to 30 bytes without quotes, colons or control characters
// inside.  Anything else is refused with 50610
// before any SQL runs.  The clause texts of a description (tablespace,
// storage, further clause) come from preference attributes and are passed
// on: the database accepts only its fixed list of clause forms.
//
// Work partitions and the index log (drudstatus, drudclaim, drudlogins,
// drudlogupd) let several server processes share one long index operation:
// each call opens its own cursor, runs one statement with binds, commits
// (except a flush mark, event 'Y') and frees the cursor on every path.
//
// All routines answer 0 or 1 (1 with the error pushed) unless stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"
#include "platform/core/heap.h"
#include "platform/db/vci.h"

struct DrdIter;

// Error numbers of the builders.
inline constexpr int kDrudCreateFailed = 10538;  // creating a table or index failed (kind 2)
inline constexpr int kDrudFormat = 50100;        // a statement could not be formatted (internal)
inline constexpr int kDrudNameUsed = 50606;      // the object name is in use (internal, kind 2)
inline constexpr int kDrudBadName = 50610;       // a name that is not a plain [owner.]name (kind 2)

// One column of a table description.
struct DrudColumn {
  const char* type;      // column type as written after the name in DDL ("varchar2(64) not null")
  const char* name;      // column name; null ends the column array
  std::int32_t exttype;  // external type used when binding or defining the column
};

// A table description.
struct DrudTable {
  const char* name;        // table name, "[owner.]name"
  const char* tablespace;  // tablespace name, or null
  const char* storage;     // storage clause text, or null
  const char* clause;      // further clause text (appended unchanged), or null
  DrudColumn* columns;     // columns, ended by an entry whose name is null
  std::int32_t count;      // set by drudcrtab, drudinsert and drudselect to the number of columns
};

// An index description.
struct DrudIndex {
  const char* name;            // index name
  std::uint8_t unique;         // 1: a unique index
  const char* table;           // table name
  const char* const* columns;  // column names
  std::uint16_t count;         // number of columns
  const char* tablespace;      // tablespace name, or null
  const char* storage;         // storage clause text, or null
  const char* clause;          // further clause text, or null
};

// A sequence description (passed by value).
struct DrudSequence {
  std::int16_t increment;  // 0 omits the clause
  std::int32_t start;      // used when minimum <= start <= maximum
  std::int32_t maximum;    // minimum and maximum used when minimum < maximum
  std::int32_t minimum;
  std::uint8_t cycle;    // 1: " cycle"
  std::int32_t cache;    // below 1 omits the clause
  std::uint8_t order;    // 1: " order"
  std::uint8_t replace;  // 1: drop an existing sequence of that name first
};

// One placeholder of a built insert or select: where it lies in the
// statement text and how long it is.
struct DrudPlaceholder {
  const char* text;     // address of the placeholder within the statement
  std::int32_t length;  // its length in bytes
};

// drudrun: opens a cursor on the handle's connection, parses `sql` and, when
// the parse succeeded, executes it once; closes the cursor.  A parse that
// the server answers with 955, 942 or 2289 sets *done to 0 and is no
// failure; a successful parse sets *done to 1.  Any other parse failure
// prints "Failed to parse generated SQL..." with the statement and the code
// on standard output; with `rcode` the code is stored there and nothing is
// pushed, else the database's text and 50801 are pushed.  Open, execute
// and close failures push the database's text (50800 for the open).
int drudrun(KernelHandle* kh, const char* sql, std::uint8_t* done, int* rcode);

// drudcrtab: builds "create table %s " and the column list, " tablespace
// %s", " storage (%s)", " %s" into buf (size bytes) and runs it; sets
// t->count.  A name in use fails with 50606 unless `replace` is 1, which
// drops the table and creates it again.  50600 for a description without
// columns; 10538 after a failing create.
int drudcrtab(KernelHandle* kh, DrudTable* t, char* buf, std::size_t size, std::uint8_t replace);

// drudcridx: "create %s index %s on %s " ("unique" or an empty text), the
// column list and the clauses, in a 256-byte buffer; replace as for
// drudcrtab.  50600 for fewer than one column.
int drudcridx(KernelHandle* kh, const DrudIndex* ix, std::uint8_t replace);

// drudcrseq: "create sequence %s" with the clauses the description sets,
// in a 256-byte buffer; seq.replace as for drudcrtab.
int drudcrseq(KernelHandle* kh, const char* name, DrudSequence seq);

// drudcrsyn: "create synonym %s for %s" (synonym, target).  50600 without a
// target or a name.
int drudcrsyn(KernelHandle* kh, const char* target, const char* synonym, std::uint8_t replace);

// drudclauses: the clause texts of a description, read from preference
// attributes: attribute `code` the tablespace, code + 1 the storage clause,
// code + 2 the further clause; each null when its attribute is missing or
// empty, all three null without attributes (`attrs` null).
void drudclauses(DrdIter* attrs, std::int32_t code, const char** tablespace, const char** storage, const char** clause);

// Drops and truncation; dropping an object that does not exist succeeds.
int druddrptab(KernelHandle* kh, const char* name);  // "drop table %s"
int drudtrunc(KernelHandle* kh, const char* name);   // "truncate table %s"
int druddrpseq(KernelHandle* kh, const char* name);  // "drop sequence %s"
int druddrpidx(KernelHandle* kh, const char* name);  // "drop index %s"
int druddrpsyn(KernelHandle* kh, const char* name);  // "drop synonym %s"

// drudinsert: builds "insert into %s (c1,c2,...) values(:v0,:v1,...)" into
// buf, records each placeholder in `list` (one entry per column), sets
// t->count and parses the statement on the open cursor `cda`.
int drudinsert(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size,
               vci::CursorArea* cda);

// drudbind: binds placeholder i to values[i] (sizes[i] bytes, column i's
// external type) and executes once.
int drudbind(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
             void* const* values, vci::CursorArea* cda);

// drudbindn: binds placeholder i to the array values[i] of elements of
// sizes[i] bytes with the indicators indicators[i], then executes for
// `rows` rows.
int drudbindn(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
              std::int16_t* const* indicators, void* const* values, std::int32_t rows, vci::CursorArea* cda);

// drudselect: builds "select c1,c2,... from %s " with "where %s " and
// "order by %s" when those texts are given and not empty, sets t->count,
// parses on `cda`, then records every ':' of the statement as a placeholder
// running to the next blank (or the end) in `list`, their number in *count
// when count is not null.  `list` must hold one entry per ':' of the text.
int drudselect(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size, const char* where,
               const char* order, vci::CursorArea* cda, std::int32_t* count);

// drudselbind: binds placeholder i (i < count) to values[i] with column i's
// external type and executes once.
int drudselbind(KernelHandle* kh, const DrudTable* t, const DrudPlaceholder* list, const std::int32_t* sizes,
                void* const* values, std::int32_t count, vci::CursorArea* cda);

// drudquery: drudselect, then drudselbind with `count` placeholders.
int drudquery(KernelHandle* kh, DrudTable* t, DrudPlaceholder* list, char* buf, std::size_t size, const char* where,
              const char* order, const std::int32_t* sizes, void* const* values, std::int32_t count,
              vci::CursorArea* cda);

// drudfetch: `nbufs` buffer addresses hold columns x rows, row after row;
// for each row defines every column (position i+1, sizes[i], column i's
// external type) into that row's buffers and fetches one row.  0; 2 when
// the rows ran out; 1 on failure.
int drudfetch(KernelHandle* kh, const DrudTable* t, const std::int32_t* sizes, void* const* bufs, std::int32_t nbufs,
              vci::CursorArea* cda);

// True when `name` is a plain "[owner.]name" (see the file comment).
bool drudisname(const char* name);

// ---- work partitions and the index log ----

// One run's row of DR$TEXT_INDEX_LOG, as the caller fills it.
struct DrudLog {
  std::int32_t policy;  // policy id
  char operation;       // operation letter; 'N': nothing is logged
  char stage;           // stage letter
  std::int32_t run;     // run sequence
  std::int32_t server;  // server id
  char event;           // 'E' end, 'F' first document, 'L' last document, 'Y' flush mark
  const char* key;      // document text key of 'F' and 'L'
  std::int32_t count;   // document count of 'F' and 'L'
};

// drudstatus: one row of partition table `table` assigned to `server`
// moves to `status` ("C" from 'I', any other from 'F'); commits.  No row
// is no error.
int drudstatus(KernelHandle* kh, plat::Heap* heap, const char* table, const char* status, std::int32_t server);

// drudclaim: claims a free partition of `server` (drudstatus "I") and
// reads the range of the one in progress: low and high (65 bytes each; the
// high value padded to 64 characters of code 255).  0 with the range; 2
// when the server has no partition in progress; 1 on failure.
int drudclaim(KernelHandle* kh, plat::Heap* heap, const char* table, char* low, char* high, std::int32_t server);

// drudlogins: inserts the run's row of DR$TEXT_INDEX_LOG and commits.
// Nothing happens for operation 'N'.
int drudlogins(KernelHandle* kh, plat::Heap* heap, const DrudLog* log);

// drudlogupd: updates the run's row by the event ('E', 'F', 'L' commit;
// 'Y' leaves its change to the caller's next commit); 50600 for any other
// event.  Nothing happens for operation 'N'.
int drudlogupd(KernelHandle* kh, plat::Heap* heap, const DrudLog* log);
