// drzgtmove and drzgtfreeif: an overlap-safe byte move and a conditional
// free of request-heap memory.
#include "kernel/drzgtmem.h"

#include "kernel/drum.h"

void* drzgtmove(KernelHandle*, void* dest, const void* src, std::size_t n) {
  auto* d = static_cast<unsigned char*>(dest);
  auto* s = static_cast<const unsigned char*>(src);
  if (n == 0 || d == s) return dest;
  if (s < d) {
    // The source lies below the destination: copy from the last byte down,
    // so bytes are read before they are overwritten.
    for (std::size_t i = n; i-- > 0;) d[i] = s[i];
  } else {
    for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
  }
  return dest;
}

int drzgtfreeif(KernelHandle* kh, void** pp) {
  if (*pp == nullptr) return 0;
  return drumfree(kh, kh->heaps, kh->request_heap, pp);
}
