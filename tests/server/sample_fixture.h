// The demo's database, made the way scripts/demo makes it: the shipped
// sample (data/samples/docs.sql and docs.load) loaded by rirozav into
// table DOCS of user DEMO, policy DOCS_TEXT on its text, indexed by
// drserver; and an administrator ADM.  Made once for a test program and
// shared by its tests, which only read it or put back what they change.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace servertest {

class SampleDatabase : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    cost_ = new support::ScopedEnv("VLM_PWHASH_COST");
    cost_->set(support::kTestHashCost);
    tmp_ = new support::TempDir();
    db_ = tmp_->file("demo.db");
    std::string sql, load;
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/docs.sql", &sql));
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/docs.load", &load));
    tmp_->write("docs.load", load);
    std::string out, err;
    ASSERT_EQ(support::run_vlm({"create", db_}, ""), 0);
    ASSERT_EQ(support::run_vlm({"adduser", db_, "DEMO"}, "demo\n"), 0);
    ASSERT_EQ(support::run_vlm({"adduser", db_, "ADM", "--admin"}, "adm\n"), 0);
    ASSERT_EQ(support::run_vlm({"sql", user("DEMO")}, sql, &out, &err), 0) << err;
    const support::ProgramRun rows = support::run_built_program(
        "rirozav", {"-user", user("DEMO"), "-name", "docs", "-file", "docs.load", "-date", "YYYY-MM-DD"}, {},
        tmp_->path());
    ASSERT_EQ(rows.status, 0) << rows.out << rows.err;
    ASSERT_EQ(support::run_vlm({"sql", user("DEMO")},
                               "begin dr_admin.create_policy('DOCS_TEXT', 'DOCS.TEXT', 'ID'); end;\n/\ncommit;\n", &out,
                               &err),
              0)
        << err;
    const support::ProgramRun index = drserver("DEMO", {"index", "DOCS_TEXT"});
    ASSERT_EQ(index.status, 0) << index.out << index.err;
  }
  static void TearDownTestSuite() {
    delete tmp_;
    delete cost_;
    tmp_ = nullptr;
    cost_ = nullptr;
  }

  // The connect text of user DEMO (password demo) or ADM (password adm).
  static std::string user(const std::string& name) { return name + "/" + (name == "ADM" ? "adm" : "demo") + "@" + db_; }

  // A run of drserver as `name` with the arguments after -user.
  static support::ProgramRun drserver(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", user(name)};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, tmp_->path());
  }

  // The output of `script` run by vlm sql as DEMO (its errors fail the test).
  static std::string sql(const std::string& script) {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user("DEMO")}, script, &out, &err), 0) << script << err;
    return out;
  }

  static inline support::ScopedEnv* cost_ = nullptr;  // cheap password hashes
  static inline support::TempDir* tmp_ = nullptr;     // the database's folder
  static inline std::string db_;                      // the database file
};

}  // namespace servertest
