// The evaluation tree: its build from the parsed query tree, the two runs
// (hits in index mode, occurrences in one-document mode) and its release.
//
// The build walks the query tree bottom-up through the query-parser
// component's operations (root, first child, next sibling, word text, stop
// word) and makes one node per query-tree node; the leaves come from the
// caller's constructors, so the same build serves the index readers and
// any other leaves.  A stop word may only stand inside a phrase, where the
// posting lists' stop-word lists match it; anywhere else the build refuses
// the query with 10817 naming the word.
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/drpz.h"
#include "query/dry.h"

namespace {

constexpr std::size_t kWordTextSize = 2048;  // buffer of a stop word's text in 10817

// The query-tree text of `qnode` into buf (empty when it has none).
void word_text(DryTree* t, DrpNode* qnode, char* buf, std::size_t size) {
  const char* text = nullptr;
  buf[0] = '\0';
  if (qnode != nullptr && t->parser->ops.word(t->parser, qnode, &text, &t->block) == 0 && text != nullptr)
    langcopy(t->kh->lang, buf, size, text);
}

// 10817 with the text of `qnode`, " ..." appended when `more`.  Answers 1.
int stopword_error(DryTree* t, DrpNode* qnode, bool more) {
  char buf[kWordTextSize];
  word_text(t, qnode, buf, sizeof buf - 4);
  if (more) std::strcat(buf, " ...");
  return druepush(t->kh, 0, kDryStopwordQuery, plat::kKindError, {plat::arg_text(buf)});
}

// The word rule: a TERM leaf, or a STOPWORD node for a stop word of an
// index-mode query outside theme mode.
DryNode* word_node(DryTree* t, DrpNode* qnode) {
  const char* text = nullptr;
  if (t->parser->ops.word(t->parser, qnode, &text, &t->block) != 0) return nullptr;
  if (text == nullptr) text = "";
  std::int32_t number = -1;
  if (!t->theme && t->parser->ops.stopword(t->parser, text, &number) != 0) return nullptr;
  if (t->mode == kDryModeDoc || number == -1) return t->term(t->data, t, text);
  return dryswnew(t, number);
}

// drymnew: the node for a query-tree type.
DryNode* make_node(DryTree* t, DrpNode* qnode, int nchild, DryNode** children) {
  const auto value = static_cast<std::int32_t>(qnode->value);
  DryNode* node = nullptr;
  switch (qnode->type) {
    case kDrpNodePhrase: return dryphnew(t, nchild, children);
    case kDrpNodeEquiv: return t->equiv(t->data, t, qnode, 0, nullptr);
    case kDrpNodeNear: return drynnew(t, nchild, children);
    case kDrpNodeWeight: return drywnew(t, value, nchild, children);
    case kDrpNodeThreshold: return drytnew(t, value, nchild, children);
    case kDrpNodeMinus: return drysnew(t, nchild, children);
    case kDrpNodeNot: return drygnew(t, nchild, children);
    case kDrpNodeAnd: return dryanew(t, nchild, children);
    case kDrpNodeOr: return dryonew(t, kDryKindOr, nchild, children);
    case kDrpNodeAccum: return dryonew(t, kDryKindAccum, nchild, children);
    case kDrpNodeSqe: return t->sqe(t->data, t, qnode, nchild, children);
    case kDrpNodeWord:
    case 92:
      node = word_node(t, qnode);
      if (node != nullptr) {
        node->nchild = nchild;
        node->children = children;
      }
      return node;
    case 93:
    case 94: return t->prefix(t->data, t, qnode, nchild, children);
    default: {
      std::printf("\n%s node type %d not supported\n", "drymnew", qnode->type);
      std::fflush(stdout);
      const std::int32_t type = qnode->type;
      druepushint(t->kh, 0, kDrgInternal, plat::kKindError, kDrySrcDrym, __LINE__,
                  {plat::arg_text("query tree node type not supported"), plat::arg_i32p(&type)});
      return nullptr;
    }
  }
}

// The stop-word checks on a node just made.  0, or 1 with 10817 pushed.
int stopword_checks(DryTree* t, DrpNode* qnode, DryNode* node, bool top) {
  if (node->head.kind == kDryKindPhrase) {
    int stops = 0;
    for (int i = 0; i < node->nchild; ++i)
      if (node->children[i]->head.kind == kDryKindStopword) ++stops;
    if (node->nchild > 0 && stops == node->nchild)
      return stopword_error(t, t->parser->ops.child(t->parser, qnode, &t->block), node->nchild > 1);
    return 0;
  }
  DrpNode* q = node->nchild > 0 ? t->parser->ops.child(t->parser, qnode, &t->block) : nullptr;
  for (int i = 0; i < node->nchild; ++i) {
    if (node->children[i]->head.kind == kDryKindStopword) return stopword_error(t, q, false);
    if (q != nullptr) q = t->parser->ops.next(t->parser, q, &t->block);
  }
  if (node->nchild == 0 && top && node->head.kind == kDryKindStopword) return stopword_error(t, qnode, false);
  return 0;
}

// drymbuild: the node of `qnode` with its subtree into *out.  0 or 1.
int build(DryTree* t, DrpNode* qnode, bool top, DryNode** out) {
  *out = nullptr;
  if (qnode == nullptr) return dryfail(t->kh, kDrySrcDrym, __LINE__, "query tree node missing");
  KernelHandle* kh = t->kh;
  const int count = qnode->children;
  DryNode** children = nullptr;
  int built = 0;
  int rc = 0;
  if (qnode->type != kDrpNodeEquiv && count > 0) {
    children = static_cast<DryNode**>(drumalloc(kh, kh->heaps, t->heap, count, sizeof(DryNode*), DRUM_HERE));
    if (children == nullptr) return 1;
    DrpNode* q = t->parser->ops.child(t->parser, qnode, &t->block);
    for (; built < count; ++built) {
      if (q == nullptr || build(t, q, false, &children[built]) != 0) {
        if (q == nullptr) dryfail(kh, kDrySrcDrym, __LINE__, "query tree child missing");
        rc = 1;
        break;
      }
      children[built]->index = built;
      q = t->parser->ops.next(t->parser, q, &t->block);
    }
  }
  DryNode* node = nullptr;
  if (rc == 0) {
    node = make_node(t, qnode, qnode->type == kDrpNodeEquiv ? 0 : count, children);
    if (node == nullptr) rc = 1;
  }
  if (node != nullptr) {
    if (stopword_checks(t, qnode, node, top) != 0) {
      drymfreenode(kh, t->heap, t->mode, node);
      return 1;
    }
    *out = node;
    return 0;
  }
  for (int i = 0; i < built; ++i) drymfreenode(kh, t->heap, t->mode, children[i]);
  if (children != nullptr) drumfree(kh, kh->heaps, t->heap, &children);
  return rc;
}

}  // namespace

int dryfail(KernelHandle* kh, const char* src, int line, const char* what) {
  return druepushint(kh, 0, kDrgInternal, plat::kKindError, src, line, {plat::arg_text(what)});
}

int dryunsupported(KernelHandle* kh, plat::Heap*, DryNode* node, std::uint32_t, int) {
  const auto kind = static_cast<std::int32_t>(node->head.kind);
  return druepushint(kh, 0, kDrgInternal, plat::kKindError, kDrySrcDrym, __LINE__,
                     {plat::arg_text("node operation not supported by kind"), plat::arg_i32p(&kind)});
}

DryNode* drynode(KernelHandle* kh, plat::Heap* heap, const DryTemplate& tmpl, std::size_t size) {
  auto* node = static_cast<DryNode*>(drumalloc(kh, kh->heaps, heap, 1, size, DRUM_HERE));
  if (node == nullptr) return nullptr;
  node->head = tmpl;
  node->weight_first = 100;
  node->weight_other = 100;
  return node;
}

int drymcreate(KernelHandle* kh, plat::Heap* heap, DrpzParser* parser, DryTree** out, DryTermNew term, DrySetNew prefix,
               DrySetNew equiv, DrySetNew sqe, void* data, int mode, int, DryDocIndex* dwi) {
  if (mode != kDryModeIndex && mode != kDryModeDoc) return dryfail(kh, kDrySrcDrym, __LINE__, "evaluation mode");
  auto* t = static_cast<DryTree*>(drumalloc(kh, kh->heaps, heap, 1, sizeof(DryTree), DRUM_HERE));
  if (t == nullptr) return 1;
  *t = DryTree{kh,   heap, nullptr, nullptr, parser, mode,    dwi,    parser->theme,
               data, term, prefix,  equiv,   sqe,    nullptr, nullptr};
  DrpNode* root = parser->ops.root(parser, &t->block);
  if (root == nullptr && t->block != nullptr) dryfail(kh, kDrySrcDrym, __LINE__, "query has no root");
  if (root == nullptr || build(t, root, true, &t->top) != 0) {
    drymfree(t);
    return 1;
  }
  *out = t;
  return 0;
}

int drymhits(DryTree* t, std::uint32_t target, DryHitFn fn, void* user) {
  if (t->top == nullptr) return dryfail(t->kh, kDrySrcDrym, __LINE__, "evaluation tree has no top");
  DryNode* top = t->top;
  for (;;) {
    if (top->head.ops.next(t->kh, t->heap, top, target, 0) != 0) return 1;
    if (top->state == kDryEnded) {
      const int r = fn(user, 0, 0);
      return r == 0 || r == 2 ? 0 : 1;
    }
    const int r = fn(user, top->doc, static_cast<std::uint8_t>(top->score & 0xff));
    if (r == 2) return 0;
    if (r != 0) return 1;
  }
}

int drymoccurs(DryTree* t, DryOccurFn fn, void* user) {
  if (t->top == nullptr) return dryfail(t->kh, kDrySrcDrym, __LINE__, "evaluation tree has no top");
  DryNode* top = t->top;
  for (;;) {
    if (top->head.ops.occur(t->kh, t->heap, top, 0, 0) != 0) return 1;
    if (top->state == kDryEnded) return fn(user, nullptr) != 0 ? 1 : 0;
    if (fn(user, &top->occ) != 0) return 1;
  }
}

int drymfreenode(KernelHandle* kh, plat::Heap* heap, int mode, DryNode* node) {
  int rc = 0;
  int kept = 0;
  for (int i = 0; i < node->nchild; ++i) {
    DryNode* child = node->children[i];
    if (drymfreenode(kh, heap, mode, child) != 0) {
      node->children[kept++] = child;  // it stays, and so does this node
      rc = 1;
    }
  }
  node->nchild = kept;
  if (rc != 0) return 1;
  if (node->children != nullptr) drumfree(kh, kh->heaps, heap, &node->children);
  node->head.ops.destroy(kh, heap, node, mode);
  return 0;
}

int drymfree(DryTree* t) {
  KernelHandle* kh = t->kh;
  if (t->top != nullptr) {
    if (drymfreenode(kh, t->heap, t->mode, t->top) != 0) return 1;
    t->top = nullptr;
  }
  if (t->shared_free != nullptr) t->shared_free(t);
  drumfree(kh, kh->heaps, t->heap, &t);
  return 0;
}
