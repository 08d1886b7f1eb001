// The Korean lexer: row 3 of the lexer class, for text in EUC-KR (the
// character set with id 840: two-byte Hangul and Hanja of KS X 1001,
// single-byte ASCII).
//
// It has no state table: each stretch of text goes to its Korean
// morphology (drlkm.h), which cuts it into segments (user words, stems and
// nouns, Hanja runs, Latin runs), and every segment becomes one word token.
// Latin letters are upper-cased and a token that begins with a Hanja has
// its Hanja replaced by their Hangul readings, so index and query agree.
// Offsets and spans count characters.
//
// Index mode reads the filter into an 8192-byte document buffer that
// always ends in a 0 byte, refilled when 33 or fewer unread bytes are
// left.  Query mode reads the caller's text in place.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"
#include "lexer/drlkm.h"

inline constexpr int kDrlkCharset = 840;         // EUC-KR
inline constexpr int kDrlkErrNotKorean = 11102;  // the session set is not EUC-KR
inline constexpr int kDrlkErrUnknownAttr = 100;  // internal: attribute code not known
inline constexpr int kDrlkErrState = 50601;      // internal: wrong mode
inline constexpr int kDrlkErrFile = 11101;       // a dictionary cannot be read
inline constexpr int kDrlkReserve = 32;          // token-text bytes kept free at a batch's end
inline constexpr int kDrlkRefill = 33;           // unread bytes at which the buffer is refilled
inline constexpr int kDrlkHomeSize = 256;        // buffer of the VELMOR_HOME value

// Where the dictionaries are, under VELMOR_HOME (without it: the build's
// own folder, DOVRANE_KOREAN_DIR).
inline constexpr const char* kDrlkDataDir = "/zyn73/data/";

struct DrlkLexer {
  DrlLexer head;                   // template {4, 1, null} and the operations
  KernelHandle* kh;                // kernel handle it was made for
  DrlkmMorph* morph;               // its morphology; null after a failed load
  plat::Heap* heap;                // heap of its allocations
  std::int32_t pref;               // preference id; -1 until bound
  std::int32_t key;                // policy id; -1 until bound
  int mode;                        // kDrlMode...
  DrlFilter* filter;               // the policy's filter
  char keybuf[kDrlKeyBufferSize];  // text key of the current document
  const unsigned char* text;       // current text: the document buffer or the query text
  unsigned char* docbuf;           // document buffer (index mode only)
  char* tokbuf;                    // token-text buffer
  std::int32_t bufsize;            // 8192
  DrlToken* tokens;                // token array
  std::int32_t batch_limit;        // 256
  std::int32_t reserve;            // 32
  std::int32_t valid;              // bytes of text in the current text
  std::int32_t pos;                // next byte to segment
  std::int32_t before;             // characters of the document before the current text
  std::uint16_t end_reached;       // 1: the current text holds the rest of the input
  std::uint8_t wildcard;           // set by query text
  DrlkmSeg segs[kDrlkmSegMax];     // segments of the last segmentation
  // Characters of the current text counted so far (drlk.cc, DrlkCount):
  // the first byte of the next character, of the one before it (-1 none),
  // and the characters before `next`.  Reset whenever the text changes.
  std::int32_t counted_next;
  std::int32_t counted_last;
  std::int32_t counted;
};

// Creates a Korean lexer from `heap` (factory row 3 of class 4): null with
// 11102 (the set's name) when the session set is not EUC-KR, or 10900.
void* drlkcreate(KernelHandle* kh, plat::Heap* heap);

// The operations (slots 0 to 7), see DrlOps.  Bind accepts attribute codes
// 1 to 7 without effect and loads the dictionaries from
// $VELMOR_HOME/zyn73/data/, or from the folder the build made them in
// (<build>/zyn73/data/) when VELMOR_HOME is unset or empty (11101 naming a
// file that cannot be read, or the folder when VELMOR_HOME does not fit
// its buffer).
int drlkbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drlkmode(DrlLexer* lexer, int mode);
int drlksrc(DrlLexer* lexer, std::int32_t* count);
int drlkstart(DrlLexer* lexer, std::int32_t* opcode, char** key);
int drlkquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
int drlktkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drlknop(DrlLexer* lexer, int code);
int drlkfree(void* lexer);

// Replaces every Hanja of NUL-terminated `text` by its Hangul reading into
// `buffer` (the same buffer is allowed): both are two bytes, so the length
// does not change.
void drlkhanja(char* buffer, const char* text);

// The code tables (drlktables.cc).
inline constexpr int kDrlkmSyllableCount = 2350;
// For each Hangul syllable of KS X 1001 in code order from B0A1 (94 to a
// row), its index in the standard order of the 11,172 syllables.
extern const std::uint16_t kDrlkmSyllables[kDrlkmSyllableCount];

// A row of the Hanja reading table: the first Hanja of a run sharing one
// reading, and that reading.
struct DrlkHanjaRow {
  std::uint16_t start;    // KS X 1001 code of the run's first Hanja
  std::uint16_t reading;  // KS X 1001 code of its Hangul reading; 0 in the closing row
};
extern const DrlkHanjaRow kDrlkHanja[];
extern const int kDrlkHanjaRows;  // with the closing row {FDFF, 0}
