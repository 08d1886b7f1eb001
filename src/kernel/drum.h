// Kernel memory routines.
//
// Every allocation names the heap manager and the heap explicitly and
// passes the caller's source file and line, which the heap manager keeps
// with the block.  Exhausted memory pushes 10900 with kind 3 (severe) and
// answers null or 1; nothing here unwinds.
#pragma once

#include <cstddef>

#include "kernel/kernel_handle.h"

// Source file and line of the call, for the trailing arguments.
#define DRUM_HERE __FILE__, __LINE__

// count x size zero-filled bytes from `heap`; null after 10900 (kind 3).
void* drumalloc(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, std::size_t count, std::size_t size,
                const char* file, int line);

// `size` bytes from `heap`, not cleared.  Size 0 pushes internal error
// 50600 (kind 0) and then 10900 (kind 3); exhausted memory pushes 10900
// (kind 3).  Null on failure.
void* drumget(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, std::size_t size, const char* file, int line);

// `old` resized to `size` bytes with its contents kept (it may move); a
// null `old` is allocated afresh.  Null after 10900 (kind 3), `old` then
// left as it was.
void* drumrealloc(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, void* old, std::size_t size,
                  const char* file, int line);

// Returns *pp to `heap` and clears *pp.  0; 1 with 10900 (kind 3) pushed
// and *pp kept when the heap refuses the block.
int drumfree(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, void** pp);

template <class T>
int drumfree(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap, T** pp) {
  void* p = const_cast<void*>(static_cast<const void*>(*pp));
  int rc = drumfree(kh, hm, heap, &p);
  if (rc == 0) *pp = nullptr;
  return rc;
}

// A new sub-heap below `parent` (the top heap when null) into *out.  0; 1
// with 10900 (kind 3) pushed.
int drumheap(KernelHandle* kh, plat::HeapManager* hm, plat::Heap** out, plat::Heap* parent, const char* file, int line);

// Destroys `heap` with everything in it and below it.  0; 1 with 10900
// (kind 3) pushed.
int drumheapfree(KernelHandle* kh, plat::HeapManager* hm, plat::Heap* heap);
