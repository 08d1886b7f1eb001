// The binary filter: its attributes, the converter it picks for each kind
// of document (kit entries over the real Debian programs and over stubs,
// per-format programs, the inner HTML filter), the stream conversion of
// the pipeline test, the limits and the words of failing programs, the
// per-format programs' UTF-8 in the session's set, and the glue's tables.
#include "document/drgb.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "drgf_fixture.h"
#include "kernel/drue.h"
#include "support/kernel_errors.h"

namespace {

using drgftest::Collect;
using drgftest::Doc;
using drgftest::FilterTest;
using drgftest::ScriptSource;

using Attrs = std::vector<std::pair<std::string, std::string>>;

class BinaryFilterTest : public FilterTest {
 protected:
  // A binary filter bound to policy `id`'s chaining preference holding
  // `attrs`, over `src`; *rc (OUT) what bind answered.
  DrgbFilter* bound(int id, const Attrs& attrs, ScriptSource* src, int* rc) {
    filter_policy(id, 2, attrs);
    auto* f = static_cast<DrgbFilter*>(drgbcreate(kh_, kh_->session_heap));
    EXPECT_NE(f, nullptr) << stack_text();
    drueclear(kh_);
    *rc = f->bind(f, id, src, pref_of(id), 0);
    return f;
  }

  // Offers one document: what next answers, the text read (when 0) into
  // *text, the error stack into *errs.
  int offer(DrgbFilter* f, ScriptSource* src, const std::string& doc, std::string* text, std::vector<int>* errs) {
    src->docs.push_back({doc});
    drueclear(kh_);
    std::int32_t op = 0;
    char key[kDrsxKeySize];
    const int rc = f->next(f, &op, key);
    *errs = stack();
    *text = rc == 0 ? read_all(f) : "";
    return rc;
  }

  // A table of stub converters: line `id` runs a script of `body`.
  void stub(int id, const std::string& body) {
    home_.write("stub", "#!/bin/sh\n" + body + "\n", 0755);
    home_.write("table", std::to_string(id) + "\t" + home_.file("stub") + "\t%i\n");
    table_env_.set(home_.file("table"));
  }

  support::ScopedEnv table_env_{"ZYN_CONVERTERS"};
};

TEST_F(BinaryFilterTest, Attributes) {
  struct Case {
    const char* what;
    Attrs attrs;
    int bind;
    std::vector<int> stack;  // after bind
  };
  Attrs thousand, one_more;
  for (int i = 0; i < 1000; ++i) thousand.push_back({"format_program", std::to_string(i) + ",p"});
  one_more = thousand;
  one_more.push_back({"format_program", "7,p"});
  const std::vector<Case> cases = {
      {"none", {}, 0, {}},
      {"format 1000", {{"format", "1000"}}, 1, {10707}},
      {"format 995", {{"format", "995"}}, 1, {10707}},
      {"format 13", {{"format", "13"}}, 0, {}},
      {"per-format program without a comma", {{"format_program", "57pdftotext"}}, 1, {51501}},
      {"per-format program with a negative row", {{"format_program", "-1,p"}}, 1, {51501}},
      {"per-format program with no number", {{"format_program", "x,p"}}, 1, {51501}},
      {"1000 per-format programs", thousand, 0, {}},
      {"1001 per-format programs", one_more, 1, {51501}},
      {"the chain's user program passed over", {{"format", "997"}, {"program", "prog"}}, 0, {}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptSource src;
    int rc = 0;
    DrgbFilter* f = bound(++id, c.attrs, &src, &rc);
    EXPECT_EQ(rc, c.bind) << stack_text();
    EXPECT_EQ(stack(), c.stack) << stack_text();
    if (c.stack == std::vector<int>{10707}) {
      EXPECT_NE(support::error_text(kh_, 1).find("Filter"), std::string::npos);
      EXPECT_NE(support::error_text(kh_, 1).find("format"), std::string::npos);
    }
    f->free(f);
  }
  // Per-format programs need VELMOR_HOME.
  home_env_.unset();
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(++id, {{"format_program", "57,p"}}, &src, &rc);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(stack(), std::vector<int>{11208});
  f->free(f);
}

TEST_F(BinaryFilterTest, FixedFormats) {
  struct Case {
    const char* what;
    Attrs attrs;
    std::string doc;
    int next;
    std::string text;
    std::vector<int> stack;
  };
  const std::string bin("\x01\x02\x03\x04 binary\xFF", 12);
  const std::vector<Case> cases = {
      {"no attributes: no converter", {}, "plain text", 1, "", {51508}},
      {"no attributes, binary", {}, bin, 1, "", {51508}},
      {"999 passes", {{"format", "999"}}, bin, 0, bin, {}},
      {"0 passes", {{"format", "0"}}, "plain text", 0, "plain text", {}},
      {"3 has no entry", {{"format", "3"}}, "plain text", 1, "", {51508}},
      {"4 runs the WordPerfect entry",
       {{"format", "4"}},
       drgftest::wp51("fixed format words"),
       0,
       "fixed format words\n",
       {}},
  };
  int id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptSource src;
    int rc = 0;
    DrgbFilter* f = bound(++id, c.attrs, &src, &rc);
    ASSERT_EQ(rc, 0) << stack_text();
    std::string text;
    std::vector<int> errs;
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), c.next);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(errs, c.stack);
    f->free(f);
  }
}

TEST_F(BinaryFilterTest, RecognisedWithoutPerFormatPrograms) {
  stub(5, "echo \"entry five\"");
  struct Case {
    const char* what;
    std::string doc;
    int next;
    std::string text;
    std::vector<std::pair<int, int>> stack;  // (number, kind)
  };
  const std::vector<Case> cases = {
      {"plain text passes", "Just some plain words.", 0, "Just some plain words.", {}},
      {"WordPerfect 6 reaches entry 5", drgftest::wp6(), 0, "entry five\n", {}},
      {"spreadsheet: no converter", drgftest::sheet(), 1, "", {{51508, 2}}},
      {"Ami Pro: the kit has no program", "[ver]\n\t4\nwords", 1, "", {{11200, 0}}},
      {"HTML: no converter id", "<html><body>page</body></html>", 1, "", {{11203, 2}, {11201, 2}}},
      {"not recognised", std::string("\x01\x02\x03\x04\x05\x06\x07", 7), 1, "", {{11201, 0}, {11201, 2}}},
  };
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format", "997"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<int> errs;
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), c.next);
    EXPECT_EQ(text, c.text);
    std::vector<std::pair<int, int>> got;
    for (const auto& e : support::error_stack(kh_)) got.push_back({e.first, e.second});
    EXPECT_EQ(got, c.stack) << stack_text();
  }
  // The WordPerfect 5.1 fixture through the real wpd2text.
  table_env_.unset();
  std::string text;
  std::vector<int> errs;
  EXPECT_EQ(offer(f, &src, drgftest::wp51("Hello quokka world"), &text, &errs), 0) << stack_text();
  EXPECT_EQ(text, "Hello quokka world\n");
  // The 11203 entry names the code.
  src.docs.clear();
  src.cur = -1;
  EXPECT_EQ(offer(f, &src, "<html>x</html>", &text, &errs), 1);
  EXPECT_NE(support::error_text(kh_, 1).find("108"), std::string::npos) << stack_text();
  EXPECT_TRUE(temp_files().empty());
  f->free(f);
}

TEST_F(BinaryFilterTest, PerFormatPrograms) {
  ASSERT_EQ(::symlink("/usr/bin/pdftotext", home_.file("bin/pdftotext").c_str()), 0);
  program("fails", "exit 5");
  // A program outside the bin folder that a name with a slash would reach.
  home_.write("outside", "#!/bin/sh\necho ran > \"$VELMOR_HOME/ran\"\n", 0755);
  struct Case {
    const char* what;
    std::string doc;
    int next;
    std::string text;  // found in the text read
    std::vector<int> stack;
  };
  const std::vector<Case> cases = {
      {"PDF through pdftotext", drgftest::pdf("Rhubarb crumble inside"), 0, "Rhubarb crumble inside", {}},
      {"HTML to the inner HTML filter", "<html><body><p>Inner page words</p></body></html>", 0, "Inner page words", {}},
      {"spreadsheet refused by the HTML filter", drgftest::sheet(), 1, "", {11214}},
      {"WordPerfect 6 has a row and an entry", drgftest::wp6(), 0, "entry five", {}},
      {"a program that fails", std::string("[ver]\nami"), 1, "", {11207}},
      {"a program name that leaves the bin folder", std::string("\x31\xBE\x00\x00 dos", 8), 1, "", {11206}},
  };
  stub(5, "echo \"entry five\"");
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f =
      bound(1, {{"format_program", "57,pdftotext"}, {"format_program", "19,fails"}, {"format_program", "8,../outside"}},
            &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<int> errs;
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), c.next) << stack_text();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
    EXPECT_EQ(errs, c.stack) << stack_text();
  }
  EXPECT_TRUE(temp_files().empty());
  EXPECT_FALSE(std::ifstream(home_.file("ran")).good()) << "a program outside the bin folder ran";
  EXPECT_NE(support::error_text(kh_, 1).find("/bin/../outside"), std::string::npos) << stack_text();
  f->free(f);
}

TEST_F(BinaryFilterTest, StreamConversionInThePipelineTest) {
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format", "997"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  // Mode 1: no intermediate form.
  std::string text;
  std::vector<int> errs;
  ASSERT_EQ(offer(f, &src, "a < b", &text, &errs), 0);
  EXPECT_EQ(text, "a < b");
  Collect w;
  drueclear(kh_);
  EXPECT_EQ(f->html(f, &w.head), 1);
  EXPECT_EQ(stack(), std::vector<int>{50942});
  EXPECT_NE(support::error_text(kh_, 1).find(
                "ICF is not supported for those documents which are indexed via a user-defined filter"),
            std::string::npos);
  EXPECT_EQ(w.out, "");
  // Mode 2: the stream converter's text and intermediate form.
  EXPECT_EQ(f->mode_op(f, 2), 0);
  ASSERT_EQ(offer(f, &src, drgftest::wp51("x<y & z>w words"), &text, &errs), 0) << stack_text();
  EXPECT_EQ(text, "x<y & z>w words\n");
  ASSERT_EQ(f->html(f, &w.head), 0);
  EXPECT_EQ(w.out, "<HTML><BODY><PRE>x&lt;y &amp; z&gt;w words\n</PRE></BODY></HTML>");
  // Marking over the converted text.
  const std::int32_t off[] = {3}, len[] = {1}, str[] = {0};
  Collect m;
  ASSERT_EQ(f->mark(f, off, len, str, 1, "[", "]", &m.head), 0);
  EXPECT_EQ(m.out, "x<[y] & z>w words\n");
  EXPECT_EQ(f->close(f, 1), 0);
  f->free(f);
}

// A document the converter fails on in the pipeline test says why, as the
// conversion through files does, instead of failing with nothing pushed
// (the test driver would then name no cause at all).
TEST_F(BinaryFilterTest, AFailedStreamConversionSaysSo) {
  stub(5, "echo broken >&2; exit 3");
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format", "997"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  EXPECT_EQ(f->mode_op(f, 2), 0);
  std::string text;
  std::vector<int> errs;
  EXPECT_EQ(offer(f, &src, drgftest::wp6(), &text, &errs), 1);
  EXPECT_EQ(errs, (std::vector<int>{11131, 11200})) << stack_text();
  EXPECT_EQ(support::error_text(kh_, 1), "DRG-11131: stub said: broken");
  // The next document converts as before.
  stub(5, "echo \"entry five\"");
  EXPECT_EQ(offer(f, &src, drgftest::wp6(), &text, &errs), 0) << stack_text();
  EXPECT_EQ(text, "entry five\n");
  EXPECT_TRUE(errs.empty()) << stack_text();
  EXPECT_TRUE(temp_files().empty());
  f->free(f);
}

// A conversion through files whose temporary files cannot be made ($TMPDIR
// missing) or written (a full disk) says so (11101, TEMPFILE), where it
// failed with nothing pushed and the run named the document with no
// cause; with $TMPDIR back the same documents convert.
TEST_F(BinaryFilterTest, AConversionWithoutTemporaryFilesSaysWhy) {
  ASSERT_EQ(::symlink("/usr/bin/pdftotext", home_.file("bin/pdftotext").c_str()), 0);
  stub(5, "echo \"entry five\"");
  struct Case {
    const char* what;
    std::string doc;
    std::string text;  // found in the text read once $TMPDIR is back
  };
  const Case cases[] = {
      {"PDF through pdftotext", drgftest::pdf("Rhubarb crumble inside"), "Rhubarb crumble inside"},
      {"WordPerfect 6 through its entry", drgftest::wp6(), "entry five"},
  };
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format_program", "57,pdftotext"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text;
    std::vector<int> errs;
    tmp_env_.set(tmp_.file("missing"));
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), 1);
    EXPECT_EQ(errs, std::vector<int>{11101}) << stack_text();
    EXPECT_EQ(support::error_text(kh_, 1), "DRG-11101: could not open or create file TEMPFILE");
    tmp_env_.set(tmp_.path());
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), 0) << stack_text();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  EXPECT_TRUE(temp_files().empty());
  f->free(f);
}

// A per-format program runs under the limits and says why it fails, as the
// kit's programs do; each document's failure is its own.
TEST_F(BinaryFilterTest, PerFormatProgramLimitsAndWords) {
  support::ScopedEnv limit("ZYN_CONVERT_SECONDS");
  limit.set("1");
  program("ami",
          "case \"$(tail -n 1 \"$1\")\" in\n"
          "  sleep) exec sleep 1000 ;;\n"
          "  spin) while :; do :; done ;;\n"
          "  bad) echo 'not an Ami Pro file' >&2; exit 3 ;;\n"
          "esac\n"
          "echo 'a warning nobody needs' >&2\n"
          "tail -n 1 \"$1\" > \"$2\"");
  const std::string stopped = "DRG-11130: program ami was stopped at its limit of 1 seconds (ZYN_CONVERT_SECONDS)";
  struct Case {
    const char* last_line;
    int next;
    std::vector<std::string> stack;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"sleep", 1, {stopped}, ""},
      {"first words", 0, {}, "first words"},
      {"spin", 1, {stopped}, ""},
      {"bad", 1, {"DRG-11131: ami said: not an Ami Pro file", "DRG-11207: the filter program ended with status 3"}, ""},
      {"second words", 0, {}, "second words"},
  };
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format_program", "19,ami"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_line);
    std::string text;
    std::vector<int> errs;
    EXPECT_EQ(offer(f, &src, std::string("[ver]\n") + c.last_line, &text, &errs), c.next);
    std::vector<std::string> texts;
    for (int i = 1; i <= druecount(kh_); ++i) texts.push_back(support::error_text(kh_, i));
    EXPECT_EQ(texts, c.stack);
    EXPECT_EQ(text, c.text);
  }
  EXPECT_TRUE(temp_files().empty());
  f->free(f);
}

// A per-format program writes UTF-8, as the kit's programs do: its text
// reaches the lexer in the session's set, a character the set lacks as a
// blank; pdftotext's "système" reads as the session's own.
TEST_F(BinaryFilterTest, PerFormatProgramOutputInTheSessionSet) {
  ASSERT_EQ(::symlink("/usr/bin/pdftotext", home_.file("bin/pdftotext").c_str()), 0);
  program("utf8", "printf 'syst\\303\\250me \\342\\202\\254 \\377.'> \"$2\"");
  struct Case {
    const char* session;
    std::string doc;
    std::string text;  // found in the text read
  };
  const std::vector<Case> cases = {
      {"AMERICAN_AMERICA.ISO-8859-15", "[ver]\nx", "syst\xE8me \xA4  ."},
      {"AMERICAN_AMERICA.WE8ISO8859P1", "[ver]\nx", "syst\xE8me    ."},
      {"AMERICAN_AMERICA.UTF8", "[ver]\nx", "syst\xC3\xA8me \xE2\x82\xAC  ."},
      {"AMERICAN_AMERICA.ISO-8859-15", drgftest::pdf("Le syst\xE8me solaire"), "Le syst\xE8me solaire"},
      {"AMERICAN_AMERICA.UTF8", drgftest::pdf("Le syst\xE8me solaire"), "Le syst\xC3\xA8me solaire"},
  };
  const lang::Handle* session = kh_->lang;
  ScriptSource src;
  int rc = 0;
  DrgbFilter* f = bound(1, {{"format_program", "19,utf8"}, {"format_program", "57,pdftotext"}}, &src, &rc);
  ASSERT_EQ(rc, 0) << stack_text();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    kh_->lang = langfind(c.session);
    ASSERT_NE(kh_->lang, nullptr);
    std::string text;
    std::vector<int> errs;
    EXPECT_EQ(offer(f, &src, c.doc, &text, &errs), 0) << stack_text();
    EXPECT_NE(text.find(c.text), std::string::npos) << text;
  }
  kh_->lang = session;
  f->free(f);
}

TEST(DrgbsTables, MapEntriesAndFormatRows) {
  struct Case {
    std::int32_t code;
    std::int16_t id;
    std::int32_t row;
    bool entry;  // the id has an entry row
  };
  const std::vector<Case> cases = {
      {1, 999, 90, true},    {5, 2, 8, true},      {7, 4, 3, true},     {20, 9, 20, true},
      {21, 10, 21, false},   {33, 8, 19, true},    {44, 7, 18, true},   {48, 5, 1, true},
      {49, 11, 68, true},    {54, 6, 28, true},    {103, 13, 43, true}, {107, 12, 57, false},
      {108, 998, 91, false}, {60, 998, 33, false}, {15, 998, 0, false}, {9999, 998, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(drgbsmap(c.code, 0), c.id);
    EXPECT_EQ(drgbsrow(c.code), c.row);
    DrgkEntry e = nullptr;
    EXPECT_EQ(drgbsentry(c.id, &e), c.entry ? 0 : 1);
  }
  DrgkEntry e = drgkwp6;
  EXPECT_EQ(drgbsentry(0, &e), 0);  // the end row's empty entry
  EXPECT_EQ(e, nullptr);
  EXPECT_EQ(drgbsentry(1, &e), 0);
  EXPECT_EQ(e, drgkwp5);
  EXPECT_EQ(drgbsentry(4, &e), 0);
  EXPECT_EQ(e, drgkwp5);
  int rows = 0;
  for (const DrgbsFormat* r = kDrgbsFormats; r->row != static_cast<std::int16_t>(0xFFFF); ++r)
    EXPECT_EQ(r->row, rows++);
  EXPECT_EQ(rows, 92);
}

TEST(DrgbsTables, PerFormatAttribute) {
  struct Case {
    const char* text;
    int rc;
    std::int32_t row;
    std::string name;
  };
  const std::string long_name(70, 'n');
  const std::vector<Case> cases = {
      {"57,pdftotext", 0, 57, "pdftotext"},
      {" 21 ,conv,x", 0, 21, "conv,x"},
      {"57pdftotext", 1, 0, ""},
      {"-1,p", 1, 0, ""},
      {",p", 1, 0, ""},
      {"99999999999,p", 1, 0, ""},
      {"12345678901,p", 0, 1234567890, "p"},  // ten characters of the number are read
      {"3,", 0, 3, ""},
  };
  lang::Area area{};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::int32_t row = 0;
    char name[kDrgbNameMax + 1] = "";
    EXPECT_EQ(drgbsformat(langdefault(), &area, c.text, &row, name, sizeof name), c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(row, c.row);
      EXPECT_EQ(std::string(name), c.name);
    }
  }
  std::int32_t row = 0;
  char name[kDrgbNameMax + 1];
  ASSERT_EQ(drgbsformat(langdefault(), &area, ("4," + long_name).c_str(), &row, name, sizeof name), 0);
  EXPECT_EQ(std::string(name), std::string(kDrgbNameMax, 'n'));
}

}  // namespace
