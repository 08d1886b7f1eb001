// The floor of a wildcard query, for bench/query (floor.cc): the database
// work our wildcard query needs, run through SQLite's C API on the same
// database, with nothing of our layers between.
//
// For a query of one wildcard word ("agg%") the floor learns, from the
// session's SQL trace of one run of our query, the texts of the statements
// the engine runs for it: the word list's LIKE expansion, the posting rows
// of a word and the text key map's reverse lookup.  Each text goes through
// the session's own translator, so the floor prepares what the backend
// prepares, on a connection of its own to the same file, with the same
// application functions and LIKE and the same page cache.  A run of the
// floor then does, in one read transaction, what the query cannot do
// without: the LIKE expansion, one execute of the posting statement for
// every word it gave (every row fetched) and the key lookups of the hits
// in the engine's batches (1,000 ids, each looked up by 40 ids or read by
// one open-ended query in id order, as the key map chooses).  The hits are
// the documents of the words' posting rows, decoded once while learning:
// decoding is no database work, and it is not timed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel_handle.h"

struct sqlite3;
struct sqlite3_stmt;

namespace benchfloor {

// What a traced run of our query ran, per statement text: the text and
// how many parses, executes (with or without a fetch) and fetches it had.
struct TracedStatement {
  std::string text;
  int parses = 0, executes = 0, fetches = 0;
};

class Plan;

// The floor's own connection to the database of a session.
class Floor {
 public:
  // Opens the session's database file; null with *why set.
  static std::unique_ptr<Floor> open(KernelHandle* kh, std::string* why);
  ~Floor();
  Floor(const Floor&) = delete;
  Floor& operator=(const Floor&) = delete;

  // Learns the floor of our query `query`, a wildcard word ("agg%", also
  // the LIKE pattern, upper-cased as the index holds its words) or a stem
  // ("$run", whose words the word list's stem expander gives): runs
  // `ours` (our query, once) with the session's SQL trace on, finds the
  // statements in the trace and prepares their backend texts.  *traced
  // (OUT) every statement of the traced run.  Null with *why set when the
  // trace does not show them.
  std::unique_ptr<Plan> learn(const std::string& query, const std::function<int()>& ours,
                              std::vector<TracedStatement>* traced, std::string* why);

 private:
  explicit Floor(KernelHandle* kh) : kh_(kh) {}
  KernelHandle* kh_;
  sqlite3* db_ = nullptr;
  friend class Plan;
};

// The floor's statements for one query.
class Plan {
 public:
  ~Plan();
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  // One run: the hits whose key was found.  `one` (a wildcard only): the
  // words' posting rows read by one statement, the LIKE's own with the
  // rows' columns, instead of the LIKE and a statement a word: not what
  // the engine runs, but what one statement for them would cost.
  long run(bool one = false);
  bool joins() const { return joined_ != nullptr; }
  // The distinct words the LIKE gave while learning, and the hits.
  std::size_t words() const { return words_; }
  std::size_t hits() const { return ids_.size(); }

 private:
  Plan() = default;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* begin_ = nullptr;
  sqlite3_stmt* commit_ = nullptr;
  sqlite3_stmt* like_ = nullptr;
  sqlite3_stmt* joined_ = nullptr;  // the LIKE with the rows' columns
  sqlite3_stmt* rows_ = nullptr;
  sqlite3_stmt* keys_ = nullptr;  // the reverse lookup by 40 ids
  sqlite3_stmt* span_ = nullptr;  // the open-ended reverse lookup
  int like_pattern_ = 0, joined_pattern_ = 0, rows_word_ = 0, rows_after_ = 0;
  int keys_first_ = 0, span_first_ = 0;  // parameter of :b00 (the others follow); of :b39, the first id
  std::string pattern_;                  // bound to the LIKE: the word upper-cased
  std::size_t words_ = 0;
  std::vector<std::uint32_t> ids_;    // the hits, ascending
  std::vector<std::string> fetched_;  // the LIKE's words of a run
  std::vector<std::string> fixed_;    // a stem's words
  friend class Floor;
};

}  // namespace benchfloor
