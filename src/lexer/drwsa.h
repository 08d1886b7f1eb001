// The stop list: the class-6 component that holds a policy's stop words,
// converted to the case form in which the policy's lexer emits words, and
// numbers them from 1 in preference order.
//
// The indexing engine copies the words (with their numbers) into its own
// word hash and chooses the posting-list coding from the count (scheme 1 at
// 256 words or more); the query side looks single words up.  The numbers
// are stored inside posting lists, so a stop list changed after indexing
// changes what the stored numbers mean.
//
// A stop list holds at most 4095 words: the posting lists keep a stop-word
// number in three hexadecimal digits.  A preference with more is refused
// with internal error 51002 rather than cut.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/druh.h"
#include "kernel/kernel_handle.h"
#include "lexer/drl.h"

// Template number of the stop list, and its one attribute code (a stop
// word).
inline constexpr std::uint32_t kDrwsaTemplate = 1;
inline constexpr std::int32_t kDrwsaAttrWord = 2;

// Most stop words a list holds, and the size of a value's work buffer (a
// preference value holds at most 1024 bytes).
inline constexpr int kDrwsaMaxWords = 4095;
inline constexpr int kDrwsaWorkSize = 1025;

// Internal error of the stop list: conversion, memory or hash failure, and
// a list over kDrwsaMaxWords words.
inline constexpr int kDrwsaErrStopList = 51002;

struct DrwsaStopList;

// The six operations, in slot order.  The factory releases a stop list
// through slot 0 with its own function type, so that slot takes void*.
struct DrwsaOps {
  // slot 0: destroys the word hash, frees every word, the array and the object; 0.
  DrdDestroy destroy;
  // slot 1: does nothing; 0.
  int (*reset)(DrwsaStopList* list, int code);
  // slot 2: the number of stop words.
  int (*count)(DrwsaStopList* list);
  // slot 3: inserts words[i] (i < count, up to a null) with number i + 1; 0 or 1.
  int (*insert)(DrwsaStopList* list, char** words, int count);
  // slot 4: copies the word addresses (no closing null) into dest, which
  // holds at least count entries; the texts stay the list's.  0.
  int (*words)(DrwsaStopList* list, char** dest);
  // slot 5: *number (OUT) = the word's stop-word number, 0 when it is none;
  // 0, or 1 on a hash failure (51002).  The word is not converted: pass it
  // as a lexer emitted it.
  int (*lookup)(DrwsaStopList* list, const char* word, std::int32_t* number);
};

// The stop list object.
struct DrwsaStopList {
  DrdTemplate head;    // class 6, template number 1, no name
  DrwsaOps ops;        // the operations in slot order
  plat::Heap* heap;    // heap of all its allocations
  KernelHandle* kh;    // kernel handle
  DruhTable* hash;     // converted word (with its NUL) -> 4-byte number; null until built
  std::int32_t count;  // number of stop words
  char** words;        // the converted words in preference order, then a null
};

// Creates and loads the stop list (a DrwsaStopList) of preference `pref`
// (factory rows 0 to 2 of class 6) for the policy's lexer, already bound;
// the words take the basic lexer's case form.  Null with the error pushed:
// 10514 when the preference is not loaded, 100 (kind 2, the code) for an
// attribute other than a stop word, 51002 for a conversion, memory or hash
// failure or more than 4095 words.
void* drwsacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, void* lexer);

// The operations (slots 0 to 5); see DrwsaOps.
int drwsafree(void* list);
int drwsanop(DrwsaStopList* list, int code);
int drwsacount(DrwsaStopList* list);
int drwsahash(DrwsaStopList* list, char** words, int count);
int drwsawords(DrwsaStopList* list, char** dest);
int drwsalookup(DrwsaStopList* list, const char* word, std::int32_t* number);
