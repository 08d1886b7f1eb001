// The query-tree printer: one line per node, indented two blanks per level,
// with the node type's name, its modifiers, a weight or threshold and its
// text; the MAX_DOC and FIRST_DOC values held in the block's header come
// first.  Everything goes through the message formatter into the caller's
// buffer, and at least 128 bytes must stay free after every write.
#include "kernel/drue.h"
#include "query/drp.h"

namespace {

constexpr std::size_t kReserve = 128;  // bytes that must stay free after each write

struct Name {
  int type;          // node type
  const char* name;  // printed name
};
constexpr Name kNames[] = {
    {kDrpNodeAccum, "ACCUMULATE"},
    {kDrpNodeOr, "OR"},
    {kDrpNodeAnd, "AND"},
    {kDrpNodeNot, "NOT"},
    {kDrpNodeMinus, "MINUS"},
    {kDrpNodeWeight, "WEIGHT"},
    {kDrpNodeThreshold, "THRESHOLD"},
    {kDrpNodeMaxDoc, "MAX_DOC"},
    {kDrpNodeFirstDoc, "FIRST_DOC"},
    {kDrpNodeNear, "NEAR"},
    {kDrpNodePhrase, "PHRASE"},
    {kDrpNodeEquiv, "EQUIVALENCE"},
    {kDrpNodeExecute, "EXECUTE"},
    {kDrpNodeSqe, "SQE"},
    {kDrpNodeWord, "WORD"},
};

struct Printer {
  KernelHandle* kh;  // for the formatter and the errors
  DrpBlock* block;   // the tree's block
  char* buf;         // output
  std::size_t size;  // bytes of buf
  std::size_t pos;   // write position
};

int fail(Printer& p, int line) { return druepushint(p.kh, 0, kDrpInternal, plat::kKindError, kDrpSrcDrpt, line); }

int put(Printer& p, const char* tmpl, std::initializer_list<plat::Arg> args = {}) {
  if (p.pos >= p.size) return fail(p, __LINE__);
  int n = drufmt(p.kh->formatter, p.buf + p.pos, p.size - p.pos, tmpl, args);
  if (n < 0) return fail(p, __LINE__);
  p.pos += static_cast<std::size_t>(n);
  if (p.size - p.pos < kReserve) return fail(p, __LINE__);
  return 0;
}

int print_node(Printer& p, std::int32_t index, int depth) {
  DrpBlock* b = p.block;
  if (depth == 0) {
    if (b->first_doc != 0) {
      const auto first = static_cast<std::int32_t>(b->first_doc);
      const auto last = static_cast<std::int32_t>(b->last_doc);
      if (put(p, "%(1)s ", {plat::arg_text(drptname(kDrpNodeFirstDoc))}) ||
          put(p, "%(1)s to %(2)s\n", {plat::arg_s32p(&first), plat::arg_s32p(&last)}))
        return 1;
    }
    if (b->max_doc != 0) {
      const auto count = static_cast<std::int32_t>(b->max_doc);
      if (put(p, "%(1)s ", {plat::arg_text(drptname(kDrpNodeMaxDoc))}) || put(p, "%(1)s\n", {plat::arg_s32p(&count)}))
        return 1;
    }
  }
  const DrpNode n = *drpnode(b, index);
  for (int i = 0; i < depth; ++i)
    if (put(p, "  ")) return 1;
  if (put(p, "%(1)s ", {plat::arg_text(drptname(n.type))})) return 1;
  static constexpr struct {
    std::uint8_t bit;
    const char* text;
  } kMods[] = {{kDrpModStem, "$ "}, {kDrpModFuzzy, "? "}, {kDrpModSoundex, "! "}, {kDrpModThemeNoExp, "^ "}};
  for (const auto& m : kMods) {
    if ((n.flags & m.bit) && put(p, m.text)) {
      put(p, "\n");
      return fail(p, __LINE__);
    }
  }
  if (n.type == kDrpNodeWeight) {
    const double w = n.value / 1000.0;
    if (put(p, "%(1)2.3s", {plat::arg_dblp(&w)})) return 1;
  } else if (n.type == kDrpNodeThreshold) {
    const auto t = static_cast<std::int32_t>(n.value);
    if (put(p, "%(1)s ", {plat::arg_s32p(&t)})) return 1;
  }
  if (n.text != 0 && put(p, "%(1)s ", {plat::arg_text(drptext(b, n.text))})) return 1;
  if (put(p, "\n")) return 1;
  for (std::int32_t c = n.first_child; c != 0; c = drpnode(b, c)->next) {
    if (print_node(p, c, depth + 1) != 0) {
      put(p, "\n");
      return fail(p, __LINE__);
    }
    if (c == n.last_child) break;
  }
  return 0;
}

}  // namespace

const char* drptname(int type) {
  for (const Name& n : kNames)
    if (n.type == type) return n.name;
  return "UNKNOWN NODE TYPE";
}

int drptprint(KernelHandle* kh, DrpBlock* block, char* buf, std::size_t size) {
  Printer p{kh, block, buf, size, 0};
  if (size > 0) buf[0] = '\0';
  if (block == nullptr || block->root == 0) return 0;
  return print_node(p, block->root, 0);
}
