// The writers' helpers: drxrkeys, drxrpov (drxr.h).
#include "linguistic/kernel/drxr.h"

#include <algorithm>
#include <cstring>

#include "document/drga.h"
#include "kernel/drdobj.h"
#include "platform/nls/lang.h"

// A single-part key's length is not limited here: the callers bind it whole, so only keys with two
// or more parts fail on an overlong part.
int drxrkeys(KernelHandle* kh, const char* key, char (*parts)[kDrxrKeyPart], std::uint32_t* count) {
  // If there is no kernel handle or it has no language handle, the default language's character
  // handling is used.
  const lang::Handle* lh = kh != nullptr && kh->lang != nullptr ? kh->lang : langdefault();
  lang::Iter it{};
  it.start(lh, key, std::strlen(key));
  std::uint32_t n = 0;  // index of the current part
  std::size_t len = 0;  // bytes in the current part
  bool overlong = false;
  parts[0][0] = '\0';
  while (!it.at_end()) {
    if (it.is_single() && it.is(',')) {
      // Reaching n == 16 means a 17th part has started, so the split fails right away.
      if (++n == kDrxrKeyParts) return 1;
      len = 0;
      parts[n][0] = '\0';
      it.next();
      continue;
    }
    // The backslash is dropped and the next character is copied literally, even if it is a comma;
    // a trailing backslash is simply dropped.
    if (it.is_single() && it.is('\\')) {
      it.next();
      if (it.at_end()) break;
    }
    const std::size_t bytes = it.len();
    // A character that would push the part past 64 bytes is never copied in part; it is skipped
    // and the part is marked overlong.
    if (len + bytes > kDrxrKeyPart - 1) {
      overlong = true;
    } else {
      std::memcpy(&parts[n][len], it.pos, bytes);
      len += bytes;
      parts[n][len] = '\0';
    }
    it.next();
  }
  if (overlong && n > 0) return 1;
  *count = n + 1;
  return 0;
}

int drxrtext(void* filter, std::int32_t offset, std::int32_t length, char* gist, std::uint32_t* gist_length) {
  auto seek = drdslot<DrgSeek>(filter, kDrdClassFilter, 4);
  auto read = drdslot<DrgRead>(filter, kDrdClassFilter, 3);
  // The filter is sought from the start (mode 0) to the offset; reads then continue from there.
  if (seek(filter, offset, 0) != 0) return 1;
  char piece[kDrxrPiece];
  for (std::int32_t left = length; left > 0;) {
    // Length 25,000 gives reads of 10,000, 10,000 and 5,000.
    const std::int32_t want = std::min<std::int32_t>(left, static_cast<std::int32_t>(kDrxrPiece));
    std::int32_t got = 0;
    if (read(filter, piece, want, &got) != 0) return 1;
    // The reported count is clamped to what was asked, so a bad answer cannot overrun `piece`.
    got = std::clamp<std::int32_t>(got, 0, want);
    // For example, with 63,990 bytes in use and 10,000 read, room is 8 and only 8 bytes are kept.
    const std::uint32_t room = *gist_length < kDrxrGistBound ? kDrxrGistBound - *gist_length : 0;
    const std::uint32_t take = std::min(room, static_cast<std::uint32_t>(got));
    std::memcpy(gist + *gist_length, piece, take);
    *gist_length += take;
    left -= want;
  }
  return 0;
}

namespace {

// Returns the length of the text's first word, so themes are matched on that word alone.
std::size_t head_length(const char* text) {
  const char* blank = std::strchr(text, ' ');
  return blank == nullptr ? std::strlen(text) : static_cast<std::size_t>(blank - text);
}

}  // namespace

void drxrpov(AtiSession* session, DrxrPov* pov) {
  std::memset(pov, 0, sizeof(*pov));
  if (session == nullptr || session->result_count == 0) return;
  const AtiParaResult* doc = session->results[session->result_count - 1];
  if (doc == nullptr) return;
  const std::uint32_t themes = std::min<std::uint32_t>(doc->theme_count, kDrxrPovThemes);
  // The condition p + 1 excludes the last result, which is the document's own.
  for (std::uint32_t p = 0; p + 1 < session->result_count; ++p) {
    const AtiParaResult* r = session->results[p];
    if (r == nullptr) continue;
    const std::uint32_t a = r->total;
    for (std::uint32_t j = 0; j < r->theme_count; ++j) {
      const char* text = r->themes[j].text;
      const std::size_t len = head_length(text);
      std::uint32_t t = 0;
      while (t < themes &&
             (head_length(doc->themes[t].text) != len || std::strncmp(doc->themes[t].text, text, len) != 0))
        ++t;
      if (t == themes) continue;
      // The share (0..255) becomes a percent first; total 400 and share 128 give 50%, then a score
      // of 200.
      const std::uint32_t score = a * (r->themes[j].share * 100U / 255U) / 100U;
      std::uint32_t low = 0;
      for (std::uint32_t s = 1; s < kDrxrPovSlots; ++s)
        if (pov->scores[t][s] < pov->scores[t][low]) low = s;
      // A zero score never fills a slot, so slots fill in index order and any empty slot scores 0.
      const bool better =
          score > pov->scores[t][low] || (score == pov->scores[t][low] && score != 0 && a > pov->weights[t][low]);
      if (!better) continue;
      pov->paragraphs[t][low] = p;
      pov->scores[t][low] = score;
      pov->weights[t][low] = a;
      const std::size_t name = std::min<std::size_t>(len, kDrxrPovName - 1);
      std::memcpy(pov->names[t], doc->themes[t].text, name);
      pov->names[t][name] = '\0';
    }
  }
  for (std::uint32_t t = 0; t < kDrxrPovThemes; ++t) {
    // If slot 0 is empty the theme had no candidates, so its ranking stays all zero.
    if (pov->scores[t][0] == 0) continue;
    std::uint8_t* rank = pov->rankings[t];
    std::uint32_t ranked = 1;
    rank[0] = 1;
    for (std::uint32_t s = 1; s < kDrxrPovSlots && pov->scores[t][s] != 0; ++s) {
      std::uint32_t at = ranked;
      for (std::uint32_t i = 0; i < ranked; ++i) {
        const std::uint32_t r = rank[i] - 1U;
        // The order is by score, then by weight, both descending; ties keep the earlier slot
        // first.
        if (pov->scores[t][r] < pov->scores[t][s] ||
            (pov->scores[t][r] == pov->scores[t][s] && pov->weights[t][r] < pov->weights[t][s])) {
          at = i;
          break;
        }
      }
      std::memmove(&rank[at + 1], &rank[at], ranked - at);
      // Rankings store slot numbers 1 to 10, so a 0 can mark an unused place.
      rank[at] = static_cast<std::uint8_t>(s + 1);
      ++ranked;
    }
  }
}
