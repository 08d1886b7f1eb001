// Preferences of the dictionary cache and the attribute iterator (see drd.h).
#include <cstring>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drd\\drdp";

}  // namespace

// Linear search of the cache's loaded preferences by id; null when there is no cache or no
// preference has that id.
DrdPref* drdpfind(KernelHandle* kh, std::int32_t id) {
  DrdCache* cache = drdcache(kh);
  if (cache == nullptr) return nullptr;
  for (std::int32_t i = 0; i < cache->npref; ++i)
    if (cache->prefs[i]->id == id) return cache->prefs[i];
  return nullptr;
}

// Answers 2 with nothing pushed and the outputs untouched when the preference is not loaded, which
// drdobjget reports as a plain failure.
int drdpclass(KernelHandle* kh, std::int32_t id, std::int32_t* cls, std::int32_t* obj) {
  const DrdPref* p = drdpfind(kh, id);
  if (p == nullptr) return 2;
  *cls = p->cls;
  *obj = p->obj;
  return 0;
}

int drdpsetobj(KernelHandle* kh, std::int32_t id, void* object) {
  DrdPref* p = drdpfind(kh, id);
  if (p == nullptr) return 2;
  p->wordlist = object;
  return 0;
}

int drdpgetobj(KernelHandle* kh, std::int32_t id, void** object) {
  const DrdPref* p = drdpfind(kh, id);
  if (p == nullptr) return 2;
  *object = p->wordlist;
  return 0;
}

// *iter is cleared first, so every failure path leaves the caller with null; the iterator comes
// from the cache's heap and starts at the first attribute.
int drdpopen(KernelHandle* kh, std::int32_t id, DrdIter** iter) {
  *iter = nullptr;
  DrdPref* p = drdpfind(kh, id);
  if (p == nullptr)
    return druepushint(kh, 0, kDrdErrPrefNotLoaded, plat::kKindError, kSrc, __LINE__, {plat::arg_int(id)});
  auto* it = static_cast<DrdIter*>(drumalloc(kh, kh->heaps, drdcache(kh)->heap, 1, sizeof(DrdIter), DRUM_HERE));
  if (it == nullptr) return 1;  // 10900 pushed
  it->kh = kh;
  it->pos = 0;
  it->pref = p;
  *iter = it;
  return 0;
}

// Past the last attribute the position rewinds to 0, so the call after a 2 starts the walk over;
// for example, with count 2 the calls answer 0, 0, 2, then 0 again.
int drdpnext(DrdIter* iter, DrdAttr** attr) {
  if (iter->pos >= iter->pref->count) {
    iter->pos = 0;
    *attr = nullptr;
    return 2;
  }
  *attr = &iter->pref->attrs[iter->pos++];
  return 0;
}

int drdpattr(DrdIter* iter, std::int32_t code, DrdAttr** attr) {
  for (std::int32_t i = 0; i < iter->pref->count; ++i)
    if (iter->pref->attrs[i].code == code) {
      *attr = &iter->pref->attrs[i];
      return 0;
    }
  *attr = nullptr;
  return 2;
}

// A missing attribute takes `dflt`, and an empty text counts as none, so "" and null both give
// *text null; the answer is 0 in every case.
int drdpvalue(DrdIter* iter, int /*ignored*/, std::int32_t code, const char* dflt, const char** text) {
  DrdAttr* a = nullptr;
  const char* value = drdpattr(iter, code, &a) == 0 ? a->text : dflt;
  *text = value != nullptr && value[0] != '\0' ? value : nullptr;
  return 0;
}

// The iterator is zeroed before it is freed, and it is freed only while the cache and its heap
// exist.
int drdpclose(DrdIter* iter) {
  if (iter == nullptr) return 0;
  KernelHandle* kh = iter->kh;
  std::memset(iter, 0, sizeof *iter);
  DrdCache* cache = drdcache(kh);
  if (cache != nullptr && cache->heap != nullptr) drumfree(kh, kh->heaps, cache->heap, &iter);
  return 0;
}
