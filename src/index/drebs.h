// The Base engine stored query manager (drebs): named text queries kept in
// the global table DR$SQE with their evaluated results, so that a later
// query refers to one by name (the SQE operator, whose index reader reads
// the saved results).
//
// A stored query belongs to one database session (its audit session id as
// text) or, stored shared, to every session (session id 'SYSTEM').  Every
// statement finds a query by "<query_name> = UPPER(:qname) AND <session_id>
// IN (:sid, 'SYSTEM')": a session sees its own queries and the shared ones.
//
// Results go into the policy's results table "<owner>.DR_<id:5>_SQR":
//
//   query_name    varchar2(32) not null
//   session_id    varchar2(32) not null
//   first_doc     number(38) not null    id of the row's first entry
//   query_result  long raw               5-byte entries, then 4 zero bytes
//
// with the unique index SRI on (query_name, session_id, first_doc).  An
// entry is the document id in 4 bytes, most significant first, and the
// score in 1 byte; a row holds at most 65534 bytes; the rows of a query
// together hold its hits in ascending id order.  Evaluation is
// incremental: it covers the ids above the query's high-water mark
// (DR$SQE.hwmark) and at or below the current mark the engine set.
//
// Stamps: DR$SQE.tstamp holds the second a query was stored.  The check
// against an outer query orders two queries of one second by the order in
// which their rows were inserted (the table's row address), so a query
// stored within the same second as the outer one but before it still
// counts as older.
//
// Results: 0 success, 1 failure with the error pushed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drud.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Error numbers (texts in data/messages/drg-sqe.msg).
inline constexpr int kDrebsErrStore = 10822;    // storing refused by the server's application error
inline constexpr int kDrebsErrNoQuery = 10823;  // (name) dropping a query that does not exist
inline constexpr int kDrebsErrShared = 10014;   // (name) dropping a shared query without the privilege
inline constexpr int kDrebsErrCheck = 10825;    // (name) no such query, or not older than the outer one

inline constexpr std::size_t kDrebsNameSize = 32;      // table and index names with the NUL
inline constexpr std::uint32_t kDrebsRowMax = 65534;   // bytes of one query_result
inline constexpr std::uint32_t kDrebsRowFull = 65526;  // a row closes once its entries pass this
inline constexpr std::uint32_t kDrebsEntry = 5;        // bytes of one entry
inline constexpr const char* kDrebsShared = "SYSTEM";  // session id of a shared query

struct DrebsManager;

// The operations, in slot order; the manager comes first.
using DrebsBnd = int (*)(DrebsManager* s, std::int32_t policy_id, DrdIter* attrs);
using DrebsRun = int (*)(DrebsManager* s);
using DrebsSet = int (*)(DrebsManager* s, std::uint32_t mark);
using DrebsStq = int (*)(DrebsManager* s, const char* name, const char* sid, const char* text, std::int32_t shared);
using DrebsDrq = int (*)(DrebsManager* s, const char* name, const char* sid, std::int32_t privilege);
using DrebsClr = int (*)(DrebsManager* s, const char* name, const char* sid);
using DrebsEval = int (*)(DrebsManager* s, const char* name, const char* sid, void* engine, void* parser);
using DrebsPurge = int (*)(DrebsManager* s, const char* sid);
using DrebsChk = int (*)(DrebsManager* s, const char* name, const char* sid, char* buf, std::int16_t size,
                         const char* outer);

struct DrebsManager {
  DrdTemplate tmpl;  // {0, 0, "Base engine stored query manager"}
  DrebsBnd bnd;      // 0  name the objects, build the descriptions
  DrebsRun crt;      // 1  create the results table and its unique index (replacing them); commits
  DrebsSet set;      // 2  the current high-water mark for the next evaluation
  DrebsStq stq;      // 3  store a query; commits
  DrebsDrq drq;      // 4  drop a query and its results; commits
  DrebsClr clr;      // 5  clear a query's results, its mark back to 0; commits
  DrebsEval eval;    // 6  evaluate the ids above the query's mark and save the hits; commits
  DrebsPurge purge;  // 7  the session's queries and those of sessions that are gone; commits
  DrebsChk chk;      // 8  the stored text of a query (older than `outer` when given)
  DrebsRun drt;      // 9  drop the results table
  DrebsRun free;     // 10 free the descriptions and the manager

  KernelHandle* kh;              // kernel handle
  plat::Heap* heap;              // heap of the manager
  DrdIter* attrs;                // the engine preference's attributes (the engine's iterator)
  DrudColumn sqecols[7];         // DR$SQE's columns, as the per-policy SQE description names them
  DrudTable sqe;                 // that description ("<owner>.DR_<id:5>_SQE")
  DrudColumn sqrcols[5];         // the results table's columns
  DrudTable results;             // the results table
  DrudIndex sei;                 // index SEI on (query_name, session_id) of the SQE description
  DrudIndex sri;                 // unique index SRI on the results table
  std::uint32_t mark;            // current high-water mark for the next evaluation
  std::int32_t policy_id;        // policy
  char sqename[kDrebsNameSize];  // "<owner>.DR_<id:5>_SQE"
  char seiname[kDrebsNameSize];  // "<owner>.DR_<id:5>_SEI"
  char sqrname[kDrebsNameSize];  // "<owner>.DR_<id:5>_SQR"
  char sriname[kDrebsNameSize];  // "<owner>.DR_<id:5>_SRI"
};

// Makes an unbound manager in `heap` (zero-filled, template and operations
// set).  Null with 10900 pushed when memory runs out.
DrebsManager* drebscreate(KernelHandle* kh, plat::Heap* heap);

// Column positions in DrebsManager::sqecols and ::sqrcols.
inline constexpr int kDrebsQname = 0;   // query_name (both)
inline constexpr int kDrebsSid = 1;     // session_id (both)
inline constexpr int kDrebsText = 2;    // DR$SQE query_text
inline constexpr int kDrebsStamp = 3;   // DR$SQE tstamp
inline constexpr int kDrebsMark = 4;    // DR$SQE hwmark
inline constexpr int kDrebsPolicy = 5;  // DR$SQE pol_id
inline constexpr int kDrebsFirst = 2;   // results first_doc
inline constexpr int kDrebsResult = 3;  // results query_result
