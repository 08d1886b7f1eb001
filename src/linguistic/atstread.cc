// The chunked reader (see atst.h): bytes and lines out of a caller's
// reader, one chunk at a time, through a work buffer of the library heap.
//
// The record's fill and position say what the buffer holds: bytes from
// pos up to fill are still to be handed out.  Only when all of them are
// out is the reader asked again, for one chunk into the buffer's start,
// so a reader is never asked for more room than the buffer has left.
#include <cstring>

#include "linguistic/atst.h"
#include "linguistic/sat.h"

int atstReaderBegin(AtstReader* r, void* user, AtaReader reader, std::uint32_t chunk) {
  *r = AtstReader{};
  if (chunk == 0) chunk = kAtstChunk;
  r->buffer = static_cast<char*>(satAlloc(chunk, __FILE__, __LINE__));
  if (r->buffer == nullptr) return 3;
  r->size = chunk;
  r->chunk = chunk;
  r->reader = reader;
  r->user = user;
  return 1;
}

void atstReaderEnd(AtstReader* r) {
  satFree(r->buffer);
  r->buffer = nullptr;
  r->size = r->pos = r->fill = 0;
}

int atstGetc(unsigned char* byte, AtstReader* r) {
  if (r->pos >= r->fill) {
    if (r->ends > 0) {
      *byte = kAtstEnd;
      return 0;
    }
    std::uint32_t want = r->chunk < r->size ? r->chunk : r->size;
    std::uint32_t got = 0;
    const int more = r->reader(r->user, r->buffer, want, &got);
    if (got > want) got = want;
    r->pos = 0;
    r->fill = got;
    // A reader that answers "more" with nothing delivered would be asked
    // forever; its data is taken to have ended.
    if (more == 0 || got == 0) ++r->ends;
    if (got == 0) {
      *byte = kAtstEnd;
      return 0;
    }
  }
  *byte = static_cast<unsigned char>(r->buffer[r->pos++]);
  return 1;
}

namespace {

// Takes bytes into buffer up to and including a line feed, at most
// size - 1 of them.  *n receives the bytes stored; *last the byte taken
// last (when the answer is kLong).
AtstLine take_line(char* buffer, std::uint32_t size, AtstReader* r, std::uint32_t* n, unsigned char* last) {
  *n = 0;
  if (size > 0) buffer[0] = '\0';
  for (;;) {
    unsigned char c = 0;
    if (atstGetc(&c, r) == 0) {
      if (*n == 0) return AtstLine::kEnd;
      buffer[*n] = '\0';
      return AtstLine::kLast;
    }
    *last = c;
    if (*n + 1 >= size) return AtstLine::kLong;  // no room for the byte and a terminator
    buffer[(*n)++] = static_cast<char>(c);
    if (c == '\n') {
      buffer[*n] = '\0';
      return AtstLine::kLine;
    }
  }
}

}  // namespace

int atstGets(char* buffer, std::uint32_t size, AtstReader* r) {
  std::uint32_t n = 0;
  unsigned char last = 0;
  return take_line(buffer, size, r, &n, &last) == AtstLine::kLine ? 1 : 0;
}

AtstLine atstLine(char* buffer, std::uint32_t size, AtstReader* r, std::uint32_t* length) {
  unsigned char last = 0;
  const AtstLine got = take_line(buffer, size, r, length, &last);
  if (got != AtstLine::kLong) return got;
  // Pass over the rest of the long line, its line feed included.
  unsigned char c = last;
  while (c != '\n' && atstGetc(&c, r) != 0) {
  }
  *length = 0;
  if (size > 0) buffer[0] = '\0';
  return AtstLine::kLong;
}

int atstFRead(void* file, char* buffer, std::uint32_t size, std::uint32_t* count) {
  *count = 0;
  if (file == nullptr || size == 0) return 0;
  const std::size_t got = std::fread(buffer, 1, size, static_cast<std::FILE*>(file));
  *count = static_cast<std::uint32_t>(got);
  return got > 0 ? 1 : 0;
}
