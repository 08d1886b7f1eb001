// The Base engine (see dreb.h): creation, bind, the index's life (begin,
// populate, end, drop, truncate) and the engine's own release and destroy.
#include "index/dreb.h"

#include <algorithm>
#include <cstdio>

#include "index/drebd.h"
#include "index/drebh.h"
#include "index/drebi.h"
#include "index/drebs.h"
#include "kernel/dreul.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "lexer/drwsa.h"
#include "platform/core/killstep.h"

namespace {

constexpr const char* kDrebName = "Base engine";

DrebEngine* self(void* e) { return static_cast<DrebEngine*>(e); }

// Pushes 10830 naming `what`.  Answers 1.
int missing(KernelHandle* kh, const char* what) {
  return druepush(kh, 0, kDrebErrMissing, plat::kKindError, {plat::arg_text(what)});
}

// The run's index-log record: the engine's policy, server 0.
DrudLog logrec(const DrebEngine* e, char operation, char stage, std::int32_t run_seq) {
  DrudLog log{};
  log.policy = e->policy_id;
  log.operation = operation;
  log.stage = stage;
  log.run = run_seq;
  log.server = 0;
  return log;
}

// Marks the run's log row with the event 'E'.
int logend(DrebEngine* e, DrudLog log) {
  log.event = 'E';
  return drudlogupd(e->kh, e->heap, &log);
}

// The integer value of attribute `code`, or `dflt` when the preference has none.
std::int32_t number(DrdIter* it, std::int32_t code, std::int32_t dflt) {
  DrdAttr* a = nullptr;
  if (it == nullptr || drdpattr(it, code, &a) != 0 || a == nullptr) return dflt;
  return a->number;
}

int drebbnd(void* obj, std::int32_t policy_id, std::int32_t pref_id, void* stoplist) {
  DrebEngine* e = self(obj);
  e->policy_id = policy_id;
  e->pref_id = pref_id;
  // The defaults are stored before the preference is opened, so a bind that fails at the open
  // still leaves the engine with usable attribute values.
  e->positions = kDrebDefaultPositions;
  e->memory = kDrebDefaultMemory;
  e->deleted = kDrebDefaultDeleted;
  // The iterator is opened only when none is held, so a repeated bind reuses the one opened by the
  // first bind and reads its attributes again.
  if (e->attrs == nullptr && drdpopen(e->kh, pref_id, &e->attrs) != 0) return 1;
  e->positions = number(e->attrs, kDrebAttrPositions, kDrebDefaultPositions);
  e->memory = number(e->attrs, kDrebAttrMemory, kDrebDefaultMemory);
  e->deleted = number(e->attrs, kDrebAttrDeleted, kDrebDefaultDeleted);
  // The doc id manager is made on the first bind only, from the maker in parts, and it gets the
  // engine's attribute iterator.
  if (e->docids == nullptr) {
    e->docids = e->parts.docids(e->kh, e->heap, policy_id, e->attrs);
    if (e->docids == nullptr) return 1;
  }
  auto* sl = static_cast<DrwsaStopList*>(stoplist);
  // A null stop list counts as zero stopwords for the indexer.
  const std::int32_t stopwords = sl != nullptr ? sl->ops.count(sl) : 0;
  // The indexer reads the engine preference's attributes itself, by its id.
  if (e->indexer->ops.bind(e->indexer, policy_id, pref_id, e->positions, stopwords) != 0) return 1;
  // The stored query manager is optional; without one, bind skips it.
  if (e->queries != nullptr && e->queries->bnd(e->queries, policy_id, e->attrs) != 0) return 1;
  return 0;
}

int drebbegx(void* obj, std::int32_t nservers, std::int32_t run_seq, char letter) {
  DrebEngine* e = self(obj);
  (void)nservers;  // the index table's storage clause comes from the preference alone
  // The log row is inserted before anything is created; the event 'E' is written only after the id
  // tables, the index table and the results table all exist.
  const DrudLog log = logrec(e, letter, 'I', run_seq);
  if (drudlogins(e->kh, e->heap, &log) != 0) return 1;
  // Each flag turns true only when its own step succeeded, so the undo below touches only objects
  // this call made.
  bool ids = false;
  bool table = false;
  bool results = false;
  int rc = e->docids->ddl(e->docids, 0);
  ids = rc == 0;
  if (rc == 0) {
    rc = e->indexer->ops.create(e->indexer);
    table = rc == 0;
  }
  if (rc == 0 && e->queries != nullptr) {
    rc = e->queries->crt(e->queries);
    results = rc == 0;
  }
  // A failing log update also takes the undo path, dropping all three objects although they were
  // made.
  if (rc == 0) rc = logend(e, log);
  if (rc == 0) return 0;
  // Undo what was made, so the policy is left as before the begin.
  if (ids) e->docids->ddl(e->docids, 2);
  if (table) e->indexer->ops.drop(e->indexer);
  if (results) e->queries->drt(e->queries);
  return 1;
}

int drebpopx(void* obj, void* lexer, void* wordlist, void* stoplist, std::int32_t run_seq, std::int32_t server,
             char letter) {
  DrebEngine* e = self(obj);
  if (e->parts.run == nullptr) return missing(e->kh, "the indexing loop");
  // For example, letter 'M' logs operation 'N' and any other letter logs 'C'; the stage is always
  // 'P'.
  const DrudLog log = logrec(e, letter == 'M' ? 'N' : 'C', 'P', run_seq);
  if (drudlogins(e->kh, e->heap, &log) != 0) return 1;
  DrebRun run{};
  run.kh = e->kh;
  run.heap = e->heap;
  run.stoplist = static_cast<DrwsaStopList*>(stoplist);
  run.mode = e->positions;
  run.memory = e->memory;
  run.indexer = e->indexer;
  run.lexer = static_cast<DrlLexer*>(lexer);
  run.wordlist = wordlist;
  run.docids = e->docids;
  run.policy_id = e->policy_id;
  run.run_seq = run_seq;
  run.server = server;
  run.letter = letter;
  const int rc = e->parts.run(&run);
  // The loop's 2 means every document is done, like 0; only other codes fail, and then no 'E' is
  // written.
  if (rc != 0 && rc != 2) return 1;
  return logend(e, log);
}

int drebendx(void* obj, std::int32_t run_seq, char letter) {
  DrebEngine* e = self(obj);
  const DrudLog log = logrec(e, letter, 'T', run_seq);
  if (drudlogins(e->kh, e->heap, &log) != 0) return 1;
  // The id manager's ddl code differs by step: 0 at begin (and in begin's undo, 2), 1 here, 2 at
  // drop, 3 at truncate.
  if (e->docids->ddl(e->docids, 1) != 0) return 1;
  if (e->indexer->ops.index(e->indexer) != 0) return 1;
  plat::killstep("unique-index-made");
  return logend(e, log);
}

int drebdrpx(void* obj, std::int32_t run_seq) {
  DrebEngine* e = self(obj);
  const DrudLog log = logrec(e, 'D', 'P', run_seq);
  if (drudlogins(e->kh, e->heap, &log) != 0) return 1;
  if (e->docids->ddl(e->docids, 2) != 0) return 1;
  if (e->indexer->ops.drop(e->indexer) != 0) return 1;
  if (e->queries != nullptr && e->queries->drt(e->queries) != 0) return 1;
  return logend(e, log);
}

int drebtrnx(void* obj) {
  DrebEngine* e = self(obj);
  // Truncate writes no index-log row, unlike begin, populate, end and drop.
  if (e->docids->ddl(e->docids, 3) != 0) return 1;
  return e->indexer->ops.truncate(e->indexer);
}

// Begin optimization: the alternate table is made (replacing one of that
// name), with " freelists n " as its storage text for several servers.
int drebbnox(void* obj, std::int32_t nservers, std::int32_t) {
  DrebEngine* e = self(obj);
  DrebiIndexer* ix = e->indexer;
  drebialt(ix, true);
  // For example, " freelists -2147483648 " is 23 characters plus the terminator, well under 32.
  char storage[32] = {};  // " freelists " and a whole int32 and a blank
  // A storage text already set on the alternate table is kept; the stack buffer is used only for
  // several servers.
  const bool freelists = nservers > 1 && ix->alternate.storage == nullptr;
  if (freelists) {
    std::snprintf(storage, sizeof storage, " freelists %d ", nservers);
    ix->alternate.storage = storage;
  }
  const int rc = ix->ops.create(ix);
  // The pointer into this frame's buffer is cleared right after create, so the indexer never keeps
  // it past the call; the alternate switch is turned off whatever create answered.
  if (freelists) ix->alternate.storage = nullptr;
  drebialt(ix, false);
  return rc;
}

// Optimize: the dead ids (modes 1, 4 and 5), the alternate table (3 and
// 4), a list manager for the writers, then the indexer's optimization.
int dreboptx(void* obj, std::int32_t mode, std::int32_t nservers, std::int32_t server, std::int32_t threshold) {
  DrebEngine* e = self(obj);
  KernelHandle* kh = e->kh;
  std::uint32_t* dead = nullptr;
  std::int32_t ndead = 0;
  const bool deletes = mode == 1 || mode == 4 || mode == 5;
  // Mode 4 sets both flags: it reads dead ids and also works on the alternate table.
  const bool twotable = mode == 3 || mode == 4;
  int rc = 0;
  if (deletes) {
    rc = e->docids->readd(e->docids, e->deleted, &ndead, &dead);
    // Reading as many dead ids as the limit, or more, counts as a failure, and optimization does
    // not run.
    if (rc == 0 && ndead >= e->deleted)
      rc = druepushint(kh, 0, kDrgInternal, plat::kKindError, "src\\dr\\dre\\dreb", __LINE__,
                       {plat::arg_text("deleted ids"), plat::arg_int(e->deleted)});
    // The dead ids are sorted ascending before the indexer gets them.
    if (rc == 0 && ndead > 0) std::sort(dead, dead + ndead);
  }
  DreulManager* lm = nullptr;
  // For example, mode 1 with no dead id, or mode 0 or 6, skips the work and the call answers 0.
  const bool run = rc == 0 && mode >= 1 && mode <= 5 && !(mode == 1 && ndead == 0);
  if (run) {
    if (twotable) drebialt(e->indexer, true);
    DreulSettings s{kDreulLight, 0};
    rc = dreulcreate(kh, e->heap, &s, &lm);
    if (rc == 0)
      rc = e->indexer->ops.optimize(e->indexer, lm, nservers, server, ndead > 0 ? dead : nullptr, ndead, mode,
                                    threshold);
  }
  // The list manager, the alternate switch and the dead-id array are released on every path,
  // failed or not.
  if (lm != nullptr) lm->methods.free(lm);
  if (twotable) drebialt(e->indexer, false);
  if (dead != nullptr) drumfree(kh, kh->heaps, e->heap, &dead);
  // Any nonzero code from the parts becomes 1.
  return rc != 0 ? 1 : 0;
}

// End optimization: the unique index on the alternate table (modes 3 and
// 4); then the deleted ids are purged (modes 1, 4 and 5).
int drebenox(void* obj, std::int32_t mode) {
  DrebEngine* e = self(obj);
  if (mode == 3 || mode == 4) {
    drebialt(e->indexer, true);
    const int rc = e->indexer->ops.index(e->indexer);
    drebialt(e->indexer, false);
    if (rc != 0) return 1;
  }
  // Only the purge's result decides the answer here; for modes 3 and 4 the unique index must have
  // succeeded first.
  if (mode == 1 || mode == 4 || mode == 5) return e->docids->purge(e->docids, 0, nullptr) != 0 ? 1 : 0;
  return 0;
}

int drebnsup(void*) { return 1; }

int drebcls(void* obj) {
  DrebEngine* e = self(obj);
  drebyhomedrop(&e->rows_home);
  int rc = e->indexer->ops.release(e->indexer);
  // Both release steps run even when the first fails; either failure gives 1.
  if (e->docids != nullptr && e->docids->cls(e->docids) != 0) rc = 1;
  return rc != 0 ? 1 : 0;
}

// Frees the parts, the iterator and the object; every step runs.
int drebfree(void* obj) {
  DrebEngine* e = self(obj);
  KernelHandle* kh = e->kh;
  int rc = 0;
  drebyhomedrop(&e->rows_home);
  // Each part is freed even when an earlier one failed; a failure only sets the answer to 1.
  if (e->indexer != nullptr && e->indexer->ops.destroy(e->indexer) != 0) rc = 1;
  if (e->queries != nullptr && e->queries->free(e->queries) != 0) rc = 1;
  if (e->docids != nullptr && e->docids->free(e->docids) != 0) rc = 1;
  if (e->attrs != nullptr) drdpclose(e->attrs);
  if (drumfree(kh, kh->heaps, e->heap, &e) != 0) rc = 1;
  return rc;
}

// Each function's position is its slot number: bind at 0, begin at 1, through free at 19.
constexpr DreOps kDrebOps = {
    drebbnd,  drebbegx, drebpopx, drebendx, drebdrpx, drebtrnx, drebbnox, dreboptx, drebenox, drebqry,
    drebsqst, drebsqdr, drebsqrf, drebsqpg, drebsqck, drebhqry, drebnsup, dreblik,  drebcls,  drebfree,
};

}  // namespace

void* drebmake(KernelHandle* kh, plat::Heap* heap, const DrebParts* parts) {
  // Both required makers are checked before anything is allocated, so a missing one costs no
  // memory.
  if (parts->docids == nullptr || parts->indexer == nullptr) {
    missing(kh, "the Base engine's index tables");
    return nullptr;
  }
  auto* e = drdobjnew<DrebEngine>(kh, heap, [parts](DrebEngine& m) {
    m.engine.head = DrdTemplate{kDrdClassEngine, kDreObjBase, kDrebName};
    m.engine.ops = kDrebOps;
    m.parts = *parts;
    m.pref_id = -1;
    m.rows_home.heap = m.heap;
  });
  if (e == nullptr) return nullptr;
  // The indexer is made first; when the optional query maker fails, the indexer is destroyed and
  // nulled, so the single check below frees the object for both failures.
  e->indexer = parts->indexer(kh, heap);
  if (e->indexer != nullptr && parts->queries != nullptr) {
    e->queries = parts->queries(kh, heap);
    if (e->queries == nullptr) {
      e->indexer->ops.destroy(e->indexer);
      e->indexer = nullptr;
    }
  }
  if (e->indexer == nullptr) {
    drumfree(kh, kh->heaps, heap, &e);
    return nullptr;
  }
  return e;
}

// Base engine built with this library's parts from drebwire.
void* drebcreate(KernelHandle* kh, plat::Heap* heap) { return drebmake(kh, heap, drebwire()); }
