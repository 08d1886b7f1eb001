// Stored-function and thesaurus calls in queries: the blocks of the call
// nodes, running one block, and re-parsing a call's answer in the call's
// place.  The expansion pass over a whole tree (drppexpand) is declared with
// the other passes in drpz.h; the grammar's action for a call that stands
// where a number is expected (drpxsspsql) uses drpptext and drppcall.
//
// A block is built from fixed pieces and the texts of the query:
//
//   EXEC f(a, b c)  ->  begin :res := <answer of the access block>('a', 'b c'); end;
//   EXEC f()        ->  begin :res := <answer of the access block>; end;
//   SYN(cat)        ->  begin :res := zyn_THS.SYN(:err, 'cat'); end;
//
// Every text placed between single quotes (the user and the function name
// of the access block, each parameter) has each of its single quotes
// doubled, so a parameter is one string literal whatever it holds; the
// database reads the literals as values and never runs them as SQL.  The
// name the access block answers is placed only when it is a plain
// "[package.]name".
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"
#include "query/drp.h"

struct DrpzParser;

// Bytes of the buffer a block is built in, and of the buffer an answer is
// read into (NUL included).
inline constexpr std::size_t kDrppBufSize = 32768;
// A block must leave at least this many bytes of its buffer free.
inline constexpr std::size_t kDrppBufReserve = 100;

// Errors of the calls (facility DRG).
inline constexpr int kDrppBlockFailed = 50922;  // the failed block (kind 1), after 50942 when :err was not bound
inline constexpr int kDrppTooLong = 50923;      // a block would leave less than 100 bytes (kind 1)
inline constexpr int kDrppNested = 50924;       // an answer holds calls itself (kind 1)
inline constexpr int kDrppNoParse = 50925;      // an answer is no valid query (kind 1)
inline constexpr int kDrppRefused = 50941;      // the access package refused the function (kind 1)
inline constexpr int kDrppCallFailed = 50942;   // a call failed in the database (kind 1)

inline constexpr const char* kDrpSrcDrpp = "src\\dr\\drp\\drpp";

// drpptext: builds the block of call node `index` (EXECUTE or thesaurus
// call) for the query's user `user`, stores it as the node's text and
// clears the node's children (its parameters).  For EXECUTE the access
// block runs first.  0; 7 with the reason pushed (50941 refused, 50923 too
// long, or what drppcall pushed); 1 with 50935 (kind 2) for a node of
// another type or a relation number above 9.  The block may move.
int drpptext(const char* user, std::int32_t index, DrpBlock** block);

// drppcall: runs block `text` on a cursor of its own on the handle's
// connection, :res bound to `result` (`size` bytes, NUL-terminated; NULL
// reads as the empty text) and :err, when the block has it, to an integer
// holding 0.  0 with the answer in `result`; 7 when :err came back n (error
// n, kind 2, with the answer as its argument) or the database failed (50942
// with the server's message, 50922 with the block when :err was not bound,
// both printed through drppreport); 1 when the cursor cannot be closed.
int drppcall(char* result, std::size_t size, const char* text, DrpBlock** block);

// drppreparse: runs the block of call node `index` and parses its answer
// into the same block (the parser's user, keyword table and theme mode),
// then pushes the node's modifiers into that tree (drpnresult).  *root
// (OUT) is the new tree's root; the block's root is put back as it was.
// 0; 7 (50925 when the answer does not parse, 50924 when it holds calls,
// or drppcall's reason); 1 with 50935.
int drppreparse(DrpzParser* p, DrpBlock** block, std::int32_t index, std::int32_t* root);

// drppnested: true, with 50924 (kind 1) pushed, when the tree under `index`
// holds an EXECUTE or thesaurus call.
bool drppnested(DrpBlock** block, std::int32_t index);

// drppreport: prints the server's message `message` as "%s\n", then
// "While processing VCI function %s\n" with the call-name table's name for
// function code `code` (druocallname), on the handle's message output.
void drppreport(KernelHandle* kh, const char* message, int code);
