// The ordered list of a statement's bound values that the SQLite backend
// reads instead of an IN list of parameters on a NUMBER column
// (SqlDialect::number_list):
//
//   vlm_numbers(vlm_number_list(?1, ?2, ...))
//
// vlm_number_list packs its arguments, as a NUMBER column compares them
// (numeric affinity: a text that reads as a number is that number), sorted
// in the backend's order of values (numbers, then texts, then binaries),
// each value once and NULL left out, into one binary value.  vlm_numbers is
// a table-valued function of that value: a row per value in column VLM$N,
// in that order, which it tells the planner it keeps, so that a query
// ordered by VLM$N needs no sort.
//
// An IN list of parameters makes SQLite build a temporary b-tree of the
// values at every execution before its first index seek; this list costs
// one function call instead, and the seeks come in the same order.
#pragma once

struct sqlite3;

namespace vdb {

// Registers vlm_number_list and vlm_numbers on `db`; false when SQLite
// refuses either.
bool register_number_list(sqlite3* db);

}  // namespace vdb
