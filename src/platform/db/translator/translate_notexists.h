// A correlated NOT EXISTS whose subquery also holds conditions on its own
// table alone, split so that the backend checks those conditions once per
// statement instead of once per outer row.
//
//   NOT EXISTS (SELECT ... FROM t a WHERE c1 AND c2)
//
// with c1 naming only t's columns (and literals, binds, functions) and c2
// naming the outer query becomes
//
//   (NOT EXISTS (SELECT 1 FROM t a WHERE c1) OR NOT EXISTS (SELECT ... FROM t a WHERE c1 AND c2))
//
// The first subquery is uncorrelated, so the backend runs it once; when no
// row of t meets c1, no row meets c1 AND c2 either, and the correlated one
// is never run.  The two forms answer alike for every outer row whatever
// c1 is; the split only pays when c1 names nothing outside.
#pragma once

#include <string>

namespace vci {
struct Session;
}

namespace vdb {

// Splits each NOT EXISTS of `text` (a query or DML of the dialect, after
// the form pass) whose subquery is a plain SELECT over one table with a
// WHERE of AND-ed conditions, some of them on the table alone and some
// not: no OR at the top of its WHERE, no GROUP BY, HAVING, ORDER BY,
// LIMIT, ROWNUM or set operator, no parenthesis in its select list (an
// aggregate makes a row whatever the WHERE), no subquery among the
// conditions on the table alone.  A name without a qualifier is the
// table's when the catalogue lists it among the table's columns (for the
// session's rights holder).  Every other text stays as it is.  True when
// `text` changed.
bool split_not_exists(vci::Session* s, std::string* text);

}  // namespace vdb
