// The server-session registry DRASERM over table ZYNSYS.DR$SERVER (see
// native_draserm.h).
#include "platform/db/native/native_draserm.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/db/call/errors.h"
#include "platform/db/native/native_support.h"

namespace vdb {
namespace {

// Widths of the registry's texts, as the kernel binds them.
constexpr std::size_t kDrasermNameSize = 30;  // name and address
constexpr std::size_t kDrasermMaskSize = 31;  // person mask

// The address of this process: host name and process id, cut to the
// width of the column.
std::string process_address() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string addr = std::string(host) + ":" + std::to_string(getpid());
  if (addr.size() > kDrasermNameSize) addr = addr.substr(addr.size() - kDrasermNameSize);
  return addr;
}

int draserm_add(NativeCall& call, NativeSession& session) {
  if (call.size() != 4) return call.fail(kBlockUnsupported, "wrong number of arguments in call to ADD");
  std::string mask = native_text_of(call.in(0));
  if (mask.size() > kDrasermMaskSize) mask.resize(kDrasermMaskSize);
  const std::int64_t audsid = session.audit_session_id();
  const std::string name = "DRSRV" + std::to_string(audsid);
  const std::string addr = process_address();

  // Refused before anything changes, so no transaction is left open.
  NativeRows rows;
  int rc = native_run(call, session, "SELECT ser_name FROM ZYNSYS.DR$SERVER WHERE ser_audsid = :a",
                      {{"a", int_value(audsid)}}, &rows);
  if (rc != 0) return rc;
  if (!rows.empty()) return call.raise_option_error("this session is registered already as " + name);
  // Sessions that are gone leave no live server behind.
  rc = native_run(call, session,
                  "DELETE FROM ZYNSYS.DR$SERVER WHERE NOT EXISTS "
                  "(SELECT * FROM V$SESSION WHERE AUDSID = ser_audsid)",
                  {});
  if (rc != 0) return rc;
  rc = native_run(call, session,
                  "INSERT INTO ZYNSYS.DR$SERVER (ser_name, ser_address, ser_audsid, ser_user, ser_status, "
                  "ser_person_mask, ser_idle_time, ser_start_time) "
                  "VALUES (:name, :addr, :a, :usr, 'START', :mask, 0, SYSDATE)",
                  {{"name", text_value(name)},
                   {"addr", native_text(addr)},
                   {"a", int_value(audsid)},
                   {"usr", text_value(session.user())},
                   {"mask", native_text(mask)}});
  if (rc != 0) return rc;
  BackendError err;
  if ((rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  if ((rc = call.set(1, text_value(name))) != 0) return rc;
  if ((rc = call.set(2, native_text(addr))) != 0) return rc;
  return call.set(3, int_value(audsid));
}

// Runs a change of this session's own row `name`; the option's error when
// the session registered no such row.
int change_own_row(NativeCall& call, NativeSession& session, std::string_view sql,
                   std::initializer_list<NativeBind> binds, const std::string& name) {
  std::int64_t changed = 0;
  int rc = native_run(call, session, sql, binds, nullptr, &changed);
  if (rc != 0) return rc;
  // Committed either way: a refused change must not keep the write lock
  // the statement took.
  BackendError err;
  if ((rc = session.commit(&err)) != 0) return call.fail(rc, err.detail);
  if (changed == 0) return call.raise_option_error("server " + name + " is not registered by this session");
  return 0;
}

int draserm_upd(NativeCall& call, NativeSession& session) {
  if (call.size() != 4) return call.fail(kBlockUnsupported, "wrong number of arguments in call to UPD");
  const std::string name = native_text_of(call.in(0));
  std::string status = native_text_of(call.in(1));
  if (status.size() > 10) status.resize(10);
  std::string mask = native_text_of(call.in(2));
  if (mask.size() > kDrasermMaskSize) mask.resize(kDrasermMaskSize);
  std::int64_t idle = 0;
  if (call.in(3).kind != Value::kNull && !native_int_of(call.in(3), &idle))
    return call.raise_option_error("idle time is not a number");
  return change_own_row(call, session,
                        "UPDATE ZYNSYS.DR$SERVER SET ser_status = :status, ser_person_mask = :mask, "
                        "ser_idle_time = :idle WHERE ser_name = :name AND ser_audsid = :a",
                        {{"status", native_text(status)},
                         {"mask", native_text(mask)},
                         {"idle", int_value(idle)},
                         {"name", native_text(name)},
                         {"a", int_value(session.audit_session_id())}},
                        name);
}

int draserm_del(NativeCall& call, NativeSession& session) {
  if (call.size() != 1) return call.fail(kBlockUnsupported, "wrong number of arguments in call to DEL");
  const std::string name = native_text_of(call.in(0));
  return change_own_row(call, session, "DELETE FROM ZYNSYS.DR$SERVER WHERE ser_name = :name AND ser_audsid = :a",
                        {{"name", native_text(name)}, {"a", int_value(session.audit_session_id())}}, name);
}

}  // namespace

void native_register_draserm(NativeRegistry& registry) {
  constexpr std::string_view kOwner = "ZYNSYS";
  registry.add("DRASERM.ADD", draserm_add, kOwner);
  registry.add("DRASERM.UPD", draserm_upd, kOwner);
  registry.add("DRASERM.DEL", draserm_del, kOwner);
}

}  // namespace vdb
