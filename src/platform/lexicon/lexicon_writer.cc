// Writer of lexicon files: gathers the links, numbers the texts in byte
// order and writes header, entries, links and texts in one pass.
#include "platform/lexicon/lexicon_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/lexicon/lexicon_format.h"

namespace lex {

namespace {

namespace fmt = format;

// Overwrites four bytes at `at`, lowest byte first, as get32 reads them back; `out` must already
// hold at + 4 bytes, which the zero-filled header provides for every header offset.
void put32(std::vector<unsigned char>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Appends in the same little-endian order; used for the entry fields and for the link area.
void append32(std::vector<unsigned char>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Low byte, then high byte, matching get16; used for the stem and form counts of an entry.
void append16(std::vector<unsigned char>& out, std::uint16_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

}  // namespace

// A text must be 1 to kMaxText bytes with no NUL inside, since the text area separates texts by
// NUL.
bool LexiconWriter::usable(std::string_view t) {
  return !t.empty() && t.size() <= kMaxText && t.find('\0') == std::string_view::npos;
}

// A text seen for the first time gets the next number, texts_.size(): three distinct texts get 0,
// 1, 2, and a repeated text returns its old number without growing texts_.
std::uint32_t LexiconWriter::intern(std::string_view t) {
  auto [it, fresh] = number_.try_emplace(std::string(t), static_cast<std::uint32_t>(texts_.size()));
  if (fresh) texts_.push_back(it->first);
  return it->second;
}

// Both texts are checked before either is interned, so a refused pair adds no text; the link is
// then recorded in both directions.
bool LexiconWriter::add(std::string_view form, std::string_view stem) {
  if (!usable(form) || !usable(stem)) return false;
  const std::uint32_t f = intern(form), s = intern(stem);
  stem_links_.emplace_back(f, s);
  form_links_.emplace_back(s, f);
  return true;
}

// The stem is still interned, so it becomes an entry even when it has no forms.
bool LexiconWriter::add_stem(std::string_view word, std::string_view stem) {
  if (!usable(word) || !usable(stem)) return false;
  stem_links_.emplace_back(intern(word), intern(stem));
  return true;
}

bool LexiconWriter::write(const std::string& path, std::string* error, std::size_t* cut) const {
  // Entry numbers: the texts in byte order (std::string compares as
  // unsigned bytes).
  const std::size_t n = texts_.size();
  // order lists text numbers sorted by text and entry_of inverts it: texts_ {"walk", "talk"} gives
  // order {1, 0} and entry_of {1, 0}.
  std::vector<std::uint32_t> order(n);
  for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) { return texts_[a] < texts_[b]; });
  std::vector<std::uint32_t> entry_of(n);
  for (std::uint32_t e = 0; e < n; ++e) entry_of[order[e]] = e;

  // Both link lists by entry numbers, sorted and each once: a text's list
  // is then a run, in byte order of the linked texts.
  auto by_entry = [&](const std::vector<std::pair<std::uint32_t, std::uint32_t>>& in) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    out.reserve(in.size());
    for (const auto& [a, b] : in) out.emplace_back(entry_of[a], entry_of[b]);
    // Sorting the pairs groups each entry's links into one run, ascending by linked entry, and
    // unique drops pairs that were added more than once.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  };
  const auto stems = by_entry(stem_links_);
  const auto forms = by_entry(form_links_);

  std::vector<unsigned char> out(fmt::kHeaderSize, 0);
  std::vector<std::uint32_t> links;
  links.reserve(stems.size() + forms.size());
  std::vector<unsigned char> text_area;
  std::vector<unsigned char> entries;
  entries.reserve(n * fmt::kEntrySize);
  unsigned char alphabet[32] = {};
  std::size_t left_out = 0;
  std::size_t si = 0, fi = 0;
  // Entries ascend and both lists are sorted by entry, so si and fi only move forward and each
  // list is read in a single pass.
  for (std::uint32_t e = 0; e < n; ++e) {
    const std::string& t = texts_[order[e]];
    append32(entries, static_cast<std::uint32_t>(text_area.size()));
    for (unsigned char c : t) alphabet[c >> 3] |= static_cast<unsigned char>(1u << (c & 7));
    text_area.insert(text_area.end(), t.begin(), t.end());
    text_area.push_back(0);
    // An entry's first link is the link count before its stems; its forms follow at once, which is
    // where the reader looks (first + stems).
    append32(entries, static_cast<std::uint32_t>(links.size()));
    std::uint16_t counts[2] = {0, 0};
    int k = 0;
    for (auto* list : {&stems, &forms}) {
      std::size_t& i = k == 0 ? si : fi;
      for (; i < list->size() && (*list)[i].first == e; ++i) {
        // Past 0xFFFF links the rest of the run is skipped but i still advances, so the next entry
        // starts at its own run; left_out counts the skipped links.
        if (counts[k] == fmt::kMaxListLength) {
          ++left_out;
          continue;
        }
        links.push_back((*list)[i].second);
        ++counts[k];
      }
      ++k;
    }
    append16(entries, counts[0]);
    append16(entries, counts[1]);
  }
  // With no texts the area still gets one NUL, because the reader refuses a zero-length text area
  // and needs a NUL as its last byte.
  if (text_area.empty()) text_area.push_back(0);  // the area is never empty

  const std::uint64_t total = fmt::kHeaderSize + entries.size() + links.size() * 4 + text_area.size();
  // Summed in 64 bits because every offset and the file size are stored as u32.
  if (total > 0xFFFFFFFFu) {
    *error = "lexicon too large for the file format";
    return false;
  }
  std::memcpy(out.data() + fmt::kOffMagic, fmt::kMagic, 8);
  put32(out, fmt::kOffVersion, fmt::kVersion);
  put32(out, fmt::kOffEntryCount, static_cast<std::uint32_t>(texts_.size()));
  put32(out, fmt::kOffLinkCount, static_cast<std::uint32_t>(links.size()));
  put32(out, fmt::kOffTextBytes, static_cast<std::uint32_t>(text_area.size()));
  put32(out, fmt::kOffEntries, static_cast<std::uint32_t>(fmt::kHeaderSize));
  put32(out, fmt::kOffLinks, static_cast<std::uint32_t>(fmt::kHeaderSize + entries.size()));
  put32(out, fmt::kOffText, static_cast<std::uint32_t>(fmt::kHeaderSize + entries.size() + links.size() * 4));
  put32(out, fmt::kOffFileSize, static_cast<std::uint32_t>(total));
  std::memcpy(out.data() + fmt::kOffAlphabet, alphabet, sizeof alphabet);
  out.insert(out.end(), entries.begin(), entries.end());
  for (std::uint32_t l : links) append32(out, l);
  out.insert(out.end(), text_area.begin(), text_area.end());

  // Write beside the target and rename, so a reader never maps half a file.
  std::string tmp = path + ".XXXXXX";
  // mkstemp needs a writable NUL-terminated name ending in XXXXXX, which it replaces in place.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // Repeats after partial writes; an error or zero-byte write stops the loop and the short count
  // makes ok false.
  while (done < out.size()) {
    const ssize_t w = ::write(fd, out.data() + done, out.size() - done);
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  // mkstemp creates the file as 0600, so it is widened before the rename; fsync flushes the data
  // first.
  const bool ok = done == out.size() && ::fchmod(fd, 0644) == 0 && ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || std::rename(name.data(), path.c_str()) != 0) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(name.data());
    return false;
  }
  // *cut is set only when the write succeeded.
  if (cut != nullptr) *cut = left_out;
  return true;
}

}  // namespace lex
