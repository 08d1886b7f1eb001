// The document id manager: its operations over the key map and
// the id pool (see drebd.h).
#include "index/drebd.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drebd";

// Forgets the removed mappings recorded for the run (their memory goes).
void forget(DrebdManager* d) {
  KernelHandle* kh = d->kh;
  if (d->gonekeys != nullptr) drubdestroy(d->gonekeys);
  d->gonekeys = nullptr;
  if (d->gonekey != nullptr) drumfree(kh, kh->heaps, d->heap, &d->gonekey);
  if (d->goneid != nullptr) drumfree(kh, kh->heaps, d->heap, &d->goneid);
  if (d->lists != nullptr) drumfree(kh, kh->heaps, d->heap, &d->lists);
  d->ngone = d->gonecap = d->nlists = d->listcap = d->deferred = 0;
  d->nshown = 0;
  d->showings = 0;
}

// Records ids first .. first+count-1 as used by a committed batch, joined
// to the last recorded range when they follow it.  0; 1 with 50600 when
// more ranges than the run may reserve would be recorded.
int record(DrebdManager* d, std::uint32_t first, std::uint32_t count) {
  if (count == 0) return 0;
  if (d->nshown > 0 && d->showfirst[d->nshown - 1] + d->showcount[d->nshown - 1] == first) {
    d->showcount[d->nshown - 1] += count;
    return 0;
  }
  if (d->nshown >= kDrebdRanges)
    return druepushint(d->kh, 0, kDrebdErrRanges, plat::kKindInternal, kSrc, __LINE__,
                       {plat::arg_text("used ids in more ranges than reserved"), plat::arg_int(d->nshown)});
  d->showfirst[d->nshown] = first;
  d->showcount[d->nshown] = count;
  ++d->nshown;
  return 0;
}

// Grows an array of `cap` entries of T to room for at least `need`.  0; 1
// with 10900 pushed (the array unchanged).
template <class T>
int grow(DrebdManager* d, T** array, std::int32_t* cap, std::int32_t need) {
  if (need <= *cap) return 0;
  std::int32_t room = *cap > 0 ? *cap : 64;
  while (room < need) room *= 2;
  void* p = drumrealloc(d->kh, d->kh->heaps, d->heap, *array, static_cast<std::size_t>(room) * sizeof(T), DRUM_HERE);
  if (p == nullptr) return 1;
  *array = static_cast<T*>(p);
  *cap = room;
  return 0;
}

// Room to record `count` further removed mappings and one further delete.
int room(DrebdManager* d, std::int32_t count) {
  if (d->gonekeys == nullptr) {
    d->gonekeys = drubcreate(d->kh, d->heap, kDrebkKeySize, 0, 0);
    if (d->gonekeys == nullptr) return 1;
  }
  std::int32_t cap = d->gonecap;
  if (grow(d, &d->gonekey, &cap, d->ngone + count) != 0) return 1;
  cap = d->gonecap;
  if (grow(d, &d->goneid, &cap, d->ngone + count) != 0) return 1;
  d->gonecap = cap;
  return grow(d, &d->lists, &d->listcap, d->nlists + 1);
}

// True when `id` lies in a range the run reserved.
bool ours(const DrebdManager* d, std::uint32_t id) {
  for (std::int32_t i = 0; i < d->ranges; ++i)
    if (id >= d->first[i] && id - d->first[i] < d->count[i]) return true;
  return false;
}

// Puts back the mappings the run removed (abort): the deleted-id lists its
// deletes wrote go; a key nobody has mapped since gets the id it had
// before the run again; a key mapped meanwhile keeps that mapping, and the
// old id is written as deleted once more.  A removed mapping to an id of
// the run's own ranges was the run's own: its range becomes deleted ids as
// a whole.  Nothing is committed here.
int restore(DrebdManager* d) {
  if (d->ngone == 0) return 0;
  KernelHandle* kh = d->kh;
  DrubBuffer* buf = drubcreate(kh, d->heap, kDrebkKeySize, 0, 0);
  if (buf == nullptr) return 1;
  std::vector<const char*> mapped(static_cast<std::size_t>(d->ngone));
  std::vector<std::uint32_t> ids(static_cast<std::size_t>(d->ngone));
  std::int32_t found = 0;
  int rc = d->map->pairs(d->map, d->ngone, d->gonekey, buf, &found, mapped.data(), ids.data());
  std::unordered_set<std::string> taken(mapped.begin(), mapped.begin() + (rc == 0 ? found : 0));
  drubdestroy(buf);
  std::unordered_set<std::string> seen;
  std::vector<const char*> keys;
  std::vector<std::uint32_t> back;
  std::vector<std::uint32_t> dead;
  for (std::int32_t i = 0; rc == 0 && i < d->ngone; ++i) {
    if (ours(d, d->goneid[i])) continue;
    // The first removal of a key is what it had before the run.
    if (taken.count(d->gonekey[i]) != 0 || !seen.insert(d->gonekey[i]).second) {
      dead.push_back(d->goneid[i]);
    } else {
      keys.push_back(d->gonekey[i]);
      back.push_back(d->goneid[i]);
    }
  }
  for (std::int32_t i = 0, at = 0; rc == 0 && i < d->nlists; at += d->lists[i++])
    rc = d->pool->undel(d->pool, d->lists[i], d->goneid + at);
  if (rc == 0) rc = d->map->put(d->map, static_cast<std::int32_t>(keys.size()), keys.data(), back.data());
  if (rc == 0) rc = d->pool->delrec(d->pool, static_cast<std::int32_t>(dead.size()), dead.data());
  return rc;
}

int drebdfree(DrebdManager* d) {
  int rc = 0;
  forget(d);
  if (d->map != nullptr && d->map->free(d->map) != 0) rc = 1;
  if (d->pool != nullptr && d->pool->free(d->pool) != 0) rc = 1;
  DrebdManager* q = d;
  if (drumfree(d->kh, d->kh->heaps, d->heap, &q) != 0) rc = 1;
  return rc;
}

int drebdcls(DrebdManager* d) {
  const int a = d->map->cls(d->map, 3);
  const int b = d->pool->cls(d->pool, 3);
  return a != 0 || b != 0 ? 1 : 0;
}

int drebdddl(DrebdManager* d, std::int32_t mode) {
  if (d->map->ddl(d->map, mode) != 0) return 1;
  return d->pool->ddl(d->pool, mode);
}

int drebdalloc(DrebdManager* d, std::uint32_t count, std::uint32_t* first) {
  if (d->ranges >= kDrebdRanges)
    return druepushint(d->kh, 0, kDrebdErrRanges, plat::kKindError, kSrc, __LINE__,
                       {plat::arg_text("more than 255 id reservations in one run"), plat::arg_int(d->ranges)});
  std::uint32_t id = 0;
  if (d->pool->alloc(d->pool, count, &id) != 0) return 1;
  d->first[d->ranges] = id;
  d->count[d->ranges] = count;
  ++d->ranges;
  *first = id;
  return 0;
}

int drebdassign(DrebdManager* d, std::int32_t count, const char* const* keys, std::uint32_t first) {
  return d->map->ins(d->map, count, keys, first);
}

int drebdrelease(DrebdManager* d) {
  if (d->pool->release(d->pool) != 0) return 1;
  d->ranges = 0;
  forget(d);
  return 0;
}

// The steps run in one transaction, which delres commits; a step that
// fails leaves everything recorded, so the abort can run again after a
// rollback.
int drebdabort(DrebdManager* d) {
  for (std::int32_t i = d->ranges - 1; i >= 0; --i)
    if (d->map->delr(d->map, d->first[i], d->count[i]) != 0) return 1;
  if (restore(d) != 0) return 1;
  // The ids committed batches used left the reservation: they become
  // deleted ids as the rest of their range does.
  for (std::int32_t i = 0; i < d->nshown; ++i)
    if (d->pool->delrange(d->pool, d->showfirst[i], d->showcount[i]) != 0) return 1;
  if (d->pool->delres(d->pool) != 0) return 1;
  d->ranges = 0;
  forget(d);
  return 0;
}

// The map rows of `keys` go and their ids become one deleted-id list;
// with `commit` the transaction commits.  The pairs found are written
// where the record goes, and counted as recorded only once committed: an
// abort puts back exactly what the database lost.  Without `commit` they
// wait in d->deferred for drebdkept.
int remove(DrebdManager* d, std::int32_t count, const char* const* keys, bool commit) {
  d->deferred = 0;
  if (count <= 0) return 0;
  KernelHandle* kh = d->kh;
  if (room(d, count) != 0) return 1;
  const char** mapped = d->gonekey + d->ngone;
  std::uint32_t* ids = d->goneid + d->ngone;
  std::int32_t found = 0;
  int rc = d->map->pairs(d->map, count, keys, d->gonekeys, &found, mapped, ids);
  if (rc == 0) rc = d->map->deld(d->map, found, ids);
  if (rc == 0) rc = d->pool->delrec(d->pool, found, ids);
  if (rc != 0) return rc;
  d->deferred = found;
  if (!commit) return 0;
  if (vcicommit(kh->connection) != 0) {
    d->deferred = 0;
    return druedb(kh, kh->connection->return_code);
  }
  return 0;
}

int drebdkept(DrebdManager* d) {
  if (d->deferred > 0) {
    d->ngone += d->deferred;
    d->lists[d->nlists++] = d->deferred;
  }
  d->deferred = 0;
  const std::uint32_t n = d->showings;
  d->showings = 0;
  return record(d, d->showing, n);
}

int drebdshow(DrebdManager* d, std::uint32_t first, std::uint32_t count) {
  d->showings = 0;
  if (d->pool->show(d->pool, first, count) != 0) return 1;
  d->showing = first;
  d->showings = count;
  return 0;
}

int drebddelete(DrebdManager* d, std::int32_t count, const char* const* keys) {
  if (remove(d, count, keys, true) != 0) return 1;
  return drebdkept(d);
}

int drebdreclaim(DrebdManager* d) { return d->pool->reclaim(d->pool, d->map->table); }

int drebddefer(DrebdManager* d, std::int32_t count, const char* const* keys) { return remove(d, count, keys, false); }

int drebdpurge(DrebdManager* d, std::int32_t count, const std::uint32_t* ids) {
  if (d->map->deld(d->map, count, ids) != 0) return 1;
  return d->pool->purge(d->pool);
}

int drebdkeys(DrebdManager* d, std::int32_t count, const std::uint32_t* ids, std::int32_t* found, char** keys,
              std::uint8_t* scores, const char* view) {
  return d->map->rev(d->map, drebpname(d->pool), count, ids, found, keys, scores, view);
}

int drebdreadd(DrebdManager* d, std::int32_t limit, std::int32_t* count, std::uint32_t** ids) {
  KernelHandle* kh = d->kh;
  *count = 0;
  if (*ids != nullptr) {
    const int rc = d->pool->read(d->pool, limit, count, *ids);
    return rc == 2 ? 0 : rc;
  }
  const std::int32_t npieces = limit / kDrebdPiece + 1;
  auto** pieces = static_cast<std::uint32_t**>(
      drumalloc(kh, kh->heaps, d->heap, static_cast<std::size_t>(npieces), sizeof(std::uint32_t*), DRUM_HERE));
  if (pieces == nullptr) return 1;
  std::int32_t used = 0;
  std::int32_t total = 0;
  std::int32_t last = 0;
  int rc = 0;
  while (used < npieces && total < limit) {
    const std::int32_t want = limit - total < kDrebdPiece ? limit - total : kDrebdPiece;
    pieces[used] = static_cast<std::uint32_t*>(
        drumalloc(kh, kh->heaps, d->heap, static_cast<std::size_t>(kDrebdPiece), sizeof(std::uint32_t), DRUM_HERE));
    if (pieces[used] == nullptr) {
      rc = 1;
      break;
    }
    last = 0;
    const int r = d->pool->read(d->pool, want, &last, pieces[used]);
    ++used;
    total += last;
    if (r == 1) {
      rc = 1;
      break;
    }
    if (r == 2) break;
    if (last < want) {
      rc = druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
      break;
    }
  }
  if (rc == 0 && total > 0) {
    auto* all = static_cast<std::uint32_t*>(
        drumalloc(kh, kh->heaps, d->heap, static_cast<std::size_t>(total), sizeof(std::uint32_t), DRUM_HERE));
    if (all == nullptr) {
      rc = 1;
    } else {
      std::int32_t at = 0;
      for (std::int32_t i = 0; i < used; ++i) {
        const std::int32_t n = i + 1 == used ? total - at : kDrebdPiece;
        std::memcpy(all + at, pieces[i], static_cast<std::size_t>(n) * sizeof(std::uint32_t));
        at += n;
      }
      *ids = all;
      *count = total;
    }
  }
  for (std::int32_t i = 0; i < used; ++i) drumfree(kh, kh->heaps, d->heap, &pieces[i]);
  drumfree(kh, kh->heaps, d->heap, &pieces);
  return rc;
}

int drebdlookup(DrebdManager* d, std::int32_t count, const char* const* keys, std::int32_t* found, std::uint32_t* ids) {
  if (keys == nullptr || found == nullptr) return 1;
  return d->map->look(d->map, count, keys, found, ids);
}

int drebdhwm(DrebdManager* d, std::uint32_t* mark) { return d->pool->minid(d->pool, mark); }

}  // namespace

int drebdtake(DrebdManager* d, DrebdManager* from) {
  for (std::int32_t i = 0, at = 0; i < from->nlists; at += from->lists[i++]) {
    const std::int32_t n = from->lists[i];
    if (room(d, n) != 0) return 1;
    for (std::int32_t j = 0; j < n; ++j) {
      const char* key = drubadd(d->gonekeys, from->gonekey[at + j]);
      if (key == nullptr) return 1;
      d->gonekey[d->ngone + j] = key;
      d->goneid[d->ngone + j] = from->goneid[at + j];
    }
    d->ngone += n;
    d->lists[d->nlists++] = n;
  }
  for (std::int32_t i = 0; i < from->nshown; ++i)
    if (record(d, from->showfirst[i], from->showcount[i]) != 0) return 1;
  forget(from);
  return 0;
}

DrebdManager* drebdcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs) {
  auto* d = drdobjnew<DrebdManager>(kh, heap, [attrs, policy_id](DrebdManager& m) {
    m.tmpl = DrdTemplate{0, 0, "Base engine doc id manager"};
    m.free = drebdfree;
    m.cls = drebdcls;
    m.ddl = drebdddl;
    m.alloc = drebdalloc;
    m.assign = drebdassign;
    m.release = drebdrelease;
    m.abort = drebdabort;
    m.del = drebddelete;
    m.purge = drebdpurge;
    m.keys = drebdkeys;
    m.readd = drebdreadd;
    m.lookup = drebdlookup;
    m.hwm = drebdhwm;
    m.defer = drebddefer;
    m.kept = drebdkept;
    m.show = drebdshow;
    m.reclaim = drebdreclaim;
    m.policy_id = policy_id;
    m.attrs = attrs;
  });
  if (d == nullptr) return nullptr;
  d->map = drebkcreate(kh, heap);
  if (d->map == nullptr || d->map->bnd(d->map, policy_id, attrs) != 0) {
    if (d->map != nullptr) d->map->free(d->map);
    drumfree(kh, kh->heaps, heap, &d);
    return nullptr;
  }
  d->pool = drebpcreate(kh, heap, policy_id, attrs);
  if (d->pool == nullptr) {
    d->map->free(d->map);
    drumfree(kh, kh->heaps, heap, &d);
    return nullptr;
  }
  return d;
}
