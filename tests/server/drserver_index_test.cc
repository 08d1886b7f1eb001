// A policy indexed end to end through the real programs: documents loaded
// with rirozav, a policy made with dr_admin, then `drserver index`, `sync`
// and `drop`, by its owner, another user and an administrator.  The index
// table's rows are decoded with the posting-list readers and compared,
// document by document (by text key), with what a tokenizer of this test
// sees in the documents.  Where a failure must be injected into a sync,
// the sync runs in a server session of the test's own process, through
// the same command code as drserver's.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "components/drcregister.h"
#include "document/drsx.h"
#include "index/dre.h"
#include "index/drebc.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "platform/db/call/fault.h"
#include "platform/db/call/session.h"
#include "platform/db/vci.h"
#include "server/drsv.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/inprocess_server.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

// A run of the build's program `name` in the test directory `dir`.
class Program : public support::Program {
 public:
  Program(const std::string& dir, const std::string& name, const std::vector<std::string>& args)
      : support::Program(support::built_argv(name, args), {}, dir) {}
};

// A document as a tokenizer sees it: word -> its positions, from 1.
using Tokens = std::map<std::string, std::vector<std::uint32_t>>;
// Documents by text key.
using Index = std::map<std::string, Tokens>;

// Most polls while waiting for a program (each 10 ms): a bound on a wait.
constexpr int kMostPolls = 6000;

// The words the documents are made of.
const char* const kWords[] = {
    "a",     "keeper",  "lamp",   "tower",   "ships",   "light",   "morning", "book",   "bread",  "flour",
    "water", "salt",    "time",   "dough",   "rest",    "oven",    "steam",   "crust",  "colour", "sparrow",
    "finch", "robin",   "feeder", "snow",    "patch",   "january", "roads",   "rivers", "hills",  "traveller",
    "long",  "before",  "easy",   "way",     "through", "evening", "climbed", "ninety", "steps",  "never",
    "meet",  "steered", "wrote",  "passing", "nobody",  "read",    "good",    "needs",  "only",   "mixed",
    "left",  "folded",  "again",  "most",    "work",    "waiting", "hot",     "little", "give",   "winter",
};

// Upper-cased words with their positions: letters run together, anything
// else separates.
Tokens tokenize(const std::string& text) {
  Tokens out;
  std::uint32_t pos = 0;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    out[word].push_back(++pos);
    word.clear();
  };
  for (char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
      word += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    else
      flush();
  }
  flush();
  return out;
}

class DrserverIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    dir_ = tmp_.path();
    db_ = tmp_.file("t.db");
    std::string detail;
    std::vector<support::DbUser> users{{"app", kPassword}};
    for (const User& u : kUsers) users.push_back({u.name, u.password, u.admin});
    ASSERT_EQ(support::make_database(db_, users, &detail), 0) << detail;
    ASSERT_EQ(handle_.create(), 0);
    kh_ = handle_.get();
  }
  void TearDown() override {
    logoff();
    for (auto& [name, lda] : others_)
      if (lda.session != nullptr) vcilogoff(&lda);
  }

  std::string connect() const { return std::string("APP/") + kPassword + "@" + db_; }

  // The other users: BEA, who owns tables and policies of her own, BOB,
  // who owns nothing, and the administrator BOSS.
  struct User {
    const char* name;
    const char* password;
    bool admin;
  };
  static constexpr User kUsers[] = {
      {"BEA", "bea-Pw8-secret", false}, {"BOB", "bob-Pw7-secret", false}, {"BOSS", "boss-Pw9-secret", true}};

  std::string connect(const std::string& user) const {
    if (user == "APP") return connect();
    for (const User& u : kUsers)
      if (user == u.name) return user + "/" + u.password + "@" + db_;
    ADD_FAILURE() << "no user " << user;
    return {};
  }

  // The session of `user` (APP's is the client session), logged on once.
  vci::LogonArea* session(const std::string& user) {
    if (user == "APP") {
      logon();
      return &client_.lda;
    }
    vci::LogonArea& lda = others_[user];
    if (lda.session == nullptr) {
      vci::HostArea hda;
      EXPECT_EQ(vcilogon(&lda, &hda, connect(user).c_str(), -1, 0, -1, -1), 0) << user;
    }
    return &lda;
  }

  // Runs one statement (or "commit") as `user`.
  void run_as(const std::string& user, const std::string& sql) {
    vci::LogonArea* lda = session(user);
    if (sql == "commit") {
      ASSERT_EQ(vcicommit(lda), 0);
      return;
    }
    ASSERT_EQ(support::exec(lda, sql), 0) << user << ": " << sql;
  }

  // The first column of a query as `user`, '|'-joined; ends with a commit.
  std::string query_as(const std::string& user, const std::string& sql) {
    vci::LogonArea* lda = session(user);
    std::string out = support::column(lda, sql);
    vcicommit(lda);
    return out;
  }

  // Runs drserver as `user`; answers its exit status, its output in *out.
  int drserver_as(const std::string& user, const std::vector<std::string>& args, std::string* out = nullptr) {
    std::vector<std::string> all{"-user", connect(user)};
    all.insert(all.end(), args.begin(), args.end());
    Program p(dir_, "drserver", all);
    const int status = p.wait();
    if (out != nullptr) *out = p.out() + p.err();
    return status;
  }

  void logon() { client_.logon(connect()); }
  void logoff() { client_.logoff(); }

  // Runs one statement (or "commit") on the client session.
  void run(const std::string& sql) { client_.run(connect(), sql); }

  // The first column of a query, '|'-joined; the read ends with a commit.
  std::string query(const std::string& sql) { return client_.query(connect(), sql); }

  // A document of 5 to `most` words, some separated by commas and
  // newlines.
  std::string document(int most) {
    std::uniform_int_distribution<int> count(5, most);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kWords)) - 1);
    std::uniform_int_distribution<int> sep(0, 9);
    std::string text;
    const int n = count(rng_);
    for (int i = 0; i < n; ++i) {
      if (i > 0) {
        const int s = sep(rng_);
        text += s == 0 ? ", " : s == 1 ? "\n" : " ";
      }
      text += kWords[pick(rng_)];
    }
    return text;
  }

  // Table DOCS (ID, TEXT) with `n` documents loaded by rirozav, and
  // policy P of APP on its text with every default preference but, when
  // `memory` is given, an engine whose batches hold that many bytes.
  void load(int n, int most, int memory = 0) {
    run("create table docs (id number primary key, text long)");
    run("commit");
    std::string file;
    for (int id = 1; id <= n; ++id) {
      docs_[id] = document(most);
      file += "<TEXTSTART: ID=" + std::to_string(id) + ">\n" + docs_[id] + "\n<TEXTEND>\n";
    }
    tmp_.write("docs.load", file);
    Program p(dir_, "rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load"});
    ASSERT_EQ(p.wait(), 0) << p.out() << p.err();
    ASSERT_EQ(query("select count(*) from docs"), std::to_string(n));
    if (memory > 0) {
      run("begin dr_admin.create_preference('SMALL_BATCHES', 'BASE_ENGINE'); end;");
      run("begin dr_admin.set_attribute('SMALL_BATCHES', 'INDEX_MEMORY', '" + std::to_string(memory) + "'); end;");
      run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', engine => 'SMALL_BATCHES'); end;");
    } else {
      run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;");
    }
    run("commit");
    policy_ = query("select pol_id from dr$policy where pol_name = 'P'");
    ASSERT_FALSE(policy_.empty());
    prefix_ = "DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_";
  }

  // Gives the documents from..to, every step-th, a new text of 5 to
  // `most` words (not committed).
  void replace_every(int from, int to, int step, int most) {
    for (int id = from; id <= to; id += step) {
      docs_[id] = document(most);
      run("update docs set text = '" + docs_[id] + "' where id = " + std::to_string(id));
    }
  }

  // Runs drserver as `user` with `args`; answers its exit status, its
  // output in *out.
  int drserver(const std::vector<std::string>& args, std::string* out = nullptr, const std::string& user = "APP") {
    std::vector<std::string> all{"-user", connect(user)};
    all.insert(all.end(), args.begin(), args.end());
    Program p(dir_, "drserver", all);
    const int status = p.wait();
    if (out != nullptr) *out = p.out() + p.err();
    return status;
  }

  // What the test's documents should give, by key.
  Index expected() const {
    Index out;
    for (const auto& [id, text] : docs_) out[std::to_string(id)] = tokenize(text);
    return out;
  }

  // The keys of the test's documents that hold `word`, one per line in key
  // order.
  std::string keys_holding(const std::string& word) const {
    std::set<int> ids;
    for (const auto& [key, tokens] : expected())
      if (tokens.count(word) != 0) ids.insert(std::stoi(key));
    std::string keys;
    for (int id : ids) keys += std::to_string(id) + "\n";
    return keys;
  }
  // The keys of a query's hits (its "key|score" lines), one per line in
  // key order.
  static std::string listed(const std::string& hits) {
    std::set<int> ids;
    std::istringstream lines(hits);
    for (std::string line; std::getline(lines, line);) ids.insert(std::stoi(line.substr(0, line.find('|'))));
    std::string keys;
    for (int id : ids) keys += std::to_string(id) + "\n";
    return keys;
  }

  // The index as stored: every row of I1T1 decoded, the documents named by
  // their keys in KTB; ids the key map no longer holds (removed or
  // replaced documents) are left out.  Of APP's policy P, or read on `lda`
  // from the tables "<prefix>KTB" and "<prefix>I1T1".
  Index decoded() {
    logon();
    return decoded(&client_.lda, prefix_);
  }
  Index decoded(vci::LogonArea* lda, const std::string& prefix) {
    std::map<std::uint32_t, std::string> keys;
    {
      vci::CursorArea c{};
      char key[300];
      std::uint32_t id = 0;
      EXPECT_EQ(VOPEN(&c, lda), 0);
      EXPECT_EQ(VPARSE(&c, ("select textkey, docid from " + prefix + "KTB").c_str()), 0);
      VDEFIN(&c, 1, key, sizeof key, vci::kExtString);
      VDEFIN(&c, 2, &id, 4, vci::kExtUnsigned);
      EXPECT_EQ(VEXN(&c, 1, 0), 0);
      while (VFETCH(&c) == 0) EXPECT_TRUE(keys.emplace(id, key).second) << id;
      VCLOSE(&c);
    }
    Index out;
    vci::CursorArea c{};
    char word[80];
    std::uint32_t size = 0;
    std::vector<std::uint8_t> info(70000);
    std::uint16_t infolen = 0;
    EXPECT_EQ(VOPEN(&c, lda), 0);
    EXPECT_EQ(VPARSE(&c, ("select word_text, doclsize, word_info from " + prefix + "I1T1").c_str()), 0);
    VDEFIN(&c, 1, word, sizeof word, vci::kExtString);
    VDEFIN(&c, 2, &size, 4, vci::kExtUnsigned);
    VDEFIN(&c, 3, info.data(), static_cast<std::int32_t>(info.size()), vci::kExtLongRaw, -1, nullptr, nullptr, -1, -1,
           &infolen);
    EXPECT_EQ(VEXN(&c, 1, 0), 0);
    while (VFETCH(&c) == 0) {
      std::vector<std::uint8_t> whole(size);
      std::uint32_t got = 0;
      if (size > 0) VFLNG(&c, 3, whole.data(), static_cast<std::int32_t>(size), vci::kExtLongRaw, &got, 0);
      EXPECT_EQ(got, size) << word;
      DrebcReader r;
      EXPECT_EQ(drebcopen(kh_, &r, whole.data(), got), 0) << word;
      std::uint32_t doc = 0;
      int rc = 0;
      while ((rc = drebcskip(&r, 0, &doc, 0)) == 0) {
        DrebcEntry e{};
        auto k = keys.find(doc);
        while (drebcpos(&r, 0, &e, 0) == 0)
          if (k != keys.end()) out[k->second][word].push_back(e.pos);
      }
      EXPECT_EQ(rc, 2) << word;
      EXPECT_EQ(r.broken, 0) << word;
    }
    VCLOSE(&c);
    for (auto& [key, tokens] : out)
      for (auto& [w, positions] : tokens) std::sort(positions.begin(), positions.end());
    return out;
  }

  // The keys whose documents `seen` holds neither as `old` nor as `now`
  // has them (a document missing from an index counts as one state).
  static std::vector<std::string> neither(const Index& seen, const Index& old, const Index& now) {
    std::set<std::string> keys;
    for (const Index* ix : {&old, &now, &seen})
      for (const auto& [key, tokens] : *ix) keys.insert(key);
    std::vector<std::string> out;
    for (const std::string& key : keys) {
      auto state = [&key](const Index& ix) {
        auto at = ix.find(key);
        return at == ix.end() ? std::optional<Tokens>() : std::optional<Tokens>(at->second);
      };
      const auto is = state(seen);
      if (is != state(old) && is != state(now)) out.push_back(key);
    }
    return out;
  }

  // A query from another process at every commit of a sync (see its tests).
  void QueryDuringSync(const char* pipeline);

  // P indexed over 300 documents written out in small batches, then a
  // third of them replaced and every 30th deleted (`added` more inserted):
  // the documents before in *old, after in *now, committed, not synced.
  void ChangeForSync(Index* old, Index* now, int added = 0) {
    load(300, 30, 65536);
    std::string out;
    ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
    *old = expected();
    replace_every(1, 300, 3, 30);
    for (int id = 2; id <= 300; id += 30) {
      docs_.erase(id);
      run("delete from docs where id = " + std::to_string(id));
    }
    for (int id = 301; id <= 300 + added; ++id) {
      docs_[id] = document(30);
      run("insert into docs (id, text) values (" + std::to_string(id) + ", '" + docs_[id] + "')");
    }
    run("commit");
    *now = expected();
  }

  // Syncs P in a server session of this process, calling at_commit(n)
  // right after its n-th commit (the sync waits meanwhile, so what the
  // call sees is what a kill right after that commit leaves).  *commits
  // counts them.
  void SyncWatchingCommits(const std::function<void(int)>& at_commit, int* commits) {
    support::InProcessServer server;
    ASSERT_NO_FATAL_FAILURE(server.start(connect(), dir_));
    *commits = 0;
    bool inside = false;  // the call's own work commits nothing of the sync's
    vdb::session_commit_watch([&](vci::Session*) {
      if (inside) return;
      inside = true;
      at_commit(++*commits);
      inside = false;
    });
    std::string errors;
    const int rc = server.command(drsvpolicy, DrsvCommand::kSync, "sync", "P", &errors);
    vdb::session_commit_watch({});
    ASSERT_EQ(rc, 0) << errors;
  }

  // The stages of the policy's index log with their end marks.
  std::string stages() {
    return query(
        "select txil_operation || txil_oper_stage || case when txil_end_time is null then '-' else 'E' "
        "end from DR$TEXT_INDEX_LOG where txil_pol_id = " +
        policy_ + " order by txil_run_seq, txil_oper_stage");
  }

  // APP's objects other than its table, names '|'-joined.
  std::string objects() {
    return query(
        "select object_name from all_objects where owner = 'APP' and object_name <> 'DOCS' "
        "order by object_name");
  }

  // The first column of `sql` run on the database file itself (not through
  // the call interface), '|'-joined; "?" when it cannot run.  The client
  // session is logged off first, so that it holds nothing open.
  std::string file_query(const std::string& sql) {
    logoff();
    sqlite3* db = nullptr;
    std::string out = "?";
    if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        out.clear();
        for (bool first = true; sqlite3_step(st) == SQLITE_ROW; first = false) {
          const unsigned char* v = sqlite3_column_text(st, 0);
          out += std::string(first ? "" : "|") + (v != nullptr ? reinterpret_cast<const char*>(v) : "~");
        }
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }

  // What the database file's own integrity check answers.
  std::string integrity() { return file_query("pragma integrity_check"); }

  // The index rows and the key map of P as the database file `path` stores
  // them, row for row in their stored order, read from the file itself.
  std::string stored(const std::string& path) {
    const std::string table = "APP." + prefix_;
    std::string out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const std::string& sql :
         {"select word_text || ',' || first_doc || ',' || doclsize || ',' || hex(word_info) from \"" + table +
              "I1T1\" order by rowid",
          "select textkey || '=' || docid from \"" + table + "KTB\" order by rowid"}) {
      sqlite3_stmt* st = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      while (sqlite3_step(st) == SQLITE_ROW)
        out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + "\n";
      sqlite3_finalize(st);
      out += "--\n";
    }
    sqlite3_close(db);
    return out;
  }

  // Logs every session of the test off: the database file is closed then.
  void close_sessions() {
    logoff();
    for (auto& [user, lda] : others_)
      if (lda.session != nullptr) vcilogoff(&lda);
    others_.clear();
  }

  // Copies the closed database file `from` to a file `name` of the test
  // directory; the copy's path.  The file's write-ahead log must be empty
  // (the last session to close it copies its commits into the file).
  std::string copy(const std::string& from, const std::string& name) {
    const std::string wal = from + "-wal";
    if (std::filesystem::exists(wal)) {
      EXPECT_EQ(std::filesystem::file_size(wal), 0u) << wal << " holds commits";
    }
    const std::string path = tmp_.file(name);
    std::filesystem::copy_file(from, path);
    return path;
  }

  static constexpr const char* kPassword = "app-Pw7-secret";
  support::ScopedEnv cost_{"VLM_PWHASH_COST"};    // cheap password hashes
  support::TempDir tmp_;                          // the test's directory
  support::ScopedKernelHandle handle_;            // the handle of the posting-list readers
  std::string dir_;                               // test directory
  std::string db_;                                // database file
  KernelHandle* kh_ = nullptr;                    // for the posting-list readers
  support::ClientSession client_;                 // APP's session
  std::map<std::string, vci::LogonArea> others_;  // the other users' sessions, by name
  std::mt19937 rng_{20261214};                    // fixed seed: the same documents every run
  std::map<int, std::string> docs_;               // the table's documents as they should be
  std::string policy_;                            // policy id
  std::string prefix_;                            // "DR_nnnnn_"
};

TEST_F(DrserverIndexTest, IndexSyncAndDropOfALoadedTable) {
  load(50, 40);

  // A full index: begin, populate, end.
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(stages(), "CSE|CIE|CPE|CTE");  // the run's hold (run 0), then its stages
  EXPECT_EQ(query("select txil_doc_processed_cnt from DR$TEXT_INDEX_LOG where txil_pol_id = " + policy_ +
                  " and txil_oper_stage = 'P'"),
            "50");
  EXPECT_EQ(query("select count(*) from " + prefix_ + "KTB"), "50");
  EXPECT_EQ(query("select ltype from " + prefix_ + "LST"), "F");
  EXPECT_EQ(decoded(), expected());
  const std::string made = objects();
  EXPECT_EQ(made, prefix_ + "I1I1|" + prefix_ + "I1T1|" + prefix_ + "KID|" + prefix_ + "KIK|" + prefix_ + "KSQ|" +
                      prefix_ + "KTB|" + prefix_ + "LIX|" + prefix_ + "LST|" + prefix_ + "SQR|" + prefix_ + "SRI");

  // 5 inserts, 3 updates, 2 deletes; sync indexes exactly those.
  for (int id = 51; id <= 55; ++id) {
    docs_[id] = document(30);
    run("insert into docs values (" + std::to_string(id) + ", '" + docs_[id] + "')");
  }
  for (int id : {2, 3, 4}) {
    docs_[id] = document(30);
    run("update docs set text = '" + docs_[id] + "' where id = " + std::to_string(id));
  }
  for (int id : {5, 6}) {
    docs_.erase(id);
    run("delete from docs where id = " + std::to_string(id));
  }
  run("commit");
  EXPECT_NE(query("select count(*) from dr$pending"), "0");
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(query("select count(*) from dr$pending"), "0");
  EXPECT_EQ(query("select count(*) from DRQ_INPROG"), "0");
  EXPECT_EQ(query("select count(*) from " + prefix_ + "KTB"), "53");
  const Index synced = decoded();
  EXPECT_EQ(synced, expected());
  // With nothing queued, a sync changes nothing.
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(decoded(), synced);

  // A fresh full index of the table gives the same documents.
  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  EXPECT_EQ(objects(), "");
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(decoded(), synced);

  // Drop removes every object of the policy.
  EXPECT_EQ(objects(), made);
  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  EXPECT_EQ(objects(), "");
}

// APP's policy runs for APP and for an administrator, who read its rows of
// the dictionary's shared tables (the policy, its queued keys, its index
// log) as the kernel does; another user sees none of them, and the policy
// is missing for it.
TEST_F(DrserverIndexTest, APolicysRowsAreItsOwnersAndAnAdministratorsOnly) {
  load(20, 20);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  for (int id = 21; id <= 22; ++id) {
    docs_[id] = document(20);
    run("insert into docs values (" + std::to_string(id) + ", '" + docs_[id] + "')");
  }
  run("commit");
  logoff();

  // What each user reads of APP's rows.
  struct Case {
    const char* sql;   // a count over a shared table
    const char* app;   // for APP
    const char* bob;   // for BOB
    const char* boss;  // for the administrator
  };
  const Case cases[] = {
      {"select count(*) from dr$policy", "1", "0", "1"},
      {"select count(*) from dr$pending", "2", "0", "2"},
      {"select count(*) from DR$TEXT_INDEX_LOG", "4", "0", "4"},
      {"select count(*) from DR$TEXT_INDEX_LOG where txil_first_doc is not null or txil_last_doc is not null", "1", "0",
       "1"},
  };
  for (const Case& c : cases) {
    for (const auto& [user, expected] : {std::pair{"APP", c.app}, {"BOB", c.bob}, {"BOSS", c.boss}}) {
      vci::LogonArea lda{};
      vci::HostArea hda;
      ASSERT_EQ(vcilogon(&lda, &hda, connect(user).c_str(), -1, 0, -1, -1), 0) << user;
      int code = 0;
      EXPECT_EQ(support::column(&lda, c.sql, &code), expected) << user << ": " << c.sql;
      EXPECT_EQ(code, 0) << user << ": " << c.sql;
      vcilogoff(&lda);
    }
  }

  // For BOB the policy is missing; the administrator indexes and queries it.
  EXPECT_EQ(drserver({"index", "APP.P"}, &out, "BOB"), 3);
  EXPECT_NE(out.find("DRG-50607"), std::string::npos) << out;
  ASSERT_EQ(drserver({"index", "APP.P"}, &out, "BOSS"), 0) << out;
  EXPECT_EQ(stages(), "CSE|CIE|CPE|CTE|CIE|CPE|CTE");  // one hold row, ended, taken again
  EXPECT_EQ(decoded(), expected());
  const std::string word = tokenize(docs_[21]).begin()->first;
  ASSERT_EQ(drserver({"query", "APP.P", word}, &out, "BOSS"), 0) << out;
  EXPECT_NE(out.find("21|"), std::string::npos) << out;

  // APP syncs its own changes (the change run reads its session's keys in
  // progress) and queries.
  run("delete from docs where id = 1");
  docs_.erase(1);
  run("commit");
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(query("select count(*) from dr$pending"), "0");
  EXPECT_EQ(decoded(), expected());
  ASSERT_EQ(drserver({"query", "P", word}, &out), 0) << out;
  EXPECT_NE(out.find("21|"), std::string::npos) << out;
}

TEST_F(DrserverIndexTest, IndexKilledDuringPopulateLeavesASoundDatabase) {
  // Small batches: populate writes out and commits many times.
  load(3000, 100, 65536);
  Program p(dir_, "drserver", {"-user", connect(), "index", "P"});
  // Wait until populate has committed a batch of documents, then kill the
  // server.
  const std::string midway =
      "select count(*) from DR$TEXT_INDEX_LOG where txil_oper_stage = 'P' and "
      "txil_last_doc is not null and txil_end_time is null";
  ASSERT_TRUE(support::kill_when(
      p, [&] { return query(midway) == "1"; }, kMostPolls * 10, 2000))
      << p.out() << p.err();
  EXPECT_EQ(query(midway), "1");  // the run had not ended its populate
  EXPECT_LT(std::stoi(query("select count(*) from " + prefix_ + "KTB")), 3000);
  EXPECT_EQ(integrity(), "ok");

  std::string out;
  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(query("select count(*) from " + prefix_ + "KTB"), "3000");
  EXPECT_EQ(decoded(), expected());
}

// An index run makes its index table and unique index with the engine's
// own DDL (the SQL trace shows the texts as sent), with any page cache,
// the smallest too; the user's objects list both, and the database file
// holds the table and the index.  Drop leaves nothing of the policy's
// index, in the catalogue or in the file.
TEST_F(DrserverIndexTest, IndexTableAndUniqueIndexComeFromTheEnginesDdlAndDropLeavesNothing) {
  support::ScopedEnv trace_dir("VLM_TRACE_DIR");
  trace_dir.unset();  // the trace goes beside the database
  load(30, 20);
  std::string out;
  ASSERT_EQ(drserver({"-trace", "-cache", "1", "index", "P"}, &out), 0) << out;
  EXPECT_EQ(decoded(), expected());

  std::string trace;
  for (const auto& f : std::filesystem::directory_iterator(dir_)) {
    const std::string name = f.path().filename().string();
    if (name.rfind("vlm_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".trc")
      trace += support::read_file(f.path().string());
  }
  const std::string t = "APP." + prefix_;
  const char* const ddl[] = {
      "create table %I1T1 (word_text varchar2(64) not null,first_doc number(38) not null,doclsize smallint,"
      "word_info long raw)",
      "create unique index %I1I1 on %I1T1 (word_text,first_doc)",
  };
  for (std::string text : ddl) {
    for (std::size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, t);
    EXPECT_NE(trace.find(text), std::string::npos) << text << "\n" << trace;
  }

  std::string listed;
  ASSERT_EQ(support::run_vlm({"sql", connect()},
                             "select object_name, object_type from all_objects where object_name like '" + prefix_ +
                                 "I1%' order by object_name;\n",
                             &listed),
            0);
  EXPECT_EQ(listed, prefix_ + "I1I1|INDEX\n" + prefix_ + "I1T1|TABLE\n");
  const std::string in_file =
      "select type || ' ' || name from sqlite_schema where name like '%" + prefix_ + "%' " + "order by name";
  EXPECT_EQ(file_query("select type || ' ' || name from sqlite_schema where name like '" + t + "I1%' order by name"),
            "index " + t + "I1I1#I|table " + t + "I1T1");

  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  EXPECT_EQ(objects(), "");
  EXPECT_EQ(file_query(in_file), "");
  EXPECT_EQ(file_query("select count(*) from vlm_object where name like '" + prefix_ + "%' or target_name like '" +
                       prefix_ + "%'"),
            "0");
}

// A sync killed after its first write-out committed leaves a database
// whose integrity check answers ok and finds every document as it was or
// as it is now (none missing): the policy drops and indexes again to
// the table's documents, and a sync then finds nothing left to do.
TEST_F(DrserverIndexTest, SyncKilledMidRunLeavesASoundDatabase) {
  // Small batches: the sync writes out and commits many times.
  load(1500, 100, 65536);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  const Index old = expected();
  replace_every(1, 1500, 2, 100);
  run("commit");
  const std::string rows = "select count(*) from " + prefix_ + "I1T1";
  const std::string taken = "select count(*) from DRQ_INPROG";  // read by the administrator
  const std::string indexed = query(rows);
  Program p(dir_, "drserver", {"-user", connect(), "sync", "P"});
  // Killed once the sync has committed a write-out.
  ASSERT_TRUE(support::kill_when(
      p, [&] { return query(rows) != indexed; }, kMostPolls * 10, 2000))
      << p.out() << p.err();
  EXPECT_NE(query_as("BOSS", taken), "0");  // the run had not ended: its keys are still taken
  EXPECT_EQ(integrity(), "ok");
  // Each document is found as it was or as it is now, never missing.
  const std::vector<std::string> missing = neither(decoded(), old, expected());
  EXPECT_TRUE(missing.empty()) << missing.size() << " found neither old nor new, first " << missing.front();
  // What the killed sync reserved and did not use is a deleted id once the
  // next sync starts: no reservation is left to hold back stored queries.
  const std::string reserved = "select count(*) from " + prefix_ + "LST where ltype = 'R'";
  EXPECT_NE(query(reserved), "0");
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(query(reserved), "0");
  EXPECT_EQ(query_as("BOSS", taken), "0");
  EXPECT_EQ(decoded(), expected());

  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(decoded(), expected());
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(query_as("BOSS", taken), "0");
  EXPECT_EQ(decoded(), expected());
  EXPECT_EQ(integrity(), "ok");
}

// Kill -9 at the steps of an index run and a sync that write each batch
// out beside the lexing of the next: the program of the test build kills
// itself (VLM_TEST_KILL, platform/core/killstep.h) the n-th time it passes
// a step, where no one outside it could see the step.  After each kill
// the database file passes its integrity check, every document is found
// whole as it was before the run or as it is now (an index run: as it is
// now or not at all, and every key mapped is a document indexed), and as
// it is now exactly those of the batches committed before the kill.  The
// same command run again then gives the index a run never killed gives:
// `index` the same rows and key map, row for row in stored order (it
// builds anew from the whole table); `sync` every document as it is now,
// with no reservation left and no key still taken.  Batches of 256
// documents: the index run of 1280 writes out 5 times, the sync of 680
// changed documents (and 32 removed) 3 times.
TEST_F(DrserverIndexTest, KilledAtAnyStepOfTheWriteOutTheSameCommandAgainGivesAFreshIndex) {
#ifndef DOVRANE_TEST_KILLS
  GTEST_SKIP() << "a build without DOVRANE_TEST_KILLS has no steps to kill at";
#endif
  struct Point {
    const char* command;  // "index" or "sync"
    const char* step;     // killed the n-th time the run passes it
    int nth;
    std::size_t lo, hi;  // documents found as they are now after the kill, from lo to hi
  };
  const Point points[] = {
      // Batch 3's key changes made on the second connection, its lists not written.
      {"index", "keys-made", 3, 512, 512},
      // Some of batch 1's rows inserted (its long list makes its rows fill
      // the write memory twice).
      {"index", "rows-inserted", 1, 0, 0},
      // Batch 3's lists written, its log event and commit not made.
      {"index", "lists-written", 3, 512, 512},
      // Right after batch 3's write-out committed.
      {"index", "write-committed", 3, 768, 768},
      // Lexing batch 3 while batch 2's write-out runs beside (or has just ended).
      {"index", "lexing-beside-write-out", 300, 256, 512},
      // The loop waiting at batch 3's flush for batch 2's write-out.
      {"index", "waiting-for-write-out", 2, 256, 512},
      // The end step's unique index made, the end not logged.
      {"index", "unique-index-made", 1, 1280, 1280},
      // Batch 2's removed keys made on the second connection, its new keys not.
      {"sync", "keys-removed", 2, 256, 256},
      // The last batch's removed keys made: the removed documents' with its own.
      {"sync", "keys-removed", 3, 512, 512},
      // Some of the rows of the sync's batch 1 inserted.
      {"sync", "rows-inserted", 1, 0, 0},
      // Right after the sync's last write-out committed, its keys still taken.
      {"sync", "write-committed", 3, 680, 680},
      // The loop waiting at batch 3's flush for batch 2's write-out.
      {"sync", "waiting-for-write-out", 2, 256, 512},
  };
  load(1280, 20, 65536);
  // A document of batch 1 and, for the sync, a changed one of its batch 1
  // with a list of 20,000 occurrences: the write memory holds few rows
  // with a list slot that long.
  std::string lamps;
  for (int i = 0; i < 20000; ++i) lamps += "lamp ";
  docs_[100] = lamps;
  run("update docs set text = '" + lamps + "' where id = 100");
  run("commit");
  close_sessions();
  const std::string unindexed = copy(db_, "unindexed.db");
  std::string out;
  // The index and the sync as a run never killed leaves them.
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  const Index old = expected();
  ASSERT_EQ(decoded(), old);
  close_sessions();
  const std::string fresh = stored(db_);
  replace_every(1, 1280, 2, 20);
  docs_[1] = lamps;
  run("update docs set text = '" + lamps + "' where id = 1");
  for (int id = 4; id <= 1280; id += 40) {
    docs_.erase(id);
    run("delete from docs where id = " + std::to_string(id));
  }
  for (int id = 1281; id <= 1320; ++id) {
    docs_[id] = document(20);
    run("insert into docs (id, text) values (" + std::to_string(id) + ", '" + docs_[id] + "')");
  }
  run("commit");
  const Index now = expected();
  close_sessions();
  const std::string changed = copy(db_, "changed.db");
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  ASSERT_EQ(decoded(), now);

  const std::string keys = "select count(*) from " + prefix_ + "KTB";
  int n = 0;
  for (const Point& at : points) {
    const bool index = std::strcmp(at.command, "index") == 0;
    SCOPED_TRACE(std::string(at.command) + " killed at " + at.step + " " + std::to_string(at.nth));
    const Index none;
    const Index& before = index ? none : old;  // the documents before the run
    const Index& after = index ? old : now;    // and as they are now
    close_sessions();
    db_ = copy(index ? unindexed : changed, "killed" + std::to_string(++n) + ".db");
    {
      support::ScopedEnv kill("VLM_TEST_KILL");
      kill.set(std::string(at.step) + ":" + std::to_string(at.nth));
      Program p(dir_, "drserver", {"-user", connect(), at.command, "P"});
      kill.unset();
      EXPECT_EQ(p.wait(), -1) << p.out() << p.err();
      ASSERT_EQ(p.end_signal(), SIGKILL) << p.out() << p.err();
    }
    EXPECT_EQ(integrity(), "ok");
    const Index left = decoded();
    const std::vector<std::string> wrong = neither(left, before, after);
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " found neither old nor new, first " << wrong.front();
    std::size_t updated = 0;  // documents found as they are now and were not before
    for (const auto& [key, tokens] : after) {
      auto seen = left.find(key), was = before.find(key);
      updated += seen != left.end() && seen->second == tokens && (was == before.end() || was->second != tokens);
    }
    EXPECT_GE(updated, at.lo);
    EXPECT_LE(updated, at.hi);
    // An index run's keys are those of the documents it indexed.
    if (index) {
      EXPECT_EQ(query(keys), std::to_string(left.size()));
    }

    ASSERT_EQ(drserver({at.command, "P"}, &out), 0) << out;
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(decoded(), after);
    if (index) {
      close_sessions();
      EXPECT_EQ(stored(db_), fresh);
    } else {
      EXPECT_EQ(query(keys), std::to_string(now.size()));
      EXPECT_EQ(query("select count(*) from " + prefix_ + "LST where ltype = 'R'"), "0");
      EXPECT_EQ(query_as("BOSS", "select count(*) from DRQ_INPROG"), "0");
    }
  }
}

TEST_F(DrserverIndexTest, SyncWithASoundexWordListEndsCleanly) {
  // A word list with soundex on keeps a word table that every sync adds
  // the new words to; the sync must end without an error on the stack.
  run("create table docs (id number primary key, text long)");
  run("insert into docs values (1, 'lamp tower')");
  run("begin dr_admin.create_preference('SX', 'WORD_LIST'); end;");
  run("begin dr_admin.set_attribute('SX', 'SOUNDEX', '1'); end;");
  run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', wordlist => 'SX'); end;");
  run("commit");
  policy_ = query("select pol_id from dr$policy where pol_name = 'P'");
  prefix_ = "DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_";
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
  run("insert into docs values (2, 'morning snow')");
  run("commit");
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
  EXPECT_EQ(query("select word || ' ' || group1 from " + prefix_ + "I1W order by word"),
            "LAMP L510|MORNING M655|SNOW S500|TOWER T600");
}

// dmlq.take_pending(policy) on `lda`: the number of keys its session now
// holds, or -(return code) when refused.  Not committed.
int take(vci::LogonArea* lda, const std::string& policy) {
  vci::CursorArea c{};
  std::int32_t n = -1;
  std::int32_t p = std::stoi(policy);
  int rc = VOPEN(&c, lda);
  if (rc == 0) rc = VPARSE(&c, "begin :n := dmlq.take_pending(:p); end;");
  if (rc == 0) rc = VBNDRV(&c, ":n", -1, &n, sizeof n, vci::kExtInteger);
  if (rc == 0) rc = VBNDRV(&c, ":p", -1, &p, sizeof p, vci::kExtInteger);
  if (rc == 0) rc = VEXN(&c, 1, 0);
  if (c.cursor != nullptr) VCLOSE(&c);
  return rc != 0 ? -rc : n;
}

// Every session's taken keys are in one table, DRQ_INPROG: a change run
// reads its own session's only.  Two users with tables of the same key
// values make the same changes; APP's keys are taken and stay under his
// session, as a sync that died leaves them.  BEA's sync indexes exactly
// her changes; APP's next one, once that session is gone, his.
TEST_F(DrserverIndexTest, SyncReadsOnlyTheKeysItsOwnSessionTook) {
  struct Case {
    const char* what;
    const char* columns;  // of the table, the text column last
    const char* keys;     // the policy's key columns
    bool pair;            // two key columns: (i, 'k<i mod 3>'), else (i)
  };
  const Case cases[] = {
      {"one key column", "(id number primary key, text varchar2(2000))", "ID", false},
      {"two key columns", "(k1 number, k2 varchar2(10), text varchar2(2000))", "K1,K2", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string table = "T" + std::to_string(++n);
    const std::string policy = "P" + std::to_string(n);
    auto key = [&](int i) { return std::to_string(i) + (c.pair ? ",k" + std::to_string(i % 3) : ""); };
    auto row = [&](int i, const std::string& text) {
      return "(" + std::to_string(i) + (c.pair ? ", 'k" + std::to_string(i % 3) + "'" : "") + ", '" + text + "')";
    };
    auto where = [&](int i) {
      return c.pair ? " where k1 = " + std::to_string(i) + " and k2 = 'k" + std::to_string(i % 3) + "'"
                    : " where id = " + std::to_string(i);
    };
    std::map<std::string, Index> want;       // each user's documents by key
    std::map<std::string, std::string> ids;  // each user's policy id
    for (const char* user : {"APP", "BEA"}) {
      Index& docs = want[user];
      run_as(user, "create table " + table + " " + c.columns);
      for (int i = 1; i <= 20; ++i) {
        const std::string text = document(20);
        docs[key(i)] = tokenize(text);
        run_as(user, "insert into " + table + " values " + row(i, text));
      }
      run_as(user, "begin dr_admin.create_policy('" + policy + "', '" + table + ".TEXT', '" + c.keys + "'); end;");
      run_as(user, "commit");
      ids[user] = query_as(user, "select pol_id from dr$policy where pol_owner = user and pol_name = '" + policy + "'");
      std::string out;
      ASSERT_EQ(drserver_as(user, {"index", policy}, &out), 0) << out;
      // The same keys change in both tables: 3 updates, 2 deletes, 3 inserts.
      for (int i : {2, 5, 9}) {
        const std::string text = document(20);
        docs[key(i)] = tokenize(text);
        run_as(user, "update " + table + " set text = '" + text + "'" + where(i));
      }
      for (int i : {3, 7}) {
        docs.erase(key(i));
        run_as(user, "delete from " + table + where(i));
      }
      for (int i : {21, 22, 23}) {
        const std::string text = document(20);
        docs[key(i)] = tokenize(text);
        run_as(user, "insert into " + table + " values " + row(i, text));
      }
      run_as(user, "commit");
    }
    auto prefix = [&](const std::string& user) {
      return "DR_" + std::string(5 - ids[user].size(), '0') + ids[user] + "_";
    };

    EXPECT_EQ(take(session("APP"), ids["APP"]), 8);
    run_as("APP", "commit");
    std::string out;
    ASSERT_EQ(drserver_as("BEA", {"sync", policy}, &out), 0) << out;
    EXPECT_EQ(decoded(session("BEA"), prefix("BEA")), want["BEA"]);
    EXPECT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DRQ_INPROG"), "8");  // APP's, untouched

    logoff();  // APP's session is gone: its keys go to his next sync
    ASSERT_EQ(drserver_as("APP", {"sync", policy}, &out), 0) << out;
    EXPECT_EQ(decoded(session("APP"), prefix("APP")), want["APP"]);
    EXPECT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DRQ_INPROG"), "0");
    EXPECT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DR$PENDING"), "0");
  }
}

// A policy that lost its table fails its sync as its index does; one whose
// index was dropped answers, for sync and query, that it has none.  None
// of them takes the queue or touches the key map.
TEST_F(DrserverIndexTest, SyncAndQueryWithoutTableOrIndexFailAndLeaveTheQueue) {
  load(20, 20);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  for (int id : {2, 4}) run("update docs set text = 'lamp keeper' where id = " + std::to_string(id));
  run("insert into docs values (21, 'salt water')");
  run("commit");
  const std::string pending = "select distinct pnd_key from ZYNSYS.DR$PENDING where pnd_pol_id = ";
  std::string queue = query_as("BOSS", pending + policy_ + " order by 1");
  EXPECT_EQ(queue, "2|21|4");

  struct Case {
    const char* what;
    std::vector<std::string> command;
    std::vector<std::string> lines;  // the error stack, exactly
  };
  const Case dropped[] = {
      {"sync", {"sync", "P"}, {"DRG-11447: policy P has no index: index it first"}},
      {"query", {"query", "P", "lamp"}, {"DRG-11447: policy P has no index: index it first"}},
  };
  // A sync fails as an index does.  (An index begins by making the index
  // tables afresh, so it comes last.)
  const Case no_table[] = {
      {"sync",
       {"sync", "P"},
       {"VLM-00942: table or view does not exist: APP.DOCS", "DRG-10000: datastore failed: APP.DOCS, TEXT"}},
      {"index",
       {"index", "P"},
       {"VLM-00942: table or view does not exist: APP.DOCS", "DRG-10000: datastore failed: APP.DOCS, TEXT"}},
  };
  // Runs the case's command; answers its output.
  auto check = [&](const Case& c, const std::string& keys) {
    SCOPED_TRACE(c.what);
    std::string said;
    EXPECT_EQ(drserver(c.command, &said), 3) << said;
    for (const std::string& line : c.lines) EXPECT_NE(said.find(line + "\n"), std::string::npos) << said;
    EXPECT_EQ(said.find("End of document indexing"), std::string::npos) << said;
    EXPECT_EQ(query_as("BOSS", pending + policy_ + " order by 1"), queue);
    EXPECT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DRQ_INPROG"), "0");
    if (!keys.empty()) {
      EXPECT_EQ(query("select textkey || '=' || docid from " + prefix_ + "KTB order by 1"), keys);
    }
    return said;
  };

  ASSERT_EQ(drserver({"drop", "P"}, &out), 0) << out;
  for (const Case& c : dropped) {
    const std::string said = check(c, "");
    EXPECT_EQ(said.find("src\\"), std::string::npos) << said;  // no internal source path
  }

  // The index run takes the queue (its documents are in it); the changes
  // after it stay queued through the failures below.
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  EXPECT_EQ(query_as("BOSS", pending + policy_ + " order by 1"), "");
  const std::string keys = query("select textkey || '=' || docid from " + prefix_ + "KTB order by 1");
  run("update docs set text = 'lamp' where id = 3");
  run("insert into docs values (22, 'salt')");
  run("commit");
  queue = query_as("BOSS", pending + policy_ + " order by 1");
  EXPECT_EQ(queue, "22|3");
  run("drop table docs");
  check(no_table[0], keys);
  check(no_table[1], "");
}

// A policy's table dropped and made again under its name loses the
// triggers that queue its changes with the old table.  The next index or
// sync of the policy makes them again, so that the changes after it reach
// the index through syncs; without them every sync said it was done and
// the index never saw a change again.  (A sync finds no change made
// before it, and keeps the documents of the table dropped: the rows of
// the table as it was made again come with an index.)
TEST_F(DrserverIndexTest, ATableMadeAgainQueuesItsChangesAfterTheNextRun) {
  load(5, 8);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  // The keys `word` finds now, one a line.
  auto hits = [&](const std::string& word) {
    Program q(dir_, "drserver", {"-user", connect(), "query", "P", word});
    EXPECT_EQ(q.wait(), 0) << q.err();
    return q.out();
  };
  const std::string pending = "select pnd_key || pnd_oper from dr$pending order by 1";
  const struct Case {
    const char* run;         // the command after the table was made again
    const char* before_run;  // the row inserted before it
    const char* after_run;   // the changes after it, each a statement
    const char* queued;      // the queue after those changes
    const char* harbour;     // the hits of "harbour" after a sync
    const char* lighthouse;  // and of "lighthouse"
  } cases[] = {
      {"index", "insert into docs values (30, 'harbour')",
       "insert into docs values (31, 'harbour');update docs set text = 'lighthouse' where id = 30", "30U|31I",
       "31|10\n", "30|10\n"},
      {"sync", "insert into docs values (40, 'lighthouse')",
       "insert into docs values (41, 'harbour');delete from docs where id = 40", "40D|41I", "31|10\n41|10\n",
       "30|10\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    run("drop table docs");
    run("create table docs (id number primary key, text long)");
    run(c.before_run);
    run("commit");
    EXPECT_EQ(query(pending), "");
    ASSERT_EQ(drserver({c.run, "P"}, &out), 0) << out;
    std::string changes = c.after_run;
    for (std::size_t at = 0; at < changes.size();) {
      const std::size_t end = std::min(changes.find(';', at), changes.size());
      run(changes.substr(at, end - at));
      at = end + 1;
    }
    run("commit");
    EXPECT_EQ(query(pending), c.queued);
    ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
    EXPECT_EQ(hits("harbour"), c.harbour);
    EXPECT_EQ(hits("lighthouse"), c.lighthouse);
  }
}

// An administrator may sync any policy, as he may index and drop it; to
// anyone else another user's policy does not exist, and its queue stays.
TEST_F(DrserverIndexTest, AnAdministratorMaySyncAnotherUsersPolicy) {
  load(20, 20);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  for (int id : {2, 4}) {
    docs_[id] = document(20);
    run("update docs set text = '" + docs_[id] + "' where id = " + std::to_string(id));
  }
  run("commit");
  struct Case {
    const char* user;
    int status;
    const char* says;     // in the output
    const char* pending;  // keys queued afterwards
  };
  const Case cases[] = {
      {"BEA", 3, "DRG-50607: policy APP.P does not exist", "2|4"},
      {"BOSS", 0, "End of document indexing. 2 documents indexed.", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.user);
    EXPECT_EQ(drserver_as(c.user, {"sync", "APP.P"}, &out), c.status) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_EQ(query_as("BOSS", "select distinct pnd_key from ZYNSYS.DR$PENDING order by 1"), c.pending);
  }
  EXPECT_EQ(decoded(), expected());
}

// Whether the fault armed to fire at call `nth` at `point` has fired:
// once it has, the hook answers nothing more; else it fires at one of the
// next nth calls.  (The probe uses the calls up.)
bool fired(vdb::FaultPoint point, int nth) {
  for (int i = 0; i < nth; ++i)
    if (vdb::fault_take(point) != 0) return false;
  return true;
}

// A change run commits on its way: the id reservation (with the keys it
// took from the queue), the removed documents, a list written out between
// documents, the write-out.  A failure anywhere must still leave the
// index, the key map and the queue as they were before the sync, so the
// next sync does the work whole: every statement and every fetch of the
// sync fails in turn (the database answering "resource busy"), and then
// the sync runs without one and indexes the changes.
TEST_F(DrserverIndexTest, ASyncThatFailsAnywhereLeavesIndexKeyMapAndQueueAsTheyWere) {
  load(30, 30);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  support::InProcessServer server;
  ASSERT_NO_FATAL_FAILURE(server.start(connect(), dir_));
  std::string errors;
  // The policy's components are made by a first sync of nothing, so that
  // every sync below runs the same statements.
  ASSERT_EQ(server.command(drsvpolicy, DrsvCommand::kSync, "sync", "P", &errors), 0) << errors;

  struct Snapshot {
    std::string rows;      // the index rows: word, first document, list length
    std::string keys;      // the key map
    std::string deleted;   // the deleted-id lists
    std::string reserved;  // reservations left
    std::string queue;     // the policy's queued keys, each once
    std::string held;      // keys taken by sessions
  };
  auto snapshot = [&] {
    auto q = [&](const std::string& sql) { return query_as("BOSS", sql); };
    const std::string t = "APP." + prefix_;
    return Snapshot{
        q("select word_text || ',' || first_doc || ',' || doclsize from " + t + "I1T1 order by 1"),
        q("select textkey || '=' || docid from " + t + "KTB order by 1"),
        q("select data from " + t + "LST where ltype = 'D' and contiguous = 0 order by 1"),
        q("select count(*) from " + t + "LST where ltype = 'R'"),
        q("select distinct pnd_key from ZYNSYS.DR$PENDING where pnd_pol_id = " + policy_ + " order by 1"),
        q("select count(*) from ZYNSYS.DRQ_INPROG") + "," + q("select count(*) from ZYNSYS.DR$INPROG_POLICY")};
  };
  // Changes of round r: two updates, two deletes, four documents with a
  // list long enough to be written out between documents, and one more.
  auto change = [&](int r) {
    for (int id : {2 + 10 * r, 5 + 10 * r}) {
      docs_[id] = document(20);
      run("update docs set text = '" + docs_[id] + "' where id = " + std::to_string(id));
    }
    for (int id : {3 + 10 * r, 7 + 10 * r}) {
      docs_.erase(id);
      run("delete from docs where id = " + std::to_string(id));
    }
    run("commit");
    std::string big;
    for (int i = 0; i < 10000; ++i) big += "lamp ";
    std::string file;
    for (int id = 100 * r + 31; id <= 100 * r + 35; ++id) {
      docs_[id] = (id < 100 * r + 35 ? big : "") + document(20);
      file += "<TEXTSTART: ID=" + std::to_string(id) + ">\n" + docs_[id] + "\n<TEXTEND>\n";
    }
    tmp_.write("more.load", file);
    Program p(dir_, "rirozav", {"-user", connect(), "-name", "docs", "-file", "more.load"});
    ASSERT_EQ(p.wait(), 0) << p.out() << p.err();
  };

  const vdb::FaultPoint points[] = {vdb::FaultPoint::kExecute, vdb::FaultPoint::kFetch};
  int round = 0;
  for (vdb::FaultPoint point : points) {
    SCOPED_TRACE(point == vdb::FaultPoint::kExecute ? "statements" : "fetches");
    ASSERT_NO_FATAL_FAILURE(change(round++));
    int finished = 0;  // failures after the run had ended (the queue's and the hold's own end)
    bool synced = false;
    for (int nth = 1; nth < 5000 && !synced; ++nth) {
      SCOPED_TRACE("failing call " + std::to_string(nth));
      const Snapshot before = snapshot();
      ASSERT_NE(before.queue, "");
      vdb::fault_arm(point, nth, 54);
      const int rc = server.command(drsvpolicy, DrsvCommand::kSync, "sync", "P", &errors);
      const bool failed = fired(point, nth);
      vdb::fault_clear();
      const Snapshot after = snapshot();
      if (rc == 0) {
        ASSERT_FALSE(failed) << "a failure went unnoticed";
        synced = true;
        EXPECT_EQ(after.queue, "");
        EXPECT_EQ(after.held, "0,0");
        EXPECT_EQ(after.reserved, "0");
        EXPECT_EQ(decoded(), expected());
        continue;
      }
      // The first wrong state ends the test: every later sync starts from it.
      ASSERT_TRUE(failed) << errors;
      ASSERT_NE(errors.find("VLM-00054"), std::string::npos) << errors;
      ASSERT_EQ(after.queue, before.queue) << errors;
      ASSERT_EQ(after.held, "0,0") << errors;
      ASSERT_EQ(after.reserved, "0") << errors;
      if (after.rows == before.rows && after.keys == before.keys && after.deleted == before.deleted) continue;
      // Only the last steps, the queue's dmlq.done and the end of the
      // sync's hold, may fail after the run ended: the index is then up to
      // date and the keys queued again.
      ++finished;
      ASSERT_EQ(decoded(), expected()) << "neither as before the sync nor synced; the key map was " << before.keys
                                       << " and is " << after.keys << "\n"
                                       << errors;
    }
    EXPECT_TRUE(synced);
    EXPECT_LE(finished, 2);
  }
}

// A run that holds the policy may hold the database's write lock too
// (within a batch): an index or a sync of the policy from another session
// already logged on (a server's) is refused at once with the holder's
// message, not after waiting for the lock (VLM-00054 once
// VLM_BUSY_TIMEOUT has passed, or the run after the holder's end).  Here
// APP's client session holds the policy as a full index run does and
// keeps the write lock with a change of its own.
TEST_F(DrserverIndexTest, AnotherSessionsRunIsRefusedAtOnceWhileTheHolderKeepsTheWriteLock) {
  load(10, 10);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  support::ScopedEnv wait("VLM_BUSY_TIMEOUT");
  wait.set("3000");
  support::InProcessServer server;
  ASSERT_NO_FATAL_FAILURE(server.start(connect(), dir_));
  run("update DR$TEXT_INDEX_LOG set txil_server_id = userenv('SESSIONID'), txil_end_time = null "
      "where txil_pol_id = " +
      policy_ + " and txil_operation = 'C' and txil_oper_stage = 'S'");
  run("commit");
  const std::string holder = query("select userenv('SESSIONID') from dual");
  run("insert into docs values (99, 'lamp')");  // the write lock, kept
  const struct {
    DrsvCommand command;
    const char* name;
  } commands[] = {{DrsvCommand::kSync, "sync"}, {DrsvCommand::kIndex, "index"}};
  for (const auto& c : commands) {
    SCOPED_TRACE(c.name);
    std::string errors;
    EXPECT_NE(server.command(drsvpolicy, c.command, c.name, "P", &errors), 0);
    EXPECT_NE(errors.find("DRG-11498"), std::string::npos) << errors;
    EXPECT_NE(errors.find(holder), std::string::npos) << errors;
    EXPECT_EQ(errors.find("VLM-00054"), std::string::npos) << errors;
  }
  run("rollback");
}

// A full index reads the whole table, so it takes the changes queued
// before it (a load into a table whose policy already existed): left
// queued, the next sync indexed every one of those documents again.  The
// changes committed while it runs stay queued for the next sync, which
// indexes exactly those; a run that fails anywhere gives the keys it took
// back to the queue.
TEST_F(DrserverIndexTest, AFullIndexTakesTheChangesQueuedBeforeItAndLeavesTheLaterOnes) {
  run("create table docs (id number primary key, text long)");
  run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;");
  run("commit");
  policy_ = query("select pol_id from dr$policy where pol_name = 'P'");
  prefix_ = "DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_";
  std::string file;
  for (int id = 1; id <= 40; ++id) {
    docs_[id] = document(20);
    file += "<TEXTSTART: ID=" + std::to_string(id) + ">\n" + docs_[id] + "\n<TEXTEND>\n";
  }
  tmp_.write("docs.load", file);
  Program load(dir_, "rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load"});
  ASSERT_EQ(load.wait(), 0) << load.out() << load.err();
  const std::string queue_sql =
      "select distinct pnd_key from ZYNSYS.DR$PENDING where pnd_pol_id = " + policy_ + " order by 1";
  const std::string loaded = query_as("BOSS", queue_sql);
  ASSERT_EQ(std::count(loaded.begin(), loaded.end(), '|'), 39);

  support::InProcessServer server;
  ASSERT_NO_FATAL_FAILURE(server.start(connect(), dir_));
  std::string errors;
  // A run failing at its n-th statement (Fibonacci steps, until one runs
  // through) leaves every key queued and none taken.
  int tried = 0;
  for (int a = 1, b = 2; tried < 40; ++tried) {
    SCOPED_TRACE("failing statement " + std::to_string(a));
    vdb::fault_arm(vdb::FaultPoint::kExecute, a, 54);
    const int rc = server.command(drsvpolicy, DrsvCommand::kIndex, "index", "P", &errors);
    const bool failed = fired(vdb::FaultPoint::kExecute, a);
    vdb::fault_clear();
    if (rc == 0) {
      ASSERT_FALSE(failed) << "a failure went unnoticed";
      break;
    }
    ASSERT_TRUE(failed) << errors;
    ASSERT_EQ(query_as("BOSS", queue_sql), loaded) << errors;
    ASSERT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DRQ_INPROG") + "," +
                  query_as("BOSS", "select count(*) from ZYNSYS.DR$INPROG_POLICY"),
              "0,0")
        << errors;
    const int next = a + b;
    a = b;
    b = next;
  }
  ASSERT_GT(tried, 3);

  // A run through, with a document changed and one added at each of its
  // commits by another session (the run writing in line, so that every
  // commit is the run's own thread's).
  support::ScopedEnv setting("VLM_INDEX_PIPELINE");
  setting.set("0");
  std::set<int> changed;
  int commits = 0;
  bool inside = false;
  vdb::session_commit_watch([&](vci::Session*) {
    if (inside) return;
    inside = true;
    ++commits;
    const int old = commits, added = 100 + commits;
    docs_[old] = document(20);
    docs_[added] = document(20);
    run("update docs set text = '" + docs_[old] + "' where id = " + std::to_string(old));
    run("insert into docs values (" + std::to_string(added) + ", '" + docs_[added] + "')");
    run("commit");
    changed.insert({old, added});
    inside = false;
  });
  const int rc = server.command(drsvpolicy, DrsvCommand::kIndex, "index", "P", &errors);
  vdb::session_commit_watch({});
  ASSERT_EQ(rc, 0) << errors;
  ASSERT_GT(commits, 1);
  std::set<std::string> keys;  // in the text order of the queue's query
  for (int key : changed) keys.insert(std::to_string(key));
  std::string later;
  for (const std::string& key : keys) later += (later.empty() ? "" : "|") + key;
  EXPECT_EQ(query_as("BOSS", queue_sql), later);
  EXPECT_EQ(query_as("BOSS", "select count(*) from ZYNSYS.DRQ_INPROG"), "0");

  std::string out;
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  EXPECT_NE(out.find("End of document indexing. " + std::to_string(changed.size()) + " documents indexed."),
            std::string::npos)
      << out;
  EXPECT_EQ(query_as("BOSS", queue_sql), "");
  EXPECT_EQ(decoded(), expected());
}

// Every commit of a sync leaves each document as it was or as it is now,
// never missing and never a part of either: what another session reads
// of the key map and the index right after each commit (the sync waits
// meanwhile), which is also what a sync killed right after that commit
// leaves.  A replaced document is found with its old text or its new one;
// a removed one with its old text or not at all; the others as they were.
TEST_F(DrserverIndexTest, EachCommitOfASyncLeavesEveryDocumentOldOrNew) {
  Index old, now;
  ASSERT_NO_FATAL_FAILURE(ChangeForSync(&old, &now));
  std::vector<std::string> wrong;  // "commit n: key" of every document neither old nor new
  int commits = 0;
  ASSERT_NO_FATAL_FAILURE(SyncWatchingCommits(
      [&](int commit) {
        for (const std::string& key : neither(decoded(), old, now))
          wrong.push_back("commit " + std::to_string(commit) + ": " + key);
      },
      &commits));
  EXPECT_GT(commits, 3);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " found neither old nor new, first " << wrong.front();
  EXPECT_EQ(decoded(), now);
}

// A policy dropped without its index leaves the index's tables, named by
// its id: a policy made again by the same owner takes another id, so it
// does not answer from them before it is indexed itself.
TEST_F(DrserverIndexTest, APolicyMadeAgainDoesNotAnswerFromALeftIndex) {
  load(20, 12);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  const std::string word = tokenize(docs_[1]).begin()->first;
  ASSERT_EQ(drserver({"query", "P", word}, &out), 0) << out;
  run("begin dr_admin.drop_policy('P'); end;");
  run("create table more (id number primary key, text long)");
  run("insert into more values (1, 'nothing alike')");
  run("begin dr_admin.create_policy('P', 'MORE.TEXT', 'ID'); end;");
  run("commit");
  EXPECT_NE(query("select pol_id from dr$policy where pol_name = 'P'"), policy_);
  Program q(dir_, "drserver", {"-user", connect(), "query", "P", word});
  EXPECT_EQ(q.wait(), 3) << q.out();
  EXPECT_EQ(q.out(), "");
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"query", "P", "alike"}, &out), 0) << out;
  EXPECT_NE(out.find("1|"), std::string::npos) << out;
}

// A shared stored query answers, for the policy's owner and for an
// administrator, the documents its text finds now: after syncs that add,
// replace and remove documents its use first brings its stored results up
// to date (the owner's refresh used to fail with 942 on DR$SQE, whose mark
// only an administrator could move).
TEST_F(DrserverIndexTest, ASharedStoredQueryFollowsTheIndexForItsOwner) {
  load(40, 12);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"sqe", "APP.P", "w", "water", "-shared"}, &out, "BOSS"), 0) << out;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const int id = 100 + round;
    docs_[id] = "water and more water";
    run("insert into docs (id, text) values (" + std::to_string(id) + ", '" + docs_[id] + "')");
    replace_every(1 + round, 40, 7, 12);
    docs_.erase(3 + round);
    run("delete from docs where id = " + std::to_string(3 + round));
    run("commit");
    ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
    for (const char* user : {"APP", "BOSS"}) {
      SCOPED_TRACE(user);
      Program q(dir_, "drserver", {"-user", connect(user), "query", "APP.P", "sqe(w)"});
      ASSERT_EQ(q.wait(), 0) << q.err();
      EXPECT_EQ(listed(q.out()), keys_holding("WATER"));
    }
  }
  // What a user may write of the stored query's row: its owner the mark
  // alone (other columns 1031; no insert or delete: 942, as for a table
  // it may not write), another user nothing, an administrator all of it.
  const std::string mark = query_as("BOSS", "select hwmark from DR$SQE");
  const struct {
    const char* user;
    std::string sql;
    int code;  // what the statement answers
  } writes[] = {
      {"APP", "update DR$SQE set hwmark = " + mark, 0},
      {"APP", "update DR$SQE set query_text = 'fire'", 1031},
      {"APP", "update DR$SQE set hwmark = 0, pol_id = 99", 1031},
      {"APP", "delete from DR$SQE", 942},
      {"APP", "insert into DR$SQE (pol_id, query_name, session_id, query_text) values (1, 'X', 'SYSTEM', 'fire')", 942},
      {"BOB", "update DR$SQE set hwmark = 0", 0},  // no row of BOB's: nothing changes
      {"BOSS", "update DR$SQE set tstamp = tstamp", 0},
  };
  for (const auto& w : writes) {
    vci::LogonArea* lda = session(w.user);
    EXPECT_EQ(support::exec(lda, w.sql), w.code) << w.user << ": " << w.sql;
    ASSERT_EQ(vcicommit(lda), 0);
  }
  EXPECT_EQ(query_as("BOSS", "select query_text || ',' || hwmark from DR$SQE"), "water," + mark);
}

// A shared stored query answers from the index as it is after the index
// is built again, by `index` over the old one or after `drop`: the new
// index gives its documents ids again from the start, below the mark the
// stored query had reached in the old one, so its results (made again
// empty with the index) must be evaluated again in full.
TEST_F(DrserverIndexTest, ASharedStoredQueryAnswersFromAnIndexBuiltAgain) {
  load(40, 12);
  std::string out;
  ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"sqe", "APP.P", "w", "water", "-shared"}, &out, "BOSS"), 0) << out;
  // The keys a query of the stored query by `user` found.
  auto asked = [this](const char* user) {
    Program q(dir_, "drserver", {"-user", connect(user), "query", "APP.P", "sqe(w)"});
    EXPECT_EQ(q.wait(), 0) << q.err();
    return listed(q.out());
  };
  ASSERT_NE(keys_holding("WATER"), "");
  EXPECT_EQ(asked("APP"), keys_holding("WATER"));  // the stored query's mark is past every document now
  const struct {
    const char* how;
    std::vector<std::vector<std::string>> steps;  // the drserver runs that build the index again
  } builds[] = {
      {"index over the index", {{"index", "P"}}},
      {"drop, then index", {{"drop", "P"}, {"index", "P"}}},
  };
  int gone = 0;  // the documents removed so far are those of keys 1 .. gone
  for (const auto& b : builds) {
    SCOPED_TRACE(b.how);
    // Documents of the first ids go, and the last ones (the new index's
    // first ids then) take the word.
    for (const int last = gone + 8; gone < last;) {
      docs_.erase(++gone);
      run("delete from docs where id = " + std::to_string(gone));
    }
    for (int id = 30; id <= 40; ++id) {
      if (docs_.count(id) == 0 || docs_[id].find("water") != std::string::npos) continue;
      docs_[id] += " water";
      run("update docs set text = text || ' water' where id = " + std::to_string(id));
    }
    for (int id = 100 + gone - 7; id <= 100 + gone; ++id) {
      docs_[id] = "water " + std::to_string(id);
      run("insert into docs (id, text) values (" + std::to_string(id) + ", '" + docs_[id] + "')");
    }
    run("commit");
    for (const auto& step : b.steps) ASSERT_EQ(drserver(step, &out), 0) << out;
    for (const char* user : {"APP", "BOSS"}) {
      SCOPED_TRACE(user);
      EXPECT_EQ(asked(user), keys_holding("WATER"));
    }
  }
}

// A query of another session finds, at every commit of a sync, each
// document that holds the word both before and after the sync (replaced
// ones included), and nothing that holds it in neither: what a user's
// query sees while the sync runs.  The query runs as its own process
// right after each commit, while the sync waits.  `pipeline` is the
// setting VLM_INDEX_PIPELINE: "0" in line, "1" beside the loop.
void DrserverIndexTest::QueryDuringSync(const char* pipeline) {
  support::ScopedEnv setting("VLM_INDEX_PIPELINE");
  setting.set(pipeline);
  Index old, now;
  ASSERT_NO_FATAL_FAILURE(ChangeForSync(&old, &now, 30));
  // The keys of the documents of `ix` that hold `word`.
  auto holding = [](const Index& ix, const std::string& word) {
    std::set<std::string> keys;
    for (const auto& [key, tokens] : ix)
      if (tokens.count(word) != 0) keys.insert(key);
    return keys;
  };
  std::vector<std::string> wrong;  // "commit n: word: key missing|extra"
  int commits = 0;
  ASSERT_NO_FATAL_FAILURE(SyncWatchingCommits(
      [&](int commit) {
        for (const char* word : {"WATER", "SALT", "WINTER"}) {
          Program q(dir_, "drserver", {"-user", connect(), "query", "P", word});
          const std::string at = "commit " + std::to_string(commit) + ": " + word + ": ";
          if (q.wait() != 0) wrong.push_back(at + q.err());
          std::set<std::string> hits;
          std::istringstream lines(q.out());
          for (std::string line; std::getline(lines, line);) hits.insert(line.substr(0, line.find('|')));
          const std::set<std::string> before = holding(old, word), after = holding(now, word);
          for (const std::string& key : before)
            if (after.count(key) != 0 && hits.count(key) == 0) wrong.push_back(at + key + " missing");
          for (const std::string& key : hits)
            if (before.count(key) == 0 && after.count(key) == 0) wrong.push_back(at + key + " extra");
        }
      },
      &commits));
  EXPECT_GT(commits, 3);
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
  EXPECT_EQ(decoded(), now);
}

TEST_F(DrserverIndexTest, AQueryDuringASyncWritingInLineFindsEveryDocumentOldOrNew) { QueryDuringSync("0"); }
TEST_F(DrserverIndexTest, AQueryDuringASyncWritingBesideTheLoopFindsEveryDocumentOldOrNew) { QueryDuringSync("1"); }

// The write-out beside the loop (a second connection of the session,
// which commits the batches) stores what the write-out in line stores: on
// two copies of one database, an index run and a sync of many batches
// (with removed and replaced documents and a list written out between
// documents) leave the same index rows and key map, row for row in the
// order they are stored, and the documents as they are.
// VLM_INDEX_PIPELINE=0 writes in line: then one session commits, beside
// the loop more.
TEST_F(DrserverIndexTest, WritingBesideTheLoopStoresWhatWritingInLineStores) {
  load(2000, 60, 65536);
  // The changes the sync indexes, made on each copy after its index run
  // (which would take the changes queued before it).
  std::vector<std::string> changes;
  std::string lamps;
  for (int i = 0; i < 10000; ++i) lamps += "lamp ";
  for (int id = 3; id <= 2000; id += 7) {
    docs_[id] = id == 3 ? lamps : document(60);
    changes.push_back("update docs set text = '" + docs_[id] + "' where id = " + std::to_string(id));
  }
  for (int id = 4; id <= 2000; id += 50) {
    docs_.erase(id);
    changes.push_back("delete from docs where id = " + std::to_string(id));
  }
  logoff();
  for (auto& [name, lda] : others_)
    if (lda.session != nullptr) vcilogoff(&lda);
  struct Result {
    std::string indexed, synced;
    std::size_t sessions = 0;  // sessions that committed during the two runs
  };
  auto runs = [&](const char* setting) {
    const std::string path = tmp_.file(std::string("copy") + setting + ".db");
    std::filesystem::copy_file(db_, path);
    support::ScopedEnv pipeline("VLM_INDEX_PIPELINE");
    pipeline.set(setting);
    Result r;
    support::InProcessServer server;
    server.start(std::string("APP/") + kPassword + "@" + path, dir_);
    std::set<vci::Session*> committing;
    std::mutex guard;
    vdb::session_commit_watch([&](vci::Session* s) {
      std::lock_guard<std::mutex> hold(guard);
      committing.insert(s);
    });
    std::string errors;
    EXPECT_EQ(server.command(drsvpolicy, DrsvCommand::kIndex, "index", "P", &errors), 0) << errors;
    r.indexed = stored(path);
    vdb::session_commit_watch({});
    vci::LogonArea lda;
    vci::HostArea hda;
    EXPECT_EQ(vcilogon(&lda, &hda, (std::string("APP/") + kPassword + "@" + path).c_str(), -1, 0, -1, -1), 0);
    for (const std::string& sql : changes) EXPECT_EQ(support::exec(&lda, sql), 0) << sql;
    EXPECT_EQ(vcicommit(&lda), 0);
    vdb::session_commit_watch([&](vci::Session* s) {
      std::lock_guard<std::mutex> hold(guard);
      committing.insert(s);
    });
    EXPECT_EQ(server.command(drsvpolicy, DrsvCommand::kSync, "sync", "P", &errors), 0) << errors;
    vdb::session_commit_watch({});
    r.synced = stored(path);
    r.sessions = committing.size();
    EXPECT_EQ(decoded(&lda, prefix_), expected());
    vcilogoff(&lda);
    return r;
  };
  const Result inline_ = runs("0");
  const Result beside = runs("1");
  EXPECT_EQ(inline_.sessions, 1u);
  EXPECT_GT(beside.sessions, 1u);  // the server's session and the runs' second connections
  EXPECT_EQ(beside.indexed, inline_.indexed);
  EXPECT_EQ(beside.synced, inline_.synced);
  EXPECT_NE(beside.synced, beside.indexed);
}

}  // namespace
