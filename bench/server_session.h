// A server session as drserver starts one, for the benchmarks that drive
// the engine in-process (bench/query, bench/theme, bench/lingreq).
#pragma once

#include "components/drcregister.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/kernel_handle.h"

namespace benchsession {

// Makes a kernel handle into *kh, registers the components and logs on as
// `connect` ("user/password@database"); the connect text is not kept.
// nullptr, or what failed ("no kernel handle", "registration", "logon"),
// with *kh set once it was made.
inline const char* start(const char* connect, KernelHandle** kh) {
  *kh = nullptr;
  if (dracncreate(kh) != 0) return "no kernel handle";
  if (drcregister() != 0) return "registration";
  (*kh)->connect_text = connect;
  const int rc = dracnstart(*kh);
  (*kh)->connect_text = nullptr;
  return rc == 0 ? nullptr : "logon";
}

}  // namespace benchsession
