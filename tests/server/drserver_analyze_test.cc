// `drserver analyze` through the real programs: the news table of the
// theme tests over the builder image, and a long text over the image the
// build made.  The rows land in the caller's tables with the policy id and
// the key; full themes end with a theme's text and catalogue rows run from
// the root down; the gist is a choice of the listed paragraphs, byte for
// byte; rating warnings alone leave the status 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/atiu.h"
#include "linguistic/atwork.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "support/db_fixture.h"
#include "theme_fixture.h"

namespace {

using servertest::kZynPassword;

// The lines of a vlm sql output.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> got;
  std::size_t at = 0;
  for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    got.push_back(out.substr(at, nl - at));
  return got;
}

// "a|b|c" as its fields.
std::vector<std::string> fields(const std::string& line, char sep = '|') {
  std::vector<std::string> f;
  std::size_t at = 0;
  for (std::size_t bar; (bar = line.find(sep, at)) != std::string::npos; at = bar + 1)
    f.push_back(line.substr(at, bar - at));
  f.push_back(line.substr(at));
  return f;
}

// The paragraph places "-l" printed: (offset, length) in order.
std::vector<std::pair<long, long>> places(const std::string& err) {
  std::vector<std::pair<long, long>> got;
  for (std::size_t at = 0; (at = err.find("para = ", at)) != std::string::npos; ++at) {
    long j = 0, off = 0, len = 0;
    if (std::sscanf(err.c_str() + at, "para = %ld \t off = %ld \t len = %ld", &j, &off, &len) != 3) break;
    got.push_back({off, len});
  }
  return got;
}

// The DRG- numbers of a run's standard error, in order.
std::vector<int> errors(const std::string& err) {
  std::vector<int> got;
  for (std::size_t at = 0; (at = err.find("DRG-", at)) != std::string::npos; at += 4)
    got.push_back(std::atoi(err.c_str() + at + 4));
  return got;
}

// n paragraphs, one of five topics each in turn, a blank line between.
std::string topic_paragraphs(int n) {
  const char* topics[] = {
      "The central bank raised interest rates again, and inflation slowed as loans became dearer.",
      "Heavy snow closed the mountain roads while the storm brought strong winds to the valley.",
      "Farmers harvested wheat and corn early because the summer had been dry and hot.",
      "The orchestra played a symphony by a famous composer to a full concert hall.",
      "Doctors at the hospital treated patients with a new vaccine against the virus.",
  };
  std::string text;
  for (int k = 0; k < n; ++k) text += std::string(k > 0 ? "\n" : "") + topics[k % 5] + "\n";
  return text;
}

class DrserverAnalyzeTest : public servertest::ThemeServerTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ThemeServerTest::SetUp());
    news();
    sql("create table thm (cid number, pk varchar2(257), theme varchar2(2000), weight number);\n"
        "create table full (cid number, pk varchar2(257), theme varchar2(2000), weight number);\n"
        "create table cat (cid number, pk varchar2(257), catalog varchar2(2000), weight number);\n"
        "create table gist (cid number, pk varchar2(257), pov varchar2(256), gist long);\n"
        "create table x (a number);\ninsert into x values (1);\ncommit;\n");
    policy_ =
        lines(sql("select pol_id from dr$policy where pol_name = 'NEWSP';\n", connect("ZYNSYS", kZynPassword))).at(0);
  }

  // One run of analyze: its status, standard error in *err.
  int analyze(const std::vector<std::string>& args, std::string* err) {
    std::vector<std::string> all{"analyze"};
    all.insert(all.end(), args.begin(), args.end());
    std::string out;
    const int status = drserver(all, &out, err);
    EXPECT_EQ(out, "") << "analyze writes nothing on standard output";
    return status;
  }

  // Row `id` of `table` (id number, body long) holding `text`, bound: no
  // literal limit.
  void long_row(const std::string& table, int id, const std::string& text) {
    support::ClientSession app;
    app.logon(connect());
    vci::CursorArea cda;
    ASSERT_EQ(VOPEN(&cda, &app.lda), 0);
    const std::string insert = "insert into " + table + " values (" + std::to_string(id) + ", :body)";
    ASSERT_EQ(VPARSE(&cda, insert.c_str()), 0);
    ASSERT_EQ(VBNDRV(&cda, ":body", -1, const_cast<char*>(text.data()), static_cast<std::int32_t>(text.size()),
                     vci::kExtLong),
              0);
    ASSERT_EQ(VEXN(&cda, 1, 0), 0);
    VCLOSE(&cda);
    app.run(connect(), "commit");
  }

  // The rows of the four tables of "-t THM -T FULL -c CAT -g GIST", in
  // the order they were inserted, a table a line.
  std::string all_rows() {
    std::string rows;
    for (const char* q : {"select pk || '/' || theme || '/' || weight from thm order by rowid;\n",
                          "select pk || '/' || theme || '/' || weight from \"FULL\" order by rowid;\n",
                          "select pk || '/' || catalog || '/' || weight from cat order by rowid;\n",
                          "select pk || '/' || pov || '/' || length(gist) from gist order by rowid;\n"})
      rows += sql(q) + "--\n";
    return rows;
  }

  std::string policy_;
};

TEST_F(DrserverAnalyzeTest, RowsOfEveryWriter) {
  std::string err;
  ASSERT_EQ(analyze({"NEWSP", "1", "-t THM -T FULL -c CAT -g GIST"}, &err), 0) << err;
  // A document with themes rates nothing low.
  EXPECT_EQ(errors(err), std::vector<int>{}) << err;
  for (const char* line :
       {"..parsing document\n", "..calling theme resulter with table THM\n",
        "..calling full theme resulter with table FULL\n", "..calling catalog resulter with table CAT\n",
        "..calling gist resulter with table GIST\n", "..closing Dovrane session\n"})
    EXPECT_NE(err.find(line), std::string::npos) << line << err;

  // Every row: the policy id and the key.
  for (const char* table : {"thm", "\"FULL\"", "cat"}) {
    const std::vector<std::string> rows = lines(sql(std::string("select cid, pk from ") + table + ";\n"));
    EXPECT_FALSE(rows.empty()) << table;
    for (const std::string& r : rows) EXPECT_EQ(r, policy_ + "|1") << table;
  }
  EXPECT_EQ(lines(sql("select count(*) from gist where cid <> " + policy_ + " or pk <> '1';\n")),
            std::vector<std::string>{"0"});

  // Each full theme ends with a theme's text.
  std::vector<std::string> themes;
  for (const std::string& r : lines(sql("select theme from thm;\n"))) themes.push_back(r);
  ASSERT_FALSE(themes.empty());
  for (const std::string& full : lines(sql("select theme from \"FULL\";\n"))) {
    ASSERT_GE(full.size(), 2u);
    EXPECT_EQ(full.front(), ':') << full;
    EXPECT_EQ(full.back(), ':') << full;
    bool ends = false;
    for (const std::string& t : themes)
      ends = ends || (full.size() >= t.size() + 2 &&
                      full.compare(full.size() - t.size() - 2, t.size() + 2, ":" + t + ":") == 0);
    EXPECT_TRUE(ends) << full << " " << ::testing::PrintToString(themes);
  }

  // Each catalogue row runs from the root down: the category of each name
  // is the name before it.
  lingtest::Library lib;
  ASSERT_EQ(lib.code(), kAtaDone);
  lingtest::ImageBytes held;
  ASSERT_EQ(lingtest::use_image(&held, servertest::news_theme_image()), "");
  AtiSession* s = lingtest::frame_session();
  ASSERT_NE(s, nullptr);
  AtlxHandle* h = atOpen(s, s->settings->aties, s->settings);
  ASSERT_NE(h, nullptr);
  AtiuDict* d = atiuOpen(s);
  ASSERT_NE(d, nullptr);
  const std::vector<std::string> cats = lines(sql("select catalog from cat;\n"));
  EXPECT_FALSE(cats.empty());
  for (const std::string& row : cats) {
    ASSERT_GE(row.size(), 2u);
    EXPECT_EQ(row.front(), ':') << row;
    EXPECT_EQ(row.back(), ':') << row;
    const std::vector<std::string> names = fields(row.substr(1, row.size() - 2), ':');
    for (std::size_t i = 1; i < names.size(); ++i) {
      char up[512];
      atiuCatPath(d, names[i].c_str(), up, sizeof up);
      EXPECT_EQ(std::string(up), names[i - 1]) << row;
    }
  }
  atiuFree(d);
  atClose(s, h);
}

// Settings of another label are read for the request: with a row for X
// whose theme control is the theme grammar alone (no themes then), the
// rating warning is the theme grammar's; without -label the settings in
// use serve.  A label that names no row is refused before the document is
// read (its empty settings would set every theme setting to 0).
TEST_F(DrserverAnalyzeTest, SettingsLabel) {
  sql("insert into zyn_settings values ('X', 'thmctr_atis atist_THMGRM ;');\ncommit;\n",
      connect("ZYNSYS", kZynPassword));
  const struct {
    std::vector<std::string> args;
    int status;
    std::vector<int> errors;
    const char* shown;  // a text standard error holds, or null
    bool rows;          // theme rows written
  } cases[] = {
      {{"NEWSP", "1", "-t THM"}, 0, {}, nullptr, true},
      {{"NEWSP", "1", "-t THM", "-label", "X"}, 0, {11418}, "DRG-11418: the document's theme rating", false},
      {{"NEWSP", "1", "-t THM", "-label", "NOSUCH"},
       3,
       {11419},
       "DRG-11419: settings label NOSUCH names no row of zyn_settings",
       false},
      {{"NEWSP", "1", "-t THM", "-label", "x"}, 3, {11419}, "settings label x names", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::string err;
    EXPECT_EQ(analyze(c.args, &err), c.status) << err;
    EXPECT_EQ(errors(err), c.errors) << err;
    if (c.shown != nullptr) {
      EXPECT_NE(err.find(c.shown), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("..parsing document") == std::string::npos, c.status != 0) << err;
    EXPECT_EQ(sql("select count(*) from thm;\n") != "0\n", c.rows) << err;
    sql("delete from thm;\ncommit;\n");
  }
}

// The listing alone: the text and its paragraphs, no rows.
TEST_F(DrserverAnalyzeTest, ListingAlone) {
  sql("insert into news values (5, 'One.\n\nTwo.\n');\ncommit;\n");
  std::string err;
  ASSERT_EQ(analyze({"NEWSP", "5", "-l"}, &err), 0) << err;
  EXPECT_NE(err.find("..parsing document\nOne.\n\nTwo.\n\n=== Begin Paragraph Offset Information ===\n"
                     "para = 0 \t off = 0 \t len = 6\npara = 1 \t off = 6 \t len = 5\n"
                     "=== End Paragraph Offset Information ===\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(errors(err), std::vector<int>{11418}) << "a document without themes rates out of bounds: " << err;
  for (const char* table : {"thm", "cat", "gist"})
    EXPECT_EQ(lines(sql(std::string("select count(*) from ") + table + ";\n")), std::vector<std::string>{"0"});
}

// Failures: exit 3 with the errors, and nothing written where nothing
// could be.
TEST_F(DrserverAnalyzeTest, Failures) {
  // A document whose key of 17 parts the writers cannot split (its table
  // has the whole text as one key).
  const std::string seventeen = "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17";
  sql("create table kdocs (id varchar2(100) primary key, body long);\n"
      "insert into kdocs values ('" +
      seventeen +
      "', 'The bank rate rose and inflation followed.');\n"
      "begin dr_admin.create_policy('KEYP', 'KDOCS.BODY', 'ID'); end;\n/\ncommit;\n");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::vector<int> errors;  // DRG- numbers of standard error, in order
    const char* database;     // the database's message printed, or null
  } cases[] = {
      {"unknown policy", {"NOPE", "1", "-t THM"}, {50607}, nullptr},
      {"no document", {"NEWSP", "9", "-t THM"}, {11411}, nullptr},
      // The writers run after the rating was checked.
      {"missing table", {"NEWSP", "1", "-t NO_SUCH"}, {10001, 11410}, "VLM-00942"},
      {"no plain name", {"NEWSP", "1", "-t t;drop_table_x"}, {10001, 11410}, nullptr},
      {"three-part name", {"NEWSP", "1", "-c a.b.c"}, {10001, 11410}, nullptr},
      // Names that no buffer holds are refused before the analysis.
      {"name over 255 bytes", {"NEWSP", "1", "-g " + std::string(300, 'n')}, {10001, 11410}, nullptr},
      {"empty name", {"NEWSP", "1", "-t"}, {10001, 11410}, nullptr},
      {"no option text", {"NEWSP", "1"}, {11442}, nullptr},
      // The writers fail on it with nothing of their own: the request says so.
      {"key the writers cannot split", {"KEYP", seventeen, "-t THM"}, {11410}, nullptr},
      // The rows of the writers before the one that failed are not kept.
      {"a later writer fails", {"NEWSP", "1", "-t THM -T FULL -c NO_SUCH"}, {10001, 11410}, "VLM-00942"},
      {"an option of another command", {"NEWSP", "1", "-l", "-max", "3"}, {11487}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(analyze(c.args, &err), 3) << err;
    EXPECT_EQ(errors(err), c.errors) << err;
    EXPECT_EQ(err.find("VLM-") != std::string::npos, c.database != nullptr) << err;
    if (c.database != nullptr) {
      EXPECT_NE(err.find(c.database), std::string::npos) << err;
    }
  }
  EXPECT_EQ(lines(sql("select a from x;\n")), std::vector<std::string>{"1"});
  EXPECT_EQ(lines(sql("select count(*) from thm;\n")), std::vector<std::string>{"0"});
  EXPECT_EQ(lines(sql("select count(*) from \"FULL\";\n")), std::vector<std::string>{"0"});
}

// The session cannot be opened without a data image: nothing runs.
TEST_F(DrserverAnalyzeTest, NoImage) {
  data_.set(tmp_.file("missing.img"));
  std::string err;
  EXPECT_EQ(analyze({"NEWSP", "1", "-t THM"}, &err), 3);
  const std::vector<int> got = errors(err);
  ASSERT_FALSE(got.empty()) << err;
  EXPECT_EQ(got.back(), 11422) << err;
  EXPECT_EQ(err.find("..parsing document"), std::string::npos) << err;
}

// A text of 25 paragraphs over the image the build made: the gist is some
// of the listed paragraphs, in order and byte for byte; the theme rows come
// best first, at most 16.
TEST_F(DrserverAnalyzeTest, GeneratedImage) {
  data_.set(DOVRANE_LINGUISTIC_IMAGE);
  std::string text = topic_paragraphs(25);
  support::ClientSession app;
  app.run(connect(), "create table long_news (id number primary key, body long)");
  {
    vci::CursorArea cda;
    app.logon(connect());
    ASSERT_EQ(VOPEN(&cda, &app.lda), 0);
    ASSERT_EQ(VPARSE(&cda, "insert into long_news values (1, :body)"), 0);
    ASSERT_EQ(VBNDRV(&cda, ":body", -1, text.data(), static_cast<std::int32_t>(text.size()), vci::kExtLong), 0);
    ASSERT_EQ(VEXN(&cda, 1, 0), 0);
    VCLOSE(&cda);
  }
  app.run(connect(), "commit");
  sql("begin dr_admin.create_policy('LONGP', 'LONG_NEWS.BODY', 'ID'); end;\n/\ncommit;\n");
  std::string err;
  ASSERT_EQ(analyze({"LONGP", "1", "-l -t THM -g GIST"}, &err), 0) << err;
  for (int n : errors(err)) EXPECT_TRUE(n == 11417 || n == 11418) << err;

  const std::vector<std::pair<long, long>> paras = places(err);
  ASSERT_EQ(paras.size(), 25u) << err;
  const std::string gist = app.query(connect(), "select gist from gist where pov = 'GENERIC'");
  ASSERT_FALSE(gist.empty());
  // The gist is paragraphs of the text, in order: each next one is found
  // at the gist's current place among those after the last taken.
  std::size_t at = 0, taken = 0;
  long after = -1;
  for (std::size_t j = 0; j < paras.size() && at < gist.size(); ++j) {
    const std::string para =
        text.substr(static_cast<std::size_t>(paras[j].first), static_cast<std::size_t>(paras[j].second));
    if (static_cast<long>(j) > after && gist.compare(at, para.size(), para) == 0) {
      at += para.size();
      after = static_cast<long>(j);
      ++taken;
    }
  }
  EXPECT_EQ(at, gist.size()) << gist;
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, paras.size());

  std::vector<long> weights;
  for (const std::string& w : lines(sql("select weight from thm;\n"))) weights.push_back(std::stol(w));
  EXPECT_FALSE(weights.empty());
  EXPECT_LE(weights.size(), 16u);
  for (std::size_t i = 1; i < weights.size(); ++i)
    EXPECT_LE(weights[i], weights[i - 1]) << ::testing::PrintToString(weights);
}

// Documents without themes over the image the build made (empty, in
// another script, one word of 12,000 letters): every writer runs and
// writes no row, and the run succeeds with the rating warning alone.
TEST_F(DrserverAnalyzeTest, DocumentsWithoutThemes) {
  data_.set(DOVRANE_LINGUISTIC_IMAGE);
  ASSERT_NO_FATAL_FAILURE(long_row("news", 6,
                                   "\xd0\xa1\xd0\xbe\xd0\xb1\xd0\xb0\xd0\xba\xd0\xb0 "
                                   "\xd0\xbb\xd0\xb0\xd1\x8f\xd0\xbb\xd0\xb0.\n"));
  ASSERT_NO_FATAL_FAILURE(long_row("news", 7, std::string(12000, 'a')));
  const struct {
    const char* what;
    const char* key;
  } cases[] = {{"empty", "4"}, {"Cyrillic", "6"}, {"one word of 12,000 letters", "7"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string err;
    EXPECT_EQ(analyze({"NEWSP", c.key, "-t THM -T FULL -c CAT -g GIST"}, &err), 0) << err;
    EXPECT_EQ(errors(err), std::vector<int>{11418}) << err;
    EXPECT_NE(err.find("DRG-11418: the document's full rating is out of bounds"), std::string::npos) << err;
    for (const char* line :
         {"..calling theme resulter with table THM\n", "..calling full theme resulter with table FULL\n",
          "..calling catalog resulter with table CAT\n", "..calling gist resulter with table GIST\n"})
      EXPECT_NE(err.find(line), std::string::npos) << line << err;
    EXPECT_EQ(all_rows(), "--\n--\n--\n--\n");
  }
}

// The focus step puts a theme's category under its parent at half its
// weight: a theme that is its own category ("steel <steel>" over the image
// the build made) is left as it is, so that no head is written twice
// (it was: "steel" at full and at half weight).
TEST_F(DrserverAnalyzeTest, OneRowPerTheme) {
  data_.set(DOVRANE_LINGUISTIC_IMAGE);
  sql("insert into news values (8, 'The factory works at the steel works were closed. The works employed many "
      "workers, and public works projects followed. The steel works and the gas works produce iron.');\ncommit;\n");
  std::string err;
  ASSERT_EQ(analyze({"NEWSP", "8", "-t THM"}, &err), 0) << err;
  const std::vector<std::string> themes = lines(sql("select theme from thm order by rowid;\n"));
  ASSERT_FALSE(themes.empty());
  std::map<std::string, int> seen;
  for (const std::string& t : themes) ++seen[t];
  for (const auto& [theme, n] : seen) EXPECT_EQ(n, 1) << theme << " " << ::testing::PrintToString(themes);
}

// A run killed between two writers (once the gist writer has begun, the
// other writers' rows inserted) leaves no row of the document: the rows
// of one request are committed together.  Run again, the request writes
// what a clean run writes.
TEST_F(DrserverAnalyzeTest, KilledBetweenWritersLeavesNothing) {
  data_.set(DOVRANE_LINGUISTIC_IMAGE);
  const std::string text = topic_paragraphs(200);
  ASSERT_NO_FATAL_FAILURE(long_row("news", 9, text));
  const std::vector<std::string> args{"-user", connect(), "analyze", "NEWSP", "9", "-t THM -T FULL -c CAT -g GIST"};
  support::Program p(support::built_argv("drserver", args), {}, tmp_.path());
  ASSERT_TRUE(p.started()) << p.failure();
  ASSERT_TRUE(support::kill_when(p, [&] { return p.err().find("..calling gist resulter") != std::string::npos; }))
      << p.err();
  EXPECT_EQ(all_rows(), "--\n--\n--\n--\n") << "nothing of the killed run is stored";

  std::string err;
  ASSERT_EQ(analyze({"NEWSP", "9", "-t THM -T FULL -c CAT -g GIST"}, &err), 0) << err;
  const std::string again = all_rows();
  sql("delete from thm;\ndelete from \"FULL\";\ndelete from cat;\ndelete from gist;\ncommit;\n");
  ASSERT_EQ(analyze({"NEWSP", "9", "-t THM -T FULL -c CAT -g GIST"}, &err), 0) << err;
  const std::string clean = all_rows();
  EXPECT_EQ(again, clean);
  EXPECT_NE(clean.find("9/GENERIC/"), std::string::npos) << clean;
}

}  // namespace
