// The analyze command of the server program: one linguistic request on
// one document of a policy (drsv.h).
//
// The policy is found for the session user as the policy commands find
// theirs (another user's answers as a missing one).  The run's linguistic
// session is opened here when it has none; drsvmain closes it at the end.
// The request commits the rows of its writers together, so the rating
// warnings, which it reports after every writer ran, do not fail the
// command: when they are the only entries on the stack the command
// succeeds and they are printed with the stack.
#include "kernel/drue.h"
#include "linguistic/kernel/drxf.h"
#include "server/drsv.h"

namespace {

// Whether every entry of the stack is a rating warning.
bool only_warnings(KernelHandle* kh) {
  const int n = druecount(kh);
  for (int i = 1; i <= n; ++i) {
    int number = 0, kind = 0;
    if (druenum(kh, i, &number, &kind) != 0) return false;
    if (number != kDrxfErrRating && number != kDrxfErrRatingOut) return false;
  }
  return true;
}

}  // namespace

int drsvanalyze(KernelHandle* kh, DrsvRun* run) {
  std::int32_t id = 0;
  if (drsvpolicyid(kh, run->operands[0], &id) != 0) return 1;
  if (kh->ling_session == nullptr) {
    DrxfInit init{kh, kh->session_heap};
    if (drxfinit(&init) != 0) return druepush(kh, 0, kDrxfErrNoSession, plat::kKindError);
  }
  const char* label = run->given[static_cast<int>(DrsvOption::kLabel)] != 0 ? run->label : kh->settings_label;
  // The stack decides: rating warnings alone are a success, any other
  // entry a failure (also a filter error that ended the document early,
  // after which the request itself goes on).
  int rc = drxfzyn(kh, nullptr, id, run->operands[1], run->operands[2], label);
  if (druecount(kh) > 0) rc = only_warnings(kh) ? 0 : 1;
  if (rc == 0 && vcicommit(kh->connection) != 0) return druedb(kh, kh->connection->return_code);
  if (rc != 0) vcirollback(kh->connection);
  return rc;
}
