// The Korean morphology's dictionaries: creation and freeing, the loading
// of the four files, the word trees with their first-byte index and
// longest-prefix lookup, and the morpheme trie walked in place.
//
// drkosdic.dat, as kept in the raw tag dictionary:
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
// Damage (no '*', more than 40 index records, N above 1024, a tag above
// 499, a number of more than ten digits or that is not a number, an index
// offset past the data, a word line over 1024 bytes) fails the load with
// 11101 and the file's path: the files are data we make, and a damaged one
// must not be half used.  The trie walk itself takes only nodes that lie
// wholly inside the bytes read and come after the node that leads to them,
// so a damaged trie ends a walk instead of leaving the object or looping.
#include <cstring>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drlkm.h"

namespace {

constexpr int kErrFile = 11101;  // could not open or create file %(1)s
constexpr int kMaxWord = 255;    // a fragment's length is 8 bits: longer words are left out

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

// Reads a word file into a tree and its index.  0; 1 with 11101.
int loadwords(KernelHandle* kh, DrlkmMorph* m, const char* path, DrlkmNode** root, DrlkmWordIndex* index) {
  std::string text;
  if (read_file(kh, path, static_cast<std::size_t>(-1), &text) != 0) return 1;
  std::size_t p = 0;
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    const std::size_t len = e - p;
    if (len > kDrlkmLineMax) return file_error(kh, path);
    if (len > 0 && len <= kMaxWord && treeadd(m, root, text.data() + p, static_cast<int>(len)) != 0) return 1;
    p = e + 1;
  }
  buildindex(*root, index);
  return 0;
}

// Reads drkosdic.dat (drlkmtagdic).  0; 1 with 11101.
int loadtags(KernelHandle* kh, DrlkmMorph* m, const char* path) {
  std::string text;
  if (read_file(kh, path, kDrlkmRawSize, &text) != 0) return 1;
  std::memcpy(m->raw, text.data(), text.size());
  m->raw_length = static_cast<std::int32_t>(text.size());
  const unsigned char* raw = m->raw;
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
    for (std::int64_t k = 0; k < c; ++k) {
      std::int64_t x = 0, y = 0;
      if (readint(raw, len, &p, &x) != 1 || readint(raw, len, &p, &y) != 1 || x >= kDrlkmTags || y >= kDrlkmTags)
        return file_error(kh, path);
      s.first[k] = static_cast<std::int16_t>(x);
      s.second[k] = static_cast<std::int16_t>(y);
    }
    s.count = static_cast<std::int32_t>(c);
  }
  m->nsets = n;
  while (p < len && raw[p] != '*') ++p;
  if (p >= len) return file_error(kh, path);
  ++p;
  if (p + 4 * static_cast<std::size_t>(records) > len) return file_error(kh, path);
  for (int r = 0; r < records; ++r, p += 4) {
    const std::int32_t off = raw[p + 1] << 16 | raw[p + 2] << 8 | raw[p + 3];
    if (off >= m->raw_length) return file_error(kh, path);
    m->trie_index[r] = DrlkmTrieIndex{raw[p], off};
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
      m->conn[x][y] = 1;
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
  m->raw = static_cast<unsigned char*>(drumalloc(kh, kh->heaps, m->heap, 1, kDrlkmRawSize, DRUM_HERE));
  if (!m->raw) {
    drumfree(kh, kh->heaps, m->heap, &m);
    return nullptr;
  }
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
  drumfree(kh, kh->heaps, m->heap, &m->raw);
  drumfree(kh, kh->heaps, m->heap, &m);
}

int drlkmload(KernelHandle* kh, DrlkmMorph* m, const char* udic, const char* sdic, const char* xdic, const char* gram) {
  if (loadwords(kh, m, xdic, &m->xroot, m->xindex) != 0) return 1;
  if (loadwords(kh, m, udic, &m->uroot, m->uindex) != 0) return 1;
  if (loadtags(kh, m, sdic) != 0) return 1;
  return loadgram(kh, m, gram);
}

int drlkmxfind(const DrlkmMorph* m, const char* text) { return treefind(m->xindex, text); }

int drlkmufind(const DrlkmMorph* m, const char* text) { return treefind(m->uindex, text); }

int drlkmtrie(const DrlkmMorph* m, const char* key, std::int32_t* values) {
  const auto n = static_cast<std::int32_t>(std::strlen(key));
  for (std::int32_t k = 0; k < n; ++k) values[k] = 0;
  if (n == 0) return 0;
  std::int32_t o = -1;
  for (const DrlkmTrieIndex& r : m->trie_index) {
    if (r.letter == 0) break;
    if (r.letter == static_cast<unsigned char>(key[0])) {
      o = r.offset;
      break;
    }
  }
  if (o < 0) return 0;
  const unsigned char* raw = m->raw;
  const std::int32_t size = m->raw_length;
  std::int32_t pos = 0;
  int count = 0;
  for (;;) {
    if (o < 0 || o >= size) return count;
    const int l = raw[o];
    if (l < 4 || o + 1 + l > size) return count;  // drlkmnode: a node must lie inside the data
    const unsigned char* frag = raw + o + 1;
    const int flen = l - 4;
    const unsigned char x = frag[flen], y = frag[flen + 1], z = frag[flen + 2], w = frag[flen + 3];
    int matched = 0;
    while (matched < flen && pos < n && frag[matched] == static_cast<unsigned char>(key[pos])) {
      ++matched;
      ++pos;
    }
    if (matched == 0 && flen > 0) {
      const std::int32_t next = (y & 0x1F) << 16 | z << 8 | w;
      if (next <= o) return count;  // none, or not after this node
      o = next;
      continue;
    }
    if (matched < flen) return count;
    const int id = x * 4 + (y >> 6);
    if (id != 0 && pos > 0) {
      values[pos - 1] = id;
      ++count;
    }
    if (pos == n || !(y & 0x20)) return count;
    o = o + 1 + l;
  }
}
