// The evaluation of a parsed text query, as the Base engine calls it
// (drebeval).
//
// The engine's whole-index query, its one-document query and the stored
// query manager's evaluation run the evaluation tree of the query side
// (query/dry.h) with the index readers (query/dreby.h) as its leaves.  The
// query library sits above this one, so the engine reaches the tree through
// the four calls below, which the program fills once at start-up
// (dryregister in query/drywire.h).  Until then every query of the engine
// answers 10830 naming the text query.
//
// The types of the hits and occurrences are the tree's own (query/dry.h);
// the readers' description of the index tables is query/dreby.h's
// DrebyIndex.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "query/dreby.h"
#include "query/dry.h"

struct DrebEval {
  // Builds the tree of the query that `parser` (a query-parser component)
  // holds, on `heap`: mode 0 (kDryModeIndex) over the index that `index`
  // describes, mode 1 (kDryModeDoc) over the document word index `dwi`
  // (then `index` may be null).  0 with *tree set; 1 with the error pushed.
  int (*create)(KernelHandle* kh, plat::Heap* heap, void* parser, const DrebyIndex* index, int mode,
                DryDocIndex* dwi, DryTree** tree);
  // Runs the tree for hits from document id `from` on (drymhits).
  int (*hits)(DryTree* tree, std::uint32_t from, DryHitFn fn, void* user);
  // Runs the tree for occurrences (drymoccurs).
  int (*occurs)(DryTree* tree, DryOccurFn fn, void* user);
  // Frees the tree (drymfree); null is accepted.
  int (*free)(DryTree* tree);
};

// Replaces the process's evaluation calls with *eval (null empties them).
// Meant for start-up, before the first query.
void drebeval(const DrebEval* eval);

// The process's evaluation calls (every member null until drebeval).
const DrebEval* drebevalget();
