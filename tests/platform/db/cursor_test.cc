// Cursor behaviour of the call interface: fetch in arrays, end of data,
// NULL and truncation into defines, describe, and the answers to bad input.
#include <cstring>
#include <string>
#include <thread>

#include "support/db_fixture.h"

namespace dbtest {
namespace {

class CursorTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table five (n number, t varchar2(30))"), 0);
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(exec("insert into five values (" + std::to_string(i) + ", 'row" + std::to_string(i) + "')"), 0);
    ASSERT_EQ(exec("insert into five values (6, null)"), 0);
    ASSERT_EQ(exec("insert into five values (7, '12345678901234567890')"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    ASSERT_EQ(VOPEN(&cda_, &lda_), 0);
  }
  void TearDown() override {
    VCLOSE(&cda_);
    support::DbTest::TearDown();
  }
  vci::CursorArea cda_;  // the cursor under test
};

TEST_F(CursorTest, FetchInArraysThenEndOfDataThenOutOfSequence) {
  int32_t n[3] = {};
  ASSERT_EQ(VPARSE(&cda_, "select n from five where n <= 5 order by n"), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, n, 4, 3), 0);
  ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
  EXPECT_EQ(cda_.rows_processed, 0u);
  EXPECT_EQ(VFEN(&cda_, 3), 0);
  EXPECT_EQ(cda_.rows_processed, 3u);
  EXPECT_EQ(n[0], 1);
  EXPECT_EQ(n[2], 3);
  EXPECT_EQ(VFEN(&cda_, 3), 1403);  // the rest arrives with end of data
  EXPECT_EQ(cda_.rows_processed, 5u);
  EXPECT_EQ(n[0], 4);
  EXPECT_EQ(n[1], 5);
  EXPECT_EQ(cda_.function_code, vci::kFnFetch);
  EXPECT_EQ(VFEN(&cda_, 3), 1002);
  EXPECT_EQ(cda_.return_code, 1002);
  // A new execute starts counting from 0 again.
  ASSERT_EQ(VEXFET(&cda_, 2, 0), 0);
  EXPECT_EQ(cda_.rows_processed, 2u);
  EXPECT_EQ(cda_.function_code, vci::kFnExecFetch);
}

TEST_F(CursorTest, EmptyResultAndFetchBeforeExecute) {
  int32_t n = 0;
  ASSERT_EQ(VPARSE(&cda_, "select n from five where n > 100"), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, &n, 4, 3), 0);
  EXPECT_EQ(VFETCH(&cda_), 1002);
  ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
  EXPECT_EQ(VFETCH(&cda_), 1403);
  EXPECT_EQ(cda_.rows_processed, 0u);
}

// One define per case: what a single row's value does to it.
struct DefineCase {
  const char* name;     // what the case shows
  const char* sql;      // one row, one column
  int type;             // external type of the define
  int32_t size;         // define size
  bool with_indicator;  // define has an indicator
  bool with_rcode;      // define has per-row codes
  int expect_code;      // fetch result
  int expect_rcode;     // per-row code (when with_rcode)
  int16_t expect_ind;   // indicator (when with_indicator)
  const char* expect;   // bytes in the buffer (type 5: the string)
  uint16_t expect_len;  // length entry
};

class DefineTest : public CursorTest, public ::testing::WithParamInterface<DefineCase> {};

TEST_P(DefineTest, Row) {
  const DefineCase& c = GetParam();
  char buf[64];
  std::memset(buf, '#', sizeof buf);
  int16_t ind = 99;
  uint16_t len = 0, rcode = 0;
  ASSERT_EQ(VPARSE(&cda_, c.sql), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, buf, c.size, c.type, -1, c.with_indicator ? &ind : nullptr, nullptr, -1, -1, &len,
                   c.with_rcode ? &rcode : nullptr),
            0);
  ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
  EXPECT_EQ(VFETCH(&cda_), c.expect_code);
  EXPECT_EQ(cda_.rows_processed, 1u);
  if (c.with_rcode) {
    EXPECT_EQ(rcode, c.expect_rcode);
  }
  if (c.with_indicator) {
    EXPECT_EQ(ind, c.expect_ind);
  }
  EXPECT_EQ(len, c.expect_len);
  if (c.type == 5) {
    EXPECT_STREQ(buf, c.expect);
  } else {
    EXPECT_EQ(std::string(buf, len), c.expect);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DefineTest,
    ::testing::Values(
        DefineCase{"NullWithoutIndicator", "select t from five where n = 6", 5, 10, false, false, 1405, 0, 0, "", 0},
        DefineCase{"NullWithIndicator", "select t from five where n = 6", 5, 10, true, false, 0, 0, -1, "", 0},
        DefineCase{"NullWithRowCode", "select t from five where n = 6", 1, 10, false, true, 0, 1405, 0, "", 0},
        DefineCase{"TruncatedText", "select t from five where n = 7", 1, 10, true, false, 1406, 0, 20, "1234567890",
                   10},
        DefineCase{"TruncatedString", "select t from five where n = 7", 5, 11, false, false, 1406, 0, 0, "1234567890",
                   10},
        DefineCase{"TruncatedWithRowCode", "select t from five where n = 7", 1, 10, false, true, 0, 1406, 0,
                   "1234567890", 10},
        DefineCase{"NumberAsText", "select n from five where n = 2", 5, 10, true, true, 0, 0, 0, "2", 1},
        DefineCase{"NumberFillsAString", "select n * 1000 + 345 from five where n = 2", 5, 5, true, true, 0, 0, 0,
                   "2345", 4},
        DefineCase{"NegativeNumberFillsAString", "select 0 - n * 1000 - 345 from five where n = 2", 5, 6, true, true, 0,
                   0, 0, "-2345", 5},
        DefineCase{"NumberCutInAString", "select n * 1000 + 345 from five where n = 2", 5, 4, true, false, 1406, 0, 4,
                   "234", 3},
        DefineCase{"FitsExactly", "select t from five where n = 7", 1, 20, true, true, 0, 0, 0, "12345678901234567890",
                   20}),
    [](const ::testing::TestParamInfo<DefineCase>& i) { return std::string(i.param.name); });

// Each external type bound into a table and defined back.
struct TypeCase {
  const char* name;    // what the case shows
  int type;            // external type of bind and define
  int32_t size;        // element size
  std::string value;   // bytes bound
  uint16_t bind_len;   // length entry of the bind (0: none given)
  const char* stored;  // the value as text, read back through type 5
  size_t meaningful;   // bytes of the define that the value fills
};

class ExternalTypeTest : public CursorTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(ExternalTypeTest, RoundTrip) {
  const TypeCase& c = GetParam();
  ASSERT_EQ(exec("create table vals (v varchar2(40), n number)"), 0);
  const bool numeric = c.type == 3 || c.type == 68;
  std::string sql = numeric ? "insert into vals (n) values (:x)" : "insert into vals (v) values (:x)";
  std::string in = c.value;
  in.resize(static_cast<size_t>(c.size), '\0');
  uint16_t len = c.bind_len;
  ASSERT_EQ(VPARSE(&cda_, sql.c_str()), 0);
  ASSERT_EQ(VBNDRA(&cda_, ":x", -1, in.data(), c.size, c.type, -1, nullptr, c.bind_len ? &len : nullptr), 0);
  ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
  EXPECT_EQ(column(numeric ? "select n from vals" : "select v from vals"), c.stored);
  // And back into the same external type.
  std::string out(static_cast<size_t>(c.size), '#');
  uint16_t out_len = 0;
  ASSERT_EQ(VPARSE(&cda_, numeric ? "select n from vals" : "select v from vals"), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, out.data(), c.size, c.type, -1, nullptr, nullptr, -1, -1, &out_len), 0);
  ASSERT_EQ(VEXFET(&cda_, 1, 0), 0);
  EXPECT_EQ(out.substr(0, c.meaningful), in.substr(0, c.meaningful));
}

INSTANTIATE_TEST_SUITE_P(Types, ExternalTypeTest,
                         ::testing::Values(TypeCase{"Text", 1, 8, "abc", 3, "abc", 3},
                                           TypeCase{"String", 5, 8, std::string("abc\0", 4), 0, "abc", 4},
                                           TypeCase{"Char", 96, 5, "ab   ", 5, "ab   ", 5},
                                           TypeCase{"Integer", 3, 4, std::string("\xfe\xff\xff\xff", 4), 0, "-2", 4},
                                           TypeCase{"Unsigned16", 68, 2, std::string("\x10\x27", 2), 0, "10000", 2},
                                           TypeCase{"LongVarchar", 94, 12, std::string("\x05\0\0\0hello", 9), 0,
                                                    "hello", 9}),
                         [](const ::testing::TestParamInfo<TypeCase>& i) { return std::string(i.param.name); });

// A number fetched into an integer define of each width and sign: it
// arrives whole, or the fetch fails with 1455; a number is never cut to
// the define's width.
struct IntegerCase {
  const char* name;    // what the case shows
  const char* value;   // the selected value, as SQL
  int type;            // 3 signed, 68 unsigned
  int32_t size;        // 1, 2, 4 or 8 bytes
  int expect_code;     // fetch result
  const char* expect;  // the number the define holds (when expect_code is 0)
};

class IntegerDefineTest : public CursorTest, public ::testing::WithParamInterface<IntegerCase> {};

// The integer in the first `size` bytes of buf, as decimal text.
std::string integer_text(const unsigned char* buf, int32_t size, bool is_signed) {
  uint64_t u = 0;
  std::memcpy(&u, buf, static_cast<size_t>(size));
  if (!is_signed) return std::to_string(u);
  const int shift = 64 - 8 * size;
  return std::to_string(static_cast<int64_t>(u << shift) >> shift);  // sign-extended
}

TEST_P(IntegerDefineTest, FitsOrFailsTheFetch) {
  const IntegerCase& c = GetParam();
  // With and without per-row codes: an overflow fails the fetch either way.
  for (const bool with_rcode : {false, true}) {
    unsigned char buf[8];
    std::memset(buf, 0xA5, sizeof buf);
    uint16_t rcode = 0;
    const std::string sql = std::string("select ") + c.value + " from dual";
    ASSERT_EQ(VPARSE(&cda_, sql.c_str()), 0) << sql;
    ASSERT_EQ(
        VDEFIN(&cda_, 1, buf, c.size, c.type, -1, nullptr, nullptr, -1, -1, nullptr, with_rcode ? &rcode : nullptr), 0);
    ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
    EXPECT_EQ(VFETCH(&cda_), c.expect_code) << c.value << (with_rcode ? " with row codes" : "");
    if (with_rcode) {
      EXPECT_EQ(rcode, c.expect_code);
    }
    if (c.expect_code == 0) {
      EXPECT_EQ(integer_text(buf, c.size, c.type == 3), c.expect) << c.value;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, IntegerDefineTest,
    ::testing::Values(
        IntegerCase{"Signed4Largest", "2147483647", 3, 4, 0, "2147483647"},
        IntegerCase{"Signed4Smallest", "-2147483648", 3, 4, 0, "-2147483648"},
        IntegerCase{"Signed4Above", "2147483648", 3, 4, 1455, ""},
        IntegerCase{"Signed4Below", "-2147483649", 3, 4, 1455, ""},
        IntegerCase{"Signed4ElevenDigits", "99999999999", 3, 4, 1455, ""},
        IntegerCase{"Signed4ElevenDigitText", "'99999999999'", 3, 4, 1455, ""},
        IntegerCase{"Signed4RoundedInto", "2147483647.4", 3, 4, 0, "2147483647"},
        IntegerCase{"Signed4RoundedOut", "2147483647.5", 3, 4, 1455, ""},
        IntegerCase{"Signed4Huge", "1e30", 3, 4, 1455, ""},
        IntegerCase{"Unsigned4Largest", "4294967295", 68, 4, 0, "4294967295"},
        IntegerCase{"Unsigned4Above", "4294967296", 68, 4, 1455, ""},
        IntegerCase{"Unsigned4Negative", "-1", 68, 4, 1455, ""},
        IntegerCase{"Signed2Largest", "32767", 3, 2, 0, "32767"},
        IntegerCase{"Signed2Smallest", "-32768", 3, 2, 0, "-32768"},
        IntegerCase{"Signed2Above", "32768", 3, 2, 1455, ""}, IntegerCase{"Signed2Below", "-32769", 3, 2, 1455, ""},
        IntegerCase{"Unsigned2Largest", "65535", 68, 2, 0, "65535"},
        IntegerCase{"Unsigned2Above", "65536", 68, 2, 1455, ""}, IntegerCase{"Signed1Largest", "127", 3, 1, 0, "127"},
        IntegerCase{"Signed1Smallest", "-128", 3, 1, 0, "-128"}, IntegerCase{"Signed1Above", "128", 3, 1, 1455, ""},
        IntegerCase{"Signed1Below", "-129", 3, 1, 1455, ""}, IntegerCase{"Unsigned1Largest", "255", 68, 1, 0, "255"},
        IntegerCase{"Unsigned1Above", "256", 68, 1, 1455, ""}, IntegerCase{"Unsigned1Negative", "-1", 68, 1, 1455, ""},
        IntegerCase{"Signed8Largest", "9223372036854775807", 3, 8, 0, "9223372036854775807"},
        IntegerCase{"Signed8Smallest", "-9223372036854775808", 3, 8, 0, "-9223372036854775808"},
        IntegerCase{"Signed8Above", "9223372036854775808", 3, 8, 1455, ""},
        IntegerCase{"Signed8Huge", "1e30", 3, 8, 1455, ""},
        IntegerCase{"Unsigned8AboveSigned", "10000000000000000000", 68, 8, 0, "10000000000000000000"},
        IntegerCase{"Unsigned8Above", "18446744073709551616", 68, 8, 1455, ""},
        IntegerCase{"Unsigned8Negative", "-1", 68, 8, 1455, ""}),
    [](const ::testing::TestParamInfo<IntegerCase>& i) { return std::string(i.param.name); });

TEST_F(CursorTest, ArrayFetchStopsAtTheNumberThatOverflows) {
  ASSERT_EQ(exec("create table big (k number, n number)"), 0);
  ASSERT_EQ(exec("insert into big values (1, 7)"), 0);
  ASSERT_EQ(exec("insert into big values (2, 99999999999)"), 0);
  ASSERT_EQ(exec("insert into big values (3, 8)"), 0);
  int32_t n[3] = {-1, -1, -1};
  uint16_t rcodes[3] = {9, 9, 9};
  ASSERT_EQ(VPARSE(&cda_, "select n from big order by k"), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, n, 4, 3, -1, nullptr, nullptr, -1, -1, nullptr, rcodes), 0);
  ASSERT_EQ(VEXN(&cda_, 1, 0), 0);
  EXPECT_EQ(VFEN(&cda_, 3), 1455);
  EXPECT_EQ(cda_.rows_processed, 2u);  // the first row, then the one that failed
  EXPECT_EQ(n[0], 7);
  EXPECT_EQ(rcodes[0], 0);
  EXPECT_EQ(rcodes[1], 1455);
  EXPECT_EQ(n[1], -1);  // nothing of the number was written
  char msg[256];
  vcimsgtext(&lda_, 1455, msg, sizeof msg);
  EXPECT_EQ(std::string(msg).rfind("VLM-01455: ", 0), 0u) << msg;
}

TEST_F(CursorTest, IntegerBindsKeepTheirValueOrAreRefused) {
  ASSERT_EQ(exec("create table nums (n number)"), 0);
  struct {
    int type;            // 3 signed, 68 unsigned
    uint64_t bits;       // the 8 bytes bound
    int expect_code;     // execute result
    const char* stored;  // what the table then holds
  } const cases[] = {
      {3, 0xFFFFFFFFFFFFFFFFull, 0, "-1"},
      {68, 0x7FFFFFFFFFFFFFFFull, 0, "9223372036854775807"},
      {68, 0x8000000000000000ull, 1426, ""},  // beyond the backend's integers
      {68, 0xFFFFFFFFFFFFFFFFull, 1426, ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(exec("delete from nums"), 0);
    uint64_t v = c.bits;
    ASSERT_EQ(VPARSE(&cda_, "insert into nums values (:v)"), 0);
    ASSERT_EQ(VBNDRV(&cda_, ":v", -1, &v, 8, c.type), 0);
    EXPECT_EQ(VEXN(&cda_, 1, 0), c.expect_code) << c.bits;
    EXPECT_EQ(column("select n from nums"), c.stored) << c.bits;
  }
}

TEST_F(CursorTest, DescribeGivesDeclaredTypesThenEndOfList) {
  ASSERT_EQ(exec("create table typed (a varchar2(17), b number, c date, d raw(8), e long, f char(3))"), 0);
  ASSERT_EQ(exec("create table typed2 (g long raw)"), 0);
  struct Expect {
    const char* name;
    int16_t type;
    int32_t size;
  };
  const Expect expect[] = {{"A", 1, 17}, {"B", 2, 22}, {"C", 12, 7}, {"D", 23, 8}, {"E", 8, 0}, {"F", 96, 3}};
  ASSERT_EQ(VPARSE(&cda_, "SELECT * FROM typed"), 0);
  for (int pos = 1; pos <= 6; ++pos) {
    int32_t size = -1;
    int16_t type = -1;
    char name[33];
    int32_t name_len = sizeof name;
    ASSERT_EQ(VDESCR(&cda_, pos, &size, &type, name, &name_len), 0) << pos;
    EXPECT_EQ(std::string(name, name_len), expect[pos - 1].name);
    EXPECT_EQ(type, expect[pos - 1].type) << pos;
    EXPECT_EQ(size, expect[pos - 1].size) << pos;
  }
  int32_t size;
  int16_t type;
  EXPECT_EQ(VDESCR(&cda_, 7, &size, &type, nullptr, nullptr), 1007);
  EXPECT_EQ(cda_.function_code, vci::kFnDescribe);
  ASSERT_EQ(VPARSE(&cda_, "SELECT * FROM typed2"), 0);
  ASSERT_EQ(VDESCR(&cda_, 1, &size, &type, nullptr, nullptr), 0);
  EXPECT_EQ(type, 24);
}

TEST_F(CursorTest, BindsAreReadAtEachExecute) {
  int32_t key = 0, n = 0;
  ASSERT_EQ(VPARSE(&cda_, "select n from five where n = :k or n = :K + 100"), 0);
  ASSERT_EQ(VBNDRV(&cda_, ":k", -1, &key, 4, 3), 0);
  EXPECT_EQ(cda_.function_code, vci::kFnBindValue);
  ASSERT_EQ(VDEFIN(&cda_, 1, &n, 4, 3), 0);
  for (int32_t want : {2, 4}) {
    key = want;
    ASSERT_EQ(VEXFET(&cda_, 1, 1), 0);
    EXPECT_EQ(n, want);
  }
  EXPECT_EQ(VBNDRV(&cda_, ":nosuch", -1, &key, 4, 3), 1036);
  key = 3;  // the cursor stays usable after 1036
  ASSERT_EQ(VEXFET(&cda_, 1, 0), 0);
  EXPECT_EQ(n, 3);
}

TEST_F(CursorTest, BadInputGivesCodesNotCrashes) {
  vci::CursorArea never_opened;
  EXPECT_EQ(VPARSE(&never_opened, "select 1 from dual"), 1001);
  EXPECT_EQ(never_opened.return_code, 1001);
  ASSERT_EQ(VCLOSE(&cda_), 0);
  EXPECT_EQ(cda_.function_code, vci::kFnClose);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1001);
  EXPECT_EQ(VFETCH(&cda_), 1001);
  EXPECT_EQ(VCLOSE(&cda_), 1001);
  ASSERT_EQ(VOPEN(&cda_, &lda_), 0);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1003);  // nothing parsed
  EXPECT_EQ(VPARSE(&cda_, "select * from nosuch"), 942);
  EXPECT_EQ(cda_.function_code, vci::kFnParse);
  EXPECT_EQ(VPARSE(&cda_, "select nosuchcol from five"), 904);
  ASSERT_EQ(VPARSE(&cda_, "insert into five values (:a, :b)"), 0);
  int32_t a = 9;
  ASSERT_EQ(VBNDRV(&cda_, ":a", -1, &a, 4, 3), 0);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1008);  // :b never bound
  char longtext[] = "this text is longer than thirty bytes";
  ASSERT_EQ(VBNDRV(&cda_, ":b", -1, longtext, sizeof longtext, 5), 0);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1401);
  char msg[256];
  vcimsgtext(&lda_, 1401, msg, sizeof msg);
  EXPECT_EQ(std::string(msg).rfind("VLM-01401: ", 0), 0u) << msg;
  EXPECT_EQ(VPARSE(&cda_, "insert into five values ('x', 'y')"), 0);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1722);
  EXPECT_EQ(VPARSE(&cda_, "begin nosuch_pkg.get_preferences(:cid, :prids); end;"), 6550);
  EXPECT_EQ(VPARSE(&cda_, "select 'unterminated from dual"), 1756);
  // Types and sizes that would make the layer read or write out of bounds.
  ASSERT_EQ(VPARSE(&cda_, "select n from five where n = :k"), 0);
  int32_t k = 0;
  char two[2];
  EXPECT_EQ(VBNDRV(&cda_, ":k", -1, &k, 3, 3), 932);
  EXPECT_EQ(VBNDRV(&cda_, ":k", -1, &k, 4, 77), 932);
  EXPECT_EQ(VDEFIN(&cda_, 1, two, 2, 94), 932);
  EXPECT_EQ(VDEFIN(&cda_, 1, two, 0, 5), 932);
  // Nothing committed was lost on the way.
  EXPECT_EQ(column("select count(*) from five"), "7");
}

TEST_F(CursorTest, CancelEndsTheFetchAndExecuteStartsAfresh) {
  int32_t n = 0;
  ASSERT_EQ(VPARSE(&cda_, "select n from five order by n"), 0);
  ASSERT_EQ(VDEFIN(&cda_, 1, &n, 4, 3), 0);
  ASSERT_EQ(VEXFET(&cda_, 1, 0), 0);
  ASSERT_EQ(VCAN(&cda_), 0);
  EXPECT_EQ(cda_.function_code, vci::kFnCancel);
  EXPECT_EQ(VFETCH(&cda_), 1002);
  ASSERT_EQ(VEXFET(&cda_, 1, 0), 0);
  EXPECT_EQ(n, 1);
}

TEST_F(CursorTest, LogOffWithOpenCursorLeavesAreaInvalid) {
  ASSERT_EQ(VPARSE(&cda_, "select n from five"), 0);
  ASSERT_EQ(vcilogoff(&lda_), 0);
  EXPECT_EQ(VEXN(&cda_, 1, 0), 1001);
  EXPECT_EQ(vcicommit(&lda_), 1012);
  EXPECT_EQ(VOPEN(&cda_, &lda_), 1012);
}

// A cursor this thread has just found live, whose session then logs off
// on this thread or on another, is no longer followed: 1001, and nothing
// reads the ended cursor (the sanitizer would see it).
TEST_F(CursorTest, ACursorFoundLiveThenEndedElsewhereIsInvalid) {
  for (const bool other_thread : {false, true}) {
    SCOPED_TRACE(other_thread ? "log-off on another thread" : "log-off on this thread");
    if (other_thread) {
      ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
      ASSERT_EQ(VOPEN(&cda_, &lda_), 0);
    }
    int32_t n = 0;
    ASSERT_EQ(VPARSE(&cda_, "select n from five order by n"), 0);
    ASSERT_EQ(VDEFIN(&cda_, 1, &n, 4, 3), 0);
    ASSERT_EQ(VEXFET(&cda_, 1, 0), 0);
    int logoff = -1;
    if (other_thread)
      std::thread([&] { logoff = vcilogoff(&lda_); }).join();
    else
      logoff = vcilogoff(&lda_);
    ASSERT_EQ(logoff, 0);
    EXPECT_EQ(VFETCH(&cda_), 1001);
    EXPECT_EQ(VEXN(&cda_, 1, 0), 1001);
  }
}

// Cursors this thread has found live in turns (a query takes turns on a
// few), whose session then logs off on another thread, are no longer
// followed, each of them: 1001, and nothing reads an ended cursor (the
// sanitizer would see it).  Alike for a session found live: an area that
// still names it after its log-off answers 1012.
TEST_F(CursorTest, CursorsAndASessionFoundLiveInTurnsThenEndedElsewhereAreInvalid) {
  constexpr int kCursors = 5;
  vci::LogonArea other{};
  ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
  vci::CursorArea c[kCursors];
  int32_t n[kCursors] = {};
  int32_t key = 2;
  for (int i = 0; i < kCursors; ++i) {
    ASSERT_EQ(VOPEN(&c[i], &other), 0);
    ASSERT_EQ(VPARSE(&c[i], "select n from five where n = :k"), 0);
    ASSERT_EQ(VDEFIN(&c[i], 1, &n[i], 4, 3), 0);
    ASSERT_EQ(VBNDRV(&c[i], ":k", -1, &key, 4, 3), 0);
  }
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < kCursors; ++i) {
      ASSERT_EQ(VEXFET(&c[i], 1, 0), 0);
      EXPECT_EQ(n[i], 2);
    }
  vci::LogonArea named = other;  // still names the session after the log-off
  ASSERT_EQ(vcicommit(&lda_), 0);
  ASSERT_EQ(vcicommit(&named), 0);
  int logoff = -1;
  std::thread([&] { logoff = vcilogoff(&other); }).join();
  ASSERT_EQ(logoff, 0);
  for (int i = kCursors - 1; i >= 0; --i) EXPECT_EQ(VEXFET(&c[i], 1, 0), 1001) << "cursor " << i;
  EXPECT_EQ(vcicommit(&named), 1012);
  EXPECT_EQ(vcicommit(&lda_), 0);
}

}  // namespace
}  // namespace dbtest
