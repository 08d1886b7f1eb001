// A fetch writes an integer, text or binary value that its define takes as
// it is straight from the backend, and keeps the row's bytes for the long
// pieces only once the fetch ends; a query executed again binds again
// only the integers that changed on a statement that kept its bindings.
// What each must still answer: the pieces of the last row delivered (cut
// or whole, whatever the caller did to its buffers since), and the rows of
// the values bound now, whoever ran the statement in between.
#include <cstring>
#include <string>
#include <vector>

#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"

namespace dbtest {
namespace {

class FetchInPlaceTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table vals (id number, t varchar2(40), b raw(40))"), 0);
    // Short and long texts and binaries in turn: a define of 8 bytes takes
    // rows 1 and 3 whole and cuts rows 2 and 4.
    struct Row {
      std::int32_t id;
      const char* t;
      std::string b;
    };
    const Row rows[] = {
        {1, "abc", "\x0A\x0B\x0C"},
        {2, "a text too long", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"},
        {3, "xyz", std::string("\xFF\x00\xFF", 3)},
        {4, "another long text", "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x20"},
    };
    support::Cursor ins(&lda_);
    ASSERT_EQ(ins.code(), 0);
    ASSERT_EQ(VPARSE(ins.get(), "insert into vals values (:i, :t, :b)"), 0);
    std::int32_t id = 0;
    char text[41];
    char bytes[40];
    std::uint16_t len = 0;
    ASSERT_EQ(VBNDRV(ins.get(), ":i", -1, &id, 4, 3), 0);
    ASSERT_EQ(VBNDRV(ins.get(), ":t", -1, text, sizeof text, 5), 0);
    ASSERT_EQ(VBNDRA(ins.get(), ":b", -1, bytes, sizeof bytes, 24, -1, nullptr, &len, nullptr, 0, nullptr, 0, -1, -1),
              0);
    for (const Row& r : rows) {
      id = r.id;
      std::strcpy(text, r.t);
      std::memcpy(bytes, r.b.data(), r.b.size());
      len = static_cast<std::uint16_t>(r.b.size());
      ASSERT_EQ(VEXN(ins.get(), 1, 0), 0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  // The whole value of column `position` of the cursor's last delivered
  // row, read in pieces of 3 bytes.
  static std::string pieces(vci::CursorArea* cda, int position) {
    std::string out;
    for (int rc = 1406; rc == 1406;) {
      char buf[3];
      std::uint32_t n = 0;
      rc = VFLNG(cda, position, buf, sizeof buf, 1, &n, static_cast<std::int32_t>(out.size()));
      out.append(buf, n);
      if (rc != 0 && rc != 1406) return "error " + std::to_string(rc);
    }
    return out;
  }
};

TEST_F(FetchInPlaceTest, PiecesAreTheLastDeliveredRowsWhateverTheBuffersHoldNow) {
  // Rows first..last by id, fetched `per_fetch` at a time into defines of
  // 8 bytes (a string define holds 7 and its NUL); after the fetch that
  // delivers the last of them the buffers are overwritten, and the pieces
  // of both columns are those of that row, whole.
  struct Case {
    const char* what;
    int first, last;  // ids selected
    int per_fetch;    // rows a fetch asks for
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"a whole row last, one a fetch", 1, 1, 1, "abc", "\x0A\x0B\x0C"},
      {"a whole row after a cut one", 2, 3, 2, "xyz", std::string("\xFF\x00\xFF", 3)},
      {"a cut row after a whole one", 1, 2, 2, "a text too long", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A"},
      {"a whole row, then the end of the rows", 1, 3, 4, "xyz", std::string("\xFF\x00\xFF", 3)},
      {"a cut row, then the end of the rows", 3, 4, 4, "another long text", "\x11\x12\x13\x14\x15\x16\x17\x18\x19\x20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    const std::string sql = "select t, b from vals where id between " + std::to_string(c.first) + " and " +
                            std::to_string(c.last) + " order by id";
    ASSERT_EQ(VPARSE(cur.get(), sql.c_str()), 0);
    std::vector<char> texts(static_cast<std::size_t>(c.per_fetch) * 8);
    std::vector<char> bins(static_cast<std::size_t>(c.per_fetch) * 8);
    std::vector<std::uint16_t> codes(static_cast<std::size_t>(c.per_fetch) * 2);
    ASSERT_EQ(VDEFIN(cur.get(), 1, texts.data(), 8, 5, -1, nullptr, nullptr, -1, -1, nullptr, codes.data()), 0);
    ASSERT_EQ(
        VDEFIN(cur.get(), 2, bins.data(), 8, 24, -1, nullptr, nullptr, -1, -1, nullptr, codes.data() + c.per_fetch), 0);
    ASSERT_EQ(VEXN(cur.get(), 1, 0), 0);
    const int rows = c.last - c.first + 1;
    int rc = 0;
    while (rc == 0 && static_cast<int>(cur->rows_processed) < rows) rc = VFEN(cur.get(), c.per_fetch);
    ASSERT_TRUE(rc == 0 || rc == 1403) << rc;
    ASSERT_EQ(cur->rows_processed, static_cast<std::uint32_t>(rows));
    std::memset(texts.data(), '#', texts.size());
    std::memset(bins.data(), '#', bins.size());
    EXPECT_EQ(pieces(cur.get(), 1), c.text);
    EXPECT_EQ(pieces(cur.get(), 2), c.bytes);
  }
}

TEST_F(FetchInPlaceTest, AQueryExecutedAgainAnswersForTheValuesBoundNow) {
  // A cursor executed again and again with integer binds, one value a
  // step; between some of its executes another cursor of the same text
  // (which may take the same statement) runs with other values.  Each of
  // its fetches gives the ids of its binds, inside the session's read
  // snapshot (where a statement stays with its cursor between executes)
  // and outside it.  The session keeps one idle statement of a text a
  // connection, so that outside the snapshot the other cursor takes the
  // very statement the first one ran on, and the first one takes it back.
  support::ScopedEnv cache("VLM_STATEMENT_CACHE");
  cache.set("1");
  support::ClientSession session;
  ASSERT_NO_FATAL_FAILURE(session.logon("scott/tiger-Pw1@" + path_));
  vci::LogonArea& lda = session.lda;
  struct Step {
    std::int32_t a;
    std::int16_t a_null;  // indicator of :a (-1: NULL)
    std::int32_t b;
    bool other;  // the other cursor runs (a = 4, b = 4) before this step
    const char* ids;
  };
  const Step steps[] = {
      {1, 0, 2, false, "1|2"}, {1, 0, 2, false, "1|2"}, {1, 0, 3, false, "1|3"}, {1, -1, 3, false, "3"},
      {1, 0, 3, false, "1|3"}, {1, 0, 3, true, "1|3"},  {2, 0, 3, true, "2|3"},  {2, 0, 3, false, "2|3"},
      {4, 0, 4, false, "4"},   {1, 0, 2, true, "1|2"},
  };
  const char* const sql = "select id from vals where id = :a or id = :b order by id";
  for (const bool snapshot : {true, false}) {
    SCOPED_TRACE(snapshot ? "in the read snapshot" : "outside it");
    if (snapshot) {
      ASSERT_EQ(vcisnapshot(&lda, 1), 0);
    }
    support::Cursor cur(&lda);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), sql), 0);
    std::int32_t a = 0, b = 0, ids[4] = {};
    std::int16_t a_ind = 0;
    ASSERT_EQ(VBNDRV(cur.get(), ":a", -1, &a, 4, 3, -1, &a_ind), 0);
    ASSERT_EQ(VBNDRV(cur.get(), ":b", -1, &b, 4, 3), 0);
    ASSERT_EQ(VDEFIN(cur.get(), 1, ids, 4, 3), 0);
    int at = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(at++);
      if (s.other) {
        support::Cursor other(&lda);
        ASSERT_EQ(other.code(), 0);
        std::int32_t four = 4, got[4] = {};
        ASSERT_EQ(VPARSE(other.get(), sql), 0);
        ASSERT_EQ(VBNDRV(other.get(), ":a", -1, &four, 4, 3), 0);
        ASSERT_EQ(VBNDRV(other.get(), ":b", -1, &four, 4, 3), 0);
        ASSERT_EQ(VDEFIN(other.get(), 1, got, 4, 3), 0);
        ASSERT_EQ(VEXFET(other.get(), 4, 0), 1403);
        ASSERT_EQ(other->rows_processed, 1u);
        EXPECT_EQ(got[0], 4);
      }
      a = s.a;
      a_ind = s.a_null;
      b = s.b;
      const int rc = VEXFET(cur.get(), 4, 0);
      ASSERT_EQ(rc, 1403);
      std::string got;
      for (std::uint32_t i = 0; i < cur->rows_processed; ++i) got += (i ? "|" : "") + std::to_string(ids[i]);
      EXPECT_EQ(got, s.ids);
    }
    if (snapshot) {
      ASSERT_EQ(vcisnapshot(&lda, 0), 0);
    }
  }
}

}  // namespace
}  // namespace dbtest
