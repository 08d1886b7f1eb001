// English lexicons from WordNet's morphology.
//
// WordNet finds the lemma of an inflected word two ways: an exception list
// per part of speech (ran -> run, mice -> mouse, better -> good) and
// detachment rules that replace an ending (nouns: -s, -ses -> -s, -xes ->
// -x, -zes -> -z, -ches -> -ch, -shes -> -sh, -men -> -man, -ies -> -y;
// verbs: -s, -ies -> -y, -es -> -e, -es, -ed -> -e, -ed, -ing -> -e, -ing;
// adjectives: -er, -est, -er -> -e, -est -> -e), a result counting when it
// is in the lemma list of that part of speech.  The compiler runs the rules
// the other way, from every lemma to its candidate forms, and keeps a form
// when the word list holds it, so both lookup directions come from the
// same links.  As in WordNet's own lookup, a form its exception list names
// takes its lemmas from that list alone: the list names "bed", "seed",
// "number" and "owner" so that no rule makes them forms of "be", "see",
// "numb" or "own".  Two endings are only made where English spelling makes
// them (-s not after s, x, z, ch, sh or a consonant and y; -es only after
// those or o), which keeps "runes" from becoming a form of "run".
//
// The derivational lexicon adds, for every word, the lemmas that WordNet's
// synsets link to its own lemmas as derivationally related ("+" pointers:
// run -> runner, analysis -> analyze) as further stems.
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lexer/tools/lexsource.h"
#include "platform/lexicon/lexicon_writer.h"

namespace lexc {

namespace {

struct Rule {
  const char* form;  // ending of the inflected form
  const char* base;  // ending of the lemma
};

struct Pos {
  const char* name;  // file suffix: index.NAME, NAME.exc, data.NAME
  std::vector<Rule> rules;
};

const std::vector<Pos>& parts() {
  static const std::vector<Pos> kParts = {
      {"noun",
       {{"s", ""},
        {"ses", "s"},
        {"xes", "x"},
        {"zes", "z"},
        {"ches", "ch"},
        {"shes", "sh"},
        {"men", "man"},
        {"ies", "y"}}},
      {"verb", {{"s", ""}, {"ies", "y"}, {"es", "e"}, {"es", ""}, {"ed", "e"}, {"ed", ""}, {"ing", "e"}, {"ing", ""}}},
      {"adj", {{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}}},
      {"adv", {}},
  };
  return kParts;
}

bool ends_with(const std::string& s, const std::string& end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool vowel(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

bool sibilant_end(const std::string& s) {
  return ends_with(s, "s") || ends_with(s, "x") || ends_with(s, "z") || ends_with(s, "ch") || ends_with(s, "sh");
}

bool consonant_y(const std::string& s) { return s.size() >= 2 && s.back() == 'y' && !vowel(s[s.size() - 2]); }

// True when English spelling makes `rule` from `lemma`.
bool spelled(const Rule& rule, const std::string& lemma) {
  const std::string f = rule.form, b = rule.base;
  if (f == "s" && b.empty()) return !sibilant_end(lemma) && !consonant_y(lemma);
  if (f == "es" && b.empty()) return sibilant_end(lemma) || ends_with(lemma, "o");
  return true;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

// Lemmas of one index file: the first field of every line that does not
// begin with a blank (the licence text at the top does).
bool read_index(const std::string& path, std::set<std::string>* lemmas, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    const std::string lemma = line.substr(0, line.find(' '));
    if (lexc_word_ok(lemma)) lemmas->insert(lemma);
  }
  return true;
}

// Derivational links of one data file: word -> related words, both ways.
// A synset line reads: offset, file number, type, word count (hex), then
// word and lexical id pairs, then a 3-digit pointer count and pointers
// (symbol, target offset, target part of speech, source/target as four hex
// digits: source word number, target word number).
using Synsets = std::unordered_map<std::string, std::vector<std::string>>;  // "pos offset" -> words

std::string synset_key(char pos, const std::string& offset) { return std::string(1, pos == 's' ? 'a' : pos) + offset; }

std::string clean_word(std::string w) {
  const std::size_t paren = w.find('(');  // adjective markers: "(a)", "(p)", "(ip)"
  if (paren != std::string::npos) w.erase(paren);
  return lower(w);
}

struct Pointer {
  std::string from;  // key of the source synset
  int source;        // word number in the source (1-based)
  std::string to;    // key of the target synset
  int target;        // word number in the target (1-based)
};

bool read_data(const std::string& path, char pos, Synsets* synsets, std::vector<Pointer>* ptrs, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream f(line);
    std::string offset, filenum, type, wcnt;
    if (!(f >> offset >> filenum >> type >> wcnt)) continue;
    const std::string key = synset_key(pos, offset);
    const int words = static_cast<int>(std::stoul(wcnt, nullptr, 16));
    std::vector<std::string>& list = (*synsets)[key];
    for (int i = 0; i < words; ++i) {
      std::string w, lexid;
      f >> w >> lexid;
      list.push_back(clean_word(w));
    }
    int pcnt = 0;
    f >> pcnt;
    for (int i = 0; i < pcnt; ++i) {
      std::string sym, toff, tpos, st;
      if (!(f >> sym >> toff >> tpos >> st)) break;
      if (sym != "+" || st.size() != 4) continue;
      ptrs->push_back(Pointer{key, static_cast<int>(std::stoul(st.substr(0, 2), nullptr, 16)),
                              synset_key(tpos[0], toff), static_cast<int>(std::stoul(st.substr(2, 2), nullptr, 16))});
    }
  }
  return true;
}

bool read_derivations(const std::string& dir, std::unordered_map<std::string, std::set<std::string>>* related,
                      std::string* error) {
  Synsets synsets;
  std::vector<Pointer> ptrs;
  const std::pair<const char*, char> files[] = {{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}};
  for (const auto& [name, pos] : files) {
    if (!read_data(dir + "/data." + name, pos, &synsets, &ptrs, error)) return false;
  }
  for (const Pointer& p : ptrs) {
    auto from = synsets.find(p.from);
    auto to = synsets.find(p.to);
    if (from == synsets.end() || to == synsets.end() || p.source < 1 || p.target < 1 ||
        p.source > static_cast<int>(from->second.size()) || p.target > static_cast<int>(to->second.size())) {
      continue;
    }
    const std::string& a = from->second[p.source - 1];
    const std::string& b = to->second[p.target - 1];
    if (a == b || !lexc_word_ok(a) || !lexc_word_ok(b)) continue;
    (*related)[a].insert(b);
    (*related)[b].insert(a);
  }
  return true;
}

}  // namespace

bool lexc_wordnet(const std::string& dir, const std::string& wordlist, bool derivational, lex::LexiconWriter& out,
                  Counts* counts, std::string* error) {
  std::unordered_set<std::string> words;
  {
    std::ifstream in(wordlist);
    if (!in) {
      *error = "cannot read " + wordlist;
      return false;
    }
    std::string w;
    while (std::getline(in, w)) words.insert(lower(w));
  }

  // (form, lemma) links of every part of speech.
  std::map<std::string, std::set<std::string>> lemmas_of;  // form -> lemmas
  std::set<std::string> all_lemmas;
  for (const Pos& pos : parts()) {
    std::set<std::string> lemmas;
    if (!read_index(dir + "/index." + pos.name, &lemmas, error)) return false;
    counts->roots += lemmas.size();
    std::ifstream exc(dir + "/" + pos.name + ".exc");
    if (!exc) {
      *error = "cannot read " + dir + "/" + pos.name + ".exc";
      return false;
    }
    std::unordered_set<std::string> listed;  // forms of the exception list
    std::string line;
    while (std::getline(exc, line)) {
      std::istringstream f(line);
      std::string form, lemma;
      f >> form;
      listed.insert(form);
      while (f >> lemma) {
        ++counts->candidates;
        if (lemmas.count(lemma) != 0 && lexc_word_ok(form) && words.count(form) != 0) {
          lemmas_of[form].insert(lemma);
        }
      }
    }
    for (const std::string& lemma : lemmas) {
      lemmas_of[lemma].insert(lemma);
      all_lemmas.insert(lemma);
      for (const Rule& r : pos.rules) {
        if (!ends_with(lemma, r.base) || !spelled(r, lemma)) continue;
        const std::string form = lemma.substr(0, lemma.size() - std::string(r.base).size()) + r.form;
        ++counts->candidates;
        if (form != lemma && words.count(form) != 0 && listed.count(form) == 0) lemmas_of[form].insert(lemma);
      }
    }
  }

  std::unordered_map<std::string, std::set<std::string>> related;
  if (derivational && !read_derivations(dir, &related, error)) return false;

  for (const auto& [form, lemmas] : lemmas_of) {
    for (const std::string& lemma : lemmas) {
      if (out.add(form, lemma)) ++counts->kept;
      if (!derivational) continue;
      auto r = related.find(lemma);
      if (r == related.end()) continue;
      for (const std::string& other : r->second) {
        if (all_lemmas.count(other) != 0 && out.add_stem(form, other)) ++counts->kept;
      }
    }
  }
  return true;
}

}  // namespace lexc
