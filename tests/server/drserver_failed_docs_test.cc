// Documents that cannot be read, through the real programs: `drserver
// index` and `sync` name each one with the errors of its failure on
// standard error (the first 100 of a run, then a count of the others),
// count them in the summary line, and exit with 2; an administrator lists
// them again from the service queue.  A changed row whose document cannot
// be read (its URL server stopped) keeps the version indexed before and
// stays queued, and the sync after the server came back indexes the new
// version, as a full index does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/env.h"
#include "support/http_server.h"
#include "support/program.h"
#include "support/temp_dir.h"

namespace {

using support::http_response;
using support::HttpAnswer;

class DrserverFailedDocsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cost_.set(support::kTestHashCost);
    db_ = dir_.file("f.db");
    std::string detail;
    ASSERT_EQ(support::make_database_with_vlm(db_, {{"APP", "app-Pw1"}, {"BOSS", "boss-Pw9", true}}, &detail), 0)
        << detail;
  }

  support::ProgramRun drserver(const std::vector<std::string>& args) {
    std::vector<std::string> all{"-user", "APP/app-Pw1@" + db_};
    all.insert(all.end(), args.begin(), args.end());
    return support::run_built_program("drserver", all, {}, dir_.path());
  }

  // Runs `script` with vlm sql as `user` (APP by default): its output.
  std::string sql(const std::string& script, const std::string& user = "APP/app-Pw1") {
    std::string out, err;
    EXPECT_EQ(support::run_vlm({"sql", user + "@" + db_}, script, &out, &err), 0) << script << err;
    return out;
  }

  // The keys of the rows of `table` whose column `col` holds `word`, one a line.
  std::string hits(const std::string& table, const std::string& col, const std::string& word) {
    return sql("select id from " + table + " where contains(" + col + ", '" + word + "') > 0 order by id;\n");
  }

  support::TempDir dir_;
  support::ScopedEnv cost_{"VLM_PWHASH_COST"};
  std::string db_;
};

// The text of `run` on standard error from `from` on.
std::string after(const support::ProgramRun& run, const std::string& from) {
  const std::size_t at = run.err.find(from);
  return at == std::string::npos ? std::string() : run.err.substr(at);
}

// A policy whose documents fail in each way a collection shows: files that
// are missing, URLs of a server that is down, a chaining filter that was
// given no format; and one whose documents all read.  Each run names every
// document that failed after the errors of its failure, counts them in the
// summary line and exits with 2; a run that read everything exits with 0.
TEST_F(DrserverFailedDocsTest, EveryRunNamesTheDocumentsThatFailedAndExitsWith2) {
  dir_.write("good.txt", "sparrow finch robin\n");
  std::uint16_t down = 0;
  {
    support::HttpServer gone("127.0.0.1");
    down = gone.port();
  }  // stopped: its port refuses connections
  const std::string dead = "http://127.0.0.1:" + std::to_string(down);
  sql("create table files (id number primary key, fname varchar2(300));\n"
      "insert into files values (1, '" +
      dir_.file("good.txt") + "');\ninsert into files values (2, '" + dir_.file("missing-two.txt") +
      "');\ninsert into files values (3, '" + dir_.file("missing-three.txt") +
      "');\n"
      "create table pages (id number primary key, url varchar2(300));\n"
      "insert into pages values (7, '" +
      dead + "/seven');\ninsert into pages values (8, '" + dead +
      "/eight');\n"
      "create table chained (id number primary key, fname varchar2(300));\n"
      "insert into chained values (4, '" +
      dir_.file("good.txt") +
      "');\n"
      "create table plain (id number primary key, body varchar2(300));\n"
      "insert into plain values (5, 'all of it reads');\ncommit;\n"
      "begin\n"
      "  dr_admin.create_preference('FS', 'FILE_DATASTORE');\n"
      "  dr_admin.create_preference('WEB', 'URL_DATASTORE');\n"
      "  dr_admin.create_preference('CHAIN', 'CHAINING_FILTER');\n"
      "  dr_admin.create_policy('FILES_P', 'FILES.FNAME', 'ID', datastore => 'FS');\n"
      "  dr_admin.create_policy('PAGES_P', 'PAGES.URL', 'ID', datastore => 'WEB');\n"
      "  dr_admin.create_policy('CHAINED_P', 'CHAINED.FNAME', 'ID', datastore => 'FS', filter => 'CHAIN');\n"
      "  dr_admin.create_policy('PLAIN_P', 'PLAIN.BODY', 'ID');\n"
      "end;\n/\ncommit;\n");
  struct Failed {
    std::string key;    // its text key
    std::string error;  // the error of its failure, printed before it is named
  };
  struct Case {
    std::string policy;
    int status;
    std::vector<Failed> failed;
    std::string summary;  // "<indexed> documents indexed. <failed> documents could not be read."
  };
  const Case cases[] = {
      {"FILES_P",
       2,
       {{"2", "missing-two.txt"}, {"3", "missing-three.txt"}},
       "1 documents indexed. 2 documents could not be read."},
      {"PAGES_P",
       2,
       {{"7", "DRG-11621: " + dead + "/seven"}, {"8", "DRG-11621: " + dead + "/eight"}},
       "0 documents indexed. 2 documents could not be read."},
      {"CHAINED_P", 2, {{"4", "DRG-51508"}}, "0 documents indexed. 1 documents could not be read."},
      {"PLAIN_P", 0, {}, "1 documents indexed. 0 documents could not be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    const support::ProgramRun run = drserver({"index", c.policy});
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, "");
    for (const Failed& f : c.failed) {
      // The line before the one naming the document is its failure's error
      // (documents fetched by several threads come in any order).
      const std::string named = "\nDRG-51610: the document of text key " + f.key + " could not be read\n";
      const std::size_t key = run.err.find(named);
      ASSERT_NE(key, std::string::npos) << named << run.err;
      const std::size_t line = run.err.rfind('\n', key - 1) + 1;
      EXPECT_NE(run.err.substr(line, key - line).find(f.error), std::string::npos) << f.error << "\n" << run.err;
    }
    EXPECT_NE(run.err.find("End of document indexing. " + c.summary + "\n"), std::string::npos) << run.err;
    const std::string warning =
        "DRG-51611: " + std::to_string(c.failed.size()) + " documents could not be read: each is named above\n";
    if (c.failed.empty())
      EXPECT_EQ(run.err.find("DRG-516"), std::string::npos) << run.err;
    else
      EXPECT_NE(after(run, "End of document indexing.").find(warning), std::string::npos) << run.err;
  }

  // The next sync reads them again, with the changes queued since: the
  // file of key 2 is there now, those of 3 and of the new row 6 are not.
  dir_.write("missing-two.txt", "wren\n");
  sql("insert into files values (6, '" + dir_.file("missing-six.txt") + "');\ncommit;\n");
  const support::ProgramRun sync = drserver({"sync", "FILES_P"});
  EXPECT_EQ(sync.status, 2) << sync.err;
  for (const char* key : {"3", "6"})
    EXPECT_NE(sync.err.find(std::string("DRG-51610: the document of text key ") + key + " could not be read\n"),
              std::string::npos)
        << sync.err;
  EXPECT_EQ(sync.err.find("text key 2 "), std::string::npos) << sync.err;
  EXPECT_NE(sync.err.find("End of document indexing. 1 documents indexed. 2 documents could not be read.\n"),
            std::string::npos)
      << sync.err;
  EXPECT_EQ(hits("files", "fname", "wren"), "2\n");
  // What could not be read stays queued, where the owner sees it.
  EXPECT_EQ(sql("select p.pol_name || ' ' || q.pnd_key from dr$pending q, dr$policy p "
                "where p.pol_id = q.pnd_pol_id order by 1;\n"),
            "CHAINED_P 4\nFILES_P 3\nFILES_P 6\nPAGES_P 7\nPAGES_P 8\n");

  // An administrator lists every document that failed again, with its
  // policy and its errors, from the service queue (as the README shows).
  EXPECT_EQ(sql("select p.pol_name || ' ' || r.svc_par2 || ' ' || substr(r.svc_errors, 1, 4) "
                "from ZYNSYS.DR$SVC_REQUEST r, dr$policy p "
                "where r.svc_type = 1 and r.svc_status = 'E' and p.pol_id = to_number(r.svc_par1) "
                "order by 1;\n",
                "BOSS/boss-Pw9"),
            "CHAINED_P 4 DRG-\nFILES_P 2 DRG-\nFILES_P 3 DRG-\nFILES_P 3 DRG-\nFILES_P 6 DRG-\nPAGES_P 7 DRG-\n"
            "PAGES_P 8 DRG-\n");
}

// The help text gives the exit status of such a run.
TEST(DrserverFailedDocsHelp, HelpGivesTheExitStatusOfARunThatCouldNotReadEverything) {
  const support::ProgramRun help = support::run_built_program("drserver", {"--help"});
  EXPECT_EQ(help.status, 0) << help.err;
  EXPECT_NE(help.out.find("2 when an index or sync\nsucceeded but could not read some documents"), std::string::npos)
      << help.out;
}

// A run names its first 100 unreadable documents and counts the others.
TEST_F(DrserverFailedDocsTest, AtMostAHundredAreNamedThenTheOthersCounted) {
  std::string script = "create table files (id number primary key, fname varchar2(300));\n";
  for (int i = 1; i <= 103; ++i)
    script +=
        "insert into files values (" + std::to_string(i) + ", '" + dir_.file("none-" + std::to_string(i)) + "');\n";
  script +=
      "commit;\n"
      "begin\n"
      "  dr_admin.create_preference('FS', 'FILE_DATASTORE');\n"
      "  dr_admin.create_policy('FILES_P', 'FILES.FNAME', 'ID', datastore => 'FS');\n"
      "end;\n/\ncommit;\n";
  sql(script);
  const support::ProgramRun run = drserver({"index", "FILES_P"});
  EXPECT_EQ(run.status, 2) << run.err;
  const auto named = [&](int key) {
    return run.err.find("DRG-51610: the document of text key " + std::to_string(key) + " could not be read\n") !=
           std::string::npos;
  };
  for (int key : {1, 50, 100}) EXPECT_TRUE(named(key)) << key;
  for (int key : {101, 102, 103}) EXPECT_FALSE(named(key)) << key;
  EXPECT_NE(run.err.find("End of document indexing. 0 documents indexed. 103 documents could not be read.\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("DRG-51612: 103 documents could not be read: the first 100 are named above, the other 3 "
                         "are not\n"),
            std::string::npos)
      << run.err;
}

// A row whose URL changed while its server is stopped: the sync reports
// it and keeps both the old version in the index and the key in the
// queue; once the server is back, the next sync indexes the new version,
// and a full index of the policy then answers as that sync left it.  One
// fetch at a time, so that the documents come in the selection's order
// (the row's removal ahead of its new version).
TEST_F(DrserverFailedDocsTest, UnreadableChangedRowKeepsItsOldVersionUntilTheNextSyncReadsIt) {
  auto server = std::make_unique<support::HttpServer>("127.0.0.1");
  const std::uint16_t port = server->port();
  const auto serve = [](support::HttpServer& s) {
    s.answer("/lamp", {http_response(200, "the keeper lit the lamp in the tower"), SIZE_MAX, false, ""});
    s.answer("/bread", {http_response(200, "flour water salt and time"), SIZE_MAX, false, ""});
    s.answer("/snow", {http_response(200, "snow on the hills in january"), SIZE_MAX, false, ""});
  };
  serve(*server);
  sql("create table pages (id number primary key, url varchar2(300));\n"
      "insert into pages values (1, '" +
      server->url("/lamp") + "');\ninsert into pages values (2, '" + server->url("/bread") +
      "');\ncommit;\n"
      "begin\n"
      "  dr_admin.create_preference('WEB', 'URL_DATASTORE');\n"
      "  dr_admin.set_attribute('WEB', 'maxthreads', '1');\n"
      "  dr_admin.create_policy('PAGES_P', 'PAGES.URL', 'ID', datastore => 'WEB');\n"
      "end;\n/\ncommit;\n");
  const support::ProgramRun index = drserver({"index", "PAGES_P"});
  ASSERT_EQ(index.status, 0) << index.err;
  ASSERT_EQ(hits("pages", "url", "tower"), "1\n");

  // Row 1 now names another page; the server is stopped.
  sql("update pages set url = '" + server->url("/snow") + "' where id = 1;\ncommit;\n");
  server.reset();
  const support::ProgramRun down = drserver({"sync", "PAGES_P"});
  EXPECT_EQ(down.status, 2) << down.err;
  EXPECT_NE(down.err.find("DRG-51610: the document of text key 1 could not be read\n"), std::string::npos) << down.err;
  EXPECT_EQ(sql("select distinct pnd_key from dr$pending;\n"), "1\n");
  EXPECT_EQ(hits("pages", "url", "tower"), "1\n");
  EXPECT_EQ(hits("pages", "url", "flour"), "2\n");

  // The server is back: the next sync reads the new version.
  server = std::make_unique<support::HttpServer>("127.0.0.1", port);
  serve(*server);
  const support::ProgramRun up = drserver({"sync", "PAGES_P"});
  EXPECT_EQ(up.status, 0) << up.err;
  EXPECT_NE(up.err.find("End of document indexing. 1 documents indexed. 0 documents could not be read.\n"),
            std::string::npos)
      << up.err;
  EXPECT_EQ(sql("select count(*) from dr$pending;\n"), "0\n");
  struct Word {
    const char* word;
    const char* ids;
  };
  const Word words[] = {{"tower", ""}, {"january", "1\n"}, {"flour", "2\n"}, {"the", "1\n"}};
  for (const Word& w : words) EXPECT_EQ(hits("pages", "url", w.word), w.ids) << w.word;
  // Hits and scores of a query, sorted (ties come in document id order,
  // and the sync gave row 1 a new id).
  const auto scored = [&] {
    const support::ProgramRun q = drserver({"query", "PAGES_P", "january or flour or the or keeper"});
    EXPECT_EQ(q.status, 0) << q.err;
    std::vector<std::string> lines;
    for (std::size_t at = 0, eol; at < q.out.size(); at = eol + 1) {
      eol = q.out.find('\n', at);
      if (eol == std::string::npos) eol = q.out.size();
      lines.push_back(q.out.substr(at, eol - at));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> synced = scored();
  EXPECT_EQ(synced.size(), 2u);

  // A full index builds the same index afresh.
  const support::ProgramRun again = drserver({"index", "PAGES_P"});
  ASSERT_EQ(again.status, 0) << again.err;
  for (const Word& w : words) EXPECT_EQ(hits("pages", "url", w.word), w.ids) << w.word;
  EXPECT_EQ(scored(), synced);
}

}  // namespace
