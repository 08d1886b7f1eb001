// The process's evaluation calls (see drebeval.h).
#include "index/drebeval.h"

#include <mutex>

namespace {

struct EvalCell {
  std::mutex lock;  // guards the calls during registration
  DrebEval eval;    // the registered calls; all null at first
};

EvalCell& cell() {
  static EvalCell c;
  return c;
}

}  // namespace

void drebeval(const DrebEval* eval) {
  EvalCell& c = cell();
  std::lock_guard<std::mutex> guard(c.lock);
  c.eval = eval != nullptr ? *eval : DrebEval{};
}

const DrebEval* drebevalget() { return &cell().eval; }
