// The administration package dr_admin as a person uses it: blocks run by
// the real `vlm sql` executable.  Refused calls must name what is wrong and
// change nothing in the dictionary.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

// The dictionary rows a refused call must leave as they were.
const char* const kSnapshot =
    "select 'SNAP' from dual;\n"
    "select pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name from dr$policy order by 1;\n"
    "select pre_id, pre_name, pre_owner, pre_cla_id, pre_obj_id from dr$preference order by 1;\n"
    "select pat_pre_id, pat_name, pat_value, pat_seq from dr$preference_attribute order by 1, 2, 4;\n"
    "select ppr_pol_id, ppr_position, ppr_pre_id from dr$policy_preference order by 1, 2;\n";

class DrAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(support::built_program("vlm").empty()) << "DOVRANE_BIN must name the apps build folder";
    db_ = dir_.file("admin.db");
    cost_.set(support::kTestHashCost);
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"app", "App-Pw12"}, {"bob", "Bob-Pw12"}, {"zynsys", "Zyn-Pw12"}},
                                              &detail),
              0)
        << detail;
    std::string err;
    ASSERT_EQ(
        sql("bob", "create table secret (id number, body long);\ngrant select on secret to app;\n", nullptr, &err), 0)
        << err;
    ASSERT_EQ(sql("app",
                  "create table docs (id number primary key, title varchar2(200), body long, created date);\n"
                  "create synonym bob_secret for bob.secret;\n"
                  "begin dr_admin.create_preference('MY_LEX', 'basic lexer'); end;\n/\n"
                  "begin dr_admin.create_preference('MY_STOP', 'STOP_LIST'); end;\n/\n"
                  "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\n",
                  nullptr, &err),
              0)
        << err;
  }
  // Runs `script` through `vlm sql` as `user`.
  int sql(const std::string& user, const std::string& script, std::string* out = nullptr, std::string* err = nullptr) {
    const std::string pw = user == "app" ? "App-Pw12" : user == "bob" ? "Bob-Pw12" : "Zyn-Pw12";
    return support::run_vlm({"sql", user + "/" + pw + "@" + db_}, script, out, err);
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir dir_;                        // temporary directory
  std::string db_;                              // database file
};

// `text` split at '\n' (no empty last line).
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// A block of one call.
std::string block(const std::string& call) { return "begin " + call + "; end;\n/\n"; }

TEST_F(DrAdmin, RefusedCallsNameTheFaultAndChangeNothing) {
  struct Case {
    const char* user;     // who calls
    std::string call;     // the dr_admin call
    const char* message;  // part of the message that must name the fault
  };
  const std::string long_word(1024, 'w');
  const std::vector<Case> cases = {
      {"app", "dr_admin.create_policy('P', 'BOB.SECRET.BODY', 'ID')", "the table must be one of APP, not of BOB"},
      {"app", "dr_admin.create_policy('P', 'NOSUCH.BODY', 'ID')",
       "table APP.NOSUCH does not exist or you may not read"},
      {"app", "dr_admin.create_policy('P', 'BOB_SECRET.BODY', 'ID')",
       "APP.BOB_SECRET is a synonym for BOB.SECRET, a table of BOB, not of APP"},
      {"app", "dr_admin.create_policy('P', 'APP.BOB_SECRET.BODY', 'ID')",
       "APP.BOB_SECRET is a synonym for BOB.SECRET, a table of BOB, not of APP"},
      {"bob", "dr_admin.create_policy('P', 'BOB.DOCS.BODY', 'ID')",
       "table BOB.DOCS does not exist or you may not read"},
      {"app", "dr_admin.create_policy('P', 'DOCS.NOSUCH', 'ID')", "table APP.DOCS has no column NOSUCH"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID, NOKEY')", "table APP.DOCS has no column NOKEY"},
      {"app", "dr_admin.create_policy('P', 'DOCS.CREATED', 'ID')", "column CREATED of APP.DOCS is not of a text type"},
      {"app", "dr_admin.create_policy('P', 'DOCS.BODY', 'ID')", "column APP.DOCS.BODY has policy DOCS_IDX already"},
      {"app", "dr_admin.create_policy('DOCS_IDX', 'DOCS.TITLE', 'ID')", "policy DOCS_IDX already exists"},
      {"app", "dr_admin.create_policy('x; drop table y', 'DOCS.TITLE', 'ID')", "invalid policy name 'x; drop table y'"},
      {"app", "dr_admin.create_policy('A''B', 'DOCS.TITLE', 'ID')", "invalid policy name 'A'B'"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE''--', 'ID')", "invalid name 'TITLE'--'"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID) from x --')", "invalid key column 'ID) from x --'"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', 'MY_LEX')",
       "preference MY_LEX is a Lexer preference, not a Data Store one"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', lexer=>'NO_SUCH')", "preference NO_SUCH does not exist"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', colour=>'RED')",
       "CREATE_POLICY has no parameter COLOUR"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', 'MY_DETAIL')",
       "preference MY_DETAIL is a detail datastore: give the column of the line numbers (line_column)"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', line_column=>'CREATED')",
       "a line column serves a detail datastore only"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', 'MY_DETAIL', line_column=>'NOSUCH')",
       "table APP.DOCS has no column NOSUCH"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', 'MY_DETAIL', line_column=>'ID')",
       "line column ID is a key column or the text column already"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', 'MY_DETAIL', NULL, NULL, NULL, NULL, NULL, 'A''B')",
       "invalid line column 'A'B'"},
      {"app", "dr_admin.create_preference('x; drop table y', 'BASIC_LEXER')", "invalid preference name"},
      {"app", "dr_admin.create_preference('MY_LEX', 'BASIC_LEXER')", "preference MY_LEX already exists"},
      {"app", "dr_admin.create_preference('P', 'FANCY_LEXER')", "unknown object 'FANCY_LEXER'"},
      {"app", "dr_admin.set_attribute('MY_LEX', 'nosuch', '1')",
       "preference MY_LEX (BASIC_LEXER) has no attribute nosuch"},
      {"app", "dr_admin.set_attribute('MY_LEX', 'stop_word', 'the')", "has no attribute stop_word"},
      {"app", "dr_admin.set_attribute('MY_LEX', 'mixed_case', 'yes')", "mixed_case takes a whole number"},
      {"app", "dr_admin.set_attribute('MY_LEX', 'a''b', '1')", "invalid attribute name 'a'b'"},
      {"app", "dr_admin.set_attribute('MY_STOP', 'stop_word', '" + long_word + "')", "longer than 1023 bytes"},
      {"app", "dr_admin.set_attribute('DEFAULT_STOPLIST', 'stop_word', 'the')",
       "preference DEFAULT_STOPLIST belongs to ZYNSYS"},
      {"bob", "dr_admin.set_attribute('MY_LEX', 'mixed_case', 1)", "preference MY_LEX does not exist"},
      {"bob", "dr_admin.drop_policy('DOCS_IDX')", "policy DOCS_IDX does not exist"},
      {"app", "dr_admin.drop_policy('DOCS_IDX', 'MORE')", "DROP_POLICY takes at most 1 arguments"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', reader=>'MY_LEX')",
       "preference MY_LEX is a Lexer preference, not a directory reader one"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', translator=>'DEFAULT_READER')",
       "preference DEFAULT_READER is a directory reader preference, not a file translator one"},
      {"app", "dr_admin.create_policy('P', 'DOCS.TITLE', 'ID', loader_engine=>'DEFAULT_TRANSLATOR')",
       "preference DEFAULT_TRANSLATOR is a file translator preference, not a loader engine one"},
  };
  std::string made;
  ASSERT_EQ(sql("app", block("dr_admin.create_preference('MY_DETAIL', 'DETAIL_DATASTORE')"), nullptr, &made), 0)
      << made;
  // One run per caller: a snapshot, then each call of that caller followed
  // by a snapshot.  Every refusal prints one message on standard error.
  for (const char* user : {"app", "bob"}) {
    std::string script = kSnapshot;
    std::vector<const Case*> mine;
    for (const Case& c : cases)
      if (std::string(c.user) == user) {
        mine.push_back(&c);
        script += block(c.call) + kSnapshot;
      }
    std::string out;
    std::string err;
    EXPECT_EQ(sql(user, script, &out, &err), 1);
    const std::vector<std::string> messages = lines(err);
    ASSERT_EQ(messages.size(), mine.size()) << err;
    for (std::size_t i = 0; i < mine.size(); ++i) {
      EXPECT_EQ(messages[i].rfind("VLM-20000: ", 0), 0u) << messages[i];
      EXPECT_NE(messages[i].find(mine[i]->message), std::string::npos) << mine[i]->call << "\n" << messages[i];
    }
    // Every snapshot equals the first.
    std::vector<std::string> snaps;
    for (const std::string& line : lines(out)) {
      if (line == "SNAP")
        snaps.emplace_back();
      else if (!snaps.empty())
        snaps.back() += line + "\n";
    }
    ASSERT_EQ(snaps.size(), mine.size() + 1);
    for (std::size_t i = 1; i < snaps.size(); ++i) EXPECT_EQ(snaps[i], snaps[0]) << "after " << mine[i - 1]->call;
  }
}

TEST_F(DrAdmin, AttributesAreReplacedOrAddedAsTheirObjectTakesThem) {
  std::string out;
  std::string err;
  ASSERT_EQ(sql("app",
                block("dr_admin.set_attribute('MY_LEX', 'MIXED_CASE', 1)") +
                    block("dr_admin.set_attribute('my_lex', 'mixed_case', '+0')") +
                    block("dr_admin.set_attribute('MY_LEX', 'sentence_chars', '.!')") +
                    block("dr_admin.set_attribute('MY_LEX', 'join_chars', NULL)") +
                    block("dr_admin.set_attribute(preference_name=>'MY_STOP', attribute_name=>'stop_word', "
                          "attribute_value=>'the')") +
                    block("dr_admin.set_attribute('MY_STOP', 'stop_word', 'a')") +
                    "select pre_name, pat_name, nvl(pat_value, '(null)'), pat_seq from dr$preference, "
                    "dr$preference_attribute where pat_pre_id = pre_id order by 1, 2, 4;\n",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out,
            "MY_LEX|join_chars|(null)|1\n"
            "MY_LEX|mixed_case|0|1\n"
            "MY_LEX|sentence_chars|.!|1\n"
            "MY_STOP|stop_word|the|1\n"
            "MY_STOP|stop_word|a|2\n");
}

TEST_F(DrAdmin, PoliciesTakeTheirPreferencesAndDropPolicyRemovesTheLinks) {
  std::string out;
  std::string err;
  ASSERT_EQ(sql("app",
                block("dr_admin.create_policy('TITLE_IDX', 'app.docs.title', 'id', lexer=>'MY_LEX', "
                      "stoplist=>'my_stop', engine=>'DEFAULT_ENGINE')") +
                    "select pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, pol_key_name, "
                    "pol_key_type from dr$policy order by pol_id;\n"
                    "select ppr_position, pre_name from dr$policy, dr$policy_preference, dr$preference "
                    "where pol_name = 'TITLE_IDX' and ppr_pol_id = pol_id and pre_id = ppr_pre_id order by 1;\n",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out,
            "DOCS_IDX|APP|DOCS|BODY|8|ID|2\n"
            "TITLE_IDX|APP|DOCS|TITLE|1|ID|2\n"
            "3|MY_LEX\n5|MY_STOP\n6|DEFAULT_ENGINE\n");

  // The index suffix row and the stored queries go with the policy (a
  // policy made later may take its id); the preferences stay, and so do
  // the other policy's stored queries.
  ASSERT_EQ(sql("zynsys",
                "insert into dr$text_index select pol_id, '2' from dr$policy where pol_name = 'TITLE_IDX';\n"
                "insert into DR$SQE (pol_id, query_name, session_id, query_text) select pol_id, 'Q', 'SYSTEM', 'water' "
                "from dr$policy;\n"),
            0);
  ASSERT_EQ(
      sql("app",
          block("dr_admin.drop_policy('title_idx')") + "select count(*) from dr$policy where pol_name = 'TITLE_IDX';\n"
                                                       "select count(*) from dr$policy_preference;\n"
                                                       "select count(*) from dr$text_index;\n"
                                                       "select count(*) from dr$preference where pre_owner = 'APP';\n",
          &out, &err),
      0)
      << err;
  EXPECT_EQ(out, "0\n0\n0\n2\n");
  // (Rows of a policy no longer the user's are out of its sight: counted
  // by the dictionary's owner.)
  ASSERT_EQ(
      sql("zynsys", "select p.pol_name from DR$SQE q left join dr$policy p on p.pol_id = q.pol_id;\n", &out, &err), 0)
      << err;
  EXPECT_EQ(out, "DOCS_IDX\n");
}

TEST_F(DrAdmin, ASynonymGivesWayToItsTable) {
  // The policy is the table's: its name, its triggers of the change queue.
  std::string out;
  std::string err;
  ASSERT_EQ(
      sql("app",
          "create synonym my_docs for docs;\n" + block("dr_admin.create_policy('TITLE_IDX', 'MY_DOCS.TITLE', 'ID')") +
              "insert into docs (id, title) values (7, 'seven');\n"
              "select pol_tablename, pol_text_expr from dr$policy where pol_name = 'TITLE_IDX';\n"
              "select pnd_key, pnd_oper from dr$pending, dr$policy where pnd_pol_id = pol_id "
              "and pol_name = 'TITLE_IDX';\n",
          &out, &err),
      0)
      << err;
  EXPECT_EQ(out, "DOCS|TITLE\n7|I\n");
  // The column behind the synonym and behind its own name is one column.
  EXPECT_EQ(sql("app", block("dr_admin.create_policy('AGAIN', 'DOCS.TITLE', 'ID')"), nullptr, &err), 1);
  EXPECT_NE(err.find("column APP.DOCS.TITLE has policy TITLE_IDX already"), std::string::npos) << err;
}

TEST_F(DrAdmin, ACallThatFailsAfterItsWritesLeavesNothing) {
  // The dictionary rows of DOCS_IDX go by hand, its triggers stay: the next
  // policy takes the same id, and its triggers' names are taken when the
  // call has written its rows already.
  std::string err;
  ASSERT_EQ(sql("zynsys", "delete from dr$policy;\ncommit;\n", nullptr, &err), 0) << err;
  std::string before;
  ASSERT_EQ(sql("app", kSnapshot, &before, &err), 0) << err;
  std::string out;
  EXPECT_EQ(sql("app", block("dr_admin.create_policy('TITLE_IDX', 'DOCS.TITLE', 'ID')") + kSnapshot, &out, &err), 1);
  EXPECT_NE(err.find("VLM-00955"), std::string::npos) << err;
  EXPECT_EQ(out, before) << "in the failing call's session";
  // Nor does the log-off commit anything of it.
  ASSERT_EQ(sql("app", kSnapshot, &out, &err), 0) << err;
  EXPECT_EQ(out, before);
}

TEST_F(DrAdmin, APolicyTakesNoIdWhoseIndexObjectsStillStandInItsOwnersSchema) {
  // The objects a policy dropped without its index left, named by its id
  // (five digits at least, more for the ids past 99999): the next policy
  // of their owner takes the id after them.  `floor` is the highest id the
  // dictionary's sources hold, so the next id is floor + 1.
  const struct {
    int floor;         // dr$source's highest id (0: none but DOCS_IDX's)
    const char* left;  // the object left in APP's schema
    const char* id;    // the id the new policy takes
  } cases[] = {
      {0, "DR_00002_KTB", "3"},
      {99999, "DR_100000_KTB", "100001"},
      {999998, "DR_999999_I1T1", "1000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.left);
    std::string err;
    const std::string floor = c.floor > 0 ? "insert into dr$source (src_id, src_name, src_owner) values (" +
                                                std::to_string(c.floor) + ", 'FLOOR', 'APP');\n"
                                          : "";
    ASSERT_EQ(sql("zynsys", "delete from dr$source where src_name = 'FLOOR';\n" + floor + "commit;\n", nullptr, &err),
              0)
        << err;
    std::string out;
    ASSERT_EQ(sql("app",
                  "create table " + std::string(c.left) + " (id number);\n" +
                      block("dr_admin.create_policy('TITLE_IDX', 'DOCS.TITLE', 'ID')") +
                      "select pol_id from dr$policy where pol_name = 'TITLE_IDX';\n" +
                      block("dr_admin.drop_policy('TITLE_IDX')") + "drop table " + c.left + ";\n",
                  &out, &err),
              0)
        << err;
    EXPECT_EQ(out, std::string(c.id) + "\n");
  }
}

}  // namespace
