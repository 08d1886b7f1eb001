// Attribute iteration of the lexer components over the installed source of
// preferences.  The iterator is a small record from the session heap.
#include "lexer/drlpref.h"

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drd\\drdp";

// The installed source; copied so the caller's record need not outlive it.
DrlPrefSource g_source{nullptr, nullptr};

}  // namespace

struct DrlPrefIter {
  KernelHandle* kh;      // kernel handle of the caller
  const DrlAttr* attrs;  // the preference's attributes
  int count;             // how many
  int pos;               // next one to give
};

void drlprefsource(const DrlPrefSource* source) {
  g_source = source ? *source : DrlPrefSource{nullptr, nullptr};
}

int drlprefopen(KernelHandle* kh, std::int32_t pref, DrlPrefIter** it) {
  *it = nullptr;
  const DrlAttr* attrs = nullptr;
  int count = 0;
  if (!g_source.find || g_source.find(g_source.ctx, pref, &attrs, &count) != 0) {
    druehook(pref);
    return druepushint(kh, 0, kDrlErrPrefNotLoaded, 2, kSrc, __LINE__, {plat::arg_int(pref)});
  }
  auto* i = static_cast<DrlPrefIter*>(
      drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrlPrefIter), DRUM_HERE));
  if (!i) return 1;
  *i = DrlPrefIter{kh, attrs, count, 0};
  *it = i;
  return 0;
}

int drlprefnext(DrlPrefIter* it, const DrlAttr** attr) {
  if (it->pos >= it->count) {
    it->pos = 0;
    *attr = nullptr;
    return 2;
  }
  *attr = &it->attrs[it->pos++];
  return 0;
}

int drlprefclose(DrlPrefIter* it) {
  if (!it) return 0;
  KernelHandle* kh = it->kh;
  drumfree(kh, kh->heaps, kh->session_heap, &it);
  return 0;
}
