// The writers' helpers (drxr): the document key split into its parts and
// the point-of-view tables the gist writer chooses its per-theme gists
// from.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "linguistic/ati.h"

inline constexpr std::uint32_t kDrxrKeyParts = 16;   // parts of a key
inline constexpr std::uint32_t kDrxrKeyPart = 65;    // bytes of one part: 64 and the NUL
inline constexpr std::uint32_t kDrxrKey = 257;       // bytes of a one-part key: 256 and the NUL
inline constexpr std::uint32_t kDrxrPovThemes = 32;  // document themes with point-of-view tables
inline constexpr std::uint32_t kDrxrPovSlots = 10;   // candidate paragraphs of a theme
inline constexpr std::uint32_t kDrxrPovName = 256;   // bytes of a theme's name

// Splits `key` at its unescaped commas into `parts` (each NUL-terminated);
// a backslash escapes the next character and is dropped.  Characters are
// those of the handle's character set; only single-byte ones are tested
// for backslash and comma.  0 with *count the number of parts (1..16);
// 1 (nothing pushed) for a 17th part, or a part over 64 bytes in a key of
// two or more parts.  A key of one part is bound whole by the writers, so
// its length is not limited here; parts[0] then holds its first 64 bytes.
int drxrkeys(KernelHandle* kh, const char* key, char (*parts)[kDrxrKeyPart], std::uint32_t* count);

inline constexpr std::uint32_t kDrxrGist = 64000;       // bytes of a gist text buffer
inline constexpr std::uint32_t kDrxrGistBound = 63998;  // bytes of text a gist holds at most
inline constexpr std::uint32_t kDrxrPiece = 10000;      // bytes of one read from the filter

// Appends `length` bytes of the filter's text from `offset` on to `gist`
// (kDrxrGist bytes, *gist_length in use): the filter is sought to the
// offset (slot 4, from the start) and read in pieces of at most 10,000
// bytes (slot 3); bytes past the bound of 63,998 are dropped, so the gist
// ends at the bound exactly.  The text is not terminated.  0, or 1 when
// the filter answers anything but 0.
int drxrtext(void* filter, std::int32_t offset, std::int32_t length, char* gist, std::uint32_t* gist_length);

// The point-of-view tables: per document theme its ten candidate
// paragraphs (0-based numbers, scores, paragraph weights), the slots'
// ranking (slot numbers 1..10 best first, 0 none) and the theme's name.
struct DrxrPov {
  char names[kDrxrPovThemes][kDrxrPovName];
  std::uint32_t paragraphs[kDrxrPovThemes][kDrxrPovSlots];
  std::uint32_t scores[kDrxrPovThemes][kDrxrPovSlots];
  std::uint32_t weights[kDrxrPovThemes][kDrxrPovSlots];
  std::uint8_t rankings[kDrxrPovThemes][kDrxrPovSlots];
};

// Fills `pov` from the session's paragraph results (the last result is
// the document's own, whose themes name the tables).
void drxrpov(AtiSession* session, DrxrPov* pov);
