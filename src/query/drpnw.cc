// Word expansion (drpnwexpand): the expansion pass that replaces every
// query word carrying a wildcard, stem, fuzzy or soundex modifier by the
// index words the policy's word list finds for it.
//
// All words that need one operation go to the word list in a single call
// (slot 4), so that the word list can batch its database work; the
// operations run in a fixed order, and a word with several modifiers is
// expanded by each in turn, the later operations working on the words the
// earlier ones found:
//
//   wildcard (operation 0) -> stem (3) -> fuzzy (2) -> soundex (1)
//
// Each expandable node has one item: its node index and its current word
// record, which starts as the node's own text.  A record lives in the
// pass's block buffer and is laid out as
//
//   | count | address of word 1 ... word count | (words copied elsewhere in
//                                                the same buffer)
//
// A record of count 0 means the node found nothing and keeps its text; it
// takes part in no further operation.  After the last operation the
// records are spliced into the tree: one word replaces the node's text,
// several turn the node into an EQUIVALENCE of new WORD nodes in collation
// order (the lexer pass then runs over them again).
//
// The word list's answers live in its own memory until its next call, so
// each answer is copied into the block buffer before the next operation.
// Parse-block addresses are never kept: the block may move while nodes and
// texts are added during the splice.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "kernel/drub.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "query/drpz.h"

namespace {

constexpr const char* kDrpSrcDrpnw = "src\\dr\\drp\\drpnw";
constexpr std::uint8_t kWordLevelBit = 64;  // types 72, 91 to 94: word-level leaves

// One expansion operation: the modifier that asks for it and the word
// list's operation code.
struct DrpnwOperation {
  std::uint8_t flag;  // modifier bit of the node
  int code;           // operation of word list slot 4
};
constexpr DrpnwOperation kDrpnwOperations[] = {
    {kDrpModWildcard, 0}, {kDrpModStem, 3}, {kDrpModFuzzy, 2}, {kDrpModSoundex, 1}};
constexpr std::uint8_t kDrpnwModifiers = kDrpModWildcard | kDrpModStem | kDrpModFuzzy | kDrpModSoundex;
constexpr int kDrpnwWildcard = 0;  // operation whose first entry per list is the pattern

// The current words of one node (in the pass's block buffer).
struct DrpnwRecord {
  std::int32_t count;  // words; 0: the node keeps its text and takes no further part
  const char** words;  // `count` NUL-terminated words, right after this header
};

// One expandable node.
struct DrpnwItem {
  std::int32_t node;    // node index in the parse block
  DrpnwRecord* record;  // its current words
};

// Request-heap scratch memory, freed on every path.
template <class T>
struct DrpnwScratch {
  KernelHandle* kh;
  T* p = nullptr;
  explicit DrpnwScratch(KernelHandle* k) : kh(k) {}
  DrpnwScratch(const DrpnwScratch&) = delete;
  DrpnwScratch& operator=(const DrpnwScratch&) = delete;
  ~DrpnwScratch() { release(); }
  // Zero-filled room for n elements; false with 10900 pushed.
  bool get(std::size_t n) {
    release();
    p = static_cast<T*>(drumalloc(kh, kh->heaps, kh->request_heap, n, sizeof(T), DRUM_HERE));
    return p != nullptr;
  }
  void release() {
    if (p != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &p);
  }
};

// State of one run of the pass.
struct DrpnwPass {
  KernelHandle* kh;
  DrpBlock** block;
  DrubBuffer* buf;          // the records and the copied words
  std::uint8_t* marks;      // visited shared calls, by number; null when there are none
  std::int32_t mark_count;  // entries of `marks` (shared-call counter plus one)
  DrpnwItem* items;         // one per expandable node, in walk order
  std::int32_t item_count;  // items filled
};

DrpNode* at(DrpBlock** block, std::int32_t index) { return drpnode(*block, index); }

bool expandable(const DrpNode* n) { return (n->type & kWordLevelBit) != 0 && (n->flags & kDrpnwModifiers) != 0; }

// A diagnostic line on standard error, written at once (a program's
// standard output carries its results).
void drpnwsay(const char* text) {
  std::fputs(text, stderr);
  std::fflush(stderr);
}

// The one exit of every failure: the line, 50935 naming this file, 1.
int drpnwfail(KernelHandle* kh, int line) {
  drpnwsay("component failed\n");
  return druepushint(kh, 0, kDrpInternal, plat::kKindError, kDrpSrcDrpnw, line);
}

// A copy of `text` in the block buffer, or null (10900 pushed).  The
// buffer's largest-string limit is meant for short keys; a query word may
// be longer, so the copy is reserved as a record of its own length.
const char* drpnwcopy(DrubBuffer* buf, const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(drubreserve(buf, n, 1));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// A record of `count` word addresses (not yet filled), or null.
DrpnwRecord* drpnwrecord(DrubBuffer* buf, std::int32_t count) {
  const std::size_t words = static_cast<std::size_t>(count > 0 ? count : 1);
  auto* r = static_cast<DrpnwRecord*>(
      drubreserve(buf, sizeof(DrpnwRecord) + words * sizeof(const char*), alignof(DrpnwRecord)));
  if (r == nullptr) return nullptr;
  r->count = count;
  r->words = reinterpret_cast<const char**>(r + 1);
  return r;
}

// A shared call is entered at its first visit only.  True when the walk
// goes into `n`.
bool drpnwenter(DrpnwPass& s, const DrpNode* n) {
  if (n->type != kDrpNodeShared || s.marks == nullptr) return true;
  if (n->value >= static_cast<std::uint32_t>(s.mark_count)) return true;  // not numbered by this block
  if (s.marks[n->value] != 0) return false;
  s.marks[n->value] = 1;
  return true;
}

// Counts the expandable nodes below `index` (itself included).
std::int32_t drpnwcount(DrpnwPass& s, std::int32_t index) {
  const DrpNode* n = at(s.block, index);
  std::int32_t count = expandable(n) ? 1 : 0;
  if (!drpnwenter(s, n)) return 0;
  for (std::int32_t c = n->first_child; c != 0; c = at(s.block, c)->next) count += drpnwcount(s, c);
  return count;
}

// The first record of a node: {1, a copy of its text}.  A node without
// text gets an empty record and stays as it is.  0 or 1.
int drpnwlist(DrpnwPass& s, DrpnwItem* item, std::int32_t index) {
  const char* text = drptext(*s.block, at(s.block, index)->text);
  item->node = index;
  item->record = drpnwrecord(s.buf, text != nullptr ? 1 : 0);
  if (item->record != nullptr && text != nullptr) {
    item->record->words[0] = drpnwcopy(s.buf, text);
    if (item->record->words[0] == nullptr) item->record = nullptr;
  }
  if (item->record != nullptr) return 0;
  drpnwsay("failed to allocate new block\n");
  return 1;
}

// Fills an item per expandable node, in the order drpnwcount met them.
int drpnwcollect(DrpnwPass& s, std::int32_t index) {
  const DrpNode* n = at(s.block, index);
  if (expandable(n) && drpnwlist(s, &s.items[s.item_count++], index) != 0) {
    drpnwfail(s.kh, __LINE__);
    return 1;
  }
  if (!drpnwenter(s, n)) return 0;
  for (std::int32_t c = n->first_child; c != 0; c = at(s.block, c)->next) {
    if (drpnwcollect(s, c) != 0) {
      drpnwsay("component failed\n");
      return 1;
    }
  }
  return 0;
}

// The merge of one item: its share of the word list's answer starts at
// *cursor, one null-ended list per word of its record; *cursor moves past
// it.  The new record holds the non-empty entries (leaving out the first
// of each list for the wildcard operation: the pattern itself) sorted in
// collation order, each once.  The limit is on words, so the entries are
// made distinct before they are counted: the words of an item expanded
// before (a wildcard's, then stemmed) may share forms.  0; 1; 7 with 50937
// pushed for 2,560 alternatives or more.
int drpnwmerge(DrpnwPass& s, DrpnwItem* item, int code, const char* const** cursor) {
  const char* const* start = *cursor;
  const char* const* r = start;
  std::size_t entries = 0;
  for (std::int32_t w = 0; w < item->record->count; ++w) {
    for (bool first = true; *r != nullptr; ++r, first = false)
      if (!(first && code == kDrpnwWildcard) && **r != '\0') ++entries;
    ++r;
  }
  *cursor = r;
  if (entries == 0) {
    item->record->count = 0;
    return 0;
  }
  // The entries, still in the word list's memory, sorted and made distinct.
  DrpnwScratch<const char*> found(s.kh);
  if (!found.get(entries)) return 1;
  std::size_t k = 0;
  r = start;
  for (std::int32_t w = 0; w < item->record->count; ++w) {
    for (bool first = true; *r != nullptr; ++r, first = false)
      if (!(first && code == kDrpnwWildcard) && **r != '\0') found.p[k++] = *r;
    ++r;
  }
  if (k > 1) {
    const lang::Handle* lh = s.kh->lang;
    auto drpnwcompare = [lh](const char* a, const char* b) { return langcmp(lh, a, b) < 0; };
    // A wildcard's words come in the index's order, which is this order:
    // checked in one pass, sorted only when they are not.
    if (!std::is_sorted(found.p, found.p + k, drpnwcompare)) std::sort(found.p, found.p + k, drpnwcompare);
    const char** end =
        std::unique(found.p, found.p + k, [lh](const char* a, const char* b) { return langcmp(lh, a, b) == 0; });
    k = static_cast<std::size_t>(end - found.p);
  }
  if (k >= static_cast<std::size_t>(kDrpnEquivMax)) {
    druepush(s.kh, 0, kDrpBlockLimit, plat::kKindWarning);
    return 7;
  }
  const auto count = static_cast<std::int32_t>(k);
  DrpnwRecord* next = drpnwrecord(s.buf, count);
  if (next == nullptr) {
    druepushint(s.kh, 0, kDrpnUnexpected, plat::kKindError, kDrpSrcDrpnw, __LINE__,
                {plat::arg_text("no room for an expansion")});
    return 1;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    next->words[i] = drpnwcopy(s.buf, found.p[i]);
    if (next->words[i] == nullptr) {
      druepushint(s.kh, 0, kDrpnUnexpected, plat::kKindError, kDrpSrcDrpnw, __LINE__,
                  {plat::arg_text("no room for an expansion")});
      return 1;
    }
  }
  next->count = count;
  item->record = next;
  return 0;
}

// One row of the operation table over the items that carry its modifier
// and still have words: one word-list call, then the merge.  0, 1 or 7.
int drpnwoperation(DrpnwPass& s, const DrpnwOperation& op, DrpzWordExpand expand, void* wordlist,
                   DrpnwItem** selected) {
  // drpnwselect: the items in walk order, and the words they hand over.
  std::int32_t chosen = 0;
  std::size_t total = 0;
  for (std::int32_t i = 0; i < s.item_count; ++i) {
    DrpnwItem* item = &s.items[i];
    if ((at(s.block, item->node)->flags & op.flag) == 0 || item->record->count == 0) continue;
    selected[chosen++] = item;
    total += static_cast<std::size_t>(item->record->count);
  }
  if (total == 0) return 0;
  if (total > static_cast<std::size_t>(INT32_MAX)) return drpnwfail(s.kh, __LINE__);
  // drpnwflatten: every selected record's words, item after item.
  DrpnwScratch<const char*> words(s.kh);
  if (!words.get(total)) return drpnwfail(s.kh, __LINE__);
  std::size_t k = 0;
  for (std::int32_t i = 0; i < chosen; ++i)
    for (std::int32_t w = 0; w < selected[i]->record->count; ++w) words.p[k++] = selected[i]->record->words[w];
  const char* const* result = nullptr;
  const int pushed = druecount(s.kh);
  const int rc = expand(wordlist, words.p, static_cast<int>(total), op.code, nullptr, &result);
  words.release();
  if (rc == 7) {
    // The word list gave up: its reason (10818 for soundex) stands alone;
    // without one, its answer was too large to hand back.
    if (druecount(s.kh) == pushed) druepush(s.kh, 0, kDrpBlockLimit, plat::kKindWarning);
    return 7;
  }
  if (rc != 0 || result == nullptr) return drpnwfail(s.kh, __LINE__);
  const char* const* cursor = result;
  for (std::int32_t i = 0; i < chosen; ++i) {
    const int r = drpnwmerge(s, selected[i], op.code, &cursor);
    if (r == 7) return 7;
    if (r != 0) return drpnwfail(s.kh, __LINE__);
  }
  return 0;
}

// Puts one item's words into the tree.  0 or 1 (the parse block's
// allocator has pushed its error).
int drpnwsplice(DrpnwPass& s, const DrpnwItem& item) {
  const DrpnwRecord* rec = item.record;
  if (rec->count == 0) return 0;
  if (rec->count == 1) {
    std::int32_t off = 0;
    if (drpastring(&off, rec->words[0], s.block) != 0) return 1;
    at(s.block, item.node)->text = off;
    return 0;
  }
  DrpNode* n = at(s.block, item.node);
  n->type = kDrpNodeEquiv;
  n->children = 0;
  n->first_child = n->last_child = 0;
  for (std::int32_t w = 0; w < rec->count; ++w) {
    std::int32_t off = 0;
    std::int32_t child = 0;
    if (drpastring(&off, rec->words[w], s.block) != 0 || drpanode(&child, s.block) != 0) return 1;
    DrpNode* c = at(s.block, child);
    c->type = kDrpNodeWord;
    c->level = kDrpLevelWord;
    c->text = off;
    n = at(s.block, item.node);
    if (n->first_child == 0) {
      n->first_child = child;
    } else {
      at(s.block, n->last_child)->next = child;
    }
    n->last_child = child;
    ++n->children;
  }
  return 0;
}

}  // namespace

int drpnwexpand(DrpzParser* p, DrpBlock** block, void* wordlist) {
  KernelHandle* kh = p->kh;
  if ((*block)->root == 0) return 0;
  DrpnwPass s{kh, block, static_cast<DrubBuffer*>((*block)->block_buffer), nullptr, 0, nullptr, 0};
  DrpnwScratch<std::uint8_t> marks(kh);
  if ((*block)->shared_counter > 0) {
    s.mark_count = (*block)->shared_counter + 1;
    if (!marks.get(static_cast<std::size_t>(s.mark_count))) return drpnwfail(kh, __LINE__);
    s.marks = marks.p;
  }
  const std::int32_t count = drpnwcount(s, (*block)->root);
  if (count == 0) return 0;
  // Expandable words need the word list and the block buffer drpnexpand
  // makes for the pass; without either the query cannot be expanded.
  if (wordlist == nullptr || s.buf == nullptr) return drpnwfail(kh, __LINE__);
  const auto expand = drdslot<DrpzWordExpand>(wordlist, kDrdClassWordList, kDrpzSlotWordExpand);
  if (expand == nullptr) return drpnwfail(kh, __LINE__);
  DrpnwScratch<DrpnwItem> items(kh);
  DrpnwScratch<DrpnwItem*> selected(kh);
  if (!items.get(static_cast<std::size_t>(count)) || !selected.get(static_cast<std::size_t>(count)))
    return drpnwfail(kh, __LINE__);
  s.items = items.p;
  if (s.marks != nullptr) std::memset(s.marks, 0, static_cast<std::size_t>(s.mark_count));
  if (drpnwcollect(s, (*block)->root) != 0) return drpnwfail(kh, __LINE__);
  for (const DrpnwOperation& op : kDrpnwOperations) {
    const int r = drpnwoperation(s, op, expand, wordlist, selected.p);
    if (r != 0) return r;
  }
  for (std::int32_t i = 0; i < s.item_count; ++i)
    if (drpnwsplice(s, s.items[i]) != 0) return drpnwfail(kh, __LINE__);
  return 0;
}
