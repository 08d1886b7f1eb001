// The parse engine on a toy grammar (toy.y): trial then replay, marker
// rules reduced before the next token is read, token references, reports,
// recovery, trace, growth and the set-up refusals.
//
// Toy rules: 1 accept, 2 list: list item, 3 list: item, 4 item: A,
// 5 item: B, 6 item: B C, 7 item: open CLOSE, 8 item: L list R,
// 9 open: OPEN.
#include "query/bs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/errors.h"

extern const bs::GrammarTables kToyTables;

namespace {

constexpr int A = 259, B = 260, C = 261, OPEN = 262, CLOSE = 263, L = 264, R = 265;

// The toy parse's world: a token list, a log of fetched tokens ("T<code>")
// and of semantic actions ("R<rule>"), the reports received, and a count
// of live memory blocks.
struct Toy {
  std::vector<bs::Token> tokens;  // the input, end token last
  std::size_t next = 0;           // next token to hand out
  std::vector<std::string> log;   // fetches and actions in order
  std::vector<int> report_codes;  // codes of reports received
  std::vector<bs::Report*> kept;  // reports kept instead of released
  bool keep_reports = false;      // keep reports (else release at once)
  int trace_messages = 0;         // trace messages received
  int done_requests = 0;          // kTokenDone requests
  int live_blocks = 0;            // blocks allocated and not freed

  explicit Toy(std::vector<int> codes) {
    codes.push_back(0);
    for (int c : codes) {
      bs::Token k{};
      k.code = static_cast<std::int16_t>(c);
      k.file = "stdin";
      k.six = 6;
      k.value = c;
      tokens.push_back(k);
    }
  }
};

std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : " ") + x;
  return s;
}

bs::Token* toy_source(void* user, int request) {
  auto* toy = static_cast<Toy*>(user);
  if (request == bs::kNextToken) {
    std::size_t i = toy->next < toy->tokens.size() ? toy->next : toy->tokens.size() - 1;
    if (toy->next < toy->tokens.size()) ++toy->next;
    toy->log.push_back("T" + std::to_string(toy->tokens[i].code));
    return &toy->tokens[i];
  }
  if (request == bs::kGiveBack && toy->next > 0) --toy->next;
  if (request == bs::kTokenDone) ++toy->done_requests;
  return nullptr;
}

void* toy_alloc(void* user, std::size_t size) {
  ++static_cast<Toy*>(user)->live_blocks;
  return std::calloc(1, size);
}
void* toy_realloc(void* user, void* block, std::size_t size) {
  if (block == nullptr) ++static_cast<Toy*>(user)->live_blocks;
  return std::realloc(block, size);
}
void toy_free(void* user, void* block) {
  --static_cast<Toy*>(user)->live_blocks;
  std::free(block);
}
void toy_report(void* user, int code, int, bs::Token*, bs::Report* r) {
  auto* toy = static_cast<Toy*>(user);
  toy->report_codes.push_back(code);
  if (toy->keep_reports)
    toy->kept.push_back(r);
  else
    bs::bsrelease(r);
}
void toy_trace(void* user, int, int, bs::Token*, bs::Report* r) {
  ++static_cast<Toy*>(user)->trace_messages;
  bs::bsrelease(r);
}

// The semantic action: logs the rule and makes the rule number the value.
void toy_action(bs::Engine* e, int rule, bs::Token*) {
  static_cast<Toy*>(e->user)->log.push_back("R" + std::to_string(rule));
  std::int32_t v = rule;
  bs::bsreplace(e, rule, &v);
}

const bs::Operations kOps = {toy_source, toy_alloc, toy_realloc, toy_free, toy_trace, toy_report, nullptr};

class ToyEngine : public ::testing::Test {
 protected:
  plat::ErrorService errors;

  bs::Engine* make(Toy& toy, bool recovery = false, bool trace = false, const bs::Operations* ops = &kOps) {
    bs::Engine* e = bs::bscreate(nullptr, &kOps, &toy);
    EXPECT_NE(e, nullptr);
    auto* bitmap = static_cast<std::uint32_t*>(toy_alloc(&toy, 2 * sizeof(std::uint32_t)));
    e->t = bs::TableRecord{&kToyTables, 0, 0, 110, 4, 2, bitmap, recovery, trace, 0, toy_action, 0, 0, 0};
    e->errors = &errors;
    e->facility = errors.register_facility("drpgp", "par", 10000, 10000);
    int rc = plat::with_error_frame(errors, [&] {
      bs::bssetup(e, ops);
      return 0;
    });
    EXPECT_EQ(rc, 0);
    return e;
  }

  // Runs a whole parse; answers the failed flag.
  int parse(bs::Engine* e, Toy& toy) {
    int failed = -1;
    std::int32_t result = 0;
    int rc = plat::with_error_frame(errors, [&] {
      bs::bsparse(e, &toy, &failed, 0, &result, sizeof result);
      return 0;
    });
    EXPECT_EQ(rc, 0);
    return failed;
  }
};

TEST_F(ToyEngine, MarkerRuleRunsBeforeTheNextTokenIsRead) {
  Toy toy({A, B, C, OPEN, CLOSE});
  bs::Engine* e = make(toy);
  EXPECT_EQ(parse(e, toy), 0);
  // R9 (open: OPEN) comes between the fetch of OPEN and that of CLOSE.
  EXPECT_EQ(joined(toy.log), "T259 R4 R3 T260 T261 R6 R2 T262 R9 T263 R7 R2 T0");
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, UnshiftableTokenLeavesTheStackAsItWasAndRunsNoAction) {
  Toy toy({});
  bs::Engine* e = make(toy);
  e->state = bs::kRunning;
  e->user = &toy;
  bs::bspush(e, 0, 0, nullptr, nullptr);
  bs::Token a = toy.tokens[0], b = toy.tokens[0], close = toy.tokens[0];
  a.code = A, b.code = B, close.code = CLOSE;
  a.refs = b.refs = close.refs = 1;
  bs::bsstep(e, &a);
  bs::bsstep(e, &b);
  ASSERT_EQ(e->state, bs::kRunning);
  const int top = e->top;
  std::vector<bs::Entry> before(e->stack, e->stack + top + 1);
  const std::size_t logged = toy.log.size();

  // CLOSE after B: the trial reduces item: B and list: list item (both
  // overwrite live entries) before it finds the error.
  bs::bsstep(e, &close);
  EXPECT_EQ(e->state, bs::kError);
  ASSERT_EQ(e->top, top);
  for (int i = 0; i <= top; ++i) {
    EXPECT_EQ(e->stack[i].state, before[i].state) << i;
    EXPECT_EQ(e->stack[i].symbol, before[i].symbol) << i;
    EXPECT_EQ(e->stack[i].token, before[i].token) << i;
    EXPECT_EQ(0, std::memcmp(e->stack[i].value, before[i].value, sizeof before[i].value)) << i;
  }
  EXPECT_EQ(toy.log.size(), logged);
  EXPECT_EQ(b.refs, 1);
  bs::bsdestroy(e);
  EXPECT_EQ(b.refs, 0);  // the stack let go of B
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, SyntaxErrorWithoutRecoveryReports109OnceAndDropsTheTokens) {
  Toy toy({A, B, CLOSE, A});
  bs::Engine* e = make(toy);
  EXPECT_EQ(parse(e, toy), 1);
  EXPECT_EQ(toy.report_codes, std::vector<int>{109});
  EXPECT_EQ(joined(toy.log), "T259 R4 R3 T260 T263");  // nothing reduced for CLOSE
  for (int i = 0; i < 3; ++i) EXPECT_EQ(toy.tokens[i].refs, 0) << i;
  EXPECT_EQ(e->state, bs::kEnded);
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, RecoveryInsertsAnAcceptableTerminal) {
  Toy toy({A, CLOSE, A});
  toy.keep_reports = true;
  bs::Engine* e = make(toy, /*recovery=*/true);
  EXPECT_EQ(parse(e, toy), 1);
  // 101: acceptable terminals listed; 102: OPEN inserted before CLOSE.
  EXPECT_EQ(toy.report_codes, (std::vector<int>{101, 102}));
  EXPECT_EQ(e->state, bs::kEnded);
  ASSERT_EQ(toy.kept.size(), 2u);
  plat::Arg args[30];
  char numbers[30 * 12];
  // 101: CLOSE, then what could have come after A: A, B, OPEN and L (end$
  // is never offered).
  std::string listed;
  const int n = bs::bsargs(toy.kept[0], args, numbers);
  for (int i = 0; i < n; ++i) listed += std::string(i ? " " : "") + static_cast<const char*>(args[i].ptr);
  EXPECT_EQ(listed, "117 113 114 116 118");
  // Terminals are numbered by code less 256 (OPEN 262 is terminal 6), and
  // the report adds the symbol offset 110.
  ASSERT_EQ(bs::bsargs(toy.kept[1], args, numbers), 2);
  EXPECT_STREQ(static_cast<const char*>(args[0].ptr), "116");
  EXPECT_STREQ(static_cast<const char*>(args[1].ptr), "117");
  for (bs::Report* r : toy.kept) bs::bsrelease(r);
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, EndedEngineLivesUntilItsLastReportIsReleased) {
  Toy toy({B, CLOSE});
  toy.keep_reports = true;
  bs::Engine* e = make(toy);
  EXPECT_EQ(parse(e, toy), 1);
  ASSERT_EQ(toy.kept.size(), 1u);
  EXPECT_EQ(bs::bsargc(toy.kept[0]), 1);
  std::int32_t arg = 0;
  int kind = 0;
  std::size_t len = 0;
  EXPECT_EQ(bs::bsarg(toy.kept[0], 0, &arg, sizeof arg, &kind, &len), 0);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(arg, 117);  // CLOSE, terminal 7
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 2);  // the engine record and the report
  bs::bsrelease(toy.kept[0]);
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, DeepNestingGrowsTheStackByDoubling) {
  std::vector<int> codes(200, L);
  codes.push_back(A);
  codes.insert(codes.end(), 200, R);
  Toy toy(codes);
  bs::Engine* e = make(toy);
  EXPECT_EQ(parse(e, toy), 0);
  EXPECT_EQ(e->capacity, 300);
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 0);
}

TEST_F(ToyEngine, TraceSendsMessagesThatAreReleased) {
  Toy toy({A});
  bs::Engine* e = make(toy, false, /*trace=*/true);
  EXPECT_EQ(parse(e, toy), 0);
  EXPECT_GT(toy.trace_messages, 4);
  EXPECT_EQ(e->reports, 0);
  bs::bsdestroy(e);
  EXPECT_EQ(toy.live_blocks, 0);
}

// Set-up refusals end in 108, pushed in the engine's facility.
TEST_F(ToyEngine, SetupRefusalsPush108InTheEnginesFacility) {
  struct Case {
    const char* what;
    bs::Operations ops;
    bool trace;
    std::vector<int> reports;
  };
  const Case cases[] = {
      {"no token source", {nullptr, toy_alloc, toy_realloc, toy_free, nullptr, toy_report, nullptr}, false, {105}},
      {"incomplete allocator", {toy_source, toy_alloc, nullptr, toy_free, nullptr, toy_report, nullptr}, false, {}},
      {"trace without operation", {toy_source, nullptr, nullptr, nullptr, nullptr, toy_report, nullptr}, true, {}},
      {"no report operation", {toy_source, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr}, false, {}},
  };
  for (const Case& c : cases) {
    Toy toy({A});
    bs::Engine* e = bs::bscreate(nullptr, &kOps, &toy);
    e->t = bs::TableRecord{&kToyTables, 0, 0, 110, 4, 0, nullptr, 0, c.trace, 0, toy_action, 0, 0, 0};
    e->errors = &errors;
    e->facility = errors.register_facility("drpgp", "par", 10000, 10000);
    int rc = plat::with_error_frame(errors, [&] {
      bs::bssetup(e, &c.ops);
      return 0;
    });
    EXPECT_EQ(rc, 1) << c.what;
    EXPECT_EQ(e->internal, -1) << c.what;
    ASSERT_EQ(errors.count(), 1) << c.what;
    EXPECT_EQ(errors.number(1), 108) << c.what;
    char name[31];
    errors.facility_name(1, name, sizeof name);
    EXPECT_STREQ(name, "par") << c.what;
    errors.product_name(1, name, sizeof name);
    EXPECT_STREQ(name, "drpgp") << c.what;
    EXPECT_EQ(toy.report_codes, c.reports) << c.what;
    errors.clear();
    e->ops = &kOps;
    bs::bsdestroy(e);
    EXPECT_EQ(toy.live_blocks, 0) << c.what;
  }
}

}  // namespace
