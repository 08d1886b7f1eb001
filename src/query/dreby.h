// The index readers: the leaves of the evaluation tree that read stored
// postings.  TERM reads one word, PREFIX every word beginning with a text,
// EQUIVALENCE a list of words, SQE the saved results of a stored query.
//
// In index mode a reader reads its words' rows of the policy's index table
// (word_text, first_doc, doclsize, word_info; the rows of one word ordered
// by first_doc, each holding a posting list of a run of ascending
// documents) a few at a time, through the one statement that the readers
// of a tree share (drebyrows), and decodes its copies of them.  A query
// may hold as many readers as its parse block has words: the tree holds
// one cursor for them all.  In one-document mode a reader reads the
// occurrences of its words from the document word index.
//
// The query side's evaluation calls (dryregister.h) hand these
// constructors to drymcreate with the engine's DrebyIndex as caller data:
// the names of the tables and columns and the coding scheme.
//
// Rows longer than 65,535 bytes (the long form of word_info) stop an array
// fetch at themselves and are read whole with the long-piece call; a
// cut-off row is never decoded.  A fetch that must be cancelled and run
// again (8176) is run again from the same place in the word's rows, so no
// hit is delivered twice.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebeval.h"
#include "query/dry.h"

// The index a reader reads (DrebyIndex: tables, columns, coding scheme) is
// the engine's description of itself, defined with the engine's side of
// the seam (index/drebeval.h).

inline constexpr std::uint32_t kDrebyRowMax = 65535;     // bytes of a row fetched in place
inline constexpr int kDrebyTermRows = 16;                // rows of one fetch of a word's rows
inline constexpr int kDrebySetMax = 2560;                // an EQUIVALENCE must stay below this
inline constexpr int kDrebyRestart = 8176;               // cancel and execute again
inline constexpr int kDrebyNoRow = 1403;                 // no further row
inline constexpr int kDrebyCut = 1406;                   // a value longer than its buffer
inline constexpr std::size_t kDrebyStatementSize = 512;  // bytes of the readers' statement text (NUL included)
inline constexpr std::size_t kDrebyHeldWord = 256;       // bytes of the word a held statement runs for (NUL included)

inline constexpr const char* kDrebySrc = "src\\dr\\dre\\dreby";

// A row read whole because it did not fit its buffer.
struct DrebyLong {
  std::uint8_t* bytes;     // the row's bytes, from the reader's heap
  std::uint32_t length;    // bytes of the row
  std::uint32_t capacity;  // bytes allocated
};

// ---- the rows of one word (drebyrows.cc) ----

// What the readers of one tree share: the statement and the area its
// fetches land in.  Made by the first reader that needs it, freed with the
// tree.
struct DrebyShared;

// One batch of a word's rows, pointing into the shared area: valid until
// the next drebyrows call of any reader, so a reader copies what it keeps.
struct DrebyBatch {
  std::int32_t count;                         // rows delivered, 0 to kDrebyTermRows
  bool end;                                   // the word has no rows after them
  const std::uint8_t* bytes[kDrebyTermRows];  // each row's posting list
  std::uint32_t lens[kDrebyTermRows];         // its bytes
  std::uint32_t first_docs[kDrebyTermRows];   // its first_doc
};

// The tree's shared statement over the index `ix`, made (and parsed) at
// the first call.  Null with the error pushed.
DrebyShared* drebyshared(DryTree* tree, const DrebyIndex* ix);

// The rows of `word` whose first_doc lies after `after` (0: from the
// first), at most kDrebyTermRows of them in first_doc order, into *out.
// A row longer than 65,535 bytes is read whole.  0; 1 with the error
// pushed.
int drebyrows(DrebyShared* shared, const char* word, std::uint32_t after, DrebyBatch* out);

// Reads long column `position` of the cursor's current row whole into
// *row.  0; 1 with the database's message or 10900 pushed.
int drebylong(KernelHandle* kh, plat::Heap* heap, vci::CursorArea* cda, int position, DrebyLong* row);
// Frees a long row's buffer.
void drebylongfree(KernelHandle* kh, plat::Heap* heap, DrebyLong* row);

// Slot 3 of the readers (one-document mode): moves `node` to the first
// occurrence at or after token `target` of its words' `lookup` in the
// document word index `dwi`, or ends it (no lookup: its words are not in
// the document).  0; 1 when the index's next failed.
inline int drebyoccur(DryNode* node, DryDocIndex* dwi, DryDocLookup* lookup, std::uint32_t target) {
  if (node->state == kDryEnded) return 0;
  for (;;) {
    DryOccur* o = nullptr;
    if (lookup != nullptr && dwi->ops.next(dwi, lookup, &o) != 0) return 1;
    if (o == nullptr) {
      node->state = kDryEnded;
      return 0;
    }
    if (o->token >= static_cast<std::int32_t>(target)) {
      node->occ = *o;
      return 0;
    }
  }
}

// ---- constructors handed to drymcreate ----

// Index readers of TERM, SQE, PREFIX and EQUIVALENCE leaves (an all-stop-word EQUIVALENCE gives
// STOPWORD); null on failure.
DryNode* drebytnew(void* data, DryTree* tree, const char* word);                                // TERM
DryNode* drebysnew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children);  // SQE
DryNode* drebypnew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children);  // PREFIX
DryNode* drebyenew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children);  // EQUIVALENCE
