// The row buffer: drzebuf, drzefree, drzeinsert, drzefetch.
//
// A failed array insert rolls back only its own batch: the batch goes to
// the database as one unit (VEXNALL), whose rows go in together or not at
// all.  Rows of earlier batches that were sent but not yet committed
// therefore stay, so a caller that counts the rows of its successful
// batches keeps a true count.
#include "kernel/drze.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

// Rounds n up to a multiple of 4.
constexpr std::uint64_t align4(std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; }

// Frees *p from the request heap when it is set.
template <class T>
void free_if(KernelHandle* kh, T** p) {
  if (*p != nullptr) drumfree(kh, kh->heaps, kh->request_heap, p);
  *p = nullptr;
}

// Zero-filled request-heap memory for `count` elements of T, or null.
template <class T>
T* alloc_array(KernelHandle* kh, std::size_t count) {
  return static_cast<T*>(drumalloc(kh, kh->heaps, kh->request_heap, count, sizeof(T), DRUM_HERE));
}

// Frees the parts of a row buffer and the record itself.
void free_buffer(KernelHandle* kh, DrzeBuffer** bp) {
  DrzeBuffer* b = *bp;
  free_if(kh, &b->block);
  free_if(kh, &b->names);
  free_if(kh, &b->sizes);
  free_if(kh, &b->types);
  free_if(kh, &b->data);
  free_if(kh, &b->lengths);
  free_if(kh, &b->indicators);
  free_if(kh, bp);
}

}  // namespace

void drzebuf(KernelHandle* kh, DrzeBuffer** out, int rows, const DrzeColumn* cols, int count) {
  // Size of the block, computed in 64 bits: N x (size + 4) + 9 per column.
  // Sizes that cannot be laid out are treated as memory that cannot be had.
  const std::uint64_t n = rows > 0 ? static_cast<std::uint64_t>(rows) : 0;
  std::uint64_t total = 0;
  bool too_big = count < 0;
  for (int c = 0; c < count && !too_big; ++c) {
    if (cols[c].size < 0) {
      too_big = true;
      break;
    }
    total += n * (static_cast<std::uint64_t>(cols[c].size) + 4) + 9;
    too_big = total > (std::uint64_t{1} << 40);
  }
  if (too_big) drzgtraise(kh, kDrgNoMemory);

  DrzeBuffer* b = alloc_array<DrzeBuffer>(kh, 1);
  if (b == nullptr) drzgtraise(kh, kDrgNoMemory);
  b = new (b) DrzeBuffer{};
  // Each part in turn; the first that cannot be had frees the others and
  // raises.
  const std::size_t k = count > 0 ? static_cast<std::size_t>(count) : 1;
  auto take = [&](auto** field, std::size_t items) {
    using T = std::remove_pointer_t<std::remove_reference_t<decltype(*field)>>;
    *field = alloc_array<T>(kh, items);
    if (*field == nullptr) {
      free_buffer(kh, &b);
      drzgtraise(kh, kDrgNoMemory);
    }
  };
  take(&b->names, k);
  take(&b->sizes, k);
  take(&b->types, k);
  take(&b->data, k);
  take(&b->lengths, k);
  take(&b->indicators, k);
  take(&b->block, total > 0 ? static_cast<std::size_t>(total) : 1);

  b->capacity = rows;
  b->columns = count;
  std::uint64_t off = 0;
  for (int c = 0; c < count; ++c) {
    b->names[c] = cols[c].name;
    b->sizes[c] = cols[c].size;
    b->types[c] = cols[c].type;
    b->data[c] = b->block + off;
    off = align4(off + n * static_cast<std::uint64_t>(cols[c].size));
    b->lengths[c] = reinterpret_cast<std::uint16_t*>(b->block + off);
    off = align4(off + 2 * n);
    b->indicators[c] = reinterpret_cast<std::int16_t*>(b->block + off);
    off = align4(off + 2 * n);
  }
  *out = b;
}

int drzefree(KernelHandle* kh, DrzeBuffer** buf) {
  if (*buf != nullptr) free_buffer(kh, buf);
  return 0;
}

int drzeinsert(KernelHandle* kh, vci::CursorArea* cursor, DrzeBuffer* buf) {
  buf->processed = 0;
  int rc = 0;
  for (int c = 0; c < buf->columns && rc == 0; ++c) {
    const std::int32_t size = buf->sizes[c];
    rc = VBNDRA(cursor, buf->names[c], -1, buf->data[c], size, buf->types[c], -1, buf->indicators[c],
                size == -1 ? nullptr : buf->lengths[c], nullptr, 0, nullptr, nullptr, -1, -1);
  }
  if (rc == 0) rc = VEXNALL(cursor, buf->filled, 0);
  if (rc != 0) {
    druedb(kh, cursor->return_code);
    return 1;
  }
  buf->processed = static_cast<std::int32_t>(cursor->rows_processed);
  buf->filled = 0;
  return 0;
}

int drzefetch(KernelHandle* kh, vci::CursorArea* cursor, DrzeBuffer* buf) {
  buf->processed = 0;
  for (int c = 0; c < buf->columns; ++c) {
    if (VDEFIN(cursor, c + 1, buf->data[c], buf->sizes[c], buf->types[c], -1, buf->indicators[c], nullptr, -1, -1,
               buf->lengths[c], nullptr) != 0) {
      return druedb(kh, cursor->return_code);
    }
  }
  if (VEXN(cursor, 1, 0) != 0) return druedb(kh, cursor->return_code);
  const std::uint32_t before = cursor->rows_processed;
  const int rc = VFEN(cursor, buf->capacity);
  if (rc != 0 && rc != 1403) return druedb(kh, cursor->return_code);
  buf->processed = static_cast<std::int32_t>(cursor->rows_processed - before);
  buf->filled = 0;
  return 0;
}
