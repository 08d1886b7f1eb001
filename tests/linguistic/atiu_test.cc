// The user-dictionary runtime over a small builder catalogue: tokens,
// matches of both trees in their order, the category of a whole text,
// concepts and texts of matched records, the bounds of tokens and
// matches, and a damaged catalogue that answers without reading outside
// the image.
#include "linguistic/atiu.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atdat.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"

namespace {

// A catalogue of about twenty nodes: "york" under "places", a three-word
// term under a category of two words, one term with every text and a
// concept, and a chain of categories up to a root.
AtdatBuilder catalogue() {
  AtdatBuilder b;
  AtdatbEntry york;
  york.category = "places";
  b.term("york", york);
  AtdatbEntry bay;
  bay.category = "bay areas";
  b.term("san francisco bay", bay);
  AtdatbEntry mouse;
  mouse.plural = "mice";
  mouse.nominal = "mousing";
  mouse.index = "mouse index";
  mouse.replace = "rodent";
  mouse.concept_term = "small animal";
  mouse.category = "animals";
  b.term("mouse", mouse);
  AtdatbEntry places;
  places.category = "geography";
  b.term("places", places);
  AtdatbEntry animals;
  animals.category = "living things";
  b.term("animals", animals);
  b.term("geography", AtdatbEntry{});
  b.term("living things", AtdatbEntry{});
  b.term("bay areas", AtdatbEntry{});
  b.term("small animal", AtdatbEntry{});
  b.term("x ray", AtdatbEntry{});  // "x": a catalogue word that begins no term alone
  b.term("san", AtdatbEntry{});    // terms that "san francisco bay" holds
  b.term("san francisco", AtdatbEntry{});
  b.term("bay", AtdatbEntry{});
  return b;
}

const char* kUserText =
    ".PN\nnew york\nnew york city\n"
    ".LEX\njet\n+REPLACE turbine\n"
    ".CONCEPTS\ncar_pool vehicle_sharing\n"
    ".CATEGORIES\nTT Science\n  NT1 Physics\n";

class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, catalogue().build()), "");
    s_ = lingtest::frame_session();
    ASSERT_NE(s_, nullptr);
    d_ = atiuOpen(s_);
    ASSERT_NE(d_, nullptr);
    s_->settings->udict = d_;
    lingtest::TextSource src{kUserText};
    ASSERT_EQ(atstUDict(s_, &src, lingtest::text_reader, 0), kAtiucDone);
  }
  void TearDown() override { atiuFree(d_); }

  using Match = std::tuple<std::uint32_t, std::uint32_t, bool>;  // start, end, user record
  std::vector<Match> matches(const std::string& text) {
    const AtiuMatchList* list = atiuMatch(d_, text.c_str());
    std::vector<Match> got;
    for (std::uint32_t i = 0; i < list->count; ++i)
      got.emplace_back(list->match[i].start, list->match[i].end, (list->match[i].record->flags & kAtiuPropUser) != 0);
    return got;
  }
  std::string cat_path(const std::string& text) {
    char out[200];
    atiuCatPath(d_, text.c_str(), out, sizeof out);
    return out;
  }
  const AtiuProp* record_of(const std::string& text) {
    const AtiuMatchList* list = atiuMatch(d_, text.c_str());
    return list->count == 0 ? nullptr : list->match[list->count - 1].record;
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  AtiuDict* d_ = nullptr;
};

TEST_F(Catalogue, MatchesUserTermsFirstThenTheCatalogue) {
  const std::string x255 = [] {
    std::string t;
    for (int i = 0; i < 255; ++i) t += "x ";
    return t;
  }();
  const struct {
    std::string text;
    std::vector<Match> matches;
  } cases[] = {
      {"new york city", {{0, 7, true}, {0, 13, true}, {4, 7, false}}},
      {"new_york,city", {{0, 7, true}, {0, 13, true}, {4, 7, false}}},
      {"new york", {{0, 8, true}, {4, 8, false}}},   // the last token ends at the text's length
      {"new york ", {{0, 7, true}, {4, 7, false}}},  // an empty last token: nothing covers the text
      {"New York", {}},                              // exact words: no such user or catalogue word
      // By starting token, and for one start the shortest first.
      {"san francisco bay", {{0, 2, false}, {0, 12, false}, {0, 17, false}, {14, 17, false}}},
      {"san francisco", {{0, 2, false}, {0, 13, false}}},
      // Empty pieces between separators are no tokens.
      {"san  francisco bay", {{0, 2, false}, {0, 13, false}, {0, 18, false}, {15, 18, false}}},
      {"san york francisco bay", {{0, 2, false}, {4, 7, false}, {19, 22, false}}},
      {"york;;mouse", {{0, 3, false}, {6, 11, false}}},
      {"", {}},
      {x255 + "york york", {{510, 513, false}}},  // the 256th token matches, the 257th is not cut
      {x255 + "x york", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(matches(c.text), c.matches) << c.text.substr(0, 40);
}

TEST_F(Catalogue, TokensAndTheirBounds) {
  std::vector<AtiuToken> tokens(kAtiuMaxTokens);
  // 300 words: tokens stop at 256, and matches lie within them.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "york ";
  EXPECT_EQ(atiuTokens(d_, text.c_str(), tokens.data()), kAtiuMaxTokens);
  EXPECT_EQ(tokens[255].start, 255u * 5);
  const AtiuMatchList* list = atiuMatch(d_, text.c_str());
  EXPECT_EQ(list->count, kAtiuMaxTokens);
  EXPECT_EQ(list->match[255].start, 255u * 5);
  // Text beyond 5,003 bytes is not cut into tokens.
  const std::string long_text = std::string(5000, 'q') + " york";
  const std::uint32_t n = atiuTokens(d_, long_text.c_str(), tokens.data());
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(tokens[1].start, 5001u);
  EXPECT_EQ(tokens[1].end, 5003u);
  EXPECT_EQ(tokens[1].cat, 0u);  // "yo" is no word
  // Word numbers and user ids are separate spaces; a word may have both.
  ASSERT_EQ(atiuTokens(d_, "york new jet", tokens.data()), 3u);
  EXPECT_NE(tokens[0].cat, 0u);
  EXPECT_EQ(tokens[0].user, atiuWordId(d_, "york"));
  EXPECT_NE(tokens[0].user, 0u);
  EXPECT_EQ(tokens[1].cat, 0u);
  EXPECT_NE(tokens[1].user, 0u);
  EXPECT_EQ(atiuWordId(d_, "nowhere"), 0u);
}

TEST_F(Catalogue, MatchesPastTwoHundredFiftySixAreDropped) {
  // Four matches for every "san francisco bay": the list ends with the
  // 64th such term's "bay".
  std::string text;
  for (int i = 0; i < 80; ++i) text += "san francisco bay ";
  const AtiuMatchList* list = atiuMatch(d_, text.c_str());
  ASSERT_EQ(list->count, kAtiuMaxMatches);
  EXPECT_EQ(list->match[255].start, 63u * 18 + 14);
  EXPECT_EQ(list->match[255].end, 63u * 18 + 16);
  // The user dictionary's matches come first.
  list = atiuMatch(d_, ("new york " + text).c_str());
  ASSERT_EQ(list->count, kAtiuMaxMatches);
  EXPECT_NE(list->match[0].record->flags & kAtiuPropUser, 0u);
  EXPECT_EQ(list->match[1].record->flags & kAtiuPropUser, 0u);
  EXPECT_EQ(list->match[1].start, 4u);  // "york"
}

TEST_F(Catalogue, CategoryOfAWholeText) {
  const struct {
    const char* text;
    const char* path;
  } cases[] = {
      {"york", "places"},
      {"san_francisco_bay", "bay_areas"},  // '_' cuts like a blank
      {"san francisco bay", "bay_areas"},
      {"places", "geography"},
      {"geography", ""},       // a root has no category
      {"york ", ""},           // no match covers a text ending in a blank
      {"new york", ""},        // matched, but no category
      {"Physics", "Science"},  // a user category: the term at its category node
      {"Science", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cat_path(c.text), c.path) << c.text;
}

TEST_F(Catalogue, ConceptsAndTextsOfMatchedRecords) {
  char out[100], second[10] = "x", third[10] = "y";
  const AtiuProp* mouse = record_of("mouse");
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->flags & kAtiuPropUser, 0u);
  EXPECT_EQ(atiuConcept(d_, mouse, out, sizeof out, second, third), 1);
  EXPECT_STREQ(out, "small_animal");
  EXPECT_STREQ(second, "");
  EXPECT_STREQ(third, "");
  const struct {
    std::function<int(const AtiuDict*, const AtiuProp*, char*, std::size_t)> get;
    const char* text;
  } texts[] = {{atiuReplaceText, "rodent"}, {atiuNominalText, "mousing"}, {atiuPluralText, "mice"}};
  for (const auto& t : texts) {
    EXPECT_EQ(t.get(d_, mouse, out, sizeof out), 1);
    EXPECT_STREQ(out, t.text);
  }
  EXPECT_STREQ(atiuIndexText(d_, mouse), "mouse index");

  const AtiuProp* york = record_of("york");
  ASSERT_NE(york, nullptr);
  EXPECT_EQ(atiuConcept(d_, york, out, sizeof out, nullptr, nullptr), 0);
  EXPECT_EQ(atiuReplaceText(d_, york, out, sizeof out), 0);
  EXPECT_STREQ(out, "");
  EXPECT_EQ(atiuIndexText(d_, york), nullptr);

  // A user record gains 0x100 once matched; its concept is a user term.
  const AtiuProp* car = record_of("car pool");
  ASSERT_NE(car, nullptr);
  EXPECT_NE(car->flags & kAtiuPropUser, 0u);
  EXPECT_EQ(atiuConcept(d_, car, out, sizeof out, nullptr, nullptr), 1);
  EXPECT_STREQ(out, "vehicle sharing");
}

TEST_F(Catalogue, UserReplacementOffsetsOutsideThePool) {
  AtiuProp* jet = const_cast<AtiuProp*>(record_of("jet"));
  ASSERT_NE(jet, nullptr);
  char out[100];
  EXPECT_EQ(atiuReplaceText(d_, jet, out, sizeof out), 1);
  EXPECT_STREQ(out, "turbine");
  for (std::uint32_t offset : {d_->pool_len, d_->pool_len + 100000}) {
    jet->replace = offset;
    std::strcpy(out, "left");
    EXPECT_EQ(atiuReplaceText(d_, jet, out, sizeof out), 1) << offset;
    EXPECT_STREQ(out, "") << offset;
  }
}

TEST_F(Catalogue, OutputsAreCutToTheirSize) {
  char out[5];
  atiuCatPath(d_, "san francisco bay", out, sizeof out);
  EXPECT_STREQ(out, "bay_");
  atiuTermText(d_, d_->nodes + 1, out, sizeof out);  // no such node
  EXPECT_STREQ(out, "");
}

// Damaged catalogues: each fails the validator, opens, and answers
// matches and paths without reading outside the image (the sanitizer
// build would stop at such a read).
TEST(DamagedCatalogue, AnswersWithinTheImage) {
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  using lingtest::put32;
  using lingtest::section_at;
  const struct {
    const char* name;
    Mutate mutate;
  } cases[] = {
      {"first node past the nodes",
       [&](auto& img) {
         for (int w = 1; w < 8; ++w) put32(img, section_at(img, 105) + 4 * w, 0x7FFFFFF0);
       }},
      {"sibling loops",
       [&](auto& img) {
         const std::uint32_t nodes = lingtest::records_of(img, 100, kAtdatNodeSize);
         for (std::uint32_t n = 1; n < nodes; ++n) put32(img, section_at(img, 100) + n * kAtdatNodeSize + 16, n);
       }},
      {"children past the nodes",
       [&](auto& img) {
         const std::uint32_t nodes = lingtest::records_of(img, 100, kAtdatNodeSize);
         for (std::uint32_t n = 1; n < nodes; ++n)
           put32(img, section_at(img, 100) + n * kAtdatNodeSize + 12, 0xFFFFFFFF);
       }},
      {"entries past the table",
       [&](auto& img) {
         const std::uint32_t nodes = lingtest::records_of(img, 100, kAtdatNodeSize);
         for (std::uint32_t n = 1; n < nodes; ++n) put32(img, section_at(img, 100) + n * kAtdatNodeSize + 4, 0x10000);
       }},
      {"texts past the string area",
       [&](auto& img) {
         const std::uint32_t entries = lingtest::records_of(img, 101, kAtdatEntrySize);
         for (std::uint32_t e = 1; e < entries; ++e)
           for (int f : {8, 12, 16, 20, 32, 36, 40})
             put32(img, section_at(img, 101) + e * kAtdatEntrySize + f, 0xFFFFFF00);
       }},
      {"string area without its last NUL",
       [&](auto& img) {
         const auto [off, len] = lingtest::section(img.data(), 106);
         img[off + len - 1] = 'z';
       }},
      {"word numbers past the count",
       [&](auto& img) {
         const std::uint32_t nodes = lingtest::records_of(img, 100, kAtdatNodeSize);
         for (std::uint32_t n = 1; n < nodes; ++n) put32(img, section_at(img, 100) + n * kAtdatNodeSize, 0x7FFFFFFF);
       }},
  };
  for (const auto& c : cases) {
    lingtest::Library lib;
    std::vector<std::uint8_t> img = catalogue().build();
    c.mutate(img);
    lingtest::ImageBytes bytes(img);
    EXPECT_NE(atdatCheck(bytes.data(), bytes.size()), "") << c.name;
    ASSERT_EQ(atdatUse(bytes.data(), bytes.size()), "") << c.name;
    AtiSession* s = lingtest::frame_session();
    ASSERT_NE(s, nullptr);
    AtiuDict* d = atiuOpen(s);
    ASSERT_NE(d, nullptr);
    char out[100];
    for (const char* text : {"york", "san francisco bay", "mouse", "places geography x", "animals"}) {
      const AtiuMatchList* list = atiuMatch(d, text);
      EXPECT_LE(list->count, 4u) << c.name << ": " << text;
      for (std::uint32_t i = 0; i < list->count; ++i) {
        atiuConcept(d, list->match[i].record, out, sizeof out, nullptr, nullptr);
        atiuPluralText(d, list->match[i].record, out, sizeof out);
        atiuIndexText(d, list->match[i].record);
      }
      atiuCatPath(d, text, out, sizeof out);
    }
    for (std::uint32_t node = 0; node < 40; ++node) atiuPath(d, node, out, sizeof out);
    atiuFree(d);
  }
}

// A word followed by many words: the catalogue's list of its followers is
// long, and after the first scans a lookup answers from the list's index.
// Every lookup, before and after, answers as a scan of the list would:
// in a damaged list the words past a link back to the list's start or
// past a node with a word number out of range are not found.
TEST(LongFollowerLists, AnswerAsAScanOfTheList) {
  constexpr int kFollowers = 40;
  const auto build = [] {
    AtdatBuilder b;
    for (int i = 0; i < kFollowers; ++i) b.term("new w" + std::to_string(i), AtdatbEntry{});
    b.term("new", AtdatbEntry{});
    b.term("other", AtdatbEntry{});
    return b.build();
  };
  // The first node of the longest sibling list, and its nodes in order.
  const auto long_list = [](const std::vector<std::uint8_t>& img) {
    const std::uint32_t nodes = lingtest::records_of(img, 100, kAtdatNodeSize);
    const auto sibling = [&](std::uint32_t n) {
      return atdatLe32(img.data() + lingtest::section_at(img, 100) + n * kAtdatNodeSize + 16);
    };
    std::vector<std::uint32_t> longest;
    for (std::uint32_t head = 1; head < nodes; ++head) {
      std::vector<std::uint32_t> list;
      for (std::uint32_t n = head; n != 0 && list.size() < nodes; n = sibling(n)) list.push_back(n);
      if (list.size() > longest.size()) longest = list;
    }
    return longest;
  };
  using Mutate = std::function<void(std::vector<std::uint8_t>&)>;
  const struct {
    const char* name;
    Mutate mutate;
    int found;  // followers matched
  } cases[] = {
      {"sound", [](auto&) {}, kFollowers},
      {"the 20th node links back to the first",
       [&](auto& img) {
         const auto list = long_list(img);
         lingtest::put32(img, lingtest::section_at(img, 100) + list[19] * kAtdatNodeSize + 16, list[0]);
       },
       20},
      {"the 20th node's word number past the count",
       [&](auto& img) {
         const auto list = long_list(img);
         lingtest::put32(img, lingtest::section_at(img, 100) + list[19] * kAtdatNodeSize, 0x7FFFFFFF);
       },
       19},
  };
  for (const auto& c : cases) {
    lingtest::Library lib;
    std::vector<std::uint8_t> img = build();
    ASSERT_GE(long_list(img).size(), std::size_t{kFollowers}) << c.name;
    c.mutate(img);
    lingtest::ImageBytes bytes(img);
    ASSERT_EQ(atdatUse(bytes.data(), bytes.size()), "") << c.name;
    AtiSession* s = lingtest::frame_session();
    ASSERT_NE(s, nullptr);
    AtiuDict* d = atiuOpen(s);
    ASSERT_NE(d, nullptr);
    // Twice over: the second round's lookups all come after the list was
    // indexed.
    for (int round = 0; round < 2; ++round) {
      int found = 0;
      for (int i = 0; i < kFollowers; ++i) {
        const std::string text = "new w" + std::to_string(i);
        const AtiuMatchList* list = atiuMatch(d, text.c_str());
        bool whole = false;
        for (std::uint32_t m = 0; m < list->count; ++m)
          whole |= list->match[m].end == text.size() && list->match[m].start == 0;
        found += whole ? 1 : 0;
      }
      EXPECT_EQ(found, c.found) << c.name << ", round " << round;
      EXPECT_EQ(atiuMatch(d, "new other")->count, 2u) << c.name << ", round " << round;  // each word alone
    }
    atiuFree(d);
  }
}

// What the catalogue's lookups remember is forgotten with another image
// or another catalogue handle, and the number that says so changes with it.
TEST(RememberedLookups, ANewImageOrHandleChangesTheirEpoch) {
  lingtest::Library lib;
  lingtest::ImageBytes first(catalogue().build());
  ASSERT_EQ(atdatUse(first.data(), first.size()), "");
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  AtiuDict* d = atiuOpen(s);
  ASSERT_NE(d, nullptr);
  char out[100];
  atiuCatPathRemembered(d, "york", out, sizeof out);
  EXPECT_STREQ(out, "places");
  const std::uint64_t epoch = atiuRememberedEpoch();
  atiuCatPathRemembered(d, "mouse", out, sizeof out);
  EXPECT_EQ(atiuRememberedEpoch(), epoch) << "lookups on the same image and handle";

  AtdatBuilder b;
  AtdatbEntry york;
  york.category = "cities";
  b.term("york", york);
  b.term("cities", AtdatbEntry{});
  lingtest::ImageBytes second(b.build());
  ASSERT_EQ(atdatUse(second.data(), second.size()), "");
  const std::uint64_t after_image = atiuRememberedEpoch();
  EXPECT_NE(after_image, epoch) << "another image";

  AtiuDict* again = atiuOpen(s);
  ASSERT_NE(again, nullptr);
  EXPECT_NE(atiuRememberedEpoch(), after_image) << "another catalogue handle";
  atiuCatPathRemembered(again, "york", out, sizeof out);
  EXPECT_STREQ(out, "cities");
  atiuFree(again);
  atiuFree(d);
}

// The remembered lookups answer as fresh ones, also when far more texts
// than their tables have slots come and go: category paths against
// atiuCatPath, walks of prefixes (atiuBegin, then atiuKnowsAfter for the
// rest) against atiuMayBegin and atiuKnows of the whole word.
TEST(RememberedLookups, ManyTextsAnswerAsFreshLookups) {
  lingtest::Library lib;
  lingtest::ImageBytes image(catalogue().build());
  ASSERT_EQ(atdatUse(image.data(), image.size()), "");
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  AtiuDict* d = atiuOpen(s);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(atiuPiecewise(d));
  const std::vector<std::string> known = {"york",          "mouse",     "places", "san_francisco_bay",
                                          "san francisco", "geography", "x_ray",  "new york",
                                          "yorks",         "mous"};
  std::vector<std::string> texts;
  for (int i = 0; i < 40000; ++i) {
    texts.push_back("w" + std::to_string(i));
    if (i % 97 == 0) texts.push_back(known[static_cast<std::size_t>(i / 97) % known.size()]);
  }
  for (int round = 0; round < 2; ++round)
    for (const std::string& t : texts) {
      char fresh[100], remembered[100];
      atiuCatPath(d, t.c_str(), fresh, sizeof fresh);
      atiuCatPathRemembered(d, t.c_str(), remembered, sizeof remembered);
      ASSERT_STREQ(remembered, fresh) << t << ", round " << round;
    }
  // Every cut of a word or a near word into a prefix and its rest.
  std::vector<std::string> words = {"york", "mouse", "places", "francisco", "x", "yorx", "mice", "plac"};
  for (int i = 0; i < 20000; ++i) words.push_back("p" + std::to_string(i));
  for (int round = 0; round < 2; ++round)
    for (const std::string& w : words)
      for (std::size_t cut = 1; cut <= w.size(); ++cut) {
        const std::string prefix = w.substr(0, cut), rest = w.substr(cut);
        AtiuBegun begun{};
        const bool found = atiuBegin(d, prefix.c_str(), prefix.size(), &begun);
        ASSERT_EQ(found, atiuMayBegin(d, prefix.c_str())) << prefix << ", round " << round;
        if (found) {
          ASSERT_EQ(atiuKnowsAfter(d, begun.place, rest.c_str(), rest.size()), atiuKnows(d, w.c_str()))
              << prefix << "|" << rest << ", round " << round;
        }
      }
  atiuFree(d);
}

}  // namespace
