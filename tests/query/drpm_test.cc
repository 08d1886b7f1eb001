// Queries and what they parse into: the printed tree, or the errors pushed
// (number, then line and column for position entries), oldest first.
#include <string>

#include "query_fixture.h"
#include "support/kernel_errors.h"

namespace {

using query_test::QueryTest;
using query_test::tree;

// Errors found while reducing are reported at the token last read: after
// a number or a closing bracket the rule is reduced at once, before the
// next token, so the position is that token's.
struct Case {
  const char* query;     // the query text
  int theme;             // 1 for a theme query
  const char* expected;  // the tree, or "!" followed by the error list
};

const Case kCases[] = {
    // Phrases, NEAR, EQUIV and their precedence.
    {"a b c", 0, "PHRASE(a,b,c)"},
    {"a ; b c", 0, "NEAR(a,PHRASE(b,c))"},
    {"a = b c", 0, "PHRASE(EQUIVALENCE(a,b),c)"},
    {"a NEAR b EQUIV c", 0, "NEAR(a,EQUIVALENCE(b,c))"},
    {"a ; (b c)", 0, "NEAR(a,PHRASE(b,c))"},
    // Two-operand operators from loosest to tightest, left-flattened.
    {"a , b | c & d", 0, "ACCUMULATE(a,OR(b,AND(c,d)))"},
    {"a ACCUM b OR c AND d NOT e MINUS f", 0, "ACCUMULATE(a,OR(b,AND(c,NOT(d,MINUS(e,f)))))"},
    {"a & b & c", 0, "AND(a,b,c)"},
    {"(a & b) & c", 0, "AND(a,b,c)"},
    {"[a & b] & c", 0, "AND([AND(a,b)],c)"},
    {"a | b | c | d", 0, "OR(a,b,c,d)"},
    {"a ~ b - c * 2", 0, "NOT(a,MINUS(b,WEIGHT=2000(c)))"},
    {"a b * 2 > 50", 0, "THRESHOLD=50(WEIGHT=2000(PHRASE(a,b)))"},
    {"e-mail", 0, "MINUS(e,mail)"},
    {"{e-mail}", 0, "e-mail"},
    {"{NT}", 0, "NT"},
    // Modifiers and brackets.
    {"$a", 0, "$a"},
    {"?a !b", 0, "PHRASE(?a,!b)"},
    {"$[a b]", 0, "[PHRASE(a,b)]"},
    {"$(a b)", 0, "$PHRASE(a,b)"},
    {"data%", 0, "w:data%"},
    {"data\\%", 0, "data%"},
    // WEIGHT: 0.1 to 10.0, computed in double and truncated.
    {"a * 2", 0, "WEIGHT=2000(a)"},
    {"a * 0.1", 0, "WEIGHT=100(a)"},
    {"a * 10.0", 0, "WEIGHT=10000(a)"},
    {"a * 1.005", 0, "WEIGHT=1004(a)"},
    {"a * 0.05", 0, "!50904 50900@1:5"},
    {"a * 11", 0, "!50904 50900@1:5"},
    {"a * x", 0, "!50903 50900@1:5"},
    {"cat * 2 dog", 0, "!50901@1:9 50949"},
    // THRESH: integral, 0 makes no node, at most 100.
    {"a > 0", 0, "a"},
    {"a > 100", 0, "THRESHOLD=100(a)"},
    {"a > 1.5", 0, "!50906 50900@1:5"},
    {"a > 101", 0, "!50907 50900@1:5"},
    {"a > x", 0, "!50903 50900@1:5"},
    // MAX_DOC and FIRST_DOC apply to the whole query only.
    {"a : 65535", 0, "MAX_DOC=65535(a)"},
    {"a : 65536", 0, "!50910 50900@1:5"},
    {"a : 0", 0, "!50910 50900@1:5"},
    {"a : 2.5", 0, "!50909 50900@1:5"},
    {"a : x", 0, "!50908 50900@1:5"},
    {"(a | b : 7)", 0, "MAX_DOC=7(OR(a,b))"},
    {"a : 5 # 2 - 9", 0, "FIRST_DOC=2-9(MAX_DOC=5(a))"},
    {"a # 3 - 3", 0, "FIRST_DOC=3-3(a)"},
    {"a # 9 - 2", 0, "!50916 50900@1:9"},
    {"a # 0 - 2", 0, "!50913 50900@1:9"},
    {"a # x - 2", 0, "!50911 50900@1:9"},
    {"a # 1.5 - 2", 0, "!50912 50900@1:11"},
    {"a # 1 - y", 0, "!50914 50900@1:9"},
    {"a # 1 - 2.5", 0, "!50915 50900@1:9"},
    {"a # 1 - 99999999999", 0, "!50915 50900@1:9"},
    {"a # 2 - 9 : 5", 0, "!50901@1:11"},
    {"a : 5 & b", 0, "!50901@1:7 50949"},
    // Operands that NEAR, PHRASE and EQUIV do not take.
    {"(a & b) ; c", 0, "!50919 50900@1:12"},
    {"a = (b ; c)", 0, "!50921 50900@1:11"},
    {"a = (b c)", 0, "!50921 50900@1:9"},
    {"a (b ; c)", 0, "!50920 50900@1:10"},
    {"a (b & c)", 0, "!50920 50900@1:10"},
    // Calls, thesaurus relations and stored queries.
    {"SYN(car)", 0, "THES0(PARAMS(car))"},
    {"NTG(a b, c)", 0, "THES9(PARAMS(PP(a,b),c))"},
    {"bt(x) rt(y)", 0, "PHRASE(THES2(PARAMS(x)),THES5(PARAMS(y)))"},
    {"SQE(q1)", 0, "SQE q1"},
    {"SQE(my query) & a", 0, "AND(SQE my query,a)"},
    {"EXEC f(x, y z)", 0, "EXECUTE f(PARAMS(x,PP(y,z)))"},
    {"@{f}()", 0, "EXECUTE f"},
    {"EXEC f({a,b}) | c", 0, "OR(EXECUTE f(PARAMS(a,b)),c)"},
    // A call where a number stands runs at once: on a handle without a
    // connection it fails in the database, and the position follows.
    {"a * EXEC f()", 0, "!50942 50922 50900@1:12"},
    // Syntax errors at the offending token.
    {"NT", 0, "!50901@1:3 50949"},
    {"", 0, "!50901@1:1"},
    {"a & & b", 0, "!50901@1:5 50949"},
    {"a &\n  | b", 0, "!50901@2:3 50949"},
    {"x\ny\nz &", 0, "!50901@3:4 50949"},
    {"{abc", 0, "!50917 50900@1:5"},
    // Only the first error of a parse is recorded.
    {"a * 0.05 * 20", 0, "!50904 50900@1:5"},
    {"a ; b ; (c & d) ; (e | f)", 0, "!50919 50900@1:17"},
    // Theme queries.
    {"a ; b", 1, "!50944 50900@1:6"},
    {"a = b", 1, "!50900@1:5"},
    {"?a", 1, "!50946 50900@1:2"},
    {"^a b", 1, "!50945 50900@1:5"},
    {"^a", 1, "^a"},
    {"a b & c", 1, "AND(PHRASE(a,b),c)"},
    {"^a", 0, "!50947 50900@1:2"},
};

class QueryParse : public QueryTest {};

// With the keyword table, and without one (the component's parses), which
// reads the program's fixed keyword list.
TEST_F(QueryParse, EveryCaseGivesItsTreeOrItsErrors) {
  for (DruhTable* table : {keywords, static_cast<DruhTable*>(nullptr)}) {
    SCOPED_TRACE(table != nullptr ? "keyword table" : "fixed keyword list");
    for (const Case& c : kCases) {
      drueclear(kh_);
      DrpBlock* block = nullptr;
      const int rc = drpmparse(kh_, &block, "scott", c.query, table, 1, c.theme);
      std::string got = rc == 0 ? tree(block, block->root) : "!" + errors();
      EXPECT_EQ(got, c.expected) << "query: " << c.query;
      if (rc == 0) {
        EXPECT_EQ(errors(), "") << "query: " << c.query;
      }
      ASSERT_NE(block, nullptr);
    }
  }
}

// A syntax error the grammar finds names, after its place, the token found
// there and what the grammar could have taken instead.
TEST_F(QueryParse, SyntaxErrorsNameTheTokenFoundAndWhatCouldCome) {
  const std::string call = "@, a call (SQE, SYN, NT ...)";
  const std::string modifier = "a modifier ($ ? ! ^)";
  const struct {
    const char* query;
    std::string said;  // the text of the entry after 50901
  } cases[] = {
      {"kern*", "DRG-50949: found the end of the query where the query expects a word, (, { or @"},
      {"NEAR(kernel module)",
       "DRG-50949: found \"NEAR\" where the query expects a word, (, [, {, " + call + " or " + modifier},
      {"a & & b", "DRG-50949: found \"&\" where the query expects a word, (, [, {, " + call + " or " + modifier},
      {"(a b", "DRG-50949: found the end of the query where the query expects a word, (, ), [, {, " + call + ", " +
                   modifier + " or an operator"},
      {"a ) b", "DRG-50949: found \")\" where the query expects"},
      {"cat * 2 dog", "DRG-50949: found \"dog\" where the query expects"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    drueclear(kh_);
    DrpBlock* block = nullptr;
    ASSERT_EQ(drpmparse(kh_, &block, "scott", c.query, keywords, 1, 0), 1);
    const std::string stack = support::error_stack_text(kh_);
    const std::size_t at = stack.find("DRG-50901");
    ASSERT_NE(at, std::string::npos) << stack;
    EXPECT_NE(stack.find(c.said, at), std::string::npos) << stack;
  }
}

// The fixed list and the table agree on every keyword and on words that
// are near one (a prefix, a longer word, another case).
TEST_F(QueryParse, TheFixedKeywordListAgreesWithTheTable) {
  const char* const words[] = {"ACCUM", "OR", "AND",  "NOT", "MINUS",  "NEAR",   "EQUIV", "EXEC", "SQE",    "SYN",
                               "NT",    "BT", "PT",   "TT",  "RT",     "BTP",    "BTG",   "NTP",  "NTG",    "",
                               "A",     "AN", "ANDS", "NEA", "ACCUMS", "MINUSX", "and",   "Near", "EQUIVA", "N"};
  int keywords_found = 0;
  for (const char* w : words) {
    int code = 0;
    const bool in_table = drphfind(keywords, kh_, w, &code) == 0 && code != 0;
    EXPECT_EQ(drphkeyword(w), in_table ? code : 0) << "word: '" << w << "'";
    keywords_found += in_table ? 1 : 0;
  }
  EXPECT_EQ(keywords_found, 19);
}

TEST_F(QueryParse, WordsOf255BytesPassAnd256BytesFail) {
  std::string ok(255, 'w');
  DrpBlock* block = nullptr;
  ASSERT_EQ(drpmparse(kh_, &block, "", ok.c_str(), keywords, 1, 0), 0);
  EXPECT_EQ(tree(block, block->root), ok);
  std::string bad = "a " + std::string(256, 'w');
  EXPECT_EQ(drpmparse(kh_, &block, "", bad.c_str(), keywords, 1, 0), 1);
  EXPECT_EQ(errors(), "50943@1:3");
}

TEST_F(QueryParse, QueriesBeyondTheIteratorLimitAreRefused) {
  std::string longest = "a" + std::string(65534, ' ');
  DrpBlock* block = nullptr;
  ASSERT_EQ(drpmparse(kh_, &block, "", longest.c_str(), keywords, 1, 0), 0);
  EXPECT_EQ(tree(block, block->root), "a");
  std::string too_long = longest + "b";
  DrpBlock* none = nullptr;
  EXPECT_EQ(drpmparse(kh_, &none, "", too_long.c_str(), keywords, 1, 0), 1);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(errors(), "50902");
}

TEST_F(QueryParse, ReparseAddsToTheCallersBlock) {
  DrpBlock* block = nullptr;
  ASSERT_EQ(drpmparse(kh_, &block, "", "a & b", keywords, 1, 0), 0);
  const std::int32_t first = block->root;
  ASSERT_EQ(drpmparse(kh_, &block, "", "c | d", keywords, 0, 0), 0);
  EXPECT_EQ(tree(block, first), "AND(a,b)");
  EXPECT_EQ(tree(block, block->root), "OR(c,d)");
  EXPECT_EQ(block->node_count, 6);
}

TEST_F(QueryParse, PrinterWritesOneLinePerNode) {
  DrpBlock* block = nullptr;
  ASSERT_EQ(drpmparse(kh_, &block, "", "$a , b * 2", keywords, 1, 0), 0);
  char buf[512];
  ASSERT_EQ(drptprint(kh_, block, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "ACCUMULATE \n  WORD $ a \n  WEIGHT 2.000\n    WORD b \n");
  char small[127];
  EXPECT_EQ(drptprint(kh_, block, small, sizeof small), 1);
  EXPECT_TRUE(druefind(kh_, kDrpInternal));
}

}  // namespace
