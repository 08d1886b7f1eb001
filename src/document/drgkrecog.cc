// The kit's recogniser: a document's format from its first bytes.
//
// The codes that matter to the binary filter are few, so the recogniser
// tests a small set of magic bytes in a fixed order instead of asking a
// general file-type database whose descriptions change between versions.
// Every test reads only inside the `len` bytes given:
//
//   "%PDF-" at 0                                     107 PDF
//   FF 'W' 'P' 'C', byte 9 = 0x0A (a document),      7   WordPerfect 5.x (major 0)
//     byte 10 the major version, byte 11 the minor   48  WordPerfect 6.x (major 2)
//   31 BE 00 00 at 0                                 5   Word for DOS
//   9B A5 or DB A5, then 00 at byte 3                44  Word for Windows 1.x, 2.0
//   FE 37 00 1C or FE 37 00 23 at 0                  54  Word for Mac 4, 5
//   D0 CF 11 E0 A1 B1 1A E1 (OLE2) and, at the start of a 512-byte sector:
//     a Word FIB DC A5 with nFib 0x65-0x68           49  Word 6.0 - 7.0
//     a Word FIB EC A5                               60  Word 97 - 2003
//     a BIFF5/7 BOF 09 08                            21  Excel 5.0 - 7.0
//   BIFF2-4 BOF 09 00 04 00, 09 02 06 00, 09 04 06 00  21  Excel 2.1 - 4.0
//   00 00 02 00 then 04 04 or 06 04 (WKS, WK1),      20  Lotus 1-2-3
//   00 00 1A 00 then 00 10 or 02 10 (WK3, WK4)
//   "[ver]" at 0                                     33  Ami Pro
//   a UTF-8 byte-order mark, blanks, an XML          108 HTML
//     declaration, then "<html", "<!doctype html",
//     "<head", "<body" or "<title" (case-blind)
//   not binary by the HTML filter's test              1   plain text
//   anything else                                     0
//
// The OLE2 directory may lie beyond the first 4096 bytes, so the Word and
// Excel tests of an OLE2 file are a heuristic: they look for the stream's
// first bytes at sector starts within what they are given.
#include <cstring>
#include <new>

#include "document/drgk.h"

struct DrgkRecogniser {
  int unused;  // the recogniser keeps nothing between documents
};

namespace {

constexpr std::size_t kSector = 512;       // OLE2 sector size (version 3 files)
constexpr std::size_t kBinaryScan = 2048;  // bytes the binary test reads
constexpr unsigned char kOle2[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// True when the `n` bytes of `magic` stand at `at` within the document.
bool at(const unsigned char* b, std::size_t len, std::size_t pos, const void* magic, std::size_t n) {
  return pos <= len && n <= len - pos && std::memcmp(b + pos, magic, n) == 0;
}

// The little-endian 16-bit value at `pos` (the caller checked the bounds).
unsigned u16(const unsigned char* b, std::size_t pos) { return b[pos] | (b[pos + 1] << 8); }

// The code of an OLE2 file from the streams that begin at sector starts.
std::int32_t ole2(const unsigned char* b, std::size_t len) {
  for (std::size_t pos = kSector; pos + 4 <= len; pos += kSector) {
    const unsigned ident = u16(b, pos);
    const unsigned nfib = u16(b, pos + 2);
    if (ident == 0xA5DC && nfib >= 0x65 && nfib <= 0x68) return kDrgkWord6;
    if (ident == 0xA5EC) return kDrgkWord97;
    if (ident == 0x0809) return kDrgkExcel;
  }
  return 0;
}

bool html_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The length of `word` (lower case) when the bytes at `pos` begin with it in
// any case, else 0.
std::size_t word_at(const unsigned char* b, std::size_t len, std::size_t pos, const char* word) {
  const std::size_t n = std::strlen(word);
  if (pos > len || len - pos < n) return 0;
  for (std::size_t k = 0; k < n; ++k) {
    unsigned char c = b[pos + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    if (c != static_cast<unsigned char>(word[k])) return 0;
  }
  return n;
}

// True when a tag name ends at `pos`: a blank, '/', '>' or the end of what
// was given follows.
bool name_ends(const unsigned char* b, std::size_t len, std::size_t pos) {
  return pos >= len || html_blank(b[pos]) || b[pos] == '/' || b[pos] == '>';
}

// True when the bytes, after a byte-order mark, blanks and an XML
// declaration, open as an HTML document does: "<html", a document type
// declaration of HTML, or a head, body or title tag (case-blind).  The HTML
// filter's probe takes every such text, so that a document called HTML here
// is never refused by it.
bool html(const unsigned char* b, std::size_t len) {
  std::size_t i = 0;
  if (at(b, len, 0, "\xEF\xBB\xBF", 3)) i = 3;
  while (i < len && html_blank(b[i])) ++i;
  if (word_at(b, len, i, "<?xml") != 0 && name_ends(b, len, i + 5)) {
    // The declaration ends at its first '>', where the HTML filter ends a tag.
    const void* gt = std::memchr(b + i, '>', len - i);
    if (gt == nullptr) return false;
    i = static_cast<std::size_t>(static_cast<const unsigned char*>(gt) - b) + 1;
    while (i < len && html_blank(b[i])) ++i;
  }
  if (word_at(b, len, i, "<html") != 0) return true;
  for (const char* tag : {"<head", "<body", "<title"}) {
    if (const std::size_t n = word_at(b, len, i, tag); n != 0 && name_ends(b, len, i + n)) return true;
  }
  if (word_at(b, len, i, "<!doctype") == 0 || i + 9 >= len || !html_blank(b[i + 9])) return false;
  i += 9;
  while (i < len && html_blank(b[i])) ++i;
  return word_at(b, len, i, "html") != 0 && name_ends(b, len, i + 4);
}

}  // namespace

bool drgkbinary(const unsigned char* bytes, std::size_t len) {
  const std::size_t n = len < kBinaryScan ? len : kBinaryScan;
  bool nul = false;
  for (std::size_t i = 0; i + 3 < n; ++i) {
    const unsigned char c = bytes[i];
    if ((c >= 0x01 && c <= 0x06) || (c >= 0x10 && c <= 0x15) || c == 0x17 || c == 0x7F || c == 0xFF) return true;
    if (c == 0x00) {
      nul = true;
    } else if (nul) {
      return true;
    }
  }
  return false;
}

DrgkRecogniser* drgkrcreate() { return new (std::nothrow) DrgkRecogniser{0}; }

void drgkrdestroy(DrgkRecogniser* r) { delete r; }

std::int32_t drgkridentify(DrgkRecogniser*, const unsigned char* b, std::size_t len, int, std::int32_t* subversion) {
  *subversion = 0;
  if (at(b, len, 0, "%PDF-", 5)) return kDrgkPdf;
  if (at(b, len, 0, "\xFFWPC", 4) && len >= 12 && b[9] == 0x0A) {
    *subversion = b[11];
    if (b[10] == 0) return kDrgkWp5;
    if (b[10] == 2) return kDrgkWp6;
    *subversion = 0;
  }
  if (at(b, len, 0, "\x31\xBE\x00\x00", 4)) return kDrgkWordDos;
  if ((at(b, len, 0, "\x9B\xA5", 2) || at(b, len, 0, "\xDB\xA5", 2)) && len >= 4 && b[3] == 0) return kDrgkWinWord2;
  if (at(b, len, 0, "\xFE\x37\x00\x1C", 4) || at(b, len, 0, "\xFE\x37\x00\x23", 4)) return kDrgkMacWord;
  if (at(b, len, 0, kOle2, sizeof kOle2)) {
    if (const std::int32_t code = ole2(b, len); code != 0) return code;
    return 0;
  }
  if (at(b, len, 0, "\x09\x00\x04\x00", 4) || at(b, len, 0, "\x09\x02\x06\x00", 4) ||
      at(b, len, 0, "\x09\x04\x06\x00", 4)) {
    return kDrgkExcel;
  }
  if (at(b, len, 0, "\x00\x00\x02\x00", 4) && (at(b, len, 4, "\x04\x04", 2) || at(b, len, 4, "\x06\x04", 2))) {
    return kDrgkLotus;
  }
  if (at(b, len, 0, "\x00\x00\x1A\x00", 4) && (at(b, len, 4, "\x00\x10", 2) || at(b, len, 4, "\x02\x10", 2))) {
    return kDrgkLotus;
  }
  if (at(b, len, 0, "[ver]", 5)) return kDrgkAmiPro;
  if (html(b, len)) return kDrgkHtml;
  if (!drgkbinary(b, len)) return kDrgkAscii;
  return 0;
}
