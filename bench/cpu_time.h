// Wall time and processor time of a stretch of a benchmark's work, for the
// benchmarks that time our side and its peer in one process: the
// processor time is the whole process's (user + system, every thread), so
// work that leans on a second thread counts whole, and a machine busy with
// other work stretches it less than the wall time.
#pragma once

#include <chrono>
#include <ctime>

namespace benchtime {

// Processor time of this process so far, seconds.
inline double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Started when made (or by restart): wall() and cpu() are the seconds
// since, of each kind.
class Stopwatch {
 public:
  Stopwatch() { restart(); }
  void restart() {
    cpu0_ = cpu_seconds();
    t0_ = std::chrono::steady_clock::now();
  }
  double wall() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0_).count(); }
  double cpu() const { return cpu_seconds() - cpu0_; }

 private:
  std::chrono::steady_clock::time_point t0_;
  double cpu0_ = 0;
};

}  // namespace benchtime
