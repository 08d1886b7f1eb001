// DDL of the dialect, run at parse: CREATE TABLE / INDEX / SEQUENCE /
// [PUBLIC] SYNONYM, DROP of each, TRUNCATE TABLE, ALTER TABLE ... ADD
// PRIMARY KEY and GRANT.
//
// Each statement commits what the session has pending, then runs in a
// transaction of its own that updates the backend and the catalogue
// together, and commits.  Declared column types are mapped to backend
// declarations that keep values intact (LONG stays text: "0042" stays
// "0042") and carry their checks (1401 too long, 1722 no number, 1858 no
// date; NOT NULL gives 1400), as the backend spells them (SqlDialect).  Storage clauses are accepted from a fixed list of forms and
// otherwise refused with 922, never passed on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/translator/translate_lex.h"

namespace vci {
struct Session;
}

namespace vdb {

// Runs one DDL statement for session `s`, with the rights of its rights
// holder (session.h: the owner of the schema an unqualified name creates
// in, drops from or resolves in).  Answers 0 or the return code
// (955 name used, 942 missing object, 2289 missing sequence, 2260 second
// primary key, 902 unknown type, 922 clause not accepted, 1031 another
// user's schema ...), with the
// failure also recorded in the session.
int ddl_run(vci::Session* s, const std::vector<Token>& toks);

}  // namespace vdb
