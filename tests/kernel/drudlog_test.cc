// Tests of the work partitions and the index log on a real database: a
// partition's way F -> I -> C through drudclaim and drudstatus, the padded
// high value, a server without work, and the log row of one run through its
// events, including which updates a rollback undoes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drud.h"
#include "platform/db/catalogue/admin.h"
#include "server_fixture.h"

namespace {

class DrudLogTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
    connect(/*trace=*/true);
    ASSERT_EQ(exec("create table DR_00001_RDTOPT (LOWVAL varchar2(64), HIGHVAL varchar2(64), "
                   "STATUS varchar2(1), SERVER number)"),
              0);
    // Policy 7 is SCOTT's: a user reaches the log of its own policies only.
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "ZYNSYS", "zyn-Pw12", 8, true, &detail), 0) << detail;
    vci::LogonArea zyn;
    ASSERT_EQ(logon(&zyn, "zynsys/zyn-Pw12"), 0);
    EXPECT_EQ(exec(&zyn, "insert into dr$policy (pol_id, pol_name, pol_owner) values (7, 'P7', 'SCOTT')"), 0);
    EXPECT_EQ(vcilogoff(&zyn), 0);
  }

  // The log row of run `run` of policy 7, columns '|'-joined ("~" NULL).
  std::string logrow(int run) {
    const std::string where = " from DR$TEXT_INDEX_LOG where txil_pol_id = 7 and txil_run_seq = " + std::to_string(run);
    std::string out;
    for (const char* col : {"txil_first_doc", "txil_doc_selected_cnt", "txil_last_doc", "txil_doc_processed_cnt",
                            "txil_mid_flush_flag"}) {
      if (!out.empty()) out += "|";
      const std::string v = client(std::string("select ") + col + where);
      out += v.empty() ? "~" : v;
    }
    out += "|" + client("select count(*)" + where + " and txil_end_time is not null");
    return out;
  }

  DrudLog log(char event, const char* key = nullptr, std::int32_t count = 0) {
    return DrudLog{7, 'C', 'P', 1, 3, event, key, count};
  }
};

TEST_F(DrudLogTest, PartitionsGoFreeInProgressComplete) {
  ASSERT_EQ(exec("insert into DR_00001_RDTOPT values ('a', 'm', 'F', 1)"), 0);
  ASSERT_EQ(exec("insert into DR_00001_RDTOPT values ('n', 'z', 'F', 1)"), 0);
  ASSERT_EQ(exec("insert into DR_00001_RDTOPT values ('0', '9', 'F', 2)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);

  // "C" completes only a row in progress: none yet.
  ASSERT_EQ(drudstatus(kh_, kh_->session_heap, "DR_00001_RDTOPT", "C", 1), 0);
  EXPECT_EQ(client("select count(*) from DR_00001_RDTOPT where STATUS = 'C'"), "0");

  char low[65];
  char high[65];
  ASSERT_EQ(drudclaim(kh_, kh_->session_heap, "DR_00001_RDTOPT", low, high, 1), 0) << stack_text();
  const std::string claimed = low;
  EXPECT_TRUE(claimed == "a" || claimed == "n") << claimed;
  const std::string h = high;
  ASSERT_EQ(h.size(), 64u);
  EXPECT_EQ(h[0], claimed == "a" ? 'm' : 'z');
  EXPECT_EQ(h.find_first_not_of('\xff', 1), std::string::npos);  // padded with code 255
  EXPECT_EQ(client("select count(*) from DR_00001_RDTOPT where STATUS = 'I' and SERVER = 1"), "1");

  // Claiming again takes the other free row; the first stays in progress
  // until it is completed.
  ASSERT_EQ(drudstatus(kh_, kh_->session_heap, "DR_00001_RDTOPT", "C", 1), 0);
  EXPECT_EQ(client("select LOWVAL from DR_00001_RDTOPT where STATUS = 'C'"), claimed);
  ASSERT_EQ(drudclaim(kh_, kh_->session_heap, "DR_00001_RDTOPT", low, high, 1), 0);
  EXPECT_NE(std::string(low), claimed);
  ASSERT_EQ(drudstatus(kh_, kh_->session_heap, "DR_00001_RDTOPT", "C", 1), 0);

  // Server 1 has nothing left; server 3 never had anything.
  EXPECT_EQ(drudclaim(kh_, kh_->session_heap, "DR_00001_RDTOPT", low, high, 1), 2);
  EXPECT_EQ(drudclaim(kh_, kh_->session_heap, "DR_00001_RDTOPT", low, high, 3), 2);
  EXPECT_EQ(client("select STATUS from DR_00001_RDTOPT order by LOWVAL"), "F|C|C");
  EXPECT_EQ(druecount(kh_), 0) << stack_text();

  EXPECT_EQ(drudclaim(kh_, kh_->session_heap, "DR_00001_RDTOPT where 1=1 --", low, high, 1), 1);
  EXPECT_EQ(numbers(), std::vector<int>{kDrudBadName});
}

TEST_F(DrudLogTest, LogRowFollowsTheEvents) {
  // Operation 'N' logs nothing and sends nothing.
  DrudLog none{7, 'N', 'P', 1, 3, 'Q', nullptr, 0};
  const std::string before = trace();
  EXPECT_EQ(drudlogins(kh_, kh_->session_heap, &none), 0);
  EXPECT_EQ(drudlogupd(kh_, kh_->session_heap, &none), 0);
  EXPECT_EQ(trace(), before);

  DrudLog start = log('E');
  ASSERT_EQ(drudlogins(kh_, kh_->session_heap, &start), 0) << stack_text();
  EXPECT_EQ(logrow(1), "~|~|~|0|~|0");

  DrudLog first = log('F', "key-1", 40);
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &first), 0) << stack_text();
  const std::string long_key(300, 'k');
  DrudLog last = log('L', long_key.c_str(), 10);
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &last), 0) << stack_text();
  DrudLog last2 = log('L', "key-20", 10);
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &last2), 0) << stack_text();
  EXPECT_EQ(logrow(1), "key-1|40|key-20|20|N|0");

  // A key longer than its column is cut, not refused.
  DrudLog first_long = log('F', long_key.c_str(), 1);
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &first_long), 0) << stack_text();
  EXPECT_EQ(client("select length(txil_first_doc) from DR$TEXT_INDEX_LOG where txil_pol_id = 7"), "64");

  // The flush mark waits for the caller's commit: a rollback undoes it.
  DrudLog flush = log('Y');
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &flush), 0);
  ASSERT_EQ(vcirollback(kh_->connection), 0);
  EXPECT_EQ(client("select txil_mid_flush_flag from DR$TEXT_INDEX_LOG where txil_pol_id = 7"), "N");
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &flush), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(client("select txil_mid_flush_flag from DR$TEXT_INDEX_LOG where txil_pol_id = 7"), "Y");

  // 'L' commits by itself: a rollback after it keeps it, flush mark cleared.
  DrudLog last3 = log('L', "key-30", 5);
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &last3), 0);
  ASSERT_EQ(vcirollback(kh_->connection), 0);
  EXPECT_EQ(client("select txil_last_doc || '/' || txil_doc_processed_cnt || '/' || txil_mid_flush_flag "
                   "from DR$TEXT_INDEX_LOG where txil_pol_id = 7"),
            "key-30/25/N");

  DrudLog end = log('E');
  ASSERT_EQ(drudlogupd(kh_, kh_->session_heap, &end), 0);
  EXPECT_EQ(logrow(1).back(), '1');

  DrudLog bad = log('Q');
  EXPECT_EQ(drudlogupd(kh_, kh_->session_heap, &bad), 1);
  EXPECT_EQ(stack(), (std::vector<std::pair<int, int>>{{kDrgInternal, 0}}));
}

}  // namespace
