// Tests of the Japanese and Chinese lexers: what tokens a text gives in each
// of their character sets, in pair and single mode, across refills and small
// reads; query texts with and without wildcards; creation and binding.
#include "lexer/drlm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/nls/lang.h"
#include "support/lexer_fixture.h"

namespace {

using namespace lexertest;

// Bytes from hexadecimal pairs ("B0A1 B0A2"); blanks between pairs are
// ignored.
std::string h(const char* hex) {
  // Each pair of hex digits becomes one byte, so "B0A1 B0A2" gives the four bytes B0 A1 B0 A2.
  // Blanks may fall only between pairs, because the loop reads two characters at a time.
  std::string out;
  for (const char* p = hex; *p;) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    // std::stoi reads the two characters in base 16. The cast keeps values above 7F as the raw
    // byte the lexers see as a lead or trail.
    out += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
    p += 2;
  }
  return out;
}

// One token with every field the tests compare.
struct T {
  // The numeric token type, compared as is. The cases use 1 letters, 2 numbers, 4 letters with
  // digits, 8 pairs, 9 single characters and 10 the last character of a run.
  int type;
  std::string text;
  // Counted in characters, not bytes. A two-byte ideograph after "ab " starts at offset 3.
  int offset;
  int span;
  // All four fields must match, so a case fails on a wrong span or offset even when the text is
  // right.
  bool operator==(const T& o) const { return type == o.type && text == o.text && offset == o.offset && span == o.span; }
};

// Prints the text as hex bytes, so a failure shows double-byte text as {8, B0A1B0A2, 0, 2} and not
// as raw bytes.
std::ostream& operator<<(std::ostream& os, const T& t) {
  os << "{" << t.type << ", ";
  for (unsigned char c : t.text) {
    char b[4];
    std::snprintf(b, sizeof b, "%02X", c);
    os << b;
  }
  return os << ", " << t.offset << ", " << t.span << "}";
}

// The end token the cases expect. It has no text and offset 0, and all() sets its span to 0, so
// any span the lexer leaves on it is ignored.
const T kEndTok{kDrlTypeEnd, "", 0, 0};
// A sentence token carries no text and offset 0 in every case that expects one.
const T kSentenceTok{kDrlTypeSentence, "", 0, 0};

// The sessions of the five sets, and the lexer row that takes each.
struct Session {
  const char* nls;  // NLS_LANG
  int row;          // 2 Japanese, 5 Chinese
};
// The NLS_LANG string goes to langfind in dmake, which sets the session's character set before the
// lexer is made.
const Session kEuc{"JAPANESE_JAPAN.JA16EUC", 2};
const Session kSjis{"JAPANESE_JAPAN.JA16SJIS", 2};
const Session kGb2312{"SIMPLIFIED CHINESE_CHINA.GB2312", 5};
const Session kGbk{"SIMPLIFIED CHINESE_CHINA.GBK", 5};
const Session kBig5{"TRADITIONAL CHINESE_TAIWAN.BIG5", 5};

// Four ideographs of each set.
struct Ideographs {
  Session session;
  const char* k[4];
};
// Each set's ideographs are written in its own encoding. The GBK run takes two characters with
// lead 81 and two with lead B0, so its pairs join characters of both lead ranges.
const Ideographs kRuns[] = {
    {kEuc, {"B0A1", "B0A2", "B0A3", "B0A4"}},    {kSjis, {"889F", "88A0", "88A1", "88A2"}},
    {kGb2312, {"B0A1", "B0A2", "B0A3", "B0A4"}}, {kGbk, {"8140", "B0A2", "8141", "B0A4"}},
    {kBig5, {"A440", "A441", "A442", "A443"}},
};

// The DoubleByteTest fixture adds preference rows for lexer rows 2 and 5 to the LexerTest fixture.
// It also builds a lexer for a session and collects every token of a document or query.
class DoubleByteTest : public LexerTest {
 protected:
  // A preference of lexer row `row` with `attrs`; its id.
  std::int32_t dpref(int row, const std::vector<Attr>& attrs) {
    // Each preference takes a fresh id from the fixture, so the preferences and policies of one
    // test never share dictionary rows.
    const std::int32_t id = next_id_++;
    std::vector<std::string> sql{"insert into dr$preference values (" + std::to_string(id) + ", 'PREF" +
                                 std::to_string(id) + "', 'SCOTT', " + std::to_string(row) + ", 4)"};
    int seq = 0;
    // Attributes are numbered from 1 in the order given, and a null value becomes SQL NULL.
    // CreateAndBindFailures relies on this order when the unknown attribute follows pair_mode.
    for (const Attr& a : attrs)
      sql.push_back("insert into dr$preference_attribute values (" + std::to_string(id) + ", " + quoted(a.name) + ", " +
                    (a.value ? quoted(a.value) : std::string("NULL")) + ", " + std::to_string(++seq) + ")");
    dictionary(sql);
    return id;
  }

  // The lexer of a new policy of `session` over filter `f`.
  DrlLexer* dmake(const Session& session, const std::vector<Attr>& attrs, TestFilter* f) {
    // The session's character set is chosen before lexer_of. The failures in CreateAndBindFailures
    // show that creation checks it against the row and names the set in the error stack.
    kh_->lang = langfind(session.nls);
    EXPECT_NE(kh_->lang, nullptr) << session.nls;
    return lexer_of(policy(dpref(session.row, attrs)), f);
  }

  // Every token of the next document, or of the query text; *rc the last
  // result of next tokens.
  static std::vector<T> all(DrlLexer* lx, int* rc = nullptr) {
    // Calls tokens until it returns nonzero, keeping the tokens of every call, including those
    // returned with the final result. The cap of 100000 calls ends a lexer that never finishes
    // instead of hanging the test.
    std::vector<T> out;
    int r = 0;
    for (int calls = 0; calls < 100000; ++calls) {
      DrlToken* toks = nullptr;
      int n = 0;
      r = lx->ops.tokens(lx, 0, &toks, &n);
      for (int i = 0; i < n; ++i)
        out.push_back(T{toks[i].type, toks[i].text ? std::string(toks[i].text, toks[i].length) : std::string(),
                        toks[i].offset, toks[i].type == kDrlTypeEnd ? 0 : toks[i].span});
      // The loop stops only after the batch is copied, so the end token returned with the last
      // result is kept. The tests expect that last result to be 2.
      if (r != 0) break;
    }
    if (rc) *rc = r;
    return out;
  }

  // The tokens of `text` as a document of `session`, read `chunk` bytes at
  // a time.
  std::vector<T> document_of(const Session& session, const std::vector<Attr>& attrs, const std::string& text,
                             std::int32_t chunk = 8192, int* rc = nullptr) {
    // chunk limits how many bytes each read of the filter returns. The refill tests use it, or the
    // 8192 default, to place characters across a read boundary.
    TestFilter* f = filter();
    f->chunk = chunk;
    f->add("K", text);
    DrlLexer* lx = dmake(session, attrs, f);
    EXPECT_NE(lx, nullptr) << stack_text();
    if (!lx) return {};
    // The order the lexer needs for a document: mode, then start, then tokens.
    EXPECT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
    std::int32_t op = 0;
    char* key = nullptr;
    EXPECT_EQ(lx->ops.start(lx, &op, &key), 0);
    return all(lx, rc);
  }
};

// No attributes means pair mode. A pair_mode of "1" gives single characters, while any other
// value, "3" for example, still pairs.
const std::vector<Attr> kPairs{};
const std::vector<Attr> kSingle{{"pair_mode", "1"}};

// In pair mode, four ideographs give pairs (0,1), (1,2) and (2,3) of span 2, then the last one
// alone as type 10. Inside a run a newline or " ;" is counted in the span, which makes the pair
// across them 3 or 4 characters long.
TEST_F(DoubleByteTest, RunsOfIdeographsInEverySet) {
  for (const Ideographs& r : kRuns) {
    SCOPED_TRACE(r.session.nls);
    const std::string k0 = h(r.k[0]), k1 = h(r.k[1]), k2 = h(r.k[2]), k3 = h(r.k[3]);
    const struct {
      const char* name;
      std::vector<Attr> attrs;
      std::string text;
      std::vector<T> tokens;
    } cases[] = {
        {"pair mode, four ideographs",
         kPairs,
         k0 + k1 + k2 + k3,
         {{8, k0 + k1, 0, 2}, {8, k1 + k2, 1, 2}, {8, k2 + k3, 2, 2}, {10, k3, 3, 1}, kEndTok}},
        {"single mode, four ideographs",
         kSingle,
         k0 + k1 + k2 + k3,
         {{9, k0, 0, 1}, {9, k1, 1, 1}, {9, k2, 2, 1}, {10, k3, 3, 1}, kEndTok}},
        {"pair mode value other than 1 pairs",
         {{"pair_mode", "3"}},
         k0 + k1,
         {{8, k0 + k1, 0, 2}, {10, k1, 1, 1}, kEndTok}},
        {"one ideograph between two ASCII words",
         kPairs,
         "ab " + k0 + " cd",
         {{1, "AB", 0, 2}, {9, k0, 3, 1}, {1, "CD", 5, 2}, kEndTok}},
        {"a newline inside a run keeps the pairs",
         kPairs,
         k0 + "\n" + k1 + k2,
         {{8, k0 + k1, 0, 3}, {8, k1 + k2, 2, 2}, {10, k2, 3, 1}, kEndTok}},
        {"blanks and other bytes inside a run are passed over",
         kPairs,
         k0 + " ;" + k1,
         {{8, k0 + k1, 0, 4}, {10, k1, 3, 1}, kEndTok}},
        {"letters are upper-cased", kPairs, "abc", {{1, "ABC", 0, 3}, kEndTok}},
        {"letters with digits and a number", kPairs, "ab1 3.5", {{4, "AB1", 0, 3}, {2, "3.5", 4, 3}, kEndTok}},
        {"empty document", kPairs, "", {kEndTok}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(document_of(r.session, c.attrs, c.text), c.tokens);
    }
  }
}

// Kana, full-width forms and the sets' own single bytes.
TEST_F(DoubleByteTest, KanaFullWidthFormsAndMarks) {
  // A half-width kana and the mark it takes become one full-width character of span 2, because two
  // source characters were read. A mark the kana cannot take is appended as a separate full-width
  // mark.
  const struct {
    const char* name;
    Session session;
    std::string text;
    std::vector<T> tokens;
  } cases[] = {
      {"EUC full-width digits are a number", kEuc, h("A3B1 A3B2 A3B3"), {{2, "123", 0, 3}, kEndTok}},
      {"SJIS full-width digits are a number", kSjis, h("8250 8251 8252"), {{2, "123", 0, 3}, kEndTok}},
      {"GB2312 full-width digits are a number", kGb2312, h("A3B1 A3B2 A3B3"), {{2, "123", 0, 3}, kEndTok}},
      {"GBK full-width digits are a number", kGbk, h("A3B1 A3B2 A3B3"), {{2, "123", 0, 3}, kEndTok}},
      {"BIG5 full-width digits are a number", kBig5, h("A2B0 A2B1 A2B2"), {{2, "123", 0, 3}, kEndTok}},
      {"full-width letters are upper-cased", kEuc, h("A3E1 A3C2"), {{1, "AB", 0, 2}, kEndTok}},
      {"full-width full stop before a digit is a decimal point",
       kEuc,
       "1" + h("A1A5") + "5",
       {{2, "1.5", 0, 3}, kEndTok}},
      {"EUC half-width KA and the voiced mark are one GA", kEuc, h("8EB6 8EDE"), {{9, h("A5AC"), 0, 2}, kEndTok}},
      {"EUC half-width HA and the semi-voiced mark are one PA", kEuc, h("8ECA 8EDF"), {{9, h("A5D1"), 0, 2}, kEndTok}},
      {"EUC half-width KA before a voiced mark it cannot take",
       kEuc,
       h("8EB1 8EDE"),
       {{9, h("A5A2 A1AB"), 0, 2}, kEndTok}},
      {"SJIS half-width KA and the voiced mark are one GA", kSjis, h("B6DE"), {{9, h("834B"), 0, 2}, kEndTok}},
      {"SJIS half-width kana run pairs",
       kSjis,
       h("B1 B2"),
       {{8, h("8341 8343"), 0, 2}, {10, h("8343"), 1, 1}, kEndTok}},
      {"SJIS byte A1 before a blank ends a sentence",
       kSjis,
       "ab" + h("A1") + " cd",
       {{1, "AB", 0, 2}, kSentenceTok, {1, "CD", 4, 2}, kEndTok}},
      {"EUC ideographic full stop ends a sentence without a blank",
       kEuc,
       "ab" + h("A1A3 B0A1"),
       {{1, "AB", 0, 2}, kSentenceTok, {9, h("B0A1"), 3, 1}, kEndTok}},
      {"a sentence end before a letter is passed over",
       kEuc,
       "ab" + h("A1A3") + "cd",
       {{1, "AB", 0, 2}, {1, "CD", 3, 2}, kEndTok}},
      {"EUC wo alone", kEuc, h("A4F2"), {{9, h("A4F2"), 0, 1}, kEndTok}},
      {"SJIS wo alone", kSjis, h("82F0"), {{9, h("82F0"), 0, 1}, kEndTok}},
      {"wo extends a kana token", kEuc, h("A4A2 A4F2"), {{9, h("A4A2 A4F2"), 0, 2}, kEndTok}},
      {"wo after wo", kSjis, h("82F0 82F0"), {{9, h("82F0 82F0"), 0, 2}, kEndTok}},
      {"a small kana takes the next kana as the last character",
       kEuc,
       h("A4AD A4E7 A4A6"),
       {{8, h("A4AD A4E7 A4A6"), 0, 3}, {10, h("A4A6"), 2, 1}, kEndTok}},
      {"the prolonged-sound mark closes a kana run", kEuc, h("A5AB A1BC"), {{9, h("A5AB A1BC"), 0, 2}, kEndTok}},
      {"a small kana before an ideograph", kEuc, h("A4C3 B0A1"), {{9, h("A4C3"), 0, 1}, {9, h("B0A1"), 1, 1}, kEndTok}},
      {"kana pair in both modes as ideographs do",
       kEuc,
       h("A4A2 A4A4 A4A6"),
       {{8, h("A4A2 A4A4"), 0, 2}, {8, h("A4A4 A4A6"), 1, 2}, {10, h("A4A6"), 2, 1}, kEndTok}},
      {"SJIS 83 E0 is a letter cell", kSjis, h("83E0"), {{1, h("83E0"), 0, 1}, kEndTok}},
      {"a lead byte whose trail the pair table rejects stands alone", kEuc, h("A1") + "a", {{1, "A", 1, 1}, kEndTok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document_of(c.session, kPairs, c.text), c.tokens);
  }
}

// A JA16EUC three-byte character (8F and two bytes) is one character:
// the offsets of the tokens after it count it once.  Each is of the
// ideographs' class, as the two-byte symbols, Greek and Cyrillic are.
TEST_F(DoubleByteTest, EucThreeByteCharactersCountOnce) {
  // Every case is JA16EUC in pair mode. Offsets show 8F B0 A1 counted as one character: "ab" after
  // it starts at 2, one past the character and one past the blank.
  const struct {
    const char* name;
    std::string text;
    std::vector<T> tokens;
  } cases[] = {
      {"a three-byte ideograph before a word",
       h("8FB0A1") + " abc",
       {{9, h("8FB0A1"), 0, 1}, {1, "ABC", 2, 3}, kEndTok}},
      {"a three-byte ideograph first in a pair",
       h("8FB0A1 B0A2"),
       {{8, h("8FB0A1 B0A2"), 0, 2}, {10, h("B0A2"), 1, 1}, kEndTok}},
      {"a three-byte ideograph last in a pair",
       h("B0A1 8FB0A2") + " x",
       {{8, h("B0A1 8FB0A2"), 0, 2}, {10, h("8FB0A2"), 1, 1}, {1, "X", 3, 1}, kEndTok}},
      {"a three-byte symbol between words",
       "ab" + h("8FA2B7") + "cd",
       {{1, "AB", 0, 2}, {9, h("8FA2B7"), 2, 1}, {1, "CD", 3, 2}, kEndTok}},
      {"8F before bytes that cannot follow it stands alone", h("8F") + "ab", {{1, "AB", 1, 2}, kEndTok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(document_of(kEuc, kPairs, c.text), c.tokens);
  }
  // Across the refill the three bytes stay one character.
  for (int blanks : {8189, 8190, 8191, 8192}) {
    SCOPED_TRACE(blanks);
    EXPECT_EQ(document_of(kEuc, kPairs, std::string(static_cast<std::size_t>(blanks), ' ') + h("8FB0A1") + " ab"),
              (std::vector<T>{{9, h("8FB0A1"), blanks, 1}, {1, "AB", blanks + 2, 2}, kEndTok}));
  }
}

TEST_F(DoubleByteTest, ReadsOfAnySizeGiveTheSameTokens) {
  for (const Ideographs& r : kRuns) {
    SCOPED_TRACE(r.session.nls);
    std::string text;
    // There are 2500 groups of three ideographs, and every fifth group adds a word, a number and a
    // newline. Together these give runs long enough to cross many read boundaries.
    for (int i = 0; i < 2500; ++i)
      text += h(r.k[i % 4]) + h(r.k[(i + 1) % 4]) + (i % 5 == 0 ? " abc 12.5\n" : "") + h(r.k[(i + 2) % 4]);
    std::vector<T> whole;
    // The first size, 8192, is the reference. Odd sizes such as 8191 and 4097 split two-byte
    // characters between reads, and 1 splits every character.
    for (std::int32_t chunk : {8192, 8191, 4097, 7, 3, 2, 1}) {
      SCOPED_TRACE(chunk);
      std::vector<T> got = document_of(r.session, kPairs, text, chunk);
      if (whole.empty()) {
        whole = got;
        // More than 7000 tokens shows the reference read the whole text, not a prefix, before the
        // other sizes are compared with it.
        ASSERT_GT(whole.size(), 7000u);
      } else {
        EXPECT_EQ(got, whole);
      }
    }
    // Offsets never decrease; every ideograph token starts where the
    // characters before it say.
    for (std::size_t i = 1; i < whole.size(); ++i)
      if (!whole[i].text.empty()) {
        EXPECT_GE(whole[i].offset, whole[i - 1].offset);
      }
  }
}

TEST_F(DoubleByteTest, PairSplitByTheRefillIsScannedWhole) {
  for (const Ideographs& r : kRuns) {
    SCOPED_TRACE(r.session.nls);
    const std::string k0 = h(r.k[0]), k1 = h(r.k[1]);
    // With 8191 blanks, k0's lead is the last byte of the first read and its trail the first byte
    // of the next. With 8192, k0 starts the second read.
    for (int blanks : {8189, 8190, 8191, 8192}) {
      SCOPED_TRACE(blanks);
      EXPECT_EQ(document_of(r.session, kPairs, std::string(static_cast<std::size_t>(blanks), ' ') + k0 + k1),
                (std::vector<T>{{8, k0 + k1, blanks, 2}, {10, k1, blanks + 1, 1}, kEndTok}));
    }
  }
  // A voiced half-width kana (four bytes) across the refill.
  for (int blanks : {8188, 8189, 8190, 8191}) {
    SCOPED_TRACE(blanks);
    EXPECT_EQ(document_of(kEuc, kPairs, std::string(static_cast<std::size_t>(blanks), ' ') + h("8EB6 8EDE")),
              (std::vector<T>{{9, h("A5AC"), blanks, 2}, kEndTok}));
  }
}

// A lead byte with no trail byte (the last byte of the text), or an
// ideograph's lead before a 0 byte, is one character of its own, of class
// other: the text still ends in its end token, no token text holds a 0,
// and nothing is pushed.  Reads of one byte and a lead left last by the
// refill give the same.
TEST_F(DoubleByteTest, ALeadByteWithoutItsTrailIsACharacterOfItsOwn) {
  struct Leads {
    Ideographs run;
    const char* ideograph;  // a lead of the set's ideographic list
    const char* pair;       // a lead of the set's pair table
  };
  // Each set gets one lead that begins its ideographs and one that begins a pair-table row. A
  // missing trail is tested for both kinds of lead.
  const Leads kLeads[] = {
      {kRuns[0], "B0", "A1"}, {kRuns[1], "88", "82"}, {kRuns[2], "B0", "A1"},
      {kRuns[3], "81", "A3"}, {kRuns[4], "A4", "A1"},
  };
  const std::string nul(1, '\0');
  for (const Leads& l : kLeads) {
    SCOPED_TRACE(l.run.session.nls);
    const std::string k0 = h(l.run.k[0]), k1 = h(l.run.k[1]), li = h(l.ideograph), lp = h(l.pair);
    const struct {
      const char* name;
      std::string text;
      std::vector<T> tokens;
    } cases[] = {
        {"a run ending in an ideograph's lead", k0 + k1 + li, {{8, k0 + k1, 0, 2}, {10, k1, 1, 1}, kEndTok}},
        {"a word ending in an ideograph's lead", "ab" + li, {{1, "AB", 0, 2}, kEndTok}},
        {"a word ending in a pair-table lead", "ab" + lp, {{1, "AB", 0, 2}, kEndTok}},
        {"an ideograph's lead alone", li, {kEndTok}},
        {"a pair-table lead alone", lp, {kEndTok}},
        {"an ideograph's lead before a 0 inside a run",
         k0 + li + nul + k1,
         {{8, k0 + k1, 0, 4}, {10, k1, 3, 1}, kEndTok}},
        {"an ideograph's lead before a 0 between words",
         "ab " + li + nul + "cd",
         {{1, "AB", 0, 2}, {1, "CD", 5, 2}, kEndTok}},
        {"an ideograph's lead and a 0 at the end", "ab" + li + nul, {{1, "AB", 0, 2}, kEndTok}},
        {"a pair-table lead before a 0", "ab" + lp + nul + "cd", {{1, "AB", 0, 2}, {1, "CD", 4, 2}, kEndTok}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Each case is read whole and one byte at a time. The error stack is cleared first, so
      // druecount counts only what this document pushed.
      for (std::int32_t chunk : {8192, 1}) {
        SCOPED_TRACE(chunk);
        drueclear(kh_);
        int rc = 0;
        EXPECT_EQ(document_of(l.run.session, kPairs, c.text, chunk, &rc), c.tokens);
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(druecount(kh_), 0) << stack_text();
      }
    }
    // The lead is the last byte of the text the refill left.
    for (int blanks : {8188, 8191, 8192}) {
      SCOPED_TRACE(blanks);
      int rc = 0;
      EXPECT_EQ(
          document_of(l.run.session, kPairs, "ab" + std::string(static_cast<std::size_t>(blanks), ' ') + li, 8192, &rc),
          (std::vector<T>{{1, "AB", 0, 2}, kEndTok}));
      EXPECT_EQ(rc, 2);
    }
    // A query text ending in a lead.
    DrlLexer* lx = dmake(l.run.session, kPairs, filter());
    ASSERT_NE(lx, nullptr) << stack_text();
    ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
    for (const std::string& q : {k0 + li, "ab" + lp}) {
      ASSERT_EQ(lx->ops.query(lx, q.c_str(), 0), 0);
      int rc = 0;
      const std::vector<T> got = all(lx, &rc);
      EXPECT_EQ(rc, 2);
      ASSERT_EQ(got.size(), 2u);
      EXPECT_EQ(got.back(), kEndTok);
    }
  }
}

TEST_F(DoubleByteTest, QueryTextsWithAndWithoutWildcards) {
  DrlLexer* lx = dmake(kEuc, kPairs, filter());
  ASSERT_NE(lx, nullptr) << stack_text();
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  const struct {
    std::string text;
    bool wildcard;
    std::vector<T> tokens;
  } cases[] = {
      {"wor%", true, {{1, "WOR%", 0, 4}, kEndTok}},
      {"wor%", false, {{1, "WOR", 0, 3}, kEndTok}},
      {"_at", true, {{1, "_AT", 0, 3}, kEndTok}},
      {"_at", false, {{1, "AT", 1, 2}, kEndTok}},
      {h("B0A1 B0A2 B0A3"),
       false,
       {{8, h("B0A1 B0A2"), 0, 2}, {8, h("B0A2 B0A3"), 1, 2}, {10, h("B0A3"), 2, 1}, kEndTok}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + (c.wildcard ? " with wildcards" : ""));
    // With wildcards on, % and _ stay in the word. With them off, % is dropped from "wor%", and
    // the leading _ is passed over, so "AT" starts at offset 1.
    ASSERT_EQ(lx->ops.query(lx, c.text.c_str(), c.wildcard ? 1 : 0), 0);
    EXPECT_EQ(all(lx), c.tokens);
  }
}

TEST_F(DoubleByteTest, CreateAndBindFailures) {
  // Registers extra_chars as an attribute of rows 2 and 5, so preferences of both rows can hold
  // it. The cases expect the lexer to refuse it with kDrlaErrUnknownAttr.
  dictionary({"insert into dr$object_attribute values (2, 4, 'extra_chars', 9, 'STRING', 'Y', NULL, NULL)",
              "insert into dr$object_attribute values (5, 4, 'extra_chars', 9, 'STRING', 'Y', NULL, NULL)"});
  const struct {
    const char* name;
    Session session;
    std::vector<Attr> attrs;
    int error;
    const char* text;  // in the error stack
  } cases[] = {
      {"Japanese lexer in a Chinese session", {"SIMPLIFIED CHINESE_CHINA.GBK", 2}, {}, kDrlaErrNotSingleByte, "GBK"},
      {"Chinese lexer in a Japanese session", {"JAPANESE_JAPAN.JA16SJIS", 5}, {}, kDrlaErrNotSingleByte, "JA16SJIS"},
      {"Japanese lexer in a single-byte session",
       {"AMERICAN_AMERICA.WE8ISO8859P1", 2},
       {},
       kDrlaErrNotSingleByte,
       "WE8ISO8859P1"},
      {"Chinese lexer in UTF8", {"AMERICAN_AMERICA.UTF8", 5}, {}, kDrlaErrNotSingleByte, "UTF8"},
      {"attribute other than the pair mode", kEuc, {{"extra_chars", "x"}}, kDrlaErrUnknownAttr, ""},
      {"attribute other than the pair mode after it",
       kBig5,
       {{"pair_mode", "1"}, {"extra_chars", "x"}},
       kDrlaErrUnknownAttr,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the stack first makes top_error and stack_text report only this case's failure. For
    // a set mismatch, the stack must name the session's set.
    drueclear(kh_);
    EXPECT_EQ(dmake(c.session, c.attrs, filter()), nullptr);
    EXPECT_EQ(top_error(), c.error);
    EXPECT_NE(stack_text().find(c.text), std::string::npos) << stack_text();
  }
}

TEST_F(DoubleByteTest, RowsAndTemplates) {
  const struct {
    Session session;
    std::uint32_t templ;
  } cases[] = {{kEuc, kDrlTemplateJapanese},
               {kSjis, kDrlTemplateJapanese},
               {kGb2312, kDrlTemplateBasic},
               {kGbk, kDrlTemplateBasic},
               {kBig5, kDrlTemplateBasic}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session.nls);
    DrlLexer* lx = dmake(c.session, {}, filter());
    ASSERT_NE(lx, nullptr) << stack_text();
    EXPECT_EQ(lx->head.cls, kDrdClassLexer);
    EXPECT_EQ(lx->head.obj, c.templ);
    EXPECT_FALSE(drlamixed(lx));
  }
}

// Index mode after a wildcard query sees '%' as bind built it.
TEST_F(DoubleByteTest, IndexModeForgetsTheQueryWildcards) {
  // After a wildcard query keeps % in "WOR%D", index mode must treat % as an ordinary separator
  // again. The same text then gives WOR and then D at offset 4.
  TestFilter* f = filter();
  f->add("K", "wor%d");
  DrlLexer* lx = dmake(kGbk, kPairs, f);
  ASSERT_NE(lx, nullptr);
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeQuery), 0);
  ASSERT_EQ(lx->ops.query(lx, "wor%d", 1), 0);
  EXPECT_EQ(all(lx), (std::vector<T>{{1, "WOR%D", 0, 5}, kEndTok}));
  ASSERT_EQ(lx->ops.mode(lx, kDrlModeIndex), 0);
  std::int32_t op = 0;
  char* key = nullptr;
  ASSERT_EQ(lx->ops.start(lx, &op, &key), 0);
  EXPECT_EQ(all(lx), (std::vector<T>{{1, "WOR", 0, 3}, {1, "D", 4, 1}, kEndTok}));
}

}  // namespace
