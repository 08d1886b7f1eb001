// The dialect's query forms that the backend spells differently, rewritten
// before names are resolved.
//
// The rewriter of translate.cc resolves table names and numbers binds; it
// copies everything else.  The forms below change the shape of a statement
// (move a table into a LEFT JOIN, wrap a query, add a row limit), so they
// run first, as a pass from dialect text to dialect text that the backend
// and the rewriter both understand; the row limit is the one piece of the
// backend's own SQL it writes (SqlDialect::limit, "LIMIT 1" below):
//
//   txi_pol_id(+) = pol_id          FROM a LEFT JOIN b ON txi_pol_id = pol_id
//   ... AND ROWNUM < 2 (SELECT)     the condition dropped, LIMIT 1 added
//   UPDATE t ... AND ROWNUM < 2     WHERE ROWID IN (SELECT ROWID FROM t WHERE ... LIMIT 1)
//   MINUS                           EXCEPT
//   SELECT UNIQUE(x)                SELECT DISTINCT(x)
//   SELECT count(count(*)) ... GROUP BY g
//                                   SELECT count(*) FROM (SELECT count(*) ... GROUP BY g)
//   ((SELECT ...) UNION ALL (SELECT ...))
//                                   (SELECT ... UNION ALL SELECT ...)
//   ... FOR UPDATE                  the clause dropped; the caller takes the write lock
//   FROM (SELECT x.*, ... FROM t x ...) q
//                                   x.* as the columns of t that the statement
//                                   names (the backend would read every column
//                                   of every row of q, long ones included)
//   a / b                           a * 1.0 / b (exact division, never integer division)
//   SYSDATE                         sysdate()
//   USER                            the session user as a string literal
//   dmlq.get_textkey(k, n)          dmlq_get_textkey(k, n)
//
// CONNECT BY and START WITH (hierarchical queries) have no counterpart in
// the embedded database and are refused with 900.
#pragma once

#include <string>
#include <vector>

#include "platform/db/translator/translate_lex.h"

namespace vci {
struct Session;
}

namespace vdb {

// What the form pass found besides the new text.
struct FormFlags {
  bool for_update = false;  // the query ended in FOR UPDATE: run it under the write lock
};

// Rewrites the forms above in the tokenised statement `toks` for session
// `s` (its user names USER, its rights holder resolves tables for the
// outer join) into
// *out, still in the dialect.  Answers 0, or a return code with *detail
// set: 900 for CONNECT BY / START WITH and for a ROWNUM or "(+)" in a shape
// the pass does not know (inside an OR, a FROM list with subqueries).
int rewrite_forms(vci::Session* s, const std::vector<Token>& toks, std::string* out, FormFlags* flags,
                  std::string* detail);

}  // namespace vdb
