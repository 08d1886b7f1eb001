// The service queue SVCQ / SRCQ and the user procedure calls (see
// native_svcq.h).
#include "platform/db/native/native_svcq.h"

#include <cstdint>
#include <memory>
#include <string>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// Parameters of a request.
constexpr int kSvcqParams = 10;
// The value of SVCQ.INDEX_SVC.
constexpr std::int64_t kSvcqIndexService = 1;

int commit(NativeCall& call, NativeSession& session) {
  BackendError err;
  int rc = session.commit(&err);
  // A failed commit is recorded in the call; a successful one leaves the work durable even if the
  // block fails later.
  return rc != 0 ? call.fail(rc, err.detail) : 0;
}

// The value of named argument `param`, NULL when it was not given.
Value named(const NativeCall& call, std::string_view param) {
  const NativeArg* a = call.find(param);
  return a != nullptr ? a->in : Value{};
}

// Refuses an audit session id other than the caller's.
int own_session(NativeCall& call, NativeSession& session, const Value& v, std::int64_t* audsid) {
  // NULL and non-whole values fail native_int_of, so a missing id is refused with the same option
  // error as another session's id.
  if (!native_int_of(v, audsid) || *audsid != session.audit_session_id())
    return call.raise_option_error("a session can only finish or hand back its own batch");
  return 0;
}

int svcq_queue(NativeCall& call, NativeSession& session) {
  // Every value is looked up by parameter name, so a positional argument would otherwise be read
  // as NULL without notice.
  for (std::size_t i = 0; i < call.size(); ++i)
    if (call.arg(i).param.empty()) return call.fail(kBlockUnsupported, "SVCQ.QUEUE takes named parameters only");
  std::int64_t type = 0;
  // An absent SVCTYPE reads as NULL and so is refused here.
  if (!native_int_of(named(call, "SVCTYPE"), &type)) return call.raise_option_error("unknown service type");
  std::int64_t priority = 0;
  const Value prio = named(call, "PRIORITY");
  // An absent priority stays 0; only a given non-numeric one is refused.
  if (prio.kind != Value::kNull && !native_int_of(prio, &priority))
    return call.raise_option_error("the priority of a request is a number");
  // SVCNO receives the new number, so its absence is refused before any statement runs.
  const std::size_t out = call.index_of("SVCNO");
  if (out == call.size()) return call.fail(kBlockUnsupported, "SVCQ.QUEUE needs svcno");

  // Columns svc_par1 to svc_par10 are paired with binds :p1 to :p10, giving ten parameter slots.
  std::string cols = "svc_no, svc_type, svc_priority, svc_status, svc_errors, svc_user, svc_time";
  std::string vals = "nvl(max(svc_no), 0) + 1, :typ, :prio, :st, :err, :usr, SYSDATE";
  for (int i = 1; i <= kSvcqParams; ++i) {
    cols += ", svc_par" + std::to_string(i);
    vals += ", :p" + std::to_string(i);
  }
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  // An aggregate SELECT without GROUP BY yields exactly one row, even over an empty table, so one
  // request is inserted. Its number is max+1, or 0+1 = 1 on an empty table.
  int rc = session.prepare(
      "INSERT INTO ZYNSYS.DR$SVC_REQUEST (" + cols + ") SELECT " + vals + " FROM ZYNSYS.DR$SVC_REQUEST", &st, &err);
  if (rc != 0) return call.fail(rc, err.detail);
  std::string status = native_text_of(named(call, "STATUS"));
  // Only the first character of the status is kept, so "DONE" stores "D"; an empty status becomes
  // NULL through native_text.
  if (status.size() > 1) status.resize(1);
  const NativeBind fixed[] = {{"typ", int_value(type)},
                              {"prio", int_value(priority)},
                              {"st", native_text(status)},
                              {"err", native_text(native_text_of(named(call, "ERRORS")))},
                              {"usr", text_value(session.user())}};
  for (const auto& [name, value] : fixed)
    if ((rc = st->bind(name, value, &err)) != 0) return call.fail(rc, err.detail);
  for (int i = 1; i <= kSvcqParams; ++i) {
    const std::string n = std::to_string(i);
    if ((rc = st->bind("p" + n, native_text(native_text_of(named(call, "PAR" + n))), &err)) != 0)
      return call.fail(rc, err.detail);
  }
  // An INSERT answers 1403 once done, so any other nonzero code is a failure.
  while ((rc = st->step(&err)) == 0) {
  }
  if (rc != kNoData) return call.fail(rc, err.detail);
  NativeRows rows;
  // The number handed back is read as the highest svc_no queued by this session's user.
  rc = native_run(call, session, "SELECT max(svc_no) FROM ZYNSYS.DR$SVC_REQUEST WHERE svc_user = :usr",
                  {{"usr", text_value(session.user())}}, &rows);
  if (rc != 0) return rc;
  if ((rc = call.set(out, rows.empty() ? Value{} : rows[0][0])) != 0) return rc;
  std::int64_t do_commit = 0;
  // Any nonzero whole DO_COMMIT commits; NULL, 0 or a non-number leaves the transaction open.
  if (native_int_of(named(call, "DO_COMMIT"), &do_commit) && do_commit != 0) return commit(call, session);
  return 0;
}

int svcq_batch_done(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to BATCH_DONE");
  std::int64_t audsid = 0;
  if (int rc = own_session(call, session, call.in(0), &audsid); rc != 0) return rc;
  // Removes every request tagged with the caller's own audit session id; finding none is not an
  // error.
  return native_run(call, session, "DELETE FROM ZYNSYS.DR$SVC_REQUEST WHERE svc_audsid = :a",
                    {{"a", int_value(audsid)}});
}

int svcq_request_error(NativeCall& call, NativeSession& session) {
  if (call.size() != 2) return call.fail(kBlockUnsupported, "wrong number of arguments in call to REQUEST_ERROR");
  std::int64_t no = 0;
  if (!native_int_of(call.in(0), &no)) return call.raise_option_error("the request number is a number");
  std::int64_t changed = 0;
  int rc = native_run(call, session,
                      "UPDATE ZYNSYS.DR$SVC_REQUEST SET svc_status = 'E', svc_errors = :err, svc_audsid = NULL "
                      "WHERE svc_no = :no",
                      {{"err", native_text(native_text_of(call.in(1)))}, {"no", int_value(no)}}, nullptr, &changed);
  if (rc != 0) return rc;
  // No changed row means no request has that number.
  if (changed == 0) return call.raise_option_error("service request " + std::to_string(no) + " does not exist");
  return 0;
}

int srcq_batch_done(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to BATCH_DONE");
  std::int64_t src = 0;
  if (!native_int_of(call.in(0), &src)) return call.raise_option_error("the source id is a number");
  std::int64_t changed = 0;
  // The source is released only when this session holds it or nobody does. For example, src_sid 7
  // and caller 9 changes nothing and raises the option error.
  int rc = native_run(call, session,
                      "UPDATE ZYNSYS.dr$source SET src_sid = NULL WHERE src_id = :src "
                      "AND (src_sid IS NULL OR src_sid = :a)",
                      {{"src", int_value(src)}, {"a", int_value(session.audit_session_id())}}, nullptr, &changed);
  if (rc != 0) return rc;
  if (changed == 0) return call.raise_option_error("source " + std::to_string(src) + " has no batch of this session");
  return 0;
}

int srcq_requeue_batch(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to REQUEUE_BATCH");
  std::int64_t audsid = 0;
  int rc = own_session(call, session, call.in(0), &audsid);
  if (rc != 0) return rc;
  // Sources are released first, then requests. Both statements belong to this one call, so a
  // failure of the second takes back the first.
  rc = native_run(call, session, "UPDATE ZYNSYS.dr$source SET src_sid = NULL WHERE src_sid = :a",
                  {{"a", int_value(audsid)}});
  if (rc != 0) return rc;
  return native_run(call, session, "UPDATE ZYNSYS.DR$SVC_REQUEST SET svc_audsid = NULL WHERE svc_audsid = :a",
                    {{"a", int_value(audsid)}});
}

// The completion or error call of a request's user procedure.  The name is
// resolved for the user who queued the request; no user holds stored
// procedures here, so the call answers 6550.  The queue is read with its
// owner's rights; the caller's definer is put back on every way out.
int user_procedure(NativeCall& call, NativeSession& session) {
  struct Restore {
    NativeSession& session;  // the call's session
    std::string previous;    // its definer before
    // The destructor puts the previous definer back on every return, including the early return
    // after a failed query.
    ~Restore() { session.set_definer(std::move(previous)); }
  } restore{session, session.definer()};
  // The queue table is read with ZYNSYS's rights, as the registered queue routines are.
  session.set_definer("ZYNSYS");
  // The procedure's name comes from hole 1 of the template's plan; it is empty when the hole or
  // its name is missing.
  const BlockHole* h = call.plan()->hole(1);
  const std::string proc = h != nullptr && !h->names.empty() ? h->names[0].joined() : std::string();
  std::string owner = session.user();
  std::int64_t no = 0;
  // The owner defaults to the session user. It becomes the request's svc_user only when SVCNO is a
  // whole number and that request exists.
  if (const NativeArg* a = call.find("SVCNO"); a != nullptr && native_int_of(a->in, &no)) {
    NativeRows rows;
    int rc = native_run(call, session, "SELECT svc_user FROM ZYNSYS.DR$SVC_REQUEST WHERE svc_no = :no",
                        {{"no", int_value(no)}}, &rows);
    if (rc != 0) return rc;
    if (!rows.empty()) owner = native_text_of(rows[0][0]);
  }
  // Every path ends in a failure; the lookups above only supply the names for the message.
  return call.fail(kBlockUnsupported, "procedure " + proc + " of user " + owner +
                                          " does not exist: the database holds no stored procedures");
}

}  // namespace

void native_register_svcq(NativeRegistry& registry) {
  // Each queue routine gets owner ZYNSYS and so runs with that schema's rights. Both
  // user-procedure templates share one routine.
  constexpr std::string_view kOwner = "ZYNSYS";
  registry.add("SVCQ.QUEUE", svcq_queue, kOwner);
  registry.add("SVCQ.BATCH_DONE", svcq_batch_done, kOwner);
  registry.add("SVCQ.REQUEST_ERROR", svcq_request_error, kOwner);
  registry.add("SRCQ.BATCH_DONE", srcq_batch_done, kOwner);
  registry.add("SRCQ.REQUEUE_BATCH", srcq_requeue_batch, kOwner);
  registry.add_constant("SVCQ.INDEX_SVC", int_value(kSvcqIndexService));
  registry.add_template(BlockTemplate::kUserCompletion, user_procedure);
  registry.add_template(BlockTemplate::kUserError, user_procedure);
}

}  // namespace vdb
