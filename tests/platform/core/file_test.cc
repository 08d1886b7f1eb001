// File service: objects and their limits, line and raw reads, the "\r\n"
// rule, close-on-exec, and the standard output being the run-time's stdout.
#include "platform/core/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace {

// The helper builds a Directory for the temporary folder and a FileName in it, releases the
// directory once the name exists, then makes a file object with the mode and flags and attaches
// the name; the name is released whether or not the open succeeded.
class FileServiceTest : public ::testing::Test {
 protected:
  // Opens dir_/name with mode and flags; null when it cannot be opened.
  plat::File* open(const char* name, int mode, int flags) {
    plat::Directory* d = fs.directory(dir_.path().c_str(), dir_.path().size());
    EXPECT_NE(d, nullptr);
    plat::FileName* n = fs.file_name(d, name);
    fs.release(d);
    if (n == nullptr) return nullptr;
    // The file object exists before it has a name; when attach fails it is closed at once, so the
    // helper never hands back an object with no file behind it.
    plat::File* f = fs.open(mode, 1, flags, 1, 1, "DR");
    if (f && fs.attach(f, n) != 0) {
      fs.close(f);
      f = nullptr;
    }
    fs.release(n);
    return f;
  }

  plat::FileService& fs = plat::file_service();
  support::TempDir dir_;  // the test's files
};

// A null or missing directory gives null, and only the first `len` bytes name one: the longer path
// cut to the folder's length is the folder itself, so "x.txt" joins it. An empty name fails;
// kMaxPath bytes fit alone but not joined to the directory, and kMaxPath + 1 never fit; a mode
// with neither read nor write bit gives no file object.
TEST_F(FileServiceTest, DirectoryAndNameLimits) {
  EXPECT_EQ(fs.directory(nullptr, 0), nullptr);
  std::string missing = dir_.file("missing");
  EXPECT_EQ(fs.directory(missing.c_str(), missing.size()), nullptr);
  // Only the first `len` bytes name the directory.
  std::string longer = dir_.file("ignored");
  plat::Directory* d = fs.directory(longer.c_str(), dir_.path().size());
  ASSERT_NE(d, nullptr);
  plat::FileName* n = fs.file_name(d, "x.txt");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(std::string(plat::FileService::path(n)), dir_.file("x.txt"));
  fs.release(n);
  EXPECT_EQ(fs.file_name(d, ""), nullptr);
  std::string too_long(plat::kMaxPath, 'a');
  EXPECT_EQ(fs.file_name(d, too_long.c_str()), nullptr);  // with the directory it exceeds the limit
  n = fs.file_name(nullptr, too_long.c_str());
  EXPECT_NE(n, nullptr);  // alone it fits exactly
  fs.release(n);
  std::string way_too_long(plat::kMaxPath + 1, 'a');
  EXPECT_EQ(fs.file_name(nullptr, way_too_long.c_str()), nullptr);
  fs.release(d);
  EXPECT_EQ(fs.open(0, 1, 1, 1, 1, "DR"), nullptr);  // no read or write bit
}

// The four written bytes come back unchanged, CR LF included, and the next read answers kFileEnd.
TEST_F(FileServiceTest, RawReadsAndWritesKeepBytes) {
  plat::File* w = open("raw.bin", plat::kFileModeRead | plat::kFileModeCreate, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fs.write(w, "a\r\nb", 4), 4);
  EXPECT_EQ(fs.close(w), 0);
  plat::File* r = open("raw.bin", plat::kFileModeRead, 0);
  ASSERT_NE(r, nullptr);
  char buf[16];
  EXPECT_EQ(fs.read(r, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "a\r\nb");  // no translation in raw reads
  EXPECT_EQ(fs.read(r, buf, sizeof buf), plat::kFileEnd);
  EXPECT_EQ(fs.close(r), 0);
}

// A text read gives one line per call, newline kept and the buffer terminated: "one\r\n" becomes
// "one\n", and in "two\r\r\n" only the final CR LF pair turns into "\n", leaving "two\r\n". The
// last line, with no newline, comes back as it stands (5 bytes), then kFileEnd.
TEST_F(FileServiceTest, TextReadsTranslateCrLfAndKeepTheNewline) {
  dir_.write("t.txt", "one\r\ntwo\r\r\nthree");
  plat::File* r = open("t.txt", plat::kFileModeRead, plat::kFileFlagText);
  ASSERT_NE(r, nullptr);
  char buf[16];
  EXPECT_EQ(fs.read(r, buf, sizeof buf), 4);
  EXPECT_STREQ(buf, "one\n");
  EXPECT_EQ(fs.read(r, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "two\r\n");
  EXPECT_EQ(fs.read(r, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "three");
  EXPECT_EQ(fs.read(r, buf, sizeof buf), plat::kFileEnd);
  EXPECT_EQ(fs.close(r), 0);
}

// The descriptor under the stream carries FD_CLOEXEC, so a program started through exec does not
// inherit the open file.
TEST_F(FileServiceTest, FilesAreCloseOnExec) {
  plat::File* w = open("c.txt", plat::kFileModeCreate, 0);
  ASSERT_NE(w, nullptr);
  int fd = fileno(plat::FileService::stream(w));
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  EXPECT_EQ(fs.close(w), 0);
}

// Write mode opens without truncating: after two bytes are written the file is still 5 bytes long.
// Create mode empties it to 0 even when nothing is written.
TEST_F(FileServiceTest, WriteModeKeepsContentCreateModeEmpties) {
  dir_.write("k.txt", "12345");
  plat::File* w = open("k.txt", plat::kFileModeWrite, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fs.write(w, "ab", 2), 2);
  EXPECT_EQ(fs.close(w), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.file("k.txt")), 5u);
  w = open("k.txt", plat::kFileModeCreate, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(fs.close(w), 0);
  EXPECT_EQ(std::filesystem::file_size(dir_.file("k.txt")), 0u);
}

// std_out and std_in wrap the C library's stdout and stdin. Output through std_out lands between
// the two printf calls in order, and closing std_out answers 0 yet leaves it wrapping stdout.
TEST_F(FileServiceTest, StandardOutputIsTheRuntimeStdout) {
  EXPECT_EQ(plat::FileService::stream(fs.std_out()), stdout);
  EXPECT_EQ(plat::FileService::stream(fs.std_in()), stdin);
  testing::internal::CaptureStdout();
  std::printf("a");
  fs.write(fs.std_out(), "b", 1);
  std::printf("c");
  fs.flush(fs.std_out());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "abc");  // one buffer, in order
  EXPECT_EQ(fs.close(fs.std_out()), 0);                      // flushed, not closed
  EXPECT_EQ(plat::FileService::stream(fs.std_out()), stdout);
}

}  // namespace
