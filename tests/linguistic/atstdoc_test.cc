// The document stream: layout detection, the paragraph cut, the offsets
// the receiver gets and what reaches the analysis; the chunked reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/ling_session.h"
#include "platform/core/heap.h"

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFF;  // length recorded for the end of the document

// What reached the analysis: (text, length) per call; the end is ("", kEnd).
std::vector<std::pair<std::string, std::uint32_t>> g_analysed;
int g_refuse_at = -1;  // the analysis refuses its call of this number (from 0)

int record_analysis(AtiSession*, char* text, std::uint32_t length) {
  const int n = static_cast<int>(g_analysed.size());
  if (text == nullptr)
    g_analysed.emplace_back("", kEnd);
  else
    g_analysed.emplace_back(std::string(text, strnlen(text, length)), length);
  return n == g_refuse_at ? 0 : 1;
}

// The batches the receiver got: (offset, length) pairs.
using Batch = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
struct Doc {
  lingtest::TextSource src;
  std::vector<Batch> batches;
  std::vector<std::uint32_t> asked;  // sizes the reader was asked for
};

int doc_reader(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* d = static_cast<Doc*>(user);
  d->asked.push_back(size);
  return lingtest::text_reader(&d->src, buffer, size, count);
}

void doc_receiver(void* user, const std::uint32_t* offsets, const std::uint32_t* lengths, std::uint32_t count) {
  auto* d = static_cast<Doc*>(user);
  Batch b;
  for (std::uint32_t i = 0; i < count; ++i) b.emplace_back(offsets[i], lengths[i]);
  d->batches.push_back(b);
}

class AtstDoc : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(lib_.code(), kAtaDone);
    session_ = lingtest::frame_session();
    ASSERT_NE(session_, nullptr);
    g_analysed.clear();
    g_refuse_at = -1;
    atstSetAnalysis(record_analysis);
  }
  void TearDown() override {
    atstSetAnalysis(nullptr);
    plat::HeapManager::fail_never();
  }
  // Streams `text` through atstDoc; the reader delivers at most `step`
  // bytes a call (0: as asked).
  int stream(Doc* d, const std::string& text, int layout, std::uint32_t sample = 8192, std::uint32_t chunk = 1024,
             std::uint32_t batch = 1024, std::uint32_t step = 0) {
    d->src.text = text;
    d->src.step = step;
    return atstDoc(session_, d, layout, sample, doc_reader, doc_receiver, chunk, batch);
  }
  lingtest::Library lib_;
  AtiSession* session_ = nullptr;
};

using Analysed = std::vector<std::pair<std::string, std::uint32_t>>;

TEST_F(AtstDoc, ParagraphsReachTheReceiverAndTheAnalysis) {
  const std::string cut(10300, 'a');
  struct Case {
    const char* what;
    std::string text;
    int layout;
    Batch places;       // every paragraph, in order (batches joined)
    Analysed analysed;  // what reached the analysis
  } cases[] = {
      {"empty document", "", kAtstDetect, {{0, 0}}, {{"", kEnd}}},
      {"two paragraphs", "One.\n\nTwo.\n", kAtstDetect, {{0, 6}, {6, 5}}, {{"One.\n\n", 6}, {"Two.\n", 5}, {"", kEnd}}},
      {"carriage return and line feed: two line ends",
       "Line one.\r\nLine two.\r\nLine three\r\n",
       kAtstDetect,
       {{0, 11}, {11, 11}, {22, 12}, {34, 0}},
       {{"Line one.\r\n", 11}, {"Line two.\r\n", 11}, {"Line three\r\n", 12}, {"", kEnd}}},
      {"indented line after a sentence end",
       "One ends.\n  Two goes on.\nstill two.\n",
       kAtstIndented,
       {{0, 11}, {12, 24}},
       {{"One ends.\n ", 11}, {"Two goes on.\nstill two.\n", 24}, {"", kEnd}}},
      {"empty line, then an indented line",
       "One ends.\n\n  Still one.\n",
       kAtstIndented,
       {{0, 24}},
       {{"One ends.\n\n  Still one.\n", 24}, {"", kEnd}}},
      {"one paragraph per sentence-ending line",
       "One.\nTwo.\n",
       kAtstLines,
       {{0, 5}, {5, 5}, {10, 0}},
       {{"One.\n", 5}, {"Two.\n", 5}, {"", kEnd}}},
      {"a line end without sentence end joins lines",
       "one\ntwo\n\nthree",
       kAtstLines,
       {{0, 9}, {9, 5}},
       {{"one\ntwo\n\n", 9}, {"three", 5}, {"", kEnd}}},
      {"cut at 10,240 bytes",
       cut,
       kAtstBlankLines,
       {{0, 10240}, {10240, 60}},
       {{std::string(10239, 'a'), 10240}, {std::string(60, 'a'), 60}, {"", kEnd}}},
      // A cut inside a word ends the paragraph after the white space before
      // the word, and the word begins the next one: no word is analysed in
      // two pieces, and the places are the bytes analysed.
      {"cut inside a word",
       std::string(10235, 'a') + " flooded fields",
       kAtstBlankLines,
       {{0, 10236}, {10236, 14}},
       {{std::string(10235, 'a') + " ", 10236}, {"flooded fields", 14}, {"", kEnd}}},
      {"cut inside a word of 256 bytes",
       std::string(9983, 'a') + "\n" + std::string(300, 'b'),
       kAtstBlankLines,
       {{0, 9984}, {9984, 300}},
       {{std::string(9983, 'a') + "\n", 9984}, {std::string(300, 'b'), 300}, {"", kEnd}}},
      {"cut inside a word of 257 bytes: where the buffer ends",
       std::string(9982, 'a') + "\t" + std::string(300, 'b'),
       kAtstBlankLines,
       {{0, 10240}, {10240, 43}},
       {{std::string(9982, 'a') + "\t" + std::string(256, 'b'), 10240}, {std::string(43, 'b'), 43}, {"", kEnd}}},
      {"cut after white space",
       std::string(10239, 'a') + " more",
       kAtstBlankLines,
       {{0, 10240}, {10240, 4}},
       {{std::string(10239, 'a'), 10240}, {"more", 4}, {"", kEnd}}},
      {"0xFF ends the document",
       "First.\n\nSec\xFFond.\n\nThird.\n",
       kAtstBlankLines,
       {{0, 8}, {8, 3}},
       {{"First.\n\n", 8}, {"Sec", 3}, {"", kEnd}}},
  };
  for (const Case& c : cases) {
    g_analysed.clear();
    Doc d;
    EXPECT_EQ(stream(&d, c.text, c.layout), kAtstDone) << c.what;
    Batch places;
    for (const Batch& b : d.batches) places.insert(places.end(), b.begin(), b.end());
    EXPECT_EQ(places, c.places) << c.what;
    EXPECT_EQ(g_analysed, c.analysed) << c.what;
  }
}

// A complete paragraph of 10,239 bytes: its terminator takes the buffer's
// last place, which makes it a cut one in the layouts that place the
// terminator like a byte.
TEST_F(AtstDoc, TerminatorInTheLastPlace) {
  struct Case {
    int layout;
    std::string text;               // its first paragraph is 10,239 bytes
    std::uint32_t analysed_length;  // length handed to the analysis
  } cases[] = {
      {kAtstLines, std::string(10237, 'a') + ".\nNext.\n", 10240},
      {kAtstIndented, std::string(10236, 'a') + ".\n Next.\n", 10240},
      {kAtstBlankLines, std::string(10237, 'a') + "\n\nNext.\n", 10239},
  };
  for (const Case& c : cases) {
    g_analysed.clear();
    Doc d;
    ASSERT_EQ(stream(&d, c.text, c.layout), kAtstDone) << c.layout;
    ASSERT_EQ(g_analysed.size(), 3u) << c.layout;
    EXPECT_EQ(g_analysed[0].second, c.analysed_length) << c.layout;
    EXPECT_EQ(g_analysed[0].first.size(), 10239u) << c.layout;
    EXPECT_EQ(d.batches[0][0], (std::pair<std::uint32_t, std::uint32_t>{0, 10239})) << c.layout;
    EXPECT_EQ(g_analysed[1].first, "Next.\n") << c.layout;
  }
}

TEST_F(AtstDoc, Batches) {
  std::string text = "P1.\n";  // the last paragraph ends the data
  for (int i = 2; i <= 9; ++i) text = "P" + std::to_string(11 - i) + ".\n\n" + text;
  Doc d;
  ASSERT_EQ(stream(&d, text, kAtstDetect, 8192, 1024, 4), kAtstDone);
  ASSERT_EQ(d.batches.size(), 3u);
  EXPECT_EQ(d.batches[0].size(), 4u);
  EXPECT_EQ(d.batches[1].size(), 4u);
  EXPECT_EQ(d.batches[2].size(), 1u);
  EXPECT_EQ(d.batches[2][0], (std::pair<std::uint32_t, std::uint32_t>{40, 4}));  // "P1.\n", the last
}

TEST_F(AtstDoc, DefaultsAndEarlyEnds) {
  // Sample, chunk and batch 0: 1,024, 1,024, 1.
  std::string text;
  for (int i = 0; i < 300; ++i) text += (i > 0 ? "\n\n" : "") + ("Sentence number " + std::to_string(i) + ".");
  Doc d;
  ASSERT_EQ(stream(&d, text, kAtstDetect, 0, 0, 0), kAtstDone);
  for (std::uint32_t size : d.asked) EXPECT_EQ(size, 1024u);
  EXPECT_EQ(d.asked.size(), (text.size() + 1023) / 1024);
  EXPECT_EQ(d.batches.size(), 300u);
  for (const Batch& b : d.batches) EXPECT_EQ(b.size(), 1u);

  // A short chunk that is not the last during detection: nothing at all.
  g_analysed.clear();
  Doc shortd;
  EXPECT_EQ(stream(&shortd, text, kAtstDetect, 8192, 1024, 4, 10), kAtstDone);
  EXPECT_TRUE(shortd.batches.empty());
  EXPECT_TRUE(g_analysed.empty());

  // A fixed layout and an empty document: 6, nothing passed on.
  Doc empty;
  EXPECT_EQ(stream(&empty, "", kAtstBlankLines), kAtstEmpty);
  EXPECT_TRUE(empty.batches.empty());
  EXPECT_TRUE(g_analysed.empty());
}

TEST_F(AtstDoc, Refusals) {
  Doc d;
  EXPECT_EQ(atstDoc(nullptr, &d, 0, 0, doc_reader, doc_receiver, 0, 0), kAtstMissing);
  EXPECT_EQ(atstDoc(session_, &d, 0, 0, nullptr, doc_receiver, 0, 0), kAtstMissing);
  EXPECT_EQ(atstDoc(session_, &d, 0, 0, doc_reader, nullptr, 0, 0), kAtstMissing);

  // The analysis refuses the second paragraph: 7, the document not ended.
  g_refuse_at = 1;
  Doc refused;
  EXPECT_EQ(stream(&refused, "One.\n\nTwo.\n\nThree.\n", kAtstDetect), kAtstFailed);
  EXPECT_EQ(g_analysed.size(), 2u);

  g_analysed.clear();
  g_refuse_at = -1;
  for (long n : {0L, 3L}) {  // the buffer, the paragraph buffer
    Doc none;
    plat::HeapManager::fail_after(n);
    EXPECT_EQ(stream(&none, "One.\n", kAtstDetect), kAtstNoMemory) << n;
    plat::HeapManager::fail_never();
    EXPECT_TRUE(g_analysed.empty());
  }
}

TEST(AtstLayout, Votes) {
  struct Case {
    const char* text;
    int layout;
  } cases[] = {
      {"", kAtstBlankLines},
      {"a", kAtstBlankLines},
      {"One.\n\nTwo.", kAtstBlankLines},
      {"One.\n  Two.", kAtstIndented},
      {"One.\n\tTwo.", kAtstIndented},
      {"One.\nTwo.", kAtstLines},
      {"One.\nTwo.\n  Three.\nFour.", kAtstLines},
      {"A.\n\nB.\n C.", kAtstBlankLines},  // a tie goes to the lower number
      {"A. \t\nB.", kAtstLines},           // blanks after the stop are passed
      {"A.\n", kAtstBlankLines},           // a line end in the last byte does not vote
      {".!\n\nx", kAtstBlankLines},        // the run of stops is scanned on
      {"no stop\n\nat all\n  here", kAtstBlankLines},
  };
  for (const Case& c : cases)
    EXPECT_EQ(atstLayout(c.text, static_cast<std::uint32_t>(std::strlen(c.text))), c.layout) << c.text;
}

// A reader that says "more" and delivers nothing.
int empty_more(void*, char*, std::uint32_t, std::uint32_t* count) {
  *count = 0;
  return 1;
}

TEST(AtstReader, BytesAndLines) {
  lingtest::Library lib;
  AtstReader r{};
  ASSERT_EQ(atstReaderBegin(&r, nullptr, empty_more, 8), 1);
  unsigned char byte = 0;
  EXPECT_EQ(atstGetc(&byte, &r), 0);  // taken for the end, not asked forever
  EXPECT_EQ(byte, kAtstEnd);
  atstReaderEnd(&r);

  struct Case {
    const char* text;
    std::uint32_t size;
    std::vector<std::pair<AtstLine, std::string>> lines;  // atstLine's answers in order
    std::vector<int> gets;                                // atstGets' answers in order
  } cases[] = {
      {"ab\ncd", 8, {{AtstLine::kLine, "ab\n"}, {AtstLine::kLast, "cd"}, {AtstLine::kEnd, ""}}, {1, 0, 0}},
      // "abc\n" needs five bytes: the line feed is taken as the fourth.
      {"abc\nx\n", 4, {{AtstLine::kLong, ""}, {AtstLine::kLine, "x\n"}, {AtstLine::kEnd, ""}}, {0, 1, 0}},
      // atstGets takes four bytes and stops; the line feed is the next line.
      {"abcd\nx\n", 4, {{AtstLine::kLong, ""}, {AtstLine::kLine, "x\n"}, {AtstLine::kEnd, ""}}, {0, 1, 1}},
      {"ab\n", 4, {{AtstLine::kLine, "ab\n"}, {AtstLine::kEnd, ""}}, {1, 0}},
      {"abcdefgh", 4, {{AtstLine::kLong, ""}, {AtstLine::kEnd, ""}}, {0, 0}},
  };
  for (const Case& c : cases) {
    lingtest::TextSource src{c.text, 3};
    ASSERT_EQ(atstReaderBegin(&r, &src, lingtest::text_reader, 3), 1);
    for (const auto& [want, text] : c.lines) {
      char buffer[16];
      std::uint32_t n = 0;
      EXPECT_EQ(atstLine(buffer, c.size, &r, &n), want) << c.text;
      EXPECT_EQ(std::string(buffer, n), text) << c.text;
    }
    atstReaderEnd(&r);
    lingtest::TextSource again{c.text, 3};
    ASSERT_EQ(atstReaderBegin(&r, &again, lingtest::text_reader, 3), 1);
    for (int want : c.gets) {
      char buffer[16];
      EXPECT_EQ(atstGets(buffer, c.size, &r), want) << c.text;
    }
    atstReaderEnd(&r);
  }
}

}  // namespace
