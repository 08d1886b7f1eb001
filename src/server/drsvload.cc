// The load command of the server program: `drserver load P` loads every
// file of the folder that P's directory reader names into P's table.
//
// The three load-server components of the policy are made through the
// component factory, as every component of a policy is: the directory
// reader (class 10), the file translator (class 9) and the loader engine
// (class 8), each opened with the policy's preference of its class.  The
// reader lists the folder, the translator gets the policy's table, and
// the engine loads one file after another; each loaded file is deleted,
// each rejected one stays with the warning 12100.  The engine commits
// after every row, so `drserver sync P` then indexes what was loaded.
// The run ends with the counts of files loaded, rows inserted and files
// kept; a file loaded that could not be removed (12105) fails the run,
// since the next load would load it again.
#include <string>

#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "loader/drbg.h"
#include "server/drsv.h"

namespace {

// Releases the load-server components of the policy and clears their
// pairs (the policy's other components stay for the session).
void release(DrdPolicy* p) {
  auto& reader = p->comp[kDrdClassReader - 1].object;
  auto& translator = p->comp[kDrdClassTranslator - 1].object;
  auto& engine = p->comp[kDrdClassLoaderEngine - 1].object;
  if (engine != nullptr) {
    auto* e = static_cast<DrbegEngine*>(engine);
    e->free(&e);
  }
  if (translator != nullptr) {
    auto* t = static_cast<DrbxTranslator*>(translator);
    t->free(&t);
  }
  if (reader != nullptr) {
    auto* r = static_cast<DrbgdReader*>(reader);
    r->free(&r);
  }
  engine = translator = reader = nullptr;
}

// Makes the components and runs the engine.  0 when the engine's run
// answered 2 (every file loaded) or 0 (some rejected); 1 otherwise.
int load(KernelHandle* kh, DrdPolicy* p) {
  for (std::uint32_t cls : {kDrdClassReader, kDrdClassTranslator, kDrdClassLoaderEngine}) {
    const int before = druecount(kh);
    if (drdobjget(kh, kh->session_heap, p, cls) == 0) continue;
    // The policy exists (it was resolved): a component whose maker failed
    // with nothing pushed (a preference of an object this program does not
    // carry) is said as such, never as a missing policy.
    if (druecount(kh) == before)
      druepush(kh, 0, kDrepErrComponent, plat::kKindError,
               {plat::arg_int(static_cast<std::int32_t>(cls)), plat::arg_int(p->id)});
    return 1;
  }
  auto* reader = static_cast<DrbgdReader*>(p->comp[kDrdClassReader - 1].object);
  auto* translator = static_cast<DrbxTranslator*>(p->comp[kDrdClassTranslator - 1].object);
  auto* engine = static_cast<DrbegEngine*>(p->comp[kDrdClassLoaderEngine - 1].object);
  if (reader->scan(reader) == 1) return 1;
  const std::string table = std::string(p->owner) + "." + p->table;
  if (translator->names(translator, table.c_str(), "") != 0) return 1;
  const int rc = engine->run(engine, translator, reader);
  // The files' messages first, then what the run did.
  drueprint(kh);
  drueclear(kh);
  dracnprint(kh, kh->out, "%(1)d file(s) loaded, %(2)d row(s) inserted, %(3)d file(s) kept\n",
             {plat::arg_int(engine->files), plat::arg_int(engine->rows), plat::arg_int(reader->kept)});
  if (reader->unremoved > 0) return 1;
  return rc == 0 || rc == 2 ? 0 : 1;
}

}  // namespace

int drsvload(KernelHandle* kh, std::int32_t id) {
  DrdPolicy* p = drdcpolicy(kh, id);
  if (p == nullptr) return 1;
  const int rc = load(kh, p);
  release(p);
  return rc;
}
