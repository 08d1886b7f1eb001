// Durability: a process killed with SIGKILL between two commits loses
// nothing that was committed, and nothing uncommitted survives.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/db/backend/backend.h"
#include "support/db_fixture.h"

namespace dbtest {
namespace {

class CrashTest : public support::DbTest {
 protected:
  // Runs `work` in a child process logged on as scott (a non-zero answer is
  // the child's exit code), then kills the child with SIGKILL once the work
  // is done; *child its audit session id.  With `relogon` this fixture's
  // session is logged off before and on again after.
  void KillAfter(const std::function<int(vci::LogonArea*)>& work, bool relogon = true, std::int32_t* child = nullptr) {
    if (relogon) {
      ASSERT_EQ(vcilogoff(&lda_), 0);
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(ready[0]);
      vci::LogonArea lda;
      if (logon(&lda, "scott/tiger-Pw1") != 0) _exit(2);
      if (const int rc = work(&lda); rc != 0) _exit(rc);
      const std::int32_t id = static_cast<std::int32_t>(vcisessionid(&lda));
      if (write(ready[1], &id, sizeof id) != sizeof id) _exit(5);
      for (;;) pause();
    }
    close(ready[1]);
    std::int32_t id = 0;
    ASSERT_EQ(read(ready[0], &id, sizeof id), static_cast<ssize_t>(sizeof id));
    close(ready[0]);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
    if (child != nullptr) *child = id;
    if (relogon) {
      ASSERT_EQ(logon(&lda_, "scott/tiger-Pw1"), 0);
    }
  }

  // Inserts ids base .. base + n - 1 into t; 3 on a failure.
  int insert(vci::LogonArea* lda, int base, int n) {
    for (int i = 0; i < n; ++i)
      if (exec(lda, "insert into t values (" + std::to_string(base + i) + ")") != 0) return 3;
    return 0;
  }
};

TEST_F(CrashTest, KilledProcessLosesNoCommittedRow) {
  ASSERT_EQ(exec("create table t (id number)"), 0);
  // Two committed batches, then a third left open.
  ASSERT_NO_FATAL_FAILURE(KillAfter([&](vci::LogonArea* lda) {
    for (int batch = 0; batch < 3; ++batch) {
      if (insert(lda, batch * 100, 50) != 0) return 3;
      if (batch < 2 && vcicommit(lda) != 0) return 4;
    }
    return 0;
  }));
  EXPECT_EQ(column("select count(*) from t"), "100");
  EXPECT_EQ(column("select max(id) from t"), "149");
  // The database takes new work after the crash.
  EXPECT_EQ(exec("insert into t values (1000)"), 0);
  EXPECT_EQ(vcicommit(&lda_), 0);
}

// Commits that do not wait for the disk (vcidurable 0) are commits all the
// same: a process killed after them loses none, and the session's next
// commits are durable again once it asks, also when it asks inside a
// transaction (which the backend cannot change: it waits for the end).
TEST_F(CrashTest, CommitsThatDoNotWaitForTheDiskSurviveAKilledProcess) {
  ASSERT_EQ(exec("create table t (id number)"), 0);
  ASSERT_NO_FATAL_FAILURE(KillAfter([&](vci::LogonArea* lda) {
    if (vcidurable(lda, 0) != 0) return 6;
    for (int batch = 0; batch < 3; ++batch) {
      if (insert(lda, batch * 100, 20) != 0) return 3;
      // Asked inside the open transaction: from its end on.
      if (batch == 1 && vcidurable(lda, 1) != 0) return 6;
      if (vcicommit(lda) != 0) return 4;
    }
    return insert(lda, 999, 1);  // never committed
  }));
  EXPECT_EQ(column("select count(*) from t"), "60");
  EXPECT_EQ(column("select max(id) from t"), "219");
  vci::LogonArea none;
  EXPECT_EQ(vcidurable(&none, 0), 1012);
}

// What the backend's connection runs at: full syncs when durable, and when
// not, commits that skip the sync while its checkpoints still sync the log
// before copying it (NORMAL): never OFF, whose checkpoints could leave the
// file torn by a crash of the machine.
TEST_F(CrashTest, ANonDurableConnectionStillSyncsItsCheckpoints) {
  vdb::BackendError err;
  auto conn = vdb::backend_open(path_, &err);
  ASSERT_NE(conn, nullptr) << err.detail;
  auto level = [&] {
    auto st = conn->prepare("PRAGMA synchronous", &err);
    EXPECT_NE(st, nullptr) << err.detail;
    return st && st->step(&err) == vdb::Step::kRow ? st->column(0).i : -1;
  };
  struct Case {
    bool durable;
    std::int64_t level;  // 1 NORMAL, 2 FULL
  };
  for (const Case& c : {Case{false, 1}, Case{true, 2}, Case{false, 1}}) {
    ASSERT_TRUE(conn->set_durable(c.durable, &err)) << err.detail;
    EXPECT_EQ(level(), c.level) << c.durable;
  }
}

// A session killed with SIGKILL leaves its lock file and its registry row;
// the next logon removes both, and touches neither of a live session.
TEST_F(CrashTest, KilledSessionIsCleanedAtTheNextLogon) {
  const std::string locks = path_ + ".sessions";
  // Lock files in the session folder, by name.
  auto lock_files = [&] {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(locks)) names.insert(e.path().filename());
    return names;
  };
  // Registry rows, read from the database itself through the backend.
  auto registered = [&] {
    std::set<std::string> ids;
    vdb::BackendError err;
    auto conn = vdb::backend_open(path_, &err);
    EXPECT_NE(conn, nullptr) << err.detail;
    if (!conn) return ids;
    auto st = conn->prepare("SELECT audsid FROM vlm_session", &err);
    EXPECT_NE(st, nullptr) << err.detail;
    while (st && st->step(&err) == vdb::Step::kRow) ids.insert(std::to_string(st->column(0).i));
    return ids;
  };
  const std::string live = std::to_string(vcisessionid(&lda_));

  std::int32_t id = 0;
  ASSERT_NO_FATAL_FAILURE(KillAfter([](vci::LogonArea*) { return 0; }, false, &id));
  const std::string dead = std::to_string(id);
  EXPECT_EQ(lock_files(), (std::set<std::string>{live, dead}));
  EXPECT_EQ(registered(), (std::set<std::string>{live, dead}));

  vci::LogonArea next;
  ASSERT_EQ(logon(&next, "scott/tiger-Pw1"), 0);
  const std::string fresh = std::to_string(vcisessionid(&next));
  EXPECT_EQ(lock_files(), (std::set<std::string>{live, fresh}));
  EXPECT_EQ(registered(), (std::set<std::string>{live, fresh}));
  ASSERT_EQ(vcilogoff(&next), 0);
}

}  // namespace
}  // namespace dbtest
