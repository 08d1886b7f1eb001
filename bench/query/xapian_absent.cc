// The Xapian peer of a bench_query built without Xapian: it never opens.
#include "xapian_peer.h"

namespace benchxapian {

std::unique_ptr<Peer> open(const char*, std::string* why) {
  *why = "bench_query was built without Xapian (libxapian-dev not found)";
  return nullptr;
}

}  // namespace benchxapian
