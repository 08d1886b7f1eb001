// Tests of the virtual file: block-chain files written and read back,
// reopening, closing and truncation, seeking (also past the end), the
// misuse errors, count limits, and files backed by a source object.
#include "kernel/druvf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "platform/core/heap.h"
#include "support/kernel_fixture.h"

namespace {

class DruvfTest : public support::KernelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::KernelTest::SetUp());
    // A null source makes this a block-chain file whose blocks come from the session heap; the
    // base SetUp runs first so that kh_ exists when it is passed here.
    druvfinit(&vf_, kh_, kh_->session_heap, nullptr);
  }
  void TearDown() override {
    // The file is freed before the base TearDown so that kh_ and its session heap still exist
    // while its blocks are released.
    druvffree(&vf_);
    support::KernelTest::TearDown();
  }

  // Writes `data` in mode `mode` and closes.  Its assertions are fatal:
  // call it under ASSERT_NO_FATAL_FAILURE.
  void write_all(const std::string& data, int mode = kDruvfWrite) {
    ASSERT_EQ(druvfopen(&vf_, mode), &vf_);
    // Every byte must be reported written; a short count or -1 fails the test here, before the
    // close.
    ASSERT_EQ(druvfwrite(&vf_, data.data(), static_cast<std::int32_t>(data.size())), static_cast<int>(data.size()));
    ASSERT_EQ(druvfclose(&vf_), 0);
  }

  // Reads everything from the position in pieces of `piece` bytes.
  std::string read_rest(std::int32_t piece = 1000) {
    std::string out;
    std::vector<char> buf(static_cast<std::size_t>(piece));
    int n;
    while ((n = druvfread(&vf_, buf.data(), piece)) > 0) out.append(buf.data(), static_cast<std::size_t>(n));
    EXPECT_EQ(n, 0);
    return out;
  }

  static std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    // The cyclic a..z fill makes bytes at wrong offsets show; e.g. byte 2048 is 'a' + 2048 % 26 =
    // 'a' + 20 = 'u'.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }

  // Start of each block, in chain order.
  std::vector<std::int32_t> starts() const {
    std::vector<std::int32_t> out;
    // The chain is followed through next from first until a null link.
    for (const DruvfBlock* b = vf_.first; b != nullptr; b = b->next) out.push_back(b->start);
    return out;
  }

  // Value-initialised, so every field is zero before SetUp hands it to druvfinit.
  Druvf vf_{};
};

TEST_F(DruvfTest, FiveThousandBytesWrittenInModeFourReadBackWhole) {
  std::string data = pattern(5000);
  ASSERT_NO_FATAL_FAILURE(write_all(data));
  EXPECT_EQ(vf_.size, 5000);
  // The block starts show 2048-byte blocks: 5000 bytes fill two and leave 904 in a third.
  EXPECT_EQ(starts(), (std::vector<std::int32_t>{0, 2048, 4096}));

  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  // Pieces of 777 bytes straddle the block boundaries, since 2 * 777 = 1554 and 3 * 777 = 2331
  // passes 2048.
  EXPECT_EQ(read_rest(777), data);
  char c;
  EXPECT_EQ(druvfread(&vf_, &c, 1), 0);
  // Origin 1 with offset 0 returns the current position without moving it.
  EXPECT_EQ(druvfseek(&vf_, 0, 1), 5000);  // after the end: the size
  EXPECT_EQ(druvfseek(&vf_, 2040, 0), 2040);
  // From 2040, the first piece reads the last 5 of the first block's 8 remaining bytes, and later
  // pieces cross into the second block.
  EXPECT_EQ(read_rest(5), data.substr(2040));
  // Origin 2 counts from the end: 5000 - 10 = 4990.
  EXPECT_EQ(druvfseek(&vf_, -10, 2), 4990);
  EXPECT_EQ(read_rest(), data.substr(4990));
  EXPECT_EQ(druvfclose(&vf_), 0);
}

TEST_F(DruvfTest, ReopeningInModeFourStartsEmptyAndCloseFreesSpareBlocks) {
  ASSERT_NO_FATAL_FAILURE(write_all(pattern(5000)));
  // The second write_all reopens in write mode, which empties the file; the close then drops the
  // blocks past the first, leaving only the start 0.
  ASSERT_NO_FATAL_FAILURE(write_all("0123456789"));
  EXPECT_EQ(vf_.size, 10);
  EXPECT_EQ(starts(), std::vector<std::int32_t>{0});
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  EXPECT_EQ(read_rest(), "0123456789");
  druvfclose(&vf_);

  // Mode 1 keeps the size and overwrites from the start.
  ASSERT_NO_FATAL_FAILURE(write_all("AB", kDruvfRewrite));
  EXPECT_EQ(vf_.size, 10);
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  EXPECT_EQ(read_rest(), "AB23456789");
}

TEST_F(DruvfTest, SeekingPastTheEndExtendsWithZeros) {
  ASSERT_NO_FATAL_FAILURE(write_all(std::string(100, 'x')));
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  // Even in read mode, a seek to 3000 grows the file, so bytes 100 to 2999 must read as zeros.
  EXPECT_EQ(druvfseek(&vf_, 3000, 0), 3000);
  EXPECT_EQ(vf_.size, 3000);
  EXPECT_EQ(druvfseek(&vf_, 100, 0), 100);
  EXPECT_EQ(read_rest(), std::string(2900, '\0'));
}

// A file reused for a shorter text keeps the old bytes in its first block;
// growing the new text by a seek must show zeros, not the old text.
TEST_F(DruvfTest, GrowingBySeekNeverShowsAnEarlierText) {
  ASSERT_NO_FATAL_FAILURE(write_all(std::string(5000, 'x')));
  ASSERT_EQ(druvfopen(&vf_, kDruvfWrite), &vf_);
  ASSERT_EQ(druvfwrite(&vf_, "new", 3), 3);
  // Origin 2 from the new size 3 gives 3 + 1000 = 1003; the gap lies inside the first block, which
  // still holds 'x' bytes from the earlier text.
  EXPECT_EQ(druvfseek(&vf_, 1000, 2), 1003);
  ASSERT_EQ(druvfwrite(&vf_, "end", 3), 3);
  druvfclose(&vf_);
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  EXPECT_EQ(read_rest(), "new" + std::string(1000, '\0') + "end");
}

TEST_F(DruvfTest, MisuseIsReportedWithItsNumber) {
  const struct {
    const char* what;
    // Each act returns the result of the call under test; open results are mapped to -1 for null
    // and 0 otherwise.
    int (*act)(Druvf*);
    int result;
    int number;
  } cases[] = {
      {"mode 2", [](Druvf* f) { return druvfopen(f, 2) == nullptr ? -1 : 0; }, -1, 51503},
      {"open twice",
       [](Druvf* f) {
         // The first open succeeds, so the second is refused because the file is already open.
         druvfopen(f, 0);
         return druvfopen(f, 0) == nullptr ? -1 : 0;
       },
       -1, 51504},
      {"write in mode 0",
       [](Druvf* f) {
         druvfopen(f, 0);
         return druvfwrite(f, "x", 1);
       },
       -1, 51506},
      {"read in mode 4",
       [](Druvf* f) {
         druvfopen(f, 4);
         char c;
         return druvfread(f, &c, 1);
       },
       -1, 51506},
      {"read when closed",
       [](Druvf* f) {
         char c;
         return druvfread(f, &c, 1);
       },
       -1, 51506},
      {"write of 40000",
       [](Druvf* f) {
         druvfopen(f, 4);
         // The buffer is static so that 40000 bytes do not sit on the stack; a single write of
         // that size is refused as out of range.
         static char big[40000];
         return druvfwrite(f, big, 40000);
       },
       -1, 51507},
      {"negative read",
       [](Druvf* f) {
         druvfopen(f, 0);
         char c;
         return druvfread(f, &c, -1);
       },
       -1, 51507},
      {"origin 3", [](Druvf* f) { return static_cast<int>(druvfseek(f, 0, 3)); }, -1, 51507},
  };
  for (const auto& c : cases) {
    Druvf f;
    // Each case gets a fresh file and a cleared error stack, so exactly one entry, that of this
    // case, is expected.
    druvfinit(&f, kh_, kh_->session_heap, nullptr);
    drueclear(kh_);
    EXPECT_EQ(c.act(&f), c.result) << c.what;
    int number = 0, kind = -1;
    EXPECT_EQ(druecount(kh_), 1) << c.what;
    // Entry 1 is read back for its number and kind; only the number is checked.
    druenum(kh_, 1, &number, &kind);
    EXPECT_EQ(number, c.number) << c.what;
    EXPECT_EQ(f.size, 0) << c.what;  // nothing written
    druvffree(&f);
  }
}

TEST_F(DruvfTest, ReadsOfMoreThan32767BytesAreClamped) {
  std::string data = pattern(40000);
  ASSERT_EQ(druvfopen(&vf_, kDruvfWrite), &vf_);
  // The 40000 bytes go in as two writes, each below the per-call limit.
  ASSERT_EQ(druvfwrite(&vf_, data.data(), 30000), 30000);
  ASSERT_EQ(druvfwrite(&vf_, data.data() + 30000, 10000), 10000);
  druvfclose(&vf_);
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  std::vector<char> buf(40000);
  // A read is clamped to 32767 bytes, so the second call returns the remaining 7233.
  EXPECT_EQ(druvfread(&vf_, buf.data(), 40000), 32767);
  EXPECT_EQ(druvfread(&vf_, buf.data() + 32767, 40000), 40000 - 32767);
  EXPECT_EQ(std::string(buf.data(), 40000), data);
}

// A source over a text, delivering at most 700 bytes per call.
struct TextSource {
  std::string text;
  std::int32_t pos = 0;
  int reads = 0;

  // The callback delivers at most 700 bytes per call and returns 2 with nothing delivered once pos
  // reaches the end of the text.
  static int read(void* o, void* buf, std::int32_t count, std::int32_t* delivered) {
    auto* s = static_cast<TextSource*>(o);
    ++s->reads;
    std::int32_t left = static_cast<std::int32_t>(s->text.size()) - s->pos;
    if (left <= 0) {
      *delivered = 0;
      return 2;
    }
    std::int32_t n = std::min({count, left, std::int32_t{700}});
    std::memcpy(buf, s->text.data() + s->pos, static_cast<std::size_t>(n));
    s->pos += n;
    *delivered = n;
    return 0;
  }
  static int seek(void* o, std::int32_t offset, int origin) {
    auto* s = static_cast<TextSource*>(o);
    // Origin 0 sets the position, and any other origin adds the offset to it.
    s->pos = origin == 0 ? offset : s->pos + offset;
    return 0;
  }
  static int tell(void* o, std::int32_t* pos) {
    *pos = static_cast<TextSource*>(o)->pos;
    return 0;
  }
};

TEST_F(DruvfTest, SourceBackedFileReadsAndSeeksThroughItsSource) {
  TextSource src{pattern(5000)};
  DruvfSource ops{&src, TextSource::read, TextSource::seek, TextSource::tell};
  Druvf f;
  druvfinit(&f, kh_, kh_->session_heap, &ops);
  ASSERT_EQ(druvfopen(&f, kDruvfRead), &f);
  std::vector<char> buf(3000);
  // At 700 bytes per source call, 3000 bytes need at least five reads, since four reads give only
  // 2800.
  EXPECT_EQ(druvfread(&f, buf.data(), 3000), 3000);  // several source reads
  EXPECT_EQ(std::string(buf.data(), 3000), src.text.substr(0, 3000));
  EXPECT_EQ(druvfseek(&f, 0, 2), 5000);  // read to the end: the source's length
  EXPECT_EQ(druvfread(&f, buf.data(), 10), 0);
  EXPECT_EQ(druvfseek(&f, 10, 0), 10);
  EXPECT_EQ(druvfseek(&f, 5, 1), 15);
  EXPECT_EQ(druvfread(&f, buf.data(), 5), 5);
  EXPECT_EQ(std::string(buf.data(), 5), src.text.substr(15, 5));
  EXPECT_EQ(druvfwrite(&f, "x", 1), -1);  // a source-backed file is only read
  druvfclose(&f);

  // Opened to write once, it cannot be opened again.
  ASSERT_EQ(druvfopen(&f, kDruvfWrite), &f);
  druvfclose(&f);
  drueclear(kh_);
  EXPECT_EQ(druvfopen(&f, kDruvfRead), nullptr);
  EXPECT_TRUE(druefind(kh_, 51505));
  druvffree(&f);
}

TEST_F(DruvfTest, AWriteThatRunsOutOfMemoryKeepsWhatItWrote) {
  std::string data = pattern(5000);
  ASSERT_EQ(druvfopen(&vf_, kDruvfWrite), &vf_);
  // fail_after(1) lets one allocation succeed, so the first 2048-byte block is filled; the next
  // block cannot be had, and the write returns -1 with a 10900 entry.
  plat::HeapManager::fail_after(1);  // the first block only
  EXPECT_EQ(druvfwrite(&vf_, data.data(), 5000), -1);
  plat::HeapManager::fail_never();
  EXPECT_TRUE(druefind(kh_, 10900));
  EXPECT_EQ(vf_.size, 2048);
  druvfclose(&vf_);
  ASSERT_EQ(druvfopen(&vf_, kDruvfRead), &vf_);
  // Reading back yields exactly the bytes of the first block, so the write kept what it stored
  // before the failure.
  EXPECT_EQ(read_rest(), data.substr(0, 2048));
}

}  // namespace
