// A resumed run (open with a letter other than "C"): the index log of the
// run decides which rows are left out.  One unfinished population row
// leaves out every key up to its last document; a finished run, a run with
// nothing delivered, or several servers' rows leave nothing out.  Key
// values from the log are written as literals: quotes doubled, numbers
// checked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drs_fixture.h"

namespace {

using drstest::DrsTest;

class DrsRestartTest : public DrsTest {
 protected:
  // A log row of policy `pol`, run 7, operation 'C', stage `stage`, server
  // `server`; "NULL" values stay unquoted, others are quoted here.
  std::string logrow(int pol, char stage, int server, const std::string& first, const std::string& last,
                     bool ended = false, bool curr = false) {
    auto lit = [](const std::string& v) {
      if (v == "NULL") return v;
      std::string s = "'";
      for (char c : v) s += c == '\'' ? std::string("''") : std::string(1, c);
      return s + "'";
    };
    return "insert into DR$TEXT_INDEX_LOG (txil_pol_id, txil_operation, txil_oper_stage, txil_run_seq, "
           "txil_server_id, txil_first_doc, txil_last_doc, txil_end_time, txil_curr_run) values (" +
           std::to_string(pol) + ", 'C', '" + stage + "', 7, " + std::to_string(server) + ", " + lit(first) + ", " +
           lit(last) + ", " + (ended ? "sysdate" : "NULL") + ", " + (curr ? "1" : "NULL") + ")";
  }

  // Keys delivered by a resumed run of policy `id` (run 7), with the count
  // checked against them.
  std::vector<std::string> resumed(int id) {
    DrsxStore* ds = datastore(id);
    EXPECT_NE(ds, nullptr) << stack_text();
    if (ds == nullptr) return {};
    EXPECT_EQ(ds->open(ds, 1, 1, 'R', 7), 0) << stack_text();
    std::int32_t count = -1;
    ds->count(ds, &count);
    std::vector<std::string> got = drain(ds);
    EXPECT_EQ(count, static_cast<int>(got.size()));
    return got;
  }
};

// "1:" and the keys lo..hi of the numeric table.
std::vector<std::string> numeric(int lo, int hi) {
  std::vector<std::string> out;
  for (int i = lo; i <= hi; ++i) out.push_back("1:" + std::to_string(i));
  return out;
}

TEST_F(DrsRestartTest, NumericKeysAboveTheLastDocumentOfTheLog) {
  fill(true);
  struct Case {
    const char* what;
    std::vector<std::string> log;  // rows of policy 1, run 7
    std::vector<std::string> want;
  };
  // Case i is policy i + 1; the "other" policy is 50.
  const Case cases[] = {
      {"one population row", {logrow(1, 'P', 1, "1", "40")}, numeric(41, 120)},
      {"rows of other runs and policies do not count",
       {logrow(2, 'P', 1, "1", "40"), logrow(50, 'P', 1, "1", "100"), logrow(2, 'P', 2, "1", "100"),
        "update DR$TEXT_INDEX_LOG set txil_run_seq = 8 where txil_pol_id = 2 and txil_server_id = 2"},
       numeric(41, 120)},
      {"no log row: everything", {}, numeric(1, 120)},
      {"a population row that delivered nothing: everything", {logrow(4, 'P', 1, "NULL", "NULL")}, numeric(1, 120)},
      {"two servers' rows: everything", {logrow(5, 'P', 1, "1", "40"), logrow(5, 'P', 2, "41", "60")}, numeric(1, 120)},
      {"a finished run: everything",
       {logrow(6, 'P', 1, "1", "40"), logrow(6, 'I', 1, "NULL", "NULL", true, true)},
       numeric(1, 120)},
  };
  int id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.log.empty()) dictionary(c.log);
    policy(id, "DOCS", "BODY", "ID", 1, 2);
    EXPECT_EQ(resumed(id), c.want);
    ++id;
  }
}

TEST_F(DrsRestartTest, CharacterKeyHoldingAQuoteAndASnapshotTooOldOnTheWay) {
  fill(false);
  ASSERT_EQ(exec("insert into cdocs values ('k050''q', 'quoted')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  dictionary({logrow(1, 'P', 1, "k001", "k050'q")});
  policy(1, "CDOCS", "BODY", "ID", 1, 1);
  std::vector<std::string> want;
  for (int i = 51; i <= 120; ++i) {
    char k[8];
    std::snprintf(k, sizeof k, "k%03d", i);
    want.push_back(std::string("1:") + k);
  }
  EXPECT_EQ(resumed(1), want);

  // The second array fetch answers 1555: the scan runs again after the last
  // key delivered, still without what the log names, and no row comes twice.
  DrsxStore* ds = datastore(1);
  ASSERT_NE(ds, nullptr);
  ASSERT_EQ(ds->open(ds, 1, 1, 'R', 7), 0) << stack_text();
  vdb::fault_arm(vdb::FaultPoint::kFetch, 2, 1555);
  EXPECT_EQ(drain(ds), want);
}

TEST_F(DrsRestartTest, TwoColumnKeysOutsideTheLoggedRange) {
  ASSERT_EQ(exec("create table pairs (a varchar2(20), b varchar2(20), body varchar2(50))"), 0);
  std::vector<std::string> all;
  for (int i = 0; i < 30; ++i) {
    char a[16];
    std::snprintf(a, sizeof a, "a%02d", i);
    const std::string b = i % 3 == 0 ? "x,y" : i % 3 == 1 ? "p'q" : "plain";
    ASSERT_EQ(exec("insert into pairs values ('" + std::string(a) + "', '" + (i % 3 == 1 ? "p''q" : b) + "', 'body')"),
              0);
    all.push_back("1:" + std::string(a) + "," + (i % 3 == 0 ? "x\\,y" : b));
  }
  ASSERT_EQ(vcicommit(&lda_), 0);
  // Rows a05 .. a10 were indexed: the rest comes, on both sides.
  dictionary({logrow(1, 'P', 1, "a05,plain", "a10,p'q")});
  policy(1, "PAIRS", "BODY", "A,B", 1, 1);
  std::vector<std::string> want(all.begin(), all.begin() + 5);
  want.insert(want.end(), all.begin() + 11, all.end());
  EXPECT_EQ(resumed(1), want);
}

TEST_F(DrsRestartTest, ANumericKeyOfTheLogThatIsNoNumberIsRefused) {
  fill(true);
  int id = 1;
  for (const char* bad : {"40 or 1=1", "1; drop table docs", "4e", "-"}) {
    SCOPED_TRACE(bad);
    dictionary({logrow(id, 'P', 1, "1", bad)});
    policy(id, "DOCS", "BODY", "ID", 1, 2);
    DrsxStore* ds = datastore(id);
    ASSERT_NE(ds, nullptr) << stack_text();
    drueclear(kh_);
    EXPECT_EQ(ds->open(ds, 1, 1, 'R', 7), 1);
    EXPECT_EQ(stack(), (std::vector<int>{kDrsxErrLimits, kDrsxErrDatastore})) << stack_text();
    ++id;
  }
  // Numbers in their other forms are taken.
  for (const char* good : {"40", "40.0", "+4e1"}) {
    SCOPED_TRACE(good);
    dictionary({logrow(id, 'P', 1, "1", good)});
    policy(id, "DOCS", "BODY", "ID", 1, 2);
    EXPECT_EQ(resumed(id), numeric(41, 120));
    ++id;
  }
}

}  // namespace
