// libFuzzer target: the loader's row job over a fuzzed load file, into a
// real table of a real database.
//
// The first byte of an input picks the job: the table (a LONG column with
// the default buffer, so every row is its own batch, or a LONG RAW column
// with a 1 KB buffer, so rows go in batches of 31), the -date mask, the
// -commitafter interval and -verbose; the rest is the load file.  After
// each input the table is emptied again.  Whatever the file holds, the
// job must end with its rows loaded or refused and its errors reported,
// never with a crash, a read past a buffer or undefined behaviour.
//
// With bit 64 of the first byte the file is read as the load server's
// engine reads it: the engine's keyword table (the thesaurus words are
// plain names) and its row rules (a row problem or the end of the file
// inside a row ends the load; one row a batch, a commit after each), no
// date mask, nothing printed but the error stack; the other bits then
// pick only the table.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/drue.h"
#include "kernel/druo.h"
#include "kernel/drze.h"
#include "loader/drbg.h"
#include "loader_rig.h"

namespace {

KernelHandle* kh = nullptr;             // the run's kernel handle, logged on
fuzzsupport::LoaderRig* rig = nullptr;  // the job's work areas and input file

const char* const kSchema[] = {
    "CREATE TABLE docs (id NUMBER PRIMARY KEY, title VARCHAR2(80), author VARCHAR2(40),"
    " published DATE, text LONG)",
    "CREATE TABLE blobs (id NUMBER, code RAW(8), name CHAR(10), body LONG RAW)",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  for (const char* sql : kSchema) fuzzsupport::statement(kh, sql);
  rig = new fuzzsupport::LoaderRig(kh);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const bool blobs = (mode & 1) != 0;
  static DrldJob job;  // large (its work areas are inside): kept off the stack
  rig->fresh(&job);
  std::strcpy(job.name, blobs ? "blobs" : "docs");
  if ((mode & 64) != 0) {
    job.policy = &drbegpolicy;
  } else {
    if (blobs) job.longsize = 1024 + 4;
    if (mode & 2) std::strcpy(job.date, "YYYY-MM-DD");
    job.commit = static_cast<std::uint8_t>((mode >> 2) & 7);
    job.verbose = (mode & 32) != 0;
  }

  if (drldmkins(kh, &job) != 0) fuzzsupport::die("insert statement");
  rig->open(&job, data + 1, size - 1);
  drldrows(kh, &job);
  rig->close(&job);
  drzefree(kh, &job.rowbuf);
  druofree(kh, kh->session_heap, &job.cursor);

  fuzzsupport::statement(kh, blobs ? "DELETE FROM blobs" : "DELETE FROM docs");
  if (vcicommit(&kh->lda) != 0) fuzzsupport::die("commit");
  fuzzsupport::reset(kh);
  return 0;
}
