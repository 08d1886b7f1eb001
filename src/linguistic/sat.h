// The analysis library's service record and its memory (sat).
//
// The analysis library does not know the kernel.  It gets its memory
// through a service record of four words that its caller hands to
// ataProlog: the services root of the core services, the heap manager, a
// slot for the library heap, and the heap under which the library heap is
// made.  satInit fills the missing words itself (the root with argument 0,
// its heap manager, that manager's top heap), makes the library heap
// "Dovrane heap" below the parent, and every block the library takes
// afterwards comes from that heap; satTerm destroys the heap, and with it
// every block still in it.
//
// The record and the heap are process-wide and unguarded: one analysis
// runs at a time in a process, and callers serialise (README.md).
#pragma once

#include <cstddef>

namespace plat {
class Root;
class HeapManager;
class Heap;
}  // namespace plat

// The service record, in the order a caller fills it.
struct AtaServices {
  plat::Root* root;          // services root of the core services
  plat::HeapManager* heaps;  // heap manager every block comes from
  plat::Heap* heap;          // the library heap (filled by satInit)
  plat::Heap* parent;        // heap the library heap is made under
};

// Name of the library heap in the heap manager's reports.
inline constexpr const char* kSatHeapName = "Dovrane heap";

// Starts the library: clears the library's service record and copies the
// caller's over it (when `caller` is given), fills the missing root, heap
// manager and parent, takes the library's heap record from the parent
// and makes the library heap in the heap manager.  1 started; 8 the heap
// record cannot be allocated; 3 the heap cannot be made (or the root
// cannot be had).  On 8 and 3 nothing stays taken.  A library already
// started answers 1 and changes nothing.
int satInit(const AtaServices* caller);

// Stops the library: destroys the library heap with every block in it and
// gives back the root reference satInit took (a caller's root is the
// caller's to give back).  1, or 3 when there was no heap to destroy or the
// root could not be given back.
int satTerm();

// The library's service record (all null before satInit and after satTerm).
const AtaServices& satServices();

// `size` bytes from the library heap, not cleared (callers clear what they
// need cleared); null when the library is not started or memory is
// exhausted.  `file` and `line` name the caller in leak reports.
void* satAlloc(std::size_t size, const char* file, int line);

// count x size cleared bytes from the library heap; null as satAlloc, and
// when the product overflows.
void* satAllocZero(std::size_t count, std::size_t size, const char* file, int line);

// Resizes a block of the library heap keeping its contents (it may move);
// a null block is allocated afresh.  Null when exhausted, the old block then
// left as it was.
void* satResize(void* block, std::size_t size, const char* file, int line);

// Gives a block back to the library heap; null is ignored.
void satFree(void* block);
