// The parse block: one growing allocation of the request heap holding a
// query tree's nodes (at the end, growing down) and texts (after the
// header, growing up), the stored-query table and the error position.
//
// Room is measured by the gap: the distance from the end of the used string
// area up to the start of the slot the next node would take.  When a request
// does not fit, the block is copied into one twice its size, with node 1
// moved into the new last slot so that every node index and text offset
// keeps naming the same node and text.  From the first block of 65,536
// bytes the block can be doubled four times, up to 1,048,576 bytes.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/core/heap.h"
#include "query/drp.h"

namespace {

// Recomputes the addresses and the room limit for the block's size.
void place(DrpBlock* b) {
  auto* base = reinterpret_cast<char*>(b);
  b->room_limit = b->size / 32 * 32;
  b->strings = base + sizeof(DrpBlock);
  b->node1 = reinterpret_cast<DrpNode*>(base + b->room_limit - 32);
}

// Bytes between the end of the used string area and the next node's slot.
long gap(const DrpBlock* b) {
  const char* next_slot = reinterpret_cast<const char*>(b->node1 - b->node_count);
  return static_cast<long>(next_slot - (b->strings + b->string_used));
}

int internal(KernelHandle* kh, int line) {
  return druepushint(kh, 0, kDrpInternal, plat::kKindError, kDrpSrcDrpa, line);
}

// Grows until the gap is at least `want`; 0 or 1 (errors pushed).
int make_room(DrpBlock** block, long want, int line) {
  while (gap(*block) < want) {
    KernelHandle* kh = (*block)->kh;
    if (drpagrow(block) != 0) return internal(kh, line);
  }
  return 0;
}

}  // namespace

int drpminit(DrpBlock* block, std::uint32_t size, KernelHandle* kh) {
  if (size < kDrpMinBlock) return -1;
  block->kh = kh;
  block->size = size;
  drpeinit(&block->error);
  block->root = 0;
  block->node_count = 0;
  block->string_used = 0;
  block->sqe_count = 0;
  place(block);
  return 0;
}

std::uint32_t drpaneed(const DrpBlock* block) {
  return block->string_used + 32u * static_cast<std::uint32_t>(block->node_count) + kDrpNeedBase;
}

int drpagrow(DrpBlock** block) {
  DrpBlock* old = *block;
  KernelHandle* kh = old->kh;
  const std::uint64_t next = 2ull * old->size;
  if (next > kDrpBlockCap) return druepush(kh, 0, kDrpBlockLimit, plat::kKindError);
  auto* b = static_cast<DrpBlock*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, next, kDrpSrcDrpa, __LINE__));
  if (b == nullptr) return 1;  // 10900 pushed; the routine that wanted room adds 50935
  if (next < drpaneed(old)) {
    drumfree(kh, kh->heaps, kh->request_heap, &b);
    return internal(kh, __LINE__);
  }
  b->kh = old->kh;
  b->shared_counter = old->shared_counter;
  b->block_buffer = old->block_buffer;
  b->error = old->error;
  b->sqe_count = old->sqe_count;
  std::memcpy(b->sqe, old->sqe, sizeof(DrpSqeEntry) * old->sqe_count);
  b->max_doc = old->max_doc;
  b->first_doc = old->first_doc;
  b->last_doc = old->last_doc;
  b->string_used = old->string_used;
  b->node_count = old->node_count;
  b->root = old->root;
  b->size = static_cast<std::uint32_t>(next);
  place(b);
  std::memcpy(b->strings, old->strings, old->string_used);
  // Node 1 lands in the new last slot; node i stays i slots below it.
  const std::size_t node_bytes = 32u * static_cast<std::size_t>(old->node_count);
  std::memcpy(reinterpret_cast<char*>(b->node1 + 1) - node_bytes, reinterpret_cast<char*>(old->node1 + 1) - node_bytes,
              node_bytes);
  if (drumfree(kh, kh->heaps, kh->request_heap, &old) != 0) {
    drumfree(kh, kh->heaps, kh->request_heap, &b);
    return internal(kh, __LINE__);
  }
  *block = b;
  return 0;
}

int drpanode(std::int32_t* index, DrpBlock** block) {
  if (gap(*block) <= 0 && make_room(block, 1, __LINE__) != 0) return 1;
  DrpBlock* b = *block;
  *index = ++b->node_count;
  std::memset(drpnode(b, *index), 0, sizeof(DrpNode));
  return 0;
}

int drpaword(std::int32_t* offset, const char* word, DrpBlock** block) {
  if (make_room(block, kDrpWordMax, __LINE__) != 0) return 1;
  DrpBlock* b = *block;
  KernelHandle* kh = b->kh;
  char* at = b->strings + b->string_used;
  std::size_t n = langcopy(kh->lang, at, kDrpWordMax, word);
  *offset = static_cast<std::int32_t>(b->string_used) + 1;
  b->string_used += static_cast<std::uint32_t>(n + 1);
  return 0;
}

int drpastring(std::int32_t* offset, const char* text, DrpBlock** block) {
  const std::size_t n = std::strlen(text);
  if (n >= kDrpBlockCap) return druepush((*block)->kh, 0, kDrpBlockLimit, plat::kKindError);
  if (make_room(block, static_cast<long>(n) + 4, __LINE__) != 0) return 1;
  DrpBlock* b = *block;
  std::memcpy(b->strings + b->string_used, text, n + 1);
  *offset = static_cast<std::int32_t>(b->string_used) + 1;
  b->string_used += static_cast<std::uint32_t>(n + 1);
  return 0;
}

int drpasqeadd(DrpBlock* block, const char* name, std::int32_t root, int* entry) {
  KernelHandle* kh = block->kh;
  if (std::strlen(name) >= static_cast<std::size_t>(kDrpSqeNameSize))
    return druepush(kh, 0, kDrpSqeNameLong, plat::kKindWarning, {plat::arg_text(name)});
  if (block->sqe_count >= kDrpSqeMax)
    return druepush(kh, 0, kDrpSqeTableFull, plat::kKindWarning, {plat::arg_text(name)});
  DrpSqeEntry& e = block->sqe[block->sqe_count];
  std::memset(&e, 0, sizeof e);
  std::strcpy(e.name, name);
  e.state = 0;
  e.root = root;
  *entry = block->sqe_count++;
  return 0;
}

// --- the engine's allocator: the request heap of the parse's handle -------

void* drpaalloc(void* state, std::size_t size) {
  KernelHandle* kh = static_cast<DrpState*>(state)->kh;
  return drumalloc(kh, kh->heaps, kh->request_heap, 1, size, "drpa", __LINE__);
}

void* drparealloc(void* state, void* block, std::size_t size) {
  KernelHandle* kh = static_cast<DrpState*>(state)->kh;
  return drumrealloc(kh, kh->heaps, kh->request_heap, block, size, "drpa", __LINE__);
}

void drpafree(void* state, void* block) {
  KernelHandle* kh = static_cast<DrpState*>(state)->kh;
  drumfree(kh, kh->heaps, kh->request_heap, &block);
}
