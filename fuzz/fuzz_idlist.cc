// libFuzzer target: the rows of the document id pool's list table (LST) as
// its readers take them apart (drebpids): a contiguous row (a first id in
// DATA and IDCOUNT ids from it) or a list row ("%d," values in DATA).
//
// The first byte of an input picks the way (bit 0) and the row's kind;
// the second byte how many ids one call may give.
//
// Raw rows (bit 0 clear): bit 1 makes the row contiguous (else CONTIGUOUS
// is the next byte), bit 2 gives DATA a null indicator; IDCOUNT is the
// next four bytes and DATA the rest, cut at a NUL and at 1024 bytes as the
// fetch delivers it.  Whatever the row holds, its reading must end, in ids
// or in the error pushed, and a contiguous row may give only ids of the
// pool (1 to 4000000000).
//
// Round trip (bit 0 set): bit 1 picks a contiguous row from the next
// eight bytes (a first id and a count, kept within the pool), else the
// rest of the input is a series of 32-bit ids written as the pool writes
// a deleted-id list ("%d," each, up to 1024 bytes).  Reading the row must
// give exactly those ids.  A difference aborts the run.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "index/drebp.h"
#include "kernel/drue.h"

namespace {

KernelHandle* kh = nullptr;             // the run's kernel handle
DrebpPool pool;                         // only its kernel handle is used
constexpr std::size_t kMostIds = 4096;  // ids taken from one row before the reading stops

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "id list: %s\n", what);
  std::abort();
}

std::uint32_t number(const std::uint8_t*& p, std::size_t& n) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    v |= std::uint32_t{n > 0 ? *p : std::uint8_t{0}} << (8 * i);
    if (n > 0) {
      ++p;
      --n;
    }
  }
  return v;
}

// Reads the row `r` holds, `room` ids a call; *ok is false when the row
// was refused.  At most kMostIds ids.
std::vector<std::uint32_t> read(DrebpReader* r, std::int32_t room, bool* ok) {
  std::vector<std::uint32_t> out;
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(room));
  r->used = 0;
  r->next = 0;
  r->parse = 0;
  *ok = true;
  while (!r->used && out.size() < kMostIds) {
    std::int32_t count = 0;
    const int before = druecount(kh);
    const int rc = drebpids(&pool, r, room, ids.data(), &count);
    if (rc == 1) {
      if (druecount(kh) == before) wrong("a row was refused without an error");
      *ok = false;
      return out;
    }
    if (rc != 0) wrong("an answer other than 0 or 1");
    if (count < 0 || count > room) wrong("more ids than there was room for");
    if (count == 0 && !r->used) wrong("a call gave no id and did not end the row");
    out.insert(out.end(), ids.begin(), ids.begin() + count);
  }
  return out;
}

void raw(std::uint8_t mode, std::int32_t room, const std::uint8_t* p, std::size_t n) {
  DrebpReader r{};
  r.ltype = 'D';
  r.contiguous = (mode & 2) ? 1 : (n > 0 ? (n--, *p++) : 0);
  r.idcount = static_cast<std::int32_t>(number(p, n));
  const std::size_t len =
      std::min({n, kDrebpDataSize, static_cast<std::size_t>(strnlen(reinterpret_cast<const char*>(p), n))});
  std::memcpy(r.data, p, len);
  r.data[len] = '\0';
  r.data_ind = (mode & 4) ? -1 : 0;
  bool ok = false;
  const std::vector<std::uint32_t> ids = read(&r, room, &ok);
  if (!ok || r.contiguous != 1) return;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == 0 || ids[i] > kDrebpMaxId) wrong("a contiguous row gave an id outside the pool");
    if (i > 0 && ids[i] != ids[i - 1] + 1) wrong("a contiguous row gave ids out of order");
  }
}

void roundtrip(std::uint8_t mode, std::int32_t room, const std::uint8_t* p, std::size_t n) {
  DrebpReader r{};
  r.ltype = 'D';
  std::vector<std::uint32_t> want;
  if (mode & 2) {
    const std::uint32_t first = number(p, n) % kDrebpMaxId + 1;
    std::uint32_t count = number(p, n) % (kDrebpMaxId - first + 1) + 1;
    if (count > kMostIds) count = static_cast<std::uint32_t>(kMostIds);
    r.contiguous = 1;
    r.idcount = static_cast<std::int32_t>(count);
    std::snprintf(r.data, sizeof r.data, "%" PRIu32, first);
    for (std::uint32_t i = 0; i < count; ++i) want.push_back(first + i);
  } else {
    r.contiguous = 0;
    std::size_t len = 0;
    while (n >= 4) {
      const std::uint32_t id = number(p, n);
      char one[16];
      const int k = std::snprintf(one, sizeof one, "%d,", static_cast<std::int32_t>(id));
      if (len + static_cast<std::size_t>(k) >= kDrebpDataSize) break;
      std::memcpy(r.data + len, one, static_cast<std::size_t>(k) + 1);
      len += static_cast<std::size_t>(k);
      want.push_back(id);
    }
    r.idcount = static_cast<std::int32_t>(want.size());
  }
  bool ok = false;
  const std::vector<std::uint32_t> got = read(&r, room, &ok);
  if (!ok) wrong("a row as the pool writes it was refused");
  if (got != want) wrong("a row read back other ids than it holds");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  pool.kh = kh;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t mode = data[0];
  const std::int32_t room = data[1] != 0 ? data[1] : 4096;
  if (mode & 1) {
    roundtrip(mode, room, data + 2, size - 2);
  } else {
    raw(mode, room, data + 2, size - 2);
  }
  fuzzsupport::reset(kh);
  return 0;
}
