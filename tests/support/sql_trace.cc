// The SQL-trace readers of the test support library.
#include "support/sql_trace.h"

#include <map>
#include <sstream>

#include "support/files.h"

namespace support {

std::string sql_trace_path(const TempDir& dir, vci::LogonArea* lda) {
  // The file is named by the session's id, so session 42 gives "vlm_42.trc" in `dir`.
  return dir.file("vlm_" + std::to_string(vcisessionid(lda)) + ".trc");
}

std::vector<unsigned> exec_rows(const std::string& path, const std::string& needle) {
  std::istringstream in(read_file(path));
  std::map<unsigned, std::string> text;  // cursor id -> statement text
  std::vector<unsigned> out;
  std::string line;
  unsigned parsed = 0;
  bool want_text = false;
  while (std::getline(in, line)) {
    // Only the line right after a PARSE, and only when it starts with two spaces, is taken as that
    // cursor's statement text; any other line ends the wait.
    if (want_text && line.rfind("  ", 0) == 0) {
      text[parsed] = line.substr(2);
      want_text = false;
      continue;
    }
    want_text = false;
    std::istringstream ss(line);
    std::string date, time, call, cursor, rc, rows;
    // A call line needs six blank-separated fields, with a cursor field of '#' and digits; every
    // other line is skipped.
    if (!(ss >> date >> time >> call >> cursor >> rc >> rows) || cursor.size() < 2 || cursor[0] != '#') continue;
    const unsigned id = static_cast<unsigned>(std::stoul(cursor.substr(1)));
    if (call == "PARSE") {
      parsed = id;
      want_text = true;
    } else if (call == "EXEC" && text[id].find(needle) != std::string::npos) {
      // The first five characters of the sixth field are dropped and the rest is read as the row
      // count; std::stoul throws when the rest does not start with a number.
      out.push_back(static_cast<unsigned>(std::stoul(rows.substr(5))));
    }
  }
  return out;
}

std::vector<std::string> parsed_texts(const std::string& path) {
  std::istringstream in(read_file(path));
  std::vector<std::string> out;
  std::string line;
  bool want_text = false;
  while (std::getline(in, line)) {
    if (want_text && line.rfind("  ", 0) == 0) out.push_back(line.substr(2));
    std::istringstream ss(line);
    std::string date, time, call;
    // This is recomputed on every line, so a text is taken only from the line that directly
    // follows a PARSE line.
    want_text = (ss >> date >> time >> call) && call == "PARSE";
  }
  return out;
}

}  // namespace support
