// The expansion passes: the fixed order of rewrites that turn a freshly
// parsed query tree into the tree the evaluation runs, and the passes that
// need nothing but the tree (modifiers, stored queries, normalisation) or
// the policy's lexer through its slots (lexer and theme passes).
//
// Every pass walks the tree by node index and looks a node up again after
// anything that may grow the parse block: a node or text allocation may
// move the whole block, indexes survive, addresses do not.
//
// Pass order (flag word F):
//   1 modifiers  2 calls  32|64 stored queries  4 lexer  8 word expansion
//   (then the lexer again)  4 + theme lexer: themes  16 normalisation
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/drub.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/drpp.h"
#include "query/drpz.h"

namespace {

constexpr std::uint8_t kShared = kDrpNodeShared;
constexpr std::uint8_t kWordLevelBit = 64;  // types 72, 91 to 94: word-level leaves

DrpNode* at(DrpBlock** block, std::int32_t index) { return drpnode(*block, index); }
bool word_level(std::uint8_t type) { return (type & kWordLevelBit) != 0; }

int internal(KernelHandle* kh, int line) {
  return druepushint(kh, 0, kDrpInternal, plat::kKindError, kDrpSrcDrpn, line);
}
int unexpected(KernelHandle* kh, int line, const char* what) {
  return druepushint(kh, 0, kDrpnUnexpected, plat::kKindError, kDrpSrcDrpn, line, {plat::arg_text(what)});
}

// Appends node `child` to the children of `parent`.
void append(DrpBlock** block, std::int32_t parent, std::int32_t child) {
  DrpNode* p = at(block, parent);
  if (p->first_child == 0) {
    p->first_child = child;
  } else {
    at(block, p->last_child)->next = child;
  }
  p->last_child = child;
  ++p->children;
  at(block, child)->next = 0;
}

// A new leaf or operator node with its text (null: none): *index.
int new_node(DrpBlock** block, std::int32_t* index, std::uint8_t type, std::uint8_t level, std::uint8_t flags,
             const char* text) {
  std::int32_t off = 0;
  if (text != nullptr && drpastring(&off, text, block) != 0) return 1;
  if (drpanode(index, block) != 0) return 1;
  DrpNode* n = at(block, *index);
  n->type = type;
  n->level = level;
  n->flags = flags;
  n->text = off;
  return 0;
}

// ---- lexer pass ----

// drpnlexword: a WORD becomes a PHRASE of the words the lexer makes of it.
int lex_word(DrpzParser* p, DrpBlock** block, std::int32_t index) {
  KernelHandle* kh = p->kh;
  DrpNode* n = at(block, index);
  if (n->text == 0) return 0;
  // The lexer scans the text in place while the block may move: a copy.
  char word[kDrpWordMax];
  langcopy(kh->lang, word, sizeof word, drptext(*block, n->text));
  n->type = kDrpNodePhrase;
  n->children = 0;
  n->first_child = n->last_child = 0;
  const std::uint8_t flags = static_cast<std::uint8_t>(n->flags | kDrpModLexed);
  const std::uint8_t wildcard = (n->flags & kDrpModWildcard) != 0 ? 1 : 0;
  if (drdslot<DrpzLexQuery>(p->lexer, kDrdClassLexer, kDrpzSlotLexQuery)(p->lexer, word, wildcard) != 0) return 1;
  for (;;) {
    DrpzToken* tokens = nullptr;
    int count = 0;
    const int rc = drdslot<DrpzLexTokens>(p->lexer, kDrdClassLexer, kDrpzSlotLexTokens)(p->lexer, 1, &tokens, &count);
    if (rc == 1) return 1;
    for (int i = 0; i < count; ++i) {
      const DrpzToken& t = tokens[i];
      if (t.type == 7) return 0;
      if (t.flag != 0 || t.type == 0) return internal(kh, __LINE__);
      std::uint8_t type = 0;
      switch (t.type) {
        case 1:
        case 2:
        case 4: type = kDrpNodeWord; break;
        case 8: type = 92; break;
        case 9: type = 93; break;
        case 10: type = 94; break;
        case 5:
        case 6: continue;
        default: unexpected(kh, __LINE__, "token type"); continue;
      }
      std::int32_t child = 0;
      if (new_node(block, &child, type, kDrpLevelWord, flags, t.text != nullptr ? t.text : "") != 0)
        return unexpected(kh, __LINE__, "no room for a lexed word");
      append(block, index, child);
    }
    if (rc == 2 || count == 0) return 0;
  }
}

// drpnjoin: a PHRASE of the theme lexer becomes one WORD of its texts.
int join(DrpzParser* p, DrpBlock** block, std::int32_t index) {
  char text[kDrpWordMax] = "";
  std::size_t used = 0;
  bool wildcard = false;
  std::size_t whole = 0;  // the joined length, also past the buffer
  for (std::int32_t c = at(block, index)->first_child; c != 0; c = at(block, c)->next) {
    const DrpNode* child = at(block, c);
    wildcard = wildcard || (child->flags & kDrpModWildcard) != 0;
    const char* t = drptext(*block, child->text);
    if (t == nullptr || *t == '\0') continue;
    const std::size_t n = std::strlen(t);
    whole += (whole > 0 ? 1 : 0) + n;
    if (whole >= sizeof text) continue;
    if (used > 0) text[used++] = ' ';
    std::memcpy(text + used, t, n + 1);
    used += n;
  }
  // A theme is one word of the index: a phrase joined past a word's
  // length is the user's query, not an internal fault.
  if (whole >= sizeof text)
    return druepush(p->kh, 0, kDrpThemeTooLong, plat::kKindError,
                    {plat::arg_int(static_cast<std::int32_t>(whole)), plat::arg_int(kDrpWordMax - 1)});
  std::int32_t off = 0;
  if (drpastring(&off, text, block) != 0) return unexpected(p->kh, __LINE__, "no room for a theme phrase");
  DrpNode* n = at(block, index);
  n->type = kDrpNodeWord;
  if (wildcard) n->flags |= kDrpModWildcard;
  n->text = off;
  n->children = 0;
  n->first_child = n->last_child = 0;
  return 0;
}

// ---- theme pass ----

// drpnthemeword: a WORD becomes AND of WEIGHT(share, theme) per theme.
int theme_word(DrpzParser* p, DrpBlock** block, std::int32_t index) {
  KernelHandle* kh = p->kh;
  DrpNode* n = at(block, index);
  if (n->text == 0) return 0;
  char word[kDrpWordMax];
  langcopy(kh->lang, word, sizeof word, drptext(*block, n->text));
  n->type = kDrpNodeAnd;
  n->children = 0;
  n->first_child = n->last_child = 0;
  const std::uint8_t flags = n->flags;
  const std::uint8_t expand = (flags & kDrpModThemeNoExp) != 0 ? 0 : 1;
  if (drdslot<DrpzLexQuery>(p->lexer, kDrdClassLexer, kDrpzSlotLexQuery)(p->lexer, word, expand) != 0) return 1;
  DrpzToken* tokens = nullptr;
  int count = 0;
  if (drdslot<DrpzLexTokens>(p->lexer, kDrdClassLexer, kDrpzSlotLexTokens)(p->lexer, 0, &tokens, &count) == 1) return 1;
  for (int i = 0; i < count; ++i) {
    const DrpzToken& t = tokens[i];
    if (t.type == 7) break;
    if (t.flag != 0) return internal(kh, __LINE__);
    if (t.type != 11) return unexpected(kh, __LINE__, "token type in a theme query");
    // The offset field holds the total of the shares; a total of 0 would
    // make the weight meaningless, so the step refuses it.
    if (t.offset == 0) return unexpected(kh, __LINE__, "theme shares total 0");
    std::int32_t weight = 0, theme = 0;
    if (new_node(block, &weight, kDrpNodeWeight, kDrpLevelOperator, flags, nullptr) != 0 ||
        new_node(block, &theme, kDrpNodeWord, kDrpLevelWord, flags, t.text != nullptr ? t.text : "") != 0)
      return unexpected(kh, __LINE__, "no room for a theme");
    at(block, weight)->value = static_cast<std::uint32_t>(t.weight * 1000.0 / t.offset);
    append(block, weight, theme);
    append(block, index, weight);
  }
  return 0;
}

// ---- normalisation ----

struct Norm {
  DrpBlock** block;
  KernelHandle* kh;
};

bool first_child_rule(std::uint8_t type) { return type == kDrpNodeMinus || type == kDrpNodeNot; }

// The operand rules of NEAR, PHRASE and EQUIVALENCE.  0, or 7 with the error.
int operand_check(Norm& s, std::uint8_t parent, const DrpNode* child) {
  int error = 0;
  if (parent == kDrpNodeNear) {
    if (child->level != kDrpLevelWord) error = kDrpNearOperands;
  } else if (parent == kDrpNodePhrase) {
    if (child->level != kDrpLevelWord || child->type == kDrpNodeNear) error = kDrpPhraseOperands;
  } else if (parent == kDrpNodeEquiv) {
    if (child->level != kDrpLevelWord || child->type == kDrpNodeNear || child->type == kDrpNodePhrase)
      error = kDrpEquivOperands;
  }
  if (error == 0) return 0;
  druepush(s.kh, 0, error, plat::kKindWarning);
  return 7;
}

int normalise(Norm& s, std::int32_t* index, int mode);

// Step 5: the walk over the children of node `index`.
int walk_children(Norm& s, std::int32_t index, int child_mode) {
  DrpBlock** block = s.block;
  const std::uint8_t type = at(block, index)->type;
  std::int32_t prev = 0;
  std::int32_t cur = at(block, index)->first_child;
  auto link_to = [&](std::int32_t target) {
    if (prev == 0) {
      at(block, index)->first_child = target;
    } else {
      at(block, prev)->next = target;
    }
  };
  while (cur != 0) {
    DrpNode* c = at(block, cur);
    DrpNode* n = at(block, index);
    if (type == kDrpNodePhrase && c->type == kDrpNodeWord && prev != 0) {
      DrpNode* pv = at(block, prev);
      if (pv->type == 93 || pv->type == 94) pv->type = kDrpNodeWord;
    }
    if (type == kDrpNodeEquiv && c->type == kDrpNodePhrase && (c->flags & kDrpModNormalised) != 0)
      c->type = kDrpNodeEquiv;
    const bool first = prev == 0;
    if (c->type == type && c->children > 0 && n->children > 1 && (c->flags & kDrpModBracketed) == 0 &&
        (!first_child_rule(type) || first)) {
      // Flatten: the child's children take its place.
      link_to(c->first_child);
      at(block, c->last_child)->next = c->next;
      if (n->last_child == cur) n->last_child = c->last_child;
      n->children = static_cast<std::uint16_t>(n->children + c->children - 1);
      cur = c->first_child;
      continue;
    }
    if (!word_level(c->type)) {
      const bool marked = (c->flags & kDrpModNormalised) != 0;
      std::int32_t repl = cur;
      const int r = normalise(s, &repl, child_mode);
      if (r != 0) return r;
      if (repl == 0) {
        const std::int32_t after = at(block, cur)->next;
        n = at(block, index);
        if (first_child_rule(type) && first) {
          n->children = 0;
          n->first_child = n->last_child = 0;
          return 0;
        }
        link_to(after);
        if (n->last_child == cur) n->last_child = prev;
        --n->children;
        cur = after;
        continue;
      }
      if (repl != cur) {
        at(block, repl)->next = at(block, cur)->next;
        link_to(repl);
        if (at(block, index)->last_child == cur) at(block, index)->last_child = repl;
        cur = repl;
        continue;
      }
      if (!marked) continue;  // looked at once more, now normalised
    }
    if (int r = operand_check(s, type, at(block, cur)); r != 0) return r;
    prev = cur;
    cur = at(block, cur)->next;
  }
  // A phrase does not end in a lone trailing double-byte character.
  DrpNode* n = at(block, index);
  if (type == kDrpNodePhrase && n->last_child != 0 && at(block, n->last_child)->type == 94) {
    std::int32_t before = 0;
    for (std::int32_t c = n->first_child; c != n->last_child; c = at(block, c)->next) before = c;
    if (before == 0) {
      n->first_child = 0;
    } else {
      at(block, before)->next = 0;
    }
    n->last_child = before;
    --n->children;
  }
  return 0;
}

int normalise(Norm& s, std::int32_t* index, int mode) {
  DrpBlock** block = s.block;
  for (;;) {
    DrpNode* n = at(block, *index);
    if (n->type != kDrpNodeFirstDoc && n->type != kDrpNodeMaxDoc) break;
    if ((n->type == kDrpNodeFirstDoc && mode != 0) || (n->type == kDrpNodeMaxDoc && mode == 2)) {
      druepush(s.kh, 0, kDrpnEmptyQuery, plat::kKindWarning);
      return 7;
    }
    if (n->type == kDrpNodeFirstDoc) {
      (*block)->first_doc = n->value;
      (*block)->last_doc = n->value2;
      mode = 1;
    } else {
      (*block)->max_doc = n->value;
      mode = 2;
    }
    *index = n->first_child;
    if (*index == 0) return 0;
  }
  DrpNode* n = at(block, *index);
  const int child_mode = n->type == kDrpNodeExecute || n->type == kDrpNodeSqe || n->type == kShared ? mode : 2;
  if ((n->flags & kDrpModNormalised) != 0) {
    if (n->type == kShared) {
      if (n->children == 0) {
        *index = 0;
      } else if (n->value2 < 2) {
        *index = n->first_child;
      } else {
        std::int32_t copy = 0;
        if (drpncopy(n->first_child, &copy, block) != 0) return 1;
        *index = copy;
      }
    }
    return 0;
  }
  n->flags |= kDrpModNormalised;
  if (word_level(n->type) || (n->type == kDrpNodeSqe && n->children == 0)) return 0;
  if (int r = walk_children(s, *index, child_mode); r != 0) {
    if (r == 1) internal(s.kh, __LINE__);
    return r;
  }
  n = at(block, *index);
  if (n->children == 0) {
    *index = 0;
    return 0;
  }
  if (n->children == 1) {
    DrpNode* c = at(block, n->first_child);
    if (n->type == kShared) {
      --n->value2;
      std::int32_t copy = 0;
      if (drpncopy(n->first_child, &copy, block) != 0) return 1;
      *index = copy;
    } else if (n->type == kDrpNodeWeight && c->type == kDrpNodeWeight) {
      c->value = static_cast<std::uint32_t>(c->value * 0.001 * n->value);
      *index = n->first_child;
    } else if (n->type == kDrpNodeThreshold && c->type == kDrpNodeThreshold) {
      if (n->value > c->value) c->value = n->value;
      *index = n->first_child;
    } else if (n->type != kDrpNodeWeight && n->type != kDrpNodeThreshold) {
      *index = n->first_child;
    }
    return 0;
  }
  if (n->type == kDrpNodeEquiv && n->children >= kDrpnEquivMax) {
    druepush(s.kh, 0, kDrpBlockLimit, plat::kKindWarning);
    return 7;
  }
  return 0;
}

}  // namespace

int drpnmodifiers(DrpBlock** block, std::int32_t index, std::uint8_t inherited) {
  DrpNode* n = at(block, index);
  if ((n->flags & kDrpModBracketed) == 0) n->flags |= inherited & 60;
  if (n->type == kDrpNodeExecute || word_level(n->type)) return 0;
  const std::uint8_t own = n->flags;
  for (std::int32_t c = n->first_child; c != 0; c = at(block, c)->next)
    if (drpnmodifiers(block, c, own) != 0) return internal((*block)->kh, __LINE__);
  return 0;
}

int drpnlex(DrpzParser* p, DrpBlock** block, std::int32_t index) {
  int failed = 0;
  DrpNode* n = at(block, index);
  if (!p->theme && n->type == kDrpNodeWord && (n->flags & kDrpModLexed) == 0) {
    return lex_word(p, block, index) != 0 ? 1 : 0;
  }
  for (std::int32_t c = n->first_child; c != 0; c = at(block, c)->next)
    if (drpnlex(p, block, c) != 0) failed = 1;  // the walk goes on, the pass fails
  if (p->theme && at(block, index)->type == kDrpNodePhrase && join(p, block, index) != 0) failed = 1;
  return failed;
}

int drpntheme(DrpzParser* p, DrpBlock** block, std::int32_t index) {
  DrpNode* n = at(block, index);
  if (n->type == kDrpNodeWord) return theme_word(p, block, index) != 0 ? 1 : 0;
  if (n->type == kDrpNodeSqe) return 0;
  // A theme query has no EQUIVALENCE of its own (the parser refuses one):
  // this one holds the index words a wildcard found.  Each becomes its
  // themes below, which no EQUIVALENCE takes as operands, so the words are
  // alternatives: a document that holds any of them matches.
  if (n->type == kDrpNodeEquiv) n->type = kDrpNodeOr;
  int failed = 0;
  for (std::int32_t c = n->first_child; c != 0; c = at(block, c)->next)
    if (drpntheme(p, block, c) != 0) failed = 1;
  return failed;
}

int drpnnormalize(DrpBlock** block, std::int32_t* index, int mode) {
  Norm s{block, (*block)->kh};
  return normalise(s, index, mode);
}

int drpncopy(std::int32_t index, std::int32_t* copy, DrpBlock** block) {
  KernelHandle* kh = (*block)->kh;
  if (drpanode(copy, block) != 0) return internal(kh, __LINE__);
  const DrpNode src = *at(block, index);
  DrpNode* dst = at(block, *copy);
  *dst = src;
  dst->first_child = dst->last_child = dst->next = 0;
  dst->children = 0;
  for (std::int32_t c = src.first_child; c != 0; c = at(block, c)->next) {
    std::int32_t child = 0;
    if (drpncopy(c, &child, block) != 0) return 1;
    append(block, *copy, child);
  }
  at(block, *copy)->children = src.children;
  return 0;
}

int drpnresult(DrpzParser* p, DrpBlock** block, int, std::uint8_t modifiers) {
  if ((*block)->root == 0) return 0;
  if (drppnested(block, (*block)->root)) return 7;
  if (drpnmodifiers(block, (*block)->root, modifiers) != 0) return internal(p->kh, __LINE__);
  return 0;
}

void drpndump(DrpBlock** block) {
  std::vector<char> buf(kDrpnDumpSize);
  drptprint((*block)->kh, *block, buf.data(), buf.size());
  std::printf("\n[\n%s\n]\n", buf.data());
}

int drpnsqe(DrpzParser* p, DrpBlock** block, std::int32_t index, std::uint16_t flags, const char* outer) {
  KernelHandle* kh = p->kh;
  const DrpNode* n = at(block, index);
  if (n->type != kDrpNodeSqe) {
    if (word_level(n->type)) return 0;
    for (std::int32_t c = n->first_child; c != 0; c = at(block, c)->next)
      if (drpnsqe(p, block, c, flags, outer) != 0) return 7;
    return 0;
  }
  char name[kDrpSqeNameSize + 1] = "";
  const char* text = drptext(*block, n->text);
  if (text == nullptr || std::strlen(text) >= sizeof name) {
    druepush(kh, 0, kDrpSqeNameLong, plat::kKindWarning, {plat::arg_text(text != nullptr ? text : "")});
    return 7;
  }
  std::strcpy(name, text);
  DrpBlock* b = *block;
  for (int e = 0; e < b->sqe_count; ++e) {
    if (std::strcmp(b->sqe[e].name, name) != 0) continue;
    if (b->sqe[e].state == 0) return internal(kh, __LINE__);  // it refers to itself
    if (flags == kDrpzFlagsOneDoc) {
      std::int32_t copy = 0;
      if (drpncopy(b->sqe[e].root, &copy, block) != 0) return 1;
      DrpNode* q = at(block, index);
      q->first_child = q->last_child = 0;
      q->children = 0;
      append(block, index, copy);
    }
    return 0;
  }
  int entry = 0;
  if (drpasqeadd(*block, name, 0, &entry) != 0) return 7;
  if (p->engine == nullptr) return internal(kh, __LINE__);
  char query[kDrpzSqeTextSize];
  if (drdslot<DrpzSqeText>(p->engine, kDrdClassEngine, kDrpzSlotSqeText)(p->engine, name, p->second_name, query,
                                                                         kDrpzSqeTextSize, outer) != 0)
    return 7;
  const std::int32_t saved = (*block)->root;
  // The stored query's own MAX_DOC and FIRST_DOC limit its own evaluation
  // (its refresh below, and the saved results the engine reads), never the
  // query that refers to it; its normalisation runs in this block, so the
  // query's numbers are kept and put back with the query's root.
  const std::uint32_t max_doc = (*block)->max_doc;
  const std::uint32_t first_doc = (*block)->first_doc;
  const std::uint32_t last_doc = (*block)->last_doc;
  if (drpmparse(kh, block, p->first_name, query, p->keywords, 0, p->theme) != 0) return internal(kh, __LINE__);
  const int r = drpnexpand(p, block, flags, name);
  if (r == 1) return internal(kh, __LINE__);
  if (r == 7) return 7;
  const std::int32_t root = (*block)->root;
  if ((flags & kDrpnSqe64) != 0 && drdslot<DrpzSqeRefresh>(p->engine, kDrdClassEngine, kDrpzSlotSqeRefresh)(
                                       p->engine, name, p->second_name, p, 0) != 0)
    return internal(kh, __LINE__);
  if (flags == kDrpzFlagsOneDoc && root != 0) append(block, index, root);
  (*block)->sqe[entry].root = root;
  (*block)->root = saved;
  (*block)->max_doc = max_doc;
  (*block)->first_doc = first_doc;
  (*block)->last_doc = last_doc;
  (*block)->sqe[entry].state = 1;
  return 0;
}

int drpnexpand(DrpzParser* p, DrpBlock** block, std::uint16_t flags, const char* outer) {
  KernelHandle* kh = p->kh;
  int r = 0;
  auto failed = [&](int line) { return internal(kh, line); };
  if ((flags & kDrpnModifiers) != 0 && (*block)->root != 0 && drpnmodifiers(block, (*block)->root, p->inherited) != 0)
    return failed(__LINE__);
  if ((flags & kDrpnCalls) != 0) {
    r = drppexpand(p, block);
    if (r == 7) return 7;
    if (r != 0) return failed(__LINE__);
  }
  if ((flags & (kDrpnSqe32 | kDrpnSqe64)) != 0 && (*block)->root != 0) {
    const std::uint16_t g = flags == kDrpzFlagsParse ? kDrpnSqeParseOnly : flags;
    r = drpnsqe(p, block, (*block)->root, g, outer);
    if (r == 7) return 7;
    if (r != 0) return failed(__LINE__);
  }
  const bool lexer = (flags & kDrpnLexer) != 0 && p->lexer != nullptr;
  if (lexer && (*block)->root != 0 && drpnlex(p, block, (*block)->root) != 0) return failed(__LINE__);
  if ((flags & kDrpnExpand) != 0) {
    DrubBuffer* words = drubcreate(kh, kh->request_heap, 64, 0, 32000);
    if (words == nullptr) return failed(__LINE__);
    (*block)->block_buffer = words;
    r = drpnwexpand(p, block, p->wordlist);
    drubfreeall(words);
    drumfree(kh, kh->heaps, kh->request_heap, &words);
    (*block)->block_buffer = nullptr;
    if (r == 7) return 7;  // the expansion pushed its reason
    if (r != 0) return failed(__LINE__);
    if (lexer && (*block)->root != 0 && drpnlex(p, block, (*block)->root) != 0) return failed(__LINE__);
  }
  if (lexer && p->theme && (*block)->root != 0 && drpntheme(p, block, (*block)->root) != 0) return failed(__LINE__);
  if ((flags & kDrpnNormalise) != 0) {
    std::int32_t root = (*block)->root;
    if (root != 0) {
      r = drpnnormalize(block, &root, 0);
      if (r == 7) return 7;
      if (r != 0) return failed(__LINE__);
    }
    (*block)->root = root;
    if (root == 0) {
      druepush(kh, 0, kDrpnEmptyQuery, plat::kKindWarning);
      return 7;
    }
  }
  return 0;
}
