// The boolean and scoring operators of the evaluation tree (THRESHOLD,
// WEIGHT, AND, OR, ACCUM, NOT, MINUS) and the child-list routines every
// operator uses in one-document mode: the merge of all children's
// occurrences, the first child's occurrences, the removal of an ended child
// and the scaling of an occurrence score.
//
// In index mode an operator is driven through slot 0 and drives its
// children through their slot 0.  A child that fails makes the operator
// answer 1 at once, its own fields as they were.
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/dry.h"

namespace {

// Every operator moves a child through the slot 0 entry copied into that child's own template, so
// a child of any kind is driven the same way.
int next(KernelHandle* kh, plat::Heap* heap, DryNode* child, std::uint32_t target, int depth) {
  return child->head.ops.next(kh, heap, child, target, depth);
}

// The state is only ever set to ended here, never back, and the node's doc and score are left as
// they were.
void end(DryNode* node) { node->state = kDryEnded; }

// ---- THRESHOLD and WEIGHT ----

int thresh_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  // Pulls hits from the only child until one scores strictly above the threshold or the child
  // ends. With threshold 40 and child scores 30, 40, 55, the first two are skipped and 55 passes,
  // so a score equal to the threshold is left out.
  auto* v = reinterpret_cast<DryValueNode*>(node);
  DryNode* child = node->children[0];
  do {
    if (next(kh, heap, child, target, depth + 1) != 0) return 1;
  } while (child->state != kDryEnded && child->score <= v->value);
  if (child->state == kDryEnded) {
    end(node);
  } else {
    node->doc = child->doc;
    node->score = child->score;
  }
  return 0;
}

int weight_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  auto* v = reinterpret_cast<DryValueNode*>(node);
  DryNode* child = node->children[0];
  if (next(kh, heap, child, target, depth + 1) != 0) return 1;
  if (child->state == kDryEnded) {
    end(node);
    return 0;
  }
  // The weight is stored times 1000, and the product is taken in 64 bits so it cannot overflow.
  // With score 60 and weight 1500 the result is 90; score 80 gives 120, capped at 100. A result of
  // 0 or less becomes 1, so a weighted hit keeps a positive score.
  const std::int64_t s = static_cast<std::int64_t>(child->score) * v->value / 1000;
  node->doc = child->doc;
  node->score = s > 100 ? 100 : s <= 0 ? 1 : static_cast<std::int32_t>(s);
  return 0;
}

// ---- AND ----

int and_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  node->doc = 0;
  if (node->nchild == 1) {
    // One operand: its documents pass through (the query tree normally
    // gives AND two or more).
    DryNode* only = node->children[0];
    if (next(kh, heap, only, target, depth + 1) != 0) return 1;
    if (only->state == kDryEnded) {
      end(node);
    } else {
      node->doc = only->doc;
      node->score = only->score;
    }
    return 0;
  }
  // The children are visited in turn, each moved to at least `working`, the highest document seen
  // so far. A child landing beyond the candidate restarts the count with its own score as the
  // minimum. Once the other nchild-1 children stop on the candidate, it is a hit scored by the
  // lowest score. Example: A at 5, then B at 8 makes 8 the candidate; A, moved to 8, lands on 8,
  // giving doc 8 with the smaller of the two scores.
  std::uint32_t candidate = 0;
  std::uint32_t working = target;
  std::int32_t minimum = 0;
  int agreeing = 0;
  for (int i = 0;; i = (i + 1) % node->nchild) {
    DryNode* child = node->children[i];
    if (next(kh, heap, child, working, depth + 1) != 0) return 1;
    // Any child running out ends the AND, since no later document can hold every operand.
    if (child->state == kDryEnded) {
      end(node);
      return 0;
    }
    if (child->doc > candidate) {
      candidate = working = child->doc;
      minimum = child->score;
      agreeing = 0;
    } else {
      ++agreeing;
      if (child->score < minimum) minimum = child->score;
      if (agreeing == node->nchild - 1) {
        node->doc = candidate;
        node->score = minimum;
        return 0;
      }
    }
  }
}

// ---- OR and ACCUM ----

int or_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  // Only the children that made the last hit (doc equal to previous) or lie behind the target are
  // moved. On the first call previous is 0, so children still at doc 0 all move.
  const std::uint32_t previous = node->doc;
  for (int i = 0; i < node->nchild; ++i) {
    DryNode* child = node->children[i];
    if (child->doc == previous || child->doc < target) {
      if (next(kh, heap, child, target, depth + 1) != 0) return 1;
    }
  }
  // The children that ended go first, the last one first: a removal moves
  // only the children after it, so when thousands end together (an OR of
  // thousands of words) this stays linear.
  for (int i = node->nchild - 1; i >= 0; --i)
    if (node->children[i]->state == kDryEnded && drycremove(kh, heap, node, node->children[i], kDryModeIndex) != 0)
      return 1;
  // The hit is the smallest document any remaining child stands on. OR scores it by the best child
  // score; ACCUM adds the scores and caps the sum at 100 (60 and 70 on doc 9 give 100). A node of
  // another kind fails only when two children tie.
  bool found = false;
  std::uint32_t smallest = 0;
  std::int32_t score = 0;
  for (int i = 0; i < node->nchild; ++i) {
    DryNode* child = node->children[i];
    if (!found || child->doc < smallest) {
      found = true;
      smallest = child->doc;
      score = child->score;
    } else if (child->doc == smallest) {
      if (node->head.kind == kDryKindOr) {
        if (child->score > score) score = child->score;
      } else if (node->head.kind == kDryKindAccum) {
        score += child->score;
        if (score > 100) score = 100;
      } else {
        return dryfail(kh, kDrySrcDryc, __LINE__, "OR node of another kind");
      }
    }
  }
  // No child is left once all have ended and been removed, so the node ends.
  if (!found) {
    end(node);
    return 0;
  }
  node->doc = smallest;
  node->score = score;
  return 0;
}

// ---- NOT and MINUS ----

// The shared walk of NOT (`minus` false) and MINUS.
int exclude_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth, bool minus) {
  // Doc 0 marks the first call: each excluded child is started from 0 once, so all have a current
  // document before the first comparison.
  if (node->doc == 0) {
    for (int i = 1; i < node->nchild; ++i)
      if (next(kh, heap, node->children[i], 0, depth + 1) != 0) return 1;
  }
  DryNode* first = node->children[0];
  for (;;) {
    if (next(kh, heap, first, target, depth + 1) != 0) return 1;
    if (first->state == kDryEnded) {
      end(node);
      return 0;
    }
    // Excluded children behind the candidate are moved up to it; those already at or past it stay,
    // and ended ones are not touched.
    const std::uint32_t candidate = first->doc;
    for (int i = 1; i < node->nchild; ++i) {
      DryNode* other = node->children[i];
      if (other->state != kDryEnded && other->doc < candidate && next(kh, heap, other, candidate, depth + 1) != 0)
        return 1;
    }
    // For NOT, any excluded child on the candidate zeroes the score. For MINUS, each such child's
    // score is subtracted: 70 minus 30 keeps the document with 40, while 70 minus 80 gives -10. A
    // score of 0 or less drops the document and the loop asks the first child for its next one.
    std::int32_t score = first->score;
    for (int i = 1; i < node->nchild; ++i) {
      DryNode* other = node->children[i];
      if (other->state == kDryEnded || other->doc != candidate) continue;
      score = minus ? score - other->score : 0;
    }
    if (score > 0) {
      node->doc = candidate;
      node->score = score;
      return 0;
    }
  }
}

int not_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  return exclude_next(kh, heap, node, target, depth, false);
}

int minus_next(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  return exclude_next(kh, heap, node, target, depth, true);
}

// ---- dumps ----

int thresh_dump(std::FILE* out, DryNode* n, int depth) {
  // Each dump prints a newline, then dryindent(depth) of the 45 blanks, the routine name, the
  // label and the document id (-1 once ended); it returns fprintf's printed length.
  return std::fprintf(dryout(out), "\n%.*s%s THRESHOLD   docid=%d", dryindent(depth), kDryBlanks, "drytdump",
                      drydocid(n));
}
int weight_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s WEIGHT   docid=%d", dryindent(depth), kDryBlanks, "drywdump", drydocid(n));
}
int minus_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s MINUS   docid=%d", dryindent(depth), kDryBlanks, "drysdump", drydocid(n));
}
int not_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s NOT   docid=%d", dryindent(depth), kDryBlanks, "drygdump", drydocid(n));
}
int and_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s AND  docid=%d", dryindent(depth), kDryBlanks, "dryadump", drydocid(n));
}
int or_dump(std::FILE* out, DryNode* n, int depth) {
  return std::fprintf(dryout(out), "\n%.*s%s OR   docid=%d", dryindent(depth), kDryBlanks, "dryodump", drydocid(n));
}

// Slots 1 and 2 answer internal error 50600, so these operators cannot serve a positional parent.
// THRESHOLD, WEIGHT, MINUS and NOT take occurrences from child 0 only; AND and OR merge all
// children.
constexpr DryTemplate kThreshold = {
    1, kDryKindThreshold, 0, {thresh_next, dryunsupported, dryunsupported, drycfirst, drycfree, thresh_dump}};
constexpr DryTemplate kWeight = {
    1, kDryKindWeight, 0, {weight_next, dryunsupported, dryunsupported, drycfirst, drycfree, weight_dump}};
constexpr DryTemplate kMinus = {
    1, kDryKindMinus, 0, {minus_next, dryunsupported, dryunsupported, drycfirst, drycfree, minus_dump}};
constexpr DryTemplate kNot = {
    1, kDryKindNot, 0, {not_next, dryunsupported, dryunsupported, drycfirst, drycfree, not_dump}};
constexpr DryTemplate kAnd = {
    1, kDryKindAnd, 0, {and_next, dryunsupported, dryunsupported, drycoccur, drycfree, and_dump}};
// The OR template serves ACCUM too: dryonew overwrites the kind, and or_next branches on it.
constexpr DryTemplate kOr = {1, kDryKindOr, 0, {or_next, dryunsupported, dryunsupported, drycoccur, drycfree, or_dump}};

// The children array is stored as given, not copied; from here the node's removals shift it and
// free it when it empties.
DryNode* make(DryTree* t, const DryTemplate& tmpl, std::size_t size, int nchild, DryNode** children) {
  DryNode* node = drynode(t->kh, t->heap, tmpl, size);
  if (node == nullptr) return nullptr;
  node->nchild = nchild;
  node->children = children;
  return node;
}

}  // namespace

DryNode* drytnew(DryTree* t, std::int32_t threshold, int nchild, DryNode** children) {
  DryNode* node = make(t, kThreshold, sizeof(DryValueNode), nchild, children);
  if (node != nullptr) reinterpret_cast<DryValueNode*>(node)->value = threshold;
  return node;
}

DryNode* drywnew(DryTree* t, std::int32_t weight, int nchild, DryNode** children) {
  DryNode* node = make(t, kWeight, sizeof(DryValueNode), nchild, children);
  if (node != nullptr) reinterpret_cast<DryValueNode*>(node)->value = weight;
  return node;
}

DryNode* drysnew(DryTree* t, int nchild, DryNode** children) {
  DryNode* node = make(t, kMinus, sizeof(DryNode), nchild, children);
  // Child 0 keeps weight 100 for occurrence scores, while any other child's scores (child 0's too
  // once it was removed) are halved by drycscale.
  if (node != nullptr) node->weight_other = 50;
  return node;
}

DryNode* drygnew(DryTree* t, int nchild, DryNode** children) {
  DryNode* node = make(t, kNot, sizeof(DryNode), nchild, children);
  if (node != nullptr) node->weight_other = 50;
  return node;
}

DryNode* dryanew(DryTree* t, int nchild, DryNode** children) {
  return make(t, kAnd, sizeof(DryNode), nchild, children);
}

DryNode* dryonew(DryTree* t, std::uint32_t kind, int nchild, DryNode** children) {
  DryNode* node = make(t, kOr, sizeof(DryNode), nchild, children);
  if (node != nullptr) node->head.kind = kind;
  return node;
}

// Only the children whose current occurrence matches the node's last one (same offset and length)
// are moved. Several children on one occurrence therefore all move together, and the duplicate is
// reported once.
int drycoccur(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  for (int i = 0; i < node->nchild; ++i) {
    DryNode* child = node->children[i];
    if (child->state != kDryEnded && child->occ.offset == node->occ.offset && child->occ.length == node->occ.length &&
        child->head.ops.occur(kh, heap, child, target, depth + 1) != 0)
      return 1;
  }
  int best = -1;
  for (int i = 0; i < node->nchild;) {
    DryNode* child = node->children[i];
    // A removal shifts the next child into place i, so i is not advanced.
    if (child->state == kDryEnded) {
      if (drycremove(kh, heap, node, child, kDryModeDoc) != 0) return 1;
      continue;
    }
    if (best < 0) {
      best = i;
    } else {
      const DryOccur& b = node->children[best]->occ;
      // The earliest occurrence wins, the shorter one at equal offset; on a full tie the earlier
      // child is kept.
      if (child->occ.offset < b.offset || (child->occ.offset == b.offset && child->occ.length < b.length)) best = i;
    }
    ++i;
  }
  if (best < 0) {
    end(node);
    return 0;
  }
  return drycscale(kh, node, best);
}

int drycfirst(KernelHandle* kh, plat::Heap* heap, DryNode* node, std::uint32_t target, int depth) {
  // nchild is 0 only after removals have taken every child.
  if (node->nchild == 0 || node->children[0]->state == kDryEnded) {
    end(node);
    return 0;
  }
  DryNode* first = node->children[0];
  if (first->head.ops.occur(kh, heap, first, target, depth + 1) != 0) return 1;
  if (first->state == kDryEnded) {
    end(node);
    return 0;
  }
  return drycscale(kh, node, 0);
}

int drycremove(KernelHandle* kh, plat::Heap* heap, DryNode* node, DryNode* child, int mode) {
  // The place is read before the child is freed, since the child's memory is gone after the call.
  const int at = child->index;
  if (drymfreenode(kh, heap, mode, child) != 0) return 1;
  // Marking this makes drycscale weigh the child that moves into index 0 with weight_other.
  // Example: removing A from A, B, C leaves B at 0 and C at 1, and B is now scaled by
  // weight_other.
  if (at == 0) node->first_removed = 1;
  for (int i = at + 1; i < node->nchild; ++i) {
    node->children[i - 1] = node->children[i];
    node->children[i - 1]->index = i - 1;
  }
  if (--node->nchild == 0) drumfree(kh, kh->heaps, heap, &node->children);
  return 0;
}

int drycscale(KernelHandle* kh, DryNode* node, int index) {
  const DryNode* child = node->children[index];
  node->occ = child->occ;
  const std::int32_t weight = index == 0 && !node->first_removed ? node->weight_first : node->weight_other;
  // The product is checked in 64 bits before the division: weight 50 and score 80 give 4000, so 40
  // is stored. A negative product or one above INT32_MAX pushes 50600 instead.
  const std::int64_t product = static_cast<std::int64_t>(weight) * child->occ.score;
  if (product < 0 || product > INT32_MAX) return dryfail(kh, kDrySrcDryc, __LINE__, "occurrence score out of range");
  node->occ.score = static_cast<std::int32_t>(product / 100);
  return 0;
}

// Only the node itself is freed here; drymfreenode frees the children before it calls this slot.
int drycfree(KernelHandle* kh, plat::Heap* heap, DryNode* node, int) { return drumfree(kh, kh->heaps, heap, &node); }
