// Session lock files (see session_lock.h).  flock locks belong to an open
// file description, so a probe through a descriptor of its own conflicts
// with a lock held by the same process as well as by another one.
#include "platform/db/call/session_lock.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace vdb {

std::string session_lock_path(const std::string& db_path, int64_t audsid) {
  return db_path + ".sessions/" + std::to_string(audsid);
}

int session_lock_take(const std::string& db_path, int64_t audsid) {
  ::mkdir((db_path + ".sessions").c_str(), 0700);  // exists after the first session
  std::string path = session_lock_path(db_path, audsid);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void session_lock_release(const std::string& db_path, int64_t audsid, int fd) {
  if (fd < 0) return;
  ::unlink(session_lock_path(db_path, audsid).c_str());
  ::close(fd);
}

bool session_lock_held(const std::string& db_path, int64_t audsid) {
  int fd = ::open(session_lock_path(db_path, audsid).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;  // no file: the session ended (or never locked)
  bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return held;
}

void session_lock_sweep(const std::string& db_path) {
  const std::string dir = db_path + ".sessions";
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (*name == '\0' || std::strspn(name, "0123456789") != std::strlen(name)) continue;
    const std::string path = dir + "/" + name;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;
    // Taking the lock proves that no process holds it; the file is removed
    // while it is held.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(d);
}

}  // namespace vdb
