// The HTML renderer (see drgm.h).
#include "document/drgm.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/nls/lang.h"

namespace {

std::atomic<DrgmCurrentUrl> g_url_reader{nullptr};

// Parser answers.
constexpr int kPieceDone = 0;  // input used up or output at its limit
constexpr int kFail = 1;
constexpr int kNulByte = 2;
constexpr int kGoOn = 6;  // a tag abandoned by the link rewriter: copied as it stands
constexpr int kRefill = 7;

// Byte classes of the tag lexer.
int tag_class(unsigned char c) {
  switch (c) {
    case '<': return 0;
    case '>': return 1;
    case '/': return 2;
    case '?': return 3;
    case '!': return 4;
    case '-': return 5;
    case '[': return 6;
    case ']': return 7;
    case '=': return 8;
    case '"': return 9;
    case '\'': return 10;
    case '\t':
    case '\n':
    case '\r':
    case ' ': return 11;
    default: return 12;
  }
}

// Next state by state (rows) and class (columns).
constexpr signed char kNext[19][13] = {
    {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},               // 0 outside a tag
    {1, 0, 2, 4, 3, 5, 5, 5, 5, 5, 5, 5, 5},               // 1 after '<'
    {1, 0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2},               // 2 end tag
    {1, 0, 3, 3, 3, 8, 12, 3, 3, 6, 7, 3, 3},              // 3 declaration
    {1, 0, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4},               // 4 processing instruction
    {1, 0, 5, 5, 5, 5, 5, 5, 5, 5, 5, 13, 5},              // 5 tag name
    {6, 6, 6, 6, 6, 6, 6, 6, 6, 3, 6, 6, 6},               // 6 double-quoted in a declaration
    {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 3, 7, 7},               // 7 single-quoted in a declaration
    {1, 0, 3, 3, 3, 9, 3, 3, 3, 3, 3, 3, 3},               // 8 declaration after one '-'
    {1, 0, 9, 9, 9, 10, 9, 9, 9, 9, 9, 9, 9},              // 9 comment
    {1, 0, 9, 9, 9, 11, 9, 9, 9, 9, 9, 9, 9},              // 10 comment after a '-'
    {1, 0, 9, 9, 9, 11, 9, 9, 9, 9, 9, 9, 9},              // 11 comment after two '-'
    {12, 12, 12, 12, 12, 12, 12, 3, 12, 12, 12, 12, 12},   // 12 bracketed section
    {1, 0, 14, 14, 14, 14, 14, 14, 15, 14, 14, 13, 14},    // 13 between attributes
    {1, 0, 14, 14, 14, 14, 14, 14, 15, 14, 14, 13, 14},    // 14 attribute name
    {1, 0, 18, 18, 18, 18, 18, 18, 18, 16, 17, 15, 18},    // 15 after '='
    {16, 16, 16, 16, 16, 16, 16, 16, 16, 13, 16, 16, 16},  // 16 double-quoted value
    {17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 13, 17, 17},  // 17 single-quoted value
    {1, 0, 18, 18, 18, 18, 18, 18, 18, 18, 18, 13, 18},    // 18 unquoted value
};

bool is_value_state(std::int32_t s) { return s == 16 || s == 17 || s == 18; }

// Characters up to 0x20 count as blanks at the ends of a URL.
bool blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

void put(char* field, const char* p, std::size_t n) {
  std::memcpy(field, p, n);
  field[n] = '\0';
}

// The decimal value of digits[0..n) as a number; 0 for none.
std::int64_t decimal(const char* p, std::size_t n) {
  std::int64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') break;
    v = v * 10 + (p[i] - '0');
  }
  return v;
}

// ---- the renderer's parser ---------------------------------------------------

class Parser {
 public:
  explicit Parser(DrgmRenderer* r) : r_(r) {}

  // Refills the input buffer behind its unread bytes: 0, or 1 when the read
  // fails.
  int refill() {
    if (r_->eof) return 0;
    const std::size_t keep = r_->end - r_->rd;
    std::memmove(r_->in, r_->in + r_->rd, keep);
    r_->rd = 0;
    r_->end = keep;
    const std::size_t room = kDrgmBufSize - 1 - keep;
    const int got = room == 0 ? 0 : druvfread(r_->input, r_->in + keep, static_cast<std::int32_t>(room));
    if (got < 0) return 1;
    if (got == 0 && room > 0) r_->eof = true;
    r_->end = keep + static_cast<std::size_t>(got);
    // NUL bytes at the end of what was read so far are dropped.
    while (r_->end > 0 && r_->in[r_->end - 1] == '\0') --r_->end;
    return 0;
  }

  int chunk() {
    for (;;) {
      if (r_->raw_tag) {
        const int rc = raw_copy();
        if (rc != kGoOn) return rc;
        continue;
      }
      if (r_->cur >= r_->limit) return kPieceDone;
      if (r_->end - r_->rd <= 10 && !r_->eof && refill() != 0) return kFail;
      if (r_->rd >= r_->end) {
        // A hit that runs to the end of the text is closed there.
        if (r_->eof) close_mark();
        return kPieceDone;
      }
      const auto c = static_cast<unsigned char>(r_->in[r_->rd]);
      if (c == 0) {
        ++r_->rd;
        return kNulByte;
      }
      if (c >= 0x80) {
        mark_due();
        const std::size_t n = langiterr(r_->kh->lang, r_->in + r_->rd, r_->end - r_->rd);
        ++r_->counter;
        write(r_->in + r_->rd, n);
        r_->rd += n;
      } else if (c == '<') {
        ++r_->rd;
        const int rc = tag();
        if (rc != 0 && rc != kGoOn) return rc;
      } else if (c == '&') {
        if (!r_->html_known) return kFail;
        ++r_->rd;
        const int rc = entity();
        if (rc != 0) return rc;
      } else {
        if (!r_->html_known && ++r_->probe > 32) return kFail;
        mark_due();
        ++r_->counter;
        *r_->cur++ = static_cast<char>(c);
        ++r_->rd;
      }
    }
  }

 private:
  void write(const char* p, std::size_t n) {
    std::memcpy(r_->cur, p, n);
    r_->cur += n;
  }

  // Whether the unread input begins with `word` (ASCII case-blind).
  bool starts(const char* word) const {
    const std::size_t n = std::strlen(word);
    if (r_->end - r_->rd < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      const auto a = static_cast<unsigned char>(r_->in[r_->rd + i]);
      const auto b = static_cast<unsigned char>(word[i]);
      if (a == b) continue;
      if (a >= 'a' && a <= 'z' && a - 32 == b) continue;
      if (a >= 'A' && a <= 'Z' && a + 32 == b) continue;
      return false;
    }
    return true;
  }

  // Appends a mark when it fits before the output's end (an empty mark
  // writes nothing; one that does not fit is dropped).
  bool append_mark(const char* mark) {
    const std::size_t n = std::strlen(mark);
    if (n == 0 || n > static_cast<std::size_t>(r_->out_end - r_->cur)) return false;
    write(mark, n);
    return true;
  }

  // An empty start mark still owes its end mark; one dropped for room does not.
  void open_mark() {
    if (append_mark(r_->start_mark) || r_->start_mark[0] == '\0') r_->mark_open = true;
  }
  void close_mark() {
    if (r_->mark_open && append_mark(r_->end_mark)) r_->mark_open = false;
  }

  void mark_due() {
    if (r_->mode == 1 && r_->next_mark >= 0 && r_->next_mark <= static_cast<std::int64_t>(r_->counter)) mark();
  }

  // The mark check, run before a character is written.
  void mark() {
    if (r_->in_title || r_->hit >= r_->count || r_->next_mark < 0) return;
    const auto at = static_cast<std::int64_t>(r_->counter);
    if (r_->offsets[r_->hit] == at) {
      open_mark();
      r_->next_mark = static_cast<std::int64_t>(r_->offsets[r_->hit]) + r_->lengths[r_->hit];
      return;
    }
    while (r_->next_mark <= at) {
      if (++r_->hit >= r_->count) break;
      if (r_->offsets[r_->hit] > at) {
        close_mark();
        r_->next_mark = r_->offsets[r_->hit];
        break;
      }
      r_->next_mark = static_cast<std::int64_t>(r_->offsets[r_->hit]) + r_->lengths[r_->hit];
    }
    if (r_->hit >= r_->count) {
      close_mark();
      r_->next_mark = -1;
    }
  }

  // Hits that the title held are skipped once it ends.
  void skip_title_hits() {
    while (r_->next_mark >= 0 && r_->next_mark < static_cast<std::int64_t>(r_->counter)) {
      if (++r_->hit >= r_->count) {
        r_->next_mark = -1;
        break;
      }
      r_->next_mark = r_->offsets[r_->hit];
    }
  }

  // One tag byte through the link rewriter: 0, or kGoOn when the tag is
  // abandoned (copied unchanged from here to its '>').
  int link(unsigned char b) {
    std::size_t n = 0;
    const std::int32_t before = r_->base.state;
    if (drgmlink(&r_->base, b, &n, r_->cur, r_->out_end) != 0) {
      // What the lexer held back of a value goes out first, then this byte
      // and the rest of the tag as they stand.
      r_->raw_tag = true;
      r_->raw_val = is_value_state(before) ? r_->base.value_len : 0;
      r_->pending_byte = b;
      r_->has_pending_byte = true;
      return kGoOn;
    }
    r_->cur += n;
    return 0;
  }

  // Copies an abandoned tag: kGoOn once its '>' is written, kPieceDone when
  // the output is full (the copy goes on in the next piece), kFail.
  int raw_copy() {
    while (r_->raw_val > 0) {
      const std::size_t room = static_cast<std::size_t>(r_->out_end - r_->cur);
      if (room == 0) return kPieceDone;
      const std::size_t done = r_->base.value_len - r_->raw_val;
      const std::size_t n = std::min(room, r_->raw_val);
      write(r_->base.value + done, n);
      r_->raw_val -= n;
    }
    if (r_->has_pending_byte) {
      if (r_->cur >= r_->out_end) return kPieceDone;
      r_->has_pending_byte = false;
      *r_->cur++ = static_cast<char>(r_->pending_byte);
      if (r_->pending_byte == '>') return finish_raw();
    }
    for (;;) {
      if (r_->rd >= r_->end) {
        if (r_->eof) return finish_raw();
        if (refill() != 0) return kFail;
        continue;
      }
      if (r_->cur >= r_->out_end) return kPieceDone;
      const char c = r_->in[r_->rd++];
      *r_->cur++ = c;
      if (c == '>') return finish_raw();
    }
  }

  int finish_raw() {
    r_->raw_tag = false;
    drgmbase(&r_->base, r_->kh, r_->base.url);
    return kGoOn;
  }

  // Entered after '<'.
  int tag() {
    const bool m1 = r_->mode == 1;
    // A hit that has ended is closed before the tag rather than after it,
    // so that the marks nest with the document's own tags.
    if (m1 && r_->mark_open && r_->next_mark >= 0 && r_->next_mark <= static_cast<std::int64_t>(r_->counter)) mark();
    if (m1 && link('<') != 0) return kGoOn;
    if (r_->end - r_->rd <= 10 && !r_->eof && refill() != 0) return kFail;
    if (!r_->html_known && starts("HTML")) r_->html_known = true;
    bool comment = false;
    if (m1) {
      if (!r_->in_title && starts("TITLE")) {
        r_->in_title = true;
      } else if (r_->in_title && starts("/TITLE")) {
        r_->in_title = false;
        skip_title_hits();
      }
    }
    if (starts("/TD>") || starts("/TH>")) {
      if (m1) {
        for (int i = 0; i < 4; ++i) {
          if (link(static_cast<unsigned char>(r_->in[r_->rd])) != 0) {
            ++r_->rd;
            ++r_->counter;  // the cell end counts whatever the rewriter made of it
            return kGoOn;
          }
          ++r_->rd;
        }
      } else {
        r_->rd += 4;
        *r_->cur++ = ' ';
      }
      ++r_->counter;
    } else {
      comment = r_->rd < r_->end && r_->in[r_->rd] == '!';
      for (;;) {
        if (r_->rd >= r_->end) {
          if (r_->eof) break;
          if (refill() != 0) return kFail;
          continue;
        }
        const char c = r_->in[r_->rd++];
        if (m1 && link(static_cast<unsigned char>(c)) != 0) return (r_->html_known || comment) ? kGoOn : kFail;
        if (c == '>') break;
      }
    }
    return (r_->html_known || comment) ? 0 : kFail;
  }

  // Entered after '&'.
  int entity() {
    static constexpr struct {
      const char* name;
      char ch;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}};
    const bool m1 = r_->mode == 1;
    const char* found = nullptr;
    char ch = 0;
    for (const auto& e : kNamed) {
      if (starts(e.name)) {
        found = e.name;
        ch = e.ch;
        break;
      }
    }
    const bool numeric = !found && r_->rd < r_->end && r_->in[r_->rd] == '#';
    // A mark due at the entity's character goes before the whole entity.
    if (m1 && (found || numeric) && r_->next_mark == static_cast<std::int64_t>(r_->counter)) mark();
    if (m1) *r_->cur++ = '&';
    if (found) {
      const std::size_t n = std::strlen(found);
      if (m1) {
        if (n + 1 > static_cast<std::size_t>(r_->out_end - r_->cur)) return kFail;
        write(r_->in + r_->rd, n);
      } else {
        *r_->cur++ = ch;
      }
      r_->rd += n;
      ++r_->counter;
    } else if (numeric) {
      ++r_->rd;
      std::size_t digits = 0;
      while (digits < 4 && r_->rd + digits < r_->end && r_->in[r_->rd + digits] >= '0' &&
             r_->in[r_->rd + digits] <= '9')
        ++digits;
      if (m1) {
        const std::size_t n = std::min<std::size_t>(digits + 1, static_cast<std::size_t>(r_->out_end - r_->cur));
        write(r_->in + r_->rd - 1, n);
      } else {
        number(decimal(r_->in + r_->rd, digits));
      }
      r_->rd += digits;
      ++r_->counter;
    } else {
      return 0;
    }
    if (r_->rd < r_->end && r_->in[r_->rd] == ';') {
      if (m1) *r_->cur++ = ';';
      ++r_->rd;
    }
    return 0;
  }

  // Writes the character of number `v` in the session set, or one blank
  // when the set has none.
  void number(std::int64_t v) {
    const lang::Charset* cs = langcsget(r_->kh->lang);
    if (v > 0 && v < 0x80) {
      *r_->cur++ = static_cast<char>(v);
      return;
    }
    if (v > 0 && v < 0x100 && cs != nullptr && cs->id == 2) {  // WE8ISO8859P1 holds the first 256 code points
      *r_->cur++ = static_cast<char>(v);
      return;
    }
    char utf8[4];
    std::size_t n = 0;
    if (v >= 0x80 && v < 0x800) {
      utf8[n++] = static_cast<char>(0xC0 | (v >> 6));
      utf8[n++] = static_cast<char>(0x80 | (v & 0x3F));
    } else if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
      utf8[n++] = static_cast<char>(0xE0 | (v >> 12));
      utf8[n++] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      utf8[n++] = static_cast<char>(0x80 | (v & 0x3F));
    }
    char outb[8];
    int got = -1;
    if (n > 0 && cs != nullptr) {
      lang::Area area{};
      got = langconvert(outb, sizeof outb, cs, utf8, n, langcsfind("UTF8"), &area);
    }
    if (got <= 0 || (got == 1 && outb[0] == '?')) {
      *r_->cur++ = ' ';
      return;
    }
    write(outb, static_cast<std::size_t>(got));
  }

  DrgmRenderer* r_;
};

// Splits the rest of a URL after its scheme.
int split_rest(const char* p, std::size_t n, DrgmUrl* u) {
  const char* hash = static_cast<const char*>(std::memchr(p, '#', n));
  if (hash != nullptr) {
    put(u->fragment, hash + 1, static_cast<std::size_t>(p + n - hash - 1));
    n = static_cast<std::size_t>(hash - p);
  }
  if (n >= 2 && p[0] == '/' && p[1] == '/') {
    p += 2;
    n -= 2;
    const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
    const std::size_t hl = slash ? static_cast<std::size_t>(slash - p) : n;
    const char* colon = static_cast<const char*>(std::memchr(p, ':', hl));
    if (colon != nullptr) {
      const std::size_t pl = static_cast<std::size_t>(p + hl - colon - 1);
      if (pl > 9) return 1;
      u->port = static_cast<std::int32_t>(decimal(colon + 1, pl));
      put(u->host, p, static_cast<std::size_t>(colon - p));
    } else {
      put(u->host, p, hl);
    }
    p += hl;
    n -= hl;
  }
  if (n == 0) {
    put(u->path, "/", 1);
  } else {
    put(u->path, p, n);
  }
  return 0;
}

// Cleans a joined path once: the first "/./" becomes "/", then the first
// "/../" goes with the segment before it ("/.." alone at the start).
void clean_path(char* path) {
  if (char* dot = std::strstr(path, "/./"); dot != nullptr) std::memmove(dot, dot + 2, std::strlen(dot + 2) + 1);
  char* up = std::strstr(path, "/../");
  if (up == nullptr) return;
  if (up == path) {
    std::memmove(path, path + 3, std::strlen(path + 3) + 1);
    return;
  }
  char* seg = up - 1;
  while (seg > path && *seg != '/') --seg;
  std::memmove(seg, up + 3, std::strlen(up + 3) + 1);
}

}  // namespace

void drgmseturl(DrgmCurrentUrl reader) { g_url_reader.store(reader); }

DrgmRenderer* drgmcreate(KernelHandle* kh, std::size_t size) {
  auto* r = new (std::nothrow) DrgmRenderer{};
  if (r == nullptr) return nullptr;
  r->kh = kh;
  r->in = new (std::nothrow) char[kDrgmBufSize];
  r->out = new (std::nothrow) char[size];
  if (r->in == nullptr || r->out == nullptr || size <= kDrgmMargin) {
    drgmfree(r);
    return nullptr;
  }
  r->size = size;
  r->cur = r->out;
  r->limit = r->out + size - kDrgmMargin;
  r->out_end = r->out + size;
  return r;
}

void drgmfree(DrgmRenderer* r) {
  if (r == nullptr) return;
  delete[] r->out;
  delete[] r->in;
  delete r;
}

DrgmRenderer* drgcopen(KernelHandle* kh) { return drgmcreate(kh, kDrgmBufSize); }

void drgcclose(DrgmRenderer* r) { drgmfree(r); }

namespace {

int render(DrgmRenderer* r, std::int32_t mode, Druvf* input, Druvf* output, bool html_known,
           const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count,
           const char* start, const char* end) {
  if (drgmstart(r, mode, input, html_known, offsets, lengths, strengths, count, start, end) != 0) return 1;
  int rc = 0;
  for (;;) {
    const char* piece = nullptr;
    const std::int32_t n = drgmnext(r, &piece);
    if (n < 0 || static_cast<std::size_t>(n) > kDrgmBufSize) {
      rc = 1;
      break;
    }
    if (n == 0) break;
    if (drgmwrite(r, output, piece, n) != n) {
      rc = 1;
      break;
    }
  }
  drgmend(r, input);
  return rc;
}

}  // namespace

int drgctext(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known) {
  return render(r, 0, input, output, html_known, nullptr, nullptr, nullptr, 0, nullptr, nullptr);
}

int drgcmark(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known, const std::int32_t* offsets,
             const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
             const char* end) {
  return render(r, 1, input, output, html_known, offsets, lengths, strengths, count,
                start != nullptr ? start : kDrgmStartMark, end != nullptr ? end : kDrgmEndMark);
}

int drgmstart(DrgmRenderer* r, std::int32_t mode, Druvf* input, bool html_known, const std::int32_t* offsets,
              const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
              const char* end) {
  if (r == nullptr || r->in == nullptr || r->out == nullptr || input == nullptr) return 1;
  r->mode = mode;
  r->offsets = offsets;
  r->lengths = lengths;
  r->strengths = strengths;
  r->count = (offsets != nullptr && lengths != nullptr && count > 0) ? count : 0;
  r->hit = 0;
  r->next_mark = (mode == 1 && r->count > 0) ? offsets[0] : 0;
  r->html_known = html_known;
  r->rd = 0;
  r->end = 0;
  r->cur = r->out;
  r->eof = false;
  r->in_title = false;
  r->raw_tag = false;
  r->raw_val = 0;
  r->has_pending_byte = false;
  r->mark_open = false;
  r->counter = 1;
  r->probe = 0;
  r->start_mark = start != nullptr ? start : "";
  r->end_mark = end != nullptr ? end : "";
  r->input = input;
  const char* url = nullptr;
  if (DrgmCurrentUrl reader = g_url_reader.load(); reader != nullptr && input->source.read != nullptr) {
    url = reader(input->source.object);
  }
  r->has_base = drgmbase(&r->base, r->kh, url) != nullptr;
  if (!r->has_base) drgmbase(&r->base, r->kh, nullptr);
  r->ready = true;
  return druvfseek(input, 0, 0) < 0 ? 1 : 0;
}

std::int32_t drgmnext(DrgmRenderer* r, const char** piece) {
  if (r == nullptr || !r->ready) return -1;
  *piece = r->out;
  r->cur = r->out;
  Parser p(r);
  for (;;) {
    if (r->rd >= r->end && !r->raw_tag) {
      if (r->eof) return 0;
      if (p.refill() != 0) return -1;
      if (r->rd >= r->end) {
        if (r->eof) return 0;
        continue;
      }
    }
    const int rc = p.chunk();
    if (rc == kFail) return -1;
    if (rc == kRefill) {
      if (p.refill() != 0) return -1;
      continue;
    }
    const auto n = static_cast<std::int32_t>(r->cur - r->out);
    // A NUL byte ends the piece; at the start of one it ends the rendering.
    if (rc == kNulByte || n > 0) return n;
    if (r->eof && r->rd >= r->end && !r->raw_tag) return 0;
  }
}

int drgmwrite(DrgmRenderer*, Druvf* output, const char* bytes, std::int32_t len) {
  return druvfwrite(output, bytes, len);
}

int drgmend(DrgmRenderer* r, Druvf*) {
  r->input = nullptr;
  r->ready = false;
  return 0;
}

namespace {
// What a tag byte lets out once the lexer has taken it: a value that the
// byte ends (resolved when it is a link), then the byte itself.
int link_out(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit);
}  // namespace

DrgmBase* drgmbase(DrgmBase* rec, KernelHandle* kh, const char* url) {
  rec->kh = kh;
  if (url != nullptr && url != rec->url) {
    if (std::strlen(url) > kDrgmMaxBase) return nullptr;
    langcopy(kh != nullptr ? kh->lang : nullptr, rec->url, sizeof rec->url, url);
  } else if (url == nullptr) {
    rec->url[0] = '\0';
  }
  rec->prev = 0;
  rec->state = 0;
  rec->name[0] = '\0';
  rec->name_len = 0;
  rec->value[0] = '\0';
  rec->value_len = 0;
  return rec;
}

int drgmlink(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit) {
  *count = 0;
  if (cursor >= limit) return 1;
  if (b->url[0] == '\0') {
    *cursor = static_cast<char>(byte);
    *count = 1;
    return 0;
  }
  b->prev = b->state;
  b->state = kNext[b->state][tag_class(byte)];
  const std::int32_t s = b->state;
  const bool changed = s != b->prev;
  auto append = [](char* field, std::size_t* len, unsigned char c) {
    if (*len > kDrgmMaxAttr) return false;
    field[(*len)++] = static_cast<char>(c);
    field[*len] = '\0';
    return true;
  };
  // Entering state 13 empties the attribute name, but only once a value
  // that the same byte ends (a closing quote) has been written against it.
  const bool clear_name = s == 13;
  if (s == 14) {
    if (!append(b->name, &b->name_len, byte)) return 1;
  } else if (s == 16 || s == 17) {
    if (changed) {
      b->value_len = 0;
      b->value[0] = '\0';
    } else if (!append(b->value, &b->value_len, byte)) {
      return 1;
    }
  } else if (s == 18) {
    if (changed) {
      b->value_len = 0;
      b->value[0] = '\0';
    }
    if (!append(b->value, &b->value_len, byte)) return 1;
  }
  if (((s == 16 || s == 17) && !changed) || s == 18) return 0;
  const int rc = link_out(b, byte, count, cursor, limit);
  if (clear_name) {
    b->name_len = 0;
    b->name[0] = '\0';
  }
  return rc;
}

namespace {

int link_out(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit) {
  if (is_value_state(b->prev) && b->state != b->prev) {
    const bool linkattr = langeq2(b->kh->lang, b->name, "src") || langeq2(b->kh->lang, b->name, "href") ||
                          langeq2(b->kh->lang, b->name, "action") || langeq2(b->kh->lang, b->name, "background");
    std::size_t n = 0;
    if (linkattr) {
      if (drgmpath(b->kh, b->url, b->value, &n, cursor, limit) != 0) return 1;
    } else {
      n = b->value_len;
      if (n >= static_cast<std::size_t>(limit - cursor)) return 1;
      std::memcpy(cursor, b->value, n);
    }
    if (cursor + n >= limit) return 1;
    cursor[n] = static_cast<char>(byte);
    *count = n + 1;
    return 0;
  }
  *cursor = static_cast<char>(byte);
  *count = 1;
  return 0;
}

}  // namespace

int drgmurl(KernelHandle* kh, const char* url, DrgmUrl* parts) {
  parts->scheme[0] = parts->host[0] = parts->path[0] = parts->fragment[0] = '\0';
  parts->port = -1;
  const char* p = url != nullptr ? url : "";
  std::size_t n = std::strlen(p);
  while (n > 0 && blank(*p)) ++p, --n;
  while (n > 0 && blank(p[n - 1])) --n;
  if (n >= 4 && langncmp(kh != nullptr ? kh->lang : nullptr, p, "url:", 4) == 0) p += 4, n -= 4;
  if (n >= kDrgmField) return 1;
  const char* colon = static_cast<const char*>(std::memchr(p, ':', n));
  const char* slash = static_cast<const char*>(std::memchr(p, '/', n));
  if (colon != nullptr && (slash == nullptr || colon < slash)) {
    put(parts->scheme, p, static_cast<std::size_t>(colon - p));
    n -= static_cast<std::size_t>(colon + 1 - p);
    p = colon + 1;
  }
  return split_rest(p, n, parts);
}

int drgmpath(KernelHandle* kh, const char* base, const char* link, std::size_t* len, char* cursor, const char* limit) {
  *len = 0;
  DrgmUrl b;
  DrgmUrl l;
  if (drgmurl(kh, base, &b) != 0 || drgmurl(kh, link, &l) != 0) return 1;
  char path[3 * kDrgmField];
  if (l.scheme[0] == '\0') {
    std::memcpy(l.scheme, b.scheme, sizeof l.scheme);
    if (l.host[0] == '\0') std::memcpy(l.host, b.host, sizeof l.host);
    if (l.port == -1) l.port = b.port;
    if (l.path[0] != '/') {
      // The base's directory (up to its last slash), then the link's path.
      const char* last = std::strrchr(b.path, '/');
      const int keep = last != nullptr ? static_cast<int>(last - b.path) : 0;
      std::snprintf(path, sizeof path, "%.*s/%s", keep, b.path, l.path);
      clean_path(path);
    } else {
      std::snprintf(path, sizeof path, "%s", l.path);
    }
  } else {
    std::snprintf(path, sizeof path, "%s", l.path);
  }
  if (l.port > 100000 || l.port < -100000) return 1;
  const std::size_t need =
      std::strlen(l.scheme) + std::strlen(l.host) + std::strlen(path) + std::strlen(l.fragment) + 12;
  if (cursor >= limit || need > static_cast<std::size_t>(limit - cursor)) return 1;
  char* w = cursor;
  auto put_text = [&w](const char* s) {
    const std::size_t k = std::strlen(s);
    std::memcpy(w, s, k);
    w += k;
  };
  put_text(l.scheme);
  put_text(":");
  if (l.host[0] != '\0') {
    put_text("//");
    put_text(l.host);
    if (l.port != -1) {
      char num[16];
      std::snprintf(num, sizeof num, ":%d", l.port);
      put_text(num);
    }
  }
  put_text(path);
  if (l.fragment[0] != '\0') {
    put_text("#");
    put_text(l.fragment);
  }
  *len = static_cast<std::size_t>(w - cursor);
  return 0;
}
