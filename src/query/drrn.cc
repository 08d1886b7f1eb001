// The counting result handler (drrn): the number of hits of a query,
// written as decimal text into argument slot 2 of the reply at finish.
#include "kernel/drm.h"
#include "kernel/drum.h"
#include "query/drr.h"

namespace {

// The handler object.
struct Drrn {
  DrrHead head;       // template and operations
  KernelHandle* kh;   // the kernel handle
  plat::Heap* heap;   // heap the object came from
  DrmMessage* reply;  // the reply whose slot 2 receives the count
  std::int32_t count; // hits so far, 0 at creation
};

int drrnbind(void* h, void* target, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  static_cast<Drrn*>(h)->reply = static_cast<DrmMessage*>(target);
  return 0;
}

int drrnaddkeys(void* h, std::int32_t n, const char* const*, const std::uint8_t*) {
  static_cast<Drrn*>(h)->count += n;
  return 0;
}

int drrnaddids(void* h, std::int32_t n, const std::uint32_t*, const std::uint8_t*) {
  static_cast<Drrn*>(h)->count += n;
  return 0;
}

int drrnfinish(void* h) {
  auto* c = static_cast<Drrn*>(h);
  if (c->reply != nullptr) drmsetnum(c->kh, c->reply, kDrrReplyNext, c->count);
  return 0;
}

int drrnclose(void*, std::int32_t) { return 0; }

int drrndestroy(void* h) {
  auto* c = static_cast<Drrn*>(h);
  KernelHandle* kh = c->kh;
  drumfree(kh, kh->heaps, c->heap, &c);
  return 0;
}

int drrnbatch(void*) { return 1000; }

}  // namespace

void* drrncreate(KernelHandle* kh, plat::Heap* heap) {
  auto* c = static_cast<Drrn*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(Drrn), DRUM_HERE));
  if (c == nullptr) return nullptr;
  c->head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
  c->head.ops = DrrOps{drrnbind, drrnaddkeys, drrnfinish, drrnclose, drrndestroy, drrnaddids, drrnbatch};
  c->kh = kh;
  c->heap = heap;
  return c;
}
