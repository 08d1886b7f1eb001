// The process-wide linguistic data image (see atdat.h): found, mapped
// read-only and opened on first use, dropped by atdatRelease.
//
// The image stands for a data library that the original loaded once per
// process, so it is one per process here too and unguarded: one analysis
// runs at a time in a process (README.md).
#include "linguistic/atdat.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "platform/core/env.h"
#include "platform/db/vci.h"

namespace {

AtdatImage g_image{};            // the opened image
bool g_open = false;             // g_image holds an image
bool g_given = false;            // atdatUse chose the image (or none): no file is looked for
void* g_map = nullptr;           // the mapping of the file, when the image came from one
std::size_t g_map_size = 0;      // its size
std::uint32_t g_generation = 0;  // changes whenever the image is opened or dropped

// Longest path of the image that is looked for.
constexpr std::size_t kAtdatPathMax = 4096;

void unmap() {
  if (g_map != nullptr) ::munmap(g_map, g_map_size);
  g_map = nullptr;
  g_map_size = 0;
}

// Maps the file at `path` and opens it; false when it cannot be had.
bool map_file(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
    ::close(fd);
    return false;
  }
  const auto size = static_cast<std::size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return false;
  AtdatImage img{};
  if (!atdatOpenBytes(static_cast<const std::uint8_t*>(map), size, &img).empty()) {
    ::munmap(map, size);
    return false;
  }
  g_map = map;
  g_map_size = size;
  g_image = img;
  g_open = true;
  ++g_generation;
  return true;
}

}  // namespace

int atdatPath(char* buf, std::size_t size) {
  if (buf == nullptr || size == 0) return -1;
  // A value that does not fit the probe (-2) is set and not empty.
  char probe[2];
  const int data = plat::platenv("VLM_VDO_DATA", probe, sizeof probe, nullptr);
  if (data > 0 || data == -2) return vcienvexpand("%VLM_VDO_DATA%", buf, size);
  const int zyn = plat::platenv("ZYN73", probe, sizeof probe, nullptr);
  if (zyn > 0 || zyn == -2) {
    const std::string name = std::string("%ZYN73%/admin/") + kAtdatFile;
    return vcienvexpand(name.c_str(), buf, size);
  }
  const std::string path = std::string(DOVRANE_LEXICON_DIR) + "/" + kAtdatFile;
  if (path.size() >= size) return -1;
  std::memcpy(buf, path.c_str(), path.size() + 1);
  return static_cast<int>(path.size());
}

const AtdatImage* atdatImage() {
  if (g_open) return &g_image;
  if (g_given) return nullptr;
  char path[kAtdatPathMax];
  if (atdatPath(path, sizeof path) <= 0) return nullptr;
  return map_file(path) ? &g_image : nullptr;
}

std::string atdatUse(const std::uint8_t* bytes, std::size_t size) {
  atdatRelease();
  g_given = true;
  AtdatImage img{};
  std::string fault = atdatOpenBytes(bytes, size, &img);
  if (!fault.empty()) return fault;
  g_image = img;
  g_open = true;
  ++g_generation;
  return "";
}

std::uint32_t atdatGeneration() { return g_generation; }

void atdatRelease() {
  ++g_generation;
  unmap();
  g_image = AtdatImage{};
  g_open = false;
  g_given = false;
}
