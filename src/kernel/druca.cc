// The default object of class 15 (see druca.h).
#include "kernel/druca.h"

#include "kernel/drum.h"

namespace {

// The template every default object starts from.
constexpr DrdTemplate kDrucaTemplate = {kDrdClassDefault, 1, nullptr};

}  // namespace

void* drucacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t /*pref_id*/) {
  auto* obj = static_cast<DrucaObject*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(DrucaObject), DRUM_HERE));
  if (obj == nullptr) return nullptr;  // 10900 pushed
  obj->tmpl = kDrucaTemplate;
  obj->free = drucafree;
  obj->nop = drucanop;
  obj->fill = drucafill;
  obj->heap = heap;
  obj->kh = kh;
  return obj;
}

int drucafree(DrucaObject* object) {
  if (object == nullptr) return 0;
  KernelHandle* kh = object->kh;
  drumfree(kh, kh->heaps, object->heap, &object);
  return 0;
}

int drucanop() { return 0; }

int drucafill(DrucaObject* /*object*/, std::int32_t count, std::intptr_t /*ignored*/, std::int32_t* array) {
  for (std::int32_t i = 0; i < count; ++i) array[i] = 1;
  return 0;
}
