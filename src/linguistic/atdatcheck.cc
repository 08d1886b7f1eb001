// Opening and validating a linguistic data image (see atdat.h).
//
// This file needs nothing but the standard library: the image generator
// drlingc (a host tool) compiles it to check what it writes, and the
// analysis library opens every image with atdatOpenBytes.
//
// The validator walks each table once.  Trie node lists are found through
// child offsets, which a damaged file may make share or loop, so each list
// is walked once (a set of the list starts seen) and the work stays linear
// in the section's size.  Category chains are followed at most 16 names
// deep from every entry, which also ends any loop.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "linguistic/atdat.h"
#include "linguistic/atiuc.h"

namespace {

// Opens a data image held in memory by checking its header and section table and recording where
// each section lies, then can walk every table for the first fault. atdatOpenBytes runs first on
// both paths. atdatCheck hands the opened image to a Validator, whose run checks the two rewrite
// tables, the two tries, the concept senses and then the catalogue, stopping at the first message
// that is not empty. atdatSenseRow parses one concept-sense row for the validator and for readers.
// Faults come back as text naming the section and the row, node or offset at fault, with offsets
// in hex.
std::string hex(std::uint64_t v) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  do {
    s.insert(s.begin(), digits[v % 16]);
    v /= 16;
  } while (v != 0);
  return "0x" + s;
}

// The section of an image by ordinal.
AtdatSection* slot(AtdatImage* img, std::uint32_t ordinal) {
  // Ordinal 102 gets no slot and returns null, as unknown ordinals do; atdatOpenBytes reads 102
  // into the word count instead and rejects unknown ordinals before it calls here, so the null is
  // never written through.
  switch (ordinal) {
    case 100: return &img->nodes;
    case 101: return &img->entries;
    case 105: return &img->first_node;
    case 106: return &img->strings;
    case 107: return &img->word_rewrite;
    case 108: return &img->o108;
    case 109: return &img->o109;
    case 110: return &img->word_tries;
    case 111: return &img->records;
    case 112: return &img->number_rewrite;
    case 113: return &img->o113;
    case 114: return &img->o114;
    case 115: return &img->number_tries;
    case 200: return &img->trigrams;
    case 201: return &img->tetragrams;
    case 202: return &img->senses;
    default: return nullptr;
  }
}

}  // namespace

// *out is cleared first, so every failing return leaves the caller an empty image rather than a
// half-filled one.
std::string atdatOpenBytes(const std::uint8_t* bytes, std::size_t size, AtdatImage* out) {
  *out = AtdatImage{};
  // The catalogue is later read in place as 32-bit words and AtiuProp records, so the base must be
  // 4-aligned; the 8-aligned section offsets then keep every section aligned too.
  if (bytes == nullptr || reinterpret_cast<std::uintptr_t>(bytes) % 4 != 0) return "image not 4-aligned in memory";
  if (size < kAtdatHeaderSize || std::memcmp(bytes, kAtdatMagic, sizeof kAtdatMagic) != 0) return "not an image";
  if (atdatLe32(bytes + 8) != kAtdatVersion) return "version " + std::to_string(atdatLe32(bytes + 8));
  const std::uint32_t count = atdatLe32(bytes + 12);
  // The cap of 64 rows and the 64-bit sum keep the bound from wrapping; 17 rows, for instance,
  // need 16 + 17 x 12 = 220 bytes.
  if (count > 64 || kAtdatHeaderSize + std::uint64_t(count) * kAtdatRowSize > size) return "section table past the end";
  AtdatImage img{};
  AtdatSection word_count{};
  // One bit per entry of kAtdatOrdinals, which has 17 entries and so fits in 32 bits.
  std::uint32_t seen = 0;  // bit i: kAtdatOrdinals[i] met
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* row = bytes + kAtdatHeaderSize + std::size_t(i) * kAtdatRowSize;
    const std::uint32_t ordinal = atdatLe32(row), offset = atdatLe32(row + 4), length = atdatLe32(row + 8);
    std::size_t k = 0;
    while (k < kAtdatSectionCount && kAtdatOrdinals[k] != ordinal) ++k;
    const std::string at = "section " + std::to_string(ordinal) + ": ";
    if (k == kAtdatSectionCount) return at + "unknown ordinal";
    if (seen & (1u << k)) return at + "given twice";
    seen |= 1u << k;
    if (offset % kAtdatAlign != 0) return at + "offset " + hex(offset) + " not aligned";
    // Summed in 64 bits so that a huge offset plus a length cannot wrap past the file size.
    if (std::uint64_t(offset) + length > size) return at + "past the end of the file";
    // An empty section keeps a null pointer, so readers test data against null rather than size
    // alone.
    const AtdatSection s{length == 0 ? nullptr : bytes + offset, length};
    if (ordinal == kAtdatWordCount)
      word_count = s;
    else
      *slot(&img, ordinal) = s;
  }
  // With 17 ordinals the full mask is 0x1FFFF; the loop reports the first missing ordinal in table
  // order.
  if (seen != (1u << kAtdatSectionCount) - 1) {
    for (std::size_t k = 0; k < kAtdatSectionCount; ++k)
      if (!(seen & (1u << k))) return "section " + std::to_string(kAtdatOrdinals[k]) + " missing";
  }
  if (word_count.size != 4) return "section 102: not one word";
  img.words = atdatLe32(word_count.data);
  if (img.nodes.size < kAtdatNodeSize || img.nodes.size % kAtdatNodeSize != 0) return "section 100: size";
  if (img.entries.size < kAtdatEntrySize || img.entries.size % kAtdatEntrySize != 0) return "section 101: size";
  // First-node entries run from word 0 to word `words`, hence words + 1 entries: 1,000 words need
  // 4,004 bytes. The 2^30 bound keeps that product far below any 32-bit size.
  if (img.words >= (1u << 30) || img.first_node.size != (std::uint64_t(img.words) + 1) * 4)
    return "section 105: size does not match the word count";
  if (img.strings.size == 0) return "section 106: empty";
  for (const AtdatSection* r : {&img.word_rewrite, &img.number_rewrite})
    if (r->size < kAtdatRewriteRowSize || r->size % kAtdatRewriteRowSize != 0) return "rewrite table: size";
  for (const AtdatSection* t : {&img.word_tries, &img.number_tries})
    if (t->size < kAtdatTrieRoots * 4) return "trie section: smaller than its root table";
  if (img.trigrams.size != kAtdatTrigramSize) return "section 200: size";
  if (img.tetragrams.size != kAtdatTetragramSize) return "section 201: size";
  *out = img;
  return "";
}

namespace {

// The full walk of one opened image.
class Validator {
 public:
  // Keeps a reference, so the image and its bytes must outlive the Validator.
  explicit Validator(const AtdatImage& img) : img_(img) {}

  // The word tries are checked before the catalogue and the senses; their values are checked
  // through the records section, which opening only bounds as a whole.
  std::string run() {
    if (std::string e = rewrite(img_.word_rewrite, "107"); !e.empty()) return e;
    if (std::string e = rewrite(img_.number_rewrite, "112"); !e.empty()) return e;
    if (std::string e = tries(img_.word_tries, true); !e.empty()) return "section 110: " + e;
    if (std::string e = tries(img_.number_tries, false); !e.empty()) return "section 115: " + e;
    if (std::string e = senses(); !e.empty()) return "section 202: " + e;
    return catalogue();
  }

 private:
  // Field k (0 to 7) of a rewrite row, read as signed so that negative values can be rejected.
  std::int32_t field(const AtdatSection& s, std::uint32_t row, int k) const {
    return static_cast<std::int32_t>(atdatLe32(s.data + std::size_t(row) * kAtdatRewriteRowSize + 4 * k));
  }

  // Rewrite rows: depth, output, first child, child count, character,
  // output length, symbol, failure row.
  std::string rewrite(const AtdatSection& s, const char* name) const {
    const std::uint32_t rows = s.size / kAtdatRewriteRowSize;
    for (std::uint32_t r = 0; r < rows; ++r) {
      const std::int32_t depth = field(s, r, 0), first = field(s, r, 2), children = field(s, r, 3);
      const std::int32_t ch = field(s, r, 4), outlen = field(s, r, 5), symbol = field(s, r, 6);
      const std::int32_t failure = field(s, r, 7);
      const std::string at = std::string("section ") + name + " row " + std::to_string(r) + ": ";
      // Row 0 is the root and must be at depth 0; no row may have a negative depth.
      if (depth < 0 || (r == 0 && depth != 0)) return at + "depth";
      if (children < 0 || ch < 0 || ch > 255 || symbol < 0 || symbol > 255) return at + "field out of range";
      if (children > 0) {
        // A root with children needs at least 256 rows; any other row's children must lie at rows
        // first to first + children - 1, inside the table and never at row 0. For example, first
        // 10 with 4 children fits a 14-row table, while 5 children would not.
        if (depth == 0 ? rows < 256 : first < 1 || std::int64_t(first) + children > rows)
          return at + "children past the table";
      }
      if (failure < 0 || std::uint32_t(failure) >= rows) return at + "failure row past the table";
      // Each failure row must be strictly shallower than its own row, so following failure links
      // always reaches depth 0 and cannot loop.
      if (r != 0 && depth > 0 && field(s, std::uint32_t(failure), 0) >= depth) return at + "failure row not shallower";
      // A row with output must have an output length from 1 up to its own depth.
      if (field(s, r, 1) != 0 && (outlen < 1 || outlen > depth)) return at + "output length";
    }
    return "";
  }

  // The record at a word lexicon value: "" when its lengths hold.
  std::string record(std::uint32_t value) const {
    const AtdatSection& rec = img_.records;
    // A record is a 2-byte big-endian length followed by that many content bytes; the sums are
    // done in 64 bits against the section size.
    if (std::uint64_t(value) + 2 > rec.size) return "record " + hex(value) + " past the records";
    const std::uint32_t len = atdatBe16(rec.data + value);
    if (len > 7999 || std::uint64_t(value) + 2 + len > rec.size) return "record " + hex(value) + " length";
    if (len > 0) {
      const std::uint32_t n = rec.data[value + 2];
      // The first content byte counts a code part that must fit in the rest of the content; what
      // remains is the text part, at most 2,048 bytes.
      if (n > len - 1) return "record " + hex(value) + " code past its content";
      if (len - 1 - n > 2048) return "record " + hex(value) + " text part longer than 2,048";
    }
    return "";
  }

  std::string tries(const AtdatSection& s, bool words) const {
    std::vector<std::uint32_t> todo;
    std::unordered_set<std::uint32_t> seen;
    // The section starts with 256 root offsets; 0 means no trie for that index, and any other
    // offset must point past the root table.
    for (std::uint32_t k = 0; k < kAtdatTrieRoots; ++k) {
      const std::uint32_t off = atdatLe32(s.data + 4 * k);
      if (off == 0) continue;
      if (off < kAtdatTrieRoots * 4 || off >= s.size) return "root " + std::to_string(k) + " out of range";
      // Each list start is queued only once, so lists that are shared, or that loop through child
      // offsets, are walked once and the work stays linear.
      if (seen.insert(off).second) todo.push_back(off);
    }
    while (!todo.empty()) {
      std::uint32_t at = todo.back();
      todo.pop_back();
      // A node is a flags byte and one more byte; flag 8 adds a 4-byte big-endian child offset
      // relative to the node, flag 4 a 3-byte value, and flag 2 means the next node of the same
      // list follows at once.
      for (;;) {
        if (std::uint64_t(at) + 2 > s.size) return "node " + hex(at) + " past the end";
        const std::uint8_t flags = s.data[at];
        std::uint64_t next = std::uint64_t(at) + 2;
        if (flags & 8) {
          if (next + 4 > s.size) return "node " + hex(at) + " past the end";
          const std::uint64_t child = std::uint64_t(at) + atdatBe32(s.data + next);
          if (child < kAtdatTrieRoots * 4 || child >= s.size) return "node " + hex(at) + " child out of range";
          if (seen.insert(std::uint32_t(child)).second) todo.push_back(std::uint32_t(child));
          next += 4;
        }
        if (flags & 4) {
          if (next + 3 > s.size) return "node " + hex(at) + " past the end";
          const std::uint32_t value = atdatBe24(s.data + next);
          // Word-trie values must address a sound lexical record; number-trie values must be word
          // numbers from 1 to the image's word count.
          if (words) {
            if (std::string e = record(value); !e.empty()) return "node " + hex(at) + ": " + e;
          } else if (value == 0 || value > img_.words) {
            return "node " + hex(at) + " word number " + std::to_string(value) + " out of range";
          }
          next += 3;
        }
        if (!(flags & 2)) break;
        at = std::uint32_t(next);
      }
    }
    return "";
  }

  // Field k of a node: 0 word number, 1 entry, 2 zero, 3 child, 4 next sibling, 5 parent.
  std::uint32_t node_field(std::uint32_t node, int k) const {
    return atdatLe32(img_.nodes.data + std::size_t(node) * kAtdatNodeSize + 4 * k);
  }
  const AtiuProp* entry(std::uint32_t e) const {
    return reinterpret_cast<const AtiuProp*>(img_.entries.data + std::size_t(e) * kAtdatEntrySize);
  }
  // Offset 0 stands for "no text"; any other offset needs a NUL inside the string area.
  bool text_ok(std::uint32_t offset) const { return offset == 0 || atdatText(img_.strings, offset) != nullptr; }

  // The nodes form trees without loops: every node but 0 is named once,
  // as a word's first node, a child or a next sibling, and is reached from
  // the first nodes; a child list's nodes name its owner as parent.
  std::string forest(std::uint32_t nodes) const {
    // Naming stops at the second count, so a byte counter per node cannot overflow.
    std::vector<std::uint8_t> named(nodes, 0);
    const auto name = [&](std::uint32_t n) { return n != 0 && ++named[n] > 1; };
    for (std::uint32_t w = 1; w <= img_.words; ++w)
      if (name(atdatLe32(img_.first_node.data + 4 * std::size_t(w)))) return "node named twice";
    for (std::uint32_t n = 1; n < nodes; ++n)
      if (name(node_field(n, 3)) || name(node_field(n, 4))) return "node " + std::to_string(n) + " named twice";
    std::vector<std::uint32_t> todo;  // list heads with the parent their nodes name
    std::vector<std::uint32_t> owner;
    for (std::uint32_t w = 1; w <= img_.words; ++w)
      if (const std::uint32_t f = atdatLe32(img_.first_node.data + 4 * std::size_t(w)); f != 0) {
        todo.push_back(f);
        owner.push_back(0);
      }
    std::uint32_t reached = 0;
    while (!todo.empty()) {
      std::uint32_t at = todo.back();
      const std::uint32_t parent = owner.back();
      todo.pop_back();
      owner.pop_back();
      for (; at != 0; at = node_field(at, 4)) {
        // Node 0 is never visited, so more than nodes - 1 visits means some list returns to a node
        // already seen.
        if (++reached >= nodes) return "node lists loop";
        if (node_field(at, 5) != parent) return "node " + std::to_string(at) + ": parent is not its list's owner";
        if (const std::uint32_t c = node_field(at, 3); c != 0) {
          todo.push_back(c);
          owner.push_back(at);
        }
      }
    }
    // Every node other than node 0 must be reached exactly once from the first-node lists.
    if (reached != nodes - 1) return "nodes not reached from the first nodes";
    return "";
  }

  // Concept senses: every row readable, the section read to its end.
  std::string senses() const {
    std::size_t at = 0;
    AtdatSense row{};
    std::uint32_t n = 0;
    while (atdatSenseRow(img_.senses, &at, &row)) ++n;
    // Parsing stops at the first row it cannot read; if that is before the end, row n (counting
    // from 0) is the bad one.
    if (at != img_.senses.size) return "row " + std::to_string(n) + " breaks the layout";
    return "";
  }

  std::string catalogue() const {
    const std::uint32_t nodes = img_.nodes.size / kAtdatNodeSize;
    const std::uint32_t entries = img_.entries.size / kAtdatEntrySize;
    // Node 0 is the null node that links of 0 point at, so it must carry no word and no sibling.
    if (node_field(0, 0) != 0 || node_field(0, 4) != 0) return "node 0 is not empty";
    for (std::uint32_t n = 0; n < nodes; ++n) {
      const std::string at = "node " + std::to_string(n) + ": ";
      // These range checks come before forest, which indexes through the links and the first nodes
      // without bounding them itself.
      if (node_field(n, 0) > img_.words) return at + "word number out of range";
      if (node_field(n, 1) >= entries) return at + "entry out of range";
      if (node_field(n, 2) != 0) return at + "property field set";
      for (int k = 3; k < 6; ++k)
        if (node_field(n, k) >= nodes) return at + "link out of range";
    }
    for (std::uint32_t w = 0; w <= img_.words; ++w)
      if (atdatLe32(img_.first_node.data + 4 * std::size_t(w)) >= nodes)
        return "first node of word " + std::to_string(w) + " out of range";
    if (std::string e = forest(nodes); !e.empty()) return e;
    // Entry 0 is skipped because an entry field of 0 means the node has no entry.
    for (std::uint32_t e = 1; e < entries; ++e) {
      const AtiuProp& p = *entry(e);
      const std::string at = "entry " + std::to_string(e) + ": ";
      if (p.flags & kAtiuPropUser) return at + "user flag set";
      for (std::uint32_t off : {p.plural, p.nominal, p.index, p.replace, p.text})
        if (!text_ok(off)) return at + "text offset " + hex(off) + " out of range";
      if (p.concept_node >= nodes || p.category >= nodes) return at + "node out of range";
    }
    // Category chains: from every node with an entry, at most 16 names
    // (the node's own included) up to an entry without a category.
    for (std::uint32_t n = 1; n < nodes; ++n) {
      std::uint32_t at = n;
      int names = 0;
      // A chain stops at a node with no entry or an entry without the category flag; the 17th
      // entry met fails, which also ends any loop.
      while (at != 0) {
        const std::uint32_t e = node_field(at, 1);
        if (e == 0) break;
        if (++names > 16) return "node " + std::to_string(n) + ": category chain longer than 16 names";
        const AtiuProp& p = *entry(e);
        at = (p.flags & kAtiuPropCategory) ? p.category : 0;
      }
    }
    return "";
  }

  const AtdatImage& img_;
};

}  // namespace

// A row reads "word TAB sense TAB weight TAB usage LF"; "bank\tmoney\t12\tn\n", for instance,
// gives weight 12 and usage 'n'.
bool atdatSenseRow(const AtdatSection& senses, std::size_t* at, AtdatSense* out) {
  if (senses.data == nullptr || *at >= senses.size) return false;
  const char* p = reinterpret_cast<const char*>(senses.data) + *at;
  const char* end = reinterpret_cast<const char*>(senses.data) + senses.size;
  const void* nl = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
  // A last row without a closing line feed counts as the end, so the validator reports it as
  // breaking the layout.
  if (nl == nullptr) return false;
  const char* line_end = static_cast<const char*>(nl);
  const char* fields[4];
  std::size_t lens[4];
  const char* f = p;
  for (int k = 0; k < 4; ++k) {
    // Only the first three fields stop at a tab; the fourth runs to the line end, so an extra tab
    // falls inside the usage field and fails its length check.
    const char* stop =
        k < 3 ? static_cast<const char*>(std::memchr(f, '\t', static_cast<std::size_t>(line_end - f))) : line_end;
    if (stop == nullptr) return false;
    fields[k] = f;
    lens[k] = static_cast<std::size_t>(stop - f);
    f = stop + 1;
  }
  for (int k = 0; k < 2; ++k) {
    // The word and the sense each need 1 to 80 bytes with no control bytes and no tab.
    if (lens[k] == 0 || lens[k] > kAtdatSenseText) return false;
    for (std::size_t i = 0; i < lens[k]; ++i)
      if (static_cast<unsigned char>(fields[k][i]) < 0x20 || fields[k][i] == '\t') return false;
  }
  // At most nine digits, so the largest weight, 999,999,999, fits in 32 bits without overflow.
  if (lens[2] == 0 || lens[2] > 9) return false;
  std::uint32_t weight = 0;
  for (std::size_t i = 0; i < lens[2]; ++i) {
    if (fields[2][i] < '0' || fields[2][i] > '9') return false;
    weight = weight * 10 + static_cast<std::uint32_t>(fields[2][i] - '0');
  }
  // The usage must be exactly one printable byte other than the blank.
  if (lens[3] != 1 || static_cast<unsigned char>(fields[3][0]) <= 0x20 ||
      static_cast<unsigned char>(fields[3][0]) > 0x7E)
    return false;
  *out = AtdatSense{fields[0], lens[0], fields[1], lens[1], weight, fields[3][0]};
  *at = static_cast<std::size_t>(line_end + 1 - reinterpret_cast<const char*>(senses.data));
  return true;
}

// Runs the opening checks first, so the Validator only ever sees sections whose sizes and bounds
// already hold.
std::string atdatCheck(const std::uint8_t* bytes, std::size_t size) {
  AtdatImage img{};
  if (std::string e = atdatOpenBytes(bytes, size, &img); !e.empty()) return e;
  return Validator(img).run();
}
