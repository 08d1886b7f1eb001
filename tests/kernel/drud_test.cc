// Tests of the DDL and DML builders and the statement runner, on a real
// database: the exact texts generated (read back from the session's SQL
// trace), creating over an existing name with and without replace, drops of
// missing objects, the diagnostic of a generated statement that does not
// parse, names refused before any SQL runs, and an array insert read back
// through the select builder.
#include "kernel/drud.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "server_fixture.h"

namespace {

class DrudTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
    connect(/*trace=*/true);
  }

  // A table description over `cols` (ended by a null name).
  static DrudTable table(const char* name, DrudColumn* cols) {
    return DrudTable{name, nullptr, nullptr, nullptr, cols, 0};
  }

  // Runs drudcrtab and answers its result.
  int crtab(DrudTable* t, std::uint8_t replace) {
    char buf[512];
    return drudcrtab(kh_, t, buf, sizeof buf, replace);
  }
};

// Every text a builder generates, spacing included, as the session received
// it; and the database accepts each one.
TEST_F(DrudTest, GeneratedTextsAreExact) {
  static DrudColumn ab[] = {{"NUMBER", "A", 3}, {"VARCHAR2(10)", "B", 5}, {nullptr, nullptr, 0}};
  static DrudColumn a[] = {{"NUMBER", "A", 3}, {nullptr, nullptr, 0}};
  static const char* const cols_ab[] = {"A", "B"};
  static const char* const cols_a[] = {"A"};
  struct Case {
    const char* what;
    std::function<int(KernelHandle*)> build;
    const char* text;
  };
  const Case cases[] = {
      {"table with tablespace",
       [](KernelHandle* kh) {
         DrudTable t{"TT", "T", nullptr, nullptr, ab, 0};
         char buf[256];
         return drudcrtab(kh, &t, buf, sizeof buf, 0);
       },
       "create table TT (A NUMBER,B VARCHAR2(10)) tablespace T"},
      {"table with storage and a further clause",
       [](KernelHandle* kh) {
         DrudTable t{"T2", nullptr, "initial 10K next 10K", "pctfree 10", a, 0};
         char buf[256];
         return drudcrtab(kh, &t, buf, sizeof buf, 0);
       },
       "create table T2 (A NUMBER) storage (initial 10K next 10K) pctfree 10"},
      {"table with the extra freelists text",
       [](KernelHandle* kh) {
         DrudTable t{"T3", nullptr, nullptr, " freelists 2 ", a, 0};
         char buf[256];
         return drudcrtab(kh, &t, buf, sizeof buf, 0);
       },
       "create table T3 (A NUMBER)  freelists 2 "},
      {"non-unique index",
       [](KernelHandle* kh) {
         DrudIndex ix{"I1", 0, "TT", cols_ab, 2, nullptr, nullptr, nullptr};
         return drudcridx(kh, &ix, 0);
       },
       "create  index I1 on TT (A,B)"},
      {"unique index with its clauses",
       [](KernelHandle* kh) {
         DrudIndex ix{"I2", 1, "TT", cols_a, 1, "X", "initial 1M", "nologging"};
         return drudcridx(kh, &ix, 0);
       },
       "create unique index I2 on TT (A) tablespace X storage (initial 1M) nologging"},
      {"sequence: increment alone when maximum < minimum",
       [](KernelHandle* kh) {
         return drudcrseq(kh, "S1", DrudSequence{1, 1, -1, 1, 0, 0, 0, 0});
       },
       "create sequence S1 increment by 1"},
      {"sequence: start and bounds (minimum -1, maximum 1)",
       [](KernelHandle* kh) {
         return drudcrseq(kh, "S2", DrudSequence{1, 1, 1, -1, 0, 0, 0, 0});
       },
       "create sequence S2 increment by 1 start with 1 minvalue -1 maxvalue 1"},
      {"sequence: every other clause, no increment",
       [](KernelHandle* kh) {
         return drudcrseq(kh, "S3", DrudSequence{0, 5, 10, 1, 1, 20, 1, 0});
       },
       "create sequence S3 start with 5 minvalue 1 maxvalue 10 cycle cache 20 order"},
      {"synonym", [](KernelHandle* kh) { return drudcrsyn(kh, "TT", "SY", 0); }, "create synonym SY for TT"},
      {"truncate", [](KernelHandle* kh) { return drudtrunc(kh, "TT"); }, "truncate table TT"},
      {"drop synonym", [](KernelHandle* kh) { return druddrpsyn(kh, "SY"); }, "drop synonym SY"},
      {"drop index", [](KernelHandle* kh) { return druddrpidx(kh, "I1"); }, "drop index I1"},
      {"drop sequence", [](KernelHandle* kh) { return druddrpseq(kh, "S1"); }, "drop sequence S1"},
      {"drop table", [](KernelHandle* kh) { return druddrptab(kh, "T2"); }, "drop table T2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.build(kh_), 0) << stack_text();
    EXPECT_TRUE(traced(c.text)) << trace();
    drueclear(kh_);
  }
}

// A taken name fails without replace (50606) and is dropped and made anew
// with it; a second create of an index or sequence behaves alike.
TEST_F(DrudTest, CreateOverAnExistingName) {
  DrudColumn cols[] = {{"NUMBER", "K", 3}, {nullptr, nullptr, 0}};
  DrudTable t = table("R", cols);
  ASSERT_EQ(crtab(&t, 0), 0) << stack_text();
  EXPECT_EQ(t.count, 1);
  ASSERT_EQ(exec("insert into R values (7)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);

  EXPECT_EQ(crtab(&t, 0), 1);
  EXPECT_EQ(stack(), (std::vector<std::pair<int, int>>{{kDrudNameUsed, 2}}));
  EXPECT_NE(entry_text(1).find("R"), std::string::npos);
  EXPECT_EQ(client("select count(*) from R"), "1");
  drueclear(kh_);

  EXPECT_EQ(crtab(&t, 1), 0) << stack_text();
  EXPECT_EQ(client("select count(*) from R"), "0");

  static const char* const k[] = {"K"};
  DrudIndex ix{"RI", 1, "R", k, 1, nullptr, nullptr, nullptr};
  ASSERT_EQ(drudcridx(kh_, &ix, 0), 0);
  EXPECT_EQ(drudcridx(kh_, &ix, 0), 1);
  EXPECT_EQ(numbers(), std::vector<int>{kDrudNameUsed});
  drueclear(kh_);
  EXPECT_EQ(drudcridx(kh_, &ix, 1), 0) << stack_text();

  ASSERT_EQ(drudcrseq(kh_, "RS", DrudSequence{1, 1, 10, 1, 0, 0, 0, 0}), 0);
  EXPECT_EQ(drudcrseq(kh_, "RS", DrudSequence{1, 1, 10, 1, 0, 0, 0, 0}), 1);
  EXPECT_EQ(numbers(), std::vector<int>{kDrudNameUsed});
  drueclear(kh_);
  EXPECT_EQ(drudcrseq(kh_, "RS", DrudSequence{1, 1, 10, 1, 0, 0, 0, 1}), 0) << stack_text();

  ASSERT_EQ(drudcrsyn(kh_, "R", "RSY", 0), 0);
  EXPECT_EQ(drudcrsyn(kh_, "R", "RSY", 0), 1);
  drueclear(kh_);
  EXPECT_EQ(drudcrsyn(kh_, "R", "RSY", 1), 0) << stack_text();
}

// Dropping what does not exist succeeds and leaves nothing on the stack.
TEST_F(DrudTest, DropsOfMissingObjectsSucceed) {
  EXPECT_EQ(druddrptab(kh_, "NO_TABLE"), 0);
  EXPECT_EQ(druddrpseq(kh_, "NO_SEQUENCE"), 0);
  EXPECT_EQ(druddrpidx(kh_, "NO_INDEX"), 0);
  EXPECT_EQ(druddrpsyn(kh_, "NO_SYNONYM"), 0);
  EXPECT_EQ(druecount(kh_), 0) << stack_text();
}

// A generated statement the database refuses at parse prints the
// diagnostic block; with a return-code address it pushes nothing.
TEST_F(DrudTest, StatementThatDoesNotParse) {
  const char* sql = "create table BAD (A NOSUCHTYPE)";
  std::uint8_t done = 9;
  int code = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(drudrun(kh_, sql, &done, &code), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string("Failed to parse generated SQL...\n\n\"") + sql +
                     "\"\n\nVelmor Error: " + std::to_string(code) + "\n\n");
  EXPECT_NE(code, 0);
  EXPECT_EQ(druecount(kh_), 0);

  testing::internal::CaptureStdout();
  EXPECT_EQ(drudrun(kh_, sql, &done, nullptr), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, 50801}));
  drueclear(kh_);

  // A failing table create reports the database's text and 10538.
  DrudColumn cols[] = {{"NOSUCHTYPE", "A", 1}, {nullptr, nullptr, 0}};
  DrudTable t = table("BAD", cols);
  testing::internal::CaptureStdout();
  EXPECT_EQ(crtab(&t, 0), 1);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, kDrudCreateFailed}));
  EXPECT_NE(entry_text(2).find("table BAD"), std::string::npos) << entry_text(2);

  // 955, 942 and 2289 are no failure: the done flag tells.
  done = 9;
  EXPECT_EQ(drudrun(kh_, "drop table NO_SUCH", &done, nullptr), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(drudrun(kh_, "create table OK1 (A NUMBER)", &done, nullptr), 0);
  EXPECT_EQ(done, 1);
}

// Names that are not plain [owner.]name are refused before any SQL runs;
// descriptions that cannot be built are internal errors.
TEST_F(DrudTest, RefusedNamesAndEmptyDescriptions) {
  DrudColumn good[] = {{"NUMBER", "A", 3}, {nullptr, nullptr, 0}};
  DrudColumn bad_col[] = {{"NUMBER", "A) ; drop table X --", 3}, {nullptr, nullptr, 0}};
  struct Case {
    const char* what;
    std::function<int(KernelHandle*)> build;
  };
  const Case cases[] = {
      {"table name with a statement",
       [&](KernelHandle* kh) {
         DrudTable t{"T; drop table Z", nullptr, nullptr, nullptr, good, 0};
         char buf[256];
         return drudcrtab(kh, &t, buf, sizeof buf, 0);
       }},
      {"column name",
       [&](KernelHandle* kh) {
         DrudTable t{"T", nullptr, nullptr, nullptr, bad_col, 0};
         char buf[256];
         return drudcrtab(kh, &t, buf, sizeof buf, 0);
       }},
      {"three-part name", [](KernelHandle* kh) { return druddrptab(kh, "A.B.C"); }},
      {"quoted name holding a bind", [](KernelHandle* kh) { return druddrptab(kh, "\"a:b\""); }},
      {"name over 30 bytes", [](KernelHandle* kh) { return druddrpseq(kh, "S234567890123456789012345678901"); }},
      {"synonym target", [](KernelHandle* kh) { return drudcrsyn(kh, "T where 1=1", "SY", 0); }},
      {"index column",
       [](KernelHandle* kh) {
         static const char* const c[] = {"A desc, (select 1)"};
         DrudIndex ix{"IX", 0, "T", c, 1, nullptr, nullptr, nullptr};
         return drudcridx(kh, &ix, 0);
       }},
  };
  const std::string before = trace();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.build(kh_), 1);
    EXPECT_EQ(numbers(), std::vector<int>{kDrudBadName});
    drueclear(kh_);
  }
  EXPECT_EQ(trace(), before);  // nothing reached the database

  // Owner-qualified and quoted names are fine.
  EXPECT_TRUE(drudisname("SCOTT.DR_00001_I1T1"));
  EXPECT_TRUE(drudisname("\"Mixed Case\".\"x$y\""));

  DrudColumn none[] = {{nullptr, nullptr, 0}};
  DrudTable empty = table("E", none);
  EXPECT_EQ(crtab(&empty, 0), 1);
  DrudIndex noix{"IX", 0, "T", nullptr, 0, nullptr, nullptr, nullptr};
  EXPECT_EQ(drudcridx(kh_, &noix, 0), 1);
  EXPECT_EQ(drudcrsyn(kh_, nullptr, "SY", 0), 1);
  EXPECT_EQ(stack(), (std::vector<std::pair<int, int>>{{kDrgInternal, 0}, {kDrgInternal, 0}, {kDrgInternal, 0}}));
}

// An insert built from a description takes three rows in one array execute;
// the select builder reads them back one row per fetch, 2 after the last.
TEST_F(DrudTest, InsertThreeRowsAndReadThemBack) {
  DrudColumn cols[] = {
      {"NUMBER", "K", vci::kExtInteger}, {"VARCHAR2(20)", "V", vci::kExtString}, {nullptr, nullptr, 0}};
  DrudTable t = table("R", cols);
  ASSERT_EQ(crtab(&t, 0), 0) << stack_text();

  vci::CursorArea ins{};
  ASSERT_EQ(VOPEN(&ins, kh_->connection), 0);
  DrudPlaceholder list[2];
  char sql[256];
  ASSERT_EQ(drudinsert(kh_, &t, list, sql, sizeof sql, &ins), 0) << stack_text();
  EXPECT_STREQ(sql, "insert into R (K,V) values(:v0,:v1)");
  EXPECT_EQ(std::string(list[0].text, static_cast<std::size_t>(list[0].length)), ":v0");
  EXPECT_EQ(std::string(list[1].text, static_cast<std::size_t>(list[1].length)), ":v1");

  std::int32_t keys[3] = {1, 2, 3};
  char texts[3][20] = {"one", "two", "three"};
  std::int16_t kind[3] = {0, 0, 0};
  std::int16_t vind[3] = {0, 0, 0};
  const std::int32_t sizes[2] = {4, 20};
  std::int16_t* inds[2] = {kind, vind};
  void* values[2] = {keys, texts};
  ASSERT_EQ(drudbindn(kh_, &t, list, sizes, inds, values, 3, &ins), 0) << stack_text();
  EXPECT_EQ(ins.rows_processed, 3u);
  VCLOSE(&ins);
  ASSERT_EQ(vcicommit(kh_->connection), 0);

  vci::CursorArea sel{};
  ASSERT_EQ(VOPEN(&sel, kh_->connection), 0);
  DrudPlaceholder where[2];
  std::int32_t lo = 0;
  std::int32_t hi = 10;
  const std::int32_t bsizes[2] = {4, 4};
  void* bvalues[2] = {&lo, &hi};
  // The placeholders are bound with the columns' external types: both
  // columns are integers here.
  DrudColumn ints[] = {{"NUMBER", "K", vci::kExtInteger}, {"NUMBER", "K", vci::kExtInteger}, {nullptr, nullptr, 0}};
  DrudTable q = table("R", ints);
  ASSERT_EQ(drudquery(kh_, &q, where, sql, sizeof sql, "K > :lo and K < :hi", "K", bsizes, bvalues, 2, &sel), 0)
      << stack_text();
  EXPECT_STREQ(sql, "select K,K from R where K > :lo and K < :hi order by K");
  EXPECT_EQ(std::string(where[0].text, static_cast<std::size_t>(where[0].length)), ":lo");
  EXPECT_EQ(std::string(where[1].text, static_cast<std::size_t>(where[1].length)), ":hi");

  std::int32_t got[2] = {};
  void* bufs[2] = {&got[0], &got[1]};
  const std::int32_t fsizes[2] = {4, 4};
  for (std::int32_t want = 1; want <= 3; ++want) {
    ASSERT_EQ(drudfetch(kh_, &q, fsizes, bufs, 2, &sel), 0) << stack_text();
    EXPECT_EQ(got[0], want);
  }
  EXPECT_EQ(drudfetch(kh_, &q, fsizes, bufs, 2, &sel), 2);
  VCLOSE(&sel);
  EXPECT_EQ(client("select V from R order by K"), "one|two|three");

  // The select builder counts every placeholder of its where text.
  vci::CursorArea sel2{};
  ASSERT_EQ(VOPEN(&sel2, kh_->connection), 0);
  std::int32_t count = -1;
  ASSERT_EQ(drudselect(kh_, &t, where, sql, sizeof sql, "K = :k", nullptr, &sel2, &count), 0) << stack_text();
  EXPECT_STREQ(sql, "select K,V from R where K = :k ");
  EXPECT_EQ(count, 1);
  VCLOSE(&sel2);
}

}  // namespace
