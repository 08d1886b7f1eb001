// Lexicon access (atlx): the word lexicon and the word-number lexicon of
// the linguistic data image (atdat.h).
//
// A word is looked up in three steps.  A symbol rewrite table replaces
// certain character sequences of the word by single symbols (an automaton
// of rows with failure links, below); the resulting symbol sequence is
// walked through the byte-coded trie of its first symbol; the value at the
// last symbol is the offset of the word's lexical record (word lexicon) or
// the word's catalogue number (word-number lexicon).
//
// Rewrite row (eight signed 32-bit words, little-endian; row 0 is the
// start state, and its child for character c is row c):
//
//   depth | output flag | first child | child count | character |
//   output length | symbol | failure row
//
// Trie node (a node list is a run of nodes laid end to end):
//
//   flags (1) | symbol (1) | [child offset, u32 big-endian, when flags & 8]
//   | [value, u24 big-endian, when flags & 4]
//
//   flags: 2 another node of the list follows, 4 a value, 8 a child list
//   (at this node's first byte plus the offset).
//
// Lexical record (at the value's offset in the records):
//
//   L (u16 big-endian) | n (1) | feature code (n) | text part (L - 1 - n)
//
// The text part is fields separated by '~' ('|' a line break inside one);
// field 2 is the word's lexical lines.  The feature code is a bit string
// (bytes in order, each from bit value 1 up) decoded by three stages of
// one zero-run decoder: a flag bit 1 passes the next seven bits through,
// a 0 stands for seven 0 bits; stage 3's k-th output bit is feature k.
//
// Every index the walks take from the image is checked before it is used
// (a row, a child offset, a record's lengths): a damaged image gives "not
// found" and is never read outside its sections.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linguistic/atdat.h"

struct AtiSession;

// A lexicon handle: where the tables of both lexicons are.
struct AtlxHandle {
  std::uint32_t owner;          // always 0: the tables belong to the data image
  std::uint32_t reserved;       // neither set nor read
  AtdatSection records;         // lexical records of the word lexicon (111)
  AtdatSection rewrite;         // symbol rewrite table of the word lexicon (107)
  AtdatSection o108;            // recorded, read by nothing
  AtdatSection o109;            // recorded, read by nothing
  AtdatSection tries;           // trie root table and tries of the word lexicon (110)
  AtdatSection number_rewrite;  // symbol rewrite table of the word-number lexicon (112)
  AtdatSection o113;            // recorded, read by nothing
  AtdatSection o114;            // recorded, read by nothing
  AtdatSection number_tries;    // tries of the word-number lexicon (115)
};

// A sequence match: the symbol that replaces `length` characters from
// `start` (0-based); length 0 disables the match.
struct AtlxMatch {
  std::int32_t symbol;  // the replacing symbol (a byte value)
  std::int32_t start;   // first character replaced
  std::int32_t length;  // characters replaced; 0 disabled
};

inline constexpr int kAtlxMaxMatches = 100;  // matches of one rewrite
inline constexpr int kAtlxMaxSymbols = 254;  // symbols of one sequence

// A symbol sequence: words[0] is the number of symbols plus one, then the
// symbols.
struct AtlxSymbols {
  std::int32_t words[256];
};

// Largest lexical record the reader takes (its content length L) and its
// text part.
inline constexpr std::uint32_t kAtlxMaxRecord = 7999;
inline constexpr std::uint32_t kAtlxMaxText = 2048;

// Features below this number are decoded; higher ones are ignored.
inline constexpr int kAtlxFeatures = 1000;

// A handle on the tables of the process-wide image (atdatImage), from the
// library heap with the owner flag 0.  Both arguments are accepted and
// not used.  Null when the handle cannot be allocated or the image cannot
// be had (missing, or failing the checks of opening).
AtlxHandle* atlxOpen(AtiSession* session, int selector);

// Frees the handle (null is ignored); the tables stay with the image.
void atlxClose(AtiSession* session, AtlxHandle* handle);

// Looks `word` up.  With a destination (of `size` bytes): the word
// lexicon; the record's content (L bytes) and a NUL are copied there and L
// is the result (0 or more).  Without one: the word-number lexicon; the
// result is the word's number.  An absent word gives -1 when no trie
// exists for its first symbol, else -i with i the 1-based position of the
// symbol at which the walk failed; a record that does not fit the
// destination, or whose lengths break the record's bounds, counts as
// absent at the last symbol.  A word of no symbols gives -1 when symbol
// 0 has no trie and 0 otherwise.
std::int32_t atlxLookup(const AtlxHandle* handle, const char* word, char* destination, std::size_t size);

// Whether a word of the word-number lexicon may begin with `prefix`: false
// only when the tries hold none (the walk meets a symbol of the prefix
// that is not there); always true when its rewrite table rewrites
// anything (a sequence could join the prefix's last characters and what
// follows them).
bool atlxNumberPrefix(const AtlxHandle* handle, const char* prefix);

// A place in the word-number tries: the node at which a walk of a prefix
// ended, from which the words that begin with it go on.
struct AtlxPlace {
  std::uint8_t flags;      // the node's flags: 4 a value, 8 a child list
  std::uint64_t child;     // offset of its child list in the tries (flags & 8)
  std::uint64_t value_at;  // offset of its value in the tries (flags & 4)
};

// Whether the word-number lexicon's rewrite table rewrites nothing (it
// holds the start row alone): then a word's symbols are its bytes, and a
// walk can be resumed from a place.
bool atlxNumberPlain(const AtlxHandle* handle);

// Walks the `n` bytes of `prefix` (n > 0) through the word-number tries
// into *place: false when no word begins with them.  For a lexicon that
// rewrites nothing (atlxNumberPlain).
bool atlxNumberPlace(const AtlxHandle* handle, const char* prefix, std::size_t n, AtlxPlace* place);

// The number of the word that is the place's prefix followed by the `n`
// bytes of `rest`: what atlxLookup gives for the whole word when it is
// found, else a value below 1.
std::int32_t atlxNumberAfter(const AtlxHandle* handle, const AtlxPlace& place, const char* rest, std::size_t n);

// The bytes that follow the place's prefix in the words that go on from
// it, as bits of `follow` (byte c is bit c % 64 of follow[c / 64]).
void atlxNumberNext(const AtlxHandle* handle, const AtlxPlace& place, std::uint64_t (&follow)[4]);

// Rewrites `word` into `out` with the rewrite table, the matches going to
// `matches` (room for kAtlxMaxMatches): each enabled match's characters
// become its symbol, every other character its byte value, at most 254
// symbols.  More than 100 matches: the word's plain characters.
void atlxRewrite(const char* word, AtlxSymbols* out, const AtdatSection& table, AtlxMatch* matches);

// The sequence matches of `word` (bytes up to its NUL) into `matches`:
// their number, disabled ones included, or -1 when a further match would
// pass `maximum`.  Mode 1 resolves overlaps from the end (of two
// overlapping matches the later wins, the earlier gets length 0).
int atlxMatch(const AtdatSection& table, const char* word, AtlxMatch* matches, int maximum, int mode);

// The process-wide match array that lookups rewrite through (each lookup
// overwrites it).
AtlxMatch* atlxMatches();

// Decodes a feature code of `n` bytes: calls set(user, k) for every
// feature k below kAtlxFeatures that is present, in ascending order.
void atlxDecode(const std::uint8_t* code, std::size_t n, void (*set)(void* user, int feature), void* user);
