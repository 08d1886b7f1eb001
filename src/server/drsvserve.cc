// The serve loop of the server program (see drsv.h and README.md).
//
// The loop reports the server as running in the registry, then takes one
// dispatcher message at a time (drmoob) and answers it: a reply
// (drmreply), or the error stack of the request (drmerror); a policy
// request is the command of the same name (drsvreq).  When nothing waits
// it syncs the policies of -sync that have changes queued, then sleeps
// -poll milliseconds.  SIGTERM or SIGINT end the loop after the current
// request, as does a STOP request from the user the server runs as.  A
// failing dispatcher (a poll or a reply that fails) is severe: the loop
// ends with 1 and the error stack says why.
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "index/dreup.h"
#include "kernel/dracn.h"
#include "kernel/drasm.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/db/vci.h"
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

// The command word of a policy request, null for any other request.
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
// sends' result.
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
  if (const char* word = requestname(msg->command); word != nullptr) return drsvreq(kh, run, msg, word);
  druepush(kh, 0, static_cast<int>(DrsvError::kUnknownRequest), plat::kKindError, {plat::arg_int(msg->command)});
  return drmerror(kh, reply);
}

// A policy the server keeps in sync (-sync).
struct Told {
  std::string name;             // as the option names it
  std::int32_t id;              // its id
  std::int32_t failed_at = -1;  // changes queued when its last sync failed, -1 when it did not fail
};

// The policies of -sync ("P1,P2,..."), each found for the server's user
// as `drserver sync` finds it.  0; 1 with 11522 (a list that is empty
// between two commas or names more than 16) or the policy's error (50607).
int told_policies(KernelHandle* kh, const DrsvRun* run, std::vector<Told>* told) {
  if (run->sync[0] == '\0') return 0;
  std::string list = run->sync;
  for (std::size_t from = 0;;) {
    const std::size_t comma = list.find(',', from);
    std::string name = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
    while (!name.empty() && name.front() == ' ') name.erase(0, 1);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty() || told->size() == static_cast<std::size_t>(kDrsvSyncMost))
      return druepush(kh, 0, static_cast<int>(DrsvError::kOptionValue), plat::kKindError,
                      {plat::arg_text("-sync"), plat::arg_text("not a list of 1 to 16 policies P1,P2,...")});
    Told t{name, 0};
    if (drsvpolicyid(kh, name.c_str(), &t.id) != 0) return 1;
    told->push_back(t);
    if (comma == std::string::npos) return 0;
    from = comma + 1;
  }
}

// The number of changes queued for policy `id` (dr$pending) into *n.  0;
// 1 with the database's error.
int queued(KernelHandle* kh, std::int32_t id, std::int32_t* n) {
  vci::CursorArea cda{};
  int rc = VOPEN(&cda, kh->connection);
  const bool open = rc == 0;
  if (rc == 0) rc = VPARSE(&cda, "select count(*) from dr$pending where pnd_pol_id = :p");
  if (rc == 0) rc = VBNDRV(&cda, ":p", -1, &id, sizeof id, vci::kExtInteger);
  if (rc == 0) rc = VDEFIN(&cda, 1, n, sizeof *n, vci::kExtInteger);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc == 0) rc = VFETCH(&cda);
  if (open) VCLOSE(&cda);
  return rc != 0 ? druedb(kh, rc) : 0;
}

// Syncs each policy of -sync that has changes queued, as `drserver sync`
// does (drsvrun), in the server's session.  A sync that fails has its
// errors printed on the output stream; its policy waits until the number
// of its queued changes moves (the failed run gave its keys back, and
// another run that takes them empties the queue), so a failure that lasts
// (no index, another session's hold) is not repeated at every poll; so
// does the policy of a sync that could not read some documents.
void sync_told(KernelHandle* kh, const DrsvRun* run, std::vector<Told>* told) {
  for (Told& t : *told) {
    if (drsvstopping != 0) return;
    std::int32_t n = 0;
    int rc = queued(kh, t.id, &n);
    if (rc == 0 && n == 0) t.failed_at = -1;  // the queue was emptied since (by another run)
    if (rc == 0 && (n == 0 || n == t.failed_at)) continue;
    auto* req = static_cast<DrsvRun*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(DrsvRun), DRUM_HERE));
    if (rc == 0 && req != nullptr) {
      req->command = DrsvCommand::kSync;
      req->word = "sync";
      req->operands[0] = t.name.c_str();
      req->noperands = 1;
      std::snprintf(req->login, sizeof req->login, "%s", run->login);
      req->verbose = run->verbose;
      if (run->verbose)
        dracnprint(kh, kh->out, "Syncing %(1)s: %(2)d changes queued\n",
                   {plat::arg_text(t.name.c_str()), plat::arg_int(n)});
      rc = drsvrun(kh, req);
    }
    t.failed_at = rc == 0 ? -1 : n;
    // A sync that could not read some documents queued their keys again:
    // taken at every poll, they would fail (and be recorded in the service
    // queue) at every poll.  The policy waits, as after a failure, until
    // its queue moves.
    if (rc == 0 && (druefind(kh, kDreupErrFailed) || druefind(kh, kDreupErrFailedMore)) && queued(kh, t.id, &n) == 0)
      t.failed_at = n;
    if (druecount(kh) > 0) drueprint(kh);
    drueclear(kh);
    dracnresetheap(kh);
  }
}

}  // namespace

int drsvserve(KernelHandle* kh, DrsvRun* run) {
  StopSignals signals;
  std::vector<Told> told;
  if (told_policies(kh, run, &told) != 0) return 1;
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
      sync_told(kh, run, &told);
      if (drsvstopping == 0) idle(run->poll);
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
