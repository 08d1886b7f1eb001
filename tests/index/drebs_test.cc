// The Base engine's stored queries on a real database: store (shared or
// the session's own), the incremental evaluation into the results table
// and its row format, refresh and clear, drop with its two refusals,
// purge of the sessions that are gone, and the check against an outer
// query; with a scripted evaluation tree.
#include "index/drebs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_query_fixture.h"

namespace enginequerytest {
namespace {

class StoredQueryTest : public EngineQueryTest {
 protected:
  // The query_result of the results row of `first_doc`, as hex digits.
  std::string result(std::uint32_t first_doc) {
    vci::CursorArea cda;
    std::vector<std::uint8_t> buf(65536);
    std::uint16_t length = 0;
    std::int16_t ind = 0;
    const std::string sql = "select query_result from DR_00042_SQR where first_doc = " + std::to_string(first_doc);
    std::string out;
    if (VOPEN(&cda, kh_->connection) == 0 && VPARSE(&cda, sql.c_str()) == 0 &&
        VDEFIN(&cda, 1, buf.data(), static_cast<std::int32_t>(buf.size()), vci::kExtLongRaw, -1, &ind, nullptr, -1, -1,
               &length) == 0 &&
        VEXN(&cda, 1) == 0 && VFETCH(&cda) == 0) {
      static const char digits[] = "0123456789ABCDEF";
      for (std::uint16_t i = 0; i < length; ++i) {
        out += digits[buf[i] >> 4];
        out += digits[buf[i] & 15];
      }
    }
    VCLOSE(&cda);
    return out;
  }
};

// Hits of ids 1 .. n, score id % 100 + 1.
void hits(std::uint32_t n) {
  script().hits.clear();
  for (std::uint32_t id = 1; id <= n; ++id) script().hits.push_back({id, static_cast<std::uint8_t>(id % 100 + 1)});
}

TEST_F(StoredQueryTest, BindNamesTheResultsObjects) {
  auto* s = static_cast<DrebsManager*>(e_->queries);
  EXPECT_STREQ(s->sqrname, "SCOTT.DR_00042_SQR");
  EXPECT_STREQ(s->sriname, "SCOTT.DR_00042_SRI");
  EXPECT_STREQ(s->sqename, "SCOTT.DR_00042_SQE");
  EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), "0");
}

// Shared: session 'SYSTEM', found by every session; the session's own
// query only by itself.
TEST_F(StoredQueryTest, SharedQueryIsFoundByEverySession) {
  ASSERT_NO_FATAL_FAILURE(documents(5));
  hits(5);
  const char* me = kh_->session_id;
  ASSERT_EQ(ops().sqstore(e_, "wet", me, "water or rain", nullptr, 1), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "Mine", me, "fire", nullptr, 0), 0) << stack_text();
  EXPECT_EQ(rows("select query_name, session_id, query_text, hwmark from DR$SQE order by query_name"),
            std::string("MINE,") + me + ",fire,5|WET,SYSTEM,water or rain,5");
  EXPECT_EQ(rows("select query_name, session_id, first_doc, length(query_result) from DR_00042_SQR order by 1"),
            std::string("MINE,") + me + ",1,29|WET,SYSTEM,1,29");
  char buf[64];
  ASSERT_EQ(ops().sqcheck(e_, "WET", "4711", buf, sizeof buf, ""), 0) << stack_text();
  EXPECT_STREQ(buf, "water or rain");
  ASSERT_EQ(ops().sqcheck(e_, "mine", me, buf, sizeof buf, nullptr), 0) << stack_text();
  EXPECT_STREQ(buf, "fire");
  EXPECT_EQ(ops().sqcheck(e_, "mine", "4711", buf, sizeof buf, nullptr), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrebsErrCheck}));
  EXPECT_STREQ(buf, "");
}

// The row format: 5-byte entries (id most significant byte first, score),
// 4 zero bytes; a row closes once it holds more than 65526 bytes.
TEST_F(StoredQueryTest, TwentyThousandHitsMakeTwoRows) {
  ASSERT_NO_FATAL_FAILURE(documents(20000));
  hits(20000);
  ASSERT_EQ(ops().sqstore(e_, "many", kh_->session_id, "x", nullptr, 0), 0) << stack_text();
  EXPECT_EQ(rows("select first_doc, length(query_result) from DR_00042_SQR order by first_doc"), "1,65534|13107,34474");
  // The first row's first and last entries and its end; the second row's
  // last entry (id 20000 = 0x4E20, score 1).
  const std::string one = result(1);
  const std::string two = result(13107);
  ASSERT_EQ(one.size(), 2u * 65534);
  ASSERT_EQ(two.size(), 2u * 34474);
  EXPECT_EQ(one.substr(0, 20), "00000001020000000203");
  EXPECT_EQ(one.substr(2 * 65525), "000033320700000000");
  EXPECT_EQ(two.substr(0, 10), "0000333308");  // 13107 = 0x3333, score 8
  EXPECT_EQ(two.substr(2 * 34465), "00004E200100000000");
  EXPECT_EQ(script().targets, (std::vector<std::uint32_t>{1}));
}

// Evaluation is incremental: without new documents nothing is read or
// written; new documents add rows of their own; clear starts again.
TEST_F(StoredQueryTest, RefreshEvaluatesOnlyNewDocuments) {
  ASSERT_NO_FATAL_FAILURE(documents(10));
  hits(10);
  const char* me = kh_->session_id;
  ASSERT_EQ(ops().sqstore(e_, "q", me, "x", nullptr, 0), 0) << stack_text();
  EXPECT_EQ(rows("select first_doc from DR_00042_SQR"), "1");
  EXPECT_EQ(result(1),
            "00000001020000000203000000030400000004050000000506000000060700000007080000000809000000090A0000000A0B"
            "00000000");
  ASSERT_EQ(ops().sqrefresh(e_, "q", me, nullptr, 0), 0) << stack_text();
  EXPECT_EQ(script().targets.size(), 1u);  // no tree run at all
  EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), "1");

  // Five more documents; the tree would give hits beyond them too.
  auto* dm = static_cast<DrebdManager*>(e_->docids);
  const char* more[] = {"k0011", "k0012", "k0013", "k0014", "k0015"};
  std::uint32_t first = 0;
  ASSERT_EQ(dm->alloc(dm, 5, &first), 0);
  ASSERT_EQ(dm->assign(dm, 5, more, first), 0);
  ASSERT_EQ(dm->release(dm), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  hits(30);
  ASSERT_EQ(ops().sqrefresh(e_, "q", me, nullptr, 0), 0) << stack_text();
  EXPECT_EQ(script().targets.back(), 11u);
  EXPECT_EQ(rows("select first_doc, length(query_result) from DR_00042_SQR order by 1"), "1,54|11,29");
  EXPECT_EQ(rows("select hwmark from DR$SQE"), "15");

  // Clear: the results go, hwmark is 0; a refresh with the flag evaluates all.
  auto* s = static_cast<DrebsManager*>(e_->queries);
  ASSERT_EQ(s->clr(s, "Q", me), 0) << stack_text();
  EXPECT_EQ(rows("select hwmark from DR$SQE"), "0");
  EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), "0");
  ASSERT_EQ(ops().sqrefresh(e_, "q", me, nullptr, 1), 0) << stack_text();
  EXPECT_EQ(script().targets.back(), 1u);
  EXPECT_EQ(rows("select first_doc, length(query_result) from DR_00042_SQR order by 1"), "1,79");
  EXPECT_EQ(rows("select hwmark from DR$SQE"), "15");
}

TEST_F(StoredQueryTest, DropRefusesMissingAndSharedQueries) {
  ASSERT_NO_FATAL_FAILURE(documents(3));
  hits(3);
  const char* me = kh_->session_id;
  ASSERT_EQ(ops().sqstore(e_, "shared", me, "x", nullptr, 1), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "own", me, "y", nullptr, 0), 0) << stack_text();
  struct {
    const char* name;
    std::int32_t privilege;
    int rc;
    std::vector<int> errors;
    const char* left;  // DR$SQE's names afterwards
  } cases[] = {
      {"nothing", 0, 1, {kDrebsErrNoQuery}, "OWN|SHARED"},
      {"shared", 0, 1, {kDrebsErrShared}, "OWN|SHARED"},
      {"own", 0, 0, {}, "SHARED"},
      {"Shared", 1, 0, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drueclear(kh_);
    EXPECT_EQ(ops().sqdrop(e_, c.name, me, c.privilege), c.rc);
    EXPECT_EQ(stack(), c.errors);
    EXPECT_EQ(rows("select query_name from DR$SQE order by 1"), c.left);
    EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), std::to_string(c.left[0] == '\0'  ? 0
                                                                        : c.left[0] == 'O' ? 2
                                                                                           : 1));
  }
}

// Purge: the session's queries, and those of every session that is gone;
// shared queries and those of live sessions stay.
TEST_F(StoredQueryTest, PurgeRemovesQueriesOfGoneSessions) {
  ASSERT_NO_FATAL_FAILURE(documents(3));
  hits(3);
  const char* me = kh_->session_id;
  ASSERT_EQ(ops().sqstore(e_, "live", me, "a", nullptr, 0), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "shared", me, "b", nullptr, 1), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "gone", "999999", "c", nullptr, 0), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "purged", "424242", "d", nullptr, 0), 0) << stack_text();
  EXPECT_EQ(rows("select count(*) from DR_00042_SQR"), "4");
  ASSERT_EQ(ops().sqpurge(e_, "424242"), 0) << stack_text();
  EXPECT_EQ(rows("select query_name from DR$SQE order by 1"), "LIVE|SHARED");
  EXPECT_EQ(rows("select query_name from DR_00042_SQR order by 1"), "LIVE|SHARED");
  // The session's own live queries go when it purges itself.
  ASSERT_EQ(ops().sqpurge(e_, me), 0) << stack_text();
  EXPECT_EQ(rows("select query_name from DR$SQE order by 1"), "SHARED");
}

// The check with an outer name: only a query stored before the outer one
// is given, also when both were stored within the same second.
TEST_F(StoredQueryTest, CheckAgainstAnOuterQuery) {
  ASSERT_NO_FATAL_FAILURE(documents(3));
  hits(3);
  const char* me = kh_->session_id;
  ASSERT_EQ(ops().sqstore(e_, "inner", me, "water", nullptr, 0), 0) << stack_text();
  ASSERT_EQ(ops().sqstore(e_, "outer", me, "sqe(inner) and fire", nullptr, 0), 0) << stack_text();
  // Both within one second: the row stored first is the older.  (A
  // stored query's stamp is an administrator's to change.)
  dictionary({"update DR$SQE set tstamp = '2020-01-01 10:00:00'"});
  char buf[8];
  ASSERT_EQ(ops().sqcheck(e_, "inner", me, buf, sizeof buf, "OUTER"), 0) << stack_text();
  EXPECT_STREQ(buf, "water");
  EXPECT_EQ(ops().sqcheck(e_, "outer", me, buf, sizeof buf, "inner"), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrebsErrCheck}));
  EXPECT_NE(stack_text().find("stored query outer "), std::string::npos) << stack_text();
  drueclear(kh_);
  // Stamps a second apart order the queries the same way.
  dictionary({"update DR$SQE set tstamp = '2020-01-01 10:00:01' where query_name = 'INNER'",
              "update DR$SQE set tstamp = '2020-01-01 10:00:00' where query_name = 'OUTER'"});
  EXPECT_EQ(ops().sqcheck(e_, "inner", me, buf, sizeof buf, "outer"), 1);
  drueclear(kh_);
  ASSERT_EQ(ops().sqcheck(e_, "outer", me, buf, sizeof buf, "inner"), 0) << stack_text();
  EXPECT_STREQ(buf, "sqe(inn");  // cut to the buffer
}

// Without the stored query manager the slots answer 10830.
TEST_F(StoredQueryTest, EngineWithoutStoredQueries) {
  e_->engine.ops.destroy(e_);
  DrebParts parts = *drebwire();
  parts.queries = nullptr;
  e_ = static_cast<DrebEngine*>(drebmake(kh_, kh_->session_heap, &parts));
  ASSERT_NE(e_, nullptr) << stack_text();
  ASSERT_EQ(ops().bind(e_, indextest::kPolicy, kDrdClassEngine, nullptr), 0) << stack_text();
  EXPECT_EQ(ops().sqpurge(e_, "1"), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrebErrMissing}));
  EXPECT_NE(stack_text().find("stored query expressions"), std::string::npos);
}

}  // namespace
}  // namespace enginequerytest
