// The Base engine's whole-index query on a real database: the collectors'
// MAX_DOC heap, the FIRST_DOC window across batches, the last id, the id
// flag, the restricting table and the handler's answers, with a scripted
// evaluation tree and a recording result handler.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine_query_fixture.h"

namespace enginequerytest {
namespace {

using QueryTest = EngineQueryTest;

// Scores of the 50 hits: all different, in no order of id.
std::uint8_t score_of(std::uint32_t id) { return static_cast<std::uint8_t>((id * 37) % 53 + 1); }

// The 50 hits of ids 1 .. 50.
void fifty() {
  for (std::uint32_t id = 1; id <= 50; ++id) script().hits.push_back({id, score_of(id)});
}

// "k0007/98" of id 7.
std::string hit(std::uint32_t id) { return key(id) + "/" + std::to_string(score_of(id)); }

// The ids of the 50 hits, best score first.
std::vector<std::uint32_t> best() {
  std::vector<std::uint32_t> ids;
  for (std::uint32_t id = 1; id <= 50; ++id) ids.push_back(id);
  std::sort(ids.begin(), ids.end(), [](std::uint32_t a, std::uint32_t b) { return score_of(a) > score_of(b); });
  return ids;
}

// "keys" and the hits of `ids`.
std::string keys(const std::vector<std::uint32_t>& ids) {
  std::string line = "keys";
  for (std::uint32_t id : ids) line += " " + hit(id);
  return line;
}

struct Case {
  const char* what;
  std::int32_t last, maxdoc, a, b;
  int batch;
  std::vector<std::string> calls;  // what the handler sees
  int delivered;                   // hits the tree handed out
};

TEST_F(QueryTest, MaxDocAndFirstDocSelectTheHandedHits) {
  ASSERT_NO_FATAL_FAILURE(documents(50));
  const std::vector<std::uint32_t> top = best();
  auto slice = [&](int from, int to) { return std::vector<std::uint32_t>(top.begin() + from, top.begin() + to); };
  const Case cases[] = {
      {"MAX_DOC 10: the ten best, best first", -1, 10, 0, 0, 1000, {keys(slice(0, 10)), "finish"}, 50},
      {"MAX_DOC 10 in batches of 4: the sorted heap in fours",
       -1,
       10,
       0,
       0,
       4,
       {keys(slice(0, 4)), keys(slice(4, 8)), keys(slice(8, 10)), "finish"},
       50},
      {"MAX_DOC 10, FIRST_DOC 3,5: the third to fifth best", -1, 10, 3, 5, 1000, {keys(slice(2, 5)), "finish"}, 50},
      {"MAX_DOC 60 over 50 hits: all fifty", -1, 60, 0, 0, 1000, {keys(slice(0, 50)), "finish"}, 50},
      {"FIRST_DOC 3,5 without MAX_DOC: counted across batches of 2",
       -1,
       0,
       3,
       5,
       2,
       {keys({3, 4}), keys({5}), "finish"},
       6},
      {"FIRST_DOC 49,60: the window runs past the hits", -1, 0, 49, 60, 1000, {keys({49, 50}), "finish"}, 50},
      {"no MAX_DOC, no FIRST_DOC, batches of 20: every hit in id order",
       -1,
       0,
       0,
       0,
       20,
       {keys({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}),
        keys({21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40}),
        keys({41, 42, 43, 44, 45, 46, 47, 48, 49, 50}), "finish"},
       50},
      {"last id 3: ids up to it, and the query ends there", 3, 0, 0, 0, 1000, {keys({1, 2, 3}), "finish"}, 3},
      {"last id 3 with MAX_DOC 2: the best two of those",
       3,
       2,
       0,
       0,
       1000,
       {score_of(1) > score_of(2) ? keys({1, 2}) : keys({2, 1}), "finish"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handler h = handler();
    h.size = c.batch;
    script().hits.clear();
    fifty();
    ASSERT_EQ(ops().query(e_, nullptr, &h, nullptr, 0, 0, c.last, nullptr, c.maxdoc, c.a, c.b), 0) << stack_text();
    EXPECT_EQ(h.calls, c.calls);
    EXPECT_EQ(script().delivered, c.delivered);
    EXPECT_EQ(script().trees, 0);
  }
}

// The ten best come in strictly descending order, whatever the arrival.
TEST_F(QueryTest, MaxDocTenOfFiftyIsDescending) {
  ASSERT_NO_FATAL_FAILURE(documents(50));
  fifty();
  Handler h = handler();
  ASSERT_EQ(ops().query(e_, nullptr, &h, nullptr, 0, 0, -1, nullptr, 10, 0, 0), 0) << stack_text();
  ASSERT_EQ(h.calls.size(), 2u);
  std::vector<int> scores;
  for (std::size_t at = h.calls[0].find('/'); at != std::string::npos; at = h.calls[0].find('/', at + 1))
    scores.push_back(std::stoi(h.calls[0].substr(at + 1)));
  ASSERT_EQ(scores.size(), 10u);
  EXPECT_TRUE(std::is_sorted(scores.rbegin(), scores.rend()));
  EXPECT_EQ(scores.front(), 53);
  EXPECT_EQ(scores.back(), 44);
}

// Hits without a key (deleted documents) are left out and not counted.
TEST_F(QueryTest, HitsWithoutKeysAreNotCounted) {
  ASSERT_NO_FATAL_FAILURE(documents(10));
  sql("delete from DR_00042_KTB where docid in (2, 3)");
  for (std::uint32_t id = 1; id <= 10; ++id) script().hits.push_back({id, 50});
  Handler h = handler();
  h.size = 3;
  ASSERT_EQ(ops().query(e_, nullptr, &h, nullptr, 0, 0, -1, nullptr, 0, 2, 3), 0) << stack_text();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"keys k0004/50 k0005/50", "finish"}));
}

TEST_F(QueryTest, RestrictingTableKeepsItsKeysOnly) {
  ASSERT_NO_FATAL_FAILURE(documents(10));
  sql("create table only_these (textkey varchar2(256))");
  sql("insert into only_these values ('k0002')");
  sql("insert into only_these values ('k0007')");
  for (std::uint32_t id = 1; id <= 10; ++id) script().hits.push_back({id, static_cast<std::uint8_t>(id)});
  Handler h = handler();
  ASSERT_EQ(ops().query(e_, nullptr, &h, nullptr, 0, 0, -1, "ONLY_THESE", 0, 0, 0), 0) << stack_text();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"keys k0002/2 k0007/7", "finish"}));
  // A restricting name that is not a plain table name is refused.
  Handler bad = handler();
  EXPECT_EQ(ops().query(e_, nullptr, &bad, nullptr, 0, 0, -1, "x; drop table dr_00042_ktb", 0, 0, 0), 1);
  EXPECT_EQ(rows("select count(*) from DR_00042_KTB"), "10");
}

// The id flag: (id, score) batches to slot 5; no key is looked up, so ids
// without a key come too, and MAX_DOC and FIRST_DOC are not used.
TEST_F(QueryTest, IdFlagHandsIdsWithoutKeys) {
  for (std::uint32_t id : {4u, 9u, 12u, 30u, 31u}) script().hits.push_back({id, static_cast<std::uint8_t>(id)});
  Handler h = handler();
  h.size = 2;
  ASSERT_EQ(ops().query(e_, nullptr, &h, nullptr, 1, 0, -1, nullptr, 1, 2, 2), 0) << stack_text();
  EXPECT_EQ(h.calls, (std::vector<std::string>{"ids 4/4 9/9", "ids 12/12 30/30", "ids 31/31", "finish"}));
  // The last id ends the run at itself; the first id is the tree's target.
  Handler upto = handler();
  ASSERT_EQ(ops().query(e_, nullptr, &upto, nullptr, 1, 9, 12, nullptr, 0, 0, 0), 0) << stack_text();
  EXPECT_EQ(upto.calls, (std::vector<std::string>{"ids 9/9 12/12", "finish"}));
  EXPECT_EQ(script().targets.back(), 9u);
  EXPECT_EQ(script().delivered, 2);
}

// A handler's 2 ends the evaluation without error; its 1 fails the query;
// the tree is freed either way.
TEST_F(QueryTest, HandlerAnswers) {
  ASSERT_NO_FATAL_FAILURE(documents(50));
  fifty();
  struct {
    std::int32_t idflag, maxdoc;
    int answer;
    int rc;
    std::size_t calls;  // handler calls seen, finish included
  } cases[] = {
      {0, 0, 2, 0, 2}, {1, 0, 2, 0, 2}, {0, 10, 2, 0, 2}, {0, 0, 1, 1, 1}, {1, 0, 1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.idflag) + " " + std::to_string(c.maxdoc) + " " + std::to_string(c.answer));
    Handler h = handler();
    h.size = 10;
    h.answer_at = 0;
    h.answer = c.answer;
    drueclear(kh_);
    EXPECT_EQ(ops().query(e_, nullptr, &h, nullptr, c.idflag, 0, -1, nullptr, c.maxdoc, 0, 0), c.rc);
    EXPECT_EQ(h.calls.size(), c.calls);
    if (c.maxdoc == 0) {
      EXPECT_EQ(script().delivered, 10);
    }
    EXPECT_EQ(script().trees, 0);
  }
}

// Without the evaluation's calls the query names what is missing.
TEST_F(QueryTest, WithoutTheEvaluationTheQueryIsMissing) {
  drebeval(nullptr);
  Handler h = handler();
  EXPECT_EQ(ops().query(e_, nullptr, &h, nullptr, 0, 0, -1, nullptr, 0, 0, 0), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrebErrMissing}));
  EXPECT_NE(stack_text().find("the text query"), std::string::npos) << stack_text();
  EXPECT_TRUE(h.calls.empty());
}

}  // namespace
}  // namespace enginequerytest
