// Definer's rights of the native packages, through cursors on a real
// database: an ordinary user loads and dumps a thesaurus through ZYN_THS,
// whose tables it may read but never change itself; the package's writes
// belong to the caller's transaction; and inside a routine owned by ZYNSYS
// names resolve and privileges are checked for ZYNSYS while USER and the
// session id stay the caller's.  A probe routine registered twice, with
// and without an owner, runs the same statements both ways.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dialect_fixture.h"
#include "platform/db/native/native_registry.h"

namespace dbtest {
namespace {

using vdb::NativeCall;
using vdb::NativeSession;
using vdb::Value;

// PROBE.AS_OWNER(sql) and PROBE.AS_CALLER(sql): run one statement and
// answer the first column of its first row ("done" for a statement without
// rows), or fail with the statement's code.
int probe(NativeCall& call, NativeSession& session) {
  std::unique_ptr<vdb::NativeStatement> st;
  vdb::BackendError err;
  int rc = session.prepare(call.in(0).s, &st, &err);
  if (rc == 0) rc = st->step(&err);
  if (rc != 0 && rc != 1403) return call.fail(rc, err.detail);
  Value v;
  v.kind = Value::kText;
  if (rc == 1403 || st->column_count() == 0) {
    v.s = "done";
  } else {
    Value c = st->column(0);
    v.s = c.kind == Value::kInt ? std::to_string(c.i) : c.s;
  }
  call.set_result(std::move(v));
  return 0;
}

// Registered before any block runs (the registry is filled at start-up).
const bool kProbesRegistered = [] {
  vdb::native_registry().add("PROBE.AS_OWNER", probe, "ZYNSYS");
  vdb::native_registry().add("PROBE.AS_CALLER", probe);
  return true;
}();

class DefinerRightsTest : public DialectTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialectTest::SetUp());
    ASSERT_TRUE(kProbesRegistered);
  }

  // SCOTT loads thesaurus `name` through the package: "cat" with the
  // relations "BT animal" and "SYN feline".  Answers the first failing code.
  int load(const std::string& name) {
    Io t = {{"thes_id", "~"}, {"thes_name", name}};
    int rc = block(&lda_, "BEGIN :thes_id := ZYNSYS.ZYN_THS.create_thesaurus(:thes_name); END;", t);
    if (rc != 0) return rc;
    const std::string phrase = "BEGIN :phid := ZYNSYS.ZYN_THS.create_phrase(:thesid, :phr, :rel, :id); END;";
    Io head = {{"phid", "~"}, {"thesid", t["thes_id"]}, {"phr", "cat"}, {"rel", ""}, {"id", "~"}};
    if ((rc = block(&lda_, phrase, head)) != 0) return rc;
    for (const char* rel : {"BT animal", "SYN feline"}) {
      std::string r = rel;
      Io io = {{"phid", "~"},
               {"thesid", t["thes_id"]},
               {"phr", r.substr(r.find(' ') + 1)},
               {"rel", r.substr(0, r.find(' '))},
               {"id", head["phid"]}};
      if ((rc = block(&lda_, phrase, io)) != 0) return rc;
    }
    return 0;
  }

  // The thesaurus tables' row counts as ZYNSYS sees them: "ths,phrases,relations".
  std::string counts() {
    return rows("select count(*) from DR$THS") + "," + rows("select count(*) from THS$PHRASE") + "," +
           rows("select count(*) from THS$REL");
  }
};

// An ordinary user loads, commits and dumps a thesaurus through the
// package without any grant of a change on its tables.
TEST_F(DefinerRightsTest, OrdinaryUserLoadsThroughThePackage) {
  ASSERT_EQ(load("animals"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(counts(), "1,3,2");
  Io dump = {{"thes_name", "Animals"}};
  ASSERT_EQ(block(&lda_, "BEGIN zynsys.zyn_ths.dump_thesaurus(:thes_name); END;", dump), 0);
  std::string lines;
  for (int i = 0; i < 10; ++i) {
    Io line = {{"line", "~"}};
    ASSERT_EQ(block(&lda_, "BEGIN :line := ZYNSYS.ZYN_THS.next_dump_line; END;", line), 0);
    if (line["line"] == "~") break;
    lines += line["line"] + "\n";
  }
  EXPECT_EQ(lines, "cat\nBT animal\nSYN feline\n");
  // The tables stay readable to everybody.
  std::string out;
  ASSERT_EQ(run(&lda_, "select phrase from ZYNSYS.THS$PHRASE order by phr_id", {}, &out), 0);
  EXPECT_EQ(out, "cat|animal|feline");
}

// The package's changes are part of the caller's transaction: its rollback
// undoes them, its commit keeps them.
TEST_F(DefinerRightsTest, PackageWritesAreInTheCallersTransaction) {
  ASSERT_EQ(load("animals"), 0);
  ASSERT_EQ(vcirollback(&lda_), 0);
  EXPECT_EQ(counts(), "0,0,0");
  ASSERT_EQ(load("animals"), 0);
  EXPECT_EQ(counts(), "0,0,0");  // not yet committed
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(counts(), "1,3,2");
}

// Without the package, the same user changes no row of a thesaurus.
TEST_F(DefinerRightsTest, DirectWritesAreRefused) {
  ASSERT_EQ(load("animals"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  // Changes SCOTT sends himself.
  const char* const kCases[] = {
      "INSERT INTO DR$THS (ths_id, ths_name) VALUES (99, 'MINE')",
      "insert into ZYNSYS.DR$THS (ths_id, ths_name) values (99, 'MINE')",
      "INSERT INTO ZYNSYS.THS$PHRASE (ths_id, phr_id, phrase, upper_phrase) VALUES (1, 99, 'dog', 'DOG')",
      "INSERT INTO ZYNSYS.THS$REL (ths_id, rel_seq, phr_id, rel, rel_phr_id) VALUES (1, 99, 1, 'RT', 1)",
      "update ZYNSYS.THS$PHRASE set phrase = 'dog' where phr_id = 1",
      "update DR$THS set ths_name = 'MINE'",
      "delete from ZYNSYS.THS$REL",
      "delete DR$THS",
  };
  for (const char* sql : kCases) EXPECT_EQ(exec(&lda_, sql), 942) << sql;
  ASSERT_EQ(vcicommit(&lda_), 0);
  EXPECT_EQ(counts(), "1,3,2");
}

// Inside a routine owned by ZYNSYS statements resolve and are checked for
// ZYNSYS; inside one without an owner, for the caller.  SCOTT owns a table
// of his own and one named like a thesaurus table.
TEST_F(DefinerRightsTest, OwnersRightsInsideTheRoutine) {
  ASSERT_EQ(load("animals"), 0);
  ASSERT_EQ(exec(&lda_, "create table MINE (a number)"), 0);
  ASSERT_EQ(exec(&lda_, "create table THS$REL (a number)"), 0);
  const std::string sid = std::to_string(vcisessionid(&lda_));
  struct Case {
    const char* routine;  // PROBE.AS_OWNER or PROBE.AS_CALLER
    const char* sql;      // statement it runs
    int code;             // the block's code
    std::string result;   // its result when the code is 0
  };
  const Case kCases[] = {
      {"AS_OWNER", "select USER from DUAL", 0, "SCOTT"},
      {"AS_OWNER", "select userenv('SESSIONID') from DUAL", 0, sid},
      // Unqualified names: the owner's schema first (THS$PHRASE has no
      // public synonym; THS$REL is SCOTT's too), then public synonyms.
      {"AS_OWNER", "select count(*) from THS$PHRASE", 0, "3"},
      {"AS_CALLER", "select count(*) from THS$PHRASE", 942, ""},
      {"AS_OWNER", "select count(*) from THS$REL", 0, "2"},
      {"AS_CALLER", "select count(*) from THS$REL", 0, "0"},
      {"AS_OWNER", "select count(*) from DR$THS", 0, "1"},
      {"AS_OWNER", "select count(*) from MINE", 942, ""},
      {"AS_CALLER", "select count(*) from MINE", 0, "0"},
      // Privileges: the owner's.
      {"AS_OWNER", "update ZYNSYS.DR$THS set ths_name = 'ZOO'", 0, "done"},
      {"AS_CALLER", "update ZYNSYS.DR$THS set ths_name = 'ZOO'", 942, ""},
      {"AS_OWNER", "select ths_name from DR$THS", 0, "ZOO"},
      {"AS_OWNER", "select count(*) from nosuch", 942, ""},
      // DDL creates in the owner's schema.
      {"AS_OWNER", "create table PROBED (a number)", 0, "done"},
  };
  for (const Case& c : kCases) {
    const std::string what = std::string(c.routine) + ": " + c.sql;
    Io io = {{"r", "~"}, {"sql", c.sql}};
    EXPECT_EQ(block(&lda_, std::string("BEGIN :r := PROBE.") + c.routine + "(:sql); END;", io), c.code) << what;
    EXPECT_EQ(io["r"], c.code == 0 ? c.result : "~") << what;  // a failed block writes nothing back
    // Whatever the routine did, the session's own statements are SCOTT's.
    EXPECT_EQ(column(&lda_, "select USER from DUAL"), "SCOTT") << what;
    EXPECT_EQ(exec(&lda_,
                   "insert into ZYNSYS.THS$PHRASE (ths_id, phr_id, phrase, upper_phrase) values (1, 98, "
                   "'x', 'X')"),
              942)
        << what;
    EXPECT_EQ(column(&lda_, "select count(*) from MINE"), "0") << what;
  }
  EXPECT_EQ(rows("select count(*) from PROBED"), "0");  // ZYNSYS's own table
  int code = 0;
  column(&lda_, "select count(*) from PROBED", &code);
  EXPECT_EQ(code, 942);  // not SCOTT's, and not granted
}

}  // namespace
}  // namespace dbtest
