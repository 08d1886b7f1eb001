// The document id pool (drebp): which document ids of a policy are free,
// reserved by an indexing session, or belong to deleted documents.
//
// Document ids are unsigned 32-bit numbers from 1 to 4000000000.  The pool
// keeps them in one list table per policy ("<owner>.DR_nnnnn_LST", index
// LIX on LTYPE), one row per range or list:
//
//   ltype  sid                contiguous  data                     idcount
//   'F'    null               1           first free id (text)     free ids from it
//   'R'    reserving session  1           first reserved id        ids reserved
//   'D'    null               1           first id of the range    ids (a failed run's range)
//   'D'    0                  0           "%d," per id, <= 1024 B  ids given to that call
//
// A new table holds the one free row ('F', 1, 4000000000, '1').  Ids are
// taken from the start of the free row by the reservation block, which the
// database runs natively: it locks the free row, inserts this session's
// 'R' row, moves the free row up and commits, so two sessions never get
// overlapping ranges.  Ids are never returned to the free row.
//
// Ids travel as texts in DATA: a reserved first id is read as a 64-bit
// number and kept as the unsigned id; a deleted-id list writes every id as
// a signed 32-bit decimal followed by a comma ("%d,": ids above 2147483647
// appear negative) and reads it back to the same 32-bit value.  The
// high-water mark takes the smallest reserved or free first id as a
// number, not as a text.
//
// A batch that maps keys to reserved ids makes those ids used with its own
// commit (`show`): the session's 'R' row then starts after them (and goes
// when none is left), so the reverse lookup, which leaves out every id of
// an 'R' row, and the high-water mark let readers see the batch as soon as
// it is committed, while its run goes on.  A run killed before its end
// leaves its 'R' rows (ids no batch of it committed); the next run makes
// them deleted ids (`reclaim`), so they hold back no high-water mark.
//
// Results: 0 success, 1 failure with the error pushed, 2 end where stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Error numbers of the pool.
inline constexpr int kDrebpErrBind = 50802;     // a bind failed
inline constexpr int kDrebpErrDefine = 50803;   // a define failed
inline constexpr int kDrebpErrPending = 50851;  // the pending check failed
inline constexpr int kDrebpErrExecute = 50853;  // an execute or fetch failed; also "run out of doc id"
inline constexpr int kDrebpErrBadMode = 51202;  // unknown table step

inline constexpr std::size_t kDrebpNameSize = 33;          // object names with the NUL
inline constexpr std::size_t kDrebpDataSize = 1024;        // DATA column, bytes
inline constexpr std::uint32_t kDrebpMaxId = 4000000000u;  // the largest document id

struct DrebpPool;

// The pool's operations, in slot order; the pool comes first.
using DrebpDdl = int (*)(DrebpPool* p, std::int32_t mode);
using DrebpFree = int (*)(DrebpPool* p);
using DrebpCls = int (*)(DrebpPool* p, std::int32_t code);
using DrebpAlloc = int (*)(DrebpPool* p, std::uint32_t count, std::uint32_t* first);
using DrebpRun = int (*)(DrebpPool* p);
using DrebpDelRec = int (*)(DrebpPool* p, std::int32_t count, const std::uint32_t* ids);
using DrebpRead = int (*)(DrebpPool* p, std::int32_t max, std::int32_t* count, std::uint32_t* ids);
using DrebpPending = int (*)(DrebpPool* p, std::uint8_t* flag);
using DrebpMinId = int (*)(DrebpPool* p, std::uint32_t* id);
using DrebpRange = int (*)(DrebpPool* p, std::uint32_t first, std::uint32_t count);
using DrebpReclaim = int (*)(DrebpPool* p, const char* keytable);

// Reader of the 'R' or the 'D' rows, one row at a time.
struct DrebpReader {
  char ltype;                     // 'R' or 'D'
  std::int32_t idcount;           // IDCOUNT of the current row
  std::int32_t contiguous;        // CONTIGUOUS of the current row
  char data[kDrebpDataSize + 1];  // DATA of the current row
  std::int16_t data_ind;          // its indicator (-1: null)
  std::uint8_t used;              // 1: the current row has given all its ids (1 at first)
  std::uint8_t exec;              // 1: the next read executes the statement (1 at first)
  std::uint32_t first;            // contiguous row: its first id
  std::uint32_t last;             // contiguous row: its last id
  std::uint32_t next;             // contiguous row: the next id to give, 0 before the row is started
  std::size_t parse;              // list row: where the next "%d," starts in data
  vci::CursorArea* cda;           // the reader's cursor, null until first use
};

// The pool object.
struct DrebpPool {
  DrdTemplate tmpl;      // class 0, object 0, no name
  DrebpDdl ddl;          // 0  table steps: 0 create and seed, 1 index, 2 drop, 3 nothing
  DrebpFree free;        // 1  close every cursor and free the object
  DrebpCls cls;          // 2  close cursors by code
  DrebpAlloc alloc;      // 3  reserve count contiguous ids; *first the first one
  DrebpRun release;      // 4  delete this session's 'R' rows; commit
  DrebpRun delres;       // 5  this session's 'R' rows become 'D' rows; commit
  DrebpDelRec delrec;    // 6  'D' list rows holding the ids; no commit
  DrebpRead read;        // 7  next ids of the 'D' rows (0 array full, 2 no more rows)
  DrebpRead readr;       // 8  next ids of the 'R' rows, likewise
  DrebpRun purge;        // 9  delete every 'D' row; commit
  DrebpPending pending;  // 10 flag 1 when any 'R' row exists
  DrebpMinId minid;      // 11 the high-water mark: smallest reserved or free id minus 1
  DrebpDelRec undel;     // 12 delete the 'D' list rows a delrec of exactly these ids wrote; no commit
  DrebpRange show;       // 13 ids first .. first+count-1 used: this session's 'R' row starting at first
                         //    starts after them, or goes when none is left; no commit
  DrebpRange delrange;   // 14 a 'D' row of the range first .. first+count-1; no commit
  DrebpReclaim reclaim;  // 15 'R' rows of sessions that are gone become 'D' rows, unless the key
                         //    table `keytable` maps an id of theirs; commit

  KernelHandle* kh;               // kernel handle
  plat::Heap* heap;               // heap of the object and its cursors
  std::int32_t policy_id;         // policy
  DrdIter* attrs;                 // attributes of the engine preference (clauses), or null
  char table[kDrebpNameSize];     // the list table "<owner>.DR_nnnnn_LST"
  char index[kDrebpNameSize];     // its index "<owner>.DR_nnnnn_LIX"
  vci::CursorArea* reserve_cda;   // the reservation block
  vci::CursorArea* release_cda;   // delete of this session's 'R' rows
  vci::CursorArea* delres_cda;    // 'R' rows to 'D'
  vci::CursorArea* delrec_cda;    // insert of a 'D' list row
  vci::CursorArea* pending_cda;   // any 'R' row?
  vci::CursorArea* minid_cda;     // the high-water mark
  vci::CursorArea* purge_cda;     // delete of the 'D' rows
  vci::CursorArea* undel_cda;     // delete of one 'D' list row
  vci::CursorArea* show_cda;      // an 'R' row moved past the ids a batch used
  vci::CursorArea* shown_cda;     // delete of this session's 'R' rows left without ids
  vci::CursorArea* delrange_cda;  // insert of a 'D' range row
  vci::CursorArea* reclaim_cda;   // 'R' rows of sessions that are gone to 'D'
  DrebpReader rreader;            // reader of the 'R' rows
  DrebpReader dreader;            // reader of the 'D' rows
};

// Makes the pool of `policy_id` in `heap`: operations in place, both readers
// at their start, the table and index named.  `attrs` (may be null) gives
// the clauses of the table steps.  Null after the error.
DrebpPool* drebpcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs);

// The address of the list table's name.
const char* drebpname(const DrebpPool* p);

// The ids of reader `r`'s current row as fetched (IDCOUNT, CONTIGUOUS,
// DATA and its indicator) into ids[*count ..], up to `room` ids in all: a
// contiguous row gives IDCOUNT ids from the first id that DATA holds, a
// list row the "%d," values of DATA in order.  r->used turns 1 once the
// row has given all its ids.  0; 1 with 50600 when the row does not parse.
// The readers (drebpread, drebpreadr) run it on every row they fetch.
int drebpids(DrebpPool* p, DrebpReader* r, std::int32_t room, std::uint32_t* ids, std::int32_t* count);
