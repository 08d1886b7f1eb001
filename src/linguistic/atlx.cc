// Lexicon access (see atlx.h): handles, the sequence matcher, the
// rewrite, the trie walk and the feature-code decoder.
//
// A lookup allocates nothing: the symbol sequence lives on the caller's
// stack and the match array is process-wide (one analysis at a time in a
// process).
#include "linguistic/atlx.h"

#include <cstring>

#include "linguistic/sat.h"

namespace {

AtlxMatch g_matches[kAtlxMaxMatches];  // the process-wide match array

// Rows of a rewrite table, each field read through a checked index.
class Rows {
 public:
  explicit Rows(const AtdatSection& s) : data_(s.data), count_(s.data == nullptr ? 0 : s.size / kAtdatRewriteRowSize) {}
  std::uint32_t count() const { return count_; }
  bool has(std::int64_t r) const { return r >= 0 && r < count_; }
  std::int32_t depth(std::uint32_t r) const { return get(r, 0); }
  std::int32_t output(std::uint32_t r) const { return get(r, 1); }
  std::int32_t first(std::uint32_t r) const { return get(r, 2); }
  std::int32_t children(std::uint32_t r) const { return get(r, 3); }
  std::int32_t character(std::uint32_t r) const { return get(r, 4); }
  std::int32_t outlen(std::uint32_t r) const { return get(r, 5); }
  std::int32_t symbol(std::uint32_t r) const { return get(r, 6); }
  std::int32_t failure(std::uint32_t r) const { return get(r, 7); }

 private:
  std::int32_t get(std::uint32_t r, int k) const {
    return static_cast<std::int32_t>(atdatLe32(data_ + std::size_t(r) * kAtdatRewriteRowSize + 4 * k));
  }
  const std::uint8_t* data_;
  std::uint32_t count_;
};

// The row the character c leads to from `row`, or -1.
std::int64_t transition(const Rows& rows, std::uint32_t row, int c) {
  if (rows.children(row) <= 0) return -1;
  std::int64_t cand = -1;
  if (rows.depth(row) == 0) {
    cand = c;
  } else {
    const std::int64_t first = rows.first(row);
    const std::int64_t end = first + rows.children(row);
    for (std::int64_t j = first; j < end && rows.has(j); ++j)
      if (j > 0 && rows.character(std::uint32_t(j)) == c) {
        cand = j;
        break;
      }
  }
  if (cand <= 0 || !rows.has(cand) || rows.character(std::uint32_t(cand)) != c) return -1;
  return cand;
}

// The zero-run decoder in three stages over a bit string.
class Decoder {
 public:
  Decoder(const std::uint8_t* code, std::size_t n) : code_(code), bits_(n * 8) {}

  // The next bit of stage `level` (0 to 2; -1 is the code itself); false
  // when the code has ended.
  bool bit(int level, int* out) {
    if (level < 0) {
      if (pos_ >= bits_) return false;
      *out = (code_[pos_ / 8] >> (pos_ % 8)) & 1;
      ++pos_;
      return true;
    }
    if (zeros_[level] > 0) {
      --zeros_[level];
      *out = 0;
      return true;
    }
    if (pass_[level] > 0) {
      --pass_[level];
      return bit(level - 1, out);
    }
    int flag = 0;
    if (!bit(level - 1, &flag)) return false;
    if (flag != 0) {
      pass_[level] = 6;  // this bit and six more pass through
      return bit(level - 1, out);
    }
    zeros_[level] = 6;  // this 0 and six more
    *out = 0;
    return true;
  }

 private:
  const std::uint8_t* code_;
  std::size_t bits_;
  std::size_t pos_ = 0;
  int pass_[3] = {0, 0, 0};
  int zeros_[3] = {0, 0, 0};
};

// Finds `symbol` in the node list at `at` of the tries into *node: false
// when the list lacks it or a node passes the end of the tries.
bool find_in_list(const AtdatSection& tries, std::uint64_t at, std::uint8_t symbol, AtlxPlace* node) {
  for (;;) {
    if (at + 2 > tries.size) return false;
    const std::uint8_t flags = tries.data[at];
    std::uint64_t next = at + 2;
    node->flags = flags;
    if (flags & 8) {
      if (next + 4 > tries.size) return false;
      node->child = at + atdatBe32(tries.data + next);
      next += 4;
    }
    if (flags & 4) {
      if (next + 3 > tries.size) return false;
      node->value_at = next;
      next += 3;
    }
    if (tries.data[at + 1] == symbol) return true;
    if (!(flags & 2)) return false;
    at = next;
  }
}

// The first two levels of a trie section, read once per first symbol: for
// each pair of symbols, the node of the second in the child list of the
// first's node, so that a walk does not scan that list (the widest of a
// word's walk: a first letter's list holds every second letter).  One
// table for each of the two sections a handle walks (0 the word tries, 1
// the word-number tries), made again when the image changes.  A first
// symbol's row is read on its 32nd walk, so that a short process writes
// no table (its pages cost more than the scans they would save).  A first
// symbol whose root list or child list is damaged anywhere (a node past
// the section, a child offset past it) is left to the plain walk, which
// then answers as it always did.
constexpr std::uint8_t kRowAfter = 32;  // walks of a first symbol before its row is read
constexpr std::uint8_t kInTable = 254, kPlain = 255;
struct SecondLevel {
  const std::uint8_t* data = nullptr;  // the section the table was read from
  std::uint32_t size = 0;
  std::uint32_t generation = 0;        // of the image (atdatGeneration)
  std::uint8_t state[256] = {};        // by first symbol: walks so far, kInTable, or kPlain
  std::uint32_t node[256 * 256] = {};  // by first and second symbol: the node's offset, 0 none
};
SecondLevel g_second[2];

// Reads the node at `at` (inside the section, as a table entry is) into
// *node: its flags, child and value offsets.
void read_node(const AtdatSection& tries, std::uint64_t at, AtlxPlace* node) {
  const std::uint8_t flags = tries.data[at];
  std::uint64_t next = at + 2;
  node->flags = flags;
  if (flags & 8) {
    node->child = at + atdatBe32(tries.data + next);
    next += 4;
  }
  if (flags & 4) node->value_at = next;
}

// Fills the table's row of `first` from the section: false when the
// first symbol is to be walked plainly.
bool read_row(const AtdatSection& tries, SecondLevel& t, std::uint8_t first) {
  const std::uint32_t root = atdatLe32(tries.data + 4 * std::size_t(first));
  if (root == 0 || root >= tries.size) return false;
  AtlxPlace top{};
  if (!find_in_list(tries, root, first, &top) || !(top.flags & 8) || top.child >= tries.size) return false;
  std::uint32_t* row = t.node + 256 * std::size_t(first);
  // Every node of the child list must be whole, as the plain walk would
  // read it; the first node of a symbol is the one found.
  for (std::uint64_t at = top.child;;) {
    if (at + 2 > tries.size) return false;
    const std::uint8_t flags = tries.data[at];
    std::uint64_t next = at + 2;
    if (flags & 8) {
      if (next + 4 > tries.size) return false;
      next += 4;
    }
    if (flags & 4) {
      if (next + 3 > tries.size) return false;
      next += 3;
    }
    std::uint32_t& cell = row[tries.data[at + 1]];
    if (cell == 0) cell = static_cast<std::uint32_t>(at);
    if (!(flags & 2)) return true;
    at = next;
  }
}

// The node of the second symbol of a walk that begins with `first` and
// `second` in the section `which`: 1 found (into *node), 0 the child list
// of `first` lacks it, -1 the plain walk is to answer.
int second_node(const AtdatSection& tries, int which, std::uint8_t first, std::uint8_t second, AtlxPlace* node) {
  SecondLevel& t = g_second[which];
  const std::uint32_t generation = atdatGeneration();
  if (t.data != tries.data || t.size != tries.size || t.generation != generation) {
    // Only the rows read hold anything.
    for (std::size_t c = 0; c < 256; ++c)
      if (t.state[c] == kInTable) std::memset(t.node + 256 * c, 0, 256 * sizeof(std::uint32_t));
    std::memset(t.state, 0, sizeof t.state);
    t.data = tries.data;
    t.size = tries.size;
    t.generation = generation;
  }
  std::uint8_t& state = t.state[first];
  if (state < kRowAfter) {
    ++state;
    return -1;
  }
  if (state == kRowAfter) {
    const bool ok = read_row(tries, t, first);
    if (!ok) std::memset(t.node + 256 * std::size_t(first), 0, 256 * sizeof(std::uint32_t));
    state = ok ? kInTable : kPlain;
  }
  if (state != kInTable) return -1;
  const std::uint32_t at = t.node[256 * std::size_t(first) + second];
  if (at == 0) return 0;
  read_node(tries, at, node);
  return 1;
}

}  // namespace

AtlxMatch* atlxMatches() { return g_matches; }

AtlxHandle* atlxOpen(AtiSession*, int) {
  const AtdatImage* img = atdatImage();
  if (img == nullptr) return nullptr;
  auto* h = static_cast<AtlxHandle*>(satAllocZero(1, sizeof(AtlxHandle), __FILE__, __LINE__));
  if (h == nullptr) return nullptr;
  h->owner = 0;
  h->records = img->records;
  h->rewrite = img->word_rewrite;
  h->o108 = img->o108;
  h->o109 = img->o109;
  h->tries = img->word_tries;
  h->number_rewrite = img->number_rewrite;
  h->o113 = img->o113;
  h->o114 = img->o114;
  h->number_tries = img->number_tries;
  return h;
}

void atlxClose(AtiSession*, AtlxHandle* handle) { satFree(handle); }

int atlxMatch(const AtdatSection& table, const char* word, AtlxMatch* m, int maximum, int mode) {
  const Rows rows(table);
  if (rows.count() == 0) return 0;
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  std::uint32_t row = 0;
  int count = 0;
  int saved = 0;
  std::int64_t p = 1;  // 1-based position of the character w[p - 1]
  while (w[p - 1] != 0) {
    const int c = w[p - 1];
    const std::int64_t next = transition(rows, row, c);
    if (next > 0) {
      row = std::uint32_t(next);
      const std::int32_t len = rows.outlen(row);
      if (rows.output(row) != 0 && len >= 1 && len <= p) {
        if (rows.depth(row) == len)
          count = saved;  // the match begins at the path's start: it replaces those since the last failure
        else
          while (count > 0 && m[count - 1].start >= p - len) --count;
        if (count >= maximum) return -1;
        m[count++] = AtlxMatch{rows.symbol(row) & 0xFF, std::int32_t(p - len), len};
      }
      ++p;
      continue;
    }
    saved = count;
    if (row != 0) {
      // Continue at the failure row with the same character; a failure row
      // that is not shallower (a damaged table) goes back to the start, so
      // the depth falls at every step and the loop ends.
      const std::int32_t depth = rows.depth(row);
      const std::int32_t f = rows.failure(row);
      row = depth > 0 && rows.has(f) && rows.depth(std::uint32_t(f)) >= 0 && rows.depth(std::uint32_t(f)) < depth
                ? std::uint32_t(f)
                : 0;
      continue;
    }
    ++p;
  }
  if (mode == 1 && count > 1) {
    int kept = count - 1;
    for (int j = count - 2; j >= 0; --j) {
      if (std::int64_t(m[j].start) + m[j].length > m[kept].start)
        m[j].length = 0;
      else
        kept = j;
    }
  }
  return count;
}

void atlxRewrite(const char* word, AtlxSymbols* out, const AtdatSection& table, AtlxMatch* matches) {
  const auto* w = reinterpret_cast<const unsigned char*>(word);
  const std::size_t len = std::strlen(word);
  // A table whose start row leads nowhere (the built image's word table
  // holds no sequences) matches nothing: the symbols are the word's bytes.
  const Rows rows(table);
  const int n = rows.count() == 0 || rows.children(0) <= 0 ? 0 : atlxMatch(table, word, matches, kAtlxMaxMatches, 1);
  int held = 0;
  std::size_t pos = 0;
  for (int r = 0; r < n && held < kAtlxMaxSymbols; ++r) {
    const AtlxMatch& m = matches[r];
    if (m.length <= 0 || m.start < 0 || std::size_t(m.start) < pos || std::size_t(m.start) + m.length > len) continue;
    while (pos < std::size_t(m.start) && held < kAtlxMaxSymbols) out->words[++held] = w[pos++];
    if (held == kAtlxMaxSymbols) break;
    out->words[++held] = m.symbol;
    pos = std::size_t(m.start) + m.length;
  }
  while (pos < len && held < kAtlxMaxSymbols) out->words[++held] = w[pos++];
  out->words[0] = held + 1;
}

std::int32_t atlxLookup(const AtlxHandle* handle, const char* word, char* destination, std::size_t size) {
  if (handle == nullptr || word == nullptr) return -1;
  const bool words = destination != nullptr;
  const AtdatSection& tries = words ? handle->tries : handle->number_tries;
  AtlxSymbols seq;
  atlxRewrite(word, &seq, words ? handle->rewrite : handle->number_rewrite, g_matches);
  const int k = seq.words[0] - 1;
  if (tries.data == nullptr || tries.size < kAtdatTrieRoots * 4) return -1;
  const std::uint32_t root = atdatLe32(tries.data + 4 * std::size_t(k > 0 ? seq.words[1] : 0));
  if (k == 0) return root == 0 ? -1 : 0;
  if (root == 0 || root >= tries.size) return -1;
  std::uint64_t at = root;
  int i = 1;
  std::uint8_t flags = 0;
  std::uint64_t child = 0, value_at = 0;
  bool found = false;  // the node of symbol i is read already
  if (k >= 2 && seq.words[1] >= 0 && seq.words[1] < 256 && seq.words[2] >= 0 && seq.words[2] < 256) {
    AtlxPlace node{};
    const int second = second_node(tries, words ? 0 : 1, static_cast<std::uint8_t>(seq.words[1]),
                                   static_cast<std::uint8_t>(seq.words[2]), &node);
    if (second == 0) return -2;
    if (second == 1) {
      i = 2;
      flags = node.flags;
      child = node.child;
      value_at = node.value_at;
      found = true;
    }
  }
  for (; i <= k; ++i) {
    // Find symbol i in the node list at `at`.
    for (; !found;) {
      if (at + 2 > tries.size) return -i;
      flags = tries.data[at];
      const std::uint8_t symbol = tries.data[at + 1];
      std::uint64_t next = at + 2;
      if (flags & 8) {
        if (next + 4 > tries.size) return -i;
        child = at + atdatBe32(tries.data + next);
        next += 4;
      }
      if (flags & 4) {
        if (next + 3 > tries.size) return -i;
        value_at = next;
        next += 3;
      }
      if (symbol == seq.words[i]) break;
      if (!(flags & 2)) return -i;
      at = next;
    }
    found = false;
    if (i < k) {
      if (!(flags & 8) || child >= tries.size) return -i;
      at = child;
      continue;
    }
    if (!(flags & 4)) return -i;
    const std::uint32_t value = atdatBe24(tries.data + value_at);
    if (!words) return static_cast<std::int32_t>(value);
    const AtdatSection& rec = handle->records;
    if (rec.data == nullptr || std::uint64_t(value) + 2 > rec.size) return -k;
    const std::uint32_t len = atdatBe16(rec.data + value);
    if (len > kAtlxMaxRecord || std::uint64_t(value) + 2 + len > rec.size || std::size_t(len) + 1 > size) return -k;
    std::memcpy(destination, rec.data + value + 2, len);
    destination[len] = '\0';
    return static_cast<std::int32_t>(len);
  }
  return -1;  // not reached: the loop returns at i = k
}

bool atlxNumberPrefix(const AtlxHandle* handle, const char* prefix) {
  if (handle == nullptr || prefix == nullptr) return false;
  if (handle->number_rewrite.size != kAtdatRewriteRowSize) return true;  // more than the start row
  const AtdatSection& tries = handle->number_tries;
  const std::size_t k = std::strlen(prefix);
  if (k == 0) return true;
  if (tries.data == nullptr || tries.size < kAtdatTrieRoots * 4) return false;
  std::uint64_t at = atdatLe32(tries.data + 4 * std::size_t(static_cast<unsigned char>(prefix[0])));
  if (at == 0 || at >= tries.size) return false;
  for (std::size_t i = 0; i < k; ++i) {
    const auto wanted = static_cast<unsigned char>(prefix[i]);
    std::uint8_t flags = 0;
    std::uint64_t child = 0;
    for (;;) {
      if (at + 2 > tries.size) return false;
      flags = tries.data[at];
      const std::uint8_t symbol = tries.data[at + 1];
      std::uint64_t next = at + 2;
      if (flags & 8) {
        if (next + 4 > tries.size) return false;
        child = at + atdatBe32(tries.data + next);
        next += 4;
      }
      if (flags & 4) next += 3;
      if (symbol == wanted) break;
      if (!(flags & 2)) return false;
      at = next;
    }
    if (i + 1 == k) return true;
    if (!(flags & 8) || child >= tries.size) return false;
    at = child;
  }
  return true;
}

void atlxDecode(const std::uint8_t* code, std::size_t n, void (*set)(void* user, int feature), void* user) {
  Decoder d(code, n);
  for (int k = 0; k < kAtlxFeatures; ++k) {
    int b = 0;
    if (!d.bit(2, &b)) return;
    if (b != 0) set(user, k);
  }
}

bool atlxNumberPlain(const AtlxHandle* handle) {
  return handle != nullptr && handle->number_rewrite.size == kAtdatRewriteRowSize;
}

bool atlxNumberPlace(const AtlxHandle* handle, const char* prefix, std::size_t n, AtlxPlace* place) {
  if (handle == nullptr || n == 0) return false;
  const AtdatSection& tries = handle->number_tries;
  if (tries.data == nullptr || tries.size < kAtdatTrieRoots * 4) return false;
  std::uint64_t at = atdatLe32(tries.data + 4 * std::size_t(static_cast<unsigned char>(prefix[0])));
  if (at == 0 || at >= tries.size) return false;
  std::size_t i = 0;
  bool found = false;  // *place holds the node of byte i already
  if (n >= 2) {
    const int second =
        second_node(tries, 1, static_cast<std::uint8_t>(prefix[0]), static_cast<std::uint8_t>(prefix[1]), place);
    if (second == 0) return false;
    if (second == 1) {
      i = 1;
      found = true;
    }
  }
  for (;; ++i) {
    if (!found && !find_in_list(tries, at, static_cast<std::uint8_t>(prefix[i]), place)) return false;
    found = false;
    if (i + 1 == n) return true;
    if (!(place->flags & 8) || place->child >= tries.size) return false;
    at = place->child;
  }
}

std::int32_t atlxNumberAfter(const AtlxHandle* handle, const AtlxPlace& place, const char* rest, std::size_t n) {
  const AtdatSection& tries = handle->number_tries;
  AtlxPlace node = place;
  for (std::size_t i = 0; i < n; ++i) {
    if (!(node.flags & 8) || node.child >= tries.size) return -1;
    if (!find_in_list(tries, node.child, static_cast<std::uint8_t>(rest[i]), &node)) return -1;
  }
  if (!(node.flags & 4)) return -1;
  return static_cast<std::int32_t>(atdatBe24(tries.data + node.value_at));
}

void atlxNumberNext(const AtlxHandle* handle, const AtlxPlace& place, std::uint64_t (&follow)[4]) {
  follow[0] = follow[1] = follow[2] = follow[3] = 0;
  const AtdatSection& tries = handle->number_tries;
  if (!(place.flags & 8) || place.child >= tries.size) return;
  // The child list read as find_in_list reads it: every byte it could find is marked.
  for (std::uint64_t at = place.child; at + 2 <= tries.size;) {
    const std::uint8_t flags = tries.data[at];
    const std::uint8_t symbol = tries.data[at + 1];
    const std::uint64_t next = at + 2 + ((flags & 8) ? 4 : 0) + ((flags & 4) ? 3 : 0);
    if (next > tries.size) return;
    follow[symbol / 64] |= std::uint64_t{1} << (symbol % 64);
    if (!(flags & 2)) return;
    at = next;
  }
}
