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

// While one session holds the policy, the other may take no hold of it,
// for any operation; the refusal names the holder's operation, the policy
// as given and the holding session.  A refused taker leaves no row of its
// own.  Once the hold has ended, the other takes it.
TEST_F(HoldTest, NoSessionTakesAHoldWhileAnotherHoldsThePolicy) {
  struct Case {
    char holder;
    int refused;  // the refusal's number
  };
  const Case cases[] = {
      {'C', kDrebiErrIndexing}, {'M', kDrebiErrSyncing}, {'O', kDrebiErrHeld}, {'D', kDrebiErrDropping}};
  for (const Case& c : cases) {
    for (const char taker : {'C', 'M', 'O', 'D'}) {
      SCOPED_TRACE(std::string("held for ") + c.holder + ", taken for " + taker);
      ASSERT_EQ(take(&a_, c.holder), std::vector<int>{});
      EXPECT_EQ(take(&b_, taker), std::vector<int>{c.refused});
      EXPECT_NE(last_.find("policy SCOTT.POL101 "), std::string::npos) << last_;
      EXPECT_NE(last_.find(" session " + sid(&a_) + ":"), std::string::npos) << last_;
      EXPECT_EQ(holds(true), std::string(1, c.holder) + " " + sid(&a_) + " held");
      end(&a_, c.holder);
      EXPECT_EQ(take(&b_, taker), std::vector<int>{});
      EXPECT_EQ(holds(true), std::string(1, taker) + " " + sid(&b_) + " held");
      end(&b_, taker);
    }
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
// keeps one hold row of each operation.
TEST_F(HoldTest, EndedHoldRowsAreReused) {
  for (int i = 0; i < 3; ++i) {
    for (support::ScopedKernelHandle* h : {&a_, &b_}) {
      for (const char operation : {'C', 'M'}) {
        ASSERT_EQ(take(h, operation), std::vector<int>{});
        end(h, operation);
      }
    }
  }
  EXPECT_EQ(holds(), "C " + sid(&b_) + " ended|M " + sid(&b_) + " ended");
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
