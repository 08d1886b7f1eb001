// The Korean morphology's dictionaries: creation and freeing, the loading
// of the four files, the word trees with their first-byte index and
// longest-prefix lookup, and the morpheme trie with its walk.
//
// drkosdic.dat as read:
//
//   0      1-2       3-4      5 ...                      '*'   E x 4 bytes        ...
//   +---+---------+--------+---------------------------+----+------------------+---------+
//   | E | N (BE)  | unused | tag sets 1 .. N-1, decimal |  * | letter, off (24) | nodes   |
//   +---+---------+--------+---------------------------+----+------------------+---------+
//
// A tag set is "c x1 y1 ... xc yc" (pairs of first and second tag).  A trie
// node at offset o is L, then L - 4 bytes of key fragment, then X Y Z W:
// the tag-set id is X * 4 + (Y >> 6), Y & 0x20 says a first child follows
// at o + 1 + L, and (Y & 0x1F, Z, W) is the next sibling's offset (0 none).
//
// The file writes a node's next sibling after the node's whole subtree, so
// a walk that steps from sibling to sibling reads a new stretch of memory
// at each step (most of the lexer's time went there).  The loader lays the
// trie out anew (DrlkmTrie): the nodes of one list of siblings become
// neighbouring entries, lists in the order a breadth-first walk meets
// them, with the first bytes of their fragments side by side, so that
// finding the sibling that goes on with a letter reads one cache line.
// The walk's first two steps, through the widest lists, are taken from
// two small tables the loader fills from those lists (DrlkmTrie::top and
// DrlkmTrie::second); every later step asks for the lines of the
// children's entries before it reads their leads, so that the two reads
// overlap.
//
// Damage (no '*', more than 40 index records, N above 1024, a tag above
// 499, a number of more than ten digits or that is not a number, an index
// offset past the data, a word line over 1024 bytes, a list of more than
// 255 siblings, a sibling or child link to a node already laid out) fails the
// load with 11101 and the file's path: the files are data we make, and a
// damaged one must not be half used.  A node that does not lie wholly
// inside the bytes read, that holds no byte of key, or that a sibling link
// reaches from a node after it ends its list of siblings, as it ends a
// walk: a damaged trie gives fewer keys instead of leaving the data or
// looping.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drlkm.h"
#include "lexer/drlkmtrie.h"

namespace {

constexpr int kErrFile = 11101;  // could not open or create file %(1)s
constexpr int kMaxWord = 255;    // a fragment's length is 8 bits: longer words are left out

// 10900 (kind 3, as the kernel's allocations push it); 1.
int memory_error(KernelHandle* kh) { return druepush(kh, 0, kDrgNoMemory, plat::kKindSevere); }

// 11101 with `path`; 1.
int file_error(KernelHandle* kh, const char* path) {
  druehook(kErrFile);
  return druepush(kh, 0, kErrFile, plat::kKindError, {plat::arg_text(path)});
}

// Reads at most `cap` bytes of the file at `path` into `out`.  0; 1 with
// 11101 pushed when it cannot be opened.
int read_file(KernelHandle* kh, const char* path, std::size_t cap, std::string* out) {
  plat::File* f = nullptr;
  if (dracnfopen(kh, nullptr, 0, path, kDracnRead, 0, 0, 0, 0, &f) != 0) return 1;
  out->clear();
  char buf[65536];
  int rc = 0;
  while (out->size() < cap) {
    std::size_t n = 0;
    rc = dracnfread(kh, f, buf, std::min(sizeof buf, cap - out->size()), &n);
    if (rc != 0) break;
    out->append(buf, n);
  }
  dracnfclose(kh, f);
  if (rc == 1) return file_error(kh, path);
  return 0;
}

bool space(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\f'; }

// Reads the next decimal integer of text[*pos .. len) (drlkmreadint): 1 with
// *value; 0 at the end of the text; -1 for damage (a byte that is not a
// digit, more than ten digits, a value beyond 32 bits).
int readint(const unsigned char* text, std::size_t len, std::size_t* pos, std::int64_t* value) {
  std::size_t p = *pos;
  while (p < len && space(text[p])) ++p;
  if (p >= len) {
    *pos = p;
    return 0;
  }
  std::int64_t v = 0;
  int digits = 0;
  while (p < len && !space(text[p])) {
    if (text[p] < '0' || text[p] > '9' || ++digits > 10) return -1;
    v = v * 10 + (text[p] - '0');
    ++p;
  }
  if (v > 0x7FFFFFFF) return -1;
  *pos = p;
  *value = v;
  return 1;
}

DrlkmNode* newnode(DrlkmMorph* m, const char* bytes, int length) {
  KernelHandle* kh = m->kh;
  auto* n = static_cast<DrlkmNode*>(drumalloc(kh, kh->heaps, m->heap, 1, sizeof(DrlkmNode), DRUM_HERE));
  if (!n) return nullptr;
  n->fragment = static_cast<char*>(drumalloc(kh, kh->heaps, m->heap, 1, static_cast<std::size_t>(length), DRUM_HERE));
  if (!n->fragment) {
    drumfree(kh, kh->heaps, m->heap, &n);
    return nullptr;
  }
  std::memcpy(n->fragment, bytes, static_cast<std::size_t>(length));
  n->length = static_cast<std::uint8_t>(length);
  n->end = 1;
  return n;
}

// Adds a word of 1 to 255 bytes to the tree at *root (drlkmtreeadd).  0; 1
// when memory ran out.
int treeadd(DrlkmMorph* m, DrlkmNode** root, const char* word, int len) {
  DrlkmNode** link = root;
  for (;;) {
    DrlkmNode* node = *link;
    if (!node) {
      *link = newnode(m, word, len);
      return *link ? 0 : 1;
    }
    int i = 0;
    while (i < node->length && i < len && node->fragment[i] == word[i]) ++i;
    if (i == 0) {
      if (static_cast<signed char>(node->fragment[0]) > static_cast<signed char>(word[0])) {
        DrlkmNode* n = newnode(m, word, len);
        if (!n) return 1;
        n->sibling = node;
        *link = n;
        return 0;
      }
      link = &node->sibling;
      continue;
    }
    if (i == node->length) {
      if (i == len) {
        node->end = 1;
        return 0;
      }
      word += i;
      len -= i;
      link = &node->child;
      continue;
    }
    // Split: the node keeps the common prefix.
    DrlkmNode* rest = newnode(m, node->fragment + i, node->length - i);
    if (!rest) return 1;
    rest->child = node->child;
    rest->end = node->end;
    node->length = static_cast<std::uint8_t>(i);
    if (i < len) {
      DrlkmNode* tail = newnode(m, word + i, len - i);
      if (!tail) {
        node->child = rest;
        return 1;
      }
      if (static_cast<signed char>(rest->fragment[0]) < static_cast<signed char>(tail->fragment[0])) {
        node->child = rest;
        rest->sibling = tail;
      } else {
        node->child = tail;
        tail->sibling = rest;
      }
      node->end = 0;
    } else {
      node->child = rest;
      node->end = 1;
    }
    return 0;
  }
}

// Frees a tree without recursion: a node's child is rotated up until the
// node has none, then the node goes and its sibling follows.
void freetree(DrlkmMorph* m, DrlkmNode* n) {
  KernelHandle* kh = m->kh;
  while (n) {
    if (n->child) {
      DrlkmNode* c = n->child;
      n->child = c->sibling;
      c->sibling = n;
      n = c;
    } else {
      DrlkmNode* next = n->sibling;
      drumfree(kh, kh->heaps, m->heap, &n->fragment);
      drumfree(kh, kh->heaps, m->heap, &n);
      n = next;
    }
  }
}

// The 20-entry first-byte index of a tree's top level.
void buildindex(DrlkmNode* root, DrlkmWordIndex* index) {
  std::memset(index, 0, sizeof(DrlkmWordIndex) * kDrlkmWordIndex);
  int count = 0;
  for (DrlkmNode* n = root; n; n = n->sibling) ++count;
  const int step = count >= kDrlkmWordIndex ? count / kDrlkmWordIndex : 1;
  int taken = 0, k = 0;
  for (DrlkmNode* n = root; n && taken < kDrlkmWordIndex; n = n->sibling, ++k) {
    if (k % step != 0) continue;
    index[taken].byte = static_cast<signed char>(n->fragment[0]);
    index[taken].node = n;
    ++taken;
  }
}

// The bit of DrlkmMorph::xpairs for a word's first two bytes.
unsigned pairbit(unsigned char a, unsigned char b) { return (static_cast<unsigned>(a << 8 | b) * 0x9E3779B1u) >> 20; }

// The bit of DrlkmMorph::xwords for a word of len >= 1 bytes, by its
// length and its first and last two bytes (a Hangul word's first and last
// syllables): a few steps whatever the length.
unsigned wordbit(const unsigned char* w, std::size_t len) {
  const std::uint64_t first = len >= 2 ? static_cast<std::uint64_t>(w[0]) << 8 | w[1] : w[0];
  const std::uint64_t last = len >= 2 ? static_cast<std::uint64_t>(w[len - 2]) << 8 | w[len - 1] : w[0];
  const std::uint64_t key = first << 40 | last << 24 | (len & 0xFFFFFF);
  return static_cast<unsigned>((key * 0x9E3779B97F4A7C15ull) >> 52);
}

// Reads a word file into a tree and its index, and with `single` and
// `pairs` marks the words' beginnings there (DrlkmMorph::xsingle, xpairs),
// with `words` the words themselves (DrlkmMorph::xwords).  0; 1 with
// 11101.
int loadwords(KernelHandle* kh, DrlkmMorph* m, const char* path, DrlkmNode** root, DrlkmWordIndex* index,
              std::uint64_t* single = nullptr, std::uint64_t* pairs = nullptr, std::uint64_t* words = nullptr) {
  std::string text;
  if (read_file(kh, path, static_cast<std::size_t>(-1), &text) != 0) return 1;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    const std::size_t len = e - p;
    if (len > kDrlkmLineMax) return file_error(kh, path);
    if (len > 0 && len <= kMaxWord) {
      if (treeadd(m, root, text.data() + p, static_cast<int>(len)) != 0) return 1;
      const auto* w = reinterpret_cast<const unsigned char*>(text.data() + p);
      if (single != nullptr && len == 1) single[w[0] >> 6] |= std::uint64_t{1} << (w[0] & 63);
      if (pairs != nullptr && len >= 2) {
        const unsigned bit = pairbit(w[0], w[1]);
        pairs[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      }
      if (words != nullptr) {
        const unsigned bit = wordbit(w, len);
        words[bit >> 6] |= std::uint64_t{1} << (bit & 63);
      }
    }
    p = e + 1;
  }
  buildindex(*root, index);
  return 0;
}

// A list of siblings still to lay out: the file offset of its first node
// and the entry whose children it is, or -1 - r for index record r.
struct PendingList {
  std::int32_t offset;
  std::int32_t owner;
};

// Lays out the trie of the file text `raw` (`size` bytes) whose index
// records are `queue` (their lists, to lay out first) with their `letters`
// (DrlkmTrie).  True; false when the trie is damaged (a list of more than
// 255 siblings, a sibling or child link to a node laid out before).
bool layout(const unsigned char* raw, std::int32_t size, std::vector<PendingList> queue, const unsigned char* letters,
            DrlkmTrie* t) {
  // A node lies wholly inside the data and holds a byte of key, so a node
  // takes at least 6 bytes.
  const auto fits = [&](std::int32_t o) { return o > 0 && o < size && raw[o] > 4 && o + 1 + raw[o] <= size; };
  const std::size_t most = static_cast<std::size_t>(size) / 6 + 1;
  t->entries.reserve(most);
  t->leads.reserve(most + 8);
  std::vector<bool> placed(static_cast<std::size_t>(size));
  // The nodes of the index records' lists, laid out first (the queue
  // holds nothing else until they are): {offset, entry, end of its list}.
  struct Top {
    std::int32_t offset, entry, end;
  };
  std::vector<Top> top;
  std::sort(queue.begin(), queue.end(), [](const PendingList& a, const PendingList& b) { return a.offset < b.offset; });
  // Breadth first, a level at a time (`queue` holds this level's lists,
  // `below` gathers the next level's), so that only the widest level is
  // held.
  std::vector<PendingList> below;
  for (; !queue.empty(); queue.swap(below), below.clear())
    for (const PendingList& list : queue) {
      std::int32_t first = static_cast<std::int32_t>(t->entries.size()), count = 0;
      if (fits(list.offset) && placed[static_cast<std::size_t>(list.offset)]) {
        // The list from a node laid out before: only an index record may
        // name one (a later node of the top list), and it takes the rest of
        // that node's list.
        if (list.owner >= 0) return false;
        const auto at = std::find_if(top.begin(), top.end(), [&](const Top& n) { return n.offset == list.offset; });
        first = at->entry;
        count = at->end - first;
      } else {
        for (std::int32_t o = list.offset; fits(o);) {
          if (placed[static_cast<std::size_t>(o)] || ++count > 255) return false;
          placed[static_cast<std::size_t>(o)] = true;
          const int length = raw[o] - 4;
          const unsigned char* frag = raw + o + 1;
          const unsigned char x = frag[length], y = frag[length + 1];
          const auto entry = static_cast<std::int32_t>(t->entries.size());
          if (list.owner < 0) top.push_back(Top{o, entry, 0});
          t->leads.push_back(frag[0]);
          std::uint32_t rest = 0;
          if (length - 1 <= 4) {
            for (int k = length - 1; k >= 1; --k) rest = rest << 8 | frag[k];
          } else {
            rest = static_cast<std::uint32_t>(t->rest.size());
            t->rest.insert(t->rest.end(), frag + 1, frag + length);
          }
          t->entries.push_back(DrlkmTrie::Entry{rest, 0, static_cast<std::uint16_t>(x * 4 + (y >> 6)),
                                                static_cast<std::uint8_t>(length), 0});
          if (y & 0x20) below.push_back(PendingList{o + 1 + raw[o], entry});
          const std::int32_t next = (y & 0x1F) << 16 | frag[length + 2] << 8 | frag[length + 3];
          if (next <= o) break;  // none, or not after this node
          o = next;
        }
        if (list.owner < 0)
          for (auto n = top.end() - count; n != top.end(); ++n) n->end = first + count;
      }
      if (list.owner >= 0) {
        t->entries[static_cast<std::size_t>(list.owner)].children = first;
        t->entries[static_cast<std::size_t>(list.owner)].count = static_cast<std::uint8_t>(count);
      } else {
        const auto r = static_cast<std::size_t>(-1 - list.owner);
        t->starts[r] = DrlkmTrie::Start{letters[r], first, static_cast<std::uint8_t>(count)};
      }
    }
  t->leads.resize(t->leads.size() + 8);  // find_lead reads whole words
  // The first start of each letter; one of letter 0 ends them.
  std::fill(std::begin(t->start_of), std::end(t->start_of), -1);
  for (int r = 0; r < kDrlkmTrieIndex && t->starts[r].letter != 0; ++r)
    if (t->start_of[t->starts[r].letter] < 0) t->start_of[t->starts[r].letter] = static_cast<std::int8_t>(r);
  // The walk's first steps, as it would take them through the lists.
  int classes = 0;
  const auto classify = [&](unsigned char c) {
    if (t->letter_class[c] == 0 && classes < 63) t->letter_class[c] = static_cast<std::uint8_t>(++classes);
    return t->letter_class[c] != 0;
  };
  bool complete = true;
  for (int c = 0; c < 256; ++c) {
    t->top[c] = -1;
    if (t->start_of[c] < 0) continue;
    const DrlkmTrie::Start& start = t->starts[t->start_of[c]];
    const std::int32_t i = drlkmfindlead(t->leads.data() + start.first, start.count, static_cast<unsigned char>(c));
    if (i == start.count) continue;
    t->top[c] = start.first + i;
    const DrlkmTrie::Entry& e = t->entries[static_cast<std::size_t>(t->top[c])];
    if (e.length != 1 || e.count == 0) continue;
    complete = classify(static_cast<unsigned char>(c)) && complete;
    for (int k = 0; k < e.count; ++k)
      complete = classify(t->leads[static_cast<std::size_t>(e.children + k)]) && complete;
  }
  t->by_class = complete;
  for (int a = 0; complete && a < 256; ++a) {
    if (t->top[a] < 0 || t->letter_class[a] == 0) continue;
    const DrlkmTrie::Entry& e = t->entries[static_cast<std::size_t>(t->top[a])];
    if (e.length != 1 || e.count == 0) continue;
    for (int b = 0; b < 256; ++b) {
      if (t->letter_class[b] == 0) continue;
      const std::int32_t i = drlkmfindlead(t->leads.data() + e.children, e.count, static_cast<unsigned char>(b));
      if (i < e.count) t->second[t->letter_class[a] * 64 + t->letter_class[b]] = static_cast<std::uint8_t>(i + 1);
    }
  }
  return true;
}

// Reads drkosdic.dat (drlkmtagdic).  0; 1 with 11101.
int loadtags(KernelHandle* kh, DrlkmMorph* m, const char* path) {
  std::string text;
  if (read_file(kh, path, kDrlkmRawSize, &text) != 0) return 1;
  const auto* raw = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t len = text.size();
  if (len < 5) return file_error(kh, path);
  const int records = raw[0];
  const int n = raw[1] << 8 | raw[2];
  if (records > kDrlkmTrieIndex || n > kDrlkmSets) return file_error(kh, path);
  std::size_t p = 5;
  for (int id = 1; id < n; ++id) {
    std::int64_t c = 0;
    // Each pair takes at least four bytes of text, so a count beyond that
    // is damage (and no allocation follows it).
    if (readint(raw, len, &p, &c) != 1 || c < 1 || c > static_cast<std::int64_t>(len / 4)) return file_error(kh, path);
    DrlkmTagSet& s = m->sets[id];
    s.first = static_cast<std::int16_t*>(
        drumalloc(kh, kh->heaps, m->heap, static_cast<std::size_t>(c), sizeof(std::int16_t), DRUM_HERE));
    s.second = static_cast<std::int16_t*>(
        drumalloc(kh, kh->heaps, m->heap, static_cast<std::size_t>(c), sizeof(std::int16_t), DRUM_HERE));
    if (!s.first || !s.second) return 1;
    s.walks = 0;
    for (std::int64_t k = 0; k < c; ++k) {
      std::int64_t x = 0, y = 0;
      if (readint(raw, len, &p, &x) != 1 || readint(raw, len, &p, &y) != 1 || x >= kDrlkmTags || y >= kDrlkmTags)
        return file_error(kh, path);
      s.first[k] = static_cast<std::int16_t>(x);
      s.second[k] = static_cast<std::int16_t>(y);
      if (x == 402) s.walks |= kDrlkmWalk402;
      if (x == 190 || x == 191) s.walks |= kDrlkmWalk190;
    }
    s.count = static_cast<std::int32_t>(c);
  }
  m->nsets = n;
  while (p < len && raw[p] != '*') ++p;
  if (p >= len) return file_error(kh, path);
  ++p;
  if (p + 4 * static_cast<std::size_t>(records) > len) return file_error(kh, path);
  std::vector<PendingList> index;
  unsigned char letters[kDrlkmTrieIndex] = {};
  for (int r = 0; r < records; ++r, p += 4) {
    const std::int32_t off = raw[p + 1] << 16 | raw[p + 2] << 8 | raw[p + 3];
    if (off >= static_cast<std::int32_t>(len)) return file_error(kh, path);
    letters[r] = raw[p];
    index.push_back(PendingList{off, -1 - r});
  }
  try {
    auto trie = std::make_unique<DrlkmTrie>();
    if (!layout(raw, static_cast<std::int32_t>(len), std::move(index), letters, trie.get()))
      return file_error(kh, path);
    delete m->trie;
    m->trie = trie.release();
  } catch (const std::bad_alloc&) {
    return memory_error(kh);
  }
  return 0;
}

// Reads drkogram.dat (drlkmgram).  0; 1 with 11101.
int loadgram(KernelHandle* kh, DrlkmMorph* m, const char* path) {
  std::string text;
  if (read_file(kh, path, static_cast<std::size_t>(-1), &text) != 0) return 1;
  const auto* t = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t p = 0;
  for (;;) {
    std::int64_t x = 0;
    int rc = readint(t, text.size(), &p, &x);
    if (rc == 0) return 0;
    if (rc < 0 || x >= kDrlkmTags) return file_error(kh, path);
    for (;;) {
      std::int64_t y = 0;
      rc = readint(t, text.size(), &p, &y);
      if (rc == 0) return 0;
      if (rc < 0 || y >= kDrlkmTags) return file_error(kh, path);
      if (y == 0) break;
      m->conn[x][y >> 6] |= std::uint64_t{1} << (y & 63);
    }
  }
}

// Longest prefix of `text` that is a word of the tree behind `index`.
int treefind(const DrlkmWordIndex* index, const char* text) {
  const auto first = static_cast<signed char>(text[0]);
  const DrlkmNode* node = nullptr;
  int e = 0;
  for (; e < kDrlkmWordIndex; ++e) {
    // An empty entry ends the index: the words lie at or after the last
    // node taken.
    if (!index[e].node) break;
    if (index[e].byte == first) {
      node = index[e].node;
      break;
    }
    if (index[e].byte > first) break;
  }
  if (!node && e > 0) node = index[e - 1].node;
  int matched = 0, best = 0;
  const char* p = text;
  while (node) {
    const auto c = static_cast<signed char>(*p), f = static_cast<signed char>(node->fragment[0]);
    if (c < f) break;
    if (c > f) {
      node = node->sibling;
      continue;
    }
    int i = 0;
    while (i < node->length && p[i] == node->fragment[i]) ++i;  // stops at the text's NUL
    if (i < node->length) break;
    matched += node->length;
    p += node->length;
    if (node->end) best = matched;
    node = node->child;
  }
  return best;
}

}  // namespace

DrlkmMorph* drlkmcreate(KernelHandle* kh) {
  auto* m = static_cast<DrlkmMorph*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrlkmMorph), DRUM_HERE));
  if (!m) return nullptr;
  m->kh = kh;
  m->heap = kh->session_heap;
  return m;
}

void drlkmfree(KernelHandle* kh, DrlkmMorph* m) {
  if (!m) return;
  drlkmforget(m);
  freetree(m, m->xroot);
  freetree(m, m->uroot);
  for (DrlkmTagSet& s : m->sets) {
    if (s.first) drumfree(kh, kh->heaps, m->heap, &s.first);
    if (s.second) drumfree(kh, kh->heaps, m->heap, &s.second);
  }
  delete m->trie;
  drumfree(kh, kh->heaps, m->heap, &m);
}

int drlkmload(KernelHandle* kh, DrlkmMorph* m, const char* udic, const char* sdic, const char* xdic, const char* gram) {
  if (loadwords(kh, m, xdic, &m->xroot, m->xindex, m->xsingle, m->xpairs, m->xwords) != 0) return 1;
  if (loadwords(kh, m, udic, &m->uroot, m->uindex) != 0) return 1;
  if (loadtags(kh, m, sdic) != 0) return 1;
  return loadgram(kh, m, gram);
}

int drlkmxfind(const DrlkmMorph* m, const char* text) {
  // A text whose first two bytes begin no exclusion word of two or more
  // bytes has at most a one-byte word as a prefix.
  const auto a = static_cast<unsigned char>(text[0]), b = static_cast<unsigned char>(text[1 - (a == 0)]);
  const unsigned bit = pairbit(a, b);
  if ((m->xpairs[bit >> 6] >> (bit & 63) & 1) == 0) return static_cast<int>(m->xsingle[a >> 6] >> (a & 63) & 1);
  return treefind(m->xindex, text);
}

bool drlkmxis(const DrlkmMorph* m, const char* text, int len) {
  // drlkmxfind gives len only when the first len bytes are a word.
  if (len < 1) return drlkmxfind(m, text) == len;
  const unsigned bit = wordbit(reinterpret_cast<const unsigned char*>(text), static_cast<std::size_t>(len));
  return (m->xwords[bit >> 6] >> (bit & 63) & 1) != 0 && drlkmxfind(m, text) == len;
}

int drlkmufind(const DrlkmMorph* m, const char* text) { return treefind(m->uindex, text); }

int drlkmtrie(const DrlkmMorph* m, const char* key, std::int32_t* values) {
  const auto n = static_cast<std::int32_t>(std::strlen(key));
  for (std::int32_t k = 0; k < n; ++k) values[k] = 0;
  int count = 0;
  drlkmwalk(m, reinterpret_cast<const unsigned char*>(key), n, [&](std::int32_t length, std::int32_t id) {
    if (id == 0) return;
    values[length - 1] = id;
    ++count;
  });
  return count;
}

int drlkmtriekeys(const DrlkmMorph* m, const char* key, std::int32_t n, DrlkmTrieKey* keys) {
  int count = 0;
  drlkmwalk(m, reinterpret_cast<const unsigned char*>(key), n, [&](std::int32_t length, std::int32_t id) {
    keys[count] = DrlkmTrieKey{length, id};  // kept only with a key: a node a letter, so n entries hold them
    count += id != 0;
  });
  return count;
}
