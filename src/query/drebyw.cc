// The word-set readers: PREFIX (every indexed word beginning with a text)
// and EQUIVALENCE (a list of words), presented as if they were one word.
//
// In index mode the reader selects the rows of all its words with one
// statement (PREFIX) or one statement per 160 words (EQUIVALENCE, the words
// bound in IN lists of 16), each ordered by first_doc.  Rows are fetched
// lazily: a statement is asked for its next row only when the merged
// document stream reaches the first_doc of the row it delivered last (the
// reader's limit), since a document below the limit can no longer appear
// in a row not yet fetched.  Each fetched row is copied into a posting
// buffer (recycled through a free list) and decoded there; the buffers are
// merged by document for slots 0 and 1 and by position for slot 2.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "query/dreby.h"
#include "query/drpz.h"

namespace {

constexpr std::uint32_t kBufferRoom = 65536;     // a posting buffer's bytes for an ordinary row
constexpr std::size_t kGroupSize = 512;          // one IN list's text
constexpr std::size_t kStatementSize = 2048;     // one statement's text

// One statement and the first_doc of the row it fetched last.
struct Stmt {
  vci::CursorArea cda;                   // the statement
  bool open;                             // the cursor is open
  std::uint32_t first_doc;               // first_doc of the row fetched last, 0 before the first
  bool active;                           // the statement may deliver further rows
  std::int16_t nulls[kDrebyStatementWords];  // indicators of the bind values (-1: NULL)
  Stmt* next;                            // next record
};

// One fetched row and its decoder.
struct Buf {
  std::uint8_t* bytes;      // copy of the row
  std::uint32_t capacity;   // bytes allocated
  DrebcReader rd;           // decoder over the copy
  std::uint32_t doc0;       // slot 0: current document, 0 = move on at the next call
  std::uint32_t count;      // slot 0: its occurrence count
  std::uint32_t doc1;       // slots 1, 2: current document, 0 = used up or move on
  std::uint32_t pos;        // slot 2: current position, 0 = move on at the next call
  DrebcAttached l1, l2;     // slot 2: the lists of that position
  Buf* next;                // next buffer of its list
};

struct WordSet {
  DryNode n;                          // common part (kind 21 or 24)
  Stmt* stmts;                        // statements, newest first
  std::uint8_t row[kDrebyRowMax];     // destination of every fetch
  std::uint16_t len;                  // bytes of the row fetched
  std::int16_t ind;                   // its indicator
  DrebyLong whole;                    // a row read whole
  std::int32_t scheme;                // coding scheme
  Buf* active;                        // buffers that still hold documents
  Buf* spare;                         // buffers kept for reuse
  std::uint32_t limit;                // smallest first_doc fetched last among active statements
  std::uint8_t more;                  // some statement may still deliver rows
  char* prefix;                       // PREFIX: own copy of the prefix
  char** words;                       // EQUIVALENCE: own copies of its non-stop words, then null
  std::int32_t nwords;                // entries of `words`
  char empty[1];                      // the text bound with a null indicator
  bool resume;                        // restarted: skip what was returned before
  bool returned;                      // some document was returned
  std::uint32_t last;                 // the last document returned
  DryDocIndex* dwi;                   // one-document mode
  DryDocLookup* lookup;               // ... and the lookup (null: no occurrence)
};

WordSet* ws(DryNode* n) { return reinterpret_cast<WordSet*>(n); }

// Moves every active buffer to the spare list.
void drop_all(WordSet* w) {
  while (w->active != nullptr) {
    Buf* b = w->active;
    w->active = b->next;
    b->next = w->spare;
    w->spare = b;
  }
}

// Copies a fetched row into a buffer put first in the active list.
int take_row(KernelHandle* kh, plat::Heap* heap, WordSet* w, const std::uint8_t* bytes,
             std::uint32_t length) {
  Buf* b = w->spare;
  if (b != nullptr) {
    w->spare = b->next;
  } else {
    b = static_cast<Buf*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(Buf), DRUM_HERE));
    if (b == nullptr) return 1;
  }
  b->next = w->active;
  w->active = b;
  if (b->capacity < length || b->bytes == nullptr) {
    const std::uint32_t cap = length > kBufferRoom ? length : kBufferRoom;
    void* grown = drumrealloc(kh, kh->heaps, heap, b->bytes, cap, DRUM_HERE);
    if (grown == nullptr) return 1;
    b->bytes = static_cast<std::uint8_t*>(grown);
    b->capacity = cap;
  }
  std::memcpy(b->bytes, bytes, length);
  b->doc0 = b->count = b->doc1 = b->pos = 0;
  return drebcopen(kh, &b->rd, b->bytes, length);
}

// drebywfill: fetches further rows where the merge has reached them.
int fill(KernelHandle* kh, plat::Heap* heap, WordSet* w) {
  const std::uint32_t limit = w->limit;
  for (Stmt* s = w->stmts; s != nullptr; s = s->next) {
    while (s->active && limit >= s->first_doc) {
      const int rc = VFETCH(&s->cda);
      if (rc == kDrebyNoRow) {
        s->active = false;
        break;
      }
      if (rc == kDrebyRestart) {
        w->limit = 0;
        w->more = 1;
        w->resume = w->returned;
        drop_all(w);
        for (Stmt* r = w->stmts; r != nullptr; r = r->next) {
          r->first_doc = 0;
          r->active = true;
          VCAN(&r->cda);
          if (VEXN(&r->cda, 1, 0) != 0) return druedb(kh, r->cda.return_code);
        }
        return 0;
      }
      if (rc != 0 && rc != kDrebyCut) return druedb(kh, rc);
      int taken;
      if (rc == kDrebyCut) {
        if (drebylong(kh, heap, &s->cda, 1, &w->whole) != 0) return 1;
        taken = take_row(kh, heap, w, w->whole.bytes, w->whole.length);
      } else {
        taken = take_row(kh, heap, w, w->row, w->len);
      }
      if (taken != 0) return 1;
    }
  }
  bool any = false;
  std::uint32_t smallest = 0;
  for (Stmt* s = w->stmts; s != nullptr; s = s->next) {
    if (s->active && (!any || s->first_doc < smallest)) smallest = s->first_doc;
    any = any || s->active;
  }
  w->limit = any ? smallest : 0;
  if (!any) w->more = 0;
  return 0;
}

// The target after a restart: past the last document returned.  False
// when nothing can follow it.
bool goal(WordSet* w, std::uint32_t* target) {
  if (!w->resume) return true;
  if (w->last == UINT32_MAX) return false;
  if (*target <= w->last) *target = w->last + 1;
  return true;
}

// The merge of slots 0 (`scored`) and 1.
int merge(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, bool scored) {
  WordSet* w = ws(node);
  if (node->state == kDryEnded) return 0;
  std::uint32_t cand = node->doc;
  for (;;) {
    if (w->limit <= cand && w->more && fill(kh, heap, w) != 0) return 1;
    std::uint32_t t = target;
    if (!goal(w, &t)) {
      node->state = kDryEnded;
      return 0;
    }
    bool have = false;
    std::uint32_t sum = 0;
    Buf** link = &w->active;
    while (*link != nullptr) {
      Buf* b = *link;
      std::uint32_t& doc = scored ? b->doc0 : b->doc1;
      if (doc == 0 || doc < t) {
        std::uint32_t pair[2] = {0, 0};
        const int r = scored ? drebcfreq(&b->rd, w->scheme, pair, t)
                             : drebcskip(&b->rd, w->scheme, &pair[0], t);
        if (r == 1) return 1;
        if (r == 2) {
          *link = b->next;
          b->next = w->spare;
          w->spare = b;
          continue;
        }
        doc = pair[0];
        b->count = pair[1];
        b->pos = 0;
      }
      if (!have || doc < cand) {
        cand = doc;
        sum = b->count;
        have = true;
      } else if (doc == cand) {
        sum += b->count;
      }
      link = &b->next;
    }
    if (!have) {
      if (!w->more) {
        node->state = kDryEnded;
        return 0;
      }
      cand = w->limit;
      continue;
    }
    if (w->limit <= cand && w->more) continue;
    if (scored) {
      for (Buf* b = w->active; b != nullptr; b = b->next)
        if (b->doc0 == cand) b->doc0 = 0;
      node->score = sum >= 10 ? 100 : static_cast<std::int32_t>(10 * sum);
    } else {
      node->pos = 0;
    }
    node->doc = cand;
    w->last = cand;
    w->returned = true;
    w->resume = false;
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
  for (Buf* b = w->active; b != nullptr; b = b->next) {
    if (b->doc1 == 0 || b->doc1 != node->doc) continue;
    if (b->pos == 0 || b->pos < target) {
      DrebcEntry e{b->doc1, 0, &b->l1, &b->l2};
      const int r = drebcpos(&b->rd, w->scheme, &e, target);
      if (r == 1) return 1;
      if (r == 2) {
        b->doc1 = 0;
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
  if (node->state == kDryEnded) return 0;
  for (;;) {
    DryOccur* o = nullptr;
    if (w->lookup != nullptr && w->dwi->ops.next(w->dwi, w->lookup, &o) != 0) return 1;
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

// drebywclose: the statements or the lookup, the buffers, the reader.
int set_close(KernelHandle* kh, plat::Heap* heap, DryNode* node, int mode) {
  WordSet* w = ws(node);
  int rc = 0;
  if (mode == kDryModeDoc) {
    if (w->lookup != nullptr) w->dwi->ops.release(w->dwi, &w->lookup);
  }
  while (w->stmts != nullptr) {
    Stmt* s = w->stmts;
    w->stmts = s->next;
    if (s->open && druocls(&s->cda) != 0) rc = druedb(kh, s->cda.return_code);
    drumfree(kh, kh->heaps, heap, &s);
  }
  drop_all(w);
  while (w->spare != nullptr) {
    Buf* b = w->spare;
    w->spare = b->next;
    if (b->bytes != nullptr) drumfree(kh, kh->heaps, heap, &b->bytes);
    drumfree(kh, kh->heaps, heap, &b);
  }
  drebylongfree(kh, heap, &w->whole);
  if (w->prefix != nullptr) drumfree(kh, kh->heaps, heap, &w->prefix);
  if (w->words != nullptr) {
    for (int i = 0; i < w->nwords; ++i)
      if (w->words[i] != nullptr) drumfree(kh, kh->heaps, heap, &w->words[i]);
    drumfree(kh, kh->heaps, heap, &w->words);
  }
  if (node->stops != nullptr) drumfree(kh, kh->heaps, heap, &node->stops);
  drumfree(kh, kh->heaps, heap, &w);
  return rc;
}

int prefix_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s PREFIX docid=%d term=%s", dryindent(depth), kDryBlanks,
                      "drebypprint", drydocid(n), ws(n)->prefix);
}

int equiv_dump(std::FILE* out, DryNode* n, int depth) {
  const WordSet* w = ws(n);
  return std::fprintf(dryout(out), "\n%.*s%s EQUIVALENCE docid=%d terms=%s ...", dryindent(depth),
                      kDryBlanks, "drebyeprint", drydocid(n),
                      w->words != nullptr && w->words[0] != nullptr ? w->words[0] : "");
}

constexpr DryTemplate kPrefix = {
    1, kDryKindPrefix, 0, {set_next, set_nextid, set_pos, set_occur, set_close, prefix_dump}};
constexpr DryTemplate kEquiv = {
    1, kDryKindEquiv, 0, {set_next, set_nextid, set_pos, set_occur, set_close, equiv_dump}};

// A new statement record, first in the list, its cursor open.
Stmt* new_stmt(KernelHandle* kh, plat::Heap* heap, WordSet* w) {
  auto* s = static_cast<Stmt*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(Stmt), DRUM_HERE));
  if (s == nullptr) return nullptr;
  s->next = w->stmts;
  w->stmts = s;
  if (druoopn(&s->cda, kh->connection) != 0) {
    druedb(kh, s->cda.return_code);
    return nullptr;
  }
  s->open = true;
  return s;
}

// Defines the two columns and executes; the record becomes active.
int define_run(KernelHandle* kh, const DrebyIndex* ix, WordSet* w, Stmt* s) {
  if (VDEFIN(&s->cda, 1, w->row, kDrebyRowMax, vci::kExtLongRaw, -1, &w->ind, nullptr, -1, -1, &w->len,
             nullptr) != 0 ||
      VDEFIN(&s->cda, 2, &s->first_doc, 4, ix->first_doc_type) != 0 || VEXN(&s->cda, 1, 0) != 0)
    return druedb(kh, s->cda.return_code);
  s->first_doc = 0;
  s->active = true;
  return 0;
}

// drebypstmt: one statement over every word with the prefix.
int prefix_stmt(void* data, DryTree* tree, WordSet* w) {
  KernelHandle* kh = tree->kh;
  auto* ix = static_cast<const DrebyIndex*>(data);
  char sql[kStatementSize];
  if (drufmt(kh->formatter, sql, sizeof sql,
             "SELECT %(2)s, %(4)s FROM %(1)s WHERE %(3)s LIKE :word || '%(5)s' ORDER BY %(4)s",
             {plat::arg_text(ix->table), plat::arg_text(ix->word_info), plat::arg_text(ix->word_text),
              plat::arg_text(ix->first_doc), plat::arg_text("%")}) < 0)
    return dryfail(kh, kDrebySrc, __LINE__, "PREFIX statement does not fit");
  Stmt* s = new_stmt(kh, tree->heap, w);
  if (s == nullptr) return 1;
  if (VPARSE(&s->cda, sql, -1, 0, 2) != 0 ||
      VBNDRV(&s->cda, ":word", -1, w->prefix, static_cast<std::int32_t>(std::strlen(w->prefix) + 1),
             vci::kExtString) != 0)
    return druedb(kh, s->cda.return_code);
  if (define_run(kh, ix, w, s) != 0) return 1;
  w->more = 1;
  return 0;
}

// drebyestmt: one statement per 160 words, the words in IN lists of 16.
int equiv_stmt(void* data, DryTree* tree, WordSet* w) {
  KernelHandle* kh = tree->kh;
  auto* ix = static_cast<const DrebyIndex*>(data);
  if (w->nwords == 0 || w->nwords >= kDrebySetMax)
    return dryfail(kh, kDrebySrc, __LINE__, "equivalence of no words or of 2560 words or more");
  for (int done = 0; done < w->nwords;) {
    const int take = w->nwords - done < kDrebyStatementWords ? w->nwords - done : kDrebyStatementWords;
    const int groups = (take + kDrebyGroupWords - 1) / kDrebyGroupWords;
    char sql[kStatementSize];
    int used = std::snprintf(sql, sizeof sql, "SELECT %s,%s FROM %s WHERE ", ix->word_info,
                             ix->first_doc, ix->table);
    for (int g = 0; g < groups && used >= 0 && static_cast<std::size_t>(used) < sizeof sql; ++g) {
      char group[kGroupSize];
      int b = 16 * g;
      const int n = std::snprintf(group, sizeof group,
                                  "%s IN (:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d,:%d) ",
                                  ix->word_text, b, b + 1, b + 2, b + 3, b + 4, b + 5, b + 6, b + 7,
                                  b + 8, b + 9, b + 10, b + 11, b + 12, b + 13, b + 14, b + 15);
      if (n < 0 || static_cast<std::size_t>(n) >= sizeof group) return dryfail(kh, kDrebySrc, __LINE__, "IN list does not fit");
      used += std::snprintf(sql + used, sizeof sql - static_cast<std::size_t>(used), "%s%s", g > 0 ? "OR " : "", group);
    }
    if (used >= 0 && static_cast<std::size_t>(used) < sizeof sql)
      used += std::snprintf(sql + used, sizeof sql - static_cast<std::size_t>(used), "ORDER BY %s", ix->first_doc);
    if (used < 0 || static_cast<std::size_t>(used) >= sizeof sql)
      return dryfail(kh, kDrebySrc, __LINE__, "EQUIVALENCE statement does not fit");
    Stmt* s = new_stmt(kh, tree->heap, w);
    if (s == nullptr) return 1;
    if (VPARSE(&s->cda, sql, -1, 0, 2) != 0) return druedb(kh, s->cda.return_code);
    for (int k = 0; k < groups * kDrebyGroupWords; ++k) {
      char name[16];
      std::snprintf(name, sizeof name, ":%d", k);
      char* word = k < take ? w->words[done + k] : w->empty;
      s->nulls[k] = k < take ? 0 : -1;
      if (VBNDRV(&s->cda, name, -1, word, static_cast<std::int32_t>(std::strlen(word) + 1), vci::kExtString,
                 -1, &s->nulls[k]) != 0)
        return druedb(kh, s->cda.return_code);
    }
    if (define_run(kh, ix, w, s) != 0) return 1;
    done += take;
  }
  w->more = 1;
  return 0;
}

char* copy_text(KernelHandle* kh, plat::Heap* heap, const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(drumalloc(kh, kh->heaps, heap, 1, n, DRUM_HERE));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// drebywnew: the reader with its words, set up for the tree's mode.
using Setup = int (*)(void* data, DryTree* tree, WordSet* w);

DryNode* make_set(void* data, DryTree* tree, const DryTemplate& tmpl, char* prefix, char** words,
                  int nwords, Setup setup) {
  KernelHandle* kh = tree->kh;
  DryNode* node = drynode(kh, tree->heap, tmpl, sizeof(WordSet));
  if (node == nullptr) return nullptr;
  WordSet* w = ws(node);
  w->prefix = prefix;
  w->words = words;
  w->nwords = nwords;
  if (setup(data, tree, w) != 0) {
    w->prefix = nullptr;  // the caller frees its words
    w->words = nullptr;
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
  DryNode* node = make_set(data, tree, kPrefix, prefix, nullptr, 0,
                           tree->mode == kDryModeIndex ? prefix_stmt : prefix_doc);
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
  // First walk: count the words that are not stop words, and the others.
  int words = 0, stops = 0;
  for (DrpNode* q = p->ops.child(p, qnode, &tree->block); q != nullptr; q = p->ops.next(p, q, &tree->block)) {
    const char* text = nullptr;
    std::int32_t number = -1;
    if (p->ops.word(p, q, &text, &tree->block) != 0) return nullptr;
    if (tree->mode == kDryModeIndex && p->ops.stopword(p, text != nullptr ? text : "", &number) != 0)
      return nullptr;
    (number == -1 ? words : stops) += 1;
  }
  char** array = nullptr;
  std::int32_t* list = nullptr;
  DryNode* node = nullptr;
  bool ok = true;
  if (words > 0)
    ok = (array = static_cast<char**>(drumalloc(kh, kh->heaps, tree->heap, words + 1, sizeof(char*), DRUM_HERE))) != nullptr;
  if (ok && stops > 0)
    ok = (list = static_cast<std::int32_t*>(
              drumalloc(kh, kh->heaps, tree->heap, stops + 1, sizeof(std::int32_t), DRUM_HERE))) != nullptr;
  // Second walk: both filled from the end, so they hold the words in the
  // reverse of their order in the query.
  if (ok) {
    if (list != nullptr) list[stops] = -1;
    int wi = words, si = stops;
    for (DrpNode* q = p->ops.child(p, qnode, &tree->block); ok && q != nullptr;
         q = p->ops.next(p, q, &tree->block)) {
      const char* text = nullptr;
      std::int32_t number = -1;
      ok = p->ops.word(p, q, &text, &tree->block) == 0;
      if (text == nullptr) text = "";
      if (ok && tree->mode == kDryModeIndex) ok = p->ops.stopword(p, text, &number) == 0;
      if (!ok) break;
      if (number == -1 && wi > 0) {
        ok = (array[--wi] = copy_text(kh, tree->heap, text)) != nullptr;
      } else if (number != -1 && si > 0) {
        list[--si] = number;
      }
    }
  }
  if (ok && words > 0) {
    node = make_set(data, tree, kEquiv, nullptr, array, words,
                    tree->mode == kDryModeIndex ? equiv_stmt : equiv_doc);
    ok = node != nullptr;
  } else if (ok) {
    node = dryswnew(tree, -1);
    ok = node != nullptr;
  }
  if (!ok) {
    for (int i = 0; array != nullptr && i < words; ++i)
      if (array[i] != nullptr) drumfree(kh, kh->heaps, tree->heap, &array[i]);
    if (array != nullptr) drumfree(kh, kh->heaps, tree->heap, &array);
    if (list != nullptr) drumfree(kh, kh->heaps, tree->heap, &list);
    return nullptr;
  }
  node->stops = list;
  node->nchild = nchild;
  node->children = children;
  return node;
}
