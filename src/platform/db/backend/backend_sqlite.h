// What the files of the SQLite backend share among themselves
// (backend_sqlite.cc: connections and statements; backend_sqlite_dialect.cc:
// how SQLite spells the dialect; backend_sqlite_functions.cc: the
// application functions).  Nothing outside backend_sqlite* includes this
// file or sqlite3.h: the rest of the layer sees backend.h only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/db/backend/backend.h"

namespace vdb {

// SQLite's spelling of the dialect (one object for every connection).
const SqlDialect& sqlite_dialect();

// The dialect type and size of a column whose declared type is `decl`, as
// SqlDialect::column_type of sqlite_dialect() writes it; false (outputs
// untouched) for any other declaration.
bool sqlite_describe_decl(const std::string& decl, int16_t* type, int32_t* size);

}  // namespace vdb
