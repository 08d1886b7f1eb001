// The query-word modifiers through the real programs: wildcards ('%',
// '_'), stem ('$'), fuzzy ('?') and soundex ('!'), alone and mixed, run
// by `drserver query` over three small tables loaded with rirozav and
// indexed with `drserver index`.
//
//   ONE  (stop list THE, OF, IN)          TWO  (word list: soundex on, fuzzy variant 1)
//   1 the cat sat near the mat            1 smith ran
//   2 dog bites cat, cat bites dog, ...   2 smyth runs
//   3 the house of the dog                3 smithers walked
//   4 house of cards in the wind          4 a dog
//   5 catalog of cat dog pictures
//
//   THREE (default word list)
//   1 ZQAAA ZQAAB ... : 5,200 words, more than fuzzy expansion may match
//   2 smith ran
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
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
    cost_->set(support::kTestHashCost);
    tmp_ = new support::TempDir();
    db_ = tmp_->file("t.db");
    std::string detail;
    ASSERT_EQ(vdb::admin_create_database(db_, &detail), 0) << detail;
    ASSERT_EQ(vdb::admin_add_user(db_, "app", kPassword, std::strlen(kPassword), false, &detail), 0) << detail;
    ASSERT_NO_FATAL_FAILURE(
        load("one", {"the cat sat near the mat", "dog bites cat, cat bites dog, dog wins", "the house of the dog",
                     "house of cards in the wind", "catalog of cat dog pictures"}));
    ASSERT_NO_FATAL_FAILURE(load("two", {"smith ran", "smyth runs", "smithers walked", "a dog"}));
    std::string many;
    for (int i = 0; i < 5200; ++i)
      many += std::string(many.empty() ? "" : " ") + "zq" + static_cast<char>('a' + i / 676) +
              static_cast<char>('a' + i / 26 % 26) + static_cast<char>('a' + i % 26);
    ASSERT_NO_FATAL_FAILURE(load("three", {many, "smith ran"}));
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
            "begin dr_admin.create_policy('THREE_TEXT', 'THREE.TEXT', 'ID'); end;\n/\n"
            "commit;\n"));
    for (const char* policy : {"ONE_TEXT", "TWO_TEXT", "THREE_TEXT"}) {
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
    std::string err;
    const int status = drserver(args, {}, out, &err);
    *out += err;
    return status;
  }
  // The same with `input` on its standard input and its two outputs apart.
  static int drserver(const std::vector<std::string>& args, std::string_view input, std::string* out,
                      std::string* err) {
    std::vector<std::string> all{"-user", connect()};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), input, tmp_->path());
    const int status = p.wait();
    *out = p.out();
    *err = p.err();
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

// The DRG lines of an output, each cut to its number.
std::vector<std::string> errors(const std::string& out) {
  std::vector<std::string> got;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("DRG-", 0) == 0) got.push_back(line.substr(0, 9));
  return got;
}

// An expansion that gives up fails the query with its cause alone: soundex
// without a soundex word list (10818), a fuzzy word whose patterns match
// more than 5,000 index words (50400); not also a full parse block (50937)
// it never had, a failed word list (51002) or an internal error of the
// query parser (50935).
TEST_F(DrserverModifiersTest, ExpansionsThatGiveUpFailNamingOnlyTheCause) {
  const struct {
    const char* policy;
    const char* query;
    const char* cause;
  } cases[] = {
      {"ONE_TEXT", "!smith", "DRG-10818"},
      {"THREE_TEXT", "?zqabc", "DRG-50400"},
      {"THREE_TEXT", "?zqabc or smith", "DRG-50400"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    std::string out;
    EXPECT_EQ(drserver({"query", c.policy, c.query}, &out), 3) << out;
    EXPECT_TRUE(hits(out).empty()) << out;
    EXPECT_EQ(errors(out), (std::vector<std::string>{c.cause})) << out;
    EXPECT_EQ(out.find("failure"), std::string::npos) << out;
  }
}

// `query P -` runs one query a line, and standard output carries only the
// hits, each query's ended by a blank line: a query whose expansion fails
// (more index words match the fuzzy patterns of ZQABC than the 5,000
// allowed: 50400; soundex without a soundex word list: 10818) prints its
// errors on standard error, between queries that find their documents.
TEST_F(DrserverModifiersTest, FailingExpansionsAmongQueriesLeaveOnlyHitsOnStandardOutput) {
  const struct {
    const char* query;
    std::set<std::string> keys;  // none: the query fails
  } cases[] = {{"smith", {"2"}}, {"?zqabc", {}}, {"zqab%", {"1"}}, {"!smith", {}}, {"$ran", {"2"}}};
  std::string input;
  for (const auto& c : cases) input += std::string(c.query) + "\n";
  std::string out, err;
  EXPECT_EQ(drserver({"query", "THREE_TEXT", "-"}, input, &out, &err), 3) << out << err;
  // One block of lines a query, each ended by a blank line.
  std::vector<std::vector<std::string>> blocks(1);
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) {
      blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
  }
  ASSERT_TRUE(blocks.back().empty()) << out;
  blocks.pop_back();
  ASSERT_EQ(blocks.size(), std::size(cases)) << out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    SCOPED_TRACE(cases[i].query);
    std::string text;
    for (const std::string& line : blocks[i]) text += line + "\n";
    EXPECT_EQ(hits(text).size(), blocks[i].size()) << "not a hit line in:\n" << text;
    EXPECT_EQ(keys(hits(text)), cases[i].keys) << text;
  }
  const std::vector<std::string> drg = errors(err);
  EXPECT_EQ(std::count(drg.begin(), drg.end(), "DRG-50400"), 1) << err;
  EXPECT_EQ(std::count(drg.begin(), drg.end(), "DRG-10818"), 1) << err;
  EXPECT_EQ(std::count(drg.begin(), drg.end(), "DRG-50937"), 0) << err;
}

}  // namespace
