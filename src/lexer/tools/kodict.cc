// The Korean dictionary generator's writers, its text conversion and its
// fixture lists.
//
// drkosdic.dat as written here (offsets are file offsets):
//   E (records), N (tag sets + 1, big-endian), 2 unused bytes,
//   "c x1 y1 ... xc yc\n" for each tag set 1 .. N-1,
//   "*", E index records {letter, 24-bit offset}, then the trie nodes.
// The trie is a radix tree over the keys, written depth first: a node's
// first child follows it, its next sibling comes after its whole subtree,
// so every link points forward (the loader relies on that to end a walk).
// Sets 1 to 3 are the fixed ones; every distinct set of pairs a key
// carries gets the next id from 4 on.
#include "lexer/tools/kodict.h"

#include <unicode/ucnv.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "lexer/drlkm.h"

namespace kogen {
namespace {

constexpr std::size_t kRawSize = 2000000;  // what the loader keeps
constexpr int kMaxSets = 1024;
constexpr int kMaxRecords = 40;
constexpr std::size_t kMaxFragment = 251;  // a node's length byte counts 4 more

struct Node {
  std::string fragment;
  int id = 0;
  std::vector<std::unique_ptr<Node>> children;
  std::size_t size = 0;  // bytes of the node and its subtree
};

// Inserts key -> id under `n` (a radix tree).
void insert(Node* n, const std::string& key, int id) {
  for (auto& c : n->children) {
    const std::string& f = c->fragment;
    std::size_t i = 0;
    while (i < f.size() && i < key.size() && f[i] == key[i]) ++i;
    if (i == 0) continue;
    if (i < f.size()) {  // split
      auto rest = std::make_unique<Node>();
      rest->fragment = f.substr(i);
      rest->id = c->id;
      rest->children = std::move(c->children);
      c->fragment = f.substr(0, i);
      c->id = 0;
      c->children.clear();
      c->children.push_back(std::move(rest));
    }
    if (i == key.size()) {
      c->id = id;
      return;
    }
    insert(c.get(), key.substr(i), id);
    return;
  }
  auto leaf = std::make_unique<Node>();
  leaf->fragment = key;
  leaf->id = id;
  n->children.push_back(std::move(leaf));
}

std::size_t measure(Node* n) {
  std::sort(n->children.begin(), n->children.end(),
            [](const auto& a, const auto& b) { return a->fragment < b->fragment; });
  n->size = 1 + 4 + n->fragment.size();
  for (auto& c : n->children) n->size += measure(c.get());
  return n->size;
}

// Writes the siblings `list` at `at`; false when a fragment is too long or
// an offset does not fit 21 bits.
bool emit(const std::vector<std::unique_ptr<Node>>& list, std::string* out) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Node& n = *list[k];
    if (n.fragment.size() > kMaxFragment) return false;
    const std::size_t at = out->size();
    const std::size_t next = k + 1 < list.size() ? at + n.size : 0;
    if (next >= (1u << 21)) return false;
    out->push_back(static_cast<char>(4 + n.fragment.size()));
    out->append(n.fragment);
    out->push_back(static_cast<char>(n.id >> 2));
    out->push_back(static_cast<char>((n.id & 3) << 6 | (n.children.empty() ? 0 : 0x20) | (next >> 16 & 0x1F)));
    out->push_back(static_cast<char>(next >> 8 & 0xFF));
    out->push_back(static_cast<char>(next & 0xFF));
    if (!emit(n.children, out)) return false;
  }
  return true;
}

std::string sdic(const Dict& d, std::string* out) {
  for (int id = 1; id <= 3; ++id)
    if (!d.fixed.count(id) || d.fixed.at(id).empty()) return "tag set " + std::to_string(id) + " is not given";
  std::map<std::set<Pair>, int> ids;
  std::vector<std::vector<Pair>> sets(4);
  for (int id = 1; id <= 3; ++id) sets[static_cast<std::size_t>(id)] = d.fixed.at(id);
  Node root;
  for (const auto& [key, pairs] : d.keys) {
    auto [it, fresh] = ids.emplace(pairs, static_cast<int>(sets.size()));
    if (fresh) sets.emplace_back(pairs.begin(), pairs.end());
    insert(&root, key, it->second);
  }
  const int n = static_cast<int>(sets.size());
  if (n > kMaxSets) return std::to_string(n - 1) + " tag sets, more than 1023";
  measure(&root);
  const std::size_t records = root.children.size();
  if (records > kMaxRecords) return std::to_string(records) + " first letters, more than 40";
  std::string text;
  for (int id = 1; id < n; ++id) {
    const auto& pairs = sets[static_cast<std::size_t>(id)];
    text += std::to_string(pairs.size());
    for (const Pair& p : pairs) {
      if (p.first < 0 || p.first > 499 || p.second < 0 || p.second > 499) return "a tag outside 0 to 499";
      text += " " + std::to_string(p.first) + " " + std::to_string(p.second);
    }
    text += "\n";
  }
  out->clear();
  out->push_back(static_cast<char>(records));
  out->push_back(static_cast<char>(n >> 8));
  out->push_back(static_cast<char>(n & 0xFF));
  out->append(2, '\0');
  out->append(text);
  out->push_back('*');
  const std::size_t index = out->size();
  out->append(4 * records, '\0');
  std::size_t at = out->size();
  for (std::size_t r = 0; r < records; ++r) {
    const Node& c = *root.children[r];
    (*out)[index + 4 * r] = c.fragment[0];
    (*out)[index + 4 * r + 1] = static_cast<char>(at >> 16 & 0xFF);
    (*out)[index + 4 * r + 2] = static_cast<char>(at >> 8 & 0xFF);
    (*out)[index + 4 * r + 3] = static_cast<char>(at & 0xFF);
    at += c.size;
  }
  if (!emit(root.children, out)) return "a trie key or offset too long for a node";
  if (out->size() >= kRawSize) return std::to_string(out->size()) + " bytes, not below 2,000,000";
  return "";
}

std::string gram(const Dict& d) {
  std::string text;
  for (const auto& [x, ys] : d.gram) {
    text += std::to_string(x);
    for (int y : ys)
      if (y != 0) text += " " + std::to_string(y);
    text += " 0\n";
  }
  return text;
}

// Lines in ascending order of their bytes compared as signed values.
std::string words(const std::set<std::string>& list) {
  std::vector<std::string> v(list.begin(), list.end());
  std::sort(v.begin(), v.end(), [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<signed char>(x) < static_cast<signed char>(y);
    });
  });
  std::string text;
  for (const std::string& w : v) text += w + "\n";
  return text;
}

std::vector<std::string> split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> f;
  std::string w;
  while (in >> w) f.push_back(w);
  return f;
}

}  // namespace

bool to_euckr(const std::string& utf8, std::string* out) {
  UErrorCode st = U_ZERO_ERROR;
  std::vector<UChar> u(utf8.size() + 1);
  int32_t ulen = 0;
  u_strFromUTF8(u.data(), static_cast<int32_t>(u.size()), &ulen, utf8.data(), static_cast<int32_t>(utf8.size()), &st);
  if (U_FAILURE(st)) return false;
  const UNormalizer2* nfc = unorm2_getNFCInstance(&st);
  std::vector<UChar> c(u.size() * 3 + 4);
  const int32_t clen = unorm2_normalize(nfc, u.data(), ulen, c.data(), static_cast<int32_t>(c.size()), &st);
  if (U_FAILURE(st)) return false;
  UConverter* cv = ucnv_open("EUC-KR", &st);
  if (U_FAILURE(st)) return false;
  ucnv_setFromUCallBack(cv, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &st);
  std::vector<char> b(static_cast<std::size_t>(clen) * 2 + 4);
  const int32_t blen = ucnv_fromUChars(cv, b.data(), static_cast<int32_t>(b.size()), c.data(), clen, &st);
  ucnv_close(cv);
  if (U_FAILURE(st)) return false;
  out->assign(b.data(), static_cast<std::size_t>(blen));
  return true;
}

bool add_morpheme(Dict* d, const std::string& utf8, const std::vector<Pair>& pairs) {
  std::string e;
  bool ok = to_euckr(utf8, &e) && !e.empty();
  for (std::size_t i = 0; ok && i < e.size(); i += 2) {
    const int x = static_cast<unsigned char>(e[i]) << 8 | (i + 1 < e.size() ? static_cast<unsigned char>(e[i + 1]) : 0);
    ok = x >= 0xB0A1 && x <= 0xC8FE && drlkmcode(x) != 0;
  }
  std::vector<char> letters(3 * e.size() + 2);
  std::vector<std::int32_t> offsets(3 * e.size() + 4);
  if (ok) ok = drlkmromanize(e.c_str(), letters.data(), offsets.data()) == 1;
  if (!ok) {
    ++d->dropped;
    return false;
  }
  std::string key(letters.data());
  std::reverse(key.begin(), key.end());
  d->keys[key].insert(pairs.begin(), pairs.end());
  return true;
}

bool add_word(Dict* d, std::set<std::string>* list, const std::string& utf8) {
  std::string e;
  if (!to_euckr(utf8, &e) || e.empty()) {
    ++d->dropped;
    return false;
  }
  list->insert(e);
  return true;
}

std::string write(const Dict& d, const std::string& which, const std::string& path) {
  std::string bytes;
  if (which == "sdic") {
    std::string err = sdic(d, &bytes);
    if (!err.empty()) return err;
  } else if (which == "gram") {
    bytes = gram(d);
  } else if (which == "xdic") {
    bytes = words(d.exclude);
  } else if (which == "udic") {
    bytes = words(d.user);
  } else {
    return "unknown file kind " + which;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) return "cannot write " + path;
  return "";
}

// A fixture list, one entry a line ('#' begins a comment):
//   set ID X Y [X Y ...]       tag set 1, 2 or 3
//   morph WORD X Y [X Y ...]   a morpheme and its pairs
//   gram X Y [Y ...]           tags Y may follow tag X
//   exclude WORD / user WORD   a word of drkoxdic.dat / drkoudic.dat
std::string read_list(const std::string& path, Dict* d) {
  std::ifstream in(path);
  if (!in) return "cannot read " + path;
  std::string line;
  int no = 0;
  while (std::getline(in, line)) {
    ++no;
    if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
    const std::vector<std::string> f = split(line);
    if (f.empty()) continue;
    const std::string where = path + ":" + std::to_string(no) + ": ";
    try {
      if (f[0] == "set" || f[0] == "morph") {
        if (f.size() < 4 || f.size() % 2 != 0) return where + "pairs expected";
        std::vector<Pair> pairs;
        for (std::size_t i = 2; i + 1 < f.size(); i += 2) pairs.emplace_back(std::stoi(f[i]), std::stoi(f[i + 1]));
        if (f[0] == "set") {
          d->fixed[std::stoi(f[1])] = pairs;
        } else if (!add_morpheme(d, f[1], pairs)) {
          return where + "not Hangul syllables of KS X 1001: " + f[1];
        }
      } else if (f[0] == "gram" && f.size() >= 3) {
        for (std::size_t i = 2; i < f.size(); ++i) d->gram[std::stoi(f[1])].insert(std::stoi(f[i]));
      } else if (f[0] == "exclude" && f.size() == 2) {
        if (!add_word(d, &d->exclude, f[1])) return where + "no EUC-KR form: " + f[1];
      } else if (f[0] == "user" && f.size() == 2) {
        if (!add_word(d, &d->user, f[1])) return where + "no EUC-KR form: " + f[1];
      } else {
        return where + "unknown entry";
      }
    } catch (const std::exception&) {
      return where + "a number expected";
    }
  }
  return "";
}

}  // namespace kogen
