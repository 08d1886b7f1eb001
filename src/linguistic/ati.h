// The linguistic session (ati): the analysis library's side of a session,
// handed to every entry operation after it is opened.
//
// The session owns its own settings record (whose user-dictionary field
// holds the session's user dictionary), the paragraph results of the
// current document and the database work record that atadbOpen makes.
// The frame of the library and the term analysis read only these fields;
// the session's open, close and refresh (which set the parser's lexicon
// handle), the reserved counters and the debug file come with the
// paragraph analysis, which completes this record.
#pragma once

#include <cstdint>

struct atis;
struct AtiParaResult;  // one paragraph result (the paragraph analysis)
struct AtadbWork;      // the session's database work record (atadb.h)
struct AtlxHandle;     // a lexicon handle (atlx.h)

// A linguistic session.
struct AtiSession {
  atis* settings;                 // the session's own settings (with both sub-records), owned
  AtiParaResult** results;        // a result per analysed paragraph, then the document's own
  std::uint32_t result_count;     // entries of `results` in use
  std::uint32_t result_capacity;  // entries `results` can hold
  AtadbWork* db;                  // database work record (atadbOpen), null when none
  AtlxHandle* parser;             // the parser's lexicon handle (atOpen), read by the term analysis
};
