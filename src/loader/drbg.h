// The load server's components: the directory reader (class 10), the
// file translators (class 9) and the loader engine (class 8).
//
// Together they load every file of a folder into a policy's table:
//
//   directory reader --(a file name)--> file translator --(a load file)--> loader engine
//          ^                                  |                                 |
//          +------ done (delete) / reject (keep, warning 12100) <--------------+
//
// The reader lists the folder named by its preference and hands out its
// plain files one at a time, in bytewise order of their names.  The
// pass-through translator hands each file on as it is; the command
// translator first runs a program from $VELMOR_HOME/bin over it into a
// temporary load file.  The engine loads each load file by the loader's own
// row path (drld.h) run under the engine's policy (drbegpolicy) and tells
// the translator whether the file was loaded or is to be kept.
//
// Nothing in the program makes these objects directly: a load server makes
// them through the component factory (drdobjget), after drbgregister has
// filled the factory rows of classes 8, 9 and 10.  Each object is a
// standard-layout struct that begins with its template and its operations
// in slot order (kernel/drdobj.h); slot 0 opens it for a policy.
//
// Results follow the kernel's convention: 0 success, 1 failure with the
// error on the error stack, 2 nothing (more) to hand out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"
#include "kernel/sdrgb.h"
#include "loader/drld.h"

// Sizes of the components' text fields (bytes with the terminator).
inline constexpr std::size_t kDrbgPathSize = 260;     // a folder or a file name
inline constexpr std::size_t kDrbgTableSize = 98;     // a table name and the second name
inline constexpr std::size_t kDrbgProgramSize = 780;  // the command translator's program, then its full path

// Error numbers of the load server (texts in data/messages/drg-load.msg,
// 100, 10900 and 11101 in drg.msg).
enum DrbgError : int {
  kDrbgErrAttribute = 100,    // internal: an attribute code the component does not take
  kDrbgErrNoOpen = 11101,     // a file cannot be opened (the file service's number, drg.msg)
  kDrbgErrProgram = 12002,    // no program named, no home, or the program is not runnable
  kDrbgErrStatus = 12003,     // the conversion program ended with a non-zero status
  kDrbgErrNoHome = 12004,     // VELMOR_HOME is not set
  kDrbgErrNoOutput = 12005,   // no output for a non-empty file, or no file size
  kDrbgErrNoTemp = 12006,     // no temporary output name could be made
  kDrbgErrNoTempFor = 12007,  // ... for this input file
  kDrbgErrRejected = 12100,   // warning: a file is kept (rejected or gone)
  kDrbgErrChanged = 12102,    // warning: a file was written while it loaded
  kDrbgErrLongName = 12103,   // warning: a file's name does not fit its field
  kDrbgErrStays = 12104,      // warning: a file the load could not remove afterwards is not loaded
  kDrbgErrUnremoved = 12105,  // a file loaded could not be removed
  kDrbgErrNoRow = 12106,      // warning: a file holds no row
  kDrbgErrLimit = 12107,      // a text does not fit its field (what, the limit, the text)
  kDrbgErrReplaced = 12108,   // warning: a file was replaced or removed while it loaded
  kDrbgErrNotTaken = 12109,   // warning: the file read is not the one taken
  kDrbgErrOpen = 51501,       // internal: the command translator's open failed
  kDrbgErrMissing = 51802,    // internal: a listed entry is missing
  kDrbgErrDirectory = 51805,  // the folder is a plain file, or cannot be listed
  kDrbgErrTableName = 12101,  // the translator's table name is no [owner.]identifier
};

// ---- Directory reader (class 10, drbgd.cc) --------------------------------

// One plain file of the folder.
struct DrbgdFile {
  char name[kDrbgPathSize];  // the folder, "/", the file name
  std::int32_t size;         // bytes (clamped to 32 bits)
  std::int32_t mtime;        // modification time, seconds since 1970
  DrbgdFile* next;           // next file, null after the last
};

struct DrbgdReader;
using DrbgdOpen = int (*)(void* reader, std::int32_t policy_id, std::int32_t pref_id);
using DrbgdScan = int (*)(DrbgdReader* reader);
using DrbgdName = int (*)(DrbgdReader* reader, char* buffer);
using DrbgdStep = int (*)(DrbgdReader* reader);
using DrbgdFree = int (*)(DrbgdReader** reader);

struct DrbgdReader {
  DrdTemplate tmpl;  // {10, 1, no name}
  DrbgdOpen open;    // slot 0
  DrbgdScan scan;    // slot 1
  DrbgdName name;    // slot 2
  DrbgdStep done;    // slot 3
  DrbgdStep reject;  // slot 4
  DrbgdFree free;    // slot 5
  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t pref;              // preference id, -1 until opened
  std::int32_t policy;            // policy id, -1 until opened
  char directory[kDrbgPathSize];  // attribute 1
  DrbgdFile* current;             // head of the queue, or null
  SdrgbClaim claim;               // the current file, taken by name (fd -1: not taken)
  std::int32_t kept;              // files of the last scan kept in the folder with a message
  std::int32_t unremoved;         // of those, files loaded that could not be removed (12105)
};

// Creates a reader from `heap`; null with 10900 pushed.
void* drbgdcreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: opens it for the policy (attribute 1: the folder).  0/1.
int drbgdopen(void* reader, std::int32_t policy_id, std::int32_t pref_id);
// Slot 1: lists the folder into the queue: 0 files queued, 2 none, 1 failure.
// A file whose full name does not fit kDrbgPathSize is kept (12103, 12100).
int drbgdscan(DrbgdReader* reader);
// Slot 2: the current file's name into buffer (kDrbgPathSize bytes): 0; 2 when none.
// The file is first taken for this reader (sdrgbclaim): one that another
// load (or a writer that locks it) holds, or that is gone since the scan,
// is passed over without a word; one that is no regular file (a symbolic
// link among them) or cannot be opened (11101) is kept (12100), and so is
// one that this load could not remove after loading it (12104, 12100):
// loaded, it would be loaded again by every load.  The next is tried.
int drbgdname(DrbgdReader* reader, char* buffer);
// Slot 3: deletes the current file and goes to the next: 0, or 2 when none is left.
// Only the file taken is removed (sdrgbremove): one written since it was
// taken is kept instead (warnings 12102 and 12100), since what was written
// after the load read it would be lost with it; when the name names
// another file by now (one moved in over it), that file stays (12108).
// A removal that fails is the error 12105 (counted in `unremoved`).
int drbgddone(DrbgdReader* reader);
// Slot 4: keeps the current file (warning 12100 pushed) and goes to the next: 0 or 2.
int drbgdreject(DrbgdReader* reader);
// Slot 5: frees the reader and its queue; a null reader is accepted.  0.
int drbgdfree(DrbgdReader** reader);

// ---- File translators (class 9, drbx.cc) ----------------------------------

struct DrbxTranslator;
using DrbxOpen = int (*)(void* translator, std::int32_t policy_id, std::int32_t pref_id);
using DrbxNames = int (*)(DrbxTranslator* translator, const char* table, const char* second);
using DrbxRun = int (*)(DrbxTranslator* translator, DrbgdReader* reader, char* output, char* table, char* second,
                        std::uint8_t* separate);
using DrbxStep = int (*)(DrbxTranslator* translator, DrbgdReader* reader);
using DrbxFree = int (*)(DrbxTranslator** translator);

// Both translators share this record; the pass-through translator leaves
// the program and output fields unused.
struct DrbxTranslator {
  DrdTemplate tmpl;  // {9, 2} command translator, {9, 1} pass-through translator
  DrbxOpen open;     // slot 0
  DrbxNames names;   // slot 1
  DrbxRun run;       // slot 2
  DrbxStep done;     // slot 3
  DrbxStep reject;   // slot 4
  DrbxFree free;     // slot 5
  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t pref;               // preference id, -1 until opened
  std::int32_t policy;             // policy id, -1 until opened
  char* output;                    // command translator: the current temporary output file, or null
  char table[kDrbgTableSize];      // the table the files load into
  char second[kDrbgTableSize];     // the second name (not used by the engine)
  char program[kDrbgProgramSize];  // command translator: the program, after opening its full path
  std::uint8_t separate;           // LONG values come from the files the load file names
};

// Creates the command translator (row 2) / the pass-through translator
// (rows 0 and 1) from `heap`; null with 10900 pushed.
void* drbxucreate(KernelHandle* kh, plat::Heap* heap);
void* drbxncreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: opens for the policy.  0/1.
int drbxuopen(void* translator, std::int32_t policy_id, std::int32_t pref_id);
int drbxnopen(void* translator, std::int32_t policy_id, std::int32_t pref_id);
// Slot 1: the table name and the second name (each refused with 1 and
// 12107 when it does not fit its field).  0/1.
int drbxnames(DrbxTranslator* translator, const char* table, const char* second);
// Slot 2: the next load file into output (kDrbgPathSize bytes) with the
// table name, the second name and the separate flag: 0; 2 no more files; 1.
int drbxurun(DrbxTranslator* translator, DrbgdReader* reader, char* output, char* table, char* second,
             std::uint8_t* separate);
int drbxnrun(DrbxTranslator* translator, DrbgdReader* reader, char* output, char* table, char* second,
             std::uint8_t* separate);
// Slots 3 and 4: the reader's done / reject (the command translator first
// deletes its output file).
int drbxudone(DrbxTranslator* translator, DrbgdReader* reader);
int drbxureject(DrbxTranslator* translator, DrbgdReader* reader);
int drbxndone(DrbxTranslator* translator, DrbgdReader* reader);
int drbxnreject(DrbxTranslator* translator, DrbgdReader* reader);
// Slot 5: frees the translator (and the command translator's output file).  0.
int drbxfree(DrbxTranslator** translator);
// Completes `program` (kDrbgProgramSize bytes) into $VELMOR_HOME/bin/program.
// 0; 1 with 12004 pushed when the home is not set, with 12107 when the
// home does not fit its kDrbgPathSize bytes or the path does not fit the
// field (then the field is left as it was).
int drbxupath(KernelHandle* kh, plat::Heap* heap, char* program);

// ---- Loader engine (class 8, drbeg.cc) ------------------------------------

struct DrbegEngine;
using DrbegOpen = int (*)(void* engine, std::int32_t policy_id, std::int32_t pref_id);
using DrbegRun = int (*)(DrbegEngine* engine, DrbxTranslator* translator, DrbgdReader* reader);
using DrbegFree = int (*)(DrbegEngine** engine);

struct DrbegEngine {
  DrdTemplate tmpl;  // {8, 1, no name}
  DrbegOpen open;    // slot 0
  DrbegRun run;      // slot 1
  DrbegFree free;    // slot 2
  KernelHandle* kh;
  plat::Heap* heap;
  std::int32_t pref;    // preference id, -1 until opened
  std::int32_t policy;  // policy id, -1 until opened
  std::int32_t files;   // files of the last run loaded whole
  std::int32_t rows;    // rows of the last run committed, kept files' rows included
};

// The engine's keyword table (13 rows: the kind rows, TEXTEND 401,
// TEXTSTART 400, "&" and five symbols, an empty row): the thesaurus words
// are plain names to it.
inline constexpr int kDrbegKeywordRows = 13;
inline constexpr int kDrbegTokTextstart = 400;
inline constexpr int kDrbegTokTextend = 401;
extern const DrzgtKeyword drbegkeywords[kDrbegKeywordRows];

// How the engine runs the loader's row path: its keyword table, a row
// problem ending the load, one row per batch.
extern const DrldPolicy drbegpolicy;

// Creates an engine from `heap`; null with 10900 pushed.
void* drbegcreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: opens for the policy; the engine takes no attribute.  0/1.
int drbegopen(void* engine, std::int32_t policy_id, std::int32_t pref_id);
// Slot 1: loads every file the translator hands out: 2 none left and none
// rejected by the engine; 0 none left and at least one rejected; 1 failure.
// The counts `files` and `rows` are those of this run.
int drbegrun(DrbegEngine* engine, DrbxTranslator* translator, DrbgdReader* reader);
// Slot 2: frees the engine; a null engine is accepted.  0.
int drbegfree(DrbegEngine** engine);
// Loads one load file into `table`: 0 loaded; 1 it is to be rejected (the
// rows before the failing one stay committed).  The error stack is
// printed on the kernel handle's output stream and cleared at the end.
// With `taken` (the reader's file handed on as it is) the file opened must
// be the one taken, else nothing is read (12109).  A file in which no row
// begins is rejected (12106): it is no load file.
int drbegload(DrbegEngine* engine, const char* file, const char* table, std::uint8_t separate,
              const SdrgbClaim* taken = nullptr);

// ---- Registration ---------------------------------------------------------

// Fills the factory rows of classes 8, 9 and 10.  0.
int drbgregister();
