// The word list and its word table, on a real database: word lists made by
// the factory from dictionary rows (the policy's other components are the
// basic lexer and stop list, the fixture's filter and two stand-ins for the
// datastore and the engine), the word table read back through a second
// session of SCOTT.
#include "lexer/words/drwa.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/drdobj.h"
#include "kernel/drud.h"
#include "lexer/words/drwaf.h"
#include "support/env.h"
#include "support/kernel_errors.h"
#include "support/sql_trace.h"
#include "wordlist_fixture.h"

namespace {

using lexertest::Attr;

// A fuzzy expander init that records what it was given.
void* g_fuzzy_engine = nullptr;
std::int32_t g_fuzzy_variant = 0;
int fuzzy_destroy(DrwaExpander*) { return 0; }
int fuzzy_init(KernelHandle*, DrwaExpander* ex, void* engine, std::int32_t variant) {
  g_fuzzy_engine = engine;
  g_fuzzy_variant = variant;
  *ex = DrwaExpander{nullptr, nullptr, nullptr, fuzzy_destroy};
  return 0;
}

class WordListTest : public lexertest::WordListFixture {
 protected:
  // A policy whose word-list preference holds `attrs`, and its word list
  // made by the factory (null when that fails).
  DrwaWordList* make(const std::vector<Attr>& attrs) {
    const std::int32_t wpref = pref(kDrdClassWordList, attrs);
    id_ = next_id_++;
    const std::string pid = std::to_string(id_);
    dictionary(
        {"insert into dr$policy (pol_id, pol_name, pol_owner, pol_tablename, pol_text_expr, pol_key_name) "
         "values (" +
             pid + ", 'POL" + pid + "', 'SCOTT', 'DOCS', 'BODY', 'ID')",
         "insert into dr$policy_preference values (" + pid + ", 4, " + std::to_string(wpref) + ")"});
    policy_ = drdcpolicy(kh_, id_);
    EXPECT_NE(policy_, nullptr) << stack_text();
    lexertest::g_next_filter = filter();
    if (drdobjget(kh_, kh_->session_heap, policy_, kDrdClassWordList) != 0) return nullptr;
    return static_cast<DrwaWordList*>(policy_->comp[kDrdClassWordList - 1].object);
  }

  // The same with soundex on.
  DrwaWordList* soundex(std::vector<Attr> attrs = {}) {
    attrs.push_back({"soundex", "1"});
    return make(attrs);
  }

  static std::string padded(std::int32_t id, int digits) {
    std::string s = std::to_string(id);
    return std::string(static_cast<std::size_t>(std::max(0, digits - static_cast<int>(s.size()))), '0') + s;
  }
  std::string table() const { return "DR_" + padded(id_, 5) + "_I1W"; }

  int mode(DrwaWordList* wl, std::int32_t m) { return wl->ops.mode(wl, 0, m); }
  int add(DrwaWordList* wl, const std::vector<std::string>& words) {
    std::vector<const char*> p;
    for (const std::string& w : words) p.push_back(w.c_str());
    return wl->ops.add(wl, p.data(), static_cast<int>(p.size()));
  }
  std::string stored() { return column("select word from " + table() + " order by word"); }
  bool exists(const std::string& name) {
    return column("select count(*) from all_objects where object_name = '" + name + "'") == "1";
  }
  std::string trace_path() { return support::sql_trace_path(dir_, kh_->connection); }

  std::int32_t id_ = 0;
  DrdPolicy* policy_ = nullptr;
};

// ---- settings ----------------------------------------------------------------

TEST_F(WordListTest, AttributesAreClampedWithWarnings) {
  struct Case {
    Attr attr;
    std::int32_t DrwaSettings::*field;
    std::int32_t stored;
    std::vector<int> warnings;
  } cases[] = {
      {{"width", "100"}, &DrwaSettings::width, 64, {kDrwaWarnRange, kDrwaWarnValue}},
      {{"width", "3"}, &DrwaSettings::width, 6, {kDrwaWarnRange, kDrwaWarnValue}},
      {{"width", "20"}, &DrwaSettings::width, 20, {}},
      {{"groups", "12"}, &DrwaSettings::groups, 10, {kDrwaWarnRange, kDrwaWarnValue}},
      {{"stemmer_language", "0"}, &DrwaSettings::language, 1, {kDrwaWarnRange, kDrwaWarnValue}},
      {{"fuzzy_variant", "2"}, &DrwaSettings::fuzzy, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attr.name + std::string("=") + c.attr.value);
    drueclear(kh_);
    DrwaWordList* wl = make({c.attr});
    ASSERT_NE(wl, nullptr) << stack_text();
    EXPECT_EQ(wl->settings.*c.field, c.stored);
    EXPECT_EQ(stack(), c.warnings) << stack_text();
  }
  std::vector<int> s = stack();
  // The range warning names the bounds: 10704 (6, 64) and 10705 (100).
  drueclear(kh_);
  make({{"width", "100"}});
  EXPECT_NE(support::error_text(kh_, 1).find("6 and 64"), std::string::npos) << support::error_text(kh_, 1);
  EXPECT_NE(support::error_text(kh_, 2).find("100"), std::string::npos) << support::error_text(kh_, 2);
}

TEST_F(WordListTest, DefaultsNameTheTablesAfterThePolicy) {
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  EXPECT_EQ(std::string(wl->settings.table), "SCOTT." + table());
  EXPECT_EQ(std::string(wl->settings.index_table), "SCOTT.DR_" + padded(id_, 5) + "_I1T");
  EXPECT_EQ(wl->settings.width, 64);
  EXPECT_EQ(wl->settings.groups, 3);
  EXPECT_EQ(wl->settings.soundex, 0);
  EXPECT_EQ(wl->head.tmpl.cls, kDrdClassWordList);
  EXPECT_EQ(wl->head.mode, 0);
  // The stem expander is made, and the fuzzy one that drlregister
  // registered; with no init registered there is none, and another init
  // makes it.
  EXPECT_NE(wl->expanders[kDrwaStem], nullptr);
  EXPECT_NE(wl->expanders[kDrwaFuzzy], nullptr);
  EXPECT_EQ(wl->expanders[kDrwaFuzzy]->expand, drwafexpand);
  drwafuzzyreg(nullptr);
  DrwaWordList* none = make({});
  ASSERT_NE(none, nullptr) << stack_text();
  EXPECT_EQ(none->expanders[kDrwaFuzzy], nullptr);
  drwafuzzyreg(fuzzy_init);
  DrwaWordList* fz = make({{"fuzzy_variant", "2"}});
  ASSERT_NE(fz, nullptr) << stack_text();
  EXPECT_NE(fz->expanders[kDrwaFuzzy], nullptr);
  EXPECT_EQ(g_fuzzy_engine, &lexertest::g_engine);
  EXPECT_EQ(g_fuzzy_variant, 2);
}

TEST_F(WordListTest, OnlyAPlainTableNameAndTheDatabasesClauseFormsReachDdl) {
  EXPECT_EQ(make({{"word_table", "x (word int); drop table docs --"}}), nullptr);
  EXPECT_EQ(stack(), (std::vector<int>{kDrudBadName, kDrwaErrFailed, kDrwaErrCreate})) << stack_text();
  drueclear(kh_);
  DrwaWordList* wl = soundex({{"table_clause", " tablespace users"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  EXPECT_EQ(mode(wl, kDrwaModeCreate), 0) << stack_text();
  EXPECT_TRUE(exists(table()));
  DrwaWordList* bad = soundex({{"table_clause", "; drop table docs"}});
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(mode(bad, kDrwaModeCreate), 1);
  std::vector<int> s = stack();
  EXPECT_NE(std::find(s.begin(), s.end(), kDrwaErrTable), s.end()) << stack_text();
  EXPECT_EQ(s.back(), kDrwaErrFailed);
  EXPECT_FALSE(exists(table()));
}

// ---- modes -------------------------------------------------------------------

TEST_F(WordListTest, SoundexOffRunsNoDdl) {
  DrwaWordList* wl = make({});
  ASSERT_NE(wl, nullptr) << stack_text();
  for (std::int32_t m : {kDrwaModeCreate, kDrwaModeFinish, kDrwaModeAdd, kDrwaModeDrop}) {
    ASSERT_EQ(mode(wl, m), 0) << m << stack_text();
  }
  EXPECT_FALSE(exists(table()));
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0);
  EXPECT_EQ(wl->head.mode, 0);  // so adding does nothing
  EXPECT_EQ(add(wl, {"CAT"}), 0);
  EXPECT_EQ(wl->ops.populate(wl), 0);
  EXPECT_FALSE(exists(table()));
}

TEST_F(WordListTest, TwelveGroupsMakeTenColumnsAndTenIndexes) {
  DrwaWordList* wl = soundex({{"groups", "12"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeCreate), 0) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeFinish), 0) << stack_text();
  int code = 0;
  column("select group10 from " + table(), &code);
  EXPECT_EQ(code, 0);
  column("select group11 from " + table(), &code);
  EXPECT_NE(code, 0);
  const std::string grp = "DR_" + padded(id_, 2) + "_GRP_";
  EXPECT_EQ(column("select count(*) from all_objects where object_name like '" + grp + "%_I1I'"), "10");
  EXPECT_TRUE(exists(grp + "10_I1I"));
  EXPECT_EQ(wl->open, 1);
}

TEST_F(WordListTest, ModesRunAgainOverATableInAnyState) {
  DrwaWordList* wl = soundex();
  ASSERT_NE(wl, nullptr) << stack_text();
  for (std::int32_t m : {kDrwaModeCreate, kDrwaModeCreate, kDrwaModeFinish, kDrwaModeFinish})
    ASSERT_EQ(mode(wl, m), 0) << m << stack_text();
  EXPECT_TRUE(exists(table()));
  ASSERT_EQ(mode(wl, kDrwaModeDrop), 0) << stack_text();
  EXPECT_FALSE(exists(table()));
  EXPECT_EQ(wl->open, 0);
  ASSERT_EQ(mode(wl, kDrwaModeDrop), 0) << stack_text();  // already gone: 942
  // Closing: a word list that is not open refuses; any code but 2 does
  // nothing on an open one.
  EXPECT_EQ(wl->ops.close(wl, 1), 1);
  EXPECT_EQ(stack().back(), kDrwaErrNotOpen);
  // Mode 5 on a closed word list makes the table again and opens it.  The
  // existence check looks in ZYNSYS, so for SCOTT's policy it always runs
  // the DDL, which the table's existing objects answer harmlessly.
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0) << stack_text();
  EXPECT_EQ(wl->head.mode, kDrwaModeAdd);
  EXPECT_EQ(wl->open, 1);
  EXPECT_TRUE(exists(table()));
  EXPECT_EQ(wl->ops.close(wl, 1), 0);
}

TEST_F(WordListTest, TheExistenceCheckLooksInZynsys) {
  // The last group's index, found in ZYNSYS where SCOTT may see it: mode 5
  // opens the word list without any DDL, so no word table is made.
  DrwaWordList* wl = soundex();
  ASSERT_NE(wl, nullptr) << stack_text();
  const std::string index = "DR_" + padded(id_, 2) + "_GRP_3_I1I";
  dictionary({"create table grpcheck (x varchar2(10))", "create index " + index + " on grpcheck (x)",
              "grant select on grpcheck to scott"});
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0) << stack_text();
  EXPECT_EQ(wl->open, 1);
  EXPECT_EQ(wl->head.mode, kDrwaModeAdd);
  EXPECT_FALSE(exists(table()));
}

// A table named by the preference is the policy's only once the policy
// made it: written "OWNER"."NAME" in the owner's schema, entered in the
// policy's register when made, refused by any mode that would make or
// change it while another schema's (51026) or in use and not entered
// (51027), and dropped only by the policy that made it.
TEST_F(WordListTest, ANamedTableIsThePolicysOnlyOnceItMadeIt) {
  DrwaWordList* wl = soundex({{"word_table", "scott_words"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  EXPECT_EQ(std::string(wl->settings.table), "\"SCOTT\".\"SCOTT_WORDS\"");
  const std::string registry = "DR_" + padded(id_, 5) + "_WLT";
  EXPECT_EQ(mode(wl, kDrwaModeFinish), 1);  // nothing made yet: no key or index on it
  EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrNotMade, kDrwaErrFailed})) << stack_text();
  EXPECT_FALSE(exists("SCOTT_WORDS"));
  drueclear(kh_);
  for (std::int32_t m : {kDrwaModeCreate, kDrwaModeCreate, kDrwaModeFinish, kDrwaModeFinish})
    ASSERT_EQ(mode(wl, m), 0) << m << stack_text();
  EXPECT_TRUE(exists("SCOTT_WORDS"));
  EXPECT_EQ(column("select name from " + registry), "\"SCOTT\".\"SCOTT_WORDS\"");

  // Another policy naming the same table finds it made by another: every
  // mode that would make it refuses, and its drop leaves it.
  DrwaWordList* second = soundex({{"word_table", "SCOTT.Scott_Words"}});
  ASSERT_NE(second, nullptr) << stack_text();
  for (std::int32_t m : {kDrwaModeCreate, kDrwaModeFinish, kDrwaModeQuery, kDrwaModeAdd}) {
    drueclear(kh_);
    EXPECT_EQ(mode(second, m), 1) << m;
    EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrNotMade, kDrwaErrFailed})) << m << stack_text();
    EXPECT_EQ(second->open, 0) << m;
  }
  ASSERT_EQ(mode(second, kDrwaModeDrop), 0) << stack_text();
  EXPECT_TRUE(exists("SCOTT_WORDS"));

  // Another schema's table is refused before any statement runs.
  DrwaWordList* outside = soundex({{"word_table", "other.words"}});
  ASSERT_NE(outside, nullptr) << stack_text();
  EXPECT_EQ(std::string(outside->settings.table), "\"OTHER\".\"WORDS\"");
  for (std::int32_t m : {kDrwaModeCreate, kDrwaModeFinish, kDrwaModeQuery}) {
    drueclear(kh_);
    EXPECT_EQ(mode(outside, m), 1) << m;
    EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrOutside, kDrwaErrFailed})) << m << stack_text();
  }
  EXPECT_EQ(mode(outside, kDrwaModeDrop), 0) << stack_text();

  // The policy that made it drops it and its register, and again finds
  // nothing to drop.
  ASSERT_EQ(mode(wl, kDrwaModeDrop), 0) << stack_text();
  EXPECT_FALSE(exists("SCOTT_WORDS"));
  EXPECT_FALSE(exists(registry));
  ASSERT_EQ(mode(wl, kDrwaModeDrop), 0) << stack_text();
}

// Only what the policy's own statements may meet counts as done: a key or
// index made on a table that is missing (942) is a failure, not success.
TEST_F(WordListTest, AKeyOrIndexOnAMissingTableFails) {
  DrwaWordList* wl = soundex();
  ASSERT_NE(wl, nullptr) << stack_text();
  EXPECT_EQ(mode(wl, kDrwaModeFinish), 1);
  std::vector<int> s = stack();
  EXPECT_NE(std::find(s.begin(), s.end(), kDrwaErrIndex), s.end()) << stack_text();
  EXPECT_EQ(wl->open, 0);
}

// ---- adding and filling --------------------------------------------------------

TEST_F(WordListTest, AddingInsertsOnlyTheMissingWordsOnceWithTheirSoundex) {
  DrwaWordList* wl = soundex({{"width", "6"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeCreate), 0);
  ASSERT_EQ(mode(wl, kDrwaModeFinish), 0);
  EXPECT_EQ(add(wl, {"CAT"}), 0);  // not mode 5: nothing
  EXPECT_EQ(stored(), "");
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0);
  struct Case {
    std::vector<std::string> words;
    std::string after;
  } cases[] = {
      {{"DOG", "CAT", "DOG"}, "CAT|DOG"},
      {{"CAT", "EMU"}, "CAT|DOG|EMU"},
      {{"ABCDEFGH", "ABCDEFXY"}, "ABCDEF|CAT|DOG|EMU"},  // cut to the width: one row
      {{"ABCDEFZZ", "DOG"}, "ABCDEF|CAT|DOG|EMU"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(add(wl, c.words), 0) << stack_text();
    EXPECT_EQ(stored(), c.after);
  }
  EXPECT_EQ(column("select group1 from " + table() + " where word = 'CAT'"), "C300");
  // A zero-length word and too many words fail.
  EXPECT_EQ(add(wl, {"OK", ""}), 1);
  EXPECT_EQ(stack().back(), kDrwaErrFailed);
  drueclear(kh_);
  std::vector<const char*> many(65536, "A");
  EXPECT_EQ(wl->ops.add(wl, many.data(), 65536), 1);
  EXPECT_EQ(stack(), (std::vector<int>{kDrwaErrFailed, kDrwaErrPrepare}));
}

TEST_F(WordListTest, SixHundredNewWordsGoInAs512And88) {
  DrwaWordList* wl = soundex();
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeCreate), 0);
  ASSERT_EQ(mode(wl, kDrwaModeFinish), 0);
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0);
  ASSERT_EQ(exec(kh_->connection, "alter session set sql_trace = true"), 0);
  ASSERT_EQ(add(wl, {"W1005", "W1010"}), 0) << stack_text();
  std::vector<std::string> words;
  for (int i = 0; i < 602; ++i) words.push_back("W" + std::to_string(1000 + i));
  ASSERT_EQ(add(wl, words), 0) << stack_text();
  EXPECT_EQ(support::exec_rows(trace_path(), "INSERT INTO SCOTT.DR_"), (std::vector<unsigned>{2, 512, 88}));
  EXPECT_EQ(column("select count(*) from " + table()), "602");
}

TEST_F(WordListTest, ARowThatIsAlreadyThereIsSkippedAndTheRestGoIn) {
  // Width 6: the index word ABCDEFGH is missing from the word table as a
  // whole, but its first six bytes are there, so its insert meets the key.
  DrwaWordList* wl = soundex({{"width", "6"}});
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeCreate), 0);
  ASSERT_EQ(mode(wl, kDrwaModeFinish), 0);
  ASSERT_EQ(mode(wl, kDrwaModeAdd), 0);
  ASSERT_EQ(add(wl, {"ABCDEF"}), 0) << stack_text();
  const std::string index = "DR_" + padded(id_, 5) + "_I1T1";
  ASSERT_EQ(exec("create table " + index + " (word_text varchar2(64) not null, first_doc number(38) not null)"), 0);
  int doc = 1;
  for (const char* w : {"AARDVARK", "ABCDEFGH", "ZEBRA"})
    ASSERT_EQ(exec("insert into " + index + " values ('" + std::string(w) + "', " + std::to_string(doc++) + ")"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  ASSERT_EQ(wl->ops.populate(wl), 0) << stack_text();
  EXPECT_EQ(stored(), "AARDVA|ABCDEF|ZEBRA");
}

TEST_F(WordListTest, FillingFromTheIndexSkipsWordsAlreadyPresent) {
  DrwaWordList* wl = soundex();
  ASSERT_NE(wl, nullptr) << stack_text();
  ASSERT_EQ(mode(wl, kDrwaModeCreate), 0);
  const std::string index = "DR_" + padded(id_, 5) + "_I1T1";
  ASSERT_EQ(exec("create table " + index +
                 " (word_text varchar2(64) not null, first_doc number(38) not null, doclsize smallint, word_info "
                 "long raw)"),
            0);
  int doc = 1;
  for (const char* w : {"APPLE", "BANANA", "APPLE", "CHERRY", "DATE"})
    ASSERT_EQ(
        exec("insert into " + index + " values ('" + std::string(w) + "', " + std::to_string(doc++) + ", 1, NULL)"), 0);
  ASSERT_EQ(exec("insert into " + table() + " (word, group1) values ('BANANA', 'B550')"), 0);
  ASSERT_EQ(vcicommit(&lda_), 0);
  ASSERT_EQ(wl->ops.populate(wl), 0) << stack_text();
  EXPECT_EQ(stored(), "APPLE|BANANA|CHERRY|DATE");
  EXPECT_EQ(column("select group1 from " + table() + " where word = 'CHERRY'"), "C600");
  ASSERT_EQ(mode(wl, kDrwaModeFinish), 0) << stack_text();
  ASSERT_EQ(wl->ops.populate(wl), 0) << stack_text();  // nothing is missing now
  EXPECT_EQ(column("select count(*) from " + table()), "4");
}

}  // namespace

namespace {

// Closing with code 2 frees the adding and filling state; it frees only
// the buffers the calls made, so it answers 0 with nothing pushed whether
// words were only added (no fill buffer) or the table was filled.
TEST_F(WordListTest, FreeingTheStateAfterAddingOrFillingPushesNothing) {
  struct Case {
    const char* what;
    bool fill;  // fill from the index instead of adding words
  } cases[] = {{"words added", false}, {"filled from the index", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DrwaWordList* wl = soundex();
    ASSERT_NE(wl, nullptr) << stack_text();
    ASSERT_EQ(mode(wl, kDrwaModeCreate), 0) << stack_text();
    ASSERT_EQ(mode(wl, kDrwaModeFinish), 0) << stack_text();
    if (c.fill) {
      const std::string index = "DR_" + padded(id_, 5) + "_I1T1";
      ASSERT_EQ(exec("create table " + index + " (word_text varchar2(64) not null, first_doc number(38) not null)"), 0);
      ASSERT_EQ(exec("insert into " + index + " values ('APPLE', 1)"), 0);
      ASSERT_EQ(vcicommit(&lda_), 0);
      ASSERT_EQ(wl->ops.populate(wl), 0) << stack_text();
    } else {
      ASSERT_EQ(mode(wl, kDrwaModeAdd), 0) << stack_text();
      ASSERT_EQ(add(wl, {"APPLE"}), 0) << stack_text();
    }
    EXPECT_EQ(stored(), "APPLE");
    ASSERT_NE(wl->pop, nullptr);
    drueclear(kh_);
    EXPECT_EQ(wl->ops.close(wl, 2), 0) << stack_text();
    EXPECT_EQ(stack(), std::vector<int>{}) << stack_text();
    EXPECT_EQ(wl->pop, nullptr);
  }
}

}  // namespace
