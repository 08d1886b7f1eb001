// The character-set table: names and ids both ways, the single-byte
// property bit, the default set and the growth factor between sets.
#include <gtest/gtest.h>

#include <string>

#include "platform/nls/lang.h"

namespace {

struct SetRow {
  const char* name;  // session name
  int id;            // id
  bool single;       // property bit 0x02
  int max_bytes;     // most bytes of one character
};

const SetRow kSets[] = {
    {"US7ASCII", 1, true, 1},  {"WE8ISO8859P1", 2, true, 1}, {"ISO-8859-15", 3, true, 1}, {"WINDOWS-1252", 4, true, 1},
    {"UTF8", 900, false, 4},   {"JA16EUC", 830, false, 3},   {"JA16SJIS", 832, false, 2}, {"EUC-KR", 840, false, 2},
    {"GB2312", 850, false, 2}, {"GBK", 852, false, 2},       {"BIG5", 865, false, 2},
};

TEST(CharsetTable, NamesAndIdsBothWays) {
  for (const SetRow& r : kSets) {
    SCOPED_TRACE(r.name);
    const lang::Charset* cs = langcsfind(r.name);
    ASSERT_NE(cs, nullptr);
    EXPECT_STREQ(cs->name, r.name);
    EXPECT_EQ(cs->id, r.id);
    EXPECT_EQ(langcsnum(cs), r.id);
    EXPECT_EQ(langcsbyid(r.id), cs);
    EXPECT_EQ((cs->property & lang::kSingleByte) != 0, r.single);
    EXPECT_EQ(cs->max_bytes, r.max_bytes);
    EXPECT_EQ(cs->min_bytes, 1);
    // The handle of a language in this set reports the same id and property.
    std::string text = std::string("AMERICAN_AMERICA.") + r.name;
    const lang::Handle* h = langfind(text.c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(langcsid(h), r.id);
    EXPECT_EQ(h->property, cs->property);
    EXPECT_EQ(lang::single_byte(h), r.single);
  }
}

TEST(CharsetTable, UnknownNamesAndIds) {
  EXPECT_EQ(langcsfind("ja16euc"), nullptr);
  EXPECT_EQ(langcsfind(""), nullptr);
  EXPECT_EQ(langcsfind(nullptr), nullptr);
  EXPECT_EQ(langcsbyid(0), nullptr);
  EXPECT_EQ(langcsbyid(831), nullptr);
  EXPECT_EQ(langcsnum(nullptr), -1);
}

TEST(CharsetTable, DefaultIsSingleByteLatin1) {
  EXPECT_EQ(langcsget(nullptr), langcsfind("WE8ISO8859P1"));
  EXPECT_EQ(langcsget(langdefault()), langcsfind("WE8ISO8859P1"));
  EXPECT_TRUE(lang::single_byte(nullptr));
}

TEST(CharsetTable, GrowthFactor) {
  const lang::Charset* euc = langcsfind("JA16EUC");
  const lang::Charset* sjis = langcsfind("JA16SJIS");
  const lang::Charset* latin = langcsfind("WE8ISO8859P1");
  const lang::Charset* utf8 = langcsfind("UTF8");
  EXPECT_EQ(langratio(sjis, euc), 2);  // into SJIS from EUC
  EXPECT_EQ(langratio(euc, sjis), 3);  // EUC has three-byte characters
  EXPECT_EQ(langratio(utf8, latin), 4);
  EXPECT_EQ(langratio(latin, utf8), 1);
  EXPECT_EQ(langratio(nullptr, euc), 0);
  EXPECT_EQ(langratio(euc, nullptr), 0);
}

}  // namespace
