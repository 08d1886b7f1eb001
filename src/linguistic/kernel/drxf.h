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
// serialise on drxflock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "kernel/kernel_handle.h"
#include "linguistic/kernel/drxr.h"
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

// Whether zyn_settings has a row for `label` (compared as the reader
// compares it, on its first 80 bytes): 0 it has; 2 it has none; 1 a
// database call failed (the error pushed).
int drxflabel(KernelHandle* kh, const char* label);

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

// The analysis library serves one analysis at a time in a process: the
// theme lexer's batches and the linguistic requests hold this lock while
// they use the session.
std::mutex& drxflock();

// ---- the linguistic request ----------------------------------------------
//
// One document of a policy (by its text key) analysed through the handle's
// session, its themes, full themes, catalogue categories and gist written
// into the tables the option text names (the writers of drxr.h), and the
// session refreshed for the next document.

inline constexpr std::size_t kDrxfTable = 256;         // a table name: 255 bytes and the NUL
inline constexpr std::uint32_t kDrxfParaStep = 255;    // paragraph places the arrays start with and grow by
inline constexpr std::uint32_t kDrxfDocSample = 8192;  // bytes the paragraph layout is detected from
inline constexpr std::uint32_t kDrxfDocChunk = 1024;   // bytes asked of each document read
inline constexpr std::uint32_t kDrxfDocBatch = 4;      // paragraph places handed over at a time

// Errors of the request.
inline constexpr int kDrxfErrNoPolicy = 50607;    // (policy id) no such policy
inline constexpr int kDrxfErrAnalysis = 11400;    // (key) the document's analysis failed
inline constexpr int kDrxfErrNoDocument = 11411;  // (key) no document has the key
inline constexpr int kDrxfErrRating = 11417;      // ("theme" or "full") the document rates low
inline constexpr int kDrxfErrRatingOut = 11418;   // ("theme" or "full") the document rates out of bounds
inline constexpr int kDrxfErrNoLabel = 11419;     // (label) no settings row has the label
inline constexpr int kDrxfErrNoSession = 11422;   // the linguistic session is not open

// The options' tables, by index of DrxfOptions::names.
enum DrxfTableOption : int {
  kDrxfTheme = 0,    // "-t": theme rows
  kDrxfFull = 1,     // "-T": full-theme rows (catalogue paths)
  kDrxfCatalog = 2,  // "-c": catalogue rows
  kDrxfGist = 3,     // "-g": gist rows
  kDrxfTables = 4,
};

// Switch bits of DrxfOptions::switches.
inline constexpr std::uint32_t kDrxfSwitchList = 0x10;  // "-l": list the paragraphs, echo the text
inline constexpr std::uint32_t kDrxfSwitchUd = 0x20;    // "-ud c" given (no effect)

// The parsed option text.
struct DrxfOptions {
  std::uint32_t switches;               // bit 1 << k for each table option k given; kDrxfSwitchList, kDrxfSwitchUd
  char names[kDrxfTables][kDrxfTable];  // the table of each option given
  char ud;                              // the character after "-ud"
  int refused;                          // after a refusal: the table option whose name was refused
  const char* name;                     // after a refusal: that name as written (not terminated)
  std::size_t name_length;              // its length
};

// Parses the option text: walked byte by byte, a byte followed by 't',
// 'T', 'c' or 'g' starts that option, whose table name begins two bytes
// after the letter and runs to the next blank or the text's end (the walk
// goes on from there); a byte followed by 'l' turns listing on; one
// followed by "ud" takes the byte two after the 'd' as the ud character.
// The walk never reads past the text's end.  0; 1 when a table name is
// empty or longer than 255 bytes (nothing is cut): `refused`, `name` and
// `name_length` say which.
int drxfopts(const char* text, DrxfOptions* options);

// The reader record of a request's document.
struct DrxfDoc {
  KernelHandle* kh;      // the kernel handle
  void* filter;          // the policy's filter, positioned on the document
  DrxrParas paras;       // paragraph places reported so far (request heap)
  std::uint8_t list;     // echo the text read on the handle's output
  std::uint32_t room;    // places the arrays hold
  std::uint8_t no_room;  // growing the arrays failed: places were lost (10900 pushed)
};

// Makes the record's arrays (255 places each) from the request heap: 0;
// 1 with 10900 pushed.  drxfdocfree returns them.
int drxfdocinit(DrxfDoc* doc, KernelHandle* kh, void* filter, std::uint8_t list);
void drxfdocfree(DrxfDoc* doc);

// The document reader: the filter's text (read slot) until the buffer is
// full (1) or the filter answers anything but 0 (0); with listing on, the
// bytes read are echoed on the handle's output, which is then flushed.
int drxfread(void* doc, char* buffer, std::uint32_t size, std::uint32_t* count);

// The receiver of paragraph places: each pair appended, the arrays grown
// by 255 places whenever they are full.
void drxfparas(void* doc, const std::uint32_t* offsets, const std::uint32_t* lengths, std::uint32_t n);

// The linguistic request: the document of `key` of policy `policy`
// analysed with the settings of `label` (re-read from zyn_settings when
// it is not the handle's label; a label without a row there is refused
// with 11419 before the document is read, the handle's settings and label
// kept) and written as `options` ask.  The rows of all the writers are
// committed together once every writer ran; when one fails, none of the
// request's rows stay.  A document without themes writes no theme or
// catalogue row.  The session must be open (else 11422).  `unused` is not
// read.  0; 1 with the errors pushed, also when the only problems were
// the rating warnings 11417 and 11418 (the rows were written then).  The
// session is left without the document's results on every path past the
// analysis.
int drxfzyn(KernelHandle* kh, void* unused, std::int32_t policy, const char* key, const char* options,
            const char* label);
