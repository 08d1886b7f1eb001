// LIKE expansion (drebilik): the stored words of the index table that
// match a set of LIKE patterns, for the fuzzy expander and the wildcard
// expansion of the query side.
//
// Each pattern that needs it runs one query, "SELECT DISTINCT word_text
// FROM <table> WHERE word_text LIKE :lkexpr", fetched in arrays of 65-byte
// rows.  Prefix patterns ("ab%") cover the longer prefix patterns that
// follow them in sorted order ("abc%"), which then run no query of their
// own.  The pattern travels as a bind, upper-cased as the index words are;
// a pattern longer than a stored word can be (64 bytes) is refused before
// any query instead of being cut into the bind buffer.
#include <algorithm>
#include <cstring>
#include <vector>

#include "index/drebi.h"
#include "kernel/drub.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebilik";

constexpr std::size_t kDrebiLikeRow = kDrebiPatternMax + 1;  // bind buffer and fetched row, with the NUL
constexpr std::size_t kDrebiLikeStmt = 1000;                 // room of the statement text
constexpr int kDrebiNoRows = 1403;                           // the fetch reached the end

// True when the pattern's first wildcard is a '%' in its last position.
bool isprefix(const char* p) {
  const std::size_t at = std::strcspn(p, "%_");
  return p[at] == '%' && p[at + 1] == '\0';
}

// The query's rows into the caller's arrays.  Answers 0 or 1.
int fetchall(KernelHandle* kh, vci::CursorArea* cda, char* rows, std::int32_t r, DrubBuffer* buf, const char** words,
             std::int32_t* n, std::int32_t max) {
  for (;;) {
    const std::uint32_t before = cda->rows_processed;
    const int rc = VFEN(cda, r);
    if (rc != 0 && rc != kDrebiNoRows) return druedb(kh, cda->return_code);
    const std::uint32_t got = cda->rows_processed - before;
    for (std::uint32_t i = 0; i < got; ++i) {
      if (*n == max) return druepushint(kh, 0, kDrebiTooMany, 2, kSrc, __LINE__, {plat::arg_int(max)});
      char* word = drubadd(buf, rows + i * kDrebiLikeRow);
      if (word == nullptr) return 1;
      words[(*n)++] = word;
    }
    if (rc == kDrebiNoRows) return 0;
  }
}

}  // namespace

int drebilkflags(KernelHandle* kh, const char* const* patterns, std::int32_t count, std::uint8_t* need) {
  (void)kh;
  std::vector<std::int32_t> order(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) order[static_cast<std::size_t>(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::int32_t a, std::int32_t b) { return langcmp(kh->lang, patterns[a], patterns[b]) < 0; });
  const char* prev = nullptr;  // the pattern before in sorted order, when it is a prefix pattern
  for (std::int32_t k : order) {
    const char* p = patterns[k];
    const bool prefix = isprefix(p);
    std::uint8_t query = 1;
    if (prefix && prev != nullptr) {
      const std::size_t stem = std::strlen(prev) - 1;
      if (std::strlen(p) > stem && langncmp(kh->lang, prev, p, stem) == 0) query = 0;
    }
    need[k] = query;
    prev = prefix ? p : nullptr;
  }
  return 0;
}

int drebilik(DrebiIndexer* ix, const char* const* patterns, std::int32_t count, DrubBuffer* buf, const char** words,
             std::int32_t* n, std::int32_t max) {
  KernelHandle* kh = ix->kh;
  *n = 0;
  if (drebitable(ix)->name == nullptr)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("indexer not bound")});
  for (std::int32_t i = 0; i < count; ++i) {
    if (std::strlen(patterns[i]) > static_cast<std::size_t>(kDrebiPatternMax))
      return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                         {plat::arg_text("LIKE pattern longer than 64 bytes"), plat::arg_text(patterns[i])});
  }
  std::vector<std::uint8_t> need(static_cast<std::size_t>(count));
  if (drebilkflags(kh, patterns, count, need.data()) != 0) return 1;

  char sql[kDrebiLikeStmt];
  if (drufmt(kh->formatter, sql, sizeof sql, "SELECT DISTINCT %(2)s FROM %(1)s WHERE %(2)s LIKE :lkexpr",
             {plat::arg_text(drebitable(ix)->name), plat::arg_text("word_text")}) < 0)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text("statement")});
  const std::int32_t r = std::min(ix->like_fetch, kDrebiLikeFetchUsed) / static_cast<std::int32_t>(kDrebiLikeRow);
  if (r <= 0)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__,
                       {plat::arg_text("LIKE fetch array"), plat::arg_int(ix->like_fetch)});

  vci::CursorArea* cda = nullptr;
  if (druoprs(kh, ix->heap, sql, &cda) != 0) return 1;
  char pattern[kDrebiLikeRow] = {};
  auto* rows =
      static_cast<char*>(drumalloc(kh, kh->heaps, ix->heap, static_cast<std::size_t>(r), kDrebiLikeRow, DRUM_HERE));
  int rc = rows == nullptr ? 1 : 0;
  if (rc == 0 && (VBNDRV(cda, ":lkexpr", -1, pattern, sizeof pattern, vci::kExtString) != 0 ||
                  VDEFIN(cda, 1, rows, static_cast<std::int32_t>(kDrebiLikeRow), vci::kExtString) != 0))
    rc = druedb(kh, cda->return_code);
  for (std::int32_t i = 0; rc == 0 && i < count; ++i) {
    if (!need[static_cast<std::size_t>(i)]) continue;
    langcasebuf(kh->lang, pattern, sizeof pattern, patterns[i], std::strlen(patterns[i]), kh->nls_area);
    if (VEXN(cda, 1, 0) != 0)
      rc = druedb(kh, cda->return_code);
    else
      rc = fetchall(kh, cda, rows, r, buf, words, n, max);
  }
  if (rows != nullptr && drumfree(kh, kh->heaps, ix->heap, &rows) != 0) rc = 1;
  druofree(kh, ix->heap, &cda);
  return rc;
}
