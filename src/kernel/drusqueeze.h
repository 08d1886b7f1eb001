// White-space squeezing of texts.
#pragma once

#include "kernel/kernel_handle.h"

// Copies `src` into `dest` without leading and trailing blanks, newlines
// and tabs, every inner run of them turned into one blank.  `dest` must
// hold strlen(src) + 1 bytes.  Answers dest, or null when nothing is left
// (an empty or all-white source); dest then holds an empty text.
char* drusqueeze(KernelHandle* kh, const char* src, char* dest);
