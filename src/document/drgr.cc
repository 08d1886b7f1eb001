// The chaining filter: the sub-filters, the offer of each document, and
// the operations that go to the active sub-filter or to all of them.
//
// A sub-filter that refuses a document may leave its entries on the error
// stack (the user and binary filters push theirs); they stay there when a
// later sub-filter takes the document.  Between two offers the datastore is
// sought back to the document's start, so every candidate reads it whole.
#include "document/drgr.h"

#include "document/drgb.h"
#include "document/drgh.h"
#include "document/drgraw_internal.h"
#include "document/drgu.h"
#include "document/drsx.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drg\\drgr";

DrgrFilter* self(void* f) { return static_cast<DrgrFilter*>(f); }

template <class Fn>
Fn sub_op(void* sub, int slot) {
  return drdslot<Fn>(sub, kDrdClassFilter, slot);
}

}  // namespace

void* drgrcreate(KernelHandle* kh, plat::Heap* heap) {
  void* f = drdobjnew<DrgrFilter>(kh, heap, [](DrgrFilter& r) {
    r.tmpl = {kDrdClassFilter, 2, nullptr};
    r.bind = drgrbind;
    r.count = drgrcount;
    r.next = drgrnext;
    r.read = drgrread;
    r.seek = drgrseek;
    r.tell = drgrtell;
    r.mode = drgrmode;
    r.html = drgrhtml;
    r.mark = drgrmark;
    r.close = drgrclose;
    r.free = drgrfree;
  });
  if (f == nullptr) druepushint(kh, 0, kDrgrErrCreate, plat::kKindInternal, kSrc, __LINE__);
  return f;
}

int drgrbind(void* obj, std::int32_t policy_id, void* source, std::int32_t pref_id, int) {
  DrgrFilter* f = self(obj);
  KernelHandle* kh = f->kh;
  f->source = source;
  DrdIter* it = nullptr;
  if (drdpopen(kh, pref_id, &it) != 0) return 1;
  std::int16_t format = 998;
  DrdAttr* a = nullptr;
  if (drdpattr(it, kDrgrAttrFormat, &a) == 0) format = static_cast<std::int16_t>(a->number);
  const char* program = nullptr;
  drdpvalue(it, 0, kDrgrAttrProgram, "", &program);
  drdpclose(it);

  using Make = void* (*)(KernelHandle*, plat::Heap*);
  Make makes[kDrgrMaxSubs];
  int n = 0;
  if (format == kDrgrChain) {
    if (program != nullptr) makes[n++] = drgucreate;
    makes[n++] = drghcreate;
  }
  makes[n++] = drgbcreate;
  f->nsubs = 0;
  for (int i = 0; i < n; ++i) {
    void* sub = makes[i](kh, f->heap);
    if (sub == nullptr) return 1;
    f->subs[f->nsubs++] = sub;
  }
  for (int i = 0; i < f->nsubs; ++i)
    if (sub_op<DrdBindFilter>(f->subs[i], 0)(f->subs[i], policy_id, source, pref_id, 0) != 0) return 1;
  return 0;
}

int drgrcount(void* obj, std::int32_t* count) {
  DrgrFilter* f = self(obj);
  return drgraw::count(f->source, count);
}

int drgrnext(void* obj, std::int32_t* op, char* key) {
  DrgrFilter* f = self(obj);
  f->active = nullptr;
  if (key != nullptr) {
    if (const int rc = drgraw::advance(f->source, op, key); rc != drgraw::kConvert) return rc;
  }
  // A filter that fails the document (a user program that ends with an
  // error) leaves its entries while the next one is tried.  When a later
  // filter takes the document they are no error of it, and they go: left
  // on the stack, they were reported with the next document that could not
  // be read, as if they were its own.
  const int before = druecount(f->kh);
  for (int i = 0; i < f->nsubs; ++i) {
    const int tried = druecount(f->kh);
    if (sub_op<DrgNext>(f->subs[i], 2)(f->subs[i], nullptr, nullptr) == 0) {
      f->active = f->subs[i];
      if (druecount(f->kh) == tried) {
        while (druecount(f->kh) > before) f->kh->errors->remove_newest();
      }
      return 0;
    }
    if (drdslot<DrsxSeek>(f->source, kDrdClassDatastore, 6)(f->source, 0, 0) != 0) return 1;
  }
  return 1;
}

int drgrread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  void* a = self(obj)->active;
  return a == nullptr ? 1 : sub_op<DrgRead>(a, 3)(a, buf, size, count);
}

int drgrseek(void* obj, std::int32_t offset, std::int32_t relative) {
  void* a = self(obj)->active;
  return a == nullptr ? 1 : sub_op<DrgSeek>(a, 4)(a, offset, relative);
}

int drgrtell(void* obj, std::int32_t* pos) {
  void* a = self(obj)->active;
  return a == nullptr ? 1 : sub_op<DrgTell>(a, 5)(a, pos);
}

int drgrmode(void* obj, std::int32_t mode) {
  DrgrFilter* f = self(obj);
  int rc = 0;
  for (int i = 0; i < f->nsubs; ++i)
    if (sub_op<DrgMode>(f->subs[i], 6)(f->subs[i], mode) != 0) rc = 1;
  return rc;
}

int drgrhtml(void* obj, DrgWriter* w) {
  void* a = self(obj)->active;
  return a == nullptr ? 1 : sub_op<DrgHtml>(a, 7)(a, w);
}

int drgrmark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  void* a = self(obj)->active;
  return a == nullptr ? 1 : sub_op<DrgMark>(a, 8)(a, offsets, lengths, strengths, count, start, end, w);
}

int drgrclose(void* obj, std::int32_t code) {
  DrgrFilter* f = self(obj);
  int rc = 0;
  for (int i = 0; i < f->nsubs; ++i)
    if (sub_op<DrgClose>(f->subs[i], 9)(f->subs[i], code) != 0) rc = 1;
  return rc;
}

int drgrfree(void* obj) {
  DrgrFilter* f = self(obj);
  for (int i = 0; i < f->nsubs; ++i) sub_op<DrgFree>(f->subs[i], 10)(f->subs[i]);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
