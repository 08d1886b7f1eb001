// libFuzzer target: the HTML renderer in both modes over one document.
//
// Input: byte 0 holds flags (bit 0 the HTML-known flag, bit 1 a UTF8
// session instead of WE8ISO8859P1), byte 1 the number of hits (low four
// bits), then three bytes a hit (offset as two bytes, length), then a base
// URL up to the first line feed, then the document.  The document is
// rendered as plain text and as marked HTML against the base URL (read
// through a datastore double that reports it).  Both renderings must
// succeed or fail alike and end with the same character count, and in a
// single-byte session the plain text must hold exactly the characters
// counted; a difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/drgm.h"
#include "fuzz_support.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;
DrgmRenderer* rend = nullptr;

struct Source {
  std::string text;
  std::string url;
  std::int32_t pos = 0;
};

int src_read(void* o, void* buf, std::int32_t size, std::int32_t* n) {
  auto* s = static_cast<Source*>(o);
  const auto left = static_cast<std::int32_t>(s->text.size()) - s->pos;
  *n = left < size ? left : size;
  if (*n < 0) *n = 0;
  std::memcpy(buf, s->text.data() + s->pos, static_cast<std::size_t>(*n));
  s->pos += *n;
  return size >= 1 && *n == 0 ? 2 : 0;
}
int src_seek(void* o, std::int32_t off, int origin) {
  auto* s = static_cast<Source*>(o);
  s->pos = origin == 0 ? off : s->pos + off;
  return 0;
}
int src_tell(void* o, std::int32_t* pos) {
  *pos = static_cast<Source*>(o)->pos;
  return 0;
}
const char* current_url(void* o) { return static_cast<Source*>(o)->url.c_str(); }

struct Result {
  int rc = 0;
  std::string text;
  std::uint32_t counter = 0;
};

Result render(Source* src, int mode, bool known, const std::vector<std::int32_t>& offs,
              const std::vector<std::int32_t>& lens) {
  src->pos = 0;
  Druvf in;
  const DruvfSource s{src, src_read, src_seek, src_tell};
  druvfinit(&in, kh, kh->session_heap, &s);
  druvfopen(&in, kDruvfRead);
  Result out;
  if (drgmstart(rend, mode, &in, known, offs.data(), lens.data(), nullptr, static_cast<std::int32_t>(offs.size()),
                mode == 1 ? kDrgmStartMark : nullptr, mode == 1 ? kDrgmEndMark : nullptr) != 0) {
    std::abort();
  }
  for (;;) {
    const char* piece = nullptr;
    const std::int32_t n = drgmnext(rend, &piece);
    if (n < 0) {
      out.rc = 1;
      break;
    }
    if (n == 0) break;
    if (static_cast<std::size_t>(n) > kDrgmBufSize) std::abort();
    out.text.append(piece, static_cast<std::size_t>(n));
  }
  out.counter = rend->counter;
  drgmend(rend, &in);
  druvffree(&in);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  rend = drgcopen(kh);
  if (rend == nullptr) fuzzsupport::die("renderer");
  drgmseturl(current_url);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const bool known = (data[0] & 1) != 0;
  kh->lang = langfind((data[0] & 2) != 0 ? "AMERICAN_AMERICA.UTF8" : "AMERICAN_AMERICA.WE8ISO8859P1");
  std::size_t at = 2;
  std::vector<std::int32_t> offs;
  std::vector<std::int32_t> lens;
  std::int32_t last = 0;
  for (int i = 0; i < (data[1] & 15) && at + 3 <= size; ++i, at += 3) {
    // Hits in ascending order, as the query side gives them.
    last += 1 + (data[at] | (data[at + 1] << 8)) % 2000;
    offs.push_back(last);
    lens.push_back(1 + data[at + 2] % 40);
    last += lens.back();
  }
  Source src;
  const auto* rest = reinterpret_cast<const char*>(data + at);
  const std::size_t left = size - at;
  const char* nl = static_cast<const char*>(std::memchr(rest, '\n', left));
  const std::size_t ul = nl != nullptr ? static_cast<std::size_t>(nl - rest) : 0;
  src.url.assign(rest, ul);
  src.url = src.url.c_str();  // up to a NUL
  src.text.assign(rest + (nl != nullptr ? ul + 1 : 0), left - (nl != nullptr ? ul + 1 : 0));
  const Result plain = render(&src, 0, known, {}, {});
  const Result marked = render(&src, 1, known, offs, lens);
  if (plain.rc != marked.rc) {
    std::fprintf(stderr, "modes disagree: mode 0 answers %d, mode 1 %d\n", plain.rc, marked.rc);
    std::abort();
  }
  if (plain.rc != 0) return 0;
  if (plain.counter != marked.counter) {
    std::fprintf(stderr, "modes count differently: %u and %u\n", plain.counter, marked.counter);
    std::abort();
  }
  // In a single-byte session every byte of the plain text is one counted
  // character.  (In UTF8 a byte cut off from its character by a tag may
  // join the bytes after the tag, so the text is not compared there.)
  const std::size_t chars = plain.text.size();
  if (lang::single_byte(kh->lang) && chars + 1 != plain.counter) {
    std::fprintf(stderr, "plain text holds %zu characters, counted %u\n", chars, plain.counter - 1);
    std::abort();
  }
  return 0;
}
