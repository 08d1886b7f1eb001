// The Korean dictionary generator's model: morphemes with their tag pairs,
// the fixed tag sets, connections and word lists, and the writers of the
// four files the Korean morphology loads (src/lexer/drlkm.h).
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kogen {

using Pair = std::pair<int, int>;

struct Dict {
  std::map<std::string, std::set<Pair>> keys;  // trie key (romanised, reversed) -> pairs
  std::map<int, std::vector<Pair>> fixed;      // tag sets 1, 2 and 3
  std::map<int, std::set<int>> gram;           // second tag -> first tags that may follow
  std::set<std::string> exclude;               // EUC-KR words of drkoxdic.dat
  std::set<std::string> user;                  // EUC-KR words of drkoudic.dat
  long dropped = 0;                            // entries outside the 2,350 syllables
};

// UTF-8 text composed (NFC) and encoded in EUC-KR into *out; false when a
// character has no EUC-KR code.
bool to_euckr(const std::string& utf8, std::string* out);

// Adds a morpheme (UTF-8) with its pairs: false (and counted as dropped)
// when it is not made of the 2,350 KS X 1001 syllables only.
bool add_morpheme(Dict* d, const std::string& utf8, const std::vector<Pair>& pairs);
// Adds a word (UTF-8) to a word list; false when it has no EUC-KR form.
bool add_word(Dict* d, std::set<std::string>* list, const std::string& utf8);

// Writes one of the files ("sdic", "gram", "xdic", "udic") to `path`.
// Empty on success, else what went wrong (the file is not written).
std::string write(const Dict& d, const std::string& which, const std::string& path);

// Reads a fixture list (see README.md) into `d`; empty or the error.
std::string read_list(const std::string& path, Dict* d);
// Reads the Korean spelling dictionary (ko.aff, ko.dic) into `d`.
std::string read_hunspell(const std::string& aff, const std::string& dic, Dict* d);

}  // namespace kogen
