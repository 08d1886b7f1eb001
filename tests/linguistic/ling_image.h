// Data images for the tests and fuzz targets of the analysis library: a
// builder image installed as the process-wide image, and the image the
// build made.  No GoogleTest here, so that the fuzz targets can use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "linguistic/atdat.h"

namespace lingtest {

// Image bytes held 8-aligned, as a mapping would hold them.
class ImageBytes {
 public:
  ImageBytes() = default;
  explicit ImageBytes(const std::vector<std::uint8_t>& bytes) { assign(bytes.data(), bytes.size()); }
  void assign(const std::uint8_t* bytes, std::size_t size) {
    words_.assign((size + 7) / 8, 0);
    if (size > 0) std::memcpy(words_.data(), bytes, size);
    size_ = size;
  }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
  std::size_t size() const { return size_; }

 private:
  std::vector<std::uint64_t> words_;
  std::size_t size_ = 0;
};

// Installs `bytes` as the process-wide image (kept in `held`, which must
// outlive its use): atdatUse's answer, "" when it opened.
inline std::string use_image(ImageBytes* held, const std::vector<std::uint8_t>& bytes) {
  held->assign(bytes.data(), bytes.size());
  return atdatUse(held->data(), held->size());
}

// The offset of section `ordinal` within an image, and its length (0, 0
// when absent).
inline std::pair<std::uint32_t, std::uint32_t> section(const std::uint8_t* image, std::uint32_t ordinal) {
  const std::uint32_t count = atdatLe32(image + 12);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* row = image + kAtdatHeaderSize + i * kAtdatRowSize;
    if (atdatLe32(row) == ordinal) return {atdatLe32(row + 4), atdatLe32(row + 8)};
  }
  return {0, 0};
}

// For damaging images held in a vector: the offset of a section, the
// number of records of `size` bytes it holds, and a little-endian 32-bit
// value written at an offset.
inline std::uint32_t section_at(const std::vector<std::uint8_t>& img, std::uint32_t ordinal) {
  return section(img.data(), ordinal).first;
}
inline std::uint32_t records_of(const std::vector<std::uint8_t>& img, std::uint32_t ordinal, std::size_t size) {
  return static_cast<std::uint32_t>(section(img.data(), ordinal).second / size);
}
inline void put32(std::vector<std::uint8_t>& img, std::size_t offset, std::uint32_t value) {
  std::memcpy(img.data() + offset, &value, 4);
}

// The image the build made (its path is given to the test programs).
inline std::string built_image_path() {
#ifdef DOVRANE_LINGUISTIC_IMAGE
  return DOVRANE_LINGUISTIC_IMAGE;
#else
  return "";
#endif
}

}  // namespace lingtest
