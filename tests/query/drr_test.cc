// The result handlers and the result-table manager calls on the real
// embedded database: text pieces, counting, the sorted page against a
// model of score order, the to-table handler's modes, key splitting,
// batches and refusals, and drrtalloc/drrtfree/drrtrecover with dr_rtm.
#include "query/drr.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/drm.h"
#include "kernel/drue.h"
#include "platform/db/call/fault.h"
#include "support/db_fixture.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace {

// A handler made by one of the create calls, destroyed at the end.
class Handler {
 public:
  // Creates the handler on the session heap of kh; the destructor allows a null result, but every
  // other member reaches through h_ without a check.
  Handler(void* (*create)(KernelHandle*, plat::Heap*), KernelHandle* kh) : h_(create(kh, kh->session_heap)) {}
  ~Handler() {
    if (h_ != nullptr) ops().destroy(h_);
  }
  Handler(const Handler&) = delete;
  Handler& operator=(const Handler&) = delete;
  void* get() const { return h_; }
  // Each handler starts with a DrrHead, so the void pointer is read as one to reach its ops table
  // for every call.
  const DrrOps& ops() const { return static_cast<DrrHead*>(h_)->ops; }
  // The four ints mean what the handler makes of them: the sorted page takes (score, 0, id, 0) and
  // the to-table handler takes (mode, conid, curid, key columns).
  int bind(void* target, int a = 0, int b = 0, int c = 0, int d = 0) const {
    return ops().bind(h_, target, a, b, c, d);
  }
  // ids and scores run in parallel, so scores must hold at least ids.size() entries; the count
  // goes over as a 32-bit int.
  int add(const std::vector<std::uint32_t>& ids, const std::vector<std::uint8_t>& scores) const {
    return ops().addids(h_, static_cast<std::int32_t>(ids.size()), ids.data(), scores.data());
  }
  int add(const std::vector<std::string>& keys, const std::vector<std::uint8_t>& scores) const {
    // The pointers point into the caller's strings, which outlive the call since keys is held by
    // reference.
    std::vector<const char*> p;
    for (const std::string& k : keys) p.push_back(k.c_str());
    return ops().addkeys(h_, static_cast<std::int32_t>(keys.size()), p.data(), scores.data());
  }
  int finish() const { return ops().finish(h_); }

 private:
  void* h_;  // the handler
};

// The text of slot i of a reply; "~" for NULL.
std::string slot(const DrmMessage& m, int i) {
  const DrmSlot& s = m.args[i];
  // An indicator of -1 marks NULL; any other slot is read as exactly length bytes, with no
  // terminator needed.
  return s.indicator == -1 ? std::string("~") : std::string(s.data, s.length);
}

std::unique_ptr<DrmMessage> reply() {
  auto m = std::make_unique<DrmMessage>();
  // Every slot starts NULL, so a slot the handler never writes reads back as "~".
  for (DrmSlot& s : m->args) s.indicator = -1;
  return m;
}

// The pieces of a list of hits.
std::string pieces(const std::vector<std::pair<std::uint32_t, std::uint8_t>>& hits) {
  std::string out;
  for (const auto& [id, score] : hits)
    out += std::to_string(id) + (score == 100 ? "00" : (score < 10 ? "0" : "") + std::to_string(score)) + ":";
  return out;
}

class DrrTest : public support::DbZynsysTest {
 protected:
  void SetUp() override {
    // The base fixture must be up before the kernel handle is made and connected as SCOTT to the
    // fixture's database at path_.
    ASSERT_NO_FATAL_FAILURE(support::DbZynsysTest::SetUp());
    ASSERT_EQ(kernel_.create(), 0);
    kh_ = kernel_.get();
    ASSERT_EQ(kernel_.connect("scott/tiger-Pw1@" + path_), 0);
  }
  void TearDown() override {
    kernel_.destroy();
    support::DbZynsysTest::TearDown();
  }
  std::vector<int> stack() { return support::error_numbers(kh_); }
  std::string stack_text() { return support::error_stack_text(kh_); }
  // Rows of SCOTT's table as another session sees them (committed rows
  // only), "textkey/textkey2/.../score/conid/curid" each, by textkey.
  std::string rows(const std::string& table, const std::string& cols) {
    // The select runs through column(), not through kh_, so rows the handler has not committed do
    // not show.
    return column("select " + cols + " from " + table + " order by 1");
  }
  void result_table(const std::string& name, int keys) {
    // keys = 3 gives textkey, textkey2, textkey3, then score, conid and curid; keys = 1 gives
    // textkey alone.
    std::string ddl = "create table " + name + " (textkey varchar2(256)";
    for (int k = 2; k <= keys; ++k) ddl += ", textkey" + std::to_string(k) + " varchar2(256)";
    ddl += ", score number, conid number, curid number)";
    ASSERT_EQ(exec(ddl), 0);
  }

  support::ScopedKernelHandle kernel_;  // owner of the handle
  KernelHandle* kh_ = nullptr;          // logged on as SCOTT
};

// ---- text pieces, counting ----------------------------------------------

TEST(DrrPiece, IdThenTwoDigitScoreWith100AsZero) {
  struct Case {
    std::uint32_t id;
    std::uint8_t score;
    const char* text;
  };
  // The widest case, a ten-digit id, two score digits and a colon, is 13 bytes, so the 16-byte
  // buffer holds every case.
  const Case cases[] = {{7, 57, "757:"}, {7, 5, "705:"}, {7, 100, "700:"}, {4294967295u, 1, "429496729501:"}};
  for (const Case& c : cases) {
    char out[16];
    EXPECT_EQ(std::string(out, drrpiece(out, c.id, c.score)), c.text);
  }
}

// The expected results below hold the reply's slot use: 2 the next id or 0, 5 and 6 the text
// pieces, and results 0 to go on or 2 to stop.
TEST_F(DrrTest, TextPiecesStopAt250HitsOrTwoFullSlots) {
  // A first call of 250 hits: two slots, then "enough" with the next id.
  {
    Handler h(drrpcreate, kh_);
    auto m = reply();
    ASSERT_EQ(h.bind(m.get()), 0);
    // batch() tells the caller how many hits to hand over in one add: 250 here.
    EXPECT_EQ(h.ops().batch(h.get()), 250);
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> scores;
    std::vector<std::pair<std::uint32_t, std::uint8_t>> hits;
    // Ids step by 3 from 1000000 and scores run 1 to 100, so each piece is 10 bytes and the 250
    // pieces, 2500 bytes, need both slots.
    for (std::uint32_t i = 0; i < 250; ++i) {
      ids.push_back(1000000 + 3 * i);
      scores.push_back(static_cast<std::uint8_t>(i % 100 + 1));
      hits.emplace_back(ids.back(), scores.back());
    }
    const std::vector<std::uint8_t> before = scores;
    EXPECT_EQ(h.add(ids, scores), 2);
    EXPECT_EQ(scores, before);  // the caller's 100s stay 100
    ASSERT_EQ(h.finish(), 0);
    // All 250 hits fit, so the next id is one past the last id fed.
    EXPECT_EQ(slot(*m, 2), std::to_string(ids.back() + 1));
    EXPECT_EQ(slot(*m, 5) + slot(*m, 6), pieces(hits));
    // At least 1975 bytes in slot 5 means the first slot is filled close to full before slot 6 is
    // used.
    EXPECT_GE(slot(*m, 5).size(), 1975u);
  }
  // Ten hits: one slot, go on; slot 2 says 0.
  {
    Handler h(drrpcreate, kh_);
    auto m = reply();
    ASSERT_EQ(h.bind(m.get()), 0);
    EXPECT_EQ(h.add(std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                    std::vector<std::uint8_t>{100, 1, 2, 3, 4, 5, 6, 7, 8, 9}),
              0);
    ASSERT_EQ(h.finish(), 0);
    // (1, 100) is written "100:" and (2, 1) "201:"; ten hits stay under the batch, so add answers
    // 0 and slot 2 stays "0".
    EXPECT_EQ(slot(*m, 5), "100:201:302:403:504:605:706:807:908:1009:");
    EXPECT_EQ(slot(*m, 6), "~");
    EXPECT_EQ(slot(*m, 2), "0");
  }
  // A long batch of 13-byte pieces: 152 fill a slot, so the batch stops at
  // its 305th hit, which becomes the next id.
  {
    Handler h(drrpcreate, kh_);
    auto m = reply();
    ASSERT_EQ(h.bind(m.get()), 0);
    std::vector<std::uint32_t> ids;
    // Ten-digit ids make 13-byte pieces; 152 per slot and two slots give 304 hits, so index 304,
    // the 305th, is the next id.
    for (std::uint32_t i = 0; i < 400; ++i) ids.push_back(4000000000u + i);
    EXPECT_EQ(h.add(ids, std::vector<std::uint8_t>(400, 42)), 2);
    ASSERT_EQ(h.finish(), 0);
    EXPECT_EQ(slot(*m, 2), std::to_string(ids[304]));
    EXPECT_EQ(slot(*m, 5).size(), 152u * 13);
    EXPECT_EQ(slot(*m, 6).size(), 152u * 13);
    // Slot 7 stays NULL: the handler writes no third slot of pieces.
    EXPECT_EQ(slot(*m, 7), "~");
  }
}

TEST_F(DrrTest, CountingAddsBothKindsOfHits) {
  Handler h(drrncreate, kh_);
  auto m = reply();
  ASSERT_EQ(h.bind(m.get()), 0);
  EXPECT_EQ(h.ops().batch(h.get()), 1000);
  EXPECT_EQ(h.add(std::vector<std::string>{"a", "b", "c"}, std::vector<std::uint8_t>{1, 2, 3}), 0);
  EXPECT_EQ(h.add(std::vector<std::uint32_t>{1, 2, 3, 4}, std::vector<std::uint8_t>{1, 2, 3, 4}), 0);
  ASSERT_EQ(h.finish(), 0);
  // The three key hits and the four id hits are both counted: 3 + 4 = 7.
  EXPECT_EQ(slot(*m, 2), "7");
}

// ---- sorted page ----------------------------------------------------------

struct Hit {
  std::uint32_t id;
  std::uint8_t score;
};

// One page by the handler: cursor (score, id), hits fed in batches of
// `batch`.  Answers the last add's result.
int page(KernelHandle* kh, const std::vector<Hit>& hits, int score, std::uint32_t id, DrmMessage* m,
         std::size_t batch = 250) {
  // bind puts the cursor score in the first int and the cursor id in the third.
  Handler h(drrscreate, kh);
  EXPECT_EQ(h.bind(m, score, 0, static_cast<std::int32_t>(id), 0), 0);
  int result = 0;
  // Feeding stops at the first non-zero result, so no batch goes in after a stop or a refusal.
  for (std::size_t at = 0; at < hits.size() && result == 0; at += batch) {
    std::vector<std::uint32_t> ids;
    std::vector<std::uint8_t> scores;
    // The last batch may be short: 400 hits in batches of 250 give 250 then 150.
    for (std::size_t i = at; i < std::min(hits.size(), at + batch); ++i) {
      ids.push_back(hits[i].id);
      scores.push_back(hits[i].score);
    }
    result = h.add(ids, scores);
  }
  EXPECT_EQ(h.finish(), 0);
  return result;
}

TEST_F(DrrTest, SortedPageStopsOnceThePageCannotChange) {
  std::vector<Hit> hits;
  for (std::uint32_t i = 1; i <= 400; ++i) hits.push_back({i, 100});
  auto m = reply();
  // All 400 hits score 100 and come in id order, so once 250 are on the page no later hit can
  // enter it, and the first add answers 2.
  EXPECT_EQ(page(kh_, hits, 100, 0, m.get()), 2);
  std::vector<std::pair<std::uint32_t, std::uint8_t>> want;
  for (std::uint32_t i = 1; i <= 250; ++i) want.emplace_back(i, 100);
  EXPECT_EQ(slot(*m, 5) + (slot(*m, 6) == "~" ? "" : slot(*m, 6)), pieces(want));
  // Slots 3 and 4 give the next cursor: the last hit's score, 100, and its id plus one, 251.
  EXPECT_EQ(slot(*m, 2), "251");  // nothing left out before the stop: the next id
  EXPECT_EQ(slot(*m, 3), "100");
  EXPECT_EQ(slot(*m, 4), "251");
}

TEST_F(DrrTest, SortedPageSkipsEarlierPagesAndHoldsTheCursorsOwnHit) {
  struct Case {
    const char* what;
    int score;
    std::uint32_t id;
    std::vector<Hit> hits;
    const char* page;
    const char* after;
  };
  // Pages run by score downward, then id upward, from the cursor on. At (50, 10): id 9 at score 50
  // comes before the cursor; 12 at 70 belongs to an earlier page; 10 itself is kept; 13 at 20
  // follows.
  const Case cases[] = {
      {"same score, lower id skipped; same id held",
       50,
       10,
       {{9, 50}, {10, 50}, {11, 50}, {12, 70}, {13, 20}},
       "1050:1150:1320:",
       "0"},
      {"cursor (100, 0) takes everything", 100, 0, {{1, 5}, {2, 100}, {3, 60}}, "200:360:105:", "0"},
      {"nothing left", 1, 50, {{1, 1}, {2, 5}}, "", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto m = reply();
    EXPECT_EQ(page(kh_, c.hits, c.score, c.id, m.get()), 0);
    EXPECT_EQ(slot(*m, 5), *c.page == '\0' ? "~" : c.page);
    EXPECT_EQ(slot(*m, 2), c.after);  // fewer than 250 hits: no further page
  }
}

// The pages the handler gives, one after another from cursor (100, 0),
// are the hits in score order; each page's slot 2 is the lowest id after
// it among the hits the page left out.
TEST_F(DrrTest, SortedPagesWalkTheHitsInScoreOrder) {
  // A fixed seed makes the 900 hits the same on every run.
  std::mt19937 rng(20);
  std::vector<Hit> hits;
  std::uint32_t id = 0;
  for (int i = 0; i < 900; ++i) {
    // Ids rise by 1 to 5 each time, so they are unique and already in id order.
    id += 1 + rng() % 5;
    hits.push_back({id, static_cast<std::uint8_t>(1 + rng() % 100)});
  }
  std::vector<Hit> order = hits;
  // A stable sort by score downward keeps equal scores in id order, which gives the model order of
  // the pages.
  std::stable_sort(order.begin(), order.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  int score = 100;
  std::uint32_t from = 0;
  std::size_t done = 0;
  // 900 hits at 250 a page take four pages: 250, 250, 250, then 150, whose slot 2 is "0"; the
  // fifth turn is a margin.
  for (int n = 0; n < 5 && done < order.size(); ++n) {
    SCOPED_TRACE(n);
    auto m = reply();
    // Batches of 97 do not divide 250, so page ends fall inside a batch.
    page(kh_, hits, score, from, m.get(), 97);
    const std::size_t take = std::min<std::size_t>(250, order.size() - done);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> want;
    for (std::size_t i = done; i < done + take; ++i) want.emplace_back(order[i].id, order[i].score);
    const std::string six = slot(*m, 6) == "~" ? "" : slot(*m, 6);
    ASSERT_EQ(slot(*m, 5) + six, pieces(want));
    ASSERT_LE(slot(*m, 5).size(), 2000u);
    if (take == 250 && done + take < order.size()) {
      std::uint32_t low = 0xFFFFFFFFu;
      for (std::size_t i = done + take; i < order.size(); ++i) low = std::min(low, order[i].id);
      EXPECT_EQ(slot(*m, 2), std::to_string(low));
    } else {
      EXPECT_EQ(slot(*m, 2), "0");
    }
    // Each page's slots 3 and 4 become the cursor for the next page.
    score = std::stoi(slot(*m, 3));
    from = static_cast<std::uint32_t>(std::stoul(slot(*m, 4)));
    EXPECT_EQ(score, order[done + take - 1].score);
    EXPECT_EQ(from, order[done + take - 1].id + 1);
    done += take;
  }
  EXPECT_EQ(done, order.size());
}

// ---- to-table ---------------------------------------------------------------

TEST_F(DrrTest, ToTableModesClearAndFillTheirRows) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 1));
  struct Case {
    int mode;
    int conid;
    int curid;
    const char* after;  // textkey:score:conid:curid of every row after the run, by textkey
  };
  // Before each case the table holds a(1,1) b(1,2) c(2,1).
  const Case cases[] = {
      {0, 7, 8, "new:9:~:~"},
      {1, 1, 5, "c:3:2:1|new:9:1:~"},
      {2, 1, 2, "a:1:1:1|c:3:2:1|new:9:1:2"},
      {3, 7, 8, "a:1:1:1|b:2:1:2|c:3:2:1|new:9:~:~"},
      {4, 7, 8, "a:1:1:1|b:2:1:2|c:3:2:1|new:9:7:~"},
      {5, 7, 8, "a:1:1:1|b:2:1:2|c:3:2:1|new:9:7:8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(exec("delete from res"), 0);
    ASSERT_EQ(exec("insert into res values ('a', 1, 1, 1)"), 0);
    ASSERT_EQ(exec("insert into res values ('b', 2, 1, 2)"), 0);
    ASSERT_EQ(exec("insert into res values ('c', 3, 2, 1)"), 0);
    // Committed so that rows(), in another session, sees the same start each time.
    ASSERT_EQ(vcicommit(&lda_), 0);
    Handler h(drrccreate, kh_);
    ASSERT_EQ(h.bind(const_cast<char*>("res"), c.mode, c.conid, c.curid, 1), 0) << stack_text();
    // An add of zero ids with null arrays is accepted and writes nothing.
    EXPECT_EQ(h.ops().addids(h.get(), 0, nullptr, nullptr), 0);
    EXPECT_EQ(h.add(std::vector<std::string>{"new"}, std::vector<std::uint8_t>{9}), 0);
    ASSERT_EQ(h.finish(), 0) << stack_text();
    EXPECT_EQ(rows("res",
                   "textkey || ':' || score || ':' || nvl(to_char(conid), '~') || ':' || "
                   "nvl(to_char(curid), '~')"),
              c.after);
  }
}

TEST_F(DrrTest, ToTableSplitsCompositeKeysIntoKeyColumns) {
  struct Case {
    int keys;
    const char* key;
    const char* stored;  // the key columns '/'-joined, NULL as ~
  };
  for (int k = 1; k <= 3; ++k) ASSERT_NO_FATAL_FAILURE(result_table("k" + std::to_string(k), k));
  const Case cases[] = {
      {1, "x\\,y,z", "x\\,y,z"},
      {2, "x,y", "x/y"},
      {2, "x\\,y,z", "x,y/z"},
      {2, "a\\\\b,c", "a\\b/c"},
      {2, "solo", "solo/~"},
      {2, "end\\", "end/~"},
      {3, "1,2,3", "1/2/3"},
      {3, "a\\,b,\\\\,c\\d", "a,b/\\/cd"},
      {3, "\xc3\xa9t\xc3\xa9,\xe2\x82\xac", "\xc3\xa9t\xc3\xa9/\xe2\x82\xac/~"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string table = "k" + std::to_string(c.keys);
    Handler h(drrccreate, kh_);
    ASSERT_EQ(h.bind(const_cast<char*>(table.c_str()), 0, 0, 0, c.keys), 0) << stack_text();
    ASSERT_EQ(h.add(std::vector<std::string>{c.key}, std::vector<std::uint8_t>{50}), 0) << stack_text();
    ASSERT_EQ(h.finish(), 0) << stack_text();
    std::string cols = "nvl(textkey, '~')";
    for (int k = 2; k <= c.keys; ++k) cols += " || '/' || nvl(textkey" + std::to_string(k) + ", '~')";
    EXPECT_EQ(rows(table, cols), c.stored);
  }
}

TEST_F(DrrTest, ToTableRefusesKeysThatDoNotFitTheColumns) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 2));
  Handler h(drrccreate, kh_);
  ASSERT_EQ(h.bind(const_cast<char*>("res"), 0, 0, 0, 2), 0) << stack_text();
  EXPECT_EQ(h.add(std::vector<std::string>{"a,b,c"}, std::vector<std::uint8_t>{5}), 1);
  // Three parts for two key columns: the add answers 1 and pushes 10012 then 10002.
  EXPECT_EQ(stack(), (std::vector<int>{10012, 10002}));
  drueclear(kh_);
  // A 257-byte part is refused for a varchar2(256) column, while 256 bytes go in; "256b" shows
  // only the accepted row was stored.
  EXPECT_EQ(h.add(std::vector<std::string>{std::string(257, 'x') + ",b"}, std::vector<std::uint8_t>{5}), 1);
  drueclear(kh_);
  EXPECT_EQ(h.add(std::vector<std::string>{std::string(256, 'x') + ",b"}, std::vector<std::uint8_t>{5}), 0);
  ASSERT_EQ(h.finish(), 0);
  EXPECT_EQ(rows("res", "length(textkey) || textkey2"), "256b");
}

TEST_F(DrrTest, ToTableInsertsAndCommitsEach512Rows) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 1));
  Handler h(drrccreate, kh_);
  ASSERT_EQ(h.bind(const_cast<char*>("res"), 3, 1, 1, 1), 0) << stack_text();
  EXPECT_EQ(h.ops().batch(h.get()), 1000);
  // finish with nothing pending answers 0 and writes nothing.
  EXPECT_EQ(h.finish(), 0);  // nothing pending: nothing happens
  std::vector<std::string> keys;
  for (int i = 0; i < 511; ++i) keys.push_back("k" + std::to_string(i));
  ASSERT_EQ(h.add(keys, std::vector<std::uint8_t>(511, 7)), 0);
  // 511 rows stay pending in the handler: none are inserted or committed yet.
  EXPECT_EQ(column("select count(*) from res"), "0");  // another session: nothing committed
  ASSERT_EQ(h.add(std::vector<std::string>{"k511"}, std::vector<std::uint8_t>{7}), 0);
  // The 512th row fills a batch, which is inserted and committed at once.
  EXPECT_EQ(column("select count(*) from res"), "512");
  ASSERT_EQ(h.add(std::vector<std::string>{"last"}, std::vector<std::uint8_t>{7}), 0);
  EXPECT_EQ(column("select count(*) from res"), "512");
  ASSERT_EQ(h.finish(), 0);
  EXPECT_EQ(column("select count(*) from res"), "513");
  EXPECT_EQ(h.finish(), 0);
  EXPECT_EQ(column("select count(*) from res"), "513");
  // Close with code 2 forgets what is pending.
  ASSERT_EQ(h.add(std::vector<std::string>{"gone"}, std::vector<std::uint8_t>{7}), 0);
  // Close with code 2 drops "gone", so the following finish has nothing to write.
  EXPECT_EQ(h.ops().close(h.get(), 2), 0);
  EXPECT_EQ(h.finish(), 0);
  EXPECT_EQ(column("select count(*) from res"), "513");
}

// With drrconce the batches go in as they fill, but another session sees
// none of them, and still sees the rows that mode 1 deletes, until the
// finish commits it all; a batch that fails stays pending as without it,
// and the finish writes it once.
TEST_F(DrrTest, ToTableOnceCommitsEveryBatchAtTheFinish) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 1));
  ASSERT_EQ(exec("insert into res values ('old', 1, 4, null)"), 0);
  ASSERT_EQ(exec("insert into res values ('other', 1, 5, null)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  Handler h(drrccreate, kh_);
  // drrconce is set before bind.
  drrconce(h.get());
  ASSERT_EQ(h.bind(const_cast<char*>("res"), 1, 4, 0, 1), 0) << stack_text();
  // Mode 1 with conid 4 deletes 'old', but another session still sees it before the finish.
  EXPECT_EQ(column("select textkey from res where conid = 4"), "old");
  std::vector<std::string> keys;
  for (int i = 0; i < 1100; ++i) keys.push_back("k" + std::to_string(i));
  // 1100 keys fill two batches of 512, which go in; 76 stay pending.
  ASSERT_EQ(h.add(keys, std::vector<std::uint8_t>(keys.size(), 7)), 0) << stack_text();
  // Another session: nothing committed; the handler's: two batches in.
  EXPECT_EQ(column("select count(*) from res"), "2");
  // Through kh_'s own connection the two inserted batches show: 1024 rows of conid 4.
  EXPECT_EQ(column(kh_->connection, "select count(*) from res where conid = 4"), "1024");
  vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 1555);
  // The execute fails once: the add answers 1 and the batch it was inserting is not written.
  EXPECT_EQ(h.add(std::vector<std::string>(512, "more"), std::vector<std::uint8_t>(512, 7)), 1);
  vdb::fault_clear();
  EXPECT_EQ(column("select count(*) from res"), "2");
  drueclear(kh_);
  ASSERT_EQ(h.finish(), 0) << stack_text();
  // 1536 is 1024 plus one batch of 512, and 1101 distinct keys are the 1100 plus "more", so the
  // failed batch held the 76 pending keys and 436 "more" rows, and the rest of that add was not
  // kept.
  EXPECT_EQ(column("select count(*) || '/' || count(distinct textkey) from res where conid = 4"), "1536/1101");
  // 'other', of conid 5, survives the mode 1 delete; 'old' is gone.
  EXPECT_EQ(column("select textkey from res where conid <> 4"), "other");
  EXPECT_EQ(h.finish(), 0);  // nothing left: nothing happens
  EXPECT_EQ(column("select count(*) from res"), "1537");
}

// A failed batch insert stays pending whole: nothing of it is written,
// and the next add or finish inserts it once.
TEST_F(DrrTest, ToTableKeepsAFailedBatchPendingAndWritesItOnce) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 1));
  Handler h(drrccreate, kh_);
  ASSERT_EQ(h.bind(const_cast<char*>("res"), 0, 0, 0, 1), 0) << stack_text();
  std::vector<std::string> keys;
  for (int i = 0; i < 512; ++i) keys.push_back("k" + std::to_string(i));
  vdb::fault_arm(vdb::FaultPoint::kExecute, 1, 1555);
  EXPECT_EQ(h.add(keys, std::vector<std::uint8_t>(512, 3)), 1);
  vdb::fault_clear();
  // The database message comes first on the stack, then two handler messages.
  EXPECT_EQ(stack(), (std::vector<int>{50850, 10002, 10002}));
  EXPECT_EQ(column("select count(*) from res"), "0");
  drueclear(kh_);
  ASSERT_EQ(h.add(std::vector<std::string>{"more"}, std::vector<std::uint8_t>{3}), 0) << stack_text();
  // The next add first inserts the pending 512 and keeps "more" pending; 513/513 at the end shows
  // each row was written once.
  EXPECT_EQ(column("select count(*) from res"), "512");
  ASSERT_EQ(h.finish(), 0) << stack_text();
  EXPECT_EQ(column("select count(distinct textkey) || '/' || count(*) from res"), "513/513");
}

TEST_F(DrrTest, ToTableBindFailuresNameTheTable) {
  ASSERT_EQ(exec("create table nocon (textkey varchar2(256), score number)"), 0);
  struct Case {
    int mode;
    std::vector<int> stack;
  };
  // Modes 1 and 4 refer to conid, in the delete or the insert, and fail at bind on a table without
  // that column; mode 0 does neither and binds.
  const Case cases[] = {
      {1, {50850, 10010}},  // the delete names conid
      {4, {50850, 10010}},  // the insert names conid
      {0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    drueclear(kh_);
    Handler h(drrccreate, kh_);
    EXPECT_EQ(h.bind(const_cast<char*>("nocon"), c.mode, 1, 1, 1), c.stack.empty() ? 0 : 1);
    EXPECT_EQ(stack(), c.stack) << stack_text();
  }
}

TEST_F(DrrTest, ToTableRefusesTablesNotOfTheUserBeforeAnySql) {
  ASSERT_NO_FATAL_FAILURE(result_table("res", 1));
  ASSERT_EQ(exec("insert into res values ('keep', 1, 1, 1)"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  ASSERT_EQ(exec(&zyn_, "create table theirs (textkey varchar2(256), score number, conid number, curid number)"), 0);
  ASSERT_EQ(exec(&zyn_, "insert into theirs values ('keep', 1, 1, 1)"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  // Every name here is refused in modes 0 to 2 with 10011 then 10001, and no SQL runs: mode 0
  // would otherwise have deleted 'keep' from res.
  for (const char* name : {"res; drop table res", "res where 1=1 --", "zynsys.theirs", "ZYNSYS.THEIRS", "nosuch",
                           "\"res\"", "a.b.c", "res)", "", "\"RES", "scott.\"RES\"x"}) {
    SCOPED_TRACE(name);
    for (int mode : {0, 1, 2}) {
      drueclear(kh_);
      Handler h(drrccreate, kh_);
      EXPECT_EQ(h.bind(const_cast<char*>(name), mode, 1, 1, 1), 1);
      EXPECT_EQ(stack(), (std::vector<int>{10011, 10001}));
    }
  }
  EXPECT_EQ(column("select textkey from res"), "keep");
  EXPECT_EQ(column(&zyn_, "select textkey from theirs"), "keep");
  // The user's own table, however written, is found.
  for (const char* name : {"res", "RES", "scott.res", "\"SCOTT\".\"RES\"", "Scott.\"RES\""}) {
    SCOPED_TRACE(name);
    Handler h(drrccreate, kh_);
    EXPECT_EQ(h.bind(const_cast<char*>(name), 3, 1, 1, 1), 0) << stack_text();
  }
}

// ---- result-table manager calls --------------------------------------------

TEST_F(DrrTest, AllocatedTableTakesTheHitsAndGoesBack) {
  char name[32];
  // The last argument gives two key columns; on success name holds the table name.
  ASSERT_EQ(drrtalloc(kh_, 0, "RESULT", name, 2), 0) << stack_text();
  ASSERT_NE(name[0], '\0');
  {
    Handler h(drrccreate, kh_);
    // Mode 2 deletes only rows of conid 4 and curid 5, none here, and the key "a,b" splits into
    // textkey and textkey2.
    ASSERT_EQ(h.bind(name, 2, 4, 5, 2), 0) << stack_text();
    ASSERT_EQ(h.add(std::vector<std::string>{"a,b"}, std::vector<std::uint8_t>{100}), 0);
    ASSERT_EQ(h.finish(), 0);
  }
  EXPECT_EQ(rows(name, "textkey || textkey2 || ':' || score || ':' || conid || ':' || curid"), "ab:100:4:5");
  ASSERT_EQ(drrtfree(kh_, name), 0) << stack_text();
  char again[32];
  ASSERT_EQ(drrtalloc(kh_, 0, "RESULT", again, 2), 0) << stack_text();
  // After drrtfree the next allocation of the same kind and key count hands back the same table,
  // emptied.
  EXPECT_STREQ(again, name);
  EXPECT_EQ(column(std::string("select count(*) from ") + again), "0");
}

TEST_F(DrrTest, ManagerFailuresPushTheDatabaseMessageThenTheirOwn) {
  char name[32] = "untouched";
  // On failure the output name is set to empty and the stack holds the database message, then
  // 52005 with the kind named.
  EXPECT_EQ(drrtalloc(kh_, 0, "STRUCT_VIEW", name, 1), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 52005}));
  EXPECT_NE(stack_text().find("STRUCT_VIEW"), std::string::npos) << stack_text();
  EXPECT_STREQ(name, "");
  drueclear(kh_);
  EXPECT_EQ(drrtfree(kh_, "NOT_MINE"), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 52006}));
  EXPECT_NE(stack_text().find("NOT_MINE"), std::string::npos) << stack_text();
  drueclear(kh_);
  // drrtrecover answers 0 with nothing to recover.
  EXPECT_EQ(drrtrecover(kh_), 0) << stack_text();
}

TEST_F(DrrTest, RecoverRemovesTheTablesOfSessionsThatAreGone) {
  char name[32];
  {
    support::ScopedKernelHandle other;
    ASSERT_EQ(other.create(), 0);
    ASSERT_EQ(other.connect("scott/tiger-Pw1@" + path_), 0);
    ASSERT_EQ(drrtalloc(other.get(), 0, "RESULT", name, 1), 0);
  }
  const std::string count = std::string("select count(*) from all_objects where object_name = '") + name + "'";
  EXPECT_EQ(column(count), "1");
  ASSERT_EQ(drrtrecover(kh_), 0) << stack_text();
  EXPECT_EQ(column(count), "0");
}

}  // namespace
