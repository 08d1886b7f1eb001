// A folder from which no file can be removed, for the tests of loads that
// cannot remove what they loaded: read and searched only (mode 0555) for
// a test that is not root, immutable for root, whom modes do not stop.
// The folder's files stay readable.  The guard puts the folder back as it
// was when it ends, so that the test's temporary folder can be removed.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace loadertest {

class FolderSeal {
 public:
  explicit FolderSeal(std::string folder) : folder_(std::move(folder)) {}
  ~FolderSeal() {
    if (sealed_) set(false);
  }
  FolderSeal(const FolderSeal&) = delete;
  FolderSeal& operator=(const FolderSeal&) = delete;

  // Seals the folder: true when it is sealed now (false when this process
  // may not make it so: root without the right to mark it immutable).
  bool seal() { return sealed_ = set(true); }
  // Opens it again.
  void open() {
    if (sealed_) set(false);
    sealed_ = false;
  }

 private:
  bool set(bool on) const {
    if (::geteuid() != 0) return ::chmod(folder_.c_str(), on ? 0555 : 0755) == 0;
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
      ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
  }

  std::string folder_;   // the folder
  bool sealed_ = false;  // sealed by this guard
};

}  // namespace loadertest
