// Byte moves and conditional frees shared by the scanner and other modules.
#pragma once

#include <cstddef>

#include "kernel/kernel_handle.h"

// Moves n bytes from src to dest; the areas may overlap.  Answers dest.
void* drzgtmove(KernelHandle* kh, void* dest, const void* src, std::size_t n);

// Frees *pp from the request heap and clears it: 0 when *pp was null,
// else drumfree's answer.
int drzgtfreeif(KernelHandle* kh, void** pp);

template <class T>
int drzgtfreeif(KernelHandle* kh, T** pp) {
  void* p = const_cast<void*>(static_cast<const void*>(*pp));
  int rc = drzgtfreeif(kh, &p);
  if (p == nullptr) *pp = nullptr;
  return rc;
}
