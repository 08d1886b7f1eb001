// CONTAINS, SCORE and HANDLE in `vlm sql` through the real programs, on
// the demo's sample (table DOCS of DEMO, policy DOCS_TEXT, indexed): the
// rewritten statement gives the keys and scores `drserver query` gives,
// and leaves no registry row and no held result table behind, also when
// it fails, also while many sessions run at once.  Another user reaches
// none of a session's registry rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sample_fixture.h"
#include "support/program.h"

namespace {

class VlmSqlContainsTest : public servertest::SampleDatabase {
 protected:
  // What is left of DEMO's statements, as the administrator sees it:
  // registry rows, and result tables still held ('A').
  static std::string leftovers() {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user("ADM")},
                               "select count(*) from DR$CONTAINS;\nselect count(*) from DR$BIND;\n"
                               "select count(*) from ZYNSYS.DR$RESULT_TABLE where rtb_state = 'A';\n",
                               &out, &err),
              0)
        << err;
    return out;
  }
};

TEST_F(VlmSqlContainsTest, StatementsGiveTheHitsOfDrserverQueryAndLeaveNothingBehind) {
  const support::ProgramRun water = drserver("DEMO", {"query", "DOCS_TEXT", "water"});
  ASSERT_EQ(water.status, 0) << water.err;
  ASSERT_FALSE(water.out.empty());
  struct Case {
    const char* name;
    std::string sql;       // one statement
    int status;            // vlm's exit status
    std::string out;       // rows printed
    std::string err_part;  // a part of the errors printed ("" for none)
  };
  const Case cases[] = {
      {"the README's statement: drserver's lines for water, best first",
       "select id, score(1) from docs where contains(text, 'water', 1) > 0 order by score(1) desc;", 0, water.out, ""},
      {"two CONTAINS with OR: the union with both scores",
       "select id, score(1), score(2) from docs where contains(text, 'water', 1) > 0 or contains(text, 'bread', 2) > 0 "
       "order by id;",
       0, "2|10|10\n4|10|0\n", ""},
      {"AND of two predicates",
       "select id from docs where contains(text, 'water', 1) > 0 and contains(text, 'bread', 2) > 0;", 0, "2\n", ""},
      {"HANDLE names the document", "select handle(text), id from docs where contains(text, 'water') > 0 order by id;",
       0, ":DEMO.docs:text:ID:2|2\n:DEMO.docs:text:ID:4|4\n", ""},
      {"ROWID reads the table's row id",
       "select docs.rowid, id from docs where contains(text, 'water') > 0 order by id;", 0, "2|2\n4|4\n", ""},
      {"a query given as a bind variable cannot run now", "select id from docs where contains(text, :q) > 0;", 1, "",
       "DRG-50802"},
      {"a word nobody wrote", "select id from docs where contains(text, 'zebra') > 0;", 0, "", ""},
      {"a table listed after a subquery is the one its CONTAINS asks, not the outer one of that name",
       "select id from docs where exists (select 1 from (select id from docs where id = 1) t, docs "
       "where contains(text, 'water') > 0) order by id;",
       0, "1\n2\n3\n4\n", ""},
      {"ROWID in two query blocks: the tables are queries then, without row ids",
       "select docs.rowid, id from docs where contains(text, 'water', 1) > 0 union "
       "select docs.rowid, id from docs where contains(text, 'bread', 2) > 0;",
       1, "", "VLM-00904: invalid identifier: ROWID of DOCS: a query or a view in a FROM list has no row ids"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user("DEMO")}, c.sql + "\n", &out, &err), c.status) << err;
    EXPECT_EQ(out, c.out) << err;
    if (!c.err_part.empty()) {
      EXPECT_NE(err.find(c.err_part), std::string::npos) << err;
      // A failing rewrite ends its stack with 11300.
      if (c.err_part.rfind("DRG-", 0) == 0) {
        EXPECT_NE(err.find("DRG-11300"), std::string::npos) << err;
      }
    }
    EXPECT_EQ(leftovers(), "0\n0\n0\n");
  }
}

// Many sessions at once, round after round: each new session allocates a
// result table and, first, recovers the tables of the sessions that ended
// (every session of the round before).  No statement fails because
// another session runs: each prints its hits, and no table stays held.
TEST_F(VlmSqlContainsTest, ManySessionsAtOnceEachGiveTheirHits) {
  constexpr int kRounds = 10;
  constexpr int kSessions = 12;
  constexpr int kStatements = 4;
  std::string script, hits;
  for (int k = 0; k < kStatements; ++k) {
    script += "select id from docs where contains(text, 'water') > 0 order by id;\n";
    hits += "2\n4\n";
  }
  int failed = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::unique_ptr<support::Program>> runs;
    for (int k = 0; k < kSessions; ++k)
      runs.push_back(std::make_unique<support::Program>(support::built_argv("vlm", {"sql", user("DEMO")}), script));
    for (auto& run : runs) {
      ASSERT_TRUE(run->started()) << run->failure();
      const int status = run->wait();
      if (status != 0 || run->out() != hits) ++failed;
      EXPECT_EQ(status, 0) << "round " << round << ": " << run->err();
      EXPECT_EQ(run->out(), hits) << "round " << round << ": " << run->err();
    }
  }
  EXPECT_EQ(failed, 0) << "of " << kRounds * kSessions << " sessions";
  EXPECT_EQ(leftovers(), "0\n0\n0\n");
}

// A statement with CONTAINS commits the session's transaction (its result
// table and registry rows are committed work): a transaction open before
// it is committed with them, and vlm says so; one the statement does not
// meet stays the session's to roll back.
TEST_F(VlmSqlContainsTest, AnOpenTransactionIsCommittedByAStatementWithContainsAndVlmSaysSo) {
  const std::string warning =
      "vlm: warning: the open transaction was committed (a statement with CONTAINS, SCORE or HANDLE commits)\n";
  const std::string contains = "select id from docs where contains(text, 'water') > 0 order by id;\n";
  struct Case {
    const char* name;
    std::string between;  // statements between the delete and the rollback
    std::string out;      // rows printed, the count after the rollback last
    bool warned;          // the warning was printed
  };
  const Case cases[] = {
      {"a plain query: the rollback takes the delete back", "select count(*) from scratch;\n", "0\n2\n", false},
      {"CONTAINS: the delete was committed", contains, "2\n4\n0\n", true},
      {"HANDLE alone: committed as well", "select handle(text) from docs where id = 2;\n", ":DEMO.docs:text:ID:2\n0\n",
       true},
      {"a rewrite that fails after its result table was made: committed",
       "select score(7) from docs where contains(text, 'water', 1) > 0;\n", "0\n", true},
      {"a rewrite that fails before: the rollback takes the delete back", "select contains(text, 'water') from docs;\n",
       "2\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(sql("create table scratch (n number);\ninsert into scratch values (1);\n"
                  "insert into scratch values (2);\ncommit;\n"),
              "");
    std::string out, err;
    support::run_vlm({"sql", user("DEMO")},
                     "delete from scratch;\n" + c.between + "rollback;\nselect count(*) from scratch;\n", &out, &err);
    EXPECT_EQ(out, c.out) << err;
    EXPECT_EQ(err.find(warning) != std::string::npos, c.warned) << err;
    ASSERT_EQ(sql("drop table scratch;\n"), "");
  }
  // Without an open transaction nothing is said.
  std::string out, err;
  EXPECT_EQ(support::run_vlm({"sql", user("DEMO")}, contains, &out, &err), 0);
  EXPECT_EQ(err.find("warning"), std::string::npos) << err;
  EXPECT_EQ(leftovers(), "0\n0\n0\n");
}

// A session's registry rows and result tables are its own: another user,
// and another session of the same user, can neither read nor delete its
// rows nor give back its result table.
TEST_F(VlmSqlContainsTest, AnotherSessionNeitherReadsDeletesNorFreesTheRows) {
  std::string out, err;
  ASSERT_EQ(support::run_vlm({"adduser", db_, "EVE"}, "eve\n"), 0);
  // DEMO's rewrite, held open: its registry rows and result table, written
  // by the kernel through drepsqlx and left unreleased by a statement that
  // only asks for them.
  ASSERT_EQ(support::run_vlm({"sql", user("ADM")},
                             "insert into DR$CONTAINS (con_username, con_session, con_queryid, con_text, con_restab) "
                             "values ('DEMO', 999999, 1, 'water', 'DR$RT999999_1');\n"
                             "insert into DR$BIND (bin_username, bin_session, bin_queryid, bin_bind, bin_pos) "
                             "values ('DEMO', 999999, 1, 'Q', 1);\ncommit;\n",
                             &out, &err),
            0)
      << err;
  struct Case {
    const char* user;
    std::string sql;
    std::string out;       // rows printed
    std::string err_part;  // a part of the errors printed ("" for none)
  };
  const std::string eve = "EVE/eve@" + db_;
  const Case cases[] = {
      {"DEMO", "select count(*) from DR$CONTAINS;", "0\n", ""},
      {"DEMO", "select count(*) from DR$BIND;", "0\n", ""},
      {"DEMO", "delete from DR$CONTAINS;", "", ""},
      {"DEMO", "delete from DR$BIND;", "", ""},
      {"DEMO", "insert into DR$CONTAINS (con_username, con_session, con_queryid) values ('DEMO', 999999, 2);", "",
       "VLM-01031"},
      {"EVE", "select count(*) from DR$CONTAINS;", "0\n", ""},
      {"EVE", "insert into DR$BIND (bin_username, bin_session, bin_bind) values ('DEMO', 999999, 'X');", "",
       "VLM-01031"},
      {"EVE", "begin dr_rtm.deallocate('DR$RT999999_1'); end;\n/", "", "not allocated to this session"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + ": " + c.sql);
    const std::string who = std::string(c.user) == "EVE" ? eve : user(c.user);
    out.clear();
    err.clear();
    support::run_vlm({"sql", who}, c.sql + "\n", &out, &err);
    EXPECT_EQ(out, c.out) << err;
    if (c.err_part.empty()) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_NE(err.find(c.err_part), std::string::npos) << err;
    }
  }
  EXPECT_EQ(leftovers(), "1\n1\n0\n");  // DEMO's other session's rows stand
  ASSERT_EQ(support::run_vlm({"sql", user("ADM")}, "delete from DR$CONTAINS;\ndelete from DR$BIND;\ncommit;\n"), 0);
}

// The table named with its owner, as its owner and as a user it is
// granted to: the owner's statement gives its hits; the other user's
// fails saying the policy does not exist for it (only the policy's owner
// and an administrator query it), with no rows and nothing left behind.
TEST_F(VlmSqlContainsTest, TheOwnersTableNamedWithItsOwner) {
  ASSERT_EQ(support::run_vlm({"adduser", db_, "ROY"}, "roy\n"), 0);
  ASSERT_EQ(support::run_vlm({"sql", user("DEMO")}, "grant select on docs to roy;\ncommit;\n"), 0);
  const std::string sql = "select id from demo.docs where contains(text, 'water') > 0 order by id;\n";
  std::string out, err;
  EXPECT_EQ(support::run_vlm({"sql", user("DEMO")}, sql, &out, &err), 0) << err;
  EXPECT_EQ(out, "2\n4\n") << err;
  out.clear();
  err.clear();
  EXPECT_EQ(support::run_vlm({"sql", "ROY/roy@" + db_}, sql, &out, &err), 1);
  EXPECT_EQ(out, "");
  const std::size_t missing = err.find("DRG-10502: policy DOCS_TEXT does not exist");
  EXPECT_NE(missing, std::string::npos) << err;
  EXPECT_LT(missing, err.find("DRG-11311")) << err;
  EXPECT_EQ(leftovers(), "0\n0\n0\n");
}

// A policy without an index, never indexed or dropped, fails on its
// missing index tables; the statement says which policy has no index, as
// `drserver query` does, and leaves nothing behind.  The table and its
// policy go again afterwards.
TEST_F(VlmSqlContainsTest, APolicyWithoutAnIndexIsNamed) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> runs;  // drserver runs before the statement
  };
  const Case cases[] = {
      {"never indexed", {}},
      {"indexed, then its index dropped", {{"index", "NOTES_TEXT"}, {"drop", "NOTES_TEXT"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql("create table notes (id number primary key, text long);\n"
        "insert into notes values (1, 'water under the bridge');\ncommit;\n"
        "begin dr_admin.create_policy('NOTES_TEXT', 'NOTES.TEXT', 'ID'); end;\n/\ncommit;\n");
    for (const auto& run : c.runs) {
      const support::ProgramRun r = drserver("DEMO", run);
      EXPECT_EQ(r.status, 0) << r.err;
    }
    const support::ProgramRun query = drserver("DEMO", {"query", "NOTES_TEXT", "water"});
    EXPECT_NE(query.err.find("DRG-11447: policy NOTES_TEXT has no index: index it first"), std::string::npos)
        << query.err;
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user("DEMO")}, "select id from notes where contains(text, 'water') > 0;\n", &out,
                               &err),
              1);
    EXPECT_EQ(out, "");
    const std::size_t missing = err.find("DRG-11447: policy NOTES_TEXT has no index: index it first");
    EXPECT_NE(missing, std::string::npos) << err;
    EXPECT_LT(missing, err.find("DRG-11311")) << err;
    EXPECT_EQ(leftovers(), "0\n0\n0\n");
    sql("begin dr_admin.drop_policy('NOTES_TEXT'); end;\n/\ndrop table notes;\ncommit;\n");
  }
}

}  // namespace
