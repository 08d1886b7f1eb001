// The query grammar's generated table record, and the grammar run's error
// frame: the engine's own 108 removed, 10900 left, other errors handed on,
// an unbalanced frame reported as 666.
#include <iterator>
#include <set>
#include <vector>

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
}

// The terminal-name table in its order; a terminal's number is its place.
const char* const kTerminalNames[] = {
    "-end of file-", "end$",   "error",   "WORD",    "WCWORD",      "PARAM",   "SQENAME",
    "OPAREN",        "CPAREN", "OSQUARE", "CSQUARE", "OESCAPE",     "CESCAPE", "EXECUTE",
    "SQE",           "SYN",    "NT",      "BT",      "PT",          "TT",      "RT",
    "BTP",           "BTG",    "NTP",     "NTG",     "STEM",        "FUZZY_MATCH",
    "SOUNDEX",       "THEME_NOEXP",       "PLSEP",   "ANY",         "OR",      "AND",
    "NOT",           "MINUS",  "NEAR",    "EQUIV",   "THRESH",      "WEIGHT",  "MAX_DOC",
    "FIRST_DOC",     "-list end-",
};

TEST(QueryTables, TerminalNamesInTheirOrder) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  ASSERT_EQ(std::size(kTerminalNames), static_cast<std::size_t>(g.terminals + 2));
  for (int t = 0; t < g.terminals + 2; ++t) EXPECT_STREQ(g.terminal_names[t], kTerminalNames[t]);
  EXPECT_EQ(g.terminal_names[g.terminals + 2], nullptr);
  EXPECT_STREQ(g.terminal_names[bs::kTermEndOfFile], "-end of file-");
  EXPECT_STREQ(g.terminal_names[bs::kTermEnd], "end$");
  EXPECT_STREQ(g.terminal_names[bs::kTermError], "error");
}

// Each token code of the lexer is 256 + the place of its terminal's name.
TEST(QueryTables, LexerCodesFollowTheTerminalTable) {
  const struct {
    int code;
    const char* name;
  } tokens[] = {
      {kDrpTokError, "error"},         {kDrpTokWord, "WORD"},       {kDrpTokWcWord, "WCWORD"},
      {kDrpTokParam, "PARAM"},         {kDrpTokSqeName, "SQENAME"}, {kDrpTokOParen, "OPAREN"},
      {kDrpTokCParen, "CPAREN"},       {kDrpTokOSquare, "OSQUARE"}, {kDrpTokCSquare, "CSQUARE"},
      {kDrpTokOEscape, "OESCAPE"},     {kDrpTokCEscape, "CESCAPE"}, {kDrpTokExecute, "EXECUTE"},
      {kDrpTokSqe, "SQE"},             {kDrpTokSyn, "SYN"},         {kDrpTokNt, "NT"},
      {kDrpTokBt, "BT"},               {kDrpTokPt, "PT"},           {kDrpTokTt, "TT"},
      {kDrpTokRt, "RT"},               {kDrpTokBtp, "BTP"},         {kDrpTokBtg, "BTG"},
      {kDrpTokNtp, "NTP"},             {kDrpTokNtg, "NTG"},         {kDrpTokStem, "STEM"},
      {kDrpTokFuzzy, "FUZZY_MATCH"},   {kDrpTokSoundex, "SOUNDEX"},
      {kDrpTokThemeNoExp, "THEME_NOEXP"},                           {kDrpTokPlSep, "PLSEP"},
      {kDrpTokAny, "ANY"},             {kDrpTokOr, "OR"},           {kDrpTokAnd, "AND"},
      {kDrpTokNot, "NOT"},             {kDrpTokMinus, "MINUS"},     {kDrpTokNear, "NEAR"},
      {kDrpTokEquiv, "EQUIV"},         {kDrpTokThresh, "THRESH"},   {kDrpTokWeight, "WEIGHT"},
      {kDrpTokMaxDoc, "MAX_DOC"},      {kDrpTokFirstDoc, "FIRST_DOC"},
  };
  const bs::GrammarTables& g = kDrpgQueryTables;
  for (const auto& k : tokens) {
    EXPECT_STREQ(kTerminalNames[k.code - 256], k.name);
    EXPECT_STREQ(g.terminal_names[g.translation[k.code]], k.name);
    EXPECT_EQ(g.reverse[k.code - 256], k.code) << k.name;
  }
}

// The translation of the 300 codes: 0 and 257 to "end$", each code from
// 258 to 296 to its own terminal, 297 to 299 to terminal 0, every other
// code to "error"; the reverse table names a code of every terminal.
TEST(QueryTables, TranslationOfEveryCode) {
  const bs::GrammarTables& g = kDrpgQueryTables;
  for (int code = 0; code < 300; ++code) {
    int want = 2;
    if (code == 0 || code == 257) want = 1;
    if (code >= 258 && code <= 296) want = code - 256;
    if (code >= 297) want = 0;
    EXPECT_EQ(g.translation[code], want) << code;
  }
  for (int t = 0; t <= g.terminals; ++t) EXPECT_EQ(g.translation[g.reverse[t]], t) << t;
}

class GrammarRun : public QueryTest {
 protected:
  DrpBlock* block = nullptr;
  DrpState ps{};

  void prepare(const char* text) {
    block = static_cast<DrpBlock*>(
        drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
    drpminit(block, kDrpFirstBlock, kh_);
    drpmstate(&ps, kh_, block, "", text, keywords, 0);
  }
};

// Exhausted memory anywhere in a parse fails it cleanly; the engine's own
// 108 never stays on the stack, and when the engine's memory failed the
// allocator's 10900 does.
TEST_F(GrammarRun, ExhaustedMemoryLeaves10900AndNever108) {
  bool engine_failed = false;
  for (long n = 0; n < 40; ++n) {
    drueclear(kh_);
    DrpBlock* b = nullptr;
    plat::HeapManager::fail_after(n);
    const int rc = drpmparse(kh_, &b, "", "a & b | c d", keywords, 1, 0);
    plat::HeapManager::fail_never();
    if (rc == 0) break;
    EXPECT_FALSE(druefind(kh_, 108)) << n;
    EXPECT_TRUE(druefind(kh_, 10900)) << n;
    if (!druefind(kh_, kDrpInternal) && druecount(kh_) == 1) engine_failed = true;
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
  EXPECT_EQ(kh_->errors->innermost_frame(), 0);
}

TEST_F(GrammarRun, OtherErrorsGoOnToTheNextOuterFrame) {
  prepare("a");
  const bs::Operations ops = {[](void* s, int) -> bs::Token* {
                                drzgtraise(static_cast<DrpState*>(s)->kh, 50935);
                              },
                              drpaalloc, drparealloc, drpafree, nullptr, drpeerror, drplsubst};
  int reached = 0;
  const int rc = drueframe(kh_, [&] {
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
  EXPECT_EQ(kh_->errors->innermost_frame(), 0);
}

// The syntax-error report (109) carries the offending token's terminal,
// its place in the terminal-name table, plus the symbol offset 110.
TEST_F(GrammarRun, SyntaxReportCarriesTheTerminalNumber) {
  const struct {
    const char* text;
    int terminal;
  } cases[] = {
      {"a &", 1},       // the end of the text: "end$"
      {"a )", 8},       // "CPAREN"
      {"a & | b", 31},  // "OR"
      {"( )", 8},
  };
  static std::vector<int> codes;
  static std::vector<std::int32_t> symbols;
  const bs::Operations ops = {
      drpltoken, drpaalloc, drparealloc, drpafree, nullptr,
      [](void* s, int code, int unused, bs::Token* token, bs::Report* r) {
        codes.push_back(code);
        std::int32_t symbol = -1;
        int kind = 0;
        std::size_t len = 0;
        if (bs::bsargc(r) == 1) bs::bsarg(r, 0, &symbol, sizeof symbol, &kind, &len);
        symbols.push_back(symbol);
        drpeerror(s, code, unused, token, r);
      },
      drplsubst};
  for (const auto& c : cases) {
    codes.clear();
    symbols.clear();
    drueclear(kh_);
    prepare(c.text);
    EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 1) << c.text;
    EXPECT_EQ(codes, std::vector<int>{109}) << c.text;
    EXPECT_EQ(symbols, std::vector<std::int32_t>{110 + c.terminal}) << c.text;
  }
}

TEST_F(GrammarRun, SyntaxErrorAnswers1) {
  prepare("a &");
  const bs::Operations ops = {drpltoken, drpaalloc, drparealloc, drpafree,
                             nullptr,   drpeerror, drplsubst};
  EXPECT_EQ(drpgprun(&ps, &ops, 0, 0), 1);
  EXPECT_EQ(errors(), "50901@1:4");
}

}  // namespace
