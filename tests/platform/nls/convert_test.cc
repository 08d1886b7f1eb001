// Conversion between character sets: characters that EUC and SJIS share go
// both ways unchanged, characters a set lacks become '?', and a destination
// that is too small is reported, never overrun.
#include <gtest/gtest.h>

#include <string>

#include "platform/nls/lang.h"

namespace {

// Convert a whole text, or return "<status N>" on failure.
std::string convert(const char* to, const char* from, const std::string& text) {
  char out[256];
  lang::Area area{};
  area.status = -1;
  int n = langconvert(out, sizeof out, langcsfind(to), text.data(), text.size(), langcsfind(from), &area);
  if (n < 0) return "<status " + std::to_string(area.status) + ">";
  EXPECT_EQ(area.status, 0);
  return std::string(out, static_cast<size_t>(n));
}

struct SharedRow {
  const char* what;
  std::string euc;   // JA16EUC form
  std::string sjis;  // JA16SJIS form
};

const SharedRow kShared[] = {
    {"ASCII", "abc 123", "abc 123"},
    {"two kanji", "\xc6\xfc\xcb\xdc", "\x93\xfa\x96\x7b"},
    {"hiragana a", "\xa4\xa2", "\x82\xa0"},
    {"katakana small tsu", "\xa5\xc3", "\x83\x62"},
    {"wave dash", "\xa1\xc1", "\x81\x60"},
    {"circled one (row 13)", "\xad\xa1", "\x87\x40"},
    {"half-width katakana", "\x8e\xb1", "\xb1"},
    {"mixed",
     "x\xc6\xfc"
     "1\x8e\xb1",
     "x\x93\xfa"
     "1\xb1"},
};

TEST(Convert, EucAndSjisRoundTripSharedCharacters) {
  for (const SharedRow& r : kShared) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(convert("JA16SJIS", "JA16EUC", r.euc), r.sjis);
    EXPECT_EQ(convert("JA16EUC", "JA16SJIS", r.sjis), r.euc);
    EXPECT_EQ(convert("JA16EUC", "JA16SJIS", convert("JA16SJIS", "JA16EUC", r.euc)), r.euc);
  }
}

TEST(Convert, MissingCharactersBecomeQuestionMarks) {
  // A JIS X 0212 character has no SJIS form.
  EXPECT_EQ(convert("JA16SJIS", "JA16EUC",
                    "a\x8f\xb0\xa1"
                    "b"),
            "a?b");
  EXPECT_EQ(convert("WE8ISO8859P1", "UTF8",
                    "\xe6\x97\xa5"
                    "x"),
            "?x");
  EXPECT_EQ(convert("US7ASCII", "WE8ISO8859P1", "caf\xe9"), "caf?");
  // Bytes that are not valid in the source set never pass through as control bytes.
  std::string out = convert("JA16EUC", "JA16SJIS",
                            "\xfd"
                            "a");
  EXPECT_EQ(out, "?a");
  EXPECT_EQ(convert("UTF8", "WE8ISO8859P1", "caf\xe9"), "caf\xc3\xa9");
}

TEST(Convert, SmallDestinationOrBadArgumentsFail) {
  const lang::Charset* euc = langcsfind("JA16EUC");
  const lang::Charset* sjis = langcsfind("JA16SJIS");
  const std::string text = "\xc6\xfc\xcb\xdc";
  char out[8] = {};
  lang::Area area{};
  EXPECT_EQ(langconvert(out, 3, sjis, text.data(), text.size(), euc, &area), -1);
  EXPECT_EQ(area.status, lang::kTooSmall);
  EXPECT_EQ(langconvert(out, 4, sjis, text.data(), text.size(), euc, &area), 4);
  EXPECT_EQ(area.status, lang::kOk);
  EXPECT_EQ(langconvert(out, 0, sjis, text.data(), text.size(), euc, &area), -1);
  EXPECT_EQ(area.status, lang::kTooSmall);
  EXPECT_EQ(langconvert(out, sizeof out, nullptr, text.data(), text.size(), euc, &area), -1);
  EXPECT_EQ(area.status, lang::kBadArgument);
  EXPECT_EQ(langconvert(out, sizeof out, sjis, text.data(), 0, euc, &area), 0);
  EXPECT_EQ(area.status, lang::kOk);
}

}  // namespace
