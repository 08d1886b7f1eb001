// The light-weight list manager (dreull): carving the manager, list heads
// and chunks from one block buffer, and walking the chunk progression.
//
// A chunk of logical size s (the size the progression gives) is carved as:
//
//   +------------------+---------------------------+
//   | link to the next | s - 4 bytes of the        |
//   | chunk (a pointer)| caller's data             |
//   +------------------+---------------------------+
//
// The link is a full pointer here, so a chunk takes s - 4 + sizeof(void*)
// bytes of the buffer while the caller still sees s - 4 usable bytes.
// Records holding pointers are carved at the pointer's alignment.
#include "kernel/dreull.h"

#include <cstring>

#include "kernel/drue.h"

struct DreullChunk {
  DreullChunk* next;  // next chunk of the list, null at its end
  // The caller's data follows the link.
};

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\dreull";

constexpr std::size_t kAlign = alignof(void*);  // carving boundary of records with pointers

// The manager's template, copied over the carved head.
const DreulManager kTemplate = {
    kDreulLight,
    "Light-weight list",
    "Manages disjoint lists in memory",
    {dreullfree, nullptr, nullptr, dreullopen, nullptr, dreullnext, nullptr, nullptr, nullptr, nullptr, nullptr},
};

DreullManager* light(DreulManager* m) { return reinterpret_cast<DreullManager*>(m); }

unsigned char* data_of(DreullChunk* c) { return reinterpret_cast<unsigned char*>(c) + sizeof(DreullChunk); }

// Size of the chunk that follows one of size s.
std::int32_t next_size(const DreullManager* m, std::int32_t s) { return s < m->max_growing ? s + m->growth : s; }

// Counts a carving of n bytes of the 4-byte-pointer layout (dreull.h):
// at the next 4-byte boundary of the last counted block, or at the start
// of a new one when the block has no room left for it.
void count(DreullManager* m, std::uint32_t n) {
  const std::uint32_t size = m->buffer->block_size;
  std::uint32_t used = (m->counted_used + kDreullCountedAlign - 1) / kDreullCountedAlign * kDreullCountedAlign;
  if (m->counted_blocks == 0 || used > size || size - used < n) {
    ++m->counted_blocks;
    used = 0;
  }
  m->counted_used = used + n;
  m->bytes_counted = static_cast<std::int32_t>(size * m->counted_blocks);
}

// Carves n bytes from the manager's block buffer and refreshes the bytes
// held.  Null after pushing 50600 (kind 0).
void* carve(KernelHandle* kh, DrubBuffer* buf, std::size_t n, std::int32_t* bytes_held) {
  void* p = drubreserve(buf, n, kAlign);
  if (bytes_held != nullptr) {
    *bytes_held = static_cast<std::int32_t>(buf->block_size * buf->blocks);
  }
  if (p == nullptr) {
    druepushint(kh, 0, kDrgInternal, 0, kSrc, __LINE__, {plat::arg_int(static_cast<std::int32_t>(n))});
  }
  return p;
}

}  // namespace

int dreullcreate(KernelHandle* kh, plat::Heap* heap, const DreulSettings* settings, DreulManager** out) {
  *out = nullptr;
  std::uint16_t first = settings->first_size == 0 ? kDreullFirstSize : settings->first_size;
  if (first < kDreullOverhead) {
    // A usable size of first - 4 would go negative.
    return druepushint(kh, 0, kDrgInternal, 0, kSrc, __LINE__, {plat::arg_int(first)});
  }
  DrubBuffer* buf = drubcreate(kh, heap, 0, 0, 0);
  if (buf == nullptr) return 1;
  auto* m = static_cast<DreullManager*>(carve(kh, buf, sizeof(DreullManager), nullptr));
  if (m == nullptr) {
    drubdestroy(buf);
    return 1;
  }
  std::memset(static_cast<void*>(m), 0, sizeof *m);
  m->bytes_held = static_cast<std::int32_t>(buf->block_size * buf->blocks);
  m->buffer = buf;
  m->first_size = first;
  m->max_growing = kDreullMaxGrowing;
  m->growth = kDreullGrowth;
  m->base = kTemplate;
  count(m, kDreullCountedManager);
  *out = &m->base;
  return 0;
}

int dreullfree(DreulManager* manager) {
  // The manager lives in its own buffer: destroying the buffer frees it.
  drubdestroy(light(manager)->buffer);
  return 0;
}

int dreullopen(KernelHandle* kh, DreulManager* manager, DreullList* list, int read, DreullList** out) {
  DreullManager* m = light(manager);
  if (read != 0) {
    *out = list;
    if (list == nullptr || list->first == nullptr) return 2;
    list->state = -static_cast<std::int32_t>(m->first_size);
    list->current = nullptr;
    return 0;
  }
  if (list == nullptr) {
    auto* l = static_cast<DreullList*>(carve(kh, m->buffer, sizeof(DreullList), &m->bytes_held));
    *out = l;
    if (l == nullptr) return 1;
    count(m, kDreullCountedList);
    *l = DreullList{};
    l->state = m->first_size;
    return 0;
  }
  *out = list;
  if (list->first == nullptr) return 0;
  // Append after the last chunk, continuing the size progression.
  std::int32_t size = m->first_size;
  DreullChunk* c = list->first;
  while (c->next != nullptr) {
    c = c->next;
    size = next_size(m, size);
  }
  list->current = c;
  list->state = size;
  return 0;
}

int dreullnext(KernelHandle* kh, DreulManager* manager, DreullList* list, std::uint16_t* usable, void** data) {
  DreullManager* m = light(manager);
  std::int32_t size;
  if (list->state < 0) {
    // Reading: the first chunk, or the one after the current.
    DreullChunk* c;
    if (list->current == nullptr) {
      c = list->first;
      size = -list->state;
    } else {
      c = list->current->next;
      size = next_size(m, -list->state);
    }
    if (c == nullptr) return 2;
    list->current = c;
    list->state = -size;
    *usable = static_cast<std::uint16_t>(size - kDreullOverhead);
    *data = data_of(c);
    return 0;
  }
  // Writing: a chunk of the next size at the end of the list.
  size = list->state;
  if (list->current != nullptr) size = next_size(m, size);
  std::size_t bytes = sizeof(DreullChunk) + static_cast<std::size_t>(size - kDreullOverhead);
  auto* c = static_cast<DreullChunk*>(carve(kh, m->buffer, bytes, &m->bytes_held));
  if (c == nullptr) return 1;
  count(m, static_cast<std::uint32_t>(size));
  c->next = nullptr;
  if (list->current != nullptr) {
    list->current->next = c;
  } else {
    list->first = c;
  }
  list->current = c;
  list->state = size;
  *usable = static_cast<std::uint16_t>(size - kDreullOverhead);
  *data = data_of(c);
  return 0;
}
