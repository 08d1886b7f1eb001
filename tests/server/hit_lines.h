// The hits `drserver query` prints, read back from its output: one
// "textkey|score" line per hit, best first.
#pragma once

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace servertest {

// One printed hit.
using Hit = std::pair<std::string, int>;  // text key, score

// The "textkey|score" lines of an output, in order.
inline std::vector<Hit> hits(const std::string& out) {
  static const std::regex line("^([^|]+)\\|([0-9]+)$");
  std::vector<Hit> got;
  std::istringstream in(out);
  std::string text;
  std::smatch m;
  while (std::getline(in, text))
    if (std::regex_match(text, m, line)) got.emplace_back(m[1], std::stoi(m[2]));
  return got;
}

// The text keys of the hits.
inline std::set<std::string> keys(const std::vector<Hit>& got) {
  std::set<std::string> out;
  for (const Hit& h : got) out.insert(h.first);
  return out;
}

}  // namespace servertest
