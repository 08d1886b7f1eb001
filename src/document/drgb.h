// The binary filter (made by the chaining filter only, as the last
// candidate of every chain) and its glue to the converter kit (drgbs).
//
// For each document it finds the format, fixed by the preference or
// recognised from the first 4096 bytes, then converts it: with the
// per-format program the preference names for the format's row (run from
// $VELMOR_HOME/bin/ with an input and an output file), with the kit's
// converter entry for the format through temporary files, or, in the
// pipeline test (mode 2), through the kit's stream converter, which also
// yields the intermediate form that html hands out.  Plain text passes
// unchanged; with per-format programs, a document no converter takes is
// offered to an inner HTML filter.
#pragma once

#include <cstdint>

#include "document/drga.h"
#include "document/drgk.h"
#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"
#include "platform/core/env.h"
#include "platform/nls/lang.h"

inline constexpr int kDrgbErrRange = 10707;        // attribute 1 out of range (kind 0): "Filter", "format"
inline constexpr int kDrgbErrConvert = 11200;      // a converter entry answered non-zero (kind 0): the result
inline constexpr int kDrgbErrRecog = 11201;        // not recognised (kind 0 recognition, 2 next)
inline constexpr int kDrgbErrNoFormat = 11203;     // no row or no converter id for the code: code, sub-version
inline constexpr int kDrgbErrNotRun = 11206;       // a per-format program is not runnable or fails to start: its path
inline constexpr int kDrgbErrStatus = 11207;       // a per-format program ended with a non-zero status
inline constexpr int kDrgbErrNoHome = 11208;       // per-format programs and VELMOR_HOME not set
inline constexpr int kDrgbErrRefused = 11214;      // no converter and the inner HTML filter refused the document
inline constexpr int kDrgbErrNoHtml = 50942;       // html of a document that did not go through the stream conversion
inline constexpr int kDrgbErrCreate = 51500;       // create failed (internal, kind 0)
inline constexpr int kDrgbErrBind = 51501;         // bind failed (internal, kind 0)
inline constexpr int kDrgbErrNoConverter = 51508;  // no converter and no per-format programs
inline constexpr int kDrgbErrFile = 11101;         // a temporary file cannot be made ("TEMPFILE") or opened: its name
inline constexpr int kDrgbErrCopy = 51800;         // copying to or from a temporary file failed (internal)

inline constexpr std::int32_t kDrgbAttrFormat = 1;   // number: converter id, 996-999 (997 recognise)
inline constexpr std::int32_t kDrgbAttrProgram = 2;  // text, repeatable: "row,program"
inline constexpr std::int32_t kDrgbAttrUser = 3;     // text: the chain's user program (passed over here)
inline constexpr std::int16_t kDrgbRecognise = 997;  // format: recognise each document
inline constexpr std::int16_t kDrgbNone = 998;       // format: no converter (the default)
inline constexpr std::int16_t kDrgbAscii = 999;      // format: plain text, passed unchanged
inline constexpr std::int32_t kDrgbMaxPrograms = 1000;
inline constexpr std::size_t kDrgbNameMax = 64;    // bytes of a per-format program's name
inline constexpr std::size_t kDrgbNumberMax = 10;  // characters of a per-format row number

// The binary filter.
struct DrgbFilter {
  DrdTemplate tmpl;  // class 3, object 2 (made by the chaining filter)
  DrdBindFilter bind;
  DrgCount count;
  DrgNext next;
  DrgRead read;
  DrgSeek seek;
  DrgTell tell;
  DrgMode mode_op;
  DrgHtml html;
  DrgMark mark;
  DrgClose close;
  DrgFree free;
  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t policy_id;  // 0 while unbound
  std::int32_t pref_id;
  void* source;              // the policy's datastore
  Druvf raw;                 // the current document, read from the datastore
  Druvf converted;           // the converted text
  Druvf* current;            // raw or converted: what read, seek and tell serve
  Druvf intermediate;        // the stream converter's intermediate form of the last such document
  std::int16_t format;       // attribute 1; 998 when absent
  std::int32_t mode;         // 1 after creation; 2 selects the stream conversion
  std::int32_t nprograms;    // per-format programs (0 to 1000)
  std::int16_t* formats;     // their row numbers
  char** programs;           // their program names
  char* bindir;              // home and "/bin/" (with per-format programs)
  std::uint8_t inter_ready;  // the current document went through the stream conversion
  plat::EnvStatus* status;   // status area of the environment lookup (with per-format programs)
  void* inner;               // the inner HTML filter
  void* active;              // null before the first next, then this filter or the inner one
};

// The binary filter with its inner HTML filter; null after 51500 (kind 0).
void* drgbcreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: reads attributes 1 (format) and 2 (per-format programs), passes
// over 3 (the chain's user program), fails on any other; binds the inner
// filter.  0, or 1 with the error pushed; 1 without pushing when bound.
DrgBindOp drgbbind;
DrgCountOp drgbcount;
// Slot 2: finds the format and converts the next (key buffer) or the
// current (null) document.
DrgNextOp drgbnext;
DrgReadOp drgbread;
DrgSeekOp drgbseek;
DrgTellOp drgbtell;
// Slot 6: stores the mode; the inner filter's answer for the same mode.
DrgModeOp drgbmode;
// Slot 7: the intermediate form of a stream-converted document; 50942
// otherwise; the inner filter's html when it took the document.
DrgHtmlOp drgbhtml;
DrgMarkOp drgbmark;
DrgCloseOp drgbclose;
DrgFreeOp drgbfree;

// ---- glue to the converter kit (drgbs.cc) ------------------------------------------

// One row of the format table.
struct DrgbsFormat {
  std::int16_t row;   // row number (0xFFFF ends the table)
  std::int32_t code;  // kit format code
  const char* name;   // display name (for people only; empty where none is given)
};
extern const DrgbsFormat kDrgbsFormats[];  // the 92 rows and the end row

// The row of the format table whose code is `code`, or -1.
std::int32_t drgbsrow(std::int32_t code);

// The converter id of kit code `code` (998 for codes without one); the
// sub-version is not used.
std::int16_t drgbsmap(std::int32_t code, std::int32_t subversion);

// The converter entry of converter id `id` into *entry (OUT; null: the text
// passes unchanged): 0; 1 when the id has no row.  Pushes nothing.
int drgbsentry(std::int16_t id, DrgkEntry* entry);

// Recognises the raw text's format: *id (OUT) the converter id, *row (OUT)
// the format-table row (998 without per-format programs).  0; 1 with 11201
// (kind 0) or 11203 (kind 2) pushed, or on a failing read or seek.
int drgbsrecog(KernelHandle* kh, Druvf* raw, std::int16_t* id, std::int32_t* row, std::int32_t nprograms);

// Converts the raw text through the kit's stream converter into the
// converted and the intermediate texts.  0 or 1.
int drgbsstream(KernelHandle* kh, Druvf* raw, Druvf* intermediate, Druvf* converted);

// Converts the raw text through temporary files with `entry` or, when
// `program` is not null, the per-format program of that name; the
// converted text becomes the current text.  0 or 1 (errors pushed as the
// table of drgb.cc says).
int drgbconvert(DrgbFilter* f, DrgkEntry entry, const char* program);

// Reads the first bytes of the raw text for the recogniser (at most
// kDrgkRecogBytes): 0 with *len (OUT) set, or 1.
int drgbshead(Druvf* raw, unsigned char* buf, std::size_t* len);

// Parses a per-format program attribute "number,program": 0 with *row and
// *name (OUT, the name at most kDrgbNameMax bytes, cut at a character's
// start) set; 1 when there is no comma or the number is negative or does not
// read as one (at most kDrgbNumberMax characters are read).
// Characters are those of language `h`; `area` receives the status of the
// number's reading.
int drgbsformat(const lang::Handle* h, lang::Area* area, const char* text, std::int32_t* row, char* name,
                std::size_t name_size);
