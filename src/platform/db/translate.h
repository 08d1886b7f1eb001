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
// is one parameter.  For INSERT ... VALUES and UPDATE ... SET it notes
// which column each bind feeds, so that binds can be converted for their
// column (hexadecimal text into RAW).
//
// Dialect forms that change a statement's shape (outer joins, ROWNUM, MINUS,
// exact division ...) are rewritten first, dialect to dialect, by the form
// pass (translate_forms.h); the result is tokenised again and resolved
// here.  DDL is parsed by ddl.cc, which runs it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/translate_lex.h"

namespace vci {
struct Session;
}

namespace vdb {

// What a statement is.
enum class StatementKind {
  kQuery,    // SELECT (rows to fetch)
  kDml,      // INSERT, UPDATE, DELETE
  kDdl,      // CREATE, DROP, TRUNCATE, GRANT ...: runs at parse
  kSession,  // ALTER SESSION: runs at parse, touches no table
  kCommit,   // COMMIT [WORK]
  kRollback, // ROLLBACK [WORK]
  kBlock,    // BEGIN ... END; / DECLARE ... END;
};

// One parameter of the translated statement.
struct BindSlot {
  std::string name;       // bind name, upper case, without ':'
  int16_t column_type = 0;  // internal type of the column it feeds, 0 when unknown
};

// The result of translating one statement.
struct Translation {
  StatementKind kind = StatementKind::kQuery;  // statement kind
  std::string sql;              // backend SQL (kQuery, kDml)
  std::vector<BindSlot> binds;  // parameter i+1 of the backend SQL
  std::string detail;           // on failure: what was wrong (a name, a position)
  bool for_update = false;      // kQuery with FOR UPDATE: executes under the write lock
};

// Classifies a tokenised statement (first significant token).
StatementKind classify(const std::vector<Token>& toks);

// Translates a query or DML statement for session `s`.  Answers 0, or the
// return code (942 unknown or unreachable table, 2019 database link, 900
// statement not understood ...) with out->detail set.
int translate_dml(vci::Session* s, const std::vector<Token>& toks, Translation* out);

}  // namespace vdb
