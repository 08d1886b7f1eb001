// The evaluation calls of the query side (see dryregister.h).
#include "query/dryregister.h"

#include "query/dreby.h"
#include "query/dry.h"

namespace {

int create(KernelHandle* kh, plat::Heap* heap, void* parser, const DrebyIndex* index, int mode, DryDocIndex* dwi,
           DryTree** tree) {
  // The readers take their data as void* and only read it.
  void* data = const_cast<DrebyIndex*>(index);
  return drymcreate(kh, heap, static_cast<DrpzParser*>(parser), tree, drebytnew, drebypnew, drebyenew, drebysnew, data,
                    mode, 0, dwi);
}

int freetree(DryTree* tree) { return tree != nullptr ? drymfree(tree) : 0; }

constexpr DrebEval kDryWire = {create, drymhits, drymoccurs, freetree};

}  // namespace

const DrebEval* drywire() { return &kDryWire; }

int dryregister() {
  drebeval(&kDryWire);
  return 0;
}
