// The program runner of the test support library.  The child's standard
// streams are anonymous in-memory files (memfd): the input is written
// before the start and the outputs are read at their own offsets, so
// neither side can block on a full pipe and the bytes arrive exactly.
#include "support/program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Handed to posix_spawn so the child gets the test's own environment.
extern char** environ;

namespace support {
namespace {

// An anonymous file, closed in the child at exec unless duplicated onto a
// standard stream; -1 when none can be made.
int anonymous_file(const char* name) { return memfd_create(name, MFD_CLOEXEC); }

// Partial writes are continued and EINTR retried; an error or a zero-byte write answers false.
bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  // Rewinds because the child shares this file offset through dup2 and must read the input from
  // its start.
  return lseek(fd, 0, SEEK_SET) == 0;
}

// Everything written into `fd` so far, from its start.  pread leaves the
// file offset, which the program shares, where the program's writes put it.
std::string read_all(int fd) {
  std::string out;
  if (fd < 0) return out;
  char buf[65536];
  for (;;) {
    // Each pass reads at offset out.size(), so reading goes on where the last pass ended; it stops
    // at the end (0) or on an error.
    const ssize_t n = pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

}  // namespace

Program::Program(const std::vector<std::string>& argv, std::string_view input, const std::string& dir) {
  // Checked before any file is made, so nothing needs closing on this path.
  if (argv.empty() || argv[0].empty()) {
    failure_ = "no program to run";
    return;
  }
  in_ = anonymous_file("stdin");
  out_ = anonymous_file("stdout");
  err_ = anonymous_file("stderr");
  if (in_ < 0 || out_ < 0 || err_ < 0 || !write_all(in_, input)) {
    failure_ = std::string("cannot set up the standard streams: ") + std::strerror(errno);
    return;
  }

  std::vector<char*> args;
  // posix_spawn takes char* pointers; the strings of argv outlive the call, so the pointers stay
  // valid.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies made by dup2 do not carry close-on-exec, so these three streams survive exec while
  // the originals close in the child.
  posix_spawn_file_actions_adddup2(&actions, in_, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_, STDERR_FILENO);
  // The directory change happens in the child before exec, so the test's own working directory
  // never changes.
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  // posix_spawn answers an error number instead of setting errno, hence strerror(rc) below.
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    failure_ = "cannot run " + argv[0] + ": " + std::strerror(rc);
    return;
  }
  // Set only on success, so wait() and the destructor leave a program that never started alone.
  pid_ = pid;
  started_ = true;
}

Program::~Program() {
  // Killing and waiting reaps the child; the files are closed only after that, so the outputs stay
  // readable until the object ends.
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    wait();
  }
  for (int fd : {in_, out_, err_})
    if (fd >= 0) close(fd);
}

void Program::ended(int status) {
  pid_ = -1;
  // At most one of the two holds, so status_ stays -1 when a signal ended the program.
  if (WIFEXITED(status)) status_ = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) signal_ = WTERMSIG(status);
}

bool Program::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG makes 0 mean still running; any answer other than the child's pid (an error) drops
  // pid_ so it is never waited on again.
  const pid_t r = waitpid(pid_, &status, WNOHANG);
  if (r == 0) return true;
  if (r == pid_)
    ended(status);
  else
    pid_ = -1;
  return false;
}

void Program::signal(int sig) {
  if (pid_ > 0) kill(pid_, sig);
}

bool Program::pause() {
  // SIGSTOP cannot be caught or ignored; WUNTRACED lets waitpid report the stop, and an end seen
  // instead is recorded through ended().
  if (pid_ <= 0 || kill(pid_, SIGSTOP) != 0) return false;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WUNTRACED);
    if (r < 0 && errno == EINTR) continue;
    if (r == pid_ && WIFSTOPPED(status)) return true;
    if (r == pid_)
      ended(status);
    else
      pid_ = -1;
    return false;
  }
}

void Program::resume() {
  if (pid_ > 0) kill(pid_, SIGCONT);
}

bool kill_when(Program& p, const std::function<bool()>& reached, int most, int step_us) {
  // Its answer is ignored; only the side effect of the first look matters.
  reached();  // a first look while it runs: the reader logs on now
  // Stops after `most` looks or as soon as the program has ended by itself, which answers false.
  for (int i = 0; i < most && p.running(); ++i) {
    if (!p.pause()) return false;
    if (reached()) {
      p.signal(SIGKILL);
      p.resume();  // a stopped process ends at SIGKILL without it; harmless
      p.wait();
      return p.end_signal() == SIGKILL;
    }
    p.resume();
    // The program runs unpaused this long before the next look.
    usleep(static_cast<useconds_t>(step_us));
  }
  return false;
}

int Program::wait() {
  if (pid_ > 0) {
    int status = 0;
    pid_t r;
    // Retries only on EINTR; any other failure drops pid_ below.
    while ((r = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid_)
      ended(status);
    else
      pid_ = -1;
  }
  return status_;
}

std::string Program::out() const { return read_all(out_); }
std::string Program::err() const { return read_all(err_); }

std::vector<std::string> built_argv(std::string_view name, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {built_program(name)};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

ProgramRun run_program(const std::vector<std::string>& argv, std::string_view input, const std::string& dir) {
  ProgramRun r;
  Program p(argv, input, dir);
  if (!p.started()) {
    r.err = p.failure();
    return r;
  }
  r.status = p.wait();
  r.signal = p.end_signal();
  r.out = p.out();
  r.err = p.err();
  return r;
}

ProgramRun run_on_terminal(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& dir) {
  ProgramRun r;
  if (argv.empty() || argv[0].empty()) {
    r.err = "no program to run";
    return r;
  }
  // O_NOCTTY keeps the test process from taking this terminal as its controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  char name[128] = "";
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    r.err = std::string("cannot make a terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return r;
  }
  // The terminal side is opened here so its mode is set before the child starts and applies to its
  // first write.
  const int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios mode{};
  if (slave < 0 || tcgetattr(slave, &mode) != 0) {
    r.err = std::string("cannot open the terminal: ") + std::strerror(errno);
    if (slave >= 0) close(slave);
    close(master);
    return r;
  }
  mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // "\n" stays "\n"
  tcsetattr(slave, TCSANOW, &mode);

  std::vector<char*> args, vars;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& v : env) vars.push_back(const_cast<char*>(v.c_str()));
  vars.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a program that reads input sees end of file at once instead of
  // waiting on the terminal.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, slave, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy must go before reading, or the parent itself would hold the terminal and the
  // read loop would never see its end.
  close(slave);
  if (rc != 0) {
    r.err = "cannot run " + argv[0] + ": " + std::strerror(rc);
    close(master);
    return r;
  }
  // Read until the last holder of the terminal closes it (EIO).
  char buf[65536];
  for (;;) {
    const ssize_t n = read(master, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // On Linux a read answers EIO once no process holds the terminal side, and that error ends the
    // loop here.
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
  }
  close(master);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // r.status stays -1 when a signal ended the program.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

std::string built_program(std::string_view name) {
  // When DOVRANE_BIN is unset the path is empty, and Program then fails with "no program to run"
  // because argv[0] is empty.
  const char* bin = std::getenv("DOVRANE_BIN");
  return bin == nullptr ? std::string() : std::string(bin) + "/" + std::string(name);
}

ProgramRun run_built_program(std::string_view name, const std::vector<std::string>& args, std::string_view input,
                             const std::string& dir) {
  return run_program(built_argv(name, args), input, dir);
}

int run_vlm(const std::vector<std::string>& args, std::string_view input, std::string* out, std::string* err) {
  // The status is -1 when the program never started, with the reason in *err.
  ProgramRun r = run_built_program("vlm", args, input);
  if (out != nullptr) *out = r.out;
  if (err != nullptr) *err = r.err;
  return r.status;
}

}  // namespace support
