// A policy whose column holds URLs, indexed end to end: `drserver index`
// fetches the pages from a scripted loopback server (one of them through
// two redirects, one missing) and reads a local "file" URL, and the
// queries of `vlm sql` find each page by its words; `drserver sync` then
// takes a deleted and an inserted row.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/env.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using support::http_response;
using support::HttpAnswer;

TEST(DrserverUrl, IndexFetchesThePagesTheRowsName) {
  support::ScopedEnv cost("VLM_PWHASH_COST");
  cost.set(support::kTestHashCost);
  support::TempDir tmp;
  const std::string db = tmp.file("u.db");
  const std::string user = "DEMO/demo@" + db;
  ASSERT_EQ(support::run_vlm({"create", db}, ""), 0);
  ASSERT_EQ(support::run_vlm({"adduser", db, "DEMO"}, "demo\n"), 0);
  tmp.write("local.txt", "sparrow finch robin at the feeder\n");

  support::HttpServer s("127.0.0.1");
  s.answer("/lamp", {http_response(200, "the keeper lit the lamp in the tower"), SIZE_MAX, false, ""});
  s.answer("/old", {http_response(302, "", {"Location: " + s.url("/older")}), SIZE_MAX, false, ""});
  s.answer("/older", {http_response(301, "", {"Location: " + s.url("/bread")}), SIZE_MAX, false, ""});
  s.answer("/bread", {http_response(200, "flour water salt and time"), SIZE_MAX, false, ""});
  const std::vector<std::string> urls = {s.url("/lamp"), s.url("/old"), s.url("/missing"),
                                         "file://" + tmp.file("local.txt")};
  std::string script = "create table pages (id number primary key, url varchar2(300));\n";
  for (std::size_t i = 0; i < urls.size(); ++i)
    script += "insert into pages values (" + std::to_string(i + 1) + ", '" + urls[i] + "');\n";
  script +=
      "commit;\n"
      "begin\n"
      "  dr_admin.create_preference('WEB', 'URL_DATASTORE');\n"
      "  dr_admin.set_attribute('WEB', 'maxthreads', '2');\n"
      "  dr_admin.create_policy('PAGES_URL', 'PAGES.URL', 'ID', datastore => 'WEB');\n"
      "end;\n/\ncommit;\n";
  std::string out, err;
  ASSERT_EQ(support::run_vlm({"sql", user}, script, &out, &err), 0) << err;

  // The missing page is named and makes the run exit with 2.
  const support::ProgramRun index =
      support::run_built_program("drserver", {"-user", user, "index", "PAGES_URL"}, {}, tmp.path());
  ASSERT_EQ(index.status, 2) << index.out << index.err;
  EXPECT_NE(index.err.find("DRG-51610: the document of text key 3 could not be read"), std::string::npos) << index.err;
  EXPECT_NE((index.out + index.err).find("3 documents indexed"), std::string::npos) << index.out << index.err;

  // The ids of the rows whose page holds word, one a line.
  const auto ids = [&](const std::string& word) {
    std::string found, why;
    EXPECT_EQ(
        support::run_vlm({"sql", user}, "select id from pages where contains(url, '" + word + "') > 0 order by id;\n",
                         &found, &why),
        0)
        << why;
    return found;
  };
  struct Query {
    const char* word;
    const char* ids;
  };
  const Query queries[] = {{"tower", "1\n"}, {"flour", "2\n"}, {"robin", "4\n"}, {"missing", ""}};
  for (const Query& q : queries) EXPECT_EQ(ids(q.word), q.ids) << q.word;
  std::vector<std::string> seen;
  for (const auto& r : s.requests()) seen.push_back(r.target);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"/bread", "/lamp", "/missing", "/old", "/older"}));

  // A change run: one row deleted, one inserted; the new page is asked,
  // after the missing one, whose key stayed queued, and nothing else.
  s.answer("/snow", {http_response(200, "snow on the hills in january"), SIZE_MAX, false, ""});
  ASSERT_EQ(support::run_vlm(
                {"sql", user},
                "delete from pages where id = 1;\ninsert into pages values (5, '" + s.url("/snow") + "');\ncommit;\n",
                &out, &err),
            0)
      << err;
  const support::ProgramRun sync =
      support::run_built_program("drserver", {"-user", user, "sync", "PAGES_URL"}, {}, tmp.path());
  ASSERT_EQ(sync.status, 2) << sync.out << sync.err;
  const Query after[] = {{"tower", ""}, {"january", "5\n"}, {"flour", "2\n"}};
  for (const Query& q : after) EXPECT_EQ(ids(q.word), q.ids) << q.word;
  ASSERT_EQ(s.requests().size(), 7u);
  EXPECT_EQ(s.requests()[5].target, "/missing");
  EXPECT_EQ(s.requests().back().target, "/snow");
}

// Pages fetched through the URL datastore and read by the HTML filter:
// `drserver test` marks the hits in the page as it was fetched, its links
// made absolute against the URL the page finally came from (after a
// redirect to another folder), not against the row's URL.
TEST(DrserverUrl, MarkedPagesLinkAgainstTheUrlTheyCameFrom) {
  support::ScopedEnv cost("VLM_PWHASH_COST");
  cost.set(support::kTestHashCost);
  support::TempDir tmp;
  const std::string db = tmp.file("u.db");
  const std::string user = "DEMO/demo@" + db;
  ASSERT_EQ(support::run_vlm({"create", db}, ""), 0);
  ASSERT_EQ(support::run_vlm({"adduser", db, "DEMO"}, "demo\n"), 0);

  support::HttpServer s("127.0.0.1");
  const std::string page =
      "<html><head><title>Birds</title></head><body><p>A robin sang.</p>"
      "<a href=\"nest.html\">nest</a> <img src=\"../img/r.png\"> <a href=\"#top\">top</a></body></html>";
  s.answer("/old/robin.html",
           {http_response(302, "", {"Location: " + s.url("/birds/new/robin.html")}), SIZE_MAX, false, ""});
  s.answer("/birds/new/robin.html", {http_response(200, page, {"Content-Type: text/html"}), SIZE_MAX, false, ""});
  std::string out, err;
  const std::string script =
      "create table pages (id number primary key, url varchar2(300));\n"
      "insert into pages values (1, '" +
      s.url("/old/robin.html") +
      "');\ncommit;\n"
      "create table mk (id number, document long);\n"
      "create table ds (id number, document long);\n"
      "create table ft (id number, document long);\n"
      "begin\n"
      "  dr_admin.create_preference('WEB', 'URL_DATASTORE');\n"
      "  dr_admin.create_preference('HTMLF', 'HTML_FILTER');\n"
      "  dr_admin.create_policy('PAGES_URL', 'PAGES.URL', 'ID', datastore => 'WEB', filter => 'HTMLF');\n"
      "end;\n/\ncommit;\n";
  ASSERT_EQ(support::run_vlm({"sql", user}, script, &out, &err), 0) << err;
  const auto drserver = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", user};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, tmp.path());
  };
  const support::ProgramRun index = drserver({"index", "PAGES_URL"});
  ASSERT_EQ(index.status, 0) << index.out << index.err;
  EXPECT_EQ(drserver({"query", "PAGES_URL", "robin"}).out, "1|10\n");

  const support::ProgramRun test = drserver({"test", "PAGES_URL", "1", "ds", "ft", "-query", "robin", "-markup", "mk"});
  ASSERT_EQ(test.status, 0) << test.out << test.err;
  std::string marked;
  ASSERT_EQ(support::run_vlm({"sql", user}, "select document from mk;\n", &marked, &err), 0) << err;
  EXPECT_NE(marked.find("<FONT SIZE=+4>robin</FONT>"), std::string::npos) << marked;
  EXPECT_NE(marked.find("href=\"" + s.url("/birds/new/nest.html") + "\""), std::string::npos) << marked;
  EXPECT_NE(marked.find("src=\"" + s.url("/birds/img/r.png") + "\""), std::string::npos) << marked;
  EXPECT_EQ(marked.find("/old/"), std::string::npos) << marked;
}

}  // namespace
