// Whole-file reads and writes of the test support library.
#include "support/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace support {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // ADD_FAILURE does not stop the test, so the caller still gets an empty string to work on.
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return "";
  }
  std::stringstream ss;
  // Streaming rdbuf copies every byte; binary mode keeps line ends unchanged.
  ss << in.rdbuf();
  return ss.str();
}

void write_file(const std::string& path, std::string_view content, mode_t mode) {
  {
    // The stream lives in its own block so it is closed before chmod; a failed ASSERT returns from
    // write_file before chmod runs.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
  }
  ASSERT_EQ(chmod(path.c_str(), mode), 0) << path << ": " << std::strerror(errno);
}

void read_source_file(const std::string& relative, std::string* content) {
  const char* source = std::getenv("DOVRANE_SOURCE");
  ASSERT_NE(source, nullptr) << "DOVRANE_SOURCE must name the source tree";
  *content = read_file(std::string(source) + "/" + relative);
}

}  // namespace support
