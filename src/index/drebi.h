// The Base engine indexer (drebi): a policy's index table, its unique
// index, the write-out of an indexing run's posting lists and the LIKE
// expansion of patterns against the stored words.
//
// Index table "<owner>.DR_<id:5>_I1T<n>", n the policy's index suffix ('1'
// or '2'; the other number for the alternate table of a two-table
// optimization):
//
//   word_text  varchar2(64) not null  the word (external type 5)
//   first_doc  number(38) not null    smallest document id of the list (68)
//   doclsize   smallint               bytes of word_info (68)
//   word_info  long raw               the posting list (24; 95 when longer
//                                     than 65535 bytes: 4-byte length first)
//
// and its unique index "<owner>.DR_<id:5>_I1I<n>" on (word_text,
// first_doc).  A word has one row per write-out that held it; the rows of
// one word must never overlap in document ids (the optimizer and the
// readers rely on it): a write-out holds the documents of one batch, and
// the indexing loop flushes before it reserves a further id range, so a
// batch's ids lie in one range reserved for that run alone.
//
// The indexer is a sub-object of the Base engine: the engine makes it with
// drebicreate, binds it once and then calls its operations through the
// slots below.  A write-out is one transaction: every row of it and the
// index-log update 'L' commit together, and any failure rolls all of it
// back.
//
// Every operation answers 0 success or 1 failure with the error pushed,
// unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebc.h"
#include "kernel/drd.h"
#include "kernel/drdobj.h"
#include "kernel/drub.h"
#include "kernel/drud.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

// Error numbers of the indexer.
inline constexpr int kDrebiTooMany = 50400;  // a LIKE expansion passed its maximum (internal, the count)
inline constexpr int kDrebiErrHeld = 11491;  // (policy, session) a two-table optimization holds the policy

// Sizes.
inline constexpr int kDrebiWordMax = 64;                // longest word_text
inline constexpr int kDrebiPatternMax = 64;             // longest LIKE pattern (a longer one is refused)
inline constexpr std::uint32_t kDrebiLongList = 65535;  // longer lists go in alone, as type 95
inline constexpr int kDrebiWordGroup = 255;             // words handed to the word list per call
inline constexpr std::size_t kDrebiNameSize = 32;       // table, index and base names with the NUL
inline constexpr int kDrebiColumns = 4;                 // columns of the index table

// Tuning defaults (negative attribute codes of the engine preference).
inline constexpr std::int32_t kDrebiWriteMemory = 524288;   // -2: write memory bytes
inline constexpr std::int32_t kDrebiListArray = 8192;       // -3: lists per portion
inline constexpr std::int32_t kDrebiStatement = 512;        // -4: statement buffer bytes
inline constexpr std::int32_t kDrebiOptFetch = 1572864;     // -5: optimizer fetch memory
inline constexpr std::int32_t kDrebiOptFetchRow = 65535;    // -6: largest list fetched by optimization
inline constexpr std::int32_t kDrebiGcFetchRow = 65535;     // -7: largest list fetched by collection
inline constexpr std::int32_t kDrebiLikeFetch = 32760;      // -9: LIKE fetch array bytes
inline constexpr std::int32_t kDrebiLikeFetchUsed = 32512;  // most of -9 that is used

// ---------------------------------------------------------------------------
// What the write-out takes from an indexing run.
//
// The indexing loop owns its word hash and lists; at a flush it hands the
// indexer a DrebiRun.  The write-out asks `next` for the finished lists
// portion by portion (the loop's dreupnext), writes them, and leaves every
// list it wrote empty again (a new writer).

// One finished list: the word it belongs to and its writer (drebcend done).
struct DrebiList {
  const char* word;     // the word, NUL-terminated, at most 64 bytes
  DrebcWriter* writer;  // its finished list
};

// Hands over up to `max` finished lists into `out` (*count, OUT, the number
// placed).  0: more may follow; 2: this was the last portion; 1: failure
// with the error pushed.
using DrebiNextFn = int (*)(void* source, DrebiList* out, std::uint16_t max, std::uint16_t* count);

// The run as the write-out sees it.
struct DrebiRun {
  void* source;            // the run's state, given back to `next`
  DrebiNextFn next;        // the run's list walk
  DreulManager* lm;        // list manager holding the lists' pieces
  int scheme;              // coding scheme of the lists (0 or 1)
  std::uint32_t width;     // W: the longest word's length plus its terminator; 0: taken
                           //   from the words of each portion
  std::int32_t policy;     // index-log fields of the run: policy id,
  char operation;          //   operation letter ('N': nothing is logged),
  std::int32_t run;        //   run sequence,
  std::int32_t server;     //   server id
  const char* lastkey;     // text key of the last document of the batch (for 'L')
  std::int32_t processed;  // documents the batch processed (for 'L')
};

// The indexing loop's write operation (index/drewrite.h, DrewriteOut::write):
// drebiwrt over the loop's state, its lists taken with dreupnext and the
// index-log fields, last key and pair count read from the state.
struct DreupState;
int drebiwrite(void* indexer, DreupState* state, void* wordlist);

// The indexing loop's write-out beside it (index/drewrite.h,
// DrewriteOut::fork and unfork): an indexer of the same policy, table and
// scheme made and bound for the kernel handle `kh`, its cursor on that
// handle's connection; and its end.
int drebifork(void* indexer, KernelHandle* kh, void** out);
void drebiunfork(void* indexer);

// The indexing loop's undo of a failed change run (index/drewrite.h,
// DrewriteOut::undo): deletes the index-table rows whose first document
// lies in first .. first + count - 1, a range the run reserved for itself
// alone, so every such row is one of its write-outs' (a row's documents
// all lie in the range of its batch).  Does not commit.
int drebiforget(void* indexer, std::uint32_t first, std::uint32_t count);

// ---------------------------------------------------------------------------
// The indexer object.

struct DrebiIndexer;

// Operations, in slot order.
using DrebiBindFn = int (*)(DrebiIndexer* ix, std::int32_t policy, std::int32_t pref, std::int32_t positions,
                            std::int32_t stopwords);
using DrebiOpFn = int (*)(DrebiIndexer* ix);
using DrebiWriteFn = int (*)(DrebiIndexer* ix, const DrebiRun* run, void* wordlist);
using DrebiOptFn = int (*)(DrebiIndexer* ix, DreulManager* lm, std::int32_t servers, std::int32_t server,
                           const std::uint32_t* dead, std::int32_t ndead, std::int32_t mode, std::int32_t threshold);
using DrebiLikeFn = int (*)(DrebiIndexer* ix, const char* const* patterns, std::int32_t count, DrubBuffer* buf,
                            const char** words, std::int32_t* n, std::int32_t max);

struct DrebiOps {
  DrebiBindFn bind;     // slot 0  drebibnd
  DrebiOpFn create;     // slot 1  drebicrt: create the (alternate) table, replacing it
  DrebiWriteFn write;   // slot 2  drebiwrt: write a run's lists
  DrebiOpFn index;      // slot 3  drebicix: create the unique index, replacing it
  DrebiOpFn drop;       // slot 4  drebidrp
  DrebiOpFn truncate;   // slot 5  drebitrn
  DrebiOptFn optimize;  // slot 6  drebiopt: index optimization (drebiopt.cc)
  DrebiLikeFn like;     // slot 7  drebilik
  DrebiOpFn one;        // slot 8  drebione: 1, nothing pushed (not supported)
  DrebiOpFn release;    // slot 9  drebizero: 0
  DrebiOpFn destroy;    // slot 10 drebifree
};

struct DrebiIndexer {
  DrdTemplate head;                           // class 0, object 0, "Base engine indexer"
  DrebiOps ops;                               // the eleven operations
  KernelHandle* kh;                           // kernel handle
  plat::Heap* heap;                           // the engine's heap: everything below comes from it
  std::int32_t policy;                        // policy id
  std::int32_t pref;                          // engine preference
  std::int32_t positions;                     // engine attribute 1 (the indexing mode)
  int scheme;                                 // coding scheme: 1 when the stop list holds over 255 words
  char base[kDrebiNameSize];                  // "<owner>.DR_<id:5>_I1T"
  char name[kDrebiNameSize];                  // base name and the table number
  char altname[kDrebiNameSize];               // base name and the other number (alternate table)
  DrudColumn columns[kDrebiColumns + 1];      // the standard column table (word_info type 24)
  DrudColumn longcolumns[kDrebiColumns + 1];  // the same with word_info type 95
  DrudTable table;                            // the table description
  DrudTable alternate;                        // copy of `table` named `altname`
  DrudTable* alt;                             // &alternate during a two-table optimization, else null
  const char* index_tablespace;               // attribute 3
  const char* index_storage;                  // attribute 4
  const char* index_clause;                   // attribute 5
  vci::CursorArea* cda;                       // cursor on the connection
  int state;                                  // 0 closed, 1 open, 2 insert parsed, 7 optimizer update parsed
  DrudPlaceholder binds[kDrebiColumns + 1];   // placeholders of the insert
  char* stmt;                                 // statement buffer, -4 bytes
  std::uint8_t* memory;                       // write memory, -2 bytes (drebimemory)
  DrebiList* lists;                           // list array, -3 entries (drebimemory)
  DrebiList* spare;                           // the write-out's sort's second list array, -3 entries (drebimemory)
  std::int32_t write_memory;                  // -2
  std::int32_t list_array;                    // -3
  std::int32_t statement;                     // -4
  std::int32_t opt_fetch;                     // -5
  std::int32_t opt_row;                       // -6
  std::int32_t gc_row;                        // -7
  std::int32_t like_fetch;                    // -9
};

// Makes an unbound indexer in `heap` (zero-filled, template and operations
// set).  Null with 10900 pushed when memory runs out.
DrebiIndexer* drebicreate(KernelHandle* kh, plat::Heap* heap);

// Slot 0: binds the indexer to policy `policy` with the engine preference
// `pref` (its tuning attributes -9 .. -2 and its clause attributes 3 to 8),
// the indexing mode `positions` and the stop list's size `stopwords`:
// allocates the statement buffer, names the table and opens the cursor.
// Any failure frees what was made.
int drebibnd(DrebiIndexer* ix, std::int32_t policy, std::int32_t pref, std::int32_t positions, std::int32_t stopwords);

// The write memory and the two list arrays of a bound indexer, made (zero
// filled, at the sizes of -2 and -3) at the first call and kept until
// release: the write-out and the optimizer call it first, so a query never
// makes them.  0; 1 with 10900 pushed when memory runs out.
int drebimemory(DrebiIndexer* ix);

// Slot 1: creates the alternate table when one is set, else the policy's
// table; an existing table of that name is dropped first.
int drebicrt(DrebiIndexer* ix);

// Slot 2: writes the run's lists (see drebiwrt.cc); `wordlist` is the
// policy's word list (class 5) or null: in mode 5 it gets each batch's
// words.  One transaction; any failure rolls it back.
int drebiwrt(DrebiIndexer* ix, const DrebiRun* run, void* wordlist);

// Rows of one batch of the write-out whose first (longest) list is `slot`
// bytes, with words of `width` bytes (terminator included) and `left` lists
// still to write: *n (OUT).  0; 1 with 50600 when not one row fits the
// write memory.
int drebirows(DrebiIndexer* ix, std::uint32_t width, std::uint32_t slot, std::uint32_t left, std::uint32_t* n);

// Slot 3: creates the unique index on the (alternate) table, replacing one
// of that name.
int drebicix(DrebiIndexer* ix);

// Slots 4 and 5: drops / truncates the current table.
int drebidrp(DrebiIndexer* ix);
int drebitrn(DrebiIndexer* ix);

// Slot 6: index optimization in `mode` (1 garbage collection of the dead
// ids, 2 in-place compaction, 3 compaction into the alternate table, 4 as 3
// dropping the dead ids, 5 in-place compaction dropping them; others do
// nothing) as server `server` of `servers`; `dead` the ascending dead ids
// (modes 1, 4, 5) or null with `ndead` 0; `threshold` (percent) for mode 2.
// `lm` holds the writers' pieces.  Prints its progress on the handle's output
// stream (standard output, or a server's -log file), as the indexing loop does.
// 50600 for dead ids that disagree with their count or a server number
// above the count; the database's error; 1 with nothing further pushed
// when interrupted (drebiinterrupt).
int drebiopt(DrebiIndexer* ix, DreulManager* lm, std::int32_t servers, std::int32_t server, const std::uint32_t* dead,
             std::int32_t ndead, std::int32_t mode, std::int32_t threshold);

// Asks a running optimization to stop at its next interrupt poll (every
// 1024 rows): safe in a signal handler.  An optimization answers SIGINT and
// SIGTERM this way by itself while it runs.
void drebiinterrupt();

// The index-log row that holds a policy for a two-table optimization
// from its begin to its switch of tables: operation 'O', stage 'S', the
// holding session's audit id as server id, no end time while held.  A
// holder whose session is gone holds nothing.
inline constexpr char kDrebiHoldOperation = 'O';
inline constexpr char kDrebiHoldStage = 'S';

// *holder (OUT): the audit session id of another live session that holds
// policy `policy` for a two-table optimization, 0 when none does.  0; 1
// with the database's error.
int drebiheld(KernelHandle* kh, std::int32_t policy, std::int32_t* holder);

// Slot 7: the stored words matching any of `patterns` (LIKE patterns,
// upper-cased before use) into `words` (each copied into `buf`), *n (OUT)
// their number.  Patterns covered by a shorter prefix pattern are not
// queried.  50400 when more than `max` words match (the first `max` stay);
// a pattern longer than 64 bytes is refused with 50600 before any query.
int drebilik(DrebiIndexer* ix, const char* const* patterns, std::int32_t count, DrubBuffer* buf, const char** words,
             std::int32_t* n, std::int32_t max);

// Which patterns need a query: need[i] (OUT) 1 or 0 for patterns[i].  A
// prefix pattern (its first wildcard is a '%' in its last position) needs
// none when the pattern before it in sorted order is a prefix pattern too
// and is a prefix of it (its text without the '%').  0; 1 with 10900.
int drebilkflags(KernelHandle* kh, const char* const* patterns, std::int32_t count, std::uint8_t* need);

// Slots 8, 9, 10.
int drebione(DrebiIndexer* ix);
int drebizero(DrebiIndexer* ix);
int drebifree(DrebiIndexer* ix);

// Frees what the bind made (cursor closed first); the object stays.
int drebiclean(DrebiIndexer* ix);

// Sets (`on` true) or clears the alternate table of a two-table
// optimization: the table named with the other number.
void drebialt(DrebiIndexer* ix, bool on);

// The current table description: the alternate one when set.
inline DrudTable* drebitable(DrebiIndexer* ix) { return ix->alt != nullptr ? ix->alt : &ix->table; }
