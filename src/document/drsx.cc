// Datastore record: creation with the preference's attributes, the shared
// operations, the text keys, and the direct datastore's own operations
// (next, read with the piece fetch of long values, seek, tell, free).
#include "document/drsx.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

#include "kernel/drd.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "platform/db/call/errors.h"
#include "platform/nls/lang.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drs\\drsx";

// Accepted range of the number attributes.
struct Range {
  std::int32_t code;
  std::int32_t min;
  std::int32_t max;
};
constexpr std::int32_t kNoLimit = std::numeric_limits<std::int32_t>::max();
constexpr Range kRanges[] = {
    {kDrsxAttrBufsize, 2048, 65535}, {kDrsxAttrTimeout, 15, 3600},    {kDrsxAttrMaxthreads, 1, 1024},
    {kDrsxAttrUrlsize, 32, 65535},   {kDrsxAttrMaxurls, 1, kNoLimit}, {kDrsxAttrMaxdocsize, 256, kNoLimit},
};

std::int32_t* number_field(DrsxStore* ds, std::int32_t code, std::int32_t* bufsize) {
  switch (code) {
    case kDrsxAttrBufsize: return bufsize;
    case kDrsxAttrTimeout: return &ds->timeout;
    case kDrsxAttrMaxthreads: return &ds->maxthreads;
    case kDrsxAttrUrlsize: return &ds->urlsize;
    case kDrsxAttrMaxurls: return &ds->maxurls;
    case kDrsxAttrMaxdocsize: return &ds->maxdocsize;
    default: return nullptr;
  }
}

char* text_field(DrsxStore* ds, std::int32_t code) {
  switch (code) {
    case kDrsxAttrPath: return ds->path;
    case kDrsxAttrHttpProxy: return ds->http_proxy;
    case kDrsxAttrNoProxy: return ds->no_proxy;
    default: return nullptr;
  }
}

// Reads one attribute into the record: 0, or 1 with its error pushed.
int take_attr(DrsxStore* ds, const DrdAttr* a, std::int32_t* bufsize) {
  KernelHandle* kh = ds->kh;
  if (a->code == kDrsxAttrJoin) {
    ds->attr1 = static_cast<std::uint8_t>(a->number & 0xff);
    return 0;
  }
  if (std::int32_t* field = number_field(ds, a->code, bufsize)) {
    const Range* r =
        std::find_if(std::begin(kRanges), std::end(kRanges), [&](const Range& x) { return x.code == a->code; });
    const std::int32_t v = std::clamp(a->number, r->min, r->max);
    *field = v;
    if (v == a->number) return 0;
    druepush(kh, 0, kDrsxErrRange, plat::kKindWarning,
             {plat::arg_text("Data Store"), plat::arg_text(a->name), plat::arg_int(r->min), plat::arg_int(r->max)});
    return druepush(kh, 0, kDrsxErrValue, plat::kKindWarning,
                    {plat::arg_text("Data Store"), plat::arg_text(a->name), plat::arg_int(a->number)});
  }
  if (char* field = text_field(ds, a->code)) {
    const char* t = a->text != nullptr ? a->text : "";
    if (std::strlen(t) >= kDrsxPathSize)
      return druepush(
          kh, 0, kDrsxErrTextLong, plat::kKindError,
          {plat::arg_text("Data Store"), plat::arg_text(a->name), plat::arg_int(static_cast<int>(kDrsxPathSize))});
    std::strcpy(field, t);
    return 0;
  }
  return druepushint(kh, 0, kDrsxErrAttr, plat::kKindError, kSrc, __LINE__, {plat::arg_int(a->code)});
}

// Copies the policy's names into the record and splits the key column
// list: 0, or 1 with an internal error pushed when the list is beyond the
// record's limits (refused, never cut).
int take_policy(DrsxStore* ds, const DrdPolicy* pol) {
  KernelHandle* kh = ds->kh;
  const std::string table = std::string(pol->owner) + "." + pol->table;
  if (table.size() >= sizeof ds->table || std::strlen(pol->column) >= sizeof ds->column ||
      std::strlen(pol->linecol) >= sizeof ds->linecol)
    return druepushint(kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(pol->name)});
  std::strcpy(ds->table, table.c_str());
  std::strcpy(ds->column, pol->column);
  std::strcpy(ds->keycols, pol->keycol);
  std::strcpy(ds->linecol, pol->linecol);
  int n = 0;
  const char* s = ds->keycols;
  for (;;) {
    const char* comma = std::strchr(s, ',');
    const std::size_t len = comma ? static_cast<std::size_t>(comma - s) : std::strlen(s);
    if (n == kDrsxMaxKeys || len >= kDrsxNameSize)
      return druepushint(kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(ds->keycols)});
    std::memcpy(ds->keyname[n], s, len);
    ds->keyname[n][len] = '\0';
    ++n;
    if (comma == nullptr) break;
    s = comma + 1;
  }
  ds->nkeycols = static_cast<std::uint16_t>(n);
  ds->coltype = pol->coltype == vci::kTypeChar ? vci::kTypeVarchar2 : pol->coltype;
  ds->keytype = pol->keytype;
  return 0;
}

bool is_long(const DrsxStore* ds) { return ds->coltype == vci::kExtLong || ds->coltype == vci::kExtLongRaw; }

// Bytes of the character at p (1 for an invalid byte).
std::size_t charlen(const lang::Handle* lh, const char* p, std::size_t avail) {
  return std::max<std::size_t>(1, langcharbytes(lh, p, avail, 1));
}

bool closed(const vci::CursorArea& c) { return c.function_code == vci::kFnClose; }

}  // namespace

int drsxfail(DrsxStore* ds) {
  return druepush(ds->kh, 0, kDrsxErrDatastore, plat::kKindError,
                  {plat::arg_text(ds->table), plat::arg_text(ds->column)});
}

DrsxStore* drsxcreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id, DrsxKind kind,
                      const DrsxMember& member) {
  DrsxStore* ds = drdobjnew<DrsxStore>(kh, heap, [kind, &member](DrsxStore& s) {
    s.tmpl = DrdTemplate{kDrdClassDatastore, member.obj, nullptr};
    s.open = drsxopen;
    s.opendml = drsxopendml;
    s.openkeys = drsxopenkeys;
    s.count = drsxcount;
    s.next = member.next;
    s.read = member.read;
    s.seek = member.seek;
    s.tell = member.tell;
    s.close = drsxclose;
    s.free = member.free;
    s.kind = kind;
    s.sel.function_code = vci::kFnClose;
    s.piece.function_code = vci::kFnClose;
    s.group = kDrsxGroup;
  });
  if (ds == nullptr) return nullptr;
  DrdIter* it = nullptr;
  std::int32_t bufsize = 0;
  const DrdPolicy* pol = drdcpolicy(kh, policy_id);
  bool ok = pol != nullptr;
  if (ok) {
    ds->policy_id = policy_id;
    ds->pref_id = pref_id;
    ok = take_policy(ds, pol) == 0;
  }
  if (ok) {
    bufsize = is_long(ds) ? kDrsxDefaultLongBufsize : kDrsxDefaultBufsize;
    ds->timeout = kDrsxDefaultTimeout;
    ds->maxthreads = kDrsxDefaultMaxthreads;
    ds->urlsize = kDrsxDefaultUrlsize;
    ds->maxurls = kDrsxDefaultMaxurls;
    ds->maxdocsize = kDrsxDefaultMaxdocsize;
    ok = drdpopen(kh, pref_id, &it) == 0;
  }
  DrdAttr* a = nullptr;
  while (ok && drdpnext(it, &a) == 0) ok = take_attr(ds, a, &bufsize) == 0;
  if (it != nullptr) drdpclose(it);
  if (!ok) {
    drsxfail(ds);
    return nullptr;
  }
  ds->f.bufsize = static_cast<std::uint16_t>(bufsize);
  ds->f.rows = std::min<std::int32_t>(kDrsxMaxRows, 65535 / bufsize);
  return ds;
}

// ---- keys -------------------------------------------------------------------

int drsxkeyesc(DrsxStore* ds, const char* value, char* out, std::size_t size) {
  const lang::Handle* lh = ds->kh->lang;
  std::size_t o = 0;
  const std::size_t n = std::strlen(value);
  for (std::size_t i = 0; i < n;) {
    std::size_t len = lh != nullptr ? charlen(lh, value + i, n - i) : 1;
    if (len == 1 && (value[i] == '\\' || value[i] == ',')) {
      if (o + 1 >= size) return 1;
      out[o++] = '\\';
    }
    if (o + len >= size) return 1;
    std::memcpy(out + o, value + i, len);
    o += len;
    i += len;
  }
  if (o > kDrsxEscSize) return 1;
  out[o] = '\0';
  return 0;
}

int drsxkeysplit(DrsxStore* ds, const char* key, char (*values)[kDrsxNameSize], int* count) {
  const lang::Handle* lh = ds->kh->lang;
  const std::size_t n = std::strlen(key);
  int v = 0;
  std::size_t o = 0;
  for (std::size_t i = 0; i < n;) {
    std::size_t len = lh != nullptr ? charlen(lh, key + i, n - i) : 1;
    if (len == 1 && key[i] == ',') {
      values[v][o] = '\0';
      if (++v == kDrsxMaxKeys) return 1;
      o = 0;
      ++i;
      continue;
    }
    if (len == 1 && key[i] == '\\' && i + 1 < n) {
      ++i;
      len = lh != nullptr ? charlen(lh, key + i, n - i) : 1;
    }
    if (o + len >= kDrsxNameSize) return 1;
    std::memcpy(values[v] + o, key + i, len);
    o += len;
    i += len;
  }
  values[v][o] = '\0';
  if (count != nullptr) *count = v + 1;
  return 0;
}

// ---- shared operations ----------------------------------------------------------

int drsxopen(void* obj, std::int32_t p, std::int32_t q, char letter, std::int32_t run_seq) {
  auto* ds = static_cast<DrsxStore*>(obj);
  if (letter != 'C') ds->run_seq = run_seq;
  return drsxselect(ds, letter == 'C' ? DrsxMode::kAll : DrsxMode::kResume, p, q, nullptr, 0);
}

int drsxopendml(void* obj) { return drsxselect(static_cast<DrsxStore*>(obj), DrsxMode::kDeleted, 0, 0, nullptr, 0); }

int drsxopenkeys(void* obj, const char (*keys)[kDrsxKeySize], std::int32_t nkeys) {
  return drsxselect(static_cast<DrsxStore*>(obj), DrsxMode::kKeys, 0, 0, keys, nkeys);
}

int drsxcount(void* obj, std::int32_t* count) {
  *count = static_cast<DrsxStore*>(obj)->doc_count;
  return 0;
}

int drsxclose(void* obj, std::int32_t code) {
  auto* ds = static_cast<DrsxStore*>(obj);
  if (code == 2) {
    if (!closed(ds->sel)) VCLOSE(&ds->sel);
    if (!closed(ds->piece)) VCLOSE(&ds->piece);
    ds->sel.function_code = vci::kFnClose;
    ds->piece.function_code = vci::kFnClose;
  } else if (code == 1) {
    // The buffer size and rows per fetch are the preference's: they stay,
    // so that a datastore opened again fetches with the same sizes.
    const std::uint16_t bufsize = ds->f.bufsize;
    const std::int32_t rows = ds->f.rows;
    if (ds->f.text != nullptr) drumfree(ds->kh, ds->kh->heaps, ds->heap, &ds->f.text);
    std::memset(&ds->f, 0, sizeof ds->f);
    ds->f.bufsize = bufsize;
    ds->f.rows = rows;
    ds->keylist = nullptr;
    ds->nkeys = 0;
    ds->keys_bound = 0;
  }
  return 0;
}

// ---- the direct datastore ---------------------------------------------------------

int drsxnext(void* obj, std::int32_t* op, char* key) {
  auto* ds = static_cast<DrsxStore*>(obj);
  DrsxFetch& f = ds->f;
  *op = kDrsxOpOther;
  if (f.cur >= f.held) {
    const int rc = drsxfetch(ds);
    if (rc == 2 || (rc == 0 && f.held == 0)) {
      *op = kDrsxOpEnd;
      return 2;
    }
    if (rc != 0) return drsxfail(ds);
  }
  const int row = f.cur++;
  if (f.key_rc[0][row] != 0) {
    druepushint(ds->kh, 0, kDrsxErrKey, plat::kKindError, kSrc, __LINE__, {plat::arg_int(f.key_rc[0][row])});
    return drsxfail(ds);
  }
  if (f.text_rc[row] == vdb::kNullFetched) f.text_len[row] = 0;
  f.pos = 0;
  f.doc_len = f.text_len[row];
  // A long value cut by the fetch buffer ends where the piece fetch finds
  // its end; any other ends with the buffered text.  The buffer itself is
  // never written into, so a row taken again (after drsxunread) reads the
  // same.
  f.long_len = is_long(ds) && f.text_rc[row] == vdb::kTruncated ? -1 : f.doc_len;
  f.piece_held = false;
  for (int k = 0; k < ds->nkeycols; ++k) std::strcpy(ds->curkey[k], f.key[k][row]);
  std::strcpy(ds->curline, f.line[row]);
  std::memset(key, 0, kDrsxKeySize);
  if (ds->nkeycols == 1) {
    std::memcpy(key, f.key[0][row], kDrsxKeySize);
  } else {
    std::string joined;
    for (int k = 0; k < ds->nkeycols; ++k) {
      char esc[kDrsxEscSize + 1];
      if (drsxkeyesc(ds, f.key[k][row], esc, sizeof esc) != 0) {
        druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(f.key[k][row])});
        return drsxfail(ds);
      }
      if (k > 0) joined += ',';
      joined += esc;
    }
    if (joined.size() >= kDrsxKeySize) {
      druepushint(ds->kh, 0, kDrsxErrLimits, plat::kKindError, kSrc, __LINE__, {plat::arg_text(joined.c_str())});
      return drsxfail(ds);
    }
    std::memcpy(key, joined.c_str(), joined.size());
  }
  switch (f.oper[row][0]) {
    case 'D': *op = kDrsxOpDelete; break;
    case 'I': *op = kDrsxOpInsert; break;
    case 'U': *op = kDrsxOpUpdate; break;
    default: *op = kDrsxOpOther; break;
  }
  return 0;
}

namespace {

// Opens and parses the piece statement of long values and binds the
// current row's keys: 0, or 1 with the database's error pushed.
int piece_prepare(DrsxStore* ds) {
  if (!closed(ds->piece)) return 0;
  std::string sql =
      std::string("select ") + ds->column + " from " + ds->table + " where " + ds->keyname[0] + " = :cur_pkey1";
  for (int k = 1; k < ds->nkeycols; ++k)
    sql += std::string(" and ") + ds->keyname[k] + " = :cur_pkey" + std::to_string(k + 1);
  if (ds->kind == DrsxKind::kDetail) sql += std::string(" and ") + ds->linecol + " = :line_num";
  vci::CursorArea* c = &ds->piece;
  int rc = VOPEN(c, ds->kh->connection);
  if (rc == 0) rc = VPARSE(c, sql.c_str(), -1, 0, 2);
  for (int k = 0; rc == 0 && k < ds->nkeycols; ++k) {
    const std::string name = ":cur_pkey" + std::to_string(k + 1);
    rc = VBNDRV(c, name.c_str(), -1, ds->curkey[k], kDrsxKeySize, vci::kExtString);
  }
  if (rc == 0 && ds->kind == DrsxKind::kDetail)
    rc = VBNDRV(c, ":line_num", -1, ds->curline, kDrsxKeySize, vci::kExtString);
  if (rc != 0) {
    druedbint(ds->kh, kDrsxErrDatastore, plat::kKindError, kSrc, __LINE__, rc);
    if (c->cursor != nullptr) VCLOSE(c);
    c->function_code = vci::kFnClose;
    return 1;
  }
  return 0;
}

// Selects the current row on the piece cursor, once per document: every
// further piece of its long value is then copied from that row at the read
// position (VFLNG), so a document costs one execution whatever its length
// and however it is read or seeked.  The value comes whole in one snapshot,
// so its pieces always belong together.  A row gone since the selection
// ends the document where the fetch buffer ends.  0, or 1 with the
// database's error pushed.
int piece_select(DrsxStore* ds) {
  if (piece_prepare(ds) != 0) return 1;
  vci::CursorArea* c = &ds->piece;
  // Nothing is defined: the pieces are copied from the fetched row.
  int rc = VEXN(c, 1, 0);
  if (rc == 0) rc = VFETCH(c);
  if (rc != 0 && rc != vdb::kNoData) return druedbint(ds->kh, kDrsxErrDatastore, plat::kKindError, kSrc, __LINE__, rc);
  ds->f.piece_held = true;
  if (rc == vdb::kNoData) ds->f.long_len = ds->f.doc_len;
  return 0;
}

// Reads a piece of the current row's cut long value from the read position
// (at or past the end of the fetch buffer).
int piece_read(DrsxStore* ds, char* buf, std::int32_t size, std::int32_t* count) {
  DrsxFetch& f = ds->f;
  if (!f.piece_held && piece_select(ds) != 0) return 1;
  if (f.long_len >= 0 && f.pos >= f.long_len) return 0;
  std::uint32_t got = 0;
  const int rc = VFLNG(&ds->piece, 1, buf, size, ds->coltype, &got, f.pos);
  if (rc != 0 && rc != vdb::kTruncated && rc != vdb::kNoData)
    return druedbint(ds->kh, kDrsxErrDatastore, plat::kKindError, kSrc, __LINE__, rc);
  *count = static_cast<std::int32_t>(got);
  f.pos += *count;
  if (rc == 0) f.long_len = f.pos;  // the rest fitted
  return 0;
}

}  // namespace

// Reads from the read position: the fetch buffer, then the pieces of a
// long value it cut; a detail row (attribute 1 zero) ends with a line feed
// after its value's last byte.
int drsxread(void* obj, char* buf, std::int32_t size, std::int32_t* count) {
  auto* ds = static_cast<DrsxStore*>(obj);
  DrsxFetch& f = ds->f;
  *count = 0;
  const int row = f.cur - 1;
  if (row < 0 || row >= f.held) return size >= 1 ? 2 : 0;
  if (f.pos < f.doc_len) {
    *count = std::min(size, f.doc_len - f.pos);
    std::memcpy(buf, f.text + static_cast<std::size_t>(row) * f.bufsize + f.pos, static_cast<std::size_t>(*count));
    f.pos += *count;
  } else if (size > 0) {
    if (f.long_len < 0 || f.pos < f.long_len) {
      if (piece_read(ds, buf, size, count) != 0) return drsxfail(ds);
    }
    if (ds->kind == DrsxKind::kDetail && ds->attr1 == 0 && f.pos == f.long_len && *count < size) {
      buf[(*count)++] = '\n';
      ++f.pos;
    }
  }
  return size >= 1 && *count == 0 ? 2 : 0;
}

// Moves the read position; a position before the start is the start, as
// in the virtual file.
int drsxseek(void* obj, std::int32_t offset, std::int32_t origin) {
  auto* ds = static_cast<DrsxStore*>(obj);
  const std::int64_t target = std::int64_t{offset} + (origin == 0 ? 0 : ds->f.pos);
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  ds->f.pos = static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, kMost));
  return 0;
}

int drsxtell(void* obj, std::int32_t* pos) {
  *pos = static_cast<DrsxStore*>(obj)->f.pos;
  return 0;
}

int drsxfree(void* obj) {
  auto* ds = static_cast<DrsxStore*>(obj);
  drsxclose(ds, 2);
  // The fetch area goes with the record: its text buffer is freed, and the
  // rest is not cleared as drsxclose(1) clears it for a datastore opened
  // again (the keys and lines, over 400 KB, mostly never touched by a
  // process that reads no document: clearing them would touch every page
  // just before the record is freed).
  if (ds->f.text != nullptr) drumfree(ds->kh, ds->kh->heaps, ds->heap, &ds->f.text);
  drumfree(ds->kh, ds->kh->heaps, ds->heap, &ds);
  return 0;
}

void* drsdircreate(KernelHandle* kh, plat::Heap* heap, std::int32_t policy_id, std::int32_t pref_id) {
  return drsxcreate(kh, heap, policy_id, pref_id, DrsxKind::kDirect,
                    {1, drsxnext, drsxread, drsxseek, drsxtell, drsxfree});
}
