// The user-dictionary compiler (see atiuc.h).
//
// Sizes: the word table starts at 256 entries and grows to 1.5 times its
// capacity; the root and node arrays start at 256 and double; the pool
// starts at 256 bytes and doubles until a text fits.  Every new size is
// computed in 64 bits and refused when it would not fit the 32-bit
// counters (the tables stay as they were and the entry is missing), so a
// growth never wraps to a smaller block.
//
// Node pointers stay valid when the node array moves (each node is a block
// of its own); the array itself is read through d->node after any call
// that may add a node.
#include "linguistic/atiuc.h"

#include <cstring>
#include <string>

#include "linguistic/atis.h"
#include "linguistic/sat.h"

namespace {

// The attribute keywords of ".LEX" lines and their bits (0x1 has none).
struct Keyword {
  // The keyword as it must appear on the line; the search in atiucAttr compares it exactly, so
  // case matters.
  std::string_view word;
  std::uint32_t bit;
};
// Each keyword owns a single bit, a distinct power of two from 0x2 to 0x4000000, so one term's
// attributes can be combined in one mask and cleared one at a time.
constexpr Keyword kKeywords[] = {
    {"VERB", 0x2},
    {"ADVERB", 0x4},
    {"ADJECTIVE", 0x8},
    {"PLURALNOUN", 0x10},
    {"SINGULARNOUN", 0x20},
    {"MASS", 0x40},
    {"COUNT", 0x80},
    {"ABSTRACT", 0x100},
    {"CONCRETE", 0x200},
    {"INDEXHEAD", 0x400},
    {"GLOBALINDEX", 0x800},
    {"WEAKINDEXHEAD", 0x1000},
    {"UNCLEAR", 0x2000},
    {"USELESS", 0x4000},
    {"WEAKWORD", 0x8000},
    {"WEAKADJECTIVE", 0x10000},
    {"MEANINGLESS", 0x20000},
    {"NEEDSUPPORT", 0x40000},
    {"STRONGNOUN", 0x80000},
    {"ORIENTER", 0x100000},
    {"TOPICALIZER", 0x200000},
    {"INVARIABLE", 0x400000},
    {"COMMONNOUN", 0x800000},
    {"PROPERNOUN", 0x1000000},
    {"DISCCOND", 0x2000000},
    {"PLACENOUN", 0x4000000},
};

// Resizes an array of T from `cap` to `want` entries, clearing the new
// ones when `clear`; false (nothing changed) when the size does not fit.
template <typename T>
bool regrow(T** array, std::uint32_t* cap, std::uint64_t want, bool clear) {
  // Callers grow only when an array is full, so want must exceed cap; a request beyond 32 bits is
  // refused before any allocation.
  if (want <= *cap || want > UINT32_MAX) return false;
  void* grown = satResize(*array, static_cast<std::size_t>(want) * sizeof(T), __FILE__, __LINE__);
  if (grown == nullptr) return false;
  *array = static_cast<T*>(grown);
  // Only the entries from the old capacity up to want are cleared; the entries already in use keep
  // their contents.
  if (clear) std::memset(*array + *cap, 0, static_cast<std::size_t>(want - *cap) * sizeof(T));
  *cap = static_cast<std::uint32_t>(want);
  return true;
}

// Unsigned byte order of a word against a stored text.
int compare(std::string_view word, const char* text) {
  // Compares the common prefix with memcmp, which orders bytes as unsigned; on a tie the shorter
  // text sorts first, so "york" against "yorks" gives -1.
  const std::size_t len = std::strlen(text);
  const std::size_t n = word.size() < len ? word.size() : len;
  const int c = n == 0 ? 0 : std::memcmp(word.data(), text, n);
  if (c != 0) return c;
  return word.size() < len ? -1 : word.size() > len ? 1 : 0;
}

// A copy of the text with every '_' made a blank.
std::string blanks(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '_') c = ' ';
  return s;
}

// The line cut at its first blank: term and rest; false when it has none.
bool cut(std::string_view line, std::string_view* term, std::string_view* rest) {
  // Only the first blank splits; the rest may hold further blanks, and callers decide how much of
  // it they use.
  const std::size_t sp = line.find(' ');
  if (sp == std::string_view::npos) return false;
  *term = line.substr(0, sp);
  *rest = line.substr(sp + 1);
  return true;
}

// A zeroed record that has only the given flags set; atiucAddTerm copies just the fields those
// flags name, so the other fields are never read.
AtiuProp given_of(std::uint32_t flags) {
  AtiuProp p{};
  p.flags = flags;
  return p;
}

}  // namespace

// A word count of 0 marks a dictionary with no tables, so a second call does nothing. The texts
// array holds the same pointers as the table, so only the array itself is freed.
void atiucFree(AtiuDict* d) {
  // The texts array holds the same pointers as the table, so only the array itself is freed
  // further down, never its entries.
  if (d == nullptr || d->words == 0) return;
  for (std::uint32_t i = 0; i < d->words; ++i) satFree(d->table[i].text);
  // Node indices run from 1 to nodes; index 0 is never a node.
  for (std::uint32_t i = 1; i <= d->nodes; ++i) {
    satFree(d->node[i]->prop);
    satFree(d->node[i]);
  }
  satFree(d->table);
  satFree(d->texts);
  satFree(d->roots);
  satFree(d->node);
  satFree(d->pool);
  d->table = nullptr;
  d->texts = nullptr;
  d->roots = nullptr;
  d->node = nullptr;
  d->pool = nullptr;
  d->words = d->word_cap = d->root_cap = d->nodes = d->node_cap = d->pool_cap = d->pool_len = 0;
}

// Returns 0 on success and 1 when there is no dictionary or memory runs out. Any earlier tables
// are freed first.
int atiucInit(AtiSession*, atis* settings) {
  if (settings == nullptr || settings->udict == nullptr) return 1;
  AtiuDict* d = settings->udict;
  atiucFree(d);
  auto* roots = static_cast<std::uint32_t*>(satAllocZero(kAtiucStart, sizeof(std::uint32_t), __FILE__, __LINE__));
  auto* node = static_cast<AtiuNode**>(satAllocZero(kAtiucStart, sizeof(AtiuNode*), __FILE__, __LINE__));
  auto* table = static_cast<AtiuWord*>(satAllocZero(kAtiucStart, sizeof(AtiuWord), __FILE__, __LINE__));
  auto* pool = static_cast<char*>(satAllocZero(kAtiucStart, 1, __FILE__, __LINE__));
  auto* empty = static_cast<char*>(satAllocZero(1, 1, __FILE__, __LINE__));
  if (roots == nullptr || node == nullptr || table == nullptr || pool == nullptr || empty == nullptr) {
    satFree(roots);
    satFree(node);
    satFree(table);
    satFree(pool);
    satFree(empty);
    return 1;
  }
  d->roots = roots;
  d->root_cap = kAtiucStart;
  d->node = node;
  d->node_cap = kAtiucStart;
  d->nodes = 0;
  d->table = table;
  d->word_cap = kAtiucStart;
  // Word 0 is the empty text with id 0, so an id of 0 can mean "no word" everywhere.
  d->table[0] = AtiuWord{0, empty};
  d->words = 1;
  d->texts = nullptr;
  d->pool = pool;
  d->pool_cap = kAtiucStart;
  // Pool offset 0 is reserved, since the zeroed byte there is never handed out, so an offset of 0
  // can mean "no text" (atiucPoolText rejects it).
  d->pool_len = 1;
  return 0;
}

// Binary search over the table, which is sorted by text. It returns the id, or 0 when the word is
// absent, and sets *position to where the word sits or would be inserted. For example, with texts
// "", "apple", "pear" and the word "banana", mid 1 gives lo=2, mid 2 gives hi=1, and the position
// is 2. The bounds are signed 64-bit so that hi can reach -1.
std::uint32_t atiucFind(AtiuDict* d, std::string_view word, std::uint32_t* position) {
  *position = 0;
  if (d->words == 0) return 0;
  std::int64_t lo = 0;
  std::int64_t hi = static_cast<std::int64_t>(d->words) - 1;
  std::uint32_t last = 0;
  int c = 0;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    last = static_cast<std::uint32_t>(mid);
    c = compare(word, d->table[mid].text);
    if (c == 0) {
      *position = last;
      return d->table[mid].id;
    }
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  *position = last + (c > 0 ? 1 : 0);
  return 0;
}

// New words get ids in order of entry (the current count) while the table stays sorted by text;
// the memmove opens the slot found by atiucFind. When the table is full it grows by half, so 256
// becomes 384.
std::uint32_t atiucWord(AtiuDict* d, std::string_view word) {
  if (d->words == 0) return 0;
  std::uint32_t pos = 0;
  if (std::uint32_t id = atiucFind(d, word, &pos); id != 0) return id;
  if (d->words == d->word_cap && !regrow(&d->table, &d->word_cap, d->word_cap + d->word_cap / 2ull, false)) return 0;
  auto* copy = static_cast<char*>(satAlloc(word.size() + 1, __FILE__, __LINE__));
  if (copy == nullptr) return 0;
  if (!word.empty()) std::memcpy(copy, word.data(), word.size());
  copy[word.size()] = '\0';
  std::memmove(d->table + pos + 1, d->table + pos, (d->words - pos) * sizeof(AtiuWord));
  const std::uint32_t id = d->words;
  d->table[pos] = AtiuWord{id, copy};
  ++d->words;
  return id;
}

// Appends a node and returns its index; 0 means failure. The array grows (256 to 512) once the
// index reaches its capacity, with the new pointer slots zeroed.
std::uint32_t atiucNode(AtiuDict* d, std::uint32_t word) {
  if (d->node == nullptr) return 0;
  const std::uint32_t index = d->nodes + 1;
  if (index >= d->node_cap && !regrow(&d->node, &d->node_cap, d->node_cap * 2ull, true)) return 0;
  auto* n = static_cast<AtiuNode*>(satAllocZero(1, sizeof(AtiuNode), __FILE__, __LINE__));
  if (n == nullptr) return 0;
  n->word = word;
  d->node[index] = n;
  d->nodes = index;
  return index;
}

// The roots array is indexed by word id, so it grows until every current id fits. The first word
// picks or creates a root node. Each further word is searched among the current node's children
// through the sibling links, and a missing one is appended at the end of that list. Adding the
// same term twice returns the same end node. On failure, nodes created before the failure stay in
// the tree.
std::uint32_t atiucChain(AtiuDict* d, std::uint32_t count, const std::uint32_t* ids) {
  if (count == 0 || count > kAtiucMaxWords || d->roots == nullptr) return 0;
  for (std::uint32_t j = 0; j < count; ++j)
    if (ids[j] >= d->words) return 0;
  while (d->words >= d->root_cap)
    if (!regrow(&d->roots, &d->root_cap, d->root_cap * 2ull, true)) return 0;
  std::uint32_t at = d->roots[ids[0]];
  if (at == 0) {
    at = atiucNode(d, ids[0]);
    if (at == 0) return 0;
    d->roots[ids[0]] = at;
  }
  for (std::uint32_t j = 1; j < count; ++j) {
    std::uint32_t k = d->node[at]->child;
    std::uint32_t prev = 0;
    while (k != 0 && d->node[k]->word != ids[j]) {
      prev = k;
      k = d->node[k]->sibling;
    }
    if (k == 0) {
      k = atiucNode(d, ids[j]);
      if (k == 0) return 0;
      d->node[k]->parent = at;
      if (prev == 0)
        d->node[at]->child = k;
      else
        d->node[prev]->sibling = k;
    }
    at = k;
  }
  return at;
}

// Splits at each blank or '_'. Adjacent underscores yield an empty word, so "a__b" gives "a", "",
// "b". A blank right after a separator keeps the blank: "new_ york" gives "new" and " york".
std::uint32_t atiucSplit(AtiuDict* d, std::string_view term) {
  std::string_view words[kAtiucMaxWords];
  std::uint32_t count = 0;
  std::size_t i = 0;
  for (;;) {
    const std::size_t sep = term.find_first_of(" _", i);
    std::string_view word = term.substr(i, sep == std::string_view::npos ? std::string_view::npos : sep - i);
    if (count == kAtiucMaxWords) return 0;  // a 17th word: the term is not added
    words[count++] = word;
    if (sep == std::string_view::npos) break;
    if (sep + 1 < term.size() && term[sep + 1] == ' ') {
      // A blank right after a separator: the rest, from that blank, is the last word.
      if (count == kAtiucMaxWords) return 0;
      words[count++] = term.substr(sep + 1);
      break;
    }
    i = sep + 1;
  }
  std::uint32_t ids[kAtiucMaxWords];
  for (std::uint32_t j = 0; j < count; ++j) {
    // Words are entered before the chain is built, so a later failure leaves the earlier words in
    // the table.
    ids[j] = atiucWord(d, words[j]);
    if (ids[j] == 0) return 0;
  }
  return atiucChain(d, count, ids);
}

std::uint32_t atiucPool(AtiuDict* d, std::string_view text) {
  if (d->pool == nullptr) return 0;
  // The count covers the text, its terminator and one spare byte. A pool_len of 1 and a 300-byte
  // text need 303, so a 256-byte pool doubles to 512.
  const std::uint64_t need = static_cast<std::uint64_t>(d->pool_len) + text.size() + 2;
  if (need > UINT32_MAX) return 0;
  std::uint64_t cap = d->pool_cap;
  while (cap < need) cap *= 2;
  if (cap > d->pool_cap && !regrow(&d->pool, &d->pool_cap, cap, false)) return 0;
  const std::uint32_t offset = d->pool_len;
  if (!text.empty()) std::memcpy(d->pool + offset, text.data(), text.size());
  d->pool[offset + text.size()] = '\0';
  d->pool_len = offset + static_cast<std::uint32_t>(text.size()) + 1;
  // Offsets start at 1, so a return of 0 only ever means failure.
  return offset;
}

const char* atiucPoolText(const AtiuDict* d, std::uint32_t offset) {
  // Offset 0 and any offset at or past the used length give null.
  if (d == nullptr || d->pool == nullptr || offset == 0 || offset >= d->pool_len) return nullptr;
  return d->pool + offset;
}

// Merges into the term's record rather than replacing it: flags are OR-ed and each field is
// overwritten only when its flag is in given. Attribute bits always join the mask; set=1 sets them
// in the values and set=0 clears them. Returns the end node, or 0.
std::uint32_t atiucAddTerm(AtiuDict* d, std::string_view term, const AtiuProp& given, int set) {
  const std::uint32_t at = atiucSplit(d, term);
  if (at == 0) return 0;
  AtiuNode* n = d->node[at];
  if (n->prop == nullptr) {
    n->prop = static_cast<AtiuProp*>(satAllocZero(1, sizeof(AtiuProp), __FILE__, __LINE__));
    if (n->prop == nullptr) return 0;
  }
  AtiuProp* p = n->prop;
  const std::uint32_t f = given.flags;
  p->flags |= f;
  if (f & kAtiuPropProper) p->proper = given.proper;
  if (f & kAtiuPropPlural) p->plural = given.plural;
  if (f & kAtiuPropConcept) p->concept_node = given.concept_node;
  if (f & kAtiuPropNominal) p->nominal = given.nominal;
  if (f & kAtiuPropIndex) p->index = given.index;
  if (f & kAtiuPropCategory) p->category = given.category;
  // The replacement text is read only inside the attribute branch, so atiucReplace sends both
  // flags.
  if (f & kAtiuPropAttr) {
    p->attr_mask |= given.attr_mask;
    if (set)
      p->attr_values |= given.attr_values;
    else
      p->attr_values &= ~given.attr_values;
    if (f & kAtiuPropReplace) p->replace = given.replace;
  }
  return at;
}

// The whole line is the term; '_' is still a separator in atiucSplit.
void atiucProper(AtiuDict* d, std::string_view line) {
  AtiuProp g = given_of(kAtiuPropProper);
  g.proper = 1;
  atiucAddTerm(d, line, g, 1);
}

void atiucPlural(AtiuDict* d, std::string_view line) {
  std::string_view term, plural;
  // The plural is everything after the first blank, further blanks included. A failed pool copy
  // stores offset 0 with the flag still set.
  if (!cut(line, &term, &plural)) return;
  AtiuProp g = given_of(kAtiuPropPlural);
  g.plural = atiucPool(d, plural);
  atiucAddTerm(d, term, g, 1);
}

namespace {

// Term and the next word after the first blank, '_' made blanks in both.
bool term_and_word(std::string_view line, std::string* term, std::string* word) {
  // For "big_apple new_york city" this gives term "big apple" and word "new york"; the text after
  // the second blank is dropped.
  std::string_view t, rest;
  if (!cut(line, &t, &rest)) return false;
  *term = blanks(t);
  *word = blanks(rest.substr(0, rest.find(' ')));
  return true;
}

}  // namespace

void atiucConcept(AtiuDict* d, std::string_view line) {
  std::string term, word;
  if (!term_and_word(line, &term, &word)) return;
  AtiuProp g = given_of(kAtiuPropConcept);
  // The concept is the end node of the word's own term in this tree, created if needed, or 0 when
  // that fails.
  g.concept_node = atiucSplit(d, word);
  atiucAddTerm(d, term, g, 1);
}

void atiucNominal(AtiuDict* d, std::string_view line) {
  std::string term, nominal;
  if (!term_and_word(line, &term, &nominal)) return;
  AtiuProp g = given_of(kAtiuPropNominal);
  g.nominal = atiucPool(d, nominal);
  atiucAddTerm(d, term, g, 1);
}

void atiucIndex(AtiuDict* d, std::string_view line) {
  std::string_view term, text;
  if (!cut(line, &term, &text)) return;
  AtiuProp g = given_of(kAtiuPropIndex);
  // Unlike the plural, the index text turns underscores into blanks, over the whole rest of the
  // line.
  g.index = atiucPool(d, blanks(text));
  atiucAddTerm(d, blanks(term), g, 1);
}

// Returns the term's node, or 0, after storing parent as its category.
std::uint32_t atiucCategory(AtiuDict* d, std::string_view text, std::uint32_t parent) {
  AtiuProp g = given_of(kAtiuPropCategory);
  g.category = parent;
  return atiucAddTerm(d, blanks(text), g, 1);
}

// Returns 0 for a known keyword even when the term could not be added, and 1 for an unknown one.
int atiucAttr(AtiuDict* d, std::string_view term, std::string_view keyword, int set) {
  for (const Keyword& k : kKeywords) {
    if (k.word != keyword) continue;
    AtiuProp g = given_of(kAtiuPropAttr);
    g.attr_mask = g.attr_values = k.bit;
    atiucAddTerm(d, term, g, set);
    return 0;
  }
  return 1;
}

void atiucReplace(AtiuDict* d, std::string_view term, std::string_view text) {
  // The attribute flag carries a zero mask here, so the term's attributes stay as they were.
  AtiuProp g = given_of(kAtiuPropAttr | kAtiuPropReplace);
  g.replace = atiucPool(d, text);
  atiucAddTerm(d, term, g, 1);
}

// Renumbers word ids to their places in the sorted table, so texts[id] is that word's text. For
// example, if "york" got id 1 and "new" id 2, the sorted table "", "new", "york" makes node words
// 1→2 and 2→1. Returns 1 when finished or when there is no dictionary, and 3 when memory runs out,
// with nothing changed.
int atiucFinish(AtiuDict* d) {
  if (d->words == 0) return 1;
  const std::uint32_t n = d->words;
  // A word entered for a term that then failed may have no root entry
  // yet: the new root array covers every word.
  const std::uint32_t root_cap = d->root_cap > n ? d->root_cap : n;
  auto* position = static_cast<std::uint32_t*>(satAllocZero(n, sizeof(std::uint32_t), __FILE__, __LINE__));
  auto* roots = static_cast<std::uint32_t*>(satAllocZero(root_cap, sizeof(std::uint32_t), __FILE__, __LINE__));
  auto* texts = static_cast<char**>(satAllocZero(n, sizeof(char*), __FILE__, __LINE__));
  if (position == nullptr || roots == nullptr || texts == nullptr) {
    satFree(position);
    satFree(roots);
    satFree(texts);
    return 3;
  }
  for (std::uint32_t i = 0; i < n; ++i)
    if (d->table[i].id < n) position[d->table[i].id] = i;
  // The old root array may be shorter than the word count; roots of ids beyond it stay 0.
  for (std::uint32_t id = 0; id < n && id < d->root_cap; ++id) roots[position[id]] = d->roots[id];
  for (std::uint32_t i = 0; i < n; ++i) texts[i] = d->table[i].text;
  for (std::uint32_t k = 1; k <= d->nodes; ++k)
    if (d->node[k]->word < n) d->node[k]->word = position[d->node[k]->word];
  satFree(d->roots);
  // Only the pointer array of a previous finish is freed; the texts belong to the table.
  satFree(d->texts);
  d->roots = roots;
  d->root_cap = root_cap;
  d->texts = texts;
  satFree(position);
  return 1;
}
