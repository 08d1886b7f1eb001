// The paragraph reader and the sentence-end finder of the library's
// interface.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linguistic/ata.h"

namespace {

struct Para {
  int result;
  std::string text;
  long start;  // -1: not looked at
};

std::vector<Para> read_all(AtaParaSource* src, int layout) {
  std::vector<Para> out;
  long position = 0;
  for (int guard = 0; guard < 20; ++guard) {
    static char buffer[kAtstParaBuffer];
    long start = -7;
    const int rc = ataParaRead(src, layout, &position, &start, buffer);
    out.push_back({rc, buffer, start});
    if (rc == 0) break;
  }
  return out;
}

TEST(AtaParaRead, Paragraphs) {
  const std::string unbroken(10300, 'a');
  struct Case {
    const char* what;
    std::string text;
    int layout;
    std::vector<Para> paras;
  } cases[] = {
      {"blank line, layout 0", "one\ntwo\n\nfour\n", 0, {{1, "one\ntwo\n", 0}, {0, "four\n", 9}}},
      {"a line each, layout 1", "a\nbc\n", 1, {{1, "a", 0}, {1, "bc", 2}, {0, "", -1}}},
      {"line ends never end one, layout 2", "a\n\nb\n", 2, {{0, "a\n\nb\n", 0}}},
      {"indented line after a sentence end", "End.\n  Next", 0, {{1, "End.\n ", 0}, {0, "Next", 7}}},
      {"indented line, layout 2", "End.\n  Next", 2, {{0, "End.\n  Next", 0}}},
      {"'|' ends a paragraph unstored", "a|b", 0, {{1, "a", 0}, {0, "b", 2}}},
      {"</p> ends a paragraph", "x<p>y", 0, {{1, "x<p>", 0}, {0, "y", 4}}},
      {"</DOC> ends the text", "x</DOC>more", 0, {{0, "x</DOC>", 0}}},
      {"a dash after \"Message ---\" ends the text", "Message ----rest", 0, {{0, "Message ----", 0}}},
      {"\"Message ---\" alone does not", "Message ---x\n\nmore", 0, {{1, "Message ---x\n", 0}, {0, "more", 14}}},
      {"10,240 bytes without an end", unbroken, 0, {{0, "", 0}}},
  };
  for (const Case& c : cases) {
    AtaParaSource src{1, nullptr, c.text.c_str()};
    const std::vector<Para> got = read_all(&src, c.layout);
    ASSERT_EQ(got.size(), c.paras.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].result, c.paras[i].result) << c.what << " #" << i;
      EXPECT_EQ(got[i].text, c.paras[i].text) << c.what << " #" << i;
      if (c.paras[i].start >= 0) {
        EXPECT_EQ(got[i].start, c.paras[i].start) << c.what << " #" << i;
      }
    }
  }
}

TEST(AtaParaRead, FromAStream) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("one\ntwo\n\nfour\n", f);
  std::rewind(f);
  char buffer[kAtstParaBuffer];
  long position = 0;
  long start = 0;
  EXPECT_EQ(ataParaFile(buffer, f, &position, &start, 0), 1);
  EXPECT_STREQ(buffer, "one\ntwo\n");
  EXPECT_EQ(start, 0);
  EXPECT_EQ(ataParaFile(buffer, f, &position, &start, 0), 0);
  EXPECT_STREQ(buffer, "four\n");
  EXPECT_EQ(start, 9);
  std::fclose(f);
}

TEST(AtaSentEnd, SentenceEnds) {
  struct Case {
    const char* text;
    std::uint32_t start;      // in
    std::uint32_t end;        // result
    std::uint32_t start_out;  // the sentence start afterwards
  } cases[] = {
      {"Mr. Smith went home. Then", 0, 19, 0},  // no end after the title at the start
      {"Mr. Smith", 0, 9, 0},                   // no end at all: the length
      {"I met J. Smith today. Yes", 0, 20, 0},  // nor after a lone capital after a blank
      {"The cat sat. It ran.", 0, 11, 0},       // a full stop after an ordinary word
      {"The cat sat. It ran.", 12, 19, 13},     // from the next sentence, over its blank
      {"  (Hello there. Bye", 0, 14, 3},
      {"Go now!\" he said", 0, 6, 0},
      {"Is it?'\" No", 0, 5, 0},
      {"U.S. policy", 0, 11, 0},  // a full stop two back
      {"Wait... what", 0, 12, 0},
      {"He left -- Then she came.", 0, 24, 11},
      {"-Yes. ok", 0, 4, 1},
      {"Do it so. Now", 0, 13, 0},  // "so" is in the table
      {"", 0, 0, 0},                // the walk starts at the end
      {"abc", 3, 0, 3},
  };
  for (const Case& c : cases) {
    std::uint32_t start = c.start;
    EXPECT_EQ(ataSentEnd(c.text, &start), c.end) << c.text;
    EXPECT_EQ(start, c.start_out) << c.text;
  }
}

}  // namespace
