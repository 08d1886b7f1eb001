// The image builder (atdatb): makes a linguistic data image (atdat.h)
// from words, records, catalogue terms and letter tables.
//
// One builder serves the image generator drlingc and the tests' tiny
// images.  It lays every table out as the readers expect it: rewrite rows
// with failure links made from sequences, tries of byte-coded nodes,
// deduplicated lexical records, the catalogue's nodes, entries, word
// numbers and string area.  Its output is the same for the same calls, in
// any build, so two runs of drlingc give the same bytes.
//
// Keys: a word enters the tries as its bytes, one symbol each.  A rewrite
// table given to the builder must leave the words it is paired with
// unchanged (drlingc's tables rewrite nothing); word_symbols enters a
// symbol sequence as it is, for tables that do rewrite.
//
// The builder needs only the standard library (a host tool compiles it).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A sequence of a rewrite table: the characters it replaces, the symbol.
struct AtdatbSequence {
  std::string text;     // at least one character
  std::uint8_t symbol;  // the symbol that replaces it
};

// A catalogue entry as the builder takes it: texts as text, nodes as the
// terms they end.  Each field that is set sets its flag.
struct AtdatbEntry {
  std::uint8_t proper = 0;        // proper-name mark (flag 0x1 when not 0)
  std::string plural;             // plural text (0x2)
  std::string concept_term;       // concept term (0x4)
  std::string nominal;            // nominal text (0x8)
  std::string index;              // index text (0x10)
  std::uint32_t attr_mask = 0;    // attribute bits named (0x20)
  std::uint32_t attr_values = 0;  // attribute bits set
  std::string replace;            // replacement text (0x40)
  std::string category;           // parent category's term (0x80)
  std::string text;               // own text; empty: the term with '_' for blanks and '@' for commas
  std::uint32_t extra_flags = 0;  // further flag bits (tests)
};

// A build failure: what does not fit the layouts.
class AtdatbError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A rewrite row, as the table holds it (atlx.h).
struct AtdatbRow {
  std::int32_t depth, output, first, children, character, outlen, symbol, failure;
};

// The rows of a rewrite table for `sequences`: row 0 the start state,
// rows 1 .. 255 its children by character, deeper rows by level, failure
// links to the longest proper suffix that is a path, and on every row the
// longest sequence that ends there.  No sequences: the one row of a table
// that rewrites nothing.
std::vector<AtdatbRow> atdatbRewriteRows(const std::vector<AtdatbSequence>& sequences);

// The feature code of a set of features (any numbers; a reader decodes
// those below 1,000).  Throws AtdatbError when it passes 255 bytes.
std::string atdatbFeatureCode(const std::vector<int>& features);

// A lexical record's content (without its length): the code's length, the
// code, the text part.
std::string atdatbRecord(const std::vector<int>& features, std::string_view text);

class AtdatBuilder {
 public:
  // The rewrite tables (default: rewrite nothing).
  void word_rewrite(std::vector<AtdatbSequence> sequences) { word_rewrite_ = std::move(sequences); }
  void number_rewrite(std::vector<AtdatbSequence> sequences) { number_rewrite_ = std::move(sequences); }

  // A word of the word lexicon with its record (features and text part);
  // a word given again replaces its record.
  void word(std::string_view word, const std::vector<int>& features, std::string_view text);
  // A word with the record content exactly as given.
  void raw_word(std::string_view word, std::string content);
  // A symbol sequence of the word lexicon with its record content.
  void word_symbols(std::vector<std::uint8_t> symbols, std::string content);

  // A catalogue term (words cut at blanks and '_') with an entry; a term
  // given again replaces its entry.  Terms that an entry names as concept
  // or category are entered without an entry when they are not given.
  void term(std::string_view text, const AtdatbEntry& entry);
  bool has_term(std::string_view text) const { return entries_.count(std::string(text)) != 0; }

  // A row of the concept senses (section 202), after those given before:
  // `sense` in the catalogue's form ('_' for blanks, '@' for commas).
  // Throws AtdatbError for a text the layout does not hold.
  void sense(std::string_view word, std::string_view sense, std::uint32_t weight, char usage);

  // The letter tables (default all 0).
  void trigram(std::string_view letters, std::uint8_t value);
  void tetragram(std::string_view letters, std::uint8_t value);
  std::uint8_t tetragram_value(std::string_view letters) const;

  // The image.  Throws AtdatbError when a table outgrows its layout.
  std::vector<std::uint8_t> build() const;

 private:
  // Symbol strings in byte order.  The same order as the vector's own <,
  // whose inlined form GCC 12 at -O3 takes for a read past any object.
  struct SymbolsLess {
    bool operator()(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) const {
      const std::size_t n = std::min(a.size(), b.size());
      const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
      return c != 0 ? c < 0 : a.size() < b.size();
    }
  };

  std::vector<AtdatbSequence> word_rewrite_, number_rewrite_;
  std::map<std::vector<std::uint8_t>, std::string, SymbolsLess> records_;  // word lexicon: symbols -> record content
  std::vector<std::string> order_;                                         // catalogue terms in the order given
  std::map<std::string, AtdatbEntry> entries_;                             // catalogue terms -> entry
  std::vector<std::uint8_t> senses_;                                       // section 202
  std::vector<std::uint8_t> trigrams_ = std::vector<std::uint8_t>(26 * 26 * 26, 0);
  std::vector<std::uint8_t> tetragrams_ = std::vector<std::uint8_t>(26 * 26 * 26 * 26, 0);
};
