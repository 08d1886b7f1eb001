// The loader's option and keyword tables as the kernel reads them: every
// option's spellings select its code and the option names agree with the
// rows; every keyword and symbol of the keyword table is found under the
// code the loader names it by; and load-file headers and thesaurus lines
// scan through the loader's own scanner calls, and the common-header reader
// gives the scanner's tokens.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drucmd.h"
#include "kernel/drue.h"
#include "kernel/drzgt.h"
#include "loader/drld.h"
#include "support/kernel_fixture.h"

namespace {

const DrucmdTable kOptions = {kDrldOptCount, nullptr, drldoptionrows};

TEST(LoaderTables, OptionSpellingsSelectTheirCodes) {
  const struct {
    const char* arg;
    int code;  // -1: no option
  } cases[] = {
      {"-u", kDrldOptUser},
      {"-user", kDrldOptUser},
      {"-n", kDrldOptName},
      {"-f", kDrldOptFile},
      {"-l", kDrldOptLog},
      {"-lon", kDrldOptLongsize},  // -log comes first
      {"-d", kDrldOptDate},
      {"-s", kDrldOptSeparate},
      {"-t", kDrldOptTrace},
      {"-th", kDrldOptThes},  // -trace comes first
      {"-thes", kDrldOptThes},
      {"-thesd", kDrldOptThesdump},
      {"-c", kDrldOptCommit},
      {"-commitafter", kDrldOptCommit},
      {"-v", kDrldOptVerbose},
      {"-longsize", kDrldOptLongsize},
      {"-x", -1},
      {"-userx", -1},
      {"-thesdumpx", -1},
      {"-", -1},
  };
  for (const auto& c : cases) {
    std::int16_t row = -1;
    std::uint8_t values = 9;
    EXPECT_EQ(drucmdmatch(&kOptions, c.arg, &row, &values), c.code < 0 ? 1 : 0) << c.arg;
    if (c.code >= 0) {
      EXPECT_EQ(row, c.code) << c.arg;
    }
  }
}

TEST(LoaderTables, OptionRowsAgreeWithTheirCodes) {
  for (int code = 0; code < kDrldOptCount; ++code) {
    const DrucmdOption& row = drldoptionrows[code];
    const auto u = static_cast<std::uint8_t>(code);
    EXPECT_STREQ(row.name, drldoptname(u)) << code;
    const bool required = code == kDrldOptUser || code == kDrldOptName || code == kDrldOptFile;
    EXPECT_EQ(row.required, required ? 1 : 0) << row.name;
    const bool flag = row.type == kDrucmdFlag;
    EXPECT_EQ(row.values, flag ? 0 : 1) << row.name;
  }
  EXPECT_EQ(drldoptionrows[kDrldOptCommit].type, kDrucmdNumber);
  EXPECT_EQ(drldoptionrows[kDrldOptLongsize].type, kDrucmdNumber);
}

// Every word and symbol of the keyword table, with the code the loader's
// code compares tokens against.
TEST(LoaderTables, KeywordRowsGiveTheLoadersCodes) {
  const struct {
    const char* text;
    int code;
  } rows[] = {
      {"BT", kDrldTokBT},    {"BTG", kDrldTokBTG},  {"BTP", kDrldTokBTP},         {"EOE", kDrldTokEOE},
      {"NT", kDrldTokNT},    {"NTG", kDrldTokNTG},  {"NTP", kDrldTokNTP},         {"RT", kDrldTokRT},
      {"SN", kDrldTokSN},    {"SYN", kDrldTokSYN},  {"TEXTEND", kDrldTokTextend}, {"TEXTSTART", kDrldTokTextstart},
      {"TT", kDrldTokTT},    {"UF", kDrldTokUF},    {"USE", kDrldTokUSE},         {"&", kDrzgtTokAmp},
      {":", kDrzgtTokColon}, {",", kDrzgtTokComma}, {"=", kDrzgtTokEquals},       {">", kDrzgtTokGreater},
      {"<", kDrzgtTokLess},
  };
  std::uint16_t index[kDrzgtIndexEntries];
  drzgtindex(drldkeywords, kDrldKeywordRows, index);
  int words = 0;
  for (const auto& r : rows) {
    const std::size_t len = std::strlen(r.text);
    if (r.text[0] >= 'A' && r.text[0] <= 'Z') {
      ++words;
      EXPECT_EQ(drzgtlookup(drldkeywords, kDrldKeywordRows, index, r.text, len), r.code) << r.text;
    } else {
      EXPECT_EQ(drzgtsymbol(drldkeywords, kDrldKeywordRows, index, r.text[0]), r.code) << r.text;
    }
  }
  // The four kind rows, the words, the six symbols and the empty last row.
  EXPECT_EQ(kDrldKeywordRows, 4 + words + 6 + 1);
  EXPECT_EQ(drldkeywords[kDrldKeywordRows - 1].length, 0);
  // Reserved words of SQL mean nothing to the loader.
  EXPECT_EQ(drzgtlookup(drldkeywords, kDrldKeywordRows, index, "SELECT", 6), -1);
}

// Scans texts through drldtokopen and drldtoknext.  Each case: the text,
// the tokens up to the end (or up to the raise), and the database message
// raised (0 when the text scans to its end).
TEST(LoaderTables, HeadersAndThesaurusLinesScan) {
  const struct {
    const char* text;
    std::vector<int> codes;
    int raised;
  } cases[] = {
      {"<TEXTSTART: a='b', c=1>",
       {kDrzgtTokLess, kDrldTokTextstart, kDrzgtTokColon, kDrzgtTokIdent, kDrzgtTokEquals, kDrzgtTokString,
        kDrzgtTokComma, kDrzgtTokIdent, kDrzgtTokEquals, kDrzgtTokNumber, kDrzgtTokGreater},
       0},
      {"<TEXTEND>", {kDrzgtTokLess, kDrldTokTextend, kDrzgtTokGreater}, 0},
      {"SYN feline EOE", {kDrldTokSYN, kDrzgtTokIdent, kDrldTokEOE}, 0},
      {"cat & dog", {kDrzgtTokIdent, kDrzgtTokAmp, kDrzgtTokIdent}, 0},
      // "|" and "@" need no row; "(" has none in this table.
      {"| @ select", {kDrzgtTokBar, kDrzgtTokAt, kDrzgtTokIdent}, 0},
      {"a (", {kDrzgtTokIdent}, 911},
  };
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create(), 0);
  KernelHandle* kh = handle.get();
  for (const auto& c : cases) {
    drueclear(kh);
    DrzgtScanner* s = nullptr;
    ASSERT_EQ(drldtokopen(kh, &s, c.text, static_cast<std::int32_t>(std::strlen(c.text))), 0);
    std::vector<int> codes;
    int token = -1;
    int rc = 0;
    while ((rc = drldtoknext(kh, s, &token)) == 0 && token != kDrzgtTokEnd) codes.push_back(token);
    drldtokclose(kh, &s);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(codes, c.codes) << c.text;
    EXPECT_EQ(rc, c.raised != 0 ? 1 : 0) << c.text;
    if (c.raised != 0) {
      // The raise left the database's own message, as 50850.
      ASSERT_EQ(druecount(kh), 1) << c.text;
      int entry = 0;
      int kind = 0;
      ASSERT_EQ(druenum(kh, 1, &entry, &kind), 0);
      EXPECT_EQ(entry, kDrgDatabase) << c.text;
      char text[600] = {};
      ASSERT_EQ(druetext(kh, 1, text, sizeof text), 0);
      int number = 0;
      EXPECT_EQ(std::sscanf(text, "VLM-%d:", &number), 1) << text;
      EXPECT_EQ(number, c.raised) << c.text;
    }
  }
}

// The common-header reader against the scanner, in a single-byte and a
// UTF-8 session: a text it takes gives the scanner's tokens (codes and
// texts) up to the first ">" or the end; a text it leaves to the scanner
// is one with something it does not handle itself.
TEST(LoaderTables, CommonHeadersScanAsTheScannerScansThem) {
  const std::string x2000(2000, 'x');
  const std::string n30(30, 'N');
  std::string many = "<TEXTSTART:";
  for (int i = 0; i < 16; ++i) many += " ID=" + std::to_string(i) + ",";
  many += ">";
  const struct {
    std::string text;
    bool single;  // taken in the single-byte session
    bool utf8;    // taken in the UTF-8 session
  } cases[] = {
      {"<TEXTSTART: ID=1, WORD='abc'>", true, true},
      {"<textstart: id=12,word='it''s, a ''>'''>", true, true},
      {"  <TEXTSTART:ID=1 WORD=abc>\n", true, true},
      {"<TEXTSTART: ID=1, WORD='x'> more, text>", true, true},
      {"<TEXTSTART: a_1$#=007, B=12abc>", true, true},
      {"<TEXTSTART:\tID=1\r\n\f\v>", true, true},
      {"<TEXTSTART: ID=1,", true, true},
      {"<TEXTSTART: TITLE=BT, TEXTEND=<>", true, true},
      {"<TEXTSTART: W=''>", true, true},
      {"<TEXTSTART: W='" + x2000 + "'>", true, true},
      {"<TEXTSTART: " + n30 + "=1>", true, true},
      {"", true, true},
      {"<TEXTSTART: WORD='caf\xe9'>", true, false},
      // Left to the scanner.
      {std::string("<TEXTSTART: WORD='a\0b'>", 23), false, false},
      {"<TEXTSTART: W='" + x2000 + "x'>", false, false},
      {"<TEXTSTART: " + n30 + "N=1>", false, false},
      {"<TEXTSTART: ID=1.5>", false, false},
      {"<TEXTSTART: ID=1e3>", false, false},
      {"<TEXTSTART: ID=.5>", false, false},
      {"<TEXTSTART: \"ID\"=1>", false, false},
      {"<TEXTSTART: ID=1 -- note\n>", false, false},
      {"<TEXTSTART: ID=1 /* note */>", false, false},
      {"<<TEXTSTART: ID=1>", false, false},
      {"<TEXTSTART: ID=1, WORD='open>", false, false},
      {"<TEXTSTART: ID=1 | 2>", false, false},
      {"<TEXTSTART: N\xe9=1>", false, false},
      {"<TEXTSTART: ID=-1>", false, false},
      {many, false, false},
  };
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create(), 0);
  KernelHandle* kh = handle.get();
  for (const char* nls : {"AMERICAN_AMERICA.WE8ISO8859P1", "AMERICAN_AMERICA.UTF8"}) {
    kh->lang = langfind(nls);
    ASSERT_NE(kh->lang, nullptr);
    const bool utf8 = std::strstr(nls, "UTF8") != nullptr;
    for (const auto& c : cases) {
      const auto len = static_cast<std::int32_t>(c.text.size());
      DrldHeadToken toks[kDrldHeadTokens];
      int n = 0;
      const int rc = drldheadscan(kh->lang, c.text.data(), len, toks, kDrldHeadTokens, &n);
      EXPECT_EQ(rc, (utf8 ? c.utf8 : c.single) ? 0 : 1) << nls << ": " << c.text;
      if (rc != 0) continue;
      std::vector<std::pair<int, std::string>> fast;
      for (int i = 0; i < n; ++i) {
        std::string text(static_cast<std::size_t>(toks[i].length), '\0');
        drldheadtext(kh->lang, toks[i], text.data());
        fast.emplace_back(toks[i].code, text);
      }
      std::vector<std::pair<int, std::string>> scanned;
      drueclear(kh);
      DrzgtScanner* s = nullptr;
      ASSERT_EQ(drldtokopen(kh, &s, c.text.data(), len), 0);
      int token = -1;
      while (drldtoknext(kh, s, &token) == 0) {
        scanned.emplace_back(token, std::string(s->token, s->length));
        if (token == kDrzgtTokEnd || token == kDrzgtTokGreater) break;
      }
      drldtokclose(kh, &s);
      EXPECT_EQ(druecount(kh), 0) << nls << ": " << c.text;
      EXPECT_EQ(fast, scanned) << nls << ": " << c.text;
    }
  }
}

}  // namespace
