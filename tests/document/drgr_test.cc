// The chaining filter: the sub-filters it makes and binds, which of them
// takes each document, and the operations that reach all of them.
#include "document/drgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/drgb.h"
#include "document/drgh.h"
#include "document/drgk.h"
#include "document/drgu.h"
#include "drgf_fixture.h"
#include "kernel/drue.h"

namespace {

using drgftest::Doc;
using drgftest::FilterTest;
using drgftest::ScriptSource;

using Attrs = std::vector<std::pair<std::string, std::string>>;

// Which filter an object is, by its next slot.
std::string kind(void* sub) {
  const auto next = drdslot<DrgNext>(sub, kDrdClassFilter, 2);
  if (next == drgunext) return "user";
  if (next == drghnext) return "html";
  if (next == drgbnext) return "binary";
  return "?";
}

class ChainTest : public FilterTest {
 protected:
  // The chaining filter of policy `id` made and bound by the factory over
  // a file datastore; null when that fails.
  DrgrFilter* factory_chain(int id, const Attrs& attrs) {
    filter_policy(id, 2, attrs);
    DrdPolicy* pol = drdcpolicy(kh_, id);
    if (pol == nullptr || drdobjget(kh_, kh_->session_heap, pol, kDrdClassFilter) != 0) return nullptr;
    return static_cast<DrgrFilter*>(pol->comp[kDrdClassFilter - 1].object);
  }
  // A chaining filter bound over `src`; *rc (OUT) what bind answered.
  DrgrFilter* chain(int id, const Attrs& attrs, ScriptSource* src, int* rc) {
    filter_policy(id, 2, attrs);
    auto* f = static_cast<DrgrFilter*>(drgrcreate(kh_, kh_->session_heap));
    EXPECT_NE(f, nullptr);
    drueclear(kh_);
    *rc = f->bind(f, id, src, pref_of(id), 1);
    return f;
  }
  std::vector<std::string> kinds(const DrgrFilter* f) {
    std::vector<std::string> out;
    for (int i = 0; i < f->nsubs; ++i) out.push_back(kind(f->subs[i]));
    return out;
  }
};

TEST_F(ChainTest, SubFiltersAndWhoTakesEachDocument) {
  program("upper", "tr a-z A-Z < \"$1\" > \"$2\"");
  program("failer", "echo cannot convert >&2; exit 3");
  const std::string plain = "Plain text of more than thirty-two characters, no tags.";
  const std::string html = "<html><body><p>Page of the chain</p></body></html>";
  struct Case {
    const char* what;
    Attrs attrs;
    std::vector<std::string> subs;
    std::string doc;
    std::string taker;  // the sub-filter that takes the document ("" none)
    std::string text;   // found in what is read
  };
  const std::vector<Case> cases = {
      {"attribute 1 absent: binary alone, no converter", {}, {"binary"}, plain, "", ""},
      {"999: binary alone, text passes", {{"format", "999"}}, {"binary"}, plain, "binary", plain},
      {"997: plain text refused by the HTML probe, passed by the binary filter",
       {{"format", "997"}},
       {"html", "binary"},
       plain,
       "binary",
       plain},
      {"997: HTML taken by the HTML filter",
       {{"format", "997"}},
       {"html", "binary"},
       html,
       "html",
       "Page of the chain"},
      {"997 with a program: user, HTML, binary",
       {{"format", "997"}, {"program", "upper"}},
       {"user", "html", "binary"},
       plain,
       "user",
       "PLAIN TEXT"},
      {"997 with a program that fails: HTML taken by the HTML filter",
       {{"format", "997"}, {"program", "failer"}},
       {"user", "html", "binary"},
       html,
       "html",
       "Page of the chain"},
      {"997 with a program that fails: plain text passed by the binary filter",
       {{"format", "997"}, {"program", "failer"}},
       {"user", "html", "binary"},
       plain,
       "binary",
       plain},
      {"a program without 997: binary alone",
       {{"program", "upper"}, {"format", "999"}},
       {"binary"},
       plain,
       "binary",
       plain},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptSource src;
    src.docs = {{c.doc}};
    int rc = 0;
    DrgrFilter* f = chain(++id, c.attrs, &src, &rc);
    ASSERT_EQ(rc, 0) << stack_text();
    EXPECT_EQ(kinds(f), c.subs);
    for (int i = 0; i < f->nsubs; ++i) {  // every sub-filter bound
      if (kind(f->subs[i]) == "user") {
        EXPECT_NE(static_cast<DrguFilter*>(f->subs[i])->path, nullptr);
      }
      if (kind(f->subs[i]) == "binary") {
        EXPECT_EQ(static_cast<DrgbFilter*>(f->subs[i])->policy_id, id);
      }
    }
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    const int next = f->next(f, &op, key);
    EXPECT_EQ(next, c.taker.empty() ? 1 : 0) << stack_text();
    EXPECT_EQ(f->active == nullptr ? std::string() : kind(f->active), c.taker);
    // A document taken leaves no error behind, whatever filter failed it
    // before (left, it was reported with the next document not read).
    if (!c.taker.empty()) {
      EXPECT_EQ(stack(), std::vector<int>{});
    }
    const std::string text = read_all(f);
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    if (c.taker.empty()) {
      std::int32_t pos = 0;
      char b[4];
      std::int32_t n = 0;
      EXPECT_EQ(f->read(f, b, sizeof b, &n), 1);
      EXPECT_EQ(f->tell(f, &pos), 1);
      EXPECT_EQ(f->seek(f, 0, 0), 1);
    }
    // The same document offered again without advancing the datastore.
    if (!c.taker.empty()) {
      ASSERT_EQ(f->next(f, nullptr, nullptr), 0) << stack_text();
      EXPECT_NE(read_all(f).find(c.text), std::string::npos);
      EXPECT_EQ(src.nexts, 1);
    }
    EXPECT_EQ(f->next(f, &op, key), 2);
    f->free(f);
  }
}

// Pages as they are written: the HTML filter takes each page that opens as
// HTML after what may come first (an XML declaration, a byte-order mark,
// blanks, an HTML doctype) and reads it as a reader sees it; what the
// kit's recogniser calls HTML the HTML filter never refuses (the binary
// filter has no converter for HTML).
TEST_F(ChainTest, PagesAsTheyAreWritten) {
  const std::string xhtml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
      "Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html "
      "xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>SELECT</title><link rel=\"stylesheet\" "
      "href=\"stylesheet.css\" /></head><body><div class=\"refsynopsisdiv\"><h2>Synopsis</h2><pre "
      "class=\"synopsis\">SELECT [ ALL ]</pre></div><p>syst&egrave;me&nbsp;one</p></body></html>";
  struct Case {
    const char* what;
    std::string doc;
    std::int32_t code;  // the recogniser's
    std::string taker;
    std::string text;  // what is read
  };
  const std::vector<Case> cases = {
      {"XHTML after an XML declaration", xhtml, 108, "html", "\n SELECT   Synopsis  SELECT [ ALL ]   syst\xE8me one "},
      {"byte-order mark and blanks", "\xEF\xBB\xBF \r\n<html><p>a</p></html>", 108, "html", " \r\n a "},
      {"HTML doctype, then head", "<!DOCTYPE html>\n<head><title>t</title></head><body>b</body>", 108, "html",
       "\n t b"},
      {"HTML doctype, then body", "<!doctype html><body>c&amp;d</body>", 108, "html", "c&d"},
      {"body first", "<BODY>e</BODY>", 108, "html", "e"},
      {"XML, not HTML", "<?xml version=\"1.0\"?>\n<rss><title>f</title></rss>", 1, "binary",
       "<?xml version=\"1.0\"?>\n<rss><title>f</title></rss>"},
      {"a tag that begins like head", "<header>g</header>", 1, "binary", "<header>g</header>"},
      // The declaration ends at its first '>' for both.
      {"a '>' within the XML declaration", "<?xml x=\"><p>\"?><html>h</html>", 1, "binary",
       "<?xml x=\"><p>\"?><html>h</html>"},
      {"a doctype of another kind", "<!DOCTYPE svg><svg/>", 1, "binary", "<!DOCTYPE svg><svg/>"},
  };
  DrgkRecogniser* rec = drgkrcreate();
  ASSERT_NE(rec, nullptr);
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int32_t sub = 0;
    EXPECT_EQ(drgkridentify(rec, reinterpret_cast<const unsigned char*>(c.doc.data()), c.doc.size(), 0, &sub), c.code);
    ScriptSource src;
    src.docs = {{c.doc}};
    int rc = 0;
    DrgrFilter* f = chain(++id, {{"format", "997"}}, &src, &rc);
    ASSERT_EQ(rc, 0) << stack_text();
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    EXPECT_EQ(f->next(f, &op, key), 0) << stack_text();
    EXPECT_EQ(f->active == nullptr ? std::string() : kind(f->active), c.taker);
    EXPECT_EQ(read_all(f, 7), c.text);
    f->free(f);
  }
  drgkrdestroy(rec);
}

TEST_F(ChainTest, DeletionHasNoActiveFilter) {
  ScriptSource src;
  src.docs = {{"gone", kDrsxOpDelete}};
  int rc = 0;
  DrgrFilter* f = chain(1, {{"format", "997"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  EXPECT_EQ(f->next(f, &op, key), 0);
  EXPECT_EQ(op, kDrsxOpDelete);
  EXPECT_EQ(f->active, nullptr);
  char b[8];
  std::int32_t n = 0;
  EXPECT_EQ(f->read(f, b, sizeof b, &n), 1);
  f->free(f);
}

// Mode and close slots that count their calls; the first sub-filter's fail.
int calls = 0;
int failing(void*, std::int32_t) {
  ++calls;
  return 1;
}
int counting(void*, std::int32_t) {
  ++calls;
  return 0;
}

TEST_F(ChainTest, ModeAndCloseReachEverySubFilter) {
  program("cat", "cat \"$1\" > \"$2\"");
  ScriptSource src;
  int rc = 0;
  DrgrFilter* f = chain(1, {{"format", "997"}, {"program", "cat"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  ASSERT_EQ(f->nsubs, 3);
  // The slots are the sub-filters' own; the test puts counting ones in place.
  struct Head {
    DrdTemplate tmpl;
    void* slots[11];
  };
  std::vector<Head> saved;
  for (int i = 0; i < f->nsubs; ++i) {
    auto* h = static_cast<Head*>(f->subs[i]);
    saved.push_back(*h);
    DrgMode m = i == 0 ? failing : counting;
    std::memcpy(&h->slots[6], &m, sizeof m);
    std::memcpy(&h->slots[9], &m, sizeof m);
  }
  calls = 0;
  EXPECT_EQ(f->mode(f, 2), 1);
  EXPECT_EQ(calls, 3);
  calls = 0;
  EXPECT_EQ(f->close(f, 1), 1);
  EXPECT_EQ(calls, 3);
  for (int i = 0; i < f->nsubs; ++i) *static_cast<Head*>(f->subs[i]) = saved[static_cast<std::size_t>(i)];
  EXPECT_EQ(f->mode(f, 1), 0);
  EXPECT_EQ(f->close(f, 1), 0);
  f->free(f);
}

TEST_F(ChainTest, FailedUserBindIsFreedOnce) {
  // The program is not executable: the user filter's bind fails inside the
  // chain, which keeps it and frees it with the others.
  program("noexec", "cat \"$1\" > \"$2\"", 0644);
  ScriptSource src;
  int rc = 0;
  DrgrFilter* f = chain(1, {{"format", "997"}, {"program", "noexec"}}, &src, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(stack(), std::vector<int>{11206});
  EXPECT_EQ(f->nsubs, 3);
  EXPECT_EQ(f->free(f), 0);
  EXPECT_FALSE(druefind(kh_, kDrgNoMemory)) << stack_text();
}

TEST_F(ChainTest, MadeByTheFactory) {
  DrgrFilter* f = factory_chain(1, {{"format", "997"}, {"format_program", "57,pdftotext"}});
  ASSERT_NE(f, nullptr) << stack_text();
  EXPECT_EQ(kinds(f), (std::vector<std::string>{"html", "binary"}));
  auto* b = static_cast<DrgbFilter*>(f->subs[1]);
  EXPECT_EQ(b->policy_id, 1);
  EXPECT_EQ(b->nprograms, 1);
}

}  // namespace
