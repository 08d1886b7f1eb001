// The theme, catalog and gist writers (drxr) and their helpers: the
// document key split into its parts, the gist text read again through the
// filter, and the point-of-view tables the gist writer chooses its
// per-theme gists from.
#pragma once

#include <cstddef>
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

// ---- the writers ----
//
// Each writer stores one analysed document's results as rows of the
// caller's table, every row with the policy id in column cid and the key
// in column pk (a key of one part) or pk1..pkN (N parts): the theme
// writer one row per theme, the catalog writer one per catalogue path, the
// gist writer the document's gist ("GENERIC") and a point-of-view gist per
// leading theme.  The table name must be a plain "[owner.]name"; it is
// written into the statement as a quoted "OWNER"."NAME" (a name without
// owner is the session user's).  Any other name is refused before any
// statement runs, as a missing table is: 10001 with the name, then 11410.
// Each writer commits its own rows.  0; 1 with the errors pushed (nothing
// pushed when the key cannot be split).

// The paragraphs of the request: their number and 0-based offsets and
// lengths in the document (the filter's text).
struct DrxrParas {
  std::uint32_t count;
  std::uint32_t* offsets;
  std::uint32_t* lengths;
};

inline constexpr std::uint32_t kDrxrMaxThemes = 32;  // themes the request's theme writer asks for

// Errors of the writers (kind 2).
inline constexpr int kDrxrErrNoTable = 10001;       // (table) missing, or not a plain [owner.]name
inline constexpr int kDrxrErrThemeTable = 11407;    // (table) cannot take theme rows (904, 1722, 1401)
inline constexpr int kDrxrErrCatalogTable = 11408;  // (table) cannot take catalog rows
inline constexpr int kDrxrErrGistTable = 11409;     // (table) cannot take gist rows
inline constexpr int kDrxrErrRows = 11410;          // ("theme", "catalog" or "gist") the rows cannot be written

// The caller's table `name` as the writers put it into their statements:
// true with `quoted` (OUT, `size` bytes) holding "OWNER"."NAME" (an
// identifier upper-cased, a quoted name as written, the session user as
// owner when the name has none); false when `name` is not a plain
// [owner.]name (drudisname) or the text does not fit.  Ours: no statement
// runs.
bool drxrtable(KernelHandle* kh, const char* name, char* quoted, std::size_t size);

// The three writers insert their rows and leave them to the caller's
// commit (the request commits the rows of all its writers at once); a
// writer that fails takes its own rows back.  0; 1 with the errors pushed.
// A document without themes writes no theme or catalogue row.

// Theme rows: one per theme of the session's document, weight
// share x (total / 255).  `paths` 0 writes each theme's own text, else its
// catalogue path ":root:...:theme:".
int drxrthm(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session,
            std::uint32_t max_themes, int paths);

// Catalogue rows: one per catalogue path of the document's themes, the
// path written ":root:...:category:".
int drxrcat(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session);

// Gist rows: the gist ("GENERIC") and a gist per leading theme, each the
// text of its chosen paragraphs read again through `filter` at the
// request's offsets and lengths.
int drxrgist(KernelHandle* kh, const char* table, std::int32_t policy, const char* key, AtiSession* session,
             const DrxrParas* paras, void* filter);
