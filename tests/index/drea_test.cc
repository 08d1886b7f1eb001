// The NOOP ENGINE: its trace of bind and populate over a real filter,
// lexer and stop list, its made-up hits, a token type it cannot print, and
// the slots it does not serve.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::tdoc_count;

// Fills one score per hit of the query that the engine makes up. The first five scores are fixed
// exactly and every score must lie from 50 to 99.
TEST(DreaScores, FirstHitsOfTheMadeUpQuery) {
  std::uint8_t scores[kDreaHits];
  dreascores(scores);
  // Copied into ints so that a failure prints numbers rather than characters.
  const std::vector<int> first(scores, scores + 5);
  EXPECT_EQ(first, (std::vector<int>{82, 68, 78, 80, 54}));
  for (std::uint8_t s : scores) {
    EXPECT_GE(s, 50);
    EXPECT_LE(s, 99);
  }
}

// A lexer stand-in that hands out one document of the given tokens.
struct OneDocLexer {
  // Kept as the first member: the engine gets a DrlLexer pointer to this struct, and onedoc turns
  // it back into the whole struct at the same address.
  DrlLexer head;
  std::vector<DrlToken> tokens;
  // Set by the first start call, so a second call ends the documents.
  bool given = false;
  // Set by the first tokens call, so the token array is handed out only once.
  bool served = false;
  // Key buffer handed to the engine by start; it must outlive the populate call.
  char key[8] = "K1";
};
OneDocLexer* onedoc(void* l) { return reinterpret_cast<OneDocLexer*>(l); }

void setup(OneDocLexer* lx) {
  lx->head.head = DrdTemplate{kDrdClassLexer, 1, nullptr};
  lx->head.ops.precount = [](DrlLexer*, std::int32_t* n) {
    *n = 1;
    return 0;
  };
  lx->head.ops.start = [](DrlLexer* l, std::int32_t* op, char** key) {
    OneDocLexer* o = onedoc(l);
    // A second call returns 2, meaning no more documents; the first call gives op 1 and the key
    // "K1".
    if (o->given) return 2;
    o->given = true;
    *op = 1;
    *key = o->key;
    return 0;
  };
  // Always returns 2. The first call hands out the whole token vector; later calls hand out a
  // count of 0 from the same array.
  lx->head.ops.tokens = [](DrlLexer* l, int, DrlToken** toks, int* n) {
    OneDocLexer* o = onedoc(l);
    *toks = o->tokens.data();
    *n = o->served ? 0 : static_cast<int>(o->tokens.size());
    o->served = true;
    return 2;
  };
}

TEST_F(EngineTest, NoopTracesBindAndEveryTokenOfEveryDocument) {
  policy(1, 2);
  // The test document count; the expected trace shows it as Precount = 2 and as fetches for keys 0
  // and 1.
  tdoc_count() = 2;
  ASSERT_EQ(dreppopx(kh_, 1, 1, 1, 5, 'C'), 0) << stack_text();
  const std::string expected =
      "TEST ENGINE: dreabnd \n"
      "class = 7, obj = 2, name = NOOP ENGINE \n"
      "cid = 1, prfid = 301  \n\n"
      "TEST ENGINE: dreapopx \n"
      "class = 7, obj = 2, name = NOOP ENGINE \n\n"
      "Precount = 2\n"
      "\nFETCH : key = 0, op = 1 \n";
  const std::string out = log();
  // The bind and opening lines must come first and in order, so they are compared as an exact
  // prefix.
  ASSERT_EQ(out.substr(0, expected.size()), expected) << out;
  // The later token and fetch lines are only searched for anywhere in the log, not checked for
  // position.
  for (const char* line : {"THIS                 : 01 04 00 00000\n", "DOCUMENT             : 01 08 00 00020\n",
                           "0                    : 02 01 00 00029\n_EOD                 : 07 00 00 00000\n",
                           "\nEND OF FETCH\n\nFETCH : key = 1, op = 1 \n", "\nEND OF FETCH\n\nEND OF ROWS\n\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n---\n" << out;
}

TEST_F(EngineTest, NoopPrintsAThemeTokenAsABadTokenType) {
  policy(1, 2);
  DrdPolicy* p = drdcpolicy(kh_, 1);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(drepload(kh_, 1), 0) << stack_text();
  auto* e = static_cast<DreEngine*>(p->comp[kDrdClassEngine - 1].object);
  OneDocLexer lx;
  setup(&lx);
  // A word token, a theme token, and the end token that closes the document.
  lx.tokens = {DrlToken{"CAT", 1, 0, 3, kDrlTypeWord, 0, 1, 3}, DrlToken{"ANIMALS", 0, 7, 7, kDrlTypeTheme, 0, 9, 0},
               DrlToken{nullptr, 0, 0, 0, kDrlTypeEnd, 0, 1, 0}};
  // Only log output written after this point is checked.
  const std::size_t before = log().size();
  // Populate is called directly on the loaded engine object, bypassing dreppopx, so no bind trace
  // comes before the tokens.
  ASSERT_EQ(e->ops.populate(e, &lx, nullptr, nullptr, 0, 0, 'C'), 0);
  const std::string out = log().substr(before);
  EXPECT_NE(out.find("CAT                  : 01 03 00 00001\n"
                     "   dreapopx : BAD TOKEN TYPE 11 \n"
                     "CAT                  : 11 07 00 00000\n"
                     "_EOD                 : 07 00 00 00000\n"),
            std::string::npos)
      << out;
}

// A result handler stand-in: records what it is given.
struct Handler {
  DrdTemplate head{11, 1, nullptr};
  void (*bind)() = nullptr;
  // Filled per case by the test; it records every key with its score and returns answer.
  int (*add_keys)(void*, std::int32_t, const char* const*, const std::uint8_t*);
  int (*finish)(void*);
  void (*slot3)() = nullptr;
  void (*destroy)() = nullptr;
  // Used instead of add_keys when the query's idflag is 1.
  int (*add_ids)(void*, std::int32_t, const std::uint32_t*, const std::uint8_t*);
  // One entry per hit, as "key:score" or "id:score".
  std::vector<std::string> got;
  // Returned by both add callbacks. In the cases below, 0 and 2 let the query succeed, while 1
  // makes it fail with result 1.
  int answer = 0;
  // Set by finish; a query failed by its handler is expected never to call it.
  bool finished = false;
};

TEST_F(EngineTest, NoopQueryHandsThirtyHitsByKeyOrById) {
  policy(1, 2);
  ASSERT_EQ(drepload(kh_, 1), 0) << stack_text();
  auto* e = static_cast<DreEngine*>(drdcpolicy(kh_, 1)->comp[kDrdClassEngine - 1].object);
  struct Case {
    int idflag;
    int answer;
    int result;
    const char* first;  // first hit as the handler saw it
    const char* tail;   // end of the trace
  };
  const Case cases[] = {
      {0, 0, 0, "0:82", "END OF QUERY\n\n"},
      {1, 0, 0, "1:82", "END OF QUERY\n\n"},
      {0, 2, 0, "0:82", "END OF QUERY\n\n"},  // enough: no failure
      {0, 1, 1, "0:82", "\n\n ***** ERROR (RESULTER) rc = 1\n\n"},
  };
  for (const Case& c : cases) {
    Handler h;
    h.answer = c.answer;
    h.add_keys = [](void* o, std::int32_t n, const char* const* keys, const std::uint8_t* s) {
      auto* hh = static_cast<Handler*>(o);
      for (int i = 0; i < n; ++i) hh->got.push_back(std::string(keys[i]) + ":" + std::to_string(s[i]));
      return hh->answer;
    };
    h.add_ids = [](void* o, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* s) {
      auto* hh = static_cast<Handler*>(o);
      for (int i = 0; i < n; ++i) hh->got.push_back(std::to_string(ids[i]) + ":" + std::to_string(s[i]));
      return hh->answer;
    };
    h.finish = [](void* o) {
      static_cast<Handler*>(o)->finished = true;
      return 0;
    };
    const std::size_t before = log().size();
    EXPECT_EQ(e->ops.query(e, nullptr, &h, nullptr, c.idflag, 0, 0, nullptr, 0, 0, 0), c.result);
    // All 30 hits reach the handler even when it fails the query.
    ASSERT_EQ(h.got.size(), 30u);
    EXPECT_EQ(h.got[0], c.first);
    // Keys run from "0" to "29", but ids run from 1 to 30.
    EXPECT_EQ(h.got[29].substr(0, 3), c.idflag ? "30:" : "29:");
    // Finish is expected only when the handler did not fail.
    EXPECT_EQ(h.finished, c.answer != 1);
    const std::string out = log().substr(before);
    // A failing handler ends the trace with the RESULTER error line instead of END OF QUERY.
    EXPECT_EQ(out.substr(out.size() - std::strlen(c.tail)), c.tail) << out;
  }
}

TEST_F(EngineTest, NoopLeavesStoredQueriesAndOneDocumentQueriesUnservedWithoutAnError) {
  policy(1, 2);
  ASSERT_EQ(drepload(kh_, 1), 0) << stack_text();
  auto* e = static_cast<DreEngine*>(drdcpolicy(kh_, 1)->comp[kDrdClassEngine - 1].object);
  const std::size_t before = log().size();
  char buf[16];
  // Each unserved slot returns 1, but raises no kernel error and prints nothing, as the checks
  // after the seventh call show.
  EXPECT_EQ(e->ops.sqstore(e, "Q", "1", "cat", nullptr, 0), 1);
  EXPECT_EQ(e->ops.sqdrop(e, "Q", "1", 0), 1);
  EXPECT_EQ(e->ops.sqrefresh(e, "Q", "1", nullptr, 1), 1);
  EXPECT_EQ(e->ops.sqpurge(e, "1"), 1);
  EXPECT_EQ(e->ops.sqcheck(e, "Q", "1", buf, sizeof buf, ""), 1);
  EXPECT_EQ(e->ops.docquery(e, nullptr, nullptr, nullptr, nullptr, "1", nullptr, 1), 1);
  EXPECT_EQ(e->ops.notsup(e), 1);
  EXPECT_EQ(druecount(kh_), 0);
  EXPECT_EQ(log().size(), before);  // and nothing printed
  const char* patterns[] = {"AB%", "X_Y"};
  EXPECT_EQ(e->ops.like(e, patterns, 2, nullptr, nullptr, nullptr, 50), 0);
  // With no patterns, the trace still prints an inw[0] field, left empty.
  EXPECT_EQ(e->ops.like(e, patterns, 0, nullptr, nullptr, nullptr, 7), 0);
  EXPECT_EQ(log().substr(before),
            "TEST ENGINE: drealik \nclass = 7, obj = 2, name = NOOP ENGINE \nnoinw=2, inw[0]=AB%, maxoutw=50 \n\n"
            "TEST ENGINE: drealik \nclass = 7, obj = 2, name = NOOP ENGINE \nnoinw=0, inw[0]=, maxoutw=7 \n\n");
  // Calls end through a pointer to member of DreOps.
  for (auto op : {&DreOps::end}) EXPECT_EQ((e->ops.*op)(e, 1, 'C'), 0);
  EXPECT_EQ(e->ops.begin(e, 1, 1, 'C'), 0);
  EXPECT_EQ(e->ops.drop(e, 1), 0);
  EXPECT_EQ(e->ops.truncate(e), 0);
  EXPECT_EQ(e->ops.optbegin(e, 1, 0), 0);
  EXPECT_EQ(e->ops.optimize(e, 1, 1, 1, 0), 0);
  EXPECT_EQ(e->ops.optend(e, 1), 0);
  EXPECT_EQ(e->ops.release(e), 0);
  // Each of the remaining slots logs only its name and the engine header, then returns 0.
  for (const char* name : {"dreaendx", "dreabegx", "dreadrpx", "dreatrnx", "dreabnox", "dreaoptx", "dreaenox"})
    EXPECT_NE(log().find(std::string("TEST ENGINE: ") + name + " \nclass = 7, obj = 2, name = NOOP ENGINE \n\n"),
              std::string::npos)
        << name;
}

}  // namespace
