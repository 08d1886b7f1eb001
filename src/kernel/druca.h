// The default object (druca): the trivial component of class 15 that the
// policy-level query operations pass where a component is expected.
//
// Its template is {class 15, object 1, no name}, followed by three
// operations (free, a do-nothing operation, fill) and its own fields.  It
// is rows 0 and 1 of the class-15 factory table; callers make it directly.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

struct DrucaObject;

// The default object's operations, in slot order.
using DrucaFree = int (*)(DrucaObject* object);
using DrucaNop = int (*)();
using DrucaFill = int (*)(DrucaObject* object, std::int32_t count, std::intptr_t ignored, std::int32_t* array);

struct DrucaObject {
  DrdTemplate tmpl;  // {15, 1, null}
  DrucaFree free;    // slot 0: drucafree
  DrucaNop nop;      // slot 1: drucanop
  DrucaFill fill;    // slot 2: drucafill
  plat::Heap* heap;  // heap it was allocated from
  KernelHandle* kh;  // kernel handle
};

// A new default object from `heap`, or null (10900 pushed by the
// allocator).  The preference id is not used.
void* drucacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t pref_id);

// Frees the object from its heap.  0.
int drucafree(DrucaObject* object);

// Does nothing.  0.
int drucanop();

// Sets the first `count` elements of `array` to 1 (none when count is 0 or
// less).  0.
int drucafill(DrucaObject* object, std::int32_t count, std::intptr_t ignored, std::int32_t* array);
