// The analysis library's entry operations (ata): start and stop the
// library, make a settings record, release result handles, the database
// cursors of a session, the paragraph reader and the sentence-end finder,
// and the calls that read settings and user-dictionary text from files.
//
// The library reports failures only through small integer results, never
// through the kernel's error stack; the kernel turns them into its errors.
// Every block it takes comes from the library heap (sat.h).
//
// The other entry operations live with the parts they drive: settings
// text in atis.h (atstUSet, atstReset), the document stream in atst.h
// (atstDoc), user-dictionary text in atiuc.h (atstUDict), the database
// side in atadb.h; the session's open and close, the paragraph analysis,
// the theme lists and the gists join this header as they are built.
#pragma once

#include <cstdint>
#include <cstdio>

#include "linguistic/atadb.h"
#include "linguistic/ati.h"
#include "linguistic/atis.h"
#include "linguistic/atiuc.h"
#include "linguistic/atst.h"
#include "linguistic/sat.h"

// Result codes of the entry operations.
inline constexpr int kAtaNothing = 0;      // nothing done: no session, not a handle, selector not supported
inline constexpr int kAtaDone = 1;         // success
inline constexpr int kAtaMore = 2;         // (list reading) entries remain; (streams) an argument is missing
inline constexpr int kAtaHeapFail = 3;     // library heap or a database cursor failed
inline constexpr int kAtaNoSession = 4;    // the session cannot be opened
inline constexpr int kAtaParaFail = 5;     // the analysis of a paragraph failed
inline constexpr int kAtaNoRelease = 6;    // the handle has no release operation
inline constexpr int kAtaRefreshFail = 7;  // the session cannot be refreshed; a document failed
inline constexpr int kAtaNoMemory = 8;     // memory is exhausted

// A result handle: the layout shared by every handle ataRelease accepts
// (theme lists, gists).
struct AtaHandle {
  AtaHandle* self;                     // the handle's own address: anything else is no handle
  AtiSession* session;                 // session the handle was made from
  std::uint32_t position;              // read position of the handle's reading operation
  std::uint32_t count;                 // number of items
  void (*release)(AtaHandle* handle);  // frees the handle and all it owns, or null
  void* payload;                       // the handle's own data
};

// Starts the library with the caller's service record (or none): see
// satInit.  1; 8 the heap's storage cannot be allocated; 3 the heap cannot
// be made.  A second call while started answers 1 and changes nothing.
int ataProlog(const AtaServices* services);

// Stops the library: the library heap is destroyed with everything in it.
// 1, or 3.
int ataEpilog();

// A cleared settings record with its cleared `aties` sub-record, stored in
// *out.  1, or 8 when either allocation fails (nothing is stored then).
int ataInit(atis** out);

// Opens a session from the settings (atiOpen) into *out: 1, or 4.
int ataOpen(AtiSession** out, const atis* settings);

// Analyses one paragraph of `length` bytes (the buffer holds length + 1);
// a null text ends the document.  With atist_LEARN a paragraph that does
// not end in '.', '!' or '?' is first replaced in the buffer: "It is it."
// when the length is 10 or more, else the empty text.  1, or 5.
int ataText(AtiSession* session, char* text, std::uint32_t length);

// The rating of the last result into `out` (16 bytes); *flag is 1 when
// atist_THMGRM is set.  A result without themes rates 255 in byte 15
// (flag 1) or byte 14 (flag 0), every other byte 0.  Always 1.
int ataRating(AtiSession* session, int* flag, std::uint8_t* out);

// Starts a new document (atiRefresh): 1; 0 without session or settings;
// 7 when the refresh fails.  The settings argument is not read.
int ataRefresh(AtiSession* session, const atis* settings);

// Closes the session in *variable (atiClose) and clears the variable; 1.
int ataClose(AtiSession** variable);

// Releases the handle held in *variable: 0 for a null value or a value
// whose first word is not its own address (the variable is left as it
// is); 6 for a handle without release operation (the variable kept);
// otherwise the release operation runs, the variable is cleared and the
// answer is 1.
int ataRelease(AtaHandle** variable);

// Selector 1: *count (OUT) = the gist handle's number of items, 1.  Any
// other selector, or a value that is no handle: 0, nothing stored.
int ataGCount(AtaHandle* gist, int selector, std::uint32_t* count);

// The paragraph results of the session less the document's own: the
// paragraphs of a finished document.  0 for no session or no results.
std::uint32_t ataParaCount(AtiSession* session);

// Reads settings from an open stream (atisrFile): 1 with *out the new
// record; 0 when the stream is null or no record can be made; 2, 3 or 8
// when the settings text fails.
int ataUSetFile(std::FILE* stream, atis** out);

// Reads user-dictionary text from an open stream into the session's user
// dictionary (atiucFile); nothing for a null stream.
void ataUDictFile(AtiSession* session, std::FILE* stream);

// Source of the paragraph reader: a stream (mode 0) or a NUL-terminated
// text in memory (any other mode).
struct AtaParaSource {
  std::uint8_t mode;  // 0 stream, else text
  std::FILE* stream;  // mode 0: the stream
  const char* text;   // otherwise: the current position in the text
};

// Paragraph layouts of ataParaRead: 1 one paragraph per line, 2 line ends
// never end a paragraph, anything else paragraphs separated by blank lines.
inline constexpr int kAtaParaLines = 1;
inline constexpr int kAtaParaRunOn = 2;

// Reads the next paragraph into `buffer` (at least kAtstParaBuffer bytes),
// NUL-terminated.  *position counts the characters read; *start receives
// the paragraph's offset.  1 more text follows; 0 this was the last (the
// source ended, or a "Message ---" or "</rec>"/"</DOC>" line ended the
// text), and 0 with an empty buffer and *start 0 when 10,240 bytes came
// without a paragraph end.
int ataParaRead(AtaParaSource* source, int layout, long* position, long* start, char* buffer);

// ataParaRead over an open stream.
int ataParaFile(char* buffer, std::FILE* stream, long* position, long* start, int layout);

// The index of the last character of the next sentence of `text` that
// begins at *start (IN/OUT: moved over leading blanks, tabs, parentheses
// and line ends, and past a dash opener); 0 when the walk starts at the
// text's end, the text's length when no sentence end follows.
std::uint32_t ataSentEnd(const char* text, std::uint32_t* start);
