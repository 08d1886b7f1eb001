// The indexing loop (dreup): one indexing run over the documents the
// policy's lexer delivers.
//
// Each new or replaced document gets the next document id of the ranges
// the run reserves through the doc id manager (drebd.h); its tokens are
// inverted into one posting-list writer per word (drebc.h), the writers
// living in the word table (dreupw.h), their further pieces in one list
// manager.  The
// lists go to the write-out (drewrite.h) whenever a batch is flushed:
// memory above the limit (measured every 256 documents), memory above 16
// times the limit (measured after every document: large documents), the
// reserved ids used up, or the end of the documents.  A word whose list passes 32768
// bytes is written out between documents at once: the loop notes such a
// word when its list passes that length, so the write takes the noted
// words alone, whatever the number of other words in the batch.
//
// Per occurrence of an ordinary word the loop records its position (every
// indexed token counts, stop words included, from 1 in each document) and
// two attached lists: list 1 the stop-word numbers met since the previous
// word, list 2 those met before the next word (at most 32 each).  Stop
// words have no list of their own.  Without positions (mode 0) each
// occurrence of a word in a document is recorded as the next number of
// that word in the document, with no attached lists, so the index still
// holds every document of a word and its count.
//
// Keys: the new-key list maps entry j to the first id of the batch's range
// + j; removed and replaced documents join the removed-key list.  Both go
// to the doc id manager at the batch's flush, in the write-out's
// transaction before its rows (the removed keys first, so a replaced
// document's old mapping is gone before its new id is stored): a reader
// sees a replaced document's old mapping and rows or its new ones, and a
// run killed before that commit leaves the old.  A batch of removals
// alone commits them by themselves.  An unreadable document is named with
// its errors on the output stream (the first 100 of a run), queued for the
// service ("INDEX_SVC", status "E", the policy id and the key) and
// skipped; a change run keeps the version indexed before (the removal of
// its key is dropped), and the key is queued again in the policy's change
// queue (dmlq.requeue_key), so that the next sync reads the document
// again.  A severe error on the stack stops the run.  The write-out of a
// batch runs beside the lexing of the next, on a second connection of the
// session (README.md, "The write-out beside the lexing"), where one can
// be had.  Any failure aborts the run:
// the doc id manager removes the key mappings of the run's ranges, puts
// back those the run's deletes removed, and turns its reservations into
// deleted ids; a change run (log operation 'N') also has the write-out
// take back the rows it wrote (drewrite.h), so that it leaves the index
// as it found it.
#pragma once

#include <cstdint>

#include "index/drebc.h"
#include "index/drebd.h"
#include "index/dreupw.h"
#include "index/drewrite.h"
#include "kernel/dreul.h"
#include "kernel/drub.h"
#include "kernel/kernel_handle.h"
#include "lexer/drl.h"
#include "lexer/drwsa.h"

// Error numbers of the loop.
inline constexpr int kDreupErrMode = 10527;        // a mode other than 0 and 1
inline constexpr int kDreupErrOpcode = 51600;      // an operation code other than 1, 2, 3 (internal)
inline constexpr int kDreupErrTooMany = 51601;     // more documents than reserved ids (internal)
inline constexpr int kDreupErrUnread = 51610;      // (key) the document could not be read
inline constexpr int kDreupErrFailed = 51611;      // warning (count): documents of the run could not be read
inline constexpr int kDreupErrFailedMore = 51612;  // warning (count, named, others): the same, some not named

inline constexpr std::uint32_t kDreupHashSize = 49152;        // buckets of the order of a flush's lists
inline constexpr std::uint16_t kDreupFirstPiece = 16;         // first piece of a list's chain
inline constexpr int kDreupCheckEvery = 256;                  // documents between memory checks
inline constexpr std::uint32_t kDreupOverrun = 16;            // times the limit that flush at once
inline constexpr int kDreupIdList = 2048;                     // first room of the new-key and removed-key lists
inline constexpr std::uint32_t kDreupFixed = 16472;           // fixed memory counted for the state
inline constexpr std::uint32_t kDreupDefaultLimit = 2097152;  // memory limit of the engine's default
inline constexpr std::size_t kDreupKeySize = 260;             // buffer of the last document's key
inline constexpr std::int32_t kDreupNamed = 100;              // unreadable documents of a run named one by one

// Operation codes a lexer gives with a document.
inline constexpr std::int32_t kDreupOpNew = 1;
inline constexpr std::int32_t kDreupOpReplace = 2;
inline constexpr std::int32_t kDreupOpRemove = 3;

// The indexing state of one run.
struct DreupState {
  KernelHandle* kh;                    // kernel handle
  plat::Heap* heap;                    // heap of all the run's memory
  DreupwTable* words;                  // the batch's words with their writers
  DreupwEntry** walk;                  // the lists of the write in progress, in their order
  std::uint32_t nwalk;                 // entries of walk
  std::uint32_t walkpos;               // next entry of walk that dreupnext looks at
  DreupwEntry** bigs;                  // words whose lists passed 32768 bytes since the last write
  std::uint32_t nbig;                  // entries of bigs
  std::uint32_t bigroom;               // room of bigs
  std::uint64_t bigseen;               // word entries looked at to gather large lists, over the run
  DreulManager* lm;                    // list manager of the lists' further pieces
  DrubBuffer* keybuf;                  // copies of the batch's document keys
  std::uint32_t limit;                 // memory limit in bytes
  std::int32_t scheme;                 // coding scheme: 1 with 256 stop words or more
  const char** newkeys;                // keys of the batch's documents getting ids
  const char** delkeys;                // keys of the batch's removed and replaced documents
  std::int32_t nnew;                   // entries of newkeys
  std::int32_t ndel;                   // entries of delkeys
  std::int32_t newroom;                // entries newkeys has room for (it grows)
  std::int32_t delroom;                // entries delkeys has room for (it grows)
  std::uint32_t large;                 // pieces obtained past 32768 bytes since the last move
  std::uint8_t positions;              // 1: word positions are recorded (mode 1)
  std::uint8_t stopless;               // 1: the word table holds no stop word (dreupstop)
  std::uint32_t hashbytes;             // bytes counted for the word table (see memory() in dreup.cc)
  DreupLog log;                        // index-log fields, set by the engine after creation
  std::int32_t lastpairs;              // documents indexed since the last write-out (its 'L' count)
  char* lastkey;                       // key of the last indexed document (the running loop's buffer)
  int (*interrupt)(KernelHandle* kh);  // non-zero stops the run; null: never
  std::uint32_t expect;                // words of the batch handed to the write-out beside the loop (the
                                       //   next table's size)
};

// Makes the state: the key buffer, both key lists, then dreupreset with
// `stop`.  mode 0 or 1 (positions); anything else pushes 10527 with the
// mode.  0 with *out set; 1 with *out null.
int dreupcreate(KernelHandle* kh, plat::Heap* heap, DrwsaStopList* stop, int mode, std::uint32_t limit,
                DreupState** out);

// Frees the list manager, the word table, the key buffer, the key lists,
// the list of large lists and the state; everything is released even when a part fails.  0; 1.
int dreupfree(DreupState* s);

// Empties the batch: a new word table holding the stop words (dreupstop)
// and a new list manager.  0; 1.
int dreupreset(DreupState* s, DrwsaStopList* stop);

// Loads the stop words into the word table, word k with stop-word number k,
// and sets the scheme from their count.  0; 1.
int dreupstop(DreupState* s, DrwsaStopList* stop);

// Inverts the tokens of the lexer's current document, id `doc`.  0; 1.
int dreuptok(DreupState* s, DrlLexer* lexer, std::uint32_t doc);

// Runs the loop over every document of `lexer` (in index mode, bound):
// 2 when all documents are done (the run's reservations released), with
// the warning 51611 (51612 when more than 100) on the stack when some
// could not be read; 1 on failure, after the run was aborted.
int dreuprun(DreupState* s, const DrewriteOut* out, DrlLexer* lexer, void* wordlist, DrebdManager* dm,
             DrwsaStopList* stop);
