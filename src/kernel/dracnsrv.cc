// Server session start and stop (see dracnsrv.h).
#include "kernel/dracnsrv.h"

#include <cstring>

#include "kernel/dracn.h"
#include "kernel/drasm.h"
#include "kernel/drd.h"
#include "kernel/drm.h"
#include "kernel/drue.h"
#include "kernel/druo.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dra\\dracn";

// The statement that turns on the server's SQL trace.
constexpr const char kTraceSql[] = "ALTER SESSION SET SQL_TRACE = TRUE";

// Logs off; a failure pushes 50855 with the database's text.  The handle
// is not connected afterwards either way.  Answers 0 or 1.
int logoff(KernelHandle* kh) {
  int rc = 0;
  if (vcilogoff(&kh->lda) != 0)
    rc = druedbint(kh, kDracnLogoffFailed, plat::kKindError, kSrc, __LINE__, kh->lda.return_code);
  kh->connection = nullptr;
  return rc;
}

// Runs the server-session registry's add or delete (drasmadd, drasmdel)
// with commits that do not wait for the disk: a registration lost to a
// crash of the machine is that of a session the crash ended, and the
// session's next durable commit syncs it with its own work.  Its result.
int registered(KernelHandle* kh, int (*change)(KernelHandle*)) {
  vcidurable(kh->connection, 0);
  const int rc = change(kh);
  vcidurable(kh->connection, 1);
  return rc;
}

}  // namespace

int dracnconnect(KernelHandle* kh, const char* connect, std::uint8_t trace) {
  kh->connection = &kh->lda;
  const int len = connect != nullptr ? static_cast<int>(std::strlen(connect)) : 0;
  if (vcilogon(&kh->lda, &kh->host, connect != nullptr ? connect : "", len, 0, -1, -1) != 0) {
    druedb(kh, kh->lda.return_code);
    kh->connection = nullptr;
    return druepush(kh, 0, kDracnLogonFailed, plat::kKindSevere);
  }
  dracnprint(kh, kh->out, "Connected to database.\n");
  // The trace also makes internal errors name their source and line.
  if (trace == 1) druetrace(kh, true);
  if (trace == 1 && druostmt(kh, kTraceSql) != 0) {
    druepush(kh, 0, kDracnTraceFailed, plat::kKindSevere);
    logoff(kh);
    return 1;
  }
  return 0;
}

int dracnstart(KernelHandle* kh) {
  if (dracnconnect(kh, kh->connect_text, kh->sql_trace) != 0) return 1;
  // A database that can only be read takes no registration (a write): the
  // session serves what only reads, such as a query, unregistered, and a
  // command that writes answers the database's read-only error there.
  const bool registers = vcireadonly(&kh->lda) == 0;
  if ((registers && registered(kh, drasmadd) != 0) || drdmcreate(kh) != 0 || drminit(kh) != 0) {
    dracnstop(kh);
    return 1;
  }
  return 0;
}

int dracnstop(KernelHandle* kh) {
  if (kh->connection == nullptr) return 1;
  // A start that failed before the registration has nothing to remove.
  if (kh->session_name[0] != '\0' && registered(kh, drasmdel) == 0) kh->session_name[0] = '\0';
  drmclose(kh);
  drdmfree(kh);
  return logoff(kh);
}
