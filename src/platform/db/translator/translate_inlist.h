// A query that seeks a NUMBER column's index for an IN list of parameters
// and is ordered by that column, given the list as the backend's ordered
// number list (SqlDialect::number_list) to seek from:
//
//   SELECT l FROM t a WHERE c1 AND col IN (?1, ..., ?n) AND c2 ORDER BY col
//
// becomes
//
//   SELECT l FROM <number list of ?1 ... ?n> "VLM$IN" CROSS JOIN t a
//   WHERE c1 AND col = "VLM$IN"."VLM$N" AND c2 ORDER BY "VLM$IN"."VLM$N"
//
// The list holds each value once, without NULL, in the column's order, so
// the join gives the rows of the IN list in the same order (the rows of
// one value in the index's order, as before); the backend need not build
// a sorted copy of the list at every execution.
#pragma once

namespace vci {
struct Session;
}

namespace vdb {

struct Translation;

// Rewrites tr->sql (a query in the backend's text, names resolved) as
// above when it is a SELECT over one table of the form shown: no '*',
// parenthesis or DISTINCT in its select list, its WHERE AND-ed conditions
// (no OR, GROUP BY, HAVING, row limit or set operator at the top), one of
// them exactly "[alias.]col IN (p, p, ...)" of two to 127 of the
// statement's parameters (the most arguments a function of the backend
// takes), ordered by that column alone, ascending, and the
// backend's number_seek holds for the column, and the backend has a number
// list.  A text naming the row id or anything "VLM$" stays as it is.  True
// when the text changed.
bool seek_number_list(vci::Session* s, Translation* tr);

// A query whose WHERE holds, among conditions AND-ed at its top, a list of
// values or a lower bound on one NUMBER column:
//
//   SELECT ... FROM t a [, ...] WHERE ... AND (col IN (v1, ..., vn) OR col >= w) AND ...
//
// (the two parts in either order, "w <= col" for "col >= w") is given the
// bound that condition implies, which the backend can seek by, and its
// lower bound is tested first (a row at or above it then needs no look-up
// in the list):
//
//   ... AND (col >= w OR col IN (v1, ..., vn))
//       AND col >= (SELECT min("VLM$N") FROM <number list of v1 ... vn, w>) AND ...
//
// Where the condition holds for a row, its column equals one of the values
// or is at least w, so it is at least the least of them as a NUMBER column
// compares them (the number list's first value; NULL, which matches
// nothing, left out).  Where every value is NULL the condition holds for no
// row and the bound for none either.  A condition at the top of the WHERE
// that does not hold drops the row whether it is false or unknown, so the
// rows are the same; without the bound SQLite tests the condition on every
// row of the table (or unites the rows of each part, and sorts them).
// Applies where the values, at most 127 with w, are parameters of the
// statement, number literals (with a sign) or NULL, the column is written alike in both
// parts (alias.col, or col alone naming it in one table of the FROM
// list), the FROM list of the query's first block names tables alone,
// separated by commas, and the backend's number_seek holds for the column
// and it has a number list.  True when the text changed.
bool bound_in_or_range(vci::Session* s, Translation* tr);

}  // namespace vdb
