// What the README shows over the demo's sample, run through the real
// programs: every example of its query-language section (read from the
// README itself, so the text cannot drift from what the programs print),
// the test command with a query, and stored queries through drserver sqe.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "sample_fixture.h"

namespace {

using servertest::SampleDatabase;

// One README example: the query text and what it prints.
struct Example {
  std::string text;      // the query, unquoted
  std::string expected;  // its hit lines, then its message lines
};

// The examples of the fenced block after the marker line: each "$ q 'TEXT'"
// (or "$ q \"TEXT\"") line and the lines up to the next "$ ".
std::vector<Example> examples(const std::string& readme) {
  std::vector<Example> out;
  const std::size_t marker = readme.find("<!-- checked query examples");
  if (marker == std::string::npos) return out;
  const std::size_t open = readme.find("```\n", marker);
  const std::size_t close = readme.find("\n```", open + 4);
  if (open == std::string::npos || close == std::string::npos) return out;
  std::istringstream in(readme.substr(open + 4, close + 1 - (open + 4)));
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("$ q ", 0) == 0) {
      const std::string quoted = line.substr(4);
      const bool ok = quoted.size() >= 2 && (quoted[0] == '\'' || quoted[0] == '"') && quoted.back() == quoted[0];
      out.push_back({ok ? quoted.substr(1, quoted.size() - 2) : "(not quoted) " + quoted, ""});
    } else if (!out.empty()) {
      out.back().expected += line + "\n";
    }
  }
  return out;
}

// What a run printed, as the README shows it: its standard output, then
// the lines of standard error that are messages.
std::string shown(const support::ProgramRun& run) {
  std::string out = run.out;
  std::istringstream in(run.err);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("DRG-", 0) == 0 || line.rfind("VLM-", 0) == 0) out += line + "\n";
  return out;
}

class SampleTest : public SampleDatabase {};

TEST_F(SampleTest, EveryQueryExampleOfTheReadmePrintsWhatItShows) {
  std::string readme;
  ASSERT_NO_FATAL_FAILURE(support::read_source_file("README.md", &readme));
  const std::vector<Example> cases = examples(readme);
  ASSERT_GE(cases.size(), 20u) << "the README's checked block of query examples is missing or cut short";
  for (const Example& c : cases) {
    SCOPED_TRACE(c.text);
    const support::ProgramRun run = drserver("DEMO", {"query", "DOCS_TEXT", c.text});
    EXPECT_EQ(shown(run), c.expected) << run.err;
    // Standard output carries nothing but the hits.
    EXPECT_EQ(run.out.find("Connected"), std::string::npos) << run.out;
  }
}

// The test command with a query writes the hits of the one document as
// highlight rows and as the marked text; a query without a table to write
// into, a table without a query, and an empty query are refused.
TEST_F(SampleTest, TestWithAQueryHighlightsAndMarksTheDocument) {
  sql("create table hl (id number, offset number, length number, strength number);\n"
      "create table mk (id number, document long);\ncreate table ds (id number, document long);\n");
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after "test DOCS_TEXT"
    int status;
    std::string highlight;  // rows of hl
    std::string markup;     // rows of mk
    std::string message;    // a text standard error holds ("" for none)
  };
  const std::string birds =
      "Sparrows, finches and a single <<robin>> came to the feeder after the first\n"
      "<<snow>>.  The <<robin>>, it's said, defends its patch even in January.\n\n";
  const Case cases[] = {
      {"highlight and markup",
       {"3", "-query", "robin or snow", "-highlight", "hl", "-markup", "mk", "-tags", "<<,>>"},
       0,
       "1|32|5|100\n1|73|4|100\n1|84|5|100\n",
       "1|" + birds,
       ""},
      {"a phrase, the filter's own marks",
       {"2", "-query", "left again", "-highlight", "hl"},
       0,
       "1|99|10|100\n",
       "",
       ""},
      {"a word the document lacks",
       {"4", "-query", "robin", "-highlight", "hl", "-markup", "mk"},
       0,
       "",
       "1|Old roads follow rivers: the water found the easy way through the hills\nlong before any traveller did.\n\n",
       ""},
      {"the document and a query", {"1", "ds", "-query", "lamp", "-highlight", "hl"}, 0, "1|76|4|100\n", "", ""},
      {"a table without a query", {"3", "-highlight", "hl"}, 3, "", "", "DRG-11442: command test takes -query"},
      {"an empty query", {"3", "-query", "", "-highlight", "hl"}, 3, "", "", "DRG-11484: the query is empty"},
      {"a query option on another command", {"3", "-tags", "<,>"}, 3, "", "", "DRG-11442"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sql("delete from hl;\ndelete from mk;\ndelete from ds;\ncommit;\n");
    std::vector<std::string> args{"test", "DOCS_TEXT"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const support::ProgramRun run = drserver("DEMO", args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    if (!c.message.empty()) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    if (c.status != 0) continue;
    EXPECT_EQ(sql("select id, offset, length, strength from hl order by offset;\n"), c.highlight);
    EXPECT_EQ(sql("select id, document from mk;\n"), c.markup);
  }
  // The option belongs to test alone.
  const support::ProgramRun other = drserver("DEMO", {"query", "DOCS_TEXT", "robin", "-highlight", "hl"});
  EXPECT_EQ(other.status, 3);
  EXPECT_NE(other.err.find("DRG-11487: option -highlight does not belong to command query"), std::string::npos)
      << other.err;
  EXPECT_EQ(other.err.find("Connected"), std::string::npos) << other.err;
  sql("drop table hl;\ndrop table mk;\ndrop table ds;\n");
}

// A shared stored query is stored by an administrator, used by the owner's
// later query, listed in DR$SQE and dropped; the forms a one-run session
// cannot keep, and the plain user's shared ones, are refused before
// anything is stored.
TEST_F(SampleTest, StoredQueriesAreStoredUsedListedAndDropped) {
  const std::string list = "select query_name, session_id, query_text from DR$SQE;\n";
  struct Step {
    const char* what;
    std::string user;
    std::vector<std::string> args;
    int status;
    std::string out;      // standard output
    std::string message;  // a text standard error holds ("" for none)
    std::string listed;   // DR$SQE afterwards
  };
  const std::string stored = "BIRDS|SYSTEM|robin or sparrows\n";
  const Step steps[] = {
      {"a session's own query would end with the run",
       "ADM",
       {"sqe", "DEMO.DOCS_TEXT", "birds", "robin or sparrows"},
       3,
       "",
       "DRG-11485",
       ""},
      {"shared, by a plain user",
       "DEMO",
       {"sqe", "DOCS_TEXT", "birds", "robin or sparrows", "-shared"},
       3,
       "",
       "DRG-11486: only an administrator",
       ""},
      {"shared, by an administrator",
       "ADM",
       {"sqe", "DEMO.DOCS_TEXT", "birds", "robin or sparrows", "-shared"},
       0,
       "",
       "",
       stored},
      {"stored again under its name",
       "ADM",
       {"sqe", "DEMO.DOCS_TEXT", "Birds", "fire", "-shared"},
       3,
       "",
       "DRG-10822",
       stored},
      {"used with a word", "DEMO", {"query", "DOCS_TEXT", "SQE(birds) & snow"}, 0, "3|10\n", "", stored},
      {"used alone", "DEMO", {"query", "DOCS_TEXT", "sqe(BIRDS)"}, 0, "3|20\n", "", stored},
      {"a name never stored", "DEMO", {"query", "DOCS_TEXT", "SQE(fish)"}, 3, "", "DRG-10825", stored},
      {"a stored query that does not parse",
       "ADM",
       {"sqe", "DEMO.DOCS_TEXT", "bad", "robin and", "-shared"},
       3,
       "",
       "DRG-50901",
       stored},
      {"a name of 32 bytes, which no query could name",
       "ADM",
       {"sqe", "DEMO.DOCS_TEXT", std::string(32, 'b'), "robin", "-shared"},
       3,
       "",
       "DRG-50938",
       stored},
      {"dropped by a plain user", "DEMO", {"sqe", "DOCS_TEXT", "birds", "-drop"}, 3, "", "DRG-11486", stored},
      {"drop with a text", "ADM", {"sqe", "DEMO.DOCS_TEXT", "birds", "robin", "-drop"}, 3, "", "DRG-11442", stored},
      {"dropped by an administrator", "ADM", {"sqe", "DEMO.DOCS_TEXT", "birds", "-drop"}, 0, "", "", ""},
      {"dropped twice", "ADM", {"sqe", "DEMO.DOCS_TEXT", "birds", "-drop"}, 3, "", "DRG-10823", ""},
      {"gone", "DEMO", {"query", "DOCS_TEXT", "SQE(birds)"}, 3, "", "DRG-10825", ""},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const support::ProgramRun run = drserver(s.user, s.args);
    EXPECT_EQ(run.status, s.status) << run.err;
    EXPECT_EQ(run.out, s.out) << run.err;
    if (!s.message.empty()) {
      EXPECT_NE(run.err.find(s.message), std::string::npos) << run.err;
    }
    EXPECT_EQ(sql(list), s.listed);
  }
}

}  // namespace
