// Word plausibility (atpa7b): does a lower-case word look like English?
//
// A word whose letters do not look English is likely a name or an acronym
// that lost its capitals.  The judgement reads two tables of the data
// image (atdat.h), made from an English word list:
//
//   trigrams    26^3 bytes at 676 i1 + 26 i2 + i3: 1 when the three
//               letters are an English word
//   tetragrams  26^4 bytes at 17,576 i1 + 676 i2 + 26 i3 + i4: bit 1 a
//               four-letter word, bit 2 the first four letters of a word,
//               bit 4 the last four letters of a word
//
// with i the letter index ('a' to 'z' 0 to 25, anything else 0).  Without
// an image only the digit rule judges: the letters pass.
#pragma once

#include <cstddef>

struct AtiSession;

// The letter index of c.
int atpa7bLetter(int c);

// 1 when `word` is judged implausible as a lower-case English word: it
// holds a digit; or, its length n taken less a final "'s", it has three
// lower-case letters that are no word, or four or more whose first and
// last four are lower-case letters and (n = 4) are no word, or (n > 4)
// begin no word or end no word.  Else 0.
int atpa7bWord(const char* word);

// Restores capitals in the first n bytes of `text`, in place: each word
// that begins with a lower-case letter and is judged implausible becomes
// all capitals when it has three characters or no vowel, else gets a
// capital initial (and a capital third letter after "mc").  Nothing
// happens for n = 0, when the work copy cannot be allocated, or when no
// separator follows the first word.
void atpa7bText(AtiSession* session, char* text, std::size_t n);
