// The user-dictionary runtime and the knowledge catalogue (see atiu.h).
//
// The catalogue is read where the image maps it.  A node is six
// little-endian u32 (word number, entry number, 0, child, next sibling,
// parent); an entry is an AtiuProp.  Node links come from the image, so
// the catalogue walk counts its steps: a damaged file whose sibling links
// loop ends the walk after as many steps as there are nodes.
#include "linguistic/atiu.h"

#include <sys/mman.h>

#include <array>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

#include "linguistic/atdat.h"
#include "linguistic/athash.h"
#include "linguistic/atlx.h"
#include "linguistic/sat.h"

namespace {

AtlxHandle* g_catalogue = nullptr;  // the catalogue's lexicon handle (the latest atiuOpen's)

// The catalogue word numbers looked up so far (atlxLookup without a
// destination walks node lists by linear search: the same category names
// and words come back in every document), for the handle and the image
// they were read from.  Open addressing, the home slot replaced when its
// probes are all taken; words of 40 bytes or more are not remembered.
constexpr std::size_t kCacheSlots = 16384;
constexpr std::size_t kCacheProbes = 8;
constexpr std::size_t kCacheWord = 40;
// A word's own node: the first node of its number when that node holds
// the word (as every word's does in a sound catalogue), with what the
// match walk reads of it, so that a word's first step reads no node.
struct OwnNode {
  std::uint32_t node;  // 0: none, the walk reads the catalogue
  std::uint32_t entry, child;
};
// What is remembered of a key: a word's number and own node, or a
// prefix's answer (own node empty).
struct Remembered {
  std::int32_t number;
  OwnNode own;
};
// A slot holds its word beside its hash and what is remembered of it, in
// one cache line, so that a probe reads one place; it is in use when it
// holds the table's generation plus one (a slot never written holds 0),
// so that forgetting them all touches no slot.
struct alignas(64) WordSlot {
  std::uint32_t hash;
  std::uint32_t generation;
  Remembered value;
  char word[kCacheWord];
};
static_assert(sizeof(WordSlot) == 64);
struct WordCache {
  const AtlxHandle* handle;
  const std::uint8_t* tries;  // the image's word-number tries the numbers came from
  std::uint32_t tries_size, nodes_size;
  std::uint32_t generation;  // the slots in use hold it plus one
  WordSlot* slot;            // kCacheSlots slots (Tables), null while the system gives none
};
WordCache g_cache{};

// The catalogue paths of texts looked up so far (atiuCatPathRemembered),
// for the same handle and image as the word numbers: a table of
// kBlockSlots slots by the text's hash, each replaced by the next text of
// its slot, that hold the hash and where the text and its path were
// appended to one block of memory ("text\0path\0"), so that a lookup
// reads the slot and one place of the block.  A path of kPathMax bytes or
// more is not remembered; when the block would pass kPathBlock bytes,
// every path is forgotten.
constexpr std::size_t kBlockSlots = 16384;
constexpr std::size_t kPathMax = 1024;
constexpr std::size_t kPathBlock = std::size_t{8} << 20;
// A slot of a table whose records are appended to a block.
struct BlockSlot {
  std::uint32_t hash;
  std::uint32_t at;  // the record's offset in the block plus one, 0 for a free slot
};
struct PathMemo {
  std::vector<BlockSlot> slot;  // kBlockSlots once used
  std::vector<char> block;
};
PathMemo g_paths;

// The prefixes walked so far (atiuBegin), for the same handle and image as
// the word numbers: kBegunSlots slots by the prefix's hash, each replaced
// by the next prefix of its slot, that hold the hash and where the walk's
// record (BegunHead, then the prefix) was appended to one block; when the
// block would pass kBegunBlock bytes, every walk is forgotten.
constexpr std::size_t kBegunSlots = 16384;
constexpr std::size_t kBegunBlock = std::size_t{4} << 20;
struct BegunHead {
  AtiuBegun begun;     // where the words go on, when found
  std::uint32_t size;  // of the prefix
  bool found;          // a word begins with it
};
struct BegunMemo {
  std::vector<BlockSlot> slot;  // kBegunSlots once used
  std::vector<char> block;
};
BegunMemo g_begun;

// A sibling list scanned for a word: the node that holds it (0 when the
// list ends first: its last node, a node out of range or with a word
// number out of range), and the nodes read to get there.
struct SiblingScan {
  std::uint32_t node;
  std::uint32_t steps;
};

// The scans of sibling lists so far, for the same handle and image as the
// word numbers: the catalogue's lists of the words that follow a word are
// long for common words, and the same lists are scanned for the same
// words in every document.  kScanSlots entries by list and word, each
// replaced by the next of its slot.
constexpr std::size_t kScanSlots = 65536;
struct ScanMemo {
  std::uint32_t at;  // the list's first node, 0 for a free slot
  std::uint32_t word;
  SiblingScan found;
};
ScanMemo* g_scans = nullptr;  // kScanSlots entries (Tables), null while the system gives none
bool g_scans_used = false;    // an entry was written since the table was last emptied

// The word cache's slots and the scans' table, 2 MB together, in one
// mapping of the process asked for in large pages: both are read at
// random, a few hundred thousand times in a thousand documents, and in
// small pages each of their 512 pages was faulted in one after the other
// and most of their reads missed the address cache.  Fresh from the
// system, the memory is zero: no slot in use, no scan remembered.
struct Tables {
  WordSlot slot[kCacheSlots];
  ScanMemo scans[kScanSlots];
};
void map_tables() {
  static bool asked = false;
  if (asked) return;
  asked = true;
  constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;  // a large page
  constexpr std::size_t kMapped = sizeof(Tables) + kLarge;    // room to align the start
  void* m = ::mmap(nullptr, kMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (m == MAP_FAILED) return;  // nothing remembered: every lookup is made afresh
  auto* t = reinterpret_cast<Tables*>((reinterpret_cast<std::uintptr_t>(m) + kLarge - 1) & ~(kLarge - 1));
#ifdef MADV_HUGEPAGE
  ::madvise(t, sizeof(Tables), MADV_HUGEPAGE);  // advice only: small pages serve as well
#endif
  g_cache.slot = t->slot;
  g_scans = t->scans;
}

// Long sibling lists indexed by word, for the same handle and image as the
// word numbers: a scan that misses reads every node of its list, and the
// lists of the words that follow a common word hold thousands of nodes
// spread over the node array.  A list of which a scan read kLongList nodes
// or more is walked once as a scan would walk it, and each word's first
// node is kept with the nodes read to reach it, so that every scan of the
// list after that answers from its index as the scan would have: a word
// missing from the index is answered "not there" with the nodes read to
// the list's end.
constexpr std::uint32_t kLongList = 16;
struct ListSlot {
  std::uint32_t word;  // 0 for a free slot
  SiblingScan found;
};
struct ListIndex {
  std::uint32_t end_steps;      // the nodes a scan reads when its word is not in the list
  std::vector<ListSlot> slots;  // open addressing by word, a power of two at least twice the words
};
std::unordered_map<std::uint32_t, ListIndex> g_lists;  // by the list's first node
// The nodes of the lists indexed so far, and how many may be: every node
// of a sound catalogue is in one list, but the lists of a damaged one may
// share their nodes.
std::size_t g_list_nodes = 0;
constexpr std::size_t kListNodes = std::size_t{1} << 20;

std::uint64_t g_epoch = 0;  // counts the times the remembered tables were forgotten

void forget_numbers() {
  ++g_epoch;
  g_cache.handle = nullptr;
  g_cache.tries = nullptr;
  g_cache.tries_size = g_cache.nodes_size = 0;
  if (++g_cache.generation == UINT32_MAX) {
    if (g_cache.slot != nullptr)
      for (std::size_t i = 0; i < kCacheSlots; ++i) g_cache.slot[i].generation = 0;
    g_cache.generation = 0;
  }
  g_paths.slot.clear();
  g_paths.block.clear();
  g_begun.slot.clear();
  g_begun.block.clear();
  if (g_scans_used) std::memset(static_cast<void*>(g_scans), 0, kScanSlots * sizeof(ScanMemo));
  g_scans_used = false;
  g_lists.clear();
  g_list_nodes = 0;
}

// Forgets what was remembered when the catalogue handle or the image
// changed since.
void check_image() {
  map_tables();
  const AtdatImage* img = atdatImage();
  const std::uint8_t* tries = img == nullptr ? nullptr : img->number_tries.data;
  const std::uint32_t tries_size = img == nullptr ? 0 : img->number_tries.size;
  const std::uint32_t nodes_size = img == nullptr ? 0 : img->nodes.size;
  if (g_cache.handle != g_catalogue || g_cache.tries != tries || g_cache.tries_size != tries_size ||
      g_cache.nodes_size != nodes_size) {
    forget_numbers();
    g_cache.handle = g_catalogue;
    g_cache.tries = tries;
    g_cache.tries_size = tries_size;
    g_cache.nodes_size = nodes_size;
  }
}

// Whether what is remembered of a key of `len` bytes is kept in the cache.
bool cached(std::size_t len) { return len < kCacheWord && g_catalogue != nullptr && g_cache.slot != nullptr; }

// Asks for the cache line of the home slot of a key with hash `h`, for a
// lookup a little later: the table is larger than the processor's caches,
// and a text's tokens are looked up one after the other.
void prefetch_slot(std::uint32_t h) { __builtin_prefetch(&g_cache.slot[h % kCacheSlots]); }

// What is remembered of `key` (`len` bytes, hash `h` when cached(len))
// from the cache, else from look() (then remembered).  The caller has
// checked the image (check_image).
template <class Look>
Remembered remembered(const char* key, std::size_t len, std::uint32_t h, Look look) {
  if (!cached(len)) return look();
  const std::size_t home = h % kCacheSlots;
  std::size_t slot = home;
  for (std::size_t probe = 0; probe < kCacheProbes; ++probe) {
    const std::size_t s = (home + probe) % kCacheSlots;
    const WordSlot& w = g_cache.slot[s];
    if (w.generation != g_cache.generation + 1) {
      slot = s;
      break;
    }
    if (w.hash == h && std::memcmp(w.word, key, len + 1) == 0) return w.value;
  }
  const Remembered value = look();
  WordSlot& w = g_cache.slot[slot];
  w.generation = g_cache.generation + 1;
  w.hash = h;
  w.value = value;
  std::memcpy(w.word, key, len + 1);
  return value;
}

// The bytes that cut a text into catalogue tokens, by value.
constexpr auto kCutters = [] {
  std::array<bool, 256> cut{};
  for (const char c : {' ', '_', ',', ';'}) cut[static_cast<unsigned char>(c)] = true;
  return cut;
}();

// A catalogue node read through checked indices.
struct CatNode {
  std::uint32_t word, entry, child, sibling, parent;
};

class Catalogue {
 public:
  Catalogue() : img_(atdatImage()) {}
  bool present() const { return img_ != nullptr; }
  std::uint32_t nodes() const { return img_ == nullptr ? 0 : img_->nodes.size / kAtdatNodeSize; }
  std::uint32_t words() const { return img_ == nullptr ? 0 : img_->words; }
  // Node i, false when out of range.
  bool node(std::uint32_t i, CatNode* out) const {
    if (i >= nodes()) return false;
    const std::uint8_t* p = img_->nodes.data + std::size_t(i) * kAtdatNodeSize;
    *out = CatNode{atdatLe32(p), atdatLe32(p + 4), atdatLe32(p + 12), atdatLe32(p + 16), atdatLe32(p + 20)};
    return true;
  }
  // Entry e (e from 1), or null.
  const AtiuProp* entry(std::uint32_t e) const {
    if (img_ == nullptr || e == 0 || e >= img_->entries.size / kAtdatEntrySize) return nullptr;
    return reinterpret_cast<const AtiuProp*>(img_->entries.data + std::size_t(e) * kAtdatEntrySize);
  }
  // The first node of word w, 0 when none.
  std::uint32_t first(std::uint32_t w) const {
    if (img_ == nullptr || w == 0 || w > img_->words) return 0;
    return atdatLe32(img_->first_node.data + 4 * std::size_t(w));
  }
  const char* text(std::uint32_t offset) const {
    return img_ == nullptr || offset == 0 ? nullptr : atdatText(img_->strings, offset);
  }

 private:
  const AtdatImage* img_;
};

// The own node of word number `number` (any number: one out of range has
// none).
OwnNode own_node(const Catalogue& cat, std::int32_t number) {
  if (number <= 0 || std::uint32_t(number) > cat.words()) return {};
  const std::uint32_t at = cat.first(std::uint32_t(number));
  CatNode node{};
  if (at == 0 || !cat.node(at, &node) || node.word != std::uint32_t(number)) return {};
  return {at, node.entry, node.child};
}

// A catalogue word's number (atlxLookup(g_catalogue, word, nullptr, 0))
// and own node, remembered; `h` is the word's hash when cached(len).  The
// caller has checked the image.
Remembered catalogue_word(const char* word, std::size_t len, std::uint32_t h) {
  return remembered(word, len, h, [&] {
    const std::int32_t number = atlxLookup(g_catalogue, word, nullptr, 0);
    return Remembered{number, own_node(Catalogue(), number)};
  });
}

SiblingScan scan_list(const Catalogue& cat, std::uint32_t at, std::uint32_t word) {
  CatNode node{};
  for (std::uint32_t steps = 1;; ++steps) {
    if (!cat.node(at, &node) || node.word > cat.words()) return {0, steps};
    if (node.word == word) return {at, steps};
    if (node.sibling == 0 || steps > cat.nodes()) return {0, steps};
    at = node.sibling;
  }
}

std::uint32_t word_slot(std::uint32_t word, std::size_t mask) { return (word * 2654435761u >> 7) & mask; }

// The index of the list that begins at `at`: every word's first node, as
// scan_list reads the list.
ListIndex index_list(const Catalogue& cat, std::uint32_t at) {
  std::vector<std::pair<std::uint32_t, SiblingScan>> seen;
  ListIndex index{};
  CatNode node{};
  for (std::uint32_t steps = 1;; ++steps) {
    if (!cat.node(at, &node) || node.word > cat.words()) {
      index.end_steps = steps;
      break;
    }
    seen.emplace_back(node.word, SiblingScan{at, steps});
    if (node.sibling == 0 || steps > cat.nodes()) {
      index.end_steps = steps;
      break;
    }
    at = node.sibling;
  }
  std::size_t size = 1;
  while (size < 2 * seen.size() + 1) size *= 2;
  index.slots.assign(size, ListSlot{});
  for (const auto& [word, found] : seen) {
    if (word == 0) continue;  // no text's token has it
    for (std::size_t s = word_slot(word, size - 1);; s = (s + 1) & (size - 1)) {
      if (index.slots[s].word == word) break;  // a later node of a word seen: the scan stops at the first
      if (index.slots[s].word == 0) {
        index.slots[s] = ListSlot{word, found};
        break;
      }
    }
  }
  return index;
}

SiblingScan find_indexed(const ListIndex& index, std::uint32_t word) {
  const std::size_t mask = index.slots.size() - 1;
  for (std::size_t s = word_slot(word, mask);; s = (s + 1) & mask) {
    const ListSlot& slot = index.slots[s];
    if (slot.word == word) return slot.found;
    if (slot.word == 0) return {0, index.end_steps};
  }
}

// scan_list of a scan not remembered; a long list answered from its
// index, made for it when it is first scanned.
SiblingScan scan_unremembered(const Catalogue& cat, std::uint32_t at, std::uint32_t word) {
  if (const auto it = g_lists.find(at); it != g_lists.end()) return find_indexed(it->second, word);
  const SiblingScan found = scan_list(cat, at, word);
  if (found.steps >= kLongList && g_list_nodes < kListNodes) {
    ListIndex index = index_list(cat, at);
    g_list_nodes += index.end_steps;
    g_lists.emplace(at, std::move(index));
  }
  return found;
}

// The slot of g_scans for a scan of the list at `at` for `word`.
std::size_t scan_slot(std::uint32_t at, std::uint32_t word) { return (at * 2654435761u ^ word) % kScanSlots; }

// scan_list, remembered (g_scans); a long list answered from its index.  A word's
// own list (`own`: its first node, which holds the word in a sound
// catalogue) is answered from that node when it holds the word, as the
// scan's first step would.
SiblingScan scan_siblings(const Catalogue& cat, std::uint32_t at, std::uint32_t word, bool own) {
  CatNode first{};
  if (own && cat.node(at, &first) && first.word <= cat.words() && first.word == word) return {at, 1};
  if (g_scans == nullptr) return scan_unremembered(cat, at, word);
  ScanMemo& m = g_scans[scan_slot(at, word)];
  if (m.at == at && m.word == word) return m.found;
  const SiblingScan found = scan_unremembered(cat, at, word);
  m = ScanMemo{at, word, found};
  g_scans_used = true;
  return found;
}

void copy_out(char* out, std::size_t size, const char* text) {
  if (out == nullptr || size == 0) return;
  std::size_t n = text == nullptr ? 0 : std::strlen(text);
  if (n > size - 1) n = size - 1;
  if (n > 0) std::memcpy(out, text, n);
  out[n] = '\0';
}

// A text field of a record: the text when the offset is inside its area.
const char* record_text(const AtiuDict* d, const AtiuProp* r, std::uint32_t offset) {
  if (offset == 0) return nullptr;
  if (r->flags & kAtiuPropUser) return atiucPoolText(d, offset);
  return Catalogue().text(offset);
}

int text_field(const AtiuDict* d, const AtiuProp* r, std::uint32_t offset, char* out, std::size_t size) {
  copy_out(out, size, nullptr);
  if (r == nullptr || offset == 0) return 0;
  copy_out(out, size, record_text(d, r, offset));
  return 1;
}

}  // namespace

AtiuDict* atiuOpen(AtiSession* session) {
  auto* d = static_cast<AtiuDict*>(satAllocZero(1, sizeof(AtiuDict), __FILE__, __LINE__));
  auto* list = static_cast<AtiuMatchList*>(satAllocZero(1, sizeof(AtiuMatchList), __FILE__, __LINE__));
  AtlxHandle* h = d == nullptr || list == nullptr ? nullptr : atlxOpen(session, 0);
  if (h == nullptr) {
    satFree(d);
    satFree(list);
    return nullptr;
  }
  atlxClose(session, g_catalogue);
  g_catalogue = h;
  forget_numbers();
  d->matches = list;
  d->words = 0;
  d->session = session;
  return d;
}

void atiuFree(AtiuDict* d) {
  if (d == nullptr) return;
  if (d->words != 0) atiucFree(d);
  satFree(d->matches);
  satFree(d);
}

void atiuForget() {
  g_catalogue = nullptr;
  forget_numbers();
}

std::uint32_t atiuWordId(const AtiuDict* d, const char* word) {
  if (d == nullptr || d->words == 0 || d->texts == nullptr) return 0;
  std::int64_t lo = 0, hi = std::int64_t(d->words) - 1;
  while (lo <= hi) {
    const std::int64_t mid = (lo + hi) / 2;
    const int c = std::strcmp(word, d->texts[mid]);  // unsigned byte order, as the compiler sorts
    if (c == 0) return static_cast<std::uint32_t>(mid);
    if (c < 0)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return 0;
}

bool atiuMayBegin(const AtiuDict* d, const char* prefix) {
  // The catalogue's answer, remembered: the cache's numbers are word
  // numbers or negative, so a prefix is kept under its text and a leading
  // byte 1 that no word has, with 1 for yes and 0 for no.
  char key[kCacheWord];
  const std::size_t len = std::strlen(prefix);
  bool yes = false;
  if (len + 1 < kCacheWord) {
    key[0] = '\x01';
    std::memcpy(key + 1, prefix, len + 1);
    check_image();
    yes = remembered(key, len + 1, atHash(key, len + 1), [&] {
            return Remembered{atlxNumberPrefix(g_catalogue, prefix) ? 1 : 0, {}};
          }).number == 1;
  } else {
    yes = atlxNumberPrefix(g_catalogue, prefix);
  }
  if (yes || d == nullptr || d->words == 0 || d->texts == nullptr) return yes;
  std::int64_t lo = 0, hi = std::int64_t(d->words);
  while (lo < hi) {
    const std::int64_t mid = (lo + hi) / 2;
    if (std::strcmp(d->texts[mid], prefix) < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < std::int64_t(d->words) && std::strncmp(d->texts[lo], prefix, len) == 0;
}

bool atiuKnows(const AtiuDict* d, const char* word) {
  check_image();
  const Catalogue cat;
  const std::size_t len = std::strlen(word);
  const std::int32_t number = catalogue_word(word, len, cached(len) ? atHash(word, len) : 0).number;
  if (number > 0 && std::uint32_t(number) <= cat.words()) return true;
  return d != nullptr && d->words != 0 && atiuWordId(d, word) != 0;
}

bool atiuPiecewise(const AtiuDict* d) { return (d == nullptr || d->words == 0) && atlxNumberPlain(g_catalogue); }

bool atiuBegin(const AtiuDict*, const char* prefix, std::size_t n, AtiuBegun* out) {
  check_image();
  BegunMemo& m = g_begun;
  if (m.slot.empty()) {
    m.slot.assign(kBegunSlots, BlockSlot{});
    m.block.reserve(kBegunBlock);  // its pages are taken as it is written, and never copied
  }
  const std::uint32_t h = atHash(prefix, n);
  const BlockSlot& slot = m.slot[h % kBegunSlots];
  BegunHead head{};
  if (slot.at != 0 && slot.hash == h) {
    const char* record = m.block.data() + (slot.at - 1);
    std::memcpy(&head, record, sizeof head);
    if (head.size == n && std::memcmp(record + sizeof head, prefix, n) == 0) {
      *out = head.begun;
      return head.found;
    }
    head = BegunHead{};
  }
  head.found = atlxNumberPlace(g_catalogue, prefix, n, &head.begun.place);
  if (head.found) atlxNumberNext(g_catalogue, head.begun.place, head.begun.follow);
  head.size = static_cast<std::uint32_t>(n);
  if (m.block.size() + sizeof head + n > kBegunBlock) {
    std::fill(m.slot.begin(), m.slot.end(), BlockSlot{});
    m.block.clear();
  }
  if (sizeof head + n <= kBegunBlock) {
    const std::size_t at = m.block.size();
    m.block.resize(at + sizeof head);
    std::memcpy(m.block.data() + at, &head, sizeof head);
    m.block.insert(m.block.end(), prefix, prefix + n);
    m.slot[h % kBegunSlots] = BlockSlot{h, static_cast<std::uint32_t>(at + 1)};
  }
  *out = head.begun;
  return head.found;
}

bool atiuKnowsAfter(const AtiuDict*, const AtlxPlace& place, const char* rest, std::size_t n) {
  const std::int32_t number = atlxNumberAfter(g_catalogue, place, rest, n);
  return number > 0 && std::uint32_t(number) <= Catalogue().words();
}

namespace {

// atiuTokens, with each token's own node (OwnNode) into `own` when given.
std::uint32_t cut_tokens(const AtiuDict* d, const char* text, AtiuToken* tokens, OwnNode* own) {
  check_image();
  char copy[kAtiuMaxText + 1];
  const std::size_t len = strnlen(text, kAtiuMaxText);
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  const Catalogue cat;
  // The tokens are cut first, the cache slot of each asked for as it is
  // found, and looked up after: the lookups then wait for the slots
  // together rather than one after the other.
  std::uint32_t hash[kAtiuMaxTokens];
  std::uint16_t length[kAtiuMaxTokens];
  std::uint32_t count = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= len && count < kAtiuMaxTokens; ++i) {
    while (i < len && !kCutters[static_cast<unsigned char>(copy[i])]) ++i;  // to the next separator or the end
    const bool last = i == len;
    if (last || i > start) {
      copy[i] = '\0';
      AtiuToken& t = tokens[count];
      t.start = static_cast<std::uint16_t>(start);
      t.end = static_cast<std::uint16_t>(last ? len : i - 1);
      length[count] = static_cast<std::uint16_t>(i - start);
      if (cached(i - start)) {
        hash[count] = atHash(copy + start, i - start);
        prefetch_slot(hash[count]);
      }
      ++count;
    }
    start = i + 1;
  }
  for (std::uint32_t k = 0; k < count; ++k) {
    AtiuToken& t = tokens[k];
    const char* word = copy + t.start;
    const std::size_t n = length[k];
    const Remembered w = catalogue_word(word, n, cached(n) ? hash[k] : 0);
    const std::int32_t number = w.number;
    t.cat = number > 0 && std::uint32_t(number) <= cat.words() ? std::uint32_t(number) : 0;
    t.user = d != nullptr && d->words != 0 ? atiuWordId(d, word) : 0;
    if (own != nullptr) own[k] = t.cat != 0 ? w.own : OwnNode{};
  }
  return count;
}

// Appends a catalogue match ending at `node`, whose entry number is
// `entry` (atiuAdd for a node already read).
void add_catalogue(AtiuDict* d, std::uint32_t start, std::uint32_t end, std::uint32_t node, std::uint32_t entry) {
  AtiuMatchList* list = d->matches;
  if (list->count >= kAtiuMaxMatches) return;
  const AtiuProp* record = Catalogue().entry(entry);
  if (record == nullptr) return;
  list->match[list->count++] = AtiuMatch{start & 0xFFFFu, end & 0xFFFFu, record, node};
}

}  // namespace

std::uint32_t atiuTokens(const AtiuDict* d, const char* text, AtiuToken* tokens) {
  return cut_tokens(d, text, tokens, nullptr);
}

void atiuAdd(AtiuDict* d, std::uint32_t start, std::uint32_t end, std::uint32_t node, int user) {
  AtiuMatchList* list = d->matches;
  if (list->count >= kAtiuMaxMatches) return;
  const AtiuProp* record = nullptr;
  if (user == 1) {
    if (node == 0 || node > d->nodes || d->node[node]->prop == nullptr) return;
    AtiuProp* p = d->node[node]->prop;
    p->flags |= kAtiuPropUser;
    record = p;
  } else {
    const Catalogue cat;
    CatNode n{};
    if (!cat.node(node, &n) || (record = cat.entry(n.entry)) == nullptr) return;
  }
  list->match[list->count++] = AtiuMatch{start & 0xFFFFu, end & 0xFFFFu, record, node};
}

AtiuMatchList* atiuMatch(AtiuDict* d, const char* text) {
  AtiuMatchList* list = d->matches;
  list->count = 0;
  if (text == nullptr || text[0] == '\0') return list;
  AtiuToken tok[kAtiuMaxTokens];
  OwnNode own[kAtiuMaxTokens];
  const std::uint32_t n = cut_tokens(d, text, tok, own);
  if (d->words != 0 && d->roots != nullptr) {
    for (std::uint32_t j = 0; j < n; ++j) {
      const std::uint32_t w = tok[j].user;
      if (w == 0 || w >= d->root_cap) continue;
      std::uint32_t at = d->roots[w];
      std::uint32_t k = j;
      while (at != 0 && at <= d->nodes && d->node[at]->word != 0 && k < n) {
        const AtiuNode* node = d->node[at];
        if (node->word == tok[k].user) {
          if (node->prop != nullptr) atiuAdd(d, tok[j].start, tok[k].end, at, 1);
          ++k;
          at = node->child;
        } else {
          at = node->sibling;
        }
      }
    }
  }
  const Catalogue cat;
  if (cat.present()) {
    // The second step of every walk from a word's own node is a scan of
    // its child list for the next word, most of them answered by g_scans:
    // their slots are asked for together first.
    if (g_scans != nullptr)
      for (std::uint32_t j = 0; j + 1 < n; ++j)
        if (own[j].node != 0 && own[j].child != 0 && tok[j + 1].cat != 0)
          __builtin_prefetch(&g_scans[scan_slot(own[j].child, tok[j + 1].cat)]);
    for (std::uint32_t j = 0; j < n; ++j) {
      if (tok[j].cat == 0) continue;
      // The walk counts its steps over all its lists: a damaged image
      // whose links loop ends it after as many steps as there are nodes.
      std::uint32_t at = 0;
      std::uint32_t k = j;
      std::uint32_t steps = 0;
      if (own[j].node != 0) {
        // The first step is the word's own node, remembered with its number.
        if (own[j].entry != 0) add_catalogue(d, tok[j].start, tok[j].end, own[j].node, own[j].entry);
        ++k;
        steps = 1;
        if (k < n && tok[k].cat == 0) continue;
        at = own[j].child;
      } else {
        at = cat.first(tok[j].cat);
      }
      while (at != 0 && k < n) {
        const SiblingScan found = scan_siblings(cat, at, tok[k].cat, k == j);
        if (found.node == 0 || found.steps > cat.nodes() - steps) break;
        steps += found.steps;
        CatNode node{};
        cat.node(found.node, &node);
        if (node.entry != 0) atiuAdd(d, tok[j].start, tok[k].end, found.node, 0);
        ++k;
        if (k < n && tok[k].cat == 0) break;
        at = node.child;
      }
    }
  }
  return list;
}

void atiuPath(const AtiuDict*, std::uint32_t node, char* out, std::size_t size) {
  copy_out(out, size, nullptr);
  const Catalogue cat;
  CatNode n{};
  if (!cat.node(node, &n)) return;
  const AtiuProp* e = cat.entry(n.entry);
  if (e != nullptr) copy_out(out, size, cat.text(e->text));
}

void atiuTermText(const AtiuDict* d, std::uint32_t node, char* out, std::size_t size) {
  copy_out(out, size, nullptr);
  if (d == nullptr || d->words == 0 || d->texts == nullptr || node == 0 || node > d->nodes) return;
  std::uint32_t chain[kAtiucMaxWords];
  std::uint32_t k = 0;
  for (std::uint32_t at = node; at != 0 && at <= d->nodes && k < kAtiucMaxWords; at = d->node[at]->parent)
    chain[k++] = at;
  std::size_t used = 0;
  for (std::uint32_t i = k; i-- > 0;) {
    const std::uint32_t w = d->node[chain[i]]->word;
    const char* word = w < d->words ? d->texts[w] : "";
    const std::size_t blank = i + 1 < k ? 1 : 0;  // a blank before every word but the first
    const std::size_t wl = std::strlen(word);
    if (used + blank + wl >= size) break;
    if (blank != 0) out[used++] = ' ';
    std::memcpy(out + used, word, wl);
    used += wl;
  }
  out[used] = '\0';
}

void atiuCatPath(AtiuDict* d, const char* text, char* out, std::size_t size) {
  copy_out(out, size, nullptr);
  if (text == nullptr || text[0] == '\0') return;
  const std::size_t len = std::strlen(text);
  const AtiuMatchList* list = atiuMatch(d, text);
  const AtiuMatch* taken = nullptr;
  for (std::uint32_t i = 0; i < list->count; ++i) {
    const AtiuMatch& m = list->match[i];
    if (m.end - m.start == len && (m.record->flags & kAtiuPropCategory)) taken = &m;
  }
  if (taken == nullptr || taken->record->category == 0) return;
  if (taken->record->flags & kAtiuPropUser)
    atiuTermText(d, taken->record->category, out, size);
  else
    atiuPath(d, taken->record->category, out, size);
}

void atiuCatPathRemembered(AtiuDict* d, const char* text, char* out, std::size_t size) {
  if ((d != nullptr && d->words != 0) || text == nullptr || text[0] == '\0') return atiuCatPath(d, text, out, size);
  check_image();
  PathMemo& m = g_paths;
  if (m.slot.empty()) {
    m.slot.assign(kBlockSlots, BlockSlot{});
    m.block.reserve(kPathBlock);  // its pages are taken as it is written, and never copied
  }
  const std::size_t len = std::strlen(text);
  const std::uint32_t h = atHash(text, len);
  BlockSlot& slot = m.slot[h % kBlockSlots];
  if (slot.at != 0 && slot.hash == h) {
    const char* record = m.block.data() + (slot.at - 1);
    if (std::strcmp(record, text) == 0) return copy_out(out, size, record + len + 1);
  }
  char path[kPathMax];
  atiuCatPath(d, text, path, sizeof path);
  const std::size_t n = std::strlen(path);
  if (n + 1 >= sizeof path) return atiuCatPath(d, text, out, size);
  if (m.block.size() + len + n + 2 > kPathBlock) {
    std::fill(m.slot.begin(), m.slot.end(), BlockSlot{});
    m.block.clear();
  }
  const std::size_t at = m.block.size();
  m.block.insert(m.block.end(), text, text + len + 1);
  m.block.insert(m.block.end(), path, path + n + 1);
  m.slot[h % kBlockSlots] = BlockSlot{h, static_cast<std::uint32_t>(at + 1)};
  copy_out(out, size, path);
}

std::uint64_t atiuRememberedEpoch() {
  check_image();
  return g_epoch;
}

int atiuConcept(AtiuDict* d, const AtiuProp* record, char* out, std::size_t size, char* second, char* third) {
  copy_out(out, size, nullptr);
  if (second != nullptr) second[0] = '\0';
  if (third != nullptr) third[0] = '\0';
  if (record == nullptr || record->concept_node == 0) return 0;
  if (!(record->flags & kAtiuPropUser))
    atiuPath(d, record->concept_node, out, size);
  else if (record->concept_node <= d->nodes)
    atiuTermText(d, record->concept_node, out, size);
  return 1;
}

int atiuReplaceText(const AtiuDict* d, const AtiuProp* r, char* out, std::size_t size) {
  return text_field(d, r, r == nullptr ? 0 : r->replace, out, size);
}
int atiuNominalText(const AtiuDict* d, const AtiuProp* r, char* out, std::size_t size) {
  return text_field(d, r, r == nullptr ? 0 : r->nominal, out, size);
}
int atiuPluralText(const AtiuDict* d, const AtiuProp* r, char* out, std::size_t size) {
  return text_field(d, r, r == nullptr ? 0 : r->plural, out, size);
}
const char* atiuIndexText(const AtiuDict* d, const AtiuProp* r) {
  return r == nullptr ? nullptr : record_text(d, r, r->index);
}
