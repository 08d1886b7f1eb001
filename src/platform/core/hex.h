// The value of a hexadecimal digit, shared by the readers of hex texts
// (binary values written as hex, URL escapes, numeric character
// references).
#pragma once

namespace plat {

// The value of the hex digit `c` (0-9, a-f, A-F): 0 to 15, or -1 for any
// other byte.
inline int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace plat
