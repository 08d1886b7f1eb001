// The query side of the policy-level operations (drepq): run a text query
// into a result handler, parse a query without running it, keep stored
// query expressions, and copy query results from a table into a result
// table.
//
// They load the policy like every policy-level operation (index/drep.h:
// the components in the order datastore, filter, lexer, stop list, engine,
// word list, and the access rule: only the policy's owner or an
// administrator), then drive the query-parser component (drpz.h), a result
// handler (drr.h) and the engine's query slots (index/dre.h).  Whatever an
// operation makes for itself (parser, default object, handler, cursor) it
// releases before returning, also after a failure.  A query (drepqry,
// drepqryonce, drepqhits) reads in the session's read snapshot from its
// start to its end: one consistent state of the index and its key map.
//
// Results: 0 success; 1 failure with the error pushed.  A policy that does
// not exist answers a bare 1 (nothing pushed) for drepqry, drepparse and
// drepsqe; a policy of another user gives 50607.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/kernel_handle.h"

// Error numbers of these operations (data/messages/drg-queryops.msg).
inline constexpr int kDrepqErrKind = 10840;      // (kind) a handler kind this operation does not serve
inline constexpr int kDrepqErrKeyParts = 10841;  // (count) a key part count outside 1 to 16

// The most key parts of a text key.
inline constexpr std::int32_t kDrepqMaxKeyParts = 16;

// Handler kinds of drepqtab.
inline constexpr std::int32_t kDrepqTabResultTable = 1;

// drepqkeycols: the key-column list of the copy for a key of `parts`
// parts (1 to 16): "TEXTKEY" for 1, else "TEXTKEY,TEXTKEY2" up to
// ",TEXTKEY<parts>".
std::string drepqkeycols(std::int32_t parts);

// drepqkeyparts: the key part count of a policy's key column text: one
// more than its commas.
std::int32_t drepqkeyparts(const char* keycol);

// drepqry: runs `text` over the policy's index into a result handler of
// `kind` (0 to-table, 1 counting, 2 text pieces, 3 sorted page; drr.h),
// bound with (target, mode, conid, curid, key part count): `target` is the
// result table's name (const char*) for kind 0, the reply message
// (DrmMessage*) otherwise.  The user name and session id text are kept in
// the kernel handle for the query's stored-query steps.  `first` and `last`
// bound the document ids (a last id of 0 is no limit); `idflag` asks for
// document ids instead of text keys.  `view`, unless null or "NULL", is
// an SQL condition on the policy's table: the hits are restricted to the
// rows it selects through a structured view (drzsviewalloc, given back
// after the query).  The engine's result is the operation's.
int drepqry(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text, void* target,
            std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t kind, std::int32_t idflag,
            std::int32_t first, std::int32_t last, const char* view);

// drepqryonce: drepqry of kind 0 into result table `table` (no view, no
// id bounds) whose rows are committed once, when the query ends, instead
// of batch by batch (drrconce): for a caller that reads the table only
// after the query, the run of a rewritten statement.
int drepqryonce(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
                const char* table, std::int32_t mode, std::int32_t conid, std::int32_t curid);

// drepsqlx: the statement rewrite (drzsrewrite) with the eight values of
// the kernel entry point: (user, session id, cursor id, statement, sharing
// mode, run-now flag, buffer, capacity).  Its result.
int drepsqlx(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor, const char* statement,
             std::int32_t mode, std::int32_t run_now, char* buffer, std::size_t capacity);

// drepsqlfin: the release of a rewritten statement (drzsrelease) with
// (user, session id, query id).  Its result.
int drepsqlfin(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t query);

// drepqhits: runs `text` over the policy's index into `handler`, a result
// handler the caller made and bound (its head first), with hits by text
// key; the query's own MAX_DOC and FIRST_DOC are not applied but given in
// limits[0] (MAX_DOC), limits[1] and limits[2] (FIRST_DOC; 0 each when the
// text has none), filled once the text is parsed and before the first
// hit, for a handler that applies them to the hits as it orders them.
// The handler's finish is called; it is not destroyed.  One parse, one
// evaluation.  `view`, null or "NULL" for none, is a condition on the
// policy's table that restricts the hits to the rows it selects (a
// structured view, as drepqry's).  0; 1 with the error pushed (as drepqry).
int drepqhits(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
              void* handler, std::int32_t* limits, const char* view = nullptr);

// drepparse: parses `text` for the policy without running it (no word
// list, stop list or default object; the parser's own errors, with their
// line and column, stay on the stack).  0 when it parses.
int drepparse(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text);

// drepqlimits: parses `text` as drepparse does and gives its MAX_DOC value
// and its FIRST_DOC values (0 each when the text has none), for a caller
// that applies them to hits it orders itself.  0; 1 as drepparse.
int drepqlimits(KernelHandle* kh, const char* user, const char* sid, std::int32_t policy_id, const char* text,
                std::int32_t* maxdoc, std::int32_t* first, std::int32_t* last);

// drepsqe: stored query expressions by `mode`: 0 store (`text` parsed; a
// name of 32 bytes or more, which no query could name, gives 50938),
// 1 drop, 2 refresh (the stored text asked from the engine, parsed), 3
// purge the session's queries; any other mode does nothing and answers 0.
// `shared` asks for the shared ("SYSTEM") form of store and drop; it is
// granted only when the session user is an administrator, whatever the
// caller passes.
int drepsqe(KernelHandle* kh, const char* user, std::int32_t mode, std::int32_t policy_id, const char* sid,
            const char* name, const char* text, std::int32_t shared);

// drepqtab: copies query results (key columns and SCORE) from `source`
// into `result` through the user's DR$CALLBACK, installed when missing.
// Only kind 1 (a result table) is served; any other kind gives 10840.
// The to-table handler bound with (result, mode, conid, curid, parts)
// prepares the result table; a source "NULL" only does that.  The user
// and both table names must be plain names (50610 otherwise, before
// anything runs).
int drepqtab(KernelHandle* kh, const char* user, const char* result, const char* source, std::int32_t kind,
             std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t parts);
