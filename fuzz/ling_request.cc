// libFuzzer target: bytes (up to the first NUL) as the option text of a
// linguistic request (drxfopts) and as a document key (drxrkeys), each in
// a heap block of its exact size, so that a read past the text's end
// shows.  The option text's names must stay within their 256-byte
// buffers: each given name non-empty, at most 255 bytes, without a blank,
// and a piece of the text; a refused name a place inside the text, empty
// or longer than 255 bytes.  The key's parts (16 blocks of 65 bytes in one
// heap array of that size) must each be terminated within their block,
// 1 to 16 of them, and together hold no more bytes than the key.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "linguistic/kernel/drxf.h"
#include "linguistic/kernel/drxr.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "linguistic request: %s\n", what);
  std::abort();
}

void options(const char* text, std::size_t len) {
  DrxfOptions o;
  const int rc = drxfopts(text, &o);
  if (rc != 0 && rc != 1) fail("drxfopts answered neither 0 nor 1");
  if (rc == 1) {
    if (o.refused < 0 || o.refused >= kDrxfTables) fail("no refused option named");
    if (o.name < text || o.name > text + len || o.name + o.name_length > text + len) fail("refused name off the text");
    if (o.name_length != 0 && o.name_length < kDrxfTable) fail("a name that fits was refused");
    return;
  }
  const std::string whole(text, len);
  for (int k = 0; k < kDrxfTables; ++k) {
    const char* name = o.names[k];
    const void* nul = std::memchr(name, '\0', kDrxfTable);
    if (nul == nullptr) fail("a name without its terminator");
    const std::size_t n = static_cast<std::size_t>(static_cast<const char*>(nul) - name);
    const bool given = (o.switches & (1u << k)) != 0;
    if (given != (n > 0)) fail("switch and name disagree");
    if (!given) continue;
    if (std::memchr(name, ' ', n) != nullptr) fail("a name with a blank");
    if (whole.find(std::string(name, n)) == std::string::npos) fail("a name that is not in the text");
  }
}

void key(const char* text, std::size_t len) {
  auto parts = std::make_unique<char[][kDrxrKeyPart]>(kDrxrKeyParts);
  std::memset(parts.get(), 0x5A, sizeof(char[kDrxrKeyPart]) * kDrxrKeyParts);
  std::uint32_t count = 0;
  const int rc = drxrkeys(nullptr, text, parts.get(), &count);
  if (rc != 0 && rc != 1) fail("drxrkeys answered neither 0 nor 1");
  if (rc == 1) return;
  if (count < 1 || count > kDrxrKeyParts) fail("part count out of range");
  std::size_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const void* nul = std::memchr(parts[i], '\0', kDrxrKeyPart);
    if (nul == nullptr) fail("a part without its terminator");
    total += static_cast<std::size_t>(static_cast<const char*>(nul) - parts[i]);
  }
  if (total > len) fail("parts longer than the key");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
  const std::size_t len = end != nullptr ? static_cast<std::size_t>(end - data) : size;
  auto text = std::make_unique<char[]>(len + 1);
  std::memcpy(text.get(), data, len);
  text[len] = '\0';
  options(text.get(), len);
  key(text.get(), len);
  return 0;
}
