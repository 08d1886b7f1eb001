// The tokenizer of the SQL scanner: drzgtopen, drzgtnext, drzgtclose.
//
// The token rules are written once, in scan_token below, over a small
// "way" of reading characters.  The single-byte way steps over bytes and
// classifies them with the session character set's class and upper-case
// tables; the multi-byte way steps character by character with the
// national-language iterator and copies characters with its write iterator.
// Because both ways run the same rules, they give the same tokens for the
// same text.
//
// Every limit is checked before a byte is copied into the token text (2001
// bytes): a name may hold 30 bytes (a quoted link name 128), a string 2000,
// a number 255.  Going past a limit raises the database's message for it;
// nothing is ever written past the token buffer.
#include <cstring>
#include <new>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/drzgt.h"

namespace {

// Raises database message `msg` (pushed as 50850 with the database's text).
[[noreturn]] void raise_db(KernelHandle* kh, int msg) { drzgtraise(kh, kDrgRaiseDb + msg); }

// Single-byte way: one byte is one character; classes and case come from
// the session character set's tables.
struct SingleByteWay {
  static unsigned char b(const lang::Iter& it) { return static_cast<unsigned char>(*it.pos); }
  static std::size_t len(const lang::Iter&) { return 1; }
  static void step(lang::Iter& it) { ++it.pos; }
  static bool is(const lang::Iter& it, char c) { return *it.pos == c; }
  static bool next_is(const lang::Iter& it, char c) { return it.pos + 1 < it.end && it.pos[1] == c; }
  static bool space(const lang::Iter& it) { return b(it) == 0 || (it.h->classes[b(it)] & lang::kSpace) != 0; }
  static bool letter(const lang::Iter& it) { return (it.h->classes[b(it)] & lang::kLetter) != 0; }
  static bool digit(const lang::Iter& it) { return (it.h->classes[b(it)] & lang::kDigit) != 0; }
  // Appends the current character to the token (room already checked).
  static void put(DrzgtScanner* s, const lang::Iter& it, bool upper) {
    s->token[s->length++] = static_cast<char>(upper ? it.h->upper[b(it)] : b(it));
  }
};

// Multi-byte way: characters through the national-language iterators.
struct MultiByteWay {
  static std::size_t len(const lang::Iter& it) { return it.len(); }
  static void step(lang::Iter& it) { it.next(); }
  static bool is(const lang::Iter& it, char c) { return it.is(c); }
  static bool next_is(const lang::Iter& it, char c) { return it.next_is(c); }
  static bool space(const lang::Iter& it) { return it.byte() == 0 || it.is_space(); }
  static bool letter(const lang::Iter& it) { return it.is_letter(); }
  static bool digit(const lang::Iter& it) { return it.is_digit(); }
  // Appends the current character to the token (room already checked), the
  // national-language copy doing the upper-case conversion in names.
  static void put(DrzgtScanner* s, const lang::Iter& it, bool upper) {
    lang::Writer w;
    w.h = it.h;
    w.buf = s->token;
    w.cap = sizeof s->token;
    w.len = s->length;
    w.put(it, upper);
    s->length = static_cast<std::uint16_t>(w.len);
  }
};

// Appends the current character of the cursor to the token when the token
// stays within `limit` bytes, else raises `msg`.  The token text stays
// NUL-terminated, also when a later character raises.
template <class Way>
void put_checked(KernelHandle* kh, DrzgtScanner* s, bool upper, std::size_t limit, int msg) {
  if (s->length + Way::len(s->cursor) > limit) raise_db(kh, msg);
  Way::put(s, s->cursor, upper);
  s->token[s->length] = '\0';
}

// Hint comments: when the character after the opener is a plus sign and the
// closer (the "*/" of a "/*" comment, or the newline of a "--" comment)
// begins within kDrzgtMaxHint bytes after it, the comment is one token.
// `after` stands just after the two opening characters.  Answers true with
// the cursor after the closer when the comment was taken as a hint.
template <class Way>
bool take_hint(DrzgtScanner* s, lang::Iter after, bool slash) {
  if (after.at_end() || !Way::is(after, '+')) return false;
  const char* plus = after.pos;
  lang::Iter c = after;
  Way::step(c);
  for (; !c.at_end() && static_cast<std::size_t>(c.pos - plus) <= kDrzgtMaxHint; Way::step(c)) {
    const bool closer = slash ? (Way::is(c, '*') && Way::next_is(c, '/')) : Way::is(c, '\n');
    if (!closer) continue;
    Way::step(c);
    if (slash) Way::step(c);
    s->start = s->cursor;
    s->cursor = c;
    s->code = kDrzgtTokIdent;
    s->token[0] = slash ? '/' : '-';
    s->token[1] = '\0';
    s->length = static_cast<std::uint16_t>(c.pos - s->start.pos);
    s->flags = static_cast<std::uint16_t>(s->flags & ~kDrzgtHint);
    return true;
  }
  return false;
}

// Skips white space and comments.  Answers true when a hint comment was
// returned as the current token instead.
template <class Way>
bool skip_space(KernelHandle* kh, DrzgtScanner* s) {
  lang::Iter& it = s->cursor;
  while (!it.at_end()) {
    if (Way::space(it)) {
      Way::step(it);
      continue;
    }
    const bool block = Way::is(it, '/') && Way::next_is(it, '*');
    const bool line = Way::is(it, '-') && Way::next_is(it, '-');
    if (!block && !line) return false;
    lang::Iter after = it;
    Way::step(after);
    Way::step(after);
    if ((s->flags & kDrzgtHint) && take_hint<Way>(s, after, block)) return true;
    it = after;
    if (block) {
      while (!it.at_end() && !(Way::is(it, '*') && Way::next_is(it, '/'))) Way::step(it);
      if (it.at_end()) raise_db(kh, kDrzgtDbOpenComment);
      Way::step(it);
      Way::step(it);
    } else {
      while (!it.at_end() && !Way::is(it, '\n')) Way::step(it);
      if (!it.at_end()) Way::step(it);  // the newline; a comment may also end the text
    }
  }
  return false;
}

// A quoted name or string: the characters up to the closing `quote`, two
// quotes in a row standing for one.  The cursor stands on the opening quote.
template <class Way>
void scan_quoted(KernelHandle* kh, DrzgtScanner* s, char quote, std::size_t limit, int too_long, int unterminated) {
  lang::Iter& it = s->cursor;
  Way::step(it);
  for (;;) {
    if (it.at_end()) raise_db(kh, unterminated);
    if (Way::is(it, quote)) {
      if (!Way::next_is(it, quote)) break;
      Way::step(it);  // the first of a doubled quote; the second is copied
    }
    put_checked<Way>(kh, s, false, limit, too_long);
    Way::step(it);
  }
  Way::step(it);  // the closing quote
}

// A number: the core number reader decides how many characters form it.
template <class Way>
void scan_number(KernelHandle* kh, DrzgtScanner* s) {
  lang::Iter& it = s->cursor;
  const std::size_t avail = static_cast<std::size_t>(it.end - it.pos);
  std::size_t used = 0;
  if (plat::platnumfromtext(s->lang, it.pos, avail, &s->number, &used) != 0 || used == 0) {
    raise_db(kh, kDrzgtDbBadChar);
  }
  if (used > kDrzgtMaxNumber) raise_db(kh, kDrzgtDbNumberLong);
  if (plat::platnuminf(&s->number) != 0) raise_db(kh, kDrzgtDbOverflow);
  // A number is made of single-byte characters only, so its bytes are its
  // characters in every character set.
  std::memcpy(s->token, it.pos, used);
  s->token[used] = '\0';
  s->length = static_cast<std::uint16_t>(used);
  it.pos += used;
  if ((s->flags & kDrzgtNoLetter) && !it.at_end() && Way::letter(it)) {
    raise_db(kh, kDrzgtDbLetterAfter);
  }
}

// True when the cursor stands on a character that may continue an
// identifier: a letter, a digit, '_', '$' or '#'.
template <class Way>
bool ident_char(const DrzgtScanner* s) {
  const lang::Iter& it = s->cursor;
  if (Way::is(it, s->bar) || Way::is(it, s->at)) return false;
  return Way::letter(it) || Way::digit(it) || Way::is(it, '_') || Way::is(it, '$') || Way::is(it, '#');
}

// Scans one token after the cursor (drzgtnext steps 2 to 11).
template <class Way>
int scan_token(KernelHandle* kh, DrzgtScanner* s) {
  lang::Iter& it = s->cursor;
  s->length = 0;
  s->token[0] = '\0';
  if (skip_space<Way>(kh, s)) return s->code;  // a hint comment
  s->start = it;

  if (it.at_end()) {
    s->flags |= kDrzgtEnd;
    s->code = kDrzgtTokEnd;
  } else if (Way::is(it, '"')) {
    const bool long_name = (s->flags & kDrzgtLongName) != 0;
    scan_quoted<Way>(kh, s, '"', long_name ? kDrzgtMaxLongName : kDrzgtMaxName,
                     long_name ? kDrzgtDbLongNameLong : kDrzgtDbNameLong, kDrzgtDbOpenName);
    if (s->length == 0) raise_db(kh, kDrzgtDbEmptyName);
    s->code = kDrzgtTokIdent;
    s->flags |= kDrzgtQuoted;
  } else if (Way::is(it, '\'')) {
    scan_quoted<Way>(kh, s, '\'', kDrzgtMaxString, kDrzgtDbStringLong, kDrzgtDbOpenString);
    s->code = kDrzgtTokString;
  } else if (Way::digit(it) || (Way::is(it, '.') && [&] {
               lang::Iter next = it;
               Way::step(next);
               return !next.at_end() && Way::digit(next);
             }())) {
    scan_number<Way>(kh, s);
    s->code = kDrzgtTokNumber;
  } else if (Way::letter(it) && !Way::is(it, s->bar) && !Way::is(it, s->at)) {
    while (!it.at_end() && ident_char<Way>(s)) {
      put_checked<Way>(kh, s, true, kDrzgtMaxName, kDrzgtDbNameLong);
      Way::step(it);
    }
    int code = -1;
    if (s->token[0] >= 'A' && s->token[0] <= 'Z') {
      code = drzgtlookup(s->table, s->rows, s->index, s->token, s->length);
    }
    s->code = static_cast<std::int16_t>(code >= 0 ? code : kDrzgtTokIdent);
  } else if (Way::is(it, '<') && Way::next_is(it, '<')) {
    s->token[0] = '<';
    s->token[1] = '<';
    s->length = 2;
    Way::step(it);
    Way::step(it);
    s->code = kDrzgtTokShiftLeft;
  } else {
    int code = -1;
    if (Way::is(it, s->bar)) {
      code = kDrzgtTokBar;
    } else if (Way::is(it, s->at)) {
      code = kDrzgtTokAt;
    } else if (Way::len(it) == 1) {
      code = drzgtsymbol(s->table, s->rows, s->index, *it.pos);
    }
    if (code < 0) raise_db(kh, kDrzgtDbBadChar);
    s->token[0] = *it.pos;
    s->length = 1;
    Way::step(it);
    s->code = static_cast<std::int16_t>(code);
  }
  s->token[s->length] = '\0';
  return s->code;
}

}  // namespace

DrzgtScanner* drzgtopen(KernelHandle* kh, const DrzgtKeyword* table, int rows, const char* text, int len) {
  void* mem = drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrzgtScanner), DRUM_HERE);
  if (mem == nullptr) drzgtraise(kh, kDrgNoMemory);
  auto* s = new (mem) DrzgtScanner{};
  if (table != nullptr && rows > 0) {
    auto* index = static_cast<std::uint16_t*>(
        drumalloc(kh, kh->heaps, kh->request_heap, kDrzgtIndexEntries, sizeof(std::uint16_t), DRUM_HERE));
    if (index == nullptr) {
      drumfree(kh, kh->heaps, kh->request_heap, &s);
      drzgtraise(kh, kDrgNoMemory);
    }
    drzgtindex(table, rows, index);
    s->table = table;
    s->rows = rows;
    s->index = index;
    s->own_index = true;
  } else {
    s->table = drzgtreserved;
    s->rows = kDrzgtReservedRows;
    s->index = drzgtreservedidx;
  }
  s->text = text;
  s->text_length = len > 0 ? len : 0;
  s->lang = lang::resolve(kh->lang);
  s->area = kh->nls_area;
  const std::size_t n = strnlen(kh->charset_name, sizeof kh->charset_name);
  std::memcpy(s->charset_name, kh->charset_name, n < sizeof s->charset_name ? n : sizeof s->charset_name - 1);
  s->bar = '|';
  s->at = '@';
  s->cursor.start(s->lang, text, static_cast<std::size_t>(s->text_length));
  s->start = s->cursor;
  return s;
}

void drzgtrestart(DrzgtScanner* s, const char* text, int len) {
  s->code = 0;
  s->length = 0;
  s->flags = 0;
  s->token[0] = '\0';
  s->number = plat::Number{};
  s->text = text;
  s->text_length = len > 0 ? len : 0;
  for (std::int32_t& w : s->words) w = 0;
  s->cursor.start(s->lang, text, static_cast<std::size_t>(s->text_length));
  s->start = s->cursor;
}

int drzgtclose(KernelHandle* kh, DrzgtScanner** sp) {
  DrzgtScanner* s = *sp;
  if (s == nullptr) return 0;
  if (s->own_index) {
    auto* index = const_cast<std::uint16_t*>(s->index);
    drumfree(kh, kh->heaps, kh->request_heap, &index);
  }
  drumfree(kh, kh->heaps, kh->request_heap, sp);
  *sp = nullptr;
  return 0;
}

int drzgtnext(KernelHandle* kh, DrzgtScanner* s) {
  s->flags = static_cast<std::uint16_t>(s->flags & ~(kDrzgtName | kDrzgtQuoted));
  if (s->flags & kDrzgtEnd) raise_db(kh, kDrzgtDbPastEnd);
  const int code = lang::single_byte(s->lang) ? scan_token<SingleByteWay>(kh, s) : scan_token<MultiByteWay>(kh, s);
  // The long-name allowance covers the one token read after it was set.
  s->flags = static_cast<std::uint16_t>(s->flags & ~kDrzgtLongName);
  return code;
}

std::uint32_t drzgtoffset(const DrzgtScanner* s) { return static_cast<std::uint32_t>(s->start.offset()); }

void drzgtpos(KernelHandle*, DrzgtScanner* s, const char** result) { *result = s->cursor.pos; }
