// The Xapian peer of bench_query: the same queries against a Xapian
// database made by bench_xapian (bench/xapian_index.cc) of the same rows.
// bench_query is built with xapian_peer.cc when CMake finds Xapian
// (libxapian-dev), otherwise with xapian_absent.cc, whose peer never opens.
#pragma once

#include <memory>
#include <string>

namespace benchxapian {

// The forms of bench_query, by their numbers there.
enum : int { kKeys = 0, kIds = 1, kPage = 2 };

class Peer {
 public:
  virtual ~Peer() = default;
  // Runs `text` (Xapian's query parser syntax) in `form`, `limit` the best
  // hits to take by BM25 (0: every hit, unranked); the hits it gave, or -1
  // with the error printed.
  virtual long run(const std::string& text, int form, int limit) = 0;
};

// The peer of the Xapian database at `path`; nullptr with *why when there
// is none.
std::unique_ptr<Peer> open(const char* path, std::string* why);

}  // namespace benchxapian
