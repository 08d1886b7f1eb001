// The paragraph analysis (see ati.h, atipara.h): one result per
// paragraph, the ranking of its themes, and the rating of the document.
#include "linguistic/atipara.h"

#include <cstdio>
#include <cstring>

#include "linguistic/atis.h"
#include "linguistic/sat.h"

namespace {

AtiRunning g_running{};  // bytes and matches since the process started

constexpr std::uint32_t kParaLimit = 10240;  // a longer paragraph is cut at 10,239 bytes

// The paragraph table, kept for the process (one analysis at a time, as
// the work state): its 40 KB are too large for the stack of a thread with
// a small one, and taking them zeroed from the heap for every paragraph
// cost more than the paragraph's own work on short texts.  A paragraph
// fills its slots from the first on (atiTally), so clearing the slots it
// filled, and the weight of the first free one, leaves the table as
// zeroed for the next.
AtiTally g_table{};

void clear_table(AtiTally* t) {
  for (std::uint32_t i = 0; i < kAtiTallySlots; ++i) {
    t->weight[i] = 0;
    if (t->text[i][0] == '\0') break;
    t->text[i][0] = '\0';
  }
}

}  // namespace

AtiRunning& atiRunning() { return g_running; }
void atiResetRunning() { g_running = AtiRunning{}; }

void atiTally(AtiTally* t, const char* text, std::int32_t weight) {
  if (weight == 0 || std::strlen(text) > kAtiTallyText - 1) return;
  for (std::uint32_t i = 0; i < kAtiTallySlots; ++i) {
    if (t->text[i][0] == '\0') {
      std::strcpy(t->text[i], text);
      t->weight[i] = weight;
      return;
    }
    if (t->text[i][0] == text[0] && std::strcmp(t->text[i], text) == 0) {
      t->weight[i] += weight;
      return;
    }
  }
}

int atiRank(AtiParaResult* r, const AtiTally* table) {
  std::uint32_t count = kAtiMaxThemes;
  if (table->weight[kAtiMaxThemes - 1] == 0) {
    count = 0;
    while (count < kAtiTallySlots && table->weight[count] != 0) ++count;
  }
  std::uint32_t w[kAtiTallySlots];
  // The slots after the last with a weight hold 0 and never win a pick
  // (a pick takes a weight above the first slot's), so the picks look no
  // further than that slot.
  std::uint32_t weighed = 0;
  for (std::uint32_t i = 0; i < kAtiTallySlots; ++i) {
    w[i] = static_cast<std::uint32_t>(table->weight[i]);
    if (w[i] != 0) weighed = i + 1;
  }
  std::uint32_t rank[kAtiMaxThemes];
  std::uint32_t raw[kAtiMaxThemes];
  r->total = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    std::uint32_t best = 0;
    for (std::uint32_t i = 1; i < weighed; ++i)
      if (w[i] > w[best]) best = i;
    rank[k] = best;
    raw[k] = w[best];
    r->total += w[best];
    w[best] = 0;
  }
  std::uint16_t share[kAtiMaxThemes];
  std::uint32_t sum = 0;
  for (std::uint32_t k = 0; k < count; ++k) {
    share[k] = static_cast<std::uint16_t>((static_cast<std::uint32_t>(raw[k] * 100u) / r->total) * 255u / 100u);
    sum += share[k];
  }
  if (count > 0 && sum < 255) {
    for (int pass = 0; pass < 2; ++pass)
      for (std::uint32_t k = 0; k < count && sum < 255; ++k) {
        ++share[k];
        ++sum;
      }
    share[0] = static_cast<std::uint8_t>(share[0] + 255 - sum);
  }
  std::uint32_t size = 0;
  for (std::uint32_t k = 0; k < count; ++k) size += static_cast<std::uint32_t>(std::strlen(table->text[rank[k]])) + 1;
  r->theme_count = static_cast<std::uint8_t>(count);
  r->text_size = static_cast<std::uint16_t>(size);
  if (count == 0) return 1;
  r->themes = static_cast<AtiTheme*>(satAllocZero(count, sizeof(AtiTheme), __FILE__, __LINE__));
  r->texts = static_cast<char*>(satAllocZero(1, size + 3, __FILE__, __LINE__));
  if (r->themes == nullptr || r->texts == nullptr) return 0;
  char* p = r->texts;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t n = std::strlen(table->text[rank[k]]) + 1;
    std::memcpy(p, table->text[rank[k]], n);
    r->themes[k] = AtiTheme{share[k], p};
    p += n;
  }
  return 1;
}

int atiRate(AtiSession* session, AtiParaResult* r) {
  r->rating = static_cast<std::uint8_t*>(satAllocZero(1, kAtiRating, __FILE__, __LINE__));
  if (r->rating == nullptr) return 0;
  const bool trace = (session->settings->thmctr_atis & atist_LRNDB) != 0;
  if (g_running.matches == 0) {
    r->rating[15] = 255;
    if (trace) std::printf("\nLOGCOUNT = 0,%d", static_cast<int>(g_running.bytes));
  } else {
    const std::uint32_t q = g_running.bytes / g_running.matches;
    r->rating[15] = static_cast<std::uint8_t>(q < 255 ? q : 255);
    if (trace)
      std::printf("\nBYTECOUNT %d,%d,%d,%d\n", static_cast<int>(r->theme_count), static_cast<int>(g_running.bytes),
                  static_cast<int>(g_running.matches), static_cast<int>(q));
  }
  return 1;
}

int atiPara(AtiSession* session, char* text, std::uint32_t length) {
  if (length >= kParaLimit) length = kParaLimit;
  g_running.bytes += length;
  int ok = 0;
  if (session->result_count == session->result_capacity) {
    auto* grown = static_cast<AtiParaResult**>(
        satResize(session->results, 2 * session->result_capacity * sizeof(AtiParaResult*), __FILE__, __LINE__));
    if (grown == nullptr) return 0;
    for (std::uint32_t i = session->result_capacity; i < 2 * session->result_capacity; ++i) grown[i] = nullptr;
    session->results = grown;
    session->result_capacity *= 2;
  }
  void* probe = satAlloc(10000, __FILE__, __LINE__);
  if (probe == nullptr) return 0;
  satFree(probe);
  AtiParaResult*& slot = session->results[session->result_count];
  if (slot != nullptr) {  // a half-built result of a failed call
    atiFreeResult(session, slot);
    satFree(slot);
  }
  slot = static_cast<AtiParaResult*>(satAllocZero(1, sizeof(AtiParaResult), __FILE__, __LINE__));
  if (slot != nullptr) slot->block = satAllocZero(1, kAtiResultBlock, __FILE__, __LINE__);
  if (slot != nullptr && slot->block != nullptr) {
    slot->type = kAtiResultType;
    slot->output = session->settings->output_atis;
    if (text == nullptr) {
      ok = atiDocEnd(session, slot);
    } else {
      text[length == kParaLimit ? kParaLimit - 1 : length] = '\0';
      bool starts_lower = false;
      atiNormalize(session, text, length, &starts_lower);
      atiCandidates(session, &g_table, session->result_count);
      ok = atiRank(slot, &g_table);
      clear_table(&g_table);
      if (ok == 1) ++session->result_count;
    }
  }
  return ok;
}
