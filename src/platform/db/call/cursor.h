// The cursor engine: one statement of a session, its binds and defines,
// its execution and its fetch state.
//
// Read consistency: a query executed while the session has no uncommitted
// change runs on a read connection of the session's pool, whose snapshot
// (WAL) is taken at its first step and held until the query ends, is
// cancelled, re-executed or closed; so it keeps fetching across the
// session's own later writes and commits without seeing them.  A query
// executed inside an open transaction runs on the session's connection, so
// that it sees that transaction's changes.  While the session's read
// snapshot is open (session.h), a query runs on the snapshot's connection
// in its read transaction, with the session's other queries.
//
// A cursor is parsed once (translated and prepared; DDL runs then), bound
// by name and defined by position, executed for one or n rows, and fetched
// in arrays.  Binds and defines are kept as the caller's addresses: binds
// are read at every execute, defines written at every fetch.  The last
// fetched row is kept whole so that long columns can be read in pieces.
//
// A query or DML text parsed before in the session comes from the
// session's statement cache (statement_cache.h): its translation, made
// under the catalogue version the session read last, and an idle
// statement prepared of it, on the session's connection and on each read
// connection.  Such a translation is checked at the cursor's next execute,
// in the transaction its statement runs in (a query's snapshot, or the
// change's write transaction): when the catalogue's version moved, the
// text is translated again and the statement runs as translated now.  A
// describe, or a define past the statement's columns, checks it at once.
// A cursor gives its statements back when it is parsed again or closed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/backend/backend.h"
#include "platform/db/call/convert.h"
#include "platform/db/translator/translate.h"
#include "platform/db/vci.h"

namespace vdb {
struct BlockPlan;
struct ReadConnection;
}  // namespace vdb

namespace vci {

struct Cursor {
  // Where a query's fetch stands.
  enum class State { kIdle, kActive, kExhausted };

  Session* session = nullptr;                            // owning session
  uint32_t id = 0;                                       // number within the session (the trace names cursors by it)
  CursorArea* area = nullptr;                            // the caller's area (checked on every call)
  bool parsed = false;                                   // a statement was parsed successfully
  vdb::StatementKind kind = vdb::StatementKind::kQuery;  // what it is
  vdb::Translation tr;                                   // translated text and parameter slots
  std::string text;                                      // kQuery, kDml: the text parsed (translated again when stale)
  uint64_t tr_version = 0;                               // the catalogue version `tr` was had under
  bool unverified = false;               // `tr` came from the cache: checked against the catalogue at the next execute
  std::unique_ptr<vdb::Statement> stmt;  // prepared backend statement (kQuery, kDml)
  uint64_t stmt_generation = 0;          // the session's statement generation when `stmt` was had
  // The read connection `stmt` was had on (a query parsed inside the
  // session's read snapshot, against the catalogue the snapshot holds);
  // null: the session's connection.
  vdb::ReadConnection* stmt_home = nullptr;
  std::unique_ptr<vdb::ReadConnection> reader;  // read connection held by a running query
  vdb::ReadConnection* shared = nullptr;        // or the session's read snapshot's connection it runs on
  std::unique_ptr<vdb::Statement> read_stmt;    // the query prepared on `reader` (or `shared`)
  // A query's statement on the session's read snapshot connection, kept
  // (reset) when its rows ended or it was cancelled: the cursor left the
  // connection, and its next execute there runs the statement again
  // instead of giving it back to the connection's pool and taking it out.
  vdb::ReadConnection* parked = nullptr;      // the connection `read_stmt` is kept for, when idle
  uint64_t parked_generation = 0;             // the session's statement generation when it was kept
  vdb::Statement* run = nullptr;              // statement the current execute runs on
  std::vector<vdb::Slot> binds;               // per parameter slot
  std::vector<bool> bound;                    // per parameter slot: a bind was given
  size_t bind_next = 0;                       // the slot after the one bound last
  std::vector<vdb::Value> row;                // per parameter slot (and row): the value bound now (by reference)
  std::unique_ptr<vdb::Statement> rows_stmt;  // kDml: the statement inserting rows_count rows at once
  size_t rows_count = 0;                      // rows of rows_stmt
  std::string rows_sql;                       // its backend text (its key in the session's statement cache)
  uint64_t rows_generation = 0;               // the session's statement generation when `rows_stmt` was had
  int8_t rows_only = -1;                      // kDml: writes_rows_only's answer (1, 0), -1 not asked
  uint64_t rows_only_generation = 0;          // the session's statement generation when it was asked
  std::vector<vdb::Slot> defines;             // per select-list position - 1
  State state = State::kIdle;                 // fetch state of a query
  bool pending = false;                       // a row was stepped to but not yet delivered
  bool done = false;                          // the statement has no further row
  std::vector<vdb::Value> current;            // the last delivered row, whole (when has_current)
  bool has_current = false;                   // a row was delivered since the execute
  std::shared_ptr<vdb::BlockPlan> plan;       // kBlock: the recognised block
  // The statement a query's execute bound `row` to last, while it stays
  // with the cursor: the backend keeps the bindings, so its next execute
  // binds again only the integers that changed.  Null once it may not.
  const vdb::Statement* bound_on = nullptr;
  // Per column of `current`: the row's text or binary value went whole
  // into its define, at that define's element `row`, and is copied from
  // there into `current` when the fetch ends, not at every row.
  struct InDefine {
    bool pending = false;
    size_t row = 0;
    size_t length = 0;
  };
  std::vector<InDefine> in_define;
};

}  // namespace vci

namespace vdb {

// Opens a cursor on session s for area cda; 1000 when too many are open.
int cursor_open(vci::Session* s, vci::CursorArea* cda, vci::Cursor** out);
// Closes and frees a cursor (its area is not touched).
void cursor_close(vci::Cursor* c);
// True while `c` is an open cursor of this process.
bool cursor_live(const vci::Cursor* c);

int cursor_parse(vci::Cursor* c, const char* sql, int len);
int cursor_describe(vci::Cursor* c, int position, int32_t* size, int16_t* type, char* name, int32_t* name_len,
                    int16_t* null_ok);
int cursor_bind(vci::Cursor* c, const char* name, int name_len, const Slot& slot);
int cursor_define(vci::Cursor* c, int position, const Slot& slot);
int cursor_execute(vci::Cursor* c, int n, int offset);
// As cursor_execute, but a DML statement's n rows go in together or not at
// all: on a failure none of them stays (earlier work of the transaction
// does) and rows processed is 0.
int cursor_execute_all(vci::Cursor* c, int n, int offset);
int cursor_fetch(vci::Cursor* c, int n);
// A piece of long column `position` of the last delivered row, copied from
// the row as it was fetched: a piece costs its own length, so a value read
// in pieces costs its length once.
int cursor_long(vci::Cursor* c, int position, void* buf, int32_t size, uint32_t* ret_len, int32_t offset);
int cursor_cancel(vci::Cursor* c);

}  // namespace vdb
