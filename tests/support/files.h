// Reading and writing whole files in tests, byte for byte.  A file that
// cannot be read or written is a failure of the test that asked (reported
// through GoogleTest), never a silently empty text.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace support {

// The whole content of the file at `path`; an empty text and a test
// failure when it cannot be opened.
std::string read_file(const std::string& path);

// Writes `content` into the file at `path` (made or emptied first) and
// gives it permissions `mode`.  Fails the test (fatally, inside this
// routine) when the file cannot be written.
void write_file(const std::string& path, std::string_view content, mode_t mode = 0644);

// The content of file `relative` of the source tree (DOVRANE_SOURCE, set by
// CTest).  Fails the test fatally when DOVRANE_SOURCE is unset; call it
// under ASSERT_NO_FATAL_FAILURE.
void read_source_file(const std::string& relative, std::string* content);

}  // namespace support
