// The index tables, the index write-out and the LIKE expansion, on a real
// database: a policy of SCOTT with an engine preference, posting lists made
// by the codec's writer and handed over by a recording list source in
// portions, rows read back through a second session of SCOTT (which sees
// only what was committed).
#include "index/drebi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "index/drebc.h"
#include "indexer_fixture.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/dreull.h"
#include "kernel/drub.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "platform/nls/lang.h"
#include "support/drd_fixture.h"
#include "support/sql_trace.h"

namespace {

using indexertest::Attr;

// One word's list: (document, position) occurrences.
struct Word {
  std::string text;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> occ;
};

// The lists of a run, handed over in portions of at most `portion` lists.
struct Source {
  std::vector<DrebiList> lists;
  std::size_t pos = 0;
  std::uint16_t portion = 0xFFFF;
  int calls = 0;
  int fail_at = -1;                  // call number that fails
  std::function<void(int)> on_call;  // seen at each call (its number)
  KernelHandle* kh = nullptr;

  static int next(void* s, DrebiList* out, std::uint16_t max, std::uint16_t* count) {
    auto* src = static_cast<Source*>(s);
    const int call = ++src->calls;
    if (src->on_call) src->on_call(call);
    if (call == src->fail_at) return druepush(src->kh, 0, kDrgInternal, 2, {plat::arg_text("source failed")});
    std::uint16_t n = 0;
    const std::uint16_t limit = std::min(max, src->portion);
    while (n < limit && src->pos < src->lists.size()) out[n++] = src->lists[src->pos++];
    *count = n;
    return src->pos == src->lists.size() ? 2 : 0;
  }
};

// A stored row of the index table.
struct Row {
  std::string word;
  std::uint32_t first;
  std::uint32_t size;
  std::vector<std::uint8_t> info;
};

// A word list as the write-out sees it: the head with the mode, slot 2
// recording the size of each group of words.
struct FakeWordList {
  DrdWordListTemplate head{{5, 1, nullptr}, 0};
  void* slots[8] = {};
  std::vector<int> groups;
  std::vector<std::string> words;
};
FakeWordList* g_words = nullptr;
int fake_add(void*, const char* const* words, int count) {
  g_words->groups.push_back(count);
  for (int i = 0; i < count; ++i) g_words->words.emplace_back(words[i]);
  return 0;
}

class IndexTest : public indexertest::IndexerTest {
 protected:
  IndexTest() : IndexerTest(16) {}

  // A policy of SCOTT whose engine preference holds `attrs`; the indexer
  // bound to it.
  DrebiIndexer* bind(const std::vector<Attr>& attrs, std::int32_t stopwords = 0) {
    const std::int32_t pref = next_id_++;
    id_ = next_id_++;
    return bindindexer(id_, pref, attrs, stopwords);
  }

  // The indexer's table and index made, and the run's log row.
  void prepare() {
    ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
    ASSERT_EQ(drebicix(ix_), 0) << stack_text();
    log_ = DrudLog{id_, 'C', 'P', 1, 1, 'P', nullptr, 0};
    ASSERT_EQ(drudlogins(kh_, kh_->session_heap, &log_), 0) << stack_text();
  }

  // Finished writers of `words` in the source.
  void lists(Source* src, const std::vector<Word>& words) {
    src->kh = kh_;
    for (const Word& w : words) {
      DrebcWriter& wr = writers_.emplace_back();
      drebcsetup(&wr);
      for (auto [doc, pos] : w.occ) {
        DrebcEntry e{doc, pos, nullptr, nullptr};
        ASSERT_EQ(drebcput(kh_, lm_, &wr, 0, &e, nullptr), 0);
      }
      ASSERT_EQ(drebcend(kh_, lm_, &wr), 0);
      texts_.push_back(w.text);
      src->lists.push_back(DrebiList{texts_.back().c_str(), &wr});
    }
  }

  DrebiRun run(Source* src, std::uint32_t width = 33) {
    return DrebiRun{src, Source::next, lm_, 0, width, id_, 'C', 1, 1, "KEY-LAST", 42};
  }

  std::string table() const { return "DR_" + pad(id_) + "_I1T1"; }
  static std::string pad(std::int32_t id) {
    std::string s = std::to_string(id);
    return std::string(5 - s.size(), '0') + s;
  }

  // The committed rows of the index table, by word and first document.
  std::vector<Row> rows(const std::string& tab = "") {
    std::vector<Row> out;
    vci::CursorArea c;
    char word[80];
    std::uint32_t first = 0, size = 0;
    std::vector<std::uint8_t> info(300000);
    std::uint16_t infolen = 0;
    const std::string sql = "select word_text, first_doc, doclsize, word_info from " + (tab.empty() ? table() : tab) +
                            " order by word_text, first_doc";
    EXPECT_EQ(VOPEN(&c, &lda_), 0);
    EXPECT_EQ(VPARSE(&c, sql.c_str()), 0);
    VDEFIN(&c, 1, word, sizeof word, 5);
    VDEFIN(&c, 2, &first, 4, 68);
    VDEFIN(&c, 3, &size, 4, 68);
    VDEFIN(&c, 4, info.data(), static_cast<std::int32_t>(info.size()), 24, -1, nullptr, nullptr, -1, -1, &infolen);
    EXPECT_EQ(VEXN(&c, 1, 0), 0);
    while (VFETCH(&c) == 0) {
      Row r{word, first, size, {}};
      std::uint32_t got = 0;
      std::vector<std::uint8_t> whole(size);
      if (size > 0) VFLNG(&c, 4, whole.data(), static_cast<std::int32_t>(size), 24, &got, 0);
      whole.resize(got);
      r.info = whole;
      out.push_back(r);
    }
    VCLOSE(&c);
    return out;
  }

  // The documents of a stored list.
  std::vector<std::uint32_t> docs(const Row& r) {
    DrebcReader rd;
    std::vector<std::uint32_t> out;
    if (drebcopen(kh_, &rd, r.info.data(), static_cast<std::uint32_t>(r.info.size())) != 0) return out;
    std::uint32_t doc = 0;
    while (drebcskip(&rd, 0, &doc, 0) == 0) out.push_back(doc);
    return out;
  }

  std::string logcol(const std::string& col) {
    return column("select " + col + " from DR$TEXT_INDEX_LOG where txil_pol_id = " + std::to_string(id_));
  }

  std::string trace_path() { return support::sql_trace_path(dir_, kh_->connection); }
  void trace_on() { ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0); }

  int top() {
    std::vector<int> s = stack();
    return s.empty() ? 0 : s.back();
  }

  std::int32_t id_ = 0;
  std::int32_t next_id_ = 100;
  DrudLog log_{};
  std::deque<DrebcWriter> writers_;
  std::deque<std::string> texts_;
};

// ---- names and DDL ---------------------------------------------------------

TEST_F(IndexTest, TableAndIndexNamesFollowTheSuffixAndTheAlternate) {
  bind({{"i1t_clause", "tablespace users"}});
  EXPECT_STREQ(ix_->name, ("SCOTT.DR_" + pad(id_) + "_I1T1").c_str());
  ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
  ASSERT_EQ(drebicix(ix_), 0) << stack_text();
  drebialt(ix_, true);
  ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
  ASSERT_EQ(drebicix(ix_), 0) << stack_text();
  const std::string objs =
      column("select object_name from all_objects where object_name like 'DR_" + pad(id_) + "%' order by object_name");
  const std::string p = "DR_" + pad(id_);
  EXPECT_EQ(objs, p + "_I1I1|" + p + "_I1I2|" + p + "_I1T1|" + p + "_I1T2");
  // Drop and truncate act on the current (alternate) table.
  ASSERT_EQ(drebidrp(ix_), 0);
  drebialt(ix_, false);
  EXPECT_EQ(column("select count(*) from all_objects where object_name = '" + p + "_I1T2'"), "0");
  EXPECT_EQ(drebitrn(ix_), 0) << stack_text();
}

TEST_F(IndexTest, FreeingABoundOrUnboundIndexerLeavesNoError) {
  for (const std::vector<Attr>& attrs : {std::vector<Attr>{}, std::vector<Attr>{{"i1t_clause", "tablespace users"}}}) {
    bind(attrs);
    EXPECT_EQ(drebifree(ix_), 0);
    ix_ = nullptr;
    EXPECT_EQ(druecount(kh_), 0) << stack_text();
  }
  DrebiIndexer* loose = drebicreate(kh_, kh_->session_heap);
  ASSERT_NE(loose, nullptr);
  EXPECT_EQ(drebifree(loose), 0);
  EXPECT_EQ(druecount(kh_), 0) << stack_text();
}

TEST_F(IndexTest, AClauseOutsideTheDatabasesFormsIsRefused) {
  bind({{"i1t_clause", "tablespace users; drop table docs"}});
  EXPECT_EQ(drebicrt(ix_), 1);
  EXPECT_EQ(top(), kDrudCreateFailed) << stack_text();
}

TEST_F(IndexTest, AnUnboundIndexerRefusesItsOperations) {
  bind({});  // the policy exists; a second indexer stays unbound
  DrebiIndexer* loose = drebicreate(kh_, kh_->session_heap);
  ASSERT_NE(loose, nullptr);
  EXPECT_STREQ(loose->head.name, "Base engine indexer");
  EXPECT_EQ(drebibnd(loose, id_, 99999, 1, 0), 1);  // no such preference: nothing stays made
  EXPECT_EQ(loose->cda, nullptr);
  EXPECT_EQ(loose->memory, nullptr);
  Source src;
  src.kh = kh_;
  DrebiRun r = run(&src);
  DrubBuffer* buf = drubcreate(kh_, kh_->session_heap, 0, 0, 0);
  const char* pattern[] = {"A%"};
  const char* words[1];
  std::int32_t n = 0;
  const std::function<int()> ops[] = {
      [&] { return loose->ops.create(loose); },
      [&] { return loose->ops.index(loose); },
      [&] { return loose->ops.drop(loose); },
      [&] { return loose->ops.truncate(loose); },
      [&] { return loose->ops.write(loose, &r, nullptr); },
      [&] { return loose->ops.like(loose, pattern, 1, buf, words, &n, 1); },
  };
  for (const auto& op : ops) {
    drueclear(kh_);
    EXPECT_EQ(op(), 1);
    EXPECT_EQ(top(), kDrgInternal) << stack_text();
  }
  drueclear(kh_);
  EXPECT_EQ(loose->ops.one(loose), 1);
  EXPECT_EQ(druecount(kh_), 0);
  EXPECT_EQ(loose->ops.release(loose), 0);
  EXPECT_EQ(loose->ops.destroy(loose), 0);
  drubdestroy(buf);
}

// ---- batches -----------------------------------------------------------------

TEST_F(IndexTest, BatchRowsFollowTheWriteMemory) {
  bind({});
  struct Case {
    std::uint32_t width, slot, left, rows;
  } cases[] = {
      {33, 20, 100000, 7281},  // (524288 - 24) / 72
      {33, 20, 10, 10},        // no more than the lists left
      {65, 70000, 5, 1},       // a long list goes in alone
      {33, 65535, 100, 7},     // (524288 - 24) / 65588
      {33, 600000, 3, 1},      // longer than the write memory: alone, in memory of its own
  };
  for (const Case& c : cases) {
    std::uint32_t n = 0;
    ASSERT_EQ(drebirows(ix_, c.width, c.slot, c.left, &n), 0) << stack_text();
    EXPECT_EQ(n, c.rows) << c.width << " " << c.slot;
  }
  // A write memory too small for one row of short lists.
  ix_->write_memory = 1000;
  std::uint32_t n = 0;
  EXPECT_EQ(drebirows(ix_, 33, 2000, 1, &n), 1);  // no row fits
  EXPECT_EQ(top(), kDrgInternal);
}

TEST_F(IndexTest, EachListIsStoredWithItsWordFirstDocumentAndLength) {
  bind({});
  prepare();
  Source src;
  lists(&src, {Word{"SHORT", {{5, 1}}}, Word{"LONGEST", {{3, 1}, {4, 2}, {5, 1}, {6, 1}, {7, 9}, {8, 1}}},
               Word{"MIDDLE", {{9, 1}, {300, 4}}}});
  DrebiRun r = run(&src);
  // The write memory is made by the first write-out, not by the bind.
  EXPECT_EQ(ix_->memory, nullptr);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_NE(ix_->memory, nullptr);
  std::vector<Row> stored = rows();
  ASSERT_EQ(stored.size(), 3u);
  struct Want {
    const char* word;
    std::uint32_t first;
    std::vector<std::uint32_t> docs;
  } want[] = {{"LONGEST", 3, {3, 4, 5, 6, 7, 8}}, {"MIDDLE", 9, {9, 300}}, {"SHORT", 5, {5}}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(stored[i].word, want[i].word);
    EXPECT_EQ(stored[i].first, want[i].first);
    EXPECT_EQ(stored[i].size, stored[i].info.size());
    EXPECT_EQ(docs(stored[i]), want[i].docs);
  }
  // Every list was left empty for the next batch of the run.
  for (const DrebcWriter& w : writers_) EXPECT_EQ(w.length, static_cast<std::uint32_t>(kDrebcInline));
}

// A portion goes in batches longest list first, each batch in the slot of
// its longest list and its rows in word order, short lists and lists of
// hundreds of bytes alike; the next portion is sorted on its own.
TEST_F(IndexTest, APortionIsWrittenLongestListFirstInBatchesInWordOrder) {
  bind({});
  prepare();
  // Documents 0x10, 0x11 ...: the first takes 5 nibbles (a document item
  // of two data nibbles, a position item), each further one 4 (document
  // and position items of one data nibble), the end 1: n documents make a
  // list of 2n + 1 bytes.
  auto word = [](const std::string& text, std::uint32_t documents) {
    Word w{text, {}};
    for (std::uint32_t d = 0; d < documents; ++d) w.occ.push_back({0x10 + d, 1});
    return w;
  };
  Source src;
  src.portion = 9;
  lists(&src, {word("A5", 2), word("B601", 300), word("C5", 2), word("D301", 150), word("E21", 10), word("F601", 300),
               word("G5", 2), word("H21", 10), word("I301", 150), word("J5", 2), word("K9", 4)});
  const std::uint32_t lengths[] = {5, 601, 5, 301, 21, 601, 5, 21, 301, 5, 9};
  for (std::size_t i = 0; i < std::size(lengths); ++i) ASSERT_EQ(writers_[i].length, lengths[i]) << i;
  DrebiRun r = run(&src);
  // Write memory for two rows of the 601-byte slot.
  ix_->write_memory = 1400;
  trace_on();
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(support::exec_rows(trace_path(), "insert into SCOTT.DR_"), (std::vector<unsigned>{2, 3, 4, 2}));
  EXPECT_EQ(column("select word_text from " + table() + " order by rowid"),
            "B601|F601|D301|E21|I301|A5|C5|G5|H21|J5|K9");
}

// Within a batch the rows go in byte order of their words, whatever the
// order they came in: words whose first 8 bytes agree (one of exactly 8
// bytes, which ends there, among them), prefixes of one another, and bytes
// above 0x7F, which order after every ASCII byte.
TEST_F(IndexTest, ABatchsRowsFollowTheBytesOfTheirWords) {
  bind({});
  prepare();
  const std::vector<std::string> given = {
      "ABCDEFGHZ", "B",  "ABCDEFGH",  "\xC3\xA9T\xC3\xA9", "ABCDEFGHAB",        "ABCDEFGI",          "ABCDEFGHA", "A",
      "Z\xC3\xA9", "AB", "ZZZZZZZZZ", "ZZZZZZZZ",          "ABCDEFGHABCDEFGHZ", "ABCDEFGHABCDEFGHA", "Z"};
  Source src;
  std::vector<Word> words;
  for (const std::string& w : given) words.push_back(Word{w, {{7, 1}}});  // lists of one length: one batch
  lists(&src, words);
  trace_on();
  DrebiRun r = run(&src);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(support::exec_rows(trace_path(), "insert into SCOTT.DR_"), (std::vector<unsigned>{15}));
  std::vector<std::string> sorted = given;
  std::sort(sorted.begin(), sorted.end());  // std::string compares its bytes as unsigned
  std::string want;
  for (const std::string& w : sorted) want += (want.empty() ? "" : "|") + w;
  EXPECT_EQ(column("select word_text from " + table() + " order by rowid"), want);
}

// A run that gives the word width stores each word whole up to that width
// less its NUL, and a longer word cut to it.
TEST_F(IndexTest, AWordIsStoredWholeOrCutToTheRunsWidth) {
  bind({});
  prepare();
  Source src;
  lists(&src, {Word{"ABC", {{7, 1}}}, Word{"ABCD", {{7, 1}}}, Word{"WXYZQ", {{7, 1}}}, Word{"LONGERWORD", {{7, 1}}}});
  DrebiRun r = run(&src, 5);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(column("select word_text from " + table() + " order by rowid"), "ABC|ABCD|LONG|WXYZ");
}

TEST_F(IndexTest, ListsOfTwentyBytesGoIn7281ARow) {
  bind({});
  prepare();
  Source src;
  std::vector<Word> words;
  // Document 0x100 (4 nibbles) at position 1 (2), eight more documents
  // one apart (4 nibbles each) and the end: 39 nibbles, 20 bytes.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> occ;
  for (std::uint32_t d = 0x100; d <= 0x108; ++d) occ.push_back({d, 1});
  for (int i = 0; i < 7282; ++i) {
    std::string w = "WORD" + std::to_string(i);
    w.resize(32, 'X');  // W = 33
    words.push_back(Word{w, occ});
  }
  lists(&src, words);
  ASSERT_EQ(writers_.front().length, 20u);
  trace_on();
  DrebiRun r = run(&src, 33);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(support::exec_rows(trace_path(), "insert into SCOTT.DR_"), (std::vector<unsigned>{7281, 1}));
}

TEST_F(IndexTest, AListOver65535BytesGoesInAloneAsALongValue) {
  bind({});
  prepare();
  Source src;
  Word big{"BIG", {}};
  for (std::uint32_t d = 1; d <= 30000; ++d) big.occ.push_back({d * 300, 1});  // 3 bytes a document
  lists(&src, {big, Word{"SMALL", {{7, 2}}}});
  ASSERT_GT(writers_.front().length, 65535u);
  const std::uint32_t length = writers_.front().length;
  trace_on();
  DrebiRun r = run(&src);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(support::exec_rows(trace_path(), "insert into SCOTT.DR_"), (std::vector<unsigned>{1, 1}));
  std::vector<Row> stored = rows();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].word, "BIG");
  EXPECT_EQ(stored[0].size, length);
  ASSERT_EQ(stored[0].info.size(), length);
  std::vector<std::uint32_t> d = docs(stored[0]);
  ASSERT_EQ(d.size(), 30000u);
  EXPECT_EQ(d.back(), 30000u * 300);
  EXPECT_EQ(docs(stored[1]), std::vector<std::uint32_t>{7});
}

// ---- index log and transactions ---------------------------------------------

TEST_F(IndexTest, TheLogIsFlaggedAfterTheFirstBatchAndClosedAtTheEnd) {
  bind({{"list_capacity", "2"}});
  prepare();
  Source src;
  lists(&src, {Word{"A", {{1, 1}}}, Word{"B", {{1, 2}}}, Word{"C", {{2, 1}}}});
  std::vector<std::string> seen;
  src.on_call = [&](int) {
    // The write-out's own session sees its uncommitted flag.
    seen.push_back(column(kh_->connection, "select txil_mid_flush_flag from DR$TEXT_INDEX_LOG where txil_pol_id = " +
                                               std::to_string(id_)));
  };
  DrebiRun r = run(&src);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  ASSERT_EQ(seen.size(), 2u);  // two portions of at most 2 lists
  EXPECT_NE(seen[0], "Y");
  EXPECT_EQ(seen[1], "Y");
  EXPECT_EQ(logcol("txil_mid_flush_flag"), "N");
  EXPECT_EQ(logcol("txil_last_doc"), "KEY-LAST");
  EXPECT_EQ(logcol("txil_doc_processed_cnt"), "42");
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(IndexTest, AWriteOutWithoutListsStillClosesTheLog) {
  bind({});
  prepare();
  Source src;
  src.kh = kh_;
  DrebiRun r = run(&src);
  ASSERT_EQ(drebiwrt(ix_, &r, nullptr), 0) << stack_text();
  EXPECT_EQ(logcol("txil_last_doc"), "KEY-LAST");
  EXPECT_TRUE(rows().empty());
}

TEST_F(IndexTest, AFailureRollsTheWholeWriteOutBack) {
  bind({{"list_capacity", "1"}});
  prepare();
  struct Case {
    const char* what;
    int fail_at;     // source call that fails (-1: none)
    bool duplicate;  // a row that the unique index refuses
  } cases[] = {{"source fails after a batch", 2, false}, {"insert refused", -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.duplicate) {
      ASSERT_EQ(exec(kh_->connection, "insert into " + table() + " values ('B', 2, 1, NULL)"), 0);
      ASSERT_EQ(vcicommit(kh_->connection), 0);
    }
    Source src;
    lists(&src, {Word{"A", {{2, 1}}}, Word{"B", {{2, 5}}}});
    src.fail_at = c.fail_at;
    DrebiRun r = run(&src);
    drueclear(kh_);
    EXPECT_EQ(drebiwrt(ix_, &r, nullptr), 1);
    EXPECT_EQ(column("select count(*) from " + table() + " where word_text = 'A'"), "0");
    EXPECT_NE(logcol("txil_mid_flush_flag"), "Y");
    EXPECT_EQ(logcol("txil_last_doc"), "~");
  }
}

TEST_F(IndexTest, WordsOfEachBatchReachTheWordListInMode5InGroupsOf255) {
  bind({});
  prepare();
  FakeWordList wl;
  g_words = &wl;
  wl.slots[2] = reinterpret_cast<void*>(&fake_add);
  Source src;
  std::vector<Word> words;
  for (int i = 0; i < 600; ++i) words.push_back(Word{"W" + std::to_string(1000 + i), {{3, 1}}});
  lists(&src, words);
  DrebiRun r = run(&src);
  wl.head.mode = 1;  // not mode 5: nothing handed over
  ASSERT_EQ(drebiwrt(ix_, &r, &wl), 0) << stack_text();
  EXPECT_TRUE(wl.groups.empty());

  Source again;
  lists(&again, words);
  ASSERT_EQ(exec(kh_->connection, "truncate table " + table()), 0);
  wl.head.mode = 5;
  DrebiRun r2 = run(&again);
  ASSERT_EQ(drebiwrt(ix_, &r2, &wl), 0) << stack_text();
  EXPECT_EQ(wl.groups, (std::vector<int>{255, 255, 90}));
  ASSERT_EQ(wl.words.size(), 600u);
  EXPECT_EQ(wl.words.front(), "W1000");
}

// ---- LIKE expansion ------------------------------------------------------------

TEST(IndexLikeFlags, PrefixPatternsCoverTheirSortedNeighbour) {
  KernelHandle kh{};
  kh.lang = langdefault();
  struct Case {
    std::vector<const char*> patterns;
    std::vector<int> need;
  } cases[] = {
      {{"AB%", "ABC%", "X_Y"}, {1, 0, 1}},
      {{"ABC%", "AB%"}, {0, 1}},              // caller's order does not matter
      {{"AB%", "ABB_", "ABC%"}, {1, 1, 1}},   // a pattern between breaks the cover
      {{"AB%", "ABC%", "ABCD%"}, {1, 0, 0}},  // the neighbour covers in turn
      {{"A_%", "A_B%"}, {1, 1}},              // not prefix patterns
      {{"AB%", "AC%"}, {1, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> need(c.patterns.size());
    ASSERT_EQ(drebilkflags(&kh, c.patterns.data(), static_cast<std::int32_t>(c.patterns.size()), need.data()), 0);
    EXPECT_EQ(std::vector<int>(need.begin(), need.end()), c.need) << c.patterns[0] << " " << c.patterns[1];
  }
}

class IndexLikeTest : public IndexTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(IndexTest::SetUp());
    bind({});
    ASSERT_EQ(drebicrt(ix_), 0) << stack_text();
    buf_ = drubcreate(kh_, kh_->session_heap, 0, 0, 0);
    ASSERT_NE(buf_, nullptr);
  }
  void TearDown() override {
    drubdestroy(buf_);
    IndexTest::TearDown();
  }
  void words(const std::vector<std::string>& ws) {
    std::uint32_t doc = 1;
    for (const std::string& w : ws)
      ASSERT_EQ(exec(kh_->connection,
                     "insert into " + table() + " values ('" + w + "', " + std::to_string(doc++) + ", 1, NULL)"),
                0);
    ASSERT_EQ(vcicommit(kh_->connection), 0);
  }
  // The expansion's words, sorted; rc in *rc.
  std::vector<std::string> like(std::vector<const char*> patterns, std::int32_t max, int* rc,
                                std::int32_t* n = nullptr) {
    std::vector<const char*> out(static_cast<std::size_t>(max) + 1);
    std::int32_t count = 0;
    *rc = drebilik(ix_, patterns.data(), static_cast<std::int32_t>(patterns.size()), buf_, out.data(), &count, max);
    if (n) *n = count;
    std::vector<std::string> found(out.begin(), out.begin() + count);
    std::sort(found.begin(), found.end());
    return found;
  }
  DrubBuffer* buf_ = nullptr;
};

TEST_F(IndexLikeTest, PatternsFindTheStoredWordsWithOneQueryPerUncoveredPattern) {
  words({"ABACUS", "ABC", "ABCDE", "XAY", "XBY", "ZOO", "ABACUS"});
  trace_on();
  int rc = 0;
  std::vector<std::string> found = like({"ab%", "abc%", "x_y"}, 100, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  EXPECT_EQ(found, (std::vector<std::string>{"ABACUS", "ABC", "ABCDE", "XAY", "XBY"}));
  EXPECT_EQ(support::exec_rows(trace_path(), "LIKE :lkexpr").size(), 2u);
}

TEST_F(IndexLikeTest, MoreMatchesThanTheMaximumFailWith50400) {
  std::vector<std::string> ws;
  for (int i = 0; i < 5001; ++i) ws.push_back("M" + std::to_string(10000 + i));
  ASSERT_EQ(exec(kh_->connection, "insert into " + table() + " values ('X', 1, 1, NULL)"), 0);
  words(ws);
  int rc = 0;
  std::int32_t n = 0;
  like({"M%"}, 5000, &rc, &n);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(n, 5000);
  EXPECT_EQ(top(), kDrebiTooMany) << stack_text();
  drueclear(kh_);
  like({"M%"}, 5001, &rc, &n);
  EXPECT_EQ(rc, 0) << stack_text();
  EXPECT_EQ(n, 5001);
}

TEST_F(IndexLikeTest, APatternLongerThanAStoredWordIsRefused) {
  words({"ABC"});
  const std::string p64(63, 'A');
  const std::string p65(65, 'A');
  int rc = 0;
  like({(p64 + "%").c_str()}, 10, &rc);
  EXPECT_EQ(rc, 0) << stack_text();
  trace_on();
  like({"ABC", p65.c_str()}, 10, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(top(), kDrgInternal);
  EXPECT_TRUE(support::exec_rows(trace_path(), "LIKE :lkexpr").empty());  // nothing queried
}

}  // namespace
