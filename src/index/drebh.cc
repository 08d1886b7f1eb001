// The Base engine's one-document query (see drebh.h).
#include "index/drebh.h"

#include "index/dreb.h"
#include "index/drebeval.h"
#include "index/drhi.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "kernel/drum.h"

namespace {

// The highlight sink's add operation (slot 1).
using DrebhAdd = int (*)(void* sink, std::int32_t n, const std::int32_t* offsets, const std::int32_t* lengths,
                         const std::int32_t* strengths);
inline constexpr std::uint32_t kDrebhSinkClass = 12;

// The occurrence batch of one query.
struct Batch {
  DrebEngine* engine;                   // the engine
  void* sink;                           // highlight writer or buffer
  const char* key;                      // the document's key
  const char* keys[kDrebhBatch];        // the key of each entry
  std::int32_t offsets[kDrebhBatch];    // offset + 1
  std::int32_t lengths[kDrebhBatch];    // span
  std::int32_t strengths[kDrebhBatch];  // score
  std::int32_t count;                   // entries held
};

// Hands the batch to the sink and empties it.  0, or the sink's failure as 1.
int flush(Batch* b) {
  if (b->count == 0) return 0;
  const auto add = drdslot<DrebhAdd>(b->sink, kDrebhSinkClass, 1);
  const int rc = add(b->sink, b->count, b->offsets, b->lengths, b->strengths);
  b->count = 0;
  return rc != 0 ? 1 : 0;
}

// drebhhit: one occurrence joins the batch; a full batch, and the end
// (null), go to the sink.
int drebhhit(void* user, const DryOccur* occ) {
  auto* b = static_cast<Batch*>(user);
  if (occ != nullptr) {
    const std::int32_t i = b->count++;
    b->keys[i] = b->key;
    b->offsets[i] = occ->offset + 1;
    b->lengths[i] = occ->length;
    b->strengths[i] = occ->score;
    if (b->count < kDrebhBatch) return 0;
  }
  return flush(b);
}

}  // namespace

int drebhqry(void* obj, void* lexer, void* /*wordlist*/, void* parser, void* /*stoplist*/, const char* key, void* sink,
             std::int32_t policy_id) {
  auto* e = static_cast<DrebEngine*>(obj);
  KernelHandle* kh = e->kh;
  const DrebEval* eval = drebevalget();
  if (eval->create == nullptr || eval->occurs == nullptr || eval->free == nullptr)
    return druepush(kh, 0, kDrebErrMissing, plat::kKindError, {plat::arg_text("the text query")});
  DrhiIndex* dwi = drhicreate(kh, policy_id);
  if (dwi == nullptr) return 1;
  int rc = drhibuild(dwi, lexer);
  DryTree* tree = nullptr;
  if (rc == 0) rc = eval->create(kh, kh->request_heap, parser, nullptr, kDryModeDoc, &dwi->head, &tree);
  Batch* b = nullptr;
  if (rc == 0) {
    b = static_cast<Batch*>(drumalloc(kh, kh->heaps, kh->request_heap, 1, sizeof(Batch), DRUM_HERE));
    if (b == nullptr) rc = 1;
  }
  if (rc == 0) {
    b->engine = e;
    b->sink = sink;
    b->key = key;
    rc = eval->occurs(tree, drebhhit, b) != 0 ? 1 : 0;
  }
  if (b != nullptr) drumfree(kh, kh->heaps, kh->request_heap, &b);
  if (tree != nullptr && eval->free(tree) != 0) rc = 1;
  if (drhifree(dwi) != 0) rc = 1;
  return rc;
}
