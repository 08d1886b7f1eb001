// The Base engine's one-document query (slot 15, drebhqry): the hits of a
// parsed text query in the lexer's current document, handed to a highlight
// sink (a highlight writer or a highlight buffer, document/drrd.h).
//
// The document's tokens go into a document word index (drhi.h); the
// evaluation tree runs over it in one-document mode (drebeval.h), and each
// occurrence found becomes one highlight: offset + 1, length, strength.
// Highlights reach the sink's add operation (slot 1) 1000 at a time and
// once more at the end.
#pragma once

#include <cstdint>

// The occurrences a batch collects before they go to the sink.
inline constexpr int kDrebhBatch = 1000;

// Slot 15 of the Base engine: (engine, lexer, word list, parser, stop list,
// document key, highlight sink, policy id).  0; 1 with the error pushed
// (10830 when the program carries no evaluation tree).  The word index and
// the tree are freed in every case.
int drebhqry(void* engine, void* lexer, void* wordlist, void* parser, void* stoplist, const char* key, void* sink,
             std::int32_t policy_id);
