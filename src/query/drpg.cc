// The grammar run: sets the parse engine up with the query grammar's
// generated tables and runs it under an error frame of its own.
//
// The engine's internal failures push 108 in its own facility ("par" of
// product "drpgp") and unwind to this frame, which removes that entry and
// answers 255; whatever the allocator pushed (10900) stays on the stack.
// Any other error that reaches the frame is handed on to the next outer
// frame after the engine is destroyed.  A frame left unbalanced inside the
// run is popped and reported as 666.
#include <cstring>

#include "kernel/drue.h"
#include "platform/core/errors.h"
#include "platform/core/heap.h"
#include "platform/core/root.h"
#include "query/bs_internal.h"
#include "query/drp.h"

namespace {

constexpr int kSymbolOffset = 110;   // added to symbols carried by reports
constexpr int kValueSize = 4;        // a node index, text offset or relation code
constexpr int kAcceptableWords = 2;  // bitmap words for 41 terminals
constexpr int kInitialStack = 150;   // recorded for the engine; not read by it

// Copies at most 31 bytes of a name of entry i.
bool entry_is(plat::ErrorService* es, int i, const char* product, const char* facility) {
  char p[32] = {}, f[32] = {};
  es->product_name(i, p, 31);
  es->facility_name(i, f, 31);
  return std::strcmp(p, product) == 0 && std::strcmp(f, facility) == 0;
}

}  // namespace

void drpgptables(DrpState* ps, bs::Engine* e, plat::Root* root, int start_symbol, int substitute_code,
                 const bs::Operations* ops, int trace) {
  std::uint32_t* bitmap;
  const std::size_t bytes = sizeof(std::uint32_t) * kAcceptableWords;
  if (ops != nullptr && ops->allocate != nullptr) {
    bitmap = static_cast<std::uint32_t*>(ops->allocate(ps, bytes));
  } else {
    plat::HeapManager& hm = root->heaps();
    bitmap = static_cast<std::uint32_t*>(hm.allocate_zeroed(hm.top(), 1, bytes, "drpgp", __LINE__));
  }
  if (bitmap == nullptr) bs::internal_failure(e);
  e->t = bs::TableRecord{&kDrpgQueryTables,
                         start_symbol,
                         0,
                         kSymbolOffset,
                         kValueSize,
                         kAcceptableWords,
                         bitmap,
                         0,
                         static_cast<std::uint8_t>(trace),
                         substitute_code,
                         drpxaction,
                         kInitialStack,
                         static_cast<int>(sizeof(bs::Engine)),
                         static_cast<int>(sizeof(bs::Entry))};
  bs::bssetup(e, ops);
}

int drpgprun(DrpState* ps, const bs::Operations* ops, int substitute_code, int trace) {
  plat::Root* root = plat::platroot(0);
  if (root == nullptr) return 255;
  bs::Engine* e = bs::bscreate(root, ops, ps);
  if (e == nullptr) {
    plat::platrelease(root);
    return 255;
  }
  plat::ErrorService* es = ps->kh->errors;
  e->errors = es;
  e->facility = es->register_facility("drpgp", "par", 10000, 10000);
  e->internal = 0;
  if (e->facility == nullptr) {  // no memory for the facility record
    druepush(ps->kh, 0, kDrgNoMemory, plat::kKindSevere);
    bs::bsdestroy(e);
    plat::platrelease(root);
    return 255;
  }

  int result = 0;
  const int frame = es->push_frame();
  try {
    drpgptables(ps, e, root, 0, substitute_code, ops, trace);
    int failed = 0;
    std::int32_t value = 0;
    bs::bsparse(e, ps, &failed, 0, &value, sizeof value);
    result = failed;
  } catch (const plat::ErrorUnwind&) {
    es->caught();
    const bool ours = entry_is(es, es->count(), "drpgp", "par");
    if (!ours && e->internal != -1) {
      es->pop_frame(frame);
      bs::bsdestroy(e);
      plat::platrelease(root);
      throw;  // not ours: on to the next outer frame
    }
    if (ours) es->remove_newest();
    result = e->internal == -1 ? 255 : 1;
  }
  // pop_frame pops any frame left registered above ours and pushes 666.
  es->pop_frame(frame);
  bs::bsdestroy(e);
  plat::platrelease(root);
  return result;
}
