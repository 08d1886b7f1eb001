// What the tests and fuzz targets of the analysis library share: the
// library started for one test (or one input), a session record as the
// library's frame reads it, and a reader over a text in memory.  No
// GoogleTest here, so that the fuzz targets can use it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linguistic/ata.h"

namespace lingtest {

// The library started without a service record; stopped (its heap
// destroyed with everything in it) when the object ends.
class Library {
 public:
  Library() : code_(ataProlog(nullptr)) {}
  ~Library() {
    if (code_ == kAtaDone) ataEpilog();
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  // ataProlog's answer.
  int code() const { return code_; }

 private:
  int code_;
};

// A session record of the frame, in the library heap: its own settings at
// their defaults with both sub-records, an empty user-dictionary record,
// no results and no database area.  Null when memory runs out.
inline AtiSession* frame_session() {
  auto* s = static_cast<AtiSession*>(satAllocZero(1, sizeof(AtiSession), __FILE__, __LINE__));
  atis* settings = nullptr;
  if (s == nullptr || ataInit(&settings) != kAtaDone) return nullptr;
  settings->atits = static_cast<atits*>(satAllocZero(1, sizeof(atits), __FILE__, __LINE__));
  settings->udict = static_cast<AtiuDict*>(satAllocZero(1, sizeof(AtiuDict), __FILE__, __LINE__));
  if (settings->atits == nullptr || settings->udict == nullptr) return nullptr;
  settings->udict->session = s;
  atiDefaults(settings);
  s->settings = settings;
  return s;
}

// A text handed out by text_reader: at most `step` bytes a call when step
// is not 0 (else as many as asked), answering 0 with the last of them.
struct TextSource {
  std::string text;        // the whole text
  std::uint32_t step = 0;  // most bytes a call delivers (0: the size asked)
  std::size_t pos = 0;     // bytes handed out so far
  int calls = 0;           // calls so far
};

// An AtaReader over a TextSource (the user value).
inline int text_reader(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
  auto* src = static_cast<TextSource*>(user);
  ++src->calls;
  std::size_t n = src->text.size() - src->pos;
  if (n > size) n = size;
  if (src->step != 0 && n > src->step) n = src->step;
  if (n > 0) std::memcpy(buffer, src->text.data() + src->pos, n);
  src->pos += n;
  *count = static_cast<std::uint32_t>(n);
  return src->pos < src->text.size() ? 1 : 0;
}

// Everything a settings record holds, as text, so that two records
// compare whole (the sub-records' values after the '|'s).
inline std::string settings_text(const atis& r) {
  const std::uint32_t main[] = {r.given,          r.output_atis,    r.thmctr_atis,   r.scale_atis,  r.thememask_atis,
                                r.indexmask_atis, r.indexmode_atis, r.mcount_atis,   r.idxloc_atis, r.strpqt1_atis,
                                r.strpqt2_atis,   r.lower_atis,     r.u2l_atis,      r.nou2l_atis,  r.dpropn_atis,
                                r.dtopic_atis,    r.nnconcs_atis,   r.npnconcs_atis, r.lexicon};
  std::string s;
  for (std::uint32_t v : main) s += std::to_string(v) + " ";
  s += "|";
  if (r.aties != nullptr)
    for (int i = 0; i < kAtiesCount; ++i) s += " " + std::to_string(reinterpret_cast<const std::int32_t*>(r.aties)[i]);
  s += " |";
  if (r.atits != nullptr)
    for (int i = 0; i < kAtitsCount; ++i) s += " " + std::to_string(reinterpret_cast<const std::int32_t*>(r.atits)[i]);
  return s;
}

// The first fault of a user dictionary's tables, or "" when every index
// and offset lies in range: node links, word ids and root entries within
// the counts, every pool offset below the pool's length, and (once the
// dictionary is finished) the word texts in byte order.
inline std::string dictionary_fault(const AtiuDict* d) {
  if (d->words == 0) return "";
  if (d->words > d->word_cap) return "more words than the table holds";
  if (d->nodes >= d->node_cap) return "node count past the node array";
  if (d->pool_len == 0 || d->pool_len > d->pool_cap) return "pool length out of range";
  for (std::uint32_t k = 1; k <= d->nodes; ++k) {
    const AtiuNode* n = d->node[k];
    const std::string at = "node " + std::to_string(k) + ": ";
    if (n == nullptr) return at + "missing";
    if (n->child > d->nodes || n->sibling > d->nodes || n->parent > d->nodes) return at + "link out of range";
    if (n->word >= d->words) return at + "word id out of range";
    if (n->prop == nullptr) continue;
    const AtiuProp& p = *n->prop;
    for (std::uint32_t off : {p.plural, p.nominal, p.index, p.replace})
      if (off >= d->pool_len) return at + "pool offset out of range";
    if (p.concept_node > d->nodes || p.category > d->nodes) return at + "node index out of range";
  }
  for (std::uint32_t i = 0; i < d->words && i < d->root_cap; ++i)
    if (d->roots[i] > d->nodes) return "root " + std::to_string(i) + " out of range";
  if (d->texts != nullptr)
    for (std::uint32_t i = 1; i < d->words; ++i)
      if (std::strcmp(d->texts[i - 1], d->texts[i]) > 0) return "word texts out of order at " + std::to_string(i);
  return "";
}

// Appends a paragraph result of the given themes (text, share) and total
// to the session, as the paragraph analysis would: the texts in one
// block, the result array grown with its free slots cleared (the refresh
// reads the first free one).
inline void add_result(AtiSession* s, const std::vector<std::pair<std::string, std::uint16_t>>& themes,
                       std::uint32_t total) {
  auto* r = static_cast<AtiParaResult*>(satAllocZero(1, sizeof(AtiParaResult), __FILE__, __LINE__));
  std::size_t size = 0;
  for (const auto& t : themes) size += t.first.size() + 1;
  r->type = kAtiResultType;
  r->texts = static_cast<char*>(satAllocZero(size + 1, 1, __FILE__, __LINE__));
  r->themes = static_cast<AtiTheme*>(satAllocZero(themes.size() + 1, sizeof(AtiTheme), __FILE__, __LINE__));
  char* p = r->texts;
  for (const auto& t : themes) {
    std::memcpy(p, t.first.c_str(), t.first.size() + 1);
    r->themes[r->theme_count++] = {t.second, p};
    p += t.first.size() + 1;
  }
  r->text_size = static_cast<std::uint16_t>(size);
  r->total = total;
  if (s->result_count == s->result_capacity) {
    s->results = static_cast<AtiParaResult**>(
        satResize(s->results, (s->result_capacity + 8) * sizeof(AtiParaResult*), __FILE__, __LINE__));
    for (std::uint32_t i = s->result_capacity; i < s->result_capacity + 8; ++i) s->results[i] = nullptr;
    s->result_capacity += 8;
  }
  s->results[s->result_count++] = r;
}

}  // namespace lingtest
