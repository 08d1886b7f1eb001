// Kernel file routines and text utilities: line reads, the name rules of
// dracnfopen and its errors, writes, squeezing and overlapping moves.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/drusqueeze.h"
#include "kernel/drzgtmem.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

// Fixture of the file tests: a kernel handle from KernelTest and a temporary directory that holds
// each test's files, with helpers that read a file line by line and fetch the newest error number.
class FileTest : public support::KernelTest {
 protected:
  // Every line read from `name` as a text file.
  std::vector<std::string> lines(const std::string& name, std::size_t bufsize = 64) {
    std::vector<std::string> out;
    plat::File* f = nullptr;
    // EXPECT rather than ASSERT lets a failed open fall through to the null check below, so the
    // helper answers an empty list.
    EXPECT_EQ(dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), name.c_str(), kDracnRead, 1, 2, 1080, 1, &f), 0);
    if (f == nullptr) return out;
    std::vector<char> buf(bufsize);
    // Starts at 99 so the check after the loop proves that the end-of-file read set the count to
    // 0.
    std::size_t n = 99;
    int rc;
    while ((rc = dracnfread(kh_, f, buf.data(), buf.size(), &n)) == 0) out.emplace_back(buf.data(), n);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(dracnfread(kh_, f, buf.data(), buf.size(), &n), 2);  // stays at the end
    EXPECT_EQ(dracnfclose(kh_, f), 0);
    return out;
  }

  // Error stack entries are numbered from 1, oldest first, so index druecount is the newest entry.
  int last_number() {
    int number = 0, kind = 0;
    druenum(kh_, druecount(kh_), &number, &kind);
    return number;
  }

  support::TempDir dir_;  // the files of the test
};

TEST_F(FileTest, TextReadsGiveOneLineWithItsNewline) {
  dir_.write("a.txt", "first\nsecond\r\n\nlast without newline");
  // CRLF is read as LF, a blank line stays as "\n", and a final line without a newline comes back
  // as it is.
  EXPECT_EQ(lines("a.txt"), (std::vector<std::string>{"first\n", "second\n", "\n", "last without newline"}));
  dir_.write("long.txt", "0123456789abc\n");
  // With a buffer of 8, the 14-byte line is split into the first 8 bytes and "89abc\n", so the
  // buffer needs no room for a terminator.
  EXPECT_EQ(lines("long.txt", 8), (std::vector<std::string>{"01234567", "89abc\n"}));
  dir_.write("empty.txt", "");
  EXPECT_TRUE(lines("empty.txt").empty());
  dir_.write("cr.txt", "a\rb\n");  // a lone CR stays
  EXPECT_EQ(lines("cr.txt"), (std::vector<std::string>{"a\rb\n"}));
}

TEST_F(FileTest, NameWithTrailingNewlineOpensWithoutIt) {
  dir_.write("n.txt", "x\n");
  plat::File* f = nullptr;
  ASSERT_EQ(dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "n.txt\n", kDracnRead, 1, 2, 1080, 1, &f), 0);
  EXPECT_EQ(dracnfclose(kh_, f), 0);
  // With a null directory the name is opened as a full path, and its trailing newline is still
  // dropped.
  std::string full = dir_.file("n.txt\n");  // no directory: the name as a path
  ASSERT_EQ(dracnfopen(kh_, nullptr, 0, full.c_str(), kDracnRead, 1, 1, 1, 0, &f), 0);
  EXPECT_EQ(dracnfclose(kh_, f), 0);
  EXPECT_EQ(druecount(kh_), 0);
}

struct OpenFailure {
  const char* name;  // what the case shows
  std::string dir;   // directory ("" = none)
  std::string file;  // file name
  int mode;          // open mode
  int number;        // error pushed
};

// Each case must answer 1, leave the file null and push exactly one error carrying the case's
// number.
TEST_F(FileTest, OpenFailuresPushTheirNumbers) {
  const OpenFailure cases[] = {
      {"missing directory", dir_.file("nowhere"), "a.txt", kDracnRead, 11107},
      {"directory is a file", dir_.file("plain"), "a.txt", kDracnRead, 11107},
      {"empty name", dir_.path(), "", kDracnRead, 11108},
      {"name over the limit", dir_.path(), std::string(5000, 'n'), kDracnRead, 11108},
      {"name of exactly the buffer", dir_.path(), std::string(2048, 'n'), kDracnRead, 11108},
      {"missing file", dir_.path(), "missing.txt", kDracnRead, 11101},
      {"name is a directory", "", dir_.path(), kDracnRead, 11101},
      {"cannot create", dir_.file("plain"), "", kDracnWrite, 11107},
  };
  // The cases keep only paths, so "plain" can be written after building them and before the loop
  // opens anything.
  dir_.write("plain", "x");
  for (const OpenFailure& c : cases) {
    plat::File* f = nullptr;
    drueclear(kh_);
    EXPECT_EQ(dracnfopen(kh_, c.dir.empty() ? nullptr : c.dir.c_str(), c.dir.size(), c.file.c_str(), c.mode, 1, 2, 1080,
                         1, &f),
              1)
        << c.name;
    EXPECT_EQ(f, nullptr) << c.name;
    EXPECT_EQ(druecount(kh_), 1) << c.name;
    EXPECT_EQ(last_number(), c.number) << c.name;
  }
}

// Opening for write empties the existing file; the text is then written through both dracnfwrite
// and dracnprint.
TEST_F(FileTest, WriteCreatesAndEmptiesTheFile) {
  dir_.write("out.txt", "old content that must go\n");
  plat::File* f = nullptr;
  ASSERT_EQ(dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "out.txt", kDracnWrite, 1, 2, 1080, 1, &f), 0);
  std::size_t n = 0;
  EXPECT_EQ(dracnfwrite(kh_, f, "new\n", 4, &n), 0);
  EXPECT_EQ(n, 4u);
  // The %(n) markers take the arguments by position, so this prints "row 2\n".
  EXPECT_EQ(dracnprint(kh_, f, "%(1)s %(2)d\n", {plat::arg_text("row"), plat::arg_int(2)}), 0);
  EXPECT_EQ(dracnfclose(kh_, f), 0);
  EXPECT_EQ(dir_.read("out.txt"), "new\nrow 2\n");
}

TEST_F(FileTest, ReadingAWriteOnlyFileFails) {
  plat::File* f = nullptr;
  ASSERT_EQ(dracnfopen(kh_, dir_.path().c_str(), dir_.path().size(), "w.txt", kDracnWrite, 1, 2, 1080, 1, &f), 0);
  char buf[8];
  std::size_t n = 5;
  // Reading a file opened only for write answers 1, an error rather than the end-of-file 2.
  EXPECT_EQ(dracnfread(kh_, f, buf, sizeof buf, &n), 1);
  EXPECT_EQ(dracnfclose(kh_, f), 0);
}

struct Squeeze {
  const char* src;       // source text
  const char* expected;  // squeezed text, null when the answer is null
};

TEST_F(FileTest, SqueezeTable) {
  const Squeeze cases[] = {
      {" \t\nhello \n\t world\t \n", "hello world"},
      {"one", "one"},
      {"a  b   c", "a b c"},
      {" \t\n ", nullptr},
      {"", nullptr},
  };
  for (const Squeeze& c : cases) {
    char dest[64];
    // Filling with '#' proves that a null answer still writes an empty string into dest.
    std::memset(dest, '#', sizeof dest);
    // Blanks, tabs and newlines at the ends are dropped and each run inside becomes one space; the
    // answer is dest, or null when nothing remains.
    char* r = drusqueeze(kh_, c.src, dest);
    if (c.expected == nullptr) {
      EXPECT_EQ(r, nullptr) << '"' << c.src << '"';
      EXPECT_STREQ(dest, "") << '"' << c.src << '"';  // an empty text, not garbage
    } else {
      EXPECT_EQ(r, dest);
      EXPECT_STREQ(dest, c.expected);
    }
  }
}

TEST_F(FileTest, MoveHandlesOverlapBothWays) {
  char up[] = "abcdefgh";
  // The source and destination overlap: moving "abcde" up by two gives "ababcdeh", as if copied
  // through a temporary, and the destination is returned.
  EXPECT_EQ(drzgtmove(kh_, up + 2, up, 5), up + 2);
  EXPECT_STREQ(up, "ababcdeh");
  char down[] = "abcdefgh";
  drzgtmove(kh_, down, down + 2, 5);
  EXPECT_STREQ(down, "cdefgfgh");
  void* p = nullptr;
  // drzgtfreeif answers 0 on a null pointer; given a block, it frees it and nulls the caller's
  // pointer.
  EXPECT_EQ(drzgtfreeif(kh_, &p), 0);
  char* q = static_cast<char*>(drumget(kh_, kh_->heaps, kh_->request_heap, 16, DRUM_HERE));
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(drzgtfreeif(kh_, &q), 0);
  EXPECT_EQ(q, nullptr);
  EXPECT_EQ(druecount(kh_), 0);
}

}  // namespace
