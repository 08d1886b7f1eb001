// The linguistic data image (atdat): the tables the analysis reads its
// words, word numbers, catalogue and letter statistics from.
//
// The data is one file, "zyndat73.img", made at build time by drlingc
// (src/linguistic/tools) and mapped read-only.  It holds the data exports
// the analysis reads by ordinal:
//
//   100  catalogue node table     24-byte nodes (word number, entry number,
//                                 0, child, next sibling, parent: six u32)
//   101  catalogue entry table    44-byte entry records (AtiuProp layout)
//   102  catalogue word count     one u32
//   105  first node by word       u32 node index per word number 0..count
//   106  catalogue string area    NUL-terminated texts by offset
//   107  word lexicon rewrite     rows of eight s32 (atlx.h)
//   108, 109                      empty
//   110  word lexicon tries       256 u32 root offsets, then trie bytes
//   111  lexical records          records addressed by trie values
//   112  word-number rewrite      rows of eight s32
//   113, 114                      empty
//   115  word-number tries        as 110
//   200  trigram table            17,576 bytes (atpa7b.h)
//   201  tetragram table          456,976 bytes
//   202  concept senses           rows "word TAB sense TAB weight TAB usage LF",
//                                 the rows of AT$LN_sense (atald.cc)
//
// The file:
//
//   +0   magic "DVZYN73\0"                8 bytes
//   +8   version (1)                      u32
//   +12  section count n                  u32
//   +16  n rows {ordinal, offset, length} 3 x u32 each
//   ...  the sections, each at an offset that is a multiple of 8
//
// Every number of the header, the catalogue and the rewrite rows is
// little-endian; the tries and the lexical records keep the big-endian
// fields their layout fixes (atlx.h).  The catalogue is read in place as
// records of 32-bit words, so a host of another byte order refuses the
// image (static_assert below) rather than reading it wrongly.
//
// Opening checks what a reader needs before its first access: the header,
// that every section lies inside the file at an aligned offset, that each
// ordinal is present once, and the sizes the layouts fix.  Every access
// after that checks its own index or offset (atlx.cc, atiu.cc), so a
// damaged image answers "not found" and is never read outside the
// mapping.  The full validator (atdatCheck) walks every table; drlingc runs
// it on what it writes and the fuzz target on every input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "the linguistic data image is read in place as little-endian words");

// Ordinals of the sections.
inline constexpr std::uint32_t kAtdatNodes = 100;
inline constexpr std::uint32_t kAtdatEntries = 101;
inline constexpr std::uint32_t kAtdatWordCount = 102;
inline constexpr std::uint32_t kAtdatFirstNode = 105;
inline constexpr std::uint32_t kAtdatStrings = 106;
inline constexpr std::uint32_t kAtdatWordRewrite = 107;
inline constexpr std::uint32_t kAtdatWordTries = 110;
inline constexpr std::uint32_t kAtdatRecords = 111;
inline constexpr std::uint32_t kAtdatNumberRewrite = 112;
inline constexpr std::uint32_t kAtdatNumberTries = 115;
inline constexpr std::uint32_t kAtdatTrigrams = 200;
inline constexpr std::uint32_t kAtdatTetragrams = 201;
inline constexpr std::uint32_t kAtdatSenses = 202;

// Every ordinal an image holds, in the order drlingc writes them.
inline constexpr std::uint32_t kAtdatOrdinals[] = {100, 101, 102, 105, 106, 107, 108, 109, 110,
                                                   111, 112, 113, 114, 115, 200, 201, 202};
inline constexpr std::size_t kAtdatSectionCount = sizeof kAtdatOrdinals / sizeof kAtdatOrdinals[0];

inline constexpr char kAtdatMagic[8] = {'D', 'V', 'Z', 'Y', 'N', '7', '3', '\0'};
inline constexpr std::uint32_t kAtdatVersion = 1;
inline constexpr std::size_t kAtdatHeaderSize = 16;  // before the section rows
inline constexpr std::size_t kAtdatRowSize = 12;     // one section row
inline constexpr std::size_t kAtdatAlign = 8;        // sections begin at multiples of it

// Fixed sizes.
inline constexpr std::size_t kAtdatNodeSize = 24;        // a catalogue node
inline constexpr std::size_t kAtdatEntrySize = 44;       // a catalogue entry record
inline constexpr std::size_t kAtdatRewriteRowSize = 32;  // a rewrite row
inline constexpr std::size_t kAtdatTrieRoots = 256;      // root offsets before the trie bytes
inline constexpr std::size_t kAtdatTrigramSize = 26 * 26 * 26;
inline constexpr std::size_t kAtdatTetragramSize = 26 * 26 * 26 * 26;
inline constexpr std::size_t kAtdatSenseText = 80;  // longest word or sense of a concept-sense row

// Name of the image file.
inline constexpr const char* kAtdatFile = "zyndat73.img";

// One section of a mapped image: its bytes (null and 0 when empty).
struct AtdatSection {
  const std::uint8_t* data;  // first byte, inside the mapping
  std::uint32_t size;        // bytes
};

// A mapped and opened image: the sections by ordinal.
struct AtdatImage {
  AtdatSection nodes;           // 100
  AtdatSection entries;         // 101
  std::uint32_t words;          // 102: catalogue words are numbered 1 .. words
  AtdatSection first_node;      // 105
  AtdatSection strings;         // 106
  AtdatSection word_rewrite;    // 107
  AtdatSection o108, o109;      // exported, read by nothing
  AtdatSection word_tries;      // 110
  AtdatSection records;         // 111
  AtdatSection number_rewrite;  // 112
  AtdatSection o113, o114;      // exported, read by nothing
  AtdatSection number_tries;    // 115
  AtdatSection trigrams;        // 200
  AtdatSection tetragrams;      // 201
  AtdatSection senses;          // 202
};

// One row of the concept senses (section 202), its texts pointing into
// the image.
struct AtdatSense {
  const char* word;
  std::size_t word_len;
  const char* sense;  // catalogue form: '_' for blanks, '@' for commas
  std::size_t sense_len;
  std::uint32_t weight;
  char usage;
};

// Reads the row of the concept senses that starts at *at and moves *at to
// the next; false at the end or at a row that breaks the layout (the
// validator refuses such an image).
bool atdatSenseRow(const AtdatSection& senses, std::size_t* at, AtdatSense* out);

// Little-endian and big-endian reads of unaligned bytes.
inline std::uint32_t atdatLe32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline std::uint32_t atdatBe32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline std::uint32_t atdatBe24(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}
inline std::uint32_t atdatBe16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }

// Opens an image held in `bytes` (4-aligned, `size` bytes, kept by the
// caller while the image is in use): the checks of opening above.  "" with
// *out filled, or what is wrong.
std::string atdatOpenBytes(const std::uint8_t* bytes, std::size_t size, AtdatImage* out);

// The full validator: the checks of opening, then every rewrite row's
// links, every trie node's child offset and value, every lexical record's
// lengths, and every catalogue node, entry, text and word number, and
// every category chain reaching a root within 16 names.  "" when the
// image is sound, else its first fault.
std::string atdatCheck(const std::uint8_t* bytes, std::size_t size);

// The process-wide image: mapped from the file on the first call (see
// atdatPath) and kept until atdatRelease.  Null when the file is missing
// or fails the checks of opening (a later call tries again).
const AtdatImage* atdatImage();

// Makes `bytes` the process-wide image in place of any other (tests and
// the fuzz target); the caller keeps the bytes until atdatRelease.  ""
// when it opens, else what is wrong: the process-wide image is then none,
// and no file is looked for either until atdatRelease.
std::string atdatUse(const std::uint8_t* bytes, std::size_t size);

// A number that changes whenever the process-wide image is opened, given
// or dropped: what was read from an image is stale once it changes (even
// when a new image lies at the same address).
std::uint32_t atdatGeneration();

// Drops the process-wide image (unmapping a mapped file).  ataEpilog calls
// it: every address taken from the image is gone afterwards.
void atdatRelease();

// Where the image is looked for, into buf (size bytes with the NUL): the
// file VLM_VDO_DATA names when set and not empty, else
// "%ZYN73%/admin/zyndat73.img" when ZYN73 is set, else the build's lexicon
// folder.  Its length, or -1 when it does not fit.
int atdatPath(char* buf, std::size_t size);

// The text at `offset` of a string area when a NUL ends it inside the
// area, else null.
inline const char* atdatText(const AtdatSection& area, std::uint32_t offset) {
  if (area.data == nullptr || offset >= area.size) return nullptr;
  const void* nul = std::memchr(area.data + offset, 0, area.size - offset);
  return nul == nullptr ? nullptr : reinterpret_cast<const char*>(area.data + offset);
}
