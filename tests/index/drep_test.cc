// The Base engine's index life and the policy-level operations, over the
// real dictionary, index log, filter, lexer and stop list, with the engine's
// parts and the word list as recording stand-ins: the order of every step,
// the undo of a failed begin, the index-log rows, the release order, the
// access rule (owner or administrator, else 50607 and nothing changes), the
// test document source, and DR$CALLBACK's schema.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::fail_at;
using enginetest::tdoc_count;
using Calls = std::vector<std::string>;

TEST_F(EngineTest, BeginPopulateEndRunTheirStepsInOrderAndLogThem) {
  policy(2, 1, {{"word_positions", "0"}, {"index_memory", "65536"}});
  ASSERT_EQ(drepbegx(kh_, 1, 2, 7, 'C'), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"indexer.create", "queries.create", "docids.create", "indexer.bind(2, 302, 0, 0)",
                           "queries.bind", "docids.tables(0)", "indexer.table", "queries.table"}));
  ASSERT_EQ(dreppopx(kh_, 2, 1, 1, 7, 'C'), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"datastore.open(1, 1, C, 7)", "wordlist.mode(1)",
                           "loop.run(mode 0, memory 65536, policy 2, run 7, server 1, C, 3 documents)"}));
  ASSERT_EQ(drependx(kh_, 2, 7, 'C'), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"docids.tables(1)", "indexer.index", "wordlist.populate", "wordlist.mode(2)"}));
  EXPECT_EQ(logrows(2), "CI7E|CP7E|CT7E");
}

TEST_F(EngineTest, AChangeRunIsNotLoggedAndReadsThePendingSelection) {
  policy(2, 1);
  ASSERT_EQ(dreppopm(kh_, 2), 0) << stack_text();
  const Calls got = seen();
  const Calls tail(got.end() - 3, got.end());
  EXPECT_EQ(tail, (Calls{"datastore.opendml", "wordlist.mode(5)",
                         "loop.run(mode 1, memory 2097152, policy 2, run 0, server 0, M, 0 documents)"}));
  EXPECT_EQ(logrows(2), "");
}

TEST_F(EngineTest, AFailedBeginDropsWhatItMadeAndLeavesThePolicyReady) {
  struct Case {
    const char* fails;
    Calls after;  // the calls of begin from its first table step on
  };
  const Case cases[] = {
      {"docids.tables(0)", {"docids.tables(0)"}},
      {"indexer.table", {"docids.tables(0)", "indexer.table", "docids.tables(2)"}},
      {"queries.table", {"docids.tables(0)", "indexer.table", "queries.table", "docids.tables(2)", "indexer.drop"}},
  };
  int id = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fails);
    policy(id, 1);
    ASSERT_EQ(drepload(kh_, id), 0) << stack_text();
    seen();
    fail_at() = c.fails;
    EXPECT_EQ(drepbegx(kh_, 1, id, 1, 'C'), 1);
    EXPECT_EQ(seen(), c.after);
    EXPECT_TRUE(druefind(kh_, kDrgInternal));
    EXPECT_EQ(logrows(id), "CI1-");  // started, never ended
    drueclear(kh_);
    // A second begin runs whole.
    fail_at().clear();
    EXPECT_EQ(drepbegx(kh_, 1, id, 2, 'C'), 0) << stack_text();
    ++id;
  }
}

TEST_F(EngineTest, AFailedPopulateStaysUnendedAndTheIndexCanBeDroppedAndBuiltAgain) {
  policy(2, 1);
  ASSERT_EQ(drepbegx(kh_, 1, 2, 1, 'C'), 0) << stack_text();
  fail_at() = "loop.run(mode 1, memory 2097152, policy 2, run 1, server 1, C, 3 documents)";
  EXPECT_EQ(dreppopx(kh_, 2, 1, 1, 1, 'C'), 1);
  fail_at().clear();
  drueclear(kh_);
  EXPECT_EQ(logrows(2), "CI1E|CP1-");
  ASSERT_EQ(drepdrpx(kh_, 2, 2), 0) << stack_text();
  ASSERT_EQ(drepbegx(kh_, 1, 2, 3, 'C'), 0) << stack_text();
  ASSERT_EQ(dreppopx(kh_, 2, 1, 1, 3, 'C'), 0) << stack_text();
  ASSERT_EQ(drependx(kh_, 2, 3, 'C'), 0) << stack_text();
  EXPECT_EQ(logrows(2), "CI1E|CP1-|DP2E|CI3E|CP3E|CT3E");
}

TEST_F(EngineTest, DropRemovesEveryTableAndReleasesInClassOrder) {
  policy(2, 1);
  ASSERT_EQ(drepload(kh_, 2), 0) << stack_text();
  seen();
  ASSERT_EQ(drepdrpx(kh_, 2, 4), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"docids.tables(2)", "indexer.drop", "queries.drop", "wordlist.mode(4)", "datastore.destroy",
                           "filter.destroy", "lexer.destroy", "stoplist.destroy", "engine.destroy", "indexer.free",
                           "queries.free", "docids.free", "wordlist.destroy"}));
  EXPECT_EQ(logrows(2), "DP4E");
  // The components are made afresh on the next use.
  ASSERT_EQ(drepload(kh_, 2), 0) << stack_text();
  EXPECT_EQ(seen().front(), "indexer.create");
}

TEST_F(EngineTest, TruncateAndReleaseReachTheParts) {
  policy(2, 1);
  ASSERT_EQ(drepload(kh_, 2), 0) << stack_text();
  seen();
  ASSERT_EQ(dreptrnx(kh_, 2), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"docids.tables(3)", "indexer.truncate"}));
  auto* e = static_cast<DreEngine*>(drdcpolicy(kh_, 2)->comp[kDrdClassEngine - 1].object);
  EXPECT_EQ(e->ops.release(e), 0);
  EXPECT_EQ(seen(), (Calls{"indexer.release", "docids.close"}));
  fail_at() = "indexer.release";
  EXPECT_EQ(e->ops.release(e), 1);
  EXPECT_EQ(seen(), (Calls{"indexer.release", "docids.close"}));  // both run
}

TEST_F(EngineTest, BaseEngineWithoutItsPartsCannotBeMadeAndSaysWhy) {
  enginetest::engine_parts() = DrebParts{};
  policy(2, 1);
  EXPECT_EQ(drepbegx(kh_, 1, 2, 1, 'C'), 1);
  EXPECT_TRUE(druefind(kh_, kDrebErrMissing)) << stack_text();
  drueclear(kh_);
  // Without the loop, populate says so; without the stored query manager
  // begin and drop skip the results table.
  enginetest::engine_parts() = enginetest::recording_parts(false, false);
  policy(3, 1);
  ASSERT_EQ(drepbegx(kh_, 1, 3, 1, 'C'), 0) << stack_text();
  EXPECT_EQ(dreppopx(kh_, 3, 1, 1, 1, 'C'), 1);
  EXPECT_TRUE(druefind(kh_, kDrebErrMissing)) << stack_text();
  drueclear(kh_);
  seen();
  ASSERT_EQ(drepdrpx(kh_, 3, 2), 0) << stack_text();
  const Calls got = seen();
  EXPECT_EQ(Calls(got.begin(), got.begin() + 2), (Calls{"docids.tables(2)", "indexer.drop"}));
}

TEST_F(EngineTest, MissingPolicy) {
  EXPECT_EQ(drepbegx(kh_, 1, 99, 1, 'C'), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrepErrNoPolicy});
  drueclear(kh_);
  // The operations that answer a bare 1 push nothing (the pipeline test's
  // case is in tests/query/drept_test.cc).
  EXPECT_EQ(drepreset(kh_, 99, 1), 1);
  EXPECT_EQ(druecount(kh_), 0);
  EXPECT_EQ(dreprel(kh_, 99), 0);
}

TEST_F(EngineTest, OnlyTheOwnerOrAnAdministratorMayUseAPolicy) {
  policy(4, 1, {}, "ALICE");
  struct Op {
    const char* name;
    int (*run)(KernelHandle* kh, std::int32_t id);
  };
  const Op ops[] = {
      {"drepbegx", [](KernelHandle* kh, std::int32_t id) { return drepbegx(kh, 1, id, 1, 'C'); }},
      {"dreppopx", [](KernelHandle* kh, std::int32_t id) { return dreppopx(kh, id, 1, 1, 1, 'C'); }},
      {"drependx", [](KernelHandle* kh, std::int32_t id) { return drependx(kh, id, 1, 'C'); }},
      {"drepload", [](KernelHandle* kh, std::int32_t id) { return drepload(kh, id); }},
      {"drepdrpx", [](KernelHandle* kh, std::int32_t id) { return drepdrpx(kh, id, 1); }},
      {"dreptrnx", [](KernelHandle* kh, std::int32_t id) { return dreptrnx(kh, id); }},
      {"dreppopm", [](KernelHandle* kh, std::int32_t id) { return dreppopm(kh, id); }},
      {"drepreset", [](KernelHandle* kh, std::int32_t id) { return drepreset(kh, id, 1); }},
  };
  // Another user's policy answers exactly as one that does not exist (99):
  // SCOTT does not even see its dictionary row.
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.run(kh_, 99), 1);
    const std::vector<int> missing = stack();
    drueclear(kh_);
    EXPECT_EQ(op.run(kh_, 4), 1);
    EXPECT_EQ(stack(), missing);
    drueclear(kh_);
  }
  // Nothing was made, called or logged.
  EXPECT_EQ(seen(), Calls{});
  EXPECT_EQ(drdcpolicy(kh_, 4), nullptr);
  drueclear(kh_);
  EXPECT_EQ(logrows(4), "");

  // An administrator may.
  drdmfree(kh_);
  vcilogoff(&kh_->lda);
  const std::string connect = "zynsys/zyn-Pw12@" + path_;
  ASSERT_EQ(vcilogon(&kh_->lda, &kh_->host, connect.c_str(), -1, 0, -1, -1), 0);
  ASSERT_EQ(drdmcreate(kh_), 0) << stack_text();
  EXPECT_EQ(drepbegx(kh_, 1, 4, 1, 'C'), 0) << stack_text();
  EXPECT_EQ(logrows(4), "CI1E");
}

TEST_F(EngineTest, ResetPassesTheCodeToEveryComponentMade) {
  policy(2, 1);
  EXPECT_EQ(drepreset(kh_, 2, 1), 0);  // nothing made yet
  EXPECT_EQ(seen(), Calls{});
  ASSERT_EQ(drepload(kh_, 2), 0) << stack_text();
  seen();
  EXPECT_EQ(drepreset(kh_, 2, 1), 0) << stack_text();
  EXPECT_EQ(seen(), (Calls{"datastore.close(1)", "wordlist.close(1)"}));
  fail_at() = "datastore.close(2)";
  EXPECT_EQ(drepreset(kh_, 2, 2), 1);
  EXPECT_EQ(seen(), (Calls{"datastore.close(2)"}));  // the first failure ends it
}

TEST_F(EngineTest, TestDocumentSource) {
  std::int32_t lengths[3] = {};
  char buf[128];
  ASSERT_EQ(dreptdoc(kh_, 3, lengths, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf, 93),
            "This is the text of document 0\nThis is the text of document 1\nThis is the text of document 2\n");
  EXPECT_EQ(std::vector<int>(lengths, lengths + 3), (std::vector<int>{31, 31, 31}));
  // Eleven texts need 342 bytes: a smaller buffer is refused untouched.
  std::int32_t more[11] = {};
  char small[341];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(dreptdoc(kh_, 11, more, small, sizeof small), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrepErrTestSize});
  EXPECT_EQ(small[0], '#');
}

TEST_F(EngineTest, CallbackOnlyInTheSessionUsersOwnSchema) {
  EXPECT_EQ(drepcbinst(kh_, "ALICE"), 1);
  EXPECT_EQ(stack(), std::vector<int>{kDrepErrOtherUser});
  drueclear(kh_);
  // The own schema runs the block; this database carries out the callback
  // natively, so the install block is not there to run (6550).
  drepcbinst(kh_, "scott");
  EXPECT_FALSE(druefind(kh_, kDrepErrOtherUser)) << stack_text();
}

}  // namespace
