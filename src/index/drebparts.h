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
//   - indexing loop: populate answers 10830;
//   - the query calls (keys, high-water mark, LIKE, descriptions): the
//     queries and the LIKE expansion answer 10830.
#pragma once

#include <cstdint>

#include "kernel/drd.h"
#include "index/drebeval.h"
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

  // What the queries need of the parts (optional: a query answers 10830
  // without them).
  // Doc id manager slot 9: the text keys of ascending ids (ids without a
  // key left out, their scores moved along), restricted by a table or
  // view; *found (OUT) the keys placed; 2 when the ids ran out.
  int (*docids_keys)(void* dm, std::int32_t count, const std::uint32_t* ids, std::int32_t* found, char** keys,
                     std::uint8_t* scores, const char* view);
  int (*docids_hwm)(void* dm, std::uint32_t* mark);  // slot 12: the high-water mark
  // Indexer slot 7: LIKE expansion (patterns, count, block buffer, word
  // array, address of the word count, maximum).
  int (*indexer_like)(void* ix, const char* const* patterns, std::int32_t count, void* buffer, void* words,
                      std::int32_t* n, std::int32_t max);
  // The index table, its columns and coding scheme, for the index readers.
  int (*indexer_describe)(void* ix, DrebyIndex* out);
  // Stored query manager slots 2 to 8, and its results table for the readers.
  int (*queries_set)(void* sq, std::uint32_t mark);
  int (*queries_store)(void* sq, const char* name, const char* sid, const char* text, std::int32_t shared);
  int (*queries_remove)(void* sq, const char* name, const char* sid, std::int32_t privilege);
  int (*queries_clear)(void* sq, const char* name, const char* sid);
  int (*queries_eval)(void* sq, const char* name, const char* sid, void* engine, void* parser);
  int (*queries_purge)(void* sq, const char* sid);
  int (*queries_check)(void* sq, const char* name, const char* sid, char* buf, std::int16_t size,
                       const char* outer);
  int (*queries_describe)(void* sq, DrebyIndex* out);
};

// Replaces the process's parts with *parts (null empties them).  Meant for
// start-up, before the first engine is made; an engine keeps the set it
// was made with.
void drebparts(const DrebParts* parts);

// The process's parts (every member null until drebparts).
const DrebParts* drebpartsget();

// The parts this library carries: the doc id manager, the indexer and its
// write-out, the indexing loop, the stored query manager.  dreregister
// installs them unless a set is there already.
const DrebParts* drebwire();
