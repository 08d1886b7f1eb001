// Liveness of sessions by lock file.
//
// Every session holds an exclusive advisory lock (flock) on a file of its
// own beside the database: "<database>.sessions/<audit session id>".  The
// lock goes with the process, so a session whose process crashed is seen
// as gone although its row is still in the session registry; V$SESSION
// lists only the sessions whose lock is held (the stored queries of dead
// sessions are purged by that).  The next logon removes the rows and lock
// files that dead sessions left (session_lock_sweep).
#pragma once

#include <cstdint>
#include <string>

namespace vdb {

// The lock file of session `audsid` of the database at db_path.
std::string session_lock_path(const std::string& db_path, int64_t audsid);

// Creates and locks the lock file of a new session; answers its descriptor,
// or -1 when it cannot be created or locked.
int session_lock_take(const std::string& db_path, int64_t audsid);

// Unlocks and removes the lock file of a session that ends.
void session_lock_release(const std::string& db_path, int64_t audsid, int fd);

// True while some process holds the lock of session `audsid` (also when
// that is the calling process).
bool session_lock_held(const std::string& db_path, int64_t audsid);

// Removes the lock files that no process holds any more (left by a process
// that was killed).  Call it while holding the database's write lock, as
// the logon does: a new session takes its lock inside the same kind of
// transaction, so no lock file is seen between its creation and its lock.
void session_lock_sweep(const std::string& db_path);

}  // namespace vdb
