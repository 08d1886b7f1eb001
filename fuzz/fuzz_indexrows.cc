// libFuzzer target: stored rows read back by the index readers of the
// query side, on a real database: the index table's rows (word_text,
// first_doc, doclsize, word_info) and the stored-query results rows
// (query_name, session_id, first_doc, query_result).
//
// The first byte of an input picks two of the queries below (one each
// half byte); the rest is a series of rows.  Each row starts with a byte: bits 0 and 1
// pick the word ("aa", "bb", "cc" or, for a results row, the query "Q1"),
// bit 2 makes it a stored-query results row, bit 3 repeats its bytes up
// to more than 65535 (a row longer than a fetch buffer, read whole), bit
// 4 gives it the session of the query instead of 'SYSTEM'.  Then come its
// first_doc (4 bytes), a length (2 bytes) and that many bytes of
// word_info or query_result; doclsize is the length as the write-out
// stores it.  The rows go into the tables, and the two queries run over
// them through the evaluation tree and the real readers, each from
// document 0 and from the first row's first_doc.  The queries are a word,
// the operators, a phrase and a near (positions), equivalences (the
// word-set reader and its merges), a theme query (list-2 weights) and the
// stored query.
// Whatever the rows hold, a query must end, with its hits or with its
// error pushed, never with a crash, a read past a row or undefined
// behaviour.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "kernel/drum.h"
#include "query/dreby.h"
#include "query/drpz.h"
#include "query/dry.h"

namespace {

KernelHandle* kh = nullptr;  // the run's kernel handle, logged on
plat::Heap* heap = nullptr;  // the trees' heap

// The stop list a parser asks (class 6: six slots, lookup in slot 5,
// each called with the object as void*): "the" is stop word 1.
struct StopList {
  DrdTemplate head;
  void (*slots[5])();
  int (*lookup)(void*, const char* word, std::int32_t* number);
};
StopList stops{{6, 1, nullptr}, {}, [](void*, const char* word, std::int32_t* number) {
                 *number = std::strcmp(word, "the") == 0 ? 1 : 0;
                 return 0;
               }};
DrdTemplate theme_lexer{4, kDrpzThemeLexer, nullptr};  // set up with it, a query is a theme query

DrebyIndex ix{"DR_00001_I1T1", "word_text",  "first_doc",  "word_info", vci::kExtUnsigned, 0,
              "DR_00001_SQR",  "query_name", "session_id", "first_doc", "query_result",    nullptr};

const char* const kSchema[] = {
    "create table DR_00001_I1T1 (word_text varchar2(64) not null, first_doc number(38) not null, doclsize "
    "smallint, word_info long raw)",
    "create table DR_00001_SQR (query_name varchar2(32), session_id varchar2(32), first_doc number(38), "
    "query_result long raw)",
};

// The queries (theme: parsed as a theme query).
struct Query {
  const char* text;
  bool theme;
};
const Query kQueries[] = {
    {"aa", false},           {"aa & bb", false},   {"aa | bb", false}, {"aa - bb", false},
    {"aa bb", false},        {"aa the bb", false}, {"aa ; bb", false}, {"aa = bb = cc", false},
    {"aa = bb & cc", false}, {"aa", true},         {"SQE(q1)", false}, {"SQE(q1) | aa", false},
};

// Reads the input's bytes in order; past the end every read gives 0.
struct Bytes {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint32_t number(int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
};

// Inserts one row; a row the database refuses ends the run (the columns
// take any bytes, so that is a fault of the set-up).
void insert(bool results, const char* name, const char* session, std::uint32_t first, std::vector<std::uint8_t> bytes) {
  vci::CursorArea cda{};
  const char* sql = results ? "insert into DR_00001_SQR values (:w, :s, :f, :i)"
                            : "insert into DR_00001_I1T1 values (:w, :f, :s, :i)";
  if (VOPEN(&cda, kh->connection) != 0 || VPARSE(&cda, sql) != 0) fuzzsupport::die(sql);
  // The long value goes in with its 4-byte length in front.
  const auto length = static_cast<std::uint32_t>(bytes.size());
  std::vector<std::uint8_t> slot(4 + bytes.size());
  std::memcpy(slot.data(), &length, 4);
  if (!bytes.empty()) std::memcpy(slot.data() + 4, bytes.data(), bytes.size());
  std::uint32_t size = length > 65535 ? 65535 : length;
  int rc = VBNDRV(&cda, ":w", -1, const_cast<char*>(name), static_cast<std::int32_t>(std::strlen(name) + 1),
                  vci::kExtString);
  if (rc == 0) rc = VBNDRV(&cda, ":f", -1, &first, 4, vci::kExtUnsigned);
  if (rc == 0 && results)
    rc = VBNDRV(&cda, ":s", -1, const_cast<char*>(session), static_cast<std::int32_t>(std::strlen(session) + 1),
                vci::kExtString);
  if (rc == 0 && !results) rc = VBNDRV(&cda, ":s", -1, &size, 4, vci::kExtUnsigned);
  if (rc == 0)
    rc = VBNDRA(&cda, ":i", -1, slot.data(), -1, vci::kExtLongVarraw, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc != 0) fuzzsupport::die(std::string("insert: ") + std::to_string(cda.return_code));
  VCLOSE(&cda);
}

// Runs one query from `target`; a failure must have pushed its error.
void run(const Query& q, std::uint32_t target) {
  DrpzParser* parser = drpzcreate(kh, kDrpzReady);
  if (parser == nullptr) fuzzsupport::die("parser");
  if (drpzsetup(parser, 0, "APP", "17", nullptr, nullptr, q.theme ? &theme_lexer : nullptr, &stops, nullptr, 0) != 0 ||
      drpzparse(parser, q.text) != 0)
    fuzzsupport::die(std::string("parse of ") + q.text);
  DryTree* tree = nullptr;
  const int before = druecount(kh);
  if (drymcreate(kh, heap, parser, &tree, drebytnew, drebypnew, drebyenew, drebysnew, &ix, kDryModeIndex, 0, nullptr) ==
      0) {
    std::uint32_t hits = 0;
    const int rc = drymhits(
        tree, target,
        [](void* user, std::uint32_t, std::uint8_t) {
          ++*static_cast<std::uint32_t*>(user);
          return 0;
        },
        &hits);
    if (rc != 0 && druecount(kh) == before) {
      std::fprintf(stderr, "index rows: %s failed without an error\n", q.text);
      std::abort();
    }
    drymfree(tree);
  } else if (druecount(kh) == before) {
    std::fprintf(stderr, "index rows: the tree of %s failed without an error\n", q.text);
    std::abort();
  }
  drpzdestroy(parser);
  drueclear(kh);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  for (const char* sql : kSchema) fuzzsupport::statement(kh, sql);
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  std::strcpy(kh->session_id, "17");
  if (drumheap(kh, kh->heaps, &heap, nullptr, DRUM_HERE) != 0) fuzzsupport::die("heap");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kWords[] = {"aa", "bb", "cc", "aa"};
  if (size < 1) return 0;
  const Query& q1 = kQueries[(data[0] & 15) % std::size(kQueries)];
  const Query& q2 = kQueries[(data[0] >> 4) % std::size(kQueries)];
  Bytes in{data + 1, size - 1};
  std::uint32_t middle = 0;
  for (int rows = 0; in.n > 0 && rows < 16; ++rows) {
    const std::uint8_t h = in.byte();
    const bool results = (h & 4) != 0;
    const std::uint32_t first = in.number(4);
    const std::size_t length = in.number(2);
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < length && in.n > 0; ++i) bytes.push_back(in.byte());
    if ((h & 8) && !bytes.empty()) {
      const std::size_t unit = bytes.size();
      while (bytes.size() <= 70000) bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + static_cast<long>(unit));
    }
    if (rows == 0) middle = first;
    insert(results, results ? "Q1" : kWords[h & 3], (h & 16) ? "17" : "SYSTEM", first, bytes);
  }
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  for (const Query* q : {&q1, &q2}) {
    run(*q, 0);
    run(*q, middle);
  }
  fuzzsupport::statement(kh, "delete from DR_00001_I1T1");
  fuzzsupport::statement(kh, "delete from DR_00001_SQR");
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  fuzzsupport::reset(kh);
  return 0;
}
