// Checks the double-byte lexers' generated tables against ICU: every pair
// table cell is decoded with ICU's converter for its set and its class
// compared with what ICU says of the character, and the half-width kana
// conversion is compared with ICU's NFKC of the half-width katakana.  A
// disagreement is a slip in the table file, unless the file's line holds
// it as the tables mean it: such cells are listed below with their line,
// and the test fails when one of them no longer disagrees or its line is
// no longer in the file.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lexer/drlm.h"
#include "lexer/drlmtables.h"
#include "platform/nls/lang.h"

namespace {

// The only character of `bytes` in set `csid`, or -1 when ICU finds no
// character (unassigned, or not one character).
int decode(int csid, const std::string& bytes) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(langcsbyid(csid)->converter, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  UChar out[8];
  int32_t n = ucnv_toUChars(cnv, out, 8, bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  ucnv_close(cnv);
  if (U_FAILURE(err) || n == 0) return -1;
  UChar32 c = 0;
  int32_t i = 0;
  U16_NEXT(out, i, n, c);
  return i == n ? c : -1;
}

// True when set `csid` has a code for every character of `s`.
bool in_set(int csid, const std::u16string& s) {
  UErrorCode err = U_ZERO_ERROR;
  UConverter* cnv = ucnv_open(langcsbyid(csid)->converter, &err);
  ucnv_setFromUCallBack(cnv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  char out[16];
  ucnv_fromUChars(cnv, out, sizeof out, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), &err);
  ucnv_close(cnv);
  return U_SUCCESS(err);
}

// NFKC of the UTF-16 text `s`.
std::u16string nfkc(const std::u16string& s) {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* n2 = unorm2_getNFKCInstance(&err);
  UChar out[32];
  int32_t n =
      unorm2_normalize(n2, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), out, 32, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  return std::u16string(reinterpret_cast<const char16_t*>(out), static_cast<std::size_t>(n));
}

std::u16string u16(int c) {
  UChar buf[2];
  int32_t i = 0;
  UBool bad = false;
  U16_APPEND(buf, i, 2, c, bad);
  EXPECT_FALSE(bad);
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<std::size_t>(i));
}

// The one character NFKC makes of c (c itself when it makes several).
int folded(int c) {
  std::u16string f = nfkc(u16(c));
  if (f.size() == 1) return f[0];
  return c;
}

std::string name_of(int c) {
  UErrorCode err = U_ZERO_ERROR;
  char buf[128];
  u_charName(c, U_UNICODE_CHAR_NAME, buf, sizeof buf, &err);
  return U_SUCCESS(err) ? buf : "";
}

bool has(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Small kana, the syllabic n, the prolonged-sound mark, voicing and
// iteration marks (what class 12 holds).
bool small_kana_or_mark(int c) {
  const int f = folded(c);
  const std::string name = name_of(f);
  if (f == 0x3093 || f == 0x30F3) return true;  // syllabic n
  if (has(name, "SMALL") && (has(name, "HIRAGANA") || has(name, "KATAKANA"))) return true;
  if (has(name, "VOICED SOUND MARK") || has(name, "ITERATION MARK")) return true;
  return u_hasBinaryProperty(f, UCHAR_EXTENDER) != 0;  // prolonged sound, iteration marks
}

bool kana(int c) {
  UErrorCode err = U_ZERO_ERROR;
  const UScriptCode s = uscript_getScript(folded(c), &err);
  return s == USCRIPT_HIRAGANA || s == USCRIPT_KATAKANA || small_kana_or_mark(c);
}

// A full-width form of an ASCII character (the block of them).
bool ascii_form(int c) { return c >= 0xFF01 && c <= 0xFF5E; }

// What the class says of the character; "" when it agrees.
// Kana have classes of their own in the Japanese sets only; the Chinese
// lexer indexes them as ideographs.
std::string disagreement(int csid, int cls, int c, int mapped) {
  const bool japanese = csid == 830 || csid == 832;
  if (c < 0) {
    // ICU has no character here: only the classes that name one disagree.
    return cls == 10 || cls == 8 || cls == 0 ? "" : "no character in ICU";
  }
  switch (cls) {
    case 5: return c == 0x3000 ? "" : "not the ideographic space";
    case 2: return u_hasBinaryProperty(c, UCHAR_S_TERM) ? "" : "not sentence-ending punctuation";
    case 13: return c == 0x3092 ? "" : "not the hiragana wo";
    case 12: return small_kana_or_mark(c) ? "" : "not a small kana or mark";
    case 11: return kana(c) && !small_kana_or_mark(c) && c != 0x3092 ? "" : "not a plain kana";
    case 16: return folded(c) == mapped ? "" : "NFKC is not the full-width map's character";
    case 10: return (japanese && kana(c)) || ascii_form(c) ? "a kana or a full-width ASCII form" : "";
    default: return "";
  }
}

// Cells the file holds as written though ICU reads them otherwise: every
// cell of class `cls` of the lead whose line is `line`.
struct Held {
  int csid;
  int lead;
  int cls;
  const char* line;  // the file's line that holds them (from its start)
  const char* why;
};

constexpr const char* kSymbols =
    "the full-width forms of ASCII symbols are indexed as ideographs; only those of letters, digits, ',' and '.' "
    "are mapped to their single bytes";
constexpr const char* kDitto = "the ditto mark and the ideograph that repeats the one before are iteration marks";

const Held kHeld[] = {
    {830, 0xA1, 10, "- A1: 00-A0:14 A1:5 A2:8 A3:2 A4-A5:16 A6-A8:8 A9-AA:2 AB-AC:12 AD-B2:10 B3-B9:12 BA-BB:10",
     kSymbols},
    {830, 0xA1, 12, "- A1: 00-A0:14 A1:5 A2:8 A3:2 A4-A5:16 A6-A8:8 A9-AA:2 AB-AC:12 AD-B2:10 B3-B9:12", kDitto},
    {832, 0x81, 10, "- 81: 00-3F:14 40:5 41:8 42:2 43-44:16 45-47:8 48-49:2 4A-4B:12 4C-51:10 52-58:12", kSymbols},
    {832, 0x81, 12, "- 81: 00-3F:14 40:5 41:8 42:2 43-44:16 45-47:8 48-49:2 4A-4B:12 4C-51:10 52-58:12", kDitto},
    {850, 0xA1, 10, "- A1: 00-A0:14 A1:5 A2:8 A3:2 A4-BF:8 C0-FE:10 FF:14", kSymbols},
    {850, 0xA3, 10, "- A3: 00-A0:14 A1:2 A2:8 A3-A6:10 A7-A9:8 AA-AB:10 AC:16 AD:10", kSymbols},
    {852, 0xA1, 10, "- A1: 00-3F:14 40-A0:10 A1:5 A2:8 A3:2 A4-BF:8 C0-FE:10 FF:14", kSymbols},
    {852, 0xA3, 10, "- A3: as 850 with 00-3F:14 40-A0:10 in place of 00-A0:14", kSymbols},
    {865, 0xA1, 10, "- A1: 00-3F:14 40:5 41-42:8 43:2 44-47:8 48-49:2 4A-4C:8 4D:16 4E:8 4F:16 50-58:8 59-5C:10",
     kSymbols},
    {865, 0xA2, 10, "- A2: 00-3F:14 40-7E:10 7F-A0:14 A1-AE:10", kSymbols},
};

std::string file_text() {
  std::ifstream in(DOVRANE_DRLM_TABLES);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DoubleByteTables, EveryPairCellAgreesWithIcu) {
  const std::string file = file_text();
  ASSERT_FALSE(file.empty());
  std::set<const Held*> used;
  for (int k = 0; k < kDrlmSetCount; ++k) {
    const DrlmSet& set = kDrlmSets[k];
    SCOPED_TRACE(set.csid);
    int checked = 0;
    for (int row = 0; row < set.leads; ++row) {
      const int lead = set.first_lead + row;
      if (set.byte_class[lead] != 15) continue;
      for (int trail = 0; trail < 256; ++trail) {
        const int cls = set.pairs[row][trail];
        if (cls == 14) continue;
        const int c = decode(set.csid, std::string{static_cast<char>(lead), static_cast<char>(trail)});
        const std::string what = disagreement(set.csid, cls, c, set.fullwidth[trail]);
        const Held* held = nullptr;
        for (const Held& h : kHeld)
          if (h.csid == set.csid && h.lead == lead && h.cls == cls) held = &h;
        if (held) {
          if (!what.empty()) used.insert(held);
          EXPECT_NE(file.find(std::string("\n") + held->line), std::string::npos) << held->line;
        } else {
          EXPECT_EQ(what, "") << "set " << set.csid << std::hex << " cell " << lead << " " << trail << " class "
                              << std::dec << cls << " U+" << std::hex << c << " " << name_of(c);
        }
        ++checked;
      }
    }
    EXPECT_GT(checked, 0);
  }
  // Every held line still holds a disagreement.
  EXPECT_EQ(used.size(), sizeof kHeld / sizeof kHeld[0]);
}

// The half-width kana conversion against ICU's NFKC of the half-width
// katakana (the voicing marks composed), in both Japanese sets.
TEST(DoubleByteTables, HalfWidthKanaAsIcuNormalisesThem) {
  for (bool sjis : {false, true}) {
    SCOPED_TRACE(sjis ? "JA16SJIS" : "JA16EUC");
    const int csid = sjis ? 832 : 830;
    for (int t = 0xA1; t <= 0xDF; ++t) {
      for (int mark : {0, 0xDE, 0xDF}) {
        std::uint8_t out[2];
        bool both = false;
        ASSERT_TRUE(drlmkana(static_cast<std::uint8_t>(t), static_cast<std::uint8_t>(mark), sjis, out, &both));
        // The half-width text in the set: one kana, or the kana and its mark.
        auto half = [&](int b) {
          return sjis ? std::string(1, static_cast<char>(b)) : std::string{'\x8E', static_cast<char>(b)};
        };
        std::u16string src = u16(decode(csid, half(t)));
        if (both) src += u16(decode(csid, half(mark)));
        std::u16string want = nfkc(src);
        const int got = decode(csid, std::string{static_cast<char>(out[0]), static_cast<char>(out[1])});
        ASSERT_GE(got, 0) << std::hex << t;
        if (t == 0xDE || t == 0xDF) {
          // A mark alone becomes the spacing mark, which NFKC would split
          // into a blank and the combining mark.
          EXPECT_EQ(got, t == 0xDE ? 0x309B : 0x309C);
          continue;
        }
        EXPECT_EQ(u16(got), want) << std::hex << "byte " << t << " mark " << mark;
        // The mark is taken exactly when NFKC composes it into a character
        // the set has (it has no voiced WA or WO).
        if (mark != 0) {
          const std::u16string composed = nfkc(u16(decode(csid, half(t))) + u16(decode(csid, half(mark))));
          EXPECT_EQ(both, composed.size() == 1 && in_set(csid, composed)) << std::hex << t;
        }
      }
    }
  }
}

}  // namespace
