// A long-lived server session (the serve loop, `query P -`) whose policy
// another session changes meanwhile: its next query answers from the
// index as it is now.  The session here is one of this process; the other
// session is the real drserver program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "query/drepq.h"
#include "query/drr.h"
#include "server/drsv.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/inprocess_server.h"
#include "support/kernel_errors.h"
#include "support/program.h"
#include "support/sql_trace.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw5-secret";
constexpr const char* kAdmin = "boss-Pw9-secret";

// The text keys a query hands its handler, in the order it hands them.
struct Keys {
  DrrHead head;
  std::vector<std::string>* keys;
};

int kbind(void*, void*, std::int32_t, std::int32_t, std::int32_t, std::int32_t) { return 0; }
int kadd(void* h, std::int32_t n, const char* const* keys, const std::uint8_t*) {
  for (std::int32_t i = 0; i < n; ++i) static_cast<Keys*>(h)->keys->emplace_back(keys[i]);
  return 0;
}
int kfinish(void*) { return 0; }
int kclose(void*, std::int32_t) { return 0; }
int kdestroy(void*) { return 0; }
int kids(void*, std::int32_t, const std::uint32_t*, const std::uint8_t*) { return 1; }
int kbatch(void*) { return 100; }

extern "C" char** environ;

// A long-lived `drserver query P -` of its own process, asked one query
// at a time: each answer is what it writes up to the empty line that ends
// it (standard output and standard error in one pipe, so in the order
// written).  Waiting for that line is waiting for the answer itself.
class LongLived {
 public:
  LongLived(const std::vector<std::string>& argv, const std::string& dir) {
    int in[2] = {-1, -1};
    int out[2] = {-1, -1};
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    to_ = in[1];
    from_ = out[0];
  }
  ~LongLived() {
    if (to_ >= 0) close(to_);  // end of input: the program ends
    if (pid_ > 0) {
      int status = 0;
      while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    if (from_ >= 0) close(from_);
  }
  LongLived(const LongLived&) = delete;
  LongLived& operator=(const LongLived&) = delete;

  bool started() const { return pid_ > 0; }
  // Sends `text` as one line and answers what the program wrote up to the
  // empty line after its answer (without that line).
  std::string ask(const std::string& text) {
    const std::string line = text + "\n";
    for (std::size_t at = 0; at < line.size();) {
      const ssize_t n = write(to_, line.data() + at, line.size() - at);
      if (n <= 0) return "(write failed)";
      at += static_cast<std::size_t>(n);
    }
    for (;;) {
      if (const std::size_t end = seen_.find("\n\n"); end != std::string::npos) {
        std::string answer = seen_.substr(0, end + 1);
        seen_.erase(0, end + 2);
        return answer;
      }
      if (seen_ == "\n") {  // an answer with nothing before its empty line
        seen_.clear();
        return "";
      }
      char buf[4096];
      const ssize_t n = read(from_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return seen_ + "(ended)";
      seen_.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  pid_t pid_ = -1;
  int to_ = -1;
  int from_ = -1;
  std::string seen_;  // read and not yet answered
};

// `text` without the lines that are in `drop`.
std::string without(const std::string& text, const std::string& drop) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t nl = text.find('\n', at);
    const std::string line = text.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
    if (drop.find(line) == std::string::npos) kept += line;
    at = nl == std::string::npos ? text.size() : nl + 1;
  }
  return kept;
}

class DrserverOtherSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    dir_ = tmp_.path();
    ASSERT_NO_FATAL_FAILURE(build("t.db"));
  }

  // A database `file` of the test's folder (the one the test then uses)
  // with APP's table DOCS, its policy P, indexed, and the administrator
  // BOSS.
  void build(const std::string& file) {
    db_ = tmp_.file(file);
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}, {"boss", kAdmin, true}}, &detail), 0) << detail;
    client_.run(connect("APP"), "create table docs (id number primary key, text long)");
    for (int id = 1; id <= 12; ++id)
      client_.run(connect("APP"), "insert into docs values (" + std::to_string(id) + ", 'lamp tower " +
                                      (id % 3 == 0 ? "ships " : "") + "word" + std::to_string(id) + "')");
    client_.run(connect("APP"), "commit");
    client_.run(connect("APP"), "begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;");
    client_.run(connect("APP"), "commit");
    policy_ = std::stoi(client_.query(connect("APP"), "select pol_id from dr$policy where pol_name = 'P'"));
    client_.logoff();
    std::string out;
    ASSERT_EQ(drserver({"index", "APP.P"}, &out), 0) << out;
  }

  std::string connect(const std::string& user) const {
    return user == "APP" ? std::string("APP/") + kPassword + "@" + db_ : std::string("BOSS/") + kAdmin + "@" + db_;
  }

  // Runs the drserver program as BOSS; *out has both its streams.
  int drserver(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all{"-user", connect("BOSS")};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, dir_);
    const int status = p.wait();
    *out = p.out() + p.err();
    return status;
  }

  // Runs `sql` as APP and commits it.
  void app(const std::string& sql) {
    client_.run(connect("APP"), sql);
    client_.run(connect("APP"), "commit");
    client_.logoff();
  }

  // Inserts documents first..last as APP, each "<text> word<id>", and
  // commits them.
  void rows(int first, int last, const std::string& text) {
    for (int id = first; id <= last; ++id)
      client_.run(connect("APP"), "insert into docs values (" + std::to_string(id) + ", '" + text + " word" +
                                      std::to_string(id) + "')");
    client_.run(connect("APP"), "commit");
    client_.logoff();
  }

  // Runs the drserver program as BOSS, which must succeed.
  void boss(const std::vector<std::string>& args) {
    std::string out;
    ASSERT_EQ(drserver(args, &out), 0) << out;
  }

  // The text keys of `text` by a drserver run of its own, sorted.
  std::vector<std::string> fresh(const char* text) {
    std::vector<std::string> keys;
    std::vector<std::string> all{"-user", connect("BOSS"), "query", "APP.P", text};
    support::Program p(support::built_argv("drserver", all), {}, dir_);
    EXPECT_EQ(p.wait(), 0) << p.err();
    const std::string out = p.out();
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t nl = out.find('\n', at);
      const std::string line = out.substr(at, nl - at);
      if (const std::size_t bar = line.find('|'); bar != std::string::npos) keys.push_back(line.substr(0, bar));
      at = nl == std::string::npos ? out.size() : nl + 1;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  // The text keys of `text` queried in session `s`, sorted; *errors its
  // error stack.
  std::vector<std::string> in_session(support::InProcessServer& s, const char* text, std::string* errors) {
    return run_in(s, text, errors, true);
  }
  // The same inside the session's open transaction, which stays open.
  std::vector<std::string> in_transaction(support::InProcessServer& s, const char* text, std::string* errors) {
    return run_in(s, text, errors, false);
  }
  // in_session's work; `end` commits after the query (or rolls back after
  // its failure).
  std::vector<std::string> run_in(support::InProcessServer& s, const char* text, std::string* errors, bool end) {
    std::vector<std::string> keys;
    Keys h{};
    h.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
    h.head.ops = DrrOps{kbind, kadd, kfinish, kclose, kdestroy, kids, kbatch};
    h.keys = &keys;
    std::int32_t limits[3] = {0, 0, 0};
    KernelHandle* kh = s.kh();
    const std::string sid = std::to_string(kh->audit_session_id);
    const int rc = drepqhits(kh, "APP", sid.c_str(), policy_, text, &h, limits, nullptr);
    if (end && rc == 0)
      vcicommit(kh->connection);
    else if (end)
      vcirollback(kh->connection);
    *errors = support::error_stack_text(kh);
    drueclear(kh);
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};
  support::TempDir tmp_;
  std::string dir_;
  std::string db_;
  std::int32_t policy_ = 0;
  support::ClientSession client_;
};

// Another session's two-table optimization moves the index to the policy's
// other table and drops the one the session's earlier queries read: the
// session's next query reads the table the index is in now, as a fresh
// session's does, after each move (to table 2, back to 1, to 2 again).
TEST_F(DrserverOtherSessionTest, AQueryAfterAnotherSessionsTwoTableOptimizationReadsTheIndexWhereItIsNow) {
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  struct Case {
    const char* step;
    std::vector<std::string> args;  // the other session's run; none: only the query
  };
  const Case cases[] = {
      {"before any", {}},
      {"mode 3, to table 2", {"optimize", "APP.P", "-mode", "3"}},
      {"mode 3, back to table 1", {"optimize", "APP.P", "-mode", "3"}},
      {"mode 4, to table 2", {"optimize", "APP.P", "-mode", "4"}},
      {"mode 5, in place", {"optimize", "APP.P", "-mode", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    std::string out;
    if (!c.args.empty()) {
      ASSERT_EQ(drserver(c.args, &out), 0) << out;
    }
    for (const char* text : {"lamp", "ships", "word7 or word9"}) {
      SCOPED_TRACE(text);
      const std::vector<std::string> want = fresh(text);
      ASSERT_FALSE(want.empty());
      std::string errors;
      EXPECT_EQ(in_session(s, text, &errors), want);
      EXPECT_EQ(errors, "");
    }
  }
}

// A long-lived `query P -` whose policy another session drops (its index,
// the policy, both, the policy made again with other preferences or under
// another id, the policy's table) answers each query as a drserver run of
// its own then does: the same hits, or the same errors (DRG-11447 for a
// policy without an index, DRG-50607 for one that is gone, the stop list
// of the policy made again), never the raw VLM-00942 of a table that went.
TEST_F(DrserverOtherSessionTest, ALongLivedQuerySessionAnswersAsAFreshRunAfterAnotherSessionsDrop) {
  struct Case {
    const char* name;
    std::function<void()> change;  // the other sessions' work
  };
  const Case cases[] = {
      {"the index dropped",
       [&] {
         boss({"drop", "APP.P"});
       }},
      {"the policy dropped, its index tables left", [&] { app("begin dr_admin.drop_policy('P'); end;"); }},
      {"the index and the policy dropped",
       [&] {
         boss({"drop", "APP.P"});
         app("begin dr_admin.drop_policy('P'); end;");
       }},
      {"both made again, the policy with a stop list",
       [&] {
         boss({"drop", "APP.P"});
         app("begin dr_admin.drop_policy('P'); dr_admin.create_preference('STOPS', 'STOP_LIST'); "
             "dr_admin.set_attribute('STOPS', 'STOP_WORD', 'tower'); "
             "dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', stoplist => 'STOPS'); end;");
         boss({"index", "APP.P"});
       }},
      {"both made again under another id, the old one now another policy's",
       [&] {
         boss({"drop", "APP.P"});
         app("create table more (id number primary key, text long)");
         app("begin dr_admin.drop_policy('P'); dr_admin.create_policy('Q', 'MORE.TEXT', 'ID'); "
             "dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;");
         boss({"index", "APP.P"});
       }},
      {"the policy's table dropped", [&] { app("drop table docs"); }},
  };
  const char* const texts[] = {"lamp", "ships", "lamp and tower", "word7 or word9"};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(build("c" + std::to_string(++n) + ".db"));
    LongLived session(support::built_argv("drserver", {"-user", connect("BOSS"), "query", "APP.P", "-"}), dir_);
    ASSERT_TRUE(session.started());
    // The first answer comes after the program's start-up lines: the
    // lines of it that are no hit ("key|score").
    const std::string first = session.ask("lamp");
    std::string startup;
    for (std::size_t at = 0; at < first.size();) {
      const std::size_t nl = first.find('\n', at);
      const std::string line = first.substr(at, nl - at + 1);
      if (line.find('|') == std::string::npos) startup += line;
      at = nl + 1;
    }
    // What a run of its own answers, its start-up lines left out.
    const auto fresh_answer = [&](const char* text) {
      support::Program p(support::built_argv("drserver", {"-user", connect("BOSS"), "query", "APP.P", text}), {}, dir_);
      p.wait();
      return without(p.err(), startup) + p.out();
    };
    ASSERT_EQ(without(first, startup), fresh_answer("lamp"));
    ASSERT_NO_FATAL_FAILURE(c.change());
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      EXPECT_EQ(session.ask(text), fresh_answer(text));
    }
  }
}

}  // namespace

// A query whose reads move to a later state on their way (the handler's
// bind of a rewritten statement's result table opens the session's
// transaction; a view's DDL ends the read snapshot's) reads the policy in
// that state.  The session's snapshot is held open across another
// session's two-table optimization, as a query that began just before
// its switch holds it: its later reads run after the switch.
TEST_F(DrserverOtherSessionTest, AQueryWhoseReadsMoveOnReadsThePolicyAfterTheMove) {
  client_.run(connect("APP"), "create table res (textkey varchar2(256), score number, conid number)");
  client_.run(connect("APP"), "commit");
  client_.logoff();
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  KernelHandle* kh = s.kh();
  const std::string sid = std::to_string(kh->audit_session_id);
  // Table keys of the result table's rows of `conid`, sorted.
  const auto table_keys = [&](int conid) {
    std::vector<std::string> keys;
    const std::string all =
        support::column(kh->connection, "select textkey from res where conid = " + std::to_string(conid));
    for (std::size_t at = 0; at < all.size();) {
      const std::size_t bar = all.find('|', at);
      keys.push_back(all.substr(at, bar - at));
      at = bar == std::string::npos ? all.size() : bar + 1;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  };
  struct Case {
    const char* name;
    bool view;  // drepqhits with a view; else drepqryonce into the result table
  };
  const Case cases[] = {{"a rewritten statement's result table", false}, {"a query with a view", true}};
  int conid = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string errors;
    ASSERT_EQ(in_session(s, "lamp", &errors), fresh("lamp")) << errors;  // the policy cached
    std::vector<std::string> got;
    int rc = 0;
    {
      vci::ReadSnapshot held(kh->connection);
      ASSERT_EQ(support::column(kh->connection, "select count(*) from docs"), "12");
      std::string out;
      ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "3"}, &out), 0) << out;
      if (c.view) {
        Keys h{};
        h.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
        h.head.ops = DrrOps{kbind, kadd, kfinish, kclose, kdestroy, kids, kbatch};
        h.keys = &got;
        std::int32_t limits[3] = {0, 0, 0};
        rc = drepqhits(kh, "APP", sid.c_str(), policy_, "ships", &h, limits, "id > 0");
        std::sort(got.begin(), got.end());
      } else {
        rc = drepqryonce(kh, "APP", sid.c_str(), policy_, "ships", "res", 1, ++conid, 0);
      }
      errors = support::error_stack_text(kh);
      drueclear(kh);
    }
    EXPECT_EQ(rc, 0) << errors;
    if (rc == 0) {
      ASSERT_EQ(vcicommit(kh->connection), 0);
    } else {
      vcirollback(kh->connection);
    }
    if (!c.view) got = table_keys(conid);
    EXPECT_EQ(got, fresh("ships"));
  }
}

// A rewritten statement's run (its result table's rows committed at its
// end) leaves no read open on the session's connection: after another
// session's commit, the session's next change goes through instead of
// failing at once (54) at every try, which wedged the session's every
// later statement that writes.
TEST_F(DrserverOtherSessionTest, ARunIntoAResultTableLeavesNoReadOpenOnTheSessionsConnection) {
  client_.run(connect("APP"), "create table res (textkey varchar2(256), score number, conid number)");
  // Hits on ids close together, and many rows of the key map after them:
  // their keys are read by one query over the map in id order, which
  // stops reading with the last hit.
  for (int id = 13; id <= 420; ++id)
    client_.run(connect("APP"),
                "insert into docs values (" + std::to_string(id) + ", '" + (id <= 90 ? "early" : "later") + "')");
  client_.run(connect("APP"), "commit");
  client_.logoff();
  std::string out;
  ASSERT_EQ(drserver({"sync", "APP.P"}, &out), 0) << out;
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  KernelHandle* kh = s.kh();
  const std::string sid = std::to_string(kh->audit_session_id);
  const char* const texts[] = {"early", "early or ships", "lamp"};
  int conid = 0;
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    ASSERT_EQ(drepqryonce(kh, "APP", sid.c_str(), policy_, text, "res", 1, ++conid, 0), 0)
        << support::error_stack_text(kh);
    client_.run(connect("APP"), "insert into docs values (" + std::to_string(1000 + conid) + ", 'other')");
    client_.run(connect("APP"), "commit");
    client_.logoff();
    EXPECT_EQ(support::exec(kh->connection, "delete from res where conid = " + std::to_string(conid)), 0);
    EXPECT_EQ(vcicommit(kh->connection), 0);
  }
}

// A two-table optimization commits its switch (the policy's suffix set to
// the other table) before it drops the old table, and the drop may not
// follow (it fails, or the run dies first); the owner may set the suffix
// as well.  A long-lived session that read the suffix after the other
// table was made (DDL) follows the switch at its next query and its next
// sync, before any later DDL: the query answers as a fresh session's, and
// the sync's rows land in the table the policy names, where a fresh
// session finds them.  The state is made here as the switch leaves it:
// the other table made and filled, the suffix set and committed, the old
// table still there.
TEST_F(DrserverOtherSessionTest, ASessionFollowsTheSwitchOfTheIndexBeforeTheOldTableIsDropped) {
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  std::string errors;
  ASSERT_EQ(in_session(s, "lamp", &errors), fresh("lamp")) << errors;
  char table[32];
  std::snprintf(table, sizeof table, "DR_%05d_I1", static_cast<int>(policy_));
  const std::string t = table;
  const std::string p = std::to_string(policy_);
  client_.run(connect("APP"), "create table " + t +
                                  "T2 (word_text varchar2(64) not null, first_doc number not null, doclsize number,"
                                  " word_info long raw)");
  client_.run(connect("APP"), "create unique index " + t + "I2 on " + t + "T2 (word_text, first_doc)");
  client_.run(connect("APP"), "insert into " + t + "T2 select * from " + t + "T1");
  client_.run(connect("APP"), "commit");
  ASSERT_EQ(in_session(s, "lamp", &errors), fresh("lamp")) << errors;  // the suffix read after the DDL
  client_.run(connect("APP"),
              "insert into dr$text_index (txi_pol_id, txi_suffix) select " + p +
                  ", '1' from dual where not exists (select 1 from dr$text_index where txi_pol_id = " + p + ")");
  client_.run(connect("APP"), "update dr$text_index set txi_suffix = '2' where txi_pol_id = " + p);
  client_.run(connect("APP"), "insert into docs values (13, 'lamp tower word13')");
  client_.run(connect("APP"), "commit");
  client_.logoff();
  std::string out;
  ASSERT_EQ(drserver({"sync", "APP.P"}, &out), 0) << out;  // a session of its own: into table 2
  std::vector<std::string> want = fresh("lamp");
  ASSERT_NE(std::find(want.begin(), want.end(), "13"), want.end());
  EXPECT_EQ(in_session(s, "lamp", &errors), want);
  EXPECT_EQ(errors, "");

  client_.run(connect("APP"), "insert into docs values (14, 'lamp tower word14')");
  client_.run(connect("APP"), "commit");
  client_.logoff();
  ASSERT_EQ(s.command(drsvpolicy, DrsvCommand::kSync, "sync", "APP.P", &errors), 0) << errors;
  want = fresh("lamp");
  EXPECT_NE(std::find(want.begin(), want.end(), "14"), want.end());
  EXPECT_EQ(in_session(s, "lamp", &errors), want);
}

// A long-lived session's sync after another session's two-table
// optimization (the index moved to the other table, the old one dropped)
// writes into the table the index is in now: a fresh session's query
// finds the synced document, and the session's own query as well.
TEST_F(DrserverOtherSessionTest, ASyncAfterAnotherSessionsTwoTableOptimizationWritesWhereTheIndexIsNow) {
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  std::string errors;
  int id = 13;
  for (const char* step : {"before any", "mode 3, to table 2", "mode 4, back to table 1"}) {
    SCOPED_TRACE(step);
    std::string out;
    if (id > 13) {
      ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", id == 14 ? "3" : "4"}, &out), 0) << out;
    }
    const std::string key = std::to_string(id++);
    client_.run(connect("APP"), "insert into docs values (" + key + ", 'lamp tower word" + key + "')");
    client_.run(connect("APP"), "commit");
    client_.logoff();
    EXPECT_EQ(s.command(drsvpolicy, DrsvCommand::kSync, "sync", "APP.P", &errors), 0) << errors;
    const std::vector<std::string> want = fresh("lamp");
    EXPECT_NE(std::find(want.begin(), want.end(), key), want.end());
    EXPECT_EQ(in_session(s, "lamp", &errors), want);
  }
  for (int mode : {5, 3}) {
    SCOPED_TRACE(mode);
    std::string out;
    ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "3"}, &out), 0) << out;
    EXPECT_EQ(s.command(drsvoptimize, DrsvCommand::kOptimize, "optimize", "APP.P", &errors, mode), 0) << errors;
    EXPECT_EQ(in_session(s, "lamp", &errors), fresh("lamp"));
  }
}

// A session's lookup of its hits' text keys stays parsed from one query
// to the next.  After another session's sync of new, changed and deleted
// rows, its two-table optimization, its drop and index again over other
// rows (the key map and the id pool made anew, the ids given out again),
// and the session's own sync, each query answers as a fresh run's: hit
// sets whose keys are looked up 40 ids at a time, and one of more than 40
// ids close together that one open-ended lookup serves, in turns.
TEST_F(DrserverOtherSessionTest, ASessionsKeptKeyLookupAnswersAsAFreshRunAfterTheKeyMapChanges) {
  // "lamp" in more than 40 documents of ids close together.
  rows(13, 70, "lamp tower");
  ASSERT_NO_FATAL_FAILURE(boss({"sync", "APP.P"}));
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  struct Step {
    const char* name;
    std::function<void()> change;
  };
  const Step steps[] = {
      {"before any", [] {}},
      {"another session's sync",
       [&] {
         rows(71, 90, "ships lamp");
         app("delete from docs where id between 20 and 30");
         app("update docs set text = 'ships only' where id = 3");
         boss({"sync", "APP.P"});
       }},
      {"another session's two-table optimization",
       [&] {
         boss({"optimize", "APP.P", "-mode", "3"});
       }},
      {"another session's drop and index again over other rows",
       [&] {
         boss({"drop", "APP.P"});
         app("delete from docs where id < 10 or id > 80");
         rows(100, 130, "ships tower");
         boss({"index", "APP.P"});
       }},
      {"the session's own sync",
       [&] {
         rows(131, 140, "lamp ships");
         std::string errors;
         EXPECT_EQ(s.command(drsvpolicy, DrsvCommand::kSync, "sync", "APP.P", &errors), 0) << errors;
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(step.change());
    for (const char* text : {"lamp", "ships", "word7 or word9", "lamp and ships", "tower"}) {
      SCOPED_TRACE(text);
      const std::vector<std::string> want = fresh(text);
      std::string errors;
      EXPECT_EQ(in_session(s, text, &errors), want);
      EXPECT_EQ(errors, "");
    }
  }
}

// A session holds the text keys its queries read while nothing is
// committed to the database: a query asked again in the same state looks
// no key up, and after any change (another process's sync of new, deleted
// and re-keyed documents, another connection's commit to the key map or to
// another table, the session's own uncommitted change to the key map and
// its rollback, its own sync) every query answers as a fresh run does, the
// first time and when asked again.
TEST_F(DrserverOtherSessionTest, ASessionHoldsTheKeysItReadUntilTheDatabaseChanges) {
  // "lamp" in more than 40 documents of ids close together (the map's
  // open-ended lookup) and "ships" in a few (its lookup by id).
  rows(13, 70, "lamp tower");
  ASSERT_NO_FATAL_FAILURE(boss({"sync", "APP.P"}));
  char map[32];
  std::snprintf(map, sizeof map, "DR_%05d_KTB", policy_);
  support::InProcessServer s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("APP"), dir_));
  vci::LogonArea* conn = s.kh()->connection;
  ASSERT_EQ(support::exec(conn, "ALTER SESSION SET SQL_TRACE = TRUE"), 0);
  const std::string trace = support::sql_trace_path(tmp_, conn);
  // The executes of the key map's reverse lookup (executed and fetched in
  // one call) the session's trace records.
  const auto lookups = [&] {
    std::istringstream in(support::read_file(trace));
    std::map<std::string, bool> lookup;  // cursor -> its statement is the reverse lookup
    std::string line, parsed;
    std::size_t n = 0;
    while (std::getline(in, line)) {
      if (!parsed.empty() && line.rfind("  ", 0) == 0) lookup[parsed] = line.find("k.textkey,docid from") != line.npos;
      parsed.clear();
      std::istringstream ss(line);
      std::string date, time, call, cursor;
      if (!(ss >> date >> time >> call >> cursor)) continue;
      if (call == "PARSE") parsed = cursor;
      if (call == "EXECFETCH" && lookup[cursor]) ++n;
    }
    return n;
  };
  // Another connection, logged on before the queries, whose commit is the
  // only change between them.
  support::ClientSession other;
  other.logon(connect("APP"));
  const char* const texts[] = {"lamp", "ships", "word7 or word9", "lamp and ships", "tower"};
  constexpr std::size_t kTexts = std::size(texts);
  struct Step {
    const char* name;
    std::function<void()> change;
    bool own;  // the session's own uncommitted change: its queries see it, a fresh run would not
  };
  const Step steps[] = {
      {"before any", [] {}, false},
      {"another process's sync of new, deleted and re-keyed documents",
       [&] {
         rows(71, 90, "ships lamp");
         app("delete from docs where id between 20 and 30");
         app("update docs set id = 300 where id = 40");
         app("update docs set text = 'ships only' where id = 3");
         boss({"sync", "APP.P"});
       },
       false},
      {"another connection's commit to the key map",
       [&] {
         other.run(connect("APP"),
                   std::string("update ") + map + " set textkey = textkey || 'x' where textkey like '5%'");
         other.run(connect("APP"), "commit");
       },
       false},
      {"another connection's commit to another table",
       [&] {
         other.run(connect("APP"), "insert into docs values (500, 'none')");
         other.run(connect("APP"), "commit");
       },
       false},
      {"the session's own uncommitted key map change",
       [&] { ASSERT_EQ(support::exec(conn, std::string("delete from ") + map + " where textkey like '1%'"), 0); },
       true},
      {"the session's rollback", [&] { ASSERT_EQ(vcirollback(conn), 0); }, false},
      {"the session's own sync",
       [&] {
         rows(131, 140, "lamp ships");
         std::string errors;
         EXPECT_EQ(s.command(drsvpolicy, DrsvCommand::kSync, "sync", "APP.P", &errors), 0) << errors;
       },
       false},
  };
  std::vector<std::string> last[kTexts];  // the fresh answers of the step before
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    ASSERT_NO_FATAL_FAILURE(step.change());
    // The session's answers, first and again, then a fresh run's (whose
    // logon commits: it comes after them).
    std::vector<std::string> got[kTexts][2];
    std::size_t looked_up[kTexts][2] = {};
    for (std::size_t i = 0; i < kTexts; ++i) {
      for (int time = 0; time < 2; ++time) {
        const std::size_t looked = lookups();
        std::string errors;
        got[i][time] = step.own ? in_transaction(s, texts[i], &errors) : in_session(s, texts[i], &errors);
        EXPECT_EQ(errors, "") << texts[i];
        looked_up[i][time] = lookups() - looked;
      }
    }
    for (std::size_t i = 0; i < kTexts; ++i) {
      SCOPED_TRACE(texts[i]);
      // A fresh run would wait for the session's open transaction and not
      // see its change: under it, the answers of the state before it less
      // the keys it deleted.
      std::vector<std::string> want = last[i];
      if (step.own)
        std::erase_if(want, [](const std::string& k) { return k[0] == '1'; });
      else
        want = fresh(texts[i]);
      EXPECT_EQ(got[i][0], want);
      EXPECT_EQ(got[i][1], want);
      // The first query after a change reads the keys (a later one may
      // find its ids held by the queries before it); asked again in the
      // same state, a query reads none.  (In the session's own
      // transaction the answers show that no held key was given: the held
      // ones still hold the keys it deleted.)
      if (!want.empty() && !step.own) {
        EXPECT_TRUE(i != 0 || looked_up[i][0] > 0) << looked_up[i][0];
        EXPECT_EQ(looked_up[i][1], 0u);
      }
      last[i] = want;
    }
  }
}
