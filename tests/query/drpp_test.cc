// Thesaurus and stored-function calls in queries, on the real embedded
// database: the sample thesaurus loaded as DEFAULT by the real rirozav,
// query functions registered through zyn_access's seam, and the parser's
// calls pass.  Each table gives a query, the blocks the SQL trace shows it
// sent, and the tree it became (or its errors).
#include "query/drpp.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"
#include "platform/db/native/native_zyn_access.h"
#include "query/drpz.h"
#include "query_fixture.h"
#include "support/drd_fixture.h"
#include "support/files.h"
#include "support/kernel_errors.h"
#include "support/program.h"
#include "support/sql_trace.h"

namespace {

using query_test::tree;

// How often each query function ran (by upper-case name).
std::map<std::string, int>& runs() {
  static std::map<std::string, int> counts;
  return counts;
}

// A query function that answers `answer`, or, when that is empty, its
// parameters each in braces joined by "|" ("fx" without parameters).
vdb::NativeRoutine answering(std::string name, std::string answer) {
  return [name, answer](vdb::NativeCall& call, vdb::NativeSession&) {
    ++runs()[name];
    std::string out = answer;
    if (out.empty()) {
      for (std::size_t i = 0; i < call.size(); ++i) out += (i ? "|{" : "{") + vdb::native_text_of(call.in(i)) + "}";
      if (call.size() == 0) out = "fx";
    }
    call.set_result(vdb::text_value(out));
    return 0;
  };
}

// A word list (class 5) that expands nothing and records the words each
// call hands it.
struct WordList {
  DrdWordListTemplate head{{kDrdClassWordList, 1, nullptr}, 0};
  void* ops[8] = {};
  std::vector<std::string> given;   // every word handed over, in order
  std::vector<const char*> result;  // the answer: each word alone
};

int wl_expand(void* o, const char* const* words, int count, int, void*, const char* const** result) {
  auto* x = static_cast<WordList*>(o);
  x->result.clear();
  for (int i = 0; i < count; ++i) {
    x->given.emplace_back(words[i]);
    x->result.push_back(words[i]);
    x->result.push_back(nullptr);
  }
  *result = x->result.data();
  return 0;
}

constexpr std::uint16_t kCalls = kDrpnModifiers | kDrpnCalls | kDrpnNormalise;

class DrppTest : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(drdtest::DrdTest::SetUp());
    std::string sample;
    ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/thesaurus.ths", &sample));
    dir_.write("sample.ths", sample);
    dir_.write("cycle.ths", "a\nBT b\n\nb\nBT a\n");
    dir_.write("odd.ths", "weird\nSYN EXEC f(x) | y\nSYN a\\b}\n");
    for (const auto& [name, file] : {std::pair{"DEFAULT", "sample.ths"}, {"CYCLE", "cycle.ths"}, {"ODD", "odd.ths"}}) {
      const support::ProgramRun run = support::run_built_program(
          "rirozav", {"-user", "scott/tiger-Pw1@" + path_, "-name", name, "-file", dir_.file(file), "-thes"});
      ASSERT_EQ(run.status, 0) << run.out << run.err;
    }
    vdb::NativeRegistry& reg = vdb::native_registry();
    vdb::native_add_query_function(reg, "f", answering("F", ""), {"SCOTT"});
    vdb::native_add_query_function(reg, "two", answering("TWO", "2"));
    vdb::native_add_query_function(reg, "xans", answering("XANS", "x"));
    vdb::native_add_query_function(reg, "nested", answering("NESTED", "EXEC f(x)"));
    vdb::native_add_query_function(reg, "bad", answering("BAD", "a &"));
    vdb::native_add_query_function(reg, "weighs", answering("WEIGHS", "cat * EXEC two()"));
    vdb::native_add_query_function(reg, "onlybob", answering("ONLYBOB", "x"), {"BOB"});
    vdb::native_add_query_function(reg, "f x", answering("F X", "x"));
    vdb::native_add_query_function(reg, "fails", [](vdb::NativeCall& call, vdb::NativeSession&) {
      return call.raise_application_error(20001, "the function failed");
    });
    ASSERT_EQ(druostmt(kh_, "ALTER SESSION SET SQL_TRACE = TRUE"), 0) << stack_text();
    wordlist.ops[kDrpzSlotWordExpand] = reinterpret_cast<void*>(wl_expand);
    runs().clear();
  }
  void TearDown() override {
    if (p != nullptr) drpzdestroy(p);
    drdtest::DrdTest::TearDown();
  }

  // The blocks parsed since the last call (the trace's PARSE texts).
  std::vector<std::string> blocks() {
    const std::vector<std::string> all = support::parsed_texts(support::sql_trace_path(dir_, kh_->connection));
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(std::min(seen_, all.size())), all.end());
    seen_ = all.size();
    return out;
  }

  // Parses `query` with the passes of `flags`: the compact tree, or "!"
  // and the error numbers.
  std::string expand(const std::string& query, std::uint16_t flags = kCalls) {
    if (p != nullptr) drpzdestroy(p);
    drueclear(kh_);
    blocks();
    p = drpzcreate(kh_, kDrpzReady);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(drpzsetup(p, flags, "SCOTT", "17", &wordlist, nullptr, nullptr, nullptr, nullptr, 0), 0);
    if (drpzparse(p, query.c_str()) != 0) return "!" + support::error_numbers_text(kh_);
    DrpBlock* b = nullptr;
    DrpNode* root = drpzroot(p, &b);
    return root == nullptr ? "-" : tree(b, drpzindex(b, root));
  }

  // Expects each query to give its tree (or errors) with the passes of `flags`.
  struct TreeCase {
    const char* query;
    const char* tree;
  };
  void expect_trees(const std::vector<TreeCase>& cases, std::uint16_t flags = kCalls) {
    for (const TreeCase& c : cases) EXPECT_EQ(expand(c.query, flags), c.tree) << c.query << "\n" << stack_text();
  }

  DrpzParser* p = nullptr;
  WordList wordlist;
  std::size_t seen_ = 0;  // trace texts already read
};

TEST_F(DrppTest, BlocksAsTheTraceShowsThem) {
  const std::string access = "begin :res:=zyn_access.can_execute('SCOTT','f'); end;";
  const struct Case {
    const char* query;
    std::vector<std::string> blocks;
    const char* tree;
  } cases[] = {
      {"SYN(cat)", {"begin :res := zyn_THS.SYN(:err, 'cat'); end;"}, "OR(cat,feline)"},
      {"NTG(a b, c)", {"begin :res := zyn_THS.NTG(:err, 'a b', 'c'); end;"}, "!11470"},
      {"NT(cat dog bird)", {"begin :res := zyn_THS.NT(:err, 'cat dog bird'); end;"}, "cat dog bird"},
      // A quote is doubled, and the function receives the parameter as written.
      {"SYN({it's})", {"begin :res := zyn_THS.SYN(:err, 'it''s'); end;"}, "it's"},
      // A parameter that would close the literal stays one text: nothing else runs.
      {"SYN({x'); end; begin null; --})",
       {"begin :res := zyn_THS.SYN(:err, 'x''); end; begin null; --'); end;"},
       "x'); end; begin null; --"},
      // EXEC asks the access package first, then calls the name it answers.
      {"EXEC f(a, b c)", {access, "begin :res := F('a', 'b c'); end;"}, "OR(a,b c)"},
      {"EXEC f()", {access, "begin :res := F; end;"}, "fx"},
      {"@{f}()", {access, "begin :res := F; end;"}, "fx"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.query), c.tree) << c.query << "\n" << stack_text();
    EXPECT_EQ(blocks(), c.blocks) << c.query;
  }
}

TEST_F(DrppTest, ThesaurusAnswersBecomeTrees) {
  expect_trees({
      {"SYN(cat)", "OR(cat,feline)"},
      {"NT(animal)", "OR(animal,mammal,bird)"},
      {"NT(animal, 2)", "OR(animal,mammal,bird,dog,cat)"},
      {"BT(cat, 2)", "OR(cat,mammal,animal)"},
      {"TT(cat)", "animal"},
      {"RT(kitten)", "OR(kitten,cat)"},
      {"PT(hound)", "dog"},
      {"SYN(dog)", "OR(dog,canine,hound)"},
      {"SYN(cat, nosuch)", "!11521"},
      {"TT(a, cycle)", "a"},
      {"BT(a, 5, cycle)", "OR(a,b)"},
      // A phrase that reads like a call comes back as one literal, and so
      // does one holding the escape character and a closing brace.
      {"SYN(weird, odd)", "OR(weird,EXEC f(x) | y,a\\b})"},
      // The answer takes the call's place among the query's operators.
      {"zoo & SYN(cat)", "AND(zoo,OR(cat,feline))"},
      {"SYN(cat) , NT(mammal)", "ACCUMULATE(OR(cat,feline),OR(mammal,dog,cat))"},
  });
  // The failure names the thesaurus.
  expand("SYN(cat, nosuch)");
  EXPECT_NE(stack_text().find("thesaurus nosuch does not exist"), std::string::npos) << stack_text();
}

TEST_F(DrppTest, ModifiersAndIdenticalCalls) {
  const struct Case {
    const char* query;
    std::size_t blocks;  // blocks the query sent
    const char* tree;
  } cases[] = {
      // The call's modifiers reach every word of its answer.
      {"$SYN(cat)", 1, "$OR($cat,$feline)"},
      {"?!NT(animal)", 1, "?!OR(?!animal,?!mammal,?!bird)"},
      // Identical calls run once and normalise into two copies.
      {"SYN(cat) & SYN(cat)", 1, "AND(OR(cat,feline),OR(cat,feline))"},
      {"SYN(cat) | dog | SYN(cat) | SYN(cat)", 1, "OR(cat,feline,dog,cat,feline,cat,feline)"},
      // Different modifiers or texts are different calls.
      {"SYN(cat) & $SYN(cat)", 2, "AND(OR(cat,feline),$OR($cat,$feline))"},
      {"SYN(cat) & SYN(dog)", 2, "AND(OR(cat,feline),OR(dog,canine,hound))"},
      // Each EXEC asks the access package; the function runs once.
      {"EXEC f(x) & EXEC f(x)", 3, "AND(x,x)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expand(c.query), c.tree) << c.query << "\n" << stack_text();
    EXPECT_EQ(blocks().size(), c.blocks) << c.query;
  }
  EXPECT_EQ(runs()["F"], 1) << "an identical EXEC runs once";

  // Three identical calls share one answer, which word expansion walks once.
  wordlist.given.clear();
  EXPECT_EQ(expand("$SYN(cat) | $SYN(cat) | $SYN(cat)", kCalls | kDrpnExpand),
            "OR($cat,$feline,$cat,$feline,$cat,$feline)");
  EXPECT_EQ(blocks().size(), 1u);
  EXPECT_EQ(wordlist.given, (std::vector<std::string>{"cat", "feline"}));

  // The same call in two queries runs twice.
  runs().clear();
  expand("EXEC f(x)");
  expand("EXEC f(x)");
  EXPECT_EQ(runs()["F"], 2);
}

TEST_F(DrppTest, FailuresStopTheQuery) {
  std::string long_params;  // parameters that leave less than 100 bytes of the block's buffer
  for (int i = 0; i < 130; ++i) long_params += (i ? ", " : "") + std::string(250, 'p');
  const struct Case {
    std::string query;
    const char* errors;
    std::size_t blocks;   // blocks the query sent
    const char* printed;  // in the handle's log, "" for nothing
  } cases[] = {
      // Refused by the access package, or answered with a name that is not
      // plain: nothing but the access block runs.
      {"EXEC onlybob(x)", "!50941", 1, ""},
      {"EXEC {f x}()", "!50941", 1, ""},
      {"zoo & EXEC onlybob(x) & SYN(cat)", "!50941", 1, ""},
      // :err = n: error n with the answer.
      {"SYN(cat, nosuch)", "!11521", 1, ""},
      // A function that fails in the database: its message, and the block.
      {"EXEC fails(x)", "!50942 50922", 2,
       "VLM-20001: application error: the function failed\nWhile processing VCI function VEXEC, VEXN\n"},
      // An answer holding a call, or one that does not parse.
      {"EXEC nested()", "!50924", 2, ""},
      {"EXEC weighs()", "!50924", 4, ""},
      {"EXEC bad()", "!50901 50949 50925", 2, ""},
      // A block that would leave less than 100 bytes.
      {"EXEC f(" + long_params + ")", "!50923", 1, ""},
      {"SYN(" + long_params + ")", "!50923", 0, ""},
  };
  for (const Case& c : cases) {
    const std::size_t before = log().size();
    EXPECT_EQ(expand(c.query), c.errors) << c.query.substr(0, 60) << "\n" << stack_text();
    EXPECT_EQ(blocks().size(), c.blocks) << c.query.substr(0, 60);
    EXPECT_EQ(log().substr(before), c.printed) << c.query.substr(0, 60);
  }
  // 50922 names the block.
  expand("EXEC fails(x)");
  EXPECT_NE(stack_text().find("begin :res := FAILS('x'); end;"), std::string::npos) << stack_text();
}

TEST_F(DrppTest, CallsWhereANumberStands) {
  expect_trees(
      {
          {"cat * EXEC two()", "WEIGHT=2000(cat)"},
          {"cat > EXEC two()", "THRESHOLD=2(cat)"},
          {"cat * (EXEC two())", "WEIGHT=2000(cat)"},
          {"cat * EXEC xans()", "!50903 50900"},
          {"cat * EXEC onlybob()", "!50941 50900"},
          {"cat * SYN(x)", "!50901 50949"},
      },
      0);
  // The refusal's position names the call.
  expand("cat * EXEC onlybob()", 0);
  EXPECT_NE(stack_text().find("line 1, column"), std::string::npos) << stack_text();
  EXPECT_EQ(runs()["ONLYBOB"], 0);
}

}  // namespace
