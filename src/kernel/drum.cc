// Kernel memory routines over the core heap manager: every exhausted
// allocation pushes 10900 (kind 3) and answers null or 1.
#include "kernel/drum.h"

#include "kernel/drue.h"
#include "platform/core/heap.h"

namespace {

// Source name of this module in internal errors.
constexpr const char* kSource = "src\\dr\\dru\\drum";

// Pushes 10900 (kind 3).
void no_memory(KernelHandle* kh, long value) {
  // `value` is the size that was asked for, or 0 when the call had no size (a zero-size request, a
  // free, a heap created or destroyed).
  druehook(value);
  druepush(kh, 0, kDrgNoMemory, plat::kKindSevere);
}

}  // namespace

void* drumalloc(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, std::size_t count, std::size_t size,
                const char* file, int line) {
  void* p = hm->allocate_zeroed(heap, count, size, file, line);
  // Only the element size, not count times size, goes into the value handed on here.
  if (p == nullptr) no_memory(kh, static_cast<long>(size));
  return p;
}

void* drumget(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, std::size_t size, const char* file, int line) {
  // A zero-byte request never reaches the heap manager; the internal error and then 10900 are
  // pushed, in that order.
  if (size == 0) {
    druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSource, __LINE__);
    no_memory(kh, 0);
    return nullptr;
  }
  void* p = hm->allocate(heap, size, file, line);
  if (p == nullptr) no_memory(kh, static_cast<long>(size));
  return p;
}

void* drumrealloc(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, void* old, std::size_t size,
                  const char* file, int line) {
  // Keep `old` until the result is checked: storing a null result over it loses the block, which
  // is still allocated.
  void* p = hm->resize(heap, old, size, file, line);
  if (p == nullptr) no_memory(kh, static_cast<long>(size));
  return p;
}

int drumfree(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, void** pp) {
  // A refused free is reported as 10900 like exhausted memory, and *pp is left set so the block
  // stays reachable.
  if (hm->free(heap, *pp) != 0) {
    no_memory(kh, 0);
    return 1;
  }
  *pp = nullptr;
  return 0;
}

int drumheap(KernelHandle* kh, plat::HeapManager* hm, plat::Heap** out, plat::Heap* parent, const char* file,
             int line) {
  // With a null parent, the new heap goes below the heap manager's top heap.
  if (hm->create_heap(out, parent ? parent : hm->top(), file, line) != 0) {
    no_memory(kh, 0);
    return 1;
  }
  return 0;
}

int drumheapfree(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap) {
  if (hm->destroy_heap(heap) != 0) {
    no_memory(kh, 0);
    return 1;
  }
  return 0;
}
