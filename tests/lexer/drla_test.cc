// Tests of the basic lexer: what tokens a text gives under which
// attributes, batches across calls, the refill of the document buffer,
// query texts with and without wildcards, binding, modes and failures.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/nls/lang.h"
#include "support/lexer_fixture.h"

namespace {

using namespace lexertest;

struct Case {
  const char* name;
  std::string text;
  std::vector<Attr> attrs;
  std::vector<Tok> tokens;
};

const std::string kForty(40, 'q');

const Case kCases[] = {
    {"empty document", "", {}, {kEnd}},
    {"sentence end before a blank", "end. Next", {}, {word("END", 0), kSentence, word("NEXT", 5), kEnd}},
    {"two newlines end a paragraph", "end.\n\nNext", {}, {word("END", 0), kParagraph, word("NEXT", 6), kEnd}},
    {"newline and one blank end a sentence", "end.\n Next", {}, {word("END", 0), kSentence, word("NEXT", 6), kEnd}},
    {"newline and two blanks end a paragraph", "end.\n  Next", {}, {word("END", 0), kParagraph, word("NEXT", 7), kEnd}},
    {"newline and tab end a paragraph", "end.\n\tNext", {}, {word("END", 0), kParagraph, word("NEXT", 6), kEnd}},
    {"blank then newline end a sentence", "end. \nNext", {}, {word("END", 0), kSentence, word("NEXT", 6), kEnd}},
    {"full stop before a letter is skipped", "a.b", {}, {word("A", 0), word("B", 2), kEnd}},
    {"full stop at the end of the text", "end.", {}, {word("END", 0), kEnd}},
    {"question mark before an exclamation mark", "what?!  Yes", {}, {word("WHAT", 0), kSentence, word("YES", 8), kEnd}},
    {"a long word is cut to 32 bytes, its span is whole",
     kForty + " x",
     {},
     {word(std::string(32, 'Q'), 0, 40), word("X", 41), kEnd}},
    {"continuation character joins two lines, its span covering both",
     "exam-\nple end",
     {},
     {word("EXAMPLE", 0, 9), word("END", 10), kEnd}},
    {"continuation character before a line that does not go on with the word",
     "exam-\n ple",
     {},
     {word("EXAM", 0, 4), word("PLE", 7), kEnd}},
    {"continuation character between words is no part of the next",
     "end -\nv2 word",
     {},
     {word("END", 0), mixed("V2", 6), word("WORD", 9), kEnd}},
    {"continuation characters on two line ends of one word",
     "re-\ncon-\nnect x",
     {},
     {word("RECONNECT", 0, 13), word("X", 14), kEnd}},
    {"skip character is dropped inside a word",
     "don't go",
     {{"skip_chars", "'"}},
     {word("DONT", 0, 5), word("GO", 6), kEnd}},
    {"join character stays inside a word",
     "e-mail me",
     {{"join_chars", "-"}},
     {word("E-MAIL", 0), word("ME", 7), kEnd}},
    {"join character at a word's end is not joined",
     "e- mail",
     {{"join_chars", "-"}},
     {word("E", 0), word("MAIL", 3), kEnd}},
    {"decimal point and group separator stay in numbers",
     "3.14 and 1,000",
     {},
     {number("3.14", 0), word("AND", 5), number("1,000", 9), kEnd}},
    {"letters mixed with digits",
     "abc1 12ab 1.2.3",
     {},
     {mixed("ABC1", 0), mixed("12AB", 5), mixed("1.2.3", 10), kEnd}},
    {"decimal point after a word is dropped and ends it", "abc.5", {}, {word("ABC", 0, 3), number("5", 4), kEnd}},
    {"number that begins with its decimal point", ".5 x", {}, {number(".5", 0), word("X", 3), kEnd}},
    {"decimal point and group separator from the preference",
     "3,14 1.000",
     {{"decimal_point", ","}, {"group_separator", "."}},
     {number("3,14", 0), number("1.000", 5), kEnd}},
    {"sentence-end characters from the preference",
     "a. b; c",
     {{"sentence_chars", ";"}},
     {word("A", 0), word("B", 3), kSentence, word("C", 6), kEnd}},
    {"continuation characters from the preference",
     "ab+\ncd ef-\ngh",
     {{"continuation_chars", "+"}},
     {word("ABCD", 0, 6), word("EF", 7), word("GH", 11), kEnd}},
    {"decimal point without a value keeps the language's",
     "3.14",
     {{"decimal_point", nullptr}},
     {number("3.14", 0), kEnd}},
    {"letters of the character set are upper-cased",
     "caf\xe9 \xe0 la",
     {},
     {word("CAF\xc9", 0), word("\xc0", 5), word("LA", 7), kEnd}},
    {"mixed case keeps upper case", "Mixed Case", {{"mixed_case", "1"}}, {word("MIXED", 0), word("CASE", 6), kEnd}},
    {"mixed case other than 1 is ignored", "Mixed", {{"mixed_case", "2"}}, {word("MIXED", 0), kEnd}},
    {"blanks, tabs and newlines separate words",
     "a\tb\nc  d",
     {},
     {word("A", 0), word("B", 2), word("C", 4), word("D", 7), kEnd}},
    {"percent and underscore end words in documents",
     "wor%d a_b",
     {},
     {word("WOR", 0), word("D", 4), word("A", 6), word("B", 8), kEnd}},
};

TEST_F(LexerTest, TextsGiveTheirTokens) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TestFilter* f = filter();
    f->add("K", c.text);
    DrlLexer* lx = make(c.attrs, f);
    ASSERT_NE(lx, nullptr) << stack_text();
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    EXPECT_EQ(document(lx), c.tokens);
  }
}

// Words "aaa", "aab", ... : the i-th of `count` three-letter words.
std::string three_letters(int i) {
  return {static_cast<char>('a' + i / 676 % 26), static_cast<char>('a' + i / 26 % 26), static_cast<char>('a' + i % 26)};
}

TEST_F(LexerTest, BatchesContinueWhereTheLastStopped) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += three_letters(i) + " ";
  TestFilter* f = filter();
  f->add("K", text);
  DrlLexer* lx = make({}, f);
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);

  DrlToken* first = nullptr;
  int n = 0;
  ASSERT_EQ(lx->ops.tokens(lx, 0, &first, &n), 0);
  ASSERT_EQ(n, kDrlBatchMax);
  const char* first_text = first[0].text;
  EXPECT_EQ(tok_of(first[255]), word("AJV", 255 * 4));

  DrlToken* second = nullptr;
  ASSERT_EQ(lx->ops.tokens(lx, 1000, &second, &n), 2);
  ASSERT_EQ(n, 300 - 256 + 1);
  for (int i = 0; i < n - 1; ++i) {
    std::string w = three_letters(256 + i);
    for (char& ch : w) ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_EQ(tok_of(second[i]), word(w, (256 + i) * 4));
  }
  EXPECT_EQ(second[n - 1].type, kDrlTypeEnd);
  // The second batch reuses the text buffer from its start.
  EXPECT_EQ(second[0].text, first_text);
  EXPECT_EQ(std::string(first[0].text), "AJW");
}

TEST_F(LexerTest, MaximumAndTextBufferEndABatch) {
  std::string longwords;
  for (int i = 0; i < 300; ++i) longwords += kForty + " ";
  const struct {
    const char* name;
    std::string text;
    int max;
    std::vector<int> batches;  // tokens of each call
  } cases[] = {
      {"maximum of ten", std::string("a b c d e f g h i j k l"), 10, {10, 3}},
      {"maximum above the limit", std::string(600, ' ') + "x", 5000, {2}},
      // Each 40-letter word keeps 32 bytes and a terminator: the loop stops
      // when 32 or fewer bytes of the 8192 are free, after 248 tokens.
      {"text buffer full", longwords, 0, {248, 53}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFilter* f = filter();
    f->add("K", c.text);
    DrlLexer* lx = make({}, f);
    ASSERT_NE(lx, nullptr);
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    std::int32_t op = 0;
    char* key = nullptr;
    ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
    std::vector<int> got;
    int rc = 0;
    do {
      DrlToken* toks = nullptr;
      int n = 0;
      rc = lx->ops.tokens(lx, c.max, &toks, &n);
      ASSERT_NE(rc, 1);
      got.push_back(n);
    } while (rc == 0);
    EXPECT_EQ(got, c.batches);
  }
}

// A text of many kinds of token, long enough for several refills.
std::string varied_text() {
  std::string t;
  for (int i = 0; i < 900; ++i) {
    t += "Line " + std::to_string(i) + " holds 3.25 and 1,500 ab1 exam-\nple";
    t += (i % 7 == 0) ? ".\n\n" : (i % 3 == 0) ? ". " : " ";
    if (i % 50 == 0) t += kForty + " ";
  }
  return t;
}

TEST_F(LexerTest, ReadsOfAnySizeGiveTheSameTokens) {
  const std::string text = varied_text();
  ASSERT_GT(text.size(), 3u * 8192);
  std::vector<Tok> whole;
  for (std::int32_t chunk : {8192, 8191, 4096, 100, 7, 2, 1}) {
    SCOPED_TRACE(chunk);
    TestFilter* f = filter();
    f->chunk = chunk;
    f->add("K", text);
    DrlLexer* lx = make({}, f);
    ASSERT_NE(lx, nullptr);
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    std::vector<Tok> got = document(lx);
    if (whole.empty())
      whole = got;
    else
      EXPECT_EQ(got, whole);
  }
  // Offsets point at each token's text in the document.
  for (const Tok& t : whole) {
    if (t.type != kDrlTypeWord && t.type != kDrlTypeNumber && t.type != kDrlTypeMixed) continue;
    std::string src = text.substr(static_cast<std::size_t>(t.offset), 1);
    EXPECT_EQ(std::toupper(static_cast<unsigned char>(src[0])), static_cast<unsigned char>(t.text[0])) << t;
  }
}

// Every field of every token, the span of tokens without text included.
struct Raw {
  int type;
  std::string text;
  int offset;
  int length;
  int span;
  bool operator==(const Raw&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Raw& r) {
  return os << "{" << r.type << ", \"" << r.text << "\", " << r.offset << ", " << r.length << ", " << r.span << "}";
}

// Every token of the lexer's next document, as Raw records.
std::vector<Raw> raw_document(DrlLexer* lx) {
  std::vector<Raw> out;
  std::int32_t op = 0;
  char* key = nullptr;
  EXPECT_EQ(lx->ops.start(lx, &op, &key), 0);
  for (int rc = 0; rc == 0;) {
    DrlToken* toks = nullptr;
    int n = 0;
    rc = lx->ops.tokens(lx, 0, &toks, &n);
    EXPECT_NE(rc, 1);
    for (int i = 0; i < n; ++i) {
      const DrlToken& t = toks[i];
      out.push_back(Raw{t.type, t.text ? std::string(t.text) : std::string(), t.offset, t.length, t.span});
    }
  }
  return out;
}

// Words of every length from 1 to 41 bytes (plain letters of both cases,
// some with a letter of the upper half of the set among them), each before
// every kind of byte: white space, bytes the next byte decides, digits,
// other marks, letters and non-letters above 127, the text's end.
std::string words_before_every_byte() {
  const std::string followers[] = {" ",   "\t",   "\n",   ". ",   ".\n\n",
                                   ".5",  ",5",   ",",    "5",    "-",
                                   "-\n", "\\\n", "'",    "(",    ";",
                                   "%",   "_",    "@",    "[",    "`",
                                   "{",   "\xe9", "\xd7", "\xff", std::string(1, '\0')};
  std::string text;
  int k = 0;
  for (int len = 1; len <= 41; ++len) {
    for (const std::string& f : followers) {
      std::string w;
      for (int i = 0; i < len; ++i, ++k) w += k % 29 == 0 ? '\xe0' : static_cast<char>((k % 2 ? 'a' : 'A') + k % 26);
      text += w + f + "x" + (k % 3 ? " " : "  ");
    }
  }
  return text;
}

TEST_F(LexerTest, WordsBeforeEveryByteAsWhenReadAByteAtATime) {
  // Read a byte at a time, every byte goes through the state table; read
  // whole, runs of words take the common case.  Every field of every token
  // must agree, across the refills of the whole read too.
  const std::string text = words_before_every_byte();
  ASSERT_GT(text.size(), 2u * 8192);
  const std::vector<Attr> prefs[] = {
      {},
      {{"join_chars", "-"}, {"skip_chars", "'"}},
      {{"mixed_case", "1"}},
      {{"sentence_chars", ";"}, {"continuation_chars", "+"}},
  };
  for (const auto& attrs : prefs) {
    SCOPED_TRACE(attrs.empty() ? std::string("default") : attrs[0].name);
    std::vector<Raw> whole;
    for (std::int32_t chunk : {8192, 1, 9}) {
      SCOPED_TRACE(chunk);
      TestFilter* f = filter();
      f->chunk = chunk;
      f->add("K", text);
      DrlLexer* lx = make(attrs, f);
      ASSERT_NE(lx, nullptr) << stack_text();
      ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
      std::vector<Raw> got = raw_document(lx);
      if (whole.empty()) {
        whole = got;
        EXPECT_GT(whole.size(), 41u * 25u);  // a token a word at least
      } else {
        EXPECT_EQ(got, whole);
      }
    }
  }
}

TEST_F(LexerTest, WordAcrossTheRefillComesOutWhole) {
  const struct {
    const char* name;
    std::string text;
    Tok token;  // the token that crosses byte 8192
  } cases[] = {
      {"word", std::string(8188, ' ') + "straddle", word("STRADDLE", 8188)},
      {"number", std::string(8190, ' ') + "12.5", number("12.5", 8190)},
      {"continuation on the boundary", std::string(8187, ' ') + "exam-\nple", word("EXAMPLE", 8187, 9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFilter* f = filter();
    f->add("K", c.text);
    DrlLexer* lx = make({}, f);
    ASSERT_NE(lx, nullptr);
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    EXPECT_EQ(document(lx), (std::vector<Tok>{c.token, kEnd}));
  }
}

TEST_F(LexerTest, EndOfDocumentComesAgainOnAFurtherCall) {
  TestFilter* f = filter();
  f->add("K", "one");
  DrlLexer* lx = make({}, f);
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("ONE", 0), kEnd}));
  for (int i = 0; i < 2; ++i) {
    DrlToken* toks = nullptr;
    int n = 0;
    EXPECT_EQ(lx->ops.tokens(lx, 0, &toks, &n), 2);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(toks[0].type, kDrlTypeEnd);
    EXPECT_EQ(toks[0].text, nullptr);
  }
}

TEST_F(LexerTest, QueryTextsWithAndWithoutWildcards) {
  DrlLexer* lx = make({}, filter());
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  const struct {
    const char* text;
    bool wildcard;
    std::vector<Tok> tokens;
  } cases[] = {
      // A wildcard stands for letters or digits: the word goes on as
      // letters mixed with digits.
      {"wor%", true, {mixed("WOR%", 0), kEnd}},
      {"wor%", false, {word("WOR", 0), kEnd}},
      {"_at%s", true, {mixed("_AT%S", 0), kEnd}},
      {"_at%s", false, {word("AT", 1), word("S", 4), kEnd}},
      {"water and fire", false, {word("WATER", 0), word("AND", 6), word("FIRE", 10), kEnd}},
      // Wildcards among the digits, decimal points and group separators of
      // a number stay in it, as the digits of 1.5, 4.95.1 and 6.1.03 do in
      // a document: the decimal point before one does not end the word.
      {"1.%", true, {number("1.%", 0), kEnd}},
      {"4.95.%", true, {mixed("4.95.%", 0), kEnd}},
      {"6.1._3", true, {mixed("6.1._3", 0), kEnd}},
      {"%.5", true, {number("%.5", 0), kEnd}},
      {"1,%", true, {number("1,%", 0), kEnd}},
      {"1.%", false, {number("1", 0), kEnd}},
      // Wildcards after and among runs of more than eight letters.
      {"abcdefghijkl%mnopqrstuvw_xyz", true, {mixed("ABCDEFGHIJKL%MNOPQRSTUVW_XYZ", 0), kEnd}},
      {"abcdefghijkl%mnopqrstuvw_xyz",
       false,
       {word("ABCDEFGHIJKL", 0), word("MNOPQRSTUVW", 13), word("XYZ", 25), kEnd}},
      {"abcdefghij\xe9klmnopqrst abcdefgh.", false, {word("ABCDEFGHIJ\xc9KLMNOPQRST", 0), word("ABCDEFGH", 22), kEnd}},
      {"", false, {kEnd}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(query(lx, c.text, c.wildcard), c.tokens);
  }
}

TEST_F(LexerTest, IndexModeForgetsTheQueryWildcards) {
  TestFilter* f = filter();
  f->add("K", "wor%d");
  DrlLexer* lx = make({}, f);
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  EXPECT_EQ(query(lx, "wor%d", true), (std::vector<Tok>{mixed("WOR%D", 0), kEnd}));
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("WOR", 0), word("D", 4), kEnd}));
}

TEST_F(LexerTest, DocumentsComeFromTheFilterWithTheirKeys) {
  TestFilter* f = filter();
  f->add("K1", "alpha");
  f->add("K2", "beta gamma");
  DrlLexer* lx = make({}, f);
  ASSERT_NE(lx, nullptr);
  std::int32_t count = 0;
  EXPECT_EQ(lx->ops.precount(lx, &count), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);

  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  EXPECT_STREQ(key, "K1");
  EXPECT_EQ(op, 1);
  EXPECT_EQ(drain(lx), (std::vector<Tok>{word("ALPHA", 0), kEnd}));
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  EXPECT_STREQ(key, "K2");
  EXPECT_EQ(drain(lx), (std::vector<Tok>{word("BETA", 0), word("GAMMA", 5), kEnd}));

  // A null key pointer rescans the document the filter stands on.
  f->read_pos = 0;
  EXPECT_EQ(lx->ops.start(lx, &op, nullptr), 0);
  EXPECT_EQ(drain(lx), (std::vector<Tok>{word("BETA", 0), word("GAMMA", 5), kEnd}));

  EXPECT_EQ(lx->ops.start(lx, &op, &key), 2);
}

TEST_F(LexerTest, FilterFailuresFailTheLexer) {
  TestFilter* f = filter();
  f->add("K", std::string(20000, 'a'));
  DrlLexer* lx = make({}, f);
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  f->fail_read_at = 1;  // the second read
  DrlToken* toks = nullptr;
  int n = 0;
  EXPECT_EQ(lx->ops.tokens(lx, 0, &toks, &n), 1);

  f->fail_next = true;
  EXPECT_EQ(lx->ops.start(lx, &op, &key), 1);
}

// The factory re-binds a lexer made before its filter; a later bind with
// the same policy takes the new filter, with another policy changes nothing.
TEST_F(LexerTest, BindingAgain) {
  TestFilter* first = filter();
  TestFilter* second = filter();
  first->add("K", "first");
  second->add("K", "second");
  DrdPolicy* p = policy(0);
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, p, kDrdClassLexer), 0) << stack_text();
  g_next_filter = first;
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, p, kDrdClassFilter), 0) << stack_text();
  auto* lx = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("FIRST", 0), kEnd}));

  EXPECT_EQ(lx->ops.bind(lx, p->id, &second->head, 0), 0);
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("SECOND", 0), kEnd}));
  EXPECT_EQ(lx->ops.bind(lx, p->id + 1, &first->head, 4), 1);
  EXPECT_EQ(druecount(kh_), 0);
  second->started = 0;
  EXPECT_EQ(document(lx), (std::vector<Tok>{word("SECOND", 0), kEnd}));
}

TEST_F(LexerTest, BindAndCreateFailures) {
  // An attribute the dictionary knows for the basic lexer and the lexer
  // does not.
  dictionary({"insert into dr$object_attribute values (1, 4, 'extra_chars', 8, 'STRING', 'Y', NULL, NULL)"});
  const struct {
    const char* name;
    const char* session;  // NLS_LANG form of the session language
    std::vector<Attr> attrs;
    int error;  // newest entry after the failure
  } cases[] = {
      {"mixed case in a language without case",
       "JAPANESE_JAPAN.WE8ISO8859P1",
       {{"mixed_case", "1"}},
       kDrlaErrMixedCase},
      {"unknown attribute code", "", {{"extra_chars", "x"}}, kDrlaErrUnknownAttr},
      {"unknown code after known ones",
       "",
       {{"join_chars", "-"}, {"extra_chars", "x"}, {"skip_chars", "'"}},
       kDrlaErrUnknownAttr},
      {"multi-byte session character set", "AMERICAN_AMERICA.UTF8", {}, kDrlaErrNotSingleByte},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drueclear(kh_);
    kh_->lang = langfind(c.session);
    ASSERT_NE(kh_->lang, nullptr);
    DrdPolicy* p = policy(pref(kDrdClassLexer, c.attrs));
    EXPECT_EQ(lexer_of(p, filter()), nullptr);
    EXPECT_EQ(p->comp[kDrdClassLexer - 1].object, nullptr);
    EXPECT_EQ(top_error(), c.error);
  }
  // The set's name is in the message.
  EXPECT_NE(stack_text().find("UTF8"), std::string::npos) << stack_text();

  // A preference the cache has not loaded.
  drueclear(kh_);
  kh_->lang = langdefault();
  EXPECT_EQ(direct(1, nullptr, 999), nullptr);
  EXPECT_EQ(top_error(), kDrdErrPrefNotLoaded);

  // A failed bind leaves the lexer unbound, so binding again starts over:
  // mixed case is refused in Japanese and taken in German.
  const std::int32_t mixed = pref(kDrdClassLexer, {{"mixed_case", "1"}});
  policy(mixed);  // loads the preference into the cache
  kh_->lang = langfind("JAPANESE_JAPAN.WE8ISO8859P1");
  void* lx = drlacreate(kh_, kh_->session_heap);
  ASSERT_NE(lx, nullptr);
  direct_.push_back(lx);
  EXPECT_EQ(drlabind(lx, 1, nullptr, mixed), 1);
  kh_->lang = langfind("GERMAN_GERMANY.WE8ISO8859P1");
  EXPECT_EQ(drlabind(lx, 1, nullptr, mixed), 0) << stack_text();
  EXPECT_TRUE(drlamixed(static_cast<DrlLexer*>(lx)));
}

TEST_F(LexerTest, CallsTheModeDoesNotAllow) {
  void* raw = drlacreate(kh_, kh_->session_heap);
  ASSERT_NE(raw, nullptr);
  direct_.push_back(raw);
  auto* unbound = static_cast<DrlLexer*>(raw);
  DrlLexer* lx = make({}, filter());
  ASSERT_NE(lx, nullptr);
  std::int32_t op = 0;
  char* key = nullptr;
  const struct {
    const char* name;
    int (*call)(DrlLexer*, std::int32_t*, char**);
    DrlLexer* lexer;
    int mode;  // mode set first (0: none)
  } cases[] = {
      {"mode 3", [](DrlLexer* l, std::int32_t*, char**) { return l->ops.mode(l, 3); }, lx, 0},
      {"mode before bind", [](DrlLexer* l, std::int32_t*, char**) { return l->ops.mode(l, 1); }, unbound, 0},
      {"start in query mode", [](DrlLexer* l, std::int32_t* o, char** k) { return l->ops.start(l, o, k); }, lx,
       kDrlModeQuery},
      {"start before a mode", [](DrlLexer* l, std::int32_t* o, char** k) { return l->ops.start(l, o, k); }, unbound, 0},
      {"query text in index mode", [](DrlLexer* l, std::int32_t*, char**) { return l->ops.query(l, "x", 0); }, lx,
       kDrlModeIndex},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drueclear(kh_);
    if (c.mode) {
      ASSERT_EQ(c.lexer->ops.mode(c.lexer, c.mode), 0);
    }
    EXPECT_EQ(c.call(c.lexer, &op, &key), 1);
    EXPECT_EQ(top_error(), kDrlaErrState);
  }
}

}  // namespace
