// The serve loop of the server program (see drsv.h and README.md).
//
// The loop reports the server as running in the registry, then takes one
// dispatcher message at a time (drmoob) and answers it: a reply
// (drmreply), or the error stack of the request (drmerror).  When nothing
// waits it sleeps -poll milliseconds.  SIGTERM or SIGINT end the loop
// after the current request, as does a STOP request from the user the
// server runs as.  A failing dispatcher (a poll or a reply that fails) is
// severe: the loop ends with 1 and the error stack says why.
#include <signal.h>
#include <time.h>

#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drasm.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "server/drsv.h"

namespace {

// Set by the signal handler: end after the current request.
volatile sig_atomic_t drsvstopping = 0;

void drsvsignal(int) { drsvstopping = 1; }

// Installs the handler for SIGTERM and SIGINT for its lifetime and puts the
// previous dispositions back afterwards.
class StopSignals {
 public:
  StopSignals() {
    drsvstopping = 0;
    struct sigaction sa {};
    sa.sa_handler = drsvsignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, &term_);
    sigaction(SIGINT, &sa, &intr_);
  }
  ~StopSignals() {
    sigaction(SIGTERM, &term_, nullptr);
    sigaction(SIGINT, &intr_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction term_ {};  // SIGTERM's disposition before
  struct sigaction intr_ {};  // SIGINT's disposition before
};

// Sleeps `ms` milliseconds; a signal cuts the sleep short.
void idle(std::int32_t ms) {
  timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
  nanosleep(&ts, nullptr);
}

// The name of a policy request, for 11440.
const char* requestname(std::int32_t command) {
  switch (static_cast<DrsvRequest>(command)) {
    case DrsvRequest::kIndex: return "index";
    case DrsvRequest::kSync: return "sync";
    case DrsvRequest::kOptimize: return "optimize";
    case DrsvRequest::kDrop: return "drop";
    case DrsvRequest::kQuery: return "query";
    case DrsvRequest::kTest: return "test";
    default: return nullptr;
  }
}

// Answers one request.  *stop is set for an accepted STOP.  Answers the
// send's result.
int answer(KernelHandle* kh, const DrsvRun* run, const DrmMessage* msg, DrmMessage* reply, std::int32_t served,
           bool* stop) {
  drmhead(kh, msg, reply);
  const std::string_view user(msg->user.data, msg->user.length);
  switch (static_cast<DrsvRequest>(msg->command)) {
    case DrsvRequest::kStop:
      // Only the user the server runs as may stop it.
      if (msg->user.indicator != 0 || user != run->login) {
        druepush(kh, 0, static_cast<int>(DrsvError::kNotAllowed), plat::kKindError, {plat::arg_text(run->login)});
        return drmerror(kh, reply);
      }
      *stop = true;
      drmsettext(kh, reply, 0, "STOPPING");
      return drmreply(kh, reply);
    case DrsvRequest::kStatus:
      drmsettext(kh, reply, 0, kh->session_name);
      drmsettext(kh, reply, 1, "RUN");
      drmsetint(kh, reply, 2, served);
      return drmreply(kh, reply);
    default: break;
  }
  if (const char* name = requestname(msg->command); name != nullptr) {
    druepush(kh, 0, static_cast<int>(DrsvError::kNotAvailable), plat::kKindError, {plat::arg_text(name)});
  } else {
    druepush(kh, 0, static_cast<int>(DrsvError::kUnknownRequest), plat::kKindError, {plat::arg_int(msg->command)});
  }
  return drmerror(kh, reply);
}

}  // namespace

int drsvserve(KernelHandle* kh, DrsvRun* run) {
  StopSignals signals;
  if (drasmupd(kh) != 0) return 1;
  if (run->verbose) dracnprint(kh, kh->out, "Serving as %(1)s\n", {plat::arg_text(kh->session_name)});
  auto* msg = static_cast<DrmMessage*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrmMessage), DRUM_HERE));
  auto* reply = static_cast<DrmMessage*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof(DrmMessage), DRUM_HERE));
  int rc = msg != nullptr && reply != nullptr ? 0 : 1;
  std::int32_t served = 0;
  bool stop = false;
  while (rc == 0 && !stop && drsvstopping == 0) {
    const int got = drmoob(kh, msg);
    if (got == kDrmPollError) {
      rc = 1;
      break;
    }
    if (got != 0) {
      idle(run->poll);
      continue;
    }
    ++served;
    if (run->verbose) {
      const std::string from(msg->user.data, msg->user.length);
      dracnprint(kh, kh->out, "Request %(1)d, command %(2)d, from %(3)s\n",
                 {plat::arg_int(msg->id), plat::arg_int(msg->command), plat::arg_text(from.c_str())});
    }
    if (answer(kh, run, msg, reply, served, &stop) != 0) {
      rc = 1;  // the dispatcher is broken: the stack tells why
      break;
    }
    // The request's errors went with its reply; its memory goes now.
    drueclear(kh);
    if (dracnresetheap(kh) != 0) rc = 1;
  }
  if (reply != nullptr) drumfree(kh, kh->heaps, kh->session_heap, &reply);
  if (msg != nullptr) drumfree(kh, kh->heaps, kh->session_heap, &msg);
  return rc;
}
