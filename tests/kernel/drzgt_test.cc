// Tests of the SQL scanner: the keyword tables and their indexes, the
// tokens of a table of texts (run in a single-byte and in a UTF-8 session,
// which must agree), the errors it raises (each caught in an error frame as
// 50850 with the database's own text), and the parsing routines built on it
// (keywords, expectations, column names, table references).
#include "kernel/drzgt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"

namespace {

// One token as the scanner gave it.
struct Tok {
  int code;
  std::string text;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.code << ", \"" << t.text << "\"}"; }

// The session character sets every token case runs in.
const char* const kSessions[] = {"AMERICAN_AMERICA.WE8ISO8859P1", "AMERICAN_AMERICA.UTF8"};

// A caller's keyword table of the tests' own: the kind rows, keywords in
// ascending order (two of them share a first letter), "&" and five
// symbols, and an empty last row, as a caller lays one out.
constexpr DrzgtKeyword kOwnTable[] = {
    drzgtrow("", 0),       drzgtrow("", 1),      drzgtrow("", 2),       drzgtrow("", 3),    drzgtrow("BEGIN", 500),
    drzgtrow("BETA", 501), drzgtrow("END", 502), drzgtrow("MARK", 503), drzgtrow("&", 216), drzgtrow(":", 218),
    drzgtrow(",", 219),    drzgtrow("=", 221),   drzgtrow(">", 222),    drzgtrow("<", 224), drzgtrow("", 0),
};
constexpr int kOwnRows = static_cast<int>(std::size(kOwnTable));

// Checks the properties a keyword table and its first-letter index must
// have: the four kind rows first (`kinds`: a table of the scanner's row
// format has them; the non-reserved table does not); the keywords (upper case, first
// character A to Z) in ascending order, or with `grouped` only grouped by
// first letter; index entry 0 the row of "&" (0 when there is none) and
// entry k the first row of the k-th letter (0 when no row begins with it);
// every keyword row found by drzgtlookup and every symbol row by
// drzgtsymbol.
void expect_index_properties(const char* what, const DrzgtKeyword* table, int rows, const std::uint16_t* index,
                             bool kinds, bool grouped) {
  const int first_keyword = kinds ? 4 : 0;
  for (int row = 0; row < first_keyword; ++row) {
    EXPECT_EQ(table[row].length, 0) << what << " row " << row;
    EXPECT_EQ(table[row].code, row) << what << " row " << row;
  }
  int symbols = 0;
  while (symbols < rows && table[symbols].text[0] != '&') ++symbols;
  EXPECT_EQ(index[0], symbols < rows ? symbols : 0) << what;

  std::string seen_letters;
  for (int row = first_keyword; row < symbols; ++row) {
    const DrzgtKeyword& k = table[row];
    if (k.length == 0) continue;  // an empty end row
    const char first = k.text[0];
    ASSERT_TRUE(first >= 'A' && first <= 'Z') << what << " row " << row;
    const bool first_row = row == first_keyword;
    if (!first_row && !grouped) {
      EXPECT_LT(std::memcmp(table[row - 1].text, k.text, sizeof k.text), 0) << what << " row " << row;
    }
    if (first_row || table[row - 1].text[0] != first) {
      EXPECT_EQ(seen_letters.find(first), std::string::npos) << what << ": rows of " << first << " are not together";
      seen_letters += first;
      EXPECT_EQ(index[first - 'A' + 1], row) << what << ": first row of " << first;
    }
    EXPECT_EQ(drzgtlookup(table, rows, index, k.text, k.length), k.code)
        << what << ": " << std::string(k.text, k.length);
  }
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    if (seen_letters.find(letter) == std::string::npos) {
      EXPECT_EQ(index[letter - 'A' + 1], 0) << what << ": no row begins with " << letter;
    }
  }
  for (int row = symbols; row < rows; ++row) {
    if (table[row].length == 0) continue;
    EXPECT_EQ(table[row].length, 1) << what << " row " << row;
    EXPECT_EQ(drzgtsymbol(table, rows, index, table[row].text[0]), table[row].code) << what << " row " << row;
  }
}

class DrzgtTest : public support::KernelTest {
 protected:
  // Runs the handle in session `nls_lang`.  Its assertion is fatal: call it
  // under ASSERT_NO_FATAL_FAILURE.
  void session(const char* nls_lang) {
    kh_->lang = langfind(nls_lang);
    ASSERT_NE(kh_->lang, nullptr) << nls_lang;
  }

  // Every token of `text` up to the end token (which is included), with
  // `flags` set before the first one.  Fails the test on a raise.
  std::vector<Tok> tokens(const std::string& text, std::uint16_t flags = 0, const DrzgtKeyword* table = nullptr,
                          int rows = 0) {
    std::vector<Tok> out;
    const int rc = drueframe(kh_, [&] {
      DrzgtScanner* s = drzgtopen(kh_, table, rows, text.data(), static_cast<int>(text.size()));
      s->flags |= flags;
      for (int i = 0; i < 100; ++i) {
        const int code = drzgtnext(kh_, s);
        out.push_back({code, std::string(s->token)});
        if (code == kDrzgtTokEnd) break;
      }
      drzgtclose(kh_, &s);
      return 0;
    });
    EXPECT_EQ(rc, 0) << "raised on: " << text;
    return out;
  }

  // Scans `text` until the scanner raises; the number of the database
  // message raised (from the 50850 entry's text), or -1 when nothing was
  // raised.  Checks that the raise left exactly one entry, 50850, whose
  // text is the database layer's own text for the number.
  int raised(const std::string& text, std::uint16_t flags = 0, const DrzgtKeyword* table = nullptr, int rows = 0) {
    drueclear(kh_);
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, table, rows, text.data(), static_cast<int>(text.size()));
      s->flags |= flags;
      for (int i = 0; i < 5000; ++i) drzgtnext(kh_, s);
      return 0;
    });
    drzgtclose(kh_, &s);
    if (rc == 0) return -1;
    return caught_db_number();
  }

  // Reads the table reference at the start of `text` (raising 903 when
  // there is none) inside an error frame; the frame's answer.  The scanner
  // and the reference are left in *s and *tab for the caller to free.
  int table_reference(const std::string& text, DrzgtScanner** s, DrzgtTable** tab) {
    return drueframe(kh_, [&] {
      *s = drzgtopen(kh_, nullptr, 0, text.data(), static_cast<int>(text.size()));
      drzgtnext(kh_, *s);
      drzgttable(kh_, *s, tab, kDrgRaiseDb + 903);
      return 0;
    });
  }

  // The database number of the single 50850 entry on the stack (checked
  // against the database layer's text), or -1.
  int caught_db_number() {
    EXPECT_EQ(druecount(kh_), 1);
    int number = 0;
    int kind = 0;
    EXPECT_EQ(druenum(kh_, 1, &number, &kind), 0);
    EXPECT_EQ(number, kDrgDatabase);
    EXPECT_EQ(kind, 2);
    char text[600] = {};
    EXPECT_EQ(druetext(kh_, 1, text, sizeof text), 0);
    // "VLM-NNNNN: ..." carries the number.
    int db = -1;
    if (std::sscanf(text, "VLM-%d:", &db) != 1) return -1;
    char expected[600] = {};
    vcimsgtext(nullptr, static_cast<std::int16_t>(db), expected, sizeof expected);
    EXPECT_STREQ(text, expected);
    drueclear(kh_);
    return db;
  }
};

// The parsing routines, run once per session character set.
class DrzgtSessionTest : public DrzgtTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrzgtTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(session(GetParam()));
  }
};

INSTANTIATE_TEST_SUITE_P(Sessions, DrzgtSessionTest, ::testing::ValuesIn(kSessions));

TEST_F(DrzgtTest, TablesAndIndexesHaveTheirProperties) {
  // The built-in tables: 132 reserved rows whose symbols end with "@";
  // 156 non-reserved words, grouped by first letter, and the empty end row.
  EXPECT_EQ(drzgtreserved[kDrzgtReservedRows - 1].code, kDrzgtTokAt);
  EXPECT_EQ(drzgtnonreserved[kDrzgtNonReservedRows].length, 0);
  expect_index_properties("reserved", drzgtreserved, kDrzgtReservedRows, drzgtreservedidx, true, false);
  expect_index_properties("non-reserved", drzgtnonreserved, kDrzgtNonReservedRows + 1, drzgtnonreservedidx, false,
                          true);

  // A caller's table: the index drzgtindex builds for it.
  std::uint16_t index[kDrzgtIndexEntries];
  drzgtindex(kOwnTable, kOwnRows, index);
  expect_index_properties("own", kOwnTable, kOwnRows, index, true, false);
}

TEST_F(DrzgtTest, ExpectationNumbers) {
  const struct {
    int code;
    int message;
  } cases[] = {{5, 914},   {225, 906}, {229, 907}, {219, 917}, {70, 923},
               {64, 2029}, {99, 2026}, {2, 905},   {3, 905},   {1, 905}};
  for (const auto& c : cases) EXPECT_EQ(drzgtexpectnum(c.code), c.message) << c.code;
}

// The token table.  Every case runs in both sessions.
struct TokenCase {
  std::string text;
  std::uint16_t flags;
  std::vector<Tok> expected;  // the end token is added by the test
};

const std::string k30(30, 'Q');
const std::string k2000(2000, 'z');

const std::vector<TokenCase> kTokenCases = {
    {"select FROM x", 0, {{172, "SELECT"}, {70, "FROM"}, {1, "X"}}},
    {"<<", 0, {{96, "<<"}}},
    {"<=", 0, {{224, "<"}, {221, "="}}},
    {".5", 0, {{2, ".5"}}},
    {"1.5e3 7", 0, {{2, "1.5e3"}, {2, "7"}}},
    {"12abc", 0, {{2, "12"}, {1, "ABC"}}},
    {"\"a\"\"b\"", 0, {{1, "a\"b"}}},
    {"\"select\" Where", 0, {{1, "select"}, {213, "WHERE"}}},
    {"'it''s' ''", 0, {{3, "it's"}, {3, ""}}},
    {"/*+ FIRST_ROWS */ x", kDrzgtHint, {{1, "/"}, {1, "X"}}},
    {"/*+ FIRST_ROWS */ x", 0, {{1, "X"}}},
    {"--+ hint\nx /*+ second */", kDrzgtHint, {{1, "-"}, {1, "X"}}},
    {"a /* c */ b -- d\n c -- e", 0, {{1, "A"}, {1, "B"}, {1, "C"}}},
    {std::string("a\0b", 3), 0, {{1, "A"}, {1, "B"}}},
    {"abcdefghijklmn varchar2 smallint", 0, {{1, "ABCDEFGHIJKLMN"}, {25, "VARCHAR2"}, {90, "SMALLINT"}}},
    {"a_1$#.b", 0, {{1, "A_1$#"}, {226, "."}, {1, "B"}}},
    {"x|y@z", 0, {{1, "X"}, {217, "|"}, {1, "Y"}, {234, "@"}, {1, "Z"}}},
    {"(a, b) != [c]^*+/-",
     0,
     {{225, "("},
      {1, "A"},
      {219, ","},
      {1, "B"},
      {229, ")"},
      {230, "!"},
      {221, "="},
      {223, "["},
      {1, "C"},
      {228, "]"},
      {233, "^"},
      {232, "*"},
      {227, "+"},
      {231, "/"},
      {220, "-"}}},
    {k30 + " '" + k2000 + "'", 0, {{1, k30}, {3, k2000}}},
    {"", 0, {}},
    {"   \t\n", 0, {}},
};

TEST_F(DrzgtTest, TokensAgreeInBothSessions) {
  for (const char* nls : kSessions) {
    ASSERT_NO_FATAL_FAILURE(session(nls));
    for (const TokenCase& c : kTokenCases) {
      std::vector<Tok> expected = c.expected;
      expected.push_back({kDrzgtTokEnd, ""});
      EXPECT_EQ(tokens(c.text, c.flags), expected) << nls << ": " << c.text;
    }
  }
}

// A restarted scanner reads its new text as a new scanner over the same
// table would: from the start, with no flag, word or end mark left over
// from the text before (read to its end, or left in the middle).
TEST_F(DrzgtTest, RestartReadsANewTextAsANewScanner) {
  const char* const texts[] = {"BEGIN a, 'it''s' 12 >", "x = \"Quoted\"", "", "MARK END <", "/*+ hint */ b"};
  for (const char* nls : kSessions) {
    session(nls);
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, kOwnTable, kOwnRows, "first text", 10);
      for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (i % 2 == 0) {
          while (drzgtnext(kh_, s) != kDrzgtTokEnd) {
          }
        } else {
          drzgtnext(kh_, s);  // left in the middle
        }
        s->words[0] = 7;
        s->flags |= kDrzgtHint;
        drzgtrestart(s, texts[i], static_cast<int>(std::strlen(texts[i])));
        EXPECT_EQ(s->words[0], 0) << texts[i];
        std::vector<Tok> got;
        for (int k = 0; k < 100; ++k) {
          const int code = drzgtnext(kh_, s);
          got.push_back({code, std::string(s->token)});
          if (code == kDrzgtTokEnd) break;
        }
        EXPECT_EQ(got, tokens(texts[i], 0, kOwnTable, kOwnRows)) << nls << ": " << texts[i];
        drzgtrestart(s, texts[i], static_cast<int>(std::strlen(texts[i])));
      }
      return 0;
    });
    EXPECT_EQ(rc, 0) << nls;
    drzgtclose(kh_, &s);
  }
}

TEST_F(DrzgtTest, TokenDetailsAndFlags) {
  for (const char* nls : kSessions) {
    ASSERT_NO_FATAL_FAILURE(session(nls));
    drueframe(kh_, [&] {
      const std::string text = "/*+ hint */ \"Quoted\" 12 --+ x\n";
      DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, text.data(), static_cast<int>(text.size()));
      for (int w = 0; w < kDrzgtCallerWords; ++w) EXPECT_EQ(s->words[w], 0);
      s->flags |= kDrzgtHint;
      EXPECT_EQ(drzgtnext(kh_, s), 1);
      EXPECT_EQ(s->length, 11);  // the whole comment with its delimiters
      EXPECT_EQ(drzgtoffset(s), 0u);
      EXPECT_FALSE(s->flags & kDrzgtHint);
      EXPECT_EQ(drzgtnext(kh_, s), 1);
      EXPECT_TRUE(s->flags & kDrzgtQuoted);
      EXPECT_EQ(drzgtoffset(s), 12u);
      EXPECT_EQ(drzgtnext(kh_, s), 2);
      EXPECT_FALSE(s->flags & kDrzgtQuoted);
      EXPECT_EQ(plat::platnumtodbl(&s->number), 12.0);
      const char* after = nullptr;
      drzgtpos(kh_, s, &after);
      EXPECT_EQ(after, text.data() + 23);
      s->flags |= kDrzgtHint;
      EXPECT_EQ(drzgtnext(kh_, s), 1);
      EXPECT_STREQ(s->token, "-");
      EXPECT_EQ(s->length, 6);  // "--+ x" and its newline
      EXPECT_EQ(drzgtnext(kh_, s), 0);
      EXPECT_TRUE(s->flags & kDrzgtEnd);
      drzgtclose(kh_, &s);
      EXPECT_EQ(s, nullptr);
      return 0;
    });
    EXPECT_EQ(druecount(kh_), 0) << nls;
  }
}

TEST_F(DrzgtTest, HintWindowIs255BytesAfterThePlusSign) {
  // The closer may begin at most 255 bytes after the plus sign.
  const std::string fits = "/*+" + std::string(254, 'h') + "*/";
  const std::string too_far = "/*+" + std::string(255, 'h') + "*/";
  EXPECT_EQ(tokens(fits, kDrzgtHint), (std::vector<Tok>{{1, "/"}, {0, ""}}));
  EXPECT_EQ(tokens(too_far, kDrzgtHint), (std::vector<Tok>{{0, ""}}));
}

TEST_F(DrzgtTest, MultiByteCharactersStayWhole) {
  ASSERT_NO_FATAL_FAILURE(session("AMERICAN_AMERICA.UTF8"));
  // A multi-byte letter is part of the identifier; a quoted name keeps it.
  std::vector<Tok> got = tokens("ab\xC3\xA9z \"\xC3\xA9t\xC3\xA9\"");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].code, 1);
  EXPECT_EQ(got[0].text.substr(0, 2), "AB");
  EXPECT_EQ(got[0].text.size(), 5u);
  EXPECT_EQ(got[1], (Tok{1, "\xC3\xA9t\xC3\xA9"}));

  // In Shift-JIS the trail byte of KATAKANA PO is the byte of "|": it is
  // never taken for the bar, a quote or a symbol.
  ASSERT_NO_FATAL_FAILURE(session("JAPANESE_JAPAN.JA16SJIS"));
  got = tokens("x\x83\x7C '\x83\x7C' \"\x83\x7C\"");
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0], (Tok{1, "X\x83\x7C"}));
  EXPECT_EQ(got[1], (Tok{3, "\x83\x7C"}));
  EXPECT_EQ(got[2], (Tok{1, "\x83\x7C"}));
}

TEST_F(DrzgtTest, CallerTableKeywordsAndSymbols) {
  for (const char* nls : kSessions) {
    ASSERT_NO_FATAL_FAILURE(session(nls));
    EXPECT_EQ(tokens("<BEGIN: a='b', mark=1> beta begins end", 0, kOwnTable, kOwnRows),
              (std::vector<Tok>{{224, "<"},
                                {500, "BEGIN"},
                                {218, ":"},
                                {1, "A"},
                                {221, "="},
                                {3, "b"},
                                {219, ","},
                                {503, "MARK"},
                                {221, "="},
                                {2, "1"},
                                {222, ">"},
                                {501, "BETA"},
                                {1, "BEGINS"},
                                {502, "END"},
                                {0, ""}}))
        << nls;
    // "|" and "@" need no row; "(" has none in this table; the reserved
    // words mean nothing to it.
    EXPECT_EQ(tokens("| @ select", 0, kOwnTable, kOwnRows),
              (std::vector<Tok>{{217, "|"}, {234, "@"}, {1, "SELECT"}, {0, ""}}));
    EXPECT_EQ(raised("a (", 0, kOwnTable, kOwnRows), 911) << nls;
  }
}

TEST_F(DrzgtTest, ErrorsAreTheDatabaseMessages) {
  const struct {
    std::string text;
    std::uint16_t flags;
    int message;
  } cases[] = {
      {"", 0, 921},  // past the end
      {"x", 0, 921},
      {"\"abc", 0, 1740},   // unterminated quoted name
      {"\"\"", 0, 1741},    // empty quoted name
      {"a /* b", 0, 1742},  // unterminated comment
      {"/*+ b", kDrzgtHint, 1742},
      {"'abc", 0, 1756},  // unterminated string
      {"'ab''", 0, 1756},
      {"a ; b", 0, 911},  // no such symbol
      {"a % b", 0, 911},
      {"1e999", 0, 1426},                            // overflow
      {std::string(256, '7'), 0, 1768},              // number over 255 bytes
      {std::string(31, 'a'), 0, 972},                // identifier over 30 bytes
      {"\"" + std::string(31, 'a') + "\"", 0, 972},  // quoted name over 30 bytes
      {"\"" + std::string(129, 'a') + "\"", kDrzgtLongName, 2086},
      {"'" + std::string(2001, 'a') + "'", 0, 1704},  // string over 2000 bytes
      {"'" + std::string(3000, 'a'), 0, 1704},        // ... checked before the end
      {"12abc", kDrzgtNoLetter, 1722},                // letter after a number
  };
  for (const char* nls : kSessions) {
    ASSERT_NO_FATAL_FAILURE(session(nls));
    for (const auto& c : cases) {
      EXPECT_EQ(raised(c.text, c.flags), c.message) << nls << ": " << c.text.substr(0, 40);
    }
    // Within the limits nothing is raised before the end.
    EXPECT_EQ(tokens(std::string(255, '7')).size(), 2u);
    EXPECT_EQ(tokens("\"" + std::string(128, 'a') + "\"", kDrzgtLongName).size(), 2u);
    EXPECT_EQ(tokens("12 abc", kDrzgtNoLetter).size(), 3u);
  }
}

TEST_P(DrzgtSessionTest, KeywordExpectAndSkip) {
  drueframe(kh_, [&] {
    // ADMIN and AFTER stand in row 0 and 1 of the non-reserved table.
    const std::string text = "contains score handle display \"CONTAINS\" contents foo admin after work";
    DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, text.data(), static_cast<int>(text.size()));
    const int expected[] = {300, 302, 301, 303, 1, 32, 1, 254, 46, 215};
    for (int code : expected) {
      drzgtnext(kh_, s);
      EXPECT_EQ(drzgtkeyword(kh_, s), code) << s->token;
      EXPECT_EQ(s->code, code);
    }
    drzgtclose(kh_, &s);
    return 0;
  });
  EXPECT_EQ(druecount(kh_), 0);

  // drzgtexpect returns on a match and raises the mapped message otherwise.
  const struct {
    const char* text;
    int expect;
    int message;
  } cases[] = {{"x", 70, 923}, {"x", 225, 906}, {"x", 2, 905}, {"x", 3, 905}};
  for (const auto& c : cases) {
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, nullptr, 0, c.text, static_cast<int>(std::strlen(c.text)));
      drzgtnext(kh_, s);
      drzgtexpect(kh_, s, 1);
      drzgtexpect(kh_, s, c.expect);
      return 0;
    });
    drzgtclose(kh_, &s);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(caught_db_number(), c.message) << c.expect;
  }

  drueframe(kh_, [&] {
    DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, "( x )", 5);
    drzgtnext(kh_, s);
    drzgtskip(kh_, s, 225);
    EXPECT_EQ(s->code, 1);
    drzgtclose(kh_, &s);
    return 0;
  });
  EXPECT_EQ(druecount(kh_), 0);
}

// Column names: texts of the three parts (empty when absent).
struct ColumnParts {
  std::string schema, table, column;
  bool operator==(const ColumnParts&) const = default;
};

std::string node_text(const DrzgtNode* n) {
  return n == nullptr ? "" : std::string(n->text, static_cast<std::size_t>(n->length));
}

TEST_P(DrzgtSessionTest, ColumnNames) {
  const struct {
    const char* text;
    int qualified;
    std::uint16_t flags;
    ColumnParts parts;
    int next_code;
  } cases[] = {
      {"c", 1, 0, {"", "", "C"}, 0},
      {"t.c =", 1, 0, {"", "T", "C"}, 221},
      {"s.t.c", 1, 0, {"S", "T", "C"}, 0},
      {"t.\"Mixed\"", 0, kDrzgtDotted, {"", "T", "Mixed"}, 0},
  };
  for (const auto& c : cases) {
    DrzgtColumn* col = nullptr;
    DrzgtScanner* s = nullptr;
    ColumnParts got;
    int next = -1;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, nullptr, 0, c.text, static_cast<int>(std::strlen(c.text)));
      drzgtnext(kh_, s);
      s->flags |= c.flags;
      drzgtcolumn(kh_, s, &col, c.qualified);
      got = {node_text(col->schema), node_text(col->table), node_text(col->column)};
      next = s->code;
      return 0;
    });
    EXPECT_EQ(rc, 0) << c.text;
    EXPECT_EQ(got, c.parts) << c.text;
    EXPECT_EQ(next, c.next_code) << c.text;
    drzgtfreecol(kh_, &col);
    EXPECT_EQ(col, nullptr);
    drzgtclose(kh_, &s);
  }

  const struct {
    const char* text;
    int qualified;
    int message;
  } errors[] = {
      {"a.b.c.d", 1, 1747},  // a fourth part
      {"a.b", 0, 1748},      // dots not allowed
      {"a.", 1, 1747},       // no name after the dot
      {"1", 0, 904},         // no name at all
      {"1", 1, 1747},
  };
  for (const auto& e : errors) {
    DrzgtColumn* col = nullptr;
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, nullptr, 0, e.text, static_cast<int>(std::strlen(e.text)));
      drzgtnext(kh_, s);
      drzgtcolumn(kh_, s, &col, e.qualified);
      return 0;
    });
    EXPECT_EQ(rc, 1) << e.text;
    EXPECT_EQ(caught_db_number(), e.message) << e.text;
    drzgtfreecol(kh_, &col);  // the record was stored before the raise
    drzgtclose(kh_, &s);
  }
}

TEST_P(DrzgtSessionTest, TableReferences) {
  struct Expected {
    int kind;
    std::string owner, name, alias;
    int bangs;
    std::string link;
    bool alias_is_name;
    int next_code;
  };
  const struct {
    std::string text;
    Expected want;
  } cases[] = {
      {"own.tab@lnk.x!! al", {1, "OWN", "TAB", "AL", 2, "LNK.X", false, 0}},
      {"tab where", {0, "", "TAB", "TAB", 0, "", true, 213}},
      {"tab t,", {0, "", "TAB", "T", 0, "", false, 219}},
      {"tab@!", {0, "", "TAB", "TAB", 1, "!", true, 0}},
      {":b", {2, "", "B", "B", 0, "", true, 0}},
      {"(select", {3, "", "", "", 0, "", true, 225}},
      {"t@\"" + std::string(128, 'L') + "\"", {0, "", "T", "T", 0, std::string(128, 'L'), true, 0}},
  };
  for (const auto& c : cases) {
    DrzgtTable* tab = nullptr;
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, nullptr, 0, c.text.data(), static_cast<int>(c.text.size()));
      drzgtnext(kh_, s);
      drzgttable(kh_, s, &tab, kDrgRaiseDb + 903);
      const Expected& w = c.want;
      EXPECT_EQ(tab->kind, w.kind) << c.text;
      EXPECT_EQ(node_text(tab->owner), w.owner) << c.text;
      EXPECT_EQ(node_text(tab->name), w.name) << c.text;
      EXPECT_EQ(node_text(tab->alias), w.alias) << c.text;
      EXPECT_EQ(tab->alias == tab->name, w.alias_is_name) << c.text;
      EXPECT_EQ(tab->bangs, w.bangs) << c.text;
      EXPECT_EQ(node_text(tab->link), w.link) << c.text;
      if (tab->link != nullptr) {
        EXPECT_EQ(tab->link_owner, tab->owner);
        EXPECT_EQ(tab->link_name, tab->name);
      }
      EXPECT_EQ(s->code, w.next_code) << c.text;
      return 0;
    });
    EXPECT_EQ(rc, 0) << c.text;
    drzgtfreetab(kh_, &tab);
    EXPECT_EQ(tab, nullptr);
    drzgtclose(kh_, &s);
  }

  // The link node's offset is that of the token after the link name.
  drueframe(kh_, [&] {
    const char* text = "o.t@l.x!";
    DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, text, 8);
    drzgtnext(kh_, s);
    DrzgtTable* tab = nullptr;
    drzgttable(kh_, s, &tab, kDrgRaiseDb + 903);
    EXPECT_EQ(tab->link->offset, 7u);
    EXPECT_EQ(tab->name->offset, 2u);
    drzgtfreetab(kh_, &tab);
    drzgtclose(kh_, &s);
    return 0;
  });

  // A reference that is no name raises the caller's number.
  for (const std::string& text : {std::string("1"), std::string("o. 2"), std::string(":3")}) {
    DrzgtTable* tab = nullptr;
    DrzgtScanner* s = nullptr;
    const int rc = table_reference(text, &s, &tab);
    EXPECT_EQ(rc, 1) << text;
    EXPECT_EQ(caught_db_number(), 903) << text;
    drzgtfreetab(kh_, &tab);
    drzgtclose(kh_, &s);
  }
}

TEST_P(DrzgtSessionTest, LinkNamesStopAt256Bytes) {
  // Nine parts of 28 bytes joined by periods make 260 bytes: refused.
  std::string link;
  for (int i = 0; i < 9; ++i) link += (i ? "." : "") + std::string(28, static_cast<char>('A' + i));
  for (const auto& [text, ok] : {std::pair{"t@" + link.substr(0, 256), true}, std::pair{"t@" + link, false}}) {
    DrzgtTable* tab = nullptr;
    DrzgtScanner* s = nullptr;
    const int rc = table_reference(text, &s, &tab);
    EXPECT_EQ(rc, ok ? 0 : 1) << text.size();
    if (ok) {
      EXPECT_EQ(tab->link->length, 256);
    } else {
      EXPECT_EQ(caught_db_number(), 903);
    }
    drzgtfreetab(kh_, &tab);
    drzgtclose(kh_, &s);
  }
}

// drzgttext: the current token's text and its length as one byte.  Each
// case: the text, the flags, and either the copy expected or the database
// message raised when the token does not fit the length byte.
TEST_F(DrzgtTest, TokenTextWithItsLengthByte) {
  const std::string s255(255, 's');
  const std::string hint = "/*+" + std::string(250, 'h') + "*/";
  const struct {
    std::string text;
    std::uint16_t flags;
    std::string copy;  // expected copy (its length is the length byte)
    int raised;        // database message when refused, else 0
  } cases[] = {
      {"select", 0, "SELECT", 0},
      {"'it''s'", 0, "it's", 0},
      {"\"/Mixed\"", 0, "/Mixed", 0},  // quoted: never a hint
      {"12.50", 0, "12.50", 0},
      {"<<", 0, "<<", 0},
      {"", 0, "", 0},                                               // the end token
      {"'" + s255 + "'", 0, s255, 0},                               // the longest that fits
      {"'" + s255 + "x'", 0, "", 1704},                             // one byte more: refused
      {"--+ x\n", kDrzgtHint, "--+ x\n", 0},                        // a hint, as written
      {hint, kDrzgtHint, hint, 0},                                  // 255 bytes
      {"/*+" + std::string(251, 'h') + "*/", kDrzgtHint, "", 972},  // 256 bytes
  };
  for (const auto& c : cases) {
    drueclear(kh_);
    char dest[256];
    std::memset(dest, '#', sizeof dest);
    std::uint8_t length = 7;
    DrzgtScanner* s = nullptr;
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, nullptr, 0, c.text.data(), static_cast<int>(c.text.size()));
      s->flags |= c.flags;
      drzgtnext(kh_, s);
      drzgttext(kh_, s, dest, &length);
      return 0;
    });
    drzgtclose(kh_, &s);
    const std::string what = c.text.substr(0, 20);
    if (c.raised != 0) {
      EXPECT_EQ(rc, 1) << what;
      EXPECT_EQ(caught_db_number(), c.raised) << what;
      EXPECT_EQ(length, 7) << what;  // nothing written
      EXPECT_EQ(dest[0], '#') << what;
    } else {
      EXPECT_EQ(rc, 0) << what;
      EXPECT_EQ(length, c.copy.size()) << what;
      EXPECT_EQ(std::string(dest, length), c.copy) << what;
      EXPECT_EQ(dest[length], '\0') << what;
    }
  }
}

TEST_F(DrzgtTest, NodesAndNames) {
  drueframe(kh_, [&] {
    EXPECT_EQ(drzgtnode(kh_, "abc", 0, 5), nullptr);
    DrzgtNode* n = drzgtnode(kh_, "abcdef", 3, 5);
    EXPECT_EQ(node_text(n), "abc");
    EXPECT_EQ(n->text[3], '\0');
    EXPECT_EQ(n->offset, 5u);
    drumfree(kh_, kh_->heaps, kh_->request_heap, &n);

    const char* text = "  name rest";
    DrzgtScanner* s = drzgtopen(kh_, nullptr, 0, text, 11);
    drzgtnext(kh_, s);
    DrzgtNode* name = drzgtname(kh_, s, 0);
    EXPECT_EQ(node_text(name), "NAME");
    EXPECT_EQ(name->offset, 2u);
    EXPECT_STREQ(s->token, "REST");
    char* copy = nullptr;
    int len = 0;
    std::uint32_t off = 0;
    drzgtcopy(kh_, s, &copy, &len, &off, 0);
    EXPECT_STREQ(copy, "REST");
    EXPECT_EQ(len, 4);
    EXPECT_EQ(off, 7u);
    EXPECT_EQ(s->code, 0);
    drumfree(kh_, kh_->heaps, kh_->request_heap, &copy);
    drumfree(kh_, kh_->heaps, kh_->request_heap, &name);
    drzgtclose(kh_, &s);
    return 0;
  });
  EXPECT_EQ(druecount(kh_), 0);
}

TEST_F(DrzgtTest, OutOfMemoryRaises10900) {
  // The record, then the index of a caller's table, then a name node.
  const struct {
    long after;
    const DrzgtKeyword* table;
    int rows;
  } cases[] = {{0, nullptr, 0}, {0, kOwnTable, kOwnRows}, {1, kOwnTable, kOwnRows}, {1, nullptr, 0}};
  for (const auto& c : cases) {
    drueclear(kh_);
    DrzgtScanner* s = nullptr;
    DrzgtNode* node = nullptr;
    plat::HeapManager::fail_after(c.after);
    const int rc = drueframe(kh_, [&] {
      s = drzgtopen(kh_, c.table, c.rows, "name", 4);
      drzgtnext(kh_, s);
      node = drzgtname(kh_, s, 0);
      return 0;
    });
    plat::HeapManager::fail_never();
    EXPECT_EQ(rc, 1) << c.after;
    EXPECT_EQ(node, nullptr);
    ASSERT_EQ(druecount(kh_), 2);
    int number = 0;
    int kind = 0;
    druenum(kh_, 1, &number, &kind);
    EXPECT_EQ(number, kDrgNoMemory);
    EXPECT_EQ(kind, 3);
    druenum(kh_, 2, &number, &kind);
    EXPECT_EQ(number, kDrgNoMemory);
    EXPECT_EQ(kind, 2);
    drzgtclose(kh_, &s);
  }
}

}  // namespace
