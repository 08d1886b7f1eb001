// The Base engine's parts that this library carries (see drebparts.h):
// the doc id manager (drebd), the indexer with its write-out (drebi), the
// stored query manager (drebs) and the indexing loop (dreup) writing
// through drebiwrite.
#include "index/drebd.h"
#include "index/drebi.h"
#include "index/drebs.h"
#include "index/drebparts.h"
#include "index/dreup.h"
#include "index/drewrite.h"

namespace {

DrebdManager* docids(void* dm) { return static_cast<DrebdManager*>(dm); }
DrebiIndexer* indexer(void* ix) { return static_cast<DrebiIndexer*>(ix); }
DrebsManager* queries(void* sq) { return static_cast<DrebsManager*>(sq); }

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
  const DrewriteOut out{r->indexer, drebiwrite, drebiforget};
  const int rc = dreuprun(s, &out, static_cast<DrlLexer*>(r->lexer), r->wordlist, docids(r->docids), stop);
  const int freed = dreupfree(s);
  if (rc != 2) return 1;
  return freed != 0 ? 1 : 2;
}

int docids_keys(void* dm, std::int32_t count, const std::uint32_t* ids, std::int32_t* found, char** keys,
                std::uint8_t* scores, const char* view) {
  return docids(dm)->keys(docids(dm), count, ids, found, keys, scores, view);
}
int docids_hwm(void* dm, std::uint32_t* mark) { return docids(dm)->hwm(docids(dm), mark); }

int indexer_like(void* ix, const char* const* patterns, std::int32_t count, void* buffer, void* words,
                 std::int32_t* n, std::int32_t max) {
  return drebilik(indexer(ix), patterns, count, static_cast<DrubBuffer*>(buffer), static_cast<const char**>(words),
                  n, max);
}
// The index table as the readers see it: the current table's name, the
// columns of its description, first_doc fetched unsigned.
int indexer_describe(void* ix, DrebyIndex* out) {
  DrebiIndexer* x = indexer(ix);
  const DrudTable* t = drebitable(x);
  if (t->name == nullptr) return 1;  // not bound
  out->table = t->name;
  out->word_text = t->columns[0].name;
  out->first_doc = t->columns[1].name;
  out->word_info = t->columns[3].name;
  out->first_doc_type = vci::kExtUnsigned;
  out->scheme = x->scheme;
  return 0;
}

void* queries_create(KernelHandle* kh, plat::Heap* heap) { return drebscreate(kh, heap); }
int queries_bind(void* sq, std::int32_t policy_id, DrdIter* attrs) {
  return queries(sq)->bnd(queries(sq), policy_id, attrs);
}
int queries_table(void* sq) { return queries(sq)->crt(queries(sq)); }
int queries_drop(void* sq) { return queries(sq)->drt(queries(sq)); }
int queries_free(void* sq) { return queries(sq)->free(queries(sq)); }
int queries_set(void* sq, std::uint32_t mark) { return queries(sq)->set(queries(sq), mark); }
int queries_store(void* sq, const char* name, const char* sid, const char* text, std::int32_t shared) {
  return queries(sq)->stq(queries(sq), name, sid, text, shared);
}
int queries_remove(void* sq, const char* name, const char* sid, std::int32_t privilege) {
  return queries(sq)->drq(queries(sq), name, sid, privilege);
}
int queries_clear(void* sq, const char* name, const char* sid) { return queries(sq)->clr(queries(sq), name, sid); }
int queries_eval(void* sq, const char* name, const char* sid, void* engine, void* parser) {
  return queries(sq)->eval(queries(sq), name, sid, engine, parser);
}
int queries_purge(void* sq, const char* sid) { return queries(sq)->purge(queries(sq), sid); }
int queries_check(void* sq, const char* name, const char* sid, char* buf, std::int16_t size, const char* outer) {
  return queries(sq)->chk(queries(sq), name, sid, buf, size, outer);
}
// The results table as the SQE reader sees it.
int queries_describe(void* sq, DrebyIndex* out) {
  const DrebsManager* s = queries(sq);
  if (s->results.name == nullptr) return 1;
  out->sqe_table = s->results.name;
  out->sqe_name = s->sqrcols[kDrebsQname].name;
  out->sqe_session = s->sqrcols[kDrebsSid].name;
  out->sqe_first_doc = s->sqrcols[kDrebsFirst].name;
  out->sqe_result = s->sqrcols[kDrebsResult].name;
  return 0;
}

DrebParts wire() {
  DrebParts p{};
  p.docids_create = docids_create;
  p.docids_free = docids_free;
  p.docids_close = docids_close;
  p.docids_tables = docids_tables;
  p.indexer_create = indexer_create;
  p.indexer_bind = indexer_bind;
  p.indexer_table = indexer_table;
  p.indexer_index = indexer_index;
  p.indexer_drop = indexer_drop;
  p.indexer_truncate = indexer_truncate;
  p.indexer_release = indexer_release;
  p.indexer_free = indexer_free;
  p.queries_create = queries_create;
  p.queries_bind = queries_bind;
  p.queries_table = queries_table;
  p.queries_drop = queries_drop;
  p.queries_free = queries_free;
  p.run = run;
  p.docids_keys = docids_keys;
  p.docids_hwm = docids_hwm;
  p.indexer_like = indexer_like;
  p.indexer_describe = indexer_describe;
  p.queries_set = queries_set;
  p.queries_store = queries_store;
  p.queries_remove = queries_remove;
  p.queries_clear = queries_clear;
  p.queries_eval = queries_eval;
  p.queries_purge = queries_purge;
  p.queries_check = queries_check;
  p.queries_describe = queries_describe;
  return p;
}

const DrebParts kDrebWire = wire();

}  // namespace

const DrebParts* drebwire() { return &kDrebWire; }
