// The Base engine: the class-7 component (row 1) that owns a policy's
// inverted index and everything kept beside it.
//
// It stands over parts that are modules of their own: the doc id manager
// (drebd.h, made at bind), the indexer (drebi.h) and the stored query
// manager (drebs.h), both made at creation, and the indexing loop
// (dreup.h) that a populate runs.  It holds the three as typed objects and
// calls them through their own slots; which makers it takes them from is
// fixed when the engine is made (DrebParts: the factory's row gives it
// this library's, drebwire(); a test gives it recording ones through
// drebmake).  Its operations create, fill, finish, drop and truncate the
// index; the policy-level operations (drep.h) call them through the slots
// of dre.h.  Every run of begin, populate, end and drop is written into the
// index log (DR$TEXT_INDEX_LOG): a start row with the run's stage, and the
// event 'E' when the step has succeeded.
//
//   slot 1 begin     log stage I; id tables; index table; results table; E.
//                    A failing step drops what the earlier ones made.
//   slot 2 populate  log stage P (operation C, or N: not logged, for a
//                    change run 'M'); one indexing run; E.
//   slot 3 end       log stage T; id tables' end step; unique index; E.
//   slot 4 drop      log operation D stage P; drop the id tables, the index
//                    table and the results table; E.
//   slot 5 truncate  truncate the id tables and the index table.
//
//   slot 9  query     the whole-index query: the evaluation tree's hits go
//                    to the result handler in batches (drebq.cc).
//   slots 10-14      stored queries: store, drop, refresh, purge, check,
//                    through the stored query manager (drebs.h).
//   slot 15 one-document query: the hits in the current document, from a
//                    document word index, to a highlight sink (drebh.h).
//   slot 17 LIKE     the indexer's LIKE expansion.
//
//   slot 6 begin optimization  the alternate index table (" freelists n "
//                    as its storage text for several servers).
//   slot 7 optimize  the dead ids (modes 1, 4, 5; as many as attribute -2
//                    or more fail with 50600), the alternate table (3, 4),
//                    a light-weight list manager, the indexer's
//                    optimization (drebiopt_internal.h).  Mode 1 without a
//                    dead id and modes outside 1 to 5 do nothing.
//   slot 8 end optimization  the unique index on the alternate table (3,
//                    4); the dead ids purged (1, 4, 5).
//
// The queries reach the evaluation tree through drebeval.h; until the
// program fills it they answer 10830.
#pragma once

#include <cstdint>

#include "index/dre.h"
#include "index/drebeval.h"
#include "kernel/drd.h"
#include "kernel/kernel_handle.h"

struct DrebdManager;   // doc id manager (drebd.h)
struct DrebiIndexer;   // indexer (drebi.h)
struct DrebsManager;   // stored query manager (drebs.h)
struct DrlLexer;       // a lexer (lexer/drl.h)
struct DrwsaStopList;  // a stop list (lexer/drwsa.h)

// Error numbers of the engine (texts in data/messages/drg-engine.msg).
inline constexpr int kDrebErrMissing = 10830;  // (what) is not part of this program yet

// Attribute codes of the engine preference and their defaults.
inline constexpr std::int32_t kDrebAttrPositions = 1;  // word positions: 1 record, 0 not
inline constexpr std::int32_t kDrebAttrMemory = 2;     // memory limit of a batch, bytes
inline constexpr std::int32_t kDrebAttrDeleted = -2;   // most deleted ids one optimization reads
// Attribute codes that give the clauses of the engine's objects: each the
// tablespace, code + 1 the storage clause, code + 2 any further clause
// (kernel/drud.h, drudclauses).
inline constexpr std::int32_t kDrebAttrIndexClauses = 3;  // the index table's index
inline constexpr std::int32_t kDrebAttrTableClauses = 6;  // the index table
inline constexpr std::int32_t kDrebAttrKidClauses = 9;    // the text key map's id index (KID)
inline constexpr std::int32_t kDrebAttrKikClauses = 12;   // the text key map's key index (KIK)
inline constexpr std::int32_t kDrebAttrKtbClauses = 15;   // the text key map table (KTB)
inline constexpr std::int32_t kDrebAttrLixClauses = 18;   // the id pool's index (LIX)
inline constexpr std::int32_t kDrebAttrLstClauses = 21;   // the id pool's list table (LST)
inline constexpr std::int32_t kDrebAttrSqrClauses = 27;   // the stored queries' results table (SQR)
inline constexpr std::int32_t kDrebAttrSriClauses = 30;   // its unique index (SRI)
inline constexpr std::int32_t kDrebDefaultPositions = 1;
inline constexpr std::int32_t kDrebDefaultMemory = 2097152;
inline constexpr std::int32_t kDrebDefaultDeleted = 524288;

// What one indexing run is given (the engine's populate fills it).
struct DrebRun {
  KernelHandle* kh;         // kernel handle
  plat::Heap* heap;         // the engine's heap
  DrwsaStopList* stoplist;  // the policy's stop list
  std::int32_t mode;        // engine attribute 1: 1 records word positions, 0 not
  std::int32_t memory;      // engine attribute 2: memory limit of a batch in bytes
  DrebiIndexer* indexer;    // the engine's indexer
  DrlLexer* lexer;          // the policy's lexer, in index mode
  void* wordlist;           // the policy's word list
  DrebdManager* docids;     // the engine's doc id manager
  std::int32_t policy_id;   // log fields of the run: policy id,
  std::int32_t run_seq;     //   run sequence,
  std::int32_t server;      //   server number,
  char letter;              //   operation letter
};

// The makers of the engine's parts: what an engine is made with.  Each
// maker answers the part, or null with its error pushed.
//   - doc id manager or indexer missing: the engine cannot be made (10830);
//   - stored query manager missing: the engine keeps no stored queries:
//     begin and drop skip its results table and the stored-query slots
//     answer 10830;
//   - indexing loop missing: populate answers 10830.
struct DrebParts {
  // Doc id manager of the policy, made at bind with the engine's attribute
  // iterator.
  DrebdManager* (*docids)(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs);
  // Indexer, unbound, made with the engine.
  DrebiIndexer* (*indexer)(KernelHandle* kh, plat::Heap* heap);
  // Stored query manager, unbound, made with the engine (optional).
  DrebsManager* (*queries)(KernelHandle* kh, plat::Heap* heap);
  // One indexing run over the lexer's documents, from creating the run's
  // state to freeing it (optional).  0 or 2 when every document is done; 1
  // on failure (the loop has undone its id reservations).
  int (*run)(const DrebRun* run);
};

// The parts this library carries: drebdcreate, drebicreate, drebscreate
// and a run of the indexing loop (dreup) writing through drebiwrite.
const DrebParts* drebwire();

// The engine object.
struct DrebEngine {
  DreEngine engine;        // template {7, 1, "Base engine"} and the operations
  KernelHandle* kh;        // kernel handle
  plat::Heap* heap;        // heap the object and its parts live in
  DrebParts parts;         // the makers it was made with (docids and run are used later)
  DrebdManager* docids;    // doc id manager (made at bind)
  DrebiIndexer* indexer;   // indexer (made at creation)
  DrebsManager* queries;   // stored query manager (made at creation), or null
  std::int32_t policy_id;  // policy id (0 until bind)
  std::int32_t pref_id;    // engine preference id
  DrdIter* attrs;          // attribute iterator of the preference, open from bind to destroy
  std::int32_t positions;  // attribute 1
  std::int32_t memory;     // attribute 2
  std::int32_t deleted;    // attribute -2
  DrebyHome rows_home;     // the index readers' statement kept between whole-index queries
};

// Creates the object on `heap` with this library's parts (drebwire): the
// factory's class-7 row 1.  Null with the error pushed; what was made is
// freed.
void* drebcreate(KernelHandle* kh, plat::Heap* heap);

// Creates the object on `heap` with the parts *parts makes: its indexer
// and stored query manager now, its doc id manager at bind.  Null with the
// error pushed (10830 when *parts has no doc id manager or no indexer);
// what was made is freed.
void* drebmake(KernelHandle* kh, plat::Heap* heap, const DrebParts* parts);

// The readers' description of the engine's index (DrebyIndex): the
// indexer's table, columns and coding scheme, and the stored query
// manager's results table (left null without one).  0; 1 with 50600 when
// they are not bound.
int drebindex(void* engine, DrebyIndex* out);

// The query slots (drebq.cc), as dre.h gives them.
int drebqry(void* obj, void* parser, void* handler, void* stoplist, std::int32_t idflag, std::int32_t first,
            std::int32_t last, const char* restrict_table, std::int32_t maxdoc, std::int32_t window_a,
            std::int32_t window_b);
int drebsqst(void* obj, const char* name, const char* sid, const char* text, void* parser, std::int32_t shared);
int drebsqdr(void* obj, const char* name, const char* sid, std::int32_t privilege);
int drebsqrf(void* obj, const char* name, const char* sid, void* parser, std::int16_t clear);
int drebsqpg(void* obj, const char* sid);
int drebsqck(void* obj, const char* name, const char* sid, char* buf, std::int16_t size, const char* outer);
int dreblik(void* obj, const char* const* patterns, std::int32_t npatterns, void* buffer, void* words,
            std::int32_t* nwords, std::int32_t max);
