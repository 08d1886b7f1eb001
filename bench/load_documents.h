// The LONG values of a load file (bench/index's corpus and the like): the
// lines between a row's <TEXTSTART ...> and <TEXTEND ...> tags, each
// document ending in a line feed.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace benchload {

inline std::vector<std::string> read_documents(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> docs;
  std::string line;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind("<TEXTSTART", 0) == 0) {
      docs.emplace_back();
      inside = true;
    } else if (inside && line.rfind("<TEXTEND", 0) == 0) {
      inside = false;
    } else if (inside) {
      docs.back() += line;
      docs.back() += '\n';
    }
  }
  return docs;
}

}  // namespace benchload
