// Durability: a process killed with SIGKILL between two commits loses
// nothing that was committed, and nothing uncommitted survives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "db_fixture.h"

namespace dbtest {
namespace {

class CrashTest : public DbTest {};

TEST_F(CrashTest, KilledProcessLosesNoCommittedRow) {
  ASSERT_EQ(exec("create table t (id number)"), 0);
  ASSERT_EQ(vcilogoff(&lda_), 0);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Child: two committed batches, then a third left open, then wait.
    close(ready[0]);
    vci::LogonArea lda;
    if (logon(&lda, "scott/tiger-Pw1") != 0) _exit(2);
    for (int batch = 0; batch < 3; ++batch) {
      for (int i = 0; i < 50; ++i)
        if (exec(&lda, "insert into t values (" + std::to_string(batch * 100 + i) + ")") != 0) _exit(3);
      if (batch < 2 && vcicommit(&lda) != 0) _exit(4);
    }
    char c = 'x';
    if (write(ready[1], &c, 1) != 1) _exit(5);
    for (;;) pause();
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
  EXPECT_EQ(column("select count(*) from t"), "100");
  EXPECT_EQ(column("select max(id) from t"), "149");
  // The database takes new work after the crash.
  EXPECT_EQ(exec("insert into t values (1000)"), 0);
  EXPECT_EQ(vcicommit(&lda_), 0);
}

}  // namespace
}  // namespace dbtest
