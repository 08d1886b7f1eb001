// Document selection: the SELECT of each selection mode, its binds and
// defines on the selection cursor, the document count, and the array fetch
// that resumes after the last key delivered whenever the statement must run
// again (the next group of a key list, a snapshot that became too old).
#include <algorithm>
#include <cstring>
#include <string>

#include "document/drsx.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/db/call/errors.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drs\\drsx";

bool closed(const vci::CursorArea& c) { return c.function_code == vci::kFnClose; }

// A selection that fails while the documents are being fetched has failed
// for every document still to come, not for one that cannot be read: its
// internal 10000 is severe, so that the indexing loop ends the run instead
// of taking the failure for an unreadable document and carrying on, as if
// the documents the selection never gave had been indexed.  Pushes the
// database's error and the internal 10000 naming the line; 1.
int selfail(DrsxStore* ds, int rc, int line) {
  return druedbint(ds->kh, kDrsxErrDatastore, plat::kKindSevere, kSrc, line, rc);
}

// Pushes the database's error and the internal 10000 naming the line; 1.
// The change run prepares its second selection (mode 2) only once the
// first has been fetched to its end, so a failure there is a selection
// failing mid-fetch (severe, as above).
int dbfail(DrsxStore* ds, int rc, int line) {
  if (ds->mode == DrsxMode::kChanged) return selfail(ds, rc, line);
  return druedbint(ds->kh, kDrsxErrDatastore, plat::kKindError, kSrc, line, rc);
}

int ncols(const DrsxStore* ds) { return ds->nkeycols; }

// Slice condition: each server of a run takes the rows whose key falls in
// its residue class.  A numeric key is taken by the magnitude of its whole
// part's residue: the residue of the key itself is a fraction for a key
// such as 1.5 and negative for a negative key, so no server (not even the
// only one, where :p = 1) would ever select such a row and the run would
// leave its document out of the index without a word.  The magnitude is
// taken of the residue, not of the key: the lowest 64-bit integer has
// none, and abs() of it would fail the whole run.
std::string slice(const DrsxStore* ds) {
  const std::string k = ncols(ds) == 1 ? ds->keycols : ds->keyname[0];
  if (ds->keytype == 2) return "abs(mod(trunc(" + k + "), :p)) = :q - 1";
  return "mod(ascii(substr(" + k + ",1,1)) * nvl(ascii(substr(" + k + ",2,1)),1), :p) = :q - 1";
}

// Order list: the key columns by position, and the line number.
std::string order(const DrsxStore* ds) {
  std::string s = "1";
  for (int i = 2; i <= ncols(ds); ++i) s += "," + std::to_string(i);
  if (ds->kind == DrsxKind::kDetail) s += ", " + std::to_string(ncols(ds) + 3);
  return s;
}

// Resume condition: only rows after the last one delivered (every row
// while :lp1 is null).
std::string resume(const DrsxStore* ds) {
  const int n = ncols(ds);
  std::string s = std::string(" :lp1 is NULL or BASE.") + ds->keyname[0] + " > :lp1";
  for (int i = 1; i < n; ++i) {
    s += std::string(" or (") + ds->keyname[0] + " = :lp1";
    for (int j = 1; j <= i; ++j) {
      const std::string lp = ":lp" + std::to_string(j + 1);
      if (j < i)
        s += std::string(" and BASE.") + ds->keyname[j] + "=" + lp;
      else
        s += std::string(" and BASE.") + ds->keyname[j] + ">" + lp + ")";
    }
  }
  if (ds->kind == DrsxKind::kDetail) {
    s += " or (";
    for (int k = 0; k < n; ++k) s += std::string("BASE.") + ds->keyname[k] + "=:lp" + std::to_string(k + 1) + " and ";
    s += std::string("BASE.") + ds->linecol + " > :last_lineno )";
  }
  return s;
}

// Key-list condition of several key columns; sets the group size.
std::string keycond(DrsxStore* ds) {
  const int n = ncols(ds);
  ds->group = n == 2 ? 25 : n == 3 ? 15 : 4;
  std::string s = " (";
  char num[16];
  for (int g = 0; g < ds->group; ++g) {
    for (int c = 0; c < n; ++c) {
      std::snprintf(num, sizeof num, "%03d", g * n + c);
      s += std::string(c == 0 ? "(" : " and ") + ds->keyname[c] + "=:x" + num;
    }
    s += g + 1 < ds->group ? ") or " : "))";
  }
  return s;
}

// Pending-change join of several key columns.
std::string dmljoin(const DrsxStore* ds) {
  std::string s = std::string(" BASE.") + ds->keyname[0] + " = dmlq.get_textkey(DML.PKEY,1) ";
  for (int i = 2; i <= ncols(ds); ++i)
    s += std::string("and BASE.") + ds->keyname[i - 1] + " = dmlq.get_textkey(DML.PKEY," + std::to_string(i) + ") ";
  return s;
}

std::string statement(DrsxStore* ds, const std::string& restart) {
  const std::string t = ds->table;
  const std::string k = ds->keycols;
  const std::string c = ds->column;
  const std::string line = ds->kind == DrsxKind::kDetail ? std::string(", ") + ds->linecol : "";
  switch (ds->mode) {
    case DrsxMode::kAll:
    case DrsxMode::kResume:
      return "select " + k + ", 'I', " + c + " " + line + " from " + t + " BASE   where " + slice(ds) + "    and ( " +
             resume(ds) + " )    " + restart + " order by " + order(ds);
    case DrsxMode::kChanged:
      if (ncols(ds) == 1)
        return "select " + k + " PKEY, 'I', " + c + " DATA " + line + "   from " + t + " BASE    where " + k +
               " in        (select PKEY from DRQ_INPROG where SID = :sid)    and ( " + resume(ds) + " )    order by " +
               order(ds);
      // The queue holds every session's keys: only this session's are its
      // run's (other sessions' runs, of the same or other users' policies,
      // may hold the same key values).
      return "select " + k + ", 'I', " + c + " DATA " + line + "   from " + t +
             " BASE, DRQ_INPROG DML   where DML.SID = :sid and " + dmljoin(ds) + "    and ( " + resume(ds) +
             " )    order by " + order(ds);
    case DrsxMode::kDeleted:
      return "select DML.PKEY PKEY, 'D', NULL, NULL   from DRQ_INPROG DML    where DML.SID = :sid    and ( :lp1 "
             "is NULL or :lp1 < DML.PKEY )    order by " +
             order(ds);
    case DrsxMode::kKeys:
      if (ncols(ds) == 1) {
        std::string list;
        char num[16];
        for (int i = 0; i < kDrsxGroup; ++i) {
          std::snprintf(num, sizeof num, "%03d", i);
          if (i > 0) list += i % 10 == 0 ? ",      " : ",";
          list += std::string(":x") + num;
        }
        return "select " + k + ", 'I', " + c + " " + line + " from " + t + " BASE where " + k + " IN       (" + list +
               ")      and ( " + resume(ds) + " )      order by " + order(ds) + " ";
      }
      return "select " + k + ", 'I', " + c + " " + line + " from " + t + " BASE where " + keycond(ds) + "      and ( " +
             resume(ds) + " )      order by " + order(ds) + " ";
    default: return "";
  }
}

// Binds the placeholders of a selection or count statement by name.
int bind(DrsxStore* ds, vci::CursorArea* c) {
  for (int i = 0; i < ncols(ds); ++i) {
    const std::string name = ":lp" + std::to_string(i + 1);
    const int rc = VBNDRV(c, name.c_str(), -1, ds->last[i], kDrsxKeySize, vci::kExtString);
    if (rc != 0 && rc != vdb::kBadBindName) return dbfail(ds, rc, __LINE__);
  }
  int rc = 0;
  if (ds->kind == DrsxKind::kDetail) {
    rc = VBNDRV(c, ":last_lineno", -1, ds->last_line, kDrsxKeySize, vci::kExtString);
    if (rc != 0 && rc != vdb::kBadBindName) return dbfail(ds, rc, __LINE__);
  }
  if (ds->mode == DrsxMode::kAll || ds->mode == DrsxMode::kResume) {
    if ((rc = VBNDRV(c, ":p", -1, &ds->p, sizeof ds->p, vci::kExtInteger)) != 0) return dbfail(ds, rc, __LINE__);
    if ((rc = VBNDRV(c, ":q", -1, &ds->q, sizeof ds->q, vci::kExtInteger)) != 0) return dbfail(ds, rc, __LINE__);
  }
  if (ds->mode == DrsxMode::kChanged || ds->mode == DrsxMode::kDeleted) {
    ds->sid = ds->kh->audit_session_id;
    rc = VBNDRV(c, ":sid", -1, &ds->sid, sizeof ds->sid, vci::kExtInteger);
    if (rc != 0 && rc != vdb::kBadBindName) return dbfail(ds, rc, __LINE__);
  }
  if (ds->mode == DrsxMode::kKeys) {
    char name[16];
    if (ncols(ds) == 1) {
      for (int i = 0; i < kDrsxGroup; ++i) {
        std::snprintf(name, sizeof name, ":x%03d", i);
        if ((rc = VBNDRV(c, name, -1, ds->bind1[i], kDrsxKeySize, vci::kExtString)) != 0)
          return dbfail(ds, rc, __LINE__);
      }
    } else {
      for (int g = 0; g < ds->group; ++g)
        for (int k = 0; k < ncols(ds); ++k) {
          std::snprintf(name, sizeof name, ":x%03d", g * ncols(ds) + k);
          if ((rc = VBNDRV(c, name, -1, ds->bindn[g][k], kDrsxNameSize, vci::kExtString)) != 0)
            return dbfail(ds, rc, __LINE__);
        }
    }
  }
  rc = VBNDRV(c, ":cid", -1, &ds->policy_id, sizeof ds->policy_id, vci::kExtInteger);
  if (rc != 0 && rc != vdb::kBadBindName && rc != vdb::kBindMissing) return dbfail(ds, rc, __LINE__);
  return 0;
}

// Counts the documents of the selection into doc_count.
int countsql(DrsxStore* ds, const std::string& slice_cond, const std::string& restart) {
  if (ds->mode == DrsxMode::kChanged) return 0;
  if (ds->mode == DrsxMode::kKeys) {
    ds->doc_count = ds->nkeys;
    return 0;
  }
  const std::string t = ds->table;
  const std::string k = ds->keycols;
  const std::string k1 = ds->keyname[0];
  const bool detail = ds->kind == DrsxKind::kDetail;
  std::string sql;
  if (ds->mode == DrsxMode::kDeleted)
    sql = "select count(*) from DRQ_INPROG where DRQ_INPROG.SID = :sid";
  else if (ncols(ds) == 1)
    sql = std::string("select count(") + (detail ? "distinct(" + k + ")" : k) + ") from " + t + "    where " +
          slice_cond + " and " + k + " >= (select min(" + k + ") from " + t + ") " + restart;
  else
    sql = std::string("select count(") + (detail ? "count(*)" : "*") + ") from " + t + "    where " + slice_cond +
          " and " + k1 + " >= (select min(" + k1 + ") from " + t + ") " + restart + (detail ? "    group by " + k : "");
  vci::CursorArea c{};
  std::int32_t n = 0;
  int rc = VOPEN(&c, ds->kh->connection);
  if (rc == 0) rc = VPARSE(&c, sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VDEFIN(&c, 1, &n, sizeof n, vci::kExtInteger);
  if (rc == 0 && bind(ds, &c) != 0) {
    VCLOSE(&c);
    return 1;
  }
  if (rc == 0) rc = VEXN(&c, 1, 0);
  if (rc == 0) rc = VFETCH(&c);
  if (c.cursor != nullptr) VCLOSE(&c);
  if (rc != 0) return dbfail(ds, rc, __LINE__);
  ds->doc_count = n;
  return 0;
}

// Defines the select list into the fetch buffers.
int define(DrsxStore* ds) {
  DrsxFetch& f = ds->f;
  vci::CursorArea* c = &ds->sel;
  const int n = ncols(ds);
  int rc = 0;
  for (int i = 0; rc == 0 && i < n; ++i)
    rc = VDEFIN(c, i + 1, f.key[i][0], kDrsxKeySize, vci::kExtString, -1, nullptr, nullptr, -1, -1, f.key_len[i],
                f.key_rc[i]);
  if (rc == 0) rc = VDEFIN(c, n + 1, f.oper[0], 2, vci::kExtString);
  if (rc == 0)
    rc = VDEFIN(c, n + 2, f.text, f.bufsize, ds->coltype, -1, f.text_ind, nullptr, -1, -1, f.text_len, f.text_rc);
  if (rc == 0 && ds->kind == DrsxKind::kDetail)
    rc = VDEFIN(c, n + 3, f.line[0], kDrsxKeySize, vci::kExtString, -1, f.line_ind, nullptr, -1, -1, f.line_len,
                f.line_rc);
  return rc == 0 ? 0 : dbfail(ds, rc, __LINE__);
}

// Binds the next group of the key list into the bind slots: 0, or 1 with
// an error pushed when a key cannot be split.
int bind_group(DrsxStore* ds) {
  const int k = std::min(ds->nkeys - ds->keys_bound, ds->group);
  const char(*keys)[kDrsxKeySize] = ds->keylist + ds->keys_bound;
  if (ncols(ds) == 1) {
    for (int i = 0; i < k; ++i) std::memcpy(ds->bind1[i], keys[i], kDrsxKeySize);
    for (int i = k; i < kDrsxGroup; ++i) std::memcpy(ds->bind1[i], ds->bind1[k - 1], kDrsxKeySize);
  } else {
    for (int i = 0; i < k; ++i) {
      int got = 0;
      if (drsxkeysplit(ds, keys[i], ds->bindn[i], &got) != 0 || got != ncols(ds))
        return druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(keys[i])});
    }
    for (int i = k; i < ds->group; ++i) std::memcpy(ds->bindn[i], ds->bindn[i - 1], sizeof ds->bindn[i]);
  }
  ds->keys_bound += k;
  return 0;
}

void clear_last(DrsxStore* ds) {
  std::memset(ds->last, 0, sizeof ds->last);
  std::memset(ds->last_line, 0, sizeof ds->last_line);
}

int select_body(DrsxStore* ds, DrsxMode mode, std::int32_t p, std::int32_t q, const char (*keys)[kDrsxKeySize],
                std::int32_t nkeys) {
  ds->mode = mode;
  if (mode == DrsxMode::kDeleted) {
    ds->saved_nkeycols = ds->nkeycols;
    ds->nkeycols = 1;
  }
  ds->p = p;
  ds->q = q;
  std::string restart;
  if (mode == DrsxMode::kResume && drsxrestart(ds, &restart) != 0) return 1;
  ds->group = kDrsxGroup;
  if (mode == DrsxMode::kKeys && ncols(ds) > 1) keycond(ds);
  ds->keylist = keys;
  ds->nkeys = nkeys;
  ds->keys_bound = 0;
  DrsxFetch& f = ds->f;
  f.end_seen = false;
  // Rows still held from an earlier selection belong to it: a new
  // selection starts with an empty buffer.
  f.held = 0;
  f.cur = 0;
  if (countsql(ds, slice(ds), restart) != 0) return 1;
  if (closed(ds->sel)) {
    const int rc = VOPEN(&ds->sel, ds->kh->connection);
    if (rc != 0) return dbfail(ds, rc, __LINE__);
  }
  clear_last(ds);
  const std::string sql = statement(ds, restart);
  int rc = VPARSE(&ds->sel, sql.c_str(), -1, 0, 2);
  if (rc != 0) return dbfail(ds, rc, __LINE__);
  if (f.text == nullptr) {
    f.text = static_cast<char*>(drumalloc(ds->kh, ds->kh->heaps, ds->heap, 1, kDrsxTextBuf, DRUM_HERE));
    if (f.text == nullptr) return 1;
  }
  if (define(ds) != 0 || bind(ds, &ds->sel) != 0) return 1;
  if (mode == DrsxMode::kKeys && nkeys > 0 && bind_group(ds) != 0) return 1;
  f.exec_pending = true;
  return 0;
}

}  // namespace

int drsxselect(DrsxStore* ds, DrsxMode mode, std::int32_t p, std::int32_t q, const char (*keys)[kDrsxKeySize],
               std::int32_t nkeys) {
  ds->fresh_selection = true;
  if (select_body(ds, mode, p, q, keys, nkeys) != 0) return drsxfail(ds);
  return 0;
}

int drsxfetch(DrsxStore* ds) {
  DrsxFetch& f = ds->f;
  vci::CursorArea* c = &ds->sel;
  for (;;) {
    if (f.exec_pending) {
      f.exec_pending = false;
      const int rc = VEXN(c, 1, 0);
      if (rc != 0) return selfail(ds, rc, __LINE__);
      f.end_seen = false;
    }
    const std::uint32_t before = c->rows_processed;
    if (f.held > 0) {
      for (int k = 0; k < ncols(ds); ++k) std::memcpy(ds->last[k], f.key[k][f.held - 1], kDrsxKeySize);
      if (ds->kind == DrsxKind::kDetail) std::memcpy(ds->last_line, f.line[f.held - 1], kDrsxKeySize);
    }
    int code = vdb::kNoData;
    if (!f.end_seen) {
      code = VFEN(c, f.rows);
      f.held = static_cast<std::int32_t>(c->rows_processed - before);
    } else {
      f.held = 0;
    }
    f.cur = 0;
    if (code == vdb::kNoData) {
      f.end_seen = true;
      if (f.held > 0) return 0;
    }
    if (code == vdb::kNoData && ds->mode == DrsxMode::kDeleted) {
      ds->nkeycols = ds->saved_nkeycols;
      if (select_body(ds, DrsxMode::kChanged, ds->p, ds->q, nullptr, 0) != 0) {
        f.held = 0;
        f.end_seen = true;
        return 1;
      }
      continue;
    }
    if (code == kDrsxSnapshotTooOld) {
      // The snapshot is gone: run the statement again after the last key.
      f.held = 0;
      f.exec_pending = true;
      continue;
    }
    if (code == vdb::kNoData && ds->mode == DrsxMode::kKeys && ds->keys_bound < ds->nkeys) {
      if (bind_group(ds) != 0) return 1;
      clear_last(ds);
      f.exec_pending = true;
      continue;
    }
    if (code == vdb::kNoData) return 2;
    if (code != 0) return selfail(ds, code, __LINE__);
    return 0;
  }
}

int drsxunread(DrsxStore* ds) {
  if (ds->f.cur > 0) --ds->f.cur;
  return 0;
}
