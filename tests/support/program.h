// Runs a program the way a user's shell would, but without a shell: from
// an argument vector (posix_spawn), so no argument is ever parsed as shell
// syntax.  Standard input is a given text, standard output and standard
// error are captured whole, and the caller gets the exit status.  No
// timeout: a test that hangs is ended by CTest.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// What a run left behind.
struct ProgramRun {
  int status = -1;  // exit status; -1 when it was ended by a signal or never started
  int signal = 0;   // the signal that ended it, 0 when none
  std::string out;  // standard output
  std::string err;  // standard error; why it could not start when it never did
};

// A program started from an argument vector and left running: the test
// can look whether it still runs, signal it and wait for it, and read what
// it has written so far.  A program still running when the object ends is
// killed (SIGKILL) and waited for.
class Program {
 public:
  // Starts argv[0] (a path; no search of PATH) with the arguments
  // argv[1..], `input` on its standard input and, when `dir` is not empty,
  // `dir` as its working directory.  started() tells whether it runs.
  explicit Program(const std::vector<std::string>& argv, std::string_view input = {}, const std::string& dir = {});
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  // Why it could not start; empty when it did.
  const std::string& failure() const { return failure_; }
  // True while the program has not ended.
  bool running();
  // Sends `sig` to the program while it runs.
  void signal(int sig);
  // Stops the program (SIGSTOP) and waits until it has stopped: true; false
  // when it ended first (or never ran).  While stopped it commits nothing.
  bool pause();
  // Lets a paused program go on (SIGCONT).
  void resume();
  // Waits for the end; answers the exit status (-1 when it was ended by a
  // signal or never started).
  int wait();
  // The signal that ended it, 0 when none (known once it ended).
  int end_signal() const { return signal_; }
  // What it wrote on standard output and standard error so far.
  std::string out() const;
  std::string err() const;

 private:
  void ended(int status);

  int in_ = -1, out_ = -1, err_ = -1;  // its standard streams, anonymous files
  int pid_ = -1;                       // the running program, -1 once waited for
  bool started_ = false;               // it was started
  int status_ = -1;                    // its exit status once it ended
  int signal_ = 0;                     // the signal that ended it
  std::string failure_;                // why it could not start
};

// Program `name` of the build's apps folder (DOVRANE_BIN) with the
// arguments `args`, as an argument vector for Program or run_program.
std::vector<std::string> built_argv(std::string_view name, const std::vector<std::string>& args);

// Runs argv[0] (a path; no search of PATH) with the arguments argv[1..],
// `input` on its standard input and, when `dir` is not empty, `dir` as its
// working directory.  The environment is the test's own.
ProgramRun run_program(const std::vector<std::string>& argv, std::string_view input = {}, const std::string& dir = {});

// Runs argv[0] (a path; no search of PATH) with the arguments argv[1..]
// and the environment `env` ("NAME=value" texts) on a terminal: its
// standard output and standard error are one pseudo-terminal (output
// processing off, so line ends stay "\n"), and `out` of the answer holds
// everything it showed, in the order shown; standard input is /dev/null.
// `err` says why it could not run when it did not.  It is waited for
// until every process that holds the terminal has closed it.
ProgramRun run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& dir = {});

// The path of program `name` of the build's apps folder (DOVRANE_BIN, set
// by CTest); an empty text when DOVRANE_BIN is unset.
std::string built_program(std::string_view name);

// Runs program `name` of the build's apps folder with the arguments `args`
// (see run_program); a run that never started when DOVRANE_BIN is unset.
ProgramRun run_built_program(std::string_view name, const std::vector<std::string>& args, std::string_view input = {},
                             const std::string& dir = {});

// Runs the build's database tool, vlm, with `args` and `input` on its
// standard input; answers its exit status (-1 when it did not exit by
// itself or never started) and puts its standard output and error into
// *out and *err (either may be null).
int run_vlm(const std::vector<std::string>& args, std::string_view input, std::string* out = nullptr,
            std::string* err = nullptr);

// Kills `p` (SIGKILL) at the first point where `reached` holds, looked at
// while the program is paused, so that the kill lands in the run that made
// it hold and never after the run ended: between two looks the program
// runs on for `step_us` microseconds (short: a run of a few quick commits
// must not pass from its start to its end in one step).  True when it was killed so; false when it ended
// first or `reached` never held within `most` looks.  `reached` may read
// the database: a paused program holds no read lock that a reader waits on
// (the database keeps a write-ahead log), and it is first called once with
// the program running, so that a reader's logon happens then.
bool kill_when(Program& p, const std::function<bool()>& reached, int most = 100000, int step_us = 200);

}  // namespace support
