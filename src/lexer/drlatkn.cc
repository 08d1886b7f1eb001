// The scanner of the basic lexer: its state table, the look-ahead that
// decides class 10, the next-tokens loop and the refill of the document
// buffer.
//
// Classes (what the scanner sees of a byte):
//   0 letter (also a join character before a letter or digit)
//                                 6 tab (byte 9)
//   1 digit (also '%'/'_' in a    7 newline (byte 10)
//     wildcard query)
//   2 sentence end before white   8 any other byte
//   3 decimal point before digit  9 end of text
//   4 group separator before digit
//   5 blank (byte 32)            10 decided by the next byte
//
// The class table gives 0, 1, 5, 6, 7 or 10; class 10 is decided here from
// the byte's flags f and the next byte's flags g, in this order:
//   f decimal point and g digit            -> 3
//   f group separator and g digit          -> 4
//   f join or skip and g letter or digit   -> skip: the byte is dropped
//                                             (counted in the span);
//                                             join: 0
//   f continuation and g newline           -> both bytes dropped from the
//                                             text (counted in the span
//                                             once the token goes on)
//   f sentence end and g white space       -> 2
//   otherwise                              -> 8
//
// Each cell of the state table is (next state, action); state 13 means the
// token is complete and its type is the type of the state the move came
// from.  The document buffer is refilled when at most one unread byte is
// left, so the byte after the current one is always there (or the input has
// ended); the one unread byte moves to the front of the buffer.
#include <bit>
#include <cstring>

#include "kernel/drue.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drl\\drla";

// Classes the scanner works with.
enum DrlaClass : std::int32_t {
  kClsLetter = 0,
  kClsDigit = 1,
  kClsSentence = 2,
  kClsDecimal = 3,
  kClsGroup = 4,
  kClsBlank = 5,
  kClsTab = 6,
  kClsNewline = 7,
  kClsOther = 8,
  kClsEnd = 9,
  kClsLookahead = 10,
};
constexpr int kClassCount = 11;  // classes 11 to 15 never occur

// Actions.
enum DrlaAction : std::uint8_t {
  kActState = 0,    // change state only; the same byte is looked at again
  kActBegin = 1,    // begin a token here, then as kActStore
  kActStore = 2,    // store the byte's translation (up to 32 bytes), advance, count it
  kActSkip = 3,     // advance and count the byte
  kActDrop = 4,     // advance without counting
  kActNone = 0xFF,  // a cell no input reaches
};

constexpr int kDone = 13;  // the token is complete

struct Cell {
  std::uint8_t next;    // next state
  std::uint8_t action;  // DrlaAction
};

struct Row {
  std::uint8_t state;       // the row's own state number
  std::uint8_t type;        // token type of a token completed from this state
  Cell cells[kClassCount];  // by class
};

constexpr Cell C(int next, int action) {
  return Cell{static_cast<std::uint8_t>(next), static_cast<std::uint8_t>(action)};
}
constexpr Cell kDash = C(kDone, kActNone);
constexpr Cell kEnd = C(kDone, kActState);

// The state table, one row a state.  Columns: classes 0 to 10.
constexpr Row kStates[] = {
    // state 0: between tokens
    {0,
     kDrlTypeNone,
     {C(1, 1), C(3, 1), C(6, 3), C(4, 1), C(0, 3), C(0, 3), C(0, 3), C(0, 3), C(0, 3), C(11, 0), kDash}},
    // state 1: word
    {1, kDrlTypeWord, {C(1, 2), C(2, 2), kEnd, C(13, 4), kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kDash}},
    // state 2: letters mixed with digits
    {2, kDrlTypeMixed, {C(2, 2), C(2, 2), kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kDash}},
    // state 3: number
    {3, kDrlTypeNumber, {C(2, 2), C(3, 2), kEnd, C(4, 2), C(5, 2), kEnd, kEnd, kEnd, kEnd, kEnd, kDash}},
    // state 4: number after its decimal point
    {4, kDrlTypeNumber, {C(2, 2), C(4, 2), kEnd, C(2, 2), C(2, 2), kEnd, kEnd, kEnd, kEnd, kEnd, kDash}},
    // state 5: number after a group separator
    {5, kDrlTypeNumber, {kDash, C(3, 2), kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kDash}},
    // state 6: sentence end
    {6,
     kDrlTypeSentence,
     {C(0, 0), C(0, 0), C(6, 3), C(0, 3), C(0, 3), C(7, 3), C(7, 3), C(8, 3), C(7, 3), kEnd, kDash}},
    // state 7: sentence end, blanks
    {7, kDrlTypeSentence, {kEnd, kEnd, C(6, 3), kEnd, kEnd, C(7, 3), C(7, 3), C(8, 3), C(13, 3), kEnd, kDash}},
    // state 8: sentence end, newline
    {8, kDrlTypeSentence, {kEnd, kEnd, kEnd, kEnd, kEnd, C(9, 3), C(10, 3), C(10, 3), C(13, 3), kEnd, kDash}},
    // state 9: sentence end, newline, blank
    {9, kDrlTypeSentence, {kEnd, kEnd, kEnd, kEnd, kEnd, C(10, 3), C(10, 3), C(10, 3), C(13, 3), kEnd, kDash}},
    // state 10: paragraph end
    {10, kDrlTypeParagraph, {kEnd, kEnd, kEnd, kEnd, kEnd, C(13, 3), C(13, 3), C(13, 3), C(13, 3), kEnd, kDash}},
    // state 11: end of text
    {11, kDrlTypeEnd, {kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd, kEnd}},
};
constexpr int kStateCount = 12;
static_assert(sizeof kStates / sizeof kStates[0] == kStateCount);

DrlaLexer* basic(DrlLexer* lexer) { return reinterpret_cast<DrlaLexer*>(lexer); }

// Refills the document buffer: the unread byte (at most one) moves to the
// front, the filter's read fills the rest.  0; 1 when the read fails (the
// filter has pushed its error).
int drlafill(DrlaLexer* lx) {
  std::int32_t kept = lx->valid - lx->pos;  // 0 or 1
  if (kept > 0) lx->docbuf[0] = lx->docbuf[lx->pos];
  std::int32_t got = 0;
  int rc = lx->filter->read(lx->filter, reinterpret_cast<char*>(lx->docbuf) + kept, lx->bufsize - kept, &got);
  if (rc == 1) {
    druehook(rc);
    return 1;
  }
  if (rc == 2) got = 0;
  lx->valid = got + kept;
  lx->end_reached = rc == 2 ? 1 : 0;
  lx->before += lx->pos;
  lx->pos = 0;
  return 0;
}

// The run of plain letters that follows in a word (state 1), taken
// without the table: for each, the table would give state 1 and a store,
// and a byte that is not the last valid one needs no refill.  `letter`
// gives a letter's translation and -1 for any other byte (class and
// translation in one look-up).  Answers the position after the run; the
// caller's next step sees its end.
inline std::int32_t letters(int state, const unsigned char* src, std::int32_t pos, std::int32_t valid,
                            const std::int16_t* letter, char* text, std::int32_t limit, std::int32_t* stored,
                            std::int32_t* span) {
  if (state != 1) return pos;
  std::int32_t n = *stored;
  const std::int32_t start = pos;
  const std::int32_t last = valid - 1;  // the last valid byte is left to the table
  // Stored up to the text limit, then only counted.
  const std::int32_t room = n < limit ? limit - n : 0;
  const std::int32_t stop = last - pos > room ? pos + room : last;
  for (std::int16_t t; pos < stop && (t = letter[src[pos]]) >= 0; ++pos) text[n++] = static_cast<char>(t);
  // Past the text limit the run is only counted on (a run that ended on
  // another byte before the limit has ended).
  if (pos == stop)
    while (pos < last && letter[src[pos]] >= 0) ++pos;
  *stored = n;
  *span += pos - start;
  return pos;
}

// Blank, tab or newline: classes that state 0 skips and that end a word.
inline bool white(std::int32_t cls) { return cls == kClsBlank || cls == kClsTab || cls == kClsNewline; }

// The class the look-ahead gives a byte of class 10 with flags f before a
// byte with flags g, as the scanner's loop decides it; kClsLookahead for
// a skip or continuation character that the loop drops instead.
inline std::int32_t decide(std::uint32_t f, std::uint32_t g) {
  if ((f & kDrlaFlagDecimal) && (g & kDrlaFlagDigit)) return kClsDecimal;
  if ((f & kDrlaFlagGroup) && (g & kDrlaFlagDigit)) return kClsGroup;
  if ((f & (kDrlaFlagJoin | kDrlaFlagSkip)) && (g & (kDrlaFlagLetter | kDrlaFlagDigit)))
    return (f & kDrlaFlagSkip) ? kClsLookahead : kClsLetter;
  if ((f & kDrlaFlagContinuation) && (g & kDrlaFlagNewline)) return kClsLookahead;
  if ((f & kDrlaFlagSentenceEnd) && (g & kDrlaFlagWhite)) return kClsSentence;
  return kClsOther;
}

// The class of the byte at pos, which another valid byte follows: the
// class table's, or for class 10 the look-ahead's.
inline std::int32_t class_at(const unsigned char* src, std::int32_t pos, const std::int32_t* classes,
                             const std::uint32_t* flags) {
  const std::int32_t cls = classes[src[pos]];
  return cls == kClsLookahead ? decide(flags[src[pos]], flags[src[pos + 1]]) : cls;
}

// Classes that state 0 skips, counted, staying in state 0: a group
// separator before a digit, blank, tab, newline, any other byte.
inline bool skipped(std::int32_t cls) { return cls >= kClsGroup && cls <= kClsOther; }

// Classes that end a word of state 1 and are left for the next token: a
// sentence end, a group separator, blank, tab, newline, any other byte.
inline bool ends_word(std::int32_t cls) { return cls == kClsSentence || skipped(cls); }

// Likewise the run of blanks, tabs and newlines between tokens (state 0),
// which the table skips, counted.
inline std::int32_t blanks(const unsigned char* src, std::int32_t pos, std::int32_t valid, const std::int32_t* classes,
                           std::int32_t* span) {
  const std::int32_t start = pos;
  while (pos + 1 < valid && white(classes[src[pos]])) ++pos;
  *span += pos - start;
  return pos;
}

// Eight bytes from p, as they lie in memory.
inline std::uint64_t load8(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// The bytes of x that are A-Z or a-z: their high bits set, every other bit
// clear.  A byte with its high bit set is none; below it, adding to the
// low seven bits of the byte with bit 0x20 set (a-z and A-Z alike) never
// carries into the next byte.
inline std::uint64_t ascii_letters(std::uint64_t x) {
  const std::uint64_t low = (x | 0x20 * kOnes) & ~kHigh;
  const std::uint64_t from_a = low + (0x80 - 'a') * kOnes;      // high bit: low >= 'a'
  const std::uint64_t past_z = low + (0x80 - 'z' - 1) * kOnes;  // high bit: low > 'z'
  return from_a & ~past_z & ~x & kHigh;
}

// What the common case hands on: where it stopped, and the batch so far.
struct Quick {
  std::int32_t pos;   // the first byte it did not take
  std::int32_t span;  // bytes it passed since the last token it made (the next token's span so far)
  std::int32_t used;  // bytes of the token-text buffer used
  int n;              // tokens made
};

// The common case, token after token, without the table: the bytes that
// state 0 passes whatever follows them, then a word of letters (state 1)
// that a byte ending it follows, which is left for the next token, as
// the table does it.  It stops, leaving the token to the table, at any
// other byte between tokens, at a word that something else follows or
// that does not fit the text limit, at the last valid byte (which may
// need a refill), and when the batch is full.  Where the tables make A-Z
// and a-z letters contributing their upper case (or themselves), eight
// bytes are looked at at once while eight more fit the text and lie before
// the last valid byte: the letters among A-Z and a-z that begin them are
// stored with one store (the bytes after them are overwritten or lie past
// the token's end).  A byte of 128 or above that ends them goes on to the
// table of letters; any other ends the run, and is looked at as what
// follows the word (a letter or digit there, as '%' of a wildcard query,
// leaves the word to the table).
inline void quick(const DrlaLexer* lx, const unsigned char* src, std::int32_t valid, char* tokbuf, std::int32_t room,
                  DrlToken* out, int max, Quick* q) {
  const std::uint8_t* const kinds = lx->kinds;
  const std::int16_t* const letter = lx->letters;
  const std::int32_t* const classes = lx->classes;
  const std::uint32_t* const flags = lx->flags;
  const std::int32_t limit = lx->text_limit;
  const std::int32_t before = lx->before;
  const std::uint8_t ascii = std::endian::native == std::endian::little ? lx->ascii_case : kDrlaAsciiNone;
  // Bit 0x20 of a letter: cleared for its upper case, kept for itself.
  const std::uint64_t keep = ascii == kDrlaAsciiSame ? 0x20 * kOnes : 0;
  const std::int32_t last = valid - 1;  // the last valid byte is left to the table
  std::int32_t pos = q->pos;
  std::int32_t span = q->span;
  std::int32_t used = q->used;
  int n = q->n;
  while (n < max && used < room) {
    std::int32_t p = pos;
    while (p < last && kinds[src[p]] == kDrlaKindPass) ++p;
    span += p - pos;
    pos = p;
    if (p >= last || kinds[src[p]] != kDrlaKindLetter) break;
    char* const text = tokbuf + used;
    std::int32_t k = 0;
    bool scan = true;  // the table of letters decides the byte the run stopped at
    if (ascii != kDrlaAsciiNone) {
      while (k + 8 <= limit && p + 8 <= last) {
        const std::uint64_t x = load8(src + p);
        const std::uint64_t found = ascii_letters(x);
        const std::uint64_t upper = x & ~((found >> 2) & ~keep);
        std::memcpy(text + k, &upper, sizeof upper);
        if (found != kHigh) {
          const int run = std::countr_zero(~found & kHigh) / 8;
          k += run;
          p += run;
          scan = src[p] >= 0x80;
          break;
        }
        k += 8;
        p += 8;
      }
    }
    if (scan) {
      const std::int32_t stop = last - p > limit - k ? p + (limit - k) : last;
      for (std::int16_t t; p < stop && (t = letter[src[p]]) >= 0; ++p) text[k++] = static_cast<char>(t);
      // Cut at the text limit or at the last valid byte: the table's.
      if (p == stop) break;
    }
    // What follows must end the word and be left for the next token.
    if (p >= last) break;
    const std::uint8_t kind = kinds[src[p]];
    if (kind != kDrlaKindPass && (kind != kDrlaKindOther || !ends_word(class_at(src, p, classes, flags)))) break;
    text[k] = '\0';
    out[n] = DrlToken{
        text, before + pos, 0, static_cast<std::uint8_t>(k), kDrlTypeWord, 0, 1, static_cast<std::uint8_t>(p - pos)};
    used += k + 1;
    ++n;
    span = 0;
    pos = p;
  }
  *q = Quick{pos, span, used, n};
}

}  // namespace

int drlacheck(DrlaLexer* lx) {
  for (int i = 0; i < kStateCount; ++i) {
    if (kStates[i].state != i) {
      druehook(i);
      return druepushint(lx->kh, 0, kDrlaErrState, 2, kSrc, __LINE__, {plat::arg_int(i)});
    }
  }
  return 0;
}

// Layout of one batch:
//   token array   [0] [1] ... [n-1]             (at most the maximum)
//   text buffer   TEXT0 \0 TEXT1 \0 ...          each token takes length + 1
// The loop runs while more than 32 bytes of the text buffer are free, so a
// token (at most 32 bytes and its terminator) always fits.
//
// The scan position and the bytes valid are held in locals and written back
// around every refill and on return: the byte stores into the token text
// would otherwise make the compiler reload them from the object each time.
int drlatkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count) {
  DrlaLexer* lx = basic(lexer);
  if (max <= 0 || max > lx->batch_limit) max = lx->batch_limit;
  *tokens = lx->tokens;
  *count = 0;
  const std::int32_t reserve = lx->text_limit;
  const std::int32_t limit = lx->text_limit;
  const std::int32_t* const classes = lx->classes;
  const std::uint32_t* const flags = lx->flags;
  const std::uint8_t* const translation = lx->translation;
  const std::int16_t* const letter = lx->letters;
  const std::int32_t bufsize = lx->bufsize;
  char* const tokbuf = lx->tokbuf;
  DrlToken* const out = lx->tokens;
  const unsigned char* src = lx->text;
  std::int32_t pos = lx->pos;
  std::int32_t valid = lx->valid;
  std::int32_t used = 0;
  int n = 0;
  int result = 0;
  while (n < max && (bufsize - used) - reserve > 0) {
    Quick q{pos, 0, used, n};
    quick(lx, src, valid, tokbuf, bufsize - reserve, out, max, &q);
    pos = q.pos;
    used = q.used;
    n = q.n;
    if (n >= max || (bufsize - used) - reserve <= 0) break;
    std::int32_t offset = 0;
    char* text = nullptr;
    std::int32_t stored = 0;
    std::int32_t span = q.span;
    std::int32_t joined = 0;  // bytes of continuation pairs the token has not yet gone on past
    int state = 0;
    int from = 0;
    // The common case first, without the table: the bytes state 0 skips
    // (counted), then a word of letters (begun, stored, state 1) that a
    // byte of a class ending it follows (the table's end of state 1, the
    // byte left for the next token).  Bytes are taken only while one
    // follows them, as the table does; anything else, and the refill, go
    // to the table in the state reached.
    while (pos + 1 < valid && skipped(class_at(src, pos, classes, flags))) {
      ++pos;
      ++span;
    }
    if (pos + 1 < valid && letter[src[pos]] >= 0) {
      offset = lx->before + pos;
      text = tokbuf + used;
      text[0] = static_cast<char>(letter[src[pos]]);
      stored = 1;
      ++pos;
      span = 1;
      state = 1;
      pos = letters(state, src, pos, valid, letter, text, limit, &stored, &span);
      if (pos + 1 < valid && ends_word(class_at(src, pos, classes, flags))) {
        from = 1;
        state = kDone;
      }
    }
    while (state != kDone) {
      if (pos > valid) {
        druehook(pos);
        result = 1;
        goto done;
      }
      if (valid <= pos + 1 && !lx->end_reached) {
        lx->pos = pos;
        if (drlafill(lx) != 0) {
          result = 1;
          pos = lx->pos;
          goto done;
        }
        src = lx->text;
        pos = lx->pos;
        valid = lx->valid;
        continue;
      }
      const bool more = pos < valid;
      const unsigned char c = more ? src[pos] : 0;
      std::int32_t cls = more ? classes[c] : kClsEnd;
      if (cls == kClsLookahead) {
        const std::uint32_t f = flags[c];
        const std::uint32_t g = pos + 1 < valid ? flags[src[pos + 1]] : 0;
        if ((f & kDrlaFlagDecimal) && (g & kDrlaFlagDigit)) {
          cls = kClsDecimal;
        } else if ((f & kDrlaFlagGroup) && (g & kDrlaFlagDigit)) {
          cls = kClsGroup;
        } else if ((f & (kDrlaFlagJoin | kDrlaFlagSkip)) && (g & (kDrlaFlagLetter | kDrlaFlagDigit))) {
          if (f & kDrlaFlagSkip) {
            ++pos;
            span += joined + 1;
            joined = 0;
            continue;
          }
          cls = kClsLetter;
        } else if ((f & kDrlaFlagContinuation) && (g & kDrlaFlagNewline)) {
          // Both bytes stay out of the text; once the token goes on past
          // them they lie inside what it covers: "exam-\nple" is EXAMPLE
          // over all nine bytes, so that a highlight of the word ends where
          // the word does, while "exam-\n" before a blank is EXAM over four.
          pos += 2;
          joined += 2;
          continue;
        } else if ((f & kDrlaFlagSentenceEnd) && (g & kDrlaFlagWhite)) {
          cls = kClsSentence;
        } else {
          cls = kClsOther;
        }
      }
      const Cell cell = kStates[state].cells[cls];
      from = state;
      state = cell.next;
      // The actions, the most frequent first.
      if (cell.action == kActStore) {
        if (stored < limit) text[stored++] = static_cast<char>(translation[c]);
        ++pos;
        span += joined + 1;
        joined = 0;
        pos = letters(state, src, pos, valid, letter, text, limit, &stored, &span);
      } else if (cell.action == kActSkip) {
        ++pos;
        ++span;
        if (state == 0) pos = blanks(src, pos, valid, classes, &span);
      } else if (cell.action == kActState) {
        // the same byte is looked at again in the new state
      } else if (cell.action == kActBegin) {
        offset = lx->before + pos;
        text = tokbuf + used;
        text[0] = static_cast<char>(translation[c]);
        stored = 1;
        ++pos;
        span = 1;
        joined = 0;  // a pair before the token is none of it
        pos = letters(state, src, pos, valid, letter, text, limit, &stored, &span);
      } else if (cell.action == kActDrop) {
        ++pos;
      } else {
        druehook(cell.action);
        druepushint(lx->kh, 0, kDrlaErrAction, 2, kSrc, __LINE__, {plat::arg_int(cell.action)});
        result = 1;
        goto done;
      }
    }
    // Tokens without text still take their terminator's byte, so the
    // batch ends where it would with texts.
    tokbuf[used + stored] = '\0';
    const std::uint8_t type = kStates[from].type;
    out[n] = DrlToken{text, offset, 0, static_cast<std::uint8_t>(stored), type, 0, 1, static_cast<std::uint8_t>(span)};
    used += stored + 1;
    ++n;
    if (type == kDrlTypeEnd) {
      result = 2;
      break;
    }
  }
done:
  lx->pos = pos;
  *count = n;
  return result;
}
