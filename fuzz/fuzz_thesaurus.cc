// libFuzzer target: the loader's thesaurus job over a fuzzed thesaurus
// file, through the database's thesaurus package, followed by a dump of
// what was loaded.
//
// The thesaurus is made, loaded and dumped inside one transaction that is
// rolled back after the input, so every input starts from an empty
// database.  Whatever the file holds, the load must end with its phrases
// made or its error reported, and the dump must write what was made,
// never crash, read past a buffer or reach undefined behaviour.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "loader_rig.h"

namespace {

KernelHandle* kh = nullptr;             // the run's kernel handle, logged on
fuzzsupport::LoaderRig* rig = nullptr;  // the job's work areas and input file
std::string dumpfile;                   // where the dump goes

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  rig = new fuzzsupport::LoaderRig(kh);
  dumpfile = fuzzsupport::folder() + "/dump.ths";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  DrldJob job = rig->fresh();
  std::strcpy(job.name, "fuzzed");
  job.thes = 1;
  rig->open(&job, data, size);
  if (drldthsid(kh, &job) != 0) fuzzsupport::die("thesaurus");
  const int loaded = drldthes(kh, &job);
  rig->close(&job);

  if (loaded == 0) {
    plat::File* out = nullptr;
    if (dracnfopen(kh, nullptr, 0, dumpfile.c_str(), kDracnWrite, 1, 2, 1080, 1, &out) != 0)
      fuzzsupport::die("dump file");
    job.lines = 0;
    drlddump(kh, &job, out);
    dracnfclose(kh, out);
  }
  druofree(kh, kh->session_heap, &job.cursor);
  if (vcirollback(&kh->lda) != 0) fuzzsupport::die("rollback");
  fuzzsupport::reset(kh);
  return 0;
}
