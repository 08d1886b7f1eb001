// A query executed again binds again only the integers that changed, on a
// statement that kept its bindings.  A bind that changes its type between
// executes (an integer, then a text, a NULL, another width or sign, then
// the same integer again) must still be bound as it is given now, inside a
// transaction (the session's connection), outside one and in the read
// snapshot; and a cursor fetched in part before another session's commit
// reads on in its own snapshot, its next execute in a new one.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class RebindTypesTest : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    ASSERT_EQ(exec("create table vals (id number, big number, t varchar2(40))"), 0);
    ASSERT_EQ(exec("insert into vals values (1, 9223372036854775807, 'one')"), 0);
    ASSERT_EQ(exec("insert into vals values (2, -9223372036854775808, 'two')"), 0);
    ASSERT_EQ(exec("insert into vals values (3, 0, 'three')"), 0);
    ASSERT_EQ(exec("insert into vals values (4, null, null)"), 0);
    ASSERT_EQ(exec("insert into vals values (5, 255, '255')"), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  // The ids of the first n rows of the defines.
  static std::string ids(const std::int32_t* got, std::uint32_t n) {
    std::string s;
    for (std::uint32_t i = 0; i < n; ++i) s += (i ? "|" : "") + std::to_string(got[i]);
    return s;
  }
};

TEST_F(RebindTypesTest, EachExecuteBindsTheValueGivenNowWhateverItsType) {
  enum Kind { kI8, kU8, kText, kI1, kU1 };
  struct Step {
    const char* what;
    Kind kind;
    std::int64_t i;
    const char* s;
    std::int16_t ind;  // the indicator (-1: NULL)
    const char* want;
  };
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const Step steps[] = {
      {"the highest", kI8, kMax, nullptr, 0, "1"},
      {"the highest again", kI8, kMax, nullptr, 0, "1"},
      {"the lowest", kI8, kMin, nullptr, 0, "2"},
      {"NULL of the same value", kI8, kMin, nullptr, -1, ""},
      {"the lowest after NULL", kI8, kMin, nullptr, 0, "2"},
      {"a text", kText, 0, "two", 0, "2"},
      {"0 after a text", kI8, 0, nullptr, 0, "3"},
      {"0 as a text", kText, 0, "0", 0, "3"},
      {"0 unsigned", kU8, 0, nullptr, 0, "3"},
      {"255 unsigned", kU8, 255, nullptr, 0, "5"},
      {"-1 in one byte", kI1, -1, nullptr, 0, ""},
      {"255 in one unsigned byte", kU1, 255, nullptr, 0, "5"},
      {"255 as a text", kText, 0, "255", 0, "5"},
      {"255 after a text", kI8, 255, nullptr, 0, "5"},
      {"the highest at last", kI8, kMax, nullptr, 0, "1"},
  };
  const char* const places[] = {"outside a transaction", "in a transaction", "in the read snapshot"};
  for (int place = 0; place < 3; ++place) {
    SCOPED_TRACE(places[place]);
    if (place == 1) {
      ASSERT_EQ(exec("insert into vals values (9, 9, 'nine')"), 0);
    }
    if (place == 2) {
      ASSERT_EQ(vcirollback(&lda_), 0);
      ASSERT_EQ(vcisnapshot(&lda_, 1), 0);
    }
    support::Cursor cur(&lda_);
    ASSERT_EQ(cur.code(), 0);
    ASSERT_EQ(VPARSE(cur.get(), "select id from vals where big = :v or t = :v order by id"), 0);
    std::int32_t got[8] = {};
    ASSERT_EQ(VDEFIN(cur.get(), 1, got, 4, 3), 0);
    std::int64_t i8 = 0;
    std::uint64_t u8 = 0;
    std::int8_t i1 = 0;
    std::uint8_t u1 = 0;
    char text[40] = {};
    std::int16_t ind = 0;
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      ind = s.ind;
      int rc = 0;
      switch (s.kind) {
        case kI8:
          i8 = s.i;
          rc = VBNDRV(cur.get(), ":v", -1, &i8, 8, 3, -1, &ind);
          break;
        case kU8:
          u8 = static_cast<std::uint64_t>(s.i);
          rc = VBNDRV(cur.get(), ":v", -1, &u8, 8, 68, -1, &ind);
          break;
        case kText:
          std::snprintf(text, sizeof text, "%s", s.s);
          rc = VBNDRV(cur.get(), ":v", -1, text, sizeof text, 5, -1, &ind);
          break;
        case kI1:
          i1 = static_cast<std::int8_t>(s.i);
          rc = VBNDRV(cur.get(), ":v", -1, &i1, 1, 3, -1, &ind);
          break;
        case kU1:
          u1 = static_cast<std::uint8_t>(s.i);
          rc = VBNDRV(cur.get(), ":v", -1, &u1, 1, 68, -1, &ind);
          break;
      }
      ASSERT_EQ(rc, 0);
      std::memset(got, 0, sizeof got);
      EXPECT_EQ(VEXFET(cur.get(), 8, 0), 1403);
      EXPECT_EQ(ids(got, cur->rows_processed), s.want);
    }
    if (place == 2) {
      ASSERT_EQ(vcisnapshot(&lda_, 0), 0);
    }
  }
}

TEST_F(RebindTypesTest, AHalfFetchedQueryReadsItsSnapshotAndItsNextExecuteANewOne) {
  support::ClientSession other;
  ASSERT_NO_FATAL_FAILURE(other.logon("scott/tiger-Pw1@" + path_));
  support::Cursor cur(&lda_);
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cur.get(), "select id from vals where id >= :a order by id"), 0);
  std::int32_t got[8] = {};
  std::int32_t a = 1;
  ASSERT_EQ(VDEFIN(cur.get(), 1, got, 4, 3), 0);
  ASSERT_EQ(VBNDRV(cur.get(), ":a", -1, &a, 4, 3), 0);
  ASSERT_EQ(VEXFET(cur.get(), 2, 0), 0);
  EXPECT_EQ(ids(got, cur->rows_processed), "1|2");
  ASSERT_EQ(support::exec(&other.lda, "insert into vals values (7, 7, 'seven')"), 0);
  ASSERT_EQ(vcicommit(&other.lda), 0);
  std::memset(got, 0, sizeof got);
  ASSERT_EQ(VFEN(cur.get(), 8), 1403);
  EXPECT_EQ(cur->rows_processed, 5u);
  EXPECT_EQ(ids(got, 3), "3|4|5");  // without the row committed meanwhile
  a = 5;
  ASSERT_EQ(VEXFET(cur.get(), 8, 0), 1403);
  EXPECT_EQ(ids(got, cur->rows_processed), "5|7");
  ASSERT_EQ(VEXFET(cur.get(), 1, 0), 0);  // the same bind, one row of two
  EXPECT_EQ(ids(got, cur->rows_processed), "5");
  ASSERT_EQ(support::exec(&other.lda, "delete from vals where id = 7"), 0);
  ASSERT_EQ(vcicommit(&other.lda), 0);
  ASSERT_EQ(VEXFET(cur.get(), 8, 0), 1403);
  EXPECT_EQ(ids(got, cur->rows_processed), "5");
}

}  // namespace
}  // namespace dbtest
