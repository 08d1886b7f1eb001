// Japanese documents for the HTML filter (see drgc.h).
#include <algorithm>
#include <cstring>

#include "document/drgc.h"

namespace {

constexpr unsigned char kEsc = 0x1B;

enum class Found { kNone, kJis, kSjis, kEuc };

// Looks at the bytes from `p` (at least 3 remain): what they decide, and
// moves p past the bytes looked at.
Found scan_one(const unsigned char*& p, bool& boundary) {
  const unsigned char c = *p++;
  // An escape followed by '$' and then 'B' or '@' decides ISO-2022-JP; any other escape decides
  // nothing, and the bytes read after it are not looked at again.
  if (c == kEsc) {
    const unsigned char d = *p++;
    if (d == 0x24) {
      const unsigned char e = *p++;
      if (e == 0x42 || e == 0x40) return Found::kJis;
    }
    return Found::kNone;
  }
  // An ASCII byte sets boundary, so the next high byte may begin a character; the tests of 0xA1 to
  // 0xDF and 0xE0 up below apply only there.
  if (c <= 0x7E) {
    boundary = true;
    return Found::kNone;
  }
  // A Shift-JIS trail byte after 0x8E decides Shift-JIS; these ranges leave out 0xA1 to 0xDF. For
  // example 0x8E 0x41 decides, while 0x8E 0xB1 does not.
  if (c == 0x8E) {
    const unsigned char d = *p++;
    if ((d >= 0x40 && d <= 0x7E) || (d >= 0x80 && d <= 0xA0) || (d >= 0xE0 && d <= 0xFC)) return Found::kSjis;
    return Found::kNone;
  }
  if (c >= 0x81 && c <= 0x9F) return Found::kSjis;
  // A following 0xFD or 0xFE decides EUC, and one at or below 0xA0 decides Shift-JIS. Otherwise
  // the pair is consumed and boundary clears, so until the next ASCII byte only the tests above
  // can decide.
  if (boundary && c >= 0xA1 && c <= 0xDF) {
    const unsigned char d = *p++;
    if (d == 0xFD || d == 0xFE) return Found::kEuc;
    if (d <= 0xA0) return Found::kSjis;
    boundary = false;
    return Found::kNone;
  }
  // Unlike the branch above, a pair that decides nothing here leaves boundary set.
  if (boundary && c >= 0xE0) {
    const unsigned char d = *p++;
    if (d <= 0xA0) return Found::kSjis;
    return Found::kNone;
  }
  return Found::kNone;
}

}  // namespace

// The database set and its number come from the session's language; drgcjcheck or drgcjdetect
// fills in the rest.
int drgcjinit(KernelHandle* kh, DrgcJa* j) {
  j->kh = kh;
  j->shift = 0;
  j->det_lang = nullptr;
  j->detected = 0;
  j->det_cs = nullptr;
  j->db_cs = langcsget(kh->lang);
  j->db_id = langcsnum(j->db_cs);
  return 0;
}

// For any other database set, detected stays 0, which drgccopy treats as a plain copy and the
// filter as nothing to convert.
int drgcjcheck(DrgcJa* j, Druvf* raw) {
  if (j->db_id == kDrgcEuc || j->db_id == kDrgcSjis) return drgcjdetect(j, raw);
  j->detected = 0;
  j->det_cs = nullptr;
  return 0;
}

int drgcjdetect(DrgcJa* j, Druvf* raw) {
  unsigned char win[kDrgcWindow];
  // Up to two unscanned bytes from the window's end are carried to its front for the next read.
  std::size_t kept = 0;
  bool boundary = true;
  Found found = Found::kNone;
  while (found == Found::kNone) {
    const int got = druvfread(raw, win + kept, static_cast<std::int32_t>(kDrgcWindow - kept));
    if (got < 0) return 1;
    // When the input ends undecided, EUC is chosen; an empty document is read as EUC too.
    if (got == 0) {
      found = Found::kEuc;
      break;
    }
    const std::size_t have = kept + static_cast<std::size_t>(got);
    const unsigned char* p = win;
    while (found == Found::kNone && static_cast<std::size_t>(win + have - p) >= 3) found = scan_one(p, boundary);
    // Scanning stops with fewer than three bytes left, since scan_one may read three. For example,
    // if p stops at win+1022 of 1024, two bytes move to the front and the next read asks for 1022.
    kept = static_cast<std::size_t>(win + have - p);
    std::memmove(win, p, kept);
  }
  switch (found) {
    // ISO-2022-JP has no runtime set and is converted by arithmetic, so det_cs stays null.
    case Found::kJis:
      j->detected = kDrgcJis;
      j->det_lang = nullptr;
      j->det_cs = nullptr;
      break;
    case Found::kSjis:
      j->detected = kDrgcSjis;
      j->det_lang = langfind("JAPANESE_JAPAN.JA16SJIS");
      j->det_cs = langcsfind("JA16SJIS");
      break;
    default:
      j->detected = kDrgcEuc;
      j->det_lang = langfind("JAPANESE_JAPAN.JA16EUC");
      j->det_cs = langcsfind("JA16EUC");
      break;
  }
  return 0;
}

int drgccopy(DrgcJa* j, Druvf* from, Druvf* to) {
  // A non-null det_cs means EUC or Shift-JIS was detected and the runtime converts it. JIS goes
  // through the arithmetic walk toward the database set. Anything else is copied.
  DrgcPiece conv = drgcplain;
  if (j->det_cs != nullptr) {
    conv = drgcnls;
  } else if (j->detected == kDrgcJis && j->db_id == kDrgcEuc) {
    conv = drgcjis2euc;
  } else if (j->detected == kDrgcJis && j->db_id == kDrgcSjis) {
    conv = drgcjis2sjis;
  }
  unsigned char win[kDrgcWindow];
  unsigned char out[kDrgcOut];
  std::size_t kept = 0;
  bool at_end = false;
  for (;;) {
    int got = 0;
    // Reads refill only the window's free tail and stop once a read answers 0.
    if (!at_end && kept < kDrgcWindow) {
      got = druvfread(from, win + kept, static_cast<std::int32_t>(kDrgcWindow - kept));
      if (got < 0) return 1;
      at_end = got == 0;
    }
    // A converter may take fewer bytes than the window holds (its output
    // grows by up to three bytes a byte), so what it kept when the input
    // ends is converted too; only bytes it cannot take at all (an
    // incomplete character at the very end) are dropped.
    if (at_end && kept == 0) return 0;
    const std::size_t have = kept + static_cast<std::size_t>(got);
    std::size_t n = 0;
    // Bytes the converter leaves unconsumed, such as a character cut by the window's edge or input
    // with no output room, stay in the window for the next round.
    const unsigned char* used = conv(j, win, have, out, sizeof out, &n);
    if (n > 0 && druvfwrite(to, out, static_cast<std::int32_t>(n)) != static_cast<int>(n)) return 1;
    // When nothing was consumed, the copy ends: at the end of input, or with a full window that a
    // further round would only see again.
    if (used == win && (at_end || have == kDrgcWindow)) return 0;
    kept = static_cast<std::size_t>(win + have - used);
    std::memmove(win, used, kept);
  }
}

const unsigned char* drgcnls(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst, std::size_t size,
                             std::size_t* out) {
  *out = 0;
  // take is capped so that take times factor bytes fit the output; factor 3 and size 2048 allow
  // 682. A factor of 0 or below consumes nothing.
  const int factor = langratio(j->db_cs, j->det_cs);
  if (factor <= 0) return src;
  std::size_t take = std::min(size / static_cast<std::size_t>(factor), len);
  // langblen trims take to whole characters.
  take = langblen(j->det_lang, reinterpret_cast<const char*>(src), take);
  // Runs of single bytes are copied (both sets hold ASCII alike); runs of
  // multi-byte characters go through the runtime, and since such a run
  // holds no '?' of its own, every '?' that comes back stands for a
  // character the database set lacks, which becomes a blank: the lexers
  // read '?' as the end of a sentence.
  std::size_t i = 0;
  std::size_t w = 0;
  while (i < take) {
    std::size_t k = i;
    const bool multi = src[i] >= 0x80;
    while (k < take && (src[k] >= 0x80) == multi) {
      // langiterr gives each character's length, which may run past take, hence the clamp below.
      k += multi ? langiterr(j->det_lang, reinterpret_cast<const char*>(src + k), take - k) : 1;
    }
    k = std::min(k, take);
    if (!multi) {
      std::memcpy(dst + w, src + i, k - i);
      w += k - i;
    } else {
      lang::Area area{};
      const int got = langconvert(reinterpret_cast<char*>(dst + w), size - w, j->db_cs,
                                  reinterpret_cast<const char*>(src + i), k - i, j->det_cs, &area);
      // On failure, consumption stops at the run's start, so drgccopy meets that run again.
      if (got < 0) break;
      for (int q = 0; q < got; ++q) {
        if (dst[w + static_cast<std::size_t>(q)] == '?') dst[w + static_cast<std::size_t>(q)] = ' ';
      }
      w += static_cast<std::size_t>(got);
    }
    i = k;
  }
  *out = w;
  return src + i;
}

namespace {

// The ISO-2022-JP walk shared by both targets.
template <bool kToEuc>
const unsigned char* jis_walk(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                              std::size_t size, std::size_t* out) {
  // j->shift carries the escape state across calls, so a window may end anywhere between escapes.
  const unsigned char* p = src;
  const unsigned char* const end = src + len;
  std::size_t w = 0;
  while (p < end && w < size) {
    const unsigned char c = *p;
    if (c == kEsc) {
      // An escape cut by the window's end is left for the next call.
      if (end - p < 3) break;
      if (p[1] == 0x24 && (p[2] == 0x42 || p[2] == 0x40)) {
        j->shift = 1;
      } else if (p[1] == 0x28 && p[2] == 0x49) {
        j->shift = 2;
      } else if (p[1] == 0x28 && (p[2] == 0x42 || p[2] == 0x4A)) {
        j->shift = 0;
      } else {
        // Only the ESC is consumed; state 3 then drops the bytes after it.
        j->shift = 3;
        ++p;
        continue;
      }
      p += 3;
      continue;
    }
    switch (j->shift) {
      case 1: {
        // A two-byte character that is cut off, or whose output does not fit, stays unconsumed.
        if (end - p < 2 || size - w < 2) {
          *out = w;
          return p;
        }
        const unsigned j1 = p[0];
        const unsigned j2 = p[1];
        if (kToEuc) {
          // For example, 0x30 0x21 becomes 0xB0 0xA1.
          dst[w] = static_cast<unsigned char>(j1 + 0x80);
          dst[w + 1] = static_cast<unsigned char>(j2 + 0x80);
        } else {
          // For example, 0x30 0x21: (0x31>>1)+0x70 gives 0x88, and the even first byte adds 0x7E,
          // giving 0x9F. For 0x31 0x21 the result is 0x89 0x40.
          dst[w] = static_cast<unsigned char>(((j1 + 1) >> 1) + (j1 < 0x5F ? 0x70 : 0xB0));
          dst[w + 1] = static_cast<unsigned char>(j2 + ((j1 & 1) == 0 ? 0x7E : (j2 > 0x5F ? 0x20 : 0x1F)));
        }
        w += 2;
        p += 2;
        break;
      }
      case 2:
        // Half-width katakana is the byte with its high bit set, so 0x31 becomes 0xB1; EUC
        // prefixes it with 0x8E, which needs two bytes of room.
        if (kToEuc) {
          if (size - w < 2) {
            *out = w;
            return p;
          }
          dst[w++] = 0x8E;
        }
        dst[w++] = static_cast<unsigned char>(c | 0x80);
        ++p;
        break;
      case 3:
        // An unknown escape: its intermediate bytes, then its final byte.
        if (c >= 0x30) j->shift = 0;
        ++p;
        break;
      default:
        // In single-byte state the byte is copied as it stands.
        dst[w++] = c;
        ++p;
        break;
    }
  }
  *out = w;
  return p;
}

}  // namespace

const unsigned char* drgcjis2euc(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                                 std::size_t size, std::size_t* out) {
  return jis_walk<true>(j, src, len, dst, size, out);
}

const unsigned char* drgcjis2sjis(DrgcJa* j, const unsigned char* src, std::size_t len, unsigned char* dst,
                                  std::size_t size, std::size_t* out) {
  return jis_walk<false>(j, src, len, dst, size, out);
}

const unsigned char* drgcplain(DrgcJa*, const unsigned char* src, std::size_t len, unsigned char* dst, std::size_t size,
                               std::size_t* out) {
  // Only what fits the output is consumed, and drgccopy carries the rest; its 1024-byte window
  // always fits the 2048-byte output.
  const std::size_t n = std::min(len, size);
  std::memcpy(dst, src, n);
  *out = n;
  return src + n;
}
