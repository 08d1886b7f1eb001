// The catalogue over its internal tables (see catalogue.h).  Every access is a
// prepared statement with bound values; no name reaches SQL as text here.
// The statements are written with parameters "?n", which run() spells as
// the connection's backend does, and otherwise in SQL every backend reads.
#include "platform/db/catalogue/catalogue.h"

#include <unistd.h>

#include <ctime>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include "platform/db/call/errors.h"

namespace vdb {
namespace {

// The internal tables.  vlm_object keeps three namespaces: 'T' (tables,
// views, sequences, synonyms), 'I' (indexes) and 'K' (the primary key of a
// table, under the table's name).  Public synonyms belong
// to the owner PUBLIC.
const char* const kCatalogueSql =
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
    // The server views (owner SYS, reached through public synonyms).
    // V$SESSION lists the registered sessions whose lock file is still
    // locked; all_objects shows a user the objects it owns or may read (an
    // index with its table), dba_objects every object but only to
    // administrators (no grant); dba_db_links is empty (no database links
    // exist here).
    "CREATE VIEW \"SYS.V$SESSION\" AS SELECT audsid AS AUDSID, username AS USERNAME, pid AS PROCESS,"
    " started AS LOGON_TIME FROM vlm_session WHERE vlm_session_live(audsid);"
    "CREATE VIEW \"SYS.V$PARAMETER\" AS SELECT 'db_domain' AS NAME, 'LOCALDOMAIN' AS VALUE;"
    "CREATE VIEW \"SYS.DBA_OBJECTS\" AS SELECT owner AS OWNER, name AS OBJECT_NAME, kind AS OBJECT_TYPE"
    " FROM vlm_object WHERE ns IN ('T', 'I');"
    "CREATE VIEW \"SYS.ALL_OBJECTS\" AS SELECT o.owner AS OWNER, o.name AS OBJECT_NAME, o.kind AS OBJECT_TYPE"
    " FROM vlm_object o WHERE o.ns IN ('T', 'I') AND (o.owner IN (vlm_user(), 'PUBLIC')"
    " OR EXISTS (SELECT 1 FROM vlm_user u WHERE u.name = vlm_user() AND u.is_admin <> 0)"
    " OR EXISTS (SELECT 1 FROM vlm_grant g WHERE g.grantee IN (vlm_user(), 'PUBLIC') AND"
    " ((o.ns = 'T' AND g.owner = o.owner AND g.name = o.name)"
    " OR (o.ns = 'I' AND g.owner = o.target_owner AND g.name = o.target_name))));"
    "CREATE VIEW \"SYS.DBA_DB_LINKS\" AS SELECT NULL AS OWNER, NULL AS DB_LINK, NULL AS USERNAME,"
    " NULL AS HOST WHERE 1 = 0;"
    "INSERT INTO vlm_object SELECT 'SYS', v, 'T', 'VIEW', '', '' FROM (SELECT 'V$SESSION' AS v UNION ALL"
    " SELECT 'V$PARAMETER' UNION ALL SELECT 'DBA_OBJECTS' UNION ALL SELECT 'ALL_OBJECTS' UNION ALL"
    " SELECT 'DBA_DB_LINKS') AS views;"
    "INSERT INTO vlm_object SELECT 'PUBLIC', name, 'T', 'SYNONYM', 'SYS', name FROM vlm_object"
    " WHERE owner = 'SYS' AND kind = 'VIEW';"
    "INSERT INTO vlm_grant SELECT 'SYS', name, 'PUBLIC', 'SELECT' FROM vlm_object"
    " WHERE owner = 'SYS' AND kind = 'VIEW' AND name <> 'DBA_OBJECTS';"
    "INSERT INTO vlm_meta VALUES('audsid', '0');";

// `sql` with each parameter "?n" spelt as the backend of `c` spells it.
// The statements of this file hold no '?' other than their parameters.
std::string spelt(Connection& c, const char* sql) {
  std::string out;
  for (const char* p = sql; *p != '\0';) {
    if (*p != '?') {
      out += *p++;
      continue;
    }
    size_t n = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p) n = n * 10 + static_cast<size_t>(*p - '0');
    out += c.dialect().parameter(n);
  }
  return out;
}

// Runs `sql` with `args`; calls `row` for every result row.  False on
// failure.  The statement is kept on the connection for the next run of
// the same text (a logon and a statement's translation look the same few
// rows up over and over).
bool run(Connection& c, const char* sql, std::initializer_list<Value> args,
         const std::function<void(Statement&)>& row = {}, BackendError* err = nullptr) {
  BackendError local;
  BackendError* e = err ? err : &local;
  const std::string text = spelt(c, sql);
  std::unique_ptr<Statement> st = c.take_kept(text);
  if (!st) st = c.prepare(text, e);
  if (!st) return false;
  const auto ran = [&] {
    int i = 1;
    for (const Value& v : args)
      if (!st->bind(i++, v, e)) return false;
    for (;;) {
      Step s = st->step(e);
      if (s == Step::kError) return false;
      if (s == Step::kDone) return true;
      if (row) row(*st);
    }
  }();
  c.keep(text, std::move(st));
  return ran;
}

std::string now_text() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return buf;
}

// The privilege that grants `access` (ALL grants every access).
const char* privilege_of(Access access) {
  switch (access) {
    case Access::kRead: return "SELECT";
    case Access::kInsert: return "INSERT";
    case Access::kUpdate: return "UPDATE";
    case Access::kDelete: return "DELETE";
    case Access::kIndex: break;
  }
  return "ALL";
}

// True when `user` or PUBLIC holds the privilege that grants `access` on
// `o`, or ALL.
bool has_grant(Connection& c, const ObjectRef& o, const std::string& user, Access access) {
  bool found = false;
  run(c,
      "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee IN (?3,'PUBLIC')"
      " AND privilege IN (?4,'ALL')",
      {text_value(o.owner), text_value(o.name), text_value(user), text_value(privilege_of(access))},
      [&](Statement&) { found = true; });
  return found;
}

// The dictionary's tables that hold the rows of every user, and how a row
// names its owner.  A policy's rows are its owner's (the queued keys, the
// index log with the first and last keys of each run, the stored queries);
// a change run's keys in progress are the session's that took them; the
// server registry names its user; the query registry (DR$CONTAINS,
// DR$BIND) its user and session, so a session reaches only the rows of its
// own rewritten statements.  The index log and the query registry take
// rows from ordinary users' own statements (the kernel writes them as the
// session user), so there written rows are checked as well.
struct RowOwnerRule {
  const char* table;                     // table of ZYNSYS
  const char* column;                    // column naming the owner
  RowOwnerKind kind;                     // what the column names
  bool checked_writes;                   // rows written are checked in the backend too
  const char* session_column = nullptr;  // kUserSession: column of the session id
  const char* admin_columns = nullptr;   // with checked_writes: the ','-separated columns only an
                                         //   administrator changes
};
constexpr RowOwnerRule kRowOwners[] = {
    {"DR$POLICY", "POL_OWNER", RowOwnerKind::kUser, false},
    {"DR$PENDING", "PND_POL_ID", RowOwnerKind::kPolicy, false},
    {"DRQ_INPROG", "SID", RowOwnerKind::kSession, false},
    {"DR$TEXT_INDEX_LOG", "TXIL_POL_ID", RowOwnerKind::kPolicy, true},
    {"DR$TEXT_INDEX", "TXI_POL_ID", RowOwnerKind::kPolicy, true},
    // The owner's use of a shared stored query moves its mark (HWMARK);
    // what the query is stays an administrator's.
    {"DR$SQE", "POL_ID", RowOwnerKind::kPolicy, true, nullptr, "POL_ID,QUERY_NAME,SESSION_ID,QUERY_TEXT,TSTAMP"},
    {"DR$CONTAINS", "CON_USERNAME", RowOwnerKind::kUserSession, true, "CON_SESSION"},
    {"DR$BIND", "BIN_USERNAME", RowOwnerKind::kUserSession, true, "BIN_SESSION"},
    {"DR$SERVER", "SER_USER", RowOwnerKind::kUser, false},
};
constexpr const char* kRowOwnerSchema = "ZYNSYS";

}  // namespace

std::string internal_name(const std::string& owner, const std::string& name) { return owner + "." + name; }
std::string internal_index_name(const std::string& owner, const std::string& name) { return owner + "." + name + "#I"; }

bool catalogue_create(Connection& c, BackendError* err) { return c.exec(kCatalogueSql, err); }

bool catalogue_present(Connection& c) {
  bool found = false;
  run(c, "SELECT value FROM vlm_meta WHERE key='format'", {}, [&](Statement&) { found = true; });
  return found;
}

// The statements that move the catalogue's version on by one.
constexpr const char* kVersionAdd =
    "INSERT INTO vlm_meta SELECT 'catalogue', '0' WHERE NOT EXISTS (SELECT 1 FROM vlm_meta WHERE key='catalogue')";
constexpr const char* kVersionMove =
    "UPDATE vlm_meta SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT) WHERE key='catalogue'";

bool catalogue_bump_version(Connection& c, BackendError* err) {
  return run(c, kVersionAdd, {}, {}, err) && run(c, kVersionMove, {}, {}, err);
}

int catalogue_user(Connection& c, const std::string& name, std::string* hash, bool* admin) {
  bool found = false;
  run(c, "SELECT pwhash, is_admin FROM vlm_user WHERE name=?1", {text_value(name)}, [&](Statement& st) {
    found = true;
    *hash = st.column(0).s;
    *admin = st.column(1).i != 0;
  });
  return found ? 0 : kLogonDenied;
}

int catalogue_add_user(Connection& c, const std::string& name, const std::string& hash, bool admin, BackendError* err) {
  std::string h;
  bool a = false;
  if (catalogue_user(c, name, &h, &a) == 0) return kUserExists;
  if (!run(c, "INSERT INTO vlm_user VALUES(?1, ?2, ?3, ?4)",
           {text_value(name), text_value(hash), int_value(admin), text_value(now_text())}, {}, err))
    return err ? err->code : kInternal;
  return 0;
}

int catalogue_unlock_user(Connection& c, const std::string& name, const std::string& hash, BackendError* err) {
  std::string h;
  bool a = false;
  if (catalogue_user(c, name, &h, &a) != 0) return 1918;
  if (!h.empty()) return kUserExists;
  if (!run(c, "UPDATE vlm_user SET pwhash=?2 WHERE name=?1", {text_value(name), text_value(hash)}, {}, err))
    return err ? err->code : kInternal;
  return 0;
}

int catalogue_lookup(Connection& c, const std::string& owner, const std::string& name, const char* ns, ObjectRef* out) {
  bool found = false;
  run(c, "SELECT kind, target_owner, target_name FROM vlm_object WHERE owner=?1 AND name=?2 AND ns=?3",
      {text_value(owner), text_value(name), text_value(ns)}, [&](Statement& st) {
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

int catalogue_resolve(Connection& c, const std::string& user, bool admin, const std::string& owner,
                      const std::string& name, Access access, ObjectRef* out) {
  ObjectRef o;
  int rc;
  if (!owner.empty()) {
    rc = catalogue_lookup(c, owner, name, "T", &o);
  } else {
    rc = catalogue_lookup(c, user, name, "T", &o);
    if (rc != 0) rc = catalogue_lookup(c, "PUBLIC", name, "T", &o);
  }
  // Follow synonyms, a few levels at most (a loop of synonyms is missing).
  for (int depth = 0; rc == 0 && o.kind == "SYNONYM"; ++depth) {
    if (depth == 8) return kNoTable;
    std::string to = o.target_owner, tn = o.target_name;
    rc = catalogue_lookup(c, to, tn, "T", &o);
  }
  if (rc != 0) return kNoTable;
  if (o.kind != "TABLE" && o.kind != "VIEW") return kNoTable;
  if (!admin && o.owner != user && !has_grant(c, o, user, access)) return kNoTable;
  *out = o;
  return 0;
}

bool catalogue_row_owner(const ObjectRef& obj, RowOwner* out) {
  if (obj.owner != kRowOwnerSchema || obj.kind != "TABLE") return false;
  for (const RowOwnerRule& r : kRowOwners)
    if (obj.name == r.table) {
      *out = RowOwner{r.column, r.kind, r.session_column != nullptr ? r.session_column : ""};
      return true;
    }
  return false;
}

std::string catalogue_row_owned(const RowOwner& o, const std::string& row, const std::string& user_sql,
                                const std::string& session_sql) {
  const std::string col = row + "." + quote_ident(o.column);
  switch (o.kind) {
    case RowOwnerKind::kUser: return col + " = " + user_sql;
    case RowOwnerKind::kSession: return col + " = " + session_sql;
    case RowOwnerKind::kUserSession:
      return "(" + col + " = " + user_sql + " AND " + row + "." + quote_ident(o.session_column) + " = " + session_sql +
             ")";
    case RowOwnerKind::kPolicy: break;
  }
  return col + " IN (SELECT \"VLM_P\".\"POL_ID\" FROM " + quote_ident(internal_name(kRowOwnerSchema, "DR$POLICY")) +
         " AS \"VLM_P\" WHERE \"VLM_P\".\"POL_OWNER\" = " + user_sql + ")";
}

bool catalogue_install_row_checks(Connection& c, BackendError* err) {
  // An administrator writes every row; anyone else only its own.  The
  // session user and its session, as the backend's functions give them.
  const std::string admin =
      "EXISTS (SELECT 1 FROM vlm_user WHERE vlm_user.name = vlm_user() AND vlm_user.is_admin <> 0)";
  for (const RowOwnerRule& r : kRowOwners) {
    if (!r.checked_writes) continue;
    const RowOwner o{r.column, r.kind, r.session_column != nullptr ? r.session_column : ""};
    const std::string table = internal_name(kRowOwnerSchema, r.table);
    const std::string sql = c.dialect().row_checks(table, table, [&](const std::string& row) {
      return admin + " OR " + catalogue_row_owned(o, row, "vlm_user()", "userenv('SESSIONID')");
    });
    if (!c.exec(sql, err)) return false;
    if (r.admin_columns == nullptr) continue;
    std::vector<std::string> columns;
    std::stringstream list(r.admin_columns);
    for (std::string col; std::getline(list, col, ',');) columns.push_back(col);
    if (!c.exec(c.dialect().admin_columns(table, table, columns, admin), err)) return false;
  }
  // A stored query's name is found among the session's own queries and the
  // shared ones together, so it names one row there: a second is refused
  // with the application error the kernel reports as "cannot be stored".
  const std::string sqe = internal_name(kRowOwnerSchema, "DR$SQE");
  const std::string sql = c.dialect().insert_refusal(
      sqe, "ONE",
      [&](const std::string& row) {
        const auto col = [&](const char* name) { return row + "." + quote_ident(name); };
        return "EXISTS (SELECT 1 FROM " + quote_ident(sqe) +
               " AS \"VLM_Q\" WHERE \"VLM_Q\".\"POL_ID\" = " + col("POL_ID") +
               " AND \"VLM_Q\".\"QUERY_NAME\" = " + col("QUERY_NAME") + " AND (" + col("SESSION_ID") +
               " = 'SYSTEM' OR \"VLM_Q\".\"SESSION_ID\" IN (" + col("SESSION_ID") + ", 'SYSTEM')))";
      },
      20000, "a stored query of that name exists");
  return c.exec(sql, err);
}

// A policy's index suffix names the table its index is in.  A two-table
// optimization moves the index to the other table: it makes that table
// (DDL), commits the new suffix and then drops the old table (DDL).  A
// session keeps a policy's suffix while the catalogue's version stays
// where it read it, so the commit of the suffix must move the version
// itself: a session that read the suffix after the other table was made
// would otherwise go on reading, and a sync of it writing into, the old
// table until the next DDL of anyone (the drop's, or none when the drop
// fails or its run dies).
bool catalogue_install_version_moves(Connection& c, BackendError* err) {
  const std::string table = internal_name(kRowOwnerSchema, "DR$TEXT_INDEX");
  const std::string body = std::string(kVersionAdd) + "; " + kVersionMove + ";";
  return c.exec(c.dialect().on_change(table, {"TXI_POL_ID", "TXI_SUFFIX"}, body), err);
}

// The namespace of an object kind: indexes and primary keys have their own.
static const char* namespace_of(const std::string& kind) {
  return kind == "INDEX" ? "I" : kind == "PRIMARY KEY" ? "K" : "T";
}

bool catalogue_add_object(Connection& c, const ObjectRef& obj, BackendError* err) {
  const char* ns = namespace_of(obj.kind);
  return run(c, "INSERT INTO vlm_object VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
             {text_value(obj.owner), text_value(obj.name), text_value(ns), text_value(obj.kind),
              text_value(obj.target_owner), text_value(obj.target_name)},
             {}, err);
}

bool catalogue_drop_object(Connection& c, const ObjectRef& obj, BackendError* err) {
  const char* ns = namespace_of(obj.kind);
  if (!run(c, "DELETE FROM vlm_object WHERE owner=?1 AND name=?2 AND ns=?3",
           {text_value(obj.owner), text_value(obj.name), text_value(ns)}, {}, err))
    return false;
  if (obj.kind != "TABLE" && obj.kind != "VIEW") return true;
  return run(c, "DELETE FROM vlm_column WHERE owner=?1 AND table_name=?2",
             {text_value(obj.owner), text_value(obj.name)}, {}, err) &&
         run(c, "DELETE FROM vlm_grant WHERE owner=?1 AND name=?2", {text_value(obj.owner), text_value(obj.name)}, {},
             err) &&
         run(c, "DELETE FROM vlm_object WHERE ns IN ('I', 'K') AND target_owner=?1 AND target_name=?2",
             {text_value(obj.owner), text_value(obj.name)}, {}, err);
}

std::vector<ObjectRef> catalogue_indexes(Connection& c, const std::string& owner, const std::string& table) {
  std::vector<ObjectRef> v;
  run(c, "SELECT owner, name FROM vlm_object WHERE ns='I' AND target_owner=?1 AND target_name=?2",
      {text_value(owner), text_value(table)}, [&](Statement& st) {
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

// The table of sequence settings; older database files lack it, so it is
// made on first use.
static bool sequence_table(Connection& c, BackendError* err) {
  return c.exec(
      "CREATE TABLE IF NOT EXISTS vlm_sequence(owner TEXT NOT NULL, name TEXT NOT NULL,"
      " increment_by INTEGER NOT NULL, start_with INTEGER NOT NULL, minvalue INTEGER, maxvalue INTEGER,"
      " cycle INTEGER NOT NULL, cache INTEGER NOT NULL, ordered INTEGER NOT NULL,"
      " PRIMARY KEY(owner, name))",
      err);
}

bool catalogue_add_sequence(Connection& c, const std::string& owner, const std::string& name, const SequenceDef& d,
                            BackendError* err) {
  if (!sequence_table(c, err)) return false;
  Value none;
  return run(c, "INSERT INTO vlm_sequence VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
             {text_value(owner), text_value(name), int_value(d.increment), int_value(d.start),
              d.has_min ? int_value(d.minvalue) : none, d.has_max ? int_value(d.maxvalue) : none, int_value(d.cycle),
              int_value(d.cache), int_value(d.order)},
             {}, err);
}

bool catalogue_drop_sequence(Connection& c, const std::string& owner, const std::string& name, BackendError* err) {
  if (!sequence_table(c, err)) return false;
  return run(c, "DELETE FROM vlm_sequence WHERE owner=?1 AND name=?2", {text_value(owner), text_value(name)}, {}, err);
}

std::vector<ColumnDef> catalogue_columns(Connection& c, const std::string& owner, const std::string& table) {
  std::vector<ColumnDef> v;
  run(c,
      "SELECT name, type, size, nullable, declared FROM vlm_column WHERE owner=?1 AND table_name=?2"
      " ORDER BY position",
      {text_value(owner), text_value(table)}, [&](Statement& st) {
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

bool catalogue_add_columns(Connection& c, const std::string& owner, const std::string& table,
                           const std::vector<ColumnDef>& cols, BackendError* err) {
  int pos = 1;
  for (const ColumnDef& d : cols)
    if (!run(c, "INSERT INTO vlm_column VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
             {text_value(owner), text_value(table), int_value(pos++), text_value(d.name), int_value(d.type),
              int_value(d.size), int_value(d.nullable), text_value(d.declared)},
             {}, err))
      return false;
  return true;
}

bool catalogue_grant(Connection& c, const ObjectRef& obj, const std::string& grantee, const std::string& privilege,
                     BackendError* err) {
  // A grant given twice is one grant.
  bool held = false;
  if (!run(
          c, "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee=?3 AND privilege=?4",
          {text_value(obj.owner), text_value(obj.name), text_value(grantee), text_value(privilege)},
          [&](Statement&) { held = true; }, err))
    return false;
  return held ||
         run(c, "INSERT INTO vlm_grant VALUES(?1, ?2, ?3, ?4)",
             {text_value(obj.owner), text_value(obj.name), text_value(grantee), text_value(privilege)}, {}, err);
}

bool catalogue_revoke(Connection& c, const ObjectRef& obj, const std::string& grantee, const std::string& privilege,
                      bool* held, BackendError* err) {
  *held = false;
  const auto found = [&](Statement&) { *held = true; };
  if (privilege == "ALL")
    return run(c, "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee=?3",
               {text_value(obj.owner), text_value(obj.name), text_value(grantee)}, found, err) &&
           (!*held || run(c, "DELETE FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee=?3",
                          {text_value(obj.owner), text_value(obj.name), text_value(grantee)}, {}, err));
  return run(c, "SELECT 1 FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee=?3 AND privilege=?4",
             {text_value(obj.owner), text_value(obj.name), text_value(grantee), text_value(privilege)}, found, err) &&
         (!*held ||
          run(c, "DELETE FROM vlm_grant WHERE owner=?1 AND name=?2 AND grantee=?3 AND privilege=?4",
              {text_value(obj.owner), text_value(obj.name), text_value(grantee), text_value(privilege)}, {}, err));
}

uint32_t catalogue_register_session(Connection& c, const std::string& user, BackendError* err) {
  int64_t id = 0;
  if (!run(c, "UPDATE vlm_meta SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT) WHERE key='audsid'", {}, {}, err))
    return 0;
  run(c, "SELECT CAST(value AS INTEGER) FROM vlm_meta WHERE key='audsid'", {},
      [&](Statement& st) { id = st.column(0).i; });
  if (!run(c, "INSERT INTO vlm_session VALUES(?1, ?2, ?3, ?4)",
           {int_value(id), text_value(user), int_value(getpid()), text_value(now_text())}, {}, err))
    return 0;
  return static_cast<uint32_t>(id);
}

void catalogue_unregister_session(Connection& c, uint32_t audsid) {
  run(c, "DELETE FROM vlm_session WHERE audsid=?1", {int_value(audsid)});
}

void catalogue_purge_sessions(Connection& c, const std::function<bool(uint32_t audsid)>& live) {
  std::vector<uint32_t> ids;
  run(c, "SELECT audsid FROM vlm_session", {},
      [&](Statement& st) { ids.push_back(static_cast<uint32_t>(st.column(0).i)); });
  for (uint32_t id : ids)
    if (!live(id)) catalogue_unregister_session(c, id);
}

}  // namespace vdb
