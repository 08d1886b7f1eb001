// The pipeline test of a policy (dreptest): one document read through the
// policy's datastore, filter and lexer, each stage written into a table of
// the caller's as rows of an output id, and, for a query, the document's
// hits as highlight rows and as the text with every hit marked.
//
// It lives with the query side because the query steps parse the query with
// the query-parser component (drpz.h) before the engine's one-document
// query (engine slot 15) finds its hits.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"

// Error numbers of the pipeline test's query steps (data/messages/drg-highlight.msg).
inline constexpr int kDreptErrTheme = 10842;  // (policy) highlighting with the theme lexer

// What the test prints on the kernel's output before refusing to highlight
// with the theme lexer.
inline constexpr const char* kDreptThemeText = "Highlighting not supported with Theme Policy";

inline constexpr int kDreptTagParts = 3;    // parts of the tag text
inline constexpr int kDreptTagSize = 2000;  // bytes of one part, its NUL included

// Table arguments of dreptest; each may be the text "NULL", which skips
// its step.
struct DreptestTables {
  const char* datastore;  // the document as the datastore reads it
  const char* filter;     // the document as the filter hands it on
  const char* highlight;  // the query's hits (offset, length, strength rows)
  const char* html;       // the filter's HTML form
  const char* markup;     // the text with the hits marked
};

// dreptest: tests the policy's pipeline on the document of text key `key`,
// writing each stage into the caller's tables as rows of `outid`.  A key
// that selects no document gives 10826.  A missing policy answers a bare 1
// (no error); a policy of another user 50607.
//
// With a query text other than "NULL" the query is parsed for one document
// (flag word 191) and the engine's one-document query fills the highlight
// table (rows of offset + 1, length, strength) and the marked-up table (the
// filter's text with each hit between tag part 2 and tag part 3; the
// filter's own tags when a part is missing).  `tags` is split at commas not
// preceded by a backslash (a backslash takes the next character literally)
// into at most three parts; "NULL" gives none.  With the theme lexer the
// highlight steps print kDreptThemeText and fail with 10842.
int dreptest(KernelHandle* kh, const char* user, std::int32_t policy_id, const char* query, const char* key,
             std::int32_t outid, const DreptestTables* tables, const char* tags);

// The parts of a tag text as dreptest splits it: 0 to 3 parts into
// parts[0..2], each cut to kDreptTagSize - 1 bytes.  The number of parts.
int dreptsplit(const char* tags, char (*parts)[kDreptTagSize]);
