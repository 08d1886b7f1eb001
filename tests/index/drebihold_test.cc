// Holds of a policy on a real database: two server sessions of SCOTT (two
// kernel handles, each logged on as a server process's is) take and end
// holds of one policy; what each may take while the other holds, that a
// hold ends with its session, that the check runs under the write lock,
// and that hold rows are reused.
#include "index/drebihold.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/drue.h"
#include "support/db_fixture.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace {

constexpr std::int32_t kPolicy = 101;

class HoldTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    ASSERT_EQ(exec(&zyn_,
                   "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
                   "values (101, 'POL101', 'SCOTT', 'DOCS', 'BODY', 'ID')"),
              0);
    ASSERT_EQ(vcicommit(&zyn_), 0);
    for (support::ScopedKernelHandle* h : {&a_, &b_}) ASSERT_NO_FATAL_FAILURE(start(h));
  }

  // A handle logged on as SCOTT with its audit session id, as a server
  // session's is.
  void start(support::ScopedKernelHandle* h) {
    ASSERT_EQ(h->create(), 0);
    ASSERT_EQ(h->connect("scott/tiger-Pw1@" + path_), 0);
    KernelHandle* kh = h->get();
    kh->audit_session_id = std::stoi(column(kh->connection, "select userenv('SESSIONID') from dual"));
    ASSERT_GT(kh->audit_session_id, 0);
  }

  // Takes `h`'s hold for `operation` and commits it, or rolls back when
  // refused: the numbers on its error stack, cleared.
  std::vector<int> take(support::ScopedKernelHandle* h, char operation) {
    KernelHandle* kh = h->get();
    int rc = drebihold(kh, kPolicy, operation, "SCOTT.POL101");
    if (rc == 0) {
      EXPECT_EQ(vcicommit(kh->connection), 0);
    } else {
      vcirollback(kh->connection);
    }
    std::vector<int> out = support::error_numbers(kh);
    last_ = support::error_stack_text(kh);
    drueclear(kh);
    EXPECT_EQ(rc != 0, !out.empty());
    return out;
  }
  void end(support::ScopedKernelHandle* h, char operation) {
    ASSERT_EQ(drebiunhold(h->get(), kPolicy, operation), 0) << support::error_stack_text(h->get());
    ASSERT_EQ(vcicommit(h->get()->connection), 0);
  }

  // The policy's hold rows: "operation server held|ended" each, in order;
  // with `held`, those without an end time only.
  std::string holds(bool held = false) {
    const std::string out =
        column(&zyn_,
               "select txil_operation || ' ' || txil_server_id || decode(txil_end_time, null, ' held', ' ended') from "
               "DR$TEXT_INDEX_LOG where txil_pol_id = 101 and txil_oper_stage = 'S'" +
                   std::string(held ? " and txil_end_time is null" : "") + " order by 1");
    vcicommit(&zyn_);
    return out;
  }
  std::string sid(support::ScopedKernelHandle* h) { return std::to_string(h->get()->audit_session_id); }

  support::ScopedKernelHandle a_;  // the first server session
  support::ScopedKernelHandle b_;  // the second
  std::string last_;               // the last refusal's text
};

// What a session may take while the other holds the policy: a full index
// run and a two-table optimization exclude everything, a sync only those
// two; the refusal names the holder's operation, the policy as given and
// the holding session.  A refused taker leaves no row of its own.
TEST_F(HoldTest, WhoMayTakeWhileAnotherSessionHolds) {
  struct Case {
    char holder;
    char taker;
    int refused;  // 0: taken
  };
  const Case cases[] = {
      {'C', 'C', kDrebiErrIndexing},
      {'C', 'M', kDrebiErrIndexing},
      {'C', 'O', kDrebiErrIndexing},
      {'M', 'C', kDrebiErrSyncing},
      {'M', 'M', 0},
      {'M', 'O', kDrebiErrSyncing},
      {'O', 'C', kDrebiErrHeld},
      {'O', 'M', kDrebiErrHeld},
      {'O', 'O', kDrebiErrHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("held for ") + c.holder + ", taken for " + c.taker);
    ASSERT_EQ(take(&a_, c.holder), std::vector<int>{});
    if (c.refused == 0) {
      EXPECT_EQ(take(&b_, c.taker), std::vector<int>{});
      EXPECT_EQ(holds(true), std::string(1, c.holder) + " " + sid(&a_) + " held|" + c.taker + " " + sid(&b_) + " held");
      end(&b_, c.taker);
    } else {
      EXPECT_EQ(take(&b_, c.taker), std::vector<int>{c.refused});
      EXPECT_NE(last_.find("policy SCOTT.POL101 "), std::string::npos) << last_;
      EXPECT_NE(last_.find(" session " + sid(&a_) + ":"), std::string::npos) << last_;
      EXPECT_EQ(holds(true), std::string(1, c.holder) + " " + sid(&a_) + " held");
    }
    end(&a_, c.holder);
    // Ended, the hold refuses nobody.
    EXPECT_EQ(take(&b_, c.taker), std::vector<int>{});
    end(&b_, c.taker);
  }
}

// A session's own hold never refuses it, and a hold whose session is gone
// (a killed run) holds nothing: its row is taken over by the next taker
// of that operation.
TEST_F(HoldTest, OwnHoldsAndHoldsOfSessionsThatAreGoneRefuseNothing) {
  ASSERT_EQ(take(&a_, 'C'), std::vector<int>{});
  EXPECT_EQ(take(&a_, 'O'), std::vector<int>{});
  const std::string gone = sid(&a_);
  a_.destroy();  // logs off: the session is gone, its rows stay as they were
  EXPECT_EQ(holds(), "C " + gone + " held|O " + gone + " held");
  EXPECT_EQ(take(&b_, 'C'), std::vector<int>{});
  EXPECT_EQ(holds(), "C " + sid(&b_) + " held|O " + gone + " held");
  EXPECT_EQ(take(&b_, 'O'), std::vector<int>{});
  EXPECT_EQ(holds(), "C " + sid(&b_) + " held|O " + sid(&b_) + " held");
}

// Ended hold rows are taken again: however many runs there were, a policy
// keeps as many hold rows of an operation as ever held it at once.
TEST_F(HoldTest, EndedHoldRowsAreReused) {
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(take(&a_, 'M'), std::vector<int>{});
    ASSERT_EQ(take(&b_, 'M'), std::vector<int>{});
    end(&a_, 'M');
    end(&b_, 'M');
  }
  EXPECT_EQ(holds(true), "");
  EXPECT_EQ(column(&zyn_, "select count(*) from DR$TEXT_INDEX_LOG where txil_oper_stage = 'S'"), "2");
}

// The check runs under the write lock that the hold row's write took: a
// taker whose hold is not committed yet keeps every other taker waiting
// (here until the busy timeout), so no two can both find the policy free.
TEST_F(HoldTest, TheCheckRunsUnderTheWriteLock) {
  support::ScopedEnv busy{"VLM_BUSY_TIMEOUT"};
  busy.set("200");
  support::ScopedKernelHandle c;
  ASSERT_NO_FATAL_FAILURE(start(&c));  // waits 200 ms for a lock
  KernelHandle* first = a_.get();
  ASSERT_EQ(drebihold(first, kPolicy, 'C', "SCOTT.POL101"), 0) << support::error_stack_text(first);
  EXPECT_FALSE(take(&c, 'C').empty());  // busy
  EXPECT_NE(last_.find("VLM-00054"), std::string::npos) << last_;
  ASSERT_EQ(vcicommit(first->connection), 0);
  EXPECT_EQ(take(&c, 'C'), std::vector<int>{kDrebiErrIndexing});
}

}  // namespace
