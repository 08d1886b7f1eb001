// Gists: ataGGen, ataGGet, ataaFree, atkaSelect, atkaindx (atagist.h).
#include "linguistic/atagist.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "linguistic/sat.h"

namespace {

// The length of a theme text up to its first blank.
std::size_t head_length(const char* text) {
  // Themes are compared only up to their first blank, so "bank account" and "bank" share the head
  // "bank", length 4.
  const char* blank = std::strchr(text, ' ');
  return blank == nullptr ? std::strlen(text) : static_cast<std::size_t>(blank - text);
}

// Work data of one selection, freed together.
struct Work {
  // Row p, column k holds paragraph p's score against document theme k, and stays zero where no
  // theme matched.
  std::uint32_t (*scores)[kAtkaThemes] = nullptr;  // per paragraph, per document theme
  std::uint32_t* totals = nullptr;
  std::uint32_t* column = nullptr;  // one theme's scores of every paragraph
  std::uint32_t* index = nullptr;
  std::uint32_t* candidates = nullptr;
  // Runs on every return of atkaSelect once `w` exists, including the early return when an
  // allocation fails, so each array already made is handed back to the library heap.
  ~Work() {
    satFree(scores);
    satFree(totals);
    satFree(column);
    satFree(index);
    satFree(candidates);
  }
};

}  // namespace

void atkaindx(std::uint32_t n, const std::uint32_t* values, std::uint32_t* index, std::uint32_t places) {
  for (std::uint32_t i = 0; i < n; ++i) index[i] = i;
  // The pass of i settles place i-1 and touches no place above it.
  const std::uint32_t last = places < n ? n - places : 0;
  // Each pass compares place i-1 with every place below it and swaps in any larger value. Example:
  // values {5,9,2} with places 1 give last 2, so only i=3 runs: j=2 swaps index to {0,2,1}, j=1
  // changes nothing, and index[2]=1 names the 9. The i >= 1 test keeps the unsigned counter from
  // wrapping.
  for (std::uint32_t i = n; i >= 1 && i > last; --i)
    for (std::uint32_t j = i; j >= 1; --j)
      if (values[index[i - 1]] < values[index[j - 1]]) std::swap(index[i - 1], index[j - 1]);
}

std::uint32_t atkaSelect(AtiSession*, AtiParaResult** results, std::uint32_t n, atkasw* sw, std::uint32_t* out) {
  if (n == 0 || results == nullptr || results[0] == nullptr || sw == nullptr || out == nullptr) return 0;
  // Probe the heap: a selection this large would not get its work data.
  void* probe = satAlloc(static_cast<std::size_t>(n) * 1000, __FILE__, __LINE__);
  // The probe of n x 1000 bytes is freed at once; it only decides whether to go on, and its
  // failure answers 0 like an empty choice.
  if (probe == nullptr) return 0;
  satFree(probe);

  std::uint32_t cutoff = sw->cutoff_atkasw;
  // A cutoff of 0 or above 16 takes all 16, and it is later cut to the document's theme count; a
  // mode of 0 becomes 3 and a nofm of 0 becomes 1.
  if (cutoff == 0 || cutoff > kAtkaThemes) cutoff = kAtkaThemes;
  const std::uint32_t mode = sw->mdid_atkasw == 0 ? 3 : sw->mdid_atkasw;
  const std::uint32_t nofm = sw->nofm_atkasw == 0 ? 1 : sw->nofm_atkasw;
  std::uint32_t fpar = sw->fpar_atkasw;
  // The automatic value becomes 0 for fewer than 11 paragraphs and 7 otherwise, which sets the
  // first-paragraph and following-paragraph bits but not the last-paragraph bit.
  if (fpar == kAtkaAuto) fpar = n < 11 ? 0 : 7;
  const bool debug = sw->debug_atkasw != 0;
  if (debug) {
    std::printf("\n\nDIGEST user settings:");
    std::printf("\n uswp->cutoff_atkasw = %d", cutoff);
    std::printf("\n uswp->mdid_atkasw   = %d", static_cast<int>(mode));
    std::printf("\n uswp->nofm_atkasw   = %d", static_cast<int>(nofm));
    std::printf("\n uswp->fpar_atkasw   = %d", static_cast<int>(fpar));
    std::printf("\n uswp->bnum_atkasw   = %d", sw->bnum_atkasw);
  }

  // The document's themes, cut at their first blank.
  AtiParaResult* doc = results[n];
  // The document's result sits at results[n], one past the paragraphs, so the caller passes n+1
  // readable entries.
  if (doc == nullptr || doc->theme_count == 0 || doc->themes == nullptr) return 0;
  const std::uint32_t themes = doc->theme_count;
  const std::uint32_t doc_total = doc->total;
  cutoff = std::min(cutoff, themes);
  if (debug) std::printf("\n (Document theme capacity: %u.", doc_total);
  // The cut is made in the document's own theme texts, so it stays after the selection returns.
  for (std::uint32_t k = 0; k < themes; ++k) {
    char* blank = std::strchr(doc->themes[k].text, ' ');
    if (blank != nullptr) *blank = '\0';
  }

  Work w;
  // Room for the per-theme picks of modes 2 and 3 (nofm x cutoff) or for every paragraph, doubled,
  // plus three for the position picks; the appends below still check count < room.
  const std::uint32_t room = std::max(nofm * cutoff, n) * 2 + 3;
  w.scores = static_cast<std::uint32_t(*)[kAtkaThemes]>(satAllocZero(n, sizeof(*w.scores), __FILE__, __LINE__));
  w.totals = static_cast<std::uint32_t*>(satAllocZero(n, sizeof(std::uint32_t), __FILE__, __LINE__));
  w.column = static_cast<std::uint32_t*>(satAllocZero(n, sizeof(std::uint32_t), __FILE__, __LINE__));
  w.index = static_cast<std::uint32_t*>(satAllocZero(n, sizeof(std::uint32_t), __FILE__, __LINE__));
  w.candidates = static_cast<std::uint32_t*>(satAllocZero(room, sizeof(std::uint32_t), __FILE__, __LINE__));
  if (w.scores == nullptr || w.totals == nullptr || w.column == nullptr || w.index == nullptr ||
      w.candidates == nullptr)
    return 0;

  // Scores: every paragraph theme against every leading document theme.
  for (std::uint32_t p = 0; p < n; ++p) {
    const AtiParaResult* r = results[p];
    if (r == nullptr) continue;
    const std::uint32_t cap = r->total;
    // pct is the paragraph's first rating byte, or 100 without a rating; base uses the smaller of
    // the paragraph's and the document's capacity.
    const std::uint32_t pct = r->rating != nullptr ? r->rating[0] : 100;
    const std::uint32_t base = std::min(cap, doc_total) * pct / 100;
    std::uint32_t* row = w.scores[p];
    std::uint32_t total = 0;
    if (debug) {
      std::printf("\n paragraph # %d atio_ptr ->%p", static_cast<int>(p), static_cast<const void*>(r));
      std::printf("\n\nAtiabs: Paragraph # %d", static_cast<int>(p + 1));
      std::printf(" (theme capacity: %d; T.W.percent: %d%%)", static_cast<int>(cap), static_cast<int>(pct));
    }
    for (std::uint32_t j = 0; j < r->theme_count; ++j) {
      const char* text = r->themes[j].text;
      const std::size_t len = head_length(text);
      const std::uint32_t share_j = r->themes[j].share;
      for (std::uint32_t k = 0; k < cutoff; ++k) {
        const char* dt = doc->themes[k].text;
        // A match needs the document theme enabled in use_atkasw and its cut text equal to the
        // paragraph theme's head, compared first by length, then by bytes.
        if (sw->use_atkasw[k] != 1 || std::strlen(dt) != len || std::strncmp(dt, text, len) != 0) continue;
        const std::uint32_t share_k = doc->themes[k].share;
        // Example: paragraph share 512, document share 256, capacity 40, document capacity 60, pct
        // 50. Modes 1 to 3 give 512 x 256 x 20 / 1024 = 2560; mode 4 gives the smaller share 256 x
        // base 20 / 1024 = 5. A later paragraph theme matching the same k overwrites the cell,
        // while both values stay in total.
        row[k] = mode == 4 ? std::min(share_k, share_j) * base / 1024 : share_j * share_k * (cap * pct / 100) / 1024;
        total += row[k];
        if (debug) std::printf("\n    match: doc.th.%2d p.th.%2d: %ld TOT %d", k, j, static_cast<long>(row[k]), total);
      }
      // In mode 3, after each paragraph theme every document theme already matched takes the
      // paragraph's running total, so a paragraph matching many themes ranks high in each of them.
      if (mode == 3)
        for (std::uint32_t k = 0; k < cutoff; ++k)
          if (row[k] != 0) row[k] = total;
    }
    w.totals[p] = total;
  }
  if (debug) {
    std::printf("\nAbstract: Paragraph total correlation score:");
    for (std::uint32_t p = 0; p < n; ++p) std::printf("\n     Paragraph %4d --> %d", p + 1, w.totals[p]);
  }

  std::uint32_t count = 0;
  if (mode == 1 || mode == 4) {
    // Example: nofm 3 and n 20 give m = 6; a bnum of 4 lowers it to 4, and a negative bnum sets no
    // limit.
    std::uint32_t m = nofm * n / 10;
    if (sw->bnum_atkasw >= 0) m = std::min(m, static_cast<std::uint32_t>(sw->bnum_atkasw));
    m = std::min(m, n);
    // Only the top m places are read (all of them for the debug listing).
    atkaindx(n, w.totals, w.index, debug ? n : m);
    if (debug)
      for (std::uint32_t i = 0; i < n; ++i) std::printf("\n    Paragraph %d ranks %d.", w.index[i] + 1, n - i);
    for (std::uint32_t i = 0; i < m; ++i) w.candidates[count++] = w.index[n - 1 - i];
  } else {
    for (std::uint32_t k = 0; k < cutoff; ++k) {
      for (std::uint32_t p = 0; p < n; ++p) w.column[p] = w.scores[p][k];
      // Only nofm places are settled for each theme, and zero scores are skipped below, so a theme
      // that no paragraph matched adds nothing.
      atkaindx(n, w.column, w.index, nofm);
      for (std::uint32_t i = 0; i < nofm && i < n; ++i) {
        const std::uint32_t p = w.index[n - 1 - i];
        if (w.column[p] == 0) {
          if (debug) std::printf("Warning: atkaindx(): maximum=0 ignored. i=%d\n", static_cast<int>(p));
          continue;
        }
        if (count < room) w.candidates[count++] = p;
      }
    }
  }

  // Position options.
  if (fpar != 0) {
    // first stays n when every total is 0, which blocks the first-paragraph and
    // following-paragraph picks; the last paragraph needs its own nonzero total.
    std::uint32_t first = n;
    for (std::uint32_t p = 0; p < n; ++p)
      if (w.totals[p] != 0) {
        first = p;
        break;
      }
    if (first < n && (fpar & kAtkaFirst) != 0 && count < room) w.candidates[count++] = first;
    if (first + 1 < n && (fpar & kAtkaSecond) != 0 && count < room) w.candidates[count++] = first + 1;
    if ((fpar & kAtkaLast) != 0 && w.totals[n - 1] != 0 && count < room) w.candidates[count++] = n - 1;
  }

  std::sort(w.candidates, w.candidates + count);
  // Sorting and then unique leave ascending distinct indices, so a paragraph picked for several
  // themes or also by position appears once.
  count = static_cast<std::uint32_t>(std::unique(w.candidates, w.candidates + count) - w.candidates);
  // Choosing every paragraph counts as no gist: 0 is answered and out is not written.
  if (count >= n) return 0;
  std::copy(w.candidates, w.candidates + count, out);
  if (debug) {
    std::printf("\n\n\t\tABSTRACT FINAL SELECTION\n");
    for (std::uint32_t i = 0; i < count; ++i) std::printf("\n        Paragraph # %d", out[i] + 1);
  }
  return count;
}

void ataaFree(AtaHandle* handle) {
  if (handle == nullptr) return;
  // The payload is the holder array whose first slot points to the numbers array made by ataGGen.
  auto** holder = static_cast<std::uint32_t**>(handle->payload);
  if (holder != nullptr) {
    satFree(holder[0]);
    satFree(holder);
  }
  // The self word is cleared before the block is freed, so the block's first word no longer names
  // the block itself.
  handle->self = nullptr;
  satFree(handle);
}

int ataGGen(AtiSession* session, AtaHandle** out, int formula, int max_topics, int options, int percent, int depth) {
  if (session == nullptr || session->settings == nullptr || out == nullptr) return kAtaNothing;
  const atis* set = session->settings;
  if (set->atits != nullptr && set->atits->AbsFormula_atits != 0) {
    const atits* t = set->atits;
    max_topics = t->AbsMaxTopics_atits;
    percent = t->AbsMaxPercent_atits;
    depth = t->AbsDepth_atits;
    // The position bits come from the settings flags alone: ABSF1 gives bit 2 (first paragraph)
    // and ABSFL gives bit 8 (last paragraph); the caller's options, bit 0x10 included, are
    // dropped.
    options = ((set->thmctr_atis & atist_ABSF1) != 0 ? 2 : 0) + ((set->thmctr_atis & atist_ABSFL) != 0 ? 8 : 0);
    switch (t->AbsFormula_atits) {
      case 4: formula = 8; break;
      case 3: formula = 4; break;
      case 2: formula = 2; break;
      default: formula = 1;
    }
  }
  if (formula != 1 && formula != 2 && formula != 4 && formula != 8) formula = 1;
  if (max_topics > static_cast<int>(kAtkaThemes)) max_topics = kAtkaThemes;
  // Options without any of the low five bits become 1, a value with none of the position bits
  // atkaSelect reads; percent is held to 1..10 and a depth of 0 means 99.
  if ((options & 0x1f) == 0) options = 1;
  if (percent == 0) percent = 1;
  if (percent > 10) percent = 10;
  if (depth == 0) depth = 99;

  const std::uint32_t results = session->result_count;
  // At least one slot is made, so a session with no results still gets a readable handle with
  // count 0.
  const std::uint32_t slots = std::max<std::uint32_t>(results, 1);
  auto* h = static_cast<AtaHandle*>(satAllocZero(1, sizeof(AtaHandle), __FILE__, __LINE__));
  auto** holder = static_cast<std::uint32_t**>(satAllocZero(slots, sizeof(std::uint32_t*), __FILE__, __LINE__));
  auto* numbers = static_cast<std::uint32_t*>(satAllocZero(slots, sizeof(std::uint32_t), __FILE__, __LINE__));
  auto* scratch = static_cast<std::uint32_t*>(satAllocZero(slots, sizeof(std::uint32_t), __FILE__, __LINE__));
  if (h == nullptr || holder == nullptr || numbers == nullptr || scratch == nullptr) {
    satFree(h);
    satFree(holder);
    satFree(numbers);
    satFree(scratch);
    return kAtaNoMemory;
  }
  h->self = h;
  h->session = session;
  h->release = ataaFree;
  holder[0] = numbers;
  h->payload = holder;

  atkasw sw{};
  sw.cutoff_atkasw = static_cast<std::uint8_t>(max_topics);
  // Formula values 1, 2, 4 and 8 become modes 1 to 4; max_topics and percent are narrowed to
  // bytes.
  sw.mdid_atkasw = formula == 1 ? 1 : formula == 2 ? 2 : formula == 4 ? 3 : 4;
  sw.nofm_atkasw = static_cast<std::uint8_t>(percent);
  sw.fpar_atkasw = static_cast<std::uint8_t>(options);
  sw.bnum_atkasw = depth;
  sw.debug_atkasw = 0;
  std::memset(sw.use_atkasw, 1, sizeof(sw.use_atkasw));
  // With bit 0x10 a document theme takes part only when its share x document capacity reaches
  // twice ParMin_atits. Example: ParMin 100 gives 200; share 3 with capacity 50 gives 150, so the
  // theme is left out.
  if ((options & 0x10) != 0 && results > 0 && session->results[results - 1] != nullptr) {
    const AtiParaResult* doc = session->results[results - 1];
    const std::uint32_t k_max = std::min<std::uint32_t>(kAtkaThemes, doc->theme_count);
    const std::int64_t floor = 2 * static_cast<std::int64_t>(set->atits != nullptr ? set->atits->ParMin_atits : 0);
    for (std::uint32_t k = 0; k < k_max; ++k)
      sw.use_atkasw[k] = static_cast<std::int64_t>(doc->themes[k].share) * doc->total >= floor ? 1 : 0;
  }

  h->position = 0;
  // The session's last result is the document's, so results - 1 paragraphs are chosen from;
  // scratch has results slots, more than atkaSelect can fill.
  h->count = results == 0 ? 0 : atkaSelect(session, session->results, results - 1, &sw, scratch);
  // Indices become 1-based paragraph numbers; only numbers stays with the handle.
  for (std::uint32_t i = 0; i < h->count; ++i) numbers[i] = scratch[i] + 1;
  satFree(scratch);
  *out = h;
  return kAtaDone;
}

int ataGGet(AtaHandle* handle, std::uint32_t n, std::uint32_t* numbers, std::uint32_t* got) {
  if (handle == nullptr || handle->self != handle || numbers == nullptr || got == nullptr) return kAtaNothing;
  auto** holder = static_cast<std::uint32_t**>(handle->payload);
  if (holder == nullptr || holder[0] == nullptr) return kAtaNothing;
  *got = 0;
  while (*got < n && handle->position < handle->count) numbers[(*got)++] = holder[0][handle->position++];
  // Example: with count 5 and n 3, the first call copies 3 and answers 2, the second copies 2 and
  // answers 1, and later calls copy nothing and answer 1.
  return handle->position < handle->count ? kAtaMore : kAtaDone;
}
