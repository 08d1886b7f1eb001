// Environment values and small text routines of the core services.
//
// platenv reads named configuration values.  On this platform they come
// from the environment only; there is no registry.  A value that does not
// fit the caller's buffer is a failure, never cut: a cut home directory
// would name another directory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

// Status area filled by platenv (12 bytes, as callers reserve).
struct EnvStatus {
  std::int32_t code;    // 0 found, 1 not set, 2 failure
  std::int32_t length;  // length of the value when found
  std::int32_t needed;  // bytes a buffer needs (value + NUL) when it was too small
};

// Copies the value of `name` with its NUL into buf (`size` bytes).  The
// length of the value (> 0); 0 when set but empty; -1 when not set; -2 on
// any other failure (null arguments, value does not fit).  `status` may be
// null.
int platenv(const char* name, char* buf, std::size_t size, EnvStatus* status);

// Compares at most n characters of a and b as unsigned bytes, stopping at
// a NUL: <0, 0, >0.
int platncmp(const char* a, const char* b, std::size_t n);

// Reads a decimal integer from at most n characters of `text` (leading
// blanks and a sign allowed; reading stops at the first non-digit): the
// value, 0 when no digit comes first.  Values beyond 32 bits are clamped.
std::int32_t platatoi(const char* text, std::size_t n);

}  // namespace plat
