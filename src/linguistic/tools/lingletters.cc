// The letter tables of the plausibility judgement (see lingsource.h).
//
// Every word of the list made of the letters 'a' to 'z' only counts:
// a word of three letters is a trigram word; of four, a tetragram word
// (bit 1); of five or more, its first four letters begin a word (bit 2)
// and its last four end one (bit 4).  Words of four letters set neither
// bit 2 nor bit 4, so that "that" is a word and begins "thatch" (3)
// without ending a word.  plausibility.txt then forces single values:
// lines "trigram abc 0" or "tetragram abcd 3".
#include <fstream>
#include <sstream>
#include <string>

#include "linguistic/tools/lingsource.h"

namespace {

bool letters_only(const std::string& w) {
  if (w.empty()) return false;
  for (char c : w)
    if (c < 'a' || c > 'z') return false;
  return true;
}

}  // namespace

void lingLetters(const std::string& word_list, const std::string& lists, AtdatBuilder* b) {
  std::ifstream in(word_list);
  if (!in) throw AtdatbError(word_list + ": cannot be read");
  std::string w;
  while (std::getline(in, w)) {
    if (!letters_only(w)) continue;
    if (w.size() == 3) b->trigram(w, 1);
    if (w.size() == 4) b->tetragram(w, b->tetragram_value(w) | 1);
    if (w.size() >= 5) {
      const std::string head = w.substr(0, 4), tail = w.substr(w.size() - 4);
      b->tetragram(head, b->tetragram_value(head) | 2);
      b->tetragram(tail, b->tetragram_value(tail) | 4);
    }
  }
  const std::string overrides = lists + "/plausibility.txt";
  std::ifstream o(overrides);
  if (!o) throw AtdatbError(overrides + ": cannot be read");
  std::string line;
  for (int n = 1; std::getline(o, line); ++n) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string kind, seq;
    int value = -1;
    fields >> kind >> seq >> value;
    const bool tri = kind == "trigram" && seq.size() == 3, tetra = kind == "tetragram" && seq.size() == 4;
    if ((!tri && !tetra) || !letters_only(seq) || value < 0 || value > 7)
      throw AtdatbError(overrides + ":" + std::to_string(n) + ": not \"trigram abc V\" or \"tetragram abcd V\"");
    if (tri)
      b->trigram(seq, static_cast<std::uint8_t>(value));
    else
      b->tetragram(seq, static_cast<std::uint8_t>(value));
  }
}
