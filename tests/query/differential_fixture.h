// Fixture of the differential test: one corpus made here from a fixed
// seed, loaded into a base table of a real database, given a policy with an
// empty stop list and indexed in this process through the policy-level
// operations (begin, populate, end, as `drserver index` runs them); the
// same rows in an FTS5 table (tokenizer ascii) of a separate SQLite file.
// Both sides answer a query with the set of keys of the matching rows.
//
// The corpus: documents of 3 to 40 words drawn from a word list of this
// file, common words far more often than rare ones, some capitalised or
// upper-cased, separated by blanks, commas, full stops and line feeds.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "document/drsx.h"
#include "index/dre.h"
#include "index/drep.h"
#include "kernel/dracnsrv.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drl.h"
#include "lexer/words/drwa.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "query/dreby.h"
#include "query/drepq.h"
#include "query/drpz.h"
#include "query/drr.h"
#include "query/dry.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace difftest {

// The word list, most common first.  Some words share beginnings, so that
// prefixes select more than one word.
inline const std::vector<std::string>& words() {
  static const std::vector<std::string> w = {
      "water",   "fire",    "light",   "stone",  "river",  "house",     "night",   "green",   "salt",    "bread",
      "winter",  "road",    "tower",   "watch",  "waters", "wall",      "window",  "wind",    "winding", "lamp",
      "keeper",  "morning", "book",    "flour",  "oven",   "steam",     "crust",   "colour",  "sparrow", "finch",
      "robin",   "feeder",  "snow",    "patch",  "hills",  "traveller", "evening", "climbed", "ninety",  "steps",
      "steered", "wrote",   "passing", "nobody", "read",   "needs",     "mixed",   "folded",  "work",    "waiting",
      "little",  "give",    "ship",    "shore",  "shell",  "shelter",   "harbour", "anchor",  "copper",  "silver",
      "gold",    "garden",  "gate",    "gather", "market", "marble",    "march",   "mast",    "orchard", "owl",
      "otter",   "quill",   "quiet",   "quarry", "velvet", "vessel",    "zephyr",  "yonder",  "juniper", "kestrel",
  };
  return w;
}

// A word of the list, common ones far more often than rare ones.
inline const std::string& pick_word(std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double x = u(rng);
  const auto n = static_cast<double>(words().size());
  auto i = static_cast<std::size_t>(n * x * x * x);
  if (i >= words().size()) i = words().size() - 1;
  return words()[i];
}

// The corpus: `count` documents keyed 1 .. count.
inline std::map<int, std::string> make_corpus(int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> length(3, 40);
  std::uniform_int_distribution<int> sep(0, 19);
  std::uniform_int_distribution<int> form(0, 19);
  std::map<int, std::string> docs;
  for (int id = 1; id <= count; ++id) {
    std::string text;
    const int n = length(rng);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        const int s = sep(rng);
        text += s == 0 ? ", " : s == 1 ? ". " : s == 2 ? "\n" : " ";
      }
      std::string w = pick_word(rng);
      const int f = form(rng);
      if (f == 0) {
        for (char& c : w) c = static_cast<char>(c - 'a' + 'A');
      } else if (f == 1) {
        w[0] = static_cast<char>(w[0] - 'a' + 'A');
      }
      text += w;
    }
    docs[id] = text;
  }
  return docs;
}

using Keys = std::set<std::string>;

// Text of a key set for failure messages: at most 20 keys.
inline std::string keys_text(const Keys& keys) {
  std::string out = std::to_string(keys.size()) + " {";
  int n = 0;
  for (const std::string& k : keys) {
    if (n++ == 20) {
      out += " ...";
      break;
    }
    out += (n > 1 ? " " : "") + k;
  }
  return out + "}";
}

// The keys in one set and not in the other, both ways.
inline std::string difference(const Keys& ours, const Keys& theirs) {
  Keys only_ours, only_theirs;
  for (const std::string& k : ours)
    if (theirs.count(k) == 0) only_ours.insert(k);
  for (const std::string& k : theirs)
    if (ours.count(k) == 0) only_theirs.insert(k);
  return "ours " + keys_text(ours) + ", FTS5 " + keys_text(theirs) + "; only ours " + keys_text(only_ours) +
         ", only FTS5 " + keys_text(only_theirs);
}

// ---- the FTS5 side ----

class Fts5 {
 public:
  ~Fts5() {
    if (db_ != nullptr) sqlite3_close(db_);
  }
  // A new file `path` with table docs (id, text) holding the corpus and the
  // FTS5 table docs_fts over it, tokenizer ascii.  An error text, empty on
  // success.
  std::string build(const std::string& path, const std::map<int, std::string>& docs) {
    if (sqlite3_open(path.c_str(), &db_) != SQLITE_OK) return sqlite3_errmsg(db_);
    const char* ddl =
        "CREATE TABLE docs (id INTEGER PRIMARY KEY, text TEXT);"
        "CREATE VIRTUAL TABLE docs_fts USING fts5(text, content='docs', content_rowid='id', tokenize='ascii');";
    if (sqlite3_exec(db_, ddl, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    if (sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "INSERT INTO docs VALUES (?, ?)", -1, &st, nullptr) != SQLITE_OK)
      return sqlite3_errmsg(db_);
    for (const auto& [id, text] : docs) {
      sqlite3_bind_int(st, 1, id);
      sqlite3_bind_text(st, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      if (sqlite3_step(st) != SQLITE_DONE) break;
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    const char* fill = "INSERT INTO docs_fts(rowid, text) SELECT id, text FROM docs; COMMIT;";
    if (sqlite3_exec(db_, fill, nullptr, nullptr, nullptr) != SQLITE_OK) return sqlite3_errmsg(db_);
    return {};
  }

  // The keys of the rows that `match` selects; *error set on failure.
  Keys keys(const std::string& match, std::string* error) {
    Keys out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?", -1, &st, nullptr) != SQLITE_OK) {
      *error = sqlite3_errmsg(db_);
      return out;
    }
    sqlite3_bind_text(st, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    int rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) out.insert(std::to_string(sqlite3_column_int64(st, 0)));
    if (rc != SQLITE_DONE) *error = sqlite3_errmsg(db_);
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace difftest
