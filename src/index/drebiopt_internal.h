// The index optimizer's shared parts (private to src/index): the work
// record of one optimization, its rewrite entries, the array fetch of the
// optimizer's statements, the copy of a stored list into a writer, and the
// routines of each mode.
//
// One optimization (drebiopt, drebiopt.cc) makes the work record, runs the
// routine of its mode and frees everything again:
//
//   mode 1  drebigc   (drebigc.cc)  dead ids out of every row, in place
//   mode 2  drebicpt  (drebicp.cc)  the rows of the words a GROUP BY picks, merged in place
//   mode 3  drebicp2  (drebicp.cc)  every word merged into the alternate table
//   mode 4  drebicpl  (drebicp.cc)  as 3, dead ids dropped
//   mode 5  drebicpl  (drebicp.cc)  every word merged in place, dead ids dropped
//
// Writers: drebirow rewrites rows in place (deletes, then updates),
// drebiflush inserts into the alternate table; each commits its batch
// (drebisave), or, without ZYN_TERM_BATCH, keeps it in the open
// transaction until 65,536 rows are written, each batch under a savepoint
// that its failure goes back to.  In modes 2
// to 5 a word's rows are always written in one call, so a word is never
// split between two commits, and a restart after 1555 resumes at the first
// word that no call has written yet (DrebiWork::restart); mode 1 resumes at
// the last row it processed with nothing pending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "index/drebc.h"
#include "index/drebi.h"
#include "kernel/kernel_handle.h"
#include "platform/db/vci.h"

inline constexpr std::size_t kDrebiWordSlot = kDrebiWordMax + 1;  // a fetched word: 64 bytes and the NUL
inline constexpr int kDrebiSnapshot = 1555;                       // the database's "snapshot too old": restart the scan
inline constexpr int kDrebiNoRows = 1403;                         // end of the fetched rows
inline constexpr int kDrebiFetchMost = 32512;                     // row count x 65 may not pass this
inline constexpr int kDrebiFetchCap = 500;                        // the row count then (32512 / 65)
inline constexpr int kDrebiTargetRow = 60000;                     // compaction's target row size (mode 2's selection)
inline constexpr int kDrebiIntrRows = 1024;                       // rows between two interrupt polls
inline constexpr std::size_t kDrebiStmtSize = 2000;               // a formatted optimizer statement
inline constexpr std::int32_t kDrebiCommitRows = 65536;           // rows written between two commits (paced work)

// Error numbers of the optimizer (data/messages/drg-optimize.msg).
inline constexpr int kDrebiErrOverlap = 11490;   // (word, document) rows of a word overlap in ids
inline constexpr int kDrebiErrWordRows = 11492;  // (word, count) one word needs more entries than the array holds

// One rewrite entry: a row to update or delete in place, or a row to
// insert into the alternate table.
struct DrebiEntry {
  char word[kDrebiWordSlot];  // the word (the entry's own slot of the word buffer)
  std::uint32_t first_doc;    // first_doc of the row it replaces (in place), or of its first row merged
  DrebcWriter writer;         // its new list; an empty writer deletes the row
  DrebiEntry* nextfree;       // free chain of the entry array
};

// The work record of one optimization.
struct DrebiWork {
  char restart[kDrebiWordSlot];  // restart word: the first word not yet written; "" none
  std::uint32_t restart_doc;     // mode 1: first_doc of the last row processed in that word
  DrebiEntry* entries;           // attribute -3 entries
  DrebiEntry** pending;          // attribute -3 pointers: the entries of the batch, in order
  std::int32_t npending;         // pointers in use
  DrebiEntry* freelist;          // entries not in the batch
  std::int32_t capacity;         // attribute -3
  vci::CursorArea* cda;          // work cursor (modes 1, 2, 5): the delete statement
  int state;                     // 1 open, 6 the delete statement is parsed
  char low[kDrebiWordSlot];      // word range of the current partition (several servers)
  char high[kDrebiWordSlot];
  const std::uint32_t* dead;  // dead ids, ascending (modes 1, 4, 5), or null
  std::int32_t ndead;         // their count
  std::uint8_t* fetch;        // fetch memory, attribute -5 bytes
  std::int32_t servers;       // server count
  std::int32_t server;        // this server's number, from 1
  bool written;               // some batch of this optimization has been written
  bool paced;                 // batches commit together, every kDrebiCommitRows rows (drebisave)
  std::int32_t unsaved;       // rows of the batches written since the last commit
};

// An array fetch over the fetch memory: run by drebifetch.
struct DrebiFetch {
  vci::CursorArea* cda;  // the statement, executed
  std::uint32_t rows;    // rows per fetch
  std::uint32_t have;    // rows in the arrays
  std::uint32_t at;      // next row to hand out
  bool end;              // the last fetch reported the end
};

// The next fetched row: *row (OUT) its index in the arrays.  0; 2 no more
// rows; 3 the fetch answered 1555 (the scan must restart); 1 with the
// database's error pushed.
int drebifetch(KernelHandle* kh, DrebiFetch* f, std::uint32_t* row);

// Rows per fetch for rows of `unit` bytes in `memory` bytes less `fixed`:
// capped at 500 when rows x 65 passes 32512; 1 when `slot` passes 65535.
// 0 is internal error 50600 (answer 1).
int drebifrows(KernelHandle* kh, std::int64_t memory, std::int64_t fixed, std::int64_t unit, std::int64_t slot,
               std::uint32_t* rows, int line);

// Formats `tmpl` with the five texts (the current table and the column
// names) into buf (kDrebiStmtSize bytes): 50600 when it does not fit.
int drebistmt(DrebiIndexer* ix, const char* tmpl, char* buf, int line);

// Copies the documents of the stored list `bytes` (`length` bytes) from
// document `from` on into `w`, with all their occurrences, leaving out the
// ids in dead[0 .. ndead) (ascending; *di the walk's position, kept by the
// caller).  Each run of documents kept goes over as its stored nibbles,
// after a document delta of its own (drebcdoc, drebcraw): items are passed,
// not decoded and written again.  *last (OUT) the last document visited, copied or left out
// (unchanged when none),
// *kept and *removed (OUT, added to) the documents copied and left out.
int drebicopy(DrebiIndexer* ix, DreulManager* lm, DrebcWriter* w, const std::uint8_t* bytes, std::uint32_t length,
              std::uint32_t from, const std::uint32_t* dead, std::int32_t ndead, std::int32_t* di, std::uint32_t* last,
              std::int32_t* kept, std::int32_t* removed);

// The first index from `at` on whose id in dead[0 .. ndead) (ascending)
// is at or past `doc`; ndead when none.  Galloping: a walk over few ids
// stays short, a long one takes a binary search.
std::int32_t drebiseek(const std::uint32_t* dead, std::int32_t ndead, std::int32_t at, std::uint32_t doc);

// *any (OUT): a document of the stored list `bytes` (`length` bytes) is in
// dead[0 .. ndead) (ascending).  The documents are passed, never copied,
// and the walk stops at the first dead one.  0; 1 for a corrupt list.
int drebianydead(DrebiIndexer* ix, const std::uint8_t* bytes, std::uint32_t length, const std::uint32_t* dead,
                 std::int32_t ndead, bool* any);

// The whole word_info of the row (word, first_doc) of the current table,
// for a row longer than the fetch slots: into a buffer of the indexer's
// heap (*bytes, OUT; the caller frees it with drumfree).  0; 1.
int drebilong(DrebiIndexer* ix, const char* word, std::uint32_t first_doc, std::uint32_t length, std::uint8_t** bytes);

// A free entry of the work record, set up as (word, first_doc, a new
// writer) and appended to the batch: *out.  0; 1 with 11492 when every
// entry is in use.
int drebientry(DrebiIndexer* ix, DrebiWork* work, const char* word, std::uint32_t first_doc, DrebiEntry** out);

// Gives the batch's first `count` entries back to the free chain and
// moves the rest to the front.
void drebidone(DrebiWork* work, std::int32_t count);

// Gives the batch's last entry back to the free chain (a row that needs
// no rewrite).
void drebidrop(DrebiWork* work);

// True when a batch of `batch` words (0: no word count) holding `words`
// complete words and `bytes` bytes of lists read is to be written before
// the next word.  Without a word count a batch is bounded by the write
// memory's size in list bytes (and by the entry array, which the
// routines watch themselves).
bool drebibatchfull(const DrebiIndexer* ix, std::int32_t batch, std::int32_t words, std::int64_t bytes);

// The interrupt poll of the optimizer's row loops: 1 with nothing pushed
// once SIGINT or SIGTERM arrived while drebiintron was in force.
int drebiintr(KernelHandle* kh);

// A writer's batch begins: with paced work, a savepoint that its failure
// goes back to, so that the earlier batches of the open transaction stay.
// 0; 1 with the database's error pushed.
int drebibegin(DrebiIndexer* ix, DrebiWork* work);

// A writer's batch of `rows` rows ends: with `rc` 0 it is committed, or
// with paced work kept in the open transaction until the rows since the
// last commit reach kDrebiCommitRows; with `rc` 1 it is undone (paced: to
// its savepoint).  The answer: rc, or 1 when the commit fails.
int drebisave(DrebiIndexer* ix, DrebiWork* work, std::int32_t rows, int rc);

// Whether the entry's closed list holds no document (twice its length
// less its free nibbles below 2): such a list is deleted or left out, never
// written as a row.
bool drebiempty(const DrebiEntry* e);

// Mode routines and writers (see the file heads).
int drebigc(DrebiIndexer* ix, DreulManager* lm, const std::uint32_t* dead, std::int32_t ndead, DrebiWork* work,
            int variant, std::int32_t batch);
int drebirow(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width,
             DrebiWork* work);
int drebiflush(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width,
               DrudTable* table, DrebiWork* work);
int drebicpt(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t threshold, std::int32_t batch);
int drebicp2(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t batch);
int drebicpl(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t batch, std::int32_t mode);

// The longest word of the batch's first `count` entries plus its NUL.
std::uint32_t drebiwidth(DrebiEntry* const* entries, std::int32_t count);
