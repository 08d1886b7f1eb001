// The common row header read without the scanner.
//
// Nearly every header of a load file is one line of the plain form
//
//   <TEXTSTART: ID=1, TITLE='Moby Dick'>
//
// with names of existing columns and values that fit them.  drldheadscan
// cuts such a text into the tokens the SQL scanner would give for it, with
// no scanner, no heap and no error frame; anything it does not know for
// certain (a byte it does not handle, a comment, a quoted name, a number
// that is not plain digits, a token past a limit, more tokens than it
// keeps) makes it answer 1 so that the scanner reads the text instead.
// drldhead then takes the header only when every pair is right; a header
// with any mistake (a column given twice among them) goes the general way,
// which reports it.  So the fast way never decides anything the general
// way would decide differently.
#include <array>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/drzgt.h"
#include "kernel/drzgtkw.h"
#include "loader/drld.h"
#include "platform/nls/lang.h"

namespace {

// First-letter index of the loader keyword table (built once; read only).
const std::uint16_t* drldkwindex() {
  static const std::array<std::uint16_t, kDrzgtIndexEntries> index = [] {
    std::array<std::uint16_t, kDrzgtIndexEntries> i{};
    drzgtindex(drldkeywords, kDrldKeywordRows, i.data());
    return i;
  }();
  return index.data();
}

// White space as the scanner passes over it (NUL, which it passes over
// too, is left to the scanner).
bool drldhspace(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == ' '; }

}  // namespace

int drldheadscan(const lang::Handle* h, const char* text, std::int32_t len, DrldHeadToken* toks, int max, int* count) {
  h = lang::resolve(h);
  const bool single = lang::single_byte(h);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + len;
  int n = 0;
  for (;;) {
    while (p < end && drldhspace(*p)) ++p;
    if (n >= max) return 1;
    DrldHeadToken& t = toks[n++];
    t.source = reinterpret_cast<const char*>(p);
    t.span = 0;
    t.length = 0;
    if (p == end) {
      t.code = kDrzgtTokEnd;
      break;
    }
    const unsigned char c = *p;
    if (c >= 0x80) return 1;
    if (h->classes[c] & lang::kLetter) {
      // An identifier: letters, digits, '_', '$', '#'; upper-cased, then
      // looked up among the loader's keywords.
      char word[kDrzgtMaxName];
      std::size_t k = 0;
      while (p < end && *p < 0x80 &&
             ((h->classes[*p] & (lang::kLetter | lang::kDigit)) || *p == '_' || *p == '$' || *p == '#')) {
        if (k == kDrzgtMaxName) return 1;
        word[k++] = static_cast<char>(h->upper[*p]);
        ++p;
      }
      if (p < end && *p >= 0x80) return 1;  // may continue the name
      const int code =
          word[0] >= 'A' && word[0] <= 'Z' ? drzgtlookup(drldkeywords, kDrldKeywordRows, drldkwindex(), word, k) : -1;
      t.code = static_cast<std::int16_t>(code >= 0 ? code : kDrzgtTokIdent);
      t.span = static_cast<std::int32_t>(k);
      t.length = t.span;
    } else if (c >= '0' && c <= '9') {
      // A number of plain digits; a point or an exponent after them is
      // left to the scanner's number reader.
      while (p < end && *p >= '0' && *p <= '9') ++p;
      if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return 1;
      t.span = static_cast<std::int32_t>(p - reinterpret_cast<const unsigned char*>(t.source));
      if (t.span > 38) return 1;  // far from the number limits; the scanner decides
      t.code = kDrzgtTokNumber;
      t.length = t.span;
    } else if (c == '\'') {
      // A string; a doubled quote stands for one.  Its bytes are copied as
      // they are, which the scanner does as well in a single-byte set.
      ++p;
      t.source = reinterpret_cast<const char*>(p);
      std::int32_t length = 0;
      for (;;) {
        if (p == end) return 1;  // unterminated
        if (*p == '\0' || (*p >= 0x80 && !single)) return 1;
        if (*p == '\'') {
          if (p + 1 < end && p[1] == '\'') {
            ++p;
          } else {
            break;
          }
        }
        ++length;
        ++p;
      }
      t.span = static_cast<std::int32_t>(p - reinterpret_cast<const unsigned char*>(t.source));
      ++p;  // the closing quote
      if (static_cast<std::size_t>(length) > kDrzgtMaxString) return 1;
      t.code = kDrzgtTokString;
      t.length = length;
    } else {
      // The symbols of a header; every other character goes to the scanner.
      switch (c) {
        case '<':
          if (p + 1 < end && p[1] == '<') return 1;
          t.code = kDrzgtTokLess;
          break;
        case ':': t.code = kDrzgtTokColon; break;
        case ',': t.code = kDrzgtTokComma; break;
        case '=': t.code = kDrzgtTokEquals; break;
        case '>': t.code = kDrzgtTokGreater; break;
        default: return 1;
      }
      ++p;
      t.span = 1;
      t.length = 1;
    }
    if (t.code == kDrzgtTokGreater) break;
  }
  *count = n;
  return 0;
}

void drldheadtext(const lang::Handle* h, const DrldHeadToken& t, char* dest) {
  h = lang::resolve(h);
  const auto* from = reinterpret_cast<const unsigned char*>(t.source);
  if (t.code == kDrzgtTokString) {
    std::int32_t k = 0;
    for (std::int32_t i = 0; i < t.span; ++i) {
      dest[k++] = static_cast<char>(from[i]);
      if (from[i] == '\'') ++i;  // the second of a doubled quote
    }
  } else if (t.code == kDrzgtTokNumber || (t.code >= kDrzgtTokAmp && t.code <= kDrzgtTokAt)) {
    std::memcpy(dest, t.source, static_cast<std::size_t>(t.span));
  } else {
    for (std::int32_t i = 0; i < t.span; ++i) dest[i] = static_cast<char>(h->upper[from[i]]);
  }
}

bool drldhead(KernelHandle* kh, DrldJob* job, std::int32_t* end) {
  DrldHeadToken toks[kDrldHeadTokens];
  int n = 0;
  const lang::Handle* h = lang::resolve(kh->lang);
  if (drldheadscan(h, job->piece, job->piecelen, toks, kDrldHeadTokens, &n) != 0) return false;
  if (n < 4 || toks[0].code != kDrzgtTokLess || toks[1].code != kDrldTokTextstart || toks[2].code != kDrzgtTokColon ||
      toks[n - 1].code != kDrzgtTokGreater)
    return false;

  // Every pair first: a name of the table, "=", a value that fits.
  DrzeBuffer* rb = job->rowbuf;
  std::int32_t cols[kDrldHeadTokens];
  int pairs = 0;
  for (int i = 3; i < n - 1; ++pairs) {
    if (i + 2 >= n - 1 || toks[i].code != kDrzgtTokIdent || toks[i + 1].code != kDrzgtTokEquals) return false;
    const DrldHeadToken& v = toks[i + 2];
    if (v.code != kDrzgtTokIdent && v.code != kDrzgtTokNumber && v.code != kDrzgtTokString) return false;
    char name[kDrzgtMaxName];
    drldheadtext(h, toks[i], name);
    std::int32_t col = -1;
    if (drldcolumnat(job, name, toks[i].length, &col) != 0) return false;
    // A column given twice is a row problem: the general way reports it.
    for (int k = 0; k < pairs; ++k)
      if (cols[k] == col) return false;
    if (rb->sizes[col] < 0 || static_cast<std::size_t>(v.length) + 1 > static_cast<std::size_t>(rb->sizes[col]))
      return false;
    cols[pairs] = col;
    i += 3;
    if (toks[i].code == kDrzgtTokComma) ++i;
  }

  // The row begins as the general way begins it, and takes the values.
  drldnullrow(job);
  drueprint(kh);
  drueclear(kh);
  const std::int32_t row = rb->filled;
  for (int i = 3, k = 0; k < pairs; ++k) {
    const DrldHeadToken& v = toks[i + 2];
    const std::int32_t col = cols[k];
    const std::size_t size = static_cast<std::size_t>(rb->sizes[col]);
    char* dest = reinterpret_cast<char*>(rb->data[col]) + static_cast<std::size_t>(row) * size;
    drldheadtext(h, v, dest);
    dest[v.length] = '\0';
    rb->lengths[col][row] = static_cast<std::uint16_t>(v.length + 1);
    rb->indicators[col][row] = 0;
    i += 3;
    if (toks[i].code == kDrzgtTokComma) ++i;
  }
  *end = static_cast<std::int32_t>(toks[n - 1].source + toks[n - 1].span - job->piece);
  return true;
}
