// The list-manager factory (dreul): the table of manager types and the
// default methods that fill the slots a type leaves empty.
#include "kernel/dreul.h"

#include "kernel/dreull.h"
#include "kernel/drue.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\dreul";

constexpr int kDrgUnknownObject = 100;  // no constructor for the type asked for
constexpr int kDrgNoSettings = 51700;   // dreulcreate without settings

// One row of the factory's table.
struct TypeRow {
  const char* name;      // name of the type
  DreulCreateOp create;  // constructor, null when the type has none
};

constexpr TypeRow kTypes[] = {
    {"Default Object", nullptr},
    {"Virtual List Manager", nullptr},
    {"Light weight list manager", dreullcreate},
    {"Default list", nullptr},
};

// The record of default methods.
struct Defaults {
  const char* name;         // "Default list"
  const char* description;  // what the record is for
  DreulMethods methods;     // the eleven do-nothing methods
};

constexpr DreulOp kNoOp = static_cast<DreulOp>(dreuldefault);

const Defaults kDefaults = {
    "Default list",
    "Provide default list methods",
    {static_cast<DreulFreeOp>(dreuldefault), kNoOp, kNoOp, static_cast<DreulOpenOp>(dreuldefault), kNoOp,
     static_cast<DreulNextOp>(dreuldefault), kNoOp, kNoOp, kNoOp, kNoOp, kNoOp},
};

template <class Op>
void fill(Op& slot, Op dflt) {
  if (slot == nullptr) slot = dflt;
}

}  // namespace

int dreuldefault(DreulManager*) { return 0; }

int dreuldefault(KernelHandle*, DreulManager*, DreullList*, int, DreullList**) { return 0; }

int dreuldefault(KernelHandle*, DreulManager*, DreullList*, std::uint16_t*, void**) { return 0; }

int dreulcreate(KernelHandle* kh, plat::Heap* heap, const DreulSettings* settings, DreulManager** out) {
  *out = nullptr;
  if (settings == nullptr) return druepushint(kh, 0, kDrgNoSettings, 0, kSrc, __LINE__);
  std::uint16_t type = settings->type;
  if (type >= sizeof(kTypes) / sizeof(kTypes[0]) || kTypes[type].create == nullptr) {
    return druepushint(kh, 0, kDrgUnknownObject, 2, kSrc, __LINE__, {plat::arg_int(type)});
  }
  DreulManager* m = nullptr;
  if (kTypes[type].create(kh, heap, settings, &m) != 0 || m == nullptr) return 1;
  DreulMethods& s = m->methods;
  const DreulMethods& d = kDefaults.methods;
  fill(s.free, d.free);
  fill(s.slot1, d.slot1);
  fill(s.slot2, d.slot2);
  fill(s.open, d.open);
  fill(s.slot4, d.slot4);
  fill(s.next, d.next);
  fill(s.slot6, d.slot6);
  fill(s.slot7, d.slot7);
  fill(s.slot8, d.slot8);
  fill(s.slot9, d.slot9);
  fill(s.slot10, d.slot10);
  *out = m;
  return 0;
}
