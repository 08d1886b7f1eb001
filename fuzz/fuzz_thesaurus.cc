// libFuzzer target: the loader's thesaurus job over a fuzzed thesaurus
// file, through the database's thesaurus package, with the dump as an
// oracle.
//
// Whatever the file holds, the load must end with its phrases made or its
// error reported, never with a crash, a read past a buffer or undefined
// behaviour.  When it loads, the dump must load back: the dump is loaded
// into a second thesaurus, whose dump must be the first dump byte for byte
// (a dump is the thesaurus file in its canonical form).  Everything runs in
// one transaction that is rolled back after the input, so every input
// starts from an empty database.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/druo.h"
#include "loader_rig.h"

namespace {

KernelHandle* kh = nullptr;             // the run's kernel handle, logged on
fuzzsupport::LoaderRig* rig = nullptr;  // the job's work areas and input file

// The whole content of file `path`.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Loads data[0..size) as thesaurus `name`; 0 when the load succeeded.
int load(const char* name, const std::uint8_t* data, std::size_t size) {
  static DrldJob job;  // large (its work areas are inside): kept off the stack
  rig->fresh(&job);
  std::strcpy(job.name, name);
  job.thes = 1;
  rig->open(&job, data, size);
  if (drldthsid(kh, &job) != 0) fuzzsupport::die("thesaurus");
  const int rc = drldthes(kh, &job);
  rig->close(&job);
  druofree(kh, kh->session_heap, &job.cursor);
  return rc;
}

// Dumps thesaurus `name` as -thesdump does and answers the file's content.
std::string dump(const char* name) {
  static DrldJob job;
  rig->fresh(&job);
  std::strcpy(job.name, name);
  job.dumpflag = 1;
  const std::string path = fuzzsupport::folder() + "/dump.ths";
  std::snprintf(job.dump, sizeof job.dump, "%s", path.c_str());
  plat::File* out = nullptr;
  if (drldthsid(kh, &job) != 0 || drlddumpopen(kh, &job, &out) != 0) fuzzsupport::die("dump");
  const int rc = drlddump(kh, &job, out);
  if (drlddumpend(kh, &job, out, rc == 0) != 0 || rc != 0) fuzzsupport::die("dump file");
  druofree(kh, kh->session_heap, &job.cursor);
  return slurp(path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  kh = fuzzsupport::handle();
  fuzzsupport::logon(kh, fuzzsupport::database());
  rig = new fuzzsupport::LoaderRig(kh);
  if (fuzzsupport::folder().size() + sizeof "/dump.ths" > kDrldNameSize)
    fuzzsupport::die("folder name too long for -file");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (load("fuzzed", data, size) == 0) {
    const std::string first = dump("fuzzed");
    const int again = load("copy", reinterpret_cast<const std::uint8_t*>(first.data()), first.size());
    const std::string second = again == 0 ? dump("copy") : std::string();
    if (again != 0 || second != first) {
      std::fprintf(stderr, "the dump does not load back as it was\n--- dump\n%s--- dump of its load (%d)\n%s",
                   first.c_str(), again, second.c_str());
      std::abort();
    }
  }
  drueclear(kh);
  if (vcirollback(&kh->lda) != 0) fuzzsupport::die("rollback");
  fuzzsupport::reset(kh);
  return 0;
}
