// The row job end to end: load files go in through the real rirozav
// program and are read back from the database.
#include <algorithm>
#include <filesystem>
#include <string>

#include "loader/loader_fixture.h"
#include "support/files.h"

namespace loadertest {
namespace {

// A load file of `n` rows: ID i, a short LONG value "row i\n".
std::string rows_file(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) {
    s += "<TEXTSTART: ID=" + std::to_string(i) + ">\nrow " + std::to_string(i) + "\n<TEXTEND>\n";
  }
  return s;
}

class RowsTest : public LoaderTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(LoaderTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(
        sql("CREATE TABLE docs (id NUMBER PRIMARY KEY, title VARCHAR2(80), "
            "author VARCHAR2(10), published DATE, text LONG);\n"));
  }
  Result load(const std::string& file, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-user", connect(), "-name", "docs", "-file", file};
    args.insert(args.end(), extra.begin(), extra.end());
    return loader(args);
  }
};

// The sample load file goes in whole: values, nulls where the header named
// no column, LONG text with its newlines, and the -verbose report.
TEST_F(RowsTest, SampleLoadsWithVerboseReport) {
  std::string sample;
  ASSERT_NO_FATAL_FAILURE(support::read_source_file("data/samples/docs.load", &sample));
  write("docs.load", sample);

  Result r = load("docs.load", {"-date", "YYYY-MM-DD", "-verbose"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(lines_with(r.out, "Connected to Velmor7"), 1) << r.out;
  EXPECT_EQ(lines_with(r.out, "Insert Statement Built"), 1);
  EXPECT_EQ(lines_with(r.out, "Long value loaded"), 4);
  EXPECT_EQ(lines_with(r.out, "Inserting 1 Row(s)"), 4);
  EXPECT_EQ(lines_with(r.out, "Disconnected"), 1);
  EXPECT_NE(r.out.find("19 lines processed, 4 row(s) inserted\n"), std::string::npos) << r.out;

  Rows rows = query("SELECT id, title, author, text FROM docs ORDER BY id", 4);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(*rows[0][1], "The Lighthouse Keeper");
  EXPECT_EQ(*rows[1][3],
            "Good bread needs only flour, water, salt and time.  The dough is mixed,\n"
            "left to rest, folded, and left again; most of the work is waiting.\n\n"
            "A hot oven over a wood fire and a little steam give the crust its colour.\n");
  EXPECT_FALSE(rows[2][2].has_value());  // row 3 names no author
  EXPECT_EQ(count("SELECT count(*) FROM docs WHERE published IS NOT NULL"), 2);
}

// Batches and commits for the same ten rows under three settings.
TEST_F(RowsTest, BatchesAndCommits) {
  struct Case {
    std::vector<std::string> options;  // extra options
    std::string expected;              // the batch lines of -verbose, in order
  };
  const std::string one = "Inserting 1 Row(s)\nCommitting\n";
  std::string each;
  for (int i = 0; i < 10; ++i) each += one;
  const Case cases[] = {
      {{}, each},
      {{"-longsize", "4"}, "Inserting 7 Row(s)\nCommitting\nInserting 3 Row(s)\nCommitting\n"},
      {{"-longsize", "4", "-commitafter", "3"},
       "Inserting 3 Row(s)\nCommitting\nInserting 3 Row(s)\nCommitting\n"
       "Inserting 3 Row(s)\nCommitting\nInserting 1 Row(s)\nCommitting\n"},
  };
  write("ten.load", rows_file(10));
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    std::vector<std::string> opts = c.options;
    opts.push_back("-verbose");
    Result r = load("ten.load", opts);
    ASSERT_EQ(r.status, 0) << r.out;
    std::string batches;
    std::istringstream s(r.out);
    for (std::string line; std::getline(s, line);)
      if (line.rfind("Inserting", 0) == 0 || line == "Committing") batches += line + "\n";
    EXPECT_EQ(batches, c.expected) << c.options.size();
    EXPECT_NE(r.out.find("30 lines processed, 10 row(s) inserted"), std::string::npos);
    EXPECT_EQ(count("SELECT count(*) FROM docs"), 10);
  }
}

// A duplicate key in the middle of a batch drops that batch alone; every
// other row is in, and the count says so.  Each row of the batch is named
// with the line of its closing tag: one 11509 for the batch left two of
// its rows out without a word.
TEST_F(RowsTest, DuplicateKeyDropsItsBatchOnly) {
  std::string file = rows_file(10);
  // Row 5 repeats ID 2: the second batch of -commitafter 3 (rows 4-6).
  const std::string five = "<TEXTSTART: ID=5>";
  file.replace(file.find(five), five.size(), "<TEXTSTART: ID=2>");
  write("dup.load", file);
  Result r = load("dup.load", {"-longsize", "4", "-commitafter", "3", "-verbose"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(lines_with(r.out, "DRG-11509"), 3) << r.out;
  EXPECT_NE(r.out.find("DRG-11509: row not loaded at line 12\nDRG-11509: row not loaded at line 15\n"
                       "DRG-11509: row not loaded at line 18\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("row(s) inserted"), std::string::npos);
  EXPECT_NE(r.out.find("30 lines processed, 7 row(s) inserted"), std::string::npos) << r.out;
  EXPECT_EQ(count("SELECT count(*) FROM docs"), 7);
  EXPECT_EQ(count("SELECT count(*) FROM docs WHERE id IN (4, 6)"), 0);
}

// Row-level errors skip their row with 11509 and the reason; the load
// goes on and the other rows are in.
TEST_F(RowsTest, RowErrorsSkipTheRow) {
  struct Case {
    std::string header;  // header of the bad row
    std::string entry;   // the specific message
  };
  const Case cases[] = {
      {"<TEXTSTART: ID=2, COLOUR='red'>", "DRG-11502"},
      {"<TEXTSTART: ID=2, TITLE 'x'>", "DRG-11511"},
      {"<TEXTSTART: ID=2, TITLE=,>", "DRG-11512"},
      {"<TEXTSTART: ID=2, AUTHOR='much too long for ten'>", "DRG-11515"},
      // A NUL byte would cut the value where it stands.
      {std::string("<TEXTSTART: ID=2, TITLE='a\0b'>", 30), "DRG-11512"},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("bad.load",
          "<TEXTSTART: ID=1>\none\n<TEXTEND>\n" + c.header + "\ntwo\n<TEXTEND>\n<TEXTSTART: ID=3>\nthree\n<TEXTEND>\n");
    Result r = load("bad.load", {"-verbose"});
    EXPECT_EQ(r.status, 0) << c.header << r.out;
    EXPECT_EQ(lines_with(r.out, "DRG-11509"), 1) << c.header << r.out;
    EXPECT_EQ(lines_with(r.out, c.entry), 1) << c.header << r.out;
    EXPECT_NE(r.out.find("2 row(s) inserted"), std::string::npos) << r.out;
    EXPECT_EQ(count("SELECT count(*) FROM docs WHERE id IN (1, 3)"), 2);
    EXPECT_EQ(count("SELECT count(*) FROM docs WHERE id = 2"), 0);
  }
}

// Column names are data, never SQL: quoted names holding a comma, brackets,
// comment marks, a colon or a blank load like any other, and the INSERT of
// ordinary names keeps its usual text (seen in the SQL trace).
TEST_F(RowsTest, ColumnNamesNeverBecomeSql) {
  sql("CREATE TABLE evil (id NUMBER, \"B, (SELECT 1))--\" VARCHAR2(20), \"X:Y\" VARCHAR2(10),"
      " \"A B\" DATE, text LONG);\n");
  write("evil.load",
        "<TEXTSTART: ID=1, \"B, (SELECT 1))--\"='b, (1)', \"X:Y\"=xy, \"A B\"='2001-02-03'>\n"
        "value\n<TEXTEND>\n");
  write("one.load", rows_file(1));
  struct Case {
    std::string table;   // the target table
    std::string file;    // the load file
    std::string insert;  // the INSERT text in the trace
  };
  const Case cases[] = {
      {"evil", "evil.load", "INSERT into evil values(:ID, :2, :3, TO_DATE(:4, 'YYYY-MM-DD'), :TEXT)"},
      {"docs", "one.load", "INSERT into docs values(:ID, :TITLE, :AUTHOR, TO_DATE(:PUBLISHED, 'YYYY-MM-DD'), :TEXT)"},
  };
  for (const Case& c : cases) {
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".trc") std::filesystem::remove(e.path());
    Result r = loader({"-user", connect(), "-name", c.table, "-file", c.file, "-trace", "-date", "YYYY-MM-DD"});
    ASSERT_EQ(r.status, 0) << c.table << r.out;
    std::string trace;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      if (e.path().extension() == ".trc") trace += read(e.path().filename().string());
    EXPECT_NE(trace.find(c.insert), std::string::npos) << trace;
  }
  Rows rows = query(
      "SELECT id, \"B, (SELECT 1))--\", \"X:Y\", to_char(\"A B\", 'YYYY-MM-DD'), text"
      " FROM evil",
      5);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "1");
  EXPECT_EQ(*rows[0][1], "b, (1)");
  EXPECT_EQ(*rows[0][2], "XY");
  EXPECT_EQ(*rows[0][3], "2001-02-03");
  EXPECT_EQ(*rows[0][4], "value\n");
}

// Load-level failures end the run with exit status 3, 11514 and the line;
// rows sent before stay.
TEST_F(RowsTest, LoadFailuresEndWithStatus3) {
  struct Case {
    std::string name;     // what the case shows
    std::string content;  // the load file
    std::vector<std::string> options;
    std::string entry;  // the specific message
    std::string line;   // 11514's line
    long rows;          // rows in the table afterwards
  };
  const Case cases[] = {
      {"empty file", "", {}, "DRG-11514", "line 0", 0},
      {"unterminated row",
       "<TEXTSTART: ID=1>\none\n<TEXTEND>\n<TEXTSTART: ID=2>\nno end\n",
       {},
       "DRG-11500",
       "line 5",
       1},
      {"unterminated header", "<TEXTSTART: ID=1>\none\n<TEXTEND>\n<TEXTSTART: ID=2", {}, "DRG-11500", "line 4", 1},
      {"missing separate file", "<TEXTSTART: ID=1>\nnothere.bin\n<TEXTEND>\n", {"-separate"}, "DRG-11510", "line 2", 0},
      {"value too long: the message names the buffer's room",
       "<TEXTSTART: ID=1>\n" + std::string(2000, 'x') + "\n<TEXTEND>\n",
       {"-longsize", "1"},
       "DRG-11505: LONG value at line 2 does not fit the LONG buffer of 1028 bytes",
       "line 2",
       0},
      {"stray closing sign", "> <TEXTSTART: ID=1>\none\n<TEXTEND>\n", {}, "DRG-11513", "line 1", 0},
  };
  for (const Case& c : cases) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("fail.load", c.content);
    Result r = load("fail.load", c.options);
    EXPECT_EQ(r.status, 3) << c.name << r.out;
    EXPECT_EQ(lines_with(r.out, c.entry), 1) << c.name << r.out;
    EXPECT_NE(r.out.find("DRG-11514: load ended at " + c.line), std::string::npos) << c.name << r.out;
    EXPECT_EQ(count("SELECT count(*) FROM docs"), c.rows) << c.name;
  }
}

// A header or closing tag left without its ">" is a misplaced tag where the
// next tag stands: the load ends there (status 3, 11513 and 11514 at that
// line) instead of passing over the next row's tags, which took that row
// into a dropped one without a word.  The rows before stay, and the same
// load of the mended file gives the whole table.
TEST_F(RowsTest, UnclosedTagEndsTheLoadAtTheNextTag) {
  const std::string row1 = "<TEXTSTART: ID=1>\none\n<TEXTEND>\n";
  const std::string row3 = "<TEXTSTART: ID=3>\nthree\n<TEXTEND>\n";
  const struct {
    std::string name;
    std::string row2;  // the faulty second row, then row 3
    std::string line;  // the line of 11513 and 11514
  } cases[] = {
      {"closing tag without >", "<TEXTSTART: ID=2>\ntwo\n<TEXTEND\n", "line 7"},
      {"closing tag with junk", "<TEXTSTART: ID=2>\ntwo\n<TEXTEND x\n", "line 7"},
      {"header without >", "<TEXTSTART: ID=2\ntwo\n<TEXTEND>\n", "line 6"},
      {"header without > and pairs", "<TEXTSTART: ID=2, TITLE='t'\ntwo\n<TEXTEND>\n", "line 6"},
      // A tag after the header's ">" on its line: the row's value began on
      // the next line and took row 3's header and value into it.
      {"row on one line", "<TEXTSTART: ID=2><TEXTEND>\n", "line 4"},
      {"row on one line, header read by the scanner", "<TEXTSTART: ID=2 /* two */> <TEXTEND>\n", "line 4"},
      {"next header on the header's line", "<TEXTSTART: ID=2> <TEXTSTART: ID=9>\ntwo\n<TEXTEND>\n", "line 4"},
  };
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("tag.load", row1 + c.row2 + row3);
    Result r = load("tag.load");
    EXPECT_EQ(r.status, 3) << c.name << r.out;
    EXPECT_NE(r.out.find("DRG-11513: misplaced tag at " + c.line), std::string::npos) << c.name << r.out;
    EXPECT_NE(r.out.find("DRG-11514: load ended at " + c.line), std::string::npos) << c.name << r.out;
    EXPECT_EQ(count("SELECT count(*) FROM docs"), 1) << c.name;

    write("tag.load", row1 + "<TEXTSTART: ID=2>\ntwo\n<TEXTEND>\n" + row3);
    r = load("tag.load");
    EXPECT_EQ(r.status, 0) << c.name << r.out;
    Rows rows = query("SELECT id, text FROM docs ORDER BY id", 2);
    ASSERT_EQ(rows.size(), 3u) << c.name;
    EXPECT_EQ(*rows[1][1], "two\n") << c.name;
    EXPECT_EQ(*rows[2][1], "three\n") << c.name;
  }
}

// Text after the header's ">" on its line is no part of the value, which
// begins on the next line, and never reaches the reader of the next
// header: a quote in it took the next rows' headers into a string, so
// that they were lost or the load failed far below with VLM-01756.
TEST_F(RowsTest, TextAfterTheHeaderOnItsLineIsDropped) {
  const std::string rest[] = {" it's one", "x, 'y", " don't, won't", " <b>it's</b>, a < b"};
  for (const std::string& r : rest) {
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("rest.load", "<TEXTSTART: ID=1>" + r +
                           "\none\n<TEXTEND>\n"
                           "<TEXTSTART: ID=2, TITLE='two'>\ntwo\n<TEXTEND>\n"
                           "<TEXTSTART: ID=3, TITLE='three'>\nthree\n<TEXTEND>\n"
                           "<TEXTSTART: ID=4>\nfour\n<TEXTEND>\n");
    Result res = load("rest.load", {"-verbose"});
    EXPECT_EQ(res.status, 0) << r << res.out;
    EXPECT_NE(res.out.find("12 lines processed, 4 row(s) inserted"), std::string::npos) << r << res.out;
    Rows rows = query("SELECT id, title, text FROM docs ORDER BY id", 3);
    ASSERT_EQ(rows.size(), 4u) << r;
    EXPECT_EQ(*rows[0][2], "one\n") << r;
    EXPECT_EQ(*rows[1][1], "two") << r;
    EXPECT_EQ(*rows[2][1], "three") << r;
    EXPECT_EQ(*rows[3][2], "four\n") << r;
  }
}

// Text between rows is skipped, whatever it holds before a line's first
// "<": a quote there opened a string that took the rows after it (lost
// without a word when a later quote closed it, else a failed load far
// below), and a line comment or a character the scanner refuses ended the
// load.  A row commented out with "--" stays out.
TEST_F(RowsTest, TextBetweenRowsIsSkipped) {
  const std::string one = "<TEXTSTART: ID=1, TITLE='one'>\none\n<TEXTEND>\n";
  const std::string two = "<TEXTSTART: ID=2>\ntwo\n<TEXTEND>\n";
  const struct {
    std::string name;
    std::string file;
  } cases[] = {
      {"a quote in each of two notes", "John's rows\n" + one + "Jane's rows\n" + two},
      {"a quote after the last row", one + two + "end of John's rows\n"},
      {"a double quote", "the \"first\" rows, \"then\n" + one + two},
      {"a quote before the header on its line", "John's: " + one + two},
      {"a line comment", "-- two rows\n" + one + "--\n" + two},
      {"a character the scanner refuses", "Rows (the first batch)\n" + one + two},
      {"the byte-order mark of a UTF-8 file", "\xEF\xBB\xBF" + one + two},
      {"a row commented out", one + "-- <TEXTSTART: ID=3>\n-- three\n-- <TEXTEND>\n" + two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("notes.load", c.file);
    Result r = load("notes.load", {"-verbose"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("2 row(s) inserted"), std::string::npos) << r.out;
    EXPECT_EQ(query("SELECT id, title, text FROM docs ORDER BY id", 3),
              (Rows{{Cell("1"), Cell("one"), Cell("one\n")}, {Cell("2"), std::nullopt, Cell("two\n")}}));
  }
}

// Line ends: CR LF reads as LF, and a file without a final newline keeps
// its last row and last character.
TEST_F(RowsTest, LineEnds) {
  write("crlf.load",
        "<TEXTSTART: ID=1>\r\nfirst line\r\nsecond\r\n<TEXTEND>\r\n"
        "<TEXTSTART: ID=2>\nlast\n<TEXTEND>");
  Result r = load("crlf.load");
  ASSERT_EQ(r.status, 0) << r.out;
  Rows rows = query("SELECT text FROM docs ORDER BY id", 1);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(*rows[0][0], "first line\nsecond\n");
  EXPECT_EQ(*rows[1][0], "last\n");
}

// A header reads alike in the plain one-line form and in the forms the
// scanner reads (over several lines, with comments, CR LF, no commas):
// both rows of each pair hold the same values.
TEST_F(RowsTest, HeadersReadAlikeInEveryForm) {
  struct Case {
    std::string plain;    // one-line form, "%" standing for the ID
    std::string written;  // the same header written otherwise
  };
  const Case cases[] = {
      {"<TEXTSTART: ID=%, TITLE='it''s, <odd>', AUTHOR=ann>",
       "<TEXTSTART:\n  ID=%,\n  TITLE='it''s, <odd>',\n  AUTHOR=ann>"},
      {"<textstart: id=%,title='x'>", "<TEXTSTART: ID=% /* note */, TITLE = 'x'>"},
      {"<TEXTSTART: ID=%, TITLE=''>", "<TEXTSTART: /* a\n note */ ID=%, TITLE=''>"},
      {"<TEXTSTART: ID=% AUTHOR=b TITLE='t'>\r", "<TEXTSTART: ID=%,\r\n AUTHOR=b,\r\n TITLE='t'>\r"},
      {"<TEXTSTART: TITLE='caf\xe9', ID=%>", "<TEXTSTART: TITLE=\n'caf\xe9', ID=%>"},
  };
  auto with_id = [](std::string h, int id) { return h.replace(h.find('%'), 1, std::to_string(id)); };
  std::string file;
  int n = 0;
  for (const Case& c : cases) {
    ++n;
    const std::string value = "value " + std::to_string(n) + "\n";
    file += with_id(c.plain, n) + "\n" + value + "<TEXTEND>\n";
    file += with_id(c.written, 100 + n) + "\n" + value + "<TEXTEND>\n";
  }
  write("forms.load", file);
  Result r = load("forms.load");
  ASSERT_EQ(r.status, 0) << r.out;
  Rows rows = query("SELECT id, title, author, text FROM docs ORDER BY id", 4);
  ASSERT_EQ(rows.size(), 2u * n) << r.out;
  for (int i = 0; i < n; ++i) {
    const auto& a = rows[static_cast<std::size_t>(i)];
    const auto& b = rows[static_cast<std::size_t>(n + i)];
    EXPECT_EQ(*b[0], std::to_string(101 + i));
    EXPECT_EQ(a[1], b[1]) << cases[i].plain;
    EXPECT_EQ(a[2], b[2]) << cases[i].plain;
    EXPECT_EQ(a[3], b[3]) << cases[i].plain;
  }
  EXPECT_EQ(*rows[0][1], "it's, <odd>");
  EXPECT_EQ(*rows[0][2], "ANN");  // a word is upper-cased, as a name is
}

// The value is read from the 64 KiB input blocks: whatever falls on the
// edge of a block (a CR LF, the closing tag, a newline) reads as anywhere
// else.
TEST_F(RowsTest, ValueLinesAcrossInputBlocks) {
  struct Case {
    std::string name;  // what falls on the edge
    std::string last;  // the last value line (and the closing tag, when it holds it)
    std::size_t at;    // the byte of `last` that is the second block's first
  };
  const Case cases[] = {
      {"CR | LF", "last line\r\n", 10},
      {"LF first", "last line\n", 9},
      {"LF last", "last line\n", 10},
      {"tag cut", "last line\n<TEXTEND>\n", 14},
      {"tag whole", "last line\n<TEXTEND>\n", 10},
  };
  constexpr std::size_t kBlock = 65536;
  const std::string head = "<TEXTSTART: ID=1>\n";
  for (const Case& c : cases) {
    sql("DELETE FROM docs;\n");
    // Filler lines of 100 bytes, the first cut to place the last line.
    const std::size_t fill = kBlock - head.size() - c.at;
    std::string value(fill % 100, 'f');
    if (!value.empty()) value.back() = '\n';
    while (value.size() < fill) value += std::string(99, 'a') + "\n";
    std::string file = head + value + c.last;
    if (c.last.find("<TEXTEND>") == std::string::npos) file += "<TEXTEND>\n";
    file += "<TEXTSTART: ID=2>\nsecond\n<TEXTEND>\n";
    ASSERT_EQ(file.substr(kBlock - c.at, c.last.size()), c.last) << c.name;
    write("edge.load", file);
    Result r = load("edge.load", {"-verbose"});
    ASSERT_EQ(r.status, 0) << c.name << r.out;
    Rows rows = query("SELECT text FROM docs ORDER BY id", 1);
    ASSERT_EQ(rows.size(), 2u) << c.name;
    EXPECT_EQ(*rows[0][0], value + "last line\n") << c.name;
    EXPECT_EQ(*rows[1][0], "second\n") << c.name;
    const auto lines = std::count(file.begin(), file.end(), '\n');
    EXPECT_NE(r.out.find(std::to_string(lines) + " lines processed, 2 row(s) inserted"), std::string::npos)
        << c.name << r.out;
  }
}

// A value line that begins like the scanner cannot read is value text;
// lines longer than the piece buffer are kept whole.
TEST_F(RowsTest, ValueLinesAreKeptAsWritten) {
  const std::string long_line = std::string(9000, 'a') + "\n";
  const std::string value = "(not a tag)\n  <TEXTENDED> is text\n'open quote\n" + long_line;
  write("odd.load", "<TEXTSTART: ID=1, TITLE='it''s, odd'>\n" + value + "<TEXTEND>\n");
  Result r = load("odd.load");
  ASSERT_EQ(r.status, 0) << r.out;
  Rows rows = query("SELECT title, text FROM docs", 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], "it's, odd");
  EXPECT_EQ(*rows[0][1], value);
}

// Value lines that begin like a comment, a symbol or the tag, against
// closing lines written otherwise than "<TEXTEND>": each text line stays in
// the value with its line, each closing line ends the row, and the lines
// are counted alike.
TEST_F(RowsTest, ClosingTagAndLinesThatLookLikeIt) {
  const struct {
    std::string line;
    bool closes;
  } cases[] = {
      {"-- a line comment", false},
      {"--", false},
      {"   --Shak.", false},
      {"-ing; as, going", false},
      {"-2 and -<TEXTEND>", false},
      {"-<TEXTEND>", false},
      {"/ a path", false},
      {"// <TEXTEND>", false},
      {"/* open comment", false},
      {"<< TEXTEND >", false},
      {"<TEXTENDED>", false},
      {"<", false},
      {"< 'x' TEXTEND>", false},
      {"-- <TEXTEND>", false},
      {" < textend > ", true},
      {"<TEXTEND> -- done", true},
      {"/* note */ <TEXTEND>", true},
      {"\t/**/<\t/* a */TEXTEND>", true},
  };
  for (const auto& c : cases) {
    sql("DELETE FROM docs;\n");
    const std::string file = "<TEXTSTART: ID=1>\nfirst\n" + c.line + "\n" + (c.closes ? "" : "<TEXTEND>\n") +
                             "<TEXTSTART: ID=2>\nsecond\n<TEXTEND>\n";
    write("tag.load", file);
    Result r = load("tag.load", {"-verbose"});
    ASSERT_EQ(r.status, 0) << c.line << r.out;
    Rows rows = query("SELECT text FROM docs ORDER BY id", 1);
    ASSERT_EQ(rows.size(), 2u) << c.line << r.out;
    EXPECT_EQ(*rows[0][0], c.closes ? "first\n" : "first\n" + c.line + "\n") << c.line;
    EXPECT_EQ(*rows[1][0], "second\n") << c.line;
    const auto lines = std::count(file.begin(), file.end(), '\n');
    EXPECT_NE(r.out.find(std::to_string(lines) + " lines processed, 2 row(s) inserted"), std::string::npos)
        << c.line << r.out;
  }
}

// A header line longer than the line buffer without a complete piece
// fails at that line instead of looping.
TEST_F(RowsTest, OverlongHeaderFails) {
  write("long.load", "<TEXTSTART: ID=1 " + std::string(9000, ' ') + "TITLE='x'>\nv\n<TEXTEND>\n");
  Result r = load("long.load");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(lines_with(r.out, "DRG-11523"), 1) << r.out;
  EXPECT_NE(r.out.find("load ended at line 1"), std::string::npos) << r.out;
}

// A header line of exactly `length` bytes (at least 47) built of pairs:
// ID and the five columns A to E of table WIDE, each value at most 2000
// bytes, so that commas end pieces all along the line.
std::string pairs_line(std::size_t length) {
  const std::size_t text = length - 47;  // "<TEXTSTART: ID=1", five ", X=''", ">"
  std::string line = "<TEXTSTART: ID=1";
  for (std::size_t k = 0; k < 5; ++k) {
    const std::size_t n = text / 5 + (k < text % 5 ? 1 : 0);
    line += ", " + std::string(1, static_cast<char>('A' + k)) + "='" + std::string(n, 'x') + "'";
  }
  return line + ">";
}

// One limit for every line the line reader reads, whatever the line is
// made of: a line of pairs, whose commas end pieces inside it, was taken
// at any length.
TEST_F(RowsTest, EveryHeaderLineHasTheSameLimit) {
  ASSERT_NO_FATAL_FAILURE(
      sql("CREATE TABLE wide (id NUMBER, a VARCHAR2(2000), b VARCHAR2(2000), c VARCHAR2(2000), d VARCHAR2(2000), "
          "e VARCHAR2(2000), text LONG);\n"));
  // The second row's header line of `length` bytes, then `end`.
  auto second = [](std::size_t length, const std::string& end = "") {
    return pairs_line(length).replace(15, 1, "2") + end + "\ntwo\n<TEXTEND>\n";  // ID=2
  };
  struct Case {
    std::string name;
    std::string rows;  // after the first row
    int status;
    long count;        // rows in the table afterwards
    std::string line;  // of 11523 and 11514
  };
  const Case cases[] = {
      {"8152 bytes of pairs", second(8152), 0, 2, ""},
      {"8153 bytes of pairs", second(8153), 3, 1, "line 4"},
      {"8153 bytes of pairs and a CR", second(8153, "\r"), 3, 1, "line 4"},
      {"8152 bytes of pairs and a CR", second(8152, "\r"), 0, 2, ""},
      // The closing tag's line is read on by the line reader after the tag.
      {"a closing tag's line of 8162 bytes",
       "<TEXTSTART: ID=2>\ntwo\n<TEXTEND>" + std::string(8153, ',') + "\n<TEXTSTART: ID=3>\nthree\n<TEXTEND>\n", 3, 2,
       "line 6"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM wide;\n"));
    write("wide.load", "<TEXTSTART: ID=1, A='a'>\none\n<TEXTEND>\n" + c.rows);
    Result r = loader({"-user", connect(), "-name", "wide", "-file", "wide.load"});
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status != 0) {
      EXPECT_EQ(lines_with(r.out, "DRG-11523: " + c.line + " does not fit the line buffer of 8152 bytes"), 1) << r.out;
      EXPECT_EQ(lines_with(r.out, "DRG-11514: load ended at " + c.line), 1) << r.out;
    }
    EXPECT_EQ(count("SELECT count(*) FROM wide"), c.count);
    if (c.status == 0) {
      EXPECT_EQ(count("SELECT count(*) FROM wide WHERE id = 2 AND length(e) > 1600"), 1);
    }
  }
}

// A header that gives one column twice is a row problem, read by either
// header reader: which value was meant is the writer's to say (the
// second one was taken without a word).
TEST_F(RowsTest, AColumnGivenTwiceRefusesTheRow) {
  const struct {
    std::string name;
    std::string header;
    std::string column;
  } cases[] = {
      {"the common header", "<TEXTSTART: ID=79, ID=80>", "ID"},
      {"a header the scanner reads", "<TEXTSTART: ID=79, /* again */ TITLE='t', id=80>", "ID"},
      {"over two lines", "<TEXTSTART: ID=2, TITLE='a',\n TITLE='b'>", "TITLE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("twice.load", rows_file(1) + c.header + "\nvalue\n<TEXTEND>\n<TEXTSTART: ID=3>\nthree\n<TEXTEND>\n");
    Result r = load("twice.load");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_with(r.out, "DRG-11509: row not loaded at line"), 1) << r.out;
    EXPECT_EQ(lines_with(r.out, "DRG-11524: column " + c.column + " is given twice (line"), 1) << r.out;
    Rows rows = query("SELECT id FROM docs ORDER BY id", 1);
    EXPECT_EQ(rows, (Rows{{Cell("1")}, {Cell("3")}}));
  }
}

// The end of a header's line goes with the header also when the line
// reader stopped inside that line (the line buffer held the end of the
// line before): it became the first line of the value.
TEST_F(RowsTest, TheRestOfAHeadersLineIsNeverValue) {
  write("rest.load", "<TEXTSTART: ID=1," + std::string(6000, ' ') + "\nTITLE='x'> " + std::string(4000, 'j') +
                         "\nvalue\n<TEXTEND>\n");
  Result r = load("rest.load");
  ASSERT_EQ(r.status, 0) << r.out;
  Rows rows = query("SELECT title, text FROM docs", 2);
  EXPECT_EQ(rows, (Rows{{Cell("x"), Cell("value\n")}}));
}

// -separate: a value file's name may have 255 bytes; a longer one is
// refused (11525), where it was cut and the cut name's file loaded.
TEST_F(RowsTest, ASeparateValueFileNameLongerThanItsBufferIsRefused) {
  std::filesystem::create_directory(path("d"));
  write("d/" + std::string(253, 'v'), "the cut name's file");
  write(std::string(255, 'w'), "a name of 255 bytes");
  const struct {
    std::string name;
    std::string value_line;
    int status;
    std::string message;
    Rows rows;
  } cases[] = {
      {"255 bytes", std::string(255, 'w'), 0, "", {{Cell("a name of 255 bytes")}}},
      {"256 bytes",
       "d/" + std::string(254, 'v'),
       3,
       "DRG-11525: the value file name at line 2 is longer than 255 bytes\n",
       {}},
      {"256 bytes and CR LF",
       "d/" + std::string(254, 'v') + "\r",
       3,
       "DRG-11525: the value file name at line 2 is longer than 255 bytes\n",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    write("sep.load", "<TEXTSTART: ID=1>\n" + c.value_line + "\n<TEXTEND>\n");
    Result r = load("sep.load", {"-separate"});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_EQ(query("SELECT text FROM docs", 1), c.rows);
  }
}

// -separate: a value file that fills the LONG buffer exactly fits, as an
// inline value of that length does; one byte more is 11505.  The file of
// 1028 bytes was refused with "does not fit the LONG buffer of 1028
// bytes".
TEST_F(RowsTest, ASeparateValueFileMayFillTheLongBuffer) {
  const struct {
    std::size_t size;  // bytes of the value file; -longsize 1 gives room for 1028
    int status;
  } cases[] = {{1027, 0}, {1028, 0}, {1029, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_NO_FATAL_FAILURE(sql("DELETE FROM docs;\n"));
    const std::string value(c.size, 'v');
    write("value.txt", value);
    write("sep.load", "<TEXTSTART: ID=1>\nvalue.txt\n<TEXTEND>\n");
    Result r = load("sep.load", {"-separate", "-longsize", "1"});
    EXPECT_EQ(r.status, c.status) << r.out;
    if (c.status == 0) {
      EXPECT_EQ(query("SELECT text FROM docs", 1), (Rows{{Cell(value)}}));
    } else {
      EXPECT_NE(r.out.find("DRG-11505: LONG value at line 2 does not fit the LONG buffer of 1028 bytes"),
                std::string::npos)
          << r.out;
      EXPECT_EQ(count("SELECT count(*) FROM docs"), 0);
    }
  }
}

// -separate with LONG RAW: the named file is loaded byte for byte.
TEST_F(RowsTest, SeparateLongRawIsExact) {
  ASSERT_NO_FATAL_FAILURE(sql("CREATE TABLE blobs (id NUMBER, data LONG RAW);\n"));
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7) & 0xFF);
  bytes += "\r\n\r\n";
  bytes += std::string(1, '\0');
  write("image.bin", bytes);
  write("blobs.load", "<TEXTSTART: ID=7>\nimage.bin\n<TEXTEND>\n");
  Result r = loader({"-user", connect(), "-name", "blobs", "-file", "blobs.load", "-separate"});
  ASSERT_EQ(r.status, 0) << r.out;
  Rows rows = query("SELECT data FROM blobs", 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(*rows[0][0], bytes);
}

// The table name and the date mask never change the SQL.
TEST_F(RowsTest, UnsafeNamesAreRefused) {
  write("one.load", rows_file(1));
  struct Case {
    std::vector<std::string> options;
    std::string entry;
  };
  const Case cases[] = {
      {{"-name", "docs; drop table docs"}, "DRG-11522"},
      {{"-name", "docs", "-date", "YYYY') || ('"}, "DRG-11522"},
      {{"-name", "nosuchtable"}, "VLM-00942"},
      // The parse failure names the database's code and the statement, and
      // with the trace its source and line.
      {{"-name", "nosuchtable"}, "DRG-50801: could not parse a statement: [942] [SELECT * FROM nosuchtable]"},
      {{"-name", "nosuchtable", "-trace"}, "DRG-50801: could not parse a statement, in src\\dr\\dru\\druo, line "},
      {{"-name", "nosuchtable", "-trace"}, ": [942] [SELECT * FROM nosuchtable]"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-user", connect(), "-file", "one.load"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    Result r = loader(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(lines_with(r.out, c.entry), 1) << r.out;
  }
  EXPECT_EQ(count("SELECT count(*) FROM docs"), 0);
}

// A table without a LONG column cannot be loaded.
TEST_F(RowsTest, TableWithoutLongColumn) {
  ASSERT_NO_FATAL_FAILURE(sql("CREATE TABLE plain (id NUMBER, title VARCHAR2(10));\n"));
  write("one.load", rows_file(1));
  Result r = loader({"-user", connect(), "-name", "plain", "-file", "one.load"});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(lines_with(r.out, "DRG-11517"), 1) << r.out;
}

// A table with two LONG-type columns: the value lines fill the last one,
// and the other takes the text its header value gives, whichever header
// reader read it and however many rows a batch holds.  It got bytes
// that were never in the load file (64 KiB, or the whole slot, of zeros).
TEST_F(RowsTest, SecondLongColumnTakesItsHeaderValue) {
  ASSERT_NO_FATAL_FAILURE(
      sql("CREATE TABLE rawfirst (id NUMBER, a LONG RAW, b LONG);\n"
          "CREATE TABLE textfirst (id NUMBER, a LONG, b LONG RAW);\n"));
  write("two.load",
        "<TEXTSTART: ID=1, A='abc'>\none\n<TEXTEND>\n"
        "<TEXTSTART: ID=2, /* scanner */ A='x y'>\ntwo\n<TEXTEND>\n"
        "<TEXTSTART: ID=3>\nthree\n<TEXTEND>\n");
  for (const char* table : {"rawfirst", "textfirst"}) {
    for (const std::vector<std::string>& size : {std::vector<std::string>{}, {"-longsize", "4"}}) {
      SCOPED_TRACE(std::string(table) + (size.empty() ? "" : " -longsize 4"));
      std::vector<std::string> args = {"-user", connect(), "-name", table, "-file", "two.load"};
      args.insert(args.end(), size.begin(), size.end());
      Result r = loader(args);
      ASSERT_EQ(r.status, 0) << r.out;
      Rows rows = query(std::string("SELECT a, b FROM ") + table + " ORDER BY id", 2);
      ASSERT_EQ(rows.size(), 3u);
      EXPECT_EQ(rows[0][0], Cell("abc"));
      EXPECT_EQ(rows[1][0], Cell("x y"));
      EXPECT_EQ(rows[2][0], std::nullopt);
      EXPECT_EQ(rows[0][1], Cell("one\n"));
      EXPECT_EQ(rows[2][1], Cell("three\n"));
      ASSERT_NO_FATAL_FAILURE(sql(std::string("DELETE FROM ") + table + ";\n"));
    }
  }
}

}  // namespace
}  // namespace loadertest
