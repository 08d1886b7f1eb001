// The document id manager (drebd): the one way the engine handles document
// ids.  It stands over the text key map (drebk.h) and the document id pool
// (drebp.h), made with it, and records what an indexing run changes so
// that a failed run can be undone:
//
//   alloc    reserve n ids in the pool; record (first, n) as the run's next range
//   assign   map keys to consecutive ids
//   release  the run succeeded: its reservation rows go, what was recorded is forgotten
//   abort    the run failed: the map rows of every recorded range go (newest
//            first); the mappings the run removed come back and their
//            deleted-id lists go; the run's reservation rows become
//            deleted-id rows; commits
//   delete   removed or replaced documents: their map rows go, their ids
//            become one deleted-id list; commits; the removed (key, id)
//            pairs are recorded once committed
//   defer    as delete, without the commit: the caller's transaction (the
//            write-out of the batch whose new mappings and rows replace
//            them) carries it, and `kept` records the pairs once that
//            transaction committed; a rollback forgets them
//   reclaim  the reservations of runs whose sessions are gone (killed)
//            become deleted ids; commits
//   show     the ids a batch maps leave the run's reservation in the
//            caller's transaction (the batch's write-out), so readers see
//            the batch with its commit; `kept` records them, and an abort
//            writes them as deleted ids with the rest of their range
//
// A run commits as it goes (every delete, every reservation, every
// write-out), so its abort cannot roll back: it undoes.  A mapping removed
// and committed by the run is put back unless the key has been mapped again
// meanwhile (a later run of another session): that mapping stays and the
// old id stays deleted.
//
// A run holds at most 255 ranges; a 256th reservation is refused with an
// error before the pool is asked, so every id the run reserved stays
// recorded for an abort.
//
// Results: 0 success, 1 failure with the part's error pushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebk.h"
#include "index/drebp.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

inline constexpr int kDrebdRanges = 255;       // ranges one run may reserve
inline constexpr int kDrebdPiece = 20000;      // ids of one piece when reading deleted ids
inline constexpr int kDrebdErrRanges = 50600;  // the 256th reservation of a run (internal)

struct DrebdManager;

// The manager's operations, in slot order; the manager comes first.
using DrebdRun = int (*)(DrebdManager* d);
using DrebdDdl = int (*)(DrebdManager* d, std::int32_t mode);
using DrebdAlloc = int (*)(DrebdManager* d, std::uint32_t count, std::uint32_t* first);
using DrebdAssign = int (*)(DrebdManager* d, std::int32_t count, const char* const* keys, std::uint32_t first);
using DrebdDelete = int (*)(DrebdManager* d, std::int32_t count, const char* const* keys);
using DrebdPurge = int (*)(DrebdManager* d, std::int32_t count, const std::uint32_t* ids);
using DrebdKeys = int (*)(DrebdManager* d, std::int32_t count, const std::uint32_t* ids, std::int32_t* found,
                          char** keys, std::uint8_t* scores, const char* view);
using DrebdReadD = int (*)(DrebdManager* d, std::int32_t limit, std::int32_t* count, std::uint32_t** ids);
using DrebdLookup = int (*)(DrebdManager* d, std::int32_t count, const char* const* keys, std::int32_t* found,
                            std::uint32_t* ids);
using DrebdHwm = int (*)(DrebdManager* d, std::uint32_t* mark);
using DrebdShow = int (*)(DrebdManager* d, std::uint32_t first, std::uint32_t count);

// The manager object.
struct DrebdManager {
  DrdTemplate tmpl;    // {0, 0, "Base engine doc id manager"}
  DrebdRun free;       // 0  destroy the key map, the pool and the manager
  DrebdRun cls;        // 1  close the cursors of both parts (code 3)
  DrebdDdl ddl;        // 2  table step of both parts: 0 create, 1 end of index, 2 drop, 3 truncate
  DrebdAlloc alloc;    // 3  reserve count new ids, record the range
  DrebdAssign assign;  // 4  key j is mapped to first + j
  DrebdRun release;    // 5  the run succeeded
  DrebdRun abort;      // 6  undo a failed run; commits
  DrebdDelete del;     // 7  documents removed or replaced; commits; recorded for an abort
  DrebdPurge purge;    // 8  map rows of the ids go, then every deleted-id row
  DrebdKeys keys;      // 9  text keys of ids (reserved ranges left out), restricted by a view
  DrebdReadD readd;    // 10 read deleted ids
  DrebdLookup lookup;  // 11 ids of text keys
  DrebdHwm hwm;        // 12 smallest reserved or free id minus 1
  DrebdDelete defer;   // 13 as del, without the commit; recorded by kept
  DrebdRun kept;       // 14 the transaction of the last defer and show committed: both are recorded
  DrebdShow show;      // 15 ids first .. first+count-1 of a reserved range used; no commit; recorded by kept
  DrebdRun reclaim;    // 16 reservations of sessions that are gone become deleted ids; commits

  KernelHandle* kh;                       // kernel handle
  plat::Heap* heap;                       // heap of the manager and its parts
  std::int32_t policy_id;                 // policy
  DrdIter* attrs;                         // the engine preference's attributes
  DrebkMap* map;                          // the text key map
  DrebpPool* pool;                        // the document id pool
  std::uint32_t first[kDrebdRanges];      // first ids of the run's reserved ranges
  std::uint32_t count[kDrebdRanges];      // their sizes
  std::int32_t ranges;                    // ranges recorded
  DrubBuffer* gonekeys;                   // copies of the keys whose mappings the run removed
  const char** gonekey;                   // those keys, in removal order
  std::uint32_t* goneid;                  // the ids they were mapped to
  std::int32_t ngone;                     // removed mappings recorded
  std::int32_t gonecap;                   // entries gonekey and goneid have room for
  std::int32_t* lists;                    // removed mappings of each delete, in order (each wrote one
                                          //   deleted-id list of its ids)
  std::int32_t nlists;                    // deletes recorded
  std::int32_t listcap;                   // entries lists has room for
  std::int32_t deferred;                  // removed mappings of the last defer, written after the recorded
                                          //   ones and recorded by kept
  std::uint32_t showfirst[kDrebdRanges];  // the reserved ids the run's committed batches used, as
  std::uint32_t showcount[kDrebdRanges];  //   ranges (consecutive shows of one range joined)
  std::int32_t nshown;                    // ranges in showfirst and showcount
  std::uint32_t showing;                  // first id of the last show, recorded by kept
  std::uint32_t showings;                 // its ids; 0 when none waits
};

// Moves the removed mappings and used ids `from` recorded (another
// manager of the same policy, on the connection of a write-out beside the
// run) into d's record, as if d's own deletes and shows had made them, so
// that d's abort undoes them.  0; 1 after 10900 or 50600 (what was moved
// so far stays recorded in d).
int drebdtake(DrebdManager* d, DrebdManager* from);

// Makes the manager of `policy_id` in `heap` with its key map (bound) and
// its pool.  Null after the error, with what was made freed.
DrebdManager* drebdcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs);
