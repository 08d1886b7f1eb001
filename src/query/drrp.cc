// The text-pieces result handler (drrp): hits as "%d%02d:" pieces (the
// document id, then the score in two digits, 100 written as 00) in argument
// slots 5 and 6 of the reply, at most 250 hits in one run.
//
// The pieces collect in a 2000-byte buffer.  A piece is at most 13 bytes
// (ten digits, two, the colon), so a buffer with fewer than 26 bytes left
// is full: it is stored into the next slot and emptied; with both slots
// full the handler asks for no more hits.  The buffer is also stored
// (without emptying it) at the end of each add call, so the slot is current
// whenever the engine stops.  Finish writes the next document id to start
// from into slot 2 (0 when the handler never asked to stop).
#include <cstdio>
#include <string>

#include "kernel/drdobj.h"
#include "kernel/drm.h"
#include "kernel/drum.h"
#include "query/drr.h"

namespace {

constexpr std::size_t kBufferSize = 2000;  // the text buffer
constexpr std::size_t kRoom = 26;          // room for two pieces; less means full
constexpr std::uint32_t kSlots = 2;        // slots 5 and 6

// The handler object.
struct Drrp {
  DrrHead head;            // template and operations
  KernelHandle* kh;        // the kernel handle
  plat::Heap* heap;        // heap the object came from
  DrmMessage* reply;       // the reply whose slots receive the pieces
  std::uint32_t total;     // hits written in all calls
  char text[kBufferSize];  // pieces not yet in a full slot
  std::uint32_t slots;     // slots filled, from 0
  std::uint16_t used;      // bytes of text in use
  std::uint32_t next;      // next document id to start from, 0 at creation
};

int drrpbind(void* h, void* target, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  static_cast<Drrp*>(h)->reply = static_cast<DrmMessage*>(target);
  return 0;
}

int drrpaddids(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* scores) {
  auto* c = static_cast<Drrp*>(h);
  std::int32_t written = 0;
  bool stopped = false;
  for (std::int32_t i = 0; i < n; ++i) {
    if (kBufferSize - c->used < kRoom) {
      drmsetraw(c->kh, c->reply, kDrrReplyPieces + static_cast<int>(c->slots), c->used, c->text);
      ++c->slots;
      c->used = 0;
      if (c->slots >= kSlots) {
        stopped = true;
        break;
      }
    }
    // The caller's scores stay as they are; drrpiece writes 100 as 00.
    c->used = static_cast<std::uint16_t>(c->used + drrpiece(c->text + c->used, ids[i], scores[i]));
    ++written;
  }
  if (c->used > 0) drmsetraw(c->kh, c->reply, kDrrReplyPieces + static_cast<int>(c->slots), c->used, c->text);
  c->total += static_cast<std::uint32_t>(written);
  if (stopped) {
    c->next = ids[written];
    return 2;
  }
  if (c->total >= static_cast<std::uint32_t>(kDrrPageHits) && written > 0) {
    c->next = ids[written - 1] + 1;
    return 2;
  }
  return 0;
}

int drrpaddkeys(void*, std::int32_t, const char* const*, const std::uint8_t*) { return 0; }

int drrpfinish(void* h) {
  auto* c = static_cast<Drrp*>(h);
  if (c->reply != nullptr) drmsettext(c->kh, c->reply, kDrrReplyNext, std::to_string(c->next).c_str());
  return 0;
}

int drrpclose(void*, std::int32_t) { return 0; }

int drrpdestroy(void* h) {
  auto* c = static_cast<Drrp*>(h);
  KernelHandle* kh = c->kh;
  drumfree(kh, kh->heaps, c->heap, &c);
  return 0;
}

int drrpbatch(void*) { return kDrrPageHits; }

}  // namespace

std::size_t drrpiece(char* out, std::uint32_t id, std::uint8_t score) {
  const unsigned two = score == 100 ? 0u : score;
  const int n = std::snprintf(out, 16, "%u%02u:", id, two);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

void* drrpcreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<Drrp>(kh, heap, [](Drrp& c) {
    c.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
    c.head.ops = DrrOps{drrpbind, drrpaddkeys, drrpfinish, drrpclose, drrpdestroy, drrpaddids, drrpbatch};
  });
}
