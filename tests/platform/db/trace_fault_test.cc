// The session's SQL trace (statement texts, codes, rows; never bind values
// or the connect text) and the fault-injection hook for the kernel's
// recovery paths (1555, 8176).
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/db/call/fault.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"

namespace dbtest {
namespace {

class TraceTest : public support::DbTest {
 protected:
  void TearDown() override {
    vdb::fault_clear();
    support::DbTest::TearDown();
  }
  // Runs a query with one bind (a text) and fetches its rows.
  int query(const char* sql, const char* value) {
    support::Cursor cur(&lda_);
    char out[64];
    int rc = cur.code();
    if (rc == 0) rc = VPARSE(cur.get(), sql);
    if (rc == 0)
      rc = VBNDRV(cur.get(), ":x", -1, const_cast<char*>(value), static_cast<int32_t>(std::strlen(value)), 1);
    if (rc == 0) rc = VDEFIN(cur.get(), 1, out, sizeof out, 5);
    if (rc == 0) rc = VEXN(cur.get(), 1, 0);
    while (rc == 0) rc = VFETCH(cur.get());
    return rc == 1403 ? 0 : rc;
  }

  support::ScopedEnv trace_dir_{"VLM_TRACE_DIR"};  // where trace files go
};

TEST_F(TraceTest, TraceRecordsStatementsNeverValues) {
  std::string tdir = dir_.file("trace");
  std::filesystem::create_directory(tdir);
  trace_dir_.set(tdir);
  ASSERT_EQ(exec("create table t (x varchar2(30))"), 0);
  ASSERT_EQ(exec("insert into t values ('secret-row')"), 0);
  ASSERT_EQ(query("select x from t where x <> :x", "untraced-value"), 0);  // before the trace: not recorded
  ASSERT_EQ(exec("ALTER SESSION SET SQL_TRACE = TRUE"), 0);
  ASSERT_EQ(query("select x from t where x <> :x", "bind-value-42"), 0);
  EXPECT_EQ(exec("select nosuch from t"), 904);
  ASSERT_EQ(vcicommit(&lda_), 0);
  std::string path = tdir + "/vlm_" + std::to_string(vcisessionid(&lda_)) + ".trc";
  ASSERT_EQ(vcilogoff(&lda_), 0);
  std::string trace = support::read_file(path);
  EXPECT_NE(trace.find("select x from t where x <> :x"), std::string::npos) << trace;
  EXPECT_NE(trace.find("PARSE"), std::string::npos);
  EXPECT_NE(trace.find("FETCH #"), std::string::npos);
  EXPECT_NE(trace.find("rc=904"), std::string::npos);
  EXPECT_NE(trace.find("rows=1"), std::string::npos);
  EXPECT_NE(trace.find("COMMIT"), std::string::npos);
  for (const char* secret : {"bind-value-42", "untraced-value", "secret-row", "tiger-Pw1", "create table t"})
    EXPECT_EQ(trace.find(secret), std::string::npos) << secret;
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::others_read,
            std::filesystem::perms::none);
}

// Texts of one shape run on one prepared statement, their literals bound:
// the trace still shows each text as written, the second preparing nothing.
TEST_F(TraceTest, TraceShowsEachTextOfASharedStatement) {
  std::string tdir = dir_.file("trace");
  std::filesystem::create_directory(tdir);
  trace_dir_.set(tdir);
  ASSERT_EQ(exec("create table t (s number, q number)"), 0);
  ASSERT_EQ(exec("insert into t values (17, 3)"), 0);
  ASSERT_EQ(exec("insert into t values (18, 4)"), 0);
  ASSERT_EQ(exec("ALTER SESSION SET SQL_TRACE = TRUE"), 0);
  ASSERT_EQ(exec("DELETE FROM t WHERE s = 17 AND q = 3"), 0);
  ASSERT_EQ(exec("DELETE FROM t WHERE s = 18 AND q = 4"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  std::string path = tdir + "/vlm_" + std::to_string(vcisessionid(&lda_)) + ".trc";
  ASSERT_EQ(vcilogoff(&lda_), 0);
  std::string trace = support::read_file(path);
  EXPECT_NE(trace.find("prepared=1\n  DELETE FROM t WHERE s = 17 AND q = 3\n"), std::string::npos) << trace;
  EXPECT_NE(trace.find("prepared=0\n  DELETE FROM t WHERE s = 18 AND q = 4\n"), std::string::npos) << trace;
}

TEST_F(TraceTest, TraceFileGoesBesideTheDatabaseByDefault) {
  trace_dir_.unset();
  std::string path = dir_.file("vlm_" + std::to_string(vcisessionid(&lda_)) + ".trc");
  ASSERT_EQ(exec("create table t (x number)"), 0);
  EXPECT_FALSE(std::filesystem::exists(path));  // no trace unless asked
  ASSERT_EQ(exec("alter session set sql_trace = true"), 0);
  ASSERT_EQ(exec("insert into t values (1)"), 0);
  EXPECT_NE(support::read_file(path).find("insert into t values (1)"), std::string::npos);
}

// The trace file is always made new: a link planted under its name, or a
// file already there, refuses the trace and is neither followed nor
// written into.
TEST_F(TraceTest, TraceRefusesANameThatIsTaken) {
  std::string tdir = dir_.file("trace");
  std::filesystem::create_directory(tdir);
  trace_dir_.set(tdir);
  const std::string victim = dir_.file("victim");
  struct Case {
    const char* what;  // what lies under the trace file's name
    int code;          // answer of ALTER SESSION SET SQL_TRACE = TRUE
  };
  const Case cases[] = {{"link", 29283}, {"file", 29283}, {"nothing", 0}};
  for (const Case& c : cases) {
    vci::LogonArea lda;
    ASSERT_EQ(logon(&lda, "scott/tiger-Pw1"), 0);
    const std::string path = tdir + "/vlm_" + std::to_string(vcisessionid(&lda)) + ".trc";
    ASSERT_NO_FATAL_FAILURE(support::write_file(victim, "precious\n"));
    if (std::string(c.what) == "link") std::filesystem::create_symlink(victim, path);
    if (std::string(c.what) == "file") {
      ASSERT_NO_FATAL_FAILURE(support::write_file(path, "old trace\n"));
    }
    EXPECT_EQ(exec(&lda, "alter session set sql_trace = true"), c.code) << c.what;
    EXPECT_EQ(exec(&lda, "select 1 from dual"), 0);
    ASSERT_EQ(vcilogoff(&lda), 0);
    EXPECT_EQ(support::read_file(victim), "precious\n") << c.what;
    if (c.code != 0) {
      EXPECT_EQ(std::filesystem::is_symlink(path), std::string(c.what) == "link") << c.what;
      if (std::string(c.what) == "file") {
        EXPECT_EQ(support::read_file(path), "old trace\n");
      }
    } else {
      EXPECT_NE(support::read_file(path).find("select 1 from dual"), std::string::npos);
    }
  }
  char msg[200];
  vcimsgtext(nullptr, 29283, msg, sizeof msg);
  EXPECT_EQ(std::string(msg).rfind("VLM-29283: ", 0), 0u) << msg;
}

TEST_F(TraceTest, InjectedFaultsReachTheCaller) {
  ASSERT_EQ(exec("create table t (x number)"), 0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(exec("insert into t values (" + std::to_string(i) + ")"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  support::Cursor cur(&lda_);
  vci::CursorArea* cda = cur.get();
  int32_t x = 0;
  ASSERT_EQ(cur.code(), 0);
  ASSERT_EQ(VPARSE(cda, "select x from t order by x"), 0);
  ASSERT_EQ(VDEFIN(cda, 1, &x, 4, 3), 0);
  // Snapshot too old on the second fetch: the scan is rerun.
  vdb::fault_arm(vdb::FaultPoint::kFetch, 2, 1555);
  ASSERT_EQ(VEXN(cda, 1, 0), 0);
  EXPECT_EQ(VFETCH(cda), 0);
  EXPECT_EQ(VFETCH(cda), 1555);
  EXPECT_EQ(cda->return_code, 1555);
  EXPECT_EQ(VFETCH(cda), 1002);
  ASSERT_EQ(VEXN(cda, 1, 0), 0);
  EXPECT_EQ(VFETCH(cda), 0);
  EXPECT_EQ(x, 1);
  // Consistent read failure at execute: cancel and execute again.
  vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 8176);
  EXPECT_EQ(VEXN(cda, 1, 0), 8176);
  EXPECT_EQ(VCAN(cda), 0);
  ASSERT_EQ(VEXN(cda, 1, 0), 0);
  EXPECT_EQ(VFETCH(cda), 0);
  EXPECT_EQ(x, 1);
  char msg[200];
  vcimsgtext(nullptr, 1555, msg, sizeof msg);
  EXPECT_EQ(std::string(msg).rfind("VLM-01555: ", 0), 0u);
}

}  // namespace
}  // namespace dbtest
