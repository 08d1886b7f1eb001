// Procedural blocks end to end through cursors: the thesaurus package, the
// kernel's own blocks carried out natively (document id reservation, stored
// query expressions), the names a template carries checked before anything
// runs, application errors with their codes, 6550 for what no package
// provides, 2019 for database links, and quotes in literals kept as text.
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "kernel_block_texts.h"
#include "platform/db/native/native_registry.h"
#include "platform/db/native/native_support.h"

namespace dbtest {
namespace {

class KernelBlocksTest : public DialectTest {
 protected:
  using DialectTest::block;
  int block(const std::string& text, Io& io, std::string* message = nullptr) { return block(&zyn_, text, io, message); }

  std::string sid() { return std::to_string(vcisessionid(&zyn_)); }
};

TEST_F(KernelBlocksTest, DocumentIdReservation) {
  ASSERT_EQ(run("insert into DR_00042_LST (ltype, contiguous, idcount, data) values ('F', 1, 4000000000, '1')"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  const std::string b24 = reserve_block("ZYNSYS.DR_00042_LST");
  Io io = {{"size_required", "5"}, {"actual", "~"}, {"allocated_list", "~"}, {"contiguous_list", "~"}};
  ASSERT_EQ(block(b24, io), 0);
  EXPECT_EQ(io["actual"], "5");
  EXPECT_EQ(io["allocated_list"], "1");
  EXPECT_EQ(io["contiguous_list"], "1");
  ASSERT_EQ(block(b24, io), 0);
  EXPECT_EQ(io["allocated_list"], "6");
  EXPECT_EQ(rows("select ltype, idcount, data, sid from DR_00042_LST order by ltype, data"),
            "F,3999999990,11,~|R,5,1," + sid() + "|R,5,6," + sid());
  // The block commits: another session sees the reservations.
  std::string seen;
  ASSERT_EQ(run(&lda_, "select count(*) from zynsys.dr_00042_lst", {}, &seen), 942);  // not granted to SCOTT
  ASSERT_EQ(run("grant select on DR_00042_LST to scott"), 0);
  ASSERT_EQ(run(&lda_, "select count(*) from zynsys.dr_00042_lst where ltype = 'R'", {}, &seen), 0);
  EXPECT_EQ(seen, "2");

  // The free row with the fewest ids has too few: application error 20001.
  ASSERT_EQ(run("insert into DR_00042_LST (ltype, contiguous, idcount, data) values ('F', 1, 3, '900')"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  std::string message;
  Io small = {{"size_required", "5"}, {"actual", "~"}, {"allocated_list", "~"}, {"contiguous_list", "~"}};
  EXPECT_EQ(block(b24, small, &message), 20001);
  EXPECT_NE(message.find("run out of doc id"), std::string::npos) << message;
  EXPECT_EQ(small["actual"], "~");  // a failed block writes nothing back
  ASSERT_EQ(vcirollback(&zyn_), 0);

  // A table the user cannot change stops the block before anything runs.
  EXPECT_EQ(block(&lda_, b24, io), 942);
  // A hole that is no name is refused at parse.
  EXPECT_EQ(block(reserve_block("ZYNSYS.DR_00042_LST where 1=1; delete from x"), io), 6550);
  EXPECT_EQ(rows("select count(*) from DR_00042_LST"), "4");
}

TEST_F(KernelBlocksTest, StoredQueryExpressions) {
  const std::string me = sid();
  vci::LogonArea other;
  ASSERT_EQ(logon(&other, "scott/tiger-Pw1"), 0);
  const std::string live = std::to_string(vcisessionid(&other));
  for (const std::string& s : {me, std::string("SYSTEM"), std::string("99999"), live}) {
    ASSERT_EQ(run("insert into DR$SQE (pol_id, query_name, session_id, hwmark) values (1, :q, :s, 7)",
                  {{":q", "Q" + s}, {":s", s}}),
              0);
    ASSERT_EQ(run("insert into DR_00042_SQR values (:q, :s, 1, NULL)", {{":q", "Q" + s}, {":s", s}}), 0);
  }
  ASSERT_EQ(vcicommit(&zyn_), 0);
  auto drop = [](const char* name_column) { return drop_query_block("ZYNSYS.DR_00042_SQR", name_column); };
  Io io = {{"cid", "1"}, {"qname", "qsystem"}, {"sid", me}, {"p", "0"}};
  EXPECT_EQ(block(drop("query_name"), io), 20000);  // a shared query needs :p
  io["qname"] = "qnone";
  EXPECT_EQ(block(drop("query_name"), io), 1403);
  io["qname"] = "q" + me;
  EXPECT_EQ(block(drop("no_such_column"), io), 904);  // checked before anything runs
  EXPECT_EQ(rows("select count(*) from DR$SQE"), "4");
  ASSERT_EQ(block(drop("query_name"), io), 0);
  io["qname"] = "qsystem";
  io["p"] = "1";
  ASSERT_EQ(block(drop("query_name"), io), 0);
  EXPECT_EQ(rows("select query_name from DR$SQE order by 1"), "Q" + live + "|Q99999");
  EXPECT_EQ(rows("select query_name from DR_00042_SQR order by 1"), "Q" + live + "|Q99999");

  // Clear: results gone, high-water mark 0.
  Io clear = {{"cid", "1"}, {"qname", "q99999"}, {"sid", "99999"}};
  ASSERT_EQ(block(clear_query_block("ZYNSYS.DR_00042_SQR"), clear), 0);
  EXPECT_EQ(rows("select query_name, hwmark from DR$SQE order by 1"), "Q" + live + ",7|Q99999,0");
  EXPECT_EQ(rows("select query_name from DR_00042_SQR order by 1"), "Q" + live);

  // Purge: this session's and dead sessions' queries go, a live session's stay.
  ASSERT_EQ(run("insert into DR_00042_SQR values ('Q99999', '99999', 1, NULL)"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  Io purge = {{"cid", "1"}, {"sid", me}};
  ASSERT_EQ(block(purge_queries_block("ZYNSYS.DR_00042_SQR"), purge), 0);
  EXPECT_EQ(rows("select query_name from DR$SQE order by 1"), "Q" + live);
  EXPECT_EQ(rows("select query_name from DR_00042_SQR order by 1"), "Q" + live);
  vcilogoff(&other);
}

TEST_F(KernelBlocksTest, ThesaurusBlocksEndToEnd) {
  Io t = {{"thes_id", "~"}, {"thes_name", "animals"}};
  ASSERT_EQ(block("BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;", t), 0);
  Io head = {{"phid", "~"}, {"thesid", t["thes_id"]}, {"phr", "cat"}, {"rel", ""}, {"id", "~"}};
  const std::string b16 = "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;";
  ASSERT_EQ(block(b16, head), 0);
  Io syn = {{"phid", "~"}, {"thesid", t["thes_id"]}, {"phr", "feline"}, {"rel", "SYN"}, {"id", head["phid"]}};
  ASSERT_EQ(block(b16, syn), 0);
  Io dump = {{"thes_name", "animals"}};
  ASSERT_EQ(block("BEGIN zynsys.zyn_ths.dump_thesaurus(:thes_name); END;", dump), 0);
  std::string lines;
  for (int i = 0; i < 10; ++i) {
    Io line = {{"line", "~"}};
    ASSERT_EQ(block("BEGIN :line := ZYNSYS.ZYN_THS.next_dump_line; END;", line), 0);
    if (line["line"] == "~") break;
    lines += line["line"] + "\n";
  }
  EXPECT_NE(lines.find("SYN feline"), std::string::npos) << lines;
}

// The dump lines a session has not fetched yet are that session's own:
// another session dumping at the same time gets its own lines, and the
// lines left at log-off go with the session, so a later session that
// happens to get the same audit session id (here in a second database,
// whose ids start over) finds no dump of its own.
TEST_F(KernelBlocksTest, DumpLinesBelongToTheSession) {
  const std::string make = "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;";
  const std::string phrase = "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;";
  for (const char* entry : {"animals cat feline", "plants fern bracken"}) {
    std::string e = entry;
    std::string name = e.substr(0, e.find(' ')), rest = e.substr(e.find(' ') + 1);
    Io t = {{"thes_id", "~"}, {"thes_name", name}};
    ASSERT_EQ(block(make, t), 0);
    Io head = {
        {"phid", "~"}, {"thesid", t["thes_id"]}, {"phr", rest.substr(0, rest.find(' '))}, {"rel", ""}, {"id", "~"}};
    ASSERT_EQ(block(phrase, head), 0);
    Io syn = {{"phid", "~"},
              {"thesid", t["thes_id"]},
              {"phr", rest.substr(rest.find(' ') + 1)},
              {"rel", "SYN"},
              {"id", head["phid"]}};
    ASSERT_EQ(block(phrase, syn), 0);
  }
  ASSERT_EQ(vcicommit(&zyn_), 0);
  const std::string dump = "BEGIN zynsys.zyn_ths.dump_thesaurus(:thes_name); END;";
  const std::string next = "BEGIN :line := ZYNSYS.ZYN_THS.next_dump_line; END;";
  auto next_line = [&](vci::LogonArea* lda) {
    Io line = {{"line", "~"}};
    EXPECT_EQ(block(lda, next, line), 0);
    return line["line"];
  };

  // ZYNSYS dumps the animals, SCOTT the plants; their fetches interleave.
  Io animals = {{"thes_name", "animals"}};
  ASSERT_EQ(block(dump, animals), 0);
  Io plants = {{"thes_name", "plants"}};
  ASSERT_EQ(block(&lda_, dump, plants), 0);
  EXPECT_EQ(next_line(&zyn_), "cat");
  EXPECT_EQ(next_line(&lda_), "fern");
  EXPECT_EQ(next_line(&zyn_), "SYN feline");
  EXPECT_EQ(next_line(&lda_), "SYN bracken");
  EXPECT_EQ(next_line(&zyn_), "~");
  EXPECT_EQ(next_line(&lda_), "~");

  // SCOTT starts a dump, fetches one line and logs off with the rest.
  ASSERT_EQ(block(&lda_, dump, plants), 0);
  EXPECT_EQ(next_line(&lda_), "fern");
  const uint32_t gone = vcisessionid(&lda_);
  ASSERT_EQ(vcilogoff(&lda_), 0);

  // A second database gives out the same audit session ids: log on there
  // until a session has the id of the one that logged off.
  const std::string other = dir_.file("other.db");
  std::string detail;
  ASSERT_EQ(vdb::admin_create_database(other, &detail), 0) << detail;
  ASSERT_EQ(vdb::admin_add_user(other, "scott", "tiger-Pw1", 9, false, &detail), 0) << detail;
  vci::LogonArea again;
  for (int tries = 0; tries < 100 && vcisessionid(&again) < gone; ++tries) {
    if (again.session) vcilogoff(&again);
    vci::HostArea hda;
    const std::string connect = "scott/tiger-Pw1@" + other;
    ASSERT_EQ(vcilogon(&again, &hda, connect.c_str(), -1, 0, -1, -1), 0);
  }
  ASSERT_EQ(vcisessionid(&again), gone);
  EXPECT_EQ(next_line(&again), "~");  // nothing left behind by the session that logged off
  vcilogoff(&again);
}

TEST_F(KernelBlocksTest, CallbackInsertChecksItsTableNames) {
  ASSERT_EQ(run("insert into R0 values (10, 50, 0)"), 0);
  ASSERT_EQ(run("insert into R0 values (11, 60, 0)"), 0);
  ASSERT_EQ(vcicommit(&zyn_), 0);
  const std::string b20 = callback_block("ZYNSYS", "TEXTKEY", "TEXTKEY");
  Io io = {{"id", "3"}, {"res", "DR$RT_0001"}, {"src", "ZYNSYS.R0"}};
  ASSERT_EQ(block(b20, io), 0);
  EXPECT_EQ(rows("select textkey, score, conid from DR$RT_0001 order by 1"), "10,50,3|11,60,3");
  io["res"] = "DR$RT_0001 select * from docs; --";
  EXPECT_EQ(block(b20, io), 903);
  io["res"] = "SCOTT.NOSUCH";
  EXPECT_EQ(block(b20, io), 942);
  io["res"] = "DR$RT_0001";
  EXPECT_EQ(block(&lda_, b20, io), 942);  // SCOTT cannot reach ZYNSYS's tables
  EXPECT_EQ(rows("select count(*) from DR$RT_0001"), "2");
}

TEST_F(KernelBlocksTest, WhatCannotRunHereAnswersAtParse) {
  struct {
    const char* what;  // which block
    std::string text;  // as the kernel sends it
    int code;          // answer of the parse
  } const cases[] = {
      {"a user's procedure called otherwise than by the service queue", "BEGIN scott_done(:svcno, :a1); END;", 6550},
      {"a package that does not exist", "BEGIN nosuch.routine(:a); END;", 6550},
      {"the user's query function", "begin :res := scott.expand('cat'); end;", 6550},
      {"install of the callback procedure", kInstallCallbackBlock, 6550},
      {"user of a database link", kLinkUserBlock, 2019},
      {"policy behind a database link", remote_policy_block("SCOTT"), 2019},
  };
  for (const auto& c : cases) {
    support::Cursor cur(&zyn_);
    ASSERT_EQ(cur.code(), 0);
    EXPECT_EQ(VPARSE(cur.get(), c.text.c_str()), c.code) << c.what;
  }
}

TEST_F(KernelBlocksTest, QuoteInAParameterStaysText) {
  vdb::native_registry().add("TESTQ.ECHO", [](vdb::NativeCall& call, vdb::NativeSession&) {
    call.set_result(call.in(0));
    return 0;
  });
  Io io = {{"res", "~"}};
  ASSERT_EQ(block("begin :res := testq.echo('it''s'' ; drop table docs; --'); end;", io), 0);
  EXPECT_EQ(io["res"], "it's' ; drop table docs; --");
  EXPECT_EQ(rows("select count(*) from docs"), "0");  // still there
}

// Routines of a test package that write and then fail, to show that a
// failing call leaves nothing of its own, on the real session.
void register_atom_package() {
  vdb::NativeRegistry& r = vdb::native_registry();
  auto put = [](vdb::NativeCall& call, vdb::NativeSession& s, const std::string& k) {
    return vdb::native_run(call, s, "insert into ATOM (k) values (:k)", {{"k", vdb::text_value(k)}});
  };
  r.add("TESTATOM.PUT",
        [put](vdb::NativeCall& call, vdb::NativeSession& s) { return put(call, s, vdb::native_text_of(call.in(0))); });
  r.add("TESTATOM.PUT_FAIL", [put](vdb::NativeCall& call, vdb::NativeSession& s) {
    if (int rc = put(call, s, vdb::native_text_of(call.in(0))); rc != 0) return rc;
    return call.raise_application_error(20000, "failed after its insert");
  });
  r.add("TESTATOM.PUT_COMMIT_PUT_FAIL", [put](vdb::NativeCall& call, vdb::NativeSession& s) {
    const std::string k = vdb::native_text_of(call.in(0));
    vdb::BackendError err;
    if (int rc = put(call, s, k + "1"); rc != 0) return rc;
    if (int rc = s.commit(&err); rc != 0) return call.fail(rc, err.detail);
    if (int rc = put(call, s, k + "2"); rc != 0) return rc;
    return call.raise_application_error(20000, "failed after a commit");
  });
  r.add("TESTATOM.QUEUE_FAIL", [](vdb::NativeCall& call, vdb::NativeSession& s) {
    vdb::BackendError err;
    if (int rc = s.change_queue("ZYNSYS", "ATOM", {"K"}, 99, true, &err); rc != 0) return call.fail(rc, err.detail);
    return call.raise_application_error(20000, "failed after its triggers");
  });
  r.add("TESTATOM.CREATE_PUT_FAIL", [put](vdb::NativeCall& call, vdb::NativeSession& s) {
    if (int rc = vdb::native_run(call, s, "create table ATOM2 (x number)", {}); rc != 0) return rc;
    if (int rc = put(call, s, vdb::native_text_of(call.in(0))); rc != 0) return rc;
    return call.raise_application_error(20000, "failed after its DDL");
  });
}

TEST_F(KernelBlocksTest, AFailingCallLeavesNothingOfItsOwn) {
  register_atom_package();
  ASSERT_EQ(run("create table ATOM (k varchar2(10))"), 0);
  const std::string handled =
      " exception when dr_def.kestrel_error then :err := drue.get_stack; when others then "
      "drue.text_on_stack(sqlerrm); :err := drue.get_stack;end;";
  struct {
    const char* what;       // what the case shows
    std::string block;      // the block run
    bool pending;           // the transaction holds an uncommitted row "before" when the block runs
    int code;               // the block's answer
    const char* then;       // a statement run after the block (may be empty)
    const char* query;      // what is looked at then, in the same session
    const char* now;        // its rows
    const char* committed;  // its rows once the session has rolled back
  } const cases[] = {
      {"a block that ends in an error leaves no change", "begin testatom.put('a'); testatom.put_fail('b'); end;", true,
       20000, "", "select k from ATOM order by k", "before", ""},
      {"a handled error: the failing call's insert goes, the earlier call's stays",
       "begin testatom.put('a'); testatom.put_fail('b');" + handled, true, 0, "", "select k from ATOM order by k",
       "a|before", ""},
      {"a call run outside a transaction leaves none open", "begin testatom.put_fail('b'); end;", false, 20000, "",
       "select k from ATOM order by k", "", ""},
      {"what a commit in the call made durable stays, what followed goes",
       "begin testatom.put_commit_put_fail('c');" + handled, true, 0, "", "select k from ATOM order by k", "before|c1",
       "before|c1"},
      {"triggers made in a failing call go with it", "begin testatom.queue_fail;" + handled, false, 0,
       "insert into ATOM (k) values ('t')", "select count(*) from DR$PENDING where pnd_pol_id = 99", "0", "0"},
      {"DDL commits: its table stays, the insert after it goes", "begin testatom.create_put_fail('d'); end;", true,
       20000, "", "select k from ATOM order by k", "before", "before"},
  };
  for (const auto& c : cases) {
    run("drop table ATOM2");  // left by the DDL case
    ASSERT_EQ(run("delete from ATOM"), 0);
    ASSERT_EQ(vcicommit(&zyn_), 0);
    if (c.pending) {
      ASSERT_EQ(run("insert into ATOM (k) values ('before')"), 0);
    }
    Io io;
    if (c.block.find(":err") != std::string::npos) io["err"] = "~";
    EXPECT_EQ(block(c.block, io), c.code) << c.what;
    if (*c.then != '\0') {
      EXPECT_EQ(run(c.then), 0) << c.what;
    }
    EXPECT_EQ(rows(c.query), c.now) << c.what;
    ASSERT_EQ(vcirollback(&zyn_), 0);
    EXPECT_EQ(rows(c.query), c.committed) << c.what << ", after the rollback";
  }
  EXPECT_EQ(rows("select count(*) from ATOM2"), "0");  // the DDL case's table, whole
}

}  // namespace
}  // namespace dbtest
