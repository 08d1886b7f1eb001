// The basic lexer's life: creation, the first bind that reads the
// preference and builds the byte tables, modes, the start of a document or
// a query text, and destruction.  The scanner itself is in drlatkn.cc.
//
// Byte tables built by bind, for every byte b of the session set:
//   translation[b]  what b contributes to a token's text: the upper case of
//                   a letter, b itself otherwise
//   classes[b]      0 letter, 1 digit, 5 blank, 6 tab, 7 newline, 10 for
//                   every other byte (the scanner decides it from the next
//                   byte)
//   flags[b]        kDrlaFlag... bits: letter, digit, white space, and the
//                   roles the preference gives (sentence end, join, skip,
//                   continuation, decimal point, group separator)
//   letters[b]      a letter's translation, -1 for any other byte
//   kinds[b]        letter, passed whatever follows (blank, tab, newline,
//                   a class-10 byte without a role) or any other
// and ascii_case, whether A-Z and a-z are letters contributing their upper
// case (or themselves), which lets the scanner take eight bytes at a time.
// The entries of '%' and '_' are saved, because a wildcard query turns both
// into digits standing for themselves (letters in the double-byte lexers,
// which share this file's entries) and every other text must see them as
// bind built them.
#include "lexer/drla.h"

#include <cstring>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drlfilter.h"
#include "lexer/drlrec_internal.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drl\\drla";

DrlaLexer* basic(void* lexer) { return static_cast<DrlaLexer*>(lexer); }

// The operations in slot order.
constexpr DrlOps kOps = {drlabind, drlamode, drlasrc, drlastart, drlaquery, drlatkn, drlanop, drlafree};

// Internal error 50601 for a call the lexer's state does not allow.
int state_error(DrlaLexer* lx, int line, int value) {
  druehook(value);
  return druepushint(lx->kh, 0, kDrlaErrState, 2, kSrc, line, {plat::arg_int(value)});
}

// What the preference sets, before the tables are built.
struct Settings {
  char sentence[kDrlaCharsSize];      // sentence-end characters
  char join[kDrlaCharsSize];          // join characters
  char skip[kDrlaCharsSize];          // skip characters
  char continuation[kDrlaCharsSize];  // continuation characters
  unsigned char decimal;              // decimal point
  unsigned char group;                // group separator
  bool mixed;                         // attribute 7 is 1
};

// Copies a text attribute's characters (at most 31 bytes, whole characters).
void copy_chars(const lang::Handle* h, char* dest, const char* src) {
  langbcopy(h, dest, kDrlaCharsSize, src ? src : "", kDrlaCharsSize);
}

// Reads every attribute of the preference into `s`.  0; 1 with the error
// pushed (an unknown code, mixed case refused, the preference missing).
int read_settings(DrlaLexer* lx, Settings* s) {
  const lang::Handle* h = lx->kh->lang;
  DrdIter* it = nullptr;
  if (drdpopen(lx->kh, lx->pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  int rc = 0;
  while (rc == 0 && drdpnext(it, &a) == 0) {
    switch (a->code) {
      case kDrlaAttrSentenceEnd: copy_chars(h, s->sentence, a->text); break;
      case kDrlaAttrJoin: copy_chars(h, s->join, a->text); break;
      case kDrlaAttrSkip: copy_chars(h, s->skip, a->text); break;
      case kDrlaAttrContinuation: copy_chars(h, s->continuation, a->text); break;
      // An empty value names no character: the language's own stays.
      case kDrlaAttrDecimal:
        if (a->text && a->text[0]) s->decimal = static_cast<unsigned char>(a->text[0]);
        break;
      case kDrlaAttrGroup:
        if (a->text && a->text[0]) s->group = static_cast<unsigned char>(a->text[0]);
        break;
      case kDrlaAttrMixedCase:
        if (a->number == 1) s->mixed = true;
        break;
      default:
        druehook(a->code);
        druepushint(lx->kh, 0, kDrlaErrUnknownAttr, 2, kSrc, __LINE__, {plat::arg_int(a->code)});
        rc = 1;
    }
  }
  if (rc == 0 && s->mixed && langitem(h, 107) >= 2) {
    druehook(kDrlaErrMixedCase);
    rc = druepush(lx->kh, 0, kDrlaErrMixedCase, 2);
  }
  drdpclose(it);
  return rc;
}

// The roles a byte of class 10 may have: one of them makes its class
// depend on the byte after it.
constexpr std::uint32_t kRoles =
    kDrlaFlagDecimal | kDrlaFlagGroup | kDrlaFlagJoin | kDrlaFlagSkip | kDrlaFlagContinuation | kDrlaFlagSentenceEnd;

// Sets the letters and kinds entries of byte `b` from its class,
// translation and flags: the scanner's run of letters reads the one, its
// common case the other.  A byte of class 10 without a role is class 8
// (any other byte) whatever follows it, as blank, tab and newline are
// passed whatever follows them.
void set_letters(DrlaLexer* lx, unsigned char b) {
  const std::int32_t cls = lx->classes[b];
  lx->letters[b] = cls == 0 ? static_cast<std::int16_t>(lx->translation[b]) : std::int16_t{-1};
  const bool pass = (cls >= 5 && cls <= 7) || (cls == 10 && (lx->flags[b] & kRoles) == 0);
  lx->kinds[b] = cls == 0 ? kDrlaKindLetter : pass ? kDrlaKindPass : kDrlaKindOther;
}

// How the tables hold the letters A-Z and a-z (kDrlaAscii...).  Only '%'
// and '_' change after bind, so this stays true once worked out.
std::uint8_t ascii_case(const DrlaLexer* lx) {
  bool upper = true;
  bool same = true;
  for (int b = 'A'; b <= 'z'; ++b) {
    if (b > 'Z' && b < 'a') continue;
    if (lx->classes[b] != 0) return kDrlaAsciiNone;
    const int up = b >= 'a' ? b - ('a' - 'A') : b;
    upper = upper && lx->translation[b] == up;
    same = same && lx->translation[b] == b;
  }
  return upper ? kDrlaAsciiUpper : same ? kDrlaAsciiSame : kDrlaAsciiNone;
}

// Adds `flag` to every byte of the NUL-terminated `chars`.
void flag_chars(DrlaLexer* lx, const char* chars, std::uint32_t flag) {
  for (const char* p = chars; *p; ++p) lx->flags[static_cast<unsigned char>(*p)] |= flag;
}

// Builds the translation, class and flag tables and saves '%' and '_'.
void build_tables(DrlaLexer* lx, const Settings& s) {
  const lang::Handle* h = lx->kh->lang;
  for (int b = 0; b < 256; ++b) {
    const auto ch = static_cast<unsigned char>(b);
    lx->translation[b] = ch;
    lx->classes[b] = 10;
    lx->flags[b] = 0;
    if (lang::is_letter(h, ch)) {
      lx->classes[b] = 0;
      lx->flags[b] = kDrlaFlagLetter;
      const int source = s.mixed ? langcasech(h, b) : b;
      lx->translation[b] = lang::to_upper(h, static_cast<unsigned char>(source));
    } else if (lang::is_digit(h, ch)) {
      lx->classes[b] = 1;
      lx->flags[b] = kDrlaFlagDigit;
    }
  }
  // Table indexes as unsigned bytes.
  constexpr unsigned char kSpace = ' ', kNewline = '\n', kTab = '\t', kPercent = '%', kUnderscore = '_';
  lx->classes[kSpace] = 5;
  lx->classes[kNewline] = 7;
  lx->classes[kTab] = 6;
  lx->flags[s.decimal] |= kDrlaFlagDecimal;
  lx->flags[s.group] |= kDrlaFlagGroup;
  lx->flags[kTab] |= kDrlaFlagWhite;
  lx->flags[kSpace] |= kDrlaFlagWhite;
  lx->flags[0] |= kDrlaFlagWhite;
  lx->flags[kNewline] |= kDrlaFlagWhite | kDrlaFlagNewline;
  flag_chars(lx, s.continuation, kDrlaFlagContinuation);
  flag_chars(lx, s.skip, kDrlaFlagSkip);
  flag_chars(lx, s.join, kDrlaFlagJoin);
  flag_chars(lx, s.sentence, kDrlaFlagSentenceEnd);
  lx->percent = DrlaSaved{lx->translation[kPercent], lx->classes[kPercent], lx->flags[kPercent]};
  lx->underscore = DrlaSaved{lx->translation[kUnderscore], lx->classes[kUnderscore], lx->flags[kUnderscore]};
  for (int b = 0; b < 256; ++b) set_letters(lx, static_cast<unsigned char>(b));
  lx->ascii_case = ascii_case(lx);
}

// Puts back the saved entry of byte `b`.
void restore(DrlaLexer* lx, unsigned char b, const DrlaSaved& saved) {
  lx->translation[b] = saved.translation;
  lx->classes[b] = saved.cls;
  lx->flags[b] = saved.flags;
  set_letters(lx, b);
}

// Makes byte `b` a letter that stands for itself: '%' and '_' of a
// wildcard query in the double-byte lexers, whose scanner has classes of
// its own.
void make_letter(DrlaLexer* lx, unsigned char b) {
  lx->translation[b] = b;
  lx->classes[b] = 0;
  lx->flags[b] |= kDrlaFlagLetter;
  set_letters(lx, b);
}

// Makes byte `b` a wildcard of a basic lexer's query word: a character
// that stands for itself, of the digits' class, with the flags of a letter
// and a digit.  A wildcard stands for letters or digits: as a digit it keeps a number's
// states, so a decimal point or group separator before it stays in the word
// ("1.%", "6.1._3" are one word each, as 1.5 and 6.1.03 are in a document),
// and a word of letters before it goes on as letters mixed with digits,
// which takes letters and digits alike ("wor%d").  As a letter it would end
// the number at the decimal point and the wildcard would stand alone.
void make_wildcard(DrlaLexer* lx, unsigned char b) {
  lx->translation[b] = b;
  lx->classes[b] = 1;
  lx->flags[b] |= kDrlaFlagLetter | kDrlaFlagDigit;
  set_letters(lx, b);
}

}  // namespace

void* drlacreate(KernelHandle* kh, plat::Heap* heap) {
  if (!lang::single_byte(kh->lang)) {
    char name[101];
    langcsname(kh->lang, name, sizeof name, kh->nls_area);
    druehook(kDrlaErrNotSingleByte);
    druepush(kh, 0, kDrlaErrNotSingleByte, 2, {plat::arg_text(name)});
    return nullptr;
  }
  return drdobjnew<DrlaLexer>(kh, heap, [](DrlaLexer& lx) {
    lx.head = DrlLexer{DrdTemplate{kDrdClassLexer, kDrlTemplateBasic, nullptr}, kOps};
    lx.pref = -1;
    lx.key = -1;
    lx.mode = kDrlModeUnset;
    lx.mixed_case = 0;
  });
}

int drlabind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref) {
  DrlaLexer* lx = basic(lexer);
  bool done = false;
  const int again = drlrecbind(lx, policy, filter, pref, &done);
  if (done) return again;
  lx->text_limit = kDrlTextMax;

  const lang::Handle* h = lang::resolve(lx->kh->lang);
  Settings s{};
  std::strcpy(s.sentence, ".?!");
  std::strcpy(s.continuation, "-\\");
  s.decimal = static_cast<unsigned char>(h->decimal_point);
  s.group = static_cast<unsigned char>(h->group_separator);

  int rc = read_settings(lx, &s);
  if (rc == 0) rc = drlacheck(lx);
  if (rc == 0) rc = drlrecbuffers(lx);
  if (rc != 0) return drlrecunbind(lx);
  lx->mixed_case = s.mixed ? 1 : 0;
  build_tables(lx, s);
  return 0;
}

int drlamode(DrlLexer* lexer, int mode) {
  DrlaLexer* lx = basic(lexer);
  const int rc = drlrecmode(lx, mode);
  if (rc < 0) return state_error(lx, __LINE__, mode);
  // Index mode reads '%' and '_' as bind built them.
  if (rc == 0 && mode == kDrlModeIndex) {
    restore(lx, '%', lx->percent);
    restore(lx, '_', lx->underscore);
  }
  return rc;
}

int drlasrc(DrlLexer* lexer, std::int32_t* count) {
  DrlaLexer* lx = basic(lexer);
  const int rc = drlrecsrc(lx, count);
  return rc < 0 ? state_error(lx, __LINE__, lx->mode) : rc;
}

int drlastart(DrlLexer* lexer, std::int32_t* opcode, char** key) {
  DrlaLexer* lx = basic(lexer);
  const int rc = drlrecstart(lx, opcode, key);
  return rc < 0 ? state_error(lx, __LINE__, lx->mode) : rc;
}

int drlaquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard) {
  DrlaLexer* lx = basic(lexer);
  if (lx->mode != kDrlModeQuery) return state_error(lx, __LINE__, lx->mode);
  lx->text = reinterpret_cast<const unsigned char*>(text);
  lx->before = 0;
  lx->pos = 0;
  lx->valid = static_cast<std::int32_t>(std::strlen(text));
  lx->end_reached = 1;
  if (wildcard && lexer->ops.bind == drlabind) {
    make_wildcard(lx, '%');
    make_wildcard(lx, '_');
  } else if (wildcard) {
    make_letter(lx, '%');
    make_letter(lx, '_');
  } else {
    restore(lx, '%', lx->percent);
    restore(lx, '_', lx->underscore);
  }
  return 0;
}

int drlanop(DrlLexer*, int) { return 0; }

int drlafree(void* lexer) {
  DrlaLexer* lx = basic(lexer);
  KernelHandle* kh = lx->kh;
  plat::Heap* heap = lx->heap;
  drlrecfree(lx);
  drumfree(kh, kh->heaps, heap, &lx);
  return 0;
}

bool drlamixed(const DrlLexer* lexer) {
  if (!lexer || lexer->ops.bind != drlabind) return false;
  return reinterpret_cast<const DrlaLexer*>(lexer)->mixed_case == 1;
}
