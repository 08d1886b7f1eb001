// The parser work state (at*): the process-wide state that the term
// analysis, the word lookups and the paragraph analysis work on.
//
// It holds the parser word that is looked up, the not-found flag, the
// feature vector and lexical lines of the last lexical record unpacked,
// the buffers of the lookup, the paragraph text buffer, the arrays of the
// theme accumulator and copies of two settings.  There is one per
// process: one analysis runs at a time, and a second session that opens
// shares the state and resets it.  atOpen sets it up for a session,
// atClose releases it when the last open session closes (the arrays stay
// while another session still reads them), atNewDoc empties its
// per-document part, atSetOptions refreshes the settings copies.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linguistic/atlx.h"

struct AtiSession;
struct aties;
struct atis;

// Sizes of the work state's arrays, in bytes (or slots where named).
inline constexpr std::size_t kAtWord = 80;        // parser word with its NUL
inline constexpr std::size_t kAtFeatures = 8192;  // feature vector (slots 0 .. 1,001 used)
inline constexpr std::size_t kAtSlots = 1002;     // feature slots used: slot s is feature s - 2
inline constexpr std::size_t kAtLines = 150;      // lexical lines with the NUL
inline constexpr std::size_t kAtRecord = 8000;    // record buffer
inline constexpr std::size_t kAtText = 2050;      // text buffer
inline constexpr std::size_t kAtCode = 2000;      // code buffer
inline constexpr std::size_t kAtPara = 10242;     // paragraph text: 10,239 characters, two blanks, NUL
inline constexpr std::size_t kAtAccSlots = 5000;  // theme accumulator entries
inline constexpr std::size_t kAtAccText = 200;    // one accumulator text
inline constexpr std::size_t kAtTopSlots = 32;    // themes of the top list

// Modes of at2Lookup.
inline constexpr int kAt2Full = 0;      // unpack the record (1 is the same)
inline constexpr int kAt2Presence = 5;  // presence only

// The process-wide work state.
struct AtWork {
  char* word;                  // parser word (80 bytes), at most 79 characters
  std::uint8_t not_found;      // 1 when the last at2Lookup failed, 0 when it found the word
  std::uint8_t* features;      // feature vector: slot s holds feature s - 2 (0 absent, 1 record, 2 default, 3 user)
  char* lines;                 // lexical lines: field 2 of the last record, '|' made line feeds
  char* record;                // record buffer: the record found; then its code, its feature bytes
  char* text;                  // text buffer: the text part of the record found
  char* code;                  // code buffer: the feature code being decoded
  std::uint32_t code_length;   // bytes of the feature code of the record found
  char* para;                  // paragraph text buffer
  char* acc_texts;             // accumulator texts: 5,000 of 200 bytes
  std::int32_t* acc_weights;   // accumulator weights by entry number
  std::uint16_t* acc_entries;  // accumulator entry numbers by position
  std::uint16_t* acc_keys;     // accumulator keys by position
  std::uint32_t acc_count;     // accumulator entries stored
  char* top_texts;             // top list texts: 32 of 200 bytes
  std::uint32_t* top_weights;  // top list weights (low 16 bits)
  std::uint8_t* top_shares;    // top list shares
  std::int16_t top_count;      // themes on the top list
  std::int32_t top_total;      // sum of the top list's weights
  std::uint32_t u2l;           // copy of u2l_atis
  std::uint32_t nou2l;         // copy of nou2l_atis
  std::uint32_t users;         // sessions that opened the state and have not closed it
};

// The process-wide work state (all null before the first atOpen).
AtWork& atWork();

// Sets the work state up for a session: a lexicon handle (atlxOpen), the
// arrays allocated and cleared (or, when another session has them, kept
// and cleared), the settings copied.  The handle, or null when the handle
// or an array cannot be had (nothing is left allocated by this call).
// The session and the aties values are not used.
AtlxHandle* atOpen(AtiSession* session, aties* style, atis* settings);

// Releases what atOpen made for a session: its lexicon handle, and the
// arrays (at1Free) when no other open session uses them.
void atClose(AtiSession* session, AtlxHandle* handle);

// Copies u2l_atis and nou2l_atis of the settings into the work state; 0.
int atSetOptions(const atis* settings);

// Empties the per-document part: the accumulator (count 0; weights, keys
// and entry numbers cleared; the first byte of every text slot 0) and the
// top list.
void atNewDoc();

// Allocates and clears the paragraph and accumulator arrays; 1, or 0 when
// one cannot be had.
int at1Alloc();

// Allocates and clears the lookup buffers (parser word, feature vector,
// lexical lines, record, text and code buffers); 1, or 0.
int at2Alloc();

// Frees every array of the work state, clearing its pointer.
void at1Free();

// Forgets the work state without freeing it: the library heap that holds
// its arrays is being destroyed (ataEpilog).
void atForget();

// Looks the parser word up: it is cut at its first '|', then at its first
// '+'.  Not found (flag 1): the parser word is put back (an empty cut form
// stays empty).  Found (flag 0): in presence mode the parser word keeps its
// cut form; in full mode the record is unpacked into the text buffer, the
// lexical lines and the feature vector, and the parser word is put back.
// Nothing happens while the state is not set up.
void at2Lookup(int mode, const AtlxHandle* handle);

// Copies field k (k from 1) of a '~'-separated text into buf (`size`
// bytes), at most size - 1 characters, each '|' as a line feed.  The
// buffer is emptied first; size 0 leaves it untouched.
void at2Field(const char* text, char* buf, int k, std::size_t size);

// Decodes the feature code of the record just found into the feature
// vector (slot k + 2 = 1 for each feature k below 1,000) and its feature
// bytes into the record buffer.
void at2Unpack();
