// The to-table result handler (drrc): the hits of a query as rows of a
// result table, textkey[, textkey2 .. textkeyN], score, conid, curid.
//
// Rows are collected in bound arrays and inserted 512 at a time by one
// array execute, each batch committed, so a caller reading the table sees
// whole batches.  A caller that reads the table only once the query is
// over (a rewritten statement's run) has the rows committed once, at
// finish (drrconce): a commit per batch wrote the table's last pages to
// the log again each time.  Layout of the collected rows:
//
//   parts[k][row]   key column k+1 of row `row`, NUL-terminated, 256 bytes
//                   at most (so 257 a slot); 16 columns x 512 rows
//   scores[row]     the hit's score            (bound as :score)
//   conids[row]     the bound conid, all rows  (bound as :conid, modes 1, 2)
//   curids[row]     the bound curid, all rows  (bound as :curid, mode 2)
//
// The result table's name comes from the caller.  Before it reaches any
// statement it is resolved in the catalogue for the session user and
// written as a quoted "OWNER"."NAME" (drrcresolve), so the truncate of
// mode 0, the deletes of modes 1 and 2 and the insert can only reach a
// table of the requesting user.
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "kernel/drdobj.h"
#include "kernel/drud.h"
#include "kernel/drue.h"
#include "kernel/drum.h"
#include "kernel/druo.h"
#include "platform/core/args.h"
#include "platform/core/errors.h"
#include "platform/nls/lang.h"
#include "query/drr.h"

namespace {

constexpr const char* kSrc = "src\\dr\\drr\\drrc";
constexpr int kNoColumn = 904;  // database: the table lacks a column of the statement
// "OWNER"."NAME": 2 x 30 + 4 quotes + dot + NUL, so the delete stays
// within its 256 bytes and the insert of 16 key columns within 1024.
constexpr std::size_t kQuotedSize = 72;

// The handler object.
struct Drrc {
  DrrHead head;                                             // template and operations
  KernelHandle* kh;                                         // the kernel handle
  plat::Heap* heap;                                         // heap the object came from
  vci::CursorArea cda;                                      // cursor of the insert (function code 16: closed)
  std::int32_t rows;                                        // rows per array insert: 512
  std::int32_t pending;                                     // rows collected, not yet inserted
  char parts[kDrrMaxKeys][kDrrTableRows][kDrrKeyPart + 1];  // key parts by column and row
  std::int32_t scores[kDrrTableRows];                       // scores by row
  std::int32_t curids[kDrrTableRows];                       // curid by row
  std::int32_t conids[kDrrTableRows];                       // conid by row
  std::int32_t keys;                                        // key columns, 1 at creation, at most 16
  std::int32_t conid;                                       // bound conid (the delete's bind)
  std::int32_t curid;                                       // bound curid (the delete's bind)
  bool once;                                                // commit at finish only (drrconce)
  bool uncommitted;                                         // rows inserted, not yet committed (once)
  char table[kQuotedSize];                                  // the resolved, quoted table name
};

bool cursor_open(const Drrc* c) { return c->cda.function_code != vci::kFnClose; }

void cursor_close(Drrc* c) {
  if (cursor_open(c)) druocls(&c->cda);
  c->cda.function_code = vci::kFnClose;
}

// A failing step of bind: the database message for rc, then 10010 when the
// table lacks a column of the statement, else 10001; the cursor is closed.
// Answers 1.
int bind_failed(Drrc* c, int rc, const char* name) {
  druedb(c->kh, rc);
  cursor_close(c);
  return druepush(c->kh, 0, rc == kNoColumn ? kDrrErrColumn : kDrrErrTable, plat::kKindError, {plat::arg_text(name)});
}

// Runs the delete of mode 1 (by conid) or 2 (by conid and curid) and
// commits it (with `once`, at the finish).  0, or the failing return code.
int clear_rows(Drrc* c, int mode) {
  std::string sql = std::string("delete from ") + c->table + " where conid = :conid";
  if (mode == 2) sql += " and curid = :curid";
  int rc = druoopn(&c->cda, c->kh->connection);
  if (rc == 0) rc = VPARSE(&c->cda, sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VBNDRV(&c->cda, ":conid", -1, &c->conid, sizeof c->conid, vci::kExtInteger);
  if (rc == 0 && mode == 2) rc = VBNDRV(&c->cda, ":curid", -1, &c->curid, sizeof c->curid, vci::kExtInteger);
  if (rc == 0) rc = VEXN(&c->cda, 1, 0);
  // With `once` the delete is committed with the rows, and the query's
  // reads then run on the session's own connection, inside its open
  // transaction, whose pages its commits do not take from its cache.
  if (rc == 0 && c->once) {
    c->uncommitted = true;
  } else if (rc == 0) {
    rc = vcicommit(c->kh->connection);
  }
  if (rc == 0) cursor_close(c);
  return rc;
}

// The insert text for `mode` (0, 1, 2) and the handler's key columns.
std::string insert_text(const Drrc* c, int mode) {
  const std::string t = c->table;
  if (c->keys == 1) {
    if (mode == 0) return "insert into " + t + " (textkey, score) values (:textkey, :score)";
    if (mode == 1) return "insert into " + t + " (textkey, score, conid) values  (:textkey, :score, :conid)";
    return "insert into " + t + " (textkey, score, conid, curid) values  (:textkey, :score,:conid, :curid)";
  }
  std::string sql = "insert into " + t + " (textkey";
  for (int k = 2; k <= c->keys; ++k) sql += ", textkey" + std::to_string(k);
  static const char* const kColumns[3] = {", score) values (:textkey,", ", score, conid) values (:textkey,",
                                          ", score, conid, curid) values (:textkey,"};
  static const char* const kValues[3] = {":score)", ":score, :conid)", ":score,:conid, :curid)"};
  sql += kColumns[mode];
  for (int k = 2; k <= c->keys; ++k) sql += " :textkey" + std::to_string(k) + ", ";
  sql += kValues[mode];
  return sql;
}

// Opens the insert cursor, parses the insert and binds the arrays.  0, or
// the failing return code.
int open_insert(Drrc* c, int mode) {
  const std::string sql = insert_text(c, mode);
  int rc = druoopn(&c->cda, c->kh->connection);
  if (rc == 0) rc = VPARSE(&c->cda, sql.c_str(), -1, 0, 2);
  for (int k = 0; rc == 0 && k < c->keys; ++k) {
    const std::string bind = k == 0 ? std::string(":textkey") : ":textkey" + std::to_string(k + 1);
    rc = VBNDRA(&c->cda, bind.c_str(), -1, c->parts[k], kDrrKeyPart + 1, vci::kExtString);
  }
  if (rc == 0) rc = VBNDRA(&c->cda, ":score", -1, c->scores, sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0 && mode >= 1) rc = VBNDRA(&c->cda, ":conid", -1, c->conids, sizeof(std::int32_t), vci::kExtInteger);
  if (rc == 0 && mode == 2) rc = VBNDRA(&c->cda, ":curid", -1, c->curids, sizeof(std::int32_t), vci::kExtInteger);
  return rc;
}

// Inserts the pending rows as one array execute, all or none, and commits
// (with `once`, only at the finish: `last`).  0; 1 with the database
// message and 10002 pushed, the rows still pending.
int insert_pending(Drrc* c, bool last = false) {
  const bool commit = !c->once || last;
  if (c->pending == 0 && !(commit && c->uncommitted)) return 0;
  int rc = 0;
  if (c->pending > 0) {
    if (!cursor_open(c)) {
      druepushint(c->kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__);
      return druepush(c->kh, 0, kDrrErrInsert, plat::kKindError);
    }
    rc = VEXNALL(&c->cda, c->pending, 0);
    if (rc == 0) {
      c->pending = 0;
      c->uncommitted = true;
    }
  }
  if (rc == 0 && commit) {
    rc = vcicommit(c->kh->connection);
    if (rc == 0) c->uncommitted = false;
  }
  if (rc != 0) {
    druedb(c->kh, rc);
    return druepush(c->kh, 0, kDrrErrInsert, plat::kKindError);
  }
  return 0;
}

// Pushes 10012 for `key` and 10002.  Answers 1.
int key_refused(Drrc* c, const char* key) {
  druepush(c->kh, 0, kDrrErrKey, plat::kKindError, {plat::arg_text(key), plat::arg_int(c->keys)});
  return druepush(c->kh, 0, kDrrErrInsert, plat::kKindError);
}

// Splits `key` into the key columns of row `row`.  With one column the key
// is copied whole.  With more, an unescaped single-byte comma ends a part
// and an unescaped single-byte backslash is dropped and makes the next
// character literal; an escape left at the key's end ends with the key.
// Columns the key does not reach are left empty (NULL), never holding an
// earlier row's part.  False when the key has more parts than columns or a
// part longer than 256 bytes.
bool split_key(Drrc* c, int row, const char* key) {
  const std::size_t len = std::strlen(key);
  if (c->keys == 1) {
    if (len > static_cast<std::size_t>(kDrrKeyPart)) return false;
    langcopy(c->kh->lang, c->parts[0][row], kDrrKeyPart + 1, key);
    return true;
  }
  int col = 0;
  std::size_t out = 0;
  bool escaped = false;
  for (std::size_t i = 0; i < len;) {
    const std::size_t n = langiterr(c->kh->lang, key + i, len - i);
    if (n == 1 && !escaped && key[i] == '\\') {
      escaped = true;
      ++i;
      continue;
    }
    if (n == 1 && !escaped && key[i] == ',') {
      c->parts[col][row][out] = '\0';
      if (++col >= c->keys) return false;
      out = 0;
      ++i;
      continue;
    }
    escaped = false;
    if (out + n > static_cast<std::size_t>(kDrrKeyPart)) return false;
    std::memcpy(&c->parts[col][row][out], key + i, n);
    out += n;
    i += n;
  }
  c->parts[col][row][out] = '\0';
  for (int k = col + 1; k < c->keys; ++k) c->parts[k][row][0] = '\0';
  return true;
}

int drrcclose(void* h, std::int32_t code) {
  auto* c = static_cast<Drrc*>(h);
  if (code == 2) {
    cursor_close(c);
    c->pending = 0;
  }
  return 0;
}

// Bind: (table name, mode 0..5, conid, curid, key columns).
int drrcbind(void* h, void* target, std::int32_t mode, std::int32_t conid, std::int32_t curid, std::int32_t keys) {
  auto* c = static_cast<Drrc*>(h);
  KernelHandle* kh = c->kh;
  const char* name = target != nullptr ? static_cast<const char*>(target) : "";
  drrcclose(c, 2);
  if (mode < 0 || mode > 5 || keys < 1 || keys > kDrrMaxKeys) {
    druepushint(kh, 0, kDrgInternal, plat::kKindInternal, kSrc, __LINE__, {plat::arg_int(mode), plat::arg_int(keys)});
    return druepush(kh, 0, kDrrErrTable, plat::kKindError, {plat::arg_text(name)});
  }
  if (drrcresolve(kh, name, c->table, sizeof c->table) != 0)
    return druepush(kh, 0, kDrrErrTable, plat::kKindError, {plat::arg_text(name)});
  c->conid = conid;
  c->curid = curid;
  if (mode == 0) {
    // drudtrunc pushes the database message itself.
    if (drudtrunc(kh, c->table) != 0) return druepush(kh, 0, kDrrErrTable, plat::kKindError, {plat::arg_text(name)});
  } else if (mode == 1 || mode == 2) {
    const int rc = clear_rows(c, mode);
    if (rc != 0) return bind_failed(c, rc, name);
  }
  const int base = mode % 3;
  c->keys = keys;
  const int rc = open_insert(c, base);
  if (rc != 0) return bind_failed(c, rc, name);
  if (base >= 1) {
    for (int i = 0; i < kDrrTableRows; ++i) {
      c->conids[i] = conid;
      c->curids[i] = curid;
    }
  }
  return 0;
}

int drrcaddkeys(void* h, std::int32_t n, const char* const* keys, const std::uint8_t* scores) {
  auto* c = static_cast<Drrc*>(h);
  for (std::int32_t i = 0; i < n; ++i) {
    // A batch whose insert failed before is tried again before the arrays
    // take another row.
    if (c->pending >= c->rows && insert_pending(c) != 0) return druepush(c->kh, 0, kDrrErrInsert, plat::kKindError);
    const char* key = keys[i] != nullptr ? keys[i] : "";
    if (!split_key(c, c->pending, key)) return key_refused(c, key);
    c->scores[c->pending] = scores[i];
    if (++c->pending == c->rows && insert_pending(c) != 0) return druepush(c->kh, 0, kDrrErrInsert, plat::kKindError);
  }
  return 0;
}

int drrcfinish(void* h) { return insert_pending(static_cast<Drrc*>(h), true); }

int drrcdestroy(void* h) {
  auto* c = static_cast<Drrc*>(h);
  drrcclose(c, 2);
  KernelHandle* kh = c->kh;
  drumfree(kh, kh->heaps, c->heap, &c);
  return 0;
}

int drrcaddids(void*, std::int32_t, const std::uint32_t*, const std::uint8_t*) { return 0; }

int drrcbatch(void*) { return 1000; }

// A plain part of a name: an identifier (upper-cased) or a quoted name
// (kept).  False for anything else.
bool name_part(const char* b, const char* e, std::string* out) {
  const std::size_t n = static_cast<std::size_t>(e - b);
  if (n >= 2 && b[0] == '"' && e[-1] == '"') {
    if (n - 2 < 1 || n - 2 > 30) return false;
    for (const char* p = b + 1; p < e - 1; ++p)
      if (*p == '"' || static_cast<unsigned char>(*p) < 0x20 || *p == 0x7f) return false;
    out->assign(b + 1, e - 1);
    return true;
  }
  if (n < 1 || n > 30) return false;
  auto letter = [](char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); };
  if (!letter(b[0])) return false;
  out->clear();
  for (const char* p = b; p < e; ++p) {
    const char ch = *p;
    if (!letter(ch) && !(ch >= '0' && ch <= '9') && ch != '_' && ch != '$' && ch != '#') return false;
    out->push_back(ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch);
  }
  return true;
}

// Splits "[owner.]name" at the dot outside quotes.  False when it is not
// one or two plain parts.
bool split_name(const char* name, std::string* owner, std::string* table) {
  const char* end = name + std::strlen(name);
  const char* dot = nullptr;
  bool quoted = false;
  for (const char* p = name; p < end; ++p) {
    if (*p == '"') quoted = !quoted;
    if (*p == '.' && !quoted) {
      if (dot != nullptr) return false;
      dot = p;
    }
  }
  if (quoted) return false;
  if (dot == nullptr) {
    owner->clear();
    return name_part(name, end, table);
  }
  return name_part(name, dot, owner) && name_part(dot + 1, end, table);
}

}  // namespace

int drrcresolve(KernelHandle* kh, const char* name, char* quoted, std::size_t size) {
  const char* text = name != nullptr ? name : "";
  std::string owner;
  std::string table;
  if (!split_name(text, &owner, &table))
    return druepush(kh, 0, kDrrErrNotOwned, plat::kKindError, {plat::arg_text(text)});
  // The catalogue's own spelling of a table the session user owns.
  const char* sql = owner.empty()
                        ? "select owner, object_name from all_objects where owner = user and object_name = :name "
                          "and object_type = 'TABLE'"
                        : "select owner, object_name from all_objects where owner = user and owner = :owner "
                          "and object_name = :name and object_type = 'TABLE'";
  char found_owner[31] = {};
  char found_name[31] = {};
  vci::CursorArea cda{};
  int rc = druoopn(&cda, kh->connection);
  if (rc == 0) rc = VPARSE(&cda, sql, -1, 0, 2);
  if (rc == 0)
    rc = VBNDRV(&cda, ":name", -1, table.data(), static_cast<std::int32_t>(table.size() + 1), vci::kExtString);
  if (rc == 0 && !owner.empty())
    rc = VBNDRV(&cda, ":owner", -1, owner.data(), static_cast<std::int32_t>(owner.size() + 1), vci::kExtString);
  if (rc == 0) rc = VDEFIN(&cda, 1, found_owner, sizeof found_owner, vci::kExtString);
  if (rc == 0) rc = VDEFIN(&cda, 2, found_name, sizeof found_name, vci::kExtString);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc == 0) rc = VFETCH(&cda);
  const int code = cda.return_code;
  if (cda.cursor != nullptr) druocls(&cda);
  if (rc == 1403) return druepush(kh, 0, kDrrErrNotOwned, plat::kKindError, {plat::arg_text(text)});
  if (rc != 0) return druedb(kh, code != 0 ? code : rc);
  const std::string q = std::string("\"") + found_owner + "\".\"" + found_name + "\"";
  if (q.size() >= size) return druepush(kh, 0, kDrrErrNotOwned, plat::kKindError, {plat::arg_text(text)});
  std::memcpy(quoted, q.c_str(), q.size() + 1);
  return 0;
}

void* drrccreate(KernelHandle* kh, plat::Heap* heap) {
  // The row arrays (two megabytes) are left as they come: a row's key
  // parts and score are written as the row is collected, its conid and
  // curid by the bind, and only collected rows are sent.  Clearing them
  // made every query into a result table write two megabytes.
  static_assert(std::is_trivially_destructible_v<Drrc>);
  void* block = drumget(kh, kh->heaps, heap, sizeof(Drrc), DRUM_HERE);
  if (block == nullptr) return nullptr;
  auto* c = new (block) Drrc;  // default-initialised: the arrays keep what the block held
  c->head = DrrHead{};
  c->head.tmpl = DrdTemplate{kDrrClass, 1, nullptr};
  c->head.ops = DrrOps{drrcbind, drrcaddkeys, drrcfinish, drrcclose, drrcdestroy, drrcaddids, drrcbatch};
  c->kh = kh;
  c->heap = heap;
  c->cda = vci::CursorArea{};
  c->cda.function_code = vci::kFnClose;
  c->rows = kDrrTableRows;
  c->pending = 0;
  c->once = false;
  c->uncommitted = false;
  c->keys = 1;
  c->conid = 0;
  c->curid = 0;
  c->table[0] = '\0';
  return c;
}

void drrconce(void* h) { static_cast<Drrc*>(h)->once = true; }
