// The tagged-corpus reader: the layout of the first line, the next
// document, and paragraphs by blank lines, by lines and by indentation,
// with tag lines kept and "</TEXT>" ending the text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "linguistic/ati.h"

namespace {

// A temporary file holding `text`, rewound.
struct File {
  explicit File(const std::string& text) : f(std::tmpfile()) {
    if (f == nullptr) return;
    std::fputs(text.c_str(), f);
    std::rewind(f);
  }
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  std::FILE* f;
};

TEST(Corpus, LayoutOfTheFirstLine) {
  const struct {
    const char* text;
    int code, layout;
  } cases[] = {
      {"<DOCTYPE=LUTAG TYPE=3>\n<DOC>\n", 1, 3},
      {"<DOCTYPE=LUTAG TYPE=12>\n", 1, 12},
      {"<DOCTYPE=LUTAG>\n", 1, 0},  // no digit after the tag
      {"<DOCTYPE=LUTAG TYPE=x>\n", 1, 0},
      {"plain text\n", 0, 0},
      {"", 0, 0},
  };
  for (const auto& c : cases) {
    File file(c.text);
    ASSERT_NE(file.f, nullptr);
    int layout = 77;
    long start = 0;
    char* buf = nullptr;
    EXPECT_EQ(atiCorpusRead(nullptr, file.f, &layout, &buf, nullptr, &start, 0), c.code) << c.text;
    EXPECT_EQ(layout, c.layout) << c.text;
    if (c.code == 0) {
      EXPECT_EQ(std::ftell(file.f), 0) << c.text;  // rewound
    }
  }
}

// Every paragraph of `text` read with `layout`: the texts, their start
// offsets and the last code.
struct Read {
  std::vector<std::string> paras;
  std::vector<long> starts;
  int last;
};
Read paragraphs(const std::string& text, int layout) {
  File file(text);
  Read r{{}, {}, -1};
  std::vector<char> buf(kAtiCorpusBuffer);
  char* p = buf.data();
  for (int i = 0; i < 20; ++i) {
    long start = -1;
    r.last = atiCorpusRead(nullptr, file.f, &layout, &p, nullptr, &start, 2);
    if (r.last != 1) break;
    r.paras.push_back(p);
    r.starts.push_back(start);
  }
  return r;
}

TEST(Corpus, Paragraphs) {
  const struct {
    const char* name;
    std::string text;
    int layout;
    std::vector<std::string> paras;
    std::vector<long> starts;
    int last;
  } cases[] = {
      {"blank lines", "\n  one\nline\n\ntwo\n\n</TEXT>\nafter", 0, {"one\nline\n", "two\n"}, {3, 13}, 2},
      {"text then its end", "one\n</TEXT>\n", 0, {}, {}, 2},         // "</TEXT>" ends it: code 3
      {"lines", "one\ntwo\n\nthree", 2, {"one", "two"}, {0, 4}, 2},  // the last ends with the file
      // The third blank of an indentation ends the paragraph; the first two
      // are stored.
      {"indented", "one\n   two\nthree\n   four", 3, {"one\n  ", "two\nthree\n  "}, {0, 7}, 2},
      {"tag lines kept", "<P id=1>\nword\n\nnext", 0, {"<P id=1>\nword\n"}, {0}, 2},
      {"nothing", "\n\n  \n", 0, {}, {}, 2},
  };
  for (const auto& c : cases) {
    const Read r = paragraphs(c.text, c.layout);
    EXPECT_EQ(r.paras, c.paras) << c.name;
    EXPECT_EQ(r.starts, c.starts) << c.name;
    EXPECT_EQ(r.last, c.last) << c.name;
  }
}

TEST(Corpus, NextDocument) {
  File file("<DOCTYPE=LUTAG TYPE=0>\nintro\n<DOC>\ntext\n");
  int layout = 0;
  long start = 0;
  char* buf = nullptr;
  ASSERT_EQ(atiCorpusRead(nullptr, file.f, &layout, &buf, nullptr, &start, 0), 1);
  EXPECT_EQ(atiCorpusRead(nullptr, file.f, &layout, &buf, nullptr, &start, 1), 1);
  EXPECT_EQ(atiCorpusRead(nullptr, file.f, &layout, &buf, nullptr, &start, 1), 0);  // no further <DOC>
}

TEST(Corpus, LongParagraphEndsAtTheBuffer) {
  const Read r = paragraphs(std::string(kAtiCorpusBuffer + 100, 'a'), 0);
  ASSERT_EQ(r.paras.size(), 1u);
  EXPECT_EQ(r.paras[0].size(), kAtiCorpusBuffer - 1);
  EXPECT_EQ(r.last, 2);
}

}  // namespace
