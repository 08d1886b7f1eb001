// The loader's run from start to end: options, log and dump files, logon,
// banner check and SQL trace, the one job, and the shut-down that always
// runs.
//
// The run keeps one step result: the first step that fails skips to one of
// three ends (not connected, database failure, or straight to the
// shut-down), and the exit status is 3 when it is not 0.  The error stack
// goes to the handle's output stream (the -log file when given); prompts
// and progress messages always go to standard output.  The shut-down frees
// what exists, logs off only after a successful logon (log-off commits the
// open transaction), and destroys the kernel handle last.
#include <sys/stat.h>

#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drucmd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "kernel/drze.h"
#include "loader/drld.h"
#include "platform/core/file.h"
#include "platform/core/root.h"
#include "platform/db/vci.h"

// The option table: name, minimum match length less one, value type,
// required, value count.  Row index = option code given to drldopt.
const DrucmdOption drldoptionrows[kDrldOptCount] = {
    {"-user", 1, kDrucmdText, 1, 1},    {"-name", 1, kDrucmdText, 1, 1},
    {"-file", 1, kDrucmdText, 1, 1},    {"-log", 1, kDrucmdText, 0, 1},
    {"-date", 1, kDrucmdText, 0, 1},    {"-separate", 1, kDrucmdFlag, 0, 0},
    {"-trace", 1, kDrucmdFlag, 0, 0},   {"-commitafter", 1, kDrucmdNumber, 0, 1},
    {"-verbose", 1, kDrucmdFlag, 0, 0}, {"-longsize", 1, kDrucmdNumber, 0, 1},
    {"-thes", 1, kDrucmdFlag, 0, 0},    {"-thesdump", 1, kDrucmdFlag, 0, 0},
};
static const DrucmdTable kOptionTable = {kDrldOptCount, drldusage, drldoptionrows};

// The statement that turns on the server's SQL trace.
static const char kTraceSql[] = "ALTER SESSION SET SQL_TRACE = TRUE";

// Clears the secret connect text once the logon has used it.
static void drldwipe(char* text, std::size_t size) {
  volatile char* p = text;
  for (std::size_t i = 0; i < size; ++i) p[i] = '\0';
}

int drldbuffers(KernelHandle* kh, DrldJob* job) {
  job->line = static_cast<char*>(drumalloc(kh, kh->heaps, kh->request_heap, kDrldLineSize, 1, DRUM_HERE));
  if (job->line == nullptr) drzgtraise(kh, kDrgNoMemory);
  job->piece = static_cast<char*>(drumalloc(kh, kh->heaps, kh->request_heap, kDrldLineSize, 1, DRUM_HERE));
  if (job->piece == nullptr) drzgtraise(kh, kDrgNoMemory);
  job->inbuf = static_cast<char*>(drumalloc(kh, kh->heaps, kh->request_heap, kDrldBlockSize, 1, DRUM_HERE));
  if (job->inbuf == nullptr) drzgtraise(kh, kDrgNoMemory);
  return 0;
}

// True when the files named `a` and `b` both exist and are one file.
static bool drldsamefile(const char* a, const char* b) {
  struct stat sa {};
  struct stat sb {};
  return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Where a failed start-up step goes.
enum DrldEnd { kDrldEndShutdown, kDrldEndNotConnected, kDrldEndDatabase };

// The steps of the run up to and including the job.  *step receives the
// step result; the answer says which end follows a failure.
static DrldEnd drldsteps(KernelHandle* kh, DrldJob* job, int argc, char** argv, int* step, bool* logged,
                         plat::File** logfile, plat::File** dumpfile) {
  DrucmdState parser{};
  *step = drucmdinit(kh, &parser, &kOptionTable, drldopt, job);
  if (*step == 0) *step = drucmdparse(&parser, argc, argv);
  if (*step != 0) return kDrldEndNotConnected;

  // The log is opened for writing first: named as the file of -file, it
  // emptied the load or thesaurus file before a line of it was read.
  if (job->log[0] != '\0' && drldsamefile(job->log, job->file)) {
    *step = druepush(kh, 0, kDrldErrOptionValue, plat::kKindError,
                     {plat::arg_text("-log"), plat::arg_text("names the file of -file")});
    return kDrldEndNotConnected;
  }
  // Nor may the log, or the dump's file, be the database (or its -wal or
  // -shm file): opening the log or putting the dump in place destroyed it.
  const char* refused = nullptr;
  if (job->log[0] != '\0' && vcinamesdatabase(job->user, -1, job->log)) refused = "-log";
  if (job->dumpflag && vcinamesdatabase(job->user, -1, job->file)) refused = "-file";
  if (refused != nullptr) {
    *step = druepush(kh, 0, kDrldErrOptionValue, plat::kKindError,
                     {plat::arg_text(refused), plat::arg_text("names the database file")});
    return kDrldEndNotConnected;
  }
  if (job->log[0] != '\0') {
    *step = dracnfopen(kh, nullptr, 0, job->log, kDracnWrite, 1, 2, 1080, 1, logfile);
    if (*step != 0) return kDrldEndNotConnected;
    kh->out = *logfile;
  }
  if (job->dumpflag) {
    std::memcpy(job->dump, job->file, sizeof job->dump);
    *step = drlddumpopen(kh, job, dumpfile);
    if (*step != 0) return kDrldEndNotConnected;
  }
  *step = drueframe(kh, [&] { return drldbuffers(kh, job); });
  if (*step != 0) {
    druepush(kh, 0, kDrgNoMemory, plat::kKindError);
    return kDrldEndNotConnected;
  }
  job->usable = kDrldUsable;

  kh->connection = &kh->lda;
  *step = vcilogon(&kh->lda, &kh->host, job->user, static_cast<int>(std::strlen(job->user)), 0, -1, -1);
  drldwipe(job->user, sizeof job->user);
  if (*step != 0) {
    // Pushed while the connection is still the area of the failed logon,
    // whose message then names its cause (a database file that does not
    // exist is named).
    druedb(kh, kh->lda.return_code);
    kh->connection = nullptr;
    return kDrldEndShutdown;
  }
  *logged = true;

  if (job->verbose) {
    char banner[65] = {};
    *step = drldbanner(kh, banner, sizeof banner);
    if (*step != 0) return kDrldEndDatabase;
    dracnprint(kh, nullptr, "Connected to %(1)s\n", {plat::arg_text(banner)});
  }
  if (job->trace) {
    // The trace also makes internal errors name their source and line.
    druetrace(kh, true);
    *step = druostmt(kh, kTraceSql);
    if (*step != 0) return kDrldEndDatabase;
  }
  if (!job->thes && !job->dumpflag) {
    *step = drldmkins(kh, job);
    if (*step != 0) return kDrldEndShutdown;
  }
  if (!job->dumpflag) {
    // Opened raw: drldgets cuts the lines itself, a block at a time.
    *step = dracnfopen(kh, nullptr, 0, job->file, kDracnRead, 1, 0, 1080, 1, &job->input);
    if (*step != 0) {
      druepush(kh, 0, kDrldErrNoInput, plat::kKindError);
      return kDrldEndShutdown;
    }
  }
  if (job->thes || job->dumpflag) {
    *step = drldthsid(kh, job);
    if (*step != 0) return kDrldEndShutdown;
  }
  if (job->dumpflag) {
    *step = drlddump(kh, job, *dumpfile);
  } else if (job->thes) {
    *step = drldthes(kh, job);
  } else {
    *step = drldrows(kh, job);
  }
  return kDrldEndShutdown;
}

int drldmain(int argc, char** argv) {
  plat::platregister("rirozav", {"lsf"});
  KernelHandle* kh = nullptr;
  if (dracncreate(&kh) != 0) return 3;
  plat::File* stdoutf = plat::file_service().std_out();
  kh->out = stdoutf;

  // The job record, work areas included (about 15 KiB).
  DrldJob job{};
  job.longsize = kDrldLongDefault;
  job.cursor = nullptr;
  job.longcol = -1;
  job.linestart = true;

  int step = 0;
  bool logged = false;
  plat::File* logfile = nullptr;
  plat::File* dumpfile = nullptr;
  const DrldEnd end = drldsteps(kh, &job, argc, argv, &step, &logged, &logfile, &dumpfile);
  if (step != 0 && end == kDrldEndNotConnected) {
    if (job.verbose) dracnprint(kh, nullptr, "Not Connected\n");
  } else if (step != 0 && end == kDrldEndDatabase) {
    const int code = job.cursor != nullptr ? job.cursor->return_code : kh->lda.return_code;
    if (code != 0) druedb(kh, code);
  }

  // Shut-down, always and in this order.
  drueprint(kh);
  drueclear(kh);
  drzefree(kh, &job.rowbuf);
  if (job.line != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job.line);
  if (job.piece != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job.piece);
  if (job.inbuf != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job.inbuf);
  druofree(kh, kh->session_heap, &job.cursor);
  if (logged) {
    // Log-off commits what is still open; a failure there would lose rows
    // without a word, so it is reported and fails the run, and the rows
    // counted are those the last commit made lasting.
    if (vcilogoff(&kh->lda) != 0) {
      druedb(kh, kh->lda.return_code);
      drueprint(kh);
      drueclear(kh);
      step = 1;
      job.rows = job.committed;
    }
    kh->connection = nullptr;
    if (job.verbose) dracnprint(kh, nullptr, "Disconnected\n");
  }
  if (job.input != nullptr) dracnfclose(kh, job.input);
  if (dumpfile != nullptr && drlddumpend(kh, &job, dumpfile, step == 0) != 0) {
    drueprint(kh);
    drueclear(kh);
    step = 1;
  }
  if (job.verbose) {
    if (!job.thes && !job.dumpflag) {
      dracnprint(kh, nullptr, "%(1)d lines processed, %(2)d row(s) inserted\n",
                 {plat::arg_i32p(&job.lines), plat::arg_i32p(&job.rows)});
    } else {
      dracnprint(kh, nullptr, "%(1)d lines processed\n", {plat::arg_i32p(&job.lines)});
    }
  }
  if (logfile != nullptr) {
    kh->out = stdoutf;
    // The error stack went there: a log that lost it fails the run.
    if (!plat::log_closed("rirozav", logfile, job.log)) step = 1;
  }
  dracndestroy(&kh);
  // The counts, progress and (without -log) the error stack go to standard
  // output: when they never arrived the run fails, whatever it did.
  if (!plat::stdout_written("rirozav")) step = 1;
  return step != 0 ? 3 : 0;
}
