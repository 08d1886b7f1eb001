// The word expander record: how the word list delegates an expansion.
//
// The word list keeps one record per expansion it hands to another module
// (entry 2 the fuzzy expander, entry 3 the stem expander).  The module's
// init routine fills the four words; query expansion then calls expand once
// per query word, end_batch after each batch of words, and destroy when the
// word list is freed.  Results of expand stay valid until the next
// end_batch.
#pragma once

struct DrwaExpander;

// Expands `word` into its results: *forms gets an array of *count texts
// owned by the expander (null and 0 when there are none).  0; 1 with the
// error pushed.
using DrwaExpandFn = int (*)(DrwaExpander* ex, const char* word, char*** forms, int* count);
// Ends a batch: frees every result handed back since the last call.  0 or 1.
using DrwaEndFn = int (*)(DrwaExpander* ex);
// Ends the batch and frees the expander's private data (not the record).
// 0 or 1.
using DrwaDestroyFn = int (*)(DrwaExpander* ex);

struct DrwaExpander {
  void* data;               // the expander's private record
  DrwaExpandFn expand;      // expand one word
  DrwaEndFn end_batch;      // end of a batch of words
  DrwaDestroyFn destroy;    // free the private record
};
