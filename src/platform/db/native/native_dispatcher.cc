// The dispatcher DISPATCHER over its message and reply tables (see
// native_dispatcher.h).
#include "platform/db/native/native_dispatcher.h"

#include <cstdint>
#include <string>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// Argument slots of a message or a reply.
constexpr int kDispatcherArgs = 10;
// Answers of GET_OOB and GET_REPLY.
constexpr std::int64_t kDispatcherTaken = 0;  // a message or reply came back
constexpr std::int64_t kDispatcherNone = 1;   // nothing waits
// Tries of GET_OOB when another server takes the same message first.
constexpr int kDispatcherTries = 8;

// "prefix1, prefix2, ..., prefix10".
std::string arg_columns(const char* prefix) {
  std::string out;
  // Builds the list in the same order as arg_binds(), so an INSERT's column list and value list
  // line up; "msg_arg" gives "msg_arg1, msg_arg2, ..., msg_arg10", with the separator placed
  // before every entry but the first.
  for (int i = 1; i <= kDispatcherArgs; ++i) out += (i > 1 ? ", " : "") + std::string(prefix) + std::to_string(i);
  return out;
}

// ":a1, :a2, ..., :a10".
std::string arg_binds() { return arg_columns(":a"); }

// The bind names a1 .. a10, kept alive for NativeBind's string_view.
const std::string& arg_bind_name(int i) {
  // The table is static, so the view NativeBind keeps stays valid after this returns; `i` runs
  // from 0 to kDispatcherArgs - 1, and arg_bind_name(0) is "a1".
  static const std::string kNames[kDispatcherArgs] = {"a1", "a2", "a3", "a4", "a5", "a6", "a7", "a8", "a9", "a10"};
  return kNames[i];
}

// Binds a1 .. a10 of `st` to the call's arguments from `first` on (NULL for
// those not given).
int bind_args(NativeCall& call, NativeStatement& st, std::size_t first) {
  for (int i = 0; i < kDispatcherArgs; ++i) {
    const std::size_t k = first + static_cast<std::size_t>(i);
    BackendError err;
    // Each given argument is bound as text, whatever its type, and a slot past the call's
    // arguments binds an empty Value; SEND with four arguments and `first` 2 binds a1 and a2 to
    // in(2) and in(3), and a3 to a10 to NULL.
    Value v = k < call.size() ? native_text(native_text_of(call.in(k))) : Value{};
    if (int rc = st.bind(arg_bind_name(i), v, &err); rc != 0) return call.fail(rc, err.detail);
  }
  return 0;
}

// Runs an INSERT whose :a1 .. :a10 take the call's arguments from `first`.
int insert_with_args(NativeCall& call, NativeSession& session, const std::string& sql,
                     std::initializer_list<NativeBind> binds, std::size_t first) {
  std::unique_ptr<NativeStatement> st;
  BackendError err;
  int rc = session.prepare(sql, &st, &err);
  if (rc != 0) return call.fail(rc, err.detail);
  for (const auto& [name, value] : binds)
    if ((rc = st->bind(name, value, &err)) != 0) return call.fail(rc, err.detail);
  if ((rc = bind_args(call, *st, first)) != 0) return rc;
  // step returns 0 for each row; an INSERT gives none, so kNoData is the only good end, and any
  // other code is an error.
  while ((rc = st->step(&err)) == 0) {
  }
  if (rc != kNoData) return call.fail(rc, err.detail);
  return 0;
}

// The registry name of the calling session: the option's error when it is
// no registered server.
int server_name(NativeCall& call, NativeSession& session, std::string* name) {
  NativeRows rows;
  // The server is found by the session's audit id; when more than one row matches, the first one's
  // name is used.
  int rc = native_run(call, session, "SELECT ser_name FROM ZYNSYS.DR$SERVER WHERE ser_audsid = :a",
                      {{"a", int_value(session.audit_session_id())}}, &rows);
  if (rc != 0) return rc;
  if (rows.empty()) return call.raise_option_error("this session is not a registered server");
  *name = native_text_of(rows[0][0]);
  return 0;
}

int commit(NativeCall& call, NativeSession& session) {
  BackendError err;
  int rc = session.commit(&err);
  return rc != 0 ? call.fail(rc, err.detail) : 0;
}

int dispatcher_send(NativeCall& call, NativeSession& session) {
  // The server and the command are required and at most ten arguments may follow, so a call has 2
  // to 12 slots.
  if (call.size() < 2 || call.size() > 2 + kDispatcherArgs)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to SEND");
  std::int64_t command = 0;
  if (!native_int_of(call.in(1), &command)) return call.raise_option_error("the command of a message is a number");
  // The return address is "<user>:<audit session id>"; user SCOTT in session 42 gives "SCOTT:42".
  const std::string address = session.user() + ":" + std::to_string(session.audit_session_id());
  // The id is taken inside the INSERT, which holds the write lock: two
  // senders never get the same one.
  int rc = insert_with_args(call, session,
                            "INSERT INTO ZYNSYS.DR$DISPATCH_MSG (msg_id, msg_server, msg_address, msg_user, "
                            "msg_command, " +
                                arg_columns("msg_arg") +
                                ", msg_state, msg_time) "
                                "SELECT nvl(max(msg_id), 0) + 1, UPPER(:srv), :addr, :usr, :cmd, " +
                                arg_binds() + ", 'Q', SYSDATE FROM ZYNSYS.DR$DISPATCH_MSG",
                            {{"srv", native_text(native_text_of(call.in(0)))},
                             {"addr", text_value(address)},
                             {"usr", text_value(session.user())},
                             {"cmd", int_value(command)}},
                            2);
  if (rc != 0) return rc;
  NativeRows rows;
  // The new id is read back as this user's largest msg_id before the commit ends the transaction;
  // an empty result leaves it as an empty Value.
  rc = native_run(call, session, "SELECT max(msg_id) FROM ZYNSYS.DR$DISPATCH_MSG WHERE msg_user = :usr",
                  {{"usr", text_value(session.user())}}, &rows);
  if (rc != 0) return rc;
  Value id = rows.empty() ? Value{} : rows[0][0];
  // The result is set only after a good commit, so a failed commit reports its error instead of an
  // id.
  if ((rc = commit(call, session)) != 0) return rc;
  call.set_result(id);
  return 0;
}

int dispatcher_get_oob(NativeCall& call, NativeSession& session) {
  // The five slots are the id, return address, user, command and first argument, which are written
  // back in that order.
  if (call.size() != 5) return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_OOB");
  std::string me;
  int rc = server_name(call, session, &me);
  if (rc != 0) return rc;
  for (int attempt = 0; attempt < kDispatcherTries; ++attempt) {
    NativeRows next;
    // Finds the lowest queued id addressed to this server or to no server; an empty result, or a
    // value native_int_of does not take as an integer, ends the call as "nothing waits".
    rc = native_run(call, session,
                    "SELECT min(msg_id) FROM ZYNSYS.DR$DISPATCH_MSG WHERE msg_state = 'Q' "
                    "AND (msg_server IS NULL OR msg_server = :srv)",
                    {{"srv", text_value(me)}}, &next);
    if (rc != 0) return rc;
    std::int64_t id = 0;
    if (next.empty() || !native_int_of(next[0][0], &id)) {
      call.set_result(int_value(kDispatcherNone));
      return 0;
    }
    std::int64_t taken = 0;
    // The update claims the message only while it is still 'Q'; `taken` counts the rows it
    // changed, and zero means another server claimed it after the SELECT.
    rc = native_run(call, session,
                    "UPDATE ZYNSYS.DR$DISPATCH_MSG SET msg_state = 'T', msg_taken_by = :srv "
                    "WHERE msg_id = :id AND msg_state = 'Q'",
                    {{"srv", text_value(me)}, {"id", int_value(id)}}, nullptr, &taken);
    if (rc != 0) return rc;
    if (taken == 0) {
      // Another server was quicker; the empty update took the write lock.
      if ((rc = commit(call, session)) != 0) return rc;
      continue;
    }
    NativeRows msg;
    rc = native_run(call, session,
                    "SELECT msg_address, msg_user, msg_command, msg_arg1 FROM ZYNSYS.DR$DISPATCH_MSG "
                    "WHERE msg_id = :id",
                    {{"id", int_value(id)}}, &msg);
    if (rc != 0) return rc;
    if ((rc = commit(call, session)) != 0) return rc;
    // Slot 0 gets the id, and slots 1 to 4 get the SELECT's columns in order: address, user,
    // command, msg_arg1.
    if ((rc = call.set(0, int_value(id))) != 0) return rc;
    for (int i = 0; i < 4; ++i)
      if ((rc = call.set(static_cast<std::size_t>(i) + 1, msg[0][static_cast<std::size_t>(i)])) != 0) return rc;
    call.set_result(int_value(kDispatcherTaken));
    return 0;
  }
  call.set_result(int_value(kDispatcherNone));
  return 0;
}

int dispatcher_get_args(NativeCall& call, NativeSession& session) {
  // The id plus at most nine further arguments, arg2 to arg10, so a call has 1 to 10 slots.
  if (call.size() < 1 || call.size() > kDispatcherArgs)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_ARGS");
  std::string me;
  int rc = server_name(call, session, &me);
  if (rc != 0) return rc;
  std::int64_t id = 0;
  if (!native_int_of(call.in(0), &id)) return call.raise_option_error("the request id is a number");
  std::string columns;
  // Builds "msg_arg2, msg_arg3, ..., msg_arg10", nine columns, because GET_OOB already returned
  // msg_arg1.
  for (int i = 2; i <= kDispatcherArgs; ++i) columns += (i > 2 ? ", msg_arg" : "msg_arg") + std::to_string(i);
  NativeRows msg;
  // Only a message in state 'T' that this server took is found; this read changes nothing and does
  // not commit.
  rc = native_run(call, session,
                  "SELECT " + columns +
                      " FROM ZYNSYS.DR$DISPATCH_MSG WHERE msg_id = :id AND msg_state = 'T' AND msg_taken_by = :srv",
                  {{"id", int_value(id)}, {"srv", text_value(me)}}, &msg);
  if (rc != 0) return rc;
  if (msg.empty()) return call.raise_option_error("request " + std::to_string(id) + " was not taken by " + me);
  // Slot k gets msg_arg(k+1): slot 1 reads msg[0][0], which is msg_arg2, and slots past the call's
  // size are not written.
  for (std::size_t k = 1; k < call.size(); ++k)
    if ((rc = call.set(k, msg[0][k - 1])) != 0) return rc;
  return 0;
}

int dispatcher_reply(NativeCall& call, NativeSession& session) {
  // Unlike SEND, all ten arguments must be given: an address, an id, a command and arg1 to arg10
  // make 13 slots, with the arguments bound from slot 3 on.
  if (call.size() != 3 + kDispatcherArgs)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to REPLY");
  std::string me;
  int rc = server_name(call, session, &me);
  if (rc != 0) return rc;
  std::int64_t id = 0;
  std::int64_t command = 0;
  if (!native_int_of(call.in(1), &id) || !native_int_of(call.in(2), &command))
    return call.raise_option_error("the request id and the command of a reply are numbers");
  NativeRows own;
  rc = native_run(call, session,
                  "SELECT msg_id FROM ZYNSYS.DR$DISPATCH_MSG WHERE msg_id = :id AND msg_state = 'T' "
                  "AND msg_taken_by = :srv",
                  {{"id", int_value(id)}, {"srv", text_value(me)}}, &own);
  if (rc != 0) return rc;
  if (own.empty()) return call.raise_option_error("request " + std::to_string(id) + " was not taken by " + me);
  // rep_seq is drawn as max + 1 inside the INSERT, as msg_id is in SEND; replies of every request
  // share this one sequence, which sets the order GET_REPLY returns them in.
  rc = insert_with_args(
      call, session,
      "INSERT INTO ZYNSYS.DR$DISPATCH_REPLY (rep_seq, rep_id, rep_address, rep_command, " + arg_columns("rep_arg") +
          ", rep_time) SELECT nvl(max(rep_seq), 0) + 1, :id, :addr, :cmd, " + arg_binds() +
          ", SYSDATE FROM ZYNSYS.DR$DISPATCH_REPLY",
      {{"id", int_value(id)}, {"addr", native_text(native_text_of(call.in(0)))}, {"cmd", int_value(command)}}, 3);
  if (rc != 0) return rc;
  return commit(call, session);
}

int dispatcher_get_reply(NativeCall& call, NativeSession& session) {
  if (call.size() < 2 || call.size() > 2 + kDispatcherArgs)
    return call.fail(kBlockUnsupported, "wrong number of arguments in call to GET_REPLY");
  std::int64_t id = 0;
  if (!native_int_of(call.in(0), &id)) return call.raise_option_error("the request id is a number");
  NativeRows own;
  // Checks only that the caller sent the request (msg_user); the reader need not be a registered
  // server.
  int rc = native_run(call, session, "SELECT msg_id FROM ZYNSYS.DR$DISPATCH_MSG WHERE msg_id = :id AND msg_user = :usr",
                      {{"id", int_value(id)}, {"usr", text_value(session.user())}}, &own);
  if (rc != 0) return rc;
  if (own.empty()) return call.raise_option_error("no request " + std::to_string(id) + " of this user");
  NativeRows reply;
  // The rows come ordered by rep_seq, so reply[0] is the oldest reply not yet read.
  rc = native_run(call, session,
                  "SELECT rep_seq, rep_command, " + arg_columns("rep_arg") +
                      " FROM ZYNSYS.DR$DISPATCH_REPLY WHERE rep_id = :id ORDER BY rep_seq",
                  {{"id", int_value(id)}}, &reply);
  if (rc != 0) return rc;
  if (reply.empty()) {
    call.set_result(int_value(kDispatcherNone));
    return 0;
  }
  const std::vector<Value>& r = reply[0];
  // The reply is deleted by its rep_seq, and the delete is committed before its values are copied
  // to the out-arguments.
  rc = native_run(call, session, "DELETE FROM ZYNSYS.DR$DISPATCH_REPLY WHERE rep_seq = :seq", {{"seq", r[0]}});
  if (rc != 0) return rc;
  if ((rc = commit(call, session)) != 0) return rc;
  // r[0] is rep_seq, so slot k takes r[k]: slot 1 gets rep_command and slot 2 gets rep_arg1; at
  // most 12 slots match the 12 columns of the row.
  for (std::size_t k = 1; k < call.size(); ++k)
    if ((rc = call.set(k, r[k])) != 0) return rc;
  call.set_result(int_value(kDispatcherTaken));
  return 0;
}

}  // namespace

void native_register_dispatcher(NativeRegistry& registry) {
  // All five routines are registered with owner ZYNSYS, the owner of both dispatch tables.
  constexpr std::string_view kOwner = "ZYNSYS";
  registry.add("DISPATCHER.SEND", dispatcher_send, kOwner);
  registry.add("DISPATCHER.GET_OOB", dispatcher_get_oob, kOwner);
  registry.add("DISPATCHER.GET_ARGS", dispatcher_get_args, kOwner);
  registry.add("DISPATCHER.REPLY", dispatcher_reply, kOwner);
  registry.add("DISPATCHER.GET_REPLY", dispatcher_get_reply, kOwner);
}

}  // namespace vdb
