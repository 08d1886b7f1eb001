// `drserver query` with thesaurus relations and EXEC, through the real
// programs as a user runs them: a database made with vlm, documents and the
// sample thesaurus loaded with rirozav, a policy indexed with drserver.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "hit_lines.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kLogon = "app/app-Pw7-secret";

class DrserverThesaurusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"app", "app-Pw7-secret"}}, &detail), 0) << detail;
    tmp_.write("docs.load",
               "<TEXTSTART: ID=1>\na cat\n<TEXTEND>\n<TEXTSTART: ID=2>\nthe feline\n<TEXTEND>\n"
               "<TEXTSTART: ID=3>\na dog\n<TEXTEND>\n");
    ASSERT_EQ(support::run_vlm({"sql", user()}, "create table docs (id number primary key, text long);\n"), 0);
    ASSERT_NO_FATAL_FAILURE(run("rirozav", {"-user", user(), "-name", "docs", "-file", "docs.load"}, 0));
    std::string sample;
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/thesaurus.ths", &sample));
    tmp_.write("thesaurus.ths", sample);
    ASSERT_NO_FATAL_FAILURE(
        run("rirozav", {"-user", user(), "-name", "DEFAULT", "-file", "thesaurus.ths", "-thes"}, 0));
    ASSERT_EQ(
        support::run_vlm({"sql", user()}, "begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;\n/\ncommit;\n"),
        0);
    ASSERT_NO_FATAL_FAILURE(run("drserver", {"-user", user(), "index", "P"}, 0));
  }

  std::string user() const { return std::string(kLogon) + "@" + db_; }

  // Runs program `name` of the build in the test's folder and expects exit
  // status `status`; its output in out_.
  void run(const char* name, const std::vector<std::string>& args, int status) {
    const support::ProgramRun r = support::run_built_program(name, args, {}, tmp_.path());
    out_ = r.out + r.err;
    ASSERT_EQ(r.status, status) << name << ": " << out_;
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the test's directory
  std::string db_;                              // database file
  std::string out_;                             // output of the last run
};

TEST_F(DrserverThesaurusTest, RelationsFindTheirPhrasesAndExecIsRefused) {
  const struct Case {
    const char* query;
    int status;
    std::set<std::string> keys;  // the documents printed
    const char* said;            // a text the output holds, or ""
  } cases[] = {
      {"SYN(cat)", 0, {"1", "2"}, ""},
      {"SYN(cat) & the", 0, {"2"}, ""},
      {"NT(mammal) | feline", 0, {"1", "2", "3"}, ""},
      {"PT(hound)", 0, {"3"}, ""},
      {"SYN(cat, nosuch)", 3, {}, "DRG-11521: thesaurus nosuch does not exist"},
      // The program registers no query function: every EXEC is refused.
      {"EXEC f(x)", 3, {}, "DRG-50941: no permission to execute f from a query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_NO_FATAL_FAILURE(run("drserver", {"-user", user(), "query", "P", c.query}, c.status));
    EXPECT_EQ(servertest::keys(servertest::hits(out_)), c.keys) << out_;
    EXPECT_NE(out_.find(c.said), std::string::npos) << out_;
  }
}

// A thesaurus name is global: a second load of the name by another user
// fails, whatever it holds.  Only an administrator drops a thesaurus
// (ZYN_THS.DROP_THESAURUS through vlm sql): the owner of the first load is
// refused and the thesaurus stays; after the administrator's drop a query
// and a dump answer that it does not exist, and the name is free for a
// new load, which then decides what it holds.
TEST_F(DrserverThesaurusTest, OnlyAnAdministratorDropsAThesaurusAndItsNameIsFreeAgain) {
  ASSERT_EQ(support::run_vlm({"adduser", db_, "adm", "--admin"}, "adm-Pw7-secret\n"), 0);
  ASSERT_EQ(support::run_vlm({"adduser", db_, "other"}, "other-Pw7-secret\n"), 0);
  const std::string adm = "adm/adm-Pw7-secret@" + db_, other = "other/other-Pw7-secret@" + db_;
  tmp_.write("dogs.ths", "cat\nSYN hound\n");
  // The name is taken: another user's load of it fails.
  ASSERT_NO_FATAL_FAILURE(run("rirozav", {"-user", other, "-name", "default", "-file", "dogs.ths", "-thes"}, 3));
  EXPECT_NE(out_.find("thesaurus default already exists"), std::string::npos) << out_;
  const std::string drop = "begin zyn_ths.drop_thesaurus('default'); end;\n/\ncommit;\n";
  const struct Step {
    const char* what;
    std::string who;    // the connect text of vlm sql
    int status;         // its exit status
    std::string said;   // a text its standard error holds, or ""
    const char* query;  // then this query on P
    int query_status;   // its exit status
    std::set<std::string> keys;
  } steps[] = {
      {"by the user who loaded it",
       user(),
       1,
       "VLM-20000: application error: only an administrator may drop thesaurus default",
       "SYN(cat)",
       0,
       {"1", "2"}},
      {"by an administrator", adm, 0, "", "SYN(cat)", 3, {}},
      {"twice", adm, 1, "VLM-20000: application error: thesaurus default does not exist", "cat", 0, {"1"}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", s.who}, drop, &out, &err), s.status) << err;
    if (!s.said.empty()) {
      EXPECT_NE(err.find(s.said), std::string::npos) << err;
    }
    ASSERT_NO_FATAL_FAILURE(run("drserver", {"-user", user(), "query", "P", s.query}, s.query_status));
    EXPECT_EQ(servertest::keys(servertest::hits(out_)), s.keys) << out_;
  }
  ASSERT_NO_FATAL_FAILURE(run("drserver", {"-user", user(), "query", "P", "SYN(cat)"}, 3));
  EXPECT_NE(out_.find("DRG-11521: thesaurus DEFAULT does not exist"), std::string::npos) << out_;
  ASSERT_NO_FATAL_FAILURE(run("rirozav", {"-user", user(), "-name", "DEFAULT", "-file", "x.dump", "-thesdump"}, 3));
  EXPECT_NE(out_.find("DRG-11521"), std::string::npos) << out_;
  // The name is free: the other user's load now decides it.
  ASSERT_NO_FATAL_FAILURE(run("rirozav", {"-user", other, "-name", "default", "-file", "dogs.ths", "-thes"}, 0));
  ASSERT_NO_FATAL_FAILURE(run("drserver", {"-user", user(), "query", "P", "SYN(cat)"}, 0));
  EXPECT_EQ(servertest::keys(servertest::hits(out_)), (std::set<std::string>{"1"})) << out_;
}

}  // namespace
