// The query-parser component (class 14) and the expansion passes.
//
// The policy operations make one component per query: create it, set it up
// with the policy's word list, lexer, stop list and engine and a flag word,
// parse the query text (which also runs the expansion passes the flag word
// chooses), then read the tree through its operations or hand it to the
// evaluation tree (dry.h), and destroy it.  The component keeps the keyword
// table for its whole life and the parse block of its newest parse.
//
// Components reach the lexer, stop list and engine only through their
// operation slots (drdslot, kernel/drdobj.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"
#include "query/drp.h"

struct DruhTable;
struct DrpzParser;

// ---- numbers ----

inline constexpr std::uint32_t kDrpzClass = 14;      // component class
inline constexpr std::uint32_t kDrpzObject = 1;      // object number of the template
inline constexpr std::uint32_t kDrpzThemeLexer = 3;  // object number of the theme lexer
inline constexpr std::int32_t kDrpzReady = 7;        // ready value every policy operation passes

// Flag words of the callers, and the pass bits.
inline constexpr std::uint16_t kDrpzFlagsParse = 63;    // parse only
inline constexpr std::uint16_t kDrpzFlagsQuery = 127;   // queries and stored queries
inline constexpr std::uint16_t kDrpzFlagsOneDoc = 191;  // one-document query (highlighting)
inline constexpr std::uint16_t kDrpnModifiers = 1;      // push modifiers down
inline constexpr std::uint16_t kDrpnCalls = 2;          // stored-procedure and thesaurus calls
inline constexpr std::uint16_t kDrpnLexer = 4;          // run words through the lexer
inline constexpr std::uint16_t kDrpnExpand = 8;         // wildcard, stem, fuzzy, soundex
inline constexpr std::uint16_t kDrpnNormalise = 16;     // normalisation
inline constexpr std::uint16_t kDrpnSqe32 = 32;         // stored queries
inline constexpr std::uint16_t kDrpnSqe64 = 64;         // stored queries, refreshing them
inline constexpr std::uint16_t kDrpnSqeParseOnly = 51;  // stored-query flag word under 63

// Errors of the component (facility DRG, internal, kind 2).
inline constexpr int kDrpzNotCreated = 50931;    // set-up of a component whose creation did not finish
inline constexpr int kDrpzCreateFailed = 50932;  // creation failed (the ready value)
inline constexpr int kDrpzNotSetUp = 50939;      // parse or reset before set-up
inline constexpr int kDrpzNotParsed = 50940;     // reading or printing without a parse block
// The query is empty after normalisation, or FIRST_DOC / MAX_DOC stand
// below the top (kind 1).
inline constexpr int kDrpnEmptyQuery = 50926;
// Internal error 100: an unexpected token or no room in the lexer or
// theme step (kind 2).
inline constexpr int kDrpnUnexpected = 100;

inline constexpr const char* kDrpSrcDrpz = "src\\dr\\drp\\drpz";
inline constexpr const char* kDrpSrcDrpn = "src\\dr\\drp\\drpn";

inline constexpr int kDrpzPrintReserve = 128;  // bytes printing must leave free
inline constexpr int kDrpzModTextSize = 40;    // bytes of the modifier text
inline constexpr int kDrpzSqeTextSize = 2000;  // bytes of a stored query's text
inline constexpr int kDrpnDumpSize = 32768;    // buffer of drpndump
inline constexpr int kDrpnEquivMax = 2560;     // an EQUIVALENCE must stay below this

// ---- heads of the components the parser calls ----

// One token of a lexer as the passes read it (the lexer's record).
struct DrpzToken {
  const char* text;     // NUL-terminated text, null for tokens without one
  std::int32_t offset;  // first character in the text; a theme token's share total
  std::int32_t value;   // theme number of a theme token
  std::uint8_t length;  // bytes of text
  std::uint8_t type;    // token type: 1, 2, 4 words, 5, 6 breaks, 7 end, 8-10 double-byte, 11 theme
  std::uint8_t flag;    // 0; anything else is a failure
  std::uint8_t weight;  // a theme token's share
  std::uint8_t span;    // source covered
};

// Lexer slots 4 and 5; stop list slot 5; engine slots 12 and 14.
using DrpzLexQuery = int (*)(void* lexer, const char* text, std::uint8_t sw);
using DrpzLexTokens = int (*)(void* lexer, int max, DrpzToken** tokens, int* count);
using DrpzStopLookup = int (*)(void* stoplist, const char* word, std::int32_t* number);
// (the engine's own slot types, index/dre.h: the parser as void*, the
// flag and the buffer size 16-bit)
using DrpzSqeRefresh = int (*)(void* engine, const char* name, const char* session, void* parser, std::int16_t flag);
using DrpzSqeText = int (*)(void* engine, const char* name, const char* session, char* buf, std::int16_t size,
                            const char* outer);
// Word list slot 4: the words of a query expanded by one operation (0
// wildcard, 1 soundex, 2 fuzzy, 3 stem).  *result: per given word, in the
// order given, the word itself (for operation 0 the pattern), then its
// expansions, then null; valid until the word list's next call.  0; 1 with
// the error pushed; 7 when the word list gives up (nothing set).
using DrpzWordExpand = int (*)(void* wordlist, const char* const* words, int count, int operation, void* filter,
                               const char* const** result);
inline constexpr int kDrpzSlotWordExpand = 4;
inline constexpr int kDrpzSlotLexQuery = 4;
inline constexpr int kDrpzSlotLexTokens = 5;
inline constexpr int kDrpzSlotStopLookup = 5;
inline constexpr int kDrpzSlotSqeRefresh = 12;
inline constexpr int kDrpzSlotSqeText = 14;

// ---- the component ----

// The 15 operations in slot order (the component first in each).
struct DrpzOps {
  int (*setup)(DrpzParser* p, std::uint16_t flags, const char* first, const char* second, void* wordlist, void* defobj,
               void* lexer, void* stoplist, void* engine,
               std::int32_t extra);                                                // 0
  int (*parse)(DrpzParser* p, const char* text);                                   // 1
  int (*noop)(DrpzParser* p);                                                      // 2
  DrpNode* (*root)(DrpzParser* p, DrpBlock** block);                               // 3
  std::uint32_t (*maxdoc)(DrpzParser* p);                                          // 4
  std::uint32_t (*firstdoc)(DrpzParser* p);                                        // 5
  std::uint32_t (*lastdoc)(DrpzParser* p);                                         // 6
  DrpNode* (*next)(DrpzParser* p, DrpNode* node, DrpBlock** block);                // 7
  DrpNode* (*child)(DrpzParser* p, DrpNode* node, DrpBlock** block);               // 8
  int (*word)(DrpzParser* p, DrpNode* node, const char** text, DrpBlock** block);  // 9
  const char* (*convert)(DrpzParser* p, const char* word);                         // 10
  int (*stopword)(DrpzParser* p, const char* word, std::int32_t* number);          // 11
  int (*print)(DrpzParser* p, char* buf, std::size_t size);                        // 12
  int (*reset)(DrpzParser* p, int free_flag);                                      // 13
  int (*destroy)(DrpzParser* p);                                                   // 14
};

struct DrpzParser {
  DrdTemplate head;                // {14, 1, null}
  DrpzOps ops;                     // the operations
  std::int32_t theme;              // 1 when the lexer is the theme lexer
  KernelHandle* kh;                // kernel handle
  DrpBlock* block;                 // block of the last parse, null before one and after a reset
  std::int32_t ready;              // the creation's ready value once the component stands
  const char* first_name;          // the user
  const char* second_name;         // the database session, as text
  void* wordlist;                  // the policy's word list (class 5)
  void* defobj;                    // a default object (class 15)
  void* lexer;                     // the policy's lexer (class 4)
  void* stoplist;                  // the policy's stop list (class 6)
  void* engine;                    // the policy's engine (class 7)
  std::uint16_t flags;             // the passes to run after each parse
  std::uint8_t is_setup;           // 1 after a successful set-up
  DruhTable* keywords;             // null: the parses read the fixed keyword list (drphkeyword)
  char modtext[kDrpzModTextSize];  // modifier characters applied to the whole query
  std::uint8_t inherited;          // the modifier bits of that text
  std::int32_t extra;              // the last set-up argument; not read here
};

// Creates a component (request heap).  Null with 50932 pushed on failure.
DrpzParser* drpzcreate(KernelHandle* kh, std::int32_t ready);

// Slot 0: binds the parser to its components and expansion flags (63 parse only, 127 query, 191
// pipeline test).
int drpzsetup(DrpzParser* p, std::uint16_t flags, const char* first, const char* second, void* wordlist, void* defobj,
              void* lexer, void* stoplist, void* engine, std::int32_t extra);
// Slot 1: parses `text` and runs the expansion passes. 0, or 1 with the error pushed.
int drpzparse(DrpzParser* p, const char* text);
// Slot 2: does nothing; answers 1.
int drpznoop(DrpzParser* p);
// Slot 3: the root node of the last parse and its block, or null.
DrpNode* drpzroot(DrpzParser* p, DrpBlock** block);
// Slots 4 to 6: the last parse's MAX_DOC, first and last FIRST_DOC number (0: absent).
std::uint32_t drpzmaxdoc(DrpzParser* p);
std::uint32_t drpzfirstdoc(DrpzParser* p);
std::uint32_t drpzlastdoc(DrpzParser* p);
// Slot 7: the node's next sibling, or null at the end.
DrpNode* drpznext(DrpzParser* p, DrpNode* node, DrpBlock** block);
// Slot 8: the node's first child, or null.
DrpNode* drpzchild(DrpzParser* p, DrpNode* node, DrpBlock** block);
// Slot 9: the node's text into *text (null when it has none); 1 without a parse block.
int drpzword(DrpzParser* p, DrpNode* node, const char** text, DrpBlock** block);
// Slot 10: the address just past the word's NUL; null for a word of 256 bytes or more.
const char* drpzconvert(DrpzParser* p, const char* word);
// Slot 11: the stop list's lookup of `word`; *number its stop-word number or -1.
int drpzstopword(DrpzParser* p, const char* word, std::int32_t* number);
// Slot 12: the tree as text into buf. 0 or 1.
int drpzprint(DrpzParser* p, char* buf, std::size_t size);
// Slot 13: forgets the last parse (freeing its block with `free_flag`). 0 or 1.
int drpzreset(DrpzParser* p, int free_flag);
// Slot 14: frees the parser.
int drpzdestroy(DrpzParser* p);

// Index of a node address in `block` (the inverse of drpnode).
inline std::int32_t drpzindex(DrpBlock* block, const DrpNode* node) {
  return static_cast<std::int32_t>(block->node1 - node) + 1;
}

// ---- expansion passes (drpn*.cc) ----

// Runs the passes of flag word `flags` over the tree of *block.  `outer`
// is "" for a query, else the stored query whose text is being expanded.
// 0; 1 with 50935 pushed; 7 a soft failure (the kind-1 reason pushed).
int drpnexpand(DrpzParser* p, DrpBlock** block, std::uint16_t flags, const char* outer);
// The modifiers pass over a call result's tree (7 when it holds calls).
int drpnresult(DrpzParser* p, DrpBlock** block, int unused, std::uint8_t modifiers);
// Deep copy of the subtree at `index`: *copy its index.  0; 1 with 50935.
int drpncopy(std::int32_t index, std::int32_t* copy, DrpBlock** block);
// Prints the tree framed as "\n[\n%s\n]\n" on standard output.
void drpndump(DrpBlock** block);

// The single passes, each from node `index`: 0, 1 or 7.
int drpnmodifiers(DrpBlock** block, std::int32_t index, std::uint8_t inherited);
// Stored-query expansion: SQE nodes replaced by their stored trees.
int drpnsqe(DrpzParser* p, DrpBlock** block, std::int32_t index, std::uint16_t flags, const char* outer);
// Lexer expansion: each word not yet lexed run through the policy's lexer (phrases joined in theme mode).
int drpnlex(DrpzParser* p, DrpBlock** block, std::int32_t index);
// Theme expansion: each word becomes the AND of its themes' weighted terms (SQE nodes left as they are).
int drpntheme(DrpzParser* p, DrpBlock** block, std::int32_t index);
// Normalises the subtree at *index in `mode` (0 root, 1 below FIRST_DOC,
// 2 elsewhere); *index may become another node or 0.
int drpnnormalize(DrpBlock** block, std::int32_t* index, int mode);

// The stored-procedure and thesaurus calls (drpp.cc, drpp.h): every call
// node's block is built and run, identical calls (same block, same
// modifiers) once, and each answer is parsed in its call's place with the
// call's modifiers pushed into it; repeated calls share one answer through
// a shared-call node.  0 (also for a tree without calls); 7 with the kind-1
// reason pushed (the query is not run); 1 with 50935.
int drppexpand(DrpzParser* p, DrpBlock** block);

// Word expansion (drpnw.cc): every word-level node carrying the wildcard,
// stem, fuzzy or soundex modifier is replaced by the words `wordlist` (slot
// 4) finds for it: one word replaces the node's text, several make the node
// an EQUIVALENCE of new WORD nodes in collation order, none leave it as it
// is.  Needs the block buffer that drpnexpand keeps in (*block)->block_buffer
// while the pass runs.  0; 1 with 50935 pushed (and "component failed"
// printed); 7 with one reason pushed, which drpnexpand does not add to:
// the word list's own when it gives up with one (10818: soundex asked of a
// word list without it), else 50937 (kind 1) for a word list's answer too
// large to hand back or a word with 2,560 alternatives or more.
int drpnwexpand(DrpzParser* p, DrpBlock** block, void* wordlist);
