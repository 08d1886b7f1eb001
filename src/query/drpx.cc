// Semantic actions of the query grammar: they build the query tree in the
// parse block while the rules are reduced, check operands and numbers, and
// switch the lexer's modes.
//
// A semantic value is 32 bits: a node index for expressions, a text offset
// for words, function names and numbers, or a relation code 0 to 9.  Every
// node made becomes the block's root; since the grammar is reduced bottom
// up, the last one made stands for the whole query.  Once an error of the
// parse is flagged, no further node is made: the left (or only) operand is
// passed on as the value, and the parse ends at the next token.
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/drue.h"
#include "platform/core/number.h"
#include "query/drp.h"
#include "query/drpp.h"

namespace {

bool word_level(DrpState* ps, std::int32_t i) { return i != 0 && drpnode(ps->block, i)->level == kDrpLevelWord; }

std::uint8_t type_of(DrpState* ps, std::int32_t i) { return i == 0 ? 0 : drpnode(ps->block, i)->type; }

std::uint8_t flags_of(DrpState* ps, std::int32_t i) { return i == 0 ? 0 : drpnode(ps->block, i)->flags; }

// Pushes a query-language error (kind 1, no arguments) and records 50900.
void query_error(DrpState* ps, int number) {
  druepush(ps->kh, 0, number, plat::kKindWarning);
  drperecord(ps, kDrpQueryError);
}

// Pushes a number error (kind 1, the number's text) and records 50900.
void number_error(DrpState* ps, int number, const char* text) {
  druepush(ps->kh, 0, number, plat::kKindWarning, {plat::arg_text(text ? text : "")});
  drperecord(ps, kDrpQueryError);
}

bool is_operator_type(int type) { return (type >= kDrpNodeWeight && type <= kDrpNodeAccum) || type == kDrpNodeSqe; }

// A number operand: its text read as a database number.  False when the
// text is not a number.
bool read_number(DrpState* ps, std::int32_t offset, plat::Number* n, const char** text) {
  *text = drptext(ps->block, offset);
  if (*text == nullptr) return false;
  const std::size_t len = std::strlen(*text);
  if (!plat::platnumcheck(*text, len)) return false;
  return plat::platnumfromtext(ps->kh->lang, *text, len, n) == 0 && plat::platnumtest(n);
}

bool integral(const plat::Number* n) {
  plat::Number t;
  return plat::platnumtrunc(n, &t) == 0 && plat::platnumcmp(n, &t) == 0;
}

int compare(const plat::Number* n, double v) {
  plat::Number b;
  plat::platnumfromdbl(v, &b);
  return plat::platnumcmp(n, &b);
}

// The value of an integral number in [lo, hi] as an unsigned 32-bit field.
std::uint32_t field(const plat::Number* n) {
  std::int32_t v = 0;
  plat::platnumtoint(n, &v);
  return static_cast<std::uint32_t>(v);
}

// True when an integral number fits a 32-bit value field.
bool fits(const plat::Number* n) {
  std::int32_t v;
  return plat::platnumtoint(n, &v) == 0;
}

// A number operand that must be a whole number (and, with `field32`, fit a
// 32-bit field): true with the number and its text; false after recording
// `not_number` or `not_whole` against the text.
bool read_whole(DrpState* ps, std::int32_t offset, plat::Number* n, const char** text, int not_number, int not_whole,
                bool field32 = false) {
  if (!read_number(ps, offset, n, text)) {
    number_error(ps, not_number, *text);
    return false;
  }
  if (!integral(n) || (field32 && !fits(n))) {
    number_error(ps, not_whole, *text);
    return false;
  }
  return true;
}

// The value node of a single-operand operator over `operand`.
std::int32_t over(int type, std::int32_t operand, std::uint32_t value, std::uint32_t value2, DrpState* ps) {
  std::int32_t node = drpxitree(type, operand, 0, 0, ps);
  if (node != operand) {
    DrpNode* n = drpnode(ps->block, node);
    n->value = value;
    n->value2 = value2;
  }
  return node;
}

std::int32_t value_of(bs::Engine* e, int rule, int k) {
  std::int32_t v = 0;
  if (const void* p = bs::bsrhs(e, rule, k)) std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::int32_t drpxitree(int type, std::int32_t left, std::int32_t right, std::int32_t value, DrpState* ps) {
  if (ps->error_flagged) return left;
  if (ps->theme && (type == kDrpNodeNear || type == kDrpNodeEquiv)) {
    if (type == kDrpNodeNear) druepush(ps->kh, 0, kDrpThemeNear, plat::kKindWarning);
    drperecord(ps, kDrpQueryError);
    return left;
  }
  if (ps->theme && type == kDrpNodePhrase &&
      ((flags_of(ps, left) | flags_of(ps, right)) & (kDrpModThemeNoExp | kDrpModStem))) {
    query_error(ps, kDrpThemePhrase);
    return left;
  }
  if (type == kDrpNodePhrase || type == kDrpNodeEquiv || type == kDrpNodeNear) {
    bool ok = word_level(ps, left) && word_level(ps, right);
    for (std::int32_t op : {left, right}) {
      const int t = type_of(ps, op);
      if (type == kDrpNodePhrase && t == kDrpNodeNear) ok = false;
      if (type == kDrpNodeEquiv && (t == kDrpNodeNear || t == kDrpNodePhrase)) ok = false;
    }
    if (!ok) {
      query_error(ps, type == kDrpNodePhrase  ? kDrpPhraseOperands
                      : type == kDrpNodeEquiv ? kDrpEquivOperands
                                              : kDrpNearOperands);
      return left;
    }
  }

  // Flattening: "a & b & c" is one AND of three.  A bracketed (or otherwise
  // flagged) left operand and the single-operand operators are never
  // flattened into.
  if (left != 0 && type_of(ps, left) == type && flags_of(ps, left) == 0 &&
      !(type >= kDrpNodeWeight && type <= kDrpNodeFirstDoc)) {
    DrpNode* l = drpnode(ps->block, left);
    if (right != 0) {
      if (l->last_child != 0) drpnode(ps->block, l->last_child)->next = right;
      if (l->first_child == 0) l->first_child = right;
      l->last_child = right;
      ++l->children;
    }
    ps->block->root = left;
    return left;
  }

  std::int32_t index = 0;
  if (drpanode(&index, &ps->block) != 0) {
    std::fputs("drpxitree allocate tree failure\n ", stderr);
    drperecord(ps, kDrpNoNodeRoom);
    return left;
  }
  DrpNode* n = drpnode(ps->block, index);
  n->type = static_cast<std::uint8_t>(type);
  // A thesaurus call's value is its relation number; it has no text.
  n->text = type == kDrpNodeThes ? 0 : value;
  if (type == kDrpNodeThes) n->value = static_cast<std::uint32_t>(value);
  n->next = 0;
  n->flags = 0;
  n->first_child = left;
  if (left != 0) drpnode(ps->block, left)->next = right;
  n->children = static_cast<std::uint16_t>((left != 0) + (right != 0));
  n->last_child = right != 0 ? right : left;
  n->level = is_operator_type(type) ? kDrpLevelOperator : kDrpLevelWord;
  ps->block->root = index;
  return index;
}

std::int32_t drpxweight(std::int32_t operand, std::int32_t number, DrpState* ps) {
  if (ps->error_flagged) return operand;
  plat::Number n;
  const char* text;
  if (!read_number(ps, number, &n, &text)) {
    number_error(ps, 50903, text);
    return operand;
  }
  if (compare(&n, 0.1) < 0 || compare(&n, 10.0) > 0) {
    number_error(ps, 50904, text);
    return operand;
  }
  // Computed in double and truncated toward zero: 1.005 gives 1004.
  const auto weight = static_cast<std::uint32_t>(plat::platnumtodbl(&n) * 1000.0);
  return over(kDrpNodeWeight, operand, weight, 0, ps);
}

std::int32_t drpxthresh(std::int32_t operand, std::int32_t number, DrpState* ps) {
  if (ps->error_flagged) return operand;
  plat::Number n;
  const char* text;
  if (!read_whole(ps, number, &n, &text, 50903, 50906)) return operand;
  if (compare(&n, 0) == 0) {
    ps->block->root = operand;  // a threshold of 0 makes no node
    return operand;
  }
  if (compare(&n, 0) < 0 || compare(&n, 100) > 0) {
    number_error(ps, 50907, text);
    return operand;
  }
  return over(kDrpNodeThreshold, operand, field(&n), 0, ps);
}

std::int32_t drpxmaxdoc(std::int32_t operand, std::int32_t number, DrpState* ps) {
  if (ps->error_flagged) return operand;
  plat::Number n;
  const char* text;
  if (!read_whole(ps, number, &n, &text, 50908, 50909)) return operand;
  if (compare(&n, 1) < 0 || compare(&n, 65535) > 0) {
    number_error(ps, 50910, text);
    return operand;
  }
  return over(kDrpNodeMaxDoc, operand, field(&n), 0, ps);
}

std::int32_t drpxfirstdoc(std::int32_t operand, std::int32_t first, std::int32_t last, DrpState* ps) {
  if (ps->error_flagged) return operand;
  plat::Number a, b;
  const char* text;
  // A value beyond the node's 32-bit field is refused as not an integer
  // rather than stored wrapped.
  if (!read_whole(ps, first, &a, &text, 50911, 50912, true)) return operand;
  if (compare(&a, 1) < 0) {
    number_error(ps, 50913, text);
    return operand;
  }
  if (!read_whole(ps, last, &b, &text, 50914, 50915, true)) return operand;
  if (plat::platnumcmp(&b, &a) < 0) {
    number_error(ps, 50916, text);
    return operand;
  }
  return over(kDrpNodeFirstDoc, operand, field(&a), field(&b), ps);
}

std::int32_t drpxmodifier(int bit, std::int32_t node, DrpState* ps) {
  if (ps->error_flagged || node == 0) return node;
  if (ps->theme && (bit == kDrpModStem || bit == kDrpModFuzzy || bit == kDrpModSoundex)) {
    query_error(ps, kDrpThemeModifier);
    return node;
  }
  if (!ps->theme && bit == kDrpModThemeNoExp) {
    query_error(ps, kDrpNoThemeQuery);
    return node;
  }
  DrpNode* n = drpnode(ps->block, node);
  if (!(n->flags & kDrpModBracketed)) n->flags = static_cast<std::uint8_t>(n->flags | bit);
  return node;
}

// A call standing where a number is expected (rule 80): the EXECUTE node
// that rule 54 or 55 has just made runs at once, and its answer is the
// number's text.  The EXECUTE node stays in the block, outside the tree.
std::int32_t drpxsspsql(std::int32_t execute_node, DrpState* ps) {
  if (ps->error_flagged || execute_node == 0) return 0;
  std::vector<char> answer;
  try {
    answer.resize(kDrppBufSize);
  } catch (const std::bad_alloc&) {
    std::fputs("drpxsspsql failed to allocate\n ", stderr);
    drperecord(ps, kDrpNoWordRoom);
    return 0;
  }
  if (drpptext(ps->first_name, execute_node, &ps->block) != 0 ||
      drppcall(answer.data(), answer.size(), drptext(ps->block, drpnode(ps->block, execute_node)->text), &ps->block) !=
          0) {
    drperecord(ps, kDrpQueryError);
    return 0;
  }
  std::int32_t offset = 0;
  if (drpastring(&offset, answer.data(), &ps->block) != 0) {
    std::fputs("drpxsspsql failed to allocate string\n ", stderr);
    drperecord(ps, kDrpNoWordRoom);
    return 0;
  }
  return offset;
}

void drpxparamup(DrpState* ps) { ++ps->param_mode; }
void drpxparamdown(DrpState* ps) {
  if (ps->param_mode > 0) --ps->param_mode;
}
void drpxsqeon(DrpState* ps) { ps->sqe_mode = 1; }
void drpxsqeoff(DrpState* ps) { ps->sqe_mode = 0; }

void drpxaction(bs::Engine* e, int rule, bs::Token*) {
  if (e->top < e->t.g->rule_lengths[rule]) {
    e->state = bs::kError;
    return;
  }
  auto* ps = static_cast<DrpState*>(e->user);
  auto arg = [&](int k) { return value_of(e, rule, k); };
  constexpr int kMods[] = {kDrpModStem, kDrpModFuzzy, kDrpModSoundex, kDrpModThemeNoExp};
  std::int32_t v = 0;
  switch (rule) {
    case 4: v = drpxfirstdoc(arg(1), arg(3), arg(5), ps); break;
    case 6:
    case 16:
    case 51:
    case 53:
    case 59:
    case 81:
    case 82: v = arg(2); break;
    case 7:
    case 17:
    case 52: v = drpxmodifier(kDrpModBracketed, arg(2), ps); break;
    case 8:
    case 9:
    case 10:
    case 11: v = drpxmodifier(kMods[rule - 8], arg(2), ps); break;
    case 18:
    case 19:
    case 20:
    case 21: v = drpxmodifier(kMods[rule - 18], arg(2), ps); break;
    case 41:
    case 42:
    case 43:
    case 44: v = drpxmodifier(kMods[rule - 41], arg(2), ps); break;
    case 14: v = drpxmaxdoc(arg(1), arg(3), ps); break;
    case 22: v = drpxitree(kDrpNodeAccum, arg(1), arg(3), 0, ps); break;
    case 24: v = drpxitree(kDrpNodeOr, arg(1), arg(3), 0, ps); break;
    case 26: v = drpxitree(kDrpNodeAnd, arg(1), arg(3), 0, ps); break;
    case 28: v = drpxitree(kDrpNodeNot, arg(1), arg(3), 0, ps); break;
    case 30: v = drpxitree(kDrpNodeMinus, arg(1), arg(3), 0, ps); break;
    case 32: v = drpxweight(arg(1), arg(3), ps); break;
    case 33: v = drpxthresh(arg(1), arg(3), ps); break;
    case 35: v = drpxitree(kDrpNodeNear, arg(1), arg(3), 0, ps); break;
    case 37: v = drpxitree(kDrpNodePhrase, arg(1), arg(2), 0, ps); break;
    case 39: v = drpxitree(kDrpNodeEquiv, arg(1), arg(3), 0, ps); break;
    case 46: v = drpxitree(kDrpNodeWord, 0, 0, arg(1), ps); break;
    case 47:
      v = drpxitree(kDrpNodeWord, 0, 0, arg(1), ps);
      v = drpxmodifier(kDrpModWildcard, v, ps);
      break;
    case 54:
      drpxparamdown(ps);
      v = drpxitree(kDrpNodeExecute, arg(2), 0, arg(1), ps);
      break;
    case 55:
      drpxparamdown(ps);
      v = drpxitree(kDrpNodeExecute, 0, 0, arg(1), ps);
      break;
    case 56:
      drpxparamup(ps);
      v = arg(2);
      break;
    case 60: v = drpxitree(kDrpNodeParamList, arg(1), arg(3), 0, ps); break;
    case 61: v = drpxitree(kDrpNodeParamList, arg(1), 0, 0, ps); break;
    case 63: v = drpxitree(kDrpNodeParamPhrase, arg(1), arg(2), 0, ps); break;
    case 64: v = drpxitree(kDrpNodeParamWord, 0, 0, arg(1), ps); break;
    case 65: v = drpxitree(kDrpNodeParamWord, 0, 0, arg(2), ps); break;
    case 66:
      drpxparamdown(ps);
      v = drpxitree(kDrpNodeThes, arg(2), 0, arg(1), ps);
      break;
    case 67:
    case 68:
    case 69:
    case 70:
    case 71:
    case 72:
    case 73:
    case 74:
    case 75:
    case 76:
      drpxparamup(ps);
      v = rule - 67;
      break;
    case 77:
      drpxsqeoff(ps);
      v = drpxitree(kDrpNodeSqe, 0, 0, arg(2), ps);
      break;
    case 78:
      drpxsqeon(ps);
      v = 0;
      break;
    case 80: v = drpxsspsql(arg(1), ps); break;
    default: v = arg(1); break;  // rules whose value is their first symbol's
  }
  bs::bsreplace(e, rule, &v);
}
