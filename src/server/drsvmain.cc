// The server program's run from start to end (see drsv.h): handle, command
// line, log file, server session, the command, and the shut-down that
// always runs.
//
// The run keeps one step result: the first step that fails skips to the
// shut-down, and the exit status is 3 when it is not 0.  An index or sync
// that succeeded but could not read some documents (each named on the
// output stream; the run leaves the warning 51611 or 51612 with their
// count) exits with 2, so that a script tells it from a run that read
// everything.  The handle's output stream is standard error (the -log
// file when given): the start-up notes, progress and the error stack go
// there, and standard output carries only a command's results.  The
// connect text is wiped as soon as the logon has used it.
#include <malloc.h>

#include <cstring>

#include "components/drcregister.h"
#include "index/dreup.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "linguistic/kernel/drxf.h"
#include "loader/drbg.h"
#include "platform/core/file.h"
#include "platform/core/root.h"
#include "platform/db/vci.h"
#include "query/drp.h"
#include "server/drsv.h"

namespace {

constexpr int kExitFailed = 3;  // a step failed
constexpr int kExitUnread = 2;  // every step succeeded, some documents could not be read

// Clears the secret connect text.
void wipe(char* text, std::size_t size) {
  volatile char* p = text;
  for (std::size_t i = 0; i < size; ++i) p[i] = '\0';
}

// The name of a policy command, for 11440.
const char* commandname(DrsvCommand c) {
  switch (c) {
    case DrsvCommand::kIndex: return "index";
    case DrsvCommand::kSync: return "sync";
    case DrsvCommand::kOptimize: return "optimize";
    case DrsvCommand::kDrop: return "drop";
    case DrsvCommand::kQuery: return "query";
    case DrsvCommand::kTest: return "test";
    default: return "?";
  }
}

// Runs the command of a started session (a request's too, but serve).
int command(KernelHandle* kh, DrsvRun* run) {
  switch (run->command) {
    case DrsvCommand::kIndex:
    case DrsvCommand::kSync:
    case DrsvCommand::kDrop:
    case DrsvCommand::kTest:
    case DrsvCommand::kLoad: return drsvpolicy(kh, run);
    case DrsvCommand::kQuery: return drsvquery(kh, run);
    case DrsvCommand::kOptimize: return drsvoptimize(kh, run);
    case DrsvCommand::kSqe: return drsvsqe(kh, run);
    case DrsvCommand::kAnalyze: return drsvanalyze(kh, run);
    default: break;
  }
  return druepush(kh, 0, static_cast<int>(DrsvError::kNotAvailable), plat::kKindError,
                  {plat::arg_text(commandname(run->command))});
}

// The query text of the command, null when it has none.
const char* querytext(const DrsvRun* run) {
  switch (run->command) {
    case DrsvCommand::kQuery: return run->noperands > 1 ? run->operands[1] : nullptr;
    case DrsvCommand::kTest: return run->given[static_cast<int>(DrsvOption::kQueryText)] ? run->query : nullptr;
    case DrsvCommand::kSqe: return run->noperands > 2 ? run->operands[2] : nullptr;
    default: return nullptr;
  }
}

// A query that failed as a syntax error at its start because it holds
// nothing but blanks says so: the parser's own error stays on the stack,
// and 11484 follows it.
void emptyquery(KernelHandle* kh, const DrsvRun* run) {
  const char* text = querytext(run);
  if (text == nullptr || !druefind(kh, kDrpSyntax)) return;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return;
  druepush(kh, 0, static_cast<int>(DrsvError::kEmptyQuery), plat::kKindError);
}

// Fills the component factory with every component this program carries:
// datastores and filters, lexers, word lists and stop lists, engines, the
// query side's evaluation calls of the Base engine, and the load server's
// directory reader, file translators and loader engine.
int components(KernelHandle* kh) {
  if (drcregister() != 0 || drbgregister() != 0)
    return druepushint(kh, 0, kDrgInternal, plat::kKindError, "drsvmain", __LINE__);
  return 0;
}

}  // namespace

int drsvrun(KernelHandle* kh, DrsvRun* run) {
  const int step = command(kh, run);
  if (step != 0) emptyquery(kh, run);
  return step;
}

void drsvmemory() {
  // A query allocates and frees a few megabytes of fetch areas and page
  // buffers; with the allocator's defaults the top of the heap went back
  // to the system at each free, and large blocks were mapped and unmapped
  // one by one, so every query paid the page faults again.
  constexpr int kTrimAt = 64 << 20;  // free memory kept at the top of the heap
  constexpr int kMapAt = 32 << 20;   // blocks at least this large get a mapping of their own
  mallopt(M_TRIM_THRESHOLD, kTrimAt);
  mallopt(M_MMAP_THRESHOLD, kMapAt);
}

int drsvmain(int argc, char** argv) {
  drsvmemory();
  plat::platregister("drserver", {"lsf"});
  KernelHandle* kh = nullptr;
  plat::File* stderrf = plat::file_service().std_err();
  if (dracncreate(&kh, stderrf) != 0) return kExitFailed;
  kh->out = stderrf;

  DrsvRun run{};
  run.poll = kDrsvPollDefault;
  run.cache = kDrsvCacheDefault;
  plat::File* logfile = nullptr;
  int step = components(kh);
  if (step == 0) step = drsvargs(kh, &run, argc, argv);
  if (step == 0 && run.command == DrsvCommand::kHelp) {
    drsvhelp();
    dracndestroy(&kh);
    return plat::stdout_written("drserver") ? 0 : kExitFailed;
  }
  if (step == 0 && run.log[0] != '\0') {
    step = dracnfopen(kh, nullptr, 0, run.log, kDracnWrite, 1, 2, 1080, 1, &logfile);
    if (step == 0) kh->out = logfile;
  }
  bool started = false;
  if (step == 0) {
    kh->connect_text = run.user;
    kh->sql_trace = run.trace;
    step = dracnstart(kh);
    kh->connect_text = nullptr;
    wipe(run.user, sizeof run.user);
    started = step == 0;
    // The session's page caches, before any work of the command.
    if (started && (vcicachesize(kh->connection, run.cache * 1024) != 0 ||
                    vcireadcachesize(kh->connection, kDrsvReadCache * 1024) != 0))
      step = druedb(kh, kh->connection->return_code);
  }
  wipe(run.user, sizeof run.user);
  if (started) {
    // The theme analysis's database dictionary switch, read when the
    // command opens the linguistic session.
    if (run.given[static_cast<int>(DrsvOption::kUserDict)] != 0) kh->user_dict_flag = 1;
    if (step == 0) step = run.command == DrsvCommand::kServe ? drsvserve(kh, &run) : drsvrun(kh, &run);
    // The linguistic session, when a command opened one: the handle's
    // destruction does not release it.
    if (kh->ling_session != nullptr && drxfclose(kh) != 0) step = 1;
    if (dracnstop(kh) != 0) step = 1;
    if (run.verbose) dracnprint(kh, kh->out, "Disconnected\n");
  }

  // Shut-down, always and in this order.
  const bool unread = step == 0 && (druefind(kh, kDreupErrFailed) || druefind(kh, kDreupErrFailedMore));
  drueprint(kh);
  drsvcause(kh);
  drueclear(kh);
  bool logged = true;
  if (logfile != nullptr) {
    kh->out = stderrf;
    // The progress and the error stack went there: a log that lost them
    // fails the run.
    logged = plat::log_closed("drserver", logfile, run.log);
  }
  dracndestroy(&kh);
  // Results that never reached standard output fail the run.
  if (!plat::stdout_written("drserver") || !logged) return kExitFailed;
  return step != 0 ? kExitFailed : unread ? kExitUnread : 0;
}
