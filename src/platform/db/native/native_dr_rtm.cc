// The result-table manager DR_RTM over the pool ZYNSYS.DR$RESULT_TABLE (see
// native_dr_rtm.h).
#include "platform/db/native/native_dr_rtm.h"

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_dict_util.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

constexpr std::int64_t kMaxKeys = 16;             // key columns a result table may have
constexpr const char* kResultType = "RESULT";     // a result table: text keys, score, conid, curid
constexpr const char* kViewType = "STRUCT_VIEW";  // a structured view: the text keys a SELECT gives

// "OWNER"."NAME" for names already checked as plain identifiers.
std::string quoted(const std::string& owner, const std::string& name) { return "\"" + owner + "\".\"" + name + "\""; }

// True when owner.name exists as a table.
int table_exists(NativeCall& call, NativeSession& session, const std::string& owner, const std::string& name,
                 bool* exists) {
  NativeRows rows;
  int rc = native_run(call, session,
                      "SELECT object_name FROM all_objects WHERE owner = :o AND object_name = :n "
                      "AND object_type = 'TABLE'",
                      {{"o", text_value(owner)}, {"n", text_value(name)}}, &rows);
  *exists = !rows.empty();
  return rc;
}

// Drops the pooled tables of sessions that are gone and forgets them.
// Sessions recover at once: each first claims the rows of the tables it
// will drop, in one statement under the write lock (they become its own,
// state 'D'), and drops only those, so that no two sessions drop the same
// table.  A claimed table that this session could not drop is dropped by
// its next recovery, or by another session's once this one is gone.
int recover_dead(NativeCall& call, NativeSession& session) {
  const std::int64_t audsid = session.audit_session_id();
  int rc = native_run(call, session,
                      "UPDATE ZYNSYS.DR$RESULT_TABLE SET rtb_audsid = :a, rtb_state = 'D' WHERE NOT EXISTS "
                      "(SELECT * FROM V$SESSION WHERE AUDSID = DR$RESULT_TABLE.rtb_audsid)",
                      {{"a", int_value(audsid)}});
  BackendError err;
  if (rc == 0 && (rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  if (rc != 0) return rc;
  NativeRows rows;
  rc = native_run(call, session,
                  "SELECT rtb_owner, rtb_name FROM ZYNSYS.DR$RESULT_TABLE WHERE rtb_audsid = :a AND rtb_state = 'D'",
                  {{"a", int_value(audsid)}}, &rows);
  if (rc != 0) return rc;
  for (const auto& row : rows) {
    const std::string owner = native_text_of(row[0]);
    const std::string name = native_text_of(row[1]);
    // Only names the package made itself reach the DROP; a table its owner
    // dropped already is simply forgotten.
    if (dict_identifier(owner) && dict_identifier(name)) {
      bool exists = false;
      if ((rc = table_exists(call, session, owner, name, &exists)) != 0) return rc;
      if (exists && (rc = native_run(call, session, "DROP TABLE " + quoted(owner, name), {})) != 0) return rc;
    }
    rc = native_run(call, session, "DELETE FROM ZYNSYS.DR$RESULT_TABLE WHERE rtb_owner = :o AND rtb_name = :n",
                    {{"o", text_value(owner)}, {"n", text_value(name)}});
    if (rc != 0) return rc;
  }
  if ((rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  return 0;
}

// Makes a new result table of `keys` key columns for this session in the
// user's schema and records it as allocated; *name receives its name.
int create_table(NativeCall& call, NativeSession& session, const std::string& owner, const std::string& type,
                 std::int64_t keys, std::string* name) {
  const std::int64_t audsid = session.audit_session_id();
  NativeRows rows;
  int rc =
      native_run(call, session, "SELECT count(*) FROM ZYNSYS.DR$RESULT_TABLE WHERE rtb_owner = :o AND rtb_audsid = :a",
                 {{"o", text_value(owner)}, {"a", int_value(audsid)}}, &rows);
  if (rc != 0) return rc;
  std::int64_t n = 0;
  if (!rows.empty()) native_int_of(rows[0][0], &n);
  // The first number whose name is free in the user's schema.
  for (bool exists = true; exists;) {
    *name = (type == kViewType ? "DR$SV" : "DR$RT") + std::to_string(audsid) + "_" + std::to_string(++n);
    if (!dict_identifier(*name)) return call.raise_option_error("no result table name is left for this session");
    if ((rc = table_exists(call, session, owner, *name, &exists)) != 0) return rc;
  }
  std::string ddl = "CREATE TABLE " + quoted(owner, *name) + " (textkey varchar2(256)";
  if (type == kViewType) {
    ddl += ")";
  } else {
    for (std::int64_t k = 2; k <= keys; ++k) ddl += ", textkey" + std::to_string(k) + " varchar2(256)";
    ddl += ", score number(38), conid number(38), curid number(38))";
  }
  if ((rc = native_run(call, session, ddl, {})) != 0) return rc;
  return native_run(call, session,
                    "INSERT INTO ZYNSYS.DR$RESULT_TABLE (rtb_owner, rtb_name, rtb_type, rtb_keys, rtb_audsid, "
                    "rtb_state) VALUES (:o, :n, :t, :k, :a, 'A')",
                    {{"o", text_value(owner)},
                     {"n", text_value(*name)},
                     {"t", text_value(type)},
                     {"k", int_value(keys)},
                     {"a", int_value(audsid)}});
}

// True when `sql` begins with the word SELECT: the only statement a
// structured view runs (anything else is refused before it is prepared,
// since preparing DDL runs it).
bool is_select(const std::string& sql) {
  std::size_t i = sql.find_first_not_of(" \t\r\n");
  if (i == std::string::npos || sql.size() - i < 6 || dict_upper(sql.substr(i, 6)) != "SELECT") return false;
  const char after = i + 6 < sql.size() ? sql[i + 6] : ' ';
  return !(std::isalnum(static_cast<unsigned char>(after)) || after == '_' || after == '$' || after == '#');
}

// The text keys the structured view's SELECT gives, read with the
// session user's own rights: the view shows no row the user could not
// read.  The definer is put back on every path.
int view_keys(NativeCall& call, NativeSession& session, const std::string& sql, std::vector<std::string>* keys) {
  if (!is_select(sql)) return call.raise_option_error("a structured view is made from a SELECT only");
  const std::string definer = session.definer();
  session.set_definer("");
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  int rc = session.prepare(sql, &st, &err);
  if (rc == 0 && st->column_count() != 1) {
    session.set_definer(definer);
    return call.raise_option_error("the SELECT of a structured view gives one column, the text key");
  }
  while (rc == 0 && (rc = st->step(&err)) == 0) keys->push_back(native_text_of(st->column(0)));
  session.set_definer(definer);
  if (rc == kNoData) return 0;
  return call.fail(rc, err.detail);
}

int rtm_allocate(NativeCall& call, NativeSession& session) {
  if (call.size() < 4 || call.size() > 5)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to ALLOCATE");
  const std::string type = dict_upper(dict_trim(native_text_of(call.in(1))));
  if (type != kResultType && type != kViewType)
    return call.raise_option_error("result table type " + type + " is not known");
  if (type == kViewType && call.size() != 5)
    return call.raise_option_error("result table type STRUCT_VIEW needs its SELECT");
  if (type == kResultType && call.size() != 4)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to ALLOCATE");
  // A view's keys are read first, before anything of the pool changes.
  std::vector<std::string> view;
  if (type == kViewType) {
    if (int rc = view_keys(call, session, native_text_of(call.in(4)), &view); rc != 0) return rc;
  }
  std::int64_t keys = 0;
  if (!native_int_of(call.in(3), &keys) || keys < 1 || keys > kMaxKeys)
    return call.raise_option_error("a result table has 1 to 16 key columns, not " + native_text_of(call.in(3)));
  const std::string owner = session.user();
  if (!dict_identifier(owner)) return call.raise_option_error("user " + owner + " cannot own result tables");
  const std::int64_t audsid = session.audit_session_id();

  // A table this session handed back, with the same key column count.
  NativeRows rows;
  int rc = native_run(
      call, session,
      "SELECT rtb_name FROM ZYNSYS.DR$RESULT_TABLE WHERE rtb_owner = :o AND rtb_audsid = :a "
      "AND rtb_type = :t AND rtb_keys = :k AND rtb_state = 'F'",
      {{"o", text_value(owner)}, {"a", int_value(audsid)}, {"t", text_value(type)}, {"k", int_value(keys)}}, &rows);
  if (rc != 0) return rc;
  std::string name;
  if (!rows.empty()) {
    name = native_text_of(rows[0][0]);
    rc = native_run(call, session,
                    "UPDATE ZYNSYS.DR$RESULT_TABLE SET rtb_state = 'A' WHERE rtb_owner = :o AND rtb_name = :n",
                    {{"o", text_value(owner)}, {"n", text_value(name)}});
  } else {
    rc = recover_dead(call, session);
    if (rc == 0) rc = create_table(call, session, owner, type, keys, &name);
  }
  if (rc != 0) return rc;
  for (const std::string& key : view) {
    rc = native_run(call, session, "INSERT INTO " + quoted(owner, name) + " (textkey) VALUES (:k)",
                    {{"k", text_value(key)}});
    if (rc != 0) return rc;
  }
  BackendError err;
  if ((rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  return call.set(2, text_value(name));
}

// Gives back table `given` of this session (its rows go, the table stays
// for the session's next use); another session's table, or one not
// allocated, is refused.
int deallocate(NativeCall& call, NativeSession& session, const std::string& given_name) {
  const std::string given = dict_trim(given_name);
  const std::string name = dict_upper(given);
  const std::string owner = session.user();
  NativeRows rows;
  if (dict_identifier(given) && dict_identifier(owner)) {
    int rc = native_run(
        call, session,
        "SELECT rtb_name FROM ZYNSYS.DR$RESULT_TABLE WHERE rtb_owner = :o AND rtb_name = :n "
        "AND rtb_audsid = :a AND rtb_state = 'A'",
        {{"o", text_value(owner)}, {"n", text_value(name)}, {"a", int_value(session.audit_session_id())}}, &rows);
    if (rc != 0) return rc;
  }
  if (rows.empty()) return call.raise_option_error("result table " + given + " is not allocated to this session");
  // The rows of this use go; the table stays for the session's next use.
  int rc = native_run(call, session, "DELETE FROM " + quoted(owner, name), {});
  if (rc == 0)
    rc = native_run(call, session,
                    "UPDATE ZYNSYS.DR$RESULT_TABLE SET rtb_state = 'F' WHERE rtb_owner = :o AND rtb_name = :n",
                    {{"o", text_value(owner)}, {"n", text_value(name)}});
  if (rc != 0) return rc;
  BackendError err;
  if ((rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  return 0;
}

int rtm_deallocate(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to DEALLOCATE");
  return deallocate(call, session, native_text_of(call.in(0)));
}

int rtm_recover(NativeCall& call, NativeSession& session) {
  if (call.size() != 0) return call.fail(kBlockUnsupported, "wrong number of arguments in call to RECOVER");
  return recover_dead(call, session);
}

}  // namespace

int native_dr_rtm_deallocate(NativeCall& call, NativeSession& session, const std::string& name) {
  const std::string definer = session.definer();
  session.set_definer("ZYNSYS");
  const int rc = deallocate(call, session, name);
  session.set_definer(definer);
  return rc;
}

void native_register_dr_rtm(NativeRegistry& registry) {
  constexpr std::string_view kOwner = "ZYNSYS";
  registry.add("DR_RTM.ALLOCATE", rtm_allocate, kOwner);
  registry.add("DR_RTM.DEALLOCATE", rtm_deallocate, kOwner);
  registry.add("DR_RTM.RECOVER", rtm_recover, kOwner);
}

}  // namespace vdb
