// Session languages: NLS_LANG texts and what they give (a handle or a
// status), the defaults, and the calls the kernel handle's creation makes.
#include <gtest/gtest.h>

#include <string>

#include "platform/nls/lang.h"
#include "support/env.h"

namespace {

std::string full_name(const lang::Handle* h) {
  char buf[128];
  langname(h, buf, sizeof buf);
  return buf;
}

struct NlsLangCase {
  const char* text;      // NLS_LANG value
  int status;            // expected area status
  const char* expected;  // expected handle name, or null when none
};

const NlsLangCase kCases[] = {
    {"AMERICAN_AMERICA.WE8ISO8859P1", 0, "AMERICAN_AMERICA.WE8ISO8859P1"},
    {"JAPANESE_JAPAN.JA16SJIS", 0, "JAPANESE_JAPAN.JA16SJIS"},
    {"JAPANESE_JAPAN.JA16EUC", 0, "JAPANESE_JAPAN.JA16EUC"},
    {"SIMPLIFIED CHINESE_CHINA.GBK", 0, "SIMPLIFIED CHINESE_CHINA.GBK"},
    {"ENGLISH_UNITED KINGDOM.US7ASCII", 0, "ENGLISH_UNITED KINGDOM.US7ASCII"},
    {"GERMAN_AMERICA.UTF8", 0, "GERMAN_AMERICA.UTF8"},
    {"AMERICAN_AMERICA.ISO-8859-15", 0, "AMERICAN_AMERICA.ISO-8859-15"},
    // Empty parts take the defaults: AMERICAN, the language's territory, WE8ISO8859P1.
    {".UTF8", 0, "AMERICAN_AMERICA.UTF8"},
    {"_AMERICA.", 0, "AMERICAN_AMERICA.WE8ISO8859P1"},
    {"FRENCH", 0, "FRENCH_FRANCE.WE8ISO8859P1"},
    {"FRENCH_", 0, "FRENCH_FRANCE.WE8ISO8859P1"},
    {"KOREAN.EUC-KR", 0, "KOREAN_KOREA.EUC-KR"},
    {"_.", 0, "AMERICAN_AMERICA.WE8ISO8859P1"},
    {"_JAPAN.JA16EUC", 0, "AMERICAN_JAPAN.JA16EUC"},
    // Bad parts, tested language first, then territory, then set.
    {"KLINGON_AMERICA.UTF8", 18, nullptr},
    {"american_AMERICA.UTF8", 18, nullptr},
    {"KLINGON_NOWHERE.NOSET", 18, nullptr},
    {"AMERICAN_NOWHERE.UTF8", 19, nullptr},
    {"AMERICAN_NOWHERE.NOSET", 19, nullptr},
    {"AMERICAN_AMERICA.NOSET", 20, nullptr},
    {"AMERICAN_AMERICA.UTF-8", 20, nullptr},
    {".X", 20, nullptr},
    // The set follows the last '.', the language runs to the first '_'.
    {"AMERICAN_AMERICA.UTF8.UTF8", 19, nullptr},
    {"AMERICAN_UNITED_KINGDOM.UTF8", 19, nullptr},
    {"AMERICAN.AMERICA_UTF8", 20, nullptr},
    {"AMERICAN_AMERICA.AVERYLONGCHARACTERSETNAMETHATISLONGERTHANANYBUFFERWOULDEVERHOLDATALL", 20, nullptr},
};

// NLS_LANG is put back as it was after each test.
class NlsLangEnv : public ::testing::Test {
 protected:
  support::ScopedEnv nls_lang_{"NLS_LANG"};
};

TEST_F(NlsLangEnv, EachTextGivesItsHandleOrStatus) {
  for (const NlsLangCase& c : kCases) {
    SCOPED_TRACE(c.text);
    nls_lang_.set(c.text);
    lang::Area area{};
    langinit(&area, 0, 0, 0);
    area.status = -1;
    const lang::Handle* h = langenv(&area);
    EXPECT_EQ(area.status, c.status);
    if (c.expected) {
      ASSERT_NE(h, nullptr);
      EXPECT_EQ(full_name(h), c.expected);
    } else {
      EXPECT_EQ(h, nullptr);
    }
    // langfind answers the same for the same text.
    lang::Area other{};
    EXPECT_EQ(langfind(c.text, &other), h);
    EXPECT_EQ(other.status, c.status);
  }
}

TEST_F(NlsLangEnv, UnsetOrEmptyGivesStatusOneAndTheDefaultsApply) {
  for (bool empty : {false, true}) {
    if (empty)
      nls_lang_.set("");
    else
      nls_lang_.unset();
    lang::Area area{};
    langinit(&area, 0, 0, 0);
    EXPECT_EQ(langenv(&area), nullptr);
    EXPECT_EQ(area.status, lang::kNotSet);
    EXPECT_NE(area.status, 18);
    EXPECT_NE(area.status, 19);
    EXPECT_NE(area.status, 20);

    // What the kernel handle's creation does next.
    const lang::Handle* h = langcurrent(&area, nullptr);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(area.current, h);
    EXPECT_EQ(h, langdefault());
    char name[128];
    EXPECT_EQ(langcsname(h, name, sizeof name, &area), 12);
    EXPECT_STREQ(name, "WE8ISO8859P1");
    EXPECT_TRUE(h->property & lang::kSingleByte);
    EXPECT_EQ(full_name(h), "AMERICAN_AMERICA.WE8ISO8859P1");
  }
}

TEST(Session, HandlesAreInternedAndCarryTheirParts) {
  const lang::Handle* a = langfind("JAPANESE_JAPAN.JA16SJIS");
  const lang::Handle* b = langfind("JAPANESE_JAPAN.JA16SJIS");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(langcsid(a), 832);
  EXPECT_EQ(langcsget(a), langcsfind("JA16SJIS"));
  EXPECT_EQ(langcsnum(langcsget(a)), 832);
  EXPECT_EQ(langcsid(langfind("JAPANESE_JAPAN.JA16EUC")), 830);
  EXPECT_FALSE(a->property & lang::kSingleByte);
  EXPECT_EQ(a->classes, a->charset->classes);
  EXPECT_EQ(a->upper, a->charset->upper);

  lang::Area area{};
  EXPECT_EQ(langcurrent(&area, a), a);
  EXPECT_EQ(area.current, a);
  // A null handle stands for the default everywhere.
  EXPECT_EQ(langcsid(nullptr), langcsid(langdefault()));
}

TEST(Session, TerritoriesGiveSingleByteSeparators) {
  struct Row {
    const char* text;
    char decimal_point;
    char group_separator;
  };
  const Row rows[] = {
      {"AMERICAN_AMERICA", '.', ','}, {"GERMAN", ',', '.'},           {"FRENCH_FRANCE.UTF8", ',', '.'},
      {"ENGLISH", '.', ','},          {"AMERICAN_GERMANY", ',', '.'}, {"JAPANESE.JA16EUC", '.', ','},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    const lang::Handle* h = langfind(r.text);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->decimal_point, r.decimal_point);
    EXPECT_EQ(h->group_separator, r.group_separator);
  }
}

TEST(Session, NameBuffersAreNeverOverrun) {
  const lang::Handle* h = langfind("JAPANESE_JAPAN.JA16SJIS");
  char buf[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(langcsname(h, buf, 4, nullptr), 3);
  EXPECT_STREQ(buf, "JA1");
  EXPECT_EQ(buf[4], 'x');
  EXPECT_EQ(langcsname(h, buf, 0, nullptr), 0);
  EXPECT_EQ(langname(h, buf, 6), 5);
  EXPECT_STREQ(buf, "JAPAN");
}

// Item 107 follows the language, never the character set: a caseless
// language answers 2 even over a single-byte set.
TEST(Session, ItemOneHundredSevenTellsWhetherTheLanguageHasCase) {
  const struct {
    const char* text;
    int item;
  } rows[] = {
      {"", 1},
      {".UTF8", 1},
      {"GERMAN_GERMANY.WE8ISO8859P1", 1},
      {"FRENCH.WINDOWS-1252", 1},
      {"JAPANESE_JAPAN.JA16SJIS", 2},
      {"JAPANESE_JAPAN.WE8ISO8859P1", 2},
      {"KOREAN.US7ASCII", 2},
      {"SIMPLIFIED CHINESE.GBK", 2},
      {"TRADITIONAL CHINESE.BIG5", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(langitem(langfind(r.text), 107), r.item);
  }
  EXPECT_EQ(langitem(nullptr, 107), 1);
  EXPECT_EQ(langitem(langdefault(), 1), -1);
}

}  // namespace
