// The process's set of Base engine parts (see drebparts.h).
#include "index/drebparts.h"

#include <mutex>

namespace {

struct PartsCell {
  std::mutex lock;   // guards parts during registration
  DrebParts parts;   // the registered calls; all null at first
};

PartsCell& cell() {
  static PartsCell c;
  return c;
}

}  // namespace

void drebparts(const DrebParts* parts) {
  PartsCell& c = cell();
  std::lock_guard<std::mutex> guard(c.lock);
  c.parts = parts != nullptr ? *parts : DrebParts{};
}

const DrebParts* drebpartsget() { return &cell().parts; }
