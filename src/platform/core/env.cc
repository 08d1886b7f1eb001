// Environment values, n-character compare and integer reading.
#include "platform/core/env.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace plat {

// Status starts as failure (code 2, rc -2), and only a value that fits replaces it; a missing
// value sets code 1, and an empty value returns 0.
int platenv(const char* name, char* buf, std::size_t size, plat::EnvStatus* status) {
  plat::EnvStatus st{2, 0, 0};
  int rc = -2;
  if (name != nullptr && buf != nullptr && size > 0) {
    const char* v = std::getenv(name);
    if (v == nullptr) {
      st.code = 1;
      buf[0] = '\0';
      rc = -1;
    } else {
      std::size_t n = std::strlen(v);
      // A 10-character value needs 11 bytes, so size 10 fails with needed 11 and an emptied buffer
      // rather than a cut value.
      if (n + 1 > size || n > INT_MAX) {
        st.needed = static_cast<std::int32_t>(n + 1 > INT_MAX ? INT_MAX : n + 1);
        buf[0] = '\0';
      } else {
        std::memcpy(buf, v, n + 1);
        st.code = 0;
        st.length = static_cast<std::int32_t>(n);
        rc = static_cast<int>(n);
      }
    }
  }
  if (status) *status = st;
  return rc;
}

int platncmp(const char* a, const char* b, std::size_t n) {
  // A null sorts before any text; two nulls are equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  return std::strncmp(a, b, n);  // strncmp compares as unsigned char
}

std::int32_t platatoi(const char* text, std::size_t n) {
  if (text == nullptr) return 0;
  std::size_t i = 0;
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  long long v = 0;
  for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Holding at 2^31 keeps the sum from overflowing on long digit runs, while "-2147483648" still
    // reaches INT32_MIN exactly.
    if (v > INT32_MAX + 1LL) v = INT32_MAX + 1LL;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<std::int32_t>(v);
}

}  // namespace plat
