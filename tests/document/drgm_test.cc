// The HTML renderer: plain text (mode 0), the probe of texts not known to
// be HTML, HTML with marks and absolute links (mode 1), the splitting and
// resolving of URLs, and the one count of characters both modes keep.
#include "document/drgm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drg_html_fixture.h"
#include "platform/nls/lang.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"

namespace {

using drghtest::hold;
using drghtest::TextSource;

struct Hit {
  int offset;
  int length;
};

struct Rendered {
  int rc = 0;
  std::string text;
  std::uint32_t counter = 0;  // the renderer's counter at the end
};

class Renderer {
 public:
  explicit Renderer(const std::string& nls) {
    EXPECT_EQ(handle_.create(nls), 0);
    kh_ = handle_.get();
    r_ = drgcopen(kh_);
    drgmseturl(&TextSource::current_url);
  }
  ~Renderer() {
    drgcclose(r_);
    drgmseturl(nullptr);
  }

  // Renders `html` in `mode`; with a URL the text is read through a
  // datastore double that reports it.
  Rendered run(const std::string& html, int mode, bool known = true, const std::vector<Hit>& hits = {},
               const std::string& url = "", const char* start = nullptr, const char* end = nullptr) {
    Druvf in;
    TextSource src;
    if (url.empty()) {
      hold(&in, kh_, html);
    } else {
      src.text = html;
      src.url = url;
      const DruvfSource s{&src,
                          [](void* o, void* b, std::int32_t n, std::int32_t* got) {
                            return TextSource::do_read(o, static_cast<char*>(b), n, got);
                          },
                          [](void* o, std::int32_t off, int origin) { return TextSource::do_seek(o, off, origin); },
                          &TextSource::do_tell};
      druvfinit(&in, kh_, kh_->session_heap, &s);
      druvfopen(&in, kDruvfRead);
    }
    std::vector<std::int32_t> offs;
    std::vector<std::int32_t> lens;
    for (const Hit& h : hits) {
      offs.push_back(h.offset);
      lens.push_back(h.length);
    }
    Rendered out;
    if (drgmstart(r_, mode, &in, known, offs.data(), lens.data(), nullptr, static_cast<std::int32_t>(hits.size()),
                  mode == 1 ? (start ? start : kDrgmStartMark) : nullptr,
                  mode == 1 ? (end ? end : kDrgmEndMark) : nullptr) != 0) {
      out.rc = 1;
    }
    while (out.rc == 0) {
      const char* piece = nullptr;
      const std::int32_t n = drgmnext(r_, &piece);
      if (n < 0) out.rc = 1;
      if (n <= 0) break;
      EXPECT_LE(static_cast<std::size_t>(n), kDrgmBufSize);
      out.text.append(piece, static_cast<std::size_t>(n));
    }
    out.counter = r_->counter;
    drgmend(r_, &in);
    druvffree(&in);
    return out;
  }

  KernelHandle* kh() const { return kh_; }

 private:
  support::ScopedKernelHandle handle_;
  KernelHandle* kh_ = nullptr;
  DrgmRenderer* r_ = nullptr;
};

struct TextCase {
  const char* nls;
  std::string html;
  std::string want;
};

// Mode 0: tags vanish, entities become one character, a cell end a blank.
TEST(DrgmText, PlainTextOfHtml) {
  const char* p1 = "";  // the default, WE8ISO8859P1
  const char* u8 = "AMERICAN_AMERICA.UTF8";
  const std::vector<TextCase> cases = {
      {p1, "<p>Hello&amp;bye", "Hello&bye"},
      {p1, "&lt;b&GT; &Quot;q&quot;", "<b> \"q\""},
      {p1, "&#65;", "A"},
      {p1, "&#233;", "\xE9"},
      {u8, "&#233;", "\xC3\xA9"},
      {p1, "&#12345;", " 5;"},
      {u8, "&#12345;",
       "\xD3\x92"
       "5;"},
      {u8, "&#8217;", "\xE2\x80\x99"},
      {p1, "&#8217;", " "},
      {p1, "&#;x", " x"},
      {p1, "&nbsp;", "nbsp;"},
      {p1, "&ampx", "&x"},
      {p1, "a</TD>b", "a b"},
      {p1, "a</td>b", "a b"},
      {p1, "a</th>b<TD>c", "a bc"},
      {p1, "<!-- note -->x<a href=\"y\">z</a>", "xz"},
      {p1, std::string("ab\0cd", 5), "abcd"},
      {p1, std::string("ab\0\0cd", 6), "ab"},
      {p1, std::string("\0abc", 4), ""},
      {p1, "unclosed <tag", "unclosed "},
      {u8, "<b>\xC3\xA9t\xC3\xA9</b>", "\xC3\xA9t\xC3\xA9"},
  };
  for (const TextCase& c : cases) {
    Renderer r(c.nls);
    const Rendered out = r.run(c.html, 0);
    EXPECT_EQ(out.rc, 0) << c.html;
    EXPECT_EQ(out.text, c.want) << c.nls << " " << c.html;
  }
}

// A document much longer than one buffer comes out whole, in pieces.
TEST(DrgmText, LongDocumentAcrossPieces) {
  Renderer r("");
  std::string html;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    html += "<td>w" + std::to_string(i) + "&amp;</td>";
    want += "w" + std::to_string(i) + "& ";
  }
  const Rendered out = r.run(html, 0);
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(out.text, want);
}

struct ProbeCase {
  const char* what;
  std::string text;
  int rc;
};

// With the HTML-known flag clear the text must prove to be HTML.
TEST(DrgmText, ProbeOfTextsNotKnownToBeHtml) {
  const std::string t32(32, 'x');
  const std::vector<ProbeCase> cases = {
      {"doctype first", "<!DOCTYPE html><HTML>a&amp;b", 0},
      {"comment first", "<!-- c --><html>a", 0},
      {"32 characters first", t32 + "<HTML>" + t32 + t32, 0},
      {"33 characters first", t32 + "y<HTML>", 1},
      {"multi-byte characters not counted", std::string(40, '\xE9') + t32 + "<html>", 0},
      {"another first tag", "<body><html>", 1},
      {"an ampersand first", "a&amp;<html>", 1},
      {"no tag at all", "plain text", 0},
      {"an end tag first", "</p><html>", 1},
  };
  for (const ProbeCase& c : cases) {
    Renderer r("");
    const Rendered out = r.run(c.text, 0, false);
    EXPECT_EQ(out.rc, c.rc) << c.what;
    EXPECT_EQ(support::error_numbers_text(r.kh()), "") << c.what;
  }
}

struct MarkCase {
  const char* what;
  std::string html;
  std::vector<Hit> hits;
  std::string url;
  std::string want;
};

// Mode 1: the hits marked, the title left alone, links made absolute.
TEST(DrgmMark, MarksAndLinks) {
  const std::string base = "s://h/d/e.html";
  const std::string long_href(2000, 'q');
  const std::vector<MarkCase> cases = {
      {"one hit", "<p>one two three", {{5, 3}}, "", "<p>one <FONT SIZE=+4>two</FONT> three"},
      {"adjacent hits one pair", "abcdef", {{2, 2}, {4, 2}}, "", "a<FONT SIZE=+4>bcde</FONT>f"},
      {"hit at the end", "ab cd", {{4, 2}}, "", "ab <FONT SIZE=+4>cd</FONT>"},
      {"title hits unmarked",
       "<title>two</title>two two",
       {{1, 3}, {8, 3}},
       "",
       "<title>two</title>two <FONT SIZE=+4>two</FONT>"},
      {"entity inside a hit", "a &amp; b", {{3, 1}}, "", "a <FONT SIZE=+4>&amp;</FONT> b"},
      {"cell end counts one", "a</td>b", {{3, 1}}, "", "a</td><FONT SIZE=+4>b</FONT>"},
      {"hit inside and after the title", "<title>ab cd</title>ef", {{4, 4}}, "", "<title>ab cd</title>ef"},
      {"hits resume after the title",
       "<TITLE>ab</TITLE>cd ef",
       {{1, 2}, {6, 2}},
       "",
       "<TITLE>ab</TITLE>cd <FONT SIZE=+4>ef</FONT>"},
      {"relative href", "<a href=\"c.html\">x</a>", {}, base, "<a href=\"s://h/d/c.html\">x</a>"},
      {"parent href", "<A HREF=../x>y</A>", {}, base, "<A HREF=s://h/x>y</A>"},
      {"fragment href", "<a href='#f'>z</a>", {}, base, "<a href='s://h/#f'>z</a>"},
      {"own scheme", "<img src=\"t://g/p\">", {}, base, "<img src=\"t://g/p\">"},
      {"other attribute", "<a title=\"c.html\">", {}, base, "<a title=\"c.html\">"},
      {"no base", "<a href=\"c.html\">x</a>", {}, "", "<a href=\"c.html\">x</a>"},
      {"base of 1018 characters",
       "<a href=\"c.html\">x</a>",
       {},
       "s://h/" + std::string(1012, 'p'),
       "<a href=\"c.html\">x</a>"},
      {"href of 2000 bytes before a hit",
       "<a href=\"" + long_href + "\">aa</a> bb cc",
       {{4, 2}},
       base,
       "<a href=\"" + long_href + "\">aa</a> <FONT SIZE=+4>bb</FONT> cc"},
  };
  for (const MarkCase& c : cases) {
    Renderer r("");
    const Rendered out = r.run(c.html, 1, true, c.hits, c.url);
    EXPECT_EQ(out.rc, 0) << c.what;
    EXPECT_EQ(out.text, c.want) << c.what;
  }
}

// Marks that are given are written as given; an empty mark writes nothing.
TEST(DrgmMark, GivenMarks) {
  Renderer r("");
  EXPECT_EQ(r.run("ab cd", 1, true, {{1, 2}}, "", "[", "]").text, "[ab] cd");
  EXPECT_EQ(r.run("ab cd", 1, true, {{1, 2}}, "", "", "]").text, "ab] cd");
}

// Both modes count the same characters, whatever the text holds.
TEST(DrgmMark, BothModesCountAlike) {
  const std::vector<std::string> texts = {
      "<html><title>t</title><p>a&amp;b&#65;&#12345;c</td>d&x;</html>",
      "<a href=\"" + std::string(3000, 'r') + "\">w</a> v",
      "<a href=x title='" + std::string(1500, 'r') + "'>w</a> v <img src=y>",
      std::string(40000, 'a') + "<b>" + std::string(40000, 'c'),
      "<!-- a > b --> c",
      std::string(31480, 'x') + "<a href=\"c.html\">link</a>" + std::string(100, 'y'),
  };
  for (const std::string& t : texts) {
    Renderer r("AMERICAN_AMERICA.UTF8");
    const Rendered plain = r.run(t, 0);
    const Rendered marked = r.run(t, 1, true, {{2, 1}, {5, 2}, {30000, 3}}, "s://h/d/e.html");
    EXPECT_EQ(plain.rc, 0);
    EXPECT_EQ(marked.rc, 0);
    EXPECT_EQ(plain.counter, marked.counter) << t.substr(0, 60);
    EXPECT_EQ(langcharcount(r.kh()->lang, plain.text.data(), plain.text.size()) + 1, plain.counter);
  }
}

struct UrlCase {
  std::string url;
  int rc;
  std::string scheme, host;
  int port;
  std::string path, fragment;
};

TEST(DrgmUrl, Splits) {
  const std::vector<UrlCase> cases = {
      {"http://h.x:8080/a/b?q#frag", 0, "http", "h.x", 8080, "/a/b?q", "frag"},
      {"  url:s://h  ", 0, "s", "h", -1, "/", ""},
      {"c.html", 0, "", "", -1, "c.html", ""},
      {"#f", 0, "", "", -1, "/", "f"},
      {"a/b:c", 0, "", "", -1, "a/b:c", ""},
      {"s://h:1234567890/", 1, "", "", -1, "", ""},
      {"s://h:123456789/", 0, "s", "h", 123456789, "/", ""},
      {"s://" + std::string(1030, 'h'), 1, "", "", -1, "", ""},
  };
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create(), 0);
  for (const UrlCase& c : cases) {
    DrgmUrl u;
    EXPECT_EQ(drgmurl(handle.get(), c.url.c_str(), &u), c.rc) << c.url;
    if (c.rc != 0) continue;
    EXPECT_EQ(u.scheme, c.scheme) << c.url;
    EXPECT_EQ(u.host, c.host) << c.url;
    EXPECT_EQ(u.port, c.port) << c.url;
    EXPECT_EQ(u.path, c.path) << c.url;
    EXPECT_EQ(u.fragment, c.fragment) << c.url;
  }
}

TEST(DrgmUrl, Resolves) {
  struct Case {
    std::string base, link, want;
  };
  const std::vector<Case> rows = {
      {"s://h/d/e.html", "c.html", "s://h/d/c.html"}, {"s://h/d/e.html", "../x", "s://h/x"},
      {"s://h/d/e.html", "#f", "s://h/#f"},           {"s://h/d/e.html", "t://g/p", "t://g/p"},
      {"s://h/d/e.html", "/abs", "s://h/abs"},        {"s://h:81/d/e.html", "./c", "s://h:81/d/c"},
      {"s://h/d/e.html", "//g/p", "s://g/p"},         {"s://h/e.html", "../../x", "s://h/../x"},
  };
  support::ScopedKernelHandle handle;
  ASSERT_EQ(handle.create(), 0);
  for (const Case& c : rows) {
    char out[4096];
    std::size_t n = 0;
    ASSERT_EQ(drgmpath(handle.get(), c.base.c_str(), c.link.c_str(), &n, out, out + sizeof out), 0) << c.link;
    EXPECT_EQ(std::string(out, n), c.want) << c.link;
  }
  char small[20];
  std::size_t n = 0;
  EXPECT_EQ(drgmpath(handle.get(), "s://h/d/e.html", "c.html", &n, small, small + sizeof small), 1);
}

}  // namespace
