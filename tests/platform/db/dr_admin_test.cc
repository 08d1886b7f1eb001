// The administration package dr_admin as a person uses it: blocks run by
// the real `vlm sql` executable.  Refused calls must name what is wrong and
// change nothing in the dictionary.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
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

// Values are checked when they are set, against the attribute's type and
// the ranges dr$object_attribute gives it, with the message the component
// gives when it reads the preference (so a run of `drserver index` no
// longer finds the fault later).  Accepted values are stored as the
// component reads them.
TEST_F(DrAdmin, ValuesAreCheckedWhenTheyAreSet) {
  struct Case {
    const char* pref;       // preference
    const char* attribute;  // attribute
    std::string value;      // the value as written in the call (a literal)
    const char* refused;    // the refusal's text, "" when taken
    const char* stored;     // the value stored when taken ("(null)" for NULL)
  };
  const std::string long_text = "'" + std::string(1024, 'p') + "'";
  const std::vector<Case> cases = {
      // Numbers with one range: its ends are taken, a step past either end
      // is refused with DRG-10704 naming the class, the attribute and the range.
      {"MY_URL", "timeout", "'10'", "DRG-10704: Data Store attribute timeout must lie between 15 and 3600", ""},
      {"MY_URL", "timeout", "'15'", "", "15"},
      {"MY_URL", "timeout", "'+3600'", "", "3600"},
      {"MY_URL", "timeout", "3601", "DRG-10704: Data Store attribute timeout must lie between 15 and 3600", ""},
      {"MY_URL", "timeout", "NULL", "DRG-10704: Data Store attribute timeout must lie between 15 and 3600", ""},
      {"MY_URL", "maxurls", "'2147483647'", "", "2147483647"},
      {"MY_URL", "maxurls", "'0'", "DRG-10704: Data Store attribute maxurls must lie between 1 and 2147483647", ""},
      {"MY_FILES", "bufsize", "'2047'", "DRG-10704: Data Store attribute bufsize must lie between 2048 and 65535", ""},
      {"MY_WORDS", "soundex", "'2'", "DRG-10704: Word List attribute soundex must lie between 0 and 1", ""},
      {"MY_WORDS", "soundex", "'1'", "", "1"},
      {"MY_WORDS", "width", "'5'", "DRG-10704: Word List attribute width must lie between 6 and 64", ""},
      {"MY_ENG", "word_positions", "'2'", "DRG-10704: Engine attribute word_positions must lie between 0 and 1", ""},
      {"MY_ENG", "word_positions", "'0'", "", "0"},
      // A number with several ranges: the gap between them is refused too.
      {"MY_CHAIN", "format", "'997'", "", "997"},
      {"MY_CHAIN", "format", "'13'", "", "13"},
      {"MY_CHAIN", "format", "'500'", "DRG-10707: Filter attribute format has a value outside its range", ""},
      {"MY_CHAIN", "format", "'-1'", "DRG-10707: Filter attribute format has a value outside its range", ""},
      // Numbers without a range: any whole number of 32 bits, nothing else.
      {"MY_LEX", "mixed_case", "'7'", "", "7"},
      {"MY_ENG", "index_memory", "'-5'", "", "-5"},
      {"MY_ENG", "index_memory", "NULL", "", "(null)"},
      {"MY_URL", "timeout", "'ten'", "attribute timeout takes a whole number of 32 bits, not 'ten'", ""},
      {"MY_ENG", "index_memory", "'1e3'", "attribute index_memory takes a whole number of 32 bits, not '1e3'", ""},
      {"MY_ENG", "index_memory", "'2147483648'", "takes a whole number of 32 bits", ""},
      // Texts: any text of at most 1023 bytes, digits too.
      {"MY_LEX", "join_chars", "'12'", "", "12"},
      {"MY_CHAIN", "format_program", "'57,pdftotext'", "", "57,pdftotext"},
      {"MY_URL", "http_proxy", long_text, "longer than 1023 bytes", ""},
  };
  std::string script = block("dr_admin.create_preference('MY_URL', 'URL_DATASTORE')") +
                       block("dr_admin.create_preference('MY_FILES', 'FILE_DATASTORE')") +
                       block("dr_admin.create_preference('MY_WORDS', 'WORD_LIST')") +
                       block("dr_admin.create_preference('MY_CHAIN', 'CHAINING_FILTER')") +
                       block("dr_admin.create_preference('MY_ENG', 'BASE_ENGINE')");
  for (const Case& c : cases) {
    script += block("dr_admin.set_attribute('" + std::string(c.pref) + "', '" + c.attribute + "', " + c.value + ")");
    // What the preference holds after each call: the value taken, else
    // what an earlier call left.
    script +=
        "select nvl(max(nvl(pat_value, '(null)')), '-') from dr$preference_attribute, dr$preference "
        "where pat_pre_id = pre_id and pre_name = '" +
        std::string(c.pref) + "' and pat_name = '" + c.attribute + "';\n";
  }
  std::string out;
  std::string err;
  EXPECT_EQ(sql("app", script, &out, &err), 1);
  const std::vector<std::string> values = lines(out);
  const std::vector<std::string> messages = lines(err);
  ASSERT_EQ(values.size(), cases.size()) << out;
  std::size_t refusal = 0;
  std::map<std::string, std::string> held;  // preference/attribute -> value held
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.pref) + "." + c.attribute + " = " + c.value.substr(0, 20));
    const std::string key = std::string(c.pref) + "/" + c.attribute;
    if (c.refused[0] != '\0') {
      ASSERT_LT(refusal, messages.size()) << err;
      EXPECT_EQ(messages[refusal].rfind("VLM-20000: ", 0), 0u) << messages[refusal];
      EXPECT_NE(messages[refusal].find(c.refused), std::string::npos) << messages[refusal];
      ++refusal;
    } else {
      held[key] = c.stored;
    }
    EXPECT_EQ(values[i], held.count(key) != 0 ? held[key] : "-");
  }
  EXPECT_EQ(refusal, messages.size()) << err;
}

// Every number attribute with ranges in dr$object_attribute, of every
// object that has a name: each range's ends are taken, a value just past
// an end that lies in no other range is refused at once.  An attribute
// added with a range is covered without a new line here.
TEST_F(DrAdmin, EveryRangeOfTheDictionaryIsEnforced) {
  std::string rows;
  std::string err;
  ASSERT_EQ(sql("app",
                "select o.obj_name || '|' || a.oat_name || '|' || a.oat_cla_id || '|' || a.oat_range "
                "from dr$object_attribute a, dr$object o where o.obj_cla_id = a.oat_cla_id and "
                "o.obj_id = a.oat_obj_id and a.oat_range is not null order by 1;\n",
                &rows, &err),
            0)
      << err;
  const std::map<std::string, std::string> classes = {{"1", "Data Store"}, {"3", "Filter"},    {"4", "Lexer"},
                                                      {"5", "Word List"},  {"6", "Stop List"}, {"7", "Engine"}};
  struct Probe {
    std::string pref, attribute, value, refused;  // refused: the message, "" when taken
  };
  std::vector<Probe> probes;
  std::string script;
  int n = 0;
  for (const std::string& row : lines(rows)) {
    std::vector<std::string> f;
    std::stringstream ss(row);
    for (std::string part; std::getline(ss, part, '|');) f.push_back(part);
    ASSERT_EQ(f.size(), 4u) << row;
    const std::string pref = "P" + std::to_string(++n);
    script += block("dr_admin.create_preference('" + pref + "', '" + f[0] + "')");
    // The ranges, as "LOW..HIGH" or "LOW.." joined by ','.
    std::vector<std::pair<long long, long long>> ranges;
    std::stringstream rs(f[3]);
    for (std::string r; std::getline(rs, r, ',');) {
      const std::size_t dots = r.find("..");
      ASSERT_NE(dots, std::string::npos) << f[3];
      ranges.emplace_back(std::stoll(r.substr(0, dots)),
                          dots + 2 < r.size() ? std::stoll(r.substr(dots + 2)) : 2147483647LL);
    }
    auto inside = [&](long long v) {
      for (const auto& [lo, hi] : ranges)
        if (v >= lo && v <= hi) return true;
      return false;
    };
    const std::string refusal =
        ranges.size() == 1 ? "DRG-10704: " + classes.at(f[2]) + " attribute " + f[1] + " must lie between " +
                                 std::to_string(ranges[0].first) + " and " + std::to_string(ranges[0].second)
                           : "DRG-10707: " + classes.at(f[2]) + " attribute " + f[1] + " has a value outside its range";
    for (const auto& [lo, hi] : ranges) {
      for (long long v : {lo, hi, lo - 1, hi + 1}) {
        if (v > 2147483647LL) continue;
        probes.push_back({pref, f[1], std::to_string(v), inside(v) ? "" : refusal});
        script += block("dr_admin.set_attribute('" + pref + "', '" + f[1] + "', '" + std::to_string(v) + "')");
      }
    }
  }
  ASSERT_GE(probes.size(), 40u) << rows;  // the datastores', the word list's and the chain's ranges
  std::string out;
  sql("app", script, &out, &err);
  const std::vector<std::string> messages = lines(err);
  std::size_t refusal = 0;
  for (const Probe& p : probes) {
    if (p.refused.empty()) continue;
    SCOPED_TRACE(p.pref + "." + p.attribute + " = " + p.value);
    ASSERT_LT(refusal, messages.size()) << err;
    EXPECT_NE(messages[refusal].find(p.refused), std::string::npos) << messages[refusal];
    ++refusal;
  }
  EXPECT_EQ(refusal, messages.size()) << err;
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

// A dropped policy's id goes to the next policy made, of any user: the
// queued changes of the dropped one's table and the runs of its index log
// go with it, or the new owner would read the other table's keys and take
// them as changes of its own.
TEST_F(DrAdmin, APolicyThatTakesADroppedOnesIdFindsNothingOfIt) {
  std::string out;
  std::string err;
  ASSERT_EQ(sql("app",
                block("dr_admin.create_policy('TITLE_IDX', 'DOCS.TITLE', 'ID')") +
                    "insert into docs (id, title) values (7, 'seven');\ncommit;\n",
                nullptr, &err),
            0)
      << err;
  ASSERT_EQ(sql("zynsys",
                "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
                "txil_server_id, txil_doc_processed_cnt) select pol_id, 'C', 'S', 1, 0, 1 from dr$policy;\ncommit;\n",
                nullptr, &err),
            0)
      << err;
  ASSERT_EQ(sql("app", block("dr_admin.drop_policy('TITLE_IDX')"), nullptr, &err), 0) << err;
  ASSERT_EQ(sql("bob",
                block("dr_admin.create_policy('SECRET_IDX', 'SECRET.BODY', 'ID')") +
                    "select pol_id from dr$policy;\n"
                    "select pnd_key, pnd_oper from dr$pending;\n"
                    "select txil_run_seq from dr$text_index_log;\n",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "2\n");
  // DOCS_IDX keeps its own.
  ASSERT_EQ(sql("app",
                "select pnd_key, pnd_oper from dr$pending;\n"
                "select txil_run_seq from dr$text_index_log;\n",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "7|I\n1\n");
  // A run of a policy dropped while it ran queued a key after the drop
  // (under id 3, which no policy has): that id is not taken either.
  ASSERT_EQ(sql("zynsys", "insert into dr$pending (pnd_pol_id, pnd_key, pnd_oper) values (3, '9', 'I');\ncommit;\n",
                nullptr, &err),
            0)
      << err;
  ASSERT_EQ(sql("bob",
                "create table notes (id number primary key, body long);\n" +
                    block("dr_admin.create_policy('NOTES_IDX', 'NOTES.BODY', 'ID')") +
                    "select pol_id from dr$policy order by 1;\n"
                    "select pnd_key, pnd_oper from dr$pending;\n",
                &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "2\n4\n");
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
