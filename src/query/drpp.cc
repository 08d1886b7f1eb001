// Stored-function and thesaurus calls in queries (drpp.h): the expansion
// pass that runs every call of a tree (drppexpand, pass 2 of drpnexpand),
// the blocks of the call nodes, one block run on a cursor, and the re-parse
// of an answer in its call's place.
//
// The pass: the call nodes are collected by a walk that never looks inside
// a call or a word, each gets its block, and they are sorted by modifiers
// and block text so that identical calls stand side by side.  The first of
// a run of identical calls runs its block and hangs the parsed answer under
// itself; the others share it through one shared-call node (type 21), whose
// use count says how many calls point to it.  The normalisation puts the
// answer, or a copy, in each call's place; the word expansion walks a
// shared answer once.  Answers are never kept past one expansion.
#include "query/drpp.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "query/drpz.h"

namespace {

// The thesaurus functions by relation number (SYN, NT, BT, PT, TT, RT, BTP,
// BTG, NTP, NTG).
constexpr const char* kThesFunctions[] = {"zyn_THS.SYN", "zyn_THS.NT",  "zyn_THS.BT",  "zyn_THS.PT",  "zyn_THS.TT",
                                          "zyn_THS.RT",  "zyn_THS.BTP", "zyn_THS.BTG", "zyn_THS.NTP", "zyn_THS.NTG"};
constexpr std::uint32_t kThesCount = sizeof kThesFunctions / sizeof kThesFunctions[0];

// The modifier bits by which identical calls must agree (stem, fuzzy,
// soundex, theme no-expand).
constexpr std::uint8_t kCallModifiers = kDrpModStem | kDrpModFuzzy | kDrpModSoundex | kDrpModThemeNoExp;

// The server's message for a return code: at most 900 bytes.
constexpr std::size_t kMessageSize = 901;

DrpNode* at(DrpBlock** block, std::int32_t index) { return drpnode(*block, index); }
bool is_call(std::uint8_t type) { return type == kDrpNodeExecute || type == kDrpNodeThes; }
bool word_level(std::uint8_t type) { return (type & 64) != 0; }

int internal(KernelHandle* kh, int line, int kind = plat::kKindError) {
  return druepushint(kh, 0, kDrpInternal, kind, kDrpSrcDrpp, line);
}

// A text to stand between single quotes: each quote doubled.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out;
}

// True for a plain "[package.]name": one or two identifiers (a letter, then
// letters, digits, '_', '$' or '#') joined by one dot.
bool plain_name(std::string_view name) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    if (i >= name.size() || !std::isalpha(static_cast<unsigned char>(name[i]))) return false;
    while (i < name.size() &&
           (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '_' || name[i] == '$' || name[i] == '#'))
      ++i;
    ++parts;
    if (i == name.size()) return true;
    if (name[i] != '.' || parts == 2) return false;
    ++i;
  }
}

// The block being built: pieces appended while the buffer keeps its
// reserve.
struct BlockText {
  std::string text;   // the block so far
  bool first = true;  // the next parameter is the first piece after the name

  // Appends a piece; false when less than the reserve would be left.
  bool add(std::string_view piece) {
    text += piece;
    return text.size() + kDrppBufReserve <= kDrppBufSize;
  }
};

// Appends the parameters under parameter list `list` ("('a'", ", 'b c'" ...).
bool add_parameters(BlockText* b, DrpBlock** block, std::int32_t list) {
  for (std::int32_t c = at(block, list)->first_child; c != 0; c = at(block, c)->next) {
    const DrpNode* param = at(block, c);
    const char* open = b->first ? "('" : ", '";
    b->first = false;
    if (param->type == kDrpNodeParamPhrase) {
      bool head = true;
      for (std::int32_t w = param->first_child; w != 0; w = at(block, w)->next) {
        const char* word = drptext(*block, at(block, w)->text);
        if (!b->add(head ? open : " ") || !b->add(quoted(word != nullptr ? word : ""))) return false;
        head = false;
      }
      if (!b->add("'")) return false;
    } else {
      const char* word = drptext(*block, param->text);
      if (!b->add(open) || !b->add(quoted(word != nullptr ? word : "")) || !b->add("'")) return false;
    }
  }
  return true;
}

// ---- the pass ----

struct Pass {
  DrpzParser* p;
  DrpBlock** block;
  std::vector<std::int32_t> calls;  // the call nodes, in walk order, then sorted
};

// drppcount: the call nodes under `index`, never inside a call or a word.
std::size_t count_calls(DrpBlock** block, std::int32_t index) {
  const DrpNode* n = at(block, index);
  if (is_call(n->type)) return 1;
  if (word_level(n->type)) return 0;
  std::size_t k = 0;
  for (std::int32_t c = n->first_child; c != 0; c = at(block, c)->next) k += count_calls(block, c);
  return k;
}

// drppbuild: records each call node under `index`, parents before
// children, and builds its block.  A failure (1) is named at every level
// it passes.
int build(Pass& s, std::int32_t index) {
  KernelHandle* kh = (*s.block)->kh;
  const DrpNode* n = at(s.block, index);
  if (is_call(n->type)) {
    s.calls.push_back(index);
    const int r = drpptext(s.p->first_name, index, s.block);
    if (r == 1) internal(kh, __LINE__, plat::kKindWarning);
    return r;
  }
  if (word_level(n->type)) return 0;
  for (std::int32_t c = at(s.block, index)->first_child; c != 0; c = at(s.block, c)->next) {
    const int r = build(s, c);
    if (r == 1) internal(kh, __LINE__, plat::kKindWarning);
    if (r != 0) return r;
  }
  return 0;
}

// drppcompare: modifiers first, then the block text.
int compare(DrpBlock** block, std::int32_t a, std::int32_t b) {
  const DrpNode* x = at(block, a);
  const DrpNode* y = at(block, b);
  const int mx = x->flags & kCallModifiers;
  const int my = y->flags & kCallModifiers;
  if (mx != my) return mx < my ? -1 : 1;
  return langcmp((*block)->kh->lang, drptext(*block, x->text), drptext(*block, y->text));
}

// True when a node made after the first `made` nodes is a call.
bool made_calls(DrpBlock** block, std::int32_t made) {
  for (std::int32_t i = made + 1; i <= (*block)->node_count; ++i)
    if (is_call(at(block, i)->type)) return true;
  return false;
}

// Makes call node `index`'s only child `child` (none when 0).
void hang(DrpBlock** block, std::int32_t index, std::int32_t child) {
  DrpNode* n = at(block, index);
  n->first_child = n->last_child = child;
  n->children = child != 0 ? 1 : 0;
  if (child != 0) at(block, child)->next = 0;
}

// drpprun: runs each distinct call once; a repeated call shares its
// predecessor's answer through a shared-call node.
int run(Pass& s) {
  std::int32_t shared = 0;  // the shared call of the current run of identical calls
  for (std::size_t i = 0; i < s.calls.size(); ++i) {
    const std::int32_t call = s.calls[i];
    if (i > 0 && compare(s.block, s.calls[i - 1], call) == 0) {
      if (shared == 0) {
        const std::int32_t prev = s.calls[i - 1];
        if (drpanode(&shared, s.block) != 0) return 1;
        DrpNode* sh = at(s.block, shared);
        const DrpNode* pv = at(s.block, prev);
        sh->type = kDrpNodeShared;
        sh->level = 0;
        sh->flags = pv->flags;
        sh->text = pv->text;
        sh->first_child = sh->last_child = pv->first_child;
        sh->children = pv->first_child != 0 ? 1 : 0;
        sh->value = ++(*s.block)->shared_counter;
        sh->value2 = 1;
        hang(s.block, prev, shared);
      }
      ++at(s.block, shared)->value2;
      hang(s.block, call, shared);
      continue;
    }
    shared = 0;
    std::int32_t root = 0;
    const int r = drppreparse(s.p, s.block, call, &root);
    if (r != 0) return r;
    hang(s.block, call, root);
  }
  return 0;
}

}  // namespace

void drppreport(KernelHandle* kh, const char* message, int code) {
  dracnprint(kh, kh->out, "%s\n", {plat::arg_text(message)});
  dracnprint(kh, kh->out, "While processing VCI function %s\n", {plat::arg_text(druocallname(code))});
}

int drppcall(char* result, std::size_t size, const char* text, DrpBlock** block) {
  KernelHandle* kh = (*block)->kh;
  if (size > 0) result[0] = '\0';
  vci::CursorArea cda{};
  std::int32_t err = 0;
  std::int16_t indicator = 0;
  bool err_bound = false;
  bool opened = false;
  bool failed = VOPEN(&cda, kh->connection) != 0;
  opened = !failed;
  if (!failed)
    failed = VPARSE(&cda, text, -1, 0, 2) != 0 ||
             VBNDRV(&cda, ":res", -1, result, static_cast<std::int32_t>(size), vci::kExtString, -1, &indicator) != 0;
  if (!failed) {
    // A block without :err cannot bind it; the call goes on without it.
    err_bound = VBNDRV(&cda, ":err", -1, &err, sizeof err, vci::kExtInteger) == 0;
    failed = VEXN(&cda, 1, 0) != 0;
  }
  int rc = 0;
  if (failed) {
    char message[kMessageSize] = "";
    vcimsgtext(kh->connection, static_cast<std::int16_t>(cda.return_code), message, sizeof message);
    druepush(kh, 0, kDrppCallFailed, plat::kKindWarning, {plat::arg_text("\n"), plat::arg_text(message)});
    if (!err_bound) druepush(kh, 0, kDrppBlockFailed, plat::kKindWarning, {plat::arg_text(text)});
    drppreport(kh, message, cda.function_code);
    rc = 7;
  } else {
    if (indicator == -1 && size > 0) result[0] = '\0';
    if (err_bound && err != 0) {
      druepush(kh, 0, err, plat::kKindError, {plat::arg_text(result)});
      rc = 7;
    }
  }
  if (opened && VCLOSE(&cda) != 0) {
    druedb(kh, cda.return_code);
    rc = 1;
  }
  return rc;
}

int drpptext(const char* user, std::int32_t index, DrpBlock** block) {
  KernelHandle* kh = (*block)->kh;
  const DrpNode* n = at(block, index);
  BlockText b;
  bool room = true;
  if (n->type == kDrpNodeExecute) {
    const char* written = drptext(*block, n->text);
    const std::string name = written != nullptr ? written : "";
    const std::string access = "begin :res:=zyn_access.can_execute('" + quoted(user != nullptr ? user : "") + "','" +
                               quoted(name) + "'); end;";
    std::vector<char> answer(kDrppBufSize);
    const int r = drppcall(answer.data(), answer.size(), access.c_str(), block);
    if (r != 0) return r;
    // A refusal begins with a blank; and only a plain name is placed in
    // the block, as its code.
    if (answer[0] == ' ' || !plain_name(answer.data())) {
      druepush(kh, 0, kDrppRefused, plat::kKindWarning, {plat::arg_text(name.c_str())});
      return 7;
    }
    room = b.add("begin :res := ") && b.add(answer.data());
  } else if (n->type == kDrpNodeThes) {
    if (n->value >= kThesCount) return internal(kh, __LINE__);
    room = b.add("begin :res := ") && b.add(kThesFunctions[n->value]) && b.add("(:err");
    b.first = false;
  } else {
    return internal(kh, __LINE__);
  }
  const std::int32_t list = at(block, index)->first_child;
  if (room && list != 0) room = add_parameters(&b, block, list);
  if (room && (list != 0 || at(block, index)->type == kDrpNodeThes)) room = b.add(")");
  if (room) room = b.add("; end;");
  if (!room) {
    druepush(kh, 0, kDrppTooLong, plat::kKindWarning);
    return 7;
  }
  std::int32_t offset = 0;
  if (drpastring(&offset, b.text.c_str(), block) != 0) return internal(kh, __LINE__);
  DrpNode* call = at(block, index);
  call->text = offset;
  call->first_child = call->last_child = 0;
  call->children = 0;
  return 0;
}

bool drppnested(DrpBlock** block, std::int32_t index) {
  if (index == 0 || count_calls(block, index) == 0) return false;
  druepush((*block)->kh, 0, kDrppNested, plat::kKindWarning);
  return true;
}

int drppreparse(DrpzParser* p, DrpBlock** block, std::int32_t index, std::int32_t* root) {
  KernelHandle* kh = p->kh;
  *root = 0;
  std::vector<char> answer(kDrppBufSize);
  const char* text = drptext(*block, at(block, index)->text);
  const std::string call_block = text != nullptr ? text : "";
  const int r = drppcall(answer.data(), answer.size(), call_block.c_str(), block);
  if (r == 1) return internal(kh, __LINE__);
  if (r != 0) return r;
  const std::uint8_t modifiers = at(block, index)->flags;
  // The answer is parsed as a query of its own: its root starts at none,
  // so that an answer that makes no tree never takes the query's.
  const std::int32_t saved = (*block)->root;
  const std::int32_t made = (*block)->node_count;
  (*block)->root = 0;
  int rc = 0;
  if (drpmparse(kh, block, p->first_name, answer.data(), p->keywords, 0, p->theme) != 0) {
    druepush(kh, 0, kDrppNoParse, plat::kKindWarning);
    rc = 7;
  } else if (made_calls(block, made)) {
    // A call where a number stands ran in the parse and left its node
    // outside the tree: the answer held a call all the same.
    druepush(kh, 0, kDrppNested, plat::kKindWarning);
    rc = 7;
  } else {
    rc = drpnresult(p, block, 0, modifiers);
    if (rc == 1) internal(kh, __LINE__);
  }
  if (rc == 0) *root = (*block)->root;
  (*block)->root = saved;
  return rc;
}

int drppexpand(DrpzParser* p, DrpBlock** block) {
  KernelHandle* kh = p->kh;
  if ((*block)->root == 0) return 0;
  const std::size_t count = count_calls(block, (*block)->root);
  if (count == 0) return 0;
  Pass s{p, block, {}};
  s.calls.reserve(count);
  int r = build(s, (*block)->root);
  if (r == 1) return internal(kh, __LINE__);
  if (r != 0) return r;
  std::sort(s.calls.begin(), s.calls.end(), [&](std::int32_t a, std::int32_t b) { return compare(block, a, b) < 0; });
  r = run(s);
  if (r == 1) return internal(kh, __LINE__);
  return r;
}
