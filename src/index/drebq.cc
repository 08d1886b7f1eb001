// The Base engine's queries (see dreb.h): the whole-index query with its
// two collectors, the stored-query slots and the LIKE expansion.
//
// The whole-index query runs the evaluation tree (through drebeval.h) and
// hands its hits to the result handler in batches of the handler's size
// (at most 1000):
//
//   id flag set    drebqwin: (id, score) batches to the handler's slot 5;
//                  MAX_DOC and FIRST_DOC are not used.
//   id flag 0      drebqhit: each batch's ids become text keys through the
//                  doc id manager (restricted by a table when one is
//                  given; ids without a key are left out), then
//                  - with MAX_DOC N: the N best enter a min-heap on score,
//                    which is sorted at the end (scores descending) and
//                    handed over from the FIRST_DOC window's start to its
//                    end;
//                  - without: the hits are numbered across batches in id
//                    order and those inside the FIRST_DOC window go to the
//                    handler's slot 1 at once; the query is done once a
//                    batch passes the window's end.
//
// A hit with an id above the last id is not taken; one that reaches it
// ends the query.  A handler answer of 2 ends the query without error.
#include <cstring>

#include "index/dreb.h"
#include "index/drebd.h"
#include "index/drebeval.h"
#include "index/drebi.h"
#include "index/drebs.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebq";
constexpr std::int32_t kBatchMax = 1000;  // hits of one batch
constexpr int kPastEnd = 101;             // score of a position past the heap's end

DrebEngine* self(void* e) { return static_cast<DrebEngine*>(e); }

int missing(KernelHandle* kh, const char* what) {
  return druepush(kh, 0, kDrebErrMissing, plat::kKindError, {plat::arg_text(what)});
}

// The hit batch of one whole-index query.
struct Batch {
  DrebEngine* e;                   // the engine
  DrrHead* h;                      // the result handler
  std::uint32_t ids[kBatchMax];    // document ids of the batch
  char* keys[kBatchMax];           // their text keys
  std::uint8_t scores[kBatchMax];  // their scores
  std::int32_t count;              // hits in the batch
  std::int32_t size;               // batch size (the handler's, at most 1000)
  std::uint32_t last;              // last document id (-1: every id)
  const char* restrict_table;      // restricting table, or null
  std::int32_t n;                  // MAX_DOC, 0 for none
  std::int32_t start;              // window start (FIRST_DOC first value - 1, or 0)
  std::int32_t end;                // window end (FIRST_DOC second value - 1, or -1: none)
  std::int64_t passed;             // hits numbered so far (without MAX_DOC)
  char** hkeys;                    // heap of the N best: keys,
  std::uint8_t* hscores;           //   their scores
  std::int32_t hlen;               // entries in the heap
};

// ---- the top-N heap (min-heap on score) ----

int hscore(const Batch* b, std::int32_t i) { return i < b->hlen ? b->hscores[i] : kPastEnd; }

void hswap(Batch* b, std::int32_t i, std::int32_t j) {
  char* k = b->hkeys[i];
  b->hkeys[i] = b->hkeys[j];
  b->hkeys[j] = k;
  const std::uint8_t s = b->hscores[i];
  b->hscores[i] = b->hscores[j];
  b->hscores[j] = s;
}

void siftup(Batch* b, std::int32_t i) {
  while (i > 0) {
    const std::int32_t parent = (i - 1) / 2;
    if (b->hscores[parent] <= b->hscores[i]) return;
    hswap(b, i, parent);
    i = parent;
  }
}

// Sifts entry i down: to the right child only when its score is smaller
// than the left child's.
void siftdown(Batch* b, std::int32_t i) {
  for (;;) {
    const std::int32_t left = 2 * i + 1;
    const std::int32_t right = left + 1;
    const std::int32_t child = hscore(b, right) < hscore(b, left) ? right : left;
    if (hscore(b, child) >= b->hscores[i]) return;
    hswap(b, i, child);
    i = child;
  }
}

void hpush(Batch* b, char* key, std::uint8_t score) {
  if (b->hlen < b->n) {
    b->hkeys[b->hlen] = key;
    b->hscores[b->hlen] = score;
    siftup(b, b->hlen++);
  } else if (score > b->hscores[0]) {
    b->hkeys[0] = key;
    b->hscores[0] = score;
    siftdown(b, 0);
  }
}

// Sorts the heap (scores descending) and hands the window's entries to
// the handler in batches.  0, or the handler's 1 or 2.
int hflush(Batch* b) {
  const std::int32_t total = b->hlen;
  for (std::int32_t k = total - 1; k > 0; --k) {
    hswap(b, 0, k);
    b->hlen = k;
    siftdown(b, 0);
  }
  b->hlen = 0;
  std::int32_t upto = total - 1;
  if (b->end >= 0 && b->end < upto) upto = b->end;
  for (std::int32_t i = b->start; i <= upto; i += b->size) {
    const std::int32_t m = upto - i + 1 < b->size ? upto - i + 1 : b->size;
    const int rc = b->h->ops.addkeys(b->h, m, b->hkeys + i, b->hscores + i);
    if (rc != 0) return rc;
  }
  return 0;
}

// ---- collectors ----

// With the id flag: (id, score) batches to the handler.
int drebqwin(void* user, std::uint32_t doc, std::uint8_t score) {
  auto* b = static_cast<Batch*>(user);
  if (doc != 0 && doc <= b->last) {
    b->ids[b->count] = doc;
    b->scores[b->count++] = score;
  }
  const bool stop = doc != 0 && doc >= b->last;
  if ((doc == 0 || stop || b->count == b->size) && b->count > 0) {
    const int rc = b->h->ops.addids(b->h, b->count, b->ids, b->scores);
    b->count = 0;
    if (rc != 0) return rc;
  }
  return stop ? 2 : 0;
}

// Without MAX_DOC: the batch's hits inside the window go to the handler.
// 0, 2 when the window's end is passed, or the handler's 1 or 2.
int window(Batch* b, std::int32_t found) {
  const std::int64_t first = b->passed;
  b->passed += found;
  if (b->passed <= b->start) return 0;  // wholly before the window
  const std::int64_t from = first > b->start ? first : b->start;
  std::int64_t to = b->passed - 1;
  if (b->end >= 0 && to > b->end) to = b->end;
  if (to >= from) {
    const auto at = static_cast<std::int32_t>(from - first);
    const int rc = b->h->ops.addkeys(b->h, static_cast<std::int32_t>(to - from + 1), b->keys + at, b->scores + at);
    if (rc != 0) return rc;
  }
  return b->end >= 0 && b->passed > b->end ? 2 : 0;
}

// Without the id flag: keys through the doc id manager, then the heap or
// the window.
int drebqhit(void* user, std::uint32_t doc, std::uint8_t score) {
  auto* b = static_cast<Batch*>(user);
  DrebEngine* e = b->e;
  if (doc != 0 && doc <= b->last) {
    b->ids[b->count] = doc;
    b->scores[b->count++] = score;
  }
  bool done = doc == 0 || doc >= b->last;
  if (done || b->count == b->size) {
    std::int32_t found = 0;
    int rc = 0;
    if (b->count > 0) {
      rc = e->docids->keys(e->docids, b->count, b->ids, &found, b->keys, b->scores, b->restrict_table);
      if (rc == 1) return 1;
      if (rc == 2) done = true;
    }
    b->count = 0;
    if (b->n > 0) {
      for (std::int32_t i = 0; i < found; ++i) hpush(b, b->keys[i], b->scores[i]);
    } else if (found > 0) {
      rc = window(b, found);
      if (rc == 1) return 1;
      if (rc == 2) done = true;
    }
  }
  if (done && b->hlen > 0) {
    const int rc = hflush(b);
    if (rc != 0) return rc;
  }
  return done ? 2 : 0;
}

// The engine's index for the readers, or 1 with the error pushed: the
// indexer's current table with the columns of its description, first_doc
// fetched unsigned, and the stored query manager's results table.
int describe(DrebEngine* e, DrebyIndex* out) {
  *out = DrebyIndex{};
  DrebiIndexer* x = e->indexer;
  const DrudTable* t = drebitable(x);
  if (t->name == nullptr)
    return druepushint(e->kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__,
                       {plat::arg_text("index table not bound")});
  out->table = t->name;
  out->word_text = t->columns[0].name;
  out->first_doc = t->columns[1].name;
  out->word_info = t->columns[3].name;
  out->first_doc_type = vci::kExtUnsigned;
  out->scheme = x->scheme;
  out->home = &e->rows_home;
  const DrebsManager* s = e->queries;
  if (s == nullptr) return 0;
  if (s->results.name == nullptr)
    return druepushint(e->kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__,
                       {plat::arg_text("results table not bound")});
  out->sqe_table = s->results.name;
  out->sqe_name = s->sqrcols[kDrebsQname].name;
  out->sqe_session = s->sqrcols[kDrebsSid].name;
  out->sqe_first_doc = s->sqrcols[kDrebsFirst].name;
  out->sqe_result = s->sqrcols[kDrebsResult].name;
  return 0;
}

// Runs the built tree into the handler; the handler's finish at the end.
int collect(Batch* b, DryTree* tree, std::int32_t idflag, std::int32_t first) {
  const std::uint32_t from = first > 0 ? static_cast<std::uint32_t>(first) : 0;
  const int rc = drebevalget()->hits(tree, from, idflag != 0 ? drebqwin : drebqhit, b);
  if (rc != 0 && rc != 2) return 1;
  return b->h->ops.finish(b->h) == 1 ? 1 : 0;
}

// The stored query manager, or 10830 when the engine keeps none.
int noqueries(DrebEngine* e) {
  if (e->queries != nullptr) return 0;
  return missing(e->kh, "stored query expressions");
}

// The high-water mark into the manager, then evaluate and save.
int evaluate(DrebEngine* e, const char* name, const char* sid, void* parser) {
  std::uint32_t mark = 0;
  if (e->docids->hwm(e->docids, &mark) != 0) return 1;
  if (e->queries->set(e->queries, mark) != 0) return 1;
  return e->queries->eval(e->queries, name, sid, e, parser);
}

}  // namespace

int drebindex(void* engine, DrebyIndex* out) { return describe(self(engine), out); }

int drebqry(void* obj, void* parser, void* handler, void*, std::int32_t idflag, std::int32_t first, std::int32_t last,
            const char* restrict_table, std::int32_t maxdoc, std::int32_t window_a, std::int32_t window_b) {
  DrebEngine* e = self(obj);
  KernelHandle* kh = e->kh;
  const DrebEval* ev = drebevalget();
  if (ev->create == nullptr) return missing(kh, "the text query");
  if (handler == nullptr || e->docids == nullptr)
    return druepushint(kh, 0, kDrgInternal, plat::kKindError, kSrc, __LINE__,
                       {plat::arg_text(handler == nullptr ? "no result handler" : "engine not bound")});
  if (e->docids->cls(e->docids) != 0) return 1;
  DrebyIndex index{};
  if (describe(e, &index) != 0) return 1;
  DryTree* tree = nullptr;
  if (ev->create(kh, e->heap, parser, &index, kDryModeIndex, nullptr, &tree) != 0) return 1;

  // The batch's arrays (13 KB) are left as they come: every entry is
  // written before it is read, and a query of a few hits touches a few.
  auto* b = static_cast<Batch*>(drumget(kh, kh->heaps, e->heap, sizeof(Batch), DRUM_HERE));
  int rc = b == nullptr ? 1 : 0;
  if (rc == 0) {
    b->count = 0;
    b->passed = 0;
    b->hkeys = nullptr;
    b->hscores = nullptr;
    b->hlen = 0;
    b->e = e;
    b->h = static_cast<DrrHead*>(handler);
    const int size = b->h->ops.batch(b->h);
    b->size = size > 0 && size < kBatchMax ? size : kBatchMax;
    b->last = static_cast<std::uint32_t>(last);
    b->restrict_table = restrict_table;
    b->n = idflag == 0 && maxdoc > 0 ? maxdoc : 0;
    b->start = idflag == 0 && window_a > 0 ? window_a - 1 : 0;
    b->end = idflag == 0 && window_b > 0 ? window_b - 1 : -1;
    if (b->n > 0) {
      b->hkeys = static_cast<char**>(
          drumalloc(kh, kh->heaps, e->heap, static_cast<std::size_t>(b->n), sizeof(char*), DRUM_HERE));
      b->hscores = b->hkeys == nullptr ? nullptr
                                       : static_cast<std::uint8_t*>(drumalloc(
                                             kh, kh->heaps, e->heap, static_cast<std::size_t>(b->n), 1, DRUM_HERE));
      if (b->hscores == nullptr) rc = 1;
    }
  }
  if (rc == 0) rc = collect(b, tree, idflag, first);
  // The key map's lookup of the hits' keys may stop before its query's
  // last row.  Left running, it would keep its read open on the
  // connection it ran on: on the session's own, when the handler's
  // transaction was open (a rewritten statement's run), past that
  // transaction's commit, where every later change of the session failed
  // at once once another session had committed.
  if (e->docids->cls(e->docids) != 0) rc = 1;
  if (b != nullptr) {
    if (b->hkeys != nullptr) drumfree(kh, kh->heaps, e->heap, &b->hkeys);
    if (b->hscores != nullptr) drumfree(kh, kh->heaps, e->heap, &b->hscores);
    drumfree(kh, kh->heaps, e->heap, &b);
  }
  if (ev->free(tree) != 0) rc = 1;
  return rc;
}

int drebsqst(void* obj, const char* name, const char* sid, const char* text, void* parser, std::int32_t shared) {
  DrebEngine* e = self(obj);
  if (noqueries(e) != 0) return 1;
  if (e->queries->stq(e->queries, name, sid, text, shared) != 0) return 1;
  return evaluate(e, name, sid, parser);
}

int drebsqdr(void* obj, const char* name, const char* sid, std::int32_t privilege) {
  DrebEngine* e = self(obj);
  if (noqueries(e) != 0) return 1;
  return e->queries->drq(e->queries, name, sid, privilege);
}

int drebsqrf(void* obj, const char* name, const char* sid, void* parser, std::int16_t clear) {
  DrebEngine* e = self(obj);
  if (noqueries(e) != 0) return 1;
  if (clear != 0 && e->queries->clr(e->queries, name, sid) != 0) return 1;
  return evaluate(e, name, sid, parser);
}

int drebsqpg(void* obj, const char* sid) {
  DrebEngine* e = self(obj);
  if (noqueries(e) != 0) return 1;
  return e->queries->purge(e->queries, sid);
}

int drebsqck(void* obj, const char* name, const char* sid, char* buf, std::int16_t size, const char* outer) {
  DrebEngine* e = self(obj);
  if (noqueries(e) != 0) return 1;
  return e->queries->chk(e->queries, name, sid, buf, size, outer);
}

int dreblik(void* obj, const char* const* patterns, std::int32_t npatterns, void* buffer, void* words,
            std::int32_t* nwords, std::int32_t max) {
  DrebEngine* e = self(obj);
  return e->indexer->ops.like(e->indexer, patterns, npatterns, static_cast<DrubBuffer*>(buffer),
                              static_cast<const char**>(words), nwords, max);
}
