// The theme accumulator (atiacc): candidate theme texts of the current
// document with their summed weights, and the document's leading themes.
//
// The paragraph analysis adds a weight to a text for every candidate it
// proposes; at the end of the document atiaccTop reduces the table to at
// most 32 themes whose shares add up to 255.  The arrays belong to the
// process-wide work state (atwork.h): one analysis at a time in a
// process, and atNewDoc empties them for every document.
//
// Layout.  Entries are stored by entry number in the order they arrive
// (a text of at most 199 bytes and its NUL in a 200-byte slot, a signed
// 32-bit weight).  A second table, by position, holds each entry's key
// (the byte sum of its text, modulo 65,536) and entry number, keys in
// descending order, so that a text is found by binary search over the
// keys and a short run of texts with the same key:
//
//   position:  0      1      2      3     ...  count-1
//   key:       0x2f1  0x1c4  0x1c4  0x0e2 ...            (descending, runs)
//   entry:     3      0      2      1     ...
//
// Only tagged texts are themes: those that hold '<' and do not begin with
// '.' (theme texts are "term <category>").
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr std::uint16_t kAtiaccParagraph = 4750;  // capacity while paragraphs add
inline constexpr std::uint16_t kAtiaccDocument = 4999;   // capacity at the document's end
inline constexpr std::size_t kAtiaccTextMax = 199;       // bytes of a text kept in a slot

// Adds `weight` to the entry of `text`, storing the text (its first 199
// bytes) as a new entry when it is new and fewer than `capacity` entries
// are stored; a new text past capacity is dropped with its weight.
// Capacities above the 5,000 slots are taken as 5,000.
void atiaccAdd(const char* text, std::int32_t weight, std::uint16_t capacity);

// Finds `text` among the positions in use (at most `capacity`): 1 with
// *position (OUT) its position; 0 with *position where it belongs.
int atiaccFind(std::uint32_t* position, const char* text, std::uint16_t capacity);

// The summed weight of `text` into *weight (OUT): 1 when the text is
// stored, else 0 with *weight untouched.
int atiaccGet(const char* text, std::int32_t* weight);

// Reduces the table to the top list of the work state: the heaviest
// tagged texts (at most 32) with shares floor(weight x 255 / total), zero
// shares raised to 1 and the leading entries given the rest of 255.
void atiaccTop();
