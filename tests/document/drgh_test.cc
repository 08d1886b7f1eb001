// The HTML filter: the binary test, direct and chained use over a datastore
// double, marking, and the detection and conversion of Japanese documents
// in JA16EUC and JA16SJIS sessions.
#include "document/drgh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/drgc.h"
#include "drg_html_fixture.h"
#include "drs_fixture.h"
#include "platform/nls/lang.h"

namespace {

using drghtest::Collect;
using drghtest::contents;
using drghtest::hold;
using drghtest::TextSource;

struct BinaryCase {
  const char* what;
  std::string bytes;
  bool binary;
};

std::string text_of(std::size_t n) {
  std::string s;
  while (s.size() < n) s += "<p>plain words\r\n\t";
  s.resize(n);
  return s;
}

// The cases fix which bytes drghbinary looks at: a control byte such as 0x03, 0x7F, 0x17 or 0xFF
// counts only within the first 2048 bytes, and not in the last three of that window. For example,
// a byte at 2044 is judged binary, but one at 2045 to 2047 is not. 0x16, ESC and high bytes pass
// as text. A lone NUL before text, or a run of NULs at the end, is not binary, but two leading
// NULs are. Empty and three-byte inputs are never binary.
TEST(DrghBinary, FirstBytesOfADocument) {
  const std::string t2048 = text_of(2048);
  // Builds a len-byte text with c at pos; the default of 2048 puts pos against the exact window
  // edge.
  auto at = [&](std::size_t pos, char c, std::size_t len = 2048) {
    std::string s = text_of(len);
    s[pos] = c;
    return s;
  };
  const std::vector<BinaryCase> cases = {
      {"0x03 near the start", "ab\x03" + text_of(100), true},
      {"0xFF", "ab\xFF" + text_of(100), true},
      {"0x7F", "ab\x7F" + text_of(100), true},
      {"0x17", "ab\x17" + text_of(100), true},
      {"0x16 is text", "ab\x16" + text_of(100), false},
      {"ESC and high bytes are text", "\x1B$B\x80\xFE\xA4\xA2" + text_of(100), false},
      {"odd byte among the last three of 2048", at(2045, '\x03'), false},
      {"odd byte among the last three, longer document", at(2047, '\x01', 3000), false},
      {"odd byte just before them", at(2044, '\x03'), true},
      {"odd byte after the first 2048", at(2100, '\x03', 3000), false},
      {"two NULs then text", std::string(2, '\0') + text_of(100), true},
      {"2048 bytes ending in NULs", text_of(2000) + std::string(48, '\0'), false},
      {"NUL then text among the last three", text_of(2044) + std::string("\0ab\0", 4), false},
      {"empty", "", false},
      {"short", "\x03\x03\x03", false},
  };
  // drghbinary takes unsigned bytes, hence the cast; c.what names the failing case in the message.
  for (const BinaryCase& c : cases) {
    EXPECT_EQ(drghbinary(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size()), c.binary) << c.what;
  }
}

// Each test gets a docs table and policy 1, with three preferences that the Japanese conversion
// test selects by number through filter().
class DrghTest : public drstest::DrsTest {
 protected:
  void SetUp() override {
    // A fatal failure in the base setup stops here instead of building the table on a broken
    // session.
    ASSERT_NO_FATAL_FAILURE(DrsTest::SetUp());
    ASSERT_EQ(exec("create table docs (id number primary key, body varchar2(200))"), 0);
    policy(1, "docs", "body", "id", 1, 2);
    // Preference 201 carries japanese_conversion 1, 202 carries no attribute, and 203 carries 256.
    // Policy 1 links all three, so bind can be given any of them as pref.
    dictionary({"insert into dr$preference values (201, 'HTMLJA', 'SCOTT', 3, 3)",
                "insert into dr$preference_attribute values (201, 'japanese_conversion', '1', 1)",
                "insert into dr$preference values (202, 'HTMLNOJA', 'SCOTT', 3, 3)",
                "insert into dr$preference values (203, 'HTMLOFF', 'SCOTT', 3, 3)",
                "insert into dr$preference_attribute values (203, 'japanese_conversion', '256', 1)",
                "insert into dr$policy_preference values (1, 1, 201)",
                "insert into dr$policy_preference values (1, 2, 202)",
                "insert into dr$policy_preference values (1, 3, 203)"});
    // The policy must load with these dictionary rows; on failure the error stack is printed.
    ASSERT_NE(drdcpolicy(kh_, 1), nullptr) << stack_text();
  }
  void TearDown() override {
    // filter() frees the filter it replaces, so only the last one made is left to free here.
    if (f_ != nullptr) drghfree(f_);
    f_ = nullptr;
    DrsTest::TearDown();
  }

  // A filter bound over `src` with preference `pref` and `direct`.
  DrghFilter* filter(TextSource* src, int direct, int pref = 101) {
    // The fixture owns one filter at a time; each call starts from a fresh one, so no state passes
    // between cases.
    if (f_ != nullptr) drghfree(f_);
    f_ = static_cast<DrghFilter*>(drghcreate(kh_, kh_->session_heap));
    EXPECT_NE(f_, nullptr);
    // The cases call direct 1 "direct" use and 0 "chained" use. A non-zero bind result fails the
    // test but still returns the filter.
    EXPECT_EQ(f_->bind(f_, 1, src, pref, direct), 0) << stack_text();
    return f_;
  }

  // The next document's plain text; *rc is what next answered.
  std::string next_text(DrghFilter* f, int* rc) {
    // Calls next once; a non-zero answer gives an empty string. Otherwise read is called in
    // 700-byte pieces until it answers non-zero, so longer texts are joined. The op and key that
    // next fills are not checked.
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    *rc = f->next(f, &op, key);
    if (*rc != 0) return {};
    std::string out;
    char buf[700];
    std::int32_t n = 0;
    while (f->read(f, buf, sizeof buf, &n) == 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }

  DrghFilter* f_ = nullptr;
};

// One document through the filter: rc is what next answers and text is the plain text then read.
struct UseCase {
  const char* what;
  std::string doc;
  int direct;
  int rc;
  std::string text;
};

// In chained use, only a document that starts with html, an HTML doctype, or an XML declaration
// followed by HTML is taken. A byte-order mark may come first. Plain text, binary, another first
// tag, or XML that is not HTML makes next answer 1. Direct use takes any document, binary
// included. For example, "<html><b>bold</b> &amp; more</html>" reads as "bold & more": tags drop
// out and the entity becomes one character.
TEST_F(DrghTest, DirectAndChainedUse) {
  const std::string t40 = "a plain text of more than thirty-two characters";
  const std::vector<UseCase> cases = {
      {"chained: HTML", "<html><b>bold</b> &amp; more</html>", 0, 0, "bold & more"},
      {"chained: doctype first", "<!DOCTYPE html>\n<HTML>x</HTML>", 0, 0, "\nx"},
      {"chained: binary refused", "ab\x03" + text_of(50), 0, 1, ""},
      {"chained: plain text refused", t40, 0, 1, ""},
      {"chained: other first tag refused", "<p>x</p>", 0, 1, ""},
      {"chained: XML declaration first",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
       "\"x.dtd\"><html><head><title>T</title><style>p { }</style></head><body><p>a&nbsp;b</p></body></html>",
       0, 0, "\n T  a b "},
      {"chained: byte-order mark first", "\xEF\xBB\xBF<html>x</html>", 0, 0, "x"},
      {"chained: HTML doctype, then body", "<!DOCTYPE html>\n<body>x</body>", 0, 0, "\nx"},
      {"chained: XML declaration, then no HTML", "<?xml version=\"1.0\"?><rss>x</rss>", 0, 1, ""},
      {"direct: plain text taken as HTML", t40 + " &amp;", 1, 0, t40 + " &"},
      {"direct: binary not tested", "ab\x03<b>c</b>", 1, 0,
       "ab\x03"
       "c"},
  };
  for (const UseCase& c : cases) {
    TextSource src;
    src.text = c.doc;
    DrghFilter* f = filter(&src, c.direct);
    int rc = 0;
    EXPECT_EQ(next_text(f, &rc), c.text) << c.what;
    EXPECT_EQ(rc, c.rc) << c.what;
    // A refused document is not an error: the stack must stay empty in every case.
    EXPECT_EQ(stack(), std::vector<int>{}) << c.what;
  }
}

// After the text is read, seek(4, 0) moves to offset 4 from the start. Reading 3 bytes gives
// "two", and tell then answers 4 + 3 = 7.
TEST_F(DrghTest, ServesReadSeekTellAndEnds) {
  TextSource src;
  src.text = "<html>one two three</html>";
  // With docs set to 1, the source holds a single document, so the second next answers 2.
  src.docs = 1;
  DrghFilter* f = filter(&src, 1);
  int rc = 0;
  EXPECT_EQ(next_text(f, &rc), "one two three");
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(f->seek(f, 4, 0), 0);
  char buf[3];
  std::int32_t n = 0;
  EXPECT_EQ(f->read(f, buf, 3, &n), 0);
  EXPECT_EQ(std::string(buf, 3), "two");
  std::int32_t pos = 0;
  EXPECT_EQ(f->tell(f, &pos), 0);
  EXPECT_EQ(pos, 7);
  std::int32_t count = 0;
  EXPECT_EQ(f->count(f, &count), 0);
  std::int32_t op = 0;
  char key[kDrsxKeySize];
  EXPECT_EQ(f->next(f, &op, key), 2);
  // A second bind is refused without a word; html has no display form.
  EXPECT_EQ(f->bind(f, 1, &src, 101, 1), 1);
  EXPECT_EQ(stack(), std::vector<int>{});
  Collect w;
  EXPECT_EQ(f->html(f, &w.head), 1);
  // Unlike the refused bind, html leaves an error on the stack.
  EXPECT_EQ(stack(), std::vector<int>{kDrgaErrNoHtml});
}

// Mark offsets are 1-based character positions in the plain text " one  one two & one ": 2 is the
// title's word, 7 the first body "one", 17 the last. The expected HTML leaves the title unmarked
// and writes &amp; back as it stood, though the plain text holds it as one character.
TEST_F(DrghTest, MarksTheDocumentAgain) {
  TextSource src;
  src.text = "<html><title>one</title><p>one two &amp; one</p></html>";
  DrghFilter* f = filter(&src, 0);
  int rc = 0;
  const std::string plain = next_text(f, &rc);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(plain, " one  one two & one ");
  const std::int32_t offs[] = {2, 7, 17};
  const std::int32_t lens[] = {3, 3, 3};
  for (int round = 0; round < 2; ++round) {  // mark may run any number of times
    Collect w;
    // Null start and end tags make mark use its own FONT tags.
    ASSERT_EQ(f->mark(f, offs, lens, nullptr, 3, nullptr, nullptr, &w.head), 0) << stack_text();
    EXPECT_EQ(w.out,
              "<html><title>one</title><p><FONT SIZE=+4>one</FONT> two &amp; <FONT SIZE=+4>one</FONT></p></html>");
  }
  Collect given;
  // Starting one entry in marks only the word at offset 7, wrapped in the given tags.
  ASSERT_EQ(f->mark(f, offs + 1, lens + 1, nullptr, 1, "<B>", "</B>", &given.head), 0);
  EXPECT_EQ(given.out, "<html><title>one</title><p><B>one</B> two &amp; one</p></html>");
}

// ---- pages in another character set ----------------------------------------------

const char* kEucSession = "JAPANESE_JAPAN.JA16EUC";
// Session names are passed to langfind to set kh_->lang before a filter is made.
const char* kSjisSession = "JAPANESE_JAPAN.JA16SJIS";

// "あい" (JIS 2422 2424) in each encoding.
const std::string kJis = "\x1B$B\x24\x22\x24\x24\x1B(B";
const std::string kEuc = "\xA4\xA2\xA4\xA4";
const std::string kSjis = "\x82\xA0\x82\xA2";
const std::string kUtf8 = "\xE3\x81\x82\xE3\x81\x84";

// where says where drghcharset found the set: in a byte-order mark, in the page's text, or
// nowhere. mark is the byte length of the mark: 3 for UTF-8, 2 for UTF-16, 0 otherwise.
struct CharsetCase {
  const char* what;
  std::string page;
  DrghDeclared where;
  std::string name;
  std::size_t mark;
};

// The cases show the search order. A byte-order mark beats any declaration; an XML encoding comes
// next, then the first meta that names a set. The meta must lie within the first 1024 bytes,
// outside comments and quoted values, and be closed. A content attribute counts only with
// http-equiv, and a charset attribute beats content in the same tag. An empty name counts as none.
TEST(DrghCharset, FoundWhereABrowserLooks) {
  // 1100 bytes of padding push the meta past the 1024 bytes searched.
  const std::string pad(1100, 'x');
  const std::vector<CharsetCase> cases = {
      {"UTF-8 byte-order mark", "\xEF\xBB\xBF<html><meta charset=latin1>", DrghDeclared::kMark, "UTF-8", 3},
      {"UTF-16BE byte-order mark", "\xFE\xFF\0<", DrghDeclared::kMark, "UTF-16BE", 2},
      {"UTF-16LE byte-order mark", "\xFF\xFE<\0", DrghDeclared::kMark, "UTF-16LE", 2},
      {"XML declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<html>", DrghDeclared::kText,
       "UTF-8", 0},
      {"XML declaration after blanks, single quotes", " \n<?xml version='1.0' encoding='ISO-8859-1'?>",
       DrghDeclared::kText, "ISO-8859-1", 0},
      {"XML declaration without encoding, then meta", "<?xml version=\"1.0\"?><html><head><meta charset=\"koi8-r\">",
       DrghDeclared::kText, "koi8-r", 0},
      {"meta charset", "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>", DrghDeclared::kText, "utf-8", 0},
      {"meta charset unquoted, upper case", "<HTML><META CHARSET=Windows-1252>", DrghDeclared::kText, "Windows-1252",
       0},
      {"meta charset, blanks kept out", "<meta charset=\" utf-8 \">", DrghDeclared::kText, "utf-8", 0},
      {"http-equiv Content-Type",
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-1\">", DrghDeclared::kText,
       "ISO-8859-1", 0},
      {"content before http-equiv", "<meta content='text/html;charset=\"euc-jp\"' http-equiv=content-type>",
       DrghDeclared::kText, "euc-jp", 0},
      {"content without http-equiv", "<meta name=x content=\"charset=utf-8\"><p>", DrghDeclared::kNone, "", 0},
      {"charset attribute wins over content",
       "<meta http-equiv=Content-Type content=\"text/html; charset=iso-8859-1\" charset=utf-8>", DrghDeclared::kText,
       "utf-8", 0},
      {"the first meta that names one", "<meta name=a><meta charset=big5><meta charset=utf-8>", DrghDeclared::kText,
       "big5", 0},
      {"inside a comment", "<!-- <meta charset=utf-8> --><html>", DrghDeclared::kNone, "", 0},
      {"after a comment that ends at once", "<!--><meta charset=utf-8>", DrghDeclared::kText, "utf-8", 0},
      {"inside a quoted value", "<a title=\"<meta charset=utf-8>\">x</a>", DrghDeclared::kNone, "", 0},
      {"an empty name", "<meta charset=\"\"><p>", DrghDeclared::kNone, "", 0},
      {"past the first 1024 bytes", "<html>" + pad + "<meta charset=utf-8>", DrghDeclared::kNone, "", 0},
      {"a meta cut by the end of the bytes", "<html><meta charset=\"utf-8\"", DrghDeclared::kNone, "", 0},
      {"none", "<html><body>caf\xC3\xA9</body></html>", DrghDeclared::kNone, "", 0},
      {"empty", "", DrghDeclared::kNone, "", 0},
  };
  for (const CharsetCase& c : cases) {
    // Sentinels show that drghcharset overwrites both outputs even on kNone, leaving an empty name
    // and a mark of 0.
    std::string name = "?";
    std::size_t mark = 99;
    const DrghDeclared where =
        drghcharset(reinterpret_cast<const unsigned char*>(c.page.data()), c.page.size(), &name, &mark);
    EXPECT_EQ(where, c.where) << c.what;
    EXPECT_EQ(name, c.name) << c.what;
    EXPECT_EQ(mark, c.mark) << c.what;
  }
}

struct PageCase {
  const char* what;
  const char* session;
  std::string page;
  std::string text;  // the plain text
  std::string word;  // a word of it (in the session set) marked with <B> and </B>
  // False for pages the chained filter refuses, which are then tried direct only.
  bool chained;      // the chained filter takes the page too
};

// A page is converted from the character set it names into the session
// set before it is rendered: a character the set lacks is a blank, and
// the marks of the HTML rendering fall on the words of the plain text.
TEST_F(DrghTest, ReadsAPageInTheSetItNames) {
  const char* latin1 = "AMERICAN_AMERICA.WE8ISO8859P1";
  const char* latin9 = "AMERICAN_AMERICA.ISO-8859-15";
  const char* utf8 = "AMERICAN_AMERICA.UTF8";
  // The body holds a no-break space, curly quotes, an e with grave and a euro sign in UTF-8.
  // Latin-1 has no form for the quotes or the euro, so they read as blanks; Latin-9 turns the euro
  // into 0xA4.
  const std::string body =
      "<p>held\xC2\xA0"
      "back \xE2\x80\x9Cquoted\xE2\x80\x9D syst\xC3\xA8me \xE2\x82\xAC"
      "5</p></body></html>";
  const std::vector<PageCase> cases = {
      {"UTF-8, meta charset, Latin-1 session", latin1,
       "<html><head><meta charset=\"utf-8\"><title>t</title></head><body>" + body,
       " t  held\xA0"
       "back  quoted  syst\xE8me  5 ",
       "syst\xE8me", true},
      {"UTF-8, http-equiv, Latin-9 session", latin9,
       "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>" + body,
       " held\xA0"
       "back  quoted  syst\xE8me \xA4"
       "5 ",
       "syst\xE8me", true},
      {"UTF-8, XML declaration", latin1,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html><body>na\xC3\xAFve &amp; caf\xC3\xA9</body></html>",
       "\nna\xEFve & caf\xE9", "caf\xE9", true},
      {"UTF-8, byte-order mark", latin1, "\xEF\xBB\xBF<html><b>caf\xC3\xA9</b> \xE2\x80\x94 bar</html>",
       "caf\xE9   bar", "bar", true},
      {"UTF-8, byte-order mark, UTF-8 session: as it stands", utf8, "\xEF\xBB\xBF<html>caf\xC3\xA9 \xE9t\xE9</html>",
       "caf\xC3\xA9 \xE9t\xE9", "caf\xC3\xA9", true},
      {"Latin-1 declared, UTF-8 session: read as windows-1252", utf8,
       "<html><meta http-equiv=Content-Type content='text/html; charset=iso-8859-1'>caf\xE9 \x93q\x94</html>",
       "caf\xC3\xA9 \xE2\x80\x9Cq\xE2\x80\x9D", "caf\xC3\xA9", true},
      {"Latin-1 declared, Latin-1 session", latin1, "<html><meta charset=iso-8859-1>caf\xE9 \x93q\x94</html>",
       "caf\xE9  q ", "q", true},
      {"UTF-8 declared, UTF-8 session: as it stands", utf8, "<html><meta charset=utf-8>caf\xE9 x</html>", "caf\xE9 x",
       "x", true},
      {"undeclared: as it stands", latin1,
       "<html><body>held\xC2\xA0"
       "back</body></html>",
       "held\xC2\xA0"
       "back",
       "back", true},
      {"declared set unknown: as it stands", latin1, "<html><meta charset=\"x-no-such-set\">caf\xC3\xA9 x</html>",
       "caf\xC3\xA9 x", "x", true},
      {"UTF-16 declared in ASCII bytes: as it stands", latin1, "<html><meta charset=utf-16>caf\xC3\xA9 x</html>",
       "caf\xC3\xA9 x", "x", true},
      {"UTF-16LE byte-order mark (binary to the chained filter)", latin1,
       std::string("\xFF\xFE<\0h\0t\0m\0l\0>\0c\0a\0f\0\xE9\0 \0x\0", 26), "caf\xE9 x", "x", false},
      {"Shift_JIS declared, EUC session", kEucSession, "<html><meta charset=Shift_JIS>" + kSjis + " x</html>",
       kEuc + " x", "x", true},
  };
  // Each case runs direct, then chained, with a fresh filter and source each time.
  for (const PageCase& c : cases) {
    for (const int direct : {1, 0}) {
      if (direct == 0 && !c.chained) continue;
      SCOPED_TRACE(std::string(c.what) + (direct != 0 ? ", direct" : ", chained"));
      // The session set decides what the page is converted into; it is read when the filter is
      // made.
      kh_->lang = langfind(c.session);
      TextSource src;
      src.text = c.page;
      DrghFilter* f = filter(&src, direct);
      int rc = 0;
      const std::string plain = next_text(f, &rc);
      ASSERT_EQ(rc, 0) << stack_text();
      EXPECT_EQ(plain, c.text);
      const std::size_t at = plain.find(c.word);
      ASSERT_NE(at, std::string::npos);
      // mark counts characters in the session set, 1-based, so the byte position is turned into a
      // character count. For example, in a UTF-8 session, "caf\xC3\xA9" at byte 0 gives off 1 and,
      // from its 5 bytes, len 4.
      const auto off = static_cast<std::int32_t>(langcharcount(kh_->lang, plain.data(), at) + 1);
      const auto len = static_cast<std::int32_t>(langcharcount(kh_->lang, c.word.data(), c.word.size()));
      Collect w;
      ASSERT_EQ(f->mark(f, &off, &len, nullptr, 1, "<B>", "</B>", &w.head), 0) << stack_text();
      // The marked HTML must contain the word in the session set, so the HTML rendering is
      // converted as well as the plain text.
      EXPECT_NE(w.out.find("<B>" + c.word + "</B>"), std::string::npos) << w.out;
      EXPECT_EQ(stack(), std::vector<int>{});
    }
  }
}

// ---- Japanese ------------------------------------------------------------------

struct DetectCase {
  const char* what;
  std::string bytes;
  std::int32_t want;
};

// In an EUC session, each case decides the encoding from its first telling bytes. An ESC
// designation means JIS, a lead such as 0x82, 0x8E 0x40 or a low trail after 0xE0 means Shift-JIS,
// and 0xA4 0xFE means EUC. Text with no such bytes, even pure ASCII, is reported as EUC.
TEST_F(DrghTest, DetectsTheJapaneseEncoding) {
  kh_->lang = langfind(kEucSession);
  const std::vector<DetectCase> cases = {
      {"JIS designation B", "ab" + kJis + "xyz", kDrgcJis},
      {"JIS designation @", "ab\x1B$@\x24\x22xyz", kDrgcJis},
      {"Shift-JIS lead 0x82", "ab" + kSjis + "xyz", kDrgcSjis},
      {"Shift-JIS 0x8E lead", "a\x8E\x40xyz", kDrgcSjis},
      {"EUC kana 0xA4 then 0xFE", "a\xA4\xFExyz", kDrgcEuc},
      {"Shift-JIS kana then ASCII",
       "a\xB1"
       "bxyz",
       kDrgcSjis},
      {"EUC text to the end", "ab" + kEuc + kEuc + "xyz", kDrgcEuc},
      {"pure ASCII", "hello world", kDrgcEuc},
      {"high byte then low trail", "a\xE0\x40xyz", kDrgcSjis},
  };
  for (const DetectCase& c : cases) {
    Druvf vf;
    // hold fills vf with the bytes; drgcjinit must run before drgcjcheck, and vf is freed each
    // round.
    hold(&vf, kh_, c.bytes);
    DrgcJa j{};
    drgcjinit(kh_, &j);
    ASSERT_EQ(drgcjcheck(&j, &vf), 0) << c.what;
    EXPECT_EQ(j.detected, c.want) << c.what;
    druvffree(&vf);
  }
  // In a session that is not Japanese, detection reports 0 even for JIS bytes.
  kh_->lang = langfind("AMERICAN_AMERICA.UTF8");
  Druvf vf;
  hold(&vf, kh_, "ab" + kJis);
  DrgcJa j{};
  drgcjinit(kh_, &j);
  ASSERT_EQ(drgcjcheck(&j, &vf), 0);
  EXPECT_EQ(j.detected, 0);
  druvffree(&vf);
}

struct ConvertCase {
  const char* what;
  const char* session;
  std::string doc;
  int pref;  // the filter's preference (direct use), or 0 for chained use
  std::string want;
};

// In JA16EUC and JA16SJIS sessions, chained use converts the detected encoding into the session
// set; the UTF8 session keeps JIS as it stands. Direct use converts only with preference 201.
// Preference 203 holds 256, whose low byte is 0, and is expected to leave JIS as it stands, like
// 202.
TEST_F(DrghTest, ConvertsJapaneseDocuments) {
  const std::string html = "<html>";
  const std::vector<ConvertCase> cases = {
      {"JIS in EUC", kEucSession, html + kJis, 0, kEuc},
      {"JIS in Shift-JIS", kSjisSession, html + kJis, 0, kSjis},
      {"Shift-JIS in EUC", kEucSession, html + kSjis, 0, kEuc},
      {"EUC in Shift-JIS", kSjisSession, html + kEuc + "\xA4\xF3", 0, kSjis + "\x82\xF1"},
      {"EUC in EUC", kEucSession, html + kEuc, 0, kEuc},
      // A4FE (unassigned) decides EUC; 8FB0A1 (JIS X 0212) has no Shift-JIS form.
      {"JIS X 0212 in Shift-JIS: a blank", kSjisSession, html + "\xA4\xFE\x8F\xB0\xA1" + kEuc + "?", 0,
       "  " + kSjis + "?"},
      {"half-width kana in JIS", kEucSession, html + kJis + "\x1B(I\x31\x1B(Bx", 0, kEuc + "\x8E\xB1x"},
      {"unknown escape in JIS", kEucSession, html + kJis + "\x1B$(Dy", 0, kEuc + "y"},
      {"direct without attribute 1", kEucSession, html + kJis, 202, kJis},
      {"direct with attribute 1", kEucSession, html + kJis, 201, kEuc},
      {"direct with attribute 1 of low byte 0", kEucSession, html + kJis, 203, kJis},
      {"other session", "AMERICAN_AMERICA.UTF8", html + kJis, 0, kJis},
      {"ASCII in Shift-JIS", kSjisSession, html + "plain", 0, "plain"},
      // UTF-8 that names no set is no Shift-JIS: it is read as UTF-8.
      {"UTF-8 in EUC", kEucSession, html + kUtf8 + " x", 0, kEuc + " x"},
      {"UTF-8 in Shift-JIS", kSjisSession, html + kUtf8, 0, kSjis},
      {"UTF-8 direct without attribute 1", kEucSession, html + kUtf8, 202, kUtf8},
  };
  for (const ConvertCase& c : cases) {
    kh_->lang = langfind(c.session);
    TextSource src;
    src.text = c.doc;
    // pref 0 selects chained use with the default preference; any other value is direct use with
    // that preference.
    DrghFilter* f = filter(&src, c.pref == 0 ? 0 : 1, c.pref == 0 ? 101 : c.pref);
    int rc = 0;
    EXPECT_EQ(next_text(f, &rc), c.want) << c.what;
    EXPECT_EQ(rc, 0) << c.what << stack_text();
  }
}

// A JIS pair split across the 1024-byte windows converts whole.
TEST_F(DrghTest, PairSplitAcrossWindows) {
  // lead runs from 1015 to 1023, so the 10 bytes of kJis straddle the 1024-byte boundary at every
  // split. At 1015 only the final 'B' of the closing escape crosses; at 1023 all but the first ESC
  // do.
  kh_->lang = langfind(kEucSession);
  for (std::size_t lead = 1015; lead < 1024; ++lead) {
    std::string doc = std::string(lead, 'a') + kJis + "z";
    Druvf from;
    Druvf to;
    hold(&from, kh_, doc);
    // The target must be opened for writing before drgccopy writes to it.
    druvfinit(&to, kh_, kh_->session_heap, nullptr);
    druvfopen(&to, kDruvfWrite);
    DrgcJa j{};
    drgcjinit(kh_, &j);
    // Setting detected directly skips drgcjcheck, so only the copy across windows is tested.
    j.detected = kDrgcJis;
    ASSERT_EQ(drgccopy(&j, &from, &to), 0);
    EXPECT_EQ(contents(&to), std::string(lead, 'a') + kEuc + "z") << lead;
    druvffree(&from);
    druvffree(&to);
  }
}

// A document is converted to its end whatever its length: the converter
// may take fewer bytes than a window holds (Shift-JIS into EUC takes at
// most 682 at a time), and what it left when the input ran out still
// belongs to the document.
TEST_F(DrghTest, ConvertsTheWholeDocument) {
  struct Case {
    const char* session;
    std::string from;  // one character in the document's set
    std::string to;    // the same character in the session's set
  };
  const std::vector<Case> sets = {
      {kEucSession, kSjis, kEuc},
      {kEucSession, "\xB1", "\x8E\xB1"},  // Shift-JIS half-width kana
      {kSjisSession, kEuc, kSjis},
  };
  for (const Case& c : sets) {
    // The lengths run from below one 1024-byte window to several windows, so the converter stops
    // short of a full window more than once.
    for (const std::size_t chars : {300u, 400u, 700u, 1200u, 5000u}) {
      kh_->lang = langfind(c.session);
      std::string doc = "<html>";
      std::string want;
      for (std::size_t i = 0; i < chars; ++i) {
        // A blank after every seventh character (i = 0, 7, 14, ...) shifts where each window
        // boundary falls.
        doc += c.from + (i % 7 == 0 ? " " : "");
        want += c.to + (i % 7 == 0 ? " " : "");
      }
      // The ASCII tail must arrive after the last converted bytes.
      doc += " tail";
      want += " tail";
      TextSource src;
      src.text = doc;
      DrghFilter* f = filter(&src, 0);
      int rc = 0;
      const std::string got = next_text(f, &rc);
      EXPECT_EQ(rc, 0) << c.session << " " << chars << stack_text();
      // The size check reports a short result as a length. EXPECT_TRUE keeps a failure from
      // printing thousands of bytes; only the last 20 are shown.
      EXPECT_EQ(got.size(), want.size()) << c.session << " " << chars;
      EXPECT_TRUE(got == want) << c.session << " " << chars << ": ends "
                               << got.substr(got.size() > 20 ? got.size() - 20 : 0);
    }
  }
}

// Whether `a` in set `as` and `b` in set `bs` are the same characters.
bool same_character(const std::string& a, const lang::Charset* as, const std::string& b, const lang::Charset* bs) {
  // Both strings are converted to UTF-8 and compared. A failed or empty conversion, or differing
  // lengths, counts as different. 16 bytes hold one character, or a JIS pair with its escapes.
  const lang::Charset* u8 = langcsfind("UTF8");
  char ua[16];
  char ub[16];
  lang::Area area{};
  const int na = langconvert(ua, sizeof ua, u8, a.data(), a.size(), as, &area);
  const int nb = langconvert(ub, sizeof ub, u8, b.data(), b.size(), bs, &area);
  return na > 0 && na == nb &&
         std::string(ua, static_cast<std::size_t>(na)) == std::string(ub, static_cast<std::size_t>(nb));
}

// Both arithmetic routines agree with the runtime's ISO-2022-JP converter
// on every JIS X 0208 character that EUC and Shift-JIS share.
TEST_F(DrghTest, ArithmeticAgreesWithTheConverter) {
  // A copy of the EUC set with its converter set to ISO-2022-JP lets langconvert read
  // escape-wrapped JIS input as that set.
  lang::Charset jis = *langcsfind("JA16EUC");
  jis.converter = "ISO-2022-JP";
  const lang::Charset* euc = langcsfind("JA16EUC");
  const lang::Charset* sjis = langcsfind("JA16SJIS");
  int compared = 0;
  std::vector<std::string> differ;
  // Rows and cells run over 0x21 to 0x7E, the 94 by 94 JIS X 0208 grid.
  for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
    for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
      const std::string in = "\x1B$B" + std::string{static_cast<char>(j1), static_cast<char>(j2)} + "\x1B(B";
      char want_euc[8];
      char want_sjis[8];
      lang::Area area{};
      const int ne = langconvert(want_euc, sizeof want_euc, euc, in.data(), in.size(), &jis, &area);
      const int ns = langconvert(want_sjis, sizeof want_sjis, sjis, in.data(), in.size(), &jis, &area);
      // Only characters both sets hold (the converter answers '?' for the rest).
      if (ne != 2 || ns != 2) continue;
      ++compared;
      for (const bool to_euc : {true, false}) {
        DrgcJa j{};
        // shift 0 starts the routine outside any shift state, as at the start of a document.
        j.shift = 0;
        unsigned char out[8];
        std::size_t n = 0;
        const auto* src = reinterpret_cast<const unsigned char*>(in.data());
        const unsigned char* used = to_euc ? drgcjis2euc(&j, src, in.size(), out, sizeof out, &n)
                                           : drgcjis2sjis(&j, src, in.size(), out, sizeof out, &n);
        // The routine must consume the whole input, the closing escape included.
        EXPECT_EQ(used, src + in.size());
        const std::string got(reinterpret_cast<char*>(out), n);
        const std::string want = to_euc ? std::string(want_euc, 2) : std::string(want_sjis, 2);
        // A character that the converter's table holds twice (the NEC row 13
        // symbols also in row 2, the IBM extensions) comes back at its other
        // code: the same character, so no difference.
        if (got != want && !same_character(got, to_euc ? euc : sjis, in, &jis)) {
          char where[16];
          // A difference is recorded as row, cell and target; for example, "2422e" is row 0x24,
          // cell 0x22 into EUC.
          std::snprintf(where, sizeof where, "%02X%02X%s", j1, j2, to_euc ? "e" : "s");
          differ.push_back(where);
        }
      }
    }
  }
  // More than 6000 compared guards against a converter failure skipping most of the grid and
  // passing with nothing compared.
  EXPECT_GT(compared, 6000);
  EXPECT_EQ(differ, std::vector<std::string>{});
}

}  // namespace
