// The database number format, environment values, n-character compare and
// integer reading.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/core/env.h"
#include "platform/core/number.h"
#include "support/env.h"

namespace {

// A number read from the start of text gives rc 0 even with text after it; whole is true only when
// the number fills the text.
struct NumberText {
  const char* text;  // input
  int rc;            // platnumfromtext's answer
  std::size_t used;  // bytes that form the number
  double value;      // value read
  bool whole;        // platnumcheck of the whole text
};

TEST(Number, ReadingTable) {
  // "1e" reads only the 1 and "2E-2x" reads 4 bytes as 0.02; ".", "" and "abc" hold no digit and
  // answer 1.
  const NumberText cases[] = {
      {"42", 0, 2, 42.0, true},    {"-3.5", 0, 4, -3.5, true},   {".5", 0, 2, 0.5, true},  {"5.", 0, 2, 5.0, true},
      {"1e3", 0, 3, 1000.0, true}, {"2E-2x", 0, 4, 0.02, false}, {"7 ", 0, 1, 7.0, false}, {"12abc", 0, 2, 12.0, false},
      {"1e", 0, 1, 1.0, false},    {"abc", 1, 0, 0.0, false},    {".", 1, 0, 0.0, false},  {"", 1, 0, 0.0, false},
  };
  for (const NumberText& c : cases) {
    plat::Number n;
    std::size_t used = 99;
    EXPECT_EQ(plat::platnumfromtext(nullptr, c.text, std::strlen(c.text), &n, &used), c.rc) << c.text;
    EXPECT_EQ(plat::platnumcheck(c.text, std::strlen(c.text)), c.whole) << c.text;
    if (c.rc == 0) {
      EXPECT_EQ(used, c.used) << c.text;
      EXPECT_DOUBLE_EQ(plat::platnumtodbl(&n), c.value) << c.text;
      EXPECT_EQ(plat::platnumtest(&n), 1) << c.text;
    }
  }
}

TEST(Number, OverflowIsInfinity) {
  // 1e400 lies beyond the range of double, so it reads as infinity: platnuminf gives its sign,
  // platnumtest answers 0 and platnumtoint refuses it with 1.
  std::string big = "1" + std::string(400, '0');
  plat::Number n;
  ASSERT_EQ(plat::platnumfromtext(nullptr, big.c_str(), big.size(), &n), 0);
  EXPECT_EQ(plat::platnuminf(&n), 1);
  EXPECT_EQ(plat::platnumtest(&n), 0);
  std::int32_t v = 0;
  EXPECT_EQ(plat::platnumtoint(&n, &v), 1);
  std::string neg = "-" + big;
  ASSERT_EQ(plat::platnumfromtext(nullptr, neg.c_str(), neg.size(), &n), 0);
  EXPECT_EQ(plat::platnuminf(&n), -1);
}

TEST(Number, ConversionsAndCompare) {
  plat::Number a, b, t;
  plat::platnumfromdbl(2.75, &a);
  plat::platnumfromdbl(-2.75, &b);
  // Truncation goes toward zero: 2.75 gives 2 and -2.75 gives -2, not -3.
  ASSERT_EQ(plat::platnumtrunc(&a, &t), 0);
  EXPECT_DOUBLE_EQ(plat::platnumtodbl(&t), 2.0);
  ASSERT_EQ(plat::platnumtrunc(&b, &t), 0);
  EXPECT_DOUBLE_EQ(plat::platnumtodbl(&t), -2.0);
  EXPECT_EQ(plat::platnumcmp(&a, &b), 1);
  EXPECT_EQ(plat::platnumcmp(&b, &a), -1);
  EXPECT_EQ(plat::platnumcmp(&a, &a), 0);
  std::int32_t v = 0;
  EXPECT_EQ(plat::platnumtoint(&b, &v), 0);
  EXPECT_EQ(v, -2);
  plat::platnumfromdbl(3e9, &a);
  EXPECT_EQ(plat::platnumtoint(&a, &v), 1);  // beyond 32 bits
  // -2147483648 is exactly INT32_MIN and still fits, while 3e9 above is past INT32_MAX,
  // 2147483647.
  plat::platnumfromdbl(-2147483648.0, &a);
  EXPECT_EQ(plat::platnumtoint(&a, &v), 0);
  EXPECT_EQ(v, INT32_MIN);
}

TEST(Env, ValuesAreNeverCut) {
  support::ScopedEnv var("DOVRANE_ENV_TEST");
  var.set("/opt/home");
  char buf[16];
  plat::EnvStatus st;
  EXPECT_EQ(plat::platenv("DOVRANE_ENV_TEST", buf, sizeof buf, &st), 9);
  EXPECT_STREQ(buf, "/opt/home");
  EXPECT_EQ(st.code, 0);
  char small[9];  // no room for the NUL
  // 9 bytes hold the text but not its NUL: the call answers -2, reports 10 in st.needed and leaves
  // small empty rather than a cut value.
  EXPECT_EQ(plat::platenv("DOVRANE_ENV_TEST", small, sizeof small, &st), -2);
  EXPECT_EQ(st.needed, 10);
  EXPECT_STREQ(small, "");
  var.unset();
  // Unset answers -1, set but empty 0, a null name -2.
  EXPECT_EQ(plat::platenv("DOVRANE_ENV_TEST", buf, sizeof buf, nullptr), -1);
  var.set("");
  EXPECT_EQ(plat::platenv("DOVRANE_ENV_TEST", buf, sizeof buf, nullptr), 0);
  var.unset();
  EXPECT_EQ(plat::platenv(nullptr, buf, sizeof buf, nullptr), -2);
}

TEST(Text, CompareOverNCharacters) {
  EXPECT_EQ(plat::platncmp("-user", "-use", 4), 0);
  // At 5 characters 'r' meets the NUL that ends "-use".
  EXPECT_NE(plat::platncmp("-user", "-use", 5), 0);
  // 'a' is 0x61, below 0xE9; as a signed char, 0xE9 would be negative and the order would flip.
  EXPECT_LT(plat::platncmp("a", "\xe9", 1), 0);  // bytes compare unsigned
  EXPECT_EQ(plat::platncmp("ab", "ab", 10), 0);
}

struct Atoi {
  const char* text;    // input
  std::size_t n;       // characters read at most
  std::int32_t value;  // result
};

TEST(Text, AtoiTable) {
  // "1000" with n 3 reads 100, " 42" skips its space, no digit gives 0 and eleven digits clamp to
  // INT32_MAX.
  const Atoi cases[] = {
      {"100", 3, 100},
      {"1000", 3, 100},
      {"abc", 3, 0},
      {"0", 3, 0},
      {" 42", 3, 42},
      {"-5", 3, -5},
      {"99999999999", 11, INT32_MAX},
  };
  for (const Atoi& c : cases) EXPECT_EQ(plat::platatoi(c.text, c.n), c.value) << c.text;
}

}  // namespace
