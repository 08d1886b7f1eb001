// The analysis library's service record and its memory (see sat.h).
//
// The heap manager makes heaps in storage of its own, so the library heap
// cannot live in caller storage as the record's design has it.  What the
// library takes from the parent heap instead is its own small heap record
// (the library heap and whether the root reference is the library's), so
// that a parent heap that cannot spare a block still fails the start with
// 8, and a heap manager that cannot make a heap with 3.
#include "linguistic/sat.h"

#include "platform/core/heap.h"
#include "platform/core/root.h"

namespace {

// What the library keeps of itself, in a block of the parent heap.
struct SatLibrary {
  plat::Heap* heap;  // the library heap
  bool own_root;     // the root reference was taken by satInit
};

AtaServices g_services{};         // the library's service record
SatLibrary* g_library = nullptr;  // set while the library is started

}  // namespace

int satInit(const AtaServices* caller) {
  if (g_library != nullptr) return 1;
  AtaServices s{};
  if (caller != nullptr) s = *caller;
  const bool own_root = s.root == nullptr;
  if (own_root) {
    s.root = plat::platroot(0);
    if (s.root == nullptr) return 3;
  }
  if (s.heaps == nullptr) s.heaps = &s.root->heaps();
  if (s.parent == nullptr) s.parent = s.heaps->top();
  auto* lib = static_cast<SatLibrary*>(s.heaps->allocate(s.parent, sizeof(SatLibrary), __FILE__, __LINE__));
  if (lib == nullptr) {
    if (own_root) plat::platrelease(s.root);
    return 8;
  }
  plat::Heap* heap = nullptr;
  if (s.heaps->create_heap(&heap, s.parent, __FILE__, __LINE__, kSatHeapName) != 0) {
    s.heaps->free(s.parent, lib);
    if (own_root) plat::platrelease(s.root);
    return 3;
  }
  lib->heap = heap;
  lib->own_root = own_root;
  s.heap = heap;
  g_services = s;
  g_library = lib;
  return 1;
}

int satTerm() {
  if (g_library == nullptr) return 3;
  const AtaServices s = g_services;
  const bool own_root = g_library->own_root;
  int rc = s.heaps->destroy_heap(s.heap) == 0 ? 1 : 3;
  s.heaps->free(s.parent, g_library);
  g_library = nullptr;
  g_services = AtaServices{};
  if (own_root && plat::platrelease(s.root) != 0) rc = 3;
  return rc;
}

const AtaServices& satServices() { return g_services; }

void* satAlloc(std::size_t size, const char* file, int line) {
  if (g_library == nullptr) return nullptr;
  return g_services.heaps->allocate(g_services.heap, size, file, line);
}

void* satAllocZero(std::size_t count, std::size_t size, const char* file, int line) {
  if (g_library == nullptr) return nullptr;
  return g_services.heaps->allocate_zeroed(g_services.heap, count, size, file, line);
}

void* satResize(void* block, std::size_t size, const char* file, int line) {
  if (g_library == nullptr) return nullptr;
  return g_services.heaps->resize(g_services.heap, block, size, file, line);
}

void satFree(void* block) {
  if (g_library == nullptr || block == nullptr) return;
  g_services.heaps->free(g_services.heap, block);
}
