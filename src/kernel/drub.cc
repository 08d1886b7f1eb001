// The block buffer (drub): block chain management, text additions and
// record reservations.
//
// A block is one allocation:
//
//   +-----------+--------------------------------------+
//   | link to   | text area: block size bytes, plus 4  |
//   | next block| spare bytes at the end                |
//   +-----------+--------------------------------------+
//
// A text goes at the write position when the position plus the largest
// string stays inside the text area, so a block holds texts until less than
// the largest string is left in it.  Blocks stay chained in allocation
// order; a reset without freeing walks the same chain again.
#include "kernel/drub.h"

#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"

struct DrubBlock {
  DrubBlock* next;  // next block of the chain, null at its end
  // The text area follows the link.
};

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\drub";

constexpr int kDrgLargestOverBlock = 50000;  // largest string exceeds the block size
constexpr int kDrgTextTooLong = 50011;       // a text is longer than the largest string

// Spare bytes after a block's text area.
constexpr std::size_t kSpare = 4;

char* area_of(DrubBlock* b) { return reinterpret_cast<char*>(b) + sizeof(DrubBlock); }

void free_blocks(DrubBuffer* buf) {
  DrubBlock* b = buf->first;
  while (b != nullptr) {
    DrubBlock* next = b->next;
    drumfree(buf->kh, buf->kh->heaps, buf->heap, &b);
    b = next;
  }
  buf->first = nullptr;
  buf->current = nullptr;
  buf->blocks = 0;
  buf->pos = nullptr;
  buf->end = nullptr;
}

}  // namespace

DrubBuffer* drubcreate(KernelHandle* kh, plat::Heap* heap, std::uint32_t largest, std::intptr_t word,
                       std::uint32_t block_size) {
  auto* buf = static_cast<DrubBuffer*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(DrubBuffer), DRUM_HERE));
  if (buf == nullptr) return nullptr;
  buf->word = word;
  buf->largest = largest == 0 ? kDrubDefaultLargest : largest;
  buf->block_size = block_size == 0 ? kDrubDefaultBlock : block_size;
  buf->heap = heap;
  buf->kh = kh;
  if (buf->largest > buf->block_size) {
    std::int32_t l = static_cast<std::int32_t>(buf->largest);
    std::int32_t s = static_cast<std::int32_t>(buf->block_size);
    druepushint(kh, 0, kDrgLargestOverBlock, 2, kSrc, __LINE__, {plat::arg_int(l), plat::arg_int(s)});
    drumfree(kh, kh->heaps, heap, &buf);
    return nullptr;
  }
  return buf;
}

int drubblock(DrubBuffer* buf) {
  DrubBlock* next = buf->current != nullptr ? buf->current->next : buf->first;
  if (next == nullptr) {
    std::size_t bytes = sizeof(DrubBlock) + buf->block_size + kSpare;
    next = static_cast<DrubBlock*>(drumget(buf->kh, buf->kh->heaps, buf->heap, bytes, DRUM_HERE));
    if (next == nullptr) return 1;
    next->next = nullptr;
    if (buf->current != nullptr) {
      buf->current->next = next;
    } else {
      buf->first = next;
    }
    ++buf->blocks;
  }
  buf->current = next;
  buf->pos = area_of(next);
  buf->end = buf->pos + buf->block_size;
  return 0;
}

char* drubadd(DrubBuffer* buf, const char* text) {
  std::size_t n = std::strlen(text) + 1;
  if (n > buf->largest) {
    std::int32_t got = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<std::int32_t>(n);
    std::int32_t most = static_cast<std::int32_t>(buf->largest);
    druepushint(buf->kh, 0, kDrgTextTooLong, 2, kSrc, __LINE__, {plat::arg_int(got), plat::arg_int(most)});
    return nullptr;
  }
  // Compare sizes, not addresses: pos + largest may lie past the block.
  if (buf->pos == nullptr || static_cast<std::size_t>(buf->end - buf->pos) < buf->largest) {
    if (drubblock(buf) != 0) return nullptr;
  }
  char* copy = buf->pos;
  // Every character set in use ends texts with one NUL byte, so a byte copy
  // with the terminator is the session set's own copy.
  std::memcpy(copy, text, n);
  buf->pos += n;
  return copy;
}

void* drubreserve(DrubBuffer* buf, std::size_t n, std::size_t align) {
  if (n > buf->block_size) return nullptr;
  if (align == 0) align = 1;
  char* at = nullptr;
  if (buf->pos != nullptr) {
    // Round the position up within the block; the area starts aligned.
    char* area = area_of(buf->current);
    std::size_t used = static_cast<std::size_t>(buf->pos - area);
    used = (used + align - 1) / align * align;
    if (used <= buf->block_size && buf->block_size - used >= n) at = area + used;
  }
  if (at == nullptr) {
    if (drubblock(buf) != 0) return nullptr;
    at = buf->pos;
  }
  buf->pos = at + n;
  return at;
}

void drubreset(DrubBuffer* buf, int free_flag) {
  if (free_flag == 1) {
    free_blocks(buf);
    return;
  }
  // Keep the chain; the next addition takes its first block again.
  buf->current = nullptr;
  buf->pos = nullptr;
  buf->end = nullptr;
}

void drubfreeall(DrubBuffer* buf) { free_blocks(buf); }

void drubdestroy(DrubBuffer* buf) {
  if (buf == nullptr) return;
  free_blocks(buf);
  KernelHandle* kh = buf->kh;
  drumfree(kh, kh->heaps, buf->heap, &buf);
}
