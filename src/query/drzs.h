// The SQL statement rewrite: CONTAINS, SCORE and HANDLE in a SELECT.
//
// A database client writes text predicates into an ordinary statement:
//
//   select id, score(1) from docs where contains(body, 'water', 1) > 0
//
// The database cannot run that.  drzsrewrite reads the statement once with
// the kernel's SQL scanner and writes, into the caller's buffer, a statement
// it can run: every CONTAINS predicate gets a result table (from the
// result-table manager, drrtalloc) that will hold the hits of its text
// query with their scores; every base table that carries a predicate is
// replaced by a join view of its rows with their scores united with its
// rows without hits (score 0); CONTAINS becomes a comparison on the view's
// score column SCOREn (n the predicate's CONID), SCORE(label) becomes that
// column, and HANDLE(column) a text naming the document.  The text policy
// behind each column is found with the server's DR_REWRITE.RESOLVE_POLICY
// (drzf.cc); the join views and the markers are completed by drzp.cc.
//
// Sharing modes: 0 gives each predicate a result table of its own; 1 gives
// the statement one shared table whose rows carry the CONID.
//
// The rewritten text: tokens as the statement wrote them, each followed by
// one blank; string literals re-quoted; bind variables as ":name"; comments
// between tokens kept (a "--" comment ends with a new line).  Identifiers
// are compared as the scanner reads them (unquoted ones in upper case), and
// written as the statement wrote them.
//
// Result tables that a rewrite allocated stay allocated when it succeeds
// (the statement reads them; its release gives them back); a failing
// rewrite gives back every table it allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/kernel_handle.h"

// Errors of the rewrite (facility DRG, kind 2).
inline constexpr int kDrzsErrFailed = 11300;         // every failure, last
inline constexpr int kDrzsErrOverflow = 11301;       // the output would pass the caller's capacity
inline constexpr int kDrzsErrQueryArg = 11302;       // CONTAINS query neither literal nor bind
inline constexpr int kDrzsErrLabelTwice = 11303;     // a CONTAINS label repeats in a block [label]
inline constexpr int kDrzsErrLabelLarge = 11304;     // a label of 1000 or more [label]
inline constexpr int kDrzsErrNoLabel = 11305;        // SCORE names no CONTAINS of its block [label]
inline constexpr int kDrzsErrNoPolicy = 11306;       // the column has no text policy [column]
inline constexpr int kDrzsErrContains = 11307;       // CONTAINS failed
inline constexpr int kDrzsErrScore = 11308;          // SCORE failed
inline constexpr int kDrzsErrHandle = 11309;         // HANDLE failed
inline constexpr int kDrzsErrComplete = 11310;       // completing the output failed
inline constexpr int kDrzsErrRun = 11311;            // a text query of the statement failed
inline constexpr int kDrzsErrContainsWhere = 11313;  // CONTAINS outside a WHERE clause
inline constexpr int kDrzsErrScoreFrom = 11314;      // SCORE inside a FROM clause
inline constexpr int kDrzsErrHandleList = 11315;     // HANDLE outside a select list
inline constexpr int kDrzsErrBind = 11316;           // a bind variable cannot be read
inline constexpr int kDrzsErrSelectList = 11317;     // failure in a select list
inline constexpr int kDrzsErrFrom = 11318;           // failure in a FROM clause
inline constexpr int kDrzsErrWhere = 11319;          // failure in a WHERE clause
inline constexpr int kDrzsErrConnect = 11320;        // CONNECT BY or START WITH
inline constexpr int kDrzsErrOrder = 11321;          // failure in ORDER BY
inline constexpr int kDrzsErrGroup = 11322;          // failure in GROUP BY
inline constexpr int kDrzsErrStatement = 11323;      // failure at statement level
inline constexpr int kDrzsErrInternal = 11325;       // internal: bad label number, lost marker
inline constexpr int kDrzsErrAmbiguous = 11327;      // two tables have the column [column]
inline constexpr int kDrzsErrSharing = 11329;        // sharing mode 2
inline constexpr int kDrzsErrNamedPolicy = 10502;    // the named policy does not exist [name]
inline constexpr int kDrzsErrHandleKey = 11495;      // HANDLE over a text key of several columns [column, key]
inline constexpr int kDrzsErrSharedTable = 11496;    // sharing mode 0, two CONTAINS on one table [table]
inline constexpr int kDrzsErrRelease = 11326;        // the release of a statement failed
inline constexpr int kDrzsErrRegister = 11328;       // registering the predicates failed
inline constexpr int kDrzsErrTooLong = 11497;        // a registry value passes its column [bytes, column, most]
inline constexpr int kDrzsErrBindQuery = 50802;      // a bind-variable query cannot run now
inline constexpr int kDrzsErrNoIndex = 11447;        // the policy has no index (never indexed, or dropped) [policy]

// Sharing modes.
inline constexpr int kDrzsOwnTables = 0;    // a result table per predicate
inline constexpr int kDrzsSharedTable = 1;  // one result table, rows told apart by CONID

// The result-table manager as the rewrite calls it: drrtalloc and drrtfree
// by default (drzsdefaulttables).  Same contracts as those two.
struct DrzsTables {
  int (*alloc)(KernelHandle* kh, void* user, std::int32_t session, const char* type, char name[32],
               std::int32_t keys);                              // drrtalloc
  int (*free)(KernelHandle* kh, void* user, const char* name);  // drrtfree
  void* user;                                                   // handed to both
};

// The result-table manager of the database (drrtalloc, drrtfree).
const DrzsTables& drzsdefaulttables();

// Where a rewrite stops.
enum class DrzsStop {
  kComplete,   // the statement the database runs
  kFirstForm,  // after the scan: base tables and markers still in place (nothing allocated is kept)
};

// drzsrewrite: rewrites `statement` (NUL-terminated) for user `user` (its
// name as the database knows it), database session `session` and the
// caller's statement id `cursor` into out[0..capacity) (the terminator
// counts).  `mode` is a sharing mode (2 fails with 11329).  The
// predicates and bind variables are registered in DR$CONTAINS and DR$BIND
// (a commit of the caller's transaction; failure 11328).  `run_now` 1 runs
// every text query into its result table at once (drzsrun): a query given
// as a bind variable fails with 50802, any other failing query with 11311.
// 0, or 1 with the errors pushed (the error of the clause that failed,
// then 11300); a failing rewrite leaves no registry row and no result
// table.
int drzsrewrite(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor, const char* statement,
                char* out, std::size_t capacity, int mode, int run_now);

// drzsrewritewith: drzsrewrite over the result tables of `tables`,
// stopping where `stop` says.
int drzsrewritewith(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor,
                    const char* statement, char* out, std::size_t capacity, int mode, int run_now,
                    const DrzsTables& tables, DrzsStop stop);

// drzsrelease: releases the statement `query` of `session`: gives back
// the result tables its DR$CONTAINS rows name and deletes its DR$CONTAINS
// and DR$BIND rows, then commits.  `user` names the record only (the rows
// are selected by session and query id; the database reaches only the
// session's own).  0; 1 with the errors pushed (11326 after a raised one).
int drzsrelease(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t query);

// drzsviewalloc: a structured view of the rows of owner.table that
// satisfy `cond`: builds the SELECT of their text keys (`keys`, the
// policy's key columns joined by commas; USER in the condition is `user`)
// and has the result-table manager fill a STRUCT_VIEW table from it for
// session `sid` (decimal text); its name in vname (OUT).  0; 1 with the
// errors pushed: 11300 for CONTAINS, SCORE, DISPLAY, ROWNUM or USERENV in
// the condition, 11301 (then 11300) when the SELECT passes 1024 bytes,
// 50850 with the manager's text.
int drzsviewalloc(KernelHandle* kh, const char* sid, const char* user, const char* owner, const char* table,
                  const char* keys, const char* cond, char vname[32]);

// drzsviewquery: the SELECT drzsviewalloc registers (OUT *out).  0; 1
// with the errors pushed as there; raises 11301 when the select list and
// FROM clause alone pass the 1024 bytes.
int drzsviewquery(KernelHandle* kh, const char* user, const char* owner, const char* table, const char* keys,
                  const char* cond, std::string* out);

// drzsviewfree: gives the view back.  0; 1 with 50850 pushed.
int drzsviewfree(KernelHandle* kh, const char* vname);

// drzsquote: writes into dest a single quote, `text` with every single
// quote doubled (a multibyte character of the session set is copied whole
// and never taken for a quote), a single quote and a NUL.  dest holds
// 2 * strlen(text) + 3 bytes.  Answers the length (both quotes, no NUL).
std::size_t drzsquote(KernelHandle* kh, char* dest, const char* text);
