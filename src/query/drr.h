// Result handlers (class 11): the components that receive the hits of one
// text query and turn them into its result, and the calls of the server's
// result-table manager.
//
//   kind 0  to-table (drrc)     rows (textkey[, textkey2 ..], score, conid, curid)
//                               inserted into a result table, 512 a statement
//   kind 1  counting (drrn)     the number of hits, into argument slot 2 of a reply
//   kind 2  text pieces (drrp)  "%d%02d:" per hit into argument slots 5 and 6
//   kind 3  sorted page (drrs)  the next 250 hits in score order from a cursor,
//                               into slots 5 and 6, the next cursor into 2, 3, 4
//
// Every handler begins with the head the engine's query calls (DrrHead,
// defined with the engine's side of the seam, index/drebeval.h): a
// template {11, 1, no name} and the seven operations in slot order, so a
// caller reaches any of them through drdslot or the head.  Calling order:
// create, bind, any number of add calls, finish, destroy (on every path,
// also after a failure).
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebeval.h"
#include "kernel/drdobj.h"
#include "kernel/drm.h"
#include "kernel/kernel_handle.h"

// Kinds, as the policy's query operation numbers them.
inline constexpr std::int32_t kDrrKindTable = 0;
inline constexpr std::int32_t kDrrKindCount = 1;
inline constexpr std::int32_t kDrrKindPieces = 2;
inline constexpr std::int32_t kDrrKindPage = 3;

// Argument slots of the reply (DrmMessage::args, as drmsetnum and
// drmsetraw number them) that the counting, text-pieces and sorted-page
// handlers fill.
inline constexpr int kDrrReplyNext = 2;    // count, next document id, or the lowest id after the page
inline constexpr int kDrrReplyScore = 3;   // sorted page: the next page's cursor score
inline constexpr int kDrrReplyId = 4;      // sorted page: the next page's cursor document id
inline constexpr int kDrrReplyPieces = 5;  // first of the two slots of "%d%02d:" pieces

// Limits of the handlers.
inline constexpr int kDrrTableRows = 512;  // rows of one array insert of the to-table handler
inline constexpr int kDrrMaxKeys = 16;     // key columns a result table may have
inline constexpr int kDrrKeyPart = 256;    // bytes of one key part
inline constexpr int kDrrPageHits = 250;   // hits of a sorted page and of one text-pieces run

// Errors of the handlers and of the result-table manager calls.
inline constexpr int kDrrErrTable = 10001;     // (table) the result table cannot be prepared
inline constexpr int kDrrErrInsert = 10002;    // the hits cannot be inserted
inline constexpr int kDrrErrColumn = 10010;    // (table) the table lacks a column of the statement
inline constexpr int kDrrErrNotOwned = 10011;  // (table) not a plain name, or not a table of the user
inline constexpr int kDrrErrKey = 10012;       // (key, columns) a text key does not fit the key columns
inline constexpr int kDrrErrAlloc = 52005;     // drrtalloc failed
inline constexpr int kDrrErrFree = 52006;      // drrtfree failed
inline constexpr int kDrrErrRecover = 52007;   // drrtrecover failed

// Create a handler on `heap` (zero-filled, template copied): the object,
// or null with 10900 pushed.
void* drrccreate(KernelHandle* kh, plat::Heap* heap);  // to-table
void* drrncreate(KernelHandle* kh, plat::Heap* heap);  // counting
void* drrpcreate(KernelHandle* kh, plat::Heap* heap);  // text pieces
void* drrscreate(KernelHandle* kh, plat::Heap* heap);  // sorted page

// drrconce: the to-table handler `h` commits its rows, and the delete of
// modes 1 and 2, once, at finish, instead of after each batch of 512
// (another session sees the old rows until then, and the new ones all or
// none).  Called before bind, for a caller that reads the table only after
// the query; what a failed finish leaves stays in the session's
// transaction.
void drrconce(void* h);

// drrnlive: the counting handler `h` counts, of the hits by document id,
// only those whose document the text key map of `policy_id` holds, as a
// handler by text key receives them: the index keeps the ids of replaced
// and deleted documents until it is optimized.  Called between create and
// the first add, for an engine that keeps the map (the Base engine); the
// map is named and made at the first hits by id (a failure then fails
// that add, with the error pushed), never for hits by text key.  0.
int drrnlive(void* h, std::int32_t policy_id);

// The result-table manager (the server package dr_rtm).  `name` receives
// the allocated table's name (at most 31 characters and NUL).  0; 1 with the
// errors pushed (the database message, then 52005, 52006 or 52007).
int drrtalloc(KernelHandle* kh, std::int32_t session, const char* type, char name[32], std::int32_t keys);
int drrtfree(KernelHandle* kh, const char* name);
int drrtrecover(KernelHandle* kh);

// drrpiece: one hit as its text piece "%d%02d:" (the document id, then the
// score as two digits, a score of 100 written as 00) into out, which holds
// at least 16 bytes; answers the piece's length without the NUL (at most
// 13 for a score of 1 to 100).
std::size_t drrpiece(char* out, std::uint32_t id, std::uint8_t score);

// drrcresolve: the result table `name` as the to-table handler uses it in
// its statements.  The name must be a plain "[owner.]name" (each part an
// identifier, or a quoted name without quotes or control characters) of a
// table that the session user owns (the tables dr_rtm hands out live in
// the caller's schema); it is looked up in the catalogue with binds and
// written to `quoted` (OUT, `size` bytes) as "\"OWNER\".\"NAME\"" from the
// catalogue's spelling.  0; 1 with 10011 (kind 2, the name) pushed, or the
// database message when the lookup itself fails.  No statement other than
// the lookup runs.
int drrcresolve(KernelHandle* kh, const char* name, char* quoted, std::size_t size);
