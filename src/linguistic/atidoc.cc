// The document end (see atipara.h): the accumulator's top list becomes the
// document's themes, ordered by share, with the rating vector.
//
// An empty top list gives a document result without themes that
// succeeds: an empty or themeless document is a document all the same, and
// its rating reads as "no themes" (ataRating).
#include <cstring>
#include <utility>

#include "linguistic/atiacc.h"
#include "linguistic/atipara.h"
#include "linguistic/atis.h"
#include "linguistic/atwork.h"
#include "linguistic/sat.h"

namespace {

// One theme of the document while it is consolidated.
struct DocTheme {
  char top[kAtAccText];  // the top text, "term <parent>"
  std::uint32_t share;   // its share, changed by the merges
};

// Builds the result's entries and text block from the themes with a
// non-zero share, heaviest first.
int final_list(AtiSession* session, AtiParaResult* r, DocTheme* t, std::uint32_t count) {
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if (t[i].share != 0) t[kept++] = t[i];
  for (std::uint32_t i = 0; i < kept; ++i)
    for (std::uint32_t j = i + 1; j < kept; ++j)
      if (t[j].share > t[i].share) std::swap(t[i], t[j]);
  if ((session->settings->thmctr_atis & atist_FRCPLC) != 0 && kept > 16) kept = 16;
  std::uint32_t size = 0;
  for (std::uint32_t i = 0; i < kept; ++i) size += static_cast<std::uint32_t>(std::strlen(t[i].top)) + 1;
  r->theme_count = static_cast<std::uint8_t>(kept);
  r->text_size = static_cast<std::uint16_t>(size);
  if (kept == 0) return 1;
  r->texts = static_cast<char*>(satAlloc(size, __FILE__, __LINE__));
  if (r->texts == nullptr) return 0;
  char* p = r->texts;
  for (std::uint32_t i = 0; i < kept; ++i) {
    const std::size_t n = std::strlen(t[i].top) + 1;
    std::memcpy(p, t[i].top, n);
    r->themes[i] = AtiTheme{static_cast<std::uint16_t>(t[i].share), p};
    p += n;
  }
  return 1;
}

}  // namespace

int atiDocEnd(AtiSession* session, AtiParaResult* r) {
  atiaccTop();
  ++session->result_count;
  const std::uint32_t out = session->settings->output_atis;
  if ((out & atiso_ERRTHM) == 0 && (out & kAtisOutThemeMask) == 0) return 1;
  const AtWork& w = atWork();
  const std::uint32_t count = w.top_count < 0 ? 0 : static_cast<std::uint32_t>(w.top_count);
  if (count > kAtiMaxThemes) return 0;
  if (count > 0) {
    r->themes = static_cast<AtiTheme*>(satAllocZero(count, sizeof(AtiTheme), __FILE__, __LINE__));
    if (r->themes == nullptr) return 0;
  }
  r->total = static_cast<std::uint32_t>(w.top_total);
  if (atiRate(session, r) == 0) return 0;
  DocTheme t[kAtiMaxThemes];
  for (std::uint32_t i = 0; i < count; ++i) {
    std::memcpy(t[i].top, w.top_texts + i * kAtAccText, kAtAccText);
    t[i].top[kAtAccText - 1] = '\0';
    t[i].share = w.top_shares[i];
  }
  return final_list(session, r, t, count);
}
