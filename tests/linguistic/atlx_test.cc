// Lexicon access over a builder image: the sequence rewrite, the trie
// walk's answers, the feature-code decoder, and images damaged in each of
// their tables (opened or refused, answered or "not found", never read
// outside the image).
#include "linguistic/atlx.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

constexpr std::uint8_t kAB = 0xF1, kBC = 0xF2;  // symbols of "ab" and "bc"

// The lexicon of the tests: rows "ab" and "bc" in the word lexicon's
// rewrite table, words entered by their symbols, two catalogue words.
AtdatBuilder lexicon() {
  AtdatBuilder b;
  b.word_rewrite({{"ab", kAB}, {"bc", kBC}});
  b.word_symbols({'a', kBC}, atdatbRecord({0}, "~abc line"));  // "abc"
  b.word_symbols({'c', 'a', 't'}, atdatbRecord({0, 30}, "~ncats"));
  b.word_symbols({'c', 'a', 't', 'a', 'l', 'o', 'g'}, atdatbRecord({0}, ""));
  b.word_symbols({'z', 'e', 'r', 'o'}, "");  // a record of length 0
  b.word_symbols(std::vector<std::uint8_t>(254, 'x'), atdatbRecord({3}, ""));
  b.word_symbols({'b', 'i', 'g'}, std::string(300, 'r'));  // longer than a small destination
  b.term("new york", AtdatbEntry{});
  return b;
}

class Lexicon : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, lexicon().build()), "");
    h_ = atlxOpen(nullptr, 0);
    ASSERT_NE(h_, nullptr);
  }

  std::vector<int> symbols(const std::string& word) {
    AtlxSymbols seq;
    atlxRewrite(word.c_str(), &seq, h_->rewrite, atlxMatches());
    return std::vector<int>(seq.words + 1, seq.words + seq.words[0]);
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtlxHandle* h_ = nullptr;
};

TEST_F(Lexicon, RewriteKeepsTheLaterOfOverlappingMatches) {
  const struct {
    std::string word;
    std::vector<int> symbols;
  } cases[] = {
      {"abc", {'a', kBC}},  // "ab" and "bc" overlap: the later wins
      {"ab", {kAB}},
      {"bc", {kBC}},
      {"xbcx", {'x', kBC, 'x'}},
      {"abab", {kAB, kAB}},
      {"abxbc", {kAB, 'x', kBC}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(symbols(c.word), c.symbols) << c.word;
}

TEST_F(Lexicon, MoreThanAHundredMatchesLeaveThePlainCharacters) {
  std::string hundred, more;
  for (int i = 0; i < 100; ++i) hundred += "ab";
  more = hundred + "ab";
  EXPECT_EQ(symbols(hundred), std::vector<int>(100, kAB));
  std::vector<int> plain;
  for (char c : more) plain.push_back(c);
  EXPECT_EQ(symbols(more), plain);
  AtlxMatch m[kAtlxMaxMatches];
  EXPECT_EQ(atlxMatch(h_->rewrite, more.c_str(), m, kAtlxMaxMatches, 1), -1);
  EXPECT_EQ(atlxMatch(h_->rewrite, hundred.c_str(), m, kAtlxMaxMatches, 1), 100);
}

TEST_F(Lexicon, ASequenceHoldsAtMost254Symbols) {
  const std::vector<int> got = symbols(std::string(300, 'x'));
  EXPECT_EQ(got, std::vector<int>(254, 'x'));
}

// A table without sequences (the number lexicon's here, as the built
// image's word table) or no table at all rewrites nothing: the symbols are
// the word's bytes, at most 254 of them.
TEST_F(Lexicon, ATableWithoutSequencesGivesTheBytes) {
  const AtdatSection none{nullptr, 0};
  const AtdatSection* tables[] = {&h_->number_rewrite, &none};
  for (const AtdatSection* table : tables) {
    for (const std::string& word : {std::string(""), std::string("ab"), std::string("abc bc-x\xe9\xff"),
                                    std::string(253, 'b'), std::string(254, 'a'), std::string(300, 'c')}) {
      AtlxMatch m[kAtlxMaxMatches];
      EXPECT_EQ(atlxMatch(*table, word.c_str(), m, kAtlxMaxMatches, 1), 0) << word;
      AtlxSymbols seq;
      atlxRewrite(word.c_str(), &seq, *table, atlxMatches());
      std::vector<int> bytes;
      for (std::size_t i = 0; i < word.size() && i < 254; ++i) bytes.push_back(static_cast<unsigned char>(word[i]));
      EXPECT_EQ(std::vector<int>(seq.words + 1, seq.words + seq.words[0]), bytes) << word;
    }
  }
}

TEST_F(Lexicon, LookupAnswers) {
  char dest[kAtRecord];
  const std::string abc = atdatbRecord({0}, "~abc line"), cat = atdatbRecord({0, 30}, "~ncats");
  const struct {
    std::string word;
    bool found;
    std::int32_t result;  // when not found
    std::string content;  // when found: the destination's bytes
  } cases[] = {
      {"abc", true, 0, abc},  // found through the rewrite
      {"cat", true, 0, cat},
      {"ca", false, -2, ""},        // a proper prefix: minus its symbol count
      {"cats", false, -4, ""},      // no 's' after "cat"
      {"cut", false, -2, ""},       // no 'u' after 'c'
      {"catalogs", false, -7, ""},  // goes on past a node without children: minus that node's position
      {"dog", false, -1, ""},       // no trie for 'd'
      {"zero", true, 0, ""},        // a record of length 0: an empty text
      {std::string(300, 'x'), true, 0, atdatbRecord({3}, "")},  // the walk uses the first 254 symbols
      {"", false, -1, ""},                                      // no symbols, no trie for symbol 0
  };
  for (const auto& c : cases) {
    std::memset(dest, '#', sizeof dest);
    const std::int32_t got = atlxLookup(h_, c.word.c_str(), dest, sizeof dest);
    if (!c.found) {
      EXPECT_EQ(got, c.result) << c.word;
      continue;
    }
    ASSERT_EQ(got, static_cast<std::int32_t>(c.content.size())) << c.word;
    EXPECT_EQ(std::string(dest, c.content.size()), c.content) << c.word;
    EXPECT_EQ(dest[c.content.size()], '\0') << c.word;
  }
  // A record that does not fit the destination counts as absent at its last symbol.
  char small[100];
  EXPECT_EQ(atlxLookup(h_, "big", small, sizeof small), -3);
  EXPECT_EQ(atlxLookup(h_, "big", dest, sizeof dest), 300);
}

TEST_F(Lexicon, WordNumbers) {
  // Catalogue words are numbered in byte order.
  EXPECT_EQ(atlxLookup(h_, "new", nullptr, 0), 1);
  EXPECT_EQ(atlxLookup(h_, "york", nullptr, 0), 2);
  EXPECT_EQ(atlxLookup(h_, "York", nullptr, 0), -1);
  EXPECT_EQ(atlxLookup(h_, "yorks", nullptr, 0), -4);
}

// A walk of the word-number tries resumed from the place of a prefix
// answers as the lookup of the whole word, at every cut of every word;
// the bytes that may follow a place include every next byte of a word.
TEST(NumberPlaces, ResumedWalksAnswerAsWholeLookups) {
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  AtdatBuilder b;
  for (const char* t : {"new york", "new jersey", "newark", "news", "bank&money", "bank&river", "banker"})
    b.term(t, AtdatbEntry{});
  lingtest::ImageBytes image;
  ASSERT_EQ(lingtest::use_image(&image, b.build()), "");
  AtlxHandle* h = atlxOpen(nullptr, 0);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(atlxNumberPlain(h));
  for (const std::string word : {"new", "york", "newark", "news", "bank&money", "bank&river", "banker", "bank", "bank&",
                                 "bank&m", "bank&moneys", "newt", "yorkshire", "q", "jersey"}) {
    const std::int32_t whole = atlxLookup(h, word.c_str(), nullptr, 0);
    for (std::size_t cut = 1; cut <= word.size(); ++cut) {
      const std::string at = word + " cut at " + std::to_string(cut);
      AtlxPlace place{};
      if (!atlxNumberPlace(h, word.c_str(), cut, &place)) {
        EXPECT_FALSE(atlxNumberPrefix(h, word.substr(0, cut).c_str())) << at;
        EXPECT_LE(whole, 0) << at;
        continue;
      }
      EXPECT_TRUE(atlxNumberPrefix(h, word.substr(0, cut).c_str())) << at;
      const std::int32_t resumed = atlxNumberAfter(h, place, word.c_str() + cut, word.size() - cut);
      if (whole > 0)
        EXPECT_EQ(resumed, whole) << at;
      else
        EXPECT_LE(resumed, 0) << at;
      std::uint64_t follow[4];
      atlxNumberNext(h, place, follow);
      if (whole > 0 && cut < word.size()) {
        const auto c = static_cast<unsigned char>(word[cut]);
        EXPECT_NE(follow[c / 64] >> (c % 64) & 1, 0u) << at;
      }
      EXPECT_EQ(follow['Q' / 64] >> ('Q' % 64) & 1, 0u) << at;  // no word has a 'Q'
    }
  }
  atlxClose(nullptr, h);
}

// A first symbol's walks go through a table of its second level once it
// has been walked 32 times: every answer after that, of both lexicons and
// of the word-number places, is the answer of the first walk, on a sound
// image and on images damaged in the lists that table is read from (a
// damaged first symbol is walked plainly).
TEST(SecondLevel, WalksAnswerAsTheFirstWalk) {
  using lingtest::put32;
  using lingtest::section_at;
  AtdatBuilder b;
  std::vector<std::string> words;
  for (const char* first : {"a", "b", "m"})
    for (const char* rest : {"", "a", "ab", "x", "xy", "xyz", "q-", "zz", "mm"})
      words.push_back(std::string(first) + rest);
  for (std::size_t k = 0; k < words.size(); ++k) b.word(words[k], {int(k % 7)}, "~line " + words[k]);
  for (const char* t : {"new york", "new jersey", "newark", "news", "nab", "nb", "nz", "a b"}) b.term(t, AtdatbEntry{});
  const std::vector<std::string> probes = {"a",  "ab", "aab", "ax",   "axy", "axyz", "aq-", "azz", "amm",  "ac",
                                           "bz", "b",  "bq",  "bq-x", "m",   "mx",   "mxq", "new", "newt", "newark",
                                           "ne", "nb", "nz",  "nq",   "n",   "york", "yo",  "q",   "qq",   "zzz"};
  const struct {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> mutate;
  } cases[] = {
      {"sound", [](auto&) {}},
      {"first node's child past the tries",
       [&](auto& img) {
         const std::uint32_t tries = section_at(img, 110);
         const std::uint32_t root = atdatLe32(img.data() + tries + 4 * 'b');
         img[tries + root + 2] = 0x7F;
       }},
      {"a byte near the end of the word tries",
       [&](auto& img) {
         // A flag byte or a value of the last lists: a child flag there
         // makes a node reach past the end, or read another offset.
         const std::uint32_t tries = section_at(img, 110);
         const std::uint32_t n = lingtest::section(img.data(), 110).second;
         img[tries + n - 5] |= 8;
       }},
      {"number root past the tries", [&](auto& img) { put32(img, section_at(img, 115) + 4 * 'n', 0x7FFFFFF0); }},
  };
  for (const auto& c : cases) {
    lingtest::Library lib;
    ASSERT_EQ(lib.code(), kAtaDone);
    std::vector<std::uint8_t> img = b.build();
    c.mutate(img);
    lingtest::ImageBytes image;
    ASSERT_EQ(lingtest::use_image(&image, img), "") << c.name;
    AtlxHandle* h = atlxOpen(nullptr, 0);
    ASSERT_NE(h, nullptr) << c.name;
    // Everything the probes answer, as one text.
    const auto answers = [&] {
      std::string out;
      char dest[kAtRecord];
      for (const std::string& p : probes) {
        out += p + " " + std::to_string(atlxLookup(h, p.c_str(), dest, sizeof dest));
        if (atlxLookup(h, p.c_str(), dest, sizeof dest) >= 0) out += std::string(" ") + dest;
        out += " " + std::to_string(atlxLookup(h, p.c_str(), nullptr, 0));
        for (std::size_t cut = 1; cut <= p.size(); ++cut) {
          AtlxPlace place{};
          const bool at = atlxNumberPlace(h, p.c_str(), cut, &place);
          out += " " + std::to_string(at);
          if (at) out += ":" + std::to_string(atlxNumberAfter(h, place, p.c_str() + cut, p.size() - cut));
        }
        out += "\n";
      }
      return out;
    };
    const std::string first = answers();
    for (int round = 0; round < 40; ++round) (void)answers();
    EXPECT_EQ(answers(), first) << c.name;
    atlxClose(nullptr, h);
  }
}

TEST(FeatureCode, RoundTripsEveryFeatureBelowAThousand) {
  const struct {
    std::vector<int> given;
    std::set<int> decoded;
  } cases[] = {
      {{}, {}},
      {{0}, {0}},
      {{0, 1, 3, 5, 13, 30, 35, 51, 316}, {0, 1, 3, 5, 13, 30, 35, 51, 316}},
      {{6, 7, 8, 9, 10, 11, 12}, {6, 7, 8, 9, 10, 11, 12}},
      {{999}, {999}},
      {{0, 998, 999, 1000, 1234}, {0, 998, 999}},
      {{1000}, {}},
  };
  for (const auto& c : cases) {
    const std::string code = atdatbFeatureCode(c.given);
    std::set<int> got;
    atlxDecode(
        reinterpret_cast<const std::uint8_t*>(code.data()), code.size(),
        [](void* user, int k) { static_cast<std::set<int>*>(user)->insert(k); }, &got);
    EXPECT_EQ(got, c.decoded) << c.given.size() << " features";
  }
  EXPECT_EQ(atdatbFeatureCode({}), "");
}

// Damaged images: each fails the validator, and either fails to open or
// answers lookups without reading outside the image.
TEST(DamagedImage, RefusedOrNotFound) {
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  using lingtest::put32;
  using lingtest::section_at;
  const struct {
    const char* name;
    Mutate mutate;
    bool opens;           // the checks of opening pass
    const char* word;     // then: a word looked up
    std::int32_t result;  // and its answer
  } cases[] = {
      {"bad magic", [](auto& img) { img[0] = 'X'; }, false, "", 0},
      {"cut short", [](auto& img) { img.resize(img.size() / 2); }, false, "", 0},
      {"section past the end", [&](auto& img) { put32(img, kAtdatHeaderSize + 8, 0x7FFFFFF0); }, false, "", 0},
      {"unknown ordinal", [&](auto& img) { put32(img, kAtdatHeaderSize, 999); }, false, "", 0},
      {"ordinal twice", [&](auto& img) { put32(img, kAtdatHeaderSize + kAtdatRowSize, 100); }, false, "", 0},
      {"unaligned section",
       [&](auto& img) { put32(img, kAtdatHeaderSize + 4, atdatLe32(img.data() + kAtdatHeaderSize + 4) + 4); }, false,
       "", 0},
      {"word count past section 105", [&](auto& img) { put32(img, section_at(img, 102), 1000); }, false, "", 0},
      {"trie root past the section", [&](auto& img) { put32(img, section_at(img, 110) + 4 * 'c', 0x7FFFFFF0); }, true,
       "cat", -1},
      {"child offset past the section",
       [&](auto& img) {
         const std::uint32_t root = atdatLe32(img.data() + section_at(img, 110) + 4 * 'c');
         img[section_at(img, 110) + root + 2] = 0x7F;  // high byte of the 'c' node's child offset
       },
       true, "cat", -1},
      {"record length past the records",
       [&](auto& img) {
         // The records are in key order: "abc" ('a' then its symbol) first.
         const std::uint32_t rec = section_at(img, 111);
         img[rec] = 0xFF;
         img[rec + 1] = 0xFF;
       },
       true, "abc", -2},
      {"rewrite row children past the table",
       [&](auto& img) { put32(img, section_at(img, 107) + 'a' * kAtdatRewriteRowSize + 8, 0x7FFFFFF0); }, true, "cat",
       static_cast<std::int32_t>(atdatbRecord({0, 30}, "~ncats").size())},
      {"rewrite row failure loop",
       [&](auto& img) {
         // Row 256 ("ab") fails to itself: the depth check stops it.
         put32(img, section_at(img, 107) + 256 * kAtdatRewriteRowSize + 28, 256);
       },
       true, "cat", static_cast<std::int32_t>(atdatbRecord({0, 30}, "~ncats").size())},
  };
  for (const auto& c : cases) {
    lingtest::Library lib;
    std::vector<std::uint8_t> img = lexicon().build();
    c.mutate(img);
    lingtest::ImageBytes bytes(img);
    EXPECT_NE(atdatCheck(bytes.data(), bytes.size()), "") << c.name;
    const bool opened = atdatUse(bytes.data(), bytes.size()).empty();
    EXPECT_EQ(opened, c.opens) << c.name;
    AtlxHandle* h = atlxOpen(nullptr, 0);
    EXPECT_EQ(h != nullptr, c.opens) << c.name;
    if (h == nullptr) continue;
    char dest[kAtRecord];
    EXPECT_EQ(atlxLookup(h, c.word, dest, sizeof dest), c.result) << c.name;
    EXPECT_LT(atlxLookup(h, "abcabcabcbcbcbab", dest, sizeof dest), 0) << c.name;
    atlxClose(nullptr, h);
  }
}

TEST(SoundImage, PassesTheValidator) {
  lingtest::ImageBytes bytes(lexicon().build());
  EXPECT_EQ(atdatCheck(bytes.data(), bytes.size()), "");
}

}  // namespace
