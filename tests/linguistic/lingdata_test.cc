// The data image the build made with drlingc: it passes the validator, is
// found where the analysis looks for it, answers the words, categories
// and letter statistics the analysis relies on, and a second run of
// drlingc makes the same bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atdat.h"
#include "linguistic/atiu.h"
#include "linguistic/atlx.h"
#include "linguistic/atpa7b.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The built image, read once for the whole program.
const std::vector<std::uint8_t>& built() {
  static const std::vector<std::uint8_t> bytes = read_file(lingtest::built_image_path());
  return bytes;
}

// An environment variable set for one scope, put back afterwards.
class EnvVar {
 public:
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value == nullptr)
      ::unsetenv(name);
    else
      ::setenv(name, value, 1);
  }
  ~EnvVar() {
    if (had_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(GeneratedImage, PassesTheValidator) {
  ASSERT_FALSE(built().empty()) << lingtest::built_image_path();
  lingtest::ImageBytes bytes(built());
  EXPECT_EQ(atdatCheck(bytes.data(), bytes.size()), "");
}

TEST(GeneratedImage, FoundWhereTheAnalysisLooks) {
  const std::string path = lingtest::built_image_path();
  const support::TempDir tmp;
  const std::string dir = tmp.path();
  std::filesystem::create_directory(dir + "/admin");
  std::filesystem::copy_file(path, dir + "/admin/zyndat73.img");
  const std::string lexdir = path.substr(0, path.rfind('/') + 1);
  const struct {
    const char* vdo;  // VLM_VDO_DATA (null: unset)
    const char* zyn;  // ZYN73 (null: unset)
    std::string where;
    bool found;
  } cases[] = {
      {path.c_str(), nullptr, path, true},
      {"/nonexistent/zyndat73.img", nullptr, "/nonexistent/zyndat73.img", false},
      {"", dir.c_str(), dir + "/admin/zyndat73.img", true},  // empty: as if unset
      {nullptr, dir.c_str(), dir + "/admin/zyndat73.img", true},
      {nullptr, "/nonexistent", "/nonexistent/admin/zyndat73.img", false},
      {nullptr, nullptr, lexdir + "zyndat73.img", true},  // the build's lexicon folder
  };
  for (const auto& c : cases) {
    EnvVar vdo("VLM_VDO_DATA", c.vdo), zyn("ZYN73", c.zyn);
    lingtest::Library lib;
    char where[4096];
    ASSERT_GT(atdatPath(where, sizeof where), 0) << c.where;
    EXPECT_EQ(where, c.where);
    EXPECT_EQ(atdatImage() != nullptr, c.found) << c.where;
  }
  char tiny[8];
  EnvVar vdo("VLM_VDO_DATA", path.c_str());
  EXPECT_EQ(atdatPath(tiny, sizeof tiny), -1);
}

class Generated : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_FALSE(built().empty());
    ASSERT_EQ(lingtest::use_image(&image_, built()), "");
    s_ = lingtest::frame_session();
    ASSERT_NE(s_, nullptr);
    h_ = atOpen(s_, s_->settings->aties, s_->settings);
    ASSERT_NE(h_, nullptr);
    d_ = atiuOpen(s_);
    ASSERT_NE(d_, nullptr);
  }
  void TearDown() override {
    atiuFree(d_);
    atClose(s_, h_);
  }

  struct Found {
    bool found;
    std::set<int> slots;
    std::string lines;
  };
  Found word(const std::string& w) {
    std::snprintf(atWork().word, kAtWord, "%s", w.c_str());
    at2Lookup(kAt2Full, h_);
    Found f{atWork().not_found == 0, {}, atWork().lines};
    for (std::size_t s = 0; s < kAtSlots; ++s)
      if (atWork().features[s] != 0) f.slots.insert(static_cast<int>(s));
    return f;
  }
  // A word the lookup must find, with the feature slots it must have and
  // lack, and a lexical line it must hold (null: none asked).
  struct WordCase {
    const char* word;
    std::set<int> has;
    std::set<int> lacks;
    const char* line;
  };
  template <std::size_t N>
  void expect_words(const WordCase (&cases)[N]) {
    for (const WordCase& c : cases) {
      const Found f = word(c.word);
      ASSERT_TRUE(f.found) << c.word;
      for (int s : c.has) EXPECT_EQ(f.slots.count(s), 1u) << c.word << " slot " << s;
      for (int s : c.lacks) EXPECT_EQ(f.slots.count(s), 0u) << c.word << " slot " << s;
      if (c.line != nullptr) {
        EXPECT_NE(("\n" + f.lines + "\n").find("\n" + std::string(c.line) + "\n"), std::string::npos)
            << c.word << ": " << f.lines;
      }
    }
  }
  // The category chain of a catalogue term, its own category first.
  std::vector<std::string> chain(std::string term) {
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i) {
      char out[512];
      atiuCatPath(d_, term.c_str(), out, sizeof out);
      if (out[0] == '\0') break;
      names.push_back(out);
      term = out;
    }
    return names;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  AtlxHandle* h_ = nullptr;
  AtiuDict* d_ = nullptr;
};

TEST_F(Generated, Words) {
  const WordCase cases[] = {
      {"bank", {2, 15, 32, 37}, {3}, nullptr},
      {"France", {3, 53}, {2}, nullptr},
      {"water", {2, 33}, {32}, nullptr},  // mass: noun.substance
      {"idea", {2, 28}, {37}, nullptr},   // abstract
      {"ran", {5}, {}, "i run"},          // irregular form: its base as the index form
      {"mice", {2, 16}, {15}, "i mouse"},
      {"mouse", {2, 15}, {}, "n mice"},  // the irregular plural
      {"quickly", {6}, {}, nullptr},
      {"green", {7}, {}, nullptr},
      {"thing", {2, 318}, {}, nullptr},  // a generic noun: the weak-word slot
      // Nouns ending in 's': a lemma that is the regular plural of another
      // noun is plural; one with a consonant or 'e' before the 's' has no
      // plural; one with a vowel before it keeps the regular plural.
      {"rates", {2, 16}, {15, 34}, nullptr},
      {"glasses", {2, 16}, {15, 34}, nullptr},
      {"news", {2, 34}, {16}, nullptr},
      {"economics", {2, 34}, {16}, nullptr},
      {"series", {2, 34}, {16}, nullptr},
      {"rate", {2, 15, 32}, {16, 34}, nullptr},
      {"gas", {2, 15}, {16, 34}, nullptr},
  };
  expect_words(cases);
}

// Closed-class words, and the same words capitalised as at the start of a
// sentence, which WordNet has as symbols (helium, indium, arsenic, iodine).
TEST_F(Generated, ClosedClassWordsHaveNoPartOfSpeech) {
  for (const char* w :
       {"the", "into", "would", "their", "a", "can", "will", "it", "of", "and", "He", "In", "As", "I", "don"}) {
    const Found f = word(w);
    ASSERT_TRUE(f.found) << w;
    for (int s : {2, 3, 5, 7}) EXPECT_EQ(f.slots.count(s), 0u) << w << " slot " << s;
  }
}

TEST_F(Generated, Catalogue) {
  const std::vector<std::string> bank = chain("bank");
  ASSERT_FALSE(bank.empty());
  const std::vector<std::string> france = chain("France");
  ASSERT_FALSE(france.empty());
  EXPECT_NE(std::find(france.begin(), france.end(), "political_geography"), france.end())
      << ::testing::PrintToString(france);
  // The top levels give way to roots named after the lexicographer files.
  const struct {
    const char* term;
    std::vector<std::string> chain;
  } cases[] = {
      {"psychological feature", {"abstract_ideas_and_concepts"}},
      {"idea", {"cognitive_content", "cognition_and_knowledge"}},
      {"love", {"emotion", "feelings_and_emotions"}},
      {"computer", {"computer_science", "computing_and_software", "science_and_technology"}},
  };
  for (const auto& c : cases) EXPECT_EQ(chain(c.term), c.chain) << c.term;
  // Terms are exact: no lower-case "france", and a term of two words.
  EXPECT_TRUE(chain("france").empty());
  EXPECT_FALSE(chain("New York").empty());
  // Every chain reaches a root within 16 names, the term's own included.
  for (const char* t : {"bank", "France", "dog", "idea", "water", "computer", "run"})
    EXPECT_LE(chain(t).size(), 15u) << t;
}

// A word is a noun only when it is mainly one; a count noun whose plural
// the American word list lacks keeps its singular; the word list's
// acronyms are proper nouns; "-man" nouns have their "-men" plural;
// numbers are closed-class words.
TEST_F(Generated, WordsByTagsAndWordList) {
  const WordCase cases[] = {
      // WordNet has nouns "get", "know", "fall", "sang" (ginseng) and
      // "longer" (one who longs); their other parts of speech, or those of
      // the word they inflect, outweigh them.
      {"get", {5}, {2, 3}, nullptr},
      {"know", {5}, {2, 3}, nullptr},
      {"fall", {5}, {2, 3}, nullptr},
      {"sang", {5}, {2, 3}, "i sing"},
      {"longer", {}, {2, 3}, nullptr},
      {"water", {2}, {}, nullptr},  // mainly a noun, also a verb
      {"file", {2, 5}, {}, nullptr},
      // No plural in the word list ("datas", "softwares"): invariable.
      {"data", {2, 34}, {16}, nullptr},
      {"software", {2, 34}, {16}, nullptr},
      {"information", {2, 34}, {16}, nullptr},
      {"inflation", {2, 34}, {16}, nullptr},
      {"bank", {2, 32}, {34}, nullptr},  // "banks" is a word
      {"GNU", {3, 15}, {2}, nullptr},    // not the antelope "gnu"
      {"foreman", {2, 32}, {}, "n foremen"},
      {"foremen", {2, 16}, {15}, "i foreman"},
      {"six", {}, {2, 3, 5, 7}, nullptr},
      {"forty", {}, {2, 3, 5, 7}, nullptr},
  };
  expect_words(cases);
}

// A verb's nominal (its 'm' line) names the act, never the one who acts:
// "followed" is no theme "follower".
TEST_F(Generated, VerbNominalsNameTheAct) {
  const struct {
    const char* word;
    const char* line;
    bool held;
  } cases[] = {
      {"invest", "m investment", true}, {"follow", "m follower", false}, {"teach", "m teacher", false},
      {"manage", "m manager", false},   {"build", "m builder", false},
  };
  for (const auto& c : cases) {
    const Found f = word(c.word);
    ASSERT_TRUE(f.found) << c.word;
    EXPECT_EQ(("\n" + f.lines + "\n").find("\n" + std::string(c.line) + "\n") != std::string::npos, c.held)
        << c.word << ": " << f.lines;
  }
}

// Hypernym chains fold into the subjects of subjects.txt: a word's chain
// reaches the broad subject a reader names, two levels below its area; a
// plural has its singular's chain.
TEST_F(Generated, Subjects) {
  const struct {
    const char* term;
    const char* subject;  // a name its chain holds
  } cases[] = {
      {"nurse", "health_care"},
      {"surgeon", "medicine"},
      {"hospital", "health_care"},
      {"brick", "construction"},
      {"scaffolding", "construction"},
      {"inflation", "economics"},
      {"interest rate", "finance"},
      {"central bank", "financial_institutions"},
      {"guitar", "music"},
      {"goalkeeper", "sport"},
      {"election", "politics"},
      {"jury", "law"},
      {"soldier", "military"},
      {"bishop", "religion"},
      {"classroom", "education"},
      {"thunderstorm", "weather"},
      {"locomotive", "transport"},
      {"telescope", "astronomy"},
      {"tractor", "agriculture"},
      {"recipe", "cooking"},
      {"software", "computer_science"},
      {"tort", "law"},  // by its topic domain
  };
  for (const auto& c : cases) {
    const std::vector<std::string> names = chain(c.term);
    EXPECT_NE(std::find(names.begin(), names.end(), c.subject), names.end())
        << c.term << ": " << ::testing::PrintToString(names);
  }
  EXPECT_EQ(chain("medicine"), (std::vector<std::string>{"health_and_medicine", "science_and_technology"}));
  EXPECT_EQ(chain("health care"),
            (std::vector<std::string>{"medicine", "health_and_medicine", "science_and_technology"}));
  for (const char* plural : {"nurses", "surgeons", "ashtrays", "lorries", "foremen", "interest rates"}) {
    std::string singular = plural;
    if (singular == "foremen")
      singular = "foreman";
    else if (singular == "lorries")
      singular = "lorry";
    else
      singular.pop_back();
    EXPECT_FALSE(chain(plural).empty()) << plural;
    EXPECT_EQ(chain(plural), chain(singular)) << plural;
  }
}

// The entries of terms: concepts (a synonym's is its synset's most tagged
// word, a one-word term's itself), index texts (a term that names a
// category, and its plural, are indexed under the category's name; an
// acronym as written), cross references and related names.
TEST_F(Generated, Entries) {
  const auto record = [&](const std::string& term) -> const AtiuProp* {
    const AtiuMatchList* m = atiuMatch(d_, term.c_str());
    const AtiuProp* whole = nullptr;
    for (std::uint32_t q = 0; m != nullptr && q < m->count; ++q)
      if (m->match[q].start == 0 && m->match[q].end == term.size()) whole = m->match[q].record;
    return whole;
  };
  const auto concept_of = [&](const std::string& term) {
    const AtiuProp* r = record(term);
    char out[256] = "";
    if (r != nullptr) atiuConcept(d_, r, out, sizeof out, nullptr, nullptr);
    return std::string(out);
  };
  const auto index_of = [&](const std::string& term) {
    const AtiuProp* r = record(term);
    const char* t = r == nullptr ? nullptr : atiuIndexText(d_, r);
    return std::string(t == nullptr ? "" : t);
  };
  const auto category_of = [&](const std::string& key) {
    char out[256] = "";
    atiuCatPath(d_, key.c_str(), out, sizeof out);
    return std::string(out);
  };
  EXPECT_EQ(concept_of("automobile"), "car");
  EXPECT_EQ(concept_of("automobiles"), "car");
  EXPECT_EQ(concept_of("sawbones"), "surgeon");
  EXPECT_EQ(concept_of("nurse"), "nurse");
  EXPECT_EQ(concept_of("nurses"), "");         // the plural of a word that stands for itself
  EXPECT_EQ(concept_of("interest rate"), "");  // several words: no concept of their own
  EXPECT_EQ(index_of("bank"), "bank");
  EXPECT_EQ(index_of("banks"), "bank");
  EXPECT_EQ(index_of("ashtrays"), "");  // no category is named "ashtray"
  EXPECT_EQ(index_of("GNU"), "GNU");
  EXPECT_EQ(category_of("GNU"), "");
  // Cross references: meronyms ("wheel" part of a vehicle), derivational
  // links ("economist", "economy").
  for (const char* key : {"wheels&vehicle", "wheel&vehicle", "economists&economy"})
    EXPECT_EQ(category_of(key), "XREF") << key;
  EXPECT_EQ(category_of("wheels&economy"), "");
  // Related names of a proper noun: the other names of its synset.
  std::vector<std::string> related;
  for (int k = 1; k <= 10; ++k) {
    const std::string name = concept_of("United States&" + std::to_string(k));
    if (name.empty()) break;
    related.push_back(name);
  }
  EXPECT_NE(std::find(related.begin(), related.end(), "United_States_of_America"), related.end())
      << ::testing::PrintToString(related);
  EXPECT_NE(std::find(related.begin(), related.end(), "USA"), related.end()) << ::testing::PrintToString(related);
}

// The concept senses of section 202: a noun's tagged readings of several
// concepts, heaviest first, under the word and its theme plural.
TEST_F(Generated, ConceptSenses) {
  const AtdatImage* img = atdatImage();
  ASSERT_NE(img, nullptr);
  std::map<std::string, std::vector<std::string>> rows;
  std::size_t at = 0;
  AtdatSense row{};
  std::size_t n = 0;
  while (atdatSenseRow(img->senses, &at, &row)) {
    ++n;
    const std::string w(row.word, row.word_len);
    if (w == "bank" || w == "banks" || w == "inflation")
      rows[w].push_back(std::string(row.sense, row.sense_len) + " " + std::to_string(row.weight) + " " + row.usage);
  }
  EXPECT_EQ(at, img->senses.size);
  EXPECT_GT(n, 5000u);
  const std::vector<std::string> bank{"slope 25 c", "depository_financial_institution 20 c", "bank_(ridge) 2 c",
                                      "bank_(array) 1 c"};
  EXPECT_EQ(rows["bank"], bank);
  EXPECT_EQ(rows["banks"], bank);
  EXPECT_TRUE(rows["inflation"].empty());  // one tagged reading
}

TEST_F(Generated, LetterTables) {
  const AtdatImage* img = atdatImage();
  ASSERT_NE(img, nullptr);
  const auto tri = [&](const char* w) {
    return img->trigrams.data[676 * atpa7bLetter(w[0]) + 26 * atpa7bLetter(w[1]) + atpa7bLetter(w[2])];
  };
  const auto tetra = [&](const char* w) {
    return img->tetragrams
        .data[17576 * atpa7bLetter(w[0]) + 676 * atpa7bLetter(w[1]) + 26 * atpa7bLetter(w[2]) + atpa7bLetter(w[3])];
  };
  const struct {
    const char* letters;
    int value;
  } trigrams[] = {{"the", 1}, {"and", 1}, {"cat", 1}, {"ibm", 0}, {"nbc", 0}, {"abc", 0}},
    tetragrams[] = {{"that", 3}, {"thin", 7}, {"ment", 6}, {"ness", 4}, {"tion", 4},
                    {"ould", 4}, {"mcdo", 0}, {"strn", 0}, {"qwrt", 0}, {"psst", 0}};
  for (const auto& c : trigrams) EXPECT_EQ(tri(c.letters), c.value) << c.letters;
  for (const auto& c : tetragrams) EXPECT_EQ(tetra(c.letters), c.value) << c.letters;
}

TEST_F(Generated, Plausibility) {
  const struct {
    const char* text;
    const char* after;
  } cases[] = {
      {"ibm and the cat", "IBM and the cat"},
      {"mcdonald sells", "McDonald sells"},
      {"strnad kowalski thompson met", "Strnad Kowalski Thompson met"},
      {"table smith rhythm here", "table smith rhythm here"},
      {"psst now", "PSST now"},
      {"b52 flew", "B52 flew"},
      {"cat's tail", "cat's tail"},
      {"ibm's tail", "IBM's tail"},
      {"Ibm and Strnad", "Ibm and Strnad"},  // a capitalised word is never changed
      {"ibm", "ibm"},                        // a lone word: nothing after it
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    atpa7bText(s_, text.data(), text.size());
    EXPECT_EQ(text, c.after) << c.text;
  }
  const struct {
    const char* word;
    int implausible;
  } words[] = {{"ibm", 1}, {"the", 0}, {"cat's", 0}, {"thompson", 1}, {"table", 0}, {"b52", 1}, {"psst", 1}};
  for (const auto& c : words) EXPECT_EQ(atpa7bWord(c.word), c.implausible) << c.word;
}

// The second run writes into a folder whose name holds a blank and
// characters a shell would read as syntax: the program gets its arguments
// as they are, one path each.
TEST(GeneratedImage, TwoRunsAreByteIdentical) {
  const support::TempDir tmp;
  const std::string dir = tmp.file("out dir; $x 'q'");
  std::filesystem::create_directory(dir);
  const std::string out = dir + "/second.img";
  const support::ProgramRun run =
      support::run_program({DOVRANE_DRLINGC, DOVRANE_WORDNET_DIR, DOVRANE_WORD_LIST, DOVRANE_LINGUISTIC_LISTS, out});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(read_file(out) == built());
}

}  // namespace
