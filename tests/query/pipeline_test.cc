// The query side through the real basic lexer and stop list: the trees the
// expansion passes make under each caller's flag word, the hits of queries
// over an index written from documents that the same lexer tokenized,
// phrases with stop words, NEAR windows, word sets, document ids above
// 2^31, one-document occurrences and the dumps of the nodes built.  The
// cases that the evaluation test runs too, on words indexed as written,
// are the tables of eval_cases.h; each test here adds the cases only the
// lexer and the passes make.
#include <cstddef>
#include <span>

#include "eval_cases.h"
#include "pipeline_fixture.h"
#include "support/kernel_errors.h"

namespace pipelinetest {
namespace {

using evalcases::as_texts;
using evalcases::HitCase;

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

TEST_F(PipelineTest, ScoresOfWordsAndOperators) {
  index(as_texts(evalcases::kDocs), 2);  // two documents a row: every word spans several rows
  for (const HitCase& c : evalcases::kScores)
    EXPECT_EQ(hits(c.query, c.target), c.hits) << c.query << " from " << c.target;
  const HitCase cases[] = {
      {"CAT", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"{e-mail}", "15:10"},
      {"3.14 & r2d2", "15:10"},
      {"cat : 3", "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 12:10 13:10 14:10"},
      {"cat%", "ERR parse 50935 50935"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

TEST_F(PipelineTest, PhrasesWithStopWords) {
  index(as_texts(evalcases::kDocs));
  for (const HitCase& c : evalcases::kPhrases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  const HitCase cases[] = {
      {"Dog cat", "10:20 12:10"},
      {"{dog-bird}", "8:10"},
      {"{cat-of-dog}", "4:10"},
      {"{the-cat}", "3:10 5:10"},
      // Only word sets that hold a stop word: each start is counted once
      // and the walk ends when their positions run out.
      {"(of = cat) (of = dog)", "1:10 2:10 4:20 10:30 14:10"},
      {"(the = cat) (of = dog)", "1:10 2:10 4:10 10:30 13:10 14:20"},
  };
  for (const HitCase& c : cases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  // Outside a phrase a stop word is refused; the text names it as the
  // lexer gave it.
  for (const evalcases::RefusalCase& c : evalcases::kRefusals) {
    const std::string got = hits(c.query);
    if (c.word == nullptr) {
      EXPECT_EQ(got.rfind("ERR", 0), std::string::npos) << c.query << ": " << got;
      continue;
    }
    EXPECT_EQ(got, "ERR 10817") << c.query;
    const std::string text = support::error_text(kh_, 1);
    EXPECT_NE(text.find(evalcases::upper(c.word)), std::string::npos) << c.query << ": " << text;
  }
}

// A word of the double-byte kinds (93, 94) reads every word with its text
// as prefix, merged by document and, inside a phrase, by position.
TEST_F(PipelineTest, PrefixMergesByDocumentAndPosition) {
  index(as_texts(evalcases::kDocs), 3);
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
  index(as_texts(evalcases::kDocs), 3);
  for (const HitCase& c : evalcases::kWordSets) EXPECT_EQ(hits(c.query), c.hits) << c.query;
  EXPECT_EQ(hits("mail = {e-mail}"), "15:20");
}

TEST_F(PipelineTest, NearWindows) {
  index(as_texts(evalcases::kNearDocs));
  for (const HitCase& c : evalcases::kNear) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

// NEAR over word sets and phrases whose documents and positions interleave
// in every way: each run ends, with the hits a plain scan of the documents
// gives.
TEST_F(PipelineTest, NearOverSetsAndPhrasesEnds) {
  index(as_texts(evalcases::kInterleavedDocs));
  for (const HitCase& c : evalcases::kInterleaved) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

TEST_F(PipelineTest, IdsAboveTwoToTheThirtyOne) {
  index(as_texts(evalcases::kHighIdDocs));
  for (const HitCase& c : evalcases::kHighIds)
    EXPECT_EQ(hits(c.query, c.target), c.hits) << c.query << " from " << c.target;
}

TEST_F(PipelineTest, OccurrencesInOneDocument) {
  engine.texts = {{"pets", "Cat | dog"}};
  index(as_texts({evalcases::kOneDoc}));
  const evalcases::OccurCase cases[] = {
      {"CAT", "(4,1,3,100) (38,9,3,100)"},
      {"{mat. With}", "(19,5,9,100)"},
      {"{cat-sat}", "(4,1,7,100)"},
      {"SQE(pets)", "(4,1,3,100) (33,8,3,100) (38,9,3,100)"},
      {"SQE(pets) & sat", "(4,1,3,100) (8,2,3,100) (33,8,3,100) (38,9,3,100)"},
  };
  for (const auto& table :
       {std::span<const evalcases::OccurCase>(evalcases::kOccurrences), std::span<const evalcases::OccurCase>(cases)}) {
    for (const evalcases::OccurCase& c : table) {
      int open = -1;
      EXPECT_EQ(occurs(c.query, evalcases::kOneDoc.id, &open), c.occurs) << c.query;
      EXPECT_EQ(open, 0) << c.query << ": every lookup released";
    }
  }
}

TEST_F(PipelineTest, DumpLines) {
  index(as_texts(evalcases::kDocs));
  const evalcases::DumpCase cases[] = {
      {"{e-mail} ; cat",
       "\ndryndump NEAR  docid=0"
       "\n   dryphdump PHRASE  docid=0"
       "\n      drebytprint TERM docid=0 term=e"
       "\n      drebytprint TERM docid=0 term=mail"
       "\n   drebytprint TERM docid=0 term=cat"},
  };
  engine.texts = {{"pets", "cat"}};
  for (const auto& table :
       {std::span<const evalcases::DumpCase>(evalcases::kDumps), std::span<const evalcases::DumpCase>(cases)}) {
    for (const evalcases::DumpCase& c : table) {
      ASSERT_EQ(parse(c.query, kDrpzFlagsQuery), 0) << c.query << " " << errors();
      DryTree* tree = evaltest::build_tree(kh_, heap, parser, &ix, kDryModeIndex);
      ASSERT_NE(tree, nullptr) << c.query << " " << errors();
      EXPECT_EQ(evaltest::dump_tree(tree->top, 0), evalcases::upper_terms(c.dump)) << c.query;
      drymfree(tree);
    }
  }
}

// The readers' statement kept in the engine's home from one tree to the
// next (DrebyIndex::home): every query answers as through a tree without
// a home, whether the tree before it ended in the middle of a word's rows
// (a full batch of sixteen rows leaves the statement open on the next
// ones) or at their end; the next tree takes up the same statement; one
// made for another index table is not taken up; the home's drop frees it.
TEST_F(PipelineTest, TheReadersStatementKeptBetweenTreesAnswersAsTheirOwn) {
  std::vector<Doc> docs;
  for (std::uint32_t id = 1; id <= 40; ++id)
    docs.push_back({id, std::string("cat dog") + (id % 7 == 0 ? " mouse" : "") + (id == 20 ? " owl" : "")});
  index(docs, 1);  // a row a document: "cat" and "dog" have forty rows each
  plat::Heap* home_heap = nullptr;
  ASSERT_EQ(drumheap(kh_, kh_->heaps, &home_heap, nullptr, DRUM_HERE), 0);
  DrebyHome home{nullptr, nullptr, home_heap};
  DrebyIndex kept_ix = ix;
  kept_ix.home = &home;
  const auto through = [&](DrebyIndex* index, const std::string& query) {
    if (parse(query, kDrpzFlagsQuery) != 0) return "parse: " + errors();
    return evaltest::run_hits(kh_, evaltest::build_tree(kh_, heap, parser, index, kDryModeIndex), 0);
  };
  // "cat & owl" ends at document 20, the statement open on "cat"'s rows
  // after its second full batch.
  const char* const queries[] = {"cat & owl", "cat", "dog & mouse", "owl", "cat | owl", "mouse", "dog"};
  void* first = nullptr;
  for (const char* q : queries) {
    SCOPED_TRACE(q);
    const std::string want = through(&ix, q);
    ASSERT_EQ(want.rfind("ERR", 0), std::string::npos) << want;
    EXPECT_EQ(through(&kept_ix, q), want);
    ASSERT_NE(home.kept, nullptr);
    if (first == nullptr) first = home.kept;
    EXPECT_EQ(home.kept, first);  // taken up and put back, not made again
  }
  // Another index table, without "owl": the statement kept for the first
  // one is not the one that reads it, nor for a table whose name begins
  // with the first one's.
  for (const char* table : {"DR_00001_I1T2", "DR_00001_I1T1X"}) {
    SCOPED_TRACE(table);
    ASSERT_EQ(support::exec(&kh_->lda, std::string("create table ") + table +
                                           " (word_text varchar2(64) not null, first_doc number(38) "
                                           "not null, doclsize smallint, word_info long raw)"),
              0);
    ASSERT_EQ(support::exec(&kh_->lda, std::string("insert into ") + table +
                                           " select * from DR_00001_I1T1 where word_text <> 'OWL'"),
              0);
    EXPECT_EQ(through(&kept_ix, "owl"), through(&ix, "owl"));  // the first table's statement kept
    DrebyIndex other = kept_ix;
    other.table = table;
    EXPECT_EQ(through(&other, "owl"), "");
    EXPECT_EQ(through(&other, "cat & mouse"), through(&ix, "cat & mouse"));
    EXPECT_EQ(through(&kept_ix, "owl"), through(&ix, "owl"));
  }
  EXPECT_NE(home.kept, nullptr);
  drebyhomedrop(&home);
  EXPECT_EQ(home.kept, nullptr);
  EXPECT_EQ(drumheapfree(kh_, kh_->heaps, home_heap), 0);
}

}  // namespace
}  // namespace pipelinetest
