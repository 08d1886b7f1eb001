// The fault-injection hook (see fault.h): one armed fault per process.
#include "platform/db/call/fault.h"

#include <atomic>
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

// Whether a fault is armed, read without the lock: every execute and
// fetch asks, and almost never is one armed.  Set under the lock.
std::atomic<bool> armed_any{false};

}  // namespace

void fault_arm(FaultPoint point, int nth, int code) {
  std::lock_guard<std::mutex> lock(fault_mutex());
  armed() = Armed{nth > 0 && code != 0, point, nth, code};
  armed_any.store(armed().on, std::memory_order_release);
}

void fault_clear() {
  std::lock_guard<std::mutex> lock(fault_mutex());
  armed() = Armed{};
  armed_any.store(false, std::memory_order_release);
}

int fault_take(FaultPoint point) {
  if (!armed_any.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(fault_mutex());
  Armed& a = armed();
  if (!a.on || a.point != point) return 0;
  if (--a.remaining > 0) return 0;
  int code = a.code;
  a = Armed{};
  armed_any.store(false, std::memory_order_release);
  return code;
}

}  // namespace vdb
