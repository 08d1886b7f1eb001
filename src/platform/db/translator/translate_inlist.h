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
// them exactly "[alias.]col IN (p, p, ...)" of two or more of the
// statement's parameters, ordered by that column alone, ascending, and the
// backend's number_seek holds for the column, and the backend has a number
// list.  A text naming the row id or anything "VLM$" stays as it is.  True
// when the text changed.
bool seek_number_list(vci::Session* s, Translation* tr);

}  // namespace vdb
