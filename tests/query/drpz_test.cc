// The query-parser component and the expansion passes: creation, set-up,
// the read operations, the printer's texts, the one-line diagnostics and
// the component's errors; then a table of query texts with the tree each
// has after the passes of its flag word, through a word lexer, a theme
// lexer and an engine that serve the passes through their slots.
#include "query/drpz.h"

#include <map>
#include <set>
#include <vector>

#include "platform/core/heap.h"
#include "query_fixture.h"

namespace query_test {
namespace {

// ---- components the passes call ----

// A lexer (class 4): words cut at blanks and '-', upper-cased; "." gives
// no token, "BAD" a token with its flag byte set.  As a theme lexer
// (object 3) a word gives two themes with shares 3 and 1 of 4, "zero" a
// theme whose shares total 0.
struct Lexer {
  DrdTemplate head;
  void* ops[8];
  std::vector<DrpzToken> out;
  std::vector<std::string> texts;
  std::size_t at = 0;
  std::vector<int> switches;  // the switch of every query call
};

int lex_query(void* l, const char* text, std::uint8_t sw) {
  auto* x = static_cast<Lexer*>(l);
  x->switches.push_back(sw);
  x->out.clear();
  x->texts.clear();
  x->at = 0;
  std::string t(text);
  if (x->head.obj == kDrpzThemeLexer) {
    const bool zero = t == "zero";
    x->texts = {t + "1", t + "2"};
    x->out = {{nullptr, zero ? 0 : 4, 1, 0, 11, 0, 3, 0}, {nullptr, zero ? 0 : 4, 2, 0, 11, 0, 1, 0}};
  } else {
    std::string w;
    auto flush = [&] {
      if (!w.empty() && w != ".") {
        x->texts.push_back(w);
        x->out.push_back(
            {nullptr, 0, 0, static_cast<std::uint8_t>(w.size()), 1, static_cast<std::uint8_t>(w == "BAD"), 1, 0});
      }
      w.clear();
    };
    for (char c : t) {
      if (c == ' ' || c == '-') {
        flush();
      } else {
        w += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    flush();
  }
  for (std::size_t i = 0; i < x->out.size(); ++i) x->out[i].text = x->texts[i].c_str();
  x->out.push_back({nullptr, 0, 0, 0, 7, 0, 0, 0});
  return 0;
}

int lex_tokens(void* l, int max, DrpzToken** tokens, int* count) {
  auto* x = static_cast<Lexer*>(l);
  const std::size_t left = x->out.size() - x->at;
  const std::size_t n = max == 0 || static_cast<std::size_t>(max) > left ? left : static_cast<std::size_t>(max);
  *tokens = x->out.data() + x->at;
  *count = static_cast<int>(n);
  x->at += n;
  return x->at == x->out.size() ? 2 : 0;
}

// An engine (class 7) that knows stored queries by name (slot 14) and
// counts their refreshes (slot 12).
struct Engine {
  DrdTemplate head;
  void* ops[20];
  std::map<std::string, std::string> texts;
  int fetched = 0;
  int refreshed = 0;
  KernelHandle* kh = nullptr;
};

int sqe_text(void* e, const char* name, const char*, char* buf, std::int16_t size, const char*) {
  auto* x = static_cast<Engine*>(e);
  auto it = x->texts.find(name);
  if (it == x->texts.end()) return druepush(x->kh, 0, 10825, 2, {plat::arg_text(name)});
  ++x->fetched;
  std::snprintf(buf, static_cast<std::size_t>(size), "%s", it->second.c_str());
  return 0;
}

int sqe_refresh(void* e, const char*, const char*, void*, std::int16_t) {
  ++static_cast<Engine*>(e)->refreshed;
  return 0;
}

class DrpzTest : public QueryTest {
 protected:
  Lexer lexer{{4, 1, nullptr}, {}, {}, {}, 0, {}};
  Engine engine{{7, 1, nullptr}, {}, {}, 0, 0, nullptr};
  DrpzParser* p = nullptr;

  void SetUp() override {
    QueryTest::SetUp();
    lexer.ops[4] = reinterpret_cast<void*>(lex_query);
    lexer.ops[5] = reinterpret_cast<void*>(lex_tokens);
    engine.ops[12] = reinterpret_cast<void*>(sqe_refresh);
    engine.ops[14] = reinterpret_cast<void*>(sqe_text);
    engine.kh = kh_;
    engine.texts = {{"q1", "a | b"}, {"q2", "SQE(q2)"}, {"q3", "c & SQE(q1)"}, {"empty", "."}};
  }
  void TearDown() override {
    if (p != nullptr) drpzdestroy(p);
    QueryTest::TearDown();
  }

  // Parses `query` with flag word `flags` (and the word lexer unless
  // `lexer_too` is false); the compact tree, or "!" and the error stack.
  std::string expand(const char* query, std::uint16_t flags, bool with_lexer = true) {
    if (p != nullptr) drpzdestroy(p);
    drueclear(kh_);
    p = drpzcreate(kh_, kDrpzReady);
    EXPECT_NE(p, nullptr);
    EXPECT_EQ(drpzsetup(p, flags, "SCOTT", "17", nullptr, nullptr, with_lexer ? &lexer : nullptr, nullptr, &engine, 0),
              0);
    // What the parse says: on the handle's message output (here standard
    // output) and the component's diagnostics on standard error.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int rc = drpzparse(p, query);
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    if (rc != 0) return "!" + errors() + (said.empty() ? "" : " said " + said);
    DrpBlock* b = nullptr;
    DrpNode* root = drpzroot(p, &b);
    return root == nullptr ? "-" : tree(b, drpzindex(b, root));
  }
};

// ---- the component ----

TEST_F(DrpzTest, PrintsTheTree) {
  const struct {
    const char* query;
    std::uint16_t flags;
    const char* printed;
  } cases[] = {
      {"$a , b * 2", 0, "ACCUMULATE \n  WORD $ a \n  WEIGHT 2.000\n    WORD b \n"},
      {"?a & !b & ^c", 0, "!"},
      {"a > 40", 0, "THRESHOLD 40 \n  WORD a \n"},
      {"a : 5 # 2 - 9", kDrpnNormalise, "FIRST_DOC 2 to 9\nMAX_DOC 5\nWORD a \n"},
      {"a : 5", 0, "MAX_DOC \n  WORD a \n"},
      {"a ; b = c", 0, "NEAR \n  WORD a \n  EQUIVALENCE \n    WORD b \n    WORD c \n"},
      {"SQE(q1) - EXEC f()", 0, "MINUS \n  SQE q1 \n  EXECUTE f \n"},
      {"$?!x", 0, "WORD $ ? ! x \n"},
      // A thesaurus call has a relation, no text of its own.
      {"NT(dog)", 0, "UNKNOWN NODE TYPE \n  UNKNOWN NODE TYPE \n    UNKNOWN NODE TYPE dog \n"},
  };
  for (const auto& c : cases) {
    if (c.printed[0] == '!') continue;
    expand(c.query, c.flags, false);
    char buf[1024];
    ASSERT_EQ(drpzprint(p, buf, sizeof buf), 0) << c.query;
    EXPECT_EQ(std::string(buf), c.printed) << c.query;
  }
  // The theme mark, in a theme query.
  lexer.head.obj = kDrpzThemeLexer;
  expand("^a", 0);
  {
    char buf[256];
    ASSERT_EQ(drpzprint(p, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "WORD ^ a \n");
  }
  lexer.head.obj = 1;

  // Fewer than 128 bytes left after a write: 50935 from the printer and
  // from the component, and the diagnostic.
  expand("a & b", 0, false);
  char small[127];
  drueclear(kh_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(drpzprint(p, small, sizeof small), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "query not parsed \n");
  EXPECT_EQ(errors(), "50935 50935");
}

TEST_F(DrpzTest, OperationsBeforeAParseAndAfterAReset) {
  p = drpzcreate(kh_, kDrpzReady);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->head.cls, 14u);
  EXPECT_EQ(p->head.obj, 1u);
  EXPECT_EQ(drpznoop(p), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(drpzparse(p, "a"), 1);
  EXPECT_EQ(drpzreset(p, 1), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "parser not setup\nparser not setup\n");
  EXPECT_EQ(errors(), "50939 50939");

  drueclear(kh_);
  DrpBlock* b = nullptr;
  DrpNode fake{};
  const char* text = nullptr;
  char buf[512];
  testing::internal::CaptureStderr();
  EXPECT_EQ(drpzroot(p, &b), nullptr);
  EXPECT_EQ(drpzmaxdoc(p), 0u);
  EXPECT_EQ(drpzfirstdoc(p), 0u);
  EXPECT_EQ(drpzlastdoc(p), 0u);
  EXPECT_EQ(drpznext(p, &fake, &b), nullptr);
  EXPECT_EQ(drpzchild(p, &fake, &b), nullptr);
  EXPECT_EQ(drpzword(p, &fake, &text, &b), 1);
  EXPECT_EQ(drpzprint(p, buf, sizeof buf), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "query not parsed \nquery not parsed \nquery not parsed \nquery not parsed \n"
            "query not parsed \n");
  EXPECT_EQ(errors(), "50940 50940 50940 50940 50940 50940 50940 50940");

  ASSERT_EQ(drpzsetup(p, 0, "SCOTT", "17", nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  ASSERT_EQ(drpzparse(p, "a & b : 3"), 0);
  DrpNode* root = drpzroot(p, &b);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(drpzmaxdoc(p), 0u) << "no normalisation: MAX_DOC stays in the tree";
  DrpNode* and_node = drpzchild(p, root, &b);
  DrpNode* first = drpzchild(p, and_node, &b);
  ASSERT_EQ(drpzword(p, first, &text, &b), 0);
  EXPECT_STREQ(text, "a");
  DrpNode* second = drpznext(p, first, &b);
  ASSERT_EQ(drpzword(p, second, &text, &b), 0);
  EXPECT_STREQ(text, "b");
  EXPECT_EQ(drpznext(p, second, &b), nullptr);
  EXPECT_EQ(drpzword(p, and_node, &text, &b), 0);
  EXPECT_EQ(text, nullptr) << "a node without text gives no text";
  std::int32_t number = 5;
  EXPECT_EQ(drpzstopword(p, "a", &number), 0);
  EXPECT_EQ(number, -1) << "no stop list";
  EXPECT_EQ(drpzreset(p, 1), 0);
  drueclear(kh_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(drpzroot(p, &b), nullptr);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors(), "50940");
}

TEST_F(DrpzTest, CreationSetUpAndConversionFailures) {
  // Ready value 0: never set up.
  p = drpzcreate(kh_, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(drpzsetup(p, 0, "SCOTT", "17", nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1);
  EXPECT_EQ(errors(), "50931");
  EXPECT_EQ(p->is_setup, 0);

  // The theme lexer's object number turns on theme mode.
  drpzdestroy(p);
  p = drpzcreate(kh_, kDrpzReady);
  lexer.head.obj = kDrpzThemeLexer;
  ASSERT_EQ(drpzsetup(p, 0, "SCOTT", "17", nullptr, nullptr, &lexer, nullptr, nullptr, 0), 0);
  EXPECT_EQ(p->theme, 1);

  // Slot 10: the byte after a word shorter than 256 bytes; 50935 for a
  // longer one.
  drueclear(kh_);
  const char words[] = "cat\0dog";
  EXPECT_EQ(drpzconvert(p, words), words + 4);
  const std::string longword(256, 'x');
  testing::internal::CaptureStderr();
  EXPECT_EQ(drpzconvert(p, longword.c_str()), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "invalid word \n");
  EXPECT_EQ(errors(), "50935");
  drpzdestroy(p);
  p = nullptr;

  // Memory refused at each step of the creation: 50932 on top, the
  // allocator's own error below it (the parses read the fixed keyword
  // list, so the creation makes no table that could fail).
  std::set<int> below;
  for (int n = 0; n < 40; ++n) {
    drueclear(kh_);
    plat::HeapManager::fail_after(n);
    testing::internal::CaptureStderr();
    DrpzParser* q = drpzcreate(kh_, kDrpzReady);
    plat::HeapManager::fail_never();
    testing::internal::GetCapturedStderr();
    if (q != nullptr) {
      drpzdestroy(q);
      break;
    }
    int number = 0, kind = 0;
    druenum(kh_, druecount(kh_), &number, &kind);
    EXPECT_EQ(number, kDrpzCreateFailed) << "after " << n << " allocations: " << errors();
    druenum(kh_, druecount(kh_) - 1, &number, &kind);
    below.insert(number);
  }
  EXPECT_EQ(below, std::set<int>{10900}) << errors();
}

// ---- the passes ----

struct PassCase {
  const char* query;
  std::uint16_t flags;
  const char* tree;  // compact tree, or "!" and the error stack
};

constexpr std::uint16_t kModNorm = kDrpnModifiers | kDrpnNormalise;
constexpr std::uint16_t kLexNorm = kDrpnModifiers | kDrpnLexer | kDrpnNormalise;

TEST_F(DrpzTest, TreesAfterTheirPasses) {
  const PassCase cases[] = {
      // Modifiers go down to the words, never into brackets.
      {"$(a b)", kModNorm, "$PHRASE($a,$b)"},
      {"$[a b]", kModNorm, "[PHRASE(a,b)]"},
      {"?(a & !b)", kModNorm, "?AND(?a,?!b)"},
      {"$(a & b%)", kModNorm, "$AND($a,$w:b%)"},
      // MAX_DOC and FIRST_DOC leave the tree.
      {"a : 5", kModNorm, "a"},
      {"a : 5 # 2 - 9", kModNorm, "a"},
      // Same-type flattening, the first-child rule, weights and thresholds.
      {"[a & b] & c", kModNorm, "AND([AND(a,b)],c)"},
      {"(a - b) - c", kModNorm, "MINUS(a,b,c)"},
      {"a - (b - c)", kModNorm, "MINUS(a,MINUS(b,c))"},
      {"(a ~ b) ~ c", kModNorm, "NOT(a,b,c)"},
      {"(a * 2) * 0.5", kModNorm, "WEIGHT=1000(a)"},
      {"(a * 0.5) * 2", kModNorm, "WEIGHT=1000(a)"},
      {"(a > 30) > 50", kModNorm, "THRESHOLD=50(a)"},
      {"(a > 50) > 30", kModNorm, "THRESHOLD=50(a)"},
      // Words through the lexer: PHRASE of lexed words, one word alone.
      {"cat", kLexNorm, "CAT"},
      {"{e-mail}", kLexNorm, "PHRASE(E,MAIL)"},
      {"a {e-mail}", kLexNorm, "PHRASE(A,E,MAIL)"},
      {"{e-mail} & dog", kLexNorm, "AND(PHRASE(E,MAIL),DOG)"},
      {"the cat", kLexNorm, "PHRASE(THE,CAT)"},
      {"cat = dog", kLexNorm, "EQUIVALENCE(CAT,DOG)"},
      {"$cat", kLexNorm, "$CAT"},
      // Empty operands disappear; an empty query is refused.
      {"cat | .", kLexNorm, "CAT"},
      {"(. - cat) & dog", kLexNorm, "DOG"},
      {"cat - .", kLexNorm, "CAT"},
      {".", kLexNorm, "!50926"},
      {". & .", kLexNorm, "!50926"},
      {"{-}", kLexNorm, "!50926"},
      // Without normalisation the lexed phrases stay.
      {"cat & dog", kDrpnLexer, "AND(PHRASE(CAT),PHRASE(DOG))"},
      // A token the query side refuses fails the query, and so does every
      // failure that the lexer pass leaves behind.
      {"bad", kLexNorm, "!50935 50935"},
      {"cat & bad & dog", kLexNorm, "!50935 50935"},
      // Words to expand need a word list (this component has none); a call
      // needs the database, and this handle has no connection: the call
      // fails there, and its block is named (drpp_test.cc runs them).
      {"$cat", kDrpzFlagsQuery, "!50935 50935 said component failed\n"},
      {"cat%", kDrpzFlagsQuery, "!50935 50935 said component failed\n"},
      {"SYN(car)", kDrpzFlagsQuery,
       "!50942 50922 said VLM-01012: not logged on\nWhile processing VCI function VOPEN\n"},
      {"EXEC f(x)", kDrpzFlagsQuery,
       "!50942 50922 said VLM-01012: not logged on\nWhile processing VCI function VOPEN\n"},
      {"cat & dog", kDrpzFlagsQuery, "AND(CAT,DOG)"},
      // Stored queries.
      {"SQE(q1) & c", kDrpzFlagsQuery, "AND(SQE q1,C)"},
      // With flag word 191 each reference takes the stored query's tree (the
      // second a copy), and the normalisation puts it in the reference's place.
      {"SQE(q1) & SQE(q1)", kDrpzFlagsOneDoc, "AND(OR(A,B),OR(A,B))"},
      {"SQE(q3)", kDrpzFlagsOneDoc, "AND(C,OR(A,B))"},
      {"SQE(q2)", kDrpzFlagsQuery, "!50935 50935 50935 50935"},
      {"SQE(q2) & a", kDrpzFlagsQuery, "!50935 50935 50935"},
      {"SQE(nothing) & a", kDrpzFlagsQuery, "!10825"},
      {"SQE(empty)", kDrpzFlagsQuery, "!50926"},
  };
  for (const PassCase& c : cases) EXPECT_EQ(expand(c.query, c.flags), c.tree) << c.query << " / " << c.flags;
}

TEST_F(DrpzTest, PassDetails) {
  // The block's numbers after the normalisation.
  expand("a : 5 # 2 - 9", kModNorm);
  EXPECT_EQ(drpzmaxdoc(p), 5u);
  EXPECT_EQ(drpzfirstdoc(p), 2u);
  EXPECT_EQ(drpzlastdoc(p), 9u);

  // A wildcard word goes to the lexer with the wildcard switch.
  lexer.switches.clear();
  expand("data% & x", kLexNorm);
  EXPECT_EQ(lexer.switches, (std::vector<int>{1, 0}));

  // A stored query is fetched and refreshed once per query.
  engine.fetched = engine.refreshed = 0;
  EXPECT_EQ(expand("SQE(q1) | SQE(q1)", kDrpzFlagsQuery), "OR(SQE q1,SQE q1)");
  EXPECT_EQ(engine.fetched, 1);
  EXPECT_EQ(engine.refreshed, 1);
  engine.fetched = engine.refreshed = 0;
  EXPECT_EQ(expand("SQE(q1)", kDrpzFlagsParse), "SQE q1");
  EXPECT_EQ(engine.refreshed, 0) << "parse only: flag word 51 has no refresh";

  // MAX_DOC above FIRST_DOC is refused.
  ASSERT_EQ(expand("a : 5 # 2 - 9", 0), "FIRST_DOC=2-9(MAX_DOC=5(a))");
  DrpBlock* b = p->block;
  DrpNode* top = drpnode(b, b->root);
  DrpNode* below = drpnode(b, top->first_child);
  std::swap(top->type, below->type);
  std::swap(top->value, below->value);
  std::swap(top->value2, below->value2);
  drueclear(kh_);
  std::int32_t root = b->root;
  EXPECT_EQ(drpnnormalize(&p->block, &root, 0), 7);
  EXPECT_EQ(errors(), "50926");

  // An EQUIVALENCE of 2559 alternatives passes, of 2560 it is refused.
  for (int n : {2559, 2560}) {
    std::string q = "w0";
    for (int i = 1; i < n; ++i) q += "=w" + std::to_string(i);
    const std::string got = expand(q.c_str(), kModNorm, false);
    EXPECT_EQ(got[0] == '!', n == 2560) << n;
    if (n == 2560) {
      EXPECT_EQ(got, "!50937");
    }
  }

  // A call's result tree: refused when it holds calls itself, else the
  // call's modifiers go down into it.
  expand("SYN(x) & a", 0, false);
  drueclear(kh_);
  EXPECT_EQ(drpnresult(p, &p->block, 0, kDrpModStem), 7);
  EXPECT_EQ(errors(), "50924");
  expand("a & [b c]", 0, false);
  EXPECT_EQ(drpnresult(p, &p->block, 0, kDrpModStem), 0);
  EXPECT_EQ(tree(p->block, p->block->root), "$AND($a,[PHRASE(b,c)])");

  // Copies keep every field and the child order.
  expand("a & (b | c * 2)", 0, false);
  std::int32_t copy = 0;
  ASSERT_EQ(drpncopy(p->block->root, &copy, &p->block), 0);
  EXPECT_EQ(tree(p->block, copy), tree(p->block, p->block->root));
}

TEST_F(DrpzTest, ThemeWords) {
  lexer.head.obj = kDrpzThemeLexer;
  const PassCase cases[] = {
      {"w", kLexNorm, "AND(WEIGHT=750(w1),WEIGHT=250(w2))"},
      {"a b & c", kLexNorm, "AND(WEIGHT=750(a b1),WEIGHT=250(a b2),WEIGHT=750(c1),WEIGHT=250(c2))"},
      {"zero", kLexNorm, "!100 50935"},
  };
  for (const PassCase& c : cases) EXPECT_EQ(expand(c.query, c.flags), c.tree) << c.query;
  lexer.switches.clear();
  expand("^w", kLexNorm);
  EXPECT_EQ(lexer.switches, std::vector<int>{0}) << "^ turns the theme expansion off";
}

}  // namespace
}  // namespace query_test
