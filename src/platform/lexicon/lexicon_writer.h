// Writer of lexicon files (the layout of lexicon_format.h).
//
// The lexicon compiler and the tests give the writer links between texts
// and it lays them out: every text that takes part becomes an entry, its
// stems and its forms sorted and each listed once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lex {

class LexiconWriter {
 public:
  // Longest text a lexicon keeps (the stemmer looks up at most 255 bytes).
  static constexpr std::size_t kMaxText = 255;

  // `form` is a form of `stem` and `stem` a stem of `form` (mode 3 of form
  // gives stem, mode 9 of stem gives form).  Texts are ISO-8859-1 bytes;
  // an empty text, one holding a NUL or one longer than kMaxText is left
  // out (false).
  bool add(std::string_view form, std::string_view stem);

  // Only the stem link: mode 3 of `word` gives `stem`, and mode 9 of `stem`
  // is not changed (the derivational links of a lexicon).  Same refusals.
  bool add_stem(std::string_view word, std::string_view stem);

  // Writes the lexicon to `path` (through a temporary name in the same
  // folder, renamed into place when complete).  True on success; false with
  // *error set.  Lists longer than the format allows are cut to their first
  // entries in byte order, and *cut counts the links left out (may be null).
  bool write(const std::string& path, std::string* error, std::size_t* cut = nullptr) const;

 private:
  static bool usable(std::string_view t);
  std::uint32_t intern(std::string_view t);

  std::vector<std::string> texts_;                                   // every text, by number
  std::unordered_map<std::string, std::uint32_t> number_;            // text -> its number
  std::vector<std::pair<std::uint32_t, std::uint32_t>> stem_links_;  // (word, stem)
  std::vector<std::pair<std::uint32_t, std::uint32_t>> form_links_;  // (stem, form)
};

}  // namespace lex
