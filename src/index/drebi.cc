// The Base engine indexer's life and its DDL: create, bind, the table and
// index statements, drop, truncate, release and destroy (drebi).  The
// write-out is in drebiwrt.cc, the LIKE expansion in drebilik.cc.
//
// Bind reads the engine preference once.  Its negative attribute codes tune
// the buffers (the write memory, the list array, the statement buffer, the
// optimizer's and the LIKE expansion's fetch memory); codes 3 to 8 give the
// index and table clauses, which the database layer accepts only in its
// fixed list of clause forms.  Every buffer the write-out needs is made
// once, at the first write-out or optimization (drebimemory), and reused by
// every later one of the engine's life: a session that only queries never
// makes (and zeroes) them.
#include "index/drebi.h"

#include <cstring>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\dre\\drebi";

// Column names and declared types of the index table, in column order.
constexpr const char* kWordText = "word_text";
constexpr const char* kIndexColumns[] = {"word_text", "first_doc"};

void setcolumns(DrudColumn* c, std::int32_t listtype) {
  c[0] = DrudColumn{"varchar2(64) not null", kWordText, vci::kExtString};
  c[1] = DrudColumn{"number(38) not null", "first_doc", vci::kExtUnsigned};
  c[2] = DrudColumn{"smallint", "doclsize", vci::kExtUnsigned};
  c[3] = DrudColumn{"long raw", "word_info", listtype};
  c[4] = DrudColumn{nullptr, nullptr, 0};
}

// A copy of `text` in the indexer's heap, or null for no text.  Answers 0
// or 1 (memory).
int keep(DrebiIndexer* ix, const char* text, const char** out) {
  *out = nullptr;
  if (text == nullptr || text[0] == '\0') return 0;
  const std::size_t n = std::strlen(text) + 1;
  auto* p = static_cast<char*>(drumget(ix->kh, ix->kh->heaps, ix->heap, n, DRUM_HERE));
  if (p == nullptr) return 1;
  std::memcpy(p, text, n);
  *out = p;
  return 0;
}

// Reads the preference: the tuning codes into their fields, the clause
// attributes into the table and index descriptions.
int readprefs(DrebiIndexer* ix) {
  DrdIter* it = nullptr;
  if (drdpopen(ix->kh, ix->pref, &it) != 0) return 1;
  DrdAttr* a = nullptr;
  while (drdpnext(it, &a) == 0) {
    switch (a->code) {
      case -2: ix->write_memory = a->number; break;
      case -3: ix->list_array = static_cast<std::uint16_t>(a->number); break;
      case -4: ix->statement = static_cast<std::uint16_t>(a->number); break;
      case -5: ix->opt_fetch = a->number; break;
      case -6: ix->opt_row = a->number; break;
      case -7: ix->gc_row = a->number; break;
      case -9: ix->like_fetch = a->number; break;
      default: break;  // other codes (-8 included) are not the indexer's
    }
  }
  // Clauses: an empty value leaves the clause out.
  const char* text[6] = {};
  for (int code = 3; code <= 8; ++code) drdpvalue(it, 0, code, "", &text[code - 3]);
  int rc = keep(ix, text[0], &ix->index_tablespace) | keep(ix, text[1], &ix->index_storage) |
           keep(ix, text[2], &ix->index_clause) | keep(ix, text[3], &ix->table.tablespace) |
           keep(ix, text[4], &ix->table.storage) | keep(ix, text[5], &ix->table.clause);
  drdpclose(it);
  return rc;
}

// Writes "<base><number>" into buf.
int tablename(DrebiIndexer* ix, const char* suffix, char number, char* buf) {
  char full[8];
  std::snprintf(full, sizeof full, "%s%c", suffix, number);
  return drdcname(ix->kh, ix->policy, full, buf, kDrebiNameSize);
}

// The number of the current table: the suffix's, or the other one while
// the alternate table is set.
char currentnumber(DrebiIndexer* ix) {
  const char own = ix->name[std::strlen(ix->name) - 1];
  if (ix->alt == nullptr) return own;
  return own == '1' ? '2' : '1';
}

// 0 when the indexer is bound; else 1 with 50600 (its table has no name).
int unbound(DrebiIndexer* ix, int line) {
  if (ix->table.name != nullptr) return 0;
  return druepushint(ix->kh, 0, kDrgInternal, 2, kSrc, line, {plat::arg_text("indexer not bound")});
}

template <class T>
T* getarray(DrebiIndexer* ix, std::size_t count) {
  return static_cast<T*>(drumalloc(ix->kh, ix->kh->heaps, ix->heap, count, sizeof(T), DRUM_HERE));
}

}  // namespace

DrebiIndexer* drebicreate(KernelHandle* kh, plat::Heap* heap) {
  return drdobjnew<DrebiIndexer>(kh, heap, [](DrebiIndexer& m) {
    m.head = DrdTemplate{0, 0, "Base engine indexer"};
    m.ops = DrebiOps{drebibnd, drebicrt, drebiwrt, drebicix,  drebidrp, drebitrn,
                     drebiopt, drebilik, drebione, drebizero, drebifree};
  });
}

int drebibnd(DrebiIndexer* ix, std::int32_t policy, std::int32_t pref, std::int32_t positions, std::int32_t stopwords) {
  KernelHandle* kh = ix->kh;
  ix->pref = pref;
  ix->positions = positions;
  ix->policy = policy;
  ix->write_memory = kDrebiWriteMemory;
  ix->list_array = kDrebiListArray;
  ix->statement = kDrebiStatement;
  ix->opt_fetch = kDrebiOptFetch;
  ix->opt_row = kDrebiOptFetchRow;
  ix->gc_row = kDrebiGcFetchRow;
  ix->like_fetch = kDrebiLikeFetch;
  ix->table = DrudTable{};
  if (readprefs(ix) != 0) return drebiclean(ix), 1;
  if (ix->write_memory <= 0 || ix->list_array <= 0 || ix->statement <= 0)
    return druepushint(kh, 0, kDrgInternal, 0, kSrc, __LINE__,
                       {plat::arg_int(ix->write_memory), plat::arg_int(ix->list_array), plat::arg_int(ix->statement)}),
           drebiclean(ix), 1;

  ix->stmt = getarray<char>(ix, static_cast<std::size_t>(ix->statement));
  if (ix->stmt == nullptr) return drebiclean(ix), 1;

  char suffix[kDrdNameSize] = {};
  if (drdcname(kh, policy, "I1T", ix->base, sizeof ix->base) != 0 || drdcsuffix(kh, policy, suffix) != 0)
    return drebiclean(ix), 1;
  const char number = suffix[0] == '2' ? '2' : '1';
  if (tablename(ix, "I1T", number, ix->name) != 0 || tablename(ix, "I1T", number == '1' ? '2' : '1', ix->altname) != 0)
    return drebiclean(ix), 1;
  setcolumns(ix->columns, vci::kExtLongRaw);
  setcolumns(ix->longcolumns, vci::kExtLongVarraw);
  ix->table.name = ix->name;
  ix->table.columns = ix->columns;
  ix->alternate = ix->table;
  ix->alternate.name = ix->altname;
  ix->alt = nullptr;

  ix->cda = getarray<vci::CursorArea>(ix, 1);
  if (ix->cda == nullptr) return drebiclean(ix), 1;
  if (druoopn(ix->cda, kh->connection) != 0) {
    druedbint(kh, kDrgCursorOpen, 2, kSrc, __LINE__, ix->cda->return_code);
    return drebiclean(ix), 1;
  }
  ix->state = 1;
  ix->scheme = stopwords > 255 ? 1 : 0;
  return 0;
}

int drebimemory(DrebiIndexer* ix) {
  if (ix->spare != nullptr) return 0;
  if (ix->memory == nullptr) ix->memory = getarray<std::uint8_t>(ix, static_cast<std::size_t>(ix->write_memory));
  if (ix->memory != nullptr && ix->lists == nullptr)
    ix->lists = getarray<DrebiList>(ix, static_cast<std::size_t>(ix->list_array));
  if (ix->lists != nullptr) ix->spare = getarray<DrebiList>(ix, static_cast<std::size_t>(ix->list_array));
  return ix->spare != nullptr ? 0 : 1;
}

void drebialt(DrebiIndexer* ix, bool on) { ix->alt = on ? &ix->alternate : nullptr; }

int drebicrt(DrebiIndexer* ix) {
  if (unbound(ix, __LINE__) != 0) return 1;
  return drudcrtab(ix->kh, drebitable(ix), ix->stmt, static_cast<std::size_t>(ix->statement), 1);
}

int drebicix(DrebiIndexer* ix) {
  if (unbound(ix, __LINE__) != 0) return 1;
  char name[kDrebiNameSize];
  if (tablename(ix, "I1I", currentnumber(ix), name) != 0) return 1;
  const DrudIndex index{
      name, 1, drebitable(ix)->name, kIndexColumns, 2, ix->index_tablespace, ix->index_storage, ix->index_clause};
  return drudcridx(ix->kh, &index, 1);
}

int drebidrp(DrebiIndexer* ix) { return unbound(ix, __LINE__) != 0 ? 1 : druddrptab(ix->kh, drebitable(ix)->name); }

int drebitrn(DrebiIndexer* ix) { return unbound(ix, __LINE__) != 0 ? 1 : drudtrunc(ix->kh, drebitable(ix)->name); }

int drebione(DrebiIndexer*) { return 1; }

int drebizero(DrebiIndexer*) { return 0; }

int drebiclean(DrebiIndexer* ix) {
  KernelHandle* kh = ix->kh;
  int rc = 0;
  if (ix->cda != nullptr) {
    if (ix->state != 0 && druocls(ix->cda) != 0) rc = 1;
    drumfree(kh, kh->heaps, ix->heap, &ix->cda);
  }
  ix->state = 0;
  // Only what was made is freed: the heap refuses a null block (with 10900).
  if (ix->spare != nullptr) drumfree(kh, kh->heaps, ix->heap, &ix->spare);
  if (ix->lists != nullptr) drumfree(kh, kh->heaps, ix->heap, &ix->lists);
  if (ix->memory != nullptr) drumfree(kh, kh->heaps, ix->heap, &ix->memory);
  if (ix->stmt != nullptr) drumfree(kh, kh->heaps, ix->heap, &ix->stmt);
  for (const char** p : {&ix->index_tablespace, &ix->index_storage, &ix->index_clause, &ix->table.tablespace,
                         &ix->table.storage, &ix->table.clause})
    if (*p != nullptr) drumfree(kh, kh->heaps, ix->heap, p);
  ix->table.name = nullptr;
  ix->alt = nullptr;
  return rc;
}

int drebifree(DrebiIndexer* ix) {
  if (ix == nullptr) return 0;
  int rc = drebiclean(ix);
  KernelHandle* kh = ix->kh;
  plat::Heap* heap = ix->heap;
  drumfree(kh, kh->heaps, heap, &ix);
  return rc;
}
