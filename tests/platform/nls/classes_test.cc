// Character classes and upper case, per byte and per text: the tables of the
// single-byte sets, the one-byte characters of the multi-byte sets, and the
// word conversions that must agree with the per-byte translation.
#include <gtest/gtest.h>

#include <string>

#include "nls_fixture.h"
#include "platform/nls/lang.h"

namespace {

using nlstest::in_set;

struct ByteRow {
  const char* set;      // character set
  unsigned char byte;   // byte value
  uint16_t classes;     // expected class word
  unsigned char upper;  // expected upper case
};

constexpr uint16_t L = lang::kLetter, LL = lang::kLetter | lang::kLower;
constexpr uint16_t D = lang::kDigit, S = lang::kSpace;

const ByteRow kBytes[] = {
    // Latin-1, the default set.
    {"WE8ISO8859P1", 'a', LL, 'A'},
    {"WE8ISO8859P1", 'z', LL, 'Z'},
    {"WE8ISO8859P1", 'Q', L, 'Q'},
    {"WE8ISO8859P1", '0', D, '0'},
    {"WE8ISO8859P1", '9', D, '9'},
    {"WE8ISO8859P1", ' ', S, ' '},
    {"WE8ISO8859P1", '\t', S, '\t'},
    {"WE8ISO8859P1", '\n', S, '\n'},
    {"WE8ISO8859P1", 0x0B, S, 0x0B},
    {"WE8ISO8859P1", '\r', S, '\r'},
    {"WE8ISO8859P1", 0x1C, 0, 0x1C},  // a separator control is no white space here
    {"WE8ISO8859P1", 0x00, 0, 0x00},
    {"WE8ISO8859P1", '_', 0, '_'},
    {"WE8ISO8859P1", '$', 0, '$'},
    {"WE8ISO8859P1", 0xA0, 0, 0xA0},   // no-break space: not white space
    {"WE8ISO8859P1", 0xB2, 0, 0xB2},   // superscript two: not a digit
    {"WE8ISO8859P1", 0xE9, LL, 0xC9},  // e acute
    {"WE8ISO8859P1", 0xC9, L, 0xC9},   // E acute
    {"WE8ISO8859P1", 0xD7, 0, 0xD7},   // multiplication sign
    {"WE8ISO8859P1", 0xF7, 0, 0xF7},   // division sign
    {"WE8ISO8859P1", 0xFF, LL, 0xFF},  // y diaeresis: its upper case is not in Latin-1
    {"WE8ISO8859P1", 0xDF, LL, 0xDF},  // sharp s: no one-byte upper case
    {"WE8ISO8859P1", 0xB5, LL, 0xB5},  // micro sign: upper case is Greek
    // ASCII: the upper half holds no characters.
    {"US7ASCII", 'a', LL, 'A'},
    {"US7ASCII", '7', D, '7'},
    {"US7ASCII", 0xE9, 0, 0xE9},
    {"US7ASCII", 0xFF, 0, 0xFF},
    // Sets where y diaeresis does have an upper case.
    {"WINDOWS-1252", 0xFF, LL, 0x9F},
    {"WINDOWS-1252", 0x9A, LL, 0x8A},  // s caron
    {"ISO-8859-15", 0xFF, LL, 0xBE},
    {"ISO-8859-15", 0xBD, LL, 0xBC},  // oe ligature
    // Multi-byte sets: only one-byte characters are classified by the table,
    // and only ASCII letters change case.
    {"JA16SJIS", 'a', LL, 'A'},
    {"JA16SJIS", '5', D, '5'},
    {"JA16SJIS", 0xB1, L, 0xB1},  // half-width katakana A
    {"JA16SJIS", 0x83, 0, 0x83},  // a lead byte
    {"JA16EUC", 'b', LL, 'B'},
    {"JA16EUC", 0xA4, 0, 0xA4},
    {"UTF8", 'c', LL, 'C'},
    {"UTF8", 0xC3, 0, 0xC3},
    {"UTF8", 0xA9, 0, 0xA9},
};

TEST(ByteTables, ClassAndUpperOfEachByte) {
  for (const ByteRow& r : kBytes) {
    SCOPED_TRACE(std::string(r.set) + " byte " + std::to_string(r.byte));
    const lang::Handle* h = in_set(r.set);
    EXPECT_EQ(lang::class_of(h, r.byte), r.classes);
    EXPECT_EQ(lang::to_upper(h, r.byte), r.upper);
    EXPECT_EQ(langcasech(h, r.byte), r.upper);
    EXPECT_EQ(lang::is_letter(h, r.byte), (r.classes & lang::kLetter) != 0);
    EXPECT_EQ(lang::is_digit(h, r.byte), (r.classes & lang::kDigit) != 0);
    EXPECT_EQ(lang::is_space(h, r.byte), (r.classes & lang::kSpace) != 0);
    EXPECT_EQ(lang::is_lower(h, r.byte), (r.classes & lang::kLower) != 0);
  }
}

// In a multi-byte set no byte above 0x7F may change case, and in every set
// a letter's upper case is again a letter and is its own upper case.
TEST(ByteTables, UpperCaseIsStableAndSafe) {
  for (const char* set : {"US7ASCII", "WE8ISO8859P1", "ISO-8859-15", "WINDOWS-1252", "UTF8", "JA16EUC", "JA16SJIS",
                          "EUC-KR", "GB2312", "GBK", "BIG5"}) {
    SCOPED_TRACE(set);
    const lang::Handle* h = in_set(set);
    for (int b = 0; b < 256; ++b) {
      unsigned char up = lang::to_upper(h, static_cast<unsigned char>(b));
      EXPECT_EQ(lang::to_upper(h, up), up) << b;
      if (up != b) {
        EXPECT_TRUE(lang::is_lower(h, static_cast<unsigned char>(b))) << b;
        EXPECT_TRUE(lang::is_letter(h, up)) << b;
      }
      if (!lang::single_byte(h) && b >= 0x80) {
        EXPECT_EQ(up, b);
      }
    }
    EXPECT_EQ(langcasech(h, -1), -1);
    EXPECT_EQ(langcasech(h, 256), 256);
  }
}

struct CaseRow {
  const char* set;       // character set
  std::string in;        // text
  std::string expected;  // upper case
};

const CaseRow kCase[] = {
    {"WE8ISO8859P1", "caf\xe9 na\xefve \xff", "CAF\xc9 NA\xcfVE \xff"},
    {"US7ASCII", "caf\xe9", "CAF\xe9"},
    {"UTF8", "caf\xc3\xa9 x", "CAF\xc3\xa9 X"},  // only ASCII letters change
    // SJIS: 0x61..0x7A as a trail byte is part of the character, never a letter.
    {"JA16SJIS",
     "\x83\x61"
     "ab\x82\xa0\x81\x7a"
     "z",
     "\x83\x61"
     "AB\x82\xa0\x81\x7a"
     "Z"},
    {"JA16SJIS",
     "\xb1"
     "a",
     "\xb1"
     "A"},
    {"JA16SJIS", "q\x83", "Q\x83"},  // a lead byte cut short by the end
    {"JA16EUC",
     "\xa4\xa2"
     "a\x8e\xb1"
     "b\x8f\xb0\xa1"
     "c",
     "\xa4\xa2"
     "A\x8e\xb1"
     "B\x8f\xb0\xa1"
     "C"},
    {"GBK",
     "\x81\x61"
     "a",
     "\x81\x61"
     "A"},
    {"BIG5",
     "\xa4\x61"
     "a",
     "\xa4\x61"
     "A"},
    {"WE8ISO8859P1", "", ""},
};

TEST(CaseConversion, WordsBecomeUpperCase) {
  for (const CaseRow& r : kCase) {
    SCOPED_TRACE(r.set + (" " + r.in));
    const lang::Handle* h = in_set(r.set);
    char out[64];
    lang::Area area{};
    area.status = -1;
    EXPECT_EQ(langcase2(h, out, sizeof out, r.in.c_str(), &area), static_cast<int>(r.expected.size()));
    EXPECT_EQ(area.status, 0);
    EXPECT_EQ(std::string(out), r.expected);

    area.status = -1;
    EXPECT_EQ(langcase(h, out, sizeof out, r.in.c_str(), &area), static_cast<int>(r.expected.size()));
    EXPECT_EQ(std::string(out), r.expected);
    EXPECT_EQ(area.status, 0);

    std::string buf = r.in;
    EXPECT_EQ(langcasen(h, buf.data(), buf.size()), 0);
    EXPECT_EQ(buf, r.expected);

    // In place, with a length.
    std::string inplace = r.in + '\0';
    EXPECT_EQ(langcasebuf(h, inplace.data(), inplace.size(), inplace.data(), r.in.size(), &area),
              static_cast<int>(r.expected.size()));
    EXPECT_EQ(inplace.substr(0, r.expected.size()), r.expected);
  }
}

// The per-byte translation agrees with the word conversion in single-byte sets.
TEST(CaseConversion, ByteTranslationAgreesWithWordConversion) {
  for (const char* set : {"US7ASCII", "WE8ISO8859P1", "ISO-8859-15", "WINDOWS-1252"}) {
    SCOPED_TRACE(set);
    const lang::Handle* h = in_set(set);
    char word[256];
    for (int b = 1; b < 256; ++b) word[b - 1] = static_cast<char>(b);
    word[255] = '\0';
    char out[256];
    ASSERT_EQ(langcase2(h, out, sizeof out, word, nullptr), 255);
    for (int b = 1; b < 256; ++b) EXPECT_EQ(static_cast<unsigned char>(out[b - 1]), langcasech(h, b)) << b;
  }
}

TEST(CaseConversion, SmallDestinationIsCutAtACharacter) {
  const lang::Handle* sjis = in_set("JA16SJIS");
  lang::Area area{};
  char out[4] = {'x', 'x', 'x', 'x'};
  // "ab" then a two-byte character: three bytes of room hold only "AB".
  EXPECT_EQ(langcase2(sjis, out, sizeof out, "ab\x83\x61", &area), 2);
  EXPECT_STREQ(out, "AB");
  EXPECT_EQ(area.status, lang::kTooSmall);

  EXPECT_EQ(langcasebuf(sjis, out, 3, "abc", 3, &area), 2);
  EXPECT_STREQ(out, "AB");
  EXPECT_EQ(area.status, lang::kTooSmall);

  EXPECT_EQ(langcase2(sjis, out, 0, "ab", &area), 0);
  EXPECT_EQ(area.status, lang::kBadArgument);
  EXPECT_EQ(langcase2(sjis, out, sizeof out, "ab", &area), 2);
  EXPECT_EQ(area.status, lang::kOk);
}

}  // namespace
