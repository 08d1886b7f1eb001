// Gists (ataa/atka): the paragraphs of a finished document whose themes
// match the document's leading themes, chosen by one of four modes.
//
// ataGGen makes a gist handle (an AtaHandle whose payload is a holder
// array; its first element points to the chosen paragraph numbers, 1-based
// and ascending) from the session's paragraph results; ataGGet hands the
// numbers out from the handle's cursor on; ataRelease frees the handle
// through its release operation ataaFree.  The handle keeps its own
// arrays, so it stays readable after the session is refreshed.
//
//   mode  formula  choice
//   1     1        the best tenths (nofm) of the paragraphs by total score, at most bnum
//   2     2        per leading theme the nofm best paragraphs by that theme's score
//   3     4        as 2, each theme's score raised to the paragraph's running total
//   4     8        as 1, scores from the smaller share and the smaller capacity
#pragma once

#include <cstdint>

#include "linguistic/ata.h"

inline constexpr std::uint32_t kAtkaThemes = 16;  // document themes that can take part

// Selection switches.
struct atkasw {
  std::uint8_t cutoff_atkasw;            // leading document themes that take part (1..16)
  std::uint8_t mdid_atkasw;              // selection mode 1..4
  std::uint8_t nofm_atkasw;              // modes 1, 4: tenths of the paragraphs; modes 2, 3: paragraphs per theme
  std::uint8_t fpar_atkasw;              // position bits: 2 first paragraph, 4 the one after it, 8 last; 99 automatic
  std::int32_t bnum_atkasw;              // modes 1, 4: most paragraphs chosen
  std::int32_t debug_atkasw;             // non-zero: trace lines on standard output
  std::uint8_t use_atkasw[kAtkaThemes];  // per document theme: 1 takes part, 0 ignored
};

// Position bits of fpar_atkasw.
inline constexpr std::uint8_t kAtkaFirst = 0x2;
inline constexpr std::uint8_t kAtkaSecond = 0x4;
inline constexpr std::uint8_t kAtkaLast = 0x8;
inline constexpr std::uint8_t kAtkaAuto = 99;

// Makes the gist of the session's current document into *out.  Settings
// with AbsFormula_atits not 0 replace the caller's values.  1 with the
// handle (count 0 when nothing can be chosen); 0 without session or
// settings; 8 when memory runs out (nothing stays allocated).
int ataGGen(AtiSession* session, AtaHandle** out, int formula, int max_topics, int options, int percent, int depth);

// Copies up to n paragraph numbers from the cursor on into `numbers`;
// *got receives how many.  2 when n were copied and more remain, 1 when
// every number is out; 0 when the handle is no gist handle or an array is
// null.
int ataGGet(AtaHandle* handle, std::uint32_t n, std::uint32_t* numbers, std::uint32_t* got);

// The release operation of a gist handle: numbers, holder and handle.
void ataaFree(AtaHandle* handle);

// Chooses among paragraphs results[0..n-1] by the document's result
// results[n]; writes the 0-based indices ascending into `out` (room for n)
// and answers their number, or 0 when nothing can be chosen or every
// paragraph would be.  Cuts the document's theme texts at their first
// blank for good.
std::uint32_t atkaSelect(AtiSession* session, AtiParaResult** results, std::uint32_t n, atkasw* switches,
                         std::uint32_t* out);

// index = 0..n-1 sorted so that values[index[i]] ascends (the best at n-1).
// Each pass of the sort settles one place from the top down, so with
// `places` below n only the top `places` places (n-1 down to n-places) are
// settled, exactly as the whole sort leaves them, and the places below
// hold the rest in no particular order: a choice of the best few costs
// places x n steps instead of n x n.
void atkaindx(std::uint32_t n, const std::uint32_t* values, std::uint32_t* index, std::uint32_t places = UINT32_MAX);
