// The HTML renderer: turns an HTML text held in a virtual file into plain
// text (mode 0, for the lexer) or into HTML again (mode 1) with the hits of
// a hit list enclosed in start and end marks and the links of the document
// made absolute against its own URL.
//
// The plain text is the page as a reader sees it: the tags of elements
// that break the text (p, br, div, h1-h6, li, dt, dd, tr, td, th, title,
// pre, blockquote, table, ul, ol, hr and the like) read as one blank; each
// named entity of HTML 4 and each number ("&#233;", "&#xE9;") is its
// character in the session set (a no-break space, or a character the set
// lacks, one blank); script and style content is no text (mode 1 copies it
// uncounted); a UTF-8 byte-order mark before the text is passed over.
//
// Both modes count characters alike (one for every character written as
// text, one for each entity and each tag that reads as a blank), so that
// the positions the lexer found in the plain text mark the same words in
// the HTML.  The
// renderer works in pieces: it fills a 32512-byte input buffer from the
// virtual file and hands its output back in pieces of at most 32512 bytes;
// a piece is handed out once the output reaches the output limit (1024
// bytes before the buffer's end), so that a tag, an entity or a mark that
// follows has room.
//
// With the HTML-known flag clear the renderer probes whether the text is
// HTML at all: it refuses (answers 1, nothing pushed) an ampersand, a 33rd
// single-byte text character other than a blank and the end of any tag
// other than a comment, a declaration or a processing instruction (an XML
// declaration) before a tag that opens an HTML document: one that begins
// with "HTML", a head, body or title tag, or an HTML doctype
// ("<!DOCTYPE html ...").
//
// A NUL byte in the text ends a piece of it; a NUL that no counted
// character precedes since the start or the previous NUL ends the
// rendering.
//
// The renderer pushes no errors; its failures are answers 1 or -1.  Tag,
// entity and attribute names compare ASCII case-blind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/druvf.h"
#include "kernel/kernel_handle.h"

inline constexpr std::size_t kDrgmBufSize = 32512;  // input buffer; output buffer of drgcopen
inline constexpr std::size_t kDrgmMargin = 1024;    // room kept after the output limit
inline constexpr std::size_t kDrgmField = 1024;     // a URL, a URL part, an attribute name or value
inline constexpr std::size_t kDrgmMaxBase = 1017;   // longest base URL kept (characters)
inline constexpr std::size_t kDrgmMaxAttr = 1022;   // a name or value holding more takes no byte
inline constexpr const char* kDrgmStartMark = "<FONT SIZE=+4>";
inline constexpr const char* kDrgmEndMark = "</FONT>";

// The parts of a URL (drgmurl).
struct DrgmUrl {
  char scheme[kDrgmField];
  char host[kDrgmField];
  std::int32_t port;  // -1 when none
  char path[kDrgmField];
  char fragment[kDrgmField];
};

// The base record: the document's URL and the tag lexer that rewrites
// links against it.  Each renderer holds its own.
struct DrgmBase {
  KernelHandle* kh;
  char url[kDrgmField];  // empty when there is none: links are copied unchanged
  std::int32_t prev;     // tag lexer: previous state
  std::int32_t state;    // tag lexer: current state (0 outside a tag)
  char name[kDrgmField];
  std::size_t name_len;
  char value[kDrgmField];
  std::size_t value_len;
};

// `dashes` after "--!" inside a comment: a '>' then ends it.
inline constexpr std::int32_t kDrgmCommentBang = -1;

// The renderer record.
struct DrgmRenderer {
  KernelHandle* kh;
  Druvf* input;  // null between renderings
  char* in;      // input buffer, kDrgmBufSize bytes
  std::size_t rd;
  std::size_t end;  // end of the valid input
  char* out;        // output buffer
  std::size_t size;
  char* cur;                    // output cursor
  char* limit;                  // out + size - 1024: a piece is handed out here
  char* out_end;                // out + size
  std::uint32_t counter;        // characters written as text, plus 1
  std::uint32_t piece_counter;  // the counter at the start or at the last NUL byte
  std::uint32_t probe;          // single-byte text characters written while the HTML-known flag is clear
  bool eof;
  std::int32_t count;  // hits
  std::int32_t hit;    // current hit
  const std::int32_t* offsets;
  const std::int32_t* lengths;
  const std::int32_t* strengths;
  std::int64_t next_mark;  // counter value of the next start or end mark; -1 when no hit is left
  std::int32_t mode;       // 0 plain text, 1 HTML with marks
  bool in_title;
  bool mark_open;  // a start mark was written and its end mark is owed
  bool html_known;
  const char* start_mark;
  const char* end_mark;
  bool ready;                  // drgmstart has run
  bool at_start;               // nothing of the input read yet (a byte-order mark is passed over)
  const char* raw_text;        // inside a script or style element: the end tag that ends it, else null
  const char* raw_open;        // the tag being read opens a script or style element: its end tag, else null
  unsigned char tag_last;      // the last byte of the tag being read before its '>'
  bool in_comment;             // the tag being read is a comment "<!--", which only "-->" or "--!>" ends
  std::int32_t dashes;         // in it: the '-' just taken in a row, or kDrgmCommentBang after "--!"
  bool raw_tag;                // copying an abandoned tag unchanged up to its '>'
  bool raw_to_gt;              // the copy goes on to the tag's '>' (else only the held bytes go out)
  std::size_t raw_val;         // bytes of base.value still to copy for that tag
  unsigned char pending_byte;  // the tag byte the rewriter could not pass
  bool has_pending_byte;
  bool has_base;
  DrgmBase base;
};

// The current URL of a datastore (the final URL of the document it last
// delivered), or null when it keeps none.  The datastore that keeps URLs
// installs its reader with drgmseturl; until one is installed no document
// has a base URL.
using DrgmCurrentUrl = const char* (*)(void* datastore);
void drgmseturl(DrgmCurrentUrl reader);

// A renderer with a 32512-byte output buffer, or null when memory is
// exhausted (nothing pushed).
DrgmRenderer* drgcopen(KernelHandle* kh);
void drgcclose(DrgmRenderer* r);
DrgmRenderer* drgmcreate(KernelHandle* kh, std::size_t size);
void drgmfree(DrgmRenderer* r);

// Renders `input` into `output` (open for writing): plain text, or HTML
// with the hits marked (null marks are "<FONT SIZE=+4>" and "</FONT>").
// 0, or 1 (a failing read or write, a refusal of the probe).
int drgctext(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known);
int drgcmark(DrgmRenderer* r, Druvf* input, Druvf* output, bool html_known, const std::int32_t* offsets,
             const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
             const char* end);

// Prepares a rendering of `input` (its base URL from its datastore, when
// it reads from one that keeps URLs): 0, or 1.
int drgmstart(DrgmRenderer* r, std::int32_t mode, Druvf* input, bool html_known, const std::int32_t* offsets,
              const std::int32_t* lengths, const std::int32_t* strengths, std::int32_t count, const char* start,
              const char* end);
// The next piece at *piece (valid until the next call): its length, 0 when
// the rendering is complete, -1 on failure.
std::int32_t drgmnext(DrgmRenderer* r, const char** piece);
int drgmwrite(DrgmRenderer* r, Druvf* output, const char* bytes, std::int32_t len);
int drgmend(DrgmRenderer* r, Druvf* input);

// Fills `rec` for `url` (null or empty: no base URL) and resets its tag
// lexer: rec, or null when the URL has 1018 characters or more.
DrgmBase* drgmbase(DrgmBase* rec, KernelHandle* kh, const char* url);
// Passes one tag byte through the tag lexer, writing at *cursor (never at
// or beyond `limit`) what it lets out and storing the count: 0, or 1 (no
// room, or a name or value already holding more than 1022 bytes).
int drgmlink(DrgmBase* b, unsigned char byte, std::size_t* count, char* cursor, const char* limit);
// Writes the absolute form of `link` against `base` at `cursor` (before
// `limit`) and stores its length: 0, or 1.
int drgmpath(KernelHandle* kh, const char* base, const char* link, std::size_t* len, char* cursor, const char* limit);
// Splits `url`: 0, or 1 (1024 characters or more, a port of more than nine
// digits).
int drgmurl(KernelHandle* kh, const char* url, DrgmUrl* parts);
