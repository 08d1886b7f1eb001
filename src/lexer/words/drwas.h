// Stem expander: the word expander that turns a query word into every word
// form sharing a stem with it.
//
// The word list makes one when it opens (drwasinit with its stemmer-language
// attribute) and keeps it as its expander of operation 3.  Each expand call
// asks the stemmer object for all forms of all stems of the word, upper-cases
// them as the lexers case index words, sorts them, keeps each once and drops
// those that hold an apostrophe.  The results of a batch live in the session
// heap until end of batch, which also frees the lexicon (the next lookup
// reopens it).
#pragma once

#include "kernel/kernel_handle.h"
#include "lexer/words/drwaexpander.h"

struct MlstObject;

// Error numbers of the stem expander (facility DRG, kind 0).
inline constexpr int kDrwasUnexpected = 51022;  // internal: a stemmer status without its own error
inline constexpr int kDrwasNoLexicon = 51023;   // lexicon missing or damaged (text: the folder)
inline constexpr int kDrwasNoMemory = 51024;    // internal: the stemmer ran out of memory
inline constexpr int kDrwasAlphabet = 51025;    // a character outside the lexicon's alphabet

// Initial size of a word's output buffer; it doubles while the forms do not
// fit.
inline constexpr int kDrwasOutputBuffer = 4096;

// The results of one expanded word.
struct DrwasNode {
  char* buffer;     // the forms, NUL-separated, upper case
  char** forms;     // pointers into buffer, sorted, each once
  int count;        // entries of forms
  DrwasNode* next;  // next word of the batch
};

// The stem expander's private record.
struct DrwasPrivate {
  KernelHandle* kh;     // kernel handle of the word list
  plat::Heap* heap;     // the session heap: buffers and arrays of the batch
  MlstObject* stemmer;  // the stemmer object
  DrwasNode* head;      // first result of the current batch
  DrwasNode* tail;      // last result of the current batch
};

// Makes the stem expander in `ex`: fills its operations, takes its private
// record from the session heap and creates the stemmer object for the
// language of `attribute` (the word list's attribute 6, 1..10) with mode 3
// and the case retry on.  `unused` is not read (callers pass 0).  0; 1 with
// the error pushed (drwaserror of the stemmer's status, or 10900).
int drwasinit(KernelHandle* kh, DrwaExpander* ex, int unused, int attribute);

// Expand: the forms of `word` into *forms / *count (valid until the end of
// the batch).  A word the lexicon does not hold is its own only form.  0;
// 1 with the error pushed.
int drwasexpand(DrwaExpander* ex, const char* word, char*** forms, int* count);

// End of batch: frees the lexicon and every result of the batch.  0; 1 when
// a block could not be freed.
int drwasend(DrwaExpander* ex);

// Destroy: end of batch, then the stemmer object and the private record.
// 0 or 1.
int drwasfree(DrwaExpander* ex);

// Pushes the error of a stemmer status: nothing for 0 (answers 0); -1, -2
// and -103 51023 naming the lexicon folder; -3 and -101 internal 51024;
// -10 51025; any other internal 51022.  Answers 1 after a push.
int drwaserror(KernelHandle* kh, int status);
