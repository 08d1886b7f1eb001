// Readers, the chunked reader and the document stream (atst).
//
// Everything the analysis library reads from outside (documents, settings
// text, user-dictionary text) comes through a caller's reader, a chunk at
// a time, into a work buffer: the chunked reader hands the bytes out one
// by one (atstGetc) or a line at a time (atstGets).  The document stream
// (atstDoc) reads a whole document that way, decides how its text marks
// paragraphs (atstLayout), cuts it into paragraphs of at most 10,240 bytes
// (atstPara; atstDoc ends a paragraph cut inside a word before that word,
// which begins the next), tells the caller's receiver where each paragraph lies, and
// hands each paragraph to the analysis, then the end of the document.
//
// The paragraph cut is what every later result rests on: the gist writer
// seeks the document by the offsets reported here, so the offsets and
// lengths are exact byte counts of the document as the reader delivered it.
#pragma once

#include <cstdint>
#include <cstdio>

struct AtiSession;  // the linguistic session (ati.h)

// A caller's reader: fills at most `size` bytes of `buffer`, stores the
// number it filled in *count, and answers non-zero when more data may
// follow, 0 when what it delivered now (possibly nothing) is the last.
using AtaReader = int (*)(void* user, char* buffer, std::uint32_t size, std::uint32_t* count);

// A caller's receiver of paragraph places: `count` paragraphs, each with
// its document offset and its length in bytes, in document order.
using AtaReceiver = void (*)(void* user, const std::uint32_t* offsets, const std::uint32_t* lengths,
                             std::uint32_t count);

// The chunked reader record.
struct AtstReader {
  std::uint32_t size;   // bytes the buffer holds
  char* buffer;         // work buffer (library heap)
  std::uint32_t pos;    // next byte to hand out
  std::uint32_t fill;   // valid bytes in the buffer
  std::uint32_t ends;   // times the reader answered 0 (the data has ended once it is not 0)
  std::uint32_t chunk;  // bytes asked of each reader call (at most size)
  AtaReader reader;     // the caller's reader
  void* user;           // the caller's value for the reader
};

// Paragraphs: at most 10,240 bytes of text; the buffer has one byte more
// for the terminator the analysis writes after a paragraph's length.
inline constexpr std::uint32_t kAtstParaMax = 10240;
inline constexpr std::uint32_t kAtstParaBuffer = kAtstParaMax + 1;

// Defaults of atstDoc for arguments given as 0.
inline constexpr std::uint32_t kAtstSample = 1024;
inline constexpr std::uint32_t kAtstChunk = 1024;
inline constexpr std::uint32_t kAtstBatch = 1;

// Layouts: 0 asks atstDoc to detect one.
inline constexpr int kAtstDetect = 0;
inline constexpr int kAtstBlankLines = 1;  // paragraphs separated by blank lines
inline constexpr int kAtstIndented = 2;    // paragraphs begun by an indented line
inline constexpr int kAtstLines = 3;       // one paragraph per line

// Results of atstDoc.
inline constexpr int kAtstDone = 1;
inline constexpr int kAtstMissing = 2;   // session, reader or receiver missing
inline constexpr int kAtstNoMemory = 3;  // buffer or arrays cannot be allocated
inline constexpr int kAtstEmpty = 6;     // a fixed layout and an empty document
inline constexpr int kAtstFailed = 7;    // the analysis refused a paragraph or the end

// Results of atstPara.
inline constexpr int kAtstParaLast = 1;      // the data ended: this paragraph is the last
inline constexpr int kAtstParaCut = 2;       // cut at the buffer's size
inline constexpr int kAtstParaComplete = 3;  // a whole paragraph

// The byte atstGetc gives at the end of the data; atstPara and the
// settings text also take it for the end when it stands in the data.
inline constexpr unsigned char kAtstEnd = 0xFF;

// The analysis that atstDoc hands each paragraph to: (session, text,
// length) analyses one paragraph, (session, null, 0) ends the document;
// 1 when it took it.  The text may be rewritten in place (the buffer holds
// kAtstParaBuffer bytes).  The library's paragraph analysis (ataText) is
// the default.
using AtstAnalysis = int (*)(AtiSession* session, char* text, std::uint32_t length);

// Replaces the analysis atstDoc calls (process-wide); null puts the
// default back.  Tests replace it to see what reaches the analysis.
void atstSetAnalysis(AtstAnalysis analysis);

// Makes a chunked reader over `reader` with a work buffer of one chunk
// (chunk 0: 1,024) from the library heap.  1, or 3 when the buffer cannot
// be allocated.  atstReaderEnd releases the buffer.
int atstReaderBegin(AtstReader* r, void* user, AtaReader reader, std::uint32_t chunk);
void atstReaderEnd(AtstReader* r);

// 1 with *byte the next byte of the data; 0 at its end, *byte then 0xFF.
// When the buffer is handed out it asks the reader for one chunk into the
// buffer's start; a reader that answers non-zero but delivers nothing is
// taken to have ended its data (nothing is handed out that the buffer
// does not hold), and a count above the chunk is taken as the chunk.
int atstGetc(unsigned char* byte, AtstReader* r);

// Reads one line into `buffer` (`size` bytes): 1 when a whole line, its
// line feed included, was stored and terminated (at most size - 1 bytes
// before the terminator); 0 at the end of the data or for a line that
// does not fit.  The bytes of a last line without a line feed are not
// returned.
int atstGets(char* buffer, std::uint32_t size, AtstReader* r);

// What atstLine found.
enum class AtstLine {
  kLine,  // a line, line feed included, stored and terminated
  kLast,  // the data ended inside a line: its bytes, without a line feed, stored and terminated
  kLong,  // a line that does not fit: its bytes were taken up to its line feed, nothing stored
  kEnd,   // the data ended between lines
};

// atstGets that tells why it stops: a long line is passed over whole (up
// to and including its line feed, or the end of the data), and a last line
// without a line feed is handed out.  *length receives the bytes stored.
AtstLine atstLine(char* buffer, std::uint32_t size, AtstReader* r, std::uint32_t* length);

// Reader over a file opened by the caller (the user value is the FILE*):
// reads up to size bytes; non-zero when at least one byte was read.
int atstFRead(void* file, char* buffer, std::uint32_t size, std::uint32_t* count);

// The layout of a document sample of `length` bytes: 1, 2 or 3 (below).
int atstLayout(const char* text, std::uint32_t length);

// Reads the next paragraph into `para` (kAtstParaBuffer bytes).  Every
// byte taken from the reader counts in *consumed; *start receives the
// paragraph's offset (bytes consumed before its first byte).  Answers
// kAtstParaLast, kAtstParaCut or kAtstParaComplete; the paragraph's length
// is *consumed - *start.
int atstPara(char* para, std::uint32_t* consumed, std::uint32_t* start, int layout, AtstReader* r);

// Streams and analyses one document: layout 0 detects it from the first
// `sample` bytes, 1 to 3 fix it; sample, chunk and batch 0 mean 1,024,
// 1,024 and 1.  The receiver gets the paragraphs' places `batch` at a time.
// A paragraph that atstPara cut at the buffer's size inside a word of at
// most 256 bytes ends after the white space before the word: it is
// analysed whole, reported so, and the word's bytes begin the next one.
// Answers kAtstDone, kAtstMissing, kAtstNoMemory, kAtstEmpty or kAtstFailed.
int atstDoc(AtiSession* session, void* user, int layout, std::uint32_t sample, AtaReader reader, AtaReceiver receiver,
            std::uint32_t chunk, std::uint32_t batch);
