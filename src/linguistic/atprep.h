// Paragraph text preparation (atprep): the working copy of a paragraph in
// the paragraph text buffer of the work state (atwork.h), before the
// paragraph analysis cuts candidates from it.
//
// The copy has the paragraph's length, each byte at its own position, and
// two blanks and a NUL after it.  On the way the entity &amp; is blanked,
// capitals inside sentences are lowered (atist_ALLLOW), quotes are
// stripped (strpqt1_atis, strpqt2_atis, lower_atis), a word that a line
// end divides after a hyphen is joined by '_', other white space becomes
// blanks, and a mark that stands alone between blanks moves to the word
// before it.  Bytes above 127 and '_' become blanks: the analysis is
// English-only, and the accented letters of UTF-8 text are lost.
#pragma once

#include <cstddef>

struct atis;

// Texts of this many bytes or more are not prepared: the buffer is left
// empty (it holds 10,239 characters, two blanks and a NUL).
inline constexpr std::size_t kAtPrepLimit = 10240;

// Prepares `text` (NUL-terminated; changed in place as the passes go)
// into the paragraph text buffer, by the settings.  Nothing happens while
// the work state is not set up.
void atTextPrep(char* text, const atis* settings);

// Whether a '.' at position i of `text` ends an abbreviation of a company
// name: 1 after " corp", 2 after " inc" or " ltd", 3 after " co", else 0.
// Only the bytes before i are read, and only when there are that many.
int atAbbrevEnd(const char* text, std::size_t i);
