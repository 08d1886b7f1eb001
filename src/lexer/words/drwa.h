// The word list (drwa): the class-5 component of a policy.  With soundex
// on it keeps the policy's word table, one row per distinct index word with
// the word's SOUNDEX code in group1, so that a query word can be expanded
// to the words that sound alike; it also owns the fuzzy and stem word
// expanders.
//
// Word table: "<owner>.DR_<id:5>_I1W" unless the preference names another
// (attribute 1, checked as a plain [owner.]name), columns word
// VARCHAR2(width) and group1 .. groupN VARCHAR(width); primary key (word)
// and one index "<owner>.DR_<id:2>_GRP_<n>_I1I" per group column from mode
// 2 on.  The table and index clauses (attributes 2, 3) are appended to the
// DDL, where the database accepts only its fixed list of clause forms.
//
// The word table is the policy's own object, whoever runs the policy's
// operations (an administrator's run has the rights to change any schema).
// The default name carries the policy's id, and a policy is never given an
// id whose objects are left in its owner's schema, so it is always the
// policy's.  A name from the preference is written as "OWNER"."NAME" with
// the owner's schema when it names none; it must lie in that schema
// (51026), and the policy keeps the names it made in a register of its
// own, "<owner>.DR_<id:5>_WLT" (one column, name).  Making the table
// refuses a name the register lacks when the name is in use (51027), and
// enters the name once it made the table; adding the key and indexes
// refuses an unregistered name; dropping runs DDL only on a registered
// name, then drops the register.
//
// Modes (slot 0): 1 create the table; 2 add the key and the group indexes;
// 4 drop the table; 5 (indexing pending changes) lets slot 2 add each batch
// of new index words; any other mode checks that the table exists and makes
// it when it does not.  With soundex off no mode runs any DDL.
//
// Every operation answers 0 or 1 with the error pushed.  Database failures
// print a short line on standard error, push 51007 and run the error
// report drwaevci.  Every diagnostic line of the word list goes to
// standard error (drwasay): standard output carries a program's results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/kernel_handle.h"
#include "lexer/words/drwaexpander.h"
#include "platform/core/args.h"
#include "platform/db/vci.h"

// Error numbers of the word list.
inline constexpr int kDrwaErrPrepare = 51000;   // adding or filling could not be prepared
inline constexpr int kDrwaErrCreate = 51001;    // no word list object for the preference
inline constexpr int kDrwaErrFailed = 51002;    // an operation failed (internal)
inline constexpr int kDrwaErrDatabase = 51007;  // a database step failed (internal)
inline constexpr int kDrwaErrNoPref = 51010;    // the word list has no preference
inline constexpr int kDrwaErrTable = 51012;     // creating the word table failed (the table clause)
inline constexpr int kDrwaErrIndex = 51013;     // creating its key or indexes failed (the index clause)
inline constexpr int kDrwaErrNotOpen = 51015;   // the word list is not open
inline constexpr int kDrwaErrDrop = 51016;      // dropping the word table failed
inline constexpr int kDrwaErrOutside = 51026;   // the named word table lies outside the owner's schema
inline constexpr int kDrwaErrNotMade = 51027;   // the named word table exists and the policy did not make it
inline constexpr int kDrwaWarnRange = 10704;    // attribute outside its range (warning)
inline constexpr int kDrwaWarnValue = 10705;    // the value given (warning)
inline constexpr int kDrwaErrWord = 100;        // a zero-length word, or the merge lost its place
inline constexpr int kDrwaWarnSoundex = 10818;  // soundex expansion asked of a word list without soundex

// Sizes.
inline constexpr std::size_t kDrwaText = 150;  // text settings and the check buffer
inline constexpr int kDrwaExpanders = 10;      // expander entries
inline constexpr int kDrwaFuzzy = 2;           // entry of the fuzzy expander
inline constexpr int kDrwaStem = 3;            // entry of the stem expander
inline constexpr int kDrwaLookup = 40;         // words per lookup query
inline constexpr int kDrwaInsertRows = 512;    // rows per array insert
inline constexpr int kDrwaCommitEvery = 5;     // array inserts per commit
inline constexpr int kDrwaMaxWords = 65535;    // most words of one add call

// Expansion operations of slot 4, and its soft failure.
inline constexpr std::int32_t kDrwaOpWildcard = 0;
inline constexpr std::int32_t kDrwaOpSoundex = 1;
inline constexpr std::int32_t kDrwaOpFuzzy = 2;
inline constexpr std::int32_t kDrwaOpStem = 3;
// Nothing expanded: the answer too large, a word matching more index words
// than its expander takes, or soundex off.
inline constexpr int kDrwaSoft = 7;

// Modes of slot 0.
inline constexpr std::int32_t kDrwaModeQuery = 0;
inline constexpr std::int32_t kDrwaModeCreate = 1;
inline constexpr std::int32_t kDrwaModeFinish = 2;
inline constexpr std::int32_t kDrwaModeDrop = 4;
inline constexpr std::int32_t kDrwaModeAdd = 5;

// Settings of a word list, from the defaults and its preference.
struct DrwaSettings {
  char table[kDrwaText];         // word table name (attribute 1 as "OWNER"."NAME")
  char registry[kDrwaText];      // the register of the word tables the policy made
  std::uint8_t named;            // attribute 1 named the table
  std::uint8_t outside;          // ... in a schema other than the policy owner's
  char index_table[kDrwaText];   // index table name without its number (read by wildcard expansion)
  char table_clause[kDrwaText];  // attribute 2
  char index_clause[kDrwaText];  // attribute 3
  std::int32_t width;            // attribute 4: 6 to 64, default 64
  std::int32_t groups;           // attribute 5: 3 to 10, default 3
  std::int32_t language;         // attribute 6: stemmer language 1 to 10, default 1
  std::int32_t attr7;            // attribute 7: 1 to 10, default 2 (kept, not read)
  std::uint8_t attr8;            // attribute 8: 0 or 1 (kept, not read)
  std::uint8_t soundex;          // attribute 9: 0 or 1, default 0
  std::int32_t fuzzy;            // attribute 10: fuzzy variant 1 or 2, default 1
};

struct DrwaWordList;
struct DrwaPopulation;  // the adding and filling state (drwapop.cc)
struct DrwaQuery;       // the query-side expansion state (drwaq.cc)

// A caller's filter of expansion candidates: filter sets *keep to 0 to
// drop `text` (nonzero keeps it) and answers 0, or 1 on failure.
struct DrwaFilter;
using DrwaFilterFn = int (*)(DrwaFilter* f, const char* text, std::uint8_t* keep);
struct DrwaFilter {
  void* data;           // the caller's own
  DrwaFilterFn filter;  // the test
};

// Operations, in slot order.
using DrwaModeFn = int (*)(void* wl, std::int32_t arg, std::int32_t mode);
using DrwaPrefsFn = int (*)(void* wl, std::int32_t pref, DrdPolicy* policy);
using DrwaAddFn = int (*)(void* wl, const char* const* words, int count);
using DrwaPopulateFn = int (*)(void* wl);
using DrwaExpFn = int (*)(void* wl, const char* const* words, int count, std::int32_t op, DrwaFilter* filter,
                          const char*** result);
using DrwaNeighboursFn = int (*)(void* wl, const char* word, std::int32_t n, DrwaFilter* filter, const char** out);
using DrwaCloseFn = int (*)(void* wl, std::int32_t code);

struct DrwaOps {
  DrwaModeFn mode;              // slot 0 drwamode
  DrwaPrefsFn prefs;            // slot 1 drwaprefs
  DrwaAddFn add;                // slot 2 drwaadd
  DrwaPopulateFn populate;      // slot 3 drwapopulate
  DrwaExpFn expand;             // slot 4 drwaexp
  DrwaNeighboursFn neighbours;  // slot 5 drwaw2r
  DrwaCloseFn close;            // slot 6 drwaclose
  DrdDestroy destroy;           // slot 7 drwafree
};

struct DrwaWordList {
  DrdWordListTemplate head;                 // class 5, object 1, no name, the stored mode
  DrwaOps ops;                              // the eight operations
  std::int32_t pref;                        // the word list's preference (0: unusable)
  DrdPolicy* policy;                        // the policy it belongs to
  KernelHandle* kh;                         // kernel handle
  std::int32_t arg;                         // last argument of slot 0 (kept, not read)
  plat::Heap* heap;                         // the factory's heap: the object and its expanders
  plat::Heap* request_heap;                 // the handle's request heap, noted by slot 0
  DrwaSettings settings;                    // from drwaoinit
  DrwaExpander* expanders[kDrwaExpanders];  // by expansion: 2 fuzzy, 3 stem
  std::uint8_t open;                        // the word table is known to exist (or soundex is off)
  vci::LogonArea* lda;                      // the connection
  std::uint16_t check_len;                  // returned length of the check query's column
  char check[kDrwaText];                    // the check query's fetched name
  DrwaPopulation* pop;                      // adding and filling state, made on first use
  DrwaQuery* query;                         // query-side expansion state, made on first use
};

// Makes a fuzzy expander in `ex` over the policy's engine object with the
// fuzzy variant (1 or 2).  0; 1 with the error pushed.
using DrwaFuzzyInit = int (*)(KernelHandle* kh, DrwaExpander* ex, void* engine, std::int32_t variant);

// Registers the fuzzy expander's init (null: none).  Word lists opened
// afterwards make their fuzzy expander through it; without one they have
// none (entry 2 stays null).  Meant for start-up.
void drwafuzzyreg(DrwaFuzzyInit init);

// Create (the factory's class-5 row 0 and 1 form; drlregister fills the
// rows): a word list for preference `pref` of `policy` in `heap`, opened
// with drwaoinit.  Null with 51001 pushed for a preference id of 0 or a
// failed open ("failed to construct preference\n" printed).
void* drwacreate(KernelHandle* kh, plat::Heap* heap, std::int32_t pref, DrdPolicy* policy);

// Open: settings from the defaults and preference `pref`; makes the
// policy's components of classes 4, 6 and 7 (lexer, stop list, engine; the
// datastore and the filter only an operation that reads documents makes,
// before its word list); makes the expanders the
// word list lacks.  With `report` the clamped attributes give warnings
// 10704 and 10705.  1 with 51002 pushed on any failure.
int drwaoinit(KernelHandle* kh, DrwaWordList* wl, std::int32_t pref, DrdPolicy* policy, DrwaSettings* settings,
              int report);

// The operations (see the file comment and DrwaOps).
int drwamode(void* wl, std::int32_t arg, std::int32_t mode);
int drwaprefs(void* wl, std::int32_t pref, DrdPolicy* policy);
int drwaadd(void* wl, const char* const* words, int count);
int drwapopulate(void* wl);
int drwaclose(void* wl, std::int32_t code);
int drwafree(void* wl);

// Slot 4: expands each of `count` query words by operation `op` (0
// wildcard over the index table, 1 soundex over the word table, 2 fuzzy
// and 3 stem through the expanders).  *result gets, for each word in the
// order given, the word itself, its expansions (none equal to it), then
// null; valid until the next call of slot 4, 5, 6 or 7.  For operation 0
// the word is the LIKE pattern.  0; 7 with nothing set when the result
// would exceed 8191 pointers, or for soundex with soundex off (10818
// pushed as a warning); 1 with the error pushed.
int drwaexp(void* wl, const char* const* words, int count, std::int32_t op, DrwaFilter* filter, const char*** result);

// Slot 5: the words of the word table after `word` (n > 0, ascending) or
// before it (n <= 0, descending), at most |n| of them, into out (room for
// |n| + 1 pointers) ended by null.  0; 1 with the error pushed.
int drwaw2r(void* wl, const char* word, std::int32_t n, DrwaFilter* filter, const char** out);

// Frees the query-side state (its cursors closed); 0 or 1 (51007 pushed).
int drwaqfree(DrwaWordList* wl);

// Error report of a failed database step: the database's message for the
// cursor's return code and the call it came from, on the handle's output
// stream (when it has one other than standard error) and on standard
// error.
void drwaevci(KernelHandle* kh, vci::LogonArea* lda, const vci::CursorArea* cda);

// Prints a diagnostic line of the word list on standard error.
void drwasay(KernelHandle* kh, const char* tmpl, std::initializer_list<plat::Arg> args = {});

// Pushes 51007 after printing `line` on standard error, then runs the
// error report.  Answers 1.
int drwadberr(DrwaWordList* wl, const vci::CursorArea* cda, const char* line, int srcline);

// Frees the population state (its cursors closed); 0 or 1 (51007 pushed).
int drwapopfree(DrwaWordList* wl);
