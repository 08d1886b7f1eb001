// Index compaction (optimization modes 2 to 5): a word's rows are merged,
// in first_doc order, into as few rows as the row-size limit A6 (attribute
// -6) allows.  Rows are taken into the current group while the group stays
// within A6, its size being the first row's doclsize plus, for every
// further row, that row's doclsize less 1 (one end selector per list); a
// row that would pass A6 starts a new group.  Each group becomes one row.
//
//   drebicpt  mode 2: the words a GROUP BY picks (several rows, small
//             enough, not compact yet), their rows read word by word and
//             rewritten in place: each group's list in the row of its
//             first row, the other rows deleted
//   drebicp2  mode 3: every row, merged into the alternate table
//   drebicpl  mode 4: as mode 3 with the dead ids dropped (a group left
//             empty writes no row); mode 5: in place with the dead ids
//             dropped, group k's list in the word's k-th row, the rows
//             after the last group deleted; a word whose rows stay as
//             they are (each its own group, no document dead) is not
//             written
//
// Fetch memory (A5 bytes), each array on a 4-byte boundary:
//
//   mode 2     T words of 65 | R first_doc | R doclsize | R lists of A6 | R codes
//   modes 3-5  r words of 65 | r first_doc | r doclsize | r lists of A6 | r codes
//
// R = (A5 - 12) / (A6 + 8), T = (A5 - 12 - (A6 + 8) x R) / 65 and r = (A5 -
// 12) / (A6 + 73), each 500 when its count x 65 passes 32512 and 1 (R, r)
// for A6 above 65535.  A row longer than A6 is read alone, whole.
//
// Batches: ZYN_TERM_BATCH words are written together (drebirow in place,
// drebiflush into the alternate table), always whole words, each batch one
// commit.  Unset, modes 3 and 4 write 25 words a batch; modes 2 and 5 write
// a batch once its lists read pass the write memory (attribute -2), not a
// commit per word; and the batches commit together, every 65,536 rows
// (drebisave).  A batch is written early when the entry array
// (attribute -3 entries) runs out; a word that alone needs more entries
// than that stops the run with 11492 before anything of it is written.
//
// Overlapping rows: the write-out never gives two rows of one word
// overlapping document ids.  A row that starts at or below a document an
// earlier row of its word holds stops the run with 11490 before that word
// is written, rather than losing documents or writing a decreasing id.
//
// Restart after 1555: the batches written stay; the scan starts again at
// the first word not written yet (DrebiWork::restart, the first word of
// the pending batch), so no word is skipped and none written twice.  A scan
// that fails before any batch was written runs its own statement again.
#include <algorithm>
#include <cstring>

#include "index/drebiopt_internal.h"
#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebicp";

constexpr const char* kWords1 =
    "SELECT %(2)s\n  FROM %(1)s\n GROUP BY %(2)s\nHAVING count(*) > 1\n   AND (min(%(3)s) + max(%(3)s)) < %(4)s\n   "
    "AND (sum(%(3)s) / %(4)s) <= floor(((:thold/100) * count(*)))\n ORDER BY 1";
constexpr const char* kWordsN =
    "SELECT %(2)s\n  FROM %(1)s\n WHERE mod(ascii(%(2)s) * nvl(ascii(substr(%(2)s,2,1)),1), :p) = (:q - 1)\n GROUP BY "
    "%(2)s\nHAVING count(*) > 1\n   AND (min(%(3)s) + max(%(3)s)) < %(4)s\n   AND (sum(%(3)s) / %(4)s) <= "
    "floor(((:thold/100) * count(*)))\n ORDER BY 1";
constexpr const char* kWordsRestart1 =
    "SELECT %(2)s\n  FROM %(1)s\n WHERE %(2)s >= :word_text\n GROUP BY %(2)s\nHAVING count(*) > 1\n   AND (min(%(3)s) "
    "+ max(%(3)s)) < %(4)s\n   AND (sum(%(3)s) / %(4)s) <= floor(((:thold/100) * count(*)))\nORDER BY 1";
constexpr const char* kWordsRestartN =
    "SELECT %(2)s\n  FROM %(1)s\n WHERE mod(ascii(%(2)s) * nvl(ascii(substr(%(2)s,2,1)),1), :p) = (:q - 1)\n   AND "
    "%(2)s >= :word_text\n GROUP BY %(2)s\nHAVING count(*) > 1\n   AND (min(%(3)s) + max(%(3)s)) < %(4)s\n   AND "
    "(sum(%(3)s) / %(4)s) <= floor(((:thold/100) * count(*)))\nORDER BY 1";
constexpr const char* kWordRows = "SELECT %(3)s, %(4)s, %(5)s\n  FROM %(1)s\n WHERE %(2)s = :thisterm\nORDER BY 1";

constexpr const char* kAll1 = "SELECT %(2)s\n     , %(3)s\n     , %(4)s\n     , %(5)s\n  FROM %(1)s\n ORDER BY 1, 2";
constexpr const char* kAllN =
    "SELECT %(2)s\n     , %(3)s\n     , %(4)s\n     , %(5)s\n  FROM %(1)s\n WHERE %(2)s between :lv and :hv\n ORDER BY "
    "1, 2";
constexpr const char* kAllRestart1 =
    "SELECT %(2)s\n     , %(3)s\n     , %(4)s\n     , %(5)s\n  FROM %(1)s\n WHERE %(2)s >= :word_text\n ORDER BY 1, 2";
constexpr const char* kAllRestartN =
    "SELECT %(2)s\n     , %(3)s\n     , %(4)s\n     , %(5)s\n  FROM %(1)s\n WHERE %(2)s between :lv and :hv\n   AND "
    "%(2)s >= :word_text\n ORDER BY 1, 2";

constexpr std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

int internal(KernelHandle* kh, int line, const char* what, std::int32_t value = 0) {
  return druepushint(kh, 0, kDrgInternal, 2, kSrc, line, {plat::arg_text(what), plat::arg_int(value)});
}

// A cursor of the heap, freed on every path.
struct Cursor {
  DrebiIndexer* ix;
  vci::CursorArea* cda = nullptr;
  ~Cursor() {
    if (cda != nullptr) druofree(ix->kh, ix->heap, &cda);
  }
};

// The row arrays of a fetch in the fetch memory, after `before` bytes.
struct Rows {
  std::uint32_t* firsts;  // first_doc
  std::uint32_t* sizes;   // doclsize
  std::uint8_t* infos;    // word_info slots of A6 bytes
  std::uint16_t* codes;   // per-row codes (truncation of a row longer than A6)
};

int layrows(DrebiIndexer* ix, std::uint8_t* m, std::size_t before, std::uint32_t n, Rows* out) {
  const std::size_t a6 = static_cast<std::size_t>(ix->opt_row);
  std::size_t off = align4(before);
  out->firsts = reinterpret_cast<std::uint32_t*>(m + off);
  off += 4 * static_cast<std::size_t>(n);
  out->sizes = reinterpret_cast<std::uint32_t*>(m + off);
  off += 4 * static_cast<std::size_t>(n);
  out->infos = m + off;
  off = align4(off + static_cast<std::size_t>(n) * a6);
  out->codes = reinterpret_cast<std::uint16_t*>(m + off);
  off = align4(off + 2 * static_cast<std::size_t>(n));
  if (off > static_cast<std::size_t>(ix->opt_fetch)) return internal(ix->kh, __LINE__, "fetch memory", ix->opt_fetch);
  return 0;
}

int definerows(vci::CursorArea* c, int from, const Rows& r, std::int32_t a6) {
  int rc = VDEFIN(c, from, r.firsts, 4, vci::kExtUnsigned);
  if (rc == 0) rc = VDEFIN(c, from + 1, r.sizes, 4, vci::kExtUnsigned);
  if (rc == 0) rc = VDEFIN(c, from + 2, r.infos, a6, vci::kExtLongRaw, -1, nullptr, nullptr, -1, -1, nullptr, r.codes);
  return rc;
}

// What one word's merge keeps across its rows.
struct Merge {
  DrebiEntry* group = nullptr;  // entry whose writer takes the current group
  std::int64_t size = 0;        // the group's size by the group rule
  std::uint32_t last = 0;       // last document visited in the word
  bool any = false;             // a row of the word has been visited
  std::int32_t di = 0;          // position of the dead-id walk
  std::int32_t wordstart = 0;   // index in the batch of the word's first entry
  std::int32_t groups = 0;      // groups of the word so far
  std::int32_t rows = 0;        // rows of the word so far
  std::int32_t removed = 0;     // documents of the word left out (dead) so far
};

// A closed group counts in the rows used after (*after + 1) unless mode 5
// deletes its row in place for being empty (every document dead); mode 4
// leaves its empty lists out when writing the batch (writebatch).
void counted(const DrebiEntry* group, int mode, std::int32_t* after) {
  if (mode != 5 || !drebiempty(group)) ++*after;
}

// Adds one fetched row to the word's merge: a new group when the row would
// pass A6 (closing the current one: counted), then its documents copied
// into the group's writer.  `entry` is the row's own entry, or null (modes
// 3 and 4: a new group takes a new entry).  0; 1.
int addrow(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, Merge* mg, const char* word, std::uint32_t first,
           std::uint32_t size, const std::uint8_t* bytes, DrebiEntry* entry, int mode, std::int32_t* after) {
  KernelHandle* kh = ix->kh;
  if (mg->any && first <= mg->last)
    return druepush(kh, 0, kDrebiErrOverlap, plat::kKindError,
                    {plat::arg_text(word), plat::arg_int(static_cast<std::int32_t>(first))});
  const std::int64_t a6 = ix->opt_row;
  const bool fresh = mg->group == nullptr || mg->size + (static_cast<std::int64_t>(size) - 1) > a6;
  if (fresh) {
    if (mg->group != nullptr) {
      if (drebcend(kh, lm, &mg->group->writer) != 0) return 1;
      counted(mg->group, mode, after);
    }
    if (mode == 5) {
      mg->group = work->pending[mg->wordstart + mg->groups];
    } else if (entry != nullptr) {
      mg->group = entry;
    } else if (drebientry(ix, work, word, first, &mg->group) != 0) {
      return 1;
    }
    ++mg->groups;
    mg->size = size;
  } else {
    mg->size += static_cast<std::int64_t>(size) - 1;
  }
  std::int32_t kept = 0;
  std::int32_t removed = 0;
  const std::uint32_t from = mg->any ? mg->last + 1 : 0;
  if (drebicopy(ix, lm, &mg->group->writer, bytes, size, from, work->dead, work->ndead, &mg->di, &mg->last, &kept,
                &removed) != 0)
    return 1;
  mg->any = true;
  ++mg->rows;
  mg->removed += removed;
  return 0;
}

// Ends the word's merge: the current group closed (counted) and, in
// mode 5, the word's entries after its last group closed empty.  In mode
// 5 a word whose every row is a group of its own and lost no document
// keeps its rows as they are: its entries leave the batch unwritten.
int endword(KernelHandle* kh, DreulManager* lm, DrebiWork* work, Merge* mg, int mode, std::int32_t* after) {
  if (mg->group == nullptr) return 0;
  if (drebcend(kh, lm, &mg->group->writer) != 0) return 1;
  counted(mg->group, mode, after);
  if (mode == 5) {
    for (std::int32_t i = mg->wordstart + mg->groups; i < work->npending; ++i)
      if (drebcend(kh, lm, &work->pending[i]->writer) != 0) return 1;
    if (mg->groups == mg->rows && mg->removed == 0)
      while (work->npending > mg->wordstart) drebidrop(work);
  }
  *mg = Merge{};
  mg->wordstart = work->npending;
  return 0;
}

// Writes the batch's first `count` entries: in place (modes 2 and 5) or
// into the alternate table, leaving out empty lists (mode 4: *after - 1
// each).  The batch's entries are then free again.
// The next row of a scan: 0 with its number in *row, 2 at the end, 3 when
// the snapshot is gone (the batch's pending words are dropped and the
// pass must start again), 1 on a failure.  With `check`, the interrupt
// flag is looked at every kDrebiIntrRows rows first.
int scanrow(KernelHandle* kh, DrebiWork* work, DrebiFetch* f, bool check, std::int32_t before, std::uint32_t* row) {
  if (check && before % kDrebiIntrRows == 0 && drebiintr(kh) != 0) return 1;
  const int rc = drebifetch(kh, f, row);
  if (rc == 3) drebidone(work, work->npending);
  return rc == 0 || rc == 2 || rc == 3 ? rc : 1;
}

int writebatch(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t count, int mode, std::int32_t* after) {
  if (count == 0) return 0;
  DrebiEntry** e = work->pending;
  const std::uint32_t width = drebiwidth(e, count);
  int rc = 0;
  if (mode == 2 || mode == 5) {
    rc = drebirow(ix, lm, e, count, width, work);
  } else {
    if (ix->alt == nullptr) return internal(ix->kh, __LINE__, "no alternate table");
    // Lists left empty (every document dead) write no row.
    DrebiEntry** full = std::stable_partition(e, e + count, drebiempty);
    const auto empties = static_cast<std::int32_t>(full - e);
    *after -= empties;
    for (DrebiEntry** p = e; p < full; ++p) drebcsetup(&(*p)->writer);
    rc = count > empties ? drebiflush(ix, lm, full, count - empties, width, ix->alt, work) : 0;
  }
  drebidone(work, count);
  if (rc == 0) work->written = true;
  return rc;
}

// A new entry of the batch; when the array is full the words before the
// current one are written first (the current word's entries move to the
// front).  0; 1 (11492 when the current word alone fills the array).
int rowentry(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, Merge* mg, const char* word, std::uint32_t first,
             int mode, std::int32_t* after, DrebiEntry** out) {
  if (work->freelist == nullptr && mg->wordstart > 0) {
    if (writebatch(ix, lm, work, mg->wordstart, mode, after) != 0) return 1;
    mg->wordstart = 0;
    langcopy(ix->kh->lang, work->restart, sizeof work->restart, word);
  }
  return drebientry(ix, work, word, first, out);
}

// One scan of modes 3 to 5.  0; 3 restart; 1.
int scanall(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t batch, int mode) {
  KernelHandle* kh = ix->kh;
  if (ix->positions != 1) return internal(kh, __LINE__, "positions", ix->positions);
  const bool several = work->servers >= 2;
  const bool restarted = work->restart[0] != '\0';
  const char* tmpl = restarted ? (several ? kAllRestartN : kAllRestart1) : (several ? kAllN : kAll1);
  char sql[kDrebiStmtSize];
  if (drebistmt(ix, tmpl, sql, __LINE__) != 0) return 1;
  Cursor cur{ix};
  if (druoprs(kh, ix->heap, sql, &cur.cda) != 0) return 1;
  const std::int64_t a6 = ix->opt_row;
  std::uint32_t r = 0;
  if (drebifrows(kh, ix->opt_fetch, 12, a6 + 73, a6, &r, __LINE__) != 0) return 1;
  char* words = reinterpret_cast<char*>(work->fetch);
  Rows rows{};
  if (layrows(ix, work->fetch, static_cast<std::size_t>(r) * kDrebiWordSlot, r, &rows) != 0) return 1;
  char restart[kDrebiWordSlot];
  langcopy(kh->lang, restart, sizeof restart, work->restart);
  vci::CursorArea* c = cur.cda;
  int rc = 0;
  if (restarted) rc = VBNDRV(c, ":word_text", -1, restart, sizeof restart, vci::kExtString);
  if (rc == 0 && several) rc = VBNDRV(c, ":lv", -1, work->low, sizeof work->low, vci::kExtString);
  if (rc == 0 && several) rc = VBNDRV(c, ":hv", -1, work->high, sizeof work->high, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c, 1, words, kDrebiWordSlot, vci::kExtString);
  if (rc == 0) rc = definerows(c, 2, rows, static_cast<std::int32_t>(a6));
  if (rc == 0) rc = VEXN(c, 1, 0);
  if (rc != 0) return druedb(kh, c->return_code);

  DrebiFetch f{c, r, 0, 0, false};
  std::int32_t terms = 0;
  std::int32_t before = 0;
  std::int32_t after = 0;
  std::int32_t done = 0;   // words of the batch that are complete
  std::int64_t bytes = 0;  // list bytes read into the batch
  char current[kDrebiWordSlot] = {};
  Merge mg;
  for (;;) {
    std::uint32_t row = 0;
    rc = scanrow(kh, work, &f, true, before, &row);
    if (rc == 2) break;
    if (rc != 0) return rc;
    const char* word = words + static_cast<std::size_t>(row) * kDrebiWordSlot;
    if (current[0] == '\0' || langcmp(kh->lang, current, word) != 0) {
      if (current[0] != '\0') {
        if (endword(kh, lm, work, &mg, mode, &after) != 0) return 1;
        ++done;
      }
      ++terms;
      if (drebibatchfull(ix, batch, done, bytes)) {
        if (writebatch(ix, lm, work, work->npending, mode, &after) != 0) return 1;
        done = 0;
        bytes = 0;
        mg.wordstart = 0;
      }
      langcopy(kh->lang, current, sizeof current, word);
      if (work->npending == 0 && work->written) langcopy(kh->lang, work->restart, sizeof work->restart, current);
      mg.di = 0;
    }
    ++before;
    const std::uint32_t first = rows.firsts[row];
    const std::uint32_t size = rows.sizes[row];
    bytes += size;
    std::uint8_t* list = rows.infos + static_cast<std::size_t>(row) * static_cast<std::size_t>(a6);
    std::uint8_t* whole = nullptr;
    if (size > static_cast<std::uint32_t>(a6) && drebilong(ix, current, first, size, &whole) != 0) return 1;
    DrebiEntry* own = nullptr;
    rc = mode == 5 ? rowentry(ix, lm, work, &mg, current, first, mode, &after, &own) : 0;
    if (rc == 0 && mode != 5 && (mg.group == nullptr || mg.size + (static_cast<std::int64_t>(size) - 1) > a6) &&
        work->freelist == nullptr && mg.wordstart > 0) {
      // A new group needs an entry: write the earlier words first.
      rc = writebatch(ix, lm, work, mg.wordstart, mode, &after);
      mg.wordstart = 0;
      langcopy(kh->lang, work->restart, sizeof work->restart, current);
    }
    if (rc == 0)
      rc = addrow(ix, lm, work, &mg, current, first, size, whole != nullptr ? whole : list, nullptr, mode, &after);
    if (whole != nullptr) drumfree(kh, kh->heaps, ix->heap, &whole);
    if (rc != 0) return 1;
  }
  if (current[0] != '\0' && endword(kh, lm, work, &mg, mode, &after) != 0) return 1;
  if (writebatch(ix, lm, work, work->npending, mode, &after) != 0) return 1;
  dracnprint(kh, kh->out,
             mode == 3 ? "(SID=%d): Terms compacted %d, rows used before = %d, rows used after = %d.\n"
                       : "(SID=%d): Terms processed %d, rows used before = %d, rows used after = %d.\n",
             {plat::arg_int(work->server), plat::arg_int(terms), plat::arg_int(before), plat::arg_int(after)});
  return 0;
}

// One scan of mode 2.  0; 3 restart; 1.
int scanpicked(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t threshold, std::int32_t batch) {
  KernelHandle* kh = ix->kh;
  if (ix->positions != 1) return internal(kh, __LINE__, "positions", ix->positions);
  const bool several = work->servers >= 2;
  const bool restarted = work->restart[0] != '\0';
  const char* tmpl = restarted ? (several ? kWordsRestartN : kWordsRestart1) : (several ? kWordsN : kWords1);
  char sql[kDrebiStmtSize];
  const int n = drufmt(kh->formatter, sql, sizeof sql, tmpl,
                       {plat::arg_text(ix->table.name), plat::arg_text(ix->columns[0].name),
                        plat::arg_text(ix->columns[2].name), plat::arg_int(kDrebiTargetRow)});
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof sql) return internal(kh, __LINE__, "statement too long", n);
  Cursor wc{ix};
  if (druoprs(kh, ix->heap, sql, &wc.cda) != 0) return 1;
  char rsql[kDrebiStmtSize];
  Cursor rcur{ix};
  if (drebistmt(ix, kWordRows, rsql, __LINE__) != 0 || druoprs(kh, ix->heap, rsql, &rcur.cda) != 0) return 1;

  const std::int64_t a5 = ix->opt_fetch;
  const std::int64_t a6 = ix->opt_row;
  std::uint32_t rr = 0;
  if (drebifrows(kh, a5, 12, a6 + 8, a6, &rr, __LINE__) != 0) return 1;
  std::uint32_t t = 0;
  if (drebifrows(kh, a5, 12 + (a6 + 8) * rr, kDrebiWordSlot, 0, &t, __LINE__) != 0) return 1;
  char* words = reinterpret_cast<char*>(work->fetch);
  Rows rows{};
  if (layrows(ix, work->fetch, static_cast<std::size_t>(t) * kDrebiWordSlot, rr, &rows) != 0) return 1;

  std::int32_t thold = threshold >= 1 && threshold <= 99 ? threshold : 50;
  std::int32_t p = work->servers;
  std::int32_t q = work->server;
  char restart[kDrebiWordSlot];
  langcopy(kh->lang, restart, sizeof restart, work->restart);
  char term[kDrebiWordSlot] = {};
  vci::CursorArea* c = wc.cda;
  int rc = 0;
  if (restarted) rc = VBNDRV(c, ":word_text", -1, restart, sizeof restart, vci::kExtString);
  if (rc == 0) rc = VBNDRV(c, ":thold", -1, &thold, 4, vci::kExtInteger);
  if (rc == 0 && several) rc = VBNDRV(c, ":p", -1, &p, 4, vci::kExtInteger);
  if (rc == 0 && several) rc = VBNDRV(c, ":q", -1, &q, 4, vci::kExtInteger);
  if (rc == 0) rc = VDEFIN(c, 1, words, kDrebiWordSlot, vci::kExtString);
  if (rc == 0) rc = VEXN(c, 1, 0);
  if (rc != 0) return druedb(kh, c->return_code);
  vci::CursorArea* rc2 = rcur.cda;
  if (VBNDRV(rc2, ":thisterm", -1, term, sizeof term, vci::kExtString) != 0 ||
      definerows(rc2, 1, rows, static_cast<std::int32_t>(a6)) != 0)
    return druedb(kh, rc2->return_code);

  DrebiFetch wf{c, t, 0, 0, false};
  std::int64_t bytes = 0;  // list bytes read into the batch
  std::int32_t terms = 0;
  std::int32_t before = 0;
  std::int32_t after = 0;
  for (;;) {
    std::uint32_t w = 0;
    rc = scanrow(kh, work, &wf, true, before, &w);
    if (rc == 2) break;
    if (rc != 0) return rc;
    if (terms > 0 && (batch > 0 ? terms % batch == 0 : bytes >= ix->write_memory)) {
      if (writebatch(ix, lm, work, work->npending, 2, &after) != 0) return 1;
      bytes = 0;
    }
    langcopy(kh->lang, term, sizeof term, words + static_cast<std::size_t>(w) * kDrebiWordSlot);
    if (work->npending == 0 && work->written) langcopy(kh->lang, work->restart, sizeof work->restart, term);
    ++terms;
    Merge mg;
    mg.wordstart = work->npending;
    if (VEXN(rc2, 1, 0) != 0) return druedb(kh, rc2->return_code);
    DrebiFetch rf{rc2, rr, 0, 0, false};
    for (;;) {
      std::uint32_t row = 0;
      rc = scanrow(kh, work, &rf, false, before, &row);
      if (rc == 2) break;
      if (rc != 0) return rc;
      ++before;
      const std::uint32_t first = rows.firsts[row];
      const std::uint32_t size = rows.sizes[row];
      bytes += size;
      std::uint8_t* list = rows.infos + static_cast<std::size_t>(row) * static_cast<std::size_t>(a6);
      std::uint8_t* whole = nullptr;
      if (size > static_cast<std::uint32_t>(a6) && drebilong(ix, term, first, size, &whole) != 0) return 1;
      DrebiEntry* own = nullptr;
      rc = rowentry(ix, lm, work, &mg, term, first, 2, &after, &own);
      if (rc == 0) rc = addrow(ix, lm, work, &mg, term, first, size, whole != nullptr ? whole : list, own, 2, &after);
      if (whole != nullptr) drumfree(kh, kh->heaps, ix->heap, &whole);
      if (rc != 0) return 1;
    }
    if (endword(kh, lm, work, &mg, 2, &after) != 0) return 1;
  }
  if (writebatch(ix, lm, work, work->npending, 2, &after) != 0) return 1;
  dracnprint(kh, kh->out, "Terms compacted %d, rows used before = %d, rows used after = %d.\n",
             {plat::arg_int(terms), plat::arg_int(before), plat::arg_int(after)});
  return 0;
}

}  // namespace

int drebicpt(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t threshold, std::int32_t batch) {
  for (;;) {
    const int rc = scanpicked(ix, lm, work, threshold, batch);
    if (rc != 3) return rc;
  }
}

int drebicp2(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t batch) {
  for (;;) {
    const int rc = scanall(ix, lm, work, batch, 3);
    if (rc != 3) return rc;
  }
}

int drebicpl(DrebiIndexer* ix, DreulManager* lm, DrebiWork* work, std::int32_t batch, std::int32_t mode) {
  for (;;) {
    const int rc = scanall(ix, lm, work, batch, mode);
    if (rc != 3) return rc;
  }
}
