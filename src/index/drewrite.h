// The seam between the indexing loop (dreup) and the index write-out.
//
// The loop inverts documents into one posting-list writer per word, held
// in its word hash.  Whenever a batch is flushed (memory above the limit,
// ids used up, the end of the run) and whenever lists grew past 32768
// bytes between documents, the loop calls the write-out once:
//
//   out->write(out->indexer, state, wordlist)
//
// The write-out pulls the finished lists from the state with dreupnext
// until it answers 2, flattens each one (drebcflat, with dreupscheme and
// dreuplm), writes the rows and commits.  It answers 0, or 1 with its
// error pushed; the loop then aborts the run (its reserved ids become
// deleted ids).  The write-out may read the index-log fields of the state
// (dreuplog) and the last document's key and pair count (dreuplast) for
// its 'Y' and 'L' log events.
//
// A change run that fails takes back the rows its write-outs committed:
// for each id range the run reserved, before the doc id manager's abort
//
//   out->undo(out->indexer, first, count)
//
// deletes the rows of the range (without committing; the abort commits).
// A full run keeps them: its index log says which documents its flushes
// wrote, and a resumed run goes on after them.
#pragma once

#include <cstdint>

#include "index/drebc.h"
#include "kernel/dreul.h"
#include "kernel/kernel_handle.h"

struct DreupState;  // the indexing state (dreup.h)

// One finished list handed over by dreupnext.
struct DrewriteList {
  const char* word;     // the word (NUL-terminated, the word hash's key)
  DrebcWriter* writer;  // its writer, ended (drebcend) in positions mode
};

// The write-out as the loop calls it.
struct DrewriteOut {
  void* indexer;  // the write-out's own object, passed back unchanged
  // Writes every list that dreupnext gives, then commits.  0; 1 with the
  // error pushed.
  int (*write)(void* indexer, DreupState* state, void* wordlist);
  // Deletes the rows written for ids first .. first + count - 1; no commit.
  // 0; 1 with the error pushed.  Null: a failed change run leaves its rows.
  int (*undo)(void* indexer, std::uint32_t first, std::uint32_t count) = nullptr;
  // A write-out of the same index for another kernel handle `kh` (whose
  // connection it writes through), for a write-out beside the loop: made
  // and ended on the loop's thread, used on another.  0 with *out; 1 with
  // the error pushed on kh.  Null: the loop writes in line.
  int (*fork)(void* indexer, KernelHandle* kh, void** out) = nullptr;
  // Ends a write-out made by fork.
  void (*unfork)(void* indexer) = nullptr;
};

// The index-log fields the engine's populate step sets on the state.
struct DreupLog {
  std::int32_t policy;  // policy id
  std::int32_t run;     // run sequence
  std::int32_t server;  // server id
  char operation;       // operation letter ('C', 'R', ...; 'N' logs nothing)
};

// Gives up to `max` further lists of the state's word hash into `out`,
// walking on from where the previous call stopped; skips words whose
// list holds nothing; in positions mode ends each list (drebcend) before
// handing it over.  *count (OUT) the lists placed.  0 more may follow; 2
// the walk reached the end of the hash (lists may have been placed); 1
// failure.
int dreupnext(DreupState* state, DrewriteList* out, std::uint16_t max, std::uint16_t* count);

// The coding scheme of the run's lists (0 or 1).
int dreupscheme(const DreupState* state);

// The list manager holding the pieces of the run's lists.
DreulManager* dreuplm(const DreupState* state);

// The index-log fields of the run.
const DreupLog* dreuplog(const DreupState* state);

// The key of the last indexed document ("" before the first) and the
// number of new-key pairs recorded when it was indexed.
const char* dreuplast(const DreupState* state, std::int32_t* pairs);
