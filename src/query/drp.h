// Records of the text-query parser: the query tree's node, the parse block
// that holds a tree with its texts, and the parser state of one parse; the
// node types, modifier bits, token codes and error numbers they use.
//
// A parse block is one allocation of the request heap.  Its header comes
// first, then the string area growing up, free room, and the node area at
// the block's end growing down:
//
//   | header | text 1 \0 text 2 \0 ... -> |   free   | <- ... node 2 | node 1 |
//   0        strings                                   node1          size
//
// A node is named by its 1-based index counted from the block's end and a
// text by its 1-based offset into the string area, so both names survive
// when the block is copied into a larger one; raw addresses do not, which is
// why every routine that may grow the block takes the address of the
// caller's block pointer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kernel/kernel_handle.h"
#include "platform/nls/lang.h"
#include "query/bs.h"

struct DruhTable;

// ---- node types, levels and modifier bits ----

inline constexpr std::uint8_t kDrpNodeExecute = 7;       // EXECUTE: a stored-function call
inline constexpr std::uint8_t kDrpNodePhrase = 9;        // words side by side
inline constexpr std::uint8_t kDrpNodeEquiv = 10;        // EQUIVALENCE
inline constexpr std::uint8_t kDrpNodeNear = 11;         // NEAR
inline constexpr std::uint8_t kDrpNodeWeight = 12;       // WEIGHT, value = weight x 1000
inline constexpr std::uint8_t kDrpNodeThreshold = 13;    // THRESHOLD, value = threshold
inline constexpr std::uint8_t kDrpNodeMaxDoc = 14;       // MAX_DOC, value = count
inline constexpr std::uint8_t kDrpNodeFirstDoc = 15;     // FIRST_DOC, value and value 2
inline constexpr std::uint8_t kDrpNodeMinus = 16;        // MINUS
inline constexpr std::uint8_t kDrpNodeNot = 17;          // NOT
inline constexpr std::uint8_t kDrpNodeAnd = 18;          // AND
inline constexpr std::uint8_t kDrpNodeOr = 19;           // OR
inline constexpr std::uint8_t kDrpNodeAccum = 20;        // ACCUMULATE
inline constexpr std::uint8_t kDrpNodeShared = 21;       // shared call (expansion passes)
inline constexpr std::uint8_t kDrpNodeThes = 22;         // thesaurus call, value = relation
inline constexpr std::uint8_t kDrpNodeSqe = 23;          // SQE: a stored query by name
inline constexpr std::uint8_t kDrpNodeParamList = 25;    // parameters of a call
inline constexpr std::uint8_t kDrpNodeParamPhrase = 26;  // several words in one parameter
inline constexpr std::uint8_t kDrpNodeWord = 72;         // WORD
inline constexpr std::uint8_t kDrpNodeParamWord = 91;    // one word of a parameter

inline constexpr std::uint8_t kDrpLevelOperator = 1;  // operator nodes
inline constexpr std::uint8_t kDrpLevelWord = 2;      // word-level nodes

inline constexpr std::uint8_t kDrpModLexed = 1;        // made from the policy lexer's tokens
inline constexpr std::uint8_t kDrpModWildcard = 2;     // word holding "%" or "_"
inline constexpr std::uint8_t kDrpModStem = 4;         // "$"
inline constexpr std::uint8_t kDrpModFuzzy = 8;        // "?"
inline constexpr std::uint8_t kDrpModSoundex = 16;     // "!"
inline constexpr std::uint8_t kDrpModThemeNoExp = 32;  // "^"
inline constexpr std::uint8_t kDrpModNormalised = 64;  // set by the normalisation pass
inline constexpr std::uint8_t kDrpModBracketed = 128;  // "[" ... "]"

// ---- token codes of the query lexer ----
//
// A token's code is 256 + the position of its terminal in the grammar's
// terminal-name table ("-end of file-", "end$", "error", "WORD", ...), so
// that the table, the grammar file and the lexer agree; the end of the
// text is code 0, which the grammar also reads as "end$".
enum DrpToken : std::int16_t {
  kDrpTokEnd = 0,           // end of the text ("end$")
  kDrpTokError = 258,       // "error"
  kDrpTokWord = 259,        // "WORD"
  kDrpTokWcWord = 260,      // "WCWORD"
  kDrpTokParam = 261,       // "PARAM"
  kDrpTokSqeName = 262,     // "SQENAME"
  kDrpTokOParen = 263,      // "OPAREN"
  kDrpTokCParen = 264,      // "CPAREN"
  kDrpTokOSquare = 265,     // "OSQUARE"
  kDrpTokCSquare = 266,     // "CSQUARE"
  kDrpTokOEscape = 267,     // "OESCAPE"
  kDrpTokCEscape = 268,     // "CESCAPE"
  kDrpTokExecute = 269,     // "EXECUTE"
  kDrpTokSqe = 270,         // "SQE"
  kDrpTokSyn = 271,         // "SYN"
  kDrpTokNt = 272,          // "NT"
  kDrpTokBt = 273,          // "BT"
  kDrpTokPt = 274,          // "PT"
  kDrpTokTt = 275,          // "TT"
  kDrpTokRt = 276,          // "RT"
  kDrpTokBtp = 277,         // "BTP"
  kDrpTokBtg = 278,         // "BTG"
  kDrpTokNtp = 279,         // "NTP"
  kDrpTokNtg = 280,         // "NTG"
  kDrpTokStem = 281,        // "STEM"
  kDrpTokFuzzy = 282,       // "FUZZY_MATCH"
  kDrpTokSoundex = 283,     // "SOUNDEX"
  kDrpTokThemeNoExp = 284,  // "THEME_NOEXP"
  kDrpTokPlSep = 285,       // "PLSEP"
  kDrpTokAny = 286,         // "ANY"
  kDrpTokOr = 287,          // "OR"
  kDrpTokAnd = 288,         // "AND"
  kDrpTokNot = 289,         // "NOT"
  kDrpTokMinus = 290,       // "MINUS"
  kDrpTokNear = 291,        // "NEAR"
  kDrpTokEquiv = 292,       // "EQUIV"
  kDrpTokThresh = 293,      // "THRESH"
  kDrpTokWeight = 294,      // "WEIGHT"
  kDrpTokMaxDoc = 295,      // "MAX_DOC"
  kDrpTokFirstDoc = 296,    // "FIRST_DOC"
};

// ---- error numbers (facility DRG) ----

inline constexpr int kDrpQueryError = 50900;      // position entry after a query-language error
inline constexpr int kDrpSyntax = 50901;          // syntax error (position entry)
inline constexpr int kDrpTooLong = 50902;         // query text beyond the iterator's limit
inline constexpr int kDrpEndInBraces = 50917;     // end of the query inside braces
inline constexpr int kDrpNearOperands = 50919;    // operands not allowed for NEAR
inline constexpr int kDrpPhraseOperands = 50920;  // ... for PHRASE
inline constexpr int kDrpEquivOperands = 50921;   // ... for EQUIV
inline constexpr int kDrpNoNodeRoom = 50929;      // no room for a node; bad token request
inline constexpr int kDrpNoWordRoom = 50930;      // no room for a word or a call's result
inline constexpr int kDrpKeywordRefused = 50933;  // a keyword was refused
inline constexpr int kDrpKeywordTable = 50934;    // the keyword table cannot be made
inline constexpr int kDrpInternal = 50935;        // internal failure of the query parser
inline constexpr int kDrpSqeTableFull = 50936;    // a 101st stored query
inline constexpr int kDrpBlockLimit = 50937;      // the parse block cannot grow further
inline constexpr int kDrpSqeNameLong = 50938;     // a stored query's name of 32 bytes or more
inline constexpr int kDrpWordTooLong = 50943;     // a word longer than 255 bytes
inline constexpr int kDrpThemeNear = 50944;       // NEAR in a theme query
inline constexpr int kDrpThemePhrase = 50945;     // a phrase of "$" or "^" words in a theme query
inline constexpr int kDrpThemeModifier = 50946;   // "$", "?" or "!" in a theme query
inline constexpr int kDrpNoThemeQuery = 50947;    // "^" outside a theme query
inline constexpr int kDrpThemeTooLong = 50948;    // a theme phrase joined past a word's 255 bytes
inline constexpr int kDrpSyntaxFound = 50949;     // after 50901: the token found and what could come

// Source-file names of the internal errors.
inline constexpr const char* kDrpSrcDrpa = "src\\dr\\drp\\drpa";
inline constexpr const char* kDrpSrcDrph = "src\\dr\\drp\\drph";
inline constexpr const char* kDrpSrcDrpm = "src\\dr\\drp\\drpm";
inline constexpr const char* kDrpSrcDrpt = "src\\dr\\drp\\drpt";

// ---- the parse block ----

// One node of the query tree, held in one 32-byte slot.
struct DrpNode {
  std::uint8_t type;         // node type (kNode*)
  std::uint8_t level;        // 1 operator, 2 word level, 0 shared call
  std::uint32_t value;       // weight x 1000, threshold, count, first value, relation ...
  std::uint32_t value2;      // FIRST_DOC last value; uses of a shared call
  std::uint8_t flags;        // modifier bits (kMod*)
  std::uint16_t children;    // number of children
  std::int32_t text;         // text offset, 0 when none
  std::int32_t first_child;  // index, 0 when none
  std::int32_t last_child;   // index, 0 when none
  std::int32_t next;         // next sibling, 0 at the end of a child list
};
static_assert(sizeof(DrpNode) == 32, "a node fills one 32-byte slot");

inline constexpr int kDrpSqeMax = 100;      // entries of the stored-query table
inline constexpr int kDrpSqeNameSize = 32;  // bytes of a stored query's name, NUL included

// One entry of the stored-query table.
struct DrpSqeEntry {
  char name[kDrpSqeNameSize];  // the stored query's name, NUL-terminated
  std::uint8_t state;          // 0 while being expanded, 1 once expanded
  std::int32_t root;           // node index of the stored query's tree
};

// Where the first error of a parse happened.
struct DrpErrorPos {
  std::int32_t code;     // error number, 0 while none is recorded
  std::int32_t offset;   // byte offset into the query text
  std::uint32_t column;  // starts at 1
  std::uint32_t line;    // starts at 1
};

inline constexpr std::uint32_t kDrpFirstBlock = 65536;  // size of a new parse block
inline constexpr std::uint32_t kDrpBlockCap = 1048576;  // the block never grows past this
inline constexpr std::uint32_t kDrpMinBlock = 4396;     // drpminit refuses smaller blocks
inline constexpr std::uint32_t kDrpNeedBase = 4264;     // fixed part of drpaneed

// The header of a parse block.
struct DrpBlock {
  KernelHandle* kh;              // kernel handle of the parse
  std::uint16_t shared_counter;  // numbers shared calls (stored-procedure pass)
  void* block_buffer;            // block buffer of the word-expansion pass, else null
  DrpSqeEntry sqe[kDrpSqeMax];   // stored-query table
  std::uint16_t sqe_count;       // entries in use
  DrpErrorPos error;             // error position of the parse
  std::int32_t root;             // index of the root node, 0 when none
  std::uint32_t max_doc;         // MAX_DOC value, 0 when absent
  std::uint32_t first_doc;       // FIRST_DOC first value, 0 when absent
  std::uint32_t last_doc;        // FIRST_DOC last value, 0 when absent
  std::int32_t node_count;       // node slots in use
  std::uint32_t string_used;     // bytes of the string area in use
  std::uint32_t room_limit;      // end of the node area (block size rounded down to 32)
  std::uint32_t size;            // block size in bytes
  char* strings;                 // the string area (recomputed when the block moves)
  DrpNode* node1;                // node 1 (recomputed when the block moves)
};
static_assert(sizeof(DrpBlock) + 32 <= kDrpNeedBase, "the header fits the fixed need");

// Node i of a block; text offset k of a block (null for 0).
inline DrpNode* drpnode(DrpBlock* b, std::int32_t i) { return b->node1 - (i - 1); }
inline char* drptext(DrpBlock* b, std::int32_t k) { return k == 0 ? nullptr : b->strings + k - 1; }

// ---- the parser state ----

inline constexpr int kDrpWordMax = 256;              // bytes of the lexer's word buffer (NUL included)
inline constexpr std::size_t kDrpTextLimit = 65535;  // bytes the read iterator covers

// One parse's state, zero-filled in the request heap.
struct DrpState {
  KernelHandle* kh;            // kernel handle
  DruhTable* keywords;         // the keyword table; null: the fixed list (drphkeyword)
  const char* first_name;      // the user (for calls in number positions)
  std::uint8_t param_mode;     // > 0 inside the parameters of a call
  std::uint8_t sqe_mode;       // 1 inside a stored query's name
  const char* text;            // the query text
  std::int32_t offset;         // byte offset of the current character
  lang::Iter it;               // read iterator over the query text
  std::int32_t theme;          // non-zero for a theme query
  std::uint8_t brace_mode;     // 1 between "{" and its "}"
  std::uint8_t close_pending;  // a "}" ended the last word and is still to be returned
  std::int32_t token_count;    // tokens read so far
  bs::Token current;           // the token handed out (reused)
  bs::Token error_token;       // {258, ...}: handed out once an error is flagged
  std::uint8_t error_flagged;  // 1 once this parse has recorded an error
  DrpBlock* block;             // the parse block being filled
};

// ---- parse block (drpa.cc) ----

// Prepares a zero-filled allocation of `size` bytes as an empty block.
// 0, or -1 (nothing pushed) when size is below 4396.
int drpminit(DrpBlock* block, std::uint32_t size, KernelHandle* kh);

// Hands out the next node slot (zero-filled): *index = node count + 1.
// 0, or 1 with 50935 (or 50937) pushed when the block cannot grow.
int drpanode(std::int32_t* index, DrpBlock** block);

// Stores a word of the lexer's 256-byte buffer (shorter than 256 bytes):
// *offset = its text offset.  0 or 1 as drpanode.
int drpaword(std::int32_t* offset, const char* word, DrpBlock** block);

// Stores a NUL-terminated text of any length.  0 or 1 as drpanode.
int drpastring(std::int32_t* offset, const char* text, DrpBlock** block);

// Doubles the block (copying everything, keeping every index and offset).
// 0; 1 with 50937 (kind 2) past 1,048,576 bytes, or with 10900 when memory
// is exhausted (the routine that wanted room then adds 50935); the caller's
// block is unchanged on failure.
int drpagrow(DrpBlock** block);

// Smallest size a copy of the block may have.
std::uint32_t drpaneed(const DrpBlock* block);

// Adds a stored query to the stored-query table: *entry = its index.  0;
// 1 with 50938 (kind 1) for a name of 32 bytes or more, or 50936 (kind 1)
// when the table already holds 100 entries; nothing is written then.
int drpasqeadd(DrpBlock* block, const char* name, std::int32_t root, int* entry);

// Allocation operations handed to the parse engine (request heap).
void* drpaalloc(void* state, std::size_t size);
void* drparealloc(void* state, void* block, std::size_t size);
void drpafree(void* state, void* block);

// ---- keyword table (drph.cc) ----

// Keyword table: makes it (0 or 1), frees it, adds `keyword` with `code`, finds `word` (0 found, 1
// absent).
int drphcreate(KernelHandle* kh, DruhTable** table);
int drphdestroy(DruhTable** table, KernelHandle* kh);
int drphadd(DruhTable* table, KernelHandle* kh, const char* keyword, int code);
int drphfind(DruhTable* table, KernelHandle* kh, const char* word, int* code);

// Builds the keyword table with the 19 keywords.  0, or 1 with 50934 (the
// table cannot be made) or 50933 (a keyword was refused) pushed.
int drpmkeywords(KernelHandle* kh, DruhTable** table);
// The token code of `word` (upper case, NUL-terminated) when it is one of
// the 19 keywords, else 0: the program's fixed list, the one a parse
// without a table of its own (keywords null) reads.  Safe from any thread.
int drphkeyword(const char* word);

// ---- lexer (drpl.cc) ----

// Reads the next token: the current token's address (or the error token's).
bs::Token* drpllex(DrpState* ps);
// True when the current character ends a word in the current mode.
bool drplword(DrpState* ps);
// The parse engine's token source: request 1 the next token (the error token while an error is
// flagged).
bs::Token* drpltoken(void* state, int request);
// The parse engine's offer to replace an unacceptable token: always declined (false).
bool drplsubst(void* state, int code);

// ---- errors (drpe.cc) ----

// Pushes the recorded code with the line and column of its offset (kind 1).
void drpeposition(KernelHandle* kh, const DrpErrorPos* pos, const char* text);
// The error position: cleared; the code set unless one is; the offset set.
void drpeinit(DrpErrorPos* pos);
void drpesetcode(DrpErrorPos* pos, std::int32_t code);
void drpesetoffset(DrpErrorPos* pos, std::int32_t offset);
// Records an error of this parse: the code unless one is set, the position
// pushed, the error flagged.  Nothing when an error is already flagged.
void drperecord(DrpState* ps, std::int32_t code);
// The error-report operation of the parse engine.
void drpeerror(void* state, int code, int, bs::Token* token, bs::Report* report);

// ---- grammar actions, run and entry (drpx.cc, drpg.cc, drpm.cc) ----

// The semantic actions of the query grammar, one per rule.
void drpxaction(bs::Engine* e, int rule, bs::Token* token);
// Makes a node of `type` over left and right: its index (or `left` when none is made).
std::int32_t drpxitree(int type, std::int32_t left, std::int32_t right, std::int32_t value, DrpState* ps);
// WEIGHT, THRESHOLD, MAX_DOC and FIRST_DOC over `operand`, numbers at text offsets: the node index,
// or the operand.
std::int32_t drpxweight(std::int32_t operand, std::int32_t number, DrpState* ps);
std::int32_t drpxthresh(std::int32_t operand, std::int32_t number, DrpState* ps);
std::int32_t drpxmaxdoc(std::int32_t operand, std::int32_t number, DrpState* ps);
std::int32_t drpxfirstdoc(std::int32_t operand, std::int32_t first, std::int32_t last, DrpState* ps);
// Sets modifier `bit` on `node`; the node.
std::int32_t drpxmodifier(int bit, std::int32_t node, DrpState* ps);
// Runs the EXECUTE call of `execute_node`: the text offset of its result.
std::int32_t drpxsspsql(std::int32_t execute_node, DrpState* ps);
// Mode switches: parameter depth up and down, stored-query mode on and off.
void drpxparamup(DrpState* ps);
void drpxparamdown(DrpState* ps);
void drpxsqeon(DrpState* ps);
void drpxsqeoff(DrpState* ps);

// Fills the query grammar's table record and installs the operations.
void drpgptables(DrpState* ps, bs::Engine* e, plat::Root* root, int start_symbol, int substitute_code,
                 const bs::Operations* ops, int trace);

// Runs the query grammar under its own error frame: 0 parsed, 1 syntax
// error, 255 internal failure of the engine (its 108 removed from the stack).
int drpgprun(DrpState* ps, const bs::Operations* ops, int substitute_code, int trace);

// Prepares a zero-filled parser state for parsing `text` into `block`: the
// modes at 0, the tokens made, the read iterator started (at most 65,535
// bytes).
void drpmstate(DrpState* ps, KernelHandle* kh, DrpBlock* block, const char* first_name, const char* text,
               DruhTable* keywords, int theme);

// Parses `text` into a new block (new_block 1, stored through *block) or
// into the caller's block (0).  0 parsed; 1 failed with the error pushed.
int drpmparse(KernelHandle* kh, DrpBlock** block, const char* first_name, const char* text, DruhTable* keywords,
              int new_block, int theme);

// ---- tree printer (drpt.cc) ----

// Prints the tree of `block` from its root into buf, one line per node.
// 0; 1 with 50935 pushed when fewer than 128 bytes would remain free.
int drptprint(KernelHandle* kh, DrpBlock* block, char* buf, std::size_t size);
// Printed name of a node type; "UNKNOWN NODE TYPE" for types without one.
const char* drptname(int type);

// The query grammar's generated tables.
extern const bs::GrammarTables kDrpgQueryTables;
