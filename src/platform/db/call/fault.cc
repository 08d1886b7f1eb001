// The fault-injection hook (see fault.h): one armed fault per process.
#include "platform/db/call/fault.h"

#include <mutex>

namespace vdb {
namespace {

struct Armed {
  bool on = false;                        // a fault is armed
  FaultPoint point = FaultPoint::kFetch;  // where it fires
  int remaining = 0;                      // calls at `point` until it fires (1 = the next)
  int code = 0;                           // the code it answers
};

std::mutex& fault_mutex() {
  static std::mutex m;
  return m;
}

Armed& armed() {
  static Armed a;
  return a;
}

}  // namespace

void fault_arm(FaultPoint point, int nth, int code) {
  std::lock_guard<std::mutex> lock(fault_mutex());
  armed() = Armed{nth > 0 && code != 0, point, nth, code};
}

void fault_clear() {
  std::lock_guard<std::mutex> lock(fault_mutex());
  armed() = Armed{};
}

int fault_take(FaultPoint point) {
  std::lock_guard<std::mutex> lock(fault_mutex());
  Armed& a = armed();
  if (!a.on || a.point != point) return 0;
  if (--a.remaining > 0) return 0;
  int code = a.code;
  a = Armed{};
  return code;
}

}  // namespace vdb
