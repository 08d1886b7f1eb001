// The counting result handler (drrn): the number of hits of a query,
// written as decimal text into argument slot 2 of the reply at finish.
//
// Hits by text key are counted as they come.  Hits by document id are
// counted as they come too, unless the handler was given the policy's text
// key map (drrnlive): then only the ids the map holds count, as the
// handlers by text key see them.  The index keeps the ids of replaced and
// deleted documents until it is optimized, and the map no longer holds
// them (nor the ids of a range another session is indexing right now).
#include "index/drebk.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drm.h"
#include "kernel/drub.h"
#include "kernel/drum.h"
#include "query/drr.h"

namespace {

constexpr std::int32_t kLookup = 1000;  // ids of one lookup in the key map (the largest batch)

// The handler object.
struct Drrn {
  DrrHead head;               // template and operations
  KernelHandle* kh;           // the kernel handle
  plat::Heap* heap;           // heap the object came from
  DrmMessage* reply;          // the reply whose slot 2 receives the count
  std::int32_t count;         // hits so far, 0 at creation
  DrebkMap* map;              // the policy's text key map, made at the first hits by id
  std::int32_t live;          // the policy whose map the ids are checked against; 0: every id counts
  char pool[kDrebkNameSize];  // the policy's id pool table, whose reserved ranges the lookup leaves out
  char** keys;                // keys of one lookup (not read), made with the map: a handler counting hits
                              // by text key (every query without the id flag) never clears or touches them
};

int drrnbind(void* h, void* target, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
  static_cast<Drrn*>(h)->reply = static_cast<DrmMessage*>(target);
  return 0;
}

int drrnaddkeys(void* h, std::int32_t n, const char* const*, const std::uint8_t*) {
  static_cast<Drrn*>(h)->count += n;
  return 0;
}

// Makes the key map of policy c->live; 0, 1 with the error pushed.
int makemap(Drrn* c) {
  KernelHandle* kh = c->kh;
  if (drdcname(kh, c->live, "LST", c->pool, sizeof c->pool) != 0) return 1;
  if (c->keys == nullptr) {
    c->keys = static_cast<char**>(drumget(kh, kh->heaps, c->heap, sizeof(char*) * kLookup, DRUM_HERE));
    if (c->keys == nullptr) return 1;
  }
  DrebkMap* map = drebkcreate(kh, c->heap);
  if (map == nullptr) return 1;
  if (map->bnd(map, c->live, nullptr) != 0) {
    map->free(map);
    return 1;
  }
  c->map = map;
  return 0;
}

int drrnaddids(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t*) {
  auto* c = static_cast<Drrn*>(h);
  if (c->live == 0) {
    c->count += n;
    return 0;
  }
  if (c->map == nullptr && makemap(c) != 0) return 1;
  for (std::int32_t at = 0; at < n; at += kLookup) {
    const std::int32_t m = n - at < kLookup ? n - at : kLookup;
    std::int32_t found = 0;
    const int rc = c->map->rev(c->map, c->pool, m, ids + at, &found, c->keys, nullptr, nullptr);
    // The keys themselves are not wanted: their buffer is emptied at once.
    drubreset(c->map->keybuf, 0);
    if (rc == 1) return 1;
    c->count += found;
  }
  return 0;
}

int drrnfinish(void* h) {
  auto* c = static_cast<Drrn*>(h);
  if (c->reply != nullptr) drmsetnum(c->kh, c->reply, kDrrReplyNext, c->count);
  return 0;
}

int drrnclose(void*, std::int32_t) { return 0; }

// Closes and frees the key map, if any.
void dropmap(Drrn* c) {
  if (c->map == nullptr) return;
  c->map->cls(c->map, 1);
  c->map->free(c->map);
  c->map = nullptr;
}

int drrndestroy(void* h) {
  auto* c = static_cast<Drrn*>(h);
  KernelHandle* kh = c->kh;
  dropmap(c);
  if (c->keys != nullptr) drumfree(kh, kh->heaps, c->heap, &c->keys);
  drumfree(kh, kh->heaps, c->heap, &c);
  return 0;
}

int drrnbatch(void*) { return kLookup; }

}  // namespace

void* drrncreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<Drrn>(kh, heap, [](Drrn& c) {
    c.head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
    c.head.ops = DrrOps{drrnbind, drrnaddkeys, drrnfinish, drrnclose, drrndestroy, drrnaddids, drrnbatch};
  });
}

// The map is made at the first hits by id: a query whose hits come by
// text key (no id flag) never reads it.
int drrnlive(void* h, std::int32_t policy_id) {
  auto* c = static_cast<Drrn*>(h);
  dropmap(c);
  c->live = policy_id;
  return 0;
}
