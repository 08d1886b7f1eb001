// Runs a program of the build for a test: from an argument vector (never a
// shell), in a given directory, with a text on its standard input and its
// standard output and error kept in files there.  The program can be left
// running, signalled and waited for.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace servertest {

class Program {
 public:
  // Starts DOVRANE_BIN/`name` in `dir` with `args`; `input` is its standard
  // input.  started() tells whether it runs.
  Program(const std::string& dir, const std::string& name, const std::vector<std::string>& args,
          const std::string& input = "")
      : dir_(dir) {
    const char* bin = std::getenv("DOVRANE_BIN");
    const std::string path = std::string(bin != nullptr ? bin : ".") + "/" + name;
    {
      std::ofstream in(dir_ + "/.stdin", std::ios::binary);
      in << input;
    }
    std::vector<std::string> argv_s{path};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, (dir_ + "/.stdin").c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, (dir_ + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, (dir_ + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&fa, dir_.c_str());
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Program() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait();
    }
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }

  // True while the program has not ended.
  bool running() {
    if (pid_ <= 0) return false;
    int st = 0;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return false;
  }

  void signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
  }

  // Waits for the end; answers the exit status (-1 when it did not exit).
  int wait() {
    if (pid_ > 0) {
      int st = 0;
      while (waitpid(pid_, &st, 0) < 0 && errno == EINTR) {
      }
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
      pid_ = -1;
    }
    return status_;
  }

  std::string out() const { return slurp(dir_ + "/.stdout"); }
  std::string err() const { return slurp(dir_ + "/.stderr"); }

 private:
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  std::string dir_;   // working directory, and where the output files lie
  pid_t pid_ = -1;    // the running program, -1 once waited for
  int status_ = -1;   // its exit status once it ended
};

}  // namespace servertest
