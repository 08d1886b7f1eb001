// Readers of a session's SQL trace file (written into the database's
// folder once the session sets SQL_TRACE): for each execute of a
// statement, the rows it processed.  Tests use them to see how a routine
// split its work into statements (array inserts of n rows, one query per
// pattern).
#pragma once

#include <string>
#include <vector>

#include "platform/db/vci.h"
#include "support/temp_dir.h"

namespace support {

// The trace file of session `lda` of a database in `dir`.
std::string sql_trace_path(const TempDir& dir, vci::LogonArea* lda);

// The rows of every EXEC of the statements whose text contains `needle`,
// in order.  A cursor's statement is the text of its latest PARSE.  An
// unreadable trace file is a test failure.
std::vector<unsigned> exec_rows(const std::string& path, const std::string& needle);

// The text of every PARSE the trace file records, in order.
std::vector<std::string> parsed_texts(const std::string& path);

}  // namespace support
