// The user-dictionary compiler (atiuc): the session's user dictionary
// built from user-dictionary text, line by line.
//
// A site adds its own terms and gives them properties.  The dictionary
// holds:
//   - the user word table: every word of every term once, sorted by its
//     bytes (unsigned), each with its id;
//   - a tree of term nodes in which a term of k words is a chain of k
//     nodes (root, child, child ...); terms with the same first words share
//     their first nodes, and alternatives at one place are siblings;
//   - a term property record on the node where a term ends;
//   - a string pool of NUL-terminated texts addressed by offset (0 is "no
//     text": the pool's length starts at 1).
// At the end of the text atiucFinish renumbers the words so that a word's
// id is its place in byte order (the empty word keeps 0), and the runtime
// finds a word's id by binary search over the word texts.
//
// Term nodes and term property records have the layout of the knowledge
// catalogue's nodes and entries, so the runtime reads user terms and
// catalogue terms alike.  Every table grows with checked sizes; an
// operation that cannot add a word, node or text answers 0 and the entry
// is simply missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

#include "linguistic/atst.h"

struct atis;
struct AtiuMatchList;  // the runtime's match list

// A term's properties (44 bytes, cleared when made).
struct AtiuProp {
  std::uint32_t flags;         // kAtiuProp*: which fields below hold a value
  std::uint8_t proper;         // proper-name mark: 1 from a ".PN" line
  std::uint8_t reserved[3];    // unused
  std::uint32_t plural;        // plural text (pool offset)
  std::uint32_t concept_node;  // the concept term's node index
  std::uint32_t nominal;       // nominal text (pool offset)
  std::uint32_t index;         // index text (pool offset)
  std::uint32_t attr_mask;     // every attribute bit a keyword named
  std::uint32_t attr_values;   // attribute bits set, less those cleared
  std::uint32_t replace;       // replacement text (pool offset)
  std::uint32_t category;      // parent category's node index
  std::uint32_t text;          // own text (catalogue entries only; never set here)
};
static_assert(sizeof(AtiuProp) == 44);

inline constexpr std::uint32_t kAtiuPropProper = 0x1;
inline constexpr std::uint32_t kAtiuPropPlural = 0x2;
inline constexpr std::uint32_t kAtiuPropConcept = 0x4;
inline constexpr std::uint32_t kAtiuPropNominal = 0x8;
inline constexpr std::uint32_t kAtiuPropIndex = 0x10;
inline constexpr std::uint32_t kAtiuPropAttr = 0x20;
inline constexpr std::uint32_t kAtiuPropReplace = 0x40;
inline constexpr std::uint32_t kAtiuPropCategory = 0x80;
inline constexpr std::uint32_t kAtiuPropUser = 0x100;  // set by the runtime on user records

// A term node.  Indices count from 1; 0 means none.
struct AtiuNode {
  std::uint32_t word;     // word id
  std::uint32_t entry;    // catalogue entry number (always 0 here)
  AtiuProp* prop;         // properties of the term that ends here, or null
  std::uint32_t child;    // first node of the words that can follow
  std::uint32_t sibling;  // next alternative at the same place
  std::uint32_t parent;   // node of the word before (0 for a first word)
};

// An entry of the user word table.
struct AtiuWord {
  std::uint32_t id;  // word id given when the word was entered
  char* text;        // the word's own copy
};

// The user dictionary record (made with the session).
struct AtiuDict {
  AtiuMatchList* matches;  // the runtime's match list
  std::uint32_t pool_cap;  // bytes the string pool can hold
  std::uint32_t pool_len;  // offset the next text goes to (starts at 1)
  std::uint32_t words;     // word count: 0 while no dictionary is set up, then 1 + the words
  std::uint32_t root_cap;  // entries of `roots`
  std::uint32_t* roots;    // by word id: the node that begins the terms starting with it
  std::uint32_t word_cap;  // entries of `table`
  AtiuWord* table;         // the user word table, sorted by text
  char** texts;            // by word id: its text (made by atiucFinish)
  std::uint32_t nodes;     // node count: nodes are 1 .. nodes
  std::uint32_t node_cap;  // entries of `node`
  char* pool;              // the string pool
  AtiuNode** node;         // by index: the node
  AtiSession* session;     // the session that owns the record
};

// Sizes the tables start with, and the most words a term may have.
inline constexpr std::uint32_t kAtiucStart = 256;
inline constexpr std::uint32_t kAtiucMaxWords = 16;

// Sets a new dictionary up in the settings record's user dictionary,
// dropping the tables of an earlier one: root and node arrays of 256
// cleared entries, a word table of 256 holding the empty word (id 0, word
// count 1), no nodes, a pool of 256 bytes with length 1.  0 set up; 1 not
// (no user dictionary, or memory ran out: what was allocated is released
// and the word count stays 0).
int atiucInit(AtiSession* session, atis* settings);

// Releases the tables of a set-up dictionary; the word count becomes 0.
void atiucFree(AtiuDict* d);

// Binary search of `word` in the user word table: its id, or 0 with
// *position (OUT) the place it belongs at.  The empty word's id is 0, so
// finding it reads as not found.
std::uint32_t atiucFind(AtiuDict* d, std::string_view word, std::uint32_t* position);

// The word's id, entering it when it is new; 0 when the table cannot grow.
std::uint32_t atiucWord(AtiuDict* d, std::string_view word);

// The node of the term's last word, entering its words and chain; 0 when
// the term has more than 16 words or an entry cannot be made.  Blanks and
// '_' cut the words; a blank right after a separator makes the rest of
// the term, from that blank, the last word.
std::uint32_t atiucSplit(AtiuDict* d, std::string_view term);

// The chain of `count` word ids from the root of the first: the last
// node's index; 0 when count is 0 or above 16 or a node cannot be made.
std::uint32_t atiucChain(AtiuDict* d, std::uint32_t count, const std::uint32_t* ids);

// A new cleared node of `word`: its index; 0 when it cannot be made.
std::uint32_t atiucNode(AtiuDict* d, std::uint32_t word);

// The text's offset in the string pool; 0 when the pool cannot grow.
std::uint32_t atiucPool(AtiuDict* d, std::string_view text);

// The text at a pool offset, or null for "no text": offset 0, or an
// offset at or past the pool's length (a record never points there, but
// a reader of the tables does not take that on trust).
const char* atiucPoolText(const AtiuDict* d, std::uint32_t offset);

// Adds `term` with the fields of `given` that its flags name (0x20:
// attribute bits set when `set` is 1, cleared when 0; with 0x40 also the
// replacement).  Fields not named keep their values, so lines about one
// term add up.  The term's node index; 0 when it cannot be entered.
std::uint32_t atiucAddTerm(AtiuDict* d, std::string_view term, const AtiuProp& given, int set);

// Line operations of the sections (see atstUDict).
void atiucProper(AtiuDict* d, std::string_view line);   // ".PN": the line is a term
void atiucPlural(AtiuDict* d, std::string_view line);   // ".PL": term, blank, plural
void atiucConcept(AtiuDict* d, std::string_view line);  // ".CONCEPTS": term, blank, concept
void atiucNominal(AtiuDict* d, std::string_view line);  // ".NOMINALS": term, blank, nominal
void atiucIndex(AtiuDict* d, std::string_view line);    // ".INDEX": term, blank, index text
std::uint32_t atiucCategory(AtiuDict* d, std::string_view text, std::uint32_t parent);  // ".CATEGORIES"
int atiucAttr(AtiuDict* d, std::string_view term, std::string_view keyword, int set);   // 0, or 1 unknown
void atiucReplace(AtiuDict* d, std::string_view term, std::string_view text);

// The finishing step: word ids become places in byte order, the root
// array follows them, the word texts are made.  1, or 3 out of memory.
int atiucFinish(AtiuDict* d);

// Results of atstUDict.
inline constexpr int kAtiucDone = 1;
inline constexpr int kAtiucMissing = 2;   // session or reader missing
inline constexpr int kAtiucNoMemory = 3;  // work buffer, set-up or finishing

// Reads user-dictionary text into the session's user dictionary, which
// starts anew (chunk 0: 1,024).  kAtiucDone, kAtiucMissing or
// kAtiucNoMemory.
int atstUDict(AtiSession* session, void* user, AtaReader reader, std::uint32_t chunk);

// atstUDict over a file opened by the caller (chunk 1,024).
int atiucFile(AtiSession* session, std::FILE* file);
