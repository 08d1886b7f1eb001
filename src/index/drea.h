// The NOOP ENGINE: the tracing engine of class 7 (rows 0 and 2).
//
// It has the twenty operations of every engine (dre.h) but keeps no index.
// Each operation prints a trace of its call; populate prints every
// document and token the lexer delivers; the whole-index query hands the
// result handler thirty made-up hits.  So the datastore, filter, lexer and
// result handlers of a policy can be exercised without index tables.
//
// Every line goes to the kernel handle's trace stream (kh->trace), which
// the program using this engine sets; while it is not set the trace goes to
// the handle's output stream (kh->out, standard output when that is null).
#pragma once

#include <cstdint>

#include "index/dre.h"

// The engine object.
struct DreaEngine {
  DreEngine engine;        // template {7, 0 or 2, "NOOP ENGINE"} and the operations
  KernelHandle* kh;        // kernel handle
  plat::Heap* heap;        // heap the object lives in
  std::int32_t policy_id;  // 0 until bind
  std::int32_t pref_id;    // -1 until bind
};

// Creates the object on `heap`; null with 10900 pushed when memory ran out.
void* dreacreate(KernelHandle* kh, plat::Heap* heap);

// The made-up hits of the query: hit i (0 to 29) has id i + 1, text key
// the decimal text of i and the score written into scores[i].
inline constexpr int kDreaHits = 30;
void dreascores(std::uint8_t scores[kDreaHits]);
