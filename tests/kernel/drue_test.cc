// Kernel error routines: printing the stack oldest first, the database
// error rule, severity, searching, joining into a bounded buffer, raising
// through nested error frames, and drumget's two entries for 0 bytes.
#include "kernel/drue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drum.h"
#include "platform/core/errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

// A kernel handle whose output stream is a file in a fresh directory, so a
// test can read back exactly what was printed.
class DrueTest : public support::KernelTest {
 protected:
  void TearDown() override {
    if (kh_ && kh_->out) dracnfclose(kh_, kh_->out);
    support::KernelTest::TearDown();
  }

  // Points the handle's output at a new log file.  Its assertion is fatal:
  // call it under ASSERT_NO_FATAL_FAILURE.
  void open_log() {
    ASSERT_EQ(
        dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "log.txt", kDracnWrite, 1, 2, 1080, 1, &kh_->out), 0);
  }

  // What the log file holds now.
  std::string log() { return dir_.read("log.txt"); }

  support::TempDir dir_;  // holds the log file
};

TEST_F(DrueTest, PushesPrintOldestFirst) {
  ASSERT_NO_FATAL_FAILURE(open_log());
  const std::int32_t line = 12;
  EXPECT_EQ(druepush(kh_, 0, 11101, 2, {plat::arg_text("in.dat")}), 1);
  EXPECT_EQ(druepush(kh_, 0, 10900, 3), 1);
  EXPECT_EQ(druepushint(kh_, 0, 50600, 0, "src\\dr\\dru\\druh", line), 1);
  EXPECT_EQ(druecount(kh_), 3);
  EXPECT_EQ(drueprint(kh_), 0);
  EXPECT_EQ(log(),
            "DRG-11101: could not open or create file in.dat\n"
            "DRG-10900: out of memory\n"
            "DRG-50600: internal error\n");
  EXPECT_EQ(druecount(kh_), 3);  // printing does not clear
  drueclear(kh_);
  EXPECT_EQ(druecount(kh_), 0);
}

TEST_F(DrueTest, EmptyStackPrintsNothingAndIsNotSevere) {
  ASSERT_NO_FATAL_FAILURE(open_log());
  EXPECT_EQ(drueprint(kh_), 0);
  EXPECT_EQ(log(), "");
  EXPECT_FALSE(druesevere(kh_));
  EXPECT_FALSE(druefind(kh_, 10900));
  druepush(kh_, 0, 11107, 2, {plat::arg_text("/x")});
  EXPECT_FALSE(druesevere(kh_));  // kind 2 is not severe
  druepush(kh_, 0, 10900, 3);
  EXPECT_TRUE(druesevere(kh_));
  EXPECT_TRUE(druefind(kh_, 11107));
  EXPECT_FALSE(druefind(kh_, 11108));
}

TEST_F(DrueTest, DatabaseErrorShowsOnlyTheDatabasePart) {
  druepush(kh_, 0, 50850, 2, {plat::arg_text("VLM-00942: table or view does not exist")});
  char buf[255];
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "VLM-00942: table or view does not exist");
  druedb(kh_, 942);  // the database layer's own text for 942
  ASSERT_EQ(druetext(kh_, 2, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).rfind("VLM-00942: ", 0), 0u) << buf;
  // Other numbers keep their whole text.
  druepush(kh_, 0, 11108, 2, {plat::arg_text("a:b")});
  ASSERT_EQ(druetext(kh_, 3, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "DRG-11108: cannot use file name a:b");
  EXPECT_EQ(druetext(kh_, 4, buf, sizeof buf), 1);
}

TEST_F(DrueTest, DatabaseTextIsKeptToAtMost511Bytes) {
  std::string text = "VLM-01234: " + std::string(1000, 'x');
  druepush(kh_, 0, 50850, 2, {plat::arg_text(text.c_str())});
  char buf[2050];
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_EQ(std::strlen(buf), 511u);
  EXPECT_EQ(std::string(buf, 11), "VLM-01234: ");
}

TEST_F(DrueTest, DatabaseInternalPushesTwoEntries) {
  druedbint(kh_, 50804, 2, "src\\dr\\dru\\druo", 77, 0x10000 + 942);  // low 16 bits only
  ASSERT_EQ(druecount(kh_), 2);
  int number = 0, kind = -1;
  EXPECT_EQ(druenum(kh_, 1, &number, &kind), 0);
  EXPECT_EQ(number, 50850);
  EXPECT_EQ(kind, 2);
  EXPECT_EQ(druenum(kh_, 2, &number, &kind), 0);
  EXPECT_EQ(number, 50804);
  EXPECT_EQ(druenum(kh_, 3, &number, &kind), 0);
  EXPECT_EQ(number, 0);  // beyond the top
  char buf[255];
  ASSERT_EQ(druetext(kh_, 2, buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "DRG-50804: could not execute a statement");
}

// An internal error shows the values its pusher gave, and names its source
// and line only while the trace is on.
TEST_F(DrueTest, InternalErrorsShowTheirValuesAndTheirSourceOnlyWithTheTrace) {
  const std::string big(300, 'k');
  struct Case {
    int number;
    std::vector<plat::Arg> values;
    const char* plain;   // the text without the trace
    const char* traced;  // with it
  };
  const Case cases[] = {
      {50600, {}, "DRG-50600: internal error", "DRG-50600: internal error, in src\\dr\\drebk, line 100"},
      {50853,
       {plat::arg_text("insert into T")},
       "DRG-50853: could not execute or fetch: [insert into T]",
       "DRG-50853: could not execute or fetch, in src\\dr\\drebk, line 100: [insert into T]"},
      {50853,
       {plat::arg_text("delete from T"), plat::arg_int(40), plat::arg_text("")},
       "DRG-50853: could not execute or fetch: [delete from T] [40] []",
       "DRG-50853: could not execute or fetch, in src\\dr\\drebk, line 100: [delete from T] [40] []"},
      {50600,
       {plat::arg_text("a"), plat::arg_text("b"), plat::arg_text("c"), plat::arg_text("d"), plat::arg_text("e"),
        plat::arg_text("f")},
       "DRG-50600: internal error: [a] [b] [c] [d] [e]",
       "DRG-50600: internal error, in src\\dr\\drebk, line 100: [a] [b] [c] [d] [e]"},
      // A template that names a value shows it in place; the others follow.
      {50010,
       {plat::arg_int(300), plat::arg_text("key")},
       "DRG-50010: hash table key of 300 bytes refused (1 to 255 bytes): [key]",
       "DRG-50010: hash table key of 300 bytes refused (1 to 255 bytes), in src\\dr\\drebk, line 100: [key]"},
      {50201,
       {plat::arg_int(7), plat::arg_text("table"), plat::arg_text("x y")},
       "DRG-50201: table 'x y' of policy 7 is not a plain name",
       "DRG-50201: table 'x y' of policy 7 is not a plain name, in src\\dr\\drebk, line 100"},
      {50935,
       {},
       "DRG-50935: internal error in the query parser",
       "DRG-50935: internal error in the query parser, in src\\dr\\drebk, line 100"},
      // The template of 10000 names its own arguments (table, column) for
      // its plain pushes; pushed as an internal error it names no source.
      {10000, {}, "DRG-10000: datastore failed", "DRG-10000: datastore failed, in src\\dr\\drebk, line 100"},
  };
  for (const bool trace : {false, true}) {
    druetrace(kh_, trace);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(c.number) + (trace ? " traced" : ""));
      drueclear(kh_);
      druepushint(kh_, 0, c.number, plat::kKindError, "src\\dr\\drebk", 100, plat::ArgList(c.values));
      char buf[255];
      ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
      EXPECT_EQ(std::string(buf), trace ? c.traced : c.plain);
      // A dispatcher's error reply carries the same text.
      char joined[512];
      ASSERT_EQ(druejoin(kh_, joined, sizeof joined), 0);
      EXPECT_NE(std::string(joined).find(std::string(trace ? c.traced : c.plain) + "\n"), std::string::npos);
    }
  }
  // The database's entry comes first and keeps its own text.
  druetrace(kh_, false);
  drueclear(kh_);
  druedbint(kh_, 50853, 2, "src\\dr\\drebp", 80, 942, {plat::arg_text(big.c_str())});
  char buf[512];
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).rfind("VLM-00942: ", 0), 0u) << buf;
  ASSERT_EQ(druetext(kh_, 2, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), "DRG-50853: could not execute or fetch: [" + big + "]");
}

TEST_F(DrueTest, StatementsAsErrorValues) {
  const std::string longer = "select a from t where b in (" + std::string(200, 'x') + ")";
  const std::string accented = std::string(119, 'a') + "\xc3\xa9tc";  // "é" across the limit
  const struct {
    const char* sql;
    std::string shown;
  } cases[] = {
      {"  insert into %s (textkey, docid)\n\tvalues (:akeys, :adocs)  ",
       "insert into %s (textkey, docid) values (:akeys, :adocs)"},
      {"", ""},
      {nullptr, ""},
      {longer.c_str(), longer.substr(0, kDrueSqlShown) + "..."},
      {accented.c_str(), std::string(119, 'a') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(druesql(c.sql), c.shown) << (c.sql ? c.sql : "null");
}

TEST_F(DrueTest, RaiseReachesOnlyTheInnerFrameAndOuterWorkGoesOn) {
  bool outer_went_on = false;
  int inner = -1;
  int outer = drueframe(kh_, [&] {
    druepush(kh_, 0, 11107, 2, {plat::arg_text("/before")});
    inner = drueframe(kh_, [&]() -> int { drzgtraise(kh_, 10900); });
    outer_went_on = true;
    return 0;
  });
  EXPECT_EQ(inner, 1);
  EXPECT_EQ(outer, 0);
  EXPECT_TRUE(outer_went_on);
  EXPECT_EQ(kh_->errors->innermost_frame(), 0);
  ASSERT_EQ(druecount(kh_), 2);  // the entry pushed before the raise is kept
  int number = 0, kind = 0;
  druenum(kh_, 2, &number, &kind);
  EXPECT_EQ(number, 10900);
  EXPECT_EQ(kind, 2);  // raised, not severe
  ASSERT_NO_FATAL_FAILURE(open_log());
  drueprint(kh_);
  EXPECT_EQ(log(), "DRG-11107: cannot use directory /before\nDRG-10900: out of memory\n");
}

TEST_F(DrueTest, RaiseOfADatabaseCodeCarriesTheDatabaseText) {
  EXPECT_EQ(drueframe(kh_, [&]() -> int { drzgtraise(kh_, 0x10000 + 942); }), 1);
  ASSERT_EQ(druecount(kh_), 1);
  int number = 0, kind = 0;
  druenum(kh_, 1, &number, &kind);
  EXPECT_EQ(number, 50850);
  char buf[255];
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).rfind("VLM-00942: ", 0), 0u) << buf;
}

TEST_F(DrueTest, JoinNeverWritesPastTheDestination) {
  druepush(kh_, 0, 10900, 3);
  druepush(kh_, 0, 11101, 2, {plat::arg_text("f")});
  char big[256];
  EXPECT_EQ(druejoin(kh_, big, sizeof big), 0);
  EXPECT_STREQ(big, "DRG-10900: out of memory\nDRG-11101: could not open or create file f\n");
  char small[40];
  std::memset(small, '#', sizeof small);
  EXPECT_EQ(druejoin(kh_, small, 30), 1);  // only the first text fits
  EXPECT_STREQ(small, "DRG-10900: out of memory\n");
  for (std::size_t i = 30; i < sizeof small; ++i) EXPECT_EQ(small[i], '#');
}

TEST_F(DrueTest, DrumgetOfZeroBytesLeavesTwoEntries) {
  EXPECT_EQ(drumget(kh_, kh_->heaps, kh_->request_heap, 0, DRUM_HERE), nullptr);
  ASSERT_EQ(druecount(kh_), 2);
  int number = 0, kind = -1;
  druenum(kh_, 1, &number, &kind);
  EXPECT_EQ(number, 50600);
  EXPECT_EQ(kind, 0);
  druenum(kh_, 2, &number, &kind);
  EXPECT_EQ(number, 10900);
  EXPECT_EQ(kind, 3);
  // The memory module is named as the source while the trace is on.
  char buf[255];
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf).find("src\\dr\\dru\\drum"), std::string::npos) << buf;
  druetrace(kh_, true);
  ASSERT_EQ(druetext(kh_, 1, buf, sizeof buf), 0);
  EXPECT_NE(std::string(buf).find("src\\dr\\dru\\drum"), std::string::npos) << buf;
}

TEST_F(DrueTest, PrintersFormatStampAndFail) {
  ASSERT_NO_FATAL_FAILURE(open_log());
  EXPECT_EQ(dracnprint(kh_, kh_->out, "%(1)d row(s)\n", {plat::arg_int(3)}), 0);
  EXPECT_EQ(dracnprint(kh_, kh_->out, "%q"), 1);  // formatter failure writes nothing
  kh_->timestamp = 1;
  EXPECT_EQ(dracnprint(kh_, kh_->out, "x\n"), 0);
  EXPECT_EQ(dracnprintraw(kh_, kh_->out, 1, "raw\n"), 0);  // never stamped
  std::string text = log();
  ASSERT_EQ(text.rfind("3 row(s)\n", 0), 0u) << text;
  std::string stamped = text.substr(9);
  // "HH-MM-SS MM/DD/YY x\n" then "raw\n"
  ASSERT_EQ(stamped.size(), 20u + 4u) << stamped;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u, 9u, 10u, 12u, 13u, 15u, 16u})
    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamped[i]))) << stamped;
  EXPECT_EQ(stamped.substr(2, 1) + stamped.substr(5, 1), "--");
  EXPECT_EQ(stamped.substr(11, 1) + stamped.substr(14, 1), "//");
  EXPECT_EQ(stamped.substr(17), " x\nraw\n");
}

TEST_F(DrueTest, DrufmtHandsTheTemplateOn) {
  char buf[32];
  EXPECT_EQ(drufmt(kh_->formatter, buf, sizeof buf, "%s.DR_%05d_%s",
                   {plat::arg_text("U"), plat::arg_int(7), plat::arg_text("I1T")}),
            14);
  EXPECT_STREQ(buf, "U.DR_00007_I1T");
  EXPECT_LT(drufmt(kh_->formatter, buf, 4, "abcdef"), 0);
}

}  // namespace
