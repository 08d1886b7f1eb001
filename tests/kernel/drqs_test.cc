// Tests of the service-queue client on a real database: the queue block
// names and binds only the parameters given, batches are finished and
// handed back, failures carry their step's error, and the names formatted
// into blocks are checked before any SQL runs.
#include "kernel/drqs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/db/catalogue/admin.h"
#include "server_fixture.h"

namespace {

class DrqsTest : public servertest::ServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ServerTest::SetUp());
    connect(/*trace=*/true);
    kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(&kh_->lda));
    std::string detail;
    ASSERT_EQ(vdb::admin_add_user(path_, "dba1", "admin-Pw3", 9, true, &detail), 0) << detail;
    ASSERT_EQ(logon(&admin_, "dba1/admin-Pw3"), 0);
  }
  void TearDown() override {
    if (admin_.session != nullptr) vcilogoff(&admin_);
    ServerTest::TearDown();
  }

  // A query on the queue, as an administrator ('|'-joined first column).
  std::string queue(const std::string& select) { return column(&admin_, select); }

  vci::LogonArea admin_{};  // an administrator's session, to look into the queue
};

TEST_F(DrqsTest, QueueNamesAndBindsOnlyTheGivenParameters) {
  const char* params[kDrqsParams] = {nullptr, "two", nullptr, nullptr, "five"};
  ASSERT_EQ(drqsqueue(kh_, "INDEX_SVC", 4, "E", "no text", params), 0) << stack_text();
  EXPECT_TRUE(
      traced("DECLARE ls number; BEGIN svcq.queue(svctype=>svcq.INDEX_SVC,priority=>:priority,svcno=>ls,"
             "do_commit=>TRUE,par2=>:par2,par5=>:par5,errors=>:errors,status=>:status); END;"))
      << trace();
  // Committed by the queue: another session sees it.
  EXPECT_EQ(queue("select svc_type || '/' || svc_priority || '/' || svc_status || '/' || svc_errors || '/' || "
                  "svc_user || '/' || nvl(svc_par1, '~') || '/' || svc_par2 || '/' || svc_par5 || '/' || "
                  "nvl(svc_par10, '~') from ZYNSYS.DR$SVC_REQUEST"),
            "1/4/E/no text/SCOTT/~/two/five/~");

  // No parameter at all, and a text over 1999 bytes cut to 1999.
  const std::string big(2500, 'p');
  const char* one[kDrqsParams] = {big.c_str()};
  ASSERT_EQ(drqsqueue(kh_, "INDEX_SVC", 1, "E", nullptr, one), 0) << stack_text();
  EXPECT_EQ(queue("select length(svc_par1) from ZYNSYS.DR$SVC_REQUEST where svc_no = 2"), "1999");
  ASSERT_EQ(drqsqueue(kh_, "INDEX_SVC", 1, "E", nullptr, nullptr), 0) << stack_text();
  EXPECT_EQ(queue("select count(*) from ZYNSYS.DR$SVC_REQUEST"), "3");

  // A service type that is not a plain identifier never reaches the
  // database; an unknown constant fails there.
  const std::string before = trace();
  EXPECT_EQ(drqsqueue(kh_, "INDEX_SVC,priority=>1); delete from t; --", 1, "E", nullptr, nullptr), 1);
  EXPECT_EQ(numbers(), std::vector<int>{kDrqsBadServiceType});
  EXPECT_EQ(trace(), before);
  drueclear(kh_);
  EXPECT_EQ(drqsqueue(kh_, "NO_SUCH_SVC", 1, "E", nullptr, nullptr), 1);
  EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, 50801}));
}

TEST_F(DrqsTest, BatchesAndErrors) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(drqsqueue(kh_, "INDEX_SVC", 1, "Q", nullptr, nullptr), 0);
  const std::string me = std::to_string(kh_->audit_session_id);
  ASSERT_EQ(exec(&admin_, "update ZYNSYS.DR$SVC_REQUEST set svc_audsid = " + me + " where svc_no <= 2"), 0);
  ASSERT_EQ(exec(&admin_, "insert into ZYNSYS.dr$source (src_id, src_name, src_sid) values (5, 'S', " + me + ")"), 0);
  ASSERT_EQ(vcicommit(&admin_), 0);

  // A request reported failed leaves the batch with its text.
  ASSERT_EQ(drqserror(kh_, 2, "could not read"), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(queue("select svc_status || '/' || svc_errors || '/' || nvl(svc_audsid, 0) from ZYNSYS.DR$SVC_REQUEST "
                  "where svc_no = 2"),
            "E/could not read/0");

  // Handing the batch back frees its requests and its sources.
  ASSERT_EQ(drqsrequeue(kh_), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(queue("select count(*) from ZYNSYS.DR$SVC_REQUEST where svc_audsid is not null"), "0");
  EXPECT_EQ(queue("select nvl(src_sid, 0) from ZYNSYS.dr$source where src_id = 5"), "0");

  // A finished batch leaves the queue.
  ASSERT_EQ(exec(&admin_, "update ZYNSYS.DR$SVC_REQUEST set svc_audsid = " + me + " where svc_no = 1"), 0);
  ASSERT_EQ(vcicommit(&admin_), 0);
  ASSERT_EQ(drqsdone(kh_), 0) << stack_text();
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(queue("select svc_no from ZYNSYS.DR$SVC_REQUEST order by svc_no"), "2|3");

  ASSERT_EQ(drqssrcdone(kh_, 5), 0) << stack_text();
  EXPECT_EQ(druecount(kh_), 0);

  // Unknown requests and sources fail at execution with the database's text.
  struct Case {
    const char* what;
    int (*call)(KernelHandle*);
  };
  const Case cases[] = {
      {"request error of an unknown request", [](KernelHandle* kh) { return drqserror(kh, 99, "x"); }},
      {"batch done of an unknown source", [](KernelHandle* kh) { return drqssrcdone(kh, 99); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(kh_), 1);
    EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, 50804}));
    drueclear(kh_);
  }
}

TEST_F(DrqsTest, UserProcedureCalls) {
  ASSERT_EQ(drqsqueue(kh_, "INDEX_SVC", 1, "Q", nullptr, nullptr), 0);

  // No name: nothing runs.
  std::string before = trace();
  EXPECT_EQ(drqscallback(kh_, 0, nullptr, 1, "a", "b"), 0);
  EXPECT_EQ(drqscallback(kh_, 0, "", 1, "a", "b"), 0);
  EXPECT_EQ(trace(), before);

  // Names that could change the block are refused before any SQL.
  struct Refused {
    const char* name;
    int error;
  };
  const std::string long_name(54, 'p');
  const Refused refused[] = {
      {"p(1); delete from t", kDrqsBadProcName},
      {"app.pkg.proc", kDrqsBadProcName},
      {"\"p\"\"x\"", kDrqsBadProcName},
      {long_name.c_str(), kDrqsBadProcName},  // over 30 bytes for one name
      {"owner_name_of_thirty_bytes_xx.procedure_name_of_thirty_bytes", kDrqsProcNameLong},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(drqscallback(kh_, 0, r.name, 1, "a", "b"), 1);
    EXPECT_EQ(numbers(), std::vector<int>{r.error});
    drueclear(kh_);
  }
  EXPECT_EQ(trace(), before);

  // A procedure that fails (here: none can run) gives the database's text
  // and 11415 with the call's kind and the name.
  struct Failing {
    int error_flag;
    const char* kind;
    const char* text;
  };
  const Failing failing[] = {
      {0, "completion", "BEGIN scott.app_done(:svcno, :arg1, :arg2); END;"},
      {1, "error", "BEGIN scott.app_done(:svcno, :arg1); END;"},
  };
  for (const Failing& f : failing) {
    SCOPED_TRACE(f.kind);
    EXPECT_EQ(drqscallback(kh_, f.error_flag, "scott.app_done", 1, "first", "second"), 1);
    EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, kDrqsUserProcFailed}));
    EXPECT_NE(entry_text(1).find("SCOTT"), std::string::npos) << entry_text(1);  // resolved for the requester
    const std::string text = entry_text(2);
    EXPECT_NE(text.find(f.kind), std::string::npos) << text;
    EXPECT_NE(text.find("scott.app_done"), std::string::npos) << text;
    EXPECT_TRUE(traced(f.text)) << trace();
    drueclear(kh_);
  }
}

}  // namespace
