// Heap manager: a tree of heaps, each keeping its blocks in an intrusive
// doubly linked list so that a heap can be destroyed whole.
//
// Block layout (one malloc per block):
//
//   [BlockHeader, padded to max_align_t][caller's bytes ...]
//
// The header names the owning heap, so free() can refuse a block handed to
// the wrong heap instead of corrupting two lists.
#include "platform/core/heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace plat {

// Header in front of every block.
struct BlockHeader {
  Heap* heap;         // owning heap
  std::size_t size;   // bytes the caller asked for
  const char* file;   // source file of the allocating call
  int line;           // its line
  BlockHeader* prev;  // previous block of the heap
  BlockHeader* next;  // next block of the heap
};

namespace {
constexpr std::size_t kHeaderSize =
    (sizeof(BlockHeader) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

// Failure injection: allocations left before failing; negative = never fail.
std::atomic<long> g_fail_countdown{-1};

// True when the injected failure says this allocation must fail.
bool injected_failure() {
  long n = g_fail_countdown.load();
  while (n >= 0) {
    if (n == 0) return true;
    if (g_fail_countdown.compare_exchange_weak(n, n - 1)) return false;
  }
  return false;
}

BlockHeader* header_of(void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(block) - kHeaderSize);
}
void* block_of(BlockHeader* h) { return reinterpret_cast<unsigned char*>(h) + kHeaderSize; }
}  // namespace

class Heap {
 public:
  const char* name;         // label for leak reports
  const char* file;         // source file of the creating call
  int line;                 // its line
  Heap* parent;             // parent heap, null for the top heap
  Heap* first_child;        // first heap below this one
  Heap* next_sibling;       // next heap with the same parent
  BlockHeader* blocks;      // newest block first
  std::size_t block_count;  // blocks in the list
};

namespace {

void link_block(Heap* heap, BlockHeader* h) {
  h->heap = heap;
  h->prev = nullptr;
  h->next = heap->blocks;
  if (heap->blocks) heap->blocks->prev = h;
  heap->blocks = h;
  ++heap->block_count;
}

void unlink_block(Heap* heap, BlockHeader* h) {
  if (h->prev)
    h->prev->next = h->next;
  else
    heap->blocks = h->next;
  if (h->next) h->next->prev = h->prev;
  --heap->block_count;
}

// Frees every block and child of `heap`, then the heap record.
void destroy_tree(Heap* heap) {
  Heap* c = heap->first_child;
  while (c) {
    Heap* next = c->next_sibling;
    destroy_tree(c);
    c = next;
  }
  BlockHeader* b = heap->blocks;
  while (b) {
    BlockHeader* next = b->next;
    std::free(b);
    b = next;
  }
  delete heap;
}

Heap* new_heap(Heap* parent, const char* name, const char* file, int line) {
  Heap* h = new (std::nothrow) Heap{name ? name : "heap", file, line, parent, nullptr, nullptr, nullptr, 0};
  if (h && parent) {
    h->next_sibling = parent->first_child;
    parent->first_child = h;
  }
  return h;
}

}  // namespace

HeapManager::HeapManager() : top_(new Heap{"top heap", __FILE__, __LINE__, nullptr, nullptr, nullptr, nullptr, 0}) {}

HeapManager::~HeapManager() { destroy_tree(top_); }

Heap* HeapManager::top() { return top_; }

int HeapManager::create_heap(Heap** out, Heap* parent, const char* file, int line, const char* name) {
  if (out == nullptr || injected_failure()) return 1;
  std::lock_guard<std::mutex> lock(mutex_);
  Heap* h = new_heap(parent ? parent : top_, name, file, line);
  if (h == nullptr) return 1;
  *out = h;
  return 0;
}

int HeapManager::destroy_heap(Heap* heap) {
  if (heap == nullptr || heap == top_) return 1;
  std::lock_guard<std::mutex> lock(mutex_);
  Heap* parent = heap->parent;
  Heap** link = &parent->first_child;
  while (*link && *link != heap) link = &(*link)->next_sibling;
  if (*link == nullptr) return 1;  // not a heap of this manager
  *link = heap->next_sibling;
  destroy_tree(heap);
  return 0;
}

void* HeapManager::allocate(Heap* heap, std::size_t size, const char* file, int line) {
  if (heap == nullptr || size > SIZE_MAX - kHeaderSize || injected_failure()) return nullptr;
  auto* h = static_cast<BlockHeader*>(std::malloc(kHeaderSize + size));
  if (h == nullptr) return nullptr;
  h->size = size;
  h->file = file;
  h->line = line;
  std::lock_guard<std::mutex> lock(mutex_);
  link_block(heap, h);
  return block_of(h);
}

void* HeapManager::allocate_zeroed(Heap* heap, std::size_t count, std::size_t size, const char* file, int line) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  const std::size_t bytes = count * size;
  if (heap == nullptr || bytes > SIZE_MAX - kHeaderSize || injected_failure()) return nullptr;
  // calloc, not malloc and memset: memory fresh from the system is zero
  // already, and the large areas a component allocates when it is made
  // (an indexer's write memory, a datastore's fetch buffer) are then not
  // written, nor their pages touched, until they are used.
  auto* h = static_cast<BlockHeader*>(std::calloc(1, kHeaderSize + bytes));
  if (h == nullptr) return nullptr;
  h->size = bytes;
  h->file = file;
  h->line = line;
  std::lock_guard<std::mutex> lock(mutex_);
  link_block(heap, h);
  return block_of(h);
}

void* HeapManager::resize(Heap* heap, void* block, std::size_t size, const char* file, int line) {
  if (block == nullptr) return allocate(heap, size, file, line);
  if (heap == nullptr || size > SIZE_MAX - kHeaderSize) return nullptr;
  BlockHeader* old = header_of(block);
  if (old->heap != heap || injected_failure()) return nullptr;
  std::lock_guard<std::mutex> lock(mutex_);
  unlink_block(heap, old);
  auto* h = static_cast<BlockHeader*>(std::realloc(old, kHeaderSize + size));
  if (h == nullptr) {
    link_block(heap, old);
    return nullptr;
  }
  h->size = size;
  h->file = file;
  h->line = line;
  link_block(heap, h);
  return block_of(h);
}

int HeapManager::free(Heap* heap, void* block) {
  if (heap == nullptr || block == nullptr) return 1;
  BlockHeader* h = header_of(block);
  std::lock_guard<std::mutex> lock(mutex_);
  if (h->heap != heap) return 1;
  unlink_block(heap, h);
  std::free(h);
  return 0;
}

std::size_t HeapManager::block_count(Heap* heap) {
  if (heap == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  return heap->block_count;
}

std::size_t HeapManager::child_count(Heap* heap) {
  if (heap == nullptr) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  std::size_t n = 0;
  for (Heap* c = heap->first_child; c; c = c->next_sibling) ++n;
  return n;
}

void HeapManager::fail_after(long n) { g_fail_countdown.store(n < 0 ? 0 : n); }

void HeapManager::fail_never() { g_fail_countdown.store(-1); }

bool HeapManager::inject_failure() { return injected_failure(); }

}  // namespace plat
