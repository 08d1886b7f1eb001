// Term analysis over a builder image of a few dozen words with a small
// user dictionary and catalogue: empty terms, function words, the default
// features of unknown words, comparatives, plurals, the score and its
// clamp, the texts and their translation, the case rules, the dictionary's
// entries; and one group over the image the build made.
#include "linguistic/atiterm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atdat.h"
#include "linguistic/athash.h"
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

// Everything an analysis leaves in the record (the texts, the numbers and
// the score), the answer and the weak flag, as one text.
std::string everything(int rc, const AtiTermRecord& r, bool weak) {
  std::string out = std::to_string(rc) + " weak " + std::to_string(weak) + " score " + std::to_string(r.score);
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

// Gives the session a user dictionary that was never read: it holds no
// words, so analyses may be remembered and read from the image.
void empty_dictionary(lingtest::TermRig& rig) {
  atiuFree(rig.dict);
  rig.dict = rig.session->settings->udict = atiuOpen(rig.session);
}

// The settings under which the image's term analyses were made: the flags
// and the lower-casing option of its section 203 (none: 0 and off).
void settings_of_analyses(lingtest::TermRig& rig) {
  const AtdatImage* img = atdatImage();
  const bool has = img != nullptr && img->analyses.size >= kAtdatAnalysesHeader;
  rig.session->settings->thmctr_atis = has ? atdatLe32(img->analyses.data) : 0;
  rig.session->settings->u2l_atis = has ? atdatLe32(img->analyses.data + 4) : 0;
  rig.session->settings->nou2l_atis = 0;
  atSetOptions(rig.session->settings);
}

// Whether the image's term analyses hold `term`.
bool stored(const std::string& term) {
  const AtdatImage* img = atdatImage();
  AtdatAnalysis a{};
  return img != nullptr && atdatAnalysisFind(img->analyses, atHash(term.c_str()), term.c_str(), term.size(), &a);
}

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

  // everything() of a fresh analysis of `term` under the session's flags,
  // or of atiTermRemembered's (`remembered`) with no analysis remembered.
  std::string answer(const std::string& term, bool remembered) {
    std::memset(buf_, 0, sizeof buf_);
    std::snprintf(buf_, sizeof buf_, "%s", term.c_str());
    *rec_ = AtiTermRecord{};
    rec_->mode = 1;
    atiTermForget();
    bool weak = false;
    int rc;
    if (remembered) {
      rc = atiTermRemembered(rig_.session, buf_, rec_.get(), &weak);
    } else {
      rc = atiTerm(rig_.session, buf_, rec_.get());
      weak = slot(239) || slot(327);
    }
    return everything(rc, *rec_, weak);
  }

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

// The image's term analyses (atiTermAnalyses, section 203): read in place
// of a fresh analysis only under the flags and lower-casing option they
// were made under and while the user dictionary holds no words, and then
// answering as a fresh analysis of the same image does.
class TermStored : public Term {
 protected:
  void SetUp() override { ASSERT_EQ(lib_.code(), kAtaDone); }
  void TearDown() override { atiTermForget(); }

  // The image of `target` with the analyses of `words` made over the image
  // of `source` under `thmctr`, lowering on.
  static std::vector<std::uint8_t> with_analyses(const AtdatBuilder& target, const AtdatBuilder& source,
                                                 std::uint32_t thmctr, const std::vector<std::string>& words) {
    lingtest::ImageBytes held;
    if (!lingtest::use_image(&held, source.build()).empty()) return {};
    std::vector<std::uint8_t> section;
    {
      lingtest::TermRig rig;
      if (!rig.open("", thmctr).empty()) return {};
      empty_dictionary(rig);
      rig.session->settings->u2l_atis = 1;
      atSetOptions(rig.session->settings);
      section = atiTermAnalyses(rig.session, words);
    }
    atiTermForget();
    atdatRelease();
    AtdatBuilder b = target;
    b.analyses(section);
    return b.build();
  }

  // Installs `img` and opens the session on it with `dictionary` (read
  // when not null, else one that holds no words) under the settings its
  // analyses were made under.
  void use(const std::vector<std::uint8_t>& img, const char* dictionary = nullptr) {
    exact_.reset();
    rig_.close();
    ASSERT_EQ(lingtest::use_image(&image_, img), "");
    ASSERT_EQ(rig_.open(dictionary != nullptr ? dictionary : "", 0), "");
    if (dictionary == nullptr) empty_dictionary(rig_);
    settings_of_analyses(rig_);
    exact_.emplace();
    atNewDoc();
  }
};

TEST_F(TermStored, ReadInPlaceOfAFreshAnalysisOnlyUnderTheirSettings) {
  // Analyses made over an image where "widget" is an adjective, put into
  // one where it is a noun: where they are read, "widget" is an adjective.
  AtdatBuilder adjective = lexicon();
  adjective.word("widget", {kAdjective}, "");
  const std::vector<std::uint8_t> img = with_analyses(lexicon(), adjective, atist_CONCEPT, {"widget", "city"});
  const struct {
    const char* name;
    std::uint32_t thmctr_change;  // flags turned over from the analyses' own
    bool lowering;
    const char* dictionary;  // null: a dictionary that holds no words
    bool read;               // the stored analysis is read
  } cases[] = {
      {"their settings", 0, true, nullptr, true},
      {"other flags", atist_CONCEPT, true, nullptr, false},
      {"another flag", atist_PHRASE, true, nullptr, false},
      {"no lowering", 0, false, nullptr, false},
      {"a dictionary with words", 0, true, kDictionary, false},
  };
  for (const auto& c : cases) {
    use(img, c.dictionary);
    rig_.session->settings->thmctr_atis ^= c.thmctr_change;
    rig_.session->settings->u2l_atis = c.lowering ? 1 : 0;
    atSetOptions(rig_.session->settings);
    ASSERT_TRUE(stored("widget")) << c.name;
    const std::string fresh = answer("widget", false);
    EXPECT_NE(rec_->common, 0) << c.name;
    const std::string remembered = answer("widget", true);
    EXPECT_EQ(rec_->adjective != 0, c.read) << c.name;
    EXPECT_EQ(remembered == fresh, !c.read) << c.name << "\n" << remembered << "\n" << fresh;
    // A word the analyses do not hold is analysed afresh.
    EXPECT_EQ(answer("boy", true), answer("boy", false)) << c.name;
  }
}

TEST_F(TermStored, AnswerAsAFreshAnalysisOfTheSameImage) {
  // Words of the lexicon, their case forms, endings the suffix rules
  // take, compounds, a contraction and words the lexicon lacks.
  const std::vector<std::string> words = {
      "city",   "City",    "CITY",     "cities",     "boy",         "boys",      "box",       "mouse",
      "mice",   "the",     "into",     "about",      "fat",         "fatter",    "happier",   "happiest",
      "big",    "bigger",  "widget",   "Widget",     "WIDGET",      "ice_cream", "ice cream", "cheese",
      "rates",  "news",    "aBC",      "ABC",        "ran",         "asis",      "omit",      "quick",
      "slow",   "jaguar",  "Jaguar",   "puma",       "nothingness", "don't",     "Zorb",      "zorbix",
      "gizmos", "quickly", "greenish", "wide_gizmo", "company",     "companies", "month"};
  for (const std::uint32_t thmctr : {0u, static_cast<std::uint32_t>(atist_CONCEPT),
                                     static_cast<std::uint32_t>(atist_CONCEPT | atist_PHRASE | atist_ALLCAP)}) {
    use(with_analyses(lexicon(), lexicon(), thmctr, words));
    ASSERT_EQ(rig_.session->settings->thmctr_atis, thmctr);
    for (const std::string& w : words) {
      EXPECT_TRUE(stored(w)) << w << " " << thmctr;
      EXPECT_EQ(answer(w, true), answer(w, false)) << w << " " << thmctr;
    }
  }
  // An analysis that the document's theme weights decide is not stored.
  use(with_analyses(lexicon(), lexicon(), atist_CONCEPT, {"super-widget", "city"}));
  EXPECT_TRUE(stored("city"));
  EXPECT_FALSE(stored("super-widget"));
  atiaccAdd("Widget <>", 10, kAtiaccParagraph);
  EXPECT_EQ(answer("super-widget", true), answer("super-widget", false));
  EXPECT_STREQ(rec_->theme, "Super-widget <Super-widget>");
  atNewDoc();
}

// Damaged term analyses fail the validator, and either fail to open or
// are read only inside the section: a search finds a sound entry or none.
TEST_F(TermStored, DamagedAnalysesAreRefusedOrReadInBounds) {
  const std::vector<std::string> words = {"city", "boy", "box", "the", "widget", "zorbix"};
  const std::vector<std::uint8_t> sound = with_analyses(lexicon(), lexicon(), atist_CONCEPT, words);
  using lingtest::put32;
  const std::uint32_t at = lingtest::section_at(sound, kAtdatAnalyses);
  const std::uint32_t slots = atdatLe32(sound.data() + at + 8);
  // The first slot taken and its entry.
  std::uint32_t first = 0;
  while (atdatLe32(sound.data() + at + kAtdatAnalysesHeader + 8 * first + 4) == 0) ++first;
  const std::uint32_t slot = at + kAtdatAnalysesHeader + 8 * first;
  const std::uint32_t entry = at + atdatLe32(sound.data() + slot + 4);
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  const struct {
    const char* name;
    Mutate mutate;
    bool opens;
  } cases[] = {
      {"slot count not a power of two", [&](auto& img) { put32(img, at + 8, slots - 1); }, false},
      {"slots past the section", [&](auto& img) { put32(img, at + 8, slots * 1024); }, false},
      {"entry past the section", [&](auto& img) { put32(img, slot + 4, 0x7FFFFFF0); }, true},
      {"entry inside the slots", [&](auto& img) { put32(img, slot + 4, kAtdatAnalysesHeader); }, true},
      {"entry not on a word", [&](auto& img) { put32(img, slot + 4, atdatLe32(img.data() + slot + 4) + 2); }, true},
      {"hash of another term", [&](auto& img) { put32(img, slot, atdatLe32(img.data() + slot) ^ 1); }, true},
      {"unknown outcome", [&](auto& img) { img[entry] = 7; }, true},
      {"term of no bytes", [&](auto& img) { img[entry + 2] = 0; }, true},
      {"term past its length", [&](auto& img) { img[entry + 2] = 79; }, true},
      {"text longer than its entry", [&](auto& img) { img[entry + 8 + kAtdatAnalysisNumbers] = 255; }, true},
      {"entry count", [&](auto& img) { put32(img, at + 12, 1); }, true},
      {"no free slot",
       [&](auto& img) {
         for (std::uint32_t k = 0; k < slots; ++k)
           if (atdatLe32(img.data() + at + kAtdatAnalysesHeader + 8 * k + 4) == 0)
             put32(img, at + kAtdatAnalysesHeader + 8 * k + 4, atdatLe32(img.data() + slot + 4));
       },
       true},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> img = sound;
    c.mutate(img);
    lingtest::ImageBytes bytes(img);
    EXPECT_NE(atdatCheck(bytes.data(), bytes.size()), "") << c.name;
    const bool opened = atdatUse(bytes.data(), bytes.size()).empty();
    EXPECT_EQ(opened, c.opens) << c.name;
    if (!opened) continue;
    const AtdatImage* image = atdatImage();
    for (const std::string& w : words) {
      AtdatAnalysis a{};
      if (atdatAnalysisFind(image->analyses, atHash(w.c_str()), w.c_str(), w.size(), &a)) {
        EXPECT_EQ(a.term, w) << c.name;
      }
    }
    for (const char* probe : {"", "unheard", "ci"}) {
      AtdatAnalysis a{};
      EXPECT_FALSE(atdatAnalysisFind(image->analyses, atHash(probe), probe, std::strlen(probe), &a)) << c.name;
    }
  }
  lingtest::ImageBytes bytes(sound);
  EXPECT_EQ(atdatCheck(bytes.data(), bytes.size()), "");
  atdatRelease();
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

// The shipped image holds the analysis of every word of its lexicon as
// written, made under the default settings, and of no other term; read
// under those settings each answers as a fresh analysis does.
TEST_F(TermGenerated, StoredAnalysesAnswerAsFreshOnes) {
  empty_dictionary(rig_);
  settings_of_analyses(rig_);
  ASSERT_NE(rig_.session->settings->thmctr_atis, 0u);
  const char* cases[] = {"dog",     "Dog",           "DOG",         "dogs",        "bank",   "banks",   "France",
                         "france",  "New_York",      "New York",    "the",         "The",    "would",   "don",
                         "don't",   "data",          "software",    "GNU",         "gnu",    "running", "ran",
                         "happier", "happy",         "automobile",  "automobiles", "invest", "tort",    "zorbix",
                         "Friohan", "interest_rate", "health care", "nurses",      "I",      "He"};
  for (const char* term : cases) {
    EXPECT_EQ(stored(term), known(term)) << term;
    EXPECT_EQ(answer(term, true), answer(term, false)) << term;
  }
  // A sample of the whole section: every 97th entry.
  const AtdatSection& s = atdatImage()->analyses;
  const std::uint32_t slots = atdatLe32(s.data + 8);
  std::uint32_t taken = 0, compared = 0;
  for (std::uint32_t k = 0; k < slots; ++k) {
    const std::uint32_t offset = atdatLe32(s.data + kAtdatAnalysesHeader + 8 * k + 4);
    if (offset == 0 || taken++ % 97 != 0) continue;
    AtdatAnalysis a{};
    ASSERT_TRUE(atdatAnalysisAt(s, offset, &a)) << k;
    EXPECT_EQ(answer(a.term, true), answer(a.term, false)) << a.term;
    ++compared;
  }
  EXPECT_GT(compared, 1000u);
}

}  // namespace
