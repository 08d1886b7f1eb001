// The document end over a builder image with a small catalogue: themes put
// straight into the accumulator, then the document ended: merges of the
// same theme in other case or number, bad themes removed and the themes
// under their parent rewritten, the final rule with and without
// atist_NOPND; and whole documents through ataText, twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiacc.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

constexpr int kNoun = 0, kSingular = 13, kCount = 30;

AtdatBuilder lexicon() {
  AtdatBuilder b;
  for (const char* w : {"the", "and", "of", "a", "is", "was", "to", "in", "junk", "it", "for", "by"}) b.word(w, {}, "");
  for (const char* w : {"bank", "program", "loan", "river", "money", "rate", "boat", "fish", "ship"})
    b.word(w, {kNoun, kSingular, kCount}, "");
  AtdatbEntry money;
  money.category = "finance";
  for (const char* w : {"bank", "loan", "money", "rate"}) b.term(w, money);
  AtdatbEntry under_loan;
  under_loan.category = "loan";
  b.term("credit", under_loan);  // credit, loan, finance, business
  AtdatbEntry top;
  top.category = "business";
  b.term("finance", top);
  b.term("business", AtdatbEntry{});
  b.term("junk", money);  // a bad term the catalogue knows
  AtdatbEntry water;
  water.category = "nature";
  for (const char* w : {"river", "boat", "fish"}) b.term(w, water);
  b.term("nature", AtdatbEntry{});
  AtdatbEntry sea;
  sea.category = "sea";
  b.term("ship", sea);
  b.term("sea", AtdatbEntry{});
  AtdatbEntry xref;
  xref.category = "XREF";
  b.term("finance&sea", xref);  // themes under finance and under sea refer to each other
  b.term("XREF", AtdatbEntry{});
  return b;
}

struct Theme {
  std::string text;
  std::uint16_t share;
  bool operator==(const Theme& o) const { return text == o.text && share == o.share; }
};
std::ostream& operator<<(std::ostream& os, const Theme& t) { return os << t.text << ":" << t.share; }

class DocEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    atiResetRunning();
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
  }
  void TearDown() override {
    if (s_ != nullptr) ataClose(&s_);
  }

  // Ends a document whose accumulator holds `weights`; the document's
  // themes.
  std::vector<Theme> end(const std::vector<std::pair<std::string, int>>& weights, std::uint32_t thmctr) {
    EXPECT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    s_->settings->thmctr_atis = thmctr;
    for (const auto& [text, w] : weights) atiaccAdd(text.c_str(), w, kAtiaccParagraph);
    EXPECT_EQ(ataText(s_, nullptr, 0), kAtaDone);
    return themes();
  }
  std::vector<Theme> themes() const {
    std::vector<Theme> out;
    const AtiParaResult* r = s_->results[s_->result_count - 1];
    for (std::uint32_t k = 0; k < r->theme_count; ++k) out.push_back({r->themes[k].text, r->themes[k].share});
    return out;
  }
  std::uint32_t total() const { return s_->results[s_->result_count - 1]->total; }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
};

// Sum at most 255, heaviest first.
::testing::AssertionResult well_formed(const std::vector<Theme>& t) {
  std::uint32_t sum = 0;
  for (std::size_t k = 0; k < t.size(); ++k) {
    sum += t[k].share;
    if (k > 0 && t[k].share > t[k - 1].share) return ::testing::AssertionFailure() << "order at " << k;
  }
  if (sum > 255) return ::testing::AssertionFailure() << "sum " << sum;
  return ::testing::AssertionSuccess();
}

TEST_F(DocEnd, Merges) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, int>> weights;
    std::vector<Theme> want;
  } cases[] = {
      {"case", {{"bank <finance>", 60}, {"Bank <finance>", 40}}, {{"bank <finance>", 255}}},
      {"plural", {{"programs <programs>", 60}, {"program <program>", 40}}, {{"programs <programs>", 255}}},
      // The singular heavier: the plural joins it (the singular's plural form).
      {"plural lighter", {{"program <program>", 60}, {"programs <programs>", 40}}, {{"program <program>", 255}}},
      // The same behind a heavier theme: the singular's plural form is its
      // own analysis's, not the first theme's.
      {"plural lighter, behind another",
       {{"river <nature>", 70}, {"program <program>", 60}, {"programs <programs>", 40}},
       {{"program <program>", 150}, {"river <river>", 105}}},
      // Each alone under its parent, which weighs no more than itself: each
      // becomes its own parent.
      {"unrelated", {{"bank <finance>", 60}, {"river <nature>", 40}}, {{"bank <bank>", 153}, {"river <river>", 102}}},
      // A cross reference from finance to sea keeps the bank under finance.
      {"cross reference",
       {{"bank <finance>", 60}, {"ship <sea>", 40}},
       {{"bank <finance>", 153}, {"ship <ship>", 102}}},
      // The same with the ship heavier: the ship is validated first and
      // becomes its own parent, and the bank's test still reads its parent
      // as the document end split it.
      {"cross reference to a parent given up",
       {{"ship <sea>", 60}, {"bank <finance>", 40}},
       {{"ship <ship>", 153}, {"bank <finance>", 102}}},
  };
  for (const auto& c : cases) {
    const std::vector<Theme> got = end(c.weights, 0);
    EXPECT_EQ(got, c.want) << c.name;
    EXPECT_TRUE(well_formed(got)) << c.name;
  }
}

TEST_F(DocEnd, BadThemeRemovedAndItsChildRewritten) {
  const std::uint32_t top_total = 100;
  ::testing::internal::CaptureStdout();
  const std::vector<Theme> got = end({{"junk <junk>", 60}, {"Zorb <junk>", 40}}, atist_LRNDB);
  const std::string trace = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "Zorb <Zorb>");  // DEL5c: its own parent
  EXPECT_EQ(got[0].share, 102);           // the removed share is not given to it
  EXPECT_LT(total(), top_total);          // the removed theme's part is gone
  EXPECT_NE(trace.find("\nBAD VECTOR - junk"), std::string::npos) << trace;
  EXPECT_NE(trace.find("  DEL5c,102,"), std::string::npos) << trace;
  EXPECT_NE(trace.find("\nREMOVE 0,153,junk"), std::string::npos) << trace;
  ::testing::internal::CaptureStdout();
  end({{"junk <junk>", 60}, {"Zorb <junk>", 40}}, 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");  // traces only with atist_LRNDB
}

TEST_F(DocEnd, FinalRuleAndNoPending) {
  EXPECT_EQ(end({{"Zorb <finance>", 10}}, 0), (std::vector<Theme>{{"Zorb <Zorb>", 255}}));
  EXPECT_EQ(end({{"Zorb <finance>", 10}}, atist_NOPND), (std::vector<Theme>{{"Zorb <finance>", 255}}));
  // A parent that outweighs each of its themes keeps them.
  const std::vector<Theme> shared = end({{"bank <finance>", 40}, {"loan <finance>", 30}, {"Zorb <finance>", 30}}, 0);
  ASSERT_EQ(shared.size(), 3u);
  EXPECT_EQ(shared[0], (Theme{"bank <finance>", 103}));
  for (const Theme& t : shared) EXPECT_NE(t.text.find(" <finance>"), std::string::npos) << t;
}

TEST_F(DocEnd, ParentsInOneTreeReferToEachOther) {
  ::testing::internal::CaptureStdout();
  const std::vector<Theme> got = end({{"Zorb <loan>", 60}, {"Zorbex <credit>", 40}}, atist_LRNDB);
  const std::string trace = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(got, (std::vector<Theme>{{"Zorb <loan>", 153}, {"Zorbex <credit>", 102}}));
  EXPECT_NE(trace.find("\nCROSSTREE loan,credit,loan"), std::string::npos) << trace;
  // Parents in trees of their own: each theme becomes its own parent.
  EXPECT_EQ(end({{"Zorb <loan>", 60}, {"Zorbex <river>", 40}}, 0),
            (std::vector<Theme>{{"Zorb <Zorb>", 153}, {"Zorbex <Zorbex>", 102}}));
  // Their parents' parents (finance, sea) are a cross reference.
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(end({{"Zorb <loan>", 60}, {"Zorbex <ship>", 40}}, atist_LRNDB),
            (std::vector<Theme>{{"Zorb <Zorb>", 153}, {"Zorbex <ship>", 102}}));
  EXPECT_NE(::testing::internal::GetCapturedStdout().find("\nCROSS2 finance&sea,ship,loan,"), std::string::npos);
}

TEST_F(DocEnd, AtMostSixteenWithForcedPlaces) {
  std::vector<std::pair<std::string, int>> many;
  for (int i = 0; i < 20; ++i)
    many.push_back({"Zorb" + std::string(1, static_cast<char>('a' + i)) + " <Zorb" +
                        std::string(1, static_cast<char>('a' + i)) + ">",
                    100 - i});
  const std::vector<Theme> all = end(many, 0);
  EXPECT_EQ(all.size(), 20u);
  EXPECT_TRUE(well_formed(all));
  EXPECT_EQ(end(many, atist_FRCPLC).size(), 16u);
}

// A three-paragraph document through ataText.
const char* kParagraphs[] = {
    "The bank raised the rate of the loan. The bank said money was tight.",
    "A river flows by the bank. Fish swim in the river.",
    "The loan and the rate of the bank were news to the bank.",
};

TEST_F(DocEnd, DocumentTwiceGivesTheSame) {
  std::vector<std::vector<Theme>> runs;
  for (int run = 0; run < 2; ++run) {
    atiResetRunning();
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    for (const char* p : kParagraphs) {
      std::vector<char> buf(p, p + std::strlen(p) + 1);
      ASSERT_EQ(ataText(s_, buf.data(), static_cast<std::uint32_t>(std::strlen(p))), kAtaDone) << p;
    }
    ASSERT_EQ(ataText(s_, nullptr, 0), kAtaDone);
    ASSERT_EQ(s_->result_count, 4u);
    for (std::uint32_t k = 0; k < 3; ++k) {
      std::uint32_t sum = 0;
      for (std::uint32_t t = 0; t < s_->results[k]->theme_count; ++t) sum += s_->results[k]->themes[t].share;
      EXPECT_EQ(sum, 255u) << "paragraph " << k;
    }
    runs.push_back(themes());
  }
  ASSERT_FALSE(runs[0].empty());
  EXPECT_EQ(runs[0][0], (Theme{"banks <finance>", 59}));
  EXPECT_TRUE(well_formed(runs[0]));
  EXPECT_EQ(runs[0], runs[1]);
}

// The image the build made, and a news text of five paragraphs.
std::vector<std::uint8_t> built_image() {
  std::ifstream in(lingtest::built_image_path(), std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> closed_class() {
  std::ifstream in(std::string(DOVRANE_LINGUISTIC_LISTS) + "/closed.txt");
  std::set<std::string> words;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ws(line);
    for (std::string w; ws >> w;) words.insert(w);
  }
  return words;
}

const char* kNews[] = {
    "The central bank raised interest rates on Tuesday, saying that inflation in the economy had risen faster "
    "than expected. Banks across the country followed with higher rates on loans and mortgages.",
    "Shares fell sharply on the stock market after the announcement. Investors sold bonds and moved their money "
    "into gold, while the currency gained against the dollar.",
    "The government said the decision would help to control prices. The finance minister told parliament that "
    "the budget deficit would shrink next year.",
    "Farmers and small businesses complained that the cost of credit was already too high. Several companies "
    "said they would delay new factories and cut jobs.",
    "Economists expect the bank to raise rates again before the end of the year if prices keep rising.",
};

// The document of `paragraphs` over the image the build made: its themes,
// and the trace of its end (atist_LRNDB) when asked.
std::vector<Theme> generated_themes(const std::vector<const char*>& paragraphs, std::string* trace = nullptr) {
  lingtest::Library lib;
  EXPECT_EQ(lib.code(), kAtaDone);
  const std::vector<std::uint8_t> bytes = built_image();
  lingtest::ImageBytes image;
  EXPECT_EQ(lingtest::use_image(&image, bytes), "");
  AtiSession* s = nullptr;
  EXPECT_EQ(ataOpen(&s, nullptr), kAtaDone);
  if (s == nullptr) return {};
  if (trace != nullptr) s->settings->thmctr_atis |= atist_LRNDB;
  for (const char* p : paragraphs) {
    std::vector<char> buf(p, p + std::strlen(p) + 1);
    EXPECT_EQ(ataText(s, buf.data(), static_cast<std::uint32_t>(std::strlen(p))), kAtaDone) << p;
  }
  if (trace != nullptr) ::testing::internal::CaptureStdout();
  EXPECT_EQ(ataText(s, nullptr, 0), kAtaDone);
  if (trace != nullptr) *trace = ::testing::internal::GetCapturedStdout();
  std::vector<Theme> themes;
  const AtiParaResult* r = s->results[s->result_count - 1];
  for (std::uint32_t k = 0; k < r->theme_count; ++k) themes.push_back({r->themes[k].text, r->themes[k].share});
  ataClose(&s);
  return themes;
}

bool has_theme(const std::vector<Theme>& themes, const std::string& text) {
  for (const Theme& t : themes)
    if (t.text == text && t.share > 0) return true;
  return false;
}

// The cross references of the shipped catalogue keep a theme under its
// parent: "coast" beside themes under "geological formation" (a meronym
// of WordNet), where a theme alone under its parent would become its own.
TEST(DocGenerated, CrossReferenceKeepsTheParent) {
  std::string trace;
  const std::vector<Theme> themes = generated_themes(
      {"Storm brings floods and snow to the coast",
       "A storm with winds of up to one hundred kilometers an hour swept across the coast on Saturday, bringing "
       "heavy rain to the lowlands and the first snow of the season to the hills.",
       "The forecast had warned of thunderstorms and hail in the afternoon. Temperatures fell by fifteen degrees "
       "within three hours, and the river burst its banks after thirty millimeters of rainfall in a single night."},
      &trace);
  EXPECT_NE(trace.find("\nCROSS5 coast&geological_formation,coast,geological_formation,"), std::string::npos) << trace;
  EXPECT_TRUE(has_theme(themes, "coast <shore>")) << ::testing::PrintToString(themes);
}

// Readings by frequency, with the context the rules can use: WordNet's
// most tagged reading of "bank" is the slope, but beside "central bank"
// the document end merges it into the financial theme (COMBINE1), while
// a river text keeps the slope; "GNU" is no antelope; "get", "know" and
// "fall" are no noun themes.
TEST(DocGenerated, ReadingsAndContext) {
  const std::vector<Theme> money = generated_themes(
      {"Consumer prices rose by four percent in the year to June, the sharpest increase since the oil shock.",
       "Inflation has now been above the central bank's target for eighteen months. Analysts expect the bank to "
       "raise interest rates by half a point at its meeting next week, which would push mortgage payments higher."});
  bool bank = false;
  for (const Theme& t : money) {
    EXPECT_EQ(t.text.find("<slope>"), std::string::npos) << t.text;
    bank = bank || t.text.rfind("bank ", 0) == 0 || t.text.rfind("central_bank ", 0) == 0;
  }
  EXPECT_TRUE(bank) << ::testing::PrintToString(money);
  const std::vector<Theme> river =
      generated_themes({"The river burst its banks after a night of rain, and the water covered the bank up to "
                        "the willows. The bank of the river is steep and muddy."});
  EXPECT_TRUE(has_theme(river, "bank <slope>")) << ::testing::PrintToString(river);
  const std::vector<Theme> software = generated_themes(
      {"GNU grep searches files for lines that match a pattern. GNU grep is the GNU version of the tool, and the "
       "GNU project maintains it with the other GNU utilities."});
  EXPECT_TRUE(has_theme(software, "GNU <GNU>")) << ::testing::PrintToString(software);
  for (const Theme& t : software) EXPECT_EQ(t.text.find("gnus"), std::string::npos) << t.text;
  const std::vector<Theme> verbs = generated_themes(
      {"When prices fall, shoppers get more for their money, and they know it. Get the facts before prices fall "
       "again; everyone who knows the market gets ready for the fall."});
  for (const Theme& t : verbs) {
    const std::string head = t.text.substr(0, t.text.find(' '));
    for (const char* verb : {"get", "gets", "know", "knows", "fall", "falls"}) EXPECT_NE(head, verb) << t.text;
  }
}

// A text in capitals holds its function words in capitals: "OR", "IN",
// "AS" and "AN" there are no states or degrees, while a state written
// beside a name or a postal code stays one, in capitals too.
TEST(DocGenerated, FunctionWordsInCapitals) {
  const struct {
    const char* text;
    bool oregon;  // whether a theme names Oregon
  } cases[] = {
      {"THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED. IN NO EVENT SHALL THE "
       "AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF "
       "CONTRACT, TORT OR OTHERWISE.",
       false},
      {"To install it, run make. IN THE EVENT OF TROUBLE, CALL US OR WRITE TO THE OFFICE IN SALEM.", false},
      {"Our office is in Portland, OR, near the river. The company moved from Salem to Portland, OR last year.", true},
      {"SEND THE FORMS TO THE OFFICE AT 12 MAIN STREET, SALEM, OR 97301.", true},
  };
  for (const auto& c : cases) {
    const std::vector<Theme> themes = generated_themes({c.text});
    bool oregon = false;
    for (const Theme& t : themes) {
      const std::string head = t.text.substr(0, t.text.find(' '));
      for (const char* word : {"IN", "AS", "AN"}) EXPECT_NE(head, word) << c.text << ": " << t.text;
      for (const char* place : {"Indiana", "American_Samoa"})
        EXPECT_EQ(t.text.find(place), std::string::npos) << c.text << ": " << t.text;
      oregon = oregon || t.text.find("Oregon") != std::string::npos;
    }
    EXPECT_EQ(oregon, c.oregon) << c.text << ": " << ::testing::PrintToString(themes);
  }
}

// Letters glued to digits are a piece of one name: "argon2" is no gas,
// "IPv6" gives no "IPv"; a name the joining of names puts before a number
// ("Windows 95") keeps its theme.
TEST(DocGenerated, LettersGluedToDigitsAreNoTheme) {
  const std::vector<Theme> themes = generated_themes(
      {"The password is hashed with argon2 before it is stored. The archives are compressed with bzip2 and "
       "sent over IPv6 to the mirror. The parser uses libxml2, and the library is released under the LGPLv3.",
       "The installer still runs on Windows 95 and Windows 95 machines in the office, where the archives are "
       "unpacked and the password is checked again."});
  for (const Theme& t : themes) {
    const std::string head = t.text.substr(0, t.text.find(' '));
    for (const char* piece : {"argon", "Argon", "bzip", "Bzip", "IPv", "libxml", "Libxml", "LGPLv"})
      EXPECT_NE(head, piece) << ::testing::PrintToString(themes);
  }
  EXPECT_TRUE(std::any_of(themes.begin(), themes.end(), [](const Theme& t) {
    return t.text.find("Windows") != std::string::npos;
  })) << ::testing::PrintToString(themes);
}

TEST(DocGenerated, NewsText) {
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  const std::vector<std::uint8_t> bytes = built_image();
  ASSERT_FALSE(bytes.empty()) << lingtest::built_image_path();
  lingtest::ImageBytes image;
  ASSERT_EQ(lingtest::use_image(&image, bytes), "");
  const std::set<std::string> closed = closed_class();
  ASSERT_FALSE(closed.empty());
  AtiSession* s = nullptr;
  ASSERT_EQ(ataOpen(&s, nullptr), kAtaDone);
  for (const char* p : kNews) {
    std::vector<char> buf(p, p + std::strlen(p) + 1);
    ASSERT_EQ(ataText(s, buf.data(), static_cast<std::uint32_t>(std::strlen(p))), kAtaDone) << p;
  }
  ASSERT_EQ(ataText(s, nullptr, 0), kAtaDone);
  const AtiParaResult* r = s->results[s->result_count - 1];
  EXPECT_GT(r->theme_count, 0);
  EXPECT_LE(r->theme_count, 16);
  std::vector<Theme> themes;
  for (std::uint32_t k = 0; k < r->theme_count; ++k) {
    const std::string text = r->themes[k].text;
    themes.push_back({text, r->themes[k].share});
    const std::size_t blank = text.find(' ');
    const std::string head = text.substr(0, blank);
    EXPECT_FALSE(head.empty()) << text;
    EXPECT_EQ(head.find_first_of("<>"), std::string::npos) << text;
    if (blank != std::string::npos) {
      EXPECT_EQ(text.compare(blank, 2, " <"), 0) << text;
      EXPECT_EQ(text.back(), '>') << text;
      EXPECT_EQ(text.find_first_of("<>", blank + 2), text.size() - 1) << text;
    }
    std::string lowered = head;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(closed.count(lowered), 0u) << text;
  }
  EXPECT_TRUE(well_formed(themes));
  ataClose(&s);
}

}  // namespace
