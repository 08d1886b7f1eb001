// The server program's run from start to end (see drsv.h): handle, command
// line, log file, server session, the command, and the shut-down that
// always runs.
//
// The run keeps one step result: the first step that fails skips to the
// shut-down, and the exit status is 3 when it is not 0.  The error stack
// goes to the handle's output stream (the -log file when given).  The
// connect text is wiped as soon as the logon has used it.
#include <cstring>

#include "components/drcregister.h"
#include "kernel/dracn.h"
#include "kernel/dracnsrv.h"
#include "kernel/drue.h"
#include "platform/core/file.h"
#include "platform/core/root.h"
#include "platform/db/vci.h"
#include "server/drsv.h"

namespace {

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

// Runs the command of a started session.
int command(KernelHandle* kh, DrsvRun* run) {
  switch (run->command) {
    case DrsvCommand::kServe: return drsvserve(kh, run);
    case DrsvCommand::kIndex:
    case DrsvCommand::kSync:
    case DrsvCommand::kDrop:
    case DrsvCommand::kTest: return drsvpolicy(kh, run);
    case DrsvCommand::kQuery: return drsvquery(kh, run);
    case DrsvCommand::kOptimize: return drsvoptimize(kh, run);
    default: break;
  }
  return druepush(kh, 0, static_cast<int>(DrsvError::kNotAvailable), plat::kKindError,
                  {plat::arg_text(commandname(run->command))});
}

// Fills the component factory with every component this program carries:
// datastores and filters, lexers, word lists and stop lists, engines, and
// the query side's evaluation calls of the Base engine.
int components(KernelHandle* kh) {
  if (drcregister() != 0) return druepushint(kh, 0, kDrgInternal, plat::kKindError, "drsvmain", __LINE__);
  return 0;
}

}  // namespace

int drsvmain(int argc, char** argv) {
  plat::platregister("drserver", {"lsf"});
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 3;
  plat::File* stdoutf = plat::file_service().std_out();
  kh->out = stdoutf;

  DrsvRun run{};
  run.poll = kDrsvPollDefault;
  run.cache = kDrsvCacheDefault;
  plat::File* logfile = nullptr;
  int step = components(kh);
  if (step == 0) step = drsvargs(kh, &run, argc, argv);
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
    // The session's page cache, before any work of the command.
    if (started && vcicachesize(kh->connection, run.cache * 1024) != 0) step = druedb(kh, kh->connection->return_code);
  }
  wipe(run.user, sizeof run.user);
  if (started) {
    if (step == 0) step = command(kh, &run);
    if (dracnstop(kh) != 0) step = 1;
    if (run.verbose) dracnprint(kh, nullptr, "Disconnected\n");
  }

  // Shut-down, always and in this order.
  drueprint(kh);
  drsvcause(kh);
  drueclear(kh);
  if (logfile != nullptr) {
    kh->out = stdoutf;
    dracnfclose(kh, logfile);
  }
  dracndestroy(&kh);
  return step != 0 ? 3 : 0;
}
