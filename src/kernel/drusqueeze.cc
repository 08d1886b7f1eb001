// drusqueeze: a text with its white space trimmed at both ends and every
// inner run of blanks, newlines and tabs turned into one blank.
#include "kernel/drusqueeze.h"

namespace {
bool is_white(char c) { return c == ' ' || c == '\n' || c == '\t'; }
}  // namespace

char* drusqueeze(KernelHandle*, const char* src, char* dest) {
  if (dest == nullptr) return nullptr;
  dest[0] = '\0';
  if (src == nullptr || src[0] == '\0') return nullptr;
  while (is_white(*src)) ++src;
  char* d = dest;
  bool gap = false;  // white space seen since the last word
  for (; *src; ++src) {
    if (is_white(*src)) {
      gap = true;
      continue;
    }
    if (gap && d != dest) *d++ = ' ';
    gap = false;
    *d++ = *src;
  }
  *d = '\0';
  return d == dest ? nullptr : dest;
}
