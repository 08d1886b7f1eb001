// Runs of one policy in two sessions, through the real drserver: a full
// index or a sync holds its policy, and another session's index, sync or
// two-table optimization of it meanwhile is refused, naming the policy and
// the holding session; a killed run holds nothing.
// Afterwards the text key map holds every key once and a query finds each
// document once.
//
// The first run is held where the test wants it by the policy's user
// filter, a script of the test: while the gate file CLOSED exists, the
// first run to reach the document holding "gatekeeper" makes the file
// WAITING and waits there until CLOSED goes (or its server does); every
// other run passes.  The test waits for WAITING, an observed event, and
// the run then holds the policy for as long as the test keeps the gate
// closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kApp = "app-Pw7-secret";
constexpr const char* kBoss = "boss-Pw9-secret";
constexpr int kDocs = 24;         // documents of the table
constexpr int kGateDoc = 7;       // the document holding "gatekeeper"
constexpr int kChanged = 9;       // the document the second session's run finds changed
constexpr int kMostPolls = 6000;  // polls of 10 ms while waiting for an event: a bound, not a timing

class DrserverHoldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    busy_.set("5000");
    home_env_.set(home_.path());
    tmpdir_.set(scratch_.path());
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kApp}, {"boss", kBoss, true}}, &detail), 0) << detail;
    ASSERT_EQ(::mkdir(home_.file("bin").c_str(), 0755), 0);
    home_.write("bin/gate",
                "#!/bin/sh\n"
                "if [ -e '" +
                    gate("CLOSED") + "' ] && grep -q gatekeeper \"$1\" && mkdir '" + gate("TAKEN") +
                    "' 2>/dev/null; then\n"
                    "  : > '" +
                    gate("WAITING") +
                    "'\n"
                    "  while [ -e '" +
                    gate("CLOSED") +
                    "' ] && kill -0 $PPID 2>/dev/null; do sleep 0.01; done\n"
                    "fi\n"
                    "cat \"$1\" > \"$2\"\n",
                0755);
    run("create table docs (id number primary key, text long)");
    for (int id = 1; id <= kDocs; ++id)
      run("insert into docs values (" + std::to_string(id) + ", '" + text(id, "") + "')");
    run("begin dr_admin.create_preference('GATE', 'USER_FILTER'); end;");
    run("begin dr_admin.set_attribute('GATE', 'PROGRAM', 'gate'); end;");
    run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', filter => 'GATE'); end;");
    run("commit");
    policy_ = app_.query(connect("APP"), "select pol_id from dr$policy where pol_name = 'P'");
    ASSERT_FALSE(policy_.empty());
    ktb_ = "APP.DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_KTB";
    const support::ProgramRun index = drserver("APP", {"index", "P"});
    ASSERT_EQ(index.status, 0) << index.out << index.err;
  }

  std::string connect(const std::string& user) const {
    return user == "APP" ? "APP/" + std::string(kApp) + "@" + db_ : "BOSS/" + std::string(kBoss) + "@" + db_;
  }
  std::string gate(const char* name) const { return tmp_.file(name); }

  // Document `id`'s text: every document holds "lamp", one "gatekeeper",
  // and `extra` after them.
  static std::string text(int id, const std::string& extra) {
    static const char* const kWords[] = {"tower", "ships", "light", "morning", "bread", "flour"};
    std::string t = std::string("lamp ") + kWords[id % 6] + " " + kWords[(id / 6) % 6];
    if (id == kGateDoc) t += " gatekeeper";
    return extra.empty() ? t : t + " " + extra;
  }

  void run(const std::string& sql) { app_.run(connect("APP"), sql); }
  // The first column of `sql` read by the administrator, '|'-joined.
  std::string query(const std::string& sql) { return boss_.query(connect("BOSS"), sql); }

  support::ProgramRun drserver(const std::string& user, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", connect(user)};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, tmp_.path());
  }

  // Closes the gate and starts `drserver <command> P` as APP; answers once
  // the run waits at the gate (null when it never did: a failure).
  std::unique_ptr<support::Program> held(const std::string& command) {
    tmp_.write("CLOSED", "");
    auto p = std::make_unique<support::Program>(
        support::built_argv("drserver", {"-user", connect("APP"), command, "P"}), "", tmp_.path());
    bool waiting = false;
    for (int i = 0; i < kMostPolls && !waiting && p->running(); ++i) {
      waiting = std::filesystem::exists(gate("WAITING"));
      if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waiting = waiting || std::filesystem::exists(gate("WAITING"));
    EXPECT_TRUE(waiting) << command << " never reached the gate: " << p->out() << p->err();
    return waiting ? std::move(p) : nullptr;
  }
  // Opens the gate for every run after.
  void open() {
    std::filesystem::remove(gate("CLOSED"));
    std::filesystem::remove(gate("WAITING"));
    std::filesystem::remove(gate("TAKEN"));
  }

  // The holds of the policy without an end time: their sessions' ids.
  std::string holds() {
    return query("select txil_server_id from DR$TEXT_INDEX_LOG where txil_pol_id = " + policy_ +
                 " and txil_oper_stage = 'S' and txil_end_time is null order by 1");
  }

  // The keys of the hits of `drserver query P word`, in order.
  std::vector<int> found(const std::string& word) {
    const support::ProgramRun q = drserver("APP", {"query", "P", word});
    EXPECT_EQ(q.status, 0) << q.out << q.err;
    std::vector<int> keys;
    for (std::size_t at = 0; at < q.out.size();) {
      const std::size_t eol = q.out.find('\n', at);
      const std::string line = q.out.substr(at, eol - at);
      if (line.find('|') != std::string::npos) keys.push_back(std::stoi(line));
      at = eol == std::string::npos ? q.out.size() : eol + 1;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // Every key once in the key map, and a query of a word each document
  // holds finding each document once.
  void once() {
    EXPECT_EQ(query("select count(*) || ',' || count(distinct textkey) from " + ktb_),
              std::to_string(kDocs) + "," + std::to_string(kDocs));
    std::vector<int> all;
    for (int id = 1; id <= kDocs; ++id) all.push_back(id);
    EXPECT_EQ(found("lamp"), all);
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};   // cheap password hashes
  support::ScopedEnv busy_{"VLM_BUSY_TIMEOUT"};  // a run that waits on a lock fails after five seconds
  support::ScopedEnv home_env_{"VELMOR_HOME"};   // where the user filter's program lives
  support::ScopedEnv tmpdir_{"TMPDIR"};          // the user filter's files, left behind by a killed run
  support::TempDir tmp_;                         // the database, the gate's files
  support::TempDir home_;                        // VELMOR_HOME
  support::TempDir scratch_;                     // TMPDIR
  support::ClientSession app_;                   // APP's session
  support::ClientSession boss_;                  // the administrator's session
  std::string db_;                               // database file
  std::string policy_;                           // policy id
  std::string ktb_;                              // the policy's text key map
};

// While APP's index or sync of P waits at the gate, the administrator's
// run or drop of P in another session is refused: exit 3, the holder's operation,
// the policy as written and the holding session named, a sync's keys left
// queued.  A sync beside a sync too: with the held sync's own key changed
// again it would index the newer text, and the held sync then map the key
// to the older text it read.  When the first run ends, a last sync takes
// what is left: the changed document is found by its new word, and every
// key is once in the key map and in a query's hits.
TEST_F(DrserverHoldTest, ARunOfAnotherSessionIsRefusedWhileAnIndexOrASyncHoldsThePolicy) {
  struct Case {
    const char* first;                // APP's run, held at the gate
    std::vector<std::string> second;  // the administrator's command meanwhile
    int changed;                      // the document changed before it
    const char* says;                 // its message
  };
  const char* const kIndexing = "DRG-11498: policy APP.P is being indexed by session ";
  const char* const kSyncing = "DRG-11499: policy APP.P is being synchronized by session ";
  const Case cases[] = {
      {"index", {"index", "APP.P"}, kChanged, kIndexing},
      {"index", {"sync", "APP.P"}, kChanged, kIndexing},
      {"index", {"optimize", "APP.P", "-mode", "3"}, kChanged, kIndexing},
      {"sync", {"index", "APP.P"}, kChanged, kSyncing},
      {"sync", {"optimize", "APP.P", "-mode", "4"}, kChanged, kSyncing},
      {"sync", {"sync", "APP.P"}, kChanged, kSyncing},
      {"sync", {"sync", "APP.P"}, kGateDoc, kSyncing},
      {"index", {"drop", "APP.P"}, kChanged, kIndexing},
      {"sync", {"drop", "APP.P"}, kChanged, kSyncing},
  };
  int round = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " held, then " + c.second[0] + " of document " + std::to_string(c.changed));
    const std::string letter(1, static_cast<char>('a' + round++));
    // The held sync has the gate's document to index.
    run("update docs set text = '" + text(kGateDoc, "round" + letter) + "' where id = " + std::to_string(kGateDoc));
    run("commit");
    std::unique_ptr<support::Program> first = held(c.first);
    ASSERT_NE(first, nullptr);
    // The held run's session: the one server registered now.
    const std::string holder = query("select ser_audsid from DR$SERVER");
    ASSERT_FALSE(holder.empty());
    ASSERT_EQ(holder.find('|'), std::string::npos) << holder;
    // A change that the second run would index.
    const std::string word = "zebra" + letter;
    run("update docs set text = '" + text(c.changed, word) + "' where id = " + std::to_string(c.changed));
    run("commit");
    const support::ProgramRun second = drserver("BOSS", c.second);
    EXPECT_EQ(second.status, 3) << second.out << second.err;
    EXPECT_NE(second.err.find(std::string(c.says) + holder + ":"), std::string::npos) << second.out << second.err;
    EXPECT_EQ(query("select count(*) from dr$pending where pnd_key = '" + std::to_string(c.changed) + "'"), "1");
    open();
    EXPECT_EQ(first->wait(), 0) << first->out() << first->err();
    const support::ProgramRun sync = drserver("APP", {"sync", "P"});
    ASSERT_EQ(sync.status, 0) << sync.out << sync.err;
    EXPECT_EQ(holds(), "");
    EXPECT_EQ(query("select count(*) from dr$pending"), "0");
    EXPECT_EQ(found(word), std::vector<int>{c.changed});
    ASSERT_NO_FATAL_FAILURE(once());
  }
}

// A run killed while it holds the policy leaves its hold row without an
// end time, but its session is gone and so is the hold: the next index
// runs, a sync then takes the keys a killed sync had taken, and every key
// is once in the key map and in a query's hits.
TEST_F(DrserverHoldTest, AKilledRunHoldsNothing) {
  for (const char* command : {"index", "sync"}) {
    SCOPED_TRACE(command);
    run("update docs set text = '" + text(kGateDoc, command) + "' where id = " + std::to_string(kGateDoc));
    run("commit");
    std::unique_ptr<support::Program> first = held(command);
    ASSERT_NE(first, nullptr);
    const std::string holder = holds();
    ASSERT_FALSE(holder.empty());
    first->signal(SIGKILL);
    first->wait();
    EXPECT_EQ(holds(), holder);  // still there, of a session that is gone
    open();
    const support::ProgramRun index = drserver("APP", {"index", "P"});
    ASSERT_EQ(index.status, 0) << index.out << index.err;
    const support::ProgramRun sync = drserver("APP", {"sync", "P"});
    ASSERT_EQ(sync.status, 0) << sync.out << sync.err;
    EXPECT_EQ(query("select count(*) from dr$pending"), "0");
    EXPECT_EQ(query("select count(*) from DRQ_INPROG"), "0");
    EXPECT_EQ(holds(), "");  // the killed run's row was taken over and ended
    ASSERT_NO_FATAL_FAILURE(once());
  }
}

}  // namespace
