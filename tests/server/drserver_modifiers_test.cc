// The query-word modifiers through the real programs: wildcards ('%',
// '_'), stem ('$'), fuzzy ('?') and soundex ('!'), alone and mixed, run
// by `drserver query` over two small tables loaded with rirozav and
// indexed with `drserver index`.
//
//   ONE  (stop list THE, OF, IN)          TWO  (word list: soundex on, fuzzy variant 1)
//   1 the cat sat near the mat            1 smith ran
//   2 dog bites cat, cat bites dog, ...   2 smyth runs
//   3 the house of the dog                3 smithers walked
//   4 house of cards in the wind          4 a dog
//   5 catalog of cat dog pictures
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hit_lines.h"
#include "platform/db/catalogue/admin.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw7-secret";

using servertest::Hit;
using servertest::hits;
using servertest::keys;

class DrserverModifiersTest : public ::testing::Test {
 protected:
  // Both tables and their policies, made once for every case.
  static void SetUpTestSuite() {
    cost_ = new support::ScopedEnv("VLM_PWHASH_COST");
    cost_->set("interactive");
    tmp_ = new support::TempDir();
    db_ = tmp_->file("t.db");
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(db_, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "app", kPassword, std::strlen(kPassword), false, &detail), 0) << detail;
    ASSERT_NO_FATAL_FAILURE(
        load("one", {"the cat sat near the mat", "dog bites cat, cat bites dog, dog wins", "the house of the dog",
                     "house of cards in the wind", "catalog of cat dog pictures"}));
    ASSERT_NO_FATAL_FAILURE(load("two", {"smith ran", "smyth runs", "smithers walked", "a dog"}));
    ASSERT_NO_FATAL_FAILURE(
        sql("begin dr_admin.create_preference('SL', 'STOP_LIST'); end;\n/\n"
            "begin dr_admin.set_attribute('SL', 'STOP_WORD', 'THE'); end;\n/\n"
            "begin dr_admin.set_attribute('SL', 'STOP_WORD', 'OF'); end;\n/\n"
            "begin dr_admin.set_attribute('SL', 'STOP_WORD', 'IN'); end;\n/\n"
            "begin dr_admin.create_policy('ONE_TEXT', 'ONE.TEXT', 'ID', stoplist => 'SL'); end;\n/\n"
            "begin dr_admin.create_preference('WL', 'WORD_LIST'); end;\n/\n"
            "begin dr_admin.set_attribute('WL', 'SOUNDEX', '1'); end;\n/\n"
            "begin dr_admin.set_attribute('WL', 'FUZZY_VARIANT', '1'); end;\n/\n"
            "begin dr_admin.create_policy('TWO_TEXT', 'TWO.TEXT', 'ID', wordlist => 'WL'); end;\n/\n"
            "commit;\n"));
    for (const char* policy : {"ONE_TEXT", "TWO_TEXT"}) {
      std::string out;
      ASSERT_EQ(drserver({"index", policy}, &out), 0) << out;
    }
  }
  static void TearDownTestSuite() {
    delete tmp_;
    delete cost_;
  }

  static std::string connect() { return std::string("APP/") + kPassword + "@" + db_; }

  static void sql(const std::string& script) {
    std::string out, err;
    ASSERT_EQ(support::run_vlm({"sql", connect()}, script, &out, &err), 0) << script << out << err;
  }

  // Table `name` (id, text) with `docs` as keys 1, 2, ... loaded by rirozav.
  static void load(const std::string& name, const std::vector<std::string>& docs) {
    sql("create table " + name + " (id number primary key, text long);\n");
    std::string file;
    for (std::size_t i = 0; i < docs.size(); ++i)
      file += "<TEXTSTART: ID=" + std::to_string(i + 1) + ">\n" + docs[i] + "\n<TEXTEND>\n";
    tmp_->write(name + ".load", file);
    support::Program p(support::built_argv("rirozav", {"-user", connect(), "-name", name, "-file", name + ".load"}), {},
                       tmp_->path());
    ASSERT_EQ(p.wait(), 0) << p.out() << p.err();
  }

  // Runs drserver; the exit status, everything printed in *out.
  static int drserver(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all{"-user", connect()};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, tmp_->path());
    const int status = p.wait();
    *out = p.out() + p.err();
    return status;
  }

  static support::ScopedEnv* cost_;  // cheap password hashes
  static support::TempDir* tmp_;     // the suite's directory
  static std::string db_;            // database file
};

support::ScopedEnv* DrserverModifiersTest::cost_ = nullptr;
support::TempDir* DrserverModifiersTest::tmp_ = nullptr;
std::string DrserverModifiersTest::db_;

TEST_F(DrserverModifiersTest, EachModifierAndTheirMixturesFindTheirDocuments) {
  const struct {
    const char* policy;
    const char* query;
    std::set<std::string> all;   // exactly these keys, when not empty
    std::set<std::string> with;  // at least these
    std::set<std::string> without;
  } cases[] = {
      {"ONE_TEXT", "ca_", {"1", "2", "5"}, {}, {}},
      {"ONE_TEXT", "cat%", {"1", "2", "5"}, {}, {}},
      {"TWO_TEXT", "smith%", {"1", "3"}, {}, {}},
      {"TWO_TEXT", "!smith", {"1", "2"}, {}, {}},     // soundex S530: smith, smyth
      {"TWO_TEXT", "$run", {"1", "2"}, {}, {}},       // the shipped English lexicon: ran, runs
      {"TWO_TEXT", "$ran", {}, {"1"}, {"3", "4"}},    // an irregular form
      {"TWO_TEXT", "?smith", {}, {"1", "2"}, {"4"}},  // spelled alike: smyth
      {"TWO_TEXT", "?smyth", {}, {"1", "2"}, {"4"}},
      {"TWO_TEXT", "?sm", {}, {}, {"1", "2", "3", "4"}},  // two letters: only itself
      // Mixtures: wildcard, then stem, then fuzzy, then soundex.
      {"TWO_TEXT", "!sm_th", {"1", "2"}, {}, {}},
      {"TWO_TEXT", "$smith%", {"1", "3"}, {}, {}},
      {"TWO_TEXT", "?$ran", {}, {"1", "2"}, {"4"}},
      {"TWO_TEXT", "!smith not smyth", {"1"}, {}, {}},
      {"TWO_TEXT", "?smith and $walk", {"3"}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string out;
    ASSERT_EQ(drserver({"query", c.policy, c.query}, &out), 0) << out;
    EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
    const std::set<std::string> got = keys(hits(out));
    if (!c.all.empty()) {
      EXPECT_EQ(got, c.all) << out;
    }
    for (const std::string& k : c.with) EXPECT_EQ(got.count(k), 1u) << k << "\n" << out;
    for (const std::string& k : c.without) EXPECT_EQ(got.count(k), 0u) << k << "\n" << out;
  }
}

TEST_F(DrserverModifiersTest, AWildcardScoresEachDocumentByItsMatches) {
  std::string out;
  ASSERT_EQ(drserver({"query", "ONE_TEXT", "cat%"}, &out), 0) << out;
  std::vector<Hit> got = hits(out);
  ASSERT_EQ(got.size(), 3u) << out;
  std::sort(got.begin(), got.begin() + 2);  // the two best in either order
  EXPECT_EQ(got, (std::vector<Hit>{{"2", 20}, {"5", 20}, {"1", 10}})) << out;
}

// Without soundex the expansion gives up (10818) and the query ends on the
// parse block (50937); the warning, the cause, is also the last line.
TEST_F(DrserverModifiersTest, SoundexWithoutASoundexWordListFailsNamingTheCauseLast) {
  std::string out;
  EXPECT_EQ(drserver({"query", "ONE_TEXT", "!smith"}, &out), 3) << out;
  EXPECT_TRUE(hits(out).empty()) << out;
  std::vector<std::string> errors;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("DRG-", 0) == 0) errors.push_back(line.substr(0, 9));
  EXPECT_EQ(errors, (std::vector<std::string>{"DRG-10818", "DRG-50937", "DRG-10818"})) << out;
}

}  // namespace
