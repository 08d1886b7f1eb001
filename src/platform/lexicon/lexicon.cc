// Reader of lexicon files: open (map and check), look up, free.
//
// A lexicon is mapped read-only and checked once when it is opened: the
// header's counts and offsets must describe the file exactly, every entry's
// text and link range must lie inside its area, every link must name an
// entry, and the entries must ascend strictly.  After that a lookup trusts
// the file and does a binary search over the entries, so a lookup costs
// about log2(entries) text comparisons and never allocates.
#include "platform/lexicon/lexicon.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include "platform/core/heap.h"
#include "platform/lexicon/lexicon_format.h"

namespace lex {

struct Handle {
  int status;                    // kLexOk, or why the open failed
  const unsigned char* base;     // the mapped file (null when not loaded)
  std::size_t size;              // bytes mapped
  std::uint32_t entry_count;     // entries in the file
  const unsigned char* entries;  // first entry record
  const unsigned char* links;    // first link
  const char* text;              // text area
  unsigned char alphabet[32];    // bit b: byte b occurs in some text
};

}  // namespace lex

namespace {

namespace fmt = lex::format;

// Users of the runtime (lexinit minus lexterm).
std::atomic<int> g_users{0};

const unsigned char* entry_at(const lex::Handle* h, std::uint32_t i) {
  return h->entries + std::size_t(i) * fmt::kEntrySize;
}

const char* entry_text(const lex::Handle* h, std::uint32_t i) { return h->text + fmt::get32(entry_at(h, i)); }

// Checks the header `b` (its kHeaderSize bytes) of a file of `n` bytes
// whose last byte is `last`: true when it is a lexicon of this version
// whose three areas follow the header in order and end the file exactly.
bool check_header(const unsigned char* b, std::size_t n, unsigned char last) {
  if (n < fmt::kHeaderSize || std::memcmp(b + fmt::kOffMagic, fmt::kMagic, 8) != 0 ||
      fmt::get32(b + fmt::kOffVersion) != fmt::kVersion || fmt::get32(b + fmt::kOffFileSize) != n) {
    return false;
  }
  const std::uint64_t entries = fmt::get32(b + fmt::kOffEntryCount);
  const std::uint64_t links = fmt::get32(b + fmt::kOffLinkCount);
  const std::uint64_t text_bytes = fmt::get32(b + fmt::kOffTextBytes);
  const std::uint64_t off_entries = fmt::get32(b + fmt::kOffEntries);
  const std::uint64_t off_links = fmt::get32(b + fmt::kOffLinks);
  const std::uint64_t off_text = fmt::get32(b + fmt::kOffText);
  // 64-bit sums: no overflow from hostile counts.
  return off_entries == fmt::kHeaderSize && off_links == off_entries + entries * fmt::kEntrySize &&
         off_text == off_links + links * 4 && off_text + text_bytes == n && text_bytes != 0 && last == 0;
}

// Checks the mapped file and fills the handle's views: kLexOk or kLexDamaged.
int check(lex::Handle* h) {
  const unsigned char* b = h->base;
  const std::size_t n = h->size;
  if (n < fmt::kHeaderSize || !check_header(b, n, b[n - 1])) return lex::kLexDamaged;
  const std::uint64_t entries = fmt::get32(b + fmt::kOffEntryCount);
  const std::uint64_t links = fmt::get32(b + fmt::kOffLinkCount);
  const std::uint64_t text_bytes = fmt::get32(b + fmt::kOffTextBytes);
  h->entry_count = static_cast<std::uint32_t>(entries);
  h->entries = b + fmt::get32(b + fmt::kOffEntries);
  h->links = b + fmt::get32(b + fmt::kOffLinks);
  h->text = reinterpret_cast<const char*>(b + fmt::get32(b + fmt::kOffText));
  std::memcpy(h->alphabet, b + fmt::kOffAlphabet, sizeof h->alphabet);
  for (std::uint32_t i = 0; i < h->entry_count; ++i) {
    const unsigned char* e = entry_at(h, i);
    const std::uint64_t t = fmt::get32(e);
    const std::uint64_t first = fmt::get32(e + 4);
    const std::uint64_t count = std::uint64_t(fmt::get16(e + 8)) + fmt::get16(e + 10);
    if (t >= text_bytes || first + count > links) return lex::kLexDamaged;
    // The text area ends with a NUL, so every text offset inside it reads a
    // terminated text.
    if (i > 0 && std::strcmp(entry_text(h, i - 1), entry_text(h, i)) >= 0) return lex::kLexDamaged;
  }
  for (std::uint64_t i = 0; i < links; ++i) {
    if (fmt::get32(h->links + i * 4) >= entries) return lex::kLexDamaged;
  }
  return lex::kLexOk;
}

// Index of the entry whose text is `word`, or -1.
long find(const lex::Handle* h, const char* word) {
  std::uint32_t lo = 0, hi = h->entry_count;
  while (lo < hi) {
    const std::uint32_t mid = lo + (hi - lo) / 2;
    const int c = std::strcmp(entry_text(h, mid), word);
    if (c == 0) return static_cast<long>(mid);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return -1;
}

}  // namespace

int lexinit() {
  // The runtime keeps no state beyond its user count; the allocator's
  // failure switch stands for a runtime that cannot be loaded.
  if (plat::HeapManager::inject_failure()) return -1;
  g_users.fetch_add(1);
  return 0;
}

void lexterm() {
  int users = g_users.load();
  while (users > 0 && !g_users.compare_exchange_weak(users, users - 1)) {
  }
}

lex::Handle* lexopen(const char* path) {
  if (plat::HeapManager::inject_failure()) return nullptr;
  auto* h = new (std::nothrow) lex::Handle{};
  if (h == nullptr) return nullptr;
  h->status = lex::kLexCannotOpen;
  if (path == nullptr) return h;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return h;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return h;
  }
  if (st.st_size < static_cast<off_t>(fmt::kHeaderSize)) {
    ::close(fd);
    h->status = lex::kLexDamaged;
    return h;
  }
  void* m = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  const int map_errno = errno;
  ::close(fd);
  if (m == MAP_FAILED) {
    h->status = map_errno == ENOMEM ? lex::kLexNoMemory : lex::kLexCannotOpen;
    return h;
  }
  h->base = static_cast<const unsigned char*>(m);
  h->size = static_cast<std::size_t>(st.st_size);
  h->status = check(h);
  if (h->status != lex::kLexOk) {
    ::munmap(const_cast<unsigned char*>(h->base), h->size);
    h->base = nullptr;
    h->size = 0;
  }
  return h;
}

int lexprobe(const char* path) {
  if (path == nullptr) return lex::kLexCannotOpen;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lex::kLexCannotOpen;
  struct stat st {};
  int status = lex::kLexCannotOpen;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const auto n = static_cast<std::size_t>(st.st_size);
    unsigned char header[fmt::kHeaderSize];
    unsigned char last = 1;
    const bool read = n >= fmt::kHeaderSize && ::pread(fd, header, sizeof header, 0) == sizeof header &&
                      ::pread(fd, &last, 1, st.st_size - 1) == 1;
    status = read && check_header(header, n, last) ? lex::kLexOk : lex::kLexDamaged;
  }
  ::close(fd);
  return status;
}

int lexstatus(const lex::Handle* h) { return h == nullptr ? lex::kLexNoMemory : h->status; }

void lexfree(lex::Handle* h) {
  if (h == nullptr) return;
  if (h->base != nullptr) ::munmap(const_cast<unsigned char*>(h->base), h->size);
  delete h;
}

int lexlookup(const char* word, char* buf, std::size_t size, int mode, const lex::Handle* h) {
  if (h == nullptr || h->status != lex::kLexOk || word == nullptr ||
      (mode != static_cast<int>(lex::Mode::stems) && mode != static_cast<int>(lex::Mode::forms))) {
    return lex::kLexDamaged;
  }
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(word); *p; ++p) {
    if ((h->alphabet[*p >> 3] & (1u << (*p & 7))) == 0) return lex::kLexAlphabet;
  }
  const long at = find(h, word);
  if (at < 0) return 0;
  const unsigned char* e = entry_at(h, static_cast<std::uint32_t>(at));
  std::uint32_t first = fmt::get32(e + 4);
  const std::uint32_t stems = fmt::get16(e + 8);
  std::uint32_t count = stems;
  if (mode == static_cast<int>(lex::Mode::forms)) {
    first += stems;
    count = fmt::get16(e + 10);
  }
  std::size_t used = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const char* t = entry_text(h, fmt::get32(h->links + std::size_t(first + i) * 4));
    const std::size_t len = std::strlen(t) + 1;
    if (buf == nullptr || len > size - used || used > size) return lex::kLexTooLong;
    std::memcpy(buf + used, t, len);
    used += len;
  }
  return static_cast<int>(count);
}
