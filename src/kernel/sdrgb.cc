// The operating-system layer (sdrgb) on POSIX: descriptors, temporary
// files made with mkstemp, programs started with fork and execve from an
// argument vector, sorted directory listings and file attributes.
//
// Running a program: a program that cannot be executed (or whose files
// cannot be set up) is reported by the child through a close-on-exec pipe
// before it ends, which is the "could not run" answer -1; a program that
// ran answers its exit status, or 128 plus the signal that ended it, the
// convention of the shells, so that a killed program still reads as a
// failure to callers that test for non-zero.  The child asks the kernel
// for SIGKILL when the thread that started it ends, so a caller killed
// outright (kill -9) leaves no program running; the thread waits for the
// program, so only its death sends the signal.
//
// The limits: the CPU-time limit is set on the child (prlimit, soft at the
// limit, hard a second later: the kernel sends SIGXCPU, then SIGKILL), and
// the parent keeps the wall-clock limit, polling the child's pidfd and its
// standard-error pipe until the deadline, then killing the child's process
// group (a converter that is a script must not leave its hung helper
// behind).  The pipe is read while the program runs, so a program that
// writes much on standard error never blocks on a full pipe; after the
// child is reaped, what is left in the pipe is taken without waiting (a
// helper that outlived it may hold the pipe open).
//
// A run ended by SIGINT, SIGTERM or SIGHUP (an operator's interrupt, a
// service stopped) leaves neither the temporary files made here (copies
// of documents among them) nor the programs started here: the files not
// yet removed and the programs not yet reaped are kept in fixed tables,
// and a handler of those signals, set where the signal's action is the
// default one (a caller's own handling, such as the server loop's, stays),
// kills each program's process group, removes the files and ends the
// process by the same signal, as the default action would have.
#include "kernel/sdrgb.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "platform/core/env.h"
#include "platform/core/heap.h"

extern char** environ;

namespace {

// Suffix that mkstemp replaces with a unique part.
constexpr char kUniqueSuffix[] = "XXXXXX";

// The directory for temporary files when the caller names none.
const char* temp_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && dir[0] != '\0' ? dir : "/tmp";
}

constexpr int kDefaultSeconds = 60;  // both limits when ZYN_CONVERT_SECONDS is not set

// What a run ended by a signal must not leave behind (see the file
// comment).  A file slot is free (0), being filled (1) or names a file to
// remove (2); the slots change under `left_lock`, and the handler, which
// takes no lock, reads only the names of slots in state 2.  A program slot
// holds the pid (its process group) of a program not yet reaped, or 0.
// More files or programs at once than the slots hold are not tracked.
constexpr int kLeftSlots = 32;
struct LeftFile {
  std::atomic<int> state{0};
  char name[kSdrgbPathSize];
};
LeftFile left_files[kLeftSlots];
std::atomic<pid_t> left_programs[kLeftSlots];
std::mutex left_lock;
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only calls that are safe in a signal handler.  SA_RESETHAND has made the
// signal's action the default one again: raised here, it ends the process
// once the handler returns.
void end_cleanly(int sig) {
  const int saved = errno;
  for (std::atomic<pid_t>& program : left_programs)
    if (const pid_t pid = program.load(); pid > 0) ::kill(-pid, SIGKILL);
  for (LeftFile& file : left_files)
    if (file.state.load() == 2) ::unlink(file.name);
  errno = saved;
  ::raise(sig);
}

// Sets end_cleanly for each of kEndSignals whose action is the default.
void arm_end_signals() {
  for (const int sig : kEndSignals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = end_cleanly;
    sigemptyset(&sa.sa_mask);
    for (const int other : kEndSignals) sigaddset(&sa.sa_mask, other);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

void keep_file(const char* name) {
  if (std::strlen(name) >= kSdrgbPathSize) return;
  std::lock_guard<std::mutex> lock(left_lock);
  arm_end_signals();
  for (LeftFile& file : left_files) {
    if (file.state.load() != 0) continue;
    file.state.store(1);
    std::strcpy(file.name, name);
    file.state.store(2);
    return;
  }
}

void drop_file(const char* name) {
  std::lock_guard<std::mutex> lock(left_lock);
  for (LeftFile& file : left_files)
    if (file.state.load() == 2 && std::strcmp(file.name, name) == 0) {
      file.state.store(0);
      return;
    }
}

void keep_program(pid_t pid) {
  std::lock_guard<std::mutex> lock(left_lock);
  arm_end_signals();
  for (std::atomic<pid_t>& program : left_programs)
    if (program.load() == 0) {
      program.store(pid);
      return;
    }
}

void drop_program(pid_t pid) {
  std::lock_guard<std::mutex> lock(left_lock);
  for (std::atomic<pid_t>& program : left_programs)
    if (program.load() == pid) {
      program.store(0);
      return;
    }
}

// A descriptor closed when it leaves scope (-1: none).
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Ends a child that cannot run its program, telling the parent why.
[[noreturn]] void failed(int report_fd) {
  const int e = errno;
  [[maybe_unused]] const ssize_t n = ::write(report_fd, &e, sizeof e);
  ::_exit(127);
}

// The child's side of start_child, from fork to execve: only calls that
// are safe after a fork of a threaded process.  A process group of its
// own, so that a kill at a limit reaches what it starts too; SIGKILL when
// the starting thread ends; no signal handler of the parent's (ignored
// signals stay ignored); standard input from /dev/null, standard output
// into `stdout_path` when given, standard error onto `stderr_fd` when
// given.  A step that fails writes its errno into `report_fd` and ends the
// child: the program never runs.
[[noreturn]] void child(char* const* argv, const char* stdout_path, int stderr_fd, int report_fd, pid_t parent,
                        const sigset_t* mask) {
  const auto fail = [&report_fd]() { failed(report_fd); };
  if (::setpgid(0, 0) != 0 || ::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) fail();
  // The parent died before the request took hold: no signal will come.
  if (::getppid() != parent) ::_exit(127);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN || old.sa_handler == SIG_DFL) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(sig, &dfl, nullptr);
  }
  // The descriptors kept must not sit where standard input, output or
  // error go.
  if (report_fd < 3 && (report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, 3)) < 0) ::_exit(127);
  if (stderr_fd >= 0 && stderr_fd < 3 && (stderr_fd = ::fcntl(stderr_fd, F_DUPFD_CLOEXEC, 3)) < 0) fail();
  const auto onto = [&](int fd, int target) {
    if (fd < 0) fail();
    if (fd != target) {
      if (::dup2(fd, target) < 0) fail();
      ::close(fd);
    }
  };
  onto(::open("/dev/null", O_RDONLY), 0);
  if (stdout_path != nullptr) onto(::open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
  // The copy on 2 is inherited; the pipe's own ends, close-on-exec, are not.
  if (stderr_fd >= 0 && ::dup2(stderr_fd, 2) < 0) fail();
  ::sigprocmask(SIG_SETMASK, mask, nullptr);
  ::execve(argv[0], argv, environ);
  failed(report_fd);
}

// Starts argv[0] with `argv` (null-terminated) as `child` sets it up: its
// pid, or -1 when it cannot run (the child has then been reaped).
pid_t start_child(char* const* argv, const char* stdout_path, int stderr_fd) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  OwnedFd report_read{fds[0]}, report_write{fds[1]};
  // No signal handler may run in the child before it is reset.
  sigset_t all, old;
  ::sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &old);
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) child(argv, stdout_path, stderr_fd, report_write.fd, parent, &old);
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (pid < 0) return -1;
  report_write.reset();
  // The pipe closes at the execve (or the child's end): an errno read
  // means the program never ran.
  int e = 0;
  ssize_t n;
  while ((n = ::read(report_read.fd, &e, sizeof e)) < 0 && errno == EINTR) {
  }
  if (n == 0) return pid;
  // Ended, or (a pipe that could not be read) stopped here.
  ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

// Takes what the pipe `fd` holds now into the report (the first
// kSdrgbErrorKeep bytes kept, the rest dropped): false at its end or on an
// error, true while it may still bring more.
bool take_errors(int fd, SdrgbReport* report) {
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0) return false;
    const std::size_t room = kSdrgbErrorKeep - report->error_len;
    const std::size_t keep = static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room;
    std::memcpy(report->error + report->error_len, buf, keep);
    report->error_len += keep;
  }
}

// Waits for child `pid` (leader of its own process group) for at most
// `seconds`, reading its standard error from `errfd` (-1: none) into
// `report` meanwhile, and kills the group when the time is up.  *status
// and *cpu (OUT) the wait status and the CPU seconds the child used; *late
// (OUT) true when the wall-clock limit killed it.  False when the child
// cannot be waited for.
bool wait_limited(pid_t pid, int seconds, int errfd, SdrgbReport* report, int* status, double* cpu, bool* late) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  OwnedFd pidfd{static_cast<int>(::syscall(SYS_pidfd_open, pid, 0))};
  bool reading = errfd >= 0;
  *late = false;
  rusage usage{};
  for (;;) {
    const pid_t w = ::wait4(pid, status, *late ? 0 : WNOHANG, &usage);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;  // reaped elsewhere (SIGCHLD ignored): nothing is left to stop
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(-pid, SIGKILL);
      *late = true;
      continue;
    }
    pollfd p[2];
    nfds_t n = 0;
    if (pidfd.fd >= 0) p[n++] = {pidfd.fd, POLLIN, 0};
    if (reading) p[n++] = {errfd, POLLIN, 0};
    // Without a pidfd (an old kernel) the loop looks again shortly.
    const long wait_ms = pidfd.fd >= 0 ? std::min<long>(left.count(), 1000) : std::min<long>(left.count(), 10);
    if (n == 0) {
      ::usleep(static_cast<useconds_t>(wait_ms) * 1000);
      continue;
    }
    if (::poll(p, n, static_cast<int>(wait_ms)) > 0 && reading && (p[n - 1].revents & (POLLIN | POLLHUP | POLLERR))) {
      reading = take_errors(errfd, report);
    }
  }
  if (reading) take_errors(errfd, report);  // non-blocking: what is there now
  *cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return true;
}

}  // namespace

int sdrgbseconds() {
  char buf[32];
  if (plat::platenv("ZYN_CONVERT_SECONDS", buf, sizeof buf, nullptr) <= 0) return kDefaultSeconds;
  const std::int32_t n = plat::platatoi(buf, sizeof buf);
  return n > 0 ? n : kDefaultSeconds;
}

int sdrgbopen(KernelHandle*, const char* path, int flags, int mode) {
  if (path == nullptr) return -1;
  return ::open(path, flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

ssize_t sdrgbread(KernelHandle*, int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : n;
}

ssize_t sdrgbwrite(KernelHandle*, int fd, const void* data, std::size_t count) {
  ssize_t n;
  do {
    n = ::write(fd, data, count);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? -1 : n;
}

int sdrgbclose(KernelHandle*, int fd) { return ::close(fd) == 0 ? 0 : -1; }

char* sdrgbtempnam(KernelHandle*, const char* directory, const char* prefix) {
  const char* dir = directory != nullptr && directory[0] != '\0' ? directory : temp_directory();
  if (prefix == nullptr) prefix = "";
  std::size_t dlen = std::strlen(dir);
  const char* sep = dir[dlen - 1] == '/' ? "" : "/";
  std::size_t total = dlen + std::strlen(sep) + std::strlen(prefix) + sizeof kUniqueSuffix;
  auto* name = static_cast<char*>(std::malloc(total));
  if (name == nullptr) return nullptr;
  std::snprintf(name, total, "%s%s%s%s", dir, sep, prefix, kUniqueSuffix);
  // Made atomically with mode 0600: nobody can create or link it first.
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd < 0) {
    std::free(name);
    return nullptr;
  }
  ::close(fd);
  keep_file(name);
  return name;
}

int sdrgbfree(KernelHandle*, char* name) {
  std::free(name);
  return 0;
}

int sdrgbunlink(KernelHandle*, const char* path) {
  if (path != nullptr) {
    ::unlink(path);
    drop_file(path);
  }
  return 0;
}

int sdrgbdelete(KernelHandle* kh, char* name) {
  sdrgbunlink(kh, name);
  return sdrgbfree(kh, name);
}

int sdrgbreplace(KernelHandle*, const char* from, const char* to) {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (::chmod(from, 0666 & ~mask) != 0) return -1;
  if (std::rename(from, to) != 0) return -1;
  drop_file(from);
  return 0;
}

int sdrgbrun(KernelHandle*, std::span<const char* const> args, const char* stdout_path, SdrgbReport* report) {
  if (report != nullptr) {
    report->seconds = 0;
    report->stopped = kSdrgbEnded;
    report->error_len = 0;
  }
  if (args.empty() || args[0] == nullptr || args[0][0] == '\0') return -1;
  std::vector<char*> argv;
  try {
    argv.reserve(args.size() + 1);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  for (const char* a : args) {
    if (a == nullptr) return -1;
    argv.push_back(const_cast<char*>(a));  // execve does not change them
  }
  argv.push_back(nullptr);

  // The pipe of standard error: the parent reads without ever blocking.
  OwnedFd err_read, err_write;
  if (report != nullptr) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
    err_read.fd = fds[0];
    err_write.fd = fds[1];
    if (::fcntl(err_read.fd, F_SETFL, O_NONBLOCK) != 0) return -1;
  }
  const int seconds = sdrgbseconds();
  const pid_t pid = start_child(argv.data(), stdout_path, err_write.fd);
  if (pid < 0) return -1;
  keep_program(pid);
  err_write.reset();  // the child holds its own copy: the pipe ends with it
  // The hard limit a second later ends a program that ignores SIGXCPU;
  // the wall-clock limit still holds when this fails.
  const rlimit cpu_limit{static_cast<rlim_t>(seconds), static_cast<rlim_t>(seconds) + 1};
  ::prlimit(pid, RLIMIT_CPU, &cpu_limit, nullptr);

  SdrgbReport none{};
  SdrgbReport* into = report != nullptr ? report : &none;
  int status = 0;
  double cpu = 0;
  bool late = false;
  const bool waited = wait_limited(pid, seconds, err_read.fd, into, &status, &cpu, &late);
  drop_program(pid);
  if (!waited) return -1;
  into->seconds = seconds;
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    if (late) {
      into->stopped = kSdrgbStopClock;
    } else if (sig == SIGXCPU || (sig == SIGKILL && cpu >= seconds)) {
      into->stopped = kSdrgbStopCpu;
    }
    return 128 + sig;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return -1;
}

int sdrgbrun(KernelHandle* kh, std::initializer_list<const char*> args, const char* stdout_path, SdrgbReport* report) {
  return sdrgbrun(kh, std::span<const char* const>(args.begin(), args.size()), stdout_path, report);
}

int sdrgbsaid(KernelHandle* kh, const char* program, const SdrgbReport* report) {
  if (kh == nullptr || report == nullptr) return 0;
  const char* name = program != nullptr ? program : "";
  if (const char* slash = std::strrchr(name, '/'); slash != nullptr) name = slash + 1;
  int pushed = 0;
  std::size_t at = 0;
  const std::size_t len = std::min(report->error_len, kSdrgbErrorKeep);
  while (at < len && pushed < kSdrgbSaidLines) {
    const char* nl = static_cast<const char*>(std::memchr(report->error + at, '\n', len - at));
    const std::size_t end = nl != nullptr ? static_cast<std::size_t>(nl - report->error) : len;
    char line[kSdrgbSaidBytes + 1];
    std::size_t n = 0;
    bool words = false;
    for (std::size_t i = at; i < end && n < kSdrgbSaidBytes; ++i) {
      const auto c = static_cast<unsigned char>(report->error[i]);
      line[n++] = c < 0x20 || c == 0x7F ? ' ' : c > 0x7F ? '?' : static_cast<char>(c);
      if (line[n - 1] != ' ') words = true;
    }
    while (n > 0 && line[n - 1] == ' ') --n;
    line[n] = '\0';
    if (words) {
      druepush(kh, 0, kSdrgbErrSaid, plat::kKindError, {plat::arg_text(name), plat::arg_text(line)});
      ++pushed;
    }
    at = end + 1;
  }
  if (report->stopped != kSdrgbEnded) {
    druepush(kh, 0, kSdrgbErrStopped, plat::kKindError, {plat::arg_text(name), plat::arg_int(report->seconds)});
    ++pushed;
  }
  return pushed;
}

int sdrgbisexe(KernelHandle*, const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) && ::access(path, X_OK) == 0 ? 0 : -1;
}

int sdrgblist(KernelHandle* kh, plat::Heap* heap, const char* directory, SdrgbEntry* first) {
  if (directory == nullptr || first == nullptr || sdrgbisdir(directory) != 1) return 1;
  std::size_t dlen = std::strlen(directory);
  const char* sep = dlen > 0 && directory[dlen - 1] == '/' ? "" : "/";
  std::size_t head = dlen + std::strlen(sep);
  if (head + 1 >= kSdrgbPathSize) return 1;  // no room for any name

  DIR* dir = ::opendir(directory);  // opened close-on-exec by the C library
  if (dir == nullptr) return 1;
  std::vector<std::string> names;
  try {
    while (const dirent* d = ::readdir(dir)) {
      // A name that does not fit is left out, never cut.
      if (head + std::strlen(d->d_name) < kSdrgbPathSize) names.emplace_back(d->d_name);
    }
  } catch (const std::bad_alloc&) {
    ::closedir(dir);
    return 1;  // no memory to gather the names
  }
  ::closedir(dir);
  if (names.empty()) return 1;
  // The directory's own order is arbitrary; sorted runs are repeatable.
  std::sort(names.begin(), names.end());

  SdrgbEntry* entry = first;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      auto* next =
          static_cast<SdrgbEntry*>(kh->heaps->allocate_zeroed(heap, 1, sizeof(SdrgbEntry), __FILE__, __LINE__));
      if (next == nullptr) {
        entry->next = nullptr;
        return 2;
      }
      entry->next = next;
      entry = next;
    }
    std::snprintf(entry->path, sizeof entry->path, "%s%s%s", directory, sep, names[i].c_str());
    entry->next = nullptr;
  }
  return 0;
}

int sdrgbisdir(const char* path) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) return 255;
  return S_ISDIR(st.st_mode) ? 1 : 0;
}

int sdrgbstat(const char* path, std::int64_t* size, std::int64_t* mtime) {
  struct stat st;
  if (path == nullptr || ::stat(path, &st) != 0) {
    *size = -1;
    *mtime = -1;
    return 1;
  }
  *size = st.st_size;
  *mtime = st.st_mtime;
  return 0;
}

namespace {

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

}  // namespace

int sdrgbclaim(KernelHandle*, const char* path, SdrgbClaim* claim) {
  claim->fd = -1;
  if (path == nullptr) return -1;
  // Not blocking: a FIFO named here must not hold the caller at its open.
  // Not following a link: the file taken is the one the folder holds.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT ? 1 : errno == ELOOP ? 2 : -1;
  struct stat held;
  if (::fstat(fd, &held) != 0) {
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(held.st_mode)) {
    ::close(fd);
    return 2;
  }
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    const bool busy = errno == EWOULDBLOCK;
    ::close(fd);
    return busy ? 1 : -1;
  }
  // Another holder may have deleted or replaced the file between our open
  // and our lock: then the name no longer leads to what is locked.
  struct stat named;
  if (::fstat(fd, &held) != 0 || held.st_nlink == 0 || ::stat(path, &named) != 0 || named.st_dev != held.st_dev ||
      named.st_ino != held.st_ino) {
    ::close(fd);
    return 1;
  }
  claim->fd = fd;
  claim->size = held.st_size;
  claim->mtime_ns = mtime_ns(held);
  return 0;
}

int sdrgbchanged(KernelHandle*, const SdrgbClaim* claim) {
  struct stat st;
  if (claim->fd < 0 || ::fstat(claim->fd, &st) != 0) return 1;
  return st.st_size != claim->size || mtime_ns(st) != claim->mtime_ns ? 1 : 0;
}

void sdrgbrelease(KernelHandle*, SdrgbClaim* claim) {
  if (claim->fd >= 0) ::close(claim->fd);
  claim->fd = -1;
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The folder part of `path` ("." for a bare name).
std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Renames `from` to `to` unless `to` exists (then -1 with EEXIST).  A file
// system that cannot refuse atomically is asked whether `to` exists first.
int move_new(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  struct stat st;
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from, to);
}

}  // namespace

int sdrgbremovable(KernelHandle*, const char* path) {
  if (path == nullptr) return EINVAL;
  const std::string folder = folder_of(path);
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return errno;
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return errno;
  // In a sticky folder (/tmp) only the owner of the file or of the folder
  // removes a file; root is let through as the system lets it.
  const uid_t me = ::geteuid();
  if ((dir.st_mode & S_ISVTX) != 0 && me != 0 && me != dir.st_uid) {
    struct stat file;
    if (::lstat(path, &file) != 0) return errno;
    if (file.st_uid != me) return EPERM;
  }
  return 0;
}

int sdrgbsame(KernelHandle*, int fd, const SdrgbClaim* claim) {
  struct stat a, b;
  if (fd < 0 || claim->fd < 0 || ::fstat(fd, &a) != 0 || ::fstat(claim->fd, &b) != 0) return 1;
  return same_file(a, b) ? 0 : 1;
}

int sdrgbremove(KernelHandle*, const char* path, const SdrgbClaim* claim, int* error, char** aside) {
  *error = 0;
  *aside = nullptr;
  struct stat held, named;
  if (path == nullptr || claim->fd < 0 || ::fstat(claim->fd, &held) != 0) return 1;
  if (::lstat(path, &named) != 0) {
    if (errno == ENOENT) return 1;
    *error = errno;
    return -1;
  }
  if (!same_file(named, held)) return 1;

  // Unlinking the name would remove whatever it names at that moment.
  // Moved aside first, the file is looked at under a name no writer uses.
  const std::string folder = folder_of(path);
  std::string moved;
  for (int n = 0;; ++n) {
    moved = folder + (folder == "/" ? "" : "/") + ".drbg-" + std::to_string(::getpid()) + "-" + std::to_string(n);
    if (move_new(path, moved.c_str()) == 0) break;
    if (errno == ENOENT) return 1;  // gone since the look above
    if (errno != EEXIST || n == 99) {
      *error = errno;
      return -1;
    }
  }
  struct stat now;
  if (::lstat(moved.c_str(), &now) == 0 && same_file(now, held)) {
    if (::unlink(moved.c_str()) == 0) return 0;
    *error = errno;
    if (move_new(moved.c_str(), path) != 0) *aside = ::strdup(moved.c_str());
    return -1;
  }
  // Another file took the name between the look and the move: it goes
  // back, unless yet another one has taken the name since.
  if (move_new(moved.c_str(), path) != 0) *aside = ::strdup(moved.c_str());
  return 1;
}
