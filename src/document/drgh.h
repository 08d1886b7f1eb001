// The HTML filter (factory row 3 of class 3): hands an HTML document to the
// lexer as plain text and renders it again as HTML with marked hits.
//
// Made by the factory (direct flag 1) it takes every document as HTML and
// converts Japanese documents only when preference attribute 1 asks for it.
// Made by another filter as one candidate among several (direct flag 0) it
// refuses binary documents and texts that do not open with an HTML tag
// (next answers 1 with nothing pushed, so that the caller tries another
// filter), and always converts Japanese documents into the database set.
//
// A page that names its character set (a byte-order mark, the encoding of
// an XML declaration, a meta element's charset) is converted from it into
// the session set before it is rendered, through the converter kit's
// conversion (drgkconvert): a character the session set lacks becomes one
// blank.  Both renderings (the plain text and the marked HTML) read the
// converted page, so that marks stay on their words.  A page that names no
// set, or one the platform does not know, is read as it stands (in a
// Japanese session after the detection below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "document/drga.h"
#include "document/drgm.h"
#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"

inline constexpr int kDrghErrCreate = 51500;  // a component cannot be made (internal)
inline constexpr int kDrghErrBind = 51501;    // a component cannot be bound (internal)

inline constexpr std::int32_t kDrghAttrJapanese = 1;  // number: a non-zero low byte converts Japanese documents
inline constexpr std::size_t kDrghBinaryScan = 2048;  // bytes the binary test reads
inline constexpr std::int32_t kDrghMarkPiece = 2000;  // bytes per append of the marked text

// The binary test over the first bytes of a document (at most 2048 are
// looked at): true when a byte among all but the last three is a control
// byte that text never holds (0x01-0x06, 0x10-0x15, 0x17, 0x7F, 0xFF) or a
// NUL followed by a byte other than NUL.  TAB, LF, CR, FF, ESC and every
// byte from 0x80 to 0xFE count as text.
bool drghbinary(const unsigned char* bytes, std::size_t len);

inline constexpr std::size_t kDrghCharsetScan = 1024;  // bytes looked at for a page's character set
inline constexpr std::size_t kDrghCharsetName = 64;    // a longer name is no name of a set

// Where a page names its character set (drghcharset).
enum class DrghDeclared {
  kNone,  // nowhere: the page is read as it stands
  kMark,  // a byte-order mark: UTF-8, UTF-16BE or UTF-16LE
  kText,  // an XML declaration or a meta element
};

// The character set the page that begins with the `len` bytes at `bytes`
// names for itself, as a browser finds it in a page's first 1024 bytes:
// a byte-order mark (EF BB BF UTF-8, FE FF UTF-16BE, FF FE UTF-16LE), else
// the encoding of an XML declaration that opens the page, else the first
// meta element outside a comment with a charset attribute, or with
// http-equiv="Content-Type" and a content holding "charset=NAME".  *name
// (OUT) the name as written (blanks around it dropped), *mark (OUT) the
// bytes of the byte-order mark (0 without one).
DrghDeclared drghcharset(const unsigned char* bytes, std::size_t len, std::string* name, std::size_t* mark);

// Reads the first 2048 bytes of `vf` (open for reading at its start) and
// runs drghbinary over them: 0 with *binary set (false for an empty file),
// 1 when the read fails (its error pushed).  The position is left after
// the bytes read.
int drghbintest(Druvf* vf, bool* binary);

// The HTML filter.
struct DrghFilter {
  DrdTemplate tmpl;  // class 3, object 3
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
  std::int32_t policy_id;  // 0 while unbound
  std::int32_t pref_id;
  void* source;             // the policy's datastore
  Druvf* raw;               // the current document, read from the source (null while unbound)
  Druvf* plain;             // its rendered text, served by read, seek and tell
  Druvf* marked;            // the output of mark
  Druvf* input;             // raw, or converted when the document was converted
  Druvf* converted;         // the document converted into the session set
  Druvf files[4];           // raw, plain, marked and converted
  DrgmRenderer* rend;       // the renderer, made at creation
  std::int32_t mode_value;  // 1 after creation; stored by the mode operation
  std::uint8_t direct;
  bool convert;  // Japanese detection and conversion enabled
};

// Factory row 3 of class 3: the unbound filter, or null with 51500 pushed.
void* drghcreate(KernelHandle* kh, plat::Heap* heap);
// Slot 0: stores policy, datastore and preference, reads attribute 1 and
// makes the virtual files; 1 when already bound (nothing pushed), or 1 with
// 51501 pushed.
DrgBindOp drghbind;
DrgCountOp drghcount;
// Slot 2: the next document (from the source when `key` is not null),
// tested, converted from the set it names (or, in a Japanese session, the
// one detected) and rendered into the plain text.
DrgNextOp drghnext;
DrgReadOp drghread;
DrgSeekOp drghseek;
DrgTellOp drghtell;
DrgModeOp drghmode;
// Slot 7: 11210.
DrgHtmlOp drghhtml;
// Slot 8: the current document again as HTML with its hits marked (null
// tags are "<FONT SIZE=+4>" and "</FONT>"), appended to `w`.
DrgMarkOp drghmark;
DrgCloseOp drghclose;
DrgFreeOp drghfree;
