// The rows of one word, as every index reader of a tree reads them: one
// statement the readers take turns on (see dreby.h, drebyrows).
//
// A reader used to hold a cursor of its own for its whole life, and a
// query holds a reader per word: a query of a thousand words ran out of
// the session's cursors.  Here the tree has one cursor, parsed once:
//
//   SELECT word_info, first_doc FROM <index table>
//    WHERE word_text = :word AND first_doc > :after ORDER BY first_doc
//
// A reader asks for the rows of its word after the first_doc of the last
// row it took (0 at first; document ids start at 1).  (word_text,
// first_doc) is the index table's unique key, so no row is skipped or
// read twice.  Each call executes the statement for the reader's word and
// fetches up to kDrebyTermRows rows into the area below, which the reader
// copies out before any other reader's call:
//
//   rows:  | row 0 (65,535 bytes) | row 1 | ... | row 15 |   lens[r], first_docs[r]
//   whole: the last row of the batch when it was longer than its slot
//
// A row longer than 65,535 bytes stops the fetch at itself; it is read
// whole with the long-piece call before the statement is let go.  A fetch
// answered with "cancel and execute again" (8176) runs the same call
// again: the rows come from the same place in the word's list.
//
// The statement and its area outlive the tree when the engine gives a
// home for them (DrebyIndex::home): the tree's end cancels whatever runs
// and leaves them there, parsed, and the next tree of the engine takes
// them up if they were made for the same index table and columns (the
// statement's text is compared), instead of opening, parsing, binding and
// defining again: a query of a few words spent a twentieth of its time
// there.  A tree that finds the home empty (another tree holds it) makes
// its own; the engine frees what the home keeps when it lets its parts go.
//
// A full batch (kDrebyTermRows rows, none read whole) leaves the statement
// open: when the next call is the same word's, after that batch's last
// row, its rows are fetched on instead of asked for again (a word of 42
// rows read alone ran the statement 11 times, at four rows a fetch).  Any
// other call lets the held statement go first.  A fetch takes sixteen
// rows: the readers of a query's words take turns on the statement, so
// each batch of a word but the first is a statement run afresh, and an
// AND of two words of 42 rows each ran it 22 times at four rows a fetch.
#include <cstring>
#include <new>
#include <type_traits>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "query/dreby.h"

// What the readers of one tree share.
struct DrebyShared {
  KernelHandle* kh;                                 // the kernel handle
  plat::Heap* heap;                                 // the tree's heap
  vci::CursorArea cda;                              // the statement
  bool open;                                        // the cursor is open (and parsed)
  std::uint32_t after;                              // bind :after
  std::uint8_t rows[kDrebyTermRows][kDrebyRowMax];  // word_info of the rows fetched
  std::uint16_t lens[kDrebyTermRows];               // their bytes
  std::int16_t inds[kDrebyTermRows];                // their indicators
  std::uint32_t first_docs[kDrebyTermRows];         // their first_doc
  DrebyLong whole;                                  // the last row read whole
  // A full batch leaves the statement open on the word's next rows: the
  // reader that took it usually asks for them next.
  bool held;                       // the statement is open after a full batch
  std::uint32_t held_after;        // first_doc of that batch's last row
  char held_word[kDrebyHeldWord];  // the word it runs for
  // Bind :word: the statement reads the word from `word`, bound once, into
  // which each call copies its word; a longer word is bound where it
  // stands for its call (`own` false until `word` is bound again).
  char word[kDrebyHeldWord];
  bool own;
  DrebyHome* home;                // where it goes when the tree ends, or null: freed with the tree
  char sql[kDrebyStatementSize];  // the statement's text
};
// Freed as a block, without running a destructor.
static_assert(std::is_trivially_destructible_v<DrebyShared>);

namespace {

// Frees the statement and its area.
void destroy(DrebyShared* s) {
  if (s->open) druocls(&s->cda);
  drebylongfree(s->kh, s->heap, &s->whole);
  drumfree(s->kh, s->kh->heaps, s->heap, &s);
}

void drop(void* kept) { destroy(static_cast<DrebyShared*>(kept)); }

void release(DryTree* tree) {
  auto* s = static_cast<DrebyShared*>(tree->shared);
  if (s == nullptr) return;
  tree->shared = nullptr;
  // Kept in the home, not running, when the home is empty and the word
  // bind is the area's own (a longer word is bound where the tree held it).
  DrebyHome* home = s->home;
  if (home != nullptr && home->kept == nullptr && s->open && s->own && VCAN(&s->cda) == 0) {
    s->held = false;
    home->kept = s;
    home->drop = drop;
    return;
  }
  destroy(s);
}

// The statement's text for the index `ix`, in the order its pieces stand:
// the fixed texts and the index's names between them.
constexpr int kPieces = 12;
void pieces(const DrebyIndex* ix, const char* (&out)[kPieces]) {
  const char* const texts[kPieces] = {
      "SELECT ",     ix->word_info,   ", ",          ix->first_doc,         " FROM ",     ix->table, " WHERE ",
      ix->word_text, " = :word AND ", ix->first_doc, " > :after ORDER BY ", ix->first_doc};
  for (int i = 0; i < kPieces; ++i) out[i] = texts[i];
}

// The statement's text for the index `ix` into `sql`.  0; 1 after the
// error.
int statement(KernelHandle* kh, const DrebyIndex* ix, char* sql, std::size_t size) {
  const char* texts[kPieces];
  pieces(ix, texts);
  std::size_t at = 0;
  for (const char* t : texts) {
    const std::size_t n = std::strlen(t);
    if (n >= size - at) return dryfail(kh, kDrebySrc, __LINE__, "TERM statement does not fit");
    std::memcpy(sql + at, t, n);
    at += n;
  }
  sql[at] = '\0';
  return 0;
}

// Whether `sql` is the statement's text for the index `ix`: compared piece
// by piece, without writing the text (a query of one word spent a
// twentieth of its time outside the database formatting it).
bool same_statement(const char* sql, const DrebyIndex* ix) {
  const char* texts[kPieces];
  pieces(ix, texts);
  for (const char* t : texts) {
    const std::size_t n = std::strlen(t);
    if (std::strncmp(sql, t, n) != 0) return false;
    sql += n;
  }
  return *sql == '\0';
}

// Opens the cursor and parses the statement (s->sql), defining its two
// columns into the area.
int prepare(DrebyShared* s, const DrebyIndex* ix) {
  KernelHandle* kh = s->kh;
  const char* sql = s->sql;
  if (druoopn(&s->cda, kh->connection) != 0) return druedb(kh, s->cda.return_code);
  s->open = true;
  s->word[0] = '\0';
  if (VPARSE(&s->cda, sql, -1, 0, 2) != 0 || VBNDRV(&s->cda, ":after", -1, &s->after, 4, vci::kExtUnsigned) != 0 ||
      VBNDRV(&s->cda, ":word", -1, s->word, static_cast<std::int32_t>(sizeof s->word), vci::kExtString) != 0 ||
      VDEFIN(&s->cda, 1, s->rows, kDrebyRowMax, vci::kExtLongRaw, -1, s->inds, nullptr, -1, -1, s->lens, nullptr) !=
          0 ||
      VDEFIN(&s->cda, 2, s->first_docs, 4, ix->first_doc_type) != 0)
    return druedb(kh, s->cda.return_code);
  s->own = true;
  return 0;
}

// Executes for the word bound and fetches the batch.  The database's
// answer of the fetch (0, 1403 at the end, 1406 for a row cut at its
// slot), or 1 after pushing a failure; *got the rows delivered.
int run(DrebyShared* s, std::int32_t* got) {
  KernelHandle* kh = s->kh;
  *got = 0;
  for (int attempt = 0;; ++attempt) {
    if (VEXN(&s->cda, 1, 0) != 0) return druedb(kh, s->cda.return_code);
    const std::uint32_t noted = s->cda.rows_processed;
    const int rc = VFEN(&s->cda, kDrebyTermRows);
    // Cancel and execute again: the same rows, from the same place.
    if (rc == kDrebyRestart && attempt == 0) {
      VCAN(&s->cda);
      continue;
    }
    if (rc != 0 && rc != kDrebyNoRow && rc != kDrebyCut) {
      VCAN(&s->cda);
      return druedb(kh, rc);
    }
    *got = static_cast<std::int32_t>(s->cda.rows_processed - noted);
    return rc;
  }
}

}  // namespace

DrebyShared* drebyshared(DryTree* tree, const DrebyIndex* ix) {
  if (tree->shared != nullptr) return static_cast<DrebyShared*>(tree->shared);
  KernelHandle* kh = tree->kh;
  DrebyHome* home = ix->home;
  // The engine's kept statement, when it reads this index table.
  if (home != nullptr && home->kept != nullptr) {
    auto* kept = static_cast<DrebyShared*>(home->kept);
    home->kept = nullptr;
    if (kept->kh == kh && same_statement(kept->sql, ix)) {
      tree->shared = kept;
      tree->shared_free = release;
      return kept;
    }
    destroy(kept);
  }
  char sql[kDrebyStatementSize];
  if (statement(kh, ix, sql, sizeof sql) != 0) return nullptr;
  // The fetch area (a megabyte) is left as it comes: a fetch
  // writes the rows it delivers, and only their pages are ever touched.
  // Clearing it cost a rare word's query most of its time.
  plat::Heap* heap = home != nullptr && home->heap != nullptr ? home->heap : tree->heap;
  void* block = drumget(kh, kh->heaps, heap, sizeof(DrebyShared), DRUM_HERE);
  if (block == nullptr) return nullptr;
  auto* s = new (block) DrebyShared;  // default-initialised: the arrays keep what the block held
  s->kh = kh;
  s->heap = heap;
  s->open = false;
  s->after = 0;
  s->whole = DrebyLong{};
  s->held = false;
  s->own = false;
  s->home = home != nullptr && home->heap != nullptr ? home : nullptr;
  std::memcpy(s->sql, sql, sizeof sql);
  tree->shared = s;
  tree->shared_free = release;
  if (prepare(s, ix) != 0) {
    tree->shared = nullptr;
    destroy(s);
    return nullptr;
  }
  return s;
}

int drebyrows(DrebyShared* s, const char* word, std::uint32_t after, DrebyBatch* out) {
  KernelHandle* kh = s->kh;
  // Only the rows delivered are written: the arrays are read up to count.
  out->count = 0;
  out->end = false;
  std::int32_t got = 0;
  int rc = -1;
  // The rows after the held batch of the same word are the statement's
  // next rows: fetched on, not asked for again.  A fetch that fails here
  // (or must be run again) runs the statement afresh from `after`.
  if (s->held && after == s->held_after && std::strcmp(word, s->held_word) == 0) {
    const std::uint32_t noted = s->cda.rows_processed;
    rc = VFEN(&s->cda, kDrebyTermRows);
    if (rc == 0 || rc == kDrebyNoRow || rc == kDrebyCut) {
      got = static_cast<std::int32_t>(s->cda.rows_processed - noted);
    } else {
      VCAN(&s->cda);
      rc = -1;
    }
  } else if (s->held) {
    VCAN(&s->cda);
  }
  s->held = false;
  const std::size_t wordlen = std::strlen(word);
  if (rc == -1) {
    s->after = after;
    const bool fits = wordlen < sizeof s->word;
    if (fits) std::memcpy(s->word, word, wordlen + 1);
    if (fits != s->own) {
      if (VBNDRV(&s->cda, ":word", -1, fits ? s->word : const_cast<char*>(word),
                 static_cast<std::int32_t>(fits ? sizeof s->word : wordlen + 1), vci::kExtString) != 0)
        return druedb(kh, s->cda.return_code);
      s->own = fits;
    }
    rc = run(s, &got);
    if (rc == 1) return 1;
  }
  int result = 0;
  if (rc == kDrebyCut && got > 0 && drebylong(kh, s->heap, &s->cda, 1, &s->whole) != 0) result = 1;
  if (result == 0 && rc == 0 && got == kDrebyTermRows && wordlen < sizeof s->held_word) {
    // A full batch: the statement stays on the word's next rows.
    s->held = true;
    s->held_after = s->first_docs[got - 1];
    std::memcpy(s->held_word, word, wordlen + 1);
  } else if (rc != kDrebyNoRow) {
    // The statement is let go: the next call may be another reader's.  A
    // fetch that reached the end has let it go already.
    VCAN(&s->cda);
  }
  if (result != 0) return 1;
  out->count = got;
  out->end = rc == kDrebyNoRow;
  for (std::int32_t r = 0; r < got; ++r) {
    const bool whole = rc == kDrebyCut && r == got - 1;
    out->bytes[r] = whole ? s->whole.bytes : s->rows[r];
    out->lens[r] = whole ? s->whole.length : s->lens[r];
    out->first_docs[r] = s->first_docs[r];
  }
  return 0;
}
