// The change queue's package DMLQ (see native_dmlq.h).
#include "platform/db/native/native_dmlq.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/db/native/native_dict_util.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

constexpr int kDmlqRefused = 20000;  // application error of a refused call

// A policy's table that was dropped and made again under its name has
// lost the triggers that queue its changes (they go with the table), so
// nothing it changes would ever reach the index, while every sync said
// it was done.  They are made again here, as create_policy made them,
// when the table is there with the policy's key columns.  Anything else
// (no table, a key column missing) is left alone: the run that takes the
// queue then fails on the table as it would.
int restore_change_queue(NativeCall& call, NativeSession& session, std::int64_t pol) {
  NativeRows rows;
  int rc =
      native_run(call, session, "SELECT pol_owner, pol_tablename, pol_key_name FROM ZYNSYS.dr$policy WHERE pol_id = :p",
                 {{"p", int_value(pol)}}, &rows);
  if (rc != 0 || rows.empty()) return rc;
  const std::string owner = native_text_of(rows[0][0]);
  const std::string table = native_text_of(rows[0][1]);
  std::vector<std::string> keys;
  const std::string list = native_text_of(rows[0][2]);
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t comma = std::min(list.find(',', at), list.size());
    keys.push_back(list.substr(at, comma - at));
    at = comma + 1;
  }
  if (!dict_identifier(owner) || !dict_identifier(table)) return 0;
  for (const std::string& k : keys)
    if (!dict_identifier(k)) return 0;
  BackendError err;
  bool present = false;
  if ((rc = session.change_queue_present(owner, table, pol, &present, &err)) != 0) return call.fail(rc, err.detail);
  if (present) return 0;
  rows.clear();
  if ((rc = native_run(call, session,
                       "SELECT object_name FROM all_objects WHERE owner = :o AND object_name = :n "
                       "AND object_type = 'TABLE'",
                       {{"o", text_value(owner)}, {"n", text_value(table)}}, &rows)) != 0)
    return rc;
  if (rows.empty()) return 0;
  for (const std::string& k : keys) {
    std::unique_ptr<NativeStatement> st;
    if (session.prepare("select \"" + k + "\" from \"" + owner + "\".\"" + table + "\" where 1 = 0", &st, &err) != 0)
      return 0;
  }
  if ((rc = session.change_queue(owner, table, keys, pol, true, &err)) != 0) return call.fail(rc, err.detail);
  return 0;
}

int dmlq_take_pending(NativeCall& call, NativeSession& session) {
  std::int64_t pol = 0;
  if (call.size() != 1 || !native_int_of(call.in(0), &pol))
    return call.raise_application_error(kDmlqRefused, "TAKE_PENDING takes one policy id");
  const Value sid = int_value(session.audit_session_id());
  // A policy of another user reads as one that does not exist, unless the
  // caller is an administrator (who may index and drop any policy too).
  NativeRows rows;
  int rc = native_run(call, session, "SELECT pol_owner FROM ZYNSYS.dr$policy WHERE pol_id = :p",
                      {{"p", int_value(pol)}}, &rows);
  if (rc != 0) return rc;
  bool admin = false;
  if (!rows.empty() && native_text_of(rows[0][0]) != session.user() &&
      (rc = native_caller_admin(call, session, &admin)) != 0)
    return rc;
  if (rows.empty() || (native_text_of(rows[0][0]) != session.user() && !admin))
    return call.raise_application_error(kDmlqRefused, "policy " + std::to_string(pol) + " does not exist");
  if ((rc = restore_change_queue(call, session, pol)) != 0) return rc;
  rows.clear();
  rc = native_run(call, session, "SELECT pol_id FROM ZYNSYS.DR$INPROG_POLICY WHERE sid = :s", {{"s", sid}}, &rows);
  if (rc != 0) return rc;
  std::int64_t held = 0;
  if (!rows.empty() && (!native_int_of(rows[0][0], &held) || held != pol))
    return call.raise_application_error(
        kDmlqRefused, "this session holds the changes of policy " + native_text_of(rows[0][0]) + ": finish them first");

  // Keys taken by sessions that are gone come to this one.
  const char* const kOrphans =
      "SELECT i.sid FROM ZYNSYS.DR$INPROG_POLICY i WHERE i.pol_id = :p AND i.sid <> :s "
      "AND NOT EXISTS (SELECT * FROM V$SESSION v WHERE v.AUDSID = i.sid)";
  rows.clear();
  if ((rc = native_run(call, session, kOrphans, {{"p", int_value(pol)}, {"s", sid}}, &rows)) != 0) return rc;
  for (const auto& r : rows) {
    if ((rc = native_run(call, session,
                         "INSERT INTO ZYNSYS.DRQ_INPROG (sid, pkey) SELECT DISTINCT :s, o.pkey "
                         "FROM ZYNSYS.DRQ_INPROG o WHERE o.sid = :o AND NOT EXISTS "
                         "(SELECT * FROM ZYNSYS.DRQ_INPROG m WHERE m.sid = :s AND m.pkey = o.pkey)",
                         {{"s", sid}, {"o", r[0]}})) != 0 ||
        (rc = native_run(call, session, "DELETE FROM ZYNSYS.DRQ_INPROG WHERE sid = :o", {{"o", r[0]}})) != 0 ||
        (rc = native_run(call, session, "DELETE FROM ZYNSYS.DR$INPROG_POLICY WHERE sid = :o", {{"o", r[0]}})) != 0)
      return rc;
  }
  // The queued keys, each once.
  if ((rc = native_run(call, session,
                       "INSERT INTO ZYNSYS.DRQ_INPROG (sid, pkey) SELECT DISTINCT :s, q.pnd_key "
                       "FROM ZYNSYS.DR$PENDING q WHERE q.pnd_pol_id = :p AND NOT EXISTS "
                       "(SELECT * FROM ZYNSYS.DRQ_INPROG m WHERE m.sid = :s AND m.pkey = q.pnd_key)",
                       {{"s", sid}, {"p", int_value(pol)}})) != 0 ||
      (rc = native_run(call, session, "DELETE FROM ZYNSYS.DR$PENDING WHERE pnd_pol_id = :p",
                       {{"p", int_value(pol)}})) != 0)
    return rc;
  if (held == 0 && (rc = native_run(call, session, "INSERT INTO ZYNSYS.DR$INPROG_POLICY (sid, pol_id) VALUES (:s, :p)",
                                    {{"s", sid}, {"p", int_value(pol)}})) != 0)
    return rc;
  rows.clear();
  if ((rc = native_run(call, session, "SELECT count(*) FROM ZYNSYS.DRQ_INPROG WHERE sid = :s", {{"s", sid}}, &rows)) !=
      0)
    return rc;
  call.set_result(rows[0][0]);
  return 0;
}

// Removes the session's DRQ_INPROG and DR$INPROG_POLICY rows.
int finish(NativeCall& call, NativeSession& session, const Value& sid) {
  int rc = native_run(call, session, "DELETE FROM ZYNSYS.DRQ_INPROG WHERE sid = :s", {{"s", sid}});
  if (rc == 0) rc = native_run(call, session, "DELETE FROM ZYNSYS.DR$INPROG_POLICY WHERE sid = :s", {{"s", sid}});
  return rc;
}

int dmlq_done(NativeCall& call, NativeSession& session) {
  if (call.size() != 0) return call.raise_application_error(kDmlqRefused, "DONE takes no arguments");
  return finish(call, session, int_value(session.audit_session_id()));
}

int dmlq_requeue(NativeCall& call, NativeSession& session) {
  if (call.size() != 0) return call.raise_application_error(kDmlqRefused, "REQUEUE takes no arguments");
  const Value sid = int_value(session.audit_session_id());
  int rc = native_run(call, session,
                      "INSERT INTO ZYNSYS.DR$PENDING (pnd_pol_id, pnd_key, pnd_oper, pnd_time) "
                      "SELECT p.pol_id, q.pkey, 'U', SYSDATE FROM ZYNSYS.DRQ_INPROG q, ZYNSYS.DR$INPROG_POLICY p "
                      "WHERE q.sid = :s AND p.sid = :s",
                      {{"s", sid}});
  if (rc == 0) rc = finish(call, session, sid);
  return rc;
}

int dmlq_requeue_key(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.raise_application_error(kDmlqRefused, "REQUEUE_KEY takes one text key");
  const Value sid = int_value(session.audit_session_id());
  return native_run(call, session,
                    "INSERT INTO ZYNSYS.DR$PENDING (pnd_pol_id, pnd_key, pnd_oper, pnd_time) "
                    "SELECT p.pol_id, :k, 'U', SYSDATE FROM ZYNSYS.DR$INPROG_POLICY p WHERE p.sid = :s",
                    {{"s", sid}, {"k", text_value(native_text_of(call.in(0)))}});
}

}  // namespace

void native_register_dmlq(NativeRegistry& registry) {
  registry.add("DMLQ.TAKE_PENDING", dmlq_take_pending, "ZYNSYS");
  registry.add("DMLQ.DONE", dmlq_done, "ZYNSYS");
  registry.add("DMLQ.REQUEUE", dmlq_requeue, "ZYNSYS");
  registry.add("DMLQ.REQUEUE_KEY", dmlq_requeue_key, "ZYNSYS");
}

}  // namespace vdb
