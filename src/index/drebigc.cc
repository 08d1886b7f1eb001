// Garbage collection (drebigc, optimization mode 1): the postings of the
// deleted document ids leave the index table, in place.
//
// A row is read and its documents passed until the first dead one; a row
// without any is not written (nor copied).  A row holding dead ids has its
// documents copied into a new list without them and joins the batch, to be
// deleted when nothing is left, else updated with its first remaining
// document as first_doc.  A batch is written in one
// drebirow call (array statements): without ZYN_TERM_BATCH once its lists
// read pass the write memory (attribute -2) before a new word, with it
// every so many words (those with a row to rewrite); and always when every
// entry (attribute -3) is in use, then also between two rows of one word.
// With ZYN_TERM_BATCH each batch commits; without it the batches commit
// together, every 65,536 rows (drebisave).  A commit per row made the run
// as slow as the disk's synchronous writes.  Three variants choose the rows (ZYN_O1_OPT):
//
//   0  rows starting inside the dead range, and per word the row covering
//      the smallest dead id (a correlated subquery)
//   1  every row starting at or below the largest dead id
//   2  as 1 without the lists, first_doc descending within a word; a row's
//      list is read alone when the row starts at or above the smallest dead
//      id, or is the first of its word below it (the row covering the
//      smallest dead id: the purge after mode 1 forgets the ids, so no row
//      may keep one)
//
// Fetch memory (A5 bytes), each array on a 4-byte boundary:
//
//   variants 0, 1  r words of 65 | r first_doc | r doclsize | r lists of A7 | r lengths | r codes
//   variant 2      r words of 65 | r first_doc | 1 doclsize | 1 list of A7
//
// r = (A5 - 12) / (A7 + 73), or (A5 - 12 - (A7 + 4)) / 69 for variant 2;
// 500 when r x 65 passes 32512; 1 for A7 above 65535.  A row longer than A7
// is read alone, whole.
//
// Restart after 1555: the pending batch is dropped (nothing of it was
// executed), the batches written stay, and the scan starts again at the
// last row processed when nothing was pending: its word, at that row's
// first_doc (variant 2: at the word's first row, since its rows come in
// descending order).  The rows read again that were written need no
// rewrite (their dead ids are gone), so no row is skipped and none is
// rewritten twice.  A scan that fails before processing any row runs its
// own statement again.
#include <algorithm>
#include <cstring>

#include "index/drebiopt_internal.h"
#include "kernel/dracn.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebigc";

constexpr const char* kFirst[3] = {
    "SELECT %(2)s, %(3)s, %(4)s, %(5)s\n  FROM %(1)s outer\n WHERE (%(3)s BETWEEN :min_first_doc AND "
    ":max_first_doc\n       OR %(3)s =\n\t  (SELECT max(%(3)s)\n\t     FROM %(1)s inner\n\t    WHERE inner.%(2)s = "
    "outer.%(2)s\n\t      AND inner.%(3)s <= :min_first_doc))\n ORDER BY 1, 2",
    "SELECT %(2)s, %(3)s, %(4)s, %(5)s\n  FROM %(1)s outer\n WHERE %(3)s <= :max_first_doc\n ORDER BY 1, 2",
    "SELECT %(2)s, %(3)s\n  FROM %(1)s outer\n WHERE %(3)s <= :max_first_doc\n ORDER BY 1, 2 desc",
};
constexpr const char* kRestart[3] = {
    "SELECT %(2)s, %(3)s, %(4)s, %(5)s\n  FROM %(1)s outer\n WHERE (  ( %(2)s = :word_text and %(3)s >= :prev_doc1 "
    ")\n       OR ( %(2)s > :word_text ) )\n   AND (  %(3)s BETWEEN :min_first_doc AND :max_first_doc\n       OR "
    "%(3)s =\n  \t  (SELECT max(%(3)s)\n  \t     FROM %(1)s inner\n  \t    WHERE inner.%(2)s = outer.%(2)s\n  \t "
    "     AND inner.%(3)s <= :min_first_doc))\n ORDER BY 1, 2",
    "SELECT %(2)s, %(3)s, %(4)s, %(5)s\n  FROM %(1)s\n WHERE (  ( %(2)s = :word_text and %(3)s >= :prev_doc1 )\n   "
    "    OR ( %(2)s > :word_text ) )\n   AND %(3)s <= :max_first_doc\n ORDER BY 1, 2",
    "SELECT %(2)s, %(3)s\n  FROM %(1)s outer\n WHERE (  ( %(2)s = :word_text and %(3)s >= :prev_doc1 )\n       OR "
    "( %(2)s > :word_text ) )\n   AND %(3)s <= :max_first_doc\n ORDER BY 1, 2 desc",
};
constexpr const char* kOneRow =
    "SELECT %(4)s, %(5)s\n  FROM %(1)s\n WHERE %(2)s = :thisterm\n   AND %(3)s = :this_fdoc";

constexpr std::size_t align4(std::size_t v) { return (v + 3) & ~static_cast<std::size_t>(3); }

// One scan's cursors, freed on every path.
struct Cursors {
  DrebiIndexer* ix;
  vci::CursorArea* scan = nullptr;  // the variant's statement
  vci::CursorArea* one = nullptr;   // variant 2's one-row statement
  ~Cursors() {
    if (scan != nullptr) druofree(ix->kh, ix->heap, &scan);
    if (one != nullptr) druofree(ix->kh, ix->heap, &one);
  }
};

// One scan.  0 done; 3 restart (1555); 1 failure.
int scan(DrebiIndexer* ix, DreulManager* lm, const std::uint32_t* dead, std::int32_t ndead, DrebiWork* work,
         int variant, std::int32_t batch) {
  KernelHandle* kh = ix->kh;
  if (ndead == 1)
    dracnprint(kh, kh->out, "Garbage-collecting for one dead document %d.\n",
               {plat::arg_int(static_cast<std::int32_t>(dead[0]))});
  else
    dracnprint(kh, kh->out, "Garbage-collecting %d dead documents between %d and %d.\n",
               {plat::arg_int(ndead), plat::arg_int(static_cast<std::int32_t>(dead[0])),
                plat::arg_int(static_cast<std::int32_t>(dead[ndead - 1]))});
  if (ix->positions != 1)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                       {plat::arg_text("positions"), plat::arg_int(ix->positions)});
  const bool restarted = work->restart[0] != '\0';
  char sql[kDrebiStmtSize];
  if (drebistmt(ix, restarted ? kRestart[variant] : kFirst[variant], sql, __LINE__) != 0) return 1;
  Cursors cur{ix};
  if (druoprs(kh, ix->heap, sql, &cur.scan) != 0) return 1;

  const std::int64_t a5 = ix->opt_fetch;
  const std::int64_t a7 = ix->gc_row;
  std::uint32_t r = 0;
  if (variant == 2) {
    if (drebifrows(kh, a5, 12 + a7 + 4, 69, a7, &r, __LINE__) != 0) return 1;
  } else if (drebifrows(kh, a5, 12, a7 + 73, a7, &r, __LINE__) != 0) {
    return 1;
  }
  std::uint8_t* m = work->fetch;
  std::size_t off = 0;
  char* words = reinterpret_cast<char*>(m);
  off = align4(r * kDrebiWordSlot);
  auto* firsts = reinterpret_cast<std::uint32_t*>(m + off);
  off += 4 * static_cast<std::size_t>(r);
  const std::uint32_t slots = variant == 2 ? 1 : r;
  auto* sizes = reinterpret_cast<std::uint32_t*>(m + off);
  off += 4 * static_cast<std::size_t>(slots);
  std::uint8_t* infos = m + off;
  off = align4(off + static_cast<std::size_t>(slots) * static_cast<std::size_t>(a7));
  auto* rcodes = reinterpret_cast<std::uint16_t*>(m + off);
  off = align4(off + 2 * static_cast<std::size_t>(slots));
  if (off > static_cast<std::size_t>(a5))
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                       {plat::arg_text("fetch memory"), plat::arg_int(ix->opt_fetch)});

  std::uint32_t mindead = dead[0];
  std::uint32_t maxdead = dead[ndead - 1];
  std::uint32_t prev = work->restart_doc;
  char word[kDrebiWordSlot];
  langcopy(kh->lang, word, sizeof word, work->restart);
  vci::CursorArea* c = cur.scan;
  int rc = 0;
  if (restarted) {
    rc = VBNDRV(c, ":word_text", -1, word, sizeof word, vci::kExtString);
    if (rc == 0) rc = VBNDRV(c, ":prev_doc1", -1, &prev, 4, vci::kExtUnsigned);
  }
  if (rc == 0 && variant == 0) rc = VBNDRV(c, ":min_first_doc", -1, &mindead, 4, vci::kExtUnsigned);
  if (rc == 0) rc = VBNDRV(c, ":max_first_doc", -1, &maxdead, 4, vci::kExtUnsigned);
  if (rc == 0) rc = VDEFIN(c, 1, words, kDrebiWordSlot, vci::kExtString);
  if (rc == 0) rc = VDEFIN(c, 2, firsts, 4, vci::kExtUnsigned);
  if (rc == 0 && variant != 2) {
    rc = VDEFIN(c, 3, sizes, 4, vci::kExtUnsigned);
    if (rc == 0)
      rc = VDEFIN(c, 4, infos, static_cast<std::int32_t>(a7), vci::kExtLongRaw, -1, nullptr, nullptr, -1, -1, nullptr,
                  rcodes);
  }
  if (rc == 0) rc = VEXN(c, 1, 0);
  if (rc != 0) return druedb(kh, c->return_code);

  // Variant 2's one-row statement.
  char term[kDrebiWordSlot] = {};
  std::uint32_t thisdoc = 0;
  if (variant == 2) {
    char one[kDrebiStmtSize];
    if (drebistmt(ix, kOneRow, one, __LINE__) != 0 || druoprs(kh, ix->heap, one, &cur.one) != 0) return 1;
    vci::CursorArea* o = cur.one;
    if (VBNDRV(o, ":thisterm", -1, term, sizeof term, vci::kExtString) != 0 ||
        VBNDRV(o, ":this_fdoc", -1, &thisdoc, 4, vci::kExtUnsigned) != 0 ||
        VDEFIN(o, 1, sizes, 4, vci::kExtUnsigned) != 0 ||
        VDEFIN(o, 2, infos, static_cast<std::int32_t>(a7), vci::kExtLongRaw, -1, nullptr, nullptr, -1, -1, nullptr,
               rcodes) != 0)
      return druedb(kh, o->return_code);
  }

  DrebiFetch f{c, r, 0, 0, false};
  std::int32_t read = 0;
  std::int32_t deleted = 0;
  std::int32_t updated = 0;
  char current[kDrebiWordSlot] = {};
  bool below = false;                  // variant 2: the word's row covering the smallest dead id was met
  std::int32_t batched = 0;            // words of the batch (with a row to rewrite) before the current one
  bool wordpending = false;            // the current word has a row in the batch
  std::int64_t bytes = 0;              // list bytes read into the batch
  char lastword[kDrebiWordSlot] = {};  // the row processed last
  std::uint32_t lastfirst = 0;
  // Writes the batch; the rows processed so far are then all
  // done, so a restart resumes at the last of them.
  auto flush = [&]() {
    if (work->npending == 0) return 0;
    const int wrc = drebirow(ix, lm, work->pending, work->npending, drebiwidth(work->pending, work->npending), work);
    drebidone(work, work->npending);
    if (wrc != 0) return 1;
    batched = 0;
    wordpending = false;
    bytes = 0;
    langcopy(kh->lang, work->restart, sizeof work->restart, lastword);
    work->restart_doc = variant == 2 ? 0 : lastfirst;
    return 0;
  };
  for (;;) {
    if (read % kDrebiIntrRows == 0 && drebiintr(kh) != 0) return 1;
    std::uint32_t row = 0;
    rc = drebifetch(kh, &f, &row);
    if (rc == 3) drebidone(work, work->npending);
    if (rc == 2) break;
    if (rc != 0) return rc;
    const char* rword = words + static_cast<std::size_t>(row) * kDrebiWordSlot;
    const std::uint32_t first = firsts[row];
    if (current[0] == '\0' || langcmp(kh->lang, current, rword) != 0) {
      if (wordpending) ++batched;
      wordpending = false;
      // A batch full of words, or of list bytes, is written before the
      // next word starts.
      if (drebibatchfull(ix, batch, batched, bytes) && flush() != 0) return 1;
      langcopy(kh->lang, current, sizeof current, rword);
      below = false;
    }
    std::uint32_t slot = row;
    if (variant == 2) {
      const bool take = first >= mindead || !below;
      if (first < mindead) below = true;
      if (!take) continue;
      langcopy(kh->lang, term, sizeof term, current);
      thisdoc = first;
      if (VEXFET(cur.one, 1) != 0) {
        if (cur.one->return_code == kDrebiSnapshot) {
          drebidone(work, work->npending);
          return 3;
        }
        return druedb(kh, cur.one->return_code);
      }
      slot = 0;
    }
    ++read;
    const std::uint32_t length = sizes[slot];
    std::uint8_t* list = infos + static_cast<std::size_t>(slot) * static_cast<std::size_t>(a7);
    std::uint8_t* whole = nullptr;
    if (length > static_cast<std::uint32_t>(a7) && drebilong(ix, current, first, length, &whole) != 0) return 1;
    const std::uint8_t* stored = whole != nullptr ? whole : list;
    // Most rows hold no dead document: their documents are only passed,
    // and such a row takes no entry and is not copied.
    bool any = false;
    rc = drebianydead(ix, stored, length, dead, ndead, &any);
    // Every entry in use: the batch is written first (a word's rows may
    // then lie in two batches; each row is rewritten once all the same).
    if (rc == 0 && any && work->freelist == nullptr) rc = flush();
    DrebiEntry* e = nullptr;
    if (rc == 0 && any) rc = drebientry(ix, work, current, first, &e);
    std::int32_t kept = 0;
    std::int32_t removed = 0;
    if (rc == 0 && any) {
      std::int32_t di = static_cast<std::int32_t>(std::lower_bound(dead, dead + ndead, first) - dead);
      std::uint32_t last = 0;
      rc = drebicopy(ix, lm, &e->writer, stored, length, 0, dead, ndead, &di, &last, &kept, &removed);
      if (rc == 0) rc = drebcend(kh, lm, &e->writer);
      if (rc != 0) drebidone(work, work->npending);
    }
    if (whole != nullptr) drumfree(kh, kh->heaps, ix->heap, &whole);
    if (rc != 0) return 1;
    langcopy(kh->lang, lastword, sizeof lastword, current);
    lastfirst = first;
    if (removed > 0) {
      // The row stays in the batch: deleted or updated when it is written.
      ++(kept == 0 ? deleted : updated);
      wordpending = true;
      bytes += length;
    } else if (e != nullptr) {
      drebidrop(work);
    }
    if (work->npending == 0) {
      langcopy(kh->lang, work->restart, sizeof work->restart, current);
      work->restart_doc = variant == 2 ? 0 : first;
    }
  }
  if (flush() != 0) return 1;
  dracnprint(kh, kh->out, "Rows read %d, deleted %d, updated %d.\n",
             {plat::arg_int(read), plat::arg_int(deleted), plat::arg_int(updated)});
  return 0;
}

}  // namespace

int drebigc(DrebiIndexer* ix, DreulManager* lm, const std::uint32_t* dead, std::int32_t ndead, DrebiWork* work,
            int variant, std::int32_t batch) {
  if (dead == nullptr || ndead <= 0) return 0;
  for (;;) {
    const int rc = scan(ix, lm, dead, ndead, work, variant, batch);
    if (rc != 3) return rc;
  }
}
