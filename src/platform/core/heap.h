// Heap manager of the core services.
//
// Memory is handed out from named heaps that form a tree under one top heap.
// A heap is destroyed whole: destroying it frees every block taken from it
// and every heap below it, which is how the kernel throws away the work of a
// request (the request heap) or of a hash table (its own sub-heap) without
// freeing blocks one by one.  Each block is a real malloc'd block with a
// small header {heap, size, source file, line, list links}, so free is O(1),
// AddressSanitizer sees every block, and blocks left over can be reported
// with the place that took them.
//
// Heaps hold plain records only: destroying a heap runs no destructors.
//
// Tests reach the out-of-memory paths through a failure-injection switch
// (fail_after / fail_never) that makes allocations and heap creations fail
// on demand; it is process-wide and off unless a test turns it on.
#pragma once

#include <cstddef>
#include <mutex>

namespace plat {

class Heap;  // one heap of the tree (opaque to callers)

// The heap kind of the ordinary heaps (the value the core services export
// for callers to pass when they create a heap).
inline constexpr int kOrdinaryHeapKind = 1;

class HeapManager {
 public:
  HeapManager();
  ~HeapManager();  // destroys the top heap and everything below it
  HeapManager(const HeapManager&) = delete;
  HeapManager& operator=(const HeapManager&) = delete;

  // The top heap, parent of every heap made without a parent.
  Heap* top();

  // Makes a heap below `parent` (the top heap when null).  `name` labels it
  // in leak reports (null: "heap").  `file`/`line` name the caller.
  // 0 and *out set; 1 when memory is exhausted (*out untouched).
  int create_heap(Heap** out, Heap* parent, const char* file, int line, const char* name = nullptr);

  // Destroys `heap`, every block in it and every heap below it.  The top
  // heap cannot be destroyed this way.  0, or 1 for a null or top heap.
  int destroy_heap(Heap* heap);

  // `size` bytes from `heap`, not cleared; null when exhausted.  A size of 0
  // gives a valid, unique block.
  void* allocate(Heap* heap, std::size_t size, const char* file, int line);

  // count x size zero-filled bytes; null when exhausted or when the product
  // overflows.
  void* allocate_zeroed(Heap* heap, std::size_t count, std::size_t size, const char* file, int line);

  // Resizes `block` (which belongs to `heap`) keeping its contents; it may
  // move.  A null block allocates afresh.  Null when exhausted, the old block
  // then left as it was.
  void* resize(Heap* heap, void* block, std::size_t size, const char* file, int line);

  // Returns `block` to `heap`.  0; 1 when the block is null or belongs to
  // another heap (nothing is freed then).
  int free(Heap* heap, void* block);

  // Number of blocks held by `heap` itself (not its children); for tests
  // and leak reports.
  std::size_t block_count(Heap* heap);

  // Number of heaps below `heap` (direct children only).
  std::size_t child_count(Heap* heap);

  // Failure injection (process-wide, for tests only): after `n` more
  // successful allocations or heap creations, every later one fails until
  // fail_never() is called.  fail_after(0) makes the next one fail.
  static void fail_after(long n);
  static void fail_never();

  // Consults the failure-injection switch as an allocation would (counting
  // down); true when this allocation must fail.  Other allocators of the
  // core services (error services, formatter instances) call it so their
  // failure paths can be tested too.
  static bool inject_failure();

 private:
  Heap* top_;         // root of the heap tree
  std::mutex mutex_;  // guards every heap's block and child lists
};

}  // namespace plat
