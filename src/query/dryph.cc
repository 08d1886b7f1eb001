// The positional nodes of the evaluation tree: PHRASE (children at
// consecutive positions), NEAR (scored by the smallest window holding a
// position of every child) and STOPWORD (a stop word of the query, matched
// only through the stop-word lists that the index keeps beside each word
// occurrence).
//
// Stop words are counted in positions but not indexed, so a phrase
// "a the b" is found where a stands at p, b at p + 2 and the number of
// "the" is the only entry of a's list 2 (and b's list 1).  Children of a
// PHRASE fall into three groups: STOPWORD nodes are never run; optional
// children (an EQUIVALENCE some of whose words are stop words) are run only
// when they lag behind and may match by position or through the lists;
// ordinary children must stand at their place.
//
// Positions and document ids are unsigned; "position minus child index" is
// taken modulo 2^32, so a phrase that begins with stop words at the very
// start of a document still lines up.
#include <cstring>
#include <vector>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/dry.h"

namespace {

bool is_stop(const DryNode* n) { return n->head.kind == kDryKindStopword; }
bool is_optional(const DryNode* n) { return !is_stop(n) && n->stops != nullptr; }
bool live(const DryNode* n) { return !is_stop(n) && n->state != kDryEnded; }

// ---- PHRASE ----

DryPhrase* phrase(DryNode* n) { return reinterpret_cast<DryPhrase*>(n); }

// Child stands on document `doc` at position `pos` (and still has one).
bool stands(DryPhrase* ph, int i, std::uint32_t doc, std::uint32_t pos) {
  const DryNode* c = ph->n.children[i];
  return live(c) && c->doc == doc && !ph->spent[i] && c->pos == pos;
}

// A child matches a stop-word number when its stop-word list holds it.
bool matches(const DryNode* c, std::uint16_t number) {
  if (c->stops == nullptr) return false;
  for (const std::int32_t* s = c->stops; *s != -1; ++s)
    if (*s == number) return true;
  return false;
}

// dryphcheck over a phrase's own records.
bool check(DryPhrase* ph, std::uint32_t doc, std::uint32_t start) {
  DryNode** ch = ph->n.children;
  const int n = ph->n.nchild;
  int a = 0;
  while (a < n && !stands(ph, a, doc, start + static_cast<std::uint32_t>(a))) ++a;
  if (a == n) return false;
  if (a > 0) {
    const DrebcAttached* l1 = ch[a]->list1;
    if (l1 == nullptr || l1->count < a) return false;
    for (int j = 0; j < a; ++j)
      if (!matches(ch[j], l1->values[l1->count - a + j])) return false;
  }
  for (;;) {
    const DrebcAttached* l2 = ch[a]->list2;
    const int following = l2 != nullptr ? l2->count : 0;
    int k = 0;
    for (; k < following && a + 1 + k < n; ++k) {
      const int j = a + 1 + k;
      if (stands(ph, j, doc, start + static_cast<std::uint32_t>(j))) return false;
      if (!matches(ch[j], l2->values[k])) return false;
    }
    const int next = a + 1 + k;
    if (next >= n) return true;
    if (!stands(ph, next, doc, start + static_cast<std::uint32_t>(next))) return false;
    a = next;
  }
}

int phrase_doc(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  if (node->state == kDryEnded) return 0;
  DryPhrase* ph = phrase(node);
  const int n = node->nchild;
  bool any = false;
  std::uint32_t m = 0;
  for (int i = 0; i < n; ++i) {
    const DryNode* c = node->children[i];
    if (live(c) && (!any || c->doc < m)) {
      m = c->doc;
      any = true;
    }
  }
  if (!any) {
    node->state = kDryEnded;
    return 0;
  }
  std::uint32_t working = m + 1 > target ? m + 1 : target;
  bool have = false;
  std::uint32_t candidate = 0;
  for (int i = 0, count = n; count > 0; i = (i + 1) % n, --count) {
    DryNode* c = node->children[i];
    if (is_stop(c)) continue;
    if (!is_optional(c)) {
      if (c->head.ops.nextid(kh, heap, c, working, depth + 1) != 0) return 1;
      if (c->state == kDryEnded) {
        node->state = kDryEnded;
        return 0;
      }
      if (c->doc > working) {
        working = candidate = c->doc;
        have = true;
        count = n;
      }
    } else if (c->state != kDryEnded && c->doc < working) {
      if (c->head.ops.nextid(kh, heap, c, working, depth + 1) != 0) return 1;
    }
    if (c->state != kDryEnded && (!have || c->doc < candidate)) {
      candidate = c->doc;
      have = true;
    }
  }
  std::memset(ph->spent, 0, static_cast<std::size_t>(n));
  if (!have) {
    node->state = kDryEnded;
    return 0;
  }
  node->doc = candidate;
  return 0;
}

int phrase_pos(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  DryPhrase* ph = phrase(node);
  DryNode** ch = node->children;
  const int n = node->nchild;
  const std::uint32_t d = node->doc;
  node->pos = 0;
  bool any = false;
  std::uint32_t start = 0;
  // A child whose positions on d ran out (spent) no longer bounds the next
  // start: its last position would bring back a start already counted,
  // and a phrase of word sets with stop words only would never end.
  for (int i = 0; i < n; ++i) {
    const DryNode* c = ch[i];
    if (!live(c) || c->doc != d || ph->spent[i]) continue;
    const std::uint32_t s = c->pos == 0 ? 0 : c->pos - static_cast<std::uint32_t>(i);
    if (!any || s < start) start = s;
    any = true;
  }
  if (!any) return 2;
  std::uint32_t g = start + 1 > target ? start + 1 : target;
  bool have = false;
  std::uint32_t best = 0;
  int i = 0;
  for (int count = n;;) {
    DryNode* c = ch[i];
    const auto ui = static_cast<std::uint32_t>(i);
    if (!is_stop(c) && c->state != kDryEnded) {
      const bool optional = is_optional(c);
      const bool on_doc = c->doc == d;
      if (!optional || (on_doc && !ph->spent[i] && c->pos < g)) {
        const int r = c->head.ops.pos(kh, heap, c, g, depth + 1);
        if (r == 1) return 1;
        if (r == 2) {
          if (!optional) return 2;
          ph->spent[i] = 1;
        } else if (!optional && c->pos > g) {
          g = c->pos;
          best = g - ui;
          have = true;
          count = n;
        }
      }
      if (on_doc && !ph->spent[i] && c->pos != 0 && (!have || c->pos - ui < best)) {
        best = c->pos - ui;
        have = true;
      }
    }
    if (--count == 0) {
      if (!have) return 2;
      g = best + ui;
      if (check(ph, d, best)) {
        node->pos = best;
        return 0;
      }
      have = false;
      count = n;
      ++g;
    }
    i = (i + 1) % n;
    ++g;
    if (i == 0) g -= static_cast<std::uint32_t>(n);
  }
}

int phrase_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  node->doc = 0;
  for (;;) {
    if (phrase_doc(kh, heap, node, target, depth) != 0) return 1;
    if (node->state == kDryEnded) return 0;
    int starts = 0;
    for (;;) {
      const int r = phrase_pos(kh, heap, node, 0, depth);
      if (r == 1) return 1;
      if (r == 2) break;
      ++starts;
    }
    if (starts > 0) {
      node->score = starts >= 10 ? 100 : 10 * starts;
      return 0;
    }
  }
}

int phrase_occur(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t, int depth) {
  DryNode** ch = node->children;
  const int n = node->nchild;
  std::int32_t t = 0;
  for (int i = 0, count = n;;) {
    DryNode* c = ch[i];
    if (c->head.ops.occur(kh, heap, c, static_cast<std::uint32_t>(t), depth + 1) != 0) return 1;
    if (c->state == kDryEnded) {
      node->state = kDryEnded;
      return 0;
    }
    if (c->occ.token > t) {
      t = c->occ.token;
      count = n;
    }
    if (--count == 0) {
      const DryOccur& last = ch[n - 1]->occ;
      const std::int32_t end = last.offset + last.length - 1;
      const int rc = drycscale(kh, node, 0);
      node->occ.length = static_cast<std::uint16_t>(end - node->occ.offset + 1);
      return rc;
    }
    i = (i + 1) % n;
    ++t;
    if (i == 0) t -= n;
  }
}

int phrase_free(KernelHandle* kh, plat::Heap* heap, DryNode* node, int) {
  DryPhrase* ph = phrase(node);
  if (ph->lists != nullptr) drumfree(kh, kh->heaps, heap, &ph->lists);
  if (ph->spent != nullptr) drumfree(kh, kh->heaps, heap, &ph->spent);
  return drumfree(kh, kh->heaps, heap, &node);
}

int phrase_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s PHRASE  docid=%d", dryindent(depth), kDryBlanks, "dryphdump", drydocid(n));
}

// ---- NEAR ----

// Length a child covers in a window: a phrase its number of words.
std::uint32_t span_of(const DryNode* c) {
  return c->head.kind == kDryKindPhrase ? static_cast<std::uint32_t>(c->nchild) : 1;
}

// Step 2: moves the children until all stand on one document, from child
// *i on.  0; 2 when a child ended; 1 on failure.
int agree(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t* g, int* i, int depth) {
  const int n = node->nchild;
  for (int count = n; count > 0; --count) {
    DryNode* c = node->children[*i];
    if (c->head.ops.nextid(kh, heap, c, *g, depth + 1) != 0) return 1;
    if (c->state == kDryEnded) return 2;
    if (c->doc > *g) {
      *g = c->doc;
      count = n;
    }
    *i = (*i + 1) % n;
  }
  return 0;
}

int near_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  DryNode** ch = node->children;
  const int n = node->nchild;
  node->doc = 0;
  std::uint32_t g = target;
  int i = 0;
  for (;;) {
    const int a = agree(kh, heap, node, &g, &i, depth);
    if (a == 1) return 1;
    if (a == 2) {
      node->state = kDryEnded;
      node->score = 0;
      return 0;
    }
    // The first window: every child's first position on g.
    std::int64_t sum = 0;
    int small = -1;
    std::int64_t small_end = 0, small_len = 0, largest = 0, large_len = 0;
    bool window = true;
    for (int k = n - 1; k >= 0; --k) {
      DryNode* c = ch[k];
      const int r = c->head.ops.pos(kh, heap, c, 0, depth + 1);
      if (r == 1) return 1;
      if (r == 2) {
        window = false;
        i = (k + 1) % n;
        break;
      }
      const std::int64_t len = span_of(c);
      const std::int64_t end = static_cast<std::int64_t>(c->pos) + len;
      sum += len;
      if (small < 0 || end < small_end) {
        small = k;
        small_end = end;
        small_len = len;
      }
      if (c->pos > largest) {
        largest = c->pos;
        large_len = len;
      }
    }
    if (!window) continue;
    // Slide: move the child that ends first while it has positions.
    std::int64_t best = largest - small_end;
    for (;;) {
      DryNode* c = ch[small];
      const int r = c->head.ops.pos(kh, heap, c, 0, depth + 1);
      if (r == 1) return 1;
      if (r == 2) break;
      small = -1;
      for (int k = n - 1; k >= 0; --k) {
        const std::int64_t len = span_of(ch[k]);
        const std::int64_t end = static_cast<std::int64_t>(ch[k]->pos) + len;
        if (small < 0 || end < small_end) {
          small = k;
          small_end = end;
          small_len = len;
        }
        if (ch[k]->pos > largest) {
          largest = ch[k]->pos;
          large_len = len;
        }
      }
      if (largest - small_end < best) best = largest - small_end;
    }
    // A hit scores at least 1, as one whose words stand further apart does:
    // two words 101 positions apart (best 100) would otherwise score 0, and
    // a CONTAINS above 0 would drop a document that one with the words
    // further apart still passes.
    if (best > 100) {
      node->score = 1;
    } else {
      const std::int64_t s = sum + 100 - small_len - large_len - best;
      node->score = s > 100 ? 100 : s < 1 ? 1 : static_cast<std::int32_t>(s);
    }
    node->doc = g;
    return 0;
  }
}

int near_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s NEAR  docid=%d", dryindent(depth), kDryBlanks, "dryndump", drydocid(n));
}

// ---- STOPWORD ----

int stop_free(KernelHandle* kh, plat::Heap* heap, DryNode* node, int) {
  if (node->stops != nullptr) drumfree(kh, kh->heaps, heap, &node->stops);
  return drumfree(kh, kh->heaps, heap, &node);
}

int stop_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s STOPWORD  docid=%d", dryindent(depth), kDryBlanks, "dryswdump",
                      drydocid(n));
}

constexpr DryTemplate kPhrase = {
    1, kDryKindPhrase, 0, {phrase_next, phrase_doc, phrase_pos, phrase_occur, phrase_free, phrase_dump}};
constexpr DryTemplate kNear = {
    1, kDryKindNear, 0, {near_next, dryunsupported, dryunsupported, drycoccur, drycfree, near_dump}};
constexpr DryTemplate kStop = {
    1, kDryKindStopword, 0, {dryunsupported, dryunsupported, dryunsupported, dryunsupported, stop_free, stop_dump}};

}  // namespace

DryNode* dryphnew(DryTree* t, int nchild, DryNode** children) {
  KernelHandle* kh = t->kh;
  for (int i = 0; i < nchild; ++i)
    if (children == nullptr || children[i] == nullptr) {
      dryfail(kh, kDrySrcDryph, __LINE__, "phrase child missing");
      return nullptr;
    }
  DryNode* node = drynode(kh, t->heap, kPhrase, sizeof(DryPhrase));
  if (node == nullptr) return nullptr;
  DryPhrase* ph = phrase(node);
  const std::size_t n = nchild > 0 ? static_cast<std::size_t>(nchild) : 1;
  ph->lists = static_cast<DrebcAttached*>(drumalloc(kh, kh->heaps, t->heap, 2 * n, sizeof(DrebcAttached), DRUM_HERE));
  ph->spent = static_cast<std::uint8_t*>(drumalloc(kh, kh->heaps, t->heap, n, 1, DRUM_HERE));
  if (ph->lists == nullptr || ph->spent == nullptr) {
    phrase_free(kh, t->heap, node, t->mode);
    return nullptr;
  }
  node->nchild = nchild;
  node->children = children;
  for (int i = 0; i < nchild; ++i) {
    if (is_stop(children[i])) continue;
    children[i]->list1 = &ph->lists[2 * i];
    children[i]->list2 = &ph->lists[2 * i + 1];
  }
  return node;
}

int dryphcheck(DryNode** children, int nchild, std::uint32_t doc, std::uint32_t start) {
  // A check outside a phrase node: no child has used up its positions.
  std::vector<std::uint8_t> spent(static_cast<std::size_t>(nchild > 0 ? nchild : 1), 0);
  DryPhrase ph{};
  ph.n.children = children;
  ph.n.nchild = nchild;
  ph.spent = spent.data();
  return check(&ph, doc, start) ? 0 : 1;
}

DryNode* drynnew(DryTree* t, int nchild, DryNode** children) {
  DryNode* node = drynode(t->kh, t->heap, kNear, sizeof(DryNode));
  if (node == nullptr) return nullptr;
  node->nchild = nchild;
  node->children = children;
  return node;
}

DryNode* dryswnew(DryTree* t, std::int32_t number) {
  KernelHandle* kh = t->kh;
  DryNode* node = drynode(kh, t->heap, kStop, sizeof(DryNode));
  if (node == nullptr || number == -1) return node;
  node->stops = static_cast<std::int32_t*>(drumalloc(kh, kh->heaps, t->heap, 2, sizeof(std::int32_t), DRUM_HERE));
  if (node->stops == nullptr) {
    drumfree(kh, kh->heaps, t->heap, &node);
    return nullptr;
  }
  node->stops[0] = number;
  node->stops[1] = -1;
  return node;
}
