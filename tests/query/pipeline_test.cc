// The query side through the real basic lexer and stop list: the trees the
// expansion passes make under each caller's flag word, the hits of queries
// over an index written from documents that the same lexer tokenized,
// phrases with stop words, NEAR windows, word sets, document ids above
// 2^31, one-document occurrences and the dumps of the nodes built.
#include <cstddef>

#include "pipeline_fixture.h"
#include "support/kernel_errors.h"

namespace pipelinetest {
namespace {

// The passes read the lexer's token records as their own: the two records
// must agree field by field.
static_assert(sizeof(DrpzToken) == sizeof(DrlToken));
static_assert(offsetof(DrpzToken, text) == offsetof(DrlToken, text));
static_assert(offsetof(DrpzToken, offset) == offsetof(DrlToken, offset));
static_assert(offsetof(DrpzToken, value) == offsetof(DrlToken, value));
static_assert(offsetof(DrpzToken, length) == offsetof(DrlToken, length));
static_assert(offsetof(DrpzToken, type) == offsetof(DrlToken, type));
static_assert(offsetof(DrpzToken, flag) == offsetof(DrlToken, flag));
static_assert(offsetof(DrpzToken, weight) == offsetof(DrlToken, weight));
static_assert(offsetof(DrpzToken, span) == offsetof(DrlToken, span));

struct PrintCase {
  const char* query;
  std::uint16_t flags;
  const char* printed;  // the printed tree, or "!" and the error stack
};

constexpr std::uint16_t kModLexNorm = kDrpnModifiers | kDrpnLexer | kDrpnNormalise;

TEST_F(PipelineTest, TreesAfterThePasses) {
  engine.texts = {{"pets", "Cat | dog"}, {"self", "SQE(self)"}};
  const PrintCase cases[] = {
      {"cat", kDrpzFlagsQuery, "WORD CAT \n"},
      {"cat", 0, "WORD cat \n"},
      {"cat", kDrpzFlagsParse, "WORD CAT \n"},
      {"cat", kDrpzFlagsOneDoc, "WORD CAT \n"},
      {"cat & dog", kDrpzFlagsQuery, "AND \n  WORD CAT \n  WORD DOG \n"},
      {"{e-mail}", kDrpzFlagsQuery, "PHRASE e-mail \n  WORD E \n  WORD MAIL \n"},
      {"the cat", kDrpzFlagsQuery, "PHRASE \n  WORD THE \n  WORD CAT \n"},
      {"cat of the dog", kDrpzFlagsQuery, "PHRASE \n  WORD CAT \n  WORD OF \n  WORD THE \n  WORD DOG \n"},
      {"{e-mail} dog", kDrpzFlagsQuery, "PHRASE \n  WORD E \n  WORD MAIL \n  WORD DOG \n"},
      {"cat = {e-mail}", kDrpzFlagsQuery, "EQUIVALENCE \n  WORD CAT \n  WORD E \n  WORD MAIL \n"},
      {"3.14 & r2d2", kDrpzFlagsQuery, "AND \n  WORD 3.14 \n  WORD R2D2 \n"},
      {"$(cat dog)", kModLexNorm, "PHRASE $ \n  WORD $ CAT \n  WORD $ DOG \n"},
      {"$[cat dog]", kModLexNorm, "PHRASE \n  WORD CAT \n  WORD DOG \n"},
      {"cat : 5 # 2 - 9", kDrpzFlagsQuery, "FIRST_DOC 2 to 9\nMAX_DOC 5\nWORD CAT \n"},
      {"cat : 5", kDrpzFlagsQuery, "MAX_DOC 5\nWORD CAT \n"},
      {"cat | .", kDrpzFlagsQuery, "WORD CAT \n"},
      {"(. - cat) & dog", kDrpzFlagsQuery, "WORD DOG \n"},
      {"cat - {...}", kDrpzFlagsQuery, "WORD CAT \n"},
      {"(cat - dog) - bird", kDrpzFlagsQuery, "MINUS \n  WORD CAT \n  WORD DOG \n  WORD BIRD \n"},
      {"cat - (dog - bird)", kDrpzFlagsQuery, "MINUS \n  WORD CAT \n  MINUS \n    WORD DOG \n    WORD BIRD \n"},
      {"(cat ~ dog) ~ bird", kDrpzFlagsQuery, "NOT \n  WORD CAT \n  WORD DOG \n  WORD BIRD \n"},
      {"cat & (dog & bird)", kDrpzFlagsQuery, "AND \n  WORD CAT \n  WORD DOG \n  WORD BIRD \n"},
      {"cat , (dog , bird)", kDrpzFlagsQuery, "ACCUMULATE \n  WORD CAT \n  WORD DOG \n  WORD BIRD \n"},
      {"(cat * 2) * 0.5", kDrpzFlagsQuery, "WEIGHT 1.000\n  WORD CAT \n"},
      {"(cat > 30) > 50", kDrpzFlagsQuery, "THRESHOLD 50 \n  WORD CAT \n"},
      {"(cat > 50) > 30", kDrpzFlagsQuery, "THRESHOLD 50 \n  WORD CAT \n"},
      {"cat ; dog", kDrpzFlagsQuery, "NEAR \n  WORD CAT \n  WORD DOG \n"},
      {".", kDrpzFlagsQuery, "!50926"},
      {"{-} & ...", kDrpzFlagsQuery, "!50926"},
      // No word list here: words to expand fail the query.
      {"$cat", kDrpzFlagsQuery, "!50935 50935 said component failed\n"},
      {"cat%", kDrpzFlagsQuery, "!50935 50935 said component failed\n"},
      {"SQE(pets) & bird", kDrpzFlagsQuery, "AND \n  SQE pets \n  WORD BIRD \n"},
      {"SQE(pets) & bird", kDrpzFlagsOneDoc, "AND \n  OR \n    WORD CAT \n    WORD DOG \n  WORD BIRD \n"},
      {"SQE(self)", kDrpzFlagsQuery, "!50935 50935 50935 50935"},
  };
  for (const PrintCase& c : cases) EXPECT_EQ(printed(c.query, c.flags), c.printed) << c.query << " / " << c.flags;
}

// The policy operation puts the lexer in query mode before the parse; a
// lexer left in index mode refuses the word, and the query fails with it.
TEST_F(PipelineTest, ALexerOutsideQueryModeFailsTheQuery) {
  ASSERT_EQ(lexer->ops.mode(lexer, kDrlModeIndex), 0);
  EXPECT_EQ(printed("cat & dog"), "!50601 50601 50935") << "each word refused, the walk going on";
  ASSERT_EQ(lexer->ops.mode(lexer, kDrlModeQuery), 0);
  EXPECT_EQ(printed("cat & dog"), "AND \n  WORD CAT \n  WORD DOG \n");
}

// A stored query's own MAX_DOC and FIRST_DOC hold while it is expanded and
// refreshed, and never become the numbers of the query that refers to it.
TEST_F(PipelineTest, StoredQueryLimitsStayWithTheStoredQuery) {
  engine.texts = {{"lim", "cat : 5 # 2 - 9"}, {"plain", "cat"}, {"outer", "SQE(lim) : 7"}};
  const struct {
    const char* query;
    std::uint16_t flags;
    const char* printed;
    const char* refreshes;  // name max first-last of each refresh
  } cases[] = {
      {"SQE(lim) & dog", kDrpzFlagsQuery, "AND \n  SQE lim \n  WORD DOG \n", "lim 5 2-9"},
      {"SQE(lim) & dog : 3", kDrpzFlagsQuery, "MAX_DOC 3\nAND \n  SQE lim \n  WORD DOG \n", "lim 5 2-9"},
      {"SQE(plain) & dog : 3 # 4 - 6", kDrpzFlagsQuery,
       "FIRST_DOC 4 to 6\nMAX_DOC 3\nAND \n  SQE plain \n  WORD DOG \n", "plain 0 0-0"},
      {"SQE(outer) | dog", kDrpzFlagsQuery, "OR \n  SQE outer \n  WORD DOG \n", "lim 5 2-9 outer 7 0-0"},
      {"SQE(lim) & dog", kDrpzFlagsOneDoc, "AND \n  WORD CAT \n  WORD DOG \n", ""},
      {"SQE(lim) & dog", kDrpzFlagsParse, "AND \n  SQE lim \n  WORD DOG \n", ""},
  };
  for (const auto& c : cases) {
    engine.refreshes.clear();
    EXPECT_EQ(printed(c.query, c.flags), c.printed) << c.query << " / " << c.flags;
    std::string seen;
    for (const std::string& r : engine.refreshes) seen += (seen.empty() ? "" : " ") + r;
    EXPECT_EQ(seen, c.refreshes) << c.query << " / " << c.flags;
  }
}

// The documents of the evaluation: words in mixed case with punctuation
// between them, which the lexer turns into the upper-case words that the
// index keeps (sentence ends give no position).
const std::vector<Doc> kDocs = {
    {1, "Cat dog."},
    {2, "cat, cat, CAT: dog"},
    {3, "Dog; the cat."},
    {4, "cat of dog"},
    {5, "The cat sat."},
    {6, "Bird, cat... x x x dog!"},
    {7, "cat cat cat cat cat cat cat cat cat cat cat cat"},
    {8, "dog-bird"},
    {9, "Fish?"},
    {10, "cat dog. Cat dog. CAT DOG."},
    {11, "catalog cattle dog"},
    {12, "dog cat the"},
    {13, "cat (the) dog"},
    {14, "cat of the dog"},
    {15, "e-mail: 3.14 r2d2"},
};

struct HitCase {
  const char* query;
  const char* hits;  // "doc:score ...", or "ERR" and the error stack
};

TEST_F(PipelineTest, ScoresOfWordsAndOperators) {
  index(kDocs, 2);  // two documents a row: every word spans several rows
  const HitCase cases[] = {
      {"cat", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"CAT", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"fish", "9:10"},
      {"zebra", ""},
      {"cat & dog", "1:10 2:10 3:10 4:10 6:10 10:30 12:10 13:10 14:10"},
      {"cat | fish", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 9:10 10:30 12:10 13:10 14:10"},
      {"cat , dog", "1:20 2:40 3:20 4:20 5:10 6:20 7:100 8:10 10:60 11:10 12:20 13:20 14:20"},
      {"cat , dog , sat", "1:20 2:40 3:20 4:20 5:20 6:20 7:100 8:10 10:60 11:10 12:20 13:20 14:20"},
      {"cat ~ dog", "5:10 7:100"},
      {"cat - dog", "2:20 5:10 7:100"},
      {"cat * 2", "1:20 2:60 3:20 4:20 5:20 6:20 7:100 10:60 12:20 13:20 14:20"},
      {"cat * 0.1", "1:1 2:3 3:1 4:1 5:1 6:1 7:10 10:3 12:1 13:1 14:1"},
      {"cat > 29", "2:30 7:100 10:30"},
      {"cat > 30", "7:100"},
      {"(cat & dog) > 10", "10:30"},
      {"(cat | bird) & dog", "1:10 2:10 3:10 4:10 6:10 8:10 10:30 12:10 13:10 14:10"},
      {"cat & zebra", ""},
      {"zebra | fish", "9:10"},
      {"{e-mail}", "15:10"},
      {"3.14 & r2d2", "15:10"},
      {"cat : 3", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"the", "ERR 10817"},
      {"cat & the", "ERR 10817"},
      {"the = of", "ERR 10817"},
      {"cat%", "ERR parse 50935 50935"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  EXPECT_EQ(hits("cat", 7), "7:100 10:30 12:10 13:10 14:10") << "from a target";
}

TEST_F(PipelineTest, PhrasesWithStopWords) {
  index(kDocs);
  const HitCase cases[] = {
      {"cat dog", "1:10 2:10 10:30"},
      {"Dog cat", "10:20 12:10"},
      {"cat of dog", "4:10"},
      {"cat the dog", "13:10"},
      {"cat of the dog", "14:10"},
      {"cat the of dog", ""},
      {"cat in dog", ""},
      {"the cat", "3:10 5:10"},
      {"cat the", "12:10 13:10"},
      {"of the dog", "14:10"},
      {"the dog", "13:10 14:10"},
      {"dog the cat", "3:10"},
      {"cat cat cat", "2:10 7:100"},
      {"bird cat", "6:10"},
      {"{dog-bird}", "8:10"},
      {"{cat-of-dog}", "4:10"},
      {"{the-cat}", "3:10 5:10"},
      {"cat (the = of)", "4:10 12:10 13:10 14:10"},
      {"(the = of) dog", "4:10 13:10 14:10"},
      {"cat (the = dog)", "1:10 2:10 10:30 12:10 13:10"},
      {"the of", "ERR 10817"},
      {"zebra dog", ""},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  drueclear(kh_);
  EXPECT_EQ(hits("the of in"), "ERR 10817");
  const std::string text = support::error_text(kh_, 1);
  EXPECT_NE(text.find("THE ..."), std::string::npos) << text;
}

// A word of the double-byte kinds (93, 94) reads every word with its text
// as prefix, merged by document and, inside a phrase, by position.
TEST_F(PipelineTest, PrefixMergesByDocumentAndPosition) {
  index(kDocs, 3);
  const HitCase cases[] = {
      {"cat", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 11:20 12:10 13:10 14:10"},
      {"cat dog", "1:10 2:10 10:30 11:10"},
      {"dog cat", "10:20 12:10"},
      {"cat of dog", "4:10"},
  };
  for (const HitCase& c : cases) {
    ASSERT_EQ(parse(c.query, kDrpzFlagsQuery), 0) << c.query;
    DrpBlock* b = nullptr;
    DrpNode* root = drpzroot(parser, &b);
    DrpNode* word = root->type == kDrpNodeWord ? root : drpzchild(parser, root, &b);
    if (root->type != kDrpNodeWord && std::string(c.query).rfind("dog", 0) == 0) word = drpznext(parser, word, &b);
    word->type = 93;
    EXPECT_EQ(evaltest::run_hits(kh_, evaltest::build_tree(kh_, heap, parser, &ix, kDryModeIndex), 0), c.hits)
        << c.query;
  }
}

TEST_F(PipelineTest, WordSets) {
  index(kDocs, 3);
  const HitCase cases[] = {
      {"cat = bird", "1:10 2:30 3:10 4:10 5:10 6:20 7:100 8:10 10:30 12:10 13:10 14:10"},
      {"fish = zebra", "9:10"},
      {"zebra = yak", ""},
      {"cat = the", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"(cat = bird) dog", "1:10 2:10 10:30"},
      {"mail = {e-mail}", "15:20"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

TEST_F(PipelineTest, NearWindows) {
  std::string far = "cat";
  for (int i = 0; i < 200; ++i) far += " x";
  index({{1, "Cat, dog."},
         {2, "cat x x x dog"},
         {3, "dog. X cat"},
         {4, far + " dog"},
         {6, "bird fish x cat dog"},
         {7, "cat fish"}});
  const HitCase cases[] = {
      {"cat ; dog", "1:100 2:97 3:99 4:1 6:100"},
      {"dog ; cat", "1:100 2:97 3:99 4:1 6:100"},
      {"cat ; dog ; bird", "6:98"},
      {"(bird fish) ; dog", "6:98"},
      {"(bird fish) ; cat", "6:99"},
      {"(x cat) ; dog", "3:100 6:100"},
      {"cat ; (dog = fish)", "1:100 2:97 3:99 4:1 6:100 7:100"},
      {"cat ; the", "ERR 10817"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

// NEAR over word sets and phrases whose documents and positions interleave
// in every way: each run ends, with the hits a plain scan of the documents
// gives.
TEST_F(PipelineTest, NearOverSetsAndPhrasesEnds) {
  index({{1, "A b. A b, a B"},
         {2, "b a"},
         {3, "a a a a"},
         {4, "c d c d"},
         {5, "a c b d"},
         {6, "d-c-b-a"},
         {7, "a"},
         {8, "b b b c"},
         {9, "a b c d a b"}});
  const HitCase cases[] = {
      {"(a = b) ; (c = d)", "5:100 6:100 8:100 9:100"},
      {"(a = b) ; (a b)", "1:100 9:100"},
      {"(a b) ; (c d)", "9:100"},
      {"(c d) ; (a = b)", "9:100"},
      {"(a = c) ; (b = d) ; (a b)", "1:100 9:100"},
      {"(a b) ; (a b)", "1:100 9:100"},
      {"(a = b) ; (a = b)", "1:100 2:100 3:100 5:100 6:100 7:100 8:100 9:100"},
      {"(d = c) ; (b a)", "6:100"},
      {"(a a) ; (b = c)", ""},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

TEST_F(PipelineTest, IdsAboveTwoToTheThirtyOne) {
  index({{5, "cat dog"},
         {2147483647u, "Cat."},
         {2147483648u, "cat, dog"},
         {3000000000u, "DOG"},
         {4000000000u, "cat the dog"}});
  const HitCase cases[] = {
      {"cat", "5:10 2147483647:10 2147483648:10 4000000000:10"},
      {"cat & dog", "5:10 2147483648:10 4000000000:10"},
      {"cat | dog", "5:10 2147483647:10 2147483648:10 3000000000:10 4000000000:10"},
      {"cat ~ dog", "2147483647:10"},
      {"dog - cat", "3000000000:10"},
      {"cat dog", "5:10 2147483648:10"},
      {"cat the dog", "4000000000:10"},
      {"cat ; dog", "5:100 2147483648:100 4000000000:99"},
      {"cat = dog", "5:20 2147483647:10 2147483648:20 3000000000:10 4000000000:20"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  EXPECT_EQ(hits("cat | dog", 2147483648u), "2147483648:10 3000000000:10 4000000000:10");
}

TEST_F(PipelineTest, OccurrencesInOneDocument) {
  engine.texts = {{"pets", "Cat | dog"}};
  index({{20, "The cat sat on the mat. With the dog, cat!"}});
  //          0   4   8   12 15  19     26   29  33   38
  const struct {
    const char* query;
    const char* occurs;
  } cases[] = {
      {"cat", "(4,1,3,100) (38,9,3,100)"},
      {"CAT", "(4,1,3,100) (38,9,3,100)"},
      {"cat & dog", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
      {"cat | zebra", "(4,1,3,100) (38,9,3,100)"},
      {"zebra", ""},
      {"dog , cat", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
      {"cat ~ dog", "(4,1,3,100) (38,9,3,100)"},
      {"cat - dog", "(4,1,3,100) (38,9,3,100)"},
      {"the cat", "(0,0,7,100)"},
      {"cat sat on", "(4,1,10,100)"},
      {"dog cat", "(33,8,8,100)"},
      {"{mat. With}", "(19,5,9,100)"},
      {"the", "(0,0,3,100) (15,4,3,100) (29,7,3,100)"},
      {"cat ; dog", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
      {"mat = sat", "(8,2,3,100) (19,5,3,100)"},
      {"the = mat", "(0,0,3,100) (15,4,3,100) (19,5,3,100) (29,7,3,100)"},
      {"on (the = of) mat", "(12,3,10,100)"},
      {"{cat-sat}", "(4,1,7,100)"},
      {"SQE(pets)", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
      {"SQE(pets) & sat", "(4,1,3,100) (8,2,3,100) (33,8,3,100) (38,9,3,100)"},
  };
  for (const auto& c : cases) {
    int open = -1;
    EXPECT_EQ(occurs(c.query, 20, &open), c.occurs) << c.query;
    EXPECT_EQ(open, 0) << c.query << ": every lookup released";
  }
}

// Writes the dump line of every node, depth first, into a string.
std::string dump_tree(DryNode* n, int depth) {
  char* text = nullptr;
  std::size_t size = 0;
  std::FILE* f = open_memstream(&text, &size);
  n->head.ops.dump(f, n, depth);
  std::fclose(f);
  std::string out(text, size);
  std::free(text);
  for (int i = 0; i < n->nchild; ++i) out += dump_tree(n->children[i], depth + 1);
  return out;
}

TEST_F(PipelineTest, DumpLines) {
  index(kDocs);
  const struct {
    const char* query;
    const char* dump;
  } cases[] = {
      {"cat", "\ndrebytprint TERM docid=0 term=CAT"},
      {"cat & dog", "\ndryadump AND  docid=0\n   drebytprint TERM docid=0 term=CAT\n   drebytprint TERM docid=0 term=DOG"},
      {"cat , dog", "\ndryodump OR   docid=0\n   drebytprint TERM docid=0 term=CAT\n   drebytprint TERM docid=0 term=DOG"},
      {"cat - (dog > 5)", "\ndrysdump MINUS   docid=0\n   drebytprint TERM docid=0 term=CAT\n   drytdump THRESHOLD   docid=0\n      drebytprint TERM docid=0 term=DOG"},
      {"cat ~ dog * 2", "\ndrygdump NOT   docid=0\n   drebytprint TERM docid=0 term=CAT\n   drywdump WEIGHT   docid=0\n      drebytprint TERM docid=0 term=DOG"},
      {"{e-mail} ; cat", "\ndryndump NEAR  docid=0\n   dryphdump PHRASE  docid=0\n      drebytprint TERM docid=0 term=E\n      drebytprint TERM docid=0 term=MAIL\n   drebytprint TERM docid=0 term=CAT"},
      {"cat the", "\ndryphdump PHRASE  docid=0\n   drebytprint TERM docid=0 term=CAT\n   dryswdump STOPWORD  docid=0"},
      {"cat (the = of)", "\ndryphdump PHRASE  docid=0\n   drebytprint TERM docid=0 term=CAT\n   dryswdump STOPWORD  docid=0"},
      {"cat = bird = the", "\ndrebyeprint EQUIVALENCE docid=0 terms=BIRD ..."},
      {"SQE(pets)", "\ndrebysprint SQE docid=0 qname=pets ..."},
  };
  engine.texts = {{"pets", "cat"}};
  for (const auto& c : cases) {
    ASSERT_EQ(parse(c.query, kDrpzFlagsQuery), 0) << c.query << " " << errors();
    DryTree* tree = evaltest::build_tree(kh_, heap, parser, &ix, kDryModeIndex);
    ASSERT_NE(tree, nullptr) << c.query << " " << errors();
    EXPECT_EQ(dump_tree(tree->top, 0), c.dump) << c.query;
    drymfree(tree);
  }
}

}  // namespace
}  // namespace pipelinetest
