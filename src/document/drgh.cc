// The HTML filter (see drgh.h).
#include "document/drgh.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "document/drgc.h"
#include "document/drgk.h"
#include "document/drsx.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drg\\drgh";

DrghFilter* self(void* obj) { return static_cast<DrghFilter*>(obj); }

// The datastore's read, seek and tell (slots 5 to 7) as a virtual file's
// source.
int source_read(void* ds, void* buf, std::int32_t n, std::int32_t* got) {
  return drdslot<DrsxRead>(ds, kDrdClassDatastore, 5)(ds, static_cast<char*>(buf), n, got);
}
int source_seek(void* ds, std::int32_t offset, int origin) {
  return drdslot<DrsxSeek>(ds, kDrdClassDatastore, 6)(ds, offset, origin);
}
int source_tell(void* ds, std::int32_t* pos) { return drdslot<DrsxTell>(ds, kDrdClassDatastore, 7)(ds, pos); }

// Closes `vf` and opens it again in `mode`: 0, or 1.
int reopen(Druvf* vf, int mode) {
  druvfclose(vf);
  return druvfopen(vf, mode) == nullptr ? 1 : 0;
}

// ---- the character set a page names -------------------------------------------

bool blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; }
bool letter(unsigned char c) { return lower(c) >= 'a' && lower(c) <= 'z'; }

// The bytes looked at and a position in them.
struct Scan {
  const unsigned char* b;
  std::size_t len;
  std::size_t i;

  // True when `word` (lower case) stands at the position, case-blind.
  bool at(const char* word) const {
    std::size_t k = 0;
    for (; word[k] != '\0'; ++k)
      if (i + k >= len || lower(b[i + k]) != static_cast<unsigned char>(word[k])) return false;
    return true;
  }
  void blanks() {
    while (i < len && blank(b[i])) ++i;
  }
  // Moves past the next `c` at or after the position: false when none.
  bool past(unsigned char c) {
    while (i < len && b[i] != c) ++i;
    if (i >= len) return false;
    ++i;
    return true;
  }
};

// The next attribute of a tag, as a browser's first look at a page reads
// it: a name (lower case) up to '=', a blank, '/' or '>', and a value
// quoted or up to a blank or '>'.  False at the tag's '>' or at the end of
// the bytes (the position left there).
bool attribute(Scan& s, std::string* name, std::string* value) {
  name->clear();
  value->clear();
  while (s.i < s.len && (blank(s.b[s.i]) || s.b[s.i] == '/')) ++s.i;
  if (s.i >= s.len || s.b[s.i] == '>') return false;
  do {
    name->push_back(static_cast<char>(lower(s.b[s.i++])));
  } while (s.i < s.len && s.b[s.i] != '=' && !blank(s.b[s.i]) && s.b[s.i] != '/' && s.b[s.i] != '>');
  s.blanks();
  if (s.i >= s.len || s.b[s.i] != '=') return true;
  ++s.i;
  s.blanks();
  if (s.i >= s.len) return true;
  const unsigned char q = s.b[s.i];
  if (q == '"' || q == '\'') {
    for (++s.i; s.i < s.len && s.b[s.i] != q; ++s.i) value->push_back(static_cast<char>(s.b[s.i]));
    if (s.i < s.len) ++s.i;
    return true;
  }
  for (; s.i < s.len && !blank(s.b[s.i]) && s.b[s.i] != '>'; ++s.i) value->push_back(static_cast<char>(s.b[s.i]));
  return true;
}

// The name after "charset=" in a Content-Type value ("text/html;
// charset=utf-8"): quoted, or up to a blank or ';'; empty when none.
std::string content_charset(const std::string& v) {
  const auto* b = reinterpret_cast<const unsigned char*>(v.data());
  Scan s{b, v.size(), 0};
  for (; s.i < s.len; ++s.i) {
    if (!s.at("charset")) continue;
    s.i += 7;
    s.blanks();
    if (s.i >= s.len || b[s.i] != '=') {
      --s.i;
      continue;
    }
    ++s.i;
    s.blanks();
    if (s.i >= s.len) return {};
    const unsigned char q = b[s.i];
    const std::size_t from = q == '"' || q == '\'' ? s.i + 1 : s.i;
    std::size_t to = from;
    if (from != s.i) {
      while (to < s.len && b[to] != q) ++to;
      if (to >= s.len) return {};  // no closing quote
    } else {
      while (to < s.len && !blank(b[to]) && b[to] != ';') ++to;
    }
    return v.substr(from, to - from);
  }
  return {};
}

// `name` with blanks around it dropped, into *out: true when a name is left
// that is short enough to be one.
bool usable(const std::string& name, std::string* out) {
  std::size_t a = 0;
  std::size_t z = name.size();
  while (a < z && blank(static_cast<unsigned char>(name[a]))) ++a;
  while (z > a && blank(static_cast<unsigned char>(name[z - 1]))) --z;
  if (a == z || z - a >= kDrghCharsetName) return false;
  *out = name.substr(a, z - a);
  return true;
}

// The character set a meta element names, its attributes read from the
// position: true with *name.  A meta whose '>' is not among the bytes
// names none.
bool meta_charset(Scan& s, std::string* name) {
  std::string attr;
  std::string value;
  std::string charset;
  std::string content;
  bool pragma = false;
  bool has_charset = false;
  while (attribute(s, &attr, &value)) {
    if (attr == "charset" && !has_charset) {
      charset = value;
      has_charset = true;
    } else if (attr == "http-equiv") {
      std::string v;
      for (const char c : value) v.push_back(static_cast<char>(lower(static_cast<unsigned char>(c))));
      pragma = pragma || v == "content-type";
    } else if (attr == "content" && content.empty()) {
      content = content_charset(value);
    }
  }
  if (s.i >= s.len) return false;  // cut by the end of the bytes: its names may be cut too
  if (has_charset) return usable(charset, name);
  return pragma && usable(content, name);
}

// Appends the raw page's bytes from where it stands to its end to *page,
// then puts the raw page back at its start.  0; 1 when a read or the seek
// fails.
int read_rest(DrghFilter* f, std::string* page) {
  char buf[kDruvfMaxCount];
  for (;;) {
    const int n = druvfread(f->raw, buf, kDruvfMaxCount);
    if (n < 0) return 1;
    if (n == 0) break;
    page->append(buf, static_cast<std::size_t>(n));
  }
  return druvfseek(f->raw, 0, 0) < 0 ? 1 : 0;
}

// Writes the converted text afresh with `write` (0, or 1 when it fails)
// and makes that the input.  0; 1 when a step fails.
template <class Write>
int into_converted(DrghFilter* f, Write write) {
  druvfclose(f->converted);
  if (druvfopen(f->converted, kDruvfWrite) == nullptr) return 1;
  if (write() != 0) return 1;
  if (reopen(f->converted, kDruvfRead) != 0) return 1;
  f->input = f->converted;
  return 0;
}

// Writes `text` as the converted text and makes that the input.  0; 1 when
// a write fails.
int use_converted(DrghFilter* f, const std::string& text) {
  return into_converted(f, [&] {
    for (std::size_t at = 0; at < text.size(); at += kDruvfMaxCount) {
      const auto n = static_cast<std::int32_t>(std::min<std::size_t>(kDruvfMaxCount, text.size() - at));
      if (druvfwrite(f->converted, text.data() + at, n) != n) return 1;
    }
    return 0;
  });
}

// Reads the page's first bytes from `raw` (open at its start) and, when it
// names a character set other than the session's that the platform knows,
// converts the whole page (its byte-order mark left out) into the converted
// text and makes that the input.  *named (OUT) true when the page names a
// known set, converted or the session's own.  The raw text is left at its
// start.  0; 1 when a read or write fails (its error pushed).
int convert_named(DrghFilter* f, bool* named) {
  *named = false;
  unsigned char head[kDrghCharsetScan];
  const int got = druvfread(f->raw, head, static_cast<std::int32_t>(sizeof head));
  if (got < 0) return 1;
  std::string name;
  std::size_t mark = 0;
  const DrghDeclared where = drghcharset(head, static_cast<std::size_t>(got), &name, &mark);
  std::string from;
  const DrgkSet set = where == DrghDeclared::kNone
                          ? DrgkSet::kUnknown
                          : drgksetof(f->kh, name.c_str(), where == DrghDeclared::kText, &from);
  *named = set != DrgkSet::kUnknown;
  if (set != DrgkSet::kOther) return druvfseek(f->raw, 0, 0) < 0 ? 1 : 0;
  try {
    std::string page(reinterpret_cast<const char*>(head) + mark, static_cast<std::size_t>(got) - mark);
    if (read_rest(f, &page) != 0) return 1;
    std::string text;
    if (!drgkconvert(f->kh, from.c_str(), page.data(), page.size(), &text)) {
      *named = false;  // the conversion cannot be set up: read as it stands
      return 0;
    }
    return use_converted(f, text);
  } catch (const std::bad_alloc&) {
    return druepush(f->kh, 0, kDrgNoMemory, plat::kKindError);
  }
}

// True when the bytes of `b` are UTF-8 throughout and hold at least one
// character past ASCII.  Text in EUC-JP or Shift-JIS is not: their
// kana and most of their ideographs begin with a byte that cannot begin a
// UTF-8 sequence.
bool utf8_beyond_ascii(const std::string& b) {
  bool beyond = false;
  const auto* u = reinterpret_cast<const std::uint8_t*>(b.data());
  const auto len = static_cast<std::int32_t>(b.size());
  for (std::int32_t i = 0; i < len;) {
    if (u[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(u, i, len, c);
    if (c < 0) return false;
    beyond = true;
  }
  return beyond;
}

// In a Japanese session, a page that names no set: when it is UTF-8
// throughout, converts it from UTF-8 into the converted text and makes that
// the input, as a page that names UTF-8 is (the Japanese detection knows
// only ISO-2022-JP, Shift-JIS and EUC-JP, and would read the bytes of UTF-8
// as Shift-JIS).  *done (OUT) true when converted.  The raw text is left at
// its start.  0; 1 when a read or write fails (its error pushed).
int convert_utf8(DrghFilter* f, bool* done) {
  *done = false;
  try {
    std::string page;
    if (read_rest(f, &page) != 0) return 1;
    if (!utf8_beyond_ascii(page)) return 0;
    std::string text;
    if (!drgkconvert(f->kh, "UTF-8", page.data(), page.size(), &text)) return 0;
    *done = true;
    return use_converted(f, text);
  } catch (const std::bad_alloc&) {
    return druepush(f->kh, 0, kDrgNoMemory, plat::kKindError);
  }
}

}  // namespace

DrghDeclared drghcharset(const unsigned char* bytes, std::size_t len, std::string* name, std::size_t* mark) {
  name->clear();
  *mark = 0;
  struct Mark {
    const char* bytes;
    std::size_t n;
    const char* set;
  };
  static const Mark kMarks[] = {{"\xEF\xBB\xBF", 3, "UTF-8"}, {"\xFE\xFF", 2, "UTF-16BE"}, {"\xFF\xFE", 2, "UTF-16LE"}};
  for (const Mark& m : kMarks) {
    if (len >= m.n && std::memcmp(bytes, m.bytes, m.n) == 0) {
      *name = m.set;
      *mark = m.n;
      return DrghDeclared::kMark;
    }
  }
  Scan s{bytes, std::min(len, kDrghCharsetScan), 0};
  std::string attr;
  std::string value;
  // An XML declaration that opens the page: its encoding.
  s.blanks();
  if (s.at("<?xml") && s.i + 5 < s.len && blank(s.b[s.i + 5])) {
    s.i += 5;
    while (attribute(s, &attr, &value)) {
      if (attr != "encoding") continue;
      if (usable(value, name)) return DrghDeclared::kText;
      break;
    }
  }
  // Else the first meta element that names one, outside comments; the
  // attributes of other tags are passed over whole, so that a '>' or a
  // "<meta" inside a quoted value ends or begins nothing.
  for (s.i = 0; s.i < s.len;) {
    if (s.at("<!--")) {
      s.i += 2;
      for (;;) {
        if (!s.past('>')) return DrghDeclared::kNone;
        if (s.i >= 3 && s.b[s.i - 2] == '-' && s.b[s.i - 3] == '-') break;
      }
    } else if (s.at("<meta") && s.i + 5 < s.len && (blank(s.b[s.i + 5]) || s.b[s.i + 5] == '/')) {
      s.i += 5;
      if (meta_charset(s, name)) return DrghDeclared::kText;
      ++s.i;
    } else if (s.b[s.i] == '<' && s.i + 1 < s.len &&
               (letter(s.b[s.i + 1]) || (s.b[s.i + 1] == '/' && s.i + 2 < s.len && letter(s.b[s.i + 2])))) {
      while (s.i < s.len && !blank(s.b[s.i]) && s.b[s.i] != '>') ++s.i;
      while (attribute(s, &attr, &value)) {
      }
      ++s.i;
    } else if (s.at("<!") || s.at("</") || s.at("<?")) {
      s.i += 2;
      if (!s.past('>')) return DrghDeclared::kNone;
    } else {
      ++s.i;
    }
  }
  return DrghDeclared::kNone;
}

bool drghbinary(const unsigned char* bytes, std::size_t len) {
  len = std::min(len, kDrghBinaryScan);
  if (len < 4) return false;
  const std::size_t scanned = len - 3;  // the last three bytes are never looked at
  bool nul = false;
  for (std::size_t i = 0; i < scanned; ++i) {
    const unsigned char c = bytes[i];
    if (c == 0) {
      nul = true;
      continue;
    }
    if (nul) return true;
    if ((c >= 0x01 && c <= 0x06) || (c >= 0x10 && c <= 0x15) || c == 0x17 || c == 0x7F || c == 0xFF) return true;
  }
  return false;
}

int drghbintest(Druvf* vf, bool* binary) {
  unsigned char buf[kDrghBinaryScan];
  const int got = druvfread(vf, buf, static_cast<std::int32_t>(sizeof buf));
  if (got < 0) return 1;
  *binary = drghbinary(buf, static_cast<std::size_t>(got));
  return 0;
}

void* drghcreate(KernelHandle* kh, plat::Heap* heap) {
  auto* f = drdobjnew<DrghFilter>(kh, heap, [](DrghFilter& g) {
    g.tmpl = DrdTemplate{kDrdClassFilter, 3, nullptr};
    g.bind = drghbind;
    g.count = drghcount;
    g.next = drghnext;
    g.read = drghread;
    g.seek = drghseek;
    g.tell = drghtell;
    g.mode = drghmode;
    g.html = drghhtml;
    g.mark = drghmark;
    g.close = drghclose;
    g.free = drghfree;
    g.policy_id = 0;
    g.pref_id = 0;
    g.mode_value = 1;
  });
  if (f == nullptr) {
    druepushint(kh, 0, kDrghErrCreate, plat::kKindInternal, kSrc, __LINE__);
    return nullptr;
  }
  f->rend = drgcopen(kh);
  if (f->rend == nullptr) {
    drumfree(kh, kh->heaps, heap, &f);
    druepushint(kh, 0, kDrghErrCreate, plat::kKindInternal, kSrc, __LINE__);
    return nullptr;
  }
  return f;
}

int drghbind(void* obj, std::int32_t policy_id, void* source, std::int32_t pref_id, int direct) {
  DrghFilter* f = self(obj);
  if (f->policy_id != 0) return 1;
  f->policy_id = policy_id;
  f->pref_id = pref_id;
  f->source = source;
  f->raw = f->plain = f->marked = f->input = f->converted = nullptr;
  f->direct = direct != 0 ? 1 : 0;
  f->convert = f->direct == 0;
  DrdIter* it = nullptr;
  if (drdpopen(f->kh, pref_id, &it) != 0) {
    return druepushint(f->kh, 0, kDrghErrBind, plat::kKindInternal, kSrc, __LINE__);
  }
  if (f->direct != 0) {
    DrdAttr* a = nullptr;
    const int rc = drdpattr(it, kDrghAttrJapanese, &a);
    if (rc == 0 && a != nullptr) {
      f->convert = (a->number & 0xFF) != 0;
    } else if (rc != 2) {
      drdpclose(it);
      return druepushint(f->kh, 0, kDrghErrBind, plat::kKindInternal, kSrc, __LINE__);
    }
  }
  drdpclose(it);
  const DruvfSource src{source, source_read, source_seek, source_tell};
  druvfinit(&f->files[0], f->kh, f->heap, &src);
  druvfinit(&f->files[1], f->kh, f->heap, nullptr);
  druvfinit(&f->files[2], f->kh, f->heap, nullptr);
  druvfinit(&f->files[3], f->kh, f->heap, nullptr);
  f->raw = &f->files[0];
  f->plain = &f->files[1];
  f->marked = &f->files[2];
  f->converted = &f->files[3];
  f->input = f->raw;
  return 0;
}

int drghcount(void* obj, std::int32_t* count) {
  DrghFilter* f = self(obj);
  return drdslot<DrsxCount>(f->source, kDrdClassDatastore, 3)(f->source, count);
}

int drghnext(void* obj, std::int32_t* op, char* key) {
  DrghFilter* f = self(obj);
  if (f->raw == nullptr) return 1;
  druvfclose(f->raw);
  druvfclose(f->plain);
  if (key != nullptr) {
    const int rc = drdslot<DrsxNext>(f->source, kDrdClassDatastore, 4)(f->source, op, key);
    if (rc == 2) return 2;
    if (*op != kDrsxOpInsert) return rc;
    if (rc == 1) return 1;
  }
  if (druvfopen(f->raw, kDruvfRead) == nullptr || druvfopen(f->plain, kDruvfWrite) == nullptr) return 1;
  f->input = f->raw;
  if (f->direct == 0) {
    bool binary = false;
    if (drghbintest(f->raw, &binary) != 0) return 1;
    if (binary) return 1;  // refused, nothing pushed: another filter may take it
    if (druvfseek(f->raw, 0, 0) < 0) return 1;
  }
  // A page that names its character set is read in it; one that names none
  // (or a set not known) is read as it stands, or as detected in a
  // Japanese session.
  bool named = false;
  if (convert_named(f, &named) != 0) return 1;
  if (f->convert && !named) {
    DrgcJa j{};
    drgcjinit(f->kh, &j);
    bool utf8 = false;
    if ((j.db_id == kDrgcEuc || j.db_id == kDrgcSjis) && convert_utf8(f, &utf8) != 0) return 1;
    if (!utf8) {
      if (drgcjcheck(&j, f->raw) != 0 || druvfseek(f->raw, 0, 0) < 0) return 1;
      if (j.detected != 0 && !(j.det_cs != nullptr && j.db_id == j.detected) &&
          into_converted(f, [&] { return drgccopy(&j, f->raw, f->converted); }) != 0)
        return 1;
    }
  }
  if (drgctext(f->rend, f->input, f->plain, f->direct != 0) != 0) return 1;
  return reopen(f->plain, kDruvfRead);
}

int drghread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  DrghFilter* f = self(obj);
  const int got = druvfread(f->plain, buf, static_cast<std::int16_t>(size));
  if (got < 0) return 1;
  *count = got;
  return (got == 0 && size > 0) ? 2 : 0;
}

int drghseek(void* obj, std::int32_t offset, std::int32_t relative) {
  return druvfseek(self(obj)->plain, offset, relative == 0 ? 0 : 1) < 0 ? 1 : 0;
}

int drghtell(void* obj, std::int32_t* pos) {
  *pos = druvfseek(self(obj)->plain, 0, 1);
  return *pos < 0 ? 1 : 0;
}

int drghmode(void* obj, std::int32_t mode) {
  self(obj)->mode_value = mode;
  return 0;
}

int drghhtml(void* obj, DrgWriter*) { return druepush(self(obj)->kh, 0, kDrgaErrNoHtml, plat::kKindError); }

int drghmark(void* obj, const std::int32_t* offsets, const std::int32_t* lengths, const std::int32_t* strengths,
             std::int32_t count, const char* start, const char* end, DrgWriter* w) {
  DrghFilter* f = self(obj);
  if (f->marked == nullptr) return 1;
  if (reopen(f->marked, kDruvfWrite) != 0) return 1;
  if (drgcmark(f->rend, f->input, f->marked, f->direct != 0, offsets, lengths, strengths, count, start, end) != 0) {
    return 1;
  }
  if (reopen(f->marked, kDruvfRead) != 0) return 1;
  char buf[kDrghMarkPiece];
  for (;;) {
    const int got = druvfread(f->marked, buf, kDrghMarkPiece);
    if (got < 0) return 1;
    if (got == 0) break;
    if (w->append(w, buf, got) != 0) return 1;
  }
  druvfclose(f->marked);
  return 0;
}

int drghclose(void*, std::int32_t) { return 0; }

int drghfree(void* obj) {
  DrghFilter* f = self(obj);
  for (Druvf* vf : {f->raw, f->plain, f->marked, f->converted}) {
    if (vf != nullptr) druvffree(vf);
  }
  drgcclose(f->rend);
  drumfree(f->kh, f->kh->heaps, f->heap, &f);
  return 0;
}
