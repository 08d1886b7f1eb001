// The Base engine's parts as the engine calls them (drebparts).
//
// The Base engine (dreb.h) stands over three parts made with it and one
// loop it runs: the doc id manager (document ids and text keys), the
// indexer (the index table, its write-out), the stored query manager (the
// per-policy results table of stored queries) and the indexing loop of a
// populate.  Each is its own module; the engine reaches them through the
// narrow set of calls below, so that it can be built, and its order of
// steps tested, independently of them.  The program that runs policies
// fills the set once at start-up (dreregister does it with the parts this
// program carries); tests fill it with recording parts.
//
// A part that the set leaves empty:
//   - doc id manager or indexer: the Base engine cannot be made (10830);
//   - stored query manager: the engine keeps no stored queries: begin and
//     drop skip its results table and the stored-query slots answer 10830;
//   - indexing loop: populate answers 10830.
#pragma once

#include <cstdint>

#include "kernel/drd.h"
#include "kernel/kernel_handle.h"

// What one indexing run is given (the engine's populate fills it).
struct DrebRun {
  KernelHandle* kh;         // kernel handle
  plat::Heap* heap;         // the engine's heap
  void* stoplist;           // the policy's stop list
  std::int32_t mode;        // engine attribute 1: 1 records word positions, 0 not
  std::int32_t memory;      // engine attribute 2: memory limit of a batch in bytes
  void* indexer;            // the engine's indexer
  void* lexer;              // the policy's lexer, in index mode
  void* wordlist;           // the policy's word list
  void* docids;             // the engine's doc id manager
  std::int32_t policy_id;   // log fields of the run: policy id,
  std::int32_t run_seq;     //   run sequence,
  std::int32_t server;      //   server number,
  char letter;              //   operation letter
};

// The calls the engine makes.  Results: 0 success, 1 failure with the
// error pushed (2 from `run` when every document is done).
struct DrebParts {
  // Doc id manager: made at bind with the policy id and the engine's
  // attribute iterator; null after its error.
  void* (*docids_create)(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs);
  int (*docids_free)(void* dm);                     // slot 0: destroy
  int (*docids_close)(void* dm);                    // slot 1: close its cursors
  int (*docids_tables)(void* dm, std::int32_t mode);  // slot 2: 0 create, 1 end of index, 2 drop, 3 truncate

  // Indexer: made with the engine; null after its error.
  void* (*indexer_create)(KernelHandle* kh, plat::Heap* heap);
  int (*indexer_bind)(void* ix, std::int32_t policy_id, std::int32_t pref_id, DrdIter* attrs,
                      std::int32_t positions, std::int32_t stopwords);  // slot 0
  int (*indexer_table)(void* ix);     // slot 1: create the index table
  int (*indexer_index)(void* ix);     // slot 3: create its unique index
  int (*indexer_drop)(void* ix);      // slot 4: drop the index table
  int (*indexer_truncate)(void* ix);  // slot 5: truncate the index table
  int (*indexer_release)(void* ix);   // slot 9: release
  int (*indexer_free)(void* ix);      // slot 10: destroy

  // Stored query manager (optional): made with the engine.
  void* (*queries_create)(KernelHandle* kh, plat::Heap* heap);
  int (*queries_bind)(void* sq, std::int32_t policy_id, DrdIter* attrs);  // slot 0
  int (*queries_table)(void* sq);   // slot 1: create the results table and its index
  int (*queries_drop)(void* sq);    // slot 9: drop the results table
  int (*queries_free)(void* sq);    // slot 10: destroy

  // Indexing loop (optional): one run over the lexer's documents, from
  // creating the run's state to freeing it.  0 or 2 when every document is
  // done; 1 on failure (the loop has undone its id reservations).
  int (*run)(const DrebRun* run);
};

// Replaces the process's parts with *parts (null empties them).  Meant for
// start-up, before the first engine is made; an engine keeps the set it
// was made with.
void drebparts(const DrebParts* parts);

// The process's parts (every member null until drebparts).
const DrebParts* drebpartsget();

// The parts this library carries: the doc id manager, the indexer and its
// write-out, the indexing loop; no stored query manager.  dreregister
// installs them unless a set is there already.
const DrebParts* drebwire();
