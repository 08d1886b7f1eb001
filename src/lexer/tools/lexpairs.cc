// The plain "form<TAB>stem" source of the lexicon compiler, and the word
// check every source shares.
#include <fstream>

#include "lexer/tools/lexsource.h"
#include "platform/lexicon/lexicon_writer.h"

namespace lexc {

// Empty text fails, and so does any byte other than an ASCII letter or one from 0xC0 up (0xD7 and
// 0xF7 excluded); the WordNet and spelling readers use this check too.
bool lexc_word_ok(const std::string& latin1) {
  if (latin1.empty()) return false;
  for (unsigned char c : latin1) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7);
    if (!letter) return false;
  }
  return true;
}

bool lexc_pairs(const std::string& file, lex::LexiconWriter& out, Counts* counts, std::string* error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    *error = "cannot read " + file;
    return false;
  }
  std::string line;
  // n counts every line, including skipped blank and comment lines, so error messages give the
  // line's real position in the file.
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      *error = file + ":" + std::to_string(n) + ": expected form<TAB>stem";
      return false;
    }
    const std::size_t tab2 = line.find('\t', tab + 1);
    const std::string form = line.substr(0, tab);
    // The stem ends at a second tab if there is one: "ran\trun\tstem-only" gives stem "run" with
    // stem_only set, while any other third field still adds both links.
    const std::string stem = line.substr(tab + 1, tab2 == std::string::npos ? std::string::npos : tab2 - tab - 1);
    const bool stem_only = tab2 != std::string::npos && line.substr(tab2 + 1) == "stem-only";
    ++counts->candidates;
    // When the writer refuses, the whole read stops; links added from earlier lines stay.
    if (stem_only ? out.add_stem(form, stem) : out.add(form, stem)) {
      ++counts->kept;
    } else {
      *error = file + ":" + std::to_string(n) + ": empty or overlong text";
      return false;
    }
  }
  return true;
}

}  // namespace lexc
