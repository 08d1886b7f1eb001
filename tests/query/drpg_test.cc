// The query grammar's generated table record, and the grammar run's error
// frame: the engine's own 108 removed, 10900 left, other errors handed on,
// an unbalanced frame reported as 666.
#include <set>

#include "kernel/drum.h"
#include "platform/core/heap.h"
#include "query_fixture.h"

namespace {

using query_test::QueryTest;

TEST(QueryTables, RecordInvariants) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  EXPECT_EQ(g.states, 148);
  EXPECT_EQ(g.last_packed + 1, 164);
  EXPECT_EQ(g.nonterminals, 29);
  EXPECT_EQ(g.terminals, 40);
  EXPECT_EQ(g.rules, 82);
  EXPECT_STREQ(g.rule_texts[0], "-no such reduction-");
  EXPECT_STREQ(g.rule_texts[1], "$accept:  exprfinal end$");
  EXPECT_STREQ(g.rule_texts[82], "number:  OESCAPE number CESCAPE");
  EXPECT_STREQ(g.terminal_names[41], "-list end-");
  EXPECT_STREQ(g.nonterminal_names[28], "number");

  // The marker rules: each reduced in a state of its own that has no
  // explicit actions, so the lexer's mode switches before the next token.
  const std::set<int> markers = {54, 55, 56, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78};
  std::set<int> seen;
  int accept_states = 0;
  for (int s = 0; s < g.states; ++s) {
    const int r = g.default_reductions[s];
    if (markers.count(r)) {
      EXPECT_EQ(g.action_bases[s], bs::kNoActions) << "state " << s;
      seen.insert(r);
    }
    if (g.action_bases[s] == bs::kNoActions && r == 1 && g.rule_lhs[r] == 0) ++accept_states;
  }
  EXPECT_EQ(seen, markers);
  EXPECT_EQ(accept_states, 1);

  // Translation of the 300 codes.
  EXPECT_EQ(g.translation[0], g.translation[257]);
  for (int code = 259; code <= 296; ++code) {
    const int t = g.translation[code];
    EXPECT_EQ(g.reverse[t], code);
    EXPECT_GE(t, 3);
  }
  EXPECT_STREQ(g.terminal_names[g.translation[kDrpTokWord]], "WORD");
  EXPECT_STREQ(g.terminal_names[g.translation[kDrpTokFirstDoc]], "FIRST_DOC");
  EXPECT_STREQ(g.terminal_names[g.translation[258]], "error");
  EXPECT_STREQ(g.terminal_names[g.translation[0]], "end$");
  EXPECT_STREQ(g.terminal_names[g.translation[298]], "-end of file-");
  EXPECT_STREQ(g.terminal_names[g.translation[100]], "error");
}

class GrammarRun : public QueryTest {
 protected:
  DrpBlock* block = nullptr;
  DrpState ps{};

  void prepare(const char* text) {
    block = static_cast<DrpBlock*>(
        drumalloc(kh, kh->heaps, kh->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
    drpminit(block, kDrpFirstBlock, kh);
    drpmstate(&ps, kh, block, "", text, keywords, 0);
  }
};

// Exhausted memory anywhere in a parse fails it cleanly; the engine's own
// 108 never stays on the stack, and when the engine's memory failed the
// allocator's 10900 does.
TEST_F(GrammarRun, ExhaustedMemoryLeaves10900AndNever108) {
  bool engine_failed = false;
  for (long n = 0; n < 40; ++n) {
    drueclear(kh);
    DrpBlock* b = nullptr;
    plat::HeapManager::fail_after(n);
    const int rc = drpmparse(kh, &b, "", "a & b | c d", keywords, 1, 0);
    plat::HeapManager::fail_never();
    if (rc == 0) break;
    EXPECT_FALSE(druefind(kh, 108)) << n;
    EXPECT_TRUE(druefind(kh, 10900)) << n;
    if (!druefind(kh, kDrpInternal) && druecount(kh) == 1) engine_failed = true;
  }
  EXPECT_TRUE(engine_failed);
}

TEST_F(GrammarRun, EnginesInternalFailureAnswers255) {
  prepare("a");
  static int calls;
  calls = 0;
  const bs::Operations ops = {
      drpltoken,
      [](void* s, std::size_t n) -> void* { return ++calls > 1 ? nullptr : drpaalloc(s, n); },
      drparealloc, drpafree, nullptr, drpeerror, drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 255);
  EXPECT_EQ(errors(), "");
  EXPECT_EQ(kh->errors->innermost_frame(), 0);
}

TEST_F(GrammarRun, OtherErrorsGoOnToTheNextOuterFrame) {
  prepare("a");
  const bs::Operations ops = {[](void* s, int) -> bs::Token* {
                                drzgtraise(static_cast<DrpState*>(s)->kh, 50935);
                              },
                              drpaalloc, drparealloc, drpafree, nullptr, drpeerror, drplsubst};
  int reached = 0;
  const int rc = drueframe(kh, [&] {
    drpgprun(&ps, &ops, 0, 0);
    reached = 1;
    return 0;
  });
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(reached, 0);
  EXPECT_EQ(errors(), "50935");
}

TEST_F(GrammarRun, FrameLeftUnbalancedIsReportedAs666) {
  prepare("a");
  const bs::Operations ops = {[](void* s, int request) -> bs::Token* {
                                auto* st = static_cast<DrpState*>(s);
                                if (request == bs::kNextToken && st->token_count == 0)
                                  st->kh->errors->push_frame();  // never popped
                                return drpltoken(s, request);
                              },
                              drpaalloc, drparealloc, drpafree, nullptr, drpeerror, drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 0);
  EXPECT_EQ(errors(), "666");
  EXPECT_EQ(kh->errors->innermost_frame(), 0);
}

TEST_F(GrammarRun, SyntaxErrorAnswers1) {
  prepare("a &");
  const bs::Operations ops = {drpltoken, drpaalloc, drparealloc, drpafree,
                             nullptr,   drpeerror, drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 1);
  EXPECT_EQ(errors(), "50901@1:4");
}

}  // namespace
