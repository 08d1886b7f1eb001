// A second connection of a session (vcicompanion): the same user and audit
// session id, a transaction, cursors and statements of its own that
// another thread may use beside the session, and a log-off that leaves the
// session as it was; none for a traced session.
#include <string>
#include <thread>

#include "support/cursor.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class CompanionTest : public support::DbTest {
 protected:
  std::string sessions() { return column("select count(*) from v$session where audsid = " + id()); }
  std::string id() { return std::to_string(vcisessionid(&lda_)); }
};

TEST_F(CompanionTest, ASecondConnectionWritesBesideTheSessionAndLeavesItAsItWas) {
  ASSERT_EQ(exec("create table t (n number)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  vci::LogonArea c;
  ASSERT_EQ(vcicompanion(&lda_, &c), 0);
  EXPECT_EQ(vcisessionid(&c), vcisessionid(&lda_));
  EXPECT_EQ(column(&c, "select user from dual"), "SCOTT");

  // Its transaction is its own: the session sees its rows once committed.
  ASSERT_EQ(exec(&c, "insert into t values (0)"), 0);
  EXPECT_EQ(column("select count(*) from t"), "0");
  ASSERT_EQ(vcicommit(&c), 0);
  EXPECT_EQ(column("select count(*) from t"), "1");

  // A thread writes through it while the session reads.
  std::thread writer([&c] {
    for (int i = 1; i <= 200; ++i) {
      EXPECT_EQ(exec(&c, "insert into t values (" + std::to_string(i) + ")"), 0);
      if (i % 20 == 0) {
        EXPECT_EQ(vcicommit(&c), 0);
      }
    }
  });
  for (int i = 0; i < 50; ++i) EXPECT_NE(column("select count(*) from t"), "");
  writer.join();
  EXPECT_EQ(column("select count(*) from t"), "201");

  // Its log-off leaves the session registered and working.
  EXPECT_EQ(sessions(), "1");
  EXPECT_EQ(vcilogoff(&c), 0);
  EXPECT_EQ(c.session, nullptr);
  EXPECT_EQ(sessions(), "1");
  EXPECT_EQ(exec("insert into t values (-1)"), 0);
  EXPECT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(column("select count(*) from t"), "202");
}

// No second connection for a session that is not logged on, nor for a
// traced one (its statements go through its one trace, in order).
TEST_F(CompanionTest, NoneForASessionNotLoggedOnOrTraced) {
  vci::LogonArea never;
  vci::LogonArea c;
  EXPECT_EQ(vcicompanion(&never, &c), 1012);
  EXPECT_EQ(c.session, nullptr);
  ASSERT_EQ(exec("alter session set sql_trace = true"), 0);
  EXPECT_NE(vcicompanion(&lda_, &c), 0);
  EXPECT_EQ(c.session, nullptr);
  ASSERT_EQ(exec("alter session set sql_trace = false"), 0);
  ASSERT_EQ(vcicompanion(&lda_, &c), 0);
  EXPECT_EQ(vcilogoff(&c), 0);
}

}  // namespace
}  // namespace dbtest
