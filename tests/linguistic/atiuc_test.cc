// User-dictionary text and the compiler: sections, the short form, the
// category tree, shared term chains, renumbering, limits and growth, and
// lines that do not fit.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"
#include "platform/core/heap.h"

namespace {

constexpr std::uint32_t kOrienter = 0x100000, kIndexHead = 0x400, kWeakIndexHead = 0x1000, kMeaningless = 0x20000,
                        kVerb = 0x2;

class UserDictionary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    s_ = lingtest::frame_session();
    ASSERT_NE(s_, nullptr);
  }
  void TearDown() override { plat::HeapManager::fail_never(); }

  // Reads `text` as user-dictionary text (1,024-byte chunks, 7 bytes a
  // reader call); every table index must stay in range.
  int read(const std::string& text) {
    lingtest::TextSource src{text, 7};
    const int rc = atstUDict(s_, &src, lingtest::text_reader, 0);
    EXPECT_EQ(lingtest::dictionary_fault(d()), "") << text.substr(0, 80);
    return rc;
  }
  AtiuDict* d() { return s_->settings->udict; }

  // Place of a word in the finished dictionary's word texts.
  std::uint32_t word(std::string_view w) {
    for (std::uint32_t i = 0; i < d()->words; ++i)
      if (w == d()->texts[i]) return i;
    return UINT32_MAX;
  }
  // The node where `term` ends (words cut at single blanks), 0 when absent.
  std::uint32_t node(const std::string& term) {
    std::vector<std::string> words;
    for (std::size_t i = 0;;) {
      const std::size_t sp = term.find(' ', i);
      words.push_back(term.substr(i, sp == std::string::npos ? sp : sp - i));
      if (sp == std::string::npos) break;
      i = sp + 1;
    }
    std::uint32_t w = word(words[0]);
    if (w == UINT32_MAX || w >= d()->root_cap) return 0;
    std::uint32_t at = d()->roots[w];
    for (std::size_t j = 1; j < words.size() && at != 0; ++j) {
      w = word(words[j]);
      std::uint32_t k = d()->node[at]->child;
      while (k != 0 && d()->node[k]->word != w) k = d()->node[k]->sibling;
      at = k;
    }
    return at;
  }
  const AtiuProp* prop(const std::string& term) {
    const std::uint32_t at = node(term);
    return at == 0 ? nullptr : d()->node[at]->prop;
  }
  std::string pool(std::uint32_t offset) {
    const char* text = atiucPoolText(d(), offset);
    return text == nullptr ? "" : text;
  }

  lingtest::Library lib_;
  AtiSession* s_ = nullptr;
};

TEST_F(UserDictionary, ShortFormLex) {
  ASSERT_EQ(read("+engine\n-the\n+New York\n.PN\nNew York\n"), kAtiucDone);
  const AtiuProp* engine = prop("engine");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->flags, kAtiuPropAttr);
  EXPECT_EQ(engine->attr_mask, kOrienter | kIndexHead | kWeakIndexHead);
  EXPECT_EQ(engine->attr_values, kOrienter | kIndexHead);
  const AtiuProp* the = prop("the");
  ASSERT_NE(the, nullptr);
  EXPECT_EQ(the->attr_mask, kMeaningless | kIndexHead);
  EXPECT_EQ(the->attr_values, kMeaningless);
  // «+New York» is «New_York»: the same term as «New York» of ".PN".
  const AtiuProp* ny = prop("New York");
  ASSERT_NE(ny, nullptr);
  EXPECT_EQ(ny->flags, kAtiuPropAttr | kAtiuPropProper);
  EXPECT_EQ(ny->proper, 1);
  EXPECT_EQ(node("New_York"), 0u);  // no word "New_York" of its own
}

TEST_F(UserDictionary, ShortFormCommasAndCategories) {
  ASSERT_EQ(read("+bank, central <finance>\n"), kAtiucDone);
  // ',' is written '@' and blanks '_', but a blank before '<' stays.
  EXPECT_NE(node("bank@ central <finance>"), 0u);
}

TEST_F(UserDictionary, LongFormLex) {
  ASSERT_EQ(read(".LEX\njet engine\n+VERB\n+REPLACE turbine\nfly\n+VERB\n-VERB\n+UNKNOWN\n-REPLACE\n"), kAtiucDone);
  const AtiuProp* jet = prop("jet engine");
  ASSERT_NE(jet, nullptr);
  EXPECT_EQ(jet->attr_mask, kVerb);
  EXPECT_EQ(jet->attr_values, kVerb);
  EXPECT_EQ(jet->flags, kAtiuPropAttr | kAtiuPropReplace);
  EXPECT_EQ(pool(jet->replace), "turbine");
  const AtiuProp* fly = prop("fly");
  ASSERT_NE(fly, nullptr);
  EXPECT_EQ(fly->attr_mask, kVerb);  // an unknown keyword changes nothing
  EXPECT_EQ(fly->attr_values, 0u);
  EXPECT_EQ(fly->flags & kAtiuPropReplace, kAtiuPropReplace);  // "-REPLACE": whatever the sign
  EXPECT_EQ(pool(fly->replace), "");                           // the line ends before the text
}

TEST_F(UserDictionary, Categories) {
  ASSERT_EQ(read(".CATEGORIES\nTT Science\n  NT1 Physics\n  NT2 Optics\n  NT1 Chemistry\n"
                 "  NT2 ATTIC\n  NT11 Deep\n  NT10 Ten\n  NT11 Eleven\n  NT17 Bad\n  NT\n"),
            kAtiucDone);
  struct Case {
    const char* term;
    const char* parent;  // null: none
  } cases[] = {
      {"Science", nullptr},     {"Physics", "Science"}, {"Optics", "Physics"},
      {"Chemistry", "Science"}, {"C", nullptr},  // "ATTIC" holds "TT": a top term, named from three bytes on
      {"Deep", nullptr},                         // level 11 under an empty level 10
      {"Eleven", "Ten"},
  };
  for (const Case& c : cases) {
    const AtiuProp* p = prop(c.term);
    ASSERT_NE(p, nullptr) << c.term;
    EXPECT_EQ(p->flags, kAtiuPropCategory) << c.term;
    EXPECT_EQ(p->category, c.parent == nullptr ? 0u : node(c.parent)) << c.term;
  }
  EXPECT_EQ(node("ATTIC"), 0u);
  EXPECT_EQ(node("Bad"), 0u);  // "NT17" is no marker
}

TEST_F(UserDictionary, SectionsWithTwoParts) {
  ASSERT_EQ(read(".PL\nmouse mice\nnospace\n.CONCEPTS\ncar_pool vehicle_sharing extra\n"
                 ".NOMINALS\nrun running now\n.INDEX\nNYC New_York City\n"),
            kAtiucDone);
  const AtiuProp* mouse = prop("mouse");
  ASSERT_NE(mouse, nullptr);
  EXPECT_EQ(mouse->flags, kAtiuPropPlural);
  EXPECT_EQ(pool(mouse->plural), "mice");
  EXPECT_EQ(node("nospace"), 0u);
  const AtiuProp* car = prop("car pool");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->concept_node, node("vehicle sharing"));
  EXPECT_NE(car->concept_node, 0u);
  const AtiuProp* run = prop("run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(pool(run->nominal), "running");
  const AtiuProp* nyc = prop("NYC");
  ASSERT_NE(nyc, nullptr);
  EXPECT_EQ(pool(nyc->index), "New York City");
}

TEST_F(UserDictionary, HeadersCommentsAndIgnoredLines) {
  // A header with a carriage return names no section; the sign line after
  // it then starts the short form.
  ASSERT_EQ(read("# a comment\n\nignored before any header\n.LEX\r\n+VERB\n.UNKNOWN\nignored\n.PN\n#x\nword\n"),
            kAtiucDone);
  const AtiuProp* verb = prop("VERB");
  ASSERT_NE(verb, nullptr);
  EXPECT_EQ(verb->attr_values, kOrienter | kIndexHead);
  EXPECT_EQ(node("ignored"), 0u);
  EXPECT_EQ(node("ignored before any header"), 0u);
  EXPECT_NE(node("word"), 0u);
  EXPECT_EQ(node("#x"), 0u);
}

TEST_F(UserDictionary, SharedChains) {
  ASSERT_EQ(read(".PN\nnew york\nnew york city\n"), kAtiucDone);
  EXPECT_EQ(d()->nodes, 3u);
  const std::uint32_t n_new = node("new"), n_york = node("new york"), n_city = node("new york city");
  ASSERT_NE(n_new, 0u);
  ASSERT_NE(n_york, 0u);
  ASSERT_NE(n_city, 0u);
  EXPECT_EQ(d()->node[n_new]->prop, nullptr);
  ASSERT_NE(d()->node[n_york]->prop, nullptr);
  ASSERT_NE(d()->node[n_city]->prop, nullptr);
  EXPECT_NE(d()->node[n_york]->prop, d()->node[n_city]->prop);
  EXPECT_EQ(d()->node[n_city]->parent, n_york);
  EXPECT_EQ(d()->node[n_york]->parent, n_new);
  EXPECT_EQ(d()->node[n_new]->parent, 0u);
  EXPECT_EQ(d()->node[n_york]->child, n_city);
}

TEST_F(UserDictionary, SeventeenWordsAreRefused) {
  std::string sixteen, seventeen;
  for (int i = 0; i < 16; ++i) sixteen += (i ? " w" : "w") + std::to_string(i);
  seventeen = sixteen + " w16";
  ASSERT_EQ(read(".PN\n" + seventeen + "\n"), kAtiucDone);
  EXPECT_EQ(d()->nodes, 0u);
  EXPECT_EQ(d()->words, 1u);  // nothing entered, not even the words
  ASSERT_EQ(read(".PN\n" + sixteen + "\n"), kAtiucDone);
  EXPECT_EQ(d()->nodes, 16u);
  EXPECT_NE(node(sixteen), 0u);
}

TEST_F(UserDictionary, WordsRenumberedInByteOrder) {
  ASSERT_EQ(read(".PN\nzeta\nAlpha\nbeta\nZed\n"), kAtiucDone);
  ASSERT_EQ(d()->words, 5u);
  const char* order[] = {"", "Alpha", "Zed", "beta", "zeta"};  // upper case first
  for (std::uint32_t i = 0; i < 5; ++i) EXPECT_STREQ(d()->texts[i], order[i]) << i;
  for (std::uint32_t i = 1; i < 5; ++i) {
    const std::uint32_t at = d()->roots[i];
    ASSERT_NE(at, 0u) << order[i];
    EXPECT_EQ(d()->node[at]->word, i) << order[i];
  }
}

TEST_F(UserDictionary, SecondReadingReplacesTheFirst) {
  ASSERT_EQ(read(".PN\nfirst\n"), kAtiucDone);
  EXPECT_NE(node("first"), 0u);
  ASSERT_EQ(read(".PN\nsecond\n"), kAtiucDone);
  EXPECT_EQ(node("first"), 0u);
  EXPECT_NE(node("second"), 0u);
  EXPECT_EQ(d()->words, 2u);
  EXPECT_EQ(d()->nodes, 1u);
}

// A line too long for the line buffer is passed over and the reading goes
// on; a last line without a line feed is read.
TEST_F(UserDictionary, LongAndLastLines) {
  struct Case {
    const char* what;
    std::size_t length;  // bytes of the line before its line feed
    bool entered;
  } cases[] = {{"fits", 1022, true}, {"one byte too long", 1023, false}, {"far too long", 5000, false}};
  for (const Case& c : cases) {
    const std::string term(c.length, 'x');
    ASSERT_EQ(read(".PN\n" + term + "\nafter\n" + "last"), kAtiucDone) << c.what;
    EXPECT_EQ(node(term) != 0, c.entered) << c.what;
    EXPECT_NE(node("after"), 0u) << c.what;
    EXPECT_NE(node("last"), 0u) << c.what;
  }
}

TEST_F(UserDictionary, TablesGrow) {
  std::string text = ".PN\n";
  for (int i = 0; i < 1000; ++i) text += "term" + std::to_string(i) + "\n";
  text += ".PL\n";
  for (int i = 0; i < 300; ++i) text += "p" + std::to_string(i) + " " + std::string(100, 'a' + i % 26) + "\n";
  ASSERT_EQ(read(text), kAtiucDone);
  EXPECT_EQ(d()->words, 1301u);
  EXPECT_EQ(d()->nodes, 1300u);
  for (int i = 0; i < 1000; i += 97) EXPECT_NE(node("term" + std::to_string(i)), 0u) << i;
  for (int i = 0; i < 300; i += 37) {
    const AtiuProp* p = prop("p" + std::to_string(i));
    ASSERT_NE(p, nullptr) << i;
    EXPECT_EQ(pool(p->plural), std::string(100, 'a' + i % 26)) << i;
  }
}

TEST_F(UserDictionary, SplitAtSeparators) {
  ASSERT_EQ(read(".PN\na  b\nc_\n"), kAtiucDone);
  // A blank after a separator: the rest, from that blank, is the last word.
  EXPECT_NE(word(" b"), UINT32_MAX);
  const std::uint32_t ab = node("a");
  ASSERT_NE(ab, 0u);
  const std::uint32_t last = d()->node[ab]->child;
  ASSERT_NE(last, 0u);
  EXPECT_STREQ(d()->texts[d()->node[last]->word], " b");
  // A separator at the end: an empty last word.
  const std::uint32_t c = node("c");
  ASSERT_NE(c, 0u);
  ASSERT_NE(d()->node[c]->child, 0u);
  EXPECT_STREQ(d()->texts[d()->node[d()->node[c]->child]->word], "");
}

TEST_F(UserDictionary, PoolOffsetsOutOfRangeReadAsNoText) {
  ASSERT_EQ(read(".PL\nmouse mice\n"), kAtiucDone);
  const std::uint32_t length = d()->pool_len;
  struct Case {
    std::uint32_t offset;
    const char* text;  // null: no text
  } cases[] = {{0, nullptr}, {1, "mice"}, {length - 1, ""}, {length, nullptr}, {length + 1000, nullptr}};
  for (const Case& c : cases) {
    const char* got = atiucPoolText(d(), c.offset);
    if (c.text == nullptr) {
      EXPECT_EQ(got, nullptr) << c.offset;
    } else {
      ASSERT_NE(got, nullptr) << c.offset;
      EXPECT_STREQ(got, c.text) << c.offset;
    }
  }
}

TEST_F(UserDictionary, RefusalsAndMemory) {
  lingtest::TextSource src{".PN\nword\n"};
  EXPECT_EQ(atstUDict(nullptr, &src, lingtest::text_reader, 0), kAtiucMissing);
  EXPECT_EQ(atstUDict(s_, &src, nullptr, 0), kAtiucMissing);
  for (long n : {0L, 1L, 3L}) {  // the work buffer, then the tables' set-up
    lingtest::TextSource again{".PN\nword\n"};
    plat::HeapManager::fail_after(n);
    EXPECT_EQ(atstUDict(s_, &again, lingtest::text_reader, 0), kAtiucNoMemory) << n;
    plat::HeapManager::fail_never();
    EXPECT_EQ(d()->words, 0u) << n;  // no dictionary: the analysis runs without user terms
  }
  // Memory running out while lines are read: entries go missing, the
  // tables stay sound.
  for (long n = 5; n < 40; n += 3) {
    plat::HeapManager::fail_after(n);
    lingtest::TextSource some{".PN\nnew york\nnew york city\n.PL\nmouse mice\n.LEX\njet\n+VERB\n+REPLACE x\n"};
    atstUDict(s_, &some, lingtest::text_reader, 0);
    plat::HeapManager::fail_never();
    EXPECT_EQ(lingtest::dictionary_fault(d()), "") << n;
  }
}

}  // namespace
