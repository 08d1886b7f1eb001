// LONG and LONG RAW values of 40,000 bytes: stored and read back byte for
// byte, whole and in pieces at an offset; LONG text keeps its digits.
#include <cstring>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class LongTest : public support::DbTest {
 protected:
  static constexpr int32_t kLen = 40000;

  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table docs (id number, body long)"), 0);
    ASSERT_EQ(exec("create table bins (id number, body long raw)"), 0);
  }

  // A value of kLen bytes; binary values cover every byte value.
  static std::string value(bool binary) {
    std::string v(kLen, '\0');
    for (int32_t i = 0; i < kLen; ++i)
      v[static_cast<size_t>(i)] = binary ? static_cast<char>(i * 7 % 256) : static_cast<char>('a' + i % 26);
    return v;
  }

  // Inserts one row with the value in a 4-byte-prefixed slot (94 or 95),
  // size -1: the prefix alone gives the length.  Its assertions are fatal:
  // call it under ASSERT_NO_FATAL_FAILURE.
  void insert(const char* table, int type, const std::string& v) {
    std::vector<char> slot(4 + v.size());
    uint32_t n = static_cast<uint32_t>(v.size());
    std::memcpy(slot.data(), &n, 4);
    std::memcpy(slot.data() + 4, v.data(), v.size());
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    std::string sql = std::string("insert into ") + table + " values (1, :body)";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    ASSERT_EQ(VBNDRA(cur.get(), ":body", -1, slot.data(), -1, type, -1, nullptr, nullptr, 0, 0, nullptr, 0, -1, -1), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    EXPECT_EQ(cur->rows_processed, 1u);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  // Reads the value back: whole into a prefixed define, then in pieces.
  // Its assertions are fatal: call it under ASSERT_NO_FATAL_FAILURE.
  void read_back(const char* table, int whole_type, int piece_type, const std::string& v) {
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    std::string sql = std::string("select body from ") + table + " where id = 1";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    std::vector<char> buf(4 + kLen + 10);
    ASSERT_EQ(VDEFIN(cur.get(), 1, buf.data(), static_cast<int32_t>(buf.size()), whole_type), 0);
    ASSERT_EQ(VEXFET(cur.get(), 1, 0), 0);
    uint32_t n = 0;
    std::memcpy(&n, buf.data(), 4);
    ASSERT_EQ(n, static_cast<uint32_t>(kLen));
    EXPECT_EQ(std::memcmp(buf.data() + 4, v.data(), v.size()), 0);

    // Pieces of 1024 bytes from offset 1000 to the end.
    std::string pieces;
    char piece[1024];
    int32_t offset = 1000;
    int rc;
    do {
      uint32_t got = 0;
      rc = VFLNG(cur.get(), 1, piece, sizeof piece, piece_type, &got, offset);
      ASSERT_TRUE(rc == 0 || rc == 1406) << rc;
      EXPECT_EQ(cur->function_code, vci::kFnLongFetch);
      pieces.append(piece, got);
      offset += static_cast<int32_t>(got);
    } while (rc == 1406);
    EXPECT_EQ(pieces, v.substr(1000));
    uint32_t got = 7;
    EXPECT_EQ(VFLNG(cur.get(), 1, piece, sizeof piece, piece_type, &got, kLen), 1403);
    EXPECT_EQ(got, 0u);
  }
};

TEST_F(LongTest, LongTextReadsBackByteForByte) {
  std::string v = value(false);
  ASSERT_NO_FATAL_FAILURE(insert("docs", 94, v));
  ASSERT_NO_FATAL_FAILURE(read_back("docs", 94, 8, v));
}

TEST_F(LongTest, LongRawReadsBackByteForByte) {
  std::string v = value(true);
  ASSERT_NO_FATAL_FAILURE(insert("bins", 95, v));
  ASSERT_NO_FATAL_FAILURE(read_back("bins", 95, 24, v));
}

TEST_F(LongTest, LongTextStaysText) {
  ASSERT_EQ(exec("insert into docs values (2, '0042')"), 0);
  EXPECT_EQ(column("select body from docs where id = 2"), "0042");
}

TEST_F(LongTest, PieceFetchBeforeAnyRowIsOutOfSequence) {
  support::Cursor cur(&lda_);
  char piece[16];
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "select body from docs"), 0);
  EXPECT_EQ(VFLNG(cur.get(), 1, piece, sizeof piece, 8, nullptr, 0), 1002);
}

}  // namespace
}  // namespace dbtest
