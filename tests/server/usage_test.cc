// The programs' help texts and the messages a newcomer meets first, run
// as real processes: drserver, rirozav and vlm print their usage with exit
// 0; drserver keeps standard output for results and refuses a wrong
// command line before it logs on; an empty query says so; output that
// cannot be written fails the run, and so does a log that cannot be
// written.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "sample_fixture.h"

extern char** environ;

namespace {

using servertest::SampleDatabase;

// Runs `argv` in `dir` with standard input from file `in`, standard output
// into `out` (a device such as /dev/full) and standard error into file
// `err`: its exit status, -1 when it did not exit by itself.
int run_into(const std::vector<std::string>& argv, const std::string& dir, const std::string& in,
             const std::string& out, const std::string& err) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class UsageTest : public SampleDatabase {};

TEST_F(UsageTest, HelpTextsNameEveryOptionAndCommandAndExitZero) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::string> names;  // texts the usage must hold
  };
  const std::vector<std::string> drserver = {"-user",
                                             "-log",
                                             "-verbose",
                                             "-trace",
                                             "-cache",
                                             "-poll",
                                             "-max",
                                             "-first",
                                             "-count",
                                             "-query",
                                             "-highlight",
                                             "-markup",
                                             "-tags",
                                             "-html",
                                             "-shared",
                                             "-drop",
                                             "serve",
                                             "index <policy>",
                                             "sync <policy>",
                                             "optimize <policy>",
                                             "drop <policy>",
                                             "query <policy> <text>",
                                             "test <policy> <key>",
                                             "sqe <policy> <name>",
                                             "VLM_DATABASE",
                                             "(default: 2; the read connections keep 2)",
                                             "(default: 1000)"};
  const Case cases[] = {
      {"drserver", {"--help"}, drserver},
      {"drserver", {"help"}, drserver},
      {"drserver", {"-h"}, drserver},
      {"drserver", {"query", "P", "x", "-h"}, drserver},
      {"drserver", {"-verbose", "help"}, drserver},
      {"rirozav",
       {"--help"},
       {"-user", "-name", "-file", "-log", "-date", "-separate", "-trace", "-commitafter", "-verbose", "-longsize",
        "2097151", "-thes", "-thesdump", "(default: 64, less one byte)"}},
      {"vlm",
       {"--help"},
       {"create FILE", "adduser FILE NAME [--admin]", "--admin makes an administrator", "sql [-header]",
        "connect text is USER/PASSWORD@FILE", "VLM_DATABASE", "VLM_PWHASH_COST"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    const support::ProgramRun run = support::run_built_program(c.program, c.args, {}, tmp_->path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Enter user"), std::string::npos) << run.out;  // nothing is prompted for
    for (const std::string& n : c.names) EXPECT_NE(run.out.find(n), std::string::npos) << n << "\n" << run.out;
  }
  // vlm without a command: the usage on standard error, exit 2.
  const support::ProgramRun bare = support::run_built_program("vlm", {}, {}, tmp_->path());
  EXPECT_EQ(bare.status, 2);
  EXPECT_EQ(bare.out, "");
  EXPECT_NE(bare.err.find("VLM_DATABASE"), std::string::npos) << bare.err;
}

// Standard output holds only the results; the start-up notes, progress
// and errors are on standard error, and a wrong command line is refused
// before the logon (no "Connected to database." before its message).
TEST_F(UsageTest, DrserverWritesOnlyResultsOnStandardOutput) {
  struct Case {
    const char* what;
    std::vector<std::string> args;  // after -user
    int status;
    std::string out;               // standard output, whole
    std::vector<std::string> err;  // texts standard error holds, in order
    bool connected;                // whether it logged on
  };
  const std::string notes = "NLS_LANG not set - using defaults.\n";
  const Case cases[] = {
      {"hits",
       {"query", "DOCS_TEXT", "water or robin"},
       0,
       "3|20\n2|10\n4|10\n",
       {notes, "Connected to database.\n", "=== Initializing dispatcher ===\n"},
       true},
      {"a count", {"query", "DOCS_TEXT", "water", "-count"}, 0, "2\n", {notes}, true},
      {"progress of a verbose sync",
       {"-verbose", "sync", "DOCS_TEXT"},
       0,
       "",
       {"sync DOCS_TEXT done", "Disconnected"},
       true},
      {"the empty query",
       {"query", "DOCS_TEXT", ""},
       3,
       "",
       {"DRG-50901: syntax error in the query at line 1, column 1\n", "DRG-11484: the query is empty\n"},
       true},
      {"a blank query", {"query", "DOCS_TEXT", "   "}, 3, "", {"DRG-50901", "DRG-11484: the query is empty\n"}, true},
      {"a query that is not empty", {"query", "DOCS_TEXT", "water and"}, 3, "", {"line 1, column 10"}, true},
      {"an unknown command",
       {"frobnicate"},
       3,
       "",
       {"DRG-11441: unknown command frobnicate: the commands are serve, index, sync, optimize, drop, query, test, "
        "sqe, load, analyze, help\n"},
       false},
      {"no command", {}, 3, "", {"DRG-11444: no command given: one of serve, index"}, false},
      {"a query without its text",
       {"query", "DOCS_TEXT"},
       3,
       "",
       {"DRG-11442: command query takes a policy and a query text"},
       false},
      {"an option of another command",
       {"index", "DOCS_TEXT", "-max", "3"},
       3,
       "",
       {"DRG-11487: option -max does not belong to command index"},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const support::ProgramRun run = drserver("DEMO", c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.out, c.out) << run.err;
    std::size_t at = 0;
    for (const std::string& e : c.err) {
      const std::size_t found = run.err.find(e, at);
      EXPECT_NE(found, std::string::npos) << e << "\n" << run.err;
      if (found != std::string::npos) at = found + e.size();
    }
    EXPECT_EQ(run.err.find("Connected to database.") != std::string::npos, c.connected) << run.err;
    // The last line is the cause: the empty query's message follows the
    // parser's own.
    if (c.status != 0 && c.connected && c.err.size() > 1) {
      EXPECT_EQ(run.err.substr(run.err.size() - c.err.back().size()), c.err.back()) << run.err;
    }
  }
}

// vlm sql -header prints each query's column names first; without it, none.
TEST_F(UsageTest, VlmSqlHeaderPrintsColumnNames) {
  const std::string query = "select id, title from docs where id < 3 order by id;\ncommit;\n";
  std::string out, err;
  ASSERT_EQ(support::run_vlm({"sql", "-header", user("DEMO")}, query, &out, &err), 0) << err;
  EXPECT_EQ(out, "ID|TITLE\n1|The Lighthouse Keeper\n2|Notes on Bread\n");
  ASSERT_EQ(support::run_vlm({"sql", user("DEMO")}, query, &out, &err), 0) << err;
  EXPECT_EQ(out, "1|The Lighthouse Keeper\n2|Notes on Bread\n");
}

// Results, rows, counts or a usage that never reach standard output (a
// full disk, here /dev/full) fail the run with a message on standard
// error: a run that lost its output is no success.  The same runs into
// /dev/null succeed.
TEST_F(UsageTest, OutputThatCannotBeWrittenFailsTheRun) {
  tmp_->write("usage.in", "select id from docs order by id;\n");
  tmp_->write("row.load", "<TEXTSTART: ID=900, TITLE='Lost'>\nA row.\n<TEXTEND>\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int failed;  // its exit status when its output is lost
  };
  const Case cases[] = {
      {"drserver", {"-user", user("DEMO"), "query", "DOCS_TEXT", "water or robin"}, 3},
      {"drserver", {"-user", user("DEMO"), "query", "DOCS_TEXT", "water", "-count"}, 3},
      {"drserver", {"help"}, 3},
      {"vlm", {"sql", user("DEMO")}, 1},
      {"vlm", {"--help"}, 1},
      {"rirozav", {"--help"}, 3},
      {"rirozav", {"-user", user("DEMO"), "-name", "docs", "-file", "row.load", "-verbose"}, 3},
  };
  const std::string in = tmp_->file("usage.in");
  const std::string err = tmp_->file("usage.err");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.args.back());
    const std::vector<std::string> argv = support::built_argv(c.program, c.args);
    EXPECT_EQ(run_into(argv, tmp_->path(), in, "/dev/full", err), c.failed) << tmp_->read("usage.err");
    EXPECT_NE(tmp_->read("usage.err").find(std::string(c.program) + ": could not write standard output"),
              std::string::npos)
        << tmp_->read("usage.err");
    // The loader's row went in all the same: take it out for the next run.
    sql("delete from docs where id = 900;\ncommit;\n");
    EXPECT_EQ(run_into(argv, tmp_->path(), in, "/dev/null", err), 0) << tmp_->read("usage.err");
    EXPECT_EQ(tmp_->read("usage.err").find("could not write"), std::string::npos) << tmp_->read("usage.err");
    sql("delete from docs where id = 900;\ncommit;\n");
  }
}

// A -log file takes the messages of a run, its errors among them: a log
// that cannot be written (a full disk, here /dev/full) fails the run as
// lost standard output does, with a message on standard error, also when
// the command itself succeeded (a loader row refused one by one, which
// only the log reports, or a query whose hits went to standard output).
// The same runs into a writable log succeed and write no such message.
TEST_F(UsageTest, LogThatCannotBeWrittenFailsTheRun) {
  tmp_->write("usage.in", "");
  tmp_->write("bad.load", "<TEXTSTART: ID=901, NOSUCH='x'>\nA row.\n<TEXTEND>\n");
  struct Case {
    const char* program;
    std::vector<std::string> args;  // the -log value last but one
    int failed;                     // its exit status when its log is lost
  };
  const Case cases[] = {
      {"rirozav", {"-user", user("DEMO"), "-name", "docs", "-file", "bad.load", "-log"}, 3},
      {"drserver", {"-user", user("DEMO"), "-log"}, 3},
  };
  const std::string in = tmp_->file("usage.in");
  const std::string err = tmp_->file("usage.err");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    for (const std::string& log : {std::string("/dev/full"), tmp_->file("run.log")}) {
      std::vector<std::string> args = c.args;
      args.push_back(log);
      if (std::string(c.program) == "drserver") args.insert(args.end(), {"query", "DOCS_TEXT", "water"});
      const int rc = run_into(support::built_argv(c.program, args), tmp_->path(), in, "/dev/null", err);
      const std::string said = tmp_->read("usage.err");
      if (log == "/dev/full") {
        EXPECT_EQ(rc, c.failed) << said;
        EXPECT_NE(said.find(std::string(c.program) + ": could not write the log file /dev/full"), std::string::npos)
            << said;
      } else {
        EXPECT_EQ(rc, 0) << said;
        EXPECT_EQ(said.find("could not write"), std::string::npos) << said;
        EXPECT_FALSE(tmp_->read("run.log").empty());
      }
    }
  }
}

}  // namespace
