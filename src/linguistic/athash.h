// The analysis's text hash: 32-bit FNV-1a, for the slots of its tables of
// things remembered (word numbers, term analyses, catalogue paths, decoded
// codes).  Not stored anywhere: any change of it only moves entries.
#pragma once

#include <cstddef>
#include <cstdint>

// The hash before any byte, and the hash after one more byte `c`: for a
// caller that hashes bytes as it copies them.
inline constexpr std::uint32_t kAtHashStart = 2166136261u;
inline std::uint32_t atHashByte(std::uint32_t h, char c) { return (h ^ static_cast<unsigned char>(c)) * 16777619u; }

// The hash of the `n` bytes of `text`.
inline std::uint32_t atHash(const char* text, std::size_t n) {
  std::uint32_t h = kAtHashStart;
  for (std::size_t i = 0; i < n; ++i) h = atHashByte(h, text[i]);
  return h;
}

// The hash of `text` up to its NUL.
inline std::uint32_t atHash(const char* text) {
  std::uint32_t h = kAtHashStart;
  for (const char* p = text; *p != '\0'; ++p) h = atHashByte(h, *p);
  return h;
}
