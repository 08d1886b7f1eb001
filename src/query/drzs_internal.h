// Records of the statement rewrite shared by its three files: the scan
// (drzs.cc), the policy resolution (drzf.cc) and the completion with join
// views and markers (drzp.cc).  Private to src/query.
//
// Every record lives as long as one rewrite record (one pass); the
// scanner's own records (column and table references, name nodes) are
// request-heap blocks freed by drzsfree through the scanner's free
// routines.  Names are kept twice where the rewrite both compares and
// writes them: the scanner's text (unquoted names upper-cased) for
// comparing, the statement's own bytes for writing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/drzgt.h"
#include "query/drzs.h"

// Token codes of the kernel's SQL scanner that the rewrite and the
// structured views read: reserved words, then the rewrite's own keywords.
inline constexpr int kDrzsTokCluster = 24;
inline constexpr int kDrzsTokConnect = 30;
inline constexpr int kDrzsTokFrom = 70;
inline constexpr int kDrzsTokGroup = 75;
inline constexpr int kDrzsTokOrder = 141;
inline constexpr int kDrzsTokRowid = 164;
inline constexpr int kDrzsTokRownum = 165;
inline constexpr int kDrzsTokSelect = 172;
inline constexpr int kDrzsTokStart = 186;
inline constexpr int kDrzsTokUser = 205;
inline constexpr int kDrzsTokWhere = 213;
inline constexpr int kDrzsTokContains = 300;
inline constexpr int kDrzsTokHandle = 301;
inline constexpr int kDrzsTokScore = 302;
inline constexpr int kDrzsTokDisplay = 303;

// True for the one-character symbols that join into operators ("<>",
// "<=", ">=", "!=", "^=", "||", "=>").  The scanner gives each character
// as a token of its own; a writer that puts a blank after every token
// keeps such a character joined to the one the text wrote right before
// it, since the database reads "< >" as two tokens, not as "<>".
inline bool drzsoperator(int code) {
  return code == kDrzgtTokLess || code == kDrzgtTokGreater || code == kDrzgtTokEquals || code == kDrzgtTokBang ||
         code == kDrzgtTokCaret || code == kDrzgtTokBar;
}

struct DrzsFrom;
struct DrzsBind;

// Clause states of a pass.
enum DrzsClause : int {
  kDrzsStatement = 0,   // statement level
  kDrzsList = 1,        // select list
  kDrzsFromClause = 2,  // FROM clause
  kDrzsWhere = 3,       // WHERE clause
  kDrzsBindVar = 4,     // bind variable
  kDrzsOrder = 5,       // ORDER BY
  kDrzsGroup = 6,       // GROUP BY
  kDrzsContains = 7,    // inside CONTAINS
  kDrzsScore = 8,       // inside SCORE
  kDrzsHandle = 9,      // inside HANDLE
};

// The output view: the caller's buffer.
struct DrzsOut {
  char* buf = nullptr;     // the text
  std::size_t len = 0;     // bytes used (the terminator counted once written)
  std::size_t cap = 0;     // bytes the buffer holds
  std::size_t cursor = 0;  // edit position of the completion
};

// The text policy behind a column.
struct DrzfPolicy {
  std::string column;        // the column as written, set when a policy was found
  std::int32_t id = 0;       // policy id
  char name[62] = {};        // in: the name asked for; out: the server's
  char key[257] = {};        // text key: key column names joined by commas
  char link[129] = {};       // database link, empty for a local table
  DrzsFrom* from = nullptr;  // the FROM entry whose table owns the column
};

// One CONTAINS predicate.
struct DrzsContains {
  DrzgtColumn* column = nullptr;  // the column reference (scanner record)
  DrzfPolicy policy;              // its resolved policy
  char polname[62] = {};          // policy name of the fourth argument, empty when absent
  std::string query;              // query text, empty for a bind variable
  char table[33] = {};            // result table name
  std::int32_t block = 0;         // number of its query block
  std::int32_t conid = 0;         // 0, 1, 2 ... in statement order
  std::int32_t label = 0;         // 0 when it has none
  DrzsBind* bind = nullptr;       // bind variable of the query, or null
};

// One table reference of a FROM clause.
struct DrzsFrom {
  DrzgtTable* ref = nullptr;                            // the table reference (scanner record)
  std::size_t start = 0;                                // offset of its text in the scan's output
  std::size_t length = 0;                               // length of that text
  std::vector<std::unique_ptr<DrzsContains>> contains;  // predicates on its columns, in order
};

// One HANDLE call.
struct DrzsHandleCall {
  std::int32_t id = 0;            // 0, 1, 2 ... in statement order
  DrzgtColumn* column = nullptr;  // its column (scanner record)
};

// One part of a select item's name.
struct DrzsPart {
  bool set = false;        // the part is there
  std::string text;        // as the scanner read it
  std::string written;     // as the statement wrote it
  std::size_t offset = 0;  // offset in the scan's output
};

// A select-list item that names ROWID.
struct DrzsRowid {
  DrzsPart schema, table, column, alias;  // the name's parts; column "ROWID" for a ROWID item
  bool rowid = false;                     // the item names ROWID
  bool matched = false;                   // its table carries a join view
};

// One SELECT of the statement.
struct DrzsBlock {
  std::int32_t number = 0;                               // 0 for the first SELECT
  std::int32_t depth = 0;                                // parenthesis depth at its SELECT
  std::int32_t saved = 0;                                // clause state to return to after a nested block
  bool has_rowid = false;                                // ROWID items were seen in its select list
  DrzsBlock* outer = nullptr;                            // the block current at its SELECT
  std::vector<std::unique_ptr<DrzsFrom>> froms;          // FROM entries in order
  std::vector<std::unique_ptr<DrzsHandleCall>> handles;  // HANDLE calls
  std::vector<std::unique_ptr<DrzsRowid>> rowids;        // ROWID items
};

// One bind variable.
struct DrzsBind {
  std::int32_t position = 0;  // 1 for the first of the statement
  std::string name;           // as written, without ':' or '&'
};

// The rewrite record of one pass.
struct DrzsRecord {
  KernelHandle* kh = nullptr;                      // the caller's handle
  int mode = 0;                                    // sharing mode
  std::string user;                                // the caller's user name
  std::int32_t session = 0;                        // database session id
  std::int32_t cursor = 0;                         // the caller's statement id
  char shared[32] = {};                            // shared result table, empty until allocated
  DrzsOut out;                                     // the output view
  const char* statement = nullptr;                 // the statement
  std::size_t statement_len = 0;                   // its length
  std::vector<std::unique_ptr<DrzsBlock>> blocks;  // query blocks in SELECT order
  std::vector<std::unique_ptr<DrzsBind>> binds;    // bind variables in order
  std::int32_t keys_needed = 1;                    // most text key columns among the policies
  std::int32_t keys_shared = 1;                    // key columns the shared table was allocated with
  DrzgtScanner* names = nullptr;                   // scanner that reads names back as written
  const DrzsTables* tables = nullptr;              // the result-table manager
  std::vector<std::string>* allocated = nullptr;   // every table allocated and not given back
};

// drzsnew: a record over out[0..capacity) (request heap scanner for names).
// Raises 10900 when memory runs out.
std::unique_ptr<DrzsRecord> drzsnew(KernelHandle* kh, const char* user, std::int32_t session, std::int32_t cursor,
                                    const char* statement, char* out, std::size_t capacity, int mode);

// drzsfree: frees the record with the scanner records it holds.
void drzsfree(KernelHandle* kh, std::unique_ptr<DrzsRecord>* rw);

// drzswritten: the statement's own bytes of the token at `offset` (a name
// as written, quotes included).
std::string_view drzswritten(DrzsRecord& rw, std::uint32_t offset);

// drzsraise: pushes `number` (kind 2) with `args` and unwinds.
[[noreturn]] void drzsraise(KernelHandle* kh, int number, std::initializer_list<plat::Arg> args);

// drzsappend: appends text to the output; raises 11301 past the capacity.
void drzsappend(DrzsRecord& rw, std::string_view text);

// drzfresolve: the FROM entry owning `column` among the FROM entries of
// `block` and its enclosing blocks, and its policy (OUT *policy, its from
// set).  `polname` the policy name asked for, or null.  0; 1 with the
// errors pushed (11306, 10502, 11327); raises 904 for a column no table
// has, and server messages of failing calls.
int drzfresolve(KernelHandle* kh, DrzsRecord& rw, DrzsBlock* block, const DrzgtColumn* column, DrzfPolicy* policy,
                const char* polname);

// drzfcolname: the column reference as written, "schema.table.column".
std::string drzfcolname(DrzsRecord& rw, const DrzgtColumn* column);

// drzpkeys: the text key split at single-byte commas into at most 16
// names of at most 64 bytes (OUT *names); 0, or 1 when the key has more
// names or a longer one (what was split is kept).
int drzpkeys(KernelHandle* kh, const char* key, std::vector<std::string>* names);

// drzpmarkers: completes the output: join views in place of the FROM
// entries with predicates, ROWID items reading DR$ROWID, markers replaced.
// 0; 1 with an error pushed; raises 11301 past the capacity.
int drzpmarkers(KernelHandle* kh, DrzsRecord& rw);

// drzptabref parts.
inline constexpr int kDrzpSchema = 1;  // schema and "."
inline constexpr int kDrzpName = 2;    // the name
inline constexpr int kDrzpLink = 4;    // "@" and the link
inline constexpr int kDrzpAlias = 8;   // a blank and the correlation name

// drzptabref: the parts of a table reference as written.
std::string drzptabref(DrzsRecord& rw, const DrzgtTable* ref, int parts);

// drzpcorr: the correlation name as written (the alias, else the name).
std::string drzpcorr(DrzsRecord& rw, const DrzgtTable* ref);

// Clean-up scopes of the registry: which of the record's keys select rows.
inline constexpr int kDrzrUser = 1;     // the user name
inline constexpr int kDrzrSession = 2;  // the session id
inline constexpr int kDrzrQuery = 4;    // the statement (query) id

// drzrwhere: appends to the output "WHERE " and a condition per bit of
// `scope` (in the order user, session, query; "AND " between them), each
// "<prefix>_<key> = <value> ", then a terminator; scope 0 writes the
// terminator only.  Raises 11301 past the capacity.
void drzrwhere(DrzsRecord& rw, const char* prefix, int scope);

// drzrregister: inserts the DR$BIND rows of the record's bind variables
// and the DR$CONTAINS rows of its predicates (16 rows an insert) and
// commits.  0; 1 with the errors pushed (11497 for a value longer than its
// column, checked first) after a rollback.
int drzrregister(KernelHandle* kh, DrzsRecord& rw);

// drzrcleanup: releases the result tables named by the DR$CONTAINS rows
// that `scope` selects, deletes those rows and the DR$BIND rows it
// selects, and commits; the statements are written in the record's output
// buffer.  0; 1 with the errors pushed after a rollback.
int drzrcleanup(KernelHandle* kh, DrzsRecord& rw, int scope);

// drzsrun: runs every text query of the record into its result table
// (to-table handler, the sharing mode as its mode, the CONID and the
// cursor id).  Raises 50802 for a bind-variable query, 11311 when a query
// fails.
void drzsrun(KernelHandle* kh, DrzsRecord& rw);

// drzrforget: deletes the record's DR$CONTAINS and DR$BIND rows (its
// session and statement) and commits, for a rewrite that fails after it
// registered them; its result tables are given back by the caller.
// Failures are pushed and rolled back.
void drzrforget(KernelHandle* kh, DrzsRecord& rw);
