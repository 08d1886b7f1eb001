// The word expander record: how the word list delegates an expansion.
//
// The word list keeps one record per expansion it hands to another module
// (entry 2 the fuzzy expander, entry 3 the stem expander).  The module's
// init routine fills the four words; query expansion then calls expand once
// per query word, end_batch after each batch of words, and destroy when the
// word list is freed.  Results of expand stay valid until the next
// end_batch.
#pragma once

#include <algorithm>

#include "kernel/kernel_handle.h"
#include "platform/nls/lang.h"

struct DrwaExpander;

// An expansion given up because the word matches too many index words
// (the word list's soft failure).
inline constexpr int kDrwaExpandTooMany = 7;

// Expands `word` into its results: *forms gets an array of *count texts
// owned by the expander (null and 0 when there are none).  0; 1 with the
// error pushed; kDrwaExpandTooMany with its reason pushed when the word
// matches more index words than the expander can take: the query is too
// broad, nothing failed.
using DrwaExpandFn = int (*)(DrwaExpander* ex, const char* word, char*** forms, int* count);
// Ends a batch: frees every result handed back since the last call.  0 or 1.
using DrwaEndFn = int (*)(DrwaExpander* ex);
// Ends the batch and frees the expander's private data (not the record).
// 0 or 1.
using DrwaDestroyFn = int (*)(DrwaExpander* ex);

struct DrwaExpander {
  void* data;             // the expander's private record
  DrwaExpandFn expand;    // expand one word
  DrwaEndFn end_batch;    // end of a batch of words
  DrwaDestroyFn destroy;  // free the private record
};

// What the expanders share about their results.  An expander keeps the
// results of a batch in a list of its own nodes (each with a `next`
// member), oldest first, until end of batch frees them.

// Puts `node` at the end of the batch list head .. tail.
template <class Node>
void drwabatchadd(Node*& head, Node*& tail, Node* node) {
  node->next = nullptr;
  if (tail != nullptr) {
    tail->next = node;
  } else {
    head = node;
  }
  tail = node;
}

// Sorts `words` (n texts) by the language comparison of the handle and
// keeps the first of each run of equal ones; the number kept.
inline int drwasortunique(const KernelHandle* kh, char** words, int n) {
  const lang::Handle* lh = kh->lang;
  std::stable_sort(words, words + n, [lh](const char* a, const char* b) { return langcmp(lh, a, b) < 0; });
  char** end = std::unique(words, words + n, [lh](const char* a, const char* b) { return langcmp(lh, a, b) == 0; });
  return static_cast<int>(end - words);
}
