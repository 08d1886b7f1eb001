// Error service: copied arguments, order and texts of entries, facilities,
// removal, and error frames built on exceptions.
#include "platform/core/errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each test gets a fresh service with the DRG facility registered under the product "ZYN73"; `drg`
// is the handle every push below passes.
class ErrorServiceTest : public ::testing::Test {
 protected:
  ErrorServiceTest() { drg = es.register_facility("ZYN73", "DRG", 100, 50601); }

  std::string text(int i) {
    char buf[1024];
    return es.text(i, buf, sizeof buf) < 0 ? std::string("<none>") : std::string(buf);
  }

  plat::ErrorService es;
  plat::Facility* drg;
};

// Entries count from 1, oldest first, and each keeps the kind given as the push's second argument;
// number and kind answer -1 for index 0 or for one past the count.
TEST_F(ErrorServiceTest, EntriesAreNumberedOldestFirst) {
  EXPECT_EQ(es.count(), 0);
  EXPECT_EQ(es.push(drg, 11101, 2, {plat::arg_text("a.txt")}), 0);
  EXPECT_EQ(es.push(drg, 10900, 3), 0);
  ASSERT_EQ(es.count(), 2);
  EXPECT_EQ(es.number(1), 11101);
  EXPECT_EQ(es.kind(1), 2);
  EXPECT_EQ(es.number(2), 10900);
  EXPECT_EQ(es.kind(2), 3);
  EXPECT_EQ(es.number(3), -1);
  EXPECT_EQ(es.kind(0), -1);
  EXPECT_EQ(text(1), "DRG-11101: could not open or create file a.txt");
  EXPECT_EQ(text(2), "DRG-10900: out of memory");
  EXPECT_EQ(text(3), "<none>");
}

// The name buffer and the integer change after the push, and the counted text is altered past its
// three bytes, yet the texts show "first" and "abc": the service renders what the arguments held
// when pushed.
TEST_F(ErrorServiceTest, ArgumentsAreCopiedAtPushTime) {
  char name[16];
  std::strcpy(name, "first");
  std::int32_t line = 7;
  es.push(drg, 11108, 2, {plat::arg_text(name), plat::arg_i32p(&line)});
  std::strcpy(name, "XXXXX");  // the caller's buffer changes and goes away
  line = 99;
  EXPECT_EQ(text(1), "DRG-11108: cannot use file name first");
  const std::int32_t len = 3;
  char piece[] = "abcdef";
  es.push(drg, 50850, 2, {plat::arg_textlen(piece, &len)});
  piece[0] = 'z';
  EXPECT_EQ(text(2), "DRG-50850: abc");
}

// A number with no template still renders prefix and number, then "; arguments: " with the values
// comma-separated; with no arguments the list is left off.
TEST_F(ErrorServiceTest, MissingNumberStillShowsNumberAndArguments) {
  const std::int32_t v = 3;
  es.push(drg, 12345, 2, {plat::arg_text("a"), plat::arg_i32p(&v)});
  EXPECT_EQ(text(1), "DRG-12345: no message text; arguments: a, 3");
  es.push(drg, 12346, 1);
  EXPECT_EQ(text(2), "DRG-12346: no message text");
}

// The facility name "par" shows uppercased as "PAR", the number zero-padded to five digits.
// product_name and facility_name answer the name's length, -1 for an index with no entry; an entry
// outlives the release of its facility, and registering the same pair again gives back the same
// handle.
TEST_F(ErrorServiceTest, OtherFacilityUsesItsOwnPrefixAndNames) {
  plat::Facility* par = es.register_facility("drpgp", "par", 10000, 10000);
  ASSERT_NE(par, nullptr);
  es.push(par, 108, 2);
  EXPECT_EQ(text(1).rfind("PAR-00108: ", 0), 0u) << text(1);
  char buf[31];
  EXPECT_EQ(es.product_name(1, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "drpgp");
  EXPECT_EQ(es.facility_name(1, buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "par");
  EXPECT_EQ(es.facility_name(2, buf, sizeof buf), -1);
  EXPECT_EQ(es.release_facility(par), 0);
  EXPECT_EQ(text(1).rfind("PAR-00108: ", 0), 0u);                      // old entries keep their text
  EXPECT_EQ(es.register_facility("drpgp", "par", 10000, 10000), par);  // reused, not piled up
}

// Given size 10, the text keeps nine bytes plus its terminator and answers 9; the '#' still at
// buf[10] shows nothing was written past the size. Size 0 leaves no room even for the terminator,
// so the answer is -1.
TEST_F(ErrorServiceTest, TextIsCutToTheBuffer) {
  es.push(drg, 11101, 2, {plat::arg_text("a-very-long-file-name.txt")});
  char buf[12];
  std::memset(buf, '#', sizeof buf);
  EXPECT_EQ(es.text(1, buf, 10), 9);
  EXPECT_STREQ(buf, "DRG-11101");
  EXPECT_EQ(buf[10], '#');
  EXPECT_EQ(es.text(1, buf, 0), -1);
}

// remove_newest answers 1 when there is nothing to remove and 0 when it drops the latest entry,
// here number 2, leaving entry 1; clear empties the list.
TEST_F(ErrorServiceTest, RemoveNewestAndClear) {
  EXPECT_EQ(es.remove_newest(), 1);
  es.push(drg, 1, 1);
  es.push(drg, 2, 1);
  EXPECT_EQ(es.remove_newest(), 0);
  EXPECT_EQ(es.count(), 1);
  EXPECT_EQ(es.number(1), 1);
  es.clear();
  EXPECT_EQ(es.count(), 0);
}

// The unwind leaves only the inner frame, whose with_error_frame answers 1, while the outer work
// runs on and returns 0; one catch is counted, no frame remains, and the entry pushed before the
// raise is kept.
TEST_F(ErrorServiceTest, UnwindReachesOnlyTheInnermostFrame) {
  int outer_after = 0;
  int inner_result = -1;
  int outer = plat::with_error_frame(es, [&] {
    EXPECT_EQ(es.innermost_frame(), 1);
    es.push(drg, 11107, 2, {plat::arg_text("/nowhere")});
    inner_result =
        plat::with_error_frame(es, [&]() -> int { es.push_and_unwind(drg, 10900, 2, {plat::arg_text("")}); });
    outer_after = 1;  // the outer work goes on
    return 0;
  });
  EXPECT_EQ(inner_result, 1);
  EXPECT_EQ(outer, 0);
  EXPECT_EQ(outer_after, 1);
  EXPECT_EQ(es.caught_count(), 1);
  EXPECT_EQ(es.innermost_frame(), 0);
  ASSERT_EQ(es.count(), 2);  // the entry before the raise survives
  EXPECT_EQ(es.number(1), 11107);
  EXPECT_EQ(es.number(2), 10900);
}

// Caught inside an ErrorFrame, pass_on sends the unwind to the next frame outward, so the outer
// with_error_frame answers 1 and both catches are counted; the frame object is left in order as
// the unwind passes, so the only entry is 10900.
TEST_F(ErrorServiceTest, PassOnReachesTheNextOuterFrame) {
  int outer = plat::with_error_frame(es, [&] {
    plat::ErrorFrame frame(es);
    try {
      es.push_and_unwind(drg, 10900, 2);
    } catch (const plat::ErrorUnwind&) {
      es.caught();
      es.pass_on();
    }
    return 0;
  });
  EXPECT_EQ(outer, 1);
  EXPECT_EQ(es.caught_count(), 2);
  EXPECT_EQ(es.count(), 1);  // no 666: frames were left in order
}

// Popping the outer frame while the inner one is still registered answers 1, drops both, and
// pushes entry 666 of kind 2; popping the inner frame afterwards answers 1 again but pushes
// nothing more.
TEST_F(ErrorServiceTest, FrameLeftUnbalancedPushes666) {
  int outer = es.push_frame();
  int inner = es.push_frame();
  EXPECT_EQ(es.innermost_frame(), inner);
  EXPECT_EQ(es.pop_frame(outer), 1);  // inner was still registered
  EXPECT_EQ(es.innermost_frame(), 0);
  ASSERT_EQ(es.count(), 1);
  EXPECT_EQ(es.number(1), 666);
  EXPECT_EQ(es.kind(1), 2);
  EXPECT_EQ(text(1), "DRG-00666: error frames left unbalanced");
  EXPECT_EQ(es.pop_frame(inner), 1);  // already gone: nothing more pushed
  EXPECT_EQ(es.count(), 1);
}

}  // namespace
