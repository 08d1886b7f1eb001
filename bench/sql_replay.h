// What the two sources of bench_sql_replay share: the clock, and the
// sketch of bench/sql_sketch.cc that bench/sql_replay.cc runs for -sketch.
#pragma once

#include <ctime>
#include <string>

#include "sql_record.h"

namespace sqlrec {

// The clock's reading (CLOCK_MONOTONIC, CLOCK_PROCESS_CPUTIME_ID), seconds.
inline double now(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// -sketch PREFIX: a two-table rewrite of the policy whose objects' names
// hold `prefix`, from a capture of an optimize of mode 3 (see
// bench/sql_sketch.cc); the database at `path` as that run found it.
// Prints "WALL CPU"; with `report`, where the time went into that file.
int sketch(const std::string& path, const std::string& prefix, Reader in, const char* report);

}  // namespace sqlrec
