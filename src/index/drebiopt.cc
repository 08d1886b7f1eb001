// The index optimizer's dispatch (drebiopt, the indexer's slot 6) and the
// parts every mode shares: the work record, the array fetch, the copy of a
// stored list, and the two writers, drebirow (rows rewritten in place) and
// drebiflush (rows inserted into the alternate table).
//
// Memory.  The fetch memory (attribute -5 bytes) holds the fetched rows of
// a mode's statements; the write memory (attribute -2, the write-out's)
// holds one batch of a writer.  drebirow lays out, each array on a 4-byte
// boundary:
//
//   deletes  n words of W | n first_doc | 2 arrays of n 16-bit lengths
//   updates  n words of W | n old first_doc | n first_doc | n doclsize |
//            [4-byte length] | n lists of L | 5 arrays of n 16-bit lengths
//
// n = (M - 12) / ((W + 11) & ~3) for deletes and (M - 30 - 4[L > 65535]) /
// ((W + L + 25) & ~3) for updates, cut to 32512 / max(W, 22) and to the
// entries left, and 1 for a list over 65535 bytes (bound alone as a long
// value with its length in front).  drebiflush lays out the write-out's
// batch (drebiwrt.cc) with M - 24.
//
// Updates run in descending first_doc within a word: a merged group takes
// the first remaining document of its rows as first_doc, which may be the
// old first_doc of a later row of the word; that row is deleted or moved on
// before (deletes run first, and a later row moves to a larger first_doc).
#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <vector>

#include "index/drebiopt_internal.h"
#include "kernel/dracn.h"
#include "kernel/drd.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/core/env.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebiopt";

// Names of the modes, printed at the start.
constexpr const char* kModeNames[] = {"Unnknown!",
                                      "Lazy Deletes",
                                      "In-place Compaction",
                                      "2-Table Compaction",
                                      "2-Table Lazy Deletes Compaction",
                                      "In-place Lazy Deletes Compaction"};

constexpr const char* kDelete = "delete %(1)s\n where word_text = :word_text\n   and first_doc = :first_doc";
constexpr const char* kUpdate =
    "update %(1)s\n   set first_doc = :first_doc,\n       doclsize  = :doclsize,\n       word_info = :word_info\n"
    " where word_text = :word_text\n   and first_doc = :ofirst_doc";
// The savepoint of a paced writer's batch.
constexpr const char* kSavepoint = "DREBI_BATCH";
constexpr const char* kLongRow = "SELECT %(5)s\n  FROM %(1)s\n WHERE %(2)s = :thisterm\n   AND %(3)s = :this_fdoc";

// Set by SIGINT and SIGTERM while an optimization listens for them.
volatile std::sig_atomic_t g_interrupted = 0;

constexpr std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

int internal(KernelHandle* kh, int line, const char* what, std::int32_t value = 0) {
  return druepushint(kh, 0, kDrgInternal, 2, kSrc, line, {plat::arg_text(what), plat::arg_int(value)});
}

// The environment value `name` read as a number from its first 3
// characters; 0 when not set.
std::int32_t envnumber(const char* name) {
  char buf[64] = {};
  if (plat::platenv(name, buf, sizeof buf, nullptr) <= 0) return 0;
  return plat::platatoi(buf, 3);
}

// The garbage-collection variant ZYN_O1_OPT selects: '1' or '2' first.
int gcvariant() {
  char buf[64] = {};
  if (plat::platenv("ZYN_O1_OPT", buf, sizeof buf, nullptr) <= 0) return 0;
  return buf[0] == '1' ? 1 : buf[0] == '2' ? 2 : 0;
}

// Sort of a writer's pointers: empty lists first, then by length, longest
// first.
bool drebircmp(const DrebiEntry* a, const DrebiEntry* b) {
  const bool ea = drebiempty(a);
  const bool eb = drebiempty(b);
  if (ea != eb) return ea;
  return a->writer.length > b->writer.length;
}

// Puts entries[0 .. n) (no two of one word and first_doc) in word order,
// each word's rows by descending first_doc.  A batch comes in the scan's
// order (word ascending, first_doc ascending) but for garbage collection's
// variant 2: then reversing each word's rows is enough, and only another
// order is sorted (the sort was 1.5% of a mode 5 run's instructions).
void rowsinorder(KernelHandle* kh, DrebiEntry** entries, std::int32_t n) {
  bool scan = true;
  for (std::int32_t i = 1; i < n && scan; ++i) {
    const int c = langcmp(kh->lang, entries[i - 1]->word, entries[i]->word);
    scan = c < 0 || (c == 0 && entries[i - 1]->first_doc < entries[i]->first_doc);
  }
  if (!scan) {
    std::stable_sort(entries, entries + n, [kh](const DrebiEntry* a, const DrebiEntry* b) {
      const int c = langcmp(kh->lang, a->word, b->word);
      return c != 0 ? c < 0 : a->first_doc > b->first_doc;
    });
    return;
  }
  for (std::int32_t i = 0; i < n;) {
    std::int32_t j = i + 1;
    while (j < n && langcmp(kh->lang, entries[i]->word, entries[j]->word) == 0) ++j;
    std::reverse(entries + i, entries + j);
    i = j;
  }
}

// n rows of `unit` bytes in M - fixed bytes, capped as the Parts say.
std::uint32_t batchrows(std::int64_t memory, std::int64_t fixed, std::int64_t unit, std::uint32_t width,
                        std::uint32_t left) {
  std::int64_t n = memory > fixed ? (memory - fixed) / unit : 0;
  n = std::min<std::int64_t>(n, 0xFFFF);
  const std::int64_t cell = std::max<std::int64_t>(width, 22);
  if (n * cell > kDrebiFetchMost) n = kDrebiFetchMost / cell;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(n, left));
}

// Deletes the rows of entries[0 .. count), in batches.
int deleterows(DrebiIndexer* ix, DrebiEntry** entries, std::int32_t count, std::uint32_t width, DrebiWork* work) {
  KernelHandle* kh = ix->kh;
  if (count == 0) return 0;
  if (work->cda == nullptr) return internal(kh, __LINE__, "no work cursor");
  if (work->state != 6) {
    char sql[kDrebiStmtSize];
    if (drufmt(kh->formatter, sql, sizeof sql, kDelete, {plat::arg_text(drebitable(ix)->name)}) < 0)
      return internal(kh, __LINE__, "delete statement");
    if (VPARSE(work->cda, sql) != 0) return druedbint(kh, kDrgInternal, 2, kSrc, __LINE__, work->cda->return_code);
    work->state = 6;
  }
  const std::int64_t memory = ix->write_memory;
  for (std::int32_t done = 0; done < count;) {
    const std::uint32_t n = batchrows(memory, 12, static_cast<std::int64_t>((width + 11) & ~3u), width,
                                      static_cast<std::uint32_t>(count - done));
    if (n == 0) return internal(kh, __LINE__, "write memory", ix->write_memory);
    std::size_t off = 0;
    char* words = reinterpret_cast<char*>(ix->memory);
    off = align4(n * width);
    auto* firsts = reinterpret_cast<std::uint32_t*>(ix->memory + off);
    off += 4 * n;
    auto* wlen = reinterpret_cast<std::uint16_t*>(ix->memory + off);
    off = align4(off + 2 * n);
    auto* flen = reinterpret_cast<std::uint16_t*>(ix->memory + off);
    off = align4(off + 2 * n);
    if (off > static_cast<std::size_t>(memory)) return internal(kh, __LINE__, "write memory", ix->write_memory);
    for (std::uint32_t i = 0; i < n; ++i) {
      const DrebiEntry* e = entries[done + static_cast<std::int32_t>(i)];
      wlen[i] =
          static_cast<std::uint16_t>(langcopy(kh->lang, words + static_cast<std::size_t>(i) * width, width, e->word));
      firsts[i] = e->first_doc;
      flen[i] = 4;
    }
    vci::CursorArea* cda = work->cda;
    if (VBNDRA(cda, ":word_text", -1, words, static_cast<std::int32_t>(width), vci::kExtString, -1, nullptr, wlen) !=
            0 ||
        VBNDRA(cda, ":first_doc", -1, firsts, 4, vci::kExtUnsigned, -1, nullptr, flen) != 0 ||
        VEXN(cda, static_cast<int>(n), 0) != 0)
      return druedb(kh, cda->return_code);
    done += static_cast<std::int32_t>(n);
  }
  return 0;
}

// The arrays of one batch of rows in the indexer's memory, in the
// write-out's layout (drebiwrt.cc): the words, the old first ids (updates
// only), the first ids, the sizes, a long list's length prefix, the lists
// of `slot` bytes each, and a length array per bound column.
struct BatchRows {
  char* words = nullptr;
  std::uint32_t* olds = nullptr;
  std::uint32_t* firsts = nullptr;
  std::uint32_t* sizes = nullptr;
  std::uint8_t* prefix = nullptr;
  std::uint8_t* lists = nullptr;
  std::uint16_t* lens[5] = {};
};

// Lays out `n` rows (with the old first ids when `olds`) in the indexer's
// memory; false when they need more than `memory` bytes.  A list over
// 65535 bytes is a row alone; when the write memory cannot hold it (a word
// some hundred thousand times in one large document), the row is laid out
// in `own`, made as large as it needs.
bool layrows(DrebiIndexer* ix, std::uint32_t n, std::uint32_t width, std::uint32_t slot, bool olds, int columns,
             std::int64_t memory, BatchRows* b, std::vector<std::uint8_t>* own) {
  std::uint8_t* base = ix->memory;
  auto at = [&base](std::size_t off) { return base + off; };
  std::size_t off = 0;
  off = align4(n * width);
  const std::size_t oldsat = off;
  if (olds) off += 4 * n;
  const std::size_t firstsat = off;
  off += 4 * n;
  const std::size_t sizesat = off;
  off += 4 * n;
  const std::size_t prefixat = off;
  if (slot > kDrebiLongList) off += 4;
  const std::size_t listsat = off;
  off = align4(off + static_cast<std::size_t>(n) * slot);
  std::size_t lensat[5] = {};
  for (int c = 0; c < columns; ++c) {
    lensat[c] = off;
    off = align4(off + 2 * n);
  }
  if (off > static_cast<std::size_t>(memory)) {
    if (n != 1 || slot <= kDrebiLongList) return false;
    own->resize(off);
    base = own->data();
  }
  b->words = reinterpret_cast<char*>(at(0));
  if (olds) b->olds = reinterpret_cast<std::uint32_t*>(at(oldsat));
  b->firsts = reinterpret_cast<std::uint32_t*>(at(firstsat));
  b->sizes = reinterpret_cast<std::uint32_t*>(at(sizesat));
  b->prefix = at(prefixat);
  b->lists = at(listsat);
  for (int c = 0; c < columns; ++c) b->lens[c] = reinterpret_cast<std::uint16_t*>(at(lensat[c]));
  return true;
}

// Writes entry `e` into row `i` of `b`: its word (with the word column's
// length), its list flattened into the row's slot, the list's first id and
// size; the entry's writer is made ready for reuse.  1 on a failure, on
// the error stack.
int fillrow(DrebiIndexer* ix, DreulManager* lm, DrebiEntry* e, std::uint32_t i, std::uint32_t width, std::uint32_t slot,
            BatchRows* b) {
  KernelHandle* kh = ix->kh;
  b->lens[0][i] =
      static_cast<std::uint16_t>(langcopy(kh->lang, b->words + static_cast<std::size_t>(i) * width, width, e->word));
  std::uint32_t length = 0;
  std::uint32_t first = 0;
  std::span<std::uint8_t> dest(b->lists + static_cast<std::size_t>(i) * slot, slot);
  if (drebcflat(kh, lm, &e->writer, ix->scheme, dest, &length, &first) != 0) {
    if (druecount(kh) == 0) internal(kh, __LINE__, "empty posting list");
    return 1;
  }
  drebcsetup(&e->writer);
  b->firsts[i] = first;
  b->sizes[i] = length;
  return 0;
}

// Updates the rows of entries[0 .. count) with their new lists, in batches.
int updaterows(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width) {
  KernelHandle* kh = ix->kh;
  if (count == 0) return 0;
  if (ix->state != 7) {
    char sql[kDrebiStmtSize];
    if (drufmt(kh->formatter, sql, sizeof sql, kUpdate, {plat::arg_text(drebitable(ix)->name)}) < 0)
      return internal(kh, __LINE__, "update statement");
    if (VPARSE(ix->cda, sql) != 0) return druedbint(kh, kDrgInternal, 2, kSrc, __LINE__, ix->cda->return_code);
    ix->state = 7;
  }
  const std::int64_t memory = ix->write_memory;
  for (std::int32_t done = 0; done < count;) {
    std::uint32_t slot = 0;
    for (std::int32_t i = done; i < count; ++i) slot = std::max(slot, entries[i]->writer.length);
    const bool islong = slot > kDrebiLongList;
    std::uint32_t n = batchrows(memory, 30 + (islong ? 4 : 0), static_cast<std::int64_t>((width + slot + 25) & ~3u),
                                width, static_cast<std::uint32_t>(count - done));
    if (islong) n = 1;
    if (n == 0) return internal(kh, __LINE__, "write memory", ix->write_memory);
    std::uint32_t l = 0;
    for (std::uint32_t i = 0; i < n; ++i) l = std::max(l, entries[done + static_cast<std::int32_t>(i)]->writer.length);
    slot = l;
    BatchRows b;
    std::vector<std::uint8_t> own;
    if (!layrows(ix, n, width, slot, true, 5, memory, &b, &own))
      return internal(kh, __LINE__, "write memory", ix->write_memory);
    for (std::uint32_t i = 0; i < n; ++i) {
      DrebiEntry* e = entries[done + static_cast<std::int32_t>(i)];
      b.olds[i] = e->first_doc;
      if (fillrow(ix, lm, e, i, width, slot, &b) != 0) return 1;
      b.lens[1][i] = 4;
      b.lens[2][i] = 4;
      b.lens[3][i] = 4;
      b.lens[4][i] = static_cast<std::uint16_t>(b.sizes[i]);
    }
    char* words = b.words;
    std::uint32_t* olds = b.olds;
    std::uint32_t* firsts = b.firsts;
    std::uint32_t* sizes = b.sizes;
    std::uint8_t* prefix = b.prefix;
    std::uint8_t* lists = b.lists;
    std::uint16_t* const* lens = b.lens;
    vci::CursorArea* cda = ix->cda;
    int rc = 0;
    if (slot > kDrebiLongList) {
      std::memcpy(prefix, &sizes[0], 4);
      rc = VBNDRV(cda, ":word_text", -1, words, static_cast<std::int32_t>(width), vci::kExtString);
      if (rc == 0) rc = VBNDRV(cda, ":ofirst_doc", -1, olds, 4, vci::kExtUnsigned);
      if (rc == 0) rc = VBNDRV(cda, ":first_doc", -1, firsts, 4, vci::kExtUnsigned);
      if (rc == 0) rc = VBNDRV(cda, ":doclsize", -1, sizes, 4, vci::kExtUnsigned);
      if (rc == 0)
        rc = VBNDRV(cda, ":word_info", -1, prefix, static_cast<std::int32_t>(sizes[0] + 4), vci::kExtLongVarraw);
    } else {
      rc =
          VBNDRA(cda, ":word_text", -1, words, static_cast<std::int32_t>(width), vci::kExtString, -1, nullptr, lens[0]);
      if (rc == 0) rc = VBNDRA(cda, ":ofirst_doc", -1, olds, 4, vci::kExtUnsigned, -1, nullptr, lens[1]);
      if (rc == 0) rc = VBNDRA(cda, ":first_doc", -1, firsts, 4, vci::kExtUnsigned, -1, nullptr, lens[2]);
      if (rc == 0) rc = VBNDRA(cda, ":doclsize", -1, sizes, 4, vci::kExtUnsigned, -1, nullptr, lens[3]);
      if (rc == 0)
        rc = VBNDRA(cda, ":word_info", -1, lists, static_cast<std::int32_t>(slot), vci::kExtLongRaw, -1, nullptr,
                    lens[4]);
    }
    if (rc == 0) rc = VEXN(cda, static_cast<int>(n), 0);
    if (rc != 0) return druedb(kh, cda->return_code);
    done += static_cast<std::int32_t>(n);
  }
  return 0;
}

// Inserts entries[0 .. count) (none empty) into `table`, in batches.
int insertrows(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width,
               DrudTable* table) {
  KernelHandle* kh = ix->kh;
  if (ix->state != 2) {
    if (drudinsert(kh, table, ix->binds, ix->stmt, static_cast<std::size_t>(ix->statement), ix->cda) != 0) return 1;
    ix->state = 2;
  }
  for (std::int32_t done = 0; done < count;) {
    std::uint32_t n = 0;
    const std::uint32_t slot = entries[done]->writer.length;
    if (drebirows(ix, width, slot, static_cast<std::uint32_t>(count - done), &n) != 0) return 1;
    const std::int64_t cell = std::max<std::int64_t>(width, 22);
    if (static_cast<std::int64_t>(n) * cell > kDrebiFetchMost) n = static_cast<std::uint32_t>(kDrebiFetchMost / cell);
    BatchRows b;
    std::vector<std::uint8_t> own;
    if (!layrows(ix, n, width, slot, false, kDrebiColumns, ix->write_memory, &b, &own))
      return internal(kh, __LINE__, "write memory", ix->write_memory);
    for (std::uint32_t i = 0; i < n; ++i) {
      if (fillrow(ix, lm, entries[done + static_cast<std::int32_t>(i)], i, width, slot, &b) != 0) return 1;
      b.lens[1][i] = 4;
      b.lens[2][i] = 4;
      b.lens[3][i] = static_cast<std::uint16_t>(b.sizes[i]);
    }
    char* words = b.words;
    std::uint32_t* firsts = b.firsts;
    std::uint32_t* sizes = b.sizes;
    std::uint8_t* prefix = b.prefix;
    std::uint8_t* lists = b.lists;
    std::uint16_t* const* lens = b.lens;
    vci::CursorArea* cda = ix->cda;
    if (slot > kDrebiLongList) {
      std::memcpy(prefix, &sizes[0], 4);
      const std::int32_t bsizes[kDrebiColumns] = {static_cast<std::int32_t>(width), 4, 4,
                                                  static_cast<std::int32_t>(sizes[0] + 4)};
      void* const values[kDrebiColumns] = {words, firsts, sizes, prefix};
      DrudColumn* keep = table->columns;
      table->columns = ix->longcolumns;
      const int rc = drudbind(kh, table, ix->binds, bsizes, values, cda);
      table->columns = keep;
      if (rc != 0) return 1;
    } else {
      const std::int32_t bsizes[kDrebiColumns] = {static_cast<std::int32_t>(width), 4, 4,
                                                  static_cast<std::int32_t>(slot)};
      void* const values[kDrebiColumns] = {words, firsts, sizes, lists};
      for (int c = 0; c < kDrebiColumns; ++c)
        if (VBNDRA(cda, ix->binds[c].text, ix->binds[c].length, values[c], bsizes[c], ix->columns[c].exttype, -1,
                   nullptr, lens[c]) != 0)
          return druedb(kh, cda->return_code);
      if (VEXN(cda, static_cast<int>(n), 0) != 0) return druedb(kh, cda->return_code);
    }
    done += static_cast<std::int32_t>(n);
  }
  return 0;
}

// Steps over the documents of a stored list (scheme 0 or 1) by its
// selectors, decoding only the document deltas.
class DocWalk {
 public:
  DocWalk(const std::uint8_t* bytes, std::uint32_t length, int scheme)
      : bytes_(bytes), total_(2 * length), sels_(kDrebcSelectors[static_cast<std::size_t>(scheme)]) {}

  // The next document: *start the nibble of its delta, *items the first
  // nibble after it; the walk then stands at the next document's delta or
  // the end selector.  0; 2 at the end; 1 when the list is cut short or
  // does not start a document where one must start.
  int next(std::uint32_t* start, std::uint32_t* items) {
    if (p_ >= total_) return 1;
    const DrebcSelector s = sels_[nibble(p_)];
    if (s.cls == DrebcClass::kEnd) return 2;
    if (s.cls != DrebcClass::kDocument || p_ + s.nibbles >= total_) return 1;
    std::uint32_t delta = 0;
    for (std::uint32_t k = s.nibbles; k > 0; --k) delta = delta << 4 | nibble(p_ + k);
    doc_ += delta;  // modulo 2^32, as written
    *start = p_;
    p_ += 1 + s.nibbles;
    *items = p_;
    for (;;) {
      if (p_ >= total_) return 1;
      const DrebcSelector t = sels_[nibble(p_)];
      if (t.cls == DrebcClass::kEnd || t.cls == DrebcClass::kDocument) return 0;
      p_ += 1 + t.nibbles;
    }
  }
  std::uint32_t doc() const { return doc_; }  // the document reached
  std::uint32_t at() const { return p_; }     // the nibble the walk stands at

 private:
  std::uint32_t nibble(std::uint32_t n) const {
    const std::uint8_t b = bytes_[n >> 1];
    return (n & 1) != 0 ? b >> 4 : b & 0xFu;
  }
  const std::uint8_t* bytes_;
  std::uint32_t total_;  // nibbles
  const std::array<DrebcSelector, 16>& sels_;
  std::uint32_t p_ = 0;
  std::uint32_t doc_ = 0;
};

void signalled(int) { g_interrupted = 1; }

// SIGINT and SIGTERM set the interrupt flag for the life of one
// optimization; the earlier dispositions come back at its end.
class Interrupts {
 public:
  Interrupts() {
    g_interrupted = 0;
    struct sigaction sa {};
    sa.sa_handler = signalled;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &intr_);
    sigaction(SIGTERM, &sa, &term_);
  }
  ~Interrupts() {
    sigaction(SIGINT, &intr_, nullptr);
    sigaction(SIGTERM, &term_, nullptr);
  }
  Interrupts(const Interrupts&) = delete;
  Interrupts& operator=(const Interrupts&) = delete;

 private:
  struct sigaction intr_ {};  // SIGINT's disposition before
  struct sigaction term_ {};  // SIGTERM's disposition before
};

// Modes 3 to 5 over the partitions this server claims (several servers),
// or once over the whole table.
int partitions(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t mode, std::int32_t batch) {
  KernelHandle* kh = ix->kh;
  auto run = [&]() { return mode == 3 ? drebicp2(ix, lm, work, batch) : drebicpl(ix, lm, work, batch, mode); };
  if (work->servers < 2) return run();
  char table[80];
  if (drdcname(kh, ix->policy, "RDTOPT", table, sizeof table) != 0) return 1;
  for (;;) {
    const int rc = drudclaim(kh, ix->heap, table, work->low, work->high, work->server);
    if (rc == 2) return 0;
    if (rc != 0) return 1;
    work->restart[0] = '\0';
    work->written = false;
    if (run() != 0) return 1;
    if (drudstatus(kh, ix->heap, table, "C", work->server) != 0) return 1;
  }
}

constexpr const char* kHeld =
    "select nvl(max(txil_server_id), 0) from DR$TEXT_INDEX_LOG where txil_pol_id = :p and txil_operation = 'O' "
    "and txil_oper_stage = 'S' and txil_end_time is null and txil_server_id <> :me and txil_server_id in "
    "(select audsid from v$session)";

}  // namespace

bool drebiempty(const DrebiEntry* e) { return 2 * static_cast<std::int64_t>(e->writer.length) - e->writer.free < 2; }

int drebiheld(KernelHandle* kh, std::int32_t policy, std::int32_t* holder) {
  *holder = 0;
  std::int32_t me = kh->audit_session_id;
  vci::CursorArea cda{};
  int rc = VOPEN(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, kHeld);
  if (rc == 0) rc = VBNDRV(&cda, ":p", -1, &policy, 4, vci::kExtInteger);
  if (rc == 0) rc = VBNDRV(&cda, ":me", -1, &me, 4, vci::kExtInteger);
  if (rc == 0) rc = VDEFIN(&cda, 1, holder, 4, vci::kExtInteger);
  if (rc == 0) rc = VEXFET(&cda, 1);
  if (cda.cursor != nullptr) VCLOSE(&cda);
  return rc != 0 ? druedb(kh, rc) : 0;
}

void drebiinterrupt() { g_interrupted = 1; }

int drebiintr(KernelHandle*) { return g_interrupted != 0 ? 1 : 0; }

int drebifrows(KernelHandle* kh, std::int64_t memory, std::int64_t fixed, std::int64_t unit, std::int64_t slot,
               std::uint32_t* rows, int line) {
  std::int64_t r = unit > 0 && memory > fixed ? (memory - fixed) / unit : 0;
  r &= 0xFFFF;  // a 16-bit count
  if (r * static_cast<std::int64_t>(kDrebiWordSlot) > kDrebiFetchMost) r = kDrebiFetchCap;
  if (r == 0) return internal(kh, line, "fetch memory", static_cast<std::int32_t>(memory));
  if (slot > static_cast<std::int64_t>(kDrebiLongList)) r = 1;
  *rows = static_cast<std::uint32_t>(r);
  return 0;
}

int drebistmt(DrebiIndexer* ix, const char* tmpl, char* buf, int line) {
  // The statements read the current table, also while the alternate one is set.
  const DrudTable* t = &ix->table;
  const int n =
      drufmt(ix->kh->formatter, buf, kDrebiStmtSize, tmpl,
             {plat::arg_text(t->name), plat::arg_text(ix->columns[0].name), plat::arg_text(ix->columns[1].name),
              plat::arg_text(ix->columns[2].name), plat::arg_text(ix->columns[3].name)});
  if (n < 0 || static_cast<std::size_t>(n) >= kDrebiStmtSize) return internal(ix->kh, line, "statement too long", n);
  return 0;
}

int drebifetch(KernelHandle* kh, DrebiFetch* f, std::uint32_t* row) {
  if (f->at >= f->have) {
    if (f->end) return 2;
    const std::uint32_t before = f->cda->rows_processed;
    const int rc = VFEN(f->cda, static_cast<int>(f->rows));
    if (rc == kDrebiSnapshot) return 3;
    if (rc != 0 && rc != kDrebiNoRows) return druedb(kh, f->cda->return_code != 0 ? f->cda->return_code : rc);
    f->end = rc == kDrebiNoRows;
    f->have = f->cda->rows_processed - before;
    f->at = 0;
    if (f->have == 0) return 2;
  }
  *row = f->at++;
  return 0;
}

int drebicopy(DrebiIndexer* ix, DreulManager* lm, DrebcWriter* w, const std::uint8_t* bytes, std::uint32_t length,
              std::uint32_t from, const std::uint32_t* dead, std::int32_t ndead, std::int32_t* di, std::uint32_t* last,
              std::int32_t* kept, std::int32_t* removed) {
  KernelHandle* kh = ix->kh;
  if (length == 0) return internal(kh, __LINE__, "empty posting list");
  if (ix->scheme != 0 && ix->scheme != 1) return internal(kh, __LINE__, "scheme", ix->scheme);
  // A document's items after its delta are relative to it (positions from
  // 0, attached values), so a run of kept documents is copied as its stored
  // nibbles: only the run's first document gets a delta of its own, from
  // the document the list holds before it.
  bool open = false;          // a run of kept documents is pending
  std::uint32_t runfrom = 0;  // its first nibble after the first document's delta
  std::uint32_t runlast = 0;  // its last document
  auto close = [&](std::uint32_t upto) {
    if (!open) return 0;
    open = false;
    if (drebcraw(kh, lm, w, bytes, runfrom, upto - runfrom, nullptr) != 0) return 1;
    w->prevdoc = runlast;
    w->prevpos = 0;
    return 0;
  };
  DocWalk walk(bytes, length, ix->scheme);
  for (;;) {
    std::uint32_t start = 0;
    std::uint32_t items = 0;
    const int rc = walk.next(&start, &items);
    if (rc == 2) return close(walk.at());
    if (rc != 0) return internal(kh, __LINE__, "posting list cut short or out of order");
    const std::uint32_t doc = walk.doc();
    if (doc < from) {
      if (close(start) != 0) return 1;
      continue;
    }
    *di = drebiseek(dead, ndead, *di, doc);
    *last = doc;
    if (*di < ndead && dead[*di] == doc) {
      ++*removed;
      if (close(start) != 0) return 1;
      continue;
    }
    ++*kept;
    if (!open) {
      if (drebcdoc(kh, lm, w, ix->scheme, doc, nullptr) != 0) return 1;
      open = true;
      runfrom = items;
    }
    runlast = doc;
  }
}

std::int32_t drebiseek(const std::uint32_t* dead, std::int32_t ndead, std::int32_t at, std::uint32_t doc) {
  if (at >= ndead || dead[at] >= doc) return at;
  // dead[lo] < doc: steps of 1, 2, 4 ... up to an id at or past doc, then
  // a binary search in the last step.
  std::int32_t lo = at;
  std::int32_t step = 1;
  while (step < ndead - lo && dead[lo + step] < doc) {
    lo += step;
    step *= 2;
  }
  const std::int32_t hi = step < ndead - lo ? lo + step : ndead;
  return static_cast<std::int32_t>(std::lower_bound(dead + lo + 1, dead + hi, doc) - dead);
}

int drebianydead(DrebiIndexer* ix, const std::uint8_t* bytes, std::uint32_t length, const std::uint32_t* dead,
                 std::int32_t ndead, bool* any) {
  KernelHandle* kh = ix->kh;
  *any = false;
  if (length == 0) return internal(kh, __LINE__, "empty posting list");
  if (ix->scheme != 0 && ix->scheme != 1) return internal(kh, __LINE__, "scheme", ix->scheme);
  DocWalk walk(bytes, length, ix->scheme);
  std::int32_t di = 0;
  for (;;) {
    std::uint32_t start = 0;
    std::uint32_t items = 0;
    const int rc = walk.next(&start, &items);
    if (rc == 2) return 0;
    if (rc != 0) return internal(kh, __LINE__, "posting list cut short or out of order");
    di = drebiseek(dead, ndead, di, walk.doc());
    if (di == ndead) return 0;
    if (dead[di] == walk.doc()) {
      *any = true;
      return 0;
    }
  }
}

int drebilong(DrebiIndexer* ix, const char* word, std::uint32_t first_doc, std::uint32_t length, std::uint8_t** bytes) {
  KernelHandle* kh = ix->kh;
  char sql[kDrebiStmtSize];
  if (drebistmt(ix, kLongRow, sql, __LINE__) != 0) return 1;
  auto* buf =
      static_cast<std::uint8_t*>(drumget(kh, kh->heaps, ix->heap, static_cast<std::size_t>(length) + 4, DRUM_HERE));
  if (buf == nullptr) return 1;
  char w[kDrebiWordSlot];
  langcopy(kh->lang, w, sizeof w, word);
  std::uint32_t fd = first_doc;
  vci::CursorArea* cda = nullptr;
  int rc = druoprs(kh, ix->heap, sql, &cda);
  if (rc == 0) {
    if (VBNDRV(cda, ":thisterm", -1, w, sizeof w, vci::kExtString) != 0 ||
        VBNDRV(cda, ":this_fdoc", -1, &fd, 4, vci::kExtUnsigned) != 0 ||
        VDEFIN(cda, 1, buf, static_cast<std::int32_t>(length) + 4, vci::kExtLongVarraw) != 0 || VEXFET(cda, 1) != 0)
      rc = druedb(kh, cda->return_code);
    druofree(kh, ix->heap, &cda);
  }
  std::uint32_t got = 0;
  if (rc == 0) std::memcpy(&got, buf, 4);
  if (rc == 0 && got != length) rc = internal(kh, __LINE__, word, static_cast<std::int32_t>(got));
  if (rc != 0) {
    drumfree(kh, kh->heaps, ix->heap, &buf);
    return 1;
  }
  std::memmove(buf, buf + 4, length);
  *bytes = buf;
  return 0;
}

int drebientry(DrebiIndexer* ix, DrebiWork* work, const char* word, std::uint32_t first_doc, DrebiEntry** out) {
  DrebiEntry* e = work->freelist;
  if (e == nullptr)
    return druepush(ix->kh, 0, kDrebiErrWordRows, plat::kKindError,
                    {plat::arg_text(word), plat::arg_int(work->capacity)});
  work->freelist = e->nextfree;
  langcopy(ix->kh->lang, e->word, sizeof e->word, word);
  e->first_doc = first_doc;
  e->nextfree = nullptr;
  drebcsetup(&e->writer);
  work->pending[work->npending++] = e;
  *out = e;
  return 0;
}

void drebidone(DrebiWork* work, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    DrebiEntry* e = work->pending[i];
    e->nextfree = work->freelist;
    work->freelist = e;
  }
  std::memmove(work->pending, work->pending + count,
               sizeof(DrebiEntry*) * static_cast<std::size_t>(work->npending - count));
  work->npending -= count;
}

void drebidrop(DrebiWork* work) {
  DrebiEntry* e = work->pending[--work->npending];
  e->nextfree = work->freelist;
  work->freelist = e;
}

bool drebibatchfull(const DrebiIndexer* ix, std::int32_t batch, std::int32_t words, std::int64_t bytes) {
  return batch > 0 ? words >= batch : bytes >= ix->write_memory;
}

std::uint32_t drebiwidth(DrebiEntry* const* entries, std::int32_t count) {
  std::uint32_t w = 1;
  for (std::int32_t i = 0; i < count; ++i)
    w = std::max<std::uint32_t>(w, static_cast<std::uint32_t>(std::strlen(entries[i]->word)) + 1);
  return w;
}

int drebirow(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width,
             DrebiWork* work) {
  // Empty lists first, in the batch's order, then the others by word and
  // descending first_doc.
  const auto e = static_cast<std::int32_t>(std::stable_partition(entries, entries + count, drebiempty) - entries);
  rowsinorder(ix->kh, entries + e, count - e);
  int rc = drebibegin(ix, work);
  if (rc == 0) rc = deleterows(ix, entries, e, width, work);
  if (rc == 0) rc = updaterows(ix, lm, entries + e, count - e, width);
  for (std::int32_t i = 0; i < e; ++i) drebcsetup(&entries[i]->writer);
  return drebisave(ix, work, count, rc);
}

int drebiflush(DrebiIndexer* ix, DreulManager* lm, DrebiEntry** entries, std::int32_t count, std::uint32_t width,
               DrudTable* table, DrebiWork* work) {
  std::stable_sort(entries, entries + count, drebircmp);
  int rc = drebibegin(ix, work);
  if (rc == 0) rc = insertrows(ix, lm, entries, count, width, table);
  return drebisave(ix, work, count, rc);
}

int drebibegin(DrebiIndexer* ix, DrebiWork* work) {
  if (!work->paced || vcisavepoint(ix->kh->connection, kSavepoint) == 0) return 0;
  return druedb(ix->kh, ix->kh->connection->return_code);
}

int drebisave(DrebiIndexer* ix, DrebiWork* work, std::int32_t rows, int rc) {
  vci::LogonArea* lda = ix->kh->connection;
  if (rc != 0) {
    if (work->paced) {
      vcirollbackto(lda, kSavepoint);
    } else {
      vcirollback(lda);
    }
    return rc;
  }
  work->unsaved += rows;
  if (work->paced && work->unsaved < kDrebiCommitRows) return 0;
  work->unsaved = 0;
  if (vcicommit(lda) == 0) return 0;
  rc = druedb(ix->kh, lda->return_code);
  vcirollback(lda);
  return rc;
}

int drebiopt(DrebiIndexer* ix, DreulManager* lm, std::int32_t servers, std::int32_t server, const std::uint32_t* dead,
             std::int32_t ndead, std::int32_t mode, std::int32_t threshold) {
  KernelHandle* kh = ix->kh;
  const char* name = mode >= 1 && mode <= 5 ? kModeNames[mode] : kModeNames[0];
  dracnprint(kh, kh->out, "(SID=%d): Starting index optimization for %s...\n",
             {plat::arg_int(server), plat::arg_text(name)});
  if ((dead == nullptr) != (ndead == 0) || ndead < 0) return internal(kh, __LINE__, "dead ids", ndead);
  if (servers < server) return internal(kh, __LINE__, "server number", server);
  if (ix->table.name == nullptr) return internal(kh, __LINE__, "indexer not bound");
  if (drebimemory(ix) != 0) return 1;
  ix->state = 1;

  DrebiWork work{};
  work.servers = servers;
  work.server = server;
  work.dead = dead;
  work.ndead = ndead;
  work.state = 0;
  work.capacity = ix->list_array;
  const auto cap = static_cast<std::size_t>(ix->list_array);
  work.fetch =
      static_cast<std::uint8_t*>(drumget(kh, kh->heaps, ix->heap, static_cast<std::size_t>(ix->opt_fetch), DRUM_HERE));
  if (work.fetch != nullptr)
    work.entries = static_cast<DrebiEntry*>(drumalloc(kh, kh->heaps, ix->heap, cap, sizeof(DrebiEntry), DRUM_HERE));
  if (work.entries != nullptr)
    work.pending = static_cast<DrebiEntry**>(drumalloc(kh, kh->heaps, ix->heap, cap, sizeof(DrebiEntry*), DRUM_HERE));
  int rc = work.pending == nullptr ? 1 : 0;
  if (rc == 0) {
    for (std::size_t i = cap; i-- > 0;) {
      work.entries[i].nextfree = work.freelist;
      work.freelist = &work.entries[i];
    }
  }
  const bool cursor = mode == 1 || mode == 2 || mode == 5;
  if (rc == 0 && cursor) {
    work.cda = static_cast<vci::CursorArea*>(drumalloc(kh, kh->heaps, ix->heap, 1, sizeof(vci::CursorArea), DRUM_HERE));
    if (work.cda == nullptr)
      rc = 1;
    else if (druoopn(work.cda, kh->connection) != 0)
      rc = druedbint(kh, kDrgCursorOpen, 2, kSrc, __LINE__, work.cda->return_code);
    else
      work.state = 1;
  }
  // The two-table modes write only the alternate table, which nobody reads
  // before the switch; the switch's own commit is durable and takes these
  // commits to the disk with it.  A crash of the machine meanwhile loses
  // at most the last batches of a run that a new run redoes from the start.
  const bool lazy = mode == 3 || mode == 4;
  if (rc == 0 && lazy && vcidurable(kh->connection, 0) != 0) rc = druedb(kh, kh->connection->return_code);
  if (rc == 0) {
    Interrupts listen;
    std::int32_t batch = envnumber("ZYN_TERM_BATCH");
    // Unset or out of range: 25 words for modes 3 and 4; modes 1, 2 and 5
    // (0) write a batch by the write memory's size, not a commit a word.
    // The batches then commit together, every kDrebiCommitRows rows: a
    // batch of a table in write order changes pages all over it, and a
    // commit a batch wrote nearly the whole table to the log each time
    // (1.1 GB for a mode 1 of a 45 MB table).  A batch size asked for
    // keeps its commit a batch.
    work.paced = batch < 1 || batch > 100;
    if (work.paced) batch = mode == 3 || mode == 4 ? 25 : 0;
    switch (mode) {
      case 1: rc = drebigc(ix, lm, dead, ndead, &work, gcvariant(), batch); break;
      case 2: rc = drebicpt(ix, lm, &work, threshold, batch); break;
      case 3:
      case 4:
      case 5: rc = partitions(ix, lm, &work, mode, batch); break;
      default: break;
    }
  }
  // The batches written and not yet committed (paced work) are whole,
  // also when the run stops early: they are committed as each one was.
  if (work.unsaved > 0 && vcicommit(kh->connection) != 0 && rc == 0) rc = druedb(kh, kh->connection->return_code);
  if (lazy && vcidurable(kh->connection, 1) != 0 && rc == 0) rc = druedb(kh, kh->connection->return_code);
  // The writers parsed their own statements on the indexer's cursor (an
  // insert into the alternate table among them): the next write-out
  // parses its insert again, also after a failure.
  ix->state = 1;
  if (rc == 0) dracnprint(kh, kh->out, "(SID=%d): Ending index optimization...\n", {plat::arg_int(server)});
  if (work.cda != nullptr) {
    if (work.state != 0 && druocls(work.cda) != 0) rc = 1;
    drumfree(kh, kh->heaps, ix->heap, &work.cda);
  }
  if (work.pending != nullptr) drumfree(kh, kh->heaps, ix->heap, &work.pending);
  if (work.entries != nullptr) drumfree(kh, kh->heaps, ix->heap, &work.entries);
  if (work.fetch != nullptr) drumfree(kh, kh->heaps, ix->heap, &work.fetch);
  return rc;
}
