// The detail datastore (rows of one key joined in line order) and the file
// datastore (the row names a file under `path`) on real tables and files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "drs_fixture.h"
#include "support/files.h"

namespace {

using drstest::DrsTest;

// (key, document) of every document a selection delivers.
std::vector<std::pair<std::string, std::string>> documents(DrsxStore* ds) {
  // Documents are collected until next answers anything but 0, so a failed document ends the list
  // just as the end does. The op check below expects the end to be the reason.
  std::vector<std::pair<std::string, std::string>> out;
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  while (ds->next(ds, &op, key) == 0) {
    std::string text;
    char buf[100];
    std::int32_t n = 0;
    while (ds->read(ds, buf, sizeof buf, &n) == 0) text.append(buf, static_cast<std::size_t>(n));
    out.emplace_back(key, text);
  }
  EXPECT_EQ(op, kDrsxOpEnd);
  return out;
}

// Keys and line numbers are inserted shuffled. Each key's document must come out with its rows in
// line_no order, and the keys in ascending order.
TEST_F(DrsTest, DetailRowsJoinInLineOrder) {
  ASSERT_EQ(exec("create table lines (id number, line_no number, body varchar2(100))"), 0);
  const char* rows[] = {"(1, 3, 'one c')", "(2, 1, 'two a')", "(1, 1, 'one a')",
                        "(3, 1, 'three')", "(1, 2, 'one b')", "(2, 2, 'two b')"};
  for (const char* r : rows) ASSERT_EQ(exec(std::string("insert into lines values ") + r), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> attrs;  // the preference's attributes
    std::uint8_t attr1;                                      // attribute 1 (no name of its own)
    std::vector<std::pair<std::string, std::string>> want;
  };
  const std::vector<std::pair<std::string, std::string>> fed = {
      {"1", "one a\none b\none c\n"}, {"2", "two a\ntwo b\n"}, {"3", "three\n"}};
  const Case cases[] = {
      {"line feeds", {}, 0, fed},
      {"one row per fetch", {{"bufsize", "65535"}}, 0, fed},
      {"joined without line feeds", {}, 1, {{"1", "one aone bone c"}, {"2", "two atwo b"}, {"3", "three"}}},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs its own policy id because policy() inserts fresh dictionary rows (preference
    // 100 + id). Object 2 is the detail datastore, as tmpl.obj confirms.
    policy(id, "LINES", "BODY", "ID", 1, 2, 2, c.attrs, "LINE_NO");
    DrsxStore* ds = datastore(id);
    ASSERT_NE(ds, nullptr) << stack_text();
    EXPECT_EQ(ds->tmpl.obj, 2u);
    // attr1 is set on the made datastore directly, before open. Set to 1, the lines are joined
    // with nothing between them; set to 0, each line ends with a line feed.
    ds->attr1 = c.attr1;
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
    std::int32_t count = 0;
    ds->count(ds, &count);
    // count answers the number of keys (1, 2 and 3), not the six rows.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(documents(ds), c.want);
    // A key list of one key.
    const char one[1][kDrsxKeySize] = {"2"};
    // The same datastore, already drained, is opened again on a one-key list and yields only key
    // 2's document.
    ASSERT_EQ(ds->openkeys(ds, one, 1), 0) << stack_text();
    EXPECT_EQ(documents(ds), (std::vector<std::pair<std::string, std::string>>{c.want[1]}));
    ++id;
  }
}

TEST_F(DrsTest, DetailRowsOfTwoKeyColumnsAndASnapshotTooOldBetweenLines) {
  ASSERT_EQ(exec("create table lines2 (a varchar2(10), b varchar2(10), line_no number, body varchar2(100))"), 0);
  const char* rows[] = {"('x', '1', 2, 'x1 b')", "('y', '1', 1, 'y1')", "('x', '1', 1, 'x1 a')", "('x', '2', 1, 'x2')",
                        "('x', '1', 3, 'x1 c')"};
  for (const char* r : rows) ASSERT_EQ(exec(std::string("insert into lines2 values ") + r), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  // One row per fetch, so that a fetch can fail between two lines of a key.
  policy(1, "LINES2", "BODY", "A,B", 1, 1, 2, {{"bufsize", "65535"}}, "LINE_NO");
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  // Two key columns come back as "a,b", and keys are delivered in the order x,1; x,2; y,1.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"x,1", "x1 a\nx1 b\nx1 c\n"}, {"x,2", "x2\n"}, {"y,1", "y1\n"}};
  // The datastore is reopened for every pass, and 0 arms no fault. With one row per fetch, failing
  // fetch 2 or 3 with error 1555 lands among key x,1's three lines, yet the documents must still
  // equal want.
  for (int failing : {0, 2, 3}) {
    SCOPED_TRACE(failing);
    ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
    std::int32_t count = 0;
    ds->count(ds, &count);
    EXPECT_EQ(count, 3);  // count(count(*)) ... group by the key columns
    if (failing > 0) vdb::fault_arm(vdb::FaultPoint::kFetch, failing, 1555);
    EXPECT_EQ(documents(ds), want);
  }
}

// The first file holds every byte value, NULs included, then a CRLF and a last line, and must come
// back byte for byte.
TEST_F(DrsTest, FileDatastoreReadsTheNamedFiles) {
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i % 256);
  bytes += "\r\nlast line\n";
  ASSERT_NO_FATAL_FAILURE(dir_.write("a.bin", bytes));
  ASSERT_NO_FATAL_FAILURE(dir_.write("b.txt", "second file"));
  ASSERT_EQ(exec("create table files (id number primary key, fname varchar2(200))"), 0);
  ASSERT_EQ(exec("insert into files values (1, 'a.bin')"), 0);
  ASSERT_EQ(exec("insert into files values (2, 'missing.txt')"), 0);
  ASSERT_EQ(exec("insert into files values (3, NULL)"), 0);
  ASSERT_EQ(exec("insert into files values (4, 'b.txt')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  // Object 3 is the file datastore, and FNAME values are taken relative to `path`.
  policy(1, "FILES", "FNAME", "ID", 1, 2, 3, {{"path", dir_.path()}});
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  EXPECT_EQ(ds->tmpl.obj, 3u);
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  // Reading in 999-byte pieces does not divide the 5012 bytes evenly, so the last read is short
  // (17 bytes).
  EXPECT_TRUE(text(ds, 999) == bytes);
  drueclear(kh_);
  // Row 2 names a missing file: next answers 1 with 11101, and the following next still moves on
  // to row 3.
  EXPECT_EQ(ds->next(ds, &op, key), 1);
  EXPECT_EQ(stack(), std::vector<int>{11101});
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_STREQ(key, "3");
  // A null name gives an empty document, not an error.
  EXPECT_EQ(text(ds), "");
  ASSERT_EQ(ds->next(ds, &op, key), 0) << stack_text();
  EXPECT_EQ(text(ds), "second file");
  // Seeking to 7 from origin 0 skips "second ", so the rest reads "file".
  ASSERT_EQ(ds->seek(ds, 7, 0), 0);
  std::int32_t pos = 0;
  ASSERT_EQ(ds->tell(ds, &pos), 0);
  EXPECT_EQ(pos, 7);
  EXPECT_EQ(text(ds), "file");
  EXPECT_EQ(ds->next(ds, &op, key), 2);
}

// Only regular files are read, opened without blocking and bounded by
// `maxdocsize` as a fetched document is: a FIFO would hold the run for
// ever and a device would be read for minutes.  Names are absolute (no
// `path`), so that a device can be named.
TEST_F(DrsTest, FileDatastoreReadsRegularFilesOnly) {
  ASSERT_NO_FATAL_FAILURE(dir_.write("plain.txt", "plain text"));
  ASSERT_NO_FATAL_FAILURE(dir_.write("exact.txt", std::string(256, 'e')));
  // The 256-byte and 257-byte files sit on either side of the maxdocsize of 256 set below.
  ASSERT_NO_FATAL_FAILURE(dir_.write("big.txt", std::string(257, 'b')));
  ASSERT_EQ(::mkdir(dir_.file("sub").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir_.file("plain.txt").c_str(), dir_.file("link.txt").c_str()), 0);
  // The Fifo's writer thread releases any blocking open of the pipe, so a reader would get an
  // empty document instead of hanging. The pipe's case expects 11624 instead.
  drstest::Fifo fifo(dir_.file("pipe"));
  ASSERT_TRUE(fifo.made());
  struct Case {
    std::string name;
    int rc;
    std::vector<int> errors;
    std::string text;  // the document
  };
  const Case cases[] = {
      {dir_.file("plain.txt"), 0, {}, "plain text"},
      {dir_.file("missing.txt"), 1, {11101}, ""},
      {dir_.file("sub"), 1, {11624}, ""},
      {dir_.file("pipe"), 1, {11624}, ""},
      {"/dev/zero", 1, {11624}, ""},
      {dir_.file("big.txt"), 1, {11618}, ""},
      {dir_.file("exact.txt"), 0, {}, std::string(256, 'e')},
      {dir_.file("link.txt"), 0, {}, "plain text"},
  };
  ASSERT_EQ(exec("create table files (id number primary key, fname varchar2(200))"), 0);
  int id = 0;
  // Row ids follow the order of cases, so each next's key is checked against the same counter.
  for (const Case& c : cases)
    ASSERT_EQ(exec("insert into files values (" + std::to_string(++id) + ", '" + c.name + "')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "FILES", "FNAME", "ID", 1, 2, 3, {{"maxdocsize", "256"}});
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::int32_t op = 0;
    char key[kDrsxKeySize] = {};
    drueclear(kh_);
    // A single selection covers all rows; a failing row answers 1 and the next call moves on to
    // the following row.
    ASSERT_EQ(ds->next(ds, &op, key), c.rc) << stack_text();
    EXPECT_EQ(key, std::to_string(++id));
    EXPECT_EQ(stack(), c.errors);
    if (c.rc == 0) {
      EXPECT_TRUE(text(ds) == c.text);
    } else {
      EXPECT_NE(stack_text().find(c.name), std::string::npos) << stack_text();
    }
  }
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  EXPECT_EQ(ds->next(ds, &op, key), 2);
}

// A name is at most 512 bytes, and a longer one is refused, not cut: its
// first 512 bytes may name another file, which was read in its place.
TEST_F(DrsTest, FileDatastoreRefusesANameItWouldCut) {
  // <dir>/<d...d>/<e...e>/<f...f>: a name of exactly 512 bytes, and the
  // same name with one more byte.
  const std::string top = dir_.file(std::string(200, 'd'));
  const std::string sub = top + "/" + std::string(200, 'e');
  ASSERT_EQ(::mkdir(top.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(sub.c_str(), 0700), 0);
  ASSERT_LT(sub.size(), 500u);
  // Since sub is under 500 bytes, the last part is at least 11 f's. For example, a 442-byte sub
  // gives 512 − 442 − 1 = 69 f's, making exactly 512 bytes.
  const std::string name512 = sub + "/" + std::string(512 - sub.size() - 1, 'f');
  ASSERT_EQ(name512.size(), 512u);
  ASSERT_NO_FATAL_FAILURE(support::write_file(name512, "the short name"));
  // A file also exists at the 513-byte name. Cutting that name to 512 bytes would read "the short
  // name" instead of refusing it.
  ASSERT_NO_FATAL_FAILURE(support::write_file(name512 + "g", "the long name"));
  struct Case {
    std::string name;
    int rc;
    std::vector<int> errors;
    std::string text;
  };
  const Case cases[] = {
      {name512, 0, {}, "the short name"},
      {name512 + "\n", 0, {}, "the short name"},
      {name512 + "g", 1, {11108}, ""},
  };
  ASSERT_EQ(exec("create table files (id number primary key, fname varchar2(1000))"), 0);
  int id = 0;
  for (const Case& c : cases)
    ASSERT_EQ(exec("insert into files values (" + std::to_string(++id) + ", '" + c.name + "')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  // With no path attribute, the names are used as they stand (absolute).
  policy(1, "FILES", "FNAME", "ID", 1, 2, 3, {});
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    std::int32_t op = 0;
    char key[kDrsxKeySize] = {};
    drueclear(kh_);
    ASSERT_EQ(ds->next(ds, &op, key), c.rc) << stack_text();
    EXPECT_EQ(stack(), c.errors);
    if (c.rc == 0) {
      EXPECT_EQ(text(ds), c.text);
    }
  }
}

}  // namespace
