// The word lexicon and the knowledge catalogue made from WordNet and the
// American word list (see lingsource.h and README.md beside this file).
//
// Word lexicon: every word of every synset as WordNet writes it ("dog",
// "France", "New_York"), with its parts of speech.  A word is a noun only
// when it is mainly one: its tagged noun senses (cntlist) are not
// outweighed four times by its other parts of speech, counting those of
// the word it is an inflection of ("get", "know", "sang" are no nouns).
// A noun's further features come from its most tagged sense: proper (any
// capital) or common, singular, mass (by lexicographer file) or count,
// without a plural when the word list does not know it, abstract or
// concrete by the top of its hypernyms, a place by noun.location.  Lexical lines: 'n'
// the irregular plural of a noun, 'i' the base of an irregular form, 'm'
// one nominal of a word that is no noun (a derivational link or a
// pertainym to a noun).  Closed-class words are found with no feature at
// all; generic nouns get the weak-word feature; the word list's acronyms
// that WordNet lacks ("GNU") are proper nouns.
//
// Catalogue: every noun word is a term whose category is the name of its
// most tagged sense's hypernym, folded into the subjects of subjects.txt:
// a synset marked there, or one whose topic domain lies in a subject,
// goes under that subject, and the hypernyms above it are left out.
// Synsets outside every subject keep their hypernym chain up to the root
// of their lexicographer file.  Further entries: the plural of every count
// noun, and the plural the word list knows of a mass noun, under the same
// category; the concept of a term (the synset's
// most tagged word); the index text of a term that names a category (its
// own name, so that its theme is written as the category is named); cross
// references "term&parent" with the category XREF between synsets that
// WordNet relates; related names "name&k" of proper nouns.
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
#include <unordered_set>
#include <vector>

#include "linguistic/atdat.h"
#include "linguistic/tools/lingsource.h"

namespace {

constexpr int kTops = 3;        // noun.Tops
constexpr int kLocation = 15;   // noun.location
constexpr int kPerson = 18;     // noun.person
constexpr int kMaxNames = 16;   // names of a category chain, the term's own included
constexpr int kOutweigh = 4;    // other parts of speech this many times the noun's tags: no noun
constexpr int kMinOther = 8;    // ... and at least this many tags
constexpr int kMaxRelated = 8;  // related names of one name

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

// Relations that make a cross reference: derivational links, see-also,
// holonyms and meronyms (member, substance, part), topic domains both ways.
bool relates(const std::string& symbol) {
  static const std::set<std::string> kinds{"+", "^", "#m", "#s", "#p", "%m", "%s", "%p", ";c", "-c"};
  return kinds.count(symbol) != 0;
}

class WordNet {
 public:
  WordNet(std::string dir, std::string word_list, std::string lists)
      : dir_(std::move(dir)), word_list_(std::move(word_list)), lists_(std::move(lists)) {}

  void read() {
    for (auto [file, pos] : {std::pair{"noun", 'n'}, {"verb", 'v'}, {"adj", 'a'}, {"adv", 'r'}}) {
      read_data(dir_ + "/data." + file, pos);
      read_index(dir_ + "/index." + file, pos);
      read_exc(dir_ + "/" + file + ".exc", pos);
    }
    read_counts(dir_ + "/cntlist.rev");
    read_word_list(word_list_);
    closed_ = read_list(lists_ + "/closed.txt");
    generic_ = read_list(lists_ + "/generic.txt");
    read_roots(lists_ + "/roots.txt");
    read_subjects(lists_ + "/subjects.txt");
  }

  void enter(AtdatBuilder* b) {
    words();
    catalogue(b);
    senses(b);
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

  // cntlist.rev: "lemma%ss:lexfile:lex_id:head:head_id sense count".  The
  // counts of noun senses by lemma, lexicographer file and lex id; the
  // tags of every part of speech by lemma.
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
      if (pct == std::string::npos || pct + 2 >= sense_key.size()) continue;
      const std::string lemma = sense_key.substr(0, pct);
      const char type = sense_key[pct + 1];
      const char pos = type == '1' ? 'n' : type == '2' ? 'v' : type == '4' ? 'r' : 'a';
      tags_[pos][lemma] += count;
      if (type != '1' || sense_key[pct + 2] != ':') continue;
      std::istringstream k(sense_key.substr(pct + 3));
      std::string lexfile, lex_id;
      std::getline(k, lexfile, ':');
      std::getline(k, lex_id, ':');
      counts_[lemma + "%" + std::to_string(std::stoi(lexfile)) + ":" + std::to_string(std::stoi(lex_id))] = count;
    }
  }

  void read_word_list(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) attested_.insert(line);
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

  // The noun sense `sense` (1-based, index.noun order) of `lemma`.
  std::uint32_t sense_of(const std::string& at, const std::string& lemma, std::size_t sense) {
    const auto it = index_['n'].find(lemma);
    if (it == index_['n'].end() || sense < 1 || sense > it->second.size())
      fail(at, "no noun sense " + std::to_string(sense) + " of \"" + lemma + "\"");
    return it->second[sense - 1];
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
        if (rest.empty()) fail(at, "graft without a name");
        grafts_[sense_of(at, lemma, sense)] = rest;
      } else {
        fail(at, "neither root nor graft");
      }
    }
    for (int file = kTops; file <= 28; ++file)
      if (roots_.count(file) == 0) fail(path, "no root for lexicographer file " + std::to_string(file));
  }

  // subjects.txt: "subject NAME : PARENT" (PARENT another subject, a root
  // of roots.txt, or empty for a root of its own) and "mark SUBJECT :
  // LEMMA SENSE ...": each LEMMA's SENSE-th noun sense goes under SUBJECT,
  // and with it every synset below it that no nearer mark claims.
  void read_subjects(const std::string& path) {
    std::ifstream in(path);
    if (!in) fail(path, "cannot be read");
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      const std::string at = path + ":" + std::to_string(n);
      const std::size_t colon = line.find(" :");
      if (colon == std::string::npos || (colon + 2 < line.size() && line[colon + 2] != ' ')) fail(at, "no \" : \"");
      std::istringstream head(line.substr(0, colon));
      std::string kind, name;
      head >> kind;
      std::getline(head >> std::ws, name);
      const std::string rest = colon + 3 < line.size() ? line.substr(colon + 3) : "";
      if (name.empty()) fail(at, "no name");
      if (kind == "subject") {
        if (subjects_.count(name) != 0) fail(at, "subject \"" + name + "\" named twice");
        subjects_[name] = rest;
        subject_order_.push_back(name);
      } else if (kind == "mark") {
        if (subjects_.count(name) == 0) fail(at, "mark of no subject \"" + name + "\"");
        std::istringstream f(rest);
        std::string lemma;
        std::size_t sense = 0;
        while (f >> lemma >> sense) {
          const std::uint32_t offset = sense_of(at, lemma, sense);
          if (marks_.count(offset) != 0) fail(at, lemma + " " + std::to_string(sense) + " marked twice");
          marks_[offset] = name;
        }
      } else {
        fail(at, "neither subject nor mark");
      }
    }
    std::set<std::string> root_names;
    for (const auto& [file, name] : roots_) root_names.insert(name);
    for (const auto& [name, parent] : subjects_)
      if (!parent.empty() && subjects_.count(parent) == 0 && root_names.count(parent) == 0)
        fail(path, "subject \"" + name + "\" under \"" + parent + "\", which is neither subject nor root");
  }

  const Synset& synset(char pos, std::uint32_t offset) const {
    auto it = synsets_.find(key(pos, offset));
    if (it == synsets_.end()) fail(dir_, "a pointer to no synset");
    return it->second;
  }

  int tags(char pos, const std::string& lemma) const {
    const auto& m = tags_.at(pos);
    const auto it = m.find(lemma);
    return it == m.end() ? 0 : it->second;
  }

  // The tags of the sense of `w` in synset `s` (the word as written there).
  int sense_tags(const Synset& s, const std::string& w) const {
    const auto at = std::find(s.words.begin(), s.words.end(), w);
    if (at == s.words.end()) return -1;
    const auto c = counts_.find(lower(w) + "%" + std::to_string(s.lexfile) + ":" +
                                std::to_string(s.lex_ids[std::size_t(at - s.words.begin())]));
    return c == counts_.end() ? 0 : c->second;
  }

  // Whether `w` is no noun although WordNet has noun senses of it: a word
  // written in lower case whose other parts of speech, with those of the
  // words it inflects, have kOutweigh times its noun tags and at least
  // kMinOther ("get", "know", "fall", "sang" of sing, "longer" of long).
  bool demoted(const std::string& w) const {
    if (has_upper(w)) return false;
    const std::string l = lower(w);
    const int noun = tags('n', l);
    int other = tags('v', l) + tags('a', l) + tags('r', l);
    if (auto it = inflects_.find(l); it != inflects_.end())
      for (const auto& [pos, base] : it->second) other += tags(pos, base);
    return other >= kMinOther && other >= kOutweigh * noun;
  }

  // The noun sense of a word as written: the lemma's most tagged sense when
  // it holds the word, else the first sense that does; 0 for a word that
  // is no noun.
  std::uint32_t noun_sense(const std::string& w) const {
    if (auto it = sense_cache_.find(w); it != sense_cache_.end()) return it->second;
    std::uint32_t result = 0;
    auto it = index_.at('n').find(lower(w));
    if (it != index_.at('n').end() && !demoted(w)) {
      std::uint32_t best = 0, first = 0;
      int best_count = -1;
      for (std::uint32_t offset : it->second) {
        const int count = sense_tags(synset('n', offset), w);
        if (count < 0) continue;
        if (first == 0) first = offset;
        if (count > best_count) {
          best_count = count;
          best = offset;
        }
      }
      result = best != 0 ? best : first;
    }
    sense_cache_[w] = result;
    return result;
  }

  // The word that stands for a synset: of its words whose own sense it
  // is, the most tagged (the first on a tie); "" when none is.
  std::string canonical(std::uint32_t offset) const {
    const Synset& s = synset('n', offset);
    std::string best;
    int best_count = -1;
    for (const std::string& w : s.words) {
      if (noun_sense(w) != offset) continue;
      const int count = sense_tags(s, w);
      if (count > best_count) {
        best_count = count;
        best = w;
      }
    }
    return best;
  }

  std::uint32_t hypernym(const Synset& s) const {
    for (const Pointer& p : s.pointers)
      if ((p.symbol == "@" || p.symbol == "@i") && p.pos == 'n') return p.target;
    return 0;
  }

  // The topic domain of a synset (its first), 0 when it has none.
  std::uint32_t domain(const Synset& s) const {
    for (const Pointer& p : s.pointers)
      if (p.symbol == ";c" && p.pos == 'n') return p.target;
    return 0;
  }

  // Whether a synset lies in a subject: marked, in the topic domain of
  // one that does, or below one that does.
  bool in_subject(std::uint32_t offset) {
    if (auto it = in_subject_.find(offset); it != in_subject_.end()) return it->second;
    in_subject_[offset] = false;  // a loop, if any, counts as outside
    const Synset& s = synset('n', offset);
    bool in = marks_.count(offset) != 0;
    if (const std::uint32_t d = domain(s); !in && d != 0 && !below(d, offset)) in = in_subject(d);
    for (const Pointer& p : s.pointers)
      if (!in && (p.symbol == "@" || p.symbol == "@i") && p.pos == 'n') in = in_subject(p.target);
    return in_subject_[offset] = in;
  }

  // Whether synset `x` is `top` or lies below it (by any hypernym path).
  bool below(std::uint32_t x, std::uint32_t top) const {
    std::vector<std::uint32_t> todo{x};
    std::set<std::uint32_t> seen;
    while (!todo.empty()) {
      const std::uint32_t at = todo.back();
      todo.pop_back();
      if (at == top) return true;
      if (!seen.insert(at).second) continue;
      for (const Pointer& p : synset('n', at).pointers)
        if ((p.symbol == "@" || p.symbol == "@i") && p.pos == 'n') todo.push_back(p.target);
    }
    return false;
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

  // Whether the word list knows the plural of `w` (of a term's last word:
  // "interest_rate" by "rates").
  bool plural_attested(const std::string& w) const {
    const std::size_t cut = w.find_last_of("_ ");
    return attested_.count(regular_plural(cut == std::string::npos ? w : w.substr(cut + 1))) != 0;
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
  // ('+') or pertainym ('\') to a noun from one of its senses, in sense
  // order.  A verb's nominal names what it does ("investment", "employment"),
  // never who does it: "inflation followed the rise" is no text about
  // followers, so a verb's link to a noun whose main sense is a person
  // ("follower", "teacher") is passed over.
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
        if (p.target_word < 1 || std::size_t(p.target_word) > t.words.size()) continue;
        const std::string& noun = t.words[p.target_word - 1];
        const std::uint32_t main = noun_sense(noun);
        if (main != 0 && !(pos == 'v' && synset('n', main).lexfile == kPerson)) return noun;
      }
    }
    return "";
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

  // The plural line of a word, "" when it has none.
  static std::string plural_line(const Word& info) {
    for (const std::string& l : info.lines)
      if (l[0] == 'n') return l.substr(2);
    return "";
  }

  // Irregular plurals the exception list lacks: a noun ending in "man"
  // whose regular plural the word list does not know and whose "men" form
  // it does ("foreman", "foremen").
  void men_plurals() {
    std::set<std::string> given;
    for (const auto& [form, base] : exc_['n']) given.insert(base);
    for (const auto& [w, info] : words_) {
      if (info.features.count(kLingCount) == 0 || w.size() < 4 || w.compare(w.size() - 3, 3, "man") != 0) continue;
      const std::string men = w.substr(0, w.size() - 3) + "men";
      if (given.count(w) == 0 && attested_.count(regular_plural(w)) == 0 && attested_.count(men) != 0)
        exc_['n'].emplace_back(men, w);
    }
  }

  // Count nouns whose plural the word list does not know ("data",
  // "software", "inflation") have none: they are marked invariable, so that
  // the analysis keeps them singular.  Not the mass feature: the analysis
  // takes no mass noun for an orienter, which scores it 600 lower, and a
  // news text's "inflation" would no longer be among its themes.
  void singular_nouns() {
    for (auto& [w, info] : words_) {
      if (info.features.count(kLingCount) == 0 || info.features.count(kLingSingular) == 0 ||
          !plural_line(info).empty() || plural_attested(w))
        continue;
      info.features.insert(kLingInvariable);
    }
  }

  void words() {
    // Which words inflect which: forms of the exception lists that differ
    // from their base, with the base's part of speech.
    for (char pos : {'n', 'v', 'a', 'r'})
      for (const auto& [form, base] : exc_[pos])
        if (form != base) inflects_[form].emplace_back(pos, base);
    std::map<std::string, std::set<char>> pos_of;
    for (const auto& [k, s] : synsets_)
      for (const std::string& w : s.words) pos_of[w].insert(s.pos);
    for (const auto& [w, kinds] : pos_of) {
      Word& info = words_[w];
      const bool noun = kinds.count('n') != 0 && noun_sense(w) != 0;
      for (char p : kinds) {
        if (p == 'n' && noun) {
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
    men_plurals();
    // Irregular forms: the plural line of a noun, and each form that is no
    // word of its own with its base's part of speech and base line.
    std::map<std::string, Word> forms;
    for (char pos : {'n', 'v', 'a', 'r'}) {
      for (const auto& [form, base] : exc_[pos]) {
        auto b = words_.find(base);
        if (b == words_.end() || index_[pos].count(lower(base)) == 0) continue;
        if (pos == 'n' &&
            (b->second.features.count(kLingCommonNoun) == 0 && b->second.features.count(kLingProperNoun) == 0))
          continue;
        if (pos == 'n' && form != base && plural_line(b->second).empty())
          b->second.lines.insert(b->second.lines.begin(), "n " + form);
        // A word of its own keeps its record, unless it has no feature
        // left (a noun that is mainly this inflection: "sang").
        if (auto own = words_.find(form); own != words_.end() && !own->second.features.empty()) continue;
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
    for (auto& [w, f] : forms) words_[w] = std::move(f);
    singular_nouns();
    // A closed-class word written as at the start of a sentence ("He",
    // "In", "As", "I", "The") is closed too: WordNet's symbols of elements
    // and units spelt so (helium, indium, arsenic, iodine) would make the
    // first word of "He makes engines." a theme, and a capitalised word
    // the lexicon lacks is a proper name, so that "The" after a list's
    // bullet ("* The test was flaky."), where no sentence start is seen,
    // became the theme "The".
    for (const std::string& w : closed_) {
      words_[w] = Word{};
      std::string start = w;
      start[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(start[0])));
      words_[start] = Word{};
    }
    for (const std::string& w : generic_) {
      auto it = words_.find(w);
      if (it == words_.end() || it->second.features.count(kLingCommonNoun) == 0)
        fail(lists_ + "/generic.txt", "\"" + w + "\" is no common noun");
      it->second.features.insert(kLingWeakWord);
    }
    // Acronyms of the word list that WordNet lacks: proper nouns, so that
    // the analysis does not take them for the lower-case word ("GNU").
    for (const std::string& w : attested_) {
      if (w.size() < 2 || words_.count(w) != 0) continue;
      if (!std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) continue;
      words_[w].features = {kLingProperNoun, kLingSingular};
      acronyms_.push_back(w);
    }
  }

  // The category text a synset's terms go under.
  std::string parent_of(std::uint32_t offset) {
    if (auto g = grafts_.find(offset); g != grafts_.end()) return g->second;
    if (auto m = marks_.find(offset); m != marks_.end()) return m->second;
    const Synset& s = synset('n', offset);
    if (const std::uint32_t d = domain(s); d != 0 && !below(d, offset) && in_subject(d)) {
      if (auto m = marks_.find(d); m != marks_.end()) return m->second;
      return name_of(d);
    }
    for (const Pointer& p : s.pointers)
      if ((p.symbol == "@" || p.symbol == "@i") && p.pos == 'n' && in_subject(p.target)) return name_of(p.target);
    const std::uint32_t h = hypernym(s);
    if (h == 0 || synset('n', h).lexfile == kTops) return roots_.at(s.lexfile);
    return name_of(h);
  }

  // The text that names a synset as a category.
  std::string name_of(std::uint32_t offset) {
    if (auto it = names_.find(offset); it != names_.end()) return it->second;
    if (const std::string w = canonical(offset); !w.empty()) return names_[offset] = blanks(w);
    names_[offset] = "";  // a loop, if any, ends here
    const Synset& s = synset('n', offset);
    const std::string parent = parent_of(offset);
    std::string name = blanks(s.words[0]) + " (" + parent + ")";
    for (int n = 2; taken_.count(name) != 0; ++n) name = blanks(s.words[0]) + " (" + parent + ") " + std::to_string(n);
    taken_.insert(name);
    own_.emplace_back(name, parent);
    return names_[offset] = name;
  }

  // The plural the word list knows of a singular common noun of `kind`
  // (kLingCount or kLingMass), "" for other nouns and for a plural the
  // word list does not know.  A count noun's is the plural under which the
  // analysis writes its theme; a mass noun's ("vegetables", "chemicals",
  // "wines") the analysis reads as the noun counted, and finds its
  // category under it.
  std::string known_plural(const std::string& w, int kind) const {
    const auto it = words_.find(w);
    if (it == words_.end()) return "";
    const std::set<int>& f = it->second.features;
    if (f.count(kLingCommonNoun) == 0 || f.count(kind) == 0 || f.count(kLingSingular) == 0 ||
        f.count(kLingInvariable) != 0 || w.find('-') != std::string::npos)
      return "";
    if (std::string p = plural_line(it->second); !p.empty()) return p;
    return plural_attested(w) ? regular_plural(w) : "";
  }
  std::string theme_plural(const std::string& w) const { return known_plural(w, kLingCount); }

  void catalogue(AtdatBuilder* b) {
    // Terms, their parents and concepts: every noun word, the names made
    // for categories, the grafts' categories, the subjects and the roots.
    std::map<std::string, AtdatbEntry> entry;
    std::vector<std::string> order;
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n') continue;
      for (const std::string& w : s.words) taken_.insert(blanks(w));
    }
    for (const auto& [file, name] : roots_)
      if (taken_.count(name) != 0) fail(lists_ + "/roots.txt", "root \"" + name + "\" is a WordNet noun");
    const auto add = [&](const std::string& t, const std::string& category, const std::string& concept_term) {
      if (entry.count(t) != 0) return;
      order.push_back(t);
      AtdatbEntry& e = entry[t];
      e.category = category;
      e.concept_term = concept_term;
    };
    std::map<std::string, std::uint32_t> sense;  // term -> its synset
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n') continue;
      for (const std::string& w : s.words) {
        const std::uint32_t offset = noun_sense(w);
        if (offset == 0 || entry.count(blanks(w)) != 0) continue;
        const std::string c = canonical(offset);
        // A one-word term stands for itself: its concept is its own node,
        // which the analysis reads back as the term's category (so that a
        // verb's or adjective's nominal reaches a category too).  The
        // analysis compares a concept with the term as written with blanks,
        // which a concept of several words (written with '_') never equals.
        const std::string self = w.find('_') == std::string::npos ? blanks(w) : "";
        add(blanks(w), parent_of(offset), c.empty() || c == w ? self : blanks(c));
        sense[blanks(w)] = offset;
      }
    }
    for (const auto& [name, p] : own_) add(name, p, "");
    for (const auto& [offset, name] : grafts_) {
      if (taken_.count(name) != 0) fail(lists_ + "/roots.txt", "graft category \"" + name + "\" is a WordNet noun");
      add(name, roots_.at(synset('n', offset).lexfile), "");
    }
    // A subject that is a term keeps no concept and goes under its parent.
    for (const std::string& name : subject_order_) {
      add(name, subjects_.at(name), "");
      entry[name].category = subjects_.at(name);
      entry[name].concept_term.clear();
    }
    for (const auto& [file, name] : roots_) add(name, "", "");
    // Acronyms are terms indexed as written: the analysis then keeps "GNU"
    // rather than trying the lower-case word ("gnu", the antelope).
    for (const std::string& w : acronyms_) {
      add(w, "", "");
      entry[w].index = w;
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
      const std::string p = entry.at(t).category;
      int d = p.empty() ? 1 : depth_of(p) + 1;
      if (d > kMaxNames) {
        std::vector<std::string> chain;  // p and its ancestors up to the root
        for (std::string at = p; !at.empty(); at = entry.at(at).category) chain.push_back(at);
        entry.at(t).category = chain[chain.size() - (kMaxNames - 1)];
        d = kMaxNames;
      }
      return depth[t] = d;
    };
    for (const std::string& t : order) depth_of(t);

    // A term that names a category is indexed under its name.
    std::set<std::string> categories;
    for (const std::string& t : order)
      if (!entry.at(t).category.empty()) categories.insert(entry.at(t).category);
    for (const std::string& c : categories) entry.at(c).index = c;

    // The plural of every count noun, as the analysis writes its theme,
    // and the known plural of a mass noun, with the singular's category,
    // concept and index text; a mass noun's plural is indexed under the
    // singular, as which the analysis writes the mass noun's themes.
    const std::vector<std::string> singulars = order;
    for (const std::string& t : singulars) {
      std::string w = t;
      std::replace(w.begin(), w.end(), ' ', '_');
      std::string plural = blanks(theme_plural(w));
      const bool mass = plural.empty();
      if (mass) plural = blanks(known_plural(w, kLingMass));
      if (plural.empty() || entry.count(plural) != 0 || taken_.count(plural) != 0) continue;
      order.push_back(plural);
      entry[plural] = entry.at(t);
      if (entry[plural].concept_term == t) entry[plural].concept_term.clear();
      if (mass && entry[plural].index.empty()) entry[plural].index = t;
      plural_of_[t] = plural;
    }

    cross_references(entry, order, sense);
    related_names(entry, order);

    for (const std::string& t : order) b->term(t, entry.at(t));
  }

  // The parent a theme of term `t` shows: the concept of a synonym, else
  // its category.
  static std::string theme_parent(const std::string& t, const AtdatbEntry& e) {
    return e.concept_term.empty() || e.concept_term == t ? e.category : e.concept_term;
  }

  // Cross references: for synsets X and Y that WordNet relates, a theme of
  // a term of X (or its plural) beside a theme under Y's parent keeps its
  // own parent (the document end's rule that reads "T&P" keys).
  void cross_references(std::map<std::string, AtdatbEntry>& entry, std::vector<std::string>& order,
                        const std::map<std::string, std::uint32_t>& sense) {
    std::map<std::uint32_t, std::vector<std::string>> terms_of;
    for (const auto& [t, offset] : sense) terms_of[offset].push_back(t);
    std::set<std::string> keys;
    for (const auto& [x, terms] : terms_of) {
      const Synset& s = synset('n', x);
      for (const Pointer& p : s.pointers) {
        if (!relates(p.symbol) || p.pos != 'n' || p.target == x) continue;
        const auto y = terms_of.find(p.target);
        if (y == terms_of.end()) continue;
        const std::string parent = theme_parent(y->second.front(), entry.at(y->second.front()));
        for (const std::string& t : terms) {
          if (parent.empty() || parent == entry.at(t).category || parent == theme_parent(t, entry.at(t))) continue;
          keys.insert(t + "&" + parent);
          if (auto pl = plural_of_.find(t); pl != plural_of_.end()) keys.insert(pl->second + "&" + parent);
        }
      }
    }
    if (keys.empty()) return;
    for (const std::string& k : keys) {
      if (entry.count(k) != 0) continue;
      order.push_back(k);
      entry[k].category = kXref;
    }
    if (entry.count(kXref) == 0) {
      order.push_back(kXref);
      entry[kXref] = AtdatbEntry{};
    }
  }

  // Related names of a proper noun: "name&k" names the k-th other name of
  // its synset ("United States&1" -> "United States of America").
  void related_names(std::map<std::string, AtdatbEntry>& entry, std::vector<std::string>& order) {
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n' || s.words.size() < 2) continue;
      const auto offset = static_cast<std::uint32_t>(k & 0xFFFFFFFFu);
      std::vector<std::string> names;
      for (const std::string& w : s.words)
        if (has_upper(w) && entry.count(blanks(w)) != 0) names.push_back(w);
      if (names.size() < 2) continue;
      for (const std::string& w : names) {
        if (noun_sense(w) != offset) continue;
        int n = 0;
        for (const std::string& other : names) {
          if (other == w || n == kMaxRelated) continue;
          const std::string key = blanks(w) + "&" + std::to_string(++n);
          if (entry.count(key) != 0) continue;
          order.push_back(key);
          entry[key].concept_term = blanks(other);
        }
      }
    }
  }

  // The concept senses (AT$LN_sense): for a noun with tagged readings of
  // two or more concepts, one row per concept, heaviest first, under the
  // word and under its theme plural.  A reading's concept is the name of
  // its synset, or its category where that name is the word itself; its
  // weight the reading's tags; its usage 'p' for a proper noun, else 'c'.
  void senses(AtdatBuilder* b) {
    std::set<std::string> seen;
    for (const auto& [k, s] : synsets_) {
      if (s.pos != 'n') continue;
      for (const std::string& w : s.words) {
        if (!seen.insert(w).second || noun_sense(w) == 0) continue;
        std::map<std::string, int> weight;  // concept -> heaviest reading
        for (std::uint32_t offset : index_['n'][lower(w)]) {
          const int tags = sense_tags(synset('n', offset), w);
          if (tags <= 0) continue;
          std::string c = name_of(offset);
          if (c == blanks(w)) c = parent_of(offset);
          weight[c] = std::max(weight[c], tags);
        }
        if (weight.size() < 2) continue;
        std::vector<std::pair<int, std::string>> rows;
        for (const auto& [c, n] : weight) rows.emplace_back(-n, c);
        std::sort(rows.begin(), rows.end());
        std::vector<std::string> forms{blanks(w)};
        if (const std::string p = theme_plural(w); !p.empty()) forms.push_back(blanks(p));
        for (const std::string& form : forms) {
          if (form.size() > kAtdatSenseText) continue;
          for (const auto& [n, c] : rows) {
            std::string text = c;
            for (char& ch : text) ch = ch == ' ' ? '_' : ch == ',' ? '@' : ch;
            if (text.size() <= kAtdatSenseText)
              b->sense(form, text, static_cast<std::uint32_t>(-n), has_upper(w) ? 'p' : 'c');
          }
        }
      }
    }
  }

  static constexpr const char* kXref = "XREF";

  std::string dir_, word_list_, lists_;
  std::map<std::uint64_t, Synset> synsets_;  // ordered: the terms come out in the same order every run
  std::map<char, std::unordered_map<std::string, std::vector<std::uint32_t>>> index_;
  std::map<char, std::vector<std::pair<std::string, std::string>>> exc_;
  std::unordered_map<std::string, int> counts_;
  std::map<char, std::unordered_map<std::string, int>> tags_{{'n', {}}, {'v', {}}, {'a', {}}, {'r', {}}};
  std::unordered_map<std::string, std::vector<std::pair<char, std::string>>> inflects_;
  std::unordered_set<std::string> attested_;
  std::set<std::string> closed_, generic_;
  std::map<int, std::string> roots_;
  std::map<std::uint32_t, std::string> grafts_;
  std::map<std::string, std::string> subjects_;  // subject -> parent ("" a root)
  std::vector<std::string> subject_order_;
  std::map<std::uint32_t, std::string> marks_;  // synset -> subject
  std::map<std::string, Word> words_;
  mutable std::unordered_map<std::string, std::uint32_t> sense_cache_;
  std::unordered_map<std::uint32_t, bool> in_subject_;
  std::unordered_map<std::uint32_t, int> top_;
  std::unordered_map<std::uint32_t, std::string> names_;
  std::set<std::string> taken_;                           // texts of catalogue terms
  std::vector<std::pair<std::string, std::string>> own_;  // made category names and their parents
  std::map<std::string, std::string> plural_of_;          // term -> its plural term
  std::vector<std::string> acronyms_;                     // the word list's acronyms WordNet lacks
};

}  // namespace

void lingWordNet(const std::string& wordnet, const std::string& word_list, const std::string& lists, AtdatBuilder* b) {
  WordNet wn(wordnet, word_list, lists);
  wn.read();
  wn.enter(b);
}
