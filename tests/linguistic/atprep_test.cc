// Paragraph text preparation: the buffer it leaves for texts at and below
// the limit, the lowering of capitals inside sentences, the quote
// stripping, the joining of hyphenated line ends, the blanks, and the
// marks that move to the word before them.
#include "linguistic/atprep.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/ling_term.h"

namespace {

// Each field is copied into the session's atis before a run, and zero leaves that option off.
// Brace initialisation fills the fields in order, so kAllLow sets only thmctr.
struct Settings {
  std::uint32_t thmctr = 0, strip1 = 0, strip2 = 0, lower = 0;
};

class TextPrep : public ::testing::Test {
 protected:
  // Every test needs the library to report kAtaDone and open_bare to return an empty message
  // before any text is prepared.
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::open_bare(&image_, &rig_), "");
  }

  // The buffer after preparing `text` (the caller's copy is changed too;
  // *changed gets it when asked).
  std::string prep(const std::string& text, const Settings& s, std::string* changed = nullptr) {
    // The settings are written on every call, so a case never inherits the options of the case
    // before it.
    atis& r = *rig_.session->settings;
    r.thmctr_atis = s.thmctr;
    r.strpqt1_atis = s.strip1;
    r.strpqt2_atis = s.strip2;
    r.lower_atis = s.lower;
    // atTextPrep needs a writable, NUL-terminated copy, and it rewrites this copy in place.
    std::vector<char> buf(text.begin(), text.end());
    buf.push_back('\0');
    // The '#' fill means an empty result, as in the limit test, comes from atTextPrep writing the
    // terminator itself and not from leftover zeros.
    std::memset(atWork().para, '#', kAtPara);
    atTextPrep(buf.data(), &r);
    if (changed != nullptr) *changed = buf.data();
    return std::string(atWork().para);
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  lingtest::TermRig rig_;
};

const Settings kPlain{};
const Settings kAllLow{atist_ALLLOW};

// Each prepared text keeps one byte per input byte and gains two trailing blanks. For example,
// "caf\xc3\xa9_au_lait" gets two blanks for the two bytes of é and one for the underscore. The
// line ends of a hyphenated word each become '_'. A mark swaps places with the blank before it, so
// "word , next" keeps its 11 bytes.
TEST_F(TextPrep, Buffer) {
  const struct {
    const char* name;
    std::string text;
    Settings s;
    std::string want;
  } cases[] = {
      {"two blanks after", "a b", kPlain, "a b  "},
      {"empty text", "", kPlain, "  "},
      {"white space", "a\tb\nc\rd", kPlain, "a b c d  "},
      {"high bytes and underscores", "caf\xc3\xa9_au_lait", kPlain, "caf   au lait  "},
      {"entity", "R&amp;D", kPlain, "R&    D  "},
      {"CR LF in a hyphenated word", "co-\r\noperate", kPlain, "co-__operate  "},
      {"LF in a hyphenated word", "co-\noperate", kPlain, "co-_operate  "},
      {"CR in a hyphenated word", "co-\roperate", kPlain, "co-_operate  "},
      {"a dash before a line end", "well -\nknown", kPlain, "well - known  "},
      {"a blank after the line end", "co-\n operate", kPlain, "co-  operate  "},
      {"CR LF with a blank after", "co-\r\n operate", kPlain, "co-   operate  "},
      {"CR LF with a blank before", "x -\r\nop", kPlain, "x -  op  "},
      {"mark between blanks", "word , next", kPlain, "word,  next  "},
      {"marks at the end", "end .", kPlain, "end.   "},
      {"every mark", "a ; b : c ? d ! e", kPlain, "a;  b:  c?  d!  e  "},
      {"mark at the start", ", a", kPlain, ", a  "},
      {"doubled apostrophes after", "x''y", kPlain, "x\" y  "},
      {"doubled grave accents", "``y", kPlain, " \"y  "},
      {"doubled apostrophes at a start", "''y", kPlain, " \"y  "},
  };
  for (const auto& c : cases) EXPECT_EQ(prep(c.text, c.s), c.want) << c.name;
}

// Texts of 10,240 bytes or more leave the buffer empty. The longest accepted text, 10,239 bytes,
// comes back with its two blanks as 10,241 bytes.
TEST_F(TextPrep, LimitLeavesTheBufferEmpty) {
  EXPECT_EQ(prep(std::string(10240, 'a'), kPlain), "");
  EXPECT_EQ(prep(std::string(20000, 'a'), kPlain), "");
  const std::string longest = prep(std::string(10239, 'a'), kPlain);
  EXPECT_EQ(longest.size(), 10241u);
  EXPECT_EQ(longest.substr(10237), "aa  ");
}

// With atist_ALLLOW, capitals after a sentence's first word are lowered. A '.' after "corp",
// "inc", "ltd" or "co" does not start a sentence, so "Sales" in "Acme Corp. Sales" is lowered.
TEST_F(TextPrep, CapitalsInsideSentences) {
  const struct {
    const char* text;
    const char* want;  // the buffer, less its two blanks
  } cases[] = {
      {"The Cat sat. Then I left", "The cat sat. Then I left"},
      {"Acme Corp. Sales", "Acme corp. sales"},  // no sentence after an abbreviation
      {"Big Inc. Team", "Big inc. team"},
      {"Big Ltd. Team", "Big ltd. team"},
      {"Big Co. Team", "Big co. team"},
      {"Really? Yes, Sir", "Really? Yes, sir"},
      {"Wow! So", "Wow! So"},
      {"Go. \"Now", "Go. \"Now"},  // a quote keeps the sentence start
      {"Go. (Now", "Go. (Now"},
      {"Go.. Now", "Go.. now"},  // a '.' inside a sentence start ends it
      {"I said I", "I said i"},  // an I at the end: nothing closes it
      {"We (I) go", "We (I) go"},
      {"We xI go", "We xi go"},
      {"We Ix go", "We ix go"},
      {"We \"I\" go", "We \"I\" go"},
      {"A&amp;B", "A&    b"},
  };
  for (const auto& c : cases) EXPECT_EQ(prep(c.text, kAllLow), std::string(c.want) + "  ") << c.text;
  // Without atist_ALLLOW the case stays.
  EXPECT_EQ(prep("The Cat sat", kPlain), "The Cat sat  ");
}

// strip1 removes single quotes and grave accents, and strip2 removes double quotes, each leaving a
// blank. lower then lowers the next word only when the word before is not in capitals.
TEST_F(TextPrep, Quotes) {
  const Settings single{0, 1, 0, 0};
  const Settings dbl{0, 0, 1, 0};
  const Settings dbl_lower{0, 0, 1, 1};
  const struct {
    const char* name;
    const char* text;
    Settings s;
    const char* want;
  } cases[] = {
      {"said Hello", "said, \"Hello", dbl_lower, "said,  hello"},
      {"after a lower-case word", "he \"Hello", dbl_lower, "he  hello"},
      {"after a capital", "HE \"Hello", dbl_lower, "HE  Hello"},
      {"I stays", "said, \"I go", dbl_lower, "said,  I go"},
      {"no lowering without lower_atis", "said, \"Hello", dbl, "said,  Hello"},
      {"closing quote", "a \"b\" c", dbl, "a  b  c"},
      {"quote at the start", "\"b", dbl, " b"},
      {"quote inside a word stays", "a\"b", dbl, "a\"b"},
      {"single quotes", "a 'b' c", single, "a  b  c"},
      {"grave accent", "a `b' c", single, "a  b  c"},
      {"an apostrophe in a word stays", "a 'don't' c", single, "a  don't  c"},
      {"no closing apostrophe", "a 'b", single, "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(prep(c.text, c.s), std::string(c.want) + "  ") << c.name;
}

// The caller's buffer holds the rewritten text but not the two trailing blanks, which appear only
// in the paragraph buffer.
TEST_F(TextPrep, CallersTextChangesToo) {
  std::string changed;
  prep("Ab_c\xe9 &amp;", kAllLow, &changed);
  EXPECT_EQ(changed, "Ab c  &    ");
}

// Given the index of the '.', atAbbrevEnd returns 1 for corp, 2 for inc or ltd and 3 for co. The
// word must be lower case and have a blank before it, so "xcorp." and "corp." at the very start
// give 0.
TEST(AbbrevEnd, Endings) {
  const struct {
    const char* text;
    std::size_t i;
    int want;
  } cases[] = {
      {"x corp.", 6, 1}, {"x inc.", 5, 2}, {"x ltd.", 5, 2},  {"x co.", 4, 3},  {" corp.", 5, 1}, {"corp.", 4, 0},
      {" co.", 3, 3},    {"co.", 2, 0},    {"x Corp.", 6, 0}, {"xcorp.", 5, 0}, {"x cor.", 5, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(atAbbrevEnd(c.text, c.i), c.want) << c.text;
}

}  // namespace
