// Loader benchmark program, run by the script bench/load.  Two modes:
//
//   bench_load_rate loader RIROZAV-OPTIONS...
//     Runs the loader's own run (drldmain, the code of rirozav) in this
//     process and prints "seconds S cpu C logon L" on standard error: S
//     from the end of the logon to the end of the run (describe, the load,
//     the last commit, log-off with the database's closing checkpoint), C
//     the CPU time of the process in that span (every thread), L the
//     logon itself.  The
//     logon checks a password hash that costs far more than a short load,
//     so it is timed apart; it is no part of the loading rate.  The exit
//     status is the loader's.
//
//   bench_load_rate limit DB LOADFILE ROWS-PER-COMMIT SCHEMA-DB TABLE
//     The limit the loader is measured against: SQLite itself.  Reads the
//     rows of LOADFILE (the form gcide_docs.py writes) into memory, creates
//     DB with the page size, journal and synchronous setting of the
//     loader's databases and the table TABLE exactly as SCHEMA-DB holds it
//     (its constraints and index), and inserts the rows through one
//     prepared statement, one durable transaction per ROWS-PER-COMMIT rows.
//     Prints "seconds S cpu C": from the first row to the close of the
//     database, and the CPU time the process used in that span.
#include <sqlite3.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loader/drld.h"
#include "platform/db/vci.h"

namespace {

using Clock = std::chrono::steady_clock;

Clock::time_point logon_start;  // when the loader's logon began
Clock::time_point logon_end;    // when it returned
double logon_cpu = 0;           // CPU seconds of the process when it returned

double seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// CPU seconds (user and system) the process has used so far, all its
// threads together.
double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// One row of the load file.
struct Row {
  long long id = 0;
  std::string word;
  std::string text;
};

// Reads the rows of a load file written by gcide_docs.py:
//   <TEXTSTART: ID=n, WORD='w'>   (a quote inside w doubled)
//   value lines, each with its newline
//   <TEXTEND>
bool read_rows(const char* path, std::vector<Row>* rows) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  std::string line;
  Row row;
  bool inside = false;
  while (std::getline(f, line)) {
    if (!inside) {
      const char* head = "<TEXTSTART: ID=";
      if (line.rfind(head, 0) != 0) return false;
      row = Row{};
      std::size_t pos = std::strlen(head);
      row.id = std::strtoll(line.c_str() + pos, nullptr, 10);
      pos = line.find("WORD='", pos);
      if (pos == std::string::npos) return false;
      for (pos += 6; pos < line.size(); ++pos) {
        if (line[pos] == '\'') {
          if (pos + 1 < line.size() && line[pos + 1] == '\'') {
            row.word += '\'';
            ++pos;
            continue;
          }
          break;
        }
        row.word += line[pos];
      }
      inside = true;
    } else if (line == "<TEXTEND>") {
      rows->push_back(std::move(row));
      inside = false;
    } else {
      row.text += line;
      row.text += '\n';
    }
  }
  return !inside;
}

bool exec(sqlite3* db, const std::string& sql) {
  char* msg = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &msg) == SQLITE_OK) return true;
  std::fprintf(stderr, "%s: %s\n", sql.c_str(), msg ? msg : "?");
  sqlite3_free(msg);
  return false;
}

// The statements that make TABLE in the schema database (table, index).
bool schema_of(const char* schema_db, const char* table, std::vector<std::string>* sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(schema_db, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return false;
  sqlite3_stmt* st = nullptr;
  const char* q =
      "SELECT sql FROM sqlite_master WHERE tbl_name = ?1 AND sql IS NOT NULL "
      "ORDER BY type = 'table' DESC, rowid";
  bool ok = sqlite3_prepare_v2(db, q, -1, &st, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_bind_text(st, 1, table, -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) sql->emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok && !sql->empty();
}

int limit(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s limit DB LOADFILE ROWS-PER-COMMIT SCHEMA-DB TABLE\n", argv[0]);
    return 2;
  }
  const char* path = argv[2];
  const long every = std::atol(argv[4]);
  std::vector<Row> rows;
  std::vector<std::string> schema;
  if (every <= 0 || !read_rows(argv[3], &rows) || !schema_of(argv[5], argv[6], &schema)) {
    std::fprintf(stderr, "limit: cannot read the rows or the schema\n");
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) return 1;
  if (!exec(db, "PRAGMA page_size=8192; PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;")) return 1;
  for (const std::string& s : schema)
    if (!exec(db, s)) return 1;
  sqlite3_stmt* ins = nullptr;
  const std::string sql = std::string("INSERT INTO \"") + argv[6] + "\" VALUES (?1, ?2, ?3)";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &ins, nullptr) != SQLITE_OK) return 1;

  const Clock::time_point t0 = Clock::now();
  const double c0 = cpu_seconds();
  long in_tx = 0;
  for (const Row& r : rows) {
    if (in_tx == 0 && !exec(db, "BEGIN")) return 1;
    sqlite3_bind_int64(ins, 1, r.id);
    sqlite3_bind_text(ins, 2, r.word.data(), static_cast<int>(r.word.size()), SQLITE_STATIC);
    sqlite3_bind_text(ins, 3, r.text.data(), static_cast<int>(r.text.size()), SQLITE_STATIC);
    if (sqlite3_step(ins) != SQLITE_DONE) {
      std::fprintf(stderr, "limit: insert: %s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(ins);
    if (++in_tx == every) {
      if (!exec(db, "COMMIT")) return 1;
      in_tx = 0;
    }
  }
  if (in_tx > 0 && !exec(db, "COMMIT")) return 1;
  sqlite3_finalize(ins);
  sqlite3_close(db);
  const Clock::time_point t1 = Clock::now();
  std::printf("seconds %.6f cpu %.6f\n", seconds(t0, t1), cpu_seconds() - c0);
  return 0;
}

}  // namespace

// The loader's calls of vcilogon land here (the link wraps them): the
// logon is timed apart from the load.
extern "C" int __real__Z8vcilogonPN3vci9LogonAreaEPNS_8HostAreaEPKciiii(vci::LogonArea*, vci::HostArea*, const char*,
                                                                        int, int, int, int);
extern "C" int __wrap__Z8vcilogonPN3vci9LogonAreaEPNS_8HostAreaEPKciiii(vci::LogonArea* lda, vci::HostArea* hda,
                                                                        const char* connect, int len, int a, int b,
                                                                        int c) {
  logon_start = Clock::now();
  const int rc = __real__Z8vcilogonPN3vci9LogonAreaEPNS_8HostAreaEPKciiii(lda, hda, connect, len, a, b, c);
  logon_end = Clock::now();
  logon_cpu = cpu_seconds();
  return rc;
}

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "limit") == 0) return limit(argc, argv);
  if (argc >= 2 && std::strcmp(argv[1], "loader") == 0) {
    argv[1] = argv[0];
    const int rc = drldmain(argc - 1, argv + 1);
    const Clock::time_point end = Clock::now();
    const double cpu = cpu_seconds() - logon_cpu;
    std::fflush(stdout);
    std::fprintf(stderr, "seconds %.6f cpu %.6f logon %.6f\n", seconds(logon_end, end), cpu,
                 seconds(logon_start, logon_end));
    return rc;
  }
  std::fprintf(stderr, "usage: %s loader OPTIONS... | limit DB LOADFILE ROWS-PER-COMMIT SCHEMA-DB TABLE\n", argv[0]);
  return 2;
}
