// The theme, catalog and gist writers on the real embedded database: rows
// of caller tables from paragraph results put into a session by hand (over
// a builder image with a small catalogue) and from a text analysed over
// the generated image; the keys; the database failures and their errors;
// the table names that are refused before any statement runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "linguistic/ata.h"
#include "linguistic/kernel/drxr.h"
#include "linguistic/ling_filter.h"
#include "linguistic/ling_image.h"
#include "linguistic/ling_session.h"
#include "linguistic/tools/atdatb.h"
#include "support/drd_fixture.h"
#include "support/kernel_errors.h"
#include "support/sql_trace.h"

namespace {

using Themes = std::vector<std::pair<std::string, std::uint16_t>>;

// boats under craft under things, canoe under boats; and a chain of
// sixteen names of 150 bytes ('a' x 150 under 'b' x 150 ... under 'p' x
// 150), whose path text (":" and 16 x 151 bytes) passes 1,999 bytes.
AtdatBuilder catalogue() {
  AtdatBuilder b;
  b.word("x", {0}, "");
  const std::pair<std::string, std::string> links[] = {{"boats", "craft"}, {"craft", "things"}, {"canoe", "boats"}};
  std::vector<std::pair<std::string, std::string>> all(std::begin(links), std::end(links));
  for (char c = 'a'; c < 'p'; ++c) all.push_back({std::string(150, c), std::string(150, static_cast<char>(c + 1))});
  for (const auto& [term, parent] : all) {
    AtdatbEntry e;
    e.category = parent;
    b.term(term.c_str(), e);
  }
  // The roots need entries of their own for their texts.
  b.term("things", AtdatbEntry{});
  b.term(std::string(150, 'p').c_str(), AtdatbEntry{});
  return b;
}

class Writers : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    ASSERT_EQ(lib_.code(), kAtaDone);
    ASSERT_EQ(lingtest::use_image(&image_, catalogue().build()), "");
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
    for (const char* sql : {
             "create table thm (cid number, pk varchar2(256), theme varchar2(2000), weight number)",
             "create table cat (cid number, pk varchar2(256), catalog varchar2(2000), weight number)",
             "create table gist (cid number, pk varchar2(256), pov varchar2(256), gist long)",
         })
      ASSERT_EQ(exec(sql), 0) << sql;
  }
  void TearDown() override {
    if (s_ != nullptr) ataClose(&s_);
    DrdTest::TearDown();
  }

  // A new document whose own result has `themes` and `total`.
  void doc(const Themes& themes, std::uint32_t total) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    lingtest::add_result(s_, themes, total);
  }

  // The writers leave their rows to their caller's commit: the tests
  // commit as a caller does before they read.
  std::string column(const std::string& sql) {
    EXPECT_EQ(vcicommit(kh_->connection), 0);
    return DrdTest::column(sql);
  }
  using DrdTest::column;

  // The rows of a table, "a|b|..." a row (the columns joined by '/'), in
  // the order they were inserted.
  std::string rows(const std::string& table, const std::string& columns) {
    return column("select " + columns + " from " + table + " order by rowid");
  }

  void trace_on() { ASSERT_EQ(support::exec(kh_->connection, "alter session set sql_trace = true"), 0); }
  std::vector<std::string> parsed() { return support::parsed_texts(support::sql_trace_path(dir_, kh_->connection)); }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
};

constexpr const char* kThemeRow = "cid || '/' || pk || '/' || theme || '/' || weight";

TEST_F(Writers, ThemeRows) {
  const std::string long_path = [] {
    std::string p = ":";
    for (int k = 15; k >= 0; --k) p += std::string(150, static_cast<char>('a' + k)) + ":";
    return p.substr(0, 1999);
  }();
  const struct {
    const char* name;
    std::uint32_t thmctr;
    Themes themes;
    std::uint32_t total;
    std::uint32_t max;
    int paths;
    std::string want;
  } cases[] = {
      // things, craft, boats: one group of three.
      {"paths off: a group of three writes its third entry",
       atist_FOCUS,
       {{"boats <craft>", 100}},
       510,
       32,
       0,
       "7/k/boats/200"},
      {"paths on: the path from the root, ':' around every name",
       atist_FOCUS,
       {{"boats <craft>", 100}},
       510,
       32,
       1,
       "7/k/:things:craft:boats:/200"},
      {"weight: share x (total / 255), the division first",
       atist_STATS,
       {{"canoe <boats>", 100}, {"rain <rain>", 40}},
       765,
       32,
       0,
       "7/k/canoe/300|7/k/rain/120"},
      {"a total below 255 weighs every row 0",
       atist_STATS,
       {{"canoe <boats>", 100}, {"rain <rain>", 40}},
       200,
       32,
       0,
       "7/k/canoe/0|7/k/rain/0"},
      {"the most themes asked for",
       atist_STATS,
       {{"canoe <boats>", 100}, {"rain <rain>", 40}},
       510,
       1,
       0,
       "7/k/canoe/200"},
      // Without STATS and FOCUS the catalog list: "kayak" has no category of
      // its own and leaves its group, which ends at "boats"; the total
      // becomes 6,120 / (255 / 80) = 2,040, eight times 255.
      {"neither STATS nor FOCUS: the catalog list",
       0,
       {{"kayak <boats>", 60}, {"plain", 20}},
       6120,
       32,
       0,
       "7/k/boats/480|7/k/plain/160"},
      {"with STATS the theme list keeps the head",
       atist_STATS,
       {{"kayak <boats>", 60}, {"plain", 20}},
       510,
       32,
       0,
       "7/k/kayak/120|7/k/plain/40"},
      {"a path text stops at 1,999 bytes",
       atist_STATS,
       {{"z <" + std::string(150, 'a') + ">", 9}},
       510,
       32,
       1,
       "7/k/" + long_path + "/18"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("delete from thm"), 0);
    ASSERT_EQ(exec("commit"), 0);
    s_->settings->thmctr_atis = c.thmctr;
    doc(c.themes, c.total);
    ASSERT_EQ(drxrthm(kh_, "thm", 7, "k", s_, c.max, c.paths), 0) << stack_text();
    EXPECT_EQ(rows("thm", kThemeRow), c.want);
    EXPECT_TRUE(stack().empty()) << stack_text();
  }
}

TEST_F(Writers, CatalogRows) {
  const struct {
    const char* name;
    Themes themes;
    std::uint32_t total;
    std::string want;
  } cases[] = {
      // The catalog list's total is total / (255 / the level-1 shares):
      // 1,020 / (255 / 120) = 510, and 510 / (255 / 100) = 255.
      {"a row per group, root first, ':' around every name",
       {{"canoe <boats>", 100}, {"plain", 20}},
       1020,
       "7/k/:things:craft:boats:canoe:/200|7/k/:plain:/40"},
      {"a head without a category of its own leaves the path",
       {{"kayak <boats>", 100}},
       510,
       "7/k/:things:craft:boats:/100"},
      {"a total below 255 weighs every row 0", {{"canoe <boats>", 100}}, 200, "7/k/:things:craft:boats:canoe:/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("delete from cat"), 0);
    ASSERT_EQ(exec("commit"), 0);
    doc(c.themes, c.total);
    ASSERT_EQ(drxrcat(kh_, "cat", 7, "k", s_), 0) << stack_text();
    EXPECT_EQ(rows("cat", "cid || '/' || pk || '/' || catalog || '/' || weight"), c.want);
    EXPECT_TRUE(stack().empty()) << stack_text();
  }
}

// Runs writer `which` (0 theme, 1 catalog, 2 gist) into `table`.
int run_writer(KernelHandle* kh, int which, const char* table, const char* key, AtiSession* s) {
  switch (which) {
    case 0: return drxrthm(kh, table, 7, key, s, kDrxrMaxThemes, 0);
    case 1: return drxrcat(kh, table, 7, key, s);
    default: {
      DrxrParas none{0, nullptr, nullptr};
      lingtest::TextFilter filter("");
      return drxrgist(kh, table, 7, key, s, &none, &filter);
    }
  }
}

TEST_F(Writers, DatabaseFailures) {
  for (const char* sql : {
           "create table nocol_thm (cid number, pk varchar2(256), weight number)",
           "create table nocol_cat (cid number, pk varchar2(256), theme varchar2(2000), weight number)",
           "create table nocol_gist (cid number, pk varchar2(256), pov varchar2(256))",
           "create table numkey (cid number, pk number, theme varchar2(2000), catalog varchar2(2000), weight number)",
           "create table narrow (cid number, pk varchar2(256), theme varchar2(3), catalog varchar2(3), weight number)",
       })
    ASSERT_EQ(exec(sql), 0) << sql;
  const struct {
    const char* name;
    int which;
    const char* table;
    std::vector<int> want;
    std::string key = "k";
  } cases[] = {
      {"missing table (942)", 0, "nothing", {50850, 10001, 11410}},
      {"missing table (942)", 1, "nothing", {50850, 10001, 11410}},
      {"missing table (942)", 2, "nothing", {50850, 10001, 11410}},
      {"a quoted name keeps its case: \"thm\" is not THM", 0, "\"thm\"", {50850, 10001, 11410}},
      {"no column theme (904)", 0, "nocol_thm", {50850, 11407, 11410}},
      {"no column catalog (904)", 1, "nocol_cat", {50850, 11408, 11410}},
      {"no column gist (904)", 2, "nocol_gist", {50850, 11409, 11410}},
      {"a key that is no number (1722)", 0, "numkey", {50850, 11407, 11410}},
      {"a key that is no number (1722)", 1, "numkey", {50850, 11408, 11410}},
      {"a row too long for its column (1401)", 0, "narrow", {50850, 11407, 11410}},
      {"a row too long for its column (1401)", 1, "narrow", {50850, 11408, 11410}},
      {"a key of one part longer than its column: bound whole, never cut",
       0,
       "thm",
       {50850, 11407, 11410},
       std::string(300, 'k')},
  };
  const char* rows_of[] = {"theme", "catalog", "gist"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + rows_of[c.which]);
    doc({{"canoe <boats>", 100}}, 510);
    drueclear(kh_);
    EXPECT_EQ(run_writer(kh_, c.which, c.table, c.key.c_str(), s_), 1);
    EXPECT_EQ(stack(), c.want) << stack_text();
    const std::string top = support::error_text(kh_, static_cast<int>(c.want.size()));
    EXPECT_NE(top.find(std::string("the ") + rows_of[c.which] + " rows"), std::string::npos) << top;
    if (c.want[1] != 10001) {
      EXPECT_NE(support::error_text(kh_, 2).find(c.table), std::string::npos) << stack_text();
    }
  }
  ASSERT_EQ(vcicommit(kh_->connection), 0);
  EXPECT_EQ(column("select count(*) from thm") + column("select count(*) from narrow"), "00");
}

TEST_F(Writers, TableNames) {
  ASSERT_EQ(exec("create table x (a number)"), 0);
  ASSERT_EQ(exec("insert into x values (1)"), 0);
  ASSERT_EQ(exec("commit"), 0);
  // Refused before any statement runs, reported as a missing table.
  const std::string refused[] = {"t; drop table x",       "a.b.c",  std::string(300, 't'), "", "thm x", "\"a:b\"",
                                 "x) select 1 from x --", "scott.", std::string(31, 't')};
  trace_on();
  const std::size_t traced = parsed().size();
  for (const std::string& name : refused) {
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(name + " / writer " + std::to_string(which));
      drueclear(kh_);
      EXPECT_EQ(run_writer(kh_, which, name.c_str(), "k", s_), 1);
      EXPECT_EQ(stack(), (std::vector<int>{10001, 11410})) << stack_text();
      EXPECT_NE(support::error_text(kh_, 1).find(name), std::string::npos) << stack_text();
    }
  }
  EXPECT_EQ(parsed().size(), traced) << "no statement ran";
  EXPECT_EQ(column("select count(*) from x"), "1");

  // Plain names reach the table, as the quoted "OWNER"."NAME".
  drueclear(kh_);
  doc({{"canoe <boats>", 100}}, 510);
  for (const char* name : {"thm", "THM", "scott.thm", "\"THM\"", "Scott.\"THM\""}) {
    ASSERT_EQ(drxrthm(kh_, name, 7, "k", s_, kDrxrMaxThemes, 0), 0) << name << stack_text();
  }
  EXPECT_EQ(rows("thm", "theme"), "canoe|canoe|canoe|canoe|canoe");
  const std::vector<std::string> texts = parsed();
  ASSERT_GT(texts.size(), traced);
  EXPECT_EQ(texts[traced], "insert into \"SCOTT\".\"THM\" (cid,pk,theme,weight) values (:cid,:pk,:theme,:weight)");

  // Another user's table is reached only with that user's grant.
  ASSERT_EQ(exec(&zyn_, "create table secret (cid number, pk varchar2(256), theme varchar2(2000), weight number)"), 0);
  doc({{"canoe <boats>", 100}}, 510);
  drueclear(kh_);
  EXPECT_EQ(drxrthm(kh_, "zynsys.secret", 7, "k", s_, kDrxrMaxThemes, 0), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 10001, 11410})) << stack_text();
  EXPECT_EQ(column(&zyn_, "select count(*) from secret"), "0");
}

TEST_F(Writers, Keys) {
  std::string columns = "cid number";
  for (int i = 1; i <= 16; ++i) columns += ", pk" + std::to_string(i) + " varchar2(64)";
  ASSERT_EQ(exec("create table thm16 (" + columns + ", pk varchar2(256), theme varchar2(2000), weight number)"), 0);
  auto parts_of = [](int n) {
    std::string key;
    for (int i = 1; i <= n; ++i) key += (i > 1 ? "," : "") + std::to_string(i);
    return key;
  };
  std::string all_parts = "pk1";
  for (int i = 2; i <= 16; ++i) all_parts += " || ',' || pk" + std::to_string(i);
  const struct {
    const char* name;
    std::string key;
    int rc;
    std::string columns;  // what the row holds
    std::string want;
  } cases[] = {
      {"an escaped comma stays in its part", "a\\,b,c", 0, "pk1 || '/' || pk2 || '/' || nvl(pk3, '~')", "a,b/c/~"},
      {"sixteen parts: pk1 to pk16", parts_of(16), 0, all_parts, parts_of(16)},
      {"seventeen parts: refused", parts_of(17), 1, "", ""},
      {"one part: the whole key as given, backslashes too", "a\\\\b\\,c", 0, "pk || '/' || nvl(pk1, '~')",
       "a\\\\b\\,c/~"},
      {"one part of 200 bytes", std::string(200, 'k'), 0, "pk", std::string(200, 'k')},
      {"a part of 65 bytes in a key of two", std::string(65, 'k') + ",z", 1, "", ""},
  };
  doc({{"canoe <boats>", 100}}, 510);
  trace_on();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("delete from thm16"), 0);
    ASSERT_EQ(exec("commit"), 0);
    const std::size_t before = parsed().size();
    ASSERT_EQ(drxrthm(kh_, "thm16", 7, c.key.c_str(), s_, kDrxrMaxThemes, 0), c.rc) << stack_text();
    EXPECT_TRUE(stack().empty()) << stack_text();
    if (c.rc != 0) {
      EXPECT_EQ(parsed().size(), before) << "no statement";
      EXPECT_EQ(column("select count(*) from thm16"), "0");
      continue;
    }
    EXPECT_EQ(column("select " + c.columns + " from thm16"), c.want);
  }
}

// A document of paragraphs: each paragraph's text (joined by blank lines,
// the filter's text), its themes and total; then the document's own
// result.  The request's record of the paragraphs points into `offsets`
// and `lengths`.
struct Paragraphs {
  std::string text;
  std::vector<std::uint32_t> offsets, lengths;
  DrxrParas paras{0, nullptr, nullptr};

  void add(const std::string& para) {
    if (!text.empty()) text += "\n\n";
    offsets.push_back(static_cast<std::uint32_t>(text.size()));
    lengths.push_back(static_cast<std::uint32_t>(para.size()));
    text += para;
    paras = {static_cast<std::uint32_t>(offsets.size()), offsets.data(), lengths.data()};
  }
};

class Gists : public Writers {
 protected:
  struct Para {
    std::string text;
    Themes themes;
    std::uint32_t total;
  };
  // The session's document: the paragraphs' results, then `doc_themes`.
  void document(const std::vector<Para>& paras, const Themes& doc_themes) {
    ASSERT_EQ(ataRefresh(s_, nullptr), kAtaDone);
    doc_ = Paragraphs{};
    for (const Para& p : paras) {
      lingtest::add_result(s_, p.themes, p.total);
      doc_.add(p.text);
    }
    lingtest::add_result(s_, doc_themes, 1000);
  }
  // Runs the gist writer over the document; its answer.
  int write() {
    lingtest::TextFilter filter(doc_.text);
    return drxrgist(kh_, "gist", 7, "k", s_, &doc_.paras, &filter);
  }
  std::string gist_rows() { return rows("gist", "cid || '/' || pk || '/' || pov || '/' || gist"); }

  Paragraphs doc_;
};

TEST_F(Gists, GenericAndPointOfViewRows) {
  // Gist (mode 2): per leading theme the paragraph of the best
  // share x share x total; point of view: total x (share x 100 / 255) / 100.
  const std::vector<Para> three = {
      {"Boats float.", {{"boats", 255}}, 100},       // boats 4,980; view 100
      {"Planes fly high.", {{"planes", 255}}, 100},  // planes; view 100
      {"Boats sink too.", {{"boats", 100}}, 50},     // boats 976; view 50 x 39 / 100 = 19
  };
  const Themes doc = {{"boats", 200}, {"planes", 55}};
  const struct {
    const char* name;
    std::int32_t size, topics, percent;  // POVMaxSize, POVMaxTopics, POVMaxPercent
    std::vector<Para> paras;
    Themes doc;
    std::string want;
  } cases[] = {
      {"defaults: 5% of three paragraphs is none: no point of view", 5, 8, 5, three, doc,
       "7/k/GENERIC/Boats float.Planes fly high."},
      {"every share: the views' paragraphs in slot order", 5, 8, 100, three, doc,
       "7/k/GENERIC/Boats float.Planes fly high.|7/k/boats/Boats float.Boats sink too.|7/k/planes/Planes fly high."},
      {"one paragraph a view", 1, 8, 100, three, doc,
       "7/k/GENERIC/Boats float.Planes fly high.|7/k/boats/Boats float.|7/k/planes/Planes fly high."},
      {"one view", 5, 1, 100, three, doc,
       "7/k/GENERIC/Boats float.Planes fly high.|7/k/boats/Boats float.Boats sink too."},
      {"the low byte of the number of views", 5, 0x100, 100, three, doc, "7/k/GENERIC/Boats float.Planes fly high."},
      {"one paragraph: no gist, its view", 5, 8, 100, {three[0]}, {{"boats", 200}}, "7/k/boats/Boats float."},
      {"'_' of a view reads ' '",
       5,
       8,
       100,
       {{"Big boats.", {{"big_boat", 255}}, 100}},
       {{"big_boat <craft>", 200}},
       "7/k/big boat/Big boats."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(exec("delete from gist"), 0);
    ASSERT_EQ(exec("commit"), 0);
    atits* t = s_->settings->atits;
    t->POVMaxSize_atits = c.size;
    t->POVMaxTopics_atits = c.topics;
    t->POVMaxPercent_atits = c.percent;
    document(c.paras, c.doc);
    ASSERT_EQ(write(), 0) << stack_text();
    EXPECT_EQ(gist_rows(), c.want);
    EXPECT_TRUE(stack().empty()) << stack_text();
  }
}

// With the defaults a view takes 5% of the paragraphs: from 20 on, one.
TEST_F(Gists, NothingChosenStillWritesTheViews) {
  for (std::uint32_t n : {19U, 20U, 25U}) {
    SCOPED_TRACE(n);
    ASSERT_EQ(exec("delete from gist"), 0);
    ASSERT_EQ(exec("commit"), 0);
    // The document's share of 1 scores every paragraph 0 for the gist
    // (255 x 1 x total / 1,024); the view of paragraph 17 (total 3) is best.
    std::vector<Para> paras;
    for (std::uint32_t i = 0; i < n; ++i)
      paras.push_back({"Paragraph " + std::to_string(i) + ".", {{"boats", 255}}, i == 17 ? 3U : 1U});
    document(paras, {{"boats", 1}});
    ASSERT_EQ(write(), 0) << stack_text();
    EXPECT_EQ(gist_rows(), n < 20 ? "" : "7/k/boats/Paragraph 17.");
  }
}

TEST_F(Gists, TextBoundAndFailingFilter) {
  // Two chosen paragraphs of 40,000 bytes: the gist holds 63,998.
  document({{std::string(40000, 'a'), {{"boats", 255}}, 100},
            {std::string(40000, 'b'), {{"planes", 255}}, 100},
            {"Short.", {{"rain", 255}}, 1}},
           {{"boats", 200}, {"planes", 55}});
  ASSERT_EQ(write(), 0) << stack_text();
  EXPECT_EQ(column("select pov || '/' || length(gist) from gist"), "GENERIC/63998");

  ASSERT_EQ(exec("delete from gist"), 0);
  ASSERT_EQ(exec("commit"), 0);
  lingtest::TextFilter failing(doc_.text);
  failing.read_rc = 2;
  EXPECT_EQ(drxrgist(kh_, "gist", 7, "k", s_, &doc_.paras, &failing), 1);
  EXPECT_EQ(column("select count(*) from gist"), "0");
}

// A writer that fails after some of its rows leaves none of them for the
// next commit of the connection (the next writer's, the next request's).
TEST_F(Writers, FailedWriterLeavesNoRows) {
  ASSERT_EQ(exec("create table narrow5 (cid number, pk varchar2(256), theme varchar2(5), catalog varchar2(20), "
                 "weight number)"),
            0);
  // The second row does not fit: "waterfall" has nine bytes (1401).
  s_->settings->thmctr_atis = atist_STATS;
  doc({{"canoe <boats>", 100}, {"waterfall", 40}}, 510);
  EXPECT_EQ(drxrthm(kh_, "narrow5", 7, "k", s_, kDrxrMaxThemes, 0), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 11407, 11410})) << stack_text();
  // The catalog rows of the same table commit: ":plain:" fits its column.
  drueclear(kh_);
  doc({{"plain", 20}}, 510);
  ASSERT_EQ(drxrcat(kh_, "narrow5", 7, "k", s_), 0) << stack_text();
  EXPECT_EQ(rows("narrow5", "nvl(theme, '~') || '/' || nvl(catalog, '~')"), "~/:plain:");
}

// A document without themes has no list: each writer writes no row and
// succeeds.  Without a session there is no list at all (52101).
TEST_F(Writers, ListFailures) {
  doc({}, 0);
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    drueclear(kh_);
    EXPECT_EQ(run_writer(kh_, which, which == 0 ? "thm" : which == 1 ? "cat" : "gist", "k", s_), 0) << stack_text();
    EXPECT_TRUE(stack().empty()) << stack_text();
  }
  EXPECT_EQ(
      column("select count(*) from thm") + column("select count(*) from cat") + column("select count(*) from gist"),
      "000");
  // A table the writer cannot use still fails it.
  drueclear(kh_);
  EXPECT_EQ(run_writer(kh_, 0, "nothing", "k", s_), 1);
  EXPECT_EQ(stack(), (std::vector<int>{50850, 10001, 11410})) << stack_text();
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(which);
    drueclear(kh_);
    EXPECT_EQ(run_writer(kh_, which, which == 0 ? "thm" : "cat", "k", nullptr), 1);
    EXPECT_EQ(stack(), (std::vector<int>{52101})) << stack_text();
  }
}

// A text of 25 paragraphs analysed over the image the build made, its
// paragraphs recorded as a request records them.
class GeneratedImage : public drdtest::DrdTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DrdTest::SetUp());
    ASSERT_EQ(lib_.code(), kAtaDone);
    std::ifstream in(lingtest::built_image_path(), std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_FALSE(bytes.empty()) << lingtest::built_image_path();
    ASSERT_EQ(lingtest::use_image(&image_, bytes), "");
    ASSERT_EQ(ataOpen(&s_, nullptr), kAtaDone);
  }
  void TearDown() override {
    if (s_ != nullptr) ataClose(&s_);
    DrdTest::TearDown();
  }

  // The reader and receiver of atstDoc over `text_`.
  static int reader(void* user, char* buffer, std::uint32_t size, std::uint32_t* count) {
    auto* g = static_cast<GeneratedImage*>(user);
    const std::size_t n = std::min<std::size_t>(size, g->text_.size() - g->read_);
    std::memcpy(buffer, g->text_.data() + g->read_, n);
    g->read_ += n;
    *count = static_cast<std::uint32_t>(n);
    return g->read_ < g->text_.size() ? 1 : 0;
  }
  static void receiver(void* user, const std::uint32_t* offsets, const std::uint32_t* lengths, std::uint32_t n) {
    auto* g = static_cast<GeneratedImage*>(user);
    g->offsets_.insert(g->offsets_.end(), offsets, offsets + n);
    g->lengths_.insert(g->lengths_.end(), lengths, lengths + n);
  }

  // The writers' rows, committed as a caller does first (see Writers).
  std::string column(const std::string& sql) {
    EXPECT_EQ(vcicommit(kh_->connection), 0);
    return DrdTest::column(sql);
  }

  lingtest::Library lib_;
  lingtest::ImageBytes image_;
  AtiSession* s_ = nullptr;
  std::string text_;
  std::size_t read_ = 0;
  std::vector<std::uint32_t> offsets_, lengths_;
};

const char* kTopics[] = {
    "The central bank raised interest rates again, and banks followed with higher rates on loans and mortgages.",
    "Shares fell on the stock market; investors sold bonds and bought gold while the currency gained.",
    "Heavy rain flooded the river valley, and farmers lost their wheat and their cattle to the water.",
    "The football team won the final match of the season after the goalkeeper saved a late penalty.",
    "Doctors at the hospital said the new vaccine protected children against the disease.",
};

TEST_F(GeneratedImage, RowsOfATextOfTwentyFiveParagraphs) {
  for (const char* sql : {
           "create table thm (cid number, pk varchar2(256), theme varchar2(2000), weight number)",
           "create table fullthm (cid number, pk varchar2(256), theme varchar2(2000), weight number)",
           "create table stats (cid number, pk varchar2(256), theme varchar2(2000), weight number)",
           "create table cat (cid number, pk varchar2(256), catalog varchar2(2000), weight number)",
           "create table gist (cid number, pk varchar2(256), pov varchar2(256), gist long)",
       })
    ASSERT_EQ(exec(sql), 0) << sql;
  std::vector<std::string> paragraphs;
  for (int i = 0; i < 25; ++i) {
    paragraphs.push_back("Report " + std::to_string(i + 1) + " of the week. " + kTopics[i % 5] +
                         (i % 2 == 0 ? " The bank and the market watched the news." : ""));
    text_ += (i > 0 ? "\n\n" : "") + paragraphs.back();
  }
  ASSERT_EQ(atstDoc(s_, this, 0, 8192, reader, receiver, 1024, 4), kAtstDone);
  ASSERT_EQ(offsets_.size(), 25u);
  for (std::size_t i = 0; i < 25; ++i)
    ASSERT_EQ(text_.substr(offsets_[i], lengths_[i]).substr(0, paragraphs[i].size()), paragraphs[i]) << i;
  DrxrParas paras{25, offsets_.data(), lengths_.data()};
  lingtest::TextFilter filter(text_);

  ASSERT_EQ(drxrthm(kh_, "thm", 1, "1", s_, kDrxrMaxThemes, 0), 0) << stack_text();
  ASSERT_EQ(drxrthm(kh_, "fullthm", 1, "1", s_, kDrxrMaxThemes, 1), 0) << stack_text();
  // The list without the focus step: the document's themes as they are.
  const std::uint32_t control = s_->settings->thmctr_atis;
  s_->settings->thmctr_atis = atist_STATS;
  ASSERT_EQ(drxrthm(kh_, "stats", 1, "1", s_, kDrxrMaxThemes, 0), 0) << stack_text();
  s_->settings->thmctr_atis = control;
  ASSERT_EQ(drxrcat(kh_, "cat", 1, "1", s_), 0) << stack_text();
  ASSERT_EQ(drxrgist(kh_, "gist", 1, "1", s_, &paras, &filter), 0) << stack_text();

  // Theme rows: at most 16; each full row is the path to its theme row's
  // text.  The weights never rise as the document's themes come; the
  // focus step (on by default) puts a parent category in the place of a
  // light theme at half its theme's weight, which may be more than the
  // weight before it.
  const std::string weights = column("select weight from stats order by rowid");
  const std::string themes = column("select theme from thm order by rowid");
  const std::string full = column("select theme from fullthm order by rowid");
  auto split = [](const std::string& joined) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t bar; (bar = joined.find('|', start)) != std::string::npos; start = bar + 1)
      out.push_back(joined.substr(start, bar - start));
    out.push_back(joined.substr(start));
    return out;
  };
  const std::vector<std::string> w = split(weights), t = split(themes), f = split(full);
  ASSERT_FALSE(themes.empty());
  EXPECT_LE(t.size(), 16u);
  for (std::size_t i = 1; i < w.size(); ++i) EXPECT_LE(std::stol(w[i]), std::stol(w[i - 1])) << weights;
  ASSERT_EQ(f.size(), t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::string tail = ":" + t[i] + ":";
    EXPECT_EQ(f[i].substr(f[i].size() - std::min(f[i].size(), tail.size())), tail) << f[i];
  }
  EXPECT_EQ(column("select count(*) from thm where cid = 1 and pk = '1'"), std::to_string(t.size()));
  for (const std::string& c : split(column("select catalog from cat order by rowid")))
    EXPECT_TRUE(c.size() >= 2 && c.front() == ':' && c.back() == ':') << c;

  // The gist: a proper subset of the paragraphs, in order, byte for byte.
  const std::string gist = column("select gist from gist where pov = 'GENERIC'");
  ASSERT_FALSE(gist.empty());
  std::size_t at = 0, taken = 0;
  for (std::size_t i = 0; i < 25 && at < gist.size(); ++i) {
    const std::string p = text_.substr(offsets_[i], lengths_[i]);
    if (gist.compare(at, p.size(), p) != 0) continue;
    at += p.size();
    ++taken;
  }
  EXPECT_EQ(at, gist.size()) << gist;
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, 25u);
  // With the defaults each view holds one paragraph (5% of 25).
  for (const std::string& v : split(column("select gist from gist where pov <> 'GENERIC' order by rowid"))) {
    bool one = false;
    for (std::size_t i = 0; i < 25; ++i) one = one || v == text_.substr(offsets_[i], lengths_[i]);
    EXPECT_TRUE(one) << v;
  }
}

}  // namespace
