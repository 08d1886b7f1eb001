// The query lexer on its own: tokens of a text in each mode, with the
// grammar's mode switches played by the test (parameter mode after
// "EXEC f(" and a relation's "(", stored-query-name mode after "SQE(").
#include <map>
#include <string>

#include "kernel/drum.h"
#include "query_fixture.h"

namespace {

using query_test::QueryTest;

const std::map<int, const char*> kNames = {
    {kDrpTokEnd, "END"},         {kDrpTokError, "ERROR"},    {kDrpTokWord, "WORD"},
    {kDrpTokWcWord, "WCWORD"},   {kDrpTokParam, "PARAM"},    {kDrpTokSqeName, "SQENAME"},
    {kDrpTokOParen, "("},        {kDrpTokCParen, ")"},       {kDrpTokOSquare, "["},
    {kDrpTokCSquare, "]"},       {kDrpTokOEscape, "{"},      {kDrpTokCEscape, "}"},
    {kDrpTokExecute, "EXECUTE"}, {kDrpTokSqe, "SQE"},        {kDrpTokSyn, "SYN"},
    {kDrpTokNt, "NT"},           {kDrpTokNtg, "NTG"},        {kDrpTokStem, "$"},
    {kDrpTokFuzzy, "?"},         {kDrpTokSoundex, "!"},      {kDrpTokThemeNoExp, "^"},
    {kDrpTokPlSep, "PLSEP"},     {kDrpTokAny, "ANY"},        {kDrpTokOr, "OR"},
    {kDrpTokAnd, "AND"},         {kDrpTokNot, "NOT"},        {kDrpTokMinus, "MINUS"},
    {kDrpTokNear, "NEAR"},       {kDrpTokEquiv, "EQUIV"},    {kDrpTokThresh, "THRESH"},
    {kDrpTokWeight, "WEIGHT"},   {kDrpTokMaxDoc, "MAX_DOC"}, {kDrpTokFirstDoc, "FIRST_DOC"},
};

struct Case {
  const char* text;      // the query text
  const char* expected;  // its tokens; words as NAME(text)
};

const Case kCases[] = {
    {"cat dog", "WORD(cat) WORD(dog)"},
    {"cat,dog", "WORD(cat) ANY WORD(dog)"},
    {"cat\\,dog", "WORD(cat,dog)"},
    {"data%", "WCWORD(data%)"},
    {"d_ta", "WCWORD(d_ta)"},
    {"data\\%", "WORD(data%)"},
    {"a.b\\c", "WORD(a.bc)"},
    {"end\\", "WORD(end)"},
    {"{a-b c}", "{ WORD(a-b c) }"},
    {"{a}}b}", "{ WORD(a}b) }"},
    {"{ a }", "{ WORD( a ) }"},
    {"{a%}", "{ WORD(a%) }"},
    {"}}", "} }"},
    {"{abc", "{ WORD(abc) ERROR"},
    {"and And AND andy ANDROID", "AND AND AND WORD(andy) WORD(ANDROID)"},
    {"accum or not minus near equiv exec sqe", "ANY OR NOT MINUS NEAR EQUIV EXECUTE SQE"},
    {"{AND}", "{ WORD(AND) }"},
    {"a|b&c~d-e*f>g:h#i",
     "WORD(a) OR WORD(b) AND WORD(c) NOT WORD(d) MINUS WORD(e) WEIGHT "
     "WORD(f) THRESH WORD(g) MAX_DOC WORD(h) FIRST_DOC WORD(i)"},
    {"$a?b!c^d@e;f=g[h](i)",
     "$ WORD(a) ? WORD(b) ! WORD(c) ^ WORD(d) EXECUTE WORD(e) NEAR "
     "WORD(f) EQUIV WORD(g) [ WORD(h) ] ( WORD(i) )"},
    {"EXEC f(x, y z)", "EXECUTE WORD(f) ( PARAM(x) PLSEP PARAM(y) PARAM(z) )"},
    {"EXEC f({a,b})", "EXECUTE WORD(f) ( { PARAM(a,b) } )"},
    {"EXEC f(a&b)", "EXECUTE WORD(f) ( PARAM(a&b) )"},
    {"NTG(and)", "NTG ( PARAM(and) )"},
    {"SQE(my query)", "SQE ( SQENAME(my query) )"},
    {"SQE(and)", "SQE ( SQENAME(and) )"},
};

class QueryLexer : public QueryTest {
 protected:
  // Tokens of `text`, switching modes as the grammar would.
  std::string lex(const char* text) {
    auto* block = static_cast<DrpBlock*>(drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
    drpminit(block, kDrpFirstBlock, kh_);
    DrpState ps{};
    drpmstate(&ps, kh_, block, "", text, keywords, 0);
    std::string out;
    int prev = 0, prev2 = 0;
    for (int n = 0; n < 64; ++n) {
      bs::Token* k = drpltoken(&ps, bs::kNextToken);
      auto it = kNames.find(k->code);
      std::string name = it != kNames.end() ? it->second : std::to_string(k->code);
      if (k->code == kDrpTokWord || k->code == kDrpTokWcWord || k->code == kDrpTokParam || k->code == kDrpTokSqeName)
        name += "(" + std::string(drptext(ps.block, k->value)) + ")";
      if (k->code == kDrpTokEnd) break;
      out += (out.empty() ? "" : " ") + name;
      if (k->code == kDrpTokError) break;
      if (k->code == kDrpTokOParen && prev == kDrpTokWord && prev2 == kDrpTokExecute) drpxparamup(&ps);
      if (k->code == kDrpTokOParen && prev >= kDrpTokSyn && prev <= kDrpTokNtg) drpxparamup(&ps);
      if (k->code == kDrpTokOParen && prev == kDrpTokSqe) drpxsqeon(&ps);
      if (k->code == kDrpTokCParen && ps.param_mode) drpxparamdown(&ps);
      if (k->code == kDrpTokCParen && ps.sqe_mode) drpxsqeoff(&ps);
      prev2 = prev;
      prev = k->code;
    }
    return out;
  }
};

TEST_F(QueryLexer, TokensOfEachCase) {
  for (const Case& c : kCases) EXPECT_EQ(lex(c.text), c.expected) << "text: " << c.text;
}

TEST_F(QueryLexer, EndInsideBracesPushes50917Then50900) {
  EXPECT_EQ(lex("{abc"), "{ WORD(abc) ERROR");
  EXPECT_EQ(errors(), "50917 50900@1:5");
}

TEST_F(QueryLexer, WordLengthLimit) {
  std::string ok(255, 'x');
  EXPECT_EQ(lex(ok.c_str()), "WORD(" + ok + ")");
  std::string escaped = "\\" + std::string(254, 'x') + "\\%";  // escapes are not stored
  EXPECT_EQ(lex(escaped.c_str()), "WORD(" + std::string(254, 'x') + "%)");
  EXPECT_EQ(errors(), "");
  std::string bad = "ab " + std::string(256, 'x');
  EXPECT_EQ(lex(bad.c_str()), "WORD(ab) ERROR");
  EXPECT_EQ(errors(), "50943@1:4");
}

// In a double-byte set a trail byte that equals an operator, a brace or the
// escape character is part of its character, never taken on its own.
TEST_F(QueryLexer, TrailBytesOfDoubleByteCharactersAreNeverOperators) {
  const lang::Handle* session = kh_->lang;
  kh_->lang = langfind("JAPANESE_JAPAN.JA16SJIS");
  ASSERT_NE(kh_->lang, nullptr);
  // 0x83 0x5C ends in "\", 0x83 0x7C in "|", 0x83 0x7B in "{".
  EXPECT_EQ(lex("\x83\x5C"
                "a|b \x83\x7C\x83\x7B"),
            "WORD(\x83\x5C"
            "a) OR WORD(b) WORD(\x83\x7C\x83\x7B)");
  kh_->lang = session;
}

TEST_F(QueryLexer, OnceAnErrorIsFlaggedOnlyTheErrorTokenComes) {
  auto* block = static_cast<DrpBlock*>(drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
  drpminit(block, kDrpFirstBlock, kh_);
  DrpState ps{};
  drpmstate(&ps, kh_, block, "", "a b c", keywords, 0);
  EXPECT_EQ(drpltoken(&ps, bs::kNextToken)->code, kDrpTokWord);
  EXPECT_EQ(drpltoken(&ps, 7), nullptr);  // an unknown request records 50929
  EXPECT_EQ(errors(), "50929@1:1");
  EXPECT_EQ(drpltoken(&ps, bs::kNextToken)->code, kDrpTokError);
  EXPECT_EQ(block->string_used, 2u);  // "b" was never read
  EXPECT_FALSE(drplsubst(&ps, kDrpTokWord));
}

// A word the full parse block cannot take ends the lexing with 50930 and
// its message.  The message goes to standard error: standard output
// carries the hits of a query run by a program.
TEST_F(QueryLexer, NoRoomForAWordSaysSoOnStandardError) {
  auto* block = static_cast<DrpBlock*>(drumalloc(kh_, kh_->heaps, kh_->request_heap, 1, kDrpFirstBlock, DRUM_HERE));
  drpminit(block, kDrpFirstBlock, kh_);
  std::int32_t offset = 0;
  for (int n = 0; drpaword(&offset, ("filler" + std::to_string(n)).c_str(), &block) == 0; ++n) {
  }
  ASSERT_EQ(block->size, kDrpBlockCap);
  drueclear(kh_);
  DrpState ps{};
  drpmstate(&ps, kh_, block, "", "catalogue", keywords, 0);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int code = drpltoken(&ps, bs::kNextToken)->code;
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, kDrpTokError);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "Lexer fails to malloc\n");
  EXPECT_NE(errors().find("50930"), std::string::npos) << errors();
}

}  // namespace
