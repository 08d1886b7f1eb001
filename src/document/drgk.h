// The converter kit (drgk): our own document-converter kit behind the three
// contracts the binary filter's glue (drgbs) relies on.
//
//   recogniser   the format of a document from its first bytes, by magic
//                bytes; kit format codes as the binary filter's format
//                table numbers them (drgkrecog.cc)
//   entries      one per converter id: run a Debian converter program on an
//                input file and leave the document's text, in the session
//                character set, in an output file (drgkconv.cc)
//   stream       the same conversion over a document read only through
//                callbacks, handed out in pieces, with an intermediate form
//                (the text HTML-escaped in a PRE element) (drgkstream.cc)
//
// The programs each entry runs are data: the table data/converters.tab,
// built into the library, one line per converter id; the environment value
// ZYN_CONVERTERS may name another table file (a site's, or a test's stub
// programs).  Programs run from an argument vector, never through a shell,
// with standard input from /dev/null and standard output into a private
// file, under a CPU and a wall-clock limit of ZYN_CONVERT_SECONDS seconds
// each (default 60; the operating-system layer's sdrgbrun keeps them); a
// program killed at a limit is a failed conversion.  Their standard error
// is kept and shown only when the conversion fails.  They are asked for
// UTF-8; their output is converted to the session character set, a
// character without a form there becoming one blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kernel/kernel_handle.h"

// ---- recogniser --------------------------------------------------------------

// Kit format codes the recogniser gives (0: not recognised).
inline constexpr std::int32_t kDrgkAscii = 1;         // plain text
inline constexpr std::int32_t kDrgkWordDos = 5;       // MS Word for DOS
inline constexpr std::int32_t kDrgkWp5 = 7;           // WordPerfect 5.x
inline constexpr std::int32_t kDrgkLotus = 20;        // Lotus 1-2-3
inline constexpr std::int32_t kDrgkExcel = 21;        // MS Excel 2.1 - 7.0
inline constexpr std::int32_t kDrgkAmiPro = 33;       // Ami Pro
inline constexpr std::int32_t kDrgkWinWord2 = 44;     // MS Word for Windows 1.x, 2.0
inline constexpr std::int32_t kDrgkWp6 = 48;          // WordPerfect 6.x
inline constexpr std::int32_t kDrgkWord6 = 49;        // MS Word for Windows 6.0 - 7.0 (OLE2, Word 6/7 FIB)
inline constexpr std::int32_t kDrgkMacWord = 54;      // MS Word for Mac 3.0 - 5.1
inline constexpr std::int32_t kDrgkWord97 = 60;       // MS Word 97 - 2003 (OLE2, Word 97 FIB)
inline constexpr std::int32_t kDrgkXif = 103;         // XEROX XIF
inline constexpr std::int32_t kDrgkPdf = 107;         // PDF
inline constexpr std::int32_t kDrgkHtml = 108;        // HTML
inline constexpr std::size_t kDrgkRecogBytes = 4096;  // bytes a caller hands the recogniser at most

// A recogniser (it keeps nothing between documents).
struct DrgkRecogniser;

// A new recogniser, or null when memory is exhausted.
DrgkRecogniser* drgkrcreate();

// The kit format code of the document that begins with the `len` bytes at
// `bytes` (a caller passes at most the first 4096; nothing past `len` is
// read), > 0 when recognised, else 0; *subversion (OUT) the format's
// sub-version where it has one (WordPerfect: the minor version byte), else
// 0.  `flags` is 0.
std::int32_t drgkridentify(DrgkRecogniser* r, const unsigned char* bytes, std::size_t len, int flags,
                           std::int32_t* subversion);

// Releases a recogniser (null accepted).
void drgkrdestroy(DrgkRecogniser* r);

// True when the bytes look binary by the HTML filter's test: among the first
// 2048 bytes, every byte but the last three is scanned; a byte 0x01-0x06,
// 0x10-0x15, 0x17, 0x7F or 0xFF, or a byte other than NUL after a NUL, makes
// the document binary.
bool drgkbinary(const unsigned char* bytes, std::size_t len);

// ---- converter entries ----------------------------------------------------------

// A converter entry: converts the document in file `in` into its text in the
// session character set in the existing file `out`.  0 on success; else
// non-zero: the program's exit status (1-255), 128 + the signal that ended
// it (a kill at a limit among them), or one of the kDrgkRc* values below.
// Pushes nothing but, when the program ran and failed, what it wrote on
// standard error and the limit that stopped it (sdrgbsaid: 11131, 11130),
// so that the caller's error for the document carries them.
using DrgkEntry = std::int16_t (*)(KernelHandle* kh, const char* in, const char* out);

inline constexpr std::int16_t kDrgkRcNoProgram = -1;  // the table has no program for the entry's id
inline constexpr std::int16_t kDrgkRcNoRun = -2;      // the program could not be started
inline constexpr std::int16_t kDrgkRcIo = -3;         // the output could not be read, converted or written
inline constexpr std::int16_t kDrgkRcTable = -4;      // the table named by ZYN_CONVERTERS cannot be read

// The entries, one per converter id (ids 1 and 4 share drgkwp5).
std::int16_t drgkwp5(KernelHandle* kh, const char* in, const char* out);       // ids 1, 4: WordPerfect 5.x
std::int16_t drgkworddos(KernelHandle* kh, const char* in, const char* out);   // id 2: Word for DOS
std::int16_t drgkwp6(KernelHandle* kh, const char* in, const char* out);       // id 5: WordPerfect 6.x
std::int16_t drgkmacword(KernelHandle* kh, const char* in, const char* out);   // id 6: Word for Mac 3-5.1
std::int16_t drgkwinword2(KernelHandle* kh, const char* in, const char* out);  // id 7: Word for Windows 1.x, 2.0
std::int16_t drgkamipro(KernelHandle* kh, const char* in, const char* out);    // id 8: Ami Pro
std::int16_t drgklotus(KernelHandle* kh, const char* in, const char* out);     // id 9: Lotus 1-2-3
std::int16_t drgkword6(KernelHandle* kh, const char* in, const char* out);     // id 11: Word 6/7, Mac 6
std::int16_t drgkxif(KernelHandle* kh, const char* in, const char* out);       // id 13: XEROX XIF

// The entry that converts documents of kit format code `code` (the stream
// converter's choice), null for plain text and for codes the kit has no
// entry for; *known (OUT) true when the code is plain text or has an entry.
DrgkEntry drgkentryof(std::int32_t code, bool* known);

// Converts `len` bytes written in the character set named `from` (an ICU
// converter name or alias: "UTF-8", "windows-1252", "EUC-JP") into the
// session character set, a character without a form there (and a byte
// sequence that is no character of `from`) becoming one blank, into *out
// (OUT).  True; false when `from` names no set or the conversion cannot be
// set up.
bool drgkconvert(KernelHandle* kh, const char* from, const char* text, std::size_t len, std::string* out);

// drgkconvert from UTF-8: a converter program's output.
bool drgkfromutf8(KernelHandle* kh, const char* text, std::size_t len, std::string* out);

// How the character set a document names for itself stands to the session
// set (drgksetof).
enum class DrgkSet {
  kUnknown,  // no set the platform knows, or one that cannot be the page's: take the bytes as they are
  kSession,  // the session's own set: nothing to convert
  kOther,    // another set: convert with drgkconvert from the name given back
};

// The set named `name` (a label as pages write it: "utf-8", "ISO-8859-1",
// "Shift_JIS"), for drgkconvert into *from (OUT, the name to convert
// from).  A name written in the text itself (`in_text`; not a byte-order
// mark) must name a set that reads the text's ASCII bytes as ASCII, else
// the declaration could not have been read in it (UTF-16, EBCDIC): such a
// set is kUnknown.  ASCII and ISO-8859-1 read as windows-1252, their
// superset, as a browser reads them: pages so declared are often written
// in windows-1252 (curly quotes at 0x91 to 0x94).
DrgkSet drgksetof(KernelHandle* kh, const char* name, bool in_text, std::string* from);

// ---- stream converter --------------------------------------------------------------

// The callbacks through which the stream converter reads its document and
// gets memory, in this order; each receives the callback data first.
struct DrgkCallbacks {
  // Reads up to `size` bytes into `buf`; *count (OUT) the bytes read, 0 at
  // the end, -1 on failure.
  void (*read)(void* data, char* buf, std::int32_t size, std::int32_t* count);
  // Moves the read position to `offset` from origin 0 start, 1 current: the
  // new position, or negative.
  std::int32_t (*seek)(void* data, std::int32_t offset, std::int16_t origin);
  // *pos (OUT) the read position: 0, or non-zero on failure.
  int (*tell)(void* data, std::int32_t* pos);
  // A block of at least `size` bytes, or null.
  void* (*alloc)(void* data, std::size_t size);
  // Releases a block from alloc.
  void (*free)(void* data, void* block);
};

// A stream converter over one document.
struct DrgkStream;

// A stream converter that will read the document through `cb` with `data`,
// its memory from cb->alloc; null when that fails.  Nothing is read yet.
DrgkStream* drgkscreate(KernelHandle* kh, void* data, const DrgkCallbacks* cb);

// The next piece of the document's text (at most `size` bytes) into `buf`,
// *count (OUT) its length: 0 with a count of 0 or less at the end; -1 when
// the document cannot be read or converted (it is spooled to a private
// temporary file, recognised and run through its entry at the first call).
int drgkstext(DrgkStream* s, char* buf, std::int32_t size, std::int32_t* count);

// The next piece of the intermediate form, "<HTML><BODY><PRE>", the text
// with '&', '<' and '>' escaped, "</PRE></BODY></HTML>": as drgkstext.
int drgksintermediate(DrgkStream* s, char* buf, std::int32_t size, std::int32_t* count);

// Releases the converter and its memory through cb->free (null accepted).
void drgksfree(DrgkStream* s);
