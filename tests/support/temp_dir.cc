// The test's temporary directory: mkdtemp on the way in, a recursive
// removal on the way out.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "support/files.h"

namespace support {

namespace {

// The system's temporary folder (TMPDIR, else /tmp).
std::string temp_folder() {
  std::error_code ec;
  std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // If the standard library cannot name a temporary folder, /tmp is used instead of failing.
  return ec ? std::string("/tmp") : base.string();
}

}  // namespace

TempDir::TempDir() : TempDir(temp_folder()) {}

TempDir::TempDir(const std::string& base) {
  std::string pattern = (std::filesystem::path(base) / "dovrane-test-XXXXXX").string();
  // mkdtemp replaces the six trailing X's in place, so it needs a writable, NUL-terminated copy of
  // the pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  // The error reports the pattern, because on failure no directory name was made.
  if (mkdtemp(name.data()) == nullptr) throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  path_ = name.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing; a directory left behind becomes a
  // nonfatal GoogleTest failure instead.
  std::filesystem::remove_all(path_, ec);
  if (ec) ADD_FAILURE() << "cannot remove " << path_ << ": " << ec.message();
}

std::string TempDir::file(std::string_view name) const { return path_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view content, mode_t mode) const {
  write_file(file(name), content, mode);
}

std::string TempDir::read(std::string_view name) const { return read_file(file(name)); }

}  // namespace support
