// The virtual file (druvf): open and close, read, write and seek over a
// chain of 2048-byte blocks, or over a source object's read, seek and tell.
//
// Position of a block-chain file: the current block's start plus the
// offset in it; with nothing current it is the end (the size) when blocks
// exist, else 0.  Block starts run 0, 2048, 4096, ... in chain order.  A
// block may hold bytes beyond the size (left from an earlier, longer text
// when the file was reopened in mode 4); reads stop at the size, and a seek
// that grows the size clears those bytes first, so they never show.
#include "kernel/druvf.h"

#include <algorithm>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dru\\druvf";

constexpr int kDrgBadMode = 51503;      // a mode other than 0, 1 or 4
constexpr int kDrgAlreadyOpen = 51504;  // opening an open file
constexpr int kDrgSourceMode = 51505;   // source-backed file last opened to write
constexpr int kDrgWrongMode = 51506;    // read or write in the wrong mode
constexpr int kDrgOutOfRange = 51507;   // count, origin or position out of range

bool has_source(const Druvf* vf) { return vf->source.read != nullptr; }

int misuse(Druvf* vf, int number, int line, std::int64_t value = 0) {
  std::int32_t v = static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
  druepushint(vf->kh, 0, number, 0, kSrc, line, {plat::arg_int(v)});
  return -1;
}

std::int64_t position(const Druvf* vf) {
  if (vf->current != nullptr) return std::int64_t{vf->current->start} + vf->offset;
  return vf->first != nullptr ? vf->size : 0;
}

DruvfBlock* last_block(DruvfBlock* b) {
  while (b != nullptr && b->next != nullptr) b = b->next;
  return b;
}

void free_chain(Druvf* vf, DruvfBlock* b) {
  while (b != nullptr) {
    DruvfBlock* next = b->next;
    drumfree(vf->kh, vf->kh->heaps, vf->heap, &b);
    b = next;
  }
}

// Clears the bytes of [from, to) that existing blocks hold.
void clear_range(Druvf* vf, std::int64_t from, std::int64_t to) {
  for (DruvfBlock* b = vf->first; b != nullptr && b->start < to; b = b->next) {
    std::int64_t lo = std::max<std::int64_t>(from, b->start);
    std::int64_t hi = std::min<std::int64_t>(to, std::int64_t{b->start} + b->capacity);
    if (lo < hi) std::memset(b->data + (lo - b->start), 0, static_cast<std::size_t>(hi - lo));
  }
}

// Seek of a source-backed file.
std::int32_t source_seek(Druvf* vf, std::int32_t offset, int origin) {
  DruvfSource& s = vf->source;
  std::int32_t pos = 0;
  switch (origin) {
    case 0: return s.seek(s.object, offset, 0) == 0 ? offset : -1;
    case 1:
      if (s.seek(s.object, offset, 1) != 0) return -1;
      return s.tell(s.object, &pos) == 0 ? pos : -1;
    case 2: {
      // The source cannot say its length: read it to its end.
      unsigned char piece[kDruvfBlock];
      for (;;) {
        std::int32_t got = 0;
        int rc = s.read(s.object, piece, kDruvfBlock, &got);
        if (rc == 2) break;
        if (rc != 0) return -1;
      }
      return s.tell(s.object, &pos) == 0 ? pos : -1;
    }
    default: return misuse(vf, kDrgOutOfRange, __LINE__, origin);
  }
}

// Appends a zero-filled block after `after` (or as the first block).
DruvfBlock* append_block(Druvf* vf, DruvfBlock* after) {
  auto* b = static_cast<DruvfBlock*>(drumalloc(vf->kh, vf->kh->heaps, vf->heap, 1, sizeof(DruvfBlock), DRUM_HERE));
  if (b == nullptr) return nullptr;
  b->capacity = vf->block_size;
  if (after != nullptr) {
    b->start = after->start + after->capacity;
    b->next = after->next;
    after->next = b;
  } else {
    b->start = 0;
    vf->first = b;
  }
  return b;
}

}  // namespace

int druvfinit(Druvf* vf, KernelHandle* kh, plat::Heap* heap, const DruvfSource* source) {
  *vf = Druvf{};
  vf->kh = kh;
  vf->heap = heap;
  vf->mode = kDruvfRead;
  vf->block_size = kDruvfBlock;
  if (source != nullptr) vf->source = *source;
  return 0;
}

Druvf* druvfopen(Druvf* vf, int mode) {
  if (mode != kDruvfRead && mode != kDruvfRewrite && mode != kDruvfWrite) {
    misuse(vf, kDrgBadMode, __LINE__, mode);
    return nullptr;
  }
  if (vf->open != 0) {
    misuse(vf, kDrgAlreadyOpen, __LINE__, mode);
    return nullptr;
  }
  if (has_source(vf) && vf->mode != kDruvfRead) {
    misuse(vf, kDrgSourceMode, __LINE__, vf->mode);
    return nullptr;
  }
  vf->mode = static_cast<std::int16_t>(mode);
  vf->open = 1;
  if (druvfseek(vf, 0, 0) < 0) {
    vf->open = 0;
    return nullptr;
  }
  if (mode == kDruvfWrite) vf->size = 0;  // the blocks stay and are overwritten
  return vf;
}

int druvfread(Druvf* vf, void* buffer, std::int32_t count) {
  if (vf->open == 0 || vf->mode != kDruvfRead) return misuse(vf, kDrgWrongMode, __LINE__, vf->mode);
  if (count < 0) return misuse(vf, kDrgOutOfRange, __LINE__, count);
  count = std::min(count, kDruvfMaxCount);  // a result must fit 16 bits
  auto* out = static_cast<unsigned char*>(buffer);
  std::int32_t got = 0;

  if (has_source(vf)) {
    DruvfSource& s = vf->source;
    while (got < count) {
      std::int32_t delivered = 0;
      int rc = s.read(s.object, out + got, count - got, &delivered);
      if (rc == 2) break;
      if (rc != 0) return -1;
      got += std::clamp(delivered, 0, count - got);
    }
    return got;
  }

  while (got < count && vf->current != nullptr) {
    DruvfBlock* b = vf->current;
    std::int32_t avail = std::min(b->capacity, vf->size - b->start) - vf->offset;
    avail = std::max(avail, 0);
    std::int32_t need = count - got;
    if (need < avail) {
      std::memcpy(out + got, b->data + vf->offset, static_cast<std::size_t>(need));
      vf->offset += need;
      got += need;
      break;
    }
    std::memcpy(out + got, b->data + vf->offset, static_cast<std::size_t>(avail));
    got += avail;
    vf->current = b->next;  // through the end of the last block: nothing current
    vf->offset = 0;
  }
  return got;
}

int druvfwrite(Druvf* vf, const void* data, std::int32_t count) {
  if (vf->open == 0 || (vf->mode != kDruvfRewrite && vf->mode != kDruvfWrite) || has_source(vf)) {
    return misuse(vf, kDrgWrongMode, __LINE__, vf->mode);
  }
  if (count < 0 || count > kDruvfMaxCount) return misuse(vf, kDrgOutOfRange, __LINE__, count);
  if (position(vf) + count > INT32_MAX) return misuse(vf, kDrgOutOfRange, __LINE__, count);
  if (count == 0) return 0;
  if (vf->current == nullptr) {
    // Nothing current: at the end of the chain, or no block yet.
    if (vf->first != nullptr) {
      if (druvfseek(vf, 0, 2) < 0) return -1;
    } else if (druvfblock(vf) != 0) {
      return -1;
    }
  }
  const auto* in = static_cast<const unsigned char*>(data);
  std::int32_t done = 0;
  while (done < count) {
    DruvfBlock* b = vf->current;
    if (vf->offset >= b->capacity) {
      if (b->next != nullptr) {
        vf->current = b->next;
        vf->offset = 0;
      } else if (druvfblock(vf) != 0) {
        return -1;  // what was written stays
      }
      continue;
    }
    std::int32_t n = std::min(b->capacity - vf->offset, count - done);
    std::memcpy(b->data + vf->offset, in + done, static_cast<std::size_t>(n));
    vf->offset += n;
    done += n;
    vf->size = std::max(vf->size, b->start + vf->offset);
  }
  return count;
}

std::int32_t druvfseek(Druvf* vf, std::int32_t offset, int origin) {
  if (has_source(vf)) return source_seek(vf, offset, origin);
  if (origin < 0 || origin > 2) return misuse(vf, kDrgOutOfRange, __LINE__, origin);

  if (vf->current == nullptr) origin = vf->first != nullptr ? (origin != 0 ? 2 : 0) : 0;
  std::int64_t target = offset;
  if (origin == 1) target += std::int64_t{vf->current->start} + vf->offset;
  if (origin == 2) target += vf->size;
  target = std::max<std::int64_t>(target, 0);
  if (target > INT32_MAX) return misuse(vf, kDrgOutOfRange, __LINE__, target);

  if (target == 0) {
    vf->current = vf->first;
    vf->offset = 0;
    return 0;
  }
  if (vf->first == nullptr && druvfblock(vf) != 0) return -1;
  DruvfBlock* b = vf->current;
  if (b == nullptr || target < b->start) b = vf->first;
  while (std::int64_t{b->start} + b->capacity < target) {
    if (b->next == nullptr && append_block(vf, b) == nullptr) return -1;
    b = b->next;
  }
  vf->current = b;
  vf->offset = static_cast<std::int32_t>(target - b->start);
  if (target > vf->size) {
    // The bytes between the old end and the new one read as zeros.
    clear_range(vf, vf->size, target);
    vf->size = static_cast<std::int32_t>(target);
  }
  return static_cast<std::int32_t>(target);
}

int druvfclose(Druvf* vf) {
  vf->open = 0;
  if (has_source(vf)) return 0;
  druvftrunc(vf, 1);
  vf->current = vf->first;
  vf->offset = 0;
  return 0;
}

int druvftrunc(Druvf* vf, int how) {
  if (how != 1 || vf->first == nullptr) return 0;
  // The block holding the last byte (the first block when there is none).
  DruvfBlock* keep = vf->first;
  while (keep->next != nullptr && std::int64_t{keep->start} + keep->capacity < vf->size) {
    keep = keep->next;
  }
  bool current_freed = false;
  for (DruvfBlock* b = keep->next; b != nullptr; b = b->next) {
    if (b == vf->current) current_freed = true;
  }
  free_chain(vf, keep->next);
  keep->next = nullptr;
  if (current_freed) {
    vf->current = nullptr;  // the position was at the end
    vf->offset = 0;
  }
  return 0;
}

int druvffree(Druvf* vf) {
  if (vf == nullptr) return 0;
  vf->open = 0;
  free_chain(vf, vf->first);
  vf->first = nullptr;
  vf->current = nullptr;
  vf->offset = 0;
  vf->size = 0;
  return 0;
}

int druvfblock(Druvf* vf) {
  DruvfBlock* after = vf->current != nullptr ? last_block(vf->current) : last_block(vf->first);
  DruvfBlock* b = append_block(vf, after);
  if (b == nullptr) return 1;
  vf->current = b;
  vf->offset = 0;
  return 0;
}
