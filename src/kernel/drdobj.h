// Component objects and the component factory (drdobj).
//
// A text policy is carried out by one component object of each class
// (datastore, filter, lexer, stop list, engine, word list), each made from
// one preference.  drdobjget is the one way a policy-level caller gets a
// policy's component of a class: it makes the object on first use through
// the class's factory table, binds it to the components made before it,
// and caches it in the policy record (drd.h), so later calls return at once.
//
// Shape of a component object (every class):
//
//   +-----------------------------+------------------------------+-----------+
//   | template: class, object     | operations: one function     | the       |
//   | number, name (DrdTemplate); | pointer per slot, in slot    | component's|
//   | the word list adds its mode | order (slot 0 first)         | own fields|
//   | (DrdWordListTemplate)       |                              |           |
//   +-----------------------------+------------------------------+-----------+
//
// A component is a standard-layout struct whose first member is the
// template and whose next members are its slots.  Where the factory calls a
// slot (slot 0 of classes 3, 4, 7, 8, 9, 10; the destroy slots in
// drdobjrel), the member must have exactly the type named below (object
// first, as void*), so the call is made through the function's own type.
//
// Registration seam.  The kernel includes no subsystem header: each
// subsystem's folder registers the create functions of its rows with
// drdobjreg, from one routine of its own (for example a `...register()`
// beside its components) that the program running policies calls once at
// start-up, before the first drdobjget; tests register what they need.  A
// row nobody registered answers as a class without a factory: drdobjget
// returns 1 and pushes nothing.  Rows (object number: member):
//
//   class 1  Data Store   0, 1 direct; 2 detail; 3 file; 4 URL datastore
//   class 3  Filter       0, 1 pass-through; 2 chaining; 3 HTML; 4 user filter
//   class 4  Lexer        0, 1 basic; 2 Japanese; 3 Korean; 4 theme; 5 Chinese lexer
//   class 5  Word List    0, 1 word list
//   class 6  Stop List    0, 1, 2 stop list (drdobjget always uses row 1)
//   class 7  Engine       0 NOOP ENGINE; 1 Base engine; 2 NOOP ENGINE
//   class 8  loader engine    0, 1
//   class 9  file translator  0, 1 pass-through; 2 command translator
//   class 10 directory reader 0, 1
//   class 15 default object   0, 1 drucacreate (the kernel's own, druca.h)
//
// Create forms by class (the factory calls them so):
//   1                 DrdMakeDatastore(kh, heap, policy id, preference id)
//   3, 4, 7, 8, 9, 10 DrdMake(kh, heap)
//   5                 DrdMakeWordList(kh, heap, preference id, policy record)
//   6                 DrdMakeStopList(kh, heap, preference id, the policy's lexer)
//   15                DrdMakeDefault(kh, heap, preference id)
// A create function allocates the object from the heap it is given (every
// caller of drdobjget passes the session heap), copies its template over
// the head, stores at least the kernel handle and the heap, and returns
// the object; or null after pushing its own error.  drdobjnew (below) is
// the allocation they share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/drd.h"
#include "kernel/drum.h"
#include "kernel/kernel_handle.h"

// Component classes.
inline constexpr std::uint32_t kDrdClassDatastore = 1;
inline constexpr std::uint32_t kDrdClassCompressor = 2;  // no members
inline constexpr std::uint32_t kDrdClassFilter = 3;
inline constexpr std::uint32_t kDrdClassLexer = 4;
inline constexpr std::uint32_t kDrdClassWordList = 5;
inline constexpr std::uint32_t kDrdClassStopList = 6;
inline constexpr std::uint32_t kDrdClassEngine = 7;
inline constexpr std::uint32_t kDrdClassLoaderEngine = 8;
inline constexpr std::uint32_t kDrdClassTranslator = 9;
inline constexpr std::uint32_t kDrdClassReader = 10;
inline constexpr std::uint32_t kDrdClassDefault = 15;

// The head of every component object.
struct DrdTemplate {
  std::uint32_t cls;  // class number (1 to 17)
  std::uint32_t obj;  // object number: the factory row that made it
  const char* name;   // constant name or null ("Base engine", "NOOP ENGINE")
};

// The head of a word list, which keeps its mode in the template.
struct DrdWordListTemplate {
  DrdTemplate tmpl;   // class 5, object 1, no name
  std::int32_t mode;  // last mode given to slot 0 (0 at creation)
};

// Create functions, by form (see the file comment).
using DrdMakeDatastore = void* (*)(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id);
using DrdMake = void* (*)(KernelHandle* kh, plat::Heap* heap);
using DrdMakeWordList = void* (*)(KernelHandle* kh, plat::Heap* heap, std::int32_t pref_id, DrdPolicy* policy);
using DrdMakeStopList = void* (*)(KernelHandle* kh, plat::Heap* heap, std::int32_t pref_id, void* lexer);
using DrdMakeDefault = void* (*)(KernelHandle* kh, plat::Heap* heap, std::int32_t pref_id);

// Slot 0 (bind) of the classes the factory binds; 0 success, else failure
// with the error pushed.
//   filter: (filter, policy id, the policy's datastore, preference id, direct flag 1)
using DrdBindFilter = int (*)(void* filter, std::int32_t policy_id, void* datastore, std::int32_t pref_id, int direct);
//   lexer: (lexer, policy id, the policy's filter, preference id); a filter
//   made later re-binds it with preference id 0
using DrdBindLexer = int (*)(void* lexer, std::int32_t policy_id, void* filter, std::int32_t pref_id);
//   engine: (engine, policy id, preference id, the policy's stop list)
using DrdBindEngine = int (*)(void* engine, std::int32_t policy_id, std::int32_t pref_id, void* stoplist);
//   loader engine, file translator, directory reader: (object, policy id, preference id)
using DrdBindPolicy = int (*)(void* object, std::int32_t policy_id, std::int32_t pref_id);

// The destroy operation drdobjrel calls: datastore slot 9, filter slot 10,
// lexer slot 7, stop list slot 0, engine slot 19, word list slot 7.
using DrdDestroy = int (*)(void* object);

// Fills row `obj` of class `cls` of the factory tables with `make`, whose
// form must be the class's (a null function empties the row again).  0;
// 1 when the class has no such row or the form is not the class's.  Safe
// from any thread; registration is meant for start-up.
int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeDatastore make);
int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMake make);
int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeWordList make);
int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeStopList make);
int drdobjreg(std::uint32_t cls, std::uint32_t obj, DrdMakeDefault make);

// Empties every row that drdobjreg filled (the default object's rows stay).
void drdobjclear();

// Makes the policy's component of class `cls` unless it exists, binding
// and caching it (the create and bind forms are in the file comment).  0
// when the component exists afterwards; 1 on failure: with the create or
// bind function's error pushed, or with nothing pushed when the class's
// preference is not loaded, a stop list is asked for before the lexer, an
// engine before the stop list, or the class or row has no create function
// (classes 2, 11 to 17, 0 and above 17; rows nobody registered; object
// numbers beyond the class's rows).  A failed bind leaves the new object
// uncached in its heap (the next call makes a fresh one; a filter is
// freed through its free slot first, so that what it made outside the
// heap does not stay behind), as does an engine made before its stop list
// is found missing.  A filter made while
// the policy's lexer exists re-binds that lexer to it (result ignored).
// The word list is also recorded as its preference's word-list object.
int drdobjget(KernelHandle* kh, plat::Heap* heap, DrdPolicy* policy, std::uint32_t cls);

// Releases the policy's components: for datastore, filter, lexer, stop
// list, engine and word list in that order, calls the destroy slot of each
// that is made, clears its pointer (and the word-list object of its
// preference when it is that word list); results are ignored.  0.
int drdobjrel(KernelHandle* kh, DrdPolicy* policy);

// The creators' one allocation: a zero-filled T from `heap` with the
// kernel handle and the heap stored in its `kh` and `heap` members, then
// handed to `fill`, which sets the template, the slots and whatever else
// the object starts with.  The object; or null after 10900 (kind 3),
// `fill` not called.  The block is tagged with the creator's source file
// and line, as a direct drumalloc there would tag it (the compilers' own
// caller-location builtins: clang 14 over libstdc++ has no
// std::source_location).
template <class T, class Fill>
T* drdobjnew(KernelHandle* kh, plat::Heap* heap, Fill fill, const char* file = __builtin_FILE(),
             int line = __builtin_LINE()) {
  auto* obj = static_cast<T*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(T), file, line));
  if (obj == nullptr) return nullptr;
  obj->kh = kh;
  obj->heap = heap;
  fill(*obj);
  return obj;
}

// Operation `slot` of `object` (of class `cls`) as a function of type Fn.
template <class Fn>
Fn drdslot(const void* object, std::uint32_t cls, int slot) {
  struct Plain {
    DrdTemplate head;
    void (*first)();
  };
  struct WordList {
    DrdWordListTemplate head;
    void (*first)();
  };
  const std::size_t base = cls == kDrdClassWordList ? offsetof(WordList, first) : offsetof(Plain, first);
  void (*fn)() = nullptr;
  std::memcpy(&fn, static_cast<const char*>(object) + base + static_cast<std::size_t>(slot) * sizeof fn, sizeof fn);
  return reinterpret_cast<Fn>(fn);
}
