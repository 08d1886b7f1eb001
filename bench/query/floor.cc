// The floor of a wildcard query (see floor.h).
#include "floor.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "index/drebc.h"
#include "kernel/druo.h"
#include "lexer/words/drwas.h"
#include "platform/db/backend/backend_sqlite_functions.h"
#include "platform/db/backend/backend_sqlite_numbers.h"
#include "platform/db/call/session.h"
#include "platform/db/call/trace.h"
#include "platform/db/translator/translate.h"
#include "platform/db/translator/translate_lex.h"
#include "server/drsv.h"

namespace benchfloor {

namespace {

constexpr std::size_t kBinds = 40;  // ids of one reverse lookup by ids (:b00 to :b39)

vci::Session* session_of(KernelHandle* kh) { return kh->connection->session; }

std::uintmax_t file_size(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<std::uintmax_t>(st.st_size) : 0;
}

// The statements of the trace lines written from `offset` on, in the order
// of their first call.  A cursor may have been parsed in an earlier traced
// run (the word list keeps its cursors from query to query): the lines
// before `offset` give the texts of such cursors.
std::vector<TracedStatement> read_trace(const std::string& path, std::uintmax_t offset) {
  std::ifstream in(path);
  std::vector<TracedStatement> out;
  std::map<std::string, std::size_t> by_text;  // text -> its entry of `out`
  std::map<unsigned, std::string> texts;       // cursor -> the text it was parsed with last
  std::string call;
  unsigned cursor = 0;
  bool counted = false;  // the line lies at or after `offset`
  auto account = [&](const std::string& c, unsigned id, const std::string& text) {
    if (c == "PARSE") texts[id] = text;
    const auto known = texts.find(id);
    if (!counted || known == texts.end() || known->second.rfind("ALTER SESSION SET SQL_TRACE", 0) == 0) return;
    auto [it, added] = by_text.emplace(known->second, out.size());
    if (added) out.push_back(TracedStatement{known->second});
    TracedStatement& s = out[it->second];
    if (c == "PARSE") ++s.parses;
    if (c == "EXEC" || c == "EXECFETCH") ++s.executes;
    if (c == "FETCH" || c == "EXECFETCH" || c == "LONGFETCH") ++s.fetches;
  };
  std::string text;
  bool pending = false;
  for (std::string line; std::getline(in, line);) {
    const bool after = static_cast<std::uintmax_t>(in.tellg()) > offset || in.eof();
    if (line.rfind("  ", 0) == 0) {
      text += (text.empty() ? "" : "\n") + line.substr(2);
      continue;
    }
    if (pending) account(call, cursor, text);
    pending = false;
    text.clear();
    counted = after;
    // "DATE TIME CALL #cursor rc=..."
    std::istringstream ss(line);
    std::string date, time, hash;
    if (!(ss >> date >> time >> call >> hash) || hash.size() < 2 || hash[0] != '#') continue;
    cursor = static_cast<unsigned>(std::strtoul(hash.c_str() + 1, nullptr, 10));
    pending = true;
  }
  if (pending) account(call, cursor, text);
  return out;
}

// The backend text of `text` as the session's translator writes it, and
// the parameter number of each bind name (upper case, without ':').
// False with *why set.
bool translate(KernelHandle* kh, const std::string& text, std::string* sql, std::map<std::string, int>* params,
               std::string* why) {
  std::vector<vdb::Token> toks;
  vdb::Translation tr;
  if (vdb::lex(text, &toks) != 0 || vdb::translate_dml(session_of(kh), toks, &tr) != 0) {
    *why = "the translator refused " + text + ": " + tr.detail;
    return false;
  }
  if (!tr.shared_sql.empty()) {
    *why = "a statement whose literals are bound: " + text;
    return false;
  }
  *sql = tr.sql;
  for (std::size_t i = 0; i < tr.binds.size(); ++i) (*params)[tr.binds[i].name] = static_cast<int>(i + 1);
  return true;
}

bool prepare(sqlite3* db, const std::string& sql, sqlite3_stmt** st, std::string* why) {
  if (sqlite3_prepare_v3(db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, st, nullptr) == SQLITE_OK) return true;
  *why = std::string(sqlite3_errmsg(db)) + ": " + sql;
  return false;
}

// The statement of `traced` whose text holds every one of `parts`, or null.
const TracedStatement* find(const std::vector<TracedStatement>& traced, std::initializer_list<const char*> parts,
                            bool executed = false) {
  for (const TracedStatement& s : traced) {
    bool all = !executed || s.executes > 0;
    for (const char* p : parts) all = all && s.text.find(p) != std::string::npos;
    if (all) return &s;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<Floor> Floor::open(KernelHandle* kh, std::string* why) {
  std::unique_ptr<Floor> f(new Floor(kh));
  const vci::Session* s = session_of(kh);
  if (sqlite3_open_v2(s->db_path.c_str(), &f->db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
    *why = "cannot open " + s->db_path;
    return nullptr;
  }
  // As the backend sets up a connection: the dialect's case-sensitive LIKE
  // and its functions (the LIKE's range bounds among them), the number
  // list an IN list of binds is read through, and the session's page cache
  // as drserver gives it.
  const std::string setup = "PRAGMA case_sensitive_like=ON; PRAGMA cache_size=-" +
                            std::to_string(static_cast<long>(kDrsvCacheDefault) * 1024) + ";";
  vdb::SqlFunctionContext ctx;
  ctx.user = s->user;
  if (sqlite3_exec(f->db_, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK ||
      vdb::register_sql_functions(f->db_, ctx) != SQLITE_OK || !vdb::register_number_list(f->db_)) {
    *why = sqlite3_errmsg(f->db_);
    return nullptr;
  }
  return f;
}

Floor::~Floor() { sqlite3_close_v2(db_); }

std::unique_ptr<Plan> Floor::learn(const std::string& query, const std::function<int()>& ours,
                                   std::vector<TracedStatement>* traced, std::string* why) {
  vci::Session* s = session_of(kh_);
  const std::string path = vdb::trace_path(s);
  const std::uintmax_t offset = file_size(path);
  if (druostmt(kh_, "ALTER SESSION SET SQL_TRACE = TRUE") != 0) {
    *why = "the SQL trace could not be turned on";
    return nullptr;
  }
  const int rc = ours();
  druostmt(kh_, "ALTER SESSION SET SQL_TRACE = FALSE");
  if (rc != 0) {
    *why = "our query failed";
    return nullptr;
  }
  *traced = read_trace(path, offset);
  const bool stem = !query.empty() && query[0] == '$';
  const TracedStatement* like = find(*traced, {"SELECT word_text FROM", "LIKE :word"});
  const TracedStatement* rows = find(*traced, {"word_text = :word AND first_doc > :after"});
  // The key lookup the run executed: a session keeps both forms (a query
  // per 40 ids, the open-ended one) parsed once it has used them.
  const TracedStatement* keys = find(*traced, {"textkey,docid from"}, true);
  if (keys == nullptr) keys = find(*traced, {"textkey,docid from"});
  if ((like == nullptr && !stem) || rows == nullptr || keys == nullptr) {
    *why = "the trace shows no LIKE expansion, posting statement or key lookup";
    return nullptr;
  }
  std::unique_ptr<Plan> p(new Plan);
  p->db_ = db_;
  std::string sql;
  std::map<std::string, int> like_params, rows_params, key_params;
  if (!prepare(db_, "BEGIN", &p->begin_, why) || !prepare(db_, "COMMIT", &p->commit_, why)) return nullptr;
  if (!stem) {
    if (!translate(kh_, like->text, &sql, &like_params, why) || !prepare(db_, sql, &p->like_, why)) return nullptr;
    p->like_pattern_ = like_params["WORD"];
    if (p->like_pattern_ == 0) {
      *why = "the LIKE's bind is not :word";
      return nullptr;
    }
    // The one statement that would read the words' rows through the LIKE.
    const std::string head = "SELECT word_text FROM";
    std::string joined = like->text;
    joined.replace(joined.find(head), head.size(), "SELECT word_text, word_info, first_doc FROM");
    std::map<std::string, int> joined_params;
    if (!translate(kh_, joined, &sql, &joined_params, why) || !prepare(db_, sql, &p->joined_, why)) return nullptr;
    p->joined_pattern_ = joined_params["WORD"];
  }
  if (!translate(kh_, rows->text, &sql, &rows_params, why) || !prepare(db_, sql, &p->rows_, why)) return nullptr;
  if (!translate(kh_, keys->text, &sql, &key_params, why)) return nullptr;
  const bool span = keys->text.find(">=:b39") != std::string::npos;
  if (!prepare(db_, sql, span ? &p->span_ : &p->keys_, why)) return nullptr;
  p->rows_word_ = rows_params["WORD"];
  p->rows_after_ = rows_params["AFTER"];
  if (span) {
    // The open-ended lookup's one bind: the first id asked.
    p->span_first_ = key_params["B39"];
    if (p->span_first_ == 0 || key_params.size() != 1) {
      *why = "the open-ended key lookup's bind is not :b39 alone";
      return nullptr;
    }
  } else {
    p->keys_first_ = key_params["B00"];
    for (int i = 0; i < static_cast<int>(kBinds); ++i) {
      char name[8];
      std::snprintf(name, sizeof name, "B%02d", i);
      if (key_params[name] != p->keys_first_ + i) {
        *why = "the key lookup's binds are not :b00 to :b39 in order";
        return nullptr;
      }
    }
  }
  if (p->rows_word_ == 0 || p->rows_after_ == 0) {
    *why = "the posting statement's binds are not :word and :after";
    return nullptr;
  }
  // A wildcard's pattern as the word list binds it: the query's word
  // upper-cased, as the index holds its words.  A stem's words as the word
  // list's stem expander gives them (English, the word list's default).
  std::string upper;
  for (char c : query.substr(stem ? 1 : 0)) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (stem) {
    DrwaExpander ex{};
    char** forms = nullptr;
    int count = 0;
    if (drwasinit(kh_, &ex, 0, 1) != 0 || drwasexpand(&ex, upper.c_str(), &forms, &count) != 0) {
      *why = "the stem expander failed";
      return nullptr;
    }
    for (int i = 0; i < count; ++i) p->fixed_.emplace_back(forms[i]);
    drwasend(&ex);
    drwasfree(&ex);
  } else {
    p->pattern_ = upper;
  }
  // The hits: every document of the words' rows, decoded once.
  sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
  std::vector<std::string> words = p->fixed_;
  if (!stem) {
    sqlite3_bind_text(p->like_, p->like_pattern_, p->pattern_.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(p->like_) == SQLITE_ROW)
      words.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(p->like_, 0)));
    sqlite3_reset(p->like_);
  }
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  p->words_ = words.size();
  for (const std::string& w : words) {
    sqlite3_bind_text(p->rows_, p->rows_word_, w.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(p->rows_, p->rows_after_, 0);
    while (sqlite3_step(p->rows_) == SQLITE_ROW) {
      const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(p->rows_, 0));
      const auto length = static_cast<std::uint32_t>(sqlite3_column_bytes(p->rows_, 0));
      DrebcReader rd{};
      if (bytes == nullptr || drebcopen(kh_, &rd, bytes, length) != 0) continue;
      std::uint32_t doc = 0;
      while (drebcskip(&rd, 0, &doc, 0) == 0) p->ids_.push_back(doc);
    }
    sqlite3_reset(p->rows_);
  }
  sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  std::sort(p->ids_.begin(), p->ids_.end());
  p->ids_.erase(std::unique(p->ids_.begin(), p->ids_.end()), p->ids_.end());
  return p;
}

Plan::~Plan() {
  for (sqlite3_stmt* st : {begin_, commit_, like_, joined_, rows_, keys_, span_}) sqlite3_finalize(st);
}

long Plan::run(bool one) {
  sqlite3_step(begin_);
  sqlite3_reset(begin_);
  volatile std::uint32_t sink = 0;
  if (one) {
    // The words' rows through the LIKE itself, one statement.
    sqlite3_bind_text(joined_, joined_pattern_, pattern_.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(joined_) == SQLITE_ROW) {
      const void* bytes = sqlite3_column_blob(joined_, 1);
      sink = sink + static_cast<std::uint32_t>(sqlite3_column_bytes(joined_, 1)) +
             static_cast<std::uint32_t>(sqlite3_column_int64(joined_, 2)) + (bytes != nullptr ? 1 : 0);
    }
    sqlite3_reset(joined_);
  }
  // The LIKE expansion: the words of the pattern (a word once for each of
  // its rows, as the engine's statement gives them); a stem's words.
  fetched_.clear();
  if (like_ != nullptr && !one) {
    sqlite3_bind_text(like_, like_pattern_, pattern_.c_str(), -1, SQLITE_STATIC);
    while (sqlite3_step(like_) == SQLITE_ROW) {
      const char* w = reinterpret_cast<const char*>(sqlite3_column_text(like_, 0));
      if (fetched_.empty() || fetched_.back() != w) fetched_.emplace_back(w);
    }
    sqlite3_reset(like_);
  }
  // Every row of every word, one execute a word.
  for (const std::string& w : like_ != nullptr ? fetched_ : fixed_) {
    sqlite3_bind_text(rows_, rows_word_, w.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int64(rows_, rows_after_, 0);
    while (sqlite3_step(rows_) == SQLITE_ROW) {
      const void* bytes = sqlite3_column_blob(rows_, 0);
      sink = sink + static_cast<std::uint32_t>(sqlite3_column_bytes(rows_, 0)) +
             static_cast<std::uint32_t>(sqlite3_column_int64(rows_, 1)) + (bytes != nullptr ? 1 : 0);
    }
    sqlite3_reset(rows_);
  }
  // The key lookups of the hits, in the engine's batches.
  long found = 0;
  if (keys_ != nullptr) {
    for (std::size_t at = 0; at < ids_.size(); at += kBinds) {
      for (std::size_t i = 0; i < kBinds; ++i)
        sqlite3_bind_int64(keys_, keys_first_ + static_cast<int>(i), at + i < ids_.size() ? ids_[at + i] : 0);
      while (sqlite3_step(keys_) == SQLITE_ROW) {
        sink = sink + static_cast<std::uint32_t>(sqlite3_column_bytes(keys_, 0));
        ++found;
      }
      sqlite3_reset(keys_);
    }
  } else if (!ids_.empty()) {
    // One open-ended query in id order from the first hit, read up to the
    // last hit and merged with the ids.
    sqlite3_bind_int64(span_, span_first_, ids_[0]);
    std::size_t l = 0;
    while (l < ids_.size() && sqlite3_step(span_) == SQLITE_ROW) {
      const auto doc = static_cast<std::uint32_t>(sqlite3_column_int64(span_, 1));
      while (l < ids_.size() && ids_[l] < doc) ++l;
      if (l < ids_.size() && ids_[l] == doc) {
        sink = sink + static_cast<std::uint32_t>(sqlite3_column_bytes(span_, 0));
        ++found;
        ++l;
      }
    }
    sqlite3_reset(span_);
  }
  sqlite3_step(commit_);
  sqlite3_reset(commit_);
  (void)sink;
  return found;
}

}  // namespace benchfloor
