// The document id pool: its operations over the policy's list table
// (see drebp.h).  Every statement is parsed on first use on a cursor of
// its own and kept open until a close; values travel as binds.
#include "index/drebp.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index/dreb.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drebp";
constexpr int kNoRows = 1403;

constexpr const char* kSeed = "insert into %s(ltype, contiguous, idcount, data)values ('F', 1, 4000000000, '1')";
constexpr const char* kReserve =
    "declare   Cursor lock_free_c is      select idcount, contiguous, data from %s      where        ltype = 'F' "
    "and contiguous = 1 order by idcount asc for update; begin   for free_rec in lock_free_c loop     if "
    "free_rec.idcount > :size_required then        insert into %s        (sid, ltype, contiguous, idcount, data) "
    "values        (userenv('SESSIONID'), 'R', free_rec.contiguous, :size_required,          free_rec.data );  "
    "      update %s set          ltype = 'F',          idcount = (free_rec.idcount - :size_required),          "
    "data = free_rec.data + :size_required        where current of lock_free_c;        :actual := "
    ":size_required;        :allocated_list := free_rec.data;     else        raise_application_error(-20001, "
    "'run out of doc id');     end if;     :contiguous_list := free_rec.contiguous;     exit;   end loop;   "
    "commit; end;";
constexpr const char* kRelease = "  delete from %s   where        sid = userenv('SESSIONID')    and ltype = 'R'";
constexpr const char* kDelRes =
    "update %s set sid = null, ltype = 'D' where sid = userenv('SESSIONID') and ltype = 'R'";
constexpr const char* kPurge = "delete from %s where ltype = 'D'";
constexpr const char* kDelRec =
    "insert into %s  ( sid, ltype, contiguous, idcount, data )\nvalues (0, 'D', 0, :idcount, :listdata)";
constexpr const char* kUnDelRec = "delete from %s where ltype = 'D' and contiguous = 0 and data = :listdata";
// A batch's used ids leave the session's reservation with the batch's
// commit.  DATA keeps the first id as a text, compared as a number.
constexpr const char* kShow =
    "update %s set idcount = idcount - :idcount, data = to_number(data) + :idcount where sid = "
    "userenv('SESSIONID') and ltype = 'R' and to_number(data) = :first and idcount >= :idcount";
constexpr const char* kShown = "delete from %s where sid = userenv('SESSIONID') and ltype = 'R' and idcount = 0";
constexpr const char* kDelRange =
    "insert into %s (sid, ltype, contiguous, idcount, data) values (null, 'D', 1, :idcount, :first)";
// A reservation whose session is gone holds ids no committed batch used
// (each batch's ids leave it with the batch); one that still holds a
// mapped id (left by a run that kept its ids reserved to its end) stays.
constexpr const char* kReclaim =
    "update %s set sid = null, ltype = 'D' where ltype = 'R' and sid not in (select audsid from v$session) and "
    "not exists (select null from %s where docid between to_number(data) and to_number(data) + idcount - 1)";
constexpr const char* kPending = "select 1 from dual where exists (select null from %s where ltype = 'R')";
// The high-water mark compares the first ids as numbers: DATA is a text
// column, and a text minimum is wrong when the ids' digit counts differ.
constexpr const char* kMinId = "select min(to_number(data)) - 1 from %s where ltype in ('R', 'F')";
constexpr const char* kList =
    "select idcount, contiguous, data from %s where ltype = '%s' order by "
    "to_number(substr(data,1,instr(data,',')-1))";

// `tmpl` with the table name in every "%s" (the second one `second` when
// that is given).
std::string statement(const DrebpPool* p, const char* tmpl, const char* second = nullptr) {
  std::string out;
  int holes = 0;
  for (const char* c = tmpl; *c; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      out += (second != nullptr && ++holes == 2) ? second : p->table;
      ++c;
    } else {
      out += *c;
    }
  }
  return out;
}

// The statement of `tmpl` as the value of an internal error (druesql).
// The text lives until the end of the full expression that pushes it.
plat::Arg shown(const std::string& text) { return plat::arg_text(text.c_str()); }
std::string stmtof(const DrebpPool* p, const char* tmpl, const char* second = nullptr) {
  return druesql(statement(p, tmpl, second).c_str());
}

// Formats `tmpl` (see statement) into buf; 1 after pushing 50600 when it
// does not fit.
int format(DrebpPool* p, char* buf, std::size_t size, const char* tmpl, const char* second = nullptr) {
  const std::string out = statement(p, tmpl, second);
  if (out.size() >= size)
    return druepushint(p->kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__,
                       {plat::arg_text("statement longer than its buffer"), shown(druesql(out.c_str()))});
  std::memcpy(buf, out.c_str(), out.size() + 1);
  return 0;
}

// The statement of `tmpl` (see statement) parsed on *cda unless it is
// open already.
int ready(DrebpPool* p, vci::CursorArea** cda, const char* tmpl, std::size_t size, const char* second = nullptr) {
  if (*cda != nullptr) return 0;
  char sql[1024];
  if (format(p, sql, size <= sizeof sql ? size : sizeof sql, tmpl, second) != 0) return 1;
  return druoprs(p->kh, p->heap, sql, cda);
}

// Executes the parsed DML statement of `tmpl` (see statement) once and,
// with `commit`, commits.  A failure names the statement (and the commit
// after it).
int run(DrebpPool* p, vci::CursorArea* cda, const char* tmpl, bool commit, int line, const char* second = nullptr) {
  if (VEXN(cda, 1, 0) != 0)
    return druedbint(p->kh, kDrebpErrExecute, plat::kKindError, kSrc, line, cda->return_code,
                     {shown(stmtof(p, tmpl, second))});
  if (commit && vcicommit(p->kh->connection) != 0)
    return druedbint(p->kh, kDrebpErrExecute, plat::kKindError, kSrc, line, p->kh->connection->return_code,
                     {plat::arg_text("commit"), shown(stmtof(p, tmpl, second))});
  return 0;
}

int drebpddl(DrebpPool* p, std::int32_t mode) {
  switch (mode) {
    case 0: {
      DrudColumn cols[] = {{"NUMBER(38)", "SID", vci::kExtInteger},     {"NUMBER(38)", "IDCOUNT", vci::kExtInteger},
                           {"VARCHAR2(2)", "LTYPE", vci::kExtString},   {"NUMBER(2)", "CONTIGUOUS", vci::kExtInteger},
                           {"VARCHAR2(1024)", "DATA", vci::kExtString}, {nullptr, nullptr, 0}};
      DrudTable t{p->table, nullptr, nullptr, nullptr, cols, 0};
      drudclauses(p->attrs, kDrebAttrLstClauses, &t.tablespace, &t.storage, &t.clause);
      char buf[1024];
      if (drudcrtab(p->kh, &t, buf, sizeof buf, 1) != 0) return 1;
      char sql[256];
      if (format(p, sql, sizeof sql, kSeed) != 0 || druostmt(p->kh, sql) != 0) return 1;
      if (vcicommit(p->kh->connection) != 0) return druedb(p->kh, p->kh->connection->return_code);
      return 0;
    }
    case 1: {
      static const char* const col[] = {"LTYPE"};
      DrudIndex ix{p->index, 0, p->table, col, 1, nullptr, nullptr, nullptr};
      drudclauses(p->attrs, kDrebAttrLixClauses, &ix.tablespace, &ix.storage, &ix.clause);
      return drudcridx(p->kh, &ix, 1);
    }
    case 2: return druddrptab(p->kh, p->table);
    case 3: return 0;
    default: return druepushint(p->kh, 0, kDrebpErrBadMode, plat::kKindError, kSrc, __LINE__, {plat::arg_int(mode)});
  }
}

void closecda(DrebpPool* p, vci::CursorArea** cda) { druofree(p->kh, p->heap, cda); }

int drebpcls(DrebpPool* p, std::int32_t code) {
  if (code == 0 || code == 1 || code == 3) {
    for (vci::CursorArea** c :
         {&p->reserve_cda, &p->release_cda, &p->delres_cda, &p->delrec_cda, &p->pending_cda, &p->minid_cda,
          &p->undel_cda, &p->show_cda, &p->shown_cda, &p->delrange_cda, &p->reclaim_cda})
      closecda(p, c);
  }
  if (code == 1 || code == 3) {
    closecda(p, &p->dreader.cda);
    closecda(p, &p->purge_cda);
    p->dreader.exec = 1;
    p->dreader.used = 1;
  }
  if (code == 2 || code == 3) {
    closecda(p, &p->rreader.cda);
    p->rreader.exec = 1;
    p->rreader.used = 1;
  }
  return 0;
}

int drebpfree(DrebpPool* p) {
  drebpcls(p, 3);
  DrebpPool* q = p;
  return drumfree(p->kh, p->kh->heaps, p->heap, &q);
}

// Reads a decimal id text as a 64-bit number; false when it is not one or
// lies outside the document ids.
bool readid(const char* text, std::uint32_t* id) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < 0 || v > kDrebpMaxId) return false;
  *id = static_cast<std::uint32_t>(v);
  return true;
}

int drebpalloc(DrebpPool* p, std::uint32_t count, std::uint32_t* first) {
  KernelHandle* kh = p->kh;
  if (ready(p, &p->reserve_cda, kReserve, 1024) != 0) return 1;
  vci::CursorArea* cda = p->reserve_cda;
  std::int32_t size = static_cast<std::int32_t>(count);
  std::int32_t actual = 0;
  std::int32_t contiguous = 0;
  char list[kDrebpDataSize + 1] = {};
  if (count == 0 || count > kDrebpMaxId || size < 0)
    return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__, {plat::arg_int(size)});
  if (VBNDRV(cda, ":size_required", -1, &size, 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":actual", -1, &actual, 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":allocated_list", -1, list, sizeof list, vci::kExtString) != 0 ||
      VBNDRV(cda, ":contiguous_list", -1, &contiguous, 4, vci::kExtInteger) != 0)
    return druedbint(kh, kDrebpErrBind, plat::kKindError, kSrc, __LINE__, cda->return_code,
                     {shown(stmtof(p, kReserve))});
  if (VEXN(cda, 1, 0) != 0)
    return druedbint(kh, kDrebpErrExecute, plat::kKindError, kSrc, __LINE__, cda->return_code,
                     {shown(stmtof(p, kReserve)), shown(std::to_string(count) + " ids asked")});
  // A table without a contiguous free row gives nothing back: no ids.
  std::uint32_t id = 0;
  if (contiguous != 1 || actual != size || !readid(list, &id) || id == 0)
    return druepushint(
        kh, 0, kDrebpErrExecute, plat::kKindError, kSrc, __LINE__,
        {plat::arg_text("run out of doc id"), shown(std::to_string(count) + " ids asked"), plat::arg_text(p->table)});
  *first = id;
  return 0;
}

int drebprelease(DrebpPool* p) {
  if (ready(p, &p->release_cda, kRelease, 512) != 0) return 1;
  return run(p, p->release_cda, kRelease, true, __LINE__);
}

int drebpdelres(DrebpPool* p) {
  if (ready(p, &p->delres_cda, kDelRes, 256) != 0) return 1;
  return run(p, p->delres_cda, kDelRes, true, __LINE__);
}

int drebppurge(DrebpPool* p) {
  if (ready(p, &p->purge_cda, kPurge, 128) != 0) return 1;
  return run(p, p->purge_cda, kPurge, true, __LINE__);
}

// Runs `cda`, whose :listdata is bound to `data`, once per deleted-id list
// text of ids[0 .. count-1]: "%d," per id, a new text whenever the next id
// would not leave room for the terminator in 1024 bytes.  A delrec and an
// undel of the same ids make the same texts.
int perlist(DrebpPool* p, vci::CursorArea* cda, const char* tmpl, char (&data)[kDrebpDataSize], std::int32_t count,
            const std::uint32_t* ids) {
  std::size_t len = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    char one[16];
    const int n = std::snprintf(one, sizeof one, "%d,", static_cast<std::int32_t>(ids[i]));
    if (len + static_cast<std::size_t>(n) >= kDrebpDataSize) {
      if (run(p, cda, tmpl, false, __LINE__) != 0) return 1;
      len = 0;
    }
    std::memcpy(data + len, one, static_cast<std::size_t>(n) + 1);
    len += static_cast<std::size_t>(n);
  }
  return run(p, cda, tmpl, false, __LINE__);
}

int drebpdelrec(DrebpPool* p, std::int32_t count, const std::uint32_t* ids) {
  if (count <= 0) return 0;
  if (ready(p, &p->delrec_cda, kDelRec, 256) != 0) return 1;
  vci::CursorArea* cda = p->delrec_cda;
  std::int32_t idcount = count;
  char data[kDrebpDataSize] = {};
  if (VBNDRV(cda, ":idcount", -1, &idcount, 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":listdata", -1, data, sizeof data, vci::kExtString) != 0)
    return druedbint(p->kh, kDrebpErrBind, plat::kKindError, kSrc, __LINE__, cda->return_code,
                     {shown(stmtof(p, kDelRec))});
  return perlist(p, cda, kDelRec, data, count, ids);
}

// Takes back what drebpdelrec wrote for the same ids (an aborted run's
// removals): the list rows holding exactly those texts.  Each id is in one
// list row at most (an id is deleted once, never given again), so no other
// row has the same text.
int drebpundel(DrebpPool* p, std::int32_t count, const std::uint32_t* ids) {
  if (count <= 0) return 0;
  if (ready(p, &p->undel_cda, kUnDelRec, 256) != 0) return 1;
  vci::CursorArea* cda = p->undel_cda;
  char data[kDrebpDataSize] = {};
  if (VBNDRV(cda, ":listdata", -1, data, sizeof data, vci::kExtString) != 0)
    return druedbint(p->kh, kDrebpErrBind, plat::kKindError, kSrc, __LINE__, cda->return_code,
                     {shown(stmtof(p, kUnDelRec))});
  return perlist(p, cda, kUnDelRec, data, count, ids);
}

int drebpshow(DrebpPool* p, std::uint32_t first, std::uint32_t count) {
  if (count == 0) return 0;
  KernelHandle* kh = p->kh;
  if (ready(p, &p->show_cda, kShow, 512) != 0 || ready(p, &p->shown_cda, kShown, 256) != 0) return 1;
  vci::CursorArea* cda = p->show_cda;
  std::int32_t n = static_cast<std::int32_t>(count);
  std::uint32_t at = first;
  if (VBNDRV(cda, ":idcount", -1, &n, 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":first", -1, &at, 4, vci::kExtUnsigned) != 0)
    return druedbint(kh, kDrebpErrBind, plat::kKindError, kSrc, __LINE__, cda->return_code, {shown(stmtof(p, kShow))});
  if (run(p, cda, kShow, false, __LINE__) != 0) return 1;
  // The ids lie at the start of one of this session's reservations, or
  // the run's record of its ids is wrong.
  if (cda->rows_processed != 1)
    return druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__,
                       {plat::arg_text("used ids outside the session's reservations"), plat::arg_int(n),
                        plat::arg_text(std::to_string(first).c_str())});
  return run(p, p->shown_cda, kShown, false, __LINE__);
}

int drebpdelrange(DrebpPool* p, std::uint32_t first, std::uint32_t count) {
  if (count == 0) return 0;
  if (ready(p, &p->delrange_cda, kDelRange, 256) != 0) return 1;
  vci::CursorArea* cda = p->delrange_cda;
  std::int32_t n = static_cast<std::int32_t>(count);
  std::uint32_t at = first;
  char text[16];
  std::snprintf(text, sizeof text, "%u", at);
  if (VBNDRV(cda, ":idcount", -1, &n, 4, vci::kExtInteger) != 0 ||
      VBNDRV(cda, ":first", -1, text, sizeof text, vci::kExtString) != 0)
    return druedbint(p->kh, kDrebpErrBind, plat::kKindError, kSrc, __LINE__, cda->return_code,
                     {shown(stmtof(p, kDelRange))});
  return run(p, cda, kDelRange, false, __LINE__);
}

int drebpreclaim(DrebpPool* p, const char* keytable) {
  if (ready(p, &p->reclaim_cda, kReclaim, 512, keytable) != 0) return 1;
  return run(p, p->reclaim_cda, kReclaim, true, __LINE__, keytable);
}

}  // namespace

// Puts ids of the reader's current row into ids[*count ..], up to `room`
// ids in all.  0; 1 with 50600 when a list row does not parse.
int drebpids(DrebpPool* p, DrebpReader* r, std::int32_t room, std::uint32_t* ids, std::int32_t* count) {
  if (r->used) return 0;
  if (r->contiguous == 1) {
    if (r->next == 0) {
      // The range lies within the pool's ids, 1 to kDrebpMaxId: a row
      // starting at 0, or running past the largest id (its last id may
      // even wrap round to 0), is corrupt.
      if (!readid(r->data, &r->first) || r->first == 0 || r->idcount <= 0 ||
          std::uint64_t{r->first} + static_cast<std::uint64_t>(r->idcount) - 1 > kDrebpMaxId)
        return druepushint(p->kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__, {plat::arg_text(r->data)});
      r->last = r->first + static_cast<std::uint32_t>(r->idcount - 1);
      r->next = r->first;
    }
    while (*count < room) {
      ids[(*count)++] = r->next;
      if (r->next == r->last) {
        r->used = 1;
        r->next = 0;
        return 0;
      }
      ++r->next;
    }
    return 0;
  }
  const std::size_t len = r->data_ind < 0 ? 0 : std::strlen(r->data);
  while (*count < room && r->parse < len) {
    long v = 0;
    int used = 0;
    if (std::sscanf(r->data + r->parse, "%ld,%n", &v, &used) != 1 || used == 0 || r->data[r->parse + used - 1] != ',')
      return druepushint(p->kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__, {plat::arg_text(r->data)});
    ids[(*count)++] = static_cast<std::uint32_t>(v);
    r->parse += static_cast<std::size_t>(used);
  }
  if (r->parse >= len) {
    r->used = 1;
    r->parse = 0;
  }
  return 0;
}

namespace {

// Reads the next ids of the rows of reader `r` (drebpread, drebpreadr).
int drebplist(DrebpPool* p, DrebpReader* r, std::int32_t max, std::int32_t* count, std::uint32_t* ids) {
  KernelHandle* kh = p->kh;
  *count = 0;
  const char ltype[2] = {r->ltype, '\0'};
  if (r->cda == nullptr) {
    char sql[256];
    if (format(p, sql, sizeof sql, kList, ltype) != 0 || druoprs(kh, p->heap, sql, &r->cda) != 0) return 1;
    if (VDEFIN(r->cda, 1, &r->idcount, 4, vci::kExtInteger) != 0 ||
        VDEFIN(r->cda, 2, &r->contiguous, 4, vci::kExtInteger) != 0 ||
        VDEFIN(r->cda, 3, r->data, sizeof r->data, vci::kExtString, -1, &r->data_ind) != 0) {
      druedbint(kh, kDrebpErrDefine, plat::kKindError, kSrc, __LINE__, r->cda->return_code,
                {shown(stmtof(p, kList, ltype))});
      druofree(kh, p->heap, &r->cda);
      return 1;
    }
    r->exec = 1;
  }
  if (r->exec) {
    if (VEXN(r->cda, 1, 0) != 0)
      return druedbint(kh, kDrebpErrExecute, plat::kKindError, kSrc, __LINE__, r->cda->return_code,
                       {shown(stmtof(p, kList, ltype))});
    r->exec = 0;
    r->used = 1;
    r->next = 0;
    r->parse = 0;
  }
  for (;;) {
    if (drebpids(p, r, max, ids, count) != 0) return 1;
    if (*count >= max) return 0;
    r->data[0] = '\0';
    r->data_ind = 0;
    if (VFETCH(r->cda) != 0) {
      if (r->cda->return_code == kNoRows) {
        r->exec = 1;
        return 2;
      }
      return druedbint(kh, kDrebpErrExecute, plat::kKindError, kSrc, __LINE__, r->cda->return_code,
                       {shown(stmtof(p, kList, ltype))});
    }
    r->used = 0;
    r->next = 0;
    r->parse = 0;
  }
}

int drebpread(DrebpPool* p, std::int32_t max, std::int32_t* count, std::uint32_t* ids) {
  return drebplist(p, &p->dreader, max, count, ids);
}

int drebpreadr(DrebpPool* p, std::int32_t max, std::int32_t* count, std::uint32_t* ids) {
  return drebplist(p, &p->rreader, max, count, ids);
}

int drebppending(DrebpPool* p, std::uint8_t* flag) {
  KernelHandle* kh = p->kh;
  if (p->pending_cda == nullptr) {
    if (ready(p, &p->pending_cda, kPending, 128) != 0) return 1;
  }
  std::int32_t one = 0;
  if (VDEFIN(p->pending_cda, 1, &one, 4, vci::kExtInteger) != 0)
    return druedbint(kh, kDrebpErrDefine, plat::kKindError, kSrc, __LINE__, p->pending_cda->return_code,
                     {shown(stmtof(p, kPending))});
  if (VEXFET(p->pending_cda, 1) != 0 && p->pending_cda->return_code != kNoRows)
    return druedbint(kh, kDrebpErrPending, plat::kKindError, kSrc, __LINE__, p->pending_cda->return_code,
                     {shown(stmtof(p, kPending))});
  *flag = p->pending_cda->rows_processed > 0 ? 1 : 0;
  return 0;
}

int drebpminid(DrebpPool* p, std::uint32_t* id) {
  KernelHandle* kh = p->kh;
  if (ready(p, &p->minid_cda, kMinId, 256) != 0) return 1;
  std::int64_t mark = 0;
  std::int16_t ind = 0;
  if (VDEFIN(p->minid_cda, 1, &mark, 8, vci::kExtInteger, -1, &ind) != 0)
    return druedbint(kh, kDrebpErrDefine, plat::kKindError, kSrc, __LINE__, p->minid_cda->return_code,
                     {shown(stmtof(p, kMinId))});
  if (VEXFET(p->minid_cda, 1) != 0)
    return druedbint(kh, kDrebpErrExecute, plat::kKindError, kSrc, __LINE__, p->minid_cda->return_code,
                     {shown(stmtof(p, kMinId))});
  // No reserved or free row: every id is used.
  if (ind < 0) mark = kDrebpMaxId;
  *id = mark < 0 ? 0 : static_cast<std::uint32_t>(mark > kDrebpMaxId ? kDrebpMaxId : mark);
  return 0;
}

}  // namespace

DrebpPool* drebpcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, DrdIter* attrs) {
  auto* p = drdobjnew<DrebpPool>(kh, heap, [attrs, policy_id](DrebpPool& m) {
    m.tmpl = DrdTemplate{0, 0, nullptr};
    m.ddl = drebpddl;
    m.free = drebpfree;
    m.cls = drebpcls;
    m.alloc = drebpalloc;
    m.release = drebprelease;
    m.delres = drebpdelres;
    m.delrec = drebpdelrec;
    m.read = drebpread;
    m.readr = drebpreadr;
    m.purge = drebppurge;
    m.pending = drebppending;
    m.minid = drebpminid;
    m.undel = drebpundel;
    m.show = drebpshow;
    m.delrange = drebpdelrange;
    m.reclaim = drebpreclaim;
    m.policy_id = policy_id;
    m.attrs = attrs;
    m.rreader.ltype = 'R';
    m.dreader.ltype = 'D';
  });
  if (p == nullptr) return nullptr;
  for (DrebpReader* r : {&p->rreader, &p->dreader}) {
    r->used = 1;
    r->exec = 1;
  }
  if (drdcname(kh, policy_id, "LST", p->table, sizeof p->table) != 0 ||
      drdcname(kh, policy_id, "LIX", p->index, sizeof p->index) != 0) {
    drumfree(kh, kh->heaps, heap, &p);
    return nullptr;
  }
  return p;
}

const char* drebpname(const DrebpPool* p) { return p->table; }
