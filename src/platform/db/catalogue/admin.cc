// Database creation and user administration (see admin.h).
#include "platform/db/catalogue/admin.h"

#include <cctype>
#include <sstream>

#include "platform/db/backend/backend.h"
#include "platform/db/call/ascii.h"
#include "platform/db/call/errors.h"
#include "platform/db/call/session.h"
#include "platform/db/catalogue/catalogue.h"
#include "platform/db/catalogue/password.h"
#include "platform/db/vci.h"

namespace vdb {

// Run as SYS through admin_run_script when a database is made, so it is split into statements by
// that function's line rules.
extern const char* const kBootstrapSql;  // data/sql/bootstrap.sql, compiled in

namespace {

// A name in double quotes keeps its case without the quotes, and any other name is upper-cased.
// For example, scott gives SCOTT, "Scott" gives Scott, and "" gives an empty name that
// valid_user_name refuses.
std::string normal_user(const std::string& name) {
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') return name.substr(1, name.size() - 2);
  return ascii_upper(name);
}

// At most 30 characters, drawn from letters, digits, _, $ and #, and starting with a letter.
// PUBLIC is refused because it is the owner name of public synonyms.
bool valid_user_name(const std::string& n) {
  if (n.empty() || n.size() > 30 || n == "PUBLIC") return false;
  for (char c : n)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#')) return false;
  return std::isalpha(static_cast<unsigned char>(n[0])) != 0;
}

// Runs one statement on an internal session; answers its return code.
int run_statement(vci::LogonArea* lda, const std::string& sql, std::string* detail) {
  vci::CursorArea cda;
  int rc = VOPEN(&cda, lda);
  // Each step runs only when the one before it succeeded, and the cursor is closed whatever
  // happened.
  if (rc == 0) rc = VPARSE(&cda, sql.c_str(), -1, 0, 2);
  if (rc == 0) rc = VEXN(&cda, 1, 0);
  if (rc != 0) {
    char buf[512];
    vcimsgtext(lda, static_cast<int16_t>(rc), buf, sizeof buf);
    *detail = std::string(buf) + " in: " + sql;
  }
  VCLOSE(&cda);
  return rc;
}

// Makes the backend check the rows written into the dictionary's shared
// tables (catalogue_install_row_checks) and move the catalogue's version
// with a policy's index suffix (catalogue_install_version_moves), once
// the scripts have made them.
int install_row_checks(const std::string& path, std::string* detail) {
  BackendError err;
  auto conn = backend_open(path, &err);
  if (conn && conn->begin(&err) && catalogue_install_row_checks(*conn, &err) &&
      catalogue_install_version_moves(*conn, &err) && conn->commit(&err))
    return 0;
  *detail = err.detail;
  return err.code ? err.code : kInternal;
}

// Runs `seed` as ZYNSYS on an internal session and commits its rows.
int run_seed(const std::string& path, const AdminSeed& seed, std::string* detail) {
  vci::LogonArea lda;
  vci::Session* s = nullptr;
  int rc = session_open_internal(path, "ZYNSYS", &s, detail);
  if (rc != 0) return rc;
  lda.session = s;
  rc = seed(&lda);
  if (rc == 0) rc = vcicommit(&lda);
  if (rc != 0) {
    char buf[512];
    vcimsgtext(&lda, static_cast<int16_t>(rc), buf, sizeof buf);
    *detail = std::string(buf) + " while filling the option's dictionary";
  }
  const int off = vcilogoff(&lda);
  return rc != 0 ? rc : off;
}

}  // namespace

int admin_run_script(const std::string& path, const std::string& user, const std::string& script, std::string* detail) {
  vci::LogonArea lda;
  std::string current;
  // Logs off the current session, ignoring the result, before logging on as `name`. A failed logon
  // leaves rc set, which ends the loop.
  auto switch_to = [&](const std::string& name) {
    if (lda.session) vcilogoff(&lda);
    vci::Session* s = nullptr;
    int rc = session_open_internal(path, name, &s, detail);
    lda.session = s;
    current = name;
    return rc;
  };
  int rc = switch_to(user);
  std::istringstream in(script);
  std::string line, stmt;
  while (rc == 0 && std::getline(in, line)) {
    // A line "-- @user NAME" switches the session for the statements that follow. The name is the
    // whole rest of the line after the nine-character prefix.
    if (line.rfind("-- @user ", 0) == 0) {
      rc = switch_to(line.substr(9));
      continue;
    }
    // Blank and comment lines are dropped only between statements; inside a statement they are
    // kept in its text.
    if (stmt.empty() && (line.empty() || line.rfind("--", 0) == 0)) continue;
    stmt += line + "\n";
    size_t e = line.find_last_not_of(" \t\r");
    // A statement ends at a line whose last non-blank character is ';'. For example, "GRANT SELECT
    // ON t TO u;  " becomes "GRANT SELECT ON t TO u;  \n", and erasing from the last ';' leaves
    // "GRANT SELECT ON t TO u". Any text after the last such line is never run.
    if (e != std::string::npos && line[e] == ';') {
      stmt.erase(stmt.find_last_of(';'));
      rc = run_statement(&lda, stmt, detail);
      stmt.clear();
    }
  }
  if (lda.session) {
    int off = vcilogoff(&lda);
    // The logoff's code is reported only when everything before it succeeded.
    if (rc == 0) rc = off;
  }
  return rc;
}

int admin_create_database(const std::string& path, std::string* detail, const AdminSeed& seed) {
  BackendError err;
  auto conn = backend_create(path, &err);  // refused when the database exists
  if (!conn) {
    *detail = err.detail;
    return err.code ? err.code : kInternal;
  }
  // One transaction makes the catalogue and both admin users, each with an empty password hash.
  bool made = conn->begin(&err) && catalogue_create(*conn, &err) &&
              catalogue_add_user(*conn, "SYS", "", true, &err) == 0 &&
              catalogue_add_user(*conn, "ZYNSYS", "", true, &err) == 0 && conn->commit(&err);
  // Closes the creating connection before the script, the seed and the row checks open their own.
  conn.reset();
  int rc = 0;
  if (!made) {
    *detail = err.detail;
    rc = err.code ? err.code : kInternal;
  } else {
    rc = admin_run_script(path, "SYS", kBootstrapSql, detail);
  }
  if (rc == 0 && seed) rc = run_seed(path, seed, detail);
  // The row checks come last, after the script and the seed have made the tables they act on and
  // written their rows.
  if (rc == 0) rc = install_row_checks(path, detail);
  // Any failure after creation removes the database, so a later call with the same path is not
  // refused as existing.
  if (rc != 0) backend_remove(path);  // nothing half-made is left behind
  return rc;
}

int admin_add_user(const std::string& path, const std::string& name, const char* password, std::size_t len, bool admin,
                   std::string* detail) {
  std::string user = normal_user(name);
  if (!valid_user_name(user)) {
    *detail = "invalid user name";
    return kInvalidIdentifier;
  }
  // An empty password answers 1005 before any hashing or opening.
  if (len == 0) return 1005;
  std::string hash = password_hash(password, len);
  if (hash.empty()) {
    *detail = "password hashing failed";
    return kInternal;
  }
  BackendError err;
  auto conn = backend_open(path, &err);
  if (!conn || !catalogue_present(*conn)) {
    *detail = conn ? "not a database of this system: " + path : err.detail;
    // kNoDatabase is passed on only when the open itself failed with it. An opened file without
    // the catalogue answers kInternal.
    return !conn && err.code == kNoDatabase ? kNoDatabase : kInternal;
  }
  if (!conn->begin(&err)) {
    *detail = err.detail;
    return err.code;
  }
  std::string old;
  bool was_admin = false;
  // An existing user goes through catalogue_unlock_user with the new hash, and `admin` is not
  // applied. A new user is added with it.
  int rc = catalogue_user(*conn, user, &old, &was_admin) == 0 ? catalogue_unlock_user(*conn, user, hash, &err)
                                                              : catalogue_add_user(*conn, user, hash, admin, &err);
  // A failed add or commit is rolled back, and the add's code wins over the commit's.
  if (rc != 0 || !conn->commit(&err)) {
    conn->rollback(nullptr);
    *detail = err.detail;
    return rc ? rc : err.code;
  }
  return 0;
}

}  // namespace vdb
