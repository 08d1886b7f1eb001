// The query-parser component: creation with the keyword table, set-up with
// the policy's components, parse with the expansion passes, the read
// operations over the newest parse block, printing, reset and destruction.
//
// The read operations take the address of the caller's block pointer and
// answer addresses into that block; the component itself never keeps an
// address into a block across a parse, only the block.
#include "query/drpz.h"

#include <cstdio>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

// An internal error of the component, kind 2, naming this file.
int fail(KernelHandle* kh, int number, int line, std::initializer_list<plat::Arg> values = {}) {
  return druepushint(kh, 0, number, plat::kKindError, kDrpSrcDrpz, line, values);
}

// Prints one of the component's one-line diagnostics on standard error (a
// program's standard output carries its results).
void say(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// 50940 with "query not parsed \n" when the component holds no block.
bool unparsed(DrpzParser* p, int line, bool print) {
  if (p->block != nullptr) return false;
  fail(p->kh, kDrpzNotParsed, line);
  if (print) say("query not parsed \n");
  return true;
}

DrpNode* address(DrpBlock* block, std::int32_t index) {
  return index == 0 || block == nullptr ? nullptr : drpnode(block, index);
}

// Reads the modifier text into the inherited bits: 0, or 1 with 50933
// naming the 1-based position of a character that is no modifier.
int read_modifiers(DrpzParser* p) {
  p->inherited = 0;
  for (int i = 0; p->modtext[i] != '\0'; ++i) {
    switch (p->modtext[i]) {
      case '!': p->inherited |= kDrpModSoundex; break;
      case '$': p->inherited |= kDrpModStem; break;
      case '?': p->inherited |= kDrpModFuzzy; break;
      case '^': p->inherited |= kDrpModThemeNoExp; break;
      default:
        return druepushint(p->kh, 0, kDrpKeywordRefused, plat::kKindError, kDrpSrcDrpm, __LINE__,
                           {plat::arg_int(i + 1)});
    }
  }
  return 0;
}

constexpr DrpzOps kOps = {drpzsetup,    drpzparse,    drpznoop,  drpzroot,  drpzmaxdoc,
                          drpzfirstdoc, drpzlastdoc,  drpznext,  drpzchild, drpzword,
                          drpzconvert,  drpzstopword, drpzprint, drpzreset, drpzdestroy};

}  // namespace

DrpzParser* drpzcreate(KernelHandle* kh, std::int32_t ready) {
  auto* p =
      static_cast<DrpzParser*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrpzParser), "drpz", __LINE__));
  if (p == nullptr) {
    fail(kh, kDrpzCreateFailed, __LINE__, {plat::arg_i32p(&ready)});
    return nullptr;
  }
  p->head = DrdTemplate{kDrpzClass, kDrpzObject, nullptr};
  p->ops = kOps;
  p->kh = kh;
  p->modtext[0] = '\0';  // the built-in modifier text is empty
  // The parses read the program's fixed keyword list (drphkeyword): no
  // table is made for the component.
  p->keywords = nullptr;
  if (read_modifiers(p) != 0) {
    drumfree(kh, kh->heaps, kh->request_heap, &p);
    fail(kh, kDrpzCreateFailed, __LINE__, {plat::arg_i32p(&ready)});
    return nullptr;
  }
  p->ready = ready;
  return p;
}

int drpzsetup(DrpzParser* p, std::uint16_t flags, const char* first, const char* second, void* wordlist, void* defobj,
              void* lexer, void* stoplist, void* engine, std::int32_t extra) {
  if (p->ready == 0) {
    p->is_setup = 0;
    return fail(p->kh, kDrpzNotCreated, __LINE__);
  }
  p->first_name = first;
  p->second_name = second;
  p->wordlist = wordlist;
  p->defobj = defobj;
  p->lexer = lexer;
  p->stoplist = stoplist;
  p->engine = engine;
  p->theme = lexer != nullptr && static_cast<const DrdTemplate*>(lexer)->obj == kDrpzThemeLexer;
  p->extra = extra;
  p->flags = flags;
  p->is_setup = 1;
  return 0;
}

int drpzparse(DrpzParser* p, const char* text) {
  KernelHandle* kh = p->kh;
  if (!p->is_setup) {
    fail(kh, kDrpzNotSetUp, __LINE__);
    say("parser not setup\n");
    return 1;
  }
  // The component keeps only its newest block; an older one goes now.
  if (p->block != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &p->block);
  DrpBlock* block = nullptr;
  int rc = drpmparse(kh, &block, p->first_name, text, p->keywords, 1, p->theme);
  p->block = block;
  if (rc == 0 && p->flags != 0) rc = drpnexpand(p, &p->block, p->flags, "");
  if (rc != 0) {
    if (druecount(kh) == 0) {
      say("component fail\n");
      fail(kh, kDrpInternal, __LINE__);
    }
    return 1;
  }
  return 0;
}

int drpznoop(DrpzParser*) { return 1; }

DrpNode* drpzroot(DrpzParser* p, DrpBlock** block) {
  if (unparsed(p, __LINE__, true)) return nullptr;
  *block = p->block;
  return address(p->block, p->block->root);
}

std::uint32_t drpzmaxdoc(DrpzParser* p) { return unparsed(p, __LINE__, false) ? 0 : p->block->max_doc; }

std::uint32_t drpzfirstdoc(DrpzParser* p) { return unparsed(p, __LINE__, false) ? 0 : p->block->first_doc; }

std::uint32_t drpzlastdoc(DrpzParser* p) { return unparsed(p, __LINE__, false) ? 0 : p->block->last_doc; }

DrpNode* drpznext(DrpzParser* p, DrpNode* node, DrpBlock** block) {
  if (unparsed(p, __LINE__, true)) return nullptr;
  return address(*block, node->next);
}

DrpNode* drpzchild(DrpzParser* p, DrpNode* node, DrpBlock** block) {
  if (unparsed(p, __LINE__, true)) return nullptr;
  // Word-level leaves (types with bit 64) are looked up in the component's
  // own block, every other node in the caller's.
  return address((node->type & 64) != 0 ? p->block : *block, node->first_child);
}

int drpzword(DrpzParser* p, DrpNode* node, const char** text, DrpBlock** block) {
  if (unparsed(p, __LINE__, true)) return 1;
  *text = drptext(*block, node->text);
  return 0;
}

const char* drpzconvert(DrpzParser* p, const char* word) {
  char buf[kDrpWordMax + 4];
  const std::size_t used = langbcopy(p->kh->lang, buf, sizeof buf, word, kDrpWordMax);
  if (used < static_cast<std::size_t>(kDrpWordMax) && std::strlen(word) + 1 == used) return word + used;
  fail(p->kh, kDrpInternal, __LINE__);
  say("invalid word \n");
  return nullptr;
}

int drpzstopword(DrpzParser* p, const char* word, std::int32_t* number) {
  *number = -1;
  if (p->stoplist == nullptr) return 0;  // a parse-only component has no stop list
  std::int32_t found = 0;
  const int rc =
      drdslot<DrpzStopLookup>(p->stoplist, kDrdClassStopList, kDrpzSlotStopLookup)(p->stoplist, word, &found);
  *number = found != 0 ? found : -1;
  return rc;
}

int drpzprint(DrpzParser* p, char* buf, std::size_t size) {
  if (unparsed(p, __LINE__, true)) return 1;
  if (drptprint(p->kh, p->block, buf, size) != 0) {
    fail(p->kh, kDrpInternal, __LINE__);
    say("query not parsed \n");
    return 1;
  }
  return 0;
}

int drpzreset(DrpzParser* p, int free_flag) {
  if (!p->is_setup) {
    fail(p->kh, kDrpzNotSetUp, __LINE__);
    say("parser not setup\n");
    return 1;
  }
  if (free_flag == 1 && p->block != nullptr) {
    KernelHandle* kh = p->kh;
    if (drumfree(kh, kh->heaps, kh->request_heap, &p->block) != 0) return 1;
  }
  return 0;
}

int drpzdestroy(DrpzParser* p) {
  if (p == nullptr) return 0;
  KernelHandle* kh = p->kh;
  int rc = 0;
  if (p->block != nullptr && drumfree(kh, kh->heaps, kh->request_heap, &p->block) != 0) rc = 1;
  if (p->keywords != nullptr && drphdestroy(&p->keywords, kh) != 0) rc = 1;
  if (rc != 0) {
    fail(kh, kDrpInternal, __LINE__);
    say("query not parsed \n");
    return 1;
  }
  drumfree(kh, kh->heaps, kh->request_heap, &p);
  return 0;
}
