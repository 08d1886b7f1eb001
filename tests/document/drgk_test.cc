// The converter kit: the recogniser over hand-made headers, the binary
// test, UTF-8 to the session set, the entries over the real Debian
// programs and over stub programs (limits, statuses, what they say on
// standard error, missing programs), and
// the stream converter.
#include "document/drgk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

// A minimal WordPerfect 5.1 document: the prefix, document offset 16
// (little-endian), product 1, type 0x0A, version 0.0, four zero bytes, text.
std::string wp51(const std::string& text) {
  // The explicit length of 16 keeps the embedded zero bytes, which would end a C string.
  return std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x00\x00\x00\x00\x00\x00", 16) + text;
}

// An OLE2 file whose second sector begins with `stream`.
std::string ole2(const std::string& stream) {
  // The 8-byte signature is padded with zeros to 512 bytes, so `stream` starts at offset 512; the
  // 64 trailing zeros give the recogniser bytes past the stream.
  std::string b("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
  b.resize(512, '\0');
  return b + stream + std::string(64, '\0');
}

// A match needs the whole magic and the right header fields. A WordPerfect prefix with the wrong
// type or an unknown major version gives 0, as does an OLE2 file whose stream is not known. "%PD"
// falls back to plain text, code 1, as does an empty input. Undeclared bytes give 0. HTML is found
// after a byte-order mark and blanks.
TEST(DrgkRecogniser, CodesByMagicBytes) {
  struct Case {
    const char* what;
    std::string bytes;
    std::int32_t code;
    std::int32_t sub;
  };
  const std::vector<Case> cases = {
      {"PDF", "%PDF-1.4\n1 0 obj", 107, 0},
      {"WordPerfect 5.1", wp51("Hello"), 7, 0},
      {"WordPerfect 6.1", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x02\x01\x00\x00\x00\x00", 16), 48, 1},
      {"WordPerfect, not a document", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0B\x00\x00", 12), 0, 0},
      {"WordPerfect, unknown major", std::string("\xFFWPC\x10\x00\x00\x00\x01\x0A\x05\x00", 12), 0, 0},
      {"WordPerfect prefix only", "\xFFWPC", 0, 0},
      {"Word for DOS", std::string("\x31\xBE\x00\x00\x00\xAB", 6), 5, 0},
      {"Word for Windows 2.0", std::string("\xDB\xA5\x2D\x00", 4), 44, 0},
      {"Word for Windows 1.x", std::string("\x9B\xA5\x21\x00", 4), 44, 0},
      {"Word for Mac 5", std::string("\xFE\x37\x00\x23", 4), 54, 0},
      {"Word 6 in OLE2", ole2(std::string("\xDC\xA5\x65\x00", 4)), 49, 0},
      {"Word 97 in OLE2", ole2(std::string("\xEC\xA5\xC1\x00", 4)), 60, 0},
      {"Excel 5 in OLE2", ole2(std::string("\x09\x08\x08\x00", 4)), 21, 0},
      {"OLE2 of something else", ole2("abcd"), 0, 0},
      {"Excel 4 BIFF", std::string("\x09\x04\x06\x00\x00\x00", 6), 21, 0},
      {"Lotus WK1", std::string("\x00\x00\x02\x00\x06\x04", 6), 20, 0},
      {"Lotus WK3", std::string("\x00\x00\x1A\x00\x00\x10", 6), 20, 0},
      {"Ami Pro", "[ver]\n\t4\n", 33, 0},
      {"HTML", "<html><body>x</body></html>", 108, 0},
      {"HTML after a mark and blanks", "\xEF\xBB\xBF \r\n<!DOCTYPE HTML PUBLIC>", 108, 0},
      {"HTML head in capitals", "<HEAD><TITLE>t</TITLE>", 108, 0},
      {"plain text", "Plain words, nothing else.\n", 1, 0},
      {"Latin-1 text", "caf\xE9 cr\xE8me\n", 1, 0},
      {"empty", "", 1, 0},
      {"binary", std::string("\x01\x02\x03\x04\x05\x06", 6), 0, 0},
      {"PDF cut before its magic ends", "%PD", 1, 0},
  };
  // One recogniser serves every case and is destroyed after the loop.
  DrgkRecogniser* r = drgkrcreate();
  ASSERT_NE(r, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of exactly the bytes, so that the sanitizer sees any read past them.
    std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
    // The -1 start shows that drgkridentify writes sub even when it finds nothing.
    std::int32_t sub = -1;
    EXPECT_EQ(drgkridentify(r, bytes.data(), bytes.size(), 0, &sub), c.code);
    EXPECT_EQ(sub, c.sub);
  }
  drgkrdestroy(r);
}

// drgkbinary follows the same rules as the HTML filter's test: 0x7F is binary, while a 0xFF among
// the last three bytes and a 0x01 past 2048 bytes are not.
TEST(DrgkRecogniser, BinaryTest) {
  struct Case {
    const char* what;
    std::string bytes;
    bool binary;
  };
  const std::vector<Case> cases = {
      {"two NULs then text", std::string("\0\0some text here", 16), true},
      {"text ending in NULs", "some text" + std::string(2039, '\0'), false},
      {"high bytes and controls that count as text", "\x80\xFE\t\n\r\f\x1B\x16\x18\x1C text", false},
      {"a 0x7F",
       "abc\x7F"
       "defg",
       true},
      {"a 0xFF among the last three bytes", "abcdefg\xFF", false},
      {"a 0x01 past 2048 bytes", std::string(2048, 'a') + "\x01xxxx", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<unsigned char> bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(drgkbinary(bytes.data(), bytes.size()), c.binary);
  }
}

// Each character the session set lacks and each byte that is not valid UTF-8 becomes one blank; a
// sequence cut by the end of the input becomes a single blank. The last case is 50000 × 5 = 250000
// bytes, so it spans several 64 KB pieces.
TEST(DrgkConvert, Utf8IntoTheSessionSet) {
  struct Case {
    const char* nls;
    std::string utf8;
    std::string want;
  };
  std::string big_utf8, big_latin9;
  for (int i = 0; i < 50000; ++i) {
    big_utf8 += "\xC3\xA8\xE2\x82\xAC";
    big_latin9 += "\xE8\xA4";
  }
  const std::vector<Case> cases = {
      {"AMERICAN_AMERICA.WE8ISO8859P1",
       "caf\xC3\xA9 \xE2\x82\xAC"
       "5",
       "caf\xE9  5"},  // the euro has no form
      {"AMERICAN_AMERICA.WE8ISO8859P1",
       "a\xFF"
       "b",
       "a b"},  // no UTF-8
      {"AMERICAN_AMERICA.UTF8", "caf\xC3\xA9 \xE2\x82\xAC", "caf\xC3\xA9 \xE2\x82\xAC"},
      {"AMERICAN_AMERICA.US7ASCII", "na\xC3\xAFve", "na ve"},
      {"AMERICAN_AMERICA.ISO-8859-15", "\xE2\x82\xAC cut \xE2\x82", "\xA4 cut  "},  // a sequence cut at the end
      {"AMERICAN_AMERICA.ISO-8859-15", big_utf8, big_latin9},  // past the 64 KB a piece is converted in
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nls);
    // Each case needs its own kernel handle, since the NLS setting fixes the target set.
    support::ScopedKernelHandle handle;
    ASSERT_EQ(handle.create(c.nls), 0);
    std::string out;
    ASSERT_TRUE(drgkfromutf8(handle.get(), c.utf8.data(), c.utf8.size(), &out));
    EXPECT_EQ(out, c.want);
  }
}

// A letter written as its base and combining marks (pdftotext writes
// "Mo" U+0308 "ller" for the "Möller" of some PDFs) reads as the one
// letter the session set has, not as the base and a blank.
TEST(DrgkConvert, CombiningMarksJoinTheirBase) {
  // The cases show how marks are handled. A mark joins its base where the set has the composed
  // letter. A mark with no such letter, a second mark, or a mark at the start becomes a blank. A
  // UTF8 session keeps the bytes as they came.
  struct Case {
    const char* what;
    const char* nls;
    std::string utf8;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"o and a diaeresis", "AMERICAN_AMERICA.ISO-8859-15", "Mo\xCC\x88ller", "M\xF6ller"},
      {"capital E and a grave", "AMERICAN_AMERICA.WE8ISO8859P1", "SYSTE\xCC\x80ME", "SYST\xC8ME"},
      {"a mark with no letter for the pair", "AMERICAN_AMERICA.ISO-8859-15", "q\xCC\x88r", "q r"},
      {"a second mark after the joined one", "AMERICAN_AMERICA.ISO-8859-15", "e\xCC\x81\xCC\x81", "\xE9 "},
      {"a mark at the very start", "AMERICAN_AMERICA.ISO-8859-15", "\xCC\x88o", " o"},
      {"katakana and the voicing mark", "JAPANESE_JAPAN.JA16EUC", "\xE3\x82\xAB\xE3\x82\x99", "\xA5\xAC"},
      {"Hangul jamo into a syllable", "KOREAN_KOREA.EUC-KR", "\xE1\x84\x92\xE1\x85\xA1\xE1\x86\xAB", "\xC7\xD1"},
      {"a UTF8 session keeps the marks as they came", "AMERICAN_AMERICA.UTF8", "Mo\xCC\x88ller a\xCC\xA5",
       "Mo\xCC\x88ller a\xCC\xA5"},
      {"a compatibility ideograph keeps its code", "KOREAN_KOREA.EUC-KR", "\xEF\xA4\x80", "\xCB\xD0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    support::ScopedKernelHandle handle;
    ASSERT_EQ(handle.create(c.nls), 0);
    std::string out;
    // The source set is named explicitly; drgkfromutf8 above takes UTF-8 only.
    ASSERT_TRUE(drgkconvert(handle.get(), "UTF-8", c.utf8.data(), c.utf8.size(), &out));
    EXPECT_EQ(out, c.want);
  }
}

class DrgkEntryTest : public ::testing::Test {
 protected:
  // TMPDIR points into the test's directory; the ScopedEnv members restore each variable when the
  // test ends.
  void SetUp() override {
    ASSERT_EQ(handle_.create("AMERICAN_AMERICA.WE8ISO8859P1"), 0);
    kh_ = handle_.get();
    tmp_env_.set(dir_.path());
  }
  // Runs `entry` on a file holding `doc`: its result, the output in *out.
  std::int16_t run(DrgkEntry entry, const std::string& doc, std::string* out) {
    // The output file is created empty, so a failed entry is read back as "".
    dir_.write("in.doc", doc);
    dir_.write("out.txt", "");
    const std::int16_t rc = entry(kh_, dir_.file("in.doc").c_str(), dir_.file("out.txt").c_str());
    *out = dir_.read("out.txt");
    return rc;
  }
  // Points the entries at a table of stub programs: line `id`, the script `body`.
  void stub(int id, const std::string& body) {
    // The stub is made executable (0755). The table holds a comment line and one line with id,
    // tab, stub path, tab and %i. The stubs read the input as $1, so "cat" of it prints "doc".
    dir_.write("stub", "#!/bin/sh\n" + body + "\n", 0755);
    dir_.write("table", "# stubs\n" + std::to_string(id) + "\t" + dir_.file("stub") + "\t%i\n");
    table_env_.set(dir_.file("table"));
  }

  support::ScopedKernelHandle handle_;
  KernelHandle* kh_ = nullptr;
  support::TempDir dir_;
  support::ScopedEnv tmp_env_{"TMPDIR"};
  support::ScopedEnv table_env_{"ZYN_CONVERTERS"};
  support::ScopedEnv limit_env_{"ZYN_CONVERT_SECONDS"};
};

TEST_F(DrgkEntryTest, WordPerfectThroughTheDebianProgram) {
  // With no table, the entry runs the installed program, which must be present for this test.
  table_env_.unset();
  std::string out;
  ASSERT_EQ(run(drgkwp5, wp51("Hello quokka world"), &out), 0);
  EXPECT_NE(out.find("Hello quokka world"), std::string::npos) << out;
}

TEST_F(DrgkEntryTest, StubOutcomes) {
  struct Case {
    const char* what;
    int id;            // the table's line
    std::string body;  // the stub's script
    DrgkEntry entry;
    std::int16_t rc;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"WordPerfect 6 entry", 5, "echo \"six $(cat \"$1\")\"", drgkwp6, 0, "six doc\n"},
      {"UTF-8 output converted", 2, "printf 'caf\\303\\251 \\342\\202\\254'", drgkworddos, 0, "caf\xE9  "},
      {"exit status", 9, "exit 4", drgklotus, 4, ""},
      {"no line for the id (Ami Pro)", 11, "echo x", drgkamipro, kDrgkRcNoProgram, ""},
      {"no line for the id (XIF)", 11, "echo x", drgkxif, kDrgkRcNoProgram, ""},
      {"ids 1 and 4 share line 4", 4, "echo four", drgkwp5, 0, "four\n"},
      {"Word for Mac", 6, "echo mac", drgkmacword, 0, "mac\n"},
      {"Word for Windows 2", 7, "echo two", drgkwinword2, 0, "two\n"},
      {"Word 6", 11, "echo word", drgkword6, 0, "word\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub(c.id, c.body);
    std::string out;
    EXPECT_EQ(run(c.entry, "doc", &out), c.rc);
    // Output is compared only for a run that succeeded.
    if (c.rc == 0) {
      EXPECT_EQ(out, c.out);
    }
  }
  // A table that cannot be read, and a program that is not there.
  table_env_.set(dir_.file("no-table"));
  std::string out;
  // A table that cannot be read gives kDrgkRcTable; a line naming a file that does not exist gives
  // kDrgkRcNoRun.
  EXPECT_EQ(run(drgkwp6, "doc", &out), kDrgkRcTable);
  dir_.write("table", "5\t" + dir_.file("missing") + "\t%i\n");
  table_env_.set(dir_.file("table"));
  EXPECT_EQ(run(drgkwp6, "doc", &out), kDrgkRcNoRun);
}

TEST_F(DrgkEntryTest, LimitsEndAProgram) {
  // A one-second limit ends both a busy loop and a long sleep.
  limit_env_.set("1");
  struct Case {
    const char* what;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"CPU time", "while :; do :; done"},
      {"wall clock", "exec sleep 60"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub(5, c.body);
    // The stack is cleared first, so it holds only this run's error, 11130.
    drueclear(kh_);
    std::string out;
    const std::int16_t rc = run(drgkwp6, "doc", &out);
    // A result above 128 is taken to mean the program was ended by a signal.
    EXPECT_GT(rc, 128) << "ended by a signal";
    EXPECT_EQ(support::error_numbers(kh_), std::vector<int>{11130}) << support::error_stack_text(kh_);
  }
  drueclear(kh_);
}

// What a converter writes on standard error stays off the terminal: a
// failed conversion pushes it for the document's error, a good one drops it.
TEST_F(DrgkEntryTest, StandardErrorOnlyWithAFailure) {
  struct Case {
    const char* what;
    std::string body;
    std::int16_t rc;
    std::vector<std::string> stack;
  };
  const std::vector<Case> cases = {
      {"fails with words",
       "echo 'Syntax Error: no trailer' >&2; exit 4",
       4,
       {"DRG-11131: stub said: Syntax Error: no trailer"}},
      {"fails silently", "exit 4", 4, {}},
      {"converts with a warning", "echo 'Warning: odd font' >&2; echo text", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    stub(5, c.body);
    drueclear(kh_);
    std::string out;
    EXPECT_EQ(run(drgkwp6, "doc", &out), c.rc);
    std::vector<std::string> got;
    // Error entries are numbered from 1 to druecount.
    for (int i = 1; i <= druecount(kh_); ++i) got.push_back(support::error_text(kh_, i));
    EXPECT_EQ(got, c.stack);
  }
  drueclear(kh_);
}

// Callbacks over a string, memory counted.
struct StringDoc {
  std::string text;
  std::size_t pos = 0;
  int blocks = 0;
  static StringDoc* self(void* d) { return static_cast<StringDoc*>(d); }
  static void read(void* d, char* buf, std::int32_t size, std::int32_t* count) {
    StringDoc* s = self(d);
    // At the end of the text, n is 0 and count answers 0.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(size), s->text.size() - s->pos);
    std::memcpy(buf, s->text.data() + s->pos, n);
    s->pos += n;
    *count = static_cast<std::int32_t>(n);
  }
  static std::int32_t seek(void* d, std::int32_t off, std::int16_t origin) {
    StringDoc* s = self(d);
    // Origin 0 is absolute; any other origin moves from the current position.
    s->pos = static_cast<std::size_t>(origin == 0 ? off : static_cast<std::int32_t>(s->pos) + off);
    return static_cast<std::int32_t>(s->pos);
  }
  static int tell(void* d, std::int32_t* pos) {
    *pos = static_cast<std::int32_t>(self(d)->pos);
    return 0;
  }
  static void* alloc(void* d, std::size_t size) {
    ++self(d)->blocks;
    return std::malloc(size);
  }
  static void free(void* d, void* b) {
    --self(d)->blocks;
    std::free(b);
  }
};

// The text is read through first, then the intermediate form: the same text with <, > and &
// escaped inside PRE tags. An unrecognised document, or a PDF with no entry, makes text answer -1
// with nothing read. 4500 bytes through a 2000-byte buffer checks that pieces are joined.
TEST_F(DrgkEntryTest, StreamConverter) {
  // With no table, WordPerfect is converted by the installed program.
  table_env_.unset();
  struct Case {
    const char* what;
    std::string doc;
    int rc;  // what text answers first
    std::string text;
    std::string form;
  };
  const std::vector<Case> cases = {
      {"plain text passes", "a < b & c", 0, "a < b & c", "<HTML><BODY><PRE>a &lt; b &amp; c</PRE></BODY></HTML>"},
      {"WordPerfect converted", wp51("x<y & z>w words"), 0, "x<y & z>w words\n",
       "<HTML><BODY><PRE>x&lt;y &amp; z&gt;w words\n</PRE></BODY></HTML>"},
      {"long text in pieces", std::string(4500, 'z'), 0, std::string(4500, 'z'),
       "<HTML><BODY><PRE>" + std::string(4500, 'z') + "</PRE></BODY></HTML>"},
      {"not recognised", std::string("\x01\x02\x03\x04\x05", 5), -1, "", ""},
      {"no entry (PDF)", "%PDF-1.4", -1, "", ""},
  };
  const DrgkCallbacks cb{StringDoc::read, StringDoc::seek, StringDoc::tell, StringDoc::alloc, StringDoc::free};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // pos and blocks start at 0 for every case.
    StringDoc doc{c.doc};
    DrgkStream* s = drgkscreate(kh_, &doc, &cb);
    ASSERT_NE(s, nullptr);
    std::string text, form;
    char buf[2000];
    std::int32_t n = 0;
    int rc = 0;
    while ((rc = drgkstext(s, buf, sizeof buf, &n)) == 0 && n > 0) text.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(text, c.text);
    while ((rc = drgksintermediate(s, buf, sizeof buf, &n)) == 0 && n > 0)
      form.append(buf, static_cast<std::size_t>(n));
    EXPECT_EQ(form, c.form);
    drgksfree(s);
    // After drgksfree, every block taken through alloc must have been given back through free.
    EXPECT_EQ(doc.blocks, 0);
  }
}

}  // namespace
