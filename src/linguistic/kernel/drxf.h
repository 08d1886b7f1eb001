// The kernel handle's linguistic session (drxf): opened the first time the
// theme lexer is made for a handle, closed by the program's linguistic
// close before the handle goes.
//
// Opening starts the analysis library with the kernel's memory, reads the
// analysis settings (the file VLM_VDO_LSET names, else the row "GENERIC"
// of zyn_settings), opens the session, reads the user dictionary (the
// file VLM_VDO_LDIC names, else, while the handle's database dictionary
// switch is on, the zyn_uda tables) and opens the session's database
// cursors.  Each step prints its progress line on the kernel's output.
//
// The library is process-wide: one session per process, and callers
// serialise (drlt.h holds the lock of the analyses).
#pragma once

#include <cstdint>
#include <cstdio>

#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

namespace plat {
class Heap;
}

// Errors of the kernel's side of the analysis.
inline constexpr int kDrxErrUnexpected = 52100;  // an analysis routine answered an unexpected code (internal)
inline constexpr int kDrxErrNoList = 52101;      // a list generator or refresh answered 0 (internal)
inline constexpr int kDrxErrNoHandle = 52102;    // a value is not a handle (internal)
inline constexpr int kDrxErrRefresh = 52103;     // the refresh failed (internal)
inline constexpr int kDrxErrNoHeap = 52104;      // the library heap cannot be made (internal)
inline constexpr int kDrxErrNoRelease = 52105;   // a handle without release operation (internal)

// Source name the session's internal errors carry.
inline constexpr const char* kDrxfSrc = "src\\dr\\drx\\drxf";

// Bytes of a configuration value naming a file: 511 and the NUL.  A longer
// value names no file (it is never cut to a different path).
inline constexpr std::size_t kDrxfPathSize = 512;
inline constexpr std::uint32_t kDrxfFileChunk = 1024;    // chunk of the file readers
inline constexpr std::uint32_t kDrxfSettingsRow = 5120;  // bytes of a zyn_settings row read
inline constexpr std::size_t kDrxfCarry = 1024;          // carry-over of the dictionary rows
inline constexpr std::size_t kDrxfTerm = 256;            // term column: 255 bytes and the NUL
inline constexpr std::size_t kDrxfCategory = 80;         // category column: 79 bytes and the NUL
inline constexpr std::size_t kDrxfTopicalizer = 2;       // topicalizer column: one character and the NUL

// The settings row's statement and the two dictionary statements.
inline constexpr const char* kDrxfSettingsSql =
    "select settings                                 from   zyn_settings                       "
    "          where  settings_label = :settings_label";
inline constexpr const char* kDrxfConceptsSql =
    "select translate(a.udac_term,' ,','_@'),                                          b.udac_c"
    "at_text                                   from   zyn_uda_concepts a, zyn_uda_cat_id b     "
    "                              where  a.udac_cat_id = b.udac_cat_id";
inline constexpr const char* kDrxfLexSql =
    "select translate(udal_term, ' ,', '_@'),                                           udal_to"
    "picalizer                                    from   zyn_uda_lex";

// Where drxfinit makes the session: the kernel handle and a heap.
struct DrxfInit {
  KernelHandle* kh;
  plat::Heap* heap;
};

// Opens the handle's linguistic session.  0; 1 with the error pushed.  A
// failure after the session was opened leaves it in the handle.
int drxfinit(DrxfInit* init);

// Closes the handle's session (which must be open): its database cursors,
// the session, the library.  0, or 1 with 52100 pushed.
int drxfclose(KernelHandle* kh);

// Reader of the settings text of zyn_settings for the handle's settings
// label (the user value is the kernel handle): at most 5,120 bytes and at
// most `size`, cut before the first '?'.  Always 0 (the last part); count
// 0 when there is no row or a database call failed (the error pushed).
int drxfsetrow(void* kh, char* buffer, std::uint32_t size, std::uint32_t* count);

// Reader of an open file (the user value): up to `size` bytes; 1 when the
// buffer was filled, else 0.
int drxffread(void* file, char* buffer, std::uint32_t size, std::uint32_t* count);

// The state of the dictionary reader over the zyn_uda tables.
struct DrxfRows {
  KernelHandle* kh;
  vci::CursorArea concepts;            // concept rows
  vci::CursorArea lex;                 // lexicon rows
  char term[kDrxfTerm];                // term column
  char category[kDrxfCategory];        // category column
  char topicalizer[kDrxfTopicalizer];  // topicalizer column
  char carry[kDrxfCarry];              // bytes made that did not fit the caller's buffer
  std::uint32_t carried;               // bytes in `carry`
  std::uint8_t open;                   // 1 once the statements are open
  std::uint8_t phase;                  // 0 concepts to run, 1 concept rows, 2 lexicon to run, 3 lexicon rows, 4 done
  std::int16_t ind[3];                 // column indicators
};

// Reader of the user-dictionary text made from the zyn_uda tables (the
// user value is a DrxfRows, cleared but for the kernel handle): ".CONCEPTS"
// and a line per concept row ("term category"), then "\n.LEX" and a line
// per lexicon row with "<c>TOPICALIZER" after it when the row has a
// topicalizer.  1 when the buffer was filled, else 0.
int drxfdictrows(void* rows, char* buffer, std::uint32_t size, std::uint32_t* count);
