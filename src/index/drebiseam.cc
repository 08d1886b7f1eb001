// The write-out as the indexing loop calls it (drebiwrite): the loop's
// state seen through the seam of index/drewrite.h, handed to drebiwrt.
//
// The word slots of each portion are as wide as its longest word, since
// the state does not expose its word hash's longest key.
#include <algorithm>

#include "index/drebi.h"
#include "index/drewrite.h"

namespace {

// dreupnext into the write-out's list array.
int nextlists(void* source, DrebiList* out, std::uint16_t max, std::uint16_t* count) {
  static_assert(sizeof(DrebiList) == sizeof(DrewriteList));
  DrewriteList lists[256];
  std::uint16_t placed = 0;
  int rc = 0;
  // In pieces of at most 256, so that the loop's record type never has to
  // alias the indexer's.
  while (placed < max) {
    std::uint16_t n = 0;
    const std::uint16_t want = static_cast<std::uint16_t>(std::min<int>(256, max - placed));
    rc = dreupnext(static_cast<DreupState*>(source), lists, want, &n);
    if (rc == 1) return 1;
    for (std::uint16_t i = 0; i < n; ++i) out[placed + i] = DrebiList{lists[i].word, lists[i].writer};
    placed = static_cast<std::uint16_t>(placed + n);
    if (rc == 2 || n < want) break;
  }
  *count = placed;
  return rc;
}

}  // namespace

int drebiwrite(void* indexer, DreupState* state, void* wordlist) {
  const DreupLog* log = dreuplog(state);
  std::int32_t pairs = 0;
  const char* last = dreuplast(state, &pairs);
  const DrebiRun run{state,       nextlists,   dreuplm(state), dreupscheme(state),
                     0,           log->policy, log->operation, log->run,
                     log->server, last,        pairs};
  return drebiwrt(static_cast<DrebiIndexer*>(indexer), &run, wordlist);
}

int drebifork(void* indexer, KernelHandle* kh, void** out) {
  *out = nullptr;
  auto* ix = static_cast<DrebiIndexer*>(indexer);
  DrebiIndexer* twin = drebicreate(kh, ix->heap);
  if (twin == nullptr) return 1;
  if (twin->ops.bind(twin, ix->policy, ix->pref, ix->positions, ix->scheme != 0 ? 256 : 0) != 0) {
    twin->ops.destroy(twin);
    return 1;
  }
  drebialt(twin, ix->alt != nullptr);
  *out = twin;
  return 0;
}

void drebiunfork(void* indexer) {
  auto* ix = static_cast<DrebiIndexer*>(indexer);
  ix->ops.destroy(ix);
}
