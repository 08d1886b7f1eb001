// Tests of the server session (start and stop, the registry) and of the
// dispatcher messaging on a real database: a client session sends messages
// through the dispatcher package, the kernel handle takes them as a server
// and replies, and the client reads the replies back.
#include "kernel/drm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drasm.h"
#include "platform/db/catalogue/admin.h"
#include "server_fixture.h"
#include "support/dispatcher_client.h"

namespace {

class DrmTest : public servertest::ServerTest {
 protected:
  void TearDown() override {
    if (kh_->connection != nullptr) {
      testing::internal::CaptureStdout();
      dracnstop(kh_);
      testing::internal::GetCapturedStdout();
    }
    ServerTest::TearDown();
  }

  // Starts the server session; answers dracnstart's result and what it
  // printed.
  int start(std::string* printed = nullptr, const std::string& connect = {}) {
    kh_->connect_text = connect.empty() ? connect_.c_str() : connect.c_str();
    kh_->person_mask = "ANY";
    testing::internal::CaptureStdout();
    const int rc = dracnstart(kh_);
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr) *printed = out;
    return rc;
  }

  std::int32_t send(std::int32_t command, const std::string& arg1) {
    return servertest::send(&lda_, "", command, arg1);
  }

  servertest::Reply next_reply(std::int32_t id) { return servertest::next_reply(&lda_, id); }

  // Takes the next message as the server.
  int take(DrmMessage* msg) {
    std::memset(msg, 0, sizeof *msg);
    return drmoob(kh_, msg);
  }
};

TEST_F(DrmTest, StartRegistersAndStopUnregisters) {
  std::string printed;
  ASSERT_EQ(start(&printed), 0) << stack_text();
  EXPECT_EQ(printed, "Connected to database.\n=== Initializing dispatcher ===\n");
  ASSERT_NE(kh_->connection, nullptr);
  ASSERT_NE(kh_->dispatcher, nullptr);
  ASSERT_NE(kh_->dictionary, nullptr);
  // The database filled in the session's identity.
  EXPECT_EQ(kh_->audit_session_id, static_cast<std::int32_t>(vcisessionid(&kh_->lda)));
  EXPECT_EQ(std::string(kh_->session_name), "DRSRV" + std::to_string(kh_->audit_session_id));
  EXPECT_NE(kh_->session_address[0], '\0');
  EXPECT_EQ(client("select ser_name || '/' || ser_user || '/' || ser_status || '/' || ser_person_mask from DR$SERVER"),
            std::string(kh_->session_name) + "/SCOTT/START/ANY");

  ASSERT_EQ(drasmupd(kh_), 0) << stack_text();
  EXPECT_EQ(client("select ser_status || '/' || ser_person_mask || '/' || ser_idle_time from DR$SERVER"), "RUN/ANY/0");

  EXPECT_EQ(dracnstop(kh_), 0) << stack_text();
  EXPECT_EQ(kh_->connection, nullptr);
  EXPECT_EQ(kh_->dispatcher, nullptr);
  EXPECT_EQ(kh_->dictionary, nullptr);
  EXPECT_EQ(client("select count(*) from DR$SERVER"), "0");
  EXPECT_EQ(druecount(kh_), 0);

  // Stopping a handle that is not connected does nothing.
  EXPECT_EQ(dracnstop(kh_), 1);
  EXPECT_EQ(druecount(kh_), 0);
}

TEST_F(DrmTest, FailedStarts) {
  // A wrong password: the database's message and 11100, nothing else, and
  // the password appears nowhere.
  const std::string wrong = "scott/not-the-Pw9@" + path_;
  EXPECT_EQ(start(nullptr, wrong), 1);
  EXPECT_EQ(stack(), (std::vector<std::pair<int, int>>{{kDrgDatabase, 2}, {kDracnLogonFailed, 3}}));
  EXPECT_EQ(stack_text().find("not-the-Pw9"), std::string::npos) << stack_text();
  EXPECT_EQ(kh_->connection, nullptr);
  drueclear(kh_);

  // A trace statement that fails: 50852 and the handle left not connected,
  // nothing registered.
  kh_->sql_trace = 1;
  vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 1555);
  EXPECT_EQ(start(), 1);
  const auto numbers_now = numbers();
  ASSERT_FALSE(numbers_now.empty());
  EXPECT_EQ(numbers_now.back(), kDracnTraceFailed);
  EXPECT_EQ(stack().back().second, 3);
  EXPECT_EQ(kh_->connection, nullptr);
  EXPECT_EQ(client("select count(*) from DR$SERVER"), "0");
}

TEST_F(DrmTest, ConnectTextIsNeverShown) {
  kh_->sql_trace = 1;
  ASSERT_EQ(start(), 0) << stack_text();
  DrmMessage msg;
  ASSERT_GT(send(1, "hello"), 0);
  ASSERT_EQ(take(&msg), 0);
  ASSERT_EQ(drmreply(kh_, &msg), 0);
  EXPECT_EQ(trace().find("tiger-Pw1"), std::string::npos);
  EXPECT_EQ(client("select count(*) from DR$SERVER where ser_address like '%tiger%' or ser_name like '%tiger%'"), "0");
}

TEST_F(DrmTest, MessageRoundTrips) {
  ASSERT_EQ(start(), 0) << stack_text();
  DrmMessage msg;
  EXPECT_EQ(take(&msg), 1);  // nothing waits

  const std::int32_t id = send(7, "payload");
  ASSERT_GT(id, 0);
  ASSERT_EQ(take(&msg), 0) << stack_text();
  EXPECT_EQ(msg.id, id);
  EXPECT_EQ(msg.command, 7);
  EXPECT_EQ(std::string(msg.user.data, msg.user.length), "SCOTT");
  EXPECT_EQ(std::string(msg.args[0].data, msg.args[0].length), "payload");
  EXPECT_EQ(std::string(msg.address.data, msg.address.length), "SCOTT:" + std::to_string(vcisessionid(&lda_)));
  EXPECT_EQ(take(&msg), 1);  // taken once only
  msg.id = id;

  // 2,500 bytes of data: three pieces of 1024, 1024 and 452 bytes.
  std::string data(2500, 'd');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>('a' + i % 26);
  ASSERT_EQ(drmdata(kh_, &msg, data.data(), data.size()), 0) << stack_text();
  std::string joined;
  for (std::size_t want : {1024u, 1024u, 452u}) {
    servertest::Reply r = next_reply(id);
    ASSERT_EQ(r.ret, 0);
    EXPECT_EQ(r.command, kDrmData);
    EXPECT_EQ(r.arg1.size(), want);
    joined += r.arg1;
  }
  EXPECT_EQ(joined, data);
  EXPECT_EQ(next_reply(id).ret, 1);

  // A plain reply with a text and a number.
  DrmMessage reply;
  drmhead(kh_, &msg, &reply);
  EXPECT_EQ(reply.args[0].indicator, -1);
  drmsettext(kh_, &reply, 0, "done");
  drmsetint(kh_, &reply, 1, -42);
  ASSERT_EQ(drmreply(kh_, &reply), 0);
  servertest::Reply r = next_reply(id);
  EXPECT_EQ(r.command, kDrmReply);
  EXPECT_EQ(r.arg1, "done");

  // An error reply: the texts of twenty entries, cut to whole entries
  // within the slot.
  const std::string long_arg(230, 'x');
  for (int i = 0; i < 20; ++i) druepush(kh_, 0, 11441, plat::kKindError, {plat::arg_text(long_arg.c_str())});
  drmhead(kh_, &msg, &reply);
  ASSERT_EQ(drmerror(kh_, &reply), 0);
  EXPECT_LE(reply.args[0].length, kDrmSlotSize);
  r = next_reply(id);
  EXPECT_EQ(r.command, kDrmError);
  ASSERT_FALSE(r.arg1.empty());
  EXPECT_EQ(r.arg1.back(), '\n');
  EXPECT_LE(r.arg1.size(), kDrmSlotSize);
  // Each entry is taken as at most 254 bytes of text.
  EXPECT_EQ(r.arg1.rfind(entry_text(1).substr(0, 254) + "\n", 0), 0u);
  drueclear(kh_);

  // Replies go only to a request this server took.
  reply.id = id + 100;
  EXPECT_EQ(drmreply(kh_, &reply), 1);
  EXPECT_EQ(numbers(), (std::vector<int>{kDrgDatabase, 50804, kDrmSendFailed}));
  EXPECT_EQ(stack().back().second, 3);
}

TEST_F(DrmTest, OnlyServersTakeAndOnlySendersRead) {
  ASSERT_EQ(start(), 0) << stack_text();
  const std::int32_t id = send(3, "x");
  ASSERT_GT(id, 0);
  // The client session is no registered server.
  vci::CursorArea cda{};
  std::int32_t ret = 0;
  std::int32_t mid = 0;
  std::int32_t cmd = 0;
  char text[3][2001];
  ASSERT_EQ(VOPEN(&cda, &lda_), 0);
  ASSERT_EQ(VPARSE(&cda, "BEGIN :ret := dispatcher.get_oob(:id, :a, :u, :c, :x); END;"), 0);
  VBNDRV(&cda, ":ret", -1, &ret, 4, vci::kExtInteger);
  VBNDRV(&cda, ":id", -1, &mid, 4, vci::kExtInteger);
  VBNDRV(&cda, ":c", -1, &cmd, 4, vci::kExtInteger);
  VBNDRV(&cda, ":a", -1, text[0], 2001, vci::kExtString);
  VBNDRV(&cda, ":u", -1, text[1], 2001, vci::kExtString);
  VBNDRV(&cda, ":x", -1, text[2], 2001, vci::kExtString);
  EXPECT_EQ(VEXN(&cda, 1, 0), 20000);
  VCLOSE(&cda);

  // Another user cannot read this request's replies.
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "adams", "other-Pw2", 9, false, &detail), 0) << detail;
  vci::LogonArea other{};
  ASSERT_EQ(logon(&other, "adams/other-Pw2"), 0);
  int code = 0;
  servertest::next_reply(&other, id, &code);
  EXPECT_EQ(code, 20000);
  vcilogoff(&other);
}

// The slot setters and the list helpers.
TEST_F(DrmTest, SlotsJoinAndSplit) {
  DrmMessage msg;
  std::memset(&msg, 0, sizeof msg);
  EXPECT_EQ(drmsettext(kh_, &msg, 0, ""), 0u);
  EXPECT_EQ(msg.args[0].indicator, -1);
  const std::string big(2500, 'c');
  EXPECT_EQ(drmsettext(kh_, &msg, 1, big.c_str()), 1999u);
  EXPECT_EQ(msg.args[1].length, 1999);
  EXPECT_EQ(msg.args[1].data[1999], '\0');
  drmsetraw(kh_, &msg, 2, big.size(), big.data());
  EXPECT_EQ(msg.args[2].length, 2000);  // never more than the slot holds
  drmsetraw(kh_, &msg, 3, 0, big.data());
  EXPECT_EQ(msg.args[3].indicator, -1);
  drmsetnum(kh_, &msg, 4, -42);
  EXPECT_EQ(std::string(msg.args[4].data, msg.args[4].length), "-42");
  EXPECT_EQ(msg.args[4].indicator, 0);

  struct Split {
    const char* list;
    std::vector<std::string> items;
  };
  const Split cases[] = {
      {",a,b,c", {"a", "b", "c"}}, {",a,b,", {"a", "b", ""}}, {";one", {"one"}}, {",", {""}}, {"", {}},
  };
  for (const Split& c : cases) {
    SCOPED_TRACE(c.list);
    std::vector<std::string> got;
    int count = -1;
    EXPECT_EQ(drmsplit(
                  kh_, c.list,
                  [](KernelHandle*, void* arg, int index, const char* item) {
                    auto* v = static_cast<std::vector<std::string>*>(arg);
                    EXPECT_EQ(index, static_cast<int>(v->size()));
                    v->push_back(item);
                  },
                  &got, &count),
              0);
    EXPECT_EQ(got, c.items);
    EXPECT_EQ(count, static_cast<int>(c.items.size()));
  }

  auto item = [](KernelHandle*, void*, int index, char* out) { std::snprintf(out, 2000, "item%d", index); };
  char buf[64];
  EXPECT_EQ(drmjoin(kh_, buf, sizeof buf, item, nullptr, 3, ","), 0);
  EXPECT_STREQ(buf, ",item0,item1,item2");
  char small[14];
  EXPECT_EQ(drmjoin(kh_, small, sizeof small, item, nullptr, 3, ","), 1);
  EXPECT_STREQ(small, ",item0,item1,");  // the text so far, terminated
  EXPECT_EQ(numbers(), std::vector<int>{kDrmItemTooLong});
  EXPECT_EQ(drmnop(), 1);
}

}  // namespace
