// The Base engine's parts that this library carries (see dreb.h,
// DrebParts): the doc id manager (drebd), the indexer with its write-out
// (drebi), the stored query manager (drebs) and the indexing loop (dreup)
// writing through drebiwrite.
#include "index/dreb.h"
#include "index/drebd.h"
#include "index/drebi.h"
#include "index/drebs.h"
#include "index/dreup.h"
#include "index/drewrite.h"

namespace {

// One indexing run: the loop's state, the loop over the lexer's documents
// with the indexer's write-out, the state freed on every path.
int run(const DrebRun* r) {
  const std::uint32_t limit = r->memory > 0 ? static_cast<std::uint32_t>(r->memory) : kDreupDefaultLimit;
  DreupState* s = nullptr;
  if (dreupcreate(r->kh, r->heap, r->stoplist, r->mode, limit, &s) != 0) return 1;
  // The loop's log events go to the row the engine's populate made: its
  // operation ('N' for a change run, which logs nothing), server 0.
  s->log = DreupLog{r->policy_id, r->run_seq, 0, r->letter == 'M' ? 'N' : 'C'};
  const DrewriteOut out{r->indexer, drebiwrite, drebiforget, drebifork, drebiunfork};
  const int rc = dreuprun(s, &out, r->lexer, r->wordlist, r->docids, r->stoplist);
  const int freed = dreupfree(s);
  if (rc != 2) return 1;
  return freed != 0 ? 1 : 2;
}

constexpr DrebParts kDrebWire = {drebdcreate, drebicreate, drebscreate, run};

}  // namespace

const DrebParts* drebwire() { return &kDrebWire; }
