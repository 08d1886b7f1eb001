// Tests of the server program drserver, run as a real process on a real
// database: `serve` registers, answers requests placed through the
// dispatcher, and unregisters and exits 0 on SIGTERM or a STOP request from
// its own user; the one-shot runs end with 3 and a clear error, never
// showing the password.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/db/vci.h"
#include "support/db_fixture.h"
#include "support/dispatcher_client.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using servertest::Reply;

// A run of the build's drserver in the test directory `dir`.
class Program : public support::Program {
 public:
  Program(const std::string& dir, const std::vector<std::string>& args, const std::string& input = "")
      : support::Program(support::built_argv("drserver", args), input, dir) {}
};

// Requests the server answers.
constexpr std::int32_t kStop = 1;
constexpr std::int32_t kStatus = 2;
constexpr std::int32_t kQuery = 14;

// Most polls a test makes while waiting for the server (each 20 ms): a
// bound on a wait, never a claim about speed.
constexpr int kMostPolls = 3000;

class DrserverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    dir_ = tmp_.path();
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}, {"bob", "bob-Pw5"}}, &detail), 0) << detail;
    ASSERT_EQ(logon(&client_, "app", kPassword), 0);
  }
  void TearDown() override {
    if (client_.session != nullptr) vcilogoff(&client_);
  }

  int logon(vci::LogonArea* lda, const std::string& user, const std::string& pw) {
    vci::HostArea hda;
    const std::string c = user + "/" + pw + "@" + db_;
    return vcilogon(lda, &hda, c.c_str(), -1, 0, -1, -1);
  }

  std::string connect() const { return std::string("APP/") + kPassword + "@" + db_; }

  // The first column of a query on the client session, '|'-joined.
  std::string query(const std::string& sql) { return support::column(&client_, sql); }

  // Waits until a server is registered (or the program ended); answers its
  // name, empty when none came.
  std::string registered(Program& p) {
    for (int i = 0; i < kMostPolls && p.running(); ++i) {
      const std::string name = query("select ser_name from DR$SERVER");
      if (!name.empty()) return name;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
  }

  // Sends a request from `lda` and waits for its reply.
  Reply ask(vci::LogonArea* lda, std::int32_t command, const std::string& arg = "x") {
    const std::int32_t id = servertest::send(lda, "", command, arg);
    EXPECT_GT(id, 0);
    for (int i = 0; i < kMostPolls; ++i) {
      Reply r = servertest::next_reply(lda, id);
      if (r.ret != 1) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return Reply{};
  }

  // Waits for the end of a program.
  static int ended(Program& p) {
    for (int i = 0; i < kMostPolls && p.running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return p.wait();
  }

  static constexpr const char* kPassword = "app-Pw7-secret";
  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the test directory, removed at the end
  std::string dir_;                             // its path
  std::string db_;                              // database file
  vci::LogonArea client_{};                     // APP's client session
};

TEST_F(DrserverTest, ServeAnswersRequestsAndEndsOnSigterm) {
  Program server(dir_, {"-user", connect(), "serve", "-poll", "20"});
  ASSERT_TRUE(server.started());
  const std::string name = registered(server);
  ASSERT_FALSE(name.empty()) << server.out() << server.err();

  Reply status = ask(&client_, kStatus);
  EXPECT_EQ(status.ret, 0);
  EXPECT_EQ(status.command, 101);
  EXPECT_EQ(status.arg1, name);
  // Serving, it reports itself running.
  EXPECT_EQ(query("select ser_status || '/' || ser_user from DR$SERVER"), "RUN/APP");

  // A policy request is the command of its name (drserver_serve_test): a
  // query without its text answers as the command does; unknown requests
  // are refused.
  Reply q = ask(&client_, kQuery, "DOCS_IDX");
  EXPECT_EQ(q.command, 102);
  EXPECT_NE(q.arg1.find("DRG-11442: command query takes a policy and a query text"), std::string::npos) << q.arg1;
  Reply unknown = ask(&client_, 99);
  EXPECT_EQ(unknown.command, 102);
  EXPECT_NE(unknown.arg1.find("DRG-11443"), std::string::npos) << unknown.arg1;

  server.signal(SIGTERM);
  EXPECT_EQ(ended(server), 0) << server.out();
  EXPECT_EQ(query("select count(*) from DR$SERVER"), "0");
  // The start-up notes go to standard error; standard output stays empty.
  EXPECT_EQ(server.err(),
            "NLS_LANG not set - using defaults.\nConnected to database.\n"
            "=== Initializing dispatcher ===\n");
  EXPECT_EQ(server.out(), "");
  EXPECT_EQ(server.err().find(kPassword), std::string::npos);
}

TEST_F(DrserverTest, StopRequestFromItsOwnUserOnly) {
  Program server(dir_, {"-user", connect(), "-verbose", "serve", "-poll", "20"});
  ASSERT_FALSE(registered(server).empty()) << server.out();

  vci::LogonArea bob{};
  ASSERT_EQ(logon(&bob, "bob", "bob-Pw5"), 0);
  Reply refused = ask(&bob, kStop);
  EXPECT_EQ(refused.command, 102);
  EXPECT_NE(refused.arg1.find("DRG-11446"), std::string::npos) << refused.arg1;
  vcilogoff(&bob);
  EXPECT_TRUE(server.running());

  Reply stop = ask(&client_, kStop);
  EXPECT_EQ(stop.command, 101);
  EXPECT_EQ(stop.arg1, "STOPPING");
  EXPECT_EQ(ended(server), 0) << server.out();
  EXPECT_EQ(query("select count(*) from DR$SERVER"), "0");
  EXPECT_EQ(server.out(), "");  // progress goes to standard error
  const std::string out = server.err();
  EXPECT_NE(out.find("Serving as "), std::string::npos) << out;
  EXPECT_NE(out.find("from BOB\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Disconnected\n"), std::string::npos) << out;
}

// One-shot runs that end with 3 and say why.
TEST_F(DrserverTest, RunsThatFail) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string input;
    std::vector<std::string> shown;  // texts the output must hold
  };
  const std::string wrong = "APP/wrong-Pw0-guess@" + db_;
  const std::vector<Case> cases = {
      {"wrong password", {"-user", wrong, "serve"}, "", {"VLM-01017", "DRG-11100"}},
      {"policy that does not exist",
       {"-user", connect(), "index", "DOCS_IDX"},
       "",
       {"Connected to database.", "DRG-50607: policy DOCS_IDX does not exist"}},
      {"query of a policy that does not exist",
       {"-user", connect(), "query", "DOCS_IDX", "water and fire"},
       "",
       {"DRG-50607: policy DOCS_IDX does not exist"}},
      {"optimize of a policy that does not exist",
       {"-user", connect(), "optimize", "DOCS_IDX"},
       "",
       {"DRG-50607: policy DOCS_IDX does not exist"}},
      {"prompted user", {"sync", "DOCS_IDX"}, connect() + "\n", {"Enter user: ", "DRG-50607: policy DOCS_IDX"}},
      {"index without a policy", {"-user", connect(), "index"}, "", {"DRG-11442: command index takes one policy"}},
      {"drop of two policies",
       {"-user", connect(), "drop", "A", "B"},
       "",
       {"DRG-11442: command drop takes one policy"}},
      {"test without a key", {"-user", connect(), "test", "DOCS_IDX"}, "", {"DRG-11442: command test takes"}},
      {"policy name that is no name", {"-user", connect(), "sync", "x;drop"}, "", {"DRG-50607: policy x;drop"}},
      {"unknown command", {"-user", connect(), "frobnicate"}, "", {"DRG-11441: unknown command frobnicate"}},
      {"no command", {"-user", connect()}, "", {"DRG-11444"}},
      {"serve with an operand", {"-user", connect(), "serve", "now"}, "", {"DRG-11442"}},
      {"poll of zero", {"-user", connect(), "serve", "-poll", "0"}, "", {"DRG-11445"}},
      {"unknown option", {"-user", connect(), "serve", "-fast"}, "", {"DRG-10100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Program p(dir_, c.args, c.input);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(), 3);
    const std::string out = p.out() + p.err();
    for (const std::string& s : c.shown) EXPECT_NE(out.find(s), std::string::npos) << out;
    EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
    EXPECT_EQ(out.find("wrong-Pw0"), std::string::npos) << out;
  }
  EXPECT_EQ(query("select count(*) from DR$SERVER"), "0");
}

// A numeric option takes only a value of decimal digits that fits its
// field; anything else is refused before the run, never cut or wrapped.
TEST_F(DrserverTest, NumericOptionValuesAreWholeNumbersInRange) {
  struct Case {
    std::vector<std::string> args;  // after -user
    std::string shown;              // the refusal
  };
  const std::string max = "DRG-11522: value of option -max refused";
  const std::string first = "DRG-11522: value of option -first refused";
  const std::string poll = "DRG-11445: the poll interval must be a positive number of milliseconds: ";
  const std::string cache = "DRG-11522: value of option -cache refused";
  const Case cases[] = {
      {{"query", "P", "water", "-max", "1e3"}, max},
      {{"query", "P", "water", "-max", "3x"}, max},
      {{"query", "P", "water", "-max", "2.5"}, max},
      {{"query", "P", "water", "-max", "+5"}, max},
      {{"query", "P", "water", "-max", " 5"}, max},
      {{"query", "P", "water", "-max", "0"}, max},
      {{"query", "P", "water", "-max", "2147483648"}, max},
      {{"query", "P", "water", "-max", "4294967297"}, max},
      {{"query", "P", "water", "-max", ""}, max},
      {{"query", "P", "water", "-first", "4294967297,4294967298"}, first},
      {{"query", "P", "water", "-first", "1,4294967298"}, first},
      {{"query", "P", "water", "-first", "2147483648,2147483649"}, first},
      {{"query", "P", "water", "-first", "1,2x"}, first},
      {{"query", "P", "water", "-first", "1, 2"}, first},
      {{"query", "P", "water", "-first", "+1,2"}, first},
      {{"query", "P", "water", "-first", "1,2,3"}, first},
      {{"query", "P", "water", "-first", "1e1,20"}, first},
      {{"query", "P", "water", "-first", "0,2"}, first},
      {{"query", "P", "water", "-first", "3,2"}, first},
      {{"query", "P", "water", "-first", "3"}, first},
      // -poll is read with any command (a serve that took the value would
      // not end).
      {{"drop", "P", "-poll", "3x"}, poll + "3x"},
      {{"drop", "P", "-poll", "1e3"}, poll + "1e3"},
      {{"drop", "P", "-poll", "4294967297"}, poll + "4294967297"},
      {{"drop", "P", "-poll", "0"}, poll + "0"},
      // -cache: MiB of the session's page cache, 1 to 1048576.
      {{"drop", "P", "-cache", "0"}, cache},
      {{"drop", "P", "-cache", "1048577"}, cache},
      {{"drop", "P", "-cache", "4294967297"}, cache},
      {{"drop", "P", "-cache", "64M"}, cache},
      {{"drop", "P", "-cache", "1e3"}, cache},
      {{"drop", "P", "-ca", "2.5"}, cache},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"-user", connect()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[c.args.size() - 2] + " " + c.args.back());
    Program p(dir_, args);
    ASSERT_TRUE(p.started());
    EXPECT_EQ(p.wait(), 3);
    const std::string out = p.out() + p.err();
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    // Refused while the command line is read, before the logon.
    EXPECT_EQ(out.find("Connected"), std::string::npos) << out;
  }
}

TEST_F(DrserverTest, ErrorStackGoesToTheLogFile) {
  Program p(dir_, {"-user", connect(), "-log", "run.log", "drop", "DOCS_IDX"});
  EXPECT_EQ(p.wait(), 3);
  const std::string log = tmp_.read("run.log");
  EXPECT_NE(log.find("DRG-50607: policy DOCS_IDX does not exist"), std::string::npos) << log;
  EXPECT_EQ(p.out().find("DRG-50607"), std::string::npos) << p.out();
}

// Runs drop with -log `log` and expects the log refused before the logon.
void expect_log_refused(const std::string& dir, const std::string& user, const std::string& log) {
  Program p(dir, {"-user", user, "-log", log, "drop", "DOCS_IDX"});
  EXPECT_EQ(p.wait(), 3);
  EXPECT_NE(p.err().find("DRG-11522: value of option -log refused: names the database file"), std::string::npos)
      << p.err();
  EXPECT_EQ(p.err().find("Connected"), std::string::npos) << p.err();
}

// A log file that is the database file (under any name) or its -wal or
// -shm file is refused before the logon: opening it for writing destroyed
// the database.
TEST_F(DrserverTest, LogFileIsNotTheDatabase) {
  const std::string base = db_.substr(db_.rfind('/') + 1);
  // The client's session is open, so the -wal and -shm files exist.
  ASSERT_EQ(query("select count(*) from DR$SERVER"), "0");
  ASSERT_EQ(access((db_ + "-wal").c_str(), F_OK), 0);
  for (const std::string& log : {db_, "./" + base, base + "-wal", base + "-shm"}) {
    SCOPED_TRACE(log);
    expect_log_refused(dir_, connect(), log);
    // A new session reads the database as it was.
    vci::LogonArea lda{};
    ASSERT_EQ(logon(&lda, "app", kPassword), 0);
    EXPECT_EQ(support::column(&lda, "select count(*) from DR$SERVER"), "0");
    vcilogoff(&lda);
  }
}

// With no session open the -wal and -shm files are not there: a log under
// one of their names, or a link that leads there, is refused all the same
// (written, it was taken for the database's own file by the run's logon
// and the database came out malformed).
TEST_F(DrserverTest, LogFileIsNotTheDatabaseWhileItIsClosed) {
  ASSERT_EQ(query("select count(*) from DR$SERVER"), "0");
  vcilogoff(&client_);
  const std::string base = db_.substr(db_.rfind('/') + 1);
  ASSERT_NE(access((db_ + "-wal").c_str(), F_OK), 0);
  ASSERT_NE(access((db_ + "-shm").c_str(), F_OK), 0);
  ASSERT_EQ(symlink((base + "-shm").c_str(), (dir_ + "/shm.log").c_str()), 0);
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0700), 0);
  for (const std::string& log :
       {base + "-wal", base + "-shm", "./sub/../" + base + "-shm", db_ + "-wal", std::string("shm.log")}) {
    SCOPED_TRACE(log);
    expect_log_refused(dir_, connect(), log);
    EXPECT_NE(access((db_ + "-wal").c_str(), F_OK), 0);
    EXPECT_NE(access((db_ + "-shm").c_str(), F_OK), 0);
  }
  // A log beside the database under another name is written.
  Program p(dir_, {"-user", connect(), "-log", base + "-wal.log", "drop", "DOCS_IDX"});
  EXPECT_EQ(p.wait(), 3);
  EXPECT_NE(tmp_.read(base + "-wal.log").find("DRG-50607"), std::string::npos);
  ASSERT_EQ(logon(&client_, "app", kPassword), 0);
  EXPECT_EQ(query("select count(*) from DR$SERVER"), "0");
}

// A policy of APP over a table of three documents, whose engine is the
// tracing NOOP ENGINE.
void make_policy(vci::LogonArea* lda) {
  for (const char* sql : {
           "create table docs (id number primary key, body long)",
           "insert into docs values (1, 'water and fire')",
           "insert into docs values (2, 'earth')",
           "insert into docs values (3, 'air')",
           "commit",
           "begin dr_admin.create_preference('TRACE_ENG', 'NOOP_ENGINE'); end;",
           "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID', NULL, NULL, NULL, NULL, NULL, 'TRACE_ENG'); "
           "end;",
           "commit",
       }) {
    vci::CursorArea cda{};
    int rc = VOPEN(&cda, lda);
    if (std::string(sql) == "commit") {
      rc = vcicommit(lda);
    } else {
      if (rc == 0) rc = VPARSE(&cda, sql);
      if (rc == 0) rc = VEXN(&cda, 1, 0);
    }
    VCLOSE(&cda);
    ASSERT_EQ(rc, 0) << sql;
  }
}

TEST_F(DrserverTest, PolicyCommandsReachThePolicysComponents) {
  make_policy(&client_);
  // The components come from the factory rows the program registers at
  // start-up: the datastore, filter, lexer and stop list are made and the
  // policy's engine traces its calls.
  Program p(dir_, {"-user", connect(), "index", "DOCS_IDX"});
  p.wait();
  const std::string out = p.out() + p.err();
  EXPECT_NE(out.find("TEST ENGINE: dreabnd \nclass = 7, obj = 2, name = NOOP ENGINE \n"), std::string::npos) << out;
  EXPECT_NE(out.find("TEST ENGINE: dreabegx \n"), std::string::npos) << out;
  EXPECT_EQ(out.find("DRG-50607"), std::string::npos) << out;
}

TEST_F(DrserverTest, AnotherUsersPolicyAnswersAsAMissingOneAndNothingRuns) {
  make_policy(&client_);
  const std::string bob = "BOB/bob-Pw5@" + db_;
  for (const char* command : {"index", "sync", "drop"}) {
    SCOPED_TRACE(command);
    Program p(dir_, {"-user", bob, command, "APP.DOCS_IDX"});
    EXPECT_EQ(p.wait(), 3);
    const std::string out = p.out() + p.err();
    EXPECT_NE(out.find("DRG-50607: policy APP.DOCS_IDX does not exist"), std::string::npos) << out;
    EXPECT_EQ(out.find("TEST ENGINE"), std::string::npos) << out;
  }
  Program t(dir_, {"-user", bob, "test", "APP.DOCS_IDX", "1"});
  EXPECT_EQ(t.wait(), 3);
  EXPECT_NE((t.out() + t.err()).find("DRG-50607: policy APP.DOCS_IDX does not exist"), std::string::npos);
  // Unqualified, the name is BOB's own: there is none.
  Program own(dir_, {"-user", bob, "index", "DOCS_IDX"});
  EXPECT_EQ(own.wait(), 3);
  EXPECT_NE((own.out() + own.err()).find("DRG-50607: policy DOCS_IDX does not exist"), std::string::npos);
  EXPECT_EQ(query("select count(*) from DR$TEXT_INDEX_LOG"), "0");
}

TEST_F(DrserverTest, TestCommandStoresALongDocumentWholeFromTheDatastoreAndTheFilter) {
  // The filter reads the document again after the datastore's copy has
  // read it to its end: both copies are whole, past the 16,000 bytes of
  // the fetch buffer too.
  const std::size_t lengths[] = {5, 16000, 41999};
  for (const char* sql : {"create table docs (id number primary key, body long)",
                          "create table t1 (id number, document long)", "create table t2 (id number, document long)"})
    ASSERT_EQ(support::exec(&client_, sql), 0) << sql;
  std::vector<std::string> docs;
  for (std::size_t n : lengths) {
    std::string d;
    for (int i = 0; d.size() < n; ++i) d += "water " + std::to_string(i) + " fire ";
    d.resize(n);
    docs.push_back(d);
    ASSERT_EQ(support::exec(&client_, "insert into docs values (" + std::to_string(docs.size()) + ", '" + d + "')"), 0);
  }
  ASSERT_EQ(support::exec(&client_, "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;"), 0);
  ASSERT_EQ(vcicommit(&client_), 0);
  for (std::size_t i = 0; i < docs.size(); ++i) {
    SCOPED_TRACE(docs[i].size());
    ASSERT_EQ(support::exec(&client_, "delete from t1"), 0);
    ASSERT_EQ(support::exec(&client_, "delete from t2"), 0);
    ASSERT_EQ(vcicommit(&client_), 0);
    Program p(dir_, {"-user", connect(), "test", "DOCS_IDX", std::to_string(i + 1), "T1", "T2"});
    EXPECT_EQ(p.wait(), 0) << p.out() << p.err();
    for (const char* table : {"t1", "t2"}) {
      SCOPED_TRACE(table);
      EXPECT_EQ(query(std::string("select length(document) from ") + table), std::to_string(docs[i].size()));
      EXPECT_EQ(query(std::string("select count(*) from ") + table +
                      " t, docs d where t.id = 1 and d.id = " + std::to_string(i + 1) + " and t.document = d.body"),
                "1");
    }
  }
}

}  // namespace
