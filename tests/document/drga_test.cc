// The pass-through filter over a real datastore, and the marking routine
// over texts in a UTF8 and a WE8ISO8859P1 session.
#include "document/drga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "drg_html_fixture.h"
#include "drs_fixture.h"
#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "support/kernel_fixture.h"

namespace {

using drghtest::TextSource;  // a text source shaped like a datastore
using drstest::DrsTest;

// A writer that collects what it is given; refuses after `limit` appends.
struct Collect {
  DrgWriter head{{0, 0, nullptr}, nullptr, &Collect::append};
  std::string out;
  int limit = 1 << 30;
  static int append(DrgWriter* w, const char* p, std::int32_t n) {
    auto* c = reinterpret_cast<Collect*>(w);
    if (c->limit-- <= 0) return 1;
    c->out.append(p, static_cast<std::size_t>(n));
    return 0;
  }
};

struct Hit {
  int offset;
  int length;
};

struct MarkCase {
  const char* what;
  std::string text;  // in the session character set
  std::vector<Hit> hits;
  std::string want;
  int rc = 0;  // what mark answers
};

void run_marks(const char* nls, const std::vector<MarkCase>& cases) {
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create(nls), 0);
  KernelHandle* kh = handle.get();
  auto* f = static_cast<DrgaFilter*>(drgacreate(kh, kh->session_heap));
  ASSERT_NE(f, nullptr);
  TextSource src;
  ASSERT_EQ(drgabind(f, 7, &src, 3, 1), 0);
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(std::string(nls) + ": " + c.what);
    src.text = c.text;
    src.pos = 0;
    std::vector<std::int32_t> off, len, str;
    for (const Hit& h : c.hits) {
      off.push_back(h.offset);
      len.push_back(h.length);
      str.push_back(1);
    }
    Collect w;
    EXPECT_EQ(f->mark(f, off.data(), len.data(), str.data(), static_cast<std::int32_t>(off.size()), nullptr, nullptr,
                      &w.head),
              c.rc);
    EXPECT_EQ(w.out, c.want);
  }
  // Given tags are used with their own lengths; a refusing writer stops it.
  src.text = "one two";
  const std::int32_t off[] = {5}, len[] = {3}, str[] = {0};
  Collect tagged;
  ASSERT_EQ(f->mark(f, off, len, str, 1, "<b>", "</b>", &tagged.head), 0);
  EXPECT_EQ(tagged.out, "one <b>two</b>");
  Collect refusing;
  refusing.limit = 1;
  EXPECT_EQ(f->mark(f, off, len, str, 1, nullptr, nullptr, &refusing.head), 1);
  f->free(f);
}

// Cases common to both sessions, with `e` standing for an accented letter
// of the set (two bytes in UTF8, one in WE8ISO8859P1).
std::vector<MarkCase> mark_cases(const std::string& e) {
  const std::string text = "ab" + e + "de f" + e + "h";  // 9 characters
  const std::string long_text = std::string(2500, 'x') + e + "END" + std::string(10, 'y');
  return {
      {"no hits", text, {}, text},
      {"one hit over the accented letter", text, {{3, 1}}, "ab<<<" + e + ">>>de f" + e + "h"},
      {"hit at the start", text, {{1, 2}}, "<<<ab>>>" + e + "de f" + e + "h"},
      {"hit at the end", text, {{8, 2}}, "ab" + e + "de f<<<" + e + "h>>>"},
      {"adjacent hits join", text, {{1, 2}, {3, 2}}, "<<<ab" + e + "d>>>e f" + e + "h"},
      {"overlapping hits join", text, {{2, 3}, {3, 3}}, "a<<<b" + e + "de>>> f" + e + "h"},
      {"a hit inside the previous one is skipped", text, {{1, 5}, {2, 1}}, "<<<ab" + e + "de>>> f" + e + "h"},
      {"two apart", text, {{1, 1}, {5, 1}}, "<<<a>>>b" + e + "d<<<e>>> f" + e + "h"},
      // A hit that reaches past the end: the text is written up to its
      // end and mark answers 1.
      {"hit past the end of the text", text, {{20, 2}}, text, 1},
      {"hit right after the end of the text", text, {{10, 1}}, text + "<<<", 1},
      {"hit running over the end of the text", text, {{8, 5}}, "ab" + e + "de f<<<" + e + "h", 1},
      {"second hit past the end", text, {{1, 2}, {12, 1}}, "<<<ab>>>" + e + "de f" + e + "h", 1},
      {"hit beyond the first buffer",
       long_text,
       {{2502, 3}},
       std::string(2500, 'x') + e + "<<<END>>>" + std::string(10, 'y')},
  };
}

TEST(DrgaMark, HitsMarkedAtCharacterPositions) {
  run_marks("AMERICAN_AMERICA.UTF8", mark_cases("\xc3\xa9"));
  run_marks("AMERICAN_AMERICA.WE8ISO8859P1", mark_cases("\xe9"));
}

// A source whose reads stop at every `piece` bytes, as a datastore's do at
// the end of the part of a long column it holds.
struct PiecedSource : TextSource {
  std::int32_t piece = 0;
  PiecedSource() { read = &PiecedSource::do_pieced; }
  static int do_pieced(void* o, char* buf, std::int32_t size, std::int32_t* n) {
    auto* s = static_cast<PiecedSource*>(o);
    const std::int32_t to_piece = s->piece - s->pos % s->piece;
    return do_read(o, buf, std::min(size, to_piece), n);
  }
};

// A read that hands out only the first bytes of a character (the rest
// comes with the next read) is no end of the text.
TEST(DrgaMark, ReadsThatEndInsideACharacter) {
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create("AMERICAN_AMERICA.UTF8"), 0);
  KernelHandle* kh = handle.get();
  auto* f = static_cast<DrgaFilter*>(drgacreate(kh, kh->session_heap));
  ASSERT_NE(f, nullptr);
  PiecedSource src;
  ASSERT_EQ(drgabind(f, 7, &src, 3, 1), 0);
  struct Case {
    std::string ch;  // a character of two or three bytes
    std::int32_t piece;
  };
  const std::vector<Case> cases = {
      {"\xc3\xa9", 2001}, {"\xe4\xb8\xad", 2001}, {"\xe4\xb8\xad", 2002}, {"\xc3\xa9", 4001}, {"\xc3\xa9", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.piece) + " " + std::to_string(c.ch.size()));
    // The character starts where the first read of 2000 bytes ends.
    src.text = std::string(2000, 'x') + c.ch + std::string(2000, 'y') + c.ch + "END" + std::string(10, 'z');
    src.pos = 0;
    src.piece = c.piece;
    const std::int32_t off[] = {4003}, len[] = {3}, str[] = {1};
    Collect w;
    EXPECT_EQ(f->mark(f, off, len, str, 1, nullptr, nullptr, &w.head), 0);
    EXPECT_EQ(w.out,
              std::string(2000, 'x') + c.ch + std::string(2000, 'y') + c.ch + "<<<END>>>" + std::string(10, 'z'));
  }
  f->free(f);
}

TEST_F(DrsTest, PassThroughFilterHandsTheTextOnUnchanged) {
  ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(200))"), 0);
  const std::vector<std::string> bodies = {"first document", "", "third, with\nline feeds\n"};
  for (std::size_t i = 0; i < bodies.size(); ++i)
    ASSERT_EQ(exec("insert into docs values (" + std::to_string(i + 1) + ", '" + bodies[i] + "')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  policy(1, "DOCS", "BODY", "ID", 1, 2);
  DrdPolicy* pol = drdcpolicy(kh_, 1);
  ASSERT_NE(pol, nullptr) << stack_text();
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, pol, kDrdClassDatastore), 0) << stack_text();
  ASSERT_EQ(drdobjget(kh_, kh_->session_heap, pol, kDrdClassFilter), 0) << stack_text();
  auto* ds = static_cast<DrsxStore*>(pol->comp[kDrdClassDatastore - 1].object);
  auto* f = static_cast<DrgaFilter*>(pol->comp[kDrdClassFilter - 1].object);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->source, ds);
  EXPECT_EQ(f->bind(f, 1, ds, 3, 1), 1);  // already bound
  ASSERT_EQ(ds->open(ds, 1, 1, 'C', 0), 0) << stack_text();
  std::int32_t count = 0;
  ASSERT_EQ(f->count(f, &count), 0);
  EXPECT_EQ(count, 3);
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  for (const std::string& want : bodies) {
    ASSERT_EQ(f->next(f, &op, key), 0) << stack_text();
    EXPECT_EQ(op, kDrsxOpInsert);
    std::string got;
    char buf[7];
    std::int32_t n = 0;
    while (f->read(f, buf, sizeof buf, &n) == 0) got.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(got, want);
    // Null key: the same document again, the source not advanced.
    ASSERT_EQ(f->next(f, &op, nullptr), 0);
    ASSERT_EQ(f->seek(f, 0, 0), 0);
    std::int32_t pos = -1;
    ASSERT_EQ(f->tell(f, &pos), 0);
    EXPECT_EQ(pos, 0);
    // Marking over the datastore's text.
    const std::int32_t off[] = {1}, len[] = {1}, str[] = {0};
    Collect w;
    ASSERT_EQ(f->mark(f, off, len, str, want.empty() ? 0 : 1, nullptr, nullptr, &w.head), 0);
    EXPECT_EQ(w.out, want.empty() ? "" : "<<<" + want.substr(0, 1) + ">>>" + want.substr(1));
  }
  EXPECT_EQ(f->next(f, &op, key), 2);
  EXPECT_EQ(op, kDrsxOpEnd);
  drueclear(kh_);
  Collect w;
  EXPECT_EQ(f->html(f, &w.head), 1);
  EXPECT_EQ(stack(), std::vector<int>{11210});
  EXPECT_EQ(f->mode(f, 1), 0);
  EXPECT_EQ(f->close(f, 1), 0);
}

}  // namespace
