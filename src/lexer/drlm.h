// The double-byte lexers: the Japanese lexer (row 2 of the lexer class,
// drlj*, sets JA16EUC and JA16SJIS) and the Chinese lexer (row 5, drlc*,
// sets GB2312, GBK and BIG5) are one scanner over per-set tables
// (drlmtables.h).  Words of these languages are not separated by blanks,
// so a run of ideographs is indexed as overlapping pairs (K1K2, K2K3, ...,
// and the last one alone), kana runs are cut at small kana and marks, and
// single-byte letters and digits are tokenized as the basic lexer does.
// Offsets and spans count characters, not bytes.
//
// Classes of what one scanner step takes (a "character": one byte, a
// two-byte character, or a kana converted from one or two half-width ones):
//   0 letter   1 digit   2 sentence end   3 decimal point before a digit
//   4 group separator before a digit   5 blank (also the double-byte space)
//   6 tab   7 newline   8 other   9 end of text   10 ideograph (two bytes)
//   11 kana   12 small kana, syllabic n, prolonged sound, voicing and
//   iteration marks   13 the hiragana wo
// and the byte classes that never reach the state table:
//   14 decided from the next character   15 lead byte of the pair table
//   16 (pair table only) full-width form of a single byte, which replaces it
//   17, 18 Shift-JIS half-width kana, small kana or mark (made full-width,
//   then 11 or 12).
#pragma once

#include <cstdint>

#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drla.h"
#include "lexer/drlfilter.h"
#include "lexer/drlmtables.h"

// Preference attribute: 1 indexes single characters, any other value pairs.
inline constexpr std::int32_t kDrlmAttrPairMode = 8;
inline constexpr std::uint8_t kDrlmPairModeDefault = 2;
inline constexpr std::uint8_t kDrlmSingleMode = 1;

// A character taken by one scanner step; it stays pending while actions
// look at it again (0) or append it without consuming it (1).
struct DrlmChar {
  std::uint8_t bytes[3];  // what it appends (one byte, a two-byte or a JA16EUC three-byte character)
  std::uint8_t len;       // bytes appended (0 for the end of text)
  std::uint8_t source;    // bytes of the text it covers (up to 4)
  std::uint8_t chars;     // characters it counts (1, or 2 for a voiced half-width kana)
  std::int32_t cls;       // class 0 to 13
};

// The double-byte lexer object: the basic lexer's fields (whose mode,
// precount, start, query text and destroy serve it as they are; its byte
// tables hold the classes 0 to 18 and `before` stays unused), then its own.
struct DrlmLexer {
  DrlaLexer base;           // head {4, 5 or 1, null} and operations, buffers, scan position, byte tables
  const char* src_name;     // source file named in internal errors ("drlj" or "drlc")
  std::int16_t csid;        // character-set id taken at create
  std::uint8_t pair_mode;   // attribute 8; 1 single characters, else pairs
  const DrlmSet* set;       // the set's tables, chosen at bind
  std::int32_t chars;       // characters before the position, from the start of the text
  std::int32_t prev_final;  // the previous token's final state; 0 at each start
  bool pending;             // `ch` was taken and not yet consumed
  DrlmChar ch;              // the pending character
};

// Creates a double-byte lexer for the session set when `ids` (count `n`)
// holds its id; null with 11102 (kind 2, the set's name) otherwise, or with
// 10900 when memory is exhausted.
void* drlmcreate(KernelHandle* kh, plat::Heap* heap, const int* ids, int n, std::uint32_t templ, const DrlOps& ops,
                 const char* src_name);

// The shared operations (see DrlOps); the Japanese and Chinese entry points
// call these.
int drlmbind(void* lexer, std::int32_t policy, void* filter, std::int32_t pref);
int drlmmode(DrlLexer* lexer, int mode);
int drlmsrc(DrlLexer* lexer, std::int32_t* count);
int drlmstart(DrlLexer* lexer, std::int32_t* opcode, char** key);
int drlmquery(DrlLexer* lexer, const char* text, std::uint8_t wildcard);
int drlmtkn(DrlLexer* lexer, int max, DrlToken** tokens, int* count);
int drlmfree(void* lexer);

// Internal, shared by drlm.cc and drlmtkn.cc: refills the document buffer,
// keeping the unread tail (at most three bytes).  0; 1 when the filter's
// read fails.
int drlmfill(DrlmLexer* lx);

// The full-width katakana (two bytes in the lexer's set) of the half-width
// katakana byte `t` (A1-DF), voiced when `mark` is DE and the kana takes
// the voicing mark, semi-voiced when `mark` is DF and it takes that one;
// *both is set when the mark was taken into the result.  False for a byte
// outside A1-DF.  `sjis` selects Shift-JIS codes, else EUC-JP.
bool drlmkana(std::uint8_t t, std::uint8_t mark, bool sjis, std::uint8_t out[2], bool* both);
