// Tests of the operating-system layer: running programs from an argument
// vector (file names with shell characters reach them literally), exit
// statuses, temporary files, descriptors, directory listings and file
// attributes; the limits a program runs under, its standard error kept,
// and the entries that tell what a failed program said.
#include "kernel/sdrgb.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "support/env.h"
#include "support/files.h"
#include "support/kernel_errors.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

using support::read_file;
using support::write_file;

// A kernel handle and a directory of files; the directory must be
// removable at the end (a test that made a path too long for removal by
// name must take that part away itself).
class SdrgbTest : public support::KernelTest {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }

  // A shell script in the test directory, executable.
  std::string script(const std::string& name, const std::string& body) {
    std::string p = path(name);
    write_file(p, "#!/bin/sh\n" + body + "\n", 0755);
    return p;
  }

  static bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }

  // True when process `pid` is gone, or dead and waiting to be reaped.
  static bool gone(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!in || !std::getline(in, stat)) return true;
    const std::size_t paren = stat.rfind(')');
    return paren != std::string::npos && stat.compare(paren + 1, 3, " Z ") == 0;
  }

  support::TempDir dir_;  // the test's files
};

TEST_F(SdrgbTest, ProgramReceivesFileNamesWithShellCharactersLiterally) {
  std::string prog = script("copy name.sh", "printf '%s' \"$1\" > \"$2\"\nexit 7");
  std::string in =
      "in put; touch " + path("p1") + "; $(touch " + path("p2") + ") `touch " + path("p3") + "` | > & \"'.txt";
  std::string out = path("out $HOME;.txt");
  EXPECT_EQ(sdrgbrun(kh_, {prog.c_str(), in.c_str(), out.c_str()}), 7);
  EXPECT_EQ(read_file(out), in);
  for (const char* p : {"p1", "p2", "p3"}) EXPECT_FALSE(exists(path(p))) << p;
}

TEST_F(SdrgbTest, ExitStatusComesBack) {
  const struct {
    const char* body;
    int status;
  } cases[] = {
      {"exit 0", 0},
      {"exit 3", 3},
      {"exit 255", 255},
      {"cat > /dev/null; exit 0", 0},  // standard input is /dev/null: no wait for input
      {"kill -TERM $$", 128 + 15},
  };
  int i = 0;
  for (const auto& c : cases) {
    std::string prog = script("s" + std::to_string(i++), c.body);
    EXPECT_EQ(sdrgbrun(kh_, {prog.c_str()}), c.status) << c.body;
  }
}

TEST_F(SdrgbTest, ProgramsThatCannotRunGiveMinusOne) {
  write_file(path("plain"), "#!/bin/sh\nexit 0\n", 0644);
  std::string missing = path("missing");
  std::string plain = path("plain");
  EXPECT_EQ(sdrgbrun(kh_, {missing.c_str(), "a"}), -1);
  EXPECT_EQ(sdrgbrun(kh_, {plain.c_str()}), -1);
  EXPECT_EQ(sdrgbrun(kh_, {""}), -1);
  EXPECT_EQ(sdrgbrun(kh_, std::span<const char* const>()), -1);
  EXPECT_EQ(sdrgbrun(kh_, {dir_.path().c_str()}), -1);
}

TEST_F(SdrgbTest, StandardOutputCanGoToAFile) {
  std::string prog = script("echo.sh", "echo \"converted $1\"");
  std::string out = path("out.txt");
  write_file(out, "old text that must go away");
  EXPECT_EQ(sdrgbrun(kh_, {prog.c_str(), "x y"}, out.c_str()), 0);
  EXPECT_EQ(read_file(out), "converted x y\n");
}

// A program that hangs or loops is stopped at the limit of
// ZYN_CONVERT_SECONDS, and so is what it started: the run comes back with
// a signal's status and says which limit it was.
TEST_F(SdrgbTest, LimitsStopAProgramAndItsHelpers) {
  support::ScopedEnv limit("ZYN_CONVERT_SECONDS");
  limit.set("1");
  EXPECT_EQ(sdrgbseconds(), 1);
  const std::string pid_file = path("helper.pid");
  struct Case {
    const char* what;
    std::string body;
    bool helper;  // it writes a helper's pid into helper.pid
  };
  const std::vector<Case> cases = {
      {"sleeps", "exec sleep 1000", false},
      {"spins", "while :; do :; done", false},
      {"spins ignoring SIGXCPU", "trap '' XCPU; while :; do :; done", false},
      {"waits for a helper that sleeps", "sleep 1000 & echo $! > '" + pid_file + "'; wait", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prog = script("limited", c.body);
    SdrgbReport report;
    const int status = sdrgbrun(kh_, {prog.c_str()}, nullptr, &report);
    EXPECT_GT(status, 128) << "ended by a signal";
    EXPECT_NE(report.stopped, kSdrgbEnded);
    EXPECT_EQ(report.seconds, 1);
    if (c.helper) {
      const pid_t helper = static_cast<pid_t>(std::stol(read_file(pid_file)));
      // Killed with the program: it ends (or waits, dead, to be reaped).
      bool ended = false;
      for (int i = 0; i < 1000 && !ended; ++i) {
        ended = gone(helper);
        if (!ended) ::usleep(10000);
      }
      EXPECT_TRUE(ended) << "the helper still runs";
      if (!ended) ::kill(helper, SIGKILL);
    }
  }
  // Not a number, or not positive: the default.
  for (const char* v : {"x", "0", "-5", ""}) {
    limit.set(v);
    EXPECT_EQ(sdrgbseconds(), 60) << v;
  }
}

// A caller killed outright (kill -9: it can stop nothing) takes its
// program with it, rather than leaving it running unseen; a program that
// ignores SIGTERM ends too.
TEST_F(SdrgbTest, AProgramEndsWithItsKilledCaller) {
  const std::string pid_file = path("program.pid");
  const std::string prog = script("waits", "trap '' TERM; echo $$ > '" + pid_file + ".new'; mv '" + pid_file +
                                               ".new' '" + pid_file + "'; exec sleep 1000");
  const pid_t caller = ::fork();
  ASSERT_GE(caller, 0);
  if (caller == 0) ::_exit(sdrgbrun(kh_, {prog.c_str()}) == -1 ? 1 : 0);
  bool started = false;
  for (int i = 0; i < 3000 && !started; ++i) {
    started = exists(pid_file);
    if (!started) ::usleep(10000);
  }
  ::kill(caller, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(caller, &status, 0), caller);
  ASSERT_TRUE(started) << "the program never ran";
  const pid_t program = static_cast<pid_t>(std::stol(read_file(pid_file)));
  bool ended = false;
  for (int i = 0; i < 1000 && !ended; ++i) {
    ended = gone(program);
    if (!ended) ::usleep(10000);
  }
  EXPECT_TRUE(ended) << "the program still runs";
  if (!ended) ::kill(program, SIGKILL);
}

// A caller ended by SIGINT, SIGTERM or SIGHUP (an operator's interrupt, a
// service stopped) leaves neither its temporary files (copies of documents)
// nor the program it waits for, nor that program's helper, and still ends
// by the signal; a temporary file already taken away is no concern of it.
TEST_F(SdrgbTest, ACallerEndedBySignalLeavesNoFilesOrPrograms) {
  const std::string pid_file = path("program.pid");
  const std::string prog = script(
      "waits", "sleep 1000 & echo $$ $! > '" + pid_file + ".new'; mv '" + pid_file + ".new' '" + pid_file + "'; wait");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ::unlink(pid_file.c_str());
    const std::string names = path("names");
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      // The actions a shell's background job may have been given.
      ::signal(sig, SIG_DFL);
      char* input = sdrgbtempnam(kh_, dir_.path().c_str(), "drbin");
      char* output = sdrgbtempnam(kh_, dir_.path().c_str(), "drbou");
      char* done = sdrgbtempnam(kh_, dir_.path().c_str(), "drbin");
      if (input == nullptr || output == nullptr || done == nullptr) ::_exit(2);
      sdrgbdelete(kh_, done);
      write_file(names, std::string(input) + "\n" + output + "\n");
      ::_exit(sdrgbrun(kh_, {prog.c_str(), input, output}) == -1 ? 1 : 0);
    }
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
      started = exists(pid_file);
      if (!started) ::usleep(10000);
    }
    ::kill(caller, sig);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    ASSERT_TRUE(started) << "the program never ran";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "status " << status;
    const std::string listed = read_file(names);
    const std::string input = listed.substr(0, listed.find('\n'));
    const std::string output = listed.substr(input.size() + 1, listed.size() - input.size() - 2);
    EXPECT_FALSE(exists(input)) << input;
    EXPECT_FALSE(exists(output)) << output;
    std::istringstream pids(read_file(pid_file));
    pid_t program = 0, helper = 0;
    pids >> program >> helper;
    for (const pid_t pid : {program, helper}) {
      bool ended = false;
      for (int i = 0; i < 1000 && !ended; ++i) {
        ended = gone(pid);
        if (!ended) ::usleep(10000);
      }
      EXPECT_TRUE(ended) << "process " << pid << " still runs";
      if (!ended) ::kill(pid, SIGKILL);
    }
  }
}

// With a report, standard error goes into it (the first 4096 bytes), read
// while the program runs, so that a program writing much never blocks, and
// taken without waiting once the program ended (a helper may hold it open).
TEST_F(SdrgbTest, StandardErrorIsKeptInTheReport) {
  const std::string pid_file = path("helper.pid");
  struct Case {
    const char* what;
    std::string body;
    int status;
    std::string error;
    std::string out;  // standard output, into a file
  };
  const std::vector<Case> cases = {
      {"lines", "echo one >&2; echo out; printf 'two' >&2; exit 3", 3, "one\ntwo", "out\n"},
      {"nothing", "echo out", 0, "", "out\n"},
      {"much more than a pipe holds", "head -c 200000 /dev/zero | tr '\\0' x >&2; echo out", 0, std::string(4096, 'x'),
       "out\n"},
      {"a helper keeps the pipe open", "sleep 1000 & echo $! > '" + pid_file + "'; echo done >&2", 0, "done\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prog = script("talks", c.body);
    const std::string out = path("out.txt");
    write_file(out, "");
    SdrgbReport report;
    EXPECT_EQ(sdrgbrun(kh_, {prog.c_str()}, out.c_str(), &report), c.status);
    EXPECT_EQ(std::string(report.error, report.error_len), c.error);
    EXPECT_EQ(report.stopped, kSdrgbEnded);
    EXPECT_EQ(read_file(out), c.out);
  }
  ::kill(static_cast<pid_t>(std::stol(read_file(pid_file))), SIGKILL);
}

// What a failed run said becomes entries of the error stack: its lines
// that hold words, shown safely and cut, then the limit that stopped it.
TEST_F(SdrgbTest, SaidPushesTheLinesAndTheLimit) {
  struct Case {
    const char* what;
    const char* program;
    std::string error;
    int stopped;
    std::vector<std::string> texts;
  };
  std::string twelve;
  std::vector<std::string> ten;
  for (int i = 1; i <= 12; ++i) {
    twelve += "line " + std::to_string(i) + "\n";
    if (i <= 10) ten.push_back("DRG-11131: conv said: line " + std::to_string(i));
  }
  const std::vector<Case> cases = {
      {"nothing said, ended by itself", "conv", "", kSdrgbEnded, {}},
      {"blank lines left out, controls blanked",
       "/opt/bin/conv",
       "Syntax Error: no trailer\n\n  \t\r\nsecond\tline \x1b[31mred\r\n",
       kSdrgbEnded,
       {"DRG-11131: conv said: Syntax Error: no trailer", "DRG-11131: conv said: second line  [31mred"}},
      {"bytes outside ASCII", "conv", "caf\xC3\xA9 \xFF", kSdrgbEnded, {"DRG-11131: conv said: caf?? ?"}},
      {"a long line cut",
       "conv",
       std::string(300, 'a'),
       kSdrgbEnded,
       {"DRG-11131: conv said: " + std::string(kSdrgbSaidBytes, 'a')}},
      {"ten lines at most", "conv", twelve, kSdrgbEnded, ten},
      {"stopped by the clock",
       "/x/conv",
       "started\n",
       kSdrgbStopClock,
       {"DRG-11131: conv said: started",
        "DRG-11130: program conv was stopped at its limit of 7 seconds (ZYN_CONVERT_SECONDS)"}},
      {"stopped by the CPU limit, nothing said",
       "conv",
       "",
       kSdrgbStopCpu,
       {"DRG-11130: program conv was stopped at its limit of 7 seconds (ZYN_CONVERT_SECONDS)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    drueclear(kh_);
    SdrgbReport report{};
    report.seconds = 7;
    report.stopped = c.stopped;
    report.error_len = c.error.size();
    std::memcpy(report.error, c.error.data(), c.error.size());
    EXPECT_EQ(sdrgbsaid(kh_, c.program, &report), static_cast<int>(c.texts.size()));
    std::vector<std::string> got;
    for (int i = 1; i <= druecount(kh_); ++i) got.push_back(support::error_text(kh_, i));
    EXPECT_EQ(got, c.texts);
  }
  drueclear(kh_);
}

TEST_F(SdrgbTest, IsExeAcceptsOnlyExecutableRegularFiles) {
  std::string prog = script("run.sh", "exit 0");
  write_file(path("doc.txt"), "text");
  const struct {
    std::string p;
    int result;
  } cases[] = {{prog, 0}, {path("doc.txt"), -1}, {dir_.path(), -1}, {path("none"), -1}};
  for (const auto& c : cases) EXPECT_EQ(sdrgbisexe(kh_, c.p.c_str()), c.result) << c.p;
}

TEST_F(SdrgbTest, TemporaryNamesAreDistinctPrivateFilesWithThePrefix) {
  std::set<std::string> names;
  for (int i = 0; i < 100; ++i) {
    const char* prefix = i % 3 == 0 ? "drbin" : i % 3 == 1 ? "drbou" : "drbx";
    char* name = sdrgbtempnam(kh_, dir_.path().c_str(), prefix);
    ASSERT_NE(name, nullptr);
    std::string n = name;
    EXPECT_EQ(n.rfind(path(prefix), 0), 0u) << n;
    struct stat st;
    ASSERT_EQ(stat(name, &st), 0) << n;
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u) << n;
    EXPECT_EQ(st.st_size, 0);
    names.insert(n);
    sdrgbfree(kh_, name);
  }
  EXPECT_EQ(names.size(), 100u);

  // No directory: $TMPDIR.
  char* name = nullptr;
  {
    support::ScopedEnv tmpdir("TMPDIR");
    tmpdir.set(dir_.path());
    name = sdrgbtempnam(kh_, nullptr, "drbx");
  }
  ASSERT_NE(name, nullptr);
  std::string n = name;
  EXPECT_EQ(n.rfind(path("drbx"), 0), 0u) << n;
  EXPECT_EQ(sdrgbdelete(kh_, name), 0);
  EXPECT_FALSE(exists(n));
  EXPECT_EQ(sdrgbtempnam(kh_, path("no such dir").c_str(), "drbin"), nullptr);
}

TEST_F(SdrgbTest, DescriptorsWriteReadAndAreCloseOnExec) {
  std::string p = path("data");
  int fd = sdrgbopen(kh_, p.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
  EXPECT_EQ(sdrgbwrite(kh_, fd, "hello", 5), 5);
  EXPECT_EQ(sdrgbclose(kh_, fd), 0);
  fd = sdrgbopen(kh_, p.c_str(), O_RDONLY, 0);
  char buf[16];
  EXPECT_EQ(sdrgbread(kh_, fd, buf, sizeof buf), 5);
  EXPECT_EQ(sdrgbread(kh_, fd, buf, sizeof buf), 0);
  EXPECT_EQ(sdrgbclose(kh_, fd), 0);
  EXPECT_EQ(sdrgbopen(kh_, path("none").c_str(), O_RDONLY, 0), -1);
  EXPECT_EQ(sdrgbunlink(kh_, p.c_str()), 0);
  EXPECT_EQ(sdrgbunlink(kh_, p.c_str()), 0);  // failure ignored
  EXPECT_FALSE(exists(p));
}

TEST_F(SdrgbTest, ListingGivesFullPathsSortedByName) {
  for (const char* n : {"b", "a", "c d", "B"}) write_file(path(n), "x");
  ASSERT_EQ(mkdir(path("sub").c_str(), 0755), 0);
  for (std::string d : {dir_.path(), dir_.path() + "/"}) {
    SdrgbEntry first{};
    ASSERT_EQ(sdrgblist(kh_, kh_->request_heap, d.c_str(), &first), 0);
    std::vector<std::string> got;
    for (SdrgbEntry* e = &first; e != nullptr; e = e->next) got.emplace_back(e->path);
    EXPECT_EQ(got, (std::vector<std::string>{path("."), path(".."), path("B"), path("a"), path("b"), path("c d"),
                                             path("sub")}));
  }
  SdrgbEntry first{};
  EXPECT_EQ(sdrgblist(kh_, kh_->request_heap, path("a").c_str(), &first), 1);
  EXPECT_EQ(sdrgblist(kh_, kh_->request_heap, path("none").c_str(), &first), 1);
}

// A name whose full path does not fit an entry is left out, not cut (a cut
// name could be another file, which the load server would then delete).
TEST_F(SdrgbTest, ListingLeavesOutNamesThatDoNotFit) {
  std::string deep = dir_.path();
  while (deep.size() < kSdrgbPathSize - 250) {  // short names fit, 250-byte ones do not
    deep += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  int dfd = open(deep.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(dfd, 0);
  std::string long_name(250, 'n');
  for (const std::string& n : {std::string("short"), long_name}) {
    int fd = openat(dfd, n.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    close(fd);
  }
  SdrgbEntry first{};
  ASSERT_EQ(sdrgblist(kh_, kh_->request_heap, deep.c_str(), &first), 0);
  std::vector<std::string> got;  // the parts after the directory
  for (SdrgbEntry* e = &first; e != nullptr; e = e->next) {
    ASSERT_EQ(std::string(e->path).rfind(deep + "/", 0), 0u);
    got.emplace_back(e->path + deep.size() + 1);
  }
  EXPECT_EQ(got, (std::vector<std::string>{".", "..", "short"}));
  unlinkat(dfd, long_name.c_str(), 0);  // its full path is too long for removal by name
  close(dfd);
}

TEST_F(SdrgbTest, IsDirAndStatDescribeWhatIsThere) {
  write_file(path("five"), "12345");
  struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimes(path("five").c_str(), times), 0);
  EXPECT_EQ(sdrgbisdir(dir_.path().c_str()), 1);
  EXPECT_EQ(sdrgbisdir(path("five").c_str()), 0);
  EXPECT_EQ(sdrgbisdir(path("none").c_str()) & 0xFF, 255);

  std::int64_t size = 0, mtime = 0;
  EXPECT_EQ(sdrgbstat(path("five").c_str(), &size, &mtime), 0);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(mtime, 1000000000);
  EXPECT_EQ(sdrgbstat(path("none").c_str(), &size, &mtime), 1);
  EXPECT_EQ(size, -1);
  EXPECT_EQ(mtime, -1);
}

}  // namespace
