// drlinga: adds the term analyses (section 203) to a linguistic data image.
//
//   drlinga IN OUT
//
// IN is an image drlingc made (its section 203 empty).  drlinga opens it
// as the process-wide image, opens an analysis session with the default
// settings, analyses every word of the word lexicon (atiTermAnalyses) and
// writes IN with those analyses as section 203 to OUT, checked with the
// full validator, through a temporary file renamed into place.  The
// analyses are the library's own, so the image is remade whenever the
// analysis's sources change (cmake/linguistic_data.cmake).  Exit status
// 0, or 1 with the reason on standard error.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atdat.h"
#include "linguistic/ati.h"
#include "linguistic/atiterm.h"
#include "linguistic/tools/atdatb.h"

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

// The words of the word lexicon's tries, in the order of a walk of each
// first symbol's trie (the same for the same image).  The rewrite table of
// drlingc's images rewrites nothing, so a word's symbols are its bytes;
// with any other table no word is given.  The caller's lookups check each
// word anyway: an analysis is made of the word as written.
std::vector<std::string> words_of(const AtdatImage& img) {
  std::vector<std::string> words;
  const AtdatSection& t = img.word_tries;
  if (img.word_rewrite.size != kAtdatRewriteRowSize || t.size < kAtdatTrieRoots * 4) return words;
  struct Todo {
    std::uint64_t at;    // a node list
    std::string prefix;  // the symbols before it
  };
  for (std::uint32_t c = 1; c < kAtdatTrieRoots; ++c) {
    const std::uint32_t root = atdatLe32(t.data + 4 * c);
    if (root == 0 || root >= t.size) continue;
    std::vector<Todo> todo{{root, ""}};
    while (!todo.empty()) {
      const Todo list = std::move(todo.back());
      todo.pop_back();
      std::vector<Todo> children;
      for (std::uint64_t at = list.at; at + 2 <= t.size;) {
        const std::uint8_t flags = t.data[at];
        const auto symbol = static_cast<char>(t.data[at + 1]);
        std::uint64_t next = at + 2;
        std::uint64_t child = 0;
        if (flags & 8) {
          if (next + 4 > t.size) break;
          child = at + atdatBe32(t.data + next);
          next += 4;
        }
        const bool value = (flags & 4) != 0;
        if (value) next += 3;
        // The first level of a trie holds its first symbol alone.
        if (!list.prefix.empty() || static_cast<unsigned char>(symbol) == c) {
          const std::string word = list.prefix + symbol;
          if (value && next <= t.size) words.push_back(word);
          if (child != 0 && child < t.size && word.size() < kAtdatAnalysisTerm) children.push_back({child, word});
        }
        if (!(flags & 2)) break;
        at = next;
      }
      for (auto it = children.rbegin(); it != children.rend(); ++it) todo.push_back(std::move(*it));
    }
  }
  return words;
}

std::vector<std::uint8_t> read_file(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: drlinga IN OUT\n");
    return 1;
  }
  try {
    const std::vector<std::uint8_t> base = read_file(argv[1]);
    if (base.empty()) {
      std::fprintf(stderr, "drlinga: %s cannot be read\n", argv[1]);
      return 1;
    }
    // The image is opened where a reader would map it: 8-aligned.
    std::vector<std::uint64_t> aligned((base.size() + 7) / 8);
    std::memcpy(aligned.data(), base.data(), base.size());
    if (ataProlog(nullptr) != kAtaDone) {
      std::fprintf(stderr, "drlinga: the analysis library does not start\n");
      return 1;
    }
    std::vector<std::uint8_t> analyses;
    const std::string fault = atdatUse(reinterpret_cast<const std::uint8_t*>(aligned.data()), base.size());
    AtiSession* session = nullptr;
    if (!fault.empty() || ataOpen(&session, nullptr) != kAtaDone) {
      std::fprintf(stderr, "drlinga: %s does not open: %s\n", argv[1], fault.empty() ? "no session" : fault.c_str());
      ataEpilog();
      return 1;
    }
    analyses = atiTermAnalyses(session, words_of(*atdatImage()));
    ataClose(&session);
    ataEpilog();
    if (analyses.empty()) {
      std::fprintf(stderr, "drlinga: no analysis was made\n");
      return 1;
    }
    const std::vector<std::uint8_t> image = atdatbReplace(base, kAtdatAnalyses, analyses);
    std::vector<std::uint64_t> check((image.size() + 7) / 8);
    std::memcpy(check.data(), image.data(), image.size());
    const std::string bad = atdatCheck(reinterpret_cast<const std::uint8_t*>(check.data()), image.size());
    if (!bad.empty()) {
      std::fprintf(stderr, "drlinga: the image fails its check: %s\n", bad.c_str());
      return 1;
    }
    if (!write_file(argv[2], image)) {
      std::fprintf(stderr, "drlinga: %s cannot be written\n", argv[2]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "drlinga: %s\n", e.what());
    return 1;
  }
  return 0;
}
