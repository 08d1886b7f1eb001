// The thread table of the URL datastore's workers: one per process.
//
//   slots[256]  a std::thread each, or empty; `next` the next free slot
//   live        workers started and not yet taken by drshwait
//   done        (slot, answer) of every worker that has finished, in the
//               order they finished
//
// A worker runs its procedure, queues its answer and returns; drshwait
// takes the first queued answer, joins that worker and empties its slot.
// The answer is a pointer (the fetch record), which no thread exit code
// could carry.  Every thread is joined before its slot is reused, so no
// joinable std::thread is ever destroyed; the table itself is never
// destroyed, so workers left at process exit end with the process.
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "document/drsurl.h"

namespace {

struct Table {
  std::mutex sem;  // guards the slots, live and next (only the caller's thread takes it)
  std::array<std::thread, kDrshSlots> slots;
  std::uint32_t live = 0;
  int next = 0;
  std::mutex qm;  // guards done
  std::condition_variable qcv;
  std::deque<std::pair<int, void*>> done;
  std::mutex lock1, lock2;
  bool made = false;  // the locks exist (between drshinit and drshclose)
};

Table& table() {
  static Table* t = new Table;  // never destroyed: see above
  return *t;
}

void run(int slot, DrshProc proc, void* arg) {
  void* answer = nullptr;
  try {
    answer = proc(arg);
  } catch (...) {
    answer = nullptr;
  }
  Table& t = table();
  {
    std::lock_guard<std::mutex> g(t.qm);
    t.done.emplace_back(slot, answer);
  }
  t.qcv.notify_one();
}

}  // namespace

int drshinit() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.sem);
  if (t.live != 0) return kDrsuFailThread;
  t.made = true;
  return kDrsuOk;
}

int drshclose() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.sem);
  t.made = false;
  return kDrsuOk;
}

int drshspawn(DrshProc proc, void* arg) {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.sem);
  if (t.live >= static_cast<std::uint32_t>(kDrshSlots) || t.next >= kDrshSlots) return kDrsuFailThread;
  const int slot = t.next;
  try {
    t.slots[static_cast<std::size_t>(slot)] = std::thread(run, slot, proc, arg);
  } catch (const std::system_error&) {
    return kDrsuFailThread;
  }
  ++t.live;
  int n = (slot + 1) % kDrshSlots;
  while (n != slot && t.slots[static_cast<std::size_t>(n)].joinable()) n = (n + 1) % kDrshSlots;
  t.next = n == slot ? kDrshSlots : n;
  return kDrsuOk;
}

int drshwait(void** result) {
  if (result == nullptr) return kDrsuFailThread;
  Table& t = table();
  std::lock_guard<std::mutex> g(t.sem);
  if (t.live == 0) return kDrsuFailThread;
  std::pair<int, void*> got;
  {
    std::unique_lock<std::mutex> q(t.qm);
    while (t.done.empty()) t.qcv.wait_for(q, std::chrono::milliseconds(1000));
    got = t.done.front();
    t.done.pop_front();
  }
  std::thread& th = t.slots[static_cast<std::size_t>(got.first)];
  if (th.joinable()) th.join();
  th = std::thread();
  t.next = got.first;
  --t.live;
  *result = got.second;
  return kDrsuOk;
}

int drshlock(int n) {
  Table& t = table();
  if (!t.made || (n != 1 && n != 2)) return kDrsuFailThread;
  (n == 1 ? t.lock1 : t.lock2).lock();
  return kDrsuOk;
}

int drshunlock(int n) {
  Table& t = table();
  if (!t.made || (n != 1 && n != 2)) return kDrsuFailThread;
  (n == 1 ? t.lock1 : t.lock2).unlock();
  return kDrsuOk;
}

std::uint32_t drshlive() {
  Table& t = table();
  std::lock_guard<std::mutex> g(t.sem);
  return t.live;
}
