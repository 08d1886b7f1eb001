// The pipeline test of a policy (dreptest) over the real dictionary,
// datastores, filter, lexer and stop list: the document as the datastore and
// the filter hand it on (the test document source), the access rule, the
// tag text, and the query steps on a policy indexed by the real Base engine
// over a table of the test: the highlight rows of a query's hits and the
// text with each hit marked.
#include "query/drept.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/drrd.h"
#include "index/drebeval.h"
#include "index/drebh.h"
#include "query/drpz.h"
#include "support/cursor.h"
#include "support/engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::tdoc_count;

// A stand-in theme lexer: a basic lexer that presents itself as the theme
// lexer and hands a query's words over as theme tokens.
DrlOps& basic_ops() {
  static DrlOps ops{};
  return ops;
}
bool& querying() {
  static bool q = false;
  return q;
}
int theme_query(DrlLexer* l, const char* text, std::uint8_t wildcard) {
  querying() = true;
  return basic_ops().query(l, text, wildcard);
}
int theme_start(DrlLexer* l, std::int32_t* op, char** key) {
  querying() = false;
  return basic_ops().start(l, op, key);
}
int theme_tokens(DrlLexer* l, int max, DrlToken** toks, int* n) {
  const int rc = basic_ops().tokens(l, max, toks, n);
  if (rc == 1 || !querying()) return rc;
  for (int i = 0; i < *n; ++i) {
    DrlToken& t = (*toks)[i];
    if (t.type != kDrlTypeWord) continue;
    t.type = kDrlTypeTheme;
    t.offset = 1;  // share total
    t.value = 1;
    t.weight = 1;
  }
  return rc;
}
void* theme_lexer(KernelHandle* kh, plat::Heap* heap) {
  auto* lx = static_cast<DrlLexer*>(drlacreate(kh, heap));
  if (lx == nullptr) return nullptr;
  basic_ops() = lx->ops;
  lx->head.obj = kDrlTemplateTheme;
  lx->ops.query = theme_query;
  lx->ops.start = theme_start;
  lx->ops.tokens = theme_tokens;
  return lx;
}

// A lexer of one document of `count` tokens `word`, each 2 bytes after the
// last (offset 2i, span 1), handed over 255 at a time.
struct DocLexer {
  DrlLexer head;
  std::string word;
  int count = 0;
  int at = 0;
  std::vector<DrlToken> batch;
};
int doc_start(DrlLexer* l, std::int32_t*, char**) {
  reinterpret_cast<DocLexer*>(l)->at = 0;
  return 0;
}
int doc_tokens(DrlLexer* l, int, DrlToken** out, int* n) {
  auto* d = reinterpret_cast<DocLexer*>(l);
  d->batch.clear();
  for (; d->at < d->count && d->batch.size() < 255; ++d->at)
    d->batch.push_back(
        DrlToken{d->word.c_str(), 2 * d->at, 0, static_cast<std::uint8_t>(d->word.size()), kDrlTypeWord, 0, 1, 1});
  const bool last = d->at == d->count;
  if (last) d->batch.push_back(DrlToken{nullptr, 0, 0, 0, kDrlTypeEnd, 0, 0, 0});
  *out = d->batch.data();
  *n = static_cast<int>(d->batch.size());
  return last ? 2 : 0;
}

// A highlight sink (class 12) that keeps each add's entries.
struct Sink {
  DrdTemplate head{12, 1, nullptr};
  void (*slot0)() = nullptr;
  int (*add)(void*, std::int32_t, const std::int32_t*, const std::int32_t*, const std::int32_t*);
  std::vector<int> batches;
  std::vector<std::string> first;  // "offset:length:strength" of each batch's first entry
  int fail_at = -1;                // the add (from 0) that fails
};
int sink_add(void* obj, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
             const std::int32_t* strengths) {
  auto* s = static_cast<Sink*>(obj);
  if (static_cast<int>(s->batches.size()) == s->fail_at) return 1;
  s->batches.push_back(n);
  s->first.push_back(std::to_string(offsets[0]) + ":" + std::to_string(lengths[0]) + ":" +
                     std::to_string(strengths[0]));
  return 0;
}

class DreptTest : public EngineTest {
 protected:
  void TearDown() override {
    drebeval(nullptr);
    EngineTest::TearDown();
  }

  // Policy `id` of SCOTT over table DOCS (ID, BODY) with the direct
  // datastore, the lexer of object `lexer` and the real Base engine, its
  // documents `docs` (keys 1, 2, ...) indexed.
  void indexed(int id, const std::vector<std::string>& docs, int lexer = 1) {
    enginetest::engine_parts() = *drebwire();
    ASSERT_EQ(exec("create table docs (id number primary key, body long)"), 0);
    for (std::size_t i = 0; i < docs.size(); ++i)
      ASSERT_EQ(exec("insert into docs values (" + std::to_string(i + 1) + ", '" + docs[i] + "')"), 0);
    ASSERT_EQ(exec("commit"), 0);
    const std::string n = std::to_string(id);
    const std::string ds = std::to_string(200 + id), en = std::to_string(300 + id), lx = std::to_string(400 + id);
    dictionary({
        "insert into dr$preference values (" + ds + ", 'DS" + n + "', 'SCOTT', 1, 1)",
        "insert into dr$preference values (" + en + ", 'EN" + n + "', 'SCOTT', 1, 7)",
        "insert into dr$preference values (" + lx + ", 'LX" + n + "', 'SCOTT', " + std::to_string(lexer) + ", 4)",
        "insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_text_type, "
        "pol_key_name, pol_key_type) values (" +
            n + ", 'P" + n + "', 'SCOTT', 'DOCS', 'BODY', '8', 'ID', '2')",
        "insert into dr$policy_preference values (" + n + ", 0, " + ds + ")",
        "insert into dr$policy_preference values (" + n + ", 3, " + lx + ")",
        "insert into dr$policy_preference values (" + n + ", 6, " + en + ")",
    });
    ASSERT_EQ(drepbegx(kh_, 1, id, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(dreppopx(kh_, id, 1, 1, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(drependx(kh_, id, 1, 'C'), 0) << stack_text();
    ASSERT_EQ(exec("create table hl (id number, offset number, length number, strength number)"), 0);
    ASSERT_EQ(exec("create table mk (id number, document long)"), 0);
  }

  // The highlight rows of output id `outid`, "offset:length:strength" each.
  std::string hl(int outid) {
    return column("select offset || ':' || length || ':' || strength from hl where id = " + std::to_string(outid) +
                  " order by offset");
  }
  // The marked text of output id `outid` (a missing row: "~").
  std::string mk(int outid) {
    support::Cursor cur(&lda_);
    std::vector<char> buf(65536);
    std::int16_t ind = 0;
    const std::string sql = "select document from mk where id = " + std::to_string(outid);
    EXPECT_EQ(cur.code(), 0);
    EXPECT_EQ(VPARSE(cur.get(), sql.c_str(), -1, 0, 2), 0);
    EXPECT_EQ(VDEFIN(cur.get(), 1, buf.data(), static_cast<std::int32_t>(buf.size()), 5, -1, &ind), 0);
    EXPECT_EQ(VEXN(cur.get(), 1, 0), 0);
    if (VFETCH(cur.get()) != 0 || ind == -1) return "~";
    return buf.data();
  }
};

TEST_F(DreptTest, MissingPolicyIsABareFailure) {
  const DreptestTables none{"NULL", "NULL", "NULL", "NULL", "NULL"};
  EXPECT_EQ(dreptest(kh_, "SCOTT", 99, "NULL", "1", 1, &none, "NULL"), 1);
  EXPECT_EQ(druecount(kh_), 0);
}

TEST_F(DreptTest, OnlyTheOwnerOrAnAdministratorMayTest) {
  policy(4, 1, {}, "ALICE");
  const DreptestTables none{"NULL", "NULL", "NULL", "NULL", "NULL"};
  // As one that does not exist (99): SCOTT does not even see its row.
  EXPECT_EQ(dreptest(kh_, "SCOTT", 99, "NULL", "1", 1, &none, "NULL"), 1);
  const std::vector<int> missing = stack();
  drueclear(kh_);
  EXPECT_EQ(dreptest(kh_, "SCOTT", 4, "NULL", "1", 1, &none, "NULL"), 1);
  EXPECT_EQ(stack(), missing);
  EXPECT_EQ(seen(), std::vector<std::string>{});
}

TEST_F(DreptTest, WritesTheDocumentAsDatastoreAndFilterHandIt) {
  ASSERT_EQ(exec("create table dsout (id number, document long)"), 0);
  ASSERT_EQ(exec("create table fout (id number, document long)"), 0);
  policy(5, 2);
  tdoc_count() = 10;
  const DreptestTables tables{"DSOUT", "FOUT", "NULL", "NULL", "NULL"};
  ASSERT_EQ(dreptest(kh_, "SCOTT", 5, "NULL", "7", 42, &tables, "NULL"), 0) << stack_text();
  EXPECT_EQ(column("select id || ':' || document from dsout"), "42:This is the text of document 7\n");
  EXPECT_EQ(column("select id || ':' || document from fout"), "42:This is the text of document 7\n");
  // A key that selects nothing: 10826 with the policy id; nothing stored.
  EXPECT_EQ(dreptest(kh_, "SCOTT", 5, "NULL", "77", 43, &tables, "NULL"), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrepErrNoDocument});
  drueclear(kh_);
  EXPECT_EQ(column("select count(*) from dsout"), "1");
  // Every table "NULL" and no query: the document is only opened.
  const DreptestTables none{"NULL", "NULL", "NULL", "NULL", "NULL"};
  EXPECT_EQ(dreptest(kh_, "SCOTT", 5, "NULL", "3", 44, &none, "NULL"), 0) << stack_text();
  // A table name that is not a plain name is refused before any SQL.
  const DreptestTables bad{"DSOUT; drop table fout", "NULL", "NULL", "NULL", "NULL"};
  EXPECT_EQ(dreptest(kh_, "SCOTT", 5, "NULL", "3", 45, &bad, "NULL"), 1);
  drueclear(kh_);
  EXPECT_EQ(column("select count(*) from fout"), "1");
}

TEST_F(DreptTest, OneDocumentQueryHandsHighlightsOverAThousandAtATime) {
  policy(12, 1);
  ASSERT_EQ(drepload(kh_, 12), 0) << stack_text();
  DrdPolicy* p = drdcpolicy(kh_, 12);
  auto* lx = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
  void* stoplist = p->comp[kDrdClassStopList - 1].object;
  auto* engine = static_cast<DreEngine*>(p->comp[kDrdClassEngine - 1].object);
  // The query's word as the policy's lexer gives it.
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  char text[] = "cat";
  ASSERT_EQ(lx->ops.query(lx, text, 0), 0);
  DrlToken* toks = nullptr;
  int n = 0;
  ASSERT_NE(lx->ops.tokens(lx, 0, &toks, &n), 1);
  ASSERT_GT(n, 0);
  DocLexer doc{};
  doc.head.head = DrdTemplate{kDrdClassLexer, kDrlTemplateBasic, nullptr};
  doc.head.ops.start = doc_start;
  doc.head.ops.tokens = doc_tokens;
  doc.word = toks[0].text;
  DrpzParser* parser = drpzcreate(kh_, kDrpzReady);
  ASSERT_NE(parser, nullptr);
  ASSERT_EQ(drpzsetup(parser, kDrpzFlagsOneDoc, "SCOTT", "", nullptr, nullptr, lx, stoplist, engine, 0), 0);
  ASSERT_EQ(drpzparse(parser, "cat"), 0) << stack_text();

  struct Case {
    int occurrences;
    std::vector<int> batches;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {1000, {1000}}, {1001, {1000, 1}}, {2500, {1000, 1000, 500}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.occurrences);
    doc.count = c.occurrences;
    Sink sink;
    sink.add = sink_add;
    ASSERT_EQ(engine->ops.docquery(engine, &doc.head, nullptr, parser, stoplist, "1", &sink, 12), 0) << stack_text();
    EXPECT_EQ(sink.batches, c.batches);
    // Offsets are 1-based; the length is the span, the strength 100.
    for (std::size_t i = 0; i < sink.first.size(); ++i)
      EXPECT_EQ(sink.first[i], std::to_string(2 * 1000 * i + 1) + ":1:100");
  }
  // A sink that fails fails the query.
  doc.count = 1500;
  Sink failing;
  failing.add = sink_add;
  failing.fail_at = 1;
  EXPECT_EQ(engine->ops.docquery(engine, &doc.head, nullptr, parser, stoplist, "1", &failing, 12), 1);
  EXPECT_EQ(failing.batches, std::vector<int>{1000});
  drueclear(kh_);
  // Without the evaluation tree the engine says what is missing.
  drebeval(nullptr);
  Sink none;
  none.add = sink_add;
  EXPECT_EQ(engine->ops.docquery(engine, &doc.head, nullptr, parser, stoplist, "1", &none, 12), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrebErrMissing});
  drueclear(kh_);
  drpzdestroy(parser);
}

TEST(DreptSplit, TagText) {
  struct Case {
    const char* tags;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {"NULL", {}},
      {nullptr, {}},
      {"", {""}},
      {"x", {"x"}},
      {"x,<<<,>>>", {"x", "<<<", ">>>"}},
      {",<b>,</b>", {"", "<b>", "</b>"}},
      {"a\\,b,<,>", {"a,b", "<", ">"}},  // an escaped comma is text
      {"a,\\\\,c", {"a", "\\", "c"}},    // an escaped backslash too
      {"a,b,c,d,e", {"a", "b", "c"}},    // three parts at most
      {"a,,", {"a", "", ""}},
      {"a\\", {"a\\"}},  // a backslash at the end stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tags != nullptr ? c.tags : "(null)");
    char parts[kDreptTagParts][kDreptTagSize];
    const int n = dreptsplit(c.tags, parts);
    ASSERT_EQ(n, static_cast<int>(c.parts.size()));
    for (int i = 0; i < n; ++i) EXPECT_EQ(parts[i], c.parts[static_cast<std::size_t>(i)]);
  }
  // A part is cut to fit its buffer.
  const std::string longtag = "a," + std::string(3000, 'x');
  char parts[kDreptTagParts][kDreptTagSize];
  ASSERT_EQ(dreptsplit(longtag.c_str(), parts), 2);
  EXPECT_EQ(std::string(parts[1]).size(), static_cast<std::size_t>(kDreptTagSize - 1));
}

TEST_F(DreptTest, QueryHitsAreStoredAndMarked) {
  const std::vector<std::string> docs{"the cat sat on the mat with another cat", "a dog and a cat", "no pets"};
  ASSERT_NO_FATAL_FAILURE(indexed(6, docs));
  ASSERT_EQ(exec("create table ds (id number, document long)"), 0);
  const DreptestTables tables{"DS", "NULL", "HL", "NULL", "MK"};
  struct Case {
    const char* query;
    const char* key;
    const char* hl;  // offset + 1, length, strength of each hit
    const char* mk;  // the marked text
  };
  const Case cases[] = {
      {"cat", "1", "5:3:100|37:3:100", "the <<<cat>>> sat on the mat with another <<<cat>>>"},
      {"cat | zebra", "1", "5:3:100|37:3:100", "the <<<cat>>> sat on the mat with another <<<cat>>>"},
      {"dog and cat", "2", "3:3:100|13:3:100", "a <<<dog>>> and a <<<cat>>>"},
      {"zebra", "3", "", "no pets"},
  };
  int outid = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    ASSERT_EQ(dreptest(kh_, "SCOTT", 6, c.query, c.key, outid, &tables, "x,<<<,>>>"), 0) << stack_text();
    EXPECT_EQ(hl(outid), c.hl);
    EXPECT_EQ(mk(outid), c.mk);
    // The document itself, as the datastore reads it, in the same run.
    EXPECT_EQ(column("select document from ds where id = " + std::to_string(outid)), docs[std::stoul(c.key) - 1]);
    ++outid;
  }
  // Without tag parts the filter's own tags mark the hits.
  ASSERT_EQ(dreptest(kh_, "SCOTT", 6, "dog", "2", 10, &tables, "NULL"), 0) << stack_text();
  EXPECT_EQ(mk(10), "a <<<dog>>> and a cat");
  ASSERT_EQ(dreptest(kh_, "SCOTT", 6, "dog", "2", 11, &tables, "x,[,]"), 0) << stack_text();
  EXPECT_EQ(mk(11), "a [dog] and a cat");
}

TEST_F(DreptTest, MoreThanABatchOfHits) {
  std::string text;
  for (int i = 0; i < 1500; ++i) text += i % 2 == 0 ? "cat " : "cat, ";
  ASSERT_NO_FATAL_FAILURE(indexed(7, {text}));
  const DreptestTables tables{"NULL", "NULL", "HL", "NULL", "MK"};
  ASSERT_EQ(dreptest(kh_, "SCOTT", 7, "cat", "1", 1, &tables, "x,<<<,>>>"), 0) << stack_text();
  EXPECT_EQ(column("select count(*) || ' ' || min(offset) || ' ' || max(offset) from hl"), "1500 1 6746");
  // Every hit is marked, and nothing else changed.
  std::string marked = mk(1);
  std::size_t n = 0;
  for (std::size_t at = marked.find("<<<cat>>>"); at != std::string::npos; at = marked.find("<<<cat>>>", at)) {
    marked.replace(at, 9, "cat");
    ++n;
  }
  EXPECT_EQ(n, 1500u);
  EXPECT_EQ(marked, text);
}

TEST_F(DreptTest, QueryStepsFailCleanly) {
  ASSERT_NO_FATAL_FAILURE(indexed(8, {"the cat sat"}));
  const DreptestTables tables{"NULL", "NULL", "HL", "NULL", "MK"};
  // A query that does not parse stores nothing.
  EXPECT_EQ(dreptest(kh_, "SCOTT", 8, "(cat", "1", 1, &tables, "NULL"), 1);
  EXPECT_GT(druecount(kh_), 0);
  drueclear(kh_);
  // A highlight table that is not a plain name is refused before any SQL.
  const DreptestTables bad{"NULL", "NULL", "HL; drop table mk", "NULL", "NULL"};
  EXPECT_EQ(dreptest(kh_, "SCOTT", 8, "cat", "1", 2, &bad, "NULL"), 1);
  EXPECT_TRUE(druefind(kh_, kDrrdErrName)) << stack_text();
  drueclear(kh_);
  EXPECT_EQ(column("select count(*) from hl") + " " + column("select count(*) from mk"), "0 0");
  // A table of another schema is resolved for the session's user, who has
  // no right to it.
  ASSERT_EQ(exec(&zyn_, "create table zhl (id number, offset number, length number, strength number)"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  const DreptestTables other{"NULL", "NULL", "ZYNSYS.ZHL", "NULL", "NULL"};
  EXPECT_EQ(dreptest(kh_, "SCOTT", 8, "cat", "1", 4, &other, "NULL"), 1);
  EXPECT_TRUE(druefind(kh_, kDrrdErrHlOpen)) << stack_text();
  drueclear(kh_);
  EXPECT_EQ(column(&zyn_, "select count(*) from zhl"), "0");
  // The policy is still usable.
  EXPECT_EQ(dreptest(kh_, "SCOTT", 8, "cat", "1", 3, &tables, "NULL"), 0) << stack_text();
  EXPECT_EQ(hl(3), "5:3:100");
}

TEST_F(DreptTest, TheThemeLexerCannotHighlight) {
  drdobjreg(kDrdClassLexer, 3, theme_lexer);
  ASSERT_NO_FATAL_FAILURE(indexed(9, {"the cat sat"}, 3));
  const DreptestTables hl_only{"NULL", "NULL", "HL", "NULL", "NULL"};
  const DreptestTables mk_only{"NULL", "NULL", "NULL", "NULL", "MK"};
  for (const DreptestTables* t : {&hl_only, &mk_only}) {
    EXPECT_EQ(dreptest(kh_, "SCOTT", 9, "cat", "1", 1, t, "NULL"), 1);
    EXPECT_EQ(stack(), std::vector<int>{kDreptErrTheme});
    drueclear(kh_);
  }
  EXPECT_NE(log().find("Highlighting not supported with Theme Policy\n"), std::string::npos) << log();
  EXPECT_EQ(column("select count(*) from hl") + " " + column("select count(*) from mk"), "0 0");
}

}  // namespace
