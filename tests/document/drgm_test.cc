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

// One hit to be marked in mode 1: a start position and a length, both counted in the characters
// the renderer counts. Positions are 1-based and tags count as mode 0 writes them: in "<p>one two
// three" the "<p>" is one blank, so "two" is at 6.
struct Hit {
  int offset;
  // The number of counted characters the hit covers, not bytes: in "hy&shy;phen x" the hit {1, 6}
  // covers "hyphen", because the soft hyphen counts none.
  int length;
};

// What one run gives back: the status, every piece joined in order, and the counter.
struct Rendered {
  // 1 when drgmstart refused the text (a failed probe, for example) or drgmnext returned a
  // negative count, else 0.
  int rc = 0;
  std::string text;
  // Where the text comes out whole, this is one more than the characters of the output in the
  // session set, so "syst\xC3\xA8me" in UTF8 (7 characters, 8 bytes) leaves 8.
  std::uint32_t counter = 0;  // the renderer's counter at the end
};

// Owns a kernel handle and one renderer from construction to destruction; run may be called more
// than once on the same renderer, one mode after the other.
class Renderer {
 public:
  // An empty NLS name keeps the default set; a name picks the character set that entities and
  // counts are judged in.
  explicit Renderer(const std::string& nls) {
    EXPECT_EQ(handle_.create(nls), 0);
    kh_ = handle_.get();
    r_ = drgcopen(kh_);
    // The URL hook is set with no renderer argument, so the destructor clears it again, after
    // closing the renderer, to leave none set for later renderers.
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
    // Without a URL the text is held in the stream directly, and mode 1 has no base to resolve
    // links against.
    if (url.empty()) {
      hold(&in, kh_, html);
    } else {
      src.text = html;
      src.url = url;
      // The lambdas capture nothing, so they convert to plain function pointers; they only adapt
      // the buffer and argument types to the TextSource calls, and do_tell already fits.
      const DruvfSource s{&src,
                          [](void* o, void* b, std::int32_t n, std::int32_t* got) {
                            return TextSource::do_read(o, static_cast<char*>(b), n, got);
                          },
                          [](void* o, std::int32_t off, int origin) { return TextSource::do_seek(o, off, origin); },
                          &TextSource::do_tell};
      druvfinit(&in, kh_, kh_->session_heap, &s);
      // The stream must be initialised on the session heap and then opened for reading before
      // drgmstart reads it.
      druvfopen(&in, kDruvfRead);
    }
    // drgmstart takes hits as two parallel arrays, offsets and lengths at the same index, plus
    // their count; with no hits both arrays are empty and the count is 0.
    std::vector<std::int32_t> offs;
    std::vector<std::int32_t> lens;
    for (const Hit& h : hits) {
      offs.push_back(h.offset);
      lens.push_back(h.length);
    }
    Rendered out;
    // The flag `known` clear makes drgmstart probe the text first; the marks are passed only in
    // mode 1, the defaults when none are given, and null in mode 0.
    if (drgmstart(r_, mode, &in, known, offs.data(), lens.data(), nullptr, static_cast<std::int32_t>(hits.size()),
                  mode == 1 ? (start ? start : kDrgmStartMark) : nullptr,
                  mode == 1 ? (end ? end : kDrgmEndMark) : nullptr) != 0) {
      out.rc = 1;
    }
    // drgmnext hands out one piece at a time: a positive count of bytes in `piece`, 0 at the end,
    // negative on failure. Each piece is copied before the next call, and no piece may exceed
    // kDrgmBufSize.
    while (out.rc == 0) {
      const char* piece = nullptr;
      const std::int32_t n = drgmnext(r_, &piece);
      if (n < 0) out.rc = 1;
      if (n <= 0) break;
      EXPECT_LE(static_cast<std::size_t>(n), kDrgmBufSize);
      out.text.append(piece, static_cast<std::size_t>(n));
    }
    // The counter is read before drgmend and druvffree, which run on every path, including a
    // refused start, so each run releases its stream.
    out.counter = r_->counter;
    drgmend(r_, &in);
    druvffree(&in);
    return out;
  }

  // Gives tests the kernel's language, for counting characters, and its error stack.
  KernelHandle* kh() const { return kh_; }

 private:
  support::ScopedKernelHandle handle_;
  // Borrowed from handle_, which owns the kernel; it is valid only while this Renderer lives.
  KernelHandle* kh_ = nullptr;
  DrgmRenderer* r_ = nullptr;
};

// One mode-0 case: the NLS name ("" for the default set), the input, and the exact bytes wanted in
// that set.
struct TextCase {
  const char* nls;
  std::string html;
  std::string want;
};

// Mode 0: tags vanish, entities become one character, a cell end a blank.
TEST(DrgmText, PlainTextOfHtml) {
  const char* p1 = "";  // the default, WE8ISO8859P1
  const char* u8 = "AMERICAN_AMERICA.UTF8";
  // A character the set lacks reads as a blank: "&#12345;" is a blank in the default set but three
  // UTF-8 bytes in UTF8. The strings built with an explicit length keep their NUL bytes: one NUL
  // is dropped ("ab\0cd" gives "abcd"), while two NULs, even with tags between, or a NUL before
  // any text, end the text there.
  const std::vector<TextCase> cases = {
      {p1, "<p>Hello&amp;bye", " Hello&bye"},
      {p1, "&lt;b&GT; &Quot;q&quot;", "<b> \"q\""},
      {p1, "&#65;", "A"},
      {p1, "&#233;", "\xE9"},
      {u8, "&#233;", "\xC3\xA9"},
      {p1, "&#12345;", " "},
      {u8, "&#12345;", "\xE3\x80\xB9"},
      {u8, "&#8217;", "\xE2\x80\x99"},
      {p1, "&#8217;", " "},
      {p1, "&#;x", " x"},
      {p1, "&nbsp;", " "},
      {p1, "&ampx", "&x"},
      {p1, "a</TD>b", "a b"},
      {p1, "a</td>b", "a b"},
      {p1, "a</th>b<TD>c", "a b c"},
      {p1, "<!-- note -->x<a href=\"y\">z</a>", "xz"},
      {p1, std::string("ab\0cd", 5), "abcd"},
      {p1, std::string("ab\0\0cd", 6), "ab"},
      {p1, std::string("\0abc", 4), ""},
      {p1, std::string("<b>\0abc", 7), ""},
      {p1, std::string("a<b>\0<i>\0abc", 13), "a"},
      {p1, "unclosed <tag", "unclosed "},
      {u8, "<b>\xC3\xA9t\xC3\xA9</b>", "\xC3\xA9t\xC3\xA9"},
  };
  for (const TextCase& c : cases) {
    // Each case gets its own Renderer, since the NLS set is fixed when the kernel handle is
    // created.
    Renderer r(c.nls);
    const Rendered out = r.run(c.html, 0);
    EXPECT_EQ(out.rc, 0) << c.html;
    EXPECT_EQ(out.text, c.want) << c.nls << " " << c.html;
  }
}

// Mode 0 as a reader sees the page: the tags of elements that break the
// text read as one blank, every entity of HTML 4 and every number is its
// character in the session set (a no-break space, or a character the set
// lacks, a blank), script and style content is no text.
TEST(DrgmText, ReadsThePageAsAReaderSeesIt) {
  const char* p1 = "";  // the default, WE8ISO8859P1
  const char* u8 = "AMERICAN_AMERICA.UTF8";
  // In ISO-8859-15 "&euro;" has a character but "&curren;" has none, so it reads as a blank.
  const char* p15 = "AMERICAN_AMERICA.ISO-8859-15";
  const std::vector<TextCase> cases = {
      // Tags that break the text, start or end, any case, with attributes.
      {p1, "<p>Synopsis</p><p>Description</p><p>one&nbsp;two</p>", " Synopsis  Description  one two "},
      {p1, "a<br>b<BR/>c<br />d", "a b c d"},
      {p1, "<h1>T</h1>x<H6 id=\"y\">z</H6>", " T x z "},
      {p1, "<div class=\"d\">a</div>b", " a b"},
      {p1, "<ul><li>a<li>b</ul><ol><li>c</ol>", "  a b   c "},
      {p1, "<dl><dt>a</dt><dd>b</dd></dl>", "  a  b  "},
      {p1, "<table><tr><td>a</td><th>b</th></tr></table>", "   a  b   "},
      {p1, "<title>T</title>x<pre>y</pre>z<blockquote>w</blockquote>", " T x y z w "},
      {p1, "a<hr>b<P\nclass=x>c", "a b c"},
      // Tags within a line do not: the words they wrap stay whole.
      {p1, "<b>Syn</b>opsis <a href=\"x\">De</a>scription", "Synopsis Description"},
      {p1, "<span>a</span>b<em>c</em><tt>d</tt><code>e</code>", "abcde"},
      {p1, "<pxx>a</pxx>b<param>c<progress>d<br2>e", "abcde"},
      // Entities: named (case matters), with or without the ';'.
      {p1, "syst&egrave;me &Eacute;t&eacute;", "syst\xE8me \xC9t\xE9"},
      {u8, "syst&egrave;me", "syst\xC3\xA8me"},
      {p1, "&copy 2020 &para;", "\xA9 2020 \xB6"},
      {p1, "a&mdash;b&hellip;", "a b "},
      {u8, "a&mdash;b&thetasym;c",
       "a\xE2\x80\x94"
       "b\xCF\x91"
       "c"},
      {p15, "&euro;5 &curren;",
       "\xA4"
       "5  "},
      {u8, "&notin; &not;x", "\xE2\x88\x89 \xC2\xACx"},
      {p1, "&AMP; &Lt; &nbspx &unknown; &eacutex", "& < &nbspx &unknown; &eacutex"},
      // An '&' that begins no entity is a character: the words on either
      // side stay apart, as the reader sees them.
      {p1, "AT&T, R&D &amp; Q&A; a & b &", "AT&T, R&D & Q&A; a & b &"},
      // A soft hyphen or a zero-width character is no character: the word
      // around it stays whole.
      {p1, "hy&shy;phen zero&#8203;width&#xFEFF; a&zwj;b&zwnj;c&#8288;d&#173;e&#xad;f", "hyphen zerowidth abcdef"},
      {u8, "hy&shy;phen", "hyphen"},
      // Numbers: decimal and hexadecimal, to U+10FFFF.
      {p1, "&#232;&#xE8;&#XE8;&#160;x", "\xE8\xE8\xE8 x"},
      {u8, "&#x2014;&#128512;&#x1F600;", "\xE2\x80\x94\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      {u8, "&#1114112;&#x110000;&#xD800;&#0;.", "    ."},
      {u8, "&#1114111;&#12345678;",
       "\xF4\x8F\xBF\xBF"
       " 8;"},
      {p1, "&#xz;", " xz;"},
      // Script and style content, up to the end tag of its own element.
      {p1, "a<script>var x = '<p>';</script>b", "ab"},
      {p1, "<style type=\"text/css\">p { color: red }</style>c", "c"},
      {p1, "<SCRIPT>if (a<b) c</scripts> d</SCRIPT >e", "e"},
      {p1, "<script src=\"x.js\"/>f<style/>g", "fg"},
      {p1, "h<script>never ended", "h"},
      {p1, "</script>i</style>j", "ij"},
      // A '<' that no letter, '/', '!' or '?' follows is a character.
      {p1, "<p>if a < b and c > d, x<5 or y <= 7; z</p>w", " if a < b and c > d, x<5 or y <= 7; z w"},
      {p1, "a <3 b<<i>c</i>< <", "a <3 b<c< "},
      // A comment runs to "-->" (or "--!>"), whatever '>' it holds.
      {p1, "<!-- <h3 id=\"d\">D</h3> -->x", "x"},
      {p1, "a<!--\n <li><a href=\"#x\">Hidden</a>\n-->b", "ab"},
      {p1, "c<!-- d -> e --> f", "c f"},
      {p1, "<!-->g<!--->h<!---->i", "ghi"},
      {p1, "j<!-- k --!>l<!-- m -- n --->o", "jlo"},
      {p1, "p<!- q >r<!DOCTYPE html>s", "prs"},
      {p1, "t<!-- never ended > u", "t"},
      // A UTF-8 byte-order mark before the text.
      {u8, "\xEF\xBB\xBF<html>k", "k"},
      {u8, "k\xEF\xBB\xBF", "k\xEF\xBB\xBF"},
  };
  for (const TextCase& c : cases) {
    Renderer r(c.nls);
    const Rendered out = r.run(c.html, 0);
    EXPECT_EQ(out.rc, 0) << c.html;
    EXPECT_EQ(out.text, c.want) << c.nls << " " << c.html;
    // Checks that the counter tracks the text, not the bytes: characters of the output, as the
    // session set counts them, plus one.
    EXPECT_EQ(langcharcount(r.kh()->lang, out.text.data(), out.text.size()) + 1, out.counter) << c.html;
  }
}

// A document much longer than one buffer comes out whole, in pieces.
TEST(DrgmText, LongDocumentAcrossPieces) {
  Renderer r("");
  std::string html;
  std::string want;
  // Each cell writes " w<i>& ": the cell's start and end tags are a blank each, and the entity is
  // one character. The 5000 cells come to 38890 bytes, so the output must be joined from several
  // pieces.
  for (int i = 0; i < 5000; ++i) {
    html += "<td>w" + std::to_string(i) + "&amp;</td>";
    want += " w" + std::to_string(i) + "& ";
  }
  const Rendered out = r.run(html, 0);
  EXPECT_EQ(out.rc, 0);
  EXPECT_EQ(out.text, want);
}

// One probe case: `rc` is what the run should report with the HTML-known flag clear, 0 for text
// taken as HTML, or with no tag at all, and 1 for text refused.
struct ProbeCase {
  const char* what;
  std::string text;
  int rc;
};

// With the HTML-known flag clear the text must prove to be HTML.
TEST(DrgmText, ProbeOfTextsNotKnownToBeHtml) {
  // The probe lets at most 32 text characters come before the first tag: with t32 "<HTML>" passes,
  // one more character fails; blanks, a byte-order mark, an XML declaration, a comment or an HTML
  // doctype may also come first.
  const std::string t32(32, 'x');
  const std::vector<ProbeCase> cases = {
      {"doctype first", "<!DOCTYPE html><HTML>a&amp;b", 0},
      {"comment first", "<!-- c --><html>a", 0},
      {"32 characters first", t32 + "<HTML>" + t32 + t32, 0},
      {"33 characters first", t32 + "y<HTML>", 1},
      {"multi-byte characters not counted", std::string(40, '\xE9') + t32 + "<html>", 0},
      {"another first tag", "<div><html>", 1},
      {"an ampersand first", "a&amp;<html>", 1},
      {"a '<' of the text counts as text", t32 + "<<html>", 1},
      {"no tag at all", "plain text", 0},
      {"an end tag first", "</p><html>", 1},
      {"XML declaration, then an XHTML doctype",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 "
       "Transitional//EN\" \"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\"><html "
       "xmlns=\"http://www.w3.org/1999/xhtml\"><head>a&amp;b",
       0},
      {"XML declaration, then the HTML tag", "<?xml version=\"1.0\"?><html>a&amp;b", 0},
      {"byte-order mark and blanks first", "\xEF\xBB\xBF\n\r\n" + std::string(40, ' ') + "\t<html>a&amp;b", 0},
      {"blanks are not counted, text is", std::string(40, '\n') + t32 + "y<html>", 1},
      {"HTML doctype, then head", "<!DOCTYPE html>\n<head><title>t</title></head><body>a&amp;b", 0},
      {"HTML doctype, then body", "<!doctype HTML><body>a&amp;b", 0},
      {"head, body or title first", "<HEAD><title>t</title></HEAD><BODY>a&amp;b", 0},
      {"body first", "<body class=x>a&amp;b", 0},
      {"title first", "<title>t</title>a&amp;b", 0},
      {"XML declaration, then another first tag", "<?xml version=\"1.0\"?><rss><p>", 1},
      {"a doctype of another kind", "<!DOCTYPE svg><svg>", 1},
      {"a doctype of a longer name", "<!DOCTYPE htmlx><p>", 1},
      {"a tag that begins like head", "<header><html>", 1},
  };
  for (const ProbeCase& c : cases) {
    Renderer r("");
    const Rendered out = r.run(c.text, 0, false);
    EXPECT_EQ(out.rc, c.rc) << c.what;
    // A refused probe is a result, not an error: the error stack stays empty in every case.
    EXPECT_EQ(support::error_numbers_text(r.kh()), "") << c.what;
  }
}

// `url` empty means no base, so links stay as written; `want` is the exact mode-1 output.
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
  // Adjacent hits share one mark pair, as {2,2} and {4,2} over "abcdef" do. Title text is counted
  // but never marked: in "<title>two</title>two two" the title tags count one each, so the last
  // "two" is at 10, and a hit starting inside the title, such as {5,5}, is dropped whole.
  const std::vector<MarkCase> cases = {
      {"one hit", "<p>one two three", {{6, 3}}, "", "<p>one <FONT SIZE=+4>two</FONT> three"},
      {"adjacent hits one pair", "abcdef", {{2, 2}, {4, 2}}, "", "a<FONT SIZE=+4>bcde</FONT>f"},
      {"hit at the end", "ab cd", {{4, 2}}, "", "ab <FONT SIZE=+4>cd</FONT>"},
      {"title hits unmarked",
       "<title>two</title>two two",
       {{2, 3}, {10, 3}},
       "",
       "<title>two</title>two <FONT SIZE=+4>two</FONT>"},
      {"entity inside a hit", "a &amp; b", {{3, 1}}, "", "a <FONT SIZE=+4>&amp;</FONT> b"},
      {"an '&' of the text counts one", "AT&T and", {{6, 3}}, "", "AT&T <FONT SIZE=+4>and</FONT>"},
      {"a soft hyphen counts none", "hy&shy;phen x", {{1, 6}}, "", "<FONT SIZE=+4>hy&shy;phen</FONT> x"},
      {"a zero-width space before a hit", "a &#8203;bc", {{3, 2}}, "", "a &#8203;<FONT SIZE=+4>bc</FONT>"},
      {"a '<' of the text counts one", "a < b > c", {{5, 1}}, "", "a < <FONT SIZE=+4>b</FONT> > c"},
      {"a comment holding '>' counts none",
       "<!-- <b>x</b> -->one two",
       {{5, 3}},
       "",
       "<!-- <b>x</b> -->one <FONT SIZE=+4>two</FONT>"},
      {"cell end counts one", "a</td>b", {{3, 1}}, "", "a</td><FONT SIZE=+4>b</FONT>"},
      {"hit inside and after the title", "<title>ab cd</title>ef", {{5, 5}}, "", "<title>ab cd</title>ef"},
      {"hits resume after the title",
       "<TITLE>ab</TITLE>cd ef",
       {{2, 2}, {8, 2}},
       "",
       "<TITLE>ab</TITLE>cd <FONT SIZE=+4>ef</FONT>"},
      {"relative href", "<a href=\"c.html\">x</a>", {}, base, "<a href=\"s://h/d/c.html\">x</a>"},
      {"parent href", "<A HREF=../x>y</A>", {}, base, "<A HREF=s://h/x>y</A>"},
      {"fragment href", "<a href='#f'>z</a>", {}, base, "<a href='s://h/#f'>z</a>"},
      {"own scheme", "<img src=\"t://g/p\">", {}, base, "<img src=\"t://g/p\">"},
      {"a '>' inside a quoted value",
       "<a title=\"x > y\" href=\"c.html\">T</a><b class=\"z\">U</b>",
       {},
       base,
       "<a title=\"x > y\" href=\"c.html\">T</a><b class=\"z\">U</b>"},
      {"a long value, then a cell end",
       "<td title=\"" + long_href + "\">a</td><a href=c.html>b</a>",
       {{2, 1}},
       base,
       "<td title=\"" + long_href + "\"><FONT SIZE=+4>a</FONT></td><a href=s://h/d/c.html>b</a>"},
      {"other attribute", "<a title=\"c.html\">", {}, base, "<a title=\"c.html\">"},
      {"block tags count one each",
       "<p>one</p><p>two</p>",
       {{2, 3}, {7, 3}},
       "",
       "<p><FONT SIZE=+4>one</FONT></p><p><FONT SIZE=+4>two</FONT></p>"},
      {"named entity inside a hit", "syst&egrave;me x", {{1, 7}}, "", "<FONT SIZE=+4>syst&egrave;me</FONT> x"},
      {"hexadecimal number inside a hit", "a&#x2014;b c", {{1, 3}}, "", "<FONT SIZE=+4>a&#x2014;b</FONT> c"},
      {"script copied, not counted",
       "a<script>x<y</script> b",
       {{3, 1}},
       "",
       "a<script>x<y</script> <FONT SIZE=+4>b</FONT>"},
      {"byte-order mark copied, not counted",
       "\xEF\xBB\xBF"
       "ab cd",
       {{4, 2}},
       "",
       "\xEF\xBB\xBF"
       "ab <FONT SIZE=+4>cd</FONT>"},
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
    // Every case runs in mode 1 with the text known to be HTML, on a fresh renderer.
    const Rendered out = r.run(c.html, 1, true, c.hits, c.url);
    EXPECT_EQ(out.rc, 0) << c.what;
    EXPECT_EQ(out.text, c.want) << c.what;
  }
}

// Marks that are given are written as given; an empty mark writes nothing.
TEST(DrgmMark, GivenMarks) {
  Renderer r("");
  // Given marks replace the default ones; an empty start mark writes nothing but the end mark is
  // still written.
  EXPECT_EQ(r.run("ab cd", 1, true, {{1, 2}}, "", "[", "]").text, "[ab] cd");
  EXPECT_EQ(r.run("ab cd", 1, true, {{1, 2}}, "", "", "]").text, "ab] cd");
}

// Both modes count the same characters, whatever the text holds.
TEST(DrgmMark, BothModesCountAlike) {
  // The texts put tags, long attribute values, NULs, entities, scripts and comments across piece
  // boundaries: about 31470 characters ahead push the tag that follows across the end of the first
  // piece.
  const std::vector<std::string> texts = {
      "<html><title>t</title><p>a&amp;b&#65;&#12345;c</td>d&x;</html>",
      "<a href=\"" + std::string(3000, 'r') + "\">w</a> v",
      "<a href=x title='" + std::string(1500, 'r') + "'>w</a> v <img src=y>",
      std::string(40000, 'a') + "<b>" + std::string(40000, 'c'),
      "<!-- a > b --> c",
      "<a title=\"x > y\" href=\"c.html\">T</a><b class=\"z\">U</b></td>w",
      "<a title=\"" + std::string(1100, 'v') + "</td>x",
      std::string("<b>\0abc<i>\0\0def", 16),
      std::string(31470, 'x') + "<a href=\"c.html\">" + std::string("\0z\0\0w", 6),
      std::string(31480, 'x') + "<a href=\"c.html\">link</a>" + std::string(100, 'y'),
      "<p>a</p><br/><h1>b&nbsp;c&eacute;&#x1F600;&thetasym;&#1114112;</h1><script>d<p>e</script><style>f</style>g",
      "\xEF\xBB\xBF<div>h<script src=x/>i</div>",
      "<script title=\"" + std::string(1500, 'v') + "\">x<p>y</script>z<p title=\"" + std::string(1500, 'v') +
          "\">w</p>",
      "<script title=\"" + std::string(1500, 'v') + "\"/>x<p>y",
      std::string(31470, 'x') + "<p>&thetasym;<br>&#x10FFFF;</p>",
      "AT&T R&D &unknown; & &",
      "a < b <= c <5 <p>d<<i>e</i> <",
      "a&shy;b &#173;c&#xAD; &#8203;&zwj;d&zwnj;",
      "<!-- <h3>D</h3> --> a <!-- b -- > --!> c <!--> d",
      // A comment that fills the output, copied on in the next pieces.
      std::string(31470, 'x') + "<!-- <a href=\"c.html\"> " + std::string(3000, 'c') + " > -- --> w",
      std::string(31470, 'x') + "<!-- <a href=\"" + std::string(1100, 'c') + "\"> > --> w",
  };
  for (const std::string& t : texts) {
    // The two runs share one renderer, so it must work again after drgmend; the hit at 30000 lies
    // past the end of the short texts, and the run must still succeed.
    Renderer r("AMERICAN_AMERICA.UTF8");
    const Rendered plain = r.run(t, 0);
    const Rendered marked = r.run(t, 1, true, {{2, 1}, {5, 2}, {30000, 3}}, "s://h/d/e.html");
    EXPECT_EQ(plain.rc, 0);
    EXPECT_EQ(marked.rc, 0);
    // The counters must match, because mode-1 hit positions are positions in the text as mode 0
    // counts it.
    EXPECT_EQ(plain.counter, marked.counter) << t.substr(0, 60);
    EXPECT_EQ(langcharcount(r.kh()->lang, plain.text.data(), plain.text.size()) + 1, plain.counter);
  }
}

// `rc` 1 means drgmurl fails and the fields go unchecked; `port` is -1 when the URL gives none.
struct UrlCase {
  std::string url;
  int rc;
  std::string scheme, host;
  int port;
  std::string path, fragment;
};

TEST(DrgmUrl, Splits) {
  // Blanks around the URL and a "url:" prefix are dropped, a host with no path gets "/", and a ':'
  // after a '/' starts no scheme. A nine-digit port is accepted, a ten-digit one refused, and so
  // is a host of 1030 characters.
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
    // A fresh DrgmUrl for each case, so no field is left over from the case before.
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
    // The result is written from `out` up to the given end, with its length in n; the result is
    // built from n alone.
    ASSERT_EQ(drgmpath(handle.get(), c.base.c_str(), c.link.c_str(), &n, out, out + sizeof out), 0) << c.link;
    EXPECT_EQ(std::string(out, n), c.want) << c.link;
  }
  char small[20];
  std::size_t n = 0;
  EXPECT_EQ(drgmpath(handle.get(), "s://h/d/e.html", "c.html", &n, small, small + sizeof small), 1);
}

}  // namespace

namespace {

// Marks as long as the room kept after the output limit, before multi-byte
// characters and entities, never write past the output buffer (the
// sanitizers watch it); a mark that does not fit is dropped.
TEST(DrgmMark, LongMarksStayInTheBuffer) {
  // `before` runs over the four positions just below this limit, so a long start mark lands where
  // a piece is handed out.
  const std::size_t limit = kDrgmBufSize - kDrgmMargin;  // where a piece is handed out
  for (std::size_t before = limit - 4; before < limit; ++before) {
    // Three spellings of one character: three UTF-8 bytes, a named entity and a decimal number,
    // each counted as one character.
    for (const std::string& next : {std::string("\xE2\x82\xAC"), std::string("&amp;"), std::string("&#8364;")}) {
      const std::string text = std::string(before, 'a') + next + "z";
      // Mark lengths from 1018 to 1026 step across the room kept after the limit.
      for (std::size_t len = 1018; len <= 1026; ++len) {
        Renderer r("AMERICAN_AMERICA.UTF8");
        const std::string mark(len, 'S');
        // The hit is at position before + 1, one character long, so the marks wrap exactly the
        // character in `next`.
        const Rendered out = r.run(text, 1, true, {{static_cast<int>(before) + 1, 1}}, "", mark.c_str(), "E");
        EXPECT_EQ(out.rc, 0) << before << " " << len;
        // before 'a's, the one character of `next` and "z" make before + 2 characters, plus one;
        // dropping the mark must leave this count unchanged.
        EXPECT_EQ(out.counter, before + 3) << before << " " << len;
        // The pair is written whole, or dropped whole when the start does not fit.
        const std::string head(before, 'a');
        EXPECT_TRUE(out.text == head + mark + next + "Ez" || out.text == head + next + "z") << before << " " << len;
      }
    }
  }
}

}  // namespace
