// The text key map (drebk): one row (text key, document id) per indexed
// document, in a table per policy.
//
// Objects, named "<owner>.DR_nnnnn_<suffix>": the map table KTB (TEXTKEY
// VARCHAR2(256), DOCID NUMBER(38)), a sequence KSQ made with it (never
// read), a unique index KIK on TEXTKEY and a unique index KID on (DOCID,
// TEXTKEY).  Lists travel to the database as arrays of up to 255 rows
// (insert, reverse lookup fetch) or in statements of 40 numbered binds
// ":b00" to ":b39" (lookup and deletes by key or id), each statement parsed
// once and executed per group.  The reverse lookup reads more than 40
// ascending ids that lie close together (or any, through a view) by one
// open-ended query in id order instead, merged with the ids.  Without a
// view, what the reverse lookup reads is held for the session's next
// queries while the database stays unchanged (drebkmem.h): a call whose
// every id is held is answered from memory, without a statement.
//
// A text key holds at most 256 bytes; a longer key is refused with an
// error before anything is sent.  Document ids are bound and fetched as
// unsigned 32-bit numbers, so ids above 2147483647 are stored as the
// positive numbers the id pool's ranges hold.
//
// None of the operations commits: the caller's transaction makes the
// changes permanent.  Results: 0 success, 1 failure with the error pushed,
// 2 end where stated.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebkmem.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drub.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Error numbers of the key map.
inline constexpr int kDrebkErrBind = 50802;     // a bind failed
inline constexpr int kDrebkErrDefine = 50803;   // a define failed
inline constexpr int kDrebkErrLookup = 50851;   // a lookup, reverse lookup or delete failed
inline constexpr int kDrebkErrInsert = 50853;   // the insert failed
inline constexpr int kDrebkErrNames = 51200;    // naming the objects or making the key buffer failed
inline constexpr int kDrebkErrStep = 51201;     // a table step failed (names the object)
inline constexpr int kDrebkErrBadMode = 51202;  // unknown table step

inline constexpr std::size_t kDrebkNameSize = 33;  // object names with the NUL
inline constexpr std::size_t kDrebkKeySize = 257;  // a text key with its NUL
inline constexpr int kDrebkArray = 255;            // rows of one array insert or fetch
inline constexpr int kDrebkBinds = 40;             // binds of one lookup or delete statement
inline constexpr std::size_t kDrebkListSize =
    128;  // the id pool's table name a kept reverse lookup reads, with the NUL

struct DrebkMap;

// An area of keys, each in a slot of kDrebkKeySize bytes.
using DrebkKeys = char (*)[kDrebkKeySize];

// The key map's operations, in slot order; the map comes first.
using DrebkBnd = int (*)(DrebkMap* k, std::int32_t policy_id, DrdIter* attrs);
using DrebkIns = int (*)(DrebkMap* k, std::int32_t count, const char* const* keys, std::uint32_t first);
using DrebkRev = int (*)(DrebkMap* k, const char* list_table, std::int32_t count, const std::uint32_t* ids,
                         std::int32_t* found, char** keys, std::uint8_t* bytes, const char* view);
using DrebkLook = int (*)(DrebkMap* k, std::int32_t count, const char* const* keys, std::int32_t* found,
                          std::uint32_t* ids);
using DrebkDelD = int (*)(DrebkMap* k, std::int32_t count, const std::uint32_t* ids);
using DrebkDelK = int (*)(DrebkMap* k, std::int32_t count, const char* const* keys);
using DrebkDelR = int (*)(DrebkMap* k, std::uint32_t first, std::uint32_t count);
using DrebkMode = int (*)(DrebkMap* k, std::int32_t mode);
using DrebkFree = int (*)(DrebkMap* k);
using DrebkPairs = int (*)(DrebkMap* k, std::int32_t count, const char* const* keys, DrubBuffer* into,
                           std::int32_t* found, const char** mapped, std::uint32_t* ids);
using DrebkPut = int (*)(DrebkMap* k, std::int32_t count, const char* const* keys, const std::uint32_t* ids);

// The key map object.
struct DrebkMap {
  DrdTemplate tmpl;  // class 0, object 0, no name
  DrebkBnd bnd;      // 0 name the objects, make the key buffer
  DrebkIns ins;      // 1 insert (key i, first + i); empties the key buffer first
  DrebkRev rev;      // 2 keys of ascending ids, leaving out ids of reserved ranges (keys: room for count)
  DrebkLook look;    // 3 ids of keys
  DrebkDelD deld;    // 4 delete the rows of ids
  DrebkDelK delk;    // 5 delete the rows of keys
  DrebkDelR delr;    // 6 delete the rows of ids first .. first + count - 1
  DrebkMode ddl;     // 7 table steps: 0 create, 1 indexes, 2 drop, 3 truncate and rebuild
  DrebkMode cls;     // 8 close the cursors (the reverse lookup's is kept parsed, not running); a code
                     //   above 0 also empties the key buffer
  DrebkFree free;    // 9 destroy
  DrebkPairs pairs;  // 10 the mapped keys among keys, copied into a buffer of the caller's, with their ids
  DrebkPut put;      // 11 insert (key i, id i)

  KernelHandle* kh;                    // kernel handle
  plat::Heap* heap;                    // heap of the object, its cursors and its buffer
  std::int32_t policy_id;              // policy
  DrdIter* attrs;                      // attributes of the engine preference (clauses), or null
  char table[kDrebkNameSize];          // KTB
  char sequence[kDrebkNameSize];       // KSQ
  char keyindex[kDrebkNameSize];       // KIK
  char idindex[kDrebkNameSize];        // KID
  vci::CursorArea* ins_cda;            // insert
  vci::CursorArea* look_cda;           // lookup by key
  vci::CursorArea* rev_cda;            // reverse lookup
  vci::CursorArea* delk_cda;           // delete by key
  vci::CursorArea* delr_cda;           // delete by id range
  vci::CursorArea* deld_cda;           // delete by id
  vci::CursorArea* pair_cda;           // keys and ids by key
  std::int16_t bind_ind[kDrebkBinds];  // indicators of the 40 binds
  char names[kDrebkBinds][4];          // "b00" .. "b39"
  DrebkKeys slots;                     // kDrebkArray keys: insert rows, lookup and delete binds
  std::uint32_t idslots[kDrebkArray];  // ids: insert rows, delete-by-id binds
  std::uint32_t revids[kDrebkBinds];   // ids bound by the reverse lookup
  DrebkKeys revkeys;                   // kDrebkArray keys fetched by the reverse lookup
  std::uint32_t fetched[kDrebkArray];  // ids fetched by the reverse lookup
  std::uint32_t range[2];              // delete by range: first and last id
  DrebkKeys pairkeys;                  // kDrebkBinds keys fetched by the pair lookup
  std::uint32_t pairids[kDrebkBinds];  // their ids
  DrubBuffer* keybuf;                  // keys returned by the reverse lookup
  std::int32_t rev_mode;               // 1: one open-ended query serves the calls
  std::int32_t rev_held;               // rows of the current fetch
  std::int32_t rev_pos;                // rows of the current fetch passed
  std::uint8_t rev_end;                // 1: the running query reported its end
  std::uint32_t rev_low;               // mode 1: the lowest id the running query covers
  std::uint32_t rev_last;              // mode 1: the highest id asked for so far
  // The reverse lookup kept parsed from one query to the next (a policy's
  // engine, and so its key map, lives in the session's policy cache, which
  // lets it go when the policy's tables change): idle between queries,
  // the list table it reads ("" when it reads a view and is not kept).
  bool rev_idle;                  // parsed, not running: the next call is a query's first
  char rev_list[kDrebkListSize];  // the id pool's table it was parsed for
  // The keys held for the session (drebkmem.h): the held table of the
  // current call (null: none), and the state it stood for when the
  // running query was executed (0: none), whose rows are held only while
  // the held table still stands for that state.
  DrebkmemTable* rev_mem;
  std::uint64_t rev_state;
};

// Makes the key map in `heap`: operations in place, no cursors, the 40 bind
// names.  Null after the error.
DrebkMap* drebkcreate(KernelHandle* kh, plat::Heap* heap);
