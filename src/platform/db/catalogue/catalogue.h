// The layer's own catalogue: users, schemas, objects, declared column types
// and grants, kept in internal tables of the database file.
//
// Every object of the dialect lives in the backend under one quoted name
// "OWNER.NAME" (indexes "OWNER.NAME#I", since the dialect keeps indexes in
// a namespace of their own).  A dialect name can never produce the internal
// tables (vlm_user, vlm_object ...), whose names hold no dot, so no SQL a
// user sends can reach them.  The declared column types are kept here for
// describe and for the conversions of binds; the checks that give 1400,
// 1401 and 1722 are constraints of the backend table itself.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/db/backend/backend.h"

namespace vdb {

// A column as declared in CREATE TABLE.
struct ColumnDef {
  std::string name;      // column name as stored (upper case unless quoted)
  int16_t type = 0;      // internal type (1 VARCHAR2, 2 NUMBER, 8 LONG, 12 DATE, 23 RAW, 24 LONG RAW, 96 CHAR)
  int32_t size = 0;      // declared size (VARCHAR2/RAW/CHAR n; 22 NUMBER; 7 DATE; 0 LONG)
  bool nullable = true;  // false with NOT NULL
  std::string declared;  // type as written, normalised ("VARCHAR2(10)")
};

// An object found by name.
struct ObjectRef {
  std::string owner;         // schema (user) the object belongs to
  std::string name;          // its name in that schema
  std::string kind;          // TABLE, VIEW, INDEX, SEQUENCE, SYNONYM, PROCEDURE
  std::string target_owner;  // SYNONYM: the object it names; INDEX: its table
  std::string target_name;   // likewise
};

// Access an object reference asks for, and the privilege that grants it:
// SELECT reads, INSERT inserts, UPDATE updates, DELETE deletes (and
// truncates); ALL grants each of them and, alone, the making of an index
// on another user's table.
enum class Access { kRead, kInsert, kUpdate, kDelete, kIndex };

// Whose a row of a shared table is.  Some tables of the dictionary hold the
// rows of every user side by side (the policies, their queued keys and
// index logs, stored queries ...); a user who is not an administrator
// reaches only the rows that are its own, whatever the statement.
enum class RowOwnerKind {
  kUser,         // the column holds the name of the user the row belongs to
  kPolicy,       // the column holds the id of a policy (dr$policy) it belongs to
  kSession,      // the column holds the audit session id of the session it belongs to
  kUserSession,  // the column holds the user's name, session_column its session's audit id
};
struct RowOwner {
  std::string column;                       // the column that names the owner
  RowOwnerKind kind = RowOwnerKind::kUser;  // what it names
  std::string session_column;               // kUserSession: the column of the session id
};

// The backend name of a table or view, unquoted: "OWNER.NAME".
std::string internal_name(const std::string& owner, const std::string& name);
// The backend name of an index: "OWNER.NAME#I".
std::string internal_index_name(const std::string& owner, const std::string& name);

// Creates the internal tables of a new database.
bool catalogue_create(Connection& c, BackendError* err);
// True when the database holds the internal tables.
bool catalogue_present(Connection& c);
// Moves the catalogue's version on ('catalogue' in vlm_meta, made at its
// first change in a database made before it): every DDL transaction does,
// so that sessions drop what they translated and prepared before.
bool catalogue_bump_version(Connection& c, BackendError* err);

// User lookup: 0 and the password hash (empty: the account is locked) and
// admin flag, or 1017 when the user is unknown.
int catalogue_user(Connection& c, const std::string& name, std::string* hash, bool* admin);
// Adds a user (hash may be empty: locked); 1920 when the name is used.
int catalogue_add_user(Connection& c, const std::string& name, const std::string& hash, bool admin, BackendError* err);
// Sets the password hash of a locked account; 1920 when it has one already,
// 1918 when the user is unknown.
int catalogue_unlock_user(Connection& c, const std::string& name, const std::string& hash, BackendError* err);

// Looks up an object in one schema and namespace ("T" tables, views,
// sequences, synonyms; "I" indexes; "K" primary keys, by table name): 0
// found, 942 not.
int catalogue_lookup(Connection& c, const std::string& owner, const std::string& name, const char* ns, ObjectRef* out);

// Resolves a table reference of user `user`: `owner` empty means the user's
// schema, then public synonyms; synonyms are followed.  Answers 0 with the
// table or view, or 942 when it is missing or not reachable by the user
// (own schema, administrators everywhere, else a grant to the user or to
// PUBLIC covering `access`).
int catalogue_resolve(Connection& c, const std::string& user, bool admin, const std::string& owner,
                      const std::string& name, Access access, ObjectRef* out);

// True when the rows of table `obj` (a resolved TABLE) belong to different
// users: *out says how a row names its owner.
bool catalogue_row_owner(const ObjectRef& obj, RowOwner* out);

// The condition, in SQL every backend reads, that the row of a table with
// row owners `o`, written `row` in the statement (a quoted table name or
// alias, or a trigger's NEW/OLD), belongs to the user that the SQL
// expression `user_sql` names or to the session whose audit session id
// `session_sql` gives.
std::string catalogue_row_owned(const RowOwner& o, const std::string& row, const std::string& user_sql,
                                const std::string& session_sql);

// Makes the backend refuse (1031) a row written into a shared table that
// ordinary users write themselves (the index log) by a session whose user
// is neither an administrator nor the row's owner, before and after the
// change (SqlDialect::row_checks).  Run once, when the database is made,
// after the dictionary's tables.
bool catalogue_install_row_checks(Connection& c, BackendError* err);
// Makes every committed change of a policy's index suffix (dr$text_index)
// move the catalogue's version, as DDL does.  Run once, when the database
// is made, after the dictionary's tables.
bool catalogue_install_version_moves(Connection& c, BackendError* err);

// Records an object; the caller has checked that the name is free.
bool catalogue_add_object(Connection& c, const ObjectRef& obj, BackendError* err);
// Forgets an object (and, for a table, its columns, grants and indexes).
bool catalogue_drop_object(Connection& c, const ObjectRef& obj, BackendError* err);
// Indexes of a table.
std::vector<ObjectRef> catalogue_indexes(Connection& c, const std::string& owner, const std::string& table);

// The settings of a sequence as CREATE SEQUENCE wrote them.  Sequences are
// kept, never read: no statement of the system takes a value from one.
struct SequenceDef {
  int64_t increment = 1;  // INCREMENT BY
  int64_t start = 1;      // START WITH
  bool has_min = false;   // MINVALUE given
  int64_t minvalue = 0;   // MINVALUE
  bool has_max = false;   // MAXVALUE given
  int64_t maxvalue = 0;   // MAXVALUE
  bool cycle = false;     // CYCLE
  int64_t cache = 20;     // CACHE n (0: NOCACHE)
  bool order = false;     // ORDER
};

// Records the settings of a new sequence (its object row is separate).
bool catalogue_add_sequence(Connection& c, const std::string& owner, const std::string& name, const SequenceDef& d,
                            BackendError* err);
// Forgets the settings of a dropped sequence.
bool catalogue_drop_sequence(Connection& c, const std::string& owner, const std::string& name, BackendError* err);

// Columns of a table in order; empty when unknown.
std::vector<ColumnDef> catalogue_columns(Connection& c, const std::string& owner, const std::string& table);
// Records the columns of a new table.
bool catalogue_add_columns(Connection& c, const std::string& owner, const std::string& table,
                           const std::vector<ColumnDef>& cols, BackendError* err);

// Grants `privilege` (SELECT, INSERT, UPDATE, DELETE, ALL) on an object to
// a user or PUBLIC.
bool catalogue_grant(Connection& c, const ObjectRef& obj, const std::string& grantee, const std::string& privilege,
                     BackendError* err);

// Takes back a grant of `privilege` on an object from a user or PUBLIC, as
// catalogue_grant recorded it (ALL takes back every privilege the grantee
// holds on the object); *held tells whether there was such a grant.
bool catalogue_revoke(Connection& c, const ObjectRef& obj, const std::string& grantee, const std::string& privilege,
                      bool* held, BackendError* err);

// Takes the next audit session id and registers the session (no secret is
// stored: user name, process id, start time).
uint32_t catalogue_register_session(Connection& c, const std::string& user, BackendError* err);
// Removes a session from the registry.
void catalogue_unregister_session(Connection& c, uint32_t audsid);
// Removes the registry rows of the sessions `live` says are gone.
void catalogue_purge_sessions(Connection& c, const std::function<bool(uint32_t audsid)>& live);

}  // namespace vdb
