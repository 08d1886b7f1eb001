// Index optimization end to end: 200 documents loaded with rirozav and
// indexed by `drserver index`, then changed in 10 syncs (deletes and
// updates), then `drserver optimize` in each mode on a copy of that
// database.  A table of queries must answer the same keys and scores
// before and after; the index must shrink and lose its dead ids; the
// two-table modes must switch tables.  Restarts after 1555 run in a server
// session of the test's own process, through the same command code, with
// the fault injected at every fetch of a run: the index table must come out
// row for row as without the fault.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "platform/db/call/fault.h"
#include "platform/db/catalogue/admin.h"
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

namespace fs = std::filesystem;

constexpr const char* kPassword = "app-Pw5-secret";
constexpr const char* kAdmin = "boss-Pw9-secret";

const char* const kWords[] = {"lamp",    "tower", "ships", "light", "morning", "book",  "bread",   "flour",
                              "water",   "salt",  "time",  "dough", "rest",    "oven",  "steam",   "crust",
                              "sparrow", "finch", "robin", "snow",  "roads",   "hills", "evening", "winter"};

// The queries whose answers must not change.
const char* const kQueries[] = {"lamp", "steam",           "zebra",           "tower and bread", "snow or zebra",
                                "lam%", "crust near oven", "light not water", "winter"};

// A stored row of an index table.
struct Row {
  std::string word;
  std::uint32_t first = 0;
  std::string info;
  bool operator==(const Row&) const = default;
};

class DrserverOptimizeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    dir_ = tmp_.path();
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}, {"boss", kAdmin, true}}, &detail), 0) << detail;
  }
  void TearDown() override {
    vdb::fault_clear();
    logoff();
  }

  std::string connect(const std::string& user = "APP") const {
    return user == "APP" ? std::string("APP/") + kPassword + "@" + db_ : std::string("BOSS/") + kAdmin + "@" + db_;
  }

  void logon() { client_.logon(connect()); }
  void logoff() { client_.logoff(); }
  void run(const std::string& sql) { client_.run(connect(), sql); }
  std::string query(const std::string& sql) { return client_.query(connect(), sql); }

  // Runs drserver; *out (when given) has both its streams, *results its
  // standard output alone.
  int drserver(const std::vector<std::string>& args, std::string* out = nullptr, const std::string& user = "BOSS",
               std::string* results = nullptr) {
    std::vector<std::string> all{"-user", connect(user)};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, dir_);
    const int status = p.wait();
    if (out != nullptr) *out = p.out() + p.err();
    if (results != nullptr) *results = p.out();
    return status;
  }

  // A document of 5 to `most` words of kWords and, with `vocabulary`,
  // `made` made-up words of that many.
  std::string document(int most, int vocabulary = 0, int made = 0) {
    std::uniform_int_distribution<int> count(5, most);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(std::size(kWords)) - 1);
    std::string text;
    for (int i = count(rng_); i > 0; --i) text += std::string(text.empty() ? "" : " ") + kWords[pick(rng_)];
    if (vocabulary > 0) {
      std::uniform_int_distribution<int> any(0, vocabulary - 1);
      for (int i = 0; i < made; ++i) {
        std::string w = "q";
        for (int n = any(rng_); n > 0; n /= 26) w += static_cast<char>('a' + n % 26);
        text += " " + w;
      }
    }
    return text;
  }

  // 200 documents indexed, then 10 syncs, each deleting 3 and replacing 3;
  // with `vocabulary`, 40 made-up words of that many in each document.
  // Made once per program for each vocabulary: a later test starts from a
  // copy of the database, which holds what building it again would (the
  // documents come from the fixed seed).
  void build(int vocabulary = 0) {
    Built& made = built_[vocabulary];
    if (!made.file.empty()) {
      logoff();
      fs::copy_file(made.file, db_, fs::copy_options::overwrite_existing);
      policy_ = made.policy;
      prefix_ = made.prefix;
      rng_ = made.rng;
      return;
    }
    ASSERT_NO_FATAL_FAILURE(make(vocabulary));
    if (!kept_) kept_ = std::make_unique<support::TempDir>();
    const std::string file = kept_->file("built" + std::to_string(vocabulary) + ".db");
    fs::copy_file(db_, file);
    made = Built{file, policy_, prefix_, rng_};
  }
  static void TearDownTestSuite() {
    built_.clear();
    kept_.reset();
  }
  void make(int vocabulary) {
    run("create table docs (id number primary key, text long)");
    run("commit");
    std::string file;
    for (int id = 1; id <= 200; ++id)
      file += "<TEXTSTART: ID=" + std::to_string(id) + ">\n" + document(40, vocabulary, 40) + "\n<TEXTEND>\n";
    tmp_.write("docs.load", file);
    support::Program p(support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load"}), {},
                       dir_);
    ASSERT_EQ(p.wait(), 0) << p.out() << p.err();
    run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;");
    run("commit");
    policy_ = query("select pol_id from dr$policy where pol_name = 'P'");
    prefix_ = "APP.DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_";
    std::string out;
    ASSERT_EQ(drserver({"index", "APP.P"}, &out), 0) << out;
    for (int s = 0; s < 10; ++s) {
      for (int k = 0; k < 3; ++k) {
        run("delete from docs where id = " + std::to_string(1 + s * 19 + k * 5));
        run("update docs set text = '" + document(20) + " zebra' where id = " + std::to_string(3 + s * 19 + k * 5));
      }
      run("commit");
      ASSERT_EQ(drserver({"sync", "APP.P"}, &out), 0) << out;
    }
    logoff();
  }

  // The hits each query prints (its "key|score" lines, as standard output
  // shows them), from one run of drserver as BOSS: it reads the queries
  // from its standard input and ends each one's hits with an empty line.
  std::vector<std::string> hits_of(const std::vector<std::string>& queries) {
    std::string input;
    for (const std::string& q : queries) input += q + "\n";
    support::Program p(support::built_argv("drserver", {"-user", connect("BOSS"), "query", "APP.P", "-"}), input, dir_);
    EXPECT_EQ(p.wait(), 0) << p.out() << p.err();
    const std::string out = p.out();
    std::vector<std::string> hits(1);  // the lines after the last empty one start a group
    for (std::size_t at = 0; at < out.size();) {
      const std::size_t nl = out.find('\n', at);
      const std::size_t end = nl == std::string::npos ? out.size() : nl + 1;
      if (out[at] == '\n')
        hits.emplace_back();
      else
        hits.back() += out.substr(at, end - at);
      at = end;
    }
    EXPECT_EQ(hits.back(), "") << out;
    EXPECT_EQ(hits.size(), queries.size() + 1) << out;
    hits.resize(queries.size());
    return hits;
  }

  // The answers of the query table, one block per query.
  std::string answers() {
    const std::vector<std::string> queries(std::begin(kQueries), std::end(kQueries));
    const std::vector<std::string> hits = hits_of(queries);
    std::string all;
    for (std::size_t i = 0; i < queries.size(); ++i) all += "== " + queries[i] + "\n" + hits[i];
    return all;
  }

  // The rows of index table `number` ('1' or '2'), in key order.
  std::vector<Row> rows(char number) {
    logon();
    std::vector<Row> out;
    const std::string sql =
        "select word_text, first_doc, word_info from " + prefix_ + "I1T" + number + " order by word_text, first_doc";
    vci::CursorArea cda;
    char word[65];
    std::uint32_t first = 0;
    std::vector<std::uint8_t> info(4 + 1024 * 1024);
    int rc = VOPEN(&cda, &client_.lda);
    if (rc == 0) rc = VPARSE(&cda, sql.c_str());
    if (rc == 0) rc = VDEFIN(&cda, 1, word, sizeof word, vci::kExtString);
    if (rc == 0) rc = VDEFIN(&cda, 2, &first, 4, vci::kExtUnsigned);
    if (rc == 0) rc = VDEFIN(&cda, 3, info.data(), static_cast<int32_t>(info.size()), vci::kExtLongVarraw);
    if (rc == 0) rc = VEXN(&cda, 1);
    EXPECT_EQ(rc, 0) << sql;
    while (rc == 0 && VFETCH(&cda) == 0) {
      std::uint32_t n = 0;
      std::memcpy(&n, info.data(), 4);
      out.push_back(Row{word, first, std::string(reinterpret_cast<char*>(info.data()) + 4, n)});
    }
    VCLOSE(&cda);
    vcicommit(&client_.lda);
    return out;
  }

  static std::size_t bytes(const std::vector<Row>& rs) {
    std::size_t n = 0;
    for (const Row& r : rs) n += r.info.size();
    return n;
  }

  std::string count(const std::string& what) { return query("select count(*) from " + what); }

  // What the database file's own integrity check answers, read on the
  // file itself with the client session logged off.
  std::string integrity() {
    logoff();
    sqlite3* db = nullptr;
    std::string out = "?";
    if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, "pragma integrity_check", -1, &st, nullptr) == SQLITE_OK) {
        out.clear();
        while (sqlite3_step(st) == SQLITE_ROW) out += reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      }
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }

  // Whether a session holds the database's write lock (a write
  // transaction is open): read on the file itself, taking the lock for a
  // moment when nobody holds it.
  bool writing() {
    sqlite3* db = nullptr;
    bool held = false;
    if (sqlite3_open_v2(db_.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      sqlite3_busy_timeout(db, 0);
      const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      held = rc == SQLITE_BUSY;
      if (rc == SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_close(db);
    return held;
  }

  // The number `sql` answers; -1 when it answers none (its table not made yet).
  long long number(const std::string& sql) {
    const std::string v = query(sql);
    return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos ? std::stoll(v) : -1;
  }
  bool exists(const std::string& name) {
    return query("select count(*) from all_objects where object_name = '" + name.substr(name.find('.') + 1) + "'") !=
           "0";
  }

  // Copies of the database: the one built, kept while the test runs.
  void save() {
    logoff();
    fs::copy_file(db_, db_ + ".built", fs::copy_options::overwrite_existing);
  }
  void restore() {
    logoff();
    fs::copy_file(db_ + ".built", db_, fs::copy_options::overwrite_existing);
  }

  // A database build() made, kept for the program's later tests.
  struct Built {
    std::string file;    // the copy
    std::string policy;  // policy_, prefix_ and rng_ as build() left them
    std::string prefix;
    std::mt19937 rng;
  };
  static inline std::map<int, Built> built_;              // by vocabulary
  static inline std::unique_ptr<support::TempDir> kept_;  // their folder

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};
  support::TempDir tmp_;
  std::string dir_;
  std::string db_;
  std::string policy_;
  std::string prefix_;
  support::ClientSession client_;
  std::mt19937 rng_{35};
};

// Every mode on the same index: the same answers, fewer rows, no dead id
// left where the mode drops them, and the two-table modes on the other
// table (a second run going back).
TEST_F(DrserverOptimizeTest, EveryModeKeepsTheAnswersAndShrinksTheIndex) {
  ASSERT_NO_FATAL_FAILURE(build());
  const std::string before = answers();
  const std::size_t rowsbefore = rows('1').size();
  const std::size_t bytesbefore = bytes(rows('1'));
  ASSERT_NE(count(prefix_ + "LST where ltype = 'D'"), "0");
  save();
  struct Case {
    int mode;
    bool dropsdead;    // no deleted id stays in the pool
    char table;        // the table that serves afterwards
    const char* says;  // a line of its progress
  };
  const Case cases[] = {
      {1, true, '1', "Rows read "},
      {2, false, '1', "Terms compacted "},
      {3, false, '2', "(SID=1): Terms compacted "},
      {4, true, '2', "(SID=1): Terms processed "},
      {5, true, '1', "(SID=1): Terms processed "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    restore();
    std::string out;
    std::string results;
    ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", std::to_string(c.mode), "-verbose"}, &out, "BOSS", &results), 0)
        << out;
    // Progress is no result: standard output stays empty.
    EXPECT_EQ(results, "");
    EXPECT_NE(out.find("(SID=1): Starting index optimization for "), std::string::npos) << out;
    EXPECT_NE(out.find("optimize APP.P done"), std::string::npos) << out;
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    EXPECT_NE(out.find("(SID=1): Ending index optimization..."), std::string::npos) << out;
    EXPECT_EQ(answers(), before);
    // Collection leaves the rows and shortens them; compaction merges them.
    if (c.mode == 1) {
      EXPECT_LT(bytes(rows(c.table)), bytesbefore);
    } else {
      EXPECT_LT(rows(c.table).size(), rowsbefore);
    }
    if (c.dropsdead) {
      EXPECT_EQ(count(prefix_ + "LST where ltype = 'D'"), "0");
    }
    const char other = c.table == '1' ? '2' : '1';
    EXPECT_TRUE(exists(prefix_ + "I1T" + c.table));
    EXPECT_TRUE(exists(prefix_ + "I1I" + c.table));
    EXPECT_FALSE(exists(prefix_ + "I1T" + other));
    EXPECT_FALSE(exists(prefix_ + "I1I" + other));
    if (c.table == '2') {
      // The next run goes back to the first table; a sync writes into the current one.
      ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "3"}, &out), 0) << out;
      EXPECT_TRUE(exists(prefix_ + "I1T1"));
      EXPECT_FALSE(exists(prefix_ + "I1T2"));
      EXPECT_EQ(answers(), before);
    }
  }
}

// The policy's owner, no administrator, moves its index to the other table
// and back (the switch writes the policy's suffix in dr$text_index); another
// user can neither move nor claim it.
TEST_F(DrserverOptimizeTest, TheOwnerMovesItsIndexToTheOtherTableAndNoOtherUserCan) {
  ASSERT_NO_FATAL_FAILURE(build());
  const std::string before = answers();
  struct Case {
    const char* mode;
    char table;
  };
  for (const Case& c : {Case{"3", '2'}, Case{"4", '1'}}) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    std::string out;
    ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", c.mode}, &out, "APP"), 0) << out;
    const char other = c.table == '1' ? '2' : '1';
    EXPECT_TRUE(exists(prefix_ + "I1T" + c.table));
    EXPECT_FALSE(exists(prefix_ + "I1T" + other));
    EXPECT_EQ(query("select txi_suffix from dr$text_index where txi_pol_id = " + policy_), std::string(1, c.table));
    EXPECT_EQ(answers(), before);
  }
  logoff();
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(db_, "eve", kPassword, std::strlen(kPassword), false, &detail), 0) << detail;
  vci::LogonArea eve{};
  vci::HostArea hda;
  ASSERT_EQ(vcilogon(&eve, &hda, (std::string("EVE/") + kPassword + "@" + db_).c_str(), -1, 0, -1, -1), 0);
  // APP's row is not EVE's to see or change; a row of its own for APP's
  // policy is refused.
  EXPECT_EQ(support::column(&eve, "select count(*) from dr$text_index where txi_pol_id = " + policy_), "0");
  EXPECT_EQ(support::exec(&eve, "update dr$text_index set txi_suffix = '2' where txi_pol_id = " + policy_), 0);
  EXPECT_EQ(vcicommit(&eve), 0);
  EXPECT_EQ(support::exec(&eve, "insert into dr$text_index (txi_pol_id, txi_suffix) values (" + policy_ + ", '2')"),
            1031);
  vcirollback(&eve);
  vcilogoff(&eve);
  EXPECT_EQ(query("select txi_suffix from dr$text_index where txi_pol_id = " + policy_), "1");
  EXPECT_EQ(answers(), before);
}

// The command line: the modes refused, mode 1 without a dead id.
TEST_F(DrserverOptimizeTest, ModesOutsideOneToFiveAreRefused) {
  ASSERT_NO_FATAL_FAILURE(build());
  for (const char* mode : {"0", "6", "abc", "1.5"}) {
    std::string out;
    EXPECT_EQ(drserver({"optimize", "APP.P", "-mode", mode}, &out), 3) << mode;
    EXPECT_NE(out.find("DRG-11493"), std::string::npos) << mode << out;
  }
  std::string out;
  ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "1"}, &out), 0) << out;
  ASSERT_EQ(count(prefix_ + "LST where ltype = 'D'"), "0");
  // Nothing left to collect: nothing runs.
  ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "1", "-verbose"}, &out), 0) << out;
  EXPECT_EQ(out.find("Starting index optimization"), std::string::npos) << out;
}

// A word that occurs so often in one document that its list is longer than
// the write memory (work_memory, here 70,000 bytes for a list of about
// 90,000): the run, a sync and every optimization write it as a row of its
// own instead of failing, and the answers stay.
TEST_F(DrserverOptimizeTest, AListLongerThanTheWriteMemoryIsARowOfItsOwn) {
  run("create table docs (id number primary key, text long)");
  run("commit");
  std::string many;
  for (int i = 0; i < 90000; ++i) many += "x ";
  tmp_.write("docs.load", "<TEXTSTART: ID=1>\nhead " + many +
                              "tail\n<TEXTEND>\n<TEXTSTART: ID=2>\nx small\n<TEXTEND>\n" +
                              "<TEXTSTART: ID=3>\nother\n<TEXTEND>\n");
  support::Program p(
      support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load", "-longsize", "256"}),
      {}, dir_);
  ASSERT_EQ(p.wait(), 0) << p.out() << p.err();
  run("begin dr_admin.create_preference('SMALL', 'BASE_ENGINE'); "
      "dr_admin.set_attribute('SMALL', 'work_memory', '70000'); "
      "dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', engine => 'SMALL'); end;");
  run("commit");
  logoff();
  using Answers = std::vector<std::pair<std::string, std::string>>;  // query, its hits
  auto check = [&](const std::string& step, const Answers& want) {
    std::vector<std::string> queries;
    for (const auto& [q, hits] : want) queries.push_back(q);
    const std::vector<std::string> got = hits_of(queries);
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i].second) << step << " " << want[i].first;
  };
  std::string out;
  ASSERT_EQ(drserver({"index", "APP.P"}, &out), 0) << out;
  check("index", {{"head and tail", "1|10\n"}, {"x", "1|100\n2|10\n"}, {"{x tail}", "1|10\n"}, {"other", "3|10\n"}});
  run("update docs set text = 'other' where id = 2");
  run("commit");
  logoff();
  ASSERT_EQ(drserver({"sync", "APP.P"}, &out), 0) << out;
  const Answers after = {{"head and tail", "1|10\n"},
                         {"x", "1|100\n"},
                         {"{x tail}", "1|10\n"},
                         {"other", "3|10\n2|10\n"}};  // 2 indexed again: a later id
  check("sync", after);
  for (const char* mode : {"5", "3", "4", "2", "1"}) {
    ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", mode}, &out), 0) << mode << out;
    check(std::string("optimize ") + mode, after);
  }
}

// A two-table optimization holds the policy: a sync of another session
// meanwhile fails with 11491 and keeps its keys queued; the hold dies with
// the session that took it.
TEST_F(DrserverOptimizeTest, ASyncDuringATwoTableOptimizationFailsAndKeepsItsKeys) {
  ASSERT_NO_FATAL_FAILURE(build());
  vci::LogonArea holder;
  vci::HostArea hda;
  ASSERT_EQ(vcilogon(&holder, &hda, connect("BOSS").c_str(), -1, 0, -1, -1), 0);
  const std::string sid = support::column(&holder, "select userenv('SESSIONID') from dual");
  ASSERT_EQ(support::exec(&holder,
                          "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, "
                          "txil_run_seq, txil_server_id) values (" +
                              policy_ + ", 'O', 'S', 0, " + sid + ")"),
            0);
  ASSERT_EQ(vcicommit(&holder), 0);
  run("update docs set text = 'zebra zebra' where id = 200");
  run("commit");
  std::string out;
  EXPECT_EQ(drserver({"sync", "APP.P"}, &out, "APP"), 3);
  EXPECT_NE(out.find("DRG-11491"), std::string::npos) << out;
  EXPECT_NE(query("select count(*) from dr$pending"), "0");
  // Another optimization of the two-table kind is refused as well.
  EXPECT_EQ(drserver({"optimize", "APP.P", "-mode", "3"}, &out), 3);
  EXPECT_NE(out.find("DRG-11491"), std::string::npos) << out;
  vcilogoff(&holder);
  ASSERT_EQ(drserver({"sync", "APP.P"}, &out, "APP"), 0) << out;
  EXPECT_EQ(query("select count(*) from dr$pending"), "0");
}

// A server session of this process, for injecting faults; `optimize`
// runs `optimize APP.P -mode N` in it.
class Session : public support::InProcessServer {
 public:
  int optimize(int mode, std::string* errors) {
    return command(drsvoptimize, DrsvCommand::kOptimize, "optimize", "APP.P", errors, mode);
  }
};

// True when an armed fault fired (the hook then answers nothing more).
bool fired(vdb::FaultPoint point, int nth) {
  for (int i = 0; i < nth; ++i)
    if (vdb::fault_take(point) != 0) return false;
  return true;
}

// 1555 at every fetch of a run, in every mode and garbage-collection
// variant, one word per batch and the default batches: the index comes out
// row for row as without the fault, and the two-table modes build their
// unique index.
TEST_F(DrserverOptimizeTest, ARestartAfter1555AtAnyFetchWritesTheSameIndex) {
  ASSERT_NO_FATAL_FAILURE(build());
  save();
  struct Case {
    int mode;
    const char* variant;  // ZYN_O1_OPT
    const char* batch;    // ZYN_TERM_BATCH
  };
  const Case cases[] = {{1, "0", ""}, {1, "1", ""},  {1, "2", ""}, {2, "", "1"}, {2, "", "2"},
                        {3, "", "1"}, {3, "", "25"}, {4, "", "3"}, {5, "", "1"}, {5, "", "4"}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " variant " + c.variant + " batch " + c.batch);
    support::ScopedEnv variant{"ZYN_O1_OPT"};
    support::ScopedEnv batch{"ZYN_TERM_BATCH"};
    if (c.variant[0] != '\0') variant.set(c.variant);
    if (c.batch[0] != '\0') batch.set(c.batch);
    const char table = c.mode == 3 || c.mode == 4 ? '2' : '1';
    std::vector<Row> clean;
    {
      restore();
      Session s;
      ASSERT_NO_FATAL_FAILURE(s.start(connect("BOSS"), dir_));
      std::string errors;
      ASSERT_EQ(s.optimize(c.mode, &errors), 0) << errors;
      s.stop();
      clean = rows(table);
      ASSERT_FALSE(clean.empty());
    }
    bool done = false;
    for (int nth = 1; nth < 400 && !done; ++nth) {
      SCOPED_TRACE("1555 at fetch " + std::to_string(nth));
      restore();
      Session s;
      ASSERT_NO_FATAL_FAILURE(s.start(connect("BOSS"), dir_));
      vdb::fault_arm(vdb::FaultPoint::kFetch, nth, 1555);
      std::string errors;
      const int rc = s.optimize(c.mode, &errors);
      done = !fired(vdb::FaultPoint::kFetch, nth);
      vdb::fault_clear();
      s.stop();
      // A fetch before the optimization starts (the dictionary, the dead
      // ids) is no scan to restart: the command fails before any change.
      if (rc != 0 &&
          support::read_file(dir_ + "/server.log").find("Starting index optimization") == std::string::npos &&
          errors.find("1555") != std::string::npos)
        continue;
      // A fetch after the optimization's end (the purge of the dead ids) is
      // no scan either: what the scans wrote stays as without the fault.
      const bool ended =
          support::read_file(dir_ + "/server.log").find("Ending index optimization") != std::string::npos;
      if (!(rc != 0 && ended && errors.find("1555") != std::string::npos)) {
        ASSERT_EQ(rc, 0) << errors;
      }
      ASSERT_EQ(rows(table), clean);
    }
    EXPECT_TRUE(done) << "the fault kept firing";
  }
}

// The "Terms" counters a run printed: terms, rows before, rows after,
// summed over every such line.
std::vector<long> counters(const std::string& log) {
  std::vector<long> sum(3, 0);
  for (std::size_t at = log.find("Terms "); at != std::string::npos; at = log.find("Terms ", at + 1)) {
    long t = 0, b = 0, a = 0;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    if (std::sscanf(line.c_str(), "Terms %*s %ld, rows used before = %ld, rows used after = %ld.", &t, &b, &a) == 3) {
      sum[0] += t;
      sum[1] += b;
      sum[2] += a;
    }
  }
  return sum;
}

// Several servers share one optimization: mode 2 by the mod(ascii(...))
// selection, modes 3 to 5 by the partitions of the policy's RDTOPT table,
// each server claiming its own.  With 2 and 3 servers every word is
// handled by exactly one of them (the counters add up to one server's)
// and the index comes out row for row as one server makes it.
TEST_F(DrserverOptimizeTest, SeveralServersMakeTheIndexOneServerMakes) {
  ASSERT_NO_FATAL_FAILURE(build());
  save();
  const std::int32_t id = std::stoi(policy_);
  const std::string parts = prefix_.substr(prefix_.find('.') + 1) + "RDTOPT";
  // Runs begin, each server's optimize and end in one session; the
  // table's rows after and what the servers printed.
  auto optimize = [&](int mode, int servers, std::vector<Row>* out, std::string* log) {
    restore();
    if (servers > 1) {
      run("create table " + parts + " (lowval varchar2(64), highval varchar2(64), status char(1), server number)");
      const char* const ranges[][2] = {{"A", "D"}, {"E", "K"}, {"L", "R"}, {"S", "Z"}};
      int n = 0;
      for (const auto& r : ranges)
        run("insert into " + parts + " values ('" + r[0] + "', '" + r[1] + "', 'F', " +
            std::to_string(n++ % servers + 1) + ")");
      run("commit");
      logoff();
    }
    Session s;
    ASSERT_NO_FATAL_FAILURE(s.start(connect("BOSS"), dir_));
    const bool two = mode == 3 || mode == 4;
    if (two) {
      ASSERT_EQ(drepbnox(s.kh(), id, servers, 0), 0) << support::error_stack_text(s.kh());
    }
    for (int server = 1; server <= servers; ++server)
      ASSERT_EQ(drepoptx(s.kh(), id, mode, servers, server, 0), 0) << support::error_stack_text(s.kh());
    ASSERT_EQ(drepenox(s.kh(), id, mode), 0) << support::error_stack_text(s.kh());
    ASSERT_EQ(vcicommit(s.kh()->connection), 0);
    s.stop();
    *log = support::read_file(dir_ + "/server.log");
    *out = rows(two ? '2' : '1');
  };
  for (int mode : {2, 3, 4, 5}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    std::vector<Row> one;
    std::string onelog;
    ASSERT_NO_FATAL_FAILURE(optimize(mode, 1, &one, &onelog));
    ASSERT_FALSE(one.empty());
    for (int servers : {2, 3}) {
      SCOPED_TRACE(std::to_string(servers) + " servers");
      std::vector<Row> got;
      std::string log;
      ASSERT_NO_FATAL_FAILURE(optimize(mode, servers, &got, &log));
      EXPECT_EQ(got, one);
      EXPECT_EQ(counters(log), counters(onelog)) << log;
      for (int server = 1; server <= servers; ++server)
        EXPECT_NE(log.find("(SID=" + std::to_string(server) + "): Starting"), std::string::npos) << log;
      if (mode != 2) {
        EXPECT_EQ(count(parts + " where status <> 'C'"), "0");
      }
    }
  }
}

// A server killed in the middle of any mode leaves a sound database whose
// queries answer as before, and a new run of the mode completes.  The
// kill comes once the run's writes are seen: the in-place modes change
// the current table's bytes, the two-table ones fill the other table.
TEST_F(DrserverOptimizeTest, AServerKilledInAnyModeLeavesASoundIndex) {
  ASSERT_NO_FATAL_FAILURE(build(3000));
  const std::string before = answers();
  save();
  support::ScopedEnv batch{"ZYN_TERM_BATCH"};
  batch.set("1");  // a commit per word
  for (int mode = 1; mode <= 5; ++mode) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    restore();
    const bool two = mode == 3 || mode == 4;
    const std::string bytes = query("select sum(doclsize) from " + prefix_ + "I1T1");
    logoff();
    std::vector<std::string> args{"-user", connect("BOSS"), "optimize", "APP.P", "-mode", std::to_string(mode)};
    support::Program p(support::built_argv("drserver", args), {}, dir_);
    // Killed, looked at while it is paused, inside its work: with a write
    // of its own open, or once a step of it has committed (a run whose
    // work is one transaction shows no committed step before its end).
    const bool killed = support::kill_when(p, [&] {
      const std::string err = p.err();
      if (err.find("Starting index optimization") == std::string::npos ||
          err.find("Ending index optimization") != std::string::npos)
        return false;
      return writing() || (two ? number("select count(*) from " + prefix_ + "I1T2") > 0
                               : query("select sum(doclsize) from " + prefix_ + "I1T1") != bytes);
    });
    ASSERT_TRUE(killed) << "the run ended before the kill: " << p.out() << p.err();
    ASSERT_EQ(p.end_signal(), SIGKILL);
    EXPECT_EQ(integrity(), "ok");
    EXPECT_EQ(answers(), before);
    if (two) {
      EXPECT_TRUE(exists(prefix_ + "I1T1"));  // no switch: the first table serves
    }
    std::string out;
    ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", std::to_string(mode)}, &out), 0) << out;
    EXPECT_EQ(answers(), before);
    EXPECT_EQ(integrity(), "ok");
  }
}

// The word table's fill reads the current index table: after a two-table
// optimization switched to the other table (the first one dropped), the
// end of an index run fills the word table from the table that serves.
TEST_F(DrserverOptimizeTest, TheWordTableFillReadsTheCurrentIndexTable) {
  run("create table docs (id number primary key, text long)");
  run("insert into docs values (1, 'lamp tower')");
  run("insert into docs values (2, 'morning snow lamp')");
  run("begin dr_admin.create_preference('SX', 'WORD_LIST'); end;");
  run("begin dr_admin.set_attribute('SX', 'SOUNDEX', '1'); end;");
  run("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID', wordlist => 'SX'); end;");
  run("commit");
  policy_ = query("select pol_id from dr$policy where pol_name = 'P'");
  prefix_ = "APP.DR_" + std::string(5 - policy_.size(), '0') + policy_ + "_";
  std::string out;
  ASSERT_EQ(drserver({"index", "APP.P"}, &out), 0) << out;
  ASSERT_EQ(drserver({"optimize", "APP.P", "-mode", "3"}, &out), 0) << out;
  ASSERT_FALSE(exists(prefix_ + "I1T1"));
  run("delete from " + prefix_ + "I1W");
  run("commit");
  logoff();
  Session s;
  ASSERT_NO_FATAL_FAILURE(s.start(connect("BOSS"), dir_));
  ASSERT_EQ(drependx(s.kh(), std::stoi(policy_), 2, 'C'), 0) << support::error_stack_text(s.kh());
  ASSERT_EQ(vcicommit(s.kh()->connection), 0);
  s.stop();
  EXPECT_EQ(query("select word || ' ' || group1 from " + prefix_ + "I1W order by word"),
            "LAMP L510|MORNING M655|SNOW S500|TOWER T600");
}

}  // namespace
