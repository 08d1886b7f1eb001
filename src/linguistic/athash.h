// The analysis's text hash: 32-bit FNV-1a, for the slots of its tables of
// things remembered (word numbers, term analyses, catalogue paths, decoded
// codes).  Not stored anywhere: any change of it only moves entries.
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
