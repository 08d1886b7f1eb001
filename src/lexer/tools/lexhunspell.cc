// Lexicons from spelling dictionaries (an affix file and a word file).
//
// A spelling dictionary lists roots with affix flags; the affix file says
// what each flag adds (a suffix or prefix, the letters it strips, the
// condition the root must meet, and further flags the result may take).
// The compiler makes every form a root's own flags describe:
//   - each suffix and each prefix of the root's flags;
//   - one level of continuation: the affixes named by the flags the first
//     affix carries;
//   - cross products: a prefix on a suffixed form when both allow it;
// and keeps a form only when the spelling library accepts it, so the
// library stays the judge of every form.  Each kept form links to its root
// both ways (the root is its stem; the form is one of the root's forms).
//
// Texts are read as UTF-8 (the dictionaries declare SET UTF-8) and
// matched as code points; forms with characters outside ISO-8859-1 are
// left out.
#include <algorithm>
#include <fstream>
#include <hunspell.hxx>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lexer/tools/lexsource.h"
#include "platform/lexicon/lexicon_writer.h"

namespace lexc {

namespace {

using Flag = std::uint32_t;

enum class FlagType { single, longpair, number, utf8 };

// One atom of an affix condition: any character, or a set (negated or not).
struct CondAtom {
  bool any;
  bool negate;
  std::u32string set;
};

struct Affix {
  bool cross;                  // may combine with an affix of the other kind
  std::u32string strip;        // letters removed from the root
  std::u32string add;          // letters added
  std::vector<Flag> cont;      // flags the affixed word takes
  std::vector<CondAtom> cond;  // condition on the root's end (suffix) or start (prefix)
};

struct AffixFile {
  FlagType flag_type = FlagType::single;
  std::vector<std::string> aliases;  // AF lines, 1-based in the dictionary
  std::unordered_map<Flag, std::vector<Affix>> suffixes;
  std::unordered_map<Flag, std::vector<Affix>> prefixes;
};

std::u32string utf8_decode(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    if (i + n > s.size()) n = 1;
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

std::string utf8_encode(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// ISO-8859-1 form of s; false when a character has none.
bool to_latin1(const std::u32string& s, std::string* out) {
  out->clear();
  for (char32_t c : s) {
    if (c > 0xFF) return false;
    out->push_back(static_cast<char>(c));
  }
  return true;
}

// True when every character of s is a letter (ASCII letters and the
// letters of ISO-8859-1 and beyond; no apostrophes, hyphens, digits or
// punctuation).
bool letters_only(const std::u32string& s) {
  for (char32_t c : s) {
    const bool ascii_letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (!ascii_letter && (c < 0xC0 || c == 0xD7 || c == 0xF7 || c == 0x2019)) return false;
  }
  return true;
}

std::vector<Flag> parse_flags(const AffixFile& af, const std::string& text) {
  if (!af.aliases.empty() && !text.empty() &&
      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const std::size_t n = std::stoul(text);
    if (n >= 1 && n <= af.aliases.size()) {
      AffixFile plain = af;
      plain.aliases.clear();
      return parse_flags(plain, af.aliases[n - 1]);
    }
    return {};
  }
  std::vector<Flag> flags;
  const std::u32string u = utf8_decode(text);
  switch (af.flag_type) {
    case FlagType::single:
    case FlagType::utf8:
      for (char32_t c : u) flags.push_back(c);
      break;
    case FlagType::longpair:
      for (std::size_t i = 0; i + 1 < u.size(); i += 2) flags.push_back(Flag(u[i]) << 16 | u[i + 1]);
      break;
    case FlagType::number: {
      std::istringstream in(text);
      std::string part;
      while (std::getline(in, part, ',')) {
        if (!part.empty()) flags.push_back(static_cast<Flag>(std::stoul(part)));
      }
      break;
    }
  }
  return flags;
}

std::vector<CondAtom> parse_condition(const std::u32string& c) {
  std::vector<CondAtom> atoms;
  if (c.empty() || c == U".") return atoms;
  for (std::size_t i = 0; i < c.size(); ++i) {
    if (c[i] == U'.') {
      atoms.push_back({true, false, {}});
    } else if (c[i] == U'[') {
      CondAtom a{false, false, {}};
      ++i;
      if (i < c.size() && c[i] == U'^') {
        a.negate = true;
        ++i;
      }
      while (i < c.size() && c[i] != U']') a.set.push_back(c[i++]);
      atoms.push_back(a);
    } else {
      atoms.push_back({false, false, std::u32string(1, c[i])});
    }
  }
  return atoms;
}

bool atom_matches(const CondAtom& a, char32_t c) {
  if (a.any) return true;
  const bool in = a.set.find(c) != std::u32string::npos;
  return a.negate ? !in : in;
}

bool apply_suffix(const Affix& a, const std::u32string& root, std::u32string* out) {
  if (root.size() < a.cond.size() || root.size() < a.strip.size()) return false;
  if (root.compare(root.size() - a.strip.size(), a.strip.size(), a.strip) != 0) return false;
  const std::size_t start = root.size() - a.cond.size();
  for (std::size_t i = 0; i < a.cond.size(); ++i) {
    if (!atom_matches(a.cond[i], root[start + i])) return false;
  }
  *out = root.substr(0, root.size() - a.strip.size()) + a.add;
  return !out->empty();
}

bool apply_prefix(const Affix& a, const std::u32string& root, std::u32string* out) {
  if (root.size() < a.cond.size() || root.size() < a.strip.size()) return false;
  if (root.compare(0, a.strip.size(), a.strip) != 0) return false;
  for (std::size_t i = 0; i < a.cond.size(); ++i) {
    if (!atom_matches(a.cond[i], root[i])) return false;
  }
  *out = a.add + root.substr(a.strip.size());
  return !out->empty();
}

bool read_affixes(const std::string& path, AffixFile* af, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::map<std::pair<bool, Flag>, int> pending;  // rules still to come per header
  std::vector<std::vector<std::string>> rule_lines;
  std::string line;
  std::size_t aliases = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream f(line);
    std::vector<std::string> tok;
    for (std::string t; f >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    if (tok[0] == "FLAG" && tok.size() > 1) {
      af->flag_type = tok[1] == "long"    ? FlagType::longpair
                      : tok[1] == "num"   ? FlagType::number
                      : tok[1] == "UTF-8" ? FlagType::utf8
                                          : FlagType::single;
    } else if (tok[0] == "SET" && tok.size() > 1 && tok[1] != "UTF-8") {
      *error = path + ": only UTF-8 dictionaries are read (SET " + tok[1] + ")";
      return false;
    } else if (tok[0] == "AF" && tok.size() > 1) {
      if (aliases == 0 && af->aliases.empty() &&
          std::all_of(tok[1].begin(), tok[1].end(), [](char c) { return c >= '0' && c <= '9'; })) {
        aliases = std::stoul(tok[1]);
      } else {
        af->aliases.push_back(tok[1]);
      }
    } else if ((tok[0] == "SFX" || tok[0] == "PFX") && tok.size() >= 3) {
      rule_lines.push_back(tok);
    }
  }
  // Flags are parsed once FLAG is known (it may come after the first rules).
  for (const std::vector<std::string>& tok : rule_lines) {
    const bool prefix = tok[0] == "PFX";
    const std::vector<Flag> flags = parse_flags(AffixFile{af->flag_type, {}, {}, {}}, tok[1]);
    if (flags.size() != 1) continue;
    const std::pair<bool, Flag> key{prefix, flags[0]};
    auto& table = prefix ? af->prefixes : af->suffixes;
    auto p = pending.find(key);
    if (p == pending.end() || p->second == 0) {
      // Header: flag, cross product (Y/N), rule count.
      if (tok.size() < 4) continue;
      pending[key] = std::atoi(tok[3].c_str());
      table[flags[0]];
      continue;
    }
    --p->second;
    const bool cross = true;  // the header's Y/N is kept below
    Affix a{cross, {}, {}, {}, {}};
    a.strip = tok[2] == "0" ? U"" : utf8_decode(tok[2]);
    std::string add = tok.size() > 3 ? tok[3] : "0";
    const std::size_t slash = add.find('/');
    if (slash != std::string::npos) {
      a.cont = parse_flags(*af, add.substr(slash + 1));
      add.erase(slash);
    }
    a.add = add == "0" ? U"" : utf8_decode(add);
    a.cond = parse_condition(tok.size() > 4 ? utf8_decode(tok[4]) : U".");
    // An affix that adds anything but letters (elisions such as "l'",
    // hyphens) makes only forms the lexicon leaves out: skip it here, before
    // it multiplies the candidates.
    if (!letters_only(a.add)) continue;
    table[flags[0]].push_back(a);
  }
  // The headers' cross-product marks.
  for (const std::vector<std::string>& tok : rule_lines) {
    if (tok.size() != 4 || (tok[2] != "Y" && tok[2] != "N")) continue;
    const std::vector<Flag> flags = parse_flags(AffixFile{af->flag_type, {}, {}, {}}, tok[1]);
    if (flags.size() != 1) continue;
    auto& table = tok[0] == "PFX" ? af->prefixes : af->suffixes;
    for (Affix& a : table[flags[0]]) a.cross = tok[2] == "Y";
  }
  return true;
}

struct Root {
  std::u32string word;
  std::vector<Flag> flags;
};

bool read_roots(const std::string& path, const AffixFile& af, std::vector<Root>* roots, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::string line;
  std::getline(in, line);  // the count
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '\t' || line[0] == '#') continue;  // comments
    line = line.substr(0, line.find_first_of("\t "));
    std::string word, flags;
    bool in_flags = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (!in_flags && line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '/') {
        word.push_back('/');
        ++i;
      } else if (!in_flags && line[i] == '/') {
        in_flags = true;
      } else {
        (in_flags ? flags : word).push_back(line[i]);
      }
    }
    if (word.empty()) continue;
    roots->push_back(Root{utf8_decode(word), parse_flags(af, flags)});
  }
  return true;
}

// The candidate forms of one root (before the spelling check).
std::set<std::u32string> candidates(const AffixFile& af, const Root& r, bool continuation) {
  std::set<std::u32string> out{r.word};
  std::u32string w1, w2;
  auto suffixes_of = [&](Flag f) -> const std::vector<Affix>* {
    auto it = af.suffixes.find(f);
    return it == af.suffixes.end() ? nullptr : &it->second;
  };
  auto prefixes_of = [&](Flag f) -> const std::vector<Affix>* {
    auto it = af.prefixes.find(f);
    return it == af.prefixes.end() ? nullptr : &it->second;
  };
  for (Flag f : r.flags) {
    if (const auto* sfx = suffixes_of(f)) {
      for (const Affix& s : *sfx) {
        if (!apply_suffix(s, r.word, &w1)) continue;
        out.insert(w1);
        for (Flag c : continuation ? s.cont : std::vector<Flag>{}) {
          if (const auto* more = suffixes_of(c)) {
            for (const Affix& s2 : *more) {
              if (apply_suffix(s2, w1, &w2)) out.insert(w2);
            }
          }
          if (const auto* pre = prefixes_of(c)) {
            for (const Affix& p : *pre) {
              if (apply_prefix(p, w1, &w2)) out.insert(w2);
            }
          }
        }
        if (!s.cross) continue;
        for (Flag g : r.flags) {
          if (const auto* pre = prefixes_of(g)) {
            for (const Affix& p : *pre) {
              if (p.cross && apply_prefix(p, w1, &w2)) out.insert(w2);
            }
          }
        }
      }
    }
    if (const auto* pfx = prefixes_of(f)) {
      for (const Affix& p : *pfx) {
        if (!apply_prefix(p, r.word, &w1)) continue;
        out.insert(w1);
        for (Flag c : continuation ? p.cont : std::vector<Flag>{}) {
          if (const auto* more = suffixes_of(c)) {
            for (const Affix& s2 : *more) {
              if (apply_suffix(s2, w1, &w2)) out.insert(w2);
            }
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

bool lexc_hunspell(const std::string& aff, const std::string& dic, int threads, bool continuation,
                   lex::LexiconWriter& out, Counts* counts, std::string* error) {
  AffixFile af;
  if (!read_affixes(aff, &af, error)) return false;
  std::vector<Root> roots;
  if (!read_roots(dic, af, &roots, error)) return false;
  counts->roots = roots.size();
  threads = std::max(1, threads);

  // Each worker checks every threads-th root with a spelling checker of
  // its own (a checker is not shared between threads) and keeps its links;
  // they go into the writer afterwards.
  struct Result {
    std::vector<std::pair<std::string, std::string>> links;  // (form, root), ISO-8859-1
    std::size_t candidates = 0;
  };
  std::vector<Result> results(static_cast<std::size_t>(threads));
  // The library sets up process-wide tables when a checker is made and
  // releases them when the last one goes, without a lock: checkers are made
  // and destroyed on this thread only, one at a time.
  std::vector<std::unique_ptr<Hunspell>> checkers;
  for (int t = 0; t < threads; ++t) {
    checkers.push_back(std::make_unique<Hunspell>(aff.c_str(), dic.c_str()));
  }
  auto work = [&](int t) {
    Hunspell& checker = *checkers[static_cast<std::size_t>(t)];
    Result& res = results[static_cast<std::size_t>(t)];
    std::string root_l1, form_l1;
    for (std::size_t i = static_cast<std::size_t>(t); i < roots.size(); i += static_cast<std::size_t>(threads)) {
      if (!to_latin1(roots[i].word, &root_l1) || !lexc_word_ok(root_l1)) continue;
      for (const std::u32string& form : candidates(af, roots[i], continuation)) {
        if (!to_latin1(form, &form_l1) || !lexc_word_ok(form_l1)) continue;
        ++res.candidates;
        if (checker.spell(utf8_encode(form))) res.links.emplace_back(form_l1, root_l1);
      }
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& th : pool) th.join();
  checkers.clear();
  for (const Result& res : results) {
    counts->candidates += res.candidates;
    for (const auto& [form, root] : res.links) {
      if (out.add(form, root)) ++counts->kept;
    }
  }
  return true;
}

}  // namespace lexc
