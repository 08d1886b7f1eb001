// The basic lexer: the table-driven scanner of single-byte text, rows 0 and
// 1 of the lexer class.
//
// Bind builds three 256-entry tables from the session character set and the
// preference: what each byte contributes to a token's text (its upper case
// for letters), its character class and its flags.  The scanner then runs a
// twelve-state machine over the text one byte at a time with one byte of
// look-ahead, which decides the class of every byte that is not a letter,
// digit, blank, tab or newline (a decimal point before a digit, a join
// character inside a word, a sentence end before white space, ...).  Words
// of letters between bytes that need no look-ahead, the common case, are
// taken without the machine (drlatkn.cc), with the same tokens.
//
// Index mode reads the filter's text into an 8192-byte document buffer and
// refills it when at most one unread byte is left, carrying that byte over
// so the look-ahead always sees the next byte of the document.  Query mode
// scans the caller's text in place.  Tokens of one batch go into a
// 256-record array and their texts into an 8192-byte buffer, both reused
// from their start at every call.
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drlfilter.h"

// Preference attributes of the basic lexer (codes).
inline constexpr std::int32_t kDrlaAttrSentenceEnd = 1;   // text: sentence-end characters
inline constexpr std::int32_t kDrlaAttrJoin = 2;          // text: join characters
inline constexpr std::int32_t kDrlaAttrSkip = 3;          // text: skip characters
inline constexpr std::int32_t kDrlaAttrDecimal = 4;       // text: decimal point (first byte)
inline constexpr std::int32_t kDrlaAttrGroup = 5;         // text: group separator (first byte)
inline constexpr std::int32_t kDrlaAttrContinuation = 6;  // text: continuation characters
inline constexpr std::int32_t kDrlaAttrMixedCase = 7;     // number: 1 keeps mixed case

// Character flags of the basic lexer (the flag table).
inline constexpr std::uint32_t kDrlaFlagLetter = 0x001;
inline constexpr std::uint32_t kDrlaFlagDigit = 0x002;
inline constexpr std::uint32_t kDrlaFlagWhite = 0x004;  // bytes 0, 9, 10, 32
inline constexpr std::uint32_t kDrlaFlagContinuation = 0x008;
inline constexpr std::uint32_t kDrlaFlagSentenceEnd = 0x010;
inline constexpr std::uint32_t kDrlaFlagJoin = 0x020;
inline constexpr std::uint32_t kDrlaFlagSkip = 0x040;
inline constexpr std::uint32_t kDrlaFlagDecimal = 0x080;
inline constexpr std::uint32_t kDrlaFlagGroup = 0x100;
inline constexpr std::uint32_t kDrlaFlagNewline = 0x200;  // byte 10

// Error numbers of the basic lexer.
inline constexpr int kDrlaErrUnknownAttr = 100;      // internal: attribute code not known
inline constexpr int kDrlaErrMixedCase = 10709;      // mixed case with a caseless language
inline constexpr int kDrlaErrNotSingleByte = 11102;  // the session set is not single-byte
inline constexpr int kDrlaErrState = 50601;          // internal: wrong mode or state table
inline constexpr int kDrlaErrAction = 50603;         // internal: unknown action

// Characters of one text attribute: at most 31 bytes and a terminator.
inline constexpr int kDrlaCharsSize = 32;

// Kinds of byte for the scanner's common case (the kinds table).
inline constexpr std::uint8_t kDrlaKindLetter = 0;  // class 0
inline constexpr std::uint8_t kDrlaKindPass = 1;    // passed between tokens and ending a word whatever follows it:
                                                    // blank, tab, newline, or a byte of class 10 with no role
inline constexpr std::uint8_t kDrlaKindOther = 2;   // any other byte: the state table decides

// How the letters A-Z and a-z stand in the tables (ascii_case): the
// scanner's eight-byte run of letters relies on it.
inline constexpr std::uint8_t kDrlaAsciiNone = 0;   // not all letters of one of these translations
inline constexpr std::uint8_t kDrlaAsciiUpper = 1;  // all letters, each contributing its upper case
inline constexpr std::uint8_t kDrlaAsciiSame = 2;   // all letters, each contributing itself

// A '%' or '_' entry of the tables as bind built it.
struct DrlaSaved {
  std::uint8_t translation;  // byte contributed to token text
  std::int32_t cls;          // character class
  std::uint32_t flags;       // character flags
};

// The basic lexer object.
struct DrlaLexer {
  DrlLexer head;                   // template {4, 1, null} and the operations
  KernelHandle* kh;                // kernel handle it was made for
  plat::Heap* heap;                // heap of all its allocations
  std::int32_t pref;               // preference id it was bound with; -1 until bound
  std::int32_t key;                // policy id it was bound for; -1 until bound
  int mode;                        // kDrlMode...
  DrlFilter* filter;               // the policy's filter (index-mode text source)
  char keybuf[kDrlKeyBufferSize];  // text key of the current document
  const unsigned char* text;       // current text: the document buffer or the query text
  unsigned char* docbuf;           // document buffer (index mode only)
  char* tokbuf;                    // token-text buffer
  std::int32_t bufsize;            // size of the document and token-text buffers (8192)
  DrlToken* tokens;                // token array
  std::int32_t batch_limit;        // tokens per batch (256)
  std::int32_t text_limit;         // stored bytes of a token's text (32)
  std::int32_t valid;              // bytes of text in the current text
  std::int32_t pos;                // next byte to scan
  std::int32_t before;             // document offset of the current text's first byte
  std::uint16_t end_reached;       // 1: the current text holds the rest of the input
  std::uint8_t translation[256];   // byte contributed to token text, per source byte
  std::int32_t classes[256];       // character class per byte
  std::uint32_t flags[256];        // character flags per byte
  std::int16_t letters[256];       // a letter's translation (class 0), -1 for any other byte;
                                   // kept with classes and translation by drla.cc
  std::uint8_t kinds[256];         // kDrlaKind... per byte, kept with classes and flags by drla.cc
  std::uint8_t ascii_case;         // kDrlaAscii...: the letters A-Z and a-z in the tables
  DrlaSaved percent;               // '%' as bind built it
  DrlaSaved underscore;            // '_' as bind built it
  std::uint8_t mixed_case;         // 1 when attribute 7 is 1
};

// Creates a basic lexer (a DrlaLexer) from `heap` (factory rows 0 and 1 of
// class 4).  Null with 11102 (kind 2, the set's name) when the session
// character set is not single-byte, or with 10900 when memory is exhausted.
void* drlacreate(KernelHandle* kh, plat::Heap* heap);

// The operations (slots 0 to 7); see DrlOps for the contracts.  Bind reads
// the preference through the dictionary cache's attribute iterator: 10514
// when the preference is not loaded, 100 for an attribute code the lexer
// does not know, 10709 for mixed case in a language without case.
int drlabind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drlamode(DrlLexer* lexer, int mode);
int drlasrc(DrlLexer* lexer, std::int32_t* count);
int drlastart(DrlLexer* lexer, std::int32_t* opcode, char** key);
int drlaquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
int drlatkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drlanop(DrlLexer* lexer, int code);
int drlafree(void* lexer);

// True when `lexer` is a basic lexer that keeps mixed case (the stop list
// converts its words accordingly).
bool drlamixed(const DrlLexer* lexer);

// Internal, shared by drla.cc and drlatkn.cc: checks the state table (row
// i carries state i); 0, or 1 with internal error 50601 pushed.
int drlacheck(DrlaLexer* lx);
