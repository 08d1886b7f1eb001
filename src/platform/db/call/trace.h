// The SQL trace of a session ("ALTER SESSION SET SQL_TRACE = TRUE").
//
// While the trace is on, every call on the session's cursors adds one line
// to the session's trace file: the call, the cursor, its return code, the
// rows processed so far and the time it took; a parse also records the
// statement's text.  Bind values are never written (the values of blocks
// carry users' texts), nor is the connect text: the logon is not traced.
//
// The file is "vlm_<audit session id>.trc" in the directory named by
// VLM_TRACE_DIR, else in the database file's directory; it is made as a
// new file, readable by its owner only, and appended to.  A name that is
// taken already (an old file, or a link someone planted there) refuses the
// trace: the file is never followed or written into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vci {
struct Session;
}

namespace vdb {

// Code of a trace that cannot be turned on (its file cannot be made).
inline constexpr int kTraceRefused = 29283;

// Switches the trace of session s on or off.  Answers 0, or kTraceRefused
// with *detail (OUT) naming the file when it cannot be made new.
int trace_switch(vci::Session* s, bool on, std::string* detail);

// The path of the trace file of session s.
std::string trace_path(const vci::Session* s);

// Writes one line for a call when the session's trace is on.  `sql` is the
// statement text of a parse, empty for other calls.
void trace_call(vci::Session* s, const char* call, uint32_t cursor_id, int rc, uint32_t rows, long long micros,
                std::string_view sql = {});

// Closes the trace file of a session that ends.
void trace_close(vci::Session* s);

}  // namespace vdb
