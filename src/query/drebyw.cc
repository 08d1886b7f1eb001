// The word-set readers: PREFIX (every indexed word beginning with a text)
// and EQUIVALENCE (a list of words), presented as if they were one word.
//
// In index mode the reader keeps one stream per word (PREFIX first lists
// the indexed words that begin with its text) and takes each word's rows
// through the tree's shared statement (drebyrows), a few rows at a time,
// ordered by first_doc.  Rows are taken lazily: a word is asked for its
// next rows only when the merged document stream reaches the first_doc of
// the row it delivered last (the reader's limit is the smallest of them),
// since a document below the limit can no longer appear in a row not yet
// taken.  Each row taken is copied into a posting buffer (recycled
// through a free list) and decoded there; the buffers are merged by
// document for slots 0 and 1 and by position for slot 2.  The reader
// holds no cursor between batches.
//
// A wildcard or stem query makes a set of hundreds or thousands of words,
// each with a buffer or more, so neither the buffers nor the words are
// walked whole for each document: the buffers that still hold documents
// form a heap on their current document (of the slot that merged last),
// so that a document costs the buffers that stand on it and a logarithm
// of the others, and the words that may deliver further rows a heap on
// the first_doc of the row each took last, so that the words the merge
// has reached are found without passing the others.
#include <algorithm>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "query/dreby.h"
#include "query/drpz.h"

namespace {

constexpr std::uint32_t kBufferRoom = 256;   // a posting buffer's first bytes (it grows by doubling)
constexpr std::size_t kStatementSize = 512;  // the PREFIX word list's statement
constexpr std::size_t kWordRow = 65;         // a stored word with its NUL (word_text holds 64 bytes)
constexpr int kWordRows = 256;               // stored words of one fetch

// One word of the set and the first_doc of the row it delivered last.
struct Stream {
  const char* word;         // the word (one of the reader's own copies)
  std::uint32_t first_doc;  // first_doc of the row taken last, 0 before the first
  bool active;              // the word may deliver further rows
};

// One fetched row and its decoder.
struct Buf {
  std::uint8_t* bytes;             // copy of the row: `room`, or a block of its own for a longer row
  std::uint32_t capacity;          // bytes at `bytes`
  DrebcReader rd;                  // decoder over the copy
  std::uint32_t doc0;              // slot 0: current document, 0 = move on at the next call
  std::uint32_t count;             // slot 0: its occurrence count
  std::uint32_t doc1;              // slots 1, 2: current document, 0 = used up or move on
  std::uint32_t pos;               // slot 2: current position, 0 = move on at the next call
  DrebcAttached l1, l2;            // slot 2: the lists of that position
  Buf* next;                       // next buffer of its list
  std::uint8_t room[kBufferRoom];  // a row of up to kBufferRoom bytes (most rows of a large set are a few bytes)
};

// Buffers are made kSlabBufs at a time and kept until the reader closes:
// a set of a thousand words takes a buffer or more a word, and an
// allocation and a free for each (and for its bytes) cost a wildcard query
// of many words more than its decoding.
constexpr std::int32_t kSlabBufs = 32;
struct Slab {
  Slab* next;           // the slab made before
  std::int32_t used;    // buffers handed out
  Buf bufs[kSlabBufs];  // left as they come until handed out
};

// An entry of the buffers' heap: the buffer's current document in the
// merge the heap is ordered for, kept beside it, so that sifting compares
// the heap's own entries and does not reach into the buffers.
struct Entry {
  std::uint32_t doc;  // docof(b, order): 0 = the buffer moves on at the next call
  Buf* b;
};

struct WordSet {
  DryNode n;              // common part (kind 21 or 24)
  DrebyShared* shared;    // the tree's statement (index mode)
  Stream* streams;        // one per word (index mode)
  std::int32_t nstreams;  // entries of `streams`
  Stream** due;           // the words that may deliver further rows: a heap on first_doc
  std::int32_t ndue;      // entries of `due`
  std::int32_t scheme;    // coding scheme
  Entry* bufs;            // buffers that still hold documents: a heap on the document of slot `order`
  std::int32_t nbufs;     // entries of `bufs`
  std::int32_t capbufs;   // room of `bufs`
  std::int32_t order;     // 0: `bufs` is ordered on doc0, 1: on doc1, -1: not yet
  Buf* spare;             // buffers kept for reuse
  Slab* slabs;            // where the buffers live, newest first
  std::uint32_t limit;    // smallest first_doc taken last among active words
  std::uint8_t more;      // some word may still deliver rows
  char* prefix;           // PREFIX: own copy of the prefix
  char** words;           // own copies of the words (EQUIVALENCE: its non-stop words;
                          //   PREFIX: the indexed words with the prefix), then null
  std::int32_t nwords;    // entries of `words`
  bool packed;            // the words' texts lie in the block of `words` (an EQUIVALENCE's), not each in its own
  DryDocIndex* dwi;       // one-document mode
  DryDocLookup* lookup;   // ... and the lookup (null: no occurrence)
};

WordSet* ws(DryNode* n) { return reinterpret_cast<WordSet*>(n); }

// The current document of `b` in the merge of slot `order`; 0: the
// buffer moves on at the merge's next call (it sorts first).
std::uint32_t docof(const Buf* b, std::int32_t order) { return order == 0 ? b->doc0 : b->doc1; }

void buf_down(WordSet* w, std::int32_t i) {
  Entry* h = w->bufs;
  const std::int32_t n = w->nbufs;
  const Entry e = h[i];
  for (;;) {
    std::int32_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && h[c + 1].doc < h[c].doc) ++c;
    if (h[c].doc >= e.doc) break;
    h[i] = h[c];
    i = c;
  }
  h[i] = e;
}

void buf_up(WordSet* w, std::int32_t i) {
  Entry* h = w->bufs;
  const Entry e = h[i];
  while (i > 0) {
    const std::int32_t parent = (i - 1) / 2;
    if (h[parent].doc <= e.doc) break;
    h[i] = h[parent];
    i = parent;
  }
  h[i] = e;
}

// Orders the buffers on the documents of slot `order`.
void buf_order(WordSet* w, std::int32_t order) {
  w->order = order;
  for (std::int32_t i = 0; i < w->nbufs; ++i) w->bufs[i].doc = docof(w->bufs[i].b, order);
  for (std::int32_t i = w->nbufs / 2; i-- > 0;) buf_down(w, i);
}

// The buffer first in the heap goes to the spare list.
void buf_drop_first(WordSet* w) {
  Buf* b = w->bufs[0].b;
  b->next = w->spare;
  w->spare = b;
  w->bufs[0] = w->bufs[--w->nbufs];
  if (w->nbufs > 0) buf_down(w, 0);
}

// Copies a fetched row into a buffer put into the heap (first: it moves on
// at the next merge).
int take_row(KernelHandle* kh, plat::Heap* heap, WordSet* w, const std::uint8_t* bytes, std::uint32_t length) {
  if (w->nbufs == w->capbufs) {
    const std::int32_t cap = w->capbufs == 0 ? 16 : 2 * w->capbufs;
    void* grown = drumrealloc(kh, kh->heaps, heap, w->bufs, static_cast<std::size_t>(cap) * sizeof(Entry), DRUM_HERE);
    if (grown == nullptr) return 1;
    w->bufs = static_cast<Entry*>(grown);
    w->capbufs = cap;
  }
  Buf* b = w->spare;
  if (b != nullptr) {
    w->spare = b->next;
  } else {
    if (w->slabs == nullptr || w->slabs->used == kSlabBufs) {
      auto* slab = static_cast<Slab*>(drumget(kh, kh->heaps, heap, sizeof(Slab), DRUM_HERE));
      if (slab == nullptr) return 1;
      slab->next = w->slabs;
      slab->used = 0;
      w->slabs = slab;
    }
    b = &w->slabs->bufs[w->slabs->used++];
    b->bytes = b->room;
    b->capacity = kBufferRoom;
  }
  b->next = nullptr;
  b->doc0 = b->count = b->doc1 = b->pos = 0;
  w->bufs[w->nbufs++] = Entry{0, b};
  buf_up(w, w->nbufs - 1);
  // A row longer than the buffer's room gets a block of its own, kept
  // with the buffer for the rows it takes later.
  if (b->capacity < length) {
    std::uint32_t cap = b->capacity;
    while (cap < length && cap <= UINT32_MAX / 2) cap *= 2;
    if (cap < length) cap = length;
    void* grown = drumrealloc(kh, kh->heaps, heap, b->bytes == b->room ? nullptr : b->bytes, cap, DRUM_HERE);
    if (grown == nullptr) return 1;
    b->bytes = static_cast<std::uint8_t*>(grown);
    b->capacity = cap;
  }
  std::memcpy(b->bytes, bytes, length);
  return drebcopen(kh, &b->rd, b->bytes, length);
}

void due_down(WordSet* w, std::int32_t i) {
  Stream** h = w->due;
  const std::int32_t n = w->ndue;
  Stream* s = h[i];
  for (;;) {
    std::int32_t c = 2 * i + 1;
    if (c >= n) break;
    if (c + 1 < n && h[c + 1]->first_doc < h[c]->first_doc) ++c;
    if (h[c]->first_doc >= s->first_doc) break;
    h[i] = h[c];
    i = c;
  }
  h[i] = s;
}

// drebywfill: takes further rows of the words the merge has reached (each
// word's rows one batch after another, so that a full batch's statement
// fetches on), then the new limit.
int fill(KernelHandle* kh, plat::Heap* heap, WordSet* w) {
  const std::uint32_t limit = w->limit;
  while (w->ndue > 0 && limit >= w->due[0]->first_doc) {
    Stream* s = w->due[0];
    while (s->active && limit >= s->first_doc) {
      DrebyBatch b;
      if (drebyrows(w->shared, s->word, s->first_doc, &b) != 0) return 1;
      for (std::int32_t r = 0; r < b.count; ++r)
        if (take_row(kh, heap, w, b.bytes[r], b.lens[r]) != 0) return 1;
      if (b.count > 0) s->first_doc = b.first_docs[b.count - 1];
      // A batch cut short by a long row is not the end of the word's rows.
      if (b.end || b.count == 0) s->active = false;
    }
    if (!s->active) w->due[0] = w->due[--w->ndue];
    if (w->ndue > 0) due_down(w, 0);
  }
  w->limit = w->ndue > 0 ? w->due[0]->first_doc : 0;
  if (w->ndue == 0) w->more = 0;
  return 0;
}

// The sum of the counts of the buffers that stand on `doc` (the heap's
// first ones, from index i on), each set to move on at the next call.
std::uint32_t take_doc(WordSet* w, std::int32_t i, std::uint32_t doc) {
  if (i >= w->nbufs || w->bufs[i].doc != doc) return 0;
  Buf* b = w->bufs[i].b;
  std::uint32_t sum = b->count;
  b->doc0 = w->bufs[i].doc = 0;  // below every document: the heap stays ordered
  return sum + take_doc(w, 2 * i + 1, doc) + take_doc(w, 2 * i + 2, doc);
}

// The merge of slots 0 (`scored`) and 1.
int merge(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, bool scored) {
  WordSet* w = ws(node);
  if (node->state == kDryEnded) return 0;
  const std::int32_t order = scored ? 0 : 1;
  if (w->order != order) buf_order(w, order);
  std::uint32_t cand = node->doc;
  for (;;) {
    if (w->limit <= cand && w->more && fill(kh, heap, w) != 0) return 1;
    const std::uint32_t t = target;
    // The buffers below the target, or told to move on, first in the heap.
    while (w->nbufs > 0) {
      if (w->bufs[0].doc != 0 && w->bufs[0].doc >= t) break;
      Buf* b = w->bufs[0].b;
      std::uint32_t pair[2] = {0, 0};
      const int r = scored ? drebcfreq(&b->rd, w->scheme, pair, t) : drebcskip(&b->rd, w->scheme, &pair[0], t);
      if (r == 1) return 1;
      if (r == 2) {
        buf_drop_first(w);
        continue;
      }
      (scored ? b->doc0 : b->doc1) = w->bufs[0].doc = pair[0];
      b->count = pair[1];
      b->pos = 0;
      buf_down(w, 0);
    }
    if (w->nbufs == 0) {
      if (!w->more) {
        node->state = kDryEnded;
        return 0;
      }
      cand = w->limit;
      continue;
    }
    cand = w->bufs[0].doc;
    if (w->limit <= cand && w->more) continue;
    if (scored) {
      const std::uint32_t sum = take_doc(w, 0, cand);
      node->score = sum >= 10 ? 100 : static_cast<std::int32_t>(10 * sum);
    } else {
      node->pos = 0;
    }
    node->doc = cand;
    return 0;
  }
}

int set_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  return merge(kh, heap, node, target, true);
}

int set_nextid(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  return merge(kh, heap, node, target, false);
}

int set_pos(KernelHandle*, plat::Heap*, DryNode* node, std::uint32_t target, int) {
  WordSet* w = ws(node);
  Buf* best = nullptr;
  // The buffers on the document are the heap's first (it is ordered on doc1
  // after slot 1): one used up here moves to document 0, still first.
  for (std::int32_t i = 0; i < w->nbufs; ++i) {
    Buf* b = w->bufs[i].b;
    if (b->doc1 == 0 || b->doc1 != node->doc) continue;
    if (b->pos == 0 || b->pos < target) {
      DrebcEntry e{b->doc1, 0, &b->l1, &b->l2};
      const int r = drebcpos(&b->rd, w->scheme, &e, target);
      if (r == 1) return 1;
      if (r == 2) {
        b->doc1 = 0;
        if (w->order == 1) w->bufs[i].doc = 0;
        continue;
      }
      b->pos = e.pos;
    }
    if (best == nullptr || b->pos < best->pos) best = b;
  }
  if (best == nullptr) {
    node->pos = 0;
    return 2;
  }
  node->pos = best->pos;
  if (node->list1 != nullptr) *node->list1 = best->l1;
  if (node->list2 != nullptr) *node->list2 = best->l2;
  best->pos = 0;
  return 0;
}

int set_occur(KernelHandle*, plat::Heap*, DryNode* node, std::uint32_t target, int) {
  WordSet* w = ws(node);
  return drebyoccur(node, w->dwi, w->lookup, target);
}

// drebywclose: the lookup, the buffers, the words, the reader.
int set_close(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode) {
  WordSet* w = ws(node);
  if (mode == kDryModeDoc && w->lookup != nullptr) w->dwi->ops.release(w->dwi, &w->lookup);
  if (w->streams != nullptr) drumfree(kh, kh->heaps, heap, &w->streams);
  if (w->due != nullptr) drumfree(kh, kh->heaps, heap, &w->due);
  if (w->bufs != nullptr) drumfree(kh, kh->heaps, heap, &w->bufs);
  while (w->slabs != nullptr) {
    Slab* slab = w->slabs;
    w->slabs = slab->next;
    for (std::int32_t i = 0; i < slab->used; ++i)
      if (slab->bufs[i].bytes != slab->bufs[i].room) drumfree(kh, kh->heaps, heap, &slab->bufs[i].bytes);
    drumfree(kh, kh->heaps, heap, &slab);
  }
  if (w->prefix != nullptr) drumfree(kh, kh->heaps, heap, &w->prefix);
  if (w->words != nullptr) {
    for (int i = 0; !w->packed && i < w->nwords; ++i)
      if (w->words[i] != nullptr) drumfree(kh, kh->heaps, heap, &w->words[i]);
    drumfree(kh, kh->heaps, heap, &w->words);
  }
  if (node->stops != nullptr) drumfree(kh, kh->heaps, heap, &node->stops);
  drumfree(kh, kh->heaps, heap, &w);
  return 0;
}

int prefix_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s PREFIX docid=%d term=%s", dryindent(depth), kDryBlanks, "drebypprint",
                      drydocid(n), ws(n)->prefix);
}

int equiv_dump(std::FILE* out, DryNode* n, int depth) {
  const WordSet* w = ws(n);
  return std::fprintf(dryout(out), "\n%.*s%s EQUIVALENCE docid=%d terms=%s ...", dryindent(depth), kDryBlanks,
                      "drebyeprint", drydocid(n), w->words != nullptr && w->words[0] != nullptr ? w->words[0] : "");
}

constexpr DryTemplate kPrefix = {
    1, kDryKindPrefix, 0, {set_next, set_nextid, set_pos, set_occur, set_close, prefix_dump}};
constexpr DryTemplate kEquiv = {1, kDryKindEquiv, 0, {set_next, set_nextid, set_pos, set_occur, set_close, equiv_dump}};

char* copy_text(KernelHandle* kh, plat::Heap* heap, const char* text);

// One stream per distinct word of w->words, each from the word's first
// row, over the tree's shared statement.  A word given twice ("mail =
// mail", or what the lexer makes of "{e-mail}") has its rows read once,
// as one statement over both would.
int streams(DryTree* tree, const DrebyIndex* ix, WordSet* w) {
  KernelHandle* kh = tree->kh;
  w->shared = drebyshared(tree, ix);
  if (w->shared == nullptr) return 1;
  if (w->nwords > 0) {
    w->streams = static_cast<Stream*>(drumalloc(kh, kh->heaps, tree->heap, w->nwords, sizeof(Stream), DRUM_HERE));
    if (w->streams == nullptr) return 1;
  }
  for (std::int32_t i = 0; i < w->nwords; ++i) w->streams[i] = Stream{w->words[i], 0, true};
  // An expansion's words stand in the tree in order, and an EQUIVALENCE
  // holds them the other way round: reversed in one pass then, sorted only
  // when they are in neither order.
  const auto before = [](const Stream& a, const Stream& b) { return std::strcmp(a.word, b.word) < 0; };
  const auto after = [](const Stream& a, const Stream& b) { return std::strcmp(a.word, b.word) > 0; };
  if (std::is_sorted(w->streams, w->streams + w->nwords, after))
    std::reverse(w->streams, w->streams + w->nwords);
  else if (!std::is_sorted(w->streams, w->streams + w->nwords, before))
    std::sort(w->streams, w->streams + w->nwords, before);
  const Stream* end = std::unique(w->streams, w->streams + w->nwords,
                                  [](const Stream& a, const Stream& b) { return std::strcmp(a.word, b.word) == 0; });
  w->nstreams = static_cast<std::int32_t>(end - w->streams);
  w->more = w->nstreams > 0 ? 1 : 0;
  if (w->nstreams > 0) {
    // Every word is due from its first row: any order is a heap.
    w->due = static_cast<Stream**>(drumalloc(kh, kh->heaps, tree->heap, w->nstreams, sizeof(Stream*), DRUM_HERE));
    if (w->due == nullptr) return 1;
    for (std::int32_t i = 0; i < w->nstreams; ++i) w->due[i] = &w->streams[i];
    w->ndue = w->nstreams;
  }
  return 0;
}

// Appends own copies of the fetched words rows[0 .. n-1] to w->words
// (null-ended).  0 or 1.
int add_words(KernelHandle* kh, plat::Heap* heap, WordSet* w, const char (*rows)[kWordRow], std::int32_t n) {
  if (n == 0) return 0;
  void* grown = drumrealloc(kh, kh->heaps, heap, w->words, static_cast<std::size_t>(w->nwords + n + 1) * sizeof(char*),
                            DRUM_HERE);
  if (grown == nullptr) return 1;
  w->words = static_cast<char**>(grown);
  for (std::int32_t i = 0; i < n; ++i) {
    w->words[w->nwords] = copy_text(kh, heap, rows[i]);
    if (w->words[w->nwords] == nullptr) return 1;
    w->words[++w->nwords] = nullptr;
  }
  return 0;
}

// drebypstmt: the indexed words that begin with the prefix, read once on
// a cursor of their own (closed again), then one stream per word.
int prefix_words(void* data, DryTree* tree, WordSet* w) {
  KernelHandle* kh = tree->kh;
  auto* ix = static_cast<const DrebyIndex*>(data);
  char sql[kStatementSize];
  if (drufmt(kh->formatter, sql, sizeof sql, "SELECT DISTINCT %(2)s FROM %(1)s WHERE %(2)s LIKE :word || '%(3)s'",
             {plat::arg_text(ix->table), plat::arg_text(ix->word_text), plat::arg_text("%")}) < 0)
    return dryfail(kh, kDrebySrc, __LINE__, "PREFIX statement does not fit");
  auto* rows = static_cast<char(*)[kWordRow]>(drumalloc(kh, kh->heaps, tree->heap, kWordRows, kWordRow, DRUM_HERE));
  if (rows == nullptr) return 1;
  vci::CursorArea cda;
  int rc = druoopn(&cda, kh->connection) != 0 ? druedb(kh, cda.return_code) : 0;
  const bool open = rc == 0;
  if (rc == 0 && (VPARSE(&cda, sql, -1, 0, 2) != 0 ||
                  VBNDRV(&cda, ":word", -1, w->prefix, static_cast<std::int32_t>(std::strlen(w->prefix) + 1),
                         vci::kExtString) != 0 ||
                  VDEFIN(&cda, 1, rows, kWordRow, vci::kExtString) != 0 || VEXN(&cda, 1, 0) != 0))
    rc = druedb(kh, cda.return_code);
  while (rc == 0) {
    const std::uint32_t before = cda.rows_processed;
    const int f = VFEN(&cda, kWordRows);
    if (f != 0 && f != kDrebyNoRow) {
      rc = druedb(kh, f);
      break;
    }
    rc = add_words(kh, tree->heap, w, rows, static_cast<std::int32_t>(cda.rows_processed - before));
    if (f == kDrebyNoRow) break;
  }
  if (open && druocls(&cda) != 0 && rc == 0) rc = druedb(kh, cda.return_code);
  drumfree(kh, kh->heaps, tree->heap, &rows);
  return rc != 0 ? 1 : streams(tree, ix, w);
}

// drebyestmt: one stream per word.
int equiv_words(void* data, DryTree* tree, WordSet* w) {
  if (w->nwords == 0 || w->nwords >= kDrebySetMax)
    return dryfail(tree->kh, kDrebySrc, __LINE__, "equivalence of no words or of 2560 words or more");
  return streams(tree, static_cast<const DrebyIndex*>(data), w);
}

char* copy_text(KernelHandle* kh, plat::Heap* heap, const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(drumalloc(kh, kh->heaps, heap, 1, n, DRUM_HERE));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// drebywnew: the reader with its words, set up for the tree's mode.
using Setup = int (*)(void* data, DryTree* tree, WordSet* w);

DryNode* make_set(void* data, DryTree* tree, const DryTemplate& tmpl, char* prefix, char** words, int nwords,
                  bool packed, Setup setup) {
  KernelHandle* kh = tree->kh;
  DryNode* node = drynode(kh, tree->heap, tmpl, sizeof(WordSet));
  if (node == nullptr) return nullptr;
  WordSet* w = ws(node);
  w->prefix = prefix;
  w->words = words;
  w->nwords = nwords;
  w->packed = packed;
  if (setup(data, tree, w) != 0) {
    // The caller frees the prefix and the words it gave; the words a
    // PREFIX listed go with the reader.
    w->prefix = nullptr;
    if (w->words == words) {
      w->words = nullptr;
      w->nwords = 0;
    }
    set_close(kh, tree->heap, node, tree->mode);
    return nullptr;
  }
  if (tree->mode == kDryModeIndex) w->scheme = static_cast<const DrebyIndex*>(data)->scheme;
  return node;
}

int prefix_doc(void*, DryTree* tree, WordSet* w) {
  w->dwi = tree->dwi;
  return tree->dwi->ops.prefix(tree->dwi, w->prefix, &w->lookup);
}

int equiv_doc(void*, DryTree* tree, WordSet* w) {
  w->dwi = tree->dwi;
  return tree->dwi->ops.lookn(tree->dwi, w->words, w->nwords, &w->lookup);
}

}  // namespace

DryNode* drebypnew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children) {
  KernelHandle* kh = tree->kh;
  const char* text = nullptr;
  if (tree->parser->ops.word(tree->parser, qnode, &text, &tree->block) != 0) return nullptr;
  char* prefix = copy_text(kh, tree->heap, text != nullptr ? text : "");
  if (prefix == nullptr) return nullptr;
  DryNode* node =
      make_set(data, tree, kPrefix, prefix, nullptr, 0, false, tree->mode == kDryModeIndex ? prefix_words : prefix_doc);
  if (node == nullptr) {
    drumfree(kh, kh->heaps, tree->heap, &prefix);
    return nullptr;
  }
  node->nchild = nchild;
  node->children = children;
  return node;
}

DryNode* drebyenew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children) {
  KernelHandle* kh = tree->kh;
  DrpzParser* p = tree->parser;
  // First walk: count the words that are not stop words, their bytes, and
  // the others.
  int words = 0, stops = 0;
  std::size_t bytes = 0;
  for (DrpNode* q = p->ops.child(p, qnode, &tree->block); q != nullptr; q = p->ops.next(p, q, &tree->block)) {
    const char* text = nullptr;
    std::int32_t number = -1;
    if (p->ops.word(p, q, &text, &tree->block) != 0) return nullptr;
    if (tree->mode == kDryModeIndex && p->ops.stopword(p, text != nullptr ? text : "", &number) != 0) return nullptr;
    (number == -1 ? words : stops) += 1;
    if (number == -1) bytes += std::strlen(text != nullptr ? text : "") + 1;
  }
  // The words' array (null-ended) and their texts after it, in one block:
  // a wildcard's set of a thousand words made and freed a block a word.
  char** array = nullptr;
  char* texts = nullptr;
  std::int32_t* list = nullptr;
  DryNode* node = nullptr;
  bool ok = true;
  if (words > 0) {
    const std::size_t head = static_cast<std::size_t>(words + 1) * sizeof(char*);
    ok = (array = static_cast<char**>(drumget(kh, kh->heaps, tree->heap, head + bytes, DRUM_HERE))) != nullptr;
    if (ok) {
      array[words] = nullptr;
      texts = reinterpret_cast<char*>(array) + head;
    }
  }
  if (ok && stops > 0)
    ok = (list = static_cast<std::int32_t*>(
              drumalloc(kh, kh->heaps, tree->heap, stops + 1, sizeof(std::int32_t), DRUM_HERE))) != nullptr;
  // Second walk: both filled from the end, so they hold the words in the
  // reverse of their order in the query.
  if (ok) {
    if (list != nullptr) list[stops] = -1;
    int wi = words, si = stops;
    for (DrpNode* q = p->ops.child(p, qnode, &tree->block); ok && q != nullptr; q = p->ops.next(p, q, &tree->block)) {
      const char* text = nullptr;
      std::int32_t number = -1;
      ok = p->ops.word(p, q, &text, &tree->block) == 0;
      if (text == nullptr) text = "";
      if (ok && tree->mode == kDryModeIndex) ok = p->ops.stopword(p, text, &number) == 0;
      if (!ok) break;
      if (number == -1 && wi > 0) {
        const std::size_t n = std::strlen(text) + 1;
        if (n > bytes) break;  // not the words counted: refused below
        std::memcpy(texts, text, n);
        array[--wi] = texts;
        texts += n;
        bytes -= n;
      } else if (number != -1 && si > 0) {
        list[--si] = number;
      }
    }
    if (ok && wi != 0) ok = dryfail(kh, kDrebySrc, __LINE__, "equivalence words changed between walks") == 0;
  }
  if (ok && words > 0) {
    node = make_set(data, tree, kEquiv, nullptr, array, words, true,
                    tree->mode == kDryModeIndex ? equiv_words : equiv_doc);
    ok = node != nullptr;
  } else if (ok) {
    node = dryswnew(tree, -1);
    ok = node != nullptr;
  }
  if (!ok) {
    if (array != nullptr) drumfree(kh, kh->heaps, tree->heap, &array);
    if (list != nullptr) drumfree(kh, kh->heaps, tree->heap, &list);
    return nullptr;
  }
  node->stops = list;
  node->nchild = nchild;
  node->children = children;
  return node;
}
