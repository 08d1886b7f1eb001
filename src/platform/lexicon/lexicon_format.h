// Layout of a lexicon file.
//
// One file holds one lexicon.  Every number is a little-endian u32; every
// offset counts bytes from the start of the file.
//
//   +--------------------------------------------------------------+
//   | header (80 bytes)                                            |
//   |   magic "DVRLEX01"                          8 bytes          |
//   |   version (1), entry count, link count, text bytes           |
//   |   entries offset, links offset, text offset, file size       |
//   |   alphabet: 256 bits, bit b set when byte b occurs in a text |
//   |   reserved, 8 bytes of 0                                     |
//   +--------------------------------------------------------------+
//   | entries: entry count x 12 bytes, ascending by text in        |
//   | unsigned byte order, no two equal                            |
//   |   text offset (into the text area)                           |
//   |   first link (index into the links)                          |
//   |   stem count (u16), form count (u16)                         |
//   +--------------------------------------------------------------+
//   | links: link count x u32 entry numbers; an entry's stems      |
//   | (stem count of them) start at its first link, its forms     |
//   | follow at once                                               |
//   +--------------------------------------------------------------+
//   | text area: NUL-terminated ISO-8859-1 texts, text bytes long; |
//   | its last byte is a NUL                                       |
//   +--------------------------------------------------------------+
//
// An entry is any text that is a stem or a form.  Its stems (mode 3) and
// its forms (mode 9) are entries themselves, listed in the order the
// compiler gives (ascending by text).  The reader checks every count and
// offset against the file before it answers a lookup, so a damaged file is
// refused (status -2) instead of read out of bounds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lex::format {

inline constexpr char kMagic[8] = {'D', 'V', 'R', 'L', 'E', 'X', '0', '1'};
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kEntrySize = 12;
inline constexpr std::uint32_t kMaxListLength = 0xFFFF;  // stems or forms of one entry

// Byte offsets of the header fields.
inline constexpr std::size_t kOffMagic = 0;
inline constexpr std::size_t kOffVersion = 8;
inline constexpr std::size_t kOffEntryCount = 12;
inline constexpr std::size_t kOffLinkCount = 16;
inline constexpr std::size_t kOffTextBytes = 20;
inline constexpr std::size_t kOffEntries = 24;
inline constexpr std::size_t kOffLinks = 28;
inline constexpr std::size_t kOffText = 32;
inline constexpr std::size_t kOffFileSize = 36;
inline constexpr std::size_t kOffAlphabet = 40;  // 32 bytes

// Reads a little-endian u32 / u16 at p.
inline std::uint32_t get32(const unsigned char* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
inline std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

}  // namespace lex::format
