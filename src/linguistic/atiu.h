// The user-dictionary runtime and the knowledge catalogue (atiu).
//
// The analysis looks terms up in two term trees at once: the knowledge
// catalogue of the data image (atdat.h: nodes, entries, word numbers and
// texts) and the session's user dictionary (atiuc.h).  Both are trees of
// term nodes in which a term is a chain of its words, and a term's
// properties sit in one 44-byte record layout (AtiuProp).  This runtime
// cuts a text into catalogue tokens, finds every term of either tree that
// the text's words spell (the match list: the user dictionary's first,
// each tree by starting token and, for one start, shortest first), and
// reads a matched term's category, concept and texts.
//
// Word numbers of the catalogue come from the word-number lexicon
// (atlx.h) and are exact: «York» and «york» are two words.  User word ids
// come from a binary search over the finished dictionary's word texts.  A
// user record that is matched gains the flag 0x100, by which every reader
// tells it from a catalogue entry.
//
// Every node index, entry number, word number and text offset read from
// the image is checked before use; a damaged catalogue gives fewer
// matches or empty texts, never a read outside the image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "linguistic/atiuc.h"
#include "linguistic/atlx.h"

struct AtiSession;

// One match: a term of either tree spelled by the text's tokens.
struct AtiuMatch {
  std::uint32_t start;     // offset of the first token's first byte
  std::uint32_t end;       // offset of the last token's last byte (the text's length for its last token)
  const AtiuProp* record;  // the term's record (user flag 0x100) or catalogue entry
  std::uint32_t node;      // index of the node where the term ends, in the record's tree
};

inline constexpr std::uint32_t kAtiuMaxMatches = 256;  // matches of one text
inline constexpr std::uint32_t kAtiuMaxTokens = 256;   // tokens of one text
inline constexpr std::size_t kAtiuMaxText = 5003;      // bytes of a text that are cut into tokens

// The match list of a user dictionary record (room for one more than the
// most matches, as the record's layout has it).
struct AtiuMatchList {
  std::uint32_t count;                   // matches held
  AtiuMatch match[kAtiuMaxMatches + 1];  // the matches
};

// A catalogue token: one word of a text.
struct AtiuToken {
  std::uint16_t start;  // offset of its first byte
  std::uint16_t end;    // offset of its last byte; the text's length for the last token
  std::uint32_t cat;    // catalogue word number, 0 when the catalogue has no such word
  std::uint32_t user;   // user word id, 0 when the user dictionary has no such word
};

// A new user dictionary record with its empty match list, no dictionary
// yet (word count 0), owned by `session`; the catalogue's lexicon handle
// (atlxOpen) is opened and kept process-wide in place of an earlier one.
// Null when memory runs out or the data image cannot be had.
AtiuDict* atiuOpen(AtiSession* session);

// Releases a set-up dictionary's tables, then the match list and the
// record.  Null is ignored.
void atiuFree(AtiuDict* d);

// Cuts `text` (its first 5,003 bytes) at each blank, '_', ',' and ';'
// into at most 256 tokens: each non-empty piece before a separator, and
// the piece after the last separator even when empty.  The number of
// tokens written to `tokens` (room for 256).
std::uint32_t atiuTokens(const AtiuDict* d, const char* text, AtiuToken* tokens);

// Whether `word` (one token, no separator) is a word of the catalogue or
// of the user dictionary: a term holding a token that is neither is never
// matched whole.
bool atiuKnows(const AtiuDict* d, const char* word);

// Whether a word of the catalogue or of the user dictionary may begin with
// `prefix` (false only when neither has one).  Remembered for the
// catalogue, like its word numbers.
bool atiuMayBegin(const AtiuDict* d, const char* prefix);

// Whether the words of a text can be looked up a piece at a time
// (atiuBegin, atiuKnowsAfter): the user dictionary holds no words and the
// catalogue's word numbers are read from the bytes as they stand.
bool atiuPiecewise(const AtiuDict* d);

// Where the catalogue's words that begin with a prefix go on: the place
// its walk ended in the word-number tries, and the bytes that follow it
// in those words (byte c is bit c % 64 of follow[c / 64]).
struct AtiuBegun {
  AtlxPlace place;          // for atiuKnowsAfter
  std::uint64_t follow[4];  // the next bytes of the words that go on
};

// Where the catalogue's words that begin with the `n` bytes of `prefix`
// (n > 0) go on, into *out: false when no word begins with them (what
// atiuMayBegin answers).  Remembered, like the word numbers.  Only when
// atiuPiecewise.
bool atiuBegin(const AtiuDict* d, const char* prefix, std::size_t n, AtiuBegun* out);

// Whether the prefix of a place from atiuBegin followed by the `n` bytes
// of `rest` is a word of the catalogue (what atiuKnows answers for the
// whole word).  Only when atiuPiecewise.
bool atiuKnowsAfter(const AtiuDict* d, const AtlxPlace& place, const char* rest, std::size_t n);

// The word's user word id (its place among the finished dictionary's word
// texts), or 0.
std::uint32_t atiuWordId(const AtiuDict* d, const char* word);

// The record's match list filled for `text` (overwritten by the next
// call); empty for a missing or empty text.
AtiuMatchList* atiuMatch(AtiuDict* d, const char* text);

// Appends a match ending at `node` (of the user dictionary when `user` is
// 1, of the catalogue otherwise); nothing when the list holds 256.
void atiuAdd(AtiuDict* d, std::uint32_t start, std::uint32_t end, std::uint32_t node, int user);

// The text of the category of `text` as a whole into out (`size` bytes):
// of the matches that cover the whole text and have a category, the last
// listed; empty when none.
void atiuCatPath(AtiuDict* d, const char* text, char* out, std::size_t size);

// As atiuCatPath, remembered while the user dictionary holds no words
// (for the same catalogue handle and image; a bounded table): the match
// list is not filled again for a text remembered.
void atiuCatPathRemembered(AtiuDict* d, const char* text, char* out, std::size_t size);

// A number that changes whenever what the catalogue's lookups remember is
// forgotten (another catalogue handle or image): a caller may keep what it
// derived from atiuCatPathRemembered under it.
std::uint64_t atiuRememberedEpoch();

// The concept of a matched record into out: 1 when the record names one,
// else 0 with out empty.  The second and third outputs, when given, are
// only emptied.
int atiuConcept(AtiuDict* d, const AtiuProp* record, char* out, std::size_t size, char* second, char* third);

// The text of a catalogue node's entry into out; empty when the node has
// no entry or the entry no text.
void atiuPath(const AtiuDict* d, std::uint32_t node, char* out, std::size_t size);

// The term that ends at a user dictionary node, its words joined by single
// blanks, into out; empty when there is no such node.
void atiuTermText(const AtiuDict* d, std::uint32_t node, char* out, std::size_t size);

// Texts of a matched record: 1 when its field is set (the text, when the
// offset lies inside the user pool or the catalogue's string area, copied
// to out), else 0 with out empty.
int atiuReplaceText(const AtiuDict* d, const AtiuProp* record, char* out, std::size_t size);
int atiuNominalText(const AtiuDict* d, const AtiuProp* record, char* out, std::size_t size);
int atiuPluralText(const AtiuDict* d, const AtiuProp* record, char* out, std::size_t size);

// The record's index text, or null.
const char* atiuIndexText(const AtiuDict* d, const AtiuProp* record);

// Forgets the process-wide catalogue handle without freeing it: the
// library heap that holds it is being destroyed (ataEpilog).
void atiuForget();
