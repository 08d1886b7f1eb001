// The word table a word list's preference names (WORD_TABLE) is the
// policy's own object, through the real programs: users, preferences and
// policies made with `vlm sql`, indexed, queried and dropped with
// `drserver` by the policy's owner APP and by the administrator BOSS,
// whose rights reach every schema.  A name outside APP's schema, or one
// in use that the policy did not make, is refused when the policy is
// indexed or queried, and no drop, the administrator's included, runs DDL
// on a table the policy did not make.
//
//   APP.DOCS  1 smith ran   2 smyth runs   3 a dog
//   APP.MINE  (id) one row, APP's own table
//   OTH.KEEP  (id) one row, another user's table
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hit_lines.h"
#include "platform/db/catalogue/admin.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kApp = "app-Pw7-secret";
constexpr const char* kOther = "oth-Pw7-secret";
constexpr const char* kBoss = "boss-Pw7-secret";

using servertest::hits;
using servertest::keys;

class DrserverWordTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cost_ = new support::ScopedEnv("VLM_PWHASH_COST");
    cost_->set(support::kTestHashCost);
    tmp_ = new support::TempDir();
    db_ = tmp_->file("t.db");
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(db_, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "app", kApp, std::strlen(kApp), false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "oth", kOther, std::strlen(kOther), false, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "boss", kBoss, std::strlen(kBoss), true, &detail), 0) << detail;
    ASSERT_NO_FATAL_FAILURE(
        sql("OTH", kOther, "create table keep (id number);\ninsert into keep values (1);\ncommit;\n"));
    ASSERT_NO_FATAL_FAILURE(
        sql("APP", kApp,
            "create table mine (id number);\ninsert into mine values (1);\n"
            "create table docs (id number primary key, text long);\n"
            "insert into docs values (1, 'smith ran');\ninsert into docs values (2, 'smyth runs');\n"
            "insert into docs values (3, 'a dog');\ncommit;\n"));
  }
  static void TearDownTestSuite() {
    delete tmp_;
    delete cost_;
  }

  static std::string connect(const char* user, const char* password) {
    return std::string(user) + "/" + password + "@" + db_;
  }

  // Runs `script` through `vlm sql` as `user`; its output.
  static std::string sql(const char* user, const char* password, const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", connect(user, password)}, script, &out, &err), 0) << script << out << err;
    return out;
  }
  static std::string boss(const std::string& script) { return sql("BOSS", kBoss, script); }

  // A soundex word list preference WL<n> naming `table`, and policy P<n>
  // on APP.DOCS with it.  Every policy indexes the one table, so each
  // case first drops the policy of the one before.
  static void policy(int n, const std::string& table) {
    const std::string wl = "WL" + std::to_string(n);
    std::string quoted;  // the name as a string literal
    for (char c : table) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    sql("APP", kApp,
        "begin dr_admin.create_preference('" + wl + "', 'WORD_LIST'); end;\n/\n" + "begin dr_admin.set_attribute('" +
            wl + "', 'SOUNDEX', '1'); end;\n/\n" + "begin dr_admin.set_attribute('" + wl + "', 'WORD_TABLE', '" +
            quoted + "'); end;\n/\n" + "begin dr_admin.create_policy('P" + std::to_string(n) +
            "', 'DOCS.TEXT', 'ID', wordlist => '" + wl + "'); end;\n/\ncommit;\n");
  }

  // Runs drserver as `user`; the exit status, everything printed in *out.
  static int drserver(const char* user, const char* password, const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all{"-user", connect(user, password)};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, tmp_->path());
    const int status = p.wait();
    *out = p.out() + p.err();
    return status;
  }

  // What the tables the word lists must leave alone hold, and the objects
  // of APP's schema whose names end as `suffix` does.
  static std::string untouched() {
    return boss(
        "select count(*) from oth.keep;\nselect count(*) from app.mine;\n"
        "select count(*) from zynsys.dr$policy;\n");
  }
  static std::string objects(const std::string& like) {
    return boss("select object_name from all_objects where owner = 'APP' and object_name like '" + like +
                "' order by 1;\n");
  }

  static support::ScopedEnv* cost_;  // cheap password hashes
  static support::TempDir* tmp_;     // the suite's directory
  static std::string db_;            // database file
};

support::ScopedEnv* DrserverWordTableTest::cost_ = nullptr;
support::TempDir* DrserverWordTableTest::tmp_ = nullptr;
std::string DrserverWordTableTest::db_;

// Each name, indexed by the owner and by the administrator, queried with
// soundex, then dropped by the administrator.  A refused name refuses
// every one of those uses that makes or opens the word table, and its
// drop leaves every other table as it was.
TEST_F(DrserverWordTableTest, ANamedWordTableIsThePolicysOwnOrRefused) {
  const struct {
    const char* table;    // WORD_TABLE
    const char* refusal;  // the message that refuses it; null: the policy's own
    const char* made;     // the table it makes in APP's schema while indexed
    int drop;             // the status of the drop
  } cases[] = {
      {"OTH.KEEP", "DRG-51026", nullptr, 0},            // another user's table
      {"ZYNSYS.DR$POLICY", "DRG-51026", nullptr, 0},    // the dictionary's: every user's policies
      {"MINE", "DRG-51027", nullptr, 0},                // APP's own table the policy did not make
      {"app.Mine", "DRG-51027", nullptr, 0},            // the same, written otherwise
      {"\"APP\".\"MINE\"", "DRG-51027", nullptr, 0},    // the same, quoted
      {"\"app\".words", "DRG-51026", nullptr, 0},       // a quoted owner is another schema
      {"x; drop table mine", "DRG-50610", nullptr, 3},  // no plain name: no word list is made at all
      {"NEWWORDS", nullptr, "NEWWORDS", 0},             // a fresh name: made, then dropped
      {"app.\"Odd Name\"", nullptr, "Odd Name", 0},     // a fresh quoted name
  };
  ASSERT_EQ(untouched(), "1\n1\n0\n");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    const std::string p = "P" + std::to_string(++n);
    ASSERT_NO_FATAL_FAILURE(policy(n, c.table));
    // The policy's register of the tables it made.
    std::string id = boss("select pol_id from zynsys.dr$policy where pol_name = '" + p + "';\n");
    ASSERT_FALSE(id.empty());
    id.pop_back();
    const std::string registry = "DR_" + std::string(5 - std::min<std::size_t>(5, id.size()), '0') + id + "_WLT";
    std::string out;
    const int expect = c.refusal != nullptr ? 3 : 0;
    EXPECT_EQ(drserver("APP", kApp, {"index", p}, &out), expect) << out;
    if (c.refusal != nullptr) {
      EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
    }
    EXPECT_EQ(drserver("BOSS", kBoss, {"index", "APP." + p}, &out), expect) << out;
    if (c.refusal != nullptr) {
      EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
      // A query opens the word list: refused the same way.
      EXPECT_EQ(drserver("APP", kApp, {"query", p, "!smith"}, &out), 3) << out;
      EXPECT_TRUE(hits(out).empty()) << out;
    } else {
      EXPECT_EQ(objects(c.made), std::string(c.made) + "\n");
      EXPECT_EQ(objects(registry), registry + "\n");
      EXPECT_EQ(drserver("APP", kApp, {"query", p, "!smith"}, &out), 0) << out;
      EXPECT_EQ(keys(hits(out)), (std::set<std::string>{"1", "2"})) << out;
    }
    EXPECT_EQ(drserver("BOSS", kBoss, {"drop", "APP." + p}, &out), c.drop) << out;
    EXPECT_EQ(untouched(), "1\n1\n1\n");
    if (c.made != nullptr) {
      EXPECT_EQ(objects(c.made), "");
    }
    EXPECT_EQ(objects(registry), "");
    sql("APP", kApp, "begin dr_admin.drop_policy('" + p + "'); end;\n/\ncommit;\n");
  }
}

// Two policies whose preference names one table: the one that made it
// owns it, the other is refused its use, and the other's drop, by the
// administrator, leaves it to the first, whose own drop takes it.
TEST_F(DrserverWordTableTest, ATableAnotherPolicyMadeIsNotThisPolicys) {
  sql("APP", kApp,
      "create table doca (id number primary key, text long);\ninsert into doca values (1, 'smith ran');\n"
      "insert into doca values (2, 'smyth runs');\n"
      "create table docb (id number primary key, text long);\ninsert into docb values (1, 'smyth runs');\n"
      "commit;\n"
      "begin dr_admin.create_preference('WLS', 'WORD_LIST'); end;\n/\n"
      "begin dr_admin.set_attribute('WLS', 'SOUNDEX', '1'); end;\n/\n"
      "begin dr_admin.set_attribute('WLS', 'WORD_TABLE', 'SHARED'); end;\n/\n"
      "begin dr_admin.create_policy('PA', 'DOCA.TEXT', 'ID', wordlist => 'WLS'); end;\n/\n"
      "begin dr_admin.create_policy('PB', 'DOCB.TEXT', 'ID', wordlist => 'WLS'); end;\n/\ncommit;\n");
  std::string out;
  ASSERT_EQ(drserver("APP", kApp, {"index", "PA"}, &out), 0) << out;
  EXPECT_EQ(drserver("APP", kApp, {"index", "PB"}, &out), 3) << out;
  EXPECT_NE(out.find("DRG-51027"), std::string::npos) << out;
  EXPECT_EQ(drserver("BOSS", kBoss, {"drop", "APP.PB"}, &out), 0) << out;
  EXPECT_EQ(objects("SHARED"), "SHARED\n");
  EXPECT_EQ(drserver("APP", kApp, {"query", "PA", "!smith"}, &out), 0) << out;
  EXPECT_EQ(keys(hits(out)), (std::set<std::string>{"1", "2"})) << out;
  EXPECT_EQ(drserver("BOSS", kBoss, {"drop", "APP.PA"}, &out), 0) << out;
  EXPECT_EQ(objects("SHARED"), "");
}

}  // namespace
