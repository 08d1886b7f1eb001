// The choice of storage engine: each database text goes to the first kind
// of backend that claims it (backend.h).  A new kind is files of its own
// beside backend_sqlite* plus its line in kKinds, ahead of the embedded
// engine, which claims every text.
#include "platform/db/backend/backend.h"

#include <iterator>

namespace vdb {

extern const BackendKind kSqliteBackend;  // backend_sqlite.cc

namespace {

const BackendKind* const kKinds[] = {&kSqliteBackend};

}  // namespace

const BackendKind& backend_for(const std::string& database) {
  for (const BackendKind* kind : kKinds)
    if (kind->claims(database)) return *kind;
  return *kKinds[std::size(kKinds) - 1];
}

std::unique_ptr<Connection> backend_create(const std::string& database, BackendError* err) {
  return backend_for(database).create(database, err);
}

std::unique_ptr<Connection> backend_open(const std::string& database, BackendError* err) {
  return backend_for(database).open(database, err);
}

void backend_remove(const std::string& database) { backend_for(database).remove(database); }

}  // namespace vdb
