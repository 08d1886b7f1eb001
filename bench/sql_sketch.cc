// bench_sql_replay -sketch: what a two-table rewrite costs SQLite when it
// is not bound to the engine's statements (bench/optimize).
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql_replay.h"

namespace sqlrec {

// -sketch: what a two-table rewrite costs SQLite when it is not bound to
// the engine's statements.  From a capture of mode 3 it takes the rows the
// run inserted into the other table and the texts of its CREATE TABLE,
// CREATE UNIQUE INDEX and DROP TABLE; then, on a copy of the database in
// the state that run started from, in one transaction: every row of the
// current table read in table order (no index seek per row), their keys
// sorted in memory into (word, first_doc) order, the other table made and
// the rows inserted, its unique index made, the current table dropped,
// one commit (SQLite's own checkpoint every 1000 pages, as FTS5 has it).
// Prints "WALL CPU"; -report writes the phases, and times beside it the
// same rows written as blocks of 4,000 bytes or more keyed by number.
int sketch(const std::string& path, const std::string& prefix, Reader in, const char* report) {
  std::string create;
  std::string index;
  std::string drop;
  std::vector<std::string> pragmas;
  struct Row {
    std::string_view word;
    sqlite3_int64 first = 0;
    sqlite3_int64 size = 0;
    std::string_view info;
  };
  std::vector<Row> rows;
  std::uint64_t insert = 0;  // the insert statement's id
  Row pending;
  Record rec;
  while (!in.done()) {
    if (!in.next(rec)) {
      std::fprintf(stderr, "capture damaged (record '%c')\n", rec.tag);
      return 1;
    }
    switch (rec.tag) {
      case 'P':
        if (starts(rec.text, "INSERT") && rec.text.find(prefix + "I1T") != std::string_view::npos) insert = rec.st;
        break;
      case 'B':
        if (rec.st != insert) break;
        if (rec.i == 1) pending.word = rec.text;
        if (rec.i == 2) pending.first = as_int(rec);
        if (rec.i == 3) pending.size = as_int(rec);
        if (rec.i == 4) pending.info = rec.text;
        break;
      case 'S':
        if (rec.st == insert) rows.push_back(pending);
        break;
      case 'E':
        if (starts(rec.text, "PRAGMA") && pragmas.size() < 2) pragmas.emplace_back(rec.text);
        if (rec.text.find(prefix) == std::string_view::npos) break;
        if (starts(rec.text, "CREATE TABLE")) create = rec.text;
        if (starts(rec.text, "CREATE UNIQUE INDEX")) index = rec.text;
        if (starts(rec.text, "DROP TABLE")) drop = rec.text;
        break;
      default: break;
    }
  }
  if (create.empty() || index.empty() || drop.empty() || rows.empty()) {
    std::fprintf(stderr, "bench_sql_replay -sketch: the capture holds no two-table optimization\n");
    return 1;
  }
  const std::string old = drop.substr(drop.find('"'));
  std::vector<std::pair<const char*, double>> phases;
  const double w0 = now(CLOCK_MONOTONIC);
  const double c0 = now(CLOCK_PROCESS_CPUTIME_ID);
  double t = w0;
  auto phase = [&](const char* what) {
    const double n = now(CLOCK_MONOTONIC);
    phases.emplace_back(what, n - t);
    t = n;
  };
  sqlite3* db = nullptr;
  auto run = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    std::fprintf(stderr, "%s: %s\n", sqlite3_errmsg(db), sql.c_str());
    return false;
  };
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
  for (const std::string& p : pragmas)
    if (!run(p)) return 1;
  if (!run("BEGIN IMMEDIATE")) return 1;
  phase("open");
  // The current table in table order, every column read; the keys kept.
  struct Key {
    std::string word;
    sqlite3_int64 first;
  };
  std::vector<Key> keys;
  sqlite3_stmt* st = nullptr;
  const std::string scan = "SELECT word_text, first_doc, doclsize, word_info FROM " + old;
  if (sqlite3_prepare_v2(db, scan.c_str(), -1, &st, nullptr) != SQLITE_OK) return 1;
  std::uint64_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* w = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    keys.push_back(
        Key{std::string(w, static_cast<std::size_t>(sqlite3_column_bytes(st, 0))), sqlite3_column_int64(st, 1)});
    sqlite3_column_int64(st, 2);
    sqlite3_column_blob(st, 3);
    bytes += static_cast<std::uint64_t>(sqlite3_column_bytes(st, 3));
  }
  sqlite3_finalize(st);
  phase("read in table order");
  std::vector<const Key*> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(&k);
  std::sort(order.begin(), order.end(),
            [](const Key* x, const Key* y) { return x->word != y->word ? x->word < y->word : x->first < y->first; });
  phase("keys sorted");
  if (!run(create)) return 1;
  const std::string ins =
      "INSERT INTO " + create.substr(create.find('"'), create.find('"', create.find('"') + 1) - create.find('"') + 1) +
      " (word_text, first_doc, doclsize, word_info) VALUES (?1, ?2, ?3, ?4)";
  if (sqlite3_prepare_v2(db, ins.c_str(), -1, &st, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sqlite3_errmsg(db), ins.c_str());
    return 1;
  }
  for (const Row& r : rows) {
    sqlite3_bind_text64(st, 1, r.word.data(), r.word.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(st, 2, r.first);
    sqlite3_bind_int64(st, 3, r.size);
    sqlite3_bind_blob64(st, 4, r.info.data(), r.info.size(), SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) {
      std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
      return 1;
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  phase("rows inserted");
  if (!run(index)) return 1;
  phase("unique index made");
  if (!run(drop)) return 1;
  phase("current table dropped");
  if (!run("COMMIT")) return 1;
  phase("commit");
  sqlite3_close_v2(db);
  phase("close (checkpoint)");
  const double wall = now(CLOCK_MONOTONIC) - w0;
  std::printf("%.3f %.3f\n", wall, now(CLOCK_PROCESS_CPUTIME_ID) - c0);
  if (report == nullptr) return 0;
  // With -report, beside it: the same rows (word, first_doc, doclsize and
  // list one after the other) written as blocks of 4,000 bytes or more into
  // a table keyed by number with no second index, one transaction: the
  // writing of a stored form of few long rows, as FTS5's segments are.
  const double p0 = now(CLOCK_MONOTONIC);
  const double pc0 = now(CLOCK_PROCESS_CPUTIME_ID);
  std::size_t blocks = 0;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) return 1;
  for (const std::string& p : pragmas)
    if (!run(p)) return 1;
  if (!run("BEGIN IMMEDIATE") || !run("CREATE TABLE sketch_blocks (id INTEGER PRIMARY KEY, block BLOB)")) return 1;
  if (sqlite3_prepare_v2(db, "INSERT INTO sketch_blocks (id, block) VALUES (?1, ?2)", -1, &st, nullptr) != SQLITE_OK)
    return 1;
  std::string block;
  auto put = [&]() {
    sqlite3_bind_int64(st, 1, static_cast<sqlite3_int64>(++blocks));
    sqlite3_bind_blob64(st, 2, block.data(), block.size(), SQLITE_STATIC);
    const bool ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
    block.clear();
    return ok;
  };
  for (const Row& r : rows) {
    block.append(r.word);
    block.append(reinterpret_cast<const char*>(&r.first), 4);
    block.append(reinterpret_cast<const char*>(&r.size), 4);
    block.append(r.info);
    if (block.size() >= 4000 && !put()) return 1;
  }
  if (!block.empty() && !put()) return 1;
  sqlite3_finalize(st);
  if (!run("COMMIT")) return 1;
  sqlite3_close_v2(db);
  const double pw = now(CLOCK_MONOTONIC) - p0;
  const double pc = now(CLOCK_PROCESS_CPUTIME_ID) - pc0;
  std::FILE* f = std::fopen(report, "w");
  if (f == nullptr) return 1;
  std::fprintf(f, "%zu rows read (%llu list bytes), %zu rows written\n", keys.size(),
               static_cast<unsigned long long>(bytes), rows.size());
  for (const auto& [what, sec] : phases) std::fprintf(f, "%8.3f s %5.1f%%  %s\n", sec, 100 * sec / wall, what);
  std::fprintf(f, "beside it: the same rows as %zu blocks of 4,000 bytes or more in a table keyed by number, one\n",
               blocks);
  std::fprintf(f, "transaction and the close: %.3f s (processor %.3f s)\n", pw, pc);
  std::fclose(f);
  return 0;
}

}  // namespace sqlrec
