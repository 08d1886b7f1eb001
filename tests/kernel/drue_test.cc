// Kernel error routines: printing the stack oldest first, the database
// error rule, severity, searching, joining into a bounded buffer, raising
// through nested error frames, and drumget's two entries for 0 bytes.
#include "kernel/drue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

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
    ASSERT_EQ(dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "log.txt", kDracnWrite, 1, 2, 1080, 1,
                         &kh_->out),
              0);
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
            "DRG-50600: internal error in src\\dr\\dru\\druh, line 12: [] [] [] [] []\n");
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
  EXPECT_STREQ(buf, "DRG-50804: could not execute a statement, in src\\dr\\dru\\druo, line 77: [] [] [] [] []");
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
  char buf[255];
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
