// The stored-query command of the server program: `sqe P NAME TEXT
// -shared` and `sqe P NAME -drop`.
//
// A stored query belongs to one database session, or, stored shared, to
// every session.  Each drserver run is a session of its own that ends with
// the command, so a query stored for the run's session could never be
// named by a later query, and would stay in DR$SQE until some later purge
// noticed its session was gone: the command stores the shared form only,
// which is an administrator's right, and says so to anyone else before
// anything is stored.  Dropping takes the shared form too, so it is as
// much an administrator's right, checked the same way.
#include <string>

#include "index/drep.h"
#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "query/drepq.h"
#include "server/drsv.h"

int drsvsqe(KernelHandle* kh, DrsvRun* run) {
  const char* name = run->operands[1];
  std::int32_t policy = 0;
  if (drsvresolve(kh, run->operands[0], &policy) != 0) return 1;
  if (!run->drop && !run->shared)
    return druepush(kh, 0, static_cast<int>(DrsvError::kSqeSession), plat::kKindError, {plat::arg_text(name)});
  bool admin = false;
  if (drepadmin(kh, &admin) != 0) return 1;
  if (!admin) return druepush(kh, 0, static_cast<int>(DrsvError::kSqeShared), plat::kKindError, {plat::arg_text(name)});
  const std::string sid = std::to_string(kh->audit_session_id);
  const int rc =
      drepsqe(kh, run->login, run->drop ? 1 : 0, policy, sid.c_str(), name, run->drop ? "" : run->operands[2], 1);
  if (rc != 0) {
    vcirollback(kh->connection);
    return 1;
  }
  if (vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  if (run->verbose)
    dracnprint(kh, kh->out, "Stored query %(1)s %(2)s\n",
               {plat::arg_text(name), plat::arg_text(run->drop ? "dropped" : "stored")});
  return 0;
}
