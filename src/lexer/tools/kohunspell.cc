// The Korean dictionary generator's reader of the Korean spelling
// dictionary (hunspell-ko: ko.aff, ko.dic).  What it takes, and the tags
// it gives, are in README.md ("Korean dictionaries").
//
// ko.dic lists words in decomposed jamo, each with an alias of its affix
// flags (the AF lines of ko.aff).  The flags tell a word's class: the
// particle flags (530, 532, 539, 540, 541) mark nouns; the ending flags
// (30 to 529) on a word ending in 다 mark a verb or adjective, whose stem
// is the word without 다; the flags of the pronoun and dependent-noun
// rules (531, 533 to 536, 538) mark those.  ko.aff's suffix rules give
// the particles (the added text of the particle flags and of the copula
// flags 630 and 631) and the endings (the added text of the ending flags
// where only 다 is stripped and the text begins a syllable of its own);
// the comment before each rule group names the ending, and a name ending
// in '-' ('-었-') is a pre-final ending.
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "lexer/tools/kodict.h"

namespace kogen {
namespace {

// NFC form of UTF-8 text.
std::string nfc(const std::string& s) {
  UErrorCode st = U_ZERO_ERROR;
  std::vector<UChar> u(s.size() + 1);
  int32_t ulen = 0;
  u_strFromUTF8(u.data(), static_cast<int32_t>(u.size()), &ulen, s.data(), static_cast<int32_t>(s.size()), &st);
  const UNormalizer2* n = unorm2_getNFCInstance(&st);
  std::vector<UChar> c(u.size() * 2 + 4);
  const int32_t clen = unorm2_normalize(n, u.data(), ulen, c.data(), static_cast<int32_t>(c.size()), &st);
  std::string out(static_cast<std::size_t>(clen) * 3 + 4, '\0');
  int32_t olen = 0;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &olen, c.data(), clen, &st);
  if (U_FAILURE(st)) return "";
  out.resize(static_cast<std::size_t>(olen));
  return out;
}

// The first code point of UTF-8 text (0 when empty).
char32_t first_cp(const std::string& s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80) return b;
  if (b < 0xE0 && s.size() >= 2) return (b & 0x1F) << 6 | (s[1] & 0x3F);
  if (b < 0xF0 && s.size() >= 3) return (b & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
  return 0xFFFF;
}

bool is_syllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }
bool is_final_jamo(char32_t c) { return c >= 0x11A8 && c <= 0x11C2; }
bool is_vowel_jamo(char32_t c) { return c >= 0x1161 && c <= 0x1175; }

// What a rule's condition says of the text before the affix: 1 a vowel,
// 2 a final consonant, 0 anything.
int condition(const std::string& cond) {
  if (cond.empty() || cond[0] != '[') return 0;
  const char32_t c = first_cp(cond.substr(1));
  if (is_vowel_jamo(c)) return 1;
  if (is_final_jamo(c)) return 2;
  return 0;
}

struct Rule {
  std::string strip, add, cond;
};

struct Group {
  std::string name;  // the comment before it
  std::vector<Rule> rules;
};

const std::string kDa = "\xEB\x8B\xA4";  // 다

bool ends_with(const std::string& s, const std::string& t) {
  return s.size() >= t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0;
}

void add(Dict* d, const std::string& word, std::vector<Pair> pairs) { add_morpheme(d, word, pairs); }

// Connections and fixed sets shared with the fixture (README.md).
void grammar(Dict* d) {
  d->fixed[1] = {{1, 1}};
  d->fixed[2] = {{460, 460}};
  d->fixed[3] = {{3, 3}};
  // 400 and 401 begin a word too: a form of 하다 or 되다 standing alone
  // (합니다) is read whole and gives nothing.
  const std::vector<int> starts = {10, 13, 7, 4, 11, 400, 401};
  for (int y : starts) d->gram[1].insert(y), d->gram[3].insert(y);
  for (int y : {420, 421}) d->gram[3].insert(y);
  const std::vector<int> particles = {160, 161, 164, 166};
  const std::vector<int> endings = {180, 181, 184, 190, 191};
  for (int x : {10, 7, 4, 402, 408, 420, 421}) {
    for (int y : particles) d->gram[x].insert(y);
    d->gram[x].insert(460);
  }
  for (int y : {10, 402, 408}) d->gram[10].insert(y);
  for (int y : {400, 401}) d->gram[13].insert(y);
  for (int y : particles) d->gram[13].insert(y);
  d->gram[13].insert(460);
  for (int x : {11, 400, 401})
    for (int y : endings) d->gram[x].insert(y);
  for (int y : {190, 191}) d->gram[191].insert(y);
  for (int x : {160, 161, 164, 166, 180, 181, 184, 190}) d->gram[x].insert(460);
}

}  // namespace

std::string read_hunspell(const std::string& aff, const std::string& dic, Dict* d) {
  std::ifstream a(aff);
  if (!a) return "cannot read " + aff;
  std::vector<std::vector<int>> aliases(1);  // AF lines, from 1
  std::map<int, Group> groups;
  std::string line, comment;
  bool af_count = false;
  while (std::getline(a, line)) {
    if (line.rfind("# ", 0) == 0) {
      comment = line.substr(2);
      continue;
    }
    std::istringstream in(line);
    std::string tag;
    in >> tag;
    if (tag == "AF") {
      std::string list;
      in >> list;
      if (!af_count) {  // the first AF line is the number of aliases
        af_count = true;
        continue;
      }
      std::vector<int> flags;
      std::istringstream fl(list);
      std::string f;
      while (std::getline(fl, f, ','))
        if (!f.empty()) flags.push_back(std::stoi(f));
      aliases.push_back(flags);
    } else if (tag == "SFX") {
      std::string flag, strip, addtext, cond;
      in >> flag >> strip >> addtext >> cond;
      if (strip == "Y" || strip == "N") {  // a group's header
        groups[std::stoi(flag)].name = comment;
        continue;
      }
      groups[std::stoi(flag)].rules.push_back({strip == "0" ? "" : strip, addtext == "0" ? "" : addtext, cond});
    }
  }
  std::ifstream w(dic);
  if (!w) return "cannot read " + dic;
  grammar(d);
  std::getline(w, line);  // the count
  std::set<int> ending_flags;
  while (std::getline(w, line)) {
    const auto slash = line.find('/');
    if (slash == std::string::npos) continue;
    const std::string word = nfc(line.substr(0, slash));
    const int alias = std::atoi(line.c_str() + slash + 1);
    if (alias <= 0 || alias >= static_cast<int>(aliases.size())) continue;
    const std::vector<int>& flags = aliases[static_cast<std::size_t>(alias)];
    bool noun = false, stem = false, pronoun = false, dependent = false;
    for (int f : flags) {
      if (f == 530 || f == 532 || f == 539 || f == 540 || f == 541) noun = true;
      if (f >= 30 && f <= 529) stem = true;
      if (f == 533 || f == 534 || f == 535 || f == 536) pronoun = true;
      if (f == 531 || f == 538) dependent = true;
    }
    if (pronoun || dependent) {
      add(d, word, {{pronoun ? 7 : 4, pronoun ? 7 : 4}});
      add_word(d, &d->exclude, word);
    } else if (noun) {
      add(d, word, {{10, 10}});
    } else if (stem && ends_with(word, kDa) && word.size() > kDa.size()) {
      const std::string s = word.substr(0, word.size() - kDa.size());
      for (int f : flags)
        if (f >= 30 && f <= 529) ending_flags.insert(f);
      // A verb in 하다 or 되다 over a word: that word takes tag 13 and the
      // verb is read as it and the suffix 하 or 되 (so 사용하는 gives 사용),
      // not as a stem of its own.
      bool derived = false;
      for (const std::string suffix : {"\xED\x95\x98", "\xEB\x90\x98"}) {  // 하, 되
        if (ends_with(s, suffix) && s.size() > suffix.size()) {
          add(d, s.substr(0, s.size() - suffix.size()), {{13, 13}});
          derived = true;
        }
      }
      if (!derived) add(d, s, {{11, 11}});
    }
  }
  // Particles and copula forms.
  for (int f : {530, 532, 539, 540, 541, 630, 631}) {
    for (const Rule& r : groups[f].rules) {
      if (!r.strip.empty() || r.add.empty()) continue;
      const std::string p = nfc(r.add);
      if (!is_syllable(first_cp(p))) continue;
      const int c = condition(r.cond);
      const int tag = f >= 630 ? 166 : c == 1 ? 160 : c == 2 ? 161 : 164;
      add(d, p, {{tag, tag}});
    }
  }
  // Endings of the verbs and adjectives read.
  for (int f : ending_flags) {
    const Group& g = groups[f];
    const bool prefinal = !g.name.empty() && g.name.size() >= 2 && g.name[g.name.size() - 2] == '-';
    for (const Rule& r : g.rules) {
      if (nfc(r.strip) != kDa || r.add.empty()) continue;
      const std::string e = nfc(r.add);
      if (!is_syllable(first_cp(e))) continue;
      const int c = condition(r.cond);
      const int tag = c == 1 ? 180 : c == 2 ? 181 : 184;
      const int chain = prefinal ? 191 : 190;
      add(d, e, {{tag, tag}, {chain, chain}});
    }
  }
  // The common forms of 하다 and 되다, whose endings the affix rules merge
  // into the syllable before them (합니다, 된): each a derivational suffix
  // that also ends the word, so a noun of tag 13 before it is content.
  for (const char* f :
       {"합니다", "합니까", "합시다", "했다", "했습니다", "했고",       "했던", "했으며", "했을",  "해",   "해서",
        "해야",   "해도",   "해요",   "하여", "하였다",   "하였습니다", "한",   "할",     "함",    "하는", "하고",
        "하면",   "하며",   "하지",   "하기", "하게",     "하도록",     "한다", "하던",   "하면서"})
    add(d, f, {{400, 190}});
  for (const char* f :
       {"됩니다", "됐다", "되었다", "되었습니다", "된",     "될", "됨",   "되는", "되고",   "되면", "되며",
        "되지",   "되기", "되게",   "되어",       "되어야", "돼", "돼서", "된다", "되도록", "되던"})
    add(d, f, {{401, 190}});
  // Suffixes of our own (README.md).
  add(d, "\xED\x95\x98", {{400, 400}});                                                            // 하
  add(d, "\xEB\x90\x98", {{401, 401}});                                                            // 되
  add(d, "\xEB\x93\xA4", {{402, 402}});                                                            // 들
  add(d, "\xEC\xA0\x81", {{408, 408}, {420, 420}});                                                // 적
  for (const char* s : {"\xEC\x9D\xB8", "\xEC\x84\xB1", "\xED\x99\x94"}) add(d, s, {{420, 420}});  // 인, 성, 화
  return "";
}

}  // namespace kogen
