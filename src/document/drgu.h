// The user filter (factory row 4 of class 3, and the first candidate of a
// chaining filter): each document's text is what a site program in
// $VELMOR_HOME/bin/ makes of it.  For every document the filter writes the
// raw text to a private temporary file ("drbin"), runs the program with that
// file's name and an output file's name ("drbou") as its two arguments, and
// serves the output file's content.  The program runs from an argument
// vector, never through a shell, and its name may hold none of the 19
// characters below, so it cannot name a program outside the bin folder.
// It runs under the CPU and wall-clock limits of ZYN_CONVERT_SECONDS
// (sdrgbrun); a document it fails on carries what it wrote on standard
// error (11131), then the limit that stopped it (11130) or its status
// (11207).
#pragma once

#include <cstdint>

#include "document/drga.h"
#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"
#include "kernel/sdrgb.h"
#include "platform/core/env.h"

inline constexpr int kDrguErrCreate = 51500;  // create failed (internal, kind 0)
inline constexpr int kDrguErrBind = 51501;    // bind failed (internal, kind 2)
inline constexpr int kDrguErrCopy = 51800;    // copying to or from a temporary file failed (internal, kind 2)
inline constexpr int kDrguErrFile = 11101;    // no temporary name ("TEMPFILE"), or a file cannot be made or opened
inline constexpr int kDrguErrName = 11205;    // the program name holds a refused character
inline constexpr int kDrguErrNotRun = 11206;  // the program is not runnable or fails to start (its name)
inline constexpr int kDrguErrStatus = 11207;  // the program ended with a non-zero status (the status)
inline constexpr int kDrguErrNoHome = 11208;  // VELMOR_HOME is not set
inline constexpr char kDrguRefused[] = "!@#$%^&*()~`',/\\ :\"";  // characters a program name may not hold

inline constexpr std::int32_t kDrguAttrDirect = 1;  // program name when the factory binds the filter
inline constexpr std::int32_t kDrguAttrChain = 3;   // program name when a chaining filter binds it

// The user filter.
struct DrguFilter {
  DrdTemplate tmpl;  // class 3, object 4
  DrdBindFilter bind;
  DrgCount count;
  DrgNext next;
  DrgRead read;
  DrgSeek seek;
  DrgTell tell;
  DrgMode mode;
  DrgHtml html;
  DrgMark mark;
  DrgClose close;
  DrgFree free;
  KernelHandle* kh;
  plat::Heap* heap;
  void* source;             // the policy's datastore
  plat::EnvStatus* status;  // status area of the environment lookup
  const char* program;      // the program's name (the preference's text)
  char* path;               // home, "/bin/", program: the program's path (null while unbound)
  char* in_name;            // the input file's name during a next (kSdrgbPathSize bytes)
  char* out_name;           // the output file's name during a next (kSdrgbPathSize bytes)
  Druvf raw;                // the current document, read from the datastore
  Druvf out;                // the program's output
  Druvf* current;           // `out` once a document was converted, else null
};

// The user filter; null after 51500 (kind 0).
void* drgucreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: takes the program name (attribute 1 with direct 1, else 3),
// refuses a name holding a refused character (11205) before VELMOR_HOME is
// read (11208 when unset), checks that the program can run (11206).  0, or
// 1 with what bind made released (the object itself stays for its owner's
// free).
DrgBindOp drgubind;
DrgCountOp drgucount;
// Slot 2: the next document (with a key buffer) or the current one (null),
// converted by the program when its operation is an insert.
DrgNextOp drgunext;
DrgReadOp drguread;
DrgSeekOp drguseek;
DrgTellOp drgutell;
DrgModeOp drgumode;
DrgHtmlOp drguhtml;
DrgMarkOp drgumark;
DrgCloseOp drguclose;
DrgFreeOp drgufree;
