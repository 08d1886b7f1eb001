// The Base engine: the class-7 component (row 1) that owns a policy's
// inverted index and everything kept beside it.
//
// It stands over the parts made with it (drebparts.h): the doc id manager
// (made at bind), the indexer and the stored query manager (made at
// creation).  Its operations create, fill, finish, drop and truncate the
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
// The optimization, query, stored-query and LIKE slots belong to other
// parts of the engine that this program does not carry yet: they answer
// 10830 naming the operation.
#pragma once

#include <cstdint>

#include "index/dre.h"
#include "index/drebparts.h"
#include "kernel/drd.h"

// Error numbers of the engine (texts in data/messages/drg-engine.msg).
inline constexpr int kDrebErrMissing = 10830;  // (what) is not part of this program yet

// Attribute codes of the engine preference and their defaults.
inline constexpr std::int32_t kDrebAttrPositions = 1;       // word positions: 1 record, 0 not
inline constexpr std::int32_t kDrebAttrMemory = 2;          // memory limit of a batch, bytes
inline constexpr std::int32_t kDrebAttrDeleted = -2;        // most deleted ids one optimization reads
inline constexpr std::int32_t kDrebDefaultPositions = 1;
inline constexpr std::int32_t kDrebDefaultMemory = 2097152;
inline constexpr std::int32_t kDrebDefaultDeleted = 524288;

// The engine object.
struct DrebEngine {
  DreEngine engine;           // template {7, 1, "Base engine"} and the operations
  KernelHandle* kh;           // kernel handle
  plat::Heap* heap;           // heap the object and its parts live in
  DrebParts parts;            // the parts' calls, as registered when the engine was made
  void* docids;               // doc id manager (made at bind)
  void* indexer;              // indexer (made at creation)
  void* queries;              // stored query manager (made at creation), or null
  std::int32_t policy_id;     // policy id (0 until bind)
  std::int32_t pref_id;       // engine preference id
  DrdIter* attrs;             // attribute iterator of the preference, open from bind to destroy
  std::int32_t positions;     // attribute 1
  std::int32_t memory;        // attribute 2
  std::int32_t deleted;       // attribute -2
};

// Creates the object on `heap` with its indexer and stored query manager.
// Null with the error pushed (10830 when the doc id manager or the indexer
// is not part of the program); what was made is freed.
void* drebcreate(KernelHandle* kh, plat::Heap* heap);
