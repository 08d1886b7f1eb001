// The chaining filter (factory row 2 of class 3): one policy over documents
// of mixed kinds.  It makes up to three filters of its own (a user filter
// when attribute 1 is 997 and attribute 3 names a program, an HTML filter
// when attribute 1 is 997, and always a binary filter), offers each
// document to them in that order, and lets the first that takes it serve
// every read of it.  The sub-filters read the chain's own preference.
#pragma once

#include <cstdint>

#include "document/drga.h"
#include "kernel/kernel_handle.h"

inline constexpr int kDrgrErrCreate = 51500;         // create failed (internal, kind 0)
inline constexpr std::int32_t kDrgrAttrFormat = 1;   // 997: user, HTML and binary filters; else binary alone
inline constexpr std::int32_t kDrgrAttrProgram = 3;  // the user program's name
inline constexpr std::int16_t kDrgrChain = 997;
inline constexpr int kDrgrMaxSubs = 3;

// The chaining filter.
struct DrgrFilter {
  DrdTemplate tmpl;  // class 3, object 2
  DrdBindFilter bind;
  DrgCount count;
  DrgNext next;
  DrgRead read;
  DrgSeek seek;
  DrgTell tell;
  DrgMode mode;
  DrgHtml html;
  DrgMark mark;
  DrgClose close;
  DrgFree free;
  KernelHandle* kh;
  plat::Heap* heap;
  void* source;              // the policy's datastore
  void* active;              // the sub-filter that took the current document, or null
  void* subs[kDrgrMaxSubs];  // the sub-filters in offering order
  std::int32_t nsubs;        // sub-filters made (0 to 3)
};

// The chaining filter, with no sub-filters yet; null after 51500 (kind 0).
void* drgrcreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: makes and binds the sub-filters.  0, or 1 (those made stay for free).
DrgBindOp drgrbind;
DrgCountOp drgrcount;
// Slot 2: the next document (key buffer) or the current one (null), offered
// to the sub-filters in order; 1 when none takes it (nothing pushed here).
DrgNextOp drgrnext;
// Slots 3 to 5, 7 and 8: the active sub-filter's; 1 when there is none.
DrgReadOp drgrread;
DrgSeekOp drgrseek;
DrgTellOp drgrtell;
// Slots 6 and 9: every sub-filter's, in order; 1 when any answered non-zero.
DrgModeOp drgrmode;
DrgHtmlOp drgrhtml;
DrgMarkOp drgrmark;
DrgCloseOp drgrclose;
// Slot 10: frees every sub-filter, bound or not, then the chain.
DrgFreeOp drgrfree;
