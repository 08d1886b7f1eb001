// The loader engine (class 8): loads every load file a translator hands
// out into the table, one file after another (see drbg.h).
//
// A file is loaded by the loader's own row path (drldmkins, drldrows and
// what they call) under the engine's policy, so the two cannot drift
// apart.  Where the engine differs from rirozav, the policy and the job
// the engine sets up say so:
//   - its keyword table knows only the two tags, so a column may be named
//     USE, BT or any other thesaurus word;
//   - there is no date mask (every column binds as ":NAME"), no log, no
//     trace, no verbose output: nothing is printed but the error stack;
//   - one row a batch, the LONG value bound without lengths (up to 65,535
//     bytes), a commit after every row;
//   - a row problem ends the file (11509, then 11514), and so does the end
//     of the file inside a row (11500, then 11514);
//   - a file in which no row begins (a note left in the folder) is no load
//     file: it is kept (12106), where it was deleted as loaded.
// A file that fails keeps the rows committed before the failing row; the
// reader keeps the file, so fixing and reloading it inserts them again.
// A file the reader hands on as it is must be the very file it took: one
// moved in over the name between the taking and the open is not read.
#include <cstdio>
#include <cstring>
#include <memory>

#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "kernel/drze.h"
#include "kernel/drzgtkw.h"
#include "loader/drbg.h"
#include "loader/drbg_internal.h"
#include "platform/core/file.h"

const DrzgtKeyword drbegkeywords[kDrbegKeywordRows] = {
    drzgtrow("", 0),    drzgtrow("", 1),          drzgtrow("", 2),
    drzgtrow("", 3),    drzgtrow("TEXTEND", 401), drzgtrow("TEXTSTART", 400),
    drzgtrow("&", 216), drzgtrow(":", 218),       drzgtrow(",", 219),
    drzgtrow("=", 221), drzgtrow(">", 222),       drzgtrow("<", 224),
    drzgtrow("", 0),
};

const DrldPolicy drbegpolicy = {drbegkeywords, kDrbegKeywordRows, kDrbegTokTextstart, kDrbegTokTextend, true,
                                true,          kDrbgErrTableName};

namespace {

constexpr const char* kSrc = "drbeg";

// Releases what one file's load holds, in the engine's order: the row
// buffer, the cursor, the two line buffers and the input block, the file.
void drbegrelease(KernelHandle* kh, DrldJob* job) {
  drzefree(kh, &job->rowbuf);
  druofree(kh, kh->session_heap, &job->cursor);
  if (job->line != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job->line);
  if (job->piece != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job->piece);
  if (job->inbuf != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &job->inbuf);
  if (job->input != nullptr) dracnfclose(kh, job->input);
  job->input = nullptr;
}

// Pushes 12107: `what` does not fit the `size` bytes of its field.
// Answers 1.
int drbeglimit(KernelHandle* kh, const char* what, std::size_t size, const char* text) {
  return druepush(kh, 0, kDrbgErrLimit, plat::kKindError,
                  {plat::arg_text(what), plat::arg_int(static_cast<std::int32_t>(size - 1)), plat::arg_text(text)});
}

// Sets up and runs one file's load.  0 loaded; 1 rejected.
int drbegfile(KernelHandle* kh, DrldJob* job, const char* file, const char* table, std::uint8_t separate,
              const SdrgbClaim* taken) {
  if (std::strlen(table) >= sizeof job->name) return drbeglimit(kh, "the table name", sizeof job->name, table);
  if (std::strlen(file) >= sizeof job->file) return drbeglimit(kh, "the file name", sizeof job->file, file);
  std::memcpy(job->file, file, std::strlen(file) + 1);
  std::memcpy(job->name, table, std::strlen(table) + 1);
  job->separate = separate;
  if (drueframe(kh, [&] { return drldbuffers(kh, job); }) != 0) return druepush(kh, 0, kDrgNoMemory, plat::kKindError);
  job->usable = kDrldUsable;
  if (drldmkins(kh, job) != 0) return 1;
  // Opened raw, as rirozav opens its input: the reader cuts the lines.
  if (dracnfopen(kh, nullptr, 0, job->file, kDracnRead, 1, 0, 1080, 1, &job->input) != 0)
    return druepush(kh, 0, kDrldErrNoInput, plat::kKindError);
  if (taken != nullptr && sdrgbsame(kh, ::fileno(plat::FileService::stream(job->input)), taken) != 0)
    return druepush(kh, 0, kDrbgErrNotTaken, plat::kKindWarning, {plat::arg_text(file)});
  if (drldrows(kh, job) != 0) return 1;
  // Text with no row in it is no load file: deleted as loaded, a note
  // left in the folder by mistake would be lost.
  if (job->begun == 0) return druepush(kh, 0, kDrbgErrNoRow, plat::kKindWarning, {plat::arg_text(file)});
  return 0;
}

}  // namespace

void* drbegcreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrbegEngine>(kh, heap, [](DrbegEngine& e) {
    e.tmpl = {kDrdClassLoaderEngine, 1, nullptr};
    e.open = drbegopen;
    e.run = drbegrun;
    e.free = drbegfree;
    e.pref = -1;
    e.policy = -1;
  });
}

int drbegopen(void* engine, std::int32_t policy_id, std::int32_t pref_id) {
  auto* e = static_cast<DrbegEngine*>(engine);
  // The engine takes no attribute: no code is its own.
  return drbgopen(e->kh, &e->policy, &e->pref, policy_id, pref_id, -1, kSrc, __LINE__,
                  [](const DrdAttr&) { return 0; });
}

int drbegload(DrbegEngine* e, const char* file, const char* table, std::uint8_t separate, const SdrgbClaim* taken) {
  KernelHandle* kh = e->kh;
  // The job record with its work areas lives only while the file loads.
  auto job = std::make_unique<DrldJob>();
  job->policy = &drbegpolicy;
  job->longsize = kDrldLongDefault;
  job->longcol = -1;
  job->linestart = true;
  const int rc = drbegfile(kh, job.get(), file, table, separate, taken);
  e->rows += job->committed;
  drueprint(kh);
  drueclear(kh);
  drbegrelease(kh, job.get());
  return rc != 0 ? 1 : 0;
}

int drbegrun(DrbegEngine* e, DrbxTranslator* translator, DrbgdReader* reader) {
  char file[kDrbgPathSize] = {};
  char table[kDrbgTableSize] = {};
  char second[kDrbgTableSize] = {};
  std::uint8_t separate = 0;
  bool rejected = false;
  int rc = 0;
  e->files = 0;
  e->rows = 0;
  // The pass-through translator hands on the file the reader took.
  const bool asis = translator->tmpl.obj == 1;
  while ((rc = translator->run(translator, reader, file, table, second, &separate)) == 0) {
    if (drbegload(e, file, table, separate, asis ? &reader->claim : nullptr) == 0) {
      ++e->files;
      rc = translator->done(translator, reader);
    } else {
      rc = translator->reject(translator, reader);
      rejected = true;
    }
    if (rc != 0) break;
    file[0] = '\0';
    table[0] = '\0';
    second[0] = '\0';
  }
  return rejected && rc != 1 ? 0 : rc;
}

int drbegfree(DrbegEngine** engine) {
  if (engine == nullptr || *engine == nullptr) return 0;
  DrbegEngine* e = *engine;
  drumfree(e->kh, e->kh->heaps, e->heap, engine);
  *engine = nullptr;
  return 0;
}

int drbgregister() {
  for (std::uint32_t row = 0; row < 2; ++row) {
    drdobjreg(kDrdClassLoaderEngine, row, static_cast<DrdMake>(drbegcreate));
    drdobjreg(kDrdClassTranslator, row, static_cast<DrdMake>(drbxncreate));
    drdobjreg(kDrdClassReader, row, static_cast<DrdMake>(drbgdcreate));
  }
  drdobjreg(kDrdClassTranslator, 2, static_cast<DrdMake>(drbxucreate));
  return 0;
}
