// The catalogue over its internal tables (see catalog.h).  Every access is a
// prepared statement with bound values; no name reaches SQL as text here.
#include "platform/db/catalog.h"

#include <unistd.h>

#include <ctime>
#include <functional>
#include <initializer_list>

#include "platform/db/errors.h"

namespace vdb {
namespace {

// The internal tables.  vlm_object keeps two namespaces: 'T' (tables,
// views, sequences, synonyms) and 'I' (indexes).  Public synonyms belong
// to the owner PUBLIC.
const char* const kCatalogSql =
    "CREATE TABLE vlm_meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE vlm_user(name TEXT PRIMARY KEY, pwhash TEXT NOT NULL, is_admin INTEGER NOT NULL,"
    " created TEXT NOT NULL);"
    "CREATE TABLE vlm_object(owner TEXT NOT NULL, name TEXT NOT NULL, ns TEXT NOT NULL, kind TEXT NOT NULL,"
    " target_owner TEXT, target_name TEXT, PRIMARY KEY(owner, name, ns));"
    "CREATE TABLE vlm_column(owner TEXT NOT NULL, table_name TEXT NOT NULL, position INTEGER NOT NULL,"
    " name TEXT NOT NULL, type INTEGER NOT NULL, size INTEGER NOT NULL, nullable INTEGER NOT NULL,"
    " declared TEXT NOT NULL, PRIMARY KEY(owner, table_name, position));"
    "CREATE TABLE vlm_grant(owner TEXT NOT NULL, name TEXT NOT NULL, grantee TEXT NOT NULL,"
    " privilege TEXT NOT NULL, PRIMARY KEY(owner, name, grantee, privilege));"
    "CREATE TABLE vlm_session(audsid INTEGER PRIMARY KEY, username TEXT NOT NULL, pid INTEGER,"
    " started TEXT);"
    "INSERT INTO vlm_meta VALUES('format', 'velmor-embedded-1');"
    "INSERT INTO vlm_meta VALUES('audsid', '0');";

// Builds a text Value; integer below does the same for whole numbers. Every bound argument in this
// file is built with these two.
Value text(const std::string& s) {
  Value v;
  v.kind = Value::kText;
  v.s = s;
  return v;
}

Value integer(int64_t i) {
  Value v;
  v.kind = Value::kInt;
  v.i = i;
  return v;
}

// Runs `sql` with `args`; calls `row` for every result row.  False on failure.
bool run(Connection& c, const char* sql, std::initializer_list<Value> args,
         const std::function<void(Statement&)>& row = {}, BackendError* err = nullptr) {
  // The local error lets callers pass no err. The first failing prepare, bind or step stops the
  // run and leaves its error in *e. Parameters are numbered from 1, in the order of args.
  BackendError local;
  BackendError* e = err ? err : &local;
  auto st = c.prepare(sql, e);
  if (!st) return false;
  int i = 1;
  for (const Value& v : args)
    if (!st->bind(i++, v, e)) return false;
  for (;;) {
    Step s = st->step(e);
    if (s == Step::kError) return false;
    if (s == Step::kDone) return true;
    // Every step that is neither done nor an error is a result row, handed to `row` while the
    // statement sits on it.
    if (row) row(*st);
  }
}

// UTC time as "YYYY-MM-DD HH:MM:SS", 19 characters, stored in the created and started columns.
std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// A grant to the user or to PUBLIC counts. Reading accepts any privilege, while any other access
// needs a privilege besides SELECT. A failing query counts as no grant.
bool has_grant(Connection& c, const ObjectRef& o, const std::string& user, Access access) {
  bool found = false;
  const char* sql =
      access == Access::kRead
          ? "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee IN (?3,'PUBLIC')"
          : "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee IN (?3,'PUBLIC')"
            " AND privilege <> 'SELECT'";
  run(c, sql, {text(o.owner), text(o.name), text(user)}, [&](Statement&) { found = true; });
  return found;
}

}  // namespace

// For example, owner SCOTT and name EMP give "SCOTT.EMP", and an index EMP_PK of SCOTT gives
// "SCOTT.EMP_PK#I".
std::string internal_name(const std::string& owner, const std::string& name) { return owner + "." + name; }
std::string internal_index_name(const std::string& owner, const std::string& name) {
  return owner + "." + name + "#I";
}
std::string quote_ident(const std::string& name) { return "\"" + name + "\""; }

bool catalog_create(Connection& c, BackendError* err) { return c.exec(kCatalogSql, err); }

// Also false when vlm_meta cannot be read at all, since a failing prepare leaves found unset. A
// database made by catalog_create always has the format row.
bool catalog_present(Connection& c) {
  bool found = false;
  run(c, "SELECT value FROM vlm_meta WHERE key='format'", {}, [&](Statement&) { found = true; });
  return found;
}

// *hash and *admin are written only when the user exists. The answer is either 0 or kLogonDenied,
// so a failed query looks the same as a missing user.
int catalog_user(Connection& c, const std::string& name, std::string* hash, bool* admin) {
  bool found = false;
  run(c, "SELECT pwhash, is_admin FROM vlm_user WHERE name=?1", {text(name)}, [&](Statement& st) {
    found = true;
    *hash = st.column(0).s;
    *admin = st.column(1).i != 0;
  });
  return found ? 0 : kLogonDenied;
}

int catalog_add_user(Connection& c, const std::string& name, const std::string& hash, bool admin,
                     BackendError* err) {
  std::string h;
  bool a = false;
  // An existing name is refused before the insert is tried. With no err, a failed insert answers
  // kInternal.
  if (catalog_user(c, name, &h, &a) == 0) return kUserExists;
  if (!run(c, "INSERT INTO vlm_user VALUES(?1, ?2, ?3, ?4)", {text(name), text(hash), integer(admin), text(now_text())},
           {}, err))
    return err ? err->code : kInternal;
  return 0;
}

int catalog_unlock_user(Connection& c, const std::string& name, const std::string& hash, BackendError* err) {
  std::string h;
  bool a = false;
  // Only an existing user whose stored hash is empty takes the new hash. An unknown name answers
  // 1918, and a user who already has a password answers kUserExists.
  if (catalog_user(c, name, &h, &a) != 0) return 1918;
  if (!h.empty()) return kUserExists;
  if (!run(c, "UPDATE vlm_user SET pwhash=?2 WHERE name=?1", {text(name), text(hash)}, {}, err))
    return err ? err->code : kInternal;
  return 0;
}

// Looks in one namespace only. out may be null to test for existence alone, and owner and name are
// copied from the arguments rather than read back.
int catalog_lookup(Connection& c, const std::string& owner, const std::string& name, const char* ns,
                   ObjectRef* out) {
  bool found = false;
  run(c, "SELECT kind, target_owner, target_name FROM vlm_object WHERE owner=?1 AND name=?2 AND ns=?3",
      {text(owner), text(name), text(ns)}, [&](Statement& st) {
        found = true;
        if (out) {
          out->owner = owner;
          out->name = name;
          out->kind = st.column(0).s;
          out->target_owner = st.column(1).s;
          out->target_name = st.column(2).s;
        }
      });
  return found ? 0 : kNoTable;
}

int catalog_resolve(Connection& c, const std::string& user, bool admin, const std::string& owner,
                    const std::string& name, Access access, ObjectRef* out) {
  ObjectRef o;
  int rc;
  // An explicit owner is searched alone. Without one, the user's own object comes first, and a
  // PUBLIC object of that name is used only when the user has none.
  if (!owner.empty()) {
    rc = catalog_lookup(c, owner, name, "T", &o);
  } else {
    rc = catalog_lookup(c, user, name, "T", &o);
    if (rc != 0) rc = catalog_lookup(c, "PUBLIC", name, "T", &o);
  }
  // Follow synonyms, a few levels at most (a loop of synonyms is missing).
  for (int depth = 0; rc == 0 && o.kind == "SYNONYM"; ++depth) {
    // At most eight synonyms are followed. A chain whose eighth target is still a synonym fails
    // here, even if a ninth hop would reach a table.
    if (depth == 8) return kNoTable;
    std::string to = o.target_owner, tn = o.target_name;
    rc = catalog_lookup(c, to, tn, "T", &o);
  }
  if (rc != 0) return kNoTable;
  // A sequence, an index or any other kind resolved here also answers kNoTable, as do a missing
  // object and one the user may not use, so the caller cannot tell these cases apart.
  if (o.kind != "TABLE" && o.kind != "VIEW") return kNoTable;
  // Rights are checked on the object finally reached, not on any synonym on the way. Its owner and
  // admins need no grant.
  if (!admin && o.owner != user && !has_grant(c, o, user, access)) return kNoTable;
  *out = o;
  return 0;
}

bool catalog_add_object(Connection& c, const ObjectRef& obj, BackendError* err) {
  // The namespace follows from the kind alone: INDEX goes to 'I' and every other kind to 'T'.
  const char* ns = obj.kind == "INDEX" ? "I" : "T";
  return run(c, "INSERT INTO vlm_object VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
             {text(obj.owner), text(obj.name), text(ns), text(obj.kind), text(obj.target_owner),
              text(obj.target_name)},
             {}, err);
}

bool catalog_drop_object(Connection& c, const ObjectRef& obj, BackendError* err) {
  const char* ns = obj.kind == "INDEX" ? "I" : "T";
  if (!run(c, "DELETE FROM vlm_object WHERE owner=?1 AND name=?2 AND ns=?3",
           {text(obj.owner), text(obj.name), text(ns)}, {}, err))
    return false;
  // Dropping a table or view also removes its columns, its grants and the index rows that target
  // it. It stops at the first failing delete, and rows already deleted are not restored here.
  if (obj.kind != "TABLE" && obj.kind != "VIEW") return true;
  return run(c, "DELETE FROM vlm_column WHERE owner=?1 AND table_name=?2", {text(obj.owner), text(obj.name)}, {},
             err) &&
         run(c, "DELETE FROM vlm_grant WHERE owner=?1 AND name=?2", {text(obj.owner), text(obj.name)}, {}, err) &&
         run(c, "DELETE FROM vlm_object WHERE ns='I' AND target_owner=?1 AND target_name=?2",
             {text(obj.owner), text(obj.name)}, {}, err);
}

std::vector<ObjectRef> catalog_indexes(Connection& c, const std::string& owner, const std::string& table) {
  std::vector<ObjectRef> v;
  // Finds a table's indexes through the target columns of their 'I' rows. A failing query gives an
  // empty list.
  run(c, "SELECT owner, name FROM vlm_object WHERE ns='I' AND target_owner=?1 AND target_name=?2",
      {text(owner), text(table)}, [&](Statement& st) {
        ObjectRef o;
        o.owner = st.column(0).s;
        o.name = st.column(1).s;
        o.kind = "INDEX";
        o.target_owner = owner;
        o.target_name = table;
        v.push_back(o);
      });
  return v;
}

std::vector<ColumnDef> catalog_columns(Connection& c, const std::string& owner, const std::string& table) {
  std::vector<ColumnDef> v;
  // ORDER BY position returns the columns in the order catalog_add_columns numbered them. Type and
  // size are then narrowed back to the widths of ColumnDef.
  run(c,
      "SELECT name, type, size, nullable, declared FROM vlm_column WHERE owner=?1 AND table_name=?2"
      " ORDER BY position",
      {text(owner), text(table)}, [&](Statement& st) {
        ColumnDef d;
        d.name = st.column(0).s;
        d.type = static_cast<int16_t>(st.column(1).i);
        d.size = static_cast<int32_t>(st.column(2).i);
        d.nullable = st.column(3).i != 0;
        d.declared = st.column(4).s;
        v.push_back(d);
      });
  return v;
}

bool catalog_add_columns(Connection& c, const std::string& owner, const std::string& table,
                         const std::vector<ColumnDef>& cols, BackendError* err) {
  // Positions run from 1 in the order of cols. At the first failure, the columns inserted before
  // it stay.
  int pos = 1;
  for (const ColumnDef& d : cols)
    if (!run(c, "INSERT INTO vlm_column VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             {text(owner), text(table), integer(pos++), text(d.name), integer(d.type), integer(d.size),
              integer(d.nullable), text(d.declared)},
             {}, err))
      return false;
  return true;
}

bool catalog_grant(Connection& c, const ObjectRef& obj, const std::string& grantee, const std::string& privilege,
                   BackendError* err) {
  // INSERT OR IGNORE lets a repeated grant succeed without adding a second row, since the four
  // columns form the primary key.
  return run(c, "INSERT OR IGNORE INTO vlm_grant VALUES(?1, ?2, ?3, ?4)",
             {text(obj.owner), text(obj.name), text(grantee), text(privilege)}, {}, err);
}

uint32_t catalog_register_session(Connection& c, const std::string& user, BackendError* err) {
  int64_t id = 0;
  // The counter starts at '0' in kCatalogSql, so the first session gets 1 and a failure can answer
  // 0. The increment and the read are two separate statements on this connection.
  if (!run(c, "UPDATE vlm_meta SET value = CAST(value AS INTEGER) + 1 WHERE key='audsid'", {}, {}, err)) return 0;
  run(c, "SELECT CAST(value AS INTEGER) FROM vlm_meta WHERE key='audsid'", {},
      [&](Statement& st) { id = st.column(0).i; });
  if (!run(c, "INSERT INTO vlm_session VALUES(?1, ?2, ?3, ?4)",
           {integer(id), text(user), integer(getpid()), text(now_text())}, {}, err))
    return 0;
  return static_cast<uint32_t>(id);
}

void catalog_unregister_session(Connection& c, uint32_t audsid) {
  // Any failure is ignored, and the row then stays in vlm_session.
  run(c, "DELETE FROM vlm_session WHERE audsid=?1", {integer(audsid)});
}

}  // namespace vdb
