// Tests of the lexicon runtime and writer: what a written lexicon answers
// in both modes, the alphabet and buffer statuses, and the refusal of
// missing, foreign and damaged files (every header field and every entry
// checked, so no lookup reads outside the file; the probe by the header
// alone sees the header's damage).
#include "platform/lexicon/lexicon.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/lexicon/lexicon_format.h"
#include "platform/lexicon/lexicon_writer.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class LexiconTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(lexinit(), 0); }
  void TearDown() override {
    lexfree(h);
    lexterm();
  }

  // Writes the small lexicon of these tests and opens it.
  void write_and_open() {
    lex::LexiconWriter w;
    ASSERT_TRUE(w.add("mice", "mouse"));
    ASSERT_TRUE(w.add("mouse", "mouse"));
    ASSERT_TRUE(w.add("saw", "saw"));
    ASSERT_TRUE(w.add("saw", "see"));
    ASSERT_TRUE(w.add("see", "see"));
    ASSERT_TRUE(w.add("seen", "see"));
    ASSERT_TRUE(w.add_stem("seeing", "see"));  // a stem link only
    std::string error;
    ASSERT_TRUE(w.write(path, &error)) << error;
    h = lexopen(path.c_str());
    ASSERT_EQ(lexstatus(h), lex::kLexOk);
  }

  // Looks up `word`: the count, and the results in *out.
  int lookup(const char* word, lex::Mode mode, std::vector<std::string>* out, std::size_t size = 256) {
    std::vector<char> buf(size + 1);
    const int n = lexlookup(word, buf.data(), size, static_cast<int>(mode), h);
    out->clear();
    const char* p = buf.data();
    for (int i = 0; i < n; ++i) {
      out->emplace_back(p);
      p += out->back().size() + 1;
    }
    return n;
  }

  // The lexicon file's bytes.
  std::vector<unsigned char> bytes() {
    const std::string text = support::read_file(path);
    return std::vector<unsigned char>(text.begin(), text.end());
  }
  // Writes `b` as the lexicon file.
  void put(const std::vector<unsigned char>& b) {
    support::write_file(path, std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
  }

  support::TempDir tmp_;                          // the test's files, removed afterwards
  fs::path dir = tmp_.path();                     // its path
  std::string path = (dir / "test.is").string();  // the lexicon file
  lex::Handle* h = nullptr;
};

using V = std::vector<std::string>;

TEST_F(LexiconTest, BothModesAnswerFromTheLinks) {
  write_and_open();
  const struct {
    const char* word;
    lex::Mode mode;
    int count;
    V results;
  } cases[] = {
      {"mice", lex::Mode::stems, 1, {"mouse"}},
      {"saw", lex::Mode::stems, 2, {"saw", "see"}},
      {"seeing", lex::Mode::stems, 1, {"see"}},
      {"see", lex::Mode::forms, 3, {"saw", "see", "seen"}},  // not "seeing": a stem link only
      {"mouse", lex::Mode::forms, 2, {"mice", "mouse"}},
      {"mice", lex::Mode::forms, 0, {}},   // in the lexicon, but no stem
      {"moose", lex::Mode::stems, 0, {}},  // not in the lexicon
  };
  for (const auto& c : cases) {
    V got;
    EXPECT_EQ(lookup(c.word, c.mode, &got), c.count) << c.word;
    EXPECT_EQ(got, c.results) << c.word;
  }
}

TEST_F(LexiconTest, AlphabetBufferAndModeStatuses) {
  write_and_open();
  V got;
  EXPECT_EQ(lookup("MICE", lex::Mode::stems, &got), lex::kLexAlphabet);
  EXPECT_EQ(lookup("mi-e", lex::Mode::stems, &got), lex::kLexAlphabet);
  EXPECT_EQ(lookup("saw", lex::Mode::stems, &got, 8), 2);  // "saw\0see\0" fits exactly
  EXPECT_EQ(lookup("saw", lex::Mode::stems, &got, 7), lex::kLexTooLong);
  EXPECT_EQ(lookup("saw", lex::Mode::stems, &got, 0), lex::kLexTooLong);
  char buf[16];
  EXPECT_EQ(lexlookup("saw", buf, sizeof buf, 4, h), lex::kLexDamaged);
  EXPECT_EQ(lexlookup("saw", buf, sizeof buf, 3, nullptr), lex::kLexDamaged);
}

TEST_F(LexiconTest, MissingAndDamagedFilesAreRefused) {
  h = lexopen((dir / "absent.is").c_str());
  EXPECT_EQ(lexstatus(h), lex::kLexCannotOpen);
  EXPECT_EQ(lexprobe((dir / "absent.is").c_str()), lex::kLexCannotOpen);
  lexfree(h);
  h = lexopen(dir.c_str());  // a folder is no lexicon
  EXPECT_EQ(lexstatus(h), lex::kLexCannotOpen);
  EXPECT_EQ(lexprobe(dir.c_str()), lex::kLexCannotOpen);
  lexfree(h);
  h = nullptr;
  write_and_open();
  lexfree(h);
  h = nullptr;
  EXPECT_EQ(lexprobe(path.c_str()), lex::kLexOk);
  const std::vector<unsigned char> good = bytes();
  namespace f = lex::format;
  const std::size_t entries = f::kHeaderSize;
  const std::uint32_t text_bytes = f::get32(good.data() + f::kOffTextBytes);
  struct Damage {
    const char* what;
    std::size_t at;       // byte to change
    unsigned char value;  // new value
    bool header;          // the header alone shows it (lexprobe)
  };
  const Damage cases[] = {
      {"magic", f::kOffMagic, 'X', true},
      {"version", f::kOffVersion, 2, true},
      {"entry count", f::kOffEntryCount, 0xFF, true},
      {"link count", f::kOffLinkCount + 3, 0x7F, true},
      {"text bytes", f::kOffTextBytes, static_cast<unsigned char>(text_bytes + 1), true},
      {"links offset", f::kOffLinks, 0, true},
      {"file size", f::kOffFileSize + 1, 0x40, true},
      {"text offset of an entry", entries + 3, 0x7F, false},
      {"first link of an entry", entries + 4 + 3, 0x7F, false},
      {"stem count of an entry", entries + 9, 0xFF, false},
      {"order of the entries", entries + 12, 0, false},  // the second text offset made the first's
      {"last byte of the texts", good.size() - 1, 'x', true},
  };
  for (const Damage& d : cases) {
    std::vector<unsigned char> b = good;
    b[d.at] = d.value;
    put(b);
    EXPECT_EQ(lexprobe(path.c_str()), d.header ? lex::kLexDamaged : lex::kLexOk) << d.what;
    lex::Handle* bad = lexopen(path.c_str());
    EXPECT_EQ(lexstatus(bad), lex::kLexDamaged) << d.what;
    char buf[64];
    EXPECT_EQ(lexlookup("saw", buf, sizeof buf, 3, bad), lex::kLexDamaged) << d.what;
    lexfree(bad);
  }
  // A link that names no entry.
  std::vector<unsigned char> b = good;
  b[f::get32(good.data() + f::kOffLinks) + 2] = 0x7F;
  put(b);
  lex::Handle* bad = lexopen(path.c_str());
  EXPECT_EQ(lexstatus(bad), lex::kLexDamaged);
  lexfree(bad);
  // Cut short, and too short for a header.
  put(std::vector<unsigned char>(good.begin(), good.end() - 1));
  EXPECT_EQ(lexprobe(path.c_str()), lex::kLexDamaged);
  bad = lexopen(path.c_str());
  EXPECT_EQ(lexstatus(bad), lex::kLexDamaged);
  lexfree(bad);
  put(std::vector<unsigned char>(good.begin(), good.begin() + 10));
  EXPECT_EQ(lexprobe(path.c_str()), lex::kLexDamaged);
  bad = lexopen(path.c_str());
  EXPECT_EQ(lexstatus(bad), lex::kLexDamaged);
  lexfree(bad);
}

TEST_F(LexiconTest, WriterRefusesUnusableTextsAndReplacesWhole) {
  lex::LexiconWriter w;
  EXPECT_FALSE(w.add("", "x"));
  EXPECT_FALSE(w.add("x", std::string(256, 'a')));
  EXPECT_FALSE(w.add(std::string("a\0b", 3), "x"));
  EXPECT_TRUE(w.add("x", std::string(255, 'a')));
  std::string error;
  EXPECT_FALSE(w.write((dir / "no" / "such" / "folder.is").string(), &error));
  EXPECT_NE(error.find("folder.is"), std::string::npos);
  ASSERT_TRUE(w.write(path, &error)) << error;
  // Only the lexicon itself is left in the folder: no temporary file.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  h = lexopen(path.c_str());
  V got;
  EXPECT_EQ(lookup("x", lex::Mode::stems, &got, 300), 1);
  EXPECT_EQ(got, V{std::string(255, 'a')});
}

}  // namespace
