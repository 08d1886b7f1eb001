// The theme lexer through the real programs: a data image made by the
// builder and named by VLM_VDO_DATA, a table of news, a THEME_LEXER
// preference and a policy, `drserver index`, `sync` and `query`.  A query
// finds a document by a theme or by a name on its theme's catalogue path
// that the document's text does not hold; -udict adds the zyn_uda terms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "hit_lines.h"
#include "platform/db/catalogue/admin.h"
#include "platform/db/vci.h"
#include "support/dispatcher_client.h"
#include "support/env.h"
#include "support/program.h"
#include "support/temp_dir.h"
#include "theme_fixture.h"

namespace {

using servertest::kZynPassword;

class DrserverThemeTest : public servertest::ThemeServerTest {
 protected:
  std::set<std::string> found(const std::string& policy, const std::string& query,
                              const std::vector<std::string>& more = {}) {
    std::string out, err;
    std::vector<std::string> args = more;
    args.insert(args.end(), {"query", policy, query});
    EXPECT_EQ(drserver(args, &out, &err), 0) << query << err;
    return servertest::keys(servertest::hits(out));
  }

  // The texts of the policy's word table.
  std::set<std::string> words(const std::string& policy_id) {
    const std::string out =
        sql("select word_text from DR_" + std::string(5 - policy_id.size(), '0') + policy_id + "_I1T1;\n");
    std::set<std::string> w;
    std::size_t at = 0;
    for (std::size_t nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1) w.insert(out.substr(at, nl - at));
    return w;
  }
};

TEST_F(DrserverThemeTest, IndexSyncAndQueryBySubject) {
  news();
  std::string out, err;
  ASSERT_EQ(drserver({"index", "NEWSP"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("End of document indexing. 4 documents indexed."), std::string::npos) << err;
  EXPECT_EQ(err.find("DRG-"), std::string::npos) << err;
  const std::size_t open = err.find("..opening Dovrane session\n"), close = err.find("..closing Dovrane session\n");
  EXPECT_NE(open, std::string::npos) << err;
  EXPECT_NE(close, std::string::npos) << err;
  EXPECT_LT(open, close) << err;
  const std::set<std::string> w =
      words(sql("select pol_id from dr$policy;\n", connect("ZYNSYS", kZynPassword)).substr(0, 1));
  for (const char* t : {"inflation", "prices", "economics", "business", "snow", "weather", "bread", "food"})
    EXPECT_EQ(w.count(t), 1u) << t << " " << ::testing::PrintToString(w);

  const struct {
    const char* query;
    std::set<std::string> keys;
  } cases[] = {
      {"inflation", {"1"}},
      {"^inflation", {"1"}},
      {"^economics", {"1"}},
      {"snow", {"2"}},
      {"bread", {"3"}},
      {"xyzzy", {}},
      // A wildcard finds index words, each of them themes: one word or
      // many, any of them matches (many failed with DRG-50921, an EQUIV
      // the query did not have).
      {"^infl%", {"1"}},
      {"%", {"1", "2", "3"}},
      {"^%", {"1", "2", "3"}},
      {"^%a%", {"1", "2", "3"}},
      {"xyzzy%", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(found("NEWSP", c.query), c.keys) << c.query;

  // A theme phrase is one index word: sixty words joined are refused with
  // their length and the limit, not as an internal fault.
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += i == 0 ? "inflation" : " inflation";
  ASSERT_EQ(drserver({"query", "NEWSP", sixty}, &out, &err), 3) << err;
  EXPECT_EQ(out, "");
  EXPECT_NE(err.find("DRG-50948: a theme phrase of 599 bytes is longer than the 255 bytes a theme may hold"),
            std::string::npos)
      << err;
  EXPECT_EQ(err.find("DRG-00100"), std::string::npos) << err;

  // Highlighting and markup stop at 10842 before the lexer is asked to
  // rescan a document (the theme lexer answers 1 to a start without key).
  sql("create table hl (id number, offset number, length number, strength number);\n"
      "create table mk (id number, document long);\ncommit;\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"test", "NEWSP", "1", "-query", "inflation", "-highlight", "HL"},
        std::vector<std::string>{"test", "NEWSP", "1", "-query", "inflation", "-markup", "MK"}}) {
    ASSERT_EQ(drserver(args, &out, &err), 3) << err;
    EXPECT_NE(err.find("Highlighting not supported with Theme Policy"), std::string::npos) << err;
    EXPECT_NE(err.find("DRG-10842"), std::string::npos) << err;
  }

  sql("update news set body = 'Fresh bread and a loaf from the oven.' where id = 2;\ncommit;\n");
  ASSERT_EQ(drserver({"sync", "NEWSP"}, &out, &err), 0) << err;
  EXPECT_EQ(found("NEWSP", "bread"), (std::set<std::string>{"2", "3"}));
  EXPECT_EQ(found("NEWSP", "snow"), std::set<std::string>{});
}

// A server of an administrator answers theme queries of its own user and
// of another user in turn: one analysis library serves the process, so
// the server's linguistic session is closed before the other user's
// session opens one, and opened again for its own user's next query (the
// second round).
TEST_F(DrserverThemeTest, ServeAnswersThemeQueriesOfItsOwnAndOfAnotherUser) {
  news();
  const std::string zyn = connect("ZYNSYS", kZynPassword);
  sql("create table znews (id number primary key, body long);\n"
      "insert into znews values (5, 'Snow fell and the bank rate rose.');\ncommit;\n"
      "begin dr_admin.create_preference('ZTHEMES', 'THEME_LEXER'); end;\n/\n"
      "begin dr_admin.create_policy('ZNEWSP', 'ZNEWS.BODY', 'ID', lexer => 'ZTHEMES'); end;\n/\ncommit;\n",
      zyn);
  std::string out, err;
  ASSERT_EQ(drserver({"index", "NEWSP"}, &out, &err), 0) << err;
  support::Program index(support::built_argv("drserver", {"-user", zyn, "index", "ZNEWSP"}), {}, tmp_.path());
  ASSERT_EQ(index.wait(), 0) << index.err();

  support::Program server(support::built_argv("drserver", {"-user", zyn, "-verbose", "serve", "-poll", "20"}), {},
                          tmp_.path());
  vci::LogonArea app{}, admin{};
  vci::HostArea hda;
  ASSERT_EQ(vcilogon(&app, &hda, connect().c_str(), -1, 0, -1, -1), 0);
  ASSERT_EQ(vcilogon(&admin, &hda, zyn.c_str(), -1, 0, -1, -1), 0);
  // The lines a query request brings back (its data pieces), after DONE.
  auto ask = [&](vci::LogonArea* lda, const std::vector<std::string>& args) {
    const std::int32_t id = servertest::send_args(lda, "", 14, args);
    std::string data;
    for (int i = 0; i < 6000 && server.running(); ++i) {
      const servertest::Reply r = servertest::next_reply(lda, id);
      if (r.ret == 1) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        continue;
      }
      if (r.ret == 0 && r.command == 105) {
        data += r.arg1;
        continue;
      }
      EXPECT_EQ(r.command, 101) << r.arg1;
      return data;
    }
    ADD_FAILURE() << "no reply: " << server.err();
    return data;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(servertest::keys(servertest::hits(ask(&admin, {"ZNEWSP", "snow"}))), std::set<std::string>{"5"});
    EXPECT_EQ(servertest::keys(servertest::hits(ask(&app, {"NEWSP", "^economics"}))), std::set<std::string>{"1"});
  }
  const std::int32_t stop = servertest::send(&admin, "", 1, "x");
  EXPECT_GT(stop, 0);
  EXPECT_EQ(server.wait(), 0) << server.err();
  vcilogoff(&app);
  vcilogoff(&admin);
}

// The zyn_uda term is a concept under economics: with -udict the
// document's theme sits on the catalogue path economics, business; without
// it the unknown words are a theme of their own.
TEST_F(DrserverThemeTest, UserDictionaryTermsWithUdict) {
  sql("insert into zyn_uda_cat_id values (1, 'economics');\n"
      "insert into zyn_uda_concepts values ('quantitative easing', 1);\ncommit;\n",
      connect("ZYNSYS", kZynPassword));
  std::string script = "begin dr_admin.create_preference('THEMES', 'THEME_LEXER'); end;\n/\n";
  for (const char* name : {"PLAIN", "UDICT"})
    script += std::string("create table ") + name + " (id number primary key, body long);\n" + "insert into " + name +
              " values (1, 'The bank began quantitative easing.');\n" + "insert into " + name +
              " values (2, 'Heavy snow fell on the mountain.');\n" + "begin dr_admin.create_policy('" + name + "', '" +
              name + ".BODY', 'ID', lexer => 'THEMES'); end;\n/\n";
  sql(script + "commit;\n");
  const std::string admin = connect("ZYNSYS", kZynPassword);
  const struct {
    const char* policy;
    bool udict;
  } cases[] = {{"PLAIN", false}, {"UDICT", true}};
  for (const auto& c : cases) {
    std::vector<std::string> args;
    if (c.udict) args.push_back("-udict");
    args.insert(args.end(), {"index", c.policy});
    std::string out, err;
    ASSERT_EQ(drserver(args, &out, &err), 0) << err;
    EXPECT_EQ(err.find("..reading Dovrane dictionary from database\n") != std::string::npos, c.udict) << err;
    const std::string id =
        sql(std::string("select pol_id from dr$policy where pol_name = '") + c.policy + "';\n", admin);
    const std::set<std::string> w = words(id.substr(0, id.find('\n')));
    EXPECT_EQ(w.count("economics"), c.udict ? 1u : 0u) << c.policy << ::testing::PrintToString(w);
    EXPECT_EQ(found(c.policy, "^economics"), c.udict ? std::set<std::string>{"1"} : std::set<std::string>{})
        << c.policy;
  }
}

// The image the build made over 200 dictionary entries (Debian package
// dict-gcide, made into a load file by bench/gcide_docs.py).
TEST_F(DrserverThemeTest, GeneratedImageOverDictionaryEntries) {
  data_.set(DOVRANE_LINGUISTIC_IMAGE);
  support::Program docs({"/usr/bin/python3", std::string(DOVRANE_SOURCE_DIR) + "/bench/gcide_docs.py", "200", "4000",
                         "docs.load", "docs.csv"},
                        {}, tmp_.path());
  ASSERT_EQ(docs.wait(), 0) << docs.err();
  sql("create table gdocs (id number primary key, word varchar2(80), text long);\n");
  support::Program load(support::built_argv("rirozav", {"-user", connect(), "-name", "GDOCS", "-file", "docs.load"}),
                        {}, tmp_.path());
  ASSERT_EQ(load.wait(), 0) << load.out() << load.err();
  sql("begin dr_admin.create_preference('THEMES', 'THEME_LEXER'); end;\n/\n"
      "begin dr_admin.create_policy('GP', 'GDOCS.TEXT', 'ID', lexer => 'THEMES'); end;\n/\ncommit;\n");
  std::string out, err;
  ASSERT_EQ(drserver({"index", "GP"}, &out, &err), 0) << err;
  EXPECT_NE(err.find("End of document indexing. 200 documents indexed."), std::string::npos) << err;
  EXPECT_EQ(err.find("DRG-"), std::string::npos) << err;
}

TEST_F(DrserverThemeTest, NoImageRefusesTheLexer) {
  news();
  data_.set(tmp_.file("missing.img"));
  std::string out, err;
  EXPECT_EQ(drserver({"index", "NEWSP"}, &out, &err), 3);
  EXPECT_NE(err.find("DRG-52100"), std::string::npos) << err;
  EXPECT_NE(err.find("DRG-11422"), std::string::npos) << err;
}

}  // namespace
