// The word lexicon and the knowledge catalogue made from WordNet (see
// lingsource.h and README.md beside this file).
//
// Word lexicon: every word of every synset as WordNet writes it ("dog",
// "France", "New_York"), with its parts of speech; a noun's further
// features come from the sense it is most often tagged with (cntlist):
// proper (any capital) or common, singular, count or mass by lexicographer
// file, abstract or concrete by the top of its hypernyms, a place by
// noun.location.  Lexical lines: 'n' the irregular plural of a noun,
// 'i' the base of an irregular form, 'm' one nominal of a word that is no
// noun (a derivational link or a pertainym to a noun).  Closed-class
// words are found with no feature at all; generic nouns get the weak-word
// feature.
//
// Catalogue: every noun word is a term whose category is the name of its
// sense's first hypernym.  Hypernyms in noun.Tops give way to the root of
// the sense's lexicographer file, and the hand list grafts chosen synsets
// under categories of its own.  A category is named by a word of its
// synset whose own sense it is (so that the word's entry and the category
// are one); a synset without such a word gets a text of its own, made
// unique.  Chains longer than 16 names are shortened from below.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "linguistic/tools/lingsource.h"

namespace {

constexpr int kTops = 3;       // noun.Tops
constexpr int kLocation = 15;  // noun.location
constexpr int kMaxNames = 16;  // names of a category chain, the term's own included

struct Pointer {
  std::string symbol;  // "@", "@i", "+", "\\" ...
  std::uint32_t target;
  char pos;         // n v a r (s read as a)
  int source;       // word number in this synset, 0 for the whole synset
  int target_word;  // word number in the target
};

struct Synset {
  char pos = 'n';
  int lexfile = 0;
  std::vector<std::string> words;  // as written
  std::vector<int> lex_ids;
  std::vector<Pointer> pointers;
};

std::uint64_t key(char pos, std::uint32_t offset) {
  return std::uint64_t(static_cast<unsigned char>(pos)) << 32 | offset;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string blanks(std::string s) {
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

bool has_upper(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; });
}

[[noreturn]] void fail(const std::string& where, const std::string& what) { throw AtdatbError(where + ": " + what); }

class WordNet {
 public:
  WordNet(std::string dir, std::string lists) : dir_(std::move(dir)), lists_(std::move(lists)) {}

  void read() {
    for (auto [file, pos] : {std::pair{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}}) {
      read_data(dir_ + "/data." + file, pos);
      read_index(dir_ + "/index." + file, pos);
      read_exc(dir_ + "/" + file + ".exc", pos);
    }
    read_counts(dir_ + "/cntlist.rev");
    closed_ = read_list(lists_ + "/closed.txt");
    generic_ = read_list(lists_ + "/generic.txt");
    read_roots(lists_ + "/roots.txt");
  }

  void enter(AtdatBuilder* b) {
    words();
    catalogue(b);
    for (const auto& [w, info] : words_) {
      std::vector<int> features(info.features.begin(), info.features.end());
      std::string text;
      if (!info.lines.empty()) {
        text = "~";
        for (std::size_t i = 0; i < info.lines.size(); ++i) text += (i ? "|" : "") + info.lines[i];
      }
      b->word(w, features, text);
    }
  }

 private:
  struct Word {
    std::set<int> features;
    std::vector<std::string> lines;
  };

  // data.*: "offset lexfile type count(hex) {word lex_id} pointers(3) {symbol offset pos src/tgt} ... | gloss"
  void read_data(const std::string& path, char pos) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == ' ') continue;  // the licence at the top
      const std::string at = path + ":" + std::to_string(n);
      std::istringstream f(line.substr(0, line.find(" | ")));
      std::uint32_t offset = 0;
      std::string type, count_hex;
      Synset s;
      s.pos = pos;
      if (!(f >> offset >> s.lexfile >> type >> count_hex)) fail(at, "synset header");
      const unsigned long count = std::stoul(count_hex, nullptr, 16);
      for (unsigned long i = 0; i < count; ++i) {
        std::string word, id;
        if (!(f >> word >> id)) fail(at, "word");
        if (const std::size_t paren = word.find('('); paren != std::string::npos && pos == 'a') word.resize(paren);
        s.words.push_back(word);
        s.lex_ids.push_back(static_cast<int>(std::stoul(id, nullptr, 16)));
      }
      int pointers = 0;
      if (!(f >> pointers)) fail(at, "pointer count");
      for (int i = 0; i < pointers; ++i) {
        Pointer p{};
        std::string target_pos, st;
        if (!(f >> p.symbol >> p.target >> target_pos >> st) || st.size() != 4) fail(at, "pointer");
        p.pos = target_pos[0] == 's' ? 'a' : target_pos[0];
        p.source = static_cast<int>(std::stoul(st.substr(0, 2), nullptr, 16));
        p.target_word = static_cast<int>(std::stoul(st.substr(2, 2), nullptr, 16));
        s.pointers.push_back(p);
      }
      synsets_[key(pos, offset)] = std::move(s);
    }
  }

  // index.*: "lemma pos synsets pointers {symbol} senses tagged {offset}"
  void read_index(const std::string& path, char pos) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == ' ') continue;
      std::istringstream f(line);
      std::string lemma, p;
      int synsets = 0, pointers = 0;
      if (!(f >> lemma >> p >> synsets >> pointers)) fail(path + ":" + std::to_string(n), "index line");
      std::string skip;
      for (int i = 0; i < pointers + 2; ++i) f >> skip;
      std::vector<std::uint32_t>& senses = index_[pos][lemma];
      for (int i = 0; i < synsets; ++i) {
        std::uint32_t offset = 0;
        if (!(f >> offset)) fail(path + ":" + std::to_string(n), "synset offset");
        senses.push_back(offset);
      }
    }
  }

  void read_exc(const std::string& path, char pos) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string form, base;
      if (f >> form >> base) exc_[pos].emplace_back(form, base);
    }
  }

  // cntlist.rev: "lemma%ss:lexfile:lex_id:head:head_id sense count" (nouns only are read).
  void read_counts(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sense_key;
      int sense = 0, count = 0;
      if (!(f >> sense_key >> sense >> count)) continue;
      const std::size_t pct = sense_key.find('%');
      if (pct == std::string::npos || sense_key.compare(pct + 1, 2, "1:") != 0) continue;
      std::istringstream k(sense_key.substr(pct + 3));
      std::string lexfile, lex_id;
      std::getline(k, lexfile, ':');
      std::getline(k, lex_id, ':');
      counts_[sense_key.substr(0, pct) + "%" + std::to_string(std::stoi(lexfile)) + ":" +
              std::to_string(std::stoi(lex_id))] = count;
    }
  }

  std::set<std::string> read_list(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::set<std::string> words;
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream f(line);
      std::string w;
      while (f >> w) words.insert(w);
    }
    return words;
  }

  // roots.txt: "root FILE NAME..." (FILE a lexicographer file number) and
  // "graft LEMMA SENSE NAME...": the LEMMA's SENSE-th noun sense goes under
  // the category NAME, itself under the root of the sense's file.
  void read_roots(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      const std::string at = path + ":" + std::to_string(n);
      std::istringstream f(line);
      std::string kind, rest;
      f >> kind;
      if (kind == "root") {
        int file = 0;
        if (!(f >> file)) fail(at, "root without a file number");
        std::getline(f >> std::ws, rest);
        if (rest.empty()) fail(at, "root without a name");
        roots_[file] = rest;
      } else if (kind == "graft") {
        std::string lemma;
        std::size_t sense = 0;
        if (!(f >> lemma >> sense)) fail(at, "graft without lemma and sense");
        std::getline(f >> std::ws, rest);
        const auto& senses = index_['n'][lemma];
        if (rest.empty() || sense < 1 || sense > senses.size()) fail(at, "graft of no such sense");
        grafts_[senses[sense - 1]] = rest;
      } else {
        fail(at, "neither root nor graft");
      }
    }
    for (int file = kTops; file <= 28; ++file)
      if (roots_.count(file) == 0) fail(path, "no root for lexicographer file " + std::to_string(file));
  }

  const Synset& synset(char pos, std::uint32_t offset) const {
    auto it = synsets_.find(key(pos, offset));
    if (it == synsets_.end()) fail(dir_, "a pointer to no synset");
    return it->second;
  }

  // The noun sense of a word as written: the lemma's most tagged sense when
  // it holds the word, else the first sense that does.
  std::uint32_t noun_sense(const std::string& w) const {
    const std::string lemma = lower(w);
    auto it = index_.at('n').find(lemma);
    if (it == index_.at('n').end()) return 0;
    std::uint32_t best = 0, first = 0;
    int best_count = -1;
    for (std::uint32_t offset : it->second) {
      const Synset& s = synset('n', offset);
      const auto at = std::find(s.words.begin(), s.words.end(), w);
      if (at == s.words.end()) continue;
      if (first == 0) first = offset;
      const auto c = counts_.find(lemma + "%" + std::to_string(s.lexfile) + ":" +
                                  std::to_string(s.lex_ids[std::size_t(at - s.words.begin())]));
      const int count = c == counts_.end() ? 0 : c->second;
      if (count > best_count) {
        best_count = count;
        best = offset;
      }
    }
    return best != 0 ? best : first;
  }

  std::uint32_t hypernym(const Synset& s) const {
    for (const Pointer& p : s.pointers)
      if ((p.symbol == "@" || p.symbol == "@i") && p.pos == 'n') return p.target;
    return 0;
  }

  // 1 abstract, 2 concrete, 0 neither: by the top of the hypernyms.
  int top_kind(std::uint32_t offset) {
    auto it = top_.find(offset);
    if (it != top_.end()) return it->second;
    top_[offset] = 0;  // a loop, if any, counts as neither
    const Synset& s = synset('n', offset);
    int kind = 0;
    if (s.lexfile == kTops && std::find(s.words.begin(), s.words.end(), "abstraction") != s.words.end())
      kind = 1;
    else if (s.lexfile == kTops && std::find(s.words.begin(), s.words.end(), "physical_entity") != s.words.end())
      kind = 2;
    else if (const std::uint32_t h = hypernym(s); h != 0)
      kind = top_kind(h);
    top_[offset] = kind;
    return kind;
  }

  std::set<int> noun_features(const std::string& w) {
    std::set<int> f;
    const std::uint32_t offset = noun_sense(w);
    if (offset == 0) return f;
    const Synset& s = synset('n', offset);
    if (has_upper(w)) {
      f.insert(kLingProperNoun);
    } else {
      f.insert(kLingCommonNoun);
      const int file = s.lexfile;
      const bool mass = file == 27 || file == 13 || file == 7 || file == 12 || file == 19;
      f.insert(mass ? kLingMass : kLingCount);
      const int kind = top_kind(offset);
      if (kind == 1) f.insert(kLingAbstract);
      if (kind == 2) f.insert(kLingConcrete);
    }
    f.insert(kLingSingular);
    if (s.lexfile == kLocation) f.insert(kLingPlace);
    return f;
  }

  // One nominal of a word that is no noun: the first derivational link
  // ('+') or pertainym ('\') to a noun from one of its senses, in sense order.
  std::string nominal(const std::string& w, char pos) const {
    auto it = index_.at(pos).find(lower(w));
    if (it == index_.at(pos).end()) return "";
    for (std::uint32_t offset : it->second) {
      const Synset& s = synset(pos, offset);
      const auto at = std::find(s.words.begin(), s.words.end(), w);
      if (at == s.words.end()) continue;
      const int number = static_cast<int>(at - s.words.begin()) + 1;
      for (const Pointer& p : s.pointers) {
        if ((p.symbol != "+" && p.symbol != "\\") || p.pos != 'n' || p.source != number) continue;
        const Synset& t = synset('n', p.target);
        if (p.target_word >= 1 && std::size_t(p.target_word) <= t.words.size()) return t.words[p.target_word - 1];
      }
    }
    return "";
  }

  // The regular plural the term analysis builds for a count noun without
  // an 'n' line: city cities, boy boys, box boxes, month months.
  static std::string regular_plural(const std::string& w) {
    const std::size_t n = w.size();
    if (n < 2) return w;
    const char c = w[n - 1], before = w[n - 2];
    if (c == 'h' && before == 't') return w + "s";
    if (std::strchr("szhx", c) != nullptr) return w + "es";
    if (c == 'y' && std::strchr("AEIOUaeiou", before) == nullptr) return w.substr(0, n - 1) + "ies";
    if (std::isupper(static_cast<unsigned char>(before)) != 0) return w + "S";
    return w + "s";
  }

  // WordNet keeps some plurals as lemmas of their own ("rates" the tax,
  // "glasses" the spectacles).  Marked singular, they would be pluralised
  // once more by the term analysis ("rateses"); a common noun that is the
  // regular plural of another common noun is marked plural instead.  Of
  // the other common nouns ending in 's', those with a consonant or an 'e'
  // before it have no plural of their own ("news", "economics", "measles",
  // "series", "forceps"): they are marked invariable, so that the analysis
  // keeps them as written ("newses" otherwise).
  void plural_lemmas() {
    const auto common = [this](const std::string& w) {
      const auto it = words_.find(w);
      return it != words_.end() && it->second.features.count(kLingCommonNoun) != 0;
    };
    for (auto& entry : words_) {
      // Named, not a structured binding: a lambda below refers to it.
      const std::string& w = entry.first;
      auto& info = entry.second;
      if (info.features.count(kLingSingular) == 0 || !common(w) || w.size() < 3 || w.back() != 's') continue;
      const std::size_t n = w.size();
      std::vector<std::string> singulars{w.substr(0, n - 1)};
      if (w[n - 2] == 'e') singulars.push_back(w.substr(0, n - 2));
      if (n > 3 && w.compare(n - 3, 3, "ies") == 0) singulars.push_back(w.substr(0, n - 3) + "y");
      if (std::any_of(singulars.begin(), singulars.end(),
                      [&](const std::string& s) { return common(s) && regular_plural(s) == w; })) {
        info.features.erase(kLingSingular);
        info.features.insert(kLingPlural);
      } else if (w[n - 2] == 'e' || std::strchr("aeiouys", w[n - 2]) == nullptr) {
        info.features.insert(kLingInvariable);
      }
    }
  }

  void words() {
    std::map<std::string, std::set<char>> pos_of;
    for (const auto& [k, s] : synsets_)
      for (const std::string& w : s.words) pos_of[w].insert(s.pos);
    for (const auto& [w, kinds] : pos_of) {
      Word& info = words_[w];
      for (char p : kinds) {
        if (p == 'n') {
          const std::set<int> f = noun_features(w);
          info.features.insert(f.begin(), f.end());
        }
        if (p == 'v') info.features.insert(kLingVerb);
        if (p == 'a') info.features.insert(kLingAdjective);
        if (p == 'r') info.features.insert(kLingAdverb);
      }
      if (kinds.count('n') == 0) {
        for (char p : {'v', 'a', 'r'}) {
          if (kinds.count(p) == 0) continue;
          if (std::string m = nominal(w, p); !m.empty()) {
            info.lines.push_back("m " + m);
            break;
          }
        }
      }
    }
    plural_lemmas();
    // Irregular forms: the plural line of a noun, and each form that is no
    // word of its own with its base's part of speech and base line.
    std::map<std::string, Word> forms;
    for (char pos : {'n', 'v', 'a', 'r'}) {
      for (const auto& [form, base] : exc_[pos]) {
        auto b = words_.find(base);
        if (b == words_.end() || index_[pos].count(base) == 0) continue;
        if (pos == 'n' && form != base &&
            std::none_of(b->second.lines.begin(), b->second.lines.end(),
                         [](const std::string& l) { return l[0] == 'n'; }))
          b->second.lines.insert(b->second.lines.begin(), "n " + form);
        if (words_.count(form) != 0) continue;
        Word& f = forms[form];
        if (pos == 'n') {
          std::set<int> nf = noun_features(base);
          if (nf.erase(kLingSingular) != 0) nf.insert(kLingPlural);
          f.features.insert(nf.begin(), nf.end());
        }
        if (pos == 'v') f.features.insert(kLingVerb);
        if (pos == 'a') f.features.insert(kLingAdjective);
        if (pos == 'r') f.features.insert(kLingAdverb);
        if (f.lines.empty()) f.lines.push_back("i " + base);
      }
    }
    for (auto& [w, f] : forms) words_.emplace(w, std::move(f));
    for (const std::string& w : closed_) words_[w] = Word{};
    for (const std::string& w : generic_) {
      auto it = words_.find(w);
      if (it == words_.end() || it->second.features.count(kLingCommonNoun) == 0)
        fail(lists_ + "/generic.txt", "\"" + w + "\" is no common noun");
      it->second.features.insert(kLingWeakWord);
    }
  }

  // The category text a synset's terms go under.
  std::string parent_of(std::uint32_t offset) {
    if (auto g = grafts_.find(offset); g != grafts_.end()) return g->second;
    const Synset& s = synset('n', offset);
    const std::uint32_t h = hypernym(s);
    if (h == 0 || synset('n', h).lexfile == kTops) return roots_.at(s.lexfile);
    return name_of(h);
  }

  // The text that names a synset as a category.
  std::string name_of(std::uint32_t offset) {
    if (auto it = names_.find(offset); it != names_.end()) return it->second;
    const Synset& s = synset('n', offset);
    for (const std::string& w : s.words)
      if (noun_sense(w) == offset) return names_[offset] = blanks(w);
    names_[offset] = "";  // a loop, if any, ends here
    const std::string parent = parent_of(offset);
    std::string name = blanks(s.words[0]) + " (" + parent + ")";
    for (int n = 2; taken_.count(name) != 0; ++n) name = blanks(s.words[0]) + " (" + parent + ") " + std::to_string(n);
    taken_.insert(name);
    own_.emplace_back(name, parent);
    return names_[offset] = name;
  }

  void catalogue(AtdatBuilder* b) {
    // Terms and their parents: every noun word, the names made for
    // categories, the grafts' categories and the roots.
    std::map<std::string, std::string> parent;
    std::vector<std::string> order;
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n') continue;
      for (const std::string& w : s.words) taken_.insert(blanks(w));
    }
    for (const auto& [file, name] : roots_)
      if (taken_.count(name) != 0) fail(lists_ + "/roots.txt", "root \"" + name + "\" is a WordNet noun");
    std::set<std::string> seen;
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n') continue;
      for (const std::string& w : s.words) {
        if (!seen.insert(w).second) continue;
        const std::uint32_t offset = noun_sense(w);
        if (offset == 0) continue;
        order.push_back(blanks(w));
        parent[blanks(w)] = parent_of(offset);
      }
    }
    for (const auto& [name, p] : own_) {
      order.push_back(name);
      parent[name] = p;
    }
    for (const auto& [offset, name] : grafts_) {
      if (parent.count(name) != 0) continue;
      if (taken_.count(name) != 0) fail(lists_ + "/roots.txt", "graft category \"" + name + "\" is a WordNet noun");
      order.push_back(name);
      parent[name] = roots_.at(synset('n', offset).lexfile);
    }
    for (const auto& [file, name] : roots_) {
      if (parent.count(name) != 0) continue;
      order.push_back(name);
      parent[name] = "";
    }
    // Chains of at most 16 names: a term deeper than that goes under the
    // ancestor that keeps it at 16.
    std::unordered_map<std::string, int> depth;
    std::function<int(const std::string&)> depth_of = [&](const std::string& t) -> int {
      if (auto it = depth.find(t); it != depth.end()) {
        if (it->second == 0) fail(dir_, "a category loop at \"" + t + "\"");
        return it->second;
      }
      depth[t] = 0;
      const std::string& p = parent.at(t);
      int d = p.empty() ? 1 : depth_of(p) + 1;
      if (d > kMaxNames) {
        std::vector<std::string> chain;  // p and its ancestors up to the root
        for (std::string at = p; !at.empty(); at = parent.at(at)) chain.push_back(at);
        parent[t] = chain[chain.size() - (kMaxNames - 1)];
        d = kMaxNames;
      }
      return depth[t] = d;
    };
    for (const std::string& t : order) depth_of(t);
    for (const std::string& t : order) {
      AtdatbEntry e;
      e.category = parent.at(t);
      b->term(t, e);
    }
  }

  std::string dir_, lists_;
  std::map<std::uint64_t, Synset> synsets_;  // ordered: the terms come out in the same order every run
  std::map<char, std::unordered_map<std::string, std::vector<std::uint32_t>>> index_;
  std::map<char, std::vector<std::pair<std::string, std::string>>> exc_;
  std::unordered_map<std::string, int> counts_;
  std::set<std::string> closed_, generic_;
  std::map<int, std::string> roots_;
  std::map<std::uint32_t, std::string> grafts_;
  std::map<std::string, Word> words_;
  std::unordered_map<std::uint32_t, int> top_;
  std::unordered_map<std::uint32_t, std::string> names_;
  std::set<std::string> taken_;                           // texts of catalogue terms
  std::vector<std::pair<std::string, std::string>> own_;  // made category names and their parents
};

}  // namespace

void lingWordNet(const std::string& wordnet, const std::string& lists, AtdatBuilder* b) {
  WordNet wn(wordnet, lists);
  wn.read();
  wn.enter(b);
}
