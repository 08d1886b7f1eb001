// The "lsf" message formatter: placeholders, flags, every typed-argument
// code, and the failures (unknown conversion, missing argument, no room).
#include "platform/core/formatter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/core/number.h"

namespace {

using plat::Arg;

// One row per case: the template, its arguments, and the exact text; the count returned must equal
// that text's length.
struct Case {
  const char* name;       // what the case shows
  const char* tmpl;       // template
  std::vector<Arg> args;  // arguments
  const char* expected;   // exact result
};

// Values passed by address to the pointer-taking argument makers; at file scope they outlive the
// case table that points at them.
const std::uint16_t kU16 = 65535;
const std::int16_t kS16 = -3;
const std::int32_t kS32 = -42;
const std::int32_t kLine = 17;
const std::uint32_t kU32 = 4000000000u;
const double kDbl = 1.5;
const std::int32_t kThree = 3;

// The two numbers, built from 42.0 and 2.25, cover an integral and a fractional value rendered
// with %s.
TEST(Formatter, CasesGiveExactStrings) {
  plat::Number num;
  plat::platnumfromdbl(42.0, &num);
  plat::Number frac;
  plat::platnumfromdbl(2.25, &frac);
  // "%(n)" picks the nth argument counting from 1, while a plain placeholder counts only among
  // plain ones, so in "%(2)s.DR_%.5d_I1W" the %.5d takes argument 1 (7) and gives "00007", and in
  // "plain after numbered" %.2d takes argument 1 (3). %s of a number obeys width and zero flag
  // ("%03s" of 1 gives "001"); %u of -1 wraps to 4294967295; "%(1)2.3s" of 1.5 gives three
  // decimals, "1.500".
  const Case cases[] = {
      {"numbered out of order", "%(2)s-%(1)d", {plat::arg_int(5), plat::arg_text("ab")}, "ab-5"},
      {"zero pad", "%05d", {plat::arg_int(42)}, "00042"},
      {"precision pads digits", "%.5d", {plat::arg_int(42)}, "00042"},
      {"left-justified text", "%(1)-20s|", {plat::arg_text("abc")}, "abc                 |"},
      {"s of a number, zero padded", ":x%(2)03s", {plat::arg_text("x"), plat::arg_int(1)}, ":x001"},
      {"star precision", "%.*s", {plat::arg_int(3), plat::arg_text("abcdef")}, "abc"},
      {"plain counts only plain",
       "%(2)s.DR_%.5d_I1W",
       {plat::arg_int(7), plat::arg_text("SCOTT")},
       "SCOTT.DR_00007_I1W"},
      {"plain after numbered",
       "CREATE INDEX %(5)s.DR_%.2d_GRP",
       {plat::arg_int(3), plat::arg_int(0), plat::arg_int(0), plat::arg_int(0), plat::arg_text("U")},
       "CREATE INDEX U.DR_03_GRP"},
      {"b%02s", "b%02s", {plat::arg_int(5)}, "b05"},
      {"character", "%c", {plat::arg_int('A')}, "A"},
      {"hex", "%x/%X", {plat::arg_int(255), plat::arg_int(255)}, "ff/FF"},
      {"percent", "100%%", {}, "100%"},
      {"unsigned of -1", "%u", {plat::arg_int(-1)}, "4294967295"},
      {"u16 address", "%s", {plat::arg_u16p(&kU16)}, "65535"},
      {"s16 address", "%d", {plat::arg_s16p(&kS16)}, "-3"},
      {"s32 id address", "%s", {plat::arg_s32p(&kS32)}, "-42"},
      {"counter in decimal", "line %(1)d", {plat::arg_i32p(&kLine)}, "line 17"},
      {"u32 address", "%u", {plat::arg_u32p(&kU32)}, "4000000000"},
      {"u32 counter under s", "%s", {plat::arg_u32p13(&kU32)}, "4000000000"},
      {"double width and precision", "%(1)2.3s", {plat::arg_dblp(&kDbl)}, "1.500"},
      {"double under f", "%.1f", {plat::arg_dblp(&kDbl)}, "1.5"},
      {"integral number", "%s", {plat::arg_num(&num)}, "42"},
      {"fractional number", "%s", {plat::arg_num(&frac)}, "2.25"},
      {"counted text", "[%s]", {plat::arg_textlen("abcdef", &kThree)}, "[abc]"},
      {"null text", "%s", {plat::arg_text(nullptr)}, "(null)"},
      {"width right-justifies", "%5d|%-5d|", {plat::arg_int(1), plat::arg_int(2)}, "    1|2    |"},
      {"repeated numbered", "%(1)s %(1)s", {plat::arg_text("a")}, "a a"},
      {"width on text", "%6s", {plat::arg_text("ab")}, "    ab"},
      {"precision cuts text", "%.2s", {plat::arg_text("abc")}, "ab"},
      {"number in ten",
       "%(10)s",
       {plat::arg_int(1), plat::arg_int(2), plat::arg_int(3), plat::arg_int(4), plat::arg_int(5), plat::arg_int(6),
        plat::arg_int(7), plat::arg_int(8), plat::arg_int(9), plat::arg_text("ten")},
       "ten"},
      {"length modifier ignored", "%ld", {plat::arg_int(9)}, "9"},
      {"no placeholders", "plain text\n", {}, "plain text\n"},
  };
  for (const Case& c : cases) {
    char buf[256];
    // The result must be the whole text, with a count that excludes the terminator.
    int n = plat::format(buf, sizeof buf, c.tmpl, plat::ArgList(c.args));
    EXPECT_EQ(std::string(buf), c.expected) << c.name;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected))) << c.name;
  }
}

// Only the "0x" prefix is checked, since the digits of a stack address differ from run to run; %p
// and %s render an address alike.
TEST(Formatter, AddressesRenderAsAddresses) {
  int x = 0;
  char buf[64];
  ASSERT_GT(plat::format(buf, sizeof buf, "%p", {plat::arg_addr(&x)}), 2);
  EXPECT_EQ(std::string(buf, 2), "0x");
  ASSERT_GT(plat::format(buf, sizeof buf, "%s", {plat::arg_addr(&x)}), 2);
  EXPECT_EQ(std::string(buf, 2), "0x");
}

// A number made from HUGE_VAL renders as "inf".
TEST(Formatter, InfinityIsShown) {
  plat::Number inf;
  plat::platnumfromdbl(HUGE_VAL, &inf);
  char buf[32];
  ASSERT_GT(plat::format(buf, sizeof buf, "%s", {plat::arg_num(&inf)}), 0);
  EXPECT_EQ(std::string(buf), "inf");
}

// `size` is the size given to format; the real buffer is 8 bytes longer.
struct Failure {
  const char* name;       // what the case shows
  const char* tmpl;       // template
  std::vector<Arg> args;  // arguments
  std::size_t size;       // buffer size
};

// Each failure answers negative, leaves buf[0] as a terminator, and writes nothing at or past
// `size`, so the 8 guard bytes stay '#'. For example "abcdef" needs 7 bytes with its terminator
// but gets 6, "x%sy" with ten characters needs 13 but gets 8, and "%(0)s" fails because numbering
// starts at 1.
TEST(Formatter, FailuresAnswerNegativeAndNeverOverflow) {
  const Failure cases[] = {
      {"unknown conversion", "%q", {plat::arg_int(1)}, 64},
      {"missing plain argument", "%s %s", {plat::arg_text("a")}, 64},
      {"missing numbered argument", "%(3)s", {plat::arg_int(1), plat::arg_int(2)}, 64},
      {"numbered zero", "%(0)s", {plat::arg_int(1)}, 64},
      {"unterminated placeholder", "abc %", {}, 64},
      {"text under d", "%d", {plat::arg_text("x")}, 64},
      {"too long for the buffer", "abcdef", {}, 6},
      {"argument too long", "x%sy", {plat::arg_text("0123456789")}, 8},
      {"width too long", "%40d", {plat::arg_int(1)}, 16},
      {"absurd width", "%999999999d", {plat::arg_int(1)}, 16},
  };
  for (const Failure& c : cases) {
    std::vector<char> buf(c.size + 8, '#');  // guard bytes after the buffer
    int n = plat::format(buf.data(), c.size, c.tmpl, plat::ArgList(c.args));
    EXPECT_LT(n, 0) << c.name;
    EXPECT_EQ(buf[0], '\0') << c.name;
    for (std::size_t i = c.size; i < buf.size(); ++i) EXPECT_EQ(buf[i], '#') << c.name;
  }
}

// Four characters plus the terminator fill 5 bytes exactly; size 0 fails even for one character.
TEST(Formatter, ExactFitSucceeds) {
  char buf[5];
  EXPECT_EQ(plat::format(buf, sizeof buf, "abcd", {}), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_LT(plat::format(buf, 0, "a", {}), 0);
}

// A Formatter built with a null argument formats "k=3" and answers 3, as the free function would.
TEST(Formatter, InstanceFormatsLikeTheFunction) {
  plat::Formatter f(nullptr);
  char buf[32];
  EXPECT_EQ(f.format(buf, sizeof buf, "%(1)s=%(2)d", {plat::arg_text("k"), plat::arg_int(3)}), 3);
  EXPECT_STREQ(buf, "k=3");
}

}  // namespace
