// The program runner of the test support library.  The child's standard
// streams are anonymous in-memory files (memfd): the input is written
// before the start, the outputs are read after the end, so neither side
// can block on a full pipe and the bytes arrive exactly.
#include "support/program.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace support {
namespace {

// An anonymous file, closed in the child at exec unless duplicated onto a
// standard stream; -1 when none can be made.
int anonymous_file(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return lseek(fd, 0, SEEK_SET) == 0;
}

// Everything written into `fd`, from its start.
std::string read_all(int fd) {
  std::string out;
  if (lseek(fd, 0, SEEK_SET) != 0) return out;
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Closes the descriptors it holds when it ends.
struct Descriptors {
  int in = -1, out = -1, err = -1;
  ~Descriptors() {
    for (int fd : {in, out, err})
      if (fd >= 0) close(fd);
  }
};

}  // namespace

ProgramRun run_program(const std::vector<std::string>& argv, std::string_view input, const std::string& dir) {
  ProgramRun r;
  if (argv.empty() || argv[0].empty()) {
    r.err = "no program to run";
    return r;
  }
  Descriptors fds;
  fds.in = anonymous_file("stdin");
  fds.out = anonymous_file("stdout");
  fds.err = anonymous_file("stderr");
  if (fds.in < 0 || fds.out < 0 || fds.err < 0 || !write_all(fds.in, input)) {
    r.err = std::string("cannot set up the standard streams: ") + std::strerror(errno);
    return r;
  }

  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds.in, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds.out, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, fds.err, STDERR_FILENO);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return r;
  }

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      r.err = std::string("cannot wait for ") + argv[0] + ": " + std::strerror(errno);
      return r;
    }
  }
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  r.out = read_all(fds.out);
  r.err = read_all(fds.err);
  return r;
}

std::string built_program(std::string_view name) {
  const char* bin = std::getenv("DOVRANE_BIN");
  return bin == nullptr ? std::string() : std::string(bin) + "/" + std::string(name);
}

ProgramRun run_built_program(std::string_view name, const std::vector<std::string>& args, std::string_view input,
                             const std::string& dir) {
  std::vector<std::string> argv = {built_program(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, input, dir);
}

int run_vlm(const std::vector<std::string>& args, std::string_view input, std::string* out, std::string* err) {
  ProgramRun r = run_built_program("vlm", args, input);
  if (out != nullptr) *out = r.out;
  if (err != nullptr) *err = r.err;
  return r.status;
}

}  // namespace support
