// The relation functions of ZYN_THS and zyn_access.can_execute, called
// through the blocks the query side sends: the sample thesaurus loaded as
// DEFAULT by the real rirozav, small thesauri of the test's own (a cycle,
// phrases holding the answer's special characters, one too large to
// answer), and the answers and :err values of each.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_zyn_access.h"
#include "platform/db/vci.h"
#include "support/cursor.h"
#include "support/db_fixture.h"
#include "support/files.h"
#include "support/program.h"

namespace {

// One relation call and what it gives back.
struct ThesCase {
  const char* relation;             // SYN, NT ...
  std::vector<std::string> params;  // after :err
  std::int32_t err;                 // :err afterwards
  const char* res;                  // :res afterwards
};

// The block the query side sends for a relation and its parameters.
std::string thes_block(const std::string& relation, const std::vector<std::string>& params) {
  std::string b = "begin :res := zyn_THS." + relation + "(:err";
  for (const std::string& p : params) b += ", '" + p + "'";
  return b + "); end;";
}

class ZynThsRelations : public support::DbTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::DbTest::SetUp());
    std::string sample;
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/thesaurus.ths", &sample));
    dir_.write("sample.ths", sample);
    ASSERT_NO_FATAL_FAILURE(load("DEFAULT", "sample.ths"));
  }

  // Loads thesaurus file `file` of the test's folder as `name` with the
  // real loader.
  void load(const std::string& name, const std::string& file) {
    const support::ProgramRun run = support::run_built_program(
        "rirozav", {"-user", "scott/tiger-Pw1@" + path_, "-name", name, "-file", dir_.file(file), "-thes"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  // Runs `block` with :res (32,768 bytes) and :err bound: the execute's
  // answer, *err and *res.
  int call(const std::string& block, std::int32_t* err, std::string* res) {
    support::Cursor cur(&lda_);
    EXPECT_EQ(cur.code(), 0);
    std::vector<char> out(32768);
    *err = -1;
    if (VPARSE(cur.get(), block.c_str(), -1, 0, 2) != 0) return cur.get()->return_code;
    EXPECT_EQ(VBNDRV(cur.get(), ":res", -1, out.data(), static_cast<std::int32_t>(out.size()), vci::kExtString), 0);
    VBNDRV(cur.get(), ":err", -1, err, sizeof *err, vci::kExtInteger);
    const int rc = VEXN(cur.get(), 1, 0);
    *res = out.data();
    return rc;
  }

  // Runs each case's block and checks :err and :res; asserts (call it
  // under ASSERT_NO_FATAL_FAILURE).
  void expect_answers(const std::vector<ThesCase>& cases) {
    for (const ThesCase& c : cases) {
      const std::string block = thes_block(c.relation, c.params);
      std::int32_t err = 0;
      std::string res;
      ASSERT_EQ(call(block, &err, &res), 0) << block;
      EXPECT_EQ(err, c.err) << block;
      EXPECT_EQ(res, c.res) << block;
    }
  }
};

TEST_F(ZynThsRelations, AnswersOnTheSample) {
  ASSERT_NO_FATAL_FAILURE(expect_answers({
      // Equivalence classes, followed both ways and transitively.
      {"SYN", {"cat"}, 0, "{cat}|{feline}"},
      {"SYN", {"CAT"}, 0, "{cat}|{feline}"},
      {"SYN", {"dog"}, 0, "{dog}|{canine}|{hound}"},
      {"SYN", {"hound"}, 0, "{hound}|{dog}|{canine}"},
      {"SYN", {"zebra"}, 0, "{zebra}"},
      // Narrower and broader terms by level; stored rows read both ways.
      {"NT", {"animal"}, 0, "{animal}|{mammal}|{bird}"},
      {"NT", {"animal", "2"}, 0, "{animal}|{mammal}|{bird}|{dog}|{cat}"},
      {"NT", {"animal", "2", "default"}, 0, "{animal}|{mammal}|{bird}|{dog}|{cat}"},
      {"BT", {"cat"}, 0, "{cat}|{mammal}"},
      {"BT", {"cat", "2"}, 0, "{cat}|{mammal}|{animal}"},
      {"BT", {"cat", "9"}, 0, "{cat}|{mammal}|{animal}"},
      {"NTG", {"animal"}, 0, "{animal}"},
      {"BTP", {"cat"}, 0, "{cat}"},
      // Top, related and preferred terms.
      {"TT", {"cat"}, 0, "{animal}"},
      {"TT", {"animal"}, 0, "{animal}"},
      {"RT", {"kitten"}, 0, "{kitten}|{cat}"},
      {"RT", {"animal"}, 0, "{animal}|{zoology}"},
      {"PT", {"hound"}, 0, "{dog}"},
      {"PT", {"dog"}, 0, "{dog}"},
      // Failures come back in :err with their argument as the answer.
      {"SYN", {"cat", "nosuch"}, 11521, "nosuch"},
      {"NT", {"animal", "0"}, 11470, "0"},
      {"NT", {"animal", "two"}, 11470, "two"},
      {"NT", {"animal", "-1"}, 11470, "-1"},
  }));
}

TEST_F(ZynThsRelations, CyclesSpecialCharactersAndLimits) {
  dir_.write("cycle.ths", "a\nBT b\n\nb\nBT a\n");
  dir_.write("odd.ths", "x}y\nSYN a\\b\nSYN EXEC f(x) | y\n");
  std::string big = "head\n";
  std::string words;  // 220 bytes of short words: a phrase of 226 bytes each
  for (int k = 0; k < 20; ++k) words += " abcdefghij";
  for (int i = 0; i < 150; ++i) big += "SYN w" + std::to_string(1000 + i) + words + "\n";
  dir_.write("big.ths", big);
  ASSERT_NO_FATAL_FAILURE(load("CYCLE", "cycle.ths"));
  ASSERT_NO_FATAL_FAILURE(load("ODD", "odd.ths"));
  ASSERT_NO_FATAL_FAILURE(load("BIG", "big.ths"));
  ASSERT_NO_FATAL_FAILURE(expect_answers({
      // A cycle ends the walk; no phrase above the cycle is a top term.
      {"TT", {"a", "cycle"}, 0, "{a}"},
      {"BT", {"a", "5", "cycle"}, 0, "{a}|{b}"},
      {"NT", {"b", "5", "cycle"}, 0, "{b}|{a}"},
      // "}" and "\" are doubled inside the braces; the rest stays literal.
      {"SYN", {"x}y", "odd"}, 0, "{x}}y}|{a\\\\b}|{EXEC f(x) | y}"},
      // An answer past 32,767 bytes is refused, never cut.
      {"SYN", {"head", "big"}, 11471, "head"},
  }));
  // A call the function cannot take fails in the database.
  std::int32_t err = 0;
  std::string res;
  EXPECT_EQ(call("begin :res := zyn_THS.SYN('cat'); end;", &err, &res), 6550);
  EXPECT_EQ(call("begin :res := zyn_THS.RT(:err, 'cat', '2', 'DEFAULT'); end;", &err, &res), 6550);
}

TEST_F(ZynThsRelations, CanExecuteAnswersRegisteredQueryFunctionsOnly) {
  auto answer = [](vdb::NativeCall& call, vdb::NativeSession&) {
    call.set_result(vdb::text_value("x"));
    return 0;
  };
  vdb::native_add_query_function(vdb::native_registry(), "qf_all", answer);
  vdb::native_add_query_function(vdb::native_registry(), "qf.bob_only", answer, {"BOB"});
  const struct Case {
    const char* user;
    const char* name;
    const char* res;  // a refusal begins with a blank
  } cases[] = {
      {"SCOTT", "qf_all", "QF_ALL"}, {"SCOTT", "QF_ALL", "QF_ALL"}, {"BOB", "qf.bob_only", "QF.BOB_ONLY"},
      {"SCOTT", "qf.bob_only", " "}, {"SCOTT", "nothing", " "},
  };
  for (const Case& c : cases) {
    const std::string block =
        std::string("begin :res:=zyn_access.can_execute('") + c.user + "','" + c.name + "'); end;";
    std::int32_t err = 0;
    std::string res;
    ASSERT_EQ(call(block, &err, &res), 0) << block;
    if (c.res[0] == ' ') {
      EXPECT_EQ(res.substr(0, 1), " ") << block << ": " << res;
    } else {
      EXPECT_EQ(res, c.res) << block;
    }
  }
}

}  // namespace
