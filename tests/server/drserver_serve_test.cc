// The policy requests of `drserver serve`, sent through the dispatcher to
// a running server and answered as the commands of the same names answer:
// index, sync, optimize, drop, query and test, each run by the command's
// own routines with the rights of the user who sent it; a request that
// cannot be served says why; and `serve -sync` indexes the changes queued
// for the policies it names between requests.  Every wait looks at the
// server's replies or the database (a bound on the number of looks, never
// a time), and every server is stopped by a request once the test has
// seen what it waits for.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "support/db_fixture.h"
#include "support/dispatcher_client.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

// Requests.
constexpr std::int32_t kStop = 1;
constexpr std::int32_t kIndex = 10;
constexpr std::int32_t kSync = 11;
constexpr std::int32_t kOptimize = 12;
constexpr std::int32_t kDrop = 13;
constexpr std::int32_t kQuery = 14;
constexpr std::int32_t kTest = 15;

// Most looks a test takes while it waits (each 20 ms apart): a bound on a
// wait, never a claim about speed.
constexpr int kMostLooks = 6000;

// What a request was answered: the data pieces joined, and the last reply.
struct Answer {
  std::string data;          // the pieces (command 105), in order
  std::int32_t command = 0;  // 101, 102; 0 when none came
  std::string arg1;          // argument 1 of the last reply
  std::string arg2;          // argument 2 of the last reply
};

class ServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set("interactive");
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(db_, &detail), 0) << detail;
    for (const auto& [name, admin] : {std::pair<const char*, bool>{"app", false}, {"bob", false}, {"adm", true}})
      ASSERT_EQ(vdb::admin_add_user(db_, name, password(name).c_str(), password(name).size(), admin, &detail), 0)
          << detail;
    sql("app",
        "create table docs (id number primary key, body varchar2(200));\n"
        "insert into docs values (1, 'water and fire');\ninsert into docs values (2, 'water only');\n"
        "insert into docs values (3, 'fire only');\n"
        "create table t1 (id number, document long);\ncommit;\n"
        "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\ncommit;\n");
    sql("bob",
        "create table notes (id number primary key, body varchar2(200));\n"
        "insert into notes values (7, 'water lily');\ncommit;\n"
        "begin dr_admin.create_policy('NOTES_IDX', 'NOTES.BODY', 'ID'); end;\n/\ncommit;\n");
    for (const char* name : {"app", "bob", "adm"}) ASSERT_EQ(logon(&client(name), name), 0) << name;
  }
  void TearDown() override {
    for (vci::LogonArea* lda : {&app_, &bob_, &adm_})
      if (lda->session != nullptr) vcilogoff(lda);
  }

  static std::string password(const std::string& name) { return name + "-Pw5"; }
  std::string connect(const std::string& name) const { return name + "/" + password(name) + "@" + db_; }
  vci::LogonArea& client(const std::string& name) { return name == "app" ? app_ : name == "bob" ? bob_ : adm_; }

  int logon(vci::LogonArea* lda, const std::string& name) {
    vci::HostArea hda;
    const std::string c = connect(name);
    return vcilogon(lda, &hda, c.c_str(), -1, 0, -1, -1);
  }

  // Runs `script` with vlm sql as `name`; answers its output.
  std::string sql(const std::string& name, const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", connect(name)}, script, &out, &err), 0) << script << err;
    return out;
  }

  // The first column of a query on `name`'s client session, '|'-joined.
  std::string column(const std::string& name, const std::string& query) {
    return support::column(&client(name), query);
  }

  // A one-shot run of drserver as `name`.
  support::ProgramRun drserver(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", connect(name)};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, tmp_.path());
  }

  // Starts `drserver serve` as `name` with `more` options after serve, and
  // waits until it is registered.
  std::unique_ptr<support::Program> serve(const std::string& name, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args{"-user", connect(name), "serve", "-poll", "20"};
    args.insert(args.end(), more.begin(), more.end());
    auto p = std::make_unique<support::Program>(support::built_argv("drserver", args), "", tmp_.path());
    for (int i = 0; i < kMostLooks && p->running(); ++i) {
      if (column("adm", "select count(*) from DR$SERVER") == "1") return p;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server did not register: " << p->err();
    return p;
  }

  // Sends request `command` with `args` as `name` and reads its replies
  // up to the last (101 or 102).
  Answer ask(const std::string& name, std::int32_t command, const std::vector<std::string>& args) {
    Answer a;
    vci::LogonArea* lda = &client(name);
    const std::int32_t id = servertest::send_args(lda, "", command, args);
    EXPECT_GT(id, 0);
    for (int i = 0; i < kMostLooks; ++i) {
      const servertest::Reply r = servertest::next_reply(lda, id);
      if (r.ret == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      EXPECT_EQ(r.ret, 0);
      if (r.ret != 0) return a;
      if (r.command == 105) {
        a.data += r.arg1;
        continue;
      }
      a.command = r.command;
      a.arg1 = r.arg1;
      a.arg2 = r.arg2;
      return a;
    }
    ADD_FAILURE() << "no reply to request " << command;
    return a;
  }

  // Stops the server with a STOP request of its own user `name` and
  // answers its exit status.
  int stop(support::Program& p, const std::string& name) {
    const Answer a = ask(name, kStop, {"x"});
    EXPECT_EQ(a.arg1, "STOPPING");
    return p.wait();
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the database's folder
  std::string db_;                              // the database file
  vci::LogonArea app_{}, bob_{}, adm_{};        // the users' client sessions
};

// Every policy request of the server's own user, answered as the command
// of the same name answers: the same result lines, the same errors.
TEST_F(ServeTest, EachPolicyRequestIsTheCommandOfTheSameName) {
  auto server = serve("app");
  ASSERT_TRUE(server->running()) << server->err();

  Answer a = ask("app", kIndex, {"DOCS_IDX"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(a.arg1, "DONE");
  EXPECT_EQ(a.data, "");

  // A query's hits are the lines the command prints, best first.
  const support::ProgramRun command = drserver("app", {"query", "DOCS_IDX", "water"});
  ASSERT_EQ(command.status, 0) << command.err;
  a = ask("app", kQuery, {"DOCS_IDX", "water"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(a.data, command.out);
  EXPECT_EQ(a.data.substr(0, 2), "1|") << a.data;
  // The command's own options follow its operands, as on a command line.
  EXPECT_EQ(ask("app", kQuery, {"DOCS_IDX", "water or fire", "-count"}).data, "3\n");
  EXPECT_EQ(ask("app", kQuery, {"DOCS_IDX", "water or fire", "-max", "1"}).data,
            drserver("app", {"query", "DOCS_IDX", "water or fire", "-max", "1"}).out);

  // A change reaches the index through a sync request.
  sql("app", "insert into docs values (4, 'steam is water and fire');\ncommit;\n");
  a = ask("app", kSync, {"DOCS_IDX"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(ask("app", kQuery, {"DOCS_IDX", "steam"}).data.substr(0, 2), "4|");
  EXPECT_EQ(column("app", "select count(*) from dr$pending"), "0");

  a = ask("app", kOptimize, {"DOCS_IDX", "-mode", "1"});
  EXPECT_EQ(a.command, 101) << a.arg1;

  // The pipeline test writes into the table the request names.
  a = ask("app", kTest, {"DOCS_IDX", "2", "T1"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(column("app", "select document from t1"), "water only");

  a = ask("app", kDrop, {"DOCS_IDX"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  a = ask("app", kQuery, {"DOCS_IDX", "water"});
  EXPECT_EQ(a.command, 102);
  EXPECT_NE(a.arg1.find("DRG-11447: policy DOCS_IDX has no index"), std::string::npos) << a.arg1;

  // Requests that cannot be served say why, and the server serves on.
  const struct {
    std::int32_t command;
    std::vector<std::string> args;
    const char* why;
  } refused[] = {
      {kQuery, {"DOCS_IDX"}, "DRG-11442: command query takes a policy and a query text"},
      {kIndex, {}, "DRG-11442: command index takes one policy"},
      {kIndex, {"NO_SUCH"}, "DRG-50607"},
      {kIndex, {"DOCS_IDX", "-user", "bob/x"}, "DRG-11487: option -user does not belong to command index"},
      {kSync, {"DOCS_IDX", "-verbose"}, "DRG-11487: option -verbose does not belong to command sync"},
      {kQuery, {"DOCS_IDX", "-"}, "DRG-11449: query - is not for a request"},
      {kOptimize, {"DOCS_IDX", "-mode", "9"}, "DRG-11493"},
      {kTest, {"DOCS_IDX", "1", "-highlight", "H"}, "DRG-11442"},
      {kQuery, {"DOCS_IDX", "water", "-max", "0"}, "DRG-11522"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.why);
    a = ask("app", r.command, r.args);
    EXPECT_EQ(a.command, 102);
    EXPECT_NE(a.arg1.find(r.why), std::string::npos) << a.arg1;
  }
  EXPECT_EQ(stop(*server, "app"), 0) << server->err();
}

// A server runs another user's request with that user's rights, in a
// session of that user, which only a server of an administrator can open.
TEST_F(ServeTest, RequestsRunWithTheRightsOfTheirSender) {
  {
    // APP is no administrator: its server serves APP's requests only.
    auto server = serve("app");
    const Answer a = ask("bob", kIndex, {"NOTES_IDX"});
    EXPECT_EQ(a.command, 102);
    EXPECT_NE(a.arg1.find("DRG-11448: server "), std::string::npos) << a.arg1;
    EXPECT_NE(
        a.arg1.find("runs as APP, who is no administrator: it serves the policy requests of APP only, not of BOB"),
        std::string::npos)
        << a.arg1;
    EXPECT_EQ(column("bob", "select count(*) from DR$TEXT_INDEX_LOG"), "0");
    EXPECT_EQ(stop(*server, "app"), 0) << server->err();
  }
  auto server = serve("adm");
  // Each user's request on the user's own policy.
  Answer a = ask("app", kIndex, {"DOCS_IDX"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  a = ask("bob", kIndex, {"NOTES_IDX"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(ask("bob", kQuery, {"NOTES_IDX", "water"}).data.substr(0, 2), "7|");
  EXPECT_EQ(ask("app", kQuery, {"DOCS_IDX", "fire", "-count"}).data, "2\n");
  // Another user's policy answers as a missing one: BOB may not use it,
  // whoever the server runs as; the administrator may.
  for (const char* name : {"APP.DOCS_IDX", "DOCS_IDX"}) {
    SCOPED_TRACE(name);
    a = ask("bob", kQuery, {name, "water"});
    EXPECT_EQ(a.command, 102);
    EXPECT_NE(a.arg1.find(std::string("DRG-50607")), std::string::npos) << a.arg1;
    a = ask("bob", kDrop, {name});
    EXPECT_EQ(a.command, 102);
  }
  EXPECT_EQ(ask("app", kQuery, {"DOCS_IDX", "fire", "-count"}).data, "2\n");  // nothing was dropped
  EXPECT_EQ(ask("adm", kQuery, {"APP.DOCS_IDX", "fire", "-count"}).data, "2\n");
  // The tables a request names are its sender's: BOB cannot have the
  // pipeline test write into APP's table, which the server's own user
  // could.
  a = ask("bob", kTest, {"NOTES_IDX", "7", "APP.T1"});
  EXPECT_EQ(a.command, 102);
  EXPECT_EQ(column("app", "select count(*) from t1"), "0");
  a = ask("adm", kTest, {"APP.DOCS_IDX", "2", "APP.T1"});
  EXPECT_EQ(a.command, 101) << a.arg1;
  EXPECT_EQ(column("app", "select document from t1"), "water only");
  EXPECT_EQ(stop(*server, "adm"), 0) << server->err();
}

// `serve -sync P` indexes the changes queued for P between requests,
// without being asked, in the server's session.
TEST_F(ServeTest, ServeSyncsThePoliciesItIsToldOf) {
  ASSERT_EQ(drserver("app", {"index", "DOCS_IDX"}).status, 0);
  auto server = serve("app", {"-sync", "DOCS_IDX"});
  sql("app", "insert into docs values (5, 'a geyser of steam');\ndelete from docs where id = 3;\ncommit;\n");
  // Progress seen: the queue empties, and a query finds the new row.
  bool synced = false;
  for (int i = 0; i < kMostLooks && !synced && server->running(); ++i) {
    if (column("app", "select count(*) from dr$pending") == "0")
      synced = drserver("app", {"query", "DOCS_IDX", "geyser"}).out.rfind("5|", 0) == 0;
    if (!synced) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(synced) << server->err();
  EXPECT_EQ(drserver("app", {"query", "DOCS_IDX", "fire only", "-count"}).out, "0\n");
  EXPECT_EQ(stop(*server, "app"), 0) << server->err();

  // A policy it cannot find (another user's) stops it before it serves.
  const support::ProgramRun bad = drserver("app", {"serve", "-poll", "20", "-sync", "DOCS_IDX,BOB.NOTES_IDX"});
  EXPECT_EQ(bad.status, 3);
  EXPECT_NE(bad.err.find("DRG-50607"), std::string::npos) << bad.err;
  const support::ProgramRun empty = drserver("app", {"serve", "-sync", "DOCS_IDX,,X"});
  EXPECT_EQ(empty.status, 3);
  EXPECT_NE(empty.err.find("DRG-11522"), std::string::npos) << empty.err;
}

// A document the sync cannot read is queued again; the server reads it
// again only when the policy's queue moves, not at every poll (each read
// failed and left one more row in the service queue).
TEST_F(ServeTest, ServeRetriesADocumentItCouldNotReadWhenTheQueueMoves) {
  sql("app",
      "create table files (id number primary key, name varchar2(200));\n"
      "insert into files values (1, 'missing.txt');\ncommit;\n"
      "begin dr_admin.create_preference('HERE', 'FILE_DATASTORE'); "
      "dr_admin.set_attribute('HERE', 'path', '" +
          tmp_.path() +
          "'); "
          "dr_admin.create_policy('FILES_IDX', 'FILES.NAME', 'ID', datastore => 'HERE'); end;\n/\ncommit;\n");
  ASSERT_EQ(drserver("app", {"index", "FILES_IDX"}).status, 2);
  const std::string failures = "select count(*) from ZYNSYS.DR$SVC_REQUEST where svc_type = 1 and svc_status = 'E'";
  ASSERT_EQ(column("adm", failures), "1");
  auto server = serve("app", {"-sync", "FILES_IDX"});
  // The server's first sync reads it again and fails.
  for (int i = 0; i < kMostLooks && column("adm", failures) == "1" && server->running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(column("adm", failures), "2") << server->err();
  // Fifty polls later it has not been read again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50 * 20));
  EXPECT_EQ(column("adm", failures), "2") << server->err();
  // A change of the table moves the queue: both keys are read.
  sql("app", "insert into files values (2, 'missing-too.txt');\ncommit;\n");
  for (int i = 0; i < kMostLooks && column("adm", failures) == "2" && server->running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::this_thread::sleep_for(std::chrono::milliseconds(50 * 20));
  EXPECT_EQ(column("adm", failures), "4") << server->err();
  EXPECT_EQ(column("app", "select count(*) from dr$pending"), "2");
  EXPECT_EQ(stop(*server, "app"), 0) << server->err();
}

}  // namespace
