// The Korean lexer: creation, bind with the loading of the dictionaries,
// modes, documents and query texts, the segment-driven next tokens, the
// refill of the document buffer, and the Hanja readings.
//
// Layout of one batch, as the basic lexer's:
//   token array   [0] [1] ... [n-1]
//   text buffer   TEXT0 \0 TEXT1 \0 ...
// A segment holds up to 62 bytes, more than the 32-byte reserve the loop
// keeps free; so the tokens of one segmentation go into the batch only
// when all of them fit the buffer (otherwise the batch ends and the same
// text is segmented again at the next call).
#include "lexer/drlk.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drlrec_internal.h"
#include "platform/core/env.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drl\\drlk";

constexpr DrlOps kOps = {drlkbind, drlkmode, drlksrc, drlkstart, drlkquery, drlktkn, drlknop, drlkfree};

DrlkLexer* korean(void* lexer) { return static_cast<DrlkLexer*>(lexer); }

int state_error(DrlkLexer* lx, int line, int value) {
  druehook(value);
  return druepushint(lx->kh, 0, kDrlkErrState, 2, kSrc, line, {plat::arg_int(value)});
}

// Characters in the first n bytes of EUC-KR text: a byte with the high bit
// begins a two-byte character.
std::int32_t chars(const unsigned char* text, std::int32_t n) {
  std::int32_t c = 0;
  for (std::int32_t i = 0; i < n; ++c) i += (text[i] >= 0x80 && i + 1 < n) ? 2 : 1;
  return c;
}

// The characters before byte n of EUC-KR text, as chars(text, n) counts
// them, for n rising: counted on from the last place asked instead of
// from the start.  A count of n bytes sees the same character starts
// below n as one of more bytes (only the last character can differ, as a
// lead byte before the end), so the characters met so far stay good for
// every n past the start of the last of them.  A place before that, or
// past `limit` (the bytes the text holds), is counted by chars.  The
// first `even` bytes, when they are known to be two-byte characters, and
// the first `single` bytes, when they are known to be single bytes, are
// counted without reading them.
struct DrlkCount {
  const unsigned char* text;
  std::int32_t limit;
  std::int32_t& next;       // first byte of the next character
  std::int32_t& last;       // first byte of the one before it; -1 none
  std::int32_t& count;      // characters before `next`
  std::int32_t even = 0;    // the bytes before it are two-byte characters (a lead byte at each even place)
  std::int32_t single = 0;  // the bytes before it are below 0x80
  std::int32_t before(std::int32_t n) {
    if (n <= even) return (n + 1) / 2;
    if (n <= single) return n;
    if (n <= last || n > limit) return chars(text, n);
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    while (next < n) {
      if (n - next >= 8) {
        // Eight bytes before n (and so before the limit) that are all lead
        // bytes are four characters, all single bytes eight.
        std::uint64_t word;
        std::memcpy(&word, text + next, sizeof word);
        if ((word & kHighs) == kHighs) {
          last = next + 6;
          next += 8;
          count += 4;
          continue;
        }
        if ((word & kHighs) == 0) {
          last = next + 7;
          next += 8;
          count += 8;
          continue;
        }
      }
      last = next;
      next += text[next] >= 0x80 && next + 1 < limit ? 2 : 1;
      ++count;
    }
    return count;
  }
  // chars(text + s, n): when s begins a character of the text, the text's
  // characters from s to s + n.
  std::int32_t span(std::int32_t s, std::int32_t n) {
    const std::int32_t from = before(s);
    if (s + n <= single) return n;
    if (s + n <= limit && (s <= even ? s % 2 == 0 : next == s)) return before(s + n) - from;
    return chars(text + s, n);
  }
};

// The lexer's text counted on by a stretch's count from lx->pos (`here`):
// when the text's count has reached lx->pos, the stretch's characters are
// the text's (both end at the text's limit), so the text is not read
// again for them.
void carry(DrlkLexer* lx, const DrlkCount& here) {
  if (lx->counted_next != lx->pos || here.last < 0) return;
  lx->counted_next = lx->pos + here.next;
  lx->counted_last = lx->pos + here.last;
  lx->counted += here.count;
}

// Forgets the characters counted of the lexer's text (it changed).
void recount(DrlkLexer* lx) {
  lx->counted_next = 0;
  lx->counted_last = -1;
  lx->counted = 0;
}

// Every attribute of the preference must have a code from 1 to 7.
int read_settings(DrlkLexer* lx) {
  DrdIter* it = nullptr;
  if (drdpopen(lx->kh, lx->pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    if (a->code >= 1 && a->code <= 7) continue;
    druehook(a->code);
    rc = druepushint(lx->kh, 0, kDrlkErrUnknownAttr, 2, kSrc, __LINE__, {plat::arg_int(a->code)});
  }
  drdpclose(it);
  return rc;
}

// The dictionary folder: VELMOR_HOME without one trailing '/', then
// "/zyn73/data/"; when VELMOR_HOME is unset or empty, the folder the
// build made the dictionaries in (DOVRANE_KOREAN_DIR), as the stemming
// lexicons are found without ZYN73.  0; 1 with 11101 when the value does
// not fit its buffer (a cut value would name another folder).
int data_dir(DrlkLexer* lx, std::string* dir) {
  char home[kDrlkHomeSize];
  const int len = plat::platenv("VELMOR_HOME", home, sizeof home, nullptr);
  if (len == -2) {
    druehook(kDrlkErrFile);
    return druepush(lx->kh, 0, kDrlkErrFile, plat::kKindError, {plat::arg_text("$VELMOR_HOME/zyn73/data/")});
  }
  if (len <= 0) {
    dir->assign(DOVRANE_KOREAN_DIR);
    if (dir->empty() || dir->back() != '/') dir->push_back('/');
    return 0;
  }
  dir->assign(home);
  if (dir->back() == '/') dir->pop_back();
  dir->append(kDrlkDataDir);
  return 0;
}

// Makes and loads the morphology.  0; 1 (the lexer then holds none).
int load(DrlkLexer* lx) {
  std::string dir;
  if (data_dir(lx, &dir) != 0) return 1;
  if (!lx->morph) lx->morph = drlkmcreate(lx->kh);
  if (!lx->morph) return 1;
  const std::string u = dir + "drkoudic.dat", s = dir + "drkosdic.dat", x = dir + "drkoxdic.dat",
                    g = dir + "drkogram.dat";
  if (drlkmload(lx->kh, lx->morph, u.c_str(), s.c_str(), x.c_str(), g.c_str()) != 0) {
    drlkmfree(lx->kh, lx->morph);
    lx->morph = nullptr;
    return 1;
  }
  return 0;
}

// Refills the document buffer (drlkfill): the unread tail moves to the
// front and the filter fills the rest less one byte, which holds the 0
// after the valid bytes.  0; 1 when the filter fails.
int fill(DrlkLexer* lx) {
  const std::int32_t tail = lx->valid - lx->pos;
  lx->before += DrlkCount{lx->docbuf, lx->valid, lx->counted_next, lx->counted_last, lx->counted}.before(lx->pos);
  recount(lx);
  if (tail <= 64) {
    // The few bytes a refill mostly moves, eight at a time from the
    // front (the bytes are moved towards the front, so each is read
    // before it is written over): no call for them.
    std::int32_t k = 0;
    for (; k + 8 <= tail; k += 8) {
      std::uint64_t w;
      std::memcpy(&w, lx->docbuf + lx->pos + k, sizeof w);
      std::memcpy(lx->docbuf + k, &w, sizeof w);
    }
    for (; k < tail; ++k) lx->docbuf[k] = lx->docbuf[lx->pos + k];
  } else {
    std::memmove(lx->docbuf, lx->docbuf + lx->pos, static_cast<std::size_t>(tail));
  }
  std::int32_t got = 0;
  const int rc = lx->filter->read(lx->filter, reinterpret_cast<char*>(lx->docbuf) + tail, lx->bufsize - tail - 1, &got);
  if (rc == 1) {
    druehook(rc);
    return 1;
  }
  if (rc == 2) got = 0;
  lx->end_reached = rc == 2 ? 1 : 0;
  lx->valid = tail + got;
  lx->docbuf[lx->valid] = 0;
  lx->pos = 0;
  return 0;
}

// Eight bytes with their Latin small letters made capitals: a byte below
// 0x80 whose low seven bits lie from 'a' to 'z' loses its 0x20 bit (the
// sums stay within each byte).
std::uint64_t upper8(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  const std::uint64_t low = w & ~kHighs;
  const std::uint64_t from_a = low + kOnes * (0x80 - 'a'), past_z = low + kOnes * (0x80 - 'z' - 1);
  return w ^ ((from_a & ~past_z & ~w & kHighs) >> 2);
}

bool has_wildcard(const unsigned char* text, std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i)
    if (text[i] == '%' || text[i] == '_') return true;
  return false;
}

}  // namespace

void drlkhanja(char* buffer, const char* text) {
  const auto* t = reinterpret_cast<const unsigned char*>(text);
  auto* out = reinterpret_cast<unsigned char*>(buffer);
  std::size_t i = 0;
  while (t[i]) {
    if (t[i] < 0x80 || !t[i + 1]) {
      out[i] = t[i];
      ++i;
      continue;
    }
    const unsigned char a = t[i], b = t[i + 1];
    out[i] = a;
    out[i + 1] = b;
    if (a > 0xC9) {
      const int x = a << 8 | b;
      // The first row whose next row starts after x.
      const DrlkHanjaRow* end = kDrlkHanja + kDrlkHanjaRows;
      const DrlkHanjaRow* next =
          std::upper_bound(kDrlkHanja, end, x, [](int v, const DrlkHanjaRow& r) { return v < r.start; });
      if (next != kDrlkHanja && next != end) {
        const DrlkHanjaRow& r = next[-1];
        out[i] = static_cast<unsigned char>(r.reading >> 8);
        out[i + 1] = static_cast<unsigned char>(r.reading & 0xFF);
      }
    }
    i += 2;
  }
  out[i] = 0;
}

void* drlkcreate(KernelHandle* kh, plat::Heap* heap) {
  if (langcsid(kh->lang) != kDrlkCharset) {
    char name[101];
    langcsname(kh->lang, name, sizeof name, kh->nls_area);
    druehook(kDrlkErrNotKorean);
    druepush(kh, 0, kDrlkErrNotKorean, 2, {plat::arg_text(name)});
    return nullptr;
  }
  DrlkLexer* lx = drdobjnew<DrlkLexer>(kh, heap, [](DrlkLexer& l) {
    l.head = DrlLexer{DrdTemplate{kDrdClassLexer, kDrlTemplateBasic, nullptr}, kOps};
    l.pref = -1;
    l.key = -1;
    l.mode = kDrlModeUnset;
  });
  if (!lx) return nullptr;
  lx->morph = drlkmcreate(kh);
  if (!lx->morph) {
    drumfree(kh, kh->heaps, heap, &lx);
    return nullptr;
  }
  return lx;
}

int drlkbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  DrlkLexer* lx = korean(lexer);
  bool done = false;
  const int again = drlrecbind(lx, policy, filter, pref, &done);
  if (done) return again;
  lx->reserve = kDrlkReserve;
  int rc = read_settings(lx);
  if (rc == 0) rc = drlrecbuffers(lx);
  if (rc == 0) rc = load(lx);
  return rc != 0 ? drlrecunbind(lx) : 0;
}

int drlkmode(DrlLexer* lexer, int mode) {
  DrlkLexer* lx = korean(lexer);
  const int rc = drlrecmode(lx, mode);
  recount(lx);
  return rc < 0 ? state_error(lx, __LINE__, mode) : rc;
}

int drlksrc(DrlLexer* lexer, std::int32_t* count) {
  DrlkLexer* lx = korean(lexer);
  const int rc = drlrecsrc(lx, count);
  return rc < 0 ? state_error(lx, __LINE__, lx->mode) : rc;
}

int drlkstart(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  DrlkLexer* lx = korean(lexer);
  const int rc = drlrecstart(lx, opcode, key);
  if (rc < 0) return state_error(lx, __LINE__, lx->mode);
  lx->docbuf[0] = 0;  // the index mode's buffer holds no text yet
  recount(lx);
  return rc;
}

int drlkquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) {
  DrlkLexer* lx = korean(lexer);
  if (lx->mode != kDrlModeQuery) return state_error(lx, __LINE__, lx->mode);
  lx->text = reinterpret_cast<const unsigned char*>(text);
  lx->valid = static_cast<std::int32_t>(std::strlen(text));
  lx->pos = 0;
  lx->before = 0;
  lx->end_reached = 1;
  lx->wildcard = wildcard;
  recount(lx);
  return 0;
}

int drlktkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) {
  DrlkLexer* lx = korean(lexer);
  *tokens = lx->tokens;
  *count = 0;
  if (lx->mode == kDrlModeUnset || !lx->text || !lx->morph) return state_error(lx, __LINE__, lx->mode);
  if (max <= 0 || max > lx->batch_limit) max = lx->batch_limit;
  DrlToken* out = lx->tokens;
  std::int32_t used = 0;
  int n = 0;
  std::int32_t c = DrlkCount{lx->text, lx->valid, lx->counted_next, lx->counted_last, lx->counted}.before(lx->pos);
  bool cut_ok = false;  // a stretch that reaches the end of the bytes read is taken as it is
  while (n < max && lx->bufsize - used > lx->reserve) {
    if (lx->pos > lx->valid) return state_error(lx, __LINE__, lx->pos);
    if (lx->mode == kDrlModeIndex && lx->valid - lx->pos <= kDrlkRefill && !lx->end_reached) {
      if (fill(lx) != 0) return 1;
      c = 0;
      continue;
    }
    const unsigned char* at = lx->text + lx->pos;
    const std::int32_t rest = lx->valid - lx->pos;
    if (lx->mode == kDrlModeQuery && lx->wildcard && has_wildcard(lx->text, lx->pos, lx->valid)) {
      // The whole rest is one word, untouched (as much as a token holds).
      const std::int32_t len = std::min<std::int32_t>({rest, 255, lx->bufsize - used - 1});
      std::memcpy(lx->tokbuf + used, at, static_cast<std::size_t>(len));
      lx->tokbuf[used + len] = 0;
      out[n++] = DrlToken{lx->tokbuf + used, 0, 0, static_cast<std::uint8_t>(len),
                          kDrlTypeWord,      0, 1, static_cast<std::uint8_t>(chars(at, len))};
      lx->pos = lx->valid;
      break;
    }
    if (rest > 1 && (at[0] == ' ' || at[0] == '\n' || at[0] == '\t' || at[0] == '\r')) {
      // A blank before more text, as drlkmsegment takes it (one byte, the
      // boundary flag set, no segment) without the steps of a stretch:
      // half the stretches of a text are the blank after a word.
      lx->morph->boundary = 1;
      cut_ok = false;
      if (lx->counted_next == lx->pos) {
        lx->counted_last = lx->pos;
        ++lx->counted_next;
        ++lx->counted;
      }
      ++c;
      ++lx->pos;
      continue;
    }
    const std::uint8_t flag = lx->morph->boundary;
    const int k = drlkmsegment(lx->kh, lx->morph, reinterpret_cast<const char*>(at), lx->segs);
    if (lx->mode == kDrlModeIndex && !lx->end_reached && !cut_ok && k >= rest && rest < lx->bufsize - 1) {
      // The stretch ran into the end of the bytes read so far: it would be
      // cut there (a two-byte character even split in two).  Read on and
      // segment it again whole, as if it had not been looked at.
      lx->morph->boundary = flag;
      if (fill(lx) != 0) return 1;
      c = 0;
      cut_ok = lx->valid <= rest;  // nothing more came: take the stretch as it is
      continue;
    }
    cut_ok = false;
    int nseg = 0;
    std::int32_t need = 0;
    while (nseg < kDrlkmSegMax && lx->segs[nseg].end != 0) {
      need += lx->segs[nseg].end - lx->segs[nseg].start + 2;
      ++nseg;
    }
    if (n > 0 && (n + nseg >= max || used + need > lx->bufsize)) break;
    // The stretch's characters, counted once for its tokens' offsets and
    // lengths and for the step past it.
    std::int32_t next = 0, last = -1, counted = 0;
    DrlkCount here{at, rest, next, last, counted};
    if (lx->morph->pairs && k >= 2 && k <= rest) {
      // A run of two-byte characters: counted without reading it.
      here.even = next = k;
      last = k - 2;
      counted = k / 2;
    } else if (k >= 1 && k <= 16 && at + 16 <= lx->text + lx->valid) {
      // A short stretch of single bytes (a Latin word, a number): each
      // byte a character.
      static constexpr unsigned char kKeep[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
      std::uint64_t w[2], keep[2];
      std::memcpy(w, at, sizeof w);
      std::memcpy(keep, kKeep + 16 - k, sizeof keep);  // k bytes of 0xFF, then 0
      if ((((w[0] & keep[0]) | (w[1] & keep[1])) & 0x8080808080808080ull) == 0) {
        here.single = next = k;
        last = k - 1;
        counted = k;
      }
    }
    if (k > 2) {
      for (int s = 0; s < nseg && n < max; ++s) {
        const DrlkmSeg& g = lx->segs[s];
        const std::int32_t len = g.end - g.start + 1;
        char* t = lx->tokbuf + used;
        const unsigned char* src = at + g.start;
        if (len <= 16 && src + 16 <= lx->text + lx->valid && used + 16 <= kDrlTextBufferSize) {
          // Sixteen bytes a token (most are shorter) with their letters
          // made capitals, then the token's end.
          std::uint64_t w[2];
          std::memcpy(w, src, sizeof w);
          w[0] = upper8(w[0]);
          w[1] = upper8(w[1]);
          std::memcpy(t, w, sizeof w);
        } else {
          for (std::int32_t i = 0; i < len; ++i) {
            const unsigned char b = src[i];
            t[i] = static_cast<char>(b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b);
          }
        }
        t[len] = 0;
        const auto b0 = static_cast<unsigned char>(t[0]), b1 = static_cast<unsigned char>(t[1]);
        if (b0 >= 0xCA && b0 <= 0xFD && b1 >= 0xA1 && b1 <= 0xFE) drlkhanja(t, t);
        // A segment that begins a character of the stretch has the
        // characters the stretch has from there to its end.
        const std::int32_t from = here.before(g.start), span = here.span(g.start, len);
        out[n++] = DrlToken{t, lx->before + c + from,          0, static_cast<std::uint8_t>(len), kDrlTypeWord, 0,
                            1, static_cast<std::uint8_t>(span)};
        used += len + 1;
      }
      if (max == 1 && nseg >= 2) {
        // One token asked for: the rest of the stretch is segmented again
        // at the next call, from the byte after the token.
        const std::int32_t step = lx->segs[0].end + 1;
        c += here.before(step);
        carry(lx, here);
        lx->pos += step;
      } else {
        c += here.before(k);
        carry(lx, here);
        lx->pos += k;
      }
      continue;
    }
    if (lx->pos >= lx->valid && lx->end_reached) {
      out[n++] = DrlToken{nullptr, lx->before + c, 0, 0, kDrlTypeEnd, 0, 1, 0};
      *count = n;
      return 2;
    }
    // A 0 byte inside the text consumes nothing: step over it.
    const int step = std::min<std::int32_t>(k > 0 ? k : 1, rest);
    c += here.before(step);
    carry(lx, here);
    lx->pos += step;
  }
  *count = n;
  return 0;
}

int drlknop(DrlLexer*, int) { return 0; }

int drlkfree(void* lexer) {
  DrlkLexer* lx = korean(lexer);
  KernelHandle* kh = lx->kh;
  plat::Heap* heap = lx->heap;
  drlrecfree(lx);
  drlkmfree(kh, lx->morph);
  drumfree(kh, kh->heaps, heap, &lx);
  return 0;
}
