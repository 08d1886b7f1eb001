// Numbers and dates in text, as the whole database layer reads and prints
// them: number printing and reading, DATE texts read under a mask and
// written under one.
#include "platform/db/call/numbers_dates.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Integral values print without a point up to 1e14 and switch to an exponent from 1e15; 1/3 keeps
// fifteen significant digits.
TEST(NumbersDates, PrintAndReadNumbers) {
  static const struct {
    double x;
    const char* text;
  } kPrinted[] = {
      {2.0, "2"},
      {-2.0, "-2"},
      {0.5, "0.5"},
      {-0.25, "-0.25"},
      {1e14, "100000000000000"},
      {1e15, "1E+15"},
      {1.5e20, "1.5E+20"},
      {1e-25, "1E-25"},
      {123.456, "123.456"},
      {0.0, "0"},
      {1.0 / 3, "0.333333333333333"},
  };
  for (const auto& p : kPrinted) EXPECT_EQ(vdb::format_number(p.x), p.text) << p.x;

  // The same ParsedNumber is reused across calls; integral tells whether integer or real holds the
  // value.
  vdb::ParsedNumber n;
  ASSERT_TRUE(vdb::parse_number(" 12 ", n));
  EXPECT_TRUE(n.integral);
  EXPECT_EQ(n.integer, 12);
  ASSERT_TRUE(vdb::parse_number("-1.5e2", n));
  EXPECT_FALSE(n.integral);
  EXPECT_EQ(n.real, -150.0);
  // Twenty nines exceed the 64-bit maximum of about 9.22e18, so the value falls back to a real.
  ASSERT_TRUE(vdb::parse_number("99999999999999999999", n));  // beyond 64 bits: a real
  EXPECT_FALSE(n.integral);
  // Refused are empty or blank text, a lone sign, an exponent without digits, trailing or leading
  // junk, an inner space and a point without digits.
  for (const char* bad : {"", " ", "-", "1e", "1x", "x1", "1 2", ".", "+.e1"})
    EXPECT_FALSE(vdb::parse_number(bad, n)) << bad;
}

TEST(NumbersDates, DateTexts) {
  std::string out;
  // With an empty mask the text must already be in the full form. Output is always "YYYY-MM-DD
  // HH:MI:SS", and a masked date without a time gets 00:00:00.
  EXPECT_EQ(vdb::to_date_text("1999-12-31 23:59:59", "", out), 0);
  EXPECT_EQ(out, "1999-12-31 23:59:59");
  EXPECT_EQ(vdb::to_date_text("31/12/1999", "DD/MM/YYYY", out), 0);
  EXPECT_EQ(out, "1999-12-31 00:00:00");
  EXPECT_EQ(vdb::to_date_text("1999-02-30", "YYYY-MM-DD", out), 1847);
  EXPECT_TRUE(vdb::is_date_text("2000-02-29 00:00:00"));
  // 1900 is divisible by 100 but not by 400, so it has no 29 February, while 2000 does.
  EXPECT_FALSE(vdb::is_date_text("1900-02-29 00:00:00"));
  EXPECT_FALSE(vdb::is_date_text("2000-02-29"));
  EXPECT_FALSE(vdb::is_date_text("2000-02-29 24:00:00"));

  // Writing a date under a mask: the date is checked before the mask.
  static const struct {
    const char* date;
    const char* mask;
    int code;
    const char* text;
  } kWritten[] = {
      {"1999-12-31 23:05:09", "DD.MM.YYYY HH24:MI:SS", 0, "31.12.1999 23:05:09"},
      {"1999-12-31 23:05:09", "Mon \"of\" YY, HH12 PM", 0, "Dec of 99, 11 PM"},
      {"1999-12-31 23:05:09", "MONTH", 0, "DECEMBER "},
      {"1999-12-31", "YYYY", 1858, ""},
      {"1999-12-31 23:05:09", "YYYY Q", 1821, ""},
      {"1999-02-30 00:00:00", "QQ", 1858, ""},
  };
  // A date without its time, or an impossible one, answers 1858 before the mask is examined, even
  // under the bad mask "QQ". "MONTH" gives the upper-case name with a trailing space.
  for (const auto& w : kWritten) {
    out.clear();
    EXPECT_EQ(vdb::format_date_text(w.date, w.mask, out), w.code) << w.date << " " << w.mask;
    // The produced text is compared only when the call succeeded.
    if (w.code == 0) {
      EXPECT_EQ(out, w.text) << w.mask;
    }
  }
  // The current time must come back in the same full date form.
  EXPECT_TRUE(vdb::is_date_text(vdb::sysdate_text()));
}

}  // namespace
