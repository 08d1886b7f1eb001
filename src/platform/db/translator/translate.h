// The dialect translator: one statement of the system's SQL in, the
// backend's SQL (or a DDL action) out, once, at parse.
//
// The translator works on tokens (translate_lex.h) with a light structural
// pass: it classifies the statement, finds every table reference (FROM
// lists, JOIN, INSERT INTO, UPDATE, DELETE [FROM]) and replaces it by the
// object's internal name with the written name as alias, after resolving it
// for the session's rights holder, the session user but for a native
// routine with definer's rights (own schema, public synonyms, grants: else
// 942).
// Bind names (":name", ":1") become numbered parameters; a name used twice
// is one parameter.  "column LIKE :bind" on a column of text of the block's
// tables (no ESCAPE) is written in the dialect's form of it
// (SqlDialect::text_like), which one prepared statement runs for every
// pattern.  For INSERT ... VALUES and UPDATE ... SET it notes
// which column each bind feeds, so that binds can be converted for their
// column (hexadecimal text into RAW); a text literal fed into a RAW or
// LONG RAW column, or compared with one ("col = 'hex'"), is written as
// the binary literal its digits spell (SqlDialect::raw_literal).
//
// Dialect forms that change a statement's shape (outer joins, ROWNUM, MINUS,
// exact division ...) are rewritten first, dialect to dialect, by the form
// pass (translate_forms.h); the result is tokenised again and resolved
// here.  DDL is parsed by ddl.cc, which runs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/translator/translate_lex.h"

namespace vci {
struct Session;
}

namespace vdb {

// What a statement is.
enum class StatementKind {
  kQuery,     // SELECT (rows to fetch)
  kDml,       // INSERT, UPDATE, DELETE
  kDdl,       // CREATE, DROP, TRUNCATE, GRANT ...: runs at parse
  kSession,   // ALTER SESSION: runs at parse, touches no table
  kCommit,    // COMMIT [WORK]
  kRollback,  // ROLLBACK [WORK]
  kBlock,     // BEGIN ... END; / DECLARE ... END;
};

// Where a parameter is written in the backend SQL.
struct ParamUse {
  std::size_t offset = 0;  // first byte in Translation::sql
  std::size_t length = 0;  // bytes of its spelling
  std::size_t slot = 0;    // parameter slot - 1
};

// One parameter of the translated statement.
struct BindSlot {
  std::string name;         // bind name, upper case, without ':'
  int16_t column_type = 0;  // internal type of the column it feeds, 0 when unknown
};

// The result of translating one statement.
struct Translation {
  StatementKind kind = StatementKind::kQuery;  // statement kind
  std::string sql;                             // backend SQL (kQuery, kDml)
  std::vector<BindSlot> binds;                 // parameter i+1 of the backend SQL
  std::string detail;                          // on failure: what was wrong (a name, a position)
  bool for_update = false;                     // kQuery with FOR UPDATE: executes under the write lock
  // INSERT ... VALUES (...) whose every parameter lies in its one row of
  // values and after which nothing follows: that row's place in `sql`
  // ([row_begin, row_end), its parentheses included) and the parameters
  // in it, so that one statement can insert many rows (multi_row_sql).
  // row_begin == row_end for every other statement.
  std::size_t row_begin = 0;
  std::size_t row_end = 0;
  std::vector<ParamUse> row_params;
  // A translation kept for every text of its shape (translate_dml): where
  // the statement's integer literals stand in `sql`, in order of offset
  // (ParamUse::slot the literal's number in the statement).  Empty in the
  // translation of a text.
  std::vector<ParamUse> literals;
  // The translation of a text of a shape whose every integer literal
  // stands where a value goes (an operand of a comparison in WHERE, ON,
  // HAVING or of an assignment in SET): the shape's backend text with
  // parameters binds.size() + 1 ... in the literals' places, which every
  // text of the shape runs on, so that one prepared statement serves them
  // all, and the text's literals, in the order of the text, to bind there.
  // Empty for other statements, which run `sql` as it is.
  std::string shared_sql;
  std::vector<std::int64_t> values;
  // The backend text to prepare (and to find an idle statement by).
  const std::string& run_sql() const { return shared_sql.empty() ? sql : shared_sql; }
};

// The condition that a row of table `obj`, written `row` in a statement
// (its quoted alias), is one of the rows the session's rights holder may
// reach: for a table whose rows belong to different users
// (catalogue_row_owner) and a rights holder who is no administrator, the
// holder's own rows; empty when every row is reachable.
struct ObjectRef;
std::string own_rows_condition(vci::Session* s, const ObjectRef& obj, const std::string& row);

// Classifies a tokenised statement (first significant token).
StatementKind classify(const std::vector<Token>& toks);

// The statement of a translation with row_begin < row_end that inserts
// `rows` rows: the row of values written `rows` times, row r's parameter
// slot k numbered r * binds.size() + k + 1 in the spelling of `dialect`.
class SqlDialect;
std::string multi_row_sql(const Translation& tr, std::size_t rows, const SqlDialect& dialect);

// Translates a query or DML statement for session `s`.  Answers 0, or the
// return code (942 unknown or unreachable table, 2019 database link, 900
// statement not understood ...) with out->detail set.
//
// Texts that differ only in their integer literals (the kernel writes a
// session's and a statement's numbers into some of its texts) are
// translated once: the translation of their shape, with the places of the
// literals in the backend's text, is kept in the session's translation
// cache under the catalogue's version, and each such text takes it with
// its own literals written in.  A text whose literals the translation does
// not copy as written (ROWNUM's bound) is translated on its own.  Where
// every literal is a value (Translation::shared_sql), the texts of the
// shape also share one backend text, the literals bound as values.
int translate_dml(vci::Session* s, const std::vector<Token>& toks, Translation* out);

}  // namespace vdb
