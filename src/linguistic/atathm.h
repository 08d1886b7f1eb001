// Theme lists (atathm): the themes of one paragraph result turned into an
// ordered list of weighted entries the kernel indexes, queries or stores.
//
// Each theme becomes a group of entries that starts at level 1 and
// descends: its catalogue path from the root down, then its head, then the
// alternative forms term analysis gives its words (modes 1 and 2), concept
// senses and related names (mode 2).  The four generators differ in the
// room a theme gets and in a few rules:
//
//   generator  mode  entries per theme  used for
//   ataQGen    1     30                 indexing (the theme lexer)
//   ataEGen    2     500                theme queries (the theme lexer)
//   ataTGen    3     17                 the theme writer
//   ataCGen    0     17                 the theme and catalog writers (post-processed)
//
// A list is an AtaHandle (ata.h) whose payload is an AtathmList; ataTGet
// reads it, ataRelease frees it.
#pragma once

#include <cstdint>

#include "linguistic/ata.h"

inline constexpr std::uint32_t kAtathmText = 256;       // bytes of one entry text slot
inline constexpr std::uint32_t kAtathmThemeText = 199;  // bytes of a theme text that are used
inline constexpr std::uint32_t kAtathmPath = 16;        // names of a catalogue path
inline constexpr std::uint32_t kAtathmRelated = 450;    // related names of one theme
inline constexpr std::uint32_t kAtathmSenses = 32;      // concept senses of one theme

// Generator modes (atathmExpand) and the room each gives a theme.
inline constexpr int kAtathmCatalog = 0;  // ataCGen
inline constexpr int kAtathmIndex = 1;    // ataQGen
inline constexpr int kAtathmQuery = 2;    // ataEGen
inline constexpr int kAtathmTheme = 3;    // ataTGen
std::uint32_t atathmRoom(int mode);

// Entry flags.
inline constexpr std::uint32_t kAtathmOutside = 0x1;          // outside the two marked subtrees
inline constexpr std::uint32_t kAtathmAbstract = 0x2;         // under "abstract ideas and concepts"
inline constexpr std::uint32_t kAtathmSense = 0x4;            // a concept sense (mode 2)
inline constexpr std::uint32_t kAtathmSelfCap = 0x8;          // category equals a capitalised head
inline constexpr std::uint32_t kAtathmGeography = 0x10;       // under "political geography", or right before it
inline constexpr std::uint32_t kAtathmSelfLower = 0x20;       // category equals a head in lower case
inline constexpr std::uint32_t kAtathmVariant = 0x40;         // an alternative form of a word of the theme
inline constexpr std::uint32_t kAtathmRelatedName = 0x80;     // a related name (mode 2)
inline constexpr std::uint32_t kAtathmOnPath = 0x800;         // part of a catalogue path
inline constexpr std::uint32_t kAtathmWordsUsable = 0x10000;  // head and all its words usable
inline constexpr std::uint32_t kAtathmQueryUsable = 0x20000;  // head usable as a query term

// The list record: the total weight and four parallel arrays of
// (themes x room + 1) entries; after the last entry an end entry (empty
// text, level 0, share 0, flags 0).
struct AtathmList {
  std::uint32_t total;
  char (*texts)[kAtathmText];  // `slots` text slots, from the process's heap (atathmFree gives them back)
  std::uint32_t slots;
  std::uint32_t* levels;
  std::uint32_t* shares;
  std::uint32_t* flags;
};

// The list of the session's last paragraph result (after a finished
// document, the document's own).  The two middle arguments are not read.
// 1 with *out the handle; 0 without session or settings, or when the
// result has no themes or more than 32; 8 when memory runs out.
// `max_themes` 0 takes every theme, else at most that many.
int ataQGen(AtiSession* session, AtaHandle** out, int unused1, int unused2, std::uint32_t max_themes);
int ataEGen(AtiSession* session, AtaHandle** out, int unused1, int unused2, std::uint32_t max_themes);

// The list of paragraph result `para` (0 the last, n the n-th; above the
// number of results: 0) or of its sub-list `sub` when it has that many.
// Results as ataQGen.  ataCGen keeps only catalogue groups, re-rooted and
// without duplicates, with deeper shares 0.
int ataTGen(AtiSession* session, AtaHandle** out, std::uint32_t para, std::uint32_t sub, std::uint32_t max_themes);
int ataCGen(AtiSession* session, AtaHandle** out, std::uint32_t para, std::uint32_t sub, std::uint32_t max_themes);

// Copies up to `n` entries from the read position on into the caller's
// arrays (any may be null: skipped; texts in 256-byte slots), stores the
// total and the number copied, and moves the read position on.  0 when
// `handle` is no handle; 1 when every entry has been handed out; 2 when
// entries remain.
int ataTGet(AtaHandle* handle, std::uint32_t n, std::uint32_t* total, char (*texts)[kAtathmText], std::uint32_t* levels,
            std::uint32_t* shares, std::uint32_t* flags, std::uint32_t* copied);

// The themes of the chosen result (see ataTGen) with their count and the
// result's total; null when there is no such result.
AtiTheme* atathmPick(AtiSession* session, std::uint32_t para, std::uint32_t sub, std::uint32_t* total,
                     std::uint32_t* count);

// Expands `n` themes into `list` by `mode`; *count receives the entries
// written (the end entry after them is not counted).  The list's arrays
// hold n x atathmRoom(mode) + 1 entries.
void atathmExpand(AtiSession* session, std::uint32_t n, AtathmList* list, const AtiTheme* themes, std::uint32_t* count,
                  int mode);

// The release operation of a theme list handle: the arrays, the list
// record and the handle.
void atathmFree(AtaHandle* handle);
