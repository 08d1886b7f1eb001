// The server-side packages through cursors: the registry fills in each
// server's identity and lets a session change only its own row, rows of
// sessions that are gone are cleared, messages addressed to one server are
// taken by that server alone (and their further arguments read by it), the service queue takes named parameters
// only, and a request's user procedure is recognised as a call and answers
// 6550 when it runs.
#include <cstring>
#include <string>

#include "dialect_fixture.h"

namespace dbtest {
namespace {

constexpr const char* kAdd = "BEGIN draserm.add(:person_mask, :name, :addr, :audsid); END;";

class ServerPackagesTest : public DialectTest {
 protected:
  // Registers the session of `lda`; answers the block's code, the name in
  // *name.
  int add(vci::LogonArea* lda, std::string* name) {
    Io io = {{"person_mask", "ANY"}, {"name", "~"}, {"addr", "~"}, {"audsid", "0"}};
    int rc = block(lda, kAdd, io);
    *name = io["name"];
    audsid_ = io["audsid"];
    return rc;
  }
  std::string audsid_;  // what the last add returned
};

TEST_F(ServerPackagesTest, RegistryRowsBelongToTheirSession) {
  std::string first;
  ASSERT_EQ(add(&lda_, &first), 0);
  EXPECT_EQ(audsid_, std::to_string(vcisessionid(&lda_)));  // filled in, whatever was sent
  EXPECT_EQ(first, "DRSRV" + audsid_);
  std::string again;
  EXPECT_EQ(add(&lda_, &again), 20000);  // registered once

  vci::LogonArea other;
  ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
  Io upd = {{"name", first}, {"status", "RUN"}, {"person_mask", "X"}, {"idle_time", "0"}};
  EXPECT_EQ(block(&other, "BEGIN draserm.upd(:name, :status, :person_mask, :idle_time); END;", upd), 20000);
  Io del = {{"name", first}};
  EXPECT_EQ(block(&other, "BEGIN draserm.del(:name); END;", del), 20000);
  EXPECT_EQ(rows("select count(*) from DR$SERVER"), "1");

  // The first session ends without unregistering: the next registration
  // clears its row.
  ASSERT_EQ(vcilogoff(&lda_), 0);
  std::string second;
  ASSERT_EQ(add(&other, &second), 0);
  EXPECT_EQ(rows("select ser_name from DR$SERVER"), second);
  vcilogoff(&other);
}

TEST_F(ServerPackagesTest, AMessageForOneServerIsTakenByItAlone) {
  vci::LogonArea a;
  vci::LogonArea b;
  ASSERT_EQ(logon(&a, "scott/tiger-Pw1"), 0);
  ASSERT_EQ(logon(&b, "scott/tiger-Pw1"), 0);
  std::string name_a;
  std::string name_b;
  ASSERT_EQ(add(&a, &name_a), 0);
  ASSERT_EQ(add(&b, &name_b), 0);
  Io send = {{"id", "0"}, {"srv", name_a}, {"cmd", "5"}, {"a1", "for a"}, {"a2", "two"}, {"a3", "three"}};
  ASSERT_EQ(block(&lda_, "BEGIN :id := dispatcher.send(:srv, :cmd, :a1, :a2, :a3); END;", send), 0);
  const char* oob = "BEGIN :ret := dispatcher.get_oob(:id, :addr, :usr, :cmd, :a1); END;";
  Io take = {{"ret", "~"}, {"id", "0"}, {"addr", "~"}, {"usr", "~"}, {"cmd", "0"}, {"a1", "~"}};
  ASSERT_EQ(block(&b, oob, take), 0);
  EXPECT_EQ(take["ret"], "1");
  ASSERT_EQ(block(&a, oob, take), 0);
  EXPECT_EQ(take["ret"], "0");
  EXPECT_EQ(take["id"], send["id"]);
  EXPECT_EQ(take["usr"], "SCOTT");
  EXPECT_EQ(take["a1"], "for a");
  // The arguments after the first come to the server that took it, and
  // to no other (those the sender left out are NULL).
  Io args = {{"id", take["id"]}, {"a2", "x"}, {"a3", "x"}, {"a4", "x"}, {"a10", "x"}};
  const char* get_args = "BEGIN dispatcher.get_args(:id, :a2, :a3, :a4, :a5, :a6, :a7, :a8, :a9, :a10); END;";
  for (const char* name : {"a5", "a6", "a7", "a8", "a9"}) args[name] = "x";
  EXPECT_EQ(block(&b, get_args, args), 20000);
  ASSERT_EQ(block(&a, get_args, args), 0);
  EXPECT_EQ(args["a2"], "two");
  EXPECT_EQ(args["a3"], "three");
  EXPECT_EQ(args["a4"], "~");
  EXPECT_EQ(args["a10"], "~");
  // B did not take it, so B cannot answer it.
  Io reply = {{"address", take["addr"]}, {"id", take["id"]}, {"command", "101"}};
  for (int i = 1; i <= 10; ++i) reply["arg" + std::to_string(i)] = "~";
  const char* b4 =
      "BEGIN dispatcher.reply(:address, :id, :command, :arg1, :arg2, :arg3, :arg4, :arg5, :arg6, "
      ":arg7, :arg8, :arg9, :arg10); END;";
  EXPECT_EQ(block(&b, b4, reply), 20000);
  EXPECT_EQ(block(&a, b4, reply), 0);
  vcilogoff(&a);
  vcilogoff(&b);
}

TEST_F(ServerPackagesTest, QueueAndUserProcedureCalls) {
  // The queue takes named parameters only.
  Io positional = {{"p", "1"}};
  EXPECT_EQ(block(&lda_, "DECLARE ls number; BEGIN svcq.queue(svcq.INDEX_SVC, :p, ls, TRUE); END;", positional), 6550);

  // A user procedure call is recognised and answers 6550 when it runs,
  // naming the procedure; anything but a plain name is no such call.
  vci::CursorArea cda;
  ASSERT_EQ(VOPEN(&cda, &lda_), 0);
  EXPECT_EQ(VPARSE(&cda, "BEGIN scott.app_done(:svcno, :arg1, :arg2); END;"), 0);
  VCLOSE(&cda);
  Io call = {{"svcno", "1"}, {"arg1", "a"}, {"arg2", "b"}};
  std::string message;
  EXPECT_EQ(block(&lda_, "BEGIN scott.app_done(:svcno, :arg1, :arg2); END;", call, &message), 6550);
  EXPECT_NE(message.find("SCOTT.APP_DONE"), std::string::npos) << message;
  Io err = {{"svcno", "1"}, {"arg1", "a"}};
  EXPECT_EQ(block(&lda_, "BEGIN app_failed(:svcno, :arg1); END;", err), 6550);
  ASSERT_EQ(VOPEN(&cda, &lda_), 0);
  EXPECT_EQ(VPARSE(&cda, "BEGIN p(1); delete from t(:svcno, :arg1); END;"), 6550);
  VCLOSE(&cda);
}

}  // namespace
}  // namespace dbtest
