// The change queue that dr_admin installs with a policy, and the change run
// over it: the queued keys of a session are delivered as deletions first,
// in key order, then the rows that still exist with their text.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "drs_fixture.h"

namespace {

using drstest::DrsTest;

class DrsQueueTest : public DrsTest {
 protected:
  // dmlq.take_pending(policy) on the kernel handle's session: the number of
  // keys the session holds, or -(return code) when refused.
  int take(std::int64_t policy, vci::LogonArea* lda = nullptr) {
    return call(lda != nullptr ? lda : kh_->connection, "begin :n := dmlq.take_pending(:p); end;", policy);
  }
  // dmlq.done on the kernel handle's session: 0, or the return code.
  int done() { return -call(kh_->connection, "begin dmlq.done; end;", 0); }
  // dmlq.requeue on the kernel handle's session: 0, or the return code.
  int requeue() { return -call(kh_->connection, "begin dmlq.requeue; end;", 0); }
  // dmlq.requeue_key(key) on the kernel handle's session: 0, or the return code.
  int requeue_key(const char* key) {
    vci::CursorArea c{};
    char k[64];
    std::snprintf(k, sizeof k, "%s", key);
    int rc = VOPEN(&c, kh_->connection);
    if (rc == 0) rc = VPARSE(&c, "begin dmlq.requeue_key(:k); end;", -1, 0, 2);
    if (rc == 0) rc = VBNDRV(&c, ":k", -1, k, sizeof k, vci::kExtString);
    if (rc == 0) rc = VEXN(&c, 1, 0);
    if (c.cursor != nullptr) VCLOSE(&c);
    return rc;
  }

  // SCOTT's table DOCS with policy DOCS_IDX, then the changes `sql` (vlm
  // statements), committed; the policy into *out.  Asserts.
  void docs_policy(const std::string& sql, DrdPolicy** out) {
    std::string err;
    ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                      "create table docs (id number primary key, body varchar2(100));\n"
                      "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\n" +
                          sql + "commit;\n",
                      &err),
              0)
        << err;
    kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
    *out = drdcbyname(kh_, "DOCS.BODY");
    ASSERT_NE(*out, nullptr) << stack_text();
  }

  static int call(vci::LogonArea* lda, const char* block, std::int64_t policy) {
    vci::CursorArea c{};
    std::int32_t n = -1;
    std::int32_t p = static_cast<std::int32_t>(policy);
    int rc = VOPEN(&c, lda);
    if (rc == 0) rc = VPARSE(&c, block, -1, 0, 2);
    if (rc == 0 && std::strstr(block, ":n") != nullptr) rc = VBNDRV(&c, ":n", -1, &n, sizeof n, vci::kExtInteger);
    if (rc == 0 && std::strstr(block, ":p") != nullptr) rc = VBNDRV(&c, ":p", -1, &p, sizeof p, vci::kExtInteger);
    if (rc == 0) rc = VEXN(&c, 1, 0);
    if (c.cursor != nullptr) VCLOSE(&c);
    return rc != 0 ? -rc : n < 0 ? 0 : n;
  }
};

TEST_F(DrsQueueTest, ChangesQueuedByTheTriggersAreDeliveredDeletionsFirst) {
  std::string err;
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "create table docs (id number primary key, body varchar2(100));\n"
                    "create table pairs (a varchar2(20), b varchar2(20), body varchar2(100));\n"
                    "insert into docs values (1, 'one');\n"
                    "insert into docs values (2, 'two');\n"
                    "insert into docs values (3, 'three');\n"
                    "commit;\n"
                    "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\n"
                    "begin dr_admin.create_policy('PAIRS_IDX', 'PAIRS.BODY', 'A,B'); end;\n/\n"
                    "insert into docs values (5, 'five');\n"
                    "update docs set body = 'TWO' where id = 2;\n"
                    "update docs set id = 4 where id = 3;\n"
                    "delete from docs where id = 1;\n"
                    "insert into pairs values ('x', 'p,q', 'first');\n"
                    "insert into pairs values ('y\\z', 'r', 'second');\n"
                    "commit;\n",
                    &err),
            0)
      << err;
  EXPECT_EQ(column(&zyn_, "select pnd_oper || ':' || pnd_key from dr$pending order by rowid"),
            "I:5|U:2|D:3|U:4|D:1|I:x,p\\,q|I:y\\\\z,r");

  // The session takes the first policy's queue: each key once.
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  DrdPolicy* pol = drdcbyname(kh_, "DOCS.BODY");
  ASSERT_NE(pol, nullptr) << stack_text();
  EXPECT_EQ(take(pol->id), 5);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending where pnd_pol_id = " + std::to_string(pol->id)), "0");
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending"), "2");
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, pol, kDrdClassDatastore), 0) << stack_text();
  auto* ds = static_cast<DrsxStore*>(pol->comp[kDrdClassDatastore - 1].object);
  ASSERT_EQ(ds->opendml(ds), 0) << stack_text();
  std::vector<std::string> got;
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  while (ds->next(ds, &op, key) == 0) got.push_back(std::to_string(op) + ":" + key + "=" + text(ds));
  EXPECT_EQ(got,
            (std::vector<std::string>{"3:1=", "3:2=", "3:3=", "3:4=", "3:5=", "1:2=TWO", "1:4=three", "1:5=five"}));
  ASSERT_EQ(done(), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from DRQ_INPROG"), "0");

  // Dropping the policy removes its triggers.
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "begin dr_admin.drop_policy('DOCS_IDX'); end;\n/\n"
                    "insert into docs values (9, 'nine');\ncommit;\n",
                    &err),
            0)
      << err;
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending where pnd_key = '9'"), "0");
}

TEST_F(DrsQueueTest, TakingTheQueueIsForTheOwnerAndLosesNothing) {
  std::string err;
  ASSERT_EQ(vlm_sql("scott/tiger-Pw1",
                    "create table docs (id number primary key, body varchar2(100));\n"
                    "create table notes (id number primary key, body varchar2(100));\n"
                    "begin dr_admin.create_policy('DOCS_IDX', 'DOCS.BODY', 'ID'); end;\n/\n"
                    "begin dr_admin.create_policy('NOTES_IDX', 'NOTES.BODY', 'ID'); end;\n/\n"
                    "insert into docs values (1, 'one');\n"
                    "insert into docs values (2, 'two');\n"
                    "update docs set body = 'ONE' where id = 1;\n"
                    "insert into notes values (1, 'note');\n"
                    "commit;\n",
                    &err),
            0)
      << err;
  kh_->audit_session_id = static_cast<std::int32_t>(vcisessionid(kh_->connection));
  const std::string sid = std::to_string(kh_->audit_session_id);
  DrdPolicy* docs = drdcbyname(kh_, "DOCS.BODY");
  DrdPolicy* notes = drdcbyname(kh_, "NOTES.BODY");
  ASSERT_NE(docs, nullptr) << stack_text();
  ASSERT_NE(notes, nullptr) << stack_text();
  const std::int64_t d = docs->id;
  auto pending = [&](std::int64_t pol) {
    return column(&zyn_, "select count(*) from dr$pending where pnd_pol_id = " + std::to_string(pol));
  };
  auto held = [&](const std::string& s) { return column(&zyn_, "select count(*) from DRQ_INPROG where sid = " + s); };

  // Another user's policy reads as one that does not exist; so does a
  // policy id that is none.
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "adams", "wood-Pw12", 9, false, &detail), 0) << detail;
  vci::LogonArea adams{};
  ASSERT_EQ(logon(&adams, "adams/wood-Pw12"), 0);
  EXPECT_EQ(take(d, &adams), -20000);
  vcilogoff(&adams);
  EXPECT_EQ(take(999), -20000);
  EXPECT_EQ(pending(d), "3");

  // A run that rolls back leaves the queue as it was.
  EXPECT_EQ(take(d), 2);
  EXPECT_EQ(pending(d), "3");  // not committed yet
  ASSERT_EQ(vcirollback(kh_->connection), 0);
  EXPECT_EQ(pending(d), "3");
  EXPECT_EQ(held(sid), "0");

  // Taken and committed; changes queued meanwhile join the run; the
  // session takes no other policy's changes while it holds these.
  EXPECT_EQ(take(d), 2);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  ASSERT_EQ(exec("insert into docs values (3, 'three')"), 0);
  ASSERT_EQ(exec("update docs set body = 'TWO' where id = 2"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(take(notes->id), -20000);
  EXPECT_EQ(take(d), 3);
  ASSERT_EQ(done(), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(held(sid), "0");
  EXPECT_EQ(pending(d), "0");
  EXPECT_EQ(pending(notes->id), "1");

  // Keys a session that is gone had taken come back to the next taker;
  // those of a live session stay with it.
  const std::string live = std::to_string(vcisessionid(&lda_));
  dictionary({"insert into DRQ_INPROG values (424242, '7')", "insert into DRQ_INPROG values (424242, '8')",
              "insert into DR$INPROG_POLICY values (424242, " + std::to_string(d) + ")",
              "insert into DRQ_INPROG values (" + live + ", '9')",
              "insert into DR$INPROG_POLICY values (" + live + ", " + std::to_string(d) + ")"});
  EXPECT_EQ(take(d), 2);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select pkey from DRQ_INPROG where sid = " + sid + " order by pkey"), "7|8");
  EXPECT_EQ(held("424242"), "0");
  EXPECT_EQ(held(live), "1");
}

// A policy's queue is taken by its owner and by an administrator (who may
// index and drop it too); to anyone else the policy does not exist.
TEST_F(DrsQueueTest, TheOwnerAndAnAdministratorMayTakeAPolicysQueue) {
  DrdPolicy* docs = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      docs_policy("insert into docs values (1, 'one');\ninsert into docs values (2, 'two');\n", &docs));
  std::string detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "adams", "wood-Pw12", 9, false, &detail), 0) << detail;
  ASSERT_EQ(vdb::admin_add_user(path_, "boss", "boss-Pw12", 9, true, &detail), 0) << detail;
  struct Case {
    const char* who;
    const char* login;  // null: SCOTT, the owner
    int taken;          // keys taken, or -(return code)
  };
  const Case cases[] = {
      {"owner", nullptr, 2},
      {"administrator", "boss/boss-Pw12", 2},
      {"another user", "adams/wood-Pw12", -20000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    vci::LogonArea other{};
    if (c.login != nullptr) {
      ASSERT_EQ(logon(&other, c.login), 0);
    }
    vci::LogonArea* lda = c.login != nullptr ? &other : kh_->connection;
    EXPECT_EQ(take(docs->id, lda), c.taken);
    ASSERT_EQ(vcirollback(lda), 0);
    if (c.login != nullptr) vcilogoff(&other);
    EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending"), "2");
  }
}

// A change run that failed after it committed gives its keys back: they
// are queued for the policy again (as changed rows), the session holds
// nothing, and the next taker gets them.
TEST_F(DrsQueueTest, AFailedRunGivesItsKeysBackToTheQueue) {
  DrdPolicy* docs = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      docs_policy("insert into docs values (1, 'one');\ninsert into docs values (2, 'two');\n"
                  "update docs set body = 'TWO' where id = 2;\ndelete from docs where id = 1;\n",
                  &docs));
  const std::string sid = std::to_string(kh_->audit_session_id);
  EXPECT_EQ(take(docs->id), 2);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending"), "0");
  ASSERT_EQ(requeue(), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select pnd_pol_id || ':' || pnd_oper || ':' || pnd_key from dr$pending order by pnd_key"),
            std::to_string(docs->id) + ":U:1|" + std::to_string(docs->id) + ":U:2");
  EXPECT_EQ(column(&zyn_, "select count(*) from DRQ_INPROG where sid = " + sid), "0");
  EXPECT_EQ(column(&zyn_, "select count(*) from DR$INPROG_POLICY where sid = " + sid), "0");
  EXPECT_EQ(take(docs->id), 2);
  ASSERT_EQ(done(), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending"), "0");
}

// A document a run could not read: its key is queued again for the
// policy whose keys the session holds, in the caller's transaction, and
// stays queued when the run ends; a session that holds no policy's keys
// queues nothing.
TEST_F(DrsQueueTest, AKeyQueuedAgainOutlivesTheEndOfTheRun) {
  DrdPolicy* docs = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      docs_policy("insert into docs values (1, 'one');\ninsert into docs values (2, 'two');\n", &docs));
  const std::string pol = std::to_string(docs->id);
  const std::string queued = "select pnd_pol_id || ':' || pnd_oper || ':' || pnd_key from dr$pending order by 1";
  ASSERT_EQ(requeue_key("1"), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, queued), pol + ":I:1|" + pol + ":I:2");

  EXPECT_EQ(take(docs->id), 2);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  // Rolled back with the caller's transaction.
  ASSERT_EQ(requeue_key("1"), 0);
  ASSERT_EQ(vcirollback(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, "select count(*) from dr$pending"), "0");
  // Committed, it stays queued after the run's end.
  ASSERT_EQ(requeue_key("2"), 0);
  ASSERT_EQ(done(), 0);
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column(&zyn_, queued), pol + ":U:2");
  EXPECT_EQ(column(&zyn_, "select count(*) from DRQ_INPROG"), "0");
}

}  // namespace
