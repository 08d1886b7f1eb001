// A session of another user opened by an administrator's session
// (vcilogonas), as a server opens one for the user who sent a request: it
// is that user's in every way (name, schema, rights, own rows, audit
// session id and registration) and ends with its own log-off; only an
// administrator's session may open one, and only for a user that exists.
#include <string>

#include "support/db_fixture.h"

namespace dbtest {
namespace {

class LogonAsTest : public support::DbZynsysTest {};

TEST_F(LogonAsTest, AnAdministratorsSessionOpensASessionOfTheUser) {
  ASSERT_EQ(exec("create table t (n number)"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  vci::LogonArea as;
  ASSERT_EQ(vcilogonas(&zyn_, &as, "scott"), 0);
  EXPECT_EQ(column(&as, "select user from dual"), "SCOTT");
  // SCOTT's schema resolves its names, and SCOTT's rights hold: no view of
  // every schema's objects, which only administrators read.
  EXPECT_EQ(column(&as, "select count(*) from t"), "1");
  int code = 0;
  column(&as, "select count(*) from dba_objects", &code);
  EXPECT_EQ(code, 942);
  // A session of its own, registered, ended by its own log-off.
  const std::string id = std::to_string(vcisessionid(&as));
  EXPECT_NE(vcisessionid(&as), vcisessionid(&zyn_));
  EXPECT_NE(vcisessionid(&as), vcisessionid(&lda_));
  EXPECT_EQ(column(&zyn_, "select username from v$session where audsid = " + id), "SCOTT");
  EXPECT_EQ(vcilogoff(&as), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from v$session where audsid = " + id), "0");
  EXPECT_EQ(column(&zyn_, "select user from dual"), "ZYNSYS");
}

TEST_F(LogonAsTest, OnlyAnAdministratorsSessionAndOnlyForAUserThatExists) {
  vci::LogonArea as;
  EXPECT_EQ(vcilogonas(&lda_, &as, "zynsys"), 1031);  // SCOTT is no administrator
  EXPECT_EQ(as.session, nullptr);
  EXPECT_EQ(vcilogonas(&zyn_, &as, "nobody"), 1017);
  EXPECT_EQ(as.session, nullptr);
  vci::LogonArea never;
  EXPECT_EQ(vcilogonas(&never, &as, "scott"), 1012);
}

}  // namespace
}  // namespace dbtest
