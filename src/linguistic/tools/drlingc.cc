// drlingc: makes the linguistic data image (zyndat73.img) at build time.
//
//   drlingc WORDNET_DIR WORD_LIST LISTS_DIR OUT
//
// WORDNET_DIR holds WordNet's database files (wordnet-base), WORD_LIST is
// the American word list (wamerican), LISTS_DIR the hand lists of
// data/linguistic.  The image is checked with the full validator before
// it is written; it is written beside OUT and renamed into place, so a
// reader never maps half a file.  Exit status 0, or 1 with the reason on
// standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "linguistic/atdat.h"
#include "linguistic/tools/lingsource.h"

namespace {

// Writes `bytes` to `path` through a temporary file beside it.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::string name = path + ".XXXXXX";
  const int fd = ::mkstemp(name.data());
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const bool ok = done == bytes.size() && ::fchmod(fd, 0644) == 0 && ::close(fd) == 0;
  if (!ok || std::rename(name.c_str(), path.c_str()) != 0) {
    std::remove(name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: drlingc WORDNET_DIR WORD_LIST LISTS_DIR OUT\n");
    return 1;
  }
  try {
    AtdatBuilder b;
    lingWordNet(argv[1], argv[2], argv[3], &b);
    lingLetters(argv[2], argv[3], &b);
    const std::vector<std::uint8_t> image = b.build();
    // The image is validated where a reader would map it: 8-aligned.
    std::vector<std::uint64_t> aligned((image.size() + 7) / 8);
    std::memcpy(aligned.data(), image.data(), image.size());
    const std::string fault = atdatCheck(reinterpret_cast<const std::uint8_t*>(aligned.data()), image.size());
    if (!fault.empty()) {
      std::fprintf(stderr, "drlingc: the image fails its check: %s\n", fault.c_str());
      return 1;
    }
    if (!write_file(argv[4], image)) {
      std::fprintf(stderr, "drlingc: %s cannot be written\n", argv[4]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drlingc: %s\n", e.what());
    return 1;
  }
  return 0;
}
