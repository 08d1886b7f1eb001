// Filters: the class-3 components between a policy's datastore and the
// lexer.  Every filter has the eleven operations below in slot order; the
// pass-through filter hands the datastore's text on unchanged.  drgamarkup
// writes a filter's text with each hit of a hit list enclosed in a start
// and an end tag; hits are 1-based character positions and lengths in the
// session character set.
#pragma once

#include <cstdint>
#include <type_traits>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

inline constexpr int kDrgaErrNoHtml = 11210;  // the filter has no display form

// A writer of marked or rendered output: the filters call only `append`
// (slot 1), which answers 0 on success.
struct DrgWriter;
using DrgAppend = int (*)(DrgWriter* writer, const char* bytes, std::int32_t len);
struct DrgWriter {
  DrdTemplate tmpl;
  void (*slot0)();
  DrgAppend append;
};

// The filter operations' types, in slot order; the object comes first.
// Every filter declares its routines with them (`DrgCountOp drgacount;`),
// so that their parameters are written here alone.
using DrgBindOp = int(void* f, std::int32_t policy_id, void* source, std::int32_t pref_id, int direct);
using DrgCountOp = int(void* f, std::int32_t* count);
using DrgNextOp = int(void* f, std::int32_t* op, char* key);
using DrgReadOp = int(void* f, char* buf, std::int32_t size, std::int32_t* count);
using DrgSeekOp = int(void* f, std::int32_t offset, std::int32_t relative);
using DrgTellOp = int(void* f, std::int32_t* pos);
using DrgModeOp = int(void* f, std::int32_t mode);
using DrgHtmlOp = int(void* f, DrgWriter* w);
using DrgMarkOp = int(void* f, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
                      std::int32_t count, const char* start, const char* end, DrgWriter* w);
using DrgCloseOp = int(void* f, std::int32_t code);
using DrgFreeOp = int(void* f);

// The slots that hold them.
using DrgCount = DrgCountOp*;
using DrgNext = DrgNextOp*;
using DrgRead = DrgReadOp*;
using DrgSeek = DrgSeekOp*;
using DrgTell = DrgTellOp*;
using DrgMode = DrgModeOp*;
using DrgHtml = DrgHtmlOp*;
using DrgMark = DrgMarkOp*;
using DrgClose = DrgCloseOp*;
using DrgFree = DrgFreeOp*;
static_assert(std::is_same_v<DrgBindOp*, DrdBindFilter>);

// The pass-through filter.
struct DrgaFilter {
  DrdTemplate tmpl;  // class 3, object 1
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
  std::int32_t policy_id;  // 0 while unbound
  std::int32_t pref_id;
  void* source;  // the policy's datastore
};

// The pass-through filter (factory rows 0 and 1 of class 3); null after 10900.
void* drgacreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: stores policy, datastore and preference; 1 when already bound.
DrgBindOp drgabind;
// Slots 1 to 6: the datastore's count, next, read, seek and tell; mode is a no-op.
DrgCountOp drgacount;
DrgNextOp drganext;
DrgReadOp drgaread;
DrgSeekOp drgaseek;
DrgTellOp drgatell;
DrgModeOp drgamode;
// Slot 7: no display form, 11210.
DrgHtmlOp drgahtml;
// Slot 8: drgamarkup over this filter.
DrgMarkOp drgamark;
// Slots 9 and 10: close (nothing held) and free.
DrgCloseOp drgaclose;
DrgFreeOp drgafree;

// Marks the hits of `filter`'s text (read through its seek and read slots,
// slots 4 and 3) into `w`; null tags are "<<<" and ">>>".  0, or 1 when a
// read, seek or append fails or when the text ends while characters of a
// gap or a hit are still owed (the text up to its end is written then, and
// no end tag; nothing is pushed).
int drgamarkup(KernelHandle* kh, void* filter, const std::int32_t* offsets, const std::int32_t* lengths,
               const std::int32_t* strengths, std::int32_t count, const char* start, const char* end, DrgWriter* w);
