// Tests of the command-line option parser: prefix matching, values and
// value lists, the three errors, and the prompts for missing required
// options answered from a piped standard input.
#include "kernel/drucmd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "support/files.h"
#include "support/kernel_fixture.h"
#include "support/temp_dir.h"

namespace {

// An option table of the tests' own: three required texts (prompted for
// in table order), an optional text, a number, flags whose names share a
// prefix ("-t" selects the first of them) and a row that needs four
// characters.
constexpr DrucmdOption kRows[] = {
    {"-user", 1, kDrucmdText, 1, 1},   {"-name", 1, kDrucmdText, 1, 1},     {"-file", 1, kDrucmdText, 1, 1},
    {"-log", 1, kDrucmdText, 0, 1},    {"-count", 1, kDrucmdNumber, 0, 1},  {"-trace", 1, kDrucmdFlag, 0, 0},
    {"-thes", 1, kDrucmdFlag, 0, 0},   {"-thesdump", 1, kDrucmdFlag, 0, 0}, {"-verbose", 1, kDrucmdFlag, 0, 0},
    {"-delete", 3, kDrucmdFlag, 0, 0},
};
const DrucmdTable kTable = {10, nullptr, kRows};

// A table with a list option.
constexpr DrucmdOption kListRows[] = {
    {"-cols", 1, kDrucmdText, 0, 2},
    {"-v", 1, kDrucmdFlag, 0, 0},
};
const DrucmdTable kListTable = {2, nullptr, kListRows};

// One call of the value routine.
struct Call {
  int row;
  std::string value;  // "(null)" for an option without value
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) { return os << "{" << c.row << ", " << c.value << "}"; }

// The test's record: the calls seen, and a value that makes the routine
// fail.
struct Record {
  std::vector<Call> calls;
  std::string refuse;
};

int record_value(KernelHandle* kh, void* user, std::uint8_t row, const char* value) {
  auto* r = static_cast<Record*>(user);
  const std::string v = value ? value : "(null)";
  if (!r->refuse.empty() && v == r->refuse) return druepush(kh, 0, 11507, 2);
  r->calls.push_back({row, v});
  return 0;
}

class DrucmdTest : public support::KernelTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(support::KernelTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(answers(""));
  }

  // Makes standard input read `text`.  Its assertions are fatal: call it
  // under ASSERT_NO_FATAL_FAILURE.
  void answers(const std::string& text) {
    const std::string input = dir_.file("stdin");
    ASSERT_NO_FATAL_FAILURE(support::write_file(input, text));
    ASSERT_NE(std::freopen(input.c_str(), "r", stdin), nullptr);
  }

  // Parses argv (the program name is added) over `table`; the result, with
  // the calls in record_ and the prompts written in prompts_.
  int parse(std::vector<const char*> args, const DrucmdTable& table = kTable) {
    args.insert(args.begin(), "rirozav");
    record_.calls.clear();
    drueclear(kh_);
    DrucmdState state;
    EXPECT_EQ(drucmdinit(kh_, &state, &table, record_value, &record_), 0);
    testing::internal::CaptureStdout();
    const int rc = drucmdparse(&state, static_cast<int>(args.size()), args.data());
    prompts_ = testing::internal::GetCapturedStdout();
    return rc;
  }

  // Number, kind and text of the single error entry.  Its assertion is
  // fatal: call it under ASSERT_NO_FATAL_FAILURE.
  void expect_error(int number, int kind, const char* argument) {
    ASSERT_EQ(druecount(kh_), 1);
    int n = 0;
    int k = 0;
    druenum(kh_, 1, &n, &k);
    EXPECT_EQ(n, number);
    EXPECT_EQ(k, kind);
    char text[512] = {};
    druetext(kh_, 1, text, sizeof text);
    EXPECT_NE(std::strstr(text, argument), nullptr) << text;
  }

  support::TempDir dir_;  // holds the file standard input reads
  Record record_;
  std::string prompts_;
};

TEST_F(DrucmdTest, ArgumentsSelectOptionsByPrefix) {
  const struct {
    std::vector<const char*> args;
    std::vector<Call> calls;  // after the three required ones
  } cases[] = {
      {{"-t"}, {{5, "(null)"}}},  // the first row that matches
      {{"-th"}, {{6, "(null)"}}},
      {{"-thesd"}, {{7, "(null)"}}},
      {{"-c", "300"}, {{4, "300"}}},
      {{"-lo", "x.log", "-l", "y"}, {{3, "x.log"}, {3, "y"}}},  // given twice: called twice
      {{"-v", "-del"}, {{8, "(null)"}, {9, "(null)"}}},
  };
  for (const auto& c : cases) {
    std::vector<const char*> args = {"-u", "scott/tiger", "-na", "tab", "-file", "f.txt"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(parse(args), 0) << c.args[0];
    std::vector<Call> want = {{0, "scott/tiger"}, {1, "tab"}, {2, "f.txt"}};
    want.insert(want.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(record_.calls, want) << c.args[0];
    EXPECT_EQ(prompts_, "");
    EXPECT_EQ(druecount(kh_), 0);
  }
}

TEST_F(DrucmdTest, MatchRules) {
  const struct {
    const char* arg;
    int row;  // -1: no match
  } cases[] = {{"-u", 0}, {"-us", 0}, {"-user", 0},     {"-userx", -1},     {"-", -1},  {"u", -1},   {"-x", -1},
               {"-t", 5}, {"-th", 6}, {"-thesdump", 7}, {"-thesdumpx", -1}, {"-d", -1}, {"-del", 9}, {"-delete", 9}};
  for (const auto& c : cases) {
    std::int16_t row = -1;
    std::uint8_t values = 9;
    const int rc = drucmdmatch(&kTable, c.arg, &row, &values);
    EXPECT_EQ(rc, c.row < 0 ? 1 : 0) << c.arg;
    if (c.row >= 0) {
      EXPECT_EQ(row, c.row) << c.arg;
      EXPECT_EQ(values, kRows[c.row].values) << c.arg;
    }
  }
}

TEST_F(DrucmdTest, CommandLineErrors) {
  const struct {
    std::vector<const char*> args;
    int number;
    const char* argument;
  } cases[] = {
      {{"-zz"}, 10100, "-zz"},
      {{"-"}, 10100, "-"},
      {{"-userx", "a"}, 10100, "-userx"},
      {{"-user"}, 10101, "-user"},                // value missing at the end
      {{"-user", "-name", "t"}, 10101, "-user"},  // next argument is an option
      {{"-u", "x", "-log"}, 10101, "-log"},
      {{"-u", "x", "-count"}, 10101, "-count"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.args), 1) << c.args[0];
    ASSERT_NO_FATAL_FAILURE(expect_error(c.number, 2, c.argument));
    EXPECT_EQ(prompts_, "");  // no prompt after a bad command line
  }
}

TEST_F(DrucmdTest, ValueLists) {
  ASSERT_EQ(parse({"-cols", "a", "b", "-v", "-c", "z"}, kListTable), 0);
  EXPECT_EQ(record_.calls, (std::vector<Call>{{0, "a"}, {0, "b"}, {1, "(null)"}, {0, "z"}}));
  EXPECT_EQ(parse({"-cols", "-v"}, kListTable), 1);
  ASSERT_NO_FATAL_FAILURE(expect_error(10101, 2, "-cols"));
  EXPECT_EQ(parse({"-v", "-cols"}, kListTable), 1);
  ASSERT_NO_FATAL_FAILURE(expect_error(10101, 2, "-cols"));
}

TEST_F(DrucmdTest, ValueRoutineFailureEndsTheParse) {
  record_.refuse = "bad";
  EXPECT_EQ(parse({"-u", "bad", "-name", "t"}), 1);
  EXPECT_TRUE(record_.calls.empty());
  ASSERT_NO_FATAL_FAILURE(expect_error(11507, 2, ""));
}

TEST_F(DrucmdTest, MissingRequiredOptionsArePromptedInTableOrder) {
  ASSERT_NO_FATAL_FAILURE(answers("tab\nfile.txt\n"));
  ASSERT_EQ(parse({"-verbose", "-u", "x"}), 0);
  EXPECT_EQ(prompts_, "Enter name: Enter file: ");
  EXPECT_EQ(record_.calls, (std::vector<Call>{{8, "(null)"}, {0, "x"}, {1, "tab"}, {2, "file.txt"}}));

  // All three, each answer taken whole: a leading '-' is fine at a prompt,
  // and only a trailing newline is removed (the last answer has none).
  ASSERT_NO_FATAL_FAILURE(answers("scott/tiger\n-odd name\nlast"));
  ASSERT_EQ(parse({}), 0);
  EXPECT_EQ(prompts_, "Enter user: Enter name: Enter file: ");
  EXPECT_EQ(record_.calls, (std::vector<Call>{{0, "scott/tiger"}, {1, "-odd name"}, {2, "last"}}));
}

TEST_F(DrucmdTest, PromptAnswerLimits) {
  // 127 bytes and the newline fill the 128-byte line: accepted.
  const std::string longest(127, 'n');
  ASSERT_NO_FATAL_FAILURE(answers(longest + "\nf\n"));
  ASSERT_EQ(parse({"-u", "x"}), 0);
  EXPECT_EQ(record_.calls, (std::vector<Call>{{0, "x"}, {1, longest}, {2, "f"}}));

  // One byte more is refused whole, and its rest is read away rather than
  // answering the next prompt.
  ASSERT_NO_FATAL_FAILURE(answers(std::string(300, 'n') + "\nnext\n"));
  EXPECT_EQ(parse({"-u", "x"}), 1);
  ASSERT_NO_FATAL_FAILURE(expect_error(10102, 3, "-name"));
  EXPECT_EQ(prompts_, "Enter name: ");
  char line[32] = {};
  ASSERT_NE(std::fgets(line, sizeof line, stdin), nullptr);
  EXPECT_STREQ(line, "next\n");
}

TEST_F(DrucmdTest, PromptWithoutAnswer) {
  const struct { const char* input; } cases[] = {{"\n"}, {""}};
  for (const auto& c : cases) {
    ASSERT_NO_FATAL_FAILURE(answers(c.input));
    EXPECT_EQ(parse({"-u", "x"}), 1);
    ASSERT_NO_FATAL_FAILURE(expect_error(10102, 3, "-name"));
    EXPECT_EQ(prompts_, "Enter name: ");  // nothing asked after the failure
    EXPECT_EQ(record_.calls, (std::vector<Call>{{0, "x"}}));
  }
}

// Standard input replaced by the slave side of a fresh pseudo-terminal
// until restore() or the end of the object; `master` is the typing side.
struct PtyStdin {
  int master = -1;  // the terminal's typing side
  int slave = -1;   // the terminal itself, now standard input
  int saved = -1;   // the standard input it replaced
  bool ok = false;  // set up completely

  PtyStdin() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return;
    saved = dup(STDIN_FILENO);
    ok = saved >= 0 && dup2(slave, STDIN_FILENO) == STDIN_FILENO;
    clearerr(stdin);
  }
  ~PtyStdin() { restore(); }

  // Gives standard input back and closes the terminal.
  void restore() {
    if (saved >= 0) {
      dup2(saved, STDIN_FILENO);
      close(saved);
    }
    if (slave >= 0) close(slave);
    if (master >= 0) close(master);
    saved = slave = master = -1;
    clearerr(stdin);
  }
};

TEST_F(DrucmdTest, PromptOnATerminalReadsTheAnswerAndRestoresEcho) {
  // A pseudo-terminal as standard input, with the answer already typed.
  PtyStdin pty;
  ASSERT_TRUE(pty.ok);
  const int master = pty.master;
  ASSERT_EQ(write(master, "tab\nf\n", 6), 6);

  const int rc = parse({"-u", "x"});

  termios after{};
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &after), 0);
  pty.restore();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(record_.calls, (std::vector<Call>{{0, "x"}, {1, "tab"}, {2, "f"}}));
  EXPECT_TRUE(after.c_lflag & ECHO);  // echo is on again after each prompt
  // With echo off the program ends the prompt's line itself.
  EXPECT_EQ(prompts_, "Enter name: \nEnter file: \n");
}

TEST_F(DrucmdTest, AnswerTypedAtATerminalPromptIsNotEchoed) {
  PtyStdin pty;
  ASSERT_TRUE(pty.ok);
  const int master = pty.master;

  // The "user" types the answer once the prompt has turned echo off (or,
  // should it never do so, after a generous bound, so that the test fails
  // instead of hanging).
  std::thread typist([master] {
    termios t{};
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (tcgetattr(master, &t) == 0 && (t.c_lflag & ECHO) && std::chrono::steady_clock::now() < bound) {
      std::this_thread::yield();
    }
    (void)!write(master, "s3cret\n", 7);
  });
  const int rc = parse({"-n", "tab", "-f", "f"});
  typist.join();

  // Whatever the terminal echoed is waiting on the master side.
  const int flags = fcntl(master, F_GETFL);
  fcntl(master, F_SETFL, flags | O_NONBLOCK);
  char echoed[256] = {};
  const ssize_t n = read(master, echoed, sizeof echoed - 1);
  pty.restore();
  ASSERT_EQ(rc, 0);
  EXPECT_EQ(record_.calls, (std::vector<Call>{{1, "tab"}, {2, "f"}, {0, "s3cret"}}));
  EXPECT_EQ(std::string(echoed, n > 0 ? static_cast<std::size_t>(n) : 0).find("s3cret"), std::string::npos);
}

}  // namespace
