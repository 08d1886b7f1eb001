// The table-driven parse engine: a general LALR(1) runtime.
//
// A grammar hands the engine its tables (generated, never written by hand;
// see drpgconv) and a semantic-action routine; the caller hands it a record
// of operations (token source, memory, error report, trace, substitution).
// Three decisions shape it (README.md gives the details):
//   1. Try before doing: a token is first run through the tables on the live
//      stack in trial mode, every entry the trial overwrites saved and put
//      back afterwards; only a trial that ends in a shift is replayed for
//      real, running the semantic actions.  No action runs for a token that
//      turns out to be a syntax error.
//   2. Default reductions without lookahead: right after a shift, a state
//      with no explicit actions and a default reduction is reduced at once,
//      before the next token is asked for (the query grammar's marker rules
//      switch the lexer's mode this way).
//   3. Shared tokens and reports: tokens are reference counted and given back
//      to the token source when the last stack entry lets go of them; error
//      reports hold a reference on the engine, so an ended engine lives until
//      its last report is released.
// Internal failures push error 108 in the engine's own facility ("par" of
// product "drpgp", registered by the caller) and unwind to the caller's
// error frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/core/args.h"

namespace plat {
class Root;
class ErrorService;
struct Facility;
}  // namespace plat

namespace bs {

struct Engine;
struct Report;

// Report numbers (added to the table record's report base).
inline constexpr int kReportAcceptable = 101;  // recovery found acceptable terminals
inline constexpr int kReportInserted = 102;    // a terminal was inserted
inline constexpr int kReportDeleted = 103;     // a token was deleted
inline constexpr int kReportReplaced = 104;    // the offending token was replaced
inline constexpr int kReportNoSource = 105;    // no token source at set-up
inline constexpr int kTraceRefused = 107;      // trace switch without a trace operation
inline constexpr int kInternalFailure = 108;   // pushed in the engine's facility
inline constexpr int kReportSyntax = 109;      // the parse failed without recovery
inline constexpr int kAllocatorRefused = 110;  // an incomplete allocator triple

// Engine states.
inline constexpr std::uint8_t kRunning = 1;
inline constexpr std::uint8_t kAccepted = 2;
inline constexpr std::uint8_t kError = 4;
inline constexpr std::uint8_t kEnded = 32;

// Token-source requests.
inline constexpr int kNextToken = 1;  // hand out the next token
inline constexpr int kGiveBack = 2;   // a token fetched during recovery is given back
inline constexpr int kTokenDone = 4;  // the engine no longer needs a token

// Largest semantic value the engine carries (bytes).
inline constexpr int kMaxValueSize = 4;

// The grammar token as the token source lays it out.  The engine reads the
// code, the reference count and the value; the other fields are carried.
struct Token {
  std::int16_t code;     // external code (0 to 299), 0 at the end of the text
  std::int16_t spare16;  // always 0
  std::int32_t spare32;  // always 0
  const char* file;      // file name of the text ("stdin")
  std::int32_t six;      // fixed 6
  std::int32_t zero;     // fixed 0
  std::int16_t refs;     // reference count, kept by the engine
  std::int32_t value;    // semantic value (a text offset for words)
};

// Terminal numbers every grammar's tables share (drpgconv numbers them so):
// "-end of file-" 0 (codes 297 to 299), "end$" 1 (codes 0 and 257), "error"
// 2 (every code without a terminal of its own); the grammar's tokens follow
// from 3, each with the code 256 + its number.
inline constexpr int kTermEndOfFile = 0;
inline constexpr int kTermEnd = 1;
inline constexpr int kTermError = 2;

// The generated, read-only tables of one grammar (drpgconv writes them).
struct GrammarTables {
  int states;                              // number of states
  int nonterminals;                        // N, including the accept symbol 0
  int terminals;                           // T: terminals are numbered 0 to T
  int rules;                               // rules 1 to this; rule 0 is "no such reduction"
  int last_packed;                         // highest valid index of packed/check
  const std::int16_t* default_reductions;  // per state: rule, or <= 0 for error
  const std::int16_t* default_gotos;       // per nonterminal: state
  const std::int16_t* action_bases;        // per state; -32768: no explicit actions
  const std::int16_t* goto_bases;          // per nonterminal
  const std::int16_t* packed;              // shift state (> 0) or -rule; goto states
  const std::int16_t* check;               // terminal (actions) or state (gotos) per entry
  const std::int16_t* rule_lhs;            // per rule: left side (nonterminal)
  const std::int16_t* rule_lengths;        // per rule: symbols on the right side
  const std::int16_t* translation;         // 300 external codes -> terminal
  const std::int16_t* reverse;             // T + 1 terminals -> external code
  const char* const* rule_texts;           // per rule, for traces
  const char* const* terminal_names;       // T + 2 names, by number ("-list end-" last)
  const char* const* nonterminal_names;    // N names
};

// Mark of a state without explicit actions in action_bases.
inline constexpr std::int16_t kNoActions = -32768;

using ActionRoutine = void (*)(Engine* e, int rule, Token* token);

// The table record: the tables plus the grammar's settings.
struct TableRecord {
  const GrammarTables* g;     // generated tables
  int start_symbol;           // reducing a rule of this left side means accept
  int report_base;            // added to every report and trace code
  int symbol_offset;          // added to every symbol carried as a report argument
  int value_size;             // bytes of one semantic value (1 to kMaxValueSize)
  int acceptable_words;       // 32-bit words of the acceptable-terminal bitmap
  std::uint32_t* acceptable;  // the bitmap (allocated by the grammar)
  std::uint8_t recovery;      // error recovery on (non-zero) or off
  std::uint8_t trace;         // trace on or off
  int substitute_code;        // external code used when a substitution is accepted
  ActionRoutine action;       // semantic-action routine, run for every real reduction
  int initial_stack;          // recorded by the grammar, not read by the engine
  int engine_size;            // recorded by the grammar, not read by the engine
  int entry_size;             // recorded by the grammar, not read by the engine
};

// The caller's operations, in this order.  `user` is the caller's data.
struct Operations {
  Token* (*token)(void* user, int request);                                 // token source (required)
  void* (*allocate)(void* user, std::size_t size);                          // zero-filled memory
  void* (*reallocate)(void* user, void* block, std::size_t size);           // resize, contents kept
  void (*release)(void* user, void* block);                                 // give memory back
  void (*trace)(void* user, int code, int, Token*, Report* message);        // trace messages
  void (*report)(void* user, int code, int, Token* token, Report* report);  // error reports
  bool (*substitute)(void* user, int code);                                 // accept a replacement token?
};

// One stack entry (also the form of a saved copy).
struct Entry {
  std::int16_t state;                  // state of this entry
  std::int16_t symbol;                 // external code after a shift, left side after a goto
  Token* token;                        // token held (one reference), or null
  std::uint8_t saved;                  // 1 once copied to the saved list in this trial
  unsigned char value[kMaxValueSize];  // semantic value
  int home;                            // saved copies only: index of the entry copied
};

// One collected action of a trial.
struct Action {
  std::int16_t type;    // 0 error, 1 accept, 2 shift, 3 reduce
  std::int16_t number;  // target state or rule
};
inline constexpr std::int16_t kActError = 0;
inline constexpr std::int16_t kActAccept = 1;
inline constexpr std::int16_t kActShift = 2;
inline constexpr std::int16_t kActReduce = 3;

// One report or trace message.  Texts are stored after the arguments.
struct ReportArg {
  std::int32_t kind;    // 1 text, 2 number
  std::int32_t number;  // the number (kind 2)
  const char* text;     // the text (kind 1)
};
struct Report {
  Engine* engine;     // engine the report belongs to (holds a reference on it)
  std::int16_t code;  // report base + report number
  std::int16_t argc;  // number of arguments
  ReportArg args[1];  // argc arguments follow (flexible)
};

// The engine record.
struct Engine {
  TableRecord t;               // table record
  plat::Root* root;            // services root (allocator when none is installed)
  plat::ErrorService* errors;  // error service for the engine's own errors
  plat::Facility* facility;    // facility "par" registered for those errors
  void* user;                  // caller's data, handed to every operation
  const Operations* ops;       // caller's operations
  Entry* stack;                // the stack
  Entry* saved_list;           // saved copies of a trial
  Action* actions;             // actions collected by the last trial
  int capacity;                // entries in each of the three arrays
  int top;                     // index of the top entry, -1 when empty
  int saved_count;             // saved copies in use
  int action_count;            // actions collected
  int mark;                    // top when the running trial began
  std::uint8_t error_mode;     // 1 after a syntax error
  std::uint8_t trial;          // 1 while a trial runs
  std::uint8_t state;          // kRunning, kAccepted, kError, kEnded
  std::int16_t internal;       // -1 after an internal failure
  int reports;                 // reports and trace messages not yet released
  std::uint8_t bitmap_freed;   // the acceptable-set bitmap has been freed
  std::uint8_t record_owned;   // the engine record is freed by bsdestroy
};

// A zero-filled engine record from the caller's allocate operation (or the
// root's heap manager when `ops` has none); null when memory is exhausted.
// bsdestroy frees it the same way.
Engine* bscreate(plat::Root* root, const Operations* ops, void* user);

// Installs the operations after checking them (105, 107, 110 and missing
// operations fail with 108, unwinding).  `e->t`, `root`, `errors` and
// `facility` must be filled first.
void bssetup(Engine* e, const Operations* ops);

// Runs a whole parse.  *failed = 0 only when no error occurred; on
// acceptance result_size bytes of the accepted value are copied to result.
// The state is kEnded afterwards.
void bsparse(Engine* e, void* user, int* failed, int one_token, void* result, std::size_t result_size);

// Feeds one token (trial, then replay).
void bsstep(Engine* e, Token* k);

// Pushes an entry (growing the arrays); value and token may be null.
void bspush(Engine* e, int state, int symbol, const void* value, Token* token);

// The value of the k-th symbol (1-based) of the right side of `rule`, read
// from the stack before the rule is reduced.  For semantic actions.
const void* bsrhs(const Engine* e, int rule, int k);

// Completes a semantic action: fails the parse (state error) when the stack
// holds fewer entries than the rule's length; else pops the right side,
// passes the first popped entry's token reference on to the new entry (an
// empty rule shares the top entry's token), drops the others and pushes the
// goto of the left side with `value`.
void bsreplace(Engine* e, int rule, const void* value);

// Releases a report; an ended engine goes when its last report goes.
void bsrelease(Report* r);

// Ends the engine: drops every token reference, frees the arrays and the
// bitmap; frees the engine record unless reports are outstanding.
void bsdestroy(Engine* e);

// Report readers.  bsargc: the argument count.  bsarg: argument i into buf
// (a number takes 4 bytes; a text only when buf holds it with its NUL),
// *kind and *len set; 1 when i is out of range or buf too small.
// bsargs: the arguments as typed arguments (25, texts; numbers shown as
// text through `numbuf`, which must hold 30 x 12 bytes), at most 30, else
// the first 29 followed by "..."; answers the count written to out.
int bsargc(const Report* r);
int bsarg(const Report* r, int i, void* buf, std::size_t size, int* kind, std::size_t* len);
int bsargs(const Report* r, plat::Arg* out, char* numbuf);

}  // namespace bs
