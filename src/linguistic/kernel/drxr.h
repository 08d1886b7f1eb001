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
