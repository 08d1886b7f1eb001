// The parser work state (see atwork.h): set-up, release, the document
// reset and the record lookup with its unpacking.
//
// The state is shared by every open session of the process.  A second
// session that opens resets it; the arrays are freed when the last open
// session closes, so that a session still open never reads freed arrays.
#include "linguistic/atwork.h"

#include <cstring>

#include "linguistic/athash.h"
#include "linguistic/atis.h"
#include "linguistic/sat.h"

namespace {

AtWork g_work{};  // the process-wide work state

// An array of `size` cleared bytes from the library heap into *slot;
// false when it cannot be had.
template <typename T>
bool take(T** slot, std::size_t size) {
  *slot = static_cast<T*>(satAllocZero(1, size, __FILE__, __LINE__));
  return *slot != nullptr;
}

template <typename T>
void drop(T** slot) {
  satFree(*slot);
  *slot = nullptr;
}

// Clears every array that is present, and the scalars that go with them.
void clear_all() {
  AtWork& w = g_work;
  const struct {
    void* p;
    std::size_t size;
  } arrays[] = {
      {w.word, kAtWord},
      {w.features, kAtFeatures},
      {w.lines, kAtLines},
      {w.record, kAtRecord},
      {w.text, kAtText},
      {w.code, kAtCode},
      {w.para, kAtPara},
      {w.acc_texts, kAtAccSlots * kAtAccText},
      {w.acc_weights, kAtAccSlots * sizeof(std::int32_t)},
      {w.acc_entries, kAtAccSlots * sizeof(std::uint16_t)},
      {w.acc_keys, kAtAccSlots * sizeof(std::uint16_t)},
      {w.top_texts, kAtTopSlots * kAtAccText},
      {w.top_weights, kAtTopSlots * sizeof(std::uint32_t)},
      {w.top_shares, kAtTopSlots},
  };
  for (const auto& a : arrays)
    if (a.p != nullptr) std::memset(a.p, 0, a.size);
  w.not_found = 0;
  w.code_length = 0;
  w.acc_count = 0;
  w.top_count = 0;
  w.top_total = 0;
}

// Feature codes decoded so far, by their bytes (codes of at most 32
// bytes that set at most 64 features), open addressing over 1,024 slots.
constexpr std::size_t kDecodedSlots = 1024;
constexpr std::size_t kDecodedCode = 32;
constexpr std::uint16_t kDecodedFeatures = 64;
struct DecodedCode {
  bool used;
  std::uint8_t length;
  char code[kDecodedCode];
  std::uint16_t count;
  std::uint16_t features[kDecodedFeatures + 1];
};
DecodedCode g_decoded[kDecodedSlots];
DecodedCode* g_decoding = nullptr;  // the slot the decode in progress fills

// The slot of `code` (n bytes): the one holding it, or the free one it
// goes into (used false); null for a code too long or a table too full.
DecodedCode* decoded(const char* code, std::uint32_t n) {
  if (n > kDecodedCode) return nullptr;
  const std::uint32_t h = atHash(code, n);
  for (std::size_t probe = 0; probe < 16; ++probe) {
    DecodedCode& d = g_decoded[(h + probe) % kDecodedSlots];
    if (!d.used) {
      d.length = static_cast<std::uint8_t>(n);
      std::memcpy(d.code, code, n);
      return &d;
    }
    if (d.length == n && std::memcmp(d.code, code, n) == 0) return &d;
  }
  return nullptr;
}

void set_feature(void*, int k) {
  g_work.features[k + 2] = 1;
  g_work.record[k] = 1;
  if (g_decoding != nullptr && g_decoding->count <= kDecodedFeatures)
    g_decoding->features[g_decoding->count++] = static_cast<std::uint16_t>(k);
}

}  // namespace

AtWork& atWork() { return g_work; }

int at1Alloc() {
  AtWork& w = g_work;
  return take(&w.para, kAtPara) && take(&w.acc_texts, kAtAccSlots * kAtAccText) &&
                 take(&w.acc_weights, kAtAccSlots * sizeof(std::int32_t)) &&
                 take(&w.acc_entries, kAtAccSlots * sizeof(std::uint16_t)) &&
                 take(&w.acc_keys, kAtAccSlots * sizeof(std::uint16_t)) &&
                 take(&w.top_texts, kAtTopSlots * kAtAccText) &&
                 take(&w.top_weights, kAtTopSlots * sizeof(std::uint32_t)) && take(&w.top_shares, kAtTopSlots)
             ? 1
             : 0;
}

int at2Alloc() {
  AtWork& w = g_work;
  return take(&w.word, kAtWord) && take(&w.features, kAtFeatures) && take(&w.lines, kAtLines) &&
                 take(&w.record, kAtRecord) && take(&w.text, kAtText) && take(&w.code, kAtCode)
             ? 1
             : 0;
}

void at1Free() {
  AtWork& w = g_work;
  drop(&w.word);
  drop(&w.features);
  drop(&w.lines);
  drop(&w.record);
  drop(&w.text);
  drop(&w.code);
  drop(&w.para);
  drop(&w.acc_texts);
  drop(&w.acc_weights);
  drop(&w.acc_entries);
  drop(&w.acc_keys);
  drop(&w.top_texts);
  drop(&w.top_weights);
  drop(&w.top_shares);
  clear_all();
}

AtlxHandle* atOpen(AtiSession* session, aties*, atis* settings) {
  AtlxHandle* h = atlxOpen(session, 0);
  if (h == nullptr) return nullptr;
  if (g_work.users == 0) {
    if (at1Alloc() == 0 || at2Alloc() == 0) {
      at1Free();
      atlxClose(session, h);
      return nullptr;
    }
  } else {
    clear_all();  // a second session shares the state and resets it
  }
  ++g_work.users;
  if (settings != nullptr) atSetOptions(settings);
  return h;
}

void atClose(AtiSession* session, AtlxHandle* handle) {
  if (g_work.users > 0 && --g_work.users == 0) at1Free();
  atlxClose(session, handle);
}

void atForget() { g_work = AtWork{}; }

int atSetOptions(const atis* settings) {
  g_work.u2l = settings->u2l_atis;
  g_work.nou2l = settings->nou2l_atis;
  return 0;
}

void atNewDoc() {
  AtWork& w = g_work;
  // The accumulator writes entries and positions only below its count
  // (atiacc.cc), so clearing those leaves it as cleared: a document's end
  // does not touch the 5,000 slots when it used a few hundred.
  const std::size_t used = w.acc_count < kAtAccSlots ? w.acc_count : kAtAccSlots;
  w.acc_count = 0;
  if (w.acc_texts != nullptr)
    for (std::size_t i = 0; i < used; ++i) w.acc_texts[i * kAtAccText] = '\0';
  if (w.acc_weights != nullptr) std::memset(w.acc_weights, 0, used * sizeof(std::int32_t));
  if (w.acc_entries != nullptr) std::memset(w.acc_entries, 0, used * sizeof(std::uint16_t));
  if (w.acc_keys != nullptr) std::memset(w.acc_keys, 0, used * sizeof(std::uint16_t));
  if (w.top_texts != nullptr)
    for (std::size_t i = 0; i < kAtTopSlots; ++i) w.top_texts[i * kAtAccText] = '\0';
  if (w.top_weights != nullptr) std::memset(w.top_weights, 0, kAtTopSlots * sizeof(std::uint32_t));
  if (w.top_shares != nullptr) std::memset(w.top_shares, 0, kAtTopSlots);
  w.top_count = 0;
  w.top_total = 0;
}

void at2Field(const char* text, char* buf, int k, std::size_t size) {
  if (size == 0) return;
  buf[0] = '\0';
  if (k < 1) return;
  const char* p = text;
  for (int seen = 0; seen < k - 1; ++seen) {
    p = std::strchr(p, '~');
    if (p == nullptr) return;
    ++p;
  }
  std::size_t n = 0;
  for (; p[n] != '\0' && p[n] != '~' && n + 1 < size; ++n) buf[n] = p[n] == '|' ? '\n' : p[n];
  buf[n] = '\0';
}

void at2Unpack() {
  AtWork& w = g_work;
  const std::uint32_t n = w.code_length;
  std::memcpy(w.code, w.record, n);
  std::memset(w.features, 0, kAtSlots);
  std::memset(w.record, 0, kAtlxFeatures);
  // Codes decoded before give their features from memory: a lexicon holds
  // few distinct codes, and the decoder reads a thousand bits of each.
  DecodedCode* known = decoded(w.code, n);
  if (known != nullptr && known->used) {
    for (std::uint16_t i = 0; i < known->count; ++i) set_feature(nullptr, known->features[i]);
    return;
  }
  g_decoding = known;
  if (known != nullptr) known->count = 0;
  atlxDecode(reinterpret_cast<const std::uint8_t*>(w.code), n, set_feature, nullptr);
  if (known != nullptr) known->used = known->count <= kDecodedFeatures;
  g_decoding = nullptr;
}

void at2Lookup(int mode, const AtlxHandle* handle) {
  AtWork& w = g_work;
  if (w.word == nullptr) {
    w.not_found = 1;
    return;
  }
  char kept[kAtWord];
  std::memcpy(kept, w.word, kAtWord);
  w.word[kAtWord - 1] = '\0';
  if (char* bar = std::strchr(w.word, '|')) *bar = '\0';
  if (char* plus = std::strchr(w.word, '+')) *plus = '\0';
  if (w.word[0] == '\0') {
    w.not_found = 1;
    return;
  }
  const std::int32_t len = atlxLookup(handle, w.word, w.record, kAtRecord);
  if (len < 0) {
    w.not_found = 1;
    std::memcpy(w.word, kept, kAtWord);
    return;
  }
  w.not_found = 0;
  if (mode == kAt2Presence) return;
  // The record's content: n, n code bytes, the text part (and the NUL
  // atlxLookup put after it).  A code that claims more than the content
  // holds is cut to it.
  const std::uint32_t L = static_cast<std::uint32_t>(len);
  std::uint32_t n = L == 0 ? 0 : static_cast<std::uint8_t>(w.record[0]);
  if (L > 0 && n > L - 1) n = L - 1;
  const std::uint32_t text_at = L == 0 ? 0 : 1 + n;
  std::uint32_t text_len = L - text_at;
  if (text_len > kAtlxMaxText) text_len = kAtlxMaxText;
  std::memcpy(w.text, w.record + text_at, text_len);
  w.text[text_len] = '\0';
  if (n > 0) std::memmove(w.record, w.record + 1, n);
  std::memset(w.record + n, 0, kAtlxFeatures - n);
  w.code_length = n;
  at2Field(w.text, w.lines, 2, kAtLines);
  at2Unpack();
  std::memcpy(w.word, kept, kAtWord);
}
