// The Xapian peer's indexing program (bench_xapian), run by bench/index and
// bench/query/run when the build found Xapian (libxapian-dev):
//
//   bench_xapian index XAPIANDB SQLITEDB TABLE
//       a new Xapian database XAPIANDB (one already there is replaced) of
//       every row of TABLE (id, text) in the SQLite file SQLITEDB,
//       committed once at the end (with Xapian's own flushing of every
//       10,000 documents on the way)
//   bench_xapian update XAPIANDB SQLITEDB TABLE N
//       every row of TABLE whose id % 100 is N read again and put in place
//       of its document (replace_document), committed once: what a sync of
//       those rows does
//   bench_xapian compact XAPIANDB OUTDB
//       XAPIANDB merged into the new database OUTDB (Xapian's compaction)
//
// A document's id is its row's id, its data the row's text key (the id as
// text), and its terms the tokens of FTS5's ascii tokenizer, which the
// benchmarks' FTS5 tables use: runs of ASCII letters and digits and of
// bytes of 128 and above, ASCII letters in lower case; each token is
// posted with its position (1, 2, ...), so phrase and NEAR queries can be
// answered.  No stemming and no stop words.  A token longer than Xapian's
// longest term (245 bytes) is left out, with its position.
//
// Prints the number of documents written; errors go to standard error with
// exit status 1.
#include <sqlite3.h>
#include <xapian.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr std::size_t kMaxTerm = 245;  // Xapian's longest term, in bytes

bool token_byte(unsigned char c) {
  return c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The document of row `id` with `text` (`len` bytes).
Xapian::Document document(sqlite3_int64 id, const unsigned char* text, int len) {
  Xapian::Document doc;
  doc.set_data(std::to_string(id));
  Xapian::termpos pos = 0;
  std::string term;
  for (int i = 0; i < len;) {
    if (!token_byte(text[i])) {
      ++i;
      continue;
    }
    term.clear();
    for (; i < len && token_byte(text[i]); ++i) {
      const unsigned char c = text[i];
      term.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c));
    }
    ++pos;
    if (term.size() <= kMaxTerm) doc.add_posting(term, pos);
  }
  return doc;
}

// TABLE as a quoted SQL identifier.
std::string quoted(const char* name) {
  std::string q = "\"";
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '"') q.push_back('"');
    q.push_back(*p);
  }
  return q + "\"";
}

int sqlite_fail(sqlite3* db) {
  std::fprintf(stderr, "bench_xapian: %s\n", sqlite3_errmsg(db));
  sqlite3_close(db);
  return 1;
}

// Writes into `xdb` the document of every row of `table` in `source`
// (those whose id % 100 is `residue` when it is 0 or more), then commits;
// their count into *n.
int write_rows(Xapian::WritableDatabase& xdb, const char* source, const char* table, int residue, long* n) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(source, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return sqlite_fail(db);
  std::string sql = "SELECT id, text FROM " + quoted(table);
  if (residue >= 0) sql += " WHERE id % 100 = ?1";
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return sqlite_fail(db);
  if (residue >= 0) sqlite3_bind_int(st, 1, residue);
  int rc;
  *n = 0;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const sqlite3_int64 id = sqlite3_column_int64(st, 0);
    const unsigned char* text = sqlite3_column_text(st, 1);
    const int len = text == nullptr ? 0 : sqlite3_column_bytes(st, 1);
    if (id <= 0) {
      std::fprintf(stderr, "bench_xapian: row id %lld is no document id\n", static_cast<long long>(id));
      sqlite3_finalize(st);
      sqlite3_close(db);
      return 1;
    }
    xdb.replace_document(static_cast<Xapian::docid>(id), document(id, text, len));
    ++*n;
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) return sqlite_fail(db);
  sqlite3_close(db);
  xdb.commit();
  return 0;
}

int usage() {
  std::fprintf(stderr,
               "usage: bench_xapian index XAPIANDB SQLITEDB TABLE\n"
               "       bench_xapian update XAPIANDB SQLITEDB TABLE N\n"
               "       bench_xapian compact XAPIANDB OUTDB\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string what = argv[1];
  try {
    long n = 0;
    if (what == "index" && argc == 5) {
      Xapian::WritableDatabase xdb(argv[2], Xapian::DB_CREATE_OR_OVERWRITE);
      if (write_rows(xdb, argv[3], argv[4], -1, &n) != 0) return 1;
      xdb.close();
    } else if (what == "update" && argc == 6) {
      Xapian::WritableDatabase xdb(argv[2], Xapian::DB_OPEN);
      if (write_rows(xdb, argv[3], argv[4], std::atoi(argv[5]), &n) != 0) return 1;
      xdb.close();
    } else if (what == "compact" && argc == 4) {
      Xapian::Database xdb(argv[2]);
      n = static_cast<long>(xdb.get_doccount());
      xdb.compact(argv[3]);
    } else {
      return usage();
    }
    std::printf("%ld documents\n", n);
  } catch (const Xapian::Error& e) {
    std::fprintf(stderr, "bench_xapian: %s\n", e.get_description().c_str());
    return 1;
  }
  return 0;
}
