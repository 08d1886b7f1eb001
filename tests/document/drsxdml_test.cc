// The change run: the session's queued keys are delivered first as
// deletions (no text) in key order, then the rows that still exist as
// insertions with their text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drs_fixture.h"

namespace {

using drstest::DrsTest;

TEST_F(DrsTest, ChangeRunDeliversDeletionsFirstThenTheChangedRows) {
  struct Case {
    const char* what;
    const char* table;  // created by SCOTT
    const char* keys;   // the policy's key columns
    int key_type;
    std::vector<std::string> rows;   // inserted into the table
    std::vector<std::string> queue;  // keys queued for this session
    std::vector<std::string> want;   // "op:key" delivered
  };
  const Case cases[] = {
      {"one numeric key",
       "create table docs (id number primary key, body varchar2(50))",
       "ID",
       2,
       {"(3, 'three')", "(5, 'five')", "(7, 'seven')"},
       {"7", "4", "3"},  // 4 was deleted; 3 and 7 changed
       {"3:3", "3:4", "3:7", "1:3", "1:7"}},
      {"two character keys",
       "create table pairs (a varchar2(20), b varchar2(20), body varchar2(50))",
       "A,B",
       1,
       {"('x', 'p,q', 'one')", "('x', 'r', 'two')", "('y', 'z', 'three')"},
       {"x,r", "x,p\\,q", "w,gone"},
       {"3:w,gone", "3:x,p\\,q", "3:x,r", "1:x,p\\,q", "1:x,r"}},
  };
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(exec(c.table), 0);
    const std::string table = std::string(c.table).substr(13, std::string(c.table).find(' ', 13) - 13);
    for (const std::string& r : c.rows) ASSERT_EQ(exec("insert into " + table + " values " + r), 0);
    ASSERT_EQ(vcicommit(&lda_), 0);
    std::vector<std::string> q = {"delete from DRQ_INPROG"};
    // Another session holds the same keys and one more: none of them is
    // this run's.
    for (const std::string& k : c.queue)
      for (std::int32_t sid : {kh_->audit_session_id, kh_->audit_session_id + 1})
        q.push_back("insert into DRQ_INPROG values (" + std::to_string(sid) + ", '" + k + "')");
    q.push_back("insert into DRQ_INPROG values (" + std::to_string(kh_->audit_session_id + 1) + ", 'other')");
    dictionary(q);
    std::string upper = table;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    policy(id, upper, "BODY", c.keys, 1, c.key_type);
    DrsxStore* ds = datastore(id);
    ASSERT_NE(ds, nullptr) << stack_text();
    ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
    std::int32_t count = 0;
    ds->count(ds, &count);
    EXPECT_EQ(count, static_cast<int>(c.queue.size()));
    std::vector<std::string> got;
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    int rc = 0;
    while ((rc = ds->next(ds, &op, key)) == 0) {
      got.push_back(std::to_string(op) + ":" + key);
      if (op == kDrsxOpDelete) {
        EXPECT_EQ(text(ds), "");
      }
    }
    EXPECT_EQ(rc, 2) << stack_text();
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(ds->nkeycols, std::string(c.keys).find(',') == std::string::npos ? 1 : 2);
    ++id;
  }
}

// A selection that fails while the run fetches its documents has failed
// for every document still to come: the failure is severe, so the
// indexing loop ends the run instead of skipping one unreadable document
// and ending as if the rest had been indexed.  The change run's deletions,
// its second selection and the rows of that selection.
TEST_F(DrsTest, ASelectionThatFailsWhileFetchingIsSevere) {
  ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(50))"), 0);
  for (int i = 1; i <= 3; ++i) ASSERT_EQ(exec("insert into docs values (" + std::to_string(i) + ", 'x')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  const std::string sid = std::to_string(kh_->audit_session_id);
  dictionary({"insert into DRQ_INPROG values (" + sid + ", '1')", "insert into DRQ_INPROG values (" + sid + ", '2')"});
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr) << stack_text();
  struct Case {
    const char* what;
    vdb::FaultPoint point;
    int nth;        // the failing call from the first next on
    int delivered;  // documents delivered before
  };
  const Case cases[] = {
      {"fetch of the deletions", vdb::FaultPoint::kFetch, 1, 0},
      {"execute of the changed rows", vdb::FaultPoint::kExecute, 2, 2},
      {"fetch of the changed rows", vdb::FaultPoint::kFetch, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
    vdb::fault_arm(c.point, c.nth, 54);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    int rc = 0;
    int delivered = 0;
    while ((rc = ds->next(ds, &op, key)) == 0) ++delivered;
    vdb::fault_clear();
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_TRUE(druesevere(kh_)) << stack_text();
    drueclear(kh_);
  }
  // The table gone before the changed rows are selected: the same.
  ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
  ASSERT_EQ(exec("drop table docs"), 0);
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  int rc = 0;
  while ((rc = ds->next(ds, &op, key)) == 0) EXPECT_EQ(op, kDrsxOpDelete);
  EXPECT_EQ(rc, 1);
  EXPECT_TRUE(druesevere(kh_)) << stack_text();
  EXPECT_NE(stack_text().find("VLM-00942"), std::string::npos) << stack_text();
}

}  // namespace
