// A temporary directory for one test: made fresh (mode 0700, by mkdtemp)
// under the system's temporary folder when the object is made, and removed
// with everything in it when the object ends, whatever the test did.  A
// directory that cannot be made throws (GoogleTest reports that as a
// failure of the test before its body runs); one that cannot be removed
// is a failure of the test that left it so.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace support {

class TempDir {
 public:
  TempDir();
  // Made under the folder `base` instead of the system's temporary folder.
  explicit TempDir(const std::string& base);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The directory's absolute path, without a trailing '/'.
  const std::string& path() const { return path_; }

  // The path of `name` inside the directory.
  std::string file(std::string_view name) const;

  // Writes `content` into file `name` of the directory (see write_file).
  void write(std::string_view name, std::string_view content, mode_t mode = 0644) const;

  // The content of file `name` of the directory (see read_file).
  std::string read(std::string_view name) const;

 private:
  std::string path_;  // the directory
};

}  // namespace support
