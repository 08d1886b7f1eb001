// List managers (dreul): objects that keep many growing lists whose final
// length is not known in advance, made by type through one factory.
//
// Every manager carries the same eleven method slots; the factory fills the
// slots its type leaves empty with default methods that do nothing and
// answer 0.  Only the light-weight list manager (type 2, dreull.h) is a
// working type: the indexing engine keeps the occurrence data of every word
// it inverts in one of its lists.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

struct DreulManager;
struct DreullList;  // a list head of the light-weight manager (dreull.h)

// Method slots.  Slot 0 is the destructor, slot 3 opens a list, slot 5
// gives its next chunk; the other slots have no use yet and take the
// manager alone.
using DreulFreeOp = int (*)(DreulManager* manager);
using DreulOpenOp = int (*)(KernelHandle* kh, DreulManager* manager, DreullList* list, int read, DreullList** out);
using DreulNextOp = int (*)(KernelHandle* kh, DreulManager* manager, DreullList* list, std::uint16_t* usable,
                            void** data);
using DreulOp = int (*)(DreulManager* manager);

// The eleven method slots, in slot order.
struct DreulMethods {
  DreulFreeOp free;  // slot 0: destroy the manager with every list
  DreulOp slot1;     // slot 1
  DreulOp slot2;     // slot 2
  DreulOpenOp open;  // slot 3: open a list for reading or appending
  DreulOp slot4;     // slot 4
  DreulNextOp next;  // slot 5: next chunk of a list
  DreulOp slot6;     // slot 6
  DreulOp slot7;     // slot 7
  DreulOp slot8;     // slot 8
  DreulOp slot9;     // slot 9
  DreulOp slot10;    // slot 10
};

// The part every list manager begins with; the type's own fields follow.
struct DreulManager {
  std::uint16_t type;       // manager type (kDreulLight ...)
  const char* name;         // name of the type
  const char* description;  // one-line description of the type
  DreulMethods methods;     // the eleven method slots
};

// Settings of dreulcreate: the type, then the type's own settings.
struct DreulSettings {
  std::uint16_t type;        // manager type
  std::uint16_t first_size;  // type 2: first chunk size in bytes (0: 12)
};

// Manager types, the rows of the factory's table.
inline constexpr std::uint16_t kDreulDefaultObject = 0;  // "Default Object", no constructor
inline constexpr std::uint16_t kDreulVirtual = 1;        // "Virtual List Manager", no constructor
inline constexpr std::uint16_t kDreulLight = 2;          // "Light weight list manager"
inline constexpr std::uint16_t kDreulDefaultList = 3;    // "Default list", no constructor

// Constructor of a manager type: same arguments as dreulcreate.
using DreulCreateOp = int (*)(KernelHandle* kh, plat::Heap* heap, const DreulSettings* settings, DreulManager** out);

// Makes a manager of settings->type through the type's constructor, then
// fills every empty method slot with the default method.  0 with *out set;
// 1 with *out null: internal error 51700 (kind 0) for null settings; internal
// error 100 (kind 2, the type) for a type without a constructor; or the
// constructor's own failure.
int dreulcreate(KernelHandle* kh, plat::Heap* heap, const DreulSettings* settings, DreulManager** out);

// The default methods: do nothing, answer 0.
int dreuldefault(DreulManager* manager);
int dreuldefault(KernelHandle* kh, DreulManager* manager, DreullList* list, int read, DreullList** out);
int dreuldefault(KernelHandle* kh, DreulManager* manager, DreullList* list, std::uint16_t* usable, void** data);
