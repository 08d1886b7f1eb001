// The result-table manager DR_RTM on the real embedded database: tables
// handed out per session in the caller's schema with the asked key columns,
// reuse of a table handed back, refusals, and recovery of the tables of
// sessions that are gone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"

namespace {

constexpr const char* kAllocate =
    "BEGIN   dr_rtm.allocate(:session_id, :table_type, :tablename, :textkey_count); EXCEPTION   when "
    "dr_def.kestrel_error then drue.raise; END;";
constexpr const char* kDeallocate =
    "BEGIN   dr_rtm.deallocate(:tablename); EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";
constexpr const char* kRecover = "BEGIN   dr_rtm.recover; EXCEPTION   when dr_def.kestrel_error then drue.raise; END;";

class DrRtmTest : public support::DbZynsysTest {
 protected:
  // Runs the allocate block on `lda`; the block's answer, the name in *name.
  int allocate(vci::LogonArea* lda, const char* type, int keys, std::string* name) {
    support::Cursor cur(lda);
    std::int32_t sid = 0;
    std::int32_t k = keys;
    char buf[32] = {};
    std::int16_t ind = -1;
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), kAllocate);
    if (rc == 0) rc = VBNDRV(cur.get(), ":session_id", -1, &sid, 4, vci::kExtInteger);
    if (rc == 0)
      rc = VBNDRV(cur.get(), ":table_type", -1, const_cast<char*>(type), static_cast<int>(std::strlen(type) + 1),
                  vci::kExtString);
    if (rc == 0) rc = VBNDRV(cur.get(), ":tablename", -1, buf, sizeof buf, vci::kExtString, -1, &ind);
    if (rc == 0) rc = VBNDRV(cur.get(), ":textkey_count", -1, &k, 4, vci::kExtInteger);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    *name = ind == -1 ? "" : buf;
    return rc;
  }
  int deallocate(vci::LogonArea* lda, const std::string& name) {
    support::Cursor cur(lda);
    std::string n = name;
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), kDeallocate);
    if (rc == 0) rc = VBNDRV(cur.get(), ":tablename", -1, n.data(), static_cast<int>(n.size() + 1), vci::kExtString);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    return rc;
  }
  int table_count(const std::string& name) {
    return std::stoi(
        column(&zyn_, "select count(*) from all_objects where owner = 'SCOTT' and object_name = '" + name + "'"));
  }
};

TEST_F(DrRtmTest, AllocatesATableWithTheAskedKeyColumnsInTheCallersSchema) {
  struct Case {
    int keys;
    const char* columns;  // a select list the table must have
    const char* missing;  // a column it must not have
  };
  const Case cases[] = {
      {1, "textkey, score, conid, curid", "textkey2"},
      {2, "textkey, textkey2, score, conid, curid", "textkey3"},
      {16, "textkey, textkey16, score, conid, curid", "textkey17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    std::string name;
    ASSERT_EQ(allocate(&lda_, "RESULT", c.keys, &name), 0);
    ASSERT_FALSE(name.empty());
    EXPECT_LE(name.size(), 30u);
    int code = -1;
    column("select " + std::string(c.columns) + " from " + name, &code);
    EXPECT_EQ(code, 0);
    column("select " + std::string(c.missing) + " from " + name, &code);
    EXPECT_EQ(code, 904);
    EXPECT_EQ(exec("insert into " + name + " (textkey, score, conid, curid) values ('k', 5, 1, 2)"), 0);
    EXPECT_EQ(table_count(name), 1);
  }
}

TEST_F(DrRtmTest, ReusesATableHandedBackForTheSameKeyCount) {
  std::string first;
  ASSERT_EQ(allocate(&lda_, "result", 2, &first), 0);
  ASSERT_EQ(exec("insert into " + first + " (textkey, textkey2, score) values ('a', 'b', 9)"), 0);
  std::string other;
  ASSERT_EQ(allocate(&lda_, "RESULT", 2, &other), 0);
  EXPECT_NE(other, first);  // still allocated: not handed out twice
  ASSERT_EQ(deallocate(&lda_, first), 0);
  std::string one_key;
  ASSERT_EQ(allocate(&lda_, "RESULT", 1, &one_key), 0);
  EXPECT_NE(one_key, first);  // another key count
  std::string again;
  ASSERT_EQ(allocate(&lda_, "RESULT", 2, &again), 0);
  EXPECT_EQ(again, first);
  EXPECT_EQ(column("select count(*) from " + again), "0");  // handed back empty
  EXPECT_EQ(deallocate(&lda_, again), 0);
}

TEST_F(DrRtmTest, RefusesUnknownTypesBadCountsAndTablesNotAllocatedToTheSession) {
  std::string name;
  EXPECT_EQ(allocate(&lda_, "STRUCT_VIEW", 1, &name), 20000);
  EXPECT_EQ(allocate(&lda_, "", 1, &name), 20000);
  EXPECT_EQ(allocate(&lda_, "RESULT", 0, &name), 20000);
  EXPECT_EQ(allocate(&lda_, "RESULT", 17, &name), 20000);
  ASSERT_EQ(allocate(&lda_, "RESULT", 1, &name), 0);
  // Another session of the same user may not hand it back.
  vci::LogonArea second;
  ASSERT_EQ(logon(&second, "scott/tiger-Pw1"), 0);
  EXPECT_EQ(deallocate(&second, name), 20000);
  vcilogoff(&second);
  // Names the package never handed out, hostile ones included.
  ASSERT_EQ(exec("create table mine (textkey varchar2(256), score number, conid number, curid number)"), 0);
  for (const char* bad : {"MINE", "x; drop table mine", "\"MINE\"", "", "SCOTT.MINE"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(deallocate(&lda_, bad), 20000);
  }
  EXPECT_EQ(table_count("MINE"), 1);
  ASSERT_EQ(deallocate(&lda_, name), 0);
  EXPECT_EQ(deallocate(&lda_, name), 20000);  // handed back already
}

TEST_F(DrRtmTest, RecoverDropsTheTablesOfSessionsThatAreGone) {
  vci::LogonArea gone;
  ASSERT_EQ(logon(&gone, "scott/tiger-Pw1"), 0);
  std::string dead;
  std::string dead_free;
  ASSERT_EQ(allocate(&gone, "RESULT", 1, &dead), 0);
  ASSERT_EQ(allocate(&gone, "RESULT", 3, &dead_free), 0);
  ASSERT_EQ(deallocate(&gone, dead_free), 0);
  vcilogoff(&gone);
  std::string live;
  ASSERT_EQ(allocate(&lda_, "RESULT", 1, &live), 0);  // a new table recovers first
  EXPECT_EQ(table_count(dead), 0);
  EXPECT_EQ(table_count(dead_free), 0);
  EXPECT_EQ(table_count(live), 1);

  vci::LogonArea later;
  ASSERT_EQ(logon(&later, "scott/tiger-Pw1"), 0);
  std::string name;
  ASSERT_EQ(allocate(&later, "RESULT", 2, &name), 0);
  vcilogoff(&later);
  EXPECT_EQ(table_count(name), 1);
  EXPECT_EQ(exec(kRecover), 0);  // any user may ask
  EXPECT_EQ(table_count(name), 0);
  EXPECT_EQ(table_count(live), 1);
  EXPECT_EQ(column(&zyn_, "select rtb_name from dr$result_table"), live);
  // A pool table is closed to its callers.
  int code = 0;
  column("select count(*) from zynsys.dr$result_table", &code);
  EXPECT_EQ(code, 942);
}

// A recovery first claims the tables it drops (their rows become its
// session's, state 'D'), so that two sessions never drop the same table.
// A table claimed by a session that ended before it dropped it is
// dropped by the next recovery; one claimed by a live session is its own.
TEST_F(DrRtmTest, TablesClaimedForDroppingAreDroppedOnceTheirClaimerIsGone) {
  vci::LogonArea claimer;
  ASSERT_EQ(logon(&claimer, "scott/tiger-Pw1"), 0);
  const std::string live_claim = "DR$RT" + std::to_string(vcisessionid(&claimer)) + "_9";
  for (const std::string& name : {std::string("DR$RT999999_1"), live_claim})
    ASSERT_EQ(exec("create table " + name + " (textkey varchar2(256), score number, conid number, curid number)"), 0);
  ASSERT_EQ(exec(&zyn_, "insert into dr$result_table values ('SCOTT', 'DR$RT999999_1', 'RESULT', 1, 999999, 'D')"), 0);
  ASSERT_EQ(exec(&zyn_, "insert into dr$result_table values ('SCOTT', '" + live_claim + "', 'RESULT', 1, " +
                            std::to_string(vcisessionid(&claimer)) + ", 'D')"),
            0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  EXPECT_EQ(exec(kRecover), 0);
  EXPECT_EQ(table_count("DR$RT999999_1"), 0);
  EXPECT_EQ(table_count(live_claim), 1);
  EXPECT_EQ(column(&zyn_, "select rtb_name from dr$result_table"), live_claim);
  vcilogoff(&claimer);
  EXPECT_EQ(exec(kRecover), 0);
  EXPECT_EQ(table_count(live_claim), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$result_table"), "0");
}

// The statements the package's routines run are translated and prepared
// once a session: an allocation and release of a table run again prepares
// nothing, and after a schema change of the session's they are prepared
// again and still answer right.
TEST_F(DrRtmTest, RoutinesRunAgainPrepareNothing) {
  // Allocates a table of one key column and hands it back; the statements
  // that prepared.
  auto round = [&] {
    const std::uint64_t before = vciprepares(&lda_);
    std::string name;
    EXPECT_EQ(allocate(&lda_, "RESULT", 1, &name), 0);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(deallocate(&lda_, name), 0);
    return vciprepares(&lda_) - before;
  };
  struct Case {
    const char* name;
    const char* before;  // a statement of the session's first ("" for none)
    bool prepares;       // the round prepares statements
  };
  // The first round makes the table (DDL, after which nothing prepared
  // before is used), the second finds it in the pool.
  EXPECT_GT(round(), 0u);
  EXPECT_GT(round(), 0u);
  const Case cases[] = {
      {"a round run before", "", false},
      {"after a schema change", "create table other (x number)", true},
      {"again", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before[0] != '\0') {
      ASSERT_EQ(exec(c.before), 0);
    }
    const std::uint64_t n = round();
    if (c.prepares) {
      EXPECT_GT(n, 0u);
    } else {
      EXPECT_EQ(n, 0u);
    }
  }
}

}  // namespace
