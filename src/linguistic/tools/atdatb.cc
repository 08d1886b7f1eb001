// The image builder (see atdatb.h).
#include "linguistic/tools/atdatb.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_map>

#include "linguistic/atdat.h"
#include "linguistic/atiuc.h"

namespace {

// Writes v as four bytes, lowest first, over bytes already present at `at`, so `out` must hold at
// least at + 4 bytes; 0x01020304 becomes 04 03 02 01.
void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
// Same byte order as put32, but grows `out` instead of overwriting it.
void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One stage of the zero-run code, the reverse of the reader's decoder: a
// group of seven bits that are all 0 becomes a 0, any other group a 1 and
// its seven bits.
std::vector<bool> encode_stage(const std::vector<bool>& bits) {
  std::vector<bool> out;
  // A last group shorter than seven bits is padded with 0 bits when it is written out. For
  // example, 14 bits with only bit 9 set give 0 (first group empty), then 1 and 0,0,1,0,0,0,0,
  // which is 9 bits in all.
  for (std::size_t i = 0; i < bits.size(); i += 7) {
    bool any = false;
    for (std::size_t j = i; j < i + 7 && j < bits.size(); ++j) any = any || bits[j];
    out.push_back(any);
    if (any)
      for (std::size_t j = i; j < i + 7; ++j) out.push_back(j < bits.size() && bits[j]);
  }
  return out;
}

// A word's catalogue words: cut at blanks and '_' (empty pieces kept, as
// the runtime's tokens would not be; the generator gives none).
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  // The loop runs one past the end so that the last piece is closed by the end of the text. Only
  // pieces with i > start are kept, so "a__b" gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != ' ' && text[i] != '_') continue;
    if (i > start) words.emplace_back(text.substr(start, i - start));
    start = i + 1;
  }
  return words;
}

// Tries: the node lists of symbol sequences, serialised depth first.
class TrieWriter {
 public:
  // `keys` sorted; values 24-bit.
  std::vector<std::uint8_t> write(const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& keys) {
    // Starts the output with a table of kAtdatTrieRoots little-endian slots, one per first symbol.
    // A slot left 0 means no key starts with that symbol.
    out_.assign(kAtdatTrieRoots * 4, 0);
    std::size_t i = 0;
    // Keys are sorted, so all keys with the same first symbol are next to each other and form one
    // trie.
    while (i < keys.size()) {
      if (keys[i].first.empty()) throw AtdatbError("a trie key without symbols");
      const std::uint8_t first = keys[i].first[0];
      std::size_t j = i;
      while (j < keys.size() && keys[j].first[0] == first) ++j;
      // The root slot holds the absolute offset of the trie's first node list. At depth 0 that
      // list holds the shared first symbol alone.
      put32(out_, 4 * std::size_t(first), static_cast<std::uint32_t>(out_.size()));
      list(keys, i, j, 0);
      i = j;
    }
    if (out_.size() > UINT32_MAX) throw AtdatbError("tries larger than 4 GB");
    return std::move(out_);
  }

 private:
  // Writes the node list of keys [lo, hi) at depth d (all sharing their
  // first d symbols), then the children's lists after it.
  void list(const std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>>& keys, std::size_t lo,
            std::size_t hi, std::size_t d) {
    struct Node {
      std::uint8_t symbol;
      bool value;
      std::uint32_t v;
      std::size_t lo, hi;  // keys that go on below this node
      std::size_t at;      // where the node is written
    };
    std::vector<Node> nodes;
    std::size_t i = lo;
    // All keys in [lo, hi) share their first d symbols. Each run of keys with the same symbol at d
    // becomes one node.
    while (i < hi) {
      const std::uint8_t s = keys[i].first[d];
      Node n{s, false, 0, 0, 0, 0};
      std::size_t j = i;
      // In byte order, a key that ends at this symbol sorts before the longer keys that go on from
      // it. So only the first key of the run can give the node its value, and the rest go below
      // the node.
      if (keys[j].first.size() == d + 1) {
        n.value = true;
        n.v = keys[j].second;
        ++j;
      }
      n.lo = j;
      while (j < hi && keys[j].first[d] == s) ++j;
      n.hi = j;
      nodes.push_back(n);
      i = j;
    }
    for (std::size_t k = 0; k < nodes.size(); ++k) {
      Node& n = nodes[k];
      n.at = out_.size();
      const bool child = n.hi > n.lo;
      // Flag bits: 2 means another node follows in this list, 4 means a 3-byte value follows, 8
      // means a 4-byte child offset follows. A last node with value 0x012345 and no child is
      // written as 04, the symbol, then 01 23 45.
      out_.push_back(static_cast<std::uint8_t>((k + 1 < nodes.size() ? 2 : 0) | (n.value ? 4 : 0) | (child ? 8 : 0)));
      out_.push_back(n.symbol);
      // This is a placeholder for the child offset. It is filled in below, once the child list's
      // position is known.
      if (child) out_.insert(out_.end(), 4, 0);
      if (n.value) {
        if (n.v > 0xFFFFFF) throw AtdatbError("a trie value past 24 bits");
        out_.push_back(static_cast<std::uint8_t>(n.v >> 16));
        out_.push_back(static_cast<std::uint8_t>(n.v >> 8));
        out_.push_back(static_cast<std::uint8_t>(n.v));
      }
    }
    // Child lists are written one after another, depth first, only after all of this list's nodes.
    // Each node's offset is patched just before its child list is written.
    for (Node& n : nodes) {
      if (n.hi == n.lo) continue;
      // The offset is counted from the node's own first byte. A node at 100 whose child list
      // starts at 140 stores 40, big-endian, unlike the little-endian words of put32.
      const std::size_t offset = out_.size() - n.at;
      if (offset > UINT32_MAX) throw AtdatbError("a child offset past 32 bits");
      for (int b = 0; b < 4; ++b) out_[n.at + 2 + b] = static_cast<std::uint8_t>(offset >> (24 - 8 * b));
      list(keys, n.lo, n.hi, d + 1);
    }
  }

  std::vector<std::uint8_t> out_;
};

// Each row becomes eight little-endian 32-bit words, 32 bytes, in the struct's field order.
std::vector<std::uint8_t> rewrite_bytes(const std::vector<AtdatbSequence>& sequences) {
  std::vector<std::uint8_t> out;
  for (const AtdatbRow& r : atdatbRewriteRows(sequences))
    for (std::int32_t v : {r.depth, r.output, r.first, r.children, r.character, r.outlen, r.symbol, r.failure})
      append32(out, static_cast<std::uint32_t>(v));
  return out;
}

}  // namespace

std::vector<AtdatbRow> atdatbRewriteRows(const std::vector<AtdatbSequence>& sequences) {
  // With no sequences the result is a single all-zero row, so the start has no children and
  // nothing is rewritten.
  if (sequences.empty()) return {AtdatbRow{0, 0, 0, 0, 0, 0, 0, 0}};
  // The trie of the sequences: node 0 the start.
  struct T {
    std::map<std::uint8_t, std::size_t> next;
    int depth = 0;
    bool ends = false;
    std::uint8_t symbol = 0;
    std::size_t fail = 0;
    int outlen = 0;
    std::uint8_t outsym = 0;
    std::size_t row = 0;
    std::uint8_t ch = 0;
  };
  // t[0] is the start node. Each sequence adds nodes for the characters it does not yet share with
  // an earlier sequence.
  std::vector<T> t(1);
  for (const AtdatbSequence& s : sequences) {
    if (s.text.empty()) throw AtdatbError("an empty rewrite sequence");
    std::size_t at = 0;
    for (char c : s.text) {
      const auto u = static_cast<std::uint8_t>(c);
      if (u == 0) throw AtdatbError("a NUL in a rewrite sequence");
      auto it = t[at].next.find(u);
      if (it == t[at].next.end()) {
        t.push_back(T{});
        t.back().depth = t[at].depth + 1;
        t.back().ch = u;
        it = t[at].next.emplace(u, t.size() - 1).first;
      }
      at = it->second;
    }
    // Giving a sequence again replaces the symbol at its end node.
    t[at].ends = true;
    t[at].symbol = s.symbol;
  }
  // Failure links and outputs, level by level; rows in the same order.
  std::vector<AtdatbRow> rows(256, AtdatbRow{0, 0, 0, 0, 0, 0, 0, 0});
  rows[0].children = 255;
  rows[0].first = 1;
  std::deque<std::size_t> queue;
  // Depth-1 nodes fail to the start and sit at the row equal to their character, so the reader can
  // index them directly.
  for (auto [c, n] : t[0].next) {
    t[n].fail = 0;
    t[n].row = c;
    queue.push_back(n);
  }
  std::size_t next_row = 256;
  while (!queue.empty()) {
    const std::size_t n = queue.front();
    queue.pop_front();
    if (t[n].ends) {
      t[n].outlen = t[n].depth;
      t[n].outsym = t[n].symbol;
    } else {
      t[n].outlen = t[t[n].fail].outlen;
      t[n].outsym = t[t[n].fail].outsym;
    }
    // A node's children get consecutive rows from next_row, in character order, because std::map
    // iterates in key order. `first` records where they begin.
    const std::size_t first = next_row;
    for (auto [c, k] : t[n].next) {
      // The failure link walks the parent's failure chain until some node has a child by c. If
      // even the start has none, the link goes to the start.
      std::size_t f = t[n].fail;
      for (;;) {
        auto it = t[f].next.find(c);
        if (it != t[f].next.end() && it->second != k) {
          t[k].fail = it->second;
          break;
        }
        if (f == 0) {
          t[k].fail = 0;
          break;
        }
        f = t[f].fail;
      }
      t[k].row = next_row++;
      queue.push_back(k);
    }
    // Rows are grown as needed, since deeper rows are numbered as nodes are reached.
    if (rows.size() < next_row) rows.resize(next_row, AtdatbRow{0, 0, 0, 0, 0, 0, 0, 0});
    AtdatbRow& r = rows[t[n].row];
    r.depth = t[n].depth;
    r.output = t[n].outlen != 0 ? 1 : 0;
    r.first = t[n].next.empty() ? 0 : static_cast<std::int32_t>(first);
    r.children = static_cast<std::int32_t>(t[n].next.size());
    r.character = t[n].ch;
    r.outlen = t[n].outlen;
    r.symbol = t[n].outsym;
    // The failure link is stored as the target's row number, not its trie index.
    r.failure = static_cast<std::int32_t>(t[t[n].fail].row);
  }
  return rows;
}

std::string atdatbFeatureCode(const std::vector<int>& features) {
  int top = -1;
  for (int f : features) {
    if (f < 0) throw AtdatbError("a negative feature");
    top = std::max(top, f);
  }
  // With no features the code is empty, and atdatbRecord then writes a length byte of 0.
  if (top < 0) return "";
  std::vector<bool> bits(static_cast<std::size_t>(top) + 1, false);
  for (int f : features) bits[static_cast<std::size_t>(f)] = true;
  // Three zero-run stages, then bits are packed lowest bit first. For {3}: bits 0001 become, stage
  // by stage, 8, 9 and 9 bits, 1,1,1,0,0,0,1,0,0, giving the bytes 0x47 0x00.
  const std::vector<bool> code = encode_stage(encode_stage(encode_stage(bits)));
  std::string out((code.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < code.size(); ++i)
    if (code[i]) out[i / 8] = static_cast<char>(static_cast<std::uint8_t>(out[i / 8]) | (1u << (i % 8)));
  if (out.size() > 255) throw AtdatbError("a feature code longer than 255 bytes");
  return out;
}

std::string atdatbRecord(const std::vector<int>& features, std::string_view text) {
  const std::string code = atdatbFeatureCode(features);
  // The code's length fits the single leading byte because atdatbFeatureCode throws beyond 255
  // bytes.
  std::string content(1, static_cast<char>(code.size()));
  content += code;
  content += text;
  return content;
}

void AtdatBuilder::word(std::string_view word, const std::vector<int>& features, std::string_view text) {
  raw_word(word, atdatbRecord(features, text));
}

void AtdatBuilder::raw_word(std::string_view word, std::string content) {
  // Each byte of the word becomes one symbol, with no rewrite table applied.
  word_symbols(std::vector<std::uint8_t>(word.begin(), word.end()), std::move(content));
}

void AtdatBuilder::word_symbols(std::vector<std::uint8_t> symbols, std::string content) {
  if (symbols.empty() || symbols.size() > 254) throw AtdatbError("a word of no or more than 254 symbols");
  if (content.size() > 7999) throw AtdatbError("a record longer than 7,999 bytes");
  // The limits keep the length within the record's 2-byte length field and the key within the trie
  // layout. Assigning to the map replaces an earlier record for the same symbols.
  records_[std::move(symbols)] = std::move(content);
}

void AtdatBuilder::term(std::string_view text, const AtdatbEntry& entry) {
  const std::string key(text);
  if (words_of(key).empty()) throw AtdatbError("a catalogue term without words");
  // A term given again keeps its first place in order_, while its entry is replaced.
  if (entries_.count(key) == 0) order_.push_back(key);
  entries_[key] = entry;
}

void AtdatBuilder::sense(std::string_view word, std::string_view sense, std::uint32_t weight, char usage) {
  for (std::string_view t : {word, sense}) {
    if (t.empty() || t.size() > kAtdatSenseText) throw AtdatbError("a concept sense of no text or a text too long");
    for (char c : t)
      if (static_cast<unsigned char>(c) < 0x20) throw AtdatbError("a concept sense with a control character");
  }
  if (weight > 999999999 || static_cast<unsigned char>(usage) <= 0x20 || static_cast<unsigned char>(usage) > 0x7E)
    throw AtdatbError("a concept sense's weight or usage out of range");
  // One tab-separated text line per call, appended in call order. The weight is written in decimal
  // and the usage is one printable, non-blank ASCII character.
  const std::string row =
      std::string(word) + "\t" + std::string(sense) + "\t" + std::to_string(weight) + "\t" + usage + "\n";
  senses_.insert(senses_.end(), row.begin(), row.end());
}

void AtdatBuilder::trigram(std::string_view letters, std::uint8_t value) {
  if (letters.size() != 3) throw AtdatbError("a trigram of other than three letters");
  std::size_t at = 0;
  // The index is base 26. A character outside 'a' to 'z' counts as 'a'. "abc" gives 0·676 + 1·26 +
  // 2 = 28.
  for (char c : letters) at = at * 26 + static_cast<std::size_t>(c >= 'a' && c <= 'z' ? c - 'a' : 0);
  trigrams_[at] = value;
}

namespace {
std::size_t tetra_index(std::string_view letters) {
  if (letters.size() != 4) throw AtdatbError("a tetragram of other than four letters");
  std::size_t at = 0;
  // "zzzz" gives 26^4 − 1, the last slot of tetragrams_.
  for (char c : letters) at = at * 26 + static_cast<std::size_t>(c >= 'a' && c <= 'z' ? c - 'a' : 0);
  return at;
}
}  // namespace

void AtdatBuilder::tetragram(std::string_view letters, std::uint8_t value) {
  tetragrams_[tetra_index(letters)] = value;
}

std::uint8_t AtdatBuilder::tetragram_value(std::string_view letters) const { return tetragrams_[tetra_index(letters)]; }

std::vector<std::uint8_t> AtdatBuilder::build() const {
  // Word lexicon: records deduplicated, in key order.
  std::vector<std::uint8_t> records;
  // record_at maps a content to its offset in `records`, so words with equal contents share one
  // stored record.
  std::unordered_map<std::string, std::uint32_t> record_at;
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> word_keys;
  for (const auto& [symbols, content] : records_) {
    auto it = record_at.find(content);
    if (it == record_at.end()) {
      // Offsets become 24-bit trie values, so no record may start past 0xFFFFFF.
      if (records.size() > 0xFFFFFF) throw AtdatbError("lexical records past 16 MB");
      it = record_at.emplace(content, static_cast<std::uint32_t>(records.size())).first;
      // The length goes in two bytes, high first. The 7,999-byte limit in word_symbols keeps it
      // within 16 bits.
      records.push_back(static_cast<std::uint8_t>(content.size() >> 8));
      records.push_back(static_cast<std::uint8_t>(content.size()));
      records.insert(records.end(), content.begin(), content.end());
    }
    // word_keys comes out in records_ order, which is the byte order TrieWriter::write needs.
    word_keys.emplace_back(symbols, it->second);
  }

  // Catalogue: every term (those only named by entries after the given
  // ones), its words numbered in byte order, the chains of nodes.
  std::vector<std::string> terms = order_;
  std::set<std::string> known(order_.begin(), order_.end());
  // Only the given terms' entries are scanned. A named term is added once, after all given terms,
  // and gets no entry of its own.
  for (const std::string& t : order_) {
    const AtdatbEntry& e = entries_.at(t);
    for (const std::string* named : {&e.concept_term, &e.category})
      if (!named->empty() && known.insert(*named).second) terms.push_back(*named);
  }
  std::set<std::string> word_set;
  for (const std::string& t : terms)
    for (std::string& w : words_of(t)) word_set.insert(std::move(w));
  std::map<std::string, std::uint32_t> number;
  // The std::set gives its words in byte order, so word numbers run from 1 in that order. 0 stays
  // free to mean no word.
  for (const std::string& w : word_set) number.emplace(w, static_cast<std::uint32_t>(number.size() + 1));
  const auto count = static_cast<std::uint32_t>(number.size());

  // A catalogue node holds: word number, entry index, first child, next sibling, parent. Index 0
  // is a null node, so 0 in any of these fields means none.
  struct Node {
    std::uint32_t word, entry, child, sibling, parent;
  };
  std::vector<Node> nodes(1, Node{0, 0, 0, 0, 0});
  std::vector<std::uint32_t> first(count + 1, 0);
  std::map<std::string, std::uint32_t> node_of;
  for (const std::string& t : terms) {
    std::uint32_t at = 0;
    for (const std::string& w : words_of(t)) {
      const std::uint32_t n = number.at(w);
      // A term's first word is found directly through first[n]. Deeper words are searched along
      // the current node's child and sibling chain, and a missing word is appended at the chain's
      // end.
      std::uint32_t k = at == 0 ? first[n] : nodes[at].child;
      std::uint32_t prev = 0;
      while (k != 0 && nodes[k].word != n) {
        prev = k;
        k = nodes[k].sibling;
      }
      if (k == 0) {
        nodes.push_back(Node{n, 0, 0, 0, at});
        k = static_cast<std::uint32_t>(nodes.size() - 1);
        if (at == 0)
          first[n] = k;
        else if (prev == 0)
          nodes[at].child = k;
        else
          nodes[prev].sibling = k;
      }
      at = k;
    }
    // A term is identified by the node of its last word. Terms that share their first words share
    // the nodes for them.
    node_of[t] = at;
  }

  // The string area starts with one 0 byte, so offset 0 stands for "no text". text_offset returns
  // 0 for an empty text and stores each distinct text once, NUL-terminated.
  std::vector<std::uint8_t> strings(1, 0);
  std::unordered_map<std::string, std::uint32_t> string_at;
  const auto text_offset = [&](const std::string& s) -> std::uint32_t {
    if (s.empty()) return 0;
    auto it = string_at.find(s);
    if (it != string_at.end()) return it->second;
    if (strings.size() + s.size() + 1 > UINT32_MAX) throw AtdatbError("string area past 4 GB");
    const auto at = static_cast<std::uint32_t>(strings.size());
    strings.insert(strings.end(), s.begin(), s.end());
    strings.push_back(0);
    string_at.emplace(s, at);
    return at;
  };
  // Entry slot 0 stays zero, so entries are numbered from 1 in the order the terms were given.
  std::vector<std::uint8_t> entries(kAtdatEntrySize, 0);
  for (const std::string& t : order_) {
    const AtdatbEntry& e = entries_.at(t);
    AtiuProp p{};
    p.flags = e.extra_flags;
    if (e.proper != 0) p.flags |= kAtiuPropProper;
    p.proper = e.proper;
    if (!e.plural.empty()) p.flags |= kAtiuPropPlural;
    p.plural = text_offset(e.plural);
    if (!e.concept_term.empty()) p.flags |= kAtiuPropConcept;
    p.concept_node = e.concept_term.empty() ? 0 : node_of.at(e.concept_term);
    if (!e.nominal.empty()) p.flags |= kAtiuPropNominal;
    p.nominal = text_offset(e.nominal);
    if (!e.index.empty()) p.flags |= kAtiuPropIndex;
    p.index = text_offset(e.index);
    if (e.attr_mask != 0) p.flags |= kAtiuPropAttr;
    p.attr_mask = e.attr_mask;
    p.attr_values = e.attr_values;
    if (!e.replace.empty()) p.flags |= kAtiuPropReplace;
    p.replace = text_offset(e.replace);
    if (!e.category.empty()) p.flags |= kAtiuPropCategory;
    p.category = e.category.empty() ? 0 : node_of.at(e.category);
    std::string own = e.text;
    // With no own text, the term is used with blanks as '_' and commas as '@'. "New York, city"
    // becomes "New_York@_city".
    if (own.empty()) {
      own = t;
      for (char& c : own) c = c == ' ' ? '_' : c == ',' ? '@' : c;
    }
    p.text = text_offset(own);
    const std::size_t at = entries.size();
    entries.resize(at + kAtdatEntrySize);
    // The entry's bytes are copied as AtiuProp lays them out in memory, into a kAtdatEntrySize
    // slot.
    std::memcpy(entries.data() + at, &p, sizeof p);
    // The entry index is the slot's byte offset divided by the slot size.
    nodes[node_of.at(t)].entry = static_cast<std::uint32_t>(at / kAtdatEntrySize);
  }

  std::vector<std::uint8_t> node_bytes;
  for (const Node& n : nodes)
    for (std::uint32_t v : {n.word, n.entry, 0u, n.child, n.sibling, n.parent}) append32(node_bytes, v);
  std::vector<std::uint8_t> first_bytes, count_bytes;
  // first has count + 1 slots because word numbers start at 1, and slot 0 stays 0.
  for (std::uint32_t v : first) append32(first_bytes, v);
  append32(count_bytes, count);
  std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> number_keys;
  // The number trie maps each catalogue word's bytes to its word number.
  for (const auto& [w, n] : number) number_keys.emplace_back(std::vector<std::uint8_t>(w.begin(), w.end()), n);

  // The std::map orders sections by ordinal, so they are laid out and listed in ascending order.
  // Sections 108, 109, 113 and 114 are listed with size 0.
  const std::map<std::uint32_t, std::vector<std::uint8_t>> sections = {
      {100, node_bytes},
      {101, entries},
      {102, count_bytes},
      {105, first_bytes},
      {106, strings},
      {107, rewrite_bytes(word_rewrite_)},
      {108, {}},
      {109, {}},
      {110, TrieWriter().write(word_keys)},
      {111, records},
      {112, rewrite_bytes(number_rewrite_)},
      {113, {}},
      {114, {}},
      {115, TrieWriter().write(number_keys)},
      {200, trigrams_},
      {201, tetragrams_},
      {202, senses_},
  };
  // The header and the whole row table are reserved first, and section bytes follow them.
  std::vector<std::uint8_t> out(kAtdatHeaderSize + kAtdatRowSize * sections.size(), 0);
  std::memcpy(out.data(), kAtdatMagic, sizeof kAtdatMagic);
  put32(out, 8, kAtdatVersion);
  put32(out, 12, static_cast<std::uint32_t>(sections.size()));
  std::size_t row = kAtdatHeaderSize;
  for (const auto& [ordinal, bytes] : sections) {
    // Each section starts at a multiple of kAtdatAlign, padded with zeros.
    out.resize((out.size() + kAtdatAlign - 1) / kAtdatAlign * kAtdatAlign, 0);
    if (out.size() + bytes.size() > UINT32_MAX) throw AtdatbError("image past 4 GB");
    put32(out, row, ordinal);
    // Each row holds the ordinal, the section's absolute offset in the image, and its size, as
    // little-endian words.
    put32(out, row + 4, static_cast<std::uint32_t>(out.size()));
    put32(out, row + 8, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    row += kAtdatRowSize;
  }
  return out;
}
