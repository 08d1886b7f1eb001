// Evaluation over a fixture index in a real database: the scores of single
// words and of every operator, phrases with stop words, NEAR windows, word
// sets, stop-word refusals, document ids above 2^31, rows longer than a
// fetch buffer, a fetch that must be run again, one-document occurrences
// and the dump lines of each node kind.  The cases that the pipeline test
// runs too, through the real lexer, are the tables of eval_cases.h.
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "eval_cases.h"
#include "eval_fixture.h"
#include "platform/db/call/fault.h"
#include "query/dreby.h"

namespace evaltest {
namespace {

using evalcases::as_words;
using evalcases::HitCase;

class DryTest : public EvalTest {
 protected:
  void SetUp() override {
    EvalTest::SetUp();
    stops.words = {"the", "of", "in"};
  }
};

TEST_F(DryTest, ScoresOfWordsAndOperators) {
  index(as_words(evalcases::kDocs), 2);  // two documents a row: every word spans several rows and batches
  for (const HitCase& c : evalcases::kScores)
    EXPECT_EQ(hits(c.query, c.target), c.hits) << c.query << " from " << c.target;
}

TEST_F(DryTest, PhrasesWithStopWords) {
  index(as_words(evalcases::kDocs));
  for (const HitCase& c : evalcases::kPhrases) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

// In a theme index list 2 of an entry holds the theme's weight share; a
// theme query scores a document by their sum, 64 being 100.
TEST_F(DryTest, ThemeScores) {
  insert_row("t", 1,
             encode({{1, 1, {7}, {64}},
                     {2, 1, {7}, {32}},
                     {3, 1, {7}, {1}},
                     {4, 1, {7}, {0}},
                     {5, 1, {7}, {100}},
                     {5, 2, {7}, {100}},
                     {6, 3, {7}, {20}},
                     {6, 9, {7}, {12}}},
                    0));
  ASSERT_EQ(vcicommit(&kh->lda), 0);
  theme = true;
  EXPECT_EQ(hits("t"), "1:100 2:50 3:1 4:0 5:100 6:50");
  theme = false;
  EXPECT_EQ(hits("t"), "1:10 2:10 3:10 4:10 5:20 6:20") << "the same rows as words";
}

TEST_F(DryTest, NearWindows) {
  index(as_words(evalcases::kNearDocs));
  for (const HitCase& c : evalcases::kNear) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

// NEAR over word sets and phrases whose documents and positions interleave
// in every way: each run ends, with the hits a plain scan of the
// documents gives.
TEST_F(DryTest, NearOverSetsAndPhrasesEnds) {
  index(as_words(evalcases::kInterleavedDocs));
  for (const HitCase& c : evalcases::kInterleaved) EXPECT_EQ(hits(c.query), c.hits) << c.query;
}

TEST_F(DryTest, StopWordsOutsidePhrasesAreRefused) {
  index(as_words(evalcases::kDocs));
  for (const evalcases::RefusalCase& c : evalcases::kRefusals) {
    drueclear(kh);
    const std::string got = hits(c.query);
    if (c.word == nullptr) {
      EXPECT_EQ(got.rfind("ERR", 0), std::string::npos) << c.query << ": " << got;
      continue;
    }
    EXPECT_EQ(got, "ERR 10817") << c.query;
    char text[256] = "";
    kh->errors->text(1, text, sizeof text);
    if (*c.word) {
      EXPECT_NE(std::strstr(text, c.word), nullptr) << c.query << ": " << text;
    }
  }
}

TEST_F(DryTest, WordSets) {
  index(as_words(evalcases::kDocs), 3);
  for (const HitCase& c : evalcases::kWordSets) EXPECT_EQ(hits(c.query), c.hits) << c.query;

  // 161 words: two statements, the second's IN lists mostly bound to nulls.
  insert_row("w0", 100, encode({{100, 1, {}, {}}}, 0));
  insert_row("w16", 101, encode({{101, 1, {}, {}}}, 0));
  insert_row("w160", 102, encode({{102, 1, {}, {}}, {103, 2, {}, {}}}, 0));
  ASSERT_EQ(vcicommit(&kh->lda), 0);
  for (int n : {17, 161}) {
    std::string q = "w0";
    for (int i = 1; i < n; ++i) q += " = w" + std::to_string(i);
    EXPECT_EQ(hits(q), n == 17 ? "100:10 101:10" : "100:10 101:10 102:10 103:10") << n << " words";
  }

  // A word of type 93 (a double-byte run the lexer pass makes) reads every
  // word with its text as prefix.
  ASSERT_EQ(parse("cat"), 0);
  DrpBlock* b = nullptr;
  drpzroot(parser, &b)->type = 93;
  DryTree* tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  std::string out;
  ASSERT_EQ(drymhits(
                tree, 0,
                [](void* u, std::uint32_t doc, std::uint8_t score) {
                  if (doc != 0)
                    *static_cast<std::string*>(u) += std::to_string(doc) + ":" + std::to_string(score) + " ";
                  return 0;
                },
                &out),
            0);
  EXPECT_EQ(out, "1:10 2:30 3:10 4:10 5:10 6:10 7:100 10:30 11:20 12:10 13:10 14:10 ");
  EXPECT_EQ(dump_tree(tree->top, 1), "\n   drebypprint PREFIX docid=-1 term=cat");
  drymfree(tree);
}

// Words of a set up to the longest a query may hold (255 bytes), which
// the shared statement's own bind buffer for :word takes with its NUL,
// between short ones: each word reads its own rows.
TEST_F(DryTest, WordSetsWithLongWords) {
  index(as_words(evalcases::kDocs), 3);
  const std::string cat = hits("cat");
  const std::string both = hits("cat = dog");
  ASSERT_EQ(cat.rfind("ERR", 0), std::string::npos) << cat;
  struct Case {
    std::string query;
    std::string want;
  };
  const std::string w254(254, 'q'), w255(255, 'q');
  const Case cases[] = {
      {w255 + " = cat", cat},
      {"cat = " + w255 + " = dog", both},
      {w254 + " = cat = " + w255 + " = dog", both},
      {w255 + " = " + w254, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(c.query), c.want) << c.query.size() << " bytes";
}

// The shared statement takes a word longer than its bind buffer where it
// stands (no query gives one), and the words after it read their own rows
// again through the buffer.
TEST_F(DryTest, SharedStatementTakesWordsOfAnyLength) {
  index(as_words(evalcases::kDocs), 3);
  ASSERT_EQ(parse("cat"), 0);
  DryTree* tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  DrebyShared* shared = drebyshared(tree, &ix);
  ASSERT_NE(shared, nullptr) << errors();
  auto firsts = [&](const std::string& word) {
    DrebyBatch b;
    if (drebyrows(shared, word.c_str(), 0, &b) != 0) return "ERR " + errors();
    std::string out;
    for (std::int32_t r = 0; r < b.count; ++r) out += std::to_string(b.first_docs[r]) + " ";
    return out;
  };
  const std::string cat = firsts("cat");
  const std::string dog = firsts("dog");
  ASSERT_NE(cat, "");
  ASSERT_NE(dog, "");
  const std::string w255(255, 'q');
  const std::string cases[][2] = {
      {w255 + "q", ""}, {"cat", cat}, {w255 + "qq", ""}, {w255 + "q", ""}, {"dog", dog}, {w255, ""}, {"cat", cat},
  };
  for (const auto& c : cases) EXPECT_EQ(firsts(c[0]), c[1]) << c[0].size() << " bytes";
  drymfree(tree);
}

TEST_F(DryTest, IdsAboveTwoToTheThirtyOne) {
  index(as_words(evalcases::kHighIdDocs));
  for (const HitCase& c : evalcases::kHighIds)
    EXPECT_EQ(hits(c.query, c.target), c.hits) << c.query << " from " << c.target;
}

// A word with rows of every kind around one row longer than a fetch buffer:
// the long row is read whole, never cut and decoded.
TEST_F(DryTest, RowsLongerThanTheFetchBuffer) {
  std::vector<Entry> big;
  for (std::uint32_t d = 10; d < 40010; ++d) big.push_back({d, 1, {1}, {}});
  const std::vector<std::uint8_t> list = encode(big, 0);
  ASSERT_GT(list.size(), 65535u);
  insert_row("big", 1, encode({{1, 1, {}, {}}, {2, 5, {}, {}}}, 0));
  insert_row("big", 10, list);
  insert_row("big", 50000, encode({{50000, 2, {}, {}}, {50001, 1, {}, {}}}, 0));
  insert_row("bigger", 3, encode({{3, 1, {}, {}}}, 0));
  ASSERT_EQ(vcicommit(&kh->lda), 0);
  for (const char* query : {"big", "big = nothing"}) {
    const std::string got = hits(query);
    ASSERT_EQ(got.rfind("ERR", 0), std::string::npos) << got;
    std::string want = "1:10 2:10";
    for (std::uint32_t d = 10; d < 40010; ++d) want += " " + std::to_string(d) + ":10";
    want += " 50000:10 50001:10";
    EXPECT_EQ(got, want) << query;
  }
}

// A word of more rows than one fetch takes, a long row among those after
// the first full batch: the rows come in order, none twice, none lost,
// alone and with another word's reader taking turns on the statement.
TEST_F(DryTest, RowsAfterAFullBatchWithALongRowAmongThem) {
  std::vector<Entry> big;
  for (std::uint32_t d = 100; d < 40100; ++d) big.push_back({d, 1, {1}, {}});
  const std::vector<std::uint8_t> list = encode(big, 0);
  ASSERT_GT(list.size(), 65535u);
  // A full batch of short rows, two more, then the long row.
  const auto shorts = static_cast<std::uint32_t>(kDrebyTermRows + 2);
  std::string want;
  for (std::uint32_t d = 1; d <= shorts; ++d) {
    insert_row("many", d, encode({{d, 1, {}, {}}}, 0));
    want += (want.empty() ? "" : " ") + std::to_string(d) + ":10";
  }
  insert_row("many", 100, list);
  for (std::uint32_t d = 100; d < 40100; ++d) want += " " + std::to_string(d) + ":10";
  insert_row("many", 50000, encode({{50000, 1, {}, {}}}, 0));
  want += " 50000:10";
  std::string both;  // "many & few": the even documents of the short rows
  for (std::uint32_t d = 1; d <= shorts + 3; ++d) {
    insert_row("few", d * 2, encode({{d * 2, 1, {}, {}}}, 0));
    if (d * 2 <= shorts) both += (both.empty() ? "" : " ") + std::to_string(d * 2) + ":10";
  }
  ASSERT_EQ(vcicommit(&kh->lda), 0);
  struct Case {
    const char* query;
    std::string want;
  };
  const Case cases[] = {
      {"many", want},
      {"many = nothing", want},
      {"many & few", both},
  };
  for (const Case& c : cases) EXPECT_EQ(hits(c.query), c.want) << c.query;
}

// A fetch answered with "cancel and execute again" restarts the statement;
// no document comes twice and none is lost.
TEST_F(DryTest, RestartedFetchDeliversNoHitTwice) {
  index(as_words(evalcases::kDocs), 1);  // one document a row: many fetches
  for (const char* query : {"cat", "cat = bird", "cat dog"}) {
    const std::string clean = hits(query);
    for (int nth = 1; nth <= 4; ++nth) {
      vdb::fault_arm(vdb::FaultPoint::kFetch, nth, 8176);
      EXPECT_EQ(hits(query), clean) << query << ", restart at fetch " << nth;
      vdb::fault_clear();
    }
  }
}

// Queries of thousands of words: every word is a reader, and the readers
// of one tree share their statement, so the number of words is bounded
// only by the parser.  Each query's documents are those a plain scan of
// the documents gives.
TEST_F(DryTest, QueriesOfThousandsOfWords) {
  auto word = [](int i) { return "w" + std::to_string(i); };
  auto words = [&](int from, int to) {
    std::string text;
    for (int i = from; i < to; ++i) text += (i > from ? " " : "") + word(i);
    return text;
  };
  std::vector<Doc> docs = {
      {1, words(0, 2000)},                              // the 2,000-word phrase
      {2, words(0, 1000) + " x " + words(1001, 2000)},  // ... with one word other
      {3, words(0, 3000)},                              // every word
      {4, words(0, 2999)},                              // every word but the last
  };
  index(docs);  // one row a word
  // Forty documents of 125 words of w0 .. w999 each, one document a row:
  // a word has more rows than one fetch takes.
  std::vector<Doc> more;
  std::uint32_t seed = 7;
  for (std::uint32_t id = 5; id < 45; ++id) {
    std::string text;
    for (int k = 0; k < 125; ++k) {
      seed = seed * 1103515245u + 12345u;
      text += (k > 0 ? " " : "") + word(static_cast<int>((seed >> 8) % 1000));
    }
    more.push_back({id, text});
  }
  more.push_back({45, "v1 v2 v3"});
  index(more, 1);
  docs.insert(docs.end(), more.begin(), more.end());

  auto join = [&](int from, int to, const char* op) {
    std::string q;
    for (int i = from; i < to; ++i) q += (i > from ? op : "") + word(i);
    return q;
  };
  // The documents a scan finds: any word, every word, the words in a row.
  auto scan = [&](int from, int to, char how) {
    std::set<std::uint32_t> out;
    for (const Doc& d : docs) {
      const std::vector<std::string> w = split(d.text);
      const std::set<std::string> in(w.begin(), w.end());
      int found = 0;
      for (int i = from; i < to; ++i) found += in.count(word(i)) > 0 ? 1 : 0;
      bool hit = how == '|' ? found > 0 : found == to - from;
      if (how == ' ') {
        hit = false;
        for (std::size_t at = 0; !hit && at + static_cast<std::size_t>(to - from) <= w.size(); ++at) {
          bool all = true;
          for (int i = from; all && i < to; ++i) all = w[at + static_cast<std::size_t>(i - from)] == word(i);
          hit = all;
        }
      }
      if (hit) out.insert(d.id);
    }
    return out;
  };
  auto docs_of = [](const std::string& got) {
    std::set<std::uint32_t> out;
    std::istringstream in(got);
    for (std::string hit; in >> hit;) out.insert(static_cast<std::uint32_t>(std::stoul(hit.substr(0, hit.find(':')))));
    return out;
  };
  const struct {
    int from, to;
    const char* op;
    char how;
  } cases[] = {
      {0, 1000, " | ", '|'},  // 1,000 words ORed
      {0, 2000, " ", ' '},    // a 2,000-word phrase
      {0, 3000, " & ", '&'},  // 3,000 words ANDed
      {1000, 2000, " , ", '|'}, {500, 2500, " & ", '&'},
  };
  for (const auto& c : cases) {
    const std::string q = join(c.from, c.to, c.op);
    SCOPED_TRACE(std::to_string(c.to - c.from) + " words, '" + c.op + "'");
    const std::string got = hits(q);
    ASSERT_EQ(got.rfind("ERR", 0), std::string::npos) << got;
    const std::set<std::uint32_t> want = scan(c.from, c.to, c.how);
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(docs_of(got), want);
  }
  // A thousand word sets, and one set of 2,000 words.
  std::string sets;
  for (int i = 0; i < 1000; ++i) sets += (i > 0 ? " | (" : "(") + word(i) + " = " + word(i + 1) + ")";
  EXPECT_EQ(docs_of(hits(sets)), scan(0, 1001, '|'));
  EXPECT_EQ(docs_of(hits(join(0, 2000, " = "))), scan(0, 2000, '|'));
  // The same word a thousand times over, and a thousand words no document
  // holds beside one that one does.
  std::string same = "w1";
  for (int i = 1; i < 1000; ++i) same += " | w1";
  EXPECT_EQ(docs_of(hits(same)), scan(1, 2, '|'));
  std::string none = "v2";
  for (int i = 0; i < 1000; ++i) none += " | z" + std::to_string(i);
  EXPECT_EQ(hits(none), "45:10");
}

TEST_F(DryTest, StoredQueryResults) {
  auto row = [&](const char* name, const char* session, std::uint32_t first,
                 std::vector<std::pair<std::uint32_t, std::uint8_t>> entries) {
    std::vector<std::uint8_t> v;
    for (auto [id, score] : entries) {
      for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(id >> s));
      v.push_back(score);
    }
    v.insert(v.end(), {0, 0, 0, 0});
    vci::CursorArea cda;
    ASSERT_EQ(VOPEN(&cda, &kh->lda), 0);
    ASSERT_EQ(VPARSE(&cda, "insert into DR_00001_SQR values (:n, :s, :f, :r)"), 0);
    std::uint32_t f = first;
    ASSERT_EQ(VBNDRV(&cda, ":n", -1, const_cast<char*>(name), static_cast<int>(std::strlen(name) + 1), 5), 0);
    ASSERT_EQ(VBNDRV(&cda, ":s", -1, const_cast<char*>(session), static_cast<int>(std::strlen(session) + 1), 5), 0);
    ASSERT_EQ(VBNDRV(&cda, ":f", -1, &f, 4, vci::kExtUnsigned), 0);
    ASSERT_EQ(VBNDRV(&cda, ":r", -1, v.data(), static_cast<int>(v.size()), vci::kExtLongRaw), 0);
    ASSERT_EQ(VEXN(&cda, 1, 0), 0);
    VCLOSE(&cda);
  };
  row("PETS", "SYSTEM", 3, {{3, 40}, {9, 70}});
  row("PETS", "17", 12, {{12, 5}, {3000000000u, 99}});
  row("PETS", "99", 20, {{20, 50}});
  row("OTHER", "17", 1, {{1, 10}});
  ASSERT_EQ(vcicommit(&kh->lda), 0);
  EXPECT_EQ(hits("SQE(pets)"), "3:40 9:70 12:5 3000000000:99");
  EXPECT_EQ(hits("SQE(pets)", 10), "12:5 3000000000:99");
  EXPECT_EQ(hits("SQE(pets)", 3000000001u), "");
  EXPECT_EQ(hits("SQE(pets) & SQE(other)"), "");
}

TEST_F(DryTest, OccurrencesInOneDocument) {
  for (const evalcases::OccurCase& c : evalcases::kOccurrences) {
    int open = -1;
    EXPECT_EQ(occurs(c.query, evalcases::kOneDoc.words, &open), c.occurs) << c.query;
    EXPECT_EQ(open, 0) << c.query << ": every lookup released";
  }
}

TEST_F(DryTest, DumpLines) {
  index(as_words(evalcases::kDocs));
  for (const evalcases::DumpCase& c : evalcases::kDumps) {
    ASSERT_EQ(parse(c.query), 0) << c.query;
    DryTree* tree = build(kDryModeIndex);
    ASSERT_NE(tree, nullptr) << c.query << " " << errors();
    EXPECT_EQ(dump_tree(tree->top, 0), c.dump) << c.query;
    drymfree(tree);
  }
  // An ended node shows -1; the blanks stop at 45.
  ASSERT_EQ(parse("zebra"), 0);
  DryTree* tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  ASSERT_EQ(tree->top->head.ops.next(kh, heap, tree->top, 0, 0), 0);
  EXPECT_EQ(dump_tree(tree->top, 20), "\n" + std::string(45, ' ') + "drebytprint TERM docid=-1 term=zebra");
  drymfree(tree);
}

TEST_F(DryTest, RunsAndFailuresTheTreeReports) {
  index(as_words(evalcases::kDocs));
  ASSERT_EQ(parse("cat"), 0);
  DryTree* tree = nullptr;
  drueclear(kh);
  EXPECT_EQ(drymcreate(kh, heap, parser, &tree, drebytnew, drebypnew, drebyenew, drebysnew, &ix, 2, 0, nullptr), 1);
  EXPECT_EQ(errors(), "50600") << "a bad mode";
  tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  int calls = 0;
  EXPECT_EQ(drymhits(
                tree, 0,
                [](void* u, std::uint32_t, std::uint8_t) {
                  ++*static_cast<int*>(u);
                  return 2;
                },
                &calls),
            0);
  EXPECT_EQ(calls, 1) << "a callback answering 2 stops at once";
  drueclear(kh);
  EXPECT_EQ(tree->top->head.ops.pos(kh, heap, tree->top, 0, 0), 2);
  DryNode* leaf = tree->top;
  drymfree(tree);

  // A node operation the kind does not have pushes an internal error.
  ASSERT_EQ(parse("cat & dog"), 0);
  tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  drueclear(kh);
  EXPECT_EQ(tree->top->head.ops.nextid(kh, heap, tree->top, 0, 0), 1);
  EXPECT_EQ(errors(), "50600");
  drymfree(tree);
  (void)leaf;

  // A query-tree type without an evaluation node: the build fails with
  // the "not supported" line and an internal error.
  ASSERT_EQ(parse("cat : 5"), 0);
  drueclear(kh);
  EXPECT_EQ(build(kDryModeIndex), nullptr);
  EXPECT_EQ(errors(), "50600");

  // A tree whose top ends at once calls back once, with (0, 0).
  ASSERT_EQ(parse("zebra"), 0);
  tree = build(kDryModeIndex);
  ASSERT_NE(tree, nullptr);
  std::vector<std::uint32_t> seen;
  EXPECT_EQ(drymhits(
                tree, 0,
                [](void* u, std::uint32_t doc, std::uint8_t) {
                  static_cast<std::vector<std::uint32_t>*>(u)->push_back(doc);
                  return 0;
                },
                &seen),
            0);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{0});
  drymfree(tree);
}

}  // namespace
}  // namespace evaltest
