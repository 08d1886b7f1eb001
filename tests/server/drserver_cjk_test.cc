// The Japanese and Chinese lexers through the real programs: documents in
// the session's double-byte set loaded with rirozav, a policy whose lexer
// preference names the lexer, `drserver index`, then `drserver query` for
// words of ideographs.  A word of three ideographs is its overlapping pairs,
// so it finds the document that holds it and not one that holds only its
// first two.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "hit_lines.h"
#include "platform/nls/lang.h"
#include "support/db_fixture.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

constexpr const char* kPassword = "app-Pw7-secret";

// `utf8` in character set `set`.
std::string in_set(const std::string& utf8, const char* set) {
  std::string out(utf8.size() * 2 + 8, '\0');
  const int n =
      langconvert(out.data(), out.size(), langcsfind(set), utf8.data(), utf8.size(), langcsfind("UTF8"), nullptr);
  EXPECT_GT(n, 0) << set;
  out.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return out;
}

struct Session {
  const char* nls_lang;
  const char* set;
  const char* lexer;              // the lexer's object name
  std::vector<const char*> docs;  // key 1, 2, ... (UTF-8)
  struct Query {
    const char* text;            // UTF-8
    std::set<std::string> keys;  // the documents it finds
  };
  std::vector<Query> queries;
};

const Session kSessions[] = {
    {"JAPANESE_JAPAN.JA16EUC",
     "JA16EUC",
     "JAPANESE_LEXER",
     {"今日は日本語の本を読む", "日本の山", "ｶﾞｲﾄﾞ 読む"},
     {{"日本語", {"1"}}, {"日本", {"1", "2"}}, {"山", {"2"}}, {"ガイド", {"3"}}}},
    {"JAPANESE_JAPAN.JA16SJIS",
     "JA16SJIS",
     "JAPANESE_LEXER",
     {"今日は日本語の本を読む", "日本の山", "ｶﾞｲﾄﾞ 読む"},
     {{"日本語", {"1"}}, {"日本", {"1", "2"}}, {"ガイド", {"3"}}}},
    {"SIMPLIFIED CHINESE_CHINA.GBK",
     "GBK",
     "CHINESE_LEXER",
     {"我们是中国人，学习中文。", "中国的山", "ＡＢＣ１２３"},
     {{"中国人", {"1"}}, {"中国", {"1", "2"}}, {"abc123", {"3"}}}},
    {"TRADITIONAL CHINESE_TAIWAN.BIG5",
     "BIG5",
     "CHINESE_LEXER",
     {"我們是中國人", "中國的山"},
     {{"中國人", {"1"}}, {"中國", {"1", "2"}}}},
};

class DrserverCjkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = tmp_.file("t.db");
    std::string detail;
    ASSERT_EQ(support::make_database(db_, {{"app", kPassword}}, &detail), 0) << detail;
  }

  std::string connect() const { return std::string("APP/") + kPassword + "@" + db_; }

  void sql(const std::string& script) {
    std::string out, err;
    ASSERT_EQ(support::run_vlm({"sql", connect()}, script, &out, &err), 0) << script << out << err;
  }

  int drserver(const std::vector<std::string>& args, std::string* out) {
    std::vector<std::string> all{"-user", connect()};
    all.insert(all.end(), args.begin(), args.end());
    support::Program p(support::built_argv("drserver", all), {}, tmp_.path());
    const int status = p.wait();
    *out = p.err() + p.out();
    return status;
  }

  support::TempDir tmp_;
  std::string db_;
};

TEST_F(DrserverCjkTest, WordsOfIdeographsFindTheirDocuments) {
  support::ScopedEnv nls("NLS_LANG");
  int n = 0;
  for (const Session& s : kSessions) {
    SCOPED_TRACE(s.nls_lang);
    nls.set(s.nls_lang);
    const std::string table = "DOCS" + std::to_string(++n);
    const std::string policy = "P" + std::to_string(n);
    const std::string pref = "LEX" + std::to_string(n);
    sql("create table " + table + " (id number primary key, text long);\n");
    std::string file;
    for (std::size_t i = 0; i < s.docs.size(); ++i)
      file += "<TEXTSTART: ID=" + std::to_string(i + 1) + ">\n" + in_set(s.docs[i], s.set) + "\n<TEXTEND>\n";
    tmp_.write("docs.load", file);
    support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", table, "-file", "docs.load"}),
                          {}, tmp_.path());
    ASSERT_EQ(load.wait(), 0) << load.out() << load.err();
    sql("begin dr_admin.create_preference('" + pref + "', '" + s.lexer + "'); end;\n/\n" +
        "begin dr_admin.create_policy('" + policy + "', '" + table + ".TEXT', 'ID', lexer => '" + pref +
        "'); end;\n/\ncommit;\n");
    std::string out;
    ASSERT_EQ(drserver({"index", policy}, &out), 0) << out;
    EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
    for (const Session::Query& q : s.queries) {
      SCOPED_TRACE(q.text);
      ASSERT_EQ(drserver({"query", policy, in_set(q.text, s.set)}, &out), 0) << out;
      EXPECT_EQ(servertest::keys(servertest::hits(out)), q.keys) << out;
    }
  }
}

// Documents read by the file datastore may hold any bytes: one that ends
// in a lone lead byte, and one with an ideograph's lead before a 0 byte
// (twice, so that texts cut at the 0 would be one index word twice), are
// indexed with the others, and a sync of a later one of the first kind
// succeeds and makes it findable, in each of the Japanese and Chinese
// sets.
TEST_F(DrserverCjkTest, ALeadByteWithoutItsTrailFailsNoRun) {
  struct Case {
    const char* nls_lang;
    const char* set;
    const char* lexer;
    const char* word;  // two ideographs (UTF-8); the first's lead byte is the lone lead
  };
  const Case cases[] = {
      {"JAPANESE_JAPAN.JA16EUC", "JA16EUC", "JAPANESE_LEXER", "日本"},
      {"SIMPLIFIED CHINESE_CHINA.GBK", "GBK", "CHINESE_LEXER", "中国"},
      {"TRADITIONAL CHINESE_TAIWAN.BIG5", "BIG5", "CHINESE_LEXER", "中國"},
  };
  support::ScopedEnv nls("NLS_LANG");
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nls_lang);
    nls.set(c.nls_lang);
    const std::string id = std::to_string(++n), table = "DOCS" + id, policy = "P" + id;
    const std::string word = in_set(c.word, c.set), lead = word.substr(0, 1), nul(1, '\0');
    tmp_.write(id + "a.txt", "alpha " + lead + nul + word + lead + nul + " omega");
    tmp_.write(id + "b.txt", "beta " + word + lead);
    tmp_.write(id + "c.txt", "gamma " + word);
    tmp_.write(id + "d.txt", "delta " + lead);
    std::string script = "create table " + table + " (id number primary key, fname varchar2(100));\n";
    for (const char* key : {"1a", "2b", "3c"})
      script += "insert into " + table + " values (" + key[0] + ", '" + id + key[1] + ".txt');\n";
    sql(script + "commit;\nbegin\n  dr_admin.create_preference('FILES" + id + "', 'FILE_DATASTORE');\n" +
        "  dr_admin.set_attribute('FILES" + id + "', 'PATH', '" + tmp_.path() + "');\n" +
        "  dr_admin.create_preference('LEX" + id + "', '" + c.lexer + "');\n" + "  dr_admin.create_policy('" + policy +
        "', '" + table + ".FNAME', 'ID', 'FILES" + id + "', lexer => 'LEX" + id + "');\nend;\n/\ncommit;\n");
    std::string out;
    ASSERT_EQ(drserver({"index", policy}, &out), 0) << out;
    EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
    EXPECT_EQ(out.find("VLM-"), std::string::npos) << out;
    sql("insert into " + table + " values (4, '" + id + "d.txt');\ncommit;\n");
    ASSERT_EQ(drserver({"sync", policy}, &out), 0) << out;
    EXPECT_EQ(out.find("DRG-"), std::string::npos) << out;
    const struct {
      std::string text;
      std::set<std::string> keys;
    } queries[] = {
        {"alpha", {"1"}}, {"omega", {"1"}}, {"beta", {"2"}}, {word, {"1", "2", "3"}}, {"delta", {"4"}},
    };
    for (const auto& q : queries) {
      SCOPED_TRACE(q.text);
      ASSERT_EQ(drserver({"query", policy, q.text}, &out), 0) << out;
      EXPECT_EQ(servertest::keys(servertest::hits(out)), q.keys) << out;
    }
  }
}

// The hits `drserver test` marks in a JA16EUC document count a three-byte
// character (8F and two bytes) before them as one character, as the
// highlight rows and the marked-up text do.
TEST_F(DrserverCjkTest, AThreeByteEucCharacterBeforeAHitIsOneCharacter) {
  support::ScopedEnv nls("NLS_LANG");
  nls.set("JAPANESE_JAPAN.JA16EUC");
  const std::string doc = "x\x8f\xb0\xa1 " + in_set("日本", "JA16EUC") + " abc river";
  sql("create table docs (id number primary key, text long);\n"
      "create table hl (id number, offset number, length number, strength number);\n"
      "create table mk (id number, document long);\n");
  tmp_.write("docs.load", "<TEXTSTART: ID=1>\n" + doc + "\n<TEXTEND>\n");
  support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", "docs", "-file", "docs.load"}), {},
                        tmp_.path());
  ASSERT_EQ(load.wait(), 0) << load.out() << load.err();
  sql("begin dr_admin.create_preference('JL', 'JAPANESE_LEXER'); dr_admin.create_policy('J', 'DOCS.TEXT', 'ID', "
      "lexer => 'JL'); end;\n/\ncommit;\n");
  std::string out;
  ASSERT_EQ(drserver({"index", "J"}, &out), 0) << out;
  // x, the three-byte character, a blank, two ideographs, a blank: abc is
  // the 7th character, river the 11th.
  struct Case {
    const char* query;
    const char* highlight;  // the row of hl
    std::string marked;     // the document with the hit marked
  };
  const Case cases[] = {
      {"abc", "1|7|3|100\n", "x\x8f\xb0\xa1 " + in_set("日本", "JA16EUC") + " <<<abc>>> river"},
      {"river", "1|11|5|100\n", "x\x8f\xb0\xa1 " + in_set("日本", "JA16EUC") + " abc <<<river>>>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    sql("delete from hl;\ndelete from mk;\ncommit;\n");
    ASSERT_EQ(drserver({"test", "J", "1", "-query", c.query, "-highlight", "HL", "-markup", "MK"}, &out), 0) << out;
    std::string rows, err;
    ASSERT_EQ(support::run_vlm({"sql", connect()}, "select * from hl;\n", &rows, &err), 0) << err;
    EXPECT_EQ(rows, c.highlight);
    ASSERT_EQ(support::run_vlm({"sql", connect()}, "select document from mk;\n", &rows, &err), 0) << err;
    EXPECT_EQ(rows, c.marked + "\n\n");
  }
}

}  // namespace
