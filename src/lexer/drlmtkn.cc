// The scanner of the double-byte lexers: one step takes a character at the
// position and gives its class (0 to 13), then the sixteen-state table
// (kDrlmStates, generated from drlmtables.txt) gives the next state and the
// action.  State 17 completes a token.
//
// What one step takes, by the class of the byte b at the position (in
// JA16EUC, 8F and two bytes A1 to FE are first taken whole as one
// character of class 10):
//   10  an ideograph: b and its trail byte, appended as they are
//   10, 15  a lead byte with no trail byte (the last byte of the text),
//       or, class 10, before a 0 byte: b alone, class 8, one character;
//       so every text reaches its end token and no token text holds a 0
//   15  a lead of the pair table: the cell of (b, trail) says
//         14  b alone, class 8 (the trail byte is not a trail here)
//         16  a full-width form: the two bytes stand for the single byte of
//             the set's full-width map, which is classed and translated as
//             that byte (class 14 decided from the character after the two)
//         other  the two bytes, of that class; a JA16EUC half-width kana
//             (8E t) is first made full-width, with a following half-width
//             voicing mark taken into it (four bytes, two characters)
//   17, 18  a JA16SJIS half-width kana or mark, made full-width as above
//   14  decided from b's flags and the next character's: a decimal point or
//       group separator before a digit (3, 4), a continuation character
//       before a newline (both dropped, two characters counted), a
//       sentence-end character before white space (2), else other (8)
//   0-9 b's translation.
// The end of the text is class 9.
//
// Actions: 0 look at the same character again in the new state; 1 append it
// without consuming it (it also begins the next token; in single mode from
// state 1 nothing is appended and the previous token's final state is
// forgotten); 2 begin a token (offset = characters so far), then 3; 3
// append it when the text stays within 32 bytes, then 4; 4 consume it.
// Appending records the token's end (characters after the character), so
// its span is end - offset.  A type-8 token of exactly one double-byte
// character is the tail of a run (10) when its final state equals the
// previous token's, else a single character (9).
//
// The document buffer is refilled while three or fewer unread bytes are
// left, the tail moving to the front: the widest step (a voiced half-width
// kana, four bytes) and every look-ahead then stay inside the buffer.
#include <cstring>

#include "kernel/drue.h"
#include "lexer/drlm.h"

namespace {

enum DrlmClass : std::int32_t {
  kClsLetter = 0,
  kClsDigit = 1,
  kClsSentence = 2,
  kClsDecimal = 3,
  kClsGroup = 4,
  kClsOther = 8,
  kClsEnd = 9,
  kClsIdeograph = 10,
  kClsKana = 11,
  kClsSmallKana = 12,
  kClsDecide = 14,
  kClsLead = 15,
  kClsFullWidth = 16,
  kClsHalfKana = 17,
  kClsHalfSmall = 18,
};

enum DrlmAction : std::uint8_t {
  kActState = 0,
  kActAppend = 1,
  kActBegin = 2,
  kActStore = 3,
  kActConsume = 4,
};

constexpr int kDone = kDrlmDone;
constexpr int kJa16Euc = 830;
constexpr std::uint8_t kSs2 = 0x8E;  // JA16EUC lead of a half-width kana
constexpr std::uint8_t kSs3 = 0x8F;  // JA16EUC lead of a three-byte character (JIS X 0212)

// What a step found.
enum Took { kTook, kDropped };

DrlmLexer* dbl(DrlLexer* lexer) { return reinterpret_cast<DrlmLexer*>(lexer); }

// Pair-table class of (lead, trail).
inline int pair_class(const DrlmSet* set, std::uint8_t lead, std::uint8_t trail) {
  const int row = lead - set->first_lead;
  if (row < 0 || row >= set->leads) return kClsDecide;
  return set->pairs[row][trail];
}

// Flags of the character that starts at p: a full-width form's mapped
// byte's, a byte's own; none past the end.
inline std::uint32_t flags_at(const DrlmLexer* lx, std::int32_t p) {
  if (p >= lx->base.valid) return 0;
  const std::uint8_t b = lx->base.text[p];
  if (lx->base.classes[b] == kClsLead && p + 1 < lx->base.valid &&
      pair_class(lx->set, b, lx->base.text[p + 1]) == kClsFullWidth)
    return lx->base.flags[lx->set->fullwidth[lx->base.text[p + 1]]];
  return lx->base.flags[b];
}

// Class of a byte of class 14 with flags f before a character with flags
// g; kClsDecide for a continuation character before a newline.
inline std::int32_t decide(std::uint32_t f, std::uint32_t g) {
  if ((f & kDrlaFlagDecimal) && (g & kDrlaFlagDigit)) return kClsDecimal;
  if ((f & kDrlaFlagGroup) && (g & kDrlaFlagDigit)) return kClsGroup;
  if ((f & kDrlaFlagContinuation) && (g & kDrlaFlagNewline)) return kClsDecide;
  if ((f & kDrlaFlagSentenceEnd) && (g & kDrlaFlagWhite)) return kClsSentence;
  return kClsOther;
}

inline void one_byte(DrlmChar* ch, std::uint8_t b, std::uint8_t source, std::int32_t cls) {
  ch->bytes[0] = b;
  ch->len = 1;
  ch->source = source;
  ch->chars = 1;
  ch->cls = cls;
}

inline void two_bytes(DrlmChar* ch, std::uint8_t b0, std::uint8_t b1, std::int32_t cls) {
  ch->bytes[0] = b0;
  ch->bytes[1] = b1;
  ch->len = 2;
  ch->source = 2;
  ch->chars = 1;
  ch->cls = cls;
}

// A JA16EUC three-byte character (8F, then two bytes A1 to FE): one
// character, kept whole, of class 10, as the pair table takes the two-byte
// rows of the same kinds (symbols, Greek, Cyrillic, ideographs).  False,
// ch untouched, when t1 or t2 is no such byte: the 8F is then taken alone.
inline bool three_bytes(DrlmChar* ch, std::uint8_t b, std::uint8_t t1, std::uint8_t t2) {
  if (t1 < 0xA1 || t1 > 0xFE || t2 < 0xA1 || t2 > 0xFE) return false;
  *ch = DrlmChar{{b, t1, t2}, 3, 3, 1, kClsIdeograph};
  return true;
}

// Takes the character at the position into lx->ch.
Took take(DrlmLexer* lx) {
  DrlmChar* ch = &lx->ch;
  const std::int32_t pos = lx->base.pos;
  const std::int32_t valid = lx->base.valid;
  const unsigned char* src = lx->base.text;
  if (pos >= valid) {
    *ch = DrlmChar{{0, 0, 0}, 0, 0, 0, kClsEnd};
    return kTook;
  }
  const std::uint8_t b = src[pos];
  if (b == kSs3 && lx->csid == kJa16Euc && pos + 2 < valid && three_bytes(ch, b, src[pos + 1], src[pos + 2]))
    return kTook;
  const std::int32_t cls = lx->base.classes[b];
  switch (cls) {
    case kClsIdeograph:
      // A lead byte without a trail (the text ends, or a 0 byte follows,
      // which no token text may hold) is taken alone, as other.
      if (pos + 1 >= valid || src[pos + 1] == 0)
        one_byte(ch, b, 1, kClsOther);
      else
        two_bytes(ch, b, src[pos + 1], kClsIdeograph);
      return kTook;
    case kClsLead: {
      if (pos + 1 >= valid) {
        one_byte(ch, b, 1, kClsOther);
        return kTook;
      }
      const std::uint8_t t = src[pos + 1];
      const int pc = pair_class(lx->set, b, t);
      if (pc == kClsDecide) {
        one_byte(ch, b, 1, kClsOther);
      } else if (pc == kClsFullWidth) {
        const std::uint8_t c = lx->set->fullwidth[t];
        std::int32_t ccls = lx->base.classes[c];
        if (ccls == kClsDecide) {
          ccls = decide(lx->base.flags[c], flags_at(lx, pos + 2));
          if (ccls == kClsDecide) ccls = kClsOther;  // no full-width form maps to a continuation character
        }
        one_byte(ch, lx->base.translation[c], 2, ccls);
      } else if (lx->csid == kJa16Euc && b == kSs2) {
        const std::uint8_t mark = pos + 3 < valid && src[pos + 2] == kSs2 ? src[pos + 3] : 0;
        bool both = false;
        std::uint8_t out[2];
        if (drlmkana(t, mark, false, out, &both)) {
          two_bytes(ch, out[0], out[1], pc);
          if (both) {
            ch->source = 4;
            ch->chars = 2;
          }
        } else {
          two_bytes(ch, b, t, pc);
        }
      } else {
        two_bytes(ch, b, t, pc);
      }
      return kTook;
    }
    case kClsHalfKana:
    case kClsHalfSmall: {
      const std::uint8_t mark = pos + 1 < valid ? src[pos + 1] : 0;
      bool both = false;
      std::uint8_t out[2];
      drlmkana(b, mark, true, out, &both);
      two_bytes(ch, out[0], out[1], cls == kClsHalfKana ? kClsKana : kClsSmallKana);
      ch->source = both ? 2 : 1;
      ch->chars = both ? 2 : 1;
      return kTook;
    }
    case kClsDecide: {
      const std::int32_t d = decide(lx->base.flags[b], flags_at(lx, pos + 1));
      if (d == kClsDecide) {
        // A continuation character and its newline: both consumed, two
        // characters counted, no state change.
        lx->base.pos += 2;
        lx->chars += 2;
        return kDropped;
      }
      one_byte(ch, lx->base.translation[b], 1, d);
      return kTook;
    }
    default: one_byte(ch, lx->base.translation[b], 1, cls); return kTook;
  }
}

// Whether a token's stored text of `stored` bytes is one character: two
// bytes, or a JA16EUC three-byte character.
inline bool one_char(const DrlmLexer* lx, const char* text, std::int32_t stored) {
  return stored == 2 || (stored == 3 && lx->csid == kJa16Euc && static_cast<std::uint8_t>(text[0]) == kSs3);
}

// Appends the pending character to the token's text when it fits.
inline void append(const DrlmLexer* lx, char* text, std::int32_t* stored) {
  if (*stored + lx->ch.len > lx->base.text_limit) return;
  std::memcpy(text + *stored, lx->ch.bytes, lx->ch.len);
  *stored += lx->ch.len;
}

// Full-width forms (JA16EUC) of the half-width katakana A1 to DF.
constexpr std::uint8_t kHalfKana[63][2] = {
    {0xA1, 0xA3}, {0xA1, 0xD6}, {0xA1, 0xD7}, {0xA1, 0xA2}, {0xA1, 0xA6}, {0xA5, 0xF2}, {0xA5, 0xA1},  // A1-A7
    {0xA5, 0xA3}, {0xA5, 0xA5}, {0xA5, 0xA7}, {0xA5, 0xA9}, {0xA5, 0xE3}, {0xA5, 0xE5}, {0xA5, 0xE7},  // A8-AE
    {0xA5, 0xC3}, {0xA1, 0xBC}, {0xA5, 0xA2}, {0xA5, 0xA4}, {0xA5, 0xA6}, {0xA5, 0xA8}, {0xA5, 0xAA},  // AF-B5
    {0xA5, 0xAB}, {0xA5, 0xAD}, {0xA5, 0xAF}, {0xA5, 0xB1}, {0xA5, 0xB3}, {0xA5, 0xB5}, {0xA5, 0xB7},  // B6-BC
    {0xA5, 0xB9}, {0xA5, 0xBB}, {0xA5, 0xBD}, {0xA5, 0xBF}, {0xA5, 0xC1}, {0xA5, 0xC4}, {0xA5, 0xC6},  // BD-C3
    {0xA5, 0xC8}, {0xA5, 0xCA}, {0xA5, 0xCB}, {0xA5, 0xCC}, {0xA5, 0xCD}, {0xA5, 0xCE}, {0xA5, 0xCF},  // C4-CA
    {0xA5, 0xD2}, {0xA5, 0xD5}, {0xA5, 0xD8}, {0xA5, 0xDB}, {0xA5, 0xDE}, {0xA5, 0xDF}, {0xA5, 0xE0},  // CB-D1
    {0xA5, 0xE1}, {0xA5, 0xE2}, {0xA5, 0xE4}, {0xA5, 0xE6}, {0xA5, 0xE8}, {0xA5, 0xE9}, {0xA5, 0xEA},  // D2-D8
    {0xA5, 0xEB}, {0xA5, 0xEC}, {0xA5, 0xED}, {0xA5, 0xEF}, {0xA5, 0xF3}, {0xA1, 0xAB}, {0xA1, 0xAC},  // D9-DF
};

// The JA16SJIS code of a JA16EUC double-byte character.
void euc_to_sjis(const std::uint8_t euc[2], std::uint8_t out[2]) {
  const int j1 = euc[0] - 0x80;
  const int j2 = euc[1] - 0x80;
  out[0] = static_cast<std::uint8_t>(((j1 + 1) >> 1) + (j1 <= 0x5E ? 0x70 : 0xB0));
  if (j1 & 1)
    out[1] = static_cast<std::uint8_t>(j2 + (j2 <= 0x5F ? 0x1F : 0x20));
  else
    out[1] = static_cast<std::uint8_t>(j2 + 0x7E);
}

}  // namespace

bool drlmkana(std::uint8_t t, std::uint8_t mark, bool sjis, std::uint8_t out[2], bool* both) {
  *both = false;
  if (t < 0xA1 || t > 0xDF) return false;
  std::uint8_t euc[2] = {kHalfKana[t - 0xA1][0], kHalfKana[t - 0xA1][1]};
  const bool voiceable = t == 0xB3 || (t >= 0xB6 && t <= 0xC4) || (t >= 0xCA && t <= 0xCE);
  const bool semi = t >= 0xCA && t <= 0xCE;
  if (mark == 0xDE && voiceable) {
    euc[1] = t == 0xB3 ? 0xF4 : static_cast<std::uint8_t>(euc[1] + 1);  // VU, else the next code
    *both = true;
  } else if (mark == 0xDF && semi) {
    euc[1] = static_cast<std::uint8_t>(euc[1] + 2);
    *both = true;
  }
  if (sjis) {
    euc_to_sjis(euc, out);
  } else {
    out[0] = euc[0];
    out[1] = euc[1];
  }
  return true;
}

int drlmfill(DrlmLexer* lx) {
  const std::int32_t kept = lx->base.valid - lx->base.pos;  // 0 to 3
  if (kept > 0) std::memmove(lx->base.docbuf, lx->base.docbuf + lx->base.pos, static_cast<std::size_t>(kept));
  std::int32_t got = 0;
  const int rc = lx->base.filter->read(lx->base.filter, reinterpret_cast<char*>(lx->base.docbuf) + kept,
                                       lx->base.bufsize - kept, &got);
  if (rc == 1) {
    druehook(rc);
    return 1;
  }
  if (rc == 2) got = 0;
  lx->base.valid = kept + got;
  lx->base.pos = 0;
  lx->base.end_reached = rc == 2 ? 1 : 0;
  return 0;
}

// Layout of one batch as in the basic lexer: token records from the start
// of the array, their texts (each with a terminator) from the start of the
// token-text buffer; the loop runs while more than 32 bytes of it are free.
int drlmtkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) {
  DrlmLexer* lx = dbl(lexer);
  if (max <= 0 || max > lx->base.batch_limit) max = lx->base.batch_limit;
  *tokens = lx->base.tokens;
  *count = 0;
  const std::int32_t reserve = lx->base.text_limit;
  const std::int32_t bufsize = lx->base.bufsize;
  const bool single = lx->pair_mode == kDrlmSingleMode;
  char* const tokbuf = lx->base.tokbuf;
  std::int32_t used = 0;
  int n = 0;
  int result = 0;
  while (n < max && (bufsize - used) - reserve > 0) {
    std::int32_t offset = 0;
    std::int32_t end = 0;
    char* text = nullptr;
    std::int32_t stored = 0;
    int state = 0;
    int from = 0;
    while (state != kDone) {
      if (lx->base.pos > lx->base.valid) {
        druehook(lx->base.pos);
        result = 1;
        goto done;
      }
      if (lx->base.valid - lx->base.pos <= 3 && !lx->base.end_reached) {
        if (drlmfill(lx) != 0) {
          result = 1;
          goto done;
        }
        continue;
      }
      if (!lx->pending) {
        if (take(lx) == kDropped) continue;
        lx->pending = true;
      }
      const DrlmCell cell = kDrlmStates[state].cells[lx->ch.cls];
      from = state;
      state = cell.next;
      switch (cell.action) {
        case kActState: break;
        case kActAppend:
          if (single && from == 1) {
            lx->prev_final = 0;
          } else {
            if (!text) text = tokbuf + used;
            append(lx, text, &stored);
            end = lx->chars + lx->ch.chars;
          }
          break;
        case kActBegin:
          offset = lx->chars;
          text = tokbuf + used;
          [[fallthrough]];
        case kActStore:
          if (!text) {
            offset = lx->chars;
            text = tokbuf + used;
          }
          append(lx, text, &stored);
          end = lx->chars + lx->ch.chars;
          [[fallthrough]];
        case kActConsume:
          lx->base.pos += lx->ch.source;
          lx->chars += lx->ch.chars;
          lx->pending = false;
          break;
        default:
          druehook(cell.action);
          druepushint(lx->base.kh, 0, kDrlaErrAction, 2, lx->src_name, __LINE__, {plat::arg_int(cell.action)});
          result = 1;
          goto done;
      }
    }
    {
      std::uint8_t type = kDrlmStates[from].type;
      if (type == kDrlTypeWide && one_char(lx, text, stored))
        type = from == lx->prev_final ? kDrlTypeWideTail : kDrlTypeWideOne;
      lx->prev_final = from;
      tokbuf[used + stored] = '\0';
      const std::int32_t span = text ? end - offset : 0;
      lx->base.tokens[n] = DrlToken{
          text, text ? offset : 0, 0, static_cast<std::uint8_t>(stored), type, 0, 1, static_cast<std::uint8_t>(span)};
      used += stored + 1;
      ++n;
      if (type == kDrlTypeEnd) {
        result = 2;
        break;
      }
    }
  }
done:
  *count = n;
  return result;
}
