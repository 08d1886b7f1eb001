// The default object of class 15 (see druca.h).
#include "kernel/druca.h"

#include "kernel/drum.h"

namespace {

// The template every default object starts from.
constexpr DrdTemplate kDrucaTemplate = {kDrdClassDefault, 1, nullptr};

}  // namespace

void* drucacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t /*pref_id*/) {
  return drdobjnew<DrucaObject>(kh, heap, [](DrucaObject& o) {
    o.tmpl = kDrucaTemplate;
    o.free = drucafree;
    o.nop = drucanop;
    o.fill = drucafill;
  });  // null after 10900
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
