// The seam between the Base engine's queries and the evaluation of a
// parsed text query (drebeval).
//
// The engine's whole-index query, its one-document query and the stored
// query manager's evaluation run an evaluation tree whose leaves are index
// readers.  The tree and its readers are the query side's, which sits on a
// layer above this library: the engine never sees a node, never names a
// query-side header, and reaches the tree only through the four calls of
// DrebEval, which the query side's register entry installs once at
// start-up.  Until then every query of the engine answers 10830 naming the
// text query.
//
// Everything the two sides hand each other is defined here:
//
//   DrebyIndex              what the index readers need of the engine: its
//                           index table, columns and coding scheme, and the
//                           stored-query results table
//   DrebyHome               where the engine keeps the readers' statement
//                           from one query to the next
//   DryTree                 the tree, opaque to the engine
//   kDryModeIndex/Doc       the tree's two modes: hits from the index
//                           tables, occurrences in one document
//   DryHitFn, DryOccurFn    the callbacks that receive its hits and
//                           occurrences
//   DryOccur, DryDocIndex   one occurrence, and the head of a document word
//                           index (drhi.h builds one) with the lookups the
//                           tree's one-document readers make of it
//   DrrHead, DrrOps         the head of a result handler (component class
//                           11), which the whole-index query hands its hits to
//
// The types keep the names of the query-side modules that implement them
// or read them (dry the tree, dreby the index readers, drr the result
// handlers), so one grep finds both sides of the seam.
#pragma once

#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"

// ---- the engine's index, as the readers see it ----

// What a reader needs of the engine: the index table and its columns, the
// coding scheme of its posting lists, and the stored-query results table.
// Where the engine keeps what the index readers of its trees share (their
// statement on the index table, parsed, with its fetch area) from one query
// to the next: a tree takes it up when it finds it there, and puts it back
// when it ends, not running; `drop` frees it.  The engine drops it when it
// lets its parts go (release, destroy), and so when the session's policy
// cache lets the policy go (its tables changed); a reader checks that what
// it takes up was made for the index table it reads.
struct DrebyHome {
  void* kept;                // the readers' shared part, not in use; or null
  void (*drop)(void* kept);  // frees `kept` (set by the query side)
  plat::Heap* heap;          // the heap it lives in: the engine's
};

// Frees what `home` keeps and empties it.
inline void drebyhomedrop(DrebyHome* home) {
  if (home == nullptr || home->kept == nullptr) return;
  void* kept = home->kept;
  home->kept = nullptr;
  if (home->drop != nullptr) home->drop(kept);
}

struct DrebyIndex {
  const char* table;          // the index table's name
  const char* word_text;      // its column of the word
  const char* first_doc;      // its column of the row's first document id
  const char* word_info;      // its column of the posting list
  int first_doc_type;         // external type first_doc is fetched as (68)
  int scheme;                 // coding scheme of the posting lists, 0 or 1
  const char* sqe_table;      // the stored-query results table
  const char* sqe_name;       // its column of the upper-cased query name
  const char* sqe_session;    // its column of the session ('SYSTEM' or the creator's)
  const char* sqe_first_doc;  // its column of the row's first document id
  const char* sqe_result;     // its column of the (id, score) entries
  DrebyHome* home;            // where the readers' shared part is kept between queries, or null
};

// ---- the tree, its modes and what it hands out ----

struct DryTree;  // the evaluation tree: the query side's own

inline constexpr int kDryModeIndex = 0;  // hits from the index tables
inline constexpr int kDryModeDoc = 1;    // occurrences in one document

// Called per hit with (user, document id, low eight bits of the score);
// 0 goes on, 2 stops, anything else fails the run.
using DryHitFn = int (*)(void* user, std::uint32_t doc, std::uint8_t score);

// One occurrence of a query word in the one document.
struct DryOccur {
  std::int32_t offset;   // the word's offset in the document, as the lexer gave it
  std::int32_t token;    // the word's number among the document's indexed tokens, from 0
  std::uint16_t length;  // span of the word (of the whole phrase, for a PHRASE)
  std::int32_t score;    // 100 from the word index, scaled on the way up
  DryOccur* next;        // next occurrence of the same word in the word index
};

// Called per occurrence, last with null; 0 goes on.
using DryOccurFn = int (*)(void* user, const DryOccur* occ);

// ---- the document word index, as the tree reads it ----

struct DryDocIndex;
struct DryDocLookup;  // a lookup result over occurrence chains; the word index's own

// The operations of a document word index (component class 17) that the
// tree uses, in slot order.  Each answers 0, or 1 with its error pushed.
struct DryDocOps {
  void (*make)();  // slot 0: the index's own set-up; not called by the tree
  // slot 1: the occurrences of one word into *result (null: none).
  int (*look)(DryDocIndex* index, const char* word, DryDocLookup** result);
  // slot 2: the occurrences of `count` words.
  int (*lookn)(DryDocIndex* index, char** words, int count, DryDocLookup** result);
  // slot 3: the occurrences of every word beginning with `prefix`.
  int (*prefix)(DryDocIndex* index, const char* prefix, DryDocLookup** result);
  // slot 4: the next occurrence with the smallest token number over the
  // result's chains (the first chain on a tie), or null when used up.
  int (*next)(DryDocIndex* index, DryDocLookup* result, DryOccur** occ);
  // slot 5: frees the result and clears *result.
  int (*release)(DryDocIndex* index, DryDocLookup** result);
};

// Head of a document word index.
struct DryDocIndex {
  std::uint32_t cls;  // component class, 17
  std::uint32_t obj;  // object number
  const char* name;   // null
  DryDocOps ops;      // the operations in slot order
};

// ---- the result handler's head ----

inline constexpr std::uint32_t kDrrClass = 11;  // component class of result handlers

// Slots of a result handler.
inline constexpr int kDrrSlotBind = 0;
inline constexpr int kDrrSlotAddKeys = 1;
inline constexpr int kDrrSlotFinish = 2;
inline constexpr int kDrrSlotClose = 3;
inline constexpr int kDrrSlotDestroy = 4;
inline constexpr int kDrrSlotAddIds = 5;
inline constexpr int kDrrSlotBatch = 6;

// The seven operations.  Results: 0 success (go on), 2 enough (add calls),
// 1 failure with the error pushed.
struct DrrOps {
  // 0 bind: five values by kind.  To-table: (result table name as const
  // char*, mode 0 to 5, conid, curid, key column count).  Sorted page:
  // (reply DrmMessage*, cursor score, unused, cursor document id, unused).
  // Text pieces and counting: (reply DrmMessage*, four unused values).
  int (*bind)(void* h, void* target, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
  // 1 add hits by text key: n keys and their scores (1 to 100).
  int (*addkeys)(void* h, std::int32_t n, const char* const* keys, const std::uint8_t* scores);
  // 2 finish.
  int (*finish)(void* h);
  // 3 close: code 2 closes (the to-table handler's cursor); 0.
  int (*close)(void* h, std::int32_t code);
  // 4 destroy: frees the handler; 0.
  int (*destroy)(void* h);
  // 5 add hits by document id and score, ids ascending.
  int (*addids)(void* h, std::int32_t n, const std::uint32_t* ids, const std::uint8_t* scores);
  // 6 batch size: the largest batch the handler wants (at most 1000).
  int (*batch)(void* h);
};

// Head of every result handler.
struct DrrHead {
  DrdTemplate tmpl;  // {11, 1, null}
  DrrOps ops;        // the operations in slot order
};

// ---- the evaluation calls ----

struct DrebEval {
  // Builds the tree of the query that `parser` (a query-parser component)
  // holds, on `heap`: mode 0 (kDryModeIndex) over the index that `index`
  // describes, mode 1 (kDryModeDoc) over the document word index `dwi`
  // (then `index` may be null).  0 with *tree set; 1 with the error pushed.
  int (*create)(KernelHandle* kh, plat::Heap* heap, void* parser, const DrebyIndex* index, int mode, DryDocIndex* dwi,
                DryTree** tree);
  // Runs the tree for hits from document id `from` on: the callback sees
  // each hit, then (0, 0) once the tree has ended (not after it answered
  // 2).  0 or 1.
  int (*hits)(DryTree* tree, std::uint32_t from, DryHitFn fn, void* user);
  // Runs the tree for occurrences: the callback sees each one, then null.
  int (*occurs)(DryTree* tree, DryOccurFn fn, void* user);
  // Frees the tree; null is accepted.
  int (*free)(DryTree* tree);
};

// Replaces the process's evaluation calls with *eval (null empties them).
// Meant for start-up, before the first query.
void drebeval(const DrebEval* eval);

// The process's evaluation calls (every member null until drebeval).
const DrebEval* drebevalget();
