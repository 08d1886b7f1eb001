// libFuzzer target: the HTML filter's own entry, as the factory makes it
// (direct: every document is HTML) and as the chaining and binary filters
// make it (chained: binary documents and texts that do not open as HTML
// are refused), over a datastore double that hands the document out in
// pieces of a chosen size.
//
// Input: byte 0 holds flags (bit 0 a UTF8 session instead of
// WE8ISO8859P1, bits 1 to 3 the size of the filter's reads, bits 4 to 6
// the size of the datastore's pieces), byte 1 the number of hits (low four
// bits), then three bytes a hit (offset as two bytes, length), then the
// document.
//
// What must hold, else the run aborts:
// - direct: next takes every document, pushing nothing; its text read in
//   pieces is its text read whole, tell is its length, and after a seek to
//   0 it reads the same again; mark succeeds;
// - chained: next refuses a document the binary test calls binary, and
//   refuses without pushing anything; a document it takes reads as the
//   direct filter's text, and marks as the direct filter marks it; a
//   document the kit's recogniser calls HTML is never refused unless it is
//   binary (the binary filter has no converter for HTML), judged on the
//   text the filters render: the page converted into the session set when
//   it names a set of its own (drghcharset), as the page itself otherwise.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "document/drgh.h"
#include "document/drgk.h"
#include "document/drsx.h"
#include "fuzz_support.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "platform/nls/lang.h"

namespace {

KernelHandle* kh = nullptr;
DrghFilter* direct = nullptr;
DrghFilter* chained = nullptr;
DrgkRecogniser* recogniser = nullptr;

[[noreturn]] void wrong(const char* what) {
  std::fprintf(stderr, "HTML filter: %s\n", what);
  std::abort();
}

// A datastore double: one document, handed out in pieces of at most
// `piece` bytes a read.
struct Source {
  DrdTemplate tmpl{kDrdClassDatastore, 1, nullptr};
  void* open = nullptr;
  void* opendml = nullptr;
  void* openkeys = nullptr;
  DrsxCount count = &Source::do_count;
  DrsxNext next = &Source::do_next;
  DrsxRead read = &Source::do_read;
  DrsxSeek seek = &Source::do_seek;
  DrsxTell tell = &Source::do_tell;
  void* close = nullptr;
  void* free = nullptr;
  std::string text;
  std::int32_t pos = 0;
  std::int32_t piece = 1;

  static int do_count(void*, std::int32_t* n) {
    *n = 1;
    return 0;
  }
  static int do_next(void* o, std::int32_t* op, char* key) {
    *op = kDrsxOpInsert;
    std::strcpy(key, "k1");
    static_cast<Source*>(o)->pos = 0;
    return 0;
  }
  static int do_read(void* o, char* buf, std::int32_t size, std::int32_t* n) {
    auto* s = static_cast<Source*>(o);
    const auto left = static_cast<std::int32_t>(s->text.size()) - s->pos;
    *n = std::max(0, std::min({size, left, s->piece}));
    std::memcpy(buf, s->text.data() + s->pos, static_cast<std::size_t>(*n));
    s->pos += *n;
    return size >= 1 && *n == 0 ? 2 : 0;
  }
  static int do_seek(void* o, std::int32_t off, std::int32_t origin) {
    auto* s = static_cast<Source*>(o);
    s->pos = origin == 0 ? off : s->pos + off;
    return 0;
  }
  static int do_tell(void* o, std::int32_t* pos) {
    *pos = static_cast<Source*>(o)->pos;
    return 0;
  }
};
Source source;

// A writer that collects what mark gives it.
struct Collect {
  DrgWriter head{{0, 0, nullptr}, nullptr, &Collect::append};
  std::string out;
  static int append(DrgWriter* w, const char* p, std::int32_t n) {
    reinterpret_cast<Collect*>(w)->out.append(p, static_cast<std::size_t>(n));
    return 0;
  }
};

// The filter's text, read in pieces of `size` bytes.
std::string read_text(DrghFilter* f, std::int32_t size) {
  std::string out;
  std::vector<char> buf(static_cast<std::size_t>(size));
  for (;;) {
    std::int32_t n = -1;
    const int rc = f->read(f, buf.data(), size, &n);
    if (rc == 2) {
      if (n != 0) wrong("the end of the text with bytes");
      return out;
    }
    if (rc != 0) wrong("a read fails");
    if (n <= 0 || n > size) wrong("a read gives no bytes, or more than asked");
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

// The next document through `f`: what next answered.
int next(DrghFilter* f) {
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  return f->next(f, &op, key);
}

std::string mark(DrghFilter* f, const std::vector<std::int32_t>& offs, const std::vector<std::int32_t>& lens) {
  Collect w;
  if (f->mark(f, offs.data(), lens.data(), nullptr, static_cast<std::int32_t>(offs.size()), nullptr, nullptr,
              &w.head) != 0)
    wrong("mark fails");
  return w.out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  kh->lang = langdefault();
  fuzzsupport::logon(kh, fuzzsupport::database());
  fuzzsupport::statement(kh, "create table pages (id number primary key, body long)");
  fuzzsupport::statement(kh, "begin dr_admin.create_preference('HTMLF', 'HTML_FILTER'); end;");
  fuzzsupport::statement(kh, "begin dr_admin.create_policy('PAGES_TEXT', 'PAGES.BODY', 'ID', filter => 'HTMLF'); end;");
  if (vcicommit(kh->connection) != 0) fuzzsupport::die("commit");
  if (drdmcreate(kh) != 0) fuzzsupport::die("dictionary cache");
  std::int32_t id = 0;
  vci::CursorArea c{};
  const char* sql = "select pol_id from dr$policy where pol_name = 'PAGES_TEXT'";
  if (VOPEN(&c, kh->connection) != 0 || VPARSE(&c, sql) != 0 || VDEFIN(&c, 1, &id, 4, vci::kExtInteger) != 0 ||
      VEXN(&c, 1, 0) != 0 || VFETCH(&c) != 0)
    fuzzsupport::die(sql);
  VCLOSE(&c);
  DrdPolicy* p = drdcpolicy(kh, id);
  if (p == nullptr) fuzzsupport::die("policy");
  const std::int32_t pref = p->comp[kDrdClassFilter - 1].pref_id;
  direct = static_cast<DrghFilter*>(drghcreate(kh, kh->session_heap));
  chained = static_cast<DrghFilter*>(drghcreate(kh, kh->session_heap));
  if (direct == nullptr || chained == nullptr || direct->bind(direct, id, &source, pref, 1) != 0 ||
      chained->bind(chained, id, &source, pref, 0) != 0)
    fuzzsupport::die("HTML filters");
  recogniser = drgkrcreate();
  if (recogniser == nullptr) fuzzsupport::die("recogniser");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const std::int32_t kSizes[] = {1, 2, 3, 7, 64, 700, 2000, 32767};
  kh->lang = langfind((data[0] & 1) != 0 ? "AMERICAN_AMERICA.UTF8" : "AMERICAN_AMERICA.WE8ISO8859P1");
  const std::int32_t reads = kSizes[(data[0] >> 1) & 7];
  source.piece = kSizes[(data[0] >> 4) & 7];
  std::size_t at = 2;
  std::vector<std::int32_t> offs;
  std::vector<std::int32_t> lens;
  std::int32_t last = 0;
  for (int i = 0; i < (data[1] & 15) && at + 3 <= size; ++i, at += 3) {
    // Hits in ascending order, as the query side gives them.
    last += 1 + (data[at] | (data[at + 1] << 8)) % 2000;
    offs.push_back(last);
    lens.push_back(1 + data[at + 2] % 40);
    last += lens.back();
  }
  source.text.assign(reinterpret_cast<const char*>(data) + at, size - at);
  const auto* doc = reinterpret_cast<const unsigned char*>(source.text.data());

  drueclear(kh);
  if (next(direct) != 0) wrong("the direct filter refuses a document");
  if (druecount(kh) != 0) wrong("the direct filter pushes an error");
  const std::string text = read_text(direct, 32767);
  std::int32_t pos = -1;
  if (direct->tell(direct, &pos) != 0 || pos != static_cast<std::int32_t>(text.size())) wrong("tell after the text");
  if (direct->seek(direct, 0, 0) != 0 || read_text(direct, reads) != text) wrong("the text read in pieces differs");
  const std::string marked = mark(direct, offs, lens);

  const bool binary = drghbinary(doc, source.text.size());
  std::string name;
  std::string from;
  std::string read = source.text;
  std::size_t bom = 0;
  const DrghDeclared where = drghcharset(doc, source.text.size(), &name, &bom);
  if (where != DrghDeclared::kNone &&
      drgksetof(kh, name.c_str(), where == DrghDeclared::kText, &from) == DrgkSet::kOther &&
      !drgkconvert(kh, from.c_str(), source.text.data() + bom, source.text.size() - bom, &read))
    read = source.text;
  std::int32_t sub = 0;
  const bool html = drgkridentify(recogniser, reinterpret_cast<const unsigned char*>(read.data()),
                                  std::min<std::size_t>(read.size(), kDrgkRecogBytes), 0, &sub) == kDrgkHtml;
  const int rc = next(chained);
  if (druecount(kh) != 0) wrong("the chained filter pushes an error");
  if (rc == 0) {
    if (binary) wrong("the chained filter takes a binary document");
    if (read_text(chained, reads) != text) wrong("the chained filter reads another text");
    if (mark(chained, offs, lens) != marked) wrong("the chained filter marks otherwise");
  } else if (html && !binary) {
    wrong("the chained filter refuses a document the recogniser calls HTML");
  }
  fuzzsupport::reset(kh);
  return 0;
}
