// Splitting a buffer of NUL-separated texts into an array of pointers, as
// the word expanders hand their results back.
#pragma once

#include "kernel/kernel_handle.h"

// An array of `count` pointers from `heap`, entry i pointing at the i-th of
// the NUL-separated texts at buf (the texts stay where they are).  At least
// one entry is allocated, so a count of 0 still gives an array.  Null with
// 10900 (kind 3) pushed when memory runs out.
char** mlsplit(KernelHandle* kh, plat::Heap* heap, char* buf, int count);
