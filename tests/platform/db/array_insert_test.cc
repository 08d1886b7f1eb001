// The all-rows array insert of as many rows as the to-table result handler
// sends an execute (512): one backend statement for all of them, prepared
// at the first execute of that many rows and taken from the session's
// cache after it; more rows than that go as a row-by-row execute does, 32
// rows a statement (prepared once).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class ArrayInsertTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table r (textkey varchar2(256), score number, conid number)"), 0);
  }
};

struct BatchCase {
  int rows;              // rows of each execute
  uint64_t first, next;  // statements prepared by the first execute and by the next
};

TEST_F(ArrayInsertTest, AResultHandlersBatchIsOneStatement) {
  const BatchCase cases[] = {{512, 1, 0}, {513, 1, 0}, {3, 1, 0}};
  for (const BatchCase& c : cases) {
    ASSERT_EQ(exec("delete from r"), 0);
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "insert into r (textkey, score, conid) values  (:textkey, :score, :conid)"), 0);
    const size_t n = static_cast<size_t>(c.rows);
    std::vector<char> keys(n * 16, '\0');
    std::vector<int32_t> scores(n), conids(n, 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":textkey", -1, keys.data(), 16, 5, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":score", -1, scores.data(), 4, 3, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":conid", -1, conids.data(), 4, 3, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    for (int round = 0; round < 2; ++round) {
      for (size_t i = 0; i < n; ++i) {
        std::snprintf(&keys[i * 16], 16, "%zu", round * n + i);
        scores[i] = static_cast<int32_t>(i % 100);
      }
      const uint64_t before = vciprepares(&lda_);
      ASSERT_EQ(VEXNALL(cur.get(), c.rows, 0), 0) << c.rows;
      EXPECT_EQ(vciprepares(&lda_) - before, round == 0 ? c.first : c.next) << c.rows << " rows, execute " << round;
      EXPECT_EQ(cur->rows_processed, static_cast<uint32_t>(c.rows)) << c.rows;
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
    EXPECT_EQ(column("select count(*) || ' ' || max(to_number(textkey)) || ' ' || sum(score) from r"),
              std::to_string(2 * c.rows) + " " + std::to_string(2 * c.rows - 1) + " " +
                  std::to_string(2 * ((c.rows / 100) * 4950 + (c.rows % 100) * (c.rows % 100 - 1) / 2)))
        << c.rows;
  }
}

// A row-by-row array execute (VEXN of n rows, the index write-out's) binds
// its text and binary values straight from the caller's arrays: each row
// must be read while its execute runs, never later.  So the caller may
// change or reuse the arrays once the execute returned, before the commit
// and between executes on the same cursor, and the stored rows are what
// the arrays held at each execute; each value takes its own length, not
// its slot's.
TEST_F(ArrayInsertTest, RowByRowExecuteReadsTheArraysAtTheExecute) {
  ASSERT_EQ(exec("create table w (word varchar2(64), first_doc number, info long raw)"), 0);
  support::Cursor cur(&lda_);
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "insert into w (word, first_doc, info) values (:word, :first, :info)"), 0);
  constexpr size_t kRows = 3, kWord = 8, kSlot = 6;
  char words[kRows * kWord];
  uint32_t firsts[kRows];
  uint8_t infos[kRows * kSlot];
  uint16_t wordlens[kRows], infolens[kRows];
  ASSERT_EQ(VBNDRA(cur.get(), ":word", -1, words, kWord, vci::kExtString, -1, nullptr, wordlens), 0);
  ASSERT_EQ(VBNDRA(cur.get(), ":first", -1, firsts, 4, vci::kExtUnsigned), 0);
  ASSERT_EQ(VBNDRA(cur.get(), ":info", -1, infos, kSlot, vci::kExtLongRaw, -1, nullptr, infolens), 0);
  // Fills the arrays for execute `round`: row i is word "R<round>W<i>", id
  // 10 * round + i, and i + 1 bytes of value round * 16 + i (the slot's
  // other bytes 0xEE, which must not be stored).
  auto fill = [&](int round) {
    std::memset(words, 'x', sizeof words);
    std::memset(infos, 0xEE, sizeof infos);
    for (size_t i = 0; i < kRows; ++i) {
      std::snprintf(&words[i * kWord], kWord, "R%dW%zu", round, i);
      wordlens[i] = static_cast<uint16_t>(std::strlen(&words[i * kWord]));
      firsts[i] = static_cast<uint32_t>(10 * round) + static_cast<uint32_t>(i);
      std::memset(&infos[i * kSlot], round * 16 + static_cast<int>(i), i + 1);
      infolens[i] = static_cast<uint16_t>(i + 1);
    }
  };
  for (int round = 0; round < 3; ++round) {
    fill(round);
    ASSERT_EQ(VEXN(cur.get(), static_cast<int>(kRows), 0), 0) << round;
    EXPECT_EQ(cur->rows_processed, kRows) << round;
  }
  // Changed after the last execute, before the commit: nothing of it is stored.
  fill(7);
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(column("select count(*) from w"), "9");
  for (int round = 0; round < 3; ++round)
    for (size_t i = 0; i < kRows; ++i) {
      const std::string id = std::to_string(10 * round + static_cast<int>(i));
      char word[16], hex[3];
      std::snprintf(word, sizeof word, "R%dW%zu", round, i);
      std::snprintf(hex, sizeof hex, "%02X", round * 16 + static_cast<int>(i));
      std::string info;
      for (size_t k = 0; k <= i; ++k) info += hex;
      EXPECT_EQ(column("select word from w where first_doc = " + id), word);
      EXPECT_EQ(column("select info from w where first_doc = " + id), info) << word;
    }
}

// A row-by-row array execute (VEXN) of many rows into a table of no index
// runs them 32 a statement (one statement more is prepared for that), into
// a table with an index one at a time, and either way answers as one
// execute a row does: a row that fails (a NULL for a NOT NULL column, a key
// that is there already, a value that is no number) stops the execute with
// that row's error, the rows before it in and counted, the rows after it
// not, and the transaction going on; with no failure every row is in.
TEST_F(ArrayInsertTest, AFailingRowStopsAnExecuteOfManyRowsWhereItStands) {
  ASSERT_EQ(exec("create table plain (k number not null, v varchar2(16))"), 0);
  ASSERT_EQ(exec("create table keyed (k number, v varchar2(16))"), 0);
  ASSERT_EQ(exec("create unique index keyed_k on keyed (k)"), 0);
  constexpr int kRows = 100;
  enum class Fault { kNone, kNull, kDuplicate, kNoNumber };
  struct FailCase {
    const char* table;
    int at;  // the failing row, -1 for none
    Fault fault;
  };
  const FailCase cases[] = {
      {"plain", -1, Fault::kNone},      {"plain", 0, Fault::kNull},       {"plain", 31, Fault::kNull},
      {"plain", 32, Fault::kNull},      {"plain", 45, Fault::kNull},      {"plain", 99, Fault::kNull},
      {"plain", 0, Fault::kNoNumber},   {"plain", 33, Fault::kNoNumber},  {"plain", 64, Fault::kNoNumber},
      {"plain", 99, Fault::kNoNumber},  {"keyed", -1, Fault::kNone},      {"keyed", 0, Fault::kDuplicate},
      {"keyed", 45, Fault::kDuplicate}, {"keyed", 99, Fault::kDuplicate}, {"keyed", 64, Fault::kNoNumber},
  };
  // Statements prepared by the executes: the one of 32 rows, once, for the
  // table of no index (the session's cache keeps it); none for the other.
  uint64_t plain_prepares = 0, keyed_prepares = 0;
  for (const FailCase& f : cases) {
    const std::string t = f.table;
    const std::string label = t + " " + std::to_string(f.at) + " " + std::to_string(static_cast<int>(f.fault));
    ASSERT_EQ(exec("delete from " + t), 0);
    ASSERT_EQ(exec("insert into " + t + " values (5000, 'there')"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    // What one row alone answers for the failing value.
    int expected = 0;
    if (f.fault != Fault::kNone) {
      const char* value = f.fault == Fault::kNull ? "null" : f.fault == Fault::kDuplicate ? "5000" : "'x1'";
      expected = exec("insert into " + t + " values (" + value + ", 'again')");
      ASSERT_NE(expected, 0) << label;
      ASSERT_EQ(vcirollback(&lda_), 0);
    }
    char keys[kRows][8];
    char values[kRows][16];
    int16_t indicators[kRows] = {};
    for (int i = 0; i < kRows; ++i) {
      std::snprintf(keys[i], sizeof keys[i], "%d", 1000 + i);
      if (i == f.at && f.fault == Fault::kNull) indicators[i] = -1;
      if (i == f.at && f.fault == Fault::kDuplicate) std::snprintf(keys[i], sizeof keys[i], "5000");
      if (i == f.at && f.fault == Fault::kNoNumber) std::snprintf(keys[i], sizeof keys[i], "x1");
      std::snprintf(values[i], sizeof values[i], "row %d", i);
    }
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), ("insert into " + t + " (k, v) values (:k, :v)").c_str()), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":k", -1, keys, 8, vci::kExtString, -1, indicators, nullptr, 0, 0, nullptr, 0, -1, -1),
              0);
    ASSERT_EQ(VBNDRA(cur.get(), ":v", -1, values, 16, vci::kExtString, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1),
              0);
    const uint64_t before = vciprepares(&lda_);
    EXPECT_EQ(VEXN(cur.get(), kRows, 0), expected) << label;
    (t == "plain" ? plain_prepares : keyed_prepares) += vciprepares(&lda_) - before;
    const int in = f.at < 0 ? kRows : f.at;
    EXPECT_EQ(cur->rows_processed, static_cast<uint32_t>(in)) << label;
    ASSERT_EQ(vcicommit(&lda_), 0) << label;
    EXPECT_EQ(column("select count(*) from " + t + " where k <> 5000"), std::to_string(in)) << label;
    if (in > 0) {
      EXPECT_EQ(column("select max(k) || ' ' || min(v) from " + t + " where k <> 5000"),
                std::to_string(1000 + in - 1) + " row 0")
          << label;
    }
  }
  EXPECT_EQ(plain_prepares, 1u);
  EXPECT_EQ(keyed_prepares, 0u);
}

// One column of an array insert, bound as the caller lays it out.
struct SlotCase {
  const char* column;               // the column's declared type
  int type;                         // external type of the bind
  int32_t size;                     // bytes per element
  std::vector<unsigned char> data;  // the 4 elements, `size` bytes each
  std::vector<uint16_t> lengths;    // per element, or none
  std::vector<int16_t> indicators;  // per element, or none
  const char* stored[4];            // each row's value read back, NULL as "NULL"
};

// Little-endian bytes of the 4 integers, `width` bytes each.
std::vector<unsigned char> ints(int width, std::initializer_list<int64_t> values) {
  std::vector<unsigned char> out;
  for (int64_t v : values)
    for (int b = 0; b < width; ++b) out.push_back(static_cast<unsigned char>(static_cast<uint64_t>(v) >> (8 * b)));
  return out;
}

std::vector<unsigned char> bytes(const char* text, size_t n) { return {text, text + n}; }

// The 4 texts, each in a slot of `size` bytes filled with NULs after it.
std::vector<unsigned char> padded(std::initializer_list<const char*> texts, size_t size) {
  std::vector<unsigned char> out;
  for (const char* t : texts) {
    const size_t n = std::strlen(t);
    out.insert(out.end(), t, t + n);
    out.resize(out.size() + size - n, 0);
  }
  return out;
}

// Every element of an array insert is stored as the general reading of
// binds reads it, whichever way a slot of its kind is read in place: the
// integers of each width and sign, a string up to its NUL or filling its
// slot, an empty one as NULL, texts and binaries by their lengths (cut to
// the slot, none as NULL), a text converted for a RAW column, and NULL by
// an indicator; the same row by row (VEXN) and as one statement (VEXNALL).
TEST_F(ArrayInsertTest, EachSlotKindIsStoredAsItsGeneralReading) {
  const SlotCase cases[] = {
      {"number",
       vci::kExtInteger,
       4,
       ints(4, {-5, 0, 2147483647, -2147483648LL}),
       {},
       {},
       {"-5", "0", "2147483647", "-2147483648"}},
      {"number",
       vci::kExtUnsigned,
       4,
       ints(4, {0, 4294967295LL, 7, 2147483648LL}),
       {},
       {},
       {"0", "4294967295", "7", "2147483648"}},
      {"number",
       vci::kExtInteger,
       8,
       ints(8, {-9223372036854775807LL, 1, 9223372036854775807LL, -1}),
       {},
       {},
       {"-9223372036854775807", "1", "9223372036854775807", "-1"}},
      {"number", vci::kExtUnsigned, 2, ints(2, {65535, 0, 1, 2}), {}, {}, {"65535", "0", "1", "2"}},
      {"varchar2(10)", vci::kExtString, 4, bytes("ab\0\0\0\0\0\0abcdx\0yz", 16), {}, {}, {"ab", "NULL", "abcd", "x"}},
      {"varchar2(10)",
       vci::kExtText,
       4,
       bytes("abXXQQQQabcdwxyz", 16),
       {2, 0, 9, 4},
       {},
       {"ab", "NULL", "abcd", "wxyz"}},
      {"varchar2(10)", vci::kExtText, 3, bytes("abcdefghijkl", 12), {}, {}, {"abc", "def", "ghi", "jkl"}},
      {"raw(4)", vci::kExtString, 5, padded({"0a0b", "ff", "", "00"}, 5), {}, {}, {"0A0B", "FF", "NULL", "00"}},
      {"long raw",
       vci::kExtLongRaw,
       3,
       bytes("\x01\xee\xee\x01\x02\x03\xee\xee\xee\xab\xcd\xee", 12),
       {1, 3, 0, 2},
       {},
       {"01", "010203", "NULL", "ABCD"}},
      {"varchar2(10)", vci::kExtString, 2, bytes("a\0z\0b\0c\0", 8), {}, {0, -1, 0, 0}, {"a", "NULL", "b", "c"}},
  };
  int table = 0;
  for (const SlotCase& c : cases) {
    for (const bool all : {false, true}) {
      SCOPED_TRACE(std::string(c.column) + " type " + std::to_string(c.type) + " size " + std::to_string(c.size) +
                   (all ? " VEXNALL" : " VEXN"));
      const std::string name = "s" + std::to_string(table++);
      ASSERT_EQ(exec("create table " + name + " (k number, v " + c.column + ")"), 0);
      support::Cursor cur(&lda_);
      ASSERT_EQ(cur.code(), 0);
      ASSERT_EQ(VPARSE(cur.get(), ("insert into " + name + " (k, v) values (:k, :v)").c_str()), 0);
      int32_t keys[4] = {0, 1, 2, 3};
      std::vector<unsigned char> data = c.data;
      std::vector<uint16_t> lengths = c.lengths;
      std::vector<int16_t> indicators = c.indicators;
      ASSERT_EQ(VBNDRA(cur.get(), ":k", -1, keys, 4, vci::kExtInteger), 0);
      ASSERT_EQ(VBNDRA(cur.get(), ":v", -1, data.data(), c.size, c.type, -1,
                       indicators.empty() ? nullptr : indicators.data(), lengths.empty() ? nullptr : lengths.data()),
                0);
      ASSERT_EQ(all ? VEXNALL(cur.get(), 4, 0) : VEXN(cur.get(), 4, 0), 0) << cur->return_code;
      EXPECT_EQ(cur->rows_processed, 4u);
      ASSERT_EQ(vcicommit(&lda_), 0);
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(column("select nvl(v, 'NULL') from " + name + " where k = " + std::to_string(k)), c.stored[k])
            << "row " << k;
    }
  }
}

}  // namespace
}  // namespace dbtest
