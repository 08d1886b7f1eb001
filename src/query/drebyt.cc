// The TERM reader (one word's postings, with its theme form) and the SQE
// reader (a stored query's saved results), and the whole read of a row
// longer than its fetch buffer.
//
// A TERM reader takes its word's rows a batch at a time through the tree's
// shared statement (drebyrows) and copies them into a buffer of its own,
// sized to what it holds:
//
//   rows:  | row 0 | row 1 | ... | row n-1 |   at[r], lens[r], firsts[r]: where row r starts, its bytes, its first_doc
//
// It decodes them there; when the last is used up it asks for the rows
// after the last one's first_doc.  It holds no cursor between batches.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "query/dreby.h"
#include "query/drpz.h"

namespace {

constexpr std::size_t kStatementSize = 512;

struct Term {
  DryNode n;                             // common part (kind 22)
  char* word;                            // own copy of the word
  DrebyShared* shared;                   // the tree's statement (index mode)
  std::uint8_t* rows;                    // copies of the rows of the batch
  std::uint32_t capacity;                // bytes allocated for them
  std::uint32_t at[kDrebyTermRows];      // where each row starts
  std::uint32_t lens[kDrebyTermRows];    // bytes of each row
  std::uint32_t firsts[kDrebyTermRows];  // first_doc of each row
  DrebcReader rd;                        // decoder over the current row
  std::int32_t scheme;                   // coding scheme
  std::int32_t need_row;                 // the next row must be opened first
  std::int32_t row;                      // row of the batch being decoded
  std::int32_t batch;                    // rows of the batch
  bool at_end;                           // the batch holds the word's last row
  std::uint32_t after;                   // first_doc of the batch's last row, 0 before the first
  DryDocIndex* dwi;                      // one-document mode: the word index
  DryDocLookup* lookup;                  // ... and the word's lookup (null: none)
};

Term* term(DryNode* n) { return reinterpret_cast<Term*>(n); }

// drebyfetch: the next row of the batch, taking the next batch when it is
// used up.  0 a row is ready, 2 no further row, 1 failure.
int fetch(KernelHandle* kh, plat::Heap* heap, Term* t) {
  if (++t->row < t->batch) return 0;
  if (t->at_end) return 2;
  DrebyBatch b;
  if (drebyrows(t->shared, t->word, t->after, &b) != 0) return 1;
  std::uint32_t total = 0;
  for (std::int32_t r = 0; r < b.count; ++r) {
    if (b.lens[r] > UINT32_MAX - total) return dryfail(kh, kDrebySrc, __LINE__, "rows too long");
    total += b.lens[r];
  }
  if (total > t->capacity) {
    void* grown = drumrealloc(kh, kh->heaps, heap, t->rows, total, DRUM_HERE);
    if (grown == nullptr) return 1;
    t->rows = static_cast<std::uint8_t*>(grown);
    t->capacity = total;
  }
  std::uint32_t used = 0;
  for (std::int32_t r = 0; r < b.count; ++r) {
    t->at[r] = used;
    t->lens[r] = b.lens[r];
    t->firsts[r] = b.first_docs[r];
    if (b.lens[r] > 0) std::memcpy(t->rows + used, b.bytes[r], b.lens[r]);
    used += b.lens[r];
  }
  t->batch = b.count;
  t->row = 0;
  // A batch cut short by a long row is not the end of the word's rows.
  t->at_end = b.end || b.count == 0;
  if (b.count > 0) t->after = b.first_docs[b.count - 1];
  return t->row < t->batch ? 0 : 2;
}

// Opens the decoder over the current row.
int open_row(KernelHandle* kh, Term* t) { return drebcopen(kh, &t->rd, t->rows + t->at[t->row], t->lens[t->row]); }

// Passes the rows of the batch that lie wholly below `target`, undecoded:
// the rows of a word hold ascending, disjoint runs of documents, each
// from its first_doc, so a row followed by one whose first_doc is at or
// below the target holds no document the walk wants.  True when the
// current row changed (it is to be opened).
bool pass_rows(Term* t, std::uint32_t target) {
  const std::int32_t from = t->row;
  while (t->row + 1 < t->batch && t->firsts[t->row + 1] <= target) ++t->row;
  return t->row != from;
}

enum class Walk { kFreq, kWeight, kSkip };

// The shared walk of slots 0 and 1: the next document at or after the
// target into the node, with the count (or weight) of its entries.
int walk(KernelHandle* kh, plat::Heap* heap, Term* t, std::uint32_t target, Walk how, std::uint32_t* value) {
  for (;;) {
    if (t->n.state == kDryEnded) return 0;
    if (t->need_row) {
      const int r = fetch(kh, heap, t);
      if (r == 1) return 1;
      if (r == 2) {
        t->n.state = kDryEnded;
        return 0;
      }
      pass_rows(t, target);
      if (open_row(kh, t) != 0) return 1;
      t->need_row = 0;
    } else if (pass_rows(t, target) && open_row(kh, t) != 0) {
      return 1;
    }
    const std::uint32_t goal = target;
    std::uint32_t pair[2] = {0, 0};
    int r;
    if (how == Walk::kFreq) {
      r = drebcfreq(&t->rd, t->scheme, pair, goal);
    } else if (how == Walk::kWeight) {
      r = drebcwgt(&t->rd, t->scheme, pair, goal);
    } else {
      r = drebcskip(&t->rd, t->scheme, &pair[0], goal);
    }
    if (r == 1) return 1;
    if (r == 2) {
      t->need_row = 1;
      continue;
    }
    t->n.doc = pair[0];
    *value = pair[1];
    return 0;
  }
}

int term_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  std::uint32_t count = 0;
  if (walk(kh, heap, term(node), target, Walk::kFreq, &count) != 0) return 1;
  if (node->state != kDryEnded) node->score = count >= 10 ? 100 : static_cast<std::int32_t>(10 * count);
  return 0;
}

int theme_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  std::uint32_t sum = 0;
  if (walk(kh, heap, term(node), target, Walk::kWeight, &sum) != 0) return 1;
  if (node->state != kDryEnded) {
    const double s = sum * 100.0 / 64.0;
    node->score = s >= 100.0 ? 100 : static_cast<std::int32_t>(s);
  }
  return 0;
}

int term_nextid(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  std::uint32_t unused = 0;
  if (walk(kh, heap, term(node), target, Walk::kSkip, &unused) != 0) return 1;
  node->pos = 0;
  return 0;
}

int term_pos(KernelHandle*, plat::Heap*, DryNode* node, std::uint32_t target, int) {
  Term* t = term(node);
  if (node->state == kDryEnded || t->need_row) return 2;
  DrebcEntry e{node->doc, 0, node->list1, node->list2};
  const int r = drebcpos(&t->rd, t->scheme, &e, target);
  if (r == 0) node->pos = e.pos;
  return r;
}

int term_occur(KernelHandle*, plat::Heap*, DryNode* node, std::uint32_t target, int) {
  Term* t = term(node);
  return drebyoccur(node, t->dwi, t->lookup, target);
}

int term_close(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode) {
  Term* t = term(node);
  if (mode != kDryModeIndex && t->lookup != nullptr) t->dwi->ops.release(t->dwi, &t->lookup);
  if (t->word != nullptr) drumfree(kh, kh->heaps, heap, &t->word);
  if (t->rows != nullptr) drumfree(kh, kh->heaps, heap, &t->rows);
  return drumfree(kh, kh->heaps, heap, &t);
}

int term_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s TERM docid=%d term=%s", dryindent(depth), kDryBlanks, "drebytprint",
                      drydocid(n), term(n)->word);
}

constexpr DryTemplate kTerm = {
    1, kDryKindTerm, 0, {term_next, term_nextid, term_pos, term_occur, term_close, term_dump}};
constexpr DryTemplate kTheme = {
    1, kDryKindTerm, 0, {theme_next, term_nextid, term_pos, term_occur, term_close, term_dump}};

// ---- SQE ----

struct Sqe {
  DryNode n;                       // common part (kind 25)
  char* name;                      // own copy of the stored query's name
  vci::CursorArea cda;             // the statement
  bool open;                       // the cursor is open
  std::uint8_t row[kDrebyRowMax];  // one fetched row
  std::uint16_t len;               // its bytes
  std::int16_t ind;                // its indicator
  DrebyLong whole;                 // a row read whole
  const std::uint8_t* rp;          // read position in the current row
  const std::uint8_t* rend;        // its end
  std::uint8_t need_fetch;         // the next row must be fetched first
};

Sqe* sqe(DryNode* n) { return reinterpret_cast<Sqe*>(n); }

int sqe_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int) {
  Sqe* q = sqe(node);
  node->doc = 0;
  node->score = 0;
  for (;;) {
    if (q->need_fetch) {
      const int rc = VFETCH(&q->cda);
      if (rc == kDrebyNoRow) {
        node->state = kDryEnded;
        return 0;
      }
      if (rc != 0 && rc != kDrebyCut) return druedb(kh, rc);
      if (rc == kDrebyCut) {
        if (drebylong(kh, heap, &q->cda, 1, &q->whole) != 0) return 1;
        q->rp = q->whole.bytes;
        q->rend = q->whole.bytes + q->whole.length;
      } else {
        q->rp = q->row;
        q->rend = q->row + q->len;
      }
      q->need_fetch = 0;
    }
    // Entries: a document id in four bytes, most significant first, then
    // a score byte; a zero id ends the row.
    if (q->rend - q->rp < 4) return dryfail(kh, kDrebySrc, __LINE__, "stored query result row cut short");
    const std::uint32_t id =
        (std::uint32_t{q->rp[0]} << 24) | (std::uint32_t{q->rp[1]} << 16) | (std::uint32_t{q->rp[2]} << 8) | q->rp[3];
    q->rp += 4;
    if (id == 0) {
      q->need_fetch = 1;
      continue;
    }
    if (q->rp >= q->rend) return dryfail(kh, kDrebySrc, __LINE__, "stored query result row cut short");
    const std::uint8_t score = *q->rp++;
    if (id < target) continue;
    node->doc = id;
    node->score = score;
    return 0;
  }
}

int sqe_close(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode) {
  Sqe* q = sqe(node);
  if (mode == kDryModeDoc) return 1;
  if (q->open && druocls(&q->cda) != 0) return druedb(kh, q->cda.return_code);
  if (q->name != nullptr) drumfree(kh, kh->heaps, heap, &q->name);
  drebylongfree(kh, heap, &q->whole);
  return drumfree(kh, kh->heaps, heap, &q);
}

int sqe_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s SQE docid=%d qname=%s ...", dryindent(depth), kDryBlanks, "drebysprint",
                      drydocid(n), sqe(n)->name);
}

constexpr DryTemplate kSqe = {
    1, kDryKindSqe, 0, {sqe_next, dryunsupported, dryunsupported, dryunsupported, sqe_close, sqe_dump}};

int sqe_statement(KernelHandle* kh, const DrebyIndex* ix, Sqe* q) {
  char sql[kStatementSize];
  if (drufmt(kh->formatter, sql, sizeof sql,
             "SELECT %(2)s FROM %(1)s WHERE %(3)s = UPPER(:qname) and %(4)s IN ('SYSTEM', :sid) ORDER BY %(5)s",
             {plat::arg_text(ix->sqe_table), plat::arg_text(ix->sqe_result), plat::arg_text(ix->sqe_name),
              plat::arg_text(ix->sqe_session), plat::arg_text(ix->sqe_first_doc)}) < 0)
    return dryfail(kh, kDrebySrc, __LINE__, "SQE statement does not fit");
  if (druoopn(&q->cda, kh->connection) != 0) return druedb(kh, q->cda.return_code);
  q->open = true;
  if (VPARSE(&q->cda, sql, -1, 0, 2) != 0 ||
      VBNDRV(&q->cda, ":qname", -1, q->name, static_cast<std::int32_t>(std::strlen(q->name) + 1), vci::kExtString) !=
          0 ||
      VBNDRV(&q->cda, ":sid", -1, kh->session_id, static_cast<std::int32_t>(std::strlen(kh->session_id) + 1),
             vci::kExtString) != 0 ||
      VDEFIN(&q->cda, 1, q->row, kDrebyRowMax, vci::kExtLongRaw, -1, &q->ind, nullptr, -1, -1, &q->len, nullptr) != 0 ||
      VEXN(&q->cda, 1, 0) != 0)
    return druedb(kh, q->cda.return_code);
  return 0;
}

char* copy_text(KernelHandle* kh, plat::Heap* heap, const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(drumalloc(kh, kh->heaps, heap, 1, n, DRUM_HERE));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

}  // namespace

int drebylong(KernelHandle* kh, plat::Heap* heap, vci::CursorArea* cda, int position, DrebyLong* row) {
  constexpr std::uint32_t kPiece = 65536;
  row->length = 0;
  for (;;) {
    if (row->capacity - row->length < kPiece) {
      const std::uint32_t cap = row->capacity == 0 ? 4 * kPiece : 2 * row->capacity;
      if (cap < row->capacity) return dryfail(kh, kDrebySrc, __LINE__, "row too long");
      void* grown = drumrealloc(kh, kh->heaps, heap, row->bytes, cap, DRUM_HERE);
      if (grown == nullptr) return 1;
      row->bytes = static_cast<std::uint8_t*>(grown);
      row->capacity = cap;
    }
    std::uint32_t got = 0;
    const int rc = VFLNG(cda, position, row->bytes + row->length, static_cast<std::int32_t>(kPiece), vci::kExtLongRaw,
                         &got, static_cast<std::int32_t>(row->length));
    row->length += got;
    if (rc == 0 || rc == kDrebyNoRow) return 0;
    if (rc != kDrebyCut) return druedb(kh, rc);
  }
}

void drebylongfree(KernelHandle* kh, plat::Heap* heap, DrebyLong* row) {
  if (row->bytes != nullptr) drumfree(kh, kh->heaps, heap, &row->bytes);
  row->length = row->capacity = 0;
}

DryNode* drebytnew(void* data, DryTree* tree, const char* word) {
  KernelHandle* kh = tree->kh;
  auto* ix = static_cast<const DrebyIndex*>(data);
  DryNode* node = drynode(kh, tree->heap, tree->theme ? kTheme : kTerm, sizeof(Term));
  if (node == nullptr) return nullptr;
  Term* t = term(node);
  t->word = copy_text(kh, tree->heap, word);
  int rc = t->word == nullptr ? 1 : 0;
  if (rc == 0 && tree->mode == kDryModeDoc) {
    // A word the document does not hold is a leaf with no occurrence.
    t->dwi = tree->dwi;
    rc = tree->dwi->ops.look(tree->dwi, t->word, &t->lookup);
  } else if (rc == 0) {
    t->shared = drebyshared(tree, ix);
    rc = t->shared == nullptr ? 1 : 0;
    t->need_row = 1;
    t->row = 0;
    t->batch = 0;
    t->scheme = ix->scheme;
  }
  if (rc != 0) {
    term_close(kh, tree->heap, node, tree->mode);
    return nullptr;
  }
  return node;
}

DryNode* drebysnew(void* data, DryTree* tree, DrpNode* qnode, int nchild, DryNode** children) {
  KernelHandle* kh = tree->kh;
  if (tree->mode == kDryModeDoc) {
    dryfail(kh, kDrebySrc, __LINE__, "stored query results in one-document mode");
    return nullptr;
  }
  const char* name = nullptr;
  if (tree->parser->ops.word(tree->parser, qnode, &name, &tree->block) != 0) return nullptr;
  DryNode* node = drynode(kh, tree->heap, kSqe, sizeof(Sqe));
  if (node == nullptr) return nullptr;
  Sqe* q = sqe(node);
  q->name = copy_text(kh, tree->heap, name != nullptr ? name : "");
  if (q->name == nullptr || sqe_statement(kh, static_cast<const DrebyIndex*>(data), q) != 0) {
    sqe_close(kh, tree->heap, node, kDryModeIndex);
    return nullptr;
  }
  q->need_fetch = 1;
  node->nchild = nchild;
  node->children = children;
  return node;
}
