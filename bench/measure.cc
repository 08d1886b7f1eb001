// Runs one program and measures it from outside, for the benchmark
// scripts (bench/index_common.sh):
//
//   bench_measure OUTFILE PROGRAM [ARG...]
//
// Starts PROGRAM with its arguments (no shell), waits for it with wait4 and
// writes one line into OUTFILE: "REAL USER SYS PEAK", the wall time from the
// fork to the end of the wait, the processor time of the program and of the
// children it waited for (user and system, seconds to the millisecond), and
// its peak resident memory in KiB (the rusage's ru_maxrss).  Nothing runs
// beside the program while it runs: the peak is read once, from the
// kernel's own figure, after the end.  The program's standard streams are
// those of bench_measure.  Exit status: the program's (128 + the signal when
// a signal ended it); 127 when it could not be started, 2 for a bad call.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

double now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_measure OUTFILE PROGRAM [ARG...]\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 2;
  }
  const double start = now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    return 2;
  }
  if (pid == 0) {
    std::fclose(out);
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  pid_t w;
  while ((w = wait4(pid, &status, 0, &ru)) < 0 && errno == EINTR) {
  }
  const double wall = now() - start;
  if (w < 0) {
    std::perror("wait4");
    return 2;
  }
  std::fprintf(out, "%.3f %.3f %.3f %ld\n", wall, seconds(ru.ru_utime), seconds(ru.ru_stime), ru.ru_maxrss);
  std::fclose(out);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
