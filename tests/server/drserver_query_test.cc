// `drserver query` through the real programs: documents loaded with
// rirozav, a policy made with dr_admin and indexed with `drserver index`,
// then queries whose printed hits, counts, limits and errors are checked
// against what the documents hold.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "hit_lines.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/files.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw7-secret";

using servertest::Hit;
using servertest::hits;
using servertest::keys;

class DrserverQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}, {"bob", kPassword}}, &detail), 0) << detail;
  }

  std::string connect(const std::string& user = "APP") const { return user + "/" + kPassword + "@" + db_; }

  // Runs `script` through vlm sql as APP.
  void sql(const std::string& script) {
    std::string out, err;
    ASSERT_EQ(support::run_vlm({"sql", connect()}, script, &out, &err), 0) << script << out << err;
  }

  // Table DOCS with the documents `docs` (key 1, 2, ...) loaded by
  // rirozav, policy P on its text, indexed.
  void index(const std::vector<std::string>& docs) {
    sql("create table docs (id number primary key, text long);\n");
    std::string file;
    for (std::size_t i = 0; i < docs.size(); ++i)
      file += "<TEXTSTART: ID=" + std::to_string(i + 1) + ">\n" + docs[i] + "\n<TEXTEND>\n";
    tmp_.write("docs.load", file);
    support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load"}),
                          {}, tmp_.path());
    ASSERT_EQ(load.wait(), 0) << load.out() << load.err();
    sql("begin dr_admin.create_policy('P', 'DOCS.TEXT', 'ID'); end;\n/\ncommit;\n");
    std::string out;
    ASSERT_EQ(drserver({"index", "P"}, &out), 0) << out;
  }

  // Runs drserver as `user`; the exit status, everything printed in *out.
  int drserver(const std::vector<std::string>& args, std::string* out, const std::string& user = "APP") {
    std::vector<std::string> all{"-user", connect(user)};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, tmp_.path());
    const int status = p.wait();
    *out = p.err() + p.out();  // start-up notes and errors go to standard error
    return status;
  }

  // Runs `drserver -trace query P -` with `input`, its trace files going
  // into a new folder `traces`: the exit status; standard output in *out,
  // the text of each trace file in *files.
  int from_input(const std::string& input, const std::string& traces, std::string* out,
                 std::vector<std::string>* files) {
    const std::string dir = tmp_.file(traces);
    std::filesystem::create_directory(dir);
    support::ScopedEnv trace_dir("VLM_TRACE_DIR");
    trace_dir.set(dir);
    support::Program p(support::built_argv("drserver", {"-user", connect(), "-trace", "query", "P", "-"}), input,
                       tmp_.path());
    const int status = p.wait();
    *out = p.out();
    files->clear();
    for (const auto& f : std::filesystem::directory_iterator(dir))
      files->push_back(support::read_file(f.path().string()));
    if (status != 0) ADD_FAILURE() << p.out() << p.err();
    return status;
  }

  // The hits of each group of standard output's lines that an empty line
  // ends.
  static std::vector<std::vector<Hit>> groups(const std::string& out) {
    std::vector<std::vector<Hit>> got;
    std::istringstream in(out);
    std::string group, line;
    while (std::getline(in, line)) {
      if (!line.empty()) {
        group += line + "\n";
        continue;
      }
      got.push_back(hits(group));
      group.clear();
    }
    return got;
  }

  // The backend statements a trace's calls prepared, summed.
  static long prepared(const std::string& trace) {
    static const std::regex field(" prepared=([0-9]+)");
    long n = 0;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), field); it != std::sregex_iterator(); ++it)
      n += std::stol((*it)[1]);
    return n;
  }

  static bool best_first(const std::vector<Hit>& got) {
    for (std::size_t i = 1; i < got.size(); ++i)
      if (got[i - 1].second < got[i].second) return false;
    return true;
  }

  support::ScopedEnv cost_{"VLM_PWHASH_COST"};  // cheap password hashes
  support::TempDir tmp_;                        // the test's directory
  std::string db_;                              // database file
};

// The README's sample, as the demo loads it.
const std::vector<std::string> kSample = {
    "Every evening the keeper climbed the ninety steps of the tower and lit the lamp.  Ships he would never meet "
    "steered by its light, and in the morning he wrote their passing into a book that nobody read.",
    "Good bread needs only flour, water, salt and time.  The dough is mixed, left to rest, folded, and left again; "
    "most of the work is waiting.\n\nA hot oven over a wood fire and a little steam give the crust its colour.",
    "Sparrows, finches and a single robin came to the feeder after the first snow.  The robin, it's said, defends "
    "its patch even in January.",
    "Old roads follow rivers: the water found the easy way through the hills long before any traveller did.",
};

TEST_F(DrserverQueryTest, HitsOfTheSampleBestFirstCountsLimitsAndErrors) {
  ASSERT_NO_FATAL_FAILURE(index(kSample));
  std::string out;
  struct Case {
    std::vector<std::string> args;
    std::set<std::string> keys;  // the keys printed
  };
  const Case cases[] = {
      {{"water"}, {"2", "4"}},
      {{"water and fire"}, {"2"}},
      {{"water and robin"}, {}},
      {{"water and bread"}, {"2"}},
      {{"wat% and fire"}, {"2"}},
      {{"robi% or lam%"}, {"1", "3"}},
      {{"robin or lamp or water"}, {"1", "2", "3", "4"}},
      // -where keeps the hits of the rows its condition selects.
      {{"robin or lamp or water", "-where", "id > 2"}, {"3", "4"}},
      {{"water", "-where", "id = 4 or id = 1"}, {"4"}},
      {{"water", "-where", "id > 9"}, {}},
      // Operators of two characters reach the database whole.
      {{"robin or lamp or water", "-where", "id >= 3"}, {"3", "4"}},
      {{"robin or lamp or water", "-where", "id <= 2"}, {"1", "2"}},
      {{"water", "-where", "id <> 2"}, {"4"}},
      {{"water", "-where", "id != 4"}, {"2"}},
      {{"water", "-where", "'k' || id = 'k4'"}, {"4"}},
      {{"water", "-where", "id>=4"}, {"4"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"query", "P"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args[0]);
    ASSERT_EQ(drserver(args, &out), 0) << out;
    const std::vector<Hit> got = hits(out);
    EXPECT_TRUE(best_first(got)) << out;
    EXPECT_EQ(keys(got), c.keys) << out;
  }

  // A -where condition may not hold text-query words or be too long:
  // the query fails before it runs.
  const struct {
    std::string where;
    std::vector<std::string> messages;  // in the order printed
  } refused[] = {
      {"contains(text, 'water') > 0", {"DRG-11300"}},
      {"rownum < 3", {"DRG-11300"}},
      {[] {
         std::string w = "id > 0";
         while (w.size() <= 1024) w += " and id > 0";
         return w;
       }(),
       {"DRG-11301", "DRG-11300"}},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.where.substr(0, 40));
    EXPECT_EQ(drserver({"query", "P", "water", "-where", r.where}, &out), 3) << out;
    std::size_t at = 0;
    for (const std::string& m : r.messages) {
      at = out.find(m, at);
      ASSERT_NE(at, std::string::npos) << m << "\n" << out;
    }
  }

  // -max and -first take their ranks of the whole order.
  ASSERT_EQ(drserver({"query", "P", "robin or lamp or water"}, &out), 0) << out;
  const std::vector<Hit> all = hits(out);
  ASSERT_EQ(all.size(), 4u) << out;
  struct Limit {
    std::vector<std::string> options;
    std::size_t from, to;  // the slice of `all`
  };
  const Limit limits[] = {
      {{"-max", "2"}, 0, 2},     {{"-first", "2,3"}, 1, 3},
      {{"-first", "3,9"}, 2, 4}, {{"-max", "2", "-first", "2,3"}, 1, 2},
      {{"-max", "9"}, 0, 4},
  };
  for (const Limit& l : limits) {
    std::vector<std::string> args{"query", "P", "robin or lamp or water"};
    args.insert(args.end(), l.options.begin(), l.options.end());
    SCOPED_TRACE(l.options[0] + " " + l.options[1]);
    ASSERT_EQ(drserver(args, &out), 0) << out;
    EXPECT_EQ(hits(out),
              std::vector<Hit>(all.begin() + static_cast<long>(l.from), all.begin() + static_cast<long>(l.to)))
        << out;
  }

  // The query's own MAX_DOC (":") takes the best; its FIRST_DOC ("#")
  // takes hits A to B in document id order without MAX_DOC, and ranks A
  // to B of the best with it.  -max and -first then take their ranks of
  // what the query kept, best first.
  const struct {
    std::vector<std::string> args;
    std::set<std::string> only;  // the hits of `all` of these documents (empty: every hit) ...
    std::size_t from, to;        // ... ranks from + 1 to `to` of them
  } own[] = {
      {{"robin or lamp or water : 2"}, {}, 0, 2},
      {{"robin or lamp or water # 2-3"}, {"2", "3"}, 0, 2},
      {{"robin or lamp or water : 3 # 2-3"}, {}, 1, 3},
      {{"robin or lamp or water : 3", "-max", "2"}, {}, 0, 2},
      {{"robin or lamp or water : 2", "-max", "3"}, {}, 0, 2},
      {{"robin or lamp or water # 1-2", "-first", "3,4"}, {"1", "2"}, 2, 2},
      {{"robin or lamp or water # 2-4", "-first", "2,3"}, {"2", "3", "4"}, 1, 3},
  };
  for (const auto& q : own) {
    std::vector<std::string> args{"query", "P"};
    args.insert(args.end(), q.args.begin(), q.args.end());
    SCOPED_TRACE(q.args[0] + (q.args.size() > 1 ? " " + q.args[1] + " " + q.args[2] : ""));
    ASSERT_EQ(drserver(args, &out), 0) << out;
    std::vector<Hit> kept;
    for (const Hit& h : all)
      if (q.only.empty() || q.only.count(h.first) != 0) kept.push_back(h);
    EXPECT_EQ(hits(out),
              std::vector<Hit>(kept.begin() + static_cast<long>(q.from), kept.begin() + static_cast<long>(q.to)))
        << out;
  }
  ASSERT_EQ(drserver({"query", "P", "robin or lamp or water : 2", "-count"}, &out), 0) << out;
  EXPECT_NE(out.find("\n2\n"), std::string::npos) << out;

  // The count of hits.
  ASSERT_EQ(drserver({"query", "P", "robin or water", "-count"}, &out), 0) << out;
  EXPECT_NE(out.find("\n3\n"), std::string::npos) << out;

  // A syntax error: the parser's message with its line and column, exit 3.
  EXPECT_EQ(drserver({"query", "P", "water and"}, &out), 3);
  EXPECT_NE(out.find("line 1, column 10"), std::string::npos) << out;
  EXPECT_EQ(drserver({"query", "P", "water\n or (fire"}, &out), 3);
  EXPECT_NE(out.find("line 2, column 10"), std::string::npos) << out;

  // Wrong operands and option values.
  EXPECT_EQ(drserver({"query", "P"}, &out), 3);
  EXPECT_NE(out.find("DRG-11442"), std::string::npos) << out;
  EXPECT_EQ(drserver({"query", "P", "water", "-first", "3,2"}, &out), 3);
  EXPECT_NE(out.find("-first"), std::string::npos) << out;

  // "--" ends the options: what follows is an operand whatever it begins
  // with (a query text beginning with '-' reaches the parser, which
  // places its fault), and options stand before it.
  const struct {
    std::vector<std::string> args;
    int status;
    std::string printed;  // a part of what the run prints
  } ended[] = {
      {{"--", "water"}, 0, "\n2|"},
      {{"-count", "--", "robin or water"}, 0, "\n3\n"},
      {{"--", "-water"}, 3, "line 1, column 1"},
      {{"--", "-h"}, 3, "line 1, column 1"},
      {{"--", "water", "-max", "1"}, 3, "DRG-11442"},
  };
  for (const auto& e : ended) {
    std::vector<std::string> args{"query", "P"};
    args.insert(args.end(), e.args.begin(), e.args.end());
    SCOPED_TRACE(e.args[0] + " " + e.args[1]);
    EXPECT_EQ(drserver(args, &out), e.status) << out;
    EXPECT_NE(out.find(e.printed), std::string::npos) << out;
    EXPECT_EQ(out.find("DRG-10100"), std::string::npos) << out;
    EXPECT_EQ(out.find("Usage:"), std::string::npos) << out;
  }

  // Another user's policy answers as one that does not exist.
  EXPECT_EQ(drserver({"query", "APP.P", "water"}, &out, "BOB"), 3);
  EXPECT_NE(out.find("DRG-50607"), std::string::npos) << out;
  EXPECT_TRUE(hits(out).empty()) << out;
}

TEST_F(DrserverQueryTest, EveryHitIsPrintedAcrossPages) {
  // 600 documents with a common word: the hits come in pages of 250.
  std::vector<std::string> docs;
  for (int i = 0; i < 600; ++i) docs.push_back("common word " + std::to_string(i) + (i % 3 == 0 ? " common" : ""));
  ASSERT_NO_FATAL_FAILURE(index(docs));
  std::string out;
  ASSERT_EQ(drserver({"query", "P", "common"}, &out), 0) << out.substr(0, 2000);
  const std::vector<Hit> got = hits(out);
  EXPECT_EQ(got.size(), 600u);
  EXPECT_EQ(keys(got).size(), 600u);
  EXPECT_TRUE(best_first(got));
  // A limit past the first page.
  ASSERT_EQ(drserver({"query", "P", "common", "-first", "240,260"}, &out), 0) << out;
  EXPECT_EQ(hits(out), std::vector<Hit>(got.begin() + 239, got.begin() + 260));
  ASSERT_EQ(drserver({"query", "P", "common", "-count"}, &out), 0) << out;
  EXPECT_NE(out.find("\n600\n"), std::string::npos) << out;
}

// `query P -`: one query a line from standard input, in one session (one
// trace file), each query's hits as its own command prints them, then an
// empty line.  A query that fails prints its error in its place, the
// others still run, and the exit status says that one failed.
TEST_F(DrserverQueryTest, QueriesFromStandardInputInOneSession) {
  ASSERT_NO_FATAL_FAILURE(index(kSample));
  const std::vector<std::string> queries = {"water", "robin or lamp or water : 2", "water and robin"};
  std::vector<std::vector<Hit>> alone;
  std::string out, input;
  for (const std::string& q : queries) {
    ASSERT_EQ(drserver({"query", "P", q}, &out), 0) << out;
    alone.push_back(hits(out));
    input += q + "\n";
  }
  ASSERT_FALSE(alone[0].empty());
  std::vector<std::string> traces;
  ASSERT_EQ(from_input(input, "three", &out, &traces), 0);
  EXPECT_EQ(groups(out), alone) << out;
  EXPECT_EQ(traces.size(), 1u);

  const std::string failing = "water\nwater and\nrobin\n";
  const std::string dir = tmp_.file("failing");
  std::filesystem::create_directory(dir);
  support::ScopedEnv trace_dir("VLM_TRACE_DIR");
  trace_dir.set(dir);
  support::Program p(support::built_argv("drserver", {"-user", connect(), "query", "P", "-"}), failing, tmp_.path());
  EXPECT_EQ(p.wait(), 3);
  const std::vector<std::vector<Hit>> got = groups(p.out());
  ASSERT_EQ(got.size(), 3u) << p.out() << p.err();
  EXPECT_EQ(got[0], alone[0]);
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(keys(got[2]), std::set<std::string>{"3"});
  EXPECT_NE((p.out() + p.err()).find("line 1, column 10"), std::string::npos) << p.out() << p.err();
}

// The statement cache through the real program: a query run again in the
// session prepares no statement, and a query of 3,000 hits with their keys
// prepares no more than one of 30.
TEST_F(DrserverQueryTest, AQueryRunAgainPreparesNothingAndManyHitsPrepareNoMore) {
  std::vector<std::string> docs;
  for (int i = 0; i < 3000; ++i) docs.push_back("common w" + std::to_string(i) + (i % 100 == 7 ? " rare" : ""));
  ASSERT_NO_FATAL_FAILURE(index(docs));
  std::string out;
  std::vector<std::string> traces;
  struct Case {
    const char* name;
    std::string input;
    std::size_t hits;  // of each query
  };
  const Case cases[] = {
      {"rare once", "rare\n", 30},
      {"rare three times", "rare\nrare\nrare\n", 30},
      {"common once", "common\n", 3000},
      {"common three times", "common\ncommon\ncommon\n", 3000},
  };
  std::vector<long> n;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(from_input(c.input, c.name, &out, &traces), 0);
    for (const std::vector<Hit>& g : groups(out)) EXPECT_EQ(g.size(), c.hits);
    ASSERT_EQ(traces.size(), 1u);
    n.push_back(prepared(traces[0]));
  }
  EXPECT_GT(n[0], 0);
  EXPECT_EQ(n[1], n[0]);  // the second and third runs prepared nothing
  EXPECT_EQ(n[3], n[2]);
  EXPECT_LE(n[2], n[0] + 2) << "3,000 hits prepared " << n[2] << ", 30 hits " << n[0];
}

TEST_F(DrserverQueryTest, DetailDatastoreFindsTheWordsOfTheDetailLines) {
  // Each document is the lines of one key in a table of its own, stored
  // out of their order; the policy names the column of the line numbers.
  sql("create table docs (id number primary key, title varchar2(80));\n"
      "create table doc_lines (doc_id number, line_no number, text varchar2(200));\n"
      "insert into docs values (1, 'Bridge');\n"
      "insert into docs values (2, 'Garden');\n"
      "insert into doc_lines values (1, 2, 'river flows under');\n"
      "insert into doc_lines values (2, 3, 'and paper lanterns');\n"
      "insert into doc_lines values (1, 1, 'the old stone bridge');\n"
      "insert into doc_lines values (2, 1, 'a quiet garden');\n"
      "insert into doc_lines values (2, 2, 'with a river view');\n"
      "commit;\n"
      "begin dr_admin.create_preference('LINES_STORE', 'DETAIL_DATASTORE'); end;\n/\n"
      "begin dr_admin.create_policy('LINES_IDX', 'DOC_LINES.TEXT', 'DOC_ID', datastore=>'LINES_STORE', "
      "line_column=>'LINE_NO'); end;\n/\n");
  std::string out;
  ASSERT_EQ(drserver({"index", "LINES_IDX"}, &out), 0) << out;
  EXPECT_NE(out.find("2 documents indexed"), std::string::npos) << out;
  struct Case {
    const char* query;           // the query text
    std::set<std::string> keys;  // the documents it finds
  };
  const Case before_sync[] = {
      {"river", {"1", "2"}},          {"lanterns", {"2"}},
      {"bridge river", {"1"}},  // line 1 then line 2: in the order of the line numbers
      {"under bridge", {}},     // not in the order the rows were stored
      {"garden and lanterns", {"2"}}, {"lighthouse", {}},
  };
  for (const Case& c : before_sync) {
    ASSERT_EQ(drserver({"query", "LINES_IDX", c.query}, &out), 0) << out;
    EXPECT_EQ(keys(hits(out)), c.keys) << c.query << "\n" << out;
  }
  // A new line of document 1 reaches the index through the change queue;
  // the document is made again of all its lines.
  sql("insert into doc_lines values (1, 3, 'past the lighthouse');\ncommit;\n");
  ASSERT_EQ(drserver({"sync", "LINES_IDX"}, &out), 0) << out;
  const Case after_sync[] = {
      {"lighthouse", {"1"}},
      {"under past", {"1"}},
      {"bridge river", {"1"}},
      {"river", {"1", "2"}},
  };
  for (const Case& c : after_sync) {
    ASSERT_EQ(drserver({"query", "LINES_IDX", c.query}, &out), 0) << out;
    EXPECT_EQ(keys(hits(out)), c.keys) << c.query << "\n" << out;
  }
}

TEST_F(DrserverQueryTest, CountAfterASyncLeavesOutReplacedAndDeletedDocuments) {
  // The index keeps the ids of replaced and deleted documents until it is
  // optimized; they have no text key any more and are neither listed nor
  // counted.
  ASSERT_NO_FATAL_FAILURE(index({"apple pie", "banana split", "apple banana"}));
  sql("update docs set text = 'apple cherry' where id = 1;\ndelete from docs where id = 2;\ncommit;\n");
  std::string out;
  ASSERT_EQ(drserver({"sync", "P"}, &out), 0) << out;
  struct Case {
    const char* query;
    std::set<std::string> keys;  // the keys listed, as many as counted
  };
  const Case cases[] = {
      {"apple or banana", {"1", "3"}},
      {"apple", {"1", "3"}},
      {"banana", {"3"}},
      {"cherry", {"1"}},
      {"pie or split", {}},
      {"apple and pie", {}},
      {"apple or banana or cherry or pie or split", {"1", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(drserver({"query", "P", c.query}, &out), 0) << out;
    EXPECT_EQ(keys(hits(out)), c.keys) << out;
    ASSERT_EQ(drserver({"query", "P", c.query, "-count"}, &out), 0) << out;
    EXPECT_NE(out.find("\n" + std::to_string(c.keys.size()) + "\n"), std::string::npos) << out;
  }
}

// Queries of thousands of words answer with the documents that hold them
// (a reader per word, the readers sharing their statement) up to the
// parser's own limit on a query's size, past which the parser says so.
TEST_F(DrserverQueryTest, QueriesOfThousandsOfWordsUpToTheParsersLimit) {
  auto word = [](int i) { return "w" + std::to_string(i); };
  // Words from..to-1, `op` between them, a line break every 100 words (the
  // load file's lines).
  auto words = [&](int from, int to, const std::string& op, bool lines) {
    std::string text;
    for (int i = from; i < to; ++i) text += (i == from ? "" : (lines && (i - from) % 100 == 0 ? "\n" : op)) + word(i);
    return text;
  };
  ASSERT_NO_FATAL_FAILURE(index({
      words(0, 2000, " ", true),                                          // 1: the 2,000-word phrase
      words(0, 3000, " ", true),                                          // 2: every word
      words(0, 1000, " ", true) + " x\n" + words(1001, 2000, " ", true),  // 3: the phrase broken
      "zz yy",                                                            // 4
      "v1 w5",                                                            // 5
  }));
  std::string out;
  struct Case {
    std::string query;
    std::set<std::string> keys;  // what a scan of the documents finds
  };
  const Case cases[] = {
      {words(0, 1000, " or ", false), {"1", "2", "3", "5"}},  // 1,000 words ORed
      {words(0, 2000, " ", false), {"1", "2"}},               // a 2,000-word phrase
      {words(0, 3000, " and ", false), {"2"}},                // 3,000 words ANDed
      {words(2000, 3000, " | ", false), {"2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query.substr(0, 20));
    ASSERT_EQ(drserver({"query", "P", c.query}, &out), 0) << out.substr(0, 2000);
    EXPECT_EQ(keys(hits(out)), c.keys) << out.substr(0, 2000);
  }
  ASSERT_EQ(drserver({"query", "P", cases[0].query, "-count"}, &out), 0) << out.substr(0, 2000);
  EXPECT_NE(out.find("\n4\n"), std::string::npos) << out.substr(0, 2000);

  // "zz|zz|...": the largest that parses is answered; one word more gets
  // the parser's message (the parse block is full), as does a text longer
  // than a query may hold.
  auto repeated = [](int n) {
    std::string q = "zz";
    for (int i = 1; i < n; ++i) q += "|zz";
    return q;
  };
  // 1 answered, 0 refused by the parser; anything else fails the test.
  auto answered = [&](int n) {
    const int status = drserver({"query", "P", repeated(n)}, &out);
    EXPECT_EQ(out.find("VLM-01000"), std::string::npos) << n;
    if (status == 0) {
      EXPECT_EQ(keys(hits(out)), std::set<std::string>{"4"}) << n;
      return 1;
    }
    EXPECT_EQ(status, 3) << n;
    EXPECT_NE(out.find("DRG-50937"), std::string::npos) << n << out.substr(0, 2000);
    return 0;
  };
  int lo = 10000, hi = 20000;  // answered, refused
  ASSERT_EQ(answered(lo), 1);
  ASSERT_EQ(answered(hi), 0);
  while (hi - lo > 1) {
    const int mid = lo + (hi - lo) / 2;
    (answered(mid) == 1 ? lo : hi) = mid;
  }
  EXPECT_EQ(drserver({"query", "P", repeated(30000)}, &out), 3);
  EXPECT_NE(out.find("DRG-50902"), std::string::npos) << out.substr(0, 2000);
}

TEST_F(DrserverQueryTest, AWordJoinedAcrossALineEndIsHighlightedWhole) {
  // A continuation character before a line end joins the word's two parts
  // (EXAMPLE, WELLKNOWN); its highlight and marks cover both parts and the
  // line end between them.
  ASSERT_NO_FATAL_FAILURE(index({"An exam-\nple of a well-\nknown re-\ncon-\nnect."}));
  sql("create table hl (id number, offset number, length number, strength number);\n"
      "create table mk (id number, document long);\n");
  std::string out;
  ASSERT_EQ(drserver({"test", "P", "1", "-query", "example or wellknown or reconnect", "-highlight", "hl", "-markup",
                      "mk", "-tags", "<<,>>"},
                     &out),
            0)
      << out;
  std::string rows, err;
  ASSERT_EQ(
      support::run_vlm({"sql", connect()},
                       "select id, offset, length from hl order by offset;\nselect document from mk;\n", &rows, &err),
      0)
      << err;
  EXPECT_EQ(rows, "1|4|9\n1|19|11\n1|31|13\nAn <<exam-\nple>> of a <<well-\nknown>> <<re-\ncon-\nnect>>.\n\n");
}

}  // namespace
