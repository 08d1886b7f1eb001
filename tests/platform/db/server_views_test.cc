// The server views: V$VERSION, V$SESSION (live sessions only, by their lock
// files), v$parameter, all_objects (what the user may reach) and
// dba_objects (everything, administrators only) over the catalogue, and
// the empty dba_db_links; never writable.
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/db_fixture.h"

namespace dbtest {
namespace {

class ViewsTest : public support::DbTest {};

TEST_F(ViewsTest, ViewsAnswerAsTheServersDid) {
  ASSERT_EQ(exec("create table docs (id number)"), 0);
  ASSERT_EQ(exec("create index docs_id on docs (id)"), 0);
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "boss", "boss-Pw1", 8, true, &detail), 0) << detail;
  vci::LogonArea boss;
  ASSERT_EQ(logon(&boss, "boss/boss-Pw1"), 0);
  ASSERT_EQ(exec(&boss, "create table secret (x number)"), 0);
  struct {
    const char* sql;       // query
    const char* expected;  // first column of its rows
  } const cases[] = {
      {"select banner from V$VERSION where banner like 'Velmor7%'", nullptr},
      {"select count(*) from v$version", "1"},
      {"select value from v$parameter where name = 'db_domain'", "LOCALDOMAIN"},
      {"select object_type from all_objects where owner = 'SCOTT' and object_name = 'DOCS'", "TABLE"},
      {"select object_type from all_objects where owner = 'SCOTT' and object_name = 'DOCS_ID'", "INDEX"},
      {"select object_type from all_objects where owner = 'ZYNSYS' and object_name = 'DR$POLICY'", "TABLE"},
      {"select count(*) from all_objects where object_name = 'SECRET'", "0"},
      {"select count(*) from dba_db_links", "0"},
  };
  for (const auto& c : cases) {
    int rc = 0;
    std::string got = column(c.sql, &rc);
    EXPECT_EQ(rc, 0) << c.sql;
    if (c.expected) {
      EXPECT_EQ(got, c.expected) << c.sql;
    } else {
      EXPECT_EQ(got.rfind("Velmor7", 0), 0u) << c.sql << ": " << got;
    }
  }
  EXPECT_EQ(exec("delete from v$session"), 942);
  int rc = 0;
  column("select count(*) from dba_objects", &rc);
  EXPECT_EQ(rc, 942);  // administrators only
  EXPECT_EQ(column(&boss, "select object_type from dba_objects where owner = 'SCOTT' and object_name = 'DOCS'"),
            "TABLE");
  EXPECT_EQ(column(&boss, "select count(*) from all_objects where object_name in ('SECRET', 'DOCS')"), "2");
  ASSERT_EQ(exec(&boss, "grant select on secret to scott"), 0);
  EXPECT_EQ(column("select owner from all_objects where object_name = 'SECRET'"), "BOSS");
  vcilogoff(&boss);
}

TEST_F(ViewsTest, SessionViewListsLiveSessionsOnly) {
  const std::string me = std::to_string(vcisessionid(&lda_));
  auto listed = [&](const std::string& audsid) {
    return column("select count(*) from v$session where audsid = " + audsid) == "1";
  };
  EXPECT_TRUE(listed(me));
  vci::LogonArea other;
  ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
  const std::string second = std::to_string(vcisessionid(&other));
  EXPECT_TRUE(listed(second));
  ASSERT_EQ(vcilogoff(&other), 0);
  EXPECT_FALSE(listed(second));

  // A process that dies without logging off: its registry row stays, its
  // lock goes with it, and the view no longer lists it.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    vci::LogonArea child;
    uint32_t id = logon(&child, "scott/tiger-Pw1") == 0 ? vcisessionid(&child) : 0;
    ssize_t n = write(fds[1], &id, sizeof id);
    _exit(n == sizeof id ? 0 : 1);  // no log-off: as a crash
  }
  uint32_t crashed = 0;
  ASSERT_EQ(read(fds[0], &crashed, sizeof crashed), static_cast<ssize_t>(sizeof crashed));
  int status = 0;
  waitpid(pid, &status, 0);
  close(fds[0]);
  close(fds[1]);
  ASSERT_NE(crashed, 0u);
  EXPECT_FALSE(listed(std::to_string(crashed)));
  EXPECT_TRUE(listed(me));
}

}  // namespace
}  // namespace dbtest
