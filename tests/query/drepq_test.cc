// The query operations of a policy over the real dictionary, lexer, stop
// list, query parser and result handlers, with the NOOP ENGINE (its thirty
// made-up hits) as the policy's engine and its query and stored-query
// slots watched: what reaches the engine, what the handlers make of it,
// the key parts of a composite text key, the copy of results into a result
// table, the shared flag of stored queries decided by the session's
// rights, and the access rule.
#include "query/drepq.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/drm.h"
#include "kernel/drud.h"
#include "platform/db/call/session.h"
#include "query/drpz.h"
#include "query/drr.h"
#include "query/drzs.h"
#include "support/engine_fixture.h"

namespace {

using enginetest::EngineTest;
using enginetest::record;
using Calls = std::vector<std::string>;

// The NOOP ENGINE's own query slot, called after the watcher records.
DreOps& noop_ops() {
  static DreOps ops{};
  return ops;
}

std::string text_or_null(const char* t) { return t == nullptr ? "null" : t; }

// Run by the watched query slot before the engine's hits, when set; an
// answer other than 0 is the slot's.
std::function<int()>& query_hook() {
  static std::function<int()> hook;
  return hook;
}

// The NOOP ENGINE with its query and stored-query slots recording their
// arguments; the query then hands out the engine's thirty hits.
void* watched_engine(KernelHandle* kh, plat::Heap* heap) {
  auto* e = static_cast<DreEngine*>(dreacreate(kh, heap));
  if (e == nullptr) return nullptr;
  noop_ops() = e->ops;
  e->ops.query = [](void* en, void* parser, void* handler, void* stoplist, std::int32_t idflag, std::int32_t first,
                    std::int32_t last, const char* restrict_table, std::int32_t maxdoc, std::int32_t a,
                    std::int32_t b) {
    record("query(" + std::to_string(idflag) + ", " + std::to_string(first) + ", " + std::to_string(last) + ", " +
           text_or_null(restrict_table) + ", " + std::to_string(maxdoc) + ", " + std::to_string(a) + ", " +
           std::to_string(b) + ")");
    if (query_hook())
      if (const int rc = query_hook()(); rc != 0) return rc;
    return noop_ops().query(en, parser, handler, stoplist, idflag, first, last, restrict_table, maxdoc, a, b);
  };
  e->ops.sqstore = [](void*, const char* name, const char* sid, const char* text, void*, std::int32_t shared) {
    record(std::string("sqstore(") + name + ", " + sid + ", " + text + ", " + std::to_string(shared) + ")");
    return 0;
  };
  e->ops.sqdrop = [](void*, const char* name, const char* sid, std::int32_t privilege) {
    record(std::string("sqdrop(") + name + ", " + sid + ", " + std::to_string(privilege) + ")");
    return 0;
  };
  e->ops.sqrefresh = [](void*, const char* name, const char* sid, void*, std::int16_t clear) {
    record(std::string("sqrefresh(") + name + ", " + sid + ", " + std::to_string(clear) + ")");
    return 0;
  };
  e->ops.sqpurge = [](void*, const char* sid) {
    record(std::string("sqpurge(") + sid + ")");
    return 0;
  };
  e->ops.sqcheck = [](void*, const char* name, const char*, char* buf, std::int16_t size, const char*) {
    record(std::string("sqcheck(") + name + ", " + std::to_string(size) + ")");
    std::snprintf(buf, static_cast<std::size_t>(size), "%s", "bread or salt");
    return 0;
  };
  return e;
}

class DrepqTest : public EngineTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(EngineTest::SetUp());
    drdobjreg(kDrdClassEngine, 0, watched_engine);
    query_hook() = nullptr;
    reply_ = std::make_unique<DrmMessage>();
    for (DrmSlot& s : reply_->args) s.indicator = -1;
  }

  // Policy `id` with the watched engine and the key columns `keys`.
  void query_policy(int id, const std::string& keys = "ID", const std::string& owner = "SCOTT") {
    policy(id, 0, {}, owner);
    dictionary({"update dr$policy set pol_key_name = '" + keys + "' where pol_id = " + std::to_string(id)});
  }

  // The calls the engine's watched slots saw, without the other parts'.
  Calls engine_calls() {
    Calls out;
    for (const std::string& c : seen())
      if (c.rfind("query(", 0) == 0 || c.rfind("sq", 0) == 0) out.push_back(c);
    return out;
  }

  // The text of argument slot `slot` of the reply.
  std::string slot(int n) const {
    const DrmSlot& s = reply_->args[n];
    return s.indicator == -1 ? "~" : std::string(s.data, s.length);
  }

  // Statements on SCOTT's own session, committed.
  void scott(const std::vector<std::string>& sql) {
    for (const std::string& s : sql) ASSERT_EQ(exec(s), 0) << s;
    ASSERT_EQ(vcicommit(&lda_), 0);
  }

  void TearDown() override {
    query_hook() = nullptr;
    EngineTest::TearDown();
  }

  std::unique_ptr<DrmMessage> reply_;  // reply of the counting and sorted-page handlers
};

TEST_F(DrepqTest, QueryWithoutViewOrLastIdRunsUnlimitedAndCounts) {
  query_policy(2);
  // The view "NULL" and null both run without a view; a last id of 0 is
  // no limit (-1), another last id passes as given.
  struct Case {
    const char* view;
    std::int32_t last;
    const char* call;
  };
  const Case cases[] = {
      {"NULL", 0, "query(1, 0, -1, null, 0, 0, 0)"},
      {nullptr, 0, "query(1, 0, -1, null, 0, 0, 0)"},
      {"NULL", 77, "query(1, 0, 77, null, 0, 0, 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_EQ(
        drepqry(kh_, "SCOTT", "4711", 2, "water and fire", reply_.get(), 0, 0, 0, kDrrKindCount, 1, 0, c.last, c.view),
        0)
        << stack_text();
    EXPECT_EQ(engine_calls(), Calls{c.call});
    EXPECT_EQ(slot(2), "30");
  }
  EXPECT_STREQ(kh_->query_user, "SCOTT");
  EXPECT_STREQ(kh_->session_id, "4711");

  // The query's own MAX_DOC and FIRST_DOC reach the engine.
  ASSERT_EQ(drepqry(kh_, "SCOTT", "4711", 2, "water : 10 # 2-5", reply_.get(), 0, 0, 0, kDrrKindCount, 1, 0, 0, "NULL"),
            0)
      << stack_text();
  EXPECT_EQ(engine_calls(), Calls{"query(1, 0, -1, null, 10, 2, 5)"});
}

TEST_F(DrepqTest, QueryRefusesWhatItCannotRunBeforeTheEngine) {
  query_policy(2);
  struct Case {
    const char* name;
    const char* text;
    std::int32_t kind;
    const char* view;
    int error;
  };
  const Case cases[] = {
      {"a view condition with ROWNUM", "water", kDrrKindCount, "ROWNUM < 5", kDrzsErrFailed},
      {"an unknown handler kind", "water", 7, "NULL", kDrepqErrKind},
      {"a syntax error", "water and", kDrrKindCount, "NULL", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drepqry(kh_, "SCOTT", "1", 2, c.text, reply_.get(), 0, 0, 0, c.kind, 1, 0, 0, c.view), 1);
    EXPECT_FALSE(stack().empty());
    if (c.error != 0) {
      EXPECT_TRUE(druefind(kh_, c.error)) << stack_text();
    }
    EXPECT_EQ(engine_calls(), Calls{});
    drueclear(kh_);
  }
  // A policy that does not exist: a bare failure.
  EXPECT_EQ(drepqry(kh_, "SCOTT", "1", 99, "water", reply_.get(), 0, 0, 0, kDrrKindCount, 1, 0, 0, "NULL"), 1);
  EXPECT_EQ(stack(), std::vector<int>{});
}

// Every read of a query sees one state of the database: a row another
// session commits while the query runs is not seen by the query's later
// reads, and is seen after it.  The query's read transaction ends on
// every way out: the query done, a statement of it failing, the query
// failing.
TEST_F(DrepqTest, AQueryReadsOneStateAndEndsItsReadOnEveryWayOut) {
  query_policy(2);
  scott({"create table snap (id number, name varchar2(8))", "insert into snap values (1, 'a')"});
  vci::LogonArea* conn = kh_->connection;
  // True while a read connection of the handle's session holds a read.
  const auto reading = [conn] {
    vci::Session* s = conn->session;
    if (s->snapshot && s->snapshot->conn->in_transaction()) return true;
    for (const auto& r : s->readers)
      if (r->conn->in_transaction()) return true;
    return !s->snapshot_lingering.empty();
  };
  int next = 2;
  std::vector<std::string> counts;
  const auto count = [&] { counts.push_back(column(conn, "select count(*) from snap")); };
  const auto commit_row = [&] {
    EXPECT_EQ(exec("insert into snap values (" + std::to_string(next++) + ", 'b')"), 0);
    EXPECT_EQ(vcicommit(&lda_), 0);
  };
  struct Case {
    const char* name;
    bool failing_statement;  // a statement of the query fails (its error is the query's)
    int answer;              // the engine's answer
    std::vector<std::string> counts;
  };
  const Case cases[] = {
      {"query done", false, 0, {"1", "1"}},
      {"statement failed", true, 0, {"3", "4"}},
      {"query failed", false, 1, {"5", "5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    counts.clear();
    query_hook() = [&] {
      count();
      commit_row();
      if (c.failing_statement) {
        int code = 0;
        column(conn, "select to_number(name) from snap", &code);
        EXPECT_EQ(code, 1722);
      }
      count();
      return c.answer;
    };
    EXPECT_EQ(drepqry(kh_, "SCOTT", "1", 2, "water", reply_.get(), 0, 0, 0, kDrrKindCount, 1, 0, 0, "NULL"), c.answer);
    drueclear(kh_);
    EXPECT_EQ(counts, c.counts);
    EXPECT_EQ(conn->session->snapshot_depth, 0u);
    EXPECT_FALSE(reading());
    commit_row();
    EXPECT_EQ(column(conn, "select count(*) from snap"), std::to_string(next - 1));
  }
}

TEST_F(DrepqTest, SortedPageHoldsTheBestHitsFirst) {
  query_policy(2);
  ASSERT_EQ(drepqry(kh_, "SCOTT", "1", 2, "water", reply_.get(), 100, 0, 0, kDrrKindPage, 1, 0, 0, "NULL"), 0)
      << stack_text();
  // Thirty hits, a page of fewer than 250: no further page.
  const std::string hits = slot(5);
  EXPECT_EQ(std::count(hits.begin(), hits.end(), ':'), 30) << hits;
  EXPECT_EQ(slot(2), "0");
}

TEST_F(DrepqTest, KeyPartsOfACompositeKey) {
  EXPECT_EQ(drepqkeyparts("ID"), 1);
  EXPECT_EQ(drepqkeyparts("ID,SUB,PART"), 3);
  EXPECT_EQ(drepqkeycols(1), "TEXTKEY");
  EXPECT_EQ(drepqkeycols(3), "TEXTKEY,TEXTKEY2,TEXTKEY3");

  // The to-table handler of a query is bound with three key columns: a
  // result table without TEXTKEY3 cannot take its rows.
  query_policy(3, "ID,SUB,PART");
  scott({"create table res2 (textkey varchar2(64), textkey2 varchar2(64), score number, conid number, curid number)",
         "create table res3 (textkey varchar2(64), textkey2 varchar2(64), textkey3 varchar2(64), score number, "
         "conid number, curid number)"});
  EXPECT_EQ(drepqry(kh_, "SCOTT", "1", 3, "water", const_cast<char*>("RES2"), 0, 0, 0, kDrrKindTable, 1, 0, 0, "NULL"),
            1);
  EXPECT_FALSE(stack().empty());
  drueclear(kh_);
  EXPECT_EQ(drepqry(kh_, "SCOTT", "1", 3, "water", const_cast<char*>("RES3"), 0, 0, 0, kDrrKindTable, 1, 0, 0, "NULL"),
            0)
      << stack_text();
}

TEST_F(DrepqTest, CopyOfResultsIntoAResultTable) {
  scott(
      {"create table res (textkey varchar2(64), textkey2 varchar2(64), textkey3 varchar2(64), score number, "
       "conid number, curid number)",
       "create table src (textkey varchar2(64), textkey2 varchar2(64), textkey3 varchar2(64), score number)",
       "insert into src values ('a', 'b', 'c', 40)", "insert into src values ('d', 'e', 'f', 90)",
       "insert into res values ('old', 'x', 'y', 1, 5, 0)"});
  // Source "NULL": only the handler's bind, which empties the table (mode 0).
  ASSERT_EQ(drepqtab(kh_, "SCOTT", "RES", "NULL", kDrepqTabResultTable, 0, 5, 0, 3), 0) << stack_text();
  EXPECT_EQ(column("select count(*) from res"), "0");
  // Three key parts copied with the given conid.
  ASSERT_EQ(drepqtab(kh_, "SCOTT", "RES", "SRC", kDrepqTabResultTable, 3, 9, 0, 3), 0) << stack_text();
  EXPECT_EQ(column("select textkey || textkey2 || textkey3 || ':' || score || ':' || conid from res order by score"),
            "abc:40:9|def:90:9");

  struct Case {
    const char* name;
    const char* user;
    const char* source;
    std::int32_t kind;
    std::int32_t parts;
    int error;
  };
  const Case cases[] = {
      {"a kind other than a result table", "SCOTT", "SRC", 2, 3, kDrepqErrKind},
      {"no key part", "SCOTT", "SRC", kDrepqTabResultTable, 0, kDrepqErrKeyParts},
      {"seventeen key parts", "SCOTT", "SRC", kDrepqTabResultTable, 17, kDrepqErrKeyParts},
      {"a source that is not a name", "SCOTT", "SRC where 1=1 --", kDrepqTabResultTable, 3, kDrudBadName},
      {"a user that is not a name", "SCOTT.X", "SRC", kDrepqTabResultTable, 3, kDrudBadName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(drepqtab(kh_, c.user, "RES", c.source, c.kind, 0, 1, 0, c.parts), 1);
    EXPECT_EQ(stack(), std::vector<int>{c.error});
    drueclear(kh_);
  }
  // Refused before the bind: the table still holds its rows.
  EXPECT_EQ(column("select count(*) from res"), "2");
}

TEST_F(DrepqTest, StoredQueriesByModeAndTheSharedFlagFromTheSessionsRights) {
  query_policy(2);
  struct Case {
    std::int32_t mode;
    Calls calls;
  };
  const Case cases[] = {
      {0, {"sqstore(Q1, 77, water, 0)"}},
      {1, {"sqdrop(Q1, 77, 0)"}},
      {2, {"sqcheck(Q1, 2048)", "sqrefresh(Q1, 77, 1)"}},
      {3, {"sqpurge(77)"}},
      {4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // SCOTT asks for the shared form and is not an administrator.
    ASSERT_EQ(drepsqe(kh_, "SCOTT", c.mode, 2, "77", "Q1", "water", 1), 0) << stack_text();
    EXPECT_EQ(engine_calls(), c.calls);
  }
  // A text that does not parse stores nothing.
  EXPECT_EQ(drepsqe(kh_, "SCOTT", 0, 2, "77", "Q1", "water and", 0), 1);
  EXPECT_EQ(engine_calls(), Calls{});
  drueclear(kh_);

  // An administrator's request is granted.
  drdmfree(kh_);
  vcilogoff(&kh_->lda);
  const std::string connect = "zynsys/zyn-Pw12@" + path_;
  ASSERT_EQ(vcilogon(&kh_->lda, &kh_->host, connect.c_str(), -1, 0, -1, -1), 0);
  ASSERT_EQ(drdmcreate(kh_), 0) << stack_text();
  ASSERT_EQ(drepsqe(kh_, "ZYNSYS", 0, 2, "77", "Q1", "water", 1), 0) << stack_text();
  ASSERT_EQ(drepsqe(kh_, "ZYNSYS", 1, 2, "77", "Q1", "water", 1), 0) << stack_text();
  ASSERT_EQ(drepsqe(kh_, "ZYNSYS", 1, 2, "77", "Q2", "water", 0), 0) << stack_text();
  EXPECT_EQ(engine_calls(), (Calls{"sqstore(Q1, 77, water, 1)", "sqdrop(Q1, 77, 1)", "sqdrop(Q2, 77, 0)"}));
}

TEST_F(DrepqTest, ParseOnly) {
  query_policy(2);
  EXPECT_EQ(drepparse(kh_, "SCOTT", "1", 2, "water and (fire or salt)"), 0) << stack_text();
  // Words with modifiers are checked as written: parsing has no word list.
  EXPECT_EQ(drepparse(kh_, "SCOTT", "1", 2, "wat% and $bake"), 0) << stack_text();
  EXPECT_EQ(drepparse(kh_, "SCOTT", "1", 2, "water and"), 1);
  EXPECT_FALSE(stack().empty());
  drueclear(kh_);
  EXPECT_EQ(drepparse(kh_, "SCOTT", "1", 99, "water"), 1);
  EXPECT_EQ(stack(), std::vector<int>{});
  EXPECT_EQ(engine_calls(), Calls{});
}

TEST_F(DrepqTest, AnotherUsersPolicyAnswersAsMissingAndNothingRuns) {
  query_policy(4, "ID", "ALICE");
  const struct {
    const char* name;
    int (*run)(KernelHandle* kh, DrmMessage* reply, std::int32_t id);
  } ops[] = {
      {"drepqry",
       [](KernelHandle* kh, DrmMessage* r, std::int32_t id) {
         return drepqry(kh, "SCOTT", "1", id, "water", r, 0, 0, 0, kDrrKindCount, 1, 0, 0, "NULL");
       }},
      {"drepparse",
       [](KernelHandle* kh, DrmMessage*, std::int32_t id) { return drepparse(kh, "SCOTT", "1", id, "water"); }},
      {"drepsqe store", [](KernelHandle* kh, DrmMessage*,
                           std::int32_t id) { return drepsqe(kh, "SCOTT", 0, id, "1", "Q", "water", 1); }},
      {"drepsqe purge", [](KernelHandle* kh, DrmMessage*,
                           std::int32_t id) { return drepsqe(kh, "SCOTT", 3, id, "1", "Q", "water", 0); }},
  };
  // As one that does not exist (99): SCOTT does not even see its row.
  for (const auto& op : ops) {
    SCOPED_TRACE(op.name);
    EXPECT_EQ(op.run(kh_, reply_.get(), 99), 1);
    const std::vector<int> missing = stack();
    drueclear(kh_);
    EXPECT_EQ(op.run(kh_, reply_.get(), 4), 1);
    EXPECT_EQ(stack(), missing);
    drueclear(kh_);
  }
  EXPECT_EQ(seen(), Calls{});
  EXPECT_EQ(slot(2), "~");
  EXPECT_EQ(drdcpolicy(kh_, 4), nullptr);
}

}  // namespace
