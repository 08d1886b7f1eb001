// ASCII character helpers of the database layer.
//
// The dialect's words, names and masks are ASCII: a name is upper-cased
// byte by byte from a-z only, whatever the character set or the C
// library's locale (a byte >= 0x80 is part of a name and stays as it is).
// These helpers are the layer's one way of doing that; the session
// character set's own case rules are the application functions' business
// (upper/lower), not these.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vdb {

// c upper-cased when it is a-z, else c.
constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// s with a-z upper-cased.
inline std::string ascii_upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = ascii_upper(c);
  return u;
}

// True when a and b are equal but for the case of a-z.
constexpr bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

// ASCII letters and digits.
constexpr bool ascii_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

}  // namespace vdb
