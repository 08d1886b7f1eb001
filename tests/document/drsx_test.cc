// Datastores on real tables: the attribute table, text keys, selection of
// all rows and of server slices, key lists in groups, the piece fetch of
// long values (one execution a document, seeks back and forth, detail rows
// of long values), and the rerun after a snapshot too old.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "drs_fixture.h"
#include "support/cursor.h"
#include "support/sql_trace.h"

namespace {

using drstest::DrsTest;

std::vector<std::string> expected_keys(bool numeric) {
  std::vector<std::string> out;
  for (int i = 1; i <= 120; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "k%03d", i);
    out.push_back("1:" + (numeric ? std::to_string(i) : std::string(k)));
  }
  if (numeric)
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a.substr(2)) < std::stoi(b.substr(2));
    });
  return out;
}

TEST_F(DrsTest, AttributeTable) {
  ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(200), lbody long)"), 0);
  struct Case {
    const char* what;
    const char* column;                                      // text column
    int text_type;                                           // 8 LONG, 1 characters
    std::vector<std::pair<std::string, std::string>> attrs;  // the preference's attributes
    std::vector<int> stack;                                  // error stack (empty: made)
    int bufsize;                                             // when made
    int rows;                                                // when made
  };
  const std::string p1023(1023, 'd');
  const std::string p1024(1024, 'd');
  const Case cases[] = {
      {"LONG default", "LBODY", 8, {}, {}, 16000, 4},
      {"character default", "BODY", 1, {}, {}, 2001, 32},
      {"bufsize 2048", "BODY", 1, {{"bufsize", "2048"}}, {}, 2048, 31},
      {"bufsize 65535", "BODY", 1, {{"bufsize", "65535"}}, {}, 65535, 1},
      {"bufsize above the range", "BODY", 1, {{"bufsize", "65536"}}, {10704, 10705, 10000}, 0, 0},
      {"bufsize below the range", "BODY", 1, {{"bufsize", "100"}}, {10704, 10705, 10000}, 0, 0},
      {"path of 1023", "BODY", 1, {{"path", p1023}}, {}, 2001, 32},
      {"path of 1024", "BODY", 1, {{"path", p1024}}, {10706, 10000}, 0, 0},
      {"no_proxy of 1024", "BODY", 1, {{"no_proxy", p1024}}, {10706, 10000}, 0, 0},
      {"maxurls 0", "BODY", 1, {{"maxurls", "0"}}, {10704, 10705, 10000}, 0, 0},
      {"maxurls 1", "BODY", 1, {{"maxurls", "1"}}, {}, 2001, 32},
      {"timeout 14", "BODY", 1, {{"timeout", "14"}}, {10704, 10705, 10000}, 0, 0},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    policy(id, "DOCS", c.column, "ID", c.text_type, 2, 1, c.attrs);
    drueclear(kh_);
    DrsxStore* ds = datastore(id);
    EXPECT_EQ(stack(), c.stack) << stack_text();
    if (c.stack.empty()) {
      ASSERT_NE(ds, nullptr);
      EXPECT_EQ(ds->f.bufsize, c.bufsize);
      EXPECT_EQ(ds->f.rows, c.rows);
      if (c.what == std::string("path of 1023")) {
        EXPECT_EQ(std::strlen(ds->path), 1023u);
      }
    } else {
      EXPECT_EQ(ds, nullptr);
    }
    ++id;
  }
  // The range error names the attribute and its bounds.
  policy(99, "DOCS", "BODY", "ID", 1, 2, 1, {{"bufsize", "70000"}});
  drueclear(kh_);
  EXPECT_EQ(datastore(99), nullptr);
  const std::string s = stack_text();
  EXPECT_NE(s.find("bufsize"), std::string::npos) << s;
  EXPECT_NE(s.find("2048"), std::string::npos) << s;
  EXPECT_NE(s.find("65535"), std::string::npos) << s;
  EXPECT_NE(s.find("70000"), std::string::npos) << s;
}

TEST_F(DrsTest, KeyEscapeAndSplit) {
  ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(200))"), 0);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  struct Case {
    std::vector<std::string> values;
    std::string key;
  };
  const Case cases[] = {
      {{"a,b", "c\\d"}, "a\\,b,c\\\\d"},
      {{"plain", "two"}, "plain,two"},
      {{"", "x"}, ",x"},
      {{"\\", ","}, "\\\\,\\,"},
  };
  for (const Case& c : cases) {
    std::string key;
    for (std::size_t i = 0; i < c.values.size(); ++i) {
      char esc[kDrsxEscSize + 1];
      ASSERT_EQ(drsxkeyesc(ds, c.values[i].c_str(), esc, sizeof esc), 0);
      key += (i ? "," : "") + std::string(esc);
    }
    EXPECT_EQ(key, c.key);
    char vals[kDrsxMaxKeys][kDrsxNameSize];
    int n = 0;
    ASSERT_EQ(drsxkeysplit(ds, key.c_str(), vals, &n), 0);
    ASSERT_EQ(n, static_cast<int>(c.values.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(vals[i], c.values[static_cast<std::size_t>(i)]);
  }
  // Limits: 16 values split, 17 do not; a value of 64 bytes splits, 65 not;
  // an escaped value over 130 bytes is refused, never cut.
  char vals[kDrsxMaxKeys][kDrsxNameSize];
  std::string sixteen = "v";
  for (int i = 1; i < 16; ++i) sixteen += ",v";
  EXPECT_EQ(drsxkeysplit(ds, sixteen.c_str(), vals), 0);
  EXPECT_EQ(drsxkeysplit(ds, (sixteen + ",v").c_str(), vals), 1);
  EXPECT_EQ(drsxkeysplit(ds, std::string(64, 'x').c_str(), vals), 0);
  EXPECT_EQ(drsxkeysplit(ds, std::string(65, 'x').c_str(), vals), 1);
  char esc[300];
  EXPECT_EQ(drsxkeyesc(ds, std::string(130, 'x').c_str(), esc, sizeof esc), 0);
  EXPECT_EQ(drsxkeyesc(ds, std::string(66, ',').c_str(), esc, sizeof esc), 1);
}

TEST_F(DrsTest, AllRowsInKeyOrderAndSlicesPartitionThem) {
  for (bool numeric : {true, false}) {
    SCOPED_TRACE(numeric ? "numeric keys" : "character keys");
    fill(numeric);
    const int id = numeric ? 1 : 2;
    policy(id, numeric ? "DOCS" : "CDOCS", "BODY", "ID", 1, numeric ? 2 : 1);
    DrsxStore* ds = datastore(id);
    ASSERT_NE(ds, nullptr) << stack_text();
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
    std::int32_t count = 0;
    ds->count(ds, &count);
    EXPECT_EQ(count, 120);
    const std::vector<std::string> all = drain(ds);
    EXPECT_EQ(all, expected_keys(numeric));

    std::multiset<std::string> parts;
    int total = 0;
    for (int q = 1; q <= 3; ++q) {
      ASSERT_EQ(ds->open(ds, 3, q, 'C', 0), 0) << stack_text();
      ds->count(ds, &count);
      const std::vector<std::string> slice = drain(ds);
      EXPECT_EQ(count, static_cast<int>(slice.size()));
      EXPECT_TRUE(std::is_sorted(slice.begin(), slice.end(), [&](const std::string& a, const std::string& b) {
        return numeric ? std::stoi(a.substr(2)) < std::stoi(b.substr(2)) : a < b;
      }));
      total += count;
      parts.insert(slice.begin(), slice.end());
    }
    EXPECT_EQ(total, 120);
    EXPECT_EQ(parts, std::multiset<std::string>(all.begin(), all.end()));
    ds->close(ds, 2);
    ds->close(ds, 1);
    // Closing keeps the sizes: the datastore fetches again as before.
    EXPECT_EQ(ds->f.rows, 32);
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
    EXPECT_EQ(drain(ds).size(), 120u);
    // The first row's text.
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    ASSERT_EQ(ds->next(ds, &op, key), 0);
    EXPECT_EQ(text(ds, 3), "text of 1");
  }
}

// A numeric key need not be a whole positive number: every row with a key
// is selected by the one-server run, and the servers' slices share them out
// with none left over, fractions and negative keys included.
TEST_F(DrsTest, EveryNumericKeyFallsInOneSlice) {
  ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(200))"), 0);
  // The keys at the ends of the 64-bit integers too: the whole part's
  // magnitude of the lowest one is past the highest.
  const std::vector<std::string> keys = {"-7",
                                         "-4.5",
                                         "-1",
                                         "0",
                                         "0.25",
                                         "1",
                                         "1.5",
                                         "2",
                                         "7.75",
                                         "1000000000001",
                                         "-9223372036854775808",
                                         "9223372036854775807"};
  for (const std::string& k : keys) ASSERT_EQ(exec("insert into docs values (" + k + ", 'text')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  std::vector<std::string> want;
  for (const std::string& k : keys) want.push_back("1:" + k);
  for (int servers : {1, 2, 3}) {
    SCOPED_TRACE(servers);
    std::multiset<std::string> got;
    for (int q = 1; q <= servers; ++q) {
      ASSERT_EQ(ds->open(ds, servers, q, 'C', 0), 0) << stack_text();
      std::int32_t count = 0;
      ds->count(ds, &count);
      const std::vector<std::string> slice = drain(ds);
      EXPECT_EQ(count, static_cast<int>(slice.size()));
      got.insert(slice.begin(), slice.end());
    }
    EXPECT_EQ(got, std::multiset<std::string>(want.begin(), want.end()));
  }
}

TEST_F(DrsTest, KeyListsRunInGroups) {
  fill(true);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  std::vector<std::array<char, kDrsxKeySize>> keys(120);
  for (int i = 0; i < 120; ++i) std::snprintf(keys[static_cast<std::size_t>(i)].data(), kDrsxKeySize, "%d", 120 - i);
  auto* list = reinterpret_cast<const char(*)[kDrsxKeySize]>(keys.data());
  ASSERT_EQ(ds->openkeys(ds, list, 120), 0) << stack_text();
  std::int32_t count = 0;
  ds->count(ds, &count);
  EXPECT_EQ(count, 120);
  EXPECT_EQ(ds->keys_bound, 50);
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  std::set<int> seen;
  std::vector<int> bound_at;  // keys bound after each row
  while (ds->next(ds, &op, key) == 0) {
    seen.insert(std::atoi(key));
    bound_at.push_back(ds->keys_bound);
  }
  EXPECT_EQ(seen.size(), 120u);
  ASSERT_EQ(bound_at.size(), 120u);
  // Three executions: keys 120..71, 70..21, 20..1.
  EXPECT_EQ(bound_at[0], 50);
  EXPECT_EQ(bound_at[50], 100);
  EXPECT_EQ(bound_at[100], 120);
  // The last group's slots repeat its last key.
  EXPECT_STREQ(ds->bind1[49], "1");
}

TEST_F(DrsTest, TwoColumnKeysRoundTripThroughEscapeAndSplit) {
  ASSERT_EQ(exec("create table pairs (a varchar2(20), b varchar2(20), body varchar2(50))"), 0);
  std::vector<std::string> want;
  for (int i = 0; i < 30; ++i) {
    char a[16];
    std::snprintf(a, sizeof a, "a%02d", i);
    const std::string b = i % 3 == 0 ? "x,y" : i % 3 == 1 ? "p\\q" : "plain";
    ASSERT_EQ(exec("insert into pairs values ('" + std::string(a) + "', '" + b + "', 'body')"), 0);
    const std::string eb = i % 3 == 0 ? "x\\,y" : i % 3 == 1 ? "p\\\\q" : "plain";
    want.push_back("1:" + std::string(a) + "," + eb);
  }
  ASSERT_EQ(exec("insert into pairs values ('zz', 'not listed', 'body')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "PAIRS", "BODY", "A,B", 1, 1);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  std::vector<std::array<char, kDrsxKeySize>> keys(30);
  for (int i = 0; i < 30; ++i)
    std::snprintf(keys[static_cast<std::size_t>(i)].data(), kDrsxKeySize, "%s",
                  want[static_cast<std::size_t>(i)].c_str() + 2);
  ASSERT_EQ(ds->openkeys(ds, reinterpret_cast<const char(*)[kDrsxKeySize]>(keys.data()), 30), 0) << stack_text();
  EXPECT_EQ(ds->group, 25);
  EXPECT_EQ(ds->keys_bound, 25);
  EXPECT_EQ(drain(ds), want);
  EXPECT_EQ(ds->keys_bound, 30);

  // Mode 1 over the same table delivers the escaped keys too.
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::vector<std::string> all = drain(ds);
  ASSERT_EQ(all.size(), 31u);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 30), want);
}

TEST_F(DrsTest, LongValueArrivesWholeThroughThePieceFetch) {
  ASSERT_EQ(exec("create table ldocs (id number primary key, body long)"), 0);
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += "line " + std::to_string(i) + " of the long value\n";
  big.resize(200000);
  ASSERT_EQ(exec("insert into ldocs values (1, 'short')"), 0);
  ASSERT_EQ(exec("insert into ldocs values (2, '" + big + "')"), 0);
  ASSERT_EQ(exec("insert into ldocs values (3, NULL)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "LDOCS", "BODY", "ID", 8, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_EQ(text(ds), "short");
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_STREQ(key, "2");
  const std::string got = text(ds);
  EXPECT_EQ(got.size(), big.size());
  EXPECT_TRUE(got == big);
  // Seek back into the buffered part and read again.
  ASSERT_EQ(ds->seek(ds, 100, 0), 0);
  std::int32_t pos = 0;
  ds->tell(ds, &pos);
  EXPECT_EQ(pos, 100);
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_STREQ(key, "3");
  EXPECT_EQ(text(ds), "");
}

// A text of `n` bytes whose lines are numbered, so that a piece read from
// the wrong place shows.
std::string numbered(std::size_t n, const std::string& tag = "line") {
  std::string out;
  for (int i = 0; out.size() < n; ++i) out += tag + " " + std::to_string(i) + " of the long value\n";
  out.resize(n);
  return out;
}

// Inserts (values..., :body) into `table` of `lda` with `body` bound as LONG
// text: no statement holds megabytes of literal.  Its assertions are fatal:
// call it under ASSERT_NO_FATAL_FAILURE.
void insert_long(vci::LogonArea* lda, const std::string& table, const std::string& values, const std::string& body) {
  support::Cursor cur(lda);
  ASSERT_EQ(cur.code(), 0);
  const std::string sql = "insert into " + table + " values (" + values + ", :body)";
  ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":body", -1, const_cast<char*>(body.data()), static_cast<std::int32_t>(body.size()),
                   vci::kExtLong),
            0);
  ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
}

// Executions of the piece statement in the session's trace so far.
std::size_t piece_executions(const std::string& trace) { return support::exec_rows(trace, ":cur_pkey1").size(); }

TEST_F(DrsTest, ALongValueCostsOneExecutionWhateverItsLength) {
  struct Case {
    std::size_t length;      // bytes of the document
    std::size_t executions;  // of the piece statement, to read it whole
  };
  const Case cases[] = {
      {15999, 0}, {16000, 0}, {16001, 1}, {41999, 1}, {3'000'000, 1},
  };
  ASSERT_EQ(exec("create table ldocs (id number primary key, body long)"), 0);
  int id = 0;
  for (const Case& c : cases)
    ASSERT_NO_FATAL_FAILURE(insert_long(&lda_, "ldocs", std::to_string(++id), numbered(c.length)));
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "LDOCS", "BODY", "ID", 8, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0);
  const std::string trace = support::sql_trace_path(dir_, kh_->connection);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
    EXPECT_EQ(key, std::to_string(++id));
    const std::size_t before = piece_executions(trace);
    const std::string got = text(ds, 16000);
    EXPECT_EQ(got.size(), c.length);
    EXPECT_TRUE(got == numbered(c.length));
    EXPECT_EQ(piece_executions(trace) - before, c.executions);
  }
}

TEST_F(DrsTest, ALongValueReadsAgainAfterASeek) {
  // Each case seeks after the document was read to its end (the previous
  // case's read) and reads the rest again.
  struct Case {
    const char* what;
    std::int32_t offset;
    std::int32_t origin;  // 0 from the start, 1 from the position
    std::int32_t pos;     // the position it gives
  };
  const Case cases[] = {
      {"back to the start", 0, 0, 0},        {"into the fetch buffer", 100, 0, 100},
      {"into the pieces", 20000, 0, 20000},  {"back from the end", -1999, 1, 40000},
      {"before the start", -100000, 1, 0},   {"past the end", 50000, 0, 50000},
      {"to the last byte", 41998, 0, 41998},
  };
  ASSERT_EQ(exec("create table ldocs (id number primary key, body long)"), 0);
  const std::string doc = numbered(41999);
  ASSERT_NO_FATAL_FAILURE(insert_long(&lda_, "ldocs", "1", doc));
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "LDOCS", "BODY", "ID", 8, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0);
  const std::string trace = support::sql_trace_path(dir_, kh_->connection);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  ASSERT_TRUE(text(ds, 16000) == doc);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ds->seek(ds, c.offset, c.origin), 0);
    std::int32_t pos = -1;
    ASSERT_EQ(ds->tell(ds, &pos), 0);
    EXPECT_EQ(pos, c.pos);
    const std::string got = text(ds, 16000);
    const std::size_t from = std::min(doc.size(), static_cast<std::size_t>(c.pos));
    EXPECT_EQ(got.size(), doc.size() - from);
    EXPECT_TRUE(got == doc.substr(from));
  }
  // The pieces of every read came from one execution.
  EXPECT_EQ(piece_executions(trace), 1u);
}

TEST_F(DrsTest, DetailRowsOfLongValuesEachEndWithALineFeed) {
  // Rows of one key whose values end at or across the fetch buffer's
  // 16,000 bytes and the detail datastore's reads of 2,000.
  const std::size_t lengths[] = {15999, 16000, 16001, 17999, 18000, 5};
  ASSERT_EQ(exec("create table llines (id number, line_no number, body long)"), 0);
  std::string want;
  int line = 0;
  for (std::size_t n : lengths) {
    ++line;
    const std::string body = numbered(n, "row" + std::to_string(line));
    ASSERT_NO_FATAL_FAILURE(insert_long(&lda_, "llines", "1, " + std::to_string(line), body));
    want += body + "\n";
  }
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "LLINES", "BODY", "ID", 8, 2, 2, {}, "LINE_NO");
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_STREQ(key, "1");
  const std::string got = text(ds);
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(ds->next(ds, &op, key), 2);
}

TEST_F(DrsTest, SnapshotTooOldResumesAfterTheLastKey) {
  fill(true);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  // The second array fetch (rows 33 onwards) answers 1555.
  vdb::fault_arm(vdb::FaultPoint::kFetch, 2, 1555);
  EXPECT_EQ(drain(ds), expected_keys(true));
}

TEST_F(DrsTest, LimitsOfTheRecordAreRefusedNeverCut) {
  // 17 key columns: the datastore is not made.
  std::string cols;
  std::string list;
  for (int i = 1; i <= 17; ++i) {
    cols += "c" + std::to_string(i) + " varchar2(10), ";
    list += (i > 1 ? "," : "") + std::string("C") + std::to_string(i);
  }
  ASSERT_EQ(exec("create table wide (" + cols + "body varchar2(50))"), 0);
  policy(1, "WIDE", "BODY", list, 1, 1);
  drueclear(kh_);
  EXPECT_EQ(datastore(1), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{kDrsxErrLimits, kDrsxErrDatastore})) << stack_text();

  // A key value whose escaped form passes 130 bytes fails the row that
  // holds it; the rows before it come whole.
  ASSERT_EQ(exec("create table pairs (a varchar2(200), b varchar2(200), body varchar2(50))"), 0);
  ASSERT_EQ(exec("insert into pairs values ('a', 'plain', 'x')"), 0);
  ASSERT_EQ(exec("insert into pairs values ('b', '" + std::string(66, ',') + "', 'x')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(2, "PAIRS", "BODY", "A,B", 1, 1);
  DrsxStore* ds = datastore(2);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_STREQ(key, "a,plain");
  drueclear(kh_);
  EXPECT_EQ(ds->next(ds, &op, key), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrsxErrLimits, kDrsxErrDatastore})) << stack_text();

  // A key of a key list with a value over 64 bytes fails the selection.
  std::array<char, kDrsxKeySize> keys[2] = {};
  std::snprintf(keys[0].data(), kDrsxKeySize, "a,plain");
  std::snprintf(keys[1].data(), kDrsxKeySize, "a,%s", std::string(65, 'v').c_str());
  drueclear(kh_);
  EXPECT_EQ(ds->openkeys(ds, reinterpret_cast<const char(*)[kDrsxKeySize]>(keys), 2), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrsxErrLimits, kDrsxErrDatastore})) << stack_text();
}

TEST_F(DrsTest, ANewSelectionDropsTheRowsOfThePreviousOne) {
  fill(true);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  ASSERT_EQ(ds->f.held, 32);  // 31 rows of the first selection still held
  std::array<char, kDrsxKeySize> keys[2] = {};
  std::snprintf(keys[0].data(), kDrsxKeySize, "77");
  std::snprintf(keys[1].data(), kDrsxKeySize, "5");
  ASSERT_EQ(ds->openkeys(ds, reinterpret_cast<const char(*)[kDrsxKeySize]>(keys), 2), 0) << stack_text();
  EXPECT_EQ(drain(ds), (std::vector<std::string>{"1:5", "1:77"}));
}

}  // namespace
