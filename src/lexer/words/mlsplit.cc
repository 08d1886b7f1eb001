// Splitting NUL-separated texts into an array of pointers.
#include "lexer/words/mlsplit.h"

#include <cstring>

#include "kernel/drum.h"

char** mlsplit(KernelHandle* kh, plat::Heap* heap, char* buf, int count) {
  // A count of zero or below still allocates one entry, so an empty result is an array rather than
  // null.
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 1;
  auto** array = static_cast<char**>(drumalloc(kh, kh->heaps, heap, n, sizeof(char*), DRUM_HERE));
  if (array == nullptr) return nullptr;
  for (int i = 0; i < count; ++i) {
    array[i] = buf;
    // Each step skips a text and its NUL, so buf must hold at least count NUL-ended texts back to
    // back.
    buf += std::strlen(buf) + 1;
  }
  return array;
}
