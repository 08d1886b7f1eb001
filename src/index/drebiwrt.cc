// The index write-out (drebiwrt): the finished posting lists of one flush
// of an indexing run go into the index table as array inserts, in one
// transaction; and its undo for a failed change run (drebiforget), which
// deletes the rows of the run's id ranges.
//
// The run hands its lists over portion by portion (at most the list-array
// size at a time).  Each portion is sorted longest list first and written in
// batches: a batch's list slots are as long as its first (longest) list, so
// every list of the batch fits its slot, and a batch holds as many rows as
// the write memory takes.  The write memory of M bytes holds one batch of n
// rows, each array on a 4-byte boundary:
//
//   +-----------+----------+----------+-----+-----------+------------------+
//   | n words   | n first_ | n docl-  | len | n lists   | 4 arrays of n    |
//   | of W bytes| doc (u32)| size(u32)| (4) | of L bytes| 16-bit lengths   |
//   +-----------+----------+----------+-----+-----------+------------------+
//                                      only when L > 65535
//
// n = (M - 24 - x - 4[L > 65535]) / ((W + L + 19) & ~3): the 19 bytes are a
// row's 4 + 4 + 8 bytes of numbers and lengths and 3 of alignment, the 24
// the alignment of the arrays.  When rounding makes the layout overrun the
// memory by x bytes, n is computed again with that x.  A list longer than
// 65535 bytes goes in alone, as a long value with its 4-byte length in
// front (external type 95), since the array's lengths are 16-bit; one
// longer than the write memory holds (a word that occurs some hundred
// thousand times in one large document) is laid out in memory of its own
// size instead, so that no document is too large to index.
//
// Index log: after the first batch the run's row gets the mid-flush flag
// 'Y' (committed with the rows); at the end event 'L' records the last
// document and the documents processed, and everything commits.  Any
// failure rolls the whole write-out back: none of its rows stays, and the
// index log keeps the state of the previous flush.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "index/drebi.h"
#include "kernel/drdobj.h"
#include "kernel/drue.h"
#include "lexer/words/drwa.h"
#include "platform/core/killstep.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebiwrt";
constexpr int kDrebiErrExecute = 50853;  // a delete of a failed run's rows failed (internal)

// Where the arrays of one batch lie in the write memory.
struct DrebiBatch {
  std::uint32_t n = 0;                         // rows
  std::uint32_t width = 0;                     // bytes of a word slot (W)
  std::uint32_t slot = 0;                      // bytes of a list slot (L)
  char* words = nullptr;                       // n words of W bytes
  std::uint32_t* firstdoc = nullptr;           // n first document ids
  std::uint32_t* doclsize = nullptr;           // n list lengths
  std::uint8_t* lenprefix = nullptr;           // the long value's 4-byte length (L > 65535 only)
  std::uint8_t* lists = nullptr;               // n lists of L bytes
  std::uint16_t* lengths[kDrebiColumns] = {};  // 16-bit lengths of each column
  std::vector<std::uint8_t> own;               // a long list's memory when the write memory cannot hold it
};

constexpr std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

// Rows of a batch whose first list is `slot` bytes long, and their layout.
// Answers 0, or 1 with 50600 when not one row fits.
int layout(DrebiIndexer* ix, std::uint32_t width, std::uint32_t slot, std::uint32_t left, DrebiBatch* b) {
  std::size_t memory = static_cast<std::size_t>(ix->write_memory);
  std::uint8_t* base = ix->memory;
  const bool islong = slot > kDrebiLongList;
  const std::size_t unit = (static_cast<std::size_t>(width) + slot + 19) & ~static_cast<std::size_t>(3);
  // A long list goes in alone: when the write memory cannot hold its row,
  // the row gets memory of its own (room for the fixed part, one unit and
  // every array's alignment).
  const std::size_t alone = 24 + 4 + unit + align4(width) + 12 + align4(slot) + 4 * kDrebiColumns;
  if (islong && memory < alone) {
    b->own.resize(alone);
    base = b->own.data();
    memory = alone;
  }
  std::size_t over = 0;
  for (;;) {
    const std::size_t fixed = 24 + over + (islong ? 4 : 0);
    std::size_t n = memory > fixed ? (memory - fixed) / unit : 0;
    // The lengths are 16-bit, so a batch holds at most 65535 rows.
    n = std::min<std::size_t>(n, 0xFFFF);
    if (n == 0)
      return druepushint(ix->kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                         {plat::arg_text("write memory"), plat::arg_int(ix->write_memory),
                          plat::arg_int(static_cast<std::int32_t>(slot))});
    if (islong) n = 1;
    n = std::min<std::size_t>(n, left);
    std::size_t off = 0;
    const std::size_t words = off;
    off = align4(off + n * width);
    const std::size_t firstdoc = off;
    off += 4 * n;
    const std::size_t doclsize = off;
    off += 4 * n;
    const std::size_t prefix = off;
    if (islong) off += 4;
    const std::size_t lists = off;
    off = align4(off + n * slot);
    std::size_t lengths[kDrebiColumns];
    for (std::size_t& l : lengths) {
      l = off;
      off = align4(off + 2 * n);
    }
    if (off > memory) {
      over = off - memory;
      continue;
    }
    b->n = static_cast<std::uint32_t>(n);
    b->width = width;
    b->slot = slot;
    b->words = reinterpret_cast<char*>(base + words);
    b->firstdoc = reinterpret_cast<std::uint32_t*>(base + firstdoc);
    b->doclsize = reinterpret_cast<std::uint32_t*>(base + doclsize);
    b->lenprefix = islong ? base + prefix : nullptr;
    b->lists = base + lists;
    for (int c = 0; c < kDrebiColumns; ++c) b->lengths[c] = reinterpret_cast<std::uint16_t*>(base + lengths[c]);
    return 0;
  }
}

// Sorts the `count` lists of a portion longest first, lists of one length
// in the order given, through `spare` (as many entries).  Nearly every
// list is shorter than kShortList bytes: those are placed by a counting
// sort over their lengths, which reads each list's length twice, where a
// comparison sort reads it at every comparison; the few longer ones by a
// stable sort of their own, ahead of them.
constexpr std::uint32_t kShortList = 256;

void longestfirst(DrebiList* lists, DrebiList* spare, std::uint32_t count) {
  std::uint32_t at[kShortList] = {};  // lists of each short length, then where the next one goes
  std::uint32_t longer = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = lists[i].writer->length;
    if (length < kShortList)
      ++at[length];
    else
      ++longer;
  }
  std::uint32_t next = longer;
  for (std::uint32_t length = kShortList; length-- > 0;) {
    const std::uint32_t n = at[length];
    at[length] = next;
    next += n;
  }
  std::uint32_t placed = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = lists[i].writer->length;
    spare[length < kShortList ? at[length]++ : placed++] = lists[i];
  }
  std::stable_sort(spare, spare + longer,
                   [](const DrebiList& a, const DrebiList& b) { return a.writer->length > b.writer->length; });
  std::copy(spare, spare + count, lists);
}

// Puts the `count` lists of a batch in word order.  Its rows then lie in
// the table in the order of the unique index, run by run, so that a scan
// in index order (the optimizer's, with a seek from the index to each
// row) reads the table's pages from a run's start to its end, a few runs
// at a time, instead of one page at random per row.
// Each word is keyed by its first 8 bytes as one number (most significant
// byte first, as the bytes compare; 0 past its end).  The keys are sorted
// by a radix sort, a byte at a time from the least significant on (a pass
// whose byte is the same in every key is left out): a comparison sort
// would branch unpredictably at each of its n log n comparisons.  Words
// whose 8 bytes agree and go on are then ordered by the rest, run by run,
// through `spare` (as many entries).
void inwordorder(DrebiList* lists, DrebiList* spare, std::uint32_t count) {
  struct Keyed {
    std::uint64_t head;  // the word's first 8 bytes, the first most significant, 0 past its end
    std::uint32_t at;    // its list's place in the batch
  };
  std::vector<Keyed> keys(count);
  std::vector<Keyed> other(count);
  std::uint32_t seen[8][256] = {};  // keys with each value of each byte, the least significant first
  // The words lie all over the batch's memory: each is fetched into the
  // cache kWordAhead lists before its key is made.
  constexpr std::uint32_t kWordAhead = 16;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (i + kWordAhead < count) __builtin_prefetch(lists[i + kWordAhead].word);
    const auto* w = reinterpret_cast<const unsigned char*>(lists[i].word);
    std::uint64_t head = 0;
    for (int k = 0; k < 8 && w[k] != 0; ++k) head |= static_cast<std::uint64_t>(w[k]) << (56 - 8 * k);
    keys[i] = Keyed{head, i};
    for (int b = 0; b < 8; ++b) ++seen[b][(head >> (8 * b)) & 0xFF];
  }
  Keyed* from = keys.data();
  Keyed* to = other.data();
  for (int b = 0; b < 8 && count > 1; ++b) {
    const int shift = 8 * b;
    std::uint32_t* at = seen[b];
    if (at[(from[0].head >> shift) & 0xFF] == count) continue;
    std::uint32_t next = 0;
    for (std::uint32_t& n : std::span<std::uint32_t, 256>(at, 256)) {
      const std::uint32_t here = n;
      n = next;
      next += here;
    }
    for (std::uint32_t i = 0; i < count; ++i) to[at[(from[i].head >> shift) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  // Equal heads ending in 0 are equal words; else the rest decides.
  for (std::uint32_t i = 0; i < count;) {
    std::uint32_t j = i + 1;
    while (j < count && from[j].head == from[i].head) ++j;
    if (j - i > 1 && (from[i].head & 0xFF) != 0)
      std::sort(from + i, from + j, [lists](const Keyed& a, const Keyed& b) {
        return std::strcmp(lists[a.at].word + 8, lists[b.at].word + 8) < 0;
      });
    i = j;
  }
  for (std::uint32_t i = 0; i < count; ++i) spare[i] = lists[from[i].at];
  std::copy(spare, spare + count, lists);
}

// Copies the batch's lists and words into the write memory; each list's
// writer is left a new, empty writer.
int fill(DrebiIndexer* ix, const DrebiRun* run, const DrebiList* lists, DrebiBatch* b) {
  KernelHandle* kh = ix->kh;
  // The writers lie all over the batch's memory and the lists come in word
  // order: each writer is fetched into the cache kWriterAhead lists before
  // its copy, and the head of its piece chain (which the copy opens first)
  // kChainAhead lists before, once the writer is there.
  constexpr std::uint32_t kWriterAhead = 16;
  constexpr std::uint32_t kChainAhead = 8;
  for (std::uint32_t i = 0; i < b->n; ++i) {
    if (i + kWriterAhead < b->n) __builtin_prefetch(lists[i + kWriterAhead].writer);
    if (i + kChainAhead < b->n) __builtin_prefetch(lists[i + kChainAhead].writer->chain);
    std::uint32_t length = 0;
    std::uint32_t first = 0;
    const int before = druecount(kh);
    std::span<std::uint8_t> dest(b->lists + static_cast<std::size_t>(i) * b->slot, b->slot);
    if (drebcflat(kh, run->lm, lists[i].writer, run->scheme, dest, &length, &first) != 0) {
      if (druecount(kh) == before)
        druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                    {plat::arg_text("empty posting list"), plat::arg_text(lists[i].word)});
      return 1;
    }
    drebcsetup(lists[i].writer);
    char* word = b->words + static_cast<std::size_t>(i) * b->width;
    const std::size_t wlen = langcopy(kh->lang, word, b->width, lists[i].word);
    b->firstdoc[i] = first;
    b->doclsize[i] = length;
    b->lengths[0][i] = static_cast<std::uint16_t>(wlen);
    b->lengths[1][i] = 4;
    b->lengths[2][i] = 4;
    b->lengths[3][i] = static_cast<std::uint16_t>(length);
  }
  return 0;
}

// Inserts the batch: an array insert of n rows, or one long row.
int insert(DrebiIndexer* ix, DrebiBatch* b) {
  KernelHandle* kh = ix->kh;
  vci::CursorArea* cda = ix->cda;
  if (b->lenprefix != nullptr) {
    // One list over 65535 bytes: its 4-byte length directly before its
    // bytes, bound as a long value of that length.
    const std::uint32_t length = b->doclsize[0];
    std::memcpy(b->lenprefix, &length, 4);
    const std::int32_t sizes[kDrebiColumns] = {static_cast<std::int32_t>(b->width), 4, 4,
                                               static_cast<std::int32_t>(length + 4)};
    void* const values[kDrebiColumns] = {b->words, b->firstdoc, b->doclsize, b->lenprefix};
    DrudTable* t = &ix->table;
    t->columns = ix->longcolumns;
    const int rc = drudbind(kh, t, ix->binds, sizes, values, cda);
    t->columns = ix->columns;
    return rc;
  }
  const std::int32_t sizes[kDrebiColumns] = {static_cast<std::int32_t>(b->width), 4, 4,
                                             static_cast<std::int32_t>(b->slot)};
  void* const values[kDrebiColumns] = {b->words, b->firstdoc, b->doclsize, b->lists};
  // The words go in as fixed-width text of the lengths langcopy gave in
  // fill() (each is followed by its NUL within its slot, so the bound text
  // is the same as the NUL-terminated string's): no row's word is measured
  // again.
  for (int c = 0; c < kDrebiColumns; ++c) {
    const std::int32_t type = c == 0 ? vci::kExtChar : ix->columns[c].exttype;
    if (VBNDRA(cda, ix->binds[c].text, ix->binds[c].length, values[c], sizes[c], type, -1, nullptr, b->lengths[c]) != 0)
      return druedb(kh, cda->return_code);
  }
  if (VEXN(cda, static_cast<int>(b->n), 0) != 0) return druedb(kh, cda->return_code);
  return 0;
}

// Hands the batch's words to the word list's add operation, at most 255 a
// call, in batch order.
int addwords(void* wordlist, const DrebiBatch* b) {
  const char* group[kDrebiWordGroup];
  auto add = drdslot<DrwaAddFn>(wordlist, kDrdClassWordList, 2);
  for (std::uint32_t i = 0; i < b->n;) {
    int k = 0;
    for (; k < kDrebiWordGroup && i < b->n; ++k, ++i) group[k] = b->words + static_cast<std::size_t>(i) * b->width;
    if (add(wordlist, group, k) != 0) return 1;
  }
  return 0;
}

// Every portion of the run, batch by batch.
int writeall(DrebiIndexer* ix, const DrebiRun* run, void* wordlist, DrudLog* log) {
  KernelHandle* kh = ix->kh;
  if (ix->state == 0) return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("indexer not bound")});
  if (drebimemory(ix) != 0) return 1;
  if (run->width == 1 || run->width > kDrebiWordMax + 1)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                       {plat::arg_text("word width"), plat::arg_int(static_cast<std::int32_t>(run->width))});
  if (ix->state != 2) {
    if (drudinsert(kh, &ix->table, ix->binds, ix->stmt, static_cast<std::size_t>(ix->statement), ix->cda) != 0)
      return 1;
    ix->state = 2;
  }
  const bool words = wordlist != nullptr && static_cast<DrdWordListTemplate*>(wordlist)->mode == 5;
  bool flagged = false;
  for (bool last = false; !last;) {
    std::uint16_t count = 0;
    const int rc = run->next(run->source, ix->lists, static_cast<std::uint16_t>(ix->list_array), &count);
    if (rc == 1) return 1;
    last = rc == 2;
    if (count == 0) break;
    longestfirst(ix->lists, ix->spare, count);
    std::uint32_t width = run->width;
    if (width == 0) {
      for (std::uint16_t i = 0; i < count; ++i)
        width = std::max<std::uint32_t>(width, static_cast<std::uint32_t>(std::strlen(ix->lists[i].word)) + 1);
      if (width > kDrebiWordMax + 1)
        return druepushint(
            kh, 0, kDrgInternal, 2, kSrc, __LINE__,
            {plat::arg_text("word longer than 64 bytes"), plat::arg_int(static_cast<std::int32_t>(width))});
    }
    for (std::uint32_t done = 0; done < count;) {
      DrebiBatch b;
      if (layout(ix, width, ix->lists[done].writer->length, count - done, &b) != 0) return 1;
      inwordorder(ix->lists + done, ix->spare, b.n);
      if (fill(ix, run, ix->lists + done, &b) != 0) return 1;
      if (insert(ix, &b) != 0) return 1;
      if (!flagged) {
        log->event = 'Y';
        if (drudlogupd(kh, kh->request_heap, log) != 0) return 1;
        flagged = true;
      }
      plat::killstep("rows-inserted");
      if (words && addwords(wordlist, &b) != 0) return 1;
      done += b.n;
    }
  }
  return 0;
}

}  // namespace

int drebirows(DrebiIndexer* ix, std::uint32_t width, std::uint32_t slot, std::uint32_t left, std::uint32_t* n) {
  DrebiBatch b;
  if (layout(ix, width, slot, left, &b) != 0) return 1;
  *n = b.n;
  return 0;
}

int drebiforget(void* indexer, std::uint32_t first, std::uint32_t count) {
  auto* ix = static_cast<DrebiIndexer*>(indexer);
  KernelHandle* kh = ix->kh;
  if (count == 0) return 0;
  if (ix->state == 0 || ix->table.name == nullptr)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("indexer not bound")});
  // The names are the indexer's own (the policy's owner and id), never
  // outside input; the ids travel as binds.
  const std::string sql = std::string("delete from ") + ix->table.name + " where " + ix->table.columns[1].name +
                          " between :lowerid and :upperid";
  std::uint32_t range[2] = {first, first + (count - 1)};
  vci::CursorArea cda{};
  int rc = VOPEN(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, sql.c_str());
  if (rc == 0) rc = VBNDRV(&cda, ":lowerid", -1, &range[0], 4, vci::kExtUnsigned);
  if (rc == 0) rc = VBNDRV(&cda, ":upperid", -1, &range[1], 4, vci::kExtUnsigned);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (cda.cursor != nullptr) VCLOSE(&cda);
  if (rc != 0) {
    const std::string from = std::to_string(first);
    return druedbint(kh, kDrebiErrExecute, 2, kSrc, __LINE__, rc,
                     {plat::arg_text(ix->table.name), plat::arg_text(from.c_str())});
  }
  return 0;
}

int drebiwrt(DrebiIndexer* ix, const DrebiRun* run, void* wordlist) {
  KernelHandle* kh = ix->kh;
  DrudLog log{run->policy, run->operation, 'P', run->run, run->server, 'P', nullptr, 0};
  int rc = writeall(ix, run, wordlist, &log);
  if (rc == 0) {
    plat::killstep("lists-written");
    log.event = 'L';
    log.key = run->lastkey != nullptr ? run->lastkey : "";
    log.count = run->processed;
    rc = drudlogupd(kh, kh->request_heap, &log);
  }
  // A two-table optimization copies the current table once: a write-out
  // committed after its begin would vanish at its switch of tables.  In a
  // change run (not logged) the check runs inside this transaction, which
  // holds the database's write lock since its first row, so the holder's
  // begin is either seen here or comes after this commit (and its copy
  // then reads these rows).  A logged run's 'L' update above has already
  // committed the rows; the hold such a run takes at its start
  // (drebihold.h) refuses every two-table optimization until it ends.
  std::int32_t holder = 0;
  if (rc == 0 && drebiheld(kh, ix->policy, &holder) != 0) rc = 1;
  if (rc == 0 && holder != 0) {
    char name[kDrebiNameSize * 2];
    std::snprintf(name, sizeof name, "%d", ix->policy);
    rc = druepush(kh, 0, kDrebiErrHeld, plat::kKindError, {plat::arg_text(name), plat::arg_int(holder)});
  }
  if (rc == 0 && vcicommit(kh->connection) != 0) rc = druedb(kh, kh->connection->return_code);
  if (rc != 0) vcirollback(kh->connection);
  if (rc == 0) plat::killstep("write-committed");
  return rc;
}
