// The analysis's text hash: 32-bit FNV-1a, for the slots of its tables of
// things remembered (word numbers, term analyses, catalogue paths, decoded
// codes), and of the data image's term analyses (section 203, atdat.h),
// whose slots keep it: the image's key holds this file, so a change of it
// makes the image anew.
#pragma once

#include <cstddef>
#include <cstdint>

// The hash of the `n` bytes of `text`.
inline std::uint32_t atHash(const char* text, std::size_t n) {
  std::uint32_t h = 2166136261u;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
  return h;
}

// The hash of `text` up to its NUL.
inline std::uint32_t atHash(const char* text) {
  std::uint32_t h = 2166136261u;
  for (const char* p = text; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  return h;
}
