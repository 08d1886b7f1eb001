// Character iterators: a read iterator that steps through a text of the
// session set one character at a time and classifies the current character,
// and a write iterator that appends whole characters to a bounded buffer.
//
// The multi-byte way of the scanners rests on these, and must give the same
// tokens as the single-byte way over the class table: one-byte characters
// are therefore classified by the very same class table, and only
// multi-byte characters take the set's multi-byte letter test.  Digits and
// white space are always one-byte characters.
#include <cstring>

#include "platform/nls/nls_tables_internal.h"

namespace lang {
namespace {

const unsigned char* ubytes(const char* p) { return reinterpret_cast<const unsigned char*>(p); }

}  // namespace

void Iter::start(const Handle* hd, const char* text, size_t len) {
  h = resolve(hd);
  begin = text ? text : "";
  pos = begin;
  end = text ? text + len : begin;
}

size_t Iter::len() const {
  if (at_end()) return 0;
  return detail::read_seq(h->charset, ubytes(pos), static_cast<size_t>(end - pos)).len;
}

bool Iter::next() {
  if (at_end()) return false;
  pos += len();
  return true;
}

size_t Iter::advance(size_t n) {
  size_t done = 0;
  while (done < n && next()) ++done;
  return done;
}

size_t Iter::bytes_of(size_t n) const {
  Iter probe = *this;
  probe.advance(n);
  return static_cast<size_t>(probe.pos - pos);
}

bool Iter::is(char c) const { return len() == 1 && *pos == c; }

bool Iter::next_is(char c) const {
  Iter probe = *this;
  return probe.next() && probe.is(c);
}

bool Iter::is_letter() const {
  size_t n = len();
  if (n == 0) return false;
  if (n == 1) return h->classes[ubytes(pos)[0]] & kLetter;
  return detail::mb_is_letter(h->charset, ubytes(pos), n);
}

bool Iter::is_digit() const { return len() == 1 && (h->classes[ubytes(pos)[0]] & kDigit); }

bool Iter::is_space() const { return len() == 1 && (h->classes[ubytes(pos)[0]] & kSpace); }

void Writer::start(const Handle* hd, char* dest, size_t size) {
  h = resolve(hd);
  buf = dest;
  cap = dest ? size : 0;
  len = 0;
  if (cap > 0) buf[0] = '\0';
}

bool Writer::put(const Iter& it, bool upper) {
  size_t n = it.len();
  if (n == 0 || n > room()) return false;
  if (n == 1 && upper)
    buf[len] = static_cast<char>(it.h->upper[ubytes(it.pos)[0]]);
  else
    std::memcpy(buf + len, it.pos, n);
  len += n;
  return true;
}

bool Writer::put_byte(char c) {
  if (room() < 1) return false;
  buf[len++] = c;
  return true;
}

void Writer::finish() {
  if (cap > 0) buf[len] = '\0';
}

}  // namespace lang

int langiter(lang::Iter* it, const lang::Handle* h, const char* text, size_t len) {
  it->start(h, text, len);
  return 0;
}

int langwiter(lang::Writer* w, const lang::Handle* h, char* dest, size_t size) {
  w->start(h, dest, size);
  return 0;
}

int langnext(lang::Iter* it) { return it->next() ? 0 : 1; }
