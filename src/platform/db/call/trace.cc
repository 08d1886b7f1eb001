// The SQL trace of a session (see trace.h).
#include "platform/db/call/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/db/call/session.h"

namespace vdb {

std::string trace_path(const vci::Session* s) {
  std::string dir;
  if (const char* env = std::getenv("VLM_TRACE_DIR"); env && *env) {
    dir = env;
  } else {
    size_t slash = s->db_path.find_last_of('/');
    dir = slash == std::string::npos ? "." : s->db_path.substr(0, slash == 0 ? 1 : slash);
  }
  return dir + "/vlm_" + std::to_string(s->audsid) + ".trc";
}

int trace_switch(vci::Session* s, bool on, std::string* detail) {
  if (on && s->trace_fd < 0) {
    // Always a new file of the session's own: a name that exists already,
    // a link planted in its place as well, is refused, never followed or
    // appended to.
    std::string path = trace_path(s);
    s->trace_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0600);
    if (s->trace_fd < 0) {
      *detail = "cannot create the trace file " + path + ": " + std::strerror(errno);
      return kTraceRefused;
    }
  }
  s->trace = on;
  s->prepares_traced = s->prepares;
  return 0;
}

void trace_call(vci::Session* s, const char* call, uint32_t cursor_id, int rc, uint32_t rows, long long micros,
                std::string_view sql) {
  if (s == nullptr || !s->trace || s->trace_fd < 0) return;
  char head[160];
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  // The backend statements the call prepared (0 when the statement cache
  // served it), counted since the previous line.
  const unsigned long long prepared = s->prepares - s->prepares_traced;
  s->prepares_traced = s->prepares;
  std::snprintf(head, sizeof head, "%s %s #%u rc=%d rows=%u elapsed=%lldus prepared=%llu", when, call, cursor_id, rc,
                rows, micros, prepared);
  std::string line = head;
  if (!sql.empty()) {
    line += "\n  ";
    for (char c : sql) line += c == '\n' ? std::string("\n  ") : std::string(1, c);
  }
  line += '\n';
  // One write per line: lines of concurrent sessions never interleave.
  ssize_t n = ::write(s->trace_fd, line.data(), line.size());
  (void)n;
}

void trace_close(vci::Session* s) {
  if (s->trace_fd >= 0) ::close(s->trace_fd);
  s->trace_fd = -1;
  s->trace = false;
}

}  // namespace vdb
