// Term analysis over a builder image of a few dozen words with a small
// user dictionary and catalogue: empty terms, function words, the default
// features of unknown words, comparatives, plurals, the score and its
// clamp, the texts and their translation, the case rules, the dictionary's
// entries; and one group over the image the build made.
#include "linguistic/atiterm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiacc.h"
#include "linguistic/atis.h"
#include "linguistic/atiu.h"
#include "linguistic/atpil.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/ling_term.h"
#include "linguistic/tools/atdatb.h"

namespace {

// Feature numbers of the slots the words are given (slot s is feature s - 2).
constexpr int kNoun = 0, kProper = 1, kVerb = 3, kAdjective = 5, kSingular = 13, kPlural = 14, kCount = 30, kMass = 31,
              kInvariable = 32;

AtdatBuilder lexicon() {
  AtdatBuilder b;
  for (const char* w : {"the", "into"}) b.word(w, {}, "");  // function words: no part of speech
  b.word("about", {516}, "");                               // an orienter among them
  for (const char* w : {"fat", "happy", "big"}) b.word(w, {kAdjective}, "");
  for (const char* w : {"city", "boy", "box", "month", "company", "aBC"}) b.word(w, {kNoun, kSingular, kCount}, "");
  b.word("widget", {kNoun}, "");
  b.word("ice_cream", {kNoun}, "");
  b.word("cheese", {kNoun, kSingular, kMass}, "");
  // As the generated image marks them: a plural that is a lemma of its own,
  // and a noun ending in 's' that has no plural.
  b.word("rate", {kNoun, kSingular, kCount}, "");
  b.word("rates", {kNoun, kPlural, kCount}, "");
  b.word("news", {kNoun, kSingular, kCount, kInvariable}, "");
  b.word("mouse", {kNoun, kSingular, kCount}, "~n mice");
  b.word("ran", {kVerb}, "~i run");
  b.word("asis", {kNoun}, "~i ASIS");
  b.word("omit", {kNoun}, "~i OMIT");
  b.word("quick", {kAdjective}, "~m quickness");
  b.word("slow", {kAdjective}, "~m slowness");
  for (const char* w : {"jaguar", "puma"}) b.word(w, {kNoun, kProper}, "");
  // Every penalty at once: the sum falls below 0.
  b.word("nothingness", {kNoun, 483, 485, 316, 486, 508, 278, 526}, "");
  AtdatbEntry widget;
  widget.category = "hand tools, small";
  b.term("widget", widget);
  b.term("hand tools, small", AtdatbEntry{});
  return b;
}

const char* kDictionary =
    ".PN\nIbm\n"
    ".LEX\nzorbia\n+PLACENOUN\njaguar\n-COMMONNOUN\npuma\n-PROPERNOUN\n"
    ".NOMINALS\nquick $delete\n";

class Term : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    ASSERT_EQ(rig_.open(kDictionary, 0), "");
    exact_.emplace();
    atNewDoc();
  }

  // Analyses `term` with the flags; the result of atiTerm.
  int analyse(const std::string& term, std::uint32_t thmctr = 0) {
    rig_.session->settings->thmctr_atis = thmctr;
    std::memset(buf_, 0, sizeof buf_);
    std::snprintf(buf_, sizeof buf_, "%s", term.c_str());
    rec_->mode = 1;
    return atiTerm(rig_.session, buf_, rec_.get());
  }
  static bool slot(int s) { return atWork().features[s] != 0; }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  lingtest::TermRig rig_;
  std::optional<lingtest::ExactWord> exact_;  // the parser word in a block of exactly its size
  std::unique_ptr<AtiTermRecord> rec_ = std::make_unique<AtiTermRecord>();
  char buf_[80];
};

TEST_F(Term, EmptyTermsLeaveTheNumbers) {
  for (const char* t : {"", "|tail"}) {
    rec_->score = 777;
    rec_->excluded = 5;
    rec_->common = 9;
    std::snprintf(rec_->theme, sizeof rec_->theme, "old");
    EXPECT_EQ(analyse(t), 0) << t;
    EXPECT_EQ(rec_->score, 777u) << t;
    EXPECT_EQ(rec_->excluded, 5) << t;
    EXPECT_EQ(rec_->common, 9) << t;
    EXPECT_STREQ(rec_->theme, "") << t;  // the texts are cleared first
  }
}

TEST_F(Term, FunctionWords) {
  const struct {
    const char* term;
    bool early;  // rejected at once: texts stay empty, the score as it was
  } cases[] = {{"the", true}, {"into", true}, {"about", false}};
  for (const auto& c : cases) {
    rec_->score = 4242;
    ASSERT_EQ(analyse(c.term), 1) << c.term;
    EXPECT_EQ(rec_->excluded, 1) << c.term;  // "about" is analysed whole and excluded by its score
    EXPECT_EQ(rec_->score == 4242, c.early) << c.term;
    EXPECT_EQ(rec_->theme[0] == '\0', c.early) << c.term;
  }
}

TEST_F(Term, UnknownWordsGetDefaults) {
  const struct {
    const char* term;
    std::vector<int> set, clear;
  } cases[] = {
      {"quickly", {6, 451}, {2, 7, 518}},
      {"greenish", {7, 451}, {2, 6, 518}},
      {"gizmos", {2, 16, 32, 37, 518, 451}, {3, 6, 7, 15}},
      {"gizmo", {2, 15, 32, 37, 518, 451}, {16}},
      {"Zorbly", {3, 451}, {6, 2}},  // capitalised: a proper noun, no adverb
      {"Zorb", {3, 15, 451}, {2, 518}},
      {"wide_gizmo", {2, 15, 451}, {6}},  // a compound takes no ending
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term), 1) << c.term;
    for (int s : c.set) EXPECT_TRUE(slot(s)) << c.term << " slot " << s;
    for (int s : c.clear) EXPECT_FALSE(slot(s)) << c.term << " slot " << s;
  }
}

TEST_F(Term, Comparatives) {
  const struct {
    const char* term;
    int excluded;
  } cases[] = {
      {"fatter", 1},   // fat is in the lexicon
      {"happier", 1},  // happy
      {"biggest", 1},  // a superlative
      {"bluer", 0},    // no base: a noun
      {"gizmoiest", 1},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term), 1) << c.term;
    EXPECT_EQ(rec_->excluded, c.excluded) << c.term;
  }
  analyse("bluer");
  EXPECT_TRUE(slot(2));
  EXPECT_FALSE(slot(323));
}

TEST_F(Term, Forms) {
  const struct {
    const char* term;
    const char* plural;
    const char* index;
  } cases[] = {
      {"city", "cities", ""}, {"boy", "boys", ""},   {"box", "boxes", ""}, {"month", "months", ""},
      {"aBC", "aBCS", ""},    {"mouse", "mice", ""}, {"ran", "", "run"},   {"asis", "", ""},
      {"omit", "", ""},       {"widget", "", ""},  // not a count noun: no plural
      {"gizmo", "", ""},                           // no word of the lexicon: its plural is unattested
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term), 1) << c.term;
    EXPECT_STREQ(rec_->plural_form, c.plural) << c.term;
    EXPECT_STREQ(rec_->index_form, c.index) << c.term;
  }
}

TEST_F(Term, Scores) {
  const struct {
    const char* term;
    std::uint32_t score;
    int excluded;
  } cases[] = {
      {"company", 1060, 0},   // 1,000 + 20 noun + 40 index head
      {"gizmos", 1280, 0},    // + 20 concrete + 200 orienter (not in the lexicon: no more)
      {"Zorb", 1260, 0},      // + 20 noun + 40 index head + 200 proper
      {"nothingness", 0, 1},  // 1,060 - 1,000 of penalties - 500 topicalizer: below 0
      {"fat", 702, 1},        // 1,000 + 2 adjective - 300: no noun, nominal or concept
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term), 1) << c.term;
    EXPECT_EQ(rec_->score, c.score) << c.term;
    EXPECT_EQ(rec_->excluded, c.excluded) << c.term;
  }
}

TEST_F(Term, MultiWordNounIsCountAndMass) {
  ASSERT_EQ(analyse("ice cream"), 1);
  EXPECT_NE(rec_->count, 0);
  EXPECT_NE(rec_->mass, 0);
  EXPECT_TRUE(slot(32) && slot(33));
  ASSERT_EQ(analyse("widget"), 1);  // one word: neither
  EXPECT_EQ(rec_->count, 0);
  EXPECT_EQ(rec_->mass, 0);
}

TEST_F(Term, Texts) {
  const struct {
    const char* term;
    std::uint32_t thmctr;
    const char* theme;
    const char* mass;
    const char* concept_name;
  } cases[] = {
      {"ice cream", 0, "ice_cream <ice_cream>", "", ""},  // blanks as '_', but the one before '<'
      {"widget", atist_CONCEPT, "widget <hand_tools,_small>", "", "hand_tools,_small"},  // '@' as ','
      {"widget", 0, "widget <widget>", "", ""},
      {"cheese", 0, "cheese <cheese>", "cheese <cheese>", ""},
      {"city", 0, "cities <cities>", "", ""},
      {"rate", 0, "rates <rates>", "", ""},
      {"rates", 0, "rates <rates>", "", ""},  // already plural: not "rateses"
      {"news", 0, "news <news>", "", ""},     // invariable: not "newses"
      {"ran", 0, "run <run>", "", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term, c.thmctr), 1) << c.term;
    EXPECT_STREQ(rec_->theme, c.theme) << c.term;
    EXPECT_STREQ(rec_->mass_text, c.mass) << c.term;
    EXPECT_STREQ(rec_->concept_name, c.concept_name) << c.term;
  }
}

TEST_F(Term, CaseForms) {
  const struct {
    const char* term;
    std::uint32_t thmctr;
    const char* text;  // the term text after the analysis
  } cases[] = {
      {"IBM", atist_ALLCAP, "Ibm"},  // the user dictionary knows only Ibm
      {"IBM", 0, "IBM"},
      {"at&t", atist_ALLLOW, "AT&T"},
      {"a&p", atist_ALLLOW, "A&P"},
      {"at&t", 0, "at&t"},
      {"mcdonald", atist_ALLLOW, "McDonald"},
      {"xiv", atist_ALLLOW, "XIV"},
      {"nbc", atist_ALLLOW, "NBC"},
      {"strong", atist_ALLLOW, "strong"},
      {"schmidt", atist_ALLLOW, "schmidt"},
      {"ibm", atist_ALLLOW, "Ibm"},  // the dictionary's capital first letter
      {"company's", 0, "company"},
      {"gizmo's", 0, "gizmo"},
      {"gizmos'", 0, "gizmos"},
      {"super-widget", atist_CONCEPT, "super-widget"},
      {"super-Widget", atist_CONCEPT, "Super-Widget"},  // a head with a capital
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term, c.thmctr), 1) << c.term;
    EXPECT_STREQ(rec_->term, c.text) << c.term << " " << c.thmctr;
  }
  // A hyphenated unknown word takes its head's features.
  analyse("super-widget", atist_CONCEPT);
  EXPECT_FALSE(slot(451));
  EXPECT_NE(rec_->common, 0);
}

TEST_F(Term, HeadWithCapitalWhenTheDocumentWeighsIt) {
  atiaccAdd("widget <>", 3, kAtiaccParagraph);
  atiaccAdd("Widget <>", 10, kAtiaccParagraph);  // more than three times as heavy
  // The capital shows in the theme text; the term text keeps the case
  // it was written in.
  analyse("super-widget", atist_CONCEPT);
  EXPECT_STREQ(rec_->theme, "Super-widget <Super-widget>");
  EXPECT_STREQ(rec_->term, "super-widget");
  atiaccAdd("widget <>", 1, kAtiaccParagraph);  // 3 x 4 is no longer below 10
  analyse("super-widget", atist_CONCEPT);
  EXPECT_STREQ(rec_->theme, "super-widget <super-widget>");
}

// The remembered analyses (the user dictionary empty: nothing else is
// remembered) answer as a fresh analysis of the same term, in every
// document: one that the document's theme weights decide is made again.
class TermRemembered : public Term {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    ASSERT_EQ(rig_.open("", 0), "");
    // A dictionary that was never read holds no words (reading one, even
    // an empty one, enters the empty word).
    atiuFree(rig_.dict);
    rig_.dict = rig_.session->settings->udict = atiuOpen(rig_.session);
    ASSERT_NE(rig_.dict, nullptr);
    ASSERT_EQ(rig_.dict->words, 0u);
    exact_.emplace();
    atNewDoc();
  }
  void TearDown() override { atiTermForget(); }

  // The record's texts and numbers after an analysis of `term`, by
  // atiTermRemembered (`remembered`) or atiTerm.
  std::string outcome(const std::string& term, std::uint32_t thmctr, bool remembered) {
    rig_.session->settings->thmctr_atis = thmctr;
    std::memset(buf_, 0, sizeof buf_);
    std::snprintf(buf_, sizeof buf_, "%s", term.c_str());
    rec_->mode = 1;
    const int rc =
        remembered ? atiTermRemembered(rig_.session, buf_, rec_.get()) : atiTerm(rig_.session, buf_, rec_.get());
    const AtiTermRecord& r = *rec_;
    std::string out = std::to_string(rc) + " " + std::to_string(r.score) + " " + std::to_string(r.excluded);
    for (const char* text : {r.term, r.display, r.theme, r.mass_text, r.nominal_text, r.concept_parent_text,
                             r.plural_form, r.index_form, r.nominal_form, r.concept_name, r.concept_parent})
      out += std::string("|") + text;
    for (std::int32_t n : {r.common, r.proper, r.verb, r.adjective, r.singular, r.plural, r.mass, r.count, r.index_head,
                           r.weak_index_head, r.orienter})
      out += " " + std::to_string(n);
    return out;
  }
};

TEST_F(TermRemembered, AnswersAsAFreshAnalysisInEveryDocument) {
  const struct {
    const char* term;
    std::uint32_t thmctr;
    std::int32_t lower, capital;  // the document's weights of "widget <>" and "Widget <>"
    const char* theme;            // the theme text of the analysis
  } cases[] = {
      {"super-widget", atist_CONCEPT, 0, 0, "super-widget <super-widget>"},
      {"super-widget", atist_CONCEPT, 3, 10, "Super-widget <Super-widget>"},  // the capital weighs more
      {"super-widget", atist_CONCEPT, 4, 10, "super-widget <super-widget>"},
      {"super-widget", atist_CONCEPT, 0, 0, "super-widget <super-widget>"},
      {"company", 0, 0, 0, "companies <companies>"},
      {"company", atist_CONCEPT, 0, 0, "companies <companies>"},
      {"mouse", 0, 0, 0, "mice <mice>"},
      {"the", 0, 0, 0, ""},
      {"Zorb", 0, 0, 0, "Zorb <Zorb>"},
  };
  for (const auto& c : cases) {
    atNewDoc();  // a document of its own, with these weights
    if (c.lower != 0) atiaccAdd("widget <>", c.lower, kAtiaccParagraph);
    if (c.capital != 0) atiaccAdd("Widget <>", c.capital, kAtiaccParagraph);
    const std::string fresh = outcome(c.term, c.thmctr, false);
    EXPECT_STREQ(rec_->theme, c.theme) << c.term << " " << c.lower << " " << c.capital;
    for (int round = 0; round < 2; ++round)  // analysed, then remembered
      EXPECT_EQ(outcome(c.term, c.thmctr, true), fresh) << c.term << " " << c.lower << " " << c.capital << " " << round;
  }
}

// The whole record after an analysis: every text and every number, from a
// record whose bytes were all `fill` before.
std::string whole_record(const AtiTermRecord& r) {
  std::string out = std::to_string(r.score) + " " + std::to_string(r.mode);
  for (const char* text :
       {r.term, r.display, r.theme, r.mass_text, r.nominal_text, r.nominal_concept_text, r.nominal_concept_parent_text,
        r.concept_parent_text, r.plural_form, r.index_form, r.nominal_form, r.concept_name, r.concept_parent,
        r.nominal_concept, r.nominal_concept_parent})
    out += std::string("|") + text;
  for (std::int32_t n : {r.common,        r.proper,   r.verb,        r.adverb,         r.adjective,
                         r.singular,      r.plural,   r.mass,        r.count,          r.excluded,
                         r.abstract,      r.concrete, r.index_head,  r.global_index,   r.weak_index_head,
                         r.unclear,       r.useless,  r.weak_word,   r.weak_adjective, r.meaningless,
                         r.needs_support, r.orienter, r.topicalizer, r.strong_noun,    r.invariable})
    out += " " + std::to_string(n);
  return out;
}

// A remembered analysis gives back every text and number of the record as
// the fresh analysis left them, whatever the record held before: texts
// that were empty stay empty, and an analysis that rejected the term early
// leaves the numbers as they were, as atiTerm does.
TEST_F(TermRemembered, GivesBackTheWholeRecord) {
  const struct {
    const char* term;
    std::uint32_t thmctr;
  } cases[] = {
      {"company", atist_CONCEPT},
      {"mouse", 0},
      {"cheese", 0},
      {"ran", atist_CONCEPT},
      {"slow", atist_CONCEPT},
      {"the", 0},
      {"Zorb", 0},
      {"nothingness", 0},
      {"ice cream", 0},
      {"widget", atist_CONCEPT},
      {"fatter", 0},
      {"aBC", 0},
      {"news", 0},
      {"rates", 0},
  };
  for (const std::uint8_t fill : {0x00, 0x5A}) {
    atiTermForget();
    for (const auto& c : cases) {
      std::memset(rec_.get(), fill, sizeof *rec_);
      outcome(c.term, c.thmctr, false);
      const std::string fresh = whole_record(*rec_);
      for (int round = 0; round < 2; ++round) {  // analysed, then remembered
        std::memset(rec_.get(), fill, sizeof *rec_);
        outcome(c.term, c.thmctr, true);
        EXPECT_EQ(whole_record(*rec_), fresh) << c.term << " " << int(fill) << " " << round;
      }
    }
  }
}

// An emptied record reads as a zero-filled one: every number, the mode and
// the score 0 and every text empty, the unused chain and further texts too.
TEST(TermHelpers, AClearedRecordReadsAsZeroFilled) {
  auto zero = std::make_unique<AtiTermRecord>();
  std::memset(zero.get(), 0, sizeof *zero);
  for (const std::uint8_t fill : {0x00, 0x01, 0x5A, 0xFF}) {
    auto rec = std::make_unique<AtiTermRecord>();
    std::memset(rec.get(), fill, sizeof *rec);
    atiTermClear(rec.get());
    EXPECT_EQ(whole_record(*rec), whole_record(*zero)) << int(fill);
    for (std::size_t k = 0; k < kAtiTermChain; ++k) {
      EXPECT_EQ(rec->chain[k][0], '\0') << int(fill) << " " << k;
      EXPECT_EQ(rec->further[k][0], '\0') << int(fill) << " " << k;
    }
  }
}

TEST_F(Term, DictionaryEntries) {
  analyse("quick");
  EXPECT_STREQ(rec_->nominal_form, "");  // "$delete"
  analyse("slow");
  EXPECT_STREQ(rec_->nominal_form, "slowness");
  analyse("zorbia");  // PLACENOUN 1: a place, no unknown word
  EXPECT_FALSE(slot(451));
  EXPECT_EQ(atWork().features[53], 3);
  analyse("zorbix");
  EXPECT_TRUE(slot(451));
  analyse("jaguar");  // COMMONNOUN 0
  EXPECT_FALSE(slot(2));
  EXPECT_TRUE(slot(3));
  analyse("puma");  // PROPERNOUN 0
  EXPECT_FALSE(slot(3));
  EXPECT_TRUE(slot(2));
}

TEST(TermHelpers, SuffixIndex) {
  const struct {
    const char* list;
    const char* word;
    int want;
  } cases[] = {
      {kAtiAdverbEndings, "quickly", 3},
      {kAtiAdverbEndings, "homewards", 2},
      {kAtiAdverbEndings, "homeward", 1},
      {kAtiAdverbEndings, "green", 99},
      {kAtiAdjectiveEndings, "taller", 1},
      {kAtiAdjectiveEndings, "tallest", 2},
      {kAtiAdjectiveEndings, "greenish", 7},
      {kAtiAdjectiveEndings, "wished", 20},
      {kAtiAdjectiveEndings, "r", 1},  // shorter than the suffix: its last characters
      {kAtiAdjectiveEndings, "st", 2},
      {"abc,", "c", 1},
      {"abc,", "xbc", 99},
  };
  for (const auto& c : cases) EXPECT_EQ(atSuffixIndex(c.list, c.word), c.want) << c.word;
}

TEST(TermHelpers, FindLineAndSubst) {
  EXPECT_STREQ(atFindLine('n', "m one\nn two\ni three"), "two\ni three");
  EXPECT_STREQ(atFindLine('i', "m one\nn two\ni three"), "three");
  EXPECT_EQ(atFindLine('x', "m one\nn two"), nullptr);
  EXPECT_EQ(atFindLine('n', "m nine"), nullptr);  // only a line's first character is a key
  EXPECT_STREQ(atFindLine('n', "n"), "");
  char text[] = "a b <c d> e@f";
  atiSubst(text, ' ', '_');
  EXPECT_STREQ(text, "a_b <c_d>_e@f");
  atiSubst(text, '@', ',');
  EXPECT_STREQ(text, "a_b <c_d>_e,f");
}

// The image the build made.
const std::vector<std::uint8_t>& built() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::vector<std::uint8_t> b;
    if (FILE* f = std::fopen(lingtest::built_image_path().c_str(), "rb")) {
      std::uint8_t chunk[65536];
      std::size_t n;
      while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) b.insert(b.end(), chunk, chunk + n);
      std::fclose(f);
    }
    return b;
  }();
  return bytes;
}

class TermGenerated : public Term {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_FALSE(built().empty()) << lingtest::built_image_path();
    ASSERT_EQ(lingtest::use_image(&image_, built()), "");
    ASSERT_EQ(rig_.open("", atist_CONCEPT), "");
    exact_.emplace();
    atNewDoc();
  }
  // Whether the word is in the lexicon as written.
  bool known(const std::string& word) {
    std::snprintf(atWork().word, kAtWord, "%s", word.c_str());
    at2Lookup(kAt2Presence, rig_.parser);
    return atWork().not_found == 0;
  }
  // The stem the suffix rules find ("" when none).
  std::string stem(const std::string& word) {
    std::snprintf(atWork().word, kAtWord, "%s", word.c_str());
    atpilLookup(rig_.parser);
    return atWork().not_found == 0 ? atWork().word : "";
  }
  std::string category(const std::string& term) {
    char out[256];
    atiuCatPath(rig_.dict, term.c_str(), out, sizeof out);
    return out;
  }
};

TEST_F(TermGenerated, Words) {
  const struct {
    const char* word;
    int excluded;
    bool known;         // in the lexicon as written
    const char* stem;   // what the suffix rules find
    const char* index;  // the index form
    std::vector<int> set;
  } cases[] = {
      {"the", 1, true, "", "", {}},
      {"into", 1, true, "", "", {}},
      {"would", 1, true, "", "", {}},
      {"their", 1, true, "", "", {}},
      // Closed words with a capital, also where WordNet lacks them: no
      // proper names ("* The test was flaky.").
      {"The", 1, true, "", "", {}},
      {"You", 1, true, "", "", {}},
      // "bank" names a category: the catalogue's entry of "banks" gives its
      // name as the index form.
      {"banks", 0, false, "bank", "bank", {2}},
      {"France", 0, true, "", "", {3, 53}},
      {"ran", 1, true, "", "run", {5}},  // a verb without nominal or concept is no theme
      // WordNet's noun "running" is mainly the verb's ing form (its tags
      // and those of "run" outweigh the noun's): no noun, no theme.
      {"running", 1, true, "run", "", {7}},  // the adjective "running" stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(known(c.word), c.known) << c.word;
    EXPECT_EQ(stem(c.word), c.stem) << c.word;
    ASSERT_EQ(analyse(c.word, atist_CONCEPT), 1) << c.word;
    EXPECT_EQ(rec_->excluded, c.excluded) << c.word;
    EXPECT_STREQ(rec_->index_form, c.index) << c.word;
    for (int s : c.set) EXPECT_TRUE(slot(s)) << c.word << " slot " << s;
  }
  analyse("banks", atist_CONCEPT);
  EXPECT_NE(rec_->common, 0);
  EXPECT_NE(category("bank"), "");
  analyse("France", atist_CONCEPT);
  EXPECT_NE(rec_->proper, 0);
  EXPECT_EQ(rec_->common, 0);
}

// The concept rules over the shipped catalogue: a synonym's entry names
// its synset's most tagged word, which becomes the theme's concept (and
// its parent the concept's category); a one-word term stands for itself,
// so that a verb's nominal reaches the nominal's category.
TEST_F(TermGenerated, ConceptsOfTheCatalogue) {
  const struct {
    const char* term;
    const char* theme;
    const char* concept_name;
    const char* concept_parent;
  } cases[] = {
      {"automobile", "automobiles <car>", "car", "motor_vehicle"},
      {"automobiles", "automobiles <car>", "car", "motor_vehicle"},
      {"sawbones", "sawbones <surgeon>", "surgeon", "doctor"},
      // Its own concept, read back as its category.
      {"tort", "tort <law>", "law", "law_and_justice"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.term, atist_CONCEPT), 1) << c.term;
    EXPECT_STREQ(rec_->theme, c.theme) << c.term;
    EXPECT_STREQ(rec_->concept_name, c.concept_name) << c.term;
    EXPECT_STREQ(rec_->concept_parent, c.concept_parent) << c.term;
  }
  // "invest" has the nominal "investment", whose own concept gives it the
  // category it stands under.
  ASSERT_EQ(analyse("invest", atist_CONCEPT), 1);
  EXPECT_STREQ(rec_->nominal_form, "investment");
  EXPECT_STREQ(rec_->nominal_text, "investment <finance>");
}

// Nouns that WordNet keeps ending in 's' are not pluralised once more:
// plurals that are lemmas of their own, and nouns without a plural.
TEST_F(TermGenerated, NounsEndingInSKeepTheirForm) {
  const struct {
    const char* word;
    const char* form;  // the theme text's form, before its concept
  } cases[] = {
      {"rates", "rates"},
      {"glasses", "glasses"},
      {"species", "species"},
      {"means", "means"},
      {"news", "news"},
      {"economics", "economics"},
      {"measles", "measles"},
      {"series", "series"},
      {"ashtray", "ashtrays"},
      {"peach", "peaches"},
      {"lorry", "lorries"},
      {"foreman", "foremen"},
      // A term that names a category is indexed under that name (its
      // catalogue entry's index text), singular.
      {"rate", "rate"},
      {"city", "city"},
      {"mouse", "mouse"},
      // No plural the American word list knows: singular.
      {"data", "data"},
      {"software", "software"},
      {"information", "information"},
      {"inflation", "inflation"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.word, atist_CONCEPT), 1) << c.word;
    EXPECT_EQ(rec_->excluded, 0) << c.word;
    const std::string theme = rec_->theme;
    EXPECT_EQ(theme.substr(0, theme.find(" <")), c.form) << c.word << ": " << theme;
  }
}

// A capitalised word the lexicon lacks keeps its form when the only
// stem of it is a chemical symbol or a letter: the Latin "Sed" and the name
// "Ned" are no "Se" (selenium) or "Ne" (neon), "Sing" no "S"; a real past
// or "ing" form still finds its verb.
TEST_F(TermGenerated, ShortNamesAreNoSymbols) {
  const struct {
    const char* word;
    const char* form;  // the theme text's form, before its concept ("" excluded)
  } cases[] = {
      {"Sed", "Sed"}, {"Ned", "Ned"}, {"Sing", "Sing"}, {"Xing", "Xing"}, {"sed", ""}, {"axed", ""}, {"used", ""},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.word, atist_CONCEPT), 1) << c.word;
    const std::string theme = rec_->excluded != 0 ? "" : rec_->theme;
    EXPECT_EQ(theme.substr(0, theme.find(" <")), c.form) << c.word << ": " << theme;
  }
}

// A mass noun in the plural is the noun counted ("vegetables",
// "chemicals": kinds or pieces of it): a theme under the singular's
// category, written as the singular's, never a word left out.
TEST_F(TermGenerated, MassNounsInThePlural) {
  const struct {
    const char* plural;
    const char* singular;
  } cases[] = {
      {"vegetables", "vegetable"}, {"chemicals", "chemical"}, {"metals", "metal"},
      {"wines", "wine"},           {"proteins", "protein"},   {"rains", "rain"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(analyse(c.singular, atist_CONCEPT), 1) << c.singular;
    const std::string singular = rec_->theme;
    ASSERT_EQ(analyse(c.plural, atist_CONCEPT), 1) << c.plural;
    EXPECT_EQ(rec_->excluded, 0) << c.plural;
    EXPECT_NE(rec_->common, 0) << c.plural;
    EXPECT_EQ(rec_->theme, singular) << c.plural;
    EXPECT_NE(category(c.plural), "") << c.plural;
  }
}

}  // namespace
