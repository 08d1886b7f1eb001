// Filters: the class-3 components between a policy's datastore and the
// lexer.  Every filter has the eleven operations below in slot order; the
// pass-through filter hands the datastore's text on unchanged.  drgamarkup
// writes a filter's text with each hit of a hit list enclosed in a start
// and an end tag; hits are 1-based character positions and lengths in the
// session character set.
#pragma once

#include <cstdint>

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

// The filter operations, in slot order; the object comes first.
using DrgCount = int (*)(void* f, std::int32_t* count);
using DrgNext = int (*)(void* f, std::int32_t* op, char* key);
using DrgRead = int (*)(void* f, char* buf, std::int32_t size, std::int32_t* count);
using DrgSeek = int (*)(void* f, std::int32_t offset, std::int32_t relative);
using DrgTell = int (*)(void* f, std::int32_t* pos);
using DrgMode = int (*)(void* f, std::int32_t mode);
using DrgHtml = int (*)(void* f, DrgWriter* w);
using DrgMark = int (*)(void* f, const std::int32_t* offsets, const std::int32_t* lengths,
                        const std::int32_t* strengths, std::int32_t count, const char* start, const char* end,
                        DrgWriter* w);
using DrgClose = int (*)(void* f, std::int32_t code);
using DrgFree = int (*)(void* f);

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
int drgabind(void* f, std::int32_t policy_id, void* source, std::int32_t pref_id, int direct);
// Slots 1 to 6: the datastore's count, next, read, seek and tell; mode is a no-op.
int drgacount(void* f, std::int32_t* count);
int drganext(void* f, std::int32_t* op, char* key);
int drgaread(void* f, char* buf, std::int32_t size, std::int32_t* count);
int drgaseek(void* f, std::int32_t offset, std::int32_t relative);
int drgatell(void* f, std::int32_t* pos);
int drgamode(void* f, std::int32_t mode);
// Slot 7: no display form, 11210.
int drgahtml(void* f, DrgWriter* w);
// Slot 8: drgamarkup over this filter.
int drgamark(void* f, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w);
// Slots 9 and 10: close (nothing held) and free.
int drgaclose(void* f, std::int32_t code);
int drgafree(void* f);

// Marks the hits of `filter`'s text (read through its seek and read slots,
// slots 4 and 3) into `w`; null tags are "<<<" and ">>>".  0, or 1 when a
// read, seek or append fails or when the text ends while characters of a
// gap or a hit are still owed (the text up to its end is written then, and
// no end tag; nothing is pushed).
int drgamarkup(KernelHandle* kh, void* filter, const std::int32_t* offsets, const std::int32_t* lengths,
               const std::int32_t* strengths, std::int32_t count, const char* start, const char* end, DrgWriter* w);
