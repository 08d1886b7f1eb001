// The evaluation tree: the nodes that run one parsed text query, over a
// policy's index (hits: ascending document ids with scores) or over one
// document's word index (occurrences, for highlighting).
//
// A tree is built from the query tree that the query-parser component holds
// (drpz.h): one evaluation node per query-tree node, leaves made by the
// caller's four constructors (the index readers of dreby.h), inner nodes by
// the operators below.  Every node begins with its kind's template (a
// header {1, kind, 0} and six operations) and the common fields; the kinds
// add their own fields after them.
//
//   slot 0  next document with score   (index mode)
//   slot 1  next document, no score    (positional parents)
//   slot 2  next position in document  (positional parents)
//   slot 3  next occurrence            (one-document mode)
//   slot 4  destroy                    (children are freed first, by drymfreenode)
//   slot 5  dump one line
//
// Document ids and positions are unsigned 32-bit values and compared so;
// scores are signed.  A node's state goes 0 (running) -> 2 (ended) and
// never back.  All memory of a tree comes from the heap given to
// drymcreate.
#pragma once

#include <cstdint>
#include <cstdio>

#include "index/drebc.h"
#include "index/drebeval.h"
#include "kernel/kernel_handle.h"
#include "query/drp.h"

// The tree's modes (kDryModeIndex, kDryModeDoc), its hit and occurrence
// callbacks, one occurrence (DryOccur) and the document word index's head
// and lookups (DryDocIndex) are what the engine hands the tree and takes
// from it: they are defined with the engine's side of the seam,
// index/drebeval.h.

struct DryNode;
struct DrpzParser;

// ---- kinds and states ----

inline constexpr std::uint32_t kDryKindAccum = 10;
inline constexpr std::uint32_t kDryKindOr = 11;
inline constexpr std::uint32_t kDryKindAnd = 12;
inline constexpr std::uint32_t kDryKindNot = 13;
inline constexpr std::uint32_t kDryKindMinus = 14;
inline constexpr std::uint32_t kDryKindThreshold = 15;
inline constexpr std::uint32_t kDryKindWeight = 18;
inline constexpr std::uint32_t kDryKindNear = 19;
inline constexpr std::uint32_t kDryKindPhrase = 20;
inline constexpr std::uint32_t kDryKindEquiv = 21;
inline constexpr std::uint32_t kDryKindTerm = 22;
inline constexpr std::uint32_t kDryKindStopword = 23;
inline constexpr std::uint32_t kDryKindPrefix = 24;
inline constexpr std::uint32_t kDryKindSqe = 25;

inline constexpr std::int32_t kDryRunning = 0;
inline constexpr std::int32_t kDryEnded = 2;

// Source names of the evaluation's internal errors.
inline constexpr const char* kDrySrcDrym = "src\\dr\\dry\\drym";
inline constexpr const char* kDrySrcDryc = "src\\dr\\dry\\dryc";
inline constexpr const char* kDrySrcDryph = "src\\dr\\dry\\dryph";

// A query of stop words only (or a stop word outside a phrase); kind 2,
// the word's text.
inline constexpr int kDryStopwordQuery = 10817;

// ---- the nodes ----

using DryMove = int (*)(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth);
using DryDestroy = int (*)(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode);
// Dumps print on `out` (standard output when null); the printed length.
using DryDump = int (*)(std::FILE* out, DryNode* node, int depth);

// The six operations, in slot order.  Slots 0 to 3 answer 0, or 1 on
// failure; slot 2 answers 2 when the document has no further position.
struct DryOps {
  DryMove next;        // slot 0
  DryMove nextid;      // slot 1
  DryMove pos;         // slot 2
  DryMove occur;       // slot 3
  DryDestroy destroy;  // slot 4
  DryDump dump;        // slot 5
};

// What a kind's template holds: the header and the operations.
struct DryTemplate {
  std::uint32_t one;   // 1
  std::uint32_t kind;  // kDryKind...
  std::uint32_t zero;  // 0
  DryOps ops;          // the kind's operations
};

// The common part of every evaluation node.
struct DryNode {
  DryTemplate head;            // copy of the kind's template
  std::int32_t state;          // kDryRunning, then kDryEnded
  std::uint32_t doc;           // current document, 0 before the first
  std::int32_t score;          // score of the current document
  DryOccur occ;                // current occurrence (one-document mode)
  std::int32_t weight_first;   // percentage for occurrence scores taken from child 0
  std::int32_t weight_other;   // ... from the other children (and child 0 once it was removed)
  std::uint32_t pos;           // current word position in the current document
  std::int32_t* stops;         // stop-word numbers ended by -1, or null
  DrebcAttached* list1;        // where a leaf copies list 1 of its position (set by a PHRASE)
  DrebcAttached* list2;        // ... list 2
  DryNode** children;          // the children, or null
  std::int32_t nchild;         // entries in `children`
  std::int32_t index;          // place in the parent's array
  std::uint8_t first_removed;  // the child at index 0 has been removed
};

// THRESHOLD and WEIGHT carry their value.
struct DryValueNode {
  DryNode n;           // common part
  std::int32_t value;  // threshold 1 to 100, or weight x 1000
};

// A PHRASE keeps two list records per child.
struct DryPhrase {
  DryNode n;             // common part
  DrebcAttached* lists;  // 2 x nchild records: list 1 and list 2 of child i at 2i, 2i+1
  std::uint8_t* spent;   // per child: its last position call in this document answered 2
};

// ---- the tree ----

// Leaf constructors handed to drymcreate; `data` is the caller's.
using DryTermNew = DryNode* (*)(void* data, DryTree* tree, const char* word);
using DrySetNew = DryNode* (*)(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children);

struct DryTree {
  KernelHandle* kh;                    // the kernel handle
  plat::Heap* heap;                    // every node, array and reader of the tree
  DryNode* top;                        // node of the query tree's root
  DrpBlock* block;                     // parse-block handle filled by the parser's root operation
  DrpzParser* parser;                  // the component holding the parsed query
  int mode;                            // kDryModeIndex or kDryModeDoc
  DryDocIndex* dwi;                    // the one document's word index (one-document mode)
  int theme;                           // the parser's theme mode
  void* data;                          // first argument of every leaf constructor
  DryTermNew term;                     // TERM constructor
  DrySetNew prefix;                    // PREFIX constructor
  DrySetNew equiv;                     // EQUIVALENCE constructor
  DrySetNew sqe;                       // SQE constructor
  void* shared;                        // what the leaves share (the index readers' statement), or null
  void (*shared_free)(DryTree* tree);  // frees `shared` once every node is freed
};

// ---- tree (drym.cc) ----

// Builds the tree of the query that `parser` holds.  0 with *out set;
// 1 with nothing stored (and only what cannot be freed left allocated).
// A bad mode or a query-tree type without a node pushes internal error
// 50600; a stop word outside a phrase (or a query of stop words) 10817.
int drymcreate(KernelHandle* kh, plat::Heap* heap, DrpzParser* parser, DryTree** out, DryTermNew term, DrySetNew prefix,
               DrySetNew equiv, DrySetNew sqe, void* data, int mode, int unused, DryDocIndex* dwi);

// Runs the tree for hits from `target` on; the callback sees each hit,
// then (0, 0) once the tree has ended (not after it answered 2).  0 or 1.
int drymhits(DryTree* tree, std::uint32_t target, DryHitFn fn, void* user);

// Runs the tree for occurrences; the callback sees each one, then null.
int drymoccurs(DryTree* tree, DryOccurFn fn, void* user);

// Frees the tree: 0, or 1 when a node cannot be freed (then the root stays).
int drymfree(DryTree* tree);

// Frees `node` with its subtree, children first.  0, or 1 when a child
// cannot be freed (it stays in its parent's array, and the parent stays).
int drymfreenode(KernelHandle* kh, plat::Heap* heap, int mode, DryNode* node);

// Pushes internal error 50600 naming `src`, `line` and `what`; answers 1.
int dryfail(KernelHandle* kh, const char* src, int line, const char* what);

// Answer of every operation a kind does not support: internal error 50600
// naming the slot and the kind.
int dryunsupported(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth);

// Allocates a zero-filled node of `size` bytes from `heap`, copies `tmpl`
// over its head, both weights 100; null after 10900.
DryNode* drynode(KernelHandle* kh, plat::Heap* heap, const DryTemplate& tmpl, std::size_t size);

// What every dump prints first: "\n", depth x 3 of 45 blanks, the routine's
// name; then the kind's label and the document id (drydocid).
inline constexpr const char* kDryBlanks = "                                             ";
inline int dryindent(int depth) { return depth * 3 < 45 ? depth * 3 : 45; }
// The document id a dump shows: -1 once the node has ended.
inline int drydocid(const DryNode* node) { return node->state == kDryEnded ? -1 : static_cast<int>(node->doc); }
inline std::FILE* dryout(std::FILE* out) { return out != nullptr ? out : stdout; }

// ---- operators (dryc.cc) ----

// Operator nodes over `children`, each named at its declaration; null on failure.
DryNode* drytnew(DryTree* tree, std::int32_t threshold, int nchild, DryNode** children);  // THRESHOLD
DryNode* drywnew(DryTree* tree, std::int32_t weight, int nchild, DryNode** children);     // WEIGHT
DryNode* drysnew(DryTree* tree, int nchild, DryNode** children);                          // MINUS
DryNode* drygnew(DryTree* tree, int nchild, DryNode** children);                          // NOT
DryNode* dryanew(DryTree* tree, int nchild, DryNode** children);                          // AND
DryNode* dryonew(DryTree* tree, std::uint32_t kind, int nchild, DryNode** children);      // OR or ACCUM, by `kind`

// Slot 3 of AND, OR, ACCUM and NEAR: the merged occurrences of the children.
int drycoccur(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth);
// Slot 3 of THRESHOLD, WEIGHT, MINUS and NOT: the first child's occurrences.
int drycfirst(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth);
// Frees the ended child and closes the gap in the array.  0 or 1.
int drycremove(KernelHandle* kh, plat::Heap* heap, DryNode* node, DryNode* child, int mode);
// Copies child `index`'s occurrence into the node with its score scaled by
// the node's weight.  0, or 1 when the product overflows.
int drycscale(KernelHandle* kh, DryNode* node, int index);
// Slot 4 of the nodes that hold nothing but themselves.
int drycfree(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode);

// ---- positional nodes (dryph.cc) ----

// Positional nodes over `children`, each named at its declaration; null on failure.
DryNode* dryphnew(DryTree* tree, int nchild, DryNode** children);  // PHRASE
DryNode* drynnew(DryTree* tree, int nchild, DryNode** children);   // NEAR
// A STOPWORD node for `number` (-1: no number of its own).
DryNode* dryswnew(DryTree* tree, std::int32_t number);
// 0 when the phrase stands at `start` on `doc`, 1 when not.
int dryphcheck(DryNode** children, int nchild, std::uint32_t doc, std::uint32_t start);
