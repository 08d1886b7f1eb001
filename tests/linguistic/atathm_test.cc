// Theme lists over builder images with small catalogues: the paths, the
// skips of the query list, alternative forms, related names, concept
// senses from the real embedded database, the catalog list's
// post-processing and the reader.  The themes are put into the session as
// a paragraph result of their own.
#include "linguistic/atathm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atadb.h"
#include "linguistic/atis.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"
#include "support/db_fixture.h"

namespace {

struct Entry {
  std::string text;
  std::uint32_t level, share, flags;
  bool operator==(const Entry& o) const {
    return text == o.text && level == o.level && share == o.share && flags == o.flags;
  }
};
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << e.text << " L" << e.level << " s" << e.share << " f0x" << std::hex << e.flags << std::dec << "}";
}

AtdatBuilder catalogue() {
  AtdatBuilder b;
  b.word("x", {0}, "");
  // Count nouns of the lexicon: a query adds their plurals.  The heads
  // "a1" and "b1" are no words of it and keep their singular.
  for (const char* w : {"kayak", "idea", "prime"}) b.word(w, {0, 13, 30}, "");
  auto under = [&](const char* term, const char* parent) {
    AtdatbEntry e;
    e.category = parent;
    b.term(term, e);
  };
  // boats, craft, things (the root).
  under("boats", "craft");
  under("craft", "things");
  under("canoe", "boats");
  // A path of four: skiffs, boats2, vessels, world.
  under("skiffs", "hulls");
  under("hulls", "vessels");
  under("vessels", "world");
  // Under the abstract root.
  under("notions", "abstract ideas and concepts");
  under("regions", "political geography");
  under("thought", "notions");
  // Under the second list's "economics", four from the root.
  under("rates", "economics");
  under("economics", "business");
  under("business", "commerce");
  // Related names of "x": x&1 and x&2 name concepts, x&3 does not exist.
  AtdatbEntry r1;
  r1.concept_term = "alpha";
  b.term("x&1", r1);
  AtdatbEntry r2;
  r2.concept_term = "beta gamma";
  b.term("x&2", r2);
  // A chain of twenty categories: c1 under c2 ... c19 under c20.
  for (int k = 1; k < 20; ++k) under(("c" + std::to_string(k)).c_str(), ("c" + std::to_string(k + 1)).c_str());
  // Roots and concepts need entries of their own for their texts.
  for (const char* root : {"things", "world", "commerce", "abstract ideas and concepts", "c20", "political geography",
                           "alpha", "beta gamma"})
    b.term(root, AtdatbEntry{});
  return b;
}

// The session with one paragraph result of the given themes.
class ThemeLists : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, catalogue().build()), "");
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
  }
  void TearDown() override {
    if (h_ != nullptr) ataRelease(&h_);
    if (s_ != nullptr) ataClose(&s_);
  }

  void result(const std::vector<std::pair<std::string, std::uint16_t>>& themes, std::uint32_t total) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    lingtest::add_result(s_, themes, total);
  }

  // The whole list of the generator.
  std::vector<Entry> list(int mode, std::uint32_t* total = nullptr) {
    if (h_ != nullptr) ataRelease(&h_);
    int rc = 0;
    switch (mode) {
      case kAtathmIndex: rc = ataQGen(s_, &h_, 0, 0, 0); break;
      case kAtathmQuery: rc = ataEGen(s_, &h_, 0, 0, 0); break;
      case kAtathmTheme: rc = ataTGen(s_, &h_, 0, 0, 0); break;
      default: rc = ataCGen(s_, &h_, 0, 0, 0);
    }
    EXPECT_EQ(rc, kAtaDone);
    std::vector<Entry> out;
    if (rc != kAtaDone) return out;
    std::vector<char> texts(h_->count * kAtathmText + kAtathmText);
    std::vector<std::uint32_t> lv(h_->count + 1), sh(h_->count + 1), fl(h_->count + 1);
    std::uint32_t t = 0, n = 0;
    EXPECT_EQ(ataTGet(h_, h_->count, &t, reinterpret_cast<char(*)[kAtathmText]>(texts.data()), lv.data(), sh.data(),
                      fl.data(), &n),
              kAtaDone);
    for (std::uint32_t k = 0; k < n; ++k) out.push_back({&texts[k * kAtathmText], lv[k], sh[k], fl[k]});
    if (total != nullptr) *total = t;
    return out;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  AtaHandle* h_ = nullptr;
};

TEST_F(ThemeLists, Expansion) {
  constexpr std::uint32_t Q = 0x20000;  // head usable as a query term (a head without blank)
  const struct {
    const char* name;
    int mode;
    std::vector<std::pair<std::string, std::uint16_t>> themes;
    std::vector<Entry> want;
  } cases[] = {
      {"path root first, head without a category of its own",
       kAtathmTheme,
       {{"kayak <boats>", 100}},
       {{"things", 1, 100, 0x801}, {"craft", 2, 100, 0x801}, {"boats", 3, 100, 0x801}, {"kayak", 4, 100, 0x1}}},
      {"head with a category of its own keeps 0x800",
       kAtathmTheme,
       {{"canoe <boats>", 90}},
       {{"things", 1, 90, 0x801}, {"craft", 2, 90, 0x801}, {"boats", 3, 90, 0x801}, {"canoe", 4, 90, 0x801}}},
      {"capitalised category equal to its head", kAtathmTheme, {{"Paris <Paris>", 50}}, {{"Paris", 1, 50, 0x9}}},
      {"lower-case category equal to its head", kAtathmTheme, {{"rain <rain>", 50}}, {{"rain", 1, 50, 0x21}}},
      {"bare head, blanks from '_'", kAtathmTheme, {{"big_boat", 7}}, {{"big boat", 1, 7, 0x1}}},
      {"catalog mode has no path mark",
       kAtathmCatalog,
       {{"canoe <boats>", 90}},
       {{"things", 1, 90, 0x1}, {"craft", 2, 0, 0x1}, {"boats", 3, 0, 0x1}, {"canoe", 4, 0, 0x1}}},
      // skiffs, hulls, vessels, world: skip 2 + 1 leaves skiffs at w ÷ 5; boats,
      // craft, things: skip 3 leaves nothing and the head stands at level 1.
      // Heads without blank are query terms; a plural is an alternative form.
      {"query: two themes, four names in neither list: skip 3",
       kAtathmQuery,
       {{"dinghy <skiffs>", 100}, {"kayak <boats>", 60}},
       {{"skiffs", 1, 20, 0x801}, {"dinghy", 2, 100, 0x1 | Q}, {"kayak", 1, 60, 0x1 | Q}, {"kayaks", 2, 30, 0x41}}},
      {"query: one theme under the abstract root: the head only",
       kAtathmQuery,
       {{"idea <notions>", 80}},
       {{"idea", 1, 80, 0x1 | Q}, {"ideas", 2, 40, 0x41}}},
      // "economics" two below the root: skip 4 - 2 = 2.
      {"query: second list",
       kAtathmQuery,
       {{"prime <rates>", 100}, {"a1 <a1>", 1}, {"b1 <b1>", 1}},
       {{"economics", 1, 20, 0x801},
        {"rates", 2, 25, 0x801},
        {"prime", 3, 100, 0x1 | Q},
        {"primes", 4, 50, 0x41},
        {"a1", 1, 1, 0x21 | Q},
        {"b1", 1, 1, 0x21 | Q}}},
      {"query: related names at half share",
       kAtathmQuery,
       {{"x", 40}},
       {{"x", 1, 40, 0x1}, {"alpha", 2, 20, 0x81}, {"beta gamma", 2, 20, 0x81}}},
      {"marks: the abstract subtree",
       kAtathmTheme,
       {{"idea <notions>", 8}},
       {{"abstract ideas and concepts", 1, 8, 0x802}, {"notions", 2, 8, 0x802}, {"idea", 3, 8, 0x2}}},
      {"marks: catalog mode's marks stand alone",
       kAtathmCatalog,
       {{"thought <notions>", 8}},
       {{"abstract ideas and concepts", 1, 8, 0x2}, {"notions", 2, 0, 0x2}, {"thought", 3, 0, 0x2}}},
      {"catalog mode: a head without category takes its group with it",
       kAtathmCatalog,
       {{"idea <notions>", 8}, {"plain", 3}},
       {{"plain", 1, 3, 0x1}}},
      {"marks: the geography subtree and the entry before it; the next group ends it",
       kAtathmTheme,
       {{"rain <rain>", 5}, {"Lyon <regions>", 8}, {"snow <snow>", 5}},
       {{"rain", 1, 5, 0x30},
        {"political geography", 1, 8, 0x810},
        {"regions", 2, 8, 0x810},
        {"Lyon", 3, 8, 0x10},
        {"snow", 1, 5, 0x21}}},
      {"theme list: a path of twenty is cut at sixteen names, 17 entries", kAtathmTheme, {{"y <c1>", 9}}, {}},
  };
  // The default settings have atist_FOCUS: the theme list (mode 3) may put
  // a category under its parent in place of a light later theme.
  for (const auto& c : cases) {
    result(c.themes, 300);
    const std::vector<Entry> got = list(c.mode);
    if (c.want.empty()) {
      EXPECT_EQ(got.size(), 17u) << c.name;
      if (!got.empty()) {
        EXPECT_EQ(got.front().text, "c16") << c.name;
      }
      continue;
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST_F(ThemeLists, FocusAddsTheParentCategory) {
  s_->settings->thmctr_atis = atist_FOCUS;
  result({{"canoe <boats>", 100}, {"lake <lake>", 10}}, 110);
  const std::vector<Entry> got = list(kAtathmTheme);
  // "boats <craft>" replaced the light "lake" at half the weight.
  const std::vector<Entry> want = {{"things", 1, 100, 0x801}, {"craft", 2, 100, 0x801}, {"boats", 3, 100, 0x801},
                                   {"canoe", 4, 100, 0x801},  {"things", 1, 50, 0x801}, {"craft", 2, 50, 0x801},
                                   {"boats", 3, 50, 0x801}};
  EXPECT_EQ(got, want);
}

// A theme that is its own category ("boats <boats>", the text before '<'
// ending in a blank) is left alone: its category under its parent would
// be a second "boats" theme in place of "lake".
TEST_F(ThemeLists, FocusLeavesAThemeThatIsItsOwnCategory) {
  s_->settings->thmctr_atis = atist_FOCUS;
  result({{"boats <boats>", 100}, {"lake", 10}}, 110);
  const std::vector<Entry> want = {{"boats", 1, 100, 0x21}, {"lake", 1, 10, 0x1}};
  EXPECT_EQ(list(kAtathmTheme), want);
}

TEST_F(ThemeLists, CatalogListKeepsCatalogueGroups) {
  // "kayak" has no category of its own and leaves its group, which is then
  // a shorter copy of the first: it goes, and the first group gains the
  // share after its first entry (60); so does the second canoe group (40).
  // A bare head stays a level-1 entry.
  result({{"canoe <boats>", 100}, {"kayak <boats>", 60}, {"canoe_ <boats>", 40}, {"plain", 20}}, 200);
  std::uint32_t total = 0;
  const std::vector<Entry> got = list(kAtathmCatalog, &total);
  const std::vector<Entry> want = {
      {"things", 1, 200, 0x1}, {"craft", 2, 0, 0x1}, {"boats", 3, 0, 0x1}, {"canoe", 4, 0, 0x1}, {"plain", 1, 20, 0x1}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(total, 200u / (255u / 220u));
}

TEST_F(ThemeLists, ReaderHandsOutInSteps) {
  std::vector<std::pair<std::string, std::uint16_t>> themes;
  for (int k = 0; k < 10; ++k) themes.push_back({"h" + std::to_string(k) + " <boats>", 10});
  result(themes, 100);
  ASSERT_EQ(ataTGen(s_, &h_, 0, 0, 0), kAtaDone);
  ASSERT_EQ(h_->count, 40u);
  std::uint32_t total = 0, n = 99;
  std::uint32_t levels[16];
  EXPECT_EQ(ataTGet(h_, 16, &total, nullptr, levels, nullptr, nullptr, &n), kAtaMore);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(total, 100u);
  EXPECT_EQ(ataTGet(h_, 16, &total, nullptr, levels, nullptr, nullptr, &n), kAtaMore);
  EXPECT_EQ(n, 16u);
  EXPECT_EQ(ataTGet(h_, 16, &total, nullptr, levels, nullptr, nullptr, &n), kAtaDone);
  EXPECT_EQ(n, 8u);
  EXPECT_EQ(ataTGet(h_, 16, &total, nullptr, levels, nullptr, nullptr, &n), kAtaDone);
  EXPECT_EQ(n, 0u);
  AtaHandle fake{};
  EXPECT_EQ(ataTGet(&fake, 1, &total, nullptr, nullptr, nullptr, nullptr, &n), kAtaNothing);
}

TEST_F(ThemeLists, GeneratorResults) {
  AtaHandle* h = nullptr;
  EXPECT_EQ(ataQGen(nullptr, &h, 0, 0, 0), kAtaNothing);
  ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
  EXPECT_EQ(ataQGen(s_, &h, 0, 0, 0), kAtaNothing) << "no result";
  result({}, 0);
  EXPECT_EQ(ataQGen(s_, &h, 0, 0, 0), kAtaNothing) << "no themes";
  result({{"a <b>", 1}, {"c", 2}, {"d", 3}}, 6);
  EXPECT_EQ(ataTGen(s_, &h, 9, 0, 0), kAtaNothing) << "paragraph past the results";
  ASSERT_EQ(ataTGen(s_, &h, 0, 1, 2), kAtaDone) << "sub-list: the result itself, two themes";
  EXPECT_EQ(h->count, 3u);
  EXPECT_EQ(ataRelease(&h), kAtaDone);
  EXPECT_EQ(h, nullptr);
}

// An analysis session over the database of a test, closed with it.
class SessionTest : public support::DbZynsysTest {
 protected:
  void TearDown() override {
    if (s_ != nullptr) {
      atadbClose(s_);
      ataClose(&s_);
    }
    DbZynsysTest::TearDown();
  }
  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
};

// Concept senses of a theme without category, from AT$LN_sense.
class ThemeSenses : public SessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DbZynsysTest::SetUp());
    for (const auto& [sense, weight] :
         std::vector<std::pair<std::string, int>>{{"money_place", 40}, {"river_side", 20}, {"tilt", 0}})
      ASSERT_EQ(exec(&zyn_, "insert into AT$LN_sense (Concept_Sense, Concept_Weight, Usage, Lexicon_word) values ('" +
                                sense + "', " + std::to_string(weight) + ", 'n', 'bank')"),
                0);
    ASSERT_EQ(vcicommit(&zyn_), 0);
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, catalogue().build()), "");
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
    ASSERT_EQ(atadbOpen(s_, &lda_), 0);
  }
};

// The theme list of a session whose one result is the theme `theme` of
// weight 100: refreshed, the result set, the list made and read (at most
// 8 entries).
std::vector<Entry> theme_list(AtiSession* s, const char* theme) {
  std::vector<Entry> got;
  EXPECT_EQ(ataRefresh(s, nullptr), kAtaDone);
  auto* r = static_cast<AtiParaResult*>(satAllocZero(1, sizeof(AtiParaResult), __FILE__, __LINE__));
  r->texts = static_cast<char*>(satAllocZero(std::strlen(theme) + 8, 1, __FILE__, __LINE__));
  std::strcpy(r->texts, theme);
  r->themes = static_cast<AtiTheme*>(satAllocZero(1, sizeof(AtiTheme), __FILE__, __LINE__));
  r->themes[0] = {100, r->texts};
  r->theme_count = 1;
  r->total = 100;
  s->results[s->result_count++] = r;
  AtaHandle* h = nullptr;
  EXPECT_EQ(ataEGen(s, &h, 0, 0, 0), kAtaDone);
  if (h == nullptr) return got;
  char texts[8][kAtathmText];
  std::uint32_t lv[8], sh[8], fl[8], n = 0, total = 0;
  EXPECT_EQ(ataTGet(h, 8, &total, texts, lv, sh, fl, &n), kAtaDone);
  for (std::uint32_t i = 0; i < n; ++i) got.push_back({texts[i], lv[i], sh[i], fl[i]});
  ataRelease(&h);
  return got;
}

TEST_F(ThemeSenses, OneLevelBelowWithTheirShare) {
  const std::vector<Entry> got = theme_list(s_, "bank");
  // Share 100 ÷ ((2 × 40) ÷ W): 50 for 40, 25 for 20; weight 0 is left out.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "bank");
  EXPECT_EQ(got[1], (Entry{"money place", 2, 50, 0x5}));
  EXPECT_EQ(got[2].text, "river side");
  EXPECT_EQ(got[2].share, 25u);
  EXPECT_EQ(got[2].flags, 0x5u);
}

// The image the build made.
const std::vector<std::uint8_t>& built_image() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::ifstream in(lingtest::built_image_path(), std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// The query list of `text` (a one-paragraph document, as the theme lexer
// analyses a theme query), all its entries.
std::vector<Entry> query_list(AtiSession* s, const std::string& text) {
  atis* set = s->settings;
  const auto doc_min = set->atits->DocMin_atits, par_min = set->atits->ParMin_atits;
  const auto control = set->thmctr_atis;
  set->atits->DocMin_atits = set->atits->ParMin_atits = 0;
  set->thmctr_atis |= atist_NOPND;
  std::vector<Entry> out;
  std::vector<char> buf(text.begin(), text.end());
  buf.push_back('\0');
  EXPECT_EQ(ataRefresh(s, nullptr), kAtaDone);
  EXPECT_EQ(ataText(s, buf.data(), static_cast<std::uint32_t>(text.size())), kAtaDone);
  EXPECT_EQ(ataText(s, nullptr, 0), kAtaDone);
  AtaHandle* h = nullptr;
  if (ataEGen(s, &h, 0, 0, 16) == kAtaDone) {
    static char texts[600][kAtathmText];
    std::uint32_t lv[600], sh[600], fl[600], n = 0, total = 0;
    ataTGet(h, 600, &total, texts, lv, sh, fl, &n);
    for (std::uint32_t i = 0; i < n; ++i) out.push_back({texts[i], lv[i], sh[i], fl[i]});
    ataRelease(&h);
  }
  set->atits->DocMin_atits = doc_min;
  set->atits->ParMin_atits = par_min;
  set->thmctr_atis = control;
  return out;
}

// Related names over the shipped catalogue: a query of a proper noun lists
// the other names of its synset one level below it, flagged 0x80.
TEST(ShippedLists, RelatedNames) {
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  lingtest::ImageBytes image;
  ASSERT_EQ(lingtest::use_image(&image, built_image()), "");
  AtiSession* s = nullptr;
  ASSERT_EQ(ataOpen(&s, nullptr), kAtaDone);
  const std::vector<Entry> list = query_list(s, "United States");
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list[0].text, "United States");
  std::vector<std::string> related;
  for (const Entry& e : list)
    if ((e.flags & 0x80) != 0 && e.level == list[0].level + 1) related.push_back(e.text);
  for (const char* name : {"United States of America", "USA", "US", "America"})
    EXPECT_NE(std::find(related.begin(), related.end(), name), related.end())
        << name << " " << ::testing::PrintToString(list);
  ataClose(&s);
}

// Concept senses of the shipped image: AT$LN_sense filled from it (the
// rows vlm create loads), the lookup and the query list's senses of a
// theme without category.
class ShippedSenses : public SessionTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DbZynsysTest::SetUp());
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, built_image()), "");
    ASSERT_EQ(ataldLoad(&zyn_), 0);
    ASSERT_EQ(vcicommit(&zyn_), 0);
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
    ASSERT_EQ(atadbOpen(s_, &lda_), 0);
  }
};

TEST_F(ShippedSenses, LoadedAndLookedUp) {
  std::size_t rows = 0, at = 0;
  AtdatSense row{};
  while (atdatSenseRow(atdatImage()->senses, &at, &row)) ++rows;
  EXPECT_EQ(column("select count(*) from AT$LN_sense"), std::to_string(rows));
  char senses[kAtaldMaxSenses][kAtaldText];
  std::uint32_t weights[kAtaldMaxSenses], usages[kAtaldMaxSenses], count = 0;
  ataldSense(s_, "bank", senses, weights, usages, &count);
  ASSERT_EQ(count, 4u);
  const char* names[] = {"slope", "depository financial institution", "bank (ridge)", "bank (array)"};
  const std::uint32_t expected[] = {25, 20, 2, 1};
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(senses[i], names[i]);
    EXPECT_EQ(weights[i], expected[i]);
    EXPECT_EQ(usages[i], static_cast<std::uint32_t>('c'));
  }
  ataldSense(s_, "inflation", senses, weights, usages, &count);
  EXPECT_EQ(count, 0u);  // one tagged reading: no row
}

TEST_F(ShippedSenses, QueryListOfAThemeWithoutCategory) {
  const std::vector<Entry> got = theme_list(s_, "banks");
  // Share 100 ÷ ((2 × 25) ÷ W): 50 for 25 and for 20 (the divisor 2 in
  // integers), 4 for 2, 2 for 1.
  const std::vector<Entry> expected{{"banks", 1, 100, 0x1},
                                    {"slope", 2, 50, 0x5},
                                    {"depository financial institution", 2, 50, 0x5},
                                    {"bank (ridge)", 2, 4, 0x5},
                                    {"bank (array)", 2, 2, 0x5}};
  EXPECT_EQ(got, expected);
}

}  // namespace
