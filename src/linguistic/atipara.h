// The stages of the paragraph analysis (atiPara, ati.h), each in a file of
// its own: normalisation (atinorm.cc), candidates (aticand.cc), ranking
// and the rating (atipara.cc), the document end (atidoc.cc).
#pragma once

#include <cstdint>

#include "linguistic/ati.h"

// Normalises the paragraph (NUL-terminated at its length) into the
// paragraph text buffer of the work state: markup and entities blanked,
// separator runs collapsed, sentence ends marked and their capitals
// settled.  *starts_lower (OUT) is set when the text does not begin with
// a capital.
void atiNormalize(AtiSession* session, char* text, std::uint32_t length, bool* starts_lower);

// Finds the theme candidates of the normalised text and adds their
// weights to the accumulator and to `table`; `paragraph` is the
// paragraph's position in the document (0 for the first).
void atiCandidates(AtiSession* session, AtiTally* table, std::uint32_t paragraph);

// The 32 heaviest slots of `table` (its weights are kept) as the themes of
// `result`, with shares adding up to 255.  1, or 0 when the entries or
// the text block cannot be had.
int atiRank(AtiParaResult* result, const AtiTally* table);

// The rating vector of the document result, from the running counters.
// 1, or 0 when it cannot be allocated.
int atiRate(AtiSession* session, AtiParaResult* result);

// The document end: the accumulator's top list consolidated into the
// themes of `result`.  1, or 0 on failure.
int atiDocEnd(AtiSession* session, AtiParaResult* result);
