// The Base engine's parts that this library carries (see drebparts.h):
// the doc id manager (drebd), the indexer with its write-out (drebi) and
// the indexing loop (dreup) writing through drebiwrite.  The stored query
// manager is not among them: the engine then keeps no stored queries.
#include "index/drebd.h"
#include "index/drebi.h"
#include "index/drebparts.h"
#include "index/dreup.h"
#include "index/drewrite.h"

namespace {

DrebdManager* docids(void* dm) { return static_cast<DrebdManager*>(dm); }
DrebiIndexer* indexer(void* ix) { return static_cast<DrebiIndexer*>(ix); }

void* docids_create(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs) {
  return drebdcreate(kh, heap, policy_id, attrs);
}
int docids_free(void* dm) { return docids(dm)->free(docids(dm)); }
int docids_close(void* dm) { return docids(dm)->cls(docids(dm)); }
int docids_tables(void* dm, std::int32_t mode) { return docids(dm)->ddl(docids(dm), mode); }

void* indexer_create(KernelHandle* kh, plat::Heap* heap) { return drebicreate(kh, heap); }
// The indexer reads the engine preference's attributes itself, by its id.
int indexer_bind(void* ix, std::int32_t policy_id, std::int32_t pref_id, DrdIter*, std::int32_t positions,
                 std::int32_t stopwords) {
  return drebibnd(indexer(ix), policy_id, pref_id, positions, stopwords);
}
int indexer_table(void* ix) { return drebicrt(indexer(ix)); }
int indexer_index(void* ix) { return drebicix(indexer(ix)); }
int indexer_drop(void* ix) { return drebidrp(indexer(ix)); }
int indexer_truncate(void* ix) { return drebitrn(indexer(ix)); }
int indexer_release(void* ix) { return drebizero(indexer(ix)); }
int indexer_free(void* ix) { return drebifree(indexer(ix)); }

// One indexing run: the loop's state, the loop over the lexer's documents
// with the indexer's write-out, the state freed on every path.
int run(const DrebRun* r) {
  auto* stop = static_cast<DrwsaStopList*>(r->stoplist);
  const std::uint32_t limit = r->memory > 0 ? static_cast<std::uint32_t>(r->memory) : kDreupDefaultLimit;
  DreupState* s = nullptr;
  if (dreupcreate(r->kh, r->heap, stop, r->mode, limit, &s) != 0) return 1;
  // The loop's log events go to the row the engine's populate made: its
  // operation ('N' for a change run, which logs nothing), server 0.
  s->log = DreupLog{r->policy_id, r->run_seq, 0, r->letter == 'M' ? 'N' : 'C'};
  const DrewriteOut out{r->indexer, drebiwrite};
  const int rc = dreuprun(s, &out, static_cast<DrlLexer*>(r->lexer), r->wordlist, docids(r->docids), stop);
  const int freed = dreupfree(s);
  if (rc != 2) return 1;
  return freed != 0 ? 1 : 2;
}

constexpr DrebParts kDrebWire = {
    docids_create, docids_free,    docids_close,     docids_tables,   indexer_create, indexer_bind,
    indexer_table, indexer_index,  indexer_drop,     indexer_truncate, indexer_release, indexer_free,
    nullptr,       nullptr,        nullptr,          nullptr,         nullptr,        run,
};

}  // namespace

const DrebParts* drebwire() { return &kDrebWire; }
