// How the lexer components read the attributes of their preference: open an
// iterator over the preference, take its attributes one by one, close it.
//
// This narrow interface stands where the dictionary cache's attribute
// iterator will stand; until it is wired, preferences come from a source
// installed with drlprefsource().
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// One attribute of a preference.
struct DrlAttr {
  std::int32_t code;    // the attribute's ordinal within its class and object
  std::int32_t type;    // kDrlAttrText or kDrlAttrNumber
  const char* text;     // text value (empty for none); unused for numbers
  std::int32_t number;  // number value; unused for texts
};

inline constexpr std::int32_t kDrlAttrNumber = 0;
inline constexpr std::int32_t kDrlAttrText = 1;

// Error pushed when a preference is not known (internal, kind 2, the id).
inline constexpr int kDrlErrPrefNotLoaded = 10514;

struct DrlPrefIter;

// Opens an iterator before the first attribute of preference `pref`.  0
// with *it set; 1 with internal error 10514 (the id) when the preference is
// unknown, or 10900 when memory is exhausted.
int drlprefopen(KernelHandle* kh, std::int32_t pref, DrlPrefIter** it);

// Next attribute into *attr (OUT): 0, or 2 after the last one (the
// iterator then starts again from the first).
int drlprefnext(DrlPrefIter* it, const DrlAttr** attr);

// Frees the iterator.  0 (also for null).
int drlprefclose(DrlPrefIter* it);

// Where preferences come from until the dictionary cache is wired: `find`
// gives the attributes of `pref` (0), or answers 1 for an unknown one.
struct DrlPrefSource {
  int (*find)(void* ctx, std::int32_t pref, const DrlAttr** attrs, int* count);
  void* ctx;
};

// Installs the source (null: every preference is unknown).
void drlprefsource(const DrlPrefSource* source);
