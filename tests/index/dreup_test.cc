// The indexing loop over real components and a recording write-out: a
// 50-row table through the datastore, the pass-through filter, the basic
// lexer and a stop list; and documents of a filter held in memory for the
// operation codes, the reservations, large lists and the failure paths.
#include "index/dreup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/drcregister.h"
#include "document/drsx.h"
#include "index_fixture.h"
#include "lexer/drlfilter.h"
#include "platform/nls/lang.h"
#include "support/lexer_fixture.h"

namespace indextest {
namespace {

// One occurrence as the write-out received it.
struct Occ {
  std::uint32_t doc;
  std::uint32_t pos;
  std::vector<int> l1;
  std::vector<int> l2;
  bool operator==(const Occ& o) const { return doc == o.doc && pos == o.pos && l1 == o.l1 && l2 == o.l2; }
};

std::ostream& operator<<(std::ostream& os, const Occ& o) {
  os << "{" << o.doc << "," << o.pos << ",[";
  for (int v : o.l1) os << v << " ";
  os << "],[";
  for (int v : o.l2) os << v << " ";
  return os << "]}";
}

using Lists = std::map<std::string, std::vector<Occ>>;

// A write-out that decodes and keeps every list it is given, commits like
// the real one, and fails on a chosen call.
struct Recorder {
  KernelHandle* kh = nullptr;
  std::vector<Lists> calls;  // the lists of each write, by word
  std::vector<int> counts;   // the documents each write reports for the log
  int fail_at = -1;          // write number (from 0) that fails

  static int write(void* self, DreupState* s, void*) {
    auto* r = static_cast<Recorder*>(self);
    Lists lists;
    DrewriteList got[16];
    std::uint16_t n = 0;
    int rc = 0;
    do {
      rc = dreupnext(s, got, 16, &n);
      if (rc == 1) return 1;
      for (std::uint16_t i = 0; i < n; ++i) {
        std::vector<std::uint8_t> buf(got[i].writer->length);
        std::uint32_t len = 0;
        std::uint32_t first = 0;
        if (drebcflat(r->kh, dreuplm(s), got[i].writer, dreupscheme(s), buf, &len, &first) != 0) return 1;
        DrebcReader rd;
        drebcopen(r->kh, &rd, buf.data(), len);
        std::uint32_t doc = 0;
        auto& occ = lists[got[i].word];
        while (drebcskip(&rd, dreupscheme(s), &doc, 0) == 0) {
          DrebcAttached a1{};
          DrebcAttached a2{};
          DrebcEntry e{doc, 0, &a1, &a2};
          while (drebcpos(&rd, dreupscheme(s), &e, 0) == 0)
            occ.push_back(Occ{doc, e.pos, std::vector<int>(a1.values, a1.values + a1.count),
                              std::vector<int>(a2.values, a2.values + a2.count)});
        }
      }
    } while (rc != 2);
    r->calls.push_back(lists);
    std::int32_t pairs = 0;
    dreuplast(s, &pairs);
    r->counts.push_back(pairs);
    if (static_cast<int>(r->calls.size()) - 1 == r->fail_at)
      return druepushint(r->kh, 0, kDrgInternal, plat::kKindError, "dreup_test", __LINE__,
                         {plat::arg_text("write-out refused")});
    return vcicommit(r->kh->connection) == 0 ? 0 : 1;
  }
};

// The fixture: policy 42 with a stop list THE = 1, ON = 2, the document
// and lexer rows of the factory registered.
class LoopTest : public IndexTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(IndexTest::SetUp());
    kh_->lang = langdefault();
    ASSERT_EQ(drcregister(), 0);
    rec_.kh = kh_;
    // The run's index-log row, as the engine's populate step makes it.
    dictionary({"grant update on DR$TEXT_INDEX_LOG to scott",
                "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
                "txil_server_id) values (42, 'C', 'P', 1, 1)"});
    out_ = DrewriteOut{&rec_, &Recorder::write};
  }
  void TearDown() override {
    if (state_ != nullptr) dreupfree(state_);
    drdmdrop(kh_, kPolicy);
    drdobjclear();
    IndexTest::TearDown();
  }
  std::vector<std::string> more_rows() override {
    return {"insert into dr$preference values (200, 'STOPS42', 'SCOTT', 1, 6)",
            "insert into dr$preference_attribute values (200, 'stop_word', 'THE', 1)",
            "insert into dr$preference_attribute values (200, 'stop_word', 'ON', 2)",
            "insert into dr$policy_preference values (42, 5, 200)"};
  }

  // The policy's lexer (index mode) and stop list, made by the factory.
  void components() {
    DrdPolicy* p = drdcpolicy(kh_, kPolicy);
    ASSERT_NE(p, nullptr);
    for (std::uint32_t cls : {kDrdClassDatastore, kDrdClassFilter, kDrdClassLexer, kDrdClassStopList})
      ASSERT_EQ(drdobjget(kh_, kh_->session_heap, p, cls), 0) << cls << stack_text();
    ds_ = static_cast<DrsxStore*>(p->comp[kDrdClassDatastore - 1].object);
    lexer_ = static_cast<DrlLexer*>(p->comp[kDrdClassLexer - 1].object);
    stop_ = static_cast<DrwsaStopList*>(p->comp[kDrdClassStopList - 1].object);
    ASSERT_EQ(lexer_->ops.mode(lexer_, kDrlModeIndex), 0);
  }

  // One run over the lexer's documents with a fresh state.
  int run(int mode = 1, std::uint32_t limit = kDreupDefaultLimit) {
    if (state_ != nullptr) dreupfree(state_);
    state_ = nullptr;
    EXPECT_EQ(dreupcreate(kh_, kh_->session_heap, stop_, mode, limit, &state_), 0) << stack_text();
    state_->log = DreupLog{kPolicy, 1, 1, 'C'};
    return dreuprun(state_, &out_, lexer_, nullptr, dm_, stop_);
  }

  // The id the key map gives `key` (0: none).
  std::uint32_t id_of(const char* key) {
    std::uint32_t id = 0;
    std::int32_t found = 0;
    EXPECT_EQ(dm_->lookup(dm_, 1, &key, &found, &id), 0);
    return found == 1 ? id : 0;
  }

  Recorder rec_;
  DrewriteOut out_{};
  DreupState* state_ = nullptr;
  DrsxStore* ds_ = nullptr;
  DrlLexer* lexer_ = nullptr;
  DrwsaStopList* stop_ = nullptr;
};

// A table of 50 documents: stop words before, between and after words.
class TableLoopTest : public LoopTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoopTest::SetUp());
    ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(400))"), 0);
    for (int i = 1; i <= 50; ++i) {
      std::string body = i == 1   ? "the cat sat on the mat the"
                         : i == 2 ? "the on the"
                         : i == 3 ? "cat cat dog"
                                  : (i % 2 ? "bird cat" : "cat dog on");
      ASSERT_EQ(exec("insert into docs values (" + std::to_string(i) + ", '" + body + "')"), 0);
    }
    ASSERT_EQ(vcicommit(&lda_), 0);
    components();
    ASSERT_EQ(ds_->open(ds_, 1, 1, 'C', 1), 0) << stack_text();
  }
};

TEST_F(TableLoopTest, StopWordsPositionsAndKeys) {
  ASSERT_EQ(run(), 2) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 1u);
  const Lists& l = rec_.calls[0];
  const std::uint32_t d1 = id_of("1");
  const std::uint32_t d2 = id_of("2");
  ASSERT_NE(d1, 0u);
  // THE CAT SAT ON THE MAT THE: positions count the stop words.
  EXPECT_EQ(l.at("CAT").front(), (Occ{d1, 2, {1}, {}}));
  EXPECT_EQ(l.at("SAT"), (std::vector<Occ>{{d1, 3, {}, {2, 1}}}));
  EXPECT_EQ(l.at("MAT"), (std::vector<Occ>{{d1, 6, {2, 1}, {1}}}));
  EXPECT_EQ(l.count("THE") + l.count("ON"), 0u);
  // A document of stop words only has an id and no posting.
  ASSERT_NE(d2, 0u);
  for (const auto& [word, occ] : l)
    for (const Occ& o : occ) EXPECT_NE(o.doc, d2) << word;
  EXPECT_EQ(l.at("CAT").size(), 50u);  // twice in document 3, none in 2
  EXPECT_EQ(rows("select count(*), count(distinct docid), min(docid), max(docid) from DR_00042_KTB"), "50,50,1,50");
  // The 50th document used the last reserved id: ten more were reserved
  // then, and released unused at the end.
  EXPECT_EQ(rows("select ltype, data from DR_00042_LST"), "F,61");
  EXPECT_EQ(rows("select txil_first_doc, txil_doc_selected_cnt from DR$TEXT_INDEX_LOG"),
            rows("select '1', 50 from dual"));
  const std::string printed = log();
  for (const char* line :
       {"Begin document indexing\n", "Errors reading documents: 0\n",
        "Index data for 50 documents to be written to database\n", "   index data written to database. \n",
        "End of document indexing. 50 documents indexed. 0 documents could not be read.\n"})
    EXPECT_NE(printed.find(line), std::string::npos) << line << printed;
}

// Without positions every document of a word is still written, with the
// number of its occurrences.
TEST_F(TableLoopTest, WithoutPositionsDocumentsAndCountsAreWritten) {
  ASSERT_EQ(run(0), 2) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 1u);
  const std::vector<Occ>& cat = rec_.calls[0].at("CAT");
  const std::uint32_t d3 = id_of("3");
  std::set<std::uint32_t> docs;
  for (const Occ& o : cat) {
    docs.insert(o.doc);
    EXPECT_TRUE(o.l1.empty() && o.l2.empty());
  }
  EXPECT_EQ(docs.size(), 49u);
  EXPECT_EQ(std::count_if(cat.begin(), cat.end(), [&](const Occ& o) { return o.doc == d3; }), 2);
  EXPECT_EQ(rec_.calls[0].count("THE"), 0u);
}

// Documents of a filter held in memory: each with its operation code; a
// document can fail to be read, with an ordinary or a severe error.
struct MemDoc {
  std::string key;
  std::string text;
  std::int32_t op = 1;
  int fail = 0;  // 0 readable; else the kind of the error its reading pushes
};

struct MemFilter {
  DrlFilter head;
  KernelHandle* kh = nullptr;
  std::vector<MemDoc> docs;
  std::int32_t precount = 0;
  std::size_t next = 0;
  std::size_t cur = 0;
  std::size_t pos = 0;

  MemFilter() {
    head = lexertest::filter_head();
    head.count = [](void* f, std::int32_t* n) {
      *n = self(f)->precount;
      return 0;
    };
    head.next = [](void* f, std::int32_t* op, char* key) {
      MemFilter* m = self(f);
      if (m->next >= m->docs.size()) return 2;
      m->cur = m->next++;
      m->pos = 0;
      const MemDoc& d = m->docs[m->cur];
      std::strcpy(key, d.key.c_str());
      *op = d.op;
      if (d.fail != 0)
        return druepushint(m->kh, 0, kDrgInternal, d.fail, "dreup_test", __LINE__, {plat::arg_text("cannot read")});
      return 0;
    };
    head.read = [](void* f, char* buf, std::int32_t size, std::int32_t* count) {
      MemFilter* m = self(f);
      const std::string& t = m->docs[m->cur].text;
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), t.size() - m->pos);
      *count = static_cast<std::int32_t>(n);
      if (n == 0) return 2;
      std::memcpy(buf, t.data() + m->pos, n);
      m->pos += n;
      return 0;
    };
  }
  void load(std::vector<MemDoc> d, std::int32_t count) {
    docs = std::move(d);
    precount = count;
    next = 0;
  }
  static MemFilter* self(void* f) { return static_cast<MemFilter*>(f); }
};

MemFilter* g_filter = nullptr;
void* make_mem_filter(KernelHandle*, plat::Heap*) { return g_filter; }

class MemLoopTest : public LoopTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoopTest::SetUp());
    filter_.kh = kh_;
    g_filter = &filter_;
    ASSERT_EQ(drdobjreg(kDrdClassFilter, 1, DrdMake{make_mem_filter}), 0);
    components();
  }
  MemFilter filter_;
};

// Documents "d1".."dn" of one word each ("W1" ...).
std::vector<MemDoc> numbered(int n, int from = 1) {
  std::vector<MemDoc> out;
  for (int i = from; i < from + n; ++i) out.push_back({"d" + std::to_string(i), "w" + std::to_string(i)});
  return out;
}

TEST_F(MemLoopTest, ReplacedDocumentLosesItsMappingBeforeItsNewId) {
  filter_.load({{"a", "alpha"}, {"b", "beta"}}, 2);
  ASSERT_EQ(run(), 2) << stack_text();
  EXPECT_EQ(id_of("a"), 1u);
  // a is replaced, c is new, b is removed: in one flush.
  // The first run reserved 10 more after its 2nd document (ids 3-12).
  filter_.load({{"a", "gamma", 2}, {"c", "delta"}, {"b", "", 3}}, 3);
  ASSERT_EQ(run(), 2) << stack_text();
  EXPECT_EQ(rows("select textkey, docid from DR_00042_KTB order by docid"), "a,13|c,14");
  EXPECT_EQ(rows("select idcount, data from DR_00042_LST where ltype = 'D'"), "2,1,2,");
  EXPECT_EQ(rec_.calls.back().at("GAMMA"), (std::vector<Occ>{{13, 1, {}, {}}}));
  EXPECT_EQ(rec_.calls.back().count("BETA"), 0u);
}

// A precount of N reserves N; document N+1 makes the run flush after
// document N and reserve max(10, N/10) more.
TEST_F(MemLoopTest, PrecountThenATenthMore) {
  filter_.load(numbered(21), 20);
  ASSERT_EQ(run(), 2) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 2u);
  EXPECT_EQ(rec_.calls[0].size(), 20u);
  EXPECT_EQ(rec_.calls[1].at("W21"), (std::vector<Occ>{{21, 1, {}, {}}}));
  EXPECT_EQ(id_of("d21"), 21u);
  EXPECT_EQ(rows("select ltype, data from DR_00042_LST"), "F,31");

  // A batch of removals only writes nothing and prints no flush message.
  rec_.calls.clear();
  filter_.load({{"d1", "", 3}, {"d2", "", 3}}, 0);
  ASSERT_EQ(run(), 2) << stack_text();
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "19");
}

// A list past 32768 bytes is written out between documents and its word
// starts a new list.
TEST_F(MemLoopTest, LargeListIsWrittenBetweenDocuments) {
  std::string big;
  for (int i = 0; i < 8000; ++i) big += "big ";
  std::vector<MemDoc> docs;
  for (int i = 1; i <= 8; ++i) docs.push_back({"d" + std::to_string(i), big + "small"});
  filter_.load(docs, 8);
  ASSERT_EQ(run(), 2) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 2u);
  ASSERT_EQ(rec_.calls[0].size(), 1u);
  const std::vector<Occ>& first = rec_.calls[0].at("BIG");
  EXPECT_EQ(first.size(), 5u * 8000);
  EXPECT_EQ(first.back().doc, 5u);
  const std::vector<Occ>& rest = rec_.calls[1].at("BIG");
  EXPECT_EQ(rest.size(), 3u * 8000);
  EXPECT_EQ(rest.front().doc, 6u);
  EXPECT_EQ(rec_.calls[1].at("SMALL").size(), 8u);
  // Each write reports the documents since the one before: 5, then 3.
  EXPECT_EQ(rec_.counts, (std::vector<int>{5, 3}));
}

// A word whose list passes 32768 bytes in every document is written after
// each one; gathering it looks at the large lists alone, not at the other
// words of the batch, however many there are.  The other words are written
// with the batch at the end.
TEST_F(MemLoopTest, LargeListWritesLookAtTheLargeListsAlone) {
  std::string big;
  for (int i = 0; i < 40000; ++i) big += "big ";
  const struct {
    int others;  // distinct words of the first document
  } cases[] = {{10}, {3000}};
  for (const auto& c : cases) {
    std::string first;
    for (int i = 0; i < c.others; ++i) first += "other" + std::to_string(i) + " ";
    const std::string key = "n" + std::to_string(c.others) + "d";
    std::vector<MemDoc> docs{{key + "0", first}};
    for (int i = 1; i <= 6; ++i) docs.push_back({key + std::to_string(i), big});
    filter_.load(docs, 7);
    rec_.calls.clear();
    ASSERT_EQ(run(), 2) << stack_text();
    // Five writes of BIG alone between documents; the last document ends
    // the reserved ids, and its BIG goes with the batch.
    ASSERT_EQ(rec_.calls.size(), 6u) << c.others;
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(rec_.calls[i].size(), 1u) << i;
      EXPECT_EQ(rec_.calls[i].at("BIG").size(), 40000u);
    }
    EXPECT_EQ(rec_.calls[5].size(), static_cast<std::size_t>(c.others) + 1);
    EXPECT_EQ(rec_.calls[5].at("BIG").size(), 40000u);
    EXPECT_EQ(state_->bigseen, 5u) << c.others;
  }
}

// The batch memory is counted as 4-byte pointers lay it out: the word
// table's 50,498 buckets take 201,992 bytes of the limit (not 403,984),
// so with the fixed 16,472 a limit of 300,000 holds 600 one-word documents
// in one batch; one of 200,000 is passed at every check (each 256
// documents).
TEST_F(MemLoopTest, BatchMemoryIsCountedWithFourBytePointers) {
  const struct {
    std::uint32_t limit;
    std::vector<int> counts;  // the documents of each write
  } cases[] = {
      {300000, {600}},
      {200000, {256, 256, 88}},
      {kDreupDefaultLimit, {600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    filter_.load(numbered(600, 1 + 600 * static_cast<int>(&c - cases)), 600);
    rec_.calls.clear();
    rec_.counts.clear();
    ASSERT_EQ(run(1, c.limit), 2) << stack_text();
    EXPECT_EQ(rec_.counts, c.counts);
  }
}

// Large documents of distinct words: a batch above 16 times its limit is
// written after the document that took it there, not at the next check 256
// documents on (a limit of 128 KiB saw one batch of all five, 3.9 MB).
// Under the default limit of 2 MiB the same documents stay one batch.
TEST_F(MemLoopTest, LargeDocumentsEndTheirBatchPastSixteenTimesTheLimit) {
  const struct {
    std::uint32_t limit;
    std::vector<int> counts;  // the documents of each write
  } cases[] = {
      {131072, {3, 2}},
      {kDreupDefaultLimit, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::vector<MemDoc> docs;
    const std::string tag = "c" + std::to_string(&c - cases);
    for (int d = 0; d < 5; ++d) {
      std::string text;
      for (int i = 0; i < 10000; ++i) text += tag + "d" + std::to_string(d) + "n" + std::to_string(i) + "xxxxxxxxxx ";
      docs.push_back({tag + "k" + std::to_string(d), std::move(text)});
    }
    filter_.load(std::move(docs), 5);
    rec_.calls.clear();
    rec_.counts.clear();
    ASSERT_EQ(run(1, c.limit), 2) << stack_text();
    EXPECT_EQ(rec_.counts, c.counts);
  }
}

// A batch of more than one id list (2048 keys) reports all its documents
// to the log, not only those since the last id list.
TEST_F(MemLoopTest, WriteReportsEveryDocumentOfItsBatch) {
  filter_.load(numbered(3000), 3000);
  ASSERT_EQ(run(), 2) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 1u);
  EXPECT_EQ(rec_.counts, (std::vector<int>{3000}));
}

// A write-out failure aborts the run: the map rows of both ranges go and
// the reservations become deleted ids.
TEST_F(MemLoopTest, ForcedFailureAbortsCleanly) {
  filter_.load(numbered(12), 5);
  rec_.fail_at = 1;
  EXPECT_EQ(run(), 1);
  EXPECT_NE(stack_text().find("write-out refused"), std::string::npos) << stack_text();
  ASSERT_EQ(rec_.calls.size(), 2u);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  EXPECT_EQ(rows("select ltype, sid, idcount, data from DR_00042_LST order by ltype, to_number(data)"),
            "D,~,5,1|D,~,10,6|F,~,3999999985,16");
}

TEST_F(MemLoopTest, UnreadableDocumentIsQueuedAndTheRunGoesOn) {
  filter_.load({{"d1", "one"}, {"d2", "two", 1, plat::kKindError}, {"d3", "three"}}, 3);
  ASSERT_EQ(run(), 2) << stack_text();
  // The run succeeds with a warning that counts the document.
  EXPECT_EQ(stack(), (std::vector<int>{kDreupErrFailed}));
  EXPECT_EQ(rows("select textkey, docid from DR_00042_KTB order by docid"), "d1,1|d3,2");
  EXPECT_EQ(column(&zyn_,
                   "select svc_status || '/' || svc_priority || '/' || svc_par1 || '/' || svc_par2 "
                   "from ZYNSYS.DR$SVC_REQUEST"),
            "E/0/42/d2");
  EXPECT_NE(column(&zyn_, "select instr(svc_errors, 'cannot read') from ZYNSYS.DR$SVC_REQUEST"), "0");
  EXPECT_NE(log().find("Errors reading documents: 1\n"), std::string::npos) << log();
  // The document is named after its errors, and the end counts it.
  EXPECT_NE(log().find("cannot read]\nDRG-51610: the document of text key d2 could not be read\n"), std::string::npos)
      << log();
  EXPECT_NE(log().find("End of document indexing. 2 documents indexed. 1 documents could not be read.\n"),
            std::string::npos)
      << log();
}

// A change run whose new version of a document cannot be read keeps the
// version indexed before, under its old id, instead of removing it and
// indexing nothing; the other keys of the run are changed as usual.
TEST_F(MemLoopTest, UnreadableChangedDocumentKeepsItsOldVersion) {
  filter_.load({{"a", "alpha"}, {"b", "beta"}}, 2);
  ASSERT_EQ(run(), 2) << stack_text();
  ASSERT_EQ(id_of("a"), 1u);
  // A change run: every queued key removed first, then the rows still
  // there; a's new version cannot be read.
  filter_.load({{"a", "", 3}, {"b", "", 3}, {"a", "gamma", 1, plat::kKindError}, {"b", "delta"}}, 2);
  if (state_ != nullptr) dreupfree(state_);
  state_ = nullptr;
  ASSERT_EQ(dreupcreate(kh_, kh_->session_heap, stop_, 1, kDreupDefaultLimit, &state_), 0) << stack_text();
  state_->log = DreupLog{kPolicy, 0, 0, 'N'};
  ASSERT_EQ(dreuprun(state_, &out_, lexer_, nullptr, dm_, stop_), 2) << stack_text();
  EXPECT_EQ(stack(), (std::vector<int>{kDreupErrFailed}));
  EXPECT_EQ(id_of("a"), 1u);
  EXPECT_NE(id_of("b"), 0u);
  EXPECT_NE(id_of("b"), 2u);
  EXPECT_EQ(rows("select textkey from DR_00042_KTB order by textkey"), "a|b");
  EXPECT_EQ(rec_.calls.back().count("GAMMA"), 0u);
  EXPECT_EQ(rec_.calls.back().count("DELTA"), 1u);
}

TEST_F(MemLoopTest, SevereErrorStopsTheRun) {
  filter_.load({{"d1", "one"}, {"d2", "two", 1, plat::kKindSevere}, {"d3", "three"}}, 3);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  EXPECT_EQ(rows("select ltype, idcount from DR_00042_LST where ltype <> 'F'"), "D,3");
  EXPECT_EQ(column(&zyn_, "select count(*) from ZYNSYS.DR$SVC_REQUEST"), "0");
}

TEST_F(MemLoopTest, UnknownOperationCodeAndBadMode) {
  filter_.load({{"d1", "one", 9}}, 1);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(stack().back(), kDreupErrOpcode);
  drueclear(kh_);
  // A precount of 0 reserves nothing: a document arriving all the same is
  // more than the reserved ids, and nothing of it stays.
  filter_.load({{"d1", "one"}}, 0);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(stack().back(), kDreupErrTooMany);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "0");
  drueclear(kh_);
  DreupState* s = nullptr;
  EXPECT_EQ(dreupcreate(kh_, kh_->session_heap, stop_, 2, kDreupDefaultLimit, &s), 1);
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(stack().back(), kDreupErrMode);
}

// A list holds 32 stop words: a longer run keeps its first 32 as the list
// after the word before it and its last 32 as the list before the word
// after it (a phrase reads the one after from its start, the one before
// from its end), and the document is indexed whole.  Such a document
// failed the whole run before.  The run is ON, THE ... THE, ON (ON = 2,
// THE = 1), so that each list shows which end it kept.
TEST_F(MemLoopTest, ALongRunOfStopWordsKeepsItsEndsNextToItsWords) {
  struct Case {
    int run;      // stop words in the run
    bool before;  // a word before the run
    bool after;   // a word after it
  };
  const Case cases[] = {{32, true, true},  {33, true, true},  {40, true, true},
                        {100, true, true}, {35, false, true}, {35, true, false}};
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.run) + (c.before ? " after WORD" : "") + (c.after ? " before END" : ""));
    std::string text = c.before ? "word on" : "on";
    for (int i = 0; i < c.run - 2; ++i) text += " the";
    text += c.after ? " on end" : " on";
    filter_.load({{"d" + std::to_string(++key), text}}, 1);
    rec_.calls.clear();
    drueclear(kh_);
    ASSERT_EQ(run(), 2) << stack_text();
    ASSERT_EQ(rec_.calls.size(), 1u);
    const auto& lists = rec_.calls[0];
    const int kept = std::min(c.run, 32);
    std::vector<int> first(static_cast<std::size_t>(kept), 1), last(static_cast<std::size_t>(kept), 1);
    first.front() = 2;
    last.back() = 2;
    if (c.run <= 32) first.back() = last.front() = 2;
    if (c.before) {
      const Occ& word = lists.at("WORD").front();
      EXPECT_EQ(word.pos, 1u);
      EXPECT_EQ(word.l2, first);
    }
    if (c.after) {
      const Occ& end = lists.at("END").front();
      EXPECT_EQ(end.pos, static_cast<std::uint32_t>(c.run + (c.before ? 2 : 1)));
      EXPECT_EQ(end.l1, last);
    }
  }
}

}  // namespace
}  // namespace indextest
