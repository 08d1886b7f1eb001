// Filling the word table (drwaadd, drwapopulate): one row per distinct
// index word, its SOUNDEX code computed by the database as the row goes in.
//
// Adding words (slot 2, while pending changes are indexed): the words of
// one call are sorted, truncated to the table's width, and looked up 40
// distinct words at a time ("SELECT word ... WHERE word in (:w1, ...,
// :w40) ORDER BY word ASC"); merging the sorted batch with the sorted rows
// found leaves the words the table lacks, which gather into rows of an
// array insert of at most 512.  Filling (slot 3, at the end of an index
// build) selects the index words the table lacks in one query and inserts
// them 512 at a time.
//
// Both insert only what is missing, so running them again adds nothing; a
// row that another session inserted meanwhile is skipped and the rest go
// in.  Every fifth array insert commits, and so does the end of each call.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "lexer/words/drwa.h"
#include "platform/nls/lang.h"

// The adding and filling state of a word list (made on first use in the
// session heap, kept until slot 6 with code 2 or slot 7).
struct DrwaPopulation {
  vci::CursorArea lookup;              // the lookup statement
  std::uint8_t lookup_ready;           // it is parsed, bound and defined
  vci::CursorArea insert;              // the insert statement
  std::uint8_t insert_ready;           // it is parsed and bound
  std::size_t stride;                  // bytes of a fetched or inserted row: width + 2
  char binds[kDrwaLookup][kDrwaText];  // the batch's distinct words, NUL-terminated
  std::int16_t bind_ind[kDrwaLookup];  // 0 bound, -1 null
  char* fetched;                       // kDrwaLookup rows of `stride` bytes
  char* rows;                          // kDrwaInsertRows rows of `stride` bytes for the array insert
  char* filled;                        // kDrwaInsertRows rows of 65 bytes fetched by the fill
  std::int16_t ind[kDrwaInsertRows];   // indicators of the insert rows (all 0)
  std::int32_t pending;                // insert rows gathered and not yet inserted
  std::int32_t batches;                // array inserts since the last commit
};

namespace {

constexpr const char* kSrc = "src\\dr\\drw\\drwapop";

constexpr std::size_t kDrwaStmt = 1024;    // room of a formatted statement
constexpr std::size_t kDrwaIndexRow = 65;  // a fetched word_text with its NUL
constexpr int kDrwaNoRows = 1403;          // the fetch reached the end
constexpr int kDrwaFetchedAll = 1002;      // fetch after the end
constexpr int kDrwaUnique = 1;             // the row's word is already there

int failed(KernelHandle* kh, int line) { return druepushint(kh, 0, kDrwaErrFailed, 2, kSrc, line); }

// Makes the state on first use; clears the counters of the call.
int popstate(DrwaWordList* wl) {
  KernelHandle* kh = wl->kh;
  DrwaPopulation* p = wl->pop;
  if (p == nullptr) {
    p = static_cast<DrwaPopulation*>(drumalloc(kh, kh->heaps, kh->session_heap, 1, sizeof *p, DRUM_HERE));
    if (p == nullptr) return 1;
    p->stride = static_cast<std::size_t>(wl->settings.width) + 2;
    p->fetched = static_cast<char*>(drumalloc(kh, kh->heaps, kh->session_heap, kDrwaLookup, p->stride, DRUM_HERE));
    p->rows =
        p->fetched
            ? static_cast<char*>(drumalloc(kh, kh->heaps, kh->session_heap, kDrwaInsertRows, p->stride, DRUM_HERE))
            : nullptr;
    wl->pop = p;
    if (p->rows == nullptr) return drwapopfree(wl), 1;
  }
  p->pending = 0;
  p->batches = 0;
  return 0;
}

// Opens `c` on the word list's session and parses `sql` on it.  0; 1
// with the database's error pushed (a statement that does not parse is
// also printed) and `c` closed again.
int open_parse(DrwaWordList* wl, vci::CursorArea* c, const std::string& sql) {
  if (druoopn(c, wl->lda) != 0) return drwadberr(wl, c, "cannot open cursor data area...\n", __LINE__);
  if (VPARSE(c, sql.c_str(), -1, 0, 2) != 0) {
    drwasay(wl->kh, " cannot parse query %s\n", {plat::arg_text(sql.c_str())});
    drwadberr(wl, c, "", __LINE__);
    druocls(c);
    return 1;
  }
  return 0;
}

// Parses, binds and defines the lookup statement.
int preplookup(DrwaWordList* wl) {
  DrwaPopulation* p = wl->pop;
  if (p->lookup_ready) return 0;
  KernelHandle* kh = wl->kh;
  std::string sql = "SELECT word from " + std::string(wl->settings.table) + " WHERE word in (";
  for (int i = 1; i <= kDrwaLookup; ++i) sql += ":w" + std::to_string(i) + (i < kDrwaLookup ? "," : "");
  sql += ") ORDER BY word ASC";
  vci::CursorArea* c = &p->lookup;
  if (open_parse(wl, c, sql) != 0) return 1;
  int rc = VDEFIN(c, 1, p->fetched, static_cast<std::int32_t>(p->stride), vci::kExtString);
  for (int i = 0; rc == 0 && i < kDrwaLookup; ++i) {
    const std::string name = ":w" + std::to_string(i + 1);
    rc = VBNDRV(c, name.c_str(), -1, p->binds[i], static_cast<std::int32_t>(kDrwaText), vci::kExtString, -1,
                &p->bind_ind[i]);
  }
  if (rc != 0) {
    drwasay(kh, "@");
    drwadberr(wl, c, "cursor bind problem \n", __LINE__);
    druocls(c);
    return 1;
  }
  p->lookup_ready = 1;
  return 0;
}

// Parses the insert statement and binds the insert rows.
int prepinsert(DrwaWordList* wl) {
  DrwaPopulation* p = wl->pop;
  if (p->insert_ready) return 0;
  const std::string sql =
      "INSERT INTO " + std::string(wl->settings.table) + " (word, group1) VALUES (:wrd, SOUNDEX(:wrd))";
  vci::CursorArea* c = &p->insert;
  if (open_parse(wl, c, sql) != 0) return 1;
  if (VBNDRA(c, ":wrd", -1, p->rows, static_cast<std::int32_t>(p->stride), vci::kExtString, -1, p->ind) != 0) {
    drwadberr(wl, c, "!cursor bind problem \n", __LINE__);
    druocls(c);
    return 1;
  }
  p->insert_ready = 1;
  return 0;
}

// Inserts the pending rows; a row whose word is already there is skipped.
// Every fifth insert commits.
int flushrows(DrwaWordList* wl) {
  DrwaPopulation* p = wl->pop;
  if (p->pending == 0) return 0;
  if (prepinsert(wl) != 0) return 1;
  vci::CursorArea* c = &p->insert;
  int offset = 0;
  int left = p->pending;
  while (left > 0) {
    const int rc = VEXN(c, left, offset);
    if (rc == 0) break;
    if (rc != kDrwaUnique) return drwadberr(wl, c, "cursor execute problem \n", __LINE__);
    const int in = static_cast<int>(c->rows_processed);
    offset += in + 1;
    left -= in + 1;
  }
  p->pending = 0;
  if (++p->batches == kDrwaCommitEvery) {
    p->batches = 0;
    if (vcicommit(wl->lda) != 0) {
      drwasay(wl->kh, "commit problem \n");
      druepushint(wl->kh, 0, kDrwaErrDatabase, 2, kSrc, __LINE__, {plat::arg_int(wl->lda->return_code)});
      return 1;
    }
  }
  return 0;
}

// Gathers one word (at most width bytes of it) into the insert rows,
// unless it equals the row gathered last; inserts when 512 are pending.
int gather(DrwaWordList* wl, const char* word, std::size_t len) {
  DrwaPopulation* p = wl->pop;
  KernelHandle* kh = wl->kh;
  if (p->pending > 0) {
    const char* last = p->rows + static_cast<std::size_t>(p->pending - 1) * p->stride;
    if (langncmp(kh->lang, last, std::strlen(last), word, len) == 0) return 0;
  }
  char* row = p->rows + static_cast<std::size_t>(p->pending) * p->stride;
  langbcopy(kh->lang, row, p->stride, word, len);
  ++p->pending;
  if (p->pending == kDrwaInsertRows && flushrows(wl) != 0) {
    drwasay(kh, " failure to insert into wordlist \n");
    return failed(kh, __LINE__);
  }
  return 0;
}

// Commits on the word list's connection.
int commit(DrwaWordList* wl) {
  if (vcicommit(wl->lda) == 0) return 0;
  drwasay(wl->kh, "commit problem \n");
  return druepushint(wl->kh, 0, kDrwaErrDatabase, 2, kSrc, __LINE__, {plat::arg_int(wl->lda->return_code)});
}

// One lookup batch: the distinct words batch[0..nb) (sorted, each at most
// width bytes, in the bind slots); the missing ones are gathered.
int lookup(DrwaWordList* wl, int nb) {
  DrwaPopulation* p = wl->pop;
  KernelHandle* kh = wl->kh;
  for (int i = 0; i < kDrwaLookup; ++i) p->bind_ind[i] = static_cast<std::int16_t>(i < nb ? 0 : -1);
  vci::CursorArea* c = &p->lookup;
  const int rc = VEXFET(c, nb, 1);
  if (rc != 0 && rc != kDrwaNoRows) {
    drwasay(kh, "failed to execute\n");
    return drwadberr(wl, c, "", __LINE__);
  }
  const int nf = static_cast<int>(c->rows_processed);
  int j = 0;
  for (int f = 0; f < nf; ++f) {
    const char* row = p->fetched + static_cast<std::size_t>(f) * p->stride;
    for (; j < nb && std::strcmp(p->binds[j], row) != 0; ++j)
      if (gather(wl, p->binds[j], std::strlen(p->binds[j])) != 0) return 1;
    if (j == nb) {
      drwasay(kh, "fatal comparison problem \n");
      return druepushint(kh, 0, kDrwaErrWord, 2, kSrc, __LINE__, {plat::arg_text(row)});
    }
    ++j;
  }
  for (; j < nb; ++j)
    if (gather(wl, p->binds[j], std::strlen(p->binds[j])) != 0) return 1;
  return 0;
}

// The sorted words, looked up and gathered 40 distinct words at a time.
int addsorted(DrwaWordList* wl, const char* const* words, const std::vector<std::uint16_t>& order) {
  DrwaPopulation* p = wl->pop;
  KernelHandle* kh = wl->kh;
  const std::size_t width = static_cast<std::size_t>(wl->settings.width);
  std::size_t k = 0;
  while (k < order.size()) {
    int nb = 0;
    for (; k < order.size(); ++k) {
      const char* w = words[order[k]];
      const std::size_t len = std::min(std::strlen(w), width);
      if (len == 0) {
        drwasay(kh, "zero length word detected\n");
        return druepushint(kh, 0, kDrwaErrWord, 2, kSrc, __LINE__);
      }
      if (nb > 0 && langncmp(kh->lang, p->binds[nb - 1], std::strlen(p->binds[nb - 1]), w, len) == 0) continue;
      if (nb == kDrwaLookup) break;
      langbcopy(kh->lang, p->binds[nb], kDrwaText, w, len);
      ++nb;
    }
    if (lookup(wl, nb) != 0) return 1;
  }
  return 0;
}

}  // namespace

int drwapopfree(DrwaWordList* wl) {
  DrwaPopulation* p = wl->pop;
  if (p == nullptr) return 0;
  KernelHandle* kh = wl->kh;
  int rc = 0;
  for (auto [cda, ready] : {std::pair{&p->lookup, &p->lookup_ready}, std::pair{&p->insert, &p->insert_ready}}) {
    if (*ready && druocls(cda) != 0) {
      drwasay(kh, "druocls failed\n");
      rc = drwadberr(wl, cda, "", __LINE__);
    }
    *ready = 0;
  }
  // The buffers that were never made (the fill's when only words were
  // added, the insert rows when making the state failed) are not freed:
  // freeing nothing is a failure of the heap and would push 10900.
  for (char** buffer : {&p->filled, &p->rows, &p->fetched})
    if (*buffer != nullptr && drumfree(kh, kh->heaps, kh->session_heap, buffer) != 0) rc = 1;
  if (drumfree(kh, kh->heaps, kh->session_heap, &wl->pop) != 0) rc = 1;
  return rc;
}

int drwaadd(void* object, const char* const* words, int count) {
  auto* wl = static_cast<DrwaWordList*>(object);
  if (wl->head.mode != kDrwaModeAdd) return 0;
  KernelHandle* kh = wl->kh;
  if (count > kDrwaMaxWords) {
    drwasay(kh, "too many words passed to word list %d\n", {plat::arg_int(count)});
    failed(kh, __LINE__);
    drwasay(kh, "init failed\n");
    return druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
  }
  if (!wl->open) {
    drwasay(kh, "word list not open\n");
    druepush(kh, 0, kDrwaErrNotOpen, 2);
    drwasay(kh, "init failed\n");
    return druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
  }
  if (popstate(wl) != 0 || preplookup(wl) != 0) {
    drwasay(kh, "cannot setup w2t cursors\n");
    failed(kh, __LINE__);
    drwasay(kh, "init failed\n");
    return druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
  }
  std::vector<std::uint16_t> order;
  order.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i)
    if (words[i] != nullptr) order.push_back(static_cast<std::uint16_t>(i));
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return langcmp(kh->lang, words[a], words[b]) < 0; });
  int rc = addsorted(wl, words, order);
  if (rc == 0 && wl->pop->pending > 0) {
    wl->pop->batches = 0;
    rc = flushrows(wl);
    if (rc != 0) drwasay(kh, " failure to insert into wordlist \n");
    if (rc == 0) rc = commit(wl);
  }
  if (rc != 0) {
    drwasay(kh, "wordlist component failed\n");
    return failed(kh, __LINE__);
  }
  return 0;
}

namespace {

// The fill's query: the words of the policy's current index table (the
// number of its index suffix: 2 once a two-table optimization switched to
// the other table) that the word table lacks.
int fillfrom(DrwaWordList* wl, vci::CursorArea* c) {
  DrwaPopulation* p = wl->pop;
  KernelHandle* kh = wl->kh;
  char index[kDrwaText];
  char sql[kDrwaStmt];
  char suffix[kDrdNameSize] = {};
  if (drdcsuffix(kh, wl->policy->id, suffix) != 0) return 1;
  std::snprintf(index, sizeof index, "%s.DR_%.5d_I1T%c", wl->policy->owner, wl->policy->id,
                suffix[0] == '2' ? '2' : '1');
  if (drufmt(kh->formatter, sql, sizeof sql,
             "SELECT UNIQUE(%(1)s) from %(2)s where word_text >= (select min(word_text) from %(2)s) minus select "
             "word from %(3)s",
             {plat::arg_text("word_text"), plat::arg_text(index), plat::arg_text(wl->settings.table)}) < 0)
    return druepushint(kh, 0, kDrgInternal, 2, kSrc, __LINE__, {plat::arg_text(index)});
  if (druoopn(c, wl->lda) != 0) return drwadberr(wl, c, "cannot open cursor data area...\n", __LINE__);
  if (VPARSE(c, sql, -1, 0, 2) != 0) {
    drwasay(kh, " cannot parse query %s\n", {plat::arg_text(sql)});
    return drwadberr(wl, c, "", __LINE__);
  }
  // The index's words are up to 64 bytes: they are fetched whole and cut
  // to the width as they are gathered.
  if (p->filled == nullptr)
    p->filled =
        static_cast<char*>(drumalloc(kh, kh->heaps, kh->session_heap, kDrwaInsertRows, kDrwaIndexRow, DRUM_HERE));
  if (p->filled == nullptr) return 1;
  if (VDEFIN(c, 1, p->filled, static_cast<std::int32_t>(kDrwaIndexRow), vci::kExtString) != 0)
    return drwadberr(wl, c, "#cursor bind problem \n", __LINE__);
  int fetches = 0;
  std::uint32_t seen = 0;  // rows of the query fetched before the last call
  int rc = VEXFET(c, kDrwaInsertRows, 0);
  const std::size_t width = static_cast<std::size_t>(wl->settings.width);
  for (;;) {
    if (rc != 0 && rc != kDrwaNoRows && rc != kDrwaFetchedAll) {
      drwasay(kh, "failed to fetch\n");
      return drwadberr(wl, c, "", __LINE__);
    }
    const int got = rc == kDrwaFetchedAll ? 0 : static_cast<int>(c->rows_processed - seen);
    seen = c->rows_processed;
    if (got <= 0) break;
    ++fetches;
    for (int i = 0; i < got; ++i) {
      const char* w = p->filled + static_cast<std::size_t>(i) * kDrwaIndexRow;
      const std::size_t len = std::min(std::strlen(w), width);
      if (len > 0 && gather(wl, w, len) != 0) return 1;
    }
    if (flushrows(wl) != 0) return 1;
    if (fetches % kDrwaCommitEvery == 1 && commit(wl) != 0) return 1;
    if (rc == kDrwaNoRows) break;
    rc = VFEN(c, kDrwaInsertRows);
  }
  return commit(wl);
}

}  // namespace

int drwapopulate(void* object) {
  auto* wl = static_cast<DrwaWordList*>(object);
  if (!wl->settings.soundex) return 0;
  KernelHandle* kh = wl->kh;
  if (popstate(wl) != 0 || preplookup(wl) != 0) {
    drwasay(kh, "init failed\n");
    druepushint(kh, 0, kDrwaErrPrepare, 2, kSrc, __LINE__);
    drwasay(kh, "wordlist component failed\n");
    return failed(kh, __LINE__);
  }
  vci::CursorArea c;
  int rc = fillfrom(wl, &c);
  if (c.cursor != nullptr && druocls(&c) != 0) {
    drwasay(kh, "druocls failed\n");
    rc = 1;
  }
  if (rc != 0) {
    drwasay(kh, "wordlist component failed\n");
    return failed(kh, __LINE__);
  }
  return 0;
}
